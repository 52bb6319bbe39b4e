// The equipment dialog against the real server: the CashDrive code, the
// advertising string per shop, the address proposed from the shop's
// gateway, the stored shop kept on edit, and view-only users.
#include <QApplication>
#include <QChar>
#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTest>

#include "shopsfixture.h"
#include "tab_table/qtabkass.h"

// Each test builds a fresh Env, so every case starts from the seeded rows. It drives the dialog
// through child widgets found by object name, calls btok(), and checks result(), the sink's
// messages and what landed in kassa.
class TestKassDialog : public QObject
{
    Q_OBJECT

    template <typename T>
    static T *w(QWidget *d, const char *name)
    {
        // Finds a child widget of the dialog by its object name.
        return zuvtest::child<T>(d, name);
    }
    // A proposed address that the user has not accepted is drawn in gray active text; the tests
    // use this to tell a proposal from a real value.
    static bool isGray(QLineEdit *e) { return e->palette().color(QPalette::Active, QPalette::Text) == Qt::gray; }

    // Pairs a fixture with a QTabKass built on the fixture's database, user, sink and settings,
    // which the dialogs take as their parent tab.
    struct Env {
        ShopsFixture f;
        std::unique_ptr<QTabKass> tab;
        // kassLevel becomes the user's level for the devices tab; the shops tab stays at full
        // access.
        explicit Env(int kassLevel = PL_FULL)
            : f(PL_FULL, kassLevel)
        {
            // The tab exists only when the fixture is ok, so every test calls REQUIRE_FIXTURE
            // before open().
            if (f.ok())
                tab.reset(new QTabKass(&f.db, f.user, &f.sink, f.set.get(), nullptr));
            // Building the tab may post messages; they are cleared so that tests start from an
            // empty sink.
            f.sink.clear();
        }
        // An empty id opens an add and a non-empty one opens an edit of that kassa row. After a
        // saved add, the new id is read back through the same pointer. shop is the shop proposed
        // for an add; tests pass 0 when proposing none.
        std::unique_ptr<QAddEdtKass> open(QString *id, unsigned shop = 0)
        {
            QString select;
            return std::unique_ptr<QAddEdtKass>(new QAddEdtKass(tab.get(), &f.db, id, select, &f.sink, nullptr, shop));
        }
    };

private slots:
    void cashdriveCode_data();
    void cashdriveCode();
    void advertisingUniqueWithinShop_data();
    void advertisingUniqueWithinShop();
    void emptyFieldsRefusedInOrder();
    void gatewayProposal_data();
    void gatewayProposal();
    void proposalOnEditWithoutAddress();
    void shopsOfferedAreShopsProper();
    void editShowsAndKeepsStoredRow();
    void editKeepsShopNotOffered_data();
    void editKeepsShopNotOffered();
    void moveIsTold_data();
    void moveIsTold();
    void refusedEditKeepsDialog();
    void textLimits();
    void viewOnlyCannotSave();
    void noGroupsToChoose();
};

// Typed codes are zero-padded to three digits ("7" gives "007", "42" gives "042"), and an empty
// field stores "000". "000" is shared by most seeded devices, so it is exempt from uniqueness.
// Device 1 is the only holder of "001", so both "1" and "001" are refused unless device 1 itself
// is edited.
void TestKassDialog::cashdriveCode_data()
{
    QTest::addColumn<QString>("editId"); // empty: add
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty: refused as taken

    QTest::newRow("7 padded") << "" << "7" << "007";
    QTest::newRow("42 padded") << "" << "42" << "042";
    QTest::newRow("empty is 000") << "" << "" << "000";
    QTest::newRow("000 may repeat") << "" << "000" << "000";
    QTest::newRow("taken code refused") << "" << "1" << "";
    QTest::newRow("taken code, typed in full") << "" << "001" << "";
    QTest::newRow("own code kept on edit") << "1" << "001" << "001";
    QTest::newRow("edit to a code another device has") << "2" << "1" << "";
    QTest::newRow("edit to 000") << "1" << "" << "000";
}

