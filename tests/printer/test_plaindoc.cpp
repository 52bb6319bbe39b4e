// Document texts of the plain printer driver, checked without a printer.
#include "defaultdoc.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTest>
#include <QTime>
#include <QVector>

namespace {

// HEAD and TAIL frame every expected document in these tests. A change to the driver's framing
// therefore breaks every exact comparison at once, not only the test that targets it.
const QString HEAD = QStringLiteral("<html><head></head><body><b>");
const QString TAIL = QStringLiteral("<br>&nbsp;#<br>#</b></body></html>");

// Builds the expected markup of one receipt line: the name, then a table of quantity, price and
// cost in three centred columns of 33% each. Callers append the "<br>" or the discount table that
// follows the line.
QString lineHtml(const QString &name, const QString &qty, const QString &price, const QString &cost)
{
    return name + "<table width=100%><tr><td width=33% align=center>" + qty
        + "</td><td width=33% align=center>" + price + "</td><td width=33% align=center>" + cost
        + "</td></tr></table>";
}

// One payment row of the totals table that endChek prints, with the label on the left and the
// amount on the right. It opens no table of its own, so rows simply concatenate after the Сума row
// inside the same table.
QString payRow(const QString &label, const QString &amount)
{
    return "<tr><font size=+1><td width=50%>" + label + "</td><td width=50% align=right>" + amount
        + "</td></font></tr>";
}

// Date and time footer shared by receipts, cash documents and reports. Passing already escaped
// text lets dataEscapedLayoutKept check that the driver escapes both fields.
QString dateLine(const QString &d, const QString &t)
{
    return "<table width=100%><tr><td width=50%>" + d + "</td><td width=50% align=right>" + t
        + "</td></tr></table>";
}

// One report row. w is the label column's width in percent and the value column gets 100 - w, so
// the default gives 70/30 and w = 50 gives 50/50. big = false drops the font wrapper, as the
// "Чеків зі знижкою" row expects.
QString row(const QString &label, const QString &value, int w = 70, bool big = true)
{
    return QString("<table width=100%><tr>") + (big ? "<font size=+1>" : "") + "<td width="
        + QString::number(w) + "%>" + label + "</td><td width=" + QString::number(100 - w)
        + "% align=right>" + value + "</td>" + (big ? "</font>" : "") + "</tr></table>";
}

} // namespace

// Every slot builds its own PlainDocuments, so no receipt state passes between tests. Each _data
// slot feeds the slot of the same name one row at a time through QFETCH.
class TestPlainDoc : public QObject
{
    Q_OBJECT
private slots:
    void money_data();
    void money();
    void headerLines();
    void line_data();
    void line();
    void lineRefused_data();
    void lineRefused();
    void payments_data();
    void payments();
    void wholeReceipt();
    void receiptsDoNotMix();
    void nullAndCashDocuments();
    void reportZero();
    void reportRows_data();
    void reportRows();
    void dataEscapedLayoutKept();
};

// money prints kopecks as units with two decimals. The rows cover a sign on amounts under one unit
// (-5 becomes -0.05) and both int extremes, where the last two digits become the fraction (INT_MIN
// ends in 48, so it prints -21474836.48).
void TestPlainDoc::money_data()
{
    QTest::addColumn<qint64>("kopecks");
    QTest::addColumn<QString>("text");
    QTest::newRow("150") << qint64(150) << "1.50";
    QTest::newRow("-300") << qint64(-300) << "-3.00";
    QTest::newRow("0") << qint64(0) << "0.00";
    QTest::newRow("-5") << qint64(-5) << "-0.05";
    QTest::newRow("int max") << qint64(INT_MAX) << "21474836.47";
    QTest::newRow("int min") << qint64(INT_MIN) << "-21474836.48";
}

void TestPlainDoc::money()
{
    QFETCH(qint64, kopecks);
    QFETCH(QString, text);
    QCOMPARE(plaindoc::money(kopecks), text);
}

