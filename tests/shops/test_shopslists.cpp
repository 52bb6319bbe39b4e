// The shops and equipment lists against the real server: on-line colours
// from fixture intervals, the filters with the user's permitted groups, and
// the refresh after a saved dialog.
#include <QAbstractItemModel>
#include <QBrush>
#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>

#include "modal.h"
#include "shopsfixture.h"
#include "tab_table/qtabkass.h"
#include "tab_table/qtabshops.h"

namespace {

// Returns the model of the first QTableView found among the tab's children, or null when there is
// none; every helper below checks `m` before looping, so a tab without a view reads as having no
// rows.
QAbstractItemModel *modelOf(QWidget *tab)
{
    auto *view = tab->findChild<QTableView *>();
    return view ? view->model() : nullptr;
}

// Column 0 of every row, in the list's order.
QStringList ids(QWidget *tab)
{
    QStringList out;
    QAbstractItemModel *m = modelOf(tab);
    // A null model gives an empty list, which the tests compare with QStringList() to mean the tab
    // shows nothing.
    for (int r = 0; m && r < m->rowCount(); ++r)
        out << m->index(r, 0).data().toString();
    return out;
}

// Takes the list by value and sorts the copy, so comparisons do not depend on the order the tab's
// query returns rows in.
QStringList sorted(QStringList l)
{
    std::sort(l.begin(), l.end());
    return l;
}

// "green", "yellow", "red" or "none" for the id cell of a row.
QString colourOf(QWidget *tab, const QString &id)
{
    QAbstractItemModel *m = modelOf(tab);
    for (int r = 0; m && r < m->rowCount(); ++r) {
        if (m->index(r, 0).data().toString() != id)
            continue;
        // Any background on columns 1 and up is reported before column 0 is looked at, so a colour
        // that spreads past the id cell fails the comparison instead of passing as a colour name.
        for (int c = 1; c < m->columnCount(); ++c)
            if (m->index(r, c).data(Qt::BackgroundRole).isValid())
                return "coloured column " + QString::number(c);
        // An invalid BackgroundRole value means the id cell has no colour, reported as "none".
        const QVariant v = m->index(r, 0).data(Qt::BackgroundRole);
        if (!v.isValid())
            return "none";
        const QColor c = qvariant_cast<QBrush>(v).color();
        // Only exact pure RGB values map to the three names; any other colour comes back as its
        // "#rrggbb" name, so a failed check shows the actual value.
        if (c == QColor(0, 255, 0))
            return "green";
        if (c == QColor(255, 255, 0))
            return "yellow";
        if (c == QColor(255, 0, 0))
            return "red";
        return c.name();
    }
    // An id not found in any row gives "missing", which stays distinct from an uncoloured row
    // ("none").
    return "missing";
}

// Returns the index-th child of type T in findChildren order, or null when there are fewer; the
// tests take index 0 as the group combo and index 1 as the state or shop combo.
template <typename T>
T *child(QWidget *w, int index)
{
    return w->findChildren<T *>().value(index);
}

} // namespace

// Each test slot builds its own ShopsFixture, so SQL run for one data row never reaches the next,
// and most slots end by checking that no message reached the sink.
class TestShopsLists : public QObject
{
    Q_OBJECT
private slots:
    void shopColours_data();
    void shopColours();
    void kassColours_data();
    void kassColours();
    void shopFilters_data();
    void shopFilters();
    void shopsWithoutPermittedGroups();
    void kassFilters_data();
    void kassFilters();
    void refreshAfterDialogKeepsRowAndColour();
    void fullReloadKeepsFilters_data();
    void fullReloadKeepsFilters();
    void addAppendsRowAndCancelReports();
};

