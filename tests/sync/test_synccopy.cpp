// The copy steps of the catalogue synchronisation against two real servers:
// full copies equal their source, incremental copies upsert only what
// changed and delete nothing, batches, the goods of the shop with their
// price layers and barcodes, failures and stop requests.
#include <atomic>
#include <QFile>
#include <QIODevice>
#include <QMutex>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QScopeGuard>
#include <QTest>

#include <QTemporaryDir>

#include "catalogue.h"
#include "failurelog.h"
#include "qlogger.h"
#include "base/globallink.h"
#include "base/qsynctables.h"
#include "syncfixture.h"
#include "tcprelay.h"

using namespace synctest;

namespace {

enum Step { Perm = 1, Shops = 3, Goods = 4, Actions = 5, Slujb = 6, Discount = 8 };

struct RunArgs {
    QMutex *stop = nullptr;
    unsigned int batch = 1000;
    bool incremental = false;
    unsigned int openShift = 0;
    int idKass = 7;
    QLogger *log = nullptr;
};

// A debug log in a folder of its own for the engine's runs, and its text
// once it is closed.
struct RunLog {
    QTemporaryDir dir;
    QString path = dir.filePath("zuvf.log");
    std::unique_ptr<QLogger> log{new QLogger(path, true, QLogger::LOG_DEBUG)};
    RunArgs args() const
    {
        RunArgs a;
        a.log = log.get();
        return a;
    }
    QString text()
    {
        log.reset();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString("<no log>");
    }
};

// 3000 cards, NULL and zero birthdays among them.
const char kThousandsOfCards[] =
    "INSERT INTO clients(id,id_procent,bonus_summ,bonus_discount,fiksed,block,birthday,group_shop) "
    "SELECT seq,1+seq%3,CAST(seq AS SIGNED)-1500,seq%2,seq%2,0,ELT(1+seq%3,NULL,'0000-00-00','1985-03-04'),1 "
    "FROM seq_1_to_3000";

// The one message of a write the till's server refused for the CHECK
// constraint a test put on its table (4025): its code, in words.
bool refusedWrite(const QString &told)
{
    return told.startsWith("Помилка запиту:\nСервер не виконав запит (помилка 4025).")
           && told.endsWith("Зміни не записано.") && !zuvtest::hasLatin(told);
}

bool run(Fixture &f, int step, const RunArgs &a = RunArgs())
{
    QMutex own;
    QMutex *stop = a.stop ? a.stop : &own;
    const bool ownLocked = !a.stop && (own.lock(), true); // held: no stop request
    bool ok = false;
    switch (step) {
    case Perm:
        ok = QSyncBase::UpdatePermission(a.log, f.g(), f.l(), &f.sink, a.batch, a.incremental);
        break;
    case Shops:
        ok = QSyncBase::UpdateFshops(a.log, f.g(), f.l(), &f.sink, stop, a.batch, a.incremental);
        break;
    case Goods:
        ok = QSyncBase::UpdateGoods(a.log, f.g(), f.l(), a.idKass, a.openShift, &f.sink, stop, a.batch,
                                       a.incremental);
        break;
    case Actions:
        ok = QSyncBase::UpdateActions(a.log, f.g(), f.l(), &f.sink, stop, a.batch, a.incremental);
        break;
    case Slujb:
        ok = QSyncBase::UpdateSlujbTable(a.log, f.g(), f.l(), &f.sink, stop, a.batch, a.incremental);
        break;
    case Discount:
        ok = QSyncBase::UpdateDiscount(a.log, f.g(), f.l(), &f.sink, stop, a.batch, a.incremental);
        break;
    }
    if (ownLocked)
        own.unlock();
    return ok;
}

// The global rows of a table as the till must hold them, and the local rows.
struct Pair {
    const char *global;
    const char *local;
};

// Goods of the ids `ids` selects (column k): those whose id ends in 7 are
// another shop's; the till's shop is in shop group 2; prices in all three
// layers.
QString rangedCatalogue(const QString &ids)
{
    return "INSERT INTO kassa(id,id_shop) VALUES (7,1);\n"
           "INSERT INTO shops(id,group_shop) VALUES (1,2);\n"
           "INSERT INTO goods(id,name,name_short,price,type,group_g,tax,id_rules_goods,block) "
           "SELECT k,CONCAT('Товар \"',k),IF(k%10=3,NULL,CONCAT('T',k)),k%100000,1,1,1,1,0 "
           "FROM (" + ids + ") i;\n"
           "INSERT INTO goods_shop(id_shop,id_goods,id_action) "
           "SELECT IF(id%10=7,2,1),id,1+id%2 FROM goods;\n"
           "INSERT INTO prices(id_goods,id_shop,id_group,priority,price) SELECT id,0,1,0,100 FROM goods;\n"
           "INSERT INTO prices(id_goods,id_shop,id_group,priority,price) "
           "SELECT id,1,2,0,90 FROM goods WHERE id%4=0;\n"
           "INSERT INTO prices(id_goods,id_shop,id_group,priority,price) "
           "SELECT id,0,2,id%2,80 FROM goods WHERE id%3=0;\n"
           "ANALYZE TABLE goods,prices";
}

} // namespace

class TestSyncCopy : public QObject
{
    Q_OBJECT

private slots:
    void fullCopyEqualsSource_data();
    void fullCopyEqualsSource();
    void incrementalUpsertsOnlyChanged_data();
    void incrementalUpsertsOnlyChanged();
    void batches_data();
    void batches();
    void goodsOfThisShopOnly();
    void nothingDeletedWhileShiftOpen_data();
    void nothingDeletedWhileShiftOpen();
    void pricePrecedence_data();
    void pricePrecedence();
    void barcodes();
    void nullsAndZeroDates();
    void stampFromTheFutureCountsAsMissing();
    void sessionTimeZonesDoNotHideChanges();
    void failureRollsBack_data();
    void failureRollsBack();
    void stopRequest_data();
    void stopRequest();
    void othersSeeTablesWholeOldOrNew();
    void goodsInKeyRanges_data();
    void goodsInKeyRanges();
    void fullCopyWithinSessionLimit_data();
    void fullCopyWithinSessionLimit();
    void spreadCopyFailsWithAnyRange();
    void changedCardsReadAhead_data();
    void changedCardsReadAhead();
    void changedCardsInBinaryRows();
    void changedCardsWriterLost();
    void commitLost();
    void allCardsReadAhead_data();
    void allCardsReadAhead();
    void allCardsReaderLost();
    void readerTimeOutEndsTheAttempt();
    void permissionsIncremental();
    void usersNeverReachTheLog();
    void logLinesNameTheirStatement();
};

void TestSyncCopy::fullCopyEqualsSource_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("global");
    QTest::addColumn<QString>("local");

    QTest::newRow("users") << int(Perm)
                           << "SELECT id,id_g_prem,id_group,IFNULL(id_shop,0),key_prem,login,pass,name,surname,"
                              "IFNULL(surname2,''),telephone FROM users ORDER BY id"
                           << "SELECT id,id_g_prem,id_group,id_shop,key_prem,login,pass,name,surname,surname2,"
                              "telephone FROM users ORDER BY id";
    // The local table holds the global one's rows in the same columns.
    auto same = [](const char *local, int step, const char *columns, const char *global, const char *order = "id") {
        const QString select = QString("SELECT %1 FROM %2 ORDER BY %3");
        QTest::newRow(local) << step << select.arg(columns, global, order) << select.arg(columns, local, order);
    };
    same("group_premission", Perm, "id,name", "group_premission");
    for (const char *t : {"lst_group", "lst_shops_transmit", "lst_permis"})
        same(t, Perm, "*", t, "1,2");
    same("fgroup_shop", Shops, "id,name", "group_shop");
    same("fshops", Shops, "id,address,name,group_shop,count_day_cycle,block", "shops");
    same("frules_goods", Goods, "id,name", "rules_goods");
    same("fgroup_goods", Goods, "id,name", "group_goods");
    QTest::newRow("fgoods") << int(Goods)
                            << "SELECT g.id,g.name,g.name_short,IFNULL(g.price_in,0),g.price,g.type,g.group_g,g.tax,"
                               "IFNULL(g.paym_bonus,1),g.bonus_disk,IFNULL(g.id_rules_goods,1),gs.id_action,g.block "
                               "FROM goods g JOIN goods_shop gs ON gs.id_goods=g.id AND gs.id_shop=1 ORDER BY g.id"
                            << "SELECT id,name,name_short,price_in,price,type,group_g,tax,paym_bonus,bonus_disk,"
                               "id_rules_goods,id_action,block FROM fgoods ORDER BY id";
    // Goods 1: the shop's own row over its group's and the base row;
    // goods 2: the base row of priority 3; goods 4: another shop's row only.
    QTest::newRow("fprices") << int(Goods) << "SELECT 1,0,10,2300 UNION ALL SELECT 2,3,0,4900"
                             << "SELECT id_goods,priority,price_in,price FROM fprices ORDER BY 1,2";
    same("fdk_shc", Goods, "id_goods,shtrihcod", "dk_shc", "2");
    same("ftype_action", Actions, "id,name", "type_action");
    same("faction", Actions,
         "id,name,id_type_action,val,val_1,val_2,CAST(datetime_start AS CHAR),CAST(datetime_end AS CHAR),week_day",
         "action");
    same("fslujb_op", Slujb, "id,plus_minus,name", "slujb_op");
    same("fday_update", Slujb, "id,name", "day_update");
    same("ftax", Slujb, "id,name,pdv_proc,dod_name,dod_proc", "tax");
    same("ftype_check", Slujb, "id,name", "type_check");
    same("fprocent", Discount, "id,discount,block", "procent");
    same("fclients", Discount, "id,id_procent,bonus_summ,bonus_discount,fiksed,block,CAST(birthday AS CHAR)",
         "clients");
}

