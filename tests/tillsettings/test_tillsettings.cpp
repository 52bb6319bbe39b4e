// The cash desk's settings dialog, offscreen: who may open it, the form
// against the store and ZUV.ini, saving, the reload guard and the id chord
// on a local database, the driver lists, the printer layouts and the device
// tests (recording printer driver, `default` on the private PDF printer,
// our scale emulator).
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QIODevice>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QMutexLocker>
#include <QObject>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QVariant>

#include "base/qsyncbase.h"
#include "modal.h"
#include "printsupport.h"
#include "qloadeduser.h"
#include "qsetting.h"
#include "scalepeer.h"
#include "testsupport.h"
#include "tillfixture.h"

namespace {

// Looks up a descendant of the dialog by object name and type. When the lookup fails, the warning
// names the widget, so a renamed form widget shows which lookup came back null before the test
// uses it.
template <class W>
W *child(QWidget &d, const char *name)
{
    W *w = d.findChild<W *>(name);
    if (!w)
        qWarning("no widget %s", name);
    return w;
}

// What a widget shows, as text.
QString shown(QWidget *w)
{
    // Turns any form widget into the text the `fields` rows compare. Check boxes, radio buttons
    // and checkable group boxes all read as "checked" or "unchecked". A widget of no listed type,
    // or a null pointer (qobject_cast of null gives null), reads as "?".
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    // Double spin boxes show one decimal, so a time-out of 300 seconds reads "300.0" and 32.3
    // reads "32.3". This matches the seconds the form shows for stored milliseconds.
    if (auto *d = qobject_cast<QDoubleSpinBox *>(w))
        return QString::number(d->value(), 'f', 1);
    if (auto *s = qobject_cast<QSpinBox *>(w))
        return QString::number(s->value());
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->isChecked() ? "checked" : "unchecked";
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->isChecked() ? "checked" : "unchecked";
    if (auto *l = qobject_cast<QLineEdit *>(w))
        return l->text();
    return "?";
}

// The inverse of `shown`: writes a text into the widget by its type. For buttons and group boxes,
// only the exact text "checked" ticks them; any other text unticks them. A null widget matches no
// branch and is left alone.
void edit(QWidget *w, const QString &value)
{
    // On a combo box that is not editable, setCurrentText selects the item with that text if there
    // is one. Otherwise the current choice is left as it was.
    if (auto *c = qobject_cast<QComboBox *>(w))
        c->setCurrentText(value);
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(w))
        d->setValue(value.toDouble());
    else if (auto *s = qobject_cast<QSpinBox *>(w))
        s->setValue(value.toInt());
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setChecked(value == "checked");
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setChecked(value == "checked");
    else if (auto *l = qobject_cast<QLineEdit *>(w))
        l->setText(value);
}

// Opens a fresh QSettings on the file for each read, so it sees what the dialog wrote to disk. A
// key the file lacks gives an invalid QVariant, which several tests check with isValid.
QVariant iniValue(const QString &path, const QString &key)
{
    QSettings ini(path, QSettings::IniFormat);
    return ini.value(key);
}

// A till folder with both scale drivers, a stray file and a dotted driver
// name, the printer drivers of the tests, and the password library.
struct Till {
    // The temporary program folder. Driver files are copied into it, and the dialog's ZUV.ini is
    // written there.
    zuvtest::TempAppDir app;
    // The store under test. Each call to `store` replaces it, and the previous one is destroyed by
    // the unique_ptr.
    std::unique_ptr<qsetting> s;

    // Builds the folder before any store exists. The dialog reads the driver folders when it is
    // constructed, so the files must already be in place.
    Till()
    {
        app.installCloak();
        app.installFromApp("weight/vagar.so");
        app.installFromApp("weight/tarel.so");
        app.installFromApp("printer/default.so");
        const QString tests = QCoreApplication::applicationDirPath() + "/printer/";
        // QFile::copy does not create missing directories, so the printer folder is made first.
        // Its copy results are not checked.
        QDir().mkpath(app.filePath("printer"));
        // The three recording-driver builds differ in which function they export. `printerLayouts`
        // uses them to reach the missing-function paths.
        for (const char *name : {"recprinter.so", "recprinter_no_isEthernet.so", "recprinter_no_isFiscalPrinter.so"})
            QFile::copy(tests + name, app.filePath(QString("printer/") + name));
    }
    // The store; its local database is `local`, or a closed port when null.
    qsetting &store(const zuvtest::TestDatabase *local = nullptr)
    {
        // Builds a new store on the folder. With no `local` database, the store is then repointed
        // below.
        s = till::makeSettings(app, nullptr, local);
        // The connection and identification fields are written under the store's own mutex.
        QMutexLocker lock(&s->mutex);
        if (!local) {
            s->mysqlLocal.ip = "127.0.0.1";
            s->mysqlLocal.port = till::closedPort();
        }
        s->kassa.identify = false;  // the prompt asks for login and password
        // Printer calls default to the recording driver. `nullReceipt` overrides this to `default`
        // so the form's choice can be seen to take over.
        s->printer.nameDriver = "recprinter";
        return *s;
    }
};

// Runs the dialog: the prompt gets login and password, then `inForm` runs
// once the form is up (it must close the dialog). Question boxes on the way
// go to `boxes` when given.
int runDialog(qsetting &s, std::function<void()> inForm, const QString &login = "kasyr",
              const QString &pass = "secret")
{
    // Answers the next modal window, but only if it is the login prompt, "QSelUser"; any other
    // window is ignored here. `whenShown` is armed before pb_ok is clicked, so `inForm` is ready
    // when the form appears.
    zuvtest::modal::onNext([&s, inForm, login, pass](QWidget *prompt) {
        if (prompt->objectName() != "QSelUser")
            return;
        prompt->findChild<QLineEdit *>("le_user")->setText(login);
        prompt->findChild<QLineEdit *>("le_pass")->setText(pass);
        zuvtest::modal::whenShown(&s, inForm);
        prompt->findChild<QPushButton *>("pb_ok")->click();
    });
    // Returns the dialog's exec result: 0 for cancel, close or refusal, 1 for a plain save, 2 for
    // a save with re-synchronisation.
    return s.exec();
}

