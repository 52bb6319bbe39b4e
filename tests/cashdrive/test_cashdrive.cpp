// The CashDrive tab against MariaDB: scope combos from the permitted groups,
// the library warning of Запустити, a failed connection, the connection
// removed on close, and the record steps updatecln and transToCdcheks.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPushButton>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTest>

#include "cashdrive/qcashdrive.h"
#include "permissions.h"
#include "cashdrivefixture.h"

namespace {

// Collects the texts of every item in index order, the placeholder at index 0 included, so a
// comparison sees the whole list a user would see.
QStringList items(QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

} // namespace

// Each slot builds its own QCashDrive on the fixture's database. init runs before every slot, so
// the shops, desks and groups below are in place for each test and rows written by one test do not
// carry into the next.
class TestCashDrive : public QObject
{
    Q_OBJECT
    std::unique_ptr<cashdrivetest::Db> g;

    // Shops: 1 Київ 1 (group 2; desks 001, 000, blocked 003), 2 Склад (group
    // 1; desk 002), 3 blocked Київ 2 (group 2), 4 Одеса (group 3; desk 004).
    void seed()
    {
        // Group 4 exists, but the user's list below leaves it out, so shop 5 in that group must
        // never be offered. Desk 6 ('006') belongs to shop 1 and is the first desk transToCdcheks
        // writes for.
        QVERIFY(g->exec("INSERT INTO group_shop(id,name) VALUES(4,'Чужа');\n"
                        "INSERT INTO shops(id,address,group_shop,day_update,block) VALUES(1,'Київ 1',2,1,0),"
                        "(2,'Склад',1,1,0),(3,'Київ 2',2,1,1),(4,'Одеса',3,1,0),(5,'Львів',4,1,0);\n"
                        "INSERT INTO kassa(id,id_shop,advertising_str,cashdrive_code,block) VALUES"
                        "(1,1,'Каса 1','001',0),(2,1,'Каса 2','000',0),(3,1,'Каса 3','003',1),(4,2,'Склад 1','002',0),"
                        "(5,4,'Одеса 1','004',0),(6,1,'Каса 6','006',0)"));
        // The permitted groups, deliberately in an order other than the combo's, so scopeCombos
        // shows that the combo does not follow this list's order.
        g->user.lstGroup = QStringList{"2", "3", "1"};
    }
    // Looks a widget up by object name. A renamed widget gives null here, and the test then fails
    // at that widget's first use.
    template <class T>
    T *w(QCashDrive &t, const char *name) { return t.findChild<T *>(name); }

private slots:
    // Renews g through zuvtest::renewOrFail and then seeds, so every slot starts from the same
    // rows.
    void init()
    {
        zuvtest::renewOrFail(g);
        seed();
    }

    // Walks the group, shop and desk combos, checking their items and whether each is enabled
    // after each choice.
    void scopeCombos()
    {
        QCashDrive tab(&g->user, &g->sink, g->set.get(), nullptr);
        auto *group = w<QComboBox>(tab, "cb_group");
        auto *shop = w<QComboBox>(tab, "cb_shop");
        auto *kass = w<QComboBox>(tab, "cb_kass");
        // Group 1 never offered; a group the user may not see neither.
        QCOMPARE(items(group), (QStringList{"Група", "Південь", "Північ"})); // the server's order
        // Shop and desk stay disabled until a group is chosen.
        QVERIFY(!shop->isEnabled() && !kass->isEnabled());
        // The no-connection label stays hidden while the tab's own connection opened;
        // failedConnection shows the opposite case.
        QVERIFY(w<QLabel>(tab, "lb_noConnectDB")->isHidden());
        group->setCurrentText("Північ");
        // Group 1's shops come with every group; blocked shops never.
        QCOMPARE(items(shop), (QStringList{"Магазин", "Київ 1", "Склад"}));
        QVERIFY(shop->isEnabled());
        // A group alone fills no desks: the desk combo keeps only its placeholder until a shop is
        // picked.
        QCOMPARE(items(kass), QStringList{"Каса"});
        shop->setCurrentText("Київ 1");
        // Shop 1 has desks 1, 2, 3 and 6. Desk 3 is blocked and desk 2 (code '000') is left out
        // too, so only Каса 1 and Каса 6 remain.
        QCOMPARE(items(kass), (QStringList{"Каса", "Каса 1", "Каса 6"}));
        QVERIFY(kass->isEnabled());
        // Going back to the group placeholder empties both dependent combos and disables them
        // again.
        group->setCurrentIndex(0);
        QCOMPARE(items(shop), QStringList{"Магазин"});
        QCOMPARE(items(kass), QStringList{"Каса"});
        QVERIFY(!shop->isEnabled() && !kass->isEnabled());
        // Unticking Розібрати транзакції disables the sums option.
        w<QCheckBox>(tab, "chb_readtrans")->setChecked(false);
        QVERIFY(!w<QCheckBox>(tab, "chb_noUseSumm")->isEnabled());
        w<QCheckBox>(tab, "chb_readtrans")->setChecked(true);
        QVERIFY(w<QCheckBox>(tab, "chb_noUseSumm")->isEnabled());
        // No step of the walk may raise a critical message.
        QCOMPARE(g->sink.texts(QMessEvent::MSG_CRITICAL), QStringList());
    }

