#pragma once
// The receipt being rung up: one row per goods id, 21 columns whose numbers,
// value types and text formats the totals, the promotion engine, the journal
// and receipt printing all read (see the column list below).
#include <QHash>
#include <QStandardItemModel>
#include <QVector>

class QTableView;

struct ChekLine {
    unsigned int id = 0;
    QString barcode;
    QString name;
    QString shortName;
    qint64 priceKop = 0;
    bool piece = true;       // false: sold by weight
    unsigned int tax = 5;
    bool paymBonus = false;
    bool discCalcBonus = false;
    unsigned int rules = 1;
    unsigned int typeAction = 1;
    QString actionName;
    unsigned int val0 = 0;
    unsigned int val1 = 0;
    unsigned int val2 = 0;
};

class QChekModel : public QStandardItemModel
{
    Q_OBJECT
public:
    enum Col {
        COL_ID = 0,
        COL_BARCODE = 1,
        COL_NAME = 2,
        COL_SHORTNAME = 3,
        COL_PRICE = 4,
        COL_COUNT = 5,
        COL_COST = 6,
        COL_DISCOUNT = 7,
        COL_TYPEGOOD = 8,
        COL_TAX = 9,
        COL_PAYM_BONUS = 10,
        COL_DISC_CALC_BONUS = 11,
        COL_RULES = 12,
        COL_TYPE_ACTION = 13,
        COL_ACTION = 14,
        COL_VAL_ACTION_0 = 15,
        COL_VAL_ACTION_1 = 16,
        COL_VAL_ACTION_2 = 17,
        COL_BONUS_PLUS = 18,
        COL_SALE_ACT = 19,
        COL_SALE_CLN = 20,
        COL_COUNT_ALL = 21
    };

    explicit QChekModel(QObject *parent = nullptr);

    // Hides the internal columns and sizes the visible ones from the view's font.
    static void setupView(QTableView *view);
    // "Назва" takes what the fixed columns leave of the view's width.
    static void fitNameColumn(QTableView *view);
    static bool isHiddenColumn(int col);

    // Row of goods `id` (cancelled rows included), or -1.
    int findGoods(unsigned int id) const;
    // One more unit of piece goods, or `weight` thousandths more of weighed
    // goods; appends the line when the goods has no row yet. Returns the row.
    int enter(const ChekLine &line, qint64 weight = 0);
    // "+" on a piece line: the count as text without decimals.
    void incrementText(int row);
    // Cancelled lines stay as positions with quantity 0 and cost 0.00.
    void cancel(int row);
    // Clears the rows only (the columns and headers stay).
    void clearLines();

    qint64 quantity(int row) const;   // thousandths
    qint64 price(int row) const;      // kopecks
    qint64 cost(int row) const;       // kopecks
    bool isPiece(int row) const;
    bool isCancelled(int row) const { return quantity(row) == 0; }

    // Writes column 7 from columns 19 and 20 and adds the receipt up.
    struct Totals {
        qint64 cost = 0;        // sum of line costs
        qint64 discount = 0;    // sum of line discounts
        qint64 bonusPayable = 0; // cost of lines that bonus may pay
        qint64 bonusPlus = 0;   // bonus earned
        qint64 toPay() const { return cost - discount; }
    };
    Totals totals();

    // Keeps the row cache of the amounts in step with every write.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    // The amounts of a row as integers, so that the totals after every scan
    // neither read nor parse the cells of the whole receipt again.
    struct Amounts {
        qint64 cost = 0;
        qint64 saleAct = 0;
        qint64 saleCln = 0;
        qint64 bonusPlus = 0;
        bool paymBonus = false;
        qint64 shownDiscount = -1; // column 7 as last written; -1: not yet
    };
    void cacheCell(int row, int col, const QVariant &v);
    QVector<Amounts> m_amounts;
    QHash<unsigned int, int> m_rowOf; // goods id -> row
    void setCell(int row, int col, const QVariant &v);
    QVariant cell(int row, int col) const;
    void setQuantityCost(int row, const QVariant &qty, qint64 thousandths);
};
