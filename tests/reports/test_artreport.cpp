// Sales by article against seeded shifts and sale lines: the Z-number lists
// per date and their defaults, grouping by goods and price (by day or not),
// the average price, the goods-group filter, the bonus and the totals, a
// change of group resetting the cash desk, and CSV without hidden columns.
// A report's own connections: made anew for new settings and after a stop,
// its stops sent to the server its statement runs on.
#include "reportsfixture.h"

#include "reports/qartreport.h"
#include "reports/qchekedcombobox.h"
#include "officetimeout.h"
#include "qsqlrun.h"
#include "tcprelay.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

using namespace reportstest;

namespace {

const char *const SEED =
    "INSERT INTO group_goods(id,name) VALUES(2,'Молочні'),(3,'Хлібні');\n"
    "INSERT INTO goods(id,name,price,type,group_g,tax,block) VALUES(11,'Хліб',1500,1,3,1,0),(12,'Сир',4599,0,2,1,0);\n"
    "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,data_time) VALUES(10,1,1,'2026-03-10 20:00:00'),"
    "(11,1,1,'2026-03-11 20:00:00'),(5,1,2,'2026-03-10 20:30:00'),(1,2,3,'2026-03-10 21:00:00'),"
    "(1,3,4,'2026-03-10 21:30:00');\n"
    "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,name,strihcode,count,"
    "price,summa,sumdisc,type,bonus_plus,data_time) VALUES"
    "(1,1,10,1,1,1,11,'Хліб','4820000000011',2000,1500,3000,100,1,0,'2026-03-10 09:00:00'),"
    "(1,1,10,1,2,2,777,'',NULL,0,0,0,0,0,500,'2026-03-10 09:00:00'),"
    "(1,1,10,2,1,1,11,'Хліб','4820000000011',1000,1600,1600,0,1,0,'2026-03-10 10:00:00'),"
    "(1,1,10,3,1,1,12,'Сир','4820000000012',1250,4599,5749,49,0,0,'2026-03-10 11:00:00'),"
    "(1,1,11,4,1,1,11,'Хліб','4820000000011',1000,1500,1500,0,1,0,'2026-03-11 09:00:00'),"
    "(1,2,5,1,1,1,12,'Сир','4820000000012',500,4599,2300,0,0,0,'2026-03-10 12:00:00'),"
    "(2,3,1,1,1,1,11,'Хліб','4820000000011',1000,1500,1500,0,1,0,'2026-03-10 13:00:00'),"
    "(3,4,1,1,1,1,11,'Хліб','4820000000011',9000,1500,13500,0,1,0,'2026-03-10 14:00:00')";

// One run of a report's query; its result once it came.
QReportQuery::Result runOnce(QReportQuery &q, const QString &sql)
{
    QReportQuery::Result out;
    out.failed = -2;
    q.start({SqlStatement{sql, {}}}, [&](const QReportQuery::Result &r) { out = r; });
    if (!QTest::qWaitFor([&] { return out.failed != -2; }, 30000))
        out.failed = -3; // no answer in time
    return out;
}

// The first cell of a run's only row.
QString firstCell(const QReportQuery::Result &r)
{
    if (!r.ok() || r.tables.size() != 1 || r.tables[0].size() != 1)
        return "<failed: " + r.error.text() + ">";
    return r.tables[0][0].value(0).toString();
}

} // namespace

class TestArtReport : public QObject
{
    Q_OBJECT
    std::unique_ptr<ReportsDb> r;

