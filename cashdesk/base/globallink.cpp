#include "globallink.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <errmsg.h>
#include <chrono>
#include <memory>
#include <mutex>
#include <mysql.h>
#include <mysql/client_plugin.h>
#include <poll.h>
#include <unistd.h>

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
            errno = ETIMEDOUT;
            return 0;
        }
        // The attempt's deadline ends the wait that meets it.
        if (attempt && attempt->pastDeadline(now))
            return timedOut(true);
        long long slice = 100;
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
    MYSQL *const opened = mysql->methods->db_connect(mysql, host, user, passwd, db, port, unixSocket, flags);
    // Each command after it starts its own (cutCommand).
    t_exchange = Exchange{};
    return opened;
}

void cutClose(MYSQL *) {}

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
        // command reached the server.
        SET_CLIENT_ERROR(mysql, CR_SERVER_LOST, "HY000", refused);
        return -1;
    }
    t_exchange = Exchange{};
    t_exchange.socket = mysql_get_socket(mysql);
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

} // namespace


bool open(QSqlDatabase &db, QString *error)
{
    t_timedOut = false;
    t_openTimedOut = false;
    const QString cutText = QString::fromUtf8(kCutText);
    // Once cut, no new session.
    if (isCut()) {
        if (error)
            *error = cutText;
        return false;
    }
    if (attemptEnded()) {
        if (error)
            *error = QString::fromUtf8(kEndedText);
        return false;
    }
    // Through the handler only for the open: the connection keeps its own
    // host (and options) for whoever reads or copies it.
    const QString host = db.hostName();
    const QString options = db.connectOptions();
    const bool throughHandler = db.driverName() == QLatin1String("QMYSQL") && cutHandlerReady();
    if (throughHandler)
        db.setHostName(QLatin1String(kCutHandler) + QStringLiteral("://") + host);
    // Inside an attempt a lost session stays lost: a reconnect would be a new
    // session after a time-out.
    if (t_attempt)
        db.setConnectOptions(QString(options).replace(QStringLiteral("MYSQL_OPT_RECONNECT=1"),
                                                      QStringLiteral("MYSQL_OPT_RECONNECT=0")));
    const bool opened = db.open();
    db.setHostName(host);
    db.setConnectOptions(options);
    if (!opened) {
        if (error)
            *error = isCut() ? cutText : db.lastError().text();
        return false;
    }
    // The driver does not look at the answer to its own SET NAMES: a wait
    // of it that ran out leaves a session without a socket.
    if (t_timedOut) {
        t_openTimedOut = true;
        db.close();
        if (error)
            *error = QStringLiteral("Сервер не відповів вчасно.");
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
    t_openTimedOut = t_timedOut;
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

void cutAfter(int msFromNow)
{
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
