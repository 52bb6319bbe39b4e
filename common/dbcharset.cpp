#include "dbcharset.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include "qsqlrun.h"

namespace DbCharset {

bool useUtf8mb4(QSqlDatabase &db, QString *error)
{
    if (!db.isOpen() || db.driverName() != QLatin1String("QMYSQL"))
        return true;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SET NAMES utf8mb4")))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

bool open(QSqlDatabase &db, QString *error)
{
    if (!db.open()) {
        if (error) {
            const QSqlError e = db.lastError();
            *error = SqlRun::isNoConnection(e)
                         ? SqlRun::noConnectionText(e.nativeErrorCode(),
                                                    db.hostName() + QLatin1Char(':') + QString::number(db.port()),
                                                    db.userName())
                         : e.text();
        }
        return false;
    }
    if (useUtf8mb4(db, error))
        return true;
    db.close();
    return false;
}

} // namespace DbCharset
