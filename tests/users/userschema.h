#pragma once
// The user and permission tables (with the shops they refer to) as the
// schema creator makes them, for tests that must not need the whole schema.
#include <QString>
#include <QStringList>

#include "globalschema.h"

#include "testsupport.h"

namespace userstest {

inline QString userTablesSql()
{
    QStringList sql;
    for (const char *name : {"day_update", "group_shop", "shops", "group_premission", "lst_group",
                             "lst_shops_transmit", "lst_permis", "users"})
        for (const GlobalSchema::Table &t : GlobalSchema::tables())
            if (qstrcmp(t.name, name) == 0)
                sql << QString::fromLatin1(t.create);
    return sql.join(";\n");
}

inline bool createUserTables(zuvtest::TestDatabase &db)
{
    return db.exec(userTablesSql());
}

} // namespace userstest
