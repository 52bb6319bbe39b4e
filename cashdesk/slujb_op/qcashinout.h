#pragma once
// Service cash-in (from an office invoice, the previous shift's leftover or
// a service operation) and cash-out (to the office or a service operation)
// during an open shift. exec() gives the recorded amount in kopecks, 0 when
// cancelled.
#include <QList>
#include <QSqlDatabase>

#include "base/qsyncbase.h"
#include "sale/qtilldialog.h"

namespace Ui {
class QCashInOut;
}
class QLoadedUser;
class QLogger;
class QPrint;
class qsetting;

class QCashInOut : public QTillDialog
{
    Q_OBJECT
public:
    QCashInOut(QLogger *log, QSqlDatabase &db, bool cashIn, qsetting *settings, QLoadedUser *user, QPrint *print,
               QWidget *parent);
    ~QCashInOut() override;

public slots:
    int exec() override;
    void changcb(int);
    void changNumInvoice(int);
    void cancel();
    void ok();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void resetAmount();
    void showDrawer();
    int currentData() const;

    Ui::QCashInOut *ui;
    QLogger *log;
    QWidget *receiver;
    QSqlDatabase *db;
    bool cashIn;
    QLoadedUser *user;
    qsetting *settings;
    QPrint *print;
    QList<lstinvoice> lstInvoice;
    unsigned int cashBalance = 0;
    int cashInKassa = 0;
    int nameWidth = 0; // fcheks.name: the operation's name, a blank and the note
};
