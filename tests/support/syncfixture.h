#pragma once
// Two databases for the catalogue synchronisation tests: the global one on
// test server 0 with the back office's schema, the till's local one on test
// server 1 with the local schema; a sink for the posted events, the trace of
// the copy engine, and readers that turn tables into comparable text; the
// usual starts (the catalogue, junk in the till) and a till's settings
// pointed at both.
#include <QCoreApplication>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>
#include <memory>

#include "catalogue.h"
#include "globalschema.h"
#include "msgsink.h"
#include "qmessevent.h"
#include "base/qsyncbase.h"
#include "base/qsynccopy.h"
#include "testsupport.h"
#include "tillsettings.h"

namespace synctest {

using EventSink = ::MsgSink;

// The engine's statement trace for the current thread, while it lives.
class Trace
{
public:
    zuvsync::SyncTrace t;
    Trace() { zuvsync::setTrace(&t); }
    ~Trace() { zuvsync::setTrace(nullptr); }
    // Row counts of the statements that wrote `target`, e.g. "1000,1".
    QString writes(const QString &target) const
    {
        QStringList out;
        const QString prefix = "write:" + target + ":";
        for (const QString &e : t.events)
            if (e.startsWith(prefix))
                out << e.mid(prefix.size());
        return out.join(',');
    }
    bool has(const QString &event) const { return t.events.contains(event); }
    bool hasPrefix(const QString &prefix) const
    {
        for (const QString &e : t.events)
            if (e.startsWith(prefix))
                return true;
        return false;
    }
};

// Rows of a SELECT as "a|b|c" lines, NULL shown as "NULL".
inline QStringList rows(const QSqlDatabase &db, const QString &sql) { return zuvtest::rowsOf(db, sql); }

inline QString one(const QSqlDatabase &db, const QString &sql)
{
    const QStringList r = rows(db, sql);
    return r.isEmpty() ? QString() : r.first();
}

// One receipt waiting on a till, cash desk 1 of shop 1: receipt 2, 1 of
// goods 101 for 1.00, card 2500000001 paying 300 of its bonus (written off
// by the upload: the sale's own write-off did not reach the server) and
// earning 50; its payment. The server's rows it needs, the till's, and
// what the server holds of it: its records, the stock, the card's bonus
// and the write-off's rows, before and after it went up once.
const char kWaitingReceiptGlobal[] = R"SQL(
INSERT INTO group_shop(id,name) VALUES (1,'default');
INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) VALUES (1,'a1','shop 1',1,1,0);
INSERT INTO kassa(id,id_shop,block) VALUES (1,1,0);
INSERT INTO users(id,login,pass,key_prem,name,surname,surname2,id_g_prem) VALUES (1,'u1',MD5('1'),'k1','N','S','S2',1);
INSERT INTO procent(id,name,discount,sum,auto,block) VALUES (1,'none',0,0,0,0);
INSERT INTO clients(id,id_procent,bonus_summ,summ,fiksed,group_shop) VALUES (2500000001,1,1000,0,0,1);
INSERT INTO goods_shop(id_shop,id_goods,count_showroom,count_syllable) VALUES (1,101,10000,5000)
)SQL";
const char kWaitingReceiptLocal[] = R"SQL(
INSERT INTO fkassa(id,id_shop,group_shop,count_day_cycle) VALUES (1,1,1,1);
INSERT INTO fgoods(id,name,id_rules_goods) VALUES (101,'goods 101',1);
INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,name,strihcode,count,price,summa,tax,
  type,dis_bon_bez2,data_time,id_type_action,id_shop) VALUES
 (1,2,0,1,1,101,'n','',1000,100,100,0,0,0,'2026-12-01 10:00:00',1,1),
 (1,2,1,1,2,2500000001,'n','',300,0,0,7000,1,50,'2026-12-01 10:00:00',1,1),
 (1,2,2,1,3,0,'n','',0,0,0,0,0,0,'2026-12-01 10:00:00',1,1)
)SQL";
inline QStringList waitingReceiptOnServer(const QSqlDatabase &g)
{
    return QStringList{rows(g, "SELECT COUNT(*) FROM cheks").join(""),
                       rows(g, "SELECT count_showroom FROM goods_shop WHERE id_goods=101").join(""),
                       rows(g, "SELECT bonus_summ FROM clients WHERE id=2500000001").join(""),
                       rows(g, "SELECT CONCAT(id_shop,'|',id_chek,'|',bonus,'|',by_upload) FROM bonus_writeoff").join(",")};
}
inline QStringList waitingReceiptNotSent() { return {"0", "10000", "1000", ""}; }
inline QStringList waitingReceiptSentOnce() { return {"3", "9000", "750", "1|2|300|1"}; }

