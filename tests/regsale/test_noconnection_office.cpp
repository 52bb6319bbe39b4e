// A global server with no connection left for the office, as on a chain's
// morning when its tills start at once: the office's start, its login and a
// posting the server refuses are told as that, naming the server, write
// nothing and go through once a connection is free. Runs alone: a row lowers
// the server's max_connections.
#include "managment/goodspostings.h"
#include "postingfailures.h"
#include "regsalefixture.h"

#include "../qtab/tabcells.h"
#include "connectionlimit.h"
#include "dbcharset.h"
#include "failurelog.h"
#include "qsqlrun.h"
#include "tab_table/qtabdictionary.h"

using Outcome = GoodsPostings::Outcome;
using zuvtest::NoConnectionsLeft;

class TestNoConnectionOffice : public QObject
{
    Q_OBJECT

    // The fixture with bread (10.00) in shop 1, the limit's login, and the
    // office's own connection as that login (reconnecting, as its main
    // session does).
    struct Office {
        RegSaleFixture f;
        std::unique_ptr<NoConnectionsLeft> full;
        QSqlDatabase db;

        bool init(NoConnectionsLeft::Limit limit)
        {
            if (!f.ok())
                return false;
            f.goods(1, "Bread", 1000);
            f.inShop(1, 1, 5000, 10000);
            full.reset(new NoConnectionsLeft(f.tdb, limit));
            if (!full->error().isEmpty()) {
                qWarning("%s", qPrintable(full->error()));
                return false;
            }
            db = zuvtest::openConnection(full->login(), f.tdb.name(), "office", f.set->dbOptions());
            return db.isOpen();
        }
        ~Office()
        {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("office");
        }
        // Its session ended by the server and every connection taken: the
        // next statement finds the session gone, the one after asks for a
        // new one and is refused.
        bool cutOff()
        {
            if (!full->killSessionOf(db) || !full->fill())
                return false;
            QSqlQuery(db).exec("SELECT 1");
            return true;
        }
    };

    static void limits()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("every connection of the server taken (1040)") << int(NoConnectionsLeft::Server);
        QTest::newRow("every connection of the office's login taken (1226)") << int(NoConnectionsLeft::Login);
    }

    // n loaves of bread paid in cash.
    static GoodsPostings::Sale loaves(qint64 n)
    {
        GoodsPostings::Sale s;
        s.lines << GoodsPostings::SaleLine{1, QString(), n * 1000, 1000, n * 1000, 0, 1, false, true, 1};
        s.pay = {n * 1000, n * 1000, 0, 0, 0};
        s.when = QDateTime(QDate(2026, 3, 2), QTime(12, 30, 15));
        return s;
    }

