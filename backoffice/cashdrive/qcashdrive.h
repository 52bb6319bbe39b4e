#pragma once
// The tab "Автодозвін": scope and options of the exchange with the outside
// CashDrive dial-up server, over its own connection "CashDrive", and the
// exchange steps. The server is reached only through the CashDrive client
// library (CashDriveClient); where it is missing, each step that would talk
// to it posts the library's warning instead.
#include <QFuture>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <memory>

#include "qdbtransaction.h"

class CashDriveClient;
class QLoadedUser;
class QSqlQuery;
class setting;

namespace Ui {
class QCashDrive;
}

class QCashDrive : public QWidget
{
    Q_OBJECT
public:
    QCashDrive(QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QCashDrive() override;

    static bool ConnectToDatabase(QSqlDatabase &db, setting *settings, QObject *receiver,
                                  const QString &name = QStringLiteral("CashDrive"), bool reconnect = true);
    void enable(bool on);

    // The exchange run and its steps.
    void AutoCall();
    bool WriteCln(QString group, QString shop, QString kassa, QSqlDatabase &db);
    bool WriteClnAll(QSqlDatabase &db);
    bool WriteClnUpdate(QSqlDatabase &db);
    bool WriteArt(QSqlDatabase &db);
    bool WriteDisc(QSqlDatabase &db);
    void TransmitTransaction(QString group, QString shop, QString kassa, QSqlDatabase &db, int);
    void ReadTransaction(QSqlDatabase &db);
    void GetListGoodNoWrite();
    // A record of a transaction read from the server: a card's sum and the
    // level it reaches, a desk's goods count of a day. The verdict of its
    // write goes back to the caller, which keeps the record as not done
    // unless it is Committed (also: nothing to write); Absent: not written
    // (a card not found, a failed read or write), it may be posted again;
    // Unknown: not known whether written (a sum added twice counts twice).
    QDbTransaction::Settled updatecln(uint idClient, uint sum, QObject *receiver, QSqlDatabase &db);
    QDbTransaction::Settled transToCdcheks(QString code, uint idGood, uint count, int day, int month, int year);
    int DynamicCall(QString function);

    const QList<unsigned int> &goodsNotWritten() const { return lstGoodNoWrite; }

public slots:
    void enablereadtransaction(int chek);
    void start();
    void stop();
    void GroupChanged(QString str);
    void ShopChanged(QString str);
    bool event(QEvent *e) override;

private:
    // The scope's CashDrive codes; false after a reported failure.
    bool codes(const QString &group, const QString &shop, const QString &kassa, bool transmit, QSqlDatabase &db,
               QStringList *out);
    // A failed statement is reported to `to` (null: the receiver), whole or cut to 500 characters.
    bool run(QSqlQuery &q, const QString &sql, const QVariantList &values, bool whole, QObject *to,
             int level = 0);
    // A card's sum raised by sum and its level by what the sum reaches, on
    // the query of an open write; false after a reported failure.
    bool addToSum(QSqlQuery &q, uint idClient, uint sum, QObject *to);
    void warnLibrary();
    void status(const QString &text);
    void scope(QString *group, QString *shop, QString *kassa) const;

    QObject *receiver;
    QSqlDatabase dbCashDrive;
    QLoadedUser *user;
    setting *settings;
    Ui::QCashDrive *ui;
    QStringList lstGroupNames;
    QStringList lstShopAddresses;
    QStringList lstKassNames;
    QList<unsigned int> lstGoodNoWrite;
    std::atomic<bool> m_stop{false}; // the run token of an exchange worker
    QFuture<void> worker;
    uint countClnNotFound = 0;
    std::unique_ptr<CashDriveClient> m_client;
};
