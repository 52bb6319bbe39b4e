/*
 * Drives the till's period-opening, period-closing and goods-admission dialogs end to end against
 * a server database and a local database prepared by the sale fixture. Each modal dialog is
 * answered by a Recorder handler keyed by its class name. Each test function starts from the data
 * seeded in init and runs a dialog through run(), which builds it on the local connection and
 * removes that connection afterwards. It then compares what the handler read from the widgets, the
 * message boxes and critical events collected, and the rows written to fcheks and fz_zvit. Further
 * tests cover refusal below full permission, the service window's send signal, and dialog size and
 * placement on screen.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QModelIndex>
#include <QObject>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVariant>

#include "failurelog.h"
#include "modal.h"
#include "salefixture.h"
#include "slujb_op/period/qcloseperiod.h"
#include "slujb_op/period/qopenperiod.h"
#include "slujb_op/qadmission.h"
#include "slujb_op/qslujbop.h"
#include "qloadeduser.h"

namespace {

// Server seed: shop 1 holds 100000 and 5000 of weighed item 301, which the opening dialog shows as
// 100 and 5. The id_type 7 receipts supply admission prices: shop 1's own for 101 (its last is
// 2700), and shop 2's chain-wide ones for 101 (9999) and 102 (newest 1800).
const char kGlobal[] = R"SQL(SET FOREIGN_KEY_CHECKS=0;
DELETE FROM goods_shop; DELETE FROM cheks; DELETE FROM kassa; DELETE FROM shops; DELETE FROM goods;
INSERT INTO shops (id,address,name,group_shop,count_day_cycle,block) VALUES (1,'Магазин 1','m1',1,7,0),(2,'Склад 1','s1',2,0,0);
INSERT INTO kassa (id,id_shop,block) VALUES (1,1,0);
INSERT INTO goods (id,name,id_rules_goods) VALUES (301,'Секонд вага',2),(302,'Секонд люкс',3),(101,'Цукор',1),(102,'Горіхи',1);
INSERT INTO goods_shop (id_shop,id_goods,count_syllable,count_showroom) VALUES (1,301,100000,5000),(1,302,0,0),(1,101,12000,0),(1,102,3500,0);
INSERT INTO cheks (id_shop,id_kass,id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,summa,data_time) VALUES
 (1,1,1,1,0,1,7,101,2500,'2026-11-01 10:00:00'),(1,1,1,2,0,1,7,101,2600,'2026-11-02 10:00:00'),
 (1,1,1,3,0,1,7,101,2700,'2026-11-02 10:00:00'),(2,9,1,1,0,1,7,101,9999,'2026-11-05 10:00:00'),
 (2,9,1,2,0,1,7,102,1700,'2026-11-03 10:00:00'),(2,9,1,3,0,1,7,102,1800,'2026-11-04 10:00:00'))SQL";

// Local seed: group 1 is linked in lst_shops_transmit to shops 2, 3 and 4 only, and the admission
// expectations list only those, never shop 5; report row 5 is put on day 7, equal to shop 1's
// count_day_cycle.
const char kLocal[] = R"SQL(DELETE FROM fgroup_shop; DELETE FROM fshops; DELETE FROM lst_shops_transmit;
INSERT INTO fgroup_shop (id,name) VALUES (1,'Київ'),(2,'Склади');
INSERT INTO fshops (id,address,name,group_shop,count_day_cycle,block) VALUES (1,'Магазин 1','m1',1,7,0),
 (2,'Склад 1','s1',2,0,0),(3,'Склад 2','s2',2,0,0),(4,'Магазин 4','m4',1,7,0),(5,'Склад чужий','s5',2,0,0);
INSERT INTO lst_shops_transmit (id_g_prem,id_shop) VALUES (1,2),(1,3),(1,4);
UPDATE fz_zvit SET day=7 WHERE id_zzvit=5)SQL";

// One pipe-joined string per written line; IFNULL turns NULL into N so that a missing value and an
// empty one differ in the expected text.
const QString kRecords = "SELECT id_chek,id_position,id_type,IFNULL(id_good_cln_slujb,'N'),IFNULL(name,'N'),"
                         "IFNULL(strihcode,'N'),count,price,summa,tax,type FROM fcheks ORDER BY id_chek,id_position";
// Totals of the till's report row 5; all five are zero when no period or admission write reached
// it.
const QString kTotals = "SELECT beznal_3,Oborot_A,Oborot_B,Oborot_V,count_cheks FROM fz_zvit WHERE id_zzvit=5";

// Quantity of rubbish row r as the delegate would commit it.
void rubbish(QWidget *d, int r, const QString &qty)
{
    auto *view = d->findChild<QTableView *>("tv_rubbish");
    auto *m = static_cast<QStandardItemModel *>(view->model());
    // Column 5 holds the quantity; the model is set directly, bypassing the editor, so CalcRubish
    // is invoked by hand to recompute as the delegate's commit would.
    const QModelIndex i = m->index(r, 5);
    m->setData(i, qty);
    QMetaObject::invokeMethod(d, "CalcRubish", Q_ARG(QModelIndex, i));
}

// The named child must exist, as the pointer is used unchecked.
double spin(QWidget *d, const char *name)
{
    return d->findChild<QDoubleSpinBox *>(name)->value();
}

} // namespace

// Keeps one fixture and one full-permission user for the whole run; init re-seeds both databases
// before every test function.
class TestTillPeriods : public QObject
{
    Q_OBJECT

    std::unique_ptr<salefix::Till> t;
    // Owned here and deleted in cleanupTestCase; passed to every dialog built by run() and by the
    // screen test.
    QLoadedUser *user = nullptr;

    // Runs a local statement and fails the current test with the driver's error text.
    void sql(const QString &s) { QVERIFY2(t->local->exec(s), qPrintable(t->local->error())); }
    QStringList lrows(const QString &s) { return zuvtest::rowsOf(t->local->db(), s); }
    QStringList critical() { return t->sink.texts(QMessEvent::MSG_CRITICAL); }

    // The dialog and its copy of the database handle live in an inner block so both are destroyed
    // before removeDatabase drops the named connection that exec(name) used.
    template <class Dialog> int run(const QString &name)
    {
        int result = -1;
        {
            QSqlDatabase db = t->local->db();
            Dialog d(nullptr, db, t->set.get(), user, &t->sink, nullptr);
            result = d.exec(name);
        }
        QSqlDatabase::removeDatabase(name);
        return result;
    }

private slots:
    void initTestCase()
    {
        t = std::make_unique<salefix::Till>();
        QVERIFY2(t->setUp(), qPrintable(t->error));
        // Only the period and admission permissions are set, all to PL_FULL; refusedAtSave builds
        // its own user with lower levels.
        user = new QLoadedUser(nullptr, nullptr);
        user->idUser = 1;
        user->idGPrem = "1";
        for (PermissionId p : {PERM_F_OPEN_PERIOD, PERM_F_CLOSE_PERIOD, PERM_F_ADMISSION})
            user->permis[p] = PL_FULL;
    }
    void cleanupTestCase()
    {
        delete user;
        t.reset();
    }
    void init()
    {
        // Every test function starts from the same data: fixture reset, then server seed, local
        // seed and the local goods list.
        QVERIFY2(t->reset(), qPrintable(t->error));
        QVERIFY2(t->global->exec(kGlobal), qPrintable(t->global->error()));
        sql(kLocal);
        QVERIFY(t->goods(101, "Цукор", 3000, true, "4820000000011"));
        QVERIFY(t->goods(102, "Горіхи", 25000, false));
        // Items 301 and 302 carry rules 2 and 3 like their server rows; 201 and 202 are write-off
        // items of rules 4 priced 1000 and 400.
        QVERIFY(t->goods(301, "Секонд вага", 0, false, QString(), 1, true, true, 2));
        QVERIFY(t->goods(302, "Секонд люкс", 0, false, QString(), 1, true, true, 3));
        QVERIFY(t->goods(201, "Сміття А", 1000, false, QString(), 1, true, true, 4));
        QVERIFY(t->goods(202, "Сміття В", 400, false, QString(), 1, true, true, 4));
        // Puts item 202 in tax group 3, so its write-off sum lands in Oborot_V while 201's lands
        // in Oborot_A, as the totals checks expect.
        sql("UPDATE fgoods SET tax=3 WHERE id=202");
        // Drops events raised while seeding so critical() returns only the dialog's own.
        t->sink.clear();
    }
    // windowPeriods opens the service window under this connection name; dropping it here keeps it
    // from leaking into the next test.
    void cleanup() { QSqlDatabase::removeDatabase("LSlujbTest"); }

    // Opening on-line and off-line: stock, remainder, refusals, records.
    void opening_data()
    {
        QTest::addColumn<bool>("online");
        // SQL run before the dialog; a G: prefix sends it to the server database, any other text
        // runs locally.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("typedStock"); // off-line: the warehouse stock typed
        QTest::addColumn<double>("weight");
        QTest::addColumn<double>("lux");
        QTest::addColumn<QString>("shown");      // stock|hall|remainder|red|open enabled
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        // The four quantities add back to the server stock: remainder 95.375 = 100 - 0.875 weighed
        // - 2 lux - 1.75 rubbish (1.250 + 0.500), with 5 shown as hall stock.
        QTest::newRow("on-line: stock from the server, two rubbish lines")
            << true << "" << "" << 0.875 << 2.0 << "100|5|95.375|0|1" << 1 << "";
        // 60 + 50 + 1.75 exceeds 100, giving -11.75; the remainder is marked, the open is refused
        // with a critical message and nothing is written.
        QTest::newRow("on-line: negative remainder refused")
            << true << "" << "" << 60.0 << 50.0 << "100|5|-11.75|1|1" << 0 << "Товару на складі не може бути менше 0";
        // Off-line the stock is typed: 3 - 0.875 - 2 - 1.75 = -1.625 with hall stock 0, and unlike
        // on-line the negative remainder is saved.
        QTest::newRow("off-line: typed stock, negative remainder written")
            << false << "" << "3" << 0.875 << 2.0 << "3|0|-1.625|1|1" << 1 << "";
        // A second item of rule 2 disables the open button and reports it; removing 302 from the
        // server shop does the same for lux.
        QTest::newRow("two weighed goods items: opening disabled")
            << true << "UPDATE fgoods SET id_rules_goods=2 WHERE id=102" << "" << 0.875 << 2.0 << "100|5|95.375|0|0" << 0
            << "Магазин повинен мати один товар з типом С.Ваговий\nЗв'яжіться з підримкою!";
        QTest::newRow("no lux goods at the shop: opening disabled")
            << true << "G:DELETE FROM goods_shop WHERE id_goods=302" << "" << 0.875 << 2.0 << "100|5|95.375|0|0" << 0
            << "Магазин повинен мати один товар з типом С.Ваговий Люкс\nЗв'яжіться з підримкою!";
        // Moving the report row's data_time to now makes the dialog report that the shift is not
        // open and write nothing, though the figures still show.
        QTest::newRow("no open shift") << true << "UPDATE fz_zvit SET data_time=NOW()" << "" << 0.875 << 2.0
                                       << "100|5|95.375|0|1" << 0 << "Зміна не відкрита!";
    }
    void opening()
    {
        QFETCH(bool, online);
        QFETCH(QString, change);
        QFETCH(QString, typedStock);
        QFETCH(double, weight);
        QFETCH(double, lux);
        QFETCH(QString, shown);
        QFETCH(int, result);
        QFETCH(QString, message);
        if (change.startsWith("G:"))
            QVERIFY(t->global->exec(change.mid(2)));
        else if (!change.isEmpty())
            sql(change);
        // closedPort leaves the server unreachable, so the dialog works off-line and the stock
        // spin box becomes editable.
        if (!online)
            t->set->mysqlGlobal.priorytyPort = till::closedPort();
        zuvtest::modal::Recorder r;
        QString seen;
        r.handlers["QOpenPeriod"] = [&](QWidget *d) {
            auto *stock = d->findChild<QDoubleSpinBox *>("sp_weight_syllable");
            if (!typedStock.isEmpty()) {
                QVERIFY(!stock->isReadOnly());
                stock->setValue(typedStock.toDouble());
            }
            rubbish(d, 0, "1.250");
            rubbish(d, 1, "0.500");
            d->findChild<QDoubleSpinBox *>("sp_weight_from_syllable")->setValue(weight);
            d->findChild<QDoubleSpinBox *>("sp_lux_in_showroom")->setValue(lux);
            // The first field sums stock, weighed, lux and rubbish, which equals the starting
            // stock while the remainder is their difference; the fourth is 1 when the remainder
            // carries a style sheet, that is, is marked.
            seen = QString("%1|%2|%3|%4|%5")
                       .arg(spin(d, "sp_weight_syllable") + spin(d, "sp_weight_from_syllable")
                                + spin(d, "sp_lux_in_showroom") + spin(d, "sp_rubbish_count"))
                       .arg(spin(d, "sp_lux_postponed"))
                       .arg(stock->value())
                       .arg(int(!stock->styleSheet().isEmpty()))
                       .arg(int(d->findChild<QPushButton *>("pb_open")->isEnabled()));
            // Return triggers the default button; if the dialog is still visible after a refusal,
            // Backspace is sent in order to leave it.
            QTest::keyClick(d, Qt::Key_Return);
            if (d->isVisible())
                QTest::keyClick(d, Qt::Key_Backspace);
        };
        QCOMPARE(run<QOpenPeriod>("OPENP"), result);
        QCOMPARE(seen, shown);
        const QStringList msgs = critical();
        if (!message.isEmpty())
            QVERIFY2(msgs.contains(message), qPrintable(msgs.join("\n")));
        if (result) {
            // Receipt 2 records the stock movement in grams (875, 2000, 1250, 500); receipt 3
            // sells the write-offs, 1250 g of 201 at 1000 for 1250 and 500 g of 202 at 400 for
            // 200, with a payment line of 1450.
            QCOMPARE(lrows(kRecords).join(";"),
                     QString("2|0|8|301|Секонд вага||875|875|1|5|1;2|1|8|302|Секонд люкс||2000|2000|1|6|1;"
                             "2|2|8|201|Сміття А||1250|1250|1|4|1;2|3|8|202|Сміття В||500|500|1|4|1;"
                             "3|0|1|201|Сміття А|N|1250|1000|1250|1|0;3|1|1|202|Сміття В|N|500|400|200|3|0;"
                             "3|2|3|0|||1450|0|1450|0|0"));
            // 1450 cashless = 1250 in Oborot_A (tax 1) + 200 in Oborot_V (tax 3), one receipt.
            QCOMPARE(lrows(kTotals).join(""), QString("1450|1250|0|200|1"));
        } else {
            // A refused or disabled open leaves fcheks empty and the report totals untouched.
            QCOMPARE(lrows("SELECT COUNT(*) FROM fcheks").join(""), QString("0"));
            QCOMPARE(lrows(kTotals).join(""), QString("0|0|0|0|0"));
        }
    }

    void closing_data()
    {
        QTest::addColumn<QString>("marker"); // summa of the shop's newest period marker; "" none
        QTest::addColumn<int>("answer");     // button for the undetermined-state question
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("boxes");
        QTest::addColumn<bool>("shown");
        const QString undetermined = "Закрити період?|Не вдалося визначити статус періоду.\nВи впевненні що бажаєте "
                                     "закрити період?";
        // Marker summa 1 is an open period and closes; 0, or no marker, warns that the period is
        // closed without showing the dialog; 7 is neither and asks the question, whose answer
        // decides.
        QTest::newRow("open period closed") << "1" << 0 << "" << 1 << "" << true;
        QTest::newRow("already closed: no dialog") << "0" << 0 << "" << 0 << "Попередження!|Період вже закрито!" << false;
        QTest::newRow("no marker counts as closed") << "" << 0 << "" << 0 << "Попередження!|Період вже закрито!" << false;
        QTest::newRow("undetermined, confirmed") << "7" << int(QMessageBox::Yes) << "" << 1 << undetermined << true;
        QTest::newRow("undetermined, declined") << "7" << int(QMessageBox::Cancel) << "" << 0 << undetermined << false;
        // A second weighed item makes a server sub-select return two rows: the dialog shows, but
        // the close writes nothing and reports the server error.
        QTest::newRow("two weighed goods items: rolled back")
            << "1" << 0 << "UPDATE fgoods SET id_rules_goods=2 WHERE id=102" << 0 << "" << true;
    }
    void closing()
    {
        QFETCH(QString, marker);
        QFETCH(int, answer);
        QFETCH(QString, change);
        QFETCH(int, result);
        QFETCH(QString, boxes);
        QFETCH(bool, shown);
        // The only id_type 8 row on the server; its summa is the marker the close reads.
        if (!marker.isEmpty())
            QVERIFY(t->global->exec("INSERT INTO cheks (id_shop,id_kass,id_zvit,id_chek,id_position,id_user,id_type,"
                                    "type,summa,data_time) VALUES (1,1,1,9,0,1,8,1," + marker + ",NOW())"));
        if (!change.isEmpty())
            sql(change);
        zuvtest::modal::Recorder r;
        // Every message box is answered with the row's button, or Yes when the row gives 0.
        r.answer = [&](const QString &) { return answer ? QMessageBox::StandardButton(answer) : QMessageBox::Yes; };
        bool opened = false;
        QString labels;
        r.handlers["QClosePeriod"] = [&](QWidget *d) {
            opened = true;
            // 1.5 of rubbish item 201 and 2 of lux; lb_r_lux should then read 2.000 in colour
            // #DD8720 and sp_weight show 1.5.
            rubbish(d, 0, "1.500");
            d->findChild<QDoubleSpinBox *>("sp_lux")->setValue(2);
            labels = d->findChild<QLabel *>("lb_r_lux")->text() + "|"
                     + QString::number(d->findChild<QLabel *>("lb_r_lux")->styleSheet().contains("#DD8720")) + "|"
                     + QString::number(spin(d, "sp_weight"));
            // If the close is refused the dialog stays visible and Cancel is clicked so exec
            // returns.
            d->findChild<QPushButton *>("pb_close_period")->click();
            if (d->isVisible())
                d->findChild<QPushButton *>("pb_cancel")->click();
        };
        // Collects what the dialog logs as failures, read back below for the refused write.
        zuvtest::FailureLog failures;
        QCOMPARE(run<QClosePeriod>("PCLOSE"), result);
        QCOMPARE(opened, shown);
        QCOMPARE(r.boxes.join("\n"), boxes);
        if (result) {
            QCOMPARE(labels, QString("2.000|1|1.5"));
            // Receipt 3 sells 1500 g of 201 at 1000 for 1500; 202 is written with zero quantity
            // and sum, so the totals are 1500 cashless, all in Oborot_A.
            QCOMPARE(lrows(kRecords).join(";"),
                     QString("2|0|8|301|Секонд вага||2000|0|0|3|1;2|2|8|201|Сміття А||1500|1500|0|2|1;"
                             "2|3|8|202|Сміття В||0|0|0|2|1;3|0|1|201|Сміття А|N|1500|1000|1500|1|0;"
                             "3|1|1|202|Сміття В|N|0|400|0|3|0;3|2|3|0|||1500|0|1500|0|0"));
            QCOMPARE(lrows(kTotals).join(""), QString("1500|1500|0|0|1"));
        } else {
            QCOMPARE(lrows("SELECT COUNT(*) FROM fcheks").join(""), QString("0"));
            QCOMPARE(lrows(kTotals).join(""), QString("0|0|0|0|0"));
        }
        if (!change.isEmpty()) {
            // the write the server refused (a sub-select of more than one
            // row, 1242): told in words, which one it was in the log
            const QString told = critical().join("\n");
            // The message shown must hold no Latin letters, so no raw server text reaches the
            // cashier, while the failure log keeps the INSERT that failed.
            QVERIFY2(told.contains("Помилка запиту:\nСервер не виконав запит (помилка 1242). Подробиці записано в "
                                   "журнал. Зміни не записано.")
                         && !zuvtest::hasLatin(told),
                     qPrintable(told));
            QVERIFY2(failures.text().contains("INSERT INTO fcheks"), qPrintable(failures.text()));
        }
    }

    // A closing with nothing written off: a write-off line of no quantity is
    // no sale line cancelled, a write-off of nothing no receipt cancelled.
    void closingNothingWrittenOff()
    {
        // Summa 1 marks the period open, so the close goes ahead.
        QVERIFY(t->global->exec("INSERT INTO cheks (id_shop,id_kass,id_zvit,id_chek,id_position,id_user,id_type,"
                                "type,summa,data_time) VALUES (1,1,1,9,0,1,8,1,1,NOW())"));
        zuvtest::modal::Recorder r;
        // Closes at once, leaving every quantity at its default.
        r.handlers["QClosePeriod"] = [](QWidget *d) { d->findChild<QPushButton *>("pb_close_period")->click(); };
        QCOMPARE(run<QClosePeriod>("PCLOSE"), 1);
        // One receipt is still counted, but with zero sums, and no cancellation or cash is
        // recorded.
        QCOMPARE(lrows(kTotals).join(""), QString("0|0|0|0|1"));
        QCOMPARE(lrows("SELECT CONCAT(count_position_canc,'|',count_chek_canc,'|',cash) FROM fz_zvit WHERE id_zzvit=5"),
                 QStringList{"0|0|0"});
    }

    // The service window runs both dialogs and wakes the send loop after each.
    void windowPeriods()
    {
        sql("INSERT INTO lst_permis (id_g_prem,id_prem,permission) VALUES (1,316,1),(1,317,1)");
        // Summa 1 marks the period open so the close from the window succeeds.
        QVERIFY(t->global->exec("INSERT INTO cheks (id_shop,id_kass,id_zvit,id_chek,id_position,id_user,id_type,"
                                "type,summa,data_time) VALUES (1,1,1,9,0,1,8,1,1,NOW())"));
        zuvtest::modal::Recorder r;
        r.handlers["QClosePeriod"] = [](QWidget *d) { d->findChild<QPushButton *>("pb_close_period")->click(); };
        QSlujbOp w(nullptr, t->set.get(), &t->sink);
        // Counts send emissions; only the close runs, so exactly one is expected.
        QSignalSpy send(&w, &QSlujbOp::send);
        auto login = t->login();
        // The keys are sent from a timer once exec has started its event loop; done(7) then ends
        // it.
        QTimer::singleShot(50, &w, [&] {
            QTest::keyClick(&w, Qt::Key_7); // day 7 of 7: opening disabled
            QTest::keyClick(&w, Qt::Key_8);
            w.done(7);
        });
        w.exec("LSlujbTest", login.get());
        QCOMPARE(send.count(), 1);
        // The only box shown is the success notice after the close.
        QCOMPARE(r.boxes, QStringList{"Інформація|Період закрито успішно.\nЗапущена синхронізація з сервером!"});
        // The close writes two receipts, 2 and 3.
        QCOMPARE(lrows("SELECT COUNT(DISTINCT id_chek) FROM fcheks").join(""), QString("2"));
        // Under the shop the till stands in.
        QCOMPARE(lrows("SELECT DISTINCT id_shop FROM fcheks"), QStringList{"1"});
    }

    // Goods admission: suppliers, search, stock and price, editing, records.
    void admission()
    {
        zuvtest::modal::Recorder r;
        QStringList seen;
        r.handlers["QAdmission"] = [&](QWidget *d) {
            auto *kind = d->findChild<QComboBox *>("cb_shopsyllable");
            auto *group = d->findChild<QComboBox *>("cb_group");
            auto *object = d->findChild<QComboBox *>("cb_object");
            auto items = [](QComboBox *c) {
                QStringList out;
                for (int i = 0; i < c->count(); ++i)
                    out << c->itemText(i);
                return out.join(",");
            };
            // Supplier lists before and after switching kind: group Склади with warehouses 2 and
            // 3, then group Київ with shop 4 only; each object list starts with an empty entry,
            // and shops 1 and 5 never appear.
            seen << items(group) + ":" + items(object);
            kind->setCurrentIndex(1);
            seen << items(group) + ":" + items(object);
            kind->setCurrentIndex(0);

            auto *list = d->findChild<QTableView *>("tv_lst_goods");
            auto *adm = d->findChild<QTableView *>("tv_admiss_goods");
            auto *lm = list->model();
            auto *am = static_cast<QStandardItemModel *>(adm->model());
            auto *search = d->findChild<QLineEdit *>("le_seerch");
            auto listed = [&] {
                QStringList out;
                for (int i = 0; i < lm->rowCount(); ++i)
                    out << lm->index(i, 0).data().toString() + "/" + lm->index(i, 5).data().toString() + "/"
                               + lm->index(i, 6).data().toString();
                return out.join(",");
            };
            // Only 101 matches the barcode: 27.00 is shop 1's own last admission price (2700),
            // stock 12 is 12000/1000.
            search->setText("48200"); // by barcode
            seen << listed();
            d->findChild<QCheckBox *>("chb_cod")->setChecked(false);
            d->findChild<QCheckBox *>("chb_shc")->setChecked(false);
            d->findChild<QSpinBox *>("sp_limit")->setValue(-1);
            search->setText("x"); // no box ticked: every goods item of rules 1 and 2
            // 102 shows the chain's 18.00 and stock 3.500; 301 shows 105.000 = 100 + 5.
            seen << listed();
            // A limit of 1 caps the list at one row.
            d->findChild<QSpinBox *>("sp_limit")->setValue(1);
            search->setText("y");
            seen << QString::number(lm->rowCount());
            d->findChild<QCheckBox *>("chb_name")->setChecked(true);
            d->findChild<QSpinBox *>("sp_limit")->setValue(30);
            search->setText("Цукор");
            QTest::keyClick(search, Qt::Key_Return); // one row listed: added
            // Escape leaves any editor the insert opened on the admission table.
            QTest::keyClick(adm->viewport()->focusWidget() ? adm->viewport()->focusWidget() : adm, Qt::Key_Escape);
            // Sets a cell and invokes changAdmGoods as an editor commit would.
            auto edit = [&](int row, int col, const QVariant &v) {
                const QModelIndex i = am->index(row, col);
                am->setData(i, v);
                QMetaObject::invokeMethod(d, "changAdmGoods", Q_ARG(QModelIndex, i));
            };
            auto line = [&](int row) {
                return am->index(row, 5).data().toString() + "|" + am->index(row, 7).data().toString() + "|"
                       + am->index(row, 8).data().toString();
            };
            // Quantity column 7 set to 5 also sets column 8 (27.00|5|5); column 8 set to 4 leaves
            // 7 alone; a new price of 12.35 brings column 8 back to 5.
            edit(0, 7, 5);
            seen << line(0);
            edit(0, 8, 4);
            seen << line(0);
            edit(0, 5, "12.35");
            seen << line(0);
            search->setText("Горіх");
            // The double-click adds nuts as the new top row at 18.00, quantity 0.000 and empty
            // column 8, moving sugar to row 1.
            QMetaObject::invokeMethod(d, "dblClickLstGoods", Q_ARG(QModelIndex, lm->index(0, 2)));
            QTest::keyClick(adm->viewport()->focusWidget() ? adm->viewport()->focusWidget() : adm, Qt::Key_Escape);
            seen << line(0);
            edit(0, 7, "1.250");
            search->setText("Цукор");
            // Sugar is already listed, so the table keeps two rows.
            QMetaObject::invokeMethod(d, "dblClickLstGoods", Q_ARG(QModelIndex, lm->index(0, 2)));
            QTest::keyClick(adm->viewport()->focusWidget() ? adm->viewport()->focusWidget() : adm, Qt::Key_Escape);
            seen << QString::number(am->rowCount());
            // Sugar's 5 go to the piece total and nuts' 1.25 to the kilogram total.
            seen << QString::number(d->findChild<QSpinBox *>("sp_count_sht")->value()) + "|"
                        + QString::number(d->findChild<QDoubleSpinBox *>("sp_count_kg")->value());
            auto *accept = d->findChild<QPushButton *>("pb_admission");
            // Without a supplier nothing is saved: two rows remain and the only critical message
            // asks for one.
            accept->click(); // no supplier
            seen << QString::number(am->rowCount());
            object->setCurrentIndex(object->findText("Склад 1"));
            d->findChild<QSpinBox *>("sp_cur_num_inv")->setValue(77);
            // The note holds a quote and comment dashes; it is stored verbatim in strihcode.
            d->findChild<QLineEdit *>("le_info")->setText("ТТН-5'; --");
            accept->click();
            seen << QString::number(am->rowCount());
            d->findChild<QPushButton *>("pb_close")->click();
        };
        // Closed with pb_close, so exec returns 0.
        QCOMPARE(run<QAdmission>("ADMISS"), 0);
        // The shop's own last price first (101: 27.00 beside the chain's newer
        // 99.99); goods the shop never admitted take the chain's newest (102).
        QCOMPARE(seen, (QStringList{"Склади:,Склад 1,Склад 2", "Київ:,Магазин 4", "101/27.00/12",
                                    "101/27.00/12,102/18.00/3.500,301/0.00/105.000", "1", "27.00|5|5", "27.00|5|4",
                                    "12.35|5|5", "18.00|0.000|", "2", "5|1.25", "2", "0"}));
        QCOMPARE(critical(), QStringList{"Виберіть постачальника"});
        // Both lines go to receipt 2 of report 5 as id_type 7, invoice 77 in id_type_action; count
        // and price hold quantity times 1000 (1250, 5000) and summa the unit price times 100
        // (1800, 1235).
        QCOMPARE(lrows("SELECT id_zvit,id_chek,id_type,id_user,id_position,id_good_cln_slujb,name,strihcode,count,"
                       "price,summa,tax,type,id_type_action,id_shop FROM fcheks ORDER BY id_position"),
                 (QStringList{"5|2|7|1|0|102|Горіхи|ТТН-5'; --|1250|1250|1800|2|0|77|1",
                              "5|2|7|1|1|101|Цукор|ТТН-5'; --|5000|5000|1235|2|1|77|1"}));
    }

    // The period and admission dialogs check the cashier's permission where
    // they write: below full level their save runs no write statement.
    void refusedAtSave_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("level");
        // Each dialog is tried at levels 0 and 2, both below PL_FULL.
        for (const char *d : {"QOpenPeriod", "QClosePeriod", "QAdmission"})
            for (int level : {0, 2})
                QTest::newRow(qPrintable(QString("%1, level %2").arg(d).arg(level))) << QString(d) << level;
    }
    void refusedAtSave()
    {
        QFETCH(QString, dialog);
        QFETCH(int, level);
        QSqlDatabase db = t->local->db();
        QLoadedUser viewer(nullptr, nullptr);
        viewer.idUser = 1;
        viewer.idGPrem = "1";
        for (PermissionId p : {PERM_F_OPEN_PERIOD, PERM_F_CLOSE_PERIOD, PERM_F_ADMISSION})
            viewer.permis[p] = qint16(level);
        std::unique_ptr<QDialog> d;
        if (dialog == "QOpenPeriod")
            d.reset(new QOpenPeriod(nullptr, db, t->set.get(), &viewer, &t->sink, nullptr));
        else if (dialog == "QClosePeriod")
            d.reset(new QClosePeriod(nullptr, db, t->set.get(), &viewer, &t->sink, nullptr));
        else
            d.reset(new QAdmission(nullptr, db, t->set.get(), &viewer, &t->sink, nullptr));
        t->sink.clear();
        // Counts write statements on the connection around a direct call of the save slot,
        // bypassing the buttons.
        const qint64 before = zuvtest::writeStatements(db);
        // QAdmission saves through admission, the period dialogs through ok.
        QVERIFY(QMetaObject::invokeMethod(d.get(), dialog == "QAdmission" ? "admission" : "ok"));
        QCOMPARE(zuvtest::writeStatements(db) - before, qint64(0));
        // The sole event raised is the access-denied message.
        QCOMPARE(t->sink.texts(till::EventSink::All), QStringList{"У доступі відмовлено!"});
    }

    // The period and admission dialogs (and the service window they open
    // from) fit a 1024x768 screen with room for a window title, and show
    // with their frame on the screen even when placed above it.
    void dialogsFitTheScreen()
    {
        QSqlDatabase db = t->local->db();
        // Forty extra write-off items lengthen the rubbish tables, so the size check covers a long
        // list.
        for (int i = 0; i < 40; ++i)
            QVERIFY(t->goods(400 + i, QString("Сміття %1").arg(i), 100, false, QString(), 1, true, true, 4));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QOpenPeriod open(nullptr, db, t->set.get(), user, &t->sink, nullptr);
        QClosePeriod close(nullptr, db, t->set.get(), user, &t->sink, nullptr);
        QAdmission admission(nullptr, db, t->set.get(), user, &t->sink, nullptr);
        t->set->iface.fullScreenMode = false;
        // fullScreenMode is turned off first so the window takes its normal size; it gets no event
        // sink.
        QSlujbOp service(nullptr, t->set.get(), nullptr); // every button shown
        for (QDialog *d : {static_cast<QDialog *>(&open), static_cast<QDialog *>(&close),
                           static_cast<QDialog *>(&admission), static_cast<QDialog *>(&service)}) {
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d));
            const QRect frame = d->frameGeometry();
            d->hide();
            const QString what = QString("%1 %2x%3").arg(d->metaObject()->className()).arg(frame.width()).arg(frame.height());
            // 40 pixels below 768 are kept for a window title.
            QVERIFY2(frame.width() <= 1024 && frame.height() <= 768 - 40, qPrintable(what));
            // The service window is only size-checked, not placed.
            if (d == &service)
                continue;
            // Placed with its top above the screen (as a parent near the
            // screen's edge would place it): shown inside.
            d->move(screen.left() + 20, screen.top() - 300);
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d));
            // Waits up to 60 seconds for the window manager; a frame wider than the screen only
            // needs its top-left corner inside.
            QTRY_VERIFY2_WITH_TIMEOUT(d->frameGeometry().top() >= screen.top() && d->frameGeometry().left() >= screen.left()
                             && (d->frameGeometry().width() > screen.width() || screen.contains(d->frameGeometry())),
                         qPrintable(what + QString(" at %1,%2").arg(d->frameGeometry().x()).arg(d->frameGeometry().y())), 60000);
            d->hide();
        }
    }
};

QTEST_MAIN(TestTillPeriods)
#include "test_till_periods.moc"
