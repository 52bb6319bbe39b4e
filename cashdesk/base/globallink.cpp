#include "globallink.h"
#include "namelookup.h"

#include <QByteArray>
#include <QList>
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
    // known exchange has the bound to itself.
    const bool shared = socket == x.socket;
    const bool bounded = timeoutMs > 0;
    const long long start = nowMs();
    const long long deadline = start + timeoutMs - (shared ? x.spentMs : 0);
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
        if (bounded) {
            const long long left = deadline - now;
            if (left <= 0)
                return timedOut();
            slice = std::min(slice, left);
        }
        if (attempt && attempt->deadline != 0)
            slice = std::min(slice, attempt->deadline - now);
        pollfd p{};
        p.fd = socket;
        p.events = forRead ? POLLIN : POLLOUT;
        const int r = ::poll(&p, 1, int(slice));
        if (r > 0 || (r < 0 && errno != EINTR)) {
            // Only a wait that was answered leaves an exchange going on.
            if (shared)
                x.spentMs += nowMs() - start;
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

struct HandedOver {
    QString host;
    QString address;
};
thread_local HandedOver t_handedOver;

// Names the client library would look up itself: not the empty host nor
// "localhost", which it reaches by its local socket.
bool byName(const QString &host)
{
    return !host.isEmpty() && host != QLatin1String("localhost");
}

// The addresses open() gives the library for host: the one handed over
// for it, else those looked up within the connect bound, whose running out
// ends the attempt as any wait of the open does.
Lookup addressesOf(const QString &host, const HandedOver &handed)
{
    Lookup found;
    if (!handed.address.isEmpty() && handed.host == host) {
        found.result = Lookup::Found;
        found.addresses << handed.address;
        return found;
    }
    found = lookUp(host, bounds().connectSec * 1000);
    if (found.result == Lookup::OutOfTime)
        timedOut(); // at the deadline, lookUp() has told it already
    return found;
}

// An address the connect did not reach at all (refused, no route): the
// next one of the name may be reached.
bool unreachable(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt();
    return code == 2002 || code == 2003;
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

void handOver(const QString &host, const QString &address)
{
    t_handedOver = HandedOver{host, address};
}

bool openNotTried()
{
    return t_openNotTried;
}

bool open(QSqlDatabase &db, QString *error)
{
    t_timedOut = false;
    t_openTimedOut = false;
    t_openNotTried = true;
    const HandedOver handed = std::exchange(t_handedOver, HandedOver{});
    // Once cut, no new session.
    if (isCut()) {
        if (error)
            *error = cutText();
        return false;
    }
    if (attemptEnded()) {
        if (error)
            *error = endedText();
        return false;
    }
    // The address and the handler only for the open: the connection keeps
    // its own host (and options) for whoever reads or copies it.
    const QString host = db.hostName();
    const QString options = db.connectOptions();
    const bool mysql = db.driverName() == QLatin1String("QMYSQL");
    QStringList addresses{host};
    if (mysql && byName(host)) {
        const QString server = host + QLatin1Char(':') + QString::number(db.port());
        const Lookup found = addressesOf(host, handed);
        if (!found.found()) {
            if (error)
                *error = lookupFailure(found, server);
            return false;
        }
        addresses = found.addresses;
        // Of several, the first to take a connection: one that does not
        // answer leaves the rest of the connect bound to the others.
        if (addresses.size() > 1) {
            const int boundMs = int(std::max(0LL, bounds().connectSec * 1000LL - found.waitedMs));
            const Reach reach = reachFirst(addresses, db.port(), boundMs);
            if (reach.reached()) {
                addresses = QStringList{reach.address};
            } else if (reach.result == Reach::Cut || reach.result == Reach::Ended
                       || reach.result == Reach::OutOfTime) {
                if (reach.result == Reach::OutOfTime)
                    timedOut(); // at the deadline, reachFirst() has told it already
                if (error)
                    *error = reach.result == Reach::Cut     ? cutText()
                             : reach.result == Reach::Ended ? endedText()
                                                            : QStringLiteral("Сервер %1 не відповів за %2 мс.")
                                                                  .arg(server)
                                                                  .arg(boundMs);
                return false;
            }
        }
    }
    t_openNotTried = false;
    askingServer();
    const bool throughHandler = mysql && cutHandlerReady();
    // Inside an attempt a lost session stays lost: a reconnect would be a new
    // session after a time-out.
    if (t_attempt)
        db.setConnectOptions(QString(options).replace(QStringLiteral("MYSQL_OPT_RECONNECT=1"),
                                                      QStringLiteral("MYSQL_OPT_RECONNECT=0")));
    bool opened = false;
    for (const QString &address : addresses) {
        db.setHostName(throughHandler ? QLatin1String(kCutHandler) + QStringLiteral("://") + address : address);
        opened = db.open();
        if (opened || t_timedOut || isCut() || attemptEnded() || !unreachable(db.lastError()))
            break;
    }
    db.setHostName(host);
    db.setConnectOptions(options);
    if (!opened) {
        const bool cut = isCut();
        // The driver's own words go to the log, the user reads ours.
        if (!cut)
            SqlRun::logFailure(QStringLiteral("connect %1@%2:%3").arg(db.userName(), host).arg(db.port()),
                               db.lastError());
        if (error)
            *error = cut ? cutText() : SqlRun::words(db.lastError());
        return false;
    }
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
