// The goods-movement tab: shop choice, the four modes, shifts and numbering,
// the goods search with its prices and promotions.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>

#include "modal.h"
#include "managment/qmanagment.h"
#include "regsalefixture.h"
#include <QTabWidget>

namespace modal = zuvtest::modal;

// Drives a QRegisterSale window through its shop choice, mode switches, shift and document
// numbering and goods search, checking widgets, models and database rows; each slot that needs
// data builds its own fixture, so no state passes between cases.
class TestRegisterSale : public QObject
{
    Q_OBJECT

    static QStringList boxesDuring(QMessageBox::StandardButton b, const std::function<void()> &step)
    {
        QStringList seen;
        // The answer is armed before the step runs, because the step may open a box that waits for
        // a reply; each box seen is recorded as "title|text", as the expected lists show, and
        // answered with b.
        modal::answer(b, &seen, 2000);
        step();
        // the caller compares what was seen
        static_cast<void>(QTest::qWaitFor([&seen] { return !seen.isEmpty(); }, 2000));
        // An empty list is a valid result, since shiftReadFailed expects no box at all, so the
        // wait's timeout is not treated as a failure.
        return seen;
    }
    static void chooseShop(QRegisterSale *win, const QString &group, const QString &shop)
    {
        // The group is set first because the shop box is refilled from the chosen group; in
        // shopChoice, "North" leaves only "Shop A".
        w<QComboBox>(win, "cb_group")->setCurrentText(group);
        w<QComboBox>(win, "cb_shop")->setCurrentText(shop);
    }
    // Goods of shop 1 for the search cases.
    static void seedGoods(RegSaleFixture &f)
    {
        // Goods 1 has two barcodes and stock in shops 1 and 5, so searches can show one row per
        // barcode and counts that must belong to shop 1 only.
        f.goods(1, "Bread white", 1000);
        f.goods(2, "Cheese", 25000, false, 2);
        f.goods(3, "Lux rags", 5000, false, 3);
        f.goods(4, "Write off", 100, true, 4);
        f.goods(5, "Grouped", 100, true, 1, 3);
        f.goods(6, "Blocked", 100, true, 1, 1, 1, false, 1);
        f.goods(7, "O'Brien tea", 500);
        // Goods 10 to 17 share the base price 9900, and the prices rows below override some of
        // them.
        for (int id = 10; id <= 17; ++id)
            f.goods(id, QString("Priced %1").arg(id), 9900);
        // Goods 20 and 21 are tied below to actions 2 and 3. Action 2 runs Monday to Friday from
        // 09:00 to 18:00 within 2026; action 3 has zero bounds and only Saturday.
        f.goods(20, "Promo period", 10000);
        f.goods(21, "Promo saturday", 10000);
        // Read with the search_data expectations, a price is chosen by lower priority first, then
        // a shop-1 row over a shop-0 row, then group 2 over group 1. Goods 13 gets 222 (priority
        // 0) over 444 (priority 1). Goods 15 gets the shop-1 444 over 555 and 666. Goods 16 gets
        // the group-2 555 over 666. Goods 11, priced only for shop 5, keeps 9900, shown as 99.00.
        f.exec("INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(1,'0012345678905'),(1,'4820000000001'),"
               "(7,'0000000000007');\n"
               "INSERT INTO prices(id_goods,id_shop,id_group,priority,price) VALUES"
               "(11,5,3,0,1),(11,5,3,1,2),"
               "(12,1,2,0,111),(12,0,2,0,222),(12,0,1,0,333),"
               "(13,0,2,0,222),(13,0,1,0,333),(13,1,2,1,444),"
               "(14,0,1,0,333),(14,1,2,1,444),"
               "(15,1,2,1,444),(15,0,2,1,555),(15,0,1,1,666),"
               "(16,0,2,1,555),(16,0,1,1,666),(17,0,1,1,666),(17,1,2,2,777);\n"
               "INSERT INTO action(id,name,id_type_action,val,datetime_start,datetime_end,week_day) VALUES"
               "(2,'Autumn 10%',2,1000,'2026-01-01 09:00:00','2026-12-31 18:00:00','Mon,Tue,Wed,Thu,Fri,'),"
               "(3,'Saturday 5%',2,500,0,0,'Sat,')");
        // The search shows these 5000 and 2000 as 5 and 2, while goods 2's 1500 shows as 1.500.
        f.inShop(1, 1, 5000, 2000);
        f.inShop(1, 2, 1500, 0);
        for (int id : {3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17})
            f.inShop(1, id, 0, 0);
        // The last argument links the goods to an action in shop 1; the promotion column shows the
        // action's name only while that action is in force.
        f.inShop(1, 20, 0, 0, 2);
        f.inShop(1, 21, 0, 0, 3);
        // Shop 5's stock of goods 1 must not leak into shop 1's rows, which still show 5 and 2.
        f.inShop(5, 1, 9000, 0);
    }

private slots:
    void shopChoice()
    {
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        auto win = f.window();
        auto *groups = w<QComboBox>(win.get(), "cb_group");
        auto *shops = w<QComboBox>(win.get(), "cb_shop");
        QStringList names;
        // Item order is not part of the check, so the names are sorted before comparing.
        for (int i = 0; i < groups->count(); ++i)
            names << groups->itemText(i);
        names.sort();
        QCOMPARE(names, QStringList({"North", "South"}));

        groups->setCurrentText("North");
        QCOMPARE(shops->count(), 1);
        QCOMPARE(shops->itemText(0), QString("Shop A"));
        // North's only shop gives shop 1 and desk 1, which the window stores as strings.
        QCOMPARE(win->idShop, QString("1"));
        QCOMPARE(win->idKass, QString("1"));

        groups->setCurrentText("South");
        QStringList south;
        for (int i = 0; i < shops->count(); ++i)
            south << shops->itemText(i);
        south.sort();
        QCOMPARE(south, QStringList({"Shop E", "Warehouse N"}));
        // The sink collects the messages the window shows; an empty list means the choices raised
        // no error.
        QVERIFY(f.sink.shown().isEmpty());
    }