    // On a non-Windows build, Запустити only warns. Two clicks give two identical warnings, and
    // the button stays enabled, so no run state is left behind.
    void startWarnsOnly()
    {
        QCashDrive tab(&g->user, &g->sink, g->set.get(), nullptr);
        g->sink.clear();
        auto *start = w<QPushButton>(tab, "bt_start");
        QVERIFY(start->isEnabled());
        QVERIFY(!w<QPushButton>(tab, "bt_stop")->isEnabled());
        start->click();
        start->click();
        const QString warning = "1|Бібліотека для роботи з сервером CASHDRIVE існує тільки для windows";
        QCOMPARE(g->sink.shown(), (QStringList{warning, warning}));
        QVERIFY(start->isEnabled());
        tab.stop(); // returns at once: no worker
    }

    // Port 1 is set before the tab exists because the constructor opens the connection; the tab
    // must then hide its controls and disable Start.
    void failedConnection()
    {
        g->set->dbPort = 1;
        QCashDrive tab(&g->user, &g->sink, g->set.get(), nullptr);
        QVERIFY(!w<QLabel>(tab, "lb_noConnectDB")->isHidden());
        QVERIFY(w<QComboBox>(tab, "cb_group")->isHidden());
        QVERIFY(!w<QPushButton>(tab, "bt_start")->isEnabled());
        const QStringList critical = g->sink.texts(QMessEvent::MSG_CRITICAL);
        // Only the fixed prefix is compared; whatever follows the newline is left unchecked.
        QVERIFY(!critical.isEmpty() && critical.first().startsWith("Помилка з'єднання з БД. \n"));
    }

    // The tab's connection named CashDrive lives exactly as long as the tab. A second tab can open
    // the same name again after the first has gone.
    void closingRemovesItsConnection()
    {
        {
            QCashDrive tab(&g->user, &g->sink, g->set.get(), nullptr);
            QVERIFY(QSqlDatabase::contains("CashDrive"));
        }
        QVERIFY(!QSqlDatabase::contains("CashDrive"));
        QCashDrive again(&g->user, &g->sink, g->set.get(), nullptr);
        // database() is called with open=false, so this sees whether the constructor itself opened
        // the connection.
        QVERIFY(QSqlDatabase::database("CashDrive", false).isOpen());
    }

    // Card 10 starts at level 1 with a sum of 900. Adding 200 gives 1100, above level 2's 1000, so
    // the level becomes 2 and send is set. Adding 100 gives exactly 1000, which stays at level 1.
    // Card 11 at level 3 with 100 is never lowered. Fixed card 12 keeps level 1 and a sum of 0.
    // With sums not counted, card 10 keeps 900.
    void updatecln_data()
    {
        QTest::addColumn<uint>("card");
        QTest::addColumn<uint>("sum");
        QTest::addColumn<bool>("noUseSumm");
        QTest::addColumn<QString>("after"); // id_procent|summ|send
        QTest::newRow("zero sum") << 10u << 0u << false << "1|900|0";
        QTest::newRow("above a threshold") << 10u << 200u << false << "2|1100|1";
        QTest::newRow("equal to a threshold") << 10u << 100u << false << "1|1000|0";
        QTest::newRow("never lowered") << 11u << 100u << false << "3|100|0";
        QTest::newRow("fixed level") << 12u << 9000u << false << "1|0|0";
        QTest::newRow("sums not counted") << 10u << 9000u << true << "1|900|0";
    }
    void updatecln()
    {
        QFETCH(uint, card);
        QFETCH(uint, sum);
        QFETCH(bool, noUseSumm);
        QFETCH(QString, after);
        QVERIFY(g->exec("INSERT INTO clients(id,id_procent,summ,fiksed,group_shop,data_update) VALUES"
                        "(10,1,900,0,2,'2001-01-01'),(11,3,0,0,2,'2001-01-01'),(12,1,0,1,2,'2001-01-01')"));
        QCashDrive tab(&g->user, &g->sink, g->set.get(), nullptr);
        // The option is set per row, because updatecln reads the checkbox of the tab it is called
        // on.
        w<QCheckBox>(tab, "chb_noUseSumm")->setChecked(noUseSumm);
        g->sink.clear();
        tab.updatecln(card, sum, &g->sink, g->db);
        QCOMPARE(g->scalar(QString("SELECT CONCAT_WS('|',id_procent,summ,send) FROM clients WHERE id=%1").arg(card))
                     .toString(),
                 after);
        // data_update moves whenever the sum is non-zero, even where the sum or level stays as it
        // was (the fixed card, sums not counted). A zero sum leaves the date alone.
        const bool touched = sum != 0;
        QCOMPARE(g->scalar(QString("SELECT data_update>'2001-01-01' FROM clients WHERE id=%1").arg(card)).toInt(),
                 touched ? 1 : 0);
        QCOMPARE(g->sink.shown(), QStringList());
    }

