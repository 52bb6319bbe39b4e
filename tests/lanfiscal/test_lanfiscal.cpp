// The fiscal register driver against our register emulator: documents byte
// for byte, error texts, transport faults, Init refusals, credentials from
// the settings and the driver's log.
#include <QJsonDocument>
#include <QLibrary>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "lferrors.h"
#include "printerdriver.h"
#include "qsetting.h"
#include "registeremu.h"
#include "testsupport.h"

using zuvtest::RegisterEmulator;

namespace {

const char *const kTimeoutText = "Таймаут відповіді від РРО";
const char *const kUser = "kasa";
const char *const kPassword = "S3cr3t-Reg";

// The driver's exports, resolved by name as the cash desk does.
struct Driver {
    QLibrary lib{zuvtest::buildAppDir() + "/printer/lanfiscal"};
    PrnSetPathLogFileFn setPathLogFile = nullptr;
    PrnInitFn init = nullptr;
    PrnUnInitFn unInit = nullptr;
    PrnGetErrorFn getError = nullptr;
    PrnSetAdvertisingFn setAdvertising = nullptr;
    PrnStartChekFn startChek = nullptr;
    PrnLineChekFn lineChek = nullptr;
    PrnNoFiscalLineChekFn noFiscalLineChek = nullptr;
    PrnEndChekFn endChek = nullptr;
    PrnPrintNullChekFn printNullChek = nullptr;
    PrnCashFn cashIn = nullptr, cashOut = nullptr;
    PrnReportXFn reportX = nullptr;
    PrnReportZFn reportZ = nullptr;
    PrnReportFiscalFn report = nullptr;
    PrnEndChekRetFn endChekRet = nullptr;
    PrnStartChekRetFn startChekRet = nullptr;
    PrnLineChekRetFn lineChekRet = nullptr;

    template <typename F> void get(F &f, const char *name) { f = reinterpret_cast<F>(lib.resolve(name)); }
    bool load()
    {
        if (!lib.load())
            return false;
        get(setPathLogFile, "SetPathLogFile");
        get(init, "Init");
        get(unInit, "UnInit");
        get(getError, "getError");
        get(setAdvertising, "SetAdvertising");
        get(startChek, "StartChek");
        get(lineChek, "LineChek");
        get(noFiscalLineChek, "NoFiscalLineChek");
        get(endChek, "EndChek");
        get(printNullChek, "PrintNullChek");
        get(cashIn, "CashIn");
        get(cashOut, "CashOut");
        get(reportX, "ReportX");
        get(reportZ, "ReportZ");
        get(report, "Report");
        get(endChekRet, "EndChekRet");
        get(startChekRet, "StartChekRet");
        get(lineChekRet, "LineChekRet");
        return setPathLogFile && init && unInit && getError && setAdvertising && startChek && lineChek
               && noFiscalLineChek && endChek && printNullChek && cashIn && cashOut && reportX && reportZ && report
               && endChekRet && startChekRet && lineChekRet;
    }
    QString error() const { return QString::fromUtf8(getError()); }
};

struct Line {
    unsigned code;
    QString name;
    bool piece;
    unsigned qty, price, tax, discount;
};

struct Receipt {
    QString advertising;
    QVector<Line> lines;
    QStringList notes;
    unsigned number = 1;
    int cash = 0, card = 0, certificate = 0, other = 0, discount = 0;
    QString card4, auth;
};

} // namespace

Q_DECLARE_METATYPE(Receipt)

class TestLanfiscal : public QObject
{
    Q_OBJECT
    Driver drv;
    std::unique_ptr<zuvtest::TempAppDir> app;
    std::unique_ptr<RegisterEmulator> reg;

