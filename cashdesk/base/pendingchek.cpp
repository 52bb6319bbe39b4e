/*
 * Keeps a sale receipt's values in a checksummed file beside the settings, so that a receipt
 * printed while the local database was away can be journalled later, and keeps a separate record
 * of the highest number handed to the register. write() turns a PendingChek into one compact JSON
 * line followed by a SHA-256 line, and writeBytes() puts any bytes in place through a private
 * temporary file, fsync and rename. read() opens the file without following a link, and parse()
 * checks the checksum, the form, every range and valid(); a damaged file still yields any number
 * it shows. statements() rebuilds the journal's INSERTs, the shift update and the bonus write-off
 * from the values alone, with every value bound. Process-wide state (till path and kass, save
 * window, fsync counters, notice hook, mutex) lives in function-local statics.
 */
#include "pendingchek.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileaside.h"
#include "ownfiles.h"
#include "qlogger.h"
#include "qsetting.h"
#include "qsqlrun.h"

namespace zuvjournal {

namespace {

// The columns a record keeps, by their journal names.
constexpr ChekColumn kRecordColumns[] = {CH_POSITION, CH_TYPE,  CH_ITEM,  CH_COUNT,        CH_PRICE,
                                         CH_SUMMA,    CH_TAX,   CH_FLAG,  CH_ACTION,       CH_SUMDISC,
                                         CH_DIS_BON_BEZ2, CH_BONUS_PLUS};

} // namespace

// The payment record is recognised only as the last record; an empty record list, as in an older
// mark, gives nullptr.
const ChekRecord *PendingChek::payment() const
{
    return !records.empty() && records.back().value[CH_TYPE] == TC_PAYMENT ? &records.back() : nullptr;
}

// The client record can only be the one just before the payment and must be of kind TC_DISCOUNT,
// so a receipt of fewer than two records never has one.
const ChekRecord *PendingChek::client() const
{
    return records.size() >= 2 && records[records.size() - 2].value[CH_TYPE] == TC_DISCOUNT
               ? &records[records.size() - 2]
               : nullptr;
}

// Zero without a payment record, as for an older mark.
qint64 PendingChek::paid() const { return payment() ? payment()->value[CH_SUMMA] : 0; }

// With a payment record, the sum to pay is its summa plus its bonus, e.g. summa 900 and bonus_plus
// 100 give 1000; without one it is markSum, taken from the mark or from the file's "sum".
qint64 PendingChek::sum() const
{
    return payment() ? payment()->value[CH_SUMMA] + payment()->value[CH_BONUS_PLUS] : markSum;
}

namespace pending {

namespace {

// Indexed by PendingChek::State: write() looks the name up by p.state and parse() casts the index
// back, so this order must match the enum's.
const char *const kStates[] = {"printing", "printed", "reserved"};
// Format 3 names the till and its shop; 2 is the same without them.
constexpr int kFormat = 3;
// A format 2 file is read with placed false, and its till and shop stay 0.
constexpr int kFormatUnplaced = 2;
// Checked against the JSON array before any record is parsed, and again in valid().
constexpr qint64 kMaxRecords = 100000;
// Bounds the file's "sum" field, which parse() reads into markSum.
constexpr qint64 kMaxSum = qint64(1) << 40;
// Every number of the file is read as a whole number this wide; what the
// journal takes of it is valid()'s to say.
constexpr qint64 kWholeLimit = qint64(1) << 53;
// A file above 64 MiB is taken as not being a receipt file at all (Opened::Bad), not as a read
// failure.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
const QString kTimeFormat = QStringLiteral("yyyyMMddHHmmss");

// Function-local statics are built on first use, so the first call may come from any thread
// without depending on initialisation order.
Notice &noticeHook()
{
    static Notice n;
    return n;
}

// Atomic counters, since the sale on the GUI thread and the sync worker may both flush files;
// syncCalls() reads them.
std::atomic<int> &fileSyncs()
{
    static std::atomic<int> n{0};
    return n;
}

std::atomic<int> &folderSyncs()
{
    static std::atomic<int> n{0};
    return n;
}

// The call is counted before it runs, so failed calls count too; a false result leaves fsync's
// errno for the caller, which writeBytes reads.
bool fsyncCounted(int fd, bool directory)
{
    ++(directory ? folderSyncs() : fileSyncs());
    return ::fsync(fd) == 0;
}

// The folder's entry on the disk, not only in the cache.
bool syncFolder(const QString &path)
{
    // O_DIRECTORY makes the open fail unless the path is a folder; fsync on a folder descriptor
    // makes a rename or unlink in it durable.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = fsyncCounted(fd, true);
    ::close(fd);
    return ok;
}

QByteArray checksum(const QByteArray &content)
{
    // Lowercase hex of 64 characters, which is exactly what readIssued's pattern accepts.
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

// A whole number between min and max, else false: nothing outside the
// range is ever converted.
bool wholeNumber(const QJsonValue &v, qint64 min, qint64 max, qint64 *out)
{
    // A string, null or missing value is refused.
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The range is tested before the cast because converting an out-of-range double to qint64 is
    // undefined; a fraction such as 2.5 fails the floor test.
    if (!(d >= double(min) && d <= double(max)) || d != std::floor(d))
        return false;
    *out = qint64(d);
    return true;
}

bool validTime(const QString &when)
{
    // The pattern rules out signs, spaces and other lengths, and fromString rules out impossible
    // dates such as a thirteenth month.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{14}$"));
    return digits.match(when).hasMatch() && QDateTime::fromString(when, kTimeFormat).isValid();
}

// The journal's range for the column, both ends inclusive.
bool inRange(ChekColumn c, qint64 v) { return v >= kChekRanges[c].min && v <= kChekRanges[c].max; }

// The system's own words for a failed call on the file.
QString systemError(const QString &path, int errorNumber)
{
    return path + QStringLiteral(": ") + qt_error_string(errorNumber);
}

// Bad: what stands there says it is not the file (not a regular file, too
// big). Failed: it could not be read now, which says nothing of its content.
enum class Opened { None, Ok, Link, Bad, Failed };

// The file's bytes: opened without following a link and without waiting on
// a pipe, read only when it is a regular file of at most limit bytes.
Opened readRegular(const QString &path, QByteArray *data, QString *error, int *errorNumber = nullptr)
{
    // Records the errno for the caller as well as its text.
    auto failed = [&](int e) {
        *error = qt_error_string(e);
        if (errorNumber)
            *errorNumber = e;
        return Opened::Failed;
    };
    // O_NOFOLLOW makes a link fail with ELOOP instead of being opened, and O_NONBLOCK keeps the
    // open of a FIFO from waiting for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // A path with a missing folder counts as no file, like a missing file.
        if (e == ENOENT || e == ENOTDIR)
            return Opened::None;
        if (e == ELOOP)
            return Opened::Link;
        // Opening a socket gives ENXIO; it is treated as the wrong kind of file, not as a read
        // failure.
        if (e == ENXIO) { // a socket
            *error = qt_error_string(e);
            return Opened::Bad;
        }
        return failed(e);
    }
    struct stat st;
    Opened result = Opened::Ok;
    // fstat runs on the opened descriptor, so the type and size checks apply to what was actually
    // opened, not to whatever the name points at later.
    if (::fstat(fd, &st) != 0) {
        result = failed(errno);
    } else if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("не звичайний файл");
        result = Opened::Bad;
    } else if (st.st_size > kMaxFileSize) {
        *error = QStringLiteral("завеликий файл");
        result = Opened::Bad;
    } else {
        // Read to its end, whatever its size said: never past the limit.
        char chunk[65536];
        // The loop reads until end of file whatever st_size said, because the file may grow after
        // fstat; EINTR is retried.
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = failed(errno);
                break;
            }
            if (n == 0)
                break;
            // Checked before every append: at 100 bytes below the limit, a full chunk of 65536
            // bytes turns the result into Bad.
            if (data->size() + n > kMaxFileSize) {
                *error = QStringLiteral("завеликий файл");
                result = Opened::Bad;
                break;
            }
            data->append(chunk, int(n));
        }
        // Any failure empties the buffer, so a caller never works on a partial read.
        if (result != Opened::Ok)
            data->clear();
    }
    ::close(fd);
    return result;
}

