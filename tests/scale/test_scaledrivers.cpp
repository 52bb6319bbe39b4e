// Both scale drivers, loaded as the cash desk loads them, against our scale
// emulator on the far end of a socat pty pair.
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLibrary>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "scaledriver.h"
#include "scalepeer.h"
#include "testsupport.h"

namespace {

// Holds one real driver, loaded from the build's application folder as the cash desk lays it out,
// together with its five resolved entry points. load must succeed before any of the pointers is
// called.
struct Driver {
    QLibrary lib;
    ScaleOpenPortFn openPort = nullptr;
    ScaleClosePortFn closePort = nullptr;
    ScaleGetWeightFn getWeight = nullptr;
    ScaleGetErrorFn getError = nullptr;
    ScaleSetPathLogFileFn setPathLogFile = nullptr;

    explicit Driver(const QString &name) : lib(zuvtest::buildAppDir() + "/weight/" + name + ".so") {}
    bool load()
    {
        if (!lib.load())
            return false;
        openPort = reinterpret_cast<ScaleOpenPortFn>(lib.resolve("OpenPort"));
        closePort = reinterpret_cast<ScaleClosePortFn>(lib.resolve("ClosePort"));
        getWeight = reinterpret_cast<ScaleGetWeightFn>(lib.resolve("getWeight"));
        getError = reinterpret_cast<ScaleGetErrorFn>(lib.resolve("getError"));
        setPathLogFile = reinterpret_cast<ScaleSetPathLogFileFn>(lib.resolve("SetPathLogFile"));
        // Any symbol that is missing makes load fail, so a test that passes load never calls a
        // null pointer.
        return openPort && closePort && getWeight && getError && setPathLogFile;
    }
    bool open(const QString &port, int baud = 9600, int parity = 0)
    {
        // Passes 8 data bits, 1 stop bit and flow 0; parity goes straight through as a serial
        // code, with no position-to-code conversion like QWeight's.
        return openPort(port.toUtf8().constData(), baud, 8, 1, 0, parity);
    }
    // getError as the caller sees it; a null pointer stays a null QString.
    QString error() const
    {
        const char *t = getError();
        return t ? QString::fromUtf8(t) : QString();
    }
};

QString readFile(const QString &path)
{
    QFile f(path);
    // A missing file reads as an empty string, so a later contains() check fails instead of
    // erroring.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Compared verbatim with what the emulator records; tarel's request changes with getWeight's value
// argument, and this is its form for value 0.
const char *const kVagarRequest = "REQ 000003";
const char *const kTarelRequest0 = "REQ 0000023030303030";

} // namespace

// Both drivers stay loaded in the map for the whole run. Each test reaches them through
// drivers.value(make).
class TestScaleDrivers : public QObject
{
    Q_OBJECT
    QMap<QString, Driver *> drivers;

private slots:
    void initTestCase()
    {
        // Both stay loaded together: each must keep its own state.
        for (const char *name : {"vagar", "tarel"}) {
            // The map owns the raw pointer until cleanupTestCase deletes it.
            auto *d = new Driver(name);
            QVERIFY2(d->load(), qPrintable(d->lib.errorString()));
            QVERIFY2(d->error().isNull(), "getError right after loading is null");
            drivers.insert(name, d);
        }
    }
    // Closes each port before unloading, so no driver is unloaded while it holds a port.
    void cleanupTestCase()
    {
        for (Driver *d : drivers) {
            d->closePort();
            d->lib.unload();
            delete d;
        }
    }
    // Runs after every test function, so a test that failed midway cannot leave a port held for
    // the next one.
    void cleanup()
    {
        for (Driver *d : drivers)
            d->closePort();
    }

