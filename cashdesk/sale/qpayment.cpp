/*
 * Splits the sum owed over cash, card, certificate and bonus, with the keys routed through
 * eventFilter. The Form enum indexes the m_rb and m_lb arrays and the four sum_ fields. le_sum
 * holds what is still owed, le_sum_cln what is being entered, and change() is the difference in
 * kopecks. ok() adds the entered amount to the chosen form. If some is still owed, that rest
 * becomes the new owed amount and cash is chosen. Otherwise the dialog finishes with 1. The card
 * form also needs the card's last four digits and an authorisation code before it is accepted.
 */
#include "qpayment.h"
#include "ui_qpayment.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QToolTip>

#include "keys.h"
#include "fixedpoint.h"
#include "qsetting.h"

namespace {
const char kRed[] = "background-color: #FF3333";
const char kGreen[] = "background-color: #33FF33";
const char kYellow[] = "background-color: #FFFF33";
const char kZeroSum[] = "      0.00";

// Right-justifies to ten characters, the width entersum shifts digits into.
QString rightText(qint64 kop)
{
    return Fixed::money(kop).rightJustified(10, QLatin1Char(' '));
}
} // namespace

QPayment::QPayment(QLogger *log, qsetting *settings, int sum, int bonusPayable, int bonusBalance,
                   QWidget *parent)
    : QTillDialog(parent, Qt::Popup), ui(new Ui::QPayment), m_log(log), m_set(settings),
      card_mask(QStringLiteral("XXXX XXXX XXXX ")), sum_pay(sum),
      style_choice(QStringLiteral("background-color: #5544FF; border-top-left-radius: 6px;border-top-right-radius: 16px;")),
      style_choice_sum(QStringLiteral("background-color: #5544FF; border-bottom-left-radius: 16px;border-bottom-right-radius: 6px;")),
      bonus_paym(qMin(bonusPayable, bonusBalance)), bonus_schet(bonusBalance)
{
    ui->setupUi(this);
    setWindowTitle(tr("Оплата"));
    m_rb[CASH] = ui->rb_pay_cash;
    m_rb[CARD] = ui->rb_pay_card;
    m_rb[CERT] = ui->rb_pay_cert;
    m_rb[BONUS] = ui->rb_pay_bonus;
    m_lb[CASH] = ui->lb_sum_cash;
    m_lb[CARD] = ui->lb_sum_card;
    m_lb[CERT] = ui->lb_sum_cert;
    m_lb[BONUS] = ui->lb_sum_bonus;
    // The dialog decides which form is chosen, one at a time.
    for (QRadioButton *rb : m_rb)
        rb->setAutoExclusive(false);

    ui->le_num_card->setText(card_mask);
    // The 15-character mask plus a 19-character limit leaves room for four typed digits, because
    // setText truncates to the limit.
    ui->le_num_card->setMaxLength(19);
    ui->le_num_rrn->setText(code_empty);
    ui->le_num_rrn->setMaxLength(6);

    for (QWidget *w : {static_cast<QWidget *>(ui->le_sum), static_cast<QWidget *>(ui->le_sum_cln),
                       static_cast<QWidget *>(ui->le_sum_surr), static_cast<QWidget *>(ui->rb_pay_cash),
                       static_cast<QWidget *>(ui->rb_pay_card), static_cast<QWidget *>(ui->rb_pay_cert),
                       static_cast<QWidget *>(ui->rb_pay_bonus), static_cast<QWidget *>(ui->pb_cancel),
                       static_cast<QWidget *>(ui->pb_ok), static_cast<QWidget *>(ui->le_num_card),
                       static_cast<QWidget *>(ui->le_num_rrn)})
        w->installEventFilter(this);

    ui->le_sum->setText(Fixed::money(sum_pay));
    ui->le_sum_cln->setText(rightText(sum_pay));
    ui->lb_bonus_is_paym->setText(Fixed::money(bonus_paym));
    ui->lb_bonus_is_schet->setText(Fixed::money(bonus_schet));
    // With nothing payable in bonus, the bonus controls are hidden before the settings are read.
    if (bonus_paym <= 0)
        hideBonus();

    // Fills the change and the per-form sums before any toggled signal is connected.
    calc();
    setResult(0);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QPayment::cancel);
    connect(ui->pb_ok, &QPushButton::clicked, this, &QPayment::ok);
    for (QRadioButton *rb : m_rb)
        connect(rb, &QRadioButton::toggled, this, &QPayment::change_payment);
}

QPayment::~QPayment()
{
    delete ui;
}

