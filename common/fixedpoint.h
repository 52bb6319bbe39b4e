#pragma once
// Money and quantities as whole units of 10^-scale: kopecks and hundredths of
// a percent (scale 2), thousandths of a kilogram or piece (scale 3). Texts are
// read and written without floating point, so 0.1 + 0.2 stays 0.30.
//
// Rounding is half away from zero everywhere: 0.005 -> 0.01 and
// -0.005 -> -0.01, so a sale and its return round to the same amount.
#include <QString>
#include <QtGlobal>

namespace Fixed {

// Ranges of the integer columns amounts are stored in.
constexpr qint64 kUInt32Max = 4294967295LL;
constexpr qint64 kInt32Min = -2147483648LL;
constexpr qint64 kInt32Max = 2147483647LL;
// Largest magnitude a text may denote at all (18 digits of units), so that a
// few of them still add up inside 64 bits.
constexpr qint64 kLimit = 999999999999999999LL;

// What to do with more decimals than the scale holds: refuse the text, round
// half away from zero, or drop them (toward zero).
enum class Extra { Refuse, Round, Drop };

// How one field's text is read.
struct Rules {
    int scale = 2;
    Extra extra = Extra::Refuse;
    qint64 min = -kLimit;       // the column's range, in units
    qint64 max = kLimit;
    bool emptyIsZero = false;   // a blank text reads 0
    bool groups = false;        // blanks (space, no-break space) between groups of three whole digits
};

inline Rules rules(int scale, Extra extra, qint64 min = -kLimit, qint64 max = kLimit, bool emptyIsZero = false)
{
    Rules r;
    r.scale = scale;
    r.extra = extra;
    r.min = min;
    r.max = max;
    r.emptyIsZero = emptyIsZero;
    return r;
}

// Reads "12.50", "12,5", " -7 ", "+.5", "5." (blanks around, an optional sign,
// ASCII digits, a point or a comma) as units of 10^-scale. Returns false and
// leaves *out (may be null) as it was for anything else, for too many
// decimals under Extra::Refuse and for a value outside [min, max].
bool parse(const QString &text, const Rules &rules, qint64 *out);

// value / 10^scale with exactly `scale` decimals and a point: "12.50",
// "-0.30"; scale 0 gives the bare integer.
QString text(qint64 value, int scale);

// num / den rounded half away from zero, with the sign of the quotient
// (-7 / -2 is 4). A zero divisor gives 0.
qint64 divRound(qint64 num, qint64 den);
// a * b / den rounded the same way; the product is never truncated.
qint64 mulDivRound(qint64 a, qint64 b, qint64 den);

} // namespace Fixed
