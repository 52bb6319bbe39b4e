#pragma once
// For back-office tests that need the program's settings: a test database
// with the global schema the back office makes itself, the settings of a
// temporary application folder pointing at it, the message collector and a
// logged-in user (owned by the collector; no permissions until given).
#include <QSqlDatabase>
#include <QStringList>
#include <memory>

#include "msgsink.h"
#include "qloadeduser.h"
#include "setting/setting.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

namespace zuvtest {

template <class Sink>
struct OfficeFixture {
    Sink sink;
    TempAppDir app;
    TestDatabase tdb;
    QSqlDatabase db;
    std::unique_ptr<setting> set;
    QLoadedUser *user; // owned by sink
    QString error;

    OfficeFixture() : db(tdb.db()), user(new QLoadedUser(nullptr, &sink))
    {
        if (!tdb.isOpen()) {
            error = tdb.error();
            return;
        }
        set.reset(new setting(app.path(), nullptr));
        set->dbName = tdb.name();
        QTableBase base(nullptr, &db, set.get(), nullptr, &sink);
        base.createSchema();
    }

    bool ok() const { return error.isEmpty(); }
    QStringList column(const QString &sql) { return columnOf(db, sql); }
    QString one(const QString &sql) { return column(sql).value(0, "<no row>"); }
};

} // namespace zuvtest
