// The client card dialog against a real server: the first number proposed,
// ranges written whole or not at all (overlap, bounds, a failing statement),
// and edits that change only the holder's data and the block flag.
#include "modal.h"
#include "clientsfixture.h"

#include "tab_table/clientsql.h"
#include "tab_table/qaddedtcln.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

using namespace clientstest;

namespace {

// A dialog over db for a card number (empty: create mode).
struct Card : Form<QAddEdtCln> {
    // Passing no number leaves recordId empty, and the dialog reads its record through the clients
    // select from clientsql.
    Card(ClientsDb &c, const QString &n = QString())
        : Form(c, n, clientsql::clientsSelect())
    {
    }
    // Looks up the first child of type QDateEditSel and returns it as a QDateEdit, so setDate can
    // be called on it; it is null if the dialog has none.
    QDateEdit *birthday() const { return dlg->findChild<QDateEditSel *>(); }
    // Picks an item by its visible text. A failing QVERIFY2 returns only from this helper, so the
    // test is marked failed while the caller goes on with the box's previous selection.
    void choose(const char *box, const QString &text) const
    {
        QComboBox *c = cb(box);
        QVERIFY2(c->findText(text) >= 0, qPrintable(text));
        c->setCurrentIndex(c->findText(text));
    }
};

// Birthday is cast to text so that a zero date and NULL come back as '0000-00-00' and NULL. The
// column order is the order of the expected strings in editWritesOnlyEditedColumns.
const char *const CARD_COLUMNS = "SELECT id,id_procent,bonus_discount,fiksed,group_shop,block,send,"
                                 "bonus_summ,summ,name,telephone,email,CAST(birthday AS CHAR),info FROM clients";

} // namespace

// Qt Test runs init before each private slot, so each test function gets a renewed database with
// the three levels and the second group.
class TestClientCard : public QObject
{
    Q_OBJECT
    std::unique_ptr<ClientsDb> c;

private slots:
    void init()
    {
        // A failure here ends the test function before seedLevels runs.
        zuvtest::renewOrFail(c);
        QVERIFY(c->seedLevels());
    }

    // In create mode the code field proposes the highest existing id plus one. A gap below it is
    // not reused: with only 41 stored, 42 is proposed and not 1.
    void createModeForm()
    {
        Card card(*c);
        QCOMPARE(card.dlg->windowTitle(), QString("Створення карток клієнтів"));
        QCOMPARE(card.le("le_code")->text(), QString("1"));
        QCOMPARE(card.le("le_count")->text(), QString("1"));
        // Blocked levels are not offered; the rest by rate.
        QCOMPARE(card.cb("cb_diskount")->count(), 2);
        // Level 2 is blocked, so only levels 1 and 3 are offered, with level 1 first.
        QCOMPARE(card.cb("cb_diskount")->itemText(0), QString("Базова"));
        QCOMPARE(card.cb("cb_sendCD")->currentText(), QString("Так"));
        QCOMPARE(card.cb("cb_block")->currentText(), QString("Ні"));
        QVERIFY(card.le("le_name")->isHidden());
        QCOMPARE(card.dlg->findChild<QPushButton *>("bt_save")->text(), QString("Створити"));

        QVERIFY(c->exec("INSERT INTO clients(id,group_shop) VALUES(41,1)"));
        Card next(*c);
        QCOMPARE(next.le("le_code")->text(), QString("42"));
        // Past the last possible number nothing is proposed.
        QVERIFY(c->exec("INSERT INTO clients(id,group_shop) VALUES(4294967295,1)"));
        // The highest stored id is 4294967295, so adding one would pass the limit. The code stays
        // empty, and the empty sink shows that no message box is raised.
        Card none(*c);
        QVERIFY(none.le("le_code")->text().isEmpty());
        QVERIFY(c->sink.shown().isEmpty());
    }

