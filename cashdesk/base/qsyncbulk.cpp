/*
 * Turns rows of table values, given as Qt variants or as the server's raw text, into column-wise
 * binary arrays and sends them to one prepared MariaDB statement in a single array execution. It
 * also streams unbuffered SELECT rows and splits sending a statement from reading its answer.
 * BulkRows keeps one vector per column: numbers, dates or texts, plus one indicator per row.
 * BulkStatement::execute points MYSQL_BIND entries at these vectors and sets STMT_ATTR_ARRAY_SIZE
 * to the row count. Every class and helper reaches the client library's MYSQL handle through
 * clientHandle(), which gives null unless the Qt driver is open and its handle is typed "MYSQL*".
 * A RowStream's result must be read to its end, or the stream destroyed, before the next statement
 * runs on that connection.
 */
#include "qsyncbulk.h"

#include "qsynccopy.h"

#include <QSqlDriver>
#include <cstring>
#include <mysql.h>

namespace zuvsync {

bool BulkRows::suits(const TableSpec &t)
{
    return !t.columns.empty();
}

void BulkRows::clear()
{
    m_columns.clear();
    // The next add() re-creates the columns at its table's width.
    m_rows = 0;
}

static unsigned digitsOf(const char *s, int from, int n)
{
    // There is no digit check: callers pass only text that isDateBytes() or isDateText() accepted.
    // Example: "07" gives 0*10+0 = 0, then 0*10+7 = 7.
    unsigned v = 0;
    for (int i = from; i < from + n; ++i)
        v = v * 10 + unsigned(s[i] - '0');
    return v;
}

// A date or date-time of n ASCII digits in the shape isDateText() accepts.
BulkRows::Date BulkRows::dateOf(const char *s, unsigned long n)
{
    // Zero-initialised, so a date-only value (n == 10) keeps hour, minute and second at 0.
    Date d{};
    d.year = static_cast<unsigned short>(digitsOf(s, 0, 4));
    d.month = static_cast<unsigned char>(digitsOf(s, 5, 2));
    d.day = static_cast<unsigned char>(digitsOf(s, 8, 2));
    // Only the 19-byte form is longer; offsets 11, 14 and 17 step over the space and the colons.
    if (n > 10) {
        d.hour = static_cast<unsigned char>(digitsOf(s, 11, 2));
        d.minute = static_cast<unsigned char>(digitsOf(s, 14, 2));
        d.second = static_cast<unsigned char>(digitsOf(s, 17, 2));
    }
    return d;
}

bool BulkRows::add(const TableSpec &t, const QVariant *values)
{
    const size_t n = t.columns.size();
    // A NULL into a NOT NULL date and a date that is not plain digits are
    // bound as text in the text form ('' and the text itself).
    for (size_t i = 0; i < n; ++i) {
        const SyncColumn &c = t.columns[i];
        // This first pass only checks, so a false return leaves every column vector the same
        // length as m_rows.
        if (c.kind == ColKind::Date && (values[i].isNull() ? c.notNull : !isDateText(values[i].toString())))
            return false;
    }
    // A different width replaces every column with an empty one; the same width keeps appending.
    if (m_columns.size() != n)
        m_columns.assign(n, Column());
    for (size_t i = 0; i < n; ++i) {
        const SyncColumn &c = t.columns[i];
        const QVariant &v = values[i];
        Column &col = m_columns[i];
        char indicator = STMT_INDICATOR_NONE;
        if (c.kind == ColKind::Int) {
            // As the text form: NULL or not a number takes the column's default.
            bool ok = false;
            // A null gives ok == false too; "12a" also fails, so both take DEFAULT. The pushed 0
            // keeps the number array aligned with the indicators.
            const long long num = v.isNull() ? 0 : v.toLongLong(&ok);
            if (!ok)
                indicator = STMT_INDICATOR_DEFAULT;
            col.numbers.push_back(ok ? num : 0);
        } else if (c.kind == ColKind::Text) {
            // As the text form: NULL stays NULL unless the column refuses it ('').
            if (v.isNull() && !c.notNull)
                indicator = STMT_INDICATOR_NULL;
            // The '' pushed for a nullable NULL is only a placeholder; its NULL indicator wins.
            col.texts.push_back(v.isNull() ? QByteArray("") : v.toString().toUtf8());
        } else {
            Date d{};
            if (v.isNull()) {
                // Only a nullable column gets here with NULL, because a NOT NULL date with NULL
                // was refused above. The zero Date is a placeholder.
                indicator = STMT_INDICATOR_NULL;
            } else {
                // isDateText() accepted ASCII digits only.
                const QByteArray s = v.toString().toLatin1();
                d = dateOf(s.constData(), static_cast<unsigned long>(s.size()));
            }
            col.dates.push_back(d);
        }
        col.indicators.push_back(indicator);
    }
    ++m_rows;
    return true;
}

void BulkRows::add(const QVariant *values, const std::vector<bool> &text)
{
    // There is no validation and no DEFAULT: the width comes from text, and values must hold at
    // least text.size() entries.
    const size_t n = text.size();
    if (m_columns.size() != n)
        m_columns.assign(n, Column());
    for (size_t i = 0; i < n; ++i) {
        Column &col = m_columns[i];
        const bool null = values[i].isNull();
        if (text[i])
            col.texts.push_back(null ? QByteArray() : values[i].toString().toUtf8());
        else
            col.numbers.push_back(null ? 0 : values[i].toLongLong());
        col.indicators.push_back(null ? STMT_INDICATOR_NULL : STMT_INDICATOR_NONE);
    }
    ++m_rows;
}

// "yyyy-MM-dd" or "yyyy-MM-dd hh:mm:ss" in ASCII digits, as isDateText().
static bool isDateBytes(const char *s, unsigned long n)
{
    // A '9' position needs a digit and any other must match exactly; a 10-byte value compares only
    // the date prefix.
    static const char shape[] = "9999-99-99 99:99:99";
    if (n != 10 && n != 19)
        return false;
    for (unsigned long i = 0; i < n; ++i)
        if (shape[i] == '9' ? (s[i] < '0' || s[i] > '9') : s[i] != shape[i])
            return false;
    return true;
}

// A whole decimal integer that fits, as QString::toLongLong() takes it from
// the server's text (an optional sign, digits only).
static bool parseInteger(const char *s, unsigned long n, long long *out)
{
    unsigned long i = 0;
    const bool negative = n > 0 && s[0] == '-';
    if (n > 0 && (s[0] == '-' || s[0] == '+'))
        ++i;
    // An empty value, or a sign with no digits, is refused.
    if (i == n)
        return false;
    unsigned long long v = 0;
    // The negative bound is one larger, so -9223372036854775808 parses.
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        const unsigned d = unsigned(s[i] - '0');
        // This tests v*10+d <= limit without overflowing. Example, positive: v =
        // 922337203685477580 with d = 8 gives (limit-8)/10 = 922337203685477579 < v, so it is
        // refused; d = 7 is accepted and yields the limit.
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *out = negative ? static_cast<long long>(0 - v) : static_cast<long long>(v);
    return true;
}

bool BulkRows::add(const TableSpec &t, const char *const *values, const unsigned long *lengths)
{
    const size_t n = t.columns.size();
    for (size_t i = 0; i < n; ++i) {
        const SyncColumn &c = t.columns[i];
        // These are the same refusals as the QVariant overload; a null pointer stands for SQL
        // NULL.
        if (c.kind == ColKind::Date && (values[i] ? !isDateBytes(values[i], lengths[i]) : c.notNull))
            return false;
    }
    if (m_columns.size() != n)
        m_columns.assign(n, Column());
    for (size_t i = 0; i < n; ++i) {
        const char *v = values[i];
        Column &col = m_columns[i];
        char indicator = STMT_INDICATOR_NONE;
        if (t.columns[i].kind == ColKind::Int) {
            long long num = 0;
            // A NULL, a non-integer or an overflowing integer binds as the column's DEFAULT, as in
            // the QVariant overload.
            if (!v || !parseInteger(v, lengths[i], &num)) {
                indicator = STMT_INDICATOR_DEFAULT;
                num = 0;
            }
            col.numbers.push_back(num);
        } else if (t.columns[i].kind == ColKind::Text) {
            if (!v && !t.columns[i].notNull)
                indicator = STMT_INDICATOR_NULL;
            // This copies exactly lengths[i] bytes, so the value may hold embedded zeros.
            col.texts.push_back(v ? QByteArray(v, int(lengths[i])) : QByteArray(""));
        } else {
            Date d{};
            if (!v) {
                indicator = STMT_INDICATOR_NULL;
            } else {
                d = dateOf(v, lengths[i]);
            }
            col.dates.push_back(d);
        }
        col.indicators.push_back(indicator);
    }
    ++m_rows;
    return true;
}

void *clientHandle(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    if (!driver || !db.isOpen())
        return nullptr;
    const QVariant h = driver->handle();
    // data() points at the stored MYSQL pointer, which the next line dereferences.
    if (!h.isValid() || qstrcmp(h.typeName(), "MYSQL*") != 0)
        return nullptr;
    return *static_cast<MYSQL *const *>(h.data());
}

static MYSQL *handleOf(const QSqlDatabase &db)
{
    return static_cast<MYSQL *>(clientHandle(db));
}

// m_mysql stays null for a closed or non-MariaDB db; start() then refuses.
RowStream::RowStream(const QSqlDatabase &db) : m_mysql(handleOf(db)) {}

RowStream::~RowStream()
{
    // Reads what is left of the result: the connection stays usable.
    if (m_result)
        mysql_free_result(static_cast<MYSQL_RES *>(m_result));
}

static QSqlError errorOf(MYSQL *mysql, const char *what)
{
    // The client library's errno becomes the native error code.
    return QSqlError(QString::fromLatin1(what), QString::fromUtf8(mysql_error(mysql)), QSqlError::StatementError,
                     QString::number(mysql_errno(mysql)));
}

bool RowStream::start(const QString &sql, QSqlError *error)
{
    auto *mysql = static_cast<MYSQL *>(m_mysql);
    // Only one open result per stream: a second start() before next() has returned false is
    // refused.
    if (!mysql || m_result) {
        *error = QSqlError(QStringLiteral("Unable to execute query"), QString(), QSqlError::StatementError);
        return false;
    }
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(mysql, text.constData(), text.size()) != 0) {
        *error = errorOf(mysql, "Unable to execute query");
        return false;
    }
    // Unbuffered: rows come off the socket as next() asks. The result is also null for a statement
    // with no result set, so only queries returning rows succeed.
    m_result = mysql_use_result(mysql);
    if (!m_result) {
        *error = errorOf(mysql, "Unable to store result");
        return false;
    }
    return true;
}

