// Money and quantities in whole units: every reading, writing and rounding
// rule the programs use, one row per case. The rules column names the
// field's settings the way its callers set them:
//   s<scale>, "round" / "drop" (more decimals round half away from zero, or
//   are dropped toward zero; else the text is refused),
//   "min<n>" / "max<n>" (the column's range), "empty" (blank reads 0),
//   "groups" (blanks between groups of three whole digits).
// Other operations: "div a/b", "mul a*b/den", "text value" (the written form),
// and the named helpers the windows call: "rounded" / "exact" (a text at a
// scale), "cell" (a model cell: int:, bool: or a text), "typed" (a goods card
// price), "line" (price*quantity), "percent" (amount*rate), "count"
// (thousandths, piece or not), "shift" (a digit typed into an amount text),
// "spin" (units shown in a number box of that many decimals and read back).
#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDoubleSpinBox>
#include <QLatin1Char>
#include <QLatin1String>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTest>
#include <QVariant>

#include "fixedpoint.h"
#include "fixedspin.h"

namespace {

// Turns the words of a rules column into Fixed::Rules. Each word sets one field, and a later word
// overrides an earlier one. Fields not named keep the defaults of Fixed::Rules. An unknown word
// stops the run with qFatal, so a misspelled rule cannot pass silently. Example: "s2 round min0"
// gives scale 2, Round and min 0.
Fixed::Rules rulesOf(const QString &words)
{
    Fixed::Rules r;
    for (const QString &w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (w.startsWith(QLatin1String("min")))
            r.min = w.mid(3).toLongLong();
        else if (w.startsWith(QLatin1String("max")))
            r.max = w.mid(3).toLongLong();
        else if (w.startsWith(QLatin1Char('s')))
            r.scale = w.mid(1).toInt();
        else if (w == QLatin1String("round"))
            r.extra = Fixed::Extra::Round;
        else if (w == QLatin1String("drop"))
            r.extra = Fixed::Extra::Drop;
        else if (w == QLatin1String("empty"))
            r.emptyIsZero = true;
        else if (w == QLatin1String("groups"))
            r.groups = true;
        else
            qFatal("unknown rule %s", qPrintable(w));
    }
    return r;
}

// The settings of each caller.
const char kTill[] = "s2";                            // sale window and till amounts
// Quantities are kept in thousandths, so "1.250" reads as 1250.
const char kTillQty[] = "s3";                         // till quantities
const char kMovement[] = "s2 round";                  // goods movement money
const char kMovementQty[] = "s3 round";               // goods movement quantities
// 4294967295 is the largest unsigned 32-bit value. At scale 2 the largest text accepted is
// 42949672.95.
const char kTax[] = "s2 min0 max4294967295 empty";    // tax rates
const char kPrice[] = "s2 round min0 max4294967295 empty"; // goods card prices
// 2147483647 is the signed 32-bit maximum, so 21474836.47 fits and 21474836.48 is refused.
const char kRate[] = "s2 round min0 max2147483647 empty";  // discount level rate
const char kThreshold[] = "s2 round min0 max4294967295 empty"; // discount threshold
const char kPromotion[] = "s2 round min0 max4294967295";   // promotion percentage
// With drop at scale 3, anything below a thousandth is cut toward zero: 0.0016 reads as 1 and
// 0.0006 as 0.
const char kPrintSkip[] = "s3 drop min0 max4294967295";   // receipt print: under a thousandth
const char kImport[] = "s2 round min0 max4294967295 groups"; // price list import

} // namespace

class TestFixedPoint : public QObject
{
    Q_OBJECT

