/*
 * Builds and stores the two local journal documents of a period change at the till: the write-off
 * document of the rubbish table, the move markers of each table row, and the shift totals.
 * loadRubbish fills the dialog's rubbish table from the local catalogue. writeOff and rowMarkers
 * turn that table into Record lists. write puts the period list under one document number and the
 * write-off under the next. It then updates the shift figures and inserts every record in one
 * transaction, update first.
 */
#include "tillperiod.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>

#include "journaltables.h"
#include "qdbtransaction.h"
#include "base/pendingchek.h"
#include "base/qsyncbase.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qperioddialog.h"
#include "fixedpoint.h"

namespace TillPeriod {

namespace {

// Reads one table cell as a fixed-point integer at the given scale: 3 for quantities and 2 for
// money in the callers below.
qint64 cellFixed(const QStandardItemModel *model, int row, int col, int scale)
{
    return Fixed::cell(model->index(row, col).data(), scale);
}

} // namespace

void loadRubbish(QLogger *log, const QSqlDatabase &db, QPeriodDialog *dialog, QObject *receiver)
{
    // Rule 4 marks the write-off goods of the local catalogue.
    const QString sql = QStringLiteral("SELECT id,\"strihcode\",tax,name,price FROM fgoods WHERE id_rules_goods=4");
    QSqlQuery q(db);
    if (!SqlRun::run(q, sql, receiver, log))
        return;
    QString unread;
    // On failure, unread carries the text that addRubbishRows could not take, and it goes into
    // both the log line and the posted message.
    if (!dialog->addRubbishRows(q, &unread)) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL, SqlRun::logText(sql, unread));
        ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(sql, unread));
    }
}

// Goods rows take positions 0 to rows-1 and the payment takes position rows. A table of three rows
// gives sale records 0, 1 and 2 and a payment at 3.
WriteOff writeOff(const QStandardItemModel *model, qint64 total)
{
    WriteOff w;
    const int rows = model->rowCount();
    for (int r = 0; r < rows; ++r) {
        Record rec;
        rec.position = r;
        rec.kind = zuvjournal::TC_SALE;
        rec.ref = ById;
        rec.goods = model->index(r, QPeriodDialog::C_ID).data().toLongLong();
        // A goods row's barcode column is written as NULL, while the payment row, left false, gets
        // an empty string.
        rec.nullBarcode = true;
        rec.count = cellFixed(model, r, QPeriodDialog::C_COUNT, 3);
        rec.price = cellFixed(model, r, QPeriodDialog::C_PRICE, 2);
        rec.summa = cellFixed(model, r, QPeriodDialog::C_COST, 2);
        rec.tax = model->index(r, QPeriodDialog::C_TAX).data().toLongLong();
        w.records << rec;
    }
    // The payment keeps the default NoGoods reference, so write binds item id 0 and writes an
    // empty name. Its count and sum both carry the total.
    Record pay;
    pay.position = rows;
    pay.kind = zuvjournal::TC_PAYMENT; // all in the third cashless form
    pay.count = total;
    pay.summa = total;
    w.records << pay;
    w.total = total;
    return w;
}

// Positions run on from firstPosition, so a caller can place these markers after records it has
// already numbered, for example 2 and 3 for a two-row table starting at 2.
QList<Record> rowMarkers(const QStandardItemModel *model, int firstPosition, int tax)
{
    QList<Record> out;
    for (int r = 0; r < model->rowCount(); ++r) {
        Record rec;
        rec.position = firstPosition + r;
        rec.kind = zuvjournal::TC_MOVING;
        rec.ref = ById;
        rec.goods = model->index(r, QPeriodDialog::C_ID).data().toLongLong();
        // Count and price both carry the row quantity at scale 3, and the sum stays 0.
        rec.count = rec.price = cellFixed(model, r, QPeriodDialog::C_COUNT, 3);
        rec.summa = 0;
        rec.tax = tax;
        rec.type = 1;
        out << rec;
    }
    return out;
}

