// The shop office's cash writes without any window, on a seeded global
// database: each write's rows to the kopeck, refusals that write nothing,
// and a failing statement that leaves nothing behind.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "commitcutter.h"
#include "failurelog.h"
#include "globaltables.h"
#include "msgsink.h"
#include "officetimeout.h"
#include "qloadeduser.h"
#include "setting/setting.h"
#include "shopcashpostings.h"
#include "tcprelay.h"
#include "testsupport.h"

namespace {

// Shops 1 Київ (1000.00) and 2 Львів (50.00), cash desk 12 of shop 1; the
// office of shop 1 has record 41, its cash desk 11 record 77; invoice 7 sends
// 150.29 from the office of Львів to the office of Київ.
const char kSeed[] =
    "INSERT INTO group_shop(id,name) VALUES (2,'Північ');\n"
    "INSERT INTO shops(id,address,group_shop,sum_cash,count_day_cycle,block) VALUES"
    " (1,'Київ',2,100000,30,0),(2,'Львів',2,5000,7,0);\n"
    "INSERT INTO kassa(id,id_shop,advertising_str) VALUES (12,1,'Каса 2');\n"
    "INSERT INTO group_premission(id,name) VALUES (1,'admins');\n"
    "INSERT INTO users(id,login,pass,key_prem,name,surname,id_g_prem) VALUES"
    " (1,'oleg','x1','k1','Олег','Адмін',1),(2,'anna','x2','k2','Анна','Коваль',1);\n"
    "INSERT INTO type_check(id,name) VALUES (4,'Внесення'),(9,'Передача');\n"
    "INSERT INTO slujb_op(id,name,plus_minus) VALUES (1,'Службове внесення',1);\n"
    "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type) VALUES (1,0,0,41,0,4),(1,11,1,77,0,4);\n"
    "INSERT INTO invoice(id,id_user_to,id_user_with,id_shop_with,id_shop_to,id_kass_with,id_kass_to,is_cash_goods,"
    "cash_send,cash_accept,msg_with,data_time_open,data_time_close) VALUES"
    " (7,0,2,2,1,0,0,1,15029,0,'тримайте','2026-03-01 10:20:30',0)";

// The last invoice, the office's new record 42 and both balances.
const char kInvoice[] =
    "SELECT CONCAT_WS('|',id_shop_with,id_shop_to,id_kass_to,cash_send,cash_accept,id_user_to,data_time_close=0,"
    "msg_with,IFNULL(msg_to,'-')) FROM invoice ORDER BY id DESC LIMIT 1";
const char kRecord[] =
    "SELECT CONCAT_WS('|',id_type,id_type_action,price,id_user,IFNULL(name,'-'),count,summa) FROM cheks "
    "WHERE id_shop=1 AND id_kass=0 AND id_chek=42";
const char kBalances[] = "SELECT GROUP_CONCAT(sum_cash ORDER BY id SEPARATOR '|') FROM shops";

struct Fixture {
    zuvtest::TestDatabase tdb;
    QLoadedUser user{nullptr, nullptr};

    bool init()
    {
        if (!tdb.isOpen())
            return false;
        if (!zuvtest::createGlobalTables(tdb))
            return false;
        user.permis[PERM_VAULT] = PL_FULL;
        user.idUser = 1;
        user.lstGroup = QStringList{"2"};
        user.lstShopsTransmit = QStringList{"1", "2"};
        return tdb.exec(kSeed);
    }
    QString one(const QString &sql)
    {
        const QStringList rows = tdb.rows(sql);
        return rows.isEmpty() ? QString("<none>") : rows.first();
    }
    // Everything a cash write may touch.
    QStringList everything()
    {
        return tdb.rows("SELECT * FROM invoice ORDER BY id")
               + tdb.rows("SELECT * FROM cheks ORDER BY id_shop,id_kass,id_chek") + tdb.rows(kBalances);
    }
};

// The fixture with a cutter in front of its server and the office's
// connection through it; the connection is dropped (its session ended)
// before the server is read for what stands.
struct CutFixture : Fixture {
    zuvtest::CommitCutter cutter;
    QSqlDatabase relayed;
    QString failed; // the step of init() that failed

    bool init(const QString &options = QString())
    {
        if (!Fixture::init()) {
            failed = tdb.error();
            return false;
        }
        if (!cutter.start(tdb.serverInfo().port)) {
            failed = "the cutter did not start";
            return false;
        }
        relayed = options.isEmpty() ? cutter.open(tdb, "relayed") : cutter.open(tdb, "relayed", options);
        failed = "no connection through the cutter";
        return relayed.isOpen();
    }
    void dropRelayed()
    {
        if (!relayed.isValid())
            return;
        relayed.close();
        relayed = QSqlDatabase();
        QSqlDatabase::removeDatabase("relayed");
    }
    ~CutFixture() { dropRelayed(); }
};

// One write of shop 1's office by its name in the tables below.
ShopCashPostings::Result write(ShopCashPostings &p, const QString &kind, qint64 amount, const QString &text)
{
    if (kind == "transfer")
        return p.transfer({1, 2, 0, amount, text});
    if (kind == "transfer to a cash desk")
        return p.transfer({1, 1, 12, amount, text});
    if (kind == "accept")
        return p.accept({1, 7});
    if (kind == "answer")
        return p.answer({1, 7}, text);
    if (kind == "receive")
        return p.receive({1, amount, text});
    qFatal("no write %s", qPrintable(kind));
}

QStringList shown(const ShopCashPostings::Result &r)
{
    QStringList out;
    for (const ShopCashPostings::Message &m : r.messages)
        out << QString::number(m.level) + "|" + m.text;
    return out;
}

} // namespace