    // No level is given by the sum: the sum is written, the level kept.
    void noLevelReached()
    {
        // With no level auto, 900+200=1100 passes level 2's threshold yet gives no level: card 10
        // keeps its hand-set level 4, the sum is written, and send stays 0.
        QVERIFY(g->exec("UPDATE procent SET auto=0;\n"
                        "INSERT INTO clients(id,id_procent,summ,fiksed,group_shop) VALUES(10,4,900,0,2)"));
        QCashDrive tab(&g->user, &g->sink, g->set.get(), nullptr);
        w<QCheckBox>(tab, "chb_noUseSumm")->setChecked(false);
        g->sink.clear();
        tab.updatecln(10, 200, &g->sink, g->db);
        QCOMPARE(g->scalar("SELECT CONCAT_WS('|',id_procent,summ,send) FROM clients WHERE id=10").toString(),
                 QString("4|1100|0"));
        QCOMPARE(g->sink.shown(), QStringList());
    }

    // A level that cannot be read ends the write: the sum stays as it was
    // and the failure is told once, in words.
    void levelUnreadable_data()
    {
        // Each row breaks one read: renaming the levels table, or renaming the card's level
        // column. statement is a fragment of the SQL that must never reach the shown text.
        QTest::addColumn<QString>("breakIt");
        QTest::addColumn<QString>("statement");
        QTest::newRow("the levels") << "RENAME TABLE procent TO procent_gone"
                                    << "SELECT discount,id FROM procent WHERE sum<";
        QTest::newRow("the card's level")
            << "ALTER TABLE clients CHANGE id_procent id_gone INT UNSIGNED NOT NULL DEFAULT 1"
            << "SELECT discount FROM procent WHERE id=(";
    }
    void levelUnreadable()
    {
        QFETCH(QString, breakIt);
        QFETCH(QString, statement);
        // The card is inserted before the schema is broken, so only the reads inside updatecln
        // fail.
        QVERIFY(g->exec("INSERT INTO clients(id,id_procent,summ,fiksed,group_shop) VALUES(10,1,900,0,2);\n" + breakIt));
        QCashDrive tab(&g->user, &g->sink, g->set.get(), nullptr);
        w<QCheckBox>(tab, "chb_noUseSumm")->setChecked(false);
        g->sink.clear();
        tab.updatecln(10, 200, &g->sink, g->db);
        QCOMPARE(g->scalar("SELECT summ FROM clients WHERE id=10").toInt(), 900);
        const QStringList shown = g->sink.shown();
        // Exactly one message. Past its two-character prefix it must hold no Latin letters at all,
        // which keeps both the SQL and the driver's text out of it.
        QCOMPARE(shown.size(), 1);
        // the statement goes to the log, the words to the clerk
        QVERIFY2(shown.first().contains("|Помилка запиту:\n") && shown.first().endsWith("Дані не прочитано.")
                     && !zuvtest::hasLatin(shown.first().mid(2)) && !shown.first().contains(statement),
                 qPrintable(shown.first()));
    }

    // 25 lookups of the unknown card 99 give only 20 plain messages. A card that is found resets
    // that count, so the next miss is reported again as the 21st.
    void missingCardsSayTwentyTimes()
    {
        QVERIFY(g->exec("INSERT INTO clients(id,id_procent,group_shop) VALUES(10,1,2)"));
        QCashDrive tab(&g->user, &g->sink, g->set.get(), nullptr);
        g->sink.clear();
        for (int i = 0; i < 25; ++i)
            tab.updatecln(99, 100, &g->sink, g->db);
        QCOMPARE(g->sink.texts(QMessEvent::MSG_PLAIN).size(), 20);
        tab.updatecln(10, 100, &g->sink, g->db); // found: the count starts again
        tab.updatecln(99, 100, &g->sink, g->db);
        QCOMPARE(g->sink.texts(QMessEvent::MSG_PLAIN).size(), 21);
        QCOMPARE(g->sink.texts(QMessEvent::MSG_PLAIN).last(), QString("Карточка клієнта не знайдена id=99"));
    }

