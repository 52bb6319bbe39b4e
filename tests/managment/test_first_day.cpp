// A new chain's first day, through the windows alone: on a new database the
// administrator logs in, creates a shop group, gives the own permission
// group that group, adds a shop and its cash desk, a goods item with a
// price and a barcode, assigns it to the shop in the goods-to-shops page —
// and the shop's till has the item after its next incremental sync.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>

#include "modal.h"
#include "globaldb.h"
#include "managment/qmanagment.h"
#include "qloadeduser.h"
#include "qtab.h"
#include "setting/qpremisgroup.h"
#include "tab_table/qtablebase.h"

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

template <class T>
T *w(QWidget *parent, const char *name)
{
    return zuvtest::child<T>(parent, name);
}

// Types into the in-place editor of a cell and confirms it.
void typeInCell(QTableView *view, int row, int column, const QString &text)
{
    auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(view->model()->index(row, column)));
    QVERIFY2(editor, "no cell editor");
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
}

QTreeWidgetItem *treeItem(QWidget *page, const char *tree, const QString &text)
{
    const auto found = w<QTreeWidget>(page, tree)->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

} // namespace

class TestFirstDay : public QObject
{
    Q_OBJECT

private slots:
    void newChainSellsItsFirstItem()
    {
        GlobalDb g;
        const QString err = g.setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QMainWindow window;
        auto *tabs = new QTabWidget;
        window.setCentralWidget(tabs);
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The seeded administrator logs in.
        auto admin = std::make_unique<QLoadedUser>(nullptr, nullptr);
        admin->loadpermis(&g.db, "admin", "");
        QVERIFY(admin->idUser > 0);
        auto catalogue = std::make_unique<QTableBase>(tabs, &g.db, nullptr, admin.get(), &g.sink);

        // A shop group, added in its list.
        catalogue->Group_Shops();
        QTab *groups = catalogue->tab(QTableBase::TabGroupShops);
        auto *groupView = groups->findChild<QTableView *>();
        const int newRow = groupView->model()->rowCount();
        catalogue->AddRecord();
        typeInCell(groupView, newRow, 0, "");
        typeInCell(groupView, newRow, 1, "Київ");
        const QString groupId = g.scalar("SELECT id FROM group_shop WHERE name='Київ'").toString();
        QVERIFY2(!groupId.isEmpty(), qPrintable(g.sink.shown().join('\n')));
        QVERIFY(catalogue->closetab(tabs->indexOf(groups)));

        // The own permission group may see it.
        {
            QPremisGroup editor(&g.db, admin.get(), &g.sink, tabs);
            QCOMPARE(w<QComboBox>(&editor, "cb_group")->currentText(), QString("developer"));
            auto *table = w<QTableWidget>(&editor, "tw_perm_group");
            for (int r = 0; r < table->rowCount(); ++r)
                if (static_cast<QId *>(table->cellWidget(r, 2))->id == groupId.toUInt())
                    qobject_cast<QCheckBox *>(table->cellWidget(r, 0))->setChecked(true);
            w<QPushButton>(&editor, "pb_save")->click();
        }
        // Logged in again, the administrator sees the group.
        admin->loadpermis(&g.db, "admin", "");
        QVERIFY(admin->lstGroup.contains(groupId));

        // A shop of that group.
        catalogue->shops();
        zuvtest::modal::onNext([](QWidget *d) {
            w<QLineEdit>(d, "le_address")->setText("Київ, Хрещатик 1");
            w<QLineEdit>(d, "le_name")->setText("Перший");
            w<QComboBox>(d, "cb_group")->setCurrentText("Київ");
            w<QComboBox>(d, "cb_dayupdate")->setCurrentText("Понеділок");
            w<QPushButton>(d, "bt_ok")->click();
            if (d->isVisible())
                d->close();
        });
        catalogue->AddRecord();
        const QString shopId = g.scalar("SELECT id FROM shops WHERE address='Київ, Хрещатик 1'").toString();
        QVERIFY2(!shopId.isEmpty(), qPrintable(g.sink.shown().join('\n')));

        // Its cash desk.
        catalogue->kass(shopId.toUInt());
        zuvtest::modal::onNext([](QWidget *d) {
            w<QLineEdit>(d, "le_advertising")->setText("Каса 1");
            w<QPushButton>(d, "bt_ok")->click();
            if (d->isVisible())
                d->close();
        });
        catalogue->AddRecord();
        const int kassaId = g.scalar("SELECT id FROM kassa WHERE id_shop=" + shopId).toInt();
        QVERIFY2(kassaId > 0, qPrintable(g.sink.shown().join('\n')));

        // The till starts: its own record and a first full copy of its goods.
        zuvtest::TestDatabase local("till", 1);
        QVERIFY2(local.isOpen(), qPrintable(local.error()));
        const QString till = QString::number(kassaId);
        bool copied = false;
        zuvtest::tillCopy(*g.tdb, local, {"create", "fkassa=" + till, "goods=" + till}, &copied);
        QVERIFY(copied);
        QCOMPARE(local.scalar("SELECT COUNT(*) FROM fgoods").toInt(), 0);

        // A goods item with its price and barcode.
        catalogue->Goods();
        zuvtest::modal::onNext([](QWidget *d) {
            w<QLineEdit>(d, "le_name")->setText("Хліб житній");
            w<QLineEdit>(d, "le_price")->setText("24.50");
            w<QPushButton>(d, "pb_add_shc")->click();
            auto *codes = w<QTableWidget>(d, "tw_shtrihcode");
            qobject_cast<QLineEdit *>(codes->cellWidget(0, 0))->setText("4820000000011");
            w<QPushButton>(d, "bt_ok")->click();
            if (d->isVisible())
                d->close();
        });
        catalogue->AddRecord();
        const QString goodsId = g.scalar("SELECT id FROM goods WHERE name='Хліб житній'").toString();
        QVERIFY2(!goodsId.isEmpty(), qPrintable(g.sink.shown().join('\n')));

        // Assigned to the shop in the goods-to-shops page.
        admin->permis[PERM_MAN_GOODS] = PL_FULL; // the seed group holds every permission
        QManagment management(tabs, &g.db, admin.get(), &g.sink);
        management.ManGoods();
        QWidget *page = management.page(QManagment::PageGoods);
        QTreeWidgetItem *shop = treeItem(page, "tree_shops", "Київ, Хрещатик 1");
        QVERIFY(shop);
        auto *shopTree = w<QTreeWidget>(page, "tree_shops");
        shopTree->expandItem(shop->parent());
        settle();
        const QRect at = shopTree->visualItemRect(shop);
        QVERIFY(at.isValid());
        QTest::mouseClick(shopTree->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
        QTreeWidgetItem *bread = treeItem(page, "tree_goods", "Хліб житній");
        QVERIFY(bread);
        QCOMPARE(bread->checkState(0), Qt::Unchecked);
        bread->setCheckState(0, Qt::Checked);
        QCOMPARE(g.scalar("SELECT COUNT(*) FROM goods_shop WHERE id_shop=" + shopId + " AND id_goods=" + goodsId).toInt(), 1);

        // The till's next incremental sync brings the item, price and barcode.
        zuvtest::tillCopy(*g.tdb, local, {"goods+=" + till}, &copied);
        QVERIFY(copied);
        QCOMPARE(local.scalar("SELECT CONCAT(name,'|',price) FROM fgoods WHERE id=" + goodsId).toString(),
                 QString("Хліб житній|2450"));
        QCOMPARE(local.scalar("SELECT shtrihcod FROM fdk_shc WHERE id_goods=" + goodsId).toString(),
                 QString("4820000000011"));
        QCOMPARE(g.sink.texts(QMessEvent::MSG_CRITICAL), QStringList());
        tabs->clear();
    }
};

QTEST_MAIN(TestFirstDay)
#include "test_first_day.moc"
