/*
 * Shows a payment dialog in two layouts chosen by closeMode: payment mode hides the shift
 * counters, close mode hides the sums and payment group, relabels the confirm button and prefills
 * cash out with cashKop. The amount due is sum minus discount, written to a label once in the
 * constructor and read back by toPayKop(), and the cash field starts at that full amount. Every
 * payment field change retitles the group with the paid total, and ok() accepts only an exact
 * match before storing every figure as decimal text and calling done(1).
 */
#include "qpayment.h"
#include "ui_qpayment.h"

#include <QCloseEvent>
#include <QMessageBox>

#include "fixedpoint.h"
#include "fixedspin.h"

QPayment::QPayment(QString discount, QString sum, bool closeMode, QWidget *parent, int cashKop)
    : QDialog(parent), ui(new Ui::QPayment)
{
    ui->setupUi(this);
    if (!closeMode) {
        for (QWidget *w : QList<QWidget *>{ui->lb_cash_in, ui->sp_cash_in, ui->lb_cash_out, ui->sp_cash_out,
                                           ui->lb_count_chek_sale, ui->sp_count_chek_sale, ui->lb_chek_with_disc,
                                           ui->sp_chek_with_disc, ui->lb_chek_anul, ui->sp_chek_anul,
                                           ui->lb_pos_anul, ui->sp_pos_anul})
            w->hide();
    } else {
        for (QWidget *w : QList<QWidget *>{ui->lb_s_sum_chek, ui->lb_sum, ui->lb_s_disc, ui->lb_disc,
                                           ui->lb_s_sum_w_disc, ui->lb_sum_with_disc, ui->gb_paym})
            w->hide();
        ui->pb_payment->setText("Закрити");
        Fixed::setSpin(ui->sp_cash_out, cashKop, 2);
    }
    ui->lb_sum->setText(sum);
    ui->lb_disc->setText(discount);
    // Sum "100.50" and discount "10.25" round to 10050 and 1025 hundredths, so the label shows
    // 90.25.
    ui->lb_sum_with_disc->setText(Fixed::money(Fixed::rounded(sum, 2) - Fixed::rounded(discount, 2)));
    // With cash at the full amount, confirming at once passes the check in ok().
    Fixed::setSpin(ui->sp_paym_cash, toPayKop(), 2);
    ui->sp_paym_cash->selectAll();
    ui->sp_paym_cash->setFocus();
    connect(ui->sp_paym_cash, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &QPayment::calcsumpaym);
    connect(ui->sp_paym_card, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &QPayment::calcsumpaym);
    connect(ui->sp_paym_cert, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &QPayment::calcsumpaym);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QPayment::cancel);
    connect(ui->pb_payment, &QPushButton::clicked, this, &QPayment::ok);
    // The base title is saved before the first recalculation, so each call appends a single total
    // to it instead of to the previous title.
    title_paym = ui->gb_paym->title();
    calcsumpaym(0);
}

QPayment::~QPayment()
{
    delete ui;
}

qint64 QPayment::paidKop() const
{
    return Fixed::spinUnits(ui->sp_paym_cash, 2) + Fixed::spinUnits(ui->sp_paym_card, 2)
           + Fixed::spinUnits(ui->sp_paym_cert, 2);
}

qint64 QPayment::toPayKop() const
{
    // The amount due lives only in the label text, so that text must stay in a form Fixed::rounded
    // can read back.
    return Fixed::rounded(ui->lb_sum_with_disc->text(), 2);
}

void QPayment::calcsumpaym(double)
{
    const qint64 paid = paidKop();
    ui->gb_paym->setTitle(title_paym + " " + Fixed::money(paid));
    // Only overpayment is flagged; an amount still short keeps the plain style.
    ui->gb_paym->setStyleSheet(paid > toPayKop() ? "font: bold; color: #DD1010;" : "");
}

void QPayment::ok()
{
    // Both over- and underpayment block; the dialog stays open with the fields as typed.
    if (paidKop() != toPayKop()) {
        QMessageBox::warning(this, "Попередження!", "Сума до оплати повинна дорівнювати оплачено!", QMessageBox::Ok);
        return;
    }
    cash_in = QString::number(Fixed::spinUnits(ui->sp_cash_in, 2));
    cash_out = QString::number(Fixed::spinUnits(ui->sp_cash_out, 2));
    sum_with_disc = QString::number(toPayKop());
    paym_cash = QString::number(Fixed::spinUnits(ui->sp_paym_cash, 2));
    paym_cert = QString::number(Fixed::spinUnits(ui->sp_paym_cert, 2));
    paym_card = QString::number(Fixed::spinUnits(ui->sp_paym_card, 2));
    count_chek_sale = QString::number(ui->sp_count_chek_sale->value());
    chek_with_disc = QString::number(ui->sp_chek_with_disc->value());
    chek_anul = QString::number(ui->sp_chek_anul->value());
    pos_anul = QString::number(ui->sp_pos_anul->value());
    // cancel() ends with 0 instead and leaves every result string empty.
    done(1);
}

void QPayment::cancel()
{
    done(0);
}

void QPayment::closeEvent(QCloseEvent *e)
{
    // closing by the frame ends the dialog with its current result (0)
    QDialog::closeEvent(e);
}