    // The arguments are desk code, good, count and day, month, year, as the stored date 2024-03-05
    // shows. Good 2 sits in the new group 3.
    void transToCdcheks()
    {
        QVERIFY(g->exec("INSERT INTO group_goods(id,name) VALUES(3,'Тютюн');\n"
                        "INSERT INTO goods(id,name,price,type,group_g,tax,block) VALUES(1,'Хліб',100,1,1,1,0),"
                        "(2,'Цигарки',100,1,3,1,0)"));
        QCashDrive tab(&g->user, &g->sink, g->set.get(), nullptr);
        // Two desks of one shop on one day: one row, the counts summed, the first desk kept.
        tab.transToCdcheks("006", 1, 3, 5, 3, 2024);
        tab.transToCdcheks("001", 1, 4, 5, 3, 2024);
        // Not excluded before the list is read.
        tab.transToCdcheks("001", 2, 1, 5, 3, 2024);
        // Reads the goods not to be written, which here holds good 2, so only writes after this
        // call skip it.
        tab.GetListGoodNoWrite();
        QCOMPARE(tab.goodsNotWritten(), QList<unsigned int>{2});
        // Refused: good 2's row keeps the count 1 written before the list was read, and does not
        // become 8.
        tab.transToCdcheks("001", 2, 7, 5, 3, 2024);
        // A code no desk has, or one that is no code at all, writes nothing.
        tab.transToCdcheks("1 OR 1=1", 1, 9, 5, 3, 2024);
        // Rows come back as id_shop|id_kass|id_good|count|dat, ordered by good.
        QCOMPARE(g->rows("SELECT id_shop,id_kass,id_good,count,dat FROM cd_cheks ORDER BY id_good"),
                 (QStringList{"1|6|1|7|2024-03-05", "1|1|2|1|2024-03-05"}));
        QCOMPARE(g->sink.texts(QMessEvent::MSG_CRITICAL), QStringList());
    }

    // The steps of a run on this system: the database work, then the warning.
    // An exchange writes cards and records: a view-only or forbidden level
    // is refused before any connection.
    void exchangeNeedsFullLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("view only") << int(PL_VIEW_ONLY);
        QTest::newRow("forbidden") << int(PL_FORBIDDEN);
    }
    void exchangeNeedsFullLevel()
    {
        QFETCH(int, level);
        // The permission is set before the tab is built, and AutoCall must refuse without opening
        // the lower-case cashdrive connection.
        g->user.permis[PERM_CASHDRIVE] = level;
        QCashDrive tab(&g->user, &g->sink, g->set.get(), nullptr);
        g->sink.clear();
        tab.AutoCall();
        // Runs pending events so anything AutoCall queued reaches the sink before it is read.
        QCoreApplication::processEvents();
        QCOMPARE(g->sink.texts(QMessEvent::MSG_WARNING), QStringList{"У доступі відмовлено!"});
        // No total-time line means the run never reached its closing step.
        QVERIFY(!g->sink.texts().join('\n').contains("Загальний час дозвону"));
        QVERIFY(!QSqlDatabase::contains("cashdrive"));
    }

    // With full level, the database steps run first. The library warning then appears exactly
    // three times over the sequence, and the last text is the total time, under a minute here.
    void stepsOfARun()
    {
        g->user.permis[PERM_CASHDRIVE] = PL_FULL;
        QCashDrive tab(&g->user, &g->sink, g->set.get(), nullptr);
        g->sink.clear();
        // WriteCln succeeds for group Північ with shop and desk left empty, while WriteClnUpdate
        // reports false.
        QVERIFY(tab.WriteCln("Північ", "", "", g->db));
        QVERIFY(!tab.WriteClnUpdate(g->db));
        tab.AutoCall();
        QCoreApplication::processEvents();
        const QStringList shown = g->sink.texts();
        QVERIFY2(shown.count("Бібліотека для роботи з сервером CASHDRIVE існує тільки для windows") == 3,
                 qPrintable(shown.join('\n')));
        QVERIFY(shown.last().startsWith("Загальний час дозвону:0год. 0хв. "));
        QCOMPARE(g->sink.texts(QMessEvent::MSG_CRITICAL), QStringList());
        // The run's own cashdrive connection is gone once AutoCall has finished.
        QVERIFY(!QSqlDatabase::contains("cashdrive"));
    }
};

QTEST_MAIN(TestCashDrive)
#include "test_cashdrive.moc"
