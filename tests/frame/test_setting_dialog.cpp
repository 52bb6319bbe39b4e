// The back office's settings dialog: fields from ZUV.ini, save through the
// password library, the per-device-type program lists, unknown driver and
// style, the file pickers, cancel and Escape.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIODevice>
#include <QLibrary>
#include <QLineEdit>
#include <QMetaObject>
#include <QObject>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>
#include <functional>

#include "qmessevent.h"
#include "setting/setting.h"
#include "msgsink.h"
#include "modal.h"
#include "testsupport.h"

namespace {

using Receiver = MsgWidget;

// Finds the dialog's child of type T by object name through zuvtest::child. Every helper and test
// below reaches its widgets this way, so they all depend on the object names the form gives its
// widgets.
template <class T>
T *field(setting &s, const char *name)
{
    return zuvtest::child<T>(&s, name);
}

QString text(setting &s, const char *name) { return field<QLineEdit>(s, name)->text(); }
// Replaces the whole text with setText rather than key presses, so Qt emits textChanged but not
// textEdited for these edits.
void type(setting &s, const char *name, const QString &t) { field<QLineEdit>(s, name)->setText(t); }
// QPushButton::click emits clicked synchronously, so the dialog's reaction has finished when click
// returns.
void click(setting &s, const char *name) { field<QPushButton>(s, name)->click(); }

// Runs the dialog; fn plays the user while it is shown. Returns exec's result.
int run(setting &s, std::function<void()> fn)
{
    // Registered before exec because exec blocks in its own event loop until the dialog closes.
    // The callback ignores the shown widget and only replays fn.
    zuvtest::modal::onNext([fn](QWidget *) { fn(); });
    // Returns QDialog's result code: 1 for accept, 0 for reject. If fn never closes the dialog,
    // exec does not return.
    return s.exec();
}

// Answers the next file picker: cancelled when path is empty.
void answerPicker(const QString &path, QString *caption = nullptr, QString *directory = nullptr)
{
    // Captures by value because the picker appears only after answerPicker has returned. caption
    // and directory, when given, must still be alive when the picker is shown.
    zuvtest::modal::onNext([=](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        // Inside the lambda a failing QVERIFY returns from the lambda, not from the test slot.
        QVERIFY(fd);
        if (caption)
            *caption = fd->windowTitle();
        if (directory)
            *directory = fd->directory().absolutePath();
        if (path.isEmpty()) {
            // Closing the picker as cancelled is the case in which the dialog must keep its
            // earlier path.
            fd->reject();
        } else {
            // Typed in full, as a user may: the dialog's listing loads later.
            auto *name = fd->findChild<QLineEdit *>("fileNameEdit");
            QVERIFY(name);
            name->setText(path);
            // accept reads the name from the edit, so the full path comes back without waiting for
            // the directory listing.
            QMetaObject::invokeMethod(fd, "accept");
        }
    });
}

// Loads libcloak from the given folder and calls its mucrypt entry as QString(QString). If the
// symbol is missing, it returns a marker string, so the comparison fails with a readable value
// instead of calling a null pointer.
QString decrypt(const QString &folder, const QString &stored)
{
    QLibrary lib(folder + "/libcloak");
    auto fn = reinterpret_cast<QString (*)(QString)>(lib.resolve("mucrypt"));
    return fn ? fn(stored) : QString("<no mucrypt>");
}

// Same library through its mcrypt entry. Returns an empty string when the symbol is missing, which
// then seeds an empty stored password.
QString encrypt(const QString &folder, const QString &clear)
{
    QLibrary lib(folder + "/libcloak");
    auto fn = reinterpret_cast<QString (*)(QString)>(lib.resolve("mcrypt"));
    return fn ? fn(clear) : QString();
}

// Creates an empty file, or truncates an existing one, so the paths handed to the dialog exist. A
// failed QVERIFY here leaves only this helper; the calling test goes on.
void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

// Each slot builds a fresh temporary application folder, creates setting on it with a MsgWidget
// receiver, and drives the open dialog through run.
class TestSettingDialog : public QObject
{
    Q_OBJECT
private slots:
    // Checks the form as built by the constructor, before any exec: title, modality, tab titles
    // and starting tabs, the driver, style and device-type lists, and the password and port
    // limits.
    void formOnOpen()
    {
        zuvtest::TempAppDir app;
        Receiver r;
        setting s(app.path(), &r);
        QCOMPARE(s.windowTitle(), QString("Налаштування"));
        QVERIFY(s.isModal());
        auto *tabs = field<QTabWidget>(s, "tabWidget");
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles, (QStringList{"Інтерфейс", "База даних", "Команди", "CashDrive"}));
        // The starting tab is checked by object name, not by position.
        QCOMPARE(tabs->currentWidget()->objectName(), QString("tab_5"));
        QCOMPARE(field<QTabWidget>(s, "tabWidget_2")->currentWidget()->objectName(), QString("tab_6"));
        auto *drivers = field<QComboBox>(s, "cb_driver");
        QStringList names;
        for (int i = 0; i < drivers->count(); ++i)
            names << drivers->itemText(i);
        QCOMPARE(names, (QStringList{"QDB2", "QIBASE", "QMYSQL", "QOCI", "QODBC", "QPSQL", "QSQLITE", "QSQLITE2", "QTDS"}));
        // No MYSQL/DRIVER was written to this folder, and QMYSQL is the selection in that case.
        QCOMPARE(drivers->currentText(), QString("QMYSQL"));
        auto *styles = field<QComboBox>(s, "cb_style");
        QCOMPARE(styles->itemText(0), QString());
        // One leading blank entry plus one entry per installed style. For example, three
        // QStyleFactory keys give four entries, with index 0 standing for no style.
        QCOMPARE(styles->count(), QStyleFactory::keys().size() + 1);
        auto *types = field<QComboBox>(s, "cb_comand_type_device");
        const QStringList typeNames{"інше", "ПК", "РРО", "Відеосервер Avtech", "NAS-PC", "NVR-Hikvision"};
        QCOMPARE(types->count(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(types->itemText(i), typeNames[i]);
            // Each type's item data equals its index, which is the suffix of its PATH_PROGRAMn and
            // PARAM_PRGn keys.
            QCOMPARE(types->itemData(i).toInt(), i);
        }
        QCOMPARE(field<QLineEdit>(s, "ed_pass")->echoMode(), QLineEdit::Password);
        QCOMPARE(field<QLineEdit>(s, "ed_pass")->maxLength(), 255);
        // The spin box accepts 1 to 65535, which is why a stored 0 is shown as 1 in
        // cancelEscapeAndPort.
        QCOMPARE(field<QSpinBox>(s, "sp_port")->minimum(), 1);
        QCOMPARE(field<QSpinBox>(s, "sp_port")->maximum(), 65535);
    }

