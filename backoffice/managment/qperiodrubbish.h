#pragma once
// What the back office's two period dialogs add to the shared rubbish table:
// its goods from the shop's assignments in the global database, and the
// goods lines handed to the period postings.
#include <QList>
#include <QString>

class QPeriodDialog;
class QSqlDatabase;
class QStandardItemModel;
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

    // The table's lines with a quantity and the cost paid, in kopecks.
    void takeRubbish(const QStandardItemModel *model, qint64 costKop, bool byCard);
};

namespace PeriodRubbish {

// One row per rule-4 goods of the shop; a failed query shows its box.
void fill(QSqlDatabase *db, const QString &idShop, QPeriodDialog *dialog, QWidget *boxParent);
// Lines with a quantity, the last table row first.
QList<good_parm> collect(const QStandardItemModel *model);

} // namespace PeriodRubbish
