// The cash desk's printer binding against the recording driver (every call
// it makes, every box it shows) and smoke prints through the plain driver on
// the private PDF printer.
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QLatin1Char>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTime>
#include <QVariantList>
#include <QVector>

#include "base/qsyncbase.h"
#include "failurelog.h"
#include "modal.h"
#include "printsupport.h"
#include "registeremu.h"
#include "technics/qprint.h"
#include "tillfixture.h"

namespace modal = zuvtest::modal;
using zuvtest::PrinterRecording;

namespace {

// The message box that every failed binding in construction and missingExport shows right after
// its own error box, which is why those tests compare it as the second box shown.
const QString kFailedObject =
    "Помилка!|Відбулася помилка при створенні обєкту! Подальша робота не можлива!";

// One till: local database with the till's tables, settings aimed at it,
// a log, the recording driver's log and the boxes shown.
struct Till
{
    // A temporary application directory; the log file and the settings are built inside it, so
    // each Till starts with none left over from an earlier test.
    zuvtest::TempAppDir app;
    // The local database, created with the till's tables by the constructor; the settings' local
    // connection is aimed at it, and tests use it for fkassa and fz_zvit rows.
    zuvtest::TestDatabase local{"qprint", 1};
    // Receives the binding's messages to the owner; header and plainReports drain it with takeAll
    // to count what reached the owner rather than a box.
    till::EventSink owner;
    std::unique_ptr<qsetting> settings;
    std::unique_ptr<till::LogFile> log;
    // Holds what the recording driver did: each exported call with its arguments as text, and the
    // failures planned with failOn. Tests clear it after binding so that only the calls under test
    // remain.
    PrinterRecording rec;
    // Collects each message box as "title|text"; take() empties it, so every check sees only the
    // boxes shown since the previous take.
    modal::Recorder boxes;

    // The order matters: the tables must exist before makeSettings aims at the database, and the
    // driver fields are set before any bind, since the binding reads them when it is built.
    Till()
    {
        QSqlDatabase db = local.db();
        QSyncBase::CreateLocalTable(nullptr, db, &owner);
        settings = till::makeSettings(app, &owner, &local);
        settings->printer.nameDriver = "recprinter";
        settings->printer.namePortPrint = "Kasa";
        log = std::make_unique<till::LogFile>(app.filePath("zuvf.log"));
    }
    // Each call builds a fresh binding, so any change to settings or to rec's planned failures
    // must come before it. Driver loading, Init and the header calls all happen in here, and
    // destroying the pointer brings UnInit.
    std::unique_ptr<QPrint> bind() { return std::make_unique<QPrint>(log->get(), settings.get(), &owner); }
    // Runs SQL on the local database and returns true on success; callers wrap it in QVERIFY so
    // that a broken setup stops the test.
    bool exec(const QString &sql) { return local.exec(sql); }
};

// A receipt-model row: code, printed name, price and quantity texts, piece goods, tax group.
struct Line { uint code; QString name; QString price; QString qty; bool piece; uint tax; };

} // namespace
// Registers Line with Qt's meta-type system so that QList<Line> can be a QTest data column; the
// macro has to stand at global scope, hence the break out of the anonymous namespace.
Q_DECLARE_METATYPE(Line)
namespace {

// Builds a receipt model with 21 columns and fills only the columns the printer reads: 0 code, 3
// name, 4 price text, 5 quantity text, 8 piece flag and 9 tax group. An empty list gives a model
// with no rows.
std::unique_ptr<QStandardItemModel> model(const QList<Line> &lines)
{
    auto m = std::make_unique<QStandardItemModel>(0, 21);
    for (const Line &l : lines) {
        const int r = m->rowCount();
        m->insertRow(r);
        m->setData(m->index(r, 0), l.code);
        m->setData(m->index(r, 3), l.name);
        m->setData(m->index(r, 4), l.price);
        m->setData(m->index(r, 5), l.qty);
        m->setData(m->index(r, 8), l.piece);
        m->setData(m->index(r, 9), l.tax);
    }
    return m;
}

// Rebuilds the recording driver's text for a Report call, so tests can compare a whole call. For
// example, title "X", subtitle "s", figures {1,2}, date "d" and time "t" give: Report("X", "s", 1,
// 2, "d", "t").
QString reportCall(const QString &title, const QString &subtitle, const QVector<int> &figures, const QString &date,
                   const QString &time)
{
    QStringList f;
    for (int v : figures)
        f << QString::number(v);
    return "Report(\"" + title + "\", \"" + subtitle + "\", " + f.join(", ") + ", \"" + date + "\", \"" + time
        + "\")";
}

// A closed (or open) shift row: id, closing time, and figure n (1..37) = value.
QString shiftInsert(uint id, const QString &closed, const QMap<int, qint64> &figures)
{
    // The 37 fz_zvit columns in figure order, so figure n lives in cols[n-1]. The static list is
    // split once and shared by every call.
    static const QStringList cols = QString("cash,beznal_1,beznal_2,beznal_3,Oborot_A,Oborot_B,Oborot_V,Oborot_G,"
        "Oborot_D,cash_ret,beznal_1_ret,beznal_2_ret,beznal_3_ret,Oborot_A_ret,Oborot_B_ret,Oborot_V_ret,"
        "Oborot_G_ret,Oborot_D_ret,PDV_A,DOD_A,PDV_B,DOD_B,PDV_V,DOD_V,PDV_G,DOD_G,PDV_D,DOD_D,count_cheks,"
        "count_cheks_ret,count_chek_diskount,count_position_canc,count_chek_canc,summ_diskount,summ_diskount_ret,"
        "vnesenia,viluchenia").split(',');
    // Each row gets an id and a closing time. The closing text goes in unquoted: the tests pass
    // digits such as "20260506220000", or "0" for a shift still open.
    QStringList names{"id_zzvit", "data_time"};
    QStringList values{QString::number(id), closed};
    // QMap iterates in ascending key order, so the columns come out in figure order. Figures left
    // out of the map are absent from the INSERT and keep the table's defaults.
    for (auto it = figures.begin(); it != figures.end(); ++it) {
        names << cols[it.key() - 1];
        values << QString::number(it.value());
    }
    return "INSERT INTO fz_zvit(" + names.join(',') + ") VALUES(" + values.join(',') + ")";
}

} // namespace

// Each *_data slot feeds the slot of the same name row by row; the slots with no data build their
// own Till and walk through several cases in a row, so later steps depend on the state left by
// earlier ones.
class TestQPrint : public QObject
{
    Q_OBJECT
private slots:
    void construction_data();
    void construction();
    void missingExport_data();
    void missingExport();
    void header_data();
    void header();
    void lineName_data();
    void lineName();
    void printCheck_data();
    void printCheck();
    void cashDocuments();
    void discountShares_data();
    void discountShares();
    void fiscalReports();
    void plainReports();
    void periodReport();
    void smokeDefault();
    void smokeLanfiscal();
    void lanfiscalTexts_data();
    void lanfiscalTexts();
    void plainRefusal_data();
    void plainRefusal();
};

