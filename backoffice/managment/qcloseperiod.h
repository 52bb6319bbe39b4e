#pragma once
// The back office's period-closing dialog: the remainders of the shop's
// weighed second-hand goods by the records against what was found, and the
// rubbish they become. Writes nothing; the caller reads the results.
#include <QDialog>
#include <QModelIndex>
#include <QSqlDatabase>
#include <QStandardItemModel>

#include "qperiodrubbish.h"

class Ui_QClosePeriod;
class QClosePeriodDelegate;

class QClosePeriod : public QDialog, public PeriodRubbishSale
{
    Q_OBJECT
public:
    QClosePeriod(QSqlDatabase *db, QString idShop, QWidget *parent);
    ~QClosePeriod() override;

    int countShowroom = 0;
    int countShowroomLux = 0;
    QString weightDoc;
    QString weightRest;
    QString luxDoc;
    QString luxRest;

protected:
    void closeEvent(QCloseEvent *) override {}

public slots:
    int exec() override;
    void ok();
    void clos();
    void changWeight(double);
    void changLux(double);
    void CalcRubish(QModelIndex index);
    void dClickRubish(QModelIndex index);

private:
    Ui_QClosePeriod *ui;
    QStandardItemModel *model;
    QClosePeriodDelegate *delegate;
    QSqlDatabase *db;
    QWidget *parent;
};
