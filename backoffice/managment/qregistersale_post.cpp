// Postings of the goods-movement tab and the deferred days.
#include "qregistersale.h"
#include "ui_qregistersale.h"

#include <QBrush>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>

#include "fixedpoint.h"
#include "qmessdlg.h"
#include "qmessevent.h"
#include "qpayment.h"
#include "qsqlrun.h"

// Asks for the shop's days with open deferred receipts (dat_close 0). Without a model it only
// tests whether one exists, using LIMIT 1 and stopping at the first row. With a model it refills
// it with one row per day, oldest first: column 0 holds the date as dd-MM-yyyy text and column 1
// the QDate that removeCdDay and LoadChekFromCd read. It returns false when the kass or shop id is
// empty, the query fails or no day is found.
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
    if (!SqlRun::run(q, sql, {idShop}, receiver))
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
    // Every row is checked and coloured, even after a shortfall is found: red where the count
    // exceeds the hall stock, white otherwise, so a recheck clears old marks. Both figures are
    // compared as numbers rounded to three decimals, not as text.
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
    // Totals come back as integers; a zero sum stops the sale before the payment dialog.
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
    // The discount goes over as the decimal text of its integer, which writeChek reads back with
    // no decimals: 1550 becomes "1550" and then 1550 again. UINT_MAX means nothing was written,
    // and the document stays for another try.
    if (writeChek(QString::number(disc), pay.sum_with_disc, pay.paym_cash, pay.paym_card, pay.paym_cert, "0.00")
        == UINT_MAX)
        return;
    // Reached only after a written receipt: the document, the search list and the three totals are
    // reset.
    clearDocument();
    seerch(QString());
    ui->sp_discount->setValue(0);
    ui->sp_sum->setValue(0);
    ui->sp_disc_action->setValue(0);
}

// Removes only the first row of the deferred-day list whose date column matches day; with no match
// the list stays as it is.
void QRegisterSale::removeCdDay(const QDate &day)
{
    for (int r = 0; r < modelCdChek->rowCount(); ++r)
        if (modelCdChek->index(r, 1).data().toDate() == day) {
            modelCdChek->removeRow(r);
            return;
        }
}

