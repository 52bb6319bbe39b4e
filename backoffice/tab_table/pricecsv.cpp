#include "pricecsv.h"

#include <QTextCodec>

#include "fixedpoint.h"
#include "qtab.h"

namespace PriceCsv {

namespace {

// The quoted field that starts at the quote data[at]: true when its closing
// quote stands right before sep, the record end or the end of the file. Then
// *value holds it ("" read as one quote, each line break as one blank), *end
// the position after the closing quote and *breaks the line ends inside.
bool quotedField(const QByteArray &data, int at, char sep, char ent, QByteArray *value, int *end, int *breaks)
{
    const int n = data.size();
    value->clear();
    *breaks = 0;
    for (int j = at + 1; j < n; ++j) {
        const char c = data[j];
        if (c == '"') {
            if (j + 1 < n && data[j + 1] == '"') {
                *value += '"';
                ++j;
                continue;
            }
            const int k = j + 1;
            const bool closes = k == n || data[k] == sep || data[k] == ent
                                || (data[k] == '\r' && (k + 1 == n || data[k + 1] == ent));
            *end = k;
            return closes;
        }
        if (c == ent) {
            ++*breaks;
            *value += ' ';
        } else if (c == '\r') {
            if (j + 1 < n && data[j + 1] == ent)
                continue; // the blank comes with ent
            *value += ' ';
        } else {
            *value += c;
        }
    }
    return false;
}

} // namespace

QVector<Record> split(const QByteArray &data, char sep, char ent)
{
    QVector<Record> records;
    const int n = data.size();
    int i = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int line = 1;
    // A file of nothing but line ends and blanks holds no record.
    if (data.mid(i).trimmed().isEmpty())
        return records;
    while (i < n) {
        Record r;
        r.line = line;
        QByteArray field;
        bool ended = false;
        bool fieldStart = true;
        while (i < n) {
            if (fieldStart && data[i] == '"') {
                QByteArray value;
                int end = 0, breaks = 0;
                // Otherwise the quote is data and the field reads as it stands.
                if (quotedField(data, i, sep, ent, &value, &end, &breaks)) {
                    field = value;
                    i = end;
                    line += breaks;
                }
            }
            fieldStart = false;
            if (i >= n)
                break;
            const char c = data[i++];
            if (c == sep) {
                r.fields << field;
                field = QByteArray();
                fieldStart = true;
                continue;
            }
            if (c == ent) {
                ++line;
                ended = true;
                break;
            }
            field += c;
        }
        if (ent == '\n' && field.endsWith('\r'))
            field.chop(1);
        r.fields << field;
        // The piece after the last line end is no record when empty.
        if (!ended && r.fields.size() == 1 && r.fields.first().isEmpty())
            break;
        records << r;
    }
    return records;
}

bool parsePrice(const QString &text, qint64 *kopecks)
{
    // goods.price is INT UNSIGNED: a price beyond it is refused, never cut.
    Fixed::Rules rules = Fixed::rules(2, Fixed::Extra::Round, 0, Fixed::kUInt32Max);
    rules.groups = true;
    return Fixed::parse(text, rules, kopecks);
}

QString storedName(const QString &name)
{
    int i = 0;
    while (i < name.size() && name.at(i) == QLatin1Char(' '))
        ++i;
    QString s = name.mid(i);
    if (s.startsWith(QLatin1Char('"'))) {
        int j = 1;
        while (j < s.size() && s.at(j) == QLatin1Char(' '))
            ++j;
        s = QLatin1Char('"') + s.mid(j);
    }
    return s;
}

QString encodingMismatch(const QByteArray &data, QTextCodec *codec)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    utf8->toUnicode(data.constData(), data.size(), &state);
    const bool validUtf8 = state.invalidChars == 0;
    if (!codec) {
        if (validUtf8)
            return QString();
        // The first line that is not UTF-8, for the user to look at.
        int line = 1;
        for (const QByteArray &l : data.split('\n')) {
            QTextCodec::ConverterState s;
            utf8->toUnicode(l.constData(), l.size(), &s);
            if (s.invalidChars)
                break;
            ++line;
        }
        return QTab::tr("Файл не в кодуванні UTF-8 (рядок %1): мабуть, його збережено у Windows-1251. "
                        "Імпортуйте його як \"*.csv (cp1251) (;)\". Нічого не змінено.")
            .arg(line);
    }
    bool ascii = true;
    for (char c : data)
        ascii = ascii && uchar(c) < 0x80;
    // A byte order mark declares UTF-8 whatever follows it.
    if (!data.startsWith("\xEF\xBB\xBF") && (!validUtf8 || ascii))
        return QString();
    return QTab::tr("Файл збережено в кодуванні UTF-8, а не Windows-1251. Імпортуйте його як "
                    "\"*.csv (utf8) (;)\". Нічого не змінено.");
}

Line check(const Record &record, QTextCodec *codec)
{
    Line l;
    if (record.fields.size() < 3) {
        l.verdict = Verdict::BadColumns;
        return l;
    }
    auto decode = [codec](const QByteArray &b) { return codec ? codec->toUnicode(b) : QString::fromUtf8(b); };
    l.name = decode(record.fields.at(0));
    const QByteArray &code = record.fields.at(1);
    l.rawBarcode = decode(code);
    l.lengthOk = code.size() == 13 || code.size() == 8;
    bool digits = true;
    for (char c : code)
        digits = digits && c >= '0' && c <= '9';
    if (!l.lengthOk || !digits) {
        l.verdict = Verdict::BadBarcode;
        return l;
    }
    l.barcode = QString::fromLatin1(code);
    const QChar digit = QLatin1Char(QTab::CSEAN13(l.barcode, code.size() - 1));
    if (l.barcode.at(code.size() - 1) != digit) {
        l.barcode[code.size() - 1] = digit;
        l.checkDigitFixed = true;
    }
    l.priceText = decode(record.fields.at(2)).trimmed();
    qint64 price = 0;
    if (!parsePrice(l.priceText, &price)) {
        l.verdict = Verdict::BadPrice;
        return l;
    }
    l.price = price;
    if (price == 0)
        l.verdict = Verdict::ZeroPrice;
    return l;
}

} // namespace PriceCsv
