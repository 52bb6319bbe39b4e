// The promotion assignment page on a real database: the marks of each
// scope (all shops, a shop group, a shop), the rows each click writes and
// nothing beyond them, goods-group clicks, marks that follow the keyboard,
// view-only users, inert pages, and a till that applies an assignment after
// its incremental sync.
#include <QComboBox>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "globaldb.h"
#include "managment/qmanaction.h"
#include "managment/qmanagment.h"
#include "permissions.h"
#include "qloadeduser.h"

namespace {

QTreeWidgetItem *item(QWidget *page, const char *tree, const QString &text)
{
    // Searches every level of the named tree for an exact text match. value(0) yields null when
    // nothing matches, which lets tests assert that an item is absent.
    const auto found = page->findChild<QTreeWidget *>(tree)->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

// Listed in goods id order 1-4, so kGoods[id - 1] is the tree text of goods id.
const char *const kGoods[4] = {"Хліб", "Молоко", "Сік", "Вода"};

// x checked, ~ partially, - unchecked, for the four goods in order.
QString marks(QWidget *page)
{
    QString out;
    for (const char *name : kGoods) {
        // Each of the four goods must be present in tw_goods, because the result of item is used
        // without a check.
        const Qt::CheckState s = item(page, "tw_goods", name)->checkState(0);
        out += s == Qt::Checked ? 'x' : s == Qt::PartiallyChecked ? '~' : '-';
    }
    return out;
}

} // namespace

// init renews g and reseeds it before every slot, so each test starts from the same shops, goods
// and promotions.
class TestManAction : public QObject
{
    Q_OBJECT
    std::unique_ptr<GlobalDb> g;

    // Shop groups 2 Північ (shops 1, 2, blocked 3), 3 Південь (4-6), 4 Захід
    // (7-9), and shop 10 in group 1; goods 1 Хліб, 2 Молоко in goods group 1,
    // 3 Сік, 4 Вода in group 2, every goods item in every shop. Promotion 2
    // Зима: Хліб in shops 1-9, Молоко in 1 and 2, Сік in 4-6; promotion 3 Літо:
    // Вода everywhere.
    void seed()
    {
        // Goods 5 Старе is blocked and gets no goods_shop rows, because only goods below 5 are
        // paired with shops. Till 12 belongs to shop 1 and is used by tillAppliesIt.
        QVERIFY(g->exec(
            "INSERT INTO group_shop(id,name) VALUES(2,'Північ'),(3,'Південь'),(4,'Захід');\n"
            "INSERT INTO shops(id,address,group_shop,day_update,count_day_cycle,block) VALUES"
            "(1,'Київ 1',2,1,7,0),(2,'Київ 2',2,1,7,0),(3,'Київ 3',2,1,7,1),(4,'Одеса 1',3,1,7,0),"
            "(5,'Одеса 2',3,1,7,0),(6,'Одеса 3',3,1,7,0),(7,'Львів 1',4,1,7,0),(8,'Львів 2',4,1,7,0),"
            "(9,'Львів 3',4,1,7,0),(10,'Склад',1,1,7,0);\n"
            "INSERT INTO kassa(id,id_shop,advertising_str,block) VALUES(12,1,'Каса',0);\n"
            "INSERT INTO group_goods(id,name) VALUES(2,'Напої');\n"
            "INSERT INTO goods(id,name,price,type,group_g,tax,block) VALUES(1,'Хліб',2000,1,1,1,0),"
            "(2,'Молоко',3000,1,1,1,0),(3,'Сік',4000,1,2,1,0),(4,'Вода',1000,1,2,1,0),(5,'Старе',1,1,2,1,1);\n"
            "INSERT INTO action(id,name,id_type_action,val,week_day) VALUES"
            "(2,'Зима',2,1250,'Mon,Tue,Wed,Thu,Fri,Sat,Sun,'),(3,'Літо',2,500,'Mon,Tue,Wed,Thu,Fri,Sat,Sun,');\n"
            "INSERT INTO goods_shop(id_shop,id_goods) SELECT shops.id,goods.id FROM shops,goods WHERE goods.id<5;\n"
            "UPDATE goods_shop SET id_action=2 WHERE (id_goods=1 AND id_shop<10) OR (id_goods=2 AND id_shop<3) "
            "OR (id_goods=3 AND id_shop BETWEEN 4 AND 6);\n"
            "UPDATE goods_shop SET id_action=3 WHERE id_goods=4"));
        // Full rights on the promotion page and the three seeded groups. Tests narrow these before
        // they build the page.
        g->user.permis[PERM_MAN_ACTION] = PL_FULL;
        g->user.lstGroup = QStringList{"2", "3", "4"};
    }
    // Shops where goods item id carries promotion 2, and rows whose stamp moved.
    QString carrying(int goods)
    {
        // Comma list of shop ids in ascending order. It is compared with strings such as "1,2,5".
        return g->scalar(QString("SELECT GROUP_CONCAT(id_shop ORDER BY id_shop) FROM goods_shop "
                                 "WHERE id_action=2 AND id_goods=%1").arg(goods)).toString();
    }
    QStringList stamped()
    {
        // A row counts as written when its data_update is later than the stamp oldStamps sets.
        // Ordering by goods, then shop, makes the list directly comparable.
        return g->column("SELECT CONCAT(id_goods,':',id_shop) FROM goods_shop WHERE data_update>'2001-01-01' "
                         "ORDER BY id_goods,id_shop");
    }
    // Called after the page is built and the scope chosen, so that only the click that follows can
    // move stamps.
    void oldStamps() { QVERIFY(g->exec("UPDATE goods_shop SET data_update='2001-01-01 00:00:00'")); }
    void select(QManAction &page, const QString &shop)
    {
        // The page follows its shop tree's current item, so setting it chooses the scope and
        // reloads the marks.
        page.findChild<QTreeWidget *>("tw_shops")->setCurrentItem(item(&page, "tw_shops", shop));
    }

private slots:
    void initTestCase() { zuvtest::installBoxGuard(); }
    void init()
    {
        zuvtest::renewOrFail(g);
        seed();
    }

