#pragma once
// Rows of a table sent in binary columns to one prepared statement that the
// server runs for every row (MariaDB's array execution): no statement text
// per row to build, send or parse. Used where the parse is a large share of
// the work: the upserts of changed cards, and the full copies into new
// tables (the cards' rows read as the server sends them, RowStream).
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
    // Whether t has columns to send (every kind has a binary form).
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

// One statement at a time on the connection of db, its answer read apart
// from sending it so that the caller can work while the server does. Never
// several statements in one exchange: a cluster node that rolls a
// transaction back between two of them (a replicated write conflicting with
// it) may run the rest outside any transaction and answer them as done.
class Exchange
{
public:
    explicit Exchange(const QSqlDatabase &db) : m_db(db) {}

    bool run(const QString &sql, qint64 *rows, QSqlError *error)
    {
        send(sql);
        return receive(rows, error);
    }
    // In between, the connection takes nothing else.
    void send(const QString &sql);
    bool receive(qint64 *rows, QSqlError *error);

private:
    QSqlDatabase m_db; // its handle asked for each time: a reopened connection has a new one
    QSqlError m_error;
    bool m_waiting = false;
};

// The server's id of db's session (0 when not known): a lost session
// reopened by the client library has another, and none of the statements
// prepared on the old one.
unsigned long sessionId(const QSqlDatabase &db);

// Whether the server's last answer on db's connection said a transaction
// is open.
bool inTransaction(const QSqlDatabase &db);

} // namespace zuvsync