void TestSyncCopy::fullCopyEqualsSource()
{
    QFETCH(int, step);
    QFETCH(QString, global);
    QFETCH(QString, local);
    Fixture f;
    QVERIFY(f.initCatalogue(true));

    QVERIFY(run(f, step));
    QCOMPARE(f.sink.takeEvents(), QStringList());
    const QStringList expected = rows(f.g(), global);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(rows(f.l(), local), expected);
}

void TestSyncCopy::incrementalUpsertsOnlyChanged_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("change");   // global statement
    QTest::addColumn<QString>("writes");   // "<target>=<rows>;..." expected statements
    QTest::addColumn<QString>("check");    // local SELECT
    QTest::addColumn<QString>("expected");

    QTest::newRow("shops") << int(Shops) << "UPDATE shops SET name='Нова',data_update=NOW() WHERE id=2"
                           << "fgroup_shop=;fshops=1" << "SELECT name FROM fshops WHERE id=2" << "Нова";
    QTest::newRow("goods item") << int(Goods) << "UPDATE goods SET price=3333,data_update=NOW() WHERE id=1"
                                << "fgroup_goods=;fgoods=1;fprices=;fdk_shc="
                                << "SELECT price FROM fgoods WHERE id=1" << "3333";
    // Changes are read back 40 minutes before the till's stamp (clocks and
    // long transactions): a row stamped 20 minutes before it is still read.
    QTest::newRow("stamped 20 minutes before the till's stamp")
        << int(Goods) << "UPDATE goods SET price=3444,data_update=NOW()-INTERVAL 20 MINUTE WHERE id=1"
        << "fgroup_goods=;fgoods=1;fprices=;fdk_shc=" << "SELECT price FROM fgoods WHERE id=1" << "3444";
    QTest::newRow("promotion of the shop") << int(Goods)
                                           << "UPDATE goods_shop SET id_action=3,data_update=NOW() "
                                              "WHERE id_shop=1 AND id_goods=1"
                                           << "fgoods=1;fprices=" << "SELECT id_action FROM fgoods WHERE id=1"
                                           << "3";
    QTest::newRow("price") << int(Goods) << "UPDATE prices SET price=2350,data_update=NOW() "
                                            "WHERE id_goods=1 AND id_shop=1"
                           << "fgoods=;fprices=1" << "SELECT price FROM fprices WHERE id_goods=1" << "2350";
    QTest::newRow("barcode") << int(Goods) << "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES (3,'0482')"
                             << "fgoods=;fdk_shc=1" << "SELECT id_goods FROM fdk_shc WHERE shtrihcod='0482'"
                             << "3";
    QTest::newRow("promotions") << int(Actions) << "UPDATE action SET val=777,data_update=NOW() WHERE id=3"
                                << "ftype_action=;faction=1" << "SELECT val FROM faction WHERE id=3" << "777";
    // type_check has no change stamp: it is read whole every time.
    QTest::newRow("service tables") << int(Slujb) << "UPDATE tax SET pdv_proc=2100,data_update=NOW() WHERE id=1"
                                    << "fslujb_op=;fday_update=;ftax=1;ftype_check=2"
                                    << "SELECT pdv_proc FROM ftax WHERE id=1" << "2100";
    QTest::newRow("client card") << int(Discount)
                                 << "UPDATE clients SET bonus_summ=42,data_update=NOW() WHERE id=2500000001"
                                 << "fprocent=;fclients=1" << "SELECT bonus_summ FROM fclients WHERE id=2500000001"
                                 << "42";
}

void TestSyncCopy::incrementalUpsertsOnlyChanged()
{
    QFETCH(int, step);
    QFETCH(QString, change);
    QFETCH(QString, writes);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    Fixture f;
    QVERIFY(f.initCatalogue());
    RunArgs full;
    QVERIFY(run(f, step, full));
    QVERIFY(f.ageGlobalStamps());
    QVERIFY(f.lexec(localJunkSql())); // an incremental copy deletes nothing
    QVERIFY(f.gexec(change));

    Trace trace;
    RunArgs inc;
    inc.incremental = true;
    QVERIFY(run(f, step, inc));
    QCOMPARE(f.sink.takeEvents(), QStringList());
    QVERIFY2(!trace.hasPrefix("delete:"), qPrintable(trace.t.events.join(' ')));
    for (const QString &w : writes.split(';')) {
        const QStringList kv = w.split('=');
        QCOMPARE(trace.writes(kv[0]), kv[1]);
    }
    QCOMPARE(one(f.l(), check), expected);
    QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM fgoods WHERE id=9999") + one(f.l(), "SELECT COUNT(*) FROM faction WHERE id=9999")
                 + one(f.l(), "SELECT COUNT(*) FROM fclients WHERE id=9999") + one(f.l(), "SELECT COUNT(*) FROM fshops WHERE id=9999"),
             QString("1111"));
}

void TestSyncCopy::batches_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("fill"); // global statement; %1 = number of rows
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("batch");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("writes");

    const QString action = "INSERT INTO action(id,name,id_type_action,val) SELECT seq,CONCAT('a',seq),1,seq "
                           "FROM seq_1_to_%1";
    QTest::newRow("action 1000") << int(Actions) << action << 1000 << 1000 << "faction" << "1000";
    QTest::newRow("action 1001") << int(Actions) << action << 1001 << 1000 << "faction" << "1000,1";
    QTest::newRow("action 2500") << int(Actions) << action << 2500 << 1000 << "faction" << "1000,1000,500";
    QTest::newRow("action batch 0") << int(Actions) << action << 1001 << 0 << "faction" << "1001";
    QTest::newRow("type_action one statement")
        << int(Actions) << "INSERT INTO type_action(id,name) SELECT seq,CONCAT('t',seq) FROM seq_1_to_%1" << 1001
        << 1000 << "ftype_action" << "1001";
    QTest::newRow("group_shop batch 1")
        << int(Shops) << "INSERT INTO group_shop(id,name) SELECT seq,CONCAT('g',seq) FROM seq_1_to_%1" << 3 << 1
        << "fgroup_shop" << "3";
    QTest::newRow("clients 1001")
        << int(Discount) << "INSERT INTO clients(id,bonus_summ,birthday) SELECT seq,-seq,'2000-01-02' FROM seq_1_to_%1"
        << 1001 << 1000 << "fclients" << "1000,1";
    QTest::newRow("users 1001") << int(Perm)
                                << "INSERT INTO users(id,login,pass,key_prem,name,surname,id_g_prem) SELECT seq,"
                                   "CONCAT('l',seq),CONCAT('p',seq),CONCAT('k',seq),'n','s',1 FROM seq_1_to_%1"
                                << 1001 << 1000 << "users" << "1000,1";
    QTest::newRow("slujb_op 1001") << int(Slujb)
                                   << "INSERT INTO slujb_op(id,plus_minus,name) SELECT seq,1,CONCAT('o',seq) "
                                      "FROM seq_1_to_%1"
                                   << 1001 << 1000 << "fslujb_op" << "1000,1";
    const QString goods = "INSERT INTO goods(id,name,price) SELECT seq,CONCAT('g',seq),seq FROM seq_1_to_%1;\n"
                          "INSERT INTO goods_shop(id_shop,id_goods) SELECT 1,seq FROM seq_1_to_%1;\n"
                          "INSERT INTO kassa(id,id_shop) VALUES (7,1);\n"
                          "INSERT INTO shops(id,address,group_shop) VALUES (1,'a',2)";
    QTest::newRow("goods 1000") << int(Goods) << goods << 1000 << 1000 << "fgoods" << "1000";
    QTest::newRow("goods 1001") << int(Goods) << goods << 1001 << 1000 << "fgoods" << "1000,1";
    QTest::newRow("prices 1001") << int(Goods) << goods + ";\nINSERT INTO prices(id_goods,id_shop,id_group,price) "
                                                          "SELECT seq,0,1,seq FROM seq_1_to_%1"
                                 << 1001 << 1000 << "fprices" << "1000,1";
    QTest::newRow("barcodes 1001") << int(Goods)
                                   << goods + ";\nINSERT INTO dk_shc(id_goods,shtrihcod) SELECT seq,"
                                              "LPAD(seq,13,'0') FROM seq_1_to_%1"
                                   << 1001 << 1000 << "fdk_shc" << "1000,1";
}

void TestSyncCopy::batches()
{
    QFETCH(int, step);
    QFETCH(QString, fill);
    QFETCH(int, count);
    QFETCH(int, batch);
    QFETCH(QString, target);
    QFETCH(QString, writes);
    Fixture f;
    QVERIFY(f.initWith(fill.arg(count)));
    Trace trace;
    RunArgs a;
    a.batch = unsigned(batch);
    QVERIFY(run(f, step, a));
    QCOMPARE(trace.writes(target), writes);
    QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM " + target), QString::number(count));
}

