/*
 * Drives the sale window qsale end to end against a test till with its local and global databases:
 * opening checks, prices and promotions, typed and handed codes, the goods search, weighing,
 * client cards, payment and printing, and its layout on a 1024x768 screen. init resets the till
 * before each test, and cleanup removes the "LSaleTest" connection that the window opens in exec.
 * run logs the cashier in and shows the window. It runs the test's script once the window is up
 * and then closes it. Message boxes and nested dialogs are handled by a zuvtest::modal::Recorder:
 * boxes holds every box shown as "title|text", answer picks the buttons, and handlers type into
 * dialogs by class name.
 */
#include <QApplication>
#include <QChar>
#include <QCoreApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QSize>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QVariant>
#include <QVector>

#include "base/qseerchgoods.h"
#include "qmessevent.h"
#include "modal.h"
#include "msgsink.h"
#include "sale/qactions.h"
#include "sale/qchekmodel.h"
#include "sale/qclnevent.h"
#include "sale/qsale.h"
#include "salefixture.h"
#include "tcprelay.h"
#include "registeremu.h"
#include "scalepeer.h"
#include "tillstyle.h"

namespace {

QString cell(const qsale &w, int row, int col)
{
    // Returns the receipt model's display text for one cell.
    return w.chekModel()->index(row, col).data().toString();
}

// The receipt's lines as "id:count,...".
QString receiptLines(const qsale &w)
{
    // Builds "id:count" for each receipt line in order, for example "101:1,104:0"; an empty
    // receipt gives "".
    QStringList got;
    for (int row = 0; row < w.chekModel()->rowCount(); ++row)
        got << cell(w, row, 0) + ":" + cell(w, row, QChekModel::COL_COUNT);
    return got.join(",");
}

// Keys into the sale window: digits and "+-*/" as keys, E Enter, D Delete,
// a letter or blank as such.
void keys(qsale &w, const QString &script)
{
    // Every key goes to the code field, whichever widget holds the focus.
    QWidget *target = w.findChild<QLineEdit *>("le_cod");
    for (QChar c : script) {
        if (c.isDigit())
            QTest::keyClick(target, Qt::Key(Qt::Key_0 + c.digitValue()));
        else if (c == 'E')
            QTest::keyClick(target, Qt::Key_Return);
        else if (c == 'D')
            QTest::keyClick(target, Qt::Key_Delete);
        else if (c == '+')
            QTest::keyClick(target, Qt::Key_Plus);
        else if (c == '-')
            QTest::keyClick(target, Qt::Key_Minus);
        else if (c == '*')
            QTest::keyClick(target, Qt::Key_Asterisk);
        else if (c == '/')
            QTest::keyClick(target, Qt::Key_Slash);
        else
            QTest::keyClick(target, c.toLatin1());
    }
}

// Keys into whichever widget of a dialog holds the focus.
void dialogKeys(QWidget *d, const QList<Qt::Key> &ks)
{
    for (Qt::Key k : ks) {
        // Keys stop once the dialog has closed; with nothing focused they go to the dialog itself.
        if (!d->isVisible())
            return;
        QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, k);
    }
}

} // namespace

class TestSaleWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<salefix::Till> t;

    // Opens the window for the cashier; `script` runs once it is shown, then
    // the window is closed. Returns exec's result.
    int run(qsale &w, std::function<void()> script, const QString &user = "kasa", const QString &pw = "pw")
    {
        // The login object must outlive exec, which gets only its raw pointer.
        auto login = t->login(user, pw);
        // The window opens its own connection under the name "LSaleTest"; cleanup removes it after
        // every test.
        return zuvtest::runShown(w, script, [&] { return w.exec("LSaleTest", login.get()); });
    }
    // Runs a statement on the local database and fails with the database's error text.
    void sql(const QString &s) { QVERIFY2(t->local->exec(s), qPrintable(t->local->error())); }

