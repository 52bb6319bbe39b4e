// Shift closing, the four-button question, the period delegates and the
// period dialogs, and the period opening and closing postings.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>

#include "modal.h"
#include "managment/qcloseperiod.h"
#include "managment/qmessdlg.h"
#include "managment/qopenperiod.h"
#include "qperioddelegates.h"
#include "regsalefixture.h"

namespace modal = zuvtest::modal;

// Each private slot is one Qt Test case, and each slot ending in _data supplies the rows for the
// slot of the same name. Every case builds its own RegSaleFixture on the stack and seeds it with
// seed(). It drives the dialogs from handlers queued with zuvtest::modal::onNext before the call
// that opens them.
class TestRegisterSale : public QObject
{
    Q_OBJECT

    // Shop 1 (7-day cycle): the period goods 30 (rule 2) and 31 (rule 3),
    // rubbish goods 40 (5.00, tax 1) and 41 (3.00, tax 2); a warehouse in its group.
    static void seed(RegSaleFixture &f, qint64 hall2 = 12500, qint64 stock2 = 0, qint64 hall3 = 3000)
    {
        // Prices are in hundredths and quantities in thousandths of a kilogram: goods 40 at 500 is
        // 5.00 a kg, so 10.000 kg of it later sums to 5000.
        f.goods(30, "Second", 0, false, 2);
        f.goods(31, "Second lux", 0, false, 3);
        f.goods(40, "Rubbish A", 500, false, 4, 1, 1);
        f.goods(41, "Rubbish B", 300, false, 4, 1, 2);
        f.goods(1, "Bread", 1000, true);
        // The warehouse, shop 8, is what the opening dialog returns as idSupplier "8". Only goods
        // 40 gets a barcode, so rows for 41 carry an empty barcode field.
        f.exec("INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) VALUES(8,'Warehouse A','WA',2,0,0);\n"
               "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(40,'0000000000040')");
        // hall2 and stock2 become the hall and stock counts of goods 30 in thousandths. With the
        // defaults the hall holds 12.5 kg and the stock nothing, which the closing cases compare
        // against.
        f.inShop(1, 30, int(hall2), int(stock2));
        f.inShop(1, 31, int(hall3), 0);
        f.inShop(1, 40, 0, 0);
        f.inShop(1, 41, 0, 0);
        f.inShop(1, 1, 10000, 0);
    }
    // Fixing timeOfDay at 20:00 makes the written timestamps predictable, such as the 2026-03-09
    // 20:00:00 expected in shiftClosing.
    static std::unique_ptr<QRegisterSale> window(RegSaleFixture &f)
    {
        auto win = f.window();
        w<QComboBox>(win.get(), "cb_group")->setCurrentText("North");
        w<QComboBox>(win.get(), "cb_shop")->setCurrentText("Shop A");
        w<QDateEdit>(win.get(), "de_datezvit")->setDate(QDate(2026, 3, 9));
        win->timeOfDay = QTime(20, 0);
        return win;
    }
    // Column 5 holds the kilograms. Writing the model directly skips the editor, so changmodel is
    // emitted by hand, as setModelData does, so that the dialog recomputes its totals.
    static void setRubbish(QDialog *dlg, int row, const QString &kg)
    {
        auto *model = qobject_cast<QStandardItemModel *>(w<QTableView>(dlg, "tv_rubbish")->model());
        const QModelIndex cell = model->index(row, 5);
        model->setData(cell, kg);
        auto *delegate = dlg->findChild<QPeriodQtyDelegate *>();
        emit delegate->changmodel(cell);
    }
    // Fixed three decimals let spin box values be compared as text, 12 giving "12.000".
    static QString dspin(QDialog *d, const char *name)
    {
        return QString::number(w<QDoubleSpinBox>(d, name)->value(), 'f', 3);
    }
    // The record strings expected by opening and closing list these eleven columns in this order,
    // sorted by document and then position.
    static QString cols()
    {
        return "SELECT id_chek,id_position,id_type,id_good_cln_slujb,name,count,price,type,strihcode,summa,tax FROM "
               "cheks ORDER BY id_chek,id_position";
    }

private slots:
    // The fourth text is empty, so pb_3 is hidden while the three given texts label pb_0 to pb_2
    // in order.
    void messDlg()
    {
        QMessDlg dlg("t", "q", "zero", "one", "two", "", nullptr);
        QVERIFY(!w<QPushButton>(&dlg, "pb_0")->isHidden());
        QVERIFY(!w<QPushButton>(&dlg, "pb_2")->isHidden());
        QVERIFY(w<QPushButton>(&dlg, "pb_3")->isHidden());
        QCOMPARE(w<QPushButton>(&dlg, "pb_1")->text(), QString("one"));
        // focus order pb_2, pb_3, pb_0, pb_1: the first visible button gets it
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // Focus lands only after the window is activated, so the check polls instead of reading
        // focusWidget once.
        QTRY_COMPARE_WITH_TIMEOUT(dlg.focusWidget(), w<QPushButton>(&dlg, "pb_2"), 60000);
        dlg.hide();
        // each button answers its index; Escape and a close give 0
        for (int n : {1, 2, 0}) {
            // The handler runs once quest opens its modal dialog and clicks pb_n, and quest must
            // then return n; this is checked for 1, 2 and 0.
            zuvtest::modal::onNext([n](QWidget *d) { w<QPushButton>(d, qPrintable(QString("pb_%1").arg(n)))->click(); });
            QCOMPARE(QMessDlg::quest(nullptr, "t", "q", "a", "b", "c", "d"), n);
        }
        zuvtest::modal::onNext([](QWidget *d) { QTest::keyClick(d, Qt::Key_Escape); });
        // The Escape and close results equal the pb_0 answer, which is why shiftClosingLastDay
        // treats Escape like its answer 0.
        QCOMPARE(QMessDlg::quest(nullptr, "t", "q", "a", "b", "c", ""), 0);
        zuvtest::modal::onNext([](QWidget *d) { d->close(); });
        QCOMPARE(QMessDlg::quest(nullptr, "t", "q", "a", "b", "c", ""), 0);
    }