void TestKassDialog::cashdriveCode()
{
    QFETCH(QString, editId);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Env e;
    REQUIRE_FIXTURE(e.f);
    QString id = editId;
    auto d = e.open(&id, 3);
    // An add with an empty advertising string would be refused on that field first, so adds get
    // one; edits keep the stored string.
    if (editId.isEmpty())
        w<QLineEdit>(d.get(), "le_advertising")->setText("Kasa code");
    w<QLineEdit>(d.get(), "le_cashdrive")->setText(typed);
    const QString before = e.f.one("SELECT COUNT(*) FROM kassa");
    d->btok();
    // A refusal leaves the dialog open with exactly one message and no row added, and "001" stays
    // held by a single device.
    if (stored.isEmpty()) {
        QCOMPARE(d->result(), 0);
        QCOMPARE(e.f.sink.shown(), QStringList({"1|Код CashDrive повинен бути унікальним!"}));
        QCOMPARE(e.f.one("SELECT COUNT(*) FROM kassa"), before);
        QCOMPARE(e.f.one("SELECT COUNT(*) FROM kassa WHERE cashdrive_code='001'"), QString("1"));
    } else {
        QCOMPARE(e.f.sink.shown(), QStringList());
        QCOMPARE(d->result(), 1);
        QVERIFY(!id.isEmpty());
        // id now holds the new row's id after an add, or the edited id.
        QCOMPARE(e.f.one("SELECT cashdrive_code FROM kassa WHERE id=" + id), stored);
    }
}

// Shop 1 holds "Kasa 1" and "Camera", and shop 3 holds "Kasa 1". Uniqueness is per shop, so
// "Camera" is free in shop 3. Device 1 may keep its own string but may not take that of device 2,
// its sibling.
void TestKassDialog::advertisingUniqueWithinShop_data()
{
    QTest::addColumn<QString>("editId");
    QTest::addColumn<unsigned>("shop");
    QTest::addColumn<QString>("advertising");
    QTest::addColumn<bool>("saved");

    QTest::newRow("same shop, taken") << "" << 1u << "Kasa 1" << false;
    QTest::newRow("other shop, same string") << "" << 3u << "Camera" << true;
    QTest::newRow("same shop, new string") << "" << 1u << "Kasa 2" << true;
    QTest::newRow("edit unchanged") << "1" << 0u << "Kasa 1" << true;
    QTest::newRow("edit to a sibling's string") << "1" << 0u << "Camera" << false;
}

void TestKassDialog::advertisingUniqueWithinShop()
{
    QFETCH(QString, editId);
    QFETCH(unsigned, shop);
    QFETCH(QString, advertising);
    QFETCH(bool, saved);
    Env e;
    REQUIRE_FIXTURE(e.f);
    QString id = editId;
    auto d = e.open(&id, shop);
    // Opening the dialog can post messages, as noGroupsToChoose shows; clearing leaves only btok's
    // output.
    e.f.sink.clear();
    w<QLineEdit>(d.get(), "le_advertising")->setText(advertising);
    d->btok();
    QCOMPARE(d->result(), saved ? 1 : 0);
    if (saved) {
        QCOMPARE(e.f.sink.shown(), QStringList());
        QCOMPARE(e.f.one("SELECT advertising_str FROM kassa WHERE id=" + id), advertising);
    } else {
        QCOMPARE(e.f.sink.shown(),
                 QStringList({"1|Рекламний рядок ідентифікації каси повинен бути унікальним в межах одного магазину!"}));
    }
}

// With no groups there is no shop. Each btok reports only the first failing check: first the empty
// advertising string, then, once that is filled, the missing shop address.
void TestKassDialog::emptyFieldsRefusedInOrder()
{
    Env e;
    REQUIRE_FIXTURE(e.f);
    e.f.user->lstGroup.clear();
    QString id;
    auto d = e.open(&id);
    QCOMPARE(e.f.sink.shown(), QStringList({"1|Не має доступних груп!"}));
    e.f.sink.clear();
    d->btok();
    QCOMPARE(e.f.sink.shown(), QStringList({"1|Рекламний рядок ідентифікації каси не може бути порожній!"}));
    e.f.sink.clear();
    w<QLineEdit>(d.get(), "le_advertising")->setText("X");
    d->btok();
    QCOMPARE(e.f.sink.shown(), QStringList({"1|Адреса магазину не може бути порожня!"}));
    QCOMPARE(d->result(), 0);
}

