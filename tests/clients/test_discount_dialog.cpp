// The discount level dialog: numbers in hundredths (a comma is a decimal
// point, text and out-of-range values are refused, never stored as 0), the
// next id for an empty code, unique names on add and edit, the proposed name.
#include "modal.h"
#include "clientsfixture.h"

#include "tab_table/clientsql.h"
#include "tab_table/qtabdiscount.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSqlQuery>
#include <atomic>
#include <thread>

#include "serverwork.h"

using namespace clientstest;

namespace {

// Wraps the discount dialog in the test form. An empty levelId opens it to add a level, and a
// level's id opens it to edit that level, as the window titles checked below show.
struct Dialog : Form<QAddEdtDiscount> {
    Dialog(ClientsDb &c, const QString &levelId = QString())
        : Form(c, levelId, clientsql::discountSelect())
    {
    }
    // Puts raw text into the four fields, so the dialog's own parsing of code, rate, name and sum
    // is what the tests exercise.
    void fill(const QString &code, const QString &rate, const QString &name, const QString &sum) const
    {
        le("le_id")->setText(code);
        le("le_disc")->setText(rate);
        le("le_name")->setText(name);
        le("le_sumdisc")->setText(sum);
    }
};

} // namespace

class TestDiscountDialog : public QObject
{
    Q_OBJECT
    std::unique_ptr<ClientsDb> c;

private slots:
    // QtTest calls this before every test function, so each test starts on the database that
    // renewOrFail gives; closingWritesNothing relies on procent being empty there.
    void init() { zuvtest::renewOrFail(c); }

