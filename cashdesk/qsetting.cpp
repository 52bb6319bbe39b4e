#include "qsetting.h"

#include "cloaknotice.h"

#include <QDir>
#include <QLibrary>
#include <QMutexLocker>
#include <QSettings>
#include <QVariant>

#include <cmath>
#include <limits>

#include "qmessevent.h"
#include "qqestion.h"

namespace {
const char *const kIniName = "ZUV.ini";
const char *const kDefaultPassword = "qiv";
}

qsetting::qsetting(QLogger *logger, QString dir, QWidget *parent)
    : QDialog(parent), log(logger), parentWidget(parent)
{
    ZUV_LOG(log, QLogger::LOG_DEBUG, "In constructor setting");
    settingsPath = dir + "/" + kIniName;
    resync = false;
    weightTries = 5;
    bindCryptLibrary(dir);
    ReadSetting(settingsPath);
}

qsetting::~qsetting()
{
    ZUV_LOG(log, QLogger::LOG_DEBUG, "In deconstructor setting");
    // Deleting the handle leaves the library loaded.
    delete cryptLib;
}

void qsetting::bindCryptLibrary(const QString &dir)
{
    fnCrypt = nullptr;
    fnUncrypt = nullptr;
    cryptLib = new QLibrary(dir + "/libcloak");
    if (!cryptLib->load()) {
        const QString text = tr("Не вдалося завантажити криптографічну бібліотеку.") + "\n"
                             + tr("Пароль буде збережено без шифрування") + "\n"
                             + tr("та не вдасться розшифрувати вже зашифрований пароль!");
        ZUV_LOG(log, QLogger::LOG_WARNING, text);
        QQestion::question(parentWidget, tr("Попередження"), text, true);
        return;
    }
    fnCrypt = reinterpret_cast<CryptFn>(cryptLib->resolve("mcrypt"));
    fnUncrypt = reinterpret_cast<CryptFn>(cryptLib->resolve("mucrypt"));
}

void qsetting::reportPasswordError(const QString &text)
{
    ZUV_LOG(log, QLogger::LOG_CRITICAL, text);
    ZUV_POST(parentWidget, MSG_CRITICAL, text);
}

// The stored value of a PASSWORD key as the clear password. An absent key is
// the built-in default, which was never enciphered. A stored text that does
// not decipher is an error: it is never used as the password itself.
QString qsetting::readPassword(const QVariant &stored, const char *group)
{
    if (!stored.isValid())
        return QString::fromLatin1(kDefaultPassword);
    if (!isCryptUsable())
        return stored.toString();
    const QString clear = fnUncrypt(stored.toString());
    const QString keyNotice = cloakKeyNotice(cryptLib);
    if (clear.isNull()) {
        if (!keyNotice.isEmpty())
            reportPasswordError(keyNotice);
        reportPasswordError(tr("Не вдалося розшифрувати пароль групи %1 у ZUV.ini.").arg(group) + "\n"
                            + tr("Введіть пароль у налаштуваннях ще раз."));
        return QString("");
    }
    return clear;
}