    static void named(const QString &op, const QString &input, int scale, bool ok, qint64 value, const QString &shown)
    {
        // Splits on '*' or '|' into two parts: "3333*1250" for line and percent, and "text|keys"
        // for shift. The other operations do not use it.
        const QStringList two = input.split(QRegularExpression(QStringLiteral("[*|]")));
        // -42 marks a result that no helper wrote.
        qint64 got = -42;
        // read starts opposite to the expected ok, so a branch that never sets it fails the
        // comparison.
        bool read = !ok;
        if (op == QLatin1String("rounded")) {
            got = Fixed::rounded(input, scale, &read);
        } else if (op == QLatin1String("exact")) {
            // exact reports success through its return value. On failure got is forced to 0 to
            // match the row's value, whatever exact left there.
            read = Fixed::exact(input, scale, &got);
            if (!read)
                got = 0;
        } else if (op == QLatin1String("typed")) {
            got = Fixed::typedPrice(input, &read);
        } else if (op == QLatin1String("cell")) {
            // The cell gets an int, a bool or a string QVariant. Example: int:5 at scale 3 gives
            // 5000, and bool:true gives 1000.
            QVariant v = input;
            if (input.startsWith(QLatin1String("int:")))
                v = input.mid(4).toInt();
            else if (input.startsWith(QLatin1String("bool:")))
                v = input.mid(5) == QLatin1String("true");
            got = Fixed::cell(v, scale);
            // cell has no success flag, so every cell row expects ok to be true.
            read = true;
        } else if (op == QLatin1String("line")) {
            got = Fixed::lineCost(two[0].toLongLong(), two[1].toLongLong());
            read = true;
        } else if (op == QLatin1String("percent")) {
            got = Fixed::percentOf(two[0].toLongLong(), two[1].toLongLong());
            read = true;
        } else if (op == QLatin1String("count")) {
            // A second word, such as "2500 piece", marks a piece count. Only the returned text is
            // checked; value and ok are not.
            const QStringList w = input.split(QLatin1Char(' '));
            QCOMPARE(Fixed::count(w[0].toLongLong(), w.size() > 1), shown);
            return;
        } else if (op == QLatin1String("shift")) {
            QString t = two[0];
            // Keys are applied one after another, as if typed. Keys 1234 into "0.00" step through
            // 0.01, 0.12 and 1.23 to 12.34.
            for (const QChar key : two[1])
                t = Fixed::shiftDigit(t, key, scale);
            QCOMPARE(t, shown);
            return;
        } else {
            // Any other operation must be spin, otherwise this comparison fails and names the
            // unknown operation.
            QCOMPARE(op, QStringLiteral("spin"));
            QDoubleSpinBox box;
            box.setDecimals(scale);
            // The default spin box range starts at 0 and stops below 100, which would clamp
            // negative stock and larger amounts.
            box.setRange(-1e9, 1e9);
            Fixed::setSpin(&box, input.toLongLong(), scale);
            got = Fixed::spinUnits(&box, scale);
            // The displayed double converted by shownUnits must agree with the units spinUnits
            // read.
            QCOMPARE(Fixed::shownUnits(box.value(), scale), got);
            read = true;
        }
        QCOMPARE(read, ok);
        QCOMPARE(qlonglong(got), qlonglong(value));
        // The written form is compared only for rows that read and give an expected text.
        if (ok && !shown.isEmpty())
            QCOMPARE(Fixed::text(got, scale), shown);
    }

private slots:
    // The rules column holds rule words for parse rows and the scale as a number for named rows.
    // It is empty for op rows. In text rows the value column carries the scale instead of a
    // result.
    void cases_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<QString>("shown");
        auto parse = [](const char *name, const QString &text, const char *rules, bool ok, qlonglong value,
                        const QString &shown = QString()) {
            QTest::newRow(name) << "parse" << text << QString::fromLatin1(rules) << ok << value << shown;
        };
        auto op = [](const char *name, const char *kind, const QString &input, qlonglong value,
                     const QString &shown = QString()) {
            // Op rows always expect success. value is the expected result, except for text rows,
            // where it is the scale.
            QTest::newRow(name) << kind << input << QString() << true << value << shown;
        };

