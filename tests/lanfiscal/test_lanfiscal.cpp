// The fiscal register driver against our register emulator: documents byte
// for byte, error texts, the register's behaviour as real registers and HTTP
// servers show it (Digest nonces that change, expire or count, restarts,
// challenges that offer Basic, odd or hostile replies, registered then
// silent), two tills on one register, Init refusals, credentials from the
// settings and the driver's log.
#include <QByteArray>
#include <QByteArrayList>
#include <QChar>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLatin1Char>
#include <QLibrary>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVector>

#include "lfdigest.h"
#include "lferrors.h"
#include "lfjson.h"
#include "printerdriver.h"
#include "qsetting.h"
#include "registeremu.h"
#include "tcprelay.h"
#include "testsupport.h"

#include <sys/stat.h>

using zuvtest::RegisterEmulator;

namespace {

// Texts the driver gives the cashier, compared exactly; the data rows below build their expected
// texts from them.
const char *const kTimeoutText = "Таймаут відповіді від РРО";
// The text for a connection lost after the document was sent, when the register may already hold
// it.
const char *const kMayBeRegistered =
    "Зв'язок з РРО перервався після надсилання документа, відповіді немає: РРО міг його зареєструвати. "
    "Перевірте на РРО, чи зареєстровано цей документ, перш ніж повторювати.";
// Ends with a space because the excerpt of the reply follows it in the driver's text.
const char *const kNotUnderstood = "Відповідь РРО не зрозуміла. Документ не вважається надрукованим: перевірте на "
                                   "РРО, чи його зареєстровано, перш ніж повторювати. ";
// For a register that refuses the stored login; each document is tried once and then reported.
const char *const kLoginRefused = "РРО не прийняв логін або пароль: перевірте ключі LOGIN і PASSWORD групи "
                                  "F_PRINTER у ZUV.ini. Документ не зареєстровано.";
// For a register at which nothing answers, as in the row that stops the emulator.
const char *const kNoConnection = "Немає зв'язку з РРО. Документ не зареєстровано.";
// For a 401 that offers only Basic or no challenge at all: the password is not sent.
const char *const kUnsafeLogin = "РРО просить небезпечний спосіб входу, за якого пароль видно в мережі: пароль не "
                                 "надіслано. Увімкніть на РРО вхід Digest. Документ не зареєстровано.";
// For a register that calls every answer stale until the reply timeout runs out.
const char *const kStaleToTheEnd = "РРО до кінця часу очікування відхиляв вхід як застарілий: повторіть операцію. "
                                   "Документ не зареєстровано.";
// Followed by " HTTP 200" when the status line was read, and used alone when the status line
// itself is wrong.
const char *const kMalformed = "Відповідь порушує правила HTTP.";
// The switches a row may set, back to a plain register.
const char *const kPlainRegister[] = {"normal",          "offer digest",    "stale 0",       "close-after-401 off",
                                      "one-nonce off",   "count-check off", "nonce-life 0",  "nonce-uses 0",
                                      "algorithm MD5",   "endless-401 off"};
// How much of any piece of a reply a text carries.
const int kExcerpt = 200;
// The login the emulator starts with and that writeSettings stores; logFile checks that neither
// part appears in the log.
const char *const kUser = "kasa";
const char *const kPassword = "S3cr3t-Reg";

// The driver's exports, resolved by name as the cash desk does.
struct Driver {
    // No suffix is given: QLibrary adds the platform's own when it looks for the file.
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

    // resolve returns null for a missing export, and that null stays in the pointer for load to
    // catch.
    template <typename F> void get(F &f, const char *name) { f = reinterpret_cast<F>(lib.resolve(name)); }
    bool load()
    {
        // A library that does not load leaves every pointer null; initTestCase then shows
        // lib.errorString().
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
        // Every export must be found, so one missing export fails initTestCase before any test
        // calls through a null pointer.
        return setPathLogFile && init && unInit && getError && setAdvertising && startChek && lineChek
               && noFiscalLineChek && endChek && printNullChek && cashIn && cashOut && reportX && reportZ && report
               && endChekRet && startChekRet && lineChekRet;
    }
    // The driver's last text, read as UTF-8; after a success the tests below expect "No error".
    QString error() const { return QString::fromUtf8(getError()); }
};

// The permission bits of a file, -1 when it is missing.
int fileMode(const QString &path)
{
    // Keeps only the permission bits, so a mode compares with 0600 regardless of file type;
    // returns -1 when stat fails.
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A sale line as LineChek takes it. Quantity is in thousandths: 1136 is sent as 1.136, and 2000 of
// piece goods as 2. Price and discount are in hundredths: 16900 is 169.00, and a discount of 150
// becomes a D line of -1.50.
struct Line {
    unsigned code;
    QString name;
    bool piece;
    unsigned qty, price, tax, discount;
};

// What sendReceipt sends: an advertising text, the lines, the notes, and EndChek's payments, all
// sums in hundredths. card4 and auth go out as "card" and "rrn".
struct Receipt {
    QString advertising;
    QVector<Line> lines;
    QStringList notes;
    unsigned number = 1;
    // discount is the receipt's own discount: -1000 becomes {"D":{"sum":-10.00,"all":1}} after the
    // number note.
    int cash = 0, card = 0, certificate = 0, other = 0, discount = 0;
    QString card4, auth;
};

} // namespace

// Needed so that Receipt can be a column of receipts_data and be read with QFETCH.
Q_DECLARE_METATYPE(Receipt)

class TestLanfiscal : public QObject
{
    Q_OBJECT
    Driver drv;
    // app is the folder holding the settings file and the driver's log; reg is the emulated
    // register the driver talks to.
    std::unique_ptr<zuvtest::TempAppDir> app;
    std::unique_ptr<RegisterEmulator> reg;

    // The register's login written by the cash desk's own settings store,
    // the password through the password library.
    void writeSettings(const QString &password, int timeoutMs = 800)
    {
        // The cash desk's settings store, rooted at the test folder, so the driver reads what is
        // written here.
        qsetting s(nullptr, app->path(), nullptr);
        // The password is stored through the cipher, so the cipher must be usable before anything
        // is written.
        QVERIFY(s.isCryptUsable());
        s.printer.login = kUser;
        s.printer.password = password;
        // The default of 800 ms keeps the late and slow rows short: a reply delayed 3000 ms is
        // well past it.
        s.printer.replyTimeoutMs = timeoutMs;
        s.WriteSetting(s.settingsPath);
    }
    // Points the driver at the loopback address and the emulator's port.
    int initDriver() { return drv.init("127.0.0.1", reg->port(), 0); }
    // Makes the calls in the order the cash desk uses. Returns -1 at the first refused line or
    // note without closing the receipt, and otherwise returns EndChek's result.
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
        // Payments go in EndChek's order: cash, card, certificate, other, then the receipt
        // discount.
        return drv.endChek(r.number, r.cash, r.card, r.certificate, r.other, r.discount, "12-12-2026", "10:00:00",
                           r.card4.toUtf8().constData(), r.auth.toUtf8().constData());
    }
    // The test function whose register and folder are being kept; init compares it with the
    // function now running.
    QByteArray tableRunning;
    // Whether the current row shares the register with the other rows of its table.
    bool sharedByRows()
    {
        // The rows of these four data-driven tests reuse one register; every other test starts
        // with a new one.
        static const QByteArrayList tables{"receipts", "errorTexts", "registerConditions", "initRefusals"};
        return tables.contains(QTest::currentTestFunction());
    }
    // The body of the newest journal entry, or an empty text when nothing is registered.
    QString lastBody() { return reg->journal().isEmpty() ? QString() : reg->journal().last().value("body").toString(); }
    // One figure of the emulator's "stats".
    qint64 stat(const QString &name)
    {
        // The "stats" reply is a list of name=value pairs separated by spaces. The first match is
        // parsed, so "challenges=6" gives 6; a missing name gives -1.
        for (const QString &kv : reg->command("stats").split(' '))
            if (kv.startsWith(name + '='))
                return kv.mid(name.size() + 1).toLongLong();
        return -1;
    }

private slots:
    // The library is loaded once, and the same exports serve every test.
    void initTestCase() { QVERIFY2(drv.load(), qPrintable(drv.lib.errorString())); }

    void init()
    {
        // Checks of the driver's pieces need no register.
        static const QByteArrayList pieces{"builtInTable", "strictJson", "digestChallenges", "digestAnswer",
                                           "digestResponses"};
        // These tests call the driver's helper functions directly, so no register and no folder
        // are made for them.
        if (pieces.contains(QTest::currentTestFunction()))
            return;
        // The rows of one table share a register and a folder, the register
        // set back to plain before each row: starting both anew for every
        // row took most of this test's time on a loaded machine.
        if (sharedByRows() && reg && app && tableRunning == QTest::currentTestFunction()) {
            // Every switch a row may set goes back to plain, the password too, and restart makes
            // the emulator forget its nonces.
            for (const char *line : kPlainRegister)
                QVERIFY(reg->set(line));
            QVERIFY(reg->set("password " + QString(kPassword)));
            QVERIFY(reg->set("restart"));
        } else {
            // A new folder, a new emulator with the test login, and the settings written for it.
            app.reset(new zuvtest::TempAppDir);
            QVERIFY(app->installCloak());
            reg.reset(new RegisterEmulator({"--user", kUser, "--password", kPassword}));
            QVERIFY2(reg->isRunning(), qPrintable(reg->error()));
            writeSettings(kPassword);
        }
        // The next init's reuse check compares with this value.
        tableRunning = QTest::currentTestFunction();
        // Set before every test so the log goes to the current folder as lanfiscal.log.
        drv.setPathLogFile(app->path().toUtf8().constData());
    }

    void cleanup()
    {
        // The driver is shut after every test, so the next Init starts its session anew.
        drv.unInit();
        // A failed row leaves nothing behind for the next one.
        if (!sharedByRows() || QTest::currentTestFailed()) {
            // A register outside the four tables lives for one test only. A failed row drops its
            // register, so the next row starts fresh.
            reg.reset();
            app.reset();
        }
    }

    void receipts_data();

