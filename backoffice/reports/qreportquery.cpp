#include "reports/qreportquery.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "dbcharset.h"
#include "querystop.h"

namespace {

// What the worker needs to open the report's connection, taken on the
// caller's thread: a connection is used only on the thread that made it.
struct Params {
    QString driver, host, user, password, database, options;
    int port = -1;
    bool operator==(const Params &o) const
    {
        return driver == o.driver && host == o.host && user == o.user && password == o.password
               && database == o.database && options == o.options && port == o.port;
    }
};

// The options of the office's connection without its read time-out, and
// without reconnecting (a session lost under a report is a failure, never a
// silent new session; the next run makes the connection anew).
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

bool sameServer(const QueryStop::Target &a, const QueryStop::Target &b)
{
    return a.host == b.host && a.port == b.port && a.socket == b.socket && a.user == b.user
           && a.password == b.password;
}

// A client-side failure (2000-2999): the connection is cut or broken.
bool clientFailure(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt();
    return code >= 2000 && code < 3000;
}

std::atomic<quint64> g_connections{0};

// The reports' threads still running and their lines, waited for when the
// program ends (a closed report's thread ends once its stopped statement
// has). Main thread only.
struct Worker {
    QPointer<QThread> thread;
    std::weak_ptr<QReportQuery::Line> line;
};

std::vector<Worker> &workers()
{
    static std::vector<Worker> all;
    return all;
}

void endLine(QReportQuery::Line &line);

void waitForWorkers()
{
    for (Worker &w : workers()) {
        if (std::shared_ptr<QReportQuery::Line> line = w.line.lock())
            endLine(*line);
        if (w.thread) {
            w.thread->wait();
            delete w.thread.data();
        }
    }
    workers().clear();
}

} // namespace

// One run of statements.
struct QReportQuery::Job {
    Params p;
    QVector<SqlStatement> statements;
    const QByteArray mark = QueryStop::newMark(); // in the text of each of its statements
    int stopTimeout = 60;
    // handed the finished job on its query's thread
    std::function<void(const std::shared_ptr<Job> &)> deliver;
    QReportQuery *owner = nullptr;
    Result result;
    // under the line's lock
    bool stopped = false;
    bool started = false;
    bool finished = false;
    void *handle = nullptr; // the client handle while a statement may run on it
};

// The thread, the run connection and the stop connection of one or more
// queries; the jobs wait their turn in it.
struct QReportQuery::Line : std::enable_shared_from_this<Line> {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Job>> queue;
    bool quit = false;
    bool threadStarted = false;
    std::shared_ptr<Job> current; // the job the thread runs now
    QueryStop::Target target; // the run connection's server and login

    std::mutex stopM; // one stop at a time on the stop connection
    std::unique_ptr<QueryStop::Stopper> stopper;
    QueryStop::Target stopperTarget;

    void enqueue(const std::shared_ptr<Job> &job);
    void stop(const std::shared_ptr<Job> &job);
    void shutdown();
};

// The queries' hold on their line: the last one gone lets its thread end.
struct QReportQuery::Owner {
    std::shared_ptr<Line> line = std::make_shared<Line>();
    ~Owner() { line->shutdown(); }
};

namespace {

using Job = QReportQuery::Job;
using Line = QReportQuery::Line;

// The run connection of a line, on the line's thread.
struct RunConnection {
    QString name;
    QSqlDatabase db;
    Params opened;                 // the settings db is open for; none while closed
    QueryStop::SessionEnd closing; // the session closed last, until the server has ended it