    // The register's login written by the cash desk's own settings store,
    // the password through the password library.
    void writeSettings(const QString &password, int timeoutMs = 800)
    {
        qsetting s(nullptr, app->path(), nullptr);
        QVERIFY(s.isCryptUsable());
        s.printer.login = kUser;
        s.printer.password = password;
        s.printer.replyTimeoutMs = timeoutMs;
        s.WriteSetting(s.settingsPath);
    }
    int initDriver() { return drv.init("127.0.0.1", reg->port(), 0); }
    int sendReceipt(const Receipt &r)
    {
        drv.setAdvertising(r.advertising.toUtf8().constData());
        drv.startChek();
        for (const Line &l : r.lines)
            if (drv.lineChek(l.code, l.name.toUtf8().constData(), l.piece, l.qty, l.price, l.tax, l.discount) != 0)
                return -1;
        for (const QString &n : r.notes)
            if (drv.noFiscalLineChek(n.toUtf8().constData()) != 0)
                return -1;
        return drv.endChek(r.number, r.cash, r.card, r.certificate, r.other, r.discount, "12-12-2026", "10:00:00",
                           r.card4.toUtf8().constData(), r.auth.toUtf8().constData());
    }
    QString lastBody() { return reg->journal().isEmpty() ? QString() : reg->journal().last().value("body").toString(); }

private slots:
    void initTestCase() { QVERIFY2(drv.load(), qPrintable(drv.lib.errorString())); }

    void init()
    {
        app.reset(new zuvtest::TempAppDir);
        QVERIFY(app->installCloak());
        reg.reset(new RegisterEmulator({"--user", kUser, "--password", kPassword}));
        QVERIFY2(reg->isRunning(), qPrintable(reg->error()));
        writeSettings(kPassword);
        drv.setPathLogFile(app->path().toUtf8().constData());
    }

    void cleanup()
    {
        drv.unInit();
        reg.reset();
        app.reset();
    }

    void receipts_data();

    void receipts()
    {
        QFETCH(Receipt, receipt);
        QFETCH(QString, expected);
        QCOMPARE(initDriver(), 0);
        QCOMPARE(sendReceipt(receipt), 0);
        QCOMPARE(reg->count(), 1);
        QCOMPARE(reg->journal().last().value("kind").toString(), QString("F"));
        QCOMPARE(lastBody(), expected);
        QVERIFY(QJsonDocument::fromJson(expected.toUtf8()).isObject());
        // The Host header is the register's bare address.
        QCOMPARE(reg->journal().last().value("host").toString(), QString("127.0.0.1"));
        QCOMPARE(drv.error(), QString("No error"));
    }

    void cashAndFixedDocuments();

    void receiptState()
    {
        QCOMPARE(initDriver(), 0);
        drv.setAdvertising("");
        QCOMPARE(drv.lineChek(1, "x", true, 1000, 100, 1, 0), DRIVER_ERROR);
        QCOMPARE(drv.error(), QString("Chek is not open!"));
        QCOMPARE(drv.noFiscalLineChek(nullptr), DRIVER_ERROR);
        QCOMPARE(drv.startChekRet(), 0);
        QCOMPARE(drv.lineChekRet(), DRIVER_ERROR);
        QCOMPARE(drv.error(), QString("Chek is not open!"));
        // A refused receipt is closed: the retry starts a new one.
        QVERIFY(reg->set("status 500"));
        Receipt r;
        r.lines = {{1, "Вода", true, 1000, 1500, 1, 0}};
        r.cash = 1500;
        QCOMPARE(sendReceipt(r), DRIVER_ERROR);
        QCOMPARE(drv.endChek(1, 1500, 0, 0, 0, 0, "", "", "", ""), DRIVER_ERROR);
        QCOMPARE(drv.error(), QString("Chek is not open!"));
        const QByteArray first = drv.getError();
        QCOMPARE(QByteArray(drv.getError()), first);
        QCOMPARE(reg->count(), 0);
        // An underpaid receipt is refused with the register's own text from its description.
        QVERIFY(reg->set("normal"));
        r.cash = 1000;
        QCOMPARE(sendReceipt(r), DRIVER_ERROR);
        QCOMPARE(drv.error(), QString("Сума оплати менша за суму чека\nNumber: x31\n"));
        QCOMPARE(reg->count(), 0);
    }

    void errorTexts_data();

    void errorTexts()
    {
        QFETCH(QString, desc);
        QFETCH(QString, err);
        QFETCH(int, rc);
        QFETCH(QString, text);
        QVERIFY(reg->set("desc " + desc));
        QCOMPARE(initDriver(), 0);
        QVERIFY(reg->set("error " + err));
        QCOMPARE(drv.printNullChek(), rc);
        QCOMPARE(drv.error(), text);
        QCOMPARE(reg->count(), 0);
    }