    void receipts()
    {
        QFETCH(Receipt, receipt);
        QFETCH(QString, expected);
        QCOMPARE(initDriver(), 0);
        // Reads the count first, because rows of the table share the register.
        const int before = reg->count();
        QCOMPARE(sendReceipt(receipt), 0);
        QCOMPARE(reg->count(), before + 1);
        // The journal files the receipt as kind F, the key the body opens with.
        QCOMPARE(reg->journal().last().value("kind").toString(), QString("F"));
        QCOMPARE(lastBody(), expected);
        // Guards the table itself: each expected body must be a JSON object.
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
        // Before StartChek, a line is refused with the driver's own text.
        QCOMPARE(drv.lineChek(1, "x", true, 1000, 100, 1, 0), DRIVER_ERROR);
        QCOMPARE(drv.error(), QString("Chek is not open!"));
        // A note with a null text is refused too while no receipt is open.
        QCOMPARE(drv.noFiscalLineChek(nullptr), DRIVER_ERROR);
        QCOMPARE(drv.startChekRet(), 0);
        // LineChekRet is refused with the same text even after StartChekRet.
        QCOMPARE(drv.lineChekRet(), DRIVER_ERROR);
        QCOMPARE(drv.error(), QString("Chek is not open!"));
        // A refused receipt is closed: the retry starts a new one.
        QVERIFY(reg->set("status 500"));
        Receipt r;
        r.lines = {{1, "Вода", true, 1000, 1500, 1, 0}};
        r.cash = 1500;
        QCOMPARE(sendReceipt(r), DRIVER_ERROR);
        // The refused receipt is no longer open, so ending it again is refused at once.
        QCOMPARE(drv.endChek(1, 1500, 0, 0, 0, 0, "", "", "", ""), DRIVER_ERROR);
        QCOMPARE(drv.error(), QString("Chek is not open!"));
        // getError gives the same text on repeated calls.
        const QByteArray first = drv.getError();
        QCOMPARE(QByteArray(drv.getError()), first);
        // Nothing reached the journal.
        QCOMPARE(reg->count(), 0);
        // An underpaid receipt is refused with the register's own text from its description.
        QVERIFY(reg->set("normal"));
        // After the switch back to normal, 1000 hundredths are paid for a 15.00 line; the refusal
        // text comes from the register's description.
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
        // The descriptions are set before Init, which reads them.
        QVERIFY(reg->set("desc " + desc));
        QCOMPARE(initDriver(), 0);
        // Every later document is answered with this err value.
        QVERIFY(reg->set("error " + err));
        // A null receipt is the document that draws the err answer.
        QCOMPARE(drv.printNullChek(), rc);
        QCOMPARE(drv.error(), text);
        // A refused document is never counted as registered.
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
        // Each built-in text ends with the code in brackets, and each language has its own text.
        for (const auto &r : rows) {
            const QString code = r.code;
            QCOMPARE(lf::errorFromList(code, "uk"), QString::fromUtf8(r.uk) + code + ')');
            QCOMPARE(lf::errorFromList(code, "ru"), QString::fromUtf8(r.ru) + code + ')');
            QCOMPARE(lf::errorFromList(code, "en"), QString::fromUtf8(r.en) + code + ')');
            // An unknown language falls back to the English unknown-error text, even for a code
            // the table knows.
            QCOMPARE(lf::errorFromList(code, "de"), QString("Uncnown error, See manual to RRO"));
        }
        // Position 6 of the English text is U+0456, a Cyrillic letter, not the Latin i; the table
        // keeps it as it stands.
        QCOMPARE(lf::errorFromList("x8B", "en").at(6), QChar(0x0456));
        // A code missing from the table gives that language's unknown-error text, with no code
        // appended.
        QCOMPARE(lf::errorFromList("x99", "uk"), QString("Невідома помилка, дивіться інструкцію на РРО"));
        QCOMPARE(lf::errorFromList("x99", "ru"), QString("Неизвестная ошыбка, смотрите документацию к РРО"));
        QCOMPARE(lf::errorFromList("x99", "en"), QString("Uncnown error, See manual to RRO"));
    }

    // The register as real ones behave: what the cashier reads, what the
    // register's journal holds, and that the next document goes through once.
    void registerConditions_data();

    void registerConditions()
    {
        QFETCH(QString, setup);
        QFETCH(QString, op);
        QFETCH(int, rc);
        QFETCH(QString, text); // exact, or its start after "^"
        QFETCH(int, registered);
        QFETCH(QString, stats); // changes of emulator figures by the operation: "name=n" or "name<n", ";" between
        QCOMPARE(initDriver(), 0);
        // STOP drops the emulator after Init, so the cash-in finds nothing listening. The row
        // returns early; reg is now null, so the next row's init starts a new register and folder.
        if (setup == "STOP") {
            reg.reset();
            QCOMPARE(drv.cashIn(100, 1, "", ""), rc);
            QCOMPARE(drv.error(), text);
            return;
        }
        // Each switch must be accepted; a refused one is shown in the failure.
        for (const QString &line : setup.split(';', Qt::SkipEmptyParts))
            QVERIFY2(reg->set(line), qPrintable(line));
        const int before = reg->count();
        // The reply reads "REFUSED n", and mid(8) skips "REFUSED " to reach the number.
        const int refusedBefore = reg->command("refused").mid(8).toInt();
        QMap<QString, qint64> statsBefore;
        // Each figure's name is the text before "=" or "<", and its current value is kept for the
        // difference taken below.
        for (const QString &kv : stats.split(';', Qt::SkipEmptyParts))
            statsBefore[kv.section(QRegularExpression("[=<]"), 0, 0)] = stat(kv.section(QRegularExpression("[=<]"), 0, 0));
        // A cash-in of 1.00 numbered 1, unless the row asks for the Z report.
        const int got = op == "z" ? drv.reportZ() : drv.cashIn(100, 1, "", "");
        QVERIFY2(got == rc, qPrintable(QString::number(got) + ' ' + drv.error()));
        if (text.startsWith('^'))
            QVERIFY2(drv.error().startsWith(text.mid(1)), qPrintable(drv.error()));
        else
            QCOMPARE(drv.error(), text);
        // A few hundred characters of the reply at most, in the text and in the log.
        QVERIFY2(drv.error().size() < 600, qPrintable(QString::number(drv.error().size())));
        // Documents held now minus before: 1 for a row registered and then cut off, 0 for a
        // refusal.
        QCOMPARE(reg->count() - before, registered);
        // A refused password is tried once, and never again by itself.
        if (setup.contains("password"))
            QCOMPARE(reg->command("refused").mid(8).toInt() - refusedBefore, 1);
        // "stale=1" needs exactly one more stale refusal; "body<16000000" needs the emulator to
        // have written fewer body bytes than that.
        for (const QString &kv : stats.split(';', Qt::SkipEmptyParts)) {
            const QString name = kv.section(QRegularExpression("[=<]"), 0, 0);
            const qint64 value = kv.section(QRegularExpression("[=<]"), 1).toLongLong();
            const qint64 change = stat(name) - statsBefore.value(name);
            if (kv.contains('<'))
                QVERIFY2(change < value, qPrintable(kv + ": " + QString::number(change)));
            else
                QCOMPARE(change, value);
        }
        // With the register set back to plain, the next document must go through, showing that the
        // row left the driver usable.
        for (const char *line : kPlainRegister)
            QVERIFY(reg->set(line));
        QVERIFY(reg->set("password " + QString(kPassword)));
        QCOMPARE(drv.cashIn(100, 2, "", ""), 0);
        QCOMPARE(reg->count(), before + registered + 1);
        // A late resend by Qt would show here: the driver has ended its
        // connections, and once the register has read them to their end
        // every request sent on them has been handled.
        QTRY_COMPARE_WITH_TIMEOUT(reg->command("open"), QString("OPEN 0"), 60000);
        QCOMPARE(reg->count(), before + registered + 1);
        // Closes the log before reading it.
        drv.unInit();
        QFile f(app->filePath("lanfiscal.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Each line whole and its own: no piece of a reply starts one.
        for (const QByteArray &line : f.readAll().split('\n')) {
            QVERIFY2(line.size() < 1500, line.left(200).constData());
            // Every line starts with the log's DEBUG field; a piece of a reply on a line of its
            // own would fail here.
            QVERIFY2(line.isEmpty() || line.startsWith(" DEBUG  \t"), line.left(200).constData());
        }
    }

    // Digest as a register does it: a nonce honoured once, forgotten at a
    // restart; every document registered exactly once.
    void digestNonces()
    {
        QCOMPARE(initDriver(), 0);
        // The register gives a new nonce after every accepted request.
        QVERIFY(reg->set("nonce-per-request on"));
        for (unsigned n = 1; n <= 3; ++n)
            QCOMPARE(drv.cashIn(100, n, "", ""), 0);
        // The X report registers too. Its body has no cm, hence the empty number in its place
        // below.
        QCOMPARE(drv.reportX(), 0);
        // The register forgets its nonces, so the next answer needs a new challenge.
        QVERIFY(reg->set("restart"));
        QCOMPARE(drv.cashIn(100, 4, "", ""), 0);
        QVERIFY(reg->set("nonce-per-request off"));
        QVERIFY(reg->set("restart"));
        QCOMPARE(drv.cashIn(100, 5, "", ""), 0);
        QCOMPARE(drv.cashIn(100, 6, "", ""), 0);
        // Six cash-ins and the X report, each registered once.
        QCOMPARE(reg->count(), 7);
        QStringList numbers;
        // Takes the number as the text after "cm":" in each body.
        for (const QJsonObject &d : reg->journal())
            numbers << d.value("body").toString().section("\"cm\":\"", 1, 1).section('"', 0, 0);
        QCOMPARE(numbers, QStringList({"1", "2", "3", "", "4", "5", "6"}));
        // No request was refused.
        QCOMPARE(reg->command("refused"), QString("REFUSED 0"));
    }

    // A register that keeps one nonce and refuses a repeated nonce count:
    // each answer counts on from the last one sent with that nonce.
    void nonceCount()
    {
        // The register keeps one nonce, and count-check refuses a repeated nonce count.
        QVERIFY(reg->set("one-nonce on"));
        QVERIFY(reg->set("count-check on"));
        QCOMPARE(initDriver(), 0);
        for (unsigned n = 1; n <= 4; ++n)
            QCOMPARE(drv.cashIn(100, n, "", ""), 0);
        QCOMPARE(drv.reportX(), 0);
        QCOMPARE(reg->count(), 5);
        // Every request was challenged, all with the one nonce, and no count came twice.
        QCOMPARE(stat("challenges"), qint64(6));
        // replays 0 means no nonce count was sent twice.
        QCOMPARE(stat("replays"), qint64(0));
        // A new nonce (after a restart) counts from 1 again.
        QVERIFY(reg->set("restart"));
        QCOMPARE(drv.cashIn(100, 5, "", ""), 0);
        QCOMPARE(stat("replays"), qint64(0));
        QCOMPARE(reg->count(), 6);
    }

    // Two tills selling at once against one register whose one nonce is used
    // up by every document: a till's answer is often stale because the other
    // till took the nonce. Each stale refusal is answered again with the new
    // nonce, so every document goes through the first time the cashier sends
    // it, never reported as "may be registered" nor as refused, and is on the
    // journal exactly once.
    void twoTills_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("nonce used up by each document") << "nonce-uses 1";
        QTest::newRow("nonce used up by three") << "nonce-uses 3";
        // A new nonce after every accepted request.
        QTest::newRow("nonce rotated after every document") << "nonce-per-request on";
    }

    void twoTills()
    {
        QFETCH(QString, setup);
        QVERIFY(reg->set("one-nonce on"));
        QVERIFY(reg->set(setup));
        // 800 documents per till in the row where the nonce rotates, 60 in the others.
        const int perTill = QString(QTest::currentDataTag()).contains("rotated") ? 800 : 60;
        // The second till gets its own folder, settings and log, as a second cash desk would.
        zuvtest::TempAppDir second;
        QVERIFY(second.installCloak());
        {
            qsetting s(nullptr, second.path(), nullptr);
            s.printer.login = kUser;
            s.printer.password = kPassword;
            // 5 s, since each till waits while the other holds the register.
            s.printer.replyTimeoutMs = 5000;
            s.WriteSetting(s.settingsPath);
        }
        writeSettings(kPassword, 5000);
        // The helper program built next to this test.
        const QString till = QCoreApplication::applicationDirPath() + "/lanfiscal-till";
        const QString driver = zuvtest::buildAppDir() + "/printer/lanfiscal";
        QProcess a, b;
        a.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        b.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString port = QString::number(reg->port());
        // Till a sends numbers 1..perTill and till b sends perTill+1..2*perTill, for example 1–60
        // and 61–120, so each number names one document.
        a.start(till, {driver, app->path(), port, "1", QString::number(perTill)});
        b.start(till, {driver, second.path(), port, QString::number(perTill + 1), QString::number(perTill)});
        // Up to two minutes each.
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        // The output of both tills, one line per document.
        const QStringList lines = QString::fromUtf8(a.readAllStandardOutput() + b.readAllStandardOutput())
                                      .split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2 * perTill);
        // Fields 1 and 2 are rc and tries, so "0 1" means success on the first try.
        for (const QString &line : lines) {
            // "<number> <rc> <tries> <text>": registered at the first try.
            QVERIFY2(line.section(' ', 1, 2) == "0 1", qPrintable(line));
            QVERIFY2(line.section(' ', 3) == "No error", qPrintable(line));
        }
        QMap<QString, int> onJournal;
        // Counts the documents on the journal by their cm number.
        for (const QJsonObject &d : reg->journal())
            ++onJournal[d.value("body").toString().section("\"cm\":\"", 1, 1).section('"', 0, 0)];
        // Every number is present, and none appears twice.
        QCOMPARE(onJournal.size(), 2 * perTill);
        for (auto it = onJournal.begin(); it != onJournal.end(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()));
        // The expiry did strike between challenges and answers.
        const qint64 stale = stat("stale");
        QVERIFY2(stale > 0, qPrintable(reg->command("stats")));
        // How often expiry struck, printed for the record of the run.
        qInfo("stale answers: %lld", stale);
    }

