#pragma once
// Money and quantities as whole units of 10^-scale: kopecks and hundredths of
// a percent (scale 2), thousandths of a kilogram or piece (scale 3). Texts are
// read and written without floating point, so 0.1 + 0.2 stays 0.30.
//
// Rounding is half away from zero everywhere: 0.005 -> 0.01 and
// -0.005 -> -0.01, so a sale and its return round to the same amount.
#include <QString>
#include <QVariant>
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

// ---- The money and quantity helpers every window uses.

// Kopecks as hryvnias ("12.50"), thousandths as kilograms or pieces ("1.250").
inline QString money(qint64 kopecks) { return text(kopecks, 2); }
inline QString qty(qint64 thousandths) { return text(thousandths, 3); }
// Piece goods are shown whole (rounded), weighed goods with 3 decimals.
inline QString count(qint64 thousandths, bool piece)
{
    return piece ? QString::number(divRound(thousandths, 1000)) : qty(thousandths);
}

// A text with no more decimals than the scale holds ("1.500" is exact at
// scale 2, "1.005" is not); false and *out untouched otherwise.
inline bool exact(const QString &text, int scale, qint64 *out)
{
    return parse(text, rules(scale, Extra::Refuse), out);
}
// A text rounded half away from zero to the scale; 0 and *ok false for
// anything that is no number.
qint64 rounded(const QString &text, int scale, bool *ok = nullptr);
// How a value read from the server came out.
enum class Read {
    Ok,   // converted; *out holds it
    Null, // SQL NULL (a SUM of no rows, an outer join's missing side)
    Bad   // no number, past the limit, or more decimals than allowed
};
// A number as the server sent it, in units of 10^-scale, whatever its type:
// an integer exactly, a DECIMAL (text) exactly as parse() reads it, and a
// floating-point value exactly as the binary number it is (never through its
// text, which Qt writes as "1e+06"). Decimals past the scale follow `extra`.
// *out (may be null) is set only for Read::Ok.
Read fromServer(const QVariant &value, int scale, Extra extra, qint64 *out);
// The same where NULL means none of it (a SUM over no rows): 0. False (and
// *out untouched) for a value that cannot be converted.
bool serverUnits(const QVariant &value, int scale, Extra extra, qint64 *out);

// Whole units (kopecks, thousandths) the server sent, as a window shows
// them: NULL as 0, and a value that cannot be read as "помилка", never as a
// made-up 0.
QString serverText(const QVariant &units, int decimals);
QString serverMoney(const QVariant &kopecks);
QString serverQty(const QVariant &thousandths);
QString serverCount(const QVariant &thousandths, bool piece);

// A model cell: a number of whole units of 10^0 as fromServer() reads it
// (a bool 1 or 0), to the scale exactly; 0 for an empty cell and for what
// cannot be read.
qint64 cell(const QVariant &value, int scale);
// Kopecks of a price typed in hryvnias: digits, then any one separator and
// digits, rounded to the kopeck; empty is 0. *ok false (and 0) for any other
// text, a negative price or one past the unsigned column.
qint64 typedPrice(const QString &text, bool *ok = nullptr);

// Cost of a line: price (kopecks) x quantity (thousandths), to the kopeck.
inline qint64 lineCost(qint64 priceKop, qint64 qtyThousandths) { return mulDivRound(priceKop, qtyThousandths, 1000); }
// Share of an amount at a rate in hundredths of a percent (500 = 5 %).
inline qint64 percentOf(qint64 amount, qint64 rateHundredths) { return mulDivRound(amount, rateHundredths, 10000); }

// One digit typed into a ten-character amount text whose point stands at
// `pointPos`: the digits move in from the right through the point, the
// leftmost digit drops out when the whole places are full, and leading zeros
// become blanks ("      0.00" + 1, 2, 3, 4 -> "     12.34").
QString shiftDigit(const QString &text, QChar key, int pointPos);

} // namespace Fixed
