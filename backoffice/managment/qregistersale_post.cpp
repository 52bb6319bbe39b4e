// Postings of the goods-movement tab and the deferred days.
#include "qregistersale.h"
#include "ui_qregistersale.h"

#include <QBrush>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>

#include "journaltables.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qmessdlg.h"
#include "qpayment.h"
#include "fixedpoint.h"
using namespace zuvjournal;

namespace {

// The parts of a stock update by goods line: one line's CASE branch, and the
// shop's rows of the goods listed (marks: "?,?,...").
QString whenGoods() { return QStringLiteral(" WHEN %1=? THEN ?").arg(zuvjournal::stock(ST_GOODS)); }
QString stockOfShop(const QString &marks)
{
    return QStringLiteral(" ELSE 0 END WHERE %1=? AND %2 IN (%3)")
        .arg(zuvjournal::stock(ST_SHOP), zuvjournal::stock(ST_GOODS), marks);
}

} // namespace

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


// ---- sale -------------------------------------------------------------------

bool QRegisterSale::VerifyChek()
{
    const int rows = modelChek->rowCount();
    const int cols = modelChek->columnCount();
    bool result = true;
    for (int r = rows - 1; r >= 0; --r) {
        const bool over = Fixed::rounded(modelChek->index(r, C_COUNT).data().toString(), 3)
                          > Fixed::rounded(modelChek->index(r, C_HALL).data().toString(), 3);
        if (over)
            result = false;
        for (int c = 0; c < cols; ++c)
            modelChek->setData(modelChek->index(r, c), QBrush(over ? Qt::red : Qt::white), Qt::BackgroundRole);
    }
    return result;
}

void QRegisterSale::sale()
{
    ui->lb_mes->hide();
    if (!mayWrite())
        return;
    if (!VerifyChek()) {
        QMessageBox::warning(this, "Порпередження!",
                             "Не достатньо товару для закриття чеку.\nПрийміть товар та перемістіть в зал.",
                             QMessageBox::Ok);
        return;
    }
    qint64 sum = 0;
    qint64 disc = 0;
    saleTotals(&sum, &disc);
    if (sum == 0) {
        QMessageBox::warning(this, "Попередження", "Сума по чеку рівна 0.00!", QMessageBox::Ok);
        return;
    }
    QPayment pay(Fixed::money(disc), Fixed::money(sum), false, this, 0);
    if (pay.exec() != 1)
        return;
    if (writeChek(QString::number(disc), pay.sum_with_disc, pay.paym_cash, pay.paym_card, pay.paym_cert, "0.00")
        == UINT_MAX)
        return;
    clearDocument();
    seerch(QString());
    ui->sp_discount->setValue(0);
    ui->sp_sum->setValue(0);
    ui->sp_disc_action->setValue(0);
}

bool QRegisterSale::CloseCdChek(QSqlQuery &query)
{
    if (dateCdChek.isNull())
        return true;
    // the list row goes once the posting is committed (removeCdDay)
    return execSql(query, "UPDATE cd_cheks SET dat_close=? WHERE id_shop=? AND dat=?",
                   {ui->de_datezvit->date(), idShop, dateCdChek}, ZUV_PLACE);
}

void QRegisterSale::removeCdDay(const QDate &day)
{
    for (int r = 0; r < modelCdChek->rowCount(); ++r)
        if (modelCdChek->index(r, 1).data().toDate() == day) {
            modelCdChek->removeRow(r);
            return;
        }
}

