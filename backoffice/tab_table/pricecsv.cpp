#include "pricecsv.h"

#include <QTextCodec>

#include "qtab.h"

namespace PriceCsv {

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
        while (i < n) {
            const char c = data[i];
            if (c == '"' && field.isEmpty()) {
                // Quoted field: up to the quote that is not doubled. It never
                // runs past the line end, so a stray quote costs one line only.
                ++i;
                while (i < n && data[i] != ent) {
                    if (data[i] == '"') {
                        if (i + 1 < n && data[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += data[i++];
                }
                continue;
            }
            ++i;
            if (c == sep) {
                r.fields << field;
                field = QByteArray();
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

bool parsePrice(const QByteArray &text, qint64 *kopecks)
{
    const QByteArray t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    qint64 whole = 0;
    int digits = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) {
        whole = whole * 10 + (t[i] - '0');
        if (whole > 100000000000LL)
            return false;
    }
    int frac = 0, fracDigits = 0;
    bool roundUp = false;
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) {
            if (fracDigits < 2)
                frac = frac * 10 + (t[i] - '0');
            else if (fracDigits == 2)
                roundUp = t[i] >= '5';
            ++fracDigits;
        }
    }
    if (i != t.size() || digits == 0)
        return false;
    if (fracDigits == 1)
        frac *= 10;
    const qint64 v = whole * 100 + frac + (roundUp ? 1 : 0);
    *kopecks = negative ? -v : v;
    return true;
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
    qint64 price = 0;
    if (!parsePrice(record.fields.at(2), &price) || price < 0 || price > 4294967295LL) {
        l.verdict = Verdict::BadPrice;
        return l;
    }
    l.price = price;
    if (price == 0)
        l.verdict = Verdict::ZeroPrice;
    return l;
}

} // namespace PriceCsv