// Rows give the driver's name, the kind the recorder reports, a call to fail, and the calls and
// leading boxes expected from binding. An empty box list means the binding works.
void TestQPrint::construction_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("kind"); // plain, ethernet, serial
    QTest::addColumn<QString>("fail");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("boxes");
    // The first call of every working binding hands the driver the application's directory for its
    // log.
    const QString path = "SetPathLogFile(\"" + QCoreApplication::applicationDirPath() + "\")";
    // With no fkassa row, each header setter is still called, with null for each of its texts, as
    // header's "empty table" row also shows.
    const QStringList header{"SetTitle(null, null, null, null)", "SetAdvertising(null)", "SetFinalLine(null, null)"};
    // A plain printer gets Init with the port name from the settings plus 57 and 5, while the
    // fiscal rows pass the address or serial port with port or baud and 0.
    QTest::newRow("plain printer") << "recprinter" << "plain" << ""
        << QStringList{path, "isFiscalPrinter()", "isEthernet()", "Init(\"Kasa\", 57, 5)"} + header << QStringList{};
    QTest::newRow("fiscal over the network") << "recprinter" << "ethernet" << ""
        << QStringList{path, "isFiscalPrinter()", "isEthernet()", "Init(\"127.0.0.9\", 8080, 0)"} + header
        << QStringList{};
    QTest::newRow("fiscal on a serial port") << "recprinter" << "serial" << ""
        << QStringList{path, "isFiscalPrinter()", "isEthernet()", "Init(\"/dev/ttyS9\", 19200, 0)"} + header
        << QStringList{};
    // A failing Init still ends with UnInit, and the header is never sent; the box text carries
    // the driver's getError text after the fixed prefix.
    QTest::newRow("Init fails: failed, UnInit still called") << "recprinter" << "plain" << "Init"
        << QStringList{path, "isFiscalPrinter()", "isEthernet()", "Init(\"Kasa\", 57, 5)", "UnInit()"}
        << QStringList{"Помилка ініціалізації бібліотеки!|Error no fiscal Init [qprint 66]\nInit failed",
                       kFailedObject};
    // The three loader rows expect no driver calls at all: no library is loaded, so nothing is
    // recorded.
    QTest::newRow("no such driver") << "nosuchdriver" << "plain" << "" << QStringList{}
                                    << QStringList{"Помилка завантаження бібліотеки принтера!|", kFailedObject};
    QTest::newRow("empty driver name") << "" << "plain" << "" << QStringList{}
                                       << QStringList{"Помилка завантаження бібліотеки принтера!|", kFailedObject};
    // Only bare names are accepted, so a relative path to the real recording driver fails to load
    // just like an unknown name.
    QTest::newRow("a path is no driver name") << "../printer/recprinter" << "plain" << "" << QStringList{}
        << QStringList{"Помилка завантаження бібліотеки принтера!|", kFailedObject};
}

// Binds under the row's settings, drives one null receipt and one cash document, and then checks
// the driver's whole call list and the boxes shown.
void TestQPrint::construction()
{
    QFETCH(QString, driver);
    QFETCH(QString, kind);
    QFETCH(QString, fail);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, boxes);
    Till t;
    t.settings->printer.nameDriver = driver;
    // Address, port and baud are always set; only the row's kind decides which pair reaches Init,
    // so the expected call rows show which branch the binding took.
    t.settings->printer.ip = "127.0.0.9";
    t.settings->printer.ipPort = 8080;
    t.settings->printer.baud = 19200;
    if (kind == "serial")
        t.settings->printer.namePortPrint = "/dev/ttyS9";
    // setKind(fiscal, ethernet): "plain" answers false to both, "serial" is fiscal but not on the
    // network, and "ethernet" is both.
    t.rec.setKind(kind != "plain", kind == "ethernet");
    t.rec.failOn(fail);
    {
        auto p = t.bind();
        const bool failed = !boxes.isEmpty();
        // a failed binding stays failed; a working one prints
        QCOMPARE(p->printNullCheckNoFiscal(), failed ? DRIVER_ERROR : 0);
        QCOMPARE(p->printNullCheckNoFiscal(true), failed ? DRIVER_ERROR : 0);
        // The last argument true makes cashio print nothing, as cashDocuments checks. A working
        // binding therefore records just one PrintNullChek for these three calls, and UnInit after
        // it.
        QCOMPARE(p->cashio(1, 100, true, QString(), QDateTime::currentDateTime(), true), !failed);
        if (!failed)
            calls << "PrintNullChek()" << "UnInit()";
    }
    QCOMPARE(t.rec.calls(), calls);
    const QStringList shown = t.boxes.take();
    // A failed binding shows two more boxes after the listed ones, from the later calls on the
    // failed binding; only their count is checked, not their text.
    QCOMPARE(shown.size(), boxes.size() + (boxes.isEmpty() ? 0 : 2));
    for (int i = 0; i < boxes.size(); ++i)
        QVERIFY2(shown[i].startsWith(boxes[i]), qPrintable(shown[i]));
    // The first box's title must also be logged at CRITICAL, so a failure is visible in the log as
    // well as on screen.
    if (!boxes.isEmpty())
        QVERIFY(t.log->contains("CRITICAL", boxes.first().section('|', 0, 0)));
}

// Each row names one export that "recprinter_no_<name>" lacks, the box title expected, and whether
// the binding is then unusable.
void TestQPrint::missingExport_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("failed");
    // A missing SetPathLogFile leaves a working binding; the isEthernet title is compared exactly
    // as the binding spells it.
    QTest::newRow("SetPathLogFile: a warning only") << "SetPathLogFile" << "Не знайдено функцію SetPathLogFile" << false;
    QTest::newRow("isEthernet") << "isEthernet" << "Не знайдено функцію isEthernrt" << true;
    for (const char *fn : {"isFiscalPrinter", "Init", "SetTitle", "SetAdvertising", "SetFinalLine", "getError"})
        QTest::newRow(fn) << fn << QString("Не знайдено функцію ") + fn << true;
    // UnInit is looked up but only needed at destruction, so the binding works and the box comes
    // when it is destroyed.
    QTest::newRow("UnInit: reported when the binding goes") << "UnInit" << "Не знайдено функцію UnInit" << false;
}

void TestQPrint::missingExport()
{
    QFETCH(QString, missing);
    QFETCH(QString, title);
    QFETCH(bool, failed);
    Till t;
    t.settings->printer.nameDriver = "recprinter_no_" + missing;
    {
        // The inner scope ends the binding before the boxes are read, so the UnInit row's box is
        // already among them.
        auto p = t.bind();
        QCOMPARE(p->printNullCheckNoFiscal(), failed ? DRIVER_ERROR : 0);
    }
    const QStringList shown = t.boxes.take();
    QVERIFY2(!shown.isEmpty() && shown.first().startsWith(title + "|"), qPrintable(shown.join('\n')));
    // A failed binding must not print, yet it still calls UnInit exactly once, so the driver is
    // released even after a failed start.
    if (failed) {
        QCOMPARE(shown.value(1), kFailedObject);
        QVERIFY(t.rec.calls({"PrintNullChek"}).isEmpty());
        QCOMPARE(t.rec.calls({"UnInit"}), QStringList{"UnInit()"});
    } else {
        QCOMPARE(t.rec.calls({"PrintNullChek"}), QStringList{"PrintNullChek()"});
    }
    // the box's text is the loader's error string; the warning logs it alone
    const QString why = shown.first().section('|', 1);
    // The warning logs only the loader's text, while a critical failure logs the title and the
    // text joined with no separator.
    QVERIFY(missing == "SetPathLogFile" ? t.log->contains("WARNING", why) : t.log->contains("CRITICAL", title + why));
}

