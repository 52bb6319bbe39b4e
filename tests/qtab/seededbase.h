#pragma once
// A global database with its tables, change tracking and seed rows, created
// by the back office's own QTableBase on a test database of its own, with the
// messages collected and small readers for the checks.
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <memory>

#include "msgsink.h"
#include "setting/setting.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

struct SeededBase {
    MsgSink sink;
    zuvtest::TempAppDir app;
    zuvtest::TestDatabase tdb;
    QSqlDatabase db;
    std::unique_ptr<setting> set;
    std::unique_ptr<QTableBase> base;

    SeededBase() : db(tdb.db())
    {
        set.reset(new setting(app.path(), nullptr));
        set->dbName = tdb.name();
        base.reset(new QTableBase(nullptr, &db, set.get(), nullptr, &sink));
        base->CreateTables();
        base->init_table();
        sink.clear();
    }
    // First column of every row ("NULL" for a null), or the error.
    QStringList column(const QString &sql)
    {
        QStringList out;
        QSqlQuery q(db);
        if (!q.exec(sql))
            return {"<error: " + q.lastError().text() + ">"};
        while (q.next())
            out << (q.value(0).isNull() ? QString("NULL") : q.value(0).toString());
        return out;
    }
    QString one(const QString &sql) { return column(sql).value(0, "<no row>"); }
    // Texts of the messages of one level received so far.
    QStringList texts(int level)
    {
        QStringList out;
        for (const MsgSink::Msg &m : sink.take())
            if (m.level == level)
                out << m.text;
        return out;
    }
};