    void createRange()
    {
        // The stamp read here is compared after the save to show that the save renewed it.
        const QDateTime before = c->scalar("SELECT updat FROM updat WHERE name='clients'").toDateTime();
        QTest::qWait(1100); // the stamp has whole seconds
        Card card(*c);
        // Leading zeros are accepted. With a count of 501 the range is 1000 to 1000+501-1 = 1500.
        card.le("le_code")->setText("0000001000");
        card.le("le_count")->setText("501");
        card.choose("cb_diskount", "Золота");
        card.choose("cb_disbonus", "Бонус");
        card.choose("cb_fiksed", "Так");
        card.choose("cb_group", "Київ");
        card.choose("cb_block", "Так");
        card.choose("cb_sendCD", "Ні");
        // On failure the collected messages become the failure text.
        QVERIFY2(card.save(), qPrintable(c->sink.shown().join('\n')));
        QCOMPARE(card.dlg->findChild<QProgressBar *>()->value(), 100);
        QCOMPARE(c->rows("SELECT COUNT(*),MIN(id),MAX(id) FROM clients"), QStringList({"501|1000|1500"}));
        // DISTINCT giving a single row shows that all 501 cards got the same values. Level 3, the
        // bonus kind, fixed, group 2, blocked, not sent; sums 0 and no name or note.
        QCOMPARE(c->rows("SELECT DISTINCT id_procent,bonus_discount,fiksed,group_shop,block,send,bonus_summ,summ,"
                         "name,info FROM clients"),
                 QStringList({"3|1|1|2|1|0|0|0|NULL|NULL"}));
        // Other instances reload, the tills copy rows stamped since their last copy.
        QVERIFY(c->scalar("SELECT updat FROM updat WHERE name='clients'").toDateTime() > before);
        // Every new row has a data_update within the last minute, so each one counts as stamped by
        // this save.
        QCOMPARE(c->scalar("SELECT COUNT(*) FROM clients WHERE data_update<NOW()-INTERVAL 1 MINUTE").toInt(), 0);
        QVERIFY(c->sink.shown().isEmpty());
    }

