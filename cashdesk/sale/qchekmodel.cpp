/*
 * Holds the receipt as a standard item model with one row per goods id and keeps two caches beside
 * it. m_rowOf maps a goods id to its row, and m_amounts holds each row's amounts as integers. The
 * overridden setData feeds every accepted edit of the amount columns into m_amounts through
 * cacheCell, so totals adds the receipt up without parsing cells. Rows are added by enter and
 * removed by clearLines, and each of them updates the caches together with the rows.
 */
#include "qchekmodel.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>

#include "fixedpoint.h"

namespace {
// One header per column, in Col order; the names left untranslated are exactly the columns
// isHiddenColumn hides.
const char *const kHeaders[QChekModel::COL_COUNT_ALL] = {
    QT_TRANSLATE_NOOP("QChekModel", "Код"),
    QT_TRANSLATE_NOOP("QChekModel", "Штрихкод"),
    QT_TRANSLATE_NOOP("QChekModel", "Назва"),
    "ShortName",
    QT_TRANSLATE_NOOP("QChekModel", "Ціна"),
    QT_TRANSLATE_NOOP("QChekModel", "Кількість"),
    QT_TRANSLATE_NOOP("QChekModel", "Вартість"),
    QT_TRANSLATE_NOOP("QChekModel", "Знижка"),
    "TypeGood", "Tax", "isPaymBonus", "isDiscCalcBonus", "RulesGood", "idTypeAction",
    QT_TRANSLATE_NOOP("QChekModel", "Акція"),
    "val_action_0", "val_action_1", "val_action_2", "bonus_plus", "COL_SALE_ACT", "COL_SALE_CLN"};

// Fixed visible columns and the sample text each is sized for.
struct Width {
    int col;
    const char *sample;
};
// COL_NAME is left out because fitNameColumn gives it the rest of the width.
const Width kWidths[] = {{QChekModel::COL_ID, "00000"},       {QChekModel::COL_BARCODE, "0000000000000"},
                         {QChekModel::COL_COUNT, "00000,000"}, {QChekModel::COL_PRICE, "000000,00"},
                         {QChekModel::COL_COST, "000000,00"},  {QChekModel::COL_DISCOUNT, "000000,00"},
                         {QChekModel::COL_ACTION, "000000000000"}};
} // namespace

QChekModel::QChekModel(QObject *parent) : QStandardItemModel(parent)
{
    insertColumns(0, COL_COUNT_ALL);
    for (int c = 0; c < COL_COUNT_ALL; ++c)
        setHeaderData(c, Qt::Horizontal, tr(kHeaders[c]));
}

bool QChekModel::isHiddenColumn(int col)
{
    return col == COL_SHORTNAME || (col >= COL_TYPEGOOD && col <= COL_TYPE_ACTION)
           || (col >= COL_VAL_ACTION_0 && col <= COL_SALE_CLN);
}

void QChekModel::setupView(QTableView *view)
{
    for (int c = 0; c < COL_COUNT_ALL; ++c)
        view->setColumnHidden(c, isHiddenColumn(c));
    const QFontMetrics fm(view->font());
    for (const Width &w : kWidths)
        view->setColumnWidth(w.col, fm.horizontalAdvance(QLatin1String(w.sample)) + 25);
    fitNameColumn(view);
}

void QChekModel::fitNameColumn(QTableView *view)
{
    // Example: a view 800 wide whose fixed columns take 600 gives the name column 185. The column
    // never drops below 50.
    int rest = view->width() - 15;
    for (const Width &w : kWidths)
        rest -= view->columnWidth(w.col);
    view->setColumnWidth(COL_NAME, qMax(rest, 50));
}

void QChekModel::setCell(int row, int col, const QVariant &v)
{
    setData(index(row, col), v, Qt::EditRole);
}

QVariant QChekModel::cell(int row, int col) const
{
    return data(index(row, col), Qt::DisplayRole);
}

int QChekModel::findGoods(unsigned int id) const
{
    return m_rowOf.value(id, -1);
}

bool QChekModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // A value is cached only once the base model accepts it, and only for the roles that change
    // the shown data.
    if (!QStandardItemModel::setData(index, value, role))
        return false;
    if (role == Qt::EditRole || role == Qt::DisplayRole)
        cacheCell(index.row(), index.column(), value);
    return true;
}

