#pragma once
// A transaction that rolls back unless it was committed: every early return
// of a multi-statement write leaves nothing half-written.
#include <QSqlDatabase>

class QDbTransaction
{
public:
    explicit QDbTransaction(QSqlDatabase &db) : m_db(db), m_open(db.transaction()) {}
    ~QDbTransaction()
    {
        if (m_open)
            m_db.rollback();
    }
    QDbTransaction(const QDbTransaction &) = delete;
    QDbTransaction &operator=(const QDbTransaction &) = delete;

    // False when the server refused to start it (nothing may be written then).
    bool started() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        m_open = false;
        return m_db.commit();
    }

private:
    QSqlDatabase &m_db;
    bool m_open;
};
