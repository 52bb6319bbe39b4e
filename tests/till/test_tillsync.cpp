/*
 * Tests three QSyncBase steps against two live test databases. UpdateFkassa copies the till's own
 * cash desk and shop record into local fkassa. UpdateChekZZvit seeds the local Z report and
 * receipt tables from the server's latest shift. isCorectSysDTfromDB and checkClock compare the
 * till's clock with the server's NOW(). Each test builds a Pair, with the global database on test
 * server 0 holding tables from GlobalSchema and the local one on server 1 holding tables from
 * CreateLocalTable. After each call the test checks the return value, the rows, the messages in
 * the EventSink and the lines in a till::LogFile.
 */
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>

#include "base/qsyncbase.h"
#include "failurelog.h"
#include "globalschema.h"
#include "testsupport.h"
#include "tillfixture.h"

using till::EventSink;
using till::Message;

namespace {

// The global tables the till reads, as the schema creator makes them (their
// foreign keys off: the tests fill only what they read).
QString globalTillTables()
{
    // The check is switched off first so the tables can be created and filled in any order,
    // without parent rows.
    QStringList sql{"SET FOREIGN_KEY_CHECKS=0"};
    // The outer loop over the names fixes the statement order whatever the schema's order. A name
    // not in the schema adds nothing.
    for (const char *name : {"shops", "kassa", "z_zvit", "cheks"})
        for (const GlobalSchema::Table &t : GlobalSchema::tables())
            if (qstrcmp(t.name, name) == 0)
                sql << QString::fromLatin1(t.create);
    // All statements are joined into one text for a single exec call.
    return sql.join(";\n");
}

} // namespace

// The till's own record, the seed of its journal and the clock check, with
// the global database on test server 0 and the local one on server 1.
class TestTillSync : public QObject
{
    Q_OBJECT

    zuvtest::TempAppDir app;

    struct Pair {
        // Both databases are members declared before the constructor body, so they are already
        // open when it uses them.
        zuvtest::TestDatabase global{QString(), 0};
        zuvtest::TestDatabase local{QString(), 1};
        EventSink sink;
        bool ready = false;
        Pair(bool globalTables = true)
        {
            QSqlDatabase l = local.db();
            // && stops at the first failure, so ready is true only if both databases opened, the
            // local tables were made and, when asked, the global ones too. Pair(false) leaves the
            // server database with no tables, so any read from it fails.
            ready = global.isOpen() && local.isOpen() && QSyncBase::CreateLocalTable(nullptr, l, &sink)
                    && (!globalTables || global.exec(globalTillTables()));
        }
    };

    // Matches the kassa row with id 12 from fillShopAndKassa. Desk 13 in the same shop must never
    // be picked.
    static const int kKassa = 12;

    static bool fillShopAndKassa(zuvtest::TestDatabase &g)
    {
        // One shop (3) with two desks, 12 and 13. Both start unblocked with NULL reasons, which
        // ownRecord then overwrites.
        return g.exec("INSERT INTO shops(id,address,name,group_shop,day_update,one_str_title,two_str_title,"
                      "three_str_title,four_str_title,one_str_bottom,two_str_bottom,network_shop,count_day_cycle,"
                      "block,info_block) VALUES(3,'Київ, Хрещатик 1','K1',2,4,'ТОВ \"Зув\"','Хрещатик 1','ПН 123',"
                      "'Каса №1','Дякуємо!','Приходьте ще','10.0.3.1',7,0,NULL);\n"
                      "INSERT INTO kassa(id,id_shop,advertising_str,block,info_block) "
                      "VALUES(12,3,'Знижки щодня',0,NULL),(13,3,'Друга каса',0,NULL)");
    }

    // The whole fkassa row as text (NULL shown as <NULL>), or "" when empty.
    static QString fkassaRow(zuvtest::TestDatabase &l)
    {
        // This column order fixes the order of every expected fkassa string. The last two are
        // info_block, then block.
        QStringList cols = {"id", "id_shop", "group_shop", "day_update", "count_day_cycle", "address",
                            "one_str_title", "two_str_title", "three_str_title", "four_str_title",
                            "one_str_bottom", "two_str_bottom", "network_shop", "advertising_str",
                            "info_block", "block"};
        // CONCAT_WS skips NULL arguments, which would shift the columns after them; IFNULL keeps
        // each NULL in place as <NULL>.
        for (QString &c : cols)
            c = "IFNULL(" + c + ",'<NULL>')";
        return l.scalar("SELECT CONCAT_WS('|'," + cols.join(',') + ") FROM fkassa").toString();
    }

private slots:
    // Runs once before all tests. app is shared and holds every log file they write.
    void initTestCase()
    {
        QVERIFY(app.installCloak());
    }