bool RowStream::next(QSqlError *error)
{
    auto *result = static_cast<MYSQL_RES *>(m_result);
    if (!result)
        return false;
    m_row = mysql_fetch_row(result);
    if (m_row) {
        // The row and its lengths stay valid only until the next fetch.
        m_lengths = mysql_fetch_lengths(result);
        return true;
    }
    auto *mysql = static_cast<MYSQL *>(m_mysql);
    // A null row with errno 0 is the plain end; error is then left untouched.
    if (mysql_errno(mysql) != 0)
        *error = errorOf(mysql, "Unable to fetch row");
    // Read to its end: the connection takes the next statement.
    mysql_free_result(result);
    m_result = nullptr;
    return false;
}

void RowStream::values(int n, QVariant *out) const
{
    // n must not exceed the result's field count. A SQL NULL becomes a null QVariant of String
    // type.
    for (int i = 0; i < n; ++i)
        out[i] = m_row[i] ? QVariant(QString::fromUtf8(m_row[i], int(m_lengths[i]))) : QVariant(QVariant::String);
}

BulkStatement::BulkStatement(const QSqlDatabase &db, const QString &sql) : m_sql(sql)
{
    MYSQL *mysql = handleOf(db);
    if (!mysql)
        return;
    // Array execution is MariaDB's (10.2 on); any other server gets text.
    unsigned long caps = 0;
    // The extended capabilities hold the upper 32 bits of the flags, hence the shift. Any failure
    // here or below leaves m_stmt null.
    if (mariadb_get_infov(mysql, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &caps) != 0
        || !(caps & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)))
        return;
    MYSQL_STMT *stmt = mysql_stmt_init(mysql);
    if (!stmt)
        return;
    const QByteArray text = sql.toUtf8();
    if (mysql_stmt_prepare(stmt, text.constData(), text.size()) != 0) {
        mysql_stmt_close(stmt);
        return;
    }
    m_stmt = stmt;
}

