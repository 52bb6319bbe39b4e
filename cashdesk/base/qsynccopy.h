#pragma once
// The table copy engine of the catalogue synchronisation: one local
// transaction per step, full (delete and reload, or load a new table and
// swap it in) or incremental (rows changed since the table's stamp in `info`)
// copies of global tables described by TableSpec, multi-row upserts in
// batches, stop tests on the run-flag mutex, and the failure reports every
// step shares.
#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <chrono>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <vector>

#include "globallink.h"
#include "qdbtransaction.h"

class QLogger;
class QObject;

namespace zuvsync {

enum class ColKind : unsigned char {
    Int,  // written into the statement as checked decimal digits; NULL -> DEFAULT
    Text, // bound as text; NULL stays NULL unless the local column is NOT NULL ('')
    Date  // DATE/DATETIME read as text, so that a zero date stays zero; written as a quoted
          // literal when it is digits and separators only, else bound
};

// "yyyy-MM-dd" or "yyyy-MM-dd hh:mm:ss" in ASCII digits.
bool isDateText(const QString &s);

struct SyncColumn {
    const char *select; // expression of the global SELECT
    const char *name;   // local column
    ColKind kind;
    bool notNull;       // the local column refuses NULL
    bool update;        // refreshed when an upsert meets an existing row
};

enum class Batching : unsigned char { Single, Batched };
enum class BatchStop : unsigned char { None, After, Before };

struct TableSpec {
    const char *source;  // global table; also its row name in `info`
    const char *target;  // local table
    std::vector<SyncColumn> columns;
    const char *from;    // text after the column list of the SELECT; "%ID" = cash-desk id
    const char *filter;  // incremental row filter; "%S" = stamp digits; null: table has no stamp
    Batching batching = Batching::Batched;
    BatchStop batchStop = BatchStop::After;
    bool upsert = true;  // false: plain INSERT into a table emptied in the same transaction
    int dedupKey = 0;    // >0: rows come sorted; of rows sharing the first n columns the last stands
    bool secret = false; // values and the server's error text never reach a message or the log
    const char *orderBy = nullptr; // fixed ORDER BY appended after the filter
    bool stopAfter = true; // copyTable() makes a stop test after the table
    // A full copy loads a new table with plain INSERTs (the source's key is
    // unique) and renames it into place at the commit.
    bool swap = false;
    // The rows are read and formatted in chunks on a connection of its own
    // while the chunks before are written (the first column is an integer
    // key). An incremental copy with a stamp reads the keys of the changed
    // rows first and then the rows by key; any other copy reads chunks in key
    // order inside one snapshot.
    bool readAhead = false;
    // A full copy into a new twin reads up to this many ranges of the first
    // column's values (an integer column of `source` that is never NULL; the
    // filter's first word joins a condition to `from`), and copyTable()
    // writes them at once, each on a pair of sessions of its own. A table
    // too small for that many ranges of a few batches each takes fewer.
    int ranges = 0;
};

// The settings of a connection, taken on the thread that uses it, for a
// connection of one's own like it on another thread (a connection serves
// only the thread that opened it).
class ConnectionLike
{
public:
    explicit ConnectionLike(const QSqlDatabase &db);
    // Opens a connection like it (utf8mb4, as every connection) under a
    // fresh name starting with prefix, on the calling thread, runs fn on it
    // and removes it; false when it does not open.
    bool run(const char *prefix, const std::function<void(QSqlDatabase &)> &fn) const;

private:
    QString m_driver, m_name, m_host, m_user, m_password, m_options;
    int m_port;
    bool m_cuttable; // a global session: its like can be cut by a close too
};

// Test hooks, per thread: every statement the engine runs is recorded, and a
// stop test may be armed to find a stop request.
struct SyncTrace {
    // "begin", "delete:<t>", "select:<t>", "write:<t>:<rows>" (after "binary:<t>" when the rows
    // went in binary form), "stop", "stamp", "commit", "rollback"
    QStringList events;
    std::function<void(int stopTestNo)> beforeStopTest; // called before every stop test (0-based)
    int stopTests = 0;
    std::function<QDateTime()> clock; // the till's clock for the clock check
    // Journal upload: "upload:<statement>:<rows changed>" per statement run.
    // The upload and the journal writers call this hook before their steps
    // ("<statement>", "commit:global", "commit:local", "print", ...).
    std::function<void(const QString &step)> beforeStep;
    // Called with every event as it is made, on the thread that makes it;
    // work beside a step passes it on (a benchmark times the tables by it).
    std::function<void(const QString &event)> onEvent;
};
void setTrace(SyncTrace *trace);
SyncTrace *trace();
// Calls the armed beforeStep hook, if any.
inline void traceStep(const QString &step)
{
    if (SyncTrace *t = trace())
        if (t->beforeStep)
            t->beforeStep(step);
}

struct Chunk;
class BulkRows;
class BulkStatement;
class SyncCopier;

// Work on a thread of its own beside the caller's step, with a stop mutex of
// its own: a stop request of the run flag or a failure of the caller reaches
// it through that. Its trace joins the caller's when it is joined.
class Beside
{
public:
    explicit Beside(std::function<bool(QMutex *stop)> work)
    {
        m_stop.lock();
        SyncTrace *parent = trace();
        if (parent)
            m_trace.onEvent = parent->onEvent;
        const zuvlink::AttemptRef attempt = zuvlink::currentAttempt();
        m_run = std::async(std::launch::async, [=] {
            // Part of the caller's attempt: a time-out of either ends both.
            const zuvlink::AttemptScope within(attempt);
            if (parent)
                setTrace(&m_trace);
            const bool ok = work(&m_stop);
            setTrace(nullptr);
            return ok;
        });
    }
    ~Beside()
    {
        abandon();
        stop();
    }
    Beside(const Beside &) = delete;
    Beside &operator=(const Beside &) = delete;

