/*
 * Builds the period-opening dialog: a rubbish table filled from the shop's rule-4 goods, a
 * supplier pick from shop groups, and spin boxes that split a stock total into hall, lux and
 * rubbish shares. The caller sets countSyllable and countShowroom before exec(), which loads them
 * into the totals and opens the entry fields where a count is zero. CalcWeightIsShowroom
 * recomputes the remaining stock from the kept total weightSyllableKg whenever a share changes,
 * while ChangWeightSyllable records that total only from the user's own edits. ok() turns the
 * entries into decimal text for the caller and leaves every field it skips as it was.
 */
#include "qopenperiod.h"
#include "ui_qopenperiod.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>

#include "qperioddelegates.h"
#include "qsqlrun.h"
#include "fixedpoint.h"
#include "fixedspin.h"

QOpenPeriod::QOpenPeriod(QSqlDatabase *db, QString idShop, QWidget *parent)
    : QPeriodDialog(parent), ui(new Ui::QOpenPeriod), db(db), parent(parent)
{
    ui->setupUi(this);
    // The first entry makes changGroup list shops with a zero count_day_cycle, the second lists
    // the others.
    ui->cb_shop_sklad->addItems({tr("Склад"), tr("Магазин")});
    ui->cb_shop_sklad->setCurrentIndex(0);
    setWindowTitle(tr("Відкриття періоду"));
    ui->sp_weight_syllable->setReadOnly(true);
    ui->sp_lux_postponed->setReadOnly(true);
    // These stay hidden unless exec() finds a zero count and shows them for entry.
    for (QWidget *w : QList<QWidget *>{ui->cb_address, ui->cb_group, ui->cb_shop_sklad, ui->sp_weight_doc, ui->lb_doc,
                                       ui->sp_lux_postponed_doc, ui->lb_doc_lux})
        w->hide();
    setUpRubbish(ui->tv_rubbish, new QOpenPeriodDelegate(nullptr), ui->comboBox, {ui->sp_rubbish_count},
                 ui->sp_rubbish_summ);
    fitRubbishHeaders();
    // Adds one table row per rubbish goods; a failed query shows its own box and leaves the table
    // as it is.
    PeriodRubbish::fill(db, idShop, this, parent);

    QSqlQuery q(*db);
    // Group id 1 is left out of the choice; the query has no values to bind.
    QString sql = "SELECT name,id FROM group_shop WHERE id<>1";
    if (q.exec(sql)) {
        while (q.next())
            ui->cb_group->addItem(q.value(0).toString(), q.value(1).toString());
    } else {
        QMessageBox::critical(parent, tr("Помилка запиту!"), SqlRun::errorText(SqlRun::Form::PeriodBox, sql, q.lastError()));
    }
    // Preselects the group of this shop; if the shop has no row, the first group stays selected.
    sql = "SELECT group_shop.name FROM group_shop LEFT JOIN shops ON shops.group_shop=group_shop.id WHERE shops.id=?";
    if (!SqlRun::exec(q, sql, {idShop}))
        QMessageBox::critical(parent, tr("Помилка запиту!"), SqlRun::errorText(SqlRun::Form::PeriodBox, sql, q.lastError()));
    else if (q.next())
        ui->cb_group->setCurrentText(q.value(0).toString());

    connect(ui->pb_cancel, &QPushButton::clicked, this, &QOpenPeriod::clos);
    connect(ui->pb_open, &QPushButton::clicked, this, &QOpenPeriod::ok);
    // A change in any share or in the rubbish count recomputes the remainder and the lock state.
    for (QDoubleSpinBox *b : {ui->sp_from_syllable, ui->sp_lux_showroom, ui->sp_lux_postponed, ui->sp_rubbish_count})
        connect(b, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &QOpenPeriod::CalcWeightIsShowroom);
    connect(ui->sp_weight_syllable, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &QOpenPeriod::ChangWeightSyllable);
    connect(ui->cb_group, qOverload<int>(&QComboBox::currentIndexChanged), this, &QOpenPeriod::changGroup);
    connect(ui->cb_shop_sklad, qOverload<int>(&QComboBox::currentIndexChanged), this, &QOpenPeriod::changGroup);
    // Fills the supplier list for the preselected group; the slot ignores its argument.
    changGroup(0);
    CalcRubish(QModelIndex());
    // Shows the remainder for the empty dialog, before exec() loads the counts.
    CalcWeightIsShowroom(0);
}

QOpenPeriod::~QOpenPeriod()
{
    delete ui;
}

void QOpenPeriod::changGroup(int)
{
    // The list is rebuilt on every group or source change, so an earlier supplier choice is lost.
    ui->cb_address->clear();
    // Index 0 gives "=0", any other index "<>0"; the group id comes from the item data and is
    // bound as a value.
    const QString sql = "SELECT address,id FROM shops WHERE count_day_cycle"
                        + QString(ui->cb_shop_sklad->currentIndex() == 0 ? "=" : "<>") + "0 AND group_shop=?";
    QSqlQuery q(*db);
    // On failure the supplier list stays empty, so ok() refuses until a later change fills it.
    if (!SqlRun::exec(q, sql, {ui->cb_group->currentData().toString()})) {
        QMessageBox::critical(parent, tr("Помилка запиту!"), SqlRun::errorText(SqlRun::Form::PeriodBox, sql, q.lastError()));
        return;
    }
    while (q.next())
        ui->cb_address->addItem(q.value(0).toString(), q.value(1).toString());
}

