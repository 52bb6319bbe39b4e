// Every writer checks the user's own permission where it writes, whatever
// opened it (a menu, a double click, a direct call): at view-only and
// forbidden levels the server runs no write statement of the session and
// the user is told "У доступі відмовлено!"; at full level the same call
// writes (which shows the count would have seen a write).
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPair>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "modal.h"
#include "tabcells.h"
#include "globaldb.h"
#include "permissions.h"
#include "qchangpass.h"
#include "qloadeduser.h"
#include "setting/qcomands.h"
#include "tab_table/clientsql.h"
#include "tab_table/qaddedtcln.h"
#include "tab_table/qtabactions.h"
#include "tab_table/qtabdiscount.h"
#include "tab_table/qtablebase.h"
#include "tab_table/qtabdevices.h"
#include "tab_table/qtabdictionary.h"
#include "tab_table/qtabslujbop.h"
#include "tab_table/qtabtax.h"

namespace {

using tabcells::commitCell;
using tabcells::model;

// One writer driven as a user would reach it; it calls start() right before
// the step that would write (opening a tab reads its table and notes its
// change stamp in a temporary table of the session: no data is written).
using Writer = std::function<void(GlobalDb &, QLoadedUser *, const std::function<void()> &start)>;

void fillCommand(QWidget *dialog);

// The row under test: a dialog handler armed by an earlier row does nothing.
QPointer<QObject> rowScope;

// Saves the launch-command dialog when it opens (it must not open below full
// level: then it is closed unsaved, and the count shows nothing was written).
void saveCommandDialog(bool full)
{
    // The row's scope is copied into the handler when it is armed, so a dialog that opens after
    // this row has ended finds a null pointer and is left alone.
    QPointer<QObject> scope = rowScope;
    // The handler is armed before start() and before the call that opens the dialog, so that it is
    // in place when the dialog shows.
    zuvtest::modal::onNext([scope, full](QWidget *d) {
        if (!scope)
            return;
        // Below full level the dialog is closed without saving and a warning is logged, while the
        // row itself still passes or fails on the write count and the refusal message.
        if (!full) {
            QWARN("the launch-command dialog opened below full level");
            d->close();
            return;
        }
        // The fields are filled with the same values the direct-save writer uses, so both paths
        // try to write the same record.
        fillCommand(d);
        d->findChild<QPushButton *>("pb_save")->click();
    }, 3000);
}

// The object names must match the dialog's widgets, or findChild returns null.
void fillCommand(QWidget *dialog)
{
    dialog->findChild<QLineEdit *>("le_name")->setText("backup");
    dialog->findChild<QPlainTextEdit *>("pte_path")->setPlainText("/bin/sh");
    dialog->findChild<QPlainTextEdit *>("pte_param")->setPlainText("-c true");
}

} // namespace

// Lets a QTest data column hold a std::function.
Q_DECLARE_METATYPE(Writer)