    // The rows pin three rules. A value left as opened writes the old text back unchanged, even
    // non-numeric text. A changed value is written with three decimals. A value past the editor's
    // maximum is clamped to 999999999.
    void delegates_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<double>("typed"); // < 0: leave the editor's value
        QTest::addColumn<QString>("after");
        QTest::newRow("unchanged keeps the text") << "2" << -1.0 << "2";
        QTest::newRow("changed gets 3 decimals") << "0.000" << 1.5 << "1.500";
        QTest::newRow("no number opens at 0") << "abc" << -1.0 << "abc";
        QTest::newRow("above the range is cut") << "0" << 2e9 << "999999999.000";
    }
    void delegates()
    {
        QFETCH(QString, cell);
        QFETCH(double, typed);
        QFETCH(QString, after);
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0), cell);
        // Both delegate kinds go through the same checks via their common base. Having no parent,
        // each is deleted by hand at the end of its pass.
        for (QPeriodQtyDelegate *d : {static_cast<QPeriodQtyDelegate *>(new QOpenPeriodDelegate(nullptr)),
                                      static_cast<QPeriodQtyDelegate *>(new QClosePeriodDelegate(nullptr))}) {
            // The first pass rewrites the cell, so it is reset here so that the second delegate
            // starts from the same text.
            model.setData(model.index(0, 0), cell);
            QWidget parent;
            // Parented to a stack widget, the editor is destroyed with that widget at the end of
            // each pass.
            auto *e = qobject_cast<QDoubleSpinBox *>(d->createEditor(&parent, {}, model.index(0, 0)));
            QVERIFY(e);
            QCOMPARE(e->minimum(), 0.0);
            QCOMPARE(e->singleStep(), 0.05);
            d->setEditorData(e, model.index(0, 0));
            // Text that is not a number opens the editor at its minimum of 0.
            if (cell == "abc")
                QCOMPARE(e->value(), 0.0);
            if (typed >= 0)
                e->setValue(typed);
            // The spy is created after setEditorData so that only setModelData emissions are
            // counted.
            QSignalSpy spy(d, &QPeriodQtyDelegate::changmodel);
            d->setModelData(e, &model, model.index(0, 0));
            QCOMPARE(model.index(0, 0).data().toString(), after);
            QCOMPARE(spy.count(), 1);
            // another kind of editor writes nothing but still announces
            QLineEdit other;
            d->setModelData(&other, &model, model.index(0, 0));
            QCOMPARE(spy.count(), 2);
            delete d;
        }
    }

    // The model's seven columns are id, barcode, tax, name, price, kilograms and sum, and both
    // rubbish goods start at 0.000 kg and 0.00.
    void closeDialog()
    {
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        seed(f);
        QClosePeriod dlg(&f.db, "1", nullptr);
        auto *model = w<QTableView>(&dlg, "tv_rubbish")->model();
        QCOMPARE(modelRows(model, {0, 1, 2, 3, 4, 5, 6}),
                 QStringList({"40|0000000000040|1|Rubbish A|5.00|0.000|0.00", "41||2|Rubbish B|3.00|0.000|0.00"}));
        QCOMPARE(dlg.windowTitle(), QString("закриття періоду"));
        // The hall weights are set directly on the dialog, 12.5 kg and 3.0 kg, and the entered
        // remainders are compared against them.
        dlg.countShowroom = 12500;
        dlg.countShowroomLux = 3000;
        QString weightLabel, weightStyle, luxLabel, luxStyle;
        // The handler runs inside dlg.exec(), so every click below happens while the dialog's own
        // loop is running. The warning box raised by the first click is answered through
        // modal::answer.
        zuvtest::modal::onNext([&](QWidget *) {
            // nothing entered: refused
            QStringList seen;
            modal::answer(QMessageBox::Ok, &seen);
            w<QPushButton>(&dlg, "pb_close_period")->click();
            QCOMPARE(seen.value(0), QString("Попередження!|Залишок вагового у сміття не може бути 0"));
            setRubbish(&dlg, 0, "10.000");
            setRubbish(&dlg, 1, "2.000");
            // The remainder label is the entered total minus the hall weight. Against 12.5, a
            // total of 10 + 2 = 12.000 gives -0.500 in red, 12.5 gives 0 in green, and 12.6 gives
            // +0.100 in orange.
            QCOMPARE(dspin(&dlg, "sp_weight"), QString("12.000"));
            QCOMPARE(w<QLabel>(&dlg, "lb_r_weight")->text(), QString("-0.500"));
            QVERIFY(w<QLabel>(&dlg, "lb_r_weight")->styleSheet().contains("#DD1010"));
            setRubbish(&dlg, 1, "2.500");
            QVERIFY(w<QLabel>(&dlg, "lb_r_weight")->styleSheet().contains("#10DD10"));
            setRubbish(&dlg, 1, "2.600");
            QVERIFY(w<QLabel>(&dlg, "lb_r_weight")->styleSheet().contains("#DD8720"));
            setRubbish(&dlg, 1, "2.000");
            w<QDoubleSpinBox>(&dlg, "sp_lux")->setValue(3.2);
            luxLabel = w<QLabel>(&dlg, "lb_r_lux")->text();
            luxStyle = w<QLabel>(&dlg, "lb_r_lux")->styleSheet();
            // 10 kg at 5.00 plus 2 kg at 3.00 gives 56.000.
            QCOMPARE(dspin(&dlg, "sp_rubbish_cost"), QString("56.000"));
            w<QPushButton>(&dlg, "pb_close_period")->click();
        });
        QCOMPARE(dlg.exec(), 1);
        // The lux label follows the same rule: 3.2 entered against 3.0 in the hall leaves 0.200,
        // which is positive and so orange.
        QCOMPARE(luxLabel, QString("0.200"));
        QVERIFY(luxStyle.contains("#DD8720"));
        QStringList lines;
        // lstRubbish comes back in reverse table order, 41 before 40, with count in thousandths
        // and sum in hundredths: 2 kg of 41 at 300 gives 600.
        for (const good_parm &g : dlg.lstRubbish)
            lines << QStringList({g.id, g.count, g.price, g.summa, g.tax}).join('|');
        QCOMPARE(lines, QStringList({"41|2000|300|600|2", "40|10000|500|5000|1"}));
        // With the payment type left at its starting index, the 56.00 goes to the card sum. The
        // rest and document pairs are 12.0 against 12.5 kg and 3.2 against 3.0 kg.
        QCOMPARE(QStringList({dlg.rubbishSumCard, dlg.rubbishSumCash, dlg.weightRest, dlg.weightDoc, dlg.luxRest,
                              dlg.luxDoc}),
                 QStringList({"5600", "0", "12000", "12500", "3200", "3000"}));
        // Escape or the frame: 0, nothing taken
        for (int how : {0, 1}) {
            QClosePeriod d(&f.db, "1", nullptr);
            zuvtest::modal::onNext([how](QWidget *x) {
                if (how)
                    QTest::keyClick(x, Qt::Key_Escape);
                else
                    x->close();
            });
            QCOMPARE(d.exec(), 0);
            // A rejected dialog leaves its result fields empty.
            QVERIFY(d.weightRest.isEmpty() && d.lstRubbish.isEmpty());
        }
    }

    // The stock holds 20 kg and the hall nothing, so every kilogram moved or thrown away is taken
    // from the 20.
    void openDialog()
    {
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        seed(f);
        QOpenPeriod dlg(&f.db, "1", nullptr);
        dlg.countSyllable = 20000;
        dlg.countShowroom = 0;
        QString lockedAfter, unlockedAfter, remaining, hall;
        zuvtest::modal::onNext([&](QWidget *) {
            auto *stock = w<QDoubleSpinBox>(&dlg, "sp_weight_syllable");
            QVERIFY(w<QComboBox>(&dlg, "cb_address")->isHidden()); // weighed goods in stock
            QVERIFY(!w<QDoubleSpinBox>(&dlg, "sp_lux_postponed")->isReadOnly());
            w<QDoubleSpinBox>(&dlg, "sp_lux_postponed")->setValue(1.0);
            QVERIFY(!stock->isReadOnly()); // the lux remainder does not lock
            w<QDoubleSpinBox>(&dlg, "sp_from_syllable")->setValue(12.5);
            // Moving any weight out of the stock locks the stock field, and the second dialog
            // below shows it unlocking again at 0.
            lockedAfter = stock->isReadOnly() ? "locked" : "open";
            w<QDoubleSpinBox>(&dlg, "sp_lux_showroom")->setValue(3);
            setRubbish(&dlg, 0, "6.000");
            setRubbish(&dlg, 1, "1.000");
            remaining = dspin(&dlg, "sp_weight_syllable");
            hall = w<QLabel>(&dlg, "lb_all_weight")->text();
            // 6 + 1 kg of rubbish is 7.000, worth 6 × 5.00 + 1 × 3.00 = 33.00.
            QCOMPARE(dspin(&dlg, "sp_rubbish_count"), QString("7.000"));
            QCOMPARE(QString::number(w<QDoubleSpinBox>(&dlg, "sp_rubbish_summ")->value(), 'f', 2), QString("33.00"));
            // Index 0 is cash, so the 33.00 shows up below as rubbishSumCash 3300 while the card
            // sum is 0.
            w<QComboBox>(&dlg, "comboBox")->setCurrentIndex(0);
            // Return presses nothing
            QTest::keyClick(&dlg, Qt::Key_Return);
            QVERIFY(dlg.isVisible());
            w<QPushButton>(&dlg, "pb_open")->click();
        });
        QCOMPARE(dlg.exec(), 1);
        QCOMPARE(lockedAfter, QString("locked"));
        QCOMPARE(remaining, QString("-2.500")); // 20 - 12.5 - 3 - 7: more than the stock is accepted
        QCOMPARE(hall, QString("13.500"));
        // Weights come back as text in thousandths, and idSupplier names the warehouse seeded as
        // shop 8.
        QCOMPARE(QStringList({dlg.weightFromSyllable, dlg.weightLuxShowroom, dlg.weightLuxPostponed,
                              dlg.weightLuxPostponedDoc, dlg.weightSyllable, dlg.rubbishCount, dlg.rubbishSumCash,
                              dlg.rubbishSumCard, dlg.idSupplier}),
                 QStringList({"12500", "3000", "1000", "0", "", "7000", "3300", "0", "8"}));
        QCOMPARE(dlg.lstRubbish.size(), 2);
        // Like the closing dialog, the opening dialog returns the rubbish in reverse table order.
        QCOMPARE(dlg.lstRubbish.first().id, QString("41"));
        // Setting the distribution back to 0 unlocks the stock field.
        QOpenPeriod d2(&f.db, "1", nullptr);
        zuvtest::modal::onNext([&](QWidget *) {
            w<QDoubleSpinBox>(&d2, "sp_from_syllable")->setValue(1);
            w<QDoubleSpinBox>(&d2, "sp_from_syllable")->setValue(0);
            unlockedAfter = w<QDoubleSpinBox>(&d2, "sp_weight_syllable")->isReadOnly() ? "locked" : "open";
            w<QPushButton>(&d2, "pb_cancel")->click();
        });
        QCOMPARE(d2.exec(), 0);
        QCOMPARE(unlockedAfter, QString("open"));
    }

    // Each row makes opening refuse for one reason: a day other than 1, a second rule-2 goods in
    // the shop, or no rule-3 goods in it.
    void openingChecks_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("day");
        QTest::addColumn<QStringList>("expected"); // boxes, then the level-1 messages
        QTest::newRow("not the first day") << "" << 2
            << QStringList({"Попередження?|Період не може бути відкритий\nне в перший день!",
                            "Попередження?|Період не відкрито!"});
        QTest::newRow("two rule-2 goods") << "INSERT INTO goods(id,name,type,id_rules_goods,block) VALUES(32,'Second 2',0,2,0);\n"
                                             "INSERT INTO goods_shop(id_shop,id_goods) VALUES(1,32)" << 1
            << QStringList({"Попередження?|Період не відкрито!", "1|На магазині повинен бути тільки один товар з типом:2"});
        QTest::newRow("no rule-3 goods") << "DELETE FROM goods_shop WHERE id_goods=31" << 1
            << QStringList({"Попередження?|Період не відкрито!",
                            "1|Не знайдено товар \"Секонд\" з правилами 2 або 3, для даного магазину.\nСтворіть товар та "
                            "додайте його до магазину\nабо встановіть кількість днів для магазину 1."});
    }
    void openingChecks()
    {
        QFETCH(QString, setup);
        QFETCH(int, day);
        QFETCH(QStringList, expected);
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        seed(f);
        if (!setup.isEmpty())
            QVERIFY2(f.exec(setup), qPrintable(f.error));
        auto win = window(f);
        w<QSpinBox>(win.get(), "sp_day")->setValue(day);
        QStringList seen;
        // past day 1 a second box follows the first
        std::function<void()> second;
        if (day != 1)
            second = [&seen] { modal::answer(QMessageBox::Ok, &seen); };
        modal::answer(QMessageBox::Ok, &seen, 5000, second);
        win->pbOpenPeriod();
        // the comparison below tells when the boxes did not come
        static_cast<void>(QTest::qWaitFor([&] { return seen.size() >= (day != 1 ? 2 : 1); }, 2000));
        seen << f.sink.shown();
        QCOMPARE(seen, expected);
        // A refused opening writes no document at all.
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks"), QString("0"));
    }

    // Document numbers are fixed whether or not a document is written: receipt 2, transfer 3,
    // rubbish sale 4. This is why the first row starts at 3.
    void opening_data()
    {
        QTest::addColumn<qint64>("stock2");
        QTest::addColumn<qint64>("hall2");
        QTest::addColumn<QString>("fill"); // received|doc|toHall|luxToHall|rubbishA|rubbishB|cash?
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("stock"); // goods:hall/stock
        QTest::addColumn<QString>("shift");     // Oborot_A,Oborot_B,cash,beznal_3,count_cheks
        // The hall's 1.0 kg plus the 12.5 moved gives 13500, and the stock's 20 kg less 12.5 and 3
        // leaves 4500. Goods 31 gains the 3 kg, so 3000 + 3000 = 6000.
        QTest::newRow("stock and hall hold goods, no rubbish")
            << qint64(20000) << qint64(1000) << "||12.5|3|||"
            << QStringList({"3|0|8|30|Second|12500|12500|1|0|1|5", "3|1|8|31|Second lux|3000|3000|1|0|1|6"})
            << QStringList({"30:13500/4500", "31:6000/0"}) << "0,0,0,0,0";
        // The received weight makes a type-7 record of 50000, with the document's 52000 in the
        // price column. The stock then has 50 - 40 - 5 = 5 kg left.
        QTest::newRow("stock empty: 50 kg received, 52 by the document")
            << qint64(0) << qint64(1000) << "50|52|40|5|||"
            << QStringList({"2|0|7|30|Second|50000|52000|0|0|0|8", "3|0|8|30|Second|40000|40000|1|0|1|5",
                            "3|1|8|31|Second lux|5000|5000|1|0|1|6"})
            << QStringList({"30:41000/5000", "31:8000/0"}) << "0,0,0,0,0";
        // Rubbish also leaves the stock, so 20 - 10 - 2 - 6 - 1 = 1 kg remains. Its sale is
        // document 4, whose type-3 payment holds the cash 3300 in the price column. The shift
        // splits that into 3000 under tax 1 and 300 under tax 2.
        QTest::newRow("rubbish of two goods paid in cash")
            << qint64(20000) << qint64(1000) << "||10|2|6|1|cash"
            << QStringList({"3|0|8|30|Second|10000|10000|1|0|1|5", "3|1|8|31|Second lux|2000|2000|1|0|1|6",
                            "3|2|8|40|Rubbish A|6000|6000|1|0|1|4", "3|3|8|41|Rubbish B|1000|1000|1|0|1|4",
                            "4|0|1|40|Rubbish A|6000|500|0|0000000000040|3000|1",
                            "4|1|1|41|Rubbish B|1000|300|0||300|2", "4|2|3|0||0|3300|0||3300|0"})
            << QStringList({"30:11000/1000", "31:5000/0"}) << "3000,300,3300,0,1";
    }
    void opening()
    {
        QFETCH(qint64, stock2);
        QFETCH(qint64, hall2);
        QFETCH(QString, fill);
        QFETCH(QStringList, records);
        QFETCH(QStringList, stock);
        QFETCH(QString, shift);
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        seed(f, hall2, stock2);
        auto win = window(f);
        const QStringList v = fill.split('|');
        zuvtest::modal::onNext([v](QWidget *dlg) {
            auto *d = static_cast<QDialog *>(dlg);
            // An empty received field leaves the receipt fields untouched, as in the rows where
            // the stock already holds goods.
            if (!v[0].isEmpty()) {
                w<QDoubleSpinBox>(d, "sp_weight_syllable")->setValue(v[0].toDouble());
                w<QDoubleSpinBox>(d, "sp_weight_doc")->setValue(v[1].toDouble());
            }
            w<QDoubleSpinBox>(d, "sp_from_syllable")->setValue(v[2].toDouble());
            w<QDoubleSpinBox>(d, "sp_lux_showroom")->setValue(v[3].toDouble());
            if (!v[4].isEmpty()) {
                setRubbish(d, 0, v[4]);
                setRubbish(d, 1, v[5]);
            }
            // Index 0 chooses cash, and any other fill value chooses index 1.
            w<QComboBox>(d, "comboBox")->setCurrentIndex(v[6] == "cash" ? 0 : 1);
            w<QPushButton>(d, "pb_open")->click();
        });
        // one document of the desk before: N is 2
        f.exec("INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type) VALUES(5,1,9,1,0,1)");
        QVERIFY(win->OpenPeriod());
        // Limiting the query to shop 1 leaves out the row seeded for shop 5.
        QCOMPARE(f.rows(cols() .replace("FROM cheks", "FROM cheks WHERE id_shop=1")), records);
        QStringList got;
        for (const QString &g : QStringList{"30", "31"})
            got << g + ":" + f.one("SELECT CONCAT(count_showroom,'/',count_syllable) FROM goods_shop WHERE id_shop=1 "
                                   "AND id_goods=" + g);
        QCOMPARE(got, stock);
        QCOMPARE(f.one("SELECT CONCAT_WS(',',Oborot_A,Oborot_B,cash,beznal_3,count_cheks) FROM z_zvit"), shift);
        // All documents written by one opening land in a single shift.
        QCOMPARE(f.one("SELECT COUNT(DISTINCT id_zvit) FROM cheks WHERE id_shop=1"), QString("1"));
        // Any message the fixture's sink collected is printed as the failure text.
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    void closing_data()
    {
        QTest::addColumn<bool>("cash");
        QTest::addColumn<QString>("payment");
        QTest::addColumn<QString>("shift"); // Oborot_A,Oborot_B,cash,beznal_3,count_cheks
        // The payment record holds the cashless amount in the count column and the cash amount in
        // the price column, so the two rows differ only in where 5600 sits. The shift splits it as
        // 5000 under tax 1 and 600 under tax 2.
        QTest::newRow("cashless (the worked example)") << false << "2|2|3|0||5600|0|0||5600|0" << "5000,600,0,5600,1";
        QTest::newRow("cash") << true << "2|2|3|0||0|5600|0||5600|0" << "5000,600,5600,0,1";
    }
    void closing()
    {
        QFETCH(bool, cash);
        QFETCH(QString, payment);
        QFETCH(QString, shift);
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        seed(f);
        auto win = window(f);
        // Day 7 is the last of shop 1's 7-day cycle, which closing requires.
        w<QSpinBox>(win.get(), "sp_day")->setValue(7);
        zuvtest::modal::onNext([cash](QWidget *dlg) {
            auto *d = static_cast<QDialog *>(dlg);
            setRubbish(d, 0, "10.000");
            setRubbish(d, 1, "2.000");
            w<QDoubleSpinBox>(d, "sp_lux")->setValue(3.2);
            w<QComboBox>(d, "cb_type_paym")->setCurrentIndex(cash ? 0 : 1);
            w<QPushButton>(d, "pb_close_period")->click();
        });
        QVERIFY(win->ClosePeriod());
        // Document 1 holds a type-8 record for goods 30 with the lux rest 3200 against 3000,
        // followed by one record per rubbish goods. Document 2 sells the rubbish and takes its
        // payment.
        QCOMPARE(f.rows(cols()), QStringList({"1|0|8|30|Second|3200|3000|1|0|0|3", "1|1|8|40|Rubbish A|10000|10500|1|0|0|2",
                                              "1|2|8|41|Rubbish B|2000|2000|1|0|0|2",
                                              "2|0|1|40|Rubbish A|10000|500|0|0000000000040|5000|1",
                                              "2|1|1|41|Rubbish B|2000|300|0||600|2", payment}));
        // After closing, goods 30 holds the 3.2 kg lux rest in its hall, the lux and rubbish goods
        // are emptied, and Bread keeps its 10000.
        QCOMPARE(f.column("SELECT CONCAT(id_goods,':',count_showroom,'/',count_syllable) FROM goods_shop WHERE id_shop=1 "
                          "ORDER BY id_goods"),
                 QStringList({"1:10000/0", "30:3200/0", "31:0/0", "40:0/0", "41:0/0"}));
        QCOMPARE(f.one("SELECT CONCAT_WS(',',Oborot_A,Oborot_B,cash,beznal_3,count_cheks) FROM z_zvit"), shift);
        // the newest period marker now says closed: the next shift starts day 1
        QCOMPARE(win->GetMinDay(nullptr), 1);
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    void closingRefusals()
    {
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        seed(f);
        auto win = window(f);
        // not the last day
        w<QSpinBox>(win.get(), "sp_day")->setValue(3);
        QStringList seen;
        modal::answer(QMessageBox::Ok, &seen, 5000, [&seen] { modal::answer(QMessageBox::Ok, &seen); });
        win->pbClosePeriod();
        static_cast<void>(QTest::qWaitFor([&] { return seen.size() >= 2; }, 2000));
        QCOMPARE(seen, QStringList({"Попередження?|Період не може бути закритий\nне в останній день!",
                                    "Попередження?|Період не закрито!"}));
        // a failed insert rolls the hall counts, the shift and its row back
        f.exec("CREATE TRIGGER refuse BEFORE INSERT ON cheks FOR EACH ROW SIGNAL SQLSTATE '45000' "
               "SET MESSAGE_TEXT='refused by test'");
        w<QSpinBox>(win.get(), "sp_day")->setValue(7);
        zuvtest::modal::onNext([](QWidget *dlg) {
            auto *d = static_cast<QDialog *>(dlg);
            setRubbish(d, 0, "10.000");
            w<QPushButton>(d, "pb_close_period")->click();
        });
        // The failed closing leaves no shift row, the lux hall count at its seeded 3000 and no
        // open shift id.
        QVERIFY(!win->ClosePeriod());
        QCOMPARE(f.one("SELECT COUNT(*) FROM z_zvit"), QString("0"));
        QCOMPARE(f.one("SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=31"), QString("3000"));
        QVERIFY(win->idZ().isEmpty());
    }

    void shiftClosing()
    {
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        seed(f);
        // Shift 4 is open, with data_time 0, on day 2 and holds 950 in cash. salemode then picks
        // it up as the current shift.
        f.exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,day,data_time,Oborot_A,Oborot_V,summ_diskount,"
               "count_cheks,cash) VALUES(4,1,1,1,2,0,1000,250,50,12,950)");
        auto win = window(f);
        win->salemode();
        QCOMPARE(win->idZ(), QString("4"));
        // Cancelling the payment dialog writes nothing.
        zuvtest::modal::onNext([](QWidget *d) { w<QPushButton>(d, "pb_cancel")->click(); });
        QVERIFY(!win->CloseZ_zvit());
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks"), QString("0"));
        QCOMPARE(win->idZ(), QString("4"));
        // Day 2 of 7: no period question; the figures replace the counters.
        QString offered;
        zuvtest::modal::onNext([&offered](QWidget *d) {
            // The cash-out field opens at the shift's cash, 950 shown as 9.50.
            offered = QString::number(w<QDoubleSpinBox>(d, "sp_cash_out")->value(), 'f', 2);
            w<QSpinBox>(d, "sp_count_chek_sale")->setValue(3);
            w<QSpinBox>(d, "sp_chek_with_disc")->setValue(1);
            w<QSpinBox>(d, "sp_pos_anul")->setValue(2);
            w<QSpinBox>(d, "sp_chek_anul")->setValue(4);
            w<QDoubleSpinBox>(d, "sp_cash_in")->setValue(1.5);
            w<QPushButton>(d, "pb_payment")->click();
        });
        QVERIFY(win->CloseZ_zvit());
        QCOMPARE(offered, QString("9.50"));
        // The single type-10 record belongs to shift 4 and is stamped with the window's fixed
        // 20:00.
        QCOMPARE(f.rows("SELECT id_chek,id_position,id_type,id_zvit,summa,price,tax,CAST(data_time AS CHAR) FROM cheks"),
                 QStringList{"1|0|10|4|1200|1|5|2026-03-09 20:00:00"});
        // The entered counters replace the seeded 12. The 1.5 cash in is stored as 150 and the 950
        // cash out as viluchenia.
        QCOMPARE(f.one("SELECT CONCAT_WS(',',count_cheks,count_chek_diskount,count_position_canc,count_chek_canc,"
                       "vnesenia,viluchenia,CAST(data_time AS CHAR)) FROM z_zvit WHERE id_zzvit=4"),
                 QString("3,1,2,4,150,950,2026-03-09 20:00:00"));
        QVERIFY(win->idZ().isEmpty());
        // The next posting opens shift 5.
        win->doubleClickedTvGoods(win->modelGoods->index(0, 0));
        zuvtest::modal::onNext([](QWidget *d) { w<QPushButton>(d, "pb_payment")->click(); });
        win->modelChek->setData(win->modelChek->index(0, 9), 1);
        win->changTvCheck(win->modelChek->index(0, 9));
        win->sale();
        QCOMPARE(f.one("SELECT MAX(id_zzvit) FROM z_zvit WHERE data_time=0"), QString("5"));
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    void shiftClosingLastDay_data()
    {
        QTest::addColumn<int>("answer"); // 0 period and shift, 1 shift only, 2 nothing, 3 Escape
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("records"); // kinds written
        QTest::newRow("shift only") << 1 << true << "10";
        QTest::newRow("cancel closing") << 2 << false << "";
        // Escape makes the question return 0, as messDlg shows, so it writes the same records as
        // answer 0.
        QTest::newRow("Escape counts as period and shift") << 3 << true << "8,8,1,3,10";
        QTest::newRow("period and shift") << 0 << true << "8,8,1,3,10";
    }
    void shiftClosingLastDay()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(QString, records);
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        seed(f);
        // Shift 4 is open on day 7, the last day, and this is what makes closing it ask the
        // four-button question.
        f.exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,day,data_time) VALUES(4,1,1,1,7,0)");
        auto win = window(f);
        win->salemode();
        w<QSpinBox>(win.get(), "sp_day")->setValue(7);
        QString question;
        // Each handler queues the handler for the dialog that its own click opens: first the
        // question, then the period dialog, then the payment dialog.
        zuvtest::modal::onNext([&, answer](QWidget *d) {
            question = d->windowTitle() + "|" + w<QLabel>(d, "label")->text();
            if (answer == 3)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                w<QPushButton>(d, qPrintable(QString("pb_%1").arg(answer)))->click();
            if (answer == 0 || answer == 3)
                zuvtest::modal::onNext([](QWidget *p) {
                    setRubbish(static_cast<QDialog *>(p), 0, "1.000");
                    // It is queued before the click so that it is already in place when the
                    // payment dialog opens.
                    zuvtest::modal::onNext([](QWidget *pay) { w<QPushButton>(pay, "pb_payment")->click(); });
                    w<QPushButton>(p, "pb_close_period")->click();
                });
            else if (answer == 1)
                zuvtest::modal::onNext([](QWidget *pay) { w<QPushButton>(pay, "pb_payment")->click(); });
        });
        QCOMPARE(win->CloseZ_zvit(), closed);
        QCOMPARE(question, QString("закрити?|Ви збираєтесь закрити зміну\nв останні день періоду.\nЗакрити період перед "
                                   "закриттям зміни?"));
        // Period and shift writes type 8 for goods 30 and for rubbish A, then the rubbish sale and
        // its payment, then the shift's type 10. Shift only writes type 10 alone.
        QCOMPARE(f.column("SELECT id_type FROM cheks ORDER BY id_chek,id_position").join(','), records);
        // The shift counts as closed exactly when its data_time has been set.
        QCOMPARE(f.one("SELECT data_time<>0 FROM z_zvit WHERE id_zzvit=4"), QString(closed ? "1" : "0"));
    }

    void shiftRowGone()
    {
        RegSaleFixture f;
        REQUIRE_FIXTURE(f);
        seed(f);
        f.exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,day,data_time) VALUES(4,1,1,1,2,0)");
        auto win = window(f);
        win->salemode();
        // Deleting the row after salemode leaves the window holding id 4 for a shift that no
        // longer exists.
        f.exec("DELETE FROM z_zvit");
        // the shift's cash cannot be read: no dialog offers a made-up amount
        QStringList dialogs;
        {
            // The recorder answers nothing itself. Should a dialog appear anyway, its payment
            // button is clicked so that the test cannot hang on it.
            zuvtest::modal::Recorder boxes(QMessageBox::NoButton, [&dialogs](QWidget *d, QStringList &) {
                dialogs << d->objectName();
                if (auto *pay = d->findChild<QPushButton *>("pb_payment"))
                    pay->click();
            });
            QVERIFY(!win->CloseZ_zvit());
            QVERIFY(boxes.boxes.isEmpty());
        }
        QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs.join(',')));
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks"), QString("0"));
        const QStringList shown = f.sink.shown();
        // The failure is reported once through the fixture's sink rather than in a box, and the
        // window keeps the shift id.
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().contains("Зміну 4 не знайдено"));
        QCOMPARE(win->idZ(), QString("4"));
    }
};

// QTEST_MAIN supplies main(), which creates the QApplication the dialogs need and runs each
// private slot in turn.
QTEST_MAIN(TestRegisterSale)
#include "test_regsale_period.moc"
