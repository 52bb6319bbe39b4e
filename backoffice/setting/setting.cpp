/*
 * Runs the back office's settings dialog over the settings file in the given folder. settingKeys
 * ties each INI section and key to a member, a default and flags, so zuvini::read and
 * zuvini::write move every entry at once, with Secret entries passing through the cipher built on
 * the libcloak functions. The constructor loads the library, reads the file and copies the values
 * into the fields. save copies the fields back, writes the file and closes with 1; cancel restores
 * the fields from the members and closes with 0. The device command fields show one index of four
 * parallel lists, and curTypeDevice names the index they currently hold; the Get/Set helpers that
 * take a folder open the file themselves.
 */
#include "setting.h"

#include "cloaknotice.h"
#include "ui_setting.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QScreen>
#include <QSettings>
#include <QStyleFactory>

#include "inikeys.h"
#include "ownfiles.h"
#include "qmessevent.h"
#include "zuvbversion.h"

namespace {

QString iniPath(const QString &folder)
{
    return folder + "/" + OwnFiles::kSettings;
}

// INI values come back as text: a boolean is false for "", "0" and "false".
bool readBool(const QSettings &s, const QString &key, bool def)
{
    return s.value(key, def).toBool();
}

// Selects the item of that text; a text the list lacks is added first, so a
// value it does not know is shown and saved back as it was.
void selectText(QComboBox *box, const QString &text)
{
    int i = box->findText(text);
    if (i < 0) {
        box->addItem(text);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
}

// M binds a key to one member of setting and L to a list member; the list rows also pass
// setting::DEVICE_TYPES.
#define M(path) ZUV_INI_MEMBER(setting, path)
#define L(list) ZUV_INI_LIST(setting, list)

// Every key of the back office's ZUV.ini but VERSION, read and written by
// this one table.
const zuvini::Key<setting> settingKeys[] = {
    {"MYSQL", "IP", "localhost", M(dbIp)},
    {"MYSQL", "PORT", 3306, M(dbPort)},
    {"MYSQL", "LOGIN", "user", M(dbLogin)},
    {"MYSQL", "NAMEBASE", "testbase", M(dbName)},
    {"MYSQL", "DRIVER", "QMYSQL", M(dbDriver)},
    // The default, too, passes through the library like a stored text.
    {"MYSQL", "PASSWORD", "vurm", M(dbPwd), zuvini::Secret},
    {"MYSQL", "TIMEOUT_MS", 60000, M(dbTimeoutMs), zuvini::ReadOnly},
    // The seeded administrator: the dialog has no field for them.
    {"ADMIN", "PASSWORD", "", M(adminPwd), zuvini::Secret | zuvini::ClearDefault | zuvini::ReadOnly},
    {"ADMIN", "KEY", "5512836158", M(adminKey), zuvini::ReadOnly},
    {"INTERFACE", "PATH_LANGUAGE", "", M(pathLanguage)},
    {"INTERFACE", "COUNT_MSG", 100, M(countMsg)},
    {"INTERFACE", "STYLE", "", M(style)},
    {"INTERFACE", "PREF_IDENTIFY", "220", M(prefIdentify)},
    {"COMAND_RCLICK_SHOP", "PATH_PROGRAM", "", M(shopRMousPathPrg)},
    {"COMAND_RCLICK_SHOP", "PARAM_PRG", "", M(shopRMousParamPrg)},
    {"COMAND_RCLICK_KASS", "PATH_PROGRAM", "", L(kassRMousPathPrg), zuvini::Plain, setting::DEVICE_TYPES},
    {"COMAND_RCLICK_KASS", "PARAM_PRG", "", L(kassRMousParamPrg), zuvini::Plain, setting::DEVICE_TYPES},
    {"COMAND_LMOVE_KASS", "PATH_PROGRAM", "", L(kassLMoveMousPathPrg), zuvini::Plain, setting::DEVICE_TYPES},
    {"COMAND_LMOVE_KASS", "PARAM_PRG", "", L(kassLMoveMousParamPrg), zuvini::Plain, setting::DEVICE_TYPES},
    {"UPDATER", "IS_AUTOUPDATE", false, M(isAutoUpdate)},
    {"UPDATER", "TRANSFER_MODE", true,
     [](setting &s, int) { return zuvini::Ref::flagInt(s.transferMode); }},
    {"UPDATER", "HOST", "localhost", M(updHost), zuvini::ReadOnly},
    {"UPDATER", "PORT", 21, M(updPort), zuvini::ReadOnly},
    {"UPDATER", "LOGIN", "zuv", M(updLogin), zuvini::ReadOnly},
    {"UPDATER", "PASSWORD", "qiv", M(updPwd), zuvini::Secret | zuvini::ClearDefault | zuvini::ReadOnly},
    {"UPDATER", "PUBLIC_KEY", "", M(updPublicKey), zuvini::ReadOnly},
    {"UPDATER", "TIMEOUT_MS", 30000, M(updTimeoutMs), zuvini::ReadOnly},
    {"UPDATER", "FOLDER", "deb64", M(updFolder), zuvini::ReadOnly},
};

#undef M
#undef L

} // namespace

QString setting::mysqlOptions(int timeoutMs, bool reconnect)
{
    // whole seconds, at least one: 0 would mean no limit at all
    const int seconds = qMax(1, int((qint64(qMax(timeoutMs, 0)) + 999) / 1000));
    // %1 takes the optional reconnect option and every %2 the seconds. With reconnect and 60000 ms
    // this gives "MYSQL_OPT_RECONNECT=1;CLIENT_INTERACTIVE=1;MYSQL_OPT_CONNECT_TIMEOUT=60;…", with
    // the read and write timeouts also at 60.
    return QStringLiteral("%1CLIENT_INTERACTIVE=1;MYSQL_OPT_CONNECT_TIMEOUT=%2;MYSQL_OPT_READ_TIMEOUT=%2;"
                          "MYSQL_OPT_WRITE_TIMEOUT=%2")
        .arg(reconnect ? QStringLiteral("MYSQL_OPT_RECONNECT=1;") : QString())
        .arg(seconds);
}

setting::setting(QString folder, QWidget *parent)
    : QDialog(parent), ui(new Ui::setting), library(nullptr), receiver(parent)
{
    ui->setupUi(this);
    ui->tabWidget->setCurrentWidget(ui->tab_5);
    ui->tabWidget_2->setCurrentWidget(ui->tab_6);
    ZUV_POST(receiver, MSG_DEBUG, "In constructor setting");
    fileSetting = iniPath(folder);

    // Centres the dialog on the primary screen's available area; with no screen, the position is
    // left unchanged.
    if (QScreen *scr = QGuiApplication::primaryScreen()) {
        const QRect area = scr->availableGeometry();
        move(area.center().x() - width() / 2, area.center().y() - height() / 2);
    }

    ZUV_POST(receiver, MSG_DEBUG, "In constructor setting load library");
    library = new QLibrary(folder + "/libcloak", this);
    if (library->load()) {
        // Either function may resolve to null; cipher and decryptStored check them before every
        // call.
        fnMcrypt = reinterpret_cast<CryptFn>(library->resolve("mcrypt"));
        fnMucrypt = reinterpret_cast<CryptFn>(library->resolve("mucrypt"));
    } else {
        ZUV_POST(receiver, MSG_WARNING,
                 QString("Не вдалося завантажити криптографічну бібліотеку.") + "\n"
                     + "Це означає що пароль буде збережено без шифрування" + "\n"
                     + "та не вдасться розшифрувати вже зашифрований пароль в налаштуваннях!");
    }

    ui->cb_driver->addItems({"QDB2", "QIBASE", "QMYSQL", "QOCI", "QODBC", "QPSQL", "QSQLITE", "QSQLITE2", "QTDS"});
    // The empty first entry stands for no style chosen, so an unset STYLE selects it instead of
    // being added.
    ui->cb_style->addItem(QString());
    ui->cb_style->addItems(QStyleFactory::keys());

    ZUV_POST(receiver, MSG_DEBUG, "In constructor setting read file seting");
    // The file is read before fieldsFromValues so that the fields show the stored values.
    ReadSetting(fileSetting);

    fieldsFromValues();
    const QStringList types{tr("інше"), tr("ПК"), tr("РРО"), tr("Відеосервер Avtech"), tr("NAS-PC"),
                            tr("NVR-Hikvision")};
    // Each type's item data is its position, and the same position indexes the four device command
    // lists.
    for (int i = 0; i < types.size(); ++i)
        ui->cb_comand_type_device->addItem(types.at(i), i);
    ui->cb_comand_type_device->setCurrentIndex(0);
    // curTypeDevice is set before the signal is connected, so the first type change stores the
    // shown fields under index 0.
    curTypeDevice = ui->cb_comand_type_device->currentIndex();
    deviceFieldsFromLists(curTypeDevice);

    ZUV_POST(receiver, MSG_DEBUG, "In constructor setting connect SIGNAL SLOT");
    connect(ui->bt_ok, &QPushButton::clicked, this, &setting::save);
    connect(ui->bt_cancel, &QPushButton::clicked, this, &setting::cancel);
    connect(ui->bt_pathlang, &QPushButton::clicked, this, &setting::DialogPathLang);
    connect(ui->pb_path_shop_rclick, &QPushButton::clicked, this, &setting::DialogShopRMousPathPrg);
    connect(ui->pb_path_kass_rclick, &QPushButton::clicked, this, &setting::DialogKassRMousPathPrg);
    connect(ui->pb_path_kass_lmove, &QPushButton::clicked, this, &setting::DialogKassLMoveMousPathPrg);
    // Connected last, so filling and selecting the type combo above does not call
    // ChangeTypeDevice.
    connect(ui->cb_comand_type_device, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &setting::ChangeTypeDevice);
}

setting::~setting()
{
    ZUV_POST(receiver, MSG_DEBUG, "In destructor ~setting");
    delete ui;
}

void setting::resizeEvent(QResizeEvent *)
{
}

void setting::ReadSetting(QString fileName)
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::ReadSetting");
    QSettings s(fileName, QSettings::IniFormat);
    zuvini::read(s, settingKeys, *this, cipher());
    // For example, the defaults give "user@testbase".
    userAtBase = dbLogin + "@" + dbName;
}

