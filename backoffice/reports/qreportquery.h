#pragma once
// A report's statements, run on a thread of the report's own over a
// connection of the report's own, kept from one run to the next. That
// connection has no read time-out: a year of a chain's receipts may take
// longer than any posting may wait, and the report runs to its end. The
// window stays live meanwhile; a report closed (or loaded anew) before its
// answer came stops its statement on the server, from one more connection
// kept for the stops. A report holds these two connections at most: one it
// has closed (a stopped run's, a broken one) counts on the server until the
// server has ended its session, and is replaced only then.
#include <QObject>
#include <QSqlError>
#include <QVariantList>
#include <QVector>
#include <functional>
#include <memory>

#include "qsqlrun.h"

class QSqlDatabase;

class QReportQuery : public QObject
{
    Q_OBJECT
public:
    using Rows = QVector<QVariantList>;
    struct Result {
        QVector<Rows> tables; // the rows of each statement that ran, in order
        int failed = -1;      // the statement that failed (its index), -1 for none
        QSqlError error;
        bool ok() const { return failed < 0; }
    };

    // db: the office's connection, whose server, login and options (but the
    // read time-out) the report's own connection copies; a change of them
    // makes it anew at the next start. sharing: another query of the same
    // window whose connections (and thread) this one uses too; their runs
    // then take turns.
    QReportQuery(const QSqlDatabase *db, QObject *parent, QReportQuery *sharing = nullptr);
    ~QReportQuery() override;

    // Runs the statements one after another; done gets their rows on this
    // object's thread. A run still under way is stopped first, its answer
    // never delivered.
    void start(const QVector<SqlStatement> &statements, std::function<void(const Result &)> done);
    bool isRunning() const { return m_running; }
    // Stops the run under way: its statement is killed on the server and its
    // answer dropped. Returns at once; the stopping goes on in a thread of
    // its own.
    void stop();

    // The connections, thread and runs of one or more queries.
    struct Line;
    struct Job;
    struct Owner;

signals:
    // A run's answer has been handed to its done function.
    void finished();

private:
    const QSqlDatabase *m_db;
    std::shared_ptr<Owner> m_line;
    std::shared_ptr<Job> m_job;
    bool m_running = false;
};