// A goods line's name on the register: the short name, or the name cut to
// the register's width, never with a blank at either end (the register
// prints it), and a short name of blanks counts as none.
void TestQPrint::lineName_data()
{
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("printed");
    // 31 letters plus one more character make exactly the 32-character width, so these rows test
    // the cut at its edge.
    const QString word31 = QString(31, QLatin1Char('a'));
    QTest::newRow("the short name") << "Хліб" << "Хліб білий нарізний" << "Хліб";
    QTest::newRow("no short name: the name") << "" << "Хліб білий" << "Хліб білий";
    QTest::newRow("a short name of blanks: the name") << "   " << "Хліб білий" << "Хліб білий";
    // The two leading blanks go first, leaving 33 characters; the cut to 32 keeps 31 'a' and 'b'
    // and drops 'c'.
    QTest::newRow("the name's blanks in front dropped before the cut")
        << "" << "  " + word31 + "bc" << word31 + "b";
    // Cutting 31 'a', a blank and "next" to 32 characters leaves a trailing blank, which is then
    // removed, giving the 31 letters alone.
    QTest::newRow("a cut after a word: no blank at the end") << "" << word31 + " next" << word31;
    QTest::newRow("a name of blanks: empty") << "" << "    " << "";
}

void TestQPrint::lineName()
{
    QFETCH(QString, shortName);
    QFETCH(QString, name);
    QFETCH(QString, printed);
    // Pins the width the rows above assume, so a change to the width shows up here before the rows
    // start failing for unclear reasons.
    QCOMPARE(QPrint::kLineNameWidth, 32);
    QCOMPARE(QPrint::lineName(shortName, name), printed);
}

// Rows prepare fkassa, or break it, before binding, and give the header calls expected and the
// start of the single box, if any.
void TestQPrint::header_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("box");
    // The title's four texts go to SetTitle in column order; this case expects SetFinalLine before
    // SetAdvertising, unlike the empty-table case below.
    QTest::newRow("row of fkassa")
        << "INSERT INTO fkassa(id,id_shop,one_str_title,two_str_title,three_str_title,four_str_title,"
           "one_str_bottom,two_str_bottom,advertising_str) VALUES(1,1,'ТОВ \"Зерно\"','вул. Лесі, 5','','4',"
           "'Дякуємо!','До зустрічі','Знижки')"
        << QStringList{"SetTitle(\"ТОВ \"Зерно\"\", \"вул. Лесі, 5\", \"\", \"4\")",
                       "SetFinalLine(\"Дякуємо!\", \"До зустрічі\")", "SetAdvertising(\"Знижки\")"}
        << "";
    // NULL columns become empty strings, not nulls; only a missing row gives nulls.
    QTest::newRow("NULL columns are empty texts")
        << "INSERT INTO fkassa(id,id_shop) VALUES(1,1)"
        << QStringList{"SetTitle(\"\", \"\", \"\", \"\")", "SetFinalLine(\"\", \"\")", "SetAdvertising(\"\")"} << "";
    QTest::newRow("empty table: no texts at all")
        << "" << QStringList{"SetTitle(null, null, null, null)", "SetAdvertising(null)", "SetFinalLine(null, null)"}
        << "";
    // Dropping the table makes the header query fail: a box, no header calls, and printing still
    // works afterwards.
    QTest::newRow("query fails: ready without header") << "DROP TABLE fkassa" << QStringList{} << "Помилка запиту:|";
    // "down" aims the local connection at a closed port: no box, but exactly one message to the
    // owner about the connection.
    QTest::newRow("local base down: ready without header") << "down" << QStringList{} << "";
}

void TestQPrint::header()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, calls);
    QFETCH(QString, box);
    Till t;
    if (setup == "down") {
        // closedPort gives a port with no listener; the check that it is positive makes sure the
        // setting really points somewhere.
        t.settings->mysqlLocal.port = till::closedPort();
        QVERIFY(t.settings->mysqlLocal.port > 0);
    } else if (!setup.isEmpty()) {
        QVERIFY2(t.exec(setup), qPrintable(t.local.error()));
    }
    auto p = t.bind();
    QCOMPARE(t.rec.calls({"SetTitle", "SetFinalLine", "SetAdvertising"}), calls);
    const QStringList shown = t.boxes.take();
    QCOMPARE(shown.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty())
        QVERIFY2(shown.first().startsWith(box), qPrintable(shown.first()));
    if (setup == "down") {
        const auto msgs = t.owner.takeAll();
        QCOMPARE(msgs.size(), 1);
        QVERIFY(msgs.first().text.startsWith("Помилка з'єднання з локальною БД"));
    }
    // The header uses a connection named "title"; it must be removed once the header is read, so
    // that repeated bindings don't leave it behind.
    QVERIFY(!QSqlDatabase::contains("title"));
    // Whatever happened to the header, the binding stays ready and a null receipt returns 0.
    QCOMPARE(p->printNullCheckNoFiscal(), 0);
}