    void noShopChosen()
    {
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        // Only group 1 visible: the shops the user may see, without the
        // head-edited test; a shop without such a desk gives no shop.
        f.user->lstGroup = QStringList{"1"};
        f.user->idShop = "2";
        auto win = f.window();
        // The group box is empty, yet the shop box still shows "Shop B" while idShop stays empty,
        // so the refusals below rest on idShop and not on the box text.
        QCOMPARE(w<QComboBox>(win.get(), "cb_group")->count(), 0);
        QCOMPARE(w<QComboBox>(win.get(), "cb_shop")->currentText(), QString("Shop B"));
        QVERIFY(win->idShop.isEmpty());
        for (const char *button : {"pb_admissionmode", "pb_salemode", "pb_moving"}) {
            // Each button raises exactly one warning, answered Ok, and leaves the mode at 0.
            const QStringList seen = boxesDuring(QMessageBox::Ok, [&] { w<QPushButton>(win.get(), button)->click(); });
            QCOMPARE(seen, QStringList{"Попередження|Магазин не вибрано!"});
            QCOMPARE(int(win->mode), 0);
        }
    }

    void busyShop()
    {
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        // The zero data_time marks an open shift, the same way numbering shows a newly opened
        // shift; id_user 2 makes it another user's shift.
        f.exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,data_time) VALUES(5,1,1,2,0)");
        auto win = f.window();
        chooseShop(win.get(), "North", "Shop A");
        const QStringList seen = boxesDuring(QMessageBox::Ok, [&] { win->admissionmode(); });
        QCOMPARE(seen, QStringList{"Магазин зайнятий!|З даним магазином працює інший користувач.\n"
                                   "Зачекайте або зв'яжіться з пітримкою."});
        QCOMPARE(int(win->mode), 0);
        // A refused switch leaves no shift id behind.
        QVERIFY(win->idZ().isEmpty());
        // The user's own open shift is taken over.
        f.exec("UPDATE z_zvit SET id_user=1");
        // No answer is armed, so this switch must pass without any box.
        win->salemode();
        QCOMPARE(int(win->mode), 2);
        // Both accessors give the shift that was taken over instead of opening a new one.
        QCOMPARE(win->idZ(), QString("5"));
        QCOMPARE(win->getIdZ(), QString("5"));
    }

    // The open shift that could not be read is no "none": the mode switch
    // stops with the failure shown, and goes on once the read succeeds.
    void shiftReadFailed()
    {
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        auto win = f.window();
        chooseShop(win.get(), "North", "Shop A");
        // Renaming the table makes the shift read fail without touching the window's connection.
        QVERIFY(f.exec("RENAME TABLE z_zvit TO z_zvit_away"));
        // The failure goes to the sink, not to a message box, so no box is seen.
        QCOMPARE(boxesDuring(QMessageBox::Ok, [&] { win->admissionmode(); }), QStringList());
        QCOMPARE(int(win->mode), 0);
        const QStringList shown = f.sink.shown();
        // The single sink message must start with the query-error text, end with the unread-data
        // notice, and contain no Latin letters as judged by hasLatin.
        QVERIFY2(shown.size() == 1
                     && shown.first().startsWith("0|Помилка запиту:\nБаза даних на сервері не відповідає цій версії")
                     && shown.first().endsWith("Дані не прочитано.") && !zuvtest::hasLatin(shown.first()),
                 qPrintable(shown.join('\n')));
        // With the table restored, the same window switches to admission, so the failed read left
        // nothing that blocks it.
        QVERIFY(f.exec("RENAME TABLE z_zvit_away TO z_zvit"));
        win->admissionmode();
        QCOMPARE(int(win->mode), 1);
    }

    // Each row gives a 1/0 flag per widget, separated by spaces, in the order of the names list
    // used by modeWidgets.
    void modeWidgets_data()
    {
        QTest::addColumn<int>("mode");
        // shown / enabled flags of the widgets below, in order
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("enabled");
        // cb_group cb_shop pb_OpenPeriod le_seerch tv_listgoods pb_del pb_ok pb_all_movi sp_all_count sp_sum
        // sp_disc_action cb_sklad_shop pb_salemode pb_admissionmode pb_moving
        QTest::newRow("no mode") << 0 << "1 1 0 1 1 1 1 0 0 0 0 0 1 1 1" << "1 1 1 0 0 0 0 1 1 1 1 1 1 1 1";
        // In every mode the group box is hidden, the shop box is disabled, and the button of the
        // current mode is the only mode button disabled. Admission also shows sp_all_count and
        // cb_sklad_shop.
        QTest::newRow("admission") << 1 << "0 1 1 1 1 1 1 0 1 0 0 1 1 1 1" << "1 0 1 1 1 1 1 1 1 1 1 1 1 0 1";
        // Sale shows sp_sum in place of admission's count and store boxes.
        QTest::newRow("sale") << 2 << "0 1 1 1 1 1 1 0 0 1 0 0 1 1 1" << "1 0 1 1 1 1 1 1 1 1 1 1 0 1 1";
        // Moving hides the goods list and pb_del and shows pb_all_movi.
        QTest::newRow("moving") << 3 << "0 1 1 1 0 0 1 1 0 0 0 0 1 1 1" << "1 0 1 1 1 1 1 1 1 1 1 1 1 1 0";
    }
    void modeWidgets()
    {
        QFETCH(int, mode);
        QFETCH(QString, shown);
        QFETCH(QString, enabled);
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        auto win = f.window();
        chooseShop(win.get(), "North", "Shop A");
        // Reached from another mode, so leftovers of that mode show up.
        win->movingmode();
        win->salemode();
        // enablechangshop stands for "no mode": it brings back the shop choice but leaves mode
        // unchanged.
        if (mode == 0)
            win->enablechangshop();
        else if (mode == 1)
            win->admissionmode();
        else if (mode == 3)
            win->movingmode();
        else
            win->admissionmode(), win->salemode();
        const QStringList names{"cb_group",       "cb_shop",       "pb_OpenPeriod", "le_seerch",   "tv_listgoods",
                                "pb_del",         "pb_ok",         "pb_all_movi",   "sp_all_count", "sp_sum",
                                "sp_disc_action", "cb_sklad_shop", "pb_salemode",   "pb_admissionmode", "pb_moving"};
        QStringList gotShown, gotEnabled;
        for (const QString &n : names) {
            QWidget *x = win->findChild<QWidget *>(n);
            QVERIFY2(x, qPrintable(n));
            // isHidden reads the widget's own flag, so the check does not depend on whether the
            // window is on screen.
            gotShown << (x->isHidden() ? "0" : "1");
            gotEnabled << (x->isEnabled() ? "1" : "0");
        }
        QCOMPARE(gotShown.join(' '), shown);
        QCOMPARE(gotEnabled.join(' '), enabled);
        const QString style = w<QPushButton>(win.get(), "pb_salemode")->styleSheet();
        // The green style appears only in sale mode and must be gone after leaving it.
        QCOMPARE(style.contains("#10DD10"), mode == 2);
        QCOMPARE(int(win->mode), mode == 0 ? 2 : mode); // no mode keeps the last value
    }

    // After many mode switches, one change of the search text must empty the goods list exactly
    // once; a handler connected again on each switch would show as extra signals.
    void oneSearchPerKeystroke()
    {
        RegSaleFixture f(seedGoods);
        REQUIRE_FIXTURE(f);
        auto win = f.window();
        chooseShop(win.get(), "North", "Shop A");
        // Seven switches, passing sale three times and admission twice, give any per-switch
        // connection several chances to pile up.
        for (auto step : {&QRegisterSale::admissionmode, &QRegisterSale::salemode, &QRegisterSale::movingmode,
                          &QRegisterSale::salemode, &QRegisterSale::enablechangshop, &QRegisterSale::salemode,
                          &QRegisterSale::admissionmode})
            (win.get()->*step)();
        auto *goods = win->modelGoods;
        QVERIFY(goods->rowCount() > 0);
        // Each emptying of the list emits rowsRemoved. The text "1" keeps some rows listed, so the
        // next search has rows to remove.
        QSignalSpy spy(goods, &QAbstractItemModel::rowsRemoved);
        // Each search empties the list once (the text keeps some goods listed).
        w<QLineEdit>(win.get(), "le_seerch")->setText("1");
        QCOMPARE(spy.count(), 1);
        spy.clear();
        // Toggling a search box reruns the search just as typing does.
        w<QCheckBox>(win.get(), "chb_name")->click();
        QCOMPARE(spy.count(), 1);
        // Moving: the document is the search's target.
        win->movingmode();
        QVERIFY(win->modelChek->rowCount() > 0);
        QSignalSpy moving(win->modelChek, &QAbstractItemModel::rowsRemoved);
        // In moving mode the search refills modelChek, so the goods list must see no removal.
        spy.clear();
        w<QLineEdit>(win.get(), "le_seerch")->setText("1");
        QCOMPARE(moving.count(), 1);
        QCOMPARE(spy.count(), 0);
    }

    void unpostedPrompt()
    {
        RegSaleFixture f(seedGoods);
        REQUIRE_FIXTURE(f);
        auto win = f.window();
        chooseShop(win.get(), "North", "Shop A");
        win->salemode();
        // Double-clicking the first goods row adds it to modelChek; processEvents runs any queued
        // work before the count is read.
        win->doubleClickedTvGoods(win->modelGoods->index(0, 0));
        QApplication::processEvents();
        QCOMPARE(win->modelChek->rowCount(), 1);
        // No keeps sale mode and the pending row.
        QStringList seen = boxesDuring(QMessageBox::No, [&] { win->admissionmode(); });
        QCOMPARE(seen, QStringList{"Ви впевненні|Є не проведені опереації. Відмінити їх?"});
        QCOMPARE(int(win->mode), 2);
        QCOMPARE(win->modelChek->rowCount(), 1);
        // Yes accepts dropping the pending rows; the box text was already checked, so seen is not
        // compared again.
        seen = boxesDuring(QMessageBox::Yes, [&] { win->movingmode(); });
        QCOMPARE(int(win->mode), 3);
        // Moving rows whose hall count was not changed are dropped silently.
        QVERIFY(win->modelChek->rowCount() > 0);
        win->salemode();
        QCOMPARE(int(win->mode), 2);
    }

    void numbering()
    {
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        auto win = f.window();
        chooseShop(win.get(), "North", "Shop A");
        // First shift of a desk, with the five rates frozen.
        QCOMPARE(win->getIdZ(), QString("1"));
        // The new shift row stores the tax rates current when it opened, with zero day fields and
        // a zero time.
        QCOMPARE(f.rows("SELECT id_zzvit,id_shop,id_kass,id_user,id_period,day,PDV_A,DOD_A,PDV_B,DOD_B,PDV_V,DOD_V,"
                        "PDV_G,DOD_G,PDV_D,DOD_D,CAST(data_time AS CHAR) FROM z_zvit"),
                 QStringList{"1|1|1|1|0|1|2000|0|2000|500|700|0|0|0|0|0|0000-00-00 00:00:00"});
        f.exec("UPDATE tax SET pdv_proc=1000 WHERE id=1");
        // Changing the tax afterwards leaves the stored 2000, so a shift keeps the rates it opened
        // with.
        QCOMPARE(f.one("SELECT PDV_A FROM z_zvit WHERE id_zzvit=1"), QString("2000"));
        // Seven closed shifts: the next is 8.
        f.exec("DELETE FROM z_zvit");
        // arg(i) fills both the id and the day, giving shifts 1 to 7, each closed at 20:00 on days
        // 1 to 7.
        for (int i = 1; i <= 7; ++i)
            f.exec(QString("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,data_time) "
                           "VALUES(%1,1,1,1,'2026-01-0%1 20:00:00')")
                       .arg(i));
        // setShift(0) drops the known shift, so getIdZ looks in the database again; with 7 closed
        // shifts it opens shift 8, now with the rate 1000.
        win->posts->setShift(0);
        QCOMPARE(win->getIdZ(), QString("8"));
        QCOMPARE(f.one("SELECT PDV_A FROM z_zvit WHERE id_zzvit=8"), QString("1000"));
        // A known shift is returned as it is.
        win->posts->setShift(42);
        QCOMPARE(win->getIdZ(), QString("42"));

        // Document numbers run over every kind and shop of the desk.
        QCOMPARE(win->getIdNewCheck(), QString("1"));
        f.exec("INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type) VALUES"
               "(1,1,1,4,0,1),(5,1,1,9,0,8),(1,2,1,50,0,1)");
        // Desk 1 has numbers 4 (shop 1, kind 1) and 9 (shop 5, kind 8), and desk 2 has 50. The
        // next number is 9 + 1 = 10: desk 2 is ignored, while shop and kind are not considered.
        QCOMPARE(win->getIdNewCheck(), QString("10"));
        QVERIFY(f.sink.shown().isEmpty());
    }

    // Each row seeds cheks and z_zvit, then gives the day GetMinDay should return and the range
    // sp_day should get.
    void minDay_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("range");
        QTest::newRow("no marker") << "" << 1 << "1-7";
        // The id_type 8 row has summa 0, which the row name calls a closed period; the result
        // stays 1 even though shift 3 has day 3.
        QTest::newRow("closed period")
            << "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,type,summa,data_time) "
               "VALUES(1,1,3,1,0,8,1,0,'2026-01-03 08:00:00');\n"
               "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,day,data_time) VALUES(3,1,1,1,3,'2026-01-03 20:00:00')"
            << 1 << "1-7";
        // With summa 1 the period is open, and the highest day among its shifts, 4, becomes both
        // the result and the lower bound of sp_day.
        QTest::newRow("open period, days 1 2 4")
            << "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,type,summa,data_time) "
               "VALUES(1,1,1,1,0,8,1,1,'2026-01-01 08:00:00');\n"
               "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,day,data_time) VALUES"
               "(1,1,1,1,1,'2026-01-01 20:00:00'),(2,1,1,1,2,'2026-01-02 20:00:00'),(3,1,1,1,4,'2026-01-04 20:00:00')"
            << 4 << "4-7";
        // With day 7 the result is still 7, but the box range drops to 1-1.
        QTest::newRow("day 7 of 7 starts a new cycle")
            << "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,type,summa,data_time) "
               "VALUES(1,1,1,1,0,8,1,1,'2026-01-01 08:00:00');\n"
               "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,day,data_time) VALUES"
               "(1,1,1,1,7,'2026-01-07 20:00:00')"
            << 7 << "1-1";
    }
    void minDay()
    {
        QFETCH(QString, seed);
        QFETCH(int, expected);
        QFETCH(QString, range);
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        if (!seed.isEmpty())
            QVERIFY2(f.exec(seed), qPrintable(f.error));
        auto win = f.window();
        chooseShop(win.get(), "North", "Shop A");
        QDate last;
        // GetMinDay writes the date it found into last and returns the day.
        QCOMPARE(win->GetMinDay(&last), expected);
        auto *day = w<QSpinBox>(win.get(), "sp_day");
        QCOMPARE(QString("%1-%2").arg(day->minimum()).arg(day->maximum()), range);
        QCOMPARE(day->value(), day->minimum());
        if (!seed.isEmpty())
            QVERIFY(last.isValid() && w<QDateEdit>(win.get(), "de_datezvit")->minimumDate() == last);
        // No shop: 1 without a statement.
        win->idShop.clear();
        QCOMPARE(win->GetMinDay(&last), 1);
    }

    void weekDay()
    {
        // An invalid date gives "0". Valid dates give a three-letter day plus a comma, the same
        // form as the week_day lists in the action table, such as "Sat,".
        QCOMPARE(QRegisterSale::WeekDaySql(QDate()), QString("0"));
        QCOMPARE(QRegisterSale::WeekDaySql(QDate(2026, 3, 2)), QString("Mon,"));
        QCOMPARE(QRegisterSale::WeekDaySql(QDate(2026, 3, 8)), QString("Sun,"));
    }

    // boxes is a three-character 1/0 string; a limit of -1 puts no cap on the rows in these cases.
    void search_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("boxes"); // code, barcode, name
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QStringList>("expected"); // id|barcode|hall|stock|price|act|promotion, sorted

        const QDateTime mon(QDate(2026, 3, 2), QTime(12, 0));
        const QString none = "Без акції";
        // "ea" matches "Bread white" and "O'Brien tea" but not "Cheese"; goods 1's two barcodes
        // give it two rows.
        QTest::newRow("name search, one row per barcode")
            << 2 << "001" << "ea" << -1 << mon
            << QStringList{"1|0012345678905|5|2|10.00|1|" + none, "1|4820000000001|5|2|10.00|1|" + none,
                           "7|0000000000007|0|0|5.00|1|" + none};
        // Goods 3 is listed in sale but not in admission.
        QTest::newRow("admission hides rule 3")
            << 1 << "001" << "Lux" << -1 << mon << QStringList{};
        QTest::newRow("sale shows rule 3")
            << 2 << "001" << "Lux" << -1 << mon << QStringList{"3||0.000|0.000|50.00|1|" + none};
        // An empty text lists every goods sale allows. Goods 4, 5 and 6 are absent, and goods 20
        // is the only one under a promotion at Monday noon.
        QTest::newRow("rule 4, groups 2-5 and blocked never")
            << 2 << "001" << "" << -1 << mon
            << QStringList{"1|0012345678905|5|2|10.00|1|" + none, "1|4820000000001|5|2|10.00|1|" + none,
                           "10||0|0|99.00|1|" + none, "11||0|0|99.00|1|" + none, "12||0|0|1.11|1|" + none,
                           "13||0|0|2.22|1|" + none, "14||0|0|3.33|1|" + none, "15||0|0|4.44|1|" + none,
                           "16||0|0|5.55|1|" + none, "17||0|0|6.66|1|" + none,
                           "2||1.500|0.000|250.00|1|" + none, "20||0|0|100.00|2|Autumn 10%",
                           "21||0|0|100.00|1|" + none, "3||0.000|0.000|50.00|1|" + none,
                           "7|0000000000007|0|0|5.00|1|" + none};
        // The code text "1" matches goods 1, 10 to 17 and 21, yet with limit 1 only one barcode
        // row of goods 1 comes back.
        QTest::newRow("barcodes count against the limit")
            << 2 << "100" << "1" << 1 << mon << QStringList{"1|0012345678905|5|2|10.00|1|" + none};
        // A limit of 0 returns no rows, even with every box on and an empty text.
        QTest::newRow("limit 0") << 2 << "111" << "" << 0 << mon << QStringList{};
        QTest::newRow("barcode search") << 2 << "010" << "482" << 10 << mon
                                        << QStringList{"1|4820000000001|5|2|10.00|1|" + none};
        QTest::newRow("quote in the text") << 2 << "001" << "O'Brien" << 10 << mon
                                           << QStringList{"7|0000000000007|0|0|5.00|1|" + none};
        // "%" is matched literally: as a wildcard, "10%" would have matched "Priced 10".
        QTest::newRow("percent sign is plain text") << 2 << "001" << "10%" << 10 << mon << QStringList{};
        // 19:00 on a Monday is past action 2's 18:00 end of day.
        QTest::newRow("promotion after hours")
            << 2 << "001" << "Promo" << 10 << QDateTime(QDate(2026, 3, 2), QTime(19, 0))
            << QStringList{"20||0|0|100.00|1|" + none, "21||0|0|100.00|1|" + none};
        // 08:59 is before action 2's 09:00 start of day.
        QTest::newRow("promotion before its start time")
            << 2 << "001" << "Promo" << 10 << QDateTime(QDate(2026, 3, 2), QTime(8, 59))
            << QStringList{"20||0|0|100.00|1|" + none, "21||0|0|100.00|1|" + none};
        // Saturday is not among action 2's days, while action 3, with zero bounds, applies on its
        // listed day.
        QTest::newRow("unlisted week day, open-ended promotion on its day")
            << 2 << "001" << "Promo" << 10 << QDateTime(QDate(2026, 3, 7), QTime(12, 0))
            << QStringList{"20||0|0|100.00|1|" + none, "21||0|0|100.00|2|Saturday 5%"};
        // 4 January 2027 is a Monday but past action 2's end date.
        QTest::newRow("after the period")
            << 2 << "001" << "Promo" << 10 << QDateTime(QDate(2027, 1, 4), QTime(12, 0))
            << QStringList{"20||0|0|100.00|1|" + none, "21||0|0|100.00|1|" + none};
    }
    void search()
    {
        QFETCH(int, mode);
        QFETCH(QString, boxes);
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QDateTime, when);
        QFETCH(QStringList, expected);
        RegSaleFixture f(seedGoods);
        REQUIRE_FIXTURE(f);
        auto win = f.window();
        chooseShop(win.get(), "North", "Shop A");
        // GetMinDay may have raised the minimum date above the test date; it is lowered first so
        // setDate can reach that date.
        w<QDateEdit>(win.get(), "de_datezvit")->setMinimumDate(QDate(2000, 1, 1));
        w<QDateEdit>(win.get(), "de_datezvit")->setDate(when.date());
        // timeOfDay gives the time of day the search uses for promotions.
        win->timeOfDay = when.time();
        if (mode == 1)
            win->admissionmode();
        else
            win->salemode();
        // The three characters switch code, barcode and name search, in that order.
        w<QCheckBox>(win.get(), "chb_code")->setChecked(boxes[0] == '1');
        w<QCheckBox>(win.get(), "chb_shtrih")->setChecked(boxes[1] == '1');
        w<QCheckBox>(win.get(), "chb_name")->setChecked(boxes[2] == '1');
        w<QSpinBox>(win.get(), "sp_limit")->setValue(limit);
        w<QLineEdit>(win.get(), "le_seerch")->setText(text);
        win->seerch(); // the limit and the boxes set above without a search
        QStringList got = modelRows(win->modelGoods, {0, 1, 3, 4, 9, 10, 14});
        // Both sides are sorted because row order is not checked.
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    void managementPage()
    {
        RegSaleFixture f(seedGoods);
        REQUIRE_FIXTURE(f);
        QTabWidget tabs;
        QManagment m(&tabs, &f.db, f.user, &f.sink);
        m.SaleAdmission();
        // page() returns the window opened for the page id, or null if the cast fails.
        auto *win = qobject_cast<QRegisterSale *>(m.page(QManagment::PageSaleAdmission));
        QVERIFY(win);
        QCOMPARE(tabs.tabText(0), QString("Продаж та прийом"));
        // Opening the page again reuses the existing tab.
        m.SaleAdmission();
        QCOMPARE(tabs.count(), 1);
        // Unposted rows: the close asks, No keeps the tab.
        chooseShop(win, "North", "Shop A");
        win->salemode();
        win->doubleClickedTvGoods(win->modelGoods->index(0, 0));
        QApplication::processEvents();
        // closetab returns true even when the close is declined, so only the tab count shows the
        // outcome.
        QStringList seen = boxesDuring(QMessageBox::No, [&] { QVERIFY(m.closetab(0)); });
        QCOMPARE(seen, QStringList{"Ви впевненні|Є не проведені опереації. Відмінити їх?"});
        QCOMPARE(tabs.count(), 1);
        // An open shift: "Закрити?" answered No keeps it too; Yes on the rows and no shift closes.
        f.exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,data_time) VALUES(3,1,1,1,0)");
        win->posts->setShift(3);
        seen.clear();
        QStringList rows;
        // The outer answer says Yes to the first box, the pending rows, then arms No for the
        // open-shift question, which is recorded into seen.
        modal::answer(QMessageBox::Yes, &rows, 5000, [&seen] { modal::answer(QMessageBox::No, &seen); });
        QVERIFY(m.closetab(0));
        QCOMPARE(seen, QStringList{"Закрити?|Зміна по даному магазину не закрита!\nЗакрити?"});
        QCOMPARE(tabs.count(), 1);
        win->posts->setShift(0);
        // The QPointer becomes null once the window is deleted.
        QPointer<QWidget> gone = win;
        modal::answer(QMessageBox::Yes);
        QVERIFY(m.closetab(0));
        QCOMPARE(tabs.count(), 0);
        // Closing the tab deletes its window.
        QVERIFY(gone.isNull());
    }

    void movingSearch()
    {
        RegSaleFixture f(seedGoods);
        REQUIRE_FIXTURE(f);
        auto win = f.window();
        chooseShop(win.get(), "North", "Shop A");
        win->movingmode();
        // Only rule-1 goods with some count: goods 1 (two barcodes).
        QStringList got = modelRows(win->modelChek, {0, 1, 3, 4, 8, 9});
        got.sort();
        QCOMPARE(got, QStringList({"1|0012345678905|5|2|5|2", "1|4820000000001|5|2|5|2"}));
        // A pending move shows its counts; the database counts stay beside them.
        auto *pending = new QRegisterSale::good_moving{"1", "", "1", "6000", "1000", "1000", "1"};
        win->lstMoving.append(pending);
        win->seerchmoving();
        got = modelRows(win->modelChek, {0, 3, 4, 8, 9});
        // Columns 3 and 4 take the pending counts, while 8 and 9 keep the database's 5 and 2, on
        // both barcode rows.
        QCOMPARE(got, QStringList({"1|6|1|5|2", "1|6|1|5|2"}));
    }
};

// QTEST_MAIN creates the application object and runs each private slot, calling each _data slot
// before its test.
QTEST_MAIN(TestRegisterSale)
#include "test_regsale_window.moc"
