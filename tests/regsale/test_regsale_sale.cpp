// Document editing, the back office's payment dialog and the sale posting.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include "modal.h"
#include "managment/qpayment.h"
#include "regsalefixture.h"

namespace modal = zuvtest::modal;

// Helpers drive the window the way a user does, by double-clicking goods or document cells and
// committing the editor that opens. Each slot seeds its own fixture.
class TestRegisterSale : public QObject
{
    Q_OBJECT

    // Shop 1: 1 bread (piece, 10.00, hall 5), 2 cheese (weighed, 12.34, percent
    // promotion 10%), 3 sugar (piece, hall 0), 4 candy (weighed 0.01, hall 0),
    // 5 tea (piece, manual discount allowed), 6 salt (weighed, tax 0).
    static void seed(RegSaleFixture &f)
    {
        f.goods(1, "Bread", 1000, true, 1, 1, 1);
        f.goods(2, "Cheese", 1234, false, 2, 1, 2);
        f.goods(3, "Sugar", 2000, true, 1, 1, 3);
        f.goods(4, "Candy", 1, false, 1, 1, 4);
        f.goods(5, "Tea", 10, true, 1, 1, 5, true);
        f.goods(6, "Salt", 20, false, 1, 1, 1);
        // Salt loses its tax, Bread and Cheese get barcodes, and promotion 2 lists every weekday,
        // so the date set in a test never switches it off.
        f.exec("UPDATE goods SET tax=NULL WHERE id=6;\n"
               "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(1,'0012345678905'),(2,'0000000000022');\n"
               "INSERT INTO action(id,name,id_type_action,val,week_day) VALUES(2,'Ten',2,1000,"
               "'Mon,Tue,Wed,Thu,Fri,Sat,Sun,')");
        // Counts are stored in thousandths: 5000 is 5 pieces of Bread in the hall, which is why
        // the sale editor for it tops out at 5.
        f.inShop(1, 1, 5000, 10000);
        f.inShop(1, 2, 10000, 0, 2);
        f.inShop(1, 3, 0, 4000);
        f.inShop(1, 4, 0, 0);
        f.inShop(1, 5, 100000, 0);
        f.inShop(1, 6, 100000, 0);
        // Shop 5 also holds Bread, so a sale can be checked to touch only the current shop's row.
        f.inShop(5, 1, 5000, 0);
    }
    static std::unique_ptr<QRegisterSale> saleWindow(RegSaleFixture &f, unsigned short mode = 2)
    {
        // Opens the window for group North and Shop A; the default mode 2 is sale.
        auto win = f.window("North", "Shop A");
        RegSaleFixture::setMode(win.get(), mode);
        return win;
    }
    static int goodsRow(QRegisterSale *win, int id) { return rowOf(win->modelGoods, id); }
    static int docRow(QRegisterSale *win, int id) { return rowOf(win->modelChek, id); }
    // Takes a goods in and commits its count editor with the given value
    // (empty: unchanged).
    static void add(QRegisterSale *win, int id, const QString &count = QString())
    {
        // the count editor of the line is open now
        win->doubleClickedTvGoods(win->modelGoods->index(goodsRow(win, id), 0));
        // A null value commits the editor as it opened, which gives the default count.
        commitOpenEditor(win, count);
    }
    static void commitOpenEditor(QRegisterSale *win, const QString &value = QString())
    {
        ::commitOpenEditor(w<QTableView>(win, "tv_chek"), value);
    }
    static void edit(QRegisterSale *win, int row, int column, const QString &value)
    {
        win->doubleClickedTvCheck(win->modelChek->index(row, column));
        commitOpenEditor(win, value);
    }
    static QString cell(QRegisterSale *win, int row, int col) { return win->modelChek->index(row, col).data().toString(); }
    // Answers the payment dialog: cash/card/cert typed, then "Оплата".
    static void payNext(const QString &cash = QString(), double card = 0)
    {
        // Answers the next modal window. A null cash leaves the offered amount in place, while the
        // card amount is always written.
        zuvtest::modal::onNext([cash, card](QWidget *d) {
            if (!cash.isNull())
                w<QDoubleSpinBox>(d, "sp_paym_cash")->setValue(cash.toDouble());
            w<QDoubleSpinBox>(d, "sp_paym_card")->setValue(card);
            w<QPushButton>(d, "pb_payment")->click();
        });
    }

private slots:
    void editing()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto win = saleWindow(f);
        auto *win_ = win.get();
        // A piece goods without hall stock is refused; a weighed one is not.
        win->doubleClickedTvGoods(win->modelGoods->index(goodsRow(win_, 3), 0));
        // Sugar has hall 0 and is a piece goods, so no line is added and the label explains why.
        QCOMPARE(win->modelChek->rowCount(), 0);
        QVERIFY(!w<QLabel>(win_, "lb_mes")->isHidden());
        QCOMPARE(w<QLabel>(win_, "lb_mes")->text(), QString("Не достатньо товару для продажу!"));
        add(win_, 4);
        // Candy is weighed; its unchanged editor gives the weighed minimum of 0.001.
        QCOMPARE(cell(win_, 0, 9), QString("0.001"));
        QVERIFY(w<QLabel>(win_, "lb_mes")->isHidden());
        // New lines go on top; an unchanged piece editor gives 1.
        add(win_, 1);
        QCOMPARE(cell(win_, 0, 0), QString("1"));
        QCOMPARE(cell(win_, 0, 9), QString("1"));
        QCOMPARE(cell(win_, 0, 16), QString("10.00"));
        // Picking it again opens its line.
        win->doubleClickedTvGoods(win->modelGoods->index(goodsRow(win_, 1), 0));
        // Bread's existing line is reused: the count becomes 3 and the row count stays 2, giving a
        // sum of 3 x 10.00 = 30.00.
        commitOpenEditor(win_, "3");
        QCOMPARE(win->modelChek->rowCount(), 2);
        QCOMPARE(cell(win_, 0, 9), QString("3"));
        QCOMPARE(cell(win_, 0, 16), QString("30.00"));
        // 1.234 kg at 12.34 with 10%: 15.23 and 1.52.
        add(win_, 2, "1.234");
        QCOMPARE(cell(win_, 0, 15), QString("12.34"));
        // 1.234 x 12.34 = 15.2276, which rounds to 15.23; 10% of that is 1.52276, which rounds to
        // 1.52.
        QCOMPARE(cell(win_, 0, 16), QString("15.23"));
        QCOMPARE(cell(win_, 0, 17), QString("1.52"));
        // 30.00 + 15.23 + Candy's 0.001 x 0.01 (which rounds to 0.00) = 45.23; the discount total
        // is Cheese's 1.52 alone.
        QCOMPARE(w<QDoubleSpinBox>(win_, "sp_sum")->value(), 45.23);
        QCOMPARE(w<QDoubleSpinBox>(win_, "sp_discount")->value(), 1.52);
        // The manual discount: only where the goods allows it and no promotion runs.
        auto *view = w<QTableView>(win_, "tv_chek");
        win->doubleClickedTvCheck(win->modelChek->index(docRow(win_, 1), 17));
        // Bread does not allow a manual discount, so double-clicking its discount cell leaves no
        // editor in the cell.
        QVERIFY(!view->indexWidget(win->modelChek->index(docRow(win_, 1), 17)));
        add(win_, 5, "4");
        win->doubleClickedTvCheck(win->modelChek->index(docRow(win_, 5), 17));
        auto *discEditor = qobject_cast<QDoubleSpinBox *>(view->indexWidget(win->modelChek->index(docRow(win_, 5), 17)));
        QVERIFY(discEditor);
        // Tea is 4 x 0.10 = 0.40, and the manual discount cannot exceed the line sum.
        QCOMPARE(discEditor->maximum(), 0.4);
        commitOpenEditor(win_, "0.15");
        QCOMPARE(cell(win_, docRow(win_, 5), 17), QString("0.15"));
        // A percent promotion line opens no discount editor even when allowed.
        win->modelChek->setData(win->modelChek->index(docRow(win_, 2), 7), true);
        QCOMPARE(win->delegate->createEditor(view, {}, win->modelChek->index(docRow(win_, 2), 17)), nullptr);
        // Deleting without a current cell changes nothing; with one, totals follow.
        view->setCurrentIndex(QModelIndex());
        win->delrowchek();
        // The four lines are Candy, Bread, Cheese and Tea.
        QCOMPARE(win->modelChek->rowCount(), 4);
        view->setCurrentIndex(win->modelChek->index(docRow(win_, 2), 0));
        win->delrowchek();
        QCOMPARE(win->modelChek->rowCount(), 3);
        // Removing Cheese takes its 1.52 away and leaves Tea's 0.15.
        QCOMPARE(w<QDoubleSpinBox>(win_, "sp_discount")->value(), 0.15);
    }

    void editorRanges_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("goods");
        QTest::addColumn<QString>("range"); // class min max decimals
        // Piece goods on sale are bounded by the hall count: Bread 5000 thousandths gives 1 to 5.
        QTest::newRow("piece, sale: 1 to hall") << 2 << 1 << "QSpinBox 1 5";
        QTest::newRow("weighed, sale") << 2 << 2 << "QDoubleSpinBox 0.001 9999999 3";
        // Admission is not bounded by any stock.
        QTest::newRow("piece, admission") << 1 << 1 << "QSpinBox 1 1000000";
        QTest::newRow("weighed, admission") << 1 << 6 << "QDoubleSpinBox 0.001 9999999 3";
        // Moving Bread allows anything from 0 to hall 5 plus stock 10.
        QTest::newRow("piece, moving: 0 to hall+stock") << 3 << 1 << "QSpinBox 0 15";
    }
    void editorRanges()
    {
        QFETCH(int, mode);
        QFETCH(int, goods);
        QFETCH(QString, range);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto win = saleWindow(f, mode);
        // In moving mode the document already lists the shop's goods, so no goods are picked
        // first.
        if (mode != 3)
            win->doubleClickedTvGoods(win->modelGoods->index(goodsRow(win.get(), goods), 0));
        const int row = docRow(win.get(), goods);
        QVERIFY(row >= 0);
        // The count column is 3 in moving mode and 9 otherwise.
        const int col = mode == 3 ? 3 : 9;
        QWidget *e = win->delegate->createEditor(w<QTableView>(win.get(), "tv_chek"), {}, win->modelChek->index(row, col));
        QString got;
        if (auto *s = qobject_cast<QSpinBox *>(e))
            got = QString("QSpinBox %1 %2").arg(s->minimum()).arg(s->maximum());
        else if (auto *d = qobject_cast<QDoubleSpinBox *>(e))
            got = QString("QDoubleSpinBox %1 %2 %3").arg(d->minimum()).arg(d->maximum(), 0, 'f', 0).arg(d->decimals());
        // The editor was created outside the view's own editing, so the test deletes it.
        delete e;
        QCOMPARE(got, range);
    }

    void admissionCounts()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto win = saleWindow(f, 1);
        add(win.get(), 1, "5");
        QCOMPARE(cell(win.get(), 0, 10), QString("5"));
        // Editing column 10 changes only that column, while column 9 keeps 5; the two totals add
        // up columns 9 and 10 separately.
        edit(win.get(), 0, 10, "4");
        QCOMPARE(cell(win.get(), 0, 9), QString("5"));
        QCOMPARE(w<QDoubleSpinBox>(win.get(), "sp_all_count")->value(), 5.0);
        QCOMPARE(w<QDoubleSpinBox>(win.get(), "sp_all_countdoc")->value(), 4.0);
        // Editing column 9 carries the new value into column 10 as well.
        edit(win.get(), 0, 9, "6");
        QCOMPARE(cell(win.get(), 0, 10), QString("6"));
        QCOMPARE(w<QDoubleSpinBox>(win.get(), "sp_all_countdoc")->value(), 6.0);
    }

    void movingEdits()
    {
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        // Nails are counted in pieces and Flour is weighed. Both have hall and stock, so moves in
        // both directions are possible.
        f.goods(7, "Nails", 100, true);
        f.goods(8, "Flour", 100, false);
        f.inShop(1, 7, 2000, 10000);
        f.inShop(1, 8, 1000, 12000);
        auto win = saleWindow(f, 3);
        auto *win_ = win.get();
        // Nails go from hall 2 to hall 5: stock 10 - 3 = 7, and the single pending move carries
        // 3000 thousandths into the hall.
        edit(win_, docRow(win_, 7), 3, "5");
        QCOMPARE(cell(win_, docRow(win_, 7), 4), QString("7"));
        QCOMPARE(win->lstMoving.size(), 1);
        const QRegisterSale::good_moving *m = win->lstMoving.first();
        QCOMPARE(QStringList({m->idGood, m->typeGood, m->newShowroom, m->newSyllable, m->countMove, m->toShowroom}),
                 QStringList({"7", "1", "5000", "7000", "3000", "1"}));
        // Back to hall 2 is the starting point, so stock is 10 again and the pending move is
        // dropped.
        edit(win_, docRow(win_, 7), 3, "2");
        QCOMPARE(cell(win_, docRow(win_, 7), 4), QString("10"));
        QVERIFY(win->lstMoving.isEmpty());
        // Flour goes from hall 1 to hall 0.3: stock 12 + 0.7 = 12.700, a move of 700 back to stock
        // (toShowroom 0).
        edit(win_, docRow(win_, 8), 3, "0.3");
        QCOMPARE(cell(win_, docRow(win_, 8), 4), QString("12.700"));
        m = win->lstMoving.first();
        QCOMPARE(QStringList({m->newShowroom, m->newSyllable, m->countMove, m->toShowroom}),
                 QStringList({"300", "12700", "700", "0"}));
        // Enter in the search line adds nothing to the moving document.
        const int rows = win->modelChek->rowCount();
        QTest::keyClick(w<QLineEdit>(win_, "le_seerch"), Qt::Key_Return);
        QCOMPARE(win->modelChek->rowCount(), rows);
    }

    void payment_data()
    {
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QString>("disc");
        QTest::addColumn<QString>("cash"); // typed over the offered amount; empty: as offered
        QTest::addColumn<double>("card");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("results"); // sum_with_disc paym_cash paym_card paym_cert
        // Results are in kopecks: 100.00 - 5.50 = 94.50 becomes 9450, all of it in cash.
        QTest::newRow("cash as offered") << "100.00" << "5.50" << "" << 0.0 << 1 << "9450 9450 0 0";
        QTest::newRow("cash and card") << "100.00" << "5.50" << "50.00" << 44.5 << 1 << "9450 5000 4450 0";
        // 0.10 + 0.20 in doubles is not exactly 0.30, so the payment is only accepted because the
        // comparison is made in kopecks.
        QTest::newRow("kopecks compared") << "0.30" << "0.00" << "0.10" << 0.2 << 1 << "30 10 20 0";
        // 100.00 paid against 94.50 due is refused, and all four result fields stay empty, which
        // the expected string of three spaces shows.
        QTest::newRow("too much refused") << "100.00" << "5.50" << "100.00" << 0.0 << 0 << "   ";
    }
    void payment()
    {
        QFETCH(QString, sum);
        QFETCH(QString, disc);
        QFETCH(QString, cash);
        QFETCH(double, card);
        QFETCH(int, result);
        QFETCH(QString, results);
        // Discount comes first, then sum; false selects the payment form rather than the closing
        // form.
        QPayment dlg(disc, sum, false, nullptr, 0);
        QCOMPARE(w<QLabel>(&dlg, "lb_sum_with_disc")->text(), QString::number(sum.toDouble() - disc.toDouble(), 'f', 2));
        QVERIFY(w<QSpinBox>(&dlg, "sp_count_chek_sale")->isHidden());
        if (!cash.isEmpty())
            w<QDoubleSpinBox>(&dlg, "sp_paym_cash")->setValue(cash.toDouble());
        w<QDoubleSpinBox>(&dlg, "sp_paym_card")->setValue(card);
        QStringList seen;
        if (result == 0) {
            // The mismatch is flagged in red before exec, as soon as the amounts are typed.
            QVERIFY(w<QGroupBox>(&dlg, "gb_paym")->styleSheet().contains("#DD1010"));
            modal::answer(QMessageBox::Ok, &seen);
            zuvtest::modal::onNext([](QWidget *) {}, 100); // nothing after the warning
        }
        // Return is pressed once the dialog's loop is running.
        QTimer::singleShot(0, &dlg, [&dlg] { QTest::keyClick(&dlg, Qt::Key_Return); });
        if (result == 0)
            QTimer::singleShot(500, &dlg, [&dlg] { w<QPushButton>(&dlg, "pb_cancel")->click(); });
        QCOMPARE(dlg.exec(), result);
        QCOMPARE(QStringList({dlg.sum_with_disc, dlg.paym_cash, dlg.paym_card, dlg.paym_cert}).join(' '), results);
        if (result == 0)
            QCOMPARE(seen, QStringList{"Попередження!|Сума до оплати повинна дорівнювати оплачено!"});
        else
            QCOMPARE(w<QGroupBox>(&dlg, "gb_paym")->title(), "оплачено: " + QString::number(sum.toDouble() - disc.toDouble(), 'f', 2));
    }

    void paymentCloseMode()
    {
        // Closing form with 950 kopecks cash out, shown as 9.50.
        QPayment dlg("0.00", "0.00", true, nullptr, 950);
        QCOMPARE(w<QDoubleSpinBox>(&dlg, "sp_cash_out")->value(), 9.5);
        QCOMPARE(w<QPushButton>(&dlg, "pb_payment")->text(), QString("Закрити"));
        QVERIFY(w<QGroupBox>(&dlg, "gb_paym")->isHidden());
        QTimer::singleShot(0, &dlg, [&dlg] { w<QPushButton>(&dlg, "pb_payment")->click(); });
        QCOMPARE(dlg.exec(), 1);
        QCOMPARE(QStringList({dlg.count_chek_sale, dlg.chek_with_disc, dlg.chek_anul, dlg.pos_anul, dlg.cash_in,
                              dlg.cash_out}),
                 QStringList({"1", "0", "0", "0", "0", "950"}));
        // Cancel, Escape and close all end exec with 0 and fill none of the results.
        for (auto how : {0, 1, 2}) {
            QPayment d("0.00", "10.00", false, nullptr, 0);
            QTimer::singleShot(0, &d, [&d, how] {
                if (how == 0)
                    w<QPushButton>(&d, "pb_cancel")->click();
                else if (how == 1)
                    QTest::keyClick(&d, Qt::Key_Escape);
                else
                    d.close();
            });
            QCOMPARE(d.exec(), 0);
            QVERIFY(d.sum_with_disc.isEmpty() && d.paym_cash.isEmpty() && d.cash_out.isEmpty());
        }
    }

    void posting()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto win = saleWindow(f);
        auto *win_ = win.get();
        // The fixed date and time come back in every row's data_time.
        w<QDateEdit>(win_, "de_datezvit")->setDate(QDate(2026, 3, 2));
        win->timeOfDay = QTime(12, 30, 15);
        // One line, no discount: the line and the payment at n + 1.
        add(win_, 1, "2");
        // Pays as offered, all in cash.
        payNext();
        w<QPushButton>(win_, "pb_ok")->click();
        const QString cols = "SELECT id_shop,id_kass,id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,"
                             "name,strihcode,count,price,summa,tax,type,id_type_action,sumdisc,dis_bon_bez2,"
                             "bonus_plus,CAST(data_time AS CHAR) FROM cheks ORDER BY id_chek,id_position";
        // Two pieces are 2000 thousandths at 1000 kopecks each. The line takes position 0 and the
        // payment row (id_type 3) takes position 2, with 2000 in its price and sum columns.
        QCOMPARE(f.rows(cols), QStringList({
                                   "1|1|1|1|0|1|1|1|Bread|0012345678905|2000|1000|2000|1|1|1|0|0|0|2026-03-02 12:30:15",
                                   "1|1|1|1|2|1|3|0||NULL|0|2000|2000|0|0|0|0|0|0|2026-03-02 12:30:15"}));
        // Shop 1's hall drops from 5000 to 3000, and shop 5's Bread is left alone.
        QCOMPARE(f.column("SELECT CONCAT(id_shop,':',count_showroom) FROM goods_shop WHERE id_goods=1 ORDER BY id_shop"),
                 QStringList({"1:3000", "5:5000"}));
        // After posting, the document and totals are cleared, and the goods list shows the new
        // hall count of 3.
        QCOMPARE(win->modelChek->rowCount(), 0);
        QCOMPARE(w<QDoubleSpinBox>(win_, "sp_sum")->value(), 0.0);
        QCOMPARE(win->modelGoods->index(goodsRow(win_, 1), 3).data().toString(), QString("3"));
        // A check without a discount creates no client.
        QCOMPARE(f.one("SELECT COUNT(*) FROM clients"), QString("0"));

        // With a discount: lines 0..n-1, discount at n+1 booked to client 1
        // (created), payment at n+2; tax group 0 adds to no turnover.
        add(win_, 2, "1.234");
        add(win_, 6, "0.5");
        // Salt 0.5 x 0.20 = 0.10 plus Cheese 15.23 gives 15.33; minus 1.52 that is 13.81, paid as
        // 3.81 cash plus 10 by card.
        payNext("3.81", 10);
        w<QPushButton>(win_, "pb_ok")->click();
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
        // The lines are newest first: Salt at 0, Cheese at 1. The discount row (id_type 2) is at 3
        // with 152, and the payment row (id_type 3) is at 4 with 381, 1381 and 1000 in its price,
        // sum and tax columns.
        QCOMPARE(f.rows("SELECT id_chek,id_position,id_type,id_good_cln_slujb,name,strihcode,count,price,summa,tax,"
                        "type,id_type_action,sumdisc,dis_bon_bez2,bonus_plus FROM cheks WHERE id_chek=2 "
                        "ORDER BY id_position"),
                 QStringList({"2|0|1|6|Salt||500|20|10|0|0|1|0|0|0", "2|1|1|2|Cheese|0000000000022|1234|1234|1523|2|0|2|152|0|0",
                              "2|3|2|1||NULL|0|300|152|0|0|0|0|0|0", "2|4|3|1||NULL|0|381|1381|1000|0|0|0|0|0"}));
        QCOMPARE(f.rows("SELECT id,fiksed,group_shop FROM clients"), QStringList{"1|1|1"});
        // Bread's 2000 goes to A and Cheese's 1523 to B, while tax-less Salt adds to no turnover.
        // Cash is 2000 + 381 = 2381, the card takes 1000, and there are 2 checks, 1 with a
        // discount of 152.
        QCOMPARE(f.rows("SELECT Oborot_A,Oborot_B,Oborot_V,Oborot_G,Oborot_D,cash,beznal_1,beznal_2,beznal_3,"
                        "count_cheks,count_chek_diskount,summ_diskount,data_time IS NOT NULL FROM z_zvit"),
                 QStringList{"2000|1523|0|0|0|2381|1000|0|0|2|1|152|1"});
        // Cheese hall: 10000 - 1234 = 8766.
        QCOMPARE(f.one("SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=2"), QString("8766"));
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    void refusals()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto win = saleWindow(f);
        // Empty document and all-zero lines: sum 0.
        QStringList seen;
        modal::answer(QMessageBox::Ok, &seen);
        win->sale();
        QCOMPARE(seen, QStringList{"Попередження|Сума по чеку рівна 0.00!"});
        // A line above its hall stock turns red, the others white; nothing posted.
        add(win.get(), 1, "5");
        add(win.get(), 2, "1");
        // Bread's count is raised to 6 directly in the model, above its hall of 5.
        win->modelChek->setData(win->modelChek->index(docRow(win.get(), 1), 9), 6);
        seen.clear();
        modal::answer(QMessageBox::Ok, &seen);
        win->sale();
        QCOMPARE(seen, QStringList{"Порпередження!|Не достатньо товару для закриття чеку.\nПрийміть товар та перемістіть в зал."});
        QCOMPARE(win->modelChek->index(docRow(win.get(), 1), 0).data(Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(Qt::red));
        QCOMPARE(win->modelChek->index(docRow(win.get(), 2), 0).data(Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(Qt::white));
        // Equal to the hall stock is accepted; a rejected payment writes nothing.
        win->modelChek->setData(win->modelChek->index(docRow(win.get(), 1), 9), 5);
        zuvtest::modal::onNext([](QWidget *d) { w<QPushButton>(d, "pb_cancel")->click(); });
        win->sale();
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks"), QString("0"));
        QCOMPARE(f.one("SELECT COUNT(*) FROM z_zvit"), QString("0"));
        QCOMPARE(win->modelChek->rowCount(), 2);
    }

    void failedPostingKeepsNothing()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        // Every update of z_zvit fails, so the posting breaks partway through, after the check
        // rows would already be written.
        f.exec("CREATE TRIGGER refuse BEFORE UPDATE ON z_zvit FOR EACH ROW "
               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused by test'");
        auto win = saleWindow(f);
        add(win.get(), 2, "1");
        payNext();
        win->sale();
        // The failed posting leaves no trace: no check, no shift, no client and no stock change,
        // while the document stays for a retry.
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks"), QString("0"));
        QCOMPARE(f.one("SELECT COUNT(*) FROM z_zvit"), QString("0"));
        QCOMPARE(f.one("SELECT COUNT(*) FROM clients"), QString("0"));
        QCOMPARE(f.one("SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=2"), QString("10000"));
        QCOMPARE(win->modelChek->rowCount(), 1);
        QVERIFY(win->idZ().isEmpty());
        const QStringList shown = f.sink.shown();
        QCOMPARE(shown.size(), 1);
        // Exactly one message: the server's error text followed by the note that nothing was
        // saved.
        QCOMPARE(shown.first(), "0|Помилка запиту:\n" + zuvtest::triggerRefusal() + " Зміни не записано.");
        // The next posting after the fault is removed opens shift 1 and number 1.
        f.exec("DROP TRIGGER refuse");
        payNext();
        win->sale();
        // The failed attempt used up no numbers, so the retry still gets shift 1, check 1.
        QCOMPARE(f.rows("SELECT DISTINCT id_zvit,id_chek FROM cheks"), QStringList{"1|1"});
    }

    void rounding_data()
    {
        QTest::addColumn<QStringList>("lines"); // goods:count
        QTest::addColumn<QString>("sum");
        // 0.5 x 0.20 = 0.10 and 20 x 0.01 = 0.20, which must total exactly 0.30.
        QTest::newRow("0.1 + 0.2") << QStringList({"6:0.5", "4:20"}) << "0.30"; // 0.5 kg x 0.20 + 20 kg x 0.01
        QTest::newRow("1.234 kg x 12.34") << QStringList({"2:1.234"}) << "15.23";
        // 0.5 x 0.01 = 0.005, which rounds up to 0.01.
        QTest::newRow("0.005 rounds up") << QStringList({"4:0.5"}) << "0.01";
        // 0.4 x 0.01 = 0.004, which rounds to 0.00 and leaves Salt's 0.10.
        QTest::newRow("0.004 rounds down") << QStringList({"4:0.4", "6:0.5"}) << "0.10";
    }
    void rounding()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, sum);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        // Every hall is raised so that no count in the rows is refused for lack of stock.
        f.exec("UPDATE goods_shop SET count_showroom=100000");
        auto win = saleWindow(f);
        for (const QString &l : lines)
            add(win.get(), l.section(':', 0, 0).toInt(), l.section(':', 1));
        QCOMPARE(QString::number(w<QDoubleSpinBox>(win.get(), "sp_sum")->value(), 'f', 2), sum);
        payNext();
        win->sale();
        // The expected sum in kopecks, for example 0.30 becomes 30.
        const QString kop = QString::number(qRound(sum.toDouble() * 100));
        QCOMPARE(f.one("SELECT SUM(summa) FROM cheks WHERE id_type=1"), kop);
        // paid + discount = the lines
        QCOMPARE(f.one("SELECT SUM(summa) FROM cheks WHERE id_type IN (2,3)"), kop);
    }

    void numberTakenMeanwhile()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        // A second connection, so its insert is committed outside the window's own posting.
        QSqlDatabase other = f.tdb.openExtra("till");
        auto win = saleWindow(f);
        add(win.get(), 1, "1");
        int calls = 0;
        // The hook fires after the window has read its next numbers. The first call takes check 1
        // behind its back, and the second call, on the retry, does nothing.
        win->onNumbersTaken = [&] {
            // A till posts number 1 of the same desk right after we read it.
            if (calls++ == 0)
                QSqlQuery(other).exec("INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type) "
                                      "VALUES(1,1,1,1,0,1)");
        };
        payNext();
        w<QPushButton>(win.get(), "pb_ok")->click();
        // Two calls mean the posting read its numbers twice: once before the clash and once for
        // the retry.
        QCOMPARE(calls, 2);
        // The till's check 1 has its one row; the window's check 2 has its line and payment.
        QCOMPARE(f.rows("SELECT id_chek,COUNT(*) FROM cheks GROUP BY id_chek"), QStringList({"1|1", "2|2"}));
        // Only the window's posting is counted in the shift, since the till's raw insert never
        // touched z_zvit.
        QCOMPARE(f.one("SELECT count_cheks FROM z_zvit"), QString("1"));
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    void oneClickOnePosting()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto win = saleWindow(f);
        // Cycles through every mode switch twice and ends in sale; one click afterwards must still
        // give just one check number.
        for (auto step : {&QRegisterSale::admissionmode, &QRegisterSale::movingmode, &QRegisterSale::enablechangshop,
                          &QRegisterSale::salemode, &QRegisterSale::admissionmode, &QRegisterSale::salemode})
            (win.get()->*step)();
        add(win.get(), 1, "1");
        payNext();
        w<QPushButton>(win.get(), "pb_ok")->click();
        QCOMPARE(f.one("SELECT COUNT(DISTINCT id_chek) FROM cheks"), QString("1"));
    }
};

// QTEST_MAIN creates the application object and runs every private slot in turn.
QTEST_MAIN(TestRegisterSale)
#include "test_regsale_sale.moc"
