// The management section and its goods-to-shops page on a real database:
// pages open once and close, visibility by permission 72, the marks for a
// shop, a group and all shops, the statements written for each target,
// rows with stock kept, and writes only within the permitted shop groups.
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>

#include "globaldb.h"
#include "managment/qmanagment.h"
#include "managment/qmangoods.h"
#include "managment/qregistersale.h"
#include "qmanfinance.h"
#include "permissions.h"
#include "qloadeduser.h"

namespace {

// Shop groups 2 (shops 1, 2, blocked 3) and 3 (shop 4), and group 4
// the user may not see (shop 5); goods 1, 2 in goods group 1, goods 3 in
// group 2. Goods 1 at shops 1 and 2, goods 2 at shop 1 only.
const char kSeed[] = "INSERT INTO group_shop(id,name) VALUES(2,'Північ'),(3,'Південь'),(4,'Чужа');\n"
                     "INSERT INTO shops(id,address,group_shop,day_update,block) VALUES(1,'Київ 1',2,1,0),"
                     "(2,'Київ 2',2,1,0),(3,'Київ 3',2,1,1),(4,'Одеса 1',3,1,0),(5,'Львів 1',4,1,0);\n"
                     "INSERT INTO group_goods(id,name) VALUES(2,'Напої');\n"
                     "INSERT INTO goods(id,name,price,type,group_g,tax,block) VALUES(1,'Хліб',100,1,1,1,0),"
                     "(2,'Молоко',200,1,1,1,0),(3,'Сік',300,1,2,1,0),(4,'Старе',1,1,2,1,1);\n"
                     "INSERT INTO goods_shop(id_shop,id_goods) VALUES(1,1),(2,1),(1,2)";

// Searches every level of the tree for an exact match of column 0 and returns the first hit, or
// null when there is none; trees() relies on the null to prove an entry is absent.
QTreeWidgetItem *item(QTreeWidget *tree, const QString &text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

class TestManGoods : public QObject
{
    Q_OBJECT
    std::unique_ptr<GlobalDb> g;
    QLoadedUser *m_user = nullptr; // g's

    // Lists every goods_shop pair as "shop:goods", ordered by shop and then goods, so it can be
    // compared with literal lists; the seed alone gives "1:1", "1:2", "2:1".
    QStringList rows()
    {
        return g->column("SELECT CONCAT(id_shop,':',id_goods) FROM goods_shop ORDER BY id_shop,id_goods");
    }
    // Packs the marks of the three visible goods, always in the order bread, milk, juice, into one
    // string: x for checked, ~ for partly checked, - for unchecked. For example, "x~-" means bread
    // is at every shop of the target, milk at some and juice at none.
    static QString marks(QTreeWidget *goods)
    {
        QStringList out;
        for (const char *name : {"Хліб", "Молоко", "Сік"}) {
            const Qt::CheckState s = item(goods, name)->checkState(0);
            out << QString(s == Qt::Checked ? "x" : s == Qt::PartiallyChecked ? "~" : "-");
        }
        return out.join("");
    }

private slots:
    // Runs before every test function and every data row, so each case starts from a renewed
    // database and the seed.
    void init()
    {
        zuvtest::renewOrFail(g);
        QVERIFY(g->exec(kSeed));
        // The user gets full goods-management rights limited to shop groups 2 and 3, which leaves
        // group 4 and its shop 5 outside.
        m_user = g->permit(PERM_MAN_GOODS, PL_FULL, {"2", "3"});
    }

    void trees()
    {
        QManGoods page(&g->db, m_user, &g->sink, nullptr);
        auto *shops = page.findChild<QTreeWidget *>("tree_shops");
        auto *goods = page.findChild<QTreeWidget *>("tree_goods");
        QCOMPARE(shops->topLevelItem(0)->text(0), QString("Всі"));
        // Only the groups North and South sit under the root, because group 4 is not permitted.
        QCOMPARE(shops->topLevelItem(0)->childCount(), 2); // not the foreign group
        // The blocked shop 3 and the shop of the foreign group are not listed, and the blocked
        // goods item is not listed either.
        QVERIFY(!item(shops, "Київ 3") && !item(shops, "Львів 1"));
        QVERIFY(!item(goods, "Старе"));
        QCOMPARE(g->sink.shown(), QStringList());
    }

    // Marks of a shop, a group and all permitted shops (blocked ones count).
    void marks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        QTest::newRow("shop 1") << "Київ 1" << "xx-";
        QTest::newRow("shop 2") << "Київ 2" << "x--";
        QTest::newRow("group, blocked shop counted") << "Північ" << "x~-";
        QTest::newRow("group without rows") << "Південь" << "---";
        QTest::newRow("all") << "Всі" << "~~-";
    }
    // Shop 3 is given bread before the page loads. It is blocked and hidden from the tree, but it
    // still counts in the marks. For North (shops 1, 2, 3): bread is at all three, so x; milk is
    // at shop 1 only, so ~; juice is nowhere, so -. For all shops (1 to 4), shop 4 has no bread,
    // so bread turns to ~.
    void marks()
    {
        QFETCH(QString, target);
        QFETCH(QString, expected);
        QVERIFY(g->exec("INSERT INTO goods_shop(id_shop,id_goods) VALUES(3,1)"));
        QManGoods page(&g->db, m_user, &g->sink, nullptr);
        auto *shops = page.findChild<QTreeWidget *>("tree_shops");
        QTreeWidgetItem *t = item(shops, target);
        shops->setCurrentItem(t);
        // The page's handler is called directly with the entry made current and column 0, so the
        // goods marks are refreshed for that entry.
        page.TreeItemChanged(t, 0);
        QCOMPARE(marks(page.findChild<QTreeWidget *>("tree_goods")), expected);
        // Showing the marks writes nothing; the table keeps exactly the four rows.
        QCOMPARE(rows(), QStringList({"1:1", "1:2", "2:1", "3:1"}));
    }

    // A changed mark writes for the current shop-tree entry; rows with
    // stock stay; nothing outside the permitted shop groups changes.
    void writes_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("goods");
        QTest::addColumn<bool>("check");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("shown");
        // Each row gives the shop-tree entry, the goods item, the new mark, the expected
        // goods_shop rows and the expected messages. Row 5:3 stays in every case because shop 5 is
        // outside the permitted groups.
        QTest::newRow("shop, add") << "Київ 2" << "Сік" << true << QStringList{"1:1", "1:2", "2:1", "2:3", "5:3"}
                                   << QStringList{};
        QTest::newRow("shop, remove") << "Київ 1" << "Молоко" << false << QStringList{"1:1", "2:1", "5:3"}
                                      << QStringList{};
        QTest::newRow("group, add (blocked shop too)") << "Північ" << "Сік" << true
                                                       << QStringList{"1:1", "1:2", "1:3", "2:1", "2:3", "3:3", "5:3"}
                                                       << QStringList{};
        // Removing bread for North deletes 1:1 but keeps 2:1, which writes() gives a showroom
        // count of 5.
        QTest::newRow("group, remove keeps stock") << "Північ" << "Хліб" << false << QStringList{"1:2", "2:1", "5:3"}
                                                   << QStringList{};
        // Adding for all shops writes juice for shops 1 to 4, blocked shop 3 included. The
        // existing 5:3 is neither duplicated nor touched.
        QTest::newRow("all, add within permitted groups")
            << "Всі" << "Сік" << true << QStringList{"1:1", "1:2", "1:3", "2:1", "2:3", "3:3", "4:3", "5:3"}
            << QStringList{};
        QTest::newRow("all, remove within permitted groups") << "Всі" << "Сік" << false
                                                             << QStringList{"1:1", "1:2", "2:1", "5:3"} << QStringList{};
    }
    void writes()
    {
        QFETCH(QString, target);
        QFETCH(QString, goods);
        QFETCH(bool, check);
        QFETCH(QStringList, after);
        QFETCH(QStringList, shown);
        // Shop 2 keeps stock of bread; the foreign shop 5 carries juice.
        QVERIFY(g->exec("UPDATE goods_shop SET count_showroom=5 WHERE id_shop=2 AND id_goods=1;\n"
                        "INSERT INTO goods_shop(id_shop,id_goods) VALUES(5,3)"));
        // Removing juice for all shops needs rows to remove, so juice is first placed at shops 1
        // and 4.
        if (target == "Всі" && !check)
            QVERIFY(g->exec("INSERT INTO goods_shop(id_shop,id_goods) VALUES(1,3),(4,3)"));
        QManGoods page(&g->db, m_user, &g->sink, nullptr);
        auto *shops = page.findChild<QTreeWidget *>("tree_shops");
        shops->setCurrentItem(item(shops, target));
        page.TreeItemChanged(item(shops, target), 0);
        // Changing the mark alone writes to the database; no save step follows.
        item(page.findChild<QTreeWidget *>("tree_goods"), goods)->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
        QCOMPARE(rows(), after);
        QCOMPARE(g->sink.shown(), shown);
    }

