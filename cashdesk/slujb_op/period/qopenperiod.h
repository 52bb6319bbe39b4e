#pragma once
// Opens the shop's stock period at the till: weighed and lux goods taken
// from the warehouse into the hall and the rubbish written off, as a
// period-opening document and a write-off document of the local journal.
#include <QSqlDatabase>

#include "qperioddialog.h"
#include "slujb_op/servicesession.h"

namespace Ui {
class QOpenPeriod;
}

class QOpenPeriod : public QPeriodDialog, private ServiceSession
{
    Q_OBJECT
public:
    QOpenPeriod(QLogger *log, const QSqlDatabase &db, qsetting *setting, QLoadedUser *user, QWidget *receiver,
                QWidget *parent);
    ~QOpenPeriod() override;

public slots:
    // 1 after a successful ok(), else 0.
    int exec(QString namecon);
    void ok();
    bool event(QEvent *ev) override;

private slots:
    void CalcWeightIsShowroom(double);
    void ChangWeightSyllable(double);

private:
    using QDialog::exec;
    // The first column of a one-row count; false after reporting.
    bool count(const QSqlDatabase &on, const QString &sql, const QVariantList &binds, qint64 *out);

    Ui::QOpenPeriod *ui;
    double syllable = 0;
};