// Checks that setTitle skips both a null line and an empty one, and that setFinalLine skips a null
// first line. Only Shop, Kyiv and the second final line reach the cash document.
void TestPlainDoc::headerLines()
{
    PlainDocuments d;
    // null second and empty third line: only the first and the fourth
    d.setTitle("Shop", nullptr, "", "Kyiv");
    d.setAdvertising("Sale!");
    d.setFinalLine(nullptr, "Bye");
    // 100 kopecks are printed as 1.00грн., and the number 7 stands between the closing hr and the
    // final line. The receipt from endChek further down prints no final line at all.
    QCOMPARE(d.cashIn(100, 7, "01-02-2026", "10:00:00"),
             HEAD + "<center>Shop</center><center>Kyiv</center><center>Sale!</center><hr><table width=100%><tr><td width=100%><font size=+2>"
             "Службове внесення</font></td></tr><tr><td align=right><font size=+2>1.00грн.</font></td></tr>"
             "</table><hr>7<center>Bye</center>" + dateLine("01-02-2026", "10:00:00") + "<br><hr><br><hr>" + TAIL);
    // nullptr in every header setter clears the earlier title and advertising, so the receipt
    // below begins with two bare hr separators.
    d.setTitle(nullptr, nullptr, nullptr, nullptr);
    d.setAdvertising(nullptr);
    d.startChek();
    // An empty receipt still gets a Сума row of 0.00 and its number. With empty date and time
    // strings, dateLine still emits its table.
    QCOMPARE(d.endChek(1, 0, 0, 0, 0, 0, "", ""),
             HEAD + "<hr><hr><table width=100%><tr><td width=50%><font size=+2>Сума</font></td>"
             "<td width=50% align=right><font size=+2>0.00</font></td></tr></table><hr>1" + dateLine("", "")
             + "<hr>" + TAIL);
}

void TestPlainDoc::line_data()
{
    // count is in thousandths of a unit (1000 is one unit), while price and discount are in
    // kopecks. Cost is count*price/1000, rounded half away from zero: 750*2999 = 2249250, /1000 =
    // 2249.25, which becomes 2249 and prints as 22.49.
    QTest::addColumn<bool>("piece");
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("price");
    QTest::addColumn<uint>("discount");
    QTest::addColumn<QString>("html");
    QTest::addColumn<qint64>("total");
    QTest::newRow("weighed 0.750 at 29.99")
        << false << 750u << 2999u << 0u << lineHtml("X", "0.750", "29.99", "22.49") + "<br>" << qint64(2249);
    QTest::newRow("piece 2000 prints 2")
        << true << 2000u << 1000u << 0u << lineHtml("X", "2", "10.00", "20.00") + "<br>" << qint64(2000);
    // For a piece line only the whole part of 2500 is printed as 2, but the cost uses 2.5 units:
    // 2500*100/1000 = 250, printed as 2.50. The printed quantity times the price need not equal
    // the cost.
    QTest::newRow("piece 2500 prints whole part")
        << true << 2500u << 100u << 0u << lineHtml("X", "2", "1.00", "2.50") + "<br>" << qint64(250);
    // 333*999 = 332667, and /1000 gives 332.667, which rounds up to 333 kopecks.
    QTest::newRow("332.667 rounds up") << false << 333u << 999u << 0u
                                       << lineHtml("X", "0.333", "9.99", "3.33") + "<br>" << qint64(333);
    // 500*5 = 2500, and /1000 gives exactly 2.5 kopecks. It rounds to 3, printed as 0.03.
    QTest::newRow("half rounds away from zero") << false << 500u << 5u << 0u
                                                << lineHtml("X", "0.500", "0.05", "0.03") + "<br>" << qint64(3);
    // The 150 kopeck discount gets its own table after the line and comes off the total, 1000 -
    // 150 = 850. The line's printed cost stays 10.00.
    QTest::newRow("line discount 1.50")
        << true << 1000u << 1000u << 150u
        << lineHtml("X", "1", "10.00", "10.00")
               + "<table width=100%><tr><td width=49% align=left>Знижка:</td><td width=49% align=left>1.50грн."
                 "</td></tr></table><br>"
        << qint64(850);
    // The raw product 4e9*4e9 = 1.6e19 is above the qint64 range. This row passes only if the
    // cost, 1.6e16 kopecks after /1000, is computed without signed 64-bit overflow.
    QTest::newRow("large values stay exact")
        << false << 4000000000u << 4000000000u << 0u
        << lineHtml("X", "4000000.000", "40000000.00", "160000000000000.00") + "<br>"
        << qint64(16000000000000000LL);
}