    void refusedRanges_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("message");
        const QString countMsg = "1|Поле \"кількість карток для створення\" не може бути пустим і дорівнювати 0";
        const QString firstMsg = "1|Початковий код картки повинен бути числом від 1 до 4294967295";
        // Zero, all zeros, empty and 2147483648 (one past the largest int) are all refused with
        // the same count message.
        QTest::newRow("count 0") << "10" << "0" << countMsg;
        QTest::newRow("count zeros") << "10" << "0000000000" << countMsg;
        QTest::newRow("count empty") << "10" << "" << countMsg;
        QTest::newRow("count past int") << "10" << "2147483648" << countMsg;
        QTest::newRow("first empty") << "" << "5" << firstMsg;
        QTest::newRow("first 0") << "0" << "5" << firstMsg;
        // 4294967296 is one past the largest unsigned 32-bit value. Empty and 0 fall under the
        // same rule.
        QTest::newRow("first past uint") << "4294967296" << "1" << firstMsg;
        // The last card is first + count - 1 = 4294967295 + 2 - 1 = 4294967296, which passes the
        // limit even though the first card is valid.
        QTest::newRow("end past uint") << "4294967295" << "2" << "1|Діапазон карток виходить за межу 4294967295, остання картка: 4294967296";
        // The range 95..104 holds the seeded ids 100 and 104. The 104 at its last position shows
        // that the upper end counts as inside the range.
        QTest::newRow("overlap") << "95" << "10" << "1|Діапазон карток не вільний, в заданому діапазоні знадено карток: 2";
    }
    void refusedRanges()
    {
        QFETCH(QString, first);
        QFETCH(QString, count);
        QFETCH(QString, message);
        // Cards 100 and 104 exist in every row of the table, so each refused case must leave
        // exactly these two.
        QVERIFY(c->exec("INSERT INTO clients(id,group_shop) VALUES(100,1),(104,1)"));
        Card card(*c);
        card.le("le_code")->setText(first);
        card.le("le_count")->setText(count);
        QVERIFY(!card.save());
        // Each refusal produces exactly one message and nothing else.
        QCOMPARE(c->sink.shown(), QStringList({message}));
        QCOMPARE(c->rows("SELECT id FROM clients ORDER BY id"), QStringList({"100", "104"}));
    }

    // An empty list of the chain's own (no level, no shop group yet) says what
    // to create first, never the lookup's statement.
    void missingListSaysWhatToDo_data()
    {
        QTest::addColumn<QString>("empty");
        QTest::addColumn<QString>("message");
        QTest::newRow("no discount level")
            << "DELETE FROM procent"
            << "1|Не вибрано рівень знижки. Спершу створіть рівень знижки (Таблиці → Знижки), потім "
               "відкрийте це вікно знову.";
        // Foreign key checks are turned off for this session, so the server does not refuse
        // deleting groups that other rows refer to.
        QTest::newRow("no shop group")
            << "SET FOREIGN_KEY_CHECKS=0;\nDELETE FROM group_shop"
            << "1|Не вибрано групу магазинів. Спершу створіть групу магазинів (Таблиці → Групи магазинів), "
               "потім відкрийте це вікно знову.";
    }
    void missingListSaysWhatToDo()
    {
        QFETCH(QString, empty);
        QFETCH(QString, message);
        // Only the list named by the row is emptied before the dialog is built, so its combo box
        // opens empty.
        QVERIFY(c->exec(empty));
        Card card(*c);
        card.le("le_code")->setText("10");
        QVERIFY(!card.save());
        QCOMPARE(c->sink.shown(), QStringList({message}));
        // The refusal comes before anything is written.
        QCOMPARE(c->scalar("SELECT COUNT(*) FROM clients").toInt(), 0);
    }

    // The boundary case beside "end past uint": with the default count of 1, the first and last
    // card are both 4294967295, which is accepted.
    void lastPossibleCard()
    {
        Card card(*c);
        card.le("le_code")->setText("4294967295");
        QVERIFY2(card.save(), qPrintable(c->sink.shown().join('\n')));
        QCOMPARE(c->rows("SELECT id FROM clients"), QStringList({"4294967295"}));
    }

    // A statement after the first 500 cards fails: none of the range remains.
    void failingStatementLeavesNothing()
    {
        // The range 1000 plus 1200 cards runs up to 2199. Id 1700 is its 701st card, so the
        // trigger fires after the first 500 cards and all of the range must be rolled back.
        QVERIFY(c->exec("CREATE TRIGGER stop_card BEFORE INSERT ON clients FOR EACH ROW "
                        "IF NEW.id=1700 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='no card 1700'; END IF"));
        Card card(*c);
        card.le("le_code")->setText("1000");
        card.le("le_count")->setText("1200");
        QVERIFY(!card.save());
        // Exactly one message: the failure is reported once and not once per statement.
        const QStringList shown = c->sink.shown();
        QCOMPARE(shown.size(), 1);
        // the trigger's own text goes to the log: the clerk is told the refusal in words
        QVERIFY2(shown.first().startsWith("1|Помилка запиту:\n") && shown.first().contains("помилка 1644")
                     && shown.first().endsWith("Зміни не записано."),
                 qPrintable(shown.first()));
        // Nothing remains, not even the cards before 1700.
        QCOMPARE(c->scalar("SELECT COUNT(*) FROM clients").toInt(), 0);
        // The same range goes through once the obstacle is gone.
        QVERIFY(c->exec("DROP TRIGGER stop_card"));
        // The same dialog is saved a second time with the fields unchanged, so a failed save
        // leaves it usable.
        QVERIFY(card.save());
        QCOMPARE(c->scalar("SELECT COUNT(*) FROM clients").toInt(), 1200);
    }

    void editMissingCardShowsNothing()
    {
        // Edit mode for a card that does not exist.
        Card card(*c, "999");
        // exec returns 0 without the dialog ever becoming visible, and the not-found message names
        // the id.
        QCOMPARE(card.dlg->exec(), 0);
        QVERIFY(!card.dlg->isVisible());
        QCOMPARE(c->sink.shown(), QStringList({"1|Запис не знайдено id=999"}));
    }

    // Only block, name, telephone, e-mail, birthday and note change; a card
    // on a blocked level, of another group and kind keeps all of those.
    void editWritesOnlyEditedColumns_data()
    {
        QTest::addColumn<QString>("birthday");     // stored before
        QTest::addColumn<QDate>("typed");          // set in the editor, or invalid
        QTest::addColumn<QString>("expected");     // stored after
        // Each row gives the birthday as stored, the date typed in the editor (an invalid date
        // means none is typed), and what must be stored after the save. An untouched zero date or
        // NULL must survive the save unchanged.
        QTest::newRow("no birthday kept") << "0000-00-00" << QDate() << "0000-00-00";
        QTest::newRow("null birthday kept") << "NULL" << QDate() << "NULL";
        QTest::newRow("birthday typed") << "0000-00-00" << QDate(1990, 5, 17) << "1990-05-17";
        QTest::newRow("birthday kept") << "1985-01-02" << QDate() << "1985-01-02";
        QTest::newRow("birthday changed") << "1985-01-02" << QDate(1985, 2, 1) << "1985-02-01";
    }
    void editWritesOnlyEditedColumns()
    {
        QFETCH(QString, birthday);
        QFETCH(QDate, typed);
        QFETCH(QString, expected);
        // NULL goes into the statement bare, any other value as a quoted literal.
        const QString stored = birthday == "NULL" ? birthday : "'" + birthday + "'";
        // The card sits on the blocked level 2 and group 2, with bonus kind and fixed set. None of
        // these may change through the edit.
        QVERIFY(c->exec("INSERT INTO clients(id,id_procent,bonus_summ,summ,bonus_discount,fiksed,group_shop,name,"
                        "telephone,email,birthday,block,info,send) VALUES(77,2,1250,99000,1,1,2,'Олена','050',"
                        "'o@x.ua'," + stored + ",0,'стара',1)"));
        Card card(*c, "77");
        QCOMPARE(card.dlg->windowTitle(), QString("Редагування картки клієнта"));
        QCOMPARE(card.le("le_code")->text(), QString("77"));
        QCOMPARE(card.le("le_bonus")->text(), QString("1250"));
        // Create mode does not offer a blocked level, yet the card's own level is still shown
        // here, with the box disabled.
        QCOMPARE(card.cb("cb_diskount")->currentText(), QString("Срібна"));
        QVERIFY(!card.cb("cb_diskount")->isEnabled());
        QCOMPARE(card.le("le_name")->text(), QString("Олена"));
        if (typed.isValid())
            card.birthday()->setDate(typed);
        card.le("le_name")->setText("Олена Петрівна");
        card.le("le_telephone")->setText("0501234567");
        // The apostrophe in the e-mail must be stored as typed.
        card.le("le_mail")->setText("o'p@x.ua");
        QCOMPARE(card.le("le_info")->maxLength(), 50); // clients.info
        card.le("le_info")->setText("VIP");
        card.choose("cb_block", "Так");
        QVERIFY2(card.save(), qPrintable(c->sink.shown().join('\n')));
        // Apart from the edited fields, only block changes, from 0 to 1. The level, sums, kind,
        // fixed, group and send keep their stored values.
        QCOMPARE(c->rows(QString(CARD_COLUMNS) + " WHERE id=77"),
                 QStringList({"77|2|1|1|2|1|1|1250|99000|Олена Петрівна|0501234567|o'p@x.ua|" + expected + "|VIP"}));
        QVERIFY(c->sink.shown().isEmpty());
    }

    // Stored 1990-05-17 shows as dd.MM.yyyy text in the date field's QLeDate child.
    void clickSelectsTheDay()
    {
        QVERIFY(c->exec("INSERT INTO clients(id,group_shop,birthday) VALUES(77,1,'1990-05-17')"));
        Card card(*c, "77");
        auto *text = card.birthday()->findChild<QLeDate *>();
        QVERIFY(text);
        QCOMPARE(text->text(), QString("17.05.1990"));
        // Only a release is sent at that point of the field, and the day part, 17, must end up
        // selected.
        QTest::mouseRelease(text, Qt::LeftButton, Qt::NoModifier, QPoint(60, 5));
        QCOMPARE(text->selectedText(), QString("17"));
    }

    void closingWritesNothing_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("escape");
        QTest::newRow("create, frame") << QString() << false;
        QTest::newRow("create, escape") << QString() << true;
        QTest::newRow("edit, frame") << "77" << false;
        QTest::newRow("edit, escape") << "77" << true;
    }
    // Each row closes the modal dialog, either through the window frame or with Escape, with an
    // unsaved name and count typed in. In create or edit mode, the stored row must stay 77|Іван.
    void closingWritesNothing()
    {
        QFETCH(QString, number);
        QFETCH(bool, escape);
        QVERIFY(c->exec("INSERT INTO clients(id,group_shop,name) VALUES(77,1,'Іван')"));
        Card card(*c, number);
        card.le("le_name")->setText("Змінено");
        card.le("le_count")->setText("5");
        // The callback is registered before exec, so it acts on the dialog once exec has made it
        // modal.
        zuvtest::modal::onNext([escape](QWidget *w) {
            if (escape)
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->close();
        });
        // Closing without the save button gives a result of 0.
        QCOMPARE(card.dlg->exec(), 0);
        QCOMPARE(c->rows("SELECT id,name FROM clients"), QStringList({"77|Іван"}));
    }
};

// The class is declared in this .cpp file, so the moc output for it is included at the end.
QTEST_MAIN(TestClientCard)
#include "test_client_card.moc"