    // What goes on to Qt's parser: strict JSON, each key of an object its own.
    void strictJson_data();

    void strictJson()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, verdict); // "valid", "invalid" or "key:" and the repeated key
        QString key;
        // checkJson gives valid, invalid, or the first key repeated within one object, which it
        // writes to key.
        const lf::JsonCheck got = lf::checkJson(text, &key);
        const QString shown = got == lf::JsonCheck::Valid     ? QString("valid")
                              : got == lf::JsonCheck::Invalid ? QString("invalid")
                                                              : "key:" + key;
        QCOMPARE(shown, verdict);
        // The same verdict on the bytes the parser is given, and never more
        // lenient than the parser.
        const QByteArray parsed = lf::forParser(text);
        QString parsedKey;
        QCOMPARE(lf::checkJson(parsed, &parsedKey), got);
        QCOMPARE(parsedKey, key);
        // A text judged valid must be read by Qt's parser without error.
        if (got == lf::JsonCheck::Valid) {
            QJsonParseError e;
            QJsonDocument::fromJson(parsed, &e);
            QCOMPARE(e.error, QJsonParseError::NoError);
        }
    }

    // The challenges of a 401 as registers and HTTP servers write them, and
    // our Digest answer against the worked examples of RFC 7616.
    void digestChallenges_data();

    void digestChallenges()
    {
        QFETCH(QStringList, headers);
        QFETCH(QString, nonce); // of the chosen Digest challenge, empty: none
        QFETCH(QString, realm);
        QFETCH(bool, stale);
        QList<QByteArray> values;
        for (const QString &h : headers)
            values << h.toUtf8();
        // Each header line's value goes in as bytes, and pickDigest chooses among all the
        // challenges the lines hold.
        const QVector<lf::Challenge> offered = lf::parseChallenges(values);
        const lf::Challenge *d = lf::pickDigest(offered);
        // When no challenge is chosen, the comparison is against an empty nonce.
        QCOMPARE(d ? QString::fromUtf8(d->params.value("nonce")) : QString(), nonce);
        // Realm and stale are checked only when a challenge was chosen.
        if (d) {
            QCOMPARE(QString::fromUtf8(d->params.value("realm")), realm);
            QCOMPARE(lf::isStale(*d), stale);
        }
    }

    void digestAnswer()
    {
        lf::Challenge c;
        c.scheme = "digest";
        // qop offers both auth-int and auth; the answer must name auth.
        c.params = {{"realm", "http-auth@example.org"},
                    {"qop", "auth, auth-int"},
                    {"nonce", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v"},
                    {"opaque", "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS"},
                    {"algorithm", "MD5"}};
        const QByteArray cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
        // Arguments are the challenge, user, password, method, URI, nonce count and cnonce. With
        // the cnonce fixed, the whole header is known in advance.
        const QByteArray md5 = lf::digestAuthorization(c, "Mufasa", "Circle of Life", "GET", "/dir/index.html", 1, cnonce);
        QCOMPARE(md5, QByteArray("Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
                                 "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", uri=\"/dir/index.html\", "
                                 "algorithm=MD5, response=\"8ca523f5e9506fed4657c9700eebdbec\", "
                                 "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\", qop=auth, nc=00000001, "
                                 "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\""));
        // The same inputs with SHA-256; only the response is compared.
        c.params["algorithm"] = "SHA-256";
        QVERIFY(lf::digestAuthorization(c, "Mufasa", "Circle of Life", "GET", "/dir/index.html", 1, cnonce)
                    .contains("response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\""));
        // The count is hexadecimal, eight digits; a peer's quote or line end cannot leave its field.
        c.params["realm"] = "a\"b\r\nX-Injected: 1";
        const QByteArray odd = lf::digestAuthorization(c, "u", "p", "POST", "/cgi/chk", 26, "c");
        // A count of 26 is written as nc=0000001a.
        QVERIFY(odd.contains("nc=0000001a"));
        // The quote is escaped with a backslash, and the CR and LF are dropped.
        QVERIFY(odd.contains("realm=\"a\\\"bX-Injected: 1\""));
        QVERIFY(!odd.contains('\r') && !odd.contains('\n'));
        // Each cnonce is new and 32 characters long.
        QVERIFY(lf::newCnonce() != lf::newCnonce());
        QCOMPARE(lf::newCnonce().size(), 32);
    }

    // Our response for each algorithm a register may ask for, against
    // values worked out apart from this code (RFC 7616's example for MD5
    // and SHA-256; the same inputs through Python's hashlib for the rest).
    void digestResponses_data();

    void digestResponses()
    {
        QFETCH(QByteArray, algorithm);
        QFETCH(bool, qop);
        QFETCH(quint32, nc);
        QFETCH(QByteArray, response);
        lf::Challenge c;
        c.scheme = "digest";
        c.params = {{"realm", "http-auth@example.org"},
                    {"nonce", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v"},
                    {"algorithm", algorithm}};
        // qop is present only in rows that ask for it.
        if (qop)
            c.params.insert("qop", "auth");
        const QByteArray v = lf::digestAuthorization(c, "Mufasa", "Circle of Life", "GET", "/dir/index.html", nc,
                                                     "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ");
        QVERIFY2(v.contains("response=\"" + response + '"'), v.constData());
        QVERIFY(v.contains(", algorithm=" + algorithm + ","));
        // Without qop the answer carries no nonce count.
        QCOMPARE(v.contains("nc="), qop);
    }

    // A register at an IPv6 address: the Host header carries it in brackets.
    void ipv6Host()
    {
        RegisterEmulator v6({"--listen", "::1", "--user", kUser, "--password", kPassword});
        // A machine without an IPv6 loopback skips the test instead of failing it.
        if (!v6.isRunning())
            QSKIP("no IPv6 loopback here");
        QCOMPARE(drv.init("::1", v6.port(), 0), 0);
        QCOMPARE(drv.cashIn(100, 1, "", ""), 0);
        QCOMPARE(drv.reportX(), 0);
        // The cash-in and the X report.
        QCOMPARE(v6.count(), 2);
        for (const QJsonObject &d : v6.journal())
            QCOMPARE(d.value("host").toString(), QString("[::1]"));
    }

    void initRefusals_data();

    void initRefusals()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, mode);
        QFETCH(QString, text);
        // The silent peer lives until the test ends, so its port stays open during Init.
        QTcpServer peer;
        // Negative ports stand for ports made here: a closed port, a listener that never replies,
        // or the emulator's port.
        if (port == -2) {
            port = zuvtest::closedPort();
            QVERIFY(port > 0);
        } else if (port == -3) {
            QVERIFY(peer.listen(QHostAddress::LocalHost));
            port = peer.serverPort();
        } else if (port == -1) {
            port = reg->port();
        }
        // The switch makes the emulator fail the exchange Init makes when it reads the
        // descriptions.
        if (!mode.isEmpty())
            QVERIFY(reg->set(mode));
        QCOMPARE(drv.init(host.toUtf8().constData(), port, 0), DRIVER_ERROR);
        // "~" marks a part the error must contain, ignoring case.
        if (text.startsWith('~'))
            QVERIFY2(drv.error().contains(text.mid(1), Qt::CaseInsensitive), qPrintable(drv.error()));
        else
            QCOMPARE(drv.error(), text);
    }

    void credentials()
    {
        // A document refused for a changed password is reported, not registered.
        QCOMPARE(initDriver(), 0);
        // The register's password no longer matches the stored one.
        QVERIFY(reg->set("password changed"));
        // Every document the same text, each tried once.
        for (int i = 1; i <= 3; ++i) {
            // A null receipt, then an X report, then a null receipt: the same text each time.
            QCOMPARE(i == 2 ? drv.reportX() : drv.printNullChek(), DRIVER_ERROR);
            QCOMPARE(drv.error(), QString(kLoginRefused));
            // Each document adds one refusal, so the password is never retried.
            QCOMPARE(reg->command("refused"), QString("REFUSED %1").arg(i));
        }
        // Nothing was registered.
        QCOMPARE(reg->count(), 0);
        // A stored password that does not decipher is never used as it stands.
        QSettings(app->iniPath(), QSettings::IniFormat).setValue("F_PRINTER/PASSWORD", "bm90IG91cnM=");
        // Init refuses instead of sending the value, and its text names the settings group.
        QCOMPARE(initDriver(), DRIVER_ERROR);
        QVERIFY(drv.error().contains("F_PRINTER"));
        // Without the keys the register's factory login is used.
        QFile::remove(app->iniPath());
        // An emulator started with no arguments, using its factory login.
        RegisterEmulator factory;
        QVERIFY(factory.isRunning());
        QCOMPARE(drv.init("127.0.0.1", factory.port(), 0), 0);
        QCOMPARE(drv.printNullChek(), 0);
        QCOMPARE(factory.count(), 1);
    }

    void beforeInit()
    {
        // An empty host fails Init.
        QCOMPARE(drv.init("", 1, 0), DRIVER_ERROR);
        // UnInit after the failed Init leaves Init's text in place.
        drv.unInit();
        QCOMPARE(drv.error(), QString("IP address is not valid!"));
        // Documents are refused when there is no session; some text is always given.
        QCOMPARE(drv.printNullChek(), DRIVER_ERROR);
        QVERIFY(!drv.error().isEmpty());
        QCOMPARE(drv.reportX(), DRIVER_ERROR);
        QCOMPARE(reg->count(), 0);
    }

    // Lines in the log's format, and no secret in any of them: no password,
    // no card digits, no authorisation code; the file for its owner only.
    void logFile()
    {
        QCOMPARE(initDriver(), 0);
        Receipt r;
        // A 42.00 line paid with 40.00 by card and 2.00 in cash.
        r.lines = {{3, "Кава", true, 1000, 4200, 1, 0}};
        r.card = 4000;
        r.cash = 200;
        r.card4 = "9183";
        r.auth = "A7Q5Z2";
        QCOMPARE(sendReceipt(r), 0);
        // The register got them.
        QVERIFY(lastBody().contains(R"("card":"9183","rrn":"A7Q5Z2")"));
        QCOMPARE(drv.reportX(), 0);
        drv.unInit();
        QFile f(app->filePath("lanfiscal.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(f.readAll());
        const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
        // More than ten lines for Init, one receipt and one report.
        QVERIFY(lines.size() > 10);
        for (const QString &line : lines) {
            // Tab-separated fields: the level, a field not checked here, the driver's name, a
            // positive number, then the text.
            const QStringList fields = line.split('\t');
            QVERIFY2(fields.size() >= 5, qPrintable(line));
            QCOMPARE(fields[0], QString(" DEBUG  "));
            QCOMPARE(fields[2], QString("lanfiscal"));
            QVERIFY(fields[3].toInt() > 0);
        }
        const QString port = QString::number(reg->port());
        // Init logs the URL, the host and the port.
        QVERIFY(log.contains("\tInit strhttp= http://127.0.0.1 strhost= 127.0.0.1 port= " + port + "\n"));
        QVERIFY(log.contains("\tReport url= http://127.0.0.1/cgi/proc/printreport?10\n"));
        // EndChek logs payments in hundredths; bezn1 carries the card payment of 4000.
        QVERIFY(log.contains("\tEndChek id_chek= 1 cash= 200 sumdisk= 0 bezn1= 4000 bezn2= 0 bezn3= 0 strjsonch= {\"F\":["));
        // In the logged body, the card digits and the auth code appear as "****".
        QVERIFY(log.contains(R"({"P":{"sum":40.00, "no":1,"card":"****","rrn":"****"}},{"P":{"sum":2.00, "no":4}}]})"));
        QVERIFY(log.contains("\tgetReplyError\n"));
        // None of these may appear anywhere in the log: the password, the Digest header and its
        // response, the user name followed by a colon, the card digits with their closing quote,
        // the auth code, and a number the test lists.
        for (const QString &secret : {QString(kPassword), QString("380915"), QString("Digest"), QString("response="),
                                      QString(kUser) + ":", QString("9183\""), QString("A7Q5Z2")})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
        // Readable and writable by the owner only.
        QCOMPARE(fileMode(f.fileName()), 0600);
    }

    // A log made readable by others before (by an older driver, a copy) is
    // made the owner's only.
    void logFileMode()
    {
        // Closes the log before it is replaced.
        drv.unInit();
        const QString path = app->filePath("lanfiscal.log");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // 0644, so the group and others can read it.
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        // After SetPathLogFile, the bits under 0037 must all be clear: group write and execute,
        // and everything for others.
        drv.setPathLogFile(app->path().toUtf8().constData());
        // Nobody else reads it; the group may keep its read.
        QCOMPARE(fileMode(path) & 0037, 0);
        QCOMPARE(initDriver(), 0);
        // The driver went on writing to the file whose mode it fixed.
        QVERIFY(QFileInfo(path).size() > 0);
        // A link in the log's place: its target is never written or chmod-ed.
        drv.unInit();
        // The real log is moved aside, and a link takes its name.
        QVERIFY(QFile::rename(path, path + ".theirs"));
        QVERIFY(QFile::link(path + ".theirs", path));
        // The target stays readable by others; its mode must come through unchanged.
        QCOMPARE(::chmod(QFile::encodeName(path + ".theirs").constData(), 0644), 0);
        const qint64 size = QFileInfo(path + ".theirs").size();
        drv.setPathLogFile(app->path().toUtf8().constData());
        QCOMPARE(initDriver(), 0);
        // The target keeps its size and mode, so the driver never followed the link.
        QCOMPARE(QFileInfo(path + ".theirs").size(), size);
        QCOMPARE(fileMode(path + ".theirs"), 0644);
        // The link was replaced by the driver's own regular file, owner-only.
        QVERIFY(!QFileInfo(path).isSymLink() && QFileInfo(path).size() > 0);
        QCOMPARE(fileMode(path), 0600);
    }
};

void TestLanfiscal::receipts_data()
{
    QTest::addColumn<Receipt>("receipt");
    QTest::addColumn<QString>("expected");
    // A weighed line: 1136 thousandths at 169.00.
    const Line clothes{1, "Одяг б/в", false, 1136, 16900, 1, 0};
    Receipt weighed;
    weighed.lines = {clothes};
    weighed.number = 203;
    weighed.cash = 19198;
    // The 19198 in cash goes out as payment no 4 with sum 191.98; the receipt number becomes the
    // note "### №203".
    QTest::newRow("weighed line, cash")
        << weighed
        << R"({"F":[{"S":{"code":1,"price":169.00,"name":"Одяг б/в","qty":1.136,"tax":1}},{"C":{"cm":"### №203"}},{"P":{"sum":191.98, "no":4}}]})";
    // The same line as piece goods of 2000 thousandths, written as the whole qty 2.
    Receipt piece = weighed;
    piece.lines[0].piece = true;
    piece.lines[0].qty = 2000;
    piece.cash = 33800;
    QTest::newRow("piece goods qty whole")
        << piece
        << R"({"F":[{"S":{"code":1,"price":169.00,"name":"Одяг б/в","qty":2,"tax":1}},{"C":{"cm":"### №203"}},{"P":{"sum":338.00, "no":4}}]})";
    Receipt card;
    // Quotes in the name are dropped, and the line discount of 150 becomes -1.50.
    card.lines = {{42, "Сік \"Сад\" 1л", true, 1000, 6000, 2, 150}};
    card.number = 7;
    card.discount = -1000;
    card.card = 4850;
    card.card4 = "1234";
    card.auth = "000123";
    // 60.00 - 1.50 - 10.00 = 48.50, paid by card as payment no 1 with card and rrn; the receipt
    // discount follows the number note.
    QTest::newRow("quotes dropped, line and receipt discount, card")
        << card
        << R"({"F":[{"S":{"code":42,"price":60.00,"name":"Сік Сад 1л","qty":1,"tax":2}},{"D":{"sum":-1.50}},{"C":{"cm":"### №7"}},{"D":{"sum":-10.00,"all":1}},{"P":{"sum":48.50, "no":1,"card":"1234","rrn":"000123"}}]})";
    Receipt mixed;
    // A backslash and quotes in the advertising, escaped in the body.
    mixed.advertising = "Акція \\ \"2+1\"";
    mixed.lines = {{5, "Хліб", true, 1000, 1850, 1, 0}, {6, "Сир\\кг", false, 250, 40000, 1, 0}};
    mixed.notes = QStringList{"Картка: 2500001\tбонус", "рядок\nдругий"};
    mixed.number = 8;
    mixed.certificate = 5000;
    mixed.other = 1000;
    mixed.cash = 10000;
    // The advertising comes first and the notes after the lines, with tab and newline escaped.
    // Payments go out as certificate no 3, other no 2, then cash no 4; 250 thousandths is qty
    // 0.250.
    QTest::newRow("texts escaped, every payment kind")
        << mixed
        << R"({"F":[{"C":{"cm":"Акція \\ \"2+1\""}},{"S":{"code":5,"price":18.50,"name":"Хліб","qty":1,"tax":1}},{"S":{"code":6,"price":400.00,"name":"Сир\\кг","qty":0.250,"tax":1}},{"C":{"cm":"Картка: 2500001\tбонус"}},{"C":{"cm":"рядок\nдругий"}},{"C":{"cm":"### №8"}},{"P":{"sum":50.00, "no":3}},{"P":{"sum":10.00, "no":2}},{"P":{"sum":100.00, "no":4}}]})";
    Receipt fractions;
    // 1500 and 999 thousandths of piece goods go out as 1.500 and 0.999, without rounding.
    fractions.lines = {{7, "Мило", true, 1500, 1000, 1, 0}, {8, "Сірники", true, 999, 1000, 1, 0}};
    fractions.notes = QStringList{QString("Бонус") + QChar(1) + "!"};
    fractions.lines[1].name = QString("Сір") + QChar(1) + "ники";
    fractions.number = 9;
    fractions.cash = 2499;
    QTest::newRow("piece fractions written exactly, control characters escaped")
        << fractions
        << R"({"F":[{"S":{"code":7,"price":10.00,"name":"Мило","qty":1.500,"tax":1}},{"S":{"code":8,"price":10.00,"name":"Сір\u0001ники","qty":0.999,"tax":1}},{"C":{"cm":"Бонус\u0001!"}},{"C":{"cm":"### №9"}},{"P":{"sum":24.99, "no":4}}]})";
}

