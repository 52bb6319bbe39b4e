#pragma once
// One multi-statement write: "START TRANSACTION" at begin(), "COMMIT" when
// told, "ROLLBACK" when it goes out of scope without a commit. With a report
// function every failure of its own statements (START TRANSACTION, COMMIT,
// ROLLBACK) is handed to it; statements of the write run through run() are
// the caller's to report (statement() and query() tell which failed).
//
// A failed COMMIT is handled one way: reported, rolled back, and the
// transaction counts as ended (the server has rolled it back or lost the
// session); commit() answers false.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>

#include "qsqlrun.h"

class QDbTransaction
{
public:
    using Report = std::function<void(const QString &statement, const QSqlQuery &failed)>;

    explicit QDbTransaction(const QSqlDatabase &db, Report report = {})
        : m_db(db), m_query(db), m_report(std::move(report))
    {
    }
    ~QDbTransaction() { rollback(); }
    QDbTransaction(const QDbTransaction &) = delete;
    QDbTransaction &operator=(const QDbTransaction &) = delete;

    bool begin()
    {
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
        if (run(QStringLiteral("COMMIT")))
            return true;
        report();
        // On a query of its own: query() keeps the COMMIT's error for the caller.
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    // False when the ROLLBACK itself failed (reported).
    bool rollback()
    {
        if (!m_open)
            return true;
        m_open = false;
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
    void report()
    {
        if (m_report)
            m_report(m_statement, m_query);
    }

    QSqlDatabase m_db;
    QSqlQuery m_query;
    Report m_report;
    QString m_statement;
    bool m_open = false;
};