    // Every group of the file read into the fields, edited and written back,
    // the password through the password library.
    void readAndSave()
    {
        zuvtest::TempAppDir app;
        // Must succeed before encrypt and decrypt, which load libcloak from app.path().
        QVERIFY(app.installCloak());
        {
            QSettings ini(app.iniPath(), QSettings::IniFormat);
            ini.setValue("MYSQL/IP", "10.1.1.1");
            ini.setValue("MYSQL/PORT", 3307);
            ini.setValue("MYSQL/LOGIN", "office");
            ini.setValue("MYSQL/NAMEBASE", "zuv");
            ini.setValue("MYSQL/DRIVER", "QPSQL");
            // Stored encrypted; the dialog shows it in clear text in ed_pass.
            ini.setValue("MYSQL/PASSWORD", encrypt(app.path(), "старий"));
            ini.setValue("INTERFACE/PATH_LANGUAGE", "/opt/zuv/uk.qm");
            // The first installed style, so the stored value is an entry the list already has.
            ini.setValue("INTERFACE/STYLE", QStyleFactory::keys().first());
            ini.setValue("INTERFACE/COUNT_MSG", 7);
            ini.setValue("COMAND_RCLICK_SHOP/PATH_PROGRAM", "/usr/bin/ssh");
            ini.setValue("COMAND_RCLICK_SHOP/PARAM_PRG", "[{IP}]");
            ini.setValue("COMAND_RCLICK_KASS/PATH_PROGRAM0", "/usr/bin/vnc");
            ini.setValue("COMAND_RCLICK_KASS/PARAM_PRG0", "-v [{IP}]");
            ini.setValue("COMAND_LMOVE_KASS/PATH_PROGRAM0", "/usr/bin/ping");
            ini.setValue("COMAND_LMOVE_KASS/PARAM_PRG0", "-c1 [{IP}]");
            ini.setValue("UPDATER/IS_AUTOUPDATE", true);
            ini.setValue("DEFLOGIN/LOGIN", "ivan");
        }
        Receiver r;
        setting s(app.path(), &r);
        QCOMPARE(text(s, "ed_IP"), QString("10.1.1.1"));
        QCOMPARE(field<QSpinBox>(s, "sp_port")->value(), 3307);
        QCOMPARE(text(s, "ed_login"), QString("office"));
        QCOMPARE(text(s, "ed_pass"), QString("старий"));
        QCOMPARE(text(s, "ed_namebase"), QString("zuv"));
        QCOMPARE(field<QComboBox>(s, "cb_driver")->currentText(), QString("QPSQL"));
        QCOMPARE(text(s, "ed_pathlang"), QString("/opt/zuv/uk.qm"));
        QCOMPARE(field<QComboBox>(s, "cb_style")->currentText(), QStyleFactory::keys().first());
        QCOMPARE(text(s, "le_path_shop_rclick"), QString("/usr/bin/ssh"));
        QCOMPARE(text(s, "le_param_shop_rclick"), QString("[{IP}]"));
        // Device type 0 ("інше") is shown on opening.
        QCOMPARE(text(s, "le_path_kass_rclick"), QString("/usr/bin/vnc"));
        QCOMPARE(text(s, "le_param_kass_rclick"), QString("-v [{IP}]"));
        QCOMPARE(text(s, "le_path_kass_lmove"), QString("/usr/bin/ping"));
        QCOMPARE(text(s, "le_param_kass_lmove"), QString("-c1 [{IP}]"));

        // Edits every field that has a group in the file, then presses bt_ok inside the running
        // dialog.
        const int result = run(s, [&] {
            type(s, "ed_IP", "10.2.2.2");
            field<QSpinBox>(s, "sp_port")->setValue(3308);
            type(s, "ed_login", "каса");
            type(s, "ed_pass", "новий пароль");
            type(s, "ed_namebase", "zuv2");
            field<QComboBox>(s, "cb_driver")->setCurrentText("QMYSQL");
            type(s, "ed_pathlang", "/opt/zuv/en.qm");
            // Index 0 is the blank entry, which is saved as an empty STYLE.
            field<QComboBox>(s, "cb_style")->setCurrentIndex(0);
            type(s, "le_path_shop_rclick", "/usr/bin/rdp");
            type(s, "le_param_shop_rclick", "-h [{IP}]");
            click(s, "bt_ok");
        });
        QCOMPARE(result, 1);
        // userAtBase joins login and base name with "@", here "каса" and "zuv2".
        QCOMPARE(s.userAtBase, QString("каса@zuv2"));

        // Read after exec has returned; by then the dialog has written the file.
        QSettings ini(app.iniPath(), QSettings::IniFormat);
        QCOMPARE(ini.value("MYSQL/IP").toString(), QString("10.2.2.2"));
        QCOMPARE(ini.value("MYSQL/PORT").toInt(), 3308);
        QCOMPARE(ini.value("MYSQL/LOGIN").toString(), QString("каса"));
        QCOMPARE(ini.value("MYSQL/NAMEBASE").toString(), QString("zuv2"));
        QCOMPARE(ini.value("MYSQL/DRIVER").toString(), QString("QMYSQL"));
        const QString stored = ini.value("MYSQL/PASSWORD").toString();
        // The clear text must not appear in the file, yet must come back through the library's
        // mucrypt.
        QVERIFY(!stored.contains("новий"));
        QCOMPARE(decrypt(app.path(), stored), QString("новий пароль"));
        QCOMPARE(ini.value("INTERFACE/PATH_LANGUAGE").toString(), QString("/opt/zuv/en.qm"));
        QCOMPARE(ini.value("INTERFACE/STYLE").toString(), QString());
        // Keys without a field keep what was read.
        QCOMPARE(ini.value("INTERFACE/COUNT_MSG").toInt(), 7);
        // PREF_IDENTIFY and TRANSFER_MODE were never seeded, so these are values the dialog writes
        // on its own.
        QCOMPARE(ini.value("INTERFACE/PREF_IDENTIFY").toString(), QString("220"));
        QCOMPARE(ini.value("UPDATER/IS_AUTOUPDATE").toString(), QString("true"));
        QCOMPARE(ini.value("UPDATER/TRANSFER_MODE").toInt(), 1);
        QCOMPARE(ini.value("COMAND_RCLICK_SHOP/PATH_PROGRAM").toString(), QString("/usr/bin/rdp"));
        QCOMPARE(ini.value("COMAND_RCLICK_SHOP/PARAM_PRG").toString(), QString("-h [{IP}]"));
        QCOMPARE(ini.value("COMAND_RCLICK_KASS/PATH_PROGRAM0").toString(), QString("/usr/bin/vnc"));
        QCOMPARE(ini.value("DEFLOGIN/LOGIN").toString(), QString("ivan"));
        // DEFLOGIN survives the save untouched, and no ADMIN/PASSWORD is added.
        QVERIFY(!ini.contains("ADMIN/PASSWORD"));
    }

