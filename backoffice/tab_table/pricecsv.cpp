#include "pricecsv.h"

#include <QTextCodec>

#include "fixedpoint.h"
#include "qtab.h"

namespace PriceCsv {

namespace {

// Length of the line end at data[at], 0 when none. With ent a line feed,
// CR LF, a lone CR (older Mac CSV) and LF are all line ends.
int lineEnd(const QByteArray &data, int at, char ent)
{
    const char c = data[at];
    if (c == ent)
        return 1;
    if (ent == '\n' && c == '\r')
        return at + 1 < data.size() && data[at + 1] == '\n' ? 2 : 1;
    return 0;
}

// The quoted field that starts at the quote data[at]: true when its closing
// quote stands right before sep, a line end or the end of the file. Then
// *value holds it ("" read as one quote, each line end as one blank), *end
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
            *end = k;
            return k == n || data[k] == sep || lineEnd(data, k, ent) > 0;
        }
        if (const int len = lineEnd(data, j, ent)) {
            ++*breaks;
            *value += ' ';
            j += len - 1;
        } else {
            *value += c;
        }
    }
    return false;
}

// Control characters (C0, DEL, C1) never belong in a name, barcode or price.
bool isControl(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

int controlAt(const QString &text)
{
    for (int i = 0; i < text.size(); ++i)
        if (isControl(text.at(i)))
            return i;
    return -1;
}

bool isUtf8(const QByteArray &data)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(data.constData(), data.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// The physical lines of the file (CR, LF and CR LF all end one).
QList<QByteArray> physicalLines(const QByteArray &data)
{
    QList<QByteArray> lines;
    int from = 0;
    for (int i = 0; i < data.size(); ++i) {
        if (const int len = lineEnd(data, i, '\n')) {
            lines << data.mid(from, i - from);
            i += len - 1;
            from = i + 1;
        }
    }
    lines << data.mid(from);
    return lines;
}

// The first line that is not UTF-8, from 1.
int firstNonUtf8Line(const QByteArray &data)
{
    int line = 1;
    for (const QByteArray &l : physicalLines(data)) {
        if (!isUtf8(l))
            break;
        ++line;
    }
    return line;
}

// A valid UTF-8 text read as Windows-1251 is plausible only when each of its
// multi-byte sequences reads as a letter followed by Ukrainian letters or
// closing punctuation ("ВІ", "ЦІ", "СЇ"). UTF-8 Cyrillic read so turns
// nearly every letter into Р or С and a sign ("Молоко" reads "РњРѕР»РѕРєРѕ").
bool plausibleCp1251(const QByteArray &data)
{
    // І і Ї ї Є є Ґ ґ Ё ё, » ’ ” … – — and the no-break space in Windows-1251.
    static const QByteArray follow("\xB2\xB3\xAF\xBF\xAA\xBA\xA5\xB4\xA8\xB8\xBB\x92\x94\x85\x96\x97\xA0");
    for (char c : data) {
        const uchar b = uchar(c);
        if (b >= 0x80 && b < 0xC0 && !follow.contains(c))
            return false;
    }
    return true;
}

// The same text read as UTF-8 is plausible when it holds only letters and
// signs a price list uses: Cyrillic, Latin, typographic punctuation.
bool plausibleUtf8(const QString &text)
{
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        const bool ok = u < 0x80 || (u >= 0xA0 && u <= 0x17F) || (u >= 0x400 && u <= 0x45F) || u == 0x490
                        || u == 0x491 || (u >= 0x2010 && u <= 0x2044) || u == 0x20AC || u == 0x2116 || u == 0x2122;
        if (!ok)
            return false;
    }
    return true;
}

// The first line whose UTF-8 reading is not plausible, from 1.
int firstImplausibleLine(const QByteArray &data)
{
    int line = 1;
    for (const QByteArray &l : physicalLines(data)) {
        if (!plausibleUtf8(QString::fromUtf8(l.constData(), l.size())))
            break;
        ++line;
    }
    return line;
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
            if (const int len = lineEnd(data, i, ent)) {
                i += len;
                ++line;
                ended = true;
                break;
            }
            const char c = data[i++];
            if (c == sep) {
                r.fields << field;
                field = QByteArray();
                fieldStart = true;
                continue;
            }
            // This byte and the plain ones after it, at once.
            int j = i;
            while (j < n && data[j] != sep && data[j] != ent && !(ent == '\n' && data[j] == '\r'))
                ++j;
            field.append(data.constData() + i - 1, j - i + 1);
            i = j;
        }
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
    // Its NUL bytes and two-byte units would read as control characters
    // and broken columns under either choice.
    if ((data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) && data.indexOf('\0', 2) >= 0)
        return QTab::tr("Файл збережено в кодуванні UTF-16. Збережіть його як CSV у кодуванні UTF-8 або "
                        "Windows-1251 та імпортуйте знову. Нічого не змінено.");
    const bool bom = data.startsWith("\xEF\xBB\xBF");
    const bool validUtf8 = isUtf8(data);
    // The mark says UTF-8 and the text says otherwise: neither choice reads it.
    if (bom && !validUtf8)
        return QTab::tr("Файл починається з позначки UTF-8, але рядок %1 не в кодуванні UTF-8. "
                        "Збережіть файл заново в одному кодуванні. Нічого не змінено.")
            .arg(firstNonUtf8Line(data));
    bool ascii = true;
    for (char c : data)
        ascii = ascii && uchar(c) < 0x80;
    // Text beyond ASCII that is valid UTF-8 but reads only as Windows-1251
    // (upper-case "ВІ ЦІ" is valid UTF-8 for "² ֲ").
    const bool onlyCp1251 = !bom && validUtf8 && !ascii && plausibleCp1251(data)
                            && !plausibleUtf8(QString::fromUtf8(data.constData(), data.size()));
    if (!codec) {
        if (validUtf8 && !onlyCp1251)
            return QString();
        return QTab::tr("Файл не в кодуванні UTF-8 (рядок %1): мабуть, його збережено у Windows-1251. "
                        "Імпортуйте його як \"*.csv (cp1251) (;)\". Нічого не змінено.")
            .arg(validUtf8 ? firstImplausibleLine(data) : firstNonUtf8Line(data));
    }
    // Windows-1251 chosen: refused on a byte order mark, or on valid UTF-8
    // beyond ASCII that does not read as Windows-1251, whatever its
    // characters: read as Windows-1251 it would be stored garbled.
    if (!bom && (!validUtf8 || ascii || plausibleCp1251(data)))
        return QString();
    return QTab::tr("Файл збережено в кодуванні UTF-8, а не Windows-1251. Імпортуйте його як "
                    "\"*.csv (utf8) (;)\". Нічого не змінено.");
}

