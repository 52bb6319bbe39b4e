// The permission-group editor on a real database: showing a group, the
// tristate transfer tree, the save with a fixed number of statements and
// its rollback, adding a group.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "globaldb.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "setting/qpremisgroup.h"

namespace {

QTreeWidgetItem *findItem(QTreeWidget *tree, const QString &text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

int rowOfId(QTableWidget *table, unsigned int id)
{
    for (int r = 0; r < table->rowCount(); ++r)
        if (static_cast<QId *>(table->cellWidget(r, 2))->id == id)
            return r;
    return -1;
}

QCheckBox *groupBox(QPremisGroup &e, unsigned int id)
{
    auto *t = e.findChild<QTableWidget *>("tw_perm_group");
    return qobject_cast<QCheckBox *>(t->cellWidget(rowOfId(t, id), 0));
}

QComboBox *levelBox(QPremisGroup &e, unsigned int id)
{
    auto *t = e.findChild<QTableWidget *>("tw_other_perm");
    return qobject_cast<QComboBox *>(t->cellWidget(rowOfId(t, id), 1));
}

} // namespace

class TestPremisGroup : public QObject
{
    Q_OBJECT
    std::unique_ptr<GlobalDb> g;

    // Shop groups 2 "Північ" (shops 1, 2 and blocked 3) and 3 "Південь"
    // (shop 4); permission group 2 "Касири" with shop group 2, transfer
    // to shop 1 and two levels.
    void seed()
    {
        QVERIFY(g->exec("INSERT INTO group_shop(id,name) VALUES(2,'Північ'),(3,'Південь'),(4,'Порожня');\n"
                        "INSERT INTO shops(id,address,group_shop,day_update,block) VALUES"
                        "(1,'Київ 1',2,1,0),(2,'Київ 2',2,1,0),(3,'Київ 3',2,1,1),(4,'Одеса 1',3,1,0);\n"
                        "INSERT INTO group_premission(id,name) VALUES(2,'Касири');\n"
                        "INSERT INTO lst_group VALUES(2,2);\n"
                        "INSERT INTO lst_shops_transmit VALUES(2,1),(2,3);\n"
                        "INSERT INTO lst_permis VALUES(2,300,1),(2,40,2),(2,399,1)"));
    }
    // Statements the server has run on the editor's connection so far.
    qlonglong questions()
    {
        QSqlQuery q(g->db);
        q.exec("SHOW SESSION STATUS LIKE 'Questions'");
        return q.next() ? q.value(1).toLongLong() : -1;
    }

private slots:
    void init()
    {
        g.reset(new GlobalDb);
        const QString err = g->setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        g->user.permis[PERM_EDIT_PERMIS_GROUPS] = PL_FULL;
        seed();
    }
    void cleanup() { g.reset(); }

    void showsGroup()
    {
        QPremisGroup e(&g->db, &g->user, &g->sink, nullptr);
        auto *groups = e.findChild<QComboBox *>("cb_group");
        QCOMPARE(groups->count(), 2);
        groups->setCurrentText("Касири");
        auto *tree = e.findChild<QTreeWidget *>("trw_perm_shop");
        QTreeWidgetItem *root = tree->topLevelItem(0);
        QCOMPARE(root->text(0), QString("Всі"));
        // Groups with shops that are not blocked, each with those shops.
        QCOMPARE(root->childCount(), 2);
        QTreeWidgetItem *north = findItem(tree, "Північ");
        QCOMPARE(north->childCount(), 2);
        QVERIFY(!findItem(tree, "Київ 3"));
        QVERIFY(!findItem(tree, "Порожня"));
        QCOMPARE(findItem(tree, "Київ 1")->checkState(0), Qt::Checked);
        QCOMPARE(findItem(tree, "Київ 2")->checkState(0), Qt::Unchecked);
        QCOMPARE(north->checkState(0), Qt::PartiallyChecked);
        QVERIFY(groupBox(e, 2)->isChecked());
        QVERIFY(!groupBox(e, 1)->isChecked());
        QCOMPARE(levelBox(e, PERM_F_SALE)->currentIndex(), 1);
        QCOMPARE(levelBox(e, PERM_TAB_USERS)->currentIndex(), 2);
        QCOMPARE(levelBox(e, PERM_BACKOFFICE)->currentIndex(), 0);
        QCOMPARE(e.findChild<QTableWidget *>("tw_other_perm")->rowCount(), permissionCatalogueSize());

        // Back to the seed group: every right reset, then its own shown.
        groups->setCurrentText("developer");
        QCOMPARE(findItem(tree, "Київ 1")->checkState(0), Qt::Unchecked);
        QVERIFY(groupBox(e, 1)->isChecked());
        QCOMPARE(levelBox(e, PERM_TAB_USERS)->currentIndex(), 1);
        QCOMPARE(g->sink.shown(), QStringList());
    }

