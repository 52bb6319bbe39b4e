#pragma once
// Closes the shop's stock period at the till: the lux remainder and the
// rubbish written off, as a period-closing document and a write-off
// document of the local journal, on the shared period-closing form.
#include <QSqlDatabase>

#include "qperioddialog.h"
#include "slujb_op/servicesession.h"

class QClosePeriod : public QClosePeriodCore, private ServiceSession
{
    Q_OBJECT
public:
    QClosePeriod(QLogger *log, const QSqlDatabase &db, qsetting *setting, QLoadedUser *user, QWidget *receiver,
                 QWidget *parent);

    // 1 when a closing was recorded, else 0.
    int exec(QString namecon);

public slots:
    void ok();

private:
    using QDialog::exec;

    // What the documents say, thousandths; none at the till.
    qint64 weightDoc = 0;
    qint64 luxDoc = 0;
};
