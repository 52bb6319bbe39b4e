#pragma once
// Shared by the client import and CashDrive tab tests: the global schema on
// a test database, a settings object that points the tabs' own connections
// at it, and seeded shop groups and discount levels.
#include <QString>
#include <QTest>
#include <memory>

#include "globaldb.h"
#include "officetimeout.h"
#include "setting/setting.h"
#include "testsupport.h"

namespace cashdrivetest {

struct Db : GlobalDb {
    zuvtest::TempAppDir app;
    std::unique_ptr<setting> set;

    QString setUp()
    {
        const QString err = GlobalDb::setUp();
        if (!err.isEmpty())
            return err;
        set.reset(new setting(app.path(), nullptr));
        zuvtest::pointSettings(*set, zuvtest::server(), tdb->name());
        // Shop groups 2 and 3; levels 1 (0 %, auto), 2 (5 % from 10.00, auto),
        // 3 (10 % from 50.00, auto), 4 (20 %, fixed by hand).
        return exec("INSERT INTO group_shop(id,name) VALUES(2,'Північ'),(3,'Південь');\n"
                    "INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(1,'Базова',0,0,1,0),"
                    "(2,'Срібна',500,1000,1,0),(3,'Золота',1000,5000,1,0),(4,'Ручна',2000,100,0,0)")
                   ? QString()
                   : tdb->error();
    }
};

} // namespace cashdrivetest