// Shop 1 has devices 1 and 2 (both with an address, unblocked).
void TestShopsLists::shopColours_data()
{
    // Each row holds SQL run on the fixture before the tab is built, and the colour expected for
    // shop 1's id cell.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("colour");

    // As the rows use them, an onoffline tuple holds shop id, device id (NULL for the shop's
    // gateway), on-line flag, start and end; a NULL end marks the current interval.
    const QString gwOn = "INSERT INTO onoffline VALUES(1,NULL,1,'2024-01-01 10:00',NULL);\n";
    const QString devsOn = "INSERT INTO onoffline VALUES(1,1,1,'2024-01-01 10:00',NULL),(1,2,1,'2024-01-01 10:00',NULL);\n";
    // Green needs a current on-line gateway interval and a current on-line interval for each of
    // the shop's devices.
    QTest::newRow("gateway and equipment on-line") << gwOn + devsOn << "green";
    QTest::newRow("one device off-line")
        << gwOn + "INSERT INTO onoffline VALUES(1,1,1,'2024-01-01 10:00',NULL),(1,2,0,'2024-01-01 10:00',NULL)" << "yellow";
    // Device 2's only interval ended at 10:00, so it has no current state, and the shop drops to
    // yellow just as it does for an off-line device.
    QTest::newRow("one device without a current interval")
        << gwOn + "INSERT INTO onoffline VALUES(1,1,1,'2024-01-01 10:00',NULL),(1,2,1,'2024-01-01 09:00','2024-01-01 10:00')"
        << "yellow";
    // Device 2 has no interval at all here, yet the shop stays green, because a blocked device's
    // state is left out.
    QTest::newRow("off-line device blocked")
        << gwOn + "INSERT INTO onoffline VALUES(1,1,1,'2024-01-01 10:00',NULL);\nUPDATE kassa SET block=1 WHERE id=2"
        << "green";
    // Same as the blocked case: a device without an address is left out of the shop's colour.
    QTest::newRow("off-line device without address")
        << gwOn + "INSERT INTO onoffline VALUES(1,1,1,'2024-01-01 10:00',NULL);\nUPDATE kassa SET ip_address=NULL WHERE id=2"
        << "green";
    // An off-line gateway gives red even though both devices are on-line.
    QTest::newRow("gateway off-line") << "INSERT INTO onoffline VALUES(1,NULL,0,'2024-01-01 10:00',NULL);\n" + devsOn
                                      << "red";
    QTest::newRow("no current gateway interval")
        << "INSERT INTO onoffline VALUES(1,NULL,1,'2024-01-01 09:00','2024-01-01 10:00');\n" + devsOn << "red";
    // A blocked shop gets no colour even with everything on-line.
    QTest::newRow("blocked shop") << gwOn + devsOn + "UPDATE shops SET block=1 WHERE id=1" << "none";
    // Both gateway intervals are open; the 10:00 on-line one is newer than the 09:00 off-line one,
    // so the result is green.
    QTest::newRow("two open gateway intervals: the newest counts")
        << "INSERT INTO onoffline VALUES(1,NULL,0,'2024-01-01 09:00',NULL),(1,NULL,1,'2024-01-01 10:00',NULL);\n" + devsOn
        << "green";
    // Device 2's off-line interval starts at 08:00, before its 10:00 on-line one, so it is ignored
    // and the shop stays green.
    QTest::newRow("two open device intervals: the newest counts")
        << gwOn + devsOn + "INSERT INTO onoffline VALUES(1,2,0,'2024-01-01 08:00',NULL)" << "green";
    // This time the off-line interval starts at 11:00 and is the newest, so device 2 counts as
    // off-line and the shop turns yellow.
    QTest::newRow("two open device intervals, newest off-line")
        << gwOn + devsOn + "INSERT INTO onoffline VALUES(1,2,0,'2024-01-01 11:00',NULL)" << "yellow";
}

void TestShopsLists::shopColours()
{
    QFETCH(QString, sql);
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    QVERIFY2(f.tdb.exec(sql), qPrintable(f.tdb.error()));
    // The shops tab holds rows straight after construction; no LoadData call comes before the
    // checks.
    QTabShops tab(&f.db, f.user, &f.sink, f.set.get(), nullptr);
    // Without this the "blocked shop" row would find no row for shop 1, and colourOf would give
    // "missing" instead of "none".
    child<QComboBox>(&tab, 1)->setCurrentIndex(0); // blocked shops too
    QTEST(colourOf(&tab, "1"), "colour");
    // Every shop once; no other row is cut off by the limit.
    QCOMPARE(sorted(ids(&tab)), QStringList({"1", "2", "3", "4", "7"}));
    // A shop with no interval at all is red.
    QCOMPARE(colourOf(&tab, "3"), QString("red"));
    // An empty list means no message was shown while the list loaded.
    QCOMPARE(f.sink.shown(), QStringList());
}