// With the library present a password never goes into the file in clear:
// when it cannot be encrypted the stored one is kept.
zuvini::Cipher setting::cipher()
{
    zuvini::Cipher c;
    // Both functions ignore the key name and use decryptStored and the library for every secret.
    c.decrypt = [this](const QString &stored, const char *) { return decryptStored(stored); };
    c.encrypt = [this](const QString &clear, const char *, QString *stored) {
        // With no library loaded, the password is stored as clear text and true is returned, with
        // a warning.
        if (!library->isLoaded()) {
            ZUV_POST(receiver, MSG_WARNING, "Помилка виклику фунції шифрування паолю");
            *stored = clear;
            return true;
        }
        *stored = fnMcrypt ? fnMcrypt(clear) : QString();
        // A missing encrypt function and an empty result are treated alike. A key notice from the
        // library, when there is one, is reported as critical before the warning.
        if (stored->isEmpty()) {
            const QString keyNotice = cloakKeyNotice(library);
            if (!keyNotice.isEmpty())
                ZUV_POST(receiver, MSG_CRITICAL, keyNotice);
            ZUV_POST(receiver, MSG_WARNING, "Помилка виклику фунції шифрування паолю");
            return false;
        }
        return true;
    };
    return c;
}

QString setting::decryptStored(const QString &stored)
{
    // Without the decrypt function, the stored text is used as it is.
    if (!fnMucrypt) {
        ZUV_POST(receiver, MSG_WARNING, "Помилка виклику фунції розшифровки паолю");
        return stored;
    }
    const QString clear = fnMucrypt(stored);
    const QString keyNotice = cloakKeyNotice(library);
    // Only a null result means failure: a password that decrypts to empty text is returned as
    // such. A failure returns an empty string, not the stored text.
    if (clear.isNull()) {
        if (!keyNotice.isEmpty())
            ZUV_POST(receiver, MSG_CRITICAL, keyNotice);
        // Not ours or altered: an error, and the stored text is no password.
        ZUV_POST(receiver, MSG_WARNING, "Помилка виклику фунції розшифровки паолю");
        return QString("");
    }
    return clear;
}