    // Checking a goods group writes each of its goods; a shop's row that
    // exists already is reported by the plain insert.
    void groupClickAndDuplicate()
    {
        QManGoods page(&g->db, m_user, &g->sink, nullptr);
        auto *shops = page.findChild<QTreeWidget *>("tree_shops");
        auto *goods = page.findChild<QTreeWidget *>("tree_goods");
        shops->setCurrentItem(item(shops, "Одеса 1"));
        page.TreeItemChanged(item(shops, "Одеса 1"), 0);
        // The goods group "default" is not in the seed. Checking it writes each of its goods (1
        // and 2) for shop 4, and unchecking it removes them again.
        item(goods, "default")->setCheckState(0, Qt::Checked);
        QCOMPARE(g->column("SELECT id_goods FROM goods_shop WHERE id_shop=4 ORDER BY id_goods"),
                 QStringList({"1", "2"}));
        item(goods, "default")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(g->column("SELECT id_goods FROM goods_shop WHERE id_shop=4"), QStringList());
        // The row is inserted behind the page's back, so the page still shows juice unmarked and
        // the next check runs into an existing row.
        QVERIFY(g->exec("INSERT INTO goods_shop(id_shop,id_goods) VALUES(4,3)"));
        item(goods, "Сік")->setCheckState(0, Qt::Checked);
        const QStringList shown = g->sink.shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith("0|Помилка запиту:\nЦей товар уже призначено цьому магазину. Зміни не записано."),
                 qPrintable(shown.first()));
        // Not written: the mark goes back to what the page showed, and the
        // next click writes.
        QCOMPARE(item(goods, "Сік")->checkState(0), Qt::Unchecked);
        QVERIFY(g->exec("DELETE FROM goods_shop WHERE id_shop=4 AND id_goods=3"));
        item(goods, "Сік")->setCheckState(0, Qt::Checked);
        QCOMPARE(g->column("SELECT id_goods FROM goods_shop WHERE id_shop=4"), QStringList{"3"});
        // The second, successful click adds no further message.
        QCOMPARE(g->sink.shown().size(), 1);
    }

    void viewOnlyWritesNothing()
    {
        // At view-only level the goods items lose the user-checkable flag. Even a mark set from
        // code writes nothing, as the unchanged rows show.
        m_user->permis[PERM_MAN_GOODS] = PL_VIEW_ONLY;
        QManGoods page(&g->db, m_user, &g->sink, nullptr);
        QTreeWidgetItem *bread = item(page.findChild<QTreeWidget *>("tree_goods"), "Хліб");
        QVERIFY(!(bread->flags() & Qt::ItemIsUserCheckable));
        bread->setCheckState(0, Qt::Unchecked);
        QCOMPARE(rows(), QStringList({"1:1", "1:2", "2:1"}));
    }

    void controller_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("promotions full") << int(PL_FULL);
        QTest::newRow("promotions view only") << int(PL_VIEW_ONLY);
    }
    void controller()
    {
        QFETCH(int, level);
        m_user->permis[PERM_MAN_ACTION] = qint16(level);
        m_user->permis[PERM_MAN_SALE] = PL_FULL;
        m_user->permis[PERM_MAN_FINANCE] = PL_FULL;
        QTabWidget tabs;
        // A foreign tab sits at index 0, so the goods page is expected at index 1 and index 0
        // belongs to no managed page.
        tabs.addTab(new QWidget, "чужа");
        QManagment m(&tabs, &g->db, m_user, &g->sink);
        QSignalSpy visible(&m, &QManagment::visible);
        m.ManGoods();
        QWidget *page = m.page(QManagment::PageGoods);
        QVERIFY(qobject_cast<QManGoods *>(page));
        QCOMPARE(tabs.count(), 2);
        QCOMPARE(tabs.tabText(1), QString("Управління товарами"));
        QVERIFY(m.changetab(1));
        // Switching to the managed page emits visible with false as its latest value.
        QCOMPARE(visible.last().first().toBool(), false);
        tabs.setCurrentIndex(0);
        // A second request for an open page adds no tab; it makes the existing page current.
        m.ManGoods();
        QCOMPARE(tabs.count(), 2);
        QCOMPARE(tabs.currentWidget(), page);
        // The other pages open once each, as tabs of their own.
        m.Finance();
        m.SaleAdmission();
        m.Finance();
        // Finance asked for twice still gives one tab: foreign, goods, finance and sale admission
        // make four.
        QCOMPARE(tabs.count(), 4);
        QVERIFY(qobject_cast<QManFinance *>(m.page(QManagment::PageFinance)));
        QVERIFY(qobject_cast<QRegisterSale *>(m.page(QManagment::PageSaleAdmission)));
        // Whether the promotions entry allows editing follows only the PERM_MAN_ACTION level set
        // from the data row.
        QCOMPARE(QManagment::entry(QManagment::PageAction).editing(m_user), level == PL_FULL);
        const int before = visible.count();
        // Index 0 belongs to no managed page, so both calls return false and emit no visible
        // signal.
        QVERIFY(!m.changetab(0));
        QVERIFY(!m.closetab(0));
        QCOMPARE(visible.count(), before);
        // The guarded pointer shows that closing the tab also deletes the page widget.
        QPointer<QWidget> gone = page;
        QVERIFY(m.closetab(1));
        QVERIFY(gone.isNull());
        QCOMPARE(tabs.count(), 3);
        m.ManGoods();
        QVERIFY(m.page(QManagment::PageGoods));
        // The reopened page is added at the end, after the three remaining tabs.
        QCOMPARE(tabs.indexOf(m.page(QManagment::PageGoods)), 3);
    }
};

QTEST_MAIN(TestManGoods)
#include "test_mangoods.moc"