        // Where the former copies disagreed.
        parse("12.345: movement rounds", "12.345", kMovement, true, 1235, "12.35");
        parse("12.345: till refuses", "12.345", kTill, false, 0);
        parse("12.345: tax refuses", "12.345", kTax, false, 0);
        parse("12.345: discount rounds", "12.345", kRate, true, 1235, "12.35");
        parse("-5: movement", "-5", kMovement, true, -500, "-5.00");
        parse("-5: till", "-5", kTill, true, -500, "-5.00");
        // min0 refuses the sign outright; it is never read as a positive number.
        parse("-5: goods price refused, never +50", "-5", kPrice, false, 0);
        parse("-5: discount refused", "-5", kRate, false, 0);
        parse("-5: promotion refused", "-5", kPromotion, false, 0);
        parse("12x5: movement refuses", "12x5", kMovement, false, 0);
        parse("12x5: till refuses", "12x5", kTill, false, 0);
        parse("12x5: tax refuses", "12x5", kTax, false, 0);
        parse("12x5: discount refuses", "12x5", kThreshold, false, 0);
        // divRound rounds half away from zero whatever the signs: -7/-2 = 3.5 gives 4, and 7/-2 =
        // -3.5 gives -4.
        op("divRound -7/-2", "div", "-7/-2", 4);
        op("divRound 7/-2", "div", "7/-2", -4);
        op("divRound -7/2", "div", "-7/2", -4);
        op("divRound 7/2", "div", "7/2", 4);

        // Reading.
        parse("point", "12.50", kTill, true, 1250, "12.50");
        parse("comma, one decimal", "12,5", kTill, true, 1250, "12.50");
        // Leading blanks are allowed, but a blank between digits is refused unless the groups rule
        // is set.
        parse("padded amount", "      0.01", kTill, true, 1, "0.01");
        parse("whole", "7", kTill, true, 700, "7.00");
        parse("plus sign", "+7", kTill, true, 700, "7.00");
        parse("negative fraction", "-0.30", kTill, true, -30, "-0.30");
        parse("minus zero", "-0", kTill, true, 0, "0.00");
        parse("leading point", ".5", kTill, true, 50, "0.50");
        parse("trailing point", "5.", kRate, true, 500, "5.00");
        parse("weight", "1.250", kTillQty, true, 1250, "1.250");
        // Decimals past the scale that are all zeros are not extra, so a field that refuses extra
        // decimals still accepts them.
        parse("trailing zeros past the scale are exact", "1.2500", kTill, true, 125, "1.25");
        // kTill sets neither round nor drop, so a real third decimal refuses the text.
        parse("too many decimals refused", "1.005", kTill, false, 0);
        parse("letters", "12a", kTill, false, 0);
        parse("letters only", "abc", kThreshold, false, 0);
        parse("letter decimals", "1.a", kTax, false, 0);
        parse("empty refused", "", kTill, false, 0);
        parse("blank refused", "   ", kMovement, false, 0);
        // Blank reads as 0 only with the empty rule. Without it, the two rows above refuse.
        parse("empty is 0 where the field allows it", "", kTax, true, 0, "0.00");
        parse("point only", ".", kTill, false, 0);
        parse("sign only", "-", kTill, false, 0);
        parse("two points", "1.2.3", kMovement, false, 0);
        parse("blank inside", "1 234", kTill, false, 0);
        parse("sign after blank", "- 5", kTill, false, 0);
        // Only ASCII digits count, so digits from another script are refused.
        parse("non-ASCII digits", QString::fromUtf8("١٢"), kTill, false, 0);
        parse("rate", "07.50", kTax, true, 750, "7.50");
        parse("two decimals", "0.29", kPromotion, true, 29, "0.29");

        // Rounding half away from zero.
        parse("half kopeck up", "1.005", kMovement, true, 101, "1.01");
        // The half decision looks at every digit past the scale: 0.49999 of a unit rounds down.
        parse("below half down", "1.0049999", kMovement, true, 100, "1.00");
        parse("half away from zero", "-1.005", kMovement, true, -101, "-1.01");
        parse("half a gram", "0.0005", kMovementQty, true, 1, "0.001");
        // At scale 3, the first digit past the scale is 0, so 1.00005 rounds down to 1000.
        parse("zero then five past the scale", "1.00005", kMovementQty, true, 1000, "1.000");
        // 9.999 is 999.9 units and rounds to 1000, carrying into the whole part.
        parse("rounded up across the point", "9.999", kMovement, true, 1000, "10.00");
        parse("discount 1.255", "1.255", kRate, true, 126, "1.26");
        parse("dropped, not rounded", "0.0006", kPrintSkip, true, 0, "0.000");
        parse("dropped past a whole thousandth", "0.0016", kPrintSkip, true, 1, "0.001");
        // drop cuts toward zero, so -1.6 thousandths becomes -1, not -2.
        parse("dropped toward zero", "-0.0016", "s3 drop", true, -1, "-0.001");