void setting::WriteSetting(QString fileName)
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::WriteSetting");
    QSettings s(fileName, QSettings::IniFormat);
    zuvini::write(s, settingKeys, *this, cipher());
}

QString setting::GetPathLanguage(QString folder)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
    // Reads the one key straight from the file, without settingKeys and its default table.
    return s.value("INTERFACE/PATH_LANGUAGE", "").toString();
}

QString setting::GetStyle(QString folder)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
    return s.value("INTERFACE/STYLE", "").toString();
}

void setting::SetStyle(QString folder, QString style)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
    s.setValue("INTERFACE/STYLE", style);
}

bool setting::GetAutoupdate(QString folder)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
    return readBool(s, "UPDATER/IS_AUTOUPDATE", false);
}

QString setting::GetVersion(QString folder)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
    return s.value("VERSION/VERSION", "").toString();
}

void setting::SetCurVersion(QString folder)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
    // Stamps the file with this build's version.
    s.setValue("VERSION/VERSION", QStringLiteral(ZUVB_VERSION));
}

int setting::exec()
{
    return QDialog::exec();
}

void setting::closeEvent(QCloseEvent *event)
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::closeEvent. if type()==QCloseEvent::Close");
    event->accept();
}

void setting::fieldsFromValues()
{
    // Only the fields with a single value are set here; the device fields come from
    // deviceFieldsFromLists. The password field gets the decrypted text.
    ui->ed_pathlang->setText(pathLanguage);
    selectText(ui->cb_style, style);
    ui->ed_IP->setText(dbIp);
    ui->sp_port->setValue(dbPort);
    ui->ed_login->setText(dbLogin);
    ui->ed_pass->setText(dbPwd);
    ui->ed_namebase->setText(dbName);
    selectText(ui->cb_driver, dbDriver);
    ui->le_path_shop_rclick->setText(shopRMousPathPrg);
    ui->le_param_shop_rclick->setText(shopRMousParamPrg);
}

