#pragma once
// The harness's global database with the catalogue controller over it and
// the settings it reads (the configured database is the test's own).
#include <QStringList>
#include <memory>

#include "globaldb.h"
#include "setting/setting.h"
#include "tab_table/qtablebase.h"

struct SeededBase : GlobalDb {
    zuvtest::TempAppDir app;
    std::unique_ptr<setting> set;
    std::unique_ptr<QTableBase> base;
    QString ready; // empty when the database was set up

    SeededBase()
    {
        ready = setUp();
        set.reset(new setting(app.path(), nullptr));
        set->dbName = tdb->name();
        base.reset(new QTableBase(nullptr, &db, set.get(), nullptr, &sink));
    }
    QString one(const QString &sql) { return column(sql).value(0, "<no row>"); }
};
