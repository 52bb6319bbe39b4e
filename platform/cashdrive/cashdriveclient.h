#pragma once
// What the CashDrive tab asks of the CashDrive client library. The library
// exists only for Windows; on other systems create() gives a stand-in whose
// every call is refused with the library's warning.
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct CashDriveOptions {
    QString code;        // "000" for the whole list of codes
    QString dialMinutes; // the dial time as typed
    int getTransactions = 0;
    int articles = 0;    // 0 not sent, 1 update, 2 replace
    int clients = 0;
    int discounts = 0;
};

class CashDriveClient
{
public:
    virtual ~CashDriveClient() = default;
    // False with warning() when the library cannot do it here.
    virtual bool writeClients(const QStringList &codes, const QList<QPair<quint32, quint32>> &cards) = 0;
    virtual bool writeArticles() = 0;
    virtual bool writeDiscounts() = 0;
    virtual bool transmit(const CashDriveOptions &options, const QStringList &codes) = 0;
    virtual bool readTransactions() = 0;
    virtual int dynamicCall(const QString &function) = 0;
    virtual QString warning() const = 0;

    static std::unique_ptr<CashDriveClient> create();
};
