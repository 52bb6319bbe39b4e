/*
 * Integer helpers between decimal text and scaled whole numbers. scaled reads text as its value
 * times 10^digits, fixed prints such a value back with a decimal point, and divRound divides with
 * halves rounded away from zero.
 */
#include "regsaleunits.h"

namespace RegSaleUnits {

// A divisor of zero or less gives 0; 7/2 gives 4 and -7/2 gives -4.
qint64 divRound(qint64 a, qint64 b)
{
    if (b <= 0)
        return 0;
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// "12.345" with 2 digits: whole 12, fraction 34, and the next digit 5 rounds up, giving 1235;
// "1.5" pads to 150. Only the first surplus digit decides rounding. More than 15 whole digits, any
// other character, or no digits at all give 0 with ok false.
qint64 scaled(const QString &text, int digits, bool *ok)
{
    if (ok)
        *ok = false;
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    qint64 whole = 0;
    int wholeDigits = 0;
    while (i < t.size() && t[i].isDigit() && wholeDigits < 15) {
        whole = whole * 10 + t[i++].digitValue();
        ++wholeDigits;
    }
    qint64 frac = 0;
    int fracDigits = 0;
    bool roundUp = false;
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        ++i;
        while (i < t.size() && t[i].isDigit()) {
            if (fracDigits < digits) {
                frac = frac * 10 + t[i].digitValue();
                ++fracDigits;
            } else if (fracDigits == digits) {
                roundUp = t[i].digitValue() >= 5;
                ++fracDigits;
            }
            ++i;
        }
    }
    if (i != t.size() || (wholeDigits == 0 && fracDigits == 0))
        return 0;
    for (int d = qMin(fracDigits, digits); d < digits; ++d)
        frac *= 10;
    qint64 scale = 1;
    for (int d = 0; d < digits; ++d)
        scale *= 10;
    qint64 v = whole * scale + frac + (roundUp ? 1 : 0);
    if (ok)
        *ok = true;
    return negative ? -v : v;
}

// -1523 with 2 digits prints "-15.23"; 5 prints "0.05" through zero padding.
QString fixed(qint64 value, int digits)
{
    if (digits <= 0)
        return QString::number(value);
    qint64 scale = 1;
    for (int d = 0; d < digits; ++d)
        scale *= 10;
    const bool negative = value < 0;
    const quint64 a = negative ? quint64(-value) : quint64(value);
    return QString("%1%2.%3")
        .arg(negative ? "-" : "")
        .arg(a / quint64(scale))
        .arg(a % quint64(scale), digits, 10, QChar('0'));
}

} // namespace RegSaleUnits