void TestShopsLists::kassColours_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("colour");

    // For a single device the colour is green or red only; yellow belongs to shops.
    QTest::newRow("open interval on-line") << "INSERT INTO onoffline VALUES(1,1,1,'2024-01-01 10:00',NULL)" << "green";
    QTest::newRow("open interval off-line") << "INSERT INTO onoffline VALUES(1,1,0,'2024-01-01 10:00',NULL)" << "red";
    QTest::newRow("no interval") << "" << "red";
    QTest::newRow("closed interval only")
        << "INSERT INTO onoffline VALUES(1,1,1,'2024-01-01 09:00','2024-01-01 10:00')" << "red";
    QTest::newRow("blocked") << "INSERT INTO onoffline VALUES(1,1,1,'2024-01-01 10:00',NULL);\n"
                                "UPDATE kassa SET block=1 WHERE id=1"
                             << "none";
    QTest::newRow("two open intervals, newest on-line")
        << "INSERT INTO onoffline VALUES(1,1,0,'2024-01-01 09:00',NULL),(1,1,1,'2024-01-01 10:00',NULL)" << "green";
    QTest::newRow("two open intervals, newest off-line")
        << "INSERT INTO onoffline VALUES(1,1,1,'2024-01-01 09:00',NULL),(1,1,0,'2024-01-01 10:00',NULL)" << "red";
}

void TestShopsLists::kassColours()
{
    QFETCH(QString, sql);
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    // The "no interval" row has empty SQL and relies on this skip, so that nothing is passed to
    // exec.
    if (!sql.isEmpty())
        QVERIFY2(f.tdb.exec(sql), qPrintable(f.tdb.error()));
    // Every other device two open intervals: still one row each.
    QVERIFY(f.tdb.exec("INSERT INTO onoffline VALUES(1,2,1,'2024-01-01 10:00',NULL),(1,2,1,'2024-01-01 11:00',NULL),"
                       "(3,3,0,'2024-01-01 10:00',NULL),(3,3,1,'2024-01-01 11:00',NULL)"));
    // The equipment tab starts empty, as the next check shows; LoadData(0) fills it with the
    // devices of every permitted shop.
    QTabKass tab(&f.db, f.user, &f.sink, f.set.get(), nullptr);
    QCOMPARE(ids(&tab), QStringList());
    tab.LoadData(0);
    QTEST(colourOf(&tab, "1"), "colour");
    // Device 2 has two open on-line intervals, and device 3 has an off-line one at 10:00 followed
    // by an on-line one at 11:00; both are expected to be green from the newest interval.
    QCOMPARE(colourOf(&tab, "2"), QString("green"));
    QCOMPARE(colourOf(&tab, "3"), QString("green"));
    QCOMPARE(colourOf(&tab, "6"), QString("none")); // blocked device
    // Only these four devices come from the permitted shops, and the duplicate intervals must not
    // duplicate rows.
    QCOMPARE(sorted(ids(&tab)), QStringList({"1", "2", "3", "6"}));
    QCOMPARE(f.sink.shown(), QStringList());
}

void TestShopsLists::shopFilters_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");

    // State index 1 is the opening state, as the slot checks; the first group entry stands for all
    // permitted groups.
    QTest::newRow("opening: not blocked, permitted groups") << "Група" << 1 << "" << QStringList{"1", "3", "4"};
    // Shop 7 is in neither the index 1 list nor the index 2 list, only here, which matches its
    // NULL block value.
    QTest::newRow("all states (NULL block only here)") << "Група" << 0 << "" << QStringList{"1", "2", "3", "4", "7"};
    QTest::newRow("blocked only") << "Група" << 2 << "" << QStringList{"2"};
    QTest::newRow("one group") << "North" << 0 << "" << QStringList{"1", "2", "4"};
    QTest::newRow("group and state") << "South" << 1 << "" << QStringList{"3"};
    QTest::newRow("search in the address") << "Група" << 0 << "Kyiv" << QStringList{"1", "2"};
    QTest::newRow("search in the name") << "Група" << 0 << "Market" << QStringList{"3"};
    // The quote must match literally and must not break the query.
    QTest::newRow("search with a quote") << "Група" << 0 << "O'Brien" << QStringList{"7"};
    // "50%_" matches only shop 7; if % or _ acted as wildcards, other shops would match too.
    QTest::newRow("percent is a character") << "Група" << 0 << "50%_" << QStringList{"7"};
    // "Main_" finds nothing even though "Main 1" exists, which shows the underscore is matched as
    // a character and not as a single-character wildcard.
    QTest::newRow("underscore is a character") << "Група" << 0 << "Main_" << QStringList{};
    // The C++ literal is a single backslash; no shop contains one, so the list stays empty.
    QTest::newRow("backslash") << "Група" << 0 << "\\" << QStringList{};
    QTest::newRow("no shop of group 1 or of a hidden group") << "Група" << 0 << "shop" << QStringList{};
}

