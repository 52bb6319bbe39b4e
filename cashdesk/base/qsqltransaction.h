#pragma once
// Transaction guard of the cash desk's multi-statement writes: begin() starts
// a transaction, commit() ends it, and a guard that goes out of scope while
// its transaction is still open rolls it back. Failures of its own statements
// go to the report function (statement text, the failed query).
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>

// A statement and the values bound to its placeholders, in order.
struct SqlStatement {
    QString text;
    QVariantList binds;
};

// Runs s on q, prepared when it has bound values.
inline bool execStatement(QSqlQuery &q, const SqlStatement &s)
{
    if (s.binds.isEmpty())
        return q.exec(s.text);
    if (!q.prepare(s.text))
        return false;
    for (const QVariant &v : s.binds)
        q.addBindValue(v);
    return q.exec();
}

class SqlTransaction
{
public:
    using Report = std::function<void(const QString &statement, const QSqlQuery &failed)>;

    SqlTransaction(const QSqlDatabase &db, Report report) : m_q(db), m_report(std::move(report)) {}
    ~SqlTransaction() { rollback(); }
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;

    bool begin() { return run(QStringLiteral("START TRANSACTION"), true); }
    // False after a report; the transaction then counts as ended (the server
    // has rolled it back or lost the session).
    bool commit()
    {
        if (!m_open)
            return false;
        m_open = false;
        return run(QStringLiteral("COMMIT"), false);
    }
    void rollback()
    {
        if (!m_open)
            return;
        m_open = false;
        run(QStringLiteral("ROLLBACK"), false);
    }
    bool isOpen() const { return m_open; }

private:
    bool run(const QString &statement, bool opens)
    {
        if (!m_q.exec(statement)) {
            if (m_report)
                m_report(statement, m_q);
            return false;
        }
        if (opens)
            m_open = true;
        return true;
    }

    QSqlQuery m_q;
    Report m_report;
    bool m_open = false;
};
