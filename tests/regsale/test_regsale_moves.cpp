// Admission, moves between hall and stock, the whole-stock move, the retry
// question, and the deferred days of the outside exchange.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include "modal.h"
#include "regsalefixture.h"

namespace modal = zuvtest::modal;

// Drives the register-sale window through admission, hall and stock moves, and deferred days,
// checking the window's models and the rows in cheks, goods_shop, z_zvit and cd_cheks. Quantities
// are stored times 1000, so a typed 5 is written as 5000.
class TestRegisterSale : public QObject
{
    Q_OBJECT

    static void seed(RegSaleFixture &f)
    {
        // Bread is priced at 10.00 (stored as 1000). Its fourth argument is true, as it is for
        // nails, while cheese and flour get false. Cheese has a fifth argument of 2.
        f.goods(1, "Bread", 1000, true);
        f.goods(2, "Cheese", 1234, false, 2);
        f.goods(7, "Nails", 100, true);
        f.goods(8, "Flour", 100, false);
        // Nails get two barcodes. The expected rows in moves and wholeStock carry '0000000000070'.
        f.exec("INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(1,'0012345678905'),(7,'0000000000077'),"
               "(7,'0000000000070')");
        // The arguments are shop, goods, hall count (count_showroom) and stock count
        // (count_syllable). admissionPosting shows this: admitting 5 loaves turns 5000/10000 into
        // 5000/15000.
        f.inShop(1, 1, 5000, 10000);
        // Cheese has nothing in stock, so the whole-stock move writes no row for it.
        f.inShop(1, 2, 10000, 0);
        f.inShop(1, 7, 2000, 10000);
        f.inShop(1, 8, 1000, 12000);
        // Shop 5 holds nails only in stock. The tests check that its rows stay untouched by work
        // in shop 1.
        f.inShop(5, 7, 0, 4000);
    }
    // Shop A is paired with North and any other shop with South. The report date is fixed at
    // 2026-03-09, which later shows up as the dat_close of closed days. Modes 1, 2 and 3 are used
    // here as admission, deferred days and moving.
    static std::unique_ptr<QRegisterSale> window(RegSaleFixture &f, unsigned short mode,
                                                 const QString &shop = "Shop A")
    {
        auto win = f.window(shop == "Shop A" ? "North" : "South", shop);
        w<QDateEdit>(win.get(), "de_datezvit")->setDate(QDate(2026, 3, 9));
        win->timeOfDay = QTime(10, 0);
        RegSaleFixture::setMode(win.get(), mode);
        return win;
    }
    static void add(QRegisterSale *win, int id, const QString &count)
    {
        // Double-clicking the goods row opens an editor in the document table. commitOpenEditor
        // then types the count into it.
        win->doubleClickedTvGoods(win->modelGoods->index(rowOf(win->modelGoods, id), 0));
        commitOpenEditor(w<QTableView>(win, "tv_chek"), count);
    }
    static void editCell(QRegisterSale *win, int id, int col, const QString &value)
    {
        win->doubleClickedTvCheck(win->modelChek->index(rowOf(win->modelChek, id), col));
        commitOpenEditor(w<QTableView>(win, "tv_chek"), value);
    }
    // Column 3 of the document holds the target hall count, not a quantity to move.
    static void moveHall(QRegisterSale *win, int id, const QString &hall) { editCell(win, id, 3, hall); }
    // The moving window of shop A with the hall count of goods id typed in.
    static std::unique_ptr<QRegisterSale> moving(RegSaleFixture &f, int id, const QString &hall)
    {
        auto win = window(f, 3);
        moveHall(win.get(), id, hall);
        return win;
    }
    // The seed rows and deferred days of shop 1.
    static void seedDays(RegSaleFixture &f)
    {
        seed(f);
        // Shop 1 gets two deferred days: 05-03 with 3 bread and 1.25 cheese, and 03-03 with 1
        // bread. The shop 5 day keeps one open row outside shop 1's list.
        f.exec("INSERT INTO cd_cheks(id_shop,id_kass,id_good,count,dat) VALUES"
               "(1,2,1,3000,'2026-03-05'),(1,2,2,1250,'2026-03-05'),(1,2,1,1000,'2026-03-03'),"
               "(5,5,7,1000,'2026-03-01')");
    }

private slots:
    void admissionPosting()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto win = window(f, 1);
        // The supplier box starts on Warehouse N. The no-supplier case below empties it to reach
        // the warning.
        QCOMPARE(w<QComboBox>(win.get(), "cb_app_with")->currentText(), QString("Warehouse N"));
        // Empty document: nothing, no message.
        win->admission();
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks"), QString("0"));
        add(win.get(), 1, "5");
        // Column 10 set to 6 is expected to come back as a bread price of 6000 in cheks.
        editCell(win.get(), 1, 10, "6");
        add(win.get(), 8, "1.5");
        w<QPushButton>(win.get(), "pb_ok")->click();
        QCOMPARE(f.rows("SELECT id_chek,id_position,id_type,id_good_cln_slujb,name,count,price,tax,type,strihcode,"
                        "summa,id_type_action FROM cheks ORDER BY id_position"),
                 QStringList({"1|0|7|8|Flour|1500|1500|4|0||0|1", "1|1|7|1|Bread|5000|6000|4|1|0012345678905|0|1"}));
        // Admission raises only stock: bread goes 10000+5000=15000 and flour 12000+1500=13500,
        // while hall counts stay as they were.
        QCOMPARE(f.rows("SELECT id_shop,id_goods,count_showroom,count_syllable FROM goods_shop WHERE id_goods IN (1,8) "
                        "ORDER BY id_goods"),
                 QStringList({"1|1|5000|15000", "1|8|1000|13500"}));
        QCOMPARE(win->modelChek->rowCount(), 0);
        QCOMPARE(w<QDoubleSpinBox>(win.get(), "sp_all_count")->value(), 0.0);
        // Posting left exactly one shift open, the z_zvit row whose data_time is still 0.
        QCOMPARE(f.one("SELECT COUNT(*) FROM z_zvit WHERE data_time=0"), QString("1"));
        // No supplier: the warning, the document stays.
        add(win.get(), 1, "1");
        w<QComboBox>(win.get(), "cb_app_with")->clear();
        QStringList seen;
        modal::answer(QMessageBox::Ok, &seen);
        win->admission();
        QCOMPARE(seen, QStringList{"Попередження!|Виберіть постачальника"});
        QCOMPARE(win->modelChek->rowCount(), 1);
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    void moves()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        // The hall target for nails is 5 against a hall count of 2, so 3000 should move from
        // stock.
        auto win = moving(f, 7, "5");
        // A till takes 1 piece into stock meanwhile: the move keeps it.
        QSqlQuery(f.tdb.openExtra("till")).exec("UPDATE goods_shop SET count_syllable=count_syllable+1000 "
                                                 "WHERE id_shop=1 AND id_goods=7");
        // The till's extra 1000 raised stock to 11000. The move takes 3000 from that, giving 8000
        // and a hall of 5000, so the till's change survives.
        w<QPushButton>(win.get(), "pb_ok")->click();
        QCOMPARE(f.one("SELECT CONCAT(count_showroom,'/',count_syllable) FROM goods_shop WHERE id_shop=1 AND id_goods=7"),
                 QString("5000/8000"));
        QVERIFY(win->lstMoving.isEmpty());
        // Column 4 of the document now shows the new stock, 8.
        QCOMPARE(win->modelChek->index(rowOf(win->modelChek, 7), 4).data().toString(), QString("8"));
        moveHall(win.get(), 7, "2");
        w<QPushButton>(win.get(), "pb_ok")->click();
        // Moving back to 2 returns 3000, so stock goes from 8000 to 11000.
        QCOMPARE(f.one("SELECT CONCAT(count_showroom,'/',count_syllable) FROM goods_shop WHERE id_shop=1 AND id_goods=7"),
                 QString("2000/11000"));
        // Both moves write 3000. The expected rows differ in the tax column: 1 for the move into
        // the hall and 0 for the move back.
        QCOMPARE(f.rows("SELECT id_chek,id_position,id_type,id_good_cln_slujb,name,count,price,type,strihcode,tax "
                        "FROM cheks ORDER BY id_chek"),
                 QStringList({"1|0|8|7|Nails|3000|3000|0|0000000000070|1", "2|0|8|7|Nails|3000|3000|0|0000000000070|0"}));
        // Nothing pending: nothing written.
        win->moving();
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks"), QString("2"));
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    void wholeStock()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        // The typed hall count of 3 plays no part here. The whole-stock button moves each good's
        // full stock into the hall.
        auto win = moving(f, 7, "3");
        w<QPushButton>(win.get(), "pb_all_movi")->click();
        QCOMPARE(f.rows("SELECT id_position,id_good_cln_slujb,name,count,price,type,strihcode,tax FROM cheks "
                        "ORDER BY id_position"),
                 QStringList({"0|1|Bread|10000|10000|0|0012345678905|1", "1|7|Nails|10000|10000|0|0000000000070|1",
                              "2|8|Flour|12000|12000|0||1"}));
        // Each stock count goes to 0 and is added to the hall: bread 5000+10000, nails 2000+10000,
        // flour 1000+12000. Cheese stays 10000/0.
        QCOMPARE(f.rows("SELECT id_goods,count_showroom,count_syllable FROM goods_shop WHERE id_shop=1 ORDER BY id_goods"),
                 QStringList({"1|15000|0", "2|10000|0", "7|12000|0", "8|13000|0"}));
        QVERIFY(win->lstMoving.isEmpty());
        QCOMPARE(f.one("SELECT count_syllable FROM goods_shop WHERE id_shop=5"), QString("4000"));