    // Waits for the work, passing on a stop request of the run flag; its
    // trace joins the caller's as if it had run now.
    bool join(QMutex *runFlag)
    {
        while (m_run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (runFlag && runFlag->tryLock(0)) {
                runFlag->unlock();
                stop();
            }
        }
        const bool ok = m_run.get();
        if (SyncTrace *t = trace())
            t->events << m_trace.events;
        return ok;
    }

    // Stops the work (rolled back unless committed) and waits for it.
    void abandon()
    {
        if (!m_run.valid())
            return;
        stop();
        m_run.wait();
        m_run.get();
    }

private:
    void stop()
    {
        if (m_locked) {
            m_stop.unlock();
            m_locked = false;
        }
    }

    QMutex m_stop;
    bool m_locked = true;
    SyncTrace m_trace;
    std::future<bool> m_run;
};

// Work for a Beside: a part of a full copy loaded into a new twin on a pair
// of sessions of its own (the connections' settings, taken on the calling
// thread), in a transaction of its own committed before the owner of the
// twin renames it in. *opened tells whether the sessions opened: if not,
// nothing was reported and the owner loads that part itself.
std::function<bool(QMutex *)> loadTwin(const QSqlDatabase &global, const QSqlDatabase &local, QObject *receiver,
                                       unsigned int batch, const TableSpec &t,
                                       const std::function<bool(SyncCopier &)> &copy, std::shared_ptr<bool> opened);

// One step's work over the two connections. All statements of the step run
// through it; it keeps both sessions in one time zone while it lives.
class SyncCopier
{
public:
    SyncCopier(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
               QObject *receiver, QMutex *stop, unsigned int batch);
    ~SyncCopier();
    SyncCopier(const SyncCopier &) = delete;
    SyncCopier &operator=(const SyncCopier &) = delete;

    // Steps that log their statements (permissions) turn this on.
    void setStatementLog(bool on) { m_logStatements = on; }