    // Every row of the built-in table in every language (the driver itself asks in "uk").
    void builtInTable()
    {
        const struct {
            const char *code, *uk, *ru, *en;
        } rows[] = {
            {"x8B", "Відсутня касова стрічка. (", "Нет бумаги. (", "Paper іs over. ("},
            {"x25", "Відсутня касова стрічка. (", "Нет бумаги. (", "Paper іs over. ("},
            {"xC2", "Невірний параметр у процедури. (", "Неверный параметр у процедуры. (", "Error parametr in procedure. ("},
            {"xF1", "Не існуючий або заборонений тип оплати. (", "Не существующий или запрещенный тип оплаты. (",
             "Is absend or denied type payment. ("},
            {"xF2", "Поле в рядку переповнене. (", "Поле в строке переполнено. (", "the field in the row is full. ("},
            {"xF3", "Від'ємна сума по денному звіту. (", "Отрицательная сумма по дневному отчету. (",
             "Negative amount per daily report. ("},
            {"xF4", "Від'ємна сума по чеку. (", "Отрицательная сумма по чеку. (", "Negative amount by check. ("},
        };
        for (const auto &r : rows) {
            const QString code = r.code;
            QCOMPARE(lf::errorFromList(code, "uk"), QString::fromUtf8(r.uk) + code + ')');
            QCOMPARE(lf::errorFromList(code, "ru"), QString::fromUtf8(r.ru) + code + ')');
            QCOMPARE(lf::errorFromList(code, "en"), QString::fromUtf8(r.en) + code + ')');
            QCOMPARE(lf::errorFromList(code, "de"), QString("Uncnown error, See manual to RRO"));
        }
        QCOMPARE(lf::errorFromList("x8B", "en").at(6), QChar(0x0456));
        QCOMPARE(lf::errorFromList("x99", "uk"), QString("Невідома помилка, дивіться інструкцію на РРО"));
        QCOMPARE(lf::errorFromList("x99", "ru"), QString("Неизвестная ошыбка, смотрите документацию к РРО"));
        QCOMPARE(lf::errorFromList("x99", "en"), QString("Uncnown error, See manual to RRO"));
    }

    // Faults of the register or the line: never a success, never sent twice.
    void transportFaults_data()
    {
        QTest::addColumn<bool>("report"); // the Z report instead of a cash document
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("registered");
        QTest::addColumn<QString>("text"); // exact, or a part of it after "~"
        QTest::newRow("reply dropped after registering") << false << "drop" << 1 << "~не надіслано вдруге";
        QTest::newRow("Z report dropped after registering") << true << "drop" << 1 << "~closed";
        QTest::newRow("reply past the time-out") << false << "delay 3000" << 1 << kTimeoutText;
        QTest::newRow("empty body") << false << "empty" << 1 << kTimeoutText;
        QTest::newRow("HTML page") << false << "html" << 0 << "~\nService\nRegister & printer are busy";
        QTest::newRow("HTTP error") << false << "status 503" << 0 << "~Service Unavailable";
    }

    void transportFaults()
    {
        QFETCH(bool, report);
        QFETCH(QString, mode);
        QFETCH(int, registered);
        QFETCH(QString, text);
        QCOMPARE(initDriver(), 0);
        QVERIFY(reg->set(mode));
        QCOMPARE(report ? drv.reportZ() : drv.cashIn(100, 1, "", ""), DRIVER_ERROR);
        if (text.startsWith('~'))
            QVERIFY2(drv.error().contains(text.mid(1), Qt::CaseInsensitive), qPrintable(drv.error()));
        else
            QCOMPARE(drv.error(), text);
        QVERIFY(!drv.error().contains('<'));
        // Known limit: Qt's network layer sends a GET again by itself when the
        // connection drops before the answer; only documents are guarded.
        QEXPECT_FAIL("Z report dropped after registering", "Qt resends a dropped GET", Continue);
        QCOMPARE(reg->count(), registered);
        const int before = reg->count();
        // The driver keeps working once the register answers again.
        QVERIFY(reg->set("normal"));
        QCOMPARE(drv.cashIn(100, 2, "", ""), 0);
        QCOMPARE(reg->count(), before + 1);
    }

    void initRefusals_data();