// The receipt number a damaged file still shows (0: none below the
// ceiling): it leads a mark of an older version and is the first field of
// a file's JSON named "number" (its fields come in name order).
unsigned int readableNumber(const QByteArray &data)
{
    static const QRegularExpression mark(QStringLiteral("^([0-9]{1,10}) "));
    static const QRegularExpression field(QStringLiteral("\"number\":([0-9]{1,10})(?=[,}])"));
    // Only the first 4096 bytes are searched; fromLatin1 maps every byte to a character, so any
    // content can be matched.
    const QString text = QString::fromLatin1(data.left(4096));
    QRegularExpressionMatch m = mark.match(text);
    if (!m.hasMatch())
        m = field.match(text);
    // Ten digits always fit a qint64; a match such as 9999999999 is at or above the ceiling and
    // gives 0.
    const qint64 number = m.hasMatch() ? m.captured(1).toLongLong() : 0;
    return number > 0 && number < kNumberCeiling ? unsigned(number) : 0u;
}

} // namespace

QString path(const qsetting *settings)
{
    // No settings, or settings without a file path, mean no receipt file at all.
    if (!settings || settings->settingsPath.isEmpty())
        return QString();
    return QFileInfo(settings->settingsPath).absolutePath() + "/" + QLatin1String(OwnFiles::kReceiptFile);
}

