/*
 * Tests the service-operations window and its cash and shift-opening dialogs against a till
 * fixture with a local and a global database, a recording printer and an event sink. A single Till
 * is built once in initTestCase and shared by every slot; init resets it and reseeds the service
 * entries, users, shop and device, and cleanup drops the window's "LSlujbTest" connection and
 * clears any printer failure. Most slots grant permissions with grantAll, then call run(), which
 * logs in "kasa", shows the window, runs a script while it is up and returns exec's result. A
 * modal::Recorder captures message boxes as "title|text" and handles dialogs by class name.
 * Results are read back from rows through lrow and grow, from printer calls and from sink texts.
 */
#include <QChar>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>
#include <climits>

#include "registeremu.h"
#include "modal.h"
#include "salefixture.h"
#include "slujb_op/qcashinout.h"
#include "slujb_op/qmspinbox.h"
#include "slujb_op/qslujbop.h"
#include "slujb_op/qzopen.h"
#include "qloadeduser.h"
#include "technics/qprint.h"

namespace {

// The first nine names follow the digit keys 1 to 9: key 1 is the X report, key 2 the Z report,
// keys 4 and 5 cash in and out, and key 6 opens a shift, at index 5.
const QStringList kButtons{"pb_x_report",    "pb_z_report",   "pb_art_report", "pb_in_cash",
                           "pb_out_cash",    "pb_open_zzvit", "pb_open_period", "pb_close_period",
                           "pb_admission",   "pb_man_finance", "pb_cheks_viewer", "pb_close"};

// Service permissions of the cashier's group at one level.
QString grantAll(int level)
{
    // Builds a single INSERT of nine rows for group 1, for example "(1,102,1),(1,310,1),…" at
    // level 1; the rows use level 1 as full, 2 as view only and 0 as forbidden.
    QString values;
    for (int p : {102, 310, 311, 312, 313, 314, 315, 316, 317})
        values += QString("%1(1,%2,%3)").arg(values.isEmpty() ? "" : ",").arg(p).arg(level);
    return "INSERT INTO lst_permis (id_g_prem,id_prem,permission) VALUES " + values;
}

// Keys into the focused widget of a dialog.
void press(QWidget *d, const QList<Qt::Key> &ks)
{
    // Keys stop once the dialog is hidden, so keys after a saving Return do not reach whatever
    // window comes next.
    for (Qt::Key k : ks)
        if (d->isVisible())
            QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, k);
}

// Maps each character to the key with the same digit, so "1250" becomes Key_1, Key_2, Key_5,
// Key_0.
QList<Qt::Key> digits(const QString &s)
{
    QList<Qt::Key> out;
    for (QChar c : s)
        out << Qt::Key(Qt::Key_0 + c.digitValue());
    return out;
}

} // namespace

// `t` is shared by every slot, so any change a slot makes to `t->set` persists into the slots that
// run after it.
class TestServiceWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<salefix::Till> t;

    void sql(const QString &s) { QVERIFY2(t->local->exec(s), qPrintable(t->local->error())); }
    void gsql(const QString &s) { QVERIFY2(t->global->exec(s), qPrintable(t->global->error())); }
    // The expected strings write rows apart with ";" and columns with "|", as in "6|4|1".
    QString lrow(const QString &s) { return zuvtest::rowsOf(t->local->db(), s).join(";"); }
    QString grow(const QString &s) { return zuvtest::rowsOf(t->global->db(), s).join(";"); }

    // Runs the window for the cashier; `script` runs once it is shown, then
    // the window is closed. Returns exec's result.
    int run(QSlujbOp &w, std::function<void()> script, const QString &password = "pw")
    {
        // The login object has to outlive exec, and exec opens the session under "LSlujbTest", the
        // name that cleanup removes and refusedBelowFull looks up.
        auto login = t->login("kasa", password);
        return zuvtest::runShown(w, script, [&] { return w.exec("LSlujbTest", login.get()); });
    }
    QPushButton *button(QSlujbOp &w, const QString &name) { return w.findChild<QPushButton *>(name); }
    // "shown buttons|enabled ones among them"
    QString state(QSlujbOp &w)
    {
        QStringList shown, enabled;
        for (const QString &n : kButtons) {
            QPushButton *b = button(w, n);
            // A hidden button is left out entirely; a shown but disabled one goes in the first
            // list only.
            if (b->isHidden())
                continue;
            shown << n.mid(3);
            if (b->isEnabled())
                enabled << n.mid(3);
        }
        return shown.join(",") + "|" + enabled.join(",");
    }

