#pragma once
// The office's connection with a short MYSQL/TIMEOUT_MS (the options the
// office's settings make of it), and what the server is still running for
// other sessions; settings whose own connections go to a given server.
#include <QSqlDatabase>

#include "serverwork.h"
#include "setting/setting.h"
#include "testsupport.h"

namespace zuvtest {

inline QSqlDatabase openOfficeWithTimeout(const ServerInfo &server, const QString &dbName, const QString &name,
                                          int timeoutMs)
{
    return openConnection(server, dbName, name, setting::mysqlOptions(timeoutMs, true));
}

// The settings' database: dbName on server, through the MySQL driver.
inline void pointSettings(setting &s, const ServerInfo &server, const QString &dbName)
{
    s.dbDriver = "QMYSQL";
    s.dbIp = server.host;
    s.dbPort = server.port;
    s.dbLogin = server.user;
    s.dbPwd = server.password;
    s.dbName = dbName;
}

} // namespace zuvtest