quint32 QRegisterSale::writeChek(QString sumdisc, QString paysum, QString paycash, QString paycard, QString paycert,
                                 QString paybezn3)
{
    if (!mayWrite())
        return UINT_MAX;
    // Amounts come as kopecks in decimal text; written from checked numbers.
    const qint64 disc = Fixed::rounded(sumdisc, 0);
    const qint64 pSum = Fixed::rounded(paysum, 0);
    const qint64 pCash = Fixed::rounded(paycash, 0);
    const qint64 pCard = Fixed::rounded(paycard, 0);
    const qint64 pCert = Fixed::rounded(paycert, 0);
    const qint64 pBezn3 = Fixed::rounded(paybezn3, 0);
    const QDateTime when = workDateTime();
    const QString stamp = when.toString("yyyyMMddhhmmss");
    quint32 number = UINT_MAX;

    const bool posted = runPosting([&](QSqlQuery &q) {
        const int n = modelChek->rowCount();
        QString idChek, z;
        if (!takeNumbers(&idChek, &z))
            return false;
        const QVariantList head{idShop, idKass, z, idChek, user ? user->idUser : 0, stamp};

        QString insert = insertHead(ChainJournal, {CH_SHOP, CH_KASS, CH_ZVIT, CH_CHEK, CH_USER, CH_TIME, CH_TYPE,
                                                   CH_POSITION, CH_ITEM, CH_NAME, CH_COUNT, CH_PRICE, CH_SUMMA, CH_TAX,
                                                   CH_DIS_BON_BEZ2, CH_BONUS_PLUS, CH_CODE, CH_FLAG, CH_ACTION,
                                                   CH_SUMDISC});
        QVariantList values;
        QString stock =
            QStringLiteral("UPDATE %1 SET %2=%2-CASE").arg(QLatin1String(kStockTable), zuvjournal::stock(ST_SHOWROOM));
        QVariantList stockValues;
        QStringList goodsIds;
        qint64 turnover[6] = {0, 0, 0, 0, 0, 0};
        for (int r = 0; r < n; ++r) {
            auto cell = [this, r](int c) { return modelChek->index(r, c).data(); };
            const qint64 count = Fixed::rounded(cell(C_COUNT).toString(), 3);
            const qint64 cost = Fixed::rounded(cell(C_COST).toString(), 2);
            const qint64 tax = cell(C_TAX).toLongLong();
            const QVariant goodsId = cell(C_ID).toUInt();
            insert += QStringLiteral("(?,?,?,?,?,?,%1,?,?,(SELECT name FROM goods WHERE id=?),?,?,?,?,0,?,?,?,?,?),")
                          .arg(kindText(TC_SALE));
            values << head << r << goodsId << goodsId << count << Fixed::rounded(cell(C_PRICE).toString(), 2)
                   << cost << tax
                   << int(cell(C_DISK).toBool())
                   << QString("%1").arg(cell(C_BARCODE).toString()) // '' rather than NULL without a barcode
                   << int(cell(C_TYPE).toBool())
                   << cell(C_ACT_TYPE).toUInt() << Fixed::rounded(cell(C_DISC).toString(), 2);
            if (tax >= 1 && tax <= 5)
                turnover[tax] += cost;
            stock += whenGoods();
            stockValues << goodsId << count;
            goodsIds << "?";
        }
        stock += stockOfShop(goodsIds.join(','));
        stockValues << idShop;
        for (int r = 0; r < n; ++r)
            stockValues << modelChek->index(r, C_ID).data().toUInt();
        const bool withDisc = disc != 0;
        if (withDisc) {
            QSqlQuery client(*db);
            execSql(client, "INSERT IGNORE INTO clients(id,fiksed,group_shop) VALUES(1,1,1)", {}, ZUV_PLACE);
            insert += QStringLiteral("(?,?,?,?,?,?,%1,?,1,'',0,(SELECT procent.discount FROM procent LEFT JOIN "
                                     "clients ON clients.id_procent=procent.id WHERE clients.id=1),?,0,0,0,NULL,0,0,0),")
                          .arg(kindText(TC_DISCOUNT));
            values << head << n + 1 << disc;
        }
        insert += QStringLiteral("(?,?,?,?,?,?,%1,?,?,'',?,?,?,?,?,0,NULL,0,0,0)").arg(kindText(TC_PAYMENT));
        values << head << (withDisc ? n + 2 : n + 1) << (withDisc ? 1 : 0) << pBezn3 << pCash << pSum << pCard
               << pCert;
        if (!execSql(q, insert, values, ZUV_PLACE) || (n > 0 && !execSql(q, stock, stockValues, ZUV_PLACE)))
            return false;
        const QString shift = "UPDATE z_zvit  SET Oborot_A=Oborot_A+?,Oborot_B=Oborot_B+?,Oborot_V=Oborot_V+?,"
                              "Oborot_G=Oborot_G+?,Oborot_D=Oborot_D+?,cash=cash+?,beznal_1=beznal_1+?,"
                              "beznal_2=beznal_2+?,beznal_3=beznal_3+?,count_cheks=count_cheks+1,"
                              "count_chek_diskount=count_chek_diskount+?,summ_diskount=summ_diskount+? "
                              "WHERE id_zzvit=? AND id_kass=?";
        if (!execSql(q, shift,
                     {turnover[1], turnover[2], turnover[3], turnover[4], turnover[5], pCash, pCard, pCert, pBezn3,
                      withDisc ? 1 : 0, disc, getIdZ(), idKass},
                     ZUV_PLACE))
            return false;
        if (q.numRowsAffected() != 1) {
            reportQuery(shift, "Зміну " + getIdZ() + " не знайдено", ZUV_PLACE);
            return false;
        }
        if (!CloseCdChek(q))
            return false;
        number = idChek.toUInt();
        return true;
    });
    if (!posted)
        return UINT_MAX;
    if (!dateCdChek.isNull()) {
        // the day is closed: a later sale must not stamp it again
        removeCdDay(dateCdChek);
        dateCdChek = QDate();
    }
    return number;
}

