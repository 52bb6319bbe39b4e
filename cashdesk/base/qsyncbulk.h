#pragma once
// Rows of a table of numbers and dates sent in binary columns to one
// prepared statement that the server runs for every row (MariaDB's array
// execution): no statement text per row to build, send or parse. Used
// where the parse is a large share of the work, the client cards: the
// upserts of changed cards and the full copy into a new table, whose rows
// are read as the server sends them (RowStream).
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace zuvsync {

struct TableSpec;

// The MariaDB client library's connection under db's Qt driver (a MYSQL *);
// null when db is closed or is not a MariaDB connection.
void *clientHandle(const QSqlDatabase &db);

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
    // The same for a row in the server's text form (null: NULL).
    bool add(const TableSpec &t, const char *const *values, const unsigned long *lengths);
    // Adds one row of numbers and texts, in the statement's order: a text
    // where text[i] is true, a number otherwise; a null value is NULL.
    void add(const QVariant *values, const std::vector<bool> &text);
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
        std::vector<QByteArray> texts; // UTF-8
        std::vector<char> indicators; // none, NULL or DEFAULT
    };
    static Date dateOf(const char *s, unsigned long n);
    std::vector<Column> m_columns;
    int m_rows = 0;
};

// The rows of a SELECT as the server sends them, unbuffered and in its text
// form, on the connection of db (open while it lives, used only on its
// thread): no value object per field. No other statement may run on the
// connection while a SELECT is read; one read to its end lets the next start.
class RowStream
{
public:
    explicit RowStream(const QSqlDatabase &db);
    ~RowStream();
    RowStream(const RowStream &) = delete;
    RowStream &operator=(const RowStream &) = delete;

    // Whether db is a MariaDB connection this can read on.
    bool ready() const { return m_mysql != nullptr; }
    // Sends sql; false, with error, when the server refuses it.
    bool start(const QString &sql, QSqlError *error);
    // The next row; false at the end or on a failure (then error is set).
    bool next(QSqlError *error);
    const char *const *values() const { return m_row; }
    const unsigned long *lengths() const { return m_lengths; }
    // The current row's first n values as the Qt driver gives text (null: NULL).
    void values(int n, QVariant *out) const;

private:
    void *m_mysql = nullptr;  // MYSQL
    void *m_result = nullptr; // MYSQL_RES
    char **m_row = nullptr;
    unsigned long *m_lengths = nullptr;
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
    // Rows the last execute() changed.
    qint64 changedRows() const;

private:
    void *m_stmt = nullptr; // MYSQL_STMT
    QString m_sql;
};

// Statements run in order in one exchange with the server, which stops at
// the first that fails (the session's multi-statement option, on from the
// first run until this ends). Only for statements built by the program from
// fixed words and numbers: nothing from outside may reach a text given
// here. Where the option cannot be had, the statements go one by one.
class StatementGroup
{
public:
    explicit StatementGroup(const QSqlDatabase &db);
    ~StatementGroup();
    StatementGroup(const StatementGroup &) = delete;
    StatementGroup &operator=(const StatementGroup &) = delete;

    // Runs sql; answers how many ran, each one's changed rows in rows. When
    // fewer than all ran, error holds the failed statement's error.
    int run(const QStringList &sql, std::vector<qint64> *rows, QSqlError *error)
    {
        send(sql);
        return receive(rows, error);
    }
    // run() in two halves: the statements sent, then their answers read.
    // In between the connection takes nothing else (one by one, the
    // statements have run by the time send() returns).
    void send(const QStringList &sql);
    int receive(std::vector<qint64> *rows, QSqlError *error);

private:
    bool together(void *mysql);
    bool results(void *mysql); // reads the answers; false after a failed one
    std::vector<qint64> m_rows;
    QSqlError m_error;
    int m_count = 0;
    int m_ran = 0;
    bool m_waiting = false;
    QSqlDatabase m_db; // its handle asked for each time: a reopened connection has a new one
    unsigned long m_session = 0; // the server's session the option was set in
    bool m_on = false;
};

} // namespace zuvsync