void TestKassDialog::gatewayProposal_data()
{
    QTest::addColumn<QString>("action"); // none, focus, type, clear
    QTest::addColumn<QString>("stored");

    QTest::newRow("untouched") << "none" << "NULL";
    QTest::newRow("focused and left") << "focus" << "NULL";
    QTest::newRow("typed after the proposal") << "type" << "10.0.1.77";
    QTest::newRow("deleted") << "clear" << "NULL";
}

void TestKassDialog::gatewayProposal()
{
    QFETCH(QString, action);
    Env e;
    REQUIRE_FIXTURE(e.f);
    QString id;
    auto d = e.open(&id, 1);
    auto *ip = w<QLineEdit>(d.get(), "le_ip");
    QCOMPARE(ip->text(), QString("10.0.1."));
    QVERIFY(isGray(ip));
    QCOMPARE(w<QComboBox>(d.get(), "cb_shop")->currentText(), QString("Kyiv, Main 1"));
    QCOMPARE(w<QComboBox>(d.get(), "cb_group")->currentText(), QString("North"));
    // Focus changes take effect only in an active window, so the dialog is shown and the test
    // waits for activation.
    d->show();
    QVERIFY(QTest::qWaitForWindowActive(d.get()));
    if (action == "focus") {
        // Entering the field shows the proposal in normal color; leaving with the text unchanged
        // turns it gray again.
        ip->setFocus();
        QVERIFY(!isGray(ip));
        w<QLineEdit>(d.get(), "le_advertising")->setFocus();
        QVERIFY(isGray(ip));
    } else if (action == "type") {
        ip->setFocus();
        // The cursor is moved past the proposed prefix, so the keys append to it rather than
        // replacing it.
        ip->end(false);
        QTest::keyClicks(ip, "77");
        w<QLineEdit>(d.get(), "le_advertising")->setFocus();
        QVERIFY(!isGray(ip));
    } else if (action == "clear") {
        ip->setFocus();
        ip->clear();
    }
    w<QLineEdit>(d.get(), "le_advertising")->setText("Gateway test");
    d->btok();
    QCOMPARE(e.f.sink.shown(), QStringList());
    QCOMPARE(d->result(), 1);
    // IFNULL maps NULL to the text "NULL", so an empty address compares with the data column.
    QTEST(e.f.one("SELECT IFNULL(ip_address,'NULL') FROM kassa WHERE id=" + id), "stored");
}

void TestKassDialog::proposalOnEditWithoutAddress()
{
    Env e;
    REQUIRE_FIXTURE(e.f);
    {
        // Device 3 has no address; its shop's gateway is 10.0.3.1.
        QString id = "3";
        auto d = e.open(&id);
        QCOMPARE(w<QLineEdit>(d.get(), "le_ip")->text(), QString("10.0.3."));
        QVERIFY(isGray(w<QLineEdit>(d.get(), "le_ip")));
        d->btok();
        QCOMPARE(d->result(), 1);
        QCOMPARE(e.f.one("SELECT IFNULL(ip_address,'NULL') FROM kassa WHERE id=3"), QString("NULL"));
    }
    {
        // A stored address is never gray and is kept.
        QString id = "1";
        auto d = e.open(&id);
        QCOMPARE(w<QLineEdit>(d.get(), "le_ip")->text(), QString("10.0.1.11"));
        QVERIFY(!isGray(w<QLineEdit>(d.get(), "le_ip")));
        d->btok();
        QCOMPARE(e.f.one("SELECT ip_address FROM kassa WHERE id=1"), QString("10.0.1.11"));
    }
    QCOMPARE(e.f.sink.shown(), QStringList());
    // A shop without a gateway proposes nothing and says so.
    QVERIFY(e.f.tdb.exec("UPDATE shops SET network_shop=NULL WHERE id=3"));
    QString id;
    auto d = e.open(&id, 3);
    QCOMPARE(w<QLineEdit>(d.get(), "le_ip")->text(), QString());
    QCOMPARE(e.f.sink.shown(), QStringList({"1|Не коректна ip адреса шлюзу;"}));
}