void TestSyncCopy::goodsOfThisShopOnly()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    QVERIFY(run(f, Goods));
    QCOMPARE(rows(f.l(), "SELECT id,id_action FROM fgoods ORDER BY id"), QStringList({"1|1", "2|2", "3|3"}));

    // Cash desk 8 stands in shop 2 (group 3): its goods, its promotion.
    RunArgs other;
    other.idKass = 8;
    QVERIFY(run(f, Goods, other));
    QCOMPARE(rows(f.l(), "SELECT id,id_action FROM fgoods ORDER BY id"), QStringList({"1|2", "4|1"}));
    QCOMPARE(rows(f.l(), "SELECT id_goods,priority,price FROM fprices ORDER BY 1,2"),
             QStringList({"1|0|2200", "2|3|4900", "4|0|1"}));

    // A cash desk the server does not know: no goods, base prices only.
    RunArgs unknown;
    unknown.idKass = 99;
    const bool unknownOk = run(f, Goods, unknown);
    QVERIFY2(unknownOk, qPrintable(f.sink.takeEvents().join("\n")));
    QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM fgoods"), QString("0"));
    QCOMPARE(rows(f.l(), "SELECT id_goods,priority,price FROM fprices ORDER BY 1,2"),
             QStringList({"1|0|2500", "2|3|4900"}));
    QCOMPARE(f.sink.takeEvents(), QStringList());
}

void TestSyncCopy::nothingDeletedWhileShiftOpen_data()
{
    QTest::addColumn<bool>("incremental");
    QTest::addColumn<unsigned int>("openShift");
    QTest::newRow("full asked, shift 5 open") << false << 5u;
    QTest::newRow("full asked, shift check failed") << false << 0xFFFFFFFFu;
    QTest::newRow("send loop") << true << 1u;
}

void TestSyncCopy::nothingDeletedWhileShiftOpen()
{
    QFETCH(bool, incremental);
    QFETCH(unsigned int, openShift);
    Fixture f;
    QVERIFY(f.initCatalogue());
    QVERIFY(run(f, Goods));
    QVERIFY(f.lexec(localJunkSql()));
    // Goods 3 leaves the shop while the shift runs.
    QVERIFY(f.gexec("DELETE FROM goods_shop WHERE id_shop=1 AND id_goods=3"));
    QVERIFY(f.gexec("UPDATE rules_goods SET name='Нове' WHERE id=2"));

    Trace trace;
    RunArgs a;
    a.incremental = incremental;
    a.openShift = openShift;
    QVERIFY(run(f, Goods, a));
    QVERIFY2(!trace.hasPrefix("delete:"), qPrintable(trace.t.events.join(' ')));
    QCOMPARE(rows(f.l(), "SELECT id FROM fgoods ORDER BY id"), QStringList({"1", "2", "3", "9999"}));
    for (const char *t : {"frules_goods", "fgroup_goods", "fprices", "fdk_shc"})
        QCOMPARE(one(f.l(), QString("SELECT COUNT(*) FROM %1 WHERE %2=9999").arg(t).arg(
                                QString(t) == "fprices" || QString(t) == "fdk_shc" ? "id_goods" : "id")),
                 QString("1"));
    // Goods rules come only with a full request, upserted.
    QCOMPARE(one(f.l(), "SELECT name FROM frules_goods WHERE id=2"), incremental ? QString("С.Ваговий") : QString("Нове"));
}

void TestSyncCopy::pricePrecedence_data()
{
    QTest::addColumn<QString>("layers"); // rows of prices for goods 1 priority 0: id_shop,id_group,price
    QTest::addColumn<QString>("before"); // a global change before the full copy, or empty
    QTest::addColumn<QString>("later");  // a global change before an incremental copy, or empty
    QTest::addColumn<int>("expected");

    // Cash desk 7: shop 1, group 2.
    QTest::newRow("base only") << "(0,1,100)" << "" << "" << 100;
    QTest::newRow("group over base") << "(0,1,100),(0,2,200)" << "" << "" << 200;
    QTest::newRow("other group ignored") << "(0,1,100),(0,3,300)" << "" << "" << 100;
    QTest::newRow("shop over base") << "(0,1,100),(1,1,400)" << "" << "" << 400;
    QTest::newRow("shop over group") << "(0,1,100),(0,2,200),(1,2,400)" << "" << "" << 400;
    QTest::newRow("other shop ignored") << "(0,1,100),(2,2,500)" << "" << "" << 100;
    QTest::newRow("group without base") << "(0,2,200)" << "" << "" << 200;
    // Several shop rows: the one written last stands, at equal times the
    // higher group.
    QTest::newRow("two shop rows, group 2 newer") << "(1,3,410),(1,2,400)"
                                                  << "UPDATE prices SET data_update='2021-01-01' WHERE id_group=3"
                                                  << "" << 400;
    QTest::newRow("two shop rows, group 3 newer") << "(1,3,410),(1,2,400)"
                                                  << "UPDATE prices SET data_update='2021-01-01' WHERE id_group=2"
                                                  << "" << 410;
    QTest::newRow("two shop rows, same time") << "(1,2,400),(1,3,410)" << "" << "" << 410;
    // Incremental: every changed (goods, priority) is derived from all layers.
    const char *keep = "(0,1,100),(0,2,200),(1,2,400)";
    QTest::newRow("changed base keeps shop price")
        << keep << "" << "UPDATE prices SET price=150,data_update=NOW() WHERE id_shop=0 AND id_group=1" << 400;
    QTest::newRow("changed group keeps shop price")
        << keep << "" << "UPDATE prices SET price=250,data_update=NOW() WHERE id_shop=0 AND id_group=2" << 400;
    QTest::newRow("changed group over base")
        << "(0,1,100),(0,2,200)" << "" << "UPDATE prices SET price=250,data_update=NOW() WHERE id_shop=0 AND id_group=2"
        << 250;
    QTest::newRow("changed base under group")
        << "(0,1,100),(0,2,200)" << "" << "UPDATE prices SET price=150,data_update=NOW() WHERE id_shop=0 AND id_group=1"
        << 200;
    QTest::newRow("changed shop") << "(0,1,100),(1,2,400)" << ""
                                  << "UPDATE prices SET price=450,data_update=NOW() WHERE id_shop=1" << 450;
    QTest::newRow("new shop row") << "(0,1,100)" << ""
                                  << "INSERT INTO prices(id_goods,id_shop,id_group,priority,price) VALUES (1,1,2,0,480)"
                                  << 480;
    QTest::newRow("older shop row changes") << "(1,3,410),(1,2,400)"
                                            << "UPDATE prices SET data_update='2021-01-01' WHERE id_group=3"
                                            << "UPDATE prices SET price=420 WHERE id_group=3" << 420;
}

void TestSyncCopy::pricePrecedence()
{
    QFETCH(QString, layers);
    QFETCH(QString, before);
    QFETCH(QString, later);
    QFETCH(int, expected);
    Fixture f;
    QVERIFY(f.initWith("INSERT INTO shops(id,address,group_shop) VALUES (1,'a',2),(2,'b',2);\n"
                    "INSERT INTO kassa(id,id_shop) VALUES (7,1);\n"
                    "INSERT INTO goods(id,name,price) VALUES (1,'g',1);\n"
                    "INSERT INTO goods_shop(id_shop,id_goods) VALUES (1,1)"));
    QString values = layers;
    values.replace(QRegularExpression("\\((\\d+),(\\d+),(\\d+)\\)"), "(1,\\1,\\2,0,\\3)");
    QVERIFY(f.gexec("INSERT INTO prices(id_goods,id_shop,id_group,priority,price) VALUES " + values));
    if (!before.isEmpty())
        QVERIFY(f.gexec(before));
    QVERIFY(run(f, Goods));
    if (!later.isEmpty()) {
        QVERIFY(f.ageGlobalStamps());
        QVERIFY(f.gexec(later));
        RunArgs inc;
        inc.incremental = true;
        QVERIFY(run(f, Goods, inc));
    }
    QCOMPARE(one(f.l(), "SELECT price FROM fprices WHERE id_goods=1 AND priority=0"), QString::number(expected));
    QCOMPARE(f.sink.takeEvents(), QStringList());
}

void TestSyncCopy::barcodes()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    QVERIFY(run(f, Goods));
    // Text, unchanged: leading zeros and letters.
    QCOMPARE(one(f.l(), "SELECT id_goods FROM fdk_shc WHERE shtrihcod='0000000000017'"), QString("1"));
    QCOMPARE(one(f.l(), "SELECT id_goods FROM fdk_shc WHERE shtrihcod='ABC-12'"), QString("2"));

    // The barcode moves from goods 1 to goods 3; the till follows at once.
    QVERIFY(f.ageGlobalStamps());
    QVERIFY(f.gexec("UPDATE dk_shc SET id_goods=3,data_update=NOW() WHERE shtrihcod='4820000000011'"));
    RunArgs inc;
    inc.incremental = true;
    QVERIFY(run(f, Goods, inc));
    QCOMPARE(rows(f.l(), "SELECT id_goods FROM fdk_shc WHERE shtrihcod='4820000000011'"), QStringList({"3"}));
    QCOMPARE(f.sink.takeEvents(), QStringList());
}

