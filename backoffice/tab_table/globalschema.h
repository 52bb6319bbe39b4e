#pragma once
// The tables of the global database, in the order they must be created
// (every table after the tables its foreign keys reference). This list is
// also the only source of table names that the change tracking pastes
// into SQL.
#include <QString>
#include <QStringList>
#include <vector>

namespace GlobalSchema {

struct Table {
    const char *name;
    const char *create; // "CREATE TABLE IF NOT EXISTS ..." statement
};

// The 34 tables in creation order.
const std::vector<Table> &tables();

// The list's own spelling of name, or an empty text when name is no table
// of the schema (compared exactly).
QString tableName(const QString &name);

// Names of the tables that the change tracking keeps a stamp for: every
// table of the schema but users.
QStringList trackedTables();

} // namespace GlobalSchema