void QPayment::hideBonus()
{
    ui->rb_pay_bonus->setEnabled(false);
    for (QWidget *w : {static_cast<QWidget *>(ui->lb_sbonus_is_paym), static_cast<QWidget *>(ui->lb_sbonus_is_schet),
                       static_cast<QWidget *>(ui->lb_bonus_is_paym), static_cast<QWidget *>(ui->lb_bonus_is_schet),
                       static_cast<QWidget *>(ui->rb_pay_bonus), static_cast<QWidget *>(ui->lb_sum_bonus),
                       static_cast<QWidget *>(ui->gr_bonus)})
        w->hide();
}

void QPayment::hideForm(int form)
{
    // A disabled button is skipped by NextTypPay, so a hidden form can't be reached with the plus
    // key.
    m_rb[form]->setEnabled(false);
    m_rb[form]->hide();
    m_lb[form]->hide();
}

int QPayment::exec()
{
    // Without settings every form stays offered.
    if (m_set) {
        if (!m_set->kassa.enablePaymentCard)
            hideForm(CARD);
        if (!m_set->kassa.enablePaymentCert)
            hideForm(CERT);
        if (!m_set->kassa.enablePaymentBonus)
            hideBonus();
    }
    // Choosing cash here fires change_payment, which sets the amount label.
    choose(CASH);
    return runPopup(ui->pb_cancel);
}

QString QPayment::entersum(QString key, QString text)
{
    if (key.isEmpty())
        return QString::fromLatin1(kZeroSum);
    if (text.isEmpty())
        text = QString::fromLatin1(kZeroSum);
    return Fixed::shiftDigit(text, key.at(0), 7);
}

// Two decimals are read, so "12.50" gives 1250 kopecks.
qint64 QPayment::amount(const QString &text)
{
    qint64 v = 0;
    Fixed::exact(text, 2, &v);
    return v;
}

qint64 QPayment::entered() const
{
    return amount(ui->le_sum_cln->text());
}

// Positive when more is entered than owed, negative when short.
qint64 QPayment::change() const
{
    return entered() - amount(ui->le_sum->text());
}

int QPayment::chosen() const
{
    for (int f = 0; f < FORMS; ++f)
        if (m_rb[f]->isChecked())
            return f;
    // Buttons are not auto-exclusive, so a click can leave none checked.
    return -1;
}

void QPayment::choose(int form)
{
    for (int f = 0; f < FORMS; ++f) {
        m_rb[f]->setChecked(f == form);
        m_rb[f]->setStyleSheet(f == form ? style_choice : QString());
        m_lb[f]->setStyleSheet(f == form ? style_choice_sum : QString());
    }
}

void QPayment::calc()
{
    const qint64 ch = change();
    ui->le_sum_surr->setText(Fixed::money(ch));
    const int form = chosen();
    const char *colour = kGreen;
    if (form == CASH || form < 0)
        colour = ch < 0 ? kRed : kGreen;
    else
        colour = ch > 0 ? kRed : (ch < 0 ? kYellow : kGreen);
    ui->le_sum_surr->setStyleSheet(QString::fromLatin1(colour));
    if (form == BONUS) {
        // Earlier bonus parts of this payment count against what may be paid.
        ui->le_sum_cln->setStyleSheet(sum_bonus + entered() > bonus_paym ? QString::fromLatin1(kRed) : QString());
    }
    const int sums[FORMS] = {sum_cash, sum_card, sum_cert, sum_bonus};
    for (int f = 0; f < FORMS; ++f)
        m_lb[f]->setText(Fixed::money(sums[f]));
}

void QPayment::NextTypPay()
{
    int cur = chosen();
    // With nothing chosen, the search starts after BONUS, so CASH is tried first.
    if (cur < 0)
        cur = BONUS;
    int next = cur;
    // Walks the other forms in enum order, wrapping round. If no other form is enabled, the
    // current one stays chosen.
    for (int step = 1; step < FORMS; ++step) {
        const int f = (cur + step) % FORMS;
        if (m_rb[f]->isEnabled()) {
            next = f;
            break;
        }
    }
    choose(next);
}

// Runs on every toggle, unchecking included. With no form chosen the label keeps its last text.
void QPayment::change_payment()
{
    switch (chosen()) {
    case CASH: ui->lb_sum_cln->setText(tr("Отримано готівки")); break;
    case CARD: ui->lb_sum_cln->setText(tr("Оплатити карткою")); break;
    case CERT: ui->lb_sum_cln->setText(tr("Отримано")); break;
    case BONUS: ui->lb_sum_cln->setText(tr("Оплатити бонусами")); break;
    default: break;
    }
}

