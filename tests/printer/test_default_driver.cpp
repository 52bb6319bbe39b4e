// The plain printer driver as the cash desk loads it: printer/default from
// beside the program, its exports, its answers without a printer, and real
// prints on a private PDF queue read back as text.
#include "printerdriver.h"
#include "printsupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QLibrary>
#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace {

// Holds the loaded library and one function pointer per export, resolved by name. The pointers
// stay null until load() gets that far.
struct Driver
{
    QLibrary lib;
    PrnInitFn Init = nullptr;
    PrnUnInitFn UnInit = nullptr;
    PrnGetErrorFn getError = nullptr;
    PrnSetTitleFn SetTitle = nullptr;
    PrnSetAdvertisingFn SetAdvertising = nullptr;
    PrnSetFinalLineFn SetFinalLine = nullptr;
    PrnStartChekFn StartChek = nullptr;
    PrnLineChekFn LineChek = nullptr;
    PrnLineChekRetFn LineChekRet = nullptr;
    PrnNoFiscalLineChekFn NoFiscalLineChek = nullptr;
    PrnEndChekFn EndChek = nullptr;
    PrnPrintNullChekFn PrintNullChek = nullptr;
    PrnCashFn CashIn = nullptr;
    PrnCashFn CashOut = nullptr;
    PrnReportPlainFn Report = nullptr;
    PrnPrintHtmlStrFn PrintHtmlStr = nullptr;
    PrnIsFiscalPrinterFn isFiscalPrinter = nullptr;
    PrnIsEthernetFn isEthernet = nullptr;

    // The path names printer/default next to the executable without a suffix; QLibrary adds the
    // platform's suffix when it loads. Because && stops at the first missing symbol, that symbol
    // and every later pointer stay null, and load() returns false.
    bool load()
    {
        lib.setFileName(QCoreApplication::applicationDirPath() + "/printer/default");
        if (!lib.load())
            return false;
        // Casts the resolved address to the pointer type of the member passed in, which is deduced
        // from the reference.
        auto r = [this](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(name));
            return fn != nullptr;
        };
        return r(Init, "Init") && r(UnInit, "UnInit") && r(getError, "getError") && r(SetTitle, "SetTitle")
            && r(SetAdvertising, "SetAdvertising") && r(SetFinalLine, "SetFinalLine")
            && r(StartChek, "StartChek") && r(LineChek, "LineChek") && r(LineChekRet, "LineChekRet")
            && r(NoFiscalLineChek, "NoFiscalLineChek") && r(EndChek, "EndChek")
            && r(PrintNullChek, "PrintNullChek") && r(CashIn, "CashIn") && r(CashOut, "CashOut")
            && r(Report, "Report") && r(PrintHtmlStr, "PrintHtmlStr")
            && r(isFiscalPrinter, "isFiscalPrinter") && r(isEthernet, "isEthernet");
    }
    QString error() const { return QString::fromUtf8(getError()); }
    // Report takes a title, the fixed "s" argument, 37 separate integers, then the date and time.
    // The array therefore needs at least 37 elements, as zeros and sales have.
    int report(const char *title, const int *f, const char *date, const char *time)
    {
        return Report(title, "s", f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11],
                      f[12], f[13], f[14], f[15], f[16], f[17], f[18], f[19], f[20], f[21], f[22], f[23], f[24],
                      f[25], f[26], f[27], f[28], f[29], f[30], f[31], f[32], f[33], f[34], f[35], f[36], date,
                      time);
    }
};

// Every word of `words` appears in `text`, in this order.
bool inOrder(const QString &text, const QStringList &words, QString *missing)
{
    // Each search starts just past the previous match, so the words must appear in the given order
    // without overlapping. The first word not found is passed back through missing. A short word
    // such as "2" also matches inside a longer number.
    int pos = 0;
    for (const QString &w : words) {
        const int at = text.indexOf(w, pos);
        if (at < 0) {
            *missing = w;
            return false;
        }
        pos = at + w.size();
    }
    return true;
}

} // namespace