void TestPlainDoc::line()
{
    QFETCH(bool, piece);
    QFETCH(uint, count);
    QFETCH(uint, price);
    QFETCH(uint, discount);
    QFETCH(QString, html);
    QFETCH(qint64, total);
    PlainDocuments d;
    // lineChek accepts lines only on an open receipt, so startChek comes first.
    d.startChek();
    QCOMPARE(d.lineChek("X", piece, count, price, discount), PlainDocuments::LineOk);
    QCOMPARE(d.totalKopecks(), total);
    const QString doc = d.endChek(1, 0, 0, 0, 0, 0, "", "");
    // Only the prefix is compared: HEAD, the hr of the empty header, the line markup and the hr
    // that opens the totals.
    QVERIFY2(doc.startsWith(HEAD + "<hr>" + html + "<hr>"), qPrintable(doc));
}

void TestPlainDoc::lineRefused_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("price");
    QTest::addColumn<int>("result");
    // With both count and price zero, the count check is reported, so the count is tested before
    // the price.
    QTest::newRow("count and price 0: count first") << true << 0u << 0u << int(PlainDocuments::LineZeroCount);
    QTest::newRow("price 0") << true << 1000u << 0u << int(PlainDocuments::LineZeroPrice);
    QTest::newRow("no open receipt") << false << 1000u << 100u << int(PlainDocuments::LineNotOpen);
}

void TestPlainDoc::lineRefused()
{
    QFETCH(bool, open);
    QFETCH(uint, count);
    QFETCH(uint, price);
    QFETCH(int, result);
    PlainDocuments d;
    if (open)
        d.startChek();
    QCOMPARE(int(d.lineChek("X", true, count, price, 0)), result);
    QCOMPARE(d.totalKopecks(), qint64(0));
    // endChek also runs when no receipt was opened. Here the document is only required to lack the
    // refused line's name.
    QVERIFY(!d.endChek(1, 0, 0, 0, 0, 0, "", "").contains("X"));
}

void TestPlainDoc::payments_data()
{
    QTest::addColumn<int>("cash");
    QTest::addColumn<int>("card");
    QTest::addColumn<int>("certificate");
    QTest::addColumn<int>("nonCash");
    QTest::addColumn<int>("discount");
    // Each rows string holds the expected Сума value, a '|', then the expected payment rows;
    // payments splits it with section. discount is a signed kopeck adjustment added to the single
    // 100.00 line: 10000 - 1000 = 9000, printed as 90.00. Change is paid minus sum: 10000 - 9000 =
    // 1000.
    QTest::addColumn<QString>("rows");
    // one line of 100.00
    QTest::newRow("discount 10.00, cash 100.00: change 10.00")
        << 10000 << 0 << 0 << 0 << -1000 << "90.00|" + payRow("Готівкою", "100.00") + payRow("Решта", "10.00");
    // When the cash paid equals the sum, no Решта row appears.
    QTest::newRow("cash exact: no change row") << 9000 << 0 << 0 << 0 << -1000 << "90.00|" + payRow("Готівкою", "90.00");
    // A zero cash amount prints no Готівкою row, and exact card payment leaves no change row.
    QTest::newRow("card exact: card row only") << 0 << 10000 << 0 << 0 << 0 << "100.00|" + payRow("Карткою", "100.00");
    // Rows come in the fixed order card, certificate, non-cash, cash, change, whatever the
    // argument order. 5000+2000+3000+1000 = 11000, and 11000 - 10000 = 1000 gives change 10.00.
    QTest::newRow("every form in fixed order")
        << 5000 << 2000 << 3000 << 1000 << 0
        << "100.00|" + payRow("Карткою", "20.00") + payRow("Сертифікатом", "30.00")
               + payRow("Безготівкою", "10.00") + payRow("Готівкою", "50.00") + payRow("Решта", "10.00");
    // An underpayment is not refused: change prints as -50.00.
    QTest::newRow("underpaid shows negative change")
        << 5000 << 0 << 0 << 0 << 0 << "100.00|" + payRow("Готівкою", "50.00") + payRow("Решта", "-50.00");
}