void TestKassDialog::shopsOfferedAreShopsProper()
{
    Env e;
    REQUIRE_FIXTURE(e.f);
    QString id;
    auto d = e.open(&id);
    auto *shop = w<QComboBox>(d.get(), "cb_shop");
    QStringList shops;
    for (int i = 0; i < shop->count(); ++i)
        shops << shop->itemText(i);
    // Shop 4 is excluded because its count_day_cycle is 0. Blocked shop 2 is still offered. North
    // comes first, so its shops show when no shop is proposed.
    QCOMPARE(shops, QStringList({"Kyiv, Main 1", "Kyiv, Side 2"})); // no warehouse
    // Changing the group refills the shop list with that group's shops only.
    w<QComboBox>(d.get(), "cb_group")->setCurrentText("South");
    shops.clear();
    for (int i = 0; i < shop->count(); ++i)
        shops << shop->itemText(i);
    QCOMPARE(shops, QStringList({"Lviv, Market 3", "Odesa, O'Brien 50%_x"}));
    QCOMPARE(w<QLineEdit>(d.get(), "le_ip")->text(), QString()); // nothing proposed on a change
}

void TestKassDialog::editShowsAndKeepsStoredRow()
{
    Env e;
    REQUIRE_FIXTURE(e.f);
    // Non-default values in every column let the whole-row comparison catch any column that a save
    // with no changes would rewrite.
    QVERIFY(e.f.tdb.exec("UPDATE kassa SET head_edit=1,block=1,info_block='note' WHERE id=1"));
    const QString before = e.f.row("SELECT * FROM kassa WHERE id=1");
    QString id = "1";
    auto d = e.open(&id, 3); // an edit ignores the proposed shop
    QCOMPARE(d->windowTitle(), QString("Редагування запису №1"));
    QCOMPARE(w<QComboBox>(d.get(), "cb_shop")->currentText(), QString("Kyiv, Main 1"));
    // Device 1's stored id_type 2 is shown as "РРО", and block 1 and head_edit 1 are shown as
    // "Так".
    QCOMPARE(w<QComboBox>(d.get(), "cb_type_dev")->currentText(), QString("РРО"));
    QCOMPARE(w<QComboBox>(d.get(), "cb_block")->currentText(), QString("Так"));
    QCOMPARE(w<QComboBox>(d.get(), "cb_head_edit")->currentText(), QString("Так"));
    QCOMPARE(w<QLineEdit>(d.get(), "le_number")->text(), QString("N1"));
    QCOMPARE(w<QLineEdit>(d.get(), "le_info")->text(), QString("note"));
    d->btok();
    QCOMPARE(d->result(), 1);
    QCOMPARE(e.f.row("SELECT * FROM kassa WHERE id=1"), before);
    // "інше" stores no type.
    auto d2 = e.open(&id);
    w<QComboBox>(d2.get(), "cb_type_dev")->setCurrentIndex(0);
    d2->btok();
    QCOMPARE(e.f.one("SELECT IFNULL(id_type,'NULL') FROM kassa WHERE id=1"), QString("NULL"));
    QCOMPARE(e.f.sink.shown(), QStringList());
}

// These are three ways an edited device's shop can be missing from the offered list: the shop has
// count_day_cycle 0, it sits in group 1, or its group is not in the user's list. The stored shop
// is still shown, and saving another field keeps id_shop.
void TestKassDialog::editKeepsShopNotOffered_data()
{
    QTest::addColumn<QString>("editId");
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QString>("shopShown");
    QTest::addColumn<QString>("shopStored");

    QTest::newRow("shop became a warehouse")
        << "1" << "UPDATE shops SET count_day_cycle=0 WHERE id=1" << "Kyiv, Main 1" << "1";
    QTest::newRow("shop in group 1") << "4" << "" << "Default shop" << "5";
    QTest::newRow("shop in a group the user cannot see") << "5" << "" << "Hidden shop" << "6";
}

