// The shop dialog against the real server: kind, days and name kept in step,
// the unique address, what a save stores, and view-only users.
#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTest>

#include "modal.h"
#include "shopsfixture.h"
#include "tab_table/qtabshops.h"

// Each slot builds its own ShopsFixture, so every test starts from the same server data. The
// dialog is built directly with the fixture's user, database and message sink. The id string is
// passed by pointer: empty means a new record, and otherwise it holds the id of the row to edit.
// After an insert, the tests read the new id back from that same string.
class TestShopDialog : public QObject
{
    Q_OBJECT

    template <typename T>
    static T *w(QWidget *d, const char *name)
    {
        // Lookups go by object name, so the names used below must match the ones the dialog gives
        // its widgets.
        return zuvtest::child<T>(d, name);
    }

private slots:
    void newDialogDefaults();
    void kindDaysAndName_data();
    void kindDaysAndName();
    void insertStoresEverything();
    void untouchedGatewayIsNull();
    void uniqueAddress_data();
    void uniqueAddress();
    void emptyAddressOrGroupRefused();
    void warehouseAndOfficeStored_data();
    void warehouseAndOfficeStored();
    void editShowsStoredRowAndKeepsUnofferedGroup_data();
    void editShowsStoredRowAndKeepsUnofferedGroup();
    void viewOnlyCannotSave();
    void closeAfterRefusedSaveReturnsZero();
};

// A new-record dialog before any input: the kind, the day cycle, the name, the group list, the
// update day, the block flag and the field length limits.
void TestShopDialog::newDialogDefaults()
{
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    QString id;
    // The empty id makes this a new record, so the title and every field take their insert
    // defaults.
    QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
    QCOMPARE(d.windowTitle(), QString("Додавання нового запису"));
    QCOMPARE(w<QComboBox>(&d, "cb_type")->currentText(), QString("Магазин"));
    QCOMPARE(w<QSpinBox>(&d, "sp_day_cycle")->value(), 1);
    QCOMPARE(w<QLineEdit>(&d, "le_name")->text(), QString());
    // Permitted groups without group 1, in the server's order.
    auto *group = w<QComboBox>(&d, "cb_group");
    QStringList groups;
    for (int i = 0; i < group->count(); ++i)
        groups << group->itemText(i);
    QCOMPARE(groups, QStringList({"North", "South"}));
    // The first offered group is preselected, so a save without touching the group combo stores a
    // permitted group.
    QCOMPARE(group->currentText(), QString("North"));
    QCOMPARE(w<QComboBox>(&d, "cb_dayupdate")->currentText(), QString("День оновлення"));
    // The update-day combo has 8 entries, and its current entry is the placeholder text checked
    // above.
    QCOMPARE(w<QComboBox>(&d, "cb_dayupdate")->count(), 8);
    QCOMPARE(w<QComboBox>(&d, "cb_blok")->currentText(), QString("Ні"));
    // The name allows 32 characters, and the printed title and bottom lines allow 50 each.
    QCOMPARE(w<QLineEdit>(&d, "le_name")->maxLength(), 32);
    QCOMPARE(w<QLineEdit>(&d, "le_title1")->maxLength(), 50);
    QCOMPARE(w<QLineEdit>(&d, "le_end2")->maxLength(), 50);
    QVERIFY(w<QPushButton>(&d, "bt_ok")->isEnabled());
    // Opening the dialog must post nothing to the sink.
    QCOMPARE(f.sink.shown(), QStringList());
}