    void initRefusals()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QTcpServer peer;
        if (port == -2) {
            QVERIFY(peer.listen(QHostAddress::LocalHost));
            port = peer.serverPort();
            peer.close();
        } else if (port == -3) {
            QVERIFY(peer.listen(QHostAddress::LocalHost));
            port = peer.serverPort();
        } else if (port == -1) {
            port = reg->port();
        }
        if (!mode.isEmpty())
            QVERIFY(reg->set(mode));
        QCOMPARE(drv.init(host.toUtf8().constData(), port, 0), DRIVER_ERROR);
        if (text.startsWith('~'))
            QVERIFY2(drv.error().contains(text.mid(1), Qt::CaseInsensitive), qPrintable(drv.error()));
        else
            QCOMPARE(drv.error(), text);
    }

    void credentials()
    {
        // A document refused for a changed password is reported, not registered.
        QCOMPARE(initDriver(), 0);
        QVERIFY(reg->set("password changed"));
        QCOMPARE(drv.printNullChek(), DRIVER_ERROR);
        QVERIFY2(drv.error().contains("authentication", Qt::CaseInsensitive), qPrintable(drv.error()));
        QCOMPARE(reg->count(), 0);
        // A stored password that does not decipher is never used as it stands.
        QSettings(app->iniPath(), QSettings::IniFormat).setValue("F_PRINTER/PASSWORD", "bm90IG91cnM=");
        QCOMPARE(initDriver(), DRIVER_ERROR);
        QVERIFY(drv.error().contains("F_PRINTER"));
        // Without the keys the register's factory login is used.
        QFile::remove(app->iniPath());
        RegisterEmulator factory;
        QVERIFY(factory.isRunning());
        QCOMPARE(drv.init("127.0.0.1", factory.port(), 0), 0);
        QCOMPARE(drv.printNullChek(), 0);
        QCOMPARE(factory.count(), 1);
    }

    void beforeInit()
    {
        QCOMPARE(drv.init("", 1, 0), DRIVER_ERROR);
        drv.unInit();
        QCOMPARE(drv.error(), QString("IP address is not valid!"));
        QCOMPARE(drv.printNullChek(), DRIVER_ERROR);
        QVERIFY(!drv.error().isEmpty());
        QCOMPARE(drv.reportX(), DRIVER_ERROR);
        QCOMPARE(reg->count(), 0);
    }

    // Lines in the log's format, and no secret in any of them.
    void logFile()
    {
        QCOMPARE(initDriver(), 0);
        Receipt r;
        r.lines = {{3, "Кава", true, 1000, 4200, 1, 0}};
        r.card = 4200;
        r.card4 = "4321";
        r.auth = "777777";
        QCOMPARE(sendReceipt(r), 0);
        QCOMPARE(drv.reportX(), 0);
        drv.unInit();
        QFile f(app->filePath("lanfiscal.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(f.readAll());
        const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() > 10);
        for (const QString &line : lines) {
            const QStringList fields = line.split('\t');
            QVERIFY2(fields.size() >= 5, qPrintable(line));
            QCOMPARE(fields[0], QString(" DEBUG  "));
            QCOMPARE(fields[2], QString("lanfiscal"));
            QVERIFY(fields[3].toInt() > 0);
        }
        const QString port = QString::number(reg->port());
        QVERIFY(log.contains("\tInit strhttp= http://127.0.0.1 strhost= 127.0.0.1 port= " + port + "\n"));
        QVERIFY(log.contains("\tReport url= http://127.0.0.1/cgi/proc/printreport?10\n"));
        QVERIFY(log.contains("\tEndChek id_chek= 1 cash= 0 sumdisk= 0 bezn1= 4200 bezn2= 0 bezn3= 0 strjsonch= {\"F\":["));
        QVERIFY(log.contains("\tgetReplyError\n"));
        for (const QString &secret : {QString(kPassword), QString("380915"), QString("Digest"), QString("response="),
                                      QString(kUser) + ":"})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
    }
};