void QChekModel::cacheCell(int row, int col, const QVariant &v)
{
    if (row < 0 || row >= m_amounts.size())
        return;
    Amounts &a = m_amounts[row];
    switch (col) {
    case COL_COST: a.cost = Fixed::cell(v, 2); break;
    case COL_SALE_ACT: a.saleAct = Fixed::cell(v, 2); break;
    case COL_SALE_CLN: a.saleCln = Fixed::cell(v, 2); break;
    // The bonus is read as an integer, so it stays right only while it is written as one; a money
    // text would cache 0.
    case COL_BONUS_PLUS: a.bonusPlus = v.toLongLong(); break;
    case COL_PAYM_BONUS: a.paymBonus = v.toBool(); break;
    default: break;
    }
}

qint64 QChekModel::quantity(int row) const { return Fixed::cell(cell(row, COL_COUNT), 3); }
qint64 QChekModel::price(int row) const { return Fixed::cell(cell(row, COL_PRICE), 2); }
qint64 QChekModel::cost(int row) const { return Fixed::cell(cell(row, COL_COST), 2); }
bool QChekModel::isPiece(int row) const { return cell(row, COL_TYPEGOOD).toBool(); }

void QChekModel::setQuantityCost(int row, const QVariant &qty, qint64 thousandths)
{
    setCell(row, COL_COUNT, qty);
    setCell(row, COL_COST, Fixed::money(Fixed::lineCost(price(row), thousandths)));
}

int QChekModel::enter(const ChekLine &line, qint64 weight)
{
    int row = findGoods(line.id);
    if (row >= 0) {
        if (isPiece(row)) {
            // Integer division drops any fraction: 2000 thousandths becomes 3 pieces, written as
            // the integer 3 and costed at 3000.
            const qint64 count = quantity(row) / 1000 + 1;
            setQuantityCost(row, count, count * 1000);
        } else {
            // Example: 1250 thousandths plus a weight of 500 gives 1750, written as a quantity
            // text.
            const qint64 w = quantity(row) + weight;
            setQuantityCost(row, Fixed::qty(w), w);
        }
        return row;
    }
    // The whole row in one insertion: one signal to the view, not 21.
    const qint64 qty = line.piece ? 1000 : weight;
    // Cells are in Col order: the discount starts at 0, the bonus at the integer 0, and the two
    // sale columns are empty.
    const QVariant cells[COL_COUNT_ALL] = {
        line.id, line.barcode, line.name, line.shortName, Fixed::money(line.priceKop),
        line.piece ? QVariant(1) : QVariant(Fixed::qty(weight)), Fixed::money(Fixed::lineCost(line.priceKop, qty)),
        0, line.piece, line.tax, line.paymBonus, line.discCalcBonus, line.rules, line.typeAction, line.actionName,
        line.val0, line.val1, line.val2, 0, QVariant(), QVariant()};
    QList<QStandardItem *> items;
    items.reserve(COL_COUNT_ALL);
    for (const QVariant &v : cells) {
        auto *item = new QStandardItem;
        if (v.isValid())
            item->setData(v, Qt::EditRole);
        items << item;
    }
    row = rowCount();
    // The items got their data before appendRow, so setData and cacheCell never saw them. The
    // cache entry is therefore filled here and appended before the row, and its other amounts
    // start at 0 like the cells.
    Amounts a;
    a.cost = Fixed::lineCost(line.priceKop, qty);
    a.paymBonus = line.paymBonus;
    m_amounts.append(a);
    m_rowOf.insert(line.id, row);
    appendRow(items);
    return row;
}

void QChekModel::incrementText(int row)
{
    if (row < 0 || row >= rowCount() || !isPiece(row))
        return;
    const qint64 count = quantity(row) / 1000 + 1;
    // Unlike enter, this writes the count as text.
    setQuantityCost(row, QString::number(count), count * 1000);
}

void QChekModel::cancel(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // The row and its id stay, so scanning the goods again finds this row and starts it over from
    // 0.
    setQuantityCost(row, QStringLiteral("0"), 0);
}

void QChekModel::clearLines()
{
    removeRows(0, rowCount());
    m_amounts.clear();
    m_rowOf.clear();
}

QChekModel::Totals QChekModel::totals()
{
    Totals t;
    for (int r = 0; r < m_amounts.size(); ++r) {
        Amounts &a = m_amounts[r];
        const qint64 disc = a.saleAct + a.saleCln;
        // COL_DISCOUNT is rewritten only when the sum has changed; shownDiscount starts at -1,
        // which forces the first write, even of 0.
        if (disc != a.shownDiscount) {
            setCell(r, COL_DISCOUNT, Fixed::money(disc));
            a.shownDiscount = disc;
        }
        // Cancelled rows add 0. bonusPayable is the full cost of the bonus-payable lines, before
        // any discount.
        t.cost += a.cost;
        t.discount += disc;
        if (a.paymBonus)
            t.bonusPayable += a.cost;
        t.bonusPlus += a.bonusPlus;
    }
    return t;
}