void qsetting::ReadSetting(QString path)
{
    ZUV_LOG(log, QLogger::LOG_DEBUG, "In qsetting::ReadSetting");
    QSettings ini(path, QSettings::IniFormat);
    QMutexLocker lock(&mutex);

    ini.beginGroup("F_WEIGHT");
    weight.isUsed = ini.value("IS_USED", true).toBool();
    weight.handModIfError = ini.value("HAND_MOD_IF_ERROR", true).toBool();
    weight.nameDriver = ini.value("NAME_DRIVER", "").toString();
    weight.namePort = ini.value("NAME_PORT", "").toString();
    weight.dataBit = ini.value("DATA_BIT", 8).toInt();
    weight.baud = ini.value("BAUD", 9600).toInt();
    weight.stopBit = ini.value("STOPBIT", 1).toInt();
    weight.parity = ini.value("PARITY", 0).toInt();
    weight.followControl = ini.value("FOLLOW_CONTROL", 0).toInt();
    weight.timeQestionMs = ini.value("TIME_QESTION_MS", 800).toUInt();
    ini.endGroup();

    ini.beginGroup("F_PRINTER");
    printer.nameDriver = ini.value("NAME_DRIVER", "default").toString();
    printer.ip = ini.value("IP", "0.0.0.0").toString();
    printer.ipPort = ini.value("IP_PORT", 80).toUInt();
    printer.namePortPrint = ini.value("NAME_PORT_PRINT", "").toString();
    printer.dataBit = ini.value("DATA_BIT", 8).toInt();
    printer.baud = ini.value("BAUD", 9600).toInt();
    printer.stopBit = ini.value("STOPBIT", 1).toInt();
    printer.paperWidth = ini.value("PAPER_WIDTH", 57).toInt();
    printer.font = ini.value("FONT", 5).toInt();
    ini.endGroup();

    ini.beginGroup("F_KASSA");
    kassa.idkass = ini.value("IDKASS", 0).toUInt();
    kassa.timeSendMs = ini.value("TIME_SEND_MS", 600000).toUInt();
    kassa.prefCln = ini.value("PREF_CLN", "250").toString();
    kassa.prefIdentify = ini.value("PREF_IDENTIFY", "220").toString();
    kassa.noUseDiv = ini.value("NOUSEDIV", true).toBool();
    kassa.identify = ini.value("IDENTIFY", true).toBool();
    kassa.enablePaymentCard = ini.value("ENABLE_PAYMENT_CARD", false).toBool();
    kassa.enablePaymentCert = ini.value("ENABLE_PAYMENT_CERT", false).toBool();
    kassa.enablePaymentBonus = ini.value("ENABLE_PAYMENT_BONUS", false).toBool();
    cashAllowed = true;
    ini.endGroup();

    ini.beginGroup("F_MYSQL_LOCAL");
    mysqlLocal.ip = ini.value("IP", "127.0.0.1").toString();
    mysqlLocal.port = ini.value("PORT", 3306).toInt();
    mysqlLocal.login = ini.value("LOGIN", "zuv").toString();
    mysqlLocal.password = readPassword(ini.value("PASSWORD"), "F_MYSQL_LOCAL");
    mysqlLocal.nameBase = ini.value("NAMEBASE", "zuvf").toString();
    mysqlLocal.driver = ini.value("DRIVER", "QMYSQL").toString();
    ini.endGroup();

    ini.beginGroup("F_MYSQL_GLOBAL");
    mysqlGlobal.priorytyIp = ini.value("PRIORYTY_IP", "0.0.0.0").toString();
    mysqlGlobal.priorytyPort = ini.value("PRIORYTY_PORT", 3306).toInt();
    mysqlGlobal.timeoutPrioryty = ini.value("TIMEOUT_PRIORYTY", 100).toUInt();
    mysqlGlobal.rezervIp = ini.value("REZERV_IP", "").toString();
    mysqlGlobal.rezervPort = ini.value("REZERV_PORT", 3306).toInt();
    mysqlGlobal.timeoutRezerv = ini.value("TIMEOUT_REZERV", 1000).toUInt();
    mysqlGlobal.login = ini.value("LOGIN", "zuv").toString();
    mysqlGlobal.password = readPassword(ini.value("PASSWORD"), "F_MYSQL_GLOBAL");
    mysqlGlobal.nameBase = ini.value("NAMEBASE", "test_zuv").toString();
    mysqlGlobal.driver = ini.value("DRIVER", "QMYSQL").toString();
    ini.endGroup();

    ini.beginGroup("F_INTERFACE");
    iface.pathLanguage = ini.value("PATH_LANGUAGE", "").toString();
    iface.fullScreenMode = ini.value("FULL_SCREEN_MODE", true).toBool();
    ini.endGroup();
}