bool valid(const PendingChek &p, QString *why)
{
    auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (p.number == 0 || p.number >= kNumberCeiling)
        return fail(QStringLiteral("номер чека поза межами"));
    if (!validTime(p.when))
        return fail(QStringLiteral("час чека"));
    // A reserved number without records (an older mark) needs no shift and no record checks.
    if (p.records.empty() && p.state == PendingChek::Reserved)
        return true; // a number only: nothing to journal
    if (p.shift == 0)
        return fail(QStringLiteral("номер зміни поза межами"));
    if (p.records.empty() || qint64(p.records.size()) > kMaxRecords || !p.payment())
        return fail(QStringLiteral("записи чека"));
    // Without a client record clientAt is the payment's index, so no record is expected as
    // TC_DISCOUNT; with four records and a client, 0 and 1 must be sales, 2 the discount and 3 the
    // payment.
    const size_t clientAt = p.client() ? p.records.size() - 2 : p.records.size() - 1;
    for (size_t i = 0; i < p.records.size(); ++i) {
        const ChekRecord &r = p.records[i];
        const qint64 kind = i + 1 == p.records.size() ? TC_PAYMENT : i == clientAt ? TC_DISCOUNT : TC_SALE;
        if (r.value[CH_TYPE] != kind || r.value[CH_POSITION] != qint64(i))
            return fail(QStringLiteral("запис %1: вид або позиція").arg(i));
        for (ChekColumn c : kRecordColumns)
            // No count, sum, payment or bonus below zero; a sale line's tax
            // group is the only value that may be.
            if (!inRange(c, r.value[c]) || (r.value[c] < 0 && !(kind == TC_SALE && c == CH_TAX)))
                return fail(QStringLiteral("запис %1: %2 поза межами").arg(i).arg(QLatin1String(kChekNames[c])));
        // A sale line must carry no name of its own, because statements() takes a sale's name from
        // fgoods by its item.
        if (r.name.size() > kChekRanges[CH_NAME].width || r.code.size() > kChekRanges[CH_CODE].width
            || (kind == TC_SALE && !r.name.isEmpty()))
            return fail(QStringLiteral("запис %1: текст").arg(i));
    }
    return true;
}

