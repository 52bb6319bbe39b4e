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

#include "qmessevent.h"
#include "shopcashpostings.h"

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
    static constexpr unsigned BACKOFFICE_KASS = ShopCashPostings::BACKOFFICE_KASS;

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
    // SqlRun::run with this window as receiver; reports carry the caller's place.
    bool run(QSqlQuery &q, const QString &sql, const QVariantList &values = {},
             CallerPlace place = CallerPlace::here());
    // Posts what a cash write answered; true when it was committed.
    bool tell(const ShopCashPostings::Result &r);
    void loadInvoices(QSqlQueryModel *model, QTableView *view, const QString &sql, bool outgoing);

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
