#pragma once
// The price of the day of an `fgoods` row, the one expression every goods
// statement of the till uses: the standing price (priority 0) when there is
// one, else the price of the cycle's day (bound as :priority), else
// `fgoods.price`. Both look-ups use the key (id_goods, priority).
#include <QString>

inline QString goodsPriceOfDaySql()
{
    return QStringLiteral(
        "COALESCE((SELECT price FROM fprices WHERE fprices.id_goods=fgoods.id AND priority=0),"
        "(SELECT price FROM fprices WHERE fprices.id_goods=fgoods.id AND priority=:priority),fgoods.price)");
}
