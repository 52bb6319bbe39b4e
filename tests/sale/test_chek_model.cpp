/*
 * Checks the fixed-point money helpers and the receipt model used at the till. Fixed::lineCost
 * rounds a price in kopecks times a quantity in thousandths, where 1000 is one piece or 1 kg.
 * QChekModel keeps one row per goods, cancels without removing and revives from zero. QActions is
 * built over that model, and recalcModel writes promotion, card discount and bonus columns back
 * into its rows, so its card fields must be set before each recalculation. goods() builds a line
 * from an id, and txt() reads a cell as text.
 */
#include <QLatin1Char>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTableView>
#include <QTest>
#include <QVariant>

#include "fixedpoint.h"
#include "sale/qactions.h"
#include "sale/qchekmodel.h"

namespace {
// The id sets code, barcode and both names; e.g. id 7 gives barcode "0482000000007". Each line may
// earn card discount or bonus unless the test clears discCalcBonus.
ChekLine goods(unsigned id, qint64 price, bool piece = true)
{
    ChekLine l;
    l.id = id;
    l.barcode = QStringLiteral("0482000000%1").arg(id, 3, 10, QLatin1Char('0'));
    l.name = QStringLiteral("Товар %1").arg(id);
    l.shortName = QStringLiteral("Т%1").arg(id);
    l.priceKop = price;
    l.piece = piece;
    l.discCalcBonus = true;
    return l;
}
QString txt(const QStandardItemModel &m, int row, int col)
{
    return m.index(row, col).data().toString();
}
} // namespace

class TestChekModel : public QObject
{
    Q_OBJECT
private slots:
    void rounding_data()
    {
        QTest::addColumn<qlonglong>("price");
        QTest::addColumn<qlonglong>("qty");
        QTest::addColumn<QString>("cost");
        QTest::newRow("12.50 x 1") << 1250LL << 1000LL << "12.50";
        // 1 kopeck times 500 thousandths is half a kopeck, which rounds up to 0.01, while 499
        // rounds down to 0.00.
        QTest::newRow("half kopeck up") << 1LL << 500LL << "0.01";
        QTest::newRow("below half down") << 1LL << 499LL << "0.00";
        // 3333 × 1250 / 1000 = 4166.25 kopecks, rounded to 41.66.
        QTest::newRow("weighed 1.250 x 33.33") << 3333LL << 1250LL << "41.66";
        // 99999999 × 99999 = 9999899900001 in thousandths, so it needs 64-bit arithmetic, and it
        // comes to 99998999.00.
        QTest::newRow("large") << 99999999LL << 99999LL << "99998999.00";
        // 9999 × 50 / 1000 = 499.95 kopecks, which rounds half up to 500, or 5.00.
        QTest::newRow("5% of 99.99 rounds half up") << 9999LL << 50LL << "5.00";
    }
    void rounding()
    {
        QFETCH(qlonglong, price);
        QFETCH(qlonglong, qty);
        QFETCH(QString, cost);
        QCOMPARE(Fixed::money(Fixed::lineCost(price, qty)), cost);
    }

    void columnsAndView()
    {
        QChekModel m;
        QCOMPARE(m.columnCount(), 21);
        const QStringList headers = {"Код", "Штрихкод", "Назва", "ShortName", "Ціна", "Кількість", "Вартість",
                                     "Знижка", "TypeGood", "Tax", "isPaymBonus", "isDiscCalcBonus", "RulesGood",
                                     "idTypeAction", "Акція", "val_action_0", "val_action_1", "val_action_2",
                                     "bonus_plus", "COL_SALE_ACT", "COL_SALE_CLN"};
        QTableView view;
        view.resize(2000, 300);
        view.setModel(&m);
        // setupView hides the 13 technical columns and leaves the 8 listed below visible.
        QChekModel::setupView(&view);
        QStringList shown;
        for (int c = 0; c < 21; ++c) {
            QCOMPARE(m.headerData(c, Qt::Horizontal).toString(), headers[c]);
            if (!view.isColumnHidden(c))
                shown << headers[c];
        }
        QCOMPARE(shown, (QStringList{"Код", "Штрихкод", "Назва", "Ціна", "Кількість", "Вартість", "Знижка", "Акція"}));
        int fixed = 0;
        for (int c : {0, 1, 4, 5, 6, 7, 14})
            fixed += view.columnWidth(c);
        // The name column takes what the seven fixed-width columns leave of the 2000-pixel view,
        // less 15.
        QCOMPARE(view.columnWidth(2), 2000 - fixed - 15);
    }

