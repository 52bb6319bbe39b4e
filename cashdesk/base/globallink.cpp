#include "globallink.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mysql.h>
#include <poll.h>

#include "dbcharset.h"
#include "qsyncbulk.h"

namespace zuvlink {

namespace {

const Bounds kDefaults{5, 30, 60, 8000};

std::atomic<long long> g_cutAt{0}; // steady clock, ms; 0: no cut

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The client library's wait for its socket, in short slices so that a cut is
// seen at once; as poll(): above 0 ready, 0 time-out, below 0 error.
int waitIo(my_socket socket, my_bool forRead, int timeoutMs)
{
    const long long start = nowMs();
    for (;;) {
        const long long now = nowMs();
        const long long cut = g_cutAt.load(std::memory_order_relaxed);
        if (cut != 0 && now >= cut) {
            errno = ETIMEDOUT;
            return 0;
        }
        long long slice = 100;
        if (timeoutMs > 0) {
            const long long left = start + timeoutMs - now;
            if (left <= 0) {
                errno = ETIMEDOUT;
                return 0;
            }
            slice = std::min(slice, left);
        }
        pollfd p{};
        p.fd = socket;
        p.events = forRead ? POLLIN : POLLOUT;
        const int r = ::poll(&p, 1, int(slice));
        if (r > 0 || (r < 0 && errno != EINTR))
            return r;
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
    for (int i = 0; i < given.size() && i < 4; ++i) {
        bool ok = false;
        const int v = given[i].trimmed().toInt(&ok);
        if (ok && v > 0)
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
    return optionText(std::min(seconds, bounds().connectSec), seconds, reconnect);
}

QString options(Use use, bool reconnect)
{
    const Bounds b = bounds();
    // The connect bound stays the short one: a copy waits long only for rows.
    return optionText(b.connectSec, use == Use::Copy ? b.copySec : b.statementSec, reconnect);
}

bool open(QSqlDatabase &db, QString *error, bool cuttable)
{
    // Once cut, no new session: its login could not be cut.
    const long long cut = g_cutAt.load(std::memory_order_relaxed);
    if (cuttable && cut != 0 && nowMs() >= cut) {
        if (error)
            *error = QStringLiteral("Каса закривається: сервер більше не чекаємо.");
        return false;
    }
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    if (cuttable)
        makeCuttable(db);
    if (DbCharset::useUtf8mb4(db, error))
        return true;
    db.close();
    return false;
}

void makeCuttable(const QSqlDatabase &db)
{
    if (MYSQL *m = handleOf(db))
        mysql_optionsv(m, MARIADB_OPT_IO_WAIT, reinterpret_cast<void *>(&waitIo));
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

} // namespace zuvlink
