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
// anyone posts the write again.
//
// begin() on a transaction already open is refused: a second START
// TRANSACTION would commit the first one silently.
//
// A step hook, when set, is called before each of the guard's own
// statements with "begin", "commit" or "rollback" (a write that traces its
// steps).
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>

#include "qsqlrun.h"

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
    // Runs one statement of the write on the transaction's query.
    bool run(const QString &statement)
    {
        m_statement = statement;
        return m_query.exec(statement);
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
    // commit(); when the COMMIT fails, present() settles it.
    Settled commitOrSettle(const Presence &present)
    {
        if (commit())
            return Settled::Committed;
        const int found = present ? present() : -1;
        return found > 0 ? Settled::Committed : found == 0 ? Settled::Absent : Settled::Unknown;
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
};