    void linesByGoods()
    {
        QChekModel m;
        const ChekLine a = goods(1, 1250);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m.enter(a), 0);
        QCOMPARE(m.rowCount(), 1);
        QCOMPARE(m.index(0, QChekModel::COL_COUNT).data().toInt(), 3);
        QCOMPARE(txt(m, 0, QChekModel::COL_PRICE), QString("12.50"));
        QCOMPARE(txt(m, 0, QChekModel::COL_COST), QString("37.50"));
        QCOMPARE(m.index(0, QChekModel::COL_DISCOUNT).data(), QVariant(0));
        QCOMPARE(m.index(0, QChekModel::COL_BONUS_PLUS).data(), QVariant(0));

        // A weighed goods on a new row: three decimals.
        const ChekLine w = goods(2, 3333, false);
        // A weighed goods returns its new row 1. Its cost matches the 41.66 case in rounding.
        QCOMPARE(m.enter(w, 1250), 1);
        QCOMPARE(txt(m, 1, QChekModel::COL_COUNT), QString("1.250"));
        QCOMPARE(txt(m, 1, QChekModel::COL_COST), QString("41.66"));
        // A second weighing of 250 adds to the row's 1250, giving 1.500, kept internally as 1500
        // thousandths.
        m.enter(w, 250);
        QCOMPARE(txt(m, 1, QChekModel::COL_COUNT), QString("1.500"));
        QCOMPARE(m.quantity(1), 1500);

        // Cancel keeps the row; entering the goods again revives it from 0.
        m.cancel(0);
        m.cancel(1);
        QCOMPARE(txt(m, 0, QChekModel::COL_COUNT), QString("0"));
        QCOMPARE(txt(m, 0, QChekModel::COL_COST), QString("0.00"));
        QVERIFY(m.isCancelled(0) && m.isCancelled(1));
        QCOMPARE(m.rowCount(), 2);
        // A cancelled row is revived with only the new quantity, 1 piece and 0.700 kg, not added
        // to the old counts, and no new row appears.
        m.enter(a);
        m.enter(w, 700);
        QCOMPARE(m.index(0, QChekModel::COL_COUNT).data().toInt(), 1);
        QCOMPARE(txt(m, 1, QChekModel::COL_COUNT), QString("0.700"));
        QCOMPARE(m.rowCount(), 2);

        // "+" keeps the count as text without decimals; weighed rows stay.
        m.incrementText(0);
        QCOMPARE(txt(m, 0, QChekModel::COL_COUNT), QString("2"));
        QCOMPARE(m.quantity(0), 2000);
        m.incrementText(1);
        QCOMPARE(txt(m, 1, QChekModel::COL_COUNT), QString("0.700"));

        // A reading of 0 g is a line that counts as cancelled.
        m.enter(goods(3, 500, false), 0);
        QCOMPARE(txt(m, 2, QChekModel::COL_COUNT), QString("0.000"));
        QVERIFY(m.isCancelled(2));