std::vector<SqlStatement> statements(const PendingChek &p)
{
    std::vector<SqlStatement> out;
    // The records, in position order, kRecordsPerInsert to a statement.
    // Every record under the shop the receipt was sold in, as its file names it.
    const QString head = insertHead(TillJournal, {CH_ZVIT, CH_CHEK, CH_POSITION, CH_USER, CH_TYPE, CH_ITEM, CH_NAME,
                                                  CH_CODE, CH_COUNT, CH_PRICE, CH_SUMMA, CH_TAX, CH_FLAG, CH_ACTION,
                                                  CH_SUMDISC, CH_DIS_BON_BEZ2, CH_BONUS_PLUS, CH_TIME, CH_SEND,
                                                  CH_SHOP});
    SqlStatement insert;
    QStringList rows;
    // Ends the current INSERT and starts an empty one, with no binds and no rows.
    auto flush = [&]() {
        insert.text = head + rows.join(QLatin1Char(','));
        out.push_back(insert);
        insert = SqlStatement();
        rows.clear();
    };
    for (const ChekRecord &r : p.records) {
        // The batch is flushed only when it is full and another record follows; 2500 records give
        // INSERTs of 1000, 1000 and 500 rows.
        if (rows.size() == kRecordsPerInsert)
            flush();
        const bool sale = r.value[CH_TYPE] == TC_SALE;
        // Both row forms have 19 placeholders and write a literal 0 as CH_SEND; in a sale row the
        // name placeholder sits inside the fgoods subquery, so it binds the item id.
        rows << (sale ? QStringLiteral("(?,?,?,?,?,?,(SELECT name FROM fgoods WHERE id=?),?,?,?,?,?,?,?,?,?,?,?,0,?)")
                      : QStringLiteral("(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,0,?)"));
        insert.binds << qint64(p.shift) << qint64(p.number) << r.value[CH_POSITION] << qint64(p.user)
                     << r.value[CH_TYPE] << r.value[CH_ITEM];
        const unsigned int kind = unsigned(r.value[CH_TYPE]);
        // A sale binds its item id for the subquery; other kinds bind their own name.
        insert.bind(sale ? QVariant(r.value[CH_ITEM]) : QVariant(r.name.isNull() ? QString("") : r.name),
                    secretColumn(kind, CH_NAME));
        // A null QString is bound as an empty string instead of as SQL NULL.
        insert.bind(r.code.isNull() ? QString("") : r.code, secretColumn(kind, CH_CODE));
        for (ChekColumn c : {CH_COUNT, CH_PRICE, CH_SUMMA, CH_TAX, CH_FLAG, CH_ACTION, CH_SUMDISC, CH_DIS_BON_BEZ2,
                             CH_BONUS_PLUS})
            insert.binds << r.value[c];
        insert.binds << p.when << qint64(p.shop);
    }
    flush();

    // The shift's figures, as each record adds to them.
    ZvitFigures figures;
    // The figures are summed over every record before a single UPDATE of the shift is built; an
    // empty text means there is nothing to update, and no statement is added.
    for (const ChekRecord &r : p.records)
        figures.add(r.value);
    SqlStatement shift;
    shift.text = figures.update(&shift.binds, p.shift);
    if (!shift.text.isEmpty())
        out.push_back(shift);

    // The bonus the receipt spends, off the card's local balance.
    if (const ChekRecord *c = p.client())
        out.push_back({QStringLiteral("UPDATE fclients SET bonus_summ=bonus_summ-? WHERE id=?"),
                       {c->value[CH_BONUS_PLUS], c->value[CH_ITEM]}});
    return out;
}

bool write(const QString &path, const PendingChek &p, QString *error, int *errorNumber)
{
    QJsonArray records;
    for (const ChekRecord &r : p.records) {
        QJsonObject o;
        // Values are stored as JSON doubles; parse() accepts only whole numbers within 2^53, where
        // a double holds every integer exactly.
        for (ChekColumn c : kRecordColumns)
            o.insert(QLatin1String(kChekNames[c]), double(r.value[c]));
        // A sale's name is left out, and parse() accepts a record without one.
        if (r.value[CH_TYPE] != TC_SALE)
            o.insert(QLatin1String(kChekNames[CH_NAME]), r.name);
        o.insert(QLatin1String(kChekNames[CH_CODE]), r.code);
        records.append(o);
    }
    // QJsonObject keeps its keys in name order, which is what readableNumber's "number" pattern
    // relies on; compact output holds no newline, so the first '\n' ends the content.
    const QJsonObject o{{"format", kFormat},
                        {"state", QLatin1String(kStates[p.state])},
                        {"number", double(p.number)},
                        {"shift", double(p.shift)},
                        {"user", double(p.user)},
                        {"till", double(p.till)},
                        {"shop", double(p.shop)},
                        {"time", p.when},
                        {"records", records},
                        {"sum", double(p.sum())}};
    const QByteArray content = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // The file is the JSON line, then "sha256 " with the hex digest of that line and a newline;
    // parse() requires exactly this tail.
    return writeBytes(path, content + "\nsha256 " + checksum(content) + '\n', error, errorNumber);
}

