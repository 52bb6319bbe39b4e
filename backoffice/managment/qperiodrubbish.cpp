/*
 * Fills and reads the rubbish table shared by the period dialogs. fill() selects the shop's rule-4
 * goods and passes the open query to the dialog's addRubbishRows, showing a box on a failed query
 * or on rows that could not be read. collect() walks the model from its last row up and turns each
 * row with a quantity into a good_parm of whole units, and takeRubbish() stores those lines with
 * the paid cost as either cash or card.
 */
#include "qperiodrubbish.h"

#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>

#include "qperioddialog.h"
#include "qsqlrun.h"
#include "fixedpoint.h"

namespace PeriodRubbish {

void fill(QSqlDatabase *db, const QString &idShop, QPeriodDialog *dialog, QWidget *boxParent)
{
    // the goods' barcode is its lowest dk_shc code ('' without one)
    const QString sql = "SELECT goods_shop.id_goods,IFNULL((SELECT MIN(shtrihcod) FROM dk_shc WHERE "
                        "dk_shc.id_goods=goods.id),''),goods.tax,goods.name,goods.price FROM goods_shop LEFT JOIN "
                        "goods ON goods_shop.id_goods=goods.id WHERE goods.id_rules_goods=4 AND goods_shop.id_shop=?";
    QSqlQuery q(*db);
    if (!SqlRun::exec(q, sql, {idShop})) {
        QMessageBox::critical(boxParent, QPeriodDialog::tr("Помилка запиту!"),
                              SqlRun::errorText(SqlRun::Form::PeriodBox, sql, q.lastError()));
        return;
    }
    QString unread;
    // On false, the text put into unread goes into the box in place of a database error.
    if (!dialog->addRubbishRows(q, &unread))
        QMessageBox::critical(boxParent, QPeriodDialog::tr("Помилка запиту!"), SqlRun::errorText(sql, unread));
}

QList<good_parm> collect(const QStandardItemModel *model)
{
    QList<good_parm> out;
    for (int r = model->rowCount() - 1; r >= 0; --r) {
        auto cell = [model, r](int c) { return model->index(r, c).data().toString(); };
        // The quantity is taken at three decimals, so "1.25" gives 1250; a row that rounds to 0 is
        // skipped.
        const qint64 count = Fixed::rounded(cell(QPeriodDialog::C_COUNT), 3);
        if (count == 0)
            continue;
        good_parm g;
        g.id = cell(QPeriodDialog::C_ID);
        g.strihcode = cell(QPeriodDialog::C_BARCODE);
        g.name = cell(QPeriodDialog::C_NAME);
        g.count = QString::number(count);
        // Price and sum are taken at two decimals, so "12.34" becomes "1234".
        g.price = QString::number(Fixed::rounded(cell(QPeriodDialog::C_PRICE), 2));
        g.tax = cell(QPeriodDialog::C_TAX);
        g.summa = QString::number(Fixed::rounded(cell(QPeriodDialog::C_COST), 2));
        // the line's own member is in hryvnias; nothing posts from it
        g.cost = Fixed::rounded(cell(QPeriodDialog::C_COST), 2) / 100.0;
        out << g;
    }
    return out;
}

} // namespace PeriodRubbish

void PeriodRubbishSale::takeRubbish(const QStandardItemModel *model, qint64 costKop, bool byCard)
{
    lstRubbish = PeriodRubbish::collect(model);
    const QString sum = QString::number(costKop);
    // Only one of the two sums is set per call; the other keeps its previous value, "0" unless set
    // earlier.
    if (byCard)
        rubbishSumCard = sum;
    else
        rubbishSumCash = sum;
}
