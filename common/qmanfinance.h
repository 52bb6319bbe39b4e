#pragma once
// Shop cash window: the cash balance of a shop's office, the cash invoices it
// sent and that were sent to it while they are open, transfers to another
// shop or to a cash desk of the shop, reception of invoices and direct
// receipts, and an expense pane that splits a sum over checked shops. Works
// on the global database through the connection it is given, GUI thread only.
#include <QDateTime>
#include <QModelIndex>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include "qdbtransaction.h"
#include "qmessevent.h"

class QEvent;
class QLoadedUser;
class QSqlDatabase;
class QSqlQuery;
class QSqlQueryModel;
class QTableView;
class QTreeWidgetItem;

namespace Ui {
class QManFinance;
}

class QManFinance : public QWidget
{
    Q_OBJECT
public:
    // The shop's office stands as cash desk 0 in invoices and cash records.
    static constexpr unsigned BACKOFFICE_KASS = 0;

    QManFinance(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent);
    ~QManFinance() override;

    // Maximum characters of a text column of the connection's database.
    static int GetMaxChar(QSqlDatabase *db, QObject *receiver, QString table, QString column);

public slots:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void calcSummCost(QTreeWidgetItem *item = nullptr, int i = 0);
    void calcSummCost(double);
    void ChangShop(int);
    void chekTranShop(QTreeWidgetItem *item, int column);
    void SelSendGroup(int);
    void SelSendShop(int);
    // A valid index: the invoice of that row of the reception list; none: a
    // direct receipt of the typed amount.
    void recive(QModelIndex index = QModelIndex());
    // The invoice id of a committed transfer; 0 when nothing was written.
    unsigned transmit();

private:
    int getSumObject();
    void LoadShopCost();
    void LoadSLujbOp();
    void LoadSendShopGroup();
    void LoadOpenInvoiceTrans();
    void LoadOpenInvoiceReciv();
    void SelMode(int mode);
    void SelNoMode();
    // Writes the invoice row through q (on the open transaction); its id, or
    // 0 when refused (an office sending to itself) or failed.
    unsigned transmit(QSqlQuery *q, unsigned idUser, unsigned shopFrom, unsigned shopTo, int sum, QString msg,
                      QDateTime time, unsigned kassWith, unsigned kassTo);
    // Next record number of the chosen shop's office; empty after a failure.
    QString getIdNewChek();

    unsigned currentShop() const;
    bool mayWrite();
    // SqlRun with the window's receiver; reports carry this window's place.
    // SqlRun::run with this window as receiver.
    bool run(QSqlQuery &q, const QString &sql, const QVariantList &values = {},
             CallerPlace place = CallerPlace::here());
    QDbTransaction::Report reporter();
    // Locks the chosen shop's row for the open transaction: its balance in
    // kopecks, -1 after a failure (reported).
    qlonglong lockBalance();
    void loadInvoices(QSqlQueryModel *model, QTableView *view, const QString &sql, bool outgoing);
    // cash_send of an open invoice of this office, locked; -1 (told) when it
    // is closed or addressed elsewhere, or the query failed.
    qlonglong openInvoiceAmount(unsigned invoiceId);
    bool acceptInvoice(unsigned invoiceId);

    Ui::QManFinance *ui;
    QSqlDatabase *db;
    QLoadedUser *user;
    QObject *receiver;
    QWidget *parentWidget_;
    QSqlQuery *sendShops = nullptr;
    int maxNameLen = 0;
    QSqlQueryModel *modelTrans = nullptr;
    QSqlQueryModel *modelReciv = nullptr;
};