// The local tables the copy steps write, with `info`.
inline QStringList localCopyTables()
{
    return {"info", "users", "group_premission", "lst_group", "lst_shops_transmit", "lst_permis", "fgroup_shop",
            "fshops", "frules_goods", "fgroup_goods", "fgoods", "fprices", "fdk_shc", "ftype_action", "faction",
            "fslujb_op", "fday_update", "ftax", "ftype_check", "fprocent", "fclients"};
}

// What the till says of the move of moveTillToShop2(): kept until its Z
// (shiftOpen) or until its receipts are on the server, or taken.
inline QString shopKeptText(bool shiftOpen)
{
    return shiftOpen ? QString("Офіс переніс касу в магазин №2 «вул. Друга, 2». Каса перейде в нього з наступної "
                               "зміни, після Z-звіту.")
                     : QString("Офіс переніс касу в магазин №2 «вул. Друга, 2». Каса перейде в нього, щойно "
                               "передасть на сервер усі чеки, якщо до того не відкрито зміну.");
}
inline QString shopTakenText() { return "Каса перейшла в магазин №2 «вул. Друга, 2», куди її переніс офіс."; }

// The back office's schema in the database g, then rows (statements
// separated by ";\n") with no complete catalogue behind their keys; false
// (with QWARN) on the first failure.
inline bool makeGlobal(const QSqlDatabase &g, const QString &rows = QString())
{
    for (const GlobalSchema::Table &t : GlobalSchema::tables()) {
        QSqlQuery q(g);
        if (!q.exec(t.create)) {
            qWarning("global schema: %s", qPrintable(q.lastError().text()));
            return false;
        }
    }
    QSqlQuery q(g);
    q.exec("SET FOREIGN_KEY_CHECKS=0");
    for (const QString &statement : rows.split(";\n", Qt::SkipEmptyParts)) {
        if (!q.exec(statement)) {
            qWarning("global rows: %s\n%s", qPrintable(statement.left(80)), qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

class Fixture
{
public:
    zuvtest::TestDatabase global{QString(), 0};
    zuvtest::TestDatabase local{QString(), 1};
    EventSink sink;

    QSqlDatabase g() const { return global.db(); }
    QSqlDatabase l() const { return local.db(); }

    // Creates both schemas; false (with QWARN) on failure.
    bool init()
    {
        if (!global.isOpen() || !local.isOpen()) {
            qWarning("%s %s", qPrintable(global.error()), qPrintable(local.error()));
            return false;
        }
        if (!makeGlobal(g()))
            return false;
        QSqlDatabase ldb = l();
        if (!QSyncBase::CreateLocalTable(nullptr, ldb, nullptr)) {
            qWarning("local schema failed");
            return false;
        }
        sink.takeEvents();
        return true;
    }
    // Both schemas with `globalRows` on the global side.
    bool initWith(const QString &globalRows) { return init() && gexec(globalRows); }
    // Both schemas, the catalogue on the global side and, with `junk`, the
    // local rows the global side does not know.
    bool initCatalogue(bool junk = false) { return initWith(catalogueSql()) && (!junk || lexec(localJunkSql())); }

    // Settings of cash desk idKass whose databases are these, with no
    // reserve server and a short wait for the primary. The caller holds
    // s.mutex.
    void pointTill(qsetting &s, unsigned int idKass) const
    {
        zuvtest::pointSettings(s, &local, &global);
        s.mysqlGlobal.timeoutPrioryty = 2000;
        s.mysqlGlobal.rezervIp = QString();
        s.kassa.idkass = idKass;
    }

    bool gexec(const QString &sql)
    {
        if (!global.exec(sql)) {
            qWarning("global: %s", qPrintable(global.error()));
            return false;
        }
        return true;
    }
    bool lexec(const QString &sql)
    {
        if (!local.exec(sql)) {
            qWarning("local: %s", qPrintable(local.error()));
            return false;
        }
        return true;
    }

    // Everything the copy steps write, to compare before and after a run.
    QStringList localSnapshot()
    {
        QStringList out;
        for (const QString &t : localCopyTables()) {
            out << "== " + t;
            out << rows(l(), "SELECT * FROM " + t + " ORDER BY 1,2");
        }
        return out;
    }

    // The office moves cash desk 7 to shop 2 (made a shop that sells:
    // unblocked, one day in its cycle), whose goods are 1 and 4.
    bool moveTillToShop2()
    {
        return gexec("UPDATE shops SET block=0,count_day_cycle=1 WHERE id=2;\n"
                     "UPDATE kassa SET id_shop=2 WHERE id=7");
    }

    // Every global change stamp moved into the past, so that only rows
    // changed afterwards count as changed.
    bool ageGlobalStamps()
    {
        for (const char *t : {"group_premission", "users", "group_shop", "shops", "group_goods", "goods",
                              "goods_shop", "prices", "dk_shc", "type_action", "action", "slujb_op",
                              "day_update", "tax", "procent", "clients"}) {
            if (!gexec(QString("UPDATE %1 SET data_update='2020-01-01 00:00:00'").arg(t)))
                return false;
        }
        return true;
    }
};

} // namespace synctest
