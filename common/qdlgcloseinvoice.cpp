/*
 * Shows one incoming invoice read-only and ends with one of three results. Only the answer button
 * writes to the caller's string, and only when the answer field is not empty.
 */
#include "qdlgcloseinvoice.h"
#include "ui_qdlgcloseinvoice.h"

#include "fixedpoint.h"

#include <QMessageBox>

QDlgCloseInvoice::QDlgCloseInvoice(QString dateTime, QString sum, QString user, QString shop, QString message,
                                   QString &answer, QWidget *parent)
    : QDialog(parent), ui(new Ui::QDlgCloseInvoice), answer(&answer)
{
    ui->setupUi(this);
    setWindowTitle(tr("Прийом"));
    ui->lb_dt->setText(dateTime);
    qint64 kopecks = 0;
    // The sum is shown re-rendered with two decimals under Fixed's rounding rules, not as the
    // caller's text.
    Fixed::parse(sum, Fixed::rules(2, Fixed::Extra::Round), &kopecks);
    ui->lb_sum->setText(Fixed::text(kopecks, 2) + tr(" грн."));
    ui->lb_from_user->setText(user);
    ui->lb_from_shop->setText(shop);
    ui->lb_mes->setText(message);
    connect(ui->pb_accept, &QPushButton::clicked, this, &QDlgCloseInvoice::accept);
    connect(ui->pb_ansver, &QPushButton::clicked, this, &QDlgCloseInvoice::ansver);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QDlgCloseInvoice::clos);
}

QDlgCloseInvoice::~QDlgCloseInvoice()
{
    delete ui;
}

QLineEdit *QDlgCloseInvoice::answerEdit() const
{
    return ui->le_mes_to;
}

void QDlgCloseInvoice::ansver()
{
    // An empty answer keeps the dialog open and leaves the caller's string untouched.
    if (ui->le_mes_to->text().isEmpty()) {
        QMessageBox::warning(this, QString(), tr("Введіть відповідь"), QMessageBox::Ok);
        return;
    }
    *answer = ui->le_mes_to->text();
    done(Answered);
}

void QDlgCloseInvoice::clos()
{
    done(Cancelled);
}

// Overridden so that this path ends with 2. QDialog's own accept would give QDialog::Accepted,
// which is 1 and equal to Answered.
void QDlgCloseInvoice::accept()
{
    done(Accepted);
}
