// The promotions list and dialog on a real database: what each form value
// stores and how it shows again, the refusals, the seed row left alone, and
// the list refreshing one row or reloading after another writer.
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QTime>
#include <QTimeEdit>
#include <memory>

#include "modal.h"
#include "globaldb.h"
#include "permissions.h"
#include "qupdatebd.h"
#include "tab_table/qtabactions.h"
#include "tab_table/qtablebase.h"

namespace {

// Object names of the seven weekday boxes, Monday first. Index d here is bit d of the masks that
// both days() overloads write and read.
const char *const kDays[7] = {"chb_mon", "chb_tue", "chb_wed", "chb_thu", "chb_fri", "chb_sat", "chb_sun"};

// Owns one add/edit dialog on the harness database. An empty id opens it for a new promotion. The
// dialog gets the address of id, and after a save id holds the stored row's id, so id is a member
// rather than a constructor argument.
struct Dialog {
    QString id;
    // Declared after id, so both are set before the constructor body hands them to the dialog.
    QString select = promotions::select();
    std::unique_ptr<QAddEdtAction> dlg;
    Dialog(GlobalDb &g, const QString &editId = QString()) : id(editId)
    {
        // The dialog keeps pointers to g's connection, sink and user and to this struct's id, so g
        // and this Dialog must outlive it.
        dlg.reset(new QAddEdtAction(nullptr, &g.db, &id, select, &g.sink, nullptr, &g.user));
    }
    // Finds a child of the dialog by object name and type. It yields null when nothing matches,
    // and callers dereference it at once.
    template <class T>
    T *w(const char *name) const { return dlg->findChild<T *>(name); }
    // Ticks from a mask, bit 0 Monday.
    void days(int mask) const
    {
        // Example: mask 0x22 has bits 1 and 5 set, so Tuesday and Saturday are ticked and the
        // other five are cleared.
        for (int d = 0; d < 7; ++d)
            w<QCheckBox>(kDays[d])->setChecked(mask & (1 << d));
    }
    // Rebuilds the mask from the boxes, so a mask set by days(int) and read back compares equal.
    int days() const
    {
        int mask = 0;
        for (int d = 0; d < 7; ++d)
            mask |= w<QCheckBox>(kDays[d])->isChecked() ? 1 << d : 0;
        return mask;
    }
    // The result is cleared first, so only an accept during btok() can make it 1; a result left
    // from an earlier accept cannot count as a success. btok() runs the OK button's path without
    // exec().
    bool save() const
    {
        dlg->setResult(0);
        dlg->btok();
        return dlg->result() == 1;
    }
    // Runs exec() in edit mode and reads the form while it is shown.
    void reopen(const std::function<void()> &look) const
    {
        // Registered before exec() because exec() blocks. The hook runs once the dialog is shown,
        // reads the form through look, then closes the dialog so exec() returns.
        zuvtest::modal::onNext([this, look](QWidget *) {
            look();
            dlg->close();
        });
        dlg->exec();
    }
};

// DisplayRole gives the list's formatted text, for example "12.50 %", not the stored number.
QString cell(QTableView *v, int row, int column)
{
    return v->model()->index(row, column).data(Qt::DisplayRole).toString();
}

} // namespace

// Every test starts from renewOrFail's fresh database, where only the seed promotion with id 1
// exists (see the count of 1 in closingWritesNothing).
class TestPromotions : public QObject
{
    Q_OBJECT
    std::unique_ptr<GlobalDb> g;

private slots:
    // Installed once for the whole run. Per the list test, the guard fails any dialog that appears
    // without an onNext hook.
    void initTestCase() { zuvtest::installBoxGuard(); }
    void init()
    {
        zuvtest::renewOrFail(g);
        // The dialog and the list read this entry of the harness user's permission map.
        g->user.permis[PERM_TAB_ACTIONS] = PL_FULL;
    }