// EFBIG is the process's file size limit being reached.
bool noSpace(int errorNumber) { return errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EFBIG; }

bool bytes(const QString &path, QByteArray *data, QString *error, int *errorNumber)
{
    data->clear();
    QString why;
    // Only a failed read is false; no file, a link or a bad file are true with empty data, since
    // only Ok keeps bytes.
    if (readRegular(path, data, &why, errorNumber) != Opened::Failed)
        return true;
    if (error)
        *error = why;
    return false;
}

bool writeBytes(const QString &path, const QByteArray &data, QString *error, int *errorNumber)
{
    auto failed = [&](const QString &name, int e) {
        if (error)
            *error = systemError(name, e);
        if (errorNumber)
            *errorNumber = e;
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    // Empty data means no file, matching bytes(), which returns empty data when there was none.
    if (data.isEmpty()) {
        // The entry itself goes, a link too; what a link names stays.
        if (::unlink(name.constData()) != 0 && errno != ENOENT)
            return failed(path, errno);
        // A failed folder flush does not fail the removal.
        syncFolder(QFileInfo(path).absolutePath());
        return true;
    }
    // A new file of its own beside it (created, never opened through a
    // link), flushed, then renamed over the old entry: a link standing
    // there is replaced, not followed.
    QByteArray temp = name + OwnFiles::kTempTemplate;
    // mkostemp replaces the template's trailing six X characters and creates the file exclusively,
    // so it never opens an existing entry or a link.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(path, errno);
    // The cashier's own file: no other account reads it.
    int e = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
    for (qint64 done = 0; e == 0 && done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes becomes EIO, so the loop cannot spin forever.
        if (n <= 0)
            e = n < 0 ? errno : EIO;
        else
            done += n;
    }
    if (e == 0 && !fsyncCounted(fd, false))
        e = errno;
    if (::close(fd) != 0 && e == 0)
        e = errno;
    // rename replaces the old entry in one step, so the name always shows either the old file
    // whole or the new one whole.
    if (e == 0 && ::rename(temp.constData(), name.constData()) != 0)
        e = errno;
    if (e != 0) {
        ::unlink(temp.constData());
        return failed(path, e);
    }
    // The rename is durable only with its folder.
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

namespace {

Read bad(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return Read::Bad;
}

// The receipt in a file's bytes; why not in *why.
Read parse(const QByteArray &data, PendingChek &p, QString *why);

} // namespace

Read read(const QString &path, PendingChek &p, QString *why, int *errorNumber)
{
    // Reset first, so every return leaves either a default receipt or, for Bad, only the number
    // that readableNumber found.
    p = PendingChek();
    if (path.isEmpty())
        return Read::None;
    QByteArray data;
    QString error;
    switch (readRegular(path, &data, &error, errorNumber)) {
    case Opened::None:
        return Read::None;
    case Opened::Link:
        if (why)
            *why = QStringLiteral("посилання на ") + QFile::symLinkTarget(path);
        return Read::Link;
    case Opened::Failed:
        if (why)
            *why = error;
        return Read::Failed;
    case Opened::Bad:
        return bad(why, error);
    case Opened::Ok:
        break;
    }
    const Read result = parse(data, p, why);
    // A damaged file may hold a number that reached the register, so the caller gets it to avoid
    // handing it out again.
    if (result == Read::Bad)
        p.number = readableNumber(data);
    return result;
}

namespace {

Read parse(const QByteArray &data, PendingChek &p, QString *why)
{
    // A mark of an older version: "number sum time".
    static const QRegularExpression mark(QStringLiteral("^([0-9]{1,10}) (-?[0-9]{1,18}) ([0-9]{14})\\n?$"));
    const QRegularExpressionMatch m = mark.match(QString::fromLatin1(data));
    if (m.hasMatch()) {
        const qint64 number = m.captured(1).toLongLong();
        // Ten digits can exceed 32 bits: 4294967295 is refused here, before the unsigned cast.
        if (number == 0 || number >= kNumberCeiling)
            return bad(why, QStringLiteral("номер чека поза межами"));
        p.number = unsigned(number);
        p.placed = false;
        p.markSum = m.captured(2).toLongLong();
        p.when = m.captured(3);
        return Read::Ok;
    }
    const int cut = data.indexOf('\n');
    const QByteArray content = data.left(cut);
    // A missing newline, a wrong digest or any trailing bytes make the file Bad.
    if (cut < 0 || data.mid(cut + 1) != "sha256 " + checksum(content) + '\n')
        return bad(why, QStringLiteral("контрольна сума не збігається"));
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &parsed);
    const QJsonObject o = doc.object();
    qint64 format = 0;
    // Only formats 2 and 3 are known.
    if (parsed.error != QJsonParseError::NoError || !doc.isObject()
        || !wholeNumber(o.value("format"), kFormatUnplaced, kFormat, &format))
        return bad(why, QStringLiteral("невідома форма файлу"));
    p.placed = format == kFormat;
    qint64 till = 0, shop = 0;
    // Only format 3 must carry a till and a shop; format 2 leaves both at 0.
    if (p.placed
        && (!wholeNumber(o.value("till"), 0, kUintMax, &till) || !wholeNumber(o.value("shop"), 0, kUintMax, &shop)))
        return bad(why, QStringLiteral("каса або магазин поза межами"));
    p.till = unsigned(till);
    p.shop = unsigned(shop);
    const QString state = o.value("state").toString();
    bool known = false;
    // The state must be one of the three names; its index becomes the enum value.
    for (int i = 0; i < 3; ++i)
        if (state == QLatin1String(kStates[i])) {
            p.state = PendingChek::State(i);
            known = true;
        }
    qint64 number = 0, shift = 0, user = 0;
    // A number must be at least 1; a shift of 0 passes here, but valid() refuses it unless the
    // receipt is a reserved number without records.
    if (!known || !wholeNumber(o.value("number"), 1, kUintMax, &number)
        || !wholeNumber(o.value("shift"), 0, kUintMax, &shift) || !wholeNumber(o.value("user"), 0, kUintMax, &user)
        || !o.value("time").isString() || !o.value("records").isArray())
        return bad(why, QStringLiteral("стан, номер, зміна, касир або час поза межами"));
    p.number = unsigned(number);
    p.shift = unsigned(shift);
    p.user = unsigned(user);
    p.when = o.value("time").toString();
    // Stored in markSum, which sum() uses only when the file has no payment record.
    if (!wholeNumber(o.value("sum"), -kMaxSum, kMaxSum, &p.markSum))
        return bad(why, QStringLiteral("сума поза межами"));
    const QJsonArray records = o.value("records").toArray();
    if (records.size() > kMaxRecords)
        return bad(why, QStringLiteral("записи чека"));
    for (int i = 0; i < records.size(); ++i) {
        // A non-object entry becomes an empty object, and its first column then fails as missing.
        const QJsonObject r = records[i].toObject();
        ChekRecord rec;
        // Here each value only has to be a whole number within 2^53; the column ranges are checked
        // by valid() at the end.
        for (ChekColumn c : kRecordColumns)
            if (!wholeNumber(r.value(QLatin1String(kChekNames[c])), -kWholeLimit, kWholeLimit, &rec.value[c]))
                return bad(why,
                           QStringLiteral("запис %1: %2 не ціле число").arg(i).arg(QLatin1String(kChekNames[c])));
        const QJsonValue name = r.value(QLatin1String(kChekNames[CH_NAME]));
        const QJsonValue code = r.value(QLatin1String(kChekNames[CH_CODE]));
        // The name may be missing, as write() leaves it out for sales; the code must always be a
        // string.
        if (!(name.isString() || name.isUndefined()) || !code.isString())
            return bad(why, QStringLiteral("запис %1: текст").arg(i));
        rec.name = name.toString();
        rec.code = code.toString();
        p.records.push_back(rec);
    }
    QString invalid;
    if (!valid(p, &invalid))
        return bad(why, invalid);
    return Read::Ok;
}

} // namespace

QString setAside(const QString &path)
{
    const QString aside = moveAside(path);
    // The folder is flushed only when the file was moved.
    if (!aside.isEmpty())
        syncFolder(QFileInfo(path).absolutePath());
    return aside;
}

bool removeLink(const QString &path)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    // lstat looks at the entry itself, so a regular file is never removed, and a failed unlink is
    // false.
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode) || ::unlink(name.constData()) != 0)
        return false;
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

