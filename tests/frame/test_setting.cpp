/*
 * Qt Test suite for the setting class, which reads and writes the INI file of an application
 * folder and sends passwords through a libcloak.so found in that folder. Each test makes a
 * temporary folder with zuvtest::TempAppDir and places a library variant in it with install(). It
 * then builds setting with a MsgWidget receiver, whose takeTexts() returns the warnings collected
 * so far and clears them, so every step checks only its own warnings. Results are checked through
 * setting's fields and also read straight from the file with QSettings. Fake libraries that export
 * only mcrypt or only mucrypt cover a library that is only half usable.
 */
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QLibrary>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <QWidget>

#include "msgsink.h"
#include "qmessevent.h"
#include "setting/setting.h"
#include "testsupport.h"
#include "updfixture.h"

namespace {

// Expected warning texts must match setting's output exactly, because QCOMPARE compares the whole
// list of collected texts.
const QString LOAD_WARNING = QString("Не вдалося завантажити криптографічну бібліотеку.\n")
                             + "Це означає що пароль буде збережено без шифрування\n"
                             + "та не вдасться розшифрувати вже зашифрований пароль в налаштуваннях!";
const QString DECRYPT_WARNING = "Помилка виклику фунції розшифровки паолю";
const QString ENCRYPT_WARNING = "Помилка виклику фунції шифрування паолю";
// passwordHandling puts this marker in place of the refused-key notice, whose text includes the
// path of the key file and so changes with every temporary folder.
const QString KEY_REFUSED = "<key file refused>";

using Receiver = MsgWidget;

// Selects what install() places in the folder. CloakBrokenKey is the real library with an empty
// key file next to it.
enum Library { NoLibrary, Cloak, EncOnly, DecOnly, CloakBrokenKey };

// QVERIFY inside a void helper only returns from the helper. The test goes on running, but the
// failure is still recorded.
void install(zuvtest::TempAppDir &app, Library lib)
{
    switch (lib) {
    case NoLibrary:
        break;
    case Cloak:
        QVERIFY(app.installCloak());
        break;
    case CloakBrokenKey: {
        QVERIFY(app.installCloak());
        QFile key(app.filePath("cloak.key"));
        QVERIFY(key.open(QIODevice::WriteOnly)); // an empty key: the library cannot work
        break;
    }
    case EncOnly:
        // The fakes are copied under the real library's file name, so setting loads them exactly
        // as it would load the real one.
        QVERIFY(QFile::copy(FAKECLOAK_ENC, app.filePath("libcloak.so")));
        break;
    case DecOnly:
        QVERIFY(QFile::copy(FAKECLOAK_DEC, app.filePath("libcloak.so")));
        break;
    }
}

// Replaces the whole file with raw bytes. This lets tests write forms QSettings would never
// produce itself, such as FALSE, an empty value or a non-numeric port.
void writeIni(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A fresh QSettings read, not through setting, shows what was really stored in the file.
QVariant rawValue(const QString &path, const QString &key)
{
    return QSettings(path, QSettings::IniFormat).value(key);
}

// What libcloak.so of the folder makes of a text (same key file as the store's).
QString cloakDecrypt(zuvtest::TempAppDir &app, const QString &stored)
{
    // QLibrary is given the name without a suffix and adds the platform's one. If mucrypt is
    // missing, a fixed marker text is returned, so the comparison fails instead of calling a null
    // pointer.
    QLibrary lib(app.filePath("libcloak"));
    auto fn = reinterpret_cast<QString (*)(QString)>(lib.resolve("mucrypt"));
    return fn ? fn(stored) : QString("<no mucrypt>");
}

} // namespace

// Registers Library with the meta-type system, which QTest needs to use it as a data column.
Q_DECLARE_METATYPE(Library)

class TestSetting : public QObject
{
    Q_OBJECT
    // The database settings as one line.
    static QString database(const setting &s)
    {
        // Joins the seven fields with '|' so one QCOMPARE shows every difference; tests expect
        // userAtBase to be login@name.
        return QStringList{s.dbIp, QString::number(s.dbPort), s.dbLogin, s.dbName, s.dbDriver, s.dbPwd, s.userAtBase}
            .join('|');
    }

private slots:
    // Without the library the default password is used as plain text and both load and decrypt
    // warnings appear. With cloak the password comes out empty and only the decrypt warning
    // appears.
    void defaultsWithoutFile_data()
    {
        QTest::addColumn<Library>("lib");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("no library") << NoLibrary << "vurm" << QStringList{LOAD_WARNING, DECRYPT_WARNING};
        // The default passes through mucrypt like a stored text; it is not
        // ours, so it is an error and never used as the password.
        QTest::newRow("cloak") << Cloak << "" << QStringList{DECRYPT_WARNING};
    }
    void defaultsWithoutFile()
    {
        QFETCH(Library, lib);
        QFETCH(QString, password);
        QFETCH(QStringList, warnings);
        zuvtest::TempAppDir app;
        install(app, lib);
        Receiver r;
        setting s(app.path(), &r);
        QCOMPARE(r.takeTexts(), warnings);
        QCOMPARE(database(s), "localhost|3306|user|testbase|QMYSQL|" + password + "|user@testbase");
        QCOMPARE(s.pathLanguage, QString());
        QCOMPARE(s.style, QString());
        QCOMPARE(s.countMsg, 100);
        QCOMPARE(s.prefIdentify, QString("220"));
        QCOMPARE(s.shopRMousPathPrg, QString());
        QCOMPARE(s.shopRMousParamPrg, QString());
        // Each per-index command list holds six entries, all empty when no file exists.
        const QStringList six{"", "", "", "", "", ""};
        QCOMPARE(s.kassRMousPathPrg, six);
        QCOMPARE(s.kassRMousParamPrg, six);
        QCOMPARE(s.kassLMoveMousPathPrg, six);
        QCOMPARE(s.kassLMoveMousParamPrg, six);
        QCOMPARE(s.isAutoUpdate, false);
        QCOMPARE(s.transferMode, 1);
        // Reading defaults must not create the INI file; only WriteSetting does.
        QVERIFY(!QFile::exists(app.iniPath()));

        // The first save writes every key but VERSION and DEFLOGIN.
        s.WriteSetting(app.iniPath());
        QSettings ini(app.iniPath(), QSettings::IniFormat);
        QStringList expected{"MYSQL/IP", "MYSQL/PORT", "MYSQL/LOGIN", "MYSQL/NAMEBASE", "MYSQL/DRIVER",
                             "MYSQL/PASSWORD", "INTERFACE/PATH_LANGUAGE", "INTERFACE/STYLE",
                             "INTERFACE/COUNT_MSG", "INTERFACE/PREF_IDENTIFY", "COMAND_RCLICK_SHOP/PATH_PROGRAM",
                             "COMAND_RCLICK_SHOP/PARAM_PRG", "UPDATER/IS_AUTOUPDATE", "UPDATER/TRANSFER_MODE"};
        // Each of the two groups has PATH_PROGRAM0..5 and PARAM_PRG0..5, twelve keys, so 14 fixed
        // keys plus 24 make 38 expected keys.
        for (const QString g : {"COMAND_RCLICK_KASS", "COMAND_LMOVE_KASS"})
            for (int i = 0; i < 6; ++i)
                expected << QString("%1/PATH_PROGRAM%2").arg(g).arg(i) << QString("%1/PARAM_PRG%2").arg(g).arg(i);
        QStringList keys = ini.allKeys();
        // Both lists are sorted because allKeys does not keep the order in which keys were
        // written.
        keys.sort();
        expected.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(ini.value("MYSQL/PORT").toString(), QString("3306"));
        QCOMPARE(ini.value("INTERFACE/COUNT_MSG").toString(), QString("100"));
        QCOMPARE(ini.value("INTERFACE/PREF_IDENTIFY").toString(), QString("220"));
        QCOMPARE(ini.value("UPDATER/IS_AUTOUPDATE").toString(), QString("false"));
        QCOMPARE(ini.value("UPDATER/TRANSFER_MODE").toString(), QString("1"));
        // With no library the save writes the password as plain text and adds the encryption
        // warning. With cloak the stored text must decrypt back to the empty default, with no new
        // warnings.
        if (lib == NoLibrary) {
            QCOMPARE(ini.value("MYSQL/PASSWORD").toString(), QString("vurm"));
            QCOMPARE(r.takeTexts(), QStringList{ENCRYPT_WARNING});
        } else {
            const QString stored = ini.value("MYSQL/PASSWORD").toString();
            QVERIFY(!stored.isEmpty());
            QCOMPARE(cloakDecrypt(app, stored), QString(""));
            QCOMPARE(r.takeTexts(), QStringList());
        }
    }

