#pragma once
// Decision about one incoming cash invoice: accept it (result 2), answer the
// sender (result 1, the answer in the caller's string) or leave it open (0).
// Touches no database.
#include <QDialog>
#include <QString>

class QLineEdit;

namespace Ui {
class QDlgCloseInvoice;
}

class QDlgCloseInvoice : public QDialog
{
    Q_OBJECT
public:
    enum Result { Cancelled = 0, Answered = 1, Accepted = 2 };

    QDlgCloseInvoice(QString dateTime, QString sum, QString user, QString shop, QString message, QString &answer,
                     QWidget *parent);
    ~QDlgCloseInvoice() override;
    // The answer's field, for the caller to limit to its column.
    QLineEdit *answerEdit() const;

public slots:
    void ansver();
    void clos();
    void accept() override;

private:
    Ui::QDlgCloseInvoice *ui;
    QString *answer;
};