    // ------------------------------------------------------------ own record

    void ownRecord_data()
    {
        // blockColumns is the expected "info_block|block" tail. info_block is the desk's reason
        // and the shop's reason joined by one space, and block is 1 if either flag is set.
        QTest::addColumn<QVariant>("kassaBlock");
        QTest::addColumn<QVariant>("shopBlock");
        QTest::addColumn<QVariant>("kassaInfo");
        QTest::addColumn<QVariant>("shopInfo");
        QTest::addColumn<QString>("blockColumns");
        QTest::addColumn<QString>("message");
        const QVariant null;
        QTest::newRow("not blocked, reasons stored") << QVariant(0) << QVariant(0) << QVariant("стара причина")
                                                     << QVariant("ремонт") << "|0" << "";
        // NULL flags count as not blocked, and the reasons are not kept: the tail is "|0".
        QTest::newRow("NULL flags") << null << null << QVariant("причина") << null << "|0" << "";
        // The shop's reason is NULL and becomes empty, so the text ends in a space ("борг "). The
        // critical message is "Каса заблокована!\n" followed by that same text.
        QTest::newRow("cash desk blocked") << QVariant(1) << QVariant(0) << QVariant("борг") << null << "борг|1"
                                           << "Каса заблокована!\nборг ";
        // Here the desk's reason is the NULL one, so the space comes first: " закрито|1".
        QTest::newRow("only the shop blocked") << QVariant(0) << QVariant(1) << null << QVariant("закрито")
                                               << " закрито|1" << "Каса заблокована!\n закрито";
        QTest::newRow("both blocked") << QVariant(1) << QVariant(1) << QVariant("борг") << QVariant("закрито")
                                      << "борг закрито|1" << "Каса заблокована!\nборг закрито";
    }
    void ownRecord()
    {
        QFETCH(QVariant, kassaBlock);
        QFETCH(QVariant, shopBlock);
        QFETCH(QVariant, kassaInfo);
        QFETCH(QVariant, shopInfo);
        QFETCH(QString, blockColumns);
        QFETCH(QString, message);
        Pair p;
        QVERIFY(p.ready);
        QVERIFY(fillShopAndKassa(p.global));
        QSqlQuery u(p.global.db());
        // Values are bound as QVariant, so a null QVariant binds SQL NULL for the NULL-flag rows.
        // One query object serves both updates.
        QVERIFY(u.prepare("UPDATE kassa SET block=?, info_block=? WHERE id=12"));
        u.addBindValue(kassaBlock);
        u.addBindValue(kassaInfo);
        QVERIFY(u.exec());
        QVERIFY(u.prepare("UPDATE shops SET block=?, info_block=? WHERE id=3"));
        u.addBindValue(shopBlock);
        u.addBindValue(shopInfo);
        QVERIFY(u.exec());
        // An earlier row (another id) is replaced, not kept beside the new one.
        QVERIFY(p.local.exec("INSERT INTO fkassa(id,id_shop) VALUES(99,1)"));
        // One log file per data row, so log.contains sees only that row's lines.
        till::LogFile log(app.filePath(QString("own-%1.log").arg(QTest::currentDataTag())));

        // An open shift of 0 and notSent false mean the till is idle, so the record is read. The
        // step returns false exactly when the desk or its shop is blocked.
        const bool ok = QSyncBase::UpdateFkassa(log.get(), p.global.db(), p.local.db(), kKassa, &p.sink, 0, false);
        QCOMPARE(ok, message.isEmpty());
        QVERIFY(log.contains(" DEBUG", "SELECT kassa.id, kassa.id_shop,shops.group_shop"));
        // Row 99 was removed, leaving only the server's row for desk 12.
        QCOMPARE(p.local.scalar("SELECT COUNT(*) FROM fkassa").toInt(), 1);
        QCOMPARE(fkassaRow(p.local), "12|3|2|4|7|Київ, Хрещатик 1|ТОВ \"Зув\"|Хрещатик 1|ПН 123|Каса №1|"
                                     "Дякуємо!|Приходьте ще|10.0.3.1|Знижки щодня|" + blockColumns);
        const QList<Message> got = p.sink.takeAll();
        if (message.isEmpty()) {
            QVERIFY2(got.isEmpty(), qPrintable(till::texts(got)));
        } else {
            QCOMPARE(got.size(), 1);
            QCOMPARE(got[0].level, QMessEvent::MSG_CRITICAL);
            QCOMPARE(got[0].text, message);
            // The log holds the message with its newline dropped, for example "Каса
            // заблокована!борг ".
            QVERIFY(log.contains("CRITICAL", "Каса заблокована!" + message.mid(message.indexOf('\n') + 1)));
        }
        // The same data again leaves the same single row.
        const QString before = fkassaRow(p.local);
        // Without a log the second call behaves the same and gives the same result and the same
        // single row.
        QCOMPARE(QSyncBase::UpdateFkassa(nullptr, p.global.db(), p.local.db(), kKassa, &p.sink, 0, false), ok);
        QCOMPARE(p.local.scalar("SELECT COUNT(*) FROM fkassa").toInt(), 1);
        QCOMPARE(fkassaRow(p.local), before);
    }