    void close()
    {
        if (db.isOpen()) {
            closing = QueryStop::SessionEnd(QueryStop::clientHandle(db.driver()));
            db.close();
        }
        opened = Params();
    }
};

// What a run is told when the server has not ended the run connection's
// last session within seconds: a new one would be a third.
QSqlError notEnded(int seconds)
{
    return QSqlError(QString(),
                     QCoreApplication::translate("QReportQuery",
                                                 "Сервер не закрив попереднє з'єднання звіту (чекали %1 с), тому "
                                                 "нове не відкрито. Завантажте звіт пізніше; якщо це повториться, "
                                                 "закрийте вкладку звіту і відкрийте її знову.")
                         .arg(seconds),
                     QSqlError::ConnectionError);
}

// Opens the run connection for the job once the server has ended the one
// closed before; false with the error in r, or when the job was stopped
// while it waited.
bool openFor(Line &line, RunConnection &run, const Job &job, QReportQuery::Result &r)
{
    run.close();
    // a stopped job's answer is never delivered: it waits no longer
    const auto stopped = [&line, &job] {
        std::lock_guard<std::mutex> l(line.m);
        return job.stopped;
    };
    if (!run.closing.waitFor(std::chrono::seconds(job.stopTimeout), stopped)) {
        r.failed = 0;
        r.error = notEnded(job.stopTimeout);
        return false;
    }
    QSqlDatabase &db = run.db;
    const QString &name = run.name;
    const Params &p = job.p;
    if (!db.isValid() || db.driverName() != p.driver) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        db = QSqlDatabase::addDatabase(p.driver, name);
    }
    db.setHostName(p.host);
    db.setPort(p.port);
    db.setUserName(p.user);
    db.setPassword(p.password);
    db.setDatabaseName(p.database);
    db.setConnectOptions(p.options);
    if (DbCharset::open(db)) {
        run.opened = p;
        return true;
    }
    r.failed = 0;
    r.error = db.lastError();
    return false;
}

void forgetHandle(Line &line, Job &job)
{
    std::lock_guard<std::mutex> l(line.m);
    job.handle = nullptr;
}