void QPayment::ok()
{
    const int form = chosen();
    if (form < 0)
        return;
    const qint64 amt = entered();
    // Card, certificate and bonus reject an overpayment; bonus also rejects going past the capped
    // bonus total.
    if (form != CASH) {
        if (change() > 0)
            return;
        if (form == BONUS && sum_bonus + amt > bonus_paym)
            return;
    }
    if (form == CARD) {
        // The mask is still untouched. ask_card lets focus stay in the card field, which
        // eventFilter would otherwise send back to the sum.
        if (ui->le_num_card->text() == card_mask) {
            ask_card = true;
            ui->le_num_card->setFocus();
            QToolTip::showText(ui->le_num_card->mapToGlobal(QPoint(0, 0)),
                               tr("Введіть останні 4 цифри номера картки!"), ui->le_num_card);
            ui->le_num_card->setStyleSheet(QString::fromLatin1(kGreen));
            return;
        }
        ask_card = false;
        card_last4 = ui->le_num_card->text().right(4);
        // The code field still holds the text it started with.
        if (ui->le_num_rrn->text() == code_empty) {
            ask_code = true;
            ui->le_num_rrn->setFocus();
            QToolTip::showText(ui->le_num_card->mapToGlobal(QPoint(0, 0)),
                               tr("Введіть 6 цифр коду авторизації!"), ui->le_num_rrn);
            ui->le_num_rrn->setStyleSheet(QString::fromLatin1(kGreen));
            return;
        }
        ask_code = false;
        auth_code = ui->le_num_rrn->text();
    }
    int *sums[FORMS] = {&sum_cash, &sum_card, &sum_cert, &sum_bonus};
    *sums[form] += int(amt);
    // Still short, for example: sum_pay 10000 after 6000 by card gives a rest of 4000. That rest
    // is written into both fields, so the next change() is measured against it.
    if (change() < 0) {
        const qint64 rest = qint64(sum_pay) - sum_cash - sum_card - sum_cert - sum_bonus;
        ui->le_sum_cln->setText(rightText(rest));
        ui->le_sum->setText(rightText(rest));
        choose(CASH);
        // Out of the card fields: the rest is typed into the amount, never
        // into a code field that drops it.
        ui->le_sum_cln->setFocus();
        calc();
        return;
    }
    // Reached only when the amounts cover the sum, so 1 means fully paid.
    finish(1);
}

void QPayment::cancel()
{
    finish(0);
}

bool QPayment::eventFilter(QObject *watched, QEvent *e)
{
    const bool cardField = watched == ui->le_num_card || watched == ui->le_num_rrn;
    if (e->type() == QEvent::FocusIn) {
        // Card fields take focus only while ok() has asked for them.
        if ((watched == ui->le_num_card && !ask_card) || (watched == ui->le_num_rrn && !ask_code))
            ui->le_sum->setFocus();
        return QDialog::eventFilter(watched, e);
    }
    if (e->type() == QEvent::FocusOut) {
        // Removes the green highlight ok() put on a card field.
        if (cardField)
            static_cast<QWidget *>(watched)->setStyleSheet(QString());
        return QDialog::eventFilter(watched, e);
    }
    if (e->type() == QEvent::KeyRelease)
        return true;
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, e);

    // Any key press ends the prompt shown by ok().
    QToolTip::hideText();
    auto *k = static_cast<QKeyEvent *>(e);
    if (TillKeys::isDelete(k)) {
        // A wrongly typed card number or code starts again from empty.
        if (watched == ui->le_num_card)
            ui->le_num_card->setText(card_mask);
        else if (watched == ui->le_num_rrn)
            ui->le_num_rrn->setText(code_empty);
        else
            ui->le_sum_cln->setText(QString::fromLatin1(kZeroSum));
        calc();
    } else if (k->key() == Qt::Key_Plus) {
        // The plus key doesn't switch forms while a card number or code is being typed.
        if (!cardField)
            NextTypPay();
        calc();
    } else if (k->key() == Qt::Key_Backspace) {
        finish(0);
    } else if (TillKeys::isEnter(k)) {
        ok();
        if (!may_close)
            calc();
    } else if (TillKeys::isDigit(k)) {
        const QString digit = TillKeys::digit(k);
        if (cardField) {
            auto *le = static_cast<QLineEdit *>(watched);
            // Digits are appended; setMaxLength caps the card number at 19 characters and the code
            // at 6.
            le->setText(le->text() + digit);
        } else {
            // The first digit replaces the prefilled sum instead of shifting into it.
            if (first_key) {
                ui->le_sum_cln->setText(QString::fromLatin1(kZeroSum));
                first_key = false;
            }
            // With nothing to pay, typed digits are ignored.
            if (sum_pay != 0)
                ui->le_sum_cln->setText(entersum(digit, ui->le_sum_cln->text()));
        }
        calc();
    } else {
        calc();
    }
    // Every key press is used up here; the line edits never get it.
    return true;
}