void setting::deviceFieldsFromLists(int index)
{
    // Only the first list's size is checked. The other three are read with value(), which gives an
    // empty string when they are shorter. An index out of range clears all four fields.
    if (index >= 0 && index < kassRMousPathPrg.size()) {
        ui->le_path_kass_rclick->setText(kassRMousPathPrg.at(index));
        ui->le_param_kass_rclick->setText(kassRMousParamPrg.value(index));
        ui->le_path_kass_lmove->setText(kassLMoveMousPathPrg.value(index));
        ui->le_param_kass_lmove->setText(kassLMoveMousParamPrg.value(index));
    } else {
        ui->le_path_kass_rclick->clear();
        ui->le_param_kass_rclick->clear();
        ui->le_path_kass_lmove->clear();
        ui->le_param_kass_lmove->clear();
    }
}

void setting::deviceFieldsToLists(int index)
{
    // An index out of range drops what the fields hold.
    if (index < 0 || index >= kassRMousPathPrg.size())
        return;
    kassRMousPathPrg[index] = ui->le_path_kass_rclick->text();
    kassRMousParamPrg[index] = ui->le_param_kass_rclick->text();
    kassLMoveMousPathPrg[index] = ui->le_path_kass_lmove->text();
    kassLMoveMousParamPrg[index] = ui->le_param_kass_lmove->text();
}