void TestLanfiscal::cashAndFixedDocuments()
{
    QCOMPARE(initDriver(), 0);
    // No advertising is set yet, so no document starts with a note. The return is refused with the
    // text for code xF3 from the built-in table.
    drv.setAdvertising("");
    // An empty drawer cannot pay the test return out.
    QCOMPARE(drv.endChekRet(0, 0, 0, 0, 0, "", "", "", ""), DRIVER_ERROR);
    QCOMPARE(drv.error(), QString("Від'ємна сума по денному звіту. (xF3)\nNumber: xF3\n"));
    // A cash-out with nothing in the drawer is refused too.
    QCOMPARE(drv.cashOut(995, 11, "", ""), DRIVER_ERROR);
    QCOMPARE(reg->count(), 0);

    QCOMPARE(drv.cashIn(995, 12, "", ""), 0);
    // 995 hundredths is 9.95, and the number follows as a note.
    QCOMPARE(lastBody(), QString(R"({"IO":[{"IO":{"sum":9.95}},{"C":{"cm":"12"}}]})"));
    drv.setAdvertising("Дякуємо!");
    // Null note arguments are taken as empty.
    QCOMPARE(drv.cashIn(50000, 13, nullptr, nullptr), 0);
    // Advertising set once opens every document that follows.
    QCOMPARE(lastBody(), QString(R"({"IO":[{"C":{"cm":"Дякуємо!"}},{"IO":{"sum":500.00}},{"C":{"cm":"13"}}]})"));
    QCOMPARE(drv.cashOut(995, 14, "", ""), 0);
    // A cash-out goes out as a negative IO sum.
    QCOMPARE(lastBody(), QString(R"({"IO":[{"C":{"cm":"Дякуємо!"}},{"IO":{"sum":-9.95}},{"C":{"cm":"14"}}]})"));

    // With money in the drawer, the same return is now accepted.
    QCOMPARE(drv.endChekRet(0, 0, 0, 0, 0, "", "", "", ""), 0);
    QCOMPARE(reg->journal().last().value("kind").toString(), QString("R"));
    QCOMPARE(lastBody().toUtf8().size(), 167);
    QCOMPARE(drv.printNullChek(), 0);
    QCOMPARE(reg->journal().last().value("kind").toString(), QString("null"));
    // The body of the null receipt.
    QCOMPARE(lastBody(), QString("(0)"));

    QCOMPARE(drv.reportX(), 0);
    QCOMPARE(reg->journal().last().value("kind").toString(), QString("X"));
    // The X report's body, which also appears in the report URL in the log.
    QCOMPARE(lastBody(), QString("10"));
    QCOMPARE(drv.reportZ(), 0);
    QCOMPARE(reg->journal().last().value("kind").toString(), QString("Z"));
    QCOMPARE(lastBody(), QString("0"));
    QCOMPARE(drv.report("1", "5", 31), 0);
    QCOMPARE(lastBody(), QString("1&1&5&1&5"));
    // Eight documents registered: two cash-ins, a cash-out, the return, the null receipt and three
    // reports.
    QCOMPARE(reg->count(), 8);
    // 995 + 50000 - 995 - 19198 = 30802 hundredths expected in the drawer.
    QCOMPARE(reg->command("drawer"), QString("DRAWER %1").arg(995 + 50000 - 995 - 19198));
}