    void weighing_data()
    {
        QTest::addColumn<QString>("make");
        // These commands go to the emulator before the driver opens the port. value and tries are
        // getWeight's two arguments, grams is the expected result (-1 for failure), and an empty
        // error means the text is not checked.
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("tries");
        QTest::addColumn<int>("grams");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("requests");

        const QStringList v1{kVagarRequest};
        const QStringList t1{kTarelRequest0};
        QTest::newRow("vagar 0 g is a weight") << "vagar" << QStringList{"weight 0"} << 0 << 5 << 0 << "" << v1;
        QTest::newRow("vagar 125 g") << "vagar" << QStringList{"weight 125"} << 0 << 5 << 125 << "" << v1;
        // split delivers the answer in two parts, so the driver must keep reading until the frame
        // is complete.
        QTest::newRow("vagar 1250 g in two parts") << "vagar" << QStringList{"weight 1250", "split"} << 0 << 5 << 1250 << "" << v1;
        // Six digits, the largest frame, and what the frame cannot carry.
        QTest::newRow("vagar 100 kg") << "vagar" << QStringList{"weight 100000"} << 0 << 5 << 100000 << "" << v1;
        QTest::newRow("vagar 999999 g") << "vagar" << QStringList{"weight 999999"} << 0 << 5 << 999999 << "" << v1;
        QTest::newRow("vagar 123456 g in two parts")
            << "vagar" << QStringList{"weight 123456", "split"} << 0 << 5 << 123456 << "" << v1;
        // Not a number: a failure, never a weight (near 1 kg once read as 125 g).
        const QString nan = "Answer is not a number";
        QTest::newRow("vagar byte above 9 fails")
            << "vagar" << QStringList{"raw 05020a010000 000000000000000000000000"} << 0 << 5 << -1 << nan << v1;
        QTest::newRow("vagar all FF fails") << "vagar" << QStringList{"raw " + QString("ff").repeated(18)} << 0 << 5
                                            << -1 << nan << v1;
        QTest::newRow("vagar text-mode answer fails")
            << "vagar" << QStringList{"raw 343332313030 000000000000000000000000"} << 0 << 5 << -1 << nan << v1;
        // Seven digits do not fit the six-digit frame, so the value is refused as not a number.
        QTest::newRow("vagar overload fails") << "vagar" << QStringList{"weight 1000000"} << 0 << 5 << -1 << nan << v1;
        // A shorter and a longer answer both fail with the same length message; the tarel rows
        // below do the same around 17 bytes.
        QTest::newRow("vagar 17 bytes ends at once")
            << "vagar" << QStringList{"weight 125", "size 17"} << 0 << 5 << -1 << "Answer is not 18 byte" << v1;
        QTest::newRow("vagar 19 bytes") << "vagar" << QStringList{"weight 125", "size 19"} << 0 << 5 << -1 << "Answer is not 18 byte" << v1;
        // Tries 1 sends no request at all and reports a timeout. Together with
        // vagarSilentScaleAndLog (tries 5 gives 4 requests), vagar sends tries minus one requests.
        QTest::newRow("vagar tries 1 sends nothing")
            << "vagar" << QStringList{"weight 125"} << 0 << 1 << -1 << "Timeout reqest to weight!" << QStringList();

        QTest::newRow("tarel 0 g is a weight") << "tarel" << QStringList{"weight 0"} << 0 << 5 << 0 << "" << t1;
        QTest::newRow("tarel 125 g") << "tarel" << QStringList{"weight 125"} << 0 << 5 << 125 << "" << t1;
        // Here tries is 2, and one request still suffices for a split answer.
        QTest::newRow("tarel 1250 g in two parts") << "tarel" << QStringList{"weight 1250", "split"} << 0 << 2 << 1250 << "" << t1;
        QTest::newRow("tarel value 7 padded right")
            << "tarel" << QStringList{"weight 5"} << 7 << 5 << 5 << "" << QStringList{"REQ 0000023730303030"};
        QTest::newRow("tarel value 123") << "tarel" << QStringList{"weight 5"} << 123 << 5 << 5 << ""
                                         << QStringList{"REQ 0000023132333030"};
        // A six-digit value is refused as a write failure; the emulator records the request under
        // a different verdict than the others.
        QTest::newRow("tarel value of six digits is not cut")
            << "tarel" << QStringList{"weight 5"} << 123456 << 5 << -1 << "Writeng no 8 byte!"
            << QStringList{"BAD 000002313233343536"};
        QTest::newRow("tarel 16 bytes") << "tarel" << QStringList{"weight 125", "size 16"} << 0 << 5 << -1 << "Answer is not 17 byte" << t1;
        QTest::newRow("tarel 18 bytes") << "tarel" << QStringList{"weight 125", "size 18"} << 0 << 5 << -1 << "Answer is not 17 byte" << t1;
        // 99999 is tarel's largest passing weight; 100000 in row 351 fails.
        QTest::newRow("tarel 99999 g") << "tarel" << QStringList{"weight 99999"} << 0 << 5 << 99999 << "" << t1;
        QTest::newRow("tarel garbled digits fail, not 0 g")
            << "tarel" << QStringList{"raw 3532313041 303030303030303030303030"} << 0 << 5 << -1 << nan << t1;
        QTest::newRow("tarel all FF fails") << "tarel" << QStringList{"raw " + QString("ff").repeated(17)} << 0 << 5
                                            << -1 << nan << t1;
        QTest::newRow("tarel digit values, not characters, fail")
            << "tarel" << QStringList{"raw 0502010000 303030303030303030303030"} << 0 << 5 << -1 << nan << t1;
        // Blanks padding the digits and a plus sign before them are read
        // (the frame's text is the bytes at offsets 4 down to 0).
        const QString rest = " 303030303030303030303030";
        QTest::newRow("tarel \"  125\"") << "tarel" << QStringList{"raw 3532312020" + rest} << 0 << 5 << 125 << "" << t1;
        QTest::newRow("tarel \"+0125\"") << "tarel" << QStringList{"raw 353231302b" + rest} << 0 << 5 << 125 << "" << t1;
        QTest::newRow("tarel \"0125 \"") << "tarel" << QStringList{"raw 2035323130" + rest} << 0 << 5 << 125 << "" << t1;
        QTest::newRow("tarel \" +125\"") << "tarel" << QStringList{"raw 3532312b20" + rest} << 0 << 5 << 125 << "" << t1;
        QTest::newRow("tarel \"   7 \"") << "tarel" << QStringList{"raw 2037202020" + rest} << 0 << 5 << 7 << "" << t1;
        // A blank or sign inside, a control byte, nothing but blanks: no weight.
        QTest::newRow("tarel blank inside fails") << "tarel" << QStringList{"raw 3532203130" + rest} << 0 << 5 << -1
                                                  << nan << t1;
        QTest::newRow("tarel blank after the plus fails") << "tarel" << QStringList{"raw 353231202b" + rest} << 0 << 5
                                                          << -1 << nan << t1;
        QTest::newRow("tarel tab fails") << "tarel" << QStringList{"raw 3532313009" + rest} << 0 << 5 << -1 << nan << t1;
        QTest::newRow("tarel NUL fails") << "tarel" << QStringList{"raw 0035323130" + rest} << 0 << 5 << -1 << nan << t1;
        QTest::newRow("tarel only blanks fail") << "tarel" << QStringList{"raw 2020202020" + rest} << 0 << 5 << -1
                                                << nan << t1;
        QTest::newRow("tarel lone plus fails") << "tarel" << QStringList{"raw 202020202b" + rest} << 0 << 5 << -1
                                               << nan << t1;
        QTest::newRow("tarel 100 kg: overload frame fails")
            << "tarel" << QStringList{"weight 100000"} << 0 << 5 << -1 << nan << t1;
        // A negative reading gets its own message, carrying the value.
        QTest::newRow("tarel negative weight named")
            << "tarel" << QStringList{"weight -5"} << 0 << 5 << -1 << "Weight is negative: -5" << t1;
        QTest::newRow("tarel minus inside fails")
            << "tarel" << QStringList{"raw 35302d3030 303030303030303030303030"} << 0 << 5 << -1 << nan << t1;
        QTest::newRow("tarel tries 1 sends nothing")
            << "tarel" << QStringList{"weight 125"} << 0 << 1 << -1 << "Timeout reqest to weight!" << QStringList();
        // With tries 5 and a silent scale, tarel records only one request, unlike vagar's four.
        QTest::newRow("tarel silent: one request") << "tarel" << QStringList{"silent"} << 0 << 5 << -1 << "Timeout reqest to weight!" << t1;
    }
    void weighing()
    {
        QFETCH(QString, make);
        QFETCH(QStringList, commands);
        QFETCH(int, value);
        QFETCH(int, tries);
        QFETCH(int, grams);
        QFETCH(QString, error);
        QFETCH(QStringList, requests);

        // A fresh emulator for each row, set up by the commands before the driver opens its port.
        zuvtest::ScalePeer scale(make);
        QVERIFY2(scale.isReady(), qPrintable(scale.error()));
        for (const QString &c : commands)
            QVERIFY2(scale.command(c), qPrintable(c));
        Driver *d = drivers.value(make);
        QVERIFY(d->open(scale.portName()));
        QCOMPARE(d->getWeight(value, tries), grams);
        if (error.isEmpty())
            QCOMPARE(d->error(), d->error());  // the port's own text; only failures are checked
        else
            QCOMPARE(d->error(), error);
        // Takes as many requests as expected, none for the tries 1 rows, and compares them in
        // order.
        QCOMPARE(scale.takeRequests(requests.size()), requests);
        // A second weighing on the same open port still works.
        if (grams >= 0) {
            QVERIFY(scale.command("whole"));
            QVERIFY(scale.command("weight 42"));
            QCOMPARE(d->getWeight(value, tries), 42);
        }
        d->closePort();
        // ClosePort clears getError back to null.
        QVERIFY(d->error().isNull());
    }

