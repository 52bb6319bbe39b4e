#pragma once
// A till ready to sell for the sale window's tests and benchmarks: the local
// database (test server 1) with the till's schema, a cashier, an open shift
// on day 3 of the cycle and a few goods; the global client tables on test
// server 0; a settings store aimed at both.
#include <QCryptographicHash>
#include <QSqlQuery>
#include <memory>

#include "tillfixture.h"
#include "base/qsyncbase.h"
#include "globalschema.h"
#include "globaltables.h"
#include "printsupport.h"
#include "qseluser.h"

namespace salefix {

inline QString md5(const QString &s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
}

struct Till {
    zuvtest::TempAppDir app;
    till::EventSink sink;
    zuvtest::PrinterRecording printer; // the recording printer driver's calls
    std::unique_ptr<zuvtest::TestDatabase> local;
    std::unique_ptr<zuvtest::TestDatabase> global;
    std::unique_ptr<qsetting> set;
    QString error;

    // withGlobal: also the global client tables.
    bool setUp(bool withGlobal = true)
    {
        local = std::make_unique<zuvtest::TestDatabase>(QString(), 1);
        if (!local->isOpen())
            return fail("local: " + local->error());
        QSqlDatabase db = local->db();
        if (!QSyncBase::CreateLocalTable(nullptr, db, &sink))
            return fail("local schema");
        if (!local->exec(seedSql()))
            return fail(local->error());
        if (withGlobal) {
            global = std::make_unique<zuvtest::TestDatabase>(QString(), 0);
            if (!global->isOpen())
                return fail("global: " + global->error());
            // The whole schema: the client tables refer to several others.
            if (!zuvtest::createGlobalTables(*global))
                return fail(global->error().left(300));
        }
        app.installCloak();
        app.installFromApp("weight/vagar.so");
        set = till::makeSettings(app, nullptr, local.get(), global.get());
        set->kassa.idkass = 1;
        set->iface.fullScreenMode = false;
        set->weight.isUsed = false;
        set->printer.nameDriver = "recprinter";
        if (!global) {
            // Nothing listens there: the global database is "down".
            set->mysqlGlobal.priorytyIp = "127.0.0.1";
            set->mysqlGlobal.priorytyPort = till::closedPort();
        }
        return true;
    }
    // Back to the seeded state between test cases (creating both schemas
    // for every case would take most of the run).
    bool reset()
    {
        QString wipe;
        for (const char *table : {"group_premission", "lst_group", "lst_permis", "users", "fkassa", "fz_zvit",
                                  "faction", "fgoods", "fdk_shc", "fprices", "fclients", "fprocent", "fcheks",
                                  "ftax", "fshops"})
            wipe += QString("DELETE FROM %1;\n").arg(table);
        if (!local->exec(wipe + seedSql()))
            return fail(local->error());
        if (global && !global->exec("SET FOREIGN_KEY_CHECKS=0;\nDELETE FROM clients;\nDELETE FROM procent"))
            return fail(global->error());
        set->kassa.idkass = 1;
        set->iface.fullScreenMode = false;
        set->weight = qsetting::Weight();
        set->weight.isUsed = false;
        set->printer.nameDriver = "recprinter";
        const zuvtest::ServerInfo &l = local->serverInfo();
        set->mysqlLocal.port = l.port;
        if (global) {
            const zuvtest::ServerInfo &g = global->serverInfo();
            set->mysqlGlobal.priorytyPort = g.port;
            set->mysqlGlobal.rezervIp.clear();
        }
        printer.clear();
        printer.failOn(QString());
        sink.take();
        return true;
    }
    bool fail(const QString &e)
    {
        error = e;
        return false;
    }

    // Cashier "kasa"/"pw" of group 1 (shop group 1, sale allowed), shop 1
    // with cash desk 1, shift 5 open on day 3, the seed promotion.
    static QString seedSql()
    {
        return "INSERT INTO group_premission (id,name) VALUES (1,'Касири'),(2,'Без продажу');\n"
               "INSERT INTO lst_group (id_g_prem,id_group) VALUES (1,1),(2,1);\n"
               "INSERT INTO lst_permis (id_g_prem,id_prem,permission) VALUES (1,300,1),(2,300,0);\n"
               "INSERT INTO users (id,login,pass,key_prem,name,surname,surname2,id_g_prem,id_group,id_shop) VALUES "
               "(1,'kasa','" + md5("pw") + "','k1','Олена','Коваль','',1,1,1),"
               "(2,'nosale','" + md5("pw2") + "','k2','Петро','Бондар','',2,1,1);\n"
               "INSERT INTO fkassa (id,id_shop,address,group_shop,advertising_str,count_day_cycle) VALUES "
               "(1,1,'вул. Центральна, 1',1,'Дякуємо за покупку',7);\n"
               "INSERT INTO fz_zvit (id_zzvit,id_user,day,data_time) VALUES (4,1,2,'2026-12-01 20:00:00'),(5,1,3,0);\n"
               "INSERT INTO faction (id,name,id_type_action) VALUES (1,'Без акції',1);\n"
               "INSERT INTO ftax (id,name,pdv_proc,dod_name,dod_proc) VALUES (1,'А',2000,'',0),(2,'Б',0,'',0),"
               "(3,'В',700,'',0),(4,'Г',2000,'',500),(5,'Д',0,'',0)";
    }

    // A goods row; price in kopecks, piece or weighed.
    bool goods(unsigned id, const QString &name, unsigned price, bool piece = true, const QString &barcode = QString(),
               unsigned action = 1, bool paymBonus = true, bool bonusDisk = true, unsigned rules = 1, bool block = false)
    {
        QSqlQuery q(local->db());
        q.prepare("INSERT INTO fgoods (id,name,name_short,price,type,tax,paym_bonus,bonus_disk,id_rules_goods,"
                  "id_action,block) VALUES (?,?,?,?,?,1,?,?,?,?,?)");
        for (const QVariant &v : QVariantList{id, name, name.left(32), price, piece, paymBonus, bonusDisk, rules,
                                              action, block})
            q.addBindValue(v);
        if (!q.exec())
            return fail(q.lastError().text());
        if (!barcode.isEmpty()) {
            q.prepare("INSERT INTO fdk_shc (id_goods,shtrihcod) VALUES (?,?)");
            q.addBindValue(id);
            q.addBindValue(barcode);
            if (!q.exec())
                return fail(q.lastError().text());
        }
        return true;
    }

    // The login prompt as the cashier confirmed it.
    std::unique_ptr<QSelUser> login(const QString &user = "kasa", const QString &pass = "pw")
    {
        auto l = std::make_unique<QSelUser>(app.path(), "220", nullptr, false, true);
        l->login = user;
        l->password = pass;
        l->key.clear();
        return l;
    }
};

} // namespace salefix
