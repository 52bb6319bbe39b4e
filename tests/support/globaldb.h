#pragma once
// For tests linking the back office: a test database with the global schema and its seed rows (permission
// group 1 with the administrator, shop group 1 "default"), as a new chain
// gets them, the message collector standing in for the main window, and a
// logged-in user (no permissions until a test gives them).
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <cstdio>
#include <memory>

#include "msgsink.h"
#include "qloadeduser.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

struct GlobalDb {
    std::unique_ptr<zuvtest::TestDatabase> tdb{new zuvtest::TestDatabase};
    QSqlDatabase db;
    MsgWidget sink;
    QLoadedUser user{nullptr, nullptr};

    // Empty when ready, else what went wrong.
    QString setUp()
    {
        if (!tdb->isOpen())
            return tdb->error();
        db = tdb->db();
        QTableBase schema(nullptr, &db, nullptr, nullptr, &sink);
        schema.createSchema();
        const QStringList critical = sink.texts(QMessEvent::MSG_CRITICAL);
        sink.clear();
        return critical.join('\n');
    }
    bool exec(const QString &sql) { return tdb->exec(sql); }
    QVariant scalar(const QString &sql) { return tdb->scalar(sql); }
    QStringList column(const QString &sql)
    {
        QStringList out;
        QSqlQuery q(db);
        if (!q.exec(sql))
            return {"<" + q.lastError().text() + ">"};
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // Every column, joined by "|" (NULL as "NULL").
    QStringList rows(const QString &sql) { return tdb->rows(sql); }
    // The logged-in user, given `level` on `permission` and the shop groups.
    QLoadedUser *permit(int permission, qint16 level, const QStringList &shopGroups)
    {
        user.permis[permission] = level;
        user.lstGroup = shopGroups;
        return &user;
    }
};

namespace zuvtest {

using ::GlobalDb;

// For the benchmarks: sets g up, or says on stderr why it could not.
inline bool setUpOrSay(GlobalDb &g)
{
    const QString err = g.setUp();
    if (!err.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(err));
    return err.isEmpty();
}

// A fresh fixture of type Db in fixture (the old one gone first), set up
// with args; empty, or what went wrong.
template <class Db, class... Args>
QString renew(std::unique_ptr<Db> &fixture, Args... args)
{
    fixture.reset();
    fixture.reset(new Db);
    return fixture->setUp(args...);
}

// For init(): renew, and the test fails when the fixture cannot be had.
template <class Db, class... Args>
void renewOrFail(std::unique_ptr<Db> &fixture, Args... args)
{
    const QString err = renew(fixture, args...);
    QVERIFY2(err.isEmpty(), qPrintable(err));
}

} // namespace zuvtest
