// Permission 71: full rights write; view only shows and searches but every
// write is refused before any statement; forbidden opens no page and a
// direct call writes nothing either.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "managment/qmanagment.h"
#include "modal.h"
#include "regsalefixture.h"

namespace {

// The single sink entry every refused write must produce; it is compared whole, including its "1|"
// prefix.
const QString kDenied = "1|У доступі відмовлено!";

// Statements the server has taken on the connection so far (this one included).
qint64 statements(QSqlDatabase &db)
{
    QSqlQuery q(db);
    // The server answers SHOW STATUS with name/value rows, so the count is read from column 1; a
    // failed query or a missing row returns -1.
    if (!q.exec("SHOW SESSION STATUS LIKE 'Questions'") || !q.next())
        return -1;
    return q.value(1).toLongLong();
}

// Closes every modal window as it comes up, noting it: a message box with
// Yes (else its default), the payment dialog by paying, any other dialog by
// rejecting it.
class Closer : public zuvtest::modal::Recorder
{
public:
    // Message boxes get Yes by default; the callback handles every other modal window that comes
    // up.
    Closer()
        : Recorder(QMessageBox::Yes, [](QWidget *m, QStringList &seen) {
              // A window holding a pb_payment button is paid before the general QDialog case is
              // tried, so such a window is paid rather than rejected.
              if (auto *pay = m->findChild<QPushButton *>("pb_payment")) {
                  seen << m->metaObject()->className();
                  pay->click();
              } else if (auto *d = qobject_cast<QDialog *>(m)) {
                  seen << m->metaObject()->className();
                  d->reject();
              }
          })
    {
    }
};

} // namespace

// Each slot builds its own seeded fixture, so no write from one data row can be seen by the next.
class TestRegisterSale : public QObject
{
    Q_OBJECT