    void addWithAndWithoutCode()
    {
        // With id 7 already present, a level added with an empty code must get the next id, 8.
        QVERIFY(c->exec("INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(7,'Стара',100,0,1,0)"));
        {
            Dialog d(*c);
            QCOMPARE(d.dlg->windowTitle(), QString("Додавання нового запису"));
            QCOMPARE(d.cb("cb_block")->currentText(), QString("Ні"));
            QCOMPARE(d.cb("cb_auto")->currentText(), QString("Так"));
            // Rate and sum are stored in hundredths: 12.5 becomes 1250 and 12345678.91 becomes
            // 1234567891.
            d.fill("", "12.5", "Золота", "12345678.91");
            QVERIFY2(d.save(), qPrintable(c->sink.shown().join('\n')));
            // The dialog reports the id it wrote back through d.id.
            QCOMPARE(d.id, QString("8"));
        }
        {
            Dialog d(*c);
            // The code "00000020" is stored as 20. The comma in "7,5" is read as a decimal point,
            // giving 750, and a sum of 1000 becomes 100000.
            d.fill("00000020", "7,5", "Кома", "1000");
            // "Так" in cb_block is stored as block 1; "Ні" is stored as 0.
            d.cb("cb_block")->setCurrentText("Так");
            QVERIFY(d.save());
            QCOMPARE(d.id, QString("20"));
        }
        QCOMPARE(c->rows("SELECT id,name,discount,sum,auto,block FROM procent ORDER BY id"),
                 QStringList({"7|Стара|100|0|1|0", "8|Золота|1250|1234567891|1|0", "20|Кома|750|100000|1|1"}));
        // Shown again as stored, with two decimals.
        Dialog d(*c, "8");
        QCOMPARE(d.dlg->windowTitle(), QString("Редагування запису №8"));
        // On edit the code field is disabled, so a level's id cannot change.
        QVERIFY(!d.le("le_id")->isEnabled());
        // 1250 hundredths comes back as "12.50".
        QCOMPARE(d.le("le_disc")->text(), QString("12.50"));
        QCOMPARE(d.le("le_sumdisc")->text(), QString("12345678.91"));
        QVERIFY(c->sink.shown().isEmpty());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("editId");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QString>("message"); // start of the one message shown
        // Each shown entry is "<level>|<text>"; rows compare only its start.
        const QString unique = "1|Назва знижки повинна бути унікальною";
        QTest::newRow("name taken on add") << "" << "" << "1" << "Базова" << "0" << unique;
        // Editing row 3 (Золота) to the name of row 1 must be refused like an add.
        QTest::newRow("name taken on edit") << "3" << "" << "1" << "Базова" << "0" << unique;
        // The server's key clash on id 1 is reported as a field message, not a raw error.
        QTest::newRow("code taken") << "" << "1" << "1" << "Нова" << "0"
                                    << "1|Помилка запиту:\nПоле «Код знижки»: значення «1» уже має інший рівень знижки. Зміни не записано.";
        QTest::newRow("rate text") << "" << "" << "п'ять" << "Нова" << "0"
                                   << "1|Відсоток знижки повинен бути числом, наприклад 12.50";
        // "1O0" contains a letter O, not a zero.
        QTest::newRow("threshold text") << "3" << "" << "1" << "Нова" << "1O0"
                                        << "1|Сума після якої діє знижка повинна бути числом від 0.00 до 42949672.95";
        // 50000000.00 is 5000000000 hundredths, which is past the column's top of 4294967295
        // hundredths, that is 42949672.95.
        QTest::newRow("threshold past column") << "" << "" << "1" << "Нова" << "50000000.00"
                                               << "1|Сума після якої діє знижка повинна бути числом від 0.00 до 42949672.95";
    }
    void refusals()
    {
        QFETCH(QString, editId);
        QFETCH(QString, code);
        QFETCH(QString, rate);
        QFETCH(QString, name);
        QFETCH(QString, sum);
        QFETCH(QString, message);
        QVERIFY(c->exec("INSERT INTO procent(id,name,discount,sum,auto,block) VALUES"
                        "(1,'Базова',0,0,1,0),(3,'Золота',1000,500000,1,0)"));
        // Taken before the attempt, so that the comparison after the refusal proves nothing was
        // written.
        const QStringList before = c->rows("SELECT * FROM procent ORDER BY id");
        Dialog d(*c, editId);
        d.fill(code, rate, name, sum);
        QVERIFY(!d.save());
        const QStringList shown = c->sink.shown();
        // Exactly one message: a refusal is never followed by a second one.
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(message), qPrintable(shown.first()));
        QCOMPARE(c->rows("SELECT * FROM procent ORDER BY id"), before);
        // After a refusal d.id stays as it was given: empty on add, the edited id on edit.
        QCOMPARE(d.id, editId);
    }

    // A name check the server cannot answer is told, as no change made.
    void nameCheckNotRead()
    {
        // With the table gone, the dialog's name check query fails instead of answering.
        QVERIFY(c->exec("RENAME TABLE procent TO procent_gone"));
        Dialog d(*c, "");
        d.fill("", "5", "Срібна", "0");
        QVERIFY(!d.save());
        const QStringList shown = c->sink.shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().endsWith("Зміни не записано."), qPrintable(shown.first()));
    }

    // A name another session saves between the dialog's check and its
    // write: the server's clash on the name's key is told as the name taken,
    // never as the code (of the level added, 0, or of the one edited).
    void nameTakenMeanwhile_data()
    {
        QTest::addColumn<QString>("editId");
        QTest::newRow("added") << "";
        QTest::newRow("edited") << "1";
    }
    void nameTakenMeanwhile()
    {
        QFETCH(QString, editId);
        QVERIFY(c->exec("INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(1,'Базова',0,0,1,0)"));
        Dialog d(*c, editId);
        d.fill("", "5", "Срібна", "0");
        // The main thread waits on this value before saving, so the dialog's check runs while the
        // other row is still uncommitted.
        std::atomic<int> held{0}; // 1 the other row is in, -1 it is not
        std::thread other([&] {
            {
                // A second connection with its own name, opened in this thread, acts as the other
                // session.
                QSqlDatabase o = zuvtest::openConnection(c->tdb->serverInfo(), c->tdb->name(), "other");
                QSqlQuery q(o);
                // the other session's row, not yet committed: the dialog's check misses it
                held = q.exec("START TRANSACTION")
                               && q.exec("INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(9,'Срібна',0,0,1,0)")
                           ? 1
                           : -1;
                // committed once the dialog's write waits on the name's key
                const QString write = editId.isEmpty() ? "INSERT INTO procent" : "UPDATE procent";
                // Waits up to 30 s until the dialog's INSERT or UPDATE is seen running, that is,
                // blocked on the uncommitted name. It commits only then, so the dialog's write
                // fails on the name key.
                if (held == 1
                    && QTest::qWaitFor([&] { return zuvtest::runningStatements(o, write) > 0; }, 30000))
                    q.exec("COMMIT");
                // The connection is closed and q and o go out of scope before removeDatabase,
                // which needs the connection no longer in use.
                o.close();
            }
            QSqlDatabase::removeDatabase("other");
        });
        QVERIFY(QTest::qWaitFor([&] { return held != 0; }, 30000));
        // When the other row could not be set up, nothing is saved and the check on held reports
        // it.
        const bool saved = held == 1 && d.save();
        // Joined before any check, so the commit has happened and the thread's connection is gone.
        other.join();
        QCOMPARE(int(held), 1);
        QVERIFY(!saved);
        QCOMPARE(c->sink.shown(),
                 QStringList{"1|Помилка запиту:\nПоле «Назва знижки»: значення «Срібна» уже має інший рівень знижки. "
                             "Зміни не записано."});
        // Only the other session's row 9 holds the name; the dialog wrote no row of its own.
        QCOMPARE(c->rows("SELECT id FROM procent WHERE name='Срібна'"), QStringList{"9"});
    }

    // Keeping a level's own name on edit must not count as a clash with itself.
    void editKeepsOwnName()
    {
        QVERIFY(c->exec("INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(3,'Золота',1000,500000,1,0)"));
        Dialog d(*c, "3");
        QCOMPARE(d.le("le_name")->text(), QString("Золота"));
        // 15 is stored as 1500.
        d.le("le_disc")->setText("15");
        // "Ні" in cb_auto is stored as auto 0.
        d.cb("cb_auto")->setCurrentText("Ні");
        QVERIFY2(d.save(), qPrintable(c->sink.shown().join('\n')));
        QCOMPARE(d.id, QString("3"));
        QCOMPARE(c->rows("SELECT id,name,discount,sum,auto,block FROM procent"),
                 QStringList({"3|Золота|1500|500000|0|0"}));
    }

    void nameProposal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // An empty name is filled from the rate as typed once the rate field loses focus.
        QTest::newRow("empty name") << "" << "Знижка 7.5%";
        QTest::newRow("name kept") << "Моя" << "Моя";
    }
    void nameProposal()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        Dialog d(*c);
        d.le("le_name")->setText(name);
        d.le("le_disc")->setText("7.5");
        // The focus-out is sent directly rather than by moving focus between widgets.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(d.le("le_disc"), &out);
        QCOMPARE(d.le("le_name")->text(), expected);
    }

    void closingWritesNothing()
    {
        Dialog d(*c);
        d.fill("", "1", "Нова", "0");
        // The callback receives the next modal widget, here the dialog run by exec, and closes it.
        zuvtest::modal::onNext([](QWidget *w) { w->close(); });
        // Closing gives result 0, the same as rejecting.
        QCOMPARE(d.dlg->exec(), 0);
        QCOMPARE(c->scalar("SELECT COUNT(*) FROM procent").toInt(), 0);
        // Without a save, d.id stays empty.
        QVERIFY(d.id.isEmpty());
    }
};

QTEST_MAIN(TestDiscountDialog)
#include "test_discount_dialog.moc"