    // The values contain Cyrillic letters, spaces, ';', '=', '/', '+', '@', quotes and brackets to
    // test INI escaping. The first setting is saved inside its own scope and destroyed before the
    // file is read again.
    void roundTrip()
    {
        zuvtest::TempAppDir app;
        install(app, Cloak);
        Receiver r;
        const QString password = "Пароль; p@ss=w/o+rd, \"x\"";
        {
            setting s(app.path(), &r);
            s.dbIp = "10.0.0.7";
            s.dbPort = 3310;
            s.dbLogin = "касир";
            s.dbName = "zuv_main";
            s.dbDriver = "QPSQL";
            s.dbPwd = password;
            s.pathLanguage = "/opt/zuv/мова uk.qm";
            s.style = "Fusion";
            s.countMsg = 7;
            s.prefIdentify = "221";
            s.shopRMousPathPrg = "/usr/bin/ssh";
            s.shopRMousParamPrg = "-l admin [{IP}]";
            for (int i = 0; i < 6; ++i) {
                s.kassRMousPathPrg[i] = QString("/bin/r%1").arg(i);
                s.kassRMousParamPrg[i] = QString("--ip=[{IP}],%1").arg(i);
                s.kassLMoveMousPathPrg[i] = QString("/bin/l%1").arg(i);
                s.kassLMoveMousParamPrg[i] = QString("p %1").arg(i);
            }
            s.isAutoUpdate = true;
            s.transferMode = 0;
            s.WriteSetting(app.iniPath());
        }
        // Throws away the warnings from the first setting's lifetime, so the check below sees only
        // the second read.
        r.takeTexts();
        const QString stored = rawValue(app.iniPath(), "MYSQL/PASSWORD").toString();
        // "p@ss" appears only in the plain password. It is checked in the parsed value and in the
        // raw file bytes, so the plain text appears in neither.
        QVERIFY(!stored.contains("p@ss"));
        {
            QFile f(app.iniPath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(!QString::fromUtf8(f.readAll()).contains("p@ss"));
        }
        setting s(app.path(), &r);
        QCOMPARE(r.takeTexts(), QStringList());
        // The login and database name also produce userAtBase, "касир@zuv_main".
        QCOMPARE(database(s), "10.0.0.7|3310|касир|zuv_main|QPSQL|" + password + "|касир@zuv_main");
        QCOMPARE(s.pathLanguage, QString("/opt/zuv/мова uk.qm"));
        QCOMPARE(s.style, QString("Fusion"));
        QCOMPARE(s.countMsg, 7);
        QCOMPARE(s.prefIdentify, QString("221"));
        QCOMPARE(s.shopRMousPathPrg, QString("/usr/bin/ssh"));
        QCOMPARE(s.shopRMousParamPrg, QString("-l admin [{IP}]"));
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(s.kassRMousPathPrg.at(i), QString("/bin/r%1").arg(i));
            QCOMPARE(s.kassRMousParamPrg.at(i), QString("--ip=[{IP}],%1").arg(i));
            QCOMPARE(s.kassLMoveMousPathPrg.at(i), QString("/bin/l%1").arg(i));
            QCOMPARE(s.kassLMoveMousParamPrg.at(i), QString("p %1").arg(i));
        }
        QCOMPARE(s.isAutoUpdate, true);
        QCOMPARE(s.transferMode, 0);
    }