    void openedByTheSection()
    {
        QTabWidget tabs;
        // Action opens the page as a tab, and closing that tab makes page() return null again.
        QManagment section(&tabs, &g->db, &g->user, &g->sink);
        section.Action();
        auto *page = qobject_cast<QManAction *>(section.page(QManagment::PageAction));
        QVERIFY(page);
        QCOMPARE(tabs.tabText(tabs.currentIndex()), QString("Управління акціями"));
        QCOMPARE(page->findChild<QComboBox *>("cb_action")->currentText(), QString("Зима"));
        // Only the permitted groups, only shops in use, goods groups with goods in use.
        auto *shops = page->findChild<QTreeWidget *>("tw_shops");
        // The first top-level item holds the permitted groups, three here. Group 1 with Склад is
        // not listed, and the blocked shop 3 is not shown.
        QCOMPARE(shops->topLevelItem(0)->childCount(), 3);
        QVERIFY(!item(page, "tw_shops", "Київ 3"));
        QVERIFY(!item(page, "tw_shops", "Склад"));
        QVERIFY(!item(page, "tw_goods", "Старе"));
        // Opening marks for Зима across all shops: Хліб in all nine counted shops, Молоко in 2 and
        // Сік in 3 of them (partial), Вода in none.
        QCOMPARE(marks(page), QString("x~~-"));
        QVERIFY(section.closetab(tabs.currentIndex()));
        QVERIFY(!section.page(QManagment::PageAction));
    }

    void marksPerScope_data()
    {
        QTest::addColumn<QString>("promotion");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("marks");
        QTest::newRow("all") << "Зима" << "Всі" << "x~~-";
        // The blocked shop lacks Молоко: partial although both listed shops have it.
        QTest::newRow("group with blocked shop") << "Зима" << "Північ" << "x~--";
        // Хліб and Сік carry Зима in all of shops 4-6, Молоко in none.
        QTest::newRow("group") << "Зима" << "Південь" << "x-x-";
        QTest::newRow("shop") << "Зима" << "Київ 2" << "xx--";
        // Літо covers only Вода, in every shop.
        QTest::newRow("other promotion") << "Літо" << "Всі" << "---x";
        QTest::newRow("other promotion, shop") << "Літо" << "Одеса 1" << "---x";
    }
    void marksPerScope()
    {
        QFETCH(QString, promotion);
        QFETCH(QString, scope);
        QFETCH(QString, marks);
        QManAction page(&g->db, &g->user, &g->sink, nullptr);
        page.findChild<QComboBox *>("cb_action")->setCurrentText(promotion);
        select(page, scope);
        QCOMPARE(::marks(&page), marks);
        // An empty sink means the page showed no message while loading or switching scope.
        QCOMPARE(g->sink.shown(), QStringList());
    }

