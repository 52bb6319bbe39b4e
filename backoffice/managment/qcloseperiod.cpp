/*
 * Runs the period-closing dialog. The constructor fills the rubbish part through PeriodRubbish and
 * wires the close button. exec first shows the two document counts, which the caller must set
 * beforehand. ok then turns the spin boxes into the four public strings for the caller to read.
 */
#include "qcloseperiod.h"

#include <QMessageBox>

#include "fixedspin.h"
#include "qcloseperiodform.h"

QClosePeriod::QClosePeriod(QSqlDatabase *db, QString idShop, QWidget *parent)
    : QClosePeriodCore(parent), db(db), parent(parent)
{
    fitRubbishHeaders();
    PeriodRubbish::fill(db, idShop, this, parent);
    connect(ui->pb_close_period, &QPushButton::clicked, this, &QClosePeriod::ok);
}

int QClosePeriod::exec()
{
    showDocuments(countShowroom, countShowroomLux);
    return QDialog::exec();
}

void QClosePeriod::ok()
{
    // A weighed remainder of 0 is refused before anything is taken or stored, so the dialog stays
    // open and no field changes.
    if (Fixed::spinUnits(ui->sp_weight, 3) == 0) {
        QMessageBox::warning(this, tr("Попередження!"), tr("Залишок вагового у сміття не може бути 0"),
                             QMessageBox::Ok);
        return;
    }
    // The payment flag is true for every payment type in the combo box except the first.
    takeRubbish(model, Fixed::spinUnits(ui->sp_rubbish_cost, 2), ui->cb_type_paym->currentIndex() != 0);
    // All four strings are set before close(), so they are ready by the time exec returns to the
    // caller.
    luxRest = QString::number(Fixed::spinUnits(ui->sp_lux, 3));
    luxDoc = QString::number(Fixed::spinUnits(ui->sp_lux_doc, 3));
    weightRest = QString::number(Fixed::spinUnits(ui->sp_weight, 3));
    weightDoc = QString::number(Fixed::spinUnits(ui->sp_weight_doc, 3));
    setResult(1);
    close();
}
