#pragma once
// Service cash operations (cash-in / withdrawal kinds): the list and the
// dialog that adds one or renames one and changes its direction. The two
// seeded operations are fixed.
#include <QDialog>
#include <QModelIndex>

#include "qtab.h"
#include "qrecorddialog.h"


namespace Ui {
class QAddEdtSlujbOp;
}

class QAddEdtSlujbOp : public QRecordDialog
{
    Q_OBJECT
public:
    QAddEdtSlujbOp(QTab *tab, QSqlDatabase *db, QString *id, QString &selectText, QObject *receiver,
                   QWidget *parent);
    ~QAddEdtSlujbOp() override;

public slots:
    void btcancel();
    void btok();

private:
    Ui::QAddEdtSlujbOp *ui;
    QSqlDatabase *m_db;
    QString *m_id;
    QObject *m_receiver;
    QTab *m_tab;
    QString m_select;
};

class QTabSlujbOp : public QTab
{
    Q_OBJECT
public:
    QTabSlujbOp(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QTabSlujbOp() override;

public slots:
    void Add();
    void Edit(QModelIndex index = QModelIndex());

protected:
    QVariant cellValue(int column, const QVariant &value) const override;
};
