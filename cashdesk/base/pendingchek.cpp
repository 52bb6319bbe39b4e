#include "pendingchek.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <atomic>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qsetting.h"

namespace zuvjournal {

namespace {

// The columns a record keeps, by their journal names.
constexpr ChekColumn kRecordColumns[] = {CH_POSITION, CH_TYPE,  CH_ITEM,  CH_COUNT,        CH_PRICE,
                                         CH_SUMMA,    CH_TAX,   CH_FLAG,  CH_ACTION,       CH_SUMDISC,
                                         CH_DIS_BON_BEZ2, CH_BONUS_PLUS};

} // namespace

const ChekRecord *PendingChek::payment() const
{
    return !records.empty() && records.back().value[CH_TYPE] == TC_PAYMENT ? &records.back() : nullptr;
}

const ChekRecord *PendingChek::client() const
{
    return records.size() >= 2 && records[records.size() - 2].value[CH_TYPE] == TC_DISCOUNT
               ? &records[records.size() - 2]
               : nullptr;
}

qint64 PendingChek::paid() const { return payment() ? payment()->value[CH_SUMMA] : 0; }

qint64 PendingChek::sum() const
{
    return payment() ? payment()->value[CH_SUMMA] + payment()->value[CH_BONUS_PLUS] : markSum;
}

namespace pending {

namespace {

const char *const kStates[] = {"printing", "printed", "reserved"};
constexpr int kFormat = 2;
constexpr qint64 kMaxRecords = 100000;
constexpr qint64 kMaxSum = qint64(1) << 40;
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
const QString kTimeFormat = QStringLiteral("yyyyMMddHHmmss");

Notice &noticeHook()
{
    static Notice n;
    return n;
}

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

bool fsyncCounted(int fd, bool directory)
{
    ++(directory ? folderSyncs() : fileSyncs());
    return ::fsync(fd) == 0;
}

// The folder's entry on the disk, not only in the cache.
bool syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = fsyncCounted(fd, true);
    ::close(fd);
    return ok;
}

QByteArray checksum(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

// A whole number between min and max, else false: nothing outside the
// range is ever converted.
bool wholeNumber(const QJsonValue &v, qint64 min, qint64 max, qint64 *out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!(d >= double(min) && d <= double(max)) || d != std::floor(d))
        return false;
    *out = qint64(d);
    return true;
}

bool validTime(const QString &when)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{14}$"));
    return digits.match(when).hasMatch() && QDateTime::fromString(when, kTimeFormat).isValid();
}

bool inRange(ChekColumn c, qint64 v) { return v >= kChekRanges[c].min && v <= kChekRanges[c].max; }

} // namespace

QString path(const qsetting *settings)
{
    if (!settings || settings->settingsPath.isEmpty())
        return QString();
    return QFileInfo(settings->settingsPath).absolutePath() + QStringLiteral("/chek.unfinished");
}

bool valid(const PendingChek &p, QString *why)
{
    auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (p.number == 0 || qint64(p.number) >= kUintMax)
        return fail(QStringLiteral("номер чека поза межами"));
    if (!validTime(p.when))
        return fail(QStringLiteral("час чека"));
    if (p.records.empty() && p.state == PendingChek::Reserved)
        return true; // a number only: nothing to journal
    if (p.shift == 0)
        return fail(QStringLiteral("номер зміни поза межами"));
    if (p.records.empty() || qint64(p.records.size()) > kMaxRecords || !p.payment())
        return fail(QStringLiteral("записи чека"));
    const size_t clientAt = p.client() ? p.records.size() - 2 : p.records.size() - 1;
    for (size_t i = 0; i < p.records.size(); ++i) {
        const ChekRecord &r = p.records[i];
        const qint64 kind = i + 1 == p.records.size() ? TC_PAYMENT : i == clientAt ? TC_DISCOUNT : TC_SALE;
        if (r.value[CH_TYPE] != kind || r.value[CH_POSITION] != qint64(i))
            return fail(QStringLiteral("запис %1: вид або позиція").arg(i));
        for (ChekColumn c : kRecordColumns)
            if (!inRange(c, r.value[c]))
                return fail(QStringLiteral("запис %1: %2 поза межами").arg(i).arg(QLatin1String(kChekNames[c])));
        if (r.name.size() > kChekRanges[CH_NAME].width || r.code.size() > kChekRanges[CH_CODE].width
            || (kind == TC_SALE && !r.name.isEmpty()))
            return fail(QStringLiteral("запис %1: текст").arg(i));
    }
    return true;
}

