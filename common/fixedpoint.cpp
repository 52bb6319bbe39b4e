#include "fixedpoint.h"

#include <QVarLengthArray>

#include <limits>

namespace Fixed {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Thousands separators of typed and exported figures.
bool isGroupBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F);
}

quint64 power10(int n)
{
    quint64 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

} // namespace

bool parse(const QString &text, const Rules &rules, qint64 *out)
{
    const int scale = qBound(0, rules.scale, 17);
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        if (!rules.emptyIsZero || rules.min > 0 || rules.max < 0)
            return false;
        if (out)
            *out = 0;
        return true;
    }
    int i = 0;
    bool negative = false;
    if (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))
        negative = t[i++] == QLatin1Char('-');

    // Digits are gathered as units; past the limit the text is refused, so
    // this never wraps.
    const quint64 cap = quint64(kLimit);
    quint64 units = 0;
    bool tooBig = false;
    auto push = [&](QChar c) {
        units = units * 10 + quint64(c.unicode() - '0');
        tooBig = tooBig || units > cap;
        if (tooBig)
            units = cap + 1;
    };

    int digits = 0;
    int groupLen = 0;
    bool grouped = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (isDigit(c)) {
            push(c);
            ++digits;
            ++groupLen;
        } else if (rules.groups && isGroupBlank(c)) {
            // "1 234" and "12 345 678", never "1 23" or "1  234".
            if (groupLen == 0 || groupLen > 3 || (grouped && groupLen != 3))
                return false;
            grouped = true;
            groupLen = 0;
        } else {
            break;
        }
    }
    if (grouped && groupLen != 3)
        return false;

    int fracDigits = 0; // decimals kept
    bool firstDropped = true;
    bool roundUp = false;
    if (i < t.size() && (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(','))) {
        for (++i; i < t.size() && isDigit(t[i]); ++i, ++digits) {
            if (fracDigits < scale) {
                push(t[i]);
                ++fracDigits;
                continue;
            }
            // Past the scale: trailing zeros are exact, any other digit is not.
            if (t[i] != QLatin1Char('0') && rules.extra == Extra::Refuse)
                return false;
            if (firstDropped)
                roundUp = rules.extra == Extra::Round && t[i] >= QLatin1Char('5');
            firstDropped = false;
        }
    }
    if (i != t.size() || digits == 0)
        return false;
    for (int k = fracDigits; k < scale && !tooBig; ++k) {
        units *= 10;
        tooBig = units > cap;
    }
    if (roundUp)
        ++units;
    if (tooBig || units > cap)
        return false;
    const qint64 value = negative ? -qint64(units) : qint64(units);
    if (value < rules.min || value > rules.max)
        return false;
    if (out)
        *out = value;
    return true;
}

QString text(qint64 value, int scale)
{
    if (scale <= 0)
        return QString::number(value);
    const quint64 unit = power10(qMin(scale, 18));
    const bool negative = value < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    // Written from the right into one buffer: lists show this for every row.
    // Sign, 20 digits of units, point, the decimals padded to scale.
    QVarLengthArray<char, 64> buf(22 + scale);
    char *const end = buf.data() + buf.size();
    char *p = end;
    quint64 fraction = magnitude % unit, units = magnitude / unit;
    for (int i = 0; i < scale; ++i, fraction /= 10)
        *--p = char('0' + fraction % 10);
    *--p = '.';
    do
        *--p = char('0' + units % 10);
    while (units /= 10);
    if (negative)
        *--p = '-';
    return QString::fromLatin1(p, int(end - p));
}

qint64 mulDivRound(qint64 a, qint64 b, qint64 den)
{
    if (den == 0)
        return 0;
    __int128 n = __int128(a) * b;
    __int128 d = den;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const bool negative = n < 0;
    const __int128 q = ((negative ? -n : n) + d / 2) / d;
    const __int128 top = std::numeric_limits<qint64>::max();
    const __int128 clipped = q > top ? top : q;
    return qint64(negative ? -clipped : clipped);
}

qint64 divRound(qint64 num, qint64 den)
{
    return mulDivRound(num, 1, den);
}

qint64 rounded(const QString &text, int scale, bool *ok)
{
    qint64 v = 0;
    const bool read = parse(text, rules(scale, Extra::Round), &v);
    if (ok)
        *ok = read;
    return v;
}

qint64 cell(const QVariant &v, int scale)
{
    if (!v.isValid() || v.isNull())
        return 0;
    const qint64 unit = qint64(power10(qBound(0, scale, 18)));
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong() * unit;
    case QMetaType::Bool:
        return v.toBool() ? unit : 0;
    default:
        break;
    }
    qint64 out = 0;
    if (v.toString().trimmed().isEmpty() || !exact(v.toString(), scale, &out))
        return 0;
    return out;
}

qint64 typedPrice(const QString &text, bool *ok)
{
    // The price validators admit any one character between hryvnias and
    // kopecks; it is read as the point.
    QString t = text.trimmed();
    int i = 0;
    while (i < t.size() && isDigit(t.at(i)))
        ++i;
    if (i < t.size() && t.at(i) != QLatin1Char('-') && t.at(i) != QLatin1Char('+'))
        t[i] = QLatin1Char('.');
    qint64 v = 0;
    const bool read = parse(t, rules(2, Extra::Round, 0, kUInt32Max, true), &v);
    if (ok)
        *ok = read;
    return v;
}

QString shiftDigit(const QString &text, QChar key, int pointPos)
{
    QString t = text.size() >= 10 ? text.right(10) : text.rightJustified(10, QLatin1Char(' '));
    const QChar blank = QLatin1Char(' '), zero = QLatin1Char('0');
    if (!(t[pointPos - 2] == blank && t[pointPos - 1] == zero)) {
        for (int i = 0; i < pointPos - 1; ++i)
            t[i] = t[i + 1];
    }
    t[pointPos - 1] = t[pointPos + 1];
    for (int i = pointPos + 1; i < 9; ++i)
        t[i] = t[i + 1];
    t[9] = key;
    for (int i = 0; i < pointPos - 1 && t[i] == zero; ++i)
        t[i] = blank;
    return t;
}

} // namespace Fixed
