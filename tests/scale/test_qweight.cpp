// The cash desk's scale binding with the real drivers in an application
// folder of its own, against our scale emulator over socat pty pairs.
#include <QFile>
#include <QIODevice>
#include <QLibrary>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include "technics/qweight.h"
#include "scalepeer.h"
#include "testsupport.h"

// Runs QWeight against the real drivers. The tests rely on it finding each driver as
// weight/<make>.so under the folder passed as its last constructor argument, which is app's path.
class TestQWeight : public QObject
{
    Q_OBJECT
    zuvtest::TempAppDir app;

    // Expected messages are Ukrainian UTF-8 literals; converting them explicitly makes the
    // comparisons with lastError exact.
    static QString u(const char *text) { return QString::fromUtf8(text); }

private slots:
    // Runs once for all tests. It copies both real drivers, plus the fixture built without
    // getError, into the weight subfolder that every QWeight searches.
    void initTestCase()
    {
        QVERIFY(app.installFromApp("weight/vagar.so"));
        QVERIFY(app.installFromApp("weight/tarel.so"));
        QVERIFY(QFile::copy(QString(ZUV_WEIGHT_FIXTURES) + "/nogeterror.so", app.filePath("weight/nogeterror.so")));
    }

    void weighing_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<int>("grams");
        // Zero grams is a real reading that must come back as 0, not as the failure value -1.
        QTest::newRow("vagar 0 g is no failure") << "vagar" << 0;
        QTest::newRow("vagar 1250 g") << "vagar" << 1250;
        QTest::newRow("tarel 0 g is no failure") << "tarel" << 0;
        QTest::newRow("tarel 125 g") << "tarel" << 125;
    }
    void weighing()
    {
        QFETCH(QString, make);
        QFETCH(int, grams);
        zuvtest::ScalePeer scale(make, grams);
        QVERIFY2(scale.isReady(), qPrintable(scale.error()));
        QWeight w(nullptr, make, scale.portName(), 5, nullptr, app.path());
        // Parity position 2 is passed here; parityReachesDriver shows that QWeight turns position
        // 2 into serial code 3 before the driver sees it.
        QVERIFY2(w.OpenPort(9600, 8, 1, 0, 2), qPrintable(w.lastError));  // odd
        QVERIFY(w.portOpen);
        // With no driver error, GetWeight returns the emulator's grams unchanged and leaves
        // lastError empty.
        QCOMPARE(w.GetWeight(0), grams);
        QCOMPARE(w.lastError, QString());
        // One successful read must cost exactly one request to the emulator.
        QCOMPARE(scale.takeRequests(1).size(), 1);
        // Close both releases the port and unloads the driver, so portOpen and library are cleared
        // together.
        w.Close();
        QVERIFY(!w.portOpen);
        QVERIFY(!w.library);
        w.Close();  // twice is harmless
        QCOMPARE(w.lastError, QString());
        // After Close, GetWeight does not reach the unloaded driver; it fails with -1 and
        // QWeight's own not-open message.
        QCOMPARE(w.GetWeight(0), -1);
        QCOMPARE(w.lastError, u("Порт не відкрито"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("port");  // "scale": the emulator's port
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        // Compared with startsWith, because the driver's own getError text may follow QWeight's
        // prefix.
        QTest::addColumn<QString>("prefix");

        const QString load = u("Помилка завантаження бібліотеки! ");
        QTest::newRow("no such driver") << "nosuch" << "scale" << 9600 << 0 << load;
        // A name with a path separator fails exactly like a missing driver, so the name cannot
        // reach outside the weight folder.
        QTest::newRow("path separator refused") << "../weight/vagar" << "scale" << 9600 << 0 << load;
        QTest::newRow("sub-folder refused") << "x/vagar" << "scale" << 9600 << 0 << load;
        // No driver chosen is no scale, said as such (not a folder that cannot load).
        QTest::newRow("empty name refused") << "" << "scale" << 9600 << 0
                                            << u("Ваги не налаштовано: не вибрано драйвер ваги.");
        // The fixture loads but lacks getError, so the open is refused before the port is touched.
        QTest::newRow("driver without getError")
            << "nogeterror" << "scale" << 9600 << 0 << u("Не знайдено функцію GetError ");
        // QWeight's prefix is followed by vagar's own message, which repeats the prefix and names
        // the port.
        QTest::newRow("vagar: no such port")
            << "vagar" << "/nonexistent/scale" << 9600 << 0
            << u("Помилка відкриття порту Помилка відкриття порту /nonexistent/scale  ");
        // Position 1 is even parity, which a pty refuses (unconverted it
        // would pass for the code of no parity).
        QTest::newRow("vagar: even parity refused")
            << "vagar" << "scale" << 9600 << 1 << u("Помилка відкриття порту Error set param in port. ");
        // tarel reports the port's own text, so only QWeight's prefix is fixed.
        QTest::newRow("tarel: even parity refused") << "tarel" << "scale" << 9600 << 1 << u("Помилка відкриття порту ");
        QTest::newRow("tarel: refused rate") << "tarel" << "scale" << 0 << 0 << u("Помилка відкриття порту ");
        // Positions 0 to 4 are the only ones listed in parityReachesDriver; 5 is rejected by
        // QWeight itself with the number in the message.
        QTest::newRow("parity position out of the list")
            << "vagar" << "scale" << 9600 << 5 << u("Помилка відкриття порту Невідома парність 5");
    }
    void failures()
    {
        QFETCH(QString, driver);
        QFETCH(QString, port);
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(QString, prefix);
        zuvtest::ScalePeer scale("vagar");
        QVERIFY(scale.isReady());
        // The "scale" marker is replaced by the emulator's pty; any other value is used as the
        // port name as given.
        QWeight w(nullptr, driver, port == "scale" ? scale.portName() : port, 5, nullptr, app.path());
        QVERIFY(!w.OpenPort(baud, 8, 1, 0, parity));
        QVERIFY2(w.lastError.startsWith(prefix), qPrintable(w.lastError));
        // A failed open leaves nothing loaded and the port free.
        QVERIFY(!w.library);
        QVERIFY(!w.portOpen);
        // Opening the pty directly proves that the failed OpenPort left the device free.
        QSerialPort raw;
        raw.setPortName(scale.portName());
        QVERIFY2(raw.open(QIODevice::ReadWrite), qPrintable(raw.errorString()));
        raw.close();
        // A failed open must then behave exactly like a port that was never opened.
        QCOMPARE(w.GetWeight(0), -1);
        QCOMPARE(w.lastError, u("Порт не відкрито"));
    }

    void weighingFailure()
    {
        zuvtest::ScalePeer scale("vagar", 125);
        QVERIFY(scale.isReady());
        // size 17 makes the answer shorter than vagar's 18-byte frame, so the driver's length
        // message follows QWeight's prefix.
        QVERIFY(scale.command("size 17"));
        QWeight w(nullptr, "vagar", scale.portName(), 5, nullptr, app.path());
        QVERIFY(w.OpenPort(9600, 8, 1, 0, 0));
        QCOMPARE(w.GetWeight(0), -1);
        QCOMPARE(w.lastError, u("Помилка отримання ваги Answer is not 18 byte"));
    }

    // The list position becomes the serial-port code in one place: the driver
    // logs what it received.
    void parityReachesDriver_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("code");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("even") << 1 << 2;
        QTest::newRow("odd") << 2 << 3;
        QTest::newRow("space") << 3 << 4;
        QTest::newRow("mark") << 4 << 5;
    }
    void parityReachesDriver()
    {
        QFETCH(int, position);
        QFETCH(int, code);
        QTemporaryDir logDir;
        // QLibrary instances for the same file share one loaded copy, so a log path set through
        // this one is seen by the driver that QWeight loads.
        QLibrary same(app.filePath("weight/vagar.so"));
        QVERIFY(same.load());
        auto setLog = reinterpret_cast<ScaleSetPathLogFileFn>(same.resolve("SetPathLogFile"));
        QVERIFY(setLog);
        setLog(logDir.path().toUtf8().constData());

        // A port that does not exist makes the open fail, but vagar logs the parity it received
        // first.
        QWeight w(nullptr, "vagar", "/nonexistent/scale", 5, nullptr, app.path());
        QVERIFY(!w.OpenPort(9600, 8, 1, 0, position));
        // This drops only this handle's reference to the library.
        same.unload();
        QFile log(logDir.filePath("vagar.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // trimmed drops the tab, so position 1 searches for "parity= 2".
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QString("parity= %1\t").arg(code).trimmed()));
    }

    // Opening again without Close gives up what the first open held.
    void reopen()
    {
        zuvtest::ScalePeer scale("tarel", 1250);
        QVERIFY(scale.isReady());
        QWeight w(nullptr, "tarel", scale.portName(), 5, nullptr, app.path());
        QVERIFY(w.OpenPort(9600, 8, 1, 0, 0));
        // The second open of the same pty succeeds only if the first port was released.
        QVERIFY2(w.OpenPort(9600, 8, 1, 0, 0), qPrintable(w.lastError));
        QCOMPARE(w.GetWeight(0), 1250);
    }

    void neverOpened()
    {
        // Close on a QWeight that never opened must leave library null; deleting it afterwards
        // also runs the destructor on that state.
        auto *w = new QWeight(nullptr, "vagar", "x", 5, nullptr, app.path());
        w->Close();
        QVERIFY(!w->library);
        delete w;
    }
};

QTEST_GUILESS_MAIN(TestQWeight)
#include "test_qweight.moc"
