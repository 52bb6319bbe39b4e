// Opening and closing of a shop's stock period of weighed second-hand goods.
#include "qregistersale.h"
#include "ui_qregistersale.h"

#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>

#include "qcloseperiod.h"
#include "journaltables.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qopenperiod.h"
#include "fixedpoint.h"
using namespace zuvjournal;

namespace {

// One cheks row of a period document after the five common columns: number,
// position, kind, goods, count, price, type, barcode, summa, tax. The name is
// the goods' own ('' for none).
const char *kRecord = "(?,?,?,?,?,?,?,?,?,IFNULL((SELECT name FROM goods WHERE id=?),''),?,?,?,?,?,?)";
QString insertPeriod()
{
    return insertHead(ChainJournal, {CH_SHOP, CH_KASS, CH_ZVIT, CH_USER, CH_TIME, CH_CHEK, CH_POSITION, CH_TYPE,
                                     CH_ITEM, CH_NAME, CH_COUNT, CH_PRICE, CH_FLAG, CH_CODE, CH_SUMMA, CH_TAX});
}

// "UPDATE goods_shop SET <set> WHERE id_shop=? AND id_goods<goods>"; in set
// "{hall}" stands for the hall count, "{store}" for the store count, "{goods}"
// for the goods id.
QString stockUpdate(QString set, const QString &goods)
{
    set.replace(QLatin1String("{hall}"), zuvjournal::stock(ST_SHOWROOM))
        .replace(QLatin1String("{store}"), zuvjournal::stock(ST_STORE))
        .replace(QLatin1String("{goods}"), zuvjournal::stock(ST_GOODS));
    return QStringLiteral("UPDATE %1 SET ").arg(QLatin1String(kStockTable)) + set
           + QStringLiteral(" WHERE %1=? AND %2").arg(zuvjournal::stock(ST_SHOP), zuvjournal::stock(ST_GOODS)) + goods;
}

void addRecord(QString *insert, QVariantList *values, const QVariantList &head, const QVariantList &row)
{
    if (!values->isEmpty())
        *insert += ",";
    *insert += kRecord;
    // the goods id twice: its column and the name's sub-select
    *values << head << row.mid(0, 4) << row.at(3) << row.mid(4);
}

} // namespace

struct QRegisterSale::PeriodBatch {
    qint64 n = 0;
    QVariantList head;
    QString insert = insertPeriod();
    QVariantList values;
    void add(const QVariantList &row) { addRecord(&insert, &values, head, row); }
};

bool QRegisterSale::postPeriod(const std::function<bool(QSqlQuery &, PeriodBatch &)> &body)
{
    const QString stamp = workDateTime().toString("yyyyMMddhhmmss");
    return runPosting([&](QSqlQuery &q) {
        QString first, z;
        if (!takeNumbers(&first, &z))
            return false;
        PeriodBatch batch;
        batch.n = first.toLongLong();
        batch.head = {idShop, idKass, z, user ? user->idUser : 0, stamp};
        return body(q, batch) && execSql(q, batch.insert, batch.values, ZUV_PLACE);
    });
}

bool QRegisterSale::readPeriodGoods(QString ids[4], qint64 *hall2, qint64 *stock2, qint64 *hall3)
{
    const QString sql = "SELECT COUNT(*),goods.id_rules_goods,MIN(goods_shop.count_showroom),"
                        "MIN(goods_shop.count_syllable),MIN(goods.id) FROM goods_shop LEFT JOIN goods ON "
                        "goods_shop.id_goods=goods.id WHERE (goods.id_rules_goods=2 OR goods.id_rules_goods=3) AND "
                        "goods_shop.id_shop=? GROUP BY goods.id_rules_goods";
    QSqlQuery q(*db);
    if (!execSql(q, sql, {idShop}, ZUV_PLACE))
        return false;
    int groups = 0;
    while (q.next()) {
        ++groups;
        const int rule = q.value(1).toInt();
        if (q.value(0).toInt() != 1) {
            ZUV_POST(receiver, MSG_WARNING, "На магазині повинен бути тільки один товар з типом:" + QString::number(rule));
            return false;
        }
        if (rule == 2) {
            *hall2 = q.value(2).toLongLong();
            *stock2 = q.value(3).toLongLong();
        } else {
            *hall3 = q.value(2).toLongLong();
        }
        ids[rule] = q.value(4).toString();
    }
    if (groups != 2) {
        ZUV_POST(receiver, MSG_WARNING,
                 "Не знайдено товар \"Секонд\" з правилами 2 або 3, для даного магазину.\nСтворіть товар та додайте "
                 "його до магазину\nабо встановіть кількість днів для магазину 1.");
        return false;
    }
    return true;
}

