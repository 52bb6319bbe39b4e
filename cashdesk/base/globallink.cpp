#include "globallink.h"
#include "namelookup.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <errmsg.h>
#include <memory>
#include <mutex>
#include <mysql.h>
#include <mysql/client_plugin.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "dbcharset.h"
#include "qsqlrun.h"
#include "querystop.h"
#include "qsyncbulk.h"

namespace zuvlink {

namespace {

const Bounds kDefaults{5, 30, 60, 8000};
// Above these a bound keeps its default: the client library counts a wait's
// milliseconds in an int, and the grace leaves the close time within its 15 s.
const Bounds kCeilings{86400, 86400, 86400, 10000};

std::atomic<long long> g_cutAt{0}; // steady clock, ms; 0: no cut

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

class Attempt
{
public:
    // deadline on the steady clock in ms; 0: none.
    explicit Attempt(long long deadlineAt) : deadline(deadlineAt) {}
    std::atomic<bool> ended{false};
    const long long deadline; // steady clock, ms; 0: none
    std::atomic<bool> outOfTime{false};
    std::atomic<bool> asked{false}; // a server was asked something

    // Ends it; true for the one call that did.
    bool end() { return !ended.exchange(true, std::memory_order_relaxed); }
    bool pastDeadline(long long now) const { return deadline != 0 && now >= deadline; }
    // Whether it has ended, its deadline passed counting as the end.
    bool over()
    {
        if (ended.load(std::memory_order_relaxed))
            return true;
        if (!pastDeadline(nowMs()))
            return false;
        outOfTime.store(true, std::memory_order_relaxed);
        end();
        return true;
    }
};

namespace {

thread_local AttemptRef t_attempt;

// The exchange the calling thread is in on a global session: a statement
// from its command on (the handler's command hook), or an open from its
// first wait on. Its waits on that session's socket share one bound.
struct Exchange {
    my_socket socket = my_socket(-1);
    MYSQL *session = nullptr; // whose command it is, when the handler knows
    bool opening = false;   // an open: every socket it waits on is its own
    long long spentMs = 0;  // waited so far
};
thread_local Exchange t_exchange;
// Whether a wait of this thread ran out since the last open() began, and
// whether that open failed for it after the session was taken.
thread_local bool t_timedOut = false;
thread_local bool t_openTimedOut = false;
// Whether a wait of this thread ran out within its attempt.
thread_local bool t_ranOut = false;

// A wait ran out, at its own bound or at its attempt's deadline: the
// thread that ends the attempt is the one to tell it.
int timedOut(bool atDeadline = false)
{
    t_timedOut = true;
    if (t_attempt) {
        if (atDeadline)
            t_attempt->outOfTime.store(true, std::memory_order_relaxed);
        if (t_attempt->end())
            t_ranOut = true;
    }
    errno = ETIMEDOUT;
    return 0;
}

// A session the till cut (at the close, or its attempt over) stays lost:
// the client library's own reconnect would open it again at its next
// command. Only the thread in the session's exchange touches it (an
// exchange's socket is only ever set together with its session).
void keepLost(bool inExchange)
{
    if (inExchange) {
        my_bool off = 0;
        mysql_optionsv(t_exchange.session, MYSQL_OPT_RECONNECT, &off);
    }
}

// The turn of one address of the name an open() connects to: its TCP
// connect within its share of the reach's bound, its greeting and login
// within its share of the connect bound, counted from its connect. Whatever
// one address spends of either is not the next one's.
struct Turn {
    bool on = false;
    bool last = false;      // the name's last address: it has all that is left
    bool ownBound = false;  // the reach's bound is the connect bound
    long long reachUntil = 0;
    long long answerMs = 0;    // its share for the greeting and the login
    long long answerUntil = 0; // 0 until its connect is made
    bool reachRanOut = false;
    bool answerRanOut = false;
    int connectError = 0;      // why its connect failed, when the system told
    long long reachSpent = 0;  // of the whole open, in TCP connects
    long long answerSpent = 0; // of the whole open, in greetings and logins
};
thread_local Turn t_turn;

// Whether a TCP connect on socket is still under way. The library reads
// errno after the wait: it is left as it was.
bool connecting(my_socket socket)
{
    const int was = errno;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const bool under = ::getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &length) != 0 && errno == ENOTCONN;
    errno = was;
    return under;
}

// How a wait ran out at its own bound.
enum class RanOut { Attempt, Reach, Turn };

int ranOut(RanOut how)
{
    switch (how) {
    case RanOut::Reach:
        t_turn.reachRanOut = true;
        // Its own bound, the connect bound: as any wait of the session.
        if (t_turn.last && t_turn.ownBound)
            return timedOut();
        break;
    case RanOut::Turn:
        t_turn.answerRanOut = true;
        break;
    case RanOut::Attempt:
        return timedOut();
    }
    // The next address of the name has its turn: nothing of the attempt ran out.
    errno = ETIMEDOUT;
    return 0;
}

// The client library's wait for its socket, in short slices so that a cut
// or the end of the thread's attempt is seen at once; as poll(): above 0
// ready, 0 time-out, below 0 error.
int waitIo(my_socket socket, my_bool forRead, int timeoutMs)
{
    Attempt *const attempt = t_attempt.get();
    Exchange &x = t_exchange;
    if (x.opening)
        x.socket = socket;
    // A wait of the exchange has what is left of its bound; one outside a
    // known exchange has the bound to itself; one of an address's turn, its
    // turn's.
    const bool shared = socket == x.socket;
    const long long start = nowMs();
    long long until = timeoutMs > 0 ? start + timeoutMs - (shared ? x.spentMs : 0) : 0;
    RanOut how = RanOut::Attempt;
    long long *turnSpent = nullptr;
    if (x.opening && t_turn.on) {
        if (!forRead && connecting(socket)) {
            until = t_turn.reachUntil;
            how = RanOut::Reach;
            turnSpent = &t_turn.reachSpent;
        } else {
            if (t_turn.answerUntil == 0)
                t_turn.answerUntil = start + t_turn.answerMs;
            until = t_turn.answerUntil;
            how = t_turn.last ? RanOut::Attempt : RanOut::Turn;
            turnSpent = &t_turn.answerSpent;
        }
    }
    for (;;) {
        const long long now = nowMs();
        const long long cut = g_cutAt.load(std::memory_order_relaxed);
        if ((cut != 0 && now >= cut) || (attempt && attempt->ended.load(std::memory_order_relaxed))) {
            keepLost(shared);
            errno = ETIMEDOUT;
            return 0;
        }
        // The attempt's deadline ends the wait that meets it.
        if (attempt && attempt->pastDeadline(now)) {
            keepLost(shared);
            return timedOut(true);
        }
        long long slice = kWaitSliceMs;
        if (until != 0) {
            const long long left = until - now;
            if (left <= 0) {
                if (turnSpent)
                    *turnSpent += now - start;
                return ranOut(how);
            }
            slice = std::min(slice, left);
        }
        if (attempt && attempt->deadline != 0)
            slice = std::min(slice, attempt->deadline - now);
        pollfd p{};
        p.fd = socket;
        p.events = forRead ? POLLIN : POLLOUT;
        const int r = ::poll(&p, 1, int(slice));
        // A connect of a turn that failed: why, kept for the words (the
        // library keeps only the errno of its connect call), and a failure
        // to the library as it is.
        if (r > 0 && how == RanOut::Reach && (p.revents & (POLLERR | POLLHUP))) {
            int why = 0;
            socklen_t length = sizeof why;
            if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &why, &length) == 0 && why != 0) {
                t_turn.reachSpent += nowMs() - start;
                t_turn.connectError = why;
                errno = why;
                return -1;
            }
        }
        // Its connect made: its share for the greeting and the login begins.
        if (r > 0 && how == RanOut::Reach)
            t_turn.answerUntil = nowMs() + t_turn.answerMs;
        if (r > 0 || (r < 0 && errno != EINTR)) {
            // Only a wait that was answered leaves an exchange going on.
            const long long waited = nowMs() - start;
            if (turnSpent)
                *turnSpent += waited;
            if (shared)
                x.spentMs += waited;
            return r;
        }
    }
}

