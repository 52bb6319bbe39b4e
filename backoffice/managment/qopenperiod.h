#pragma once
// The back office's period-opening dialog: how the stock of the shop's
// weighed second-hand goods is spread over the hall, the lux goods and the
// rubbish for the new period. Writes nothing; the caller reads the results.
#include <QSqlDatabase>

#include "qperioddialog.h"
#include "qperiodrubbish.h"

namespace Ui {
class QOpenPeriod;
}

class QOpenPeriod : public QPeriodDialog, public PeriodRubbishSale
{
    Q_OBJECT
public:
    QOpenPeriod(QSqlDatabase *db, QString idShop, QWidget *parent);
    ~QOpenPeriod() override;

    int countSyllable = 0;
    int countShowroom = 0;
    QString weightFromSyllable;
    QString weightLuxShowroom;
    QString weightLuxPostponed;
    QString weightLuxPostponedDoc;
    QString weightSyllable;
    QString weightSyllableDoc;
    QString rubbishCount = "0";
    QString idSupplier;

protected:
    void keyPressEvent(QKeyEvent *e) override;

public slots:
    int exec() override;
    void ok();

private slots:
    void CalcWeightIsShowroom(double);
    void ChangWeightSyllable(double);
    void changGroup(int);

private:
    Ui::QOpenPeriod *ui;
    double weightSyllableKg = 0;
    QSqlDatabase *db;
    QWidget *parent;
};
