#pragma once
// The payment: the sum to pay split over cash, card, certificate and bonus,
// typed on the number keys. It only collects the amounts; the caller journals.
#include "qtilldialog.h"

class QLogger;
class qsetting;
class QRadioButton;
class QLabel;

namespace Ui {
class QPayment;
}

class QPayment : public QTillDialog
{
    Q_OBJECT
public:
    QPayment(QLogger *log, qsetting *settings, int sum, int bonusPayable, int bonusBalance,
             QWidget *parent = nullptr);
    ~QPayment() override;

    // 1 when the sum is covered, 0 when cancelled.
    int exec() override;

    // One digit into a money text of ten characters ("      0.00").
    static QString entersum(QString key, QString text);

    // The result, kopecks: cash tendered (change included) and the three
    // other forms (never above what was owing).
    int sum_cash = 0;
    int sum_card = 0;
    int sum_cert = 0;
    int sum_bonus = 0;
    QString card_last4;
    QString auth_code;

    void calc();
    void NextTypPay();

public slots:
    void ok();
    void cancel();
    void change_payment();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    enum Form { CASH, CARD, CERT, BONUS, FORMS };
    int chosen() const;
    void choose(int form);
    static qint64 amount(const QString &text);
    qint64 entered() const;
    qint64 change() const;
    void hideBonus();
    void hideForm(int form);

    Ui::QPayment *ui;
    QLogger *m_log;
    qsetting *m_set;
    QRadioButton *m_rb[FORMS];
    QLabel *m_lb[FORMS];
    const QString card_mask;
    const QString code_empty;
    bool ask_card = false;
    bool ask_code = false;
    int sum_pay;
    bool first_key = true;
    const QString style_choice;
    const QString style_choice_sum;
    int bonus_paym;
    int bonus_schet;
};
