#pragma once
// The documents of the plain printer driver as HTML text. Kept apart from
// the printer so that the texts can be checked without printing.
#include <QDateTime>
#include <QString>

namespace plaindoc {

// Money in kopecks as hryvnias with two decimals ("-3.00").
QString money(qint64 kopecks);
// A text from the driver interface: UTF-8, null reads as empty.
QString text(const char *utf8);
// The same, escaped for the document: data never turns into markup.
QString data(const char *utf8);

extern const char *const head;
extern const char *const tail;

} // namespace plaindoc

class PlainDocuments
{
public:
    enum LineResult { LineOk, LineZeroCount, LineZeroPrice, LineNotOpen };

    void setTitle(const char *l1, const char *l2, const char *l3, const char *l4);
    void setAdvertising(const char *line);
    void setFinalLine(const char *l1, const char *l2);

    void startChek();
    bool isOpen() const { return m_open; }
    LineResult lineChek(const char *name, bool pieceGoods, quint32 count1000,
                        quint32 price100, quint32 discount100);
    void noFiscalLine(const char *line);
    // The finished receipt; the body starts empty again afterwards.
    QString endChek(unsigned int receiptNo, int cash, int card, int certificate,
                    int nonCash, int receiptDiscount, const char *date, const char *time);
    qint64 totalKopecks() const { return m_total; }

    QString nullChek(const QDateTime &now) const;
    QString cashIn(int sum, unsigned int receiptNo, const char *date, const char *time) const;
    QString cashOut(int sum, unsigned int receiptNo, const char *date, const char *time) const;
    // figures: the 37 shift figures in the host's order.
    QString report(const char *title, const char *subtitle, const int *figures,
                   const char *date, const char *time) const;

private:
    QString dateLine(const QString &date, const QString &time) const;
    QString cashDocument(const char *caption, const char *afterSum, const char *end, int sum,
                         unsigned int receiptNo, const char *date, const char *time) const;

    QString m_title;
    QString m_advertising;
    QString m_footer;
    QString m_chek;
    bool m_open = false;
    // Running total in kopecks: whole numbers, so no rounding drifts in.
    qint64 m_total = 0;
};