    void writes_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<int>("goods");
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("carrying");
        QTest::addColumn<QStringList>("stamped");
        // All shops: the counted ones, never group 1's shop 10.
        QTest::newRow("all, check") << "Всі" << 4 << true << "1,2,3,4,5,6,7,8,9"
                                    << QStringList{"4:1", "4:2", "4:3", "4:4", "4:5", "4:6", "4:7", "4:8", "4:9"};
        // Only rows that lacked the promotion get new stamps: Молоко already had it in shops 1 and
        // 2.
        QTest::newRow("all, partial becomes checked") << "Всі" << 2 << true << "1,2,3,4,5,6,7,8,9"
                                                      << QStringList{"2:3", "2:4", "2:5", "2:6", "2:7", "2:8", "2:9"};
        // The blocked shop 3 is written too, so Сік now carries Зима in 1-6.
        QTest::newRow("group, blocked shop too") << "Північ" << 3 << true << "1,2,3,4,5,6"
                                                 << QStringList{"3:1", "3:2", "3:3"};
        QTest::newRow("group, uncheck") << "Південь" << 1 << false << "1,2,3,7,8,9"
                                        << QStringList{"1:4", "1:5", "1:6"};
        QTest::newRow("shop, uncheck") << "Київ 2" << 1 << false << "1,3,4,5,6,7,8,9" << QStringList{"1:2"};
        QTest::newRow("shop, check") << "Одеса 2" << 2 << true << "1,2,5" << QStringList{"2:5"};
    }
    void writes()
    {
        QFETCH(QString, scope);
        QFETCH(int, goods);
        QFETCH(bool, check);
        QFETCH(QString, carrying);
        QFETCH(QStringList, stamped);
        QManAction page(&g->db, &g->user, &g->sink, nullptr);
        select(page, scope);
        oldStamps();
        // Setting the check state runs the page's change handler, which writes at once.
        item(&page, "tw_goods", kGoods[goods - 1])->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
        QCOMPARE(this->carrying(goods), carrying);
        QCOMPARE(this->stamped(), stamped);
        QCOMPARE(g->sink.shown(), QStringList());
    }

