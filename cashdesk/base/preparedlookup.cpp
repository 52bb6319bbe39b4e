/*
 * Runs one statement through the MariaDB C prepared-statement API on the handle under a Qt
 * connection and keeps all its rows as QVariants. prepare() builds a Statement holding the handle,
 * the MYSQL_STMT and one Column per result column, and binds each Column's fields once through the
 * MYSQL_BIND array out. exec() prepares when needed, calls run(), and after a client-library error
 * or a forgotten statement prepares and runs exactly once more. run() binds the parameters into
 * local buffers, executes, stores the whole result and converts each row with valueOf(). next()
 * and value() then walk m_rows like a cursor.
 */
#include "preparedlookup.h"

#include <QDateTime>
#include <cstring>
#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <vector>

#include "qsyncbulk.h"

namespace {

// Texts longer than this are read again into a buffer of their own size.
const unsigned long kTextBuffer = 1024;

// How a column's value is received, and which QVariant type it becomes.
enum class Kind { Integer, Real, Date, DateTime, Text, Bytes };

// Receive area for one result column. Statement::out points into these fields, so the columns
// vector is never resized once bound.
struct Column {
    Kind kind = Kind::Text;
    bool isUnsigned = false;
    QByteArray text;
    // Holds unsigned values too, as the same 64 bits, read back according to isUnsigned.
    long long number = 0;
    double real = 0;
    MYSQL_TIME time{};
    // Set by the library to the value's full length, which can exceed text's size when the value
    // was truncated.
    unsigned long length = 0;
    my_bool null = 0;
    // Set when the value did not fit its buffer; run() then reads that column again, whole.
    my_bool truncated = 0;
};

// TEXT columns also report blob types, so the character set tells bytes from text. VARCHAR and
// every type not listed fall through to Text.
Kind kindOf(const MYSQL_FIELD &f)
{
    switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return Kind::Integer;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return Kind::Real;
    case MYSQL_TYPE_DATE:
        return Kind::Date;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return Kind::DateTime;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        return f.charsetnr == 63 ? Kind::Bytes : Kind::Text; // 63: binary
    default:
        return Kind::Text; // decimals, exact, and times, which pass 24 hours
    }
}

// A NULL still carries its column's type, so callers can tell an empty integer from an empty
// string.
QVariant::Type variantType(const Column &c)
{
    switch (c.kind) {
    case Kind::Integer:
        return c.isUnsigned ? QVariant::ULongLong : QVariant::LongLong;
    case Kind::Real:
        return QVariant::Double;
    case Kind::Date:
        return QVariant::Date;
    case Kind::DateTime:
        return QVariant::DateTime;
    case Kind::Bytes:
        return QVariant::ByteArray;
    case Kind::Text:
        break;
    }
    return QVariant::String;
}

QVariant valueOf(const Column &c)
{
    if (c.null)
        return QVariant(variantType(c));
    const MYSQL_TIME &t = c.time;
    const QDate date(int(t.year), int(t.month), int(t.day)); // a zero date is invalid, as Qt's driver has it
    // second_part is in microseconds; 123456 becomes 123 milliseconds.
    const QTime time(int(t.hour), int(t.minute), int(t.second), int(t.second_part / 1000));
    switch (c.kind) {
    case Kind::Integer:
        return c.isUnsigned ? QVariant(qulonglong(c.number)) : QVariant(qlonglong(c.number));
    case Kind::Real:
        return c.real;
    case Kind::Date:
        return date;
    case Kind::DateTime:
        return date.isValid() ? QVariant(QDateTime(date, time)) : QVariant(QDateTime());
    case Kind::Bytes:
        // length, not text's size, bounds the value: a 5-byte value in a 1024-byte buffer yields 5
        // bytes.
        return QByteArray(c.text.constData(), int(c.length));
    case Kind::Text:
        break;
    }
    return QString::fromUtf8(c.text.constData(), int(c.length));
}

// Errors after which the statement is gone but the connection may be had
// again: the client library's own, and the server's for a statement it no
// longer knows.
bool preparedAgain(unsigned int code)
{
    return (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) || code == ER_UNKNOWN_STMT_HANDLER
           || code == ER_NEED_REPREPARE;
}

} // namespace

// One prepared statement with its result binds. Destroying it closes the statement, which is how
// release() and every failed prepare() clean up.
struct PreparedLookup::Statement {
    // The handle at prepare time; exec() compares it with the current one to see that the driver
    // has reconnected.
    MYSQL *mysql = nullptr;
    MYSQL_STMT *stmt = nullptr;
    std::vector<Column> columns;
    std::vector<MYSQL_BIND> out;

