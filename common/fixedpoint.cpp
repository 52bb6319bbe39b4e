/*
 * Converts between texts, server values and whole units of 10^-scale using only integer
 * arithmetic. parse is the one text reader: rounded, typedPrice and the text branch of fromServer
 * all go through it with different Rules. fromServer also reads integers and doubles; serverUnits
 * turns its NULL into 0, and the server* helpers show "помилка" for what cannot be read. text
 * writes units back, and mulDivRound forms 128-bit products rounded half away from zero.
 */
#include "fixedpoint.h"

#include <QVarLengthArray>

#include <cmath>
#include <functional>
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

// Callers keep n at 18 or below, and 10^18 fits 64 bits.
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
    // A scale outside 0..17 is clamped; a negative scale reads whole units.
    const int scale = qBound(0, rules.scale, 17);
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        // A blank text is 0 only when the rules allow it and 0 lies in [min, max]; a range of
        // 1..100 refuses it.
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
    // Once units pass kLimit they stay pinned at kLimit+1 (10^18), so later digits cannot wrap:
    // 10^18*10+9 is still below 2^64.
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
            // Reached only after the checks: a group length of 0 refuses a leading or doubled
            // blank, over 3 refuses "1234 567", and after the first group every group must be
            // exactly 3.
            grouped = true;
            groupLen = 0;
        } else {
            break;
        }
    }
    // The group before the point is checked too: "1 23" ends with a group of 2 and is refused.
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
            // Only the first dropped digit decides rounding. At scale 2, "1.005" reads 100 units
            // and becomes 101, while "1.0049" stays 100. Under Drop, roundUp stays false.
            if (firstDropped)
                roundUp = rules.extra == Extra::Round && t[i] >= QLatin1Char('5');
            firstDropped = false;
        }
    }
    // Trailing text fails, and so does a text with no digit at all ("-", "."). "5." passes because
    // its whole digit counts.
    if (i != t.size() || digits == 0)
        return false;
    // Fills in missing decimals: "12.5" at scale 2 has 125 units after one decimal and becomes
    // 1250.
    for (int k = fracDigits; k < scale && !tooBig; ++k) {
        units *= 10;
        tooBig = units > cap;
    }
    // Rounding is applied to the magnitude before the sign, so "-1.005" gives -101, half away from
    // zero.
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
    // Negating in unsigned arithmetic keeps the most negative qint64 from overflowing.
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    // Written from the right into one buffer: lists show this for every row.
    // Sign, 20 digits of units, point, the decimals padded to scale.
    QVarLengthArray<char, 64> buf(22 + scale);
    char *const end = buf.data() + buf.size();
    char *p = end;
    // Example: -1250 at scale 2 writes fraction "50", then the point, then units "12", then the
    // sign, giving "-12.50".
    quint64 fraction = magnitude % unit, units = magnitude / unit;
    for (int i = 0; i < scale; ++i, fraction /= 10)
        *--p = char('0' + fraction % 10);
    *--p = '.';
    // do-while writes at least one whole digit, so 5 at scale 2 comes out as "0.05".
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
    // The divisor's sign moves into the numerator, leaving a positive divisor. Example: -7 / -2
    // gives n = 7, d = 2, q = (7+1)/2 = 4.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const bool negative = n < 0;
    // Adding half the divisor before truncating rounds halves away from zero: 5/2 gives 3 and -5/2
    // gives -3. A magnitude past INT64_MAX is clipped to it.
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

namespace {

// d (finite) times 10^scale as exact units: the double is m * 2^e with an
// integer m below 2^53, so the product and its remainder are computed in
// 128 bits without rounding anything but what `extra` allows.
bool doubleUnits(double d, int scale, Extra extra, qint64 *out)
{
    if (!std::isfinite(d))
        return false;
    const bool negative = d < 0;
    int e = 0;
    const double f = std::frexp(negative ? -d : d, &e); // |d| = f * 2^e, f in [0.5, 1)
    const __int128 m = __int128(std::ldexp(f, 53));     // |d| = m * 2^(e-53)
    const int shift = e - 53;
    const __int128 unit = __int128(power10(scale));
    const __int128 cap = __int128(kLimit);
    __int128 q = 0;
    if (m == 0) {
        q = 0;
    } else if (shift >= 0) {
        // m is at least 2^52, so a shift over 62 is far past kLimit. Stopping here also keeps m <<
        // shift inside 128 bits.
        if (shift > 62)
            return false;
        const __int128 whole = m << shift;
        if (whole > cap)
            return false;
        q = whole * unit;
    } else {
        const __int128 num = m * unit; // below 2^53 * 10^18 < 2^113
        if (-shift >= 120) {
            // far below one unit
            if (extra == Extra::Refuse)
                return false;
            q = 0;
        } else {
            // Example at scale 2 with d = 0.125: m = 2^52, shift = -55, num = 2^52*100, q = 12 and
            // rest = 2^54, which is half of den. Under Round the result is 13.
            const __int128 den = __int128(1) << -shift;
            q = num / den;
            const __int128 rest = num % den;
            if (rest != 0) {
                if (extra == Extra::Refuse)
                    return false;
                if (extra == Extra::Round && rest * 2 >= den)
                    ++q;
            }
        }
    }
    if (q > cap)
        return false;
    if (out)
        *out = qint64(negative ? -q : q);
    return true;
}

} // namespace