class TestShopCashPostings : public QObject
{
    Q_OBJECT

private slots:
    void writes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("invoice");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("balances");
        const QString open7 = "2|1|0|15029|0|0|1|тримайте|";
        QTest::newRow("transfer of 0.29 to another shop")
            << "transfer" << qint64(29) << "Від 'Київ' \"терміново\"; --"
            << "1|2|0|29|0|0|1|Від 'Київ' \"терміново\"; --|-" << "9|8|2|1|-|29|0" << "99971|5000";
        QTest::newRow("the whole balance to a cash desk of the shop")
            << "transfer to a cash desk" << qint64(100000) << "" << "1|1|12|100000|0|0|1||-"
            << "9|8|1|1|-|100000|12" << "0|5000";
        QTest::newRow("acceptance: the whole amount sent")
            << "accept" << qint64(0) << "" << "2|1|0|15029|15029|1|0|тримайте|-"
            << "4|7|2|1|Службове внесення|1|15029" << "115029|5000";
        QTest::newRow("answer: stored as typed, invoice stays open")
            << "answer" << qint64(0) << "Не наше: 'перевірте' \"суму\"" << open7 + "Не наше: 'перевірте' \"суму\""
            << "<none>" << "100000|5000";
        QTest::newRow("direct receipt of 25.51 with a note")
            << "receive" << qint64(2551) << " від 'водія'" << open7 + "-"
            << "4|0|0|1|Службове внесення від 'водія'|1|2551" << "102551|5000";
    }
    void writes()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, amount);
        QFETCH(QString, text);
        QFETCH(QString, invoice);
        QFETCH(QString, record);
        QFETCH(QString, balances);
        Fixture f;
        QVERIFY2(f.init(), qPrintable(f.tdb.error()));
        ShopCashPostings p(f.tdb.db(), &f.user);
        const ShopCashPostings::Result r = write(p, kind, amount, text);
        QVERIFY2(r.ok, qPrintable(shown(r).join('\n')));
        QCOMPARE(shown(r), QStringList());
        QCOMPARE(r.invoiceId, kind.startsWith("transfer") ? 8u : 0u);
        QCOMPARE(f.one(kInvoice), invoice);
        QCOMPARE(f.one(kRecord), record);
        QCOMPARE(f.one(kBalances), balances);
    }

    // Refused writes change nothing; a refused right runs no write at all.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        const QString denied = "1|У доступі відмовлено!";
        const QString gone = "1|Накладну вже прийнято або вона адресована не цьому магазину.";
        for (const char *kind : {"transfer", "accept", "answer", "receive"}) {
            QTest::addRow("view only: %s", kind) << kind << qint64(100) << int(PL_VIEW_ONLY) << "" << denied;
            QTest::addRow("forbidden: %s", kind) << kind << qint64(100) << int(PL_FORBIDDEN) << "" << denied;
        }
        QTest::newRow("transfer of 0") << "transfer" << qint64(0) << int(PL_FULL) << ""
                                       << "1|сума для передачі рівна 0";
        QTest::newRow("receipt of 0") << "receive" << qint64(0) << int(PL_FULL) << ""
                                      << "1|сума для прийому рівна 0";
        QTest::newRow("transfer above the balance by a kopeck")
            << "transfer" << qint64(100001) << int(PL_FULL) << "" << "1|Недостатньо коштів.";
        QTest::newRow("office to itself") << "self" << qint64(100) << int(PL_FULL) << ""
                                          << "1|Магазин не може передати кошти сам собі.";
        QTest::newRow("no target shop") << "no target" << qint64(100) << int(PL_FULL) << ""
                                        << "1|Оберіть магазин-отримувач.";
        for (const char *kind : {"accept", "answer"}) {
            QTest::addRow("%s: invoice already closed", kind)
                << kind << qint64(0) << int(PL_FULL) << "UPDATE invoice SET data_time_close=NOW(),cash_accept=1"
                << gone;
            QTest::addRow("%s: invoice readdressed", kind)
                << kind << qint64(0) << int(PL_FULL) << "UPDATE invoice SET id_shop_to=2" << gone;
            QTest::addRow("%s: invoice to a cash desk", kind)
                << kind << qint64(0) << int(PL_FULL) << "UPDATE invoice SET id_kass_to=12" << gone;
        }
    }
    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, amount);
        QFETCH(int, level);
        QFETCH(QString, setup);
        QFETCH(QString, message);
        Fixture f;
        QVERIFY2(f.init(), qPrintable(f.tdb.error()));
        QVERIFY2(setup.isEmpty() || f.tdb.exec(setup), qPrintable(f.tdb.error()));
        f.user.permis[PERM_VAULT] = qint16(level);
        const QStringList before = f.everything();
        const qint64 writesBefore = zuvtest::writeStatements(f.tdb.db());
        QVERIFY(writesBefore >= 0);
        ShopCashPostings p(f.tdb.db(), &f.user);
        ShopCashPostings::Result r;
        if (kind == "self")
            r = p.transfer({1, 1, 0, amount, "x"});
        else if (kind == "no target")
            r = p.transfer({1, 0, 0, amount, "x"});
        else
            r = write(p, kind, amount, "x");
        QVERIFY(!r.ok);
        QCOMPARE(shown(r), QStringList{message});
        QCOMPARE(f.everything(), before);
        if (level != PL_FULL)
            QCOMPARE(zuvtest::writeStatements(f.tdb.db()), writesBefore);
        // The window shows the balance a refused transfer was checked against.
        if (message.endsWith("Недостатньо коштів."))
            QCOMPARE(r.balance, qint64(100000));
    }

    // The class keeps the window's rules itself: the shops of the user's
    // groups (or the own shop), the user's transfer shops, a cash desk only
    // of the sending shop, and no amount below zero. Nothing is written.
    void outsideScope_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("ownShop");
        QTest::addColumn<QString>("message");
        const QString denied = "1|У доступі відмовлено!", negative = "1|Сума не може бути від'ємною.";
        const QString odesa = "INSERT INTO group_shop(id,name) VALUES (4,'Південь');\n"
                              "INSERT INTO shops(id,address,group_shop,sum_cash,count_day_cycle,block) VALUES "
                              "(3,'Одеса',4,900000,7,0)";
        QTest::newRow("transfer from a shop of another group") << "from 3" << odesa << "" << denied;
        QTest::newRow("transfer to a shop not among the transfer shops") << "to 3" << odesa << "" << denied;
        QTest::newRow("transfer to a cash desk of another shop")
            << "to desk 13" << "INSERT INTO kassa(id,id_shop,advertising_str) VALUES (13,2,'Каса Л')" << "" << denied;
        QTest::newRow("transfer to a warehouse") << "transfer" << "UPDATE shops SET count_day_cycle=0 WHERE id=2"
                                                 << "" << denied;
        QTest::newRow("transfer to a blocked shop") << "transfer" << "UPDATE shops SET block=1 WHERE id=2" << ""
                                                    << denied;
        QTest::newRow("receipt into a shop of another group") << "receive 3" << odesa << "" << denied;
        QTest::newRow("acceptance in a shop of another group")
            << "accept 3" << odesa + ";\nUPDATE invoice SET id_shop_to=3" << "" << denied;
        QTest::newRow("receipt beside the user's own shop") << "receive" << "" << "2" << denied;
        QTest::newRow("receipt of -50.00") << "receive -" << "" << "" << negative;
        QTest::newRow("transfer of -50.00") << "transfer -" << "" << "" << negative;
    }
    void outsideScope()
    {
        QFETCH(QString, kind);
        QFETCH(QString, setup);
        QFETCH(QString, ownShop);
        QFETCH(QString, message);
        Fixture f;
        QVERIFY2(f.init(), qPrintable(f.tdb.error()));
        QVERIFY2(setup.isEmpty() || f.tdb.exec(setup), qPrintable(f.tdb.error()));
        f.user.idShop = ownShop;
        const QStringList before = f.everything();
        ShopCashPostings p(f.tdb.db(), &f.user);
        ShopCashPostings::Result r;
        if (kind == "from 3")
            r = p.transfer({3, 2, 0, 100, "x"});
        else if (kind == "to 3")
            r = p.transfer({1, 3, 0, 100, "x"});
        else if (kind == "to desk 13")
            r = p.transfer({1, 2, 13, 100, "x"});
        else if (kind == "receive 3")
            r = p.receive({3, 100, "x"});
        else if (kind == "accept 3")
            r = p.accept({3, 7});
        else if (kind == "receive -")
            r = p.receive({1, -5000, "x"});
        else if (kind == "transfer -")
            r = p.transfer({1, 2, 0, -5000, "x"});
        else
            r = write(p, kind, 100, "x");
        QVERIFY(!r.ok);
        QCOMPARE(shown(r), QStringList{message});
        QCOMPARE(f.everything(), before);
    }

    // A balance below zero is a balance, not a failure: shown, a transfer
    // refused for want of cash, receptions booked.
    // A database made before the writes' marks: the first write makes the
    // mark's table and stands, its mark gone once it is known to stand.
    void olderDatabase()
    {
        Fixture f;
        QVERIFY2(f.init(), qPrintable(f.tdb.error()));
        QVERIFY(f.tdb.exec("DROP TABLE write_token"));
        ShopCashPostings p(f.tdb.db(), &f.user);
        const ShopCashPostings::Result r = write(p, "receive", 2551, "");
        QVERIFY2(r.ok, qPrintable(shown(r).join('\n')));
        QCOMPARE(f.one(kRecord), QString("4|0|0|1|Службове внесення|1|2551"));
        QCOMPARE(f.one(kBalances), QString("102551|5000"));
        QCOMPARE(f.one("SELECT COUNT(*) FROM write_token"), QString("0"));
    }

    void negativeBalance()
    {
        Fixture f;
        QVERIFY2(f.init(), qPrintable(f.tdb.error()));
        QVERIFY(f.tdb.exec("UPDATE shops SET sum_cash=-1 WHERE id=1"));
        ShopCashPostings p(f.tdb.db(), &f.user);
        ShopCashPostings::Result r = p.transfer({1, 2, 0, 100, "x"});
        QVERIFY(!r.ok);
        QCOMPARE(shown(r), QStringList{"1|Недостатньо коштів."});
        QVERIFY(r.balanceRead);
        QCOMPARE(r.balance, qint64(-1));
        r = p.accept({1, 7});
        QVERIFY2(r.ok, qPrintable(shown(r).join('\n')));
        r = p.receive({1, 2551, ""});
        QVERIFY2(r.ok, qPrintable(shown(r).join('\n')));
        r = p.answer({1, 7}, "ok");
        QVERIFY(!r.ok); // accepted already
        QCOMPARE(f.one(kBalances), QString("17579|5000"));
    }

    // A COMMIT whose answer is lost counts as done when its record stands:
    // booked once, reported done; a COMMIT lost on its way is not done.
    void lostCommitAnswer()
    {
        CutFixture f;
        QVERIFY2(f.init(), qPrintable(f.failed));
        {
            ShopCashPostings p(f.relayed, &f.user);
            f.cutter.arm(zuvtest::CommitCutter::AnswerLost);
            ShopCashPostings::Result r = p.receive({1, 2551, ""});
            QCOMPARE(f.cutter.cuts(), 1);
            QVERIFY2(r.ok, qPrintable(shown(r).join('\n')));
            QCOMPARE(shown(r), QStringList());
            f.cutter.arm(zuvtest::CommitCutter::AnswerLost);
            r = p.transfer({1, 2, 0, 1000, "x"});
            QCOMPARE(f.cutter.cuts(), 2);
            QVERIFY2(r.ok, qPrintable(shown(r).join('\n')));
            QCOMPARE(r.invoiceId, 8u);
            f.cutter.arm(zuvtest::CommitCutter::CommitLost);
            r = p.receive({1, 7, ""});
            QCOMPARE(f.cutter.cuts(), 3);
            QVERIFY(!r.ok);
        }
        f.dropRelayed();
        QCOMPARE(f.tdb.rows("SELECT id_chek,id_type,summa FROM cheks WHERE id_shop=1 AND id_kass=0 ORDER BY id_chek"),
                 QStringList({"41|4|0", "42|4|2551", "43|9|0"}));
        QCOMPARE(f.one("SELECT COUNT(*) FROM invoice"), QString("2"));
        QCOMPARE(f.one(kBalances), QString("101551|5000"));
    }

    // The settle finds the write's mark but not its record as written
    // (another hand changed the target or the amount meanwhile): the write
    // may stand, so it is neither told done nor run again.
    void settleReadsTheRecordAsWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("change");
        const QString record = " WHERE id_shop=1 AND id_kass=0 AND id_chek=42";
        QTest::newRow("transfer, another target") << "transfer" << "UPDATE invoice SET id_shop_to=1 WHERE id=8";
        QTest::newRow("transfer, another amount")
            << "transfer" << "UPDATE invoice SET cash_send=cash_send+1 WHERE id=8;\n"
                              "UPDATE cheks SET count=count+1" + record;
        QTest::newRow("transfer, another amount on the record")
            << "transfer" << "UPDATE cheks SET count=count+1" + record;
        QTest::newRow("receipt, another amount") << "receive" << "UPDATE cheks SET summa=summa+1" + record;
        QTest::newRow("acceptance, another amount") << "accept" << "UPDATE cheks SET summa=summa+1" + record;
    }
    void settleReadsTheRecordAsWritten()
    {
        QFETCH(QString, kind);
        QFETCH(QString, change);
        CutFixture f;
        QVERIFY2(f.init(), qPrintable(f.failed));
        {
            ShopCashPostings p(f.relayed, &f.user);
            bool changed = false;
            p.onSettle = [&] { changed = f.tdb.exec(change); };
            f.cutter.arm(zuvtest::CommitCutter::AnswerLost);
            const ShopCashPostings::Result r = write(p, kind, 1000, "x");
            QCOMPARE(f.cutter.cuts(), 1);
            QVERIFY2(changed, qPrintable(f.tdb.error()));
            QVERIFY(!r.ok);
            QCOMPARE(r.attempts, 1);
            QVERIFY2(shown(r).last().startsWith("0|Відповідь сервера втрачено, і перевірити, чи операцію записано"),
                     qPrintable(shown(r).join('\n')));
        }
        f.dropRelayed();
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks WHERE id_shop=1 AND id_kass=0 AND id_chek>41"), QString("1"));
    }

    // A COMMIT answered with a conflict, and the server gone before the
    // write could be read: it may stand, so it is told unsettled and never
    // run again, whatever the code said.
    void unsettledAfterAConflictNotRunAgain()
    {
        CutFixture f;
        QVERIFY2(f.init(), qPrintable(f.failed));
        {
            zuvtest::FailureLog log;
            ShopCashPostings p(f.relayed, &f.user);
            f.cutter.refuseAfterCut(true);
            f.cutter.arm(zuvtest::CommitCutter::CommitRefused);
            const ShopCashPostings::Result r = p.receive({1, 2551, ""});
            QCOMPARE(f.cutter.cuts(), 1);
            QVERIFY(!r.ok);
            QCOMPARE(r.attempts, 1);
            QVERIFY2(r.retried.isEmpty(), qPrintable(r.retried.join('\n')));
            const QString told = shown(r).join('\n');
            QVERIFY2(told.startsWith("0|Помилка запиту:\nСервер не підтвердив запис змін. Чи записано зміни, ще не "
                                     "відомо")
                         && shown(r).last().contains("Перевірте, перш ніж повторювати") && !zuvtest::hasLatin(told),
                     qPrintable(told));
            // the conflict the COMMIT was answered with, for the log
            QVERIFY2(log.text().contains("COMMIT") && log.text().contains("(1213)"), qPrintable(log.text()));
        }
        f.dropRelayed();
        QCOMPARE(f.one(kBalances), QString("100000|5000"));
    }

    // The server ended the transaction before its COMMIT without a word
    // reaching the office (here a ROLLBACK on the same session after the
    // mark): the write finds its mark gone and runs again by itself, once
    // done. Ended at every attempt, it gives up after five, told so, with
    // nothing written.
    void endedBeforeCommitRunsAgain_data()
    {
        QTest::addColumn<int>("endings");
        QTest::addColumn<bool>("done");
        QTest::addColumn<int>("attempts");
        QTest::newRow("ended once") << 1 << true << 2;
        QTest::newRow("ended at every attempt") << 99 << false << 5;
    }
    void endedBeforeCommitRunsAgain()
    {
        QFETCH(int, endings);
        QFETCH(bool, done);
        QFETCH(int, attempts);
        Fixture f;
        QVERIFY2(f.init(), qPrintable(f.tdb.error()));
        ShopCashPostings p(f.tdb.db(), &f.user);
        int marks = 0;
        int ended = 0;
        p.onMarked = [&] {
            if (marks++ < endings)
                ended += QSqlQuery(f.tdb.db()).exec("ROLLBACK");
        };
        const ShopCashPostings::Result r = p.receive({1, 2551, ""});
        QCOMPARE(ended, qMin(endings, attempts));
        QCOMPARE(r.ok, done);
        QCOMPARE(r.attempts, attempts);
        QCOMPARE(r.retried.size(), attempts - 1);
        if (done) {
            QCOMPARE(shown(r), QStringList());
        } else {
            QVERIFY2(shown(r).join('\n').contains("Сервер завершив транзакцію до COMMIT."),
                     qPrintable(shown(r).join('\n')));
        }
        QCOMPARE(f.tdb.rows("SELECT id_chek,summa FROM cheks WHERE id_shop=1 AND id_kass=0 AND id_chek>41"),
                 done ? QStringList{"42|2551"} : QStringList());
        QCOMPARE(f.one(kBalances), QString(done ? "102551|5000" : "100000|5000"));
        QCOMPARE(f.one("SELECT @@autocommit"), QString("1"));
    }

    // Office A's COMMIT is lost on its way (the server rolls back) or its
    // answer is lost (the server commits); before A settles, office B of the
    // same user writes the same kind of record and takes the next free
    // number. A is told its write failed and a repeat writes it once, or it
    // is written once: B's record is never taken for A's. Nor is a mark that
    // holds the id A's mark got in a table of the older shape (an office of
    // that release, or a node of a cluster that hands out the same ids as
    // another): A's mark is its token.
    void lostCommitRace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("sameId");   // A's mark id written again by another
        QTest::addColumn<bool>("aDone");    // A's write answered as done
        QTest::addColumn<bool>("bDone");    // B's write, made while A waits
        QTest::addColumn<bool>("againDone"); // A's repeat after a failure
        QTest::addColumn<QString>("records"); // the office's records after 41: number|kind|amount
        QTest::addColumn<QString>("balances");
        const int lost = zuvtest::CommitCutter::CommitLost, answerLost = zuvtest::CommitCutter::AnswerLost;
        QTest::newRow("receive, COMMIT lost") << "receive" << lost << false << false << true << true
                                              << "42|4|5000 43|4|12345" << "117345|5000";
        QTest::newRow("receive, answer lost") << "receive" << answerLost << false << true << true << false
                                              << "42|4|12345 43|4|5000" << "117345|5000";
        QTest::newRow("transfer, COMMIT lost") << "transfer" << lost << false << false << true << true
                                               << "42|9|5000 43|9|12345" << "82655|5000";
        QTest::newRow("transfer, answer lost") << "transfer" << answerLost << false << true << true << false
                                               << "42|9|12345 43|9|5000" << "82655|5000";
        // one invoice, accepted once: by B, or by A with B refused
        QTest::newRow("acceptance, COMMIT lost") << "accept" << lost << false << false << true << false
                                                 << "42|4|15029" << "115029|5000";
        QTest::newRow("acceptance, answer lost") << "accept" << answerLost << false << true << false << false
                                                 << "42|4|15029" << "115029|5000";
        QTest::newRow("acceptance, COMMIT lost, its mark's id given again")
            << "accept" << lost << true << false << true << false << "42|4|15029" << "115029|5000";
        QTest::newRow("receive, COMMIT lost, its mark's id given again")
            << "receive" << lost << true << false << true << true << "42|4|5000 43|4|12345" << "117345|5000";
    }
    void lostCommitRace()
    {
        QFETCH(QString, kind);
        QFETCH(int, mode);
        QFETCH(bool, sameId);
        QFETCH(bool, aDone);
        QFETCH(bool, bDone);
        QFETCH(bool, againDone);
        QFETCH(QString, records);
        QFETCH(QString, balances);
        CutFixture f;
        QVERIFY2(f.init(), qPrintable(f.failed));
        // the marks' table as an earlier release made it
        if (sameId)
            QVERIFY(f.tdb.exec("DROP TABLE write_token;\n"
                               "CREATE TABLE write_token(id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,PRIMARY KEY(id))"));
        {
            ShopCashPostings a(f.relayed, &f.user);
            ShopCashPostings b(f.tdb.db(), &f.user);
            QStringList aIds; // the id A's mark got, read on A's own session
            if (sameId)
                a.onMarked = [&] { aIds << zuvtest::rowsOf(f.relayed, "SELECT LAST_INSERT_ID()"); };
            int played = 0;
            ShopCashPostings::Result rb;
            a.onSettle = [&] {
                ++played;
                rb = write(b, kind, 5000, "B");
                if (sameId && !aIds.isEmpty())
                    f.tdb.exec("INSERT INTO write_token(id) VALUES(" + aIds.first() + ")");
            };
            f.cutter.arm(zuvtest::CommitCutter::Mode(mode));
            ShopCashPostings::Result ra = write(a, kind, 12345, "A");
            QCOMPARE(f.cutter.cuts(), 1);
            QCOMPARE(played, 1);
            if (sameId) {
                // the older table took the token; the id stood when A settled
                QCOMPARE(aIds.size(), 1);
                QCOMPARE(f.one("SELECT COUNT(*) FROM write_token WHERE id=" + aIds.first() + " AND token IS NULL"),
                         QString("1"));
            }
            QCOMPARE(ra.ok, aDone);
            QCOMPARE(rb.ok, bDone);
            if (!ra.ok) {
                a.onMarked = nullptr;
                a.onSettle = nullptr;
                ra = write(a, kind, 12345, "A");
                QCOMPARE(ra.ok, againDone);
            }
        }
        f.dropRelayed();
        QCOMPARE(f.tdb.rows("SELECT id_chek,id_type,IF(id_type=9,count,summa) FROM cheks WHERE id_shop=1 AND "
                            "id_kass=0 AND id_chek>41 ORDER BY id_chek")
                     .join(' '),
                 records);
        QCOMPARE(f.one(kBalances), balances);
        if (kind == "transfer") // every invoice once, with its own record
            QCOMPARE(f.one("SELECT COUNT(*) FROM invoice JOIN cheks ON cheks.id_type_action=invoice.id AND "
                           "cheks.id_type=9 AND cheks.count=invoice.cash_send"),
                     QString("2"));
        if (kind == "accept")
            QCOMPARE(f.one(kInvoice), QString("2|1|0|15029|15029|1|0|тримайте|-"));
    }

    // The back office's waits are bounded: a COMMIT whose answer never
    // comes (the peer silent, the socket open) ends after the read time-out
    // and is settled by reading; a write that stands is done, once.
    void silentCommitAnswer()
    {
        CutFixture f;
        QVERIFY2(f.init(setting::mysqlOptions(2000, true)), qPrintable(f.failed));
        {
            ShopCashPostings p(f.relayed, &f.user);
            f.cutter.arm(zuvtest::CommitCutter::AnswerSilent);
            const ShopCashPostings::Result r = p.receive({1, 2551, ""});
            QCOMPARE(f.cutter.cuts(), 1);
            QVERIFY2(r.ok, qPrintable(shown(r).join('\n')));
        }
        f.dropRelayed();
        QCOMPARE(f.tdb.rows("SELECT id_chek,summa FROM cheks WHERE id_shop=1 AND id_kass=0 AND id_chek>41"),
                 QStringList{"42|2551"});
        QCOMPARE(f.one(kBalances), QString("102551|5000"));
    }

    // A posting keeps the office's time-out (MYSQL/TIMEOUT_MS, 1 s here): a
    // statement held by a row another session locked fails after it, in
    // words that say the server did not answer in time, and is stopped on
    // the server rather than left waiting there with the posting's locks.
    void timeOutStopsTheStatement()
    {
        Fixture f;
        QVERIFY2(f.init(), qPrintable(f.tdb.error()));
        const zuvtest::ServerInfo server = f.tdb.serverInfo();
        {
            QSqlDatabase holder = zuvtest::openConnection(server, f.tdb.name(), "holder");
            QSqlQuery hold(holder);
            QVERIFY(hold.exec("START TRANSACTION"));
            QVERIFY(hold.exec("SELECT sum_cash FROM shops WHERE id=1 FOR UPDATE"));
            QSqlDatabase office = zuvtest::openOfficeWithTimeout(server, f.tdb.name(), "office", 1000);
            QVERIFY(office.isOpen());
            // left alone on the server, the statement would wait a minute
            QVERIFY(QSqlQuery(office).exec("SET SESSION innodb_lock_wait_timeout=60"));
            ShopCashPostings p(office, &f.user);
            const ShopCashPostings::Result r = p.receive({1, 2551, ""});
            QVERIFY(!r.ok);
            // a read of the posting is told as the posting
            QCOMPARE(shown(r), QStringList({"0|Помилка запиту:\nСервер не відповів вчасно (чекали 1 с). Запит "
                                            "зупинено на сервері. Транзакцію скасовано разом із з'єднанням: зміни "
                                            "не записано. Спробуйте ще раз."}));
            // Stopped while the row is still locked: nothing waits for it.
            QTRY_COMPARE_WITH_TIMEOUT(zuvtest::runningStatements(holder, "sum_cash,group_shop,block FROM shops"), 0, 60000);
            QVERIFY(hold.exec("ROLLBACK"));
            QCOMPARE(f.one(kBalances), QString("100000|5000"));
            // The office's connection serves the next posting.
            QVERIFY2(p.receive({1, 2551, ""}).ok, "the next posting failed");
            QCOMPARE(f.one(kBalances), QString("102551|5000"));
            office.close();
            holder.close();
        }
        QSqlDatabase::removeDatabase("office");
        QSqlDatabase::removeDatabase("holder");
    }

    // The address the office reached its server by leads to another server
    // now, where another program runs a statement of the same shape with
    // the same login. A posting's time-out stop stops nothing there (ours
    // runs on, unfound), and the read is told as not done.
    void timeOutStopOnAnotherServer()
    {
        Fixture f;
        QVERIFY2(f.init(), qPrintable(f.tdb.error()));
        const zuvtest::ServerInfo server = f.tdb.serverInfo();
        const zuvtest::ServerInfo other = zuvtest::server(1);
        if (!other.valid())
            QSKIP("no second test server");
        const QString shape = "sum_cash,group_shop,block FROM shops";
        zuvtest::TestDatabase elsewhere("elsewhere", 1);
        QVERIFY2(elsewhere.exec("CREATE TABLE shops(id INT PRIMARY KEY,sum_cash BIGINT,group_shop INT,block INT) "
                                "ENGINE=InnoDB;\nINSERT INTO shops VALUES(1,0,2,0)"),
                 qPrintable(elsewhere.error()));
        zuvtest::ThreadedRelay relay(server.host, server.port);
        QVERIFY(relay.start());
        const zuvtest::ServerInfo via = relay.via(server);
        {
            QSqlDatabase holder = zuvtest::openConnection(server, f.tdb.name(), "holder");
            QSqlQuery hold(holder);
            QVERIFY(hold.exec("START TRANSACTION"));
            QVERIFY(hold.exec("SELECT sum_cash FROM shops WHERE id=1 FOR UPDATE"));
            QSqlDatabase holder2 = elsewhere.openExtra("holder2");
            QSqlQuery hold2(holder2);
            QVERIFY(hold2.exec("START TRANSACTION"));
            QVERIFY(hold2.exec("SELECT sum_cash FROM shops WHERE id=1 FOR UPDATE"));
            zuvtest::BackgroundStatements theirs(
                other, elsewhere.name(),
                {"SET SESSION innodb_lock_wait_timeout=60",
                 "SELECT sum_cash,group_shop,block FROM shops WHERE id=1 FOR UPDATE"});
            QTRY_COMPARE_WITH_TIMEOUT(zuvtest::runningStatements(holder2, shape), 1, 60000);

            QSqlDatabase office = zuvtest::openOfficeWithTimeout(via, f.tdb.name(), "office", 1000);
            QVERIFY(office.isOpen());
            QVERIFY(QSqlQuery(office).exec("SET SESSION innodb_lock_wait_timeout=60"));
            relay.retarget(other.host, other.port);
            ShopCashPostings p(office, &f.user);
            const ShopCashPostings::Result r = p.receive({1, 2551, ""});
            QVERIFY(!r.ok);
            // (its ROLLBACK's new session went to the other server too, which
            // has no such database: a second message)
            QCOMPARE(shown(r).value(0),
                     "0|Помилка запиту:\nСервер не відповів вчасно (чекали 1 с). Транзакцію скасовано разом із "
                     "з'єднанням: зміни не записано. Спробуйте ще раз.");
            QVERIFY2(!zuvtest::hasLatin(shown(r).join('\n')), qPrintable(shown(r).join('\n')));
            // the stop went to the other server (and the ROLLBACK's sessions:
            // the client tries once to close the mark's prepared INSERT, once
            // for the ROLLBACK itself)
            QCOMPARE(relay.accepted(), 4);
            // Theirs was left alone; ours runs on, as told.
            QCOMPARE(zuvtest::runningStatements(holder2, shape), 1);
            QVERIFY(hold2.exec("ROLLBACK"));
            QCOMPARE(theirs.outcome(), QString());
            QCOMPARE(zuvtest::runningStatements(holder, shape), 1);
            QVERIFY(hold.exec("ROLLBACK"));
            QTRY_COMPARE_WITH_TIMEOUT(zuvtest::runningStatements(holder, shape), 0, 60000);
            QCOMPARE(f.one(kBalances), QString("100000|5000"));
            office.close();
            holder.close();
            holder2.close();
        }
        QSqlDatabase::removeDatabase("office");
        QSqlDatabase::removeDatabase("holder");
    }

    // Transfers 1→2 and 2→1 at once lock the two shops' rows crosswise (each
    // its own, then the other's for the invoice's key): the server rolls
    // one back as a deadlock, and that one runs again by itself.
    void crosswiseTransfers()
    {
        Fixture f;
        QVERIFY2(f.init(), qPrintable(f.tdb.error()));
        const zuvtest::ServerInfo server = f.tdb.serverInfo();
        const QString dbName = f.tdb.name();
        const QString deadlocks = "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                  "WHERE VARIABLE_NAME='INNODB_DEADLOCKS'";
        const qint64 before = f.one(deadlocks).toLongLong();
        std::mutex m;
        std::condition_variable cv;
        int locked = 0;
        ShopCashPostings::Result results[2];
        auto office = [&](int i) {
            const QString name = QString("office%1").arg(i);
            {
                QSqlDatabase db = zuvtest::openConnection(server, dbName, name);
                ShopCashPostings p(db, &f.user);
                bool first = true;
                // each office holds its own shop's row before either goes on
                p.onBalanceLocked = [&] {
                    if (!first)
                        return;
                    first = false;
                    std::unique_lock<std::mutex> l(m);
                    ++locked;
                    cv.notify_all();
                    cv.wait(l, [&] { return locked == 2; });
                };
                results[i] = i == 0 ? p.transfer({1, 2, 0, 1000, "1→2"}) : p.transfer({2, 1, 0, 700, "2→1"});
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        };
        std::thread one(office, 0), two(office, 1);
        one.join();
        two.join();
        QVERIFY(f.one(deadlocks).toLongLong() > before);
        for (const ShopCashPostings::Result &r : results) {
            QVERIFY2(r.ok, qPrintable(shown(r).join('\n')));
            QCOMPARE(shown(r), QStringList());
        }
        QCOMPARE(f.one(kBalances), QString("99000|4300"));
        QCOMPARE(f.tdb.rows("SELECT id_shop_with,cash_send FROM invoice WHERE id>7 ORDER BY id_shop_with"),
                 QStringList({"1|1000", "2|700"}));
        QCOMPARE(f.tdb.rows("SELECT id_shop,count FROM cheks WHERE id_type=9 ORDER BY id_shop"),
                 QStringList({"1|1000", "2|700"}));
    }

    void noUser()
    {
        Fixture f;
        QVERIFY(f.init());
        ShopCashPostings p(f.tdb.db(), nullptr);
        const ShopCashPostings::Result r = p.receive({1, 100, ""});
        QVERIFY(!r.ok);
        QCOMPARE(shown(r), QStringList{"1|У доступі відмовлено!"});
        QCOMPARE(f.one(kBalances), QString("100000|5000"));
    }

    // A statement of the write refused by the server rolls the whole write
    // back; one message in words, the log names that statement.
    void failingStatement_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("statement");
        struct Case {
            const char *kind;
            const char *trigger;
            const char *statement;
        };
        for (const Case &c : {Case{"transfer", "BEFORE INSERT ON invoice", "INSERT INTO invoice"},
                              Case{"transfer", "BEFORE INSERT ON cheks", "INSERT INTO cheks"},
                              Case{"transfer", "BEFORE UPDATE ON shops", "UPDATE shops"},
                              Case{"accept", "BEFORE UPDATE ON invoice", "UPDATE invoice"},
                              Case{"accept", "BEFORE INSERT ON cheks", "INSERT INTO cheks"},
                              Case{"accept", "BEFORE UPDATE ON shops", "UPDATE shops"},
                              Case{"answer", "BEFORE UPDATE ON invoice", "UPDATE invoice"},
                              Case{"receive", "BEFORE INSERT ON cheks", "INSERT INTO cheks"},
                              Case{"receive", "BEFORE UPDATE ON shops", "UPDATE shops"}})
            QTest::addRow("%s: %s", c.kind, c.statement) << c.kind << c.trigger << c.statement;
    }
    void failingStatement()
    {
        QFETCH(QString, kind);
        QFETCH(QString, trigger);
        QFETCH(QString, statement);
        Fixture f;
        QVERIFY2(f.init(), qPrintable(f.tdb.error()));
        QVERIFY2(f.tdb.exec("CREATE TRIGGER refuse " + trigger
                            + " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused by test'"),
                 qPrintable(f.tdb.error()));
        const QStringList before = f.everything();
        ShopCashPostings p(f.tdb.db(), &f.user);
        zuvtest::FailureLog log;
        const ShopCashPostings::Result r = write(p, kind, 1234, "x");
        QVERIFY(!r.ok);
        QVERIFY(r.rolledBack);
        const QStringList messages = shown(r);
        QCOMPARE(messages, QStringList{"0|Помилка запиту:\n" + zuvtest::triggerRefusal() + " Зміни не записано."});
        // which statement it was, and the server's words: in the log
        const QString logged = log.text();
        QVERIFY2(logged.contains(statement) && logged.contains("refused by test"), qPrintable(logged));
        QCOMPARE(f.everything(), before);
        // Nothing stays locked: the same write goes through once the server allows it.
        QVERIFY(f.tdb.exec("DROP TRIGGER refuse"));
        const ShopCashPostings::Result again = write(p, kind, 1234, "x");
        QVERIFY2(again.ok, qPrintable(shown(again).join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestShopCashPostings)
#include "test_shopcashpostings.moc"