void TestKassDialog::editKeepsShopNotOffered()
{
    QFETCH(QString, editId);
    QFETCH(QString, prepare);
    Env e;
    REQUIRE_FIXTURE(e.f);
    if (!prepare.isEmpty())
        QVERIFY(e.f.tdb.exec(prepare));
    QString id = editId;
    auto d = e.open(&id);
    QTEST(w<QComboBox>(d.get(), "cb_shop")->currentText(), "shopShown");
    w<QLineEdit>(d.get(), "le_model")->setText("Changed");
    d->btok();
    QCOMPARE(e.f.sink.shown(), QStringList());
    QCOMPARE(d->result(), 1);
    QTEST(e.f.one("SELECT id_shop FROM kassa WHERE id=" + editId), "shopStored");
    QCOMPARE(e.f.one("SELECT model FROM kassa WHERE id=" + editId), QString("Changed"));
}

void TestKassDialog::moveIsTold_data()
{
    QTest::addColumn<QString>("editId"); // empty: a new device
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("shop");
    QTest::addColumn<QString>("stored"); // kassa.id_shop afterwards
    QTest::addColumn<QStringList>("shown");
    // %1 is the device id, %2 its advertising string, %3 the old shop's address and %4 the new
    // shop's address. %3 appears twice because the open shift stays in the old shop.
    const QString told = "1|Касу №%1 «%2» перенесено з магазину «%3» в магазин «%4».\n"
                         "Каса перейде в новий магазин з наступної зміни: відкриту зміну вона до Z-звіту веде "
                         "в магазині «%3».";
    QTest::newRow("to a shop of another group")
        << "1" << "South" << "Odesa, O'Brien 50%_x" << "7"
        << QStringList{told.arg("1", "Kasa 1", "Kyiv, Main 1", "Odesa, O'Brien 50%_x")};
    QTest::newRow("within its group") << "1" << "North" << "Kyiv, Side 2" << "2"
                                      << QStringList{told.arg("1", "Kasa 1", "Kyiv, Main 1", "Kyiv, Side 2")};
    // Device 4 sits in shop 5, which is never offered, yet it can still be moved into an offered
    // shop.
    QTest::newRow("from a shop not offered to shop 1")
        << "4" << "North" << "Kyiv, Main 1" << "1"
        << QStringList{told.arg("4", "Kasa D", "Default shop", "Kyiv, Main 1")};
    QTest::newRow("edited, shop kept") << "1" << "North" << "Kyiv, Main 1" << "1" << QStringList();
    QTest::newRow("added") << "" << "South" << "Lviv, Market 3" << "3" << QStringList();
}

// The office tells a move of a device to another shop, and when the till
// takes it; an edit that keeps the shop and a new device tell nothing.
void TestKassDialog::moveIsTold()
{
    QFETCH(QString, editId);
    QFETCH(QString, group);
    QFETCH(QString, shop);
    Env e;
    REQUIRE_FIXTURE(e.f);
    QString id = editId;
    auto d = e.open(&id);
    if (editId.isEmpty())
        w<QLineEdit>(d.get(), "le_advertising")->setText("New till");
    // The group is set first because changing it refills the shop list.
    w<QComboBox>(d.get(), "cb_group")->setCurrentText(group);
    w<QComboBox>(d.get(), "cb_shop")->setCurrentText(shop);
    // On a non-editable combo, setCurrentText changes nothing when no item matches, so this check
    // confirms that the shop was really selected.
    QCOMPARE(w<QComboBox>(d.get(), "cb_shop")->currentText(), shop);
    e.f.sink.clear();
    d->btok();
    QCOMPARE(d->result(), 1);
    QTEST(e.f.sink.shown(), "shown");
    QTEST(e.f.one("SELECT id_shop FROM kassa WHERE id=" + id), "stored");
}