// The args column packs printCheck's nine numbers in the order its comment lists; the check number
// is 77 and the card text "77" in every row.
void TestQPrint::printCheck_data()
{
    QTest::addColumn<QList<Line>>("lines");
    QTest::addColumn<QVariantList>("args"); // curdisproc, curbonus, acumbonus, sumdisc, isBonus, cash, card, cert, bonus
    QTest::addColumn<QString>("fail");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("result");
    // The closing call expected for a plain cash payment of 10000 with no discount; the date and
    // time are printCheck's dt formatted dd-MM-yyyy and hh:mm:ss.
    const QString end = "EndChek(77, 10000, 0, 0, 0, 0, \"03-04-2026\", \"12:30:05\", \"1234\", \"RRN1\")";
    const QVariantList plain{0, 0, 0, 0, false, 10000, 0, 0, 0};
    // Quantities reach LineChek in thousandths and prices in hundredths: bread "1" at "12.50"
    // gives 1000 and 1250, cheese "1.250" at "299.90" gives 1250 and 29990.
    const Line bread{12, "Хліб", "12.50", "1", true, 1};
    const Line cheese{13, "Сир", "299.90", "1.250", false, 2};
    // The middle row has quantity "0" and is left out of the calls.
    QTest::newRow("lines, cancelled row skipped")
        << QList<Line>{bread, {14, "Відмінено", "5.00", "0", true, 1}, cheese} << plain << ""
        << QStringList{"StartChek()", "LineChek(12, \"Хліб\", true, 1000, 1250, 1, 0)",
                       "LineChek(13, \"Сир\", false, 1250, 29990, 2, 0)", end}
        << QStringList{} << 0;
    // As the row expects, 0.0004 and 0.0006 are skipped, while 0.0016 goes out as 2 thousandths.
    QTest::newRow("tiny quantities: 0.0004 and 0.0006 skipped, 0.0016 sent as 2")
        << QList<Line>{{1, "a", "1.00", "0.0004", false, 1}, {2, "b", "1.00", "0.0006", false, 1},
                       {3, "c", "12.35", "0.0016", false, 1}} << plain << ""
        << QStringList{"StartChek()", "LineChek(3, \"c\", false, 2, 1235, 1, 0)", end} << QStringList{} << 0;
    QTest::newRow("no rows: still opened and closed") << QList<Line>{} << plain << ""
                                                      << QStringList{"StartChek()", end} << QStringList{} << 0;
    // A price of "abc" is sent as 0 and the line is still printed; the quantity "2" becomes 2000.
    QTest::newRow("text that is no number counts as 0")
        << QList<Line>{{4, "d", "abc", "2", true, 3}} << plain << ""
        << QStringList{"StartChek()", "LineChek(4, \"d\", true, 2000, 0, 3, 0)", end} << QStringList{} << 0;
    // A rate of 250 prints as "2.5%" (500 gives "5%" below). Without isBonus only the card line is
    // printed, with no bonus lines.
    QTest::newRow("card line only without bonus, rate 2.5%")
        << QList<Line>{bread} << QVariantList{250, 0, 0, 0, false, 10000, 0, 0, 0} << ""
        << QStringList{"StartChek()", "LineChek(12, \"Хліб\", true, 1000, 1250, 1, 0)",
                       "NoFiscalLineChek(\"250000000077: 2.5%\")", end} << QStringList{} << 0;
    // Bonus amounts are printed from hundredths: 1234 as 12.34, 56 as 0.56, bonus used 200 as
    // 2.00. The receipt discount is -(1500 + 200) = -1700, and cash 8000, card 300 and certificate
    // 200 go to EndChek in that order.
    QTest::newRow("bonus lines, receipt discount -(1500+200)")
        << QList<Line>{bread} << QVariantList{500, 1234, 56, 1500, true, 8000, 300, 200, 200} << ""
        << QStringList{"StartChek()", "LineChek(12, \"Хліб\", true, 1000, 1250, 1, 0)",
                       "NoFiscalLineChek(\" Бонусів:\")", "NoFiscalLineChek(\"на початок: 12.34\")",
                       "NoFiscalLineChek(\"нараховано: 0.56\")", "NoFiscalLineChek(\"використано: 2.00\")",
                       "NoFiscalLineChek(\"250000000077: 5%\")",
                       "EndChek(77, 8000, 300, 200, 0, -1700, \"03-04-2026\", \"12:30:05\", \"1234\", \"RRN1\")"}
        << QStringList{} << 0;
    // isBonus with a rate of 0 prints neither the bonus lines nor the card line.
    QTest::newRow("bonus card without a discount rate: no lines")
        << QList<Line>{} << QVariantList{0, 1234, 56, 0, true, 10000, 0, 0, 0} << ""
        << QStringList{"StartChek()", end} << QStringList{} << 0;
    // "LineChek@2" fails the second LineChek: the third line is never sent and the receipt is not
    // closed.
    QTest::newRow("second line fails: stop, no EndChek")
        << QList<Line>{bread, cheese, bread} << plain << "LineChek@2"
        << QStringList{"StartChek()", "LineChek(12, \"Хліб\", true, 1000, 1250, 1, 0)",
                       "LineChek(13, \"Сир\", false, 1250, 29990, 2, 0)"}
        << QStringList{"Помилка друку рядка чеку!|LineChek failed"} << int(DRIVER_ERROR);
    // A failing text line is reported and then the remaining lines and EndChek still go out, so
    // the receipt still ends with 0.
    QTest::newRow("failed text line: a warning, the receipt goes on")
        << QList<Line>{} << QVariantList{500, 0, 0, 0, true, 10000, 0, 0, 0} << "NoFiscalLineChek@1"
        << QStringList{"StartChek()", "NoFiscalLineChek(\" Бонусів:\")", "NoFiscalLineChek(\"на початок: 0.00\")",
                       "NoFiscalLineChek(\"нараховано: 0.00\")", "NoFiscalLineChek(\"використано: 0.00\")",
                       "NoFiscalLineChek(\"250000000077: 5%\")", end}
        << QStringList{"Помилка друку не фіскального рядка|NoFiscalLineChek failed"} << 0;
    QTest::newRow("EndChek fails") << QList<Line>{} << plain << "EndChek" << QStringList{"StartChek()", end}
                                   << QStringList{"Помилка закриття чеку!|EndChek failed"} << int(DRIVER_ERROR);
}

// Binds, clears the recorder so the construction calls drop out, plans the row's failure, prints
// and compares calls, boxes, log lines and result.
void TestQPrint::printCheck()
{
    QFETCH(QList<Line>, lines);
    QFETCH(QVariantList, args);
    QFETCH(QString, fail);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, boxes);
    QFETCH(int, result);
    Till t;
    auto p = t.bind();
    t.rec.clear();
    t.rec.failOn(fail);
    auto m = model(lines);
    // A fixed time gives the date and time texts that every row's expected EndChek call holds.
    const QDateTime dt(QDate(2026, 4, 3), QTime(12, 30, 5));
    QCOMPARE(p->printCheck(77, *m, dt, "77", args[0].toUInt(), args[1].toUInt(), args[2].toUInt(), args[3].toInt(),
                           args[4].toBool(), args[5].toInt(), args[6].toInt(), args[7].toInt(), args[8].toInt(),
                           "1234", "RRN1"),
             result);
    QCOMPARE(t.rec.calls(), calls);
    QCOMPARE(t.boxes.take(), boxes);
    // The card's digits and the authorisation code reach the driver, never the log.
    if (calls.last().startsWith("EndChek("))
        QVERIFY(t.log->contains(" DEBUG  ", "In QPrint::printCheck: EndChek(77,"));
    // Every log line is scanned: the RRN text must never be logged, and no logged EndChek line may
    // carry the "1234" text.
    for (const QString &line : t.log->lines())
        QVERIFY2(!line.contains("RRN1") && !(line.contains("EndChek(") && line.contains("1234")), qPrintable(line));
    if (!boxes.isEmpty()) {
        // A failed text line is logged as a WARNING and every other failure as CRITICAL;
        // section('@', 0, 0) drops the occurrence count from names such as "LineChek@2".
        const QString kind = fail.startsWith("NoFiscal") ? "WARNING" : "CRITICAL";
        QVERIFY(t.log->contains(kind, fail.section('@', 0, 0) + " failed"));
    }
}

