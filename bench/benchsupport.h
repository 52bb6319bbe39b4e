#pragma once
// Shared by the benchmarks: a fresh database with the global schema and its
// seed rows, and the median of repeated timings.
#include <QList>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "benchdb.h"
#include "testsupport.h"

#include "tab_table/qtablebase.h"

namespace zuvbench {

// The global tables, change tracking and seed rows, as a new chain gets them.
inline void createGlobalSchema(QSqlDatabase &db)
{
    QTableBase schema(nullptr, &db, nullptr, nullptr, nullptr);
    schema.CreateTables();
}

// The benchmark's own database with the global schema; false (said on
// stderr) when the test server cannot give one.
inline bool openGlobal(zuvtest::TestDatabase &tdb, QSqlDatabase *db)
{
    if (!tdb.isOpen()) {
        std::fprintf(stderr, "%s\n", qPrintable(tdb.error()));
        return false;
    }
    *db = tdb.db();
    createGlobalSchema(*db);
    return true;
}

// The baseline: milliseconds to run statement and read every row's first
// `columns` values as text. Exits when the rows are not the expected count.
inline qint64 bareIteration(QSqlDatabase &db, const QString &statement, int columns, int expected)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db);
    q.prepare(statement);
    q.exec();
    int n = 0;
    qint64 chars = 0;
    while (q.next()) {
        for (int i = 0; i < columns; ++i)
            chars += q.value(i).toString().size();
        ++n;
    }
    const qint64 ms = t.elapsed();
    if (n != expected || chars == 0) {
        std::fprintf(stderr, "bare: %d rows, %d expected\n", n, expected);
        std::exit(1);
    }
    return ms;
}

inline qint64 median(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace zuvbench