// A write the server refuses, the shop kept: the dialog stays open with the
// server's refusal and no word of a move.
void TestKassDialog::refusedEditKeepsDialog()
{
    Env e;
    REQUIRE_FIXTURE(e.f);
    // Every update of kassa is refused with SQLSTATE 45000; the dialog's message is expected to
    // carry the server's error number 1644.
    QVERIFY(e.f.tdb.exec("CREATE TRIGGER refuse BEFORE UPDATE ON kassa FOR EACH ROW "
                         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'"));
    QString id = "1";
    auto d = e.open(&id);
    w<QLineEdit>(d.get(), "le_model")->setText("Changed");
    // result() starts at 0, so a 0 after btok shows the dialog did not accept.
    d->setResult(0);
    d->btok();
    QCOMPARE(d->result(), 0);
    const QStringList shown = e.f.sink.shown();
    // Exactly one message is expected: the refusal, with no move notice.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains("помилка 1644") && shown.first().endsWith("Зміни не записано."),
             qPrintable(shown.first()));
}

void TestKassDialog::textLimits()
{
    Env e;
    REQUIRE_FIXTURE(e.f);
    QString id;
    auto d = e.open(&id, 1);
    QCOMPARE(w<QLineEdit>(d.get(), "le_advertising")->maxLength(), 50);
    QCOMPARE(w<QLineEdit>(d.get(), "le_marka")->maxLength(), 50);
    QCOMPARE(w<QLineEdit>(d.get(), "le_model")->maxLength(), 50);
    QCOMPARE(w<QLineEdit>(d.get(), "le_number")->maxLength(), 50);
    QCOMPARE(w<QLineEdit>(d.get(), "le_info")->maxLength(), 150);
    QCOMPARE(w<QLineEdit>(d.get(), "le_cashdrive")->maxLength(), 3);
    // A note of the column's full length is stored whole.
    w<QLineEdit>(d.get(), "le_advertising")->setText("Long note");
    // setText truncates to maxLength, so 200 characters outside ASCII become 150, and the column
    // must hold all of them.
    w<QLineEdit>(d.get(), "le_info")->setText(QString(200, QChar(0x0416)));
    d->btok();
    QCOMPARE(d->result(), 1);
    QCOMPARE(e.f.one("SELECT info_block FROM kassa WHERE id=" + id), QString(150, QChar(0x0416)));
}

// The disabled OK button alone does not stop a save: calling btok directly is still refused with
// an access-denied message, and the row is unchanged.
void TestKassDialog::viewOnlyCannotSave()
{
    Env e(PL_VIEW_ONLY);
    REQUIRE_FIXTURE(e.f);
    QString id = "1";
    auto d = e.open(&id);
    QVERIFY(!w<QPushButton>(d.get(), "bt_ok")->isEnabled());
    QCOMPARE(w<QLineEdit>(d.get(), "le_advertising")->text(), QString("Kasa 1"));
    w<QLineEdit>(d.get(), "le_advertising")->setText("Changed");
    d->btok();
    QCOMPARE(d->result(), 0);
    QCOMPARE(e.f.sink.shown(), QStringList({"1|У доступі відмовлено!"}));
    QCOMPARE(e.f.one("SELECT advertising_str FROM kassa WHERE id=1"), QString("Kasa 1"));
}

void TestKassDialog::noGroupsToChoose()
{
    Env e;
    REQUIRE_FIXTURE(e.f);
    // Group 1 is never offered, so a user limited to it gets empty group and shop lists and a
    // message on opening.
    e.f.user->lstGroup = QStringList{"1"};
    QString id;
    auto d = e.open(&id);
    QCOMPARE(w<QComboBox>(d.get(), "cb_group")->count(), 0);
    QCOMPARE(w<QComboBox>(d.get(), "cb_shop")->count(), 0);
    QCOMPARE(e.f.sink.shown(), QStringList({"1|Не має доступних груп!"}));
}

// The dialogs are widgets, so the test runs under a full QApplication created by QTEST_MAIN.
QTEST_MAIN(TestKassDialog)
#include "test_kassdialog.moc"
