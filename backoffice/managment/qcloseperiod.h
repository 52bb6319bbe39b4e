#pragma once
// The back office's period-closing dialog: the remainders of the shop's
// weighed second-hand goods by the records against what was found, and the
// rubbish they become. Writes nothing; the caller reads the results.
#include <QSqlDatabase>

#include "qperioddialog.h"
#include "qperiodrubbish.h"

class QClosePeriod : public QClosePeriodCore, public PeriodRubbishSale
{
    Q_OBJECT
public:
    QClosePeriod(QSqlDatabase *db, QString idShop, QWidget *parent);

    int countShowroom = 0;
    int countShowroomLux = 0;
    QString weightDoc;
    QString weightRest;
    QString luxDoc;
    QString luxRest;

public slots:
    int exec() override;
    void ok();

private:
    QSqlDatabase *db;
    QWidget *parent;
};