int knownToTill(const QSqlDatabase &local, const PendingChek &p, QString *why)
{
    const ChekRecord *c = p.client();
    // Card 0 stands for no client record; its count is then ignored.
    const qint64 card = c ? c->value[CH_ITEM] : 0;
    QSqlQuery q(local);
    // One query answers both counts; -1 when it fails or returns no row.
    if (!SqlRun::exec(q, QStringLiteral("SELECT (SELECT COUNT(*) FROM users WHERE id=?),"
                                        "(SELECT COUNT(*) FROM fclients WHERE id=?)"),
                      {qint64(p.user), card})
        || !q.next())
        return -1;
    if (q.value(0).toLongLong() == 0) {
        *why = QStringLiteral("касир %1 невідомий касі").arg(p.user);
        return 0;
    }
    // A client record without a card carries a discount only.
    if (card != 0 && q.value(1).toLongLong() == 0) {
        *why = QStringLiteral("картка %1 невідома касі").arg(card);
        return 0;
    }
    return 1;
}

bool valuesRefused(const QString &nativeErrorCode)
{
    // A code that is not a number gives 0 and counts as not refused.
    switch (nativeErrorCode.toInt()) {
    case 1048: // a column cannot be NULL
    case 1062: // a position twice
    case 1264: // out of range
    case 1265: // data truncated
    case 1292: // an incorrect value
    case 1366: // an incorrect value for its column
    case 1406: // too long
    case 1452: // no row for a foreign key
    case 1690: // an arithmetic result out of range
    case 4025: // a CHECK constraint
        return true;
    default:
        return false;
    }
}