        // Ranges of the columns.
        parse("largest threshold", "42949672.95", kThreshold, true, 4294967295LL, "42949672.95");
        parse("threshold past the column", "42949672.96", kThreshold, false, 0);
        parse("eight digits past the column", "99999999.99", kThreshold, false, 0);
        parse("rate past INT", "21474836.48", kRate, false, 0);
        // 42949672.955 rounds to 4294967296, one past max, so the range is checked after rounding.
        parse("rounding past the column", "42949672.955", kPrice, false, 0);
        // Eighteen digits of units are accepted even though kTill sets no max.
        parse("eighteen digits", "9999999999999999.99", kTill, true, 999999999999999999LL,
              "9999999999999999.99");
        // This text gives nineteen nines of units, above the largest qint64, and is refused.
        parse("nineteen digits refused", "99999999999999999.99", kTill, false, 0);
        parse("far too long refused", QString(40, QLatin1Char('9')), kTill, false, 0);
        // Leading zeros do not count toward the digit limit.
        parse("leading zeros do not count", "000000000000000000000012.50", kTill, true, 1250, "12.50");

        // Price list import: thousands blanks, point or comma.
        parse("import: space groups, comma", "1 234,56", kImport, true, 123456, "1234.56");
        // A no-break space separates groups just like a plain blank.
        parse("import: no-break space groups", QString::fromUtf8("1\u00a0234\u00a0567.5"), kImport, true,
              123456750, "1234567.50");
        parse("import: half up", "1.005", kImport, true, 101, "1.01");
        parse("import: past the column", "42 949 672,96", kImport, false, 0);
        parse("import: largest", "42 949 672,95", kImport, true, 4294967295LL, "42949672.95");
        // Groups after the first must have exactly three digits, and the first group at most
        // three. Blanks are single and may not touch the point or the decimals. min0 still refuses
        // a sign.
        parse("import: short group", "12 34", kImport, false, 0);
        parse("import: long first group", "1234 567", kImport, false, 0);
        parse("import: double blank", "1  234", kImport, false, 0);
        parse("import: blank before the point", "1 234 .5", kImport, false, 0);
        parse("import: blank in the decimals", "1.2 3", kImport, false, 0);
        parse("import: negative", "-1 234", kImport, false, 0);
        // Blanks around the number are trimmed before the group rules apply.
        parse("import: blanks around", "  1 234  ", kImport, true, 123400, "1234.00");

        // Integer arithmetic.
        op("divRound half away from zero", "div", "-5/10", -1);
        op("divRound below half", "div", "-4/10", 0);
        op("divRound odd divisor", "div", "5/3", 2);
        // Division by zero returns 0 instead of trapping.
        op("divRound by zero is 0", "div", "5/0", 0);
        op("line cost: half kopeck up", "mul", "1*500/1000", 1);
        op("line cost: below half", "mul", "1*499/1000", 0);
        // 33.33 times 1.250 kg: 3333*1250/1000 = 4166.25, which rounds to 4166, or 41.66.
        op("line cost: 1.250 x 33.33", "mul", "3333*1250/1000", 4166);
        op("line cost: refund rounds the same", "mul", "-3333*1250/1000", -4166);
        op("line cost: large", "mul", "99999999*99999/1000", 9999899900LL);
        // The product 1e21 exceeds qint64, yet the exact result 1e15 is expected, so the
        // intermediate product must not overflow.
        op("product past 64 bits", "mul", "1000000000000*1000000000/1000000", 1000000000000000LL);
        // 9999*500/10000 = 499.95 rounds to 500, so 5% of 99.99 is 5.00.
        op("5% of 99.99", "mul", "9999*500/10000", 500);

        // Writing.
        op("text: kopecks", "text", "2", 2, "0.02");
        op("text: negative", "text", "-1250", 2, "-12.50");
        op("text: thousandths", "text", "1250", 3, "1.250");
        op("text: whole", "text", "-7", 0, "-7");
        // The smallest qint64 is written in full, even though its magnitude has no positive
        // qint64.
        op("text: smallest", "text", "-9223372036854775808", 2, "-92233720368547758.08");

