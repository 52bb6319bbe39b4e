#pragma once
// The goods-movement tab keeps its figures as display text (kilograms with 3
// decimals, whole pieces, hryvnias with 2 decimals); the postings need whole
// thousandths and kopecks. Converting through decimal text and integers keeps
// 0.1 + 0.2 at 0.30 and a 0.005 boundary rounding up.
#include "fixedpoint.h"

namespace RegSaleUnits {

// Decimal text ("12.34", "-1,5", "5") times 10^digits, rounded half away from
// zero; 0 and *ok false for anything that is no number.
inline qint64 scaled(const QString &text, int digits, bool *ok = nullptr)
{
    qint64 v = 0;
    const bool read = Fixed::parse(text, Fixed::rules(digits, Fixed::Extra::Round), &v);
    if (ok)
        *ok = read;
    return v;
}
using Fixed::divRound;
// A scaled value as fixed-point text with the given decimals ("15.23").
inline QString fixed(qint64 value, int digits) { return Fixed::text(value, digits); }

inline qint64 thousandths(const QString &text) { return scaled(text, 3); }
inline qint64 kopecks(const QString &text) { return scaled(text, 2); }
inline QString moneyText(qint64 kop) { return fixed(kop, 2); }
// Piece goods are shown whole, weighed goods in kilograms with 3 decimals.
inline QString countText(qint64 thousandths, bool piece)
{
    return piece ? QString::number(divRound(thousandths, 1000)) : fixed(thousandths, 3);
}
// Cost of a line: quantity (thousandths) times unit price (kopecks), in kopecks.
inline qint64 lineCost(qint64 thousandths, qint64 priceKop) { return Fixed::mulDivRound(thousandths, priceKop, 1000); }

} // namespace RegSaleUnits