private slots:
    void initTestCase()
    {
        t = std::make_unique<salefix::Till>();
        // The till is set up once; its error text explains a failed set-up.
        QVERIFY2(t->setUp(), qPrintable(t->error));
    }
    void cleanupTestCase() { t.reset(); }
    // Each test starts from the till's reset state, so goods and rows added by one test do not
    // reach the next.
    void init() { QVERIFY2(t->reset(), qPrintable(t->error)); }
    void cleanup() { QSqlDatabase::removeDatabase("LSaleTest"); }

    void openingRefusals_data()
    {
        QTest::addColumn<QString>("change");   // statement run first
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("badLocal");
        QTest::addColumn<QString>("box");      // "" : the window opens
        QTest::newRow("opens") << "" << "kasa" << false << "";
        QTest::newRow("no connection") << "" << "kasa" << true << "";
        // A cashier of another shop is told which shop the till is in.
        const QString notOfShop = "Попередження!|У доступі відмовлено!\nКористувач не належить до магазину цієї каси "
                                  "(магазин %1).\nЯкщо касу перенесено в інший магазин, у ZUVb треба дати її касирам "
                                  "цей магазин.";
        // The shop the till is moved to exists in fshops, so the message names it with its number
        // and name.
        QTest::newRow("no permission for the shop")
            << "UPDATE fkassa SET group_shop=9, id_shop=9;\nINSERT INTO fshops(id,address,name) VALUES (9,'a9','Південний')"
            << "kasa" << false << notOfShop.arg("№9 «Південний»");
        // Without an fshops row for shop 9, the message gives the number alone.
        QTest::newRow("no permission for a shop the till does not know")
            << "UPDATE fkassa SET group_shop=9, id_shop=9" << "kasa" << false << notOfShop.arg("№9");
        QTest::newRow("no sale permission") << "" << "nosale" << false << "Попередження!|У доступі відмовлено!";
        QTest::newRow("wrong password") << "" << "kasa-" << false << "Попередження!|У доступі відмовлено!";
        // Both shift changes refuse the opening with the same box.
        QTest::newRow("no open shift") << "UPDATE fz_zvit SET data_time=NOW()" << "kasa" << false
                                       << "Попередження!|Зміна не відкрита!";
        QTest::newRow("two open shifts") << "UPDATE fz_zvit SET data_time=0" << "kasa" << false
                                         << "Попередження!|Зміна не відкрита!";
        // The shop check comes first: without the row there is no shop.
        QTest::newRow("no fkassa row") << "DELETE FROM fkassa" << "kasa" << false
                                       << "Попередження!|У доступі відмовлено!\nМагазин цієї каси невідомий: немає "
                                          "даних каси.";
    }
    void openingRefusals()
    {
        QFETCH(QString, change);
        QFETCH(QString, user);
        QFETCH(bool, badLocal);
        QFETCH(QString, box);
        if (!change.isEmpty())
            sql(change);
        if (badLocal)
            t->set->mysqlLocal.port = till::closedPort();
        zuvtest::modal::Recorder r;
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        QString title;
        // "kasa-" stands for the right user with a wrong password, and "nosale" logs in with its
        // own password.
        const int result = run(w, [&] { title = w.windowTitle(); }, user == "kasa-" ? "kasa" : user,
                               user == "kasa-" ? "wrong" : (user == "nosale" ? "pw2" : "pw"));
        // exec gives 7 when the window opened and 0 when the opening was refused.
        const bool opens = box.isEmpty() && !badLocal;
        QCOMPARE(result, opens ? 7 : 0);
        QCOMPARE(r.boxes.join("\n"), box);
        if (opens) {
            QCOMPARE(title, QString("вул. Центральна, 1   Дякуємо за покупку"));
            QCOMPARE(w.findChild<QLabel *>("lb_namekass")->text(), QString("вул. Центральна, 1  Дякуємо за покупку"));
            QCOMPARE(w.findChild<QLabel *>("lb_user")->text(), QString("Олена Коваль"));
            // The window reads 3 as its day of the cycle from the fixture's data.
            QCOMPARE(w.dayCycle, 3u);
        }
        if (badLocal) {
            const QList<till::Message> m = t->sink.take();
            QVERIFY(!m.isEmpty());
            QVERIFY(m.first().text.startsWith("Помилка з'єднання з локальною БД"));
        }
    }

    // The price of the day, as the window and the search dialog show it.
    void priceOfTheDay_data()
    {
        QTest::addColumn<QString>("prices"); // fprices rows "priority:price,..."
        QTest::addColumn<QString>("shown");
        QTest::newRow("no fprices row") << "" << "12.50";
        QTest::newRow("standing price wins") << "0:1100,3:900" << "11.00";
        QTest::newRow("day of the cycle") << "3:900,4:800" << "9.00";
        QTest::newRow("other days only: fallback") << "1:700,4:800" << "12.50";
    }
    void priceOfTheDay()
    {
        QFETCH(QString, prices);
        QFETCH(QString, shown);
        QVERIFY(t->goods(101, "Хліб", 1250, true, "4820000000101"));
        // Each "priority:price" pair becomes an fprices row; "3:900" inserts priority 3 at 900.
        for (const QString &p : prices.split(',', Qt::SkipEmptyParts))
            sql(QString("INSERT INTO fprices (id_goods,priority,price_in,price) VALUES (101,%1,0,%2)")
                    .arg(p.section(':', 0, 0)).arg(p.section(':', 1, 1)));
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        QString searchPrice;
        run(w, [&] {
            keys(w, "101E");
            QSqlDatabase db = QSqlDatabase::database("LSaleTest");
            // The search dialog is built on the window's own connection and day of the cycle, so
            // both must show the same price; column 3 of its model is read.
            QSeerchGoods s(nullptr, "Хліб", db, w.dayCycle, &w);
            searchPrice = s.model()->index(0, 3).data().toString();
        });
        QCOMPARE(cell(w, 0, QChekModel::COL_PRICE), shown);
        QCOMPARE(searchPrice, shown);
    }

    // Promotions in force by week day and by dated window, on a fixed clock.
    void promotions_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("weekDays");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("action"); // name shown, and the 10 % discount
        // This day is a Monday, which is listed; the next row's day is a Tuesday.
        QTest::newRow("Monday listed") << "0000-00-00 00:00:00" << "0000-00-00 00:00:00" << "Mon,Wed," << "2026-12-07 12:00" << "Мінус 10";
        QTest::newRow("Tuesday not listed") << "0000-00-00 00:00:00" << "0000-00-00 00:00:00" << "Mon,Wed," << "2026-12-08 12:00" << "Без акції";
        QTest::newRow("inside dates and hours") << "2026-12-01 09:00:00" << "2026-12-10 18:00:00"
                                                << "Mon,Tue,Wed,Thu,Fri,Sat,Sun," << "2026-12-05 10:30"
                                                << "Мінус 10";
        // The day lies within the dated window, yet 08:59 is refused: the hours apply on each day,
        // not only at the window's first and last moments.
        QTest::newRow("before the hours") << "2026-12-01 09:00:00" << "2026-12-10 18:00:00"
                                          << "Mon,Tue,Wed,Thu,Fri,Sat,Sun," << "2026-12-05 08:59" << "Без акції";
        QTest::newRow("after the hours") << "2026-12-01 09:00:00" << "2026-12-10 18:00:00"
                                         << "Mon,Tue,Wed,Thu,Fri,Sat,Sun," << "2026-12-05 18:01" << "Без акції";
        QTest::newRow("after the end date") << "2026-12-01 09:00:00" << "2026-12-10 18:00:00"
                                            << "Mon,Tue,Wed,Thu,Fri,Sat,Sun," << "2026-12-11 12:00" << "Без акції";
        QTest::newRow("in dates, day not listed") << "2026-12-01 09:00:00" << "2026-12-10 18:00:00" << "Sun,"
                                                  << "2026-12-05 12:00" << "Без акції";
    }
    void promotions()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, weekDays);
        QFETCH(QString, now);
        QFETCH(QString, action);
        QSqlQuery q(t->local->db());
        // Values are bound, so the date strings and the week-day list reach the table exactly as
        // given.
        q.prepare("INSERT INTO faction (id,name,id_type_action,val,datetime_start,datetime_end,week_day) "
                  "VALUES (2,'Мінус 10',2,1000,?,?,?)");
        q.addBindValue(start);
        q.addBindValue(end);
        q.addBindValue(weekDays);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVERIFY(t->goods(102, "Сир", 10000, true, "", 2));
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        // The window reads the time through now, so the promotion is judged on this fixed moment.
        w.now = [now] { return QDateTime::fromString(now, "yyyy-MM-dd hh:mm"); };
        run(w, [&] { keys(w, "102E"); });
        QCOMPARE(cell(w, 0, QChekModel::COL_ACTION), action);
        const bool on = action != "Без акції";
        // The line's action type is "2" with the promotion and "1" without; 10000 becomes 9000
        // when the 10 % discount applies.
        QCOMPARE(cell(w, 0, QChekModel::COL_TYPE_ACTION), QString(on ? "2" : "1"));
        QCOMPARE(w.sumPay, on ? 9000 : 10000);
    }

    // What a typed code does: "" rows are (id, count) of the receipt afterwards.
    void codes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("lines"); // "id:count,..."
        QTest::addColumn<QString>("left");  // le_cod afterwards
        QTest::addColumn<QString>("box");
        QTest::newRow("7 digits: id") << "0000101E" << "101:1" << "" << "";
        QTest::newRow("id") << "101E" << "101:1" << "" << "";
        // The second scan of 101 adds to the same line, and + adds one more: count 3.
        QTest::newRow("id twice, then +") << "101E101E+" << "101:3" << "" << "";
        QTest::newRow("13 digits") << "4820000000101E" << "101:1" << "" << "";
        // "482000000102" gets a leading zero and becomes goods 103's barcode "0482000000102".
        QTest::newRow("12 digits get a leading zero") << "482000000102E" << "103:1" << "" << "";
        QTest::newRow("8 digits: barcode") << "12345678E" << "104:1" << "" << "";
        // An unknown code leaves no line and names the code in the box.
        QTest::newRow("unknown barcode") << "48200000009E" << "" << "" << "Попередження|Товар незнайдено!\n48200000009";
        QTest::newRow("blocked goods") << "105E" << "" << "" << "Попередження|Товар незнайдено!\n105";
        QTest::newRow("blocked goods by barcode") << "4820000000105E" << "" << ""
                                                  << "Попередження|Товар незнайдено!\n4820000000105";
        QTest::newRow("write-off goods (rule 4)") << "106E" << "" << "" << "Попередження|Товар незнайдено!\n106";
        // A code starting with 250 but not 13 digits long is refused as a client card and stays in
        // the field.
        QTest::newRow("card prefix, wrong length") << "25012345E" << "" << "25012345"
                                                   << "Попередження|Не вірний код картки клієнта!\nкод картки повинен мати 13 цифр.";
        // A 13-digit code with the card prefix is read as a card, even though it contains 101.
        QTest::newRow("card prefix never reaches goods") << "2500000001015E" << "" << "" << "";
        // D empties the field, so only 999 is looked up.
        QTest::newRow("delete empties the field") << "101D999E" << "" << "" << "Попередження|Товар незнайдено!\n999";
        // Minus sets the last line's count to 0 but keeps the line; a second minus does the same
        // to the line before.
        QTest::newRow("minus cancels the last line") << "101E104E-" << "101:1,104:0" << "" << "";
        QTest::newRow("minus twice") << "101E104E--" << "101:0,104:0" << "" << "";
        // Plus brings a cancelled last line back to 1.
        QTest::newRow("plus revives a cancelled last line") << "101E-+" << "101:1" << "" << "";
    }
    void codes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, lines);
        QFETCH(QString, left);
        QFETCH(QString, box);
        QVERIFY(t->goods(101, "Хліб", 1250, true, "4820000000101"));
        QVERIFY(t->goods(103, "Молоко", 3000, true, "0482000000102"));
        QVERIFY(t->goods(104, "Масло", 8000, true, "12345678"));
        QVERIFY(t->goods(105, "Старе", 100, true, "4820000000105", 1, true, true, 1, true));
        QVERIFY(t->goods(106, "Брак", 100, true, "", 1, true, true, 4));
        zuvtest::modal::Recorder r;
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        QString leftText;
        run(w, [&] {
            keys(w, typed);
            leftText = w.findChild<QLineEdit *>("le_cod")->text();
        });
        QCOMPARE(receiptLines(w), lines);
        QCOMPARE(leftText, left);
        QStringList nonQuestion;
        // Boxes starting with "Ви впевненні?" are questions rather than warnings and are left out
        // of the comparison.
        for (const QString &b : r.boxes)
            if (!b.startsWith("Ви впевненні?"))
                nonQuestion << b;
        QCOMPARE(nonQuestion.join("\n"), box);
    }

    // Codes handed over whole, digits or not, are bound: a quote is only a
    // character.
    void handedCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("box");
        // A handed code is searched as it is, so the leading zero is kept.
        QTest::newRow("digits, leading zero") << "0482000000102" << "103:1" << "";
        QTest::newRow("letters") << "AB-12345" << "107:1" << "";
        // The quote is an ordinary character of a bound value, so the code is simply not found.
        QTest::newRow("quote") << "482'0000101" << "" << "Попередження|Товар незнайдено!\n482'0000101";
    }
    void handedCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, lines);
        QFETCH(QString, box);
        QVERIFY(t->goods(103, "Молоко", 3000, true, "0482000000102"));
        QVERIFY(t->goods(107, "Сир", 5000, true, "AB-12345"));
        zuvtest::modal::Recorder r;
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        // seerchCode takes the whole code at once, bypassing the keys.
        run(w, [&] { w.seerchCode(code); });
        QCOMPARE(receiptLines(w), lines);
        QCOMPARE(r.boxes.join("\n"), box);
    }

    // Keys reach the code field whichever watched widget has the focus.
    void digitsOnAButtonGoToTheCode()
    {
        QVERIFY(t->goods(101, "Хліб", 1250));
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        run(w, [&] {
            auto *button = w.findChild<QPushButton *>("pb_menu");
            // The keys go to a button, yet "101" and Enter still reach the code field and make a
            // line.
            for (Qt::Key k : {Qt::Key_1, Qt::Key_0, Qt::Key_1, Qt::Key_Return})
                QTest::keyClick(button, k);
        });
        QCOMPARE(w.chekModel()->rowCount(), 1);
        QCOMPARE(cell(w, 0, 0), QString("101"));
    }

    // The window's session lost between two scans (the local server
    // restarted): the next barcode and the next id still make their lines.
    void scansAfterALostSession()
    {
        QVERIFY(t->goods(101, "Хліб", 1250, true, "4820000000101"));
        zuvtest::modal::Recorder r;
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        qlonglong before = -1, after = -1;
        auto sessionId = [] {
            // false keeps database() from opening the connection; the query then reads the
            // window's own server session id.
            QSqlQuery q(QSqlDatabase::database("LSaleTest", false));
            return q.exec("SELECT CONNECTION_ID()") && q.next() ? q.value(0).toLongLong() : -1;
        };
        run(w, [&] {
            keys(w, "4820000000101E");
            before = sessionId();
            // Killing that session forces the window to connect again before its next query.
            QVERIFY(t->local->exec("KILL " + QString::number(before)));
            // Both a barcode and an id scan must still work after the kill, so goods 101 ends with
            // a count of 3 and no box.
            keys(w, "4820000000101E101E");
            after = sessionId();
        });
        QVERIFY(before > 0 && after > 0 && after != before); // the kill landed
        QCOMPARE(receiptLines(w), QString("101:3"));
        QCOMPARE(r.boxes.join("\n"), QString());
    }

    // Letters typed fast after the one that opens the search: queued before
    // the search runs, they reach it in the order typed, whether the window
    // system still routes them or they were already addressed to the
    // window's focused widget.
    void lettersTypedWhileTheSearchOpens_data()
    {
        QTest::addColumn<bool>("toWidget");
        QTest::newRow("routed by the window") << false;
        QTest::newRow("addressed to the focused widget") << true;
    }
    void lettersTypedWhileTheSearchOpens()
    {
        QFETCH(bool, toWidget);
        QVERIFY(t->goods(101, "Молоко", 1250));
        QVERIFY(t->goods(102, "Мило", 900));
        zuvtest::modal::Recorder r;
        QStringList searched;
        // The search dialog records its text and closes with Enter, which picks the first row.
        r.handlers["QSeerchGoods"] = [&](QWidget *d) {
            searched << d->findChild<QLineEdit *>("le_seerch")->text();
            dialogKeys(d, {Qt::Key_Return});
        };
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        run(w, [&] {
            // The events go either to the top-level window or straight to the focused widget,
            // according to the row.
            QObject *to = toWidget ? static_cast<QObject *>(w.focusWidget()) : w.windowHandle();
            QVERIFY(to);
            for (QChar c : QString("ол")) {
                // The key code is the upper-case letter's code point, and the event's text carries
                // the letter as typed.
                const int key = c.toUpper().unicode();
                // Posted events wait in the queue; they are handled only after the synchronous key
                // below has opened the search.
                QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, c));
                QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, c));
            }
            // Sent at once, this letter opens the search; the two queued letters must still arrive
            // in the order typed, so the search text ends up as "мол".
            QTest::sendKeyEvent(QTest::Click, w.windowHandle(), Qt::Key(QChar(0x041C).unicode()), "м",
                                Qt::NoModifier);
        });
        QCOMPARE(searched, QStringList{"мол"});
        QCOMPARE(receiptLines(w), QString("101:1"));
        QCOMPARE(r.boxes, QStringList());
    }

    void barcodeOfSeveralGoodsOpensTheSearch()
    {
        // An older copy of the catalogue may hold one barcode for two goods.
        sql("ALTER TABLE fdk_shc DROP INDEX shtrihcod");
        // The unique barcode index is swapped for a plain one so that two goods can share a
        // barcode.
        sql("ALTER TABLE fdk_shc ADD INDEX shared_code (shtrihcod)");
        QVERIFY(t->goods(201, "Вода 0,5", 1500, true, "4820000000201"));
        QVERIFY(t->goods(202, "Вода 1,5", 2500));
        sql("INSERT INTO fdk_shc (id_goods,shtrihcod) VALUES (202,'4820000000201')");
        zuvtest::modal::Recorder r;
        QStringList listed;
        r.handlers["QSeerchGoods"] = [&](QWidget *d) {
            auto *s = static_cast<QSeerchGoods *>(d);
            for (int i = 0; i < s->model()->rowCount(); ++i)
                listed << s->model()->index(i, 0).data().toString();
            // + moves to the second row and Enter picks it.
            dialogKeys(d, {Qt::Key_Plus, Qt::Key_Return}); // the second one
        };
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        run(w, [&] { keys(w, "4820000000201E"); });
        // The rows are deleted first, because the shared barcode would keep the unique index from
        // being rebuilt; the index is restored for the tests that follow.
        sql("DELETE FROM fdk_shc;\nALTER TABLE fdk_shc DROP INDEX shared_code");
        sql("ALTER TABLE fdk_shc ADD UNIQUE INDEX shtrihcod (shtrihcod)");
        QCOMPARE(listed, (QStringList{"201", "202"}));
        QCOMPARE(w.chekModel()->rowCount(), 1);
        // The line holds the goods picked in the search, the second one listed.
        QCOMPARE(cell(w, 0, 0), listed.at(1));
    }

    void weighing_data()
    {
        QTest::addColumn<bool>("scaleWorks");
        QTest::addColumn<bool>("isUsed");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("count");   // "" : nothing added
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("box");
        const QString noDriver =
            "Ваги не налаштовано (у налаштуваннях каси не вибрано драйвер ваги): введіть вагу вручну.";
        // The emulated scale reports 1250 g, shown as 1.250.
        QTest::newRow("scale 1250 g") << true << true << true << "vagar" << "1.250" << "" << "";
        // With the scale failing and manual entry allowed, the weight is typed into QEnterCount:
        // 750 makes 0.750.
        QTest::newRow("scale fails, manual entry") << false << true << true << "vagar" << "0.750"
                                                   << "Помилка роботи з вагою!" << "";
        // With the scale failing and manual entry off, nothing is added and a box is shown.
        QTest::newRow("scale fails, no manual entry") << false << true << false << "vagar" << "" << ""
                                                      << "Помилка!|Ви не можете продавати ваговий товар при помилці ваги!";
        QTest::newRow("no scale: by hand") << false << false << false << "vagar" << "0.750" << "Помилка роботи з вагою!"
                                           << "";
        // The default settings: a scale on, no driver chosen.
        QTest::newRow("no driver: by hand") << true << true << false << "" << "0.750" << noDriver << "";
        // A driver name of a single blank counts as no driver, as an empty name does.
        QTest::newRow("no driver: by hand, manual off") << true << true << true << " " << "0.750" << noDriver << "";
    }
    void weighing()
    {
        QFETCH(bool, scaleWorks);
        QFETCH(bool, isUsed);
        QFETCH(bool, manual);
        QFETCH(QString, driver);
        QFETCH(QString, count);
        QFETCH(QString, message);
        QFETCH(QString, box);
        zuvtest::ScalePeer scale("vagar", 1250);
        QVERIFY2(scale.isReady(), qPrintable(scale.error()));
        t->set->weight.isUsed = isUsed;
        t->set->weight.handModIfError = manual;
        t->set->weight.nameDriver = driver;
        // A port that does not exist makes the scale fail.
        t->set->weight.namePort = scaleWorks ? scale.portName() : "/dev/zuv-no-such-port";
        t->set->weight.parity = 2;
        QVERIFY(t->goods(301, "Яблука", 3000, false));
        zuvtest::modal::Recorder r;
        r.handlers["QEnterCount"] = [](QWidget *d) {
            // Any count dialog gets 750 and Enter, that is 0.750 kg.
            dialogKeys(d, {Qt::Key_7, Qt::Key_5, Qt::Key_0, Qt::Key_Return});
        };
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        QString msg, weightShown;
        run(w, [&] {
            keys(w, "301E");
            msg = w.findChild<QLabel *>("lb_message")->text();
            weightShown = w.findChild<QDoubleSpinBox *>("sp_weight")->text();
        });
        // A weight not read is a dash, never "-0.001".
        QCOMPARE(weightShown, count == "1.250" ? QString("1.250 кг.") : QString("— кг."));
        QCOMPARE(r.boxes.join("\n"), box);
        QCOMPARE(w.chekModel()->rowCount(), count.isEmpty() ? 0 : 1);
        if (!count.isEmpty()) {
            QCOMPARE(cell(w, 0, QChekModel::COL_COUNT), count);
            // Cost is the price times the weight: 30.00 × 1.250 = 37.50 and 30.00 × 0.750 = 22.50.
            QCOMPARE(cell(w, 0, QChekModel::COL_COST), count == "1.250" ? QString("37.50") : QString("22.50"));
        }
        if (message.isEmpty() && !scaleWorks && isUsed)
            QVERIFY(!msg.isEmpty()); // the scale's own error text
        else
            QCOMPARE(msg, message);
    }

    void menuAndGoodsOfTheDay()
    {
        QVERIFY(t->goods(101, "Хліб", 1250, true, "4820000000101"));
        QVERIFY(t->goods(102, "Без коду", 500));
        zuvtest::modal::Recorder r;
        // Each time the menu opens it takes the next list of keys; 1 picks the goods of the day
        // and Backspace closes the menu.
        QList<QList<Qt::Key>> menuKeys{{Qt::Key_1}, {Qt::Key_1}, {Qt::Key_Backspace}};
        QList<QList<Qt::Key>> searchKeys{{Qt::Key_Return}, {Qt::Key_Backspace}};
        r.handlers["QSaleMenu"] = [&](QWidget *d) { dialogKeys(d, menuKeys.takeFirst()); };
        r.handlers["QSeerchGoods"] = [&](QWidget *d) {
            // The first search lists goods 101 first (no order is asked for: pick it by its id).
            auto *s = static_cast<QSeerchGoods *>(d);
            // Only the first search, whose keys are Return, moves the selection down with + until
            // the row for goods 101 is current.
            if (!searchKeys.isEmpty() && searchKeys.first() == QList<Qt::Key>{Qt::Key_Return}) {
                while (s->findChild<QTableView *>("tv_goods")->currentIndex().row() >= 0
                       && s->model()->index(s->findChild<QTableView *>("tv_goods")->currentIndex().row(), 0)
                                  .data().toInt() != 101)
                    dialogKeys(d, {Qt::Key_Plus});
            }
            dialogKeys(d, searchKeys.takeFirst());
        };
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        QStringList seen;
        run(w, [&] {
            auto *panel = w.findChild<QLabel *>("lb_shtrihcod");
            // Menu item 1 opens the search, and Return there picks 101, whose barcode and price
            // fill the panel.
            keys(w, "/"); // goods of the day: 101
            seen << panel->text() + "|" + w.findChild<QLabel *>("lb_price")->text();
            // An empty Enter adds another unit of the goods shown, so two Enters give count 2.
            keys(w, "EE"); // empty entry twice: two units of it
            seen << cell(w, 0, 0) + ":" + cell(w, 0, QChekModel::COL_COUNT);
            // The menu is refused while the receipt has lines, which adds the one box checked at
            // the end.
            keys(w, "/"); // refused while the receipt has lines
            seen << QString::number(r.boxes.size());
            w.clearchek();
            // The search is cancelled with Backspace, which empties the panel and shows the price
            // as 0.00.
            keys(w, "/"); // goods of the day, search cancelled: panel emptied
            seen << panel->text() + "|" + w.findChild<QLabel *>("lb_price")->text();
            // Backspace closes only the menu; the window stays open.
            keys(w, "/"); // Backspace closes only the menu
            seen << QString::number(w.isVisible());
        });
        QCOMPARE(seen, (QStringList{"4820000000101|12.50", "101:2", "1", "|0.00", "1"}));
        QCOMPARE(r.boxes, (QStringList{"Попередження|Перед викликом меню закрийте чек!"}));
    }

    void menuExitClosesTheWindow()
    {
        zuvtest::modal::Recorder r;
        // Escape in the menu does nothing, and 8 leaves the menu and closes the sale window, so
        // run gives 0.
        r.handlers["QSaleMenu"] = [](QWidget *d) { dialogKeys(d, {Qt::Key_Escape, Qt::Key_8}); };
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        bool open = true;
        QCOMPARE(run(w, [&] {
                     keys(w, "/");
                     open = w.isVisible();
                 }),
                 0);
        QVERIFY(!open);
    }

    void clientCards_data()
    {
        QTest::addColumn<QString>("global");    // "up", "down" or "silent" (answers no statement)
        QTest::addColumn<QString>("cards");     // typed card numbers, in order
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("toPay");         // for one 100.00 line
        QTest::addColumn<int>("bonusPlus");
        // Card 11 has the 5 % level: 100.00 becomes 95.00.
        QTest::newRow("discount card, global") << "up" << "000000011" << "Ірина Шевченко" << "" << 9500 << 0;
        // Card 12 earns 3 % in bonus (300) and the full 100.00 is paid.
        QTest::newRow("bonus card, global") << "up" << "000000012" << "Андрій Мельник" << "" << 10000 << 300;
        // A blocked card shows its info text as a message and gives no discount.
        QTest::newRow("blocked card") << "up" << "000000013" << "Картка клієнта заблокована! Втрачена" << "Втрачена"
                                      << 10000 << 0;
        // Card 14's level is blocked, so no discount applies.
        QTest::newRow("blocked level") << "up" << "000000014" << "Знижка заблокована!" << "" << 10000 << 0;
        QTest::newRow("unknown card") << "up" << "000000099" << "Картка клієнта не знайдена!" << "" << 10000 << 0;
        // A second card replaces the first: the 10 % level makes 100.00 into 90.00.
        QTest::newRow("second card replaces the first") << "up" << "000000011,000000015" << "Марта Лисенко" << ""
                                                        << 9000 << 0;
        QTest::newRow("discount then bonus card") << "up" << "000000011,000000012" << "Андрій Мельник" << "" << 10000
                                                  << 300;
        // With the global server unreachable, card 11 is read from the local copy; its name is
        // blank and a message says so.
        QTest::newRow("global down: local copy") << "down" << "000000011" << "" << "Дані взяті з локальної бази!"
                                                 << 9500 << 0;
        QTest::newRow("global silent: local copy") << "silent" << "000000011" << "" << "Дані взяті з локальної бази!"
                                                   << 9500 << 0;
    }
    void clientCards()
    {
        QFETCH(QString, global);
        QFETCH(QString, cards);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(int, toPay);
        QFETCH(int, bonusPlus);
        // Only the two tables the look-up reads are filled.
        QVERIFY2(t->global->exec(
            "SET FOREIGN_KEY_CHECKS=0;\n"
            "INSERT INTO procent (id,name,discount,block) VALUES (1,'5%',500,0),(2,'3%',300,0),(3,'7%',700,1),"
            "(4,'10%',1000,0);\n"
            "INSERT INTO clients (id,id_procent,bonus_summ,bonus_discount,name,block,info) VALUES "
            "(11,1,0,0,'Ірина Шевченко',0,''),(12,2,4000,1,'Андрій Мельник',0,''),"
            "(13,1,0,0,'Тарас Коваль',1,'Втрачена'),(14,3,0,0,'Оксана Бойко',0,''),"
            "(15,4,0,0,'Марта Лисенко',0,'')"),
            qPrintable(t->global->error().left(300)));
        // The local copy holds only card 11 and its 5 % level.
        sql("INSERT INTO fprocent (id,discount,block) VALUES (1,500,0);\n"
            "INSERT INTO fclients (id,id_procent,bonus_summ,bonus_discount,block) VALUES (11,1,0,0,0)");
        if (global == "down") {
            // Both the main and the reserve address point at a closed port, so the look-up must
            // fall back to the local copy.
            t->set->mysqlGlobal.priorytyPort = till::closedPort();
            t->set->mysqlGlobal.rezervIp = "127.0.0.1";
            t->set->mysqlGlobal.rezervPort = till::closedPort();
        }
        // A server that takes the session and then never answers the look-up.
        std::unique_ptr<zuvtest::ThreadedRelay> relay;
        if (global == "silent") {
            // The relay forwards to the real global server but freezes on the first query
            // containing "FROM clients"; the window is pointed at the relay.
            relay.reset(new zuvtest::ThreadedRelay(t->set->mysqlGlobal.priorytyIp, int(t->set->mysqlGlobal.priorytyPort)));
            QVERIFY(relay->start());
            relay->freezeOn("FROM clients");
            t->set->mysqlGlobal.priorytyPort = relay->port();
        }
        QVERIFY(t->goods(101, "Хліб", 10000, true, "", 1, true, true));
        zuvtest::modal::Recorder r;
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        QString shownName, shownMsg, code;
        run(w, [&] {
            keys(w, "101E");
            for (const QString &c : cards.split(',')) {
                // The 250 prefix, the nine-digit card number and a last digit make the 13 digits a
                // card needs.
                keys(w, "250" + c + "0E");
                // The card look-up reports back through a posted event; delivering it here puts
                // the result on screen before the next card or before the labels are read.
                QCoreApplication::sendPostedEvents(&w, EVT_CLIENT_DATA);
            }
            shownName = w.findChild<QLabel *>("lb_clnname")->text();
            shownMsg = w.findChild<QLabel *>("lb_message")->text();
            code = w.findChild<QLabel *>("lb_clncod")->text();
        });
        QCOMPARE(shownName, name);
        QCOMPARE(shownMsg, message);
        QCOMPARE(code, cards.split(',').last());
        QCOMPARE(w.sumPay, toPay);
        QCOMPARE(w.chekModel()->totals().bonusPlus, qint64(bonusPlus));
        QCOMPARE(r.boxes, QStringList());
        if (relay)
            QCOMPARE(relay->frozen(), 1);
    }

    // "*" with the payment typed on keys, then the journal and the printer.
    void payment_data()
    {
        QTest::addColumn<QString>("failOn");       // recording driver export that fails
        QTest::addColumn<QList<int>>("answers");   // buttons for the retry questions
        QTest::addColumn<bool>("journalled");
        QTest::newRow("paid in cash") << "" << QList<int>{} << true;
        // The recording printer fails at the end of the receipt and the retry question is
        // cancelled, so the sale is neither journalled nor cleared.
        QTest::newRow("printer fails, cashier cancels") << "EndChek" << QList<int>{QMessageBox::Cancel} << false;
        QTest::newRow("printer fails once, retry") << "EndChek@1" << QList<int>{QMessageBox::Yes} << true;
    }
    void payment()
    {
        QFETCH(QString, failOn);
        QFETCH(QList<int>, answers);
        QFETCH(bool, journalled);
        QVERIFY(t->goods(101, "Хліб", 1250, true, "4820000000101"));
        QVERIFY(t->goods(104, "Масло", 8000));
        t->printer.failOn(failOn);
        zuvtest::modal::Recorder r;
        // The retry questions take the buttons given, then cancel; the
        // printer's own error boxes are acknowledged.
        r.answer = [&answers](const QString &box) {
            // Boxes other than the retry question, which starts with "Помилка чеку!", are
            // acknowledged with Yes.
            if (!box.startsWith("Помилка чеку!"))
                return QMessageBox::Yes;
            // Each retry question takes the next button given, and Cancel once none is left.
            return answers.isEmpty() ? QMessageBox::Cancel : QMessageBox::StandardButton(answers.takeFirst());
        };
        const int questions = answers.size();
        int payments = 0;
        r.handlers["QPayment"] = [&](QWidget *d) {
            ++payments;
            // 12.50 x 2 + 80.00 = 105.00; 200.00 in cash.
            dialogKeys(d, {Qt::Key_2, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_Return});
        };
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        int linesAfter = -1;
        run(w, [&] {
            // "*" on an empty receipt opens no payment dialog, so payments must end at 1.
            keys(w, "*"); // empty receipt: no payment dialog
            keys(w, "101E101E104E*");
            linesAfter = w.chekModel()->rowCount();
        });
        QCOMPARE(payments, 1);
        // A journalled sale clears the receipt; otherwise both lines (101 × 2 and 104) stay.
        QCOMPARE(linesAfter, journalled ? 0 : 2);
        QCOMPARE(r.boxes.filter(QRegularExpression("^Помилка чеку!")).size(), questions);
        const QVariant sales = t->local->scalar("SELECT COUNT(*) FROM fcheks WHERE id_type=1");
        QCOMPARE(sales.toInt() > 0, journalled);
        const QVariant shift = t->local->scalar("SELECT CONCAT(count_cheks,'/',cash) FROM fz_zvit WHERE id_zzvit=5");
        // Shift row 5 counts one receipt with 105.00 in cash: the sum, not the 200.00 handed over.
        QCOMPARE(shift.toString(), QString(journalled ? "1/10500" : "0/0"));
        const QStringList lines = t->printer.calls({"LineChek"});
        if (journalled) {
            // After a retry the receipt's lines are sent again, so goods 101's line appears twice
            // in the recorded calls.
            QCOMPARE(lines.filter("LineChek(101,").size(), failOn.isEmpty() ? 1 : 2);
            QVERIFY2(lines.filter("2000").size() >= 1, qPrintable(lines.join("\n")));
        }
    }

    // Goods made by a price list have no short name: their line reaches the
    // register with the name, cut to a short name's width; a short name,
    // where there is one, goes as it is.
    void goodsWithoutShortNameSoldByName()
    {
        zuvtest::RegisterEmulator reg;
        QVERIFY2(reg.isRunning(), qPrintable(reg.error()));
        const QString longName = "Сир твердий Звенигородський витриманий 12 місяців, ваговий";
        // 201 has a NULL short name and 202 an empty one; 203's short name "Кефір" must be sent as
        // it is.
        sql("INSERT INTO fgoods (id,name,name_short,price,type,tax,id_rules_goods,id_action,block) VALUES "
            "(201,'" + longName + "',NULL,1000,1,1,1,1,0),(202,'Молоко','',2000,1,1,1,1,0),"
            "(203,'Кефір 2,5% 900 г','Кефір',3000,1,1,1,1,0),"
            "(204,'Сир твердий витриманий гірський 45%',NULL,4000,1,1,1,1,0)");
        t->set->printer.nameDriver = "lanfiscal";
        t->set->printer.ip = "127.0.0.1";
        // The lanfiscal driver sends the receipt to the register emulator's port on this host.
        t->set->printer.ipPort = unsigned(reg.port());
        zuvtest::modal::Recorder r;
        r.handlers["QPayment"] = [](QWidget *d) {
            // The four lines add up to 10.00 + 20.00 + 30.00 + 40.00 = 100.00, paid in cash.
            dialogKeys(d, {Qt::Key_1, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_Return});
        };
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        run(w, [&] { keys(w, "201E202E203E204E*"); });
        QCOMPARE(r.boxes, QStringList());
        const QVector<QJsonObject> journal = reg.journal();
        QCOMPARE(journal.size(), 1);
        // The single request's body is JSON; its "F" array holds items, and the ones with an "S"
        // object are sale lines carrying a name.
        const QJsonArray items = QJsonDocument::fromJson(journal[0].value("body").toString().toUtf8())
                                     .object().value("F").toArray();
        QStringList names;
        for (const QJsonValue &v : items)
            if (v.toObject().contains("S"))
                names << v.toObject().value("S").toObject().value("name").toString();
        // A cut that ends at a blank leaves it off.
        QCOMPARE(names, QStringList({longName.left(32), "Молоко", "Кефір", "Сир твердий витриманий гірський"}));
    }

    // A receipt left unpaid stays in the window and reaches neither the
    // journal nor the printer: the payment cancelled, or a view-only sale
    // level (refused before the payment dialog).
    void unpaidReceiptStays_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("payments");
        QTest::addColumn<QString>("box");
        QTest::newRow("payment cancelled") << 1 << 1 << QString();
        QTest::newRow("view-only sale level") << 2 << 0 << QString("Попередження!|У доступі відмовлено!");
    }
    void unpaidReceiptStays()
    {
        QFETCH(int, level);
        QFETCH(int, payments);
        QFETCH(QString, box);
        // The sale permission, id_prem 300, is set to the row's level: 1 lets the payment dialog
        // open, while 2 refuses it.
        QVERIFY(t->local->exec(QString("UPDATE lst_permis SET permission=%1 WHERE id_g_prem=1 AND id_prem=300")
                                   .arg(level)));
        QVERIFY(t->goods(101, "Хліб", 1250));
        zuvtest::modal::Recorder r;
        int shown = 0;
        r.handlers["QPayment"] = [&](QWidget *d) {
            ++shown;
            // Backspace cancels the payment, leaving the receipt unpaid.
            dialogKeys(d, {Qt::Key_Backspace});
        };
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        int lines = -1;
        run(w, [&] {
            keys(w, "101E*");
            lines = w.chekModel()->rowCount();
        });
        QCOMPARE(lines, 1);
        QCOMPARE(shown, payments);
        QCOMPARE(r.boxes, box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(t->local->scalar("SELECT COUNT(*) FROM fcheks").toInt(), 0);
        QVERIFY(t->printer.calls().filter("LineChek").isEmpty());
    }

    // The goods search over the window's connection: typed text bound (a
    // quote is only a character), one row per barcode, keys.
    void goodsSearch_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("listed"); // ids before the last key
        QTest::addColumn<int>("result");
        using K = QList<int>;
        // A blank text lists every goods, blocked 4 included, with goods 2 twice, once per
        // barcode; Enter returns the first row's id.
        QTest::newRow("blank opens with the first goods") << " " << K{Qt::Key_Return} << "1,2,2,3,4" << 1;
        QTest::newRow("by name, two barcodes listed") << "Вода" << K{Qt::Key_Plus, Qt::Key_Return} << "2,2" << 2;
        // Part of a barcode finds its goods.
        QTest::newRow("by barcode") << "000222" << K{Qt::Key_Return} << "2" << 2;
        QTest::newRow("by id") << "" << K{Qt::Key_4, Qt::Key_Return} << "4" << 4;
        // The apostrophe is typed into the search text and matches "д'Або" as a plain character.
        QTest::newRow("quote is a character") << "" << K{Qt::Key_Apostrophe, Qt::Key_Return} << "3" << 3;
        // % typed after "Сік" acts as a wildcard and still finds goods 3.
        QTest::newRow("percent is a wildcard") << "Сік" << K{Qt::Key_Percent, Qt::Key_Return} << "3" << 3;
        QTest::newRow("nothing found, Enter gives 0") << "Нема" << K{Qt::Key_Return} << "" << 0;
        // Two presses of + on two rows wrap back to the first.
        QTest::newRow("plus wraps to the first") << "Вода" << K{Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Return} << "2,2" << 2;
        // Delete empties the text, so everything is listed and Enter gives goods 1.
        QTest::newRow("delete empties the text") << "Вода" << K{Qt::Key_Delete, Qt::Key_Return} << "1,2,2,3,4" << 1;
        QTest::newRow("backspace cancels") << "Вода" << K{Qt::Key_Backspace} << "2,2" << 0;
        QTest::newRow("escape and star do nothing") << "Вода" << K{Qt::Key_Escape, Qt::Key_Asterisk, Qt::Key_Return}
                                                    << "2,2" << 2;
    }
    void goodsSearch()
    {
        QFETCH(QString, initial);
        QFETCH(QList<int>, keys);
        QFETCH(QString, listed);
        QFETCH(int, result);
        QVERIFY(t->goods(1, "Хліб", 1000, true, "0000000000111"));
        QVERIFY(t->goods(2, "Вода", 2000, true, "0000000000222"));
        sql("INSERT INTO fdk_shc (id_goods,shtrihcod) VALUES (2,'0000000000223')");
        QVERIFY(t->goods(3, "Сік 100% д'Або", 3000));
        QVERIFY(t->goods(4, "Сіль", 400, true, "", 1, true, true, 1, true)); // blocked goods are listed
        QSqlDatabase db = t->local->db();
        unsigned int day = 3;
        QSeerchGoods s(nullptr, initial, db, day);
        auto *view = s.findChild<QTableView *>("tv_goods");
        QString seen;
        bool closeRefused = false;
        zuvtest::modal::onNext([&](QWidget *) {
            // A plain close() stands in for the window system's close and must leave the dialog
            // open.
            s.close(); // by the window system: refused
            closeRefused = s.isVisible();
            for (int i = 0; i < keys.size(); ++i) {
                // The ids are read just before the last key and sorted, so the comparison does not
                // depend on the list's order.
                if (i == keys.size() - 1) {
                    QStringList ids;
                    for (int r = 0; r < s.model()->rowCount(); ++r)
                        ids << s.model()->index(r, 0).data().toString();
                    ids.sort();
                    seen = ids.join(",");
                }
                QTest::keyClick(view, Qt::Key(keys[i]), Qt::NoModifier);
            }
        });
        QCOMPARE(s.exec(), result);
        QVERIFY(closeRefused);
        QCOMPARE(seen, listed);
        QCOMPARE(s.windowTitle(), QString("Пошук товару"));
    }

    // More matches than a first page, spread over many windows of ids: the
    // list fetched on to its end holds each match once, in id order (none
    // lost at a window's edge when every id matches), and going past the
    // last row fetched brings the next ones.
    void goodsSearchReachesEveryMatch_data()
    {
        QTest::addColumn<int>("step");  // between matching ids
        QTest::addColumn<int>("count"); // matches
        QTest::newRow("ids ten apart") << 10 << 400;
        QTest::newRow("consecutive ids, several windows") << 1 << 3000;
    }
    void goodsSearchReachesEveryMatch()
    {
        QFETCH(int, step);
        QFETCH(int, count);
        const QString seq = QString("seq_1_to_%1").arg(count);
        const QString id = QString("seq*%1").arg(step);
        // seq_1_to_N is a MariaDB sequence table: it makes N "Вода" goods with ids step apart,
        // each with its id padded to 13 digits as a barcode, plus one goods that does not match.
        sql("INSERT INTO fgoods (id,name,price,type,tax,id_rules_goods,block) SELECT " + id + ",CONCAT('Вода ',seq),"
            "100,1,1,1,0 FROM " + seq + ";\n"
            "INSERT INTO fgoods (id,name,price,type,tax,id_rules_goods,block) VALUES (50000,'Хліб',100,1,1,1,0);\n"
            "INSERT INTO fdk_shc (id_goods,shtrihcod) SELECT " + id + ",LPAD(" + id + ",13,'0') FROM " + seq);
        QSqlDatabase db = t->local->db();
        unsigned int day = 3;
        QSeerchGoods s(nullptr, "Вода", db, day);
        QFoundGoods *m = s.model();
        QVERIFY(m->rowCount() > 0);
        // The first page holds some matches but not all of them.
        QVERIFY(m->rowCount() < count);
        auto *view = s.findChild<QTableView *>("tv_goods");
        zuvtest::modal::onNext([&](QWidget *) {
            const int before = m->rowCount();
            view->selectRow(before - 1);
            // + on the last fetched row fetches more and moves to the first new row.
            QTest::keyClick(view, Qt::Key_Plus);
            QVERIFY(m->rowCount() > before);
            QCOMPARE(view->currentIndex().row(), before);
            QTest::keyClick(view, Qt::Key_Backspace);
        });
        QCOMPARE(s.exec(), 0);
        // The rest of the list is fetched page by page until the model reports no more.
        while (m->canFetchMore(QModelIndex()))
            m->fetchMore(QModelIndex());
        QCOMPARE(m->rowCount(), count);
        for (int r = 0; r < count; ++r)
            QCOMPARE(m->index(r, 0).data().toInt(), (r + 1) * step);
    }

    void goodsSearchFailureKeepsTheList()
    {
        QVERIFY(t->goods(2, "Вода", 2000, true, "0000000000222"));
        QSqlDatabase db = t->local->db();
        unsigned int day = 3;
        zuvtest::modal::Recorder r;
        QSeerchGoods s(nullptr, "Вода", db, day);
        QCOMPARE(s.model()->rowCount(), 1);
        // With fprices renamed the search query fails; the table is restored right after the
        // search starts.
        sql("RENAME TABLE fprices TO fprices_away");
        s.change("Вод");
        sql("RENAME TABLE fprices_away TO fprices");
        // The error box may come later, so the check waits for it.
        QTRY_COMPARE_WITH_TIMEOUT(r.boxes.size(), 1, 60000);
        QVERIFY(r.boxes.first().startsWith("Помилка запиту|"));
        // The text after "|" must pass zuvtest::hasLatin as false.
        QVERIFY2(!zuvtest::hasLatin(r.boxes.first().section('|', 1)), qPrintable(r.boxes.first()));
        // The failed search leaves the earlier list as it was.
        QCOMPARE(s.model()->rowCount(), 1);
    }

    // In a window (not full screen), with the till's own look (the main
    // window's big buttons inherited), the sale window opens inside the
    // available area of a 1024x768 screen: no resize, nothing the cashier
    // works with cut or off the screen ("Оплата [*]", the weight, the sums,
    // the "Акція" column, the clock), with a bonus card, a weighing and long
    // texts shown.
    void opensInsideA1024Screen()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // main scales the offscreen screen so that this is 1024x768.
        QCOMPARE(screen.size(), QSize(1024, 768));
        t->set->iface.fullScreenMode = false;
        t->set->weight.isUsed = true;
        t->set->weight.nameDriver = "";
        QWidget mainWindow;
        // The main window gets the till's style and is given to qsale as its third argument, so
        // the window inherits its look.
        TillStyle::apply(&mainWindow);
        qsale w(nullptr, t->set.get(), &mainWindow, t->app.path());
        QStringList cut;
        QRect frame;
        QString rows;
        run(w, [&] {
            // The widest values the window shows.
            auto *weight = w.findChild<QDoubleSpinBox *>("sp_weight");
            // Every spin box is set to its maximum, the widest value it can show.
            weight->setValue(weight->maximum());
            for (const char *name : {"sp_summa", "sp_discount", "sp_procent", "sp_bonus_available", "sp_bonus_addmission"}) {
                auto *box = w.findChild<QDoubleSpinBox *>(name);
                box->setValue(box->maximum());
                box->show();
            }
            w.findChild<QLabel *>("lb_clncod")->setText("2500000000027");
            w.findChild<QLabel *>("lb_clnname")->setText("Бондаренко-Шевченко Олександра Володимирівна");
            // Long texts of the shop and of the goods of the day take the
            // room their row leaves, never more.
            w.findChild<QLabel *>("lb_namekass")->setText(QString("м. Київ, вул. Розробників, 1   ").repeated(4));
            w.findChild<QLabel *>("lb_namegood")->setText(QString("Молоко пастеризоване 2,5% 0,9 л ").repeated(4));
            QApplication::processEvents();
            frame = w.frameGeometry();
            // Each row's smallest width, to tell which row is too wide.
            for (QLayout *l : w.findChildren<QLayout *>())
                if (!l->objectName().isEmpty())
                    rows += QString(" %1:%2").arg(l->objectName()).arg(l->minimumSize().width());
            for (QWidget *c : w.findChildren<QWidget *>()) {
                // Widgets inside a table (its cell editors) are skipped.
                if (!c->isVisible() || qobject_cast<QTableView *>(c->parentWidget()))
                    continue;
                if (qobject_cast<QAbstractButton *>(c) || qobject_cast<QAbstractSpinBox *>(c)) {
                    // A button or spin box narrower than its size hint counts as cut.
                    if (c->width() < c->sizeHint().width())
                        cut << QString("%1 %2<%3").arg(c->objectName()).arg(c->width()).arg(c->sizeHint().width());
                }
                if (!screen.contains(QRect(c->mapToGlobal(QPoint(0, 0)), c->size())))
                    cut << QString("%1 off the screen").arg(c->objectName());
            }
            for (const char *name : {"pb_payment", "sp_weight", "lb_time"})
                if (!w.findChild<QWidget *>(name)->isVisible())
                    cut << QString("%1 hidden").arg(name);
            auto *table = w.findChild<QTableView *>("tv_check");
            const int action = QChekModel::COL_ACTION;
            QCOMPARE(w.chekModel()->headerData(action, Qt::Horizontal).toString(), QString("Акція"));
            // The Akcija column must end within the viewport and be no narrower than its header's
            // hint.
            const int right = table->columnViewportPosition(action) + table->columnWidth(action);
            if (right > table->viewport()->width() || table->columnWidth(action) < table->horizontalHeader()->sectionSizeHint(action))
                cut << QString("Акція column ends at %1 of %2").arg(right).arg(table->viewport()->width());
            if (!screen.contains(QRect(table->viewport()->mapToGlobal(QPoint(right - 1, 0)), QSize(1, 1))))
                cut << "Акція column off the screen";
        });
        const QString what =
            QString("%1,%2 %3x%4:%5").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()).arg(rows);
        // The whole frame must fit the available area without being resized.
        QVERIFY2(screen.contains(frame), qPrintable(what));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ") + " / " + what));
    }

    void clockBlinks()
    {
        qsale w(nullptr, t->set.get(), &t->sink, t->app.path());
        // The clock shows "hh:mm", and within 2.5 seconds the colon gives way to a blank.
        const QString first = w.clockText();
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d$").match(first).hasMatch());
        QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression("^\\d\\d \\d\\d$").match(w.clockText()).hasMatch(), 2500);
    }
};

// The till's smallest screen, 1024x768: the offscreen platform's 800x600
// screen scaled (widgets lay out in the same logical pixels).
int main(int argc, char **argv)
{
    // 1024 × 0.78125 = 800 and 768 × 0.78125 = 600, so the offscreen screen reports 1024x768 in
    // logical pixels; a factor already set is left alone.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && !qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "0.78125");
    QApplication app(argc, argv);
    TestSaleWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_sale_window.moc"