bool write(QLogger *log, const QSqlDatabase &db, QObject *receiver, unsigned int shift, int user,
           const QList<Record> &period, const WriteOff &writeOff)
{
    // A result of 0 ends the write before any statement is built, and nothing is stored.
    const unsigned int last = QSyncBase::getLastChek(log, db, receiver, 2);
    if (last == 0)
        return false;
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    using namespace zuvjournal;
    SqlStatement insert{insertHead(TillJournal, {CH_ZVIT, CH_CHEK, CH_USER, CH_POSITION, CH_TYPE, CH_ITEM, CH_NAME,
                                                 CH_CODE, CH_COUNT, CH_PRICE, CH_SUMMA, CH_TAX, CH_FLAG, CH_TIME,
                                                 CH_SEND, CH_SHOP}),
                        {}};
    // Each record names the shop the till stands in as it is written.
    const QString shop = tillShopNow(pending::tillKass());
    // Appends one VALUES group and its binds. The text holds five placeholders (shift to kind),
    // then the goods and name expressions, then seven placeholders (barcode to time), a literal 0
    // for the send column and the shop text. The binds must follow that same order.
    auto add = [&](const Record &r, unsigned int number, bool first) {
        QString goods = QStringLiteral("?"), name = QStringLiteral("''");
        QVariantList goodsBinds{0}, nameBinds;
        // The goods and name expressions decide how many binds the group takes. Rule references
        // use sub-selects with no bind. ById binds the id twice, once for the item and once for
        // the name look-up. NoGoods binds 0 and writes an empty name literal.
        switch (r.ref) {
        case RuleWeight:
            goods = QStringLiteral("(SELECT id FROM fgoods WHERE id_rules_goods=2)");
            name = QStringLiteral("(SELECT name FROM fgoods WHERE id_rules_goods=2)");
            goodsBinds.clear();
            break;
        case RuleLux:
            goods = QStringLiteral("(SELECT id FROM fgoods WHERE id_rules_goods=3)");
            name = QStringLiteral("(SELECT name FROM fgoods WHERE id_rules_goods=3)");
            goodsBinds.clear();
            break;
        case ById:
            goodsBinds = {r.goods};
            name = QStringLiteral("(SELECT name FROM fgoods WHERE id=?)");
            nameBinds = {r.goods};
            break;
        case NoGoods:
            break;
        }
        insert.text += (first ? "" : ",") + QStringLiteral("(?,?,?,?,?,") + goods + "," + name
                       + QStringLiteral(",?,?,?,?,?,?,?,0,") + shop + QLatin1Char(')');
        insert.binds << shift << number << user << r.position << r.kind;
        insert.binds << goodsBinds << nameBinds;
        insert.binds << (r.nullBarcode ? QVariant(QVariant::String) : QVariant(QString(""))) << r.count << r.price
                     << r.summa << r.tax << r.type << when;
    };
    bool first = true;
    // The shared first flag carries across both loops, so only the very first group goes without a
    // leading comma.
    for (const Record &r : period) {
        add(r, last + 1, first);
        first = false;
    }
    for (const Record &r : writeOff.records) {
        add(r, last + 2, first);
        first = false;
    }

    // The shift's figures, as each record of a period document adds to them.
    ZvitFigures figures;
    for (const QList<Record> *list : {&period, &writeOff.records})
        for (const Record &r : *list) {
            // Each record becomes a column-indexed array with every unset column zero, which is
            // the form the figures object adds up.
            qint64 values[CH_END] = {};
            values[CH_TYPE] = r.kind;
            values[CH_COUNT] = r.count;
            values[CH_PRICE] = r.price;
            values[CH_SUMMA] = r.summa;
            values[CH_TAX] = r.tax;
            values[CH_FLAG] = r.type;
            figures.add(values, true);
        }
    SqlStatement update;
    // An empty statement text is skipped below, so a shift with nothing to update only runs the
    // insert.
    update.text = figures.update(&update.binds, shift);

    QDbTransaction t(db, [&](const QString &statement, const QSqlQuery &q) {
        SqlRun::report(statement, q, receiver, log);
    });
    if (!t.begin())
        return false;
    for (const SqlStatement *s : {&update, &insert})
        if (!s->text.isEmpty() && !SqlRun::run(t.query(), *s, receiver, log))
            return false; // the guard rolls back
    return t.commit();
}

} // namespace TillPeriod