    template <class T>
    T *w(QArtReport &a, const char *name) { return a.findChild<T *>(name); }
    QStringList items(QArtReport &a, const char *name)
    {
        QStringList out;
        auto *box = w<QComboBox>(a, name);
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        out.sort();
        return out;
    }
    // Columns 0, 2-6 and, when shown, 7.
    QStringList table(QArtReport &a)
    {
        auto *view = w<QTableView>(a, "tv_artreport");
        auto *m = view->model();
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c : {0, 2, 3, 4, 5, 6, 7})
                if (!view->isColumnHidden(c))
                    cells << m->index(r, c).data().toString();
            out << cells.join('|');
        }
        out.sort();
        return out;
    }
    // Desk "Каса 1" of shop 1, shifts of the 10th and 11th.
    void deskOne(QArtReport &a)
    {
        QVERIFY(scope(&a, "Північ", "Київ <центр>", "Каса 1"));
        w<QDateEdit>(a, "de_start")->setDate(QDate(2026, 3, 10));
        w<QDateEdit>(a, "de_end")->setDate(QDate(2026, 3, 11));
    }

private slots:
    void init() { zuvtest::renewOrFail(r, SEED); }

    void shiftLists()
    {
        QArtReport a(&r->db, &r->user, &r->sink, nullptr);
        // Today no shift closed: every shift of the scope.
        QCOMPARE(items(a, "cb_start"), QStringList({"0"}));
        // The stand-in for "every later shift" is a word, never 4294967295.
        QCOMPARE(items(a, "cb_end"), QStringList({"остання"}));
        QCOMPARE(w<QComboBox>(a, "cb_end")->currentData().toString(), QString(QArtReport::NO_LAST));
        w<QDateEdit>(a, "de_start")->setDate(QDate(2026, 3, 10));
        // All of the user's groups: the 10th's shifts of desks 1, 2 and 3, not of desk 4.
        QCOMPARE(items(a, "cb_start"), QStringList({"1", "10", "5"}));
        deskOne(a);
        QCOMPARE(items(a, "cb_start"), QStringList({"10"}));
        QCOMPARE(w<QComboBox>(a, "cb_end")->currentText(), QString("11"));
        QVERIFY(r->sink.shown().isEmpty());
    }

    void groupChangeResetsDesk()
    {
        QArtReport a(&r->db, &r->user, &r->sink, nullptr);
        deskOne(a);
        QVERIFY(choose(w<QComboBox>(a, "cb_group"), "Південь"));
        QCOMPARE(w<QComboBox>(a, "cb_kass")->currentText(), QString("Каса"));
        QVERIFY(!w<QComboBox>(a, "cb_kass")->isEnabled());
        QCOMPARE(w<QComboBox>(a, "cb_shop")->currentText(), QString("Магазин"));
        QCOMPARE(items(a, "cb_start"), QStringList({"1"}));
    }

    void grouping_data()
    {
        QTest::addColumn<bool>("noDate");
        QTest::addColumn<bool>("average");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("goods, price and day") << false << false
                                              << QStringList{"11|Хліб|15.00|1.000|15.00|0.00|11-03-2026",
                                                             "11|Хліб|15.00|2.000|29.00|1.00|10-03-2026",
                                                             "11|Хліб|16.00|1.000|16.00|0.00|10-03-2026",
                                                             "12|Сир|45.99|1.250|57.00|0.49|10-03-2026"};
        QTest::newRow("goods and price") << true << false
                                         << QStringList{"11|Хліб|15.00|3.000|44.00|1.00", "11|Хліб|16.00|1.000|16.00|0.00",
                                                        "12|Сир|45.99|1.250|57.00|0.49"};
        QTest::newRow("average price") << false << true
                                       << QStringList{"11|Хліб|15.25|4.000|60.00|1.00", "12|Сир|45.99|1.250|57.00|0.49"};
    }
    void grouping()
    {
        QFETCH(bool, noDate);
        QFETCH(bool, average);
        QFETCH(QStringList, rows);
        QArtReport a(&r->db, &r->user, &r->sink, nullptr);
        deskOne(a);
        w<QCheckBox>(a, "chb_no_gr_date")->setChecked(noDate);
        w<QCheckBox>(a, "cb_avgprice")->setChecked(average);
        a.load();
        QVERIFY(settled(&a));
        QVERIFY2(r->sink.shown().isEmpty(), qPrintable(r->sink.shown().join('\n')));
        QCOMPARE(table(a), rows);
    }

    void totals()
    {
        QArtReport a(&r->db, &r->user, &r->sink, nullptr);
        QCOMPARE(w<QLineEdit>(a, "le_sum_count")->text(), QString("0.000"));
        deskOne(a);
        a.load();
        QVERIFY(settled(&a));
        QCOMPARE(w<QLineEdit>(a, "le_bonus_pay")->text(), QString("5.00"));
        QCOMPARE(w<QLineEdit>(a, "le_sum_count")->text(), QString("1.250"));
        QCOMPARE(w<QLineEdit>(a, "le_sum_count_sht")->text(), QString("4"));
        QCOMPARE(w<QLineEdit>(a, "le_sum_cost")->text(), QString("112.00"));
    }

    void goodsGroups_data()
    {
        QTest::addColumn<QList<int>>("unchecked"); // rows of the goods-group list
        QTest::addColumn<QStringList>("names");
        QTest::newRow("all") << QList<int>{} << QStringList{"Сир", "Хліб", "Хліб", "Хліб"};
        QTest::newRow("dairy only") << QList<int>{3} << QStringList{"Сир"};
        QTest::newRow("nothing checked") << QList<int>{0} << QStringList{};
    }
    void goodsGroups()
    {
        QFETCH(QList<int>, unchecked);
        QFETCH(QStringList, names);
        QArtReport a(&r->db, &r->user, &r->sink, nullptr);
        deskOne(a);
        auto *groups = w<QChekedComboBox>(a, "cb_group_goods");
        QCOMPARE(groups->itemText(2), QString("Молочні"));
        for (int row : unchecked)
            groups->setChekedItem(row, Qt::Unchecked);
        a.load();
        QVERIFY(settled(&a));
        QStringList got;
        for (const QString &row : table(a))
            got << row.section('|', 1, 1);
        got.sort();
        QCOMPARE(got, names);
        // The bonus does not follow the goods groups.
        QCOMPARE(w<QLineEdit>(a, "le_bonus_pay")->text(), QString("5.00"));
    }

    void refusedNumbers()
    {
        QArtReport a(&r->db, &r->user, &r->sink, nullptr);
        deskOne(a);
        a.load();
        QVERIFY(settled(&a));
        w<QLineEdit>(a, "le_limit")->setText("1 UNION SELECT 1");
        a.load();
        QVERIFY(settled(&a));
        QCOMPARE(r->sink.shown(), QStringList({"1|Ліміт повинен бути цілим числом від 0 до 4294967295"}));
        QCOMPARE(table(a).size(), 4);
    }

    // A report is no posting: on a connection of its own its statement waits
    // for a table locked longer than the office's time-out (MYSQL/TIMEOUT_MS,
    // 1 s here) and shows its rows, while the same wait on the office's
    // connection is cut and stopped on the server. A report loaded again or
    // closed while its statement waits stops it on the server.
    void outlastsTheOfficeTimeOut()
    {
        const zuvtest::ServerInfo server = r->tdb->serverInfo();
        const QString sales = "FROM cheks LEFT JOIN shops";
        {
            QSqlDatabase office = zuvtest::openOfficeWithTimeout(server, r->tdb->name(), "office", 1000);
            QSqlDatabase holder = zuvtest::openConnection(server, r->tdb->name(), "holder");
            QSqlQuery hold(holder);
            {
                QArtReport a(&office, &r->user, &r->sink, nullptr);
                deskOne(a);
                QVERIFY(hold.exec("LOCK TABLES cheks WRITE"));
                a.load();
                QSqlQuery cut(office);
                QVERIFY(!SqlRun::exec(cut, "SELECT COUNT(*) FROM cheks"));
                // A statement waiting for a table lock also ends by itself
                // once the server sees its client gone: the stop may find it
                // gone already. Either way the read read nothing.
                const QString late = "Сервер не відповів вчасно (чекали 1 с). ";
                const QString unread = "Дані не прочитано: спробуйте ще раз.";
                QVERIFY2(QStringList({late + "Запит зупинено на сервері. " + unread, late + unread})
                             .contains(cut.lastError().text()),
                         qPrintable(cut.lastError().text()));
                QTRY_COMPARE_WITH_TIMEOUT(zuvtest::runningStatements(holder, "SELECT COUNT(*) FROM cheks"), 0, 60000);
                QTest::qWait(300);
                // past the office's time-out, the report still waits
                QVERIFY(a.findChild<QReportQuery *>()->isRunning());
                QCOMPARE(zuvtest::runningStatements(holder, sales), 1);
                QVERIFY(hold.exec("UNLOCK TABLES"));
                QVERIFY(settled(&a));
                QVERIFY2(r->sink.shown().isEmpty(), qPrintable(r->sink.shown().join('\n')));
                QCOMPARE(table(a).size(), 4);

                QVERIFY(hold.exec("LOCK TABLES cheks WRITE"));
                a.load();
                QTRY_COMPARE_WITH_TIMEOUT(zuvtest::runningStatements(holder, sales), 1, 60000);
                // loaded again while it waits: the new statement replaces the
                // old one on the server, they never pile up
                a.load();
                QTest::qWait(1000);
                QCOMPARE(zuvtest::runningStatements(holder, sales), 1);
            }
            // closed: nothing of it runs on, though the table is still locked
            QTRY_COMPARE_WITH_TIMEOUT(zuvtest::runningStatements(holder, sales), 0, 60000);
            QVERIFY(hold.exec("UNLOCK TABLES"));
            QVERIFY(r->sink.shown().isEmpty());
        }
        QSqlDatabase::removeDatabase("office");
        QSqlDatabase::removeDatabase("holder");
    }

    // A report's stop reaches only its own statement, and a report holds two
    // connections of its own at most however often it is loaded and stopped;
    // runs that were not stopped keep to one.
    // Everything of the report goes through a relay that counts its
    // connections. Once the office's address leads to another server, a
    // statement of the same shape and login running there is left alone.
    void stopsOnlyItsOwnStatement()
    {
        const zuvtest::ServerInfo server = r->tdb->serverInfo();
        const zuvtest::ServerInfo other = zuvtest::server(1);
        if (!other.valid())
            QSKIP("no second test server");
        const QString sales = "FROM cheks LEFT JOIN shops";
        zuvtest::TestDatabase elsewhere("elsewhere", 1);
        QVERIFY2(elsewhere.exec("CREATE TABLE cheks(id INT);\nCREATE TABLE shops(id INT)"),
                 qPrintable(elsewhere.error()));
        zuvtest::ThreadedRelay relay(server.host, server.port);
        QVERIFY(relay.start());
        const zuvtest::ServerInfo via = relay.via(server);
        {
            QSqlDatabase office = zuvtest::openOfficeWithTimeout(via, r->tdb->name(), "office", 1000);
            QSqlDatabase holder = zuvtest::openConnection(server, r->tdb->name(), "holder");
            QSqlQuery hold(holder);
            QCOMPARE(relay.accepted(), 1);
            {
                QArtReport a(&office, &r->user, &r->sink, nullptr);
                deskOne(a);
                a.load();
                QVERIFY(settled(&a));
                QCOMPARE(relay.accepted(), 2);
                // runs one after another keep to their connection
                for (int i = 0; i < 2; ++i) {
                    a.load();
                    QVERIFY(settled(&a));
                }
                QCOMPARE(relay.accepted(), 2);
                QVERIFY(hold.exec("LOCK TABLES cheks WRITE"));
                // loaded again and again while its statement waits: each
                // load stops the one before
                for (int i = 0; i < 4; ++i) {
                    a.load();
                    QVERIFY(QTest::qWaitFor([&] { return zuvtest::runningStatements(holder, sales) == 1; }, 30000));
                }
                QVERIFY(hold.exec("UNLOCK TABLES"));
                QVERIFY(settled(&a));
                QVERIFY2(r->sink.shown().isEmpty(), qPrintable(r->sink.shown().join('\n')));
                QCOMPARE(table(a).size(), 4);
                // the office's, the report's run and its stops: never more at once
                QVERIFY2(relay.mostOpen() <= 3, qPrintable(QString::number(relay.mostOpen())));
                QVERIFY(relay.accepted() >= 3);
            }
            QTRY_COMPARE_WITH_TIMEOUT(relay.open(), 1, 60000);

            // Another program's statement of the same shape on the other server.
            QSqlDatabase holder2 = elsewhere.openExtra("holder2");
            QSqlQuery hold2(holder2);
            QVERIFY(hold2.exec("LOCK TABLES cheks WRITE"));
            zuvtest::BackgroundStatements theirs(other, elsewhere.name(),
                                                 {"SELECT COUNT(*) FROM cheks LEFT JOIN shops ON 1=1"});
            QTRY_COMPARE_WITH_TIMEOUT(zuvtest::runningStatements(holder2, sales), 1, 60000);
            QVERIFY(hold.exec("LOCK TABLES cheks WRITE"));
            const int before = relay.accepted();
            {
                QArtReport b(&office, &r->user, &r->sink, nullptr);
                deskOne(b);
                b.load();
                QTRY_COMPARE_WITH_TIMEOUT(zuvtest::runningStatements(holder, sales), 1, 60000);
                relay.retarget(other.host, other.port);
            }
            // Closed: its stops reached the other server, found nothing of
            // its own there and stopped nothing; its wait was cut.
            QTRY_COMPARE_WITH_TIMEOUT(relay.open(), 1, 60000);
            QCOMPARE(relay.accepted(), before + 2); // its run, and one connection for its stops
            QVERIFY(relay.mostOpen() <= 3);
            QCOMPARE(zuvtest::runningStatements(holder2, sales), 1);
            QVERIFY(hold2.exec("UNLOCK TABLES"));
            QCOMPARE(theirs.outcome(), QString());
            // its own statement, out of reach, ends with the lock (or once
            // the server sees its client gone)
            QVERIFY(hold.exec("UNLOCK TABLES"));
            QTRY_COMPARE_WITH_TIMEOUT(zuvtest::runningStatements(holder, sales), 0, 60000);
            QVERIFY(r->sink.shown().isEmpty());
        }
        QSqlDatabase::removeDatabase("office");
        QSqlDatabase::removeDatabase("holder");
    }

    // The report keeps its connection while the office's settings stay; a
    // new database or server is reached anew, and a stop goes to the server
    // the statement runs on now, though its address differs only by port
    // (each server here behind a relay that counts its connections).
    void keptConnectionFollowsTheSettings()
    {
        const zuvtest::ServerInfo server = r->tdb->serverInfo();
        const zuvtest::ServerInfo other = zuvtest::server(1);
        if (!other.valid())
            QSKIP("no second test server");
        zuvtest::TestDatabase second("second");
        zuvtest::TestDatabase elsewhere("elsewhere", 1);
        QVERIFY2(elsewhere.exec("CREATE TABLE cheks(id INT)"), qPrintable(elsewhere.error()));
        zuvtest::ThreadedRelay toOther(other.host, other.port), toThis(server.host, server.port);
        QVERIFY(toOther.start() && toThis.start());
        const QString waits = "SELECT COUNT(*) FROM cheks";
        {
            QSqlDatabase office = zuvtest::openConnection(server, r->tdb->name(), "office");
            QSqlDatabase holder = zuvtest::openConnection(server, r->tdb->name(), "holder");
            QSqlDatabase holder2 = elsewhere.openExtra("holder2");
            QReportQuery q(&office, nullptr);
            const QString session = firstCell(runOnce(q, "SELECT CONNECTION_ID()"));
            QCOMPARE(firstCell(runOnce(q, "SELECT CONNECTION_ID()")), session);
            office.setDatabaseName(second.name());
            QCOMPARE(firstCell(runOnce(q, "SELECT DATABASE()")), second.name());

            // a statement stopped on the other server, then one on this one
            struct Place {
                zuvtest::ThreadedRelay *relay;
                QSqlDatabase holder;
                QString database;
            };
            for (const Place &p :
                 {Place{&toOther, holder2, elsewhere.name()}, Place{&toThis, holder, r->tdb->name()}}) {
                office.setHostName("127.0.0.1");
                office.setPort(p.relay->port());
                office.setDatabaseName(p.database);
                QSqlQuery hold(p.holder);
                QVERIFY(hold.exec("LOCK TABLES cheks WRITE"));
                q.start({SqlStatement{waits, {}}}, nullptr);
                QVERIFY(QTest::qWaitFor([&] { return zuvtest::runningStatements(p.holder, waits) == 1; }, 30000));
                q.stop();
                QVERIFY(QTest::qWaitFor([&] { return zuvtest::runningStatements(p.holder, waits) == 0; }, 30000));
                QVERIFY(hold.exec("UNLOCK TABLES"));
                // its run, and a stop of its own there
                QCOMPARE(p.relay->accepted(), 2);
            }
            QCOMPARE(firstCell(runOnce(q, "SELECT DATABASE()")), r->tdb->name());
        }
        for (const char *name : {"office", "holder", "holder2"})
            QSqlDatabase::removeDatabase(name);
    }

    // A stop's KILL comes only after the statement ended well (held back on
    // its way meanwhile): the run's connection is made anew all the same.
    void stoppedRunsConnectionMadeAnew()
    {
        const zuvtest::ServerInfo server = r->tdb->serverInfo();
        zuvtest::ThreadedRelay relay(server.host, server.port);
        QVERIFY(relay.start());
        const QString waits = "SELECT COUNT(*) FROM cheks";
        {
            QSqlDatabase office = zuvtest::openConnection(relay.via(server), r->tdb->name(), "office");
            QSqlDatabase holder = zuvtest::openConnection(server, r->tdb->name(), "holder");
            QSqlQuery hold(holder);
            QReportQuery q(&office, nullptr);
            const QString session = firstCell(runOnce(q, "SELECT CONNECTION_ID()"));
            QVERIFY(hold.exec("LOCK TABLES cheks WRITE"));
            relay.holdOn("KILL QUERY ID");
            bool ended = false;
            q.start({SqlStatement{waits, {}}}, [&](const QReportQuery::Result &) { ended = true; });
            QVERIFY(QTest::qWaitFor([&] { return zuvtest::runningStatements(holder, waits) == 1; }, 30000));
            q.stop();
            const bool held = QTest::qWaitFor([&] { return relay.held() == 1; }, 30000);
            QVERIFY(hold.exec("UNLOCK TABLES"));
            QVERIFY(QTest::qWaitFor([&] { return zuvtest::runningStatements(holder, waits) == 0; }, 30000));
            relay.release();
            QVERIFY(held);
            const QString next = firstCell(runOnce(q, "SELECT CONNECTION_ID()"));
            QVERIFY2(next.toLongLong() > 0 && next != session, qPrintable(session + " " + next));
            QVERIFY(!ended); // a stopped run's answer is never delivered
        }
        for (const char *name : {"office", "holder"})
            QSqlDatabase::removeDatabase(name);
    }

    void csvWithoutHiddenColumns()
    {
        QArtReport a(&r->db, &r->user, &r->sink, nullptr);
        deskOne(a);
        w<QCheckBox>(a, "chb_no_gr_date")->setChecked(true);
        a.load();
        QVERIFY(settled(&a));
        QTemporaryDir dir;
        a.export_to_csv(QString(), dir.filePath("a.csv"));
        QFile f(dir.filePath("a.csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(QString::fromUtf8(lines.at(0)), QString("код;штрихкод;назва;ціна;кількість;сума;знижка;"));
        QCOMPARE(lines.size(), 5); // header, three rows, the final line end
    }
};

QTEST_MAIN(TestArtReport)
#include "test_artreport.moc"