void TestSyncCopy::nullsAndZeroDates()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    for (int step : {int(Perm), int(Goods), int(Actions), int(Discount)})
        QVERIFY(run(f, step));
    QCOMPARE(f.sink.takeEvents(), QStringList());
    // A promotion without a period keeps its zero date-times; NULL week days stay NULL.
    QCOMPARE(one(f.l(), "SELECT CONCAT(CAST(datetime_start AS CHAR),'/',CAST(datetime_end AS CHAR)),"
                        "week_day FROM faction WHERE id=1"),
             QString("0000-00-00 00:00:00/0000-00-00 00:00:00|NULL"));
    QCOMPARE(one(f.l(), "SELECT CAST(datetime_start AS CHAR) FROM faction WHERE id=2"), QString("2024-01-01 08:00:00"));
    // Birthdays: a date, the zero date, NULL.
    QCOMPARE(rows(f.l(), "SELECT CAST(birthday AS CHAR) FROM fclients ORDER BY id"),
             QStringList({"1990-05-17", "0000-00-00", "NULL"}));
    // NULL text into a NOT NULL column: empty; NULL number: the column's default.
    QCOMPARE(one(f.l(), "SELECT CONCAT('[',surname2,']'),id_shop,telephone FROM users WHERE id=1"), QString("[]|0|NULL"));
    QCOMPARE(one(f.l(), "SELECT price_in,paym_bonus,id_rules_goods FROM fgoods WHERE id=2"), QString("0|1|1"));
    // Quotes and backslashes arrive unchanged.
    QCOMPARE(one(f.l(), "SELECT name FROM fgoods WHERE id=2"), QString("Сир\\кисломолочний 'Сонечко'"));
    QCOMPARE(one(f.l(), "SELECT name FROM faction WHERE id=2"), QString("Знижка '10' \\ вихідні"));
}

void TestSyncCopy::stampFromTheFutureCountsAsMissing()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    QVERIFY(run(f, Actions));
    QVERIFY(f.ageGlobalStamps());
    // The till's clock ran a day ahead when it stamped 'action'.
    QVERIFY(f.lexec("UPDATE info SET last_update=NOW()+INTERVAL 1 DAY WHERE name_table='action'"));
    QVERIFY(f.gexec("UPDATE action SET val=9 WHERE id=3"));
    QVERIFY(f.gexec("UPDATE action SET data_update='2020-01-01' WHERE id=3"));
    Trace trace;
    RunArgs inc;
    inc.incremental = true;
    QVERIFY(run(f, Actions, inc));
    QCOMPARE(trace.writes("faction"), QString("3"));
    QCOMPARE(trace.writes("ftype_action"), QString());
    QCOMPARE(one(f.l(), "SELECT val FROM faction WHERE id=3"), QString("9"));
    // The new stamp is the present again.
    QCOMPARE(one(f.l(), "SELECT last_update<=NOW() FROM info WHERE name_table='action'"), QString("1"));
}

void TestSyncCopy::sessionTimeZonesDoNotHideChanges()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    // The two sessions as two servers in different zones would see them.
    QVERIFY(f.lexec("SET time_zone='+05:00'"));
    QVERIFY(f.gexec("SET time_zone='-05:00'"));
    QVERIFY(run(f, Discount));
    QVERIFY(f.ageGlobalStamps());
    QVERIFY(f.gexec("UPDATE clients SET bonus_summ=7,data_update=NOW() WHERE id=2500000000"));
    Trace trace;
    RunArgs inc;
    inc.incremental = true;
    QVERIFY(run(f, Discount, inc));
    QCOMPARE(trace.writes("fclients"), QString("1"));
    QCOMPARE(one(f.l(), "SELECT bonus_summ FROM fclients WHERE id=2500000000"), QString("7"));
    // The sessions get their own zones back.
    QCOMPARE(one(f.l(), "SELECT @@session.time_zone"), QString("+05:00"));
    QCOMPARE(one(f.g(), "SELECT @@session.time_zone"), QString("-05:00"));
}

void TestSyncCopy::failureRollsBack_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("constraint"); // local: makes the new global data fail
    QTest::addColumn<QString>("change");     // global

    QTest::newRow("users") << int(Perm) << "ALTER TABLE users ADD CONSTRAINT c CHECK (id_group<50)"
                           << "UPDATE users SET id_group=60 WHERE id=2;\nUPDATE group_premission SET name='x' WHERE id=1";
    QTest::newRow("fshops") << int(Shops) << "ALTER TABLE fshops ADD CONSTRAINT c CHECK (count_day_cycle<50)"
                            << "UPDATE group_shop SET name='нова' WHERE id=3;\nUPDATE shops SET count_day_cycle=60 WHERE id=1";
    QTest::newRow("fdk_shc") << int(Goods) << "ALTER TABLE fdk_shc ADD CONSTRAINT c CHECK (shtrihcod<>'BAD')"
                             << "UPDATE goods SET price=1 WHERE id=1;\nINSERT INTO dk_shc VALUES (3,'BAD',NOW())";
    QTest::newRow("fprices") << int(Goods) << "ALTER TABLE fprices ADD CONSTRAINT c CHECK (price<100000)"
                             << "UPDATE goods SET price=1 WHERE id=1;\nUPDATE prices SET price=200000 WHERE id_goods=2";
    QTest::newRow("faction") << int(Actions) << "ALTER TABLE faction ADD CONSTRAINT c CHECK (val<5000)"
                             << "UPDATE type_action SET name='x' WHERE id=2;\nUPDATE action SET val=6000 WHERE id=3";
    QTest::newRow("ftype_check") << int(Slujb) << "ALTER TABLE ftype_check ADD CONSTRAINT c CHECK (id<100)"
                                 << "UPDATE tax SET pdv_proc=1 WHERE id=1;\nINSERT INTO type_check VALUES (200,'x')";
    QTest::newRow("fclients") << int(Discount) << "ALTER TABLE fclients ADD CONSTRAINT c CHECK (bonus_summ<100000)"
                              << "UPDATE procent SET discount=1 WHERE id=2;\nUPDATE clients SET bonus_summ=200000 WHERE id=2500000002";
}

void TestSyncCopy::failureRollsBack()
{
    QFETCH(int, step);
    QFETCH(QString, constraint);
    QFETCH(QString, change);
    Fixture f;
    QVERIFY(f.initCatalogue());
    QVERIFY(run(f, step));
    QVERIFY(f.lexec("UPDATE info SET last_update='2021-02-03 04:05:06'"));
    QVERIFY(f.lexec(constraint));
    QVERIFY(f.gexec(change));
    const QStringList before = f.localSnapshot();
    const QString leftovers = "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=DATABASE() "
                              "AND (table_name LIKE '%\\_new' OR table_name LIKE '%\\_old')";

    // Batches of 1000 reload these small tables in place; batches of 1 load
    // the large tables' new twins, the prices and barcodes on sessions of
    // their own beside the goods.
    for (unsigned int batch : {1000u, 1u}) {
        RunArgs a;
        a.batch = batch;
        QVERIFY(!run(f, step, a));
        const QStringList critical = f.sink.takeTexts(0);
        QCOMPARE(critical.size(), 1);
        QVERIFY2(refusedWrite(critical[0]), qPrintable(critical[0]));
        QCOMPARE(f.localSnapshot(), before);
        QCOMPARE(one(f.l(), leftovers), QString("0"));
    }
}

void TestSyncCopy::stopRequest_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("target"); // a table the step writes
    QTest::newRow("shops") << int(Shops) << "fshops";
    QTest::newRow("goods") << int(Goods) << "fgoods";
    QTest::newRow("promotions") << int(Actions) << "faction";
    QTest::newRow("service tables") << int(Slujb) << "ftax";
    QTest::newRow("discounts") << int(Discount) << "fclients";
}

void TestSyncCopy::stopRequest()
{
    QFETCH(int, step);
    QFETCH(QString, target);
    Fixture f;
    QVERIFY(f.initCatalogue(true));
    const QStringList before = f.localSnapshot();

    int tests = 0;
    {
        Trace dry;
        Fixture g2;
        QVERIFY(g2.initCatalogue());
        QVERIFY(run(g2, step));
        tests = dry.t.stopTests;
    }
    QVERIFY(tests >= 3);

    // The window releases the run flag before each stop test in turn: every
    // test before COMMIT rolls back; the one after COMMIT keeps the copy.
    for (int at = 0; at < tests; ++at) {
        QMutex runFlag;
        runFlag.lock();
        Trace trace;
        trace.t.beforeStopTest = [&](int n) {
            if (n == at)
                runFlag.unlock();
        };
        RunArgs a;
        a.stop = &runFlag;
        QVERIFY(!run(f, step, a));
        QVERIFY2(runFlag.tryLock(), "the step must release the run flag it got");
        runFlag.unlock();
        QCOMPARE(f.sink.takeEvents(), QStringList());
        if (at < tests - 1) {
            QCOMPARE(trace.t.events.last(), QString("rollback"));
            QCOMPARE(f.localSnapshot(), before);
        } else {
            QVERIFY(trace.has("commit"));
            QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM " + target + " WHERE id=9999"), QString("0"));
        }
    }
}

