#include "qopenperiod.h"
#include "ui_qopenperiod.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>

#include "qperioddelegates.h"
#include "regsaleunits.h"

using namespace RegSaleUnits;

namespace {
qint64 grams(double kg)
{
    return thousandths(QString::number(kg, 'f', 3));
}
} // namespace

QOpenPeriod::QOpenPeriod(QSqlDatabase *db, QString idShop, QWidget *parent)
    : QDialog(parent), ui(new Ui::QOpenPeriod), db(db), parent(parent)
{
    ui->setupUi(this);
    ui->comboBox->addItems({"Оплата готівкою", "Оплата безготівкою"});
    ui->comboBox->setCurrentIndex(1);
    ui->cb_shop_sklad->addItems({"Склад", "Магазин"});
    ui->cb_shop_sklad->setCurrentIndex(0);
    setWindowTitle("Відкриття періоду");
    ui->sp_weight_syllable->setReadOnly(true);
    ui->sp_lux_postponed->setReadOnly(true);
    for (QWidget *w : QList<QWidget *>{ui->cb_address, ui->cb_group, ui->cb_shop_sklad, ui->sp_weight_doc, ui->lb_doc,
                                       ui->sp_lux_postponed_doc, ui->lb_doc_lux})
        w->hide();
    model = new QStandardItemModel(ui->tv_rubbish);
    delegate = new QOpenPeriodDelegate(nullptr);
    delegate->setParent(this); // lives as long as the dialog
    PeriodRubbish::setup(model, ui->tv_rubbish, delegate);
    PeriodRubbish::fill(db, idShop, model, parent);

    QSqlQuery q(*db);
    QString sql = "SELECT name,id FROM group_shop WHERE id<>1";
    if (q.exec(sql)) {
        while (q.next())
            ui->cb_group->addItem(q.value(0).toString(), q.value(1).toString());
    } else {
        QMessageBox::critical(parent, "Помилка запиту!", "Помилка запиту:" + sql + "\n" + q.lastError().text());
    }
    sql = "SELECT group_shop.name FROM group_shop LEFT JOIN shops ON shops.group_shop=group_shop.id WHERE shops.id=?";
    q.prepare(sql);
    q.addBindValue(idShop);
    if (!q.exec())
        QMessageBox::critical(parent, "Помилка запиту!", "Помилка запиту:" + sql + "\n" + q.lastError().text());
    else if (q.next())
        ui->cb_group->setCurrentText(q.value(0).toString());

    connect(ui->pb_cancel, &QPushButton::clicked, this, &QOpenPeriod::clos);
    connect(ui->pb_open, &QPushButton::clicked, this, &QOpenPeriod::ok);
    connect(ui->tv_rubbish, &QTableView::doubleClicked, this, &QOpenPeriod::dClickRubish);
    connect(delegate, &QOpenPeriodDelegate::changmodel, this, &QOpenPeriod::CalcRubish);
    for (QDoubleSpinBox *b : {ui->sp_from_syllable, ui->sp_lux_showroom, ui->sp_lux_postponed, ui->sp_rubbish_count})
        connect(b, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &QOpenPeriod::CalcWeightIsShowroom);
    connect(ui->sp_weight_syllable, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &QOpenPeriod::ChangWeightSyllable);
    connect(ui->cb_group, qOverload<int>(&QComboBox::currentIndexChanged), this, &QOpenPeriod::changGroup);
    connect(ui->cb_shop_sklad, qOverload<int>(&QComboBox::currentIndexChanged), this, &QOpenPeriod::changGroup);
    changGroup(0);
    CalcRubish(QModelIndex());
    CalcWeightIsShowroom(0);
}

QOpenPeriod::~QOpenPeriod()
{
    delete ui;
}

void QOpenPeriod::changGroup(int)
{
    ui->cb_address->clear();
    const QString sql = "SELECT address,id FROM shops WHERE count_day_cycle"
                        + QString(ui->cb_shop_sklad->currentIndex() == 0 ? "=" : "<>") + "0 AND group_shop=?";
    QSqlQuery q(*db);
    q.prepare(sql);
    q.addBindValue(ui->cb_group->currentData().toString());
    if (!q.exec()) {
        QMessageBox::critical(parent, "Помилка запиту!", "Помилка запиту:" + sql + "\n" + q.lastError().text());
        return;
    }
    while (q.next())
        ui->cb_address->addItem(q.value(0).toString(), q.value(1).toString());
}

