#include "querystop.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QRandomGenerator>
#include <QVariant>
#include <QVector>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <mysql.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qsqlrun.h"

namespace {

// The client's code for a connection lost while waiting for an answer: what
// a read time-out ends with.
const char kLostDuringQuery[] = "2013";
const int kKillWaitCapS = 5;
// KILL QUERY ID of a statement that has ended meanwhile.
const unsigned kNoSuchQuery = 1957;
// The client lost its connection (gone away, lost while waiting, broken pipe).
bool lostConnection(unsigned code)
{
    return code == 2006 || code == 2013 || code == 2055;
}

// The comment a marked statement begins with.
QByteArray head(const QByteArray &mark)
{
    return "/* zuv-stop " + mark + " */";
}

MYSQL *handleOf(const QSqlDriver *driver)
{
    return static_cast<MYSQL *>(QueryStop::clientHandle(driver));
}

QByteArray copy(const char *text)
{
    return text ? QByteArray(text) : QByteArray();
}

const char *orNull(const QByteArray &text)
{
    return text.isEmpty() ? nullptr : text.constData();
}

// The server's ids of the statements, other than the asking session's own,
// whose text begins with start (bound, never part of the statement's text).
// Only the start counts: another program's statement that holds the same
// words further on (in a string, a comment of its own) is never ours.
bool statementsBeginningWith(MYSQL *k, const QByteArray &start, QVector<unsigned long long> *ids, unsigned *code,
                       QString *error)
{
    // the start is ASCII: as many characters as bytes
    const QByteArray sql = "SELECT QUERY_ID FROM information_schema.PROCESSLIST "
                           "WHERE ID<>CONNECTION_ID() AND LEFT(INFO," + QByteArray::number(start.size()) + ")=?";
    MYSQL_STMT *st = mysql_stmt_init(k);
    if (!st) {
        *code = mysql_errno(k);
        *error = QString::fromUtf8(mysql_error(k));
        return false;
    }
    unsigned long length = static_cast<unsigned long>(start.size());
    MYSQL_BIND in;
    memset(&in, 0, sizeof in);
    in.buffer_type = MYSQL_TYPE_STRING;
    in.buffer = const_cast<char *>(start.constData());
    in.buffer_length = length;
    in.length = &length;
    unsigned long long id = 0;
    my_bool isNull = 0;
    MYSQL_BIND out;
    memset(&out, 0, sizeof out);
    out.buffer_type = MYSQL_TYPE_LONGLONG;
    out.buffer = &id;
    out.is_unsigned = 1;
    out.is_null = &isNull;
    bool ok = mysql_stmt_prepare(st, sql.constData(), static_cast<unsigned long>(sql.size())) == 0
              && mysql_stmt_bind_param(st, &in) == 0
              && mysql_stmt_execute(st) == 0 && mysql_stmt_bind_result(st, &out) == 0
              && mysql_stmt_store_result(st) == 0;
    if (ok) {
        int fetched;
        while ((fetched = mysql_stmt_fetch(st)) == 0)
            if (!isNull)
                *ids << id;
        ok = fetched == MYSQL_NO_DATA;
    }
    if (!ok) {
        *code = mysql_stmt_errno(st);
        *error = QString::fromUtf8(mysql_stmt_error(st));
    }
    mysql_stmt_close(st);
    return ok;
}

// Reads and drops some of what the server sent before its end (an error
// packet, say); true once its end has come.
bool peerEnded(int fd)
{
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    const bool nothingYet = n < 0 && errno == EAGAIN;
    if (n > 0)
        return false; // the rest is read at the next look
    // A TCP socket tells by its state, also once its own reading side was
    // shut (a cancelled wait), which reads as an end without one; a local
    // socket has only its end to read.
    tcp_info info;
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0)
        return info.tcpi_state == TCP_CLOSE_WAIT || info.tcpi_state == TCP_TIME_WAIT || info.tcpi_state == TCP_CLOSE;
    return !nothingYet;
}

// How often a held socket is looked at again, rather than waited on until it
// is readable: one whose own reading side was shut is readable at once.
constexpr std::chrono::milliseconds kLookAgain{5};

} // namespace

namespace QueryStop {

SessionEnd::SessionEnd(void *handle)
{
    if (handle)
        *this = ofSocket(int(mysql_get_socket(static_cast<MYSQL *>(handle))));
}

SessionEnd SessionEnd::ofSocket(int socket)
{
    SessionEnd held;
    held.m_fd = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    return held;
}

SessionEnd::~SessionEnd()
{
    release();
}

SessionEnd::SessionEnd(SessionEnd &&other) noexcept
{
    std::swap(m_fd, other.m_fd);
}

SessionEnd &SessionEnd::operator=(SessionEnd &&other) noexcept
{
    std::swap(m_fd, other.m_fd);
    return *this;
}

void SessionEnd::release()
{
    if (isHeld())
        ::close(m_fd);
    m_fd = -1;
}

bool SessionEnd::waitFor(std::chrono::milliseconds bound, const std::function<bool()> &abandon)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + bound;
    while (isHeld() && !peerEnded(m_fd)) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline || (abandon && abandon()))
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kLookAgain));
    }
    release();
    return true;
}

