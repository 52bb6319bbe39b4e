// Postings of the goods-movement tab and the deferred days.
#include "qregistersale.h"
#include "ui_qregistersale.h"

#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>

#include "qloadeduser.h"
#include "qmessevent.h"
#include "regsaleunits.h"

using namespace RegSaleUnits;

bool QRegisterSale::isCdCheks(QStandardItemModel *model)
{
    if (idKass.isEmpty() || idShop.isEmpty())
        return false;
    QString sql = "SELECT dat FROM cd_cheks WHERE id_shop=? AND cd_cheks.dat_close=0 GROUP BY dat ORDER BY dat";
    if (!model)
        sql += " LIMIT 1";
    else
        model->removeRows(0, model->rowCount());
    QSqlQuery q(*db);
    if (!execSql(q, sql, {idShop}, ZUV_PLACE))
        return false;
    bool any = false;
    while (q.next()) {
        any = true;
        if (!model)
            break;
        const QDate d = q.value(0).toDate();
        const int row = model->rowCount();
        model->insertRow(row);
        model->setData(model->index(row, 0), d.toString("dd-MM-yyyy"));
        model->setData(model->index(row, 1), d);
    }
    return any;
}

void QRegisterSale::sale() {}
void QRegisterSale::admission() {}
void QRegisterSale::moving() {}
void QRegisterSale::MovingAllGoods() {}
void QRegisterSale::LoadChekFromCd(QModelIndex) {}
void QRegisterSale::DelCdChek() {}
void QRegisterSale::pbOpenPeriod() {}
void QRegisterSale::pbClosePeriod() {}
bool QRegisterSale::VerifyChek() { return false; }
bool QRegisterSale::CloseCdChek(QSqlQuery &) { return true; }
quint32 QRegisterSale::writeChek(QString, QString, QString, QString, QString, QString) { return UINT_MAX; }
bool QRegisterSale::CloseZ_zvit() { return false; }