// Goes through the cash-in, cash-out, null receipt and return receipt calls on one binding, then
// with planned failures, then with two drivers that each lack one export.
void TestQPrint::cashDocuments()
{
    Till t;
    auto p = t.bind();
    t.rec.clear();
    const QDateTime dt(QDate(2026, 5, 6), QTime(7, 8, 9));
    auto m = model({});
    // The sign of the amount is passed through: -200 reaches CashOut unchanged. The document
    // number follows the amount in the driver's call.
    QVERIFY(p->cashio(5, 15050, true, "msg", dt));
    QVERIFY(p->cashio(6, -200, false, "msg", dt));
    QCOMPARE(p->printNullCheckNoFiscal(), 0);
    // The return receipt of an empty model records only EndChekRet with zeros and empty texts; the
    // extra arguments here change none of the recorded ones.
    QCOMPARE(p->printReturnCheck(9, *m, dt, "x", 1, 2, 3, 4, "adv"), 0);
    // printNullCheckFiscal returns 0 here, but only one PrintNullChek is expected in the list
    // below, from the no-fiscal call above it.
    QCOMPARE(p->printNullCheckFiscal(), 0);
    QVERIFY(p->cashio(7, 100, true, "", dt, true)); // printed nothing
    QCOMPARE(t.rec.calls(), (QStringList{"CashIn(15050, 5, \"06-05-2026\", \"07:08:09\")",
                                         "CashOut(-200, 6, \"06-05-2026\", \"07:08:09\")", "PrintNullChek()",
                                         "EndChekRet(0, 0, 0, 0, 0, \"\", \"\", \"\", \"\")"}));
    QVERIFY(t.boxes.take().isEmpty());

    // each failure under its own title
    t.rec.failOn("CashIn,CashOut,PrintNullChek,EndChekRet");
    QVERIFY(!p->cashio(5, 1, true, "", dt));
    QVERIFY(!p->cashio(5, 1, false, "", dt));
    QCOMPARE(p->printNullCheckNoFiscal(), DRIVER_ERROR);
    QCOMPARE(p->printReturnCheck(9, *m, dt), DRIVER_ERROR);
    QCOMPARE(t.boxes.take(), (QStringList{"Помилка друку службового внесення!|CashIn failed",
                                          "Помилка друку службового ввилучення!|CashOut failed",
                                          "Помилка друку нульовго чеку!|PrintNullChek failed",
                                          "Помилка закриття чеку повернення!|EndChekRet failed"}));
    // The binding is destroyed before the driver name changes, since the settings are read only
    // when a binding is built.
    p.reset();

    // a driver without CashOut still prints cash-in documents
    t.settings->printer.nameDriver = "recprinter_no_CashOut";
    // Clears the planned failures so that only the missing export matters for the new binding.
    t.rec.failOn("");
    p = t.bind();
    QVERIFY(p->cashio(5, 1, true, "", dt));
    // Only the cash-out document fails: the missing export is reported when it is first needed,
    // not when binding, so the cash-in call above still works.
    QVERIFY(!p->cashio(5, 1, false, "", dt));
    const QStringList shown = t.boxes.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith("Помилка завантаження функції CashOut!|"));
    p.reset();

    // the plain printer driver has no return receipt
    t.settings->printer.nameDriver = "recprinter_no_EndChekRet";
    p = t.bind();
    // Without EndChekRet the return receipt returns DRIVER_ERROR and shows a box naming the
    // function that failed to load.
    QCOMPARE(p->printReturnCheck(1, *m, dt), DRIVER_ERROR);
    QVERIFY(t.boxes.take().value(0).startsWith("Помилка завантаження функції EndChekRet!|"));
}

// Each row gives five group turnovers, a receipt discount and the five figures expected after
// reportFigures spreads the discount over the groups.
void TestQPrint::discountShares_data()
{
    QTest::addColumn<QVector<uint>>("turnover"); // A..D
    QTest::addColumn<uint>("discount");
    QTest::addColumn<QVector<int>>("figures");
    // Shares are proportional and rounded: 101·1000/4000 = 25.25 rounds to 25, and 101·3000/4000 =
    // 75.75 rounds to 76, leaving 975 and 2924; since 25 + 76 = 101, nothing is left for the fifth
    // figure.
    QTest::newRow("1000 and 3000, discount 101") << QVector<uint>{1000, 3000, 0, 0, 0} << 101u
                                                 << QVector<int>{975, 2924, 0, 0, 0};
    // Each third, 33.33, rounds to 33, leaving 967; the 99 taken falls one short of 100, so the
    // fifth figure gets -1.
    QTest::newRow("three groups, D takes the remainder") << QVector<uint>{1000, 1000, 1000, 0, 0} << 100u
                                                         << QVector<int>{967, 967, 967, 0, -1};
    // Each half of 1 rounds up to 1, so the groups give 99 and 99; taking 2 for a discount of 1
    // puts the excess, +1, on the fifth figure.
    QTest::newRow("halves round away from zero") << QVector<uint>{100, 100, 0, 0, 0} << 1u
                                                 << QVector<int>{99, 99, 0, 0, 1};
    QTest::newRow("one group takes it all") << QVector<uint>{0, 5000, 0, 0, 0} << 250u
                                            << QVector<int>{0, 4750, 0, 0, 0};
    // With no turnover to share, the whole discount lands on the fifth figure as a negative.
    QTest::newRow("discount without turnover lands on D") << QVector<uint>{0, 0, 0, 0, 0} << 300u
                                                          << QVector<int>{0, 0, 0, 0, -300};
    QTest::newRow("nothing at all") << QVector<uint>{0, 0, 0, 0, 0} << 0u << QVector<int>{0, 0, 0, 0, 0};
}

// Runs the same row twice, first filling the sales figures and then the return figures, and checks
// that the other figures are copied unchanged.
void TestQPrint::discountShares()
{
    QFETCH(QVector<uint>, turnover);
    QFETCH(uint, discount);
    QFETCH(QVector<int>, figures);
    // the same procedure for sales (5..9, 34) and returns (14..18, 35)
    for (int direction = 0; direction < 2; ++direction) {
        // Raw figures in 0-based order: 4..8 are sales by group, 13..17 are returns by group, and
        // 33 and 34 are the sale and return discounts.
        quint32 row[37];
        for (int i = 0; i < 37; ++i)
            row[i] = 1000 + i; // the other figures pass unchanged
        for (int g = 0; g < 5; ++g) {
            row[4 + g] = direction == 0 ? turnover[g] : 0;
            row[13 + g] = direction == 1 ? turnover[g] : 0;
        }
        row[33] = direction == 0 ? discount : 0;
        row[34] = direction == 1 ? discount : 0;
        int out[37];
        QPrint::reportFigures(row, out);
        const int base = direction == 0 ? 4 : 13;
        for (int g = 0; g < 5; ++g)
            QCOMPARE(out[base + g], figures[g]);
        // Skips only the two group ranges; the discount slots 33 and 34 must also come through as
        // they were given.
        for (int i = 0; i < 37; ++i) {
            if ((i < 4 || i > 8) && (i < 13 || i > 17))
                QCOMPARE(out[i], int(row[i]));
        }
    }
}