QByteArray newMark()
{
    QRandomGenerator *random = QRandomGenerator::system();
    QByteArray mark;
    for (int i = 0; i < 2; ++i)
        mark += QByteArray::number(random->generate64(), 16).rightJustified(16, '0');
    return mark;
}

QString marked(const QString &text, const QByteArray &mark)
{
    return QString::fromLatin1(head(mark) + ' ') + text;
}

void *clientHandle(const QSqlDriver *driver)
{
    if (!driver)
        return nullptr;
    const QVariant h = driver->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "MYSQL*") != 0)
        return nullptr;
    return *static_cast<MYSQL *const *>(h.data());
}

Target target(const QSqlDriver *driver)
{
    Target t;
    MYSQL *m = handleOf(driver);
    if (!m)
        return t;
    t.host = copy(m->host);
    t.user = copy(m->user);
    t.password = copy(m->passwd);
    t.socket = copy(m->unix_socket);
    t.port = m->port;
    return t;
}

int readTimeoutSeconds(const QSqlDriver *driver)
{
    MYSQL *m = handleOf(driver);
    if (!m)
        return 0;
    unsigned int seconds = 0;
    if (mysql_get_optionv(m, MYSQL_OPT_READ_TIMEOUT, &seconds) != 0)
        return 0;
    return int(seconds);
}