// Steps: "type:<index>", "days:<n>", "name:<text>"; the outcome after all.
void TestShopDialog::kindDaysAndName_data()
{
    // An empty editId opens a new record; otherwise it is the id of the shop to edit. The days,
    // name and kind columns are the expected state after all steps have run.
    QTest::addColumn<QString>("editId");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");

    // Kind index 1 sets the cycle to 0 and the name to the kind's own name. Index 0 does the same
    // with -1, and index 2 is the shop kind with a cycle of 1.
    QTest::newRow("warehouse") << "" << QStringList{"type:1"} << 0 << "Склад" << "Склад";
    QTest::newRow("office") << "" << QStringList{"type:0"} << -1 << "Офіс" << "Офіс";
    // Shop 1 is switched to index 1 and back to 2, which gives a cycle of 1 and the name the row
    // had when the dialog opened.
    QTest::newRow("back to shop restores the name at opening")
        << "1" << QStringList{"type:1", "type:2"} << 1 << "Main" << "Магазин";
    QTest::newRow("days of a shop put the old name back")
        << "1" << QStringList{"name:Typed", "days:9"} << 9 << "Main" << "Магазин";
    // With a new record the name at opening is empty, so the days change wipes the typed text.
    QTest::newRow("new shop: typed name lost on a days change")
        << "" << QStringList{"name:Typed", "days:3"} << 3 << "" << "Магазин";
    // A cycle of 0 or -1 moves the kind combo as well, so the three widgets never disagree.
    QTest::newRow("days 0 is a warehouse") << "1" << QStringList{"days:0"} << 0 << "Склад" << "Склад";
    QTest::newRow("days -1 is an office") << "3" << QStringList{"days:-1"} << -1 << "Офіс" << "Офіс";
    // Together with the UPDATE below: the stored name is "Stock 4", yet the dialog shows the
    // kind's name.
    QTest::newRow("stored warehouse shows its kind's name") << "4" << QStringList{} << 0 << "Склад" << "Склад";
}

void TestShopDialog::kindDaysAndName()
{
    QFETCH(QString, editId);
    QFETCH(QStringList, steps);
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    // The row's name is changed before the dialog opens, so the check proves the shown name comes
    // from the kind and not from the row.
    if (editId == "4")
        QVERIFY(f.tdb.exec("UPDATE shops SET name='Stock 4' WHERE id=4"));
    QString id = editId;
    QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
    for (const QString &s : steps) {
        // section(':', 1) returns everything after the first colon, so "name:Typed" gives "Typed".
        const QString arg = s.section(':', 1);
        // Any step that is neither "type:" nor "days:" is taken as a name.
        if (s.startsWith("type:"))
            w<QComboBox>(&d, "cb_type")->setCurrentIndex(arg.toInt());
        else if (s.startsWith("days:"))
            w<QSpinBox>(&d, "sp_day_cycle")->setValue(arg.toInt());
        else
            w<QLineEdit>(&d, "le_name")->setText(arg);
    }
    // QTEST compares against the column of the same name in the current data row.
    QTEST(w<QSpinBox>(&d, "sp_day_cycle")->value(), "days");
    QTEST(w<QLineEdit>(&d, "le_name")->text(), "name");
    QTEST(w<QComboBox>(&d, "cb_type")->currentText(), "kind");
}

// A new record with every field filled; the stored row is then compared column by column.
void TestShopDialog::insertStoresEverything()
{
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    QString id;
    QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
    w<QLineEdit>(&d, "le_address")->setText("Kharkiv, New 9");
    w<QLineEdit>(&d, "le_name")->setText("New");
    w<QComboBox>(&d, "cb_group")->setCurrentText("South");
    w<QComboBox>(&d, "cb_dayupdate")->setCurrentText("Середа");
    const char *lines[] = {"le_title1", "le_title2", "le_title3", "le_title4", "le_end1", "le_end2"};
    for (const char *l : lines)
        w<QLineEdit>(&d, l)->setText(QString("Рядок ") + l);
    w<QLineEdit>(&d, "le_network")->setText("192.168.10.1");
    w<QComboBox>(&d, "cb_blok")->setCurrentText("Так");
    // A cycle of 14 keeps the shop kind, because only 0 and -1 switch the kind. The days change
    // still resets the name, though, so the name is typed again.
    w<QSpinBox>(&d, "sp_day_cycle")->setValue(14);
    // The days change put the name back to the (empty) name at opening.
    w<QLineEdit>(&d, "le_name")->setText("New");
    // Calling the OK slot directly, without exec(), runs the save. Afterwards result() is 1 when
    // the row was stored.
    d.btok();
    QCOMPARE(f.sink.shown(), QStringList());
    QCOMPARE(d.result(), 1);
    QVERIFY(!id.isEmpty());
    // The expected text holds the selected columns joined by '|'. "South" is stored as group 3,
    // "Середа" as day 3 and "Так" as block 1, and sum_cash starts at 0.
    QCOMPARE(f.row("SELECT address,name,group_shop,day_update,one_str_title,two_str_title,three_str_title,"
                   "four_str_title,one_str_bottom,two_str_bottom,network_shop,count_day_cycle,block,sum_cash "
                   "FROM shops WHERE id=" + id),
             QString("Kharkiv, New 9|New|3|3|Рядок le_title1|Рядок le_title2|Рядок le_title3|Рядок le_title4|"
                     "Рядок le_end1|Рядок le_end2|192.168.10.1|14|1|0"));
}

