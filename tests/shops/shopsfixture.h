/*
 * Extends the office fixture with seeded shop data and the user rights the shops and devices tabs
 * check. The constructor runs only after the base reports ok(). It sets the user's permission
 * levels and visible groups, then inserts groups, shops and devices in one multi-statement exec
 * through tdb. A failed insert stores tdb's error in error, which REQUIRE_FIXTURE turns into a
 * test failure. The sink is cleared last, so a test sees only the messages its own steps produce.
 * row() reads back a whole row for before/after comparisons.
 */
#pragma once
// A global database created by the back office itself, with a few shop
// groups, shops and devices, and a logged-in user who may see groups 1-3.
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTest>
#include <memory>

#include "msgsink.h"
#include "officefixture.h"
#include "qloadeduser.h"
#include "setting/setting.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

struct ShopsFixture : zuvtest::OfficeFixture<MsgSink> {
    explicit ShopsFixture(int shopsLevel = PL_FULL, int kassLevel = PL_FULL)
    {
        // When base setup has failed, seeding is skipped; ok() stays false, so REQUIRE_FIXTURE
        // fails the test.
        if (!ok())
            return;
        user->permis[PERM_BACKOFFICE] = PL_FULL;
        user->permis[PERM_TAB_SHOPS] = qint16(shopsLevel);
        user->permis[PERM_TAB_KASS] = qint16(kassLevel);
        // Group 1 is permitted too, yet the catalogue never offers it.
        user->lstGroup = QStringList{"1", "2", "3"};
        // Shop 4 has count_day_cycle 0 and no gateway, shop 2 is blocked, and shop 7 has a NULL
        // block and an address with a doubled quote, % and _. Only device 1 holds CashDrive code
        // 001, and device 3 has no address or type.
        if (!tdb.exec(QStringLiteral(
                "INSERT INTO group_shop(id,name) VALUES(2,'North'),(3,'South'),(4,'Hidden');\n"
                "INSERT INTO shops(id,address,name,group_shop,day_update,network_shop,count_day_cycle,block) VALUES"
                "(1,'Kyiv, Main 1','Main',2,1,'10.0.1.1',7,0),"
                "(2,'Kyiv, Side 2','Side',2,NULL,'10.0.2.1',1,1),"
                "(3,'Lviv, Market 3','Market',3,2,'10.0.3.1',1,0),"
                "(4,'Warehouse North','Склад',2,NULL,NULL,0,0),"
                "(5,'Default shop','Def',1,NULL,'10.0.5.1',1,0),"
                "(6,'Hidden shop','Hid',4,NULL,'10.0.6.1',1,0),"
                "(7,'Odesa, O''Brien 50%_x','Quote',3,NULL,'10.0.7.1',1,NULL);\n"
                "INSERT INTO kassa(id,id_shop,advertising_str,cashdrive_code,head_edit,block,info_block,ip_address,"
                "id_type,marka,model,number) VALUES"
                "(1,1,'Kasa 1','001',0,0,'','10.0.1.11',2,'M','X','N1'),"
                "(2,1,'Camera','000',0,0,'','10.0.1.12',3,'','','N2'),"
                "(3,3,'Kasa 1','000',0,0,'',NULL,NULL,'','',''),"
                "(4,5,'Kasa D','000',0,0,'','10.0.5.11',2,'','',''),"
                "(5,6,'Kasa H','000',0,0,'','10.0.6.11',2,'','',''),"
                "(6,2,'Kasa S','000',0,1,'','10.0.2.11',2,'','','')")))
            error = tdb.error();
        // Setup may post messages, so they are dropped before any test checks the sink.
        sink.clear();
    }

    // One row as "a|b|c" with NULL spelled out.
    QString row(const QString &sql) { return zuvtest::rowsOf(db, sql).value(0, "<no row>"); }
};

// QFAIL returns from the calling test function, reporting the fixture's stored error.
#define REQUIRE_FIXTURE(f) \
    if (!(f).ok()) \
        QFAIL(qPrintable((f).error))
