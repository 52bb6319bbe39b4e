// A report tab holds two connections of the server at most, its run's and
// one for its stops, however fast it is loaded again or stopped: the server
// counts a closed session until it has ended it, so a stopped run's new
// connection waits for that end. The tabs run through a relay whose server
// ends a closed session late, logged in with a login the server lets have
// three connections: the office's own and the tab's two.
#include "reportsfixture.h"

#include <QSqlError>

#include "officetimeout.h"
#include "tcprelay.h"

using namespace reportstest;

namespace {

// Shifts 1 (the 10th) and 2 (the 12th) of cash desk 1, a sale and its
// payment in each.
const char *const SEED =
    "INSERT INTO goods(id,name,price,type,group_g,tax,block) VALUES(12,'Сир',4599,0,1,1,0);\n"
    "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,cash,data_time) VALUES"
    "(1,1,1,1000,'2026-03-10 20:00:00'),(2,1,1,2500,'2026-03-12 20:00:00');\n"
    "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,"
    "name,count,price,summa,sumdisc,type,data_time) VALUES"
    "(1,1,1,1,1,1,12,'Сир',1000,4599,4599,0,0,'2026-03-10 09:00:00'),"
    "(1,1,1,1,2,3,0,'',0,0,4599,0,0,'2026-03-10 09:00:00'),"
    "(1,1,2,2,1,1,12,'Сир',2000,4599,9198,0,0,'2026-03-12 09:00:00'),"
    "(1,1,2,2,2,3,0,'',0,0,9198,0,0,'2026-03-12 09:00:00')";

// The office of a test: its login limited to three connections, reached
// through a relay whose server ends a closed session lagMs late, with the
// office's time-out; and a connection of the test's own beside it.
struct LimitedOffice {
    ReportsDb &r;
    zuvtest::ServerInfo login;
    zuvtest::ThreadedRelay relay;
    QString name;
    QSqlDatabase db;
    QSqlDatabase holder;

    LimitedOffice(ReportsDb &r, const QString &name, int lagMs, int timeoutMs)
        : r(r), login(r.tdb->serverInfo()), relay(login.host, login.port), name(name)
    {
        login.user = "zc_" + r.tdb->name().right(20);
        login.password = "pw";
        if (!r.exec(QString("CREATE USER '%1'@'%2' IDENTIFIED BY 'pw' WITH MAX_USER_CONNECTIONS 3;\n"
                            "GRANT SELECT ON `%3`.* TO '%1'@'%2'")
                        .arg(login.user, login.host, r.tdb->name()))
            || !relay.start())
            return;
        relay.lagQuits(lagMs);
        db = zuvtest::openOfficeWithTimeout(relay.via(login), r.tdb->name(), name, timeoutMs);
        holder = r.tdb->openExtra("holder_" + name);
    }
    ~LimitedOffice()
    {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        r.exec(QString("DROP USER IF EXISTS '%1'@'%2'").arg(login.user, login.host));
    }
    bool isOpen() const { return db.isOpen() && holder.isOpen(); }
    int running(const QString &part) const { return zuvtest::runningStatements(holder, part); }
};

// What a tab showed, in one text.
QString told(ReportsDb &r)
{
    return r.sink.shown().join('\n');
}

} // namespace

class TestReportConnections : public QObject
{
    Q_OBJECT
    std::unique_ptr<ReportsDb> r;

private slots:
    void init() { zuvtest::renewOrFail(r, SEED); }