void setting::ChangeTypeDevice(int index)
{
    // The fields still hold curTypeDevice's values, so they are stored under that index before the
    // new index's values are shown. A new index of -1 skips the storing and still becomes
    // curTypeDevice.
    if (index >= 0 && index < kassRMousPathPrg.size())
        deviceFieldsToLists(curTypeDevice);
    deviceFieldsFromLists(index);
    curTypeDevice = index;
}

void setting::save()
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::save()");
    // A refusal leaves the dialog open with its fields unchanged.
    if (viewOnly) {
        ZUV_POST(receiver, MSG_WARNING, tr("У доступі відмовлено!"));
        return;
    }
    dbIp = ui->ed_IP->text();
    dbPort = ui->sp_port->value();
    dbLogin = ui->ed_login->text();
    dbPwd = ui->ed_pass->text();
    dbName = ui->ed_namebase->text();
    dbDriver = ui->cb_driver->currentText();
    pathLanguage = ui->ed_pathlang->text();
    style = ui->cb_style->currentText();
    shopRMousPathPrg = ui->le_path_shop_rclick->text();
    shopRMousParamPrg = ui->le_param_shop_rclick->text();
    // Fields of the shown device type are stored here, because otherwise only a type change moves
    // them into the lists.
    deviceFieldsToLists(ui->cb_comand_type_device->currentIndex());
    WriteSetting(fileSetting);
    // Recomputed because the login or the base name may have changed.
    userAtBase = dbLogin + "@" + dbName;
    done(1);
}

void setting::cancel()
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::cancel()");
    fieldsFromValues();
    deviceFieldsFromLists(ui->cb_comand_type_device->currentIndex());
    done(0);
}

QString setting::pickFile(const QString &current, const QString &caption, const QString &filter)
{
    // The picker starts at the current value, or in the settings file's folder when there is none.
    const QString start = current.isEmpty() ? QFileInfo(fileSetting).absolutePath() : current;
    return QFileDialog::getOpenFileName(this, caption, start, filter);
}

// A cancelled picker changes neither the value nor the field.
void setting::DialogPathLang()
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::DialogPathLang()");
    const QString name = pickFile(pathLanguage, tr("Вибрати файл мови."), tr("Файл перекладу (*.qm)"));
    if (name.isEmpty())
        return;
    pathLanguage = name;
    ui->ed_pathlang->setText(name);
}

void setting::DialogShopRMousPathPrg()
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::DialogShopRMousPathPrg()");
    const QString name = pickFile(shopRMousPathPrg, tr("Вибрати програму."), "*.* (*.*)");
    if (name.isEmpty())
        return;
    shopRMousPathPrg = name;
    ui->le_path_shop_rclick->setText(name);
}

void setting::DialogKassRMousPathPrg()
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::DialogKassRMousPathPrg()");
    const int i = ui->cb_comand_type_device->currentIndex();
    // With no valid device type selected, no picker opens.
    if (i < 0 || i >= kassRMousPathPrg.size())
        return;
    const QString name = pickFile(kassRMousPathPrg.at(i), tr("Вибрати програму."), "*.* (*.*)");
    if (name.isEmpty())
        return;
    kassRMousPathPrg[i] = name;
    ui->le_path_kass_rclick->setText(name);
}

void setting::DialogKassLMoveMousPathPrg()
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::DialogKassLMoveMousPathPrg()");
    const int i = ui->cb_comand_type_device->currentIndex();
    if (i < 0 || i >= kassLMoveMousPathPrg.size())
        return;
    const QString name = pickFile(kassLMoveMousPathPrg.at(i), tr("Вибрати програму."), "*.* (*.*)");
    if (name.isEmpty())
        return;
    kassLMoveMousPathPrg[i] = name;
    ui->le_path_kass_lmove->setText(name);
}