    ~Statement()
    {
        // After the connection was closed the library has let go of the
        // statement's server side; this frees what is left.
        if (stmt)
            mysql_stmt_close(stmt);
    }
    // The native code is kept as text; exec() parses it back with toUInt() for preparedAgain().
    QSqlError error(const char *what) const
    {
        return QSqlError(QString::fromLatin1(what), QString::fromUtf8(mysql_stmt_error(stmt)),
                         QSqlError::StatementError, QString::number(mysql_stmt_errno(stmt)));
    }
};

// Nothing is sent to the server here; the first exec() prepares.
PreparedLookup::PreparedLookup(const QSqlDatabase &db, const QString &sql) : m_db(db), m_sql(sql) {}

PreparedLookup::~PreparedLookup() = default;

void PreparedLookup::release()
{
    m_stmt.reset();
}

bool PreparedLookup::prepare()
{
    // A failed prepare leaves no statement behind, so the next exec() tries again.
    release();
    auto *mysql = static_cast<MYSQL *>(zuvsync::clientHandle(m_db));
    if (!mysql) {
        m_error = QSqlError(QStringLiteral("Unable to prepare statement"),
                            QStringLiteral("no open MariaDB connection"), QSqlError::ConnectionError);
        return false;
    }
    // Kept local until complete; on each early return its destructor closes the statement.
    auto s = std::make_unique<Statement>();
    s->mysql = mysql;
    s->stmt = mysql_stmt_init(mysql);
    if (!s->stmt) {
        m_error = QSqlError(QStringLiteral("Unable to prepare statement"), QString::fromUtf8(mysql_error(mysql)),
                            QSqlError::StatementError, QString::number(mysql_errno(mysql)));
        return false;
    }
    const QByteArray text = m_sql.toUtf8();
    if (mysql_stmt_prepare(s->stmt, text.constData(), text.size()) != 0) {
        m_error = s->error("Unable to prepare statement");
        return false;
    }
    // A statement with no result set has no metadata; columns then stays empty and run() returns
    // right after executing.
    if (MYSQL_RES *meta = mysql_stmt_result_metadata(s->stmt)) {
        const unsigned n = mysql_num_fields(meta);
        const MYSQL_FIELD *fields = mysql_fetch_fields(meta);
        s->columns.resize(n);
        s->out.assign(n, MYSQL_BIND{});
        for (unsigned i = 0; i < n; ++i) {
            Column &c = s->columns[i];
            MYSQL_BIND &b = s->out[i];
            c.kind = kindOf(fields[i]);
            c.isUnsigned = fields[i].flags & UNSIGNED_FLAG;
            b.length = &c.length;
            b.is_null = &c.null;
            b.error = &c.truncated;
            switch (c.kind) {
            case Kind::Integer:
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &c.number;
                b.is_unsigned = c.isUnsigned;
                break;
            case Kind::Real:
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &c.real;
                break;
            case Kind::Date:
            case Kind::DateTime:
                // The field's own type tells the library to fill the MYSQL_TIME.
                b.buffer_type = fields[i].type;
                b.buffer = &c.time;
                b.buffer_length = sizeof c.time;
                break;
            case Kind::Text:
            case Kind::Bytes:
                // Sized from the column's declared length within 1 to kTextBuffer bytes: 40 gives
                // 40, 65535 gives 1024, 0 gives 1.
                c.text.resize(int(qBound(1ul, fields[i].length, kTextBuffer)));
                b.buffer_type = c.kind == Kind::Bytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
                b.buffer = c.text.data();
                b.buffer_length = c.text.size();
                break;
            }
        }
        mysql_free_result(meta);
    }
    m_stmt = std::move(s);
    return true;
}

bool PreparedLookup::exec(const QVariantList &params)
{
    m_rows.clear();
    m_at = -1;
    m_error = QSqlError();
    // Prepares when there is no statement, or when the connection now has another handle.
    if ((!m_stmt || m_stmt->mysql != zuvsync::clientHandle(m_db)) && !prepare())
        return false;
    if (run(params))
        return true;
    // Other errors, such as a bad statement or values the server refuses, are returned as they
    // are.
    if (!preparedAgain(m_error.nativeErrorCode().toUInt()))
        return false;
    // The driver reconnects on the next command: the statement is sent again
    // on the new session and run once more.
    m_rows.clear();
    // A second failure is final: only one retry.
    return prepare() && run(params);
}

