#pragma once
// A test database with the back office's global schema and its fixed rows,
// the message collector standing for the main window, and a logged-in user
// (no permissions until a test gives them). For tests linked with zuvb_lib.
#include <QSqlDatabase>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "msgsink.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

namespace zuvtest {

struct GlobalDb {
    std::unique_ptr<TestDatabase> tdb;
    QSqlDatabase db;
    MsgSink sink;
    QLoadedUser user{nullptr, nullptr};

    // Empty, or what went wrong.
    QString setUp()
    {
        tdb.reset(new TestDatabase);
        if (!tdb->isOpen())
            return tdb->error();
        db = tdb->db();
        QTableBase base(nullptr, &db, nullptr, &user, &sink);
        base.CreateTables();
        const QStringList bad = sink.texts(QMessEvent::MSG_CRITICAL) + sink.texts(QMessEvent::MSG_WARNING);
        if (!bad.isEmpty())
            return bad.join('\n');
        sink.clear();
        return QString();
    }
    bool exec(const QString &sql) { return tdb->exec(sql); }
    QVariant scalar(const QString &sql) { return tdb->scalar(sql); }
    QStringList rows(const QString &sql) { return tdb->rows(sql); }
};

// For the benchmarks: sets g up, or says on stderr why it could not.
inline bool setUpOrSay(GlobalDb &g)
{
    const QString err = g.setUp();
    if (!err.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(err));
    return err.isEmpty();
}

// A fresh fixture of type Db in fixture, set up with args; empty, or what
// went wrong.
template <class Db, class... Args>
QString renew(std::unique_ptr<Db> &fixture, Args... args)
{
    fixture.reset(new Db);
    return fixture->setUp(args...);
}

} // namespace zuvtest