MYSQL *handleOf(const QSqlDatabase &db)
{
    return static_cast<MYSQL *>(zuvsync::clientHandle(db));
}

} // namespace

Bounds bounds()
{
    Bounds b = kDefaults;
    const QList<QByteArray> given = qgetenv("ZUV_GLOBAL_TIMEOUTS").split(',');
    int *const fields[] = {&b.connectSec, &b.statementSec, &b.copySec, &b.closeGraceMs};
    const int ceilings[] = {kCeilings.connectSec, kCeilings.statementSec, kCeilings.copySec, kCeilings.closeGraceMs};
    for (int i = 0; i < given.size() && i < 4; ++i) {
        bool ok = false;
        const int v = given[i].trimmed().toInt(&ok);
        // 0 would mean no time-out at all to the client library.
        if (ok && v > 0 && v <= ceilings[i])
            *fields[i] = v;
    }
    return b;
}

namespace {

QString optionText(int connectSec, int readWriteSec, bool reconnect)
{
    return QStringLiteral("%1CLIENT_INTERACTIVE=1;MYSQL_OPT_CONNECT_TIMEOUT=%2;MYSQL_OPT_READ_TIMEOUT=%3;"
                          "MYSQL_OPT_WRITE_TIMEOUT=%3")
        .arg(reconnect ? QStringLiteral("MYSQL_OPT_RECONNECT=1;") : QString())
        .arg(connectSec)
        .arg(readWriteSec);
}

} // namespace