// Expects a prepared m_stmt.
bool PreparedLookup::run(const QVariantList &params)
{
    MYSQL_STMT *stmt = m_stmt->stmt;
    if (unsigned(params.size()) != mysql_stmt_param_count(stmt)) {
        m_error = QSqlError(QStringLiteral("Unable to bind values"),
                            QStringLiteral("%1 values for %2 places").arg(params.size()).arg(mysql_stmt_param_count(stmt)),
                            QSqlError::StatementError);
        return false;
    }
    // The bound buffers live until the function returns, and each vector is sized before binding
    // so its addresses stay fixed.
    std::vector<MYSQL_BIND> in(params.size(), MYSQL_BIND{});
    std::vector<long long> numbers(params.size());
    std::vector<QByteArray> texts(params.size());
    std::vector<unsigned long> lengths(params.size());
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params.at(i);
        MYSQL_BIND &b = in[i];
        if (!v.isValid() || v.isNull()) {
            b.buffer_type = MYSQL_TYPE_NULL;
            continue;
        }
        // Bool, Int and LongLong go as signed 64-bit numbers; true becomes 1.
        switch (int(v.type())) {
        case QVariant::Bool:
        case QVariant::Int:
        case QVariant::LongLong:
            numbers[i] = v.toLongLong();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &numbers[i];
            break;
        case QVariant::UInt:
        case QVariant::ULongLong:
            // Unsigned values travel in the same 64 bits, flagged with is_unsigned.
            numbers[i] = static_cast<long long>(v.toULongLong());
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &numbers[i];
            b.is_unsigned = true;
            break;
        // Any other type, Double and Date included, is sent as its toString() text in UTF-8,
        // leaving the conversion to the server.
        default:
            texts[i] = v.toString().toUtf8();
            lengths[i] = static_cast<unsigned long>(texts[i].size());
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = texts[i].data();
            b.buffer_length = lengths[i];
            b.length = &lengths[i];
            break;
        }
    }
    // Binding is skipped for a statement without placeholders.
    if ((!in.empty() && mysql_stmt_bind_param(stmt, in.data()) != 0) || mysql_stmt_execute(stmt) != 0) {
        m_error = m_stmt->error("Unable to execute statement");
        return false;
    }
    std::vector<Column> &cols = m_stmt->columns;
    if (cols.empty())
        return true;
    // Storing reads every row to the client, so the connection is free once this returns. The
    // result is freed on every path after this.
    if (mysql_stmt_bind_result(stmt, m_stmt->out.data()) != 0 || mysql_stmt_store_result(stmt) != 0) {
        m_error = m_stmt->error("Unable to store result");
        mysql_stmt_free_result(stmt);
        return false;
    }
    int rc;
    // A truncated row is still a row; its long columns are read again below.
    while ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
        QVector<QVariant> row(int(cols.size()));
        for (unsigned i = 0; i < cols.size(); ++i) {
            Column &c = cols[i];
            if (c.truncated && !c.null) {
                // A long text: read whole into a buffer of its own.
                Column whole = c;
                whole.text = QByteArray(int(c.length), Qt::Uninitialized);
                MYSQL_BIND b = m_stmt->out[i];
                b.buffer = whole.text.data();
                b.buffer_length = c.length;
                b.length = &whole.length;
                b.error = &whole.truncated;
                // Offset 0 reads column i of the current row again, from its start.
                if (mysql_stmt_fetch_column(stmt, &b, i, 0) != 0) {
                    m_error = m_stmt->error("Unable to fetch data");
                    mysql_stmt_free_result(stmt);
                    return false;
                }
                row[int(i)] = valueOf(whole);
            } else {
                row[int(i)] = valueOf(c);
            }
        }
        m_rows << row;
    }
    // Any other return code is an error; partly read rows are dropped.
    if (rc != MYSQL_NO_DATA) {
        m_error = m_stmt->error("Unable to fetch data");
        m_rows.clear();
    }
    mysql_stmt_free_result(stmt);
    return rc == MYSQL_NO_DATA;
}

bool PreparedLookup::next()
{
    // The first call moves from -1 to row 0; with no rows it returns false.
    if (m_at + 1 >= m_rows.size())
        return false;
    ++m_at;
    return true;
}

QVariant PreparedLookup::value(int column) const
{
    // Before next(), past the end, or outside the row, an invalid QVariant comes back.
    if (m_at < 0 || m_at >= m_rows.size() || column < 0 || column >= m_rows.at(m_at).size())
        return QVariant();
    return m_rows.at(m_at).at(column);
}