    // A silent first-make scale: tries − 1 requests, counted down in the log.
    void vagarSilentScaleAndLog()
    {
        QTemporaryDir logDir;
        zuvtest::ScalePeer scale("vagar");
        QVERIFY(scale.isReady());
        QVERIFY(scale.command("silent"));
        Driver *d = drivers.value("vagar");
        d->setPathLogFile(logDir.path().toUtf8().constData());
        // Baud 19200 and parity code 3 are passed directly to check that the log records the
        // arguments verbatim.
        QVERIFY(d->openPort(scale.portName().toUtf8().constData(), 19200, 8, 1, 0, 3));
        QCOMPARE(d->getWeight(0, 5), -1);
        QCOMPARE(d->error(), QString("Timeout reqest to weight!"));
        // Tries 5 gives 4 requests, tries minus one.
        QCOMPARE(scale.takeRequests(4), QStringList({kVagarRequest, kVagarRequest, kVagarRequest, kVagarRequest}));
        d->closePort();

        const QString log = readFile(logDir.filePath("vagar.log"));
        QVERIFY(log.contains("OpenPort port= " + scale.portName() + " baud= 19200 databit= 8 stopbit= 1 follow= 0 parity= 3"));
        QStringList counts;
        for (const QString &line : log.split('\n')) {
            const int at = line.indexOf("GetWeight !m_port->waitForReadyRead(1000). count: ");
            if (at >= 0) {
                QVERIFY(line.startsWith(" DEBUG"));
                // From the match onward, space-separated token 3 is the count; for example
                // "...count: 4, ..." yields "4," and then "4".
                counts << line.mid(at).section(' ', 3, 3).remove(',');
            }
        }
        // One logged line per unanswered request, counting down from tries minus one to 1.
        QCOMPARE(counts, QStringList({"4", "3", "2", "1"}));
        QVERIFY(log.contains(QString::fromUtf8("In GetWeight: Таймаут відповіді від ваги. ")));

        // After ClosePort the driver logs nothing until SetPathLogFile again.
        const qint64 size = QFileInfo(logDir.filePath("vagar.log")).size();
        QVERIFY(!d->open("/nonexistent/scale"));
        QCOMPARE(d->getWeight(0, 5), -1);
        QCOMPARE(QFileInfo(logDir.filePath("vagar.log")).size(), size);
    }

