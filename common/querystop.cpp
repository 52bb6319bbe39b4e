#include "querystop.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#include <mysql.h>

namespace {

// The client's code for a connection lost while waiting for an answer: what
// a read time-out ends with.
const char kLostDuringQuery[] = "2013";
const int kKillWaitCapS = 5;
// KILL of a session that has ended meanwhile.
const unsigned kUnknownThread = 1094;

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

// The query's own error, replaced: QSqlResult keeps it behind a protected
// setter, reached through a derived class's using-declaration.
struct ResultAccess : QSqlResult {
    using QSqlResult::setLastError;
};

void replaceError(QSqlQuery &q, const QSqlError &error)
{
    if (const QSqlResult *result = q.result())
        (const_cast<QSqlResult *>(result)->*(&ResultAccess::setLastError))(error);
}

} // namespace

namespace QueryStop {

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
    t.session = mysql_thread_id(m);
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

bool kill(const Target &t, int timeoutSeconds, QString *error)
{
    if (!t.isValid()) {
        if (error)
            *error = QStringLiteral("no session");
        return false;
    }
    MYSQL *k = mysql_init(nullptr);
    if (!k) {
        if (error)
            *error = QStringLiteral("out of memory");
        return false;
    }
    // A live server takes a KILL at once; one that cannot be reached must
    // not keep the caller long after its own time-out already ran out.
    const unsigned int seconds = unsigned(qBound(1, timeoutSeconds, kKillWaitCapS));
    mysql_options(k, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
    mysql_options(k, MYSQL_OPT_READ_TIMEOUT, &seconds);
    mysql_options(k, MYSQL_OPT_WRITE_TIMEOUT, &seconds);
    bool ok = false;
    if (mysql_real_connect(k, orNull(t.host), t.user.constData(), t.password.constData(), nullptr, t.port,
                           orNull(t.socket), 0)) {
        // The id is the server's own number, written as one. An address that
        // leads to another server (a balancer) may hold the same id for a
        // session of someone else's: only one of the same user is stopped.
        const QByteArray id = QByteArray::number(t.session);
        const QByteArray whose = "SELECT USER FROM information_schema.PROCESSLIST WHERE ID=" + id;
        if (mysql_real_query(k, whose.constData(), whose.size()) == 0) {
            MYSQL_RES *res = mysql_store_result(k);
            MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
            const bool gone = res && !row;
            const bool same = row && row[0] && t.user == row[0];
            if (res)
                mysql_free_result(res);
            if (gone) {
                ok = true;
            } else if (!same) {
                mysql_close(k);
                if (error)
                    *error = QStringLiteral("session %1 on that server is not this program's").arg(t.session);
                return false;
            } else {
                const QByteArray sql = "KILL QUERY " + id;
                ok = mysql_real_query(k, sql.constData(), sql.size()) == 0 || mysql_errno(k) == kUnknownThread;
            }
        }
    }
    if (!ok && error)
        *error = QString::fromUtf8(mysql_error(k));
    mysql_close(k);
    return ok;
}

void cancel(void *handle)
{
    if (handle)
        mariadb_cancel(static_cast<MYSQL *>(handle));
}

bool afterFailure(QSqlQuery &q, qint64 elapsedMs)
{
    const QSqlError error = q.lastError();
    if (error.nativeErrorCode() != QLatin1String(kLostDuringQuery))
        return false;
    const int seconds = readTimeoutSeconds(q.driver());
    // A connection lost before its time-out ran out broke; it did not wait.
    if (seconds <= 0 || elapsedMs + 250 < qint64(seconds) * 1000)
        return false;
    QString why;
    const bool stopped = kill(target(q.driver()), seconds, &why);
    replaceError(q, QSqlError(QString(), timeoutText(seconds, stopped, why), error.type(), error.nativeErrorCode()));
    return true;
}

QString timeoutText(int seconds, bool stopped, const QString &why)
{
    const QString late = QCoreApplication::translate("QueryStop", "Сервер не відповів вчасно (чекали %1 с).").arg(seconds);
    if (stopped)
        return late + " " + QCoreApplication::translate("QueryStop", "Запит зупинено на сервері.");
    return late + " " + QCoreApplication::translate("QueryStop", "Зупинити запит на сервері не вдалося: %1").arg(why);
}

} // namespace QueryStop
