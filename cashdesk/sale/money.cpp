#include "money.h"

namespace Money {

QString fixedText(qint64 value, int scale)
{
    qint64 unit = 1;
    for (int i = 0; i < scale; ++i)
        unit *= 10;
    const bool negative = value < 0;
    const quint64 abs = negative ? quint64(-(value + 1)) + 1 : quint64(value);
    QString out = QString::number(abs / quint64(unit));
    if (scale > 0)
        out += QLatin1Char('.') + QString::number(abs % quint64(unit)).rightJustified(scale, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + out : out;
}

bool parseFixed(const QString &text, int scale, qint64 *out)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        negative = t[i++] == QLatin1Char('-');
    qint64 whole = 0;
    int wholeDigits = 0;
    while (i < t.size() && t[i].isDigit()) {
        if (whole > (qint64(1) << 50))
            return false;
        whole = whole * 10 + t[i++].digitValue();
        ++wholeDigits;
    }
    qint64 frac = 0;
    int fracDigits = 0;
    if (i < t.size() && (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(','))) {
        ++i;
        while (i < t.size() && t[i].isDigit()) {
            if (++fracDigits > scale)
                return false;
            frac = frac * 10 + t[i++].digitValue();
        }
    }
    if (i != t.size() || wholeDigits + fracDigits == 0)
        return false;
    for (int k = fracDigits; k < scale; ++k)
        frac *= 10;
    qint64 unit = 1;
    for (int k = 0; k < scale; ++k)
        unit *= 10;
    const qint64 v = whole * unit + frac;
    if (out)
        *out = negative ? -v : v;
    return true;
}

qint64 cellFixed(const QVariant &v, int scale)
{
    if (!v.isValid() || v.isNull())
        return 0;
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
    qint64 out = 0;
    if (v.toString().trimmed().isEmpty() || !parseFixed(v.toString(), scale, &out))
        return 0;
    return out;
}

qint64 divRound(qint64 num, qint64 den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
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

} // namespace Money
