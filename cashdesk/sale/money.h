#pragma once
// Exact fixed-point texts of the till: money in kopecks ("12.50"), quantities
// in thousandths ("1.250"). Nothing here goes through floating point.
#include "fixedpoint.h"

#include <QString>
#include <QVariant>

namespace Money {

// value / 10^scale as text with exactly `scale` decimals and a full stop.
inline QString fixedText(qint64 value, int scale) { return Fixed::text(value, scale); }
inline QString text(qint64 kopecks) { return fixedText(kopecks, 2); }
inline QString qtyText(qint64 thousandths) { return fixedText(thousandths, 3); }

// Reads "12.50", "12,5", " 7", "-0.30" (blanks around, a full stop or a comma)
// as an integer of 10^-scale units. False for anything else, or for more
// decimals than the scale holds ("1.005" at scale 2; "1.500" is exact).
inline bool parseFixed(const QString &text, int scale, qint64 *out)
{
    return Fixed::parse(text, Fixed::rules(scale, Fixed::Extra::Refuse), out);
}
// The same for a model cell: an integer value is whole units, a text is parsed;
// an empty cell reads 0. Returns 0 for what cannot be read.
qint64 cellFixed(const QVariant &v, int scale);
inline qint64 cellKop(const QVariant &v) { return cellFixed(v, 2); }
inline qint64 cellQty(const QVariant &v) { return cellFixed(v, 3); }

// The one rounding rule of the receipt: half away from zero, to a whole unit.
using Fixed::divRound;
// Cost of a line: price (kopecks) x quantity (thousandths), to the kopeck.
inline qint64 lineCost(qint64 priceKop, qint64 qtyThousandths) { return Fixed::mulDivRound(priceKop, qtyThousandths, 1000); }
// Share of an amount at a rate in hundredths of a percent (500 = 5 %).
inline qint64 percentOf(qint64 amount, qint64 rateHundredths) { return Fixed::mulDivRound(amount, rateHundredths, 10000); }

// One digit typed into a ten-character amount text whose point stands at
// `pointPos`: the digits move in from the right through the point, the
// leftmost digit drops out when the whole places are full, and leading zeros
// become blanks ("      0.00" + 1, 2, 3, 4 -> "     12.34").
QString shiftDigit(const QString &text, QChar key, int pointPos);

} // namespace Money