void TestLanfiscal::errorTexts_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("text");
    // Descriptions with no texts, so the built-in table supplies each text.
    const QString none = R"({"uk":{"err":{}}})";
    QTest::newRow("code as string") << none << R"("x8B")" << DRIVER_ERROR
                                    << "Відсутня касова стрічка. (x8B)\nNumber: x8B\n";
    QTest::newRow("x25") << none << R"("x25")" << DRIVER_ERROR << "Відсутня касова стрічка. (x25)\nNumber: x25\n";
    // The parameter number, given as a number or as text, comes out the same.
    QTest::newRow("f as number") << none << R"({"e":"xC2","f":3})" << DRIVER_ERROR
                                 << "Невірний параметр у процедури. (xC2)\nNumber: xC2\nНевірний параметр № 3";
    QTest::newRow("f as string") << none << R"({"e":"xC2","f":"3"})" << DRIVER_ERROR
                                 << "Невірний параметр у процедури. (xC2)\nNumber: xC2\nНевірний параметр № 3";
    // line takes the place of f in the text.
    QTest::newRow("line over f") << none << R"({"e":"xF1","f":2,"line":7})" << DRIVER_ERROR
                                 << "Не існуючий або заборонений тип оплати. (xF1)\nNumber: xF1\nline=7";
    QTest::newRow("xF2") << none << R"({"e":"xF2"})" << DRIVER_ERROR << "Поле в рядку переповнене. (xF2)\nNumber: xF2\n";
    QTest::newRow("xF4") << none << R"("xF4")" << DRIVER_ERROR << "Від'ємна сума по чеку. (xF4)\nNumber: xF4\n";
    // Each parameter in p gets the code and its own number, separated by commas.
    QTest::newRow("p list") << none << R"({"e":"xC2","p":[1,4]})" << DRIVER_ERROR << "xC2\n1, xC2\n4, ";
    // Codes are case-sensitive, so X8B is unknown.
    QTest::newRow("upper-case X unknown") << none << R"("X8B")" << DRIVER_ERROR
                                          << "Невідома помилка, дивіться інструкцію на РРО\nNumber: X8B\n";
    // An empty code is not an error: the document passes with rc 0.
    QTest::newRow("empty string") << none << R"("")" << 0 << "No error";
    QTest::newRow("empty object") << none << "{}" << 0 << "No error";
    QTest::newRow("empty code in object") << none << R"({"e":""})" << 0 << "No error";
    // Shapes the register's interface does not define: never a printed document.
    const QString odd = QString::fromUtf8(kNotUnderstood) + "\"err\": ";
    // Each shape below is followed in the text by the err value as it came.
    QTest::newRow("code as number") << none << R"({"e":5})" << DRIVER_ERROR << odd + R"({"e":5})";
    QTest::newRow("err a number") << none << "5" << DRIVER_ERROR << odd + "5";
    QTest::newRow("err null") << none << "null" << DRIVER_ERROR << odd + "null";
    QTest::newRow("err a list") << none << R"(["x8B"])" << DRIVER_ERROR << odd + R"(["x8B"])";
    QTest::newRow("p not a list") << none << R"({"e":"x8B","p":"zz"})" << DRIVER_ERROR
                                  << odd + R"({"e":"x8B","p":"zz"})";
    QTest::newRow("note without code") << none << R"({"f":3})" << DRIVER_ERROR << odd + R"({"f":3})";
    QTest::newRow("f not a number") << none << R"({"e":"x8B","f":true})" << DRIVER_ERROR
                                    << odd + R"({"e":"x8B","f":true})";
    QTest::newRow("p with a non-number") << none << R"({"e":"xC2","p":["a"]})" << DRIVER_ERROR
                                         << odd + R"({"e":"xC2","p":["a"]})";
    QTest::newRow("line not a number") << none << R"({"e":"xF1","line":"7"})" << DRIVER_ERROR
                                       << odd + R"({"e":"xF1","line":"7"})";
    // Every piece of a reply is cut to one excerpt's length.
    const QString cutX = QString(kExcerpt, QLatin1Char('x')) + "…";
    // cutX is 200 characters followed by an ellipsis.
    const QString longCode(1000, QLatin1Char('x'));
    QTest::newRow("long code") << none << '"' + longCode + '"' << DRIVER_ERROR
                               << "Невідома помилка, дивіться інструкцію на РРО\nNumber: " + cutX + '\n';
    QTest::newRow("long code and list") << none << R"({"e":")" + longCode + R"(","p":[1,2,3]})" << DRIVER_ERROR
                                        << cutX;
    // "xC2\n1234567, " is 13 characters; 17 of them make 221, cut to 200 plus the ellipsis.
    QTest::newRow("long list") << none << R"({"e":"xC2","p":[)" + QString("1234567,").repeated(100) + "1]}"
                               << DRIVER_ERROR << QString("xC2\n1234567, ").repeated(17).left(kExcerpt) + "…";
    QTest::newRow("long parameter") << none << R"({"e":"xC2","f":")" + QString(1000, 'y') + "\"}" << DRIVER_ERROR
                                    << "Невірний параметр у процедури. (xC2)\nNumber: xC2\nНевірний параметр № "
                                           + QString(kExcerpt, 'y') + "…";
    // The register's own text is cut like any other piece.
    QTest::newRow("register's own long text") << R"({"uk":{"err":{"x8B":")" + QString(1000, 'z') + "\"}}}"
                                              << R"("x8B")" << DRIVER_ERROR
                                              << QString(kExcerpt, 'z') + "…\nNumber: x8B\n";
    // An unknown member makes the whole shape one the driver does not understand.
    QTest::newRow("member of its own") << none << R"({"e":"x8B","why":1})" << DRIVER_ERROR
                                       << odd + R"({"e":"x8B","why":1})";
    // The register's own text wins over the built-in one.
    QTest::newRow("register's own text") << R"({"uk":{"err":{"x8B":"Заправте стрічку"}}})" << R"("x8B")"
                                         << DRIVER_ERROR << "Заправте стрічку\nNumber: x8B\n";
    // The register's control characters never reach the cashier's text or the log as they are.
    QTest::newRow("control characters in the code") << none << R"("x8\u001b[2J\nB")" << DRIVER_ERROR
                                                    << "Невідома помилка, дивіться інструкцію на РРО\nNumber: "
                                                       "x8\uFFFD[2J B\n";
    // In the row above, ESC becomes U+FFFD and the newline a space. Here CR and LF become spaces,
    // so "line=9" cannot start a line of its own, and U+202E becomes U+FFFD.
    QTest::newRow("control characters in a parameter") << none << R"({"e":"xC2","f":"1\r\nline=9\u202e"})"
                                                       << DRIVER_ERROR
                                                       << "Невірний параметр у процедури. (xC2)\nNumber: xC2\n"
                                                          "Невірний параметр № 1  line=9\uFFFD";
    // BEL and ESC in the register's own text each become U+FFFD.
    QTest::newRow("control characters in the register's text")
        << R"({"uk":{"err":{"x8B":"Заправте\u0007\u001b[5m стрічку"}}})" << R"("x8B")" << DRIVER_ERROR
        << "Заправте\uFFFD\uFFFD[5m стрічку\nNumber: x8B\n";
}

void TestLanfiscal::digestResponses_data()
{
    QTest::addColumn<QByteArray>("algorithm");
    QTest::addColumn<bool>("qop");
    QTest::addColumn<quint32>("nc");
    QTest::addColumn<QByteArray>("response");
    // A count of 26 goes out as 0000001a; rows without qop carry no count.
    QTest::newRow("MD5") << QByteArray("MD5") << true << 1u << QByteArray("8ca523f5e9506fed4657c9700eebdbec");
    QTest::newRow("MD5, count 26") << QByteArray("MD5") << true << 26u << QByteArray("8fef2acc245831b94f6549df7a5b766b");
    QTest::newRow("MD5, no qop") << QByteArray("MD5") << false << 1u << QByteArray("7b2cc3b30e75b4777ea31027084363fd");
    QTest::newRow("MD5-sess") << QByteArray("MD5-sess") << true << 1u
                              << QByteArray("e783283f46242139c486a698fec7211d");
    QTest::newRow("MD5-sess, count 26") << QByteArray("MD5-sess") << true << 26u
                                        << QByteArray("dcda46f8f673b5e61437e6f5f3b69d43");
    QTest::newRow("SHA-256") << QByteArray("SHA-256") << true << 1u
                             << QByteArray("753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1");
    QTest::newRow("SHA-256, no qop") << QByteArray("SHA-256") << false << 1u
                                     << QByteArray("a1306b0595a6c7fe96c448631fb5cfbd5107bd1fe1da729d978dd7446b812363");
    QTest::newRow("SHA-256-sess") << QByteArray("SHA-256-sess") << true << 1u
                                  << QByteArray("2fd51b3a77ad75bad6afad6003e818d767133c46d9e2749e7f5232ae1ea3efd7");
    QTest::newRow("SHA-256-sess, count 26")
        << QByteArray("SHA-256-sess") << true << 26u
        << QByteArray("e1cbdcf64ca22975c3b651f276f1b6ecb84eb0baf77faa228889c48763f6ea17");
}

void TestLanfiscal::registerConditions_data()
{
    QTest::addColumn<QString>("setup"); // emulator switches, ";" between
    QTest::addColumn<QString>("op");    // "cash": a cash-in document, "z": the Z report
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("registered");
    QTest::addColumn<QString>("stats");
    // "^" marks a text matched at its start, before the excerpt of the reply.
    const QString odd = "^" + QString::fromUtf8(kNotUnderstood);
    QTest::newRow("nonce per request") << "nonce-per-request on" << "cash" << 0 << "No error" << 1 << "";
    QTest::newRow("restart before the document") << "restart" << "cash" << 0 << "No error" << 1 << "";
    QTest::newRow("Z report, nonce per request") << "nonce-per-request on" << "z" << 0 << "No error" << 1 << "";
    // Our answer comes on a new connection and is called stale: answered once more.
    QTest::newRow("restart between challenge and answer") << "restart-midway" << "cash" << 0 << "No error" << 1
                                                           << "stale=1;challenges=2";
    // Three requests: the document, its stale answer, and the fresh answer.
    QTest::newRow("stale answer to an authorised request") << "stale 1" << "cash" << 0 << "No error" << 1
                                                            << "stale=1;challenges=2;requests=3";
    QTest::newRow("Z report, stale answer") << "stale 1" << "z" << 0 << "No error" << 1 << "stale=1";
    // A stale refusal took nothing: answered with each new nonce while time is left.
    QTest::newRow("stale twice") << "stale 2" << "cash" << 0 << "No error" << 1 << "stale=2;requests=4";
    // Like the row above, n stale refusals take n + 2 requests: 4 for two, 7 for five.
    QTest::newRow("stale five times") << "stale 5" << "cash" << 0 << "No error" << 1 << "stale=5;requests=7";
    QTest::newRow("Z report, stale three times") << "stale 3" << "z" << 0 << "No error" << 1 << "stale=3";
    // The driver gives up at the timeout; stale refusals are not counted as refused passwords.
    QTest::newRow("stale without end") << "stale 1000000" << "cash" << DRIVER_ERROR << kStaleToTheEnd << 0
                                       << "refused=0";
    // The register closes the connection after a keep-alive 401; the answer goes out on a new
    // connection and no request is lost.
    QTest::newRow("keep-alive 401, then closed") << "close-after-401 on" << "cash" << 0 << "No error" << 1
                                                 << "lost=0;requests=2";
    // The password never goes where it can be read on the line.
    QTest::newRow("Basic only") << "offer basic" << "cash" << DRIVER_ERROR << kUnsafeLogin << 0
                                << "basic=0;requests=1";
    // No Basic credentials are sent, and there is no second request.
    QTest::newRow("Z report, Basic only") << "offer basic" << "z" << DRIVER_ERROR << kUnsafeLogin << 0
                                          << "basic=0;requests=1";
    QTest::newRow("no challenge") << "offer none" << "cash" << DRIVER_ERROR << kUnsafeLogin << 0 << "requests=1";
    // Digest is chosen even though Basic is offered first.
    QTest::newRow("Basic and Digest, one line") << "offer basic-digest" << "cash" << 0 << "No error" << 1
                                                << "basic=0;refused=0";
    QTest::newRow("Basic and Digest, two lines") << "offer basic-digest-lines" << "cash" << 0 << "No error" << 1
                                                 << "basic=0;refused=0";
    // The test slot checks that the refusal count rose by exactly one.
    QTest::newRow("refused password") << "password other" << "cash" << DRIVER_ERROR << kLoginRefused << 0 << "";
    QTest::newRow("refused password, nonce per request") << "password other;nonce-per-request on" << "cash"
                                                         << DRIVER_ERROR << kLoginRefused << 0 << "";
    // The document was registered, but the reply never came.
    QTest::newRow("registered, then dropped") << "drop" << "cash" << DRIVER_ERROR << kMayBeRegistered << 1 << "";
    // 3000 ms is past the 800 ms timeout written by writeSettings.
    QTest::newRow("registered, then late") << "delay 3000" << "cash" << DRIVER_ERROR << kMayBeRegistered << 1 << "";
    QTest::newRow("registered, then a slow body") << "slow 300" << "cash" << DRIVER_ERROR << kMayBeRegistered << 1
                                                  << "";
    QTest::newRow("Z report dropped") << "drop" << "z" << DRIVER_ERROR << kMayBeRegistered << 1 << "";
    QTest::newRow("Z report late") << "delay 3000" << "z" << DRIVER_ERROR << kMayBeRegistered << 1 << "";
    // A registered document with an empty body is still not taken as printed.
    QTest::newRow("registered, empty body") << "empty" << "cash" << DRIVER_ERROR << odd + "Порожня відповідь." << 1
                                            << "";
    QTest::newRow("redirect") << "redirect 302" << "cash" << DRIVER_ERROR << odd + "HTTP 302: {}" << 0 << "";
    QTest::newRow("HTTP error") << "status 503" << "cash" << DRIVER_ERROR << odd + "HTTP 503: error" << 0 << "";
    QTest::newRow("list, not an object") << "reply []" << "cash" << DRIVER_ERROR << odd + "[]" << 0 << "";
    QTest::newRow("not JSON") << "reply OK" << "cash" << DRIVER_ERROR << odd + "OK" << 0 << "";
    // Cut to 200 characters plus the ellipsis.
    QTest::newRow("long reply, excerpt cut") << "reply " + QString(1000, 'a') << "cash" << DRIVER_ERROR
                                             << QString::fromUtf8(kNotUnderstood) + QString(kExcerpt, 'a') + "…" << 0
                                             << "";
    QTest::newRow("long err code") << "error-long 5000" << "cash" << DRIVER_ERROR
                                   << "Невідома помилка, дивіться інструкцію на РРО\nNumber: "
                                          + QString(kExcerpt, 'x') + "…\n"
                                   << 0 << "";
    QTest::newRow("HTML page") << "html" << "cash" << DRIVER_ERROR
                               << odd + "Service Register & printer are busy" << 0 << "";
    // Reading stops at 256 KB, and the excerpt starts with the page text.
    QTest::newRow("1 MB HTML") << "huge 1000000" << "cash" << DRIVER_ERROR
                               << odd + "Відповідь довша за 256 КБ: Register & printer are busy" << 0 << "";
    // Content-Length announces 50 MB; body<16000000 limits what the emulator got to write.
    QTest::newRow("50 MB HTML, sized") << "huge 50000000 sized" << "cash" << DRIVER_ERROR
                                       << odd + "Відповідь довша за 256 КБ: " << 0 << "body<16000000";
    // Reading stops at the limit: the register gets to write little more
    // than the limit and what the sockets' buffers hold.
    QTest::newRow("endless body") << "endless" << "cash" << DRIVER_ERROR
                                  << odd + "Відповідь довша за 256 КБ: Register & printer are busy" << 0
                                  << "body<16000000";
    QTest::newRow("register unreachable") << "STOP" << "cash" << DRIVER_ERROR << kNoConnection << 0 << "";

    // Digest as registers may ask for it.
    QTest::newRow("MD5-sess") << "algorithm MD5-sess" << "cash" << 0 << "No error" << 1 << "refused=0";
    // Like MD5-sess above, each algorithm is answered on the first try with no refusal.
    QTest::newRow("SHA-256") << "algorithm SHA-256" << "cash" << 0 << "No error" << 1 << "refused=0";
    QTest::newRow("SHA-256-sess") << "algorithm SHA-256-sess" << "cash" << 0 << "No error" << 1 << "refused=0";
    QTest::newRow("SHA-256-sess, upper case") << "algorithm SHA-256-SESS" << "z" << 0 << "No error" << 1
                                              << "refused=0";
    // A 401 says all in its head: its page is not waited for.
    QTest::newRow("401 page never ends") << "endless-401 on" << "cash" << 0 << "No error" << 1 << "challenges=1";

    // Answers written byte for byte: HTTP's framing as a register may get it
    // right or wrong. Each body is chosen so that a misread frame changes
    // the verdict.
    const auto answer = [](const QByteArray &bytes) { return "answer " + QString::fromLatin1(bytes.toHex()); };
    // The raw bytes travel hex-encoded in the switch, so CR, LF and NULs pass through intact.
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    // A chunked head; each body below supplies its own chunks.
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const QString paper = "Відсутня касова стрічка. (x8B)\nNumber: x8B\n";
    const QString malformed = odd + kMalformed + " HTTP 200";
    // The 100 and 102 answers are skipped before the real one is read.
    QTest::newRow("interim answers first")
        << answer("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-A: 1\r\n\r\n" + ok
                  + "Content-Length: 13\r\n\r\n{\"err\":\"x8B\"}")
        << "cash" << DRIVER_ERROR << paper << 0 << "";
    // 10 in hex is 16: the 13 bytes of the JSON plus three spaces.
    QTest::newRow("chunk size in hexadecimal")
        << answer(chunked + "10\r\n{\"err\":\"x8B\"}   \r\n0\r\n\r\n") << "cash" << DRIVER_ERROR << paper << 0
        << "";
    // Chunks of 4 and 9 bytes make up the JSON; the chunk extension and the trailer are skipped.
    QTest::newRow("chunks, extension and trailer")
        << answer(chunked + "4;x=1\r\n{\"er\r\n9\r\nr\":\"x8B\"}\r\n0\r\nX-T: 1\r\n\r\n") << "cash"
        << DRIVER_ERROR << paper << 0 << "";
    QTest::newRow("chunk data without its CRLF") << answer(chunked + "2\r\n{}XX\r\n0\r\n\r\n") << "cash"
                                                 << DRIVER_ERROR << malformed << 0 << "";
    QTest::newRow("chunk size signed") << answer(chunked + "+2\r\n{}\r\n0\r\n\r\n") << "cash" << DRIVER_ERROR
                                       << malformed << 0 << "";
    // The body ends before the last chunk.
    QTest::newRow("chunked body broken off") << answer(chunked + "2\r\n{}\r\n") << "cash" << DRIVER_ERROR
                                             << kMayBeRegistered << 0 << "";
    // 40 bytes announced, 2 sent.
    QTest::newRow("body shorter than its length") << answer(ok + "Content-Length: 40\r\n\r\n{}") << "cash"
                                                  << DRIVER_ERROR << kMayBeRegistered << 0 << "";
    // 17 bytes = 13 of JSON and 4 NULs.
    QTest::newRow("NUL padding after the JSON")
        << answer(ok + "Content-Length: 17\r\n\r\n{\"err\":\"x8B\"}" + QByteArray(4, '\0')) << "cash"
        << DRIVER_ERROR << paper << 0 << "";
    QTest::newRow("two different lengths")
        << answer(ok + "Content-Length: 2\r\nContent-Length: 15\r\n\r\n{}{\"err\":\"x8B\"}") << "cash"
        << DRIVER_ERROR << malformed << 0 << "";
    QTest::newRow("two lengths in one field") << answer(ok + "Content-Length: 2, 15\r\n\r\n{}{\"err\":\"x8B\"}")
                                              << "cash" << DRIVER_ERROR << malformed << 0 << "";
    QTest::newRow("signed length") << answer(ok + "Content-Length: +2\r\n\r\n{}") << "cash" << DRIVER_ERROR
                                   << malformed << 0 << "";
    // The same length given twice agrees, so the reply is read.
    QTest::newRow("one length twice") << answer(ok + "Content-Length: 2\r\nContent-Length: 2, 2\r\n\r\n{}")
                                      << "cash" << 0 << "No error" << 0 << "";
    QTest::newRow("status not three digits") << answer("HTTP/1.1 +200 OK\r\nContent-Length: 2\r\n\r\n{}")
                                             << "cash" << DRIVER_ERROR << odd + kMalformed << 0 << "";
    QTest::newRow("status of four digits") << answer("HTTP/1.1 2000 OK\r\nContent-Length: 2\r\n\r\n{}")
                                           << "cash" << DRIVER_ERROR << odd + kMalformed << 0 << "";
    // The limit is the whole body's: small chunks add up. Read past the
    // limit, this body would be a success.
    QByteArray small = chunked;
    // 300 KB of padding, past the 256 KB limit, with an empty err.
    const QByteArray whole = "{\"err\":\"\",\"pad\":\"" + QByteArray(300 * 1024, 'a') + "\"}";
    // Chunks of 1000 bytes, the last one shorter, with sizes written in hex.
    for (int at = 0; at < whole.size(); at += 1000)
        small += QByteArray::number(qMin(1000, whole.size() - at), 16) + "\r\n" + whole.mid(at, 1000) + "\r\n";
    QTest::newRow("many small chunks past the limit") << answer(small + "0\r\n\r\n") << "cash" << DRIVER_ERROR
                                                      << odd + "Відповідь довша за 256 КБ: " << 0 << "";
    // Sent in one piece, so that it arrives whole.
    QTest::newRow("17 KB head") << answer(ok + "X-Pad: " + QByteArray(17 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\n{}")
                                << "cash" << DRIVER_ERROR << odd + "Заголовок відповіді довший за 16 КБ." << 0 << "";
    // Content-Length 14: "ab", ESC, "[2J", BEL, "cd", the three bytes of U+202E, and "ef". A 17 KB
    // head above is refused before its body.
    QTest::newRow("control characters shown replaced")
        << answer(ok + "Content-Length: 14\r\n\r\nab\x1b" "[2J\x07" "cd\xe2\x80\xae" "ef") << "cash" << DRIVER_ERROR
        << odd + "ab\uFFFD[2J\uFFFDcd\uFFFDef" << 0 << "";

    // A key given twice has no one meaning: refused before the parser.
    const QString twice = QString::fromUtf8(kNotUnderstood) + "Ключ \"%1\" повторюється: ";
    // Each reply here repeats a key inside one object.
    QTest::newRow("err twice") << R"(reply {"err":"x8B","err":""})" << "cash" << DRIVER_ERROR
                               << twice.arg("err") + R"({"err":"x8B","err":""})" << 0 << "";
    QTest::newRow("err twice, one escaped") << R"(reply {"err":"x8B","\u0065rr":""})" << "cash" << DRIVER_ERROR
                                            << twice.arg("err") + R"({"err":"x8B","\u0065rr":""})" << 0 << "";
    QTest::newRow("code twice inside err") << R"(reply {"err":{"e":"x8B","e":""}})" << "cash" << DRIVER_ERROR
                                           << twice.arg("e") + R"({"err":{"e":"x8B","e":""}})" << 0 << "";
    // 20000 pairs make the text longer than the excerpt, so only its start is compared.
    QTest::newRow("a key repeated all along") << "reply {" + QString(R"("a":[1],)").repeated(20000) + R"("b":1})"
                                              << "cash" << DRIVER_ERROR << "^" + twice.arg("a") << 0 << "";
    QTest::newRow("empty key twice") << R"(reply {"":1,"":2})" << "cash" << DRIVER_ERROR
                                     << twice.arg("") + R"({"":1,"":2})" << 0 << "";
    // A raw byte-order mark is a character like any other, in a text and in
    // a key: Qt's parser drops one that opens a string, so an "err" of only
    // the mark would read as no error.
    const QString bom(QChar(0xFEFF));
    // The mark is shown as U+FFFD in the text.
    const QString unknown = "Невідома помилка, дивіться інструкцію на РРО\nNumber: ";
    QTest::newRow("err a raw byte-order mark") << "reply {\"err\":\"" + bom + "\"}" << "cash" << DRIVER_ERROR
                                               << unknown + "\uFFFD\n" << 0 << "";
    QTest::newRow("code a raw byte-order mark") << "reply {\"err\":{\"e\":\"" + bom + bom + "\"}}" << "cash"
                                                << DRIVER_ERROR << unknown + "\uFFFD\uFFFD\n" << 0 << "";
    // The mark makes the second key differ from err, so the x8B code stands.
    QTest::newRow("a mark before err, another key") << "reply {\"err\":\"x8B\",\"" + bom + "err\":\"\"}" << "cash"
                                                    << DRIVER_ERROR << paper << 0 << "";
    // The raw mark and its escape are the same key once decoded.
    QTest::newRow("a raw mark and its escape, one key")
        << "reply {\"" + bom + "\":1,\"\\uFEFF\":2,\"err\":\"\"}" << "cash" << DRIVER_ERROR
        << twice.arg("\uFFFD") + "{\"\uFFFD\":1,\"\\uFEFF\":2,\"err\":\"\"}" << 0 << "";
    // The key repeats only across separate objects, which is allowed; an empty err means success.
    QTest::newRow("one key in two objects") << R"(reply {"a":{"e":1},"b":[{"e":1},{"e":2}],"err":""})" << "cash"
                                            << 0 << "No error" << 0 << "";
    // 3000 levels, far past the 64 that strictJson allows.
    QTest::newRow("deep nesting") << "reply " + QString(3000, '[') + QString(3000, ']') << "cash" << DRIVER_ERROR
                                  << QString::fromUtf8(kNotUnderstood) + QString(kExcerpt, '[') + "…" << 0 << "";
    // Text inside a string is not keys.
    QTest::newRow("keys inside a text") << R"(reply {"t":"{\"err\":1,\"err\":2}","err":""})" << "cash" << 0
                                        << "No error" << 0 << "";
    // Strict JSON only: Qt's parser reads \q as q and keeps the last "err".
    const QString strict = QString::fromUtf8(kNotUnderstood);
    // Each reply here is one Qt's parser would accept.
    for (const QString &reply : {QString(R"({"err":"x8B","a":"\q","err":""})"), QString(R"({"err":"x8B","\q":1,"err":""})"),
                                 QString(R"({"err":"\xx8B","err":""})"), QString(R"({"err":""} {"err":"x8B"})"),
                                 QString(R"({"err":"x8B","n":01,"err":""})")})
        QTest::newRow(qPrintable("not strict: " + reply)) << "reply " + reply << "cash" << DRIVER_ERROR << strict + reply
                                                          << 0 << "";
    // Every escape, number and literal form valid JSON allows, with an empty err: success.
    QTest::newRow("strict: every escape, number and literal")
        << R"(reply {"t":"\"\\\/\b\f\n\r\t\u0041\ud83d\ude00","n":[-0,0.5,-1.5e+3,2E-2,10],"l":[true,false,null],"err":""})"
        << "cash" << 0 << "No error" << 0 << "";
}