    void goodsGroupClick()
    {
        QManAction page(&g->db, &g->user, &g->sink, nullptr);
        select(page, "Південь");
        oldStamps();
        // Сік carries it there already: only Вода's rows change.
        item(&page, "tw_goods", "Напої")->setCheckState(0, Qt::Checked);
        // Checking the goods group writes only Вода's three Південь rows, and Вода's mark becomes
        // checked.
        QCOMPARE(stamped(), (QStringList{"4:4", "4:5", "4:6"}));
        QCOMPARE(marks(&page), QString("x-xx"));
        // The top item unchecks every goods item of the scope.
        item(&page, "tw_goods", "Всі")->setCheckState(0, Qt::Unchecked);
        // No row of group 3's shops keeps any promotion other than 1 after the top item is
        // unchecked.
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM goods_shop JOIN shops ON shops.id=id_shop "
                           "WHERE group_shop=3 AND id_action<>1").toInt(), 0);
        // Хліб rows outside the scope keep Зима.
        QCOMPARE(carrying(1), QString("1,2,3,7,8,9"));
    }

    // Marks and writes follow the current item also when it moves by keyboard.
    void keyboardMovesTheScope()
    {
        QManAction page(&g->db, &g->user, &g->sink, nullptr);
        page.show();
        // The page must be shown and exposed for key clicks to reach the focused shop tree.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *shops = page.findChild<QTreeWidget *>("tw_shops");
        shops->setFocus();
        const QMap<QString, QString> expected{{"Північ", "x~--"}, {"Південь", "x-x-"}, {"Захід", "x---"}};
        // Down is pressed at most three times until Північ is current. After each step the marks
        // must match the group under the cursor.
        for (int step = 0; step < 3 && shops->currentItem()->text(0) != "Північ"; ++step) {
            QTest::keyClick(shops, Qt::Key_Down);
            QCOMPARE(marks(&page), expected.value(shops->currentItem()->text(0)));
        }
        QCOMPARE(shops->currentItem()->text(0), QString("Північ"));
        oldStamps();
        item(&page, "tw_goods", "Вода")->setCheckState(0, Qt::Checked);
        // The write covers all three Північ shops, the blocked one included.
        QCOMPARE(stamped(), (QStringList{"4:1", "4:2", "4:3"}));
        // A click on the current item shows its marks again.
        QTreeWidgetItem *group = shops->currentItem();
        // Clicking the item that is already current does not change the current item, yet the
        // marks are shown again, now with Вода checked.
        QTest::mouseClick(shops->viewport(), Qt::LeftButton, Qt::NoModifier, shops->visualItemRect(group).center());
        QCOMPARE(marks(&page), QString("x~-x"));
    }

    void viewOnlyWritesNothing()
    {
        // In view-only mode the goods items are not user-checkable. A programmatic check still
        // reaches the handler, which shows a refusal and writes nothing.
        g->user.permis[PERM_MAN_ACTION] = PL_VIEW_ONLY;
        QManAction page(&g->db, &g->user, &g->sink, nullptr);
        QTreeWidgetItem *water = item(&page, "tw_goods", "Вода");
        QVERIFY(!(water->flags() & Qt::ItemIsUserCheckable));
        oldStamps();
        water->setCheckState(0, Qt::Checked);
        QCOMPARE(stamped(), QStringList());
        QCOMPARE(g->sink.shown(), QStringList{"1|У доступі відмовлено!"});
    }

    void noPermittedGroup()
    {
        // With no permitted group the shop tree is empty and a message says so. A check then
        // writes nothing.
        g->user.lstGroup.clear();
        QManAction page(&g->db, &g->user, &g->sink, nullptr);
        QCOMPARE(page.findChild<QTreeWidget *>("tw_shops")->topLevelItem(0)->childCount(), 0);
        QCOMPARE(g->sink.shown(), QStringList{"1|Магазини не знайдено"});
        oldStamps();
        item(&page, "tw_goods", "Вода")->setCheckState(0, Qt::Checked);
        QCOMPARE(stamped(), QStringList());
    }

    void inert_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        // Without goods_shop rows and with only action 1 left, the page loads silently and offers
        // nothing.
        QTest::newRow("no promotion") << "DELETE FROM goods_shop;\nDELETE FROM action WHERE id>1" << "";
        // A renamed table makes the page's queries fail, and exactly one message starting with
        // this text is shown.
        QTest::newRow("goods load fails") << "RENAME TABLE group_goods TO gg_gone" << "0|Помилка запиту:\nБаза даних на сервері не відповідає цій версії програми";
        QTest::newRow("promotions fail") << "RENAME TABLE action TO a_gone" << "0|Помилка запиту:\nБаза даних на сервері не відповідає цій версії програми";
    }
    void inert()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QVERIFY(g->exec(setup));
        QManAction page(&g->db, &g->user, &g->sink, nullptr);
        const QStringList shown = g->sink.shown();
        if (message.isEmpty())
            QCOMPARE(shown, QStringList());
        else
            QVERIFY2(shown.size() == 1 && shown.first().startsWith(message), qPrintable(shown.join('\n')));
        auto *shops = page.findChild<QTreeWidget *>("tw_shops");
        // Nothing reacts: no refresh, no write, no crash.
        if (shops->topLevelItemCount())
            shops->setCurrentItem(shops->topLevelItem(0));
        // The handlers are called directly with zero and null arguments. None of them may add a
        // message or fill the goods tree.
        page.ChangCbAction(0);
        page.TreeItemChanged(nullptr, 0);
        page.CheckGood(nullptr, 0);
        QCOMPARE(g->sink.shown(), shown);
        QCOMPARE(page.findChild<QTreeWidget *>("tw_goods")->topLevelItemCount(), 0);
    }

    // Assigned here, applied by the shop's till after its incremental sync.
    void tillAppliesIt()
    {
        // Every row is reset to action 1 and an old stamp, so the till's first copy sees Вода
        // without a promotion.
        QVERIFY(g->exec("UPDATE goods SET data_update='2001-01-01';\n"
                        "UPDATE goods_shop SET id_action=1;\n"
                        "UPDATE goods_shop SET data_update='2001-01-01'"));
        zuvtest::TestDatabase local("till", 1);
        QVERIFY2(local.isOpen(), qPrintable(local.error()));
        bool copied = false;
        // The full copy for till 12 must report copying, and afterwards Вода has action 1 at the
        // till.
        zuvtest::tillCopy(*g->tdb, local, {"create", "fkassa=12", "goods=12", "actions"}, &copied);
        QVERIFY(copied);
        QCOMPARE(local.scalar("SELECT id_action FROM fgoods WHERE id=4").toInt(), 1);

        QManAction page(&g->db, &g->user, &g->sink, nullptr);
        select(page, "Київ 1");
        // Вода gets Зима in Київ 1, the shop of till 12.
        item(&page, "tw_goods", "Вода")->setCheckState(0, Qt::Checked);

        // The till's incremental copy, then the kind in force at the till.
        QCOMPARE(zuvtest::tillCopy(*g->tdb, local, {"goods+=12", "actions+", "kind=4"}, &copied), QString("2"));
        QVERIFY(copied);
        // 12.50 % of the 10.00 price.
        QCOMPARE(local.scalar("SELECT fgoods.price*faction.val DIV 10000 FROM fgoods JOIN faction "
                              "ON fgoods.id_action=faction.id WHERE fgoods.id=4").toLongLong(), 125);
        // Another shop's goods are untouched at this till.
        QCOMPARE(local.scalar("SELECT COUNT(*) FROM fgoods WHERE id_action<>1").toInt(), 1);
        // No critical message was raised anywhere in the test.
        QCOMPARE(g->sink.texts(QMessEvent::MSG_CRITICAL), QStringList());
    }
};

QTEST_MAIN(TestManAction)
#include "test_manaction.moc"