    // Loaded again and again, at once or once its statement waits on the
    // server, and stopped, while a lock holds its statements: never more
    // than its two connections, nothing refused, and the last load's rows.
    void twoAtMostThroughFastReloads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("locked"); // the table its statement waits for
        QTest::addColumn<QString>("part");   // words of its statement
        QTest::newRow("Z reports") << "z" << "z_zvit" << "FROM z_zvit LEFT JOIN kassa";
        QTest::newRow("sales by article") << "art" << "cheks" << "FROM cheks LEFT JOIN shops";
        QTest::newRow("receipt list") << "list" << "cheks" << "FROM cheks LEFT JOIN shops";
    }
    void twoAtMostThroughFastReloads()
    {
        QFETCH(QString, kind);
        QFETCH(QString, locked);
        QFETCH(QString, part);
        LimitedOffice office(*r, "office_" + kind, 300, 5000);
        QVERIFY2(office.isOpen(), qPrintable(office.db.lastError().text()));
        QSqlQuery hold(office.holder);
        ListTab tab = openListTab(kind, &office.db, *r);
        QWidget *w = tab.widget.get();
        auto loaded = [&](const QString &range) {
            reportstest::range(w, range);
            tab.load();
            return settled(w) ? shownRows(tab.rows) : QStringList{"<still running>"};
        };
        const QStringList narrow = loaded("d 10 10"), wide = loaded("d 10 12");
        QVERIFY2(r->sink.shown().isEmpty(), qPrintable(told(*r)));
        QCOMPARE(narrow.size(), 1);
        QCOMPARE(wide.size(), 2);

        QVERIFY(hold.exec("LOCK TABLES " + locked + " WRITE"));
        for (int i = 0; i < 8; ++i) {
            reportstest::range(w, i % 2 ? "d 10 12" : "d 10 10");
            if (i == 4) {
                // stopped without a new run: nothing of it runs on
                for (QReportQuery *q : w->findChildren<QReportQuery *>())
                    q->stop();
                QVERIFY(QTest::qWaitFor([&] { return office.running(part) == 0; }, 30000));
            }
            tab.load();
            // every other run is stopped once its statement waits on the
            // server, the others at once
            if (i % 2) {
                QVERIFY(QTest::qWaitFor([&] { return office.running(part) == 1 || !r->sink.shown().isEmpty(); },
                                        30000));
                QVERIFY2(r->sink.shown().isEmpty(), qPrintable(told(*r)));
            }
        }
        QVERIFY(hold.exec("UNLOCK TABLES"));
        QVERIFY(settled(w));
        QVERIFY2(r->sink.shown().isEmpty(), qPrintable(told(*r)));
        QCOMPARE(shownRows(tab.rows), wide);
        // runs stopped while they waited closed their sessions, which the
        // server ended late
        QVERIFY(office.relay.lagged() > 0);
        QVERIFY2(office.relay.mostOpen() <= 3, qPrintable(QString::number(office.relay.mostOpen())));

        // The office's settings changed: the run's connection is made anew,
        // once the server has ended the one before.
        const int accepted = office.relay.accepted();
        office.db.setConnectOptions(office.db.connectOptions() + ";MYSQL_OPT_CONNECT_TIMEOUT=9");
        QCOMPARE(loaded("d 10 10"), narrow);
        QVERIFY2(r->sink.shown().isEmpty(), qPrintable(told(*r)));
        QCOMPARE(office.relay.accepted(), accepted + 1);
        QVERIFY2(office.relay.mostOpen() <= 3, qPrintable(QString::number(office.relay.mostOpen())));

        // a run whose statement failed keeps its connection
        QVERIFY(hold.exec("RENAME TABLE " + locked + " TO away"));
        QCOMPARE(loaded("d 10 12"), QStringList());
        QCOMPARE(r->sink.shown().size(), 1);
        QVERIFY(hold.exec("RENAME TABLE away TO " + locked));
        r->sink.clear();
        QCOMPARE(loaded("d 10 12"), wide);
        QCOMPARE(office.relay.accepted(), accepted + 1);
        // closed: the office's connection is left
        tab.widget.reset();
        QTRY_COMPARE_WITH_TIMEOUT(office.relay.open(), 1, 60000);
    }

    // Stopped again and again while its statement waits on one server, a
    // tab keeps its one stop connection: only each stopped run's own
    // connection is made anew.
    void stopConnectionKeptFromStopToStop()
    {
        const QString part = "FROM cheks LEFT JOIN shops";
        LimitedOffice office(*r, "office_stops", 0, 5000);
        QVERIFY2(office.isOpen(), qPrintable(office.db.lastError().text()));
        QSqlQuery hold(office.holder);
        ListTab tab = openListTab("art", &office.db, *r);
        QWidget *w = tab.widget.get();
        reportstest::range(w, "d 10 12");
        tab.load();
        QVERIFY(settled(w));
        const int accepted = office.relay.accepted();
        QVERIFY(hold.exec("LOCK TABLES cheks WRITE"));
        const int stops = 3;
        QStringList sessions;
        for (int i = 0; i <= stops; ++i) {
            tab.load();
            // this load's statement waits on the server, in a session of its own
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const QStringList now = zuvtest::runningSessions(office.holder, part);
                    if (now.size() != 1 || sessions.contains(now.first()))
                        return false;
                    sessions << now.first();
                    return true;
                },
                30000));
        }
        QVERIFY(hold.exec("UNLOCK TABLES"));
        QVERIFY(settled(w));
        QVERIFY2(r->sink.shown().isEmpty(), qPrintable(told(*r)));
        QCOMPARE(sessions.size(), stops + 1);
        QCOMPARE(office.relay.accepted(), accepted + stops + 1);
    }

    // The server ends a stopped run's session only after the office's
    // time-out: the next load says so and opens no third connection; once
    // the session has ended, a load shows its rows again.
    void stoppedSessionNotEndedInTime()
    {
        LimitedOffice office(*r, "office_late", 3000, 1000);
        QVERIFY2(office.isOpen(), qPrintable(office.db.lastError().text()));
        QSqlQuery hold(office.holder);
        ListTab tab = openListTab("art", &office.db, *r);
        QWidget *w = tab.widget.get();
        reportstest::range(w, "d 10 12");
        tab.load();
        QVERIFY(settled(w));
        const QStringList rows = shownRows(tab.rows);
        QCOMPARE(rows.size(), 2);

        QVERIFY(hold.exec("LOCK TABLES cheks WRITE"));
        tab.load();
        QVERIFY(QTest::qWaitFor([&] { return office.running("FROM cheks LEFT JOIN shops") == 1; }, 30000));
        tab.load();
        QVERIFY(settled(w));
        QVERIFY(hold.exec("UNLOCK TABLES"));
        const QStringList shown = r->sink.shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains("Сервер не закрив попереднє з'єднання звіту (чекали 1 с), тому нове "
                                               "не відкрито."),
                 qPrintable(shown.first()));
        QCOMPARE(tab.rows->rowCount(), 0);
        QVERIFY2(office.relay.mostOpen() <= 3, qPrintable(QString::number(office.relay.mostOpen())));

        // once the server has ended it (the relay has let its client side
        // go), the next load runs
        QTRY_COMPARE_WITH_TIMEOUT(office.relay.open(), 2, 30000);
        r->sink.clear();
        tab.load();
        QVERIFY(settled(w));
        QVERIFY2(r->sink.shown().isEmpty(), qPrintable(told(*r)));
        QCOMPARE(shownRows(tab.rows), rows);
        QVERIFY2(office.relay.mostOpen() <= 3, qPrintable(QString::number(office.relay.mostOpen())));
    }
};

QTEST_MAIN(TestReportConnections)
#include "test_report_connections.moc"