// On a fiscal driver the X and Z reports are the register's own: the database is not read and the
// period report sends nothing at all.
void TestQPrint::fiscalReports()
{
    Till t;
    t.rec.setKind(true, true);
    auto p = t.bind();
    t.rec.clear();
    const QDateTime dt = QDateTime::currentDateTime();
    // Shift 0 with no rows in fz_zvit still returns 0 and records ReportX, which shows that
    // nothing is read first.
    QCOMPARE(p->printXReport(t.local.db(), 0, dt), 0); // no shift open: still asked
    QCOMPARE(p->printZReport(t.local.db(), 3, dt), 0);
    QCOMPARE(p->printPeriodReport(t.local.db(), QDate(2026, 1, 1), QDate(2026, 12, 31)), 0);
    QCOMPARE(t.rec.calls(), (QStringList{"ReportX()", "ReportZ()"}));
    // Both report exports fail from here; each failure shows its own title.
    t.rec.failOn("ReportX,ReportZ");
    QCOMPARE(p->printXReport(t.local.db(), 0, dt), DRIVER_ERROR);
    QCOMPARE(p->printZReport(t.local.db(), 3, dt), DRIVER_ERROR);
    QCOMPARE(t.boxes.take(), (QStringList{"Помилка друку X - звіту|ReportX failed", "Помилка друку Z - звіту|ReportZ failed"}));
    p.reset();
    // The binding is rebuilt with a driver that lacks ReportZ, so the Z report fails with the load
    // box instead of calling the driver.
    t.settings->printer.nameDriver = "recprinter_no_ReportZ";
    p = t.bind();
    QCOMPARE(p->printZReport(t.local.db(), 3, dt), DRIVER_ERROR);
    QVERIFY(t.boxes.take().value(0).startsWith("Помилка завантаження функції ReportZ!|"));
}

// The plain driver gets every report as one Report call carrying 37 figures read from fz_zvit. The
// test then covers no open shift, a missing shift, a failing driver, a failing query and a missing
// export.
void TestQPrint::plainReports()
{
    Till t;
    // Figures 5, 6 and 7 at 1000 each with a discount of 100 become 967 each and -1 on figure 9,
    // as in discountShares. 4294967295 is just above the int range.
    QVERIFY(t.exec(shiftInsert(5, "20260506220000", {{1, 3000}, {5, 1000}, {6, 1000}, {7, 1000}, {19, 2000},
                                                     {29, 4}, {34, 100}, {36, 500}, {37, 4294967295LL}})));
    auto p = t.bind();
    t.rec.clear();
    const QDateTime dt(QDate(2026, 5, 6), QTime(22, 0, 0));
    // The X report's subtitle carries today's date, while the Z report's subtitle carries the
    // shift's closing date, 06-05-26.
    const QString today = QDate::currentDate().toString("dd-MM-yy");
    QVector<int> figures(37, 0);
    figures[0] = 3000;
    figures[4] = figures[5] = figures[6] = 967;
    figures[8] = -1;
    figures[18] = 2000;
    figures[28] = 4;
    figures[33] = 100;
    figures[35] = 500;
    // 4294967295 read into a 32-bit int wraps around to -1.
    figures[36] = -1; // a stored value above the int range arrives negative
    QCOMPARE(p->printXReport(t.local.db(), 5, dt), 0);
    QCOMPARE(p->printZReport(t.local.db(), 5, dt), 0);
    QCOMPARE(t.rec.calls(), (QStringList{reportCall("X-Звіт №5", "за " + today, figures, "06-05-2026", "22:00:00"),
                                         reportCall("Z-Звіт №5", "за 06-05-26", figures, "06-05-2026", "22:00:00")}));

    // no open shift: the zero report from the clock, nothing read
    t.rec.clear();
    // With shift 0 no query is run, so even a default-constructed database works and the figures
    // are all zero.
    QCOMPARE(p->printXReport(QSqlDatabase(), 0, dt), 0);
    const QStringList zero = t.rec.calls();
    QCOMPARE(zero.size(), 1);
    // The zero report takes its date and time from the clock. chopped(4) cuts ` "")` from the end
    // of the expected call, so only the part up to the date is compared and the changing time is
    // left out.
    QVERIFY2(zero.first().startsWith(reportCall("X-Звіт", "за " + today, QVector<int>(37, 0),
                                                QDate::currentDate().toString("dd-MM-yyyy"), "").chopped(4)),
             qPrintable(zero.first()));

    // no such shift
    QCOMPARE(p->printZReport(t.local.db(), 0, dt), DRIVER_ERROR);
    QCOMPARE(p->printXReport(t.local.db(), 6, dt), DRIVER_ERROR);
    QCOMPARE(t.boxes.take(), (QStringList{"Дані відсутні|Звіти не знайдено", "Дані відсутні|Звіти не знайдено"}));
    // Title and text are logged joined with no separator.
    QVERIFY(t.log->contains("CRITICAL", "Дані відсутніЗвіти не знайдено"));

    // the driver fails
    t.rec.failOn("Report");
    QCOMPARE(p->printZReport(t.local.db(), 5, dt), DRIVER_ERROR);
    QCOMPARE(t.boxes.take(), QStringList{"Помилка друку звіту!|Report failed"});
    t.rec.failOn("");

    // a failing shift query: a message to the owner, no box
    QVERIFY(t.exec("DROP TABLE fz_zvit"));
    t.owner.takeAll();
    // FailureLog is created right before the failing call so that its text holds only this query's
    // failure.
    zuvtest::FailureLog failures;
    QCOMPARE(p->printXReport(t.local.db(), 5, dt), DRIVER_ERROR);
    QVERIFY(t.boxes.take().isEmpty());
    const auto msgs = t.owner.takeAll();
    QCOMPARE(msgs.size(), 1);
    QCOMPARE(int(msgs.first().level), int(QMessEvent::MSG_CRITICAL));
    QCOMPARE(msgs.first().text, QString("Помилка запиту:\nБаза даних на сервері не відповідає цій версії програми: "
                                        "зверніться до адміністратора. Дані не прочитано."));
    QVERIFY2(failures.text().contains("SELECT cash,beznal_1,"), qPrintable(failures.text()));

    // without Report: X says so before reading, Z reads first
    p.reset();
    t.settings->printer.nameDriver = "recprinter_no_Report";
    p = t.bind();
    QCOMPARE(p->printXReport(t.local.db(), 5, dt), DRIVER_ERROR);
    QCOMPARE(p->printZReport(t.local.db(), 5, dt), DRIVER_ERROR);
    const QStringList shown = t.boxes.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith("Помилка завантаження функції Report!|"));
    QCOMPARE(t.owner.takeAll().size(), 1); // Z: the query failed first
}

