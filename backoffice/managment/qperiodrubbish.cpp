#include "qperiodrubbish.h"

#include <QItemDelegate>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>

#include "qtab.h"
#include "regsaleunits.h"

using namespace RegSaleUnits;

namespace PeriodRubbish {

void setup(QStandardItemModel *model, QTableView *view, QItemDelegate *delegate)
{
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(true);
    QStringList headers{"id", "shcode", "tax", "  назва  ", "ціна", "кількість", "вартість"};
    QTab::InsertColumns(&headers, {}, model, view);
    for (int c = 0; c < 3; ++c)
        view->setColumnHidden(c, true);
}

void fill(QSqlDatabase *db, const QString &idShop, QStandardItemModel *model, QWidget *boxParent)
{
    // the goods' barcode is its lowest dk_shc code ('' without one)
    const QString sql = "SELECT goods_shop.id_goods,IFNULL((SELECT MIN(shtrihcod) FROM dk_shc WHERE "
                        "dk_shc.id_goods=goods.id),''),goods.tax,goods.name,goods.price FROM goods_shop LEFT JOIN "
                        "goods ON goods_shop.id_goods=goods.id WHERE goods.id_rules_goods=4 AND goods_shop.id_shop=?";
    QSqlQuery q(*db);
    q.prepare(sql);
    q.addBindValue(idShop);
    if (!q.exec()) {
        QMessageBox::critical(boxParent, "Помилка запиту!", "Помилка запиту:" + sql + "\n" + q.lastError().text());
        return;
    }
    while (q.next()) {
        const int row = model->rowCount();
        model->insertRow(row);
        const QStringList cells{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString(), moneyText(q.value(4).toLongLong()), "0.000", "0.00"};
        for (int c = 0; c < cells.size(); ++c)
            model->setData(model->index(row, c), cells.at(c), Qt::EditRole);
    }
}

void recalc(QStandardItemModel *model, const QModelIndex &index, qint64 *count, qint64 *sum)
{
    *count = 0;
    *sum = 0;
    if (!index.isValid())
        return;
    const int row = index.row();
    const qint64 quantity = thousandths(model->index(row, C_COUNT).data().toString());
    const qint64 price = kopecks(model->index(row, C_PRICE).data().toString());
    model->setData(model->index(row, C_COST), moneyText(lineCost(quantity, price)), Qt::EditRole);
    for (int r = 0; r < model->rowCount(); ++r) {
        *count += thousandths(model->index(r, C_COUNT).data().toString());
        *sum += kopecks(model->index(r, C_COST).data().toString());
    }
}

void editQuantity(QTableView *view, QStandardItemModel *model, const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QModelIndex cell = model->index(index.row(), C_COUNT);
    view->setCurrentIndex(cell);
    view->edit(cell);
}

QList<good_parm> collect(const QStandardItemModel *model)
{
    QList<good_parm> out;
    for (int r = model->rowCount() - 1; r >= 0; --r) {
        auto cell = [model, r](int c) { return model->index(r, c).data().toString(); };
        const qint64 count = thousandths(cell(C_COUNT));
        if (count == 0)
            continue;
        good_parm g;
        g.id = cell(C_ID);
        g.strihcode = cell(C_BARCODE);
        g.name = cell(C_NAME);
        g.count = QString::number(count);
        g.price = QString::number(kopecks(cell(C_PRICE)));
        g.tax = cell(C_TAX);
        g.summa = QString::number(kopecks(cell(C_COST)));
        g.cost = kopecks(cell(C_COST)) / 100.0;
        out << g;
    }
    return out;
}

} // namespace PeriodRubbish

void PeriodRubbishSale::takeRubbish(const QStandardItemModel *model, double cost, bool byCard)
{
    lstRubbish = PeriodRubbish::collect(model);
    const QString sum = QString::number(kopecks(QString::number(cost, 'f', 2)));
    if (byCard)
        rubbishSumCard = sum;
    else
        rubbishSumCash = sum;
}