private slots:
    // The office's start (its main session) refused: the words say why.
    void startRefused_data() { limits(); }
    void startRefused()
    {
        QFETCH(int, limit);
        const auto l = NoConnectionsLeft::Limit(limit);
        Office o;
        QVERIFY(o.init(l));
        QVERIFY2(o.full->fill(), qPrintable(o.full->error()));
        {
            const zuvtest::ServerInfo &s = o.full->login();
            QSqlDatabase start = QSqlDatabase::addDatabase("QMYSQL", "start");
            start.setHostName(s.host);
            start.setPort(s.port);
            start.setUserName(s.user);
            start.setPassword(s.password);
            start.setDatabaseName(o.f.tdb.name());
            QString error;
            QVERIFY(!DbCharset::open(start, &error));
            QCOMPARE(error, o.full->told());
            QVERIFY(o.full->free());
            QVERIFY2(DbCharset::open(start, &error), qPrintable(error));
            start.close();
        }
        QSqlDatabase::removeDatabase("start");
    }

    // A login whose lookup the server refused is no wrong password and no
    // empty database: nobody loaded, no fallback rights, the server named;
    // the same login goes through once a connection is free.
    void loginRefused_data() { limits(); }
    void loginRefused()
    {
        QFETCH(int, limit);
        const auto l = NoConnectionsLeft::Limit(limit);
        Office o;
        QVERIFY(o.init(l));
        QVERIFY2(o.cutOff(), qPrintable(o.full->error()));

        QLoadedUser user(nullptr, &o.f.sink);
        user.loadpermis(&o.db, "admin", "");
        QVERIFY(user.noConnection);
        QCOMPARE(user.idUser, 0);
        for (qint16 level : user.permis)
            QCOMPARE(level, qint16(PL_FORBIDDEN));
        QCOMPARE(o.f.sink.takeTexts(QMessEvent::MSG_CRITICAL), QStringList{o.full->told() + " Дані не прочитано."});

        QVERIFY(o.full->free());
        user.loadpermis(&o.db, "admin", "");
        QVERIFY(!user.noConnection);
        QCOMPARE(user.idUser, 1);
        QCOMPARE(user.permis[PERM_BACKOFFICE], qint16(PL_FULL));
        QVERIFY2(o.f.sink.shown().isEmpty(), qPrintable(o.f.sink.shown().join('\n')));
    }

    // A posting refused for want of a connection is a failure that writes
    // nothing and says why; posted again with a connection free, it stands
    // once.
    void postingRefused_data() { limits(); }
    void postingRefused()
    {
        QFETCH(int, limit);
        const auto l = NoConnectionsLeft::Limit(limit);
        Office o;
        QVERIFY(o.init(l));
        QVERIFY2(o.cutOff(), qPrintable(o.full->error()));

        // A plain statement refused the same way carries the words too.
        QSqlQuery plain(o.db);
        QVERIFY(!SqlRun::exec(plain, "SELECT 1"));
        QCOMPARE(plain.lastError().text(), o.full->told() + " Дані не прочитано.");

        GoodsPostings p(o.db, o.f.user, &o.f.sink);
        p.setDesk({1, 1, 1});
        Outcome out = p.postSale(loaves(2));
        QCOMPARE(int(out.status), int(Outcome::Failed));
        QVERIFY2(postingFailures(out).contains(o.full->told()), qPrintable(postingFailures(out)));
        QCOMPARE(o.f.one("SELECT COUNT(*) FROM cheks"), QString("0"));
        QCOMPARE(o.f.one("SELECT count_showroom FROM goods_shop WHERE id_goods=1"), QString("5000"));

        QVERIFY(o.full->free());
        out = p.postSale(loaves(2));
        QVERIFY2(out.ok(), qPrintable(postingFailures(out)));
        QCOMPARE(out.number, 1u);
        QCOMPARE(o.f.rows("SELECT id_chek,COUNT(*) FROM cheks GROUP BY id_chek"), QStringList{"1|2"});
        QCOMPARE(o.f.one("SELECT count_showroom FROM goods_shop WHERE id_goods=1"), QString("3000"));
    }

    // A list's row renamed after the server ended the office's session and
    // refused it a new one: told as not written, the statement and the
    // server's code in the log; nothing changes on the server.
    void renameRefusedAtReconnect()
    {
        Office o;
        QVERIFY(o.init(NoConnectionsLeft::Login));
        o.f.user->permis[PERM_TAB_GROUP_GOODS] = PL_FULL;
        QTabGroup_Goods tab(&o.db, o.f.user, &o.f.sink, nullptr, nullptr);
        const QStringList before = o.f.rows("SELECT id,name FROM group_goods ORDER BY id");
        QVERIFY(!before.isEmpty());
        QVERIFY2(o.cutOff(), qPrintable(o.full->error()));
        o.f.sink.takeAll();
        const zuvtest::FailureLog log;
        tabcells::commitCell(&tab, 0, 1, "Змінена");
        QCOMPARE(o.f.sink.takeTexts(),
                 QStringList{"Помилка запиту:\n" + o.full->told() + " Дані не прочитано. Зміни не записано."});
        QVERIFY2(log.text().contains("SELECT id FROM group_goods WHERE name=:name AND id<>:id")
                     && log.text().contains("(1226)"),
                 qPrintable(log.text()));
        QCOMPARE(o.f.rows("SELECT id,name FROM group_goods ORDER BY id"), before);
    }
};

QTEST_MAIN(TestNoConnectionOffice)
#include "test_noconnection_office.moc"