private slots:
    void initTestCase()
    {
        // Building the fixture once keeps databases and printer across slots; if setUp fails, the
        // whole run stops here.
        t = std::make_unique<salefix::Till>();
        QVERIFY2(t->setUp(), qPrintable(t->error));
    }
    void cleanupTestCase() { t.reset(); }
    void init()
    {
        // Each test starts from the reset fixture: four service entries (1 and 3 add cash, 2 and 4
        // take it), users 9 and 1, where user 1's password matches run's default "pw", and shop 1
        // with device 1.
        QVERIFY2(t->reset(), qPrintable(t->error));
        sql("DELETE FROM fslujb_op");
        sql("INSERT INTO fslujb_op (id,plus_minus,name) VALUES (1,1,'Службове внесення'),(2,0,'Службове вилучення'),"
            "(3,1,'Повернення підзвіту'),(4,0,'Інкасація')");
        // Foreign-key checks are off so the deletes succeed whatever refers to the rows, and
        // INSERT IGNORE keeps rows the fixture already has.
        gsql("SET FOREIGN_KEY_CHECKS=0;\nDELETE FROM invoice;\nDELETE FROM cheks;\nDELETE FROM users;\n"
             "INSERT INTO users (id,login,pass,key_prem,name,surname,surname2,id_g_prem) VALUES (9,'office',MD5('9'),'k9','Ірина','Мельник','',1),(1,'kasa',MD5('pw'),'k1','Олена','Коваль','',1);\n"
             "INSERT IGNORE INTO group_shop (id,name) VALUES (1,'default');\n"
             "INSERT IGNORE INTO shops (id,address,name,group_shop,count_day_cycle,block) VALUES (1,'a1','shop 1',1,7,0);\n"
             "INSERT IGNORE INTO kassa (id,id_shop,block) VALUES (1,1,0)");
        QVERIFY(GlobalSchema::seed(t->global->db()));
    }
    void cleanup()
    {
        // Removing the named connection lets the next window open it again under the same name.
        QSqlDatabase::removeDatabase("LSlujbTest");
        // An empty name clears the print failure that some slots set up.
        t->printer.failOn(QString());
    }

    // Buttons by permission level, cycle length and shift state.
    void buttons_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        const QString all = "x_report,z_report,art_report,in_cash,out_cash,open_zzvit,open_period,close_period,"
                            "admission,close";
        // Below full level only the close button is shown and enabled.
        QTest::newRow("view only shows nothing") << 2 << "" << "close|close";
        QTest::newRow("forbidden shows nothing") << 0 << "" << "close|close";
        // With the default seven-day cycle the open shift is on day 3, neither the first nor the
        // last, so both period buttons are shown but disabled.
        QTest::newRow("cycle 7, day 3: period buttons disabled")
            << 1 << "" << all + "|x_report,z_report,art_report,in_cash,out_cash,admission,close";
        // On day 1 of a three-day cycle only opening a period is allowed.
        QTest::newRow("cycle 3, first day: opening enabled")
            << 1 << "UPDATE fkassa SET count_day_cycle=3;UPDATE fz_zvit SET day=1 WHERE id_zzvit=5"
            << all + "|x_report,z_report,art_report,in_cash,out_cash,open_period,admission,close";
        // The shift stays on day 3, which is the last day of a three-day cycle, so only closing
        // the period is allowed.
        QTest::newRow("cycle 3, last day: closing enabled")
            << 1 << "UPDATE fkassa SET count_day_cycle=3"
            << all + "|x_report,z_report,art_report,in_cash,out_cash,close_period,admission,close";
        // A one-day cycle hides the two period buttons instead of disabling them.
        QTest::newRow("cycle 1: period buttons hidden")
            << 1 << "UPDATE fkassa SET count_day_cycle=1"
            << "x_report,z_report,art_report,in_cash,out_cash,open_zzvit,admission,close"
                   "|x_report,z_report,art_report,in_cash,out_cash,admission,close";
        // Setting data_time on every shift closes them all, so there is no Z to take and opening a
        // shift is allowed.
        QTest::newRow("no shift: Z disabled, opening enabled")
            << 1 << "UPDATE fz_zvit SET data_time=NOW()"
            << all + "|x_report,art_report,in_cash,out_cash,open_zzvit,admission,close";
        // data_time=0 marks a shift open; two open shifts allow neither a Z report nor opening
        // another shift.
        QTest::newRow("two open shifts: neither Z nor opening")
            << 1 << "UPDATE fz_zvit SET data_time=0"
            << all + "|x_report,z_report,art_report,in_cash,out_cash,admission,close";
    }
    void buttons()
    {
        QFETCH(int, level);
        QFETCH(QString, change);
        QFETCH(QString, expected);
        sql(grantAll(level));
        for (const QString &s : change.split(';', Qt::SkipEmptyParts))
            sql(s);
        zuvtest::modal::Recorder r;
        QSlujbOp w(nullptr, t->set.get(), &t->sink);
        QString got;
        int boxes = 0;
        QCOMPARE(run(w, [&] {
                     got = state(w);
                     // No digit acts on a hidden or disabled button.
                     for (int k = Qt::Key_1; k <= Qt::Key_9; ++k) {
                         const int i = k - Qt::Key_1;
                         QPushButton *b = button(w, kButtons[i < 2 ? i : i]);
                         if (b->isHidden() || !b->isEnabled())
                             QTest::keyClick(&w, Qt::Key(k));
                     }
                     boxes = r.boxes.size();
                 }),
                 7);
        QCOMPARE(got, expected);
        QCOMPARE(boxes, 0);
        QCOMPARE(t->printer.calls({"Report", "ReportX", "ReportZ"}).size(), 0);
        QCOMPARE(lrow("SELECT COUNT(*) FROM fz_zvit"), QString("2"));
    }

    void refusals()
    {
        zuvtest::modal::Recorder r;
        sql(grantAll(1));
        // Moving the till to shop 9, which the cashier does not belong to, refuses access before
        // the window opens, with a box that names the shop.
        sql("UPDATE fkassa SET group_shop=9, id_shop=9");
        QSlujbOp w(nullptr, t->set.get(), &t->sink);
        QCOMPARE(run(w, {}), 0);
        QCOMPARE(r.boxes, QStringList{"Попередження!|У доступі відмовлено!\nКористувач не належить до магазину цієї "
                                      "каси (магазин №9).\nЯкщо касу перенесено в інший магазин, у ZUVb треба дати її "
                                      "касирам цей магазин."});
        // Nobody found by the login: refused, with no shop to name.
        QSlujbOp wrong(nullptr, t->set.get(), &t->sink);
        // A wrong password finds no user, and the box gives the refusal without the line naming a
        // shop.
        QCOMPARE(run(wrong, {}, "wrong"), 0);
        QCOMPARE(r.boxes.mid(1), QStringList{"Попередження!|У доступі відмовлено!"});
        // The boxes are cut back to the first one, so a size of 1 after the next run proves that
        // an unreachable local server adds no box of its own.
        r.boxes = r.boxes.mid(0, 1);
        t->set->mysqlLocal.port = till::closedPort();
        QSlujbOp w2(nullptr, t->set.get(), &t->sink);
        QCOMPARE(run(w2, {}), 0);
        QCOMPARE(r.boxes.size(), 1);
    }

    // Each service operation checks the cashier's own permission: called
    // past its hidden button at forbidden or view-only level, the window's
    // session runs no write statement and says why; at full level the same
    // cash-in writes (the count sees a write). The dialogs' own check where
    // they write: TestTillPeriods::refusedAtSave, cashInOutRefusedAtSave.
    void refusedBelowFull_data()
    {
        QTest::addColumn<QString>("operation"); // slot of the window
        QTest::addColumn<int>("level");
        // Seven operations at levels 0 and 2 give fourteen refusal rows; the full-level row below
        // makes fifteen.
        for (const char *op : {"OpenZZvit", "ZReport1", "InCash", "OutCash", "OpenPeriod", "ClosePeriod", "Admission"})
            for (int level : {0, 2})
                QTest::newRow(qPrintable(QString("%1, level %2").arg(op).arg(level))) << QString(op) << level;
        QTest::newRow("InCash, full level") << "InCash" << 1;
    }
    void refusedBelowFull()
    {
        QFETCH(QString, operation);
        QFETCH(int, level);
        sql(grantAll(level));
        // With 5000 in the drawer, the typed 100 (1.00) fits, so a cash-out can only be refused
        // for lack of permission.
        sql("UPDATE fz_zvit SET cash=5000 WHERE id_zzvit=5");
        t->sink.clear();
        zuvtest::modal::Recorder r;
        // Each dialog gets its save pressed, then is left.
        r.handlers["QCashInOut"] = [&](QWidget *d) {
            press(d, {Qt::Key_1, Qt::Key_0, Qt::Key_0, Qt::Key_Return});
            if (d->isVisible())
                press(d, {Qt::Key_Backspace});
        };
        // Clicks whichever save button the dialog has, then rejects it if it stays open; the
        // reject is queued so it runs after the click has been handled in the event loop.
        for (const char *dialog : {"QOpenPeriod", "QClosePeriod", "QAdmission"})
            r.handlers[dialog] = [](QWidget *d) {
                for (const char *save : {"pb_open", "pb_close_period", "pb_admission"})
                    if (auto *b = d->findChild<QPushButton *>(save))
                        b->click();
                if (d->isVisible())
                    QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
            };
        QSlujbOp w(nullptr, t->set.get(), &t->sink);
        qint64 writes = -1;
        run(w, [&] {
            // Passing false looks up the window's own session without opening it, so the write
            // counter measures exactly what the operation sends.
            const QSqlDatabase session = QSqlDatabase::database("LSlujbTest", false);
            const qint64 before = zuvtest::writeStatements(session);
            QVERIFY(QMetaObject::invokeMethod(&w, qPrintable(operation)));
            // If the counter cannot be read, writes stays -1, and both the level-1 check and the
            // zero check fail.
            writes = before < 0 ? -1 : zuvtest::writeStatements(session) - before;
        });
        const QStringList texts = t->sink.texts(till::EventSink::All);
        if (level == 1) {
            QVERIFY2(writes > 0, qPrintable(texts.join("\n") + "\n" + r.boxes.join("\n")));
            QVERIFY(!texts.contains("У доступі відмовлено!"));
            return;
        }
        QCOMPARE(writes, qint64(0));
        QVERIFY2(texts.contains("У доступі відмовлено!"), qPrintable(texts.join("\n") + "\n" + r.boxes.join("\n")));
        // A refused operation must also leave no receipt row.
        QCOMPARE(lrow("SELECT COUNT(*) FROM fcheks"), QString("0"));
    }

    // The X report asks for its own permission 312 (its button being hidden
    // guards nothing): below full level nothing reaches the printer and the
    // cashier is told why; at full level the report prints.
    void xReportOwnPermission_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("forbidden") << 0;
        QTest::newRow("view only") << 2;
        QTest::newRow("full") << 1;
    }
    void xReportOwnPermission()
    {
        QFETCH(int, level);
        // Every other service permission at full: only 312 decides.
        sql(grantAll(1));
        // Sets only the X report permission to the row's level, on top of full grants for the
        // rest.
        sql(QString("UPDATE lst_permis SET permission=%1 WHERE id_g_prem=1 AND id_prem=%2")
                .arg(level)
                .arg(int(PERM_F_XREPORT)));
        t->sink.clear();
        t->printer.clear();
        zuvtest::modal::Recorder r;
        QSlujbOp w(nullptr, t->set.get(), &t->sink);
        run(w, [&] { QVERIFY(QMetaObject::invokeMethod(&w, "XReport1")); });
        const QStringList printed = t->printer.calls({"Report", "ReportX"});
        const QStringList texts = t->sink.texts(till::EventSink::All);
        if (level == 1) {
            QVERIFY2(!printed.isEmpty(), qPrintable(texts.join("\n") + "\n" + r.boxes.join("\n")));
            QVERIFY(!texts.contains("У доступі відмовлено!"));
        } else {
            QCOMPARE(printed, QStringList());
            QVERIFY2(texts.contains("У доступі відмовлено!"), qPrintable(texts.join("\n") + "\n" + r.boxes.join("\n")));
        }
        // No data row may print a Z report.
        QCOMPARE(t->printer.calls({"ReportZ"}), QStringList());
    }

    // Backspace closes unless an operation runs; Escape is ignored.
    void closing()
    {
        sql(grantAll(1));
        zuvtest::modal::Recorder r;
        QSlujbOp w(nullptr, t->set.get(), &t->sink);
        bool afterEscape = false, duringOperation = false;
        QCOMPARE(run(w, [&] {
                     QTest::keyClick(&w, Qt::Key_Escape);
                     afterEscape = w.isVisible();
                     // Disabling the buttons makes the window behave as if an operation were
                     // running, so Backspace must not close it; once they are enabled again,
                     // Backspace closes it and exec returns 0.
                     w.EnableBooton(false);
                     QTest::keyClick(&w, Qt::Key_Backspace);
                     duringOperation = w.isVisible();
                     w.EnableBooton(true);
                     QTest::keyClick(&w, Qt::Key_Backspace);
                 }),
                 0);
        QVERIFY(afterEscape);
        QVERIFY(duringOperation);
    }

    // The days offered for the new shift.
    void shiftDay_data()
    {
        QTest::addColumn<int>("cycle");
        QTest::addColumn<QString>("shifts");     // closed shifts "id:day,..."
        QTest::addColumn<QString>("offered");    // "min-max preset"
        QTest::addColumn<QString>("plusMinus");  // value after "+", then after "-"
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("result");
        const QList<int> enter{Qt::Key_Return};
        // With the newest closed shift on day 1 of 3, the offer is days 1–2 starting on 1; "+"
        // moves to 2 and "-" back to 1.
        QTest::newRow("cycle 3, newest on day 1") << 3 << "4:1" << "1-2 1" << "2,1" << enter << 1;
        // On the cycle's last day the range is 1–3 with 3 preset; "+" stays at 3 and "-" jumps
        // straight to 1, giving the choice of the same day or a new cycle.
        QTest::newRow("cycle 3, newest on day 3: new cycle or same day") << 3 << "4:3" << "1-3 3" << "3,1" << enter << 3;
        QTest::newRow("cycle 3, newest on day 3: a new cycle")
            << 3 << "4:3" << "1-3 3" << "3,1" << QList<int>{Qt::Key_Minus, Qt::Key_Return} << 1;
        // With no shift in the journal, the range is the cycle's 1–2 starting on 1, and "+" then
        // Return opens day 2.
        QTest::newRow("cycle 2, empty journal") << 2 << "" << "1-2 1" << "2,1" << QList<int>{Qt::Key_Plus, Qt::Key_Return}
                                                << 2;
        // The newest shift is on day 4, beyond the two-day cycle, so the range stretches to 4 with
        // 4 preset, and "-" goes to 1.
        QTest::newRow("cycle shortened below the newest day") << 2 << "3:1,4:4" << "1-4 4" << "4,1"
                                                              << QList<int>{Qt::Key_Plus, Qt::Key_Return} << 4;
        QTest::newRow("Backspace cancels") << 3 << "4:1" << "1-2 1" << "2,1" << QList<int>{Qt::Key_Backspace} << 0;
        QTest::newRow("Escape cancels") << 3 << "4:1" << "1-2 1" << "2,1" << QList<int>{Qt::Key_Escape} << 0;
    }
    void shiftDay()
    {
        QFETCH(int, cycle);
        QFETCH(QString, shifts);
        QFETCH(QString, offered);
        QFETCH(QString, plusMinus);
        QFETCH(QList<int>, keys);
        QFETCH(int, result);
        // Clearing the journal removes the fixture's open shift; the dialog refuses when one is
        // open, as shiftAlreadyOpen checks.
        sql("DELETE FROM fz_zvit");
        sql(QString("UPDATE fkassa SET count_day_cycle=%1").arg(cycle));
        // Each "id:day" pair becomes a shift with data_time set, which makes it closed.
        for (const QString &s : shifts.split(',', Qt::SkipEmptyParts))
            sql(QString("INSERT INTO fz_zvit (id_zzvit,id_user,day,data_time) VALUES (%1,1,%2,NOW())")
                    .arg(s.section(':', 0, 0), s.section(':', 1, 1)));
        zuvtest::modal::Recorder r;
        QString seen, moves;
        r.handlers["QZOpen"] = [&](QWidget *d) {
            auto *sp = d->findChild<QMSpinBox *>("sp_day");
            seen = QString("%1-%2 %3").arg(sp->minimum()).arg(sp->maximum()).arg(sp->value());
            // "+" and "-" are tried once each to record where they lead, then the preset is
            // restored before the row's own keys are pressed.
            const int preset = sp->value();
            QTest::keyClick(sp, Qt::Key_Plus);
            moves = QString::number(sp->value());
            QTest::keyClick(sp, Qt::Key_Minus);
            moves += "," + QString::number(sp->value());
            sp->setValue(preset);
            for (int k : keys)
                press(d, {Qt::Key(k)});
        };
        int got = -1;
        {
            // The dialog is destroyed at the end of this scope, before its "zopen" connection is
            // removed, because Qt warns when a connection that is still in use is removed.
            QZOpen z(nullptr, "Відкриття зміни.", "Виберіть день періоду.", t->set.get(), &t->sink, nullptr);
            got = z.exec("zopen");
        }
        QSqlDatabase::removeDatabase("zopen");
        QCOMPARE(seen, offered);
        QCOMPARE(moves, plusMinus);
        QCOMPARE(got, result);
    }

    void shiftAlreadyOpen()
    {
        zuvtest::modal::Recorder r;
        int got = -1;
        {
            // The fixture after init still has an open shift, so the dialog refuses with a box and
            // returns 0.
            QZOpen z(nullptr, "Відкриття зміни.", "Виберіть день періоду.", t->set.get(), &t->sink, nullptr);
            got = z.exec("zopen");
        }
        QSqlDatabase::removeDatabase("zopen");
        QCOMPARE(got, 0);
        QCOMPARE(r.boxes, QStringList{"Попередження.|Зміна вже відкрита"});
    }

    // Opening a shift from the window: without a dialog for a short cycle,
    // on the chosen day otherwise; then Z report and X report.
    void shiftCycle_data()
    {
        QTest::addColumn<int>("cycle");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<int>("day");
        // A cycle of 1, or none configured, opens day 1 without asking.
        QTest::newRow("cycle 1: day 1 without a dialog") << 1 << false << 1;
        QTest::newRow("no cycle configured") << 0 << false << 1;
        // The fixture's newest day is 3, and the handler's "+" picks day 4 before Return.
        QTest::newRow("cycle 7: the next day chosen") << 7 << true << 4;
    }
    void shiftCycle()
    {
        QFETCH(int, cycle);
        QFETCH(bool, asks);
        QFETCH(int, day);
        sql(grantAll(1));
        // Closing every shift first lets key 6 open a new one.
        sql("UPDATE fz_zvit SET data_time=NOW()");
        sql(QString("UPDATE fkassa SET count_day_cycle=%1").arg(cycle));
        zuvtest::modal::Recorder r;
        bool asked = false;
        r.handlers["QZOpen"] = [&](QWidget *d) {
            asked = true;
            press(d, {Qt::Key_Plus, Qt::Key_Return});
        };
        QSlujbOp w(nullptr, t->set.get(), &t->sink);
        QSignalSpy send(&w, &QSlujbOp::send);
        QString opened, closed, refused;
        run(w, [&] {
            // After key 6 the Z report is enabled and opening is not; after the confirmed Z the
            // two swap back.
            QTest::keyClick(&w, Qt::Key_6);
            opened = state(w).section('|', 1);
            QTest::keyClick(&w, Qt::Key_1); // X report
            QTest::keyClick(&w, Qt::Key_2); // Z report, confirmed
            closed = state(w).section('|', 1);
            QTest::keyClick(&w, Qt::Key_4); // no shift: refused
            refused = r.boxes.join("\n");
        });
        QCOMPARE(asked, asks);
        // The new shift gets id 6 on the expected day, and the Z report sets its data_time.
        QCOMPARE(lrow("SELECT id_zzvit,day,data_time<>0 FROM fz_zvit WHERE id_zzvit>5"), QString("6|%1|1").arg(day));
        QVERIFY2(opened.contains("z_report") && !opened.contains("open_zzvit"), qPrintable(opened));
        QVERIFY2(!closed.contains("z_report") && closed.contains("open_zzvit"), qPrintable(closed));
        // Two prints: the X report and the Z report.
        QCOMPARE(t->printer.calls({"Report"}).size(), 2);
        // The boxes are the Z confirmation and then the refusal from key 4, since the Z closed the
        // shift.
        QCOMPARE(refused, QString("Ви впевненні|Ви дійсно бажаєте виконати Z-звіт?\nПопередження|Зміна не відкрита"));
        // The Z made wakes the upload; the refused one does not.
        QCOMPARE(send.count(), 1);
    }

    // A Z report whose print fails keeps the shift open and its button
    // enabled; declining keeps it open too.
    void zReportKept_data()
    {
        QTest::addColumn<QString>("failOn");
        QTest::addColumn<int>("answer"); // to the Z report question
        // A print failure with the Z confirmed, and a declined Z, must both leave the shift open.
        QTest::newRow("printer fails") << "Report" << int(QMessageBox::Yes);
        QTest::newRow("declined") << "" << int(QMessageBox::Cancel);
    }
    void zReportKept()
    {
        QFETCH(QString, failOn);
        QFETCH(int, answer);
        sql(grantAll(1));
        t->printer.failOn(failOn);
        zuvtest::modal::Recorder r;
        r.answer = [&](const QString &box) {
            // Only the Z confirmation gets the row's answer; every other box is answered Yes.
            return box.startsWith("Ви впевненні") ? QMessageBox::StandardButton(answer) : QMessageBox::Yes;
        };
        QSlujbOp w(nullptr, t->set.get(), &t->sink);
        QSignalSpy send(&w, &QSlujbOp::send);
        QString after;
        run(w, [&] {
            QTest::keyClick(&w, Qt::Key_2);
            after = state(w).section('|', 1);
        });
        // Exactly one shift stays open, with data_time 0.
        QCOMPARE(lrow("SELECT COUNT(*) FROM fz_zvit WHERE data_time=0"), QString("1"));
        QVERIFY2(after.contains("z_report") && !after.contains("open_zzvit"), qPrintable(after));
        QCOMPARE(send.count(), 0);
        if (!failOn.isEmpty())
            QVERIFY2(r.boxes.join("\n").contains("Помилка!|id звіту дорівнює UINT_MAX"), qPrintable(r.boxes.join("\n")));
    }

    // Service cash-in and cash-out through the window.
    void cash_data()
    {
        QTest::addColumn<bool>("in");
        QTest::addColumn<QString>("setup");    // local statements; "G:" global
        QTest::addColumn<QString>("choose");   // entry to choose; "" keeps the preset
        QTest::addColumn<QString>("typed");    // digits into the amount
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("failOn");
        QTest::addColumn<QString>("shown");    // "preset entry|amount" when the dialog opened
        QTest::addColumn<QString>("records");  // fcheks "type|count|summa|name"
        QTest::addColumn<QString>("totals");   // vnesenia|viluchenia of the open shift
        QTest::addColumn<QString>("message");  // last message to the main window
        // An open invoice of 20000 (200.00) for device 1 in the global database, which the cash-in
        // dialog is expected to offer first.
        const QString invoice = "G:INSERT INTO invoice (id,id_user_with,id_shop_with,id_shop_to,id_kass_with,"
                                "id_kass_to,is_cash_goods,cash_send,msg_with,data_time_open,data_time_close) VALUES "
                                "(5,9,1,1,0,1,1,20000,'розмінна','2026-12-01 08:00:00',0)";
        // With the invoice present its entry and amount are preset and the typed 77 is ignored;
        // the receipt has type 4, count 0 and summa 20000.
        QTest::newRow("invoice accepted, typing ignored")
            << true << invoice << "" << "77" << "" << "" << "Розмінна монета|200.00"
            << "4|0|20000|Розмінна монета" << "20000|0" << "Службове внесення успішно.\nНа суму: 200.00 грн.";
        QTest::newRow("no invoice: zero refused")
            << true << "" << "Розмінна монета" << "" << "" << "" << "Службове внесення|0.00" << "" << "0|0"
            << "Сума не може бути 0";
        // The last shift left 3500 in cash, so the leftover entry is preset at 35.00 and recorded
        // with count -1.
        QTest::newRow("leftover of the last shift")
            << true << "UPDATE fz_zvit SET cash=3500 WHERE id_zzvit=4" << "" << "9" << "" << ""
            << "Залишок готівки|35.00" << "4|-1|3500|Залишок готівки" << "3500|0"
            << "Службове внесення успішно.\nНа суму: 35.00 грн.";
        // "1250" is taken as kopecks (12.50), and the comment is added after the entry's name with
        // a blank.
        QTest::newRow("generic cash-in with a comment")
            << true << "" << "" << "1250" << "ранок" << "" << "Службове внесення|0.00"
            << "4|1|1250|Службове внесення ранок" << "1250|0" << "Службове внесення успішно.\nНа суму: 12.50 грн.";
        QTest::newRow("zero amount refused") << true << "" << "" << "" << "" << "" << "Службове внесення|0.00" << ""
                                             << "0|0" << "Сума не може бути 0";
        // When printing fails, no receipt and no totals are kept, and the dialog stays open with
        // OK enabled.
        QTest::newRow("print failure: nothing kept, dialog usable")
            << true << "" << "" << "500" << "" << "CashIn" << "Службове внесення|0.00" << "" << "0|0" << "";
        // Taking out exactly the 5000 in the drawer is allowed; 5001 is refused.
        QTest::newRow("cash-out of exactly the drawer")
            << false << "UPDATE fz_zvit SET cash=5000 WHERE id_zzvit=5" << "" << "5000" << "" << ""
            << "Службове вилучення|0.00" << "5|2|5000|Службове вилучення" << "0|5000"
            << "Службова видача успішно.\nНа суму: 50.00 грн.";
        QTest::newRow("cash-out one kopeck more refused")
            << false << "UPDATE fz_zvit SET cash=5000 WHERE id_zzvit=5" << "" << "5001" << "" << ""
            << "Службове вилучення|0.00" << "" << "0|0" << "Недостатньо коштів для вилучення";
        // The hand-over is expected as a type 9 receipt carrying 3000 in the count column and 0 in
        // summa, while viluchenia still grows by 3000.
        QTest::newRow("hand-over to the office")
            << false << "UPDATE fz_zvit SET cash=5000 WHERE id_zzvit=5" << "Передача в офіс" << "3000" << "" << ""
            << "Службове вилучення|0.00" << "9|3000|0|Передача в офіс" << "0|3000"
            << "Службова видача успішно.\nНа суму: 30.00 грн.";
    }
    void cash()
    {
        QFETCH(bool, in);
        QFETCH(QString, setup);
        QFETCH(QString, choose);
        QFETCH(QString, typed);
        QFETCH(QString, comment);
        QFETCH(QString, failOn);
        QFETCH(QString, shown);
        QFETCH(QString, records);
        QFETCH(QString, totals);
        QFETCH(QString, message);
        sql(grantAll(1));
        // Entries are split on ";", and a "G:" prefix sends one to the global database.
        for (const QString &s : setup.split(';', Qt::SkipEmptyParts)) {
            if (s.startsWith("G:"))
                gsql(s.mid(2));
            else
                sql(s);
        }
        t->printer.failOn(failOn);
        t->sink.clear();
        zuvtest::modal::Recorder r;
        QString preset, staysUsable;
        r.handlers["QCashInOut"] = [&](QWidget *d) {
            auto *cb = d->findChild<QComboBox *>("cb_from_to");
            auto *sum = d->findChild<QLineEdit *>("le_sum");
            // The preset is captured before the handler changes anything.
            preset = cb->currentText() + "|" + sum->text().trimmed();
            if (!choose.isEmpty())
                cb->setCurrentIndex(cb->findText(choose));
            if (!comment.isEmpty())
                d->findChild<QLineEdit *>("le_info")->setText(comment);
            sum->setFocus();
            press(sum, digits(typed));
            QTest::keyClick(sum, Qt::Key_Return);
            // If Return did not close the dialog, the handler records whether OK is still enabled,
            // checks that Escape does not close it, and leaves with Backspace.
            if (d->isVisible()) {
                staysUsable = d->findChild<QPushButton *>("pb_ok")->isEnabled() ? "usable" : "blocked";
                QTest::keyClick(sum, Qt::Key_Escape);
                if (!d->isVisible())
                    staysUsable = "closed by Escape";
                QTest::keyClick(sum, Qt::Key_Backspace);
            }
        };
        QSlujbOp w(nullptr, t->set.get(), &t->sink);
        run(w, [&] { QTest::keyClick(&w, in ? Qt::Key_4 : Qt::Key_5); });
        QCOMPARE(preset, shown);
        const QStringList texts = t->sink.texts(till::EventSink::All);
        // A kept record means the dialog closed on save (staysUsable empty); no record means it
        // must have stayed open and usable.
        QVERIFY2(staysUsable == (records.isEmpty() ? QString("usable") : QString()),
                 qPrintable(staysUsable + "\n" + texts.join("\n") + "\n" + r.boxes.join("\n")));
        QCOMPARE(lrow("SELECT id_type,count,summa,name FROM fcheks"), records);
        QCOMPARE(lrow("SELECT vnesenia,viluchenia FROM fz_zvit WHERE id_zzvit=5"), totals);
        if (!message.isEmpty())
            QVERIFY2(!texts.isEmpty() && texts.last() == message, qPrintable(texts.join("\n")));
        // An accepted invoice is closed with 20000 accepted, and a matching type 4 receipt appears
        // in the global cheks.
        if (setup.startsWith("G:")) {
            QCOMPARE(grow("SELECT data_time_close<>0,cash_accept FROM invoice WHERE id=5"), QString("1|20000"));
            QCOMPARE(grow("SELECT id_type,summa FROM cheks"), QString("4|20000"));
        }
    }

    // The leftover is taken over once per shift: the next cash-in opens on
    // the first operation.
    void leftoverOnce()
    {
        sql("UPDATE fz_zvit SET cash=3500 WHERE id_zzvit=4");
        till::LogFile log(t->app.filePath("w.log"));
        QPrint print(log.get(), t->set.get(), &t->sink);
        QLoadedUser user(nullptr, nullptr);
        user.idUser = 1;
        // A user built directly, with only cash-in at full level, so the dialog can run without
        // the window.
        user.permis[PERM_F_CASH_IN] = PL_FULL;
        QSqlDatabase db = t->local->db();
        zuvtest::modal::Recorder r;
        QStringList presets;
        r.handlers["QCashInOut"] = [&](QWidget *d) {
            presets << d->findChild<QComboBox *>("cb_from_to")->currentText();
            // Return saves the preset entry with its preset amount; Backspace then leaves if the
            // dialog is still open.
            press(d, {Qt::Key_Return});
            press(d, {Qt::Key_Backspace});
        };
        for (int i = 0; i < 2; ++i) {
            QCashInOut c(log.get(), db, true, t->set.get(), &user, &print, &t->sink);
            c.exec();
        }
        QCOMPARE(presets, (QStringList{"Залишок готівки", "Службове внесення"}));
        // Only the first dialog takes over the leftover, so exactly one count=-1 receipt exists.
        QCOMPARE(lrow("SELECT COUNT(*) FROM fcheks WHERE count=-1"), QString("1"));
    }

    // The cash dialog checks again where it writes: a view-only cashier who
    // reached it anyway writes nothing.
    void cashInOutRefusedAtSave()
    {
        till::LogFile log(t->app.filePath("w.log"));
        QPrint print(log.get(), t->set.get(), &t->sink);
        QLoadedUser user(nullptr, nullptr);
        user.idUser = 1;
        user.permis[PERM_F_CASH_IN] = PL_VIEW_ONLY;
        QSqlDatabase db = t->local->db();
        t->sink.clear();
        QCashInOut c(log.get(), db, true, t->set.get(), &user, &print, &t->sink);
        // The amount is set and OK clicked directly, which bypasses the window and its permission
        // check to reach the dialog's own.
        c.findChild<QLineEdit *>("le_sum")->setText("100");
        const qint64 before = zuvtest::writeStatements(db);
        c.findChild<QPushButton *>("pb_ok")->click();
        QCOMPARE(zuvtest::writeStatements(db) - before, qint64(0));
        // The refusal is the only message sent.
        QCOMPARE(t->sink.texts(till::EventSink::All), QStringList{"У доступі відмовлено!"});
    }

    // The same day on the fiscal register: X report, a cash-in, Z report.
    void onRegister()
    {
        zuvtest::RegisterEmulator reg;
        QVERIFY2(reg.isRunning(), qPrintable(reg.error()));
        sql(grantAll(1));
        // The fiscal-register driver is pointed at the local emulator for this slot only.
        t->set->printer.nameDriver = "lanfiscal";
        t->set->printer.ip = "127.0.0.1";
        t->set->printer.ipPort = reg.port();
        zuvtest::modal::Recorder r;
        // "1000" is 10.00, which shows up as vnesenia 1000 on the shift.
        r.handlers["QCashInOut"] = [&](QWidget *d) { press(d, {Qt::Key_1, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_Return}); };
        {
            QSlujbOp w(nullptr, t->set.get(), &t->sink);
            run(w, [&] {
                // Keys 1, 4 and 2 run the X report, a cash-in and the confirmed Z report in that
                // order.
                QTest::keyClick(&w, Qt::Key_1);
                QTest::keyClick(&w, Qt::Key_4);
                QTest::keyClick(&w, Qt::Key_2);
            });
        }
        // Restores the recording driver, since the settings object is shared with the slots that
        // follow.
        t->set->printer.nameDriver = "recprinter";
        QStringList kinds;
        for (const QJsonObject &o : reg.journal())
            kinds << o.value("kind").toString();
        // The register journals three operations, the last of them the Z report.
        QCOMPARE(kinds.size(), 3);
        QCOMPARE(kinds.last(), QString("Z"));
        QCOMPARE(r.boxes, QStringList{"Ви впевненні|Ви дійсно бажаєте виконати Z-звіт?"});
        QCOMPARE(lrow("SELECT vnesenia,data_time<>0 FROM fz_zvit WHERE id_zzvit=5"), QString("1000|1"));
    }

    // "+" and "-" walk the entries and stop at the ends.
    void entryKeys()
    {
        till::LogFile log(t->app.filePath("w.log"));
        QPrint print(log.get(), t->set.get(), &t->sink);
        QLoadedUser user(nullptr, nullptr);
        QSqlDatabase db = t->local->db();
        zuvtest::modal::Recorder r;
        QStringList seen;
        r.handlers["QCashInOut"] = [&](QWidget *d) {
            auto *cb = d->findChild<QComboBox *>("cb_from_to");
            // Starting at index 2, "+" stays there, and three "-" presses go 1, 0 and then stay at
            // 0.
            for (Qt::Key k : {Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Minus, Qt::Key_Minus}) {
                press(d, {k});
                seen << QString::number(cb->currentIndex());
            }
            // The note field is disabled on the first entry, where the keys leave the combo.
            seen << QString::number(d->findChild<QLineEdit *>("le_info")->isEnabled());
            // the note fits fcheks.name after the entry's name and a blank
            seen << QString::number(d->findChild<QLineEdit *>("le_info")->maxLength() + cb->currentText().size() + 1);
            press(d, {Qt::Key_Backspace});
        };
        // Passing false opens the dialog for cash-out, and the user has no permissions set.
        QCashInOut c(log.get(), db, false, t->set.get(), &user, &print, &t->sink);
        // Backspace leaves the dialog, so exec returns 0.
        QCOMPARE(c.exec(), 0);
        QCOMPARE(seen, (QStringList{"2", "2", "1", "0", "0", "0", "200"}));
    }
};

QTEST_MAIN(TestServiceWindow)
#include "test_service_window.moc"