void TestLanfiscal::receipts_data()
{
    QTest::addColumn<Receipt>("receipt");
    QTest::addColumn<QString>("expected");
    const Line clothes{1, "Одяг б/в", false, 1136, 16900, 1, 0};
    Receipt weighed;
    weighed.lines = {clothes};
    weighed.number = 203;
    weighed.cash = 19198;
    QTest::newRow("weighed line, cash")
        << weighed
        << R"({"F":[{"S":{"code":1,"price":169.00,"name":"Одяг б/в","qty":1.136,"tax":1}},{"C":{"cm":"### №203"}},{"P":{"sum":191.98, "no":4}}]})";
    Receipt piece = weighed;
    piece.lines[0].piece = true;
    piece.lines[0].qty = 2000;
    piece.cash = 33800;
    QTest::newRow("piece goods qty whole")
        << piece
        << R"({"F":[{"S":{"code":1,"price":169.00,"name":"Одяг б/в","qty":2,"tax":1}},{"C":{"cm":"### №203"}},{"P":{"sum":338.00, "no":4}}]})";
    Receipt card;
    card.lines = {{42, "Сік \"Сад\" 1л", true, 1000, 6000, 2, 150}};
    card.number = 7;
    card.discount = -1000;
    card.card = 4850;
    card.card4 = "1234";
    card.auth = "000123";
    QTest::newRow("quotes dropped, line and receipt discount, card")
        << card
        << R"({"F":[{"S":{"code":42,"price":60.00,"name":"Сік Сад 1л","qty":1,"tax":2}},{"D":{"sum":-1.50}},{"C":{"cm":"### №7"}},{"D":{"sum":-10.00,"all":1}},{"P":{"sum":48.50, "no":1,"card":"1234","rrn":"000123"}}]})";
    Receipt mixed;
    mixed.advertising = "Акція \\ \"2+1\"";
    mixed.lines = {{5, "Хліб", true, 1000, 1850, 1, 0}, {6, "Сир\\кг", false, 250, 40000, 1, 0}};
    mixed.notes = QStringList{"Картка: 2500001\tбонус", "рядок\nдругий"};
    mixed.number = 8;
    mixed.certificate = 5000;
    mixed.other = 1000;
    mixed.cash = 10000;
    QTest::newRow("texts escaped, every payment kind")
        << mixed
        << R"({"F":[{"C":{"cm":"Акція \\ \"2+1\""}},{"S":{"code":5,"price":18.50,"name":"Хліб","qty":1,"tax":1}},{"S":{"code":6,"price":400.00,"name":"Сир\\кг","qty":0.250,"tax":1}},{"C":{"cm":"Картка: 2500001\tбонус"}},{"C":{"cm":"рядок\nдругий"}},{"C":{"cm":"### №8"}},{"P":{"sum":50.00, "no":3}},{"P":{"sum":10.00, "no":2}},{"P":{"sum":100.00, "no":4}}]})";
}

void TestLanfiscal::cashAndFixedDocuments()
{
    QCOMPARE(initDriver(), 0);
    drv.setAdvertising("");
    // An empty drawer cannot pay the test return out.
    QCOMPARE(drv.endChekRet(0, 0, 0, 0, 0, "", "", "", ""), DRIVER_ERROR);
    QCOMPARE(drv.error(), QString("Від'ємна сума по денному звіту. (xF3)\nNumber: xF3\n"));
    QCOMPARE(drv.cashOut(995, 11, "", ""), DRIVER_ERROR);
    QCOMPARE(reg->count(), 0);

    QCOMPARE(drv.cashIn(995, 12, "", ""), 0);
    QCOMPARE(lastBody(), QString(R"({"IO":[{"IO":{"sum":9.95}},{"C":{"cm":"12"}}]})"));
    drv.setAdvertising("Дякуємо!");
    QCOMPARE(drv.cashIn(50000, 13, nullptr, nullptr), 0);
    QCOMPARE(lastBody(), QString(R"({"IO":[{"C":{"cm":"Дякуємо!"}},{"IO":{"sum":500.00}},{"C":{"cm":"13"}}]})"));
    QCOMPARE(drv.cashOut(995, 14, "", ""), 0);
    QCOMPARE(lastBody(), QString(R"({"IO":[{"C":{"cm":"Дякуємо!"}},{"IO":{"sum":-9.95}},{"C":{"cm":"14"}}]})"));

    QCOMPARE(drv.endChekRet(0, 0, 0, 0, 0, "", "", "", ""), 0);
    QCOMPARE(reg->journal().last().value("kind").toString(), QString("R"));
    QCOMPARE(lastBody().toUtf8().size(), 167);
    QCOMPARE(drv.printNullChek(), 0);
    QCOMPARE(reg->journal().last().value("kind").toString(), QString("null"));
    QCOMPARE(lastBody(), QString("(0)"));

    QCOMPARE(drv.reportX(), 0);
    QCOMPARE(reg->journal().last().value("kind").toString(), QString("X"));
    QCOMPARE(lastBody(), QString("10"));
    QCOMPARE(drv.reportZ(), 0);
    QCOMPARE(reg->journal().last().value("kind").toString(), QString("Z"));
    QCOMPARE(lastBody(), QString("0"));
    QCOMPARE(drv.report("1", "5", 31), 0);
    QCOMPARE(lastBody(), QString("1&1&5&1&5"));
    QCOMPARE(reg->count(), 8);
    QCOMPARE(reg->command("drawer"), QString("DRAWER %1").arg(995 + 50000 - 995 - 19198));
}