    // The stored password is Base64: '+', '/' and '=' must survive the INI file.
    void base64PasswordSurvivesIni()
    {
        zuvtest::TempAppDir app;
        install(app, Cloak);
        Receiver r;
        setting s(app.path(), &r);
        s.dbPwd = "abc"; // 24 + 16 + 3 bytes: Base64 ends in "="
        QString stored;
        // The loop assumes each save gives a different stored text. It saves up to 500 times until
        // the text contains both '+' and '/'.
        for (int i = 0; i < 500; ++i) {
            s.WriteSetting(app.iniPath());
            stored = rawValue(app.iniPath(), "MYSQL/PASSWORD").toString();
            if (stored.contains('+') && stored.contains('/'))
                break;
        }
        // The stored text is printed on failure so a bad Base64 form can be seen.
        QVERIFY2(stored.contains('+') && stored.contains('/') && stored.endsWith('='), qPrintable(stored));
        QCOMPARE(cloakDecrypt(app, stored), QString("abc"));
        r.takeTexts();
        // Reading back through a new setting shows the INI file kept '+', '/' and '=' unchanged.
        setting again(app.path(), &r);
        QCOMPARE(r.takeTexts(), QStringList());
        QCOMPARE(again.dbPwd, QString("abc"));
    }

    void passwordHandling_data()
    {
        QTest::addColumn<Library>("lib");
        QTest::addColumn<QString>("storedBefore"); // empty: write it with the store itself
        QTest::addColumn<QString>("readPassword");
        QTest::addColumn<QStringList>("readWarnings");
        QTest::addColumn<QStringList>("writeWarnings");
        QTest::addColumn<QString>("storedAfter"); // "<encrypted>": the library's text for "new secret"

        // With no library the password is read and written as plain text, with a warning on each
        // side.
        QTest::newRow("no library: clear both ways")
            << NoLibrary << "old secret" << "old secret" << QStringList{LOAD_WARNING, DECRYPT_WARNING}
            << QStringList{ENCRYPT_WARNING} << "new secret";
        QTest::newRow("cloak: encrypted both ways")
            << Cloak << "" << "old secret" << QStringList() << QStringList() << "<encrypted>";
        QTest::newRow("cloak: stored text not ours is an error")
            << Cloak << "old secret" << "" << QStringList{DECRYPT_WARNING} << QStringList() << "<encrypted>";
        // A refused key gives an empty read and a failed write. The save then keeps the old stored
        // text and never falls back to plain text.
        QTest::newRow("cloak without a usable key: never clear")
            << CloakBrokenKey << "old secret" << "" << QStringList{KEY_REFUSED, DECRYPT_WARNING}
            << QStringList{ENCRYPT_WARNING} << "old secret";
        // mcrypt alone: decryption is missing, so the stored text is used as it is, while a save
        // still encrypts.
        QTest::newRow("only mcrypt: read falls back to the stored text")
            << EncOnly << "old secret" << "old secret" << QStringList{DECRYPT_WARNING} << QStringList()
            << "<encrypted>";
        // mucrypt alone: the stored fake form is decoded on read, but a save keeps that stored
        // form and warns.
        QTest::newRow("only mucrypt: decrypts, but never writes clear")
            << DecOnly << "enc:b2xkIHNlY3JldA==" << "old secret" << QStringList() << QStringList{ENCRYPT_WARNING}
            << "enc:b2xkIHNlY3JldA==";
    }
    void passwordHandling()
    {
        QFETCH(Library, lib);
        QFETCH(QString, storedBefore);
        QFETCH(QString, readPassword);
        QFETCH(QStringList, readWarnings);
        QFETCH(QStringList, writeWarnings);
        QFETCH(QString, storedAfter);
        zuvtest::TempAppDir app;
        install(app, lib);
        Receiver r;
        // For an empty storedBefore, a first setting saves readPassword through the library, and
        // the stored text must differ from the plain password.
        if (storedBefore.isEmpty()) {
            setting first(app.path(), &r);
            first.dbPwd = readPassword;
            first.WriteSetting(app.iniPath());
            QVERIFY(rawValue(app.iniPath(), "MYSQL/PASSWORD").toString() != readPassword);
            r.takeTexts();
        } else {
            // The temporary QSettings writes the value when it is destroyed at the end of the
            // statement, before setting reads the file.
            QSettings(app.iniPath(), QSettings::IniFormat).setValue("MYSQL/PASSWORD", storedBefore);
        }
        setting s(app.path(), &r);
        QStringList read = r.takeTexts();
        // The refused key's notice names the key file: compare its kind only.
        for (QString &t : read)
            if (t.startsWith("Файл ключа шифрування") && t.contains("не використано"))
                t = KEY_REFUSED;
        QCOMPARE(read, readWarnings);
        QCOMPARE(s.dbPwd, readPassword);

        s.dbPwd = "new secret";
        s.WriteSetting(app.iniPath());
        QCOMPARE(r.takeTexts(), writeWarnings);
        const QString stored = rawValue(app.iniPath(), "MYSQL/PASSWORD").toString();
        // mucrypt is not exported when only mcrypt exists, so the stored text is compared with the
        // exact text the fake mcrypt gives for "new secret".
        if (storedAfter == "<encrypted>") {
            QVERIFY(!stored.contains("new secret"));
            if (lib == EncOnly)
                QCOMPARE(stored, QString("enc:bmV3IHNlY3JldA=="));
            else
                QCOMPARE(cloakDecrypt(app, stored), QString("new secret"));
        } else {
            // Rows whose encryption fails expect the file to keep storedBefore, which shows the
            // save leaves the old value as it was.
            QCOMPARE(stored, storedAfter);
        }
    }