QString visible(QString text)
{
    for (QChar &c : text)
        if (isControl(c))
            c = QChar(QChar::ReplacementCharacter);
    return text;
}

Line check(const Record &record, QTextCodec *codec)
{
    Line l;
    if (record.fields.size() < 3) {
        l.verdict = Verdict::BadColumns;
        return l;
    }
    // Every byte of the field: a NUL must not end the text early.
    auto decode = [codec](const QByteArray &b) {
        return codec ? codec->toUnicode(b) : QString::fromUtf8(b.constData(), b.size());
    };
    l.name = decode(record.fields.at(0));
    if (const int at = controlAt(l.name); at >= 0) {
        l.verdict = Verdict::BadName;
        l.control = l.name.at(at).unicode();
        return l;
    }
    const QByteArray &code = record.fields.at(1);
    l.rawBarcode = decode(code);
    if (const int at = controlAt(l.rawBarcode); at >= 0) {
        l.verdict = Verdict::BadBarcode;
        l.control = l.rawBarcode.at(at).unicode();
        return l;
    }
    l.lengthOk = code.size() == 13 || code.size() == 8;
    bool digits = true;
    for (char c : code)
        digits = digits && c >= '0' && c <= '9';
    if (!l.lengthOk || !digits) {
        l.verdict = Verdict::BadBarcode;
        return l;
    }
    l.barcode = QString::fromLatin1(code.constData(), code.size());
    const QChar digit = QLatin1Char(QTab::CSEAN13(l.barcode, code.size() - 1));
    if (l.barcode.at(code.size() - 1) != digit) {
        l.barcode[code.size() - 1] = digit;
        l.checkDigitFixed = true;
    }
    const QString price = decode(record.fields.at(2));
    if (const int at = controlAt(price); at >= 0) {
        l.verdict = Verdict::BadPrice;
        l.control = price.at(at).unicode();
        l.priceText = visible(price).trimmed();
        return l;
    }
    l.priceText = price.trimmed();
    qint64 kopecks = 0;
    if (!parsePrice(l.priceText, &kopecks)) {
        l.verdict = Verdict::BadPrice;
        return l;
    }
    l.price = kopecks;
    if (kopecks == 0)
        l.verdict = Verdict::ZeroPrice;
    return l;
}

} // namespace PriceCsv
