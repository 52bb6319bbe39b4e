#pragma once
// The cash desk's multi-statement writes on the shared transaction guard
// (QDbTransaction): the same guard, with every failure of its own
// statements (START TRANSACTION, COMMIT, ROLLBACK) handed to a report
// function; and the statements of a write as plain data.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>

#include "qdbtransaction.h"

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

    SqlTransaction(const QSqlDatabase &db, Report report) : m_tx(db), m_report(std::move(report)) {}
    ~SqlTransaction() { rollback(); }
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;

    bool begin()
    {
        m_open = m_tx.begin();
        if (!m_open)
            report();
        return m_open;
    }
    // False after a report; the transaction then counts as ended (the server
    // has rolled it back or lost the session).
    bool commit()
    {
        if (!m_open)
            return false;
        m_open = false;
        if (m_tx.commit())
            return true;
        report();
        m_tx.rollback();
        return false;
    }
    void rollback()
    {
        if (!m_open)
            return;
        m_open = false;
        if (!m_tx.rollback())
            report();
    }
    bool isOpen() const { return m_open; }

private:
    void report()
    {
        if (m_report)
            m_report(m_tx.statement(), m_tx.query());
    }

    QDbTransaction m_tx;
    Report m_report;
    bool m_open = false;
};
