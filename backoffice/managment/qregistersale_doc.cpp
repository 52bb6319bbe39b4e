// The document table: taking goods in, the editors, what each edit
// recomputes, the totals and deleting a line.
#include "qregistersale.h"
#include "ui_qregistersale.h"

#include <QDoubleSpinBox>
#include <QSpinBox>

#include "qmessevent.h"
#include "fixedpoint.h"

QRegSaleDelegate::QRegSaleDelegate(const unsigned short &mode, QObject *parent)
    : QItemDelegate(parent), mode(mode), receiver(parent)
{
    ZUV_POST(receiver, MSG_DEBUG, "In constructor QRegSaleDelegate");
}

// Builds the editor for a document cell. In sale mode the discount column gets an editor only for
// action type 1, capped at the line's cost. Any other cell gets a whole-number spin box for piece
// goods or a three-decimal one for weighed goods. Each box's range depends on the mode the
// delegate reads at that moment.
QWidget *QRegSaleDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    ZUV_POST(receiver, MSG_DEBUG, "QRegSaleDelegate::createEditor");
    const QAbstractItemModel *m = index.model();
    auto cell = [m, &index](int c) { return m->index(index.row(), c).data().toString(); };
    // The mode is read through a reference to the window's field, so a mode switch changes which
    // editors appear without recreating the delegate.
    if (mode == QRegisterSale::ModeSale && index.column() == QRegisterSale::C_DISC) {
        if (m->index(index.row(), QRegisterSale::C_ACT_TYPE).data().toUInt() != 1)
            return nullptr;
        auto *e = new QDoubleSpinBox(parent);
        e->setDecimals(2);
        e->setRange(0, Fixed::rounded(cell(QRegisterSale::C_COST), 2) / 100.0);
        return e;
    }
    // A true type marks piece goods. The hall plus stock total only sets a range in moving mode,
    // where columns 8 and 9 hold the counts read from the database.
    const bool piece = m->index(index.row(), QRegisterSale::C_TYPE).data().toBool();
    const qint64 total =
        Fixed::rounded(cell(QRegisterSale::C_OLD_HALL), 3) + Fixed::rounded(cell(QRegisterSale::C_OLD_STOCK), 3);
    if (piece) {
        auto *e = new QSpinBox(parent);
        if (mode == QRegisterSale::ModeSale)
            e->setRange(1, int(Fixed::divRound(Fixed::rounded(cell(QRegisterSale::C_HALL), 3), 1000)));
        else if (mode == QRegisterSale::ModeMoving)
            e->setRange(0, int(Fixed::divRound(total, 1000)));
        else
            e->setRange(1, 1000000);
        return e;
    }
    auto *e = new QDoubleSpinBox(parent);
    e->setDecimals(3);
    if (mode == QRegisterSale::ModeMoving)
        e->setRange(0, total / 1000.0);
    else
        e->setRange(0.001, 9999999);
    return e;
}

// Loads the cell's text into the editor. A spin box gets the count rounded to whole pieces, so
// "2.000" becomes 2000 thousandths and then 2.
void QRegSaleDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    ZUV_POST(receiver, MSG_DEBUG, "QRegSaleDelegate::setEditorData");
    const QString text = index.data().toString();
    if (auto *d = qobject_cast<QDoubleSpinBox *>(editor))
        d->setValue(text.toDouble());
    else if (auto *s = qobject_cast<QSpinBox *>(editor))
        s->setValue(int(Fixed::divRound(Fixed::rounded(text, 3), 1000)));
}

// Writes the edited value back only when it differs at the editor's precision. A three-decimal box
// turns 1.5 into "1.500" and leaves the cell alone if it already held 1.5.
void QRegSaleDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    ZUV_POST(receiver, MSG_DEBUG, "QRegSaleDelegate::setModelData");
    const QString text = index.data().toString();
    if (auto *d = qobject_cast<QDoubleSpinBox *>(editor)) {
        // interpretText takes in digits still being typed, so a value that was never confirmed is
        // not lost.
        d->interpretText();
        const int decimals = d->decimals();
        const qint64 value = Fixed::rounded(QString::number(d->value(), 'f', decimals), decimals);
        if (value != Fixed::rounded(text, decimals))
            model->setData(index, Fixed::text(value, decimals), Qt::EditRole);
    } else if (auto *s = qobject_cast<QSpinBox *>(editor)) {
        s->interpretText();
        if (QString::number(s->value()) != text)
            model->setData(index, s->value(), Qt::EditRole);
    }
    // The signal is sent even when nothing changed, so the row's recomputation runs after every
    // edit. The const_cast is needed because setModelData is const.
    emit const_cast<QRegSaleDelegate *>(this)->changmodel(index);
}

// ---- the window's side ------------------------------------------------------