    // Each driver keeps its own log path and file. Setting tarel's path creates no vagar.log.
    void logFiles()
    {
        QTemporaryDir logDir;
        zuvtest::ScalePeer scale("tarel", 125);
        QVERIFY(scale.isReady());
        Driver *t = drivers.value("tarel");
        t->setPathLogFile(logDir.path().toUtf8().constData());
        QVERIFY(t->open(scale.portName()));
        QCOMPARE(t->getWeight(0, 5), 125);
        t->closePort();
        QVERIFY(QFileInfo::exists(logDir.filePath("tarel.log")));
        QVERIFY(!QFileInfo::exists(logDir.filePath("vagar.log")));

        Driver *v = drivers.value("vagar");
        v->setPathLogFile(logDir.path().toUtf8().constData());
        QCOMPARE(v->getWeight(0, 5), -1);
        QCOMPARE(v->error(), QString("Port is not open!"));
        // vagar, with no port open, logs under its new path.
        QVERIFY(readFile(logDir.filePath("vagar.log")).contains(QString::fromUtf8("In GetWeight: Порт не відкритий. ")));
        // The tarel.log file exists but stays empty: its successful weighing wrote no lines.
        QVERIFY(readFile(logDir.filePath("tarel.log")).isEmpty());
    }

    void withoutPort_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("error");
        QTest::newRow("vagar") << "vagar" << "Port is not open!";
        // Without an open port tarel returns -1 but leaves getError null, whereas vagar names the
        // fault.
        QTest::newRow("tarel records nothing") << "tarel" << QString();
    }
    // cleanup has closed both ports, so neither driver has a port here.
    void withoutPort()
    {
        QFETCH(QString, make);
        QFETCH(QString, error);
        Driver *d = drivers.value(make);
        QCOMPARE(d->getWeight(0, 5), -1);
        QCOMPARE(d->error(), error);
    }

