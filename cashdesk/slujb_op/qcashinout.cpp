/*
 * Runs the service cash-in or cash-out popup. The constructor fills the operation combo and the
 * invoice combo and picks a starting item. changcb and changNumInvoice keep the note, amount and
 * message fields in step with the chosen item, and ok checks the amount and records it through
 * QSyncBase::cashio. The amount is handled in kopecks, as the typed digits with the separator
 * removed, and exec returns what finish receives: the recorded amount or 0. Keys reach the dialog
 * through eventFilter, which handles Enter, Backspace, plus and minus on every input widget and
 * digit entry on the sum field.
 */
#include "qcashinout.h"

#include <QKeyEvent>
#include <climits>
#include <QSqlError>
#include <QSqlQuery>

#include "dbcolumns.h"
#include "qloadeduser.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qqestion.h"
#include "qsqlrun.h"
#include "sale/keys.h"
#include "fixedpoint.h"
#include "sale/qpayment.h"
#include "slujb_op/servicesession.h"
#include "technics/qprint.h"
#include "ui_qcashinout.h"

QCashInOut::QCashInOut(QLogger *log, QSqlDatabase &db, bool cashIn, qsetting *settings, QLoadedUser *user,
                       QPrint *print, QWidget *parent)
    : QTillDialog(parent), ui(new Ui::QCashInOut), log(log), receiver(parent), db(&db), cashIn(cashIn), user(user),
      settings(settings), print(print)
{
    ui->setupUi(this);
    lstInvoice = QSyncBase::getLstOpenedInvoicesForKass(log, db, settings, true, true, receiver);
    // A negative balance from the last report is clamped to 0 so it can be held unsigned; 0 also
    // steers the starting item away from the leftover.
    cashBalance = unsigned(qMax(0, QSyncBase::getCashBalanseWithLastReport(log, db, receiver)));
    cashInKassa = QSyncBase::getCashInKassa(log, db, receiver);
    // Each invoice id is both the shown text and the item data that changNumInvoice and ok read
    // back.
    for (const lstinvoice &i : qAsConst(lstInvoice))
        ui->cb_invoice_num->addItem(QString::number(i.id), i.id);

    const QString title = cashIn ? tr("Службове внесення.") : tr("Службове вилучення.");
    setWindowTitle(title);
    ui->lb_title->setText(title);
    ui->lb_from_to->setText(cashIn ? tr("Прийом з:") : tr("Передача в:"));
    ui->lb_mes->clear();
    // Item data drives changcb: in cash-in, 0 selects invoice mode and -1 the leftover balance,
    // and the service operations below add their table ids as data.
    if (cashIn) {
        ui->cb_from_to->addItem(tr("Розмінна монета"), 0);
        ui->cb_from_to->addItem(tr("Залишок готівки"), -1);
    } else {
        ui->cb_from_to->addItem(tr("Передача в офіс"), 0);
    }
    // The service operations of the dialog's direction are picked by plus_minus: 1 for cash-in, 0
    // for cash-out.
    const QString sql = cashIn ? QStringLiteral("SELECT name, id FROM fslujb_op WHERE plus_minus=1")
                               : QStringLiteral("SELECT name, id FROM fslujb_op WHERE plus_minus=0");
    QSqlQuery q(db);
    if (q.exec(sql)) {
        while (q.next())
            ui->cb_from_to->addItem(q.value(0).toString(), q.value(1).toInt());
    } else {
        // A failed query is reported and shown, and the combo keeps only the fixed items.
        SqlRun::report(sql, q, nullptr, log);
        QQestion::question(receiver, tr("Помилка запиту"), SqlRun::errorText(SqlRun::Form::TitledBox, sql, q.lastError()),
                           true);
    }
    if (!cashIn)
        showDrawer();
    // nameWidth bounds the note's length in changcb; INT_MAX there skips the limit.
    nameWidth = columnMaxChars(&db, receiver, QStringLiteral("fcheks"), QStringLiteral("name"));

    // Focus highlighting and the till keys for all six widgets go through eventFilter.
    for (QWidget *w : {static_cast<QWidget *>(ui->cb_from_to), static_cast<QWidget *>(ui->cb_invoice_num),
                       static_cast<QWidget *>(ui->le_info), static_cast<QWidget *>(ui->le_sum),
                       static_cast<QWidget *>(ui->pb_cancel), static_cast<QWidget *>(ui->pb_ok)})
        w->installEventFilter(this);

    int index = 0;
    // Cash-in starts on the invoice item when invoices exist, else on the leftover when the
    // balance is non-zero, else on the first service operation (index 2); cash-out starts on its
    // first service operation if there is one. qMin keeps the index inside the combo, e.g. cash-in
    // with no service operations gives qMin(2, 1) = 1.
    if (cashIn)
        index = !lstInvoice.isEmpty() ? 0 : (cashBalance != 0 ? 1 : 2);
    else
        index = ui->cb_from_to->count() > 1 ? 1 : 0;
    ui->cb_from_to->setCurrentIndex(qMin(index, ui->cb_from_to->count() - 1));

    // The index is set before the signals are connected, so changcb(0) below is called by hand to
    // set up the fields for the starting item; its argument is not used.
    connect(ui->cb_from_to, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QCashInOut::changcb);
    connect(ui->cb_invoice_num, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QCashInOut::changNumInvoice);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QCashInOut::cancel);
    connect(ui->pb_ok, &QPushButton::clicked, this, &QCashInOut::ok);
    changcb(0);
}