bool QRegisterSale::UpdateRowChek(QModelIndex &index)
{
    // If the goods are already in the document, that row's count editor opens instead of adding a
    // second line for the same id. Returns false when no row has this id.
    const QString id = modelGoods->index(index.row(), C_ID).data().toString();
    for (int r = modelChek->rowCount() - 1; r >= 0; --r) {
        if (modelChek->index(r, C_ID).data().toString() == id) {
            const QModelIndex cell = modelChek->index(r, C_COUNT);
            ui->tv_chek->scrollTo(cell);
            ui->tv_chek->setCurrentIndex(cell);
            ui->tv_chek->edit(cell);
            return true;
        }
    }
    return false;
}

void QRegisterSale::doubleClickedTvGoods(QModelIndex index)
{
    ui->lb_mes->hide();
    // Double-clicking a good adds nothing while moving or before a mode is chosen.
    if (mode == ModeMoving || mode == ModeNone || !index.isValid())
        return;
    auto goods = [this, &index](int c) { return modelGoods->index(index.row(), c).data(); };
    const bool piece = goods(C_TYPE).toBool();
    // Selling piece goods needs at least one whole piece in the hall, which is 1000 thousandths.
    if (mode == ModeSale && piece && Fixed::rounded(goods(C_HALL).toString(), 3) < 1000) {
        ui->lb_mes->setText("Не достатньо товару для продажу!");
        ui->lb_mes->show();
        return;
    }
    if (UpdateRowChek(index))
        return;
    // New lines go in at the top, so the last table row is the oldest line.
    modelChek->insertRow(0);
    for (int c = 0; c <= C_TAX; ++c)
        modelChek->setData(modelChek->index(0, c), goods(c), Qt::EditRole);
    // The count starts at zero in the form the editors expect: an integer for piece goods, "0.000"
    // for weighed goods.
    const QVariant zero = piece ? QVariant(0) : QVariant(QString("0.000"));
    modelChek->setData(modelChek->index(0, C_COUNT), zero, Qt::EditRole);
    if (mode == ModeAdmission) {
        modelChek->setData(modelChek->index(0, C_DOC), zero, Qt::EditRole);
    } else {
        // A sale line takes its price from goods column 9 and its action data from columns 10 to
        // 14, starting with zero cost and zero discount.
        modelChek->setData(modelChek->index(0, C_PRICE), goods(9), Qt::EditRole);
        modelChek->setData(modelChek->index(0, C_COST), Fixed::money(0), Qt::EditRole);
        modelChek->setData(modelChek->index(0, C_DISC), Fixed::money(0), Qt::EditRole);
        for (int c = 10; c <= 14; ++c)
            modelChek->setData(modelChek->index(0, c), goods(c), Qt::EditRole);
    }
    const QModelIndex cell = modelChek->index(0, C_COUNT);
    ui->tv_chek->scrollTo(cell);
    ui->tv_chek->setCurrentIndex(cell);
    ui->tv_chek->edit(cell);
    calcsumm();
}

// Picks the cell to edit when a document line is double-clicked. In a sale the discount cell opens
// only when the discount-card flag is set. Clicks elsewhere in a sale open the count, admission
// opens the count or the document count, and moving always opens the hall count.
void QRegisterSale::doubleClickedTvCheck(QModelIndex index)
{
    ui->lb_mes->hide();
    if (!index.isValid())
        return;
    int column = -1;
    if (mode == ModeSale) {
        if (index.column() == C_DISC)
            column = modelChek->index(index.row(), C_DISK).data().toBool() ? C_DISC : -1;
        else
            column = C_COUNT;
    } else if (mode == ModeAdmission) {
        column = index.column() == C_DOC ? C_DOC : C_COUNT;
    } else if (mode == ModeMoving) {
        column = C_HALL;
    }
    if (column < 0)
        return;
    const QModelIndex cell = modelChek->index(index.row(), column);
    ui->tv_chek->setCurrentIndex(cell);
    ui->tv_chek->edit(cell);
}

QString QRegisterSale::calcDiscRow(int row)
{
    // Only action type 2 gives a percentage discount here. The value is in hundredths of a
    // percent, so a cost of 15000 kopecks with a value of 500 gives 15000*500/10000 = 750, or
    // 7.50.
    if (modelChek->index(row, C_ACT_TYPE).data().toUInt() != 2)
        return Fixed::money(0);
    const qint64 cost = Fixed::rounded(modelChek->index(row, C_COST).data().toString(), 2);
    return Fixed::money(Fixed::divRound(cost * modelChek->index(row, C_ACT_VAL).data().toLongLong(), 10000));
}