        // clearLines removes every row but keeps all 21 columns.
        m.clearLines();
        QCOMPARE(m.rowCount(), 0);
        QCOMPARE(m.columnCount(), 21);
    }

    // Each row: a line (kind, rate, may pay bonus, earns discount), the card, and
    // what columns 19, 20 and 18 read afterwards ("-" = left empty).
    void engine_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("paymBonus");
        QTest::addColumn<bool>("earns");
        QTest::addColumn<bool>("bonusCard");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("saleAct");
        QTest::addColumn<QString>("saleCln");
        QTest::addColumn<QString>("bonusPlus");
        // A 10.00 result from rate 1000 on a 100.00 line, and 5.00 from percent 500, show that
        // both are in hundredths of a percent.
        QTest::newRow("10% promotion, no card") << 2 << 1000 << false << true << false << 0 << "10.00" << "-" << "0";
        QTest::newRow("10% promotion, bonus card") << 2 << 1000 << true << true << true << 500 << "10.00" << "-" << "-";
        QTest::newRow("5% discount card") << 1 << 0 << false << true << false << 500 << "-" << "5.00" << "0";
        QTest::newRow("discount card, line earns nothing") << 1 << 0 << false << false << false << 500 << "-" << "-" << "0";
        // On a bonus card the line earns 500 bonus and gets 0 card discount rather than an empty
        // cell.
        QTest::newRow("5% bonus card, bonus-payable") << 1 << 0 << true << true << true << 500 << "-" << "0" << "500";
        QTest::newRow("5% bonus card, not bonus-payable") << 1 << 0 << false << true << true << 500 << "-" << "-" << "500";
        QTest::newRow("bonus card, line cannot earn") << 1 << 0 << true << false << true << 500 << "-" << "0" << "-";
        QTest::newRow("no card recalculation") << 1 << 0 << false << true << false << 0 << "-" << "0.00" << "0";
    }
    void engine()
    {
        QFETCH(int, kind);
        QFETCH(int, rate);
        QFETCH(bool, paymBonus);
        QFETCH(bool, earns);
        QFETCH(bool, bonusCard);
        QFETCH(int, percent);
        QFETCH(QString, saleAct);
        QFETCH(QString, saleCln);
        QFETCH(QString, bonusPlus);
        QChekModel m;
        ChekLine l = goods(1, 10000);
        l.typeAction = kind;
        l.val0 = rate;
        l.paymBonus = paymBonus;
        l.discCalcBonus = earns;
        m.enter(l);
        // QActions is built over m, so recalcModel reads and rewrites the model's own rows.
        QActions a(nullptr, m);
        a.isBonusCard = bonusCard;
        a.clientPercent = percent;
        // An argument of -1 recalculates every row. A row number recalculates only that row.
        a.recalcModel(-1);
        auto shown = [&](int col) {
            const QVariant v = m.index(0, col).data();
            return v.isValid() ? v.toString() : QStringLiteral("-");
        };
        QCOMPARE(shown(QChekModel::COL_SALE_ACT), saleAct);
        QCOMPARE(shown(QChekModel::COL_SALE_CLN), saleCln);
        // Bonus is not touched on lines that cannot earn it, and starts at 0.
        QCOMPARE(shown(QChekModel::COL_BONUS_PLUS), bonusPlus == "-" ? QString("0") : bonusPlus);
        // The same engine run for the single row gives the same.
        a.recalcModel(0);
        QCOMPARE(shown(QChekModel::COL_SALE_CLN), saleCln);
    }

    void engineRowsAndCards()
    {
        QChekModel m;
        QActions a(nullptr, m);
        // On an empty model, neither the all-rows run nor a row number does anything.
        a.recalcModel(-1); // empty model: nothing happens
        a.recalcModel(3);
        ChekLine bonusLine = goods(1, 10000);
        bonusLine.paymBonus = true;
        ChekLine plainLine = goods(2, 10000);
        m.enter(bonusLine);
        m.enter(plainLine);
        ChekLine cancelled = goods(3, 10000);
        m.enter(cancelled);
        m.cancel(2);

        // A row out of range changes nothing in the one-row steps.
        a.clientPercent = 500;
        // Row 7 does not exist, so even with a 5 % card the discount cell of row 0 stays empty.
        a.recalcModel(7);
        QVERIFY(!m.index(0, QChekModel::COL_SALE_CLN).data().isValid());

        // Discount card on every row; the cancelled line gets 0.00.
        a.recalcModel(-1);
        QCOMPARE(txt(m, 0, QChekModel::COL_SALE_CLN), QString("5.00"));
        QCOMPARE(txt(m, 1, QChekModel::COL_SALE_CLN), QString("5.00"));
        QCOMPARE(txt(m, 2, QChekModel::COL_SALE_CLN), QString("0.00"));
        QCOMPARE(m.totals().discount, 1000);
        QCOMPARE(txt(m, 0, QChekModel::COL_DISCOUNT), QString("5.00"));

        // A bonus card read afterwards leaves no discount behind.
        a.isBonusCard = true;
        a.recalcModel(-1);
        QCOMPARE(m.index(0, QChekModel::COL_SALE_CLN).data(), QVariant(0));
        QCOMPARE(txt(m, 1, QChekModel::COL_SALE_CLN), QString("0.00"));
        QCOMPARE(m.index(0, QChekModel::COL_BONUS_PLUS).data().toInt(), 500);
        QCOMPARE(m.index(2, QChekModel::COL_BONUS_PLUS).data().toInt(), 0);
        const QChekModel::Totals t = m.totals();
        QCOMPARE(t.discount, 0);
        QCOMPARE(t.bonusPlus, 1000);
        QCOMPARE(t.cost, 20000);
        QCOMPARE(t.bonusPayable, 10000);

        // Clearing the card: the next recalculation gives no discount, no bonus.
        a.isBonusCard = false;
        a.clientPercent = 0;
        a.recalcModel(-1);
        // With no card and percent 0, a further pass writes 0.00 to the discount column and sets
        // bonus back to 0, so nothing from the earlier bonus card remains.
        QCOMPARE(txt(m, 1, QChekModel::COL_SALE_CLN), QString("0.00"));
        QCOMPARE(m.index(0, QChekModel::COL_BONUS_PLUS).data().toInt(), 0);
    }
};

QTEST_MAIN(TestChekModel)
#include "test_chek_model.moc"