QString options(int seconds, bool reconnect)
{
    seconds = std::max(1, std::min(seconds, kCeilings.statementSec));
    return optionText(std::min(seconds, bounds().connectSec), seconds, reconnect);
}

QString options(Use use, bool reconnect)
{
    const Bounds b = bounds();
    // The connect bound stays the short one: a copy waits long only for rows.
    return optionText(b.connectSec, use == Use::Copy ? b.copySec : b.statementSec, reconnect);
}

namespace {

bool isCut()
{
    const long long cut = g_cutAt.load(std::memory_order_relaxed);
    return cut != 0 && nowMs() >= cut;
}

// Why a session of this till sends no more: the error of a command it
// refused, and of a session it did not open.
const char kCutText[] = "Каса закривається: сервер більше не чекаємо.";
const char kEndedText[] = "Сервер не відповів вчасно: до наступної спроби нових з'єднань не відкриваємо.";
const char kEndedCommandText[] = "Сервер не відповів вчасно: до наступної спроби запитів не надсилаємо.";
const char kOutOfTimeText[] = "Час синхронізації при запуску вичерпано: до наступної спроби запитів не надсилаємо.";

// The client library's connection handler "zuvcut": a host given as
// "zuvcut://host" reaches it with the session's handle before the socket
// opens, so that the wait above is the session's from its first byte on
// (the TCP connect, the greeting, the login and the database choice that
// the driver sends inside open()). Every other wait of the session is the
// library's own.
const char kCutHandler[] = "zuvcut";

MYSQL *cutConnect(MYSQL *mysql, const char *host, const char *user, const char *passwd, const char *db,
                  unsigned int port, const char *unixSocket, unsigned long flags)
{
    mysql_optionsv(mysql, MARIADB_OPT_IO_WAIT, reinterpret_cast<void *>(&waitIo));
    // The TCP connect, the greeting and the login: one exchange.
    t_exchange = Exchange{};
    t_exchange.opening = true;
    t_exchange.session = mysql;
    MYSQL *const opened = mysql->methods->db_connect(mysql, host, user, passwd, db, port, unixSocket, flags);
    // Each command after it starts its own (cutCommand).
    t_exchange = Exchange{};
    return opened;
}

// Nothing of a session outlives it in this thread's exchange.
void cutClose(MYSQL *mysql)
{
    if (t_exchange.session == mysql)
        t_exchange = Exchange{};
}

// Called by the library as each command of a session opened through the
// handler starts (after a reconnect, if any): a new exchange. Any answer but
// -1 lets the library send the command itself. A cut or an ended attempt
// sends nothing more: an answer already in the socket needs no wait, so the
// waits alone would let it run on.
int cutCommand(MYSQL *mysql, enum enum_server_command, const char *, size_t, my_bool, void *)
{
    const char *refused = isCut()          ? kCutText
                          : attemptEnded() ? (attemptOutOfTime() ? kOutOfTimeText : kEndedCommandText)
                                           : nullptr;
    if (refused) {
        // Never sent: the session is given up as lost, and nothing of this
        // command reached the server; nor will a reconnect open it again.
        my_bool off = 0;
        mysql_optionsv(mysql, MYSQL_OPT_RECONNECT, &off);
        SET_CLIENT_ERROR(mysql, CR_SERVER_LOST, "HY000", refused);
        return -1;
    }
    t_exchange = Exchange{};
    t_exchange.socket = mysql_get_socket(mysql);
    t_exchange.session = mysql;
    return {};
}

MARIADB_CONNECTION_PLUGIN g_cutHandler = {
    MARIADB_CLIENT_CONNECTION_PLUGIN,
    MARIADB_CLIENT_CONNECTION_PLUGIN_INTERFACE_VERSION,
    kCutHandler,
    "ZUV",
    "sessions cuttable from their first byte",
    {},
    "",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    cutConnect,
    cutClose,
    nullptr,
    cutCommand,
    nullptr,
    nullptr,
};

// The handler in the library's list; true when it is there. The list goes
// with the library's end (the driver's last connection), so it is asked for
// before every open.
bool registered(MYSQL *probe)
{
    auto *plugin = reinterpret_cast<st_mysql_client_plugin *>(&g_cutHandler);
    // A second registration only says that the handler is there already.
    mysql_client_register_plugin(probe, plugin);
    return mysql_client_find_plugin(probe, kCutHandler, MARIADB_CLIENT_CONNECTION_PLUGIN) == plugin;
}

bool cutHandlerReady()
{
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    const std::unique_ptr<MYSQL, void (*)(MYSQL *)> probe(mysql_init(nullptr), [](MYSQL *h) { mysql_close(h); });
    return probe && registered(probe.get());
}

// Whether open() failed before it asked a server.
thread_local bool t_openNotTried = false;

thread_local Reaching t_reaching;

// Names the client library would look up itself, and the empty host, which
// names no server; not "localhost", which the library reaches by its local
// socket.
bool lookedUpHere(const QString &host)
{
    return host != QLatin1String("localhost");
}

// An address the connect did not reach at all (refused, no route, no
// answer): the next one of the name may be reached.
bool unreachable(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt();
    return code == 2002 || code == 2003;
}

// The connect bound of a session with these options: its own when they
// give a shorter one (the write-off a sale waits on).
long long connectBoundMs(const QString &options)
{
    static const QRegularExpression given(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=(\\d+)"));
    const QRegularExpressionMatch own = given.match(options);
    const long long bound = bounds().connectSec * 1000LL;
    return own.hasMatch() ? std::min(bound, std::max(own.captured(1).toLongLong(), 1LL) * 1000) : bound;
}

} // namespace

bool cutNow()
{
    return isCut();
}

QString cutText()
{
    return QString::fromUtf8(kCutText);
}

QString endedText()
{
    return QString::fromUtf8(kEndedText);
}

WaitStop waitStop()
{
    if (isCut())
        return WaitStop::Cut;
    Attempt *const attempt = t_attempt.get();
    if (attempt && attempt->ended.load(std::memory_order_relaxed))
        return WaitStop::Ended;
    if (attempt && attempt->pastDeadline(nowMs())) {
        timedOut(true);
        return WaitStop::OutOfTime;
    }
    return WaitStop::None;
}

int leftMs(int boundMs)
{
    const long long now = nowMs();
    long long left = boundMs;
    const long long cut = g_cutAt.load(std::memory_order_relaxed);
    if (cut != 0)
        left = std::min(left, cut - now);
    if (t_attempt && t_attempt->deadline != 0)
        left = std::min(left, t_attempt->deadline - now);
    return int(std::max(left, 0LL));
}

const Reaching &lastReaching()
{
    return t_reaching;
}

bool openNotTried()
{
    return t_openNotTried;
}

bool open(QSqlDatabase &db, QString *error, int reachMs)
{
    t_timedOut = false;
    t_openTimedOut = false;
    t_openNotTried = true;
    t_reaching = Reaching{};
    Reaching &reaching = t_reaching;
    // Once cut, no new session.
    if (isCut()) {
        reaching.result = Reaching::Cut;
        if (error)
            *error = cutText();
        return false;
    }
    if (attemptEnded()) {
        reaching.result = Reaching::Ended;
        if (error)
            *error = endedText();
        return false;
    }
    // The address and the handler only for the open: the connection keeps
    // its own host (and options) for whoever reads or copies it.
    const QString host = db.hostName();
    const QString options = db.connectOptions();
    const bool mysql = db.driverName() == QLatin1String("QMYSQL");
    const bool ownBound = reachMs <= 0;
    const long long connectMs = connectBoundMs(options);
    const long long reachBound = ownBound ? connectMs : reachMs;
    reaching.lookup.result = Lookup::Found;
    reaching.lookup.addresses = QStringList{host};
    if (mysql && lookedUpHere(host)) {
        reaching.lookup = lookUp(host, int(reachBound));
        // Found with none of the bound left: no time to ask the server.
        if (reaching.lookup.found() && reaching.lookup.waitedMs >= reachBound)
            reaching.lookup.result = Lookup::OutOfTime;
        if (!reaching.lookup.found()) {
            if (reaching.lookup.result == Lookup::OutOfTime && ownBound)
                timedOut(); // at the deadline, lookUp() has told it already
            reaching.result = reaching.lookup.result == Lookup::Cut     ? Reaching::Cut
                              : reaching.lookup.result == Lookup::Ended ? Reaching::Ended
                                                                        : Reaching::NotFound;
            if (error)
                *error = lookupFailure(reaching.lookup, host + QLatin1Char(':') + QString::number(db.port()));
            return false;
        }
    }
    reaching.reachMs = reachBound - reaching.lookup.waitedMs;
    t_openNotTried = false;
    askingServer();
    const bool throughHandler = mysql && cutHandlerReady();
    // Inside an attempt a lost session stays lost: a reconnect would be a new
    // session after a time-out.
    if (t_attempt)
        db.setConnectOptions(QString(options).replace(QStringLiteral("MYSQL_OPT_RECONNECT=1"),
                                                      QStringLiteral("MYSQL_OPT_RECONNECT=0")));
    const QStringList &addresses = reaching.lookup.addresses;
    const int count = addresses.size();
    bool opened = false, allRefused = true, reachRanOut = false;
    t_turn = Turn{};
    for (int i = 0; i < count && !opened; ++i) {
        const long long now = nowMs();
        const long long reachLeft = reaching.reachMs - t_turn.reachSpent;
        if (reachLeft <= 0) {
            reachRanOut = true;
            break;
        }
        // Every address left gets its share of what is left.
        const int left = count - i;
        t_turn.on = throughHandler;
        t_turn.last = left == 1;
        t_turn.ownBound = ownBound;
        t_turn.reachUntil = now + std::max(reachLeft / left, 1LL);
        t_turn.answerMs = std::max((connectMs - t_turn.answerSpent) / left, 1LL);
        t_turn.answerUntil = 0;
        t_turn.reachRanOut = t_turn.answerRanOut = false;
        t_turn.connectError = 0;
        db.setHostName(throughHandler ? QLatin1String(kCutHandler) + QStringLiteral("://") + addresses[i]
                                      : addresses[i]);
        opened = db.open();
        if (opened)
            break;
        const QSqlError failed = db.lastError();
        // The driver's own words go to the log, the user reads ours.
        if (!isCut())
            SqlRun::logFailure(
                QStringLiteral("connect %1@%2(%3):%4").arg(db.userName(), host, addresses[i]).arg(db.port()), failed);
        const bool reached = !unreachable(failed);
        reachRanOut = t_turn.reachRanOut;
        allRefused = allRefused && t_turn.connectError == ECONNREFUSED;
        // What tells most: a server's answer, else the first server that took
        // the connect and did not answer, else the last address's failure.
        if (reached ? !t_turn.answerRanOut || reaching.result != Reaching::Reached
                    : reaching.result != Reaching::Reached)
            reaching.failure = failed;
        if (reached)
            reaching.result = Reaching::Reached;
        if (t_timedOut || isCut() || attemptEnded())
            break;
        // A server that answered, if only to refuse, is the answer; one that
        // took the connect and did not answer within its share, or an
        // address not reached, gives way to the next.
        if (reached && !t_turn.answerRanOut)
            break;
    }
    t_turn = Turn{};
    db.setHostName(host);
    db.setConnectOptions(options);
    if (!opened) {
        const bool cut = isCut();
        if (cut)
            reaching.result = Reaching::Cut;
        else if (reaching.result != Reaching::Reached)
            reaching.result = attemptEnded() && !t_timedOut ? Reaching::Ended
                              : t_timedOut || reachRanOut   ? Reaching::OutOfTime
                              : allRefused                  ? Reaching::Refused
                                                            : Reaching::Unreachable;
        const QString server = host + QLatin1Char(':') + QString::number(db.port());
        if (error)
            *error = cut                                        ? cutText()
                     : reaching.result == Reaching::Ended     ? endedText()
                     : reaching.result == Reaching::OutOfTime ? QStringLiteral("Сервер %1 не відповів за %2 мс.")
                                                                    .arg(server)
                                                                    .arg(reaching.reachMs)
                                                              : SqlRun::words(reaching.failure);
        return false;
    }
    reaching.result = Reaching::Reached;
    // The driver does not look at the answer to its own SET NAMES: a wait
    // of it that ran out, or that the close cut, leaves a session without a
    // socket.
    if (t_timedOut || isCut()) {
        t_openTimedOut = !isCut();
        db.close();
        if (error)
            *error = isCut() ? cutText() : QStringLiteral("Сервер не відповів вчасно.");
        return false;
    }
    if (MYSQL *m = handleOf(db)) {
        // The handler's hook; set here too for a session that the handler
        // could not take (cuttable then from its first statement on).
        mysql_optionsv(m, MARIADB_OPT_IO_WAIT, reinterpret_cast<void *>(&waitIo));
        if (t_attempt) {
            my_bool off = 0;
            mysql_optionsv(m, MYSQL_OPT_RECONNECT, &off);
        }
    }
    if (DbCharset::useUtf8mb4(db, error))
        return true;
    t_openTimedOut = t_timedOut && !isCut();
    if (error && isCut())
        *error = cutText();
    db.close();
    return false;
}

bool openTimedOut()
{
    return t_openTimedOut;
}

bool isCuttable(const QSqlDatabase &db)
{
    MYSQL *m = handleOf(db);
    void *wait = nullptr;
    return m && mysql_get_optionv(m, MARIADB_OPT_IO_WAIT, &wait) == 0
           && wait == reinterpret_cast<void *>(&waitIo);
}

namespace {

QString closingNow()
{
    return isCut() ? cutText() : QString();
}

} // namespace

void cutAfter(int msFromNow)
{
    SqlRun::setClosing(&closingNow);
    g_cutAt.store(nowMs() + std::max(msFromNow, 0) + 1, std::memory_order_relaxed);
}

void clearCut()
{
    g_cutAt.store(0, std::memory_order_relaxed);
}

namespace {

// A statement of an ended attempt is not stopped on the server either: the
// stop would be a new session.
bool mayConnect()
{
    return !attemptEnded();
}

} // namespace

int startUpBoundMs()
{
    const Bounds b = bounds();
    return (b.connectSec + b.copySec) * 1000;
}

namespace {

std::atomic<long long> g_tillStart{0}; // steady clock, ms; 0: not known

// How long ago the process started, as the system counts it: its start in
// clock ticks after boot against the boot clock now.
bool processAgeMs(long long *age)
{
    char stat[1024] = {};
    std::FILE *f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return false;
    const bool read = std::fgets(stat, sizeof stat, f) != nullptr;
    std::fclose(f);
    // The command's name may hold blanks and brackets: the fields after it
    // follow its last ')'; the start is the 20th of them.
    const char *fields = read ? std::strrchr(stat, ')') : nullptr;
    unsigned long long started = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    timespec boot{};
    if (!fields || ticks <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0
        || std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                       &started) != 1)
        return false;
    *age = std::max(0LL, (long long)boot.tv_sec * 1000 + boot.tv_nsec / 1000000 - (long long)(started * 1000 / ticks));
    return true;
}

} // namespace