        // A shop without stock commits with no rows; the shift it opened stays.
        f.exec("DELETE FROM cheks");
        // After the first run every stock is 0, so nothing is written. The shift opened by the
        // earlier run stays open.
        win->MovingAllGoods();
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks"), QString("0"));
        QCOMPARE(f.one("SELECT COUNT(*) FROM z_zvit WHERE data_time=0"), QString("1"));
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    void retry_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("again");
        QTest::newRow("admission, Yes") << 1 << true;
        QTest::newRow("admission, No") << 1 << false;
        QTest::newRow("move, Yes") << 3 << true;
        QTest::newRow("move, No") << 3 << false;
    }
    void retry()
    {
        QFETCH(int, mode);
        QFETCH(bool, again);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        // The shop 5 row with cheque 3 sets the number the retried shop-1 posting is expected to
        // get, cheque 4. The trigger refuses every insert into cheks.
        f.exec("INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type) VALUES(5,1,9,3,0,1);\n"
               "CREATE TRIGGER refuse BEFORE INSERT ON cheks FOR EACH ROW "
               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused by test'");
        // A second connection to test, inside the question, whether shop 1's goods_shop rows are
        // still locked.
        QSqlDatabase other = f.tdb.openExtra("other");
        auto win = window(f, mode);
        if (mode == 1)
            add(win.get(), 1, "5");
        else
            moveHall(win.get(), 7, "5");
        const QString stock = "SELECT CONCAT(count_showroom,'/',count_syllable) FROM goods_shop WHERE id_shop=1 AND id_goods=";
        QString asked;
        bool lockFree = false;
        // Runs while the retry question is open. It records the question, tries the update from
        // the other connection, drops the trigger only when the row answers Yes, and then replies.
        zuvtest::modal::onNext([&](QWidget *wdg) {
            asked = zuvtest::modal::describe(wdg).line();
            // the failed attempt is rolled back before the question: nothing is locked
            QSqlQuery o(other);
            lockFree = o.exec("UPDATE goods_shop SET count_showroom=count_showroom WHERE id_shop=1");
            if (again)
                o.exec("DROP TRIGGER refuse");
            zuvtest::modal::reply(wdg, again ? QMessageBox::Yes : QMessageBox::No);
        });
        w<QPushButton>(win.get(), "pb_ok")->click();
        // The question must hold the server's refusal text with no Latin letters in it, so the raw
        // English message must have been replaced.
        QVERIFY2(asked.startsWith("Помилка запиту. Повторити?|" + zuvtest::triggerRefusal()) && !zuvtest::hasLatin(asked),
                 qPrintable(asked));
        QVERIFY(lockFree);
        const QStringList shown = f.sink.shown();
        QCOMPARE(shown.size(), 1);
        // The sink shows the refusal exactly once, including on the Yes path.
        QCOMPARE(shown.first(), "0|Помилка запиту:\n" + zuvtest::triggerRefusal() + " Зміни не записано.");
        if (again) {
            QCOMPARE(f.rows("SELECT DISTINCT id_chek,id_zvit FROM cheks WHERE id_shop=1"), QStringList{"4|1"});
            // After Yes, admission of 5 bread gives 5000/15000, and moving nails to 5 takes 3000
            // from stock, giving 5000/7000.
            QCOMPARE(f.one(stock + (mode == 1 ? "1" : "7")), QString(mode == 1 ? "5000/15000" : "5000/7000"));
        } else {
            QCOMPARE(f.one("SELECT COUNT(*) FROM cheks WHERE id_shop=1"), QString("0"));
            QCOMPARE(f.one("SELECT COUNT(*) FROM z_zvit"), QString("0"));
            // After No, nothing is left: no cheque, no shift, stock unchanged and the window holds
            // no shift id.
            QCOMPARE(f.one(stock + (mode == 1 ? "1" : "7")), QString(mode == 1 ? "5000/10000" : "2000/10000"));
            QVERIFY(win->idZ().isEmpty());
        }
        // Either way the document is gone.
        if (mode == 1)
            QCOMPARE(win->modelChek->rowCount(), 0);
        // Only admission is checked for an empty document. Both modes must leave the move list
        // empty.
        QVERIFY(win->lstMoving.isEmpty());
    }

    void deferredDays()
    {
        RegSaleFixture f(seedDays);
        REQUIRE_FIXTURE(f);
        auto win = window(f, 2);
        auto *days = w<QTableView>(win.get(), "tv_cd_chek");
        QVERIFY(!days->isHidden() && !w<QPushButton>(win.get(), "pb_del_chek")->isHidden());
        // Only shop 1's two open days are listed, oldest first. The shop 5 day is absent.
        QCOMPARE(modelRows(win->modelCdChek, {0}), QStringList({"03-03-2026", "05-03-2026"}));
        // Loading the second day: piece and weight quantities.
        days->setCurrentIndex(win->modelCdChek->index(1, 0));
        emit days->doubleClicked(days->currentIndex());
        QStringList got = modelRows(win->modelChek, {0, 9, 15, 16});
        got.sort();
        // Pieces show as 3 and weight as 1.250. The cheese sum is 1.25 × 12.34 = 15.425, shown as
        // 15.43.
        QCOMPARE(got, QStringList({"1|3|10.00|30.00", "2|1.250|12.34|15.43"}));
        QCOMPARE(win->dateCdChek, QDate(2026, 3, 5));
        // Loading over rows asks; No keeps them.
        days->setCurrentIndex(win->modelCdChek->index(0, 0));
        QStringList seen;
        modal::answer(QMessageBox::No, &seen);
        // The document already has rows, so loading another day asks first. Answering No keeps
        // both the rows and the loaded date.
        win->LoadChekFromCd(QModelIndex());
        QCOMPARE(seen, QStringList{"Відмінити?|Є не проведені операції.\nВідмінити їх?"});
        QCOMPARE(win->modelChek->rowCount(), 2);
        QCOMPARE(win->dateCdChek, QDate(2026, 3, 5));

        // A failed posting keeps the day open and listed.
        f.exec("CREATE TRIGGER refuse BEFORE UPDATE ON z_zvit FOR EACH ROW SIGNAL SQLSTATE '45000' "
               "SET MESSAGE_TEXT='refused by test'");
        zuvtest::modal::onNext([](QWidget *d) { w<QPushButton>(d, "pb_payment")->click(); });
        // The trigger fails the posting on the z_zvit update. All four open days, shop 5's
        // included, must keep dat_close at 0.
        win->sale();
        QCOMPARE(f.one("SELECT COUNT(*) FROM cd_cheks WHERE dat_close=0"), QString("4"));
        QCOMPARE(win->modelCdChek->rowCount(), 2);
        f.sink.clear();
        // Posted: the day is closed with the working date, the other stays.
        f.exec("DROP TRIGGER refuse");
        zuvtest::modal::onNext([](QWidget *d) { w<QPushButton>(d, "pb_payment")->click(); });
        win->sale();
        QCOMPARE(f.rows("SELECT CAST(dat AS CHAR),CAST(dat_close AS CHAR) FROM cd_cheks WHERE id_shop=1 ORDER BY dat,id_good"),
                 QStringList({"2026-03-03|0000-00-00", "2026-03-05|2026-03-09", "2026-03-05|2026-03-09"}));
        QCOMPARE(modelRows(win->modelCdChek, {0}), QStringList{"03-03-2026"});
        QVERIFY(win->dateCdChek.isNull());
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    void deletingDays()
    {
        RegSaleFixture f(seedDays);
        REQUIRE_FIXTURE(f);
        auto win = window(f, 2);
        auto *days = w<QTableView>(win.get(), "tv_cd_chek");
        // No day chosen: the warning.
        days->setCurrentIndex(QModelIndex());
        QStringList seen;
        modal::answer(QMessageBox::Ok, &seen);
        // With no current index the delete only warns.
        win->DelCdChek();
        QCOMPARE(seen, QStringList{"Попередження.|Чек не вибрано.\nВиберіть чек для видалення"});
        // Load 05-03, delete 03-03: the document stays.
        days->setCurrentIndex(win->modelCdChek->index(1, 0));
        win->LoadChekFromCd(QModelIndex());
        days->setCurrentIndex(win->modelCdChek->index(0, 0));
        seen.clear();
        modal::answer(QMessageBox::Yes, &seen);
        win->DelCdChek();
        QCOMPARE(seen, QStringList{"Видалити?|Видалити чек за 03-03-2026"});
        // Deleting a day closes it with the working date rather than removing its rows.
        QCOMPARE(f.one("SELECT CAST(dat_close AS CHAR) FROM cd_cheks WHERE dat='2026-03-03'"), QString("2026-03-09"));
        QCOMPARE(win->modelChek->rowCount(), 2);
        QCOMPARE(win->dateCdChek, QDate(2026, 3, 5));
        // Deleting the loaded day drops the document and the mark.
        days->setCurrentIndex(win->modelCdChek->index(0, 0));
        modal::answer(QMessageBox::Yes);
        win->DelCdChek();
        QCOMPARE(win->modelChek->rowCount(), 0);
        QVERIFY(win->dateCdChek.isNull());
        QCOMPARE(win->modelCdChek->rowCount(), 0);
        // The one open row left is shop 5's day.
        QCOMPARE(f.one("SELECT COUNT(*) FROM cd_cheks WHERE dat_close=0"), QString("1"));
    }
};

QTEST_MAIN(TestRegisterSale)
#include "test_regsale_moves.moc"