// Shifts closed within the dates are grouped, as the test expects, by their figure-19 value: 1 and
// 2 share 2000 and print as one report with summed figures, while 3 prints alone; 4 is open.
void TestQPrint::periodReport()
{
    Till t;
    // shifts 1 and 2 with one set of rates, 3 with another; 4 still open
    QVERIFY(t.exec(shiftInsert(1, "20260301210000", {{1, 100}, {5, 100}, {19, 2000}})));
    QVERIFY(t.exec(shiftInsert(2, "20260302210000", {{1, 200}, {5, 200}, {19, 2000}})));
    QVERIFY(t.exec(shiftInsert(3, "20260303210000", {{1, 400}, {5, 400}, {19, 700}})));
    QVERIFY(t.exec(shiftInsert(4, "0", {{1, 800}, {5, 800}, {19, 2000}})));
    auto p = t.bind();
    t.rec.clear();
    // Filters the recorded calls to Report only, so any other driver calls don't change the
    // counts.
    auto reports = [&t]() { return t.rec.calls({"Report"}); };

    QCOMPARE(p->printPeriodReport(t.local.db(), QDate(2026, 3, 1), QDate(2026, 3, 3)), 0);
    QStringList r = reports();
    QCOMPARE(r.size(), 2);
    // The first group's title names shift 1 or 2 first, so both filters are tried and the one that
    // matches supplies the text.
    const QString first = r.filter("\"Періодичний звіт 1 - ").value(0) + r.filter("\"Періодичний звіт 2 - ").value(0);
    const QString other = r.filter("\"Періодичний звіт 3 - ").value(0);
    // Shifts 1 and 2 sum to 100 + 200 = 300 in both figures 1 and 5, while shift 3 keeps 400 in
    // both.
    QVERIFY2(first.contains(", 300, 0, 0, 0, 300, 0,") && other.contains(", 400, 0, 0, 0, 400, 0,"), qPrintable(r.join('\n')));
    // the last group ends with the last number and the last date
    QVERIFY2(r.last().contains(" - 3\"") && r.last().contains(" по 030326\""), qPrintable(r.last()));
    QVERIFY2(r.first().contains(" з 2026-03-0") && r.first().contains(" по 2026-03-0"), qPrintable(r.first()));

    // a single shift: nothing after " по "
    t.rec.clear();
    // A one-day period holding only shift 2 gives one report whose period text has nothing after "
    // по ".
    QCOMPARE(p->printPeriodReport(t.local.db(), QDate(2026, 3, 2), QDate(2026, 3, 2)), 0);
    r = reports();
    QCOMPARE(r.size(), 1);
    QVERIFY2(r.first().startsWith("Report(\"Періодичний звіт 2 - 2\", \" з 2026-03-02T21:00:00 по \", 200,"),
             qPrintable(r.first()));

    // no closed shift in the period (also end before start): the failed query says so
    for (const auto &range : {qMakePair(QDate(2026, 4, 1), QDate(2026, 4, 30)), qMakePair(QDate(2026, 3, 3), QDate(2026, 3, 1))}) {
        t.rec.clear();
        QCOMPARE(p->printPeriodReport(t.local.db(), range.first, range.second), DRIVER_ERROR);
        const QStringList shown = t.boxes.take();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first(), QString("Помилка запиту:|Сервер не виконав запит (помилка 1064). Подробиці записано в "
                                        "журнал. Дані не прочитано."));
        QVERIFY(t.log->contains("CRITICAL", "SELECT data_time FROM fz_zvit WHERE id_zzvit= OR"));
        QVERIFY(reports().isEmpty());
    }

    // the second group fails: the first stays printed (calls counted from a fresh binding)
    p = t.bind();
    t.rec.clear();
    t.rec.failOn("Report@2");
    // The second group's Report fails: the first group's report has already gone out, both calls
    // are recorded, and the result is DRIVER_ERROR with one box.
    QCOMPARE(p->printPeriodReport(t.local.db(), QDate(2026, 3, 1), QDate(2026, 3, 3)), DRIVER_ERROR);
    QCOMPARE(reports().size(), 2);
    QCOMPARE(t.boxes.take(), QStringList{"Помилка друку звіту!|Report failed"});

    // the overload by shift numbers prints nothing
    t.rec.clear();
    // The overload taking shift numbers returns 0 and calls nothing on the driver.
    QCOMPARE(p->printPeriodReport(t.local.db(), 1, 3), 0);
    QVERIFY(t.rec.calls().isEmpty());
}

// Prints a receipt and a Z report through the "default" driver to a PDF print queue and checks
// that the expected texts appear in the output.
void TestQPrint::smokeDefault()
{
    zuvtest::PdfQueue queue;
    QVERIFY2(queue.isValid(), qPrintable(queue.error()));
    Till t;
    t.settings->printer.nameDriver = "default";
    // The queue's name stands in the port setting; paper width 80 and font 8 set the layout for
    // this driver.
    t.settings->printer.namePortPrint = queue.name();
    t.settings->printer.paperWidth = 80;
    t.settings->printer.font = 8;
    QVERIFY(t.exec("INSERT INTO fkassa(id,id_shop,one_str_title,advertising_str) VALUES(1,1,'Магазин Зерно','Акція')"));
    QVERIFY(t.exec(shiftInsert(5, "20260506220000", {{1, 2500}, {5, 2500}, {29, 1}})));
    auto p = t.bind();
    QVERIFY(t.boxes.take().isEmpty());
    auto m = model({{12, "Хліб житній", "12.50", "2", true, 1}});
    const QDateTime dt(QDate(2026, 5, 6), QTime(21, 59, 0));
    // Two loaves at 12.50 make 25.00; cash 3000 pays 30.00, leaving 5.00 change, and those are
    // among the texts searched for below.
    QCOMPARE(p->printCheck(101, *m, dt, "77", 0, 0, 0, 0, false, 3000, 0, 0, 0, "", ""), 0);
    QString text = queue.takeText();
    for (QString w : {"Магазин Зерно", "Акція", "Хліб житній", "12.50", "25.00", "Сума", "Готівкою", "30.00",
                             "Решта", "5.00", "101", "06-05-2026", "21:59:00"})
        QVERIFY2(text.contains(w), qPrintable(w + " missing in:\n" + text + queue.error()));
    // The Z report's figures come from shift 5 as inserted above: 2500 in figures 1 and 5 print as
    // 25.00.
    QCOMPARE(p->printZReport(t.local.db(), 5, QDateTime(QDate(2026, 5, 6), QTime(22, 0, 0))), 0);
    text = queue.takeText();
    for (QString w : {"Магазин Зерно", "Z-Звіт №5", "за 06-05-26", "Продаж", "Обіг", "25.00", "Готівкою", "22:00:00"})
        QVERIFY2(text.contains(w), qPrintable(w + " missing in:\n" + text + queue.error()));
    QVERIFY(t.boxes.take().isEmpty());
}

// Prints through the "lanfiscal" driver to a local register emulator and checks that its journal
// holds exactly a fiscal receipt and then a Z report.
void TestQPrint::smokeLanfiscal()
{
    // the register's default login: no ZUV.ini beside the test programs
    zuvtest::RegisterEmulator reg;
    QVERIFY2(reg.isRunning(), qPrintable(reg.error()));
    Till t;
    t.settings->printer.nameDriver = "lanfiscal";
    t.settings->printer.ip = "127.0.0.1";
    t.settings->printer.ipPort = reg.port();
    auto p = t.bind();
    QVERIFY(t.boxes.take().isEmpty());
    auto m = model({{12, "Хліб житній", "12.50", "2", true, 1}});
    const QDateTime dt(QDate(2026, 5, 6), QTime(21, 59, 0));
    QCOMPARE(p->printCheck(101, *m, dt, "77", 0, 0, 0, 0, false, 3000, 0, 0, 0, "", ""), 0);
    // No shift 5 is inserted here; as fiscalReports shows, a fiscal driver's Z report does not
    // read the database.
    QCOMPARE(p->printZReport(t.local.db(), 5, dt), 0);
    QVERIFY2(t.boxes.take().isEmpty(), qPrintable(reg.error()));
    const auto journal = reg.journal();
    QCOMPARE(journal.size(), 2);
    QCOMPARE(journal[0].value("kind").toString(), QString("F"));
    QVERIFY(journal[0].value("body").toString().contains("Хліб житній"));
    QCOMPARE(journal[1].value("kind").toString(), QString("Z"));
}

