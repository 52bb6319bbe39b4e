/*
 * The cash desk's settings dialog and store. One table maps each group and key of the ini file to
 * a default and a qsetting member, and zuvini::read and zuvini::write walk that table under the
 * mutex. Keys flagged Secret pass through a cipher built from two functions resolved from the
 * cloak library at construction; if the library does not load, passwords stay in clear. Every
 * getter locks the same mutex, so it never reads a member halfway through a read or write of the
 * file. The static helpers read single keys straight from the file, without an instance, for
 * start-up code that runs before any dialog exists.
 */
#include "qsetting.h"

#include "cloaknotice.h"

#include <QDir>
#include <QLibrary>
#include <QMutexLocker>
#include <QSettings>
#include <QVariant>

#include <cmath>
#include <limits>

#include "inikeys.h"
#include "qmessevent.h"
#include "qqestion.h"
#include "ownfiles.h"

namespace {
const char *const kIniName = OwnFiles::kSettings;

// Names a qsetting member path for one row of the table; it and the two row macros are undefined
// right after the table, so they stay local to it.
#define M(path) ZUV_INI_MEMBER(qsetting, path)
// The rows of a serial line (qsetting::SerialLine) in its group.
#define SERIAL_LINE(group, line)                                                                                      \
    {group, "DATA_BIT", 8, M(line.dataBit)}, {group, "BAUD", 9600, M(line.baud)},                                     \
        {group, "STOPBIT", 1, M(line.stopBit)}
// The account rows of a database connection in its group.
#define DB_ACCOUNT(group, conn, base)                                                                                 \
    {group, "LOGIN", "zuv", M(conn.login)},                                                                           \
        {group, "PASSWORD", "qiv", M(conn.password), zuvini::Secret | zuvini::ClearDefault},                          \
        {group, "NAMEBASE", base, M(conn.nameBase)}, {group, "DRIVER", "QMYSQL", M(conn.driver)}

// The six groups of the cash desk's ZUV.ini, read and written by this one
// table. A password that is absent is the built-in default, never enciphered.
const zuvini::Key<qsetting> settingKeys[] = {
    {"F_WEIGHT", "IS_USED", true, M(weight.isUsed)},
    {"F_WEIGHT", "HAND_MOD_IF_ERROR", true, M(weight.handModIfError)},
    {"F_WEIGHT", "NAME_DRIVER", "", M(weight.nameDriver)},
    {"F_WEIGHT", "NAME_PORT", "", M(weight.namePort)},
    SERIAL_LINE("F_WEIGHT", weight),
    {"F_WEIGHT", "PARITY", 0, M(weight.parity)},
    {"F_WEIGHT", "FOLLOW_CONTROL", 0, M(weight.followControl)},
    {"F_WEIGHT", "TIME_QESTION_MS", 800, M(weight.timeQestionMs)},
    {"F_PRINTER", "NAME_DRIVER", "default", M(printer.nameDriver)},
    {"F_PRINTER", "IP", "0.0.0.0", M(printer.ip)},
    {"F_PRINTER", "IP_PORT", 80, M(printer.ipPort)},
    {"F_PRINTER", "NAME_PORT_PRINT", "", M(printer.namePortPrint)},
    SERIAL_LINE("F_PRINTER", printer),
    {"F_PRINTER", "PAPER_WIDTH", 57, M(printer.paperWidth)},
    {"F_PRINTER", "FONT", 5, M(printer.font)},
    {"F_PRINTER", "LOGIN", "service", M(printer.login)},
    {"F_PRINTER", "PASSWORD", "380915", M(printer.password), zuvini::Secret | zuvini::ClearDefault},
    {"F_PRINTER", "REPLY_TIMEOUT_MS", 5000, M(printer.replyTimeoutMs)},
    {"F_KASSA", "IDKASS", 0, M(kassa.idkass)},
    {"F_KASSA", "TIME_SEND_MS", 600000, M(kassa.timeSendMs)},
    {"F_KASSA", "PREF_CLN", "250", M(kassa.prefCln)},
    {"F_KASSA", "PREF_IDENTIFY", "220", M(kassa.prefIdentify)},
    {"F_KASSA", "NOUSEDIV", true, M(kassa.noUseDiv)},
    {"F_KASSA", "IDENTIFY", true, M(kassa.identify)},
    {"F_KASSA", "ENABLE_PAYMENT_CARD", false, M(kassa.enablePaymentCard)},
    {"F_KASSA", "ENABLE_PAYMENT_CERT", false, M(kassa.enablePaymentCert)},
    {"F_KASSA", "ENABLE_PAYMENT_BONUS", false, M(kassa.enablePaymentBonus)},
    {"F_MYSQL_LOCAL", "IP", "127.0.0.1", M(mysqlLocal.ip)},
    {"F_MYSQL_LOCAL", "PORT", 3306, M(mysqlLocal.port)},
    DB_ACCOUNT("F_MYSQL_LOCAL", mysqlLocal, "zuvf"),
    {"F_MYSQL_GLOBAL", "PRIORYTY_IP", "0.0.0.0", M(mysqlGlobal.priorytyIp)},
    {"F_MYSQL_GLOBAL", "PRIORYTY_PORT", 3306, M(mysqlGlobal.priorytyPort)},
    {"F_MYSQL_GLOBAL", "TIMEOUT_PRIORYTY", 100, M(mysqlGlobal.timeoutPrioryty)},
    {"F_MYSQL_GLOBAL", "REZERV_IP", "", M(mysqlGlobal.rezervIp)},
    {"F_MYSQL_GLOBAL", "REZERV_PORT", 3306, M(mysqlGlobal.rezervPort)},
    {"F_MYSQL_GLOBAL", "TIMEOUT_REZERV", 1000, M(mysqlGlobal.timeoutRezerv)},
    DB_ACCOUNT("F_MYSQL_GLOBAL", mysqlGlobal, "test_zuv"),
    {"F_INTERFACE", "PATH_LANGUAGE", "", M(iface.pathLanguage)},
    {"F_INTERFACE", "FULL_SCREEN_MODE", true, M(iface.fullScreenMode)},
};

#undef DB_ACCOUNT
#undef SERIAL_LINE
#undef M

} // namespace

