#pragma once
// Two databases for the catalogue synchronisation tests: the global one on
// test server 0 with the back office's schema, the till's local one on test
// server 1 with the local schema; a sink for the posted events, the trace of
// the copy engine, and readers that turn tables into comparable text; the
// usual starts (the catalogue, junk in the till) and a till's settings
// pointed at both.
#include <QCoreApplication>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>
#include <memory>

#include "catalogue.h"
#include "globalschema.h"
#include "msgsink.h"
#include "qmessevent.h"
#include "base/qsyncbase.h"
#include "base/qsynccopy.h"
#include "testsupport.h"
#include "tillsettings.h"

namespace synctest {

using EventSink = ::MsgSink;

// The engine's statement trace for the current thread, while it lives.
class Trace
{
public:
    zuvsync::SyncTrace t;
    Trace() { zuvsync::setTrace(&t); }
    ~Trace() { zuvsync::setTrace(nullptr); }
    // Row counts of the statements that wrote `target`, e.g. "1000,1".
    QString writes(const QString &target) const
    {
        QStringList out;
        const QString prefix = "write:" + target + ":";
        for (const QString &e : t.events)
            if (e.startsWith(prefix))
                out << e.mid(prefix.size());
        return out.join(',');
    }
    bool has(const QString &event) const { return t.events.contains(event); }
    bool hasPrefix(const QString &prefix) const
    {
        for (const QString &e : t.events)
            if (e.startsWith(prefix))
                return true;
        return false;
    }
};

// Rows of a SELECT as "a|b|c" lines, NULL shown as "NULL".
inline QStringList rows(const QSqlDatabase &db, const QString &sql) { return zuvtest::rowsOf(db, sql); }

inline QString one(const QSqlDatabase &db, const QString &sql)
{
    const QStringList r = rows(db, sql);
    return r.isEmpty() ? QString() : r.first();
}

// The local tables the copy steps write, with `info`.
inline QStringList localCopyTables()
{
    return {"info", "users", "group_premission", "lst_group", "lst_shops_transmit", "lst_permis", "fgroup_shop",
            "fshops", "frules_goods", "fgroup_goods", "fgoods", "fprices", "fdk_shc", "ftype_action", "faction",
            "fslujb_op", "fday_update", "ftax", "ftype_check", "fprocent", "fclients"};
}

// What the till says of the move of moveTillToShop2(): kept until its Z
// (shiftOpen) or until its receipts are on the server, or taken.
inline QString shopKeptText(bool shiftOpen)
{
    return shiftOpen ? QString("Офіс переніс касу в магазин №2 «вул. Друга, 2». Каса перейде в нього з наступної "
                               "зміни, після Z-звіту.")
                     : QString("Офіс переніс касу в магазин №2 «вул. Друга, 2». Каса перейде в нього, щойно "
                               "передасть на сервер усі чеки, якщо до того не відкрито зміну.");
}
inline QString shopTakenText() { return "Каса перейшла в магазин №2 «вул. Друга, 2», куди її переніс офіс."; }

class Fixture
{
public:
    zuvtest::TestDatabase global{QString(), 0};
    zuvtest::TestDatabase local{QString(), 1};
    EventSink sink;

    QSqlDatabase g() const { return global.db(); }
    QSqlDatabase l() const { return local.db(); }

    // Creates both schemas; false (with QWARN) on failure.
    bool init()
    {
        if (!global.isOpen() || !local.isOpen()) {
            qWarning("%s %s", qPrintable(global.error()), qPrintable(local.error()));
            return false;
        }
        for (const GlobalSchema::Table &t : GlobalSchema::tables()) {
            QSqlQuery q(g());
            if (!q.exec(t.create)) {
                qWarning("global schema: %s", qPrintable(q.lastError().text()));
                return false;
            }
        }
        // Test rows need no complete catalogue behind their keys.
        QSqlQuery(g()).exec("SET FOREIGN_KEY_CHECKS=0");
        QSqlDatabase ldb = l();
        if (!QSyncBase::CreateLocalTable(nullptr, ldb, nullptr)) {
            qWarning("local schema failed");
            return false;
        }
        sink.takeEvents();
        return true;
    }
    // Both schemas with `globalRows` on the global side.
    bool initWith(const QString &globalRows) { return init() && gexec(globalRows); }
    // Both schemas, the catalogue on the global side and, with `junk`, the
    // local rows the global side does not know.
    bool initCatalogue(bool junk = false) { return initWith(catalogueSql()) && (!junk || lexec(localJunkSql())); }

    // Settings of cash desk idKass whose databases are these, with no
    // reserve server and a short wait for the primary. The caller holds
    // s.mutex.
    void pointTill(qsetting &s, unsigned int idKass) const
    {
        zuvtest::pointSettings(s, &local, &global);
        s.mysqlGlobal.timeoutPrioryty = 2000;
        s.mysqlGlobal.rezervIp = QString();
        s.kassa.idkass = idKass;
    }

    bool gexec(const QString &sql)
    {
        if (!global.exec(sql)) {
            qWarning("global: %s", qPrintable(global.error()));
            return false;
        }
        return true;
    }
    bool lexec(const QString &sql)
    {
        if (!local.exec(sql)) {
            qWarning("local: %s", qPrintable(local.error()));
            return false;
        }
        return true;
    }

    // Everything the copy steps write, to compare before and after a run.
    QStringList localSnapshot()
    {
        QStringList out;
        for (const QString &t : localCopyTables()) {
            out << "== " + t;
            out << rows(l(), "SELECT * FROM " + t + " ORDER BY 1,2");
        }
        return out;
    }

    // The office moves cash desk 7 to shop 2 (made a shop that sells:
    // unblocked, one day in its cycle), whose goods are 1 and 4.
    bool moveTillToShop2()
    {
        return gexec("UPDATE shops SET block=0,count_day_cycle=1 WHERE id=2;\n"
                     "UPDATE kassa SET id_shop=2 WHERE id=7");
    }

    // Every global change stamp moved into the past, so that only rows
    // changed afterwards count as changed.
    bool ageGlobalStamps()
    {
        for (const char *t : {"group_premission", "users", "group_shop", "shops", "group_goods", "goods",
                              "goods_shop", "prices", "dk_shc", "type_action", "action", "slujb_op",
                              "day_update", "tax", "procent", "clients"}) {
            if (!gexec(QString("UPDATE %1 SET data_update='2020-01-01 00:00:00'").arg(t)))
                return false;
        }
        return true;
    }
};

} // namespace synctest
