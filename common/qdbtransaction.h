#pragma once
// One multi-statement write: "START TRANSACTION" at begin(), "COMMIT" when
// told, "ROLLBACK" when it goes out of scope without a commit. The caller
// reports failures from query() (its last statement and error).
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

class QDbTransaction
{
public:
    explicit QDbTransaction(const QSqlDatabase &db) : m_query(db) {}
    ~QDbTransaction()
    {
        if (m_open)
            rollback();
    }
    QDbTransaction(const QDbTransaction &) = delete;
    QDbTransaction &operator=(const QDbTransaction &) = delete;

    bool begin() { return m_open = run(QStringLiteral("START TRANSACTION")); }
    // Runs one statement of the write on the transaction's query.
    bool run(const QString &statement)
    {
        m_statement = statement;
        return m_query.exec(statement);
    }
    bool commit()
    {
        if (!run(QStringLiteral("COMMIT")))
            return false;
        m_open = false;
        return true;
    }
    bool rollback()
    {
        m_open = false;
        return run(QStringLiteral("ROLLBACK"));
    }
    QSqlQuery &query() { return m_query; }
    // The text of the statement last run (for the failure message).
    const QString &statement() const { return m_statement; }

private:
    QSqlQuery m_query;
    QString m_statement;
    bool m_open = false;
};
