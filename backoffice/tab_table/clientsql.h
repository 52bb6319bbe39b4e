#pragma once
// Statements that a list and its dialog share. A dialog reads one record by
// appending a WHERE on the id to its list's select and takes the columns by
// position, so the column order here binds both.
#include <QString>

namespace clientsql {

// Joins of the client cards list, from "FROM clients" on.
inline QString clientsFrom()
{
    return QStringLiteral(
        "FROM clients LEFT JOIN procent ON clients.id_procent=procent.id "
        "LEFT JOIN discbonus ON clients.bonus_discount=discbonus.id "
        "LEFT JOIN yesno AS yesno2 ON clients.fiksed=yesno2.id "
        "LEFT JOIN group_shop ON clients.group_shop=group_shop.id "
        "LEFT JOIN yesno AS yesno3 ON clients.block=yesno3.id "
        "LEFT JOIN yesno AS yesno4 ON clients.send=yesno4.id");
}

// 14 columns: card number, level, bonus sum, purchase sum, kind, fixed flag,
// shop group, name, telephone, e-mail, birthday, block flag, note, send flag.
inline QString clientsSelect()
{
    return QStringLiteral("SELECT clients.id,procent.name,clients.bonus_summ,clients.summ,discbonus.name,"
                          "yesno2.name,group_shop.name,clients.name,clients.telephone,clients.email,"
                          "clients.birthday,yesno3.name,clients.info,yesno4.name ")
           + clientsFrom();
}

inline QString clientsCount()
{
    return QStringLiteral("SELECT COUNT(*) ") + clientsFrom();
}

// 6 columns: id, name, rate, threshold, automatic flag, block flag; ends
// with a blank so that a WHERE can follow.
inline QString discountSelect()
{
    return QStringLiteral("SELECT procent.id, procent.name, procent.discount, procent.sum, yesno.name, yn2.name "
                          "FROM procent LEFT JOIN yesno ON procent.auto=yesno.id "
                          "LEFT JOIN yesno AS yn2 ON procent.block=yn2.id ");
}

} // namespace clientsql