void QOpenPeriod::CalcRubish(QModelIndex index)
{
    qint64 count = 0;
    qint64 sum = 0;
    PeriodRubbish::recalc(model, index, &count, &sum);
    ui->sp_rubbish_count->setValue(count / 1000.0);
    ui->sp_rubbish_summ->setValue(sum / 100.0);
}

void QOpenPeriod::CalcWeightIsShowroom(double)
{
    // the remaining stock shown must not move the stock total behind it
    QSignalBlocker block(ui->sp_weight_syllable);
    const qint64 fromStock = grams(ui->sp_from_syllable->value());
    const qint64 lux = grams(ui->sp_lux_showroom->value());
    const qint64 rubbish = grams(ui->sp_rubbish_count->value());
    ui->sp_weight_syllable->setValue((grams(weightSyllableKg) - lux - fromStock - rubbish) / 1000.0);
    ui->lb_all_weight->setText(fixed(grams(ui->sp_lux_postponed->value()) + fromStock, 3));
    const bool distributed = fromStock != 0 || lux != 0 || rubbish != 0;
    ui->sp_weight_syllable->setReadOnly(distributed);
    ui->sp_weight_doc->setReadOnly(distributed);
}

void QOpenPeriod::ChangWeightSyllable(double)
{
    weightSyllableKg = ui->sp_weight_syllable->value();
}

void QOpenPeriod::dClickRubish(QModelIndex index)
{
    PeriodRubbish::editQuantity(ui->tv_rubbish, model, index);
}

int QOpenPeriod::exec()
{
    ui->sp_weight_syllable->setValue(countSyllable / 1000.0);
    if (countSyllable == 0) {
        ui->sp_weight_syllable->setReadOnly(false);
        for (QWidget *w : QList<QWidget *>{ui->sp_weight_doc, ui->lb_doc, ui->cb_address, ui->cb_group, ui->cb_shop_sklad})
            w->show();
    }
    ui->sp_lux_postponed->setValue(countShowroom / 1000.0);
    if (countShowroom == 0) {
        ui->sp_lux_postponed->setReadOnly(false);
        ui->sp_lux_postponed_doc->show();
        ui->lb_doc_lux->show();
    }
    weightSyllableKg = ui->sp_weight_syllable->value();
    return QDialog::exec();
}

void QOpenPeriod::ok()
{
    if (ui->cb_address->currentText().isEmpty()) {
        QMessageBox::critical(this, "Попередження!", "Виберіть постачальника", QMessageBox::Ok);
        return;
    }
    idSupplier = ui->cb_address->currentData().toString();
    if (countSyllable == 0 && grams(weightSyllableKg) != 0) {
        weightSyllable = QString::number(grams(weightSyllableKg));
        weightSyllableDoc = QString::number(grams(ui->sp_weight_doc->value()));
    }
    if (countShowroom == 0 && grams(ui->sp_lux_postponed->value()) != 0) {
        weightLuxPostponed = QString::number(grams(ui->sp_lux_postponed->value()));
        weightLuxPostponedDoc = QString::number(grams(ui->sp_lux_postponed_doc->value()));
    }
    weightFromSyllable = QString::number(grams(ui->sp_from_syllable->value()));
    weightLuxShowroom = QString::number(grams(ui->sp_lux_showroom->value()));
    if (grams(ui->sp_rubbish_count->value()) != 0) {
        takeRubbish(model, ui->sp_rubbish_summ->value(), ui->comboBox->currentIndex() != 0);
        rubbishCount = QString::number(grams(ui->sp_rubbish_count->value()));
    }
    setResult(1);
    close();
}

void QOpenPeriod::clos()
{
    setResult(0);
    close();
}

void QOpenPeriod::keyPressEvent(QKeyEvent *e)
{
    // no key closes the dialog or presses a button
    e->ignore();
}