void qsetting::WriteSetting(QString path)
{
    ZUV_LOG(log, QLogger::LOG_DEBUG, "In setting::WriteSetting");
    QSettings ini(path, QSettings::IniFormat);
    QMutexLocker lock(&mutex);

    // With the library usable a password is written enciphered or not at
    // all (the file keeps its previous value); without it in clear, as the
    // warning at start-up said.
    auto writePassword = [this, &ini](const QString &clear, const char *group) {
        if (!isCryptUsable()) {
            ini.setValue("PASSWORD", clear);
            return;
        }
        const QString stored = fnCrypt ? fnCrypt(clear) : QString();
        const QString keyNotice = cloakKeyNotice(cryptLib);
        if (stored.isNull()) {
            if (!keyNotice.isEmpty())
                reportPasswordError(keyNotice);
            reportPasswordError(tr("Не вдалося зашифрувати пароль групи %1; пароль не збережено.").arg(group));
            return;
        }
        ini.setValue("PASSWORD", stored);
    };

    ini.beginGroup("F_WEIGHT");
    ini.setValue("IS_USED", weight.isUsed);
    ini.setValue("HAND_MOD_IF_ERROR", weight.handModIfError);
    ini.setValue("NAME_DRIVER", weight.nameDriver);
    ini.setValue("NAME_PORT", weight.namePort);
    ini.setValue("DATA_BIT", weight.dataBit);
    ini.setValue("BAUD", weight.baud);
    ini.setValue("STOPBIT", weight.stopBit);
    ini.setValue("PARITY", weight.parity);
    ini.setValue("FOLLOW_CONTROL", weight.followControl);
    ini.setValue("TIME_QESTION_MS", weight.timeQestionMs);
    ini.endGroup();

    ini.beginGroup("F_PRINTER");
    ini.setValue("NAME_DRIVER", printer.nameDriver);
    ini.setValue("IP", printer.ip);
    ini.setValue("IP_PORT", static_cast<int>(printer.ipPort));
    ini.setValue("NAME_PORT_PRINT", printer.namePortPrint);
    ini.setValue("DATA_BIT", printer.dataBit);
    ini.setValue("BAUD", printer.baud);
    ini.setValue("STOPBIT", printer.stopBit);
    ini.setValue("PAPER_WIDTH", printer.paperWidth);
    ini.setValue("FONT", printer.font);
    ini.endGroup();

    ini.beginGroup("F_KASSA");
    ini.setValue("IDKASS", kassa.idkass);
    ini.setValue("TIME_SEND_MS", kassa.timeSendMs);
    ini.setValue("PREF_CLN", kassa.prefCln);
    ini.setValue("PREF_IDENTIFY", kassa.prefIdentify);
    ini.setValue("NOUSEDIV", kassa.noUseDiv);
    ini.setValue("IDENTIFY", kassa.identify);
    ini.setValue("ENABLE_PAYMENT_CARD", kassa.enablePaymentCard);
    ini.setValue("ENABLE_PAYMENT_CERT", kassa.enablePaymentCert);
    ini.setValue("ENABLE_PAYMENT_BONUS", kassa.enablePaymentBonus);
    ini.endGroup();

    ini.beginGroup("F_MYSQL_LOCAL");
    ini.setValue("IP", mysqlLocal.ip);
    ini.setValue("PORT", mysqlLocal.port);
    ini.setValue("LOGIN", mysqlLocal.login);
    writePassword(mysqlLocal.password, "F_MYSQL_LOCAL");
    ini.setValue("NAMEBASE", mysqlLocal.nameBase);
    ini.setValue("DRIVER", mysqlLocal.driver);
    ini.endGroup();

    ini.beginGroup("F_MYSQL_GLOBAL");
    ini.setValue("PRIORYTY_IP", mysqlGlobal.priorytyIp);
    ini.setValue("PRIORYTY_PORT", mysqlGlobal.priorytyPort);
    ini.setValue("TIMEOUT_PRIORYTY", mysqlGlobal.timeoutPrioryty);
    ini.setValue("REZERV_IP", mysqlGlobal.rezervIp);
    ini.setValue("REZERV_PORT", mysqlGlobal.rezervPort);
    ini.setValue("TIMEOUT_REZERV", mysqlGlobal.timeoutRezerv);
    ini.setValue("LOGIN", mysqlGlobal.login);
    writePassword(mysqlGlobal.password, "F_MYSQL_GLOBAL");
    ini.setValue("NAMEBASE", mysqlGlobal.nameBase);
    ini.setValue("DRIVER", mysqlGlobal.driver);
    ini.endGroup();

    ini.beginGroup("F_INTERFACE");
    ini.setValue("PATH_LANGUAGE", iface.pathLanguage);
    ini.setValue("FULL_SCREEN_MODE", iface.fullScreenMode);
    ini.endGroup();
}