    // Checking a shop group checks its shops; only checked shops are kept,
    // a blocked shop stored before is dropped, level 0 is never stored.
    void saveTreeAndLevels()
    {
        QPremisGroup e(&g->db, &g->user, &g->sink, nullptr);
        e.findChild<QComboBox *>("cb_group")->setCurrentText("Касири");
        auto *tree = e.findChild<QTreeWidget *>("trw_perm_shop");
        findItem(tree, "Південь")->setCheckState(0, Qt::Checked);
        QCOMPARE(findItem(tree, "Одеса 1")->checkState(0), Qt::Checked);
        findItem(tree, "Київ 1")->setCheckState(0, Qt::Unchecked);
        findItem(tree, "Київ 2")->setCheckState(0, Qt::Checked);
        groupBox(e, 3)->setChecked(true);
        levelBox(e, PERM_TAB_USERS)->setCurrentIndex(0);
        QVERIFY(g->exec("UPDATE group_premission SET data_update='2020-01-01 00:00:00' WHERE id=2"));
        e.save();
        // said once the server holds it
        QCOMPARE(g->sink.shown(), QStringList{"2|Групу прав «Касири» збережено."});
        QCOMPARE(g->column("SELECT id_shop FROM lst_shops_transmit WHERE id_g_prem=2 ORDER BY id_shop"),
                 QStringList({"2", "4"}));
        QCOMPARE(g->column("SELECT id_group FROM lst_group WHERE id_g_prem=2 ORDER BY id_group"),
                 QStringList({"2", "3"}));
        // 399 is no catalogue permission: not shown, so not kept.
        QCOMPARE(g->column("SELECT CONCAT(id_prem,':',permission) FROM lst_permis WHERE id_g_prem=2"),
                 QStringList({"300:1"}));
        QVERIFY(g->scalar("SELECT data_update > '2020-01-01' FROM group_premission WHERE id=2").toBool());
    }

