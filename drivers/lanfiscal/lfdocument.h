#pragma once
// The register's JSON documents, assembled as text so that the byte layout
// stays exactly what the register has always been sent.
#include <QString>

namespace lf {

// Kopecks as "12.34" / "-0.05".
QString money(qint64 kopecks);
// Thousandths: "1.136" for weighed goods, "2" for a whole count of pieces.
QString quantity(quint32 thousandths, bool pieceGoods);
// A JSON string's content: quotes, backslashes and control characters escaped.
QString jsonText(const QString &text);

QString comment(const QString &text);
QString goodsLine(quint32 code, const QString &name, bool pieceGoods, quint32 quantity, quint32 price, quint32 tax);
QString lineDiscount(quint32 discount);
QString receiptDiscount(qint32 discount);
QString cardPayment(qint32 sum, const QString &card4, const QString &authCode);
QString certificatePayment(qint32 sum);
QString otherPayment(qint32 sum);
QString cashPayment(qint32 sum);
QString receiptNumber(quint32 number);
QString cashDocument(qint64 sum, quint32 number, const QString &advertising);

// The fixed return receipt of the settings dialog's test button.
extern const char *const kTestReturnReceipt;

} // namespace lf