void TestPlainDoc::payments()
{
    QFETCH(int, cash);
    QFETCH(int, card);
    QFETCH(int, certificate);
    QFETCH(int, nonCash);
    QFETCH(int, discount);
    QFETCH(QString, rows);
    PlainDocuments d;
    d.startChek();
    // One piece line of 1000 thousandths at 10000 kopecks gives the 100.00 sum that every row
    // assumes.
    d.lineChek("X", true, 1000, 10000, 0);
    const QString doc = d.endChek(5, cash, card, certificate, nonCash, discount, "d", "t");
    // The expected tail is rebuilt from the row's two parts. Only the end of the document is
    // compared, so the header and line markup are ignored.
    const QString expected = "<hr><table width=100%><tr><td width=50%><font size=+2>Сума</font></td>"
                             "<td width=50% align=right><font size=+2>" + rows.section('|', 0, 0)
        + "</font></td></tr>" + rows.section('|', 1) + "</table><hr>5" + dateLine("d", "t") + "<hr>" + TAIL;
    QVERIFY2(doc.endsWith(expected), qPrintable(doc));
}

void TestPlainDoc::wholeReceipt()
{
    PlainDocuments d;
    // The title keeps its markup as given. The final line "Дякуємо" is not expected anywhere in
    // the receipt.
    d.setTitle("<b>Магазин</b>", "вул. Лесі", nullptr, nullptr);
    d.setAdvertising("Знижки!");
    d.setFinalLine("Дякуємо", nullptr);
    d.startChek();
    QCOMPARE(d.lineChek("Хліб", true, 2000, 1250, 0), PlainDocuments::LineOk);
    QCOMPARE(d.lineChek("Сир", false, 750, 2999, 150), PlainDocuments::LineOk);
    // The non-fiscal text follows the lines added before it, with its own br, ahead of the totals.
    d.noFiscalLine("250000000077: 5%");
    // Sum: 2500 + 2249 - 150 line discount - 100 receipt discount = 4499, printed as 44.99. Cash
    // 5000 leaves change 501, printed as 5.01.
    const QString doc = d.endChek(42, 5000, 0, 0, 0, -100, "03-04-2026", "12:30:05");
    QCOMPARE(doc,
             HEAD + "<center><b>Магазин</b></center><center>вул. Лесі</center><center>Знижки!</center><hr>"
             + lineHtml("Хліб", "2", "12.50", "25.00") + "<br>" + lineHtml("Сир", "0.750", "29.99", "22.49")
             + "<table width=100%><tr><td width=49% align=left>Знижка:</td><td width=49% align=left>1.50грн."
               "</td></tr></table><br>250000000077: 5%<br>"
             + "<hr><table width=100%><tr><td width=50%><font size=+2>Сума</font></td>"
               "<td width=50% align=right><font size=+2>44.99</font></td></tr>"
             + payRow("Готівкою", "50.00") + payRow("Решта", "5.01") + "</table><hr>42"
             + dateLine("03-04-2026", "12:30:05") + "<hr>" + TAIL);
}

void TestPlainDoc::receiptsDoNotMix()
{
    PlainDocuments d;
    d.startChek();
    d.lineChek("First", true, 1000, 100, 0);
    // endChek closes the receipt. The noFiscalLine given while nothing is open must not reach the
    // next receipt, and neither must the first receipt's lines or total.
    d.endChek(1, 100, 0, 0, 0, 0, "", "");
    QVERIFY(!d.isOpen());
    d.noFiscalLine("between");
    d.startChek();
    QVERIFY(d.isOpen());
    QCOMPARE(d.totalKopecks(), qint64(0));
    const QString second = d.endChek(2, 0, 0, 0, 0, 0, "", "");
    QVERIFY(!second.contains("First"));
    QVERIFY(!second.contains("between"));
}

