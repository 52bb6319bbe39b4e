#pragma once
// Closes the shop's stock period at the till: the lux remainder and the
// rubbish written off, as a period-closing document and a write-off
// document of the local journal, on the shared period-closing form.
#include <QDialog>
#include <QModelIndex>
#include <QSqlDatabase>

class Ui_QClosePeriod;
class QClosePeriodDelegate;
class QLabel;
class QLoadedUser;
class QLogger;
class QStandardItemModel;
class qsetting;

class QClosePeriod : public QDialog
{
    Q_OBJECT
public:
    QClosePeriod(QLogger *log, const QSqlDatabase &db, qsetting *setting, QLoadedUser *user, QWidget *receiver,
                 QWidget *parent);
    ~QClosePeriod() override;

    // 1 when a closing was recorded, else 0.
    int exec(QString namecon);

public slots:
    void ok();
    void clos();
    void CalcRubish(QModelIndex index);
    void dClickRubish(QModelIndex index);
    void changWeight(double);
    void changLux(double);

protected:
    void closeEvent(QCloseEvent *) override {}

private:
    using QDialog::exec;
    static void showDifference(QLabel *label, qint64 difference);

    Ui_QClosePeriod *ui;
    QLogger *log;
    const QSqlDatabase &db;
    qsetting *settings;
    QLoadedUser *user;
    QWidget *receiver;
    QSqlDatabase global;
    QStandardItemModel *model;
    QClosePeriodDelegate *delegate;
    // What the documents say, thousandths; none at the till.
    qint64 weightDoc = 0;
    qint64 luxDoc = 0;
};