void TestLanfiscal::strictJson_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("verdict");
    // Adds one row with its name, bytes and verdict.
    const auto row = [](const char *name, const QByteArray &text, const char *verdict) {
        QTest::newRow(name) << text << QString(verdict);
    };
    // Strings: JSON's escapes only, no raw control character, valid UTF-8.
    row("every escape", R"(["\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"])", "valid");
    // Only the escapes in the row above are allowed.
    row("unknown escape \\q", R"(["\q"])", "invalid");
    row("escape \\x", R"(["\x41"])", "invalid");
    row("escape \\'", R"(["\'"])", "invalid");
    row("escape \\0", R"(["\0"])", "invalid");
    row("\\u, not hexadecimal", R"(["\u00G0"])", "invalid");
    row("\\u, cut short", R"(["\u12"])", "invalid");
    row("backslash at the end", "[\"\\", "invalid");
    row("raw tab", "[\"a\tb\"]", "invalid");
    row("raw unit separator", "[\"a\x1f\"]", "invalid");
    // DEL is not a control character for JSON.
    row("DEL", "[\"a\x7f\"]", "valid");
    row("Cyrillic and an emoji", "[\"\xd0\x87\xf0\x9f\x98\x80\"]", "valid");
    // C0 80 is an overlong form of NUL.
    row("overlong form", "[\"\xc0\x80\"]", "invalid");
    row("lone continuation byte", "[\"\x80\"]", "invalid");
    row("surrogate as UTF-8", "[\"\xed\xa0\x80\"]", "invalid");
    // Past the last Unicode code point.
    row("past U+10FFFF", "[\"\xf4\x90\x80\x80\"]", "invalid");
    row("sequence cut short", "[\"\xe2\x82\"]", "invalid");
    // Each length's overlong forms, at the edge of the shortest form.
    row("three bytes, overlong", "[\"\xe0\x9f\xbf\"]", "invalid");
    // Above, E0 9F BF is the largest overlong three-byte form; E0 A0 80 is the smallest valid one.
    row("three bytes, shortest", "[\"\xe0\xa0\x80\"]", "valid");
    // The same edge for four bytes: F0 8F BF BF is overlong and F0 90 80 80 is valid.
    row("four bytes, overlong", "[\"\xf0\x8f\xbf\xbf\"]", "invalid");
    row("four bytes, shortest", "[\"\xf0\x90\x80\x80\"]", "valid");
    // A raw byte-order mark is U+FEFF wherever it stands in a string.
    row("byte-order mark opening a string", "[\"\xef\xbb\xbf\"]", "valid");
    // A backslash before the mark is an unknown escape.
    row("byte-order mark after a backslash", "[\"\\\xef\xbb\xbf\"]", "invalid");
    row("string never ends", "[\"abc", "invalid");
    row("single quotes", "{'a':1}", "invalid");
    // Numbers and literals as the grammar writes them.
    row("numbers", "[0,-0,10,0.5,-1.5e+3,2E-2,1e9]", "valid");
    row("leading zero", "[01]", "invalid");
    row("plus sign", "[+1]", "invalid");
    row("no integer part", "[.5]", "invalid");
    row("no fraction digits", "[1.]", "invalid");
    row("no exponent digits", "[1e]", "invalid");
    row("minus alone", "[-]", "invalid");
    row("hexadecimal", "[0x10]", "invalid");
    row("NaN", "[NaN]", "invalid");
    row("Infinity", "[-Infinity]", "invalid");
    row("literals", "[true,false,null]", "valid");
    row("capital True", "[True]", "invalid");
    row("literal cut short", "[nul]", "invalid");
    row("literal run on", "[nulll]", "invalid");
    // Structure.
    row("empty object", "{}", "valid");
    row("white space around", " \r\n\t{ \"a\" : [ 1 , 2 ] } \n", "valid");
    row("nothing", "", "invalid");
    row("white space only", "  ", "invalid");
    row("trailing comma in a list", "[1,]", "invalid");
    row("trailing comma in an object", "{\"a\":1,}", "invalid");
    row("leading comma", "[,1]", "invalid");
    row("no colon", "{\"a\" 1}", "invalid");
    row("no value", "{\"a\":}", "invalid");
    row("number as key", "{1:2}", "invalid");
    row("one bracket too many", "{\"a\":1}}", "invalid");
    row("brackets crossed", "{\"a\":[1}]", "invalid");
    row("object left open", "{\"a\":1", "invalid");
    row("second document", "{}{}", "invalid");
    row("trailing text", "{} x", "invalid");
    row("byte order mark", "\xef\xbb\xbf{}", "invalid");
    row("comment", "/*c*/{}", "invalid");
    // 63 brackets plus the object make 64 levels.
    row("64 levels", QByteArray(63, '[') + "{}" + QByteArray(63, ']'), "valid");
    row("65 levels", QByteArray(64, '[') + "{}" + QByteArray(64, ']'), "invalid");
    // Keys: each its own within one object, compared decoded.
    row("key twice", R"({"a":1,"a":2})", "key:a");
    row("key twice, one escaped", R"({"a":1,"\u0061":2})", "key:a");
    row("key twice inside", R"({"o":{"k":1,"k":2}})", "key:k");
    row("one key in two objects", R"([{"x":1},{"x":1},{"o":{"x":1},"x":1}])", "valid");
    // The bad escape comes before the repeated key, so the verdict is invalid.
    row("the first fault counts", R"({"a":"\q","a":1})", "invalid");
    // The raw mark and its escape are the same key.
    QTest::newRow("a raw mark and its escape") << QByteArray("{\"\xef\xbb\xbf\":1,\"\\uFEFF\":2}")
                                               << "key:" + QString(QChar(0xFEFF));
    // The mark makes this key different from err.
    QTest::newRow("a mark before a key") << QByteArray("{\"err\":\"x8B\",\"\xef\xbb\xbf" "err\":\"\"}")
                                         << QString("valid");
}