QReportQuery::Result runJob(Line &line, RunConnection &run, Job &job)
{
    QReportQuery::Result r;
    QSqlDatabase &db = run.db;
    // The kept connection serves when it was made for these settings and
    // the server still holds its session.
    bool kept = db.isOpen() && run.opened == job.p;
    if (kept) {
        {
            std::lock_guard<std::mutex> l(line.m);
            job.handle = QueryStop::clientHandle(db.driver());
        }
        kept = QueryStop::alive(db.driver());
        forgetHandle(line, job);
    }
    if (!kept && !openFor(line, run, job, r))
        return r;
    {
        std::lock_guard<std::mutex> l(line.m);
        job.handle = QueryStop::clientHandle(db.driver());
        line.target = QueryStop::target(db.driver());
    }
    for (int i = 0; i < job.statements.size(); ++i) {
        {
            std::lock_guard<std::mutex> l(line.m);
            if (job.stopped)
                break;
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // a DECIMAL as its exact text, never a double
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        SqlStatement s = job.statements.at(i);
        s.text = QueryStop::marked(s.text, job.mark);
        if (!SqlRun::exec(q, s)) {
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
    bool stopped;
    {
        std::lock_guard<std::mutex> l(line.m);
        job.handle = nullptr;
        stopped = job.stopped;
    }
    // A connection cut (a stop that could not reach the server shuts it) is
    // made anew by the next run, and so is one whose statement a stop may
    // have reached: a KILL that lands as the statement ends leaves the
    // session's next answers out of step.
    if (stopped || (r.failed >= 0 && clientFailure(r.error))) {
        run.close();
    }
    return r;
}

void serve(const std::shared_ptr<Line> &line)
{
    const QString name = QStringLiteral("zuv_report_%1").arg(++g_connections);
    {
        RunConnection run;
        run.name = name;
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> l(line->m);
                line->cv.wait(l, [&] { return line->quit || !line->queue.empty(); });
                if (line->queue.empty())
                    break;
                job = line->queue.front();
                line->queue.pop_front();
                job->started = !job->stopped;
                line->current = job;
            }
            if (job->started)
                job->result = runJob(*line, run, *job);
            {
                std::lock_guard<std::mutex> l(line->m);
                job->finished = true;
                line->current.reset();
                // the owner, still there while the job is not stopped, takes
                // it on its own thread
                if (!job->stopped && job->owner)
                    QMetaObject::invokeMethod(
                        job->owner, [job] { job->deliver(job); }, Qt::QueuedConnection);
            }
            line->cv.notify_all();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

// Kills the job's statement until the job ends; a stop that came before the
// statement reached the server is sent again. A server that cannot be
// reached, or an address that leads elsewhere now, still lets the worker go:
// its socket is shut.
void stopJob(const std::shared_ptr<Line> &line, const std::shared_ptr<Job> &job)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        QueryStop::Target t;
        {
            std::lock_guard<std::mutex> l(line->m);
            if (job->finished)
                return;
            t = line->target;
        }
        {
            std::lock_guard<std::mutex> l(line->stopM);
            // another server: the old one's session has ended before another is made
            if (line->stopper && !sameServer(line->stopperTarget, t)
                && line->stopper->closeAndWait())
                line->stopper.reset();
            if (!line->stopper) {
                line->stopper.reset(new QueryStop::Stopper(t, job->stopTimeout));
                line->stopperTarget = t;
            }
            if (sameServer(line->stopperTarget, t))
                line->stopper->stop(job->mark);
        }
        std::unique_lock<std::mutex> l(line->m);
        if (line->cv.wait_for(l, std::chrono::milliseconds(400), [&] { return job->finished; }))
            return;
    }
    std::lock_guard<std::mutex> l(line->m);
    if (!job->finished)
        QueryStop::cancel(job->handle);
}

// The program ends: nothing more runs on the line, and a statement under way
// is let go at once (the server ends it when it sees its client gone).
void endLine(QReportQuery::Line &line)
{
    {
        std::lock_guard<std::mutex> l(line.m);
        line.quit = true;
        for (const std::shared_ptr<Job> &job : line.queue)
            job->stopped = true;
        if (line.current && !line.current->finished) {
            line.current->stopped = true;
            QueryStop::cancel(line.current->handle);
        }
    }
    line.cv.notify_all();
}

} // namespace

void QReportQuery::Line::enqueue(const std::shared_ptr<Job> &job)
{
    {
        std::lock_guard<std::mutex> l(m);
        queue.push_back(job);
    }
    cv.notify_all();
    if (threadStarted)
        return;
    threadStarted = true;
    static const bool waited = [] {
        qAddPostRoutine(waitForWorkers);
        return true;
    }();
    Q_UNUSED(waited)
    std::shared_ptr<Line> self = shared_from_this();
    QThread *t = QThread::create([self] { serve(self); });
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    auto &all = workers();
    all.erase(std::remove_if(all.begin(), all.end(), [](const Worker &w) { return w.thread.isNull(); }), all.end());
    all.push_back({t, self});
    t->start();
}

void QReportQuery::Line::stop(const std::shared_ptr<Job> &job)
{
    {
        std::lock_guard<std::mutex> l(m);
        job->stopped = true;
        job->owner = nullptr;
        if (!job->started || job->finished)
            return;
    }
    // A thread of its own: the line's thread is busy with the very
    // statement it has to stop.
    std::thread([line = shared_from_this(), job] { stopJob(line, job); }).detach();
}

void QReportQuery::Line::shutdown()
{
    {
        std::lock_guard<std::mutex> l(m);
        quit = true;
    }
    cv.notify_all();
}

QReportQuery::QReportQuery(const QSqlDatabase *db, QObject *parent, QReportQuery *sharing)
    : QObject(parent), m_db(db), m_line(sharing ? sharing->m_line : std::make_shared<Owner>())
{
}

QReportQuery::~QReportQuery()
{
    stop();
}

void QReportQuery::start(const QVector<SqlStatement> &statements, std::function<void(const Result &)> done)
{
    stop();
    auto job = std::make_shared<Job>();
    if (m_db) {
        job->p.driver = m_db->driverName();
        job->p.host = m_db->hostName();
        job->p.port = m_db->port();
        job->p.user = m_db->userName();
        job->p.password = m_db->password();
        job->p.database = m_db->databaseName();
        job->p.options = reportOptions(m_db->connectOptions());
    }
    job->statements = statements;
    job->stopTimeout = stopSeconds(m_db ? m_db->connectOptions() : QString());
    job->owner = this;
    job->deliver = [this, done](const std::shared_ptr<Job> &ended) {
        if (ended != m_job)
            return; // stopped, or overtaken by a later run
        m_running = false;
        m_job.reset();
        if (done)
            done(ended->result);
        emit finished();
    };
    m_job = job;
    m_running = true;
    m_line->line->enqueue(job);
}

void QReportQuery::stop()
{
    m_running = false;
    if (std::shared_ptr<Job> job = std::move(m_job))
        m_line->line->stop(job);
}
