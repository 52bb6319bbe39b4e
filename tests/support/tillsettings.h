#pragma once
// For tests linking the cash desk: a settings store pointed at test servers.
#include "qsetting.h"
#include "testsupport.h"

namespace zuvtest {

// The local database and the global primary server of s become local's and
// global's (a null one is left as it was). The caller holds s.mutex.
inline void pointSettings(qsetting &s, const TestDatabase *local, const TestDatabase *global)
{
    if (local) {
        const ServerInfo &i = local->serverInfo();
        s.mysqlLocal.ip = i.host;
        s.mysqlLocal.port = i.port;
        s.mysqlLocal.login = i.user;
        s.mysqlLocal.password = i.password;
        s.mysqlLocal.nameBase = local->name();
    }
    if (global) {
        const ServerInfo &i = global->serverInfo();
        s.mysqlGlobal.priorytyIp = i.host;
        s.mysqlGlobal.priorytyPort = i.port;
        s.mysqlGlobal.login = i.user;
        s.mysqlGlobal.password = i.password;
        s.mysqlGlobal.nameBase = global->name();
    }
}

} // namespace zuvtest