void TestShopsLists::shopFilters()
{
    QFETCH(QString, group);
    QFETCH(int, state);
    QFETCH(QString, search);
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    QTabShops tab(&f.db, f.user, &f.sink, f.set.get(), nullptr);
    // The order of findChildren decides which combo is which: 0 is the group filter and 1 is the
    // state filter.
    auto *groupBox = child<QComboBox>(&tab, 0);
    auto *stateBox = child<QComboBox>(&tab, 1);
    QStringList groups;
    for (int i = 0; i < groupBox->count(); ++i)
        groups << groupBox->itemText(i);
    // After the first entry, only the user's permitted groups are listed.
    QCOMPARE(groups, QStringList({"Група", "North", "South"}));
    QCOMPARE(stateBox->currentIndex(), 1);
    // The filter is applied by setting the combos and the search text alone; the rows are read
    // right afterwards with no explicit reload.
    groupBox->setCurrentText(group);
    stateBox->setCurrentIndex(state);
    tab.findChild<QLineEdit *>()->setText(search);
    QTEST(sorted(ids(&tab)), "shown");
    QCOMPARE(f.sink.shown(), QStringList());
}

void TestShopsLists::shopsWithoutPermittedGroups()
{
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    // With no permitted group, both tabs must show no rows, and their combos keep only their first
    // entry.
    f.user->lstGroup.clear();
    QTabShops shops(&f.db, f.user, &f.sink, f.set.get(), nullptr);
    QCOMPARE(ids(&shops), QStringList());
    QCOMPARE(child<QComboBox>(&shops, 0)->count(), 1);
    QTabKass kass(&f.db, f.user, &f.sink, f.set.get(), nullptr);
    kass.LoadData(0);
    QCOMPARE(ids(&kass), QStringList());
    QCOMPARE(child<QComboBox>(&kass, 0)->count(), 1);
    QCOMPARE(child<QComboBox>(&kass, 1)->count(), 1);
    QCOMPARE(f.sink.shown(), QStringList());
}

void TestShopsLists::kassFilters_data()
{
    // `load` is the shop id passed to LoadData; 0 selects no shop.
    QTest::addColumn<unsigned>("load");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("shop");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shops");
    QTest::addColumn<QStringList>("shown");

    // The shop combo lists its first entry, then the addresses of the permitted shops.
    const QStringList all{"Магазин", "Kyiv, Main 1", "Kyiv, Side 2", "Lviv, Market 3", "Warehouse North",
                          "Odesa, O'Brien 50%_x"};
    QTest::newRow("menu: all permitted") << 0u << "" << "" << "" << all << QStringList{"1", "2", "3", "6"};
    // Picking a group narrows the shop combo to that group's shops and the device list to device
    // 3.
    QTest::newRow("a group") << 0u << "South" << "" << ""
                             << QStringList{"Магазин", "Lviv, Market 3", "Odesa, O'Brien 50%_x"} << QStringList{"3"};
    QTest::newRow("a shop") << 0u << "" << "Kyiv, Main 1" << "" << all << QStringList{"1", "2"};
    // "Kyiv" matches the addresses of shops 1 and 2 (devices 1, 2) and also device 6's shop, so
    // the search runs over shop fields.
    QTest::newRow("search matches the shop address") << 0u << "" << "" << "Kyiv" << all
                                                     << QStringList{"1", "2", "6"};
    // "Kasa" is device text (the add test types it as advertising), yet nothing matches, because
    // the search looks only at shop fields.
    QTest::newRow("search ignores the device's own fields") << 0u << "" << "" << "Kasa" << all << QStringList{};
    QTest::newRow("search with a quote") << 0u << "" << "" << "O'Brien" << all << QStringList{};
    // LoadData(3) selects shop 3 in the combo, which the slot checks through currentData, and
    // shows only its device.
    QTest::newRow("drag from a shop row") << 3u << "" << "" << "" << all << QStringList{"3"};
    // Shop 6 is not in the combo, so no entry is selected (index -1) and every permitted device is
    // shown.
    QTest::newRow("shop outside the list") << 6u << "" << "" << "" << all << QStringList{"1", "2", "3", "6"};
}