void TestPlainDoc::nullAndCashDocuments()
{
    PlainDocuments d;
    d.setTitle("T", nullptr, nullptr, nullptr);
    d.setFinalLine("F", nullptr);
    const QString top = HEAD + "<center>T</center>";
    // nullChek formats the QDateTime itself: 6 May 2026, 07:08:09 becomes "06-05-2026" and
    // "07:08:09" in the footer.
    QCOMPARE(d.nullChek(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9))),
             top + "<hr><br><font size=+1>Нульовий чек</font><br><font size=+2>Сума 0.00</font><br><hr>"
                   "<center>F</center>" + dateLine("06-05-2026", "07:08:09") + "<br><hr>" + TAIL);
    // The cash-out amount prints with the sign it was given, so -12345 becomes -123.45грн. The br
    // and hr come before the number here, unlike in cashIn.
    QCOMPARE(d.cashOut(-12345, 9, "06-05-2026", "07:08:09"),
             top + "<hr><table width=100%><tr><td width=100%><font size=+2>Службове вилучення</font></td></tr>"
                   "<tr><td align=right><font size=+2>-123.45грн.</font></td></tr></table><br><hr><br>9"
                   "<center>F</center>" + dateLine("06-05-2026", "07:08:09") + "<br><hr>" + TAIL);
    // a cash document leaves an open receipt alone
    d.startChek();
    d.lineChek("Kept", true, 1000, 100, 0);
    // A cash-in in the middle of a receipt does not close it or drop its lines.
    d.cashIn(100, 10, "", "");
    QVERIFY(d.isOpen());
    QVERIFY(d.endChek(11, 0, 0, 0, 0, 0, "", "").contains("Kept"));
}

void TestPlainDoc::reportZero()
{
    PlainDocuments d;
    d.setTitle("T", nullptr, nullptr, nullptr);
    // 37 figures, all zero. Both sections still print their zero rows, but no per-tax or payment
    // rows appear.
    const int figures[37] = {};
    const QString expected = HEAD + "<center>T</center>"
        + "<center><font size=+2>X-Звіт</font></center><center><font size=+2>за 06-05-26</font></center><hr>"
        + "<center>Продаж</center>" + row("Обіг", "0.00") + row("Чеків", "0") + row("Чеків зі знижкою", "0", 70, false)
        + row("Позицій анульовано", "0") + row("Чеків анульовано", "0") + row("Знижка", "0.00") + "<hr>"
        + row("Службове внесення", "0.00") + row("Службове вилучення", "0.00") + "<hr>"
        + "<center>Повернення</center>" + row("Обіг", "0.00") + row("Чеків", "0", 50) + row("Знижка", "0.00", 50)
        + "<hr>" + dateLine("06-05-2026", "07:08:09") + "<hr>" + TAIL;
    QCOMPARE(d.report("X-Звіт", "за 06-05-26", figures, "06-05-2026", "07:08:09"), expected);
}