void TestLanfiscal::digestChallenges_data()
{
    QTest::addColumn<QStringList>("headers"); // the WWW-Authenticate lines
    QTest::addColumn<QString>("nonce");
    QTest::addColumn<QString>("realm");
    QTest::addColumn<bool>("stale");
    // The base challenge; other rows add to it or put other schemes around it.
    const QString digest = R"(Digest realm="HTROM", qop="auth", nonce="n1", opaque="0A1B", algorithm=MD5)";
    QTest::newRow("the register's") << QStringList{digest} << "n1" << "HTROM" << false;
    QTest::newRow("stale") << QStringList{digest + ", stale=TRUE"} << "n1" << "HTROM" << true;
    QTest::newRow("stale, lower case") << QStringList{digest + ",stale=true"} << "n1" << "HTROM" << true;
    // Basic's quoted realm holds a comma, and the Digest after it on the same line is still found.
    QTest::newRow("Basic first, one line") << QStringList{R"(Basic realm="HTROM, service", charset="UTF-8", )" + digest}
                                           << "n1" << "HTROM" << false;
    // The "Digest nonce=x" inside Basic's quoted realm is not read as a challenge.
    QTest::newRow("Digest first, one line") << QStringList{digest + R"(, Basic realm="a, Digest nonce=x")"} << "n1"
                                            << "HTROM" << false;
    QTest::newRow("two lines") << QStringList{R"(Basic realm="x")", digest} << "n1" << "HTROM" << false;
    QTest::newRow("quoted comma and quote") << QStringList{R"(Digest realm="a, \"b\"", nonce="n2", qop="auth")"}
                                            << "n2" << "a, \"b\"" << false;
    // A token68 parameter before Digest is skipped.
    QTest::newRow("token68 scheme first") << QStringList{"Negotiate abc==, " + digest} << "n1" << "HTROM" << false;
    QTest::newRow("no qop (RFC 2069)") << QStringList{R"(Digest realm="r", nonce="n3")"} << "n3" << "r" << false;
    QTest::newRow("auth among others") << QStringList{R"(Digest realm="r", nonce="n4", qop="auth-int, auth")"}
                                       << "n4" << "r" << false;
    // The first Digest challenge the driver can answer is chosen, here the SHA-256 one.
    QTest::newRow("the first Digest we can answer") << QStringList{R"(Digest realm="r", nonce="s", algorithm=SHA-256)", digest}
                                                  << "s" << "r" << false;
    // Only auth-int is offered, so no challenge is chosen.
    QTest::newRow("auth-int only") << QStringList{R"(Digest realm="r", nonce="n5", qop="auth-int")"} << "" << "" << false;
    // An algorithm the driver does not answer, so no challenge is chosen.
    QTest::newRow("unknown algorithm") << QStringList{R"(Digest realm="r", nonce="n6", algorithm=SHA-512-256)"} << ""
                                       << "" << false;
    QTest::newRow("no nonce") << QStringList{R"(Digest realm="r", qop="auth")"} << "" << "" << false;
    QTest::newRow("Basic only") << QStringList{R"(Basic realm="HTROM")"} << "" << "" << false;
    QTest::newRow("nothing") << QStringList{""} << "" << "" << false;
    QTest::newRow("garbage") << QStringList{R"(=,"x, , Digest)"} << "" << "" << false;
}