    // Before begin(): the tables of `list` marked swap get a new empty twin
    // that their full copy fills; commit() renames them into place in one
    // statement, so the till sees each table entirely old or entirely new.
    // A table that fits in one batch on both servers is reloaded in place.
    bool prepareSwap(std::initializer_list<const TableSpec *> list);
    // Whether t's full copy loads its new twin.
    bool swapping(const TableSpec &t) const;
    // On another session of the same local database: fill the new twins
    // that another copier prepared; commit() commits them for that copier's
    // rename and neither renames nor drops them.
    void shareSwap(std::initializer_list<const TableSpec *> list);
    bool begin();
    bool clear(const TableSpec &t);
    // The table's stamp as 14 digits minus 40 minutes, or empty when there is
    // none, it is NULL, it lies in the future, or the query failed (warned).
    QString stampOf(const QString &source);
    // Row filter of an incremental copy of t (empty when no stamp is known).
    QString filterOf(const TableSpec &t);
    // SELECT of t with the given filter; idKass fills "%ID".
    QString selectOf(const TableSpec &t, const QString &filter, int idKass = 0) const;
    // Reads `select` on the global connection and writes the rows into t's
    // local table; false after a reported failure or a stop request.
    bool copy(const TableSpec &t, const QString &select);
    // Row filters of the ranges of t's key that a full copy into its new
    // twin reads (TableSpec::ranges), which together take every row once;
    // one empty filter when the table is not cut.
    QStringList keyRanges(const TableSpec &t);
    // Copies the rows of every one of selects (reads of t apart in their
    // keys, into its new twin): here, in the step's transaction, and beside
    // it on up to `lanes` more session pairs, each taking the next select
    // none has taken yet. A lane whose sessions do not open takes none, so
    // the copy uses as many sessions as the servers give. False after a
    // reported failure of any of them.
    bool copySpread(const TableSpec &t, const QStringList &selects, int lanes);
    // Full copy (clear + all rows) or incremental (filter) of one table,
    // followed by the table's stop test.
    bool copyTable(const TableSpec &t, bool incremental, int idKass = 0);
    // True when a stop was requested; the transaction is then rolled back.
    bool stopRequested();
    // With swapped tables the stamps are written after the rename, so that a
    // stamp never runs ahead of the rows it stands for.
    bool writeStamps(const QStringList &sources);
    // Commits the transaction of begin() (false, reported and rolled back,
    // when the COMMIT fails), then renames the swapped tables in.
    bool commit();
    // Rolls back without a report: a copy on another session failed and
    // said so, or was stopped.
    void cancel();

    // Failure of a statement of the caller: report from q, roll back.
    void fail(QSqlQuery &q, const QString &place, bool secret = false);
    // Runs text on the local query; reports and rolls back on failure.
    bool execLocal(const QString &text, const QString &place);
    QSqlQuery &globalQuery() { return m_g; }
    QSqlQuery &localQuery() { return m_l; }
    unsigned int batch() const { return m_batch; }
    int lastRowCount() const { return m_lastRows; }

private:
    void report(QSqlQuery &q, const QString &place, bool secret, int level);
    void report(const QString &statement, const QSqlError &error, const QString &place, bool secret, int level);
    bool copyAhead(const TableSpec &t, const QString &filter);
    bool copyAllAhead(const TableSpec &t);
    bool copyRanges(const TableSpec &t, int idKass);
    bool writeChunk(const TableSpec &t, Chunk &c, const QString &head, BulkStatement *bulk = nullptr);
    bool writeBinary(const TableSpec &t, BulkStatement &bulk, const BulkRows &rows);
    // The prepared statement of t's rows in binary form, or null when t or
    // the till's server has none.
    std::unique_ptr<BulkStatement> bulkStatement(const TableSpec &t, const QString &head) const;
    QString insertHead(const TableSpec &t) const;
    bool flush(const TableSpec &t, QString &text, QVariantList &binds, int rows, const QString &head);
    void dropSwapTables();
    // Logged under the position of the statement that calls it.
    void log(int kind, const QString &text, const char *file = __builtin_FILE(), int line = __builtin_LINE());

    QLogger *m_log;
    QSqlDatabase m_global;
    QSqlDatabase m_local;
    QObject *m_receiver;
    QMutex *m_stop;
    unsigned int m_batch;
    QSqlQuery m_g;
    QSqlQuery m_l;
    // The step's local transaction: its steps traced, its failures reported.
    QDbTransaction m_tx;
    bool m_logStatements = false;
    int m_lastRows = 0;
    QStringList rangeFilters(const TableSpec &t, int n);
    QStringList m_swaps;  // targets loaded into "<target>_new"
    QMap<QString, qulonglong> m_estimates; // rows of each of them, as the servers estimate them
    bool m_swapped = false;
    bool m_ownSwaps = true; // false: the twins are another copier's
    QString m_stamps;     // stamp statement held for after the rename
};

} // namespace zuvsync
