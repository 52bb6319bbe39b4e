#pragma once
// Rows of a table of numbers and dates sent in binary columns to one
// prepared statement that the server runs for every row (MariaDB's array
// execution): no statement text per row to build, send or parse. Used
// where the parse is a large share of the work, the upserts of changed
// client cards into a large local table.
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <vector>

namespace zuvsync {

struct TableSpec;

class BulkRows
{
public:
    // Whether every column of t has a binary form (numbers and dates).
    static bool suits(const TableSpec &t);
    void clear();
    // Adds one row of t's columns; false, adding nothing, when a value has
    // no binary form that the local table would store as it stores the
    // value's text form.
    bool add(const TableSpec &t, const QVariant *values);
    int rows() const { return m_rows; }

private:
    friend class BulkStatement;
    struct Date {
        unsigned short year;
        unsigned char month, day, hour, minute, second;
    };
    struct Column {
        std::vector<long long> numbers;
        std::vector<Date> dates;
        std::vector<char> indicators; // none, NULL or DEFAULT
    };
    std::vector<Column> m_columns;
    int m_rows = 0;
};

// One prepared statement with a placeholder per column, on the connection
// of db (which must stay open while it lives) and run only on the thread
// that uses that connection.
class BulkStatement
{
public:
    // Prepared only when db is a MariaDB connection whose server runs
    // arrays; otherwise ready() is false and nothing was sent.
    BulkStatement(const QSqlDatabase &db, const QString &sql);
    ~BulkStatement();
    BulkStatement(const BulkStatement &) = delete;
    BulkStatement &operator=(const BulkStatement &) = delete;

    bool ready() const { return m_stmt != nullptr; }
    const QString &sql() const { return m_sql; }
    // Runs the statement once for every row; on failure the error is in error.
    bool execute(const BulkRows &rows, QSqlError *error);

private:
    void *m_stmt = nullptr; // MYSQL_STMT
    QString m_sql;
};

} // namespace zuvsync
