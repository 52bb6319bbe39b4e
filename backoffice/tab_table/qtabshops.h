#pragma once
// The shops list (shops, warehouses, offices) and the dialog that adds or
// edits one shop.
#include <QDialog>
#include <QModelIndex>
#include <QString>
#include <QVariantList>

#include "qtab.h"
#include "qdbtransaction.h"
#include "qrecorddialog.h"

class QHBoxLayout;
class QLineEdit;
class Ui_QAddEdtShop;

class QTabShops : public QTab
{
    Q_OBJECT
public:
    QTabShops(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QTabShops() override;

signals:
    void MoveMouseSignal(unsigned int idshop);

public slots:
    void Edit(QModelIndex index = QModelIndex());
    void Add();
    void seerch(QString);
    void RightClickSlot(QModelIndex const &modindex);
    void LMoveMouse(int coutpx, QModelIndex const &modindex);

protected:
    void decorateRow(int row, const QSqlQuery &qr) override;

private:
    // The filter of the current search: condition text and its bound values.
    bool buildFilter(QString *condition, QVariantList *values);
    // The record dialog on index's row (or a new one), then the refresh.
    void openRecord(const QString &trace, const QModelIndex &index, bool isNew);
    // Refresh after a saved dialog; a full reload keeps the filters.
    void refreshSaved(const QString &id, const QModelIndex &index, bool isNew);

    QHBoxLayout *m_filterLayout;
    QLineEdit *m_search;
    QComboBox *m_group;
    QComboBox *m_state;
};

class QAddEdtShop : public QRecordDialog
{
    Q_OBJECT
public:
    QAddEdtShop(QTabShops *tab, QLoadedUser *user, QSqlDatabase *db, QString *id, QObject *receiver,
                QWidget *parent);
    ~QAddEdtShop() override;

    bool NewRecord();
    bool UpdateRecord();

public slots:
    void btok();
    void btcancel();
    void change_day_cycle(int value);
    void chang_type(int index);

private:
    // The shop's fields in the order of their placeholders, shared by the
    // insert and the update.
    QVariantList fields() const;
    // False, with a message, when another shop has the address or the check failed.
    bool addressFree(const QString &sql, const QVariantList &binds);
    // How a failed write of the dialog is told.
    QDbTransaction::Report writeReport() const;

    Ui_QAddEdtShop *ui;
    QSqlDatabase *m_db;
    QLoadedUser *m_user;
    QObject *m_receiver;
    QTabShops *m_tab;
    QString *m_id;
    QString m_loadQuery;
    QString m_nameAtOpen;
};