// What the cashier reads when the register misbehaves: one Ukrainian text
// from the fiscal driver under the operation's title, never Qt's English
// network text or a whole reply; the same line at LOG_CRITICAL.
void TestQPrint::lanfiscalTexts_data()
{
    QTest::addColumn<QStringList>("args"); // the emulator's
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text"); // exact, or its start after "^"
    QTest::addColumn<int>("registered");
    // Only the dropped-connection row leaves one document registered, and its text says that
    // receipt number 101 is not reused.
    QTest::newRow("registered, then dropped")
        << QStringList() << "drop"
        << "Зв'язок з РРО перервався після надсилання документа, відповіді немає: РРО міг його зареєструвати. "
           "Перевірте на РРО, чи зареєстровано цей документ, перш ніж повторювати.\n"
           "РРО міг зареєструвати чек №101: цей номер більше не використовується."
        << 1;
    // The emulator is started with another password; the binding logs in with the one set before
    // Init, and then the emulator switches to "other" after binding.
    QTest::newRow("refused password") << QStringList{"--password", "other"} << ""
                                      << "РРО не прийняв логін або пароль: перевірте ключі LOGIN і PASSWORD групи "
                                         "F_PRINTER у ZUV.ini. Документ не зареєстровано.\n"
                                         "Чек №101 не зареєстровано на РРО: повторне проведення візьме той самий номер."
                                      << 0;
    // The register's own code comes back as text with a "Number:" line, and the receipt number can
    // be used again.
    QTest::newRow("refused by the register's code")
        << QStringList() << R"(error "x31")"
        << "Сума оплати менша за суму чека\nNumber: x31\n\n"
           "Чек №101 не зареєстровано на РРО: повторне проведення візьме той самий номер."
        << 0;
    // A five-megabyte reply must give a short text: the box has to start with the prefix and stay
    // under 600 characters.
    QTest::newRow("5 MB HTML") << QStringList() << "huge 5000000"
                               << "^Відповідь РРО не зрозуміла. Документ не вважається надрукованим" << 0;
}

void TestQPrint::lanfiscalTexts()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mode);
    QFETCH(QString, text);
    QFETCH(int, registered);
    zuvtest::RegisterEmulator reg(args);
    QVERIFY2(reg.isRunning(), qPrintable(reg.error()));
    Till t;
    t.settings->printer.nameDriver = "lanfiscal";
    t.settings->printer.ip = "127.0.0.1";
    t.settings->printer.ipPort = reg.port();
    // the description is read at Init, before the fault
    QVERIFY(reg.set("password 380915"));
    auto p = t.bind();
    QVERIFY(t.boxes.take().isEmpty());
    // Only the refused-password row has two arguments, and its second one becomes the emulator's
    // password after binding.
    if (args.size() == 2)
        QVERIFY(reg.set("password " + args[1]));
    if (!mode.isEmpty())
        QVERIFY(reg.set(mode));
    auto m = model({{12, "Хліб житній", "12.50", "2", true, 1}});
    // Every row fails the closing, so each one expects DRIVER_ERROR and a single box under the
    // closing title.
    QCOMPARE(p->printCheck(101, *m, QDateTime::currentDateTime(), "77", 0, 0, 0, 0, false, 3000, 0, 0, 0, "", ""),
             DRIVER_ERROR);
    const QStringList shown = t.boxes.take();
    QCOMPARE(shown.size(), 1);
    const QString title = "Помилка закриття чеку!";
    QCOMPARE(shown[0].section('|', 0, 0), title);
    const QString box = shown[0].section('|', 1);
    if (text.startsWith('^'))
        QVERIFY2(box.startsWith(text.mid(1)) && box.size() < 600, qPrintable(box.left(700)));
    else
        QCOMPARE(box, text);
    // The whole text on one log line.
    QVERIFY2(t.log->contains("CRITICAL", title + QString(box).replace(QLatin1Char('\n'), QLatin1Char(' '))),
             qPrintable(t.log->lines().join('\n').right(2000)));
    // The register's count decides whether the receipt's number may be used again.
    QCOMPARE(reg.count(), registered);
}

// Which of the fiscal driver's texts of a failed closing say that nothing
// was registered: only those let the receipt's number be used again.
void TestQPrint::plainRefusal_data()
{
    // Each row gives a closing failure text and whether isPlainRefusal must treat it as refused
    // with nothing registered.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("plain");
    QTest::newRow("register's code") << "Відсутня касова стрічка. (x8B)\nNumber: x8B\n" << true;
    QTest::newRow("register's code with a parameter") << "Невірний параметр у процедури. (xC2)\nNumber: xC2\nНевірний параметр № 3" << true;
    QTest::newRow("register's own text") << "Сума оплати менша за суму чека\nNumber: x31\n" << true;
    QTest::newRow("never sent") << "Немає зв'язку з РРО. Документ не зареєстровано." << true;
    QTest::newRow("login refused") << "РРО не прийняв логін або пароль: перевірте ключі LOGIN і PASSWORD групи "
                                      "F_PRINTER у ZUV.ini. Документ не зареєстровано." << true;
    // A lost answer means the register may have registered the document, so it must not count as a
    // plain refusal.
    QTest::newRow("answer lost") << "Зв'язок з РРО перервався після надсилання документа, відповіді немає: РРО міг "
                                    "його зареєструвати. Перевірте на РРО, чи зареєстровано цей документ, перш ніж "
                                    "повторювати." << false;
    // A "Number:" line alone is not enough: this text starts with the "not understood" phrase and
    // stays false.
    QTest::newRow("not understood, with a code-like body")
        << "Відповідь РРО не зрозуміла. Документ не вважається надрукованим: перевірте на РРО, чи його "
           "зареєстровано, перш ніж повторювати.\nNumber: x31\n" << false;
    QTest::newRow("time-out") << "Таймаут відповіді від РРО" << false;
    // An empty text and a bare list of codes are not refusals either, so only the known texts
    // above free the number.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("code list") << "xC2\n1, xC2\n4, " << false;
}

void TestQPrint::plainRefusal()
{
    QFETCH(QString, text);
    QFETCH(bool, plain);
    QCOMPARE(QPrint::isPlainRefusal(text), plain);
}

// Generates main(), which creates the application object and runs every private slot, each with
// its *_data rows.
QTEST_MAIN(TestQPrint)
#include "test_qprint.moc"