bool inTransaction(const QSqlDriver *driver)
{
    MYSQL *m = handleOf(driver);
    unsigned int status = 0;
    return m && mariadb_get_infov(m, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0
           && (status & SERVER_STATUS_IN_TRANS) != 0;
}

bool inMarkedWrite(const QSqlDriver *driver)
{
    MYSQL *m = handleOf(driver);
    unsigned int status = 0; // read only once the call filled it
    return m && mariadb_get_infov(m, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0
           && (status & SERVER_STATUS_IN_TRANS) != 0 && (status & SERVER_STATUS_AUTOCOMMIT) == 0;
}

bool alive(const QSqlDriver *driver)
{
    MYSQL *m = handleOf(driver);
    return m && mysql_ping(m) == 0;
}

Stopper::Stopper(const Target &t, int timeoutSeconds)
    : m_target(t), m_seconds(unsigned(qBound(1, timeoutSeconds, kKillWaitCapS)))
{
}

Stopper::~Stopper()
{
    if (m_handle)
        mysql_close(static_cast<MYSQL *>(m_handle));
}

bool Stopper::isOpen() const
{
    std::lock_guard<std::mutex> l(m_m);
    return m_handle != nullptr;
}

void Stopper::close()
{
    if (m_handle) {
        m_closed = SessionEnd(m_handle);
        mysql_close(static_cast<MYSQL *>(m_handle));
    }
    m_handle = nullptr;
}

bool Stopper::closeAndWait()
{
    std::lock_guard<std::mutex> l(m_m);
    close();
    return m_closed.waitFor(std::chrono::seconds(m_seconds));
}

bool Stopper::connect(QString *error)
{
    // one session at a time: the one closed before has ended first
    if (!m_closed.waitFor(std::chrono::seconds(m_seconds))) {
        if (error)
            *error = QCoreApplication::translate("QueryStop", "сервер ще не закрив попереднє з'єднання для зупинки");
        return false;
    }
    MYSQL *k = mysql_init(nullptr);
    if (!k) {
        if (error)
            *error = QStringLiteral("out of memory");
        return false;
    }
    // A live server answers a stop at once; one that cannot be reached must
    // not keep the caller long after its own time-out already ran out.
    mysql_options(k, MYSQL_OPT_CONNECT_TIMEOUT, &m_seconds);
    mysql_options(k, MYSQL_OPT_READ_TIMEOUT, &m_seconds);
    mysql_options(k, MYSQL_OPT_WRITE_TIMEOUT, &m_seconds);
    mysql_options(k, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(k, orNull(m_target.host), m_target.user.constData(), m_target.password.constData(),
                            nullptr, m_target.port, orNull(m_target.socket), 0)) {
        if (error)
            *error = QString::fromUtf8(mysql_error(k));
        mysql_close(k);
        return false;
    }
    m_handle = k;
    return true;
}

Outcome Stopper::find(const QByteArray &mark, QString *error, bool *lost)
{
    MYSQL *k = static_cast<MYSQL *>(m_handle);
    QVector<unsigned long long> ids;
    unsigned code = 0;
    QString why;
    if (!statementsBeginningWith(k, head(mark), &ids, &code, &why)) {
        *lost = lostConnection(code);
        if (error)
            *error = why;
        return Outcome::Failed;
    }
    // By the statement's own id: one that ended meanwhile is never mistaken
    // for the session's next statement.
    Outcome outcome = Outcome::NotFound;
    for (unsigned long long id : qAsConst(ids)) {
        const QByteArray sql = "KILL QUERY ID " + QByteArray::number(id);
        if (mysql_real_query(k, sql.constData(), static_cast<unsigned long>(sql.size())) == 0) {
            outcome = Outcome::Stopped;
        } else if (mysql_errno(k) != kNoSuchQuery) {
            *lost = lostConnection(mysql_errno(k));
            if (error)
                *error = QString::fromUtf8(mysql_error(k));
            return Outcome::Failed;
        }
    }
    return outcome;
}

Outcome Stopper::stop(const QByteArray &mark, QString *error)
{
    std::lock_guard<std::mutex> l(m_m);
    if (!m_target.isValid() || mark.isEmpty()) {
        if (error)
            *error = QStringLiteral("no statement to stop");
        return Outcome::Failed;
    }
    // A kept connection the server has dropped meanwhile is made again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool kept = m_handle != nullptr;
        if (!kept && !connect(error))
            return Outcome::Failed;
        bool lost = false;
        const Outcome outcome = find(mark, error, &lost);
        if (outcome != Outcome::Failed)
            return outcome;
        close();
        if (!kept || !lost)
            return outcome;
    }
    return Outcome::Failed;
}

Outcome kill(const Target &t, const QByteArray &mark, int timeoutSeconds, QString *error)
{
    return Stopper(t, timeoutSeconds).stop(mark, error);
}

void cancel(void *handle)
{
    if (handle)
        mariadb_cancel(static_cast<MYSQL *>(handle));
}

namespace {
std::atomic<bool (*)()> g_mayConnect{nullptr};
} // namespace

void setConnectGate(bool (*mayConnect)())
{
    g_mayConnect.store(mayConnect);
}

bool afterFailure(QSqlQuery &q, qint64 elapsedMs, const QByteArray &mark, const QString &statement,
                  bool inTransaction)
{
    const QSqlError error = q.lastError();
    if (error.nativeErrorCode() != QLatin1String(kLostDuringQuery))
        return false;
    const int seconds = readTimeoutSeconds(q.driver());
    // A connection lost before its time-out ran out broke; it did not wait.
    if (seconds <= 0 || elapsedMs + 250 < qint64(seconds) * 1000)
        return false;
    QString why;
    bool (*const mayConnect)() = g_mayConnect.load();
    Outcome outcome = Outcome::Left;
    if (!mark.isEmpty())
        outcome = mayConnect && !mayConnect() ? Outcome::NotAsked : kill(target(q.driver()), mark, seconds, &why);
    // the server's own words about the stop are for the log only
    if (outcome == Outcome::Failed)
        SqlRun::logFailure(statement, QSqlError(QStringLiteral("KILL QUERY"), why, QSqlError::StatementError));
    SqlRun::replaceError(q, QSqlError(QString(), timeoutText(seconds, outcome, statement, inTransaction),
                                      error.type(), error.nativeErrorCode()));
    return true;
}

QString timeoutText(int seconds, Outcome outcome, const QString &statement, bool inTransaction)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("QueryStop", text); };
    QString told = tr("Сервер не відповів вчасно (чекали %1 с).").arg(seconds);
    if (outcome == Outcome::Stopped)
        told += ' ' + tr("Запит зупинено на сервері.");
    else if (outcome == Outcome::Failed)
        told += ' ' + tr("Зупинити запит на сервері не вдалося.");
    const bool commit = SqlRun::isCommit(statement);
    // the session is gone, and with it all its transaction would have
    // written: any statement of a write, a read of it too, is told as the write
    if (inTransaction && !commit)
        return told + ' ' + tr("Транзакцію скасовано разом із з'єднанням: зміни не записано. Спробуйте ще раз.");
    if (SqlRun::isRead(statement))
        return told + ' ' + tr("Дані не прочитано: спробуйте ще раз.");
    // only a read or a change inside a transaction carries a mark to stop:
    // what is left was never stopped
    return told + ' '
           + (commit ? tr("Підтвердження змін не зупинено: зміни могли записатися.")
                     : tr("Запит не зупинено: зміни могли записатися."))
           + ' ' + tr("Перегляньте список, перш ніж вносити зміни знову.");
}

} // namespace QueryStop