// A full copy loads new tables and swaps them in: another connection, such
// as the sale window's, sees each table entirely old or entirely new at
// every point of the copy, and no loading table is left behind, whether the
// copy ends or is stopped halfway, even with the tables a copy killed
// between its rename and its clean-up left.
void TestSyncCopy::othersSeeTablesWholeOldOrNew()
{
    Fixture f;
    QVERIFY(f.initCatalogue(true));
    QSqlDatabase reader = f.local.openExtra("reader");
    const QStringList tables{"fgoods", "fprices", "fdk_shc"};
    auto content = [&](const QSqlDatabase &db, const QString &t) {
        // Not the prices' own change stamp: the copies are made at other times.
        const QString cols = t == "fprices" ? "id_goods,priority,price_in,price" : "*";
        return rows(db, "SELECT " + cols + " FROM " + t + " ORDER BY 1,2").join(';');
    };
    QStringList before;
    for (const QString &t : tables)
        before << content(f.l(), t);
    QStringList after;
    {
        Fixture g2;
        QVERIFY(g2.initCatalogue());
        QVERIFY(run(g2, Goods));
        for (const QString &t : tables)
            after << content(g2.l(), t);
    }
    QVERIFY(before != after);
    const QString leftovers = "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=DATABASE() "
                              "AND (table_name LIKE '%\\_new' OR table_name LIKE '%\\_old')";

    for (int stopAt : {2, -1}) {
        QMutex runFlag;
        runFlag.lock();
        Trace trace;
        int seen = 0;
        trace.t.beforeStopTest = [&](int n) {
            for (int i = 0; i < tables.size(); ++i) {
                const QString now = content(reader, tables[i]);
                QVERIFY2(now == before[i] || now == after[i], qPrintable(tables[i]));
            }
            ++seen;
            if (n == stopAt)
                runFlag.unlock();
        };
        // Renamed away, not yet dropped; and a new twin never swapped in.
        QVERIFY(f.lexec("CREATE TABLE fgoods_old LIKE fgoods;\nINSERT INTO fgoods_old SELECT * FROM fgoods;\n"
                        "CREATE TABLE fprices_new LIKE fprices"));
        QCOMPARE(one(f.l(), leftovers), QString("2"));
        RunArgs a;
        a.batch = 1;
        a.stop = &runFlag;
        QCOMPARE(run(f, Goods, a), stopAt < 0);
        if (stopAt < 0)
            runFlag.unlock();
        QVERIFY(seen >= 3);
        QCOMPARE(one(f.l(), leftovers), QString("0"));
        for (int i = 0; i < tables.size(); ++i)
            QCOMPARE(content(reader, tables[i]), stopAt < 0 ? after[i] : before[i]);
    }
}

void TestSyncCopy::goodsInKeyRanges_data()
{
    QTest::addColumn<QString>("ids");    // global goods ids, a SELECT of one column k
    QTest::addColumn<int>("ranges");     // ranges the copy cuts the goods into; 0: none
    QTest::addColumn<QString>("refused"); // local: a goods id whose insert fails; empty: none
    QTest::addColumn<int>("stopAt");     // the stop test that finds a stop request; -1: none
    QTest::addColumn<bool>("sidesShut"); // no new global session opens once the step's own is open
    // Batches of 1: four ranges from 16 rows on; a row on every cut.
    QTest::newRow("dense") << "SELECT seq k FROM seq_1_to_40" << 4 << "" << -1 << false;
    QTest::newRow("gaps, the middle ranges empty")
        << "SELECT seq k FROM seq_1_to_5 UNION SELECT 1000+seq FROM seq_1_to_5 UNION "
           "SELECT 1000000+seq FROM seq_1_to_5 UNION SELECT 4294967290+seq FROM seq_0_to_5"
        << 4 << "" << -1 << false;
    QTest::newRow("near the upper limit") << "SELECT 4294967295-seq k FROM seq_0_to_39" << 4 << "" << -1 << false;
    QTest::newRow("both ends") << "SELECT 1 k UNION SELECT 4294967295 UNION SELECT 2000000000+seq*7 FROM seq_1_to_30"
                               << 4 << "" << -1 << false;
    QTest::newRow("too few rows to cut") << "SELECT seq k FROM seq_1_to_6" << 0 << "" << -1 << false;
    QTest::newRow("single row") << "SELECT 4294967294 k" << 0 << "" << -1 << false;
    QTest::newRow("empty") << "SELECT seq k FROM seq_1_to_0" << 0 << "" << -1 << false;
    QTest::newRow("last range refused beside") << "SELECT seq k FROM seq_1_to_40" << 4 << "40" << -1 << false;
    QTest::newRow("first range refused here") << "SELECT seq k FROM seq_1_to_40" << 4 << "2" << -1 << false;
    QTest::newRow("stopped in the first range") << "SELECT seq k FROM seq_1_to_40" << 4 << "" << 3 << false;
    // Every range here, one after another, each once.
    QTest::newRow("side ranges cannot open") << "SELECT seq k FROM seq_1_to_40" << 4 << "" << -1 << true;
}

// A large goods table is copied in ranges of its key at once, one on the
// step's own sessions and the others beside it: every goods item of the
// shop arrives exactly once, whatever the gaps between the ids; a range that
// fails or a stop leaves the goods the till had, and no loading table.
void TestSyncCopy::goodsInKeyRanges()
{
    QFETCH(QString, ids);
    QFETCH(int, ranges);
    QFETCH(QString, refused);
    QFETCH(int, stopAt);
    QFETCH(bool, sidesShut);
    Fixture f;
    QVERIFY(f.initWith(rangedCatalogue(ids)));
    QVERIFY(f.lexec("INSERT INTO fgoods(id,name,price) VALUES (9999,'junk',1),(4294967294,'junk',2)"));
    if (!refused.isEmpty())
        QVERIFY(f.lexec("ALTER TABLE fgoods ADD CONSTRAINT c CHECK (id<>" + refused + ")"));
    const QString cols = "id,name,name_short,price,id_action";
    const QStringList before = rows(f.l(), "SELECT " + cols + " FROM fgoods ORDER BY id");
    const QStringList shop = rows(f.g(), "SELECT goods.id,name,name_short,price,id_action FROM goods JOIN goods_shop "
                                         "ON id_goods=goods.id WHERE id_shop=1 ORDER BY goods.id");
    const QString leftovers = "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=DATABASE() "
                              "AND (table_name LIKE '%\\_new' OR table_name LIKE '%\\_old')";
    QMutex runFlag;
    runFlag.lock();
    Trace trace;
    trace.t.beforeStopTest = [&](int n) {
        if (n == stopAt)
            runFlag.unlock();
    };
    RunArgs a;
    a.batch = 1;
    a.stop = &runFlag;
    const bool done = refused.isEmpty() && stopAt < 0;
    if (sidesShut) {
        // The step's global session through a relay that then refuses
        // every new one.
        const zuvtest::ServerInfo gi = f.global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        {
            QSqlDatabase g = zuvtest::openConnection(relay.via(gi), f.global.name(), "ranges_shut_g");
            QVERIFY(g.isOpen());
            relay.setRefusing(true);
            QCOMPARE(QSyncBase::UpdateGoods(nullptr, g, f.l(), 7, 0, &f.sink, &runFlag, 1, false), done);
        }
        QSqlDatabase::removeDatabase("ranges_shut_g");
        QVERIFY(relay.refused() >= ranges - 1);
        QCOMPARE(trace.t.events.count("select:fgoods"), ranges);
    } else {
        QCOMPARE(run(f, Goods, a), done);
    }
    if (stopAt < 0)
        runFlag.unlock();
    QCOMPARE(trace.has(QString("ranges:fgoods:%1").arg(ranges)), ranges > 0);
    QCOMPARE(trace.hasPrefix("ranges:"), ranges > 0);
    const QStringList critical = f.sink.takeTexts(0);
    QCOMPARE(critical.size(), refused.isEmpty() ? 0 : 1);
    QCOMPARE(rows(f.l(), "SELECT " + cols + " FROM fgoods ORDER BY id"), done ? shop : before);
    QCOMPARE(one(f.l(), leftovers), QString("0"));
    for (const QString &c : QSqlDatabase::connectionNames())
        QVERIFY2(!c.startsWith("zuvsync_twin"), qPrintable(c));
    if (!done)
        return;
    // The prices of a large catalogue are read in ranges of goods too: the
    // same layers win as in one read (batches of 1000 reload in place).
    if (ranges > 0)
        QVERIFY(trace.t.events.count("select:fprices") > 1);
    const QString prices = "SELECT id_goods,priority,price FROM fprices ORDER BY 1,2";
    const QStringList ranged = rows(f.l(), prices);
    QVERIFY(run(f, Goods));
    QCOMPARE(ranged, rows(f.l(), prices));
}

void TestSyncCopy::fullCopyWithinSessionLimit_data()
{
    QTest::addColumn<int>("sessions"); // the global login's session limit; 0: none
    QTest::addColumn<QString>("refused"); // "table:id": an even goods item whose rows there the till refuses
    QTest::newRow("two sessions") << 2 << "";
    QTest::newRow("three sessions") << 3 << "";
    QTest::newRow("no limit") << 0 << "";
    QTest::newRow("first price range refused") << 0 << "fprices:2";
    QTest::newRow("last price range refused") << 0 << "fprices:398";
    QTest::newRow("price refused on two sessions") << 2 << "fprices:398";
    QTest::newRow("first barcode range refused") << 0 << "fdk_shc:2";
    QTest::newRow("last barcode range refused") << 0 << "fdk_shc:398";
}