// Turns the document into a sale posting and returns the receipt number postSale gives, or
// UINT_MAX when writing is not allowed or the posting is not carried out.
quint32 QRegisterSale::writeChek(QString sumdisc, QString paysum, QString paycash, QString paycard, QString paycert,
                                 QString paybezn3)
{
    if (!mayWrite())
        return UINT_MAX;
    // Amounts come as kopecks in decimal text; written from checked numbers.
    GoodsPostings::Sale sale;
    sale.discount = Fixed::rounded(sumdisc, 0);
    sale.pay.sum = Fixed::rounded(paysum, 0);
    sale.pay.cash = Fixed::rounded(paycash, 0);
    sale.pay.card = Fixed::rounded(paycard, 0);
    sale.pay.cert = Fixed::rounded(paycert, 0);
    sale.pay.bezn3 = Fixed::rounded(paybezn3, 0);
    sale.when = workDateTime();
    // A null date when the document is not a deferred day; otherwise the posting gets the loaded
    // day.
    sale.deferredDay = dateCdChek;
    for (int r = 0; r < modelChek->rowCount(); ++r) {
        auto cell = [this, r](int c) { return modelChek->index(r, c).data(); };
        GoodsPostings::SaleLine l;
        l.goods = cell(C_ID).toUInt();
        l.barcode = cell(C_BARCODE).toString();
        // Counts keep three decimals and money two, read from the cell text.
        l.count = Fixed::rounded(cell(C_COUNT).toString(), 3);
        l.price = Fixed::rounded(cell(C_PRICE).toString(), 2);
        l.cost = Fixed::rounded(cell(C_COST).toString(), 2);
        l.discount = Fixed::rounded(cell(C_DISC).toString(), 2);
        l.tax = cell(C_TAX).toInt();
        l.bonusDisk = cell(C_DISK).toBool();
        l.piece = cell(C_TYPE).toBool();
        l.actionType = cell(C_ACT_TYPE).toUInt();
        sale.lines << l;
    }
    quint32 number = UINT_MAX;
    // number is set inside the posting, but it is returned only when runPosting reports success.
    if (!runPosting([&] {
            const GoodsPostings::Outcome out = postings().postSale(sale);
            number = out.number;
            return out;
        }))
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

// Loads the deferred day selected in the list into the document. The index argument is ignored in
// favour of the view's current index, and unposted rows are dropped only after the clerk agrees.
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
    // Set before the query, since the bind step reads it.
    dateCdChek = modelCdChek->index(current.row(), 1).data().toDate();
    // Selects the goods columns followed by cd_cheks.count, one row per goods (GROUP BY goods.id),
    // for the open rows of this shop's selected day. :id_shop binds the shop of both goods_shop
    // and cd_cheks.
    const QString sql = goodsColumnsSql()
                        + ",cd_cheks.count FROM cd_cheks LEFT JOIN goods_shop ON goods_shop.id_goods=cd_cheks.id_good"
                          " LEFT JOIN goods ON goods.id=goods_shop.id_goods  LEFT JOIN dk_shc ON goods.id=dk_shc.id_goods"
                          "  LEFT JOIN action ON goods_shop.id_action=action.id"
                          " LEFT JOIN shops ON shops.id=goods_shop.id_shop"
                          "  WHERE goods_shop.id_shop=:id_shop AND cd_cheks.id_shop=:id_shop"
                          "  AND cd_cheks.dat=:dts AND cd_cheks.dat_close=0 GROUP BY goods.id";
    QSqlQuery q(*db);
    if (!execSearch(q, sql, {}, [this](QSqlQuery &s) {
            bindGoodsValues(s);
            s.bindValue(":dts", dateCdChek);
        }, ZUV_PLACE))
        return;
    while (q.next()) {
        const QVariantList g = goodsCells(q);
        const bool piece = q.value(6).toBool();
        qint64 count = 0, price = 0;
        // Column 16 is the count and column 9 the price. If either cannot be read, the whole
        // document is cleared and the load ends, rather than keeping some rows.
        if (!Fixed::serverUnits(q.value(16), 0, Fixed::Extra::Refuse, &count)
            || !Fixed::serverUnits(q.value(9), 0, Fixed::Extra::Refuse, &price)) {
            // no document of made-up figures
            clearDocument();
            ZUV_POST(receiver, MSG_CRITICAL,
                     QStringLiteral("Кількість або ціну товару %1 не вдалося прочитати: \"%2\", \"%3\".")
                         .arg(q.value(0).toString(), q.value(16).toString(), q.value(9).toString()));
            return;
        }
        // Cells 0 to 8 come from the goods row. The count takes the place of cell 9 (whole pieces
        // for piece goods, three decimals for weighed goods), followed by cells 10 to 14, then
        // price, line cost and an empty last cell.
        QVariantList cells = g.mid(0, 9);
        cells << (piece ? QVariant(qint64(Fixed::divRound(count, 1000))) : QVariant(Fixed::text(count, 3)));
        cells << g.mid(10, 5);
        cells << Fixed::money(price) << Fixed::money(Fixed::lineCost(price, count)) << QVariant();
        const int row = modelChek->rowCount();
        modelChek->insertRow(row);
        for (int c = 0; c < cells.size(); ++c)
            modelChek->setData(modelChek->index(row, c), cells.at(c), Qt::EditRole);
        // The discount is computed once the row is in the model, since calcDiscRow reads it by row
        // number.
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
    // The day comes from column 1; dropDeferredDay also gets the report date, and if it fails the
    // list keeps the row.
    const QDate day = modelCdChek->index(current.row(), 1).data().toDate();
    if (!postings().dropDeferredDay(day, ui->de_datezvit->date()))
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
    // A supplier must be chosen; its id comes from the combo box's item data, not its text.
    if (ui->cb_app_with->currentText().isEmpty()) {
        QMessageBox::warning(this, "Попередження!", "Виберіть постачальника", QMessageBox::Ok);
        return;
    }
    ui->lb_mes->hide();
    const int n = modelChek->rowCount();
    if (n == 0)
        return;
    GoodsPostings::Admission doc;
    doc.supplier = ui->cb_app_with->currentData().toString();
    doc.when = workDateTime();
    // Each line carries the received count and the count by documents (C_DOC), both with three
    // decimals.
    for (int r = 0; r < n; ++r) {
        auto cell = [this, r](int c) { return modelChek->index(r, c).data(); };
        GoodsPostings::AdmissionLine l;
        l.goods = cell(C_ID).toUInt();
        l.barcode = cell(C_BARCODE).toString();
        l.piece = cell(C_TYPE).toBool();
        l.received = Fixed::rounded(cell(C_COUNT).toString(), 3);
        l.byDocs = Fixed::rounded(cell(C_DOC).toString(), 3);
        doc.lines << l;
    }
    runPosting([&] { return postings().postAdmission(doc); }, true);
    // The document is cleared and the totals zeroed after the posting, whatever runPosting
    // returns.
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
    QList<GoodsPostings::MoveLine> moves;
    // lstMoving holds pointers this code deletes; toShowroom is text, and only "1" makes a move to
    // the showroom.
    for (const good_moving *m : qAsConst(lstMoving))
        moves << GoodsPostings::MoveLine{m->idGood.toLongLong(), m->barcode, m->newShowroom.toLongLong(),
                                         m->newSyllable.toLongLong(), m->countMove.toLongLong(),
                                         m->toShowroom == "1"};
    const QDateTime when = workDateTime();
    runPosting([&] { return postings().postMoves(moves, when); }, true);
    // The list is freed and emptied after the posting, whatever its outcome, and then the moving
    // view is searched again.
    qDeleteAll(lstMoving);
    lstMoving.clear();
    seerchmoving(QString());
}

void QRegisterSale::MovingAllGoods()
{
    if (!mayWrite())
        return;
    const QDateTime when = workDateTime();
    const bool posted = runPosting([&] { return postings().postMoveAll(when); });
    // Unlike moving(), a failed posting here keeps the list of pending moves.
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
    // closed by another office meanwhile: nothing left to close
    if (closedElsewhere())
        return true;
    GoodsPostings::ShiftClosing closing;
    closing.when = workDateTime();
    // On the period's last day the clerk chooses: answer 0 closes the period and then the shift, 1
    // closes only the shift, 2 cancels. A failed ClosePeriod cancels the shift closing too.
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
    // a cash that could not be read opens no dialog: it would offer a made-up
    // withdrawal (the failure is told already)
    qint64 cash = 0;
    if (!postings().shiftCash(&cash))
        return false;
    // Opens the payment dialog in shift mode, passing the shift's cash as an int; only a result of
    // 0 cancels.
    QPayment pay("0.00", "0.00", true, this, int(cash));
    if (pay.exec() == 0)
        return false;
    // The dialog's counts and its cash in and out are read as whole numbers.
    closing.sales = Fixed::rounded(pay.count_chek_sale, 0);
    closing.withDiscount = Fixed::rounded(pay.chek_with_disc, 0);
    closing.cancelledLines = Fixed::rounded(pay.pos_anul, 0);
    closing.cancelledReceipts = Fixed::rounded(pay.chek_anul, 0);
    closing.cashIn = Fixed::rounded(pay.cash_in, 0);
    closing.cashOut = Fixed::rounded(pay.cash_out, 0);
    return runPosting([&] { return postings().postShiftClosing(closing); });
}
