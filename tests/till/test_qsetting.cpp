/*
 * Tests the till's settings store, qsetting, which keeps its values in ZUV.ini under an
 * application directory. Each test makes a temporary directory with zuvtest::TempAppDir and
 * usually calls installCloak so password ciphering is available. It then builds stores and checks
 * their fields and accessors, or reads the file back through QSettings or as raw text. A round
 * trip needs two stores in order: one calls WriteSetting and goes out of scope, then a new one
 * built on the same directory reads the file. Password messages go to an EventSink passed as the
 * parent and are drained after each step.
 */
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QVariant>
#include <QVariantList>

#include <atomic>

#include "modal.h"
#include "qqestion.h"
#include "qsetting.h"
#include "testsupport.h"
#include "tillfixture.h"

using till::EventSink;

class TestQSetting : public QObject
{
    Q_OBJECT

    static QString fileText(const QString &path)
    {
        // If the file cannot be opened, readAll gives no bytes and the result is empty, so the
        // contains checks on it fail rather than crash.
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    // A group of the store as one line ("|" between values), to compare with
    // what it should hold.
    static QString line(const QVariantList &values)
    {
        // QVariant::toString gives "true" or "false" for a bool and the decimal form for a number,
        // so {true, 8, ""} becomes "true|8|"; an empty text leaves two bars side by side, as in
        // the default weight line.
        QStringList out;
        for (const QVariant &v : values)
            out << v.toString();
        return out.join('|');
    }
    // The field order here fixes the order of every expected weight line: flags, driver, port,
    // serial parameters, then the question interval.
    static QString weightLine(const qsetting &s)
    {
        const qsetting::Weight &w = s.weight;
        return line({w.isUsed, w.handModIfError, w.nameDriver, w.namePort, w.dataBit, w.baud, w.stopBit, w.parity,
                     w.followControl, w.timeQestionMs});
    }
    // The expected printer lines in the tests follow exactly this member order, so a change here
    // must be made in those strings too.
    static QString printerLine(const qsetting &s)
    {
        const qsetting::Printer &p = s.printer;
        return line({p.nameDriver, p.ip, p.ipPort, p.namePortPrint, p.dataBit, p.baud, p.stopBit, p.paperWidth, p.font,
                     p.login, p.password, p.replyTimeoutMs});
    }
    // The two databases as the store's readers give them.
    static QString databasesLine(qsetting &s)
    {
        // Goes through the accessors, not the mysqlLocal and mysqlGlobal fields, so it checks what
        // the reader methods hand out. Those are the same calls the thread test makes.
        return line({s.localIp(), s.localPort(), s.localLogin(), s.localPassword(), s.localNameBase(), s.localDriver(),
                     s.globalPriorytyIp(), s.globalPriorytyPort(), s.globalTimeoutPrioryty(), s.globalRezervIp(),
                     s.globalRezervPort(), s.globalTimeoutRezerv(), s.globalLogin(), s.globalPassword(),
                     s.globalNameBase(), s.globalDriver()});
    }

private slots:
    // With no ZUV.ini at all, both the static getters and the constructor fall back to built-in
    // defaults; this test pins each of them.
    void defaultsWithoutFile()
    {
        zuvtest::TempAppDir app;
        QVERIFY(app.installCloak());
        // The static getters take the directory and read the file themselves, without a qsetting
        // object.
        QCOMPARE(qsetting::GetPathLanguage(app.path()), QString(""));
        QCOMPARE(qsetting::isCheckFullScreen(app.path()), true);
        QCOMPARE(qsetting::GetAutoupdate(app.path()), true);

        // installCloak above is needed here. Without it the constructor shows a warning box that
        // must be answered, as passwordsWithoutLibrary shows.
        qsetting s(nullptr, app.path(), nullptr);
        QCOMPARE(s.settingsPath, app.path() + "/ZUV.ini");
        // The driver and port are empty by default, hence the two bars after the flags.
        QCOMPARE(weightLine(s), QString("true|true|||8|9600|1|0|0|800"));
        QCOMPARE(printerLine(s), QString("default|0.0.0.0|80||8|9600|1|57|5|service|380915|5000"));
        // The cash desk id is unsigned, so the expected value is written as 0u for QCOMPARE to
        // match types.
        QCOMPARE(s.idkass(), 0u);
        QCOMPARE(s.timeSendMs(), 600000u);
        QCOMPARE(s.kassa.prefCln, QString("250"));
        QCOMPARE(s.kassa.prefIdentify, QString("220"));
        QCOMPARE(s.kassa.noUseDiv, true);
        QCOMPARE(s.kassa.identify, true);
        QCOMPARE(s.kassa.enablePaymentCard, false);
        QCOMPARE(s.kassa.enablePaymentCert, false);
        QCOMPARE(s.kassa.enablePaymentBonus, false);
        QCOMPARE(s.cashAllowed, true);
        QCOMPARE(s.weightTries, 5);
        QCOMPARE(s.resync, false);
        // The reserve server's address is empty by default, so its field shows as two bars side by
        // side.
        QCOMPARE(databasesLine(s),
                 QString("127.0.0.1|3306|zuv|qiv|zuvf|QMYSQL|0.0.0.0|3306|100||3306|1000|zuv|qiv|test_zuv|QMYSQL"));
        QCOMPARE(s.iface.pathLanguage, QString(""));
        QCOMPARE(s.iface.fullScreenMode, true);
        // Reading never creates the file.
        QVERIFY(!QFile::exists(app.iniPath()));
    }

    // Static calls only; the expected path is built with QDir::separator, so the test holds on any
    // platform. The level is compared as an int.
    void logFileQuestions()
    {
        QCOMPARE(qsetting::LogFileGetPath("/opt/zuv"), QString("/opt/zuv") + QDir::separator() + "zuvf.log");
        QCOMPARE(qsetting::LogFileGetIsAppend(), true);
        QCOMPARE(int(qsetting::LogFileGetLevel()), 4);
    }

    // Every value written is read back by a new store; the groups of the
    // login dialog and of the back office stay as they were.
    void roundTripKeepsOtherGroups()
    {
        // The groups written here stand for values that other parts of the program put in the same
        // file. The store must leave them untouched.
        zuvtest::TempAppDir app;
        QVERIFY(app.installCloak());
        {
            // The inner block destroys this QSettings, which syncs the file to disk before the
            // store opens it.
            QSettings ini(app.iniPath(), QSettings::IniFormat);
            ini.setValue("DEFLOGIN/LOGIN", "касир");
            ini.setValue("DEFLOGIN/PASS", "stored-by-login-dialog");
            ini.setValue("INTERFACE/STYLE", "Fusion");
            ini.setValue("MYSQL/NAMEBASE", "office");
        }
        {
            qsetting s(nullptr, app.path(), nullptr);
            // This initializer does not follow weightLine's order. The leading triple is data
            // bits, baud and stop bits, as the read-back line shows (7|19200|2). After it come the
            // flags, driver, port, parity, flow control and interval.
            s.weight = {{7, 19200, 2}, false, false, "vagar", "/dev/ttyS1", 3, 1, 800};
            // The same leading triple goes first. Members past the font are not listed, so they
            // keep their member defaults, and the read-back line shows them unchanged.
            s.printer = {{6, 115200, 3}, "lanfiscal", "10.0.0.5", 8080, "PRN", 80, 12};
            s.kassa.enablePaymentCard = true;
            s.kassa.enablePaymentBonus = true;
            s.kassa.identify = false;
            // The cash desk id is set through setIdkass rather than a field and read back with
            // idkass().
            s.setIdkass(42);
            s.mysqlLocal = {"127.0.0.2", 3307, "till", "пароль локальний", "zuvf2", "QMYSQL"};
            // Order: priority address, port and timeout, reserve address, port and timeout, then
            // login, password, base and driver. The 32300 ms timeout is the 32.3 s row of
            // timeoutFromSeconds.
            s.mysqlGlobal = {"10.1.1.1", 3310, 32300, "10.1.1.2", 3311, 5000, "office", "global secret", "zuv", "QMYSQL"};
            s.iface = {"/opt/zuv/uk.qm", false};
            // The file is written explicitly to settingsPath. The block then ends, so this store
            // is gone before r reads.
            s.WriteSetting(s.settingsPath);
        }
        qsetting r(nullptr, app.path(), nullptr);
        QCOMPARE(weightLine(r), QString("false|false|vagar|/dev/ttyS1|7|19200|2|3|1|800"));
        QCOMPARE(printerLine(r), QString("lanfiscal|10.0.0.5|8080|PRN|6|115200|3|80|12|service|380915|5000"));
        QCOMPARE(r.idkass(), 42u);
        QCOMPARE(r.kassa.enablePaymentCard, true);
        QCOMPARE(r.kassa.enablePaymentCert, false);
        QCOMPARE(r.kassa.enablePaymentBonus, true);
        QCOMPARE(r.kassa.identify, false);
        QCOMPARE(databasesLine(r), QString("127.0.0.2|3307|till|пароль локальний|zuvf2|QMYSQL|10.1.1.1|3310|32300|"
                                           "10.1.1.2|3311|5000|office|global secret|zuv|QMYSQL"));
        QCOMPARE(r.iface.pathLanguage, QString("/opt/zuv/uk.qm"));
        QCOMPARE(r.iface.fullScreenMode, false);
        // The static getters read the same interface keys the store just wrote.
        QCOMPARE(qsetting::GetPathLanguage(app.path()), QString("/opt/zuv/uk.qm"));
        QCOMPARE(qsetting::isCheckFullScreen(app.path()), false);

        QSettings ini(app.iniPath(), QSettings::IniFormat);
        QCOMPARE(ini.value("DEFLOGIN/LOGIN").toString(), QString("касир"));
        QCOMPARE(ini.value("DEFLOGIN/PASS").toString(), QString("stored-by-login-dialog"));
        QCOMPARE(ini.value("INTERFACE/STYLE").toString(), QString("Fusion"));
        QCOMPARE(ini.value("MYSQL/NAMEBASE").toString(), QString("office"));
        // The printer's data bits live in their own group.
        QCOMPARE(ini.value("F_PRINTER/DATA_BIT").toInt(), 6);
        // The two groups get different data bits (6 and 7), so a key written to the wrong group
        // would show up here.
        QCOMPARE(ini.value("F_WEIGHT/DATA_BIT").toInt(), 7);
        const QStringList groups = ini.childGroups();
        // The groups are compared as a set, so their order in the file does not matter. The set
        // has the three groups seeded above plus the store's six F_ groups and nothing more.
        QCOMPARE(QSet<QString>(groups.begin(), groups.end()),
                 (QSet<QString>{"DEFLOGIN", "INTERFACE", "MYSQL", "F_WEIGHT", "F_PRINTER", "F_KASSA",
                                "F_MYSQL_LOCAL", "F_MYSQL_GLOBAL", "F_INTERFACE"}));
    }

    // Keys without a widget are written back as read (absent: their defaults).
    void keptValuesWrittenBack()
    {
        // A store built with no file writes one from its defaults. The raw text is then checked
        // for keys the test never set, which pins both the key names and the value format ("true",
        // plain numbers).
        zuvtest::TempAppDir app;
        QVERIFY(app.installCloak());
        {
            qsetting s(nullptr, app.path(), nullptr);
            s.WriteSetting(s.settingsPath);
        }
        const QString text = fileText(app.iniPath());
        QVERIFY2(text.contains("TIME_QESTION_MS=800"), qPrintable(text));
        QVERIFY2(text.contains("NOUSEDIV=true"), qPrintable(text));
        QVERIFY2(text.contains("TIME_SEND_MS=600000"), qPrintable(text));
    }

    // With the password library the file never holds the password itself, and
    // a stored text that does not decipher is refused, not used.
    void passwordsEnciphered()
    {
        zuvtest::TempAppDir app;
        QVERIFY(app.installCloak());
        // The sink is the parent of every store in this test and collects each message they send.
        EventSink parent;
        {
            qsetting s(nullptr, app.path(), &parent);
            QVERIFY(s.isCryptUsable());
            s.mysqlLocal.password = "local-secret";
            s.mysqlGlobal.password = "global-secret";
            s.printer.password = "register-secret";
            s.WriteSetting(s.settingsPath);
        }
        const QString text = fileText(app.iniPath());
        // The raw file must not contain any of the three plain passwords anywhere.
        QVERIFY(!text.contains("local-secret"));
        QVERIFY(!text.contains("global-secret"));
        QVERIFY(!text.contains("register-secret"));
        {
            qsetting s(nullptr, app.path(), &parent);
            QCOMPARE(s.localPassword(), QString("local-secret"));
            QCOMPARE(s.globalPassword(), QString("global-secret"));
            QCOMPARE(s.printer.password, QString("register-secret"));
        }
        // Neither writing nor reading the enciphered values sent any message.
        QVERIFY(parent.takeAll().isEmpty());

        // A value not enciphered by the library (or altered) is an error.
        {
            QSettings ini(app.iniPath(), QSettings::IniFormat);
            // Only the global password is replaced, and by plain text, bypassing the cipher.
            ini.setValue("F_MYSQL_GLOBAL/PASSWORD", "typed-in-clear");
        }
        qsetting s(nullptr, app.path(), &parent);
        QCOMPARE(s.localPassword(), QString("local-secret"));
        // The failure is per key: the local password still deciphers, while the refused one reads
        // as empty.
        QCOMPARE(s.globalPassword(), QString(""));
        const QList<till::Message> got = parent.takeAll();
        // There is one critical message. It names the group but does not quote the stored text.
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].level, QMessEvent::MSG_CRITICAL);
        QVERIFY(got[0].text.contains("F_MYSQL_GLOBAL"));
        QVERIFY(!got[0].text.contains("typed-in-clear"));
    }

    // A new key made while ZUV.ini holds values enciphered under another one:
    // one critical message says they can no longer be read.
    void newKeyCannotReadOldValues()
    {
        zuvtest::TempAppDir first;
        zuvtest::TempAppDir second;
        // Two directories, each with its own installCloak, so the second cannot use the first's
        // key.
        QVERIFY(first.installCloak() && second.installCloak());
        EventSink parent;
        {
            qsetting s(nullptr, first.path(), &parent);
            s.mysqlLocal.password = "local-secret";
            s.mysqlGlobal.password = "global-secret";
            s.WriteSetting(s.settingsPath);
        }
        QVERIFY(parent.take().isEmpty());
        QVERIFY(QFile::copy(first.iniPath(), second.iniPath()));
        // installCloak does not create cloak.key. The store in the second directory therefore
        // makes a new key when it is constructed, while the copied file holds values enciphered
        // under the first key.
        QVERIFY(!QFile::exists(second.filePath("cloak.key")));

        qsetting s(nullptr, second.path(), &parent);
        QCOMPARE(s.localPassword(), QString(""));
        QCOMPARE(s.globalPassword(), QString(""));
        const QList<till::Message> got = parent.take();
        // The register's password (written as its default) cannot be read either.
        QCOMPARE(got.size(), 4);
        for (const till::Message &m : got)
            QCOMPARE(m.level, QMessEvent::MSG_CRITICAL);
        QVERIFY2(got[0].text.startsWith("Створено новий ключ шифрування") && got[0].text.contains("більше не можна прочитати"),
                 qPrintable(got[0].text));
        for (int i = 1; i < 4; ++i)
            QVERIFY(got[i].text.startsWith("Не вдалося розшифрувати пароль"));
    }

    // Without the library: the warning, then passwords in clear both ways.
    void passwordsWithoutLibrary()
    {
        // No installCloak here, so the cipher library is not usable in this directory.
        zuvtest::TempAppDir app;
        {
            QSettings ini(app.iniPath(), QSettings::IniFormat);
            // A plain password is stored before any store exists, as a file written without the
            // library would hold it.
            ini.setValue("F_MYSQL_LOCAL/PASSWORD", "stored-plain");
        }
        zuvtest::modal::Seen box;
        // The answer must be armed before the constructor runs, because the constructor shows the
        // box. box then records what was shown.
        zuvtest::modal::answer(QMessageBox::Ok, &box);
        qsetting s(nullptr, app.path(), nullptr);
        const QString shown = box.line();
        QVERIFY2(shown.contains("Попередження"), qPrintable(shown));
        QVERIFY2(shown.contains("Не вдалося завантажити криптографічну бібліотеку.\n"
                                "Пароль буде збережено без шифрування\n"
                                "та не вдасться розшифрувати вже зашифрований пароль!"),
                 qPrintable(shown));
        QVERIFY(!s.isCryptUsable());
        // Without the library the stored text is used as it stands. The global password is absent
        // from the file, so it takes its default.
        QCOMPARE(s.localPassword(), QString("stored-plain"));
        QCOMPARE(s.globalPassword(), QString("qiv"));
        s.mysqlGlobal.password = "clear-global";
        s.WriteSetting(s.settingsPath);
        QSettings ini(app.iniPath(), QSettings::IniFormat);
        // The file is read back through QSettings, showing that the value was written in clear.
        QCOMPARE(ini.value("F_MYSQL_GLOBAL/PASSWORD").toString(), QString("clear-global"));
    }

    // 32.3 s has no exact binary form: 32.3 × 1000 falls just below 32300 in double arithmetic.
    // The expected 32300 therefore needs the conversion to round the product, not truncate it.
    // Zero maps to zero.
    void timeoutFromSeconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<uint>("ms");
        QTest::newRow("0.1 s") << 0.1 << 100u;
        QTest::newRow("32.3 s") << 32.3 << 32300u;
        QTest::newRow("4.35 s") << 4.35 << 4350u;
        QTest::newRow("300 s") << 300.0 << 300000u;
        QTest::newRow("0 s") << 0.0 << 0u;
    }
    void timeoutFromSeconds()
    {
        QFETCH(double, seconds);
        QFETCH(uint, ms);
        QCOMPARE(qsetting::timeoutFromSeconds(seconds), ms);
    }

    // Two worker threads copy the values the worker reads while the GUI
    // thread keeps changing all of them: every copy is one of the two whole
    // values, never a torn or mixed one.
    void lockedAccessorsFromTwoThreads()
    {
        zuvtest::TempAppDir app;
        QVERIFY(app.installCloak());
        // Two files hold two complete sets of values. The B set has much longer texts, so a copy
        // torn between A and B could not match either one.
        const QString pathA = app.filePath("a.ini");
        const QString pathB = app.filePath("b.ini");
        {
            qsetting w(nullptr, app.path(), nullptr);
            w.mysqlLocal = {"127.0.0.1", 3306, "login-a", "password-a", "base-a", "QMYSQL"};
            w.mysqlGlobal = {"10.0.0.1", 3306, 100, "10.0.0.2", 3307, 1000, "glogin-a", "gpass-a", "gbase-a", "QMYSQL"};
            w.setIdkass(1);
            w.kassa.timeSendMs = 1000;
            w.WriteSetting(pathA);
            w.mysqlLocal = {"127.0.0.254", 13306, "login-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
                            "password-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "base-bbbbbbbbbbbbbbbbbbbb", "QPSQL"};
            w.mysqlGlobal = {"10.0.0.111", 13306, 700, "10.0.0.222", 13307, 9000, "glogin-bbbbbbbbbbbbbbbbbbbbbbb",
                             "gpass-bbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "gbase-bbbbbbbbbbbbbbbbb", "QODBC"};
            w.setIdkass(2);
            w.kassa.timeSendMs = 2000;
            w.WriteSetting(pathB);
        }
        qsetting s(nullptr, app.path(), nullptr);
        // The store starts from A, so from the first read each accessor must give an A or a B
        // value.
        s.ReadSetting(pathA);

        std::atomic<bool> done{false};
        // torn counts every accessor result that matches neither file's value; it must stay 0.
        std::atomic<int> torn{0};
        auto reader = [&]() {
            auto oneOf = [&](const QString &v, const QString &a, const QString &b) {
                if (v != a && v != b)
                    ++torn;
            };
            auto oneOfN = [&](qint64 v, qint64 a, qint64 b) {
                if (v != a && v != b)
                    ++torn;
            };
            // Each reader runs at least 2000 rounds and goes on until the writer sets done, so
            // reads overlap the whole series of rewrites.
            for (int n = 0; !done.load() || n < 2000; ++n) {
                oneOfN(s.idkass(), 1, 2);
                oneOfN(s.timeSendMs(), 1000, 2000);
                oneOf(s.localIp(), "127.0.0.1", "127.0.0.254");
                oneOfN(s.localPort(), 3306, 13306);
                oneOf(s.localLogin(), "login-a", "login-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
                oneOf(s.localPassword(), "password-a", "password-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
                oneOf(s.localNameBase(), "base-a", "base-bbbbbbbbbbbbbbbbbbbb");
                oneOf(s.localDriver(), "QMYSQL", "QPSQL");
                oneOf(s.globalPriorytyIp(), "10.0.0.1", "10.0.0.111");
                oneOfN(s.globalPriorytyPort(), 3306, 13306);
                oneOfN(s.globalTimeoutPrioryty(), 100, 700);
                oneOf(s.globalRezervIp(), "10.0.0.2", "10.0.0.222");
                oneOfN(s.globalRezervPort(), 3307, 13307);
                oneOfN(s.globalTimeoutRezerv(), 1000, 9000);
                oneOf(s.globalLogin(), "glogin-a", "glogin-bbbbbbbbbbbbbbbbbbbbbbb");
                oneOf(s.globalPassword(), "gpass-a", "gpass-bbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
                oneOf(s.globalNameBase(), "gbase-a", "gbase-bbbbbbbbbbbbbbbbb");
                oneOf(s.globalDriver(), "QMYSQL", "QODBC");
            }
        };
        std::unique_ptr<QThread> t1(QThread::create(reader));
        std::unique_ptr<QThread> t2(QThread::create(reader));
        t1->start();
        t2->start();
        // i = 0 loads B and sets the id to 2; i = 1 loads A and sets 1. The id always matches the
        // file just loaded, so 1 and 2 are the only allowed ids.
        for (int i = 0; i < 300; ++i) {
            s.ReadSetting(i % 2 ? pathA : pathB);
            s.setIdkass(i % 2 ? 1 : 2);
        }
        done = true;
        // Each thread gets up to 120 s to finish its rounds before the test fails.
        QVERIFY(t1->wait(120000));
        QVERIFY(t2->wait(120000));
        QCOMPARE(torn.load(), 0);
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestQSetting)
#include "test_qsetting.moc"
