#include "reports/qreportquery.h"

#include <QFutureWatcher>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "dbcharset.h"
#include "querystop.h"

namespace {

// What the worker needs to open the report's connection, taken on the
// caller's thread: a connection is used only on the thread that made it.
struct Params {
    QString driver, host, user, password, database, options;
    int port = -1;
};

// The options of the office's connection without its read time-out, and
// without reconnecting (a report's connection lives for one run; a session
// lost under a report is a failure, never a silent new session).
QString reportOptions(const QString &options)
{
    QStringList kept;
    for (const QString &o : options.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = o.section(QLatin1Char('='), 0, 0).trimmed();
        if (name != QLatin1String("MYSQL_OPT_READ_TIMEOUT") && name != QLatin1String("MYSQL_OPT_RECONNECT"))
            kept << o.trimmed();
    }
    return kept.join(QLatin1Char(';'));
}

// How long the stopping connection may wait: the office's own time-out.
int stopSeconds(const QString &options)
{
    for (const QString &o : options.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (o.section(QLatin1Char('='), 0, 0).trimmed() == QLatin1String("MYSQL_OPT_READ_TIMEOUT")) {
            bool ok = false;
            const int s = o.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
            if (ok && s > 0)
                return s;
        }
    }
    return 60;
}

std::atomic<quint64> g_connections{0};

} // namespace

// One run, shared by the worker and whoever stops it.
struct QReportQuery::Run {
    std::mutex m;
    std::condition_variable cv;
    bool stopped = false;
    bool done = false;
    void *handle = nullptr; // the client handle while a statement may run on it
    QueryStop::Target target;
    int stopTimeout = 60;
};

namespace {

QReportQuery::Result work(const Params &p, const std::shared_ptr<QReportQuery::Run> &run,
                          const QVector<SqlStatement> &statements)
{
    QReportQuery::Result r;
    const QString name = QStringLiteral("zuv_report_%1").arg(++g_connections);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(p.driver, name);
        db.setHostName(p.host);
        db.setPort(p.port);
        db.setUserName(p.user);
        db.setPassword(p.password);
        db.setDatabaseName(p.database);
        db.setConnectOptions(p.options);
        if (!DbCharset::open(db)) {
            r.failed = 0;
            r.error = db.lastError();
        } else {
            {
                std::lock_guard<std::mutex> l(run->m);
                run->handle = QueryStop::clientHandle(db.driver());
                run->target = QueryStop::target(db.driver());
            }
            for (int i = 0; i < statements.size(); ++i) {
                {
                    std::lock_guard<std::mutex> l(run->m);
                    if (run->stopped)
                        break;
                }
                QSqlQuery q(db);
                q.setForwardOnly(true);
                // a DECIMAL as its exact text, never a double
                q.setNumericalPrecisionPolicy(QSql::HighPrecision);
                if (!SqlRun::exec(q, statements.at(i))) {
                    r.failed = i;
                    r.error = q.lastError();
                    break;
                }
                QReportQuery::Rows rows;
                const int columns = q.record().count();
                while (q.next()) {
                    QVariantList row;
                    row.reserve(columns);
                    for (int c = 0; c < columns; ++c)
                        row << q.value(c);
                    rows << row;
                }
                r.tables << rows;
            }
            std::lock_guard<std::mutex> l(run->m);
            run->handle = nullptr;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    {
        std::lock_guard<std::mutex> l(run->m);
        run->done = true;
    }
    run->cv.notify_all();
    return r;
}

// Kills the run's statement until the run ends; a KILL that came before the
// statement reached the server is sent again. A server that cannot be
// reached still lets the worker go: its socket is shut.
void stopRun(const std::shared_ptr<QReportQuery::Run> &run)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        QueryStop::Target t;
        int seconds;
        {
            std::lock_guard<std::mutex> l(run->m);
            run->stopped = true;
            if (run->done)
                return;
            t = run->target;
            seconds = run->stopTimeout;
        }
        if (t.isValid())
            QueryStop::kill(t, seconds);
        std::unique_lock<std::mutex> l(run->m);
        if (run->cv.wait_for(l, std::chrono::milliseconds(400), [&] { return run->done; }))
            return;
    }
    std::lock_guard<std::mutex> l(run->m);
    if (!run->done)
        QueryStop::cancel(run->handle);
}

} // namespace

QReportQuery::QReportQuery(const QSqlDatabase *db, QObject *parent) : QObject(parent), m_db(db) {}

QReportQuery::~QReportQuery()
{
    stop();
}

void QReportQuery::start(const QVector<SqlStatement> &statements, std::function<void(const Result &)> done)
{
    stop();
    Params p;
    if (m_db) {
        p.driver = m_db->driverName();
        p.host = m_db->hostName();
        p.port = m_db->port();
        p.user = m_db->userName();
        p.password = m_db->password();
        p.database = m_db->databaseName();
        p.options = reportOptions(m_db->connectOptions());
    }
    auto run = std::make_shared<Run>();
    run->stopTimeout = stopSeconds(m_db ? m_db->connectOptions() : QString());
    m_run = run;
    m_running = true;
    const quint64 generation = ++m_generation;
    auto *watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, generation, done] {
        watcher->deleteLater();
        if (generation != m_generation)
            return; // stopped, or overtaken by a later run
        m_running = false;
        m_run.reset();
        if (done)
            done(watcher->result());
        emit finished();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                         [p, run, statements] { return work(p, run, statements); }));
}

void QReportQuery::stop()
{
    ++m_generation;
    m_running = false;
    if (std::shared_ptr<Run> run = std::move(m_run)) {
        {
            std::lock_guard<std::mutex> l(run->m);
            if (run->done)
                return;
        }
        // A thread of its own: in the pool it could wait behind the very
        // statements it has to stop.
        std::thread([run] { stopRun(run); }).detach();
    }
}
