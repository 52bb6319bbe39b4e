#pragma once
// For tests linking the cash desk: a settings store pointed at test servers.
#include "qsetting.h"
#include "testsupport.h"

namespace zuvtest {

// The local database and the global primary server of s become local's and
// global's (a null one is left as it was). The caller holds s.mutex.
inline void pointSettings(qsetting &s, const TestDatabase *local, const TestDatabase *global)
{
    // The two groups name host and port differently: the rest is alike.
    auto point = [](const TestDatabase *db, QString &host, auto &port, auto &group) {
        const ServerInfo &i = db->serverInfo();
        host = i.host;
        port = i.port;
        group.login = i.user;
        group.password = i.password;
        group.nameBase = db->name();
    };
    if (local)
        point(local, s.mysqlLocal.ip, s.mysqlLocal.port, s.mysqlLocal);
    if (global)
        point(global, s.mysqlGlobal.priorytyIp, s.mysqlGlobal.priorytyPort, s.mysqlGlobal);
}

} // namespace zuvtest