    // Each row holds the ticked-day mask, the value typed, whether the period group is ticked, the
    // stored row as id_type_action|val|start|end|week_day, and the value text shown on reopening.
    void storedAndShownAgain_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("period");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shownValue");
        // The value is stored in hundredths: 0.29 gives 29, 12.5 gives 1250, 7 gives 700 and an
        // empty field gives 0. week_day lists each ticked day followed by a comma. With no period,
        // both times are the zero datetime.
        QTest::newRow("every day, 0.29") << 0x7f << "0.29" << false
                                         << "2|29|0000-00-00 00:00:00|0000-00-00 00:00:00|Mon,Tue,Wed,Thu,Fri,Sat,Sun,"
                                         << "0.29";
        QTest::newRow("no day, 12.5") << 0 << "12.5" << false
                                      << "2|1250|0000-00-00 00:00:00|0000-00-00 00:00:00|" << "12.50";
        QTest::newRow("tue sat, 7, period") << 0x22 << "7" << true
                                            << "2|700|2026-03-01 08:30:00|2026-02-01 20:00:00|Tue,Sat," << "7.00";
        QTest::newRow("empty value") << 0x01 << "" << false
                                     << "2|0|0000-00-00 00:00:00|0000-00-00 00:00:00|Mon," << "0.00";
    }
    // Saves through a new dialog, checks the raw row, then reopens the saved id and checks that
    // the form shows the same values back.
    void storedAndShownAgain()
    {
        QFETCH(int, days);
        QFETCH(QString, value);
        QFETCH(bool, period);
        QFETCH(QString, stored);
        QFETCH(QString, shownValue);
        QString id;
        {
            Dialog d(*g);
            QCOMPARE(d.w<QComboBox>("cb_type")->count(), 1); // kind 1 is not offered
            // A new promotion's value field starts already formatted to two decimals.
            QCOMPARE(d.w<QLineEdit>("le_parametr")->text(), QString("0.00"));
            d.w<QLineEdit>("le_name")->setText("Тиждень");
            d.w<QLineEdit>("le_parametr")->setText(value);
            d.days(days);
            if (period) {
                // An end before the start is stored as entered.
                d.w<QGroupBox>("gb_dt_action")->setChecked(true);
                d.w<QDateEdit>("de_start")->setDate(QDate(2026, 3, 1));
                d.w<QTimeEdit>("te_start")->setTime(QTime(8, 30));
                d.w<QDateEdit>("de_end")->setDate(QDate(2026, 2, 1));
                d.w<QTimeEdit>("te_end")->setTime(QTime(20, 0));
            }
            // On failure, every message the sink received is printed.
            QVERIFY2(d.save(), qPrintable(g->sink.shown().join('\n')));
            // The dialog wrote the new row's id through its pointer while saving.
            id = d.id;
        }
        QCOMPARE(id, g->scalar("SELECT id FROM action WHERE name='Тиждень'").toString());
        QCOMPARE(g->rows("SELECT id_type_action,val,CAST(datetime_start AS CHAR),CAST(datetime_end AS CHAR),week_day "
                         "FROM action WHERE id=" + id),
                 QStringList{stored});
        // Even with no day ticked the column holds an empty string, not NULL. The stored text in
        // the "no day" row cannot tell these two apart.
        QCOMPARE(g->scalar("SELECT week_day IS NULL FROM action WHERE id=" + id).toInt(), 0);

        // A second dialog on the saved id opens in edit mode, loading the row from the database.
        Dialog d(*g, id);
        // -1 is not a valid mask, so a hook that never ran fails the first comparison.
        int shownDays = -1;
        QString shown;
        bool ticked = false;
        QDateTime start;
        d.reopen([&] {
            shownDays = d.days();
            shown = d.w<QLineEdit>("le_parametr")->text();
            ticked = d.w<QGroupBox>("gb_dt_action")->isChecked();
            start = QDateTime(d.w<QDateEdit>("de_start")->date(), d.w<QTimeEdit>("te_start")->time());
        });
        QCOMPARE(shownDays, days);
        QCOMPARE(shown, shownValue);
        QCOMPARE(ticked, period);
        // Without a period, the start editors show today at midnight instead of the zero datetime
        // that was stored.
        QCOMPARE(start, period ? QDateTime(QDate(2026, 3, 1), QTime(8, 30)) : QDateTime(QDate::currentDate(), QTime(0, 0)));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("editId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // An empty editId means adding. The expected text is a prefix of the single message, led
        // by the sink's number and bar.
        QTest::newRow("empty name") << "" << "" << "1|Назва акції не може бути пустою!";
        // named in the clerk's words, whatever the server's text looks like
        QTest::newRow("name taken on add") << "" << "Зима" << "0|Помилка запиту:\nПоле «Назва акції»: значення «Зима» уже має інша акція. Зміни не записано.";
        QTest::newRow("name taken on edit") << "3" << "Зима" << "1|Помилка запиту:\nПоле «Назва акції»: значення «Зима» уже має інша акція. Зміни не записано.";
    }
    void refusals()
    {
        QFETCH(QString, editId);
        QFETCH(QString, name);
        QFETCH(QString, message);
        // Besides the seed there are ids 2 and 3, so adding 'Зима' or renaming id 3 to it collides
        // with id 2.
        QVERIFY(g->exec("INSERT INTO action(id,name,id_type_action,val,week_day) VALUES(2,'Зима',2,500,''),"
                        "(3,'Літо',2,700,'Mon,')"));
        // Every column of every row, compared at the end to show that the refused save wrote
        // nothing.
        const QStringList before = g->rows("SELECT * FROM action ORDER BY id");
        Dialog d(*g, editId);
        d.w<QLineEdit>("le_name")->setText(name);
        // Only the name is set; every other field keeps the form's default or the loaded value.
        QVERIFY(!d.save());
        const QStringList shown = g->sink.shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(message), qPrintable(shown.first()));
        // mid(2) skips the number and bar before the text. With the typed name removed, the rest
        // is the dialog's own wording and must hold no Latin letters, whatever the server's error
        // said.
        if (!name.isEmpty())
            QVERIFY2(!zuvtest::hasLatin(shown.first().mid(2).remove(name)), qPrintable(shown.first()));
        QCOMPARE(g->rows("SELECT * FROM action ORDER BY id"), before);
        // A refused add leaves id empty, and a refused edit leaves it at the edited row.
        QCOMPARE(d.id, editId);
    }

    // A kind without a value editor keeps the stored value (0 when new).
    void kindWithoutEditor()
    {
        // Kind 3 exists only here. Row 5 uses it with val 5, which the form must show as it is and
        // not let the user change.
        QVERIFY(g->exec("INSERT INTO type_action(id,name) VALUES(3,'Подарунок');\n"
                        "INSERT INTO action(id,name,id_type_action,val,week_day) VALUES(5,'Кава',3,5,'Sun,')"));
        {
            Dialog d(*g, "5");
            d.reopen([&] {
                QCOMPARE(d.w<QComboBox>("cb_type")->currentText(), QString("Подарунок"));
                // Shown as "5", not formatted like kind 2's "0.00".
                QCOMPARE(d.w<QLineEdit>("le_parametr")->text(), QString("5"));
                QVERIFY(d.w<QLineEdit>("le_parametr")->isReadOnly());
            });
            d.w<QLineEdit>("le_name")->setText("Кава 2");
            // Saving after a rename keeps val at 5, as the check at the end shows.
            QVERIFY2(d.save(), qPrintable(g->sink.shown().join('\n')));
        }
        // A new promotion of kind 3 saves val 0, since there is no editor to give it one.
        Dialog d(*g);
        d.w<QComboBox>("cb_type")->setCurrentText("Подарунок");
        d.w<QLineEdit>("le_name")->setText("Чай");
        // The dialog was never exec'd, so it stays usable after the save for the kind change
        // below.
        QVERIFY(d.save());
        // Back to kind 2: the value field starts again at 0.00.
        d.w<QComboBox>("cb_type")->setCurrentText("Знижка %");
        QCOMPARE(d.w<QLineEdit>("le_parametr")->text(), QString("0.00"));
        // The new promotion takes id 6, after the 5 inserted above.
        QCOMPARE(g->rows("SELECT id,name,id_type_action,val FROM action WHERE id>1 ORDER BY id"),
                 QStringList({"5|Кава 2|3|5", "6|Чай|3|0"}));
    }

    void closingWritesNothing()
    {
        Dialog d(*g);
        QCOMPARE(d.w<QLineEdit>("le_name")->maxLength(), 50); // action.name
        d.w<QLineEdit>("le_name")->setText("Нова");
        // Closing the window instead of pressing a button makes exec() return 0.
        zuvtest::modal::onNext([](QWidget *w) { w->close(); });
        QCOMPARE(d.dlg->exec(), 0);
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM action").toInt(), 1);
        // Nothing was saved, so no id was written back.
        QVERIFY(d.id.isEmpty());
    }

    // Days appear in reverse order of storage, each as its abbreviation with a dot. All seven days
    // collapse to a single phrase. Names must match exactly, so lower case yields nothing.
    void dayweek_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("all") << "Mon,Tue,Wed,Thu,Fri,Sat,Sun," << "Всі дні";
        QTest::newRow("three") << "Mon,Wed,Fri," << "Пт.Ср.Пн.";
        QTest::newRow("weekend") << "Sat,Sun," << "Нд.Сб.";
        QTest::newRow("lower case") << "mon," << "";
        QTest::newRow("empty") << "" << "";
    }
    void dayweek()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        // Static: the mapping works on the stored text alone, without a database or a tab.
        QCOMPARE(QTabActions::dayweek(stored), shown);
    }

    void list()
    {
        // Row 3 has zero datetimes and a NULL week_day, to show how empty values display.
        QVERIFY(g->exec("INSERT INTO type_action(id,name) VALUES(3,'Подарунок');\n"
                        "INSERT INTO action(id,name,id_type_action,val,datetime_start,datetime_end,week_day) VALUES"
                        "(2,'Зима',2,1250,'2026-01-01 09:00:00','2026-02-01 18:00:00','Mon,Wed,Fri,'),"
                        "(3,'Кава',3,5,0,0,NULL)"));
        QTabWidget tabs;
        QTableBase base(&tabs, &g->db, nullptr, &g->user, &g->sink);
        // Opens the promotions tab inside tabs. tab() then finds it by its enum.
        base.Action();
        auto *tab = qobject_cast<QTabActions *>(base.tab(QTableBase::TabActions));
        QVERIFY(tab);
        QCOMPARE(tabs.tabText(0), QString("Акції"));
        auto *view = tab->findChild<QTableView *>();
        // The seed row plus the two rows inserted above.
        QCOMPARE(view->model()->rowCount(), 3);
        // Joins the first seven display columns with '|'.
        auto row = [&](int r) {
            QStringList out;
            for (int c = 0; c < 7; ++c)
                out << cell(view, r, c);
            return out.join('|');
        };
        QCOMPARE(row(0), QString("1|Без акції|Без акції|0|||"));
        // Kind 2 shows val 1250 as "12.50 %". Kind 3 in row 2 shows its raw 5 with no sign.
        QVERIFY(row(1).startsWith("2|Зима|Знижка %|12.50 %|"));
        QVERIFY(row(1).endsWith("|Пт.Ср.Пн."));
        // Only the display start of the start column is checked above; EditRole holds the full
        // datetime.
        QCOMPARE(view->model()->index(1, 4).data(Qt::EditRole).toDateTime(), QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
        // Zero datetimes and a NULL week_day both display as empty.
        QCOMPARE(row(2), QString("3|Кава|Подарунок|5|||"));

        // The seed row opens nothing (the box guard fails a dialog) and says nothing.
        view->setCurrentIndex(view->model()->index(0, 0));
        g->sink.clear();
        // EditRecord reports true for the seed row although no dialog opens and no message is
        // shown.
        QVERIFY(base.EditRecord());
        QCOMPARE(g->sink.shown(), QStringList());
        // Delete changes nothing.
        base.DelRecord();
        QCOMPARE(g->sink.shown(), QStringList());
        // Still 3 rows, so delete on the seed row removed nothing.
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM action").toInt(), 3);

        // Edit changes the row in place.
        view->setCurrentIndex(view->model()->index(1, 0));
        zuvtest::modal::onNext([](QWidget *d) {
            d->findChild<QLineEdit *>("le_parametr")->setText("5");
            d->findChild<QPushButton *>("pb_ok")->click();
        });
        base.EditRecord();
        // The row count is unchanged because the edited row is refreshed in place, not reloaded.
        QCOMPARE(view->model()->rowCount(), 3);
        // "5" typed for kind 2 comes back as "5.00 %".
        QCOMPARE(cell(view, 1, 3), QString("5.00 %"));

        // Add appends the new promotion as the last row.
        zuvtest::modal::onNext([](QWidget *d) {
            d->findChild<QLineEdit *>("le_name")->setText("Весна");
            d->findChild<QPushButton *>("pb_ok")->click();
        });
        base.AddRecord();
        QCOMPARE(view->model()->rowCount(), 4);
        QCOMPARE(cell(view, 3, 1), QString("Весна"));
        // The new row's id column matches the id the database assigned.
        QCOMPARE(cell(view, 3, 0), g->scalar("SELECT id FROM action WHERE name='Весна'").toString());

        // Another instance saves a promotion: the next save reloads everything.
        zuvtest::TestDatabase *t = g->tdb.get();
        // A second connection stands for another running instance.
        QSqlDatabase other = t->openExtra("other");
        // The row goes in through g's connection, but the change is stamped below through the
        // other one.
        QVERIFY(g->exec("INSERT INTO action(id,name,id_type_action,val,week_day) VALUES(9,'Чужа',2,100,'')"));
        // Its stamp is later than ours even within the same second.
        QVERIFY(QUpdateBD::update("action", other, &g->sink));
        view->setCurrentIndex(view->model()->index(2, 0));
        zuvtest::modal::onNext([](QWidget *d) {
            d->findChild<QLineEdit *>("le_name")->setText("Кава нова");
            d->findChild<QPushButton *>("pb_ok")->click();
        });
        // The tracking stamp is newer than this list's load, so the save reloads: seed, Зима,
        // Кава, Весна and Чужа make 5 rows.
        base.EditRecord();
        QCOMPARE(view->model()->rowCount(), 5);
        // The edit itself was still written during the reload.
        QCOMPARE(g->column("SELECT name FROM action WHERE id=3"), QStringList{"Кава нова"});

        // Cancelled: a warning and nothing changes.
        g->sink.clear();
        zuvtest::modal::onNext([](QWidget *d) { d->findChild<QPushButton *>("pb_cancel")->click(); });
        base.AddRecord();
        // A cancelled add shows one warning and adds no row.
        QCOMPARE(g->sink.shown(), QStringList{"1|Запис не додано, відмінено користувачем!"});
        QCOMPARE(view->model()->rowCount(), 5);
        // The tab closes without refusing.
        QVERIFY(base.closetab(0));
    }
};

QTEST_MAIN(TestPromotions)
#include "test_promotions.moc"
