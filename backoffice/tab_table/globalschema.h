#pragma once
// The tables of the global database, in the order they must be created
// (every table after the tables its foreign keys reference). This list is
// also the only source of table names that the change tracking pastes
// into SQL.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

namespace GlobalSchema {

struct Table {
    const char *name;
    const char *create; // "CREATE TABLE IF NOT EXISTS ..." statement
};

// The 35 tables in creation order.
const std::vector<Table> &tables();

// The list's own spelling of name, or an empty text when name is no table
// of the schema (compared exactly).
QString tableName(const QString &name);

// Names of the tables that the change tracking keeps a stamp for: every
// table of the schema but users and bonus_writeoff.
QStringList trackedTables();

// The rows every global database starts with (record kinds, tax groups,
// yes/no, discount/bonus, goods kinds, ...), written with INSERT IGNORE so
// that rows already there stay: the statement and its bound values.
struct SeedRows {
    const char *table;
    QString sql;
    QVariantList values;
};
// Made anew at each call: the words follow the translation in force.
std::vector<SeedRows> seedRows();
// Writes seedRows() into db; false with the table and the server's text.
bool seed(const QSqlDatabase &db, QString *error = nullptr);

} // namespace GlobalSchema
