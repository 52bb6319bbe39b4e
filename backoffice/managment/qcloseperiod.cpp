#include "qcloseperiod.h"

#include <QMessageBox>

#include "qcloseperiodform.h"
#include "qperioddelegates.h"
#include "regsaleunits.h"

using namespace RegSaleUnits;

namespace {
// Found against the records: more orange, equal green, less red.
void showDifference(QLabel *label, qint64 diff)
{
    label->setText(fixed(diff, 3));
    const char *colour = diff > 0 ? "#DD8720" : diff == 0 ? "#10DD10" : "#DD1010";
    label->setStyleSheet(QString("background-color: %1; border-radius: 8px; font: bold; color: #000000;padding: 5px;")
                             .arg(colour));
}
qint64 grams(const QDoubleSpinBox *b)
{
    return thousandths(QString::number(b->value(), 'f', 3));
}
} // namespace

QClosePeriod::QClosePeriod(QSqlDatabase *db, QString idShop, QWidget *parent)
    : QDialog(parent), ui(new Ui_QClosePeriod), db(db), parent(parent)
{
    ui->setupUi(this);
    setWindowTitle("закриття періоду");
    ui->cb_type_paym->addItems({"Оплата готівкою", "Оплата безготівкою"});
    ui->cb_type_paym->setCurrentIndex(1);
    model = new QStandardItemModel(ui->tv_rubbish);
    delegate = new QClosePeriodDelegate(nullptr);
    delegate->setParent(this); // lives as long as the dialog
    PeriodRubbish::setup(model, ui->tv_rubbish, delegate);
    PeriodRubbish::fill(db, idShop, model, parent);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QClosePeriod::clos);
    connect(ui->pb_close_period, &QPushButton::clicked, this, &QClosePeriod::ok);
    connect(ui->tv_rubbish, &QTableView::doubleClicked, this, &QClosePeriod::dClickRubish);
    connect(delegate, &QClosePeriodDelegate::changmodel, this, &QClosePeriod::CalcRubish);
    for (QDoubleSpinBox *b : {ui->sp_weight, ui->sp_weight_doc})
        connect(b, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &QClosePeriod::changWeight);
    for (QDoubleSpinBox *b : {ui->sp_lux, ui->sp_lux_doc})
        connect(b, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &QClosePeriod::changLux);
}

QClosePeriod::~QClosePeriod()
{
    delete ui;
}

int QClosePeriod::exec()
{
    ui->sp_weight_doc->setValue(countShowroom / 1000.0);
    ui->sp_lux_doc->setValue(countShowroomLux / 1000.0);
    return QDialog::exec();
}

void QClosePeriod::clos()
{
    setResult(0);
    close();
}

void QClosePeriod::changWeight(double)
{
    showDifference(ui->lb_r_weight, grams(ui->sp_weight) - grams(ui->sp_weight_doc));
}

void QClosePeriod::changLux(double)
{
    showDifference(ui->lb_r_lux, grams(ui->sp_lux) - grams(ui->sp_lux_doc));
}

void QClosePeriod::dClickRubish(QModelIndex index)
{
    PeriodRubbish::editQuantity(ui->tv_rubbish, model, index);
}

void QClosePeriod::CalcRubish(QModelIndex index)
{
    qint64 count = 0;
    qint64 sum = 0;
    PeriodRubbish::recalc(model, index, &count, &sum);
    ui->sp_rubbish_count->setValue(count / 1000.0);
    ui->sp_weight->setValue(count / 1000.0);
    ui->sp_rubbish_cost->setValue(sum / 100.0);
}

void QClosePeriod::ok()
{
    if (grams(ui->sp_weight) == 0) {
        QMessageBox::warning(this, "Попередження!", "Залишок вагового у сміття не може бути 0", QMessageBox::Ok);
        return;
    }
    takeRubbish(model, ui->sp_rubbish_cost->value(), ui->cb_type_paym->currentIndex() != 0);
    luxRest = QString::number(grams(ui->sp_lux));
    luxDoc = QString::number(grams(ui->sp_lux_doc));
    weightRest = QString::number(grams(ui->sp_weight));
    weightDoc = QString::number(grams(ui->sp_weight_doc));
    setResult(1);
    close();
}
