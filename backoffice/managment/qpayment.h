#pragma once
// The back office's payment dialog: the split of a sale's payment (payment
// mode), or the figures a cash desk would have counted for a shift (close
// mode). Results are kopecks and counts as decimal text, empty until accepted.
#include <QDialog>
#include <QString>

namespace Ui {
class QPayment;
}

class QPayment : public QDialog
{
    Q_OBJECT
public:
    QPayment(QString discount, QString sum, bool closeMode, QWidget *parent, int cashKop);
    ~QPayment() override;

    QString cash_in;
    QString cash_out;
    QString sum_with_disc;
    QString paym_cash;
    QString paym_cert;
    QString paym_card;
    QString count_chek_sale;
    QString chek_with_disc;
    QString chek_anul;
    QString pos_anul;

protected:
    void closeEvent(QCloseEvent *e) override;

private slots:
    void calcsumpaym(double);
    void cancel();
    void ok();

private:
    qint64 paidKop() const;
    qint64 toPayKop() const;

    Ui::QPayment *ui;
    QString title_paym;
};