    // The four per-device fields follow the type selector; every entry typed
    // for any type is saved under its own key, whichever type is shown.
    void perDeviceTypePrograms()
    {
        zuvtest::TempAppDir app;
        Receiver r;
        setting s(app.path(), &r);
        auto *types = field<QComboBox>(s, "cb_comand_type_device");
        const int result = run(s, [&] {
            // Fills the four fields for each type with values tagged by its index, e.g. type 3
            // gets "/bin/r3" and "r 3 [{IP}]", so each saved key can be traced to its type.
            for (int i = 0; i < 6; ++i) {
                types->setCurrentIndex(i);
                type(s, "le_path_kass_rclick", QString("/bin/r%1").arg(i));
                type(s, "le_param_kass_rclick", QString("r %1 [{IP}]").arg(i));
                type(s, "le_path_kass_lmove", QString("/bin/l%1").arg(i));
                type(s, "le_param_kass_lmove", QString("l %1").arg(i));
            }
            // Back to "РРО": its entries are shown again; edit one, show "ПК".
            types->setCurrentIndex(2);
            QCOMPARE(text(s, "le_path_kass_rclick"), QString("/bin/r2"));
            QCOMPARE(text(s, "le_param_kass_lmove"), QString("l 2"));
            type(s, "le_path_kass_rclick", "/bin/edited2");
            types->setCurrentIndex(1);
            QCOMPARE(text(s, "le_path_kass_rclick"), QString("/bin/r1"));
            // Already live before any save.
            QCOMPARE(s.kassRMousPathPrg.at(2), QString("/bin/edited2"));
            // Typed while type 1 is shown, with no later switch. Its presence in the file shows
            // that saving also takes the fields of the type shown at that moment.
            type(s, "le_param_kass_rclick", "shown at save");
            click(s, "bt_ok");
        });
        QCOMPARE(result, 1);
        QSettings ini(app.iniPath(), QSettings::IniFormat);
        // Expected per index: type 2's path is the edited one, type 1's parameter is the one typed
        // before save, and every other value is as typed in the loop.
        for (int i = 0; i < 6; ++i) {
            const QString n = QString::number(i);
            QCOMPARE(ini.value("COMAND_RCLICK_KASS/PATH_PROGRAM" + n).toString(),
                     i == 2 ? QString("/bin/edited2") : QString("/bin/r%1").arg(i));
            QCOMPARE(ini.value("COMAND_RCLICK_KASS/PARAM_PRG" + n).toString(),
                     i == 1 ? QString("shown at save") : QString("r %1 [{IP}]").arg(i));
            QCOMPARE(ini.value("COMAND_LMOVE_KASS/PATH_PROGRAM" + n).toString(), QString("/bin/l%1").arg(i));
            QCOMPARE(ini.value("COMAND_LMOVE_KASS/PARAM_PRG" + n).toString(), QString("l %1").arg(i));
        }
        // Every key of every group the store owns is in the file.
        QStringList keys = ini.allKeys();
        keys.sort();
        QStringList expected{"MYSQL/IP", "MYSQL/PORT", "MYSQL/LOGIN", "MYSQL/NAMEBASE", "MYSQL/DRIVER", "MYSQL/PASSWORD",
                             "INTERFACE/PATH_LANGUAGE", "INTERFACE/STYLE", "INTERFACE/COUNT_MSG",
                             "INTERFACE/PREF_IDENTIFY", "COMAND_RCLICK_SHOP/PATH_PROGRAM",
                             "COMAND_RCLICK_SHOP/PARAM_PRG", "UPDATER/IS_AUTOUPDATE", "UPDATER/TRANSFER_MODE"};
        for (const char *g : {"COMAND_RCLICK_KASS", "COMAND_LMOVE_KASS"})
            for (int i = 0; i < 6; ++i)
                expected << QString("%1/PATH_PROGRAM%2").arg(g).arg(i) << QString("%1/PARAM_PRG%2").arg(g).arg(i);
        expected.sort();
        QCOMPARE(keys, expected);
    }