// A full copy of a large catalogue reads the ranges of its goods, prices
// and barcodes on as many sessions as the global login may open: whatever
// that number, the till gets every goods item, price and barcode once, the
// same as a copy in one read; a range that fails anywhere leaves the
// catalogue the till had, and no loading table.
void TestSyncCopy::fullCopyWithinSessionLimit()
{
    QFETCH(int, sessions);
    QFETCH(QString, refused);
    Fixture f;
    QVERIFY(f.initWith(rangedCatalogue("SELECT seq k FROM seq_1_to_400") + ";\n"
                       "INSERT INTO dk_shc(id_goods,shtrihcod) SELECT id,LPAD(id,13,'0') FROM goods"));
    // The reference: the same copy in one read of each table (batches of
    // 1000 reload in place), on the step's sessions alone.
    {
        Trace reference;
        QVERIFY(run(f, Goods));
        QVERIFY(!reference.hasPrefix("lane:"));
    }
    const QString snapshot = "SELECT 'g',id,name,price,id_action FROM fgoods UNION ALL "
                             "SELECT 'p',id_goods,priority,price,0 FROM fprices UNION ALL "
                             "SELECT 'b',id_goods,shtrihcod,0,0 FROM fdk_shc ORDER BY 1,2,3";
    const QStringList whole = rows(f.l(), snapshot);
    QVERIFY(f.lexec("DELETE FROM fgoods WHERE id%2=0;\nDELETE FROM fprices WHERE id_goods%2=0;\n"
                    "DELETE FROM fdk_shc WHERE id_goods%2=0"));
    const QStringList before = rows(f.l(), snapshot);
    const QString refusedTable = refused.section(':', 0, 0);
    if (!refused.isEmpty())
        QVERIFY(f.lexec("ALTER TABLE " + refusedTable + " ADD CONSTRAINT c CHECK (id_goods<>"
                        + refused.section(':', 1) + ")"));
    // A login of its own, as a shop's server may limit it.
    const QString login = "zuvtest_limited";
    QVERIFY(f.gexec(QString("CREATE OR REPLACE USER %1@'127.0.0.1' IDENTIFIED BY 'zuv' WITH MAX_USER_CONNECTIONS %2;\n"
                            "CREATE OR REPLACE USER %1@'localhost' IDENTIFIED BY 'zuv' WITH MAX_USER_CONNECTIONS %2;\n"
                            "GRANT ALL ON `%3`.* TO %1@'127.0.0.1';\nGRANT ALL ON `%3`.* TO %1@'localhost'")
                        .arg(login)
                        .arg(sessions)
                        .arg(f.global.name())));
    bool ok = false;
    {
        QSqlDatabase limited = f.global.openExtra("zuvtest_limited");
        limited.close();
        limited.setUserName(login);
        limited.setPassword("zuv");
        QVERIFY(limited.open());
        Trace trace;
        std::atomic<int> priceReads{0};
        trace.t.onEvent = [&](const QString &e) {
            if (e == "select:fprices")
                ++priceReads;
        };
        QMutex hold;
        hold.lock();
        ok = QSyncBase::UpdateGoods(nullptr, limited, f.l(), 7, 0, &f.sink, &hold, 1, false);
        hold.unlock();
        if (ok) {
            // the goods in four ranges, the prices and barcodes on three
            // more sessions each, where they open
            QVERIFY(trace.has("ranges:fgoods:4"));
            QCOMPARE(trace.t.events.count("lane:fprices"), 3);
            QCOMPARE(trace.t.events.count("lane:fdk_shc"), 3);
            QCOMPARE(priceReads.load(), zuvsync::tables::prices().ranges);
        } else if (refused == "fprices:2") {
            // the first range failed: the others stop before reading them all
            QVERIFY(priceReads.load() < zuvsync::tables::prices().ranges);
        }
        limited.close();
    }
    QSqlDatabase::removeDatabase("zuvtest_limited");
    QVERIFY(f.gexec("DROP USER " + login + "@'127.0.0.1';\nDROP USER " + login + "@'localhost'"));
    QCOMPARE(ok, refused.isEmpty());
    const QStringList critical = f.sink.takeTexts(0);
    QCOMPARE(critical.size(), refused.isEmpty() ? 0 : 1);
    if (!refused.isEmpty())
        QVERIFY2(critical[0].startsWith("Помилка запиту:\n") && !zuvtest::hasLatin(critical[0]), qPrintable(critical[0]));
    QCOMPARE(rows(f.l(), snapshot), refused.isEmpty() ? whole : before);
    QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=DATABASE() "
                        "AND (table_name LIKE '%\\_new' OR table_name LIKE '%\\_old')"),
             QString("0"));
}

// Ranges read beside the copier: one that fails on any session fails the
// copy, said at least once, and the copier's transaction ends.
void TestSyncCopy::spreadCopyFailsWithAnyRange()
{
    Fixture f;
    QVERIFY(f.initWith(rangedCatalogue("SELECT seq k FROM seq_1_to_40")));
    const zuvsync::TableSpec &t = zuvsync::tables::prices();
    zuvsync::SyncCopier c(nullptr, f.g(), f.l(), &f.sink, nullptr, 1);
    QVERIFY(c.prepareSwap({&t}));
    QVERIFY(c.swapping(t));
    QVERIFY(c.begin());
    // the first range here, slowly, the failing ones on the lanes as they open
    QStringList selects{c.selectOf(t, " WHERE id_group=1 AND id_shop=0 AND SLEEP(0.005)=0")};
    for (int i = 0; i < 6; ++i)
        selects << c.selectOf(t, " WHERE no_such_column=" + QString::number(i));
    QVERIFY(!c.copySpread(t, selects, 3));
    QVERIFY(!f.sink.takeTexts(0).isEmpty());
    QVERIFY(!c.commit());
}

void TestSyncCopy::changedCardsReadAhead_data()
{
    QTest::addColumn<int>("changed"); // cards changed before the copy
    QTest::addColumn<int>("batch");
    QTest::addColumn<QString>("writes");
    QTest::addColumn<int>("stopAt"); // the stop test that finds a stop request; -1: none
    // The chunks grow from an eighth of a batch to a batch.
    QTest::newRow("chunks growing to 100") << 1050 << 100 << "12,24,48,96,100,100,100,100,100,100,100,100,70" << -1;
    QTest::newRow("chunks growing to 1000") << 2000 << 1000 << "125,250,500,1000,125" << -1;
    QTest::newRow("stopped after the third whole chunk") << 1050 << 100 << "12,24,48,96,100,100,100" << 3;
}

// The cards of an incremental copy are read in chunks of keys on a
// connection of its own while earlier chunks are written: every changed
// card arrives, whatever its values; a card changed or added while the copy
// runs arrives at the latest with the next copy; a stop leaves the old cards.
void TestSyncCopy::changedCardsReadAhead()
{
    QFETCH(int, changed);
    QFETCH(int, batch);
    QFETCH(QString, writes);
    QFETCH(int, stopAt);
    Fixture f;
    QVERIFY(f.initWith(kThousandsOfCards));
    QVERIFY(run(f, Discount));
    QVERIFY(f.ageGlobalStamps());
    // Scattered over the keys, NULL and zero birthdays among them.
    QVERIFY(f.gexec(QString("UPDATE clients SET bonus_summ=-bonus_summ-7,id_procent=4-id_procent,"
                            "birthday=ELT(1+id%4,NULL,'0000-00-00','2001-02-03','1970-12-31') "
                            "WHERE (id*7)%3000<%1").arg(changed)));
    const QString cards = "SELECT id,id_procent,bonus_summ,bonus_discount,fiksed,block,CAST(birthday AS CHAR) FROM ";
    const QStringList before = rows(f.l(), cards + "fclients ORDER BY id");
    const QStringList global = rows(f.g(), cards + "clients ORDER BY id");
    const QString last = one(f.g(), QString("SELECT MAX(id) FROM clients WHERE (id*7)%3000<%1").arg(changed));

    QMutex runFlag;
    runFlag.lock();
    Trace trace;
    trace.t.beforeStopTest = [&](int n) {
        if (n == 1) { // after the first whole chunk (0: after the levels), while later ones are read
            QVERIFY(f.gexec("UPDATE clients SET bonus_summ=31337 WHERE id=" + last));
            QVERIFY(f.gexec("INSERT INTO clients(id,bonus_summ,group_shop) VALUES (5000,77,1)"));
        }
        if (n == stopAt)
            runFlag.unlock();
    };
    RunArgs a;
    a.incremental = true;
    a.batch = unsigned(batch);
    a.stop = &runFlag;
    QCOMPARE(run(f, Discount, a), stopAt < 0);
    QCOMPARE(f.sink.takeEvents(), QStringList());
    QCOMPARE(trace.writes("fclients"), writes);
    QCOMPARE(trace.t.events.count("binary:fclients"), writes.count(',') + 1);
    for (const QString &c : QSqlDatabase::connectionNames())
        QVERIFY2(!c.startsWith("zuvsync_read"), qPrintable(c));
    if (stopAt >= 0) {
        QVERIFY2(runFlag.tryLock(), "the step must release the run flag it got");
        runFlag.unlock();
        QCOMPARE(rows(f.l(), cards + "fclients ORDER BY id"), before);
        return;
    }
    runFlag.unlock();
    // Every card changed before the copy, the one changed meanwhile old or new.
    QStringList now = rows(f.l(), cards + "fclients WHERE id<5000 ORDER BY id");
    QStringList expected = global;
    for (int i = 0; i < now.size(); ++i)
        if (now[i].startsWith(last + '|') && now[i].contains("|31337|"))
            expected[i] = now[i];
    QCOMPARE(now, expected);
    // The next copy brings what changed while this one ran.
    QVERIFY(run(f, Discount, [&] {
        RunArgs b;
        b.incremental = true;
        b.batch = unsigned(batch);
        return b;
    }()));
    QCOMPARE(rows(f.l(), cards + "fclients ORDER BY id"), rows(f.g(), cards + "clients ORDER BY id"));
}