void TestPlainDoc::reportRows_data()
{
    // Pairs of a 1-based figure number and its value. reportRows stores each value at
    // figures[number - 1].
    QTest::addColumn<QVector<int>>("set"); // pairs: figure, value
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    const QString taxA = "<td width=50%>Податок А ";
    // Figures 5, 6, 7 and 9 print as Обіг А, Б, В and Д, and the plain Обіг is their sum: 3*967 -
    // 1 = 2900, shown as 29.00. A tax row appears for each letter with turnover, even a negative
    // one, while Г, with no turnover, gets neither row. Zero payments print no Готівкою row.
    QTest::newRow("turnover 967 in A, B, V and -1 in D")
        << QVector<int>{5, 967, 6, 967, 7, 967, 9, -1}
        << QStringList{row("Обіг", "29.00") + row("Обіг А", "9.67") + row("Обіг Б", "9.67") + row("Обіг В", "9.67")
                           + row("Обіг Д", "-0.01") + row("Чеків", "0"),
                       taxA, "Податок Б ", "Податок В ", "Податок Д 0.00</td><td width=50% align=right>Збір Д 0.00"
                                                          "</td></font></tr></table><hr>"}
        << QStringList{"Податок Г ", "Обіг Г", "Готівкою"};
    // With only return figures set, the sales section still prints its zero rows. The returns
    // section shows the set values with 50/50 rows, and tax row А appears from the return
    // turnover.
    QTest::newRow("returns only")
        << QVector<int>{14, 500, 10, 500, 30, 1}
        << QStringList{"<center>Продаж</center>" + row("Обіг", "0.00") + row("Чеків", "0"),
                       "<center>Повернення</center>" + row("Обіг", "5.00") + row("Обіг А", "5.00", 50)
                           + row("Готівкою", "5.00", 50) + row("Чеків", "1", 50),
                       taxA}
        << QStringList{"Податок Б "};
    // Return discount 250 prints as 2.50 in the last returns row, right before the hr. With no
    // turnover no tax row appears.
    QTest::newRow("return discount 2.50") << QVector<int>{35, 250} << QStringList{row("Знижка", "2.50", 50) + "<hr>"}
                                          << QStringList{"Податок"};
    // Figure 19 of 2000 prints as the rate 20.00 in the tax А row and figure 20 of 50 as the levy
    // 0.50, in a 50/50 row followed by the next table.
    QTest::newRow("tax rate 20.00 in A")
        << QVector<int>{5, 100, 19, 2000, 20, 50}
        << QStringList{"<table width=100%><tr><font size=+1><td width=50%>Податок А 20.00</td>"
                       "<td width=50% align=right>Збір А 0.50</td></font></tr></table><table"}
        << QStringList{"Податок Д"};
    // Figures 1-4 are payment forms, 29 and 31-33 plain counts printed as integers, 34 the sales
    // discount, and 36/37 cash in and out in kopecks (1000 prints as 10.00).
    QTest::newRow("payments and counts")
        << QVector<int>{1, 100, 2, 200, 3, 300, 4, 400, 29, 7, 31, 2, 32, 3, 33, 4, 34, 123, 36, 1000, 37, 500}
        << QStringList{row("Готівкою", "1.00") + row("Карткою", "2.00") + row("Сертифікатом", "3.00")
                           + row("Безготівка", "4.00") + row("Чеків", "7") + row("Чеків зі знижкою", "2", 70, false)
                           + row("Позицій анульовано", "3") + row("Чеків анульовано", "4") + row("Знижка", "1.23")
                           + "<hr>" + row("Службове внесення", "10.00") + row("Службове вилучення", "5.00") + "<hr>"}
        << QStringList{};
}

void TestPlainDoc::reportRows()
{
    QFETCH(QVector<int>, set);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    int figures[37] = {};
    // i + 1 < size stops at the last complete pair, so an unpaired trailing value is ignored.
    for (int i = 0; i + 1 < set.size(); i += 2)
        figures[set[i] - 1] = set[i + 1];
    PlainDocuments d;
    const QString doc = d.report("t", "s", figures, "d", "t");
    for (const QString &p : present)
        QVERIFY2(doc.contains(p), qPrintable("missing: " + p + "\nin: " + doc));
    for (const QString &a : absent)
        QVERIFY2(!doc.contains(a), qPrintable("unexpected: " + a));
}

void TestPlainDoc::dataEscapedLayoutKept()
{
    PlainDocuments d;
    // The setTitle text keeps its markup, while goods names, non-fiscal text, date, time and the
    // report title are HTML-escaped, with & becoming &amp;.
    d.setTitle("<i>Shop</i>", nullptr, nullptr, nullptr);
    d.startChek();
    d.lineChek("<b>A&B</b>", true, 1000, 100, 0);
    d.noFiscalLine("<img src=x>");
    const QString doc = d.endChek(1, 0, 0, 0, 0, 0, "<d>", "<t>");
    QVERIFY(doc.contains("<center><i>Shop</i></center>"));
    // The escaped name must be followed directly by the line table, so escaping changes only the
    // data and leaves the layout around it intact.
    QVERIFY(doc.contains("&lt;b&gt;A&amp;B&lt;/b&gt;<table"));
    QVERIFY(doc.contains("&lt;img src=x&gt;<br>"));
    QVERIFY(doc.contains(dateLine("&lt;d&gt;", "&lt;t&gt;")));
    const int figures[37] = {};
    const QString rep = d.report("<u>X</u>", "s", figures, "d", "t");
    QVERIFY(rep.contains("&lt;u&gt;X&lt;/u&gt;"));
}

QTEST_GUILESS_MAIN(TestPlainDoc)
#include "test_plaindoc.moc"