void QOpenPeriod::CalcWeightIsShowroom(double)
{
    // the remaining stock shown must not move the stock total behind it
    QSignalBlocker block(ui->sp_weight_syllable);
    // The shares are read as whole units at three decimals, so the subtraction below works on
    // integers.
    const qint64 fromStock = Fixed::spinUnits(ui->sp_from_syllable, 3);
    const qint64 lux = Fixed::spinUnits(ui->sp_lux_showroom, 3);
    const qint64 rubbish = Fixed::spinUnits(ui->sp_rubbish_count, 3);
    // Remainder is total minus lux, minus from-stock, minus rubbish: a total of 10.000 with 2.500
    // lux, 3.000 from stock and 0.500 rubbish shows 4.000.
    Fixed::setSpin(ui->sp_weight_syllable, Fixed::shownUnits(weightSyllableKg, 3) - lux - fromStock - rubbish, 3);
    // The label adds postponed lux and the share taken from stock; the hall share is not part of
    // it.
    ui->lb_all_weight->setText(Fixed::qty(Fixed::spinUnits(ui->sp_lux_postponed, 3) + fromStock));
    // Any nonzero share locks the stock total and its document figure, so the total cannot move
    // under an existing split; with all three at zero both are made editable.
    const bool distributed = fromStock != 0 || lux != 0 || rubbish != 0;
    ui->sp_weight_syllable->setReadOnly(distributed);
    ui->sp_weight_doc->setReadOnly(distributed);
}

void QOpenPeriod::ChangWeightSyllable(double)
{
    // Only user edits arrive here: the recomputation blocks this box's signals, so a computed
    // remainder is never taken as the total.
    weightSyllableKg = ui->sp_weight_syllable->value();
}

int QOpenPeriod::exec()
{
    // countSyllable and countShowroom must be set before this call; they are loaded at three
    // decimals.
    Fixed::setSpin(ui->sp_weight_syllable, countSyllable, 3);
    // With no stock the total has to be typed in, together with its document figure and the
    // supplier.
    if (countSyllable == 0) {
        ui->sp_weight_syllable->setReadOnly(false);
        for (QWidget *w : QList<QWidget *>{ui->sp_weight_doc, ui->lb_doc, ui->cb_address, ui->cb_group, ui->cb_shop_sklad})
            w->show();
    }
    Fixed::setSpin(ui->sp_lux_postponed, countShowroom, 3);
    // Likewise a zero lux count opens the postponed lux field and its document figure.
    if (countShowroom == 0) {
        ui->sp_lux_postponed->setReadOnly(false);
        ui->sp_lux_postponed_doc->show();
        ui->lb_doc_lux->show();
    }
    // The loaded figure becomes the starting total for the remainder.
    weightSyllableKg = ui->sp_weight_syllable->value();
    return QDialog::exec();
}

void QOpenPeriod::ok()
{
    // Without a supplier nothing is stored and the dialog stays open.
    if (ui->cb_address->currentText().isEmpty()) {
        QMessageBox::critical(this, tr("Попередження!"), tr("Виберіть постачальника"), QMessageBox::Ok);
        return;
    }
    idSupplier = ui->cb_address->currentData().toString();
    // Stock figures are reported only when this dialog supplied the total (zero count) and it is
    // nonzero; otherwise both strings keep their previous values.
    if (countSyllable == 0 && Fixed::shownUnits(weightSyllableKg, 3) != 0) {
        weightSyllable = QString::number(Fixed::shownUnits(weightSyllableKg, 3));
        weightSyllableDoc = QString::number(Fixed::spinUnits(ui->sp_weight_doc, 3));
    }
    if (countShowroom == 0 && Fixed::spinUnits(ui->sp_lux_postponed, 3) != 0) {
        weightLuxPostponed = QString::number(Fixed::spinUnits(ui->sp_lux_postponed, 3));
        weightLuxPostponedDoc = QString::number(Fixed::spinUnits(ui->sp_lux_postponed_doc, 3));
    }
    // These two are written on every accept, as "0" when the share is empty.
    weightFromSyllable = QString::number(Fixed::spinUnits(ui->sp_from_syllable, 3));
    weightLuxShowroom = QString::number(Fixed::spinUnits(ui->sp_lux_showroom, 3));
    // A zero rubbish count leaves the lines, both sums and rubbishCount ("0") untouched; otherwise
    // the cost goes to card when the combo index is nonzero and to cash at index 0.
    if (Fixed::spinUnits(ui->sp_rubbish_count, 3) != 0) {
        takeRubbish(model, Fixed::spinUnits(ui->sp_rubbish_summ, 2), ui->comboBox->currentIndex() != 0);
        rubbishCount = QString::number(Fixed::spinUnits(ui->sp_rubbish_count, 3));
    }
    setResult(1);
    close();
}

void QOpenPeriod::keyPressEvent(QKeyEvent *e)
{
    // no key closes the dialog or presses a button
    e->ignore();
}