    // While a shift is open or receipts wait, the record is left alone and
    // the server is not asked (its database here has no tables at all).
    void ownRecordSkippedWhileBusy_data()
    {
        // openShift is the open shift's number, 0 for none. The row names mark 0xFFFFFFFF as the
        // value for a failed open-shift query, which is also treated as open.
        QTest::addColumn<uint>("openShift");
        QTest::addColumn<bool>("notSent");
        QTest::addColumn<QString>("message");
        const QString open = "При відкритій зміні таблиця каса не може бути синхронізована.";
        QTest::newRow("open shift") << 5u << false << open;
        QTest::newRow("open-shift query failed") << 0xFFFFFFFFu << false << open;
        // With both an open shift and unsent data, only the open-shift warning is sent.
        QTest::newRow("open shift and unsent") << 5u << true << open;
        QTest::newRow("unsent receipts") << 0u << true << "Є не передані дані. Таблиця каса не може бути синхронізована.";
    }
    void ownRecordSkippedWhileBusy()
    {
        QFETCH(uint, openShift);
        QFETCH(bool, notSent);
        QFETCH(QString, message);
        // The server database has no tables, so a true return with only a warning shows it was
        // never read.
        Pair p(false);
        QVERIFY(p.ready);
        QVERIFY(p.local.exec("INSERT INTO fkassa(id,id_shop,address) VALUES(12,3,'old')"));
        till::LogFile log(app.filePath(QString("busy-%1.log").arg(QTest::currentDataTag())));
        QVERIFY(QSyncBase::UpdateFkassa(log.get(), p.global.db(), p.local.db(), kKassa, &p.sink, openShift, notSent));
        const QList<Message> got = p.sink.takeAll();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].level, QMessEvent::MSG_WARNING);
        QCOMPARE(got[0].text, message);
        QVERIFY(log.contains("WARNING ", message));
        // The old local row is left as it was: same id, same address.
        QCOMPARE(p.local.scalar("SELECT CONCAT(id,address) FROM fkassa").toString(), QString("12old"));
    }

    void unknownCashDesk()
    {
        Pair p;
        QVERIFY(p.ready);
        QVERIFY(fillShopAndKassa(p.global));
        QVERIFY(p.local.exec("INSERT INTO fkassa(id,id_shop) VALUES(777,3)"));
        till::LogFile log(app.filePath("unknown.log"));
        // Desk 777 is not on the server. The call fails, and the local row for 777 is deleted, not
        // kept.
        QVERIFY(!QSyncBase::UpdateFkassa(log.get(), p.global.db(), p.local.db(), 777, &p.sink, 0, false));
        QCOMPARE(p.local.scalar("SELECT COUNT(*) FROM fkassa").toInt(), 0);
        const QList<Message> got = p.sink.takeAll();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].level, QMessEvent::MSG_CRITICAL);
        QCOMPARE(got[0].text, QString("Каса не знайдена на сервері!"));
        QVERIFY(log.contains("CRITICAL", "Каса не знайдена на сервері!"));
    }

    // NULLs of the server: numbers become 0, texts the empty text.
    void ownRecordNulls()
    {
        Pair p;
        QVERIFY(p.ready);
        QVERIFY(p.global.exec("INSERT INTO shops(id) VALUES(5);\n"
                              "INSERT INTO kassa(id,id_shop) VALUES(12,5)"));
        QVERIFY(p.local.exec("INSERT INTO fkassa(id,id_shop) VALUES(12,1)"));
        QVERIFY(QSyncBase::UpdateFkassa(nullptr, p.global.db(), p.local.db(), kKassa, &p.sink, 0, false));
        QVERIFY(p.sink.takeAll().isEmpty());
        // The server row holds only ids, so all other columns are NULL. No <NULL> appears in the
        // copy: each number is stored as 0 and each text as empty.
        QCOMPARE(fkassaRow(p.local), QString("12|5|0|0|0|||||||||||0"));
    }

    // The till's database refuses the new row: the old one stays, and the
    // failed statement is told and logged.
    void ownRecordRefusedByTheTill()
    {
        Pair p;
        QVERIFY(p.ready);
        QVERIFY(fillShopAndKassa(p.global));
        QVERIFY(p.local.exec("INSERT INTO fkassa(id,id_shop,address) VALUES(12,1,'old');\n"
                             "ALTER TABLE fkassa ADD CONSTRAINT c CHECK (id_shop<>3)"));
        till::LogFile log(app.filePath("ownrefused.log"));
        QVERIFY(!QSyncBase::UpdateFkassa(log.get(), p.global.db(), p.local.db(), kKassa, &p.sink, 0, false));
        const QList<Message> got = p.sink.takeAll();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].level, QMessEvent::MSG_CRITICAL);
        QCOMPARE(got[0].text, "Помилка запиту:\nСервер не виконав запит (помилка 4025). Подробиці записано в журнал. "
                              "Зміни не записано.");
        QVERIFY(log.contains("CRITICAL", "INSERT INTO fkassa"));
        // The old row survives the refused insert, so the removal and the insert take effect
        // together or not at all.
        QCOMPARE(p.local.scalar("SELECT CONCAT(id,address) FROM fkassa").toString(), QString("12old"));
    }

    void ownRecordQueryFails()
    {
        // The server has no tables, so the SELECT fails. The user message only points to a version
        // mismatch, while the log keeps the statement and the server's own error text.
        Pair p(false);
        QVERIFY(p.ready);
        QVERIFY(p.local.exec("INSERT INTO fkassa(id,id_shop) VALUES(12,1)"));
        till::LogFile log(app.filePath("ownfail.log"));
        QVERIFY(!QSyncBase::UpdateFkassa(log.get(), p.global.db(), p.local.db(), kKassa, &p.sink, 0, false));
        const QList<Message> got = p.sink.takeAll();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].text, QString("Помилка запиту:\nБаза даних на сервері не відповідає цій версії програми: "
                                      "зверніться до адміністратора. Дані не прочитано."));
        QVERIFY2(!log.lines().filter("Помилка запиту; SELECT kassa.id").filter("kassa' doesn't exist").isEmpty(),
                 qPrintable(log.lines().join('\n')));
        QCOMPARE(p.local.scalar("SELECT COUNT(*) FROM fkassa").toInt(), 1);
    }

    // ------------------------------------------------------------ journal seed

    void seedOnEmptyJournal()
    {
        Pair p;
        QVERIFY(p.ready);
        QStringList z;
        // 56 reports of desk 12, numbered 1 to 56 with cash n × 100. Report 57 below is the last,
        // and only it is copied.
        for (int n = 1; n <= 56; ++n)
            z << QString("(%1,3,12,7,1,%2,'2024-03-01 21:00:00')").arg(n).arg(n * 100);
        QVERIFY(p.global.exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,day,cash,data_time) VALUES"
                              + z.join(',')));
        // The last one has NULLs where local columns have defaults.
        QVERIFY(p.global.exec(
            "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,day,cash,vnesenia,PDV_A,DOD_A,PDV_B,data_time) "
            "VALUES(57,3,12,NULL,3,5700,NULL,2000,NULL,700,'2024-04-01 21:00:00');\n"
            // Another cash desk with higher numbers never enters the copy.
            "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,day,cash,data_time) VALUES(99,3,13,1,1,'2024-04-02 21:00:00');\n"
            "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,name,"
            "strihcode,count,price,summa,tax,type,id_type_action,sumdisc,dis_bon_bez2,bonus_plus,data_time) VALUES"
            "(3,12,57,311,0,7,1,100,'Молоко','4820000000011',1000,3000,3000,1,1,1,0,0,0,'2024-04-01 20:00:00'),"
            "(3,12,57,312,0,7,1,101,'Хліб','0482000000017',2000,2550,5100,1,1,1,100,0,0,'2024-04-01 20:59:00'),"
            "(3,12,57,312,1,7,2,2500001,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,0,NULL,NULL,'2024-04-01 20:59:00'),"
            "(3,12,57,312,2,7,3,0,'Оплата',NULL,0,5000,5000,0,0,1,0,0,0,'0000-00-00 00:00:00'),"
            "(3,13,99,900,0,8,1,100,'Молоко',NULL,1000,3000,3000,1,1,1,0,0,0,'2024-04-02 10:00:00')"));

        till::LogFile log(app.filePath("seed.log"));
        // Of report 57's receipts, only 312 (the higher number) is copied, as its three positions;
        // receipt 311 stays out.
        QVERIFY(QSyncBase::UpdateChekZZvit(log.get(), p.global.db(), p.local.db(), kKassa, &p.sink));
        QVERIFY2(p.sink.takeAll().isEmpty(), "no message expected");

        QCOMPARE(p.local.scalar("SELECT COUNT(*) FROM fz_zvit").toInt(), 1);
        QCOMPARE(p.local.scalar("SELECT CONCAT_WS('|',id_zzvit,id_user,day,cash,vnesenia,PDV_A,DOD_A,PDV_B,DOD_D,"
                                "CAST(data_time AS CHAR),isSend) FROM fz_zvit").toString(),
                 QString("57|0|3|5700|0|2000|0|700|0|2024-04-01 21:00:00|1"));
        QCOMPARE(p.local.scalar("SELECT COUNT(*) FROM fcheks").toInt(), 3);
        QSqlQuery q(p.local.db());
        QVERIFY(q.exec("SELECT CONCAT_WS('|',id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,"
                       "IFNULL(name,'<NULL>'),IFNULL(strihcode,'<NULL>'),count,price,summa,tax,type,id_type_action,"
                       "sumdisc,dis_bon_bez2,bonus_plus,CAST(data_time AS CHAR),isSend) FROM fcheks ORDER BY id_position"));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString();
        // Position 1 had NULL numbers on the server. Here they come out as 0, 1 or 5, not NULL,
        // while its name and barcode stay NULL. The zero date text is copied unchanged.
        QCOMPARE(rows, (QStringList{
                           "57|312|0|7|1|101|Хліб|0482000000017|2000|2550|5100|1|1|1|100|0|0|2024-04-01 20:59:00|1",
                           "57|312|1|7|2|2500001|<NULL>|<NULL>|0|1|0|5|0|1|0|0|0|2024-04-01 20:59:00|1",
                           "57|312|2|7|3|0|Оплата|<NULL>|0|5000|5000|0|0|1|0|0|0|0000-00-00 00:00:00|1"}));

        // Numbering goes on from the server; nothing is waiting for upload.
        QCOMPARE(QSyncBase::getLastChek(nullptr, p.local.db(), &p.sink), 312u);
        // The next report number follows the seeded 57: MAX + 1 = 58.
        QCOMPARE(p.local.scalar("SELECT MAX(id_zzvit)+1 FROM fz_zvit").toInt(), 58);
        QCOMPARE(QSyncBase::isZOpen(nullptr, p.local.db(), &p.sink), 0);
        // Both are 0 because the seeded rows carry isSend = 1.
        QCOMPARE(QSyncBase::isNotSend(nullptr, p.local.db(), &p.sink), 0);
        QVERIFY(log.contains(" DEBUG  ", "UpdateChekZZvit: База пуста. Отримуємо останній звіт на сервері."));

        // A second run finds both tables filled and copies nothing more.
        QVERIFY(QSyncBase::UpdateChekZZvit(nullptr, p.global.db(), p.local.db(), kKassa, &p.sink));
        QCOMPARE(p.local.scalar("SELECT COUNT(*) FROM fcheks").toInt(), 3);
        QCOMPARE(p.local.scalar("SELECT COUNT(*) FROM fz_zvit").toInt(), 1);
    }

    // A shift reported in a row for each shop it sold in: the seed is the
    // whole shift, its figures summed, the rest from the row of the shop its
    // Z report was made in (another cash desk's report of the same number
    // names another shop); older shifts and other cash desks stay out.
    void seedSumsTheShopsOfAShift()
    {
        // Shift 9 of desk 12 has rows for shops 3, 4 and 5. Desk 12's receipt 40 of shop 4 marks
        // shop 4 as the shop of the Z report. Desk 13's receipt 41 of shop 3 must not change that.
        Pair p;
        QVERIFY(p.ready);
        QVERIFY(p.global.exec(
            "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,id_period,day,cash,beznal_1,beznal_3,Oborot_A,"
            "Oborot_B,cash_ret,PDV_A,DOD_A,count_cheks,count_chek_canc,summ_diskount,vnesenia,viluchenia,data_time) "
            "VALUES(8,4,12,8,0,1,999,0,0,999,0,0,2000,0,1,0,0,0,0,'2024-04-30 21:00:00'),"
            "(9,3,12,8,0,3,10050,0,0,10050,0,0,2000,0,1,0,0,0,NULL,'2024-05-01 21:30:00'),"
            "(9,4,12,7,1,2,21700,300,4000000000,22050,0,150,2000,500,3,1,50,500,200,'2024-05-01 21:30:00'),"
            "(9,5,12,8,0,3,3400,NULL,0,0,3400,0,2000,0,1,0,0,0,0,'2024-05-01 21:30:00'),"
            "(9,3,13,8,0,3,77,0,0,77,0,0,2000,0,1,0,0,0,0,'2024-05-01 21:00:00');\n"
            "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,data_time) VALUES"
            "(4,12,9,40,0,10,'2024-05-01 21:30:00'),(3,13,9,41,0,10,'2024-05-01 21:00:00')"));
        // Summed over the three rows: cash 10050 + 21700 + 3400 = 35150, Oborot_A 32100,
        // count_cheks 5. NULLs add nothing, so beznal_1 is 300 and viluchenia 200. beznal_3 stays
        // 4000000000, above the 32-bit signed range.
        QVERIFY(QSyncBase::UpdateChekZZvit(nullptr, p.global.db(), p.local.db(), kKassa, &p.sink));
        QVERIFY2(p.sink.takeAll().isEmpty(), "no message expected");
        // PDV_A is 2000 in each row and stays 2000, not 6000. It and id_user 7, id_period 1 and
        // day 2 come from the shop 4 row. Report 8 is older and stays out.
        QCOMPARE(p.local.scalar("SELECT CONCAT_WS('|',id_zzvit,id_user,id_period,day,cash,beznal_1,beznal_3,Oborot_A,"
                                "Oborot_B,cash_ret,PDV_A,DOD_A,count_cheks,count_chek_canc,summ_diskount,vnesenia,"
                                "viluchenia,CAST(data_time AS CHAR),isSend) FROM fz_zvit").toString(),
                 QString("9|7|1|2|35150|300|4000000000|32100|3400|150|2000|500|5|1|50|500|200|2024-05-01 21:30:00|1"));
    }

    void seedNothingOnServer()
    {
        Pair p;
        QVERIFY(p.ready);
        // The server holds data of desk 13 only, so desk 12 gets nothing.
        QVERIFY(p.global.exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,data_time) VALUES(5,3,13,NOW());\n"
                              "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position) VALUES(3,13,5,40,0)"));
        QVERIFY(QSyncBase::UpdateChekZZvit(nullptr, p.global.db(), p.local.db(), kKassa, &p.sink));
        QVERIFY(p.sink.takeAll().isEmpty());
        QCOMPARE(p.local.scalar("SELECT (SELECT COUNT(*) FROM fz_zvit)+(SELECT COUNT(*) FROM fcheks)").toInt(), 0);
        // With no receipts at all, getLastChek gives 1.
        QCOMPARE(QSyncBase::getLastChek(nullptr, p.local.db(), &p.sink), 1u);
    }

    // Each half looks at its own table only; a filled table is never
    // refilled and the server is not asked for it (the global table it would
    // read is missing, or for the receipts lacks a column, so a read would
    // fail; the report's read finds its shop in the receipts).
    void seedHalves_data()
    {
        QTest::addColumn<bool>("zvitFilled");
        QTest::addColumn<bool>("chekFilled");
        // Each expected value holds fz_zvit's ids, a slash, then fcheks's ids.
        QTest::addColumn<QString>("expected"); // fz_zvit ids / fcheks ids afterwards
        QTest::newRow("both filled") << true << true << "1/1";
        // The local report 1 stays, while receipt 20 of the server's report 8 is copied. The
        // receipts are chosen on the server, not matched to the local report.
        QTest::newRow("receipts empty") << true << false << "1/20";
        QTest::newRow("reports empty") << false << true << "8/1";
    }
    void seedHalves()
    {
        QFETCH(bool, zvitFilled);
        QFETCH(bool, chekFilled);
        QFETCH(QString, expected);
        Pair p;
        QVERIFY(p.ready);
        QVERIFY(p.global.exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,data_time) VALUES(8,3,12,NOW());\n"
                              "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position) VALUES(3,12,8,20,0)"));
        if (zvitFilled) {
            QVERIFY(p.local.exec("INSERT INTO fz_zvit(id_zzvit,data_time) VALUES(1,NOW())"));
            // With z_zvit gone, any read of the server's reports would fail the call.
            QVERIFY(p.global.exec("DROP TABLE z_zvit"));
        }
        if (chekFilled) {
            QVERIFY(p.local.exec("INSERT INTO fcheks(id_zvit,id_chek,id_position,isSend) VALUES(1,1,0,1)"));
            // Without bonus_plus, a read of the server's receipts would fail the call.
            QVERIFY(p.global.exec("ALTER TABLE cheks DROP COLUMN bonus_plus"));
        }

        QVERIFY(QSyncBase::UpdateChekZZvit(nullptr, p.global.db(), p.local.db(), kKassa, &p.sink));
        QVERIFY2(p.sink.takeAll().isEmpty(), "no message expected");
        QCOMPARE(p.local.scalar("SELECT CONCAT((SELECT GROUP_CONCAT(id_zzvit) FROM fz_zvit),'/',"
                                "(SELECT GROUP_CONCAT(id_chek) FROM fcheks))").toString(), expected);
    }

    // A failure on the receipts keeps the report already seeded.
    void seedFailureKeepsWhatWasInserted()
    {
        Pair p;
        QVERIFY(p.ready);
        QVERIFY(p.global.exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,data_time) VALUES(8,3,12,NOW());\n"
                              "ALTER TABLE cheks DROP COLUMN bonus_plus"));
        till::LogFile log(app.filePath("seedfail.log"));
        // failures collects the failure lines that SqlRun logs on its own, apart from the step's
        // log file.
        zuvtest::FailureLog failures;
        QVERIFY(!QSyncBase::UpdateChekZZvit(log.get(), p.global.db(), p.local.db(), kKassa, &p.sink));
        const QList<Message> got = p.sink.takeAll();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].level, QMessEvent::MSG_CRITICAL);
        QCOMPARE(got[0].text, QString("Помилка запиту:\nБаза даних на сервері не відповідає цій версії програми: "
                                      "зверніться до адміністратора. Дані не прочитано."));
        // the receipts' read and the server's words: SqlRun's log, not the step's
        const QStringList failed = failures.text().split('\n').filter("FROM cheks WHERE id_chek=");
        QVERIFY2(failed.size() == 1 && failed[0].contains("Unknown column 'bonus_plus'"), qPrintable(failures.text()));
        QVERIFY(!log.contains("CRITICAL", "UpdateChekZZvit"));
        // Report 8 was inserted before the receipts failed, and it stays, marked sent.
        QCOMPARE(p.local.scalar("SELECT CONCAT(id_zzvit,'/',isSend) FROM fz_zvit").toString(), QString("8/1"));

        // The report query failing is logged as well.
        Pair q;
        QVERIFY(q.ready);
        // A report-query failure, unlike the receipts failure above, is written to the step's own
        // log as CRITICAL.
        QVERIFY(q.global.exec("DROP TABLE z_zvit"));
        QVERIFY(!QSyncBase::UpdateChekZZvit(log.get(), q.global.db(), q.local.db(), kKassa, &q.sink));
        QCOMPARE(q.sink.takeAll().size(), 1);
        QVERIFY(log.contains("CRITICAL", "QSyncBase::UpdateChekZZvit: SELECT "));
    }

    // ------------------------------------------------------------ clock check

    // The server's clock is frozen for the session; the till's clock is the
    // server's plus the offset.
    void clockCheck_data()
    {
        QTest::addColumn<qint64>("offsetMs");
        // The tolerance is in whole seconds; the offset is in milliseconds.
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<bool>("expected");
        // 59.999 s passes and 60.000 s fails in both directions, so the difference must be
        // strictly below the tolerance. A zero tolerance therefore fails even at the same instant,
        // and a one-hour offset gets no time-zone allowance.
        QTest::newRow("59.999 s ahead") << qint64(59999) << 60 << true;
        QTest::newRow("59.999 s behind") << qint64(-59999) << 60 << true;
        QTest::newRow("60 s ahead") << qint64(60000) << 60 << false;
        QTest::newRow("60 s behind") << qint64(-60000) << 60 << false;
        QTest::newRow("one hour off (time zone)") << qint64(3600000) << 60 << false;
        QTest::newRow("same time, tolerance 0") << qint64(0) << 0 << false;
    }
    void clockCheck()
    {
        QFETCH(qint64, offsetMs);
        QFETCH(int, tolerance);
        QFETCH(bool, expected);
        zuvtest::TestDatabase global("clock", 0);
        // SET timestamp freezes NOW() for this connection. The step queries through the same
        // connection, so it sees the same server time.
        QVERIFY(global.exec("SET timestamp=1717243200"));
        const QDateTime server = global.scalar("SELECT NOW()").toDateTime();
        QVERIFY(server.isValid());
        EventSink sink;
        till::LogFile log(app.filePath(QString("clock-%1.log").arg(QTest::currentDataTag())));
        // The last argument replaces the system clock with server time plus the offset.
        const bool ok = QSyncBase::isCorectSysDTfromDB(log.get(), global.db(), tolerance, &sink,
                                                       [&] { return server.addMSecs(offsetMs); });
        QCOMPARE(ok, expected);
        // A clock outside the tolerance is reported only by the return value; the step sends no
        // message either way.
        QVERIFY(sink.takeAll().isEmpty());
        if (expected) {
            QVERIFY(log.contains(" DEBUG  ", QString("Дата час: на касі: %1, на сервері: %2, допустиме відхилення: %3 с.")
                                                  .arg(server.addMSecs(offsetMs).toString("dd-MM-yyyy HH:mm:ss"),
                                                       server.toString("dd-MM-yyyy HH:mm:ss"))
                                                  .arg(tolerance)));
        } else {
            // When the check fails, the step writes nothing at all to the log.
            QVERIFY(log.lines().isEmpty());
        }
    }

    void clockCheckWithRealClock()
    {
        zuvtest::TestDatabase global("realclock", 0);
        EventSink sink;
        // The clock argument is left out, so the real system clock is used. The test host and the
        // server must agree within 60 s.
        QVERIFY(QSyncBase::isCorectSysDTfromDB(nullptr, global.db(), 60, &sink));
        QVERIFY(sink.takeAll().isEmpty());
    }

    // The server's time not read: the server is told as what failed, by
    // name; nothing is said of the till's clock.
    void clockCheckQueryFails()
    {
        EventSink sink;
        till::LogFile log(app.filePath("clockfail.log"));
        {
            // This handle is never opened. The inner block destroys it before removeDatabase,
            // which Qt requires for a connection that is no longer in use.
            QSqlDatabase closed = QSqlDatabase::addDatabase("QMYSQL", "clock_closed");
            closed.setHostName("127.0.0.1");
            closed.setPort(3999);
            QVERIFY(!QSyncBase::isCorectSysDTfromDB(log.get(), closed, 60, &sink));
            // The null log still gives ClockNotRead, and a second message.
            QCOMPARE(QSyncBase::checkClock(nullptr, closed, 60, &sink), QSyncBase::ClockNotRead);
        }
        QSqlDatabase::removeDatabase("clock_closed");
        const QList<Message> got = sink.takeAll();
        // One critical message per call. The place names the global server, and the text names its
        // host and port.
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].level, QMessEvent::MSG_CRITICAL);
        QCOMPARE(got[0].place, QString("Глобальний сервер"));
        QVERIFY2(got[0].text.startsWith("Сервер 127.0.0.1:3999 не відповів на запит часу: час каси не перевірено.\n"),
                 qPrintable(got[0].text));
        // The log keeps the failed statement itself.
        QVERIFY(log.contains("CRITICAL", "Помилка запиту; SELECT NOW()  "));
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestTillSync)
#include "test_tillsync.moc"