    static void seed(RegSaleFixture &f)
    {
        f.goods(1, "Bread", 1000, true);
        f.goods(7, "Nails", 100, true);
        // Goods 1 and 7 are both in shop 1 with hall and stock counts, so a move in either
        // direction has something to shift.
        f.inShop(1, 1, 5000, 10000);
        f.inShop(1, 7, 2000, 10000);
        // An open day record for shop 1, which the "delete day" write selects as current.
        f.exec("INSERT INTO cd_cheks(id_shop,id_kass,id_good,count,dat) VALUES(1,2,1,3000,'2026-03-05')");
    }
    // Everything the writes touch.
    static QString state(RegSaleFixture &f)
    {
        // Packs everything a write could change into one string, so a single comparison catches
        // any change. The hall total is weighted by 7 so a move still changes the figure: 3000
        // moved from stock to hall adds 21000 and removes 3000.
        return f.one("SELECT CONCAT((SELECT COUNT(*) FROM cheks),'/',(SELECT COUNT(*) FROM z_zvit),'/',"
                     "(SELECT COALESCE(SUM(data_time=0),0) FROM z_zvit),'/',"
                     "(SELECT SUM(count_showroom)*7+SUM(count_syllable) FROM goods_shop),'/',"
                     "(SELECT COUNT(*) FROM cd_cheks WHERE dat_close=0))");
    }

private slots:
    void writesByLevel_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<int>("level");
        // Eleven writes times three levels gives 33 rows, named like "sale, level N".
        for (const char *write : {"sale", "receipt", "admission", "move", "move all", "open period", "close period",
                                  "open period direct", "close period direct", "close shift", "delete day"})
            for (int level : {int(PL_FORBIDDEN), int(PL_FULL), int(PL_VIEW_ONLY)})
                QTest::newRow(qPrintable(QString("%1, level %2").arg(write).arg(level))) << QString(write) << level;
    }
    void writesByLevel()
    {
        QFETCH(QString, write);
        QFETCH(int, level);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        // Closing a shift needs an open shift first, and data_time 0 marks it as open.
        if (write == "close shift")
            f.exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,data_time) VALUES(1,1,1,1,0)");
        // The level is set after seeding and before the window is built, so the window sees it
        // from the start.
        f.user->permis[PERM_MAN_SALE] = qint16(level);
        auto win = f.window();
        w<QComboBox>(win.get(), "cb_group")->setCurrentText("North");
        w<QComboBox>(win.get(), "cb_shop")->setCurrentText("Shop A");
        w<QSpinBox>(win.get(), "sp_limit")->setValue(-1);
        // The date and time of day are fixed so that any posting made at full rights is
        // deterministic.
        w<QDateEdit>(win.get(), "de_datezvit")->setDate(QDate(2026, 3, 9));
        win->timeOfDay = QTime(10, 0);
        // Every level shows and searches and builds a document.
        const bool moving = write.startsWith("move");
        if (moving)
            win->movingmode();
        else if (write == "admission")
            win->admissionmode();
        else
            win->salemode();
        // Mode codes: 1 is admission, 2 is sale, 3 is moving.
        QCOMPARE(win->mode, moving ? 3 : write == "admission" ? 1 : 2);
        // The goods list must hold both seeded goods except in moving mode, where it is not
        // checked.
        QVERIFY(win->modelGoods->rowCount() == 2 || moving);
        if (write == "move") {
            // In moving mode the count column (3) of Nails is set to 5, which yields exactly one
            // pending move.
            win->doubleClickedTvCheck(win->modelChek->index(rowOf(win->modelChek, 7), 3));
            commitOpenEditor(w<QTableView>(win.get(), "tv_chek"), "5");
            QCOMPARE(win->lstMoving.size(), 1);
        } else if (!moving) {
            // Every other write gets one document line: Bread with a count of 2.
            win->doubleClickedTvGoods(win->modelGoods->index(rowOf(win->modelGoods, 1), 0));
            commitOpenEditor(w<QTableView>(win.get(), "tv_chek"), "2");
            QCOMPARE(win->modelChek->rowCount(), 1);
        }
        if (write == "delete day")
            w<QTableView>(win.get(), "tv_cd_chek")->setCurrentIndex(win->modelCdChek->index(0, 0));
        // Preparing the document must show nothing at any level, so any denial seen later comes
        // only from the write itself.
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));

        const QString before = state(f);
        // Baseline reading. With no write in between, ran 40 and a next reading of 41 give during
        // = 41 - 40 - 1 = 0.
        const qint64 ran = statements(f.db);
        // The closer is created only after the snapshot, so it records only modal windows raised
        // by the write.
        Closer closer;
        if (write == "sale")
            w<QPushButton>(win.get(), "pb_ok")->click();
        else if (write == "receipt")
            win->writeChek("0", "2000", "2000", "0", "0", "0"); // kopecks: 2 loaves at 10.00, in cash
        else if (write == "admission" || write == "move")
            w<QPushButton>(win.get(), "pb_ok")->click();
        else if (write == "move all")
            w<QPushButton>(win.get(), "pb_all_movi")->click();
        else if (write == "open period")
            w<QPushButton>(win.get(), "pb_OpenPeriod")->click();
        else if (write == "close period")
            w<QPushButton>(win.get(), "pb_ClosePeriod")->click();
        else if (write == "open period direct")
            win->OpenPeriod();
        else if (write == "close period direct")
            win->ClosePeriod();
        else if (write == "close shift")
            win->CloseZ_zvit();
        else
            w<QPushButton>(win.get(), "pb_del_chek")->click();
        // Lets queued events run so that deferred dialogs and writes finish before the counts are
        // read.
        QApplication::processEvents();
        // the statement count itself is one statement
        const qint64 during = statements(f.db) - ran - 1;
        const QStringList shown = f.sink.shown();

        // Below full rights the refusal must come before any statement: one denial, no modal
        // window, zero statements and an unchanged state.
        if (level != PL_FULL) {
            QCOMPARE(shown, QStringList{kDenied});
            QCOMPARE(closer.boxes, QStringList());
            QCOMPARE(during, qint64(0));
            QCOMPARE(state(f), before);
        } else {
            QVERIFY2(!shown.contains(kDenied), qPrintable(shown.join('\n')));
            // At full rights the write either ran statements or stopped to ask through a dialog.
            QVERIFY(during > 0 || !closer.boxes.isEmpty());
            // those that need no further answer are written
            if (write == "sale" || write == "receipt" || write == "admission" || write.startsWith("move")
                || write == "delete day")
                QVERIFY2(state(f) != before, qPrintable(before + " " + closer.boxes.join('\n')));
        }
    }

    // Forbidden: the section opens no page; view only opens it, and an own
    // shift left open does not keep the tab from closing (it cannot be closed
    // by this user).
    void pageByLevel()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        QTabWidget tabs;
        QManagment m(&tabs, &f.db, f.user, &f.sink);
        // Forbidden is set before the page is asked for, so both the open call and the menu action
        // are refused, each with its own denial.
        f.user->permis[PERM_MAN_SALE] = PL_FORBIDDEN;
        QVERIFY(!m.open(QManagment::PageSaleAdmission));
        m.SaleAdmission();
        QCOMPARE(tabs.count(), 0);
        QCOMPARE(f.sink.shown(), QStringList({kDenied, kDenied}));
        f.sink.clear();

        // An open shift (data_time 0) for user 1 that the view-only window should find as its
        // current shift.
        f.exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,data_time) VALUES(4,1,1,1,0)");
        f.user->permis[PERM_MAN_SALE] = PL_VIEW_ONLY;
        m.SaleAdmission();
        auto *win = qobject_cast<QRegisterSale *>(m.page(QManagment::PageSaleAdmission));
        QVERIFY(win);
        w<QComboBox>(win, "cb_group")->setCurrentText("North");
        w<QComboBox>(win, "cb_shop")->setCurrentText("Shop A");
        win->salemode();
        // The window picks up the open shift 4 as its current one.
        QCOMPARE(win->idZ(), QString("4"));
        Closer closer;
        // The tab closes without asking anything, and the shift stays open because the view-only
        // user cannot close it.
        QVERIFY(m.closetab(0));
        QCOMPARE(tabs.count(), 0);
        QCOMPARE(closer.boxes, QStringList());
        QCOMPARE(f.one("SELECT data_time=0 FROM z_zvit WHERE id_zzvit=4"), QString("1"));
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }
};

// QTEST_MAIN creates the application object and runs every private slot in turn.
QTEST_MAIN(TestRegisterSale)
#include "test_regsale_rights.moc"
