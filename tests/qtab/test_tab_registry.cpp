// The catalogue tab registry: each tab opened once and made current when
// asked again, closed and deleted, add/edit/delete/export/import handed to
// the current tab, and the actions allowed by the user's permission level.
#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "qloadeduser.h"
#include "qtab.h"
#include "qtabtest.h"
#include "tab_table/qtabdictionary.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

using Opener = void (QTableBase::*)();
// Registers the pointer-to-member type so QTest data columns and QFETCH can carry an opener such
// as &QTableBase::GroupGoods; addColumn<Opener> needs it.
Q_DECLARE_METATYPE(Opener)

class TestTabRegistry : public QObject, qtabtest::SchemaDb
{
    Q_OBJECT

    QTabWidget *m_tabs = nullptr;
    // Registry under test, built in init on m_tabs with the shared database, user and message
    // sink, and deleted in cleanup.
    QTableBase *m_reg = nullptr;

    // Shared data rows for the data-driven tests, covering the three dictionary kinds whose tables
    // init seeds and permits. Each row pairs an opener with its TabKind (stored as int), the tab
    // text it must show and the class name the opened tab must have.
    void addOpenerRows()
    {
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("className");
        QTest::newRow("shop groups") << Opener(&QTableBase::Group_Shops) << int(QTableBase::TabGroupShops)
                                     << "Групи магазинів" << "QTabGroup_Shops";
        QTest::newRow("goods groups") << Opener(&QTableBase::GroupGoods) << int(QTableBase::TabGroupGoods)
                                      << "Групи товарів" << "QTabGroup_Goods";
        QTest::newRow("update days") << Opener(&QTableBase::Day_Update) << int(QTableBase::TabDayUpdate)
                                     << "Дні оновлення" << "QTabDay_Update";
    }
    QAbstractItemModel *modelOf(QWidget *tab) const
    {
        // Takes the first QNTableView among the tab's children; the tests call it only on registry
        // tabs that hold a table view.
        return tab->findChild<QNTableView *>()->model();
    }
    QLineEdit *openEditor(QWidget *tab) const
    {
        // Finds an open inline editor by scanning every row, columns 0 and 1 only, for an index
        // widget that is a QLineEdit. It returns the first one found, or nullptr when no cell has
        // one.
        auto *view = tab->findChild<QNTableView *>();
        for (int r = 0; r < view->model()->rowCount(); ++r)
            for (int c = 0; c < 2; ++c)
                if (auto *e = qobject_cast<QLineEdit *>(view->indexWidget(view->model()->index(r, c))))
                    return e;
        return nullptr;
    }

private slots:
    void init()
    {
        // openDb reports failure as text, so an empty string means the schema database opened.
        const QString err = openDb();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // Seeds each dictionary so that every tab opened by these tests loads at least one row.
        QVERIFY(m_tdb->exec("INSERT INTO group_shop (id,name) VALUES (1,'default'),(2,'Північ')"));
        QVERIFY(m_tdb->exec("INSERT INTO group_goods (id,name) VALUES (1,'default')"));
        QVERIFY(m_tdb->exec("INSERT INTO day_update (id,name) VALUES (1,'Понеділок'),(2,'Вівторок')"));
        // Full level on exactly the three permissions the opener rows need; the other kinds keep
        // whatever level the user starts with.
        for (int p : {PERM_TAB_GROUP_SHOPS, PERM_TAB_GROUP_GOODS, PERM_TAB_DAY_UPDATE})
            m_user->permis[p] = PL_FULL;
        m_tabs = new QTabWidget;
        m_tabs->resize(700, 500);
        // The widget is shown and exposed before any tab opens, so index widgets and key clicks
        // reach a visible view.
        m_tabs->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_tabs));
        m_reg = new QTableBase(m_tabs, &m_db, nullptr, m_user, &m_sink);
        // Drops anything logged while the registry was built, so each test sees only its own
        // messages.
        m_sink.clear();
    }
    void cleanup()
    {
        // The registry goes first, while the tab widget it was built on still exists, then the
        // widget, then the database.
        delete m_reg;
        m_reg = nullptr;
        delete m_tabs;
        m_tabs = nullptr;
        closeDb();
    }

    void opensOnce_data() { addOpenerRows(); }
    void opensOnce()
    {
        QFETCH(Opener, opener);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, className);
        // A foreign tab at index 0 makes a count of 2 prove that the opener added exactly one tab,
        // and gives closetab(0) a tab that is not the registry's.
        m_tabs->addTab(new QWidget, "чужа");
        (m_reg->*opener)();
        QCOMPARE(m_tabs->count(), 2);
        // QPointer, so the check after closing can see whether the tab object was deleted.
        QPointer<QTab> tab = m_reg->tab(QTableBase::TabKind(kind));
        QVERIFY(tab);
        // QCOMPARE on two const char* compares their text, so this checks the concrete class
        // behind the QTab pointer.
        QCOMPARE(tab->metaObject()->className(), className.toLatin1().constData());
        QCOMPARE(m_tabs->currentWidget(), tab.data());
        QCOMPARE(m_tabs->tabText(m_tabs->indexOf(tab)), title);
        QVERIFY(modelOf(tab)->rowCount() > 0);

        // Asked again: the same tab becomes current, without a reload.
        m_tabs->setCurrentIndex(0);
        // The sink is emptied so the "ShowData" check below sees only what the second open logs;
        // such a debug message would mean the rows were loaded again.
        m_sink.clear();
        (m_reg->*opener)();
        QCOMPARE(m_tabs->count(), 2);
        QCOMPARE(m_reg->tab(QTableBase::TabKind(kind)), tab.data());
        QCOMPARE(m_tabs->currentWidget(), tab.data());
        QVERIFY(m_sink.texts(QMessEvent::MSG_DEBUG).filter("ShowData").isEmpty());

        // Closing a tab that is not the registry's does nothing.
        QVERIFY(!m_reg->closetab(0));
        QCOMPARE(m_tabs->count(), 2);

        // Closed: removed, deleted, forgotten.
        QVERIFY(m_reg->closetab(m_tabs->indexOf(tab)));
        // The QPointer went null, so closetab deleted the tab rather than only removing it from
        // the widget.
        QVERIFY(tab.isNull());
        QCOMPARE(m_tabs->count(), 1);
        QVERIFY(!m_reg->tab(QTableBase::TabKind(kind)));

        // Opened again: a new tab with freshly loaded rows.
        QVERIFY(m_tdb->exec("INSERT INTO " + QString(kind == QTableBase::TabGroupShops ? "group_shop"
                                                     : kind == QTableBase::TabGroupGoods ? "group_goods"
                                                                                          : "day_update")
                            + " (id,name) VALUES (40,'нова')"));
        (m_reg->*opener)();
        // Row 40 was inserted into the kind's own table (group_shop, group_goods or day_update)
        // after the close. Finding "нова" in column 1 proves the new tab queried the table again.
        QTab *fresh = m_reg->tab(QTableBase::TabKind(kind));
        QVERIFY(fresh);
        QCOMPARE(m_tabs->count(), 2);
        bool found = false;
        for (int r = 0; r < modelOf(fresh)->rowCount(); ++r)
            found = found || modelOf(fresh)->index(r, 1).data().toString() == "нова";
        QVERIFY(found);
    }

    // Three tabs at once; asking for one of them switches to it.
    void switchesBetweenTabs()
    {
        // Three openers in turn: each new tab becomes current, so the last one, update days, is
        // current afterwards.
        m_reg->Group_Shops();
        m_reg->GroupGoods();
        m_reg->Day_Update();
        QCOMPARE(m_tabs->count(), 3);
        QCOMPARE(m_tabs->currentWidget(), m_reg->tab(QTableBase::TabDayUpdate));
        m_reg->Group_Shops();
        QCOMPARE(m_tabs->count(), 3);
        QCOMPARE(m_tabs->currentWidget(), m_reg->tab(QTableBase::TabGroupShops));
        // Closing the middle one keeps the others.
        QVERIFY(m_reg->closetab(m_tabs->indexOf(m_reg->tab(QTableBase::TabGroupGoods))));
        // Only the closed kind is forgotten; the other two stay registered.
        QCOMPARE(m_tabs->count(), 2);
        QVERIFY(m_reg->tab(QTableBase::TabGroupShops));
        QVERIFY(m_reg->tab(QTableBase::TabDayUpdate));
    }

    // An entry whose tab this build does not have yet opens nothing and says
    // nothing; the others open their tab under its title.
    void everyOpener()
    {
        struct Entry { Opener opener; QTableBase::TabKind kind; };
        // All sixteen openers with the kind each should register, in one table so a kind added
        // later is checked here too.
        const Entry entries[] = {
            {&QTableBase::shops, QTableBase::TabShops}, {&QTableBase::kass, QTableBase::TabKass},
            {&QTableBase::devices, QTableBase::TabDevices}, {&QTableBase::Group_Shops, QTableBase::TabGroupShops},
            {&QTableBase::Goods, QTableBase::TabGoods}, {&QTableBase::GroupGoods, QTableBase::TabGroupGoods},
            {&QTableBase::GoodsShops, QTableBase::TabGoodsShops}, {&QTableBase::Clients, QTableBase::TabClients},
            {&QTableBase::Discount, QTableBase::TabDiscount}, {&QTableBase::Action, QTableBase::TabActions},
            {&QTableBase::Trancaction, QTableBase::TabTransaction},
            {&QTableBase::TypeTransaction, QTableBase::TabTypeTrans}, {&QTableBase::Zzvit, QTableBase::TabZZvit},
            {&QTableBase::SlujbOp, QTableBase::TabSlujbOp}, {&QTableBase::Day_Update, QTableBase::TabDayUpdate},
            {&QTableBase::Tax, QTableBase::TabTax}};
        int missing = 0;
        for (const Entry &e : entries) {
            // Emptied per entry, so the silence check covers only the current opener.
            m_sink.clear();
            (m_reg->*e.opener)();
            if (QTab *tab = m_reg->tab(e.kind)) {
                // The previous entry's tab was closed, so a built kind is always the only tab, at
                // index 0.
                QCOMPARE(m_tabs->count(), 1);
                QCOMPARE(m_tabs->currentWidget(), tab);
                QCOMPARE(m_tabs->tabText(0), QTableBase::tabTitle(e.kind));
                QVERIFY(m_reg->closetab(0));
            } else {
                ++missing;
                QCOMPARE(m_tabs->count(), 0);
                QVERIFY(m_sink.messages().isEmpty());
            }
        }
        // Missing kinds are reported, not failed.
        qInfo("%d of 16 tab kinds are not in this build", missing);
    }

    void changeTab_data()
    {
        addOpenerRows();
    }
    // Full permission allows everything; view only (or none) nothing, the
    // export of these tabs included.
    void changeTab()
    {
        QFETCH(Opener, opener);
        QFETCH(int, kind);
        (m_reg->*opener)();
        const int index = m_tabs->indexOf(m_reg->tab(QTableBase::TabKind(kind)));
        // tabPermission maps a kind to its index in the user's permis table, the same index init
        // set to full.
        const int permission = QTableBase::tabPermission(QTableBase::TabKind(kind));
        // qOverload picks the (bool, bool) overload of the visible signal for the spy.
        QSignalSpy spy(m_reg, qOverload<bool, bool>(&QTableBase::visible));
        struct Case { qint16 level; bool vis; };
        // Each level is applied, and then ChangeTab reapplies it to the same tab. The first
        // argument is true only at full level; the second stays false at every level, the export
        // flag of these dictionaries included.
        for (Case c : {Case{PL_FULL, true}, Case{PL_VIEW_ONLY, false}, Case{PL_FORBIDDEN, false}}) {
            m_user->permis[permission] = c.level;
            spy.clear();
            QVERIFY(m_reg->ChangeTab(index));
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy[0][0].toBool(), c.vis);
            QCOMPARE(spy[0][1].toBool(), false);
        }
        // Not the registry's tab, or no tab: false and nothing emitted.
        spy.clear();
        m_tabs->addTab(new QWidget, "чужа");
        // A tab the registry did not open, a negative index and one past the end all return false
        // without emitting.
        QVERIFY(!m_reg->ChangeTab(m_tabs->count() - 1));
        QVERIFY(!m_reg->ChangeTab(-1));
        QVERIFY(!m_reg->ChangeTab(99));
        QCOMPARE(spy.count(), 0);
    }

    // The permissions and the export rule of every kind, as the window
    // relies on them.
    void permissionTable_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("permission");
        QTest::addColumn<QString>("title");
        QTest::newRow("shops") << int(QTableBase::TabShops) << int(PERM_TAB_SHOPS) << "Магазини";
        QTest::newRow("equipment") << int(QTableBase::TabKass) << int(PERM_TAB_KASS) << "Каси";
        QTest::newRow("shop groups") << int(QTableBase::TabGroupShops) << int(PERM_TAB_GROUP_SHOPS) << "Групи магазинів";
        QTest::newRow("goods") << int(QTableBase::TabGoods) << int(PERM_TAB_GOODS) << "Товари";
        QTest::newRow("goods groups") << int(QTableBase::TabGroupGoods) << int(PERM_TAB_GROUP_GOODS) << "Групи товарів";
        QTest::newRow("goods of shops") << int(QTableBase::TabGoodsShops) << int(PERM_TAB_GOODS_SHOPS) << "Товари магазинів";
        QTest::newRow("clients") << int(QTableBase::TabClients) << int(PERM_TAB_CLIENTS) << "Клієнти";
        QTest::newRow("discounts") << int(QTableBase::TabDiscount) << int(PERM_TAB_DISCOUNT) << "Знижки";
        QTest::newRow("promotions") << int(QTableBase::TabActions) << int(PERM_TAB_ACTIONS) << "Акції";
        QTest::newRow("transactions") << int(QTableBase::TabTransaction) << int(PERM_TAB_TRANSACTIONS) << "Транзакції";
        QTest::newRow("record kinds") << int(QTableBase::TabTypeTrans) << int(PERM_TAB_TYPE_TRANS) << "Типи транзакцій";
        QTest::newRow("shifts") << int(QTableBase::TabZZvit) << int(PERM_TAB_ZZVIT) << "Зміни";
        QTest::newRow("service operations") << int(QTableBase::TabSlujbOp) << int(PERM_TAB_SLUJB_OP) << "Службові операції";
        QTest::newRow("update days") << int(QTableBase::TabDayUpdate) << int(PERM_TAB_DAY_UPDATE) << "Дні оновлення";
        QTest::newRow("taxes") << int(QTableBase::TabTax) << int(PERM_TAB_TAX) << "Податкові групи";
        QTest::newRow("device models") << int(QTableBase::TabDevices) << int(PERM_TAB_DEVICES) << "Пристрої";
    }
    void permissionTable()
    {
        QFETCH(int, kind);
        QFETCH(int, permission);
        QFETCH(QString, title);
        // Checks each kind's permission index and title, including kinds whose tab the build may
        // lack, since these two functions need no tab.
        QCOMPARE(QTableBase::tabPermission(QTableBase::TabKind(kind)), permission);
        QCOMPARE(QTableBase::tabTitle(QTableBase::TabKind(kind)), title);
    }

    void addAndEditDispatch_data() { addOpenerRows(); }
    void addAndEditDispatch()
    {
        QFETCH(Opener, opener);
        QFETCH(int, kind);
        (m_reg->*opener)();
        QTab *tab = m_reg->tab(QTableBase::TabKind(kind));
        // Baseline row count that the added row and its cancellation are measured against.
        const int rows = modelOf(tab)->rowCount();

        // Add: a new row with its id editor open.
        QVERIFY(m_reg->AddRecord());
        // AddRecord appends one row and opens an editor on it, found by openEditor.
        QCOMPARE(modelOf(tab)->rowCount(), rows + 1);
        QLineEdit *e = openEditor(tab);
        QVERIFY(e);
        QTest::keyClick(e, Qt::Key_Escape);
        // The count is read after qtabtest::settle, once the Escape that cancels the new row has
        // taken effect.
        qtabtest::settle();
        QCOMPARE(modelOf(tab)->rowCount(), rows);

        // Edit: the editor of the current cell.
        auto *view = tab->findChild<QNTableView *>();
        // EditRecord edits the view's current cell, here row 0, column 1, so its editor must start
        // with that cell's text.
        view->setCurrentIndex(view->model()->index(0, 1));
        QVERIFY(m_reg->EditRecord());
        e = openEditor(tab);
        QVERIFY(e);
        QCOMPARE(e->text(), view->model()->index(0, 1).data().toString());
        QTest::keyClick(e, Qt::Key_Escape);
        qtabtest::settle();

        // Another current tab is not the registry's.
        m_tabs->addTab(new QWidget, "чужа");
        // With a foreign tab current, both calls return false, leave the registry tab's rows
        // untouched and log nothing.
        m_tabs->setCurrentIndex(m_tabs->count() - 1);
        QVERIFY(!m_reg->AddRecord());
        QVERIFY(!m_reg->EditRecord());
        QCOMPARE(modelOf(tab)->rowCount(), rows);
        QVERIFY(m_sink.messages().isEmpty());
    }

    void noCurrentTab()
    {
        // No tab was opened in this test, so every action has no current tab and returns false
        // silently.
        QVERIFY(!m_reg->AddRecord());
        QVERIFY(!m_reg->EditRecord());
        QVERIFY(!m_reg->DelRecord());
        QVERIFY(!m_reg->export_to_csv("", "/tmp/never-written.csv"));
        QVERIFY(!m_reg->import_csv("", ""));
        QVERIFY(m_sink.messages().isEmpty());
        // The export target must not have been created.
        QVERIFY(!QFile::exists("/tmp/never-written.csv"));
    }

    // Delete is refused on every tab, the registry's or not.
    void deleteRefused()
    {
        m_reg->GroupGoods();
        const int rows = modelOf(m_reg->tab(QTableBase::TabGroupGoods))->rowCount();
        QVERIFY(!m_reg->DelRecord());
        // A refused delete logs exactly one warning, with the source place of the registry.
        QList<qtabtest::Message> msgs = m_sink.messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].level, int(QMessEvent::MSG_WARNING));
        QCOMPARE(msgs[0].text, QString("Видалення заборонене!!!"));
        QVERIFY(msgs[0].place.contains("tab_table/qtablebase"));
        QCOMPARE(modelOf(m_reg->tab(QTableBase::TabGroupGoods))->rowCount(), rows);
        // The database count equals the model's earlier count, so neither the view nor the table
        // lost a row.
        QCOMPARE(qtabtest::scalar(m_db, "SELECT COUNT(*) FROM group_goods").toInt(), rows);

        m_sink.clear();
        m_tabs->addTab(new QWidget, "чужа");
        m_tabs->setCurrentIndex(m_tabs->count() - 1);
        // A foreign current tab gets the same refusal and the same single message.
        QVERIFY(!m_reg->DelRecord());
        QCOMPARE(m_sink.texts(), QStringList{"Видалення заборонене!!!"});
    }

    // These tabs export and import nothing, but claim the action.
    void csvOnDictionaries_data() { addOpenerRows(); }
    void csvOnDictionaries()
    {
        QFETCH(Opener, opener);
        (m_reg->*opener)();
        QTemporaryDir dir;
        const QString file = dir.filePath("out.csv");
        // Both encodings return true although nothing is written.
        QVERIFY(m_reg->export_to_csv("", file));
        QVERIFY(m_reg->export_to_csv("cp1251", file));
        QVERIFY(m_reg->import_csv("", file));
        // Claimed but not performed: no file appears and nothing is logged.
        QVERIFY(!QFile::exists(file));
        QVERIFY(m_sink.messages().isEmpty());
        m_tabs->addTab(new QWidget, "чужа");
        m_tabs->setCurrentIndex(m_tabs->count() - 1);
        // On a foreign current tab, export and import are not claimed.
        QVERIFY(!m_reg->export_to_csv("", file));
        QVERIFY(!m_reg->import_csv("", file));
    }
};

QTEST_MAIN(TestTabRegistry)
#include "test_tab_registry.moc"