Read fromServer(const QVariant &v, int scale, Extra extra, qint64 *out)
{
    // An invalid QVariant is reported as Null as well.
    if (!v.isValid() || v.isNull())
        return Read::Null;
    const int s = qBound(0, scale, 18);
    const __int128 unit = __int128(power10(s));
    // Any 64-bit n times 10^18 fits 128 bits, so the range check sees the true product.
    auto whole = [&](__int128 n) {
        const __int128 units = n * unit;
        if (units > __int128(kLimit) || units < -__int128(kLimit))
            return Read::Bad;
        if (out)
            *out = qint64(units);
        return Read::Ok;
    };
    switch (v.userType()) {
    case QMetaType::Bool:
        return whole(v.toBool() ? 1 : 0);
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
        return whole(v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong n = v.toULongLong();
        // Unsigned values past INT64_MAX would turn negative through toLongLong, so they are
        // compared unsigned first.
        return n > qulonglong(kLimit) ? Read::Bad : whole(__int128(n));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return doubleUnits(v.toDouble(), s, extra, out) ? Read::Ok : Read::Bad;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // Text goes through parse with the full ±kLimit range and no blank groups, so a DECIMAL
        // string is read exactly; a blank string is Bad here.
        return parse(v.toString(), rules(qMin(s, 17), extra), out) ? Read::Ok : Read::Bad;
    default:
        return Read::Bad;
    }
}

bool serverUnits(const QVariant &value, int scale, Extra extra, qint64 *out)
{
    switch (fromServer(value, scale, extra, out)) {
    case Read::Ok:
        return true;
    case Read::Null:
        if (out)
            *out = 0;
        return true;
    case Read::Bad:
        break;
    }
    return false;
}

namespace {

QString shownUnits(const QVariant &value, const std::function<QString(qint64)> &shown)
{
    qint64 units = 0;
    // Scale 0 with Refuse: a value that should already be whole units but has a fraction shows
    // "помилка" instead of a rounded figure.
    if (!serverUnits(value, 0, Extra::Refuse, &units))
        return QStringLiteral("помилка");
    return shown(units);
}

} // namespace

QString serverText(const QVariant &units, int decimals)
{
    return shownUnits(units, [decimals](qint64 v) { return text(v, decimals); });
}

QString serverMoney(const QVariant &kopecks)
{
    return shownUnits(kopecks, [](qint64 v) { return money(v); });
}

QString serverQty(const QVariant &thousandths)
{
    return shownUnits(thousandths, [](qint64 v) { return qty(v); });
}

QString serverCount(const QVariant &thousandths, bool piece)
{
    return shownUnits(thousandths, [piece](qint64 v) { return count(v, piece); });
}

qint64 cell(const QVariant &v, int scale)
{
    // A blank string cell is 0 before parse, which would refuse it.
    if (v.userType() == QMetaType::QString && v.toString().trimmed().isEmpty())
        return 0;
    qint64 out = 0;
    if (fromServer(v, scale, Extra::Refuse, &out) != Read::Ok)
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
    // Example: "12р50" has its first non-digit replaced by '.', giving "12.50", which is 1250
    // kopecks. A leading sign is kept, so a minimum of 0 refuses "-5".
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
    // Works on the last ten characters, blank-padded on the left. The indexes below need pointPos
    // between 2 and 8.
    QString t = text.size() >= 10 ? text.right(10) : text.rightJustified(10, QLatin1Char(' '));
    const QChar blank = QLatin1Char(' '), zero = QLatin1Char('0');
    // A lone 0 before the point is overwritten instead of pushed left. Example at pointPos 7:
    // after 1, 2 and 3, " 0" has become " 1", and only the 4 shifts the whole digits, giving "
    // 12.34".
    if (!(t[pointPos - 2] == blank && t[pointPos - 1] == zero)) {
        for (int i = 0; i < pointPos - 1; ++i)
            t[i] = t[i + 1];
    }
    t[pointPos - 1] = t[pointPos + 1];
    for (int i = pointPos + 1; i < 9; ++i)
        t[i] = t[i + 1];
    t[9] = key;
    // Stops before the last whole place, so "0.05" keeps its 0.
    for (int i = 0; i < pointPos - 1 && t[i] == zero; ++i)
        t[i] = blank;
    return t;
}

} // namespace Fixed