    // The seeded administrator's password and key: ADMIN/PASSWORD through the
    // password library like the database password, ADMIN/KEY as text; absent
    // keys give the defaults (no library call, no warning); a save leaves them.
    void adminKeys_data()
    {
        QTest::addColumn<Library>("lib");
        QTest::addColumn<QString>("stored");   // "-": no key; "<encrypt>": the library's text for "адмін pass"
        QTest::addColumn<QString>("key");      // "-": no key
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expectedKey");
        QTest::addColumn<QStringList>("warnings");
        // Both ADMIN keys are absent, yet one decrypt warning still appears; the row expects the
        // default key text.
        QTest::newRow("absent, cloak") << Cloak << "-" << "-" << "" << "5512836158" << QStringList{DECRYPT_WARNING};
        QTest::newRow("absent, no library")
            << NoLibrary << "-" << "-" << "" << "5512836158" << QStringList{LOAD_WARNING, DECRYPT_WARNING};
        QTest::newRow("encrypted, cloak")
            << Cloak << "<encrypt>" << "0001112223" << "адмін pass" << "0001112223" << QStringList{DECRYPT_WARNING};
        // Two decrypt warnings here: one for the database default and one for ADMIN/PASSWORD. The
        // admin password stays empty and the default key is used.
        QTest::newRow("clear text, cloak: an error, never used")
            << Cloak << "адмін pass" << "-" << "" << "5512836158" << QStringList{DECRYPT_WARNING, DECRYPT_WARNING};
        // With no library the plain ADMIN/PASSWORD is accepted, after the load warning and two
        // decrypt warnings.
        QTest::newRow("clear text, no library")
            << NoLibrary << "адмін pass" << "77" << "адмін pass" << "77"
            << QStringList{LOAD_WARNING, DECRYPT_WARNING, DECRYPT_WARNING};
    }
    void adminKeys()
    {
        QFETCH(Library, lib);
        QFETCH(QString, stored);
        QFETCH(QString, key);
        QFETCH(QString, password);
        QFETCH(QString, expectedKey);
        QFETCH(QStringList, warnings);
        zuvtest::TempAppDir app;
        install(app, lib);
        {
            // The scope destroys the QSettings, which writes the keys before setting reads the
            // file.
            QSettings ini(app.iniPath(), QSettings::IniFormat);
            // Encrypts with the folder's own library, so reading uses the same key file.
            if (stored == "<encrypt>") {
                QLibrary cloak(app.filePath("libcloak"));
                auto fn = reinterpret_cast<QString (*)(QString)>(cloak.resolve("mcrypt"));
                QVERIFY(fn);
                stored = fn("адмін pass");
                QVERIFY(!stored.isEmpty() && !stored.contains("pass"));
            }
            if (stored != "-")
                ini.setValue("ADMIN/PASSWORD", stored);
            if (key != "-")
                ini.setValue("ADMIN/KEY", key);
        }
        Receiver r;
        setting s(app.path(), &r);
        // The database password's default is not ours either: one warning is its own.
        QCOMPARE(r.takeTexts(), warnings);
        QCOMPARE(s.adminPwd, password);
        QCOMPARE(s.adminKey, expectedKey);

        s.WriteSetting(app.iniPath());
        QSettings ini(app.iniPath(), QSettings::IniFormat);
        // A "-" fallback shows that absent keys stay absent after a save and that present ones
        // keep their exact stored text.
        QCOMPARE(ini.value("ADMIN/PASSWORD", "-").toString(), stored);
        QCOMPARE(ini.value("ADMIN/KEY", "-").toString(), key);
    }