qsetting::qsetting(QLogger *logger, QString dir, QWidget *parent)
    : QDialog(parent), log(logger), parentWidget(parent)
{
    buildForm();
    ZUV_LOG(log, QLogger::LOG_DEBUG, "In constructor setting");
    appDir = dir;
    settingsPath = dir + "/" + kIniName;
    resync = false;
    weightTries = 5;
    // This must run before ReadSetting below: the cipher that reading uses depends on whether the
    // library and its functions were found here.
    bindCryptLibrary(dir);
    fillLists();
    ReadSetting(settingsPath);
    connectForm();
}

qsetting::~qsetting()
{
    ZUV_LOG(log, QLogger::LOG_DEBUG, "In deconstructor setting");
    // Deleting the handle leaves the library loaded.
    delete cryptLib;
    destroyForm();
}

void qsetting::bindCryptLibrary(const QString &dir)
{
    fnCrypt = nullptr;
    fnUncrypt = nullptr;
    // The name carries no file ending, so QLibrary tries the platform's own endings.
    cryptLib = new QLibrary(dir + "/libcloak");
    if (!cryptLib->load()) {
        const QString text = tr("Не вдалося завантажити криптографічну бібліотеку.") + "\n"
                             + tr("Пароль буде збережено без шифрування") + "\n"
                             + tr("та не вдасться розшифрувати вже зашифрований пароль!");
        ZUV_LOG(log, QLogger::LOG_WARNING, text);
        QQestion::question(parentWidget, tr("Попередження"), text, true);
        return;
    }
    // Either function stays null if the library lacks that symbol; encrypt then treats a null
    // fnCrypt as a failure to encipher.
    fnCrypt = reinterpret_cast<CryptFn>(cryptLib->resolve("mcrypt"));
    fnUncrypt = reinterpret_cast<CryptFn>(cryptLib->resolve("mucrypt"));
}

void qsetting::reportPasswordError(const QString &text)
{
    ZUV_LOG(log, QLogger::LOG_CRITICAL, text);
    ZUV_POST(parentWidget, MSG_CRITICAL, text);
}