class TestDefaultDriver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void exactExports();
    void withoutPrinter_data();
    void withoutPrinter();
    void initRefused_data();
    void initRefused();
    void receiptPrinted();
    void documentsPrinted();

private:
    Driver d;
    std::unique_ptr<zuvtest::PdfQueue> queue;
    // Supplies 37 zero fields for the report with no turnover and for the report call made without
    // a printer.
    const int zeros[37] = {};
};

// Runs once, so every test shares one driver and one queue, and the driver's state carries over
// from test to test.
void TestDefaultDriver::initTestCase()
{
    QVERIFY2(d.load(), qPrintable(d.lib.errorString()));
    queue = std::make_unique<zuvtest::PdfQueue>();
    QVERIFY2(queue->isValid(), qPrintable(queue->error()));
}

void TestDefaultDriver::exactExports()
{
    QProcess nm;
    // With -D and --defined-only, nm lists only the defined dynamic symbols. The name is the third
    // space-separated field, and sorting both lists makes the comparison independent of order.
    nm.start("nm", {"-D", "--defined-only", d.lib.fileName()});
    QVERIFY(nm.waitForFinished());
    QStringList names;
    for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        names << line.section(' ', 2);
    names.sort();
    // The comparison is exact, so an extra or missing export fails. SetPathLogFile is expected
    // here although load() never resolves it.
    QStringList expected{"SetPathLogFile", "isFiscalPrinter", "isEthernet", "Init", "UnInit", "SetTitle",
                         "SetAdvertising", "SetFinalLine", "getError", "StartChek", "LineChek", "LineChekRet",
                         "NoFiscalLineChek", "EndChek", "PrintNullChek", "CashIn", "CashOut", "Report",
                         "PrintHtmlStr"};
    expected.sort();
    QCOMPARE(names, expected);
    // Both queries answer false without any Init.
    QVERIFY(!d.isFiscalPrinter());
    QVERIFY(!d.isEthernet());
}

void TestDefaultDriver::withoutPrinter_data()
{
    QTest::addColumn<bool>("afterUnInit");
    QTest::newRow("before Init") << false;
    QTest::newRow("after UnInit") << true;
}

void TestDefaultDriver::withoutPrinter()
{
    QFETCH(bool, afterUnInit);
    // UnInit comes first because an earlier test may have left the driver initialised.
    d.UnInit();
    if (afterUnInit) {
        QCOMPARE(d.Init(qPrintable(queue->name()), 80, 8), 0);
        d.UnInit();
    }
    const QString initFirst = "You must first call function Init!";
    const QList<QPair<const char *, std::function<int()>>> calls{
        {"StartChek", [&] { return d.StartChek(); }},
        {"LineChek", [&] { return d.LineChek(1, "x", true, 1000, 100, 1, 0); }},
        {"LineChekRet", [&] { return d.LineChekRet(); }},
        {"NoFiscalLineChek", [&] { return d.NoFiscalLineChek("x"); }},
        {"EndChek", [&] { return d.EndChek(1, 0, 0, 0, 0, 0, "", "", "", ""); }},
        {"PrintNullChek", [&] { return d.PrintNullChek(); }},
        {"CashIn", [&] { return d.CashIn(100, 1, "", ""); }},
        {"CashOut", [&] { return d.CashOut(100, 1, "", ""); }},
        {"Report", [&] { return d.report("X", zeros, "", ""); }},
        {"PrintHtmlStr", [&] { return d.PrintHtmlStr(nullptr); }},
    };
    // Each of the ten calls must fail with DRIVER_ERROR and leave the init-first text, and the
    // failing call's name is reported.
    for (const auto &c : calls) {
        QCOMPARE(c.second(), DRIVER_ERROR);
        QVERIFY2(d.error() == initFirst, c.first);
    }
    // the parameter checks of LineChek come first
    QCOMPARE(d.LineChek(1, "x", true, 0, 0, 1, 0), DRIVER_ERROR_COUNT);
    QCOMPARE(d.error(), QString("Parametr 'count' can not be 0"));
    QCOMPARE(d.LineChek(1, "x", true, 1000, 0, 1, 0), DRIVER_ERROR_PRICE);
    // getError leaves the text alone, in the same buffer
    const char *first = d.getError();
    QCOMPARE(QString::fromUtf8(d.getError()), QString("Parametr 'price' can not be 0"));
    QCOMPARE(d.getError(), first);
}

