/*
 * Builds the register's JSON receipt fragments as text. Amounts in kopecks and quantities in
 * thousandths become decimal numbers, and free text is escaped for JSON strings. Each line helper
 * yields one object followed by a comma, for the caller to join into a receipt array; cashDocument
 * instead returns a whole cash document.
 */
#include "lfdocument.h"

#include "fixedpoint.h"

namespace lf {

// Its payment sum is the goods line's price times quantity rounded to kopecks: 169.00 × 1.136 =
// 191.984, sent as 191.98.
const char *const kTestReturnReceipt =
    "{\"R\":[{\"C\":{\"cm\":\"Каса №1\"}},{\"S\":{\"code\":1,\"price\":169.00,\"name\":\"Одяг б/в\","
    "\"qty\":1.136,\"tax\":1}},{\"C\":{\"cm\":\"### №203\"}},{\"P\":{\"sum\":191.98, \"no\":4}}]}";

// Integer arithmetic: the register must see exactly the kopecks of the journal.
QString money(qint64 kopecks)
{
    return Fixed::text(kopecks, 2);
}

QString quantity(quint32 thousandths, bool pieceGoods)
{
    // A whole count of pieces is written as one; a fraction is written exactly,
    // as rounding it would register a sum the till did not take.
    if (pieceGoods && thousandths % 1000 == 0)
        return QString::number(thousandths / 1000);
    // Weighed goods and fractional pieces go to Fixed::text with three places, so 2000 thousandths
    // of weighed goods is not shortened to 2.
    return Fixed::text(thousandths, 3);
}

QString jsonText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

QString comment(const QString &text)
{
    return "{\"C\":{\"cm\":\"" + jsonText(text) + "\"}},";
}

QString goodsLine(quint32 code, const QString &name, bool pieceGoods, quint32 qty, quint32 price, quint32 tax)
{
    QString bare = name;
    // Quotes are removed from goods names rather than escaped, so no name reaches the register
    // with a quote in it.
    bare.remove(QLatin1Char('"'));
    return "{\"S\":{\"code\":" + QString::number(code) + ",\"price\":" + money(price) + ",\"name\":\""
           + jsonText(bare) + "\",\"qty\":" + quantity(qty, pieceGoods) + ",\"tax\":" + QString::number(tax)
           + "}},";
}

QString lineDiscount(quint32 discount)
{
    // A line discount arrives unsigned and is written negative: 150 becomes money(-150).
    return "{\"D\":{\"sum\":" + money(-qint64(discount)) + "}},";
}

QString receiptDiscount(qint32 discount)
{
    // The receipt discount keeps the caller's sign and carries "all":1, unlike the line discount.
    return "{\"D\":{\"sum\":" + money(discount) + ",\"all\":1}},";
}

static QString payment(qint32 sum, int kind)
{
    // The object is left open so cardPayment can add its fields; every caller closes it with
    // "}},". The kind numbers used here are 1 for card, 2 other, 3 certificate and 4 cash.
    return "{\"P\":{\"sum\":" + money(sum) + ", \"no\":" + QString::number(kind);
}

QString cardPayment(qint32 sum, const QString &card4, const QString &authCode)
{
    return payment(sum, 1) + ",\"card\":\"" + jsonText(card4) + "\",\"rrn\":\"" + jsonText(authCode) + "\"}},";
}

QString certificatePayment(qint32 sum) { return payment(sum, 3) + "}},"; }
QString otherPayment(qint32 sum) { return payment(sum, 2) + "}},"; }
QString cashPayment(qint32 sum) { return payment(sum, 4) + "}},"; }

QString receiptNumber(quint32 number)
{
    return "{\"C\":{\"cm\":\"### №" + QString::number(number) + "\"}},";
}

QString cashDocument(qint64 sum, quint32 number, const QString &advertising)
{
    // The optional advertising comment comes first, then the amount, then the number as a comment;
    // the result is a complete object with no trailing comma.
    return "{\"IO\":[" + (advertising.isEmpty() ? QString() : comment(advertising)) + "{\"IO\":{\"sum\":"
           + money(sum) + "}},{\"C\":{\"cm\":\"" + QString::number(number) + "\"}}]}";
}

} // namespace lf
