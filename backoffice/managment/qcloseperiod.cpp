#include "qcloseperiod.h"

#include <QMessageBox>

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
    if (thousandths(ui->sp_weight->value()) == 0) {
        QMessageBox::warning(this, tr("Попередження!"), tr("Залишок вагового у сміття не може бути 0"),
                             QMessageBox::Ok);
        return;
    }
    takeRubbish(model, ui->sp_rubbish_cost->value(), ui->cb_type_paym->currentIndex() != 0);
    luxRest = QString::number(thousandths(ui->sp_lux->value()));
    luxDoc = QString::number(thousandths(ui->sp_lux_doc->value()));
    weightRest = QString::number(thousandths(ui->sp_weight->value()));
    weightDoc = QString::number(thousandths(ui->sp_weight_doc->value()));
    setResult(1);
    close();
}