// The local schema with one user of permission group 1 whose settings
// permission has `level`.
bool seedUser(zuvtest::TestDatabase &db, int level)
{
    // Creates the local schema first. A failure returns false before any row is inserted.
    if (!QSyncBase::CreateLocalTable(nullptr, *db.dbPtr(), nullptr))
        return false;
    // Adds user "kasyr" with the hash of "secret" in group 1. Group 1 has one row, permission 200,
    // at `level`. The `access` rows treat 1 as full, 2 as view only and 0 as refused.
    return db.exec(QString("INSERT INTO users (login,pass,key_prem,name,surname,surname2,id_g_prem) VALUES "
                           "('kasyr','%1','k1','a','b','c',1);\n"
                           "INSERT INTO lst_permis (id_g_prem,id_prem,permission) VALUES (1,200,%2)")
                       .arg(QLoadedUser::passwordHash("secret"))
                       .arg(level));
}

} // namespace

// Qt Test runs each private slot as a test case. Each `_data` slot fills a table that its namesake
// reads row by row through QFETCH.
class TestTillSettings : public QObject
{
    Q_OBJECT

private slots:
    // ---------------------------------------------------------------- access

    void promptCancelled()
    {
        Till t;
        qsetting &s = t.store();
        bool formShown = false;
        // Clicks pb_cancel on whichever modal window comes next, if it has one. This cancels the
        // login prompt.
        zuvtest::modal::onNext([](QWidget *prompt) {
            if (auto *b = prompt->findChild<QPushButton *>("pb_cancel"))
                b->click();
        });
        // A guard: if the form ever appears, it records that and rejects, so exec still returns.
        zuvtest::modal::whenShown(&s, [&] { formShown = true; s.reject(); }, 1500);
        // A cancelled prompt ends exec with 0 and the form never comes up.
        QCOMPARE(s.exec(), 0);
        // exec has returned: the form can no longer come up
        QVERIFY(!s.isVisible());
        QVERIFY(!formShown);
    }

    // Each row picks a local database state, the settings permission level, the typed password,
    // and whether the form opens. An unreachable or table-less local database lets anyone in, so
    // those rows use the password "x".
    void access_data()
    {
        QTest::addColumn<QString>("database");  // "unreachable", "empty" or "users"
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("opens");

        QTest::newRow("local database unreachable: anybody") << "unreachable" << 0 << "x" << true;
        QTest::newRow("new till: database without tables") << "empty" << 0 << "x" << true;
        QTest::newRow("settings permission full") << "users" << 1 << "secret" << true;
        QTest::newRow("view only opens the whole form") << "users" << 2 << "secret" << true;
        QTest::newRow("level 0 refused") << "users" << 0 << "secret" << false;
        QTest::newRow("wrong password while users exist") << "users" << 1 << "wrong" << false;
    }
    // Opens the dialog in the chosen database state. Then checks that the form opens and can be
    // edited exactly when the row says so, and that a refusal shows a single box.
    void access()
    {
        QFETCH(QString, database);
        QFETCH(int, level);
        QFETCH(QString, password);
        QFETCH(bool, opens);

        Till t;
        std::unique_ptr<zuvtest::TestDatabase> db;
        if (database != "unreachable") {
            // Only the "empty" and "users" rows get a database. "users" also seeds the user at the
            // row's level.
            db = std::make_unique<zuvtest::TestDatabase>(QString(), 1);
            QVERIFY2(db->isOpen(), qPrintable(db->error()));
            if (database == "users")
                QVERIFY(seedUser(*db, level));
        }
        qsetting &s = t.store(db.get());
        zuvtest::modal::Recorder boxes;
        bool formShown = false;
        bool editable = false;
        // When the form opens, this records whether the global login field and the save button are
        // enabled, then cancels. A refused login never runs this, so both flags stay false.
        const int result = runDialog(s, [&] {
            formShown = true;
            editable = child<QLineEdit>(s, "le_global_login")->isEnabled()
                       && child<QPushButton>(s, "pb_save")->isEnabled();
            child<QPushButton>(s, "pb_cancel")->click();
        }, "kasyr", password);
        QCOMPARE(result, 0);
        QCOMPARE(formShown, opens);
        QCOMPARE(editable, opens);
        // Boxes are recorded as "title|text". Only refused rows show one.
        QCOMPARE(boxes.take(), opens ? QStringList() : QStringList{"Попередження!|У доступі відмовлено!"});
        // After exec, no database connection named "setting" remains registered with QSqlDatabase.
        QVERIFY(!QSqlDatabase::contains("setting"));
    }

    // View only: the whole form shows, but saving is refused and the file stays.
    void viewOnlySaveRefused()
    {
        Till t;
        zuvtest::TestDatabase db(QString(), 1);
        QVERIFY2(db.isOpen(), qPrintable(db.error()));
        QVERIFY(seedUser(db, 2));
        qsetting &s = t.store(&db);
        zuvtest::modal::Recorder boxes;
        bool stayedOpen = false;
        // Changes the global login and presses save while only view access is granted.
        const int result = runDialog(s, [&] {
            child<QLineEdit>(s, "le_global_login")->setText("other-login");
            child<QPushButton>(s, "pb_save")->click();
            // Read right after the click: the refused save shows its box and leaves the form up.
            stayedOpen = s.isVisible();
            child<QPushButton>(s, "pb_cancel")->click();
        }, "kasyr", "secret");
        QCOMPARE(result, 0);
        QVERIFY(stayedOpen);
        QCOMPARE(boxes.take(), QStringList{"Попередження!|У доступі відмовлено!"});
        // The login dialog remembers its login in the file; the settings write nothing.
        QFile f(s.settingsPath);
        QVERIFY(!f.open(QIODevice::ReadOnly) || !f.readAll().contains("other-login"));
    }