// Changed cards go in binary rows: the till must hold what the statement
// text would have written (a NULL number takes the local default, extreme
// numbers and dates unchanged); a date with no binary form sends its row
// and the rest of its chunk as text; a refused row fails the step as a
// statement would, leaving the old cards.
void TestSyncCopy::changedCardsInBinaryRows()
{
    Fixture f;
    QVERIFY(f.initWith(kThousandsOfCards));
    QVERIFY(run(f, Discount));
    QVERIFY(f.ageGlobalStamps());
    QVERIFY(f.gexec("ALTER TABLE clients MODIFY id_procent INT UNSIGNED NULL, MODIFY birthday CHAR(10)"));
    QVERIFY(f.gexec("UPDATE clients SET id_procent=NULL,bonus_summ=-2147483648,birthday='2000-02-29' WHERE id=10;\n"
                    "UPDATE clients SET id_procent=3,bonus_summ=2147483647,birthday=NULL,block=1 WHERE id=11;\n"
                    "UPDATE clients SET birthday='0000-00-00',fiksed=1 WHERE id=12;\n"
                    "UPDATE clients SET birthday='1990-5-7' WHERE id=13;\n"
                    "UPDATE clients SET bonus_summ=9 WHERE id=14"));
    RunArgs a;
    a.incremental = true;
    Trace trace;
    QVERIFY(run(f, Discount, a));
    QCOMPARE(f.sink.takeEvents(), QStringList());
    QCOMPARE(trace.writes("fclients"), QString("3,2"));
    QCOMPARE(trace.t.events.count("binary:fclients"), 1);
    QCOMPARE(rows(f.l(), "SELECT id,id_procent,bonus_summ,fiksed,block,CAST(birthday AS CHAR) FROM fclients "
                         "WHERE id BETWEEN 10 AND 14 ORDER BY id"),
             QStringList({"10|1|-2147483648|0|0|2000-02-29", "11|3|2147483647|1|1|NULL", "12|1|-1488|1|0|0000-00-00",
                          "13|2|-1487|1|0|1990-05-07", "14|3|9|0|0|1985-03-04"}));

    QVERIFY(f.lexec("ALTER TABLE fclients ADD CONSTRAINT c CHECK (bonus_summ<>200000)"));
    QVERIFY(f.ageGlobalStamps());
    QVERIFY(f.gexec("UPDATE clients SET bonus_summ=200000 WHERE id=20;\nUPDATE clients SET bonus_summ=5 WHERE id=21"));
    const QStringList before = f.localSnapshot();
    QVERIFY(!run(f, Discount, a));
    const QStringList critical = f.sink.takeTexts(0);
    QCOMPARE(critical.size(), 1);
    QVERIFY2(refusedWrite(critical[0]), qPrintable(critical[0]));
    QCOMPARE(f.localSnapshot(), before);
}

// The till's session dies between two binary writes (with the reconnect
// option the till's connections use): the step fails with one message, no
// card of the dead transaction stays, and the next copy brings them all.
void TestSyncCopy::changedCardsWriterLost()
{
    Fixture f;
    QVERIFY(f.initWith(kThousandsOfCards));
    RunArgs a;
    a.batch = 100;
    QVERIFY(run(f, Discount, a));
    QVERIFY(f.ageGlobalStamps());
    QVERIFY(f.gexec("UPDATE clients SET bonus_summ=bonus_summ+1"));
    const QString cards = "SELECT id,id_procent,bonus_summ,bonus_discount,fiksed,block,CAST(birthday AS CHAR) FROM ";
    const QStringList before = rows(f.l(), cards + "fclients ORDER BY id");
    QSqlDatabase writer = f.local.openExtra("zuvtest_writer", "MYSQL_OPT_RECONNECT=1");
    QVERIFY(writer.isOpen());
    const QString id = one(writer, "SELECT CONNECTION_ID()");
    Trace trace;
    trace.t.beforeStopTest = [&](int n) {
        if (n == 1) // after the first whole chunk (0: after the levels)
            QVERIFY(f.lexec("KILL " + id));
    };
    QMutex hold;
    hold.lock();
    QVERIFY(!QSyncBase::UpdateDiscount(nullptr, f.g(), writer, &f.sink, &hold, 100, true));
    hold.unlock();
    const QStringList critical = f.sink.texts(QMessEvent::MSG_CRITICAL);
    QCOMPARE(critical.size(), 1);
    // a row change inside the transaction: gone with the session
    QVERIFY2(critical[0].startsWith("Помилка запиту:\nЗ'єднання з сервером обірвалося. Транзакцію скасовано разом "
                                    "із з'єднанням: зміни не записано.")
                 && !zuvtest::hasLatin(critical[0]),
             qPrintable(critical[0]));
    f.sink.takeEvents();
    QCOMPARE(rows(f.l(), cards + "fclients ORDER BY id"), before);
    for (const QString &c : QSqlDatabase::connectionNames())
        QVERIFY2(!c.startsWith("zuvsync_read"), qPrintable(c));
    trace.t.beforeStopTest = nullptr;
    a.incremental = true;
    QVERIFY(run(f, Discount, a));
    QCOMPARE(rows(f.l(), cards + "fclients ORDER BY id"), rows(f.g(), cards + "clients ORDER BY id"));
}

// The till's session dies right before the COMMIT of a full copy whose new
// table waits for its rename: the failed COMMIT is reported once and rolled
// back, nothing is renamed in, and the next copy brings every card.
void TestSyncCopy::commitLost()
{
    Fixture f;
    QVERIFY(f.initWith(kThousandsOfCards));
    RunArgs a;
    a.batch = 100;
    int tests = 0;
    {
        Trace dry;
        QVERIFY(run(f, Discount, a));
        QCOMPARE(f.sink.takeEvents(), QStringList());
        tests = dry.t.stopTests;
    }
    QVERIFY(tests >= 2);
    QVERIFY(f.gexec("UPDATE clients SET bonus_summ=bonus_summ+1"));
    const QString cards = "SELECT id,bonus_summ FROM fclients ORDER BY id";
    const QStringList before = rows(f.l(), cards);
    QSqlDatabase writer = f.local.openExtra("zuvtest_committer");
    QVERIFY(writer.isOpen());
    const QString id = one(writer, "SELECT CONNECTION_ID()");
    Trace trace;
    trace.t.beforeStopTest = [&](int n) {
        if (n == tests - 2) // the last one before the COMMIT; the last of all follows it
            QVERIFY(f.lexec("KILL " + id));
    };
    QMutex hold;
    hold.lock();
    QVERIFY(!QSyncBase::UpdateDiscount(nullptr, f.g(), writer, &f.sink, &hold, 100, false));
    hold.unlock();
    const QStringList critical = f.sink.texts(QMessEvent::MSG_CRITICAL);
    QCOMPARE(critical.size(), 1);
    // the COMMIT's answer never came: the changes may stand
    QVERIFY2(critical[0].startsWith("Помилка запиту:\nЗ'єднання з сервером обірвалося. Зміни могли записатися")
                 && !zuvtest::hasLatin(critical[0]),
             qPrintable(critical[0]));
    QCOMPARE(trace.t.events.mid(trace.t.events.size() - 2), QStringList({"commit", "rollback"}));
    f.sink.takeEvents();
    QCOMPARE(rows(f.l(), cards), before);
    trace.t.beforeStopTest = nullptr;
    QVERIFY(run(f, Discount, a));
    QCOMPARE(rows(f.l(), cards), rows(f.g(), "SELECT id,bonus_summ FROM clients ORDER BY id"));
    QCOMPARE(rows(f.l(), "SHOW TABLES LIKE 'fclients_new'"), QStringList());
}

void TestSyncCopy::allCardsReadAhead_data()
{
    QTest::addColumn<int>("batch");
    QTest::addColumn<QString>("writes");
    QTest::newRow("3000 cards in whole chunks") << 100 << QString("100,").repeated(29) + "100";
    QTest::newRow("3000 cards, a shorter last chunk") << 128 << QString("128,").repeated(23) + "56";
}