class TestWriteRights : public QObject
{
    Q_OBJECT

private slots:
    // Builds a table of every writer crossed with three levels, so each writer is tried forbidden,
    // view-only and full.
    void refusedBelowFull_data()
    {
        QTest::addColumn<int>("permission");
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<int>("level");

        // Each entry pairs a row name with the permission index it checks and the lambda that
        // drives it.
        const QList<QPair<const char *, QPair<int, Writer>>> writers{
            {"launch command: the dialog's save",
             {PERM_COMANDS, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  // Reached by any way at all (a double click tied to the
                  // cash desks' permission used to open it).
                  QComands list(&g.db, u, &g.sink, nullptr, nullptr);
                  // The row seeded by refusedBelowFull is always there, so the dialog edits an
                  // existing command.
                  QString id = g.scalar("SELECT id FROM comands").toString();
                  QAddEdtComands dlg(&list, &g.db, &id, &g.sink, nullptr);
                  fillCommand(&dlg);
                  start();
                  dlg.findChild<QPushButton *>("pb_save")->click();
              }}},
            {"launch command: add",
             {PERM_COMANDS, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  QComands list(&g.db, u, &g.sink, nullptr, nullptr);
                  // The dialog is expected to save only when the tested permission is at PL_FULL.
                  saveCommandDialog(u->permis[PERM_COMANDS] == PL_FULL);
                  start();
                  list.AddRecord();
              }}},
            {"launch command: edit (double click or menu)",
             {PERM_COMANDS, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  QComands list(&g.db, u, &g.sink, nullptr, nullptr);
                  saveCommandDialog(u->permis[PERM_COMANDS] == PL_FULL);
                  start();
                  // Edits the first row through column 1, the same path a double click or the menu
                  // would take.
                  list.EditRecord(model(&list)->index(0, 1));
              }}},
            {"service operation: the dialog's save",
             {PERM_TAB_SLUJB_OP, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  QTabSlujbOp tab(&g.db, u, &g.sink, nullptr, nullptr);
                  // An empty id makes the dialog add a new operation.
                  QString id, select = "SELECT id,name,plus_minus FROM slujb_op";
                  QAddEdtSlujbOp dlg(&tab, &g.db, &id, select, &g.sink, nullptr);
                  dlg.findChild<QLineEdit *>("le_name")->setText("Інкасація");
                  start();
                  dlg.findChild<QPushButton *>("pb_ok")->click();
              }}},
            {"goods price list import",
             {PERM_TAB_GOODS, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  // The file is written into a temporary directory that is removed when the lambda
                  // returns.
                  QTemporaryDir dir;
                  QFile f(dir.filePath("list.csv"));
                  QVERIFY(f.open(QIODevice::WriteOnly));
                  // The first line's barcode matches goods 1 seeded by the test, and the second is
                  // unknown. Below full level the import must leave goods 1 at price 2500.
                  f.write("Хліб;4820000000017;30\nНовий;4820000000024;12\n");
                  f.close();
                  // Only at full level is a Yes queued for the import's confirmation box. Below
                  // full level no box is expected.
                  if (u->permis[PERM_TAB_GOODS] == PL_FULL)
                      zuvtest::modal::answer(QMessageBox::Yes);
                  start();
                  QTab::import_csv(&g.db, &g.sink, nullptr, u, "", f.fileName());
              }}},
            {"client card: the dialog's save",
             {PERM_TAB_CLIENTS, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  // INSERT IGNORE leaves an existing row 1 in place instead of failing the row.
                  QVERIFY(g.exec("INSERT IGNORE INTO procent(id,name,discount,sum,auto,block) "
                                 "VALUES(1,'Базова',0,0,1,0)"));
                  // An empty number makes the dialog create a new client card.
                  QString number, query = clientsql::clientsSelect();
                  QAddEdtCln dlg(nullptr, &g.db, &number, query, &g.sink, nullptr, u);
                  start();
                  dlg.btok();
              }}},
            {"discount level: the dialog's save",
             {PERM_TAB_DISCOUNT, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  QString id, query = clientsql::discountSelect();
                  QAddEdtDiscount dlg(nullptr, &g.db, &id, query, &g.sink, nullptr, u);
                  dlg.findChild<QLineEdit *>("le_disc")->setText("5");
                  dlg.findChild<QLineEdit *>("le_name")->setText("Срібна");
                  dlg.findChild<QLineEdit *>("le_sumdisc")->setText("100");
                  start();
                  dlg.btok();
              }}},
            {"promotion: the dialog's save",
             {PERM_TAB_ACTIONS, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  QString id, select = promotions::select();
                  QAddEdtAction dlg(nullptr, &g.db, &id, select, &g.sink, nullptr, u);
                  dlg.findChild<QLineEdit *>("le_name")->setText("Тиждень");
                  start();
                  dlg.btok();
              }}},
            {"own password",
             {PERM_CHANGE_OWN_PASS, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  // The administrator the schema wrote, its password empty.
                  u->idUser = g.scalar("SELECT id FROM users WHERE login='admin'").toInt();
                  // The new password and its confirmation are the same, so the change fails only
                  // on rights.
                  QChangPass dlg(u, &g.db, &g.sink);
                  dlg.findChild<QLineEdit *>("le_new_pas")->setText("nova1");
                  dlg.findChild<QLineEdit *>("le_new_pasconf")->setText("nova1");
                  start();
                  dlg.chang();
              }}},
            {"create tables",
             {PERM_CREATE_TABLES, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  // CreateTables is called directly, not through any menu.
                  QTableBase base(nullptr, &g.db, nullptr, u, &g.sink);
                  start();
                  base.CreateTables();
              }}},
            {"version-1 import",
             {PERM_IMPORT_DB, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  // A separate database holding one group_shop row gives the version-1 import
                  // something to copy.
                  zuvtest::TestDatabase old{"old_v1"};
                  QVERIFY2(old.exec("CREATE TABLE group_shop (id INT UNSIGNED PRIMARY KEY, name CHAR(50));\n"
                                    "INSERT INTO group_shop VALUES (7,'Одеса')"),
                           qPrintable(old.error()));
                  QTableBase base(nullptr, &g.db, nullptr, u, &g.sink);
                  start();
                  // Reads from the old database and writes into the test's own global database.
                  base.ImportDBVer1toVer2(old.name(), g.tdb->name());
              }}},
            {"dictionary: name changed in place",
             {PERM_TAB_GROUP_GOODS, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  QTabGroup_Goods tab(&g.db, u, &g.sink, nullptr, nullptr);
                  start();
                  // Commits a new name into column 1 of the first row, as an in-place edit would.
                  commitCell(&tab, 0, 1, "Змінена");
              }}},
            {"dictionary: new row",
             {PERM_TAB_GROUP_GOODS, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  QTabGroup_Goods tab(&g.db, u, &g.sink, nullptr, nullptr);
                  start();
                  tab.Add(); // the view's edit opens the editor whatever its triggers
                  // Add appends a row, so the new row is the model's last one.
                  commitCell(&tab, model(&tab)->rowCount() - 1, 1, "Нова група");
              }}},
            {"tax rate in place",
             {PERM_TAB_TAX, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  QTabTax tab(&g.db, u, &g.sink, nullptr, nullptr);
                  start();
                  // Commits a new rate into column 2 of the first tax row.
                  commitCell(&tab, 0, 2, "07.50");
              }}},
            {"device name in place",
             {PERM_TAB_DEVICES, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  qtabdevices tab(&g.db, u, &g.sink, nullptr, nullptr);
                  start();
                  commitCell(&tab, 0, 1, "Камера 2");
              }}},
            {"device kind in place",
             {PERM_TAB_DEVICES, [](GlobalDb &g, QLoadedUser *u, const std::function<void()> &start) {
                  qtabdevices tab(&g.db, u, &g.sink, nullptr, nullptr);
                  start();
                  commitCell(&tab, 0, 2, QString());
              }}},
        };
        // Row names carry the writer's label and the level's number, so each failure names its
        // case.
        for (const auto &w : writers)
            for (int level : {int(PL_FORBIDDEN), int(PL_VIEW_ONLY), int(PL_FULL)})
                QTest::newRow(qPrintable(QString("%1, level %2").arg(w.first).arg(level)))
                    << w.second.first << w.second.second << level;
    }
    void refusedBelowFull()
    {
        QFETCH(int, permission);
        QFETCH(Writer, writer);
        QFETCH(int, level);
        // This object lives only for the row. Its address in rowScope lets handlers armed earlier
        // tell that their row is over.
        QObject scope;
        rowScope = &scope;
        // A fresh global database is set up for each row, and any setup error stops the row with
        // its text.
        GlobalDb g;
        const QString err = g.setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // Seeds a launch command to edit, a device, and goods 1 with its barcode. The refusal
        // checks below compare against these rows.
        QVERIFY(g.exec("CREATE TABLE IF NOT EXISTS comands (id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
                       "name CHAR(100) NOT NULL,comand VARCHAR(255) NOT NULL,"
                       "param VARCHAR(255) NOT NULL DEFAULT '',PRIMARY KEY (id));\n"
                       "INSERT INTO comands(name,comand,param) VALUES('ping','/bin/ping','-c 1 [{IP}]');\n"
                       "INSERT INTO devices(name) VALUES('Камера');\n"
                       "INSERT INTO goods(id,name,price,type,group_g,tax,block) VALUES(1,'Хліб',2500,1,1,5,0);\n"
                       "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(1,'4820000000017')"));
        // Every other permission at full: only the writer's own counts.
        for (int p = 0; p < PERMISSION_COUNT; ++p)
            g.user.permis[p] = PL_FULL;
        // Only the writer's own permission drops to the row's level, so any refusal comes from
        // that check alone.
        g.user.permis[permission] = qint16(level);
        // Clears messages from setup so that only the writer's own messages are compared.
        g.sink.clear();

        // Stays at -1 if the writer returns before calling start(), for example when a QVERIFY
        // inside it fails, and the check below catches that.
        qint64 before = -1;
        writer(g, &g.user, [&] { before = zuvtest::writeStatements(g.db); });
        QVERIFY(before >= 0);
        // Posted events run first, so writes and messages the writer queued are counted.
        QCoreApplication::processEvents();
        // Only statements after start() count, so the reads done when a tab or dialog opens are
        // not counted.
        const qint64 writes = zuvtest::writeStatements(g.db) - before;
        const QStringList warnings = g.sink.texts(QMessEvent::MSG_WARNING);
        // At full level the same call must write and must not be refused. This shows the count can
        // see a write.
        if (level == PL_FULL) {
            QVERIFY2(writes > 0, qPrintable(g.sink.shown().join('\n')));
            QVERIFY2(!warnings.contains("У доступі відмовлено!"), qPrintable(warnings.join('\n')));
        } else {
            // Below full level nothing is written, the refusal is shown, and no critical error
            // stands in for it.
            QCOMPARE(writes, qint64(0));
            QVERIFY2(warnings.contains("У доступі відмовлено!"), qPrintable(g.sink.shown().join('\n')));
            QCOMPARE(g.sink.texts(QMessEvent::MSG_CRITICAL), QStringList());
            // The seeded command and goods rows must come through unchanged.
            QCOMPARE(g.rows("SELECT name,comand,param FROM comands"), QStringList{"ping|/bin/ping|-c 1 [{IP}]"});
            QCOMPARE(g.rows("SELECT id,price FROM goods"), QStringList{"1|2500"});
        }
    }
};

// Builds a QApplication-based main that runs every slot and each data row.
QTEST_MAIN(TestWriteRights)
#include "test_write_rights.moc"