        // The named helpers: the rules each one stands for.
        auto named = [](const char *name, const char *kind, const QString &input, int scale, bool ok,
                        qlonglong value, const QString &shown = QString()) {
            // The scale goes into the rules column as a number. cases reads it back with toInt.
            QTest::newRow(name) << kind << input << QString::number(scale) << ok << value << shown;
        };
        named("rounded: half kopeck up", "rounded", "1.005", 2, true, 101, "1.01");
        named("rounded: refund rounds the same", "rounded", "-1.005", 2, true, -101, "-1.01");
        named("rounded: whole count", "rounded", "3", 0, true, 3, "3");
        // rounded reports no number through its flag and returns 0.
        named("rounded: no number is 0", "rounded", "abc", 3, false, 0);
        named("rounded: empty is no number", "rounded", "", 2, false, 0);
        named("exact: trailing zeros", "exact", "1.500", 2, true, 150, "1.50");
        named("exact: a decimal too many", "exact", "1.005", 2, false, 0);
        named("exact: comma", "exact", "0,3", 3, true, 300, "0.300");
        named("cell: whole pieces", "cell", "int:5", 3, true, 5000, "5.000");
        named("cell: flag", "cell", "bool:true", 3, true, 1000, "1.000");
        named("cell: weighed text", "cell", "1.250", 3, true, 1250, "1.250");
        named("cell: empty", "cell", "", 2, true, 0, "0.00");
        // Unlike rounded, cell gives 0 for a text with more decimals than its scale.
        named("cell: too exact reads 0", "cell", "12.345", 2, true, 0, "0.00");
        named("typed: comma", "typed", "12,50", 2, true, 1250, "12.50");
        // typedPrice accepts any single non-digit character as the decimal separator. Two of them
        // are refused below.
        named("typed: any one separator", "typed", "12x5", 2, true, 1250, "12.50");
        named("typed: separator first", "typed", "x5", 2, true, 50, "0.50");
        named("typed: half kopeck up", "typed", "1.005", 2, true, 101, "1.01");
        named("typed: empty", "typed", "", 2, true, 0, "0.00");
        named("typed: plus sign", "typed", "+5", 2, true, 500, "5.00");
        named("typed: negative refused", "typed", "-5", 2, false, 0);
        named("typed: two separators", "typed", "1x2x3", 2, false, 0);
        // A typed price keeps to the 32-bit unsigned range of the goods price column.
        named("typed: past the column", "typed", "42949672.96", 2, false, 0);
        named("line: 1.250 kg at 33.33", "line", "3333*1250", 2, true, 4166, "41.66");
        named("line: return rounds the same", "line", "3333*-1250", 2, true, -4166, "-41.66");
        named("line: half kopeck up", "line", "1*500", 2, true, 1, "0.01");
        named("percent: 5% of 99.99", "percent", "9999*500", 2, true, 500, "5.00");
        // 20*250/10000 = 0.5, which rounds away from zero to 1.
        named("percent: 2.5% of 0.20", "percent", "20*250", 2, true, 1, "0.01");
        // A piece count of 2500 thousandths is shown as a whole number: 2.5 rounds to 3.
        named("count: piece rounds to whole", "count", "2500 piece", 0, true, 0, "3");
        named("count: weighed", "count", "2500", 3, true, 0, "2.500");
        named("shift: first digit", "shift", "      0.00|1", 7, true, 0, "      0.01");
        named("shift: four digits", "shift", "      0.00|1234", 7, true, 0, "     12.34");
        // When the text is full, typing a digit drops the leftmost digit: 1234567.89 with 0
        // becomes 2345678.90.
        named("shift: full drops the left", "shift", "1234567.89|0", 7, true, 0, "2345678.90");
        named("shift: quantity point", "shift", "     0.000|25", 6, true, 0, "     0.025");
        named("spin: kopecks", "spin", "1999", 2, true, 1999, "19.99");
        named("spin: thirty kopecks", "spin", "30", 2, true, 30, "0.30");
        named("spin: thousandths", "spin", "1250", 3, true, 1250, "1.250");
        // This row only passes because the box range reaches below zero.
        named("spin: negative stock", "spin", "-1", 3, true, -1, "-0.001");
    }

    void cases()
    {
        QFETCH(QString, op);
        QFETCH(QString, input);
        QFETCH(QString, rules);
        QFETCH(bool, ok);
        QFETCH(qlonglong, value);
        QFETCH(QString, shown);
        if (op == QLatin1String("parse")) {
            const Fixed::Rules r = rulesOf(rules);
            qint64 got = -42;
            QCOMPARE(Fixed::parse(input, r, &got), ok);
            // On refusal got must still be -42, so parse writes its output only on success.
            QCOMPARE(qlonglong(got), ok ? value : -42LL);
            if (ok) {
                QCOMPARE(Fixed::text(got, r.scale), shown);
                // The written form reads back to the same value.
                qint64 again = 0;
                // Reading the written form back with the same rules must give the same units.
                QVERIFY(Fixed::parse(shown, r, &again));
                QCOMPARE(again, got);
            }
        } else if (op == QLatin1String("div")) {
            const QStringList n = input.split(QLatin1Char('/'));
            QCOMPARE(qlonglong(Fixed::divRound(n[0].toLongLong(), n[1].toLongLong())), value);
        } else if (op == QLatin1String("mul")) {
            const QStringList n = input.split(QRegularExpression(QStringLiteral("[*/]")));
            QCOMPARE(qlonglong(Fixed::mulDivRound(n[0].toLongLong(), n[1].toLongLong(), n[2].toLongLong())), value);
        } else if (op == QLatin1String("text")) {
            QCOMPARE(Fixed::text(input.toLongLong(), int(value)), shown);
        } else {
            // For named rows, the rules column carries the scale.
            named(op, input, rules.toInt(), ok, value, shown);
        }
    }

    // Numbers as the server sends them, whatever their type: never through
    // the text Qt would write for a double ("1e+06").
    void serverValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("extra");
        QTest::addColumn<int>("read");
        QTest::addColumn<qlonglong>("units");
        // Enums go into the table as int and are cast back in serverValues, so the columns need no
        // registered enum type.
        const int refuse = int(Fixed::Extra::Refuse), round = int(Fixed::Extra::Round), drop = int(Fixed::Extra::Drop);
        const int ok = int(Fixed::Read::Ok), null = int(Fixed::Read::Null), bad = int(Fixed::Read::Bad);
        auto row = [](const char *name, const QVariant &v, int scale, int extra, int read, qlonglong units) {
            QTest::newRow(name) << v << scale << extra << read << units;
        };
        const qlonglong e15 = 1000000000000000LL;
        // Each number is given as an integer, a double and decimal text with four zero decimals.
        // All three must read back as the same units at scale 0.
        for (const qlonglong n : {999999LL, 1000000LL, 2000000LL, 10000000LL, 750000000LL, e15, -1000000LL}) {
            const QByteArray n_ = QByteArray::number(n);
            row(("int " + n_).constData(), QVariant(n), 0, refuse, ok, n);
            row(("double " + n_).constData(), QVariant(double(n)), 0, refuse, ok, n);
            row(("decimal " + n_).constData(), QVariant(QString::number(n) + ".0000"), 0, refuse, ok, n);
        }
        // A typed NULL and an invalid QVariant both read as Null, not Bad.
        row("NULL double", QVariant(QVariant::Double), 0, refuse, null, 0);
        row("NULL text", QVariant(QVariant::String), 2, refuse, null, 0);
        row("invalid", QVariant(), 2, refuse, null, 0);
        // 4294967295 at scale 2 is 429496729500 units.
        row("unsigned", QVariant(quint64(4294967295ULL)), 2, refuse, ok, 429496729500LL);
        // 2^63 does not fit in qint64 and is refused.
        row("unsigned past the limit", QVariant(quint64(1) << 63), 0, refuse, bad, 0);
        row("int scaled", QVariant(5), 3, refuse, ok, 5000);
        // 1e15 at scale 4 would be 1e19 units, beyond the limit.
        row("int scaled past the limit", QVariant(qlonglong(1e15)), 4, refuse, bad, 0);
        // The limit holds on both sides, for a negative integer too.
        row("int at the limit", QVariant(Fixed::kLimit), 0, refuse, ok, Fixed::kLimit);
        row("int past the limit", QVariant(Fixed::kLimit + 1), 0, refuse, bad, 0);
        row("negative int at the limit", QVariant(-Fixed::kLimit), 0, refuse, ok, -Fixed::kLimit);
        row("negative int past the limit", QVariant(-Fixed::kLimit - 1), 0, refuse, bad, 0);
        row("negative int scaled past the limit", QVariant(qlonglong(-1e15)), 4, refuse, bad, 0);
        row("negative int32 scaled past the limit", QVariant(int(-2000000000)), 9, refuse, bad, 0);
        row("double scaled", QVariant(1.25), 3, refuse, ok, 1250);
        // A double with a fraction at scale 0 rounds, drops or is refused according to extra.
        row("double half rounds away", QVariant(1234.5), 0, round, ok, 1235);
        row("negative half rounds away", QVariant(-1234.5), 0, round, ok, -1235);
        row("double dropped", QVariant(1234.5), 0, drop, ok, 1234);
        row("double refused", QVariant(1234.5), 0, refuse, bad, 0);
        row("double near a third", QVariant(1234.3333), 0, round, ok, 1234);
        // 1e-300 at scale 2 rounds to 0 rather than failing.
        row("double tiny", QVariant(1e-300), 2, round, ok, 0);
        // 2^53 is exact in a double, so it converts without loss.
        row("double 2^53", QVariant(9007199254740992.0), 0, refuse, ok, 9007199254740992LL);
        row("double past the limit", QVariant(1e19), 0, refuse, bad, 0);
        row("infinity", QVariant(qInf()), 0, round, bad, 0);
        row("not a number", QVariant(qQNaN()), 0, round, bad, 0);
        row("average text", QVariant(QString("1234.5000")), 0, round, ok, 1235);
        row("text refused decimals", QVariant(QString("1234.5000")), 0, refuse, bad, 0);
        // Exponent text is refused even when rounding is allowed.
        row("text exponent", QVariant(QString("1e+06")), 0, round, bad, 0);
        row("text empty", QVariant(QString("")), 0, round, bad, 0);
        // A QByteArray reads like text.
        row("bytes", QVariant(QByteArray("12.50")), 2, refuse, ok, 1250);
        row("date is no number", QVariant(QDate(2026, 1, 1)), 0, round, bad, 0);
    }
    // The same value goes through fromServer, serverUnits, cell and serverMoney, which must agree
    // on Ok, Null and Bad.
    void serverValues()
    {
        QFETCH(QVariant, value);
        QFETCH(int, scale);
        QFETCH(int, extra);
        QFETCH(int, read);
        QFETCH(qlonglong, units);
        qint64 got = -42;
        QCOMPARE(int(Fixed::fromServer(value, scale, Fixed::Extra(extra), &got)), read);
        // When the value is not Ok, got must be left at -42.
        QCOMPARE(qlonglong(got), read == int(Fixed::Read::Ok) ? units : -42LL);
        // NULL is none of it where a caller sums; what cannot be read stays unread
        got = -42;
        QCOMPARE(Fixed::serverUnits(value, scale, Fixed::Extra(extra), &got), read != int(Fixed::Read::Bad));
        // serverUnits succeeds for Null and writes the row's units of 0, so a sum is unchanged.
        // Only Bad leaves got untouched.
        QCOMPARE(qlonglong(got), read == int(Fixed::Read::Bad) ? -42LL : units);
        // cell and serverMoney are checked only on Refuse rows, because they take no extra
        // argument.
        if (Fixed::Extra(extra) == Fixed::Extra::Refuse) {
            // a model cell reads the same, 0 for what it cannot
            QCOMPARE(qlonglong(Fixed::cell(value, scale)), read == int(Fixed::Read::Ok) ? units : 0LL);
            // a window shows what it cannot read as an error, never as 0
            if (scale == 0)
                QCOMPARE(Fixed::serverMoney(value),
                         read == int(Fixed::Read::Bad) ? QString("помилка") : Fixed::money(units));
        }
    }
};

// A full application is needed because the spin rows create a QDoubleSpinBox widget.
QTEST_MAIN(TestFixedPoint)
#include "test_fixedpoint.moc"
