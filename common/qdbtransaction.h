#pragma once
// One multi-statement write: "START TRANSACTION" at begin(), "COMMIT" when
// told, "ROLLBACK" when it goes out of scope without a commit. With a report
// function every failure of its own statements (START TRANSACTION, COMMIT,
// ROLLBACK) is handed to it; statements of the write run through run() are
// the caller's to report (statement() and query() tell which failed).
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
// statements with "begin", "commit" or "rollback", and with "settle" before
// a failed COMMIT is settled (a write that traces its steps).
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
        m_open = run(QStringLiteral("START TRANSACTION"));
        if (!m_open)
            report();
        return m_open;
    }
    // The write's own mark, as the first statement after begin(): false
    // (reported) when it could not be written.
    bool markOwn()
    {
        if (!m_open)
            return false;
        runFirst(SqlStatement{QStringLiteral("INSERT INTO write_token() VALUES()"), {}}, WriteMarks::WriteToken);
        m_token = m_query.lastError().isValid() ? 0 : m_query.lastInsertId().toULongLong();
        if (m_token == 0)
            report();
        return m_token != 0;
    }
    // A write into one of the marks' tables as the first statement after
    // begin(). Where an older database lacks the table it is made and the
    // transaction begun again (a CREATE commits what ran before it: nothing
    // did). False when the statement failed; the caller reports it.
    bool runFirst(const SqlStatement &statement, WriteMarks::Table table)
    {
        if (!m_open)
            return false;
        if (run(statement))
            return true;
        if (!WriteMarks::isMissing(m_query.lastError(), table))
            return false;
        if (!run(QString::fromLatin1(WriteMarks::createStatement(table))) || !run(QStringLiteral("START TRANSACTION")))
            return false;
        return run(statement);
    }
    // A deadlock or a lost certification (1213), or a number another writer
    // took first (1062): the whole write may run again.
    static bool isRetryable(const QSqlError &error)
    {
        const QString code = error.nativeErrorCode();
        return code == QLatin1String("1062") || code == QLatin1String("1213");
    }
    // Runs one statement of the write on the transaction's query.
    bool run(const QString &statement)
    {
        m_statement = statement;
        return SqlRun::exec(m_query, statement);
    }
    bool run(const SqlStatement &statement)
    {
        m_statement = statement.text;
        return SqlRun::exec(m_query, statement);
    }
    bool commit()
    {
        if (!m_open)
            return false;
        m_open = false;
        step("commit");
        if (run(QStringLiteral("COMMIT")))
            return true;
        report();
        step("rollback");
        // On a query of its own: query() keeps the COMMIT's error for the caller.
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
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
        m_token = 0;
        if (commit()) {
            dropMark(token);
            return Settled::Committed;
        }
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
        if (run(QStringLiteral("ROLLBACK")))
            return true;
        report();
        return false;
    }
    bool isOpen() const { return m_open; }
    QSqlQuery &query() { return m_query; }
    // The text of the statement last run (for the failure message).
    const QString &statement() const { return m_statement; }

private:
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
    bool m_open = false;
    quint64 m_token = 0;
};