// ---- deferred days ----------------------------------------------------------

void QRegisterSale::clearDocument()
{
    modelChek->removeRows(0, modelChek->rowCount());
    // an empty document is no deferred day any more
    dateCdChek = QDate();
}

void QRegisterSale::LoadChekFromCd(QModelIndex)
{
    ui->lb_mes->hide();
    const QModelIndex current = ui->tv_cd_chek->currentIndex();
    if (!current.isValid())
        return;
    if (modelChek->rowCount() > 0) {
        if (QMessageBox::question(this, "Відмінити?", "Є не проведені операції.\nВідмінити їх?",
                                  QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
        clearDocument();
    }
    dateCdChek = modelCdChek->index(current.row(), 1).data().toDate();
    const QString sql = goodsColumnsSql()
                        + ",cd_cheks.count FROM cd_cheks LEFT JOIN goods_shop ON goods_shop.id_goods=cd_cheks.id_good"
                          " LEFT JOIN goods ON goods.id=goods_shop.id_goods  LEFT JOIN dk_shc ON goods.id=dk_shc.id_goods"
                          "  LEFT JOIN action ON goods_shop.id_action=action.id"
                          " LEFT JOIN shops ON shops.id=goods_shop.id_shop"
                          "  WHERE goods_shop.id_shop=:id_shop AND cd_cheks.id_shop=:id_shop"
                          "  AND cd_cheks.dat=:dts AND cd_cheks.dat_close=0 GROUP BY goods.id";
    QSqlQuery q(*db);
    bool ok = q.prepare(sql);
    if (ok) {
        bindGoodsValues(q);
        q.bindValue(":dts", dateCdChek);
        ok = q.exec();
    }
    if (!ok) {
        reportQuery(sql, q.lastError().text(), ZUV_PLACE);
        return;
    }
    while (q.next()) {
        const QVariantList g = goodsCells(q);
        const bool piece = q.value(6).toBool();
        const qint64 count = q.value(16).toLongLong();
        const qint64 price = q.value(9).toLongLong();
        QVariantList cells = g.mid(0, 9);
        cells << (piece ? QVariant(qint64(Fixed::divRound(count, 1000))) : QVariant(Fixed::text(count, 3)));
        cells << g.mid(10, 5);
        cells << Fixed::money(price) << Fixed::money(Fixed::lineCost(price, count)) << QVariant();
        const int row = modelChek->rowCount();
        modelChek->insertRow(row);
        for (int c = 0; c < cells.size(); ++c)
            modelChek->setData(modelChek->index(row, c), cells.at(c), Qt::EditRole);
        modelChek->setData(modelChek->index(row, C_DISC), calcDiscRow(row), Qt::EditRole);
    }
    ui->tv_listgoods->selectRow(0);
    calcsumm();
}

void QRegisterSale::DelCdChek()
{
    if (!mayWrite())
        return;
    const QModelIndex current = ui->tv_cd_chek->currentIndex();
    if (!current.isValid()) {
        QMessageBox::warning(this, "Попередження.", "Чек не вибрано.\nВиберіть чек для видалення", QMessageBox::Ok);
        return;
    }
    const QString text = modelCdChek->index(current.row(), 0).data().toString();
    if (QMessageBox::question(this, "Видалити?", "Видалити чек за " + text, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const QDate day = modelCdChek->index(current.row(), 1).data().toDate();
    QSqlQuery q(*db);
    if (!execSql(q, "UPDATE cd_cheks SET dat_close=? WHERE id_shop=? AND dat=?", {ui->de_datezvit->date(), idShop, day},
                 ZUV_PLACE))
        return;
    modelCdChek->removeRow(current.row());
    // only the loaded day's deletion drops the document
    if (!dateCdChek.isNull() && dateCdChek == day) {
        clearDocument();
        calcsumm();
    }
}

// ---- admission and moves ------------------------------------------------------

void QRegisterSale::admission()
{
    if (!mayWrite())
        return;
    if (ui->cb_app_with->currentText().isEmpty()) {
        QMessageBox::warning(this, "Попередження!", "Виберіть постачальника", QMessageBox::Ok);
        return;
    }
    ui->lb_mes->hide();
    const int n = modelChek->rowCount();
    if (n == 0)
        return;
    const QString stamp = workDateTime().toString("yyyyMMddhhmmss");
    const QString supplier = ui->cb_app_with->currentData().toString();
    runPosting(
        [&](QSqlQuery &q) {
            QString idChek, z;
            if (!takeNumbers(&idChek, &z))
                return false;
            QString stock =
                QStringLiteral("UPDATE %1 SET %2=%2+CASE").arg(QLatin1String(kStockTable), zuvjournal::stock(ST_STORE));
            QVariantList stockValues;
            QString insert = insertHead(ChainJournal, {CH_SHOP, CH_KASS, CH_ZVIT, CH_CHEK, CH_USER, CH_TYPE, CH_TIME,
                                                       CH_TAX, CH_POSITION, CH_ITEM, CH_NAME, CH_COUNT, CH_FLAG, CH_CODE,
                                                       CH_PRICE});
            QVariantList values;
            QStringList ids;
            QVariantList idValues;
            for (int r = 0; r < n; ++r) {
                auto cell = [this, r](int c) { return modelChek->index(r, c).data(); };
                const QVariant goodsId = cell(C_ID).toUInt();
                const qint64 received = Fixed::rounded(cell(C_COUNT).toString(), 3);
                stock += whenGoods();
                stockValues << goodsId << received;
                ids << "?";
                idValues << goodsId;
                insert += QString(r ? "," : "") + "(?,?,?,?,?,?,?,?,?,?,(SELECT name FROM goods WHERE id=?),?,?,?,?)";
                values << idShop << idKass << z << idChek << (user ? user->idUser : 0) << uint(TC_ADMISSION) << stamp
                       << supplier << r
                       << goodsId << goodsId << received << int(cell(C_TYPE).toBool())
                       << QString("%1").arg(cell(C_BARCODE).toString()) << Fixed::rounded(cell(C_DOC).toString(), 3);
            }
            stock += stockOfShop(ids.join(','));
            stockValues << idShop << idValues;
            return execSql(q, stock, stockValues, ZUV_PLACE) && execSql(q, insert, values, ZUV_PLACE);
        },
        true);
    idZBackup = idZ;
    clearDocument();
    for (QDoubleSpinBox *b : {ui->sp_disc_action, ui->sp_discount, ui->sp_sum, ui->sp_all_count, ui->sp_all_countdoc})
        b->setValue(0);
    seerch(QString());
}

void QRegisterSale::moving()
{
    if (!mayWrite())
        return;
    if (lstMoving.isEmpty())
        return;
    const QString stamp = workDateTime().toString("yyyyMMddhhmmss");
    runPosting(
        [&](QSqlQuery &q) {
            QString idChek, z;
            if (!takeNumbers(&idChek, &z))
                return false;
            // Relative to what is stored now, so that another writer's change
            // in between is kept; a missing row starts from the shown counts.
            const QString stock =
                QStringLiteral("INSERT INTO %1(%2,%3,%4,%5) VALUES(?,?,?,?) ON DUPLICATE KEY UPDATE %4=%4+?,%5=%5-?")
                    .arg(QLatin1String(kStockTable), zuvjournal::stock(ST_SHOP), zuvjournal::stock(ST_GOODS),
                         zuvjournal::stock(ST_SHOWROOM), zuvjournal::stock(ST_STORE));
            QString insert = insertHead(ChainJournal, {CH_SHOP, CH_KASS, CH_ZVIT, CH_CHEK, CH_USER, CH_TYPE, CH_TIME,
                                                       CH_POSITION, CH_ITEM, CH_NAME, CH_COUNT, CH_PRICE, CH_FLAG,
                                                       CH_CODE, CH_TAX});
            QVariantList values;
            for (int i = 0; i < lstMoving.size(); ++i) {
                const good_moving *m = lstMoving.at(i);
                const qint64 moved = m->countMove.toLongLong();
                const qint64 delta = m->toShowroom == "1" ? moved : -moved;
                if (!execSql(q, stock,
                             {idShop, m->idGood, m->newShowroom.toLongLong(), m->newSyllable.toLongLong(), delta, delta},
                             ZUV_PLACE))
                    return false;
                insert += QString(i ? "," : "") + "(?,?,?,?,?,?,?,?,?,(SELECT name FROM goods WHERE id=?),?,?,0,?,?)";
                values << idShop << idKass << z << idChek << (user ? user->idUser : 0) << uint(TC_MOVING) << stamp << i
                       << m->idGood
                       << m->idGood << moved << moved << QString("%1").arg(m->barcode) << m->toShowroom.toInt();
            }
            return execSql(q, insert, values, ZUV_PLACE);
        },
        true);
    idZBackup = idZ;
    qDeleteAll(lstMoving);
    lstMoving.clear();
    seerchmoving(QString());
}

void QRegisterSale::MovingAllGoods()
{
    if (!mayWrite())
        return;
    const QString stamp = workDateTime().toString("yyyyMMddhhmmss");
    const bool posted = runPosting([&](QSqlQuery &q) {
        if (!execSql(q, "SELECT @ch_pos:=-1", {}, ZUV_PLACE))
            return false;
        QString idChek, z;
        if (!takeNumbers(&idChek, &z))
            return false;
        // the goods' barcode: its lowest dk_shc code, '' without one
        const QString insert =
            insertInto(ChainJournal, {CH_SHOP, CH_KASS, CH_ZVIT, CH_CHEK, CH_USER, CH_TYPE, CH_TIME, CH_POSITION,
                                      CH_ITEM, CH_NAME, CH_COUNT, CH_PRICE, CH_FLAG, CH_CODE, CH_TAX})
            + QStringLiteral(" (SELECT ?,?,?,?,?,?,?,@ch_pos:=@ch_pos+1, %1.%2,goods.name,%1.%3,%1.%3,0,"
                             "IFNULL((SELECT MIN(shtrihcod) FROM dk_shc WHERE dk_shc.id_goods=goods.id),''),1 FROM %1 "
                             "LEFT JOIN goods ON %1.%2=goods.id WHERE %1.%3>0 AND %1.%4=?)")
                  .arg(QLatin1String(kStockTable), zuvjournal::stock(ST_GOODS), zuvjournal::stock(ST_STORE),
                       zuvjournal::stock(ST_SHOP));
        const QString toHall = QStringLiteral("UPDATE %1 SET %2=%2+%3, %3=0 WHERE %4=?")
                                   .arg(QLatin1String(kStockTable), zuvjournal::stock(ST_SHOWROOM),
                                        zuvjournal::stock(ST_STORE), zuvjournal::stock(ST_SHOP));
        return execSql(q, insert, {idShop, idKass, z, idChek, user ? user->idUser : 0, uint(TC_MOVING), stamp, idShop},
                       ZUV_PLACE)
               && execSql(q, toHall, {idShop}, ZUV_PLACE);
    });
    if (!posted)
        return;
    qDeleteAll(lstMoving);
    lstMoving.clear();
    seerchmoving(QString());
}

// ---- shift closing --------------------------------------------------------------

bool QRegisterSale::CloseZ_zvit()
{
    if (!mayWrite())
        return false;
    const QString stamp = workDateTime().toString("yyyyMMddhhmmss");
    if (ui->sp_day->value() == ui->sp_day->maximum()) {
        const int answer = QMessDlg::quest(this, "закрити?",
                                           "Ви збираєтесь закрити зміну\nв останні день періоду.\nЗакрити період перед "
                                           "закриттям зміни?",
                                           "Закрити період та зміну", "Закрити тільки зміну", "Відмінити закриття", "");
        if (answer == 2)
            return false;
        if (answer == 0 && !ClosePeriod())
            return false;
    }
    qint64 cash = 0;
    {
        QSqlQuery q(*db);
        q.prepare("SELECT cash FROM z_zvit WHERE id_kass=? AND id_zzvit=?");
        q.addBindValue(idKass);
        q.addBindValue(idZ);
        if (q.exec() && q.next())
            cash = q.value(0).toLongLong();
    }
    QPayment pay("0.00", "0.00", true, this, int(cash));
    if (pay.exec() == 0)
        return false;
    const bool closed = runPosting([&](QSqlQuery &q) {
        QString idChek;
        if (!takeNumbers(&idChek, nullptr))
            return false;
        const QString insert =
            insertInto(ChainJournal, {CH_SHOP, CH_KASS, CH_ZVIT, CH_CHEK, CH_POSITION, CH_USER, CH_TYPE, CH_SUMMA,
                                      CH_TIME})
            + "SELECT ?,?,?,?,0,?,?,CAST(Oborot_A AS SIGNED)+Oborot_B+Oborot_V+Oborot_G+Oborot_D-summ_diskount,? FROM "
              "z_zvit WHERE id_zzvit=? AND id_kass=?";
        if (!execSql(q, insert,
                     {idShop, idKass, idZ, idChek, user ? user->idUser : 0, uint(TC_ZREPORT), stamp, idZ, idKass},
                     ZUV_PLACE))
            return false;
        const QString update = "UPDATE z_zvit SET count_cheks=?,count_chek_diskount=?,count_position_canc=?,"
                               "count_chek_canc=?,vnesenia=?,viluchenia=?,data_time=? WHERE id_kass=? AND id_zzvit=?";
        if (!execSql(q, update,
                     {Fixed::rounded(pay.count_chek_sale, 0), Fixed::rounded(pay.chek_with_disc, 0),
                      Fixed::rounded(pay.pos_anul, 0), Fixed::rounded(pay.chek_anul, 0),
                      Fixed::rounded(pay.cash_in, 0), Fixed::rounded(pay.cash_out, 0), stamp, idKass, idZ},
                     ZUV_PLACE))
            return false;
        // a shift row that is gone would close nothing while reporting success
        if (q.numRowsAffected() != 1) {
            reportQuery(update, "Зміну " + idZ + " не знайдено", ZUV_PLACE);
            return false;
        }
        return true;
    });
    if (!closed)
        return false;
    idZ.clear();
    idZBackup.clear();
    return true;
}