void TestDefaultDriver::initRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty name") << "";
    QTest::newRow("other letter case") << "upper";
    QTest::newRow("unknown") << "no such printer";
    QTest::newRow("prefix") << "prefix";
}

// The two special rows build names from the queue's real name: all upper case, or the name minus
// its last character. This shows the match is exact and case-sensitive.
void TestDefaultDriver::initRefused()
{
    QFETCH(QString, name);
    if (name == "upper")
        name = queue->name().toUpper();
    else if (name == "prefix")
        name = queue->name().left(queue->name().size() - 1);
    // a working printer stays when a later Init fails
    QCOMPARE(d.Init(qPrintable(queue->name()), 80, 8), 0);
    QCOMPARE(d.error(), QString("No Error"));
    QCOMPARE(d.Init(name.toUtf8().constData(), 80, 8), DRIVER_ERROR);
    QCOMPARE(d.error(), "Printer " + name + " not found");
    // The printer from the first Init still prints after the refused Init.
    QCOMPARE(d.PrintHtmlStr("<p>still here</p>"), 0);
    QCOMPARE(queue->takeText().trimmed(), QString("still here"));
    d.UnInit();
    // A null name is refused too; the message has an empty name between two spaces, and after
    // UnInit nothing prints.
    QCOMPARE(d.Init(nullptr, 80, 8), DRIVER_ERROR);
    QCOMPARE(d.error(), QString("Printer  not found"));
    QCOMPARE(d.PrintNullChek(), DRIVER_ERROR);
}

void TestDefaultDriver::receiptPrinted()
{
    QCOMPARE(d.Init(qPrintable(queue->name()), 80, 8), 0);
    d.SetTitle("Магазин №1", nullptr, "", "вул. Лесі, 5");
    d.SetAdvertising("Знижки щодня");
    d.SetFinalLine("Дякуємо!", nullptr);
    QCOMPARE(d.StartChek(), 0);
    // Count is given in thousandths and price in hundredths: 2000 × 1250 prints as 2, 12.50 and a
    // line total of 25.00. Likewise 0.750 × 29.99 gives 22.49.
    QCOMPARE(d.LineChek(7, "Хліб <житній>", true, 2000, 1250, 1, 0), 0);
    QCOMPARE(d.LineChek(8, "Сир", false, 750, 2999, 2, 0), 0);
    QCOMPARE(d.LineChekRet(), 0);
    // The line after LineChekRet, 1000 × 100 = 1.00, is printed but not added to the total. The
    // total of 47.49 is 25.00 + 22.49.
    QCOMPARE(d.LineChek(9, nullptr, true, 1000, 100, 1, 0), 0);
    QCOMPARE(d.NoFiscalLineChek("250000000077: 5%"), 0);
    // Cash of 10000 prints as 100.00, and the change is 100.00 − 47.49 = 52.51; 42 is printed as
    // the receipt number.
    QCOMPARE(d.EndChek(42, 10000, 0, 0, 0, -100, "03-04-2026", "12:30:05", nullptr, nullptr), 0);
    QCOMPARE(d.error(), QString("No error"));
    const QString text = queue->takeText();
    QVERIFY2(!text.isEmpty(), qPrintable(queue->error()));
    QString missing;
    QVERIFY2(inOrder(text, {"Магазин №1", "вул. Лесі, 5", "Знижки щодня", "Хліб <житній>", "2", "12.50", "25.00",
                            "Сир", "0.750", "29.99", "22.49", "1.00", "250000000077: 5%", "Сума", "47.49",
                            "Готівкою", "100.00", "Решта", "52.51", "42", "03-04-2026", "12:30:05"},
                     &missing),
             qPrintable("missing \"" + missing + "\" in:\n" + text));
    QVERIFY(!text.contains("Дякуємо")); // the footer is not part of a sale receipt
    // no open receipt any more
    QCOMPARE(d.LineChekRet(), DRIVER_ERROR);
    QCOMPARE(d.error(), QString("Chek is not open!"));
    QCOMPARE(d.LineChek(1, "x", true, 1000, 100, 1, 0), DRIVER_ERROR);
}