// Recomputes the edited row according to the mode, then returns focus to the search line for the
// next good.
void QRegisterSale::changTvCheck(QModelIndex index)
{
    ui->lb_mes->hide();
    const int row = index.row();
    auto cell = [this, row](int c) { return modelChek->index(row, c).data().toString(); };
    auto set = [this, row](int c, const QVariant &v) { modelChek->setData(modelChek->index(row, c), v, Qt::EditRole); };
    if (mode == ModeSale) {
        set(C_COST, Fixed::money(Fixed::lineCost(Fixed::rounded(cell(C_PRICE), 2), Fixed::rounded(cell(C_COUNT), 3))));
        // A type 1 discount is typed in by hand, so it is left as entered while other action types
        // are recalculated from the new cost.
        if (modelChek->index(row, C_ACT_TYPE).data().toUInt() != 1)
            set(C_DISC, calcDiscRow(row));
        calcsumm();
    } else if (mode == ModeAdmission) {
        // Editing the count copies it into the document count and moves the cursor there, so the
        // document count starts equal to the actual count.
        if (index.column() != C_DOC) {
            set(C_DOC, modelChek->index(row, C_COUNT).data());
            ui->tv_chek->setCurrentIndex(modelChek->index(row, C_DOC));
        }
        calcsummcount();
    } else if (mode == ModeMoving) {
        const QString id = cell(C_ID);
        const bool piece = modelChek->index(row, C_TYPE).data().toBool();
        const qint64 hall = Fixed::rounded(cell(C_HALL), 3);
        const qint64 oldHall = Fixed::rounded(cell(C_OLD_HALL), 3);
        const qint64 oldStock = Fixed::rounded(cell(C_OLD_STOCK), 3);
        good_moving *m = findMoving(id);
        // Putting the hall count back to its old value restores the stock and drops any pending
        // move for that good.
        if (hall == oldHall) {
            set(C_STOCK, piece ? QVariant(qint64(Fixed::divRound(oldStock, 1000)))
                               : QVariant(Fixed::text(oldStock, 3)));
            if (m) {
                lstMoving.removeOne(m);
                delete m;
            }
        } else {
            // Stock is whatever the new hall count leaves. Old hall 2000 and old stock 5000 with a
            // new hall of 4000 give stock 3000 and a move of 2000 to the showroom.
            const qint64 stock = oldHall + oldStock - hall;
            set(C_STOCK, piece ? QVariant(qint64(Fixed::divRound(stock, 1000))) : QVariant(Fixed::text(stock, 3)));
            const qint64 moved = hall - oldHall;
            if (!m) {
                m = new good_moving;
                lstMoving.append(m);
            }
            m->idGood = id;
            m->barcode = cell(C_BARCODE);
            m->typeGood = piece ? "1" : "0";
            m->newShowroom = QString::number(hall);
            m->newSyllable = QString::number(stock);
            // The move is stored as a positive amount with its direction kept separately. All
            // amounts are strings of thousandths.
            m->countMove = QString::number(moved > 0 ? moved : -moved);
            m->toShowroom = moved > 0 ? "1" : "0";
        }
    }
    ui->le_seerch->setFocus();
    ui->le_seerch->selectAll();
}

void QRegisterSale::saleTotals(qint64 *sum, qint64 *disc) const
{
    *sum = 0;
    *disc = 0;
    // Only the sale layout has a discount column. With fewer columns both sums stay zero.
    if (modelChek->columnCount() > C_DISC)
        for (int r = 0; r < modelChek->rowCount(); ++r) {
            *sum += Fixed::rounded(modelChek->index(r, C_COST).data().toString(), 2);
            *disc += Fixed::rounded(modelChek->index(r, C_DISC).data().toString(), 2);
        }
}

void QRegisterSale::calcsumm()
{
    qint64 sum = 0;
    qint64 disc = 0;
    saleTotals(&sum, &disc);
    // Kopecks are shown in hryvnias. The same discount total fills both discount fields.
    ui->sp_sum->setValue(sum / 100.0);
    ui->sp_discount->setValue(disc / 100.0);
    ui->sp_disc_action->setValue(disc / 100.0);
}

// Adds the actual counts and the document counts in thousandths, then shows both as whole units
// with three decimals.
void QRegisterSale::calcsummcount()
{
    qint64 count = 0;
    qint64 doc = 0;
    for (int r = 0; r < modelChek->rowCount(); ++r) {
        count += Fixed::rounded(modelChek->index(r, C_COUNT).data().toString(), 3);
        doc += Fixed::rounded(modelChek->index(r, C_DOC).data().toString(), 3);
    }
    ui->sp_all_count->setValue(count / 1000.0);
    ui->sp_all_countdoc->setValue(doc / 1000.0);
}

void QRegisterSale::delrowchek()
{
    const QModelIndex index = ui->tv_chek->currentIndex();
    if (!index.isValid())
        return;
    modelChek->removeRow(index.row());
    // Deleting the last line also ends the document's link to a deferred day.
    if (modelChek->rowCount() == 0)
        dateCdChek = QDate(); // an empty document is no deferred day any more
    calcsumm();
    if (mode == ModeAdmission)
        calcsummcount();
}