    // ---------------------------------------------------------------- form

    void fields_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<QString>("typed");  // empty: left as shown
        QTest::addColumn<QString>("saved");

        // Clamping rows: a stored value outside a spin box's range shows as the nearest bound. The
        // bound is saved back; for example, paper width 20 shows and saves 25, and port 70000
        // becomes 65535.
        QTest::newRow("paper width below the range") << "F_PRINTER/PAPER_WIDTH" << "20" << "sp_print_papwidth" << "25" << "" << "25";
        QTest::newRow("font above the range") << "F_PRINTER/FONT" << "30" << "sp_print_font" << "24" << "" << "24";
        QTest::newRow("address port clamps") << "F_PRINTER/IP_PORT" << "70000" << "sp_ip_port_printer" << "65535" << "" << "65535";
        QTest::newRow("printer address") << "F_PRINTER/IP" << "10.1.2.3" << "le_ip_printer" << "10.1.2.3" << "127.0.0.9" << "127.0.0.9";
        // Time-outs are stored in milliseconds and shown in seconds. For example, 100 shows 0.1,
        // 50 also shows 0.1 and saves 100, 400000 shows 300.0 and saves 300000, and typing 32.3
        // must save 32300.
        QTest::newRow("time-out 100 ms is 0.1 s") << "F_MYSQL_GLOBAL/TIMEOUT_PRIORYTY" << "100" << "spd_toprioryty" << "0.1" << "" << "100";
        QTest::newRow("time-out 50 ms shows 0.1 s") << "F_MYSQL_GLOBAL/TIMEOUT_PRIORYTY" << "50" << "spd_toprioryty" << "0.1" << "" << "100";
        QTest::newRow("time-out 400000 ms shows 300 s") << "F_MYSQL_GLOBAL/TIMEOUT_REZERV" << "400000" << "spd_torezerv" << "300.0" << "" << "300000";
        QTest::newRow("32.3 s is 32300 ms, not one short") << "F_MYSQL_GLOBAL/TIMEOUT_REZERV" << "1000" << "spd_torezerv" << "1.0" << "32.3" << "32300";
        QTest::newRow("global port") << "F_MYSQL_GLOBAL/PRIORYTY_PORT" << "3307" << "sp_prioryty_port" << "3307" << "" << "3307";
        QTest::newRow("global driver") << "F_MYSQL_GLOBAL/DRIVER" << "QPSQL" << "cb_global_driver" << "QPSQL" << "" << "QPSQL";
        QTest::newRow("local base name") << "F_MYSQL_LOCAL/NAMEBASE" << "till7" << "le_local_nameBD" << "till7" << "" << "till7";
        // These combos hold list positions, not labels. For example, parity 1 shows "Even parity",
        // and choosing "Mark parity" saves 4; stop bits 3 shows "1,5".
        QTest::newRow("scale data bits by position") << "F_WEIGHT/DATA_BIT" << "7" << "cb_wdatabit" << "7" << "6" << "6";
        QTest::newRow("scale stop bits 1.5") << "F_WEIGHT/STOPBIT" << "3" << "cb_wstopbit" << "1,5" << "" << "3";
        QTest::newRow("parity stored as list position") << "F_WEIGHT/PARITY" << "1" << "cb_wparity" << "Even parity" << "Mark parity" << "4";
        QTest::newRow("flow control") << "F_WEIGHT/FOLLOW_CONTROL" << "2" << "cb_wfolowcontr" << "Програмний (XON/XOFF)" << "" << "2";
        QTest::newRow("scale speed") << "F_WEIGHT/BAUD" << "19200" << "cb_weight_baud" << "19200" << "" << "19200";
        // A stored value with no matching item leaves the combo on its first or current item. That
        // item is what gets saved.
        QTest::newRow("speed not in the list keeps the box's choice") << "F_WEIGHT/BAUD" << "12345" << "cb_weight_baud" << "1200" << "" << "1200";
        QTest::newRow("scale driver") << "F_WEIGHT/NAME_DRIVER" << "vagar" << "cb_weight_type" << "vagar" << "tarel" << "tarel";
        QTest::newRow("unknown scale driver keeps the box's choice") << "F_WEIGHT/NAME_DRIVER" << "nosuch" << "cb_weight_type" << "tarel" << "" << "tarel";
        // Booleans are written as "true" or "false". The two identification radio buttons share
        // the key F_KASSA/IDENTIFY.
        QTest::newRow("scale in use") << "F_WEIGHT/IS_USED" << "false" << "gb_weight" << "unchecked" << "checked" << "true";
        QTest::newRow("manual weight on error") << "F_WEIGHT/HAND_MOD_IF_ERROR" << "true" << "chb_w_hand_is_error" << "checked" << "unchecked" << "false";
        QTest::newRow("login and password identification") << "F_KASSA/IDENTIFY" << "false" << "rb_ident_log_pas" << "checked" << "" << "false";
        QTest::newRow("barcode identification chosen") << "F_KASSA/IDENTIFY" << "false" << "rb_ident_shtrihcod" << "unchecked" << "checked" << "true";
        QTest::newRow("bonus kept without changes") << "F_KASSA/ENABLE_PAYMENT_BONUS" << "true" << "chb_en_bonus" << "checked" << "" << "true";
        QTest::newRow("card payment") << "F_KASSA/ENABLE_PAYMENT_CARD" << "false" << "chb_en_card" << "unchecked" << "checked" << "true";
        QTest::newRow("language file") << "F_INTERFACE/PATH_LANGUAGE" << "/x/uk.qm" << "le_path_language" << "/x/uk.qm" << "" << "/x/uk.qm";
        QTest::newRow("full screen") << "F_INTERFACE/FULL_SCREEN_MODE" << "true" << "cb_isfullscreen" << "checked" << "unchecked" << "false";
    }
    // Seeds one key in ZUV.ini, opens the form, reads the widget, optionally edits it, and saves.
    // Then compares what was shown and what the file holds.
    void fields()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, widget);
        QFETCH(QString, shownText);
        QFETCH(QString, typed);
        QFETCH(QString, saved);

        Till t;
        {
            // Written in its own scope: QSettings flushes to the file when it is destroyed, and
            // this must happen before `store` loads the file.
            QSettings ini(t.app.iniPath(), QSettings::IniFormat);
            ini.setValue(key, stored);
        }
        qsetting &s = t.store();
        QString before;
        // Runs only once the login prompt has let the form up. A blank `typed` saves the value as
        // the form loaded it.
        const int result = runDialog(s, [&] {
            QWidget *w = s.findChild<QWidget *>(widget);
            before = shown(w);
            if (!typed.isEmpty())
                edit(w, typed);
            child<QPushButton>(s, "pb_save")->click();
        });
        // A save that does not change the till id ends exec with 1.
        QCOMPARE(result, 1);
        QCOMPARE(before, shownText);
        QCOMPARE(iniValue(t.app.iniPath(), key).toString(), saved);
    }

    // The development till's ZUV.ini, as the run command writes it, has no
    // scale: a save of the dialog for another change keeps the scale off
    // (the built-in default would turn it on).
    void devIniKeepsScaleOff()
    {
        // Builds the development ZUV.ini with the project's tools, then saves an unrelated change
        // and checks the file still has the scale off.
        Till t;
        QProcess cloak;
        // Feeds "zuv" to the tool on stdin. Its trimmed stdout is passed to the script as the last
        // argument of both steps.
        cloak.start(ZUV_BUILD_APP_DIR "/cloak-tool", {t.app.path()});
        cloak.write("zuv\n");
        cloak.closeWriteChannel();
        // Waits up to 10 seconds; the test fails if the tool has not finished or exits non-zero.
        QVERIFY(cloak.waitForFinished(10000) && cloak.exitCode() == 0);
        const QString stored = QString::fromLatin1(cloak.readAllStandardOutput().trimmed());
        // Runs the script twice on the same ini, first with the "office" arguments, then with the
        // "till" ones. Each run must exit 0.
        for (const QStringList &step : {QStringList{"office", "127.0.0.1", "3306", "zuv", stored},
                                        QStringList{"till", "127.0.0.1", "3306", "zuv", stored, "ZUVf"}})
            QCOMPARE(QProcess::execute("python3", QStringList{ZUV_SOURCE_DIR "/scripts/devini.py", t.app.iniPath()} + step),
                     0);
        qsetting &s = t.store();
        QString before;
        const int result = runDialog(s, [&] {
            // The group box is read before any edit, so this is the state loaded from the script's
            // file.
            before = shown(child<QGroupBox>(s, "gb_weight"));
            // The only change made; it gives the save something to write.
            edit(child<QSpinBox>(s, "sp_ip_port_printer"), "8081");
            child<QPushButton>(s, "pb_save")->click();
        });
        QCOMPARE(result, 1);
        QCOMPARE(before, QString("unchecked"));
        QCOMPARE(iniValue(t.app.iniPath(), "F_PRINTER/IP_PORT").toString(), QString("8081"));
        QCOMPARE(iniValue(t.app.iniPath(), "F_WEIGHT/IS_USED").toString(), QString("false"));
    }

    // The local database's server is shown and saved like the global one's.
    void localServer()
    {
        Till t;
        qsetting &s = t.store();
        const QString host = s.mysqlLocal.ip;
        const int port = s.mysqlLocal.port;
        QString shownHost, shownPort;
        // Reads the local server fields, replaces them, and saves. The values must land under
        // F_MYSQL_LOCAL.
        const int result = runDialog(s, [&] {
            shownHost = shown(s.findChild<QWidget *>("le_local_ip"));
            shownPort = shown(s.findChild<QWidget *>("sp_local_port"));
            edit(s.findChild<QWidget *>("le_local_ip"), "localhost");
            edit(s.findChild<QWidget *>("sp_local_port"), "3311");
            child<QPushButton>(s, "pb_save")->click();
        });
        QCOMPARE(result, 1);
        QCOMPARE(shownHost, host);
        QCOMPARE(shownPort, QString::number(port));
        QCOMPARE(iniValue(t.app.iniPath(), "F_MYSQL_LOCAL/IP").toString(), QString("localhost"));
        QCOMPARE(iniValue(t.app.iniPath(), "F_MYSQL_LOCAL/PORT").toString(), QString("3311"));
    }

    // Passwords are shown masked and stored through the password library.
    void passwords()
    {
        Till t;
        qsetting &s = t.store();
        // Set on the store before exec, so the form loads it when it opens.
        s.mysqlGlobal.password = "old-secret";
        // The form's widgets already exist before exec, so the echo modes can be checked without
        // opening the dialog.
        QLineEdit *field = child<QLineEdit>(s, "le_global_pass");
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(s, "le_locla_pass")->echoMode(), QLineEdit::Password);
        QString before;
        QCOMPARE(runDialog(s, [&] {
            before = field->text();
            field->setText("new-secret");
            child<QPushButton>(s, "pb_save")->click();
        }), 1);
        QCOMPARE(before, QString("old-secret"));
        // The file must hold something for the password, and not the plain text.
        const QString inFile = iniValue(t.app.iniPath(), "F_MYSQL_GLOBAL/PASSWORD").toString();
        QVERIFY(!inFile.isEmpty());
        QVERIFY(!inFile.contains("new-secret"));
        // A second store on the same folder reads the file back. globalPassword returns the plain
        // text, which shows the stored form round-trips.
        qsetting again(nullptr, t.app.path(), nullptr);
        QCOMPARE(again.globalPassword(), QString("new-secret"));
    }

    // ---------------------------------------------------------------- saving

    void saving_data()
    {
        // Rows: check boxes to untick, a new till id or -1, how to answer the re-synchronisation
        // question, the exec result, and the boxes expected in "title|text" form.
        QTest::addColumn<QStringList>("untick");
        QTest::addColumn<int>("newId");      // -1: the id is left alone
        QTest::addColumn<bool>("confirm");   // answer to the re-synchronisation question
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("boxes");

        const QString resync = "Ви впевнені?|Таблиці будуть очищені\nта пересинхронізовані!\nПродовжити?";
        // With every payment form unticked, save is refused with a warning and the form stays
        // open. The test then cancels it, so the result is 0.
        QTest::newRow("no payment form: refused, stays open")
            << QStringList{"chb_en_cash", "chb_en_card", "chb_en_cert"} << -1 << true << 0
            << QStringList{"Попередження|Виберіть хоча б одну форму оплати!"};
        QTest::newRow("card and cert off: cash stays, saved")
            << QStringList{"chb_en_card", "chb_en_cert"} << -1 << true << 1 << QStringList();
        // Changing the till id raises the re-synchronisation question. Yes saves and returns 2; no
        // saves nothing and returns 0.
        QTest::newRow("new id, yes: saved with re-synchronisation") << QStringList() << 7 << true << 2 << QStringList{resync};
        QTest::newRow("new id, no: nothing saved") << QStringList() << 7 << false << 0 << QStringList{resync};
    }
    void saving()
    {
        QFETCH(QStringList, untick);
        QFETCH(int, newId);
        QFETCH(bool, confirm);
        QFETCH(int, result);
        QFETCH(QStringList, boxes);

        Till t;
        qsetting &s = t.store();
        QStringList seen;
        // Records the box as its title plus its first label's text. When confirming, it clicks the
        // first visible button whose text does not start with the "ВІДМІНИТИ" prefix; when
        // declining, the first visible one that does.
        auto recordAndAnswer = [&seen, confirm](QWidget *w) {
            const QList<QLabel *> labels = w->findChildren<QLabel *>();
            seen << w->windowTitle() + "|" + (labels.isEmpty() ? QString() : labels.first()->text());
            for (QPushButton *b : w->findChildren<QPushButton *>())
                if (b->isVisible() && confirm != b->text().startsWith("ВІДМІНИТИ")) {
                    b->click();
                    return;
                }
        };
        QCOMPARE(runDialog(s, [&] {
            for (const QString &name : untick)
                child<QCheckBox>(s, name.toLatin1())->setChecked(false);
            if (newId >= 0)
                child<QSpinBox>(s, "sp_idkass")->setValue(newId);
            // The handler is armed only for rows that expect a box, right before save raises it.
            if (!boxes.isEmpty())
                zuvtest::modal::onNext(recordAndAnswer);
            child<QPushButton>(s, "pb_save")->click();
            // A refused save leaves the form open: leave it ourselves.
            if (s.isVisible())
                child<QPushButton>(s, "pb_cancel")->click();
        }), result);
        QCOMPARE(seen, boxes);
        // F_KASSA/IDKASS is in the file exactly when the dialog saved, which is any non-zero
        // result.
        QCOMPARE(QFileInfo::exists(t.app.iniPath()) && iniValue(t.app.iniPath(), "F_KASSA/IDKASS").isValid(), result != 0);
        // The store's resync flag is set only by the save that answered yes to the new-id
        // question.
        QCOMPARE(s.resync, result == 2);
        if (result == 2)
            QCOMPARE(iniValue(t.app.iniPath(), "F_KASSA/IDKASS").toInt(), newId);
        // Cash stays allowed in every row, including the one where chb_en_cash was unticked.
        QCOMPARE(s.cashAllowed, true);
    }

    // Checks that the till id is locked by default, and that Escape and Return do not close the
    // form. The window's close ends exec with 0 and writes no id.
    void closeAndKeys()
    {
        Till t;
        qsetting &s = t.store();
        s.setIdkass(5);
        bool idDisabled = false;
        bool stillOpenAfterKeys = false;
        QCOMPARE(runDialog(s, [&] {
            idDisabled = !child<QSpinBox>(s, "sp_idkass")->isEnabled();
            // Neither key may close the dialog. `stillOpenAfterKeys` is read after both key
            // presses.
            QTest::keyClick(&s, Qt::Key_Escape);
            QTest::keyClick(&s, Qt::Key_Return);
            stillOpenAfterKeys = s.isVisible();
            s.close();  // the window's close button
        }), 0);
        QVERIFY(idDisabled);
        QVERIFY(stillOpenAfterKeys);
        QVERIFY(!QFileInfo::exists(t.app.iniPath()) || !iniValue(t.app.iniPath(), "F_KASSA/IDKASS").isValid());
    }

    // With no language path the chooser starts in the program's folder; a
    // cancelled choice changes nothing.
    void languageFile()
    {
        Till t;
        qsetting &s = t.store();
        QString startDir, afterCancel;
        QCOMPARE(runDialog(s, [&] {
            auto *button = child<QPushButton>(s, "pb_path_language");
            // Intercepts the file chooser. It records the chooser's start folder and rejects it,
            // as a user cancelling would.
            zuvtest::modal::onNextOf<QFileDialog>([&](QFileDialog *fd) {
                startDir = fd->directory().absolutePath();
                fd->reject();
            });
            button->click();
            afterCancel = child<QLineEdit>(s, "le_path_language")->text();
            child<QPushButton>(s, "pb_cancel")->click();
        }), 0);
        // With an empty language path, the chooser opens in the program folder.
        QCOMPARE(startDir, QDir(t.app.path()).absolutePath());
        QCOMPARE(afterCancel, QString());
        QCOMPARE(s.iface.pathLanguage, QString());
    }

    // ------------------------------------------------ reload guard and chord

    void reloadAndChord_data()
    {
        // Rows: the local database state, whether the reload box stays ticked (and save then
        // returns 2), whether the chord unlocks the id, and the refusal text for unsent data.
        QTest::addColumn<QString>("database");  // "unsent", "clean" or "unreachable"
        QTest::addColumn<bool>("reloadKept");
        QTest::addColumn<bool>("idUnlocked");
        QTest::addColumn<QString>("refusal");   // the box of a refused reload / chord

        QTest::newRow("unsent documents refuse both") << "unsent" << false << false
                                                      << "Не можливо змінити номер каси. Є непередані дані.";
        QTest::newRow("nothing unsent") << "clean" << true << true << "";
        QTest::newRow("local database unreachable") << "unreachable" << false << false << "";
    }
    // Tries the reload check box and the Ctrl+Alt+Shift+K chord against the local database. Both
    // are refused while unsent documents exist or the database cannot be reached.
    void reloadAndChord()
    {
        QFETCH(QString, database);
        QFETCH(bool, reloadKept);
        QFETCH(bool, idUnlocked);
        QFETCH(QString, refusal);

        Till t;
        std::unique_ptr<zuvtest::TestDatabase> db;
        if (database != "unreachable") {
            db = std::make_unique<zuvtest::TestDatabase>(QString(), 1);
            QVERIFY(QSyncBase::CreateLocalTable(nullptr, *db->dbPtr(), nullptr));
            if (database == "unsent")
                QVERIFY(db->exec("INSERT INTO fcheks (id_zvit,id_chek,id_position,isSend) VALUES (1,2,0,0)"));
        }
        qsetting &s = t.store(db.get());
        s.setIdkass(5);
        QStringList reloadBox, chordBox;
        bool reloadChecked = false, idEnabled = false, fourModifiers = false;
        const int expected = reloadKept ? 2 : 0;
        const int result = runDialog(s, [&] {
            auto *reload = child<QCheckBox>(s, "chb_reload_tables");
            auto *id = child<QSpinBox>(s, "sp_idkass");
            zuvtest::modal::Seen box;
            // A chord with a fourth modifier does nothing.
            QTest::keyClick(&s, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
            fourModifiers = id->isEnabled();

            // In the "unsent" and "unreachable" states, ticking the reload box raises a box,
            // answered Ok. A clean database ticks it silently.
            if (database != "clean")
                zuvtest::modal::answer(QMessageBox::Ok, &box);
            reload->setChecked(true);
            reloadChecked = reload->isChecked();
            if (database != "clean")
                reloadBox << box.line();

            // Resets the captured box. The chord's box on a clean database is a question answered
            // Yes; in the other states it is a warning answered Ok.
            box = zuvtest::modal::Seen();
            zuvtest::modal::answer(database == "clean" ? QMessageBox::Yes : QMessageBox::Ok, &box);
            QTest::keyClick(&s, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
            chordBox << box.line();
            idEnabled = id->isEnabled();
            if (reloadKept) {
                // A Recorder is kept alive for the duration of the save. What it records is not
                // checked.
                zuvtest::modal::Recorder yes;
                child<QPushButton>(s, "pb_save")->click();
            } else {
                child<QPushButton>(s, "pb_cancel")->click();
            }
        });
        QCOMPARE(result, expected);
        QCOMPARE(reloadChecked, reloadKept);
        QCOMPARE(idEnabled, idUnlocked);
        QVERIFY(!fourModifiers);
        // The unsent-data check leaves no QSqlDatabase connection named "isNotSend" behind.
        QVERIFY(!QSqlDatabase::contains("isNotSend"));
        if (database == "unsent") {
            QCOMPARE(reloadBox, QStringList{"Попередження|" + refusal});
            QCOMPARE(chordBox, QStringList{"Попередження|" + refusal});
        } else if (database == "unreachable") {
            QCOMPARE(reloadBox.size(), 1);
            // For an unreachable database, only the title is compared; the text after "|" is not.
            QVERIFY(reloadBox.first().startsWith("Помилка з'єднання з локальною БД.|"));
            QVERIFY(chordBox.first().startsWith("Помилка з'єднання з локальною БД.|"));
        } else {
            QVERIFY(chordBox.first().startsWith("Ви впевнені?|Зміна ідентифікатора каси"));
            QVERIFY(s.resync);
        }
    }

    // ------------------------------------------------------------- devices

    void driverLists()
    {
        // Adds a file that is not a library and a library with a dot in its name, both before the
        // store is built.
        Till t;
        QFile stray(t.app.filePath("weight/notes.txt"));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        QVERIFY(QFile::copy(t.app.filePath("weight/tarel.so"), t.app.filePath("weight/x.y.so")));
        qsetting &s = t.store();
        QStringList items;
        for (int i = 0; i < child<QComboBox>(s, "cb_weight_type")->count(); ++i)
            items << child<QComboBox>(s, "cb_weight_type")->itemText(i);
        // The list is sorted and skips notes.txt, and "x.y.so" appears as "x": each name is cut at
        // its first dot.
        QCOMPARE(items, QStringList({"tarel", "vagar", "x"}));
        // The preset entry "stale" is absent from every result, so each call returns only what it
        // found.
        QStringList list{"stale"};
        QCOMPARE(s.getListDriver(list, "printer"),
                 QStringList({"default", "recprinter", "recprinter_no_isEthernet", "recprinter_no_isFiscalPrinter"}));
        QCOMPARE(s.getListDriver(list, "nosuch"), QStringList());
        // The nine rates, from 1200 to 115200, space-joined.
        QCOMPARE(s.getListBaud(list).join(' '), QString("1200 1800 2400 4800 9600 19200 38400 57600 115200"));
        QCOMPARE(child<QComboBox>(s, "cb_wdatabit")->currentText(), QString("8"));
        QVERIFY(child<QCheckBox>(s, "chb_en_cash")->isHidden());
    }

    void printerLayouts_data()
    {
        // Rows: the printer driver, what the recording driver reports for fiscal and network, the
        // layout expected, and the box text (empty means no box).
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("fiscal");
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<QString>("layout");  // plain, serial, network, error
        QTest::addColumn<QString>("box");

        QTest::newRow("plain printer") << "recprinter" << false << false << "plain" << "";
        QTest::newRow("serial fiscal") << "recprinter" << true << false << "serial" << "";
        QTest::newRow("network fiscal") << "recprinter" << true << true << "network" << "";
        // Without isEthernet, a non-fiscal printer still gets the plain layout. Only a fiscal one
        // needs the function and fails without it.
        QTest::newRow("plain without isEthernet: no message") << "recprinter_no_isEthernet" << false << false << "plain" << "";
        QTest::newRow("fiscal without isEthernet")
            << "recprinter_no_isEthernet" << true << false << "error" << "Не знайдено функцію isEthernet";
        QTest::newRow("no isFiscalPrinter") << "recprinter_no_isFiscalPrinter" << false << false << "error"
                                            << "Не знайдено функцію isFiscalPrinter";
        QTest::newRow("no such library") << "nosuch" << false << false << "error" << "Помилка завантаження бібліотеки принтера!";
        // A driver name that climbs out of the printer folder gets the same box as a missing
        // library.
        QTest::newRow("path refused") << "../printer/recprinter" << false << false << "error"
                                      << "Помилка завантаження бібліотеки принтера!";
    }
    // Loads a printer's properties directly on the store, without exec, and checks which form
    // widgets are hidden and what the port caption reads.
    void printerLayouts()
    {
        QFETCH(QString, driver);
        QFETCH(bool, fiscal);
        QFETCH(bool, ethernet);
        QFETCH(QString, layout);
        QFETCH(QString, box);

        Till t;
        qsetting &s = t.store();
        // The PdfQueue is created before loading, so the plain layout's printer list can include
        // it when it is valid.
        zuvtest::PrinterRecording rec;
        zuvtest::PdfQueue queue;
        // Start from the network layout, so every row shows what it changes.
        rec.setKind(true, true);
        s.LoadPropertyPrinter("recprinter");
        rec.setKind(fiscal, ethernet);
        zuvtest::modal::Recorder boxes;
        s.LoadPropertyPrinter(driver);
        const QStringList shownBoxes = boxes.take();
        QCOMPARE(shownBoxes.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QCOMPARE(shownBoxes.first().section('|', 0, 0), box);

        // The dialog is never shown here, so every isVisible would be false. isHidden tells
        // whether the layout hid the widget.
        auto visible = [&](const char *name) { return !child<QWidget>(s, name)->isHidden(); };
        const bool serial = layout == "serial", plain = layout == "plain";
        // Serial settings show only for the serial layout; paper width and font show only for
        // plain.
        for (const char *name : {"lb_print_baud", "cb_print_baud", "lb_print_databit", "cb_print_databit",
                                 "lb_print_stopbit", "cb_print_stopbit"})
            QVERIFY2(visible(name) == serial, name);
        for (const char *name : {"lb_print_papwidth", "sp_print_papwidth", "lb_print_font", "sp_print_font"})
            QVERIFY2(visible(name) == plain, name);
        auto *caption = child<QLabel>(s, "lb_print_name_port");
        auto *names = child<QComboBox>(s, "cb_print_name_port");
        // A failed load keeps the network layout from the first load: the IP caption, the address
        // field visible, and the names combo hidden.
        if (layout == "error") {
            // The rest stays as the network layout left it.
            QCOMPARE(caption->text(), QString("IP адреса та порт"));
            QVERIFY(visible("le_ip_printer"));
            QVERIFY(!visible("cb_print_name_port"));
            return;
        }
        // Caption choice: plain gets index 0, serial index 1, network index 2.
        const QString captions[] = {"Ім'я принтера", "Порт", "IP адреса та порт"};
        QCOMPARE(caption->text(), captions[plain ? 0 : serial ? 1 : 2]);
        QCOMPARE(visible("le_ip_printer"), layout == "network");
        QCOMPARE(visible("sp_ip_port_printer"), layout == "network");
        QCOMPARE(visible("cb_print_name_port"), layout != "network");
        // The network layout leaves the names combo empty.
        if (layout == "network")
            QCOMPARE(names->count(), 0);
        if (plain && queue.isValid())
            QVERIFY(names->findText(queue.name()) >= 0);
    }

    void scaleTest_data()
    {
        // Rows: the scale driver, a command for the emulator, the weight label afterwards, and the
        // box title and text prefixes (empty means no box).
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("weight");     // lb_weight afterwards
        QTest::addColumn<QString>("boxTitle");   // prefix; empty: no box
        QTest::addColumn<QString>("boxText");    // prefix

        QTest::newRow("1250 g") << "vagar" << "weight 1250" << "1250" << "" << "";
        QTest::newRow("0 g is a weight") << "tarel" << "weight 0" << "0" << "" << "";
        // An answer of 17 bytes is rejected. The label shows -1 and the box gives the reason.
        QTest::newRow("garbled answer: -1 and the reason")
            << "vagar" << "size 17" << "-1" << "In file: " << "Помилка отримання ваги Answer is not 18 byte";
        // A driver missing from the folder shows "-----" and a box about the port and library.
        QTest::newRow("driver not in the folder") << "nosuch" << "weight 5" << "-----" << "Помилка відкриття порту."
                                                  << "Помилка завантаження бібліотеки! ";
    }
    void scaleTest()
    {
        QFETCH(QString, driver);
        QFETCH(QString, command);
        QFETCH(QString, weight);
        QFETCH(QString, boxTitle);
        QFETCH(QString, boxText);

        Till t;
        qsetting &s = t.store();
        // The emulator speaks tarel only for the tarel row; all other rows, "nosuch" included, get
        // vagar, so it is always ready.
        zuvtest::ScalePeer scale(driver == "tarel" ? "tarel" : "vagar");
        QVERIFY2(scale.isReady(), qPrintable(scale.error()));
        QVERIFY(scale.command(command));
        // The pty is no port the system lists: put it into the box.
        auto *port = child<QComboBox>(s, "cb_weight_port");
        // The pty is added to the combo and selected so the test reaches it.
        port->addItem(scale.portName());
        port->setCurrentText(scale.portName());
        auto *type = child<QComboBox>(s, "cb_weight_type");
        // Added so that "nosuch" is selectable. For a listed driver this just adds a duplicate
        // item with the same text.
        type->addItem(driver);
        type->setCurrentText(driver);
        child<QComboBox>(s, "cb_wparity")->setCurrentIndex(2);  // odd: a pty takes it

        zuvtest::modal::Seen box;
        // Either a handler for the expected box or a recorder that shows none came.
        std::unique_ptr<zuvtest::modal::Recorder> noBoxes;
        if (boxTitle.isEmpty())
            noBoxes = std::make_unique<zuvtest::modal::Recorder>();
        else
            zuvtest::modal::answer(QMessageBox::Ok, &box);
        // Called directly, without exec, using the form's values.
        s.testweight();
        QCOMPARE(child<QLabel>(s, "lb_weight")->text(), weight);
        if (noBoxes)
            QCOMPARE(noBoxes->take(), QStringList());
        QVERIFY2(boxTitle.isEmpty() ? box.title.isEmpty() : box.title.startsWith(boxTitle), qPrintable(box.title));
        QVERIFY2(boxText.isEmpty() ? box.text.isEmpty() : box.text.startsWith(boxText), qPrintable(box.text));
        // The stored scale settings are untouched by a test.
        QCOMPARE(s.weight.nameDriver, QString());
        QCOMPARE(s.weight.parity, 0);
    }

    // The null receipt prints with the form's values, with the form's
    // buttons and tabs held while it runs; the values stay in the store, the
    // file is not written.
    void nullReceipt()
    {
        Till t;
        qsetting &s = t.store();
        // The form will switch to recprinter, so the recording driver is reached only through the
        // form's choice.
        s.printer.nameDriver = "default";
        zuvtest::PrinterRecording rec;
        // Makes PrintNullChek fail, so a box appears while printing is still in progress.
        rec.failOn("PrintNullChek");
        QStringList heldWhilePrinting;
        QString box;
        bool enabledAfter = false;
        QCOMPARE(runDialog(s, [&] {
            child<QComboBox>(s, "cb_print_drive")->setCurrentText("recprinter");
            child<QSpinBox>(s, "sp_print_font")->setValue(9);
            // The binding's failure box: look at the form while it is up.
            zuvtest::modal::onNext([&](QWidget *w) {
                for (const char *name : {"pb_cancel", "pb_save", "pb_printNullChek", "tabWidget"})
                    if (!child<QWidget>(s, name)->isEnabled())
                        heldWhilePrinting << name;
                box = zuvtest::modal::describe(w).line();
                zuvtest::modal::reply(w, QMessageBox::Ok);
            });
            child<QPushButton>(s, "pb_printNullChek")->click();
            // Starts true and becomes false if any of the four widgets is still disabled after
            // printing.
            enabledAfter = true;
            for (const char *name : {"pb_cancel", "pb_save", "pb_printNullChek", "tabWidget"})
                enabledAfter = enabledAfter && child<QWidget>(s, name)->isEnabled();
            child<QPushButton>(s, "pb_cancel")->click();
        }), 0);
        QCOMPARE(heldWhilePrinting, QStringList({"pb_cancel", "pb_save", "pb_printNullChek", "tabWidget"}));
        QVERIFY(enabledAfter);
        QCOMPARE(box, QString("Помилка друку нульовго чеку!|PrintNullChek failed"));
        // The driver received exactly one PrintNullChek call.
        QCOMPARE(rec.calls({"PrintNullChek"}).size(), 1);
        // Cancelled, yet the store keeps what the test used; the file does not.
        QCOMPARE(s.printer.nameDriver, QString("recprinter"));
        QCOMPARE(s.printer.font, 9);
        QVERIFY(!QFileInfo::exists(t.app.iniPath()) || !iniValue(t.app.iniPath(), "F_PRINTER/NAME_DRIVER").isValid());
    }

    // The test return receipt uses the stored values, not the form's.
    void returnReceipt()
    {
        // Shows that the return receipt test uses the stored values: the form switches to
        // "default", yet the call goes to the stored recprinter.
        Till t;
        qsetting &s = t.store();
        zuvtest::PrinterRecording rec;
        zuvtest::modal::Recorder boxes;
        QCOMPARE(runDialog(s, [&] {
            child<QComboBox>(s, "cb_print_drive")->setCurrentText("default");
            child<QPushButton>(s, "pb_sendPos")->click();
            child<QPushButton>(s, "pb_cancel")->click();
        }), 0);
        // The one EndChekRet call carries zeros and empty strings.
        QCOMPARE(rec.calls({"EndChekRet"}), QStringList{"EndChekRet(0, 0, 0, 0, 0, \"\", \"\", \"\", \"\")"});
        // Choosing a driver in the form did not change the store here.
        QCOMPARE(s.printer.nameDriver, QString("recprinter"));
    }

    void nullReceiptOnPdfPrinter()
    {
        // Skipped with the queue's own error when no PDF print queue can be set up.
        zuvtest::PdfQueue queue;
        if (!queue.isValid())
            QSKIP(qPrintable(queue.error()));
        Till t;
        qsetting &s = t.store();
        zuvtest::modal::Recorder boxes;
        bool listed = false;
        QCOMPARE(runDialog(s, [&] {
            child<QComboBox>(s, "cb_print_drive")->setCurrentText("default");
            auto *names = child<QComboBox>(s, "cb_print_name_port");
            // The queue must be listed among the printer names for the `default` driver.
            listed = names->findText(queue.name()) >= 0;
            names->setCurrentText(queue.name());
            child<QPushButton>(s, "pb_printNullChek")->click();
            child<QPushButton>(s, "pb_cancel")->click();
        }), 0);
        QVERIFY(listed);
        QCOMPARE(boxes.take(), QStringList());
        // The receipt reached the queue as non-empty text. On failure, the queue's error is
        // printed.
        QVERIFY2(!queue.takeText().trimmed().isEmpty(), qPrintable(queue.error()));
    }
};

// QTEST_MAIN supplies main and the application object the widgets need. The moc include is
// required because a Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestTillSettings)
#include "test_tillsettings.moc"
