/*
 * Opens MySQL/MariaDB connections that already use utf8mb4. When open() cannot connect, it logs
 * the user, server and database, and gives the caller a reason chosen by the kind of error. A
 * connection that does open then goes through useUtf8mb4, and one whose character set cannot be
 * set is closed, so the caller never holds it.
 */
#include "dbcharset.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include "qsqlrun.h"

namespace DbCharset {

bool useUtf8mb4(QSqlDatabase &db, QString *error)
{
    // A closed connection or another driver counts as success, so this fails only when the server
    // refuses SET NAMES.
    if (!db.isOpen() || db.driverName() != QLatin1String("QMYSQL"))
        return true;
    QSqlQuery q(db);
    const QString names = QStringLiteral("SET NAMES utf8mb4");
    if (q.exec(names))
        return true;
    const QString told = SqlRun::errorText(SqlRun::Form::TitledBox, names, q.lastError());
    if (error)
        *error = told;
    return false;
}

bool open(QSqlDatabase &db, QString *error)
{
    if (!db.open()) {
        const QSqlError e = db.lastError();
        const QString server = db.hostName() + QLatin1Char(':') + QString::number(db.port());
        // The log names what was opened; the user reads words.
        SqlRun::logFailure(QStringLiteral("connect %1@%2/%3").arg(db.userName(), server, db.databaseName()), e);
        if (error)
            *error = SqlRun::isNoConnection(e) ? SqlRun::noConnectionText(e.nativeErrorCode(), server, db.userName())
                     : SqlRun::isBlocked(e)    ? SqlRun::blockedText(server)
                                               : SqlRun::words(e);
        return false;
    }
    if (useUtf8mb4(db, error))
        return true;
    db.close();
    return false;
}

} // namespace DbCharset
