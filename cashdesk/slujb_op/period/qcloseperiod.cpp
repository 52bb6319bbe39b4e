#include "qcloseperiod.h"

#include <QStandardItemModel>

#include "base/qsyncbase.h"
#include "qcloseperiodform.h"
#include "qloadeduser.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qperioddelegates.h"
#include "qqestion.h"
#include "qsetting.h"
#include "sale/money.h"
#include "slujb_op/period/tillperiod.h"

using namespace TillPeriod;

QClosePeriod::QClosePeriod(QLogger *log, const QSqlDatabase &db, qsetting *setting, QLoadedUser *user,
                           QWidget *receiver, QWidget *parent)
    : QDialog(parent), ui(new Ui_QClosePeriod), log(log), db(db), settings(setting), user(user), receiver(receiver)
{
    ui->setupUi(this);
    setWindowTitle(tr("закриття періоду"));
    model = new QStandardItemModel(ui->tv_rubbish);
    delegate = new QClosePeriodDelegate(nullptr);
    prepare(log, db, model, ui->tv_rubbish, delegate, ui->cb_type_paym, receiver);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QClosePeriod::clos);
    connect(ui->pb_close_period, &QPushButton::clicked, this, &QClosePeriod::ok);
    connect(ui->tv_rubbish, &QTableView::doubleClicked, this, &QClosePeriod::dClickRubish);
    connect(delegate, &QPeriodQtyDelegate::changmodel, this, &QClosePeriod::CalcRubish);
    for (QDoubleSpinBox *sp : {ui->sp_weight, ui->sp_weight_doc})
        connect(sp, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &QClosePeriod::changWeight);
    for (QDoubleSpinBox *sp : {ui->sp_lux, ui->sp_lux_doc})
        connect(sp, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &QClosePeriod::changLux);
}

QClosePeriod::~QClosePeriod()
{
    if (global.isOpen())
        global.close();
    global = QSqlDatabase();
    delete delegate;
    delete ui;
}

int QClosePeriod::exec(QString namecon)
{
    if (QSyncBase::connectGlobalBD(log, global, namecon, settings, receiver)) {
        QDateTime when;
        const int state = QSyncBase::isPeriodOpen(log, global, db, int(settings->idkass()), when, receiver);
        if (state == QSyncBase::PeriodUndefined) {
            if (!QQestion::question(this, tr("Закрити період?"),
                                    tr("Не вдалося визначити статус періоду.\nВи впевненні що бажаєте закрити період?"),
                                    false))
                return 0;
        } else if (state == QSyncBase::PeriodClose) {
            QQestion::question(this, tr("Попередження!"), tr("Період вже закрито!"), true);
            return 0;
        }
    }
    ui->sp_weight_doc->setValue(weightDoc / 1000.0);
    ui->sp_lux_doc->setValue(luxDoc / 1000.0);
    setResult(0);
    return QDialog::exec();
}

void QClosePeriod::clos()
{
    setResult(0);
    close();
}

void QClosePeriod::CalcRubish(QModelIndex index)
{
    qint64 count = 0, sum = 0;
    if (index.isValid()) {
        recalcRow(model, index.row());
        totals(model, &count, &sum);
    }
    ui->sp_rubbish_count->setValue(count / 1000.0);
    // The weighed remainder is what goes out as rubbish.
    ui->sp_weight->setValue(count / 1000.0);
    ui->sp_rubbish_cost->setValue(sum / 100.0);
}

void QClosePeriod::dClickRubish(QModelIndex index)
{
    ui->tv_rubbish->edit(model->index(index.row(), C_COUNT));
}

void QClosePeriod::showDifference(QLabel *label, qint64 difference)
{
    const char *colour = difference == 0 ? "#10DD10" : (difference > 0 ? "#DD8720" : "#DD1010");
    label->setText(Money::qtyText(difference));
    label->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 8px; font: bold; color: #000000;"
                                        "padding: 5px;")
                             .arg(QLatin1String(colour)));
}

void QClosePeriod::changWeight(double)
{
    showDifference(ui->lb_r_weight, thousandths(ui->sp_weight->value()) - thousandths(ui->sp_weight_doc->value()));
}

void QClosePeriod::changLux(double)
{
    showDifference(ui->lb_r_lux, thousandths(ui->sp_lux->value()) - thousandths(ui->sp_lux_doc->value()));
}

void QClosePeriod::ok()
{
    const int shift = QSyncBase::isZOpen(log, db, receiver);
    if (shift == 0) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL, tr("Зміна не відкрита!"));
        ZUV_POST(receiver, QMessEvent::MSG_CRITICAL, tr("Зміна не відкрита!"));
        return;
    }
    if (shift < 0)
        return;
    const unsigned int last = QSyncBase::getLastChek(log, db, receiver);
    if (last == 0)
        return;
    // The rule-2 row carries the lux figures; no row takes position 1.
    Record lux;
    lux.kind = 8; // TC_MOVING
    lux.type = 1;
    lux.ref = RuleWeight;
    lux.count = thousandths(ui->sp_lux->value());
    lux.price = thousandths(ui->sp_lux_doc->value());
    lux.tax = 3;
    QList<Record> period{lux};
    period << rowMarkers(model, 2, 2);
    qint64 count = 0, sum = 0;
    totals(model, &count, &sum);
    sum = qMin<qint64>(sum, qint64(ui->sp_rubbish_cost->maximum() * 100));
    if (!write(log, db, receiver, unsigned(shift), last, user->idUser, period, writeOff(model, sum)))
        return;
    setResult(1);
    close();
}