// A stored password that does not decipher is an error: it is never used
// as the password itself. With the library usable a password is written
// enciphered or not at all (the file keeps its previous value); without it
// in clear, as the warning at start-up said.
zuvini::Cipher qsetting::cipher()
{
    zuvini::Cipher c;
    // The stored text is used as it stands only when the library is unusable; otherwise a failed
    // decipher yields an empty, non-null string. The member is then empty rather than holding the
    // enciphered text.
    c.decrypt = [this](const QString &stored, const char *group) {
        if (!isCryptUsable())
            return stored;
        const QString clear = fnUncrypt(stored);
        if (clear.isNull()) {
            // The library's notice about its key, if any, is posted first, then the message naming
            // the group, as two separate reports.
            const QString keyNotice = cloakKeyNotice(cryptLib);
            if (!keyNotice.isEmpty())
                reportPasswordError(keyNotice);
            reportPasswordError(tr("Не вдалося розшифрувати пароль групи %1 у ZUV.ini.").arg(group) + "\n"
                                + tr("Введіть пароль у налаштуваннях ще раз."));
            return QString("");
        }
        return clear;
    };
    // A false return leaves the file's previous value for the key, so a password that cannot be
    // enciphered is never written in clear while the library is usable.
    c.encrypt = [this](const QString &clear, const char *group, QString *stored) {
        if (!isCryptUsable()) {
            *stored = clear;
            return true;
        }
        *stored = fnCrypt ? fnCrypt(clear) : QString();
        // Only a null result counts as failure; an empty but non-null result is stored as it is.
        if (stored->isNull()) {
            const QString keyNotice = cloakKeyNotice(cryptLib);
            if (!keyNotice.isEmpty())
                reportPasswordError(keyNotice);
            reportPasswordError(tr("Не вдалося зашифрувати пароль групи %1; пароль не збережено.").arg(group));
            return false;
        }
        return true;
    };
    return c;
}

void qsetting::ReadSetting(QString path)
{
    ZUV_LOG(log, QLogger::LOG_DEBUG, "In qsetting::ReadSetting");
    // The file is opened before the lock is taken; only the copy into members and the deciphering
    // run under the mutex.
    QSettings ini(path, QSettings::IniFormat);
    QMutexLocker lock(&mutex);
    zuvini::read(ini, settingKeys, *this, cipher());
    // Set after every read, whether or not any password failed to decipher.
    cashAllowed = true;
}

void qsetting::WriteSetting(QString path)
{
    ZUV_LOG(log, QLogger::LOG_DEBUG, "In setting::WriteSetting");
    QSettings ini(path, QSettings::IniFormat);
    QMutexLocker lock(&mutex);
    zuvini::write(ini, settingKeys, *this, cipher());
}

// Each getter returns its member by value. The copy is made before the locker's destructor
// releases the mutex, so a QString is never copied while another thread writes it.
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
    // Changes only the value in memory; the file keeps the old id until WriteSetting runs.
    QMutexLocker lock(&mutex);
    kassa.idkass = id;
}

// Converts seconds to whole milliseconds, rounding to nearest and saturating. For example, 1.5 s
// gives 1500 and 0.0004 s gives 0; 5,000,000 s gives 5e9 ms, which with a 32-bit unsigned int is
// clamped to its maximum.
unsigned int qsetting::timeoutFromSeconds(double seconds)
{
    // The negated comparison also sends NaN, zero and negative values to 0.
    if (!(seconds > 0))
        return 0;
    const double ms = std::round(seconds * 1000.0);
    if (ms >= static_cast<double>(std::numeric_limits<unsigned int>::max()))
        return std::numeric_limits<unsigned int>::max();
    return static_cast<unsigned int>(ms);
}

// Reads the file directly, without the table or the cipher; the empty default matches the table's
// row for this key.
QString qsetting::GetPathLanguage(QString dir)
{
    QSettings ini(dir + "/" + kIniName, QSettings::IniFormat);
    return ini.value("F_INTERFACE/PATH_LANGUAGE", "").toString();
}

// The default of true matches the table's row, so a missing file or key gives full-screen mode.
bool qsetting::isCheckFullScreen(QString dir)
{
    QSettings ini(dir + "/" + kIniName, QSettings::IniFormat);
    return ini.value("F_INTERFACE/FULL_SCREEN_MODE", true).toBool();
}

// Ignores the folder and always reports true.
bool qsetting::GetAutoupdate(QString)
{
    return true;
}

// The log file lies beside the program, in the folder passed in.
QString qsetting::LogFileGetPath(QString dir)
{
    return dir + QDir::separator() + OwnFiles::kTillLog;
}

// Appending is fixed, so each run adds to the existing log.
bool qsetting::LogFileGetIsAppend()
{
    return true;
}

QLogger::LEVELVERB qsetting::LogFileGetLevel()
{
    // The level is fixed at debug, so every message reaches the log.
    return QLogger::LOG_DEBUG;
}
