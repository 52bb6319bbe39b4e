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

// The same price through two joins on that key, for the statements of a
// scan: cheaper on the server than two dependent subqueries. The joins go
// after the FROM of `fgoods`; the expression reads their columns.
inline QString goodsPriceOfDayJoins()
{
    return QStringLiteral(" LEFT JOIN fprices fp0 ON fp0.id_goods=fgoods.id AND fp0.priority=0"
                          " LEFT JOIN fprices fpd ON fpd.id_goods=fgoods.id AND fpd.priority=:priority");
}

inline QString goodsPriceOfDayJoinedSql()
{
    return QStringLiteral("COALESCE(fp0.price,fpd.price,fgoods.price)");
}
