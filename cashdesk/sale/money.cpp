/*
 * Turns model cells into exact integer amounts and types keypad digits into a fixed-width amount
 * text, both without floating point.
 */
#include "money.h"

namespace Money {

qint64 cellFixed(const QVariant &v, int scale)
{
    if (!v.isValid() || v.isNull())
        return 0;
    // unit is 10^scale, so at scale 2 the integer cell 7 reads 700.
    qint64 unit = 1;
    for (int k = 0; k < scale; ++k)
        unit *= 10;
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
    // Any other type goes through parseFixed on its text and reads 0 when that fails.
    qint64 out = 0;
    if (v.toString().trimmed().isEmpty() || !parseFixed(v.toString(), scale, &out))
        return 0;
    return out;
}

QString shiftDigit(const QString &text, QChar key, int pointPos)
{
    QString t = text.size() >= 10 ? text.right(10) : text.rightJustified(10, QLatin1Char(' '));
    const QChar blank = QLatin1Char(' '), zero = QLatin1Char('0');
    // With pointPos 7, "      0.01" plus 2 keeps the whole places and gives "      0.12"; "
    // 1.23" plus 4 first shifts them left and gives "     12.34".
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

} // namespace Money