void TestShopDialog::untouchedGatewayIsNull()
{
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    QStringList ids;
    // Two shops without a gateway: the unique index must not refuse the second.
    for (const QString &addr : {QString("Gatewayless 1"), QString("Gatewayless 2")}) {
        QString id;
        QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
        w<QLineEdit>(&d, "le_address")->setText(addr);
        // An untouched gateway field reads back as the bare mask "...". That text must be stored
        // as NULL, not as a string.
        QCOMPARE(w<QLineEdit>(&d, "le_network")->text(), QString("..."));
        d.btok();
        QCOMPARE(d.result(), 1);
        ids << id;
    }
    QCOMPARE(f.sink.shown(), QStringList());
    // IFNULL turns NULL into the text NULL, so a NULL and an empty string can be told apart in the
    // comparison.
    QCOMPARE(f.column("SELECT IFNULL(network_shop,'NULL') FROM shops WHERE id IN (" + ids.join(',') + ")"),
             QStringList({"NULL", "NULL"}));
    // Clearing a stored gateway in an edit stores NULL as well.
    QString id = "1";
    QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
    // Row 1 is opened with its stored gateway, and the field is emptied before the save.
    w<QLineEdit>(&d, "le_network")->clear();
    d.btok();
    QCOMPARE(d.result(), 1);
    QCOMPARE(f.one("SELECT IFNULL(network_shop,'NULL') FROM shops WHERE id=1"), QString("NULL"));
    // No day chosen stores none.
    QCOMPARE(f.column("SELECT IFNULL(day_update,'NULL') FROM shops WHERE id IN (" + ids.join(',') + ")"),
             QStringList({"NULL", "NULL"}));
}

void TestShopDialog::uniqueAddress_data()
{
    // An empty editId means an insert; otherwise it is the id of the shop to edit. The saved
    // column says whether the save should succeed.
    QTest::addColumn<QString>("editId"); // empty: insert
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("saved");

    QTest::newRow("insert, taken") << "" << "Kyiv, Main 1" << false;
    // The address check also covers shops in groups the user cannot see, so their addresses are
    // refused as well.
    QTest::newRow("insert, taken by a shop the user cannot see") << "" << "Hidden shop" << false;
    QTest::newRow("insert, free") << "" << "Kyiv, Main 100" << true;
    QTest::newRow("update to another shop's address") << "1" << "Lviv, Market 3" << false;
    // An update may keep its own address: the check does not count the row being edited against
    // itself.
    QTest::newRow("update keeping its own address") << "1" << "Kyiv, Main 1" << true;
    QTest::newRow("update to a free address") << "1" << "Kyiv, Main 1a" << true;
}

void TestShopDialog::uniqueAddress()
{
    QFETCH(QString, editId);
    QFETCH(QString, address);
    QFETCH(bool, saved);
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    // A snapshot of every id:address pair, so a refused save can be shown to have changed nothing.
    const QString before = f.column("SELECT CONCAT(id,':',address) FROM shops ORDER BY id").join(',');
    QString id = editId;
    QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
    w<QLineEdit>(&d, "le_address")->setText(address);
    // The gateway is cleared so it is stored as NULL, which the unique index accepts more than
    // once. That leaves the address as the only thing that decides the outcome.
    w<QLineEdit>(&d, "le_network")->clear();
    d.btok();
    QCOMPARE(d.result(), saved ? 1 : 0);
    if (saved) {
        QCOMPARE(f.sink.shown(), QStringList());
        QCOMPARE(f.one("SELECT address FROM shops WHERE id=" + id), address);
    } else {
        // Each sink entry is a number, a '|' and the message text.
        QCOMPARE(f.sink.shown(), QStringList({"1|Адреса магазину вже існує в базі!"}));
        QCOMPARE(f.column("SELECT CONCAT(id,':',address) FROM shops ORDER BY id").join(','), before);
    }
}