bool QRegisterSale::writeRubbishSale(QSqlQuery &q, PeriodBatch &batch, qint64 number, const PeriodRubbishSale &sale)
{
    const QList<good_parm> &lines = sale.lstRubbish;
    qint64 turnover[6] = {0, 0, 0, 0, 0, 0};
    int pos = 0;
    // the dialog's table order: the list holds its last row first
    for (int i = lines.size() - 1; i >= 0; --i) {
        const good_parm &g = lines.at(i);
        const int tax = g.tax.toInt();
        batch.add({number, pos++, uint(TC_SALE), g.id.toUInt(), g.count.toLongLong(), g.price.toLongLong(), 0,
                   QString("%1").arg(g.strihcode), g.summa.toLongLong(), tax});
        if (tax >= 1 && tax <= 5)
            turnover[tax] += g.summa.toLongLong();
    }
    const qint64 cashKop = sale.rubbishSumCash.toLongLong();
    const qint64 cardKop = sale.rubbishSumCard.toLongLong();
    batch.add({number, pos, uint(TC_PAYMENT), 0, cardKop, cashKop, 0, QString(""), cashKop + cardKop, 0});
    const QString shift = "UPDATE z_zvit SET  Oborot_A=Oborot_A+?,Oborot_B=Oborot_B+?,Oborot_V=Oborot_V+?,"
                          "Oborot_G=Oborot_G+?,Oborot_D=Oborot_D+?,cash=cash+?,beznal_1=beznal_1+0,beznal_2=beznal_2+0,"
                          "beznal_3=beznal_3+?,count_cheks=count_cheks+1 WHERE id_zzvit=? AND id_kass=?";
    if (!execSql(q, shift,
                 {turnover[1], turnover[2], turnover[3], turnover[4], turnover[5], cashKop, cardKop, getIdZ(), idKass},
                 ZUV_PLACE))
        return false;
    if (q.numRowsAffected() != 1) {
        reportQuery(shift, "Зміну " + getIdZ() + " не знайдено", ZUV_PLACE);
        return false;
    }
    return true;
}

bool QRegisterSale::periodDayAllowed(bool opening)
{
    const bool onDay = opening ? ui->sp_day->value() == 1 : ui->sp_day->value() == ui->sp_day->maximum();
    if (!onDay) {
        QMessageBox::warning(this, "Попередження?",
                             opening ? "Період не може бути відкритий\nне в перший день!"
                                     : "Період не може бути закритий\nне в останній день!");
        return false;
    }
    if (ui->sp_day->maximum() < 2) {
        QMessageBox::warning(this, "Попередження?",
                             QString("В даному магазині періодичність один день.\nПеріод не може бути ")
                                 + (opening ? "відкритий" : "закритий"));
        return false;
    }
    return true;
}