QCashInOut::~QCashInOut()
{
    delete ui;
}

int QCashInOut::currentData() const
{
    return ui->cb_from_to->currentData().toInt();
}

void QCashInOut::resetAmount()
{
    ui->le_sum->setText(QPayment::entersum(QString(), QString()));
}

void QCashInOut::showDrawer()
{
    ui->lb_mes->setText(tr("В касі:") + "\t" + Fixed::money(cashInKassa));
}

void QCashInOut::changcb(int)
{
    // The note's limit below leaves room for the name ok builds: a column width of 40 and the
    // 15-character "Передача в офіс" leave 24 characters for the note.
    const int data = currentData();
    // The note follows the operation's name and a blank in the stored name.
    if (nameWidth != INT_MAX)
        ui->le_info->setMaxLength(qMax(0, nameWidth - int(ui->cb_from_to->currentText().size()) - 1));
    if (cashIn) {
        // Data 0 takes its amount from the selected invoice and allows no note.
        if (data == 0) {
            ui->cb_invoice_num->setEnabled(true);
            ui->le_info->setEnabled(false);
            changNumInvoice(0);
        } else if (data == 1) {
            ui->cb_invoice_num->setEnabled(false);
            ui->le_info->setEnabled(true);
            ui->lb_mes->clear();
            resetAmount();
        } else if (data == -1) {
            ui->cb_invoice_num->setEnabled(false);
            ui->le_info->setEnabled(false);
            ui->le_sum->setText(Fixed::money(cashBalance));
            ui->lb_mes->clear();
        } else {
            ui->cb_invoice_num->setEnabled(false);
            ui->le_info->setEnabled(false);
            ui->le_sum->setReadOnly(false);
            resetAmount();
        }
        return;
    }
    // In cash-out only data 2 takes a note; the cash in the drawer stays shown so the amount can
    // be weighed against it.
    ui->cb_invoice_num->setEnabled(false);
    ui->le_info->setEnabled(data == 2);
    if (data != 0 && data != 2)
        ui->le_sum->setReadOnly(false);
    showDrawer();
    resetAmount();
}

void QCashInOut::changNumInvoice(int)
{
    const int i = QSyncBase::indexOflstInvoice(lstInvoice, ui->cb_invoice_num->currentData().toUInt());
    // A negative index means the selected id is not in the list, as when the list is empty; the
    // amount then shows 0.00 and the message is cleared.
    if (i < 0) {
        ui->le_sum->setText(QStringLiteral("0.00"));
        ui->lb_mes->clear();
        return;
    }
    const lstinvoice &inv = lstInvoice.at(i);
    // The invoice's cash_send becomes the amount, and its sender, note and opening time the
    // message.
    ui->le_sum->setText(Fixed::money(inv.cash_send));
    ui->lb_mes->setText(tr("Відправник: ") + inv.user + "\n" + inv.msg_with + "\n" + tr("Дата створення: ")
                        + inv.data_time_open.toString(QStringLiteral("dd-MM-yyyy hh:mm")));
}