std::vector<SqlStatement> statements(const PendingChek &p)
{
    std::vector<SqlStatement> out;
    // The records, in position order.
    SqlStatement insert;
    insert.text = insertHead(TillJournal, {CH_ZVIT, CH_CHEK, CH_POSITION, CH_USER, CH_TYPE, CH_ITEM, CH_NAME,
                                           CH_CODE, CH_COUNT, CH_PRICE, CH_SUMMA, CH_TAX, CH_FLAG, CH_ACTION,
                                           CH_SUMDISC, CH_DIS_BON_BEZ2, CH_BONUS_PLUS, CH_TIME, CH_SEND});
    QStringList rows;
    for (const ChekRecord &r : p.records) {
        const bool sale = r.value[CH_TYPE] == TC_SALE;
        rows << (sale ? QStringLiteral("(?,?,?,?,?,?,(SELECT name FROM fgoods WHERE id=?),?,?,?,?,?,?,?,?,?,?,?,0)")
                      : QStringLiteral("(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,0)"));
        insert.binds << qint64(p.shift) << qint64(p.number) << r.value[CH_POSITION] << qint64(p.user)
                     << r.value[CH_TYPE] << r.value[CH_ITEM];
        insert.binds << (sale ? QVariant(r.value[CH_ITEM]) : QVariant(r.name.isNull() ? QString("") : r.name));
        insert.binds << (r.code.isNull() ? QString("") : r.code);
        for (ChekColumn c : {CH_COUNT, CH_PRICE, CH_SUMMA, CH_TAX, CH_FLAG, CH_ACTION, CH_SUMDISC, CH_DIS_BON_BEZ2,
                             CH_BONUS_PLUS})
            insert.binds << r.value[c];
        insert.binds << p.when;
    }
    insert.text += rows.join(QLatin1Char(','));
    out.push_back(insert);

    // The shift's totals, from the records: turnover by tax group of the
    // lines not cancelled, the payment record's forms.
    qint64 turnover[5] = {0, 0, 0, 0, 0};
    qint64 cancelled = 0;
    for (const ChekRecord &r : p.records) {
        if (r.value[CH_TYPE] != TC_SALE)
            continue;
        if (r.value[CH_COUNT] == 0)
            ++cancelled;
        else if (r.value[CH_TAX] >= 1 && r.value[CH_TAX] <= 5)
            turnover[r.value[CH_TAX] - 1] += r.value[CH_SUMMA];
    }
    const ChekRecord *pay = p.payment();
    const qint64 bezn3 = pay ? pay->value[CH_COUNT] : 0, card = pay ? pay->value[CH_TAX] : 0;
    const qint64 cert = pay ? pay->value[CH_DIS_BON_BEZ2] : 0, bonus = pay ? pay->value[CH_BONUS_PLUS] : 0;
    const qint64 discount = pay ? pay->value[CH_SUMDISC] : 0;
    const qint64 cash = p.paid() - card - cert - bezn3;
    SqlStatement shift;
    shift.text = QStringLiteral("UPDATE fz_zvit SET Oborot_A=Oborot_A+?,Oborot_B=Oborot_B+?,Oborot_V=Oborot_V+?,"
                                "Oborot_G=Oborot_G+?,Oborot_D=Oborot_D+?,cash=cash+?,beznal_1=beznal_1+?,"
                                "beznal_2=beznal_2+?,beznal_3=beznal_3+?,count_cheks=count_cheks+1,"
                                "count_chek_diskount=count_chek_diskount+?,count_position_canc=count_position_canc+?,"
                                "count_chek_canc=count_chek_canc+?,summ_diskount=summ_diskount+? WHERE id_zzvit=?");
    shift.binds << turnover[0] << turnover[1] << turnover[2] << turnover[3] << turnover[4] << cash << card << cert
                << bezn3 << qint64(discount != 0 || bonus != 0 ? 1 : 0) << cancelled
                << qint64(p.sum() == 0 ? 1 : 0) << discount + bonus << qint64(p.shift);
    out.push_back(shift);

    // The bonus the receipt spends, off the card's local balance.
    if (const ChekRecord *c = p.client())
        out.push_back({QStringLiteral("UPDATE fclients SET bonus_summ=bonus_summ-? WHERE id=?"),
                       {c->value[CH_BONUS_PLUS], c->value[CH_ITEM]}});
    return out;
}

bool write(const QString &path, const PendingChek &p, QString *error)
{
    QJsonArray records;
    for (const ChekRecord &r : p.records) {
        QJsonObject o;
        for (ChekColumn c : kRecordColumns)
            o.insert(QLatin1String(kChekNames[c]), double(r.value[c]));
        if (r.value[CH_TYPE] != TC_SALE)
            o.insert(QLatin1String(kChekNames[CH_NAME]), r.name);
        o.insert(QLatin1String(kChekNames[CH_CODE]), r.code);
        records.append(o);
    }
    const QJsonObject o{{"format", kFormat},
                        {"state", QLatin1String(kStates[p.state])},
                        {"number", double(p.number)},
                        {"shift", double(p.shift)},
                        {"user", double(p.user)},
                        {"time", p.when},
                        {"records", records},
                        {"sum", double(p.sum())}};
    const QByteArray content = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return writeBytes(path, content + "\nsha256 " + checksum(content) + '\n', error);
}

