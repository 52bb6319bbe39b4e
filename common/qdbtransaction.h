#pragma once
// One multi-statement write: "START TRANSACTION" at begin(), "COMMIT" when
// told, "ROLLBACK" when it goes out of scope without a commit. With a report
// function every failure of its own statements (START TRANSACTION, COMMIT,
// ROLLBACK, the mark) is handed to it; statements of the write run through
// run() or exec() are the caller's to report (statement() and error() tell
// which failed).
//
// A failed statement ends the attempt: the server may have rolled the whole
// transaction back already (a deadlock does), and every statement sent
// after that would commit on its own. Once one failed, run() and exec()
// send nothing more and commit() sends no COMMIT; the transaction is rolled
// back and the write, if anything, starts again from begin() on a new guard.
// A marked write also turns the session's autocommit off until its COMMIT or
// ROLLBACK: a transaction the server ended by itself without a word reaching
// the caller (a cluster's abort whose error went to a command that gets no
// answer) leaves what runs after it in a new transaction of its own, never
// committed statement by statement. Before the COMMIT the mark is read back:
// such a transaction is never taken for the one still open; it is rolled
// back and may run again.
//
// A COMMIT is never stopped on the server (SqlRun sends it without a stop
// mark): a cluster may still be certifying it when a KILL is answered, and
// it goes through all the same. So the answer to a COMMIT says nothing when
// it did not come: a marked write (markOwn(): a row of write_token holding a
// random token that only this write has, committed or rolled back with it)
// is settled by reading that token, with a locking read that waits for a
// COMMIT still under way, and then its content (commitOrSettle()). commit()
// answers true when the write stands, also when its answer was lost; when
// it does not stand, or that cannot be read now, the COMMIT's failure is
// reported with the verdict (settledText()). An unmarked write has nothing
// of its own to read: its failed COMMIT is reported as it failed, and the
// transaction counts as ended.
//
// begin() on a transaction already open is refused: a second START
// TRANSACTION would commit the first one silently.
//
// A step hook, when set, is called before each of the guard's own
// statements with "begin", "commit" or "rollback", with "marked" once the
// mark is written, and with "settle" before a failed COMMIT is settled (a
// write that traces its steps).
#include <QByteArray>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

#include "qsqlrun.h"
#include "writemarks.h"

class QDbTransaction
{
public:
    using Report = std::function<void(const QString &statement, const QSqlQuery &failed)>;
    using Step = std::function<void(const char *step)>;

    explicit QDbTransaction(const QSqlDatabase &db, Report report = {})
        : m_db(db), m_query(db), m_report(std::move(report))
    {
    }
    ~QDbTransaction() { rollback(); }
    QDbTransaction(const QDbTransaction &) = delete;
    QDbTransaction &operator=(const QDbTransaction &) = delete;

    void setStepHook(Step step) { m_step = std::move(step); }