// A full copy reads the cards in one statement on a connection of its own,
// cut into chunks that go in binary rows while the next are read; all
// chunks come from one snapshot, so
// the copy is the table as it stood when the copy began, even when cards
// change, come or go meanwhile.
void TestSyncCopy::allCardsReadAhead()
{
    QFETCH(int, batch);
    QFETCH(QString, writes);
    Fixture f;
    QVERIFY(f.initWith(kThousandsOfCards));
    const QString cards = "SELECT id,id_procent,bonus_summ,bonus_discount,fiksed,block,CAST(birthday AS CHAR) FROM ";
    const QStringList global = rows(f.g(), cards + "clients ORDER BY id");
    Trace trace;
    trace.t.beforeStopTest = [&](int n) {
        if (n == 1) { // after the first chunk, long before the last is read
            QVERIFY(f.gexec("UPDATE clients SET bonus_summ=31337 WHERE id=2999"));
            QVERIFY(f.gexec("DELETE FROM clients WHERE id=3000"));
            QVERIFY(f.gexec("INSERT INTO clients(id,bonus_summ,group_shop) VALUES (5000,77,1)"));
        }
    };
    RunArgs a;
    a.batch = unsigned(batch);
    QVERIFY(run(f, Discount, a));
    QCOMPARE(f.sink.takeEvents(), QStringList());
    QCOMPARE(trace.writes("fclients"), writes);
    // Every chunk in binary rows, NULL and zero birthdays too.
    QCOMPARE(trace.t.events.count("binary:fclients"), writes.count(',') + 1);
    QCOMPARE(rows(f.l(), cards + "fclients ORDER BY id"), global);
    for (const QString &c : QSqlDatabase::connectionNames())
        QVERIFY2(!c.startsWith("zuvsync_read"), qPrintable(c));
}

// The reading session dies half way through a full copy: the step reports
// the failed read and leaves the cards of the last copy; the next copy
// brings them all.
void TestSyncCopy::allCardsReaderLost()
{
    Fixture f;
    QVERIFY(f.initWith(kThousandsOfCards));
    RunArgs a;
    a.batch = 100;
    QVERIFY(run(f, Discount, a));
    QVERIFY(f.gexec("UPDATE clients SET bonus_summ=bonus_summ+1"));
    const QString cards = "SELECT id,id_procent,bonus_summ,bonus_discount,fiksed,block,CAST(birthday AS CHAR) FROM ";
    const QStringList before = rows(f.l(), cards + "fclients ORDER BY id");
    Trace trace;
    trace.t.beforeStopTest = [&](int n) {
        if (n != 1) // after the first chunk, long before the last is read
            return;
        const QStringList others = rows(f.g(), "SELECT id FROM information_schema.processlist "
                                               "WHERE db=DATABASE() AND id<>CONNECTION_ID()");
        QCOMPARE(others.size(), 1);
        QVERIFY(f.gexec("KILL " + others.first()));
    };
    QVERIFY(!run(f, Discount, a));
    QCOMPARE(f.sink.texts(QMessEvent::MSG_CRITICAL).size(), 1);
    f.sink.takeEvents();
    QCOMPARE(rows(f.l(), cards + "fclients ORDER BY id"), before);
    QCOMPARE(rows(f.l(), "SHOW TABLES LIKE 'fclients_new'"), QStringList());
    for (const QString &c : QSqlDatabase::connectionNames())
        QVERIFY2(!c.startsWith("zuvsync_read"), qPrintable(c));
    trace.t.beforeStopTest = nullptr;
    QVERIFY(run(f, Discount, a));
    QCOMPARE(rows(f.l(), cards + "fclients ORDER BY id"), rows(f.g(), cards + "clients ORDER BY id"));
}

// The cards' reader, on a session of its own beside the step, stops
// answering: its time-out ends the step's attempt, on the step's thread too,
// so that nothing after it waits on the server.
void TestSyncCopy::readerTimeOutEndsTheAttempt()
{
    qputenv("ZUV_GLOBAL_TIMEOUTS", "2,1,1,100");
    const auto unset = qScopeGuard([] {
        QSqlDatabase::removeDatabase("reader_g");
        qunsetenv("ZUV_GLOBAL_TIMEOUTS");
    });
    Fixture f;
    QVERIFY(f.initWith(kThousandsOfCards));
    const zuvtest::ServerInfo gi = f.global.serverInfo();
    zuvtest::ThreadedRelay relay(gi.host, gi.port);
    QVERIFY(relay.start());
    const zuvtest::ServerInfo via = relay.via(gi);
    relay.freezeOn("FROM clients");
    bool ok = true, ended = false;
    {
        const zuvlink::AttemptScope attempt;
        QSqlDatabase g = QSqlDatabase::addDatabase("QMYSQL", "reader_g");
        g.setDatabaseName(f.global.name());
        g.setHostName(via.host);
        g.setPort(via.port);
        g.setUserName(via.user);
        g.setPassword(via.password);
        g.setConnectOptions(zuvlink::options(zuvlink::Use::Copy, true));
        QVERIFY(zuvlink::open(g));
        QMutex stop;
        stop.lock();
        ok = QSyncBase::UpdateDiscount(nullptr, g, f.l(), &f.sink, &stop, 1000, false);
        stop.unlock();
        ended = zuvlink::attemptEnded();
        g.close();
    }
    QVERIFY(!ok);
    QCOMPARE(relay.frozen(), 1);
    QVERIFY(ended);
    QCOMPARE(f.sink.texts(QMessEvent::MSG_CRITICAL).size(), 1);
}

void TestSyncCopy::permissionsIncremental()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    RunArgs inc;
    inc.incremental = true;
    {
        // No stamp yet: everything that has rows is reloaded.
        Trace trace;
        QVERIFY(run(f, Perm, inc));
        QVERIFY(trace.has("delete:group_premission") && trace.has("delete:users"));
        QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM info WHERE name_table IN ('users','group_premission')"), QString("2"));
    }
    QVERIFY(f.ageGlobalStamps());
    {
        // Nothing changed: nothing touched, the stamps written.
        QVERIFY(f.lexec("UPDATE info SET last_update='2021-01-01'"));
        Trace trace;
        QVERIFY(run(f, Perm, inc));
        QVERIFY2(!trace.hasPrefix("delete:") && !trace.hasPrefix("write:"), qPrintable(trace.t.events.join(' ')));
        QVERIFY(trace.has("stamp") && trace.has("commit"));
        QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM info WHERE last_update>'2021-01-02'"), QString("2"));
    }
    {
        // Only users changed: users alone reloaded.
        QVERIFY(f.gexec("UPDATE users SET name='Оля',data_update=NOW() WHERE id=2"));
        QVERIFY(f.gexec("INSERT INTO lst_permis VALUES (2,5,1)")); // not seen: no stamp of its own
        Trace trace;
        QVERIFY(run(f, Perm, inc));
        QCOMPARE(trace.writes("users"), QString("2"));
        QVERIFY(!trace.has("delete:group_premission") && !trace.has("delete:lst_permis"));
        QCOMPARE(one(f.l(), "SELECT name FROM users WHERE id=2"), QString("Оля"));
        QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM lst_permis WHERE id_g_prem=2"), QString("1"));
    }
    {
        // A permission group changed: the four permission tables come along.
        QVERIFY(f.ageGlobalStamps());
        QVERIFY(f.gexec("UPDATE group_premission SET data_update=NOW() WHERE id=2"));
        Trace trace;
        QVERIFY(run(f, Perm, inc));
        QVERIFY(trace.has("delete:lst_permis"));
        QVERIFY(!trace.has("delete:users"));
        QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM lst_permis WHERE id_g_prem=2"), QString("2"));
    }
    QCOMPARE(f.sink.takeTexts(0), QStringList());
}

void TestSyncCopy::usersNeverReachTheLog()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    RunLog log;
    QVERIFY(run(f, Perm, log.args()));
    // A refused users row: the server's text would quote the refused value.
    QVERIFY(f.lexec("ALTER TABLE users ADD UNIQUE u_surname (surname)"));
    QVERIFY(f.gexec("UPDATE users SET surname='Таємна' WHERE id IN (1,2)"));
    zuvtest::FailureLog failures; // where a failure's own words go: none of the values either
    QVERIFY(!run(f, Perm, log.args()));
    const QString text = log.text() + failures.text();
    QVERIFY(text.contains("INSERT INTO users("));
    for (const char *secret : {"Sekret-Pass-77", "KEYSECRET1", "21232f297a57a5a743894a0e4a801fc3", "Ольга",
                               "Петрівна", "0501234567", "Таємна"})
        QVERIFY2(!text.contains(QString::fromUtf8(secret)), secret);
    const QStringList critical = f.sink.takeTexts(0);
    QCOMPARE(critical.size(), 1);
    QVERIFY(!critical[0].contains(QString::fromUtf8("Таємна")));
    // the duplicate key in words
    QVERIFY2(critical[0] == "Помилка запиту:\nТакий запис уже є. Зміни не записано.", qPrintable(critical[0]));
}

// Each logged statement carries the source line of its own call (not one
// line of the log helper for all of them).
void TestSyncCopy::logLinesNameTheirStatement()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    RunLog log;
    QVERIFY(run(f, Perm, log.args()));
    QSet<QString> deleteLines, insertLines;
    for (const QString &line : log.text().split('\n')) {
        // kind, time, file, line, text
        const QStringList parts = line.split('\t');
        if (parts.size() < 5 || parts[2] != "qsynccopy.cpp")
            continue;
        if (parts[4].startsWith("DELETE FROM"))
            deleteLines << parts[3];
        else if (parts[4].startsWith("INSERT INTO"))
            insertLines << parts[3];
    }
    QVERIFY(!deleteLines.isEmpty() && !insertLines.isEmpty());
    QVERIFY(!deleteLines.intersects(insertLines));
}

QTEST_MAIN(TestSyncCopy)
#include "test_synccopy.moc"