void TestShopsLists::kassFilters()
{
    QFETCH(unsigned, load);
    QFETCH(QString, group);
    QFETCH(QString, shop);
    QFETCH(QString, search);
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    QTabKass tab(&f.db, f.user, &f.sink, f.set.get(), nullptr);
    tab.LoadData(load);
    auto *groupBox = child<QComboBox>(&tab, 0);
    auto *shopBox = child<QComboBox>(&tab, 1);
    // An empty value leaves the combo as LoadData set it.
    if (!group.isEmpty())
        groupBox->setCurrentText(group);
    if (!shop.isEmpty())
        shopBox->setCurrentText(shop);
    tab.findChild<QLineEdit *>()->setText(search);
    QStringList shops;
    for (int i = 0; i < shopBox->count(); ++i)
        shops << shopBox->itemText(i);
    QTEST(shops, "shops");
    QTEST(sorted(ids(&tab)), "shown");
    // Only the preselecting rows check the combo's selection.
    if (load == 3)
        QCOMPARE(shopBox->currentData().toUInt(), 3u);
    if (load == 6)
        QCOMPARE(shopBox->currentIndex(), -1);
    QCOMPARE(f.sink.shown(), QStringList());
}

void TestShopsLists::refreshAfterDialogKeepsRowAndColour()
{
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    // Only a gateway interval exists for shop 1, and its devices have none, so the row starts
    // yellow.
    QVERIFY(f.tdb.exec("INSERT INTO onoffline VALUES(1,NULL,1,'2024-01-01 10:00',NULL)"));
    QTabShops tab(&f.db, f.user, &f.sink, f.set.get(), nullptr);
    QCOMPARE(colourOf(&tab, "1"), QString("yellow"));
    auto *view = tab.findChild<QTableView *>();
    // Edit() with no argument works on the current row, so row 0 is selected and then checked to
    // be shop 1.
    view->setCurrentIndex(modelOf(&tab)->index(0, 0));
    QCOMPARE(modelOf(&tab)->index(0, 0).data().toString(), QString("1"));
    // The handler runs on the next modal dialog, the one Edit opens: it changes the address, sets
    // the block combo, and saves.
    zuvtest::modal::onNext([](QWidget *d) {
        d->findChild<QLineEdit *>("le_address")->setText("Kyiv, Main 1 (new)");
        d->findChild<QComboBox *>("cb_blok")->setCurrentText("Так");
        d->findChild<QPushButton *>("bt_ok")->click();
    });
    tab.Edit();
    QCOMPARE(f.sink.shown(), QStringList());
    // Column 1 holds the address and column 4 the block text shown for the row.
    QCOMPARE(modelOf(&tab)->index(0, 1).data().toString(), QString("Kyiv, Main 1 (new)"));
    QCOMPARE(modelOf(&tab)->index(0, 4).data().toString(), QString("Так"));
    // The row was re-read alone: it keeps the colour of the last full load.
    QCOMPARE(colourOf(&tab, "1"), QString("yellow"));
    // The state filter hides blocked shops, yet the count stays 3 (shops 1, 3, 4), because only
    // the edited row was re-read and the filter was not applied to the list again.
    QCOMPARE(ids(&tab).size(), 3);
    // A save stamps the 'shops' row in updat; exactly one row newer than a minute ago is expected.
    QCOMPARE(f.one("SELECT COUNT(*) FROM updat WHERE name='shops' AND updat>NOW()-INTERVAL 1 MINUTE"), QString("1"));

    // A cancelled dialog changes nothing and says so.
    zuvtest::modal::onNext([](QWidget *d) { d->findChild<QPushButton *>("bt_cancel")->click(); });
    // Edit can also take a model index, here row 1, so a row other than the current one is edited.
    tab.Edit(modelOf(&tab)->index(1, 2));
    // Sink entries are read as "level|text"; the cancel gives one entry at level 1.
    QCOMPARE(f.sink.shown(), QStringList({"1|Зміни не внесені, відмінено користувачем!"}));
}

void TestShopsLists::fullReloadKeepsFilters_data()
{
    QTest::addColumn<bool>("kass");
    QTest::newRow("shops") << false;
    QTest::newRow("equipment") << true;
}