    bool begin()
    {
        if (m_open)
            return false;
        step("begin");
        m_failed = false;
        m_token.clear();
        m_open = own(QStringLiteral("START TRANSACTION"));
        if (!m_open)
            report();
        return m_open;
    }
    // The write's own mark, as the first statement after begin(): false
    // (reported) when it could not be written.
    bool markOwn()
    {
        if (!m_open || m_failed)
            return false;
        // off inside the open transaction: that commits nothing
        m_autocommitOff = own(QStringLiteral("SET autocommit=0"));
        const QByteArray token = WriteMarks::newToken();
        const bool marked =
            m_autocommitOff
            && runFirst(SqlStatement{QStringLiteral("INSERT INTO write_token(token) VALUES(?)"), {token}},
                        WriteMarks::WriteToken);
        if (marked)
            m_token = token;
        if (m_token.isEmpty()) {
            m_failed = true;
            report();
            return false;
        }
        step("marked");
        return true;
    }
    // A write into one of the marks' tables as the first statement after
    // begin(). Where an older database lacks the table it is made, or an
    // older table is brought up to date, and the transaction begun again (a
    // CREATE or ALTER commits what ran before it: nothing did). False when
    // the statement failed; the caller reports it.
    bool runFirst(const SqlStatement &statement, WriteMarks::Table table)
    {
        if (!m_open || m_failed)
            return false;
        if (run(statement))
            return true;
        const char *repair = WriteMarks::isMissing(m_error, table) ? WriteMarks::createStatement(table)
                             : WriteMarks::isOlder(m_error, table) ? WriteMarks::upgradeStatement(table)
                                                                   : nullptr;
        // It commits what ran before it: only for a first statement.
        if (!repair || !m_token.isEmpty())
            return false;
        m_failed = !own(QString::fromLatin1(repair)) || !own(QStringLiteral("START TRANSACTION"));
        return !m_failed && run(statement);
    }
    // The whole write may run again: the server ended the transaction for a
    // lock or another writer (SqlRun::isConflict), or another writer took a
    // number first (1062).
    static bool isRetryable(const QSqlError &error)
    {
        return error.nativeErrorCode() == QLatin1String("1062") || SqlRun::isConflict(error);
    }
    // Runs one statement of the write on the transaction's query; false,
    // sending nothing, once a statement of the write failed.
    bool run(const QString &statement) { return exec(m_query, SqlStatement{statement, {}}); }
    bool run(const SqlStatement &statement) { return exec(m_query, statement); }
    // The same on another query of the transaction's connection.
    bool exec(QSqlQuery &q, const SqlStatement &statement)
    {
        if (!m_open || m_failed)
            return false;
        m_statement = statement.text;
        if (SqlRun::exec(q, statement))
            return true;
        m_failed = true;
        m_error = q.lastError();
        return false;
    }
    // run(), and a failure handed to the report function.
    bool runReported(const SqlStatement &statement)
    {
        const bool sent = m_open && !m_failed;
        if (run(statement))
            return true;
        if (sent)
            report();
        return false;
    }
    // The id the server gave the row this write added last (0 when the
    // row's id was given): false, reported, when it could not be read.
    bool lastInsertId(qulonglong *id)
    {
        if (!runReported({QStringLiteral("SELECT LAST_INSERT_ID()"), {}}))
            return false;
        *id = m_query.next() ? m_query.value(0).toULongLong() : 0;
        return true;
    }
    // A statement of the write failed (also one the caller ran on its own and
    // tells here): the attempt is over.
    void setFailed(const QString &statement, const QSqlError &error)
    {
        m_failed = true;
        m_statement = statement;
        m_error = error;
    }
    bool failed() const { return m_failed; }
    // True when the write stands: committed, or found on the server after
    // the COMMIT's answer was lost.
    bool commit() { return finish({}) == Settled::Committed; }
    // How a write stands once its COMMIT was sent.
    enum class Settled {
        Committed, // answered, or found on the server after the answer was lost
        Absent,    // not on the server: the write may be posted again
        Unknown    // COMMIT failed and the server could not be asked
    };
    // The write's rows on the server: 1 there, 0 not there, -1 not read.
    // Called on the connection after the failed COMMIT, outside any
    // transaction; a locking read waits for a COMMIT still under way.
    using Presence = std::function<int()>;
    // commit(); when the COMMIT fails, the write's mark and then present()
    // (its content) settle it. Without a mark there is nothing of its own
    // to read: Unknown.
    Settled commitOrSettle(const Presence &present) { return finish(present); }
    // The office's one way to write: a transaction with its own mark, whose
    // statements body runs (false: it gave up, its failure told), committed
    // and, when the COMMIT's answer does not come, settled by reading the
    // mark and then present(). Absent also when nothing was committed.
    // list: whose write it is, when it stays not known (claimUnsettled).
    static Settled writeOnce(const QSqlDatabase &db, Report report,
                             const std::function<bool(QDbTransaction &)> &body, const Presence &present = {},
                             const QString &list = QString())
    {
        QDbTransaction tx(db, std::move(report));
        tx.m_list = list;
        if (!tx.begin() || !tx.markOwn() || !body(tx))
            return Settled::Absent;
        return tx.commitOrSettle(present);
    }
    // A write of one statement, the office's row save: with newId, the id
    // the server gave the row it added is read inside the write (set only
    // when that read went through).
    static Settled writeRow(const QSqlDatabase &db, Report report, const SqlStatement &statement,
                            qulonglong *newId = nullptr, const QString &list = QString())
    {
        return writeOnce(
            db, std::move(report),
            [&](QDbTransaction &tx) { return tx.runReported(statement) && (!newId || tx.lastInsertId(newId)); }, {},
            list);
    }
    // Marked writes told Unknown stay so until the office reads their mark:
    // a later step (a dialog's cancel, its second save, the next change of
    // the same list) reads it first and never takes such a write for one
    // not made. Each such write gets the next number; unsettledSoFar() is
    // the last one given.
    static quint64 unsettledSoFar()
    {
        std::lock_guard<std::mutex> lock(unsettledLock());
        return unsettledCount();
    }
    // The writes on db's connection told Unknown after number since that no
    // list has claimed: now the writes of list (the table a list or page
    // shows and writes). Their numbers.
    static std::vector<quint64> claimUnsettled(const QSqlDatabase &db, quint64 since, const QString &list)
    {
        std::vector<quint64> claimed;
        std::lock_guard<std::mutex> lock(unsettledLock());
        for (Unsettled &u : unsettledList())
            if (u.number > since && u.connection == whereOf(db) && u.list.isEmpty()) {
                u.list = list;
                claimed.push_back(u.number);
            }
        return claimed;
    }
    // Whether a write of list on db's connection is still told Unknown.
    static bool hasUnsettled(const QSqlDatabase &db, const QString &list)
    {
        std::lock_guard<std::mutex> lock(unsettledLock());
        for (const Unsettled &u : unsettledList())
            if (u.connection == whereOf(db) && u.list == list)
                return true;
        return false;
    }
    // What reading the server found of such writes: the numbers of those
    // that stand, how many are not there, and the numbers of those that
    // still cannot be read (kept, to be read again).
    struct Found {
        std::vector<quint64> committed;
        int absent = 0;
        std::vector<quint64> unknown;
        // Unknown while one still cannot be read, else Committed when one
        // stands, else Absent (also when there were none).
        Settled verdict() const
        {
            return !unknown.empty() ? Settled::Unknown : !committed.empty() ? Settled::Committed : Settled::Absent;
        }
    };
    // What became of the writes on db's connection told Unknown after number
    // since, read now. Those read are forgotten.
    static Settled settleSince(const QSqlDatabase &db, quint64 since)
    {
        return settleWhere(db, [since](const Unsettled &u) { return u.number > since; }).verdict();
    }
    // The same for every write of list on db's connection.
    static Found settleList(const QSqlDatabase &db, const QString &list)
    {
        return settleWhere(db, [&list](const Unsettled &u) { return u.list == list; });
    }
    // The words told after a failed COMMIT's own error: what reading the
    // server found of the write (Absent or Unknown).
    static QString settledText(Settled settled)
    {
        if (settled == Settled::Absent)
            return QCoreApplication::translate("QDbTransaction", "Перевірено на сервері: зміни не записано.");
        return QCoreApplication::translate("QDbTransaction",
                                           "Чи записано зміни, ще не відомо: перевірити це на сервері не вдалося. "
                                           "Коли сервер відповідатиме, перегляньте список, перш ніж вносити "
                                           "зміни знову.");
    }
    // What is told of a COMMIT that failed, with what reading the server found.
    static QString commitFailedText(Settled settled)
    {
        return QCoreApplication::translate("QDbTransaction", "Сервер не підтвердив запис змін.") + QLatin1Char(' ')
               + settledText(settled);
    }
    // False when the ROLLBACK itself failed (reported); a session found gone
    // rolled the transaction back with it.
    bool rollback()
    {
        if (!m_open)
            return true;
        m_open = false;
        step("rollback");
        // The error that ended the attempt stays the one told.
        const QString statement = m_statement;
        const QSqlError error = m_error;
        const bool ok = own(QStringLiteral("ROLLBACK"));
        // A session that is gone took its transaction with it: nothing to
        // tell beyond the failure that ended the write.
        const bool gone = SqlRun::isConnectionLost(m_error); // m_error is empty when it went through
        if (ok)
            autocommitBack(m_query);
        else if (!gone)
            report();
        if (m_failed && (ok || gone)) {
            m_statement = statement;
            m_error = error;
            SqlRun::replaceError(m_query, error);
        }
        return ok || gone;
    }
    bool isOpen() const { return m_open; }
    QSqlQuery &query() { return m_query; }
    // The text of the statement that failed last, or that ran last.
    const QString &statement() const { return m_statement; }
    // The error of that statement (none when it went through).
    const QSqlError &error() const { return m_error; }

private:
    Settled finish(const Presence &present)
    {
        if (!m_open)
            return Settled::Absent;
        if (m_failed) {
            rollback();
            return Settled::Absent;
        }
        const QByteArray token = m_token;
        m_token.clear();
        if (!token.isEmpty() && !markStands(token)) {
            report();
            rollback();
            return Settled::Absent;
        }
        m_open = false;
        step("commit");
        if (own(QStringLiteral("COMMIT"))) {
            autocommitBack(m_query);
            dropMark(token);
            return Settled::Committed;
        }
        // Without a mark there is nothing to read: told as it failed.
        if (token.isEmpty())
            report();
        step("rollback");
        // On a query of its own: query() keeps the COMMIT's error.
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("ROLLBACK")))
            autocommitBack(q);
        if (token.isEmpty())
            return Settled::Unknown;
        step("settle");
        const Settled settled = settle(token, present);
        if (settled == Settled::Committed) {
            m_error = QSqlError();
            dropMark(token);
            return settled;
        }

        // The COMMIT's failure with what reading found: the native code
        // stays, so that a conflict may still run the write again.
        m_statement = QStringLiteral("COMMIT");
        SqlRun::logFailure(m_statement, m_error);
        m_error = QSqlError(QString(), commitFailedText(settled), m_error.type(), m_error.nativeErrorCode());
        SqlRun::replaceError(m_query, m_error);
        report();
        return settled;
    }
    // Whether the write whose COMMIT failed stands: its mark first, then
    // its content.
    Settled settle(const QByteArray &token, const Presence &present)
    {
        const Settled marked = readMark(m_db, token);
        // kept to be read again when asked (settleSince)
        if (marked == Settled::Unknown)
            keepUnsettled(whereOf(m_db), token, m_list);
        if (marked != Settled::Committed)
            return marked;
        // The mark stands, so the write did: its rows must be there too.
        return !present || present() > 0 ? Settled::Committed : Settled::Unknown;
    }
    // Whether a write's mark stands on the server.
    static Settled readMark(const QSqlDatabase &db, const QByteArray &token)
    {
        QSqlQuery q(db);
        // A locking read: a COMMIT of the lost session still under way is waited for.
        if (!SqlRun::exec(q, QStringLiteral("SELECT COUNT(*) FROM write_token WHERE token=? LOCK IN SHARE MODE"),
                          {token})
            || !q.next())
            return Settled::Unknown;
        return q.value(0).toLongLong() == 0 ? Settled::Absent : Settled::Committed;
    }

    // A write's token is read where it was written: the connection, and the
    // database it was on then.
    static QString whereOf(const QSqlDatabase &db)
    {
        return db.connectionName() + QLatin1Char('\n') + db.hostName() + QLatin1Char(':')
               + QString::number(db.port()) + QLatin1Char('/') + db.databaseName();
    }
    struct Unsettled {
        quint64 number;
        QString connection; // whereOf()
        QByteArray token;
        QString list; // whose write it is (claimUnsettled), empty until claimed
    };
    static Found settleWhere(const QSqlDatabase &db, const std::function<bool(const Unsettled &)> &chosen)
    {
        std::vector<Unsettled> mine;
        {
            std::lock_guard<std::mutex> lock(unsettledLock());
            for (const Unsettled &u : unsettledList())
                if (u.connection == whereOf(db) && chosen(u))
                    mine.push_back(u);
        }
        Found found;
        for (const Unsettled &u : mine) {
            const Settled s = readMark(db, u.token);
            if (s == Settled::Unknown) {
                found.unknown.push_back(u.number);
                continue;
            }
            if (s == Settled::Committed) {
                QSqlQuery q(db);
                SqlRun::exec(q, QStringLiteral("DELETE FROM write_token WHERE token=?"), {u.token});
                found.committed.push_back(u.number);
            } else {
                ++found.absent;
            }
            forget(u.number);
        }
        return found;
    }
    static std::mutex &unsettledLock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<Unsettled> &unsettledList()
    {
        static std::vector<Unsettled> list;
        return list;
    }
    static quint64 &unsettledCount()
    {
        static quint64 count = 0;
        return count;
    }
    static void keepUnsettled(const QString &connection, const QByteArray &token, const QString &of)
    {
        std::lock_guard<std::mutex> lock(unsettledLock());
        std::vector<Unsettled> &list = unsettledList();
        // A bound: a program that never reads them again keeps its latest.
        if (list.size() >= 256)
            list.erase(list.begin());
        list.push_back({++unsettledCount(), connection, token, of});
    }
    static void forget(quint64 number)
    {
        std::lock_guard<std::mutex> lock(unsettledLock());
        std::vector<Unsettled> &list = unsettledList();
        for (auto i = list.begin(); i != list.end(); ++i)
            if (i->number == number) {
                list.erase(i);
                return;
            }
    }
    // Once the transaction is over; never while one may still be open, as
    // turning autocommit on commits it.
    void autocommitBack(QSqlQuery &q)
    {
        if (m_autocommitOff)
            m_autocommitOff = !q.exec(QStringLiteral("SET autocommit=1"));
    }
    // One of the guard's own statements, run even after the write failed.
    bool own(const QString &statement)
    {
        m_statement = statement;
        const bool ok = SqlRun::exec(m_query, statement);
        m_error = ok ? QSqlError() : m_query.lastError();
        return ok;
    }
    // The transaction still holds its mark: it is open on the server and
    // what it wrote goes with its COMMIT. One the server ended by itself
    // left the session outside any transaction, where its mark is gone.
    bool markStands(const QByteArray &token)
    {
        m_statement = QStringLiteral("SELECT COUNT(*) FROM write_token WHERE token=?");
        const bool read = SqlRun::exec(m_query, m_statement, {token}) && m_query.next();
        m_error = read ? QSqlError() : m_query.lastError();
        if (read && m_query.value(0).toLongLong() == 1)
            return true;
        // the abort the server would have answered, had its word reached us:
        // nothing of the transaction stands, it may run again
        if (read)
            m_error = QSqlError(QString(), QStringLiteral("Сервер завершив транзакцію до COMMIT."),
                                QSqlError::TransactionError, QStringLiteral("1213"));
        m_failed = true;
        return false;
    }
    void step(const char *name)
    {
        if (m_step)
            m_step(name);
    }
    // Once the write is known to stand its mark has served; one left over
    // (this statement failed) is only a spare row.
    void dropMark(const QByteArray &token)
    {
        if (!token.isEmpty())
            SqlRun::exec(m_query, QStringLiteral("DELETE FROM write_token WHERE token=?"), {token});
    }
    void report()
    {
        if (m_report)
            m_report(m_statement, m_query);
    }

    QSqlDatabase m_db;
    QSqlQuery m_query;
    Report m_report;
    Step m_step;
    QString m_statement;
    QSqlError m_error; // of m_statement; the mark's check sets its own
    bool m_open = false;
    bool m_failed = false;
    bool m_autocommitOff = false;
    QByteArray m_token; // the mark's token while the write is open, empty unmarked
    QString m_list;     // whose write it is, empty: not said

};
