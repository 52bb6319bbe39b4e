#pragma once
// Shared by the benchmarks: a fresh database with the global schema and its
// seed rows, and the median of repeated timings.
#include <QList>
#include <QSqlDatabase>
#include <algorithm>

#include "tab_table/qtablebase.h"

namespace zuvbench {

// The global tables, change tracking and seed rows, as a new chain gets them.
inline void createGlobalSchema(QSqlDatabase &db)
{
    QTableBase schema(nullptr, &db, nullptr, nullptr, nullptr);
    schema.CreateTables();
}

inline qint64 median(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace zuvbench
