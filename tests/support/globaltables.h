#pragma once
// The whole global schema on a test database, for fixtures that seed rows of
// their own.
#include "globalschema.h"
#include "testsupport.h"

namespace zuvtest {

inline bool createGlobalTables(TestDatabase &db)
{
    for (const GlobalSchema::Table &t : GlobalSchema::tables())
        if (!db.exec(QString::fromLatin1(t.create)))
            return false;
    return true;
}

} // namespace zuvtest
