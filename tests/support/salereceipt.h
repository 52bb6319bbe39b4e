#pragma once
// One receipt line as the sale window's model holds it: goods, price in
// kopecks and quantity in thousandths (tax group 1, piece goods).
#include <QStandardItemModel>
#include <memory>

namespace zuvtest {

inline qint64 lineCost(int priceKop, int qtyThousandths) { return (qint64(priceKop) * qtyThousandths + 500) / 1000; }

inline std::unique_ptr<QStandardItemModel> receiptModel(uint goods, int priceKop, int qtyThousandths)
{
    auto m = std::make_unique<QStandardItemModel>(1, 21);
    const qint64 cost = lineCost(priceKop, qtyThousandths);
    auto set = [&](int c, const QVariant &v) { m->setData(m->index(0, c), v); };
    set(0, goods);
    set(1, QString());
    set(3, "item");
    set(4, QString::number(priceKop / 100.0, 'f', 2));
    set(5, QString::number(qtyThousandths / 1000.0, 'f', 3));
    set(6, QString::number(cost / 100.0, 'f', 2));
    set(7, "0.00");
    set(8, true);
    set(9, 1);
    set(11, true);
    set(13, 1);
    set(18, 5);
    set(20, "0.00");
    return m;
}

} // namespace zuvtest