void TestLanfiscal::initRefusals_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // -1: the emulator's, -2: a closed port, -3: a silent peer
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty host") << "" << -1 << "" << "IP address is not valid!";
    // Only an IP address is taken; a host name is refused before any connection is made.
    QTest::newRow("host name") << "localhost" << -1 << "" << "IP address is not valid!";
    QTest::newRow("port 0") << "127.0.0.1" << 0 << "" << "IP port is not valid!";
    // 0 and 65536 are both refused.
    QTest::newRow("port 65536") << "127.0.0.1" << 65536 << "" << "IP port is not valid!";
    QTest::newRow("refused port") << "127.0.0.1" << -2 << "" << "Timeout connect to MG707!";
    QTest::newRow("silent peer") << "127.0.0.1" << -3 << "" << kTimeoutText;
    QTest::newRow("description refused") << "127.0.0.1" << -1 << R"(error "xC2")"
                                         << "Невірний параметр у процедури. (xC2)\nNumber: xC2\n";
    // "~": the error must contain the page text, ignoring case.
    QTest::newRow("description not JSON") << "127.0.0.1" << -1 << "html" << "~Register & printer are busy";
    QTest::newRow("description redirected") << "127.0.0.1" << -1 << "redirect 302" << "Відповідь РРО не зрозуміла. HTTP 302: {}";
    QTest::newRow("wrong password") << "127.0.0.1" << -1 << "password other"
                                    << "РРО не прийняв логін або пароль: перевірте ключі LOGIN і PASSWORD групи "
                                       "F_PRINTER у ZUV.ini.";
}

QTEST_MAIN(TestLanfiscal)
#include "test_lanfiscal.moc"