bool countFromProcessStart()
{
    long long age = 0;
    const bool known = processAgeMs(&age);
    g_tillStart.store(nowMs() - age, std::memory_order_relaxed);
    return known;
}

void countFromAttemptStart()
{
    g_tillStart.store(0, std::memory_order_relaxed);
}

AttemptScope::AttemptScope() : AttemptScope(0) {}

AttemptScope::AttemptScope(int deadlineMs, From from)
    : AttemptScope(std::make_shared<Attempt>([&]() -> long long {
          if (deadlineMs <= 0)
              return 0;
          const long long start = g_tillStart.load(std::memory_order_relaxed);
          // A deadline already past ends the attempt at its first look
          // (0 would mean none).
          return std::max((from == From::TillStart && start != 0 ? start : nowMs()) + deadlineMs, 1LL);
      }()))
{
    QueryStop::setConnectGate(&mayConnect);
    SqlRun::setToldElsewhere(&cutAtDeadline);
}

AttemptScope::AttemptScope(AttemptRef attempt) : m_outer(std::move(t_attempt)), m_outerRanOut(t_ranOut)
{
    t_attempt = std::move(attempt);
    t_ranOut = false;
}

AttemptScope::~AttemptScope()
{
    t_attempt = std::move(m_outer);
    t_ranOut = m_outerRanOut;
}

AttemptRef currentAttempt()
{
    return t_attempt;
}

bool attemptEnded()
{
    return t_attempt && t_attempt->over();
}

void askingServer()
{
    if (t_attempt)
        t_attempt->asked.store(true, std::memory_order_relaxed);
}

bool attemptAsked()
{
    return t_attempt && t_attempt->asked.load(std::memory_order_relaxed);
}

bool attemptEndedHere()
{
    return t_ranOut;
}

bool attemptOutOfTime()
{
    return attemptEnded() && t_attempt->outOfTime.load(std::memory_order_relaxed);
}

bool cutAtDeadline(const QSqlError &error)
{
    return SqlRun::isConnectionLost(error) && attemptOutOfTime();
}

} // namespace zuvlink