// Three refused saves: an empty address on insert, no group to choose, and an address cleared on
// edit. The row count and row 3 must stay as they were.
void TestShopDialog::emptyAddressOrGroupRefused()
{
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    const QString count = f.one("SELECT COUNT(*) FROM shops");
    {
        QString id;
        QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
        // The untouched new dialog has an empty address, so OK is refused.
        d.btok();
        QCOMPARE(f.sink.shown(), QStringList({"1|Адреса магазину не може бути пустою"}));
    }
    // The sink is cleared between cases, so each check sees only its own messages.
    f.sink.clear();
    {
        // The user's group list is emptied before the dialog is built, so the group combo opens
        // with nothing to offer.
        f.user->lstGroup.clear();
        QString id;
        QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
        w<QLineEdit>(&d, "le_address")->setText("No group");
        d.btok();
        QCOMPARE(d.result(), 0);
        // No group to choose: the message says where the list comes from.
        QCOMPARE(f.sink.shown(),
                 QStringList({"1|Немає доступних груп магазинів. Створіть групу (Таблиці → Групи магазинів), позначте її "
                              "у своїй групі прав доступу (Сервіс → Групи прав доступу), збережіть і відкрийте це "
                              "вікно знову."}));
    }
    f.sink.clear();
    {
        QString id = "3";
        QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
        w<QLineEdit>(&d, "le_address")->clear();
        d.btok();
        QCOMPARE(f.sink.shown(), QStringList({"1|Адреса магазину не може бути пустою"}));
    }
    QCOMPARE(f.one("SELECT COUNT(*) FROM shops"), count);
    QCOMPARE(f.one("SELECT address FROM shops WHERE id=3"), QString("Lviv, Market 3"));
}

// kind is the index of the kind combo, and stored is the saved "name|count_day_cycle". A shop
// stores an empty name and a cycle of 1.
void TestShopDialog::warehouseAndOfficeStored_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("stored");
    QTest::newRow("office") << 0 << "Офіс|-1";
    QTest::newRow("warehouse") << 1 << "Склад|0";
    QTest::newRow("shop") << 2 << "|1";
}

void TestShopDialog::warehouseAndOfficeStored()
{
    QFETCH(int, kind);
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    QString id;
    QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
    w<QLineEdit>(&d, "le_address")->setText("Kind test");
    // The combo is first moved to an index other than the wanted one. This makes the second call a
    // real index change for every kind, including the shop kind it opens with.
    w<QComboBox>(&d, "cb_type")->setCurrentIndex(kind == 2 ? 0 : 2);
    w<QComboBox>(&d, "cb_type")->setCurrentIndex(kind);
    d.btok();
    QCOMPARE(d.result(), 1);
    QTEST(f.row("SELECT name,count_day_cycle FROM shops WHERE id=" + id), "stored");
}

void TestShopDialog::editShowsStoredRowAndKeepsUnofferedGroup_data()
{
    // groupShown is the combo text the dialog shows for the row, and groupStored is group_shop
    // after saving, with NULL written as text.
    QTest::addColumn<QString>("editId");
    QTest::addColumn<QString>("groupShown");
    QTest::addColumn<QString>("groupStored");

    QTest::newRow("permitted group") << "3" << "South" << "3";
    // Row 5 is in group 1, which a new dialog does not offer, yet the edit shows it and keeps it.
    QTest::newRow("group 1 is kept") << "5" << "default" << "1";
    QTest::newRow("group outside the permission is kept") << "6" << "Hidden" << "4";
    // Row 7's group is set to NULL below, so the combo shows nothing and the save leaves NULL.
    QTest::newRow("no group stays none") << "7" << "" << "NULL";
}