bool QRegisterSale::OpenPeriod()
{
    if (!mayWrite())
        return false;
    if (!periodDayAllowed(true))
        return false;
    QOpenPeriod dlg(db, idShop, parentWgt);
    QString ids[4];
    qint64 hall2 = 0, stock2 = 0, hall3 = 0;
    if (!readPeriodGoods(ids, &hall2, &stock2, &hall3))
        return false;
    dlg.countShowroom = int(hall2);
    dlg.countSyllable = int(stock2);
    if (dlg.exec() != 1)
        return false;
    return postPeriod([&](QSqlQuery &q, PeriodBatch &b) {
        const qint64 n = b.n;
        const QString g2 = ids[2], g3 = ids[3];
        if (!dlg.weightSyllable.isEmpty()) {
            b.add({n, 0, uint(TC_ADMISSION), g2, dlg.weightSyllable.toLongLong(),
                   dlg.weightSyllableDoc.toLongLong(), 0, "0", 0,
                   dlg.idSupplier.toLongLong()});
            if (!execSql(q, stockUpdate("{store}={store}+?", "=?"),
                         {dlg.weightSyllable.toLongLong(), idShop, g2}, ZUV_PLACE))
                return false;
        }
        int pos = 0;
        if (!dlg.weightLuxPostponed.isEmpty()) {
            b.add({n + 1, pos++, uint(TC_MOVING), g2, dlg.weightLuxPostponed.toLongLong(),
                   dlg.weightLuxPostponedDoc.toLongLong(),
                   1, "0", 1, 3});
            if (!execSql(q, stockUpdate("{hall}={hall}+?", "=?"),
                         {dlg.weightLuxPostponed.toLongLong(), idShop, g2}, ZUV_PLACE))
                return false;
        }
        const qint64 toHall = dlg.weightFromSyllable.toLongLong();
        const qint64 luxToHall = dlg.weightLuxShowroom.toLongLong();
        b.add({n + 1, pos++, uint(TC_MOVING), g2, toHall, toHall, 1, "0", 1, 5});
        b.add({n + 1, pos++, uint(TC_MOVING), g3, luxToHall, luxToHall, 1, "0", 1, 6});
        for (int i = dlg.lstRubbish.size() - 1; i >= 0; --i) {
            const good_parm &g = dlg.lstRubbish.at(i);
            b.add({n + 1, pos++, uint(TC_MOVING), g.id.toUInt(), g.count.toLongLong(), g.count.toLongLong(), 1, "0", 1,
                   4});
        }
        if (!execSql(q,
                     stockUpdate("{hall}={hall}+CASE WHEN {goods}=? THEN ? WHEN {goods}=? THEN ? ELSE 0 END",
                                 " IN (?,?)"),
                     {g2, toHall, g3, luxToHall, idShop, g2, g3}, ZUV_PLACE))
            return false;
        if (!execSql(q, stockUpdate("{store}={store}-?-?-?", "=?"),
                     {toHall, luxToHall, dlg.rubbishCount.toLongLong(), idShop, g2}, ZUV_PLACE))
            return false;
        return dlg.lstRubbish.isEmpty() || writeRubbishSale(q, b, n + 2, dlg);
    });
}

bool QRegisterSale::ClosePeriod()
{
    if (!mayWrite())
        return false;
    if (!periodDayAllowed(false))
        return false;
    QClosePeriod dlg(db, idShop, parentWgt);
    QString ids[4];
    qint64 hall2 = 0, stock2 = 0, hall3 = 0;
    if (!readPeriodGoods(ids, &hall2, &stock2, &hall3))
        return false;
    dlg.countShowroom = int(hall2);
    dlg.countShowroomLux = int(hall3);
    if (dlg.exec() != 1)
        return false;
    return postPeriod([&](QSqlQuery &q, PeriodBatch &b) {
        const qint64 n = b.n;
        const QString g2 = ids[2], g3 = ids[3];
        b.add({n, 0, uint(TC_MOVING), g2, dlg.luxRest.toLongLong(), dlg.luxDoc.toLongLong(), 1, "0", 0, 3});
        // the first marker takes the difference between records and found,
        // so that the markers' prices add up to the remainder by the records
        const qint64 difference = dlg.weightDoc.toLongLong() - dlg.weightRest.toLongLong();
        int pos = 1;
        for (int i = dlg.lstRubbish.size() - 1; i >= 0; --i) {
            const good_parm &g = dlg.lstRubbish.at(i);
            const qint64 count = g.count.toLongLong();
            b.add({n, pos, uint(TC_MOVING), g.id.toUInt(), count, pos == 1 ? count + difference : count, 1, "0", 0, 2});
            ++pos;
        }
        if (!execSql(q,
                     stockUpdate("{hall}=CASE WHEN {goods}=? THEN ? WHEN {goods}=? THEN 0 ELSE {hall} END",
                                 " IN (?,?)"),
                     {g2, dlg.luxRest.toLongLong(), g3, idShop, g2, g3}, ZUV_PLACE))
            return false;
        return dlg.lstRubbish.isEmpty() || writeRubbishSale(q, b, n + 1, dlg);
    });
}

void QRegisterSale::pbOpenPeriod()
{
    if (!mayWrite())
        return;
    if (!OpenPeriod())
        QMessageBox::warning(this, "Попередження?", "Період не відкрито!");
}

void QRegisterSale::pbClosePeriod()
{
    if (!mayWrite())
        return;
    if (!ClosePeriod())
        QMessageBox::warning(this, "Попередження?", "Період не закрито!");
}
