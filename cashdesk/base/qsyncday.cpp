// The till's questions about its day cycle, period and shop.
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "qlogger.h"
#include "qmessevent.h"
#include "qsyncbase.h"

void QSyncBase::getIdShopGroup(QLogger *log, const QSqlDatabase &local, QString &idShop, QString &idGroup,
                               QString idKass, QObject *receiver)
{
    const QString statement = QStringLiteral("SELECT id_shop,group_shop FROM fkassa WHERE id=?");
    QSqlQuery q(local);
    q.prepare(statement);
    q.addBindValue(idKass);
    if (!q.exec()) {
        const QString error = q.lastError().text();
        ZUV_LOG(log, QLogger::LOG_CRITICAL, QStringLiteral("Помилка запиту; ") + statement + "  " + error);
        ZUV_POST(receiver, MSG_CRITICAL, queryError(statement, error));
        return;
    }
    ZUV_LOG(log, QLogger::LOG_DEBUG, statement);
    if (!q.next()) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL, QStringLiteral("Відсутні дані після запиту: ") + statement);
        ZUV_POST(receiver, MSG_CRITICAL, tr("Відсутні дані після запиту: ") + statement);
        return;
    }
    auto text = [&](int i) { return q.value(i).isNull() ? QString("") : QString::number(q.value(i).toULongLong()); };
    idShop = text(0);
    idGroup = text(1);
    ZUV_LOG(log, QLogger::LOG_DEBUG, "QSyncBase::getIdShopGroup shop: " + idShop + " group: " + idGroup);
}