// Each counter is read on its own, so the pair is not one snapshot.
SyncCalls syncCalls() { return SyncCalls{fileSyncs().load(), folderSyncs().load()}; }

QString issuedPath(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath() + "/" + QLatin1String(OwnFiles::kIssuedRecord);
}

namespace {
// The checksum covers exactly this line, without its newline, which readIssued rebuilds to
// compare.
QByteArray issuedLine(unsigned int number) { return "issued " + QByteArray::number(number); }
} // namespace

Issued readIssued(const QString &file, unsigned int *number, QString *why, int *errorNumber)
{
    *number = 0;
    if (file.isEmpty())
        return Issued::None;
    QByteArray data;
    QString error;
    switch (readRegular(file, &data, &error, errorNumber)) {
    case Opened::None:
        return Issued::None;
    case Opened::Failed:
        if (why)
            *why = error;
        return Issued::Failed;
    // A link is reported with its target and, like a bad file, ends as Bad.
    case Opened::Link:
        error = QStringLiteral("посилання на ") + QFile::symLinkTarget(file);
        break;
    case Opened::Bad:
        break;
    case Opened::Ok: {
        // The whole content must be this exact form; any extra byte makes it Bad.
        static const QRegularExpression form(QStringLiteral("^issued ([0-9]{1,10})\nsha256 ([0-9a-f]{64})\n$"));
        const QRegularExpressionMatch m = form.match(QString::fromLatin1(data));
        // "issued 0" matches the form but fails the range test below.
        const qint64 n = m.hasMatch() ? m.captured(1).toLongLong() : 0;
        if (!m.hasMatch() || m.captured(2).toLatin1() != checksum("issued " + m.captured(1).toLatin1()))
            error = QStringLiteral("контрольна сума або форма не збігається");
        else if (n < 1 || n >= kNumberCeiling)
            error = QStringLiteral("номер поза межами");
        else {
            *number = unsigned(n);
            return Issued::Ok;
        }
        break;
    }
    }
    if (why)
        *why = error;
    return Issued::Bad;
}