void TestDefaultDriver::documentsPrinted()
{
    QCOMPARE(d.Init(qPrintable(queue->name()), 80, 8), 0);
    d.SetTitle("Каса 3", nullptr, nullptr, nullptr);
    d.SetAdvertising(nullptr);
    d.SetFinalLine("До зустрічі", nullptr);
    struct Case { const char *name; std::function<int()> print; QStringList words; };
    int sales[37] = {};
    // The first field, 2900, prints as 29.00 for both turnover and cash. 967 in the fifth field
    // prints as 9.67 for turnover A, -1 prints as -0.01 for turnover D, and 3 in field 28 is the
    // receipt count.
    sales[0] = 2900;  // cash
    sales[4] = 967;   // turnover A
    sales[5] = 967;
    sales[6] = 967;
    sales[8] = -1;
    sales[28] = 3;    // receipts
    // Unlike a sale receipt, the cash documents and the null receipt carry the footer text. The
    // null receipt is given no date, so today's date is expected.
    const QList<Case> cases{
        {"cash in", [&] { return d.CashIn(15050, 17, "05-05-2026", "09:00:00"); },
         {"Каса 3", "Службове внесення", "150.50грн.", "17", "До зустрічі", "05-05-2026", "09:00:00"}},
        {"cash out", [&] { return d.CashOut(-200, 18, "05-05-2026", "09:01:00"); },
         {"Службове вилучення", "-2.00грн.", "18", "До зустрічі"}},
        {"null receipt", [&] { return d.PrintNullChek(); },
         {"Каса 3", "Нульовий чек", "Сума 0.00", "До зустрічі", QDate::currentDate().toString("dd-MM-yyyy")}},
        {"zero report", [&] { return d.report("X-Звіт", zeros, "05-05-2026", "10:00:00"); },
         {"X-Звіт", "Продаж", "Обіг", "0.00", "Чеків", "0", "Службове вилучення", "Повернення", "Знижка",
          "05-05-2026"}},
        {"report with turnover", [&] { return d.report("Z-Звіт №5", sales, "05-05-2026", "22:00:00"); },
         {"Z-Звіт №5", "Обіг", "29.00", "Обіг А", "9.67", "Обіг Д", "-0.01", "Готівкою", "29.00", "Чеків", "3",
          "Податок А", "Податок Д", "22:00:00"}},
        {"HTML as given", [&] { return d.PrintHtmlStr("<h1>Тест</h1><p>a&amp;b</p>"); }, {"Тест", "a&b"}},
    };
    // Each case takes the queue's text, so the next case reads only its own print.
    for (const Case &c : cases) {
        QVERIFY2(c.print() == 0, c.name);
        const QString text = queue->takeText();
        QString missing;
        QVERIFY2(inOrder(text, c.words, &missing),
                 qPrintable(QString(c.name) + ": missing \"" + missing + "\" in:\n" + text + queue->error()));
    }
    d.UnInit();
}

QTEST_MAIN(TestDefaultDriver)
#include "test_default_driver.moc"