void TestShopDialog::editShowsStoredRowAndKeepsUnofferedGroup()
{
    QFETCH(QString, editId);
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    if (editId == "7")
        QVERIFY(f.tdb.exec("UPDATE shops SET group_shop=NULL WHERE id=7"));
    // The printed lines and update day 5 are filled in, so the dialog has stored values to show.
    // Day 5 appears as "П'ятниця".
    QVERIFY(f.tdb.exec("UPDATE shops SET one_str_title='T1',two_str_title='T2',three_str_title='T3',"
                       "four_str_title='T4',one_str_bottom='B1',two_str_bottom='B2',day_update=5 WHERE id=" + editId));
    const QString columns = "SELECT address,name,group_shop,day_update,one_str_title,two_str_title,three_str_title,"
                            "four_str_title,one_str_bottom,two_str_bottom,network_shop,sum_cash,count_day_cycle,"
                            "block,info_block FROM shops WHERE id=" + editId;
    // The row is taken before opening, so saving unchanged fields can be compared against it.
    const QString before = f.row(columns);
    QString id = editId;
    QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
    QCOMPARE(d.windowTitle(), "Редагування запису №" + editId);
    QTEST(w<QComboBox>(&d, "cb_group")->currentText(), "groupShown");
    QCOMPARE(w<QComboBox>(&d, "cb_dayupdate")->currentText(), QString("П'ятниця"));
    QCOMPARE(w<QLineEdit>(&d, "le_title1")->text(), QString("T1"));
    QCOMPARE(w<QLineEdit>(&d, "le_end2")->text(), QString("B2"));
    d.btok();
    QCOMPARE(d.result(), 1);
    QCOMPARE(f.sink.shown(), QStringList());
    QTEST(f.one("SELECT IFNULL(group_shop,'NULL') FROM shops WHERE id=" + editId), "groupStored");
    // Saving unchanged fields leaves the row as it was (the block of a NULL
    // row aside, which the dialog shows as "Ні").
    if (editId != "7")
        QCOMPARE(f.row(columns), before);
}

// A view-only user sees the row with OK disabled. Calling the slot directly still reaches the save
// path, which refuses and leaves the row unchanged.
void TestShopDialog::viewOnlyCannotSave()
{
    ShopsFixture f(PL_VIEW_ONLY);
    REQUIRE_FIXTURE(f);
    QString id = "1";
    QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
    QVERIFY(!w<QPushButton>(&d, "bt_ok")->isEnabled());
    QCOMPARE(w<QLineEdit>(&d, "le_address")->text(), QString("Kyiv, Main 1"));
    w<QLineEdit>(&d, "le_address")->setText("Changed");
    d.btok();
    QCOMPARE(d.result(), 0);
    QCOMPARE(f.sink.shown(), QStringList({"1|У доступі відмовлено!"}));
    QCOMPARE(f.one("SELECT address FROM shops WHERE id=1"), QString("Kyiv, Main 1"));
}

void TestShopDialog::closeAfterRefusedSaveReturnsZero()
{
    ShopsFixture f;
    REQUIRE_FIXTURE(f);
    QString id;
    QAddEdtShop d(nullptr, f.user, &f.db, &id, &f.sink, nullptr);
    int result = -1;
    // The callback runs while d.exec() below is running, as its comparison with &d checks. It
    // enters an address already taken, clicks OK, sees the dialog stay open after the refusal, and
    // closes it.
    zuvtest::modal::onNext([&](QWidget *dlg) {
        QCOMPARE(dlg, static_cast<QWidget *>(&d));
        w<QLineEdit>(dlg, "le_address")->setText("Kyiv, Main 1");
        w<QPushButton>(dlg, "bt_ok")->click();
        QVERIFY(dlg->isVisible());
        dlg->close();
    });
    // Closing after the refused save ends exec() with 0, and the refusal message is the only one
    // posted.
    result = d.exec();
    QCOMPARE(result, 0);
    QCOMPARE(f.sink.shown(), QStringList({"1|Адреса магазину вже існує в базі!"}));
}

QTEST_MAIN(TestShopDialog)
#include "test_shopdialog.moc"
