#include "setting.h"
#include "ui_setting.h"

#include <QLibrary>
#include <QSettings>

#include "qmessevent.h"
#include "zuvbversion.h"

namespace {

QString iniPath(const QString &folder)
{
    return folder + "/ZUV.ini";
}

// INI values come back as text: a boolean is false for "", "0" and "false".
bool readBool(const QSettings &s, const QString &key, bool def)
{
    return s.value(key, def).toBool();
}

} // namespace

setting::setting(QString folder, QWidget *parent)
    : QDialog(parent), ui(new Ui::setting), library(nullptr), receiver(parent)
{
    ui->setupUi(this);
    ZUV_POST(receiver, MSG_DEBUG, "In constructor setting");
    fileSetting = folder + "/ZUV.ini";

    ZUV_POST(receiver, MSG_DEBUG, "In constructor setting load library");
    library = new QLibrary(folder + "/libcloak", this);
    if (library->load()) {
        fnMcrypt = reinterpret_cast<CryptFn>(library->resolve("mcrypt"));
        fnMucrypt = reinterpret_cast<CryptFn>(library->resolve("mucrypt"));
    } else {
        ZUV_POST(receiver, MSG_WARNING,
                 QString("Не вдалося завантажити криптографічну бібліотеку.") + "\n"
                     + "Це означає що пароль буде збережено без шифрування" + "\n"
                     + "та не вдасться розшифрувати вже зашифрований пароль в налаштуваннях!");
    }

    ZUV_POST(receiver, MSG_DEBUG, "In constructor setting read file seting");
    ReadSetting(fileSetting);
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

    s.beginGroup("MYSQL");
    dbIp = s.value("IP", "localhost").toString();
    dbPort = s.value("PORT", 3306).toInt();
    dbLogin = s.value("LOGIN", "user").toString();
    dbName = s.value("NAMEBASE", "testbase").toString();
    dbDriver = s.value("DRIVER", "QMYSQL").toString();
    const QString stored = s.value("PASSWORD", "vurm").toString();
    if (fnMucrypt) {
        const QString clear = fnMucrypt(stored);
        if (clear.isNull()) {
            // Not ours or altered: an error, and the stored text is no password.
            ZUV_POST(receiver, MSG_WARNING, "Помилка виклику фунції розшифровки паолю");
            dbPwd = QString("");
        } else {
            dbPwd = clear;
        }
    } else {
        ZUV_POST(receiver, MSG_WARNING, "Помилка виклику фунції розшифровки паолю");
        dbPwd = stored;
    }
    s.endGroup();

    s.beginGroup("INTERFACE");
    pathLanguage = s.value("PATH_LANGUAGE", "").toString();
    countMsg = s.value("COUNT_MSG", 100).toInt();
    style = s.value("STYLE", "").toString();
    prefIdentify = s.value("PREF_IDENTIFY", "220").toString();
    s.endGroup();

    userAtBase = dbLogin + "@" + dbName;

    s.beginGroup("COMAND_RCLICK_SHOP");
    shopRMousPathPrg = s.value("PATH_PROGRAM", "").toString();
    shopRMousParamPrg = s.value("PARAM_PRG", "").toString();
    s.endGroup();

    s.beginGroup("COMAND_RCLICK_KASS");
    for (int i = 0; i < DEVICE_TYPES; ++i) {
        kassRMousPathPrg.append(s.value("PATH_PROGRAM" + QString::number(i), "").toString());
        kassRMousParamPrg.append(s.value("PARAM_PRG" + QString::number(i), "").toString());
    }
    s.endGroup();

    s.beginGroup("COMAND_LMOVE_KASS");
    for (int i = 0; i < DEVICE_TYPES; ++i) {
        kassLMoveMousPathPrg.append(s.value("PATH_PROGRAM" + QString::number(i), "").toString());
        kassLMoveMousParamPrg.append(s.value("PARAM_PRG" + QString::number(i), "").toString());
    }
    s.endGroup();

    s.beginGroup("UPDATER");
    isAutoUpdate = readBool(s, "IS_AUTOUPDATE", false);
    transferMode = readBool(s, "TRANSFER_MODE", true) ? 1 : 0;
    s.endGroup();
}

void setting::WriteSetting(QString fileName)
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::WriteSetting");
    QSettings s(fileName, QSettings::IniFormat);

    s.beginGroup("MYSQL");
    s.setValue("IP", dbIp);
    s.setValue("PORT", dbPort);
    s.setValue("LOGIN", dbLogin);
    s.setValue("NAMEBASE", dbName);
    s.setValue("DRIVER", dbDriver);
    if (library->isLoaded()) {
        const QString stored = fnMcrypt ? fnMcrypt(dbPwd) : QString();
        // With the library present a password never goes into the file in
        // clear: when it cannot be encrypted the stored one is kept.
        if (stored.isEmpty())
            ZUV_POST(receiver, MSG_WARNING, "Помилка виклику фунції шифрування паолю");
        else
            s.setValue("PASSWORD", stored);
    } else {
        s.setValue("PASSWORD", dbPwd);
        ZUV_POST(receiver, MSG_WARNING, "Помилка виклику фунції шифрування паолю");
    }
    s.endGroup();

    s.beginGroup("INTERFACE");
    s.setValue("PATH_LANGUAGE", pathLanguage);
    s.setValue("STYLE", style);
    s.setValue("COUNT_MSG", countMsg);
    s.setValue("PREF_IDENTIFY", prefIdentify);
    s.endGroup();

    s.beginGroup("COMAND_RCLICK_SHOP");
    s.setValue("PATH_PROGRAM", shopRMousPathPrg);
    s.setValue("PARAM_PRG", shopRMousParamPrg);
    s.endGroup();

    s.beginGroup("COMAND_RCLICK_KASS");
    for (int i = 0; i < DEVICE_TYPES; ++i) {
        s.setValue("PATH_PROGRAM" + QString::number(i), kassRMousPathPrg.value(i));
        s.setValue("PARAM_PRG" + QString::number(i), kassRMousParamPrg.value(i));
    }
    s.endGroup();

    s.beginGroup("COMAND_LMOVE_KASS");
    for (int i = 0; i < DEVICE_TYPES; ++i) {
        s.setValue("PATH_PROGRAM" + QString::number(i), kassLMoveMousPathPrg.value(i));
        s.setValue("PARAM_PRG" + QString::number(i), kassLMoveMousParamPrg.value(i));
    }
    s.endGroup();

    s.beginGroup("UPDATER");
    s.setValue("IS_AUTOUPDATE", isAutoUpdate);
    s.setValue("TRANSFER_MODE", transferMode ? 1 : 0);
    s.endGroup();
}

QString setting::GetPathLanguage(QString folder)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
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
    s.setValue("VERSION/VERSION", QStringLiteral(ZUVB_VERSION));
}