bool raiseIssued(const QString &file, unsigned int number, QString *error, int *errorNumber)
{
    unsigned int held = 0;
    QString why;
    int e = 0;
    // Without a settings folder the till keeps no files at all.
    const Issued state = file.isEmpty() ? Issued::None : readIssued(file, &held, &why, &e);
    // No settings folder means nothing to record; a held 120 with number 118 is left alone and
    // succeeds.
    if (file.isEmpty() || (state == Issued::Ok && held >= number))
        return true;
    // What it holds is unknown: it may hold more.
    if (state == Issued::Failed) {
        if (error)
            *error = file + QStringLiteral(": ") + why;
        if (errorNumber)
            *errorNumber = e;
        return false;
    }
    const QByteArray line = issuedLine(number);
    return writeBytes(file, line + "\nsha256 " + checksum(line) + '\n', error, errorNumber);
}

bool shopOf(const QSqlDatabase &local, unsigned int kass, unsigned int *shop)
{
    QSqlQuery q(local);
    // IFNULL over MAX gives 0 when the till has no row, and qBound clamps the value into the
    // unsigned range.
    if (!SqlRun::exec(q, QStringLiteral("SELECT IFNULL(MAX(id_shop),0) FROM fkassa WHERE id=?"), {qint64(kass)})
        || !q.next())
        return false;
    *shop = unsigned(qBound<qint64>(0, q.value(0).toLongLong(), kUintMax));
    return true;
}

void reportUnreadable(QLogger *log, QObject *receiver, bool quiet, const ReadFailure &failure, CallerPlace place)
{
    if (log)
        log->wlog(QLogger::LOG_CRITICAL, QString::fromLocal8Bit(place.file), QString::number(place.line),
                  QStringLiteral("Файл каси %1 не прочитано (%2); його залишено як є, документи не проводяться, "
                                     "доки його не буде прочитано.")
                      .arg(failure.file, failure.why));
    if (quiet)
        return;
    // A permissions errno adds a hint for the cashier about the file's owner and access rights.
    const bool rights = failure.errorNumber == EACCES || failure.errorNumber == EPERM;
    QMessEvent::post(receiver, place.text(),
                     QCoreApplication::translate("QSyncBase",
                                                 "Документ не проведено: не вдалося прочитати файл каси.\n%1: %2")
                             .arg(failure.file, failure.why)
                         + (rights ? QCoreApplication::translate(
                                         "QSyncBase", "\nОбліковий запис каси не має права його читати: перевірте "
                                                      "власника файлу і права доступу до нього.")
                                   : QString()),
                     QMessEvent::MSG_CRITICAL);
}

namespace {
// The till's path and kass are read and written only under tillPathMutex.
QString &tillPathRef()
{
    static QString path;
    return path;
}
unsigned int &tillKassRef()
{
    static unsigned int kass = 0;
    return kass;
}
QMutex &tillPathMutex()
{
    static QMutex m;
    return m;
}
std::atomic<int> &saveWindow()
{
    // An atomic holding 30000 ms by default; setSaveWindowMs changes it for every thread.
    static std::atomic<int> ms{30000};
    return ms;
}
} // namespace

void setTillPath(const QString &path, unsigned int kass)
{
    QMutexLocker lock(&tillPathMutex());
    tillPathRef() = path;
    tillKassRef() = kass;
}

unsigned int tillKass()
{
    QMutexLocker lock(&tillPathMutex());
    return tillKassRef();
}

QString tillPath()
{
    QMutexLocker lock(&tillPathMutex());
    return tillPathRef();
}

int saveWindowMs() { return saveWindow().load(); }
void setSaveWindowMs(int ms) { saveWindow() = ms; }

// One mutex for the whole process, shared by every caller that writes a receipt or journals a
// pending one.
QMutex &mutex()
{
    static QMutex m;
    return m;
}

void setNotice(Notice n) { noticeHook() = std::move(n); }

// Without a hook set, the text goes nowhere.
void notice(const QString &text)
{
    if (noticeHook())
        noticeHook()(text);
}

} // namespace pending
} // namespace zuvjournal
