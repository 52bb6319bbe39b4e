// The goods list against a real server: one row per item or per barcode,
// the group filter and the search (quotes, "%", "_" and backslashes typed
// into it), the refresh after the card (one row, or everything with the
// filters when another instance changed goods), the view-only user and the
// CSV export through the tab registry, and the list after a price-list
// import.
#include <QCheckBox>
#include <QMessageBox>
#include <QFile>
#include <QDate>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

#include "modal.h"
#include "goodstest.h"
#include "qupdatebd.h"

using namespace goodstest;

class TestGoodsTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<GoodsDb> g;
    std::unique_ptr<QTabGoods> m_tab;

    // The model is fetched anew on each call, so a model the view takes on after a reload is the
    // one read. Each of these helpers takes the first child of its type that findChild returns.
    QAbstractItemModel *model() const { return m_tab->findChild<QNTableView *>()->model(); }
    QLineEdit *search() const { return m_tab->findChild<QLineEdit *>(); }
    QComboBox *group() const { return m_tab->findChild<QComboBox *>(); }
    QCheckBox *grouped() const { return m_tab->findChild<QCheckBox *>(); }

    // Returns the display texts of column c in the view's current row order, or an empty list when
    // the list has no rows.
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r)
            out << model()->index(r, c).data().toString();
        return out;
    }
    // Compares ids as numbers and keeps duplicates. A text sort would put "112" before "12" and
    // "5" last; this sort gives 5, 7, 8, 9, 10, 11, 12, 112, 120. In the per-barcode view an id
    // appears once per barcode row, such as "7" twice.
    QStringList sortedIds() const
    {
        QStringList ids = column(0);
        std::sort(ids.begin(), ids.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        return ids;
    }
    // Returns every column of row r as shown, so a whole row can be compared in one check.
    QStringList rowTexts(int r) const
    {
        QStringList out;
        for (int c = 0; c < model()->columnCount(); ++c)
            out << model()->index(r, c).data().toString();
        return out;
    }
    // Returns the first row holding that id, or -1. In the per-barcode view an item with several
    // barcodes is found only at its first row.
    int rowOf(const QString &id) const { return column(0).indexOf(id); }
    // A null user means the fixture's own user; viewOnlyOpensButCannotSave passes one with the
    // view-only permission.
    void openTab(QLoadedUser *user = nullptr)
    {
        // The tab gets the same database, user and message sink that the tests read back, so its
        // warnings and logged statements land in g->sink.
        m_tab.reset(new QTabGoods(&g->db, user ? user : &g->user, &g->sink, nullptr, nullptr));
        // Gives the view an area with visible cells, which the double-click test aims at through
        // visualRect.
        m_tab->resize(900, 500);
    }
    // Answers the next card: sets the name (when given) and saves it.
    void saveNextCard(const QString &name, const QString &barcode = QString())
    {
        // The handler runs later, when the tab opens its card, so the name and barcode are
        // captured by value.
        zuvtest::modal::onNext([name, barcode](QWidget *w) {
            auto *card = qobject_cast<QAddEdtGoods *>(w);
            // A failing QVERIFY here returns from the handler, not from the test slot.
            QVERIFY(card);
            CardView v{card};
            if (!name.isEmpty())
                v.le("le_name")->setText(name);
            if (!barcode.isEmpty())
                v.addBarcode(barcode);
            // The click saves the card. An empty name leaves the card's own text, so an edit can
            // be saved unchanged.
            card->findChild<QPushButton *>("bt_ok")->click();
        });
    }

private slots:
    // Each slot gets a new database object and its own rows, so no sink text, tab or data carries
    // over to the next slot.
    void init()
    {
        g.reset(new GoodsDb);
        // setUp reports failure as text and returns an empty text when the schema is ready; the
        // text is shown when the check fails.
        const QString err = g->setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // Items 9 and 10 are in group 2, group 3 stays empty, and group 1 holds the rest. Items 7
        // and 12 have two barcodes, items 9 and 120 have none. Prices are in hundredths (1250
        // shows as 12.50). Item 9 has no price and item 10 no block flag. The names holding a
        // quote, a "%" and a backslash feed the search rows.
        QVERIFY(g->exec(
            "INSERT INTO group_goods(id,name) VALUES(2,'Молочні'),(3,'Порожня');\n"
            "INSERT INTO goods(id,name,price,type,group_g,tax,bonus_disk,block) VALUES"
            "(12,'Хліб',1250,1,1,1,1,0),(112,'Олія',4000,1,1,1,0,0),(120,'Сіль',900,1,1,1,0,0),"
            "(5,'Вода 12 л',3000,1,1,1,0,0),(7,'Кава',25000,1,1,1,0,0),(8,'Чай',5000,1,1,1,0,0),"
            "(9,'Сир',NULL,0,2,2,0,1),(10,'Сік O''Neil 50%',5,1,2,1,0,NULL),"
            "(11,'Rice\\\\Basmati',700,1,1,1,0,0);\n"
            "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(12,'4820000000120'),(12,'4820000000137'),"
            "(112,'4820000001127'),(5,'4820000000052'),(7,'4820000000076'),(7,'4801200000003'),"
            "(8,'4820000000083'),(10,'0482000000106'),(11,'4820000000113')"));
        // The doubled backslashes in the C++ literal reach the server as two, and its string
        // escaping stores one. This confirms that the backslash search row looks for a name that
        // really holds one backslash.
        QCOMPARE(g->scalar("SELECT name FROM goods WHERE id=11").toString(), QString("Rice\\Basmati"));
    }
    void cleanup()
    {
        // The tab is destroyed first because it holds the address of g->db and must not outlive
        // the object that owns it.
        m_tab.reset();
        g.reset();
    }

    void listsGroupedOrByBarcode()
    {
        openTab();
        // Nine columns: id, barcode, name, price, type, group, tax group, discount/bonus and
        // block, as the CSV header below names them.
        QCOMPARE(model()->columnCount(), 9);
        QCOMPARE(model()->headerData(1, Qt::Horizontal).toString(), QString("Штрихкод"));
        // A new tab starts grouped, with one row per item.
        QVERIFY(grouped()->isChecked());
        QCOMPARE(group()->itemText(0), QString("Група"));
        // The placeholder plus the groups in group_goods, among them the two inserted by init.
        QCOMPARE(group()->count(), 4);
        // One row per item, with one of its barcodes or none.
        QCOMPARE(sortedIds(), QStringList({"5", "7", "8", "9", "10", "11", "12", "112", "120"}));
        // Item 120 has no barcode, so its barcode cell is empty; the row itself is still listed.
        QCOMPARE(model()->index(rowOf("120"), 1).data().toString(), QString());
        // Which of item 12's two barcodes stands for it in the grouped row is not fixed, so either
        // is accepted.
        QVERIFY(QStringList({"4820000000120", "4820000000137"}).contains(model()->index(rowOf("12"), 1).data().toString()));
        // A price of 5 hundredths shows as 0.05, type 1 as piece goods, a NULL block flag as an
        // empty cell, and a zero discount flag as "Ні".
        QCOMPARE(rowTexts(rowOf("10")), QStringList({"10", "0482000000106", "Сік O'Neil 50%", "0.05", "Штучний",
                                                     "Молочні", "ПДВ А", "Ні", ""}));
        // A NULL price shows as 0.00, type 0 as weighed, tax 2 as the second tax group, and block
        // 1 as "Так".
        QCOMPARE(rowTexts(rowOf("9")), QStringList({"9", "", "Сир", "0.00", "Ваговий", "Молочні", "ПДВ Б", "Ні", "Так"}));
        QCOMPARE(model()->index(rowOf("12"), 3).data().toString(), QString("12.50"));
        QCOMPARE(model()->index(rowOf("12"), 7).data().toString(), QString("Так"));

        // One row per barcode; an item without barcodes still once.
        grouped()->setChecked(false);
        // Nine barcodes give nine rows, and the two items without a barcode add one row each: 11
        // in all, with items 7 and 12 appearing twice.
        QCOMPARE(sortedIds(), QStringList({"5", "7", "7", "8", "9", "10", "11", "12", "12", "112", "120"}));
        QStringList codes = column(1);
        codes.sort();
        // After sorting, the two empty barcode cells (items 9 and 120) come first.
        QCOMPARE(codes.mid(0, 2), QStringList({"", ""}));
        QVERIFY(codes.contains("4801200000003") && codes.contains("4820000000076"));
        QVERIFY(g->sink.texts(QMessEvent::MSG_CRITICAL).isEmpty());
    }

    // The count gives each load its LIMIT: never fewer than the rows the list
    // statement gives, and no list statement at all when there are none.
    void countSizesTheLoad_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("byCode");
        QTest::addColumn<int>("rows");
        // Eleven rows per barcode as in the fixture. With every barcode deleted, each item is
        // listed once: nine rows.
        QTest::newRow("per barcode") << "" << false << 11;
        QTest::newRow("per barcode, no barcodes") << "DELETE FROM dk_shc" << false << 9;
        // Thirty barcodes for item 120 replace its single empty row: 11 - 1 + 30 = 40. The LIMIT
        // must therefore be 40, not a figure counted per item.
        QTest::newRow("per barcode, one item with many")
            << "INSERT INTO dk_shc(id_goods,shtrihcod) SELECT 120, CONCAT('77', LPAD(seq, 11, '0')) FROM seq_1_to_30"
            << false << 40;
        QTest::newRow("per barcode, no goods") << "DELETE FROM goods" << false << 0;
        // In this row the tab is already grouped, so toggling the box would not reload the list;
        // the load is started through seerch instead.
        QTest::newRow("grouped, no goods") << "DELETE FROM goods" << true << 0;
    }
    void countSizesTheLoad()
    {
        QFETCH(QString, change);
        QFETCH(bool, byCode);
        QFETCH(int, rows);
        if (!change.isEmpty())
            QVERIFY(g->exec(change));
        openTab();
        // Drops what opening the tab logged, so only the load under test is counted below.
        g->sink.takeAll();
        // setChecked(true) on a box that is already checked emits no toggled signal, hence the
        // direct call for the grouped row.
        if (byCode)
            m_tab->seerch(QString());
        else
            grouped()->setChecked(false);
        QCOMPARE(model()->rowCount(), rows);
        QStringList lists;
        // Each list statement is logged with this prefix; all other texts in the sink are skipped.
        for (const QString &t : g->sink.texts(MsgSink::All))
            if (t.startsWith("In QTab::ShowData. QR "))
                lists << t;
        // With zero rows, the count stops the load before any list statement runs.
        QCOMPARE(lists.size(), rows > 0 ? 1 : 0);
        if (rows > 0)
            QVERIFY2(lists.first().endsWith(" LIMIT " + QString::number(rows)), qPrintable(lists.first()));
        QVERIFY(g->sink.texts(QMessEvent::MSG_CRITICAL).isEmpty());
    }

    void searchAndGroup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("groupName");
        QTest::addColumn<bool>("byCode");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("barcodes"); // per-barcode view: the barcodes listed
        // "12" matches ids 12, 112 and 120, the name of item 5, and one barcode of item 7.
        QTest::newRow("id, name or barcode") << "12" << "" << true << QStringList({"5", "7", "12", "112", "120"}) << QStringList();
        // In the per-barcode view, an item found by id or name keeps every barcode row: item 12
        // keeps both of its own and item 5 its only one. Item 7 is found only through
        // 4801200000003 and shows that barcode alone.
        QTest::newRow("only matching barcodes") << "12" << "" << false
                                                << QStringList({"5", "7", "12", "12", "112", "120"})
                                                << QStringList({"", "4801200000003", "4820000000052", "4820000000120",
                                                                "4820000000137", "4820000001127"});
        // The leading zero must be kept. The search compares barcode text, so only item 10's
        // barcode matches.
        QTest::newRow("barcode with leading zero") << "04820" << "" << true << QStringList({"10"}) << QStringList();
        QTest::newRow("group") << "" << "Молочні" << true << QStringList({"9", "10"}) << QStringList();
        // Both filters apply together. In group 2 only item 10's name contains the text; item
        // 120's name contains it too but lies outside the group.
        QTest::newRow("group and text") << "Сі" << "Молочні" << true << QStringList({"10"}) << QStringList();
        // The text matches item 12, which is in group 1, so the group filter leaves nothing.
        QTest::newRow("text outside the group") << "Хліб" << "Молочні" << true << QStringList() << QStringList();
        QTest::newRow("empty group") << "" << "Порожня" << true << QStringList() << QStringList();
        QTest::newRow("quote") << "O'N" << "" << true << QStringList({"10"}) << QStringList();
        // A lone quote must reach the server as part of the pattern rather than end the SQL
        // string; only item 10's name holds one.
        QTest::newRow("lone quote") << "'" << "" << true << QStringList({"10"}) << QStringList();
        QTest::newRow("percent is a wildcard") << "%" << "" << true
                                               << QStringList({"5", "7", "8", "9", "10", "11", "12", "112", "120"})
                                               << QStringList();
        QTest::newRow("percent inside") << "Сік%50" << "" << true << QStringList({"10"}) << QStringList();
        QTest::newRow("underscore is a wildcard") << "Ч_й" << "" << true << QStringList({"8"}) << QStringList();
        // The C++ literal is e\B, which must match as a backslash inside the name of item 11.
        QTest::newRow("backslash is a letter") << "e\\B" << "" << true << QStringList({"11"}) << QStringList();
        QTest::newRow("nothing") << "немає такого" << "" << true << QStringList() << QStringList();
    }
    void searchAndGroup()
    {
        QFETCH(QString, text);
        QFETCH(QString, groupName);
        QFETCH(bool, byCode);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, barcodes);
        openTab();
        // In this table byCode true means the grouped view, with one row per item.
        grouped()->setChecked(byCode);
        // findText gives the combo index of the group named in the row.
        if (!groupName.isEmpty())
            group()->setCurrentIndex(group()->findText(groupName));
        search()->setText(text);
        QCOMPARE(sortedIds(), ids);
        if (!barcodes.isEmpty()) {
            QStringList codes = column(1);
            codes.sort();
            QCOMPARE(codes, barcodes);
        }
        // On failure, the message shows everything the tab logged, its SQL included.
        QVERIFY2(g->sink.texts(QMessEvent::MSG_CRITICAL).isEmpty(), qPrintable(g->sink.texts().join('\n')));
        // Back to all goods when the filters are cleared.
        search()->clear();
        // Index 0 is the placeholder, which selects no group.
        group()->setCurrentIndex(0);
        grouped()->setChecked(true);
        // Nine rows again: a cleared filter is left out of the next load.
        QCOMPARE(model()->rowCount(), 9);
    }

    // An edit re-reads its own row only: a row that another writer added
    // without stamping the table does not appear.
    void editRefreshesOneRow()
    {
        openTab();
        const int row = rowOf("12");
        const QStringList other = rowTexts(rowOf("8"));
        // Inserted straight into the table without a stamp, as another writer would do.
        QVERIFY(g->exec("INSERT INTO goods(id,name,price,type,group_g,tax) VALUES(300,'Невидимий',1,1,1,1)"));
        saveNextCard("Хліб житній");
        // The row of item 12, in its name column.
        m_tab->Edit(model()->index(row, 2));
        QVERIFY2(g->sink.texts(QMessEvent::MSG_WARNING).isEmpty(), qPrintable(g->sink.texts().join('\n')));
        QCOMPARE(model()->rowCount(), 9);
        // Item 300 is still absent, because only the edited row was read again.
        QCOMPARE(rowOf("300"), -1);
        // The edited row keeps its place in the list.
        QCOMPARE(rowOf("12"), row);
        QCOMPARE(model()->index(row, 2).data().toString(), QString("Хліб житній"));
        // Only the name changed; the price stays 12.50.
        QCOMPARE(model()->index(row, 3).data().toString(), QString("12.50"));
        // A row the edit did not touch is left exactly as it was.
        QCOMPARE(rowTexts(rowOf("8")), other);
        // Stamped for the other instances, and read by this one.
        QVERIFY(!QUpdateBD::isUpdate("goods", g->db, &g->sink));
    }

    // Another instance stamped goods: the whole list is read again, with the
    // search, group and grouping still shown in the filter row.
    void fullReloadKeepsFilters()
    {
        openTab();
        grouped()->setChecked(false);
        search()->setText("Хл");
        // Item 12 shows twice in the per-barcode view, once per barcode.
        QCOMPARE(sortedIds(), QStringList({"12", "12"}));

        // A second connection plays the other instance writing to the same database.
        QSqlDatabase other = g->tdb->openExtra("other");
        {
            QSqlQuery q(other);
            // Item 301 matches the search and item 302 does not; both must show up or stay hidden
            // through the reload alone.
            QVERIFY(q.exec("INSERT INTO goods(id,name,price,type,group_g,tax) VALUES(301,'Хлібці',100,1,1,1),"
                           "(302,'Молоко',100,1,1,1)"));
        }
        // Stamps goods as changed, as another instance does after writing.
        QVERIFY(QUpdateBD::update("goods", other, &g->sink));
        {
            // Stamps count whole seconds: make this one surely later than the load.
            QSqlQuery q(other);
            QVERIFY(q.exec("UPDATE updat SET updat=NOW() + INTERVAL 1 DAY WHERE name='goods'"));
        }

        saveNextCard("Хліб білий");
        // Row 0 is one of item 12's rows, since those are the only rows shown.
        m_tab->Edit(model()->index(0, 0));
        // The newer stamp turned the edit's refresh into a full read. Item 301 appears with the
        // search still applied, item 302 is filtered out, and item 12 keeps its two barcode rows.
        QCOMPARE(sortedIds(), QStringList({"12", "12", "301"}));
        QCOMPARE(model()->index(rowOf("12"), 2).data().toString(), QString("Хліб білий"));
        QVERIFY(!QUpdateBD::isUpdate("goods", g->db, &g->sink));
        // The search text is still in its field after the reload.
        QCOMPARE(search()->text(), QString("Хл"));
        QVERIFY(g->sink.texts(QMessEvent::MSG_CRITICAL).isEmpty());
    }

    void addAppendsRow()
    {
        openTab();
        // The search narrows the list to item 12.
        search()->setText("Хліб");
        QCOMPARE(model()->rowCount(), 1);
        saveNextCard("Масло", "4820000009997");
        m_tab->Add();
        // Shown last, though it does not match the search.
        QCOMPARE(model()->rowCount(), 2);
        // The database assigns the new item's id, so it is read back by name.
        const QString id = g->scalar("SELECT id FROM goods WHERE name='Масло'").toString();
        QVERIFY(!id.isEmpty());
        // The row holds what the card stored for an item given only a name and a barcode: zero
        // price, piece goods, the group named default, and the tax group and flags shown.
        QCOMPARE(rowTexts(1), QStringList({id, "4820000009997", "Масло", "0.00", "Штучний", "default", "ПДВ Д", "Ні", "Ні"}));
    }

    // A name outside the basic plane: saved by the card, shown and found as typed.
    void unicodeNameThroughCardAndSearch()
    {
        // The emoji lies outside the basic plane and takes two UTF-16 units in a QString.
        const QString bread = QString::fromUtf8("Хліб 🍞");
        openTab();
        saveNextCard(bread, "4820000009980");
        m_tab->Add();
        QSqlQuery q(g->db);
        // A bound value compares the stored name exactly, without quoting the emoji into the SQL
        // text.
        QVERIFY(q.prepare("SELECT id FROM goods WHERE name=?"));
        q.addBindValue(bread);
        QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
        const QString id = q.value(0).toString();
        // Searching for the emoji alone finds only the new item.
        search()->setText(QString::fromUtf8("🍞"));
        QCOMPARE(sortedIds(), QStringList({id}));
        // The name reads back with the emoji intact.
        QCOMPARE(model()->index(0, 2).data().toString(), bread);
        QVERIFY2(g->sink.texts(QMessEvent::MSG_CRITICAL).isEmpty(), qPrintable(g->sink.texts().join('\n')));
    }

    void cancelChangesNothing()
    {
        openTab();
        const QStringList before = column(2);
        // Each of these handlers cancels the card it is given.
        zuvtest::modal::onNext([](QWidget *w) { w->findChild<QPushButton *>("bt_cancel")->click(); });
        m_tab->Edit(model()->index(0, 0));
        zuvtest::modal::onNext([](QWidget *w) { w->findChild<QPushButton *>("bt_cancel")->click(); });
        m_tab->Add();
        // One warning each for the cancelled edit and the cancelled add, in that order.
        QCOMPARE(g->sink.texts(QMessEvent::MSG_WARNING),
                 QStringList({"Зміни не внесені, відмінено користувачем!", "Запис не додано, відмінено користувачем!"}));
        // The names are unchanged, row for row.
        QCOMPARE(column(2), before);
        // No current row: nothing is opened.
        m_tab->Edit();
        // The count stays at two: no card opened and no new warning was given.
        QCOMPARE(g->sink.texts(QMessEvent::MSG_WARNING).size(), 2);
    }

    // View only: a double click opens the card, whose save is refused.
    void viewOnlyOpensButCannotSave()
    {
        // A user object with no backing data, given only the view-only permission for this tab.
        QLoadedUser viewer(nullptr, nullptr);
        viewer.permis[PERM_TAB_GOODS] = PL_VIEW_ONLY;
        openTab(&viewer);
        // The tab must be shown and exposed before mouse events reach its view.
        m_tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_tab.get()));
        auto *view = m_tab->findChild<QNTableView *>();
        const int row = rowOf("8");
        // The centre of item 8's name cell, where the double click lands.
        const QPoint at = view->visualRect(model()->index(row, 2)).center();

        QString shownName;
        bool stayedOpen = false;
        // Captures by reference: the handler runs while the double click below is processed, and
        // these locals outlive it.
        zuvtest::modal::onNext([&](QWidget *w) {
            CardView v{qobject_cast<QAddEdtGoods *>(w)};
            QVERIFY(v.dlg);
            shownName = v.le("le_name")->text();
            v.le("le_name")->setText("Змінено");
            // The save is refused, so the card must still be visible after OK; Cancel then closes
            // it.
            w->findChild<QPushButton *>("bt_ok")->click();
            stayedOpen = w->isVisible();
            w->findChild<QPushButton *>("bt_cancel")->click();
        });
        // A full click, then the double-click event and its release: the sequence a real double
        // click produces.
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(shownName, QString("Чай"));
        QVERIFY(stayedOpen);
        // The refusal is reported as a warning.
        QVERIFY(g->sink.texts(QMessEvent::MSG_WARNING).contains("У доступі відмовлено!"));
        // Neither the database nor the shown row took the typed name.
        QCOMPARE(g->scalar("SELECT name FROM goods WHERE id=8").toString(), QString("Чай"));
        QCOMPARE(model()->index(row, 2).data().toString(), QString("Чай"));
    }

    // Inside the main window the card belongs to that window, so that it
    // stays above it (an error box must not leave the card behind).
    void cardBelongsToItsWindow()
    {
        // A real main window, so the card's parent can be compared with it.
        QMainWindow window;
        auto *tabs = new QTabWidget;
        window.setCentralWidget(tabs);
        // The registry adds its tabs to the tab widget inside the window.
        QTableBase reg(tabs, &g->db, nullptr, &g->user, &g->sink);
        reg.Goods();
        QWidget *parent = nullptr;
        zuvtest::modal::onNext([&](QWidget *w) {
            parent = w->parentWidget();
            w->findChild<QPushButton *>("bt_cancel")->click();
        });
        // AddRecord reports true even though the card was cancelled.
        QVERIFY(reg.AddRecord());
        // The parent is the window itself, not the tab widget or the tab.
        QCOMPARE(parent, static_cast<QWidget *>(&window));
    }

    void csvExportThroughRegistry()
    {
        QTabWidget tabs;
        QTableBase reg(&tabs, &g->db, nullptr, &g->user, &g->sink);
        // Records each emission of visible; its last arguments are checked after each ChangeTab.
        QSignalSpy visible(&reg, &QTableBase::visible);
        reg.Goods();
        QCOMPARE(tabs.count(), 1);
        QCOMPARE(tabs.tabText(0), QString("Товари"));
        QVERIFY(qobject_cast<QTabGoods *>(tabs.widget(0)));
        QVERIFY(reg.ChangeTab(0));
        // The two flags sent for a user with full rights; compare with the view-only user at the
        // end.
        QCOMPARE(visible.last(), QVariantList({true, false}));

        QTemporaryDir dir;
        const QString path = dir.filePath("goods.csv");
        // The export writes the tab's current list, which is grouped.
        QVERIFY(reg.export_to_csv("", path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        // The header plus one line per item: nine goods, each once.
        QCOMPARE(lines.size(), 10);
        // Every field, the last one included, is followed by a semicolon.
        QCOMPARE(lines.takeFirst(), QString("id;Штрихкод;Назва товару;Ціна;Тип товару;Група;Податкова група;Знижка/Бонус;Блокування;"));
        QVERIFY(lines.contains("9;;Сир;0.00;Ваговий;Молочні;ПДВ Б;Ні;Так;"));
        // A NULL block flag is exported as an empty field.
        QVERIFY(lines.contains("10;0482000000106;Сік O'Neil 50%;0.05;Штучний;Молочні;ПДВ А;Ні;;"));

        // The add and edit actions reach the goods card.
        saveNextCard("Через меню", "4820000009980");
        QVERIFY(reg.AddRecord());
        // Exactly one item with that name, so the add went through the goods card once.
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM goods WHERE name='Через меню'").toInt(), 1);
        // Deleting goods is refused.
        g->sink.clear();
        reg.DelRecord();
        QCOMPARE(g->sink.texts(QMessEvent::MSG_WARNING), QStringList({"Видалення заборонене!!!"}));

        // View only: neither editing nor export.
        g->user.permis[PERM_TAB_GOODS] = PL_VIEW_ONLY;
        // The permission change takes effect at this ChangeTab, which emits visible again.
        QVERIFY(reg.ChangeTab(0));
        QCOMPARE(visible.last(), QVariantList({false, false}));
    }

    // A price list imported through the menu: the open list shows the
    // stored price or new item at once, its filters kept, and goods is
    // stamped for every other instance's list. An import that stores
    // nothing (cancelled, refused, nothing changed) neither stamps goods nor
    // reads the list again: a name another writer changed meanwhile is not
    // shown until then.
    void importShowsStoredPrices()
    {
        // A barcode whose check digit is right: the list's others are not.
        QVERIFY(g->exec("INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(12,'4820000000123')"));
        // The list is reached through the registry, as it is from the menu.
        QTabWidget tabs;
        QTableBase reg(&tabs, &g->db, nullptr, &g->user, &g->sink);
        reg.Goods();
        QVERIFY(reg.ChangeTab(0));
        auto *tab = qobject_cast<QTabGoods *>(tabs.widget(0));
        QVERIFY(tab);
        QAbstractItemModel *list = tab->findChild<QNTableView *>()->model();
        // Builds each row as id/name/price and sorts them, so the order of rows does not matter.
        auto shown = [list] {
            QStringList rows;
            for (int r = 0; r < list->rowCount(); ++r)
                rows << list->index(r, 0).data().toString() + "/" + list->index(r, 2).data().toString() + "/"
                            + list->index(r, 3).data().toString();
            rows.sort();
            return rows;
        };
        tab->findChild<QLineEdit *>()->setText("Хл");
        QCOMPARE(shown(), QStringList{"12/Хліб/12.50"});
        // Reads the date of the goods change stamp, to show whether an import stamped it.
        auto stamp = [this] { return g->scalar("SELECT updat FROM updat WHERE name='goods'").toDate(); };
        // Sets an old stamp to compare with, and makes a rename without stamping, which this tab
        // can only show after it reads the list again.
        QVERIFY(g->exec("UPDATE updat SET updat='2001-01-01' WHERE name='goods';\n"
                        "UPDATE goods SET name='Хліб житній' WHERE id=12"));

        QTemporaryDir dir;
        const QString path = dir.filePath("list.csv");
        // Writes the file, queues the answer for the import's question, and runs the import. Each
        // call replaces the file at the same path.
        auto importList = [&](const QByteArray &text, QMessageBox::StandardButton answer = QMessageBox::Yes) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(text);
            out.close();
            zuvtest::modal::answer(answer);
            // import_csv returns true for each of the cancelled, refused and empty imports below
            // as well.
            QVERIFY(reg.import_csv("", path));
        };
        // Answered No, so the import is cancelled.
        importList("Хліб;4820000000123;13,75\n", QMessageBox::No);
        // The size is given because the bytes hold NULs, which would end a plain C string; the
        // import stores nothing from this file.
        importList(QByteArray("\0M\0i\0l\0k\0;\0" "1\0;\0" "2\0\n", 18));
        // The price equals the stored 12.50 and the second line is not a price line, so nothing is
        // stored.
        importList("Хліб;4820000000123;12,50\nbad\n");
        // An empty path, and then a missing file answered Yes, store nothing either.
        QVERIFY(reg.import_csv("", ""));
        zuvtest::modal::answer(QMessageBox::Yes);
        QVERIFY(reg.import_csv("", dir.filePath("missing.csv")));
        // The old name is still shown, because none of these imports read the list again.
        QCOMPARE(shown(), QStringList{"12/Хліб/12.50"});
        QCOMPARE(stamp(), QDate(2001, 1, 1));

        g->sink.clear();
        // A new price for item 12, found through its barcode.
        importList("Хліб;4820000000123;13,75\n");
        // The stored price shows, and so does the earlier rename, because the whole list was read
        // again.
        QCOMPARE(shown(), QStringList{"12/Хліб житній/13.75"});
        QVERIFY(stamp() > QDate(2001, 1, 1));
        // Read by this instance with the reload.
        QVERIFY(!QUpdateBD::isUpdate("goods", g->db, &g->sink));

        // Resets the stamp to the old date, so the next import's stamp can be seen.
        QVERIFY(g->exec("UPDATE updat SET updat='2001-01-01' WHERE name='goods'"));
        // The barcode is unknown to the database, so the import adds the item.
        importList("Хлібці;4820000009997;5\n");
        const QString id = g->scalar("SELECT id_goods FROM dk_shc WHERE shtrihcod='4820000009997'").toString();
        // The new item matches the search and shows next to item 12.
        QCOMPARE(shown(), QStringList({"12/Хліб житній/13.75", id + "/Хлібці/5.00"}));
        QCOMPARE(tab->findChild<QLineEdit *>()->text(), QString("Хл"));
        QVERIFY(stamp() > QDate(2001, 1, 1));
        QVERIFY(g->sink.texts(QMessEvent::MSG_CRITICAL).isEmpty());
    }
};

QTEST_MAIN(TestGoodsTab)
#include "test_goods_tab.moc"