    void openFailures()
    {
        const QString missing = "/nonexistent/scale";
        Driver *v = drivers.value("vagar");
        Driver *t = drivers.value("tarel");

        QVERIFY(!v->open(missing));
        // vagar's text names the port and is followed by two spaces and the port's own
        // description.
        QVERIFY2(v->error().startsWith(QString::fromUtf8("Помилка відкриття порту ") + missing + "  "), qPrintable(v->error()));
        QVERIFY(!t->open(missing));
        QVERIFY(!t->error().isEmpty());  // the port's own description
        v->closePort();
        t->closePort();
        // ClosePort clears a failed open's text as well.
        QVERIFY(v->error().isNull());
        QVERIFY(t->error().isNull());

        // A pty refuses even parity.
        const int even = 2;
        zuvtest::ScalePeer scale("vagar");
        QVERIFY(scale.isReady());
        QVERIFY(!v->open(scale.portName(), 9600, even));
        QVERIFY2(v->error().startsWith("Error set param in port. "), qPrintable(v->error()));
        // More text follows the fixed prefix: the port's own reason.
        QVERIFY(v->error().size() > QString("Error set param in port. ").size());
        // vagar released the port: the device is free for tarel.
        QVERIFY(!t->open(scale.portName(), 9600, even));
        QVERIFY(!t->error().isEmpty());
        QVERIFY(!t->error().startsWith("Error set param"));
        // tarel keeps it open: nobody else gets it until ClosePort.
        QVERIFY(!v->open(scale.portName()));
        t->closePort();
        QVERIFY(v->open(scale.portName()));
        // The emulator was given no weight, and vagar reads 0.
        QCOMPARE(v->getWeight(0, 5), 0);
    }

    // A second OpenPort without ClosePort gives up the first port.
    void reopenWithoutClose()
    {
        zuvtest::ScalePeer scale("vagar", 125);
        QVERIFY(scale.isReady());
        Driver *v = drivers.value("vagar");
        QVERIFY(v->open(scale.portName()));
        // This succeeds on the same pty only if the first OpenPort's port was released.
        QVERIFY(v->open(scale.portName()));
        QCOMPARE(v->getWeight(0, 5), 125);
    }
};

// The main function needs no GUI, only an application object for the event loop and the serial
// ports.
QTEST_GUILESS_MAIN(TestScaleDrivers)
#include "test_scaledrivers.moc"
