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
// A failed COMMIT is handled one way: reported, rolled back, and the
// transaction counts as ended (the server has rolled it back or lost the
// session); commit() answers false. A COMMIT whose answer was lost may have
// gone through all the same: commitOrSettle() then reads the table before
// anyone posts the write again. It reads the write's own mark (markOwn(): a
// row of write_token whose id only this write got, committed or rolled back
// with it) before its content, so that a record another writer made with the
// same number in between is never taken for this one.
//
// begin() on a transaction already open is refused: a second START
// TRANSACTION would commit the first one silently.
//
// A step hook, when set, is called before each of the guard's own
// statements with "begin", "commit" or "rollback", with "marked" once the
// mark is written, and with "settle" before a failed COMMIT is settled (a
// write that traces its steps).
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <functional>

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
        m_token = 0;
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
        const bool marked = m_autocommitOff
                            && runFirst(SqlStatement{QStringLiteral("INSERT INTO write_token() VALUES()"), {}},
                                        WriteMarks::WriteToken);
        m_token = marked ? m_query.lastInsertId().toULongLong() : 0;
        if (m_token == 0) {
            m_failed = true;
            report();
            return false;
        }
        step("marked");
        return true;
    }
    // A write into one of the marks' tables as the first statement after
    // begin(). Where an older database lacks the table it is made and the
    // transaction begun again (a CREATE commits what ran before it: nothing
    // did). False when the statement failed; the caller reports it.
    bool runFirst(const SqlStatement &statement, WriteMarks::Table table)
    {
        if (!m_open || m_failed)
            return false;
        if (run(statement))
            return true;
        // A CREATE commits what ran before it: only for a first statement.
        if (!WriteMarks::isMissing(m_error, table) || m_token != 0)
            return false;
        m_failed = !own(QString::fromLatin1(WriteMarks::createStatement(table)))
                   || !own(QStringLiteral("START TRANSACTION"));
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
    // A statement of the write failed (also one the caller ran on its own and
    // tells here): the attempt is over.
    void setFailed(const QString &statement, const QSqlError &error)
    {
        m_failed = true;
        m_statement = statement;
        m_error = error;
    }
    bool failed() const { return m_failed; }
    bool commit()
    {
        if (!m_open)
            return false;
        if (m_failed) {
            rollback();
            return false;
        }
        if (m_token != 0 && !markStands()) {
            report();
            rollback();
            return false;
        }
        m_open = false;
        step("commit");
        m_sent = true;
        if (own(QStringLiteral("COMMIT"))) {
            autocommitBack(m_query);
            return true;
        }
        report();
        step("rollback");
        // On a query of its own: query() keeps the COMMIT's error for the caller.
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("ROLLBACK")))
            autocommitBack(q);
        return false;
    }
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
    Settled commitOrSettle(const Presence &present)
    {
        const quint64 token = m_token;
        m_sent = false;
        if (commit()) {
            m_token = 0;
            dropMark(token);
            return Settled::Committed;
        }
        m_token = 0;
        // ended before its COMMIT (a failed statement, or the server ended
        // it): nothing of it stands
        if (!m_sent)
            return Settled::Absent;
        step("settle");
        if (token == 0)
            return Settled::Unknown;
        QSqlQuery q(m_db);
        // A locking read: a COMMIT of the lost session still under way is waited for.
        if (!SqlRun::exec(q, QStringLiteral("SELECT COUNT(*) FROM write_token WHERE id=? LOCK IN SHARE MODE"),
                          {token})
            || !q.next())
            return Settled::Unknown;
        if (q.value(0).toLongLong() == 0)
            return Settled::Absent;
        // The mark stands, so the write did: its rows must be there too.
        const int found = present ? present() : 1;
        if (found <= 0)
            return Settled::Unknown;
        dropMark(token);
        return Settled::Committed;
    }
    // False when the ROLLBACK itself failed (reported).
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
        if (!ok)
            report();
        else
            autocommitBack(m_query);
        if (m_failed && ok) {
            m_statement = statement;
            m_error = error;
        }
        return ok;
    }
    bool isOpen() const { return m_open; }
    QSqlQuery &query() { return m_query; }
    // The text of the statement that failed last, or that ran last.
    const QString &statement() const { return m_statement; }
    // The error of that statement (none when it went through).
    const QSqlError &error() const { return m_error; }

private:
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
    bool markStands()
    {
        m_statement = QStringLiteral("SELECT COUNT(*) FROM write_token WHERE id=?");
        const bool read = SqlRun::exec(m_query, m_statement, {m_token}) && m_query.next();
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
    void dropMark(quint64 token)
    {
        if (token != 0)
            SqlRun::exec(m_query, QStringLiteral("DELETE FROM write_token WHERE id=?"), {token});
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
    bool m_sent = false; // the COMMIT was sent
    bool m_autocommitOff = false;
    quint64 m_token = 0;
};