void QCashInOut::ok()
{
    // The permission is checked again at the point of writing.
    if (!ServiceSession::allowed(user, cashIn ? PERM_F_CASH_IN : PERM_F_CASH_OUT, log, receiver))
        return;
    QString digits = ui->le_sum->text();
    // With the separators dropped, the text reads as kopecks: "12.50" becomes 1250. Text that is
    // not digits, or 0, stops here.
    digits.remove(',').remove('.');
    bool read = false;
    const unsigned int amount = digits.trimmed().toUInt(&read);
    if (!read || amount == 0) {
        ZUV_POST(receiver, QMessEvent::MSG_WARNING, tr("Сума не може бути 0"));
        return;
    }
    // Both buttons stay off while the write runs, and eventFilter consumes every key while OK is
    // off, so ok cannot start twice; again turns them back on at each exit after this point.
    ui->pb_cancel->setEnabled(false);
    ui->pb_ok->setEnabled(false);
    auto again = [this] {
        ui->pb_cancel->setEnabled(true);
        ui->pb_ok->setEnabled(true);
    };
    // Both sides are widened to qint64 so the unsigned amount and the signed drawer sum compare as
    // numbers; a negative drawer sum refuses every cash-out.
    if (!cashIn && qint64(amount) > qint64(cashInKassa)) {
        ZUV_POST(receiver, QMessEvent::MSG_WARNING, tr("Недостатньо коштів для вилучення"));
        again();
        return;
    }
    const QString name = ui->cb_from_to->currentText() + " " + ui->le_info->text();
    // With no invoices this is 0; otherwise the selected invoice id is passed whatever operation
    // is chosen.
    const unsigned int invoice = ui->cb_invoice_num->count() ? ui->cb_invoice_num->currentData().toUInt() : 0;
    const unsigned int number = QSyncBase::cashio(log, cashIn, name, currentData(), amount, invoice, user->idUser,
                                                  settings, *db, *print, receiver);
    again();
    // A 0 from cashio leaves the dialog open with its buttons back on, so the cashier can try
    // again or cancel.
    if (number == 0)
        return;
    // The amount becomes exec's result, which the window shows in its success message.
    finish(int(amount));
}

void QCashInOut::cancel()
{
    // 0 tells the caller nothing was recorded.
    finish(0);
}

int QCashInOut::exec()
{
    return runPopup(ui->le_sum, Qt::Popup);
}

void QCashInOut::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed, so the popup ends only through OK or cancel, by button or Backspace.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

bool QCashInOut::eventFilter(QObject *watched, QEvent *event)
{
    // The focused line edit is painted green, and the colour is removed when focus leaves.
    if (watched == ui->le_info || watched == ui->le_sum) {
        auto *line = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::FocusIn)
            line->setStyleSheet(QStringLiteral("background-color: #33FF33"));
        else if (event->type() == QEvent::FocusOut)
            line->setStyleSheet(QString());
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    // While ok runs every key is consumed, which also stops Enter from calling ok again.
    if (!ui->pb_ok->isEnabled())
        return true;
    auto *k = static_cast<QKeyEvent *>(event);
    QComboBox *cb = ui->cb_from_to;
    if (TillKeys::isEnter(k)) {
        ok();
        return true;
    }
    // Backspace cancels from any watched widget, so it never deletes in the sum field; Delete
    // clears the sum instead.
    if (k->key() == Qt::Key_Backspace) {
        cancel();
        return true;
    }
    // Plus and minus step through the operations without wrapping, and each step runs changcb
    // through the connected signal.
    if (k->key() == Qt::Key_Plus) {
        if (cb->currentIndex() + 1 < cb->count())
            cb->setCurrentIndex(cb->currentIndex() + 1);
        return true;
    }
    if (k->key() == Qt::Key_Minus) {
        if (cb->currentIndex() > 0)
            cb->setCurrentIndex(cb->currentIndex() - 1);
        return true;
    }
    // Only the sum field gets digit handling; the other widgets keep their own keys.
    if (watched != ui->le_sum)
        return QDialog::eventFilter(watched, event);
    // The invoice's and the leftover's amounts are not typed.
    if (cashIn && currentData() < 1)
        return true;
    // Every other key on the sum field is consumed, so the field changes only through
    // QPayment::entersum or a reset.
    if (TillKeys::isDelete(k))
        resetAmount();
    else if (TillKeys::isDigit(k))
        ui->le_sum->setText(QPayment::entersum(TillKeys::digit(k), ui->le_sum->text()));
    return true;
}