    // A shop group ticked for the logged-in user's own permission group is
    // theirs after the save, without a new login (the main window reloads
    // the lists on the signal); another group's save, or a failed one, says
    // nothing.
    void savedListsReachTheLoggedInUser()
    {
        QVERIFY(g->exec("INSERT INTO users(login,pass,key_prem,name,surname,id_g_prem) "
                        "VALUES('k',MD5('k'),'k','К','К',2)"));
        QLoadedUser user(nullptr, &g->sink);
        user.loadpermis(&g->db, "k", "k");
        QCOMPARE(user.lstGroup, QStringList({"2"}));
        QPremisGroup e(&g->db, &g->user, &g->sink, nullptr);
        QStringList saved;
        connect(&e, &QPremisGroup::saved, &e, [&](const QString &id) {
            saved << id;
            if (id == user.idGPrem)
                user.reloadLists(&g->db);
        });
        e.findChild<QComboBox *>("cb_group")->setCurrentText("Касири");
        groupBox(e, 3)->setChecked(true);
        findItem(e.findChild<QTreeWidget *>("trw_perm_shop"), "Одеса 1")->setCheckState(0, Qt::Checked);
        e.save();
        QCOMPARE(saved, QStringList({"2"}));
        QStringList groups = user.lstGroup, shops = user.lstShopsTransmit;
        groups.sort();
        shops.sort();
        QCOMPARE(groups, QStringList({"2", "3"}));
        QCOMPARE(shops, QStringList({"1", "4"}));

        QVERIFY(g->exec("CREATE TRIGGER stop_group BEFORE INSERT ON lst_group FOR EACH ROW "
                        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='no group'"));
        g->sink.clear();
        e.save();
        QCOMPARE(saved.size(), 1);
        // the failure alone: nothing said to be saved
        QCOMPARE(g->sink.shown().size(), 1);
        QVERIFY(!g->sink.shown().first().contains("збережено"));
    }

    // The save costs the same number of statements for 10 and 2,000 shops.
    void saveStatementCount_data()
    {
        QTest::addColumn<int>("shops");
        QTest::newRow("10 shops") << 10;
        QTest::newRow("2000 shops") << 2000;
    }
    void saveStatementCount()
    {
        QFETCH(int, shops);
        QVERIFY(g->exec(QString("INSERT INTO shops(id,address,group_shop,day_update,block) "
                                "SELECT 100 + seq, CONCAT('Склад ', seq), 4, 1, 0 FROM seq_1_to_%1").arg(shops)));
        QPremisGroup e(&g->db, &g->user, &g->sink, nullptr);
        e.findChild<QComboBox *>("cb_group")->setCurrentText("Касири");
        findItem(e.findChild<QTreeWidget *>("trw_perm_shop"), "Всі")->setCheckState(0, Qt::Checked);
        const qlonglong before = questions();
        e.save();
        // lookup, begin, autocommit off, the mark, 3 deletes, 3 inserts, stamp,
        // the mark read back, commit, the mark dropped, autocommit on; the
        // status query itself
        QCOMPARE(questions() - before, qlonglong(16));
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM lst_shops_transmit WHERE id_g_prem=2").toInt(), shops + 3);
        QCOMPARE(g->sink.shown(), QStringList{"2|Групу прав «Касири» збережено."});
    }

    // A statement failing in the middle leaves every row as it was.
    void failureRollsBack()
    {
        QVERIFY(g->exec("CREATE TRIGGER no_groups BEFORE INSERT ON lst_group FOR EACH ROW "
                        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'"));
        QPremisGroup e(&g->db, &g->user, &g->sink, nullptr);
        e.findChild<QComboBox *>("cb_group")->setCurrentText("Касири");
        findItem(e.findChild<QTreeWidget *>("trw_perm_shop"), "Всі")->setCheckState(0, Qt::Checked);
        e.save();
        const QStringList shown = g->sink.shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith("1|Помилка запиту:\n") && shown.first().contains("помилка 1644")
                     && shown.first().endsWith("Зміни не записано."),
                 qPrintable(shown.first()));
        QCOMPARE(g->column("SELECT id_shop FROM lst_shops_transmit WHERE id_g_prem=2 ORDER BY id_shop"),
                 QStringList({"1", "3"}));
        QCOMPARE(g->column("SELECT id_group FROM lst_group WHERE id_g_prem=2"), QStringList({"2"}));
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM lst_permis WHERE id_g_prem=2").toInt(), 3);
    }

    // Below full rights the editor shows the groups but neither adds nor
    // saves, before any statement.
    void belowFullRightsWritesNothing_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("forbidden") << int(PL_FORBIDDEN);
        QTest::newRow("view only") << int(PL_VIEW_ONLY);
    }
    void belowFullRightsWritesNothing()
    {
        QFETCH(int, level);
        g->user.permis[PERM_EDIT_PERMIS_GROUPS] = qint16(level);
        QPremisGroup e(&g->db, &g->user, &g->sink, nullptr);
        e.findChild<QComboBox *>("cb_group")->setCurrentText("Касири");
        groupBox(e, 1)->setChecked(true);
        e.findChild<QLineEdit *>("le_new_group")->setText("Комірники");
        g->sink.clear();
        const QStringList before = g->rows("SELECT * FROM lst_group") + g->rows("SELECT * FROM group_premission");
        const qlonglong ran = questions();
        e.findChild<QPushButton *>("pb_add")->click();
        e.findChild<QPushButton *>("pb_save")->click();
        QCOMPARE(questions() - ran, qlonglong(1)); // the count itself
        QCOMPARE(g->sink.shown(), QStringList({"1|У доступі відмовлено!", "1|У доступі відмовлено!"}));
        QCOMPARE(g->rows("SELECT * FROM lst_group") + g->rows("SELECT * FROM group_premission"), before);
    }

    void add_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("groups");
        QTest::newRow("new") << "Комірники" << "" << 3;
        QTest::newRow("empty") << "" << "0|Поле назви групи не може бути порожнім!" << 2;
        QTest::newRow("taken") << "Касири" << "1|Такий запис вже існує!" << 2;
        QTest::newRow("quote") << "O'Brien" << "" << 3;
    }
    void add()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(int, groups);
        QPremisGroup e(&g->db, &g->user, &g->sink, nullptr);
        auto *box = e.findChild<QComboBox *>("cb_group");
        e.findChild<QLineEdit *>("le_new_group")->setText(name);
        e.findChild<QPushButton *>("pb_add")->click();
        QCOMPARE(g->sink.shown(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM group_premission").toInt(), groups);
        QCOMPARE(box->count(), groups);
        if (!name.isEmpty()) {
            QCOMPARE(box->currentText(), name);
            // A new group starts with nothing allowed and no stored rows.
            if (message.isEmpty()) {
                QVERIFY(!groupBox(e, 2)->isChecked());
                QCOMPARE(levelBox(e, PERM_F_SALE)->currentIndex(), 0);
            }
        }
    }
};

QTEST_MAIN(TestPremisGroup)
#include "test_premisgroup.moc"
