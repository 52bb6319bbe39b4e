#pragma once
// What the back office's two period dialogs share: the goods line handed to
// the period postings, and the rubbish table (the shop's write-off goods,
// their quantities and costs).
#include <QList>
#include <QString>

class QItemDelegate;
class QModelIndex;
class QSqlDatabase;
class QStandardItemModel;
class QTableView;
class QWidget;

struct good_parm {
    QString id;
    QString strihcode;
    QString name;
    QString count; // thousandths
    QString price; // kopecks
    QString tax;
    QString summa; // kopecks
    double cost = 0;
};

// The rubbish sale a period dialog hands to its posting: the lines (the
// last table row first) and what was paid, in kopecks, in cash or by card.
struct PeriodRubbishSale {
    QList<good_parm> lstRubbish;
    QString rubbishSumCash = "0";
    QString rubbishSumCard = "0";

    // The table's lines with a quantity and their cost as shown (hryvnias).
    void takeRubbish(const QStandardItemModel *model, double cost, bool byCard);
};

namespace PeriodRubbish {

enum Col { C_ID = 0, C_BARCODE = 1, C_TAX = 2, C_NAME = 3, C_PRICE = 4, C_COUNT = 5, C_COST = 6 };

// Seven columns, the first three hidden; editing only through the delegate.
void setup(QStandardItemModel *model, QTableView *view, QItemDelegate *delegate);
// One row per rule-4 goods of the shop; a failed query shows its box.
void fill(QSqlDatabase *db, const QString &idShop, QStandardItemModel *model, QWidget *boxParent);
// After a quantity edit: the row's cost, then the totals over all rows
// (thousandths, kopecks); an invalid index gives 0 and 0.
void recalc(QStandardItemModel *model, const QModelIndex &index, qint64 *count, qint64 *sum);
// A double click anywhere on a row opens its quantity editor.
void editQuantity(QTableView *view, QStandardItemModel *model, const QModelIndex &index);
// Lines with a quantity, the last table row first.
QList<good_parm> collect(const QStandardItemModel *model);

} // namespace PeriodRubbish