BulkStatement::~BulkStatement()
{
    if (m_stmt)
        mysql_stmt_close(static_cast<MYSQL_STMT *>(m_stmt));
}

qint64 BulkStatement::changedRows() const
{
    // 0 when nothing was prepared.
    return m_stmt ? qint64(mysql_stmt_affected_rows(static_cast<MYSQL_STMT *>(m_stmt))) : 0;
}

bool BulkStatement::execute(const BulkRows &rows, QSqlError *error)
{
    auto *stmt = static_cast<MYSQL_STMT *>(m_stmt);
    const size_t n = rows.m_columns.size();
    // The placeholder count must equal the column count, and an empty BulkRows is refused.
    if (!stmt || rows.m_rows == 0 || mysql_stmt_param_count(stmt) != n) {
        *error = QSqlError(QStringLiteral("Unable to execute statement"), QString(), QSqlError::StatementError);
        return false;
    }
    // Column-wise arrays; a date or text column is an array of pointers to
    // its values (a text's lengths beside).
    std::vector<MYSQL_BIND> bind(n);
    std::vector<std::vector<MYSQL_TIME>> times(n);
    std::vector<std::vector<MYSQL_TIME *>> timePointers(n);
    std::vector<std::vector<const char *>> textPointers(n);
    std::vector<std::vector<unsigned long>> textLengths(n);
    for (size_t i = 0; i < n; ++i) {
        const BulkRows::Column &col = rows.m_columns[i];
        MYSQL_BIND &b = bind[i];
        std::memset(&b, 0, sizeof b);
        // One indicator per row, read by the library because the array size is set.
        b.u.indicator = const_cast<char *>(col.indicators.data());
        // Each add() pushes into exactly one vector of each column, so the non-empty one tells the
        // column's kind.
        if (!col.texts.empty()) {
            for (const QByteArray &t : col.texts) {
                textPointers[i].push_back(t.constData());
                textLengths[i].push_back(static_cast<unsigned long>(t.size()));
            }
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = textPointers[i].data();
            b.length = textLengths[i].data();
            continue;
        }
        if (col.dates.empty()) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = const_cast<long long *>(col.numbers.data());
            continue;
        }
        times[i].resize(col.dates.size());
        timePointers[i].resize(col.dates.size());
        for (size_t r = 0; r < col.dates.size(); ++r) {
            const BulkRows::Date &d = col.dates[r];
            MYSQL_TIME &m = times[i][r];
            std::memset(&m, 0, sizeof m);
            m.year = d.year;
            m.month = d.month;
            m.day = d.day;
            m.hour = d.hour;
            m.minute = d.minute;
            m.second = d.second;
            // Every date goes as DATETIME; a date-only value carries a zero time.
            m.time_type = MYSQL_TIMESTAMP_DATETIME;
            timePointers[i][r] = &m;
        }
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = timePointers[i].data();
    }
    // The row count sets how many entries of every bound array are read.
    unsigned int size = static_cast<unsigned int>(rows.m_rows);
    if (mysql_stmt_attr_set(stmt, STMT_ATTR_ARRAY_SIZE, &size) != 0 || mysql_stmt_bind_param(stmt, bind.data()) != 0
        || mysql_stmt_execute(stmt) != 0) {
        *error = QSqlError(QStringLiteral("Unable to execute statement"), QString::fromUtf8(mysql_stmt_error(stmt)),
                           QSqlError::StatementError, QString::number(mysql_stmt_errno(stmt)));
        return false;
    }
    return true;
}