#define ZUV_LOCKED_GET(type, name, member) \
    type qsetting::name() const            \
    {                                      \
        QMutexLocker lock(&mutex);         \
        return member;                     \
    }

ZUV_LOCKED_GET(unsigned int, idkass, kassa.idkass)
ZUV_LOCKED_GET(unsigned int, timeSendMs, kassa.timeSendMs)
ZUV_LOCKED_GET(QString, localIp, mysqlLocal.ip)
ZUV_LOCKED_GET(int, localPort, mysqlLocal.port)
ZUV_LOCKED_GET(QString, localLogin, mysqlLocal.login)
ZUV_LOCKED_GET(QString, localPassword, mysqlLocal.password)
ZUV_LOCKED_GET(QString, localNameBase, mysqlLocal.nameBase)
ZUV_LOCKED_GET(QString, localDriver, mysqlLocal.driver)
ZUV_LOCKED_GET(QString, globalPriorytyIp, mysqlGlobal.priorytyIp)
ZUV_LOCKED_GET(int, globalPriorytyPort, mysqlGlobal.priorytyPort)
ZUV_LOCKED_GET(unsigned int, globalTimeoutPrioryty, mysqlGlobal.timeoutPrioryty)
ZUV_LOCKED_GET(QString, globalRezervIp, mysqlGlobal.rezervIp)
ZUV_LOCKED_GET(int, globalRezervPort, mysqlGlobal.rezervPort)
ZUV_LOCKED_GET(unsigned int, globalTimeoutRezerv, mysqlGlobal.timeoutRezerv)
ZUV_LOCKED_GET(QString, globalLogin, mysqlGlobal.login)
ZUV_LOCKED_GET(QString, globalPassword, mysqlGlobal.password)
ZUV_LOCKED_GET(QString, globalNameBase, mysqlGlobal.nameBase)
ZUV_LOCKED_GET(QString, globalDriver, mysqlGlobal.driver)

#undef ZUV_LOCKED_GET

void qsetting::setIdkass(unsigned int id)
{
    QMutexLocker lock(&mutex);
    kassa.idkass = id;
}

unsigned int qsetting::timeoutFromSeconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    const double ms = std::round(seconds * 1000.0);
    if (ms >= static_cast<double>(std::numeric_limits<unsigned int>::max()))
        return std::numeric_limits<unsigned int>::max();
    return static_cast<unsigned int>(ms);
}

QString qsetting::GetPathLanguage(QString dir)
{
    QSettings ini(dir + "/" + kIniName, QSettings::IniFormat);
    return ini.value("F_INTERFACE/PATH_LANGUAGE", "").toString();
}

bool qsetting::isCheckFullScreen(QString dir)
{
    QSettings ini(dir + "/" + kIniName, QSettings::IniFormat);
    return ini.value("F_INTERFACE/FULL_SCREEN_MODE", true).toBool();
}

bool qsetting::GetAutoupdate(QString)
{
    return true;
}

QString qsetting::LogFileGetPath(QString dir)
{
    return dir + QDir::separator() + "zuvf.log";
}

bool qsetting::LogFileGetIsAppend()
{
    return true;
}

QLogger::LEVELVERB qsetting::LogFileGetLevel()
{
    return QLogger::LOG_DEBUG;
}