    void booleanKeys_data()
    {
        QTest::addColumn<QByteArray>("line"); // the value as it stands in the file; "-" absent
        QTest::addColumn<int>("transferMode");
        QTest::addColumn<bool>("autoUpdate");
        // Both keys receive the same text. TRANSFER_MODE is read like a flag: "0", "false",
        // "FALSE" and empty give 0, anything else gives 1. For example "2" gives 1 and is saved
        // back as "1".
        QTest::newRow("absent") << QByteArray("-") << 1 << false;
        QTest::newRow("0") << QByteArray("0") << 0 << false;
        QTest::newRow("false") << QByteArray("false") << 0 << false;
        QTest::newRow("FALSE") << QByteArray("FALSE") << 0 << false;
        QTest::newRow("empty") << QByteArray("") << 0 << false;
        QTest::newRow("1") << QByteArray("1") << 1 << true;
        QTest::newRow("2") << QByteArray("2") << 1 << true;
        QTest::newRow("true") << QByteArray("true") << 1 << true;
        QTest::newRow("yes") << QByteArray("yes") << 1 << true;
    }
    void booleanKeys()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, transferMode);
        QFETCH(bool, autoUpdate);
        zuvtest::TempAppDir app;
        // For the "-" row only the group header is written, so both keys are absent and keep their
        // defaults 1 and false.
        QByteArray ini = "[UPDATER]\n";
        if (line != "-")
            ini += "TRANSFER_MODE=" + line + "\nIS_AUTOUPDATE=" + line + "\n";
        writeIni(app.iniPath(), ini);
        Receiver r;
        setting s(app.path(), &r);
        QCOMPARE(s.transferMode, transferMode);
        QCOMPARE(s.isAutoUpdate, autoUpdate);
        // The static reader must agree with the value the instance read.
        QCOMPARE(setting::GetAutoupdate(app.path()), autoUpdate);
        s.WriteSetting(app.iniPath());
        QCOMPARE(rawValue(app.iniPath(), "UPDATER/TRANSFER_MODE").toString(), QString::number(transferMode));
        QCOMPARE(rawValue(app.iniPath(), "UPDATER/IS_AUTOUPDATE").toString(),
                 QString(autoUpdate ? "true" : "false"));
    }

    // The updater's keys: defaults, read with the password through the
    // library, never written by the dialog's save.
    void updaterKeys()
    {
        zuvtest::TempAppDir app;
        install(app, Cloak);
        {
            Receiver r;
            setting s(app.path(), &r);
            // With no file the updater fields take their defaults; the empty public key is
            // expected as such.
            QCOMPARE(QStringList({s.updHost, QString::number(s.updPort), s.updLogin, s.updPwd, s.updPublicKey,
                                  QString::number(s.updTimeoutMs), s.updFolder}),
                     QStringList({"localhost", "21", "zuv", "qiv", "", "30000", "deb64"}));
        }
        QLibrary cloak(app.filePath("libcloak"));
        auto encrypt = reinterpret_cast<QString (*)(QString)>(cloak.resolve("mcrypt"));
        QVERIFY(encrypt);
        const QString stored = encrypt("ftp pass");
        // The password is written in the library's Latin-1 form, with all other updater keys set
        // to non-default values.
        writeIni(app.iniPath(), "[UPDATER]\nHOST=ftp.example.test\nPORT=2121\nLOGIN=shop\nPASSWORD=" + stored.toLatin1()
                                    + "\nPUBLIC_KEY=abcd\nTIMEOUT_MS=5000\nFOLDER=upd64\n");
        Receiver r;
        setting s(app.path(), &r);
        QCOMPARE(QStringList({s.updHost, QString::number(s.updPort), s.updLogin, s.updPwd, s.updPublicKey,
                              QString::number(s.updTimeoutMs), s.updFolder}),
                 QStringList({"ftp.example.test", "2121", "shop", "ftp pass", "abcd", "5000", "upd64"}));
        // The save must leave UPDATER/PASSWORD as the exact stored text and keep the host, so the
        // updater keys are not rewritten from the fields.
        s.WriteSetting(app.iniPath());
        QCOMPARE(rawValue(app.iniPath(), "UPDATER/PASSWORD").toString(), stored);
        QCOMPARE(rawValue(app.iniPath(), "UPDATER/HOST").toString(), QString("ftp.example.test"));
    }

    // A shop's machine makes its stored passwords with what a release
    // carries: the build's tool, signed with the password library and upd,
    // installed by "upd --install" into an empty folder, prints the form for
    // that folder; written into ZUV.ini it is the password the office reads.
    void releaseToolMakesStoredPasswords_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("password");
        QTest::newRow("database") << "MYSQL/PASSWORD" << "db pass";
        QTest::newRow("administrator") << "ADMIN/PASSWORD" << "адмін; p=1";
        QTest::newRow("updater") << "UPDATER/PASSWORD" << "ftp pass";
        // An empty password must still come out of the tool as a non-empty Base64 text that reads
        // back as empty.
        QTest::newRow("empty") << "UPDATER/PASSWORD" << "";
    }
    void releaseToolMakesStoredPasswords()
    {
        QFETCH(QString, key);
        QFETCH(QString, password);
        QTemporaryDir root;
        const QString release = root.filePath("release");
        QVERIFY(QDir().mkpath(release));
        // The build's library, tool and upd form a release folder, which is then signed with
        // updtest::Key.
        for (const char *name : {"libcloak.so", "cloak-tool", "upd"})
            QVERIFY2(QFile::copy(zuvtest::buildAppDir() + '/' + name, release + '/' + name), name);
        const updtest::Key chain;
        QVERIFY(chain.signFolder(release));
        const QString app = root.filePath("zuv");
        QVERIFY(QDir().mkpath(app) && QFile::copy(release + "/upd", app + "/upd"));
        // The app folder gets the public part of the signing key before upd runs, so the installed
        // files come from that signed release.
        QSettings(app + "/ZUV.ini", QSettings::IniFormat).setValue("UPDATER/PUBLIC_KEY", QString::fromLatin1(chain.pub));
        QProcess upd;
        upd.start(app + "/upd", {"--install", release});
        QVERIFY(upd.waitForFinished(60000));
        QVERIFY2(upd.exitCode() == 0, upd.readAllStandardError().constData());

        QProcess tool;
        // The tool takes the app folder as its argument and the password on standard input as one
        // line. Closing the write channel ends the input so the tool can finish.
        tool.start(app + "/cloak-tool", {app});
        tool.write(password.toUtf8() + '\n');
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(30000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        const QString stored = QString::fromLatin1(tool.readAllStandardOutput().trimmed());
        // The output must be bare Base64, unlike the "enc:" form of the fakes.
        QVERIFY2(QRegularExpression("^[A-Za-z0-9+/]+=*$").match(stored).hasMatch(), qPrintable(stored));
        QSettings(app + "/ZUV.ini", QSettings::IniFormat).setValue(key, stored);

        Receiver r;
        setting s(app, &r);
        // Picks the field that belongs to the row's key, so one test covers all three passwords.
        const QString read = key == "MYSQL/PASSWORD" ? s.dbPwd : key == "ADMIN/PASSWORD" ? s.adminPwd : s.updPwd;
        QCOMPARE(read, password);
    }

    // Non-numeric PORT and COUNT_MSG are read as 0, not as their defaults 3306 and 100.
    void numbersThatAreNoNumbers()
    {
        zuvtest::TempAppDir app;
        writeIni(app.iniPath(), "[MYSQL]\nPORT=abc\n[INTERFACE]\nCOUNT_MSG=many\n");
        Receiver r;
        setting s(app.path(), &r);
        QCOMPARE(s.dbPort, 0);
        QCOMPARE(s.countMsg, 0);
    }

    // Only one key of the group exists; the other path and parameter slots default to empty text.
    void kassGroupWithOneKey()
    {
        zuvtest::TempAppDir app;
        writeIni(app.iniPath(), "[COMAND_RCLICK_KASS]\nPATH_PROGRAM3=/usr/bin/vnc\n"
                                "[DEFLOGIN]\nLOGIN=ivan\n[VERSION]\nVERSION=3. 0. 0. 16\n");
        Receiver r;
        setting s(app.path(), &r);
        QCOMPARE(s.kassRMousPathPrg, (QStringList{"", "", "", "/usr/bin/vnc", "", ""}));
        QCOMPARE(s.kassRMousParamPrg, (QStringList{"", "", "", "", "", ""}));
        QCOMPARE(s.kassLMoveMousPathPrg, (QStringList{"", "", "", "", "", ""}));
        s.WriteSetting(app.iniPath());
        QSettings ini(app.iniPath(), QSettings::IniFormat);
        ini.beginGroup("COMAND_RCLICK_KASS");
        // The save writes all twelve keys of the group, not just the one that was read.
        QCOMPARE(ini.childKeys().size(), 12);
        QCOMPARE(ini.value("PATH_PROGRAM3").toString(), QString("/usr/bin/vnc"));
        ini.endGroup();
        // Groups the store does not own stay as they were.
        QCOMPARE(ini.value("DEFLOGIN/LOGIN").toString(), QString("ivan"));
        QCOMPARE(ini.value("VERSION/VERSION").toString(), QString("3. 0. 0. 16"));
    }

    // The static getters read the folder's INI directly and must not create it.
    void staticFunctions()
    {
        zuvtest::TempAppDir app;
        QCOMPARE(setting::GetVersion(app.path()), QString());
        QCOMPARE(setting::GetStyle(app.path()), QString());
        QCOMPARE(setting::GetPathLanguage(app.path()), QString());
        QCOMPARE(setting::GetAutoupdate(app.path()), false);
        QVERIFY(!QFile::exists(app.iniPath()));

        // SetCurVersion creates a file that holds only the VERSION group, as checked below.
        setting::SetCurVersion(app.path());
        QCOMPARE(setting::GetVersion(app.path()), QString("3. 0. 0. 17"));
        {
            QSettings ini(app.iniPath(), QSettings::IniFormat);
            QCOMPARE(ini.childGroups(), QStringList{"VERSION"});
            QCOMPARE(ini.allKeys(), QStringList{"VERSION/VERSION"});
        }
        setting::SetStyle(app.path(), "Fusion");
        QCOMPARE(setting::GetStyle(app.path()), QString("Fusion"));
        // writeIni replaces the whole file, so the version and style written above are gone from
        // this point on.
        writeIni(app.iniPath(), "[INTERFACE]\nPATH_LANGUAGE=/opt/zuv/uk.qm\n[UPDATER]\nIS_AUTOUPDATE=true\n");
        QCOMPARE(setting::GetPathLanguage(app.path()), QString("/opt/zuv/uk.qm"));
        QCOMPARE(setting::GetAutoupdate(app.path()), true);
    }
};

// QTEST_MAIN creates the application object, which the widget receiver needs when the test is
// built with Qt Widgets.
QTEST_MAIN(TestSetting)
#include "test_setting.moc"
