#pragma once
// The office's connection with a short MYSQL/TIMEOUT_MS (the options the
// office's settings make of it), and what the server is still running for
// other sessions.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include "setting/setting.h"
#include "testsupport.h"

namespace zuvtest {

inline QSqlDatabase openOfficeWithTimeout(const ServerInfo &server, const QString &dbName, const QString &name,
                                          int timeoutMs)
{
    return openConnection(server, dbName, name, setting::mysqlOptions(timeoutMs, true));
}

// Statements of other sessions now under way whose text holds part; -1 when
// the server could not be asked.
inline int runningStatements(const QSqlDatabase &db, const QString &part)
{
    QSqlQuery q(db);
    if (!q.prepare("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID<>CONNECTION_ID() AND "
                   "COMMAND<>'Sleep' AND INSTR(INFO,?)>0"))
        return -1;
    q.addBindValue(part);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace zuvtest
