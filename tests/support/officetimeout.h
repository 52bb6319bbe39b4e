#pragma once
// The office's connection with a short MYSQL/TIMEOUT_MS (the options the
// office's settings make of it), and what the server is still running for
// other sessions.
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

} // namespace zuvtest