    // A driver or style the lists do not know is shown, selected and saved as it was.
    void unknownDriverAndStyle_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("style");
        QTest::newRow("unknown both") << "QMARIADB" << "NoSuchStyle";
        // An empty stored style should land on the leading blank entry.
        QTest::newRow("known driver, empty style") << "QODBC" << "";
    }
    void unknownDriverAndStyle()
    {
        QFETCH(QString, driver);
        QFETCH(QString, style);
        zuvtest::TempAppDir app;
        {
            QSettings ini(app.iniPath(), QSettings::IniFormat);
            ini.setValue("MYSQL/DRIVER", driver);
            ini.setValue("INTERFACE/STYLE", style);
        }
        Receiver r;
        setting s(app.path(), &r);
        // currentText must equal the stored value even when the list has no such entry.
        QCOMPARE(field<QComboBox>(s, "cb_driver")->currentText(), driver);
        QCOMPARE(field<QComboBox>(s, "cb_style")->currentText(), style);
        // Accepting without changes writes the unknown values back unchanged.
        QCOMPARE(run(s, [&] { click(s, "bt_ok"); }), 1);
        QSettings ini(app.iniPath(), QSettings::IniFormat);
        QCOMPARE(ini.value("MYSQL/DRIVER").toString(), driver);
        QCOMPARE(ini.value("INTERFACE/STYLE").toString(), style);
        // Another known entry can still be chosen.
        QCOMPARE(run(s, [&] {
                     field<QComboBox>(s, "cb_driver")->setCurrentText("QMYSQL");
                     click(s, "bt_ok");
                 }),
                 1);
        QCOMPARE(QSettings(app.iniPath(), QSettings::IniFormat).value("MYSQL/DRIVER").toString(), QString("QMYSQL"));
    }

