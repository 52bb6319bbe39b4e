#pragma once
// A report's statements, run on a pool thread over a connection of the
// report's own. That connection has no read time-out: a year of a chain's
// receipts may take longer than any posting may wait, and the report runs
// to its end. The window stays live meanwhile; a report closed (or loaded
// anew) before its answer came stops its statement on the server.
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
    // read time-out) the report's own connection copies at each start.
    QReportQuery(const QSqlDatabase *db, QObject *parent);
    ~QReportQuery() override;

    // Runs the statements one after another; done gets their rows on this
    // object's thread. A run still under way is stopped first, its answer
    // never delivered.
    void start(const QVector<SqlStatement> &statements, std::function<void(const Result &)> done);
    bool isRunning() const { return m_running; }
    // Stops the run under way: its statement is killed on the server and its
    // answer dropped. Returns at once; the stopping goes on in the pool.
    void stop();

    // What a run's worker and whoever stops it share.
    struct Run;

signals:
    // A run's answer has been handed to its done function.
    void finished();

private:
    const QSqlDatabase *m_db;
    std::shared_ptr<Run> m_run;
    quint64 m_generation = 0;
    bool m_running = false;
};