QByteArray bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &data, QString *error)
{
    if (data.isEmpty()) {
        const bool ok = !QFileInfo::exists(path) || QFile::remove(path);
        if (!ok && error)
            *error = QStringLiteral("не вдалося видалити ") + path;
        if (ok)
            syncFolder(QFileInfo(path).absolutePath());
        return ok;
    }
    QSaveFile f(path);
    bool ok = f.open(QIODevice::WriteOnly);
    if (ok) {
        // The cashier's own file: no other account reads it.
        ok = ::fchmod(f.handle(), S_IRUSR | S_IWUSR) == 0 && f.write(data) == data.size() && f.flush()
             && fsyncCounted(f.handle(), false);
        if (ok)
            ok = f.commit();
        else
            f.cancelWriting();
    }
    if (!ok) {
        if (error)
            *error = f.errorString();
        return false;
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

} // namespace

Read read(const QString &path, PendingChek &p, QString *why)
{
    p = PendingChek();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return Read::None;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return bad(why, f.errorString());
    if (f.size() > kMaxFileSize)
        return bad(why, QStringLiteral("завеликий файл"));
    const QByteArray data = f.readAll();
    // A mark of an older version: "number sum time".
    static const QRegularExpression mark(QStringLiteral("^([0-9]{1,10}) (-?[0-9]{1,18}) ([0-9]{14})\\n?$"));
    const QRegularExpressionMatch m = mark.match(QString::fromLatin1(data));
    if (m.hasMatch()) {
        const qint64 number = m.captured(1).toLongLong();
        if (number == 0 || number >= kUintMax)
            return bad(why, QStringLiteral("номер чека поза межами"));
        p.number = unsigned(number);
        p.markSum = m.captured(2).toLongLong();
        p.when = m.captured(3);
        return Read::Ok;
    }
    const int cut = data.indexOf('\n');
    const QByteArray content = data.left(cut);
    if (cut < 0 || data.mid(cut + 1) != "sha256 " + checksum(content) + '\n')
        return bad(why, QStringLiteral("контрольна сума не збігається"));
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &parsed);
    const QJsonObject o = doc.object();
    qint64 format = 0;
    if (parsed.error != QJsonParseError::NoError || !doc.isObject()
        || !wholeNumber(o.value("format"), kFormat, kFormat, &format))
        return bad(why, QStringLiteral("невідома форма файлу"));
    const QString state = o.value("state").toString();
    bool known = false;
    for (int i = 0; i < 3; ++i)
        if (state == QLatin1String(kStates[i])) {
            p.state = PendingChek::State(i);
            known = true;
        }
    qint64 number = 0, shift = 0, user = 0;
    if (!known || !wholeNumber(o.value("number"), 1, kUintMax - 1, &number)
        || !wholeNumber(o.value("shift"), 0, kUintMax, &shift) || !wholeNumber(o.value("user"), 0, kUintMax, &user)
        || !o.value("time").isString() || !o.value("records").isArray())
        return bad(why, QStringLiteral("стан, номер, зміна, касир або час поза межами"));
    p.number = unsigned(number);
    p.shift = unsigned(shift);
    p.user = unsigned(user);
    p.when = o.value("time").toString();
    if (!wholeNumber(o.value("sum"), -kMaxSum, kMaxSum, &p.markSum))
        return bad(why, QStringLiteral("сума поза межами"));
    const QJsonArray records = o.value("records").toArray();
    if (records.size() > kMaxRecords)
        return bad(why, QStringLiteral("записи чека"));
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject r = records[i].toObject();
        ChekRecord rec;
        for (ChekColumn c : kRecordColumns)
            if (!wholeNumber(r.value(QLatin1String(kChekNames[c])), kChekRanges[c].min, kChekRanges[c].max,
                             &rec.value[c]))
                return bad(why,
                           QStringLiteral("запис %1: %2 поза межами").arg(i).arg(QLatin1String(kChekNames[c])));
        const QJsonValue name = r.value(QLatin1String(kChekNames[CH_NAME]));
        const QJsonValue code = r.value(QLatin1String(kChekNames[CH_CODE]));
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

QString setAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".bad-") + stamp;
    for (int i = 2; QFileInfo::exists(aside); ++i)
        aside = path + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(i);
    if (!QFile::rename(path, aside))
        return QString();
    syncFolder(QFileInfo(path).absolutePath());
    return aside;
}

SyncCalls syncCalls() { return SyncCalls{fileSyncs().load(), folderSyncs().load()}; }

unsigned int floor(const QString &path)
{
    PendingChek p;
    return read(path, p) == Read::Ok ? p.number : 0u;
}

namespace {
QString &tillPathRef()
{
    static QString path;
    return path;
}
QMutex &tillPathMutex()
{
    static QMutex m;
    return m;
}
std::atomic<int> &saveWindow()
{
    static std::atomic<int> ms{30000};
    return ms;
}
} // namespace

void setTillPath(const QString &path)
{
    QMutexLocker lock(&tillPathMutex());
    tillPathRef() = path;
}

QString tillPath()
{
    QMutexLocker lock(&tillPathMutex());
    return tillPathRef();
}

int saveWindowMs() { return saveWindow().load(); }
void setSaveWindowMs(int ms) { saveWindow() = ms; }

QMutex &mutex()
{
    static QMutex m;
    return m;
}

void setNotice(Notice n) { noticeHook() = std::move(n); }

void notice(const QString &text)
{
    if (noticeHook())
        noticeHook()(text);
}

} // namespace pending
} // namespace zuvjournal
