#pragma once
// Shared by every benchmark, back office or till: statements run or said on
// stderr, the two servers of a till benchmark, the median of timings.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "testsupport.h"

namespace zuvbench {

// Runs the statements (";\n" between several); the failed one and its error
// go to stderr.
inline bool execAll(const QSqlDatabase &db, const QString &sql)
{
    for (const QString &s : sql.split(";\n", Qt::SkipEmptyParts)) {
        QSqlQuery q(db);
        if (!q.exec(s)) {
            std::fprintf(stderr, "%s\n%s\n", qPrintable(s.left(200)), qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

// The global server (0) and the till's local one (1); false, said on stderr,
// when either cannot give a database.
inline bool openServers(zuvtest::TestDatabase &global, zuvtest::TestDatabase &local)
{
    if (global.isOpen() && local.isOpen())
        return true;
    std::fprintf(stderr, "servers: %s %s\n", qPrintable(global.error()), qPrintable(local.error()));
    return false;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace zuvbench
