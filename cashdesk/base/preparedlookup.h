#pragma once
// A SELECT prepared once and run through the MariaDB client library under
// Qt's driver, every value bound: one round trip per run, where Qt's own
// prepared query first resets the statement on the server (a second one),
// and the columns described once, not with every answer. For the look-ups
// a cashier waits on at each scan. The rows of a run are read whole, so the
// connection is free again when exec() returns; values come typed as Qt's
// driver gives them
// (decimals as exact text). Used only on the thread that owns the connection.
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

class PreparedLookup
{
public:
    // sql takes its values as '?', in order.
    PreparedLookup(const QSqlDatabase &db, const QString &sql);
    ~PreparedLookup();
    PreparedLookup(const PreparedLookup &) = delete;
    PreparedLookup &operator=(const PreparedLookup &) = delete;

    // Sends the statement to the server; false, with lastError(), when the
    // server refuses it or the connection is not an open MariaDB one.
    bool prepare();
    // Runs it with params (numbers or texts; an invalid QVariant is NULL) and
    // reads its rows. After a lost connection (the driver reconnects by
    // itself) it is prepared again and run once more: it only reads.
    bool exec(const QVariantList &params);
    // Steps through the rows of the last run, as QSqlQuery::next().
    bool next();
    QVariant value(int column) const;
    int size() const { return m_rows.size(); }
    const QSqlError &lastError() const { return m_error; }
    const QString &sql() const { return m_sql; }

private:
    struct Statement;
    bool run(const QVariantList &params);
    void release();

    QSqlDatabase m_db;
    QString m_sql;
    std::unique_ptr<Statement> m_stmt;
    QVector<QVector<QVariant>> m_rows;
    int m_at = -1;
    QSqlError m_error;
};
