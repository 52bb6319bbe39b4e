#pragma once
// The back office's period-opening dialog: how the stock of the shop's
// weighed second-hand goods is spread over the hall, the lux goods and the
// rubbish for the new period. Writes nothing; the caller reads the results.
#include <QDialog>
#include <QModelIndex>
#include <QSqlDatabase>
#include <QStandardItemModel>

#include "qperiodrubbish.h"

namespace Ui {
class QOpenPeriod;
}
class QOpenPeriodDelegate;

class QOpenPeriod : public QDialog, public PeriodRubbishSale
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
    void closeEvent(QCloseEvent *) override {}

public slots:
    int exec() override;
    void ok();
    void clos();

private slots:
    void CalcWeightIsShowroom(double);
    void CalcRubish(QModelIndex index);
    void ChangWeightSyllable(double);
    void dClickRubish(QModelIndex index);
    void changGroup(int);

private:
    Ui::QOpenPeriod *ui;
    double weightSyllableKg = 0;
    QStandardItemModel *model;
    QOpenPeriodDelegate *delegate;
    QSqlDatabase *db;
    QWidget *parent;
};
