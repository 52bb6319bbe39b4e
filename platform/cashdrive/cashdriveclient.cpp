/*
 * Supplies the client for systems without the CashDrive library: create() returns the Unavailable
 * implementation. In it each data call returns false, and warning() gives the translated message
 * that the library exists only for Windows.
 */
#include "cashdriveclient.h"

#include <QCoreApplication>

namespace {

// No client library on this system: every call answers with its warning.
class Unavailable : public CashDriveClient
{
public:
    bool writeClients(const QStringList &, const QList<QPair<quint32, quint32>> &) override { return false; }
    bool writeArticles() override { return false; }
    bool writeDiscounts() override { return false; }
    bool transmit(const CashDriveOptions &, const QStringList &) override { return false; }
    bool readTransactions() override { return false; }
    // The int-returning call answers 1, where the bool calls answer false.
    int dynamicCall(const QString &) override { return 1; }
    QString warning() const override
    {
        return QCoreApplication::translate("QCashDrive", "Бібліотека для роботи з сервером CASHDRIVE існує тільки для windows");
    }
};

} // namespace

std::unique_ptr<CashDriveClient> CashDriveClient::create()
{
    return std::make_unique<Unavailable>();
}