    // A cancelled picker leaves field and value; a chosen file goes into both.
    void filePickers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("caption");
        // Columns: the button opening the picker, the edit it fills, the ini key and the picker's
        // caption. The device rows use suffix 3 because the test shows type 3.
        QTest::newRow("language") << "bt_pathlang" << "ed_pathlang" << "INTERFACE/PATH_LANGUAGE" << "Вибрати файл мови.";
        QTest::newRow("shop") << "pb_path_shop_rclick" << "le_path_shop_rclick" << "COMAND_RCLICK_SHOP/PATH_PROGRAM"
                              << "Вибрати програму.";
        QTest::newRow("device right click") << "pb_path_kass_rclick" << "le_path_kass_rclick"
                                            << "COMAND_RCLICK_KASS/PATH_PROGRAM3" << "Вибрати програму.";
        QTest::newRow("device drag") << "pb_path_kass_lmove" << "le_path_kass_lmove"
                                     << "COMAND_LMOVE_KASS/PATH_PROGRAM3" << "Вибрати програму.";
    }
    void filePickers()
    {
        QFETCH(QString, button);
        QFETCH(QString, edit);
        QFETCH(QString, key);
        QFETCH(QString, caption);
        zuvtest::TempAppDir app;
        // The stored file sits in its own subfolder, so the picker's starting folder can be told
        // apart from the application folder.
        QDir().mkpath(app.filePath("stored"));
        const QString storedPath = app.filePath("stored/old.qm");
        const QString chosen = app.filePath("chosen.qm");
        touch(storedPath);
        touch(chosen);
        // The temporary QSettings is destroyed at the end of the statement, which writes the key.
        QSettings(app.iniPath(), QSettings::IniFormat).setValue(key, storedPath);
        Receiver r;
        setting s(app.path(), &r);
        // Reads the dialog member behind the row's key; for the device rows it reads element 3,
        // matching the type shown.
        auto value = [&]() -> QString {
            if (key.startsWith("INTERFACE"))
                return s.pathLanguage;
            if (key.startsWith("COMAND_RCLICK_SHOP"))
                return s.shopRMousPathPrg;
            if (key.startsWith("COMAND_RCLICK_KASS"))
                return s.kassRMousPathPrg.at(3);
            return s.kassLMoveMousPathPrg.at(3);
        };
        auto *types = field<QComboBox>(s, "cb_comand_type_device");
        QString shownCaption, startDir;
        QCOMPARE(run(s, [&] {
                     // Shows type 3, so the device fields display the PATH_PROGRAM3 values seeded
                     // above.
                     types->setCurrentIndex(3);
                     QCOMPARE(text(s, qPrintable(edit)), storedPath);
                     // Registered before the click because the click opens the picker as a modal
                     // inside the running dialog.
                     answerPicker(QString(), &shownCaption, &startDir);
                     click(s, qPrintable(button));
                     click(s, "bt_ok");
                 }),
                 1);
        QCOMPARE(shownCaption, caption);
        // The picker opens in the folder of the path currently stored.
        QCOMPARE(startDir, app.filePath("stored"));
        QCOMPARE(text(s, qPrintable(edit)), storedPath);
        QCOMPARE(value(), storedPath);
        // A cancelled picker leaves the field, the member and the saved value as they were.
        QCOMPARE(QSettings(app.iniPath(), QSettings::IniFormat).value(key).toString(), storedPath);

        QCOMPARE(run(s, [&] {
                     // Type 3 is not selected again; the combo box keeps its selection between
                     // runs of the same dialog.
                     answerPicker(chosen);
                     click(s, qPrintable(button));
                     // The member takes the chosen path as soon as the picker closes, before
                     // bt_ok.
                     QCOMPARE(value(), chosen);
                     click(s, "bt_ok");
                 }),
                 1);
        QCOMPARE(text(s, qPrintable(edit)), chosen);
        QCOMPARE(QSettings(app.iniPath(), QSettings::IniFormat).value(key).toString(), chosen);
    }

    // Cancel puts the values back into the fields; Escape leaves the fields
    // as they were left. A stored port 0 shows and saves as 1.
    void cancelEscapeAndPort()
    {
        zuvtest::TempAppDir app;
        // Seeds only a port of 0, below the spin box's minimum.
        QSettings(app.iniPath(), QSettings::IniFormat).setValue("MYSQL/PORT", 0);
        Receiver r;
        setting s(app.path(), &r);
        // The member keeps the raw 0 while the spin box clamps the value to 1.
        QCOMPARE(s.dbPort, 0);
        QCOMPARE(field<QSpinBox>(s, "sp_port")->value(), 1);
        auto *types = field<QComboBox>(s, "cb_comand_type_device");

        QCOMPARE(run(s, [&] {
                     type(s, "ed_IP", "typed");
                     type(s, "le_param_kass_lmove", "typed");
                     click(s, "bt_cancel");
                 }),
                 0);
        // Cancel reloads the fields from the members: "localhost" is dbIp when MYSQL/IP is absent,
        // and the parameter is empty.
        QCOMPARE(text(s, "ed_IP"), QString("localhost"));
        QCOMPARE(text(s, "le_param_kass_lmove"), QString());
        QCOMPARE(s.dbIp, QString("localhost"));
        // Cancel writes nothing to the file.
        QVERIFY(!QSettings(app.iniPath(), QSettings::IniFormat).contains("MYSQL/IP"));

        QCOMPARE(run(s, [&] {
                     type(s, "ed_IP", "left typed");
                     // QDialog handles Escape by rejecting. Unlike bt_cancel, this path leaves the
                     // typed text in the field, and the member stays unchanged.
                     QTest::keyClick(&s, Qt::Key_Escape);
                 }),
                 0);
        QCOMPARE(text(s, "ed_IP"), QString("left typed"));
        QCOMPARE(s.dbIp, QString("localhost"));

        // A type switch stores what the fields showed, also when cancelled later.
        QCOMPARE(run(s, [&] {
                     // Switching from 4 back to 0 copies the typed path into element 4. The later
                     // cancel reloads the fields but does not undo that copy.
                     types->setCurrentIndex(4);
                     type(s, "le_path_kass_rclick", "/bin/nas");
                     types->setCurrentIndex(0);
                     click(s, "bt_cancel");
                 }),
                 0);
        QCOMPARE(s.kassRMousPathPrg.at(4), QString("/bin/nas"));

        // The cancel in the previous run put "localhost" back into ed_IP, so that value is saved
        // rather than the text left by Escape.
        QCOMPARE(run(s, [&] { click(s, "bt_ok"); }), 1);
        QSettings ini(app.iniPath(), QSettings::IniFormat);
        // The stored 0 went through the spin box and is saved as its clamped value of 1.
        QCOMPARE(ini.value("MYSQL/PORT").toInt(), 1);
        QCOMPARE(ini.value("MYSQL/IP").toString(), QString("localhost"));
        QCOMPARE(ini.value("COMAND_RCLICK_KASS/PATH_PROGRAM4").toString(), QString("/bin/nas"));
    }
};

// QTEST_MAIN creates the application object and runs every private slot, with its data rows, in
// turn. The moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSettingDialog)
#include "test_setting_dialog.moc"