void TestLanfiscal::errorTexts_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("text");
    const QString none = R"({"uk":{"err":{}}})";
    QTest::newRow("code as string") << none << R"("x8B")" << DRIVER_ERROR
                                    << "Відсутня касова стрічка. (x8B)\nNumber: x8B\n";
    QTest::newRow("x25") << none << R"("x25")" << DRIVER_ERROR << "Відсутня касова стрічка. (x25)\nNumber: x25\n";
    QTest::newRow("f as number") << none << R"({"e":"xC2","f":3})" << DRIVER_ERROR
                                 << "Невірний параметр у процедури. (xC2)\nNumber: xC2\nНевірний параметр № 3";
    QTest::newRow("f as string") << none << R"({"e":"xC2","f":"3"})" << DRIVER_ERROR
                                 << "Невірний параметр у процедури. (xC2)\nNumber: xC2\nНевірний параметр № 3";
    QTest::newRow("line over f") << none << R"({"e":"xF1","f":2,"line":7})" << DRIVER_ERROR
                                 << "Не існуючий або заборонений тип оплати. (xF1)\nNumber: xF1\nline=7";
    QTest::newRow("xF2") << none << R"({"e":"xF2"})" << DRIVER_ERROR << "Поле в рядку переповнене. (xF2)\nNumber: xF2\n";
    QTest::newRow("xF4") << none << R"("xF4")" << DRIVER_ERROR << "Від'ємна сума по чеку. (xF4)\nNumber: xF4\n";
    QTest::newRow("p list") << none << R"({"e":"xC2","p":[1,4]})" << DRIVER_ERROR << "xC2\n1, xC2\n4, ";
    QTest::newRow("upper-case X unknown") << none << R"("X8B")" << DRIVER_ERROR
                                          << "Невідома помилка, дивіться інструкцію на РРО\nNumber: X8B\n";
    QTest::newRow("code as number") << none << R"({"e":5})" << 0 << "No error";
    QTest::newRow("empty string") << none << R"("")" << 0 << "No error";
    QTest::newRow("empty object") << none << "{}" << 0 << "No error";
    QTest::newRow("register's own text") << R"({"uk":{"err":{"x8B":"Заправте стрічку"}}})" << R"("x8B")"
                                         << DRIVER_ERROR << "Заправте стрічку\nNumber: x8B\n";
}

void TestLanfiscal::initRefusals_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // -1: the emulator's, -2: a closed port, -3: a silent peer
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty host") << "" << -1 << "" << "IP address is not valid!";
    QTest::newRow("host name") << "localhost" << -1 << "" << "IP address is not valid!";
    QTest::newRow("port 0") << "127.0.0.1" << 0 << "" << "IP port is not valid!";
    QTest::newRow("port 65536") << "127.0.0.1" << 65536 << "" << "IP port is not valid!";
    QTest::newRow("refused port") << "127.0.0.1" << -2 << "" << "Timeout connect to MG707!";
    QTest::newRow("silent peer") << "127.0.0.1" << -3 << "" << kTimeoutText;
    QTest::newRow("description refused") << "127.0.0.1" << -1 << R"(error "xC2")"
                                         << "Невірний параметр у процедури. (xC2)\nNumber: xC2\n";
    QTest::newRow("description not JSON") << "127.0.0.1" << -1 << "html" << "~Register & printer are busy";
    QTest::newRow("wrong password") << "127.0.0.1" << -1 << "password other" << "~authentication";
}

QTEST_MAIN(TestLanfiscal)
#include "test_lanfiscal.moc"