void Exchange::send(const QString &sql)
{
    // The error is kept for receive(), which reports it when sending failed.
    m_error = QSqlError();
    m_waiting = false;
    MYSQL *mysql = handleOf(m_db);
    if (!mysql) {
        m_error = QSqlError(QStringLiteral("Unable to execute query"), QString(), QSqlError::ConnectionError);
        return;
    }
    const QByteArray text = sql.toUtf8();
    // Sends without waiting for the answer; mysql_read_query_result in receive() reads it.
    if (mysql_send_query(mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        m_error = errorOf(mysql, "Unable to execute query");
    else
        m_waiting = true;
}

bool Exchange::receive(qint64 *rows, QSqlError *error)
{
    // When not waiting, only the stored send error is given back.
    if (m_waiting) {
        m_waiting = false;
        MYSQL *mysql = handleOf(m_db);
        if (mysql && mysql_read_query_result(mysql) == 0) {
            // Any result set is read and freed so the connection takes the next statement.
            if (MYSQL_RES *result = mysql_store_result(mysql))
                mysql_free_result(result);
            *rows = qint64(mysql_affected_rows(mysql));
            return true;
        }
        // A handle gone since send() counts as a connection error.
        m_error = mysql ? errorOf(mysql, "Unable to execute query")
                        : QSqlError(QStringLiteral("Unable to execute query"), QString(), QSqlError::ConnectionError);
    }
    *error = m_error;
    return false;
}

unsigned long sessionId(const QSqlDatabase &db)
{
    MYSQL *mysql = handleOf(db);
    return mysql ? mysql_thread_id(mysql) : 0;
}

bool inTransaction(const QSqlDatabase &db)
{
    MYSQL *mysql = handleOf(db);
    // server_status reflects the server's last reply on this connection only.
    return mysql && (mysql->server_status & SERVER_STATUS_IN_TRANS) != 0;
}

} // namespace zuvsync