void TestShopsLists::fullReloadKeepsFilters()
{
    QFETCH(bool, kass);
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    // The unique_ptr owns whichever tab the row builds; the static_casts below rely on `kass` to
    // pick the matching type.
    std::unique_ptr<QWidget> tab;
    QStringList before;
    if (kass) {
        auto *t = new QTabKass(&f.db, f.user, &f.sink, f.set.get(), nullptr);
        tab.reset(t);
        // LoadData(1) filters the devices to shop 1, which gives devices 1 and 2.
        t->LoadData(1);
        before = QStringList{"1", "2"};
    } else {
        tab.reset(new QTabShops(&f.db, f.user, &f.sink, f.set.get(), nullptr));
        // The North group in the default not-blocked state leaves shops 1 and 4.
        child<QComboBox>(tab.get(), 0)->setCurrentText("North");
        before = QStringList{"1", "4"};
    }
    QCOMPARE(sorted(ids(tab.get())), before);
    // Another instance changes the table meanwhile.
    QSqlDatabase other = f.tdb.openExtra("other_instance");
    QSqlQuery q(other);
    // Moving the table's updat stamp a minute ahead makes it newer than the tab's own load, and
    // the test expects the save below to re-read the whole list instead of one row.
    QVERIFY(q.exec(QString("UPDATE updat SET updat=NOW()+INTERVAL 1 MINUTE WHERE name='%1'")
                       .arg(kass ? "kassa" : "shops")));
    // "Renamed" can appear in the list only if the tab reads this row from the database again.
    QVERIFY(q.exec(kass ? "UPDATE kassa SET advertising_str='Renamed' WHERE id=2"
                        : "UPDATE shops SET name='Renamed' WHERE id=4"));
    tab->findChild<QTableView *>()->setCurrentIndex(modelOf(tab.get())->index(0, 0));
    // The dialog is accepted unchanged, so any difference in the list comes from the reload alone.
    zuvtest::modal::onNext([](QWidget *d) { d->findChild<QPushButton *>("bt_ok")->click(); });
    if (kass)
        static_cast<QTabKass *>(tab.get())->Edit();
    else
        static_cast<QTabShops *>(tab.get())->Edit();
    QCOMPARE(f.sink.shown(), QStringList());
    // The whole list was read again, through the same filters.
    QCOMPARE(sorted(ids(tab.get())), before);
    QStringList texts;
    // Column 2 holds the name or advertising text being looked for.
    for (int r = 0; r < modelOf(tab.get())->rowCount(); ++r)
        texts << modelOf(tab.get())->index(r, 2).data().toString();
    QVERIFY2(texts.contains("Renamed"), qPrintable(texts.join(',')));
}

void TestShopsLists::addAppendsRowAndCancelReports()
{
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    QTabKass tab(&f.db, f.user, &f.sink, f.set.get(), nullptr);
    // LoadData(3) shows only shop 3's device, and the Add dialog is expected to start on that
    // shop.
    tab.LoadData(3);
    QCOMPARE(ids(&tab), QStringList({"3"}));
    zuvtest::modal::onNext([](QWidget *d) {
        QCOMPARE(d->findChild<QComboBox *>("cb_shop")->currentText(), QString("Lviv, Market 3"));
        d->findChild<QLineEdit *>("le_advertising")->setText("Kasa 2");
        d->findChild<QPushButton *>("bt_ok")->click();
    });
    tab.Add();
    QCOMPARE(f.sink.shown(), QStringList());
    // The new device is the one with the largest id.
    const QString id = f.one("SELECT MAX(id) FROM kassa");
    // The new row is appended after the existing ones, not sorted into the list.
    QCOMPARE(ids(&tab), QStringList({"3", id}));
    QCOMPARE(modelOf(&tab)->index(1, 2).data().toString(), QString("Kasa 2"));
    QCOMPARE(modelOf(&tab)->index(1, 1).data().toString(), QString("Lviv, Market 3"));
    // An appended row stays uncoloured ("none"); after a full load, a device with no interval
    // would be red.
    QCOMPARE(colourOf(&tab, id), QString("none"));
    // Closing the dialog counts as a cancel and gives the message checked below.
    zuvtest::modal::onNext([](QWidget *d) { d->close(); });
    tab.Add();
    QCOMPARE(f.sink.shown(), QStringList({"1|Запис не додано, відмінено користувачем!"}));
}

QTEST_MAIN(TestShopsLists)
#include "test_shopslists.moc"
