// The start-up synchronisation run by the sync worker: its events and
// progress texts, connection failures, the primary and reserve servers, an
// unknown or blocked cash desk, the clock check and stop requests.
#include <QFile>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <thread>


#include "catalogue.h"
#include "failurelog.h"
#include "qsetting.h"
#include "syncfixture.h"
#include "base/globallink.h"
#include "tcprelay.h"

using namespace synctest;

namespace {

// Plain events and progress texts, without the details of messages.
QStringList milestones(const QStringList &events)
{
    QStringList out;
    for (const QString &e : events)
        if (e.startsWith("evt:") || e.startsWith("msg2:"))
            out << e;
    return out;
}

// The most global sessions a till holds at once in its start-up copy, as
// the page the chain's server is sized by gives it: its start-up row and its
// formula's figure per till, which must agree. -1 when the page says none.
int documentedStartUpSessions()
{
    QFile page(QStringLiteral(ZUV_SOURCE_DIR "/docs/connections.md"));
    if (!page.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromUtf8(page.readAll());
    const QRegularExpressionMatch row =
        QRegularExpression(QStringLiteral("\\| a till \\| start-up copy of the catalogue \\| (\\d+) ")).match(text);
    const QRegularExpressionMatch formula =
        QRegularExpression(QStringLiteral("max_connections >= (\\d+) \\* T ")).match(text);
    if (!row.hasMatch() || !formula.hasMatch() || row.captured(1) != formula.captured(1))
        return -1;
    return row.captured(1).toInt();
}

const QStringList kNormalRun = {"evt:1021", "msg2:1/8", "msg2: 2/8", "msg2: 3/8", "msg2: 4/8", "msg2: 5/8",
                                "msg2: 6/8", "evt:1022", "msg2: 7/8", "evt:1023", "msg2: 8/8"};

} // namespace

class TestSyncDriver : public QObject
{
    Q_OBJECT

    zuvtest::TempAppDir app;

    // Settings of a cash desk whose databases are the fixture's.
    std::unique_ptr<qsetting> settings(Fixture &f, unsigned int idKass = 7)
    {
        auto s = std::make_unique<qsetting>(nullptr, app.path(), nullptr);
        QMutexLocker lock(&s->mutex);
        f.pointTill(*s, idKass);
        return s;
    }

    // The fixture's catalogue, and settings of its till that reach the
    // global server through relay.
    bool throughRelay(Fixture &f, zuvtest::ThreadedRelay &relay, std::unique_ptr<qsetting> &s)
    {
        if (!f.initCatalogue() || !relay.start())
            return false;
        s = settings(f);
        s->mysqlGlobal.priorytyIp = relay.via(f.global.serverInfo()).host;
        s->mysqlGlobal.priorytyPort = relay.port();
        return true;
    }

    // Runs the start-up synchronisation with the run flag held.
    bool syncTable(Fixture &f, qsetting *s, QLogger *log = nullptr,
                   QSyncBase::Deadline deadline = QSyncBase::Deadline::FromOwnStart)
    {
        QMutex runFlag;
        runFlag.lock();
        const bool ok = QSyncBase::SyncTable(log, s, &f.sink, &runFlag, deadline);
        runFlag.tryLock();
        runFlag.unlock();
        return ok;
    }

private slots:
    void initTestCase() { QVERIFY(app.installCloak()); }
    void normalStart_data();
    void normalStart();
    void resyncCopiesEverythingInFull();
    void unicodeOnLatin1Databases();
    void connections_data();
    void connections();
    void cashDeskRefused_data();
    void cashDeskRefused();
    void clockCheck_data();
    void clockCheck();
    void clockNotRead_data();
    void clockNotRead();
    void deadlineTold_data();
    void deadlineTold();
    void stopBetweenSteps();
    void lastStepFails();
    void openShiftDeletesNoGoods();
    void failedUnsentCheckKeepsOwnRecord();
    void sendLoopRefresh_data();
    void sendLoopRefresh();
    void movedTillAtStartUp_data();
    void movedTillAtStartUp();
    void startUpMoveReadFails();
    void sessionsAtStartUp();
    void followShopMove_data();
    void followShopMove();
};

void TestSyncDriver::normalStart_data()
{
    QTest::addColumn<bool>("withLog");
    QTest::newRow("with a logger") << true;
    QTest::newRow("without a logger") << false;
}

void TestSyncDriver::normalStart()
{
    QFETCH(bool, withLog);
    Fixture f;
    QVERIFY(f.initCatalogue(true));
    auto s = settings(f);
    QTemporaryDir dir;
    std::unique_ptr<QLogger> log;
    if (withLog)
        log = std::make_unique<QLogger>(dir.filePath("zuvf.log"), true, QLogger::LOG_DEBUG);

    Trace trace;
    QVERIFY(syncTable(f, s.get(), log.get()));
    const QStringList events = f.sink.takeEvents();
    QCOMPARE(milestones(events), kNormalRun);
    QVERIFY2(!events.join('\n').contains("msg0:"), qPrintable(events.join('\n')));
    // Everything full but the discount levels and client cards.
    for (const char *t : {"users", "group_premission", "fgroup_shop", "fshops", "frules_goods", "fgoods", "fprices",
                          "fdk_shc", "ftype_action", "faction", "fslujb_op", "ftax"})
        QVERIFY2(trace.has(QString("delete:") + t), t);
    QVERIFY(!trace.has("delete:fprocent") && !trace.has("delete:fclients"));
    QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM fclients WHERE id=9999"), QString("1"));
    QCOMPARE(rows(f.l(), "SELECT id FROM fgoods ORDER BY id"), QStringList({"1", "2", "3"}));
    QCOMPARE(one(f.l(), "SELECT id,id_shop FROM fkassa"), QString("7|1"));
    QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM info"), QString("16"));
    QVERIFY(!QSqlDatabase::contains("syncl") && !QSqlDatabase::contains("syncg"));
    if (withLog) {
        QFile file(dir.filePath("zuvf.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().isEmpty());
    }
}

void TestSyncDriver::resyncCopiesEverythingInFull()
{
    Fixture f;
    QVERIFY(f.initCatalogue(true));
    auto s = settings(f);
    s->resync = true;
    Trace trace;
    QVERIFY(syncTable(f, s.get()));
    QVERIFY(!s->resync);
    QVERIFY(trace.has("delete:fprocent") && trace.has("delete:fclients"));
    QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM fclients WHERE id=9999"), QString("0"));
    QCOMPARE(milestones(f.sink.takeEvents()), kNormalRun);
}

// Both databases default to latin1 (MariaDB's own default); names outside the
// basic plane reach the till unchanged.
void TestSyncDriver::unicodeOnLatin1Databases()
{
    Fixture f;
    QVERIFY(f.global.exec("ALTER DATABASE `" + f.global.name() + "` CHARACTER SET latin1"));
    QVERIFY(f.local.exec("ALTER DATABASE `" + f.local.name() + "` CHARACTER SET latin1"));
    QVERIFY(f.initCatalogue());
    const QString bread = QString::fromUtf8("Хліб 🍞");
    const QString group = QString::fromUtf8("Випічка 🥐 𠀋");
    QSqlQuery q(f.g());
    QVERIFY(q.prepare("UPDATE goods SET name=?, name_short=? WHERE id=1"));
    q.addBindValue(bread);
    q.addBindValue(bread);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QVERIFY(q.prepare("UPDATE group_goods SET name=? WHERE id=2"));
    q.addBindValue(group);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));

    auto s = settings(f);
    QVERIFY(syncTable(f, s.get()));
    QCOMPARE(milestones(f.sink.takeEvents()), kNormalRun);
    QCOMPARE(one(f.l(), "SELECT name,name_short FROM fgoods WHERE id=1"), bread + "|" + bread);
    QCOMPARE(one(f.l(), "SELECT name FROM fgroup_goods WHERE id=2"), group);
    QSqlQuery l(f.l());
    QVERIFY(l.prepare("SELECT id FROM fgoods WHERE name LIKE CONCAT('%',?)"));
    l.addBindValue(QString::fromUtf8("🍞"));
    QVERIFY2(l.exec() && l.next(), qPrintable(l.lastError().text()));
    QCOMPARE(l.value(0).toInt(), 1);
}

void TestSyncDriver::connections_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("criticals");
    QTest::addColumn<QStringList>("milestones");

    QTest::newRow("global server down") << "global down" << false << 1 << QStringList();
    QTest::newRow("local database missing") << "local down" << false << 1 << QStringList();
    QTest::newRow("primary closed, reserve up") << "reserve" << true << 0 << kNormalRun;
}

void TestSyncDriver::connections()
{
    QFETCH(QString, setup);
    QFETCH(bool, result);
    QFETCH(int, criticals);
    QFETCH(QStringList, milestones);
    Fixture f;
    QVERIFY(f.initCatalogue());
    auto s = settings(f);
    s->resync = true; // cleared whatever the result
    if (setup == "global down") {
        s->mysqlGlobal.priorytyPort = zuvtest::closedPort();
        s->mysqlGlobal.rezervIp = "127.0.0.1";
        s->mysqlGlobal.rezervPort = zuvtest::closedPort();
    } else if (setup == "local down") {
        s->mysqlLocal.nameBase = f.local.name() + "_missing";
    } else {
        s->mysqlGlobal.rezervIp = s->mysqlGlobal.priorytyIp;
        s->mysqlGlobal.rezervPort = s->mysqlGlobal.priorytyPort;
        s->mysqlGlobal.priorytyPort = zuvtest::closedPort();
    }
    QCOMPARE(syncTable(f, s.get()), result);
    QVERIFY(!s->resync);
    const QStringList events = f.sink.takeEvents();
    QCOMPARE(::milestones(events), milestones);
    QCOMPARE(events.filter(QRegularExpression("^msg0:")).size(), criticals);
    if (setup == "global down")
        QVERIFY2(events.last().startsWith(QString("msg0:Немає з'єднання з глобальним сервером.\n"
                                                  "Сервер 127.0.0.1:%1 відмовив у з'єднанні.")
                                              .arg(s->mysqlGlobal.priorytyPort)),
                 qPrintable(events.last()));
    QVERIFY(!QSqlDatabase::contains("syncl") && !QSqlDatabase::contains("syncg"));
}

void TestSyncDriver::cashDeskRefused_data()
{
    QTest::addColumn<unsigned int>("idKass");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown cash desk") << 99u << "" << QString::fromUtf8("Каса не знайдена на сервері!");
    QTest::newRow("blocked cash desk") << 7u << "UPDATE kassa SET block=1,info_block='ремонт' WHERE id=7"
                                       << QString::fromUtf8("Каса заблокована!");
}

void TestSyncDriver::cashDeskRefused()
{
    QFETCH(unsigned int, idKass);
    QFETCH(QString, change);
    QFETCH(QString, message);
    Fixture f;
    QVERIFY(f.initCatalogue());
    if (!change.isEmpty())
        QVERIFY(f.gexec(change));
    auto s = settings(f, idKass);
    QVERIFY(!syncTable(f, s.get()));
    const QStringList events = f.sink.takeEvents();
    QCOMPARE(milestones(events), QStringList({"evt:1021", "msg2:1/8"}));
    QVERIFY2(events.filter(QRegularExpression("^msg0:" + QRegularExpression::escape(message))).size() == 1,
             qPrintable(events.join('\n')));
    QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM fgoods"), QString("0"));
}

void TestSyncDriver::clockCheck_data()
{
    QTest::addColumn<int>("offsetSec");
    QTest::addColumn<bool>("warned");
    QTest::newRow("a minute ahead") << 60 << true;
    QTest::newRow("over a minute behind") << -61 << true;
    QTest::newRow("half a minute ahead") << 30 << false;
}

void TestSyncDriver::clockCheck()
{
    QFETCH(int, offsetSec);
    QFETCH(bool, warned);
    Fixture f;
    QVERIFY(f.initCatalogue());
    auto s = settings(f);
    // The till's clock, read after the server's NOW(): the server's time
    // read again (never earlier than the check's) moved by the offset.
    Trace trace;
    trace.t.clock = [&] {
        QSqlQuery q(f.g());
        q.exec("SELECT NOW()");
        q.next();
        return q.value(0).toDateTime().addSecs(offsetSec);
    };
    QVERIFY(syncTable(f, s.get()));
    const QStringList events = f.sink.takeEvents();
    QCOMPARE(milestones(events), kNormalRun);
    const QStringList critical = events.filter(QRegularExpression("^msg0:"));
    if (warned)
        QCOMPARE(critical, QStringList({QString::fromUtf8("msg0:недопустиме відхилення дати часу на касі\n"
                                                          "встановіть правильні дату та час та перезавантажте програму.")}));
    else
        QCOMPARE(critical, QStringList());
    // The warning comes after the connection, before the first step.
    if (warned)
        QVERIFY(events.indexOf(critical[0]) > events.indexOf("evt:1021")
                && events.indexOf(critical[0]) < events.indexOf("msg2:1/8"));
}

// The server's time not read: the server is told as what failed, by name,
// and nothing is said of the till's clock. A read that ran out ends the run
// there (its attempt is over): nothing more is opened or waited for.
void TestSyncDriver::clockNotRead_data()
{
    QTest::addColumn<bool>("timesOut");
    QTest::newRow("no answer") << true;
    QTest::newRow("session lost") << false;
}

void TestSyncDriver::clockNotRead()
{
    QFETCH(bool, timesOut);
    qputenv("ZUV_GLOBAL_TIMEOUTS", "2,2,2,100");
    const auto unset = qScopeGuard([] { qunsetenv("ZUV_GLOBAL_TIMEOUTS"); });
    Fixture f;
    const zuvtest::ServerInfo gi = f.global.serverInfo();
    zuvtest::ThreadedRelay relay(gi.host, gi.port);
    std::unique_ptr<qsetting> s;
    QVERIFY(throughRelay(f, relay, s));
    if (timesOut)
        relay.freezeOn("SELECT NOW()");
    else
        relay.holdOn("SELECT NOW()");
    bool ok = true;
    zuvtest::FailureLog log;
    std::thread run([&] { ok = syncTable(f, s.get(), log.get()); });
    if (!timesOut) {
        QTRY_COMPARE_WITH_TIMEOUT(relay.held(), 1, 30000);
        relay.cut();
    }
    run.join();
    QVERIFY(!ok);
    const QStringList events = f.sink.takeEvents();
    const QString told = QString("msg0:Сервер %1:%2 не відповів на запит часу: час каси не перевірено.\n")
                             .arg(relay.via(gi).host)
                             .arg(relay.port());
    QVERIFY2(events.filter(QRegularExpression("^" + QRegularExpression::escape(told))).size() == 1,
             qPrintable(events.join('\n')));
    QVERIFY2(!events.join('\n').contains("відхилення"), qPrintable(events.join('\n')));
    if (timesOut) {
        QCOMPARE(relay.frozen(), 1);
        QCOMPARE(milestones(events), QStringList({"evt:1021"}));
        QCOMPARE(events.filter(QRegularExpression("^msg0:")).size(), 1);
        // The run's own session: none beside it (the till learns that the
        // server is there by its login), no reconnect, no stop of the
        // statement from a session of its own.
        QCOMPARE(relay.accepted(), 1);
    } else {
        // A session lost is no time-out: the run goes on, as after a clock
        // it read, and ends at its first step on the same lost session.
        QCOMPARE(milestones(events), QStringList({"evt:1021"}));
        const QStringList lost =
            events.filter(QRegularExpression("^msg0:Помилка запиту:\nЗ'єднання з сервером обірвалося\\..*Дані не "
                                             "прочитано"));
        QVERIFY2(lost.size() == 1 && !zuvtest::hasLatin(lost[0].mid(5)), qPrintable(events.join('\n')));
        QVERIFY2(log.text().contains("SELECT id,name FROM group_premission"), qPrintable(log.text()));
    }
}

// The start-up's deadline, met between two statements (the next one is
// never sent), during the clock's read, or passed before the till's first
// start-up began (a till whose process started that long ago: nothing is
// asked, and no server is said to be slow), is told once as the deadline:
// nothing of the sessions it cut is told as a failed statement, a server
// that did not answer or one that was lost.
void TestSyncDriver::deadlineTold_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("between two statements") << "between";
    QTest::newRow("before the journal's seed") << "seed";
    QTest::newRow("in the clock's read") << "clock";
    QTest::newRow("counted from the process's start") << "process";
}

void TestSyncDriver::deadlineTold()
{
    QFETCH(QString, where);
    // A deadline of 1 + 4 s.
    qputenv("ZUV_GLOBAL_TIMEOUTS", "1,4,4,100");
    const auto unset = qScopeGuard([] {
        qunsetenv("ZUV_GLOBAL_TIMEOUTS");
        zuvlink::countFromAttemptStart();
    });
    Fixture f;
    const zuvtest::ServerInfo gi = f.global.serverInfo();
    zuvtest::ThreadedRelay relay(gi.host, gi.port);
    std::unique_ptr<qsetting> s;
    QVERIFY(throughRelay(f, relay, s));
    Trace trace;
    bool ok = true;
    if (where == "clock") {
        // The session's set-up answered late, its clock never: the clock's
        // own bound would end past the deadline.
        relay.holdOn("SET NAMES");
        relay.freezeOn("SELECT NOW()");
        std::thread run([&] { ok = syncTable(f, s.get()); });
        QTRY_COMPARE_WITH_TIMEOUT(relay.held(), 1, 30000);
        QTest::qSleep(3000);
        relay.release();
        run.join();
        QCOMPARE(relay.frozen(), 1);
    } else {
        // Step 3's second read, or step 7's first, were it sent.
        relay.freezeOn(where == "seed" ? "FROM z_zvit" : "FROM shops");
        if (where == "process") {
            // The process has lived past the deadline whatever the machine's pace.
            QTest::qSleep(5100);
            QVERIFY(zuvlink::countFromProcessStart());
        } else {
            // Past the deadline at the first stop test, or at the one after
            // the service tables' last.
            bool slept = false;
            trace.t.beforeStopTest = [&](int n) {
                if (!slept && (where == "between" ? n == 0 : trace.t.events.join(',').contains("ftype_check"))) {
                    slept = true;
                    QTest::qSleep(5100);
                }
            };
        }
        ok = syncTable(f, s.get(), nullptr,
                       where == "process" ? QSyncBase::Deadline::FromTillStart : QSyncBase::Deadline::FromOwnStart);
        QCOMPARE(relay.frozen(), 0);
    }
    QVERIFY(!ok);
    const QStringList events = f.sink.takeEvents();
    const QStringList told = events.filter(QRegularExpression("^msg[01]:"));
    // A server that was never asked is not said to be slow.
    const QString said = where == "process" ? "msg1:Синхронізацію при запуску не завершено за 5 с: до сервера ще не "
                                              "зверталися."
                                            : "msg1:Синхронізацію при запуску не завершено за 5 с: сервер відповідає";
    QVERIFY2(told.size() == 1 && told.first().startsWith(said), qPrintable(events.join("\n")));
    if (where == "process") {
        QCOMPARE(relay.accepted(), 0);
        QCOMPARE(milestones(events), QStringList());
    } else if (where == "between") {
        QCOMPARE(milestones(events), QStringList({"evt:1021", "msg2:1/8", "msg2: 2/8"}));
    } else if (where == "seed") {
        QCOMPARE(milestones(events), kNormalRun.mid(0, 7)); // through " 6/8"
    }
}

void TestSyncDriver::stopBetweenSteps()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    auto s = settings(f);
    QMutex runFlag;
    runFlag.lock();
    Trace trace;
    // The window releases the run flag while step 2 runs: the first stop
    // test, in step 3, finds it.
    trace.t.beforeStopTest = [&](int n) {
        if (n == 0)
            runFlag.unlock();
    };
    QVERIFY(!QSyncBase::SyncTable(nullptr, s.get(), &f.sink, &runFlag));
    QVERIFY(runFlag.tryLock());
    runFlag.unlock();
    const QStringList events = f.sink.takeEvents();
    QCOMPARE(milestones(events), QStringList({"evt:1021", "msg2:1/8", "msg2: 2/8"}));
    QCOMPARE(events.filter(QRegularExpression("^msg[01]:")), QStringList());
    QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM fgroup_shop"), QString("0"));
    QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM info WHERE name_table IN ('group_shop','shops')"), QString("0"));
    QCOMPARE(trace.t.events.last(), QString("rollback"));
}

void TestSyncDriver::lastStepFails()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    QVERIFY(f.lexec("ALTER TABLE fclients ADD CONSTRAINT c CHECK (bonus_summ>-1000)"));
    auto s = settings(f);
    QVERIFY(!syncTable(f, s.get()));
    const QStringList events = f.sink.takeEvents();
    QCOMPARE(milestones(events), kNormalRun.mid(0, 9)); // through 1022 and " 7/8"
    QCOMPARE(events.filter(QRegularExpression("^msg0:")).size(), 1);
}

void TestSyncDriver::openShiftDeletesNoGoods()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    QVERIFY(f.lexec("INSERT INTO fz_zvit(id_zzvit,data_time) VALUES (5,0)"));
    QVERIFY(f.lexec(localJunkSql()));
    auto s = settings(f);
    Trace trace;
    QVERIFY(syncTable(f, s.get()));
    const QStringList events = f.sink.takeEvents();
    QCOMPARE(milestones(events), kNormalRun);
    QVERIFY(events.contains(QString::fromUtf8("msg1:При відкритій зміні таблиця каса не може бути синхронізована.")));
    for (const char *t : {"frules_goods", "fgroup_goods", "fgoods", "fprices", "fdk_shc"})
        QVERIFY2(!trace.has(QString("delete:") + t), t);
    QCOMPARE(rows(f.l(), "SELECT id FROM fgoods ORDER BY id"), QStringList({"1", "2", "3", "9999"}));
    QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM fkassa"), QString("0"));
}

// The unsent check cannot answer (the journal table is not the till's): the
// own record is kept as if documents were unsent, never rewritten.
void TestSyncDriver::failedUnsentCheckKeepsOwnRecord()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    QVERIFY(f.lexec("INSERT INTO fkassa(id,id_shop,address) VALUES (7,1,'стара адреса');\n"
                    "DROP TABLE fcheks;\n"
                    "CREATE TABLE fcheks (id INT, isSend INT, id_chek INT)"));
    auto s = settings(f);
    syncTable(f, s.get());
    const QStringList warnings = f.sink.texts(int(QMessEvent::MSG_WARNING));
    QVERIFY2(warnings.contains("Є не передані дані. Таблиця каса не може бути синхронізована."),
             qPrintable(warnings.join('\n')));
    QCOMPARE(one(f.l(), "SELECT CONCAT(id,' ',address) FROM fkassa"), QString("7 стара адреса"));
}

void TestSyncDriver::sendLoopRefresh_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("failures"); // calls of the failure pause
    QTest::addColumn<QString>("price"); // fgoods.price of goods 1 afterwards
    QTest::addColumn<QString>("bonus"); // fclients.bonus_summ of card 2500000002 afterwards
    QTest::newRow("goods and cards changed") << "" << true << 0 << "2600" << "-2000";
    QTest::newRow("goods only changed") << "goods" << true << 0 << "2600" << "100";
    QTest::newRow("cards step fails") << "check" << false << 1 << "2600" << "100";
    QTest::newRow("stop before the goods") << "stop" << false << 0 << "2599" << "";
}

// The send loop's refresh: the discounts step on connections of its own
// beside the others; each step's failure pauses once; a stop request ends
// the refresh between steps.
void TestSyncDriver::sendLoopRefresh()
{
    QFETCH(QString, setup);
    QFETCH(bool, result);
    QFETCH(int, failures);
    QFETCH(QString, price);
    QFETCH(QString, bonus);
    Fixture f;
    QVERIFY(f.initCatalogue());
    auto s = settings(f);
    QVERIFY(syncTable(f, s.get()));
    QVERIFY(f.ageGlobalStamps());
    QVERIFY(f.gexec("UPDATE goods SET price=2600 WHERE id=1"));
    if (setup != "goods")
        QVERIFY(f.gexec("UPDATE clients SET bonus_summ=-2000 WHERE id=2500000002"));
    if (setup == "check") // refuses the new balance, not the ones already there
        QVERIFY(f.lexec("ALTER TABLE fclients ADD CONSTRAINT c CHECK (bonus_summ>-1800)"));
    QSqlDatabase g = f.g();
    QSqlDatabase l = f.l();
    QMutex runFlag;
    if (setup != "stop")
        runFlag.lock();
    int paused = 0;
    f.sink.takeEvents();
    QCOMPARE(QSyncBase::RefreshCatalogue(nullptr, s.get(), g, l, &f.sink, &runFlag, [&] { ++paused; }), result);
    QCOMPARE(paused, failures);
    QCOMPARE(one(l, "SELECT price FROM fgoods WHERE id=1"), price);
    const QString cardNow = one(l, "SELECT bonus_summ FROM fclients WHERE id=2500000002");
    if (bonus.isEmpty()) // stopped while it ran: all of it or nothing
        QVERIFY2(cardNow == "100" || cardNow == "-2000", qPrintable(cardNow));
    else
        QCOMPARE(cardNow, bonus);
    QCOMPARE(f.sink.texts(int(QMessEvent::MSG_CRITICAL)).size(), failures);
    QVERIFY(!QSqlDatabase::contains("syncl_cards") && !QSqlDatabase::contains("syncg_cards"));
    if (setup != "stop")
        runFlag.unlock();
}

void TestSyncDriver::movedTillAtStartUp_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("shop"); // fkassa.id_shop afterwards
    QTest::newRow("shift open") << "shift" << "1";
    QTest::newRow("the first shift open") << "first shift" << "1";
    QTest::newRow("receipt unsent") << "unsent" << "1";
    QTest::newRow("idle") << "idle" << "2";
}

// The office moved the till: a start-up takes the new shop only with no
// shift open and nothing unsent; else it says, after its last step, that the
// till keeps its shop for now.
void TestSyncDriver::movedTillAtStartUp()
{
    QFETCH(QString, state);
    QFETCH(QString, shop);
    Fixture f;
    QVERIFY(f.initCatalogue());
    auto s = settings(f);
    QVERIFY2(syncTable(f, s.get()), qPrintable(f.sink.takeEvents().join('\n')));
    if (state == "shift")
        QVERIFY(f.lexec("INSERT INTO fz_zvit(id_zzvit,data_time) VALUES (5,0)"));
    else if (state == "first shift") // the till's first shift: id 1, its Z not yet made
        QVERIFY(f.lexec("REPLACE INTO fz_zvit(id_zzvit,data_time) VALUES (1,0)"));
    else if (state == "unsent")
        QVERIFY(f.lexec("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,summa,isSend,id_shop) "
                        "VALUES (4,9,0,2,1,100,0,1)"));
    QVERIFY(f.moveTillToShop2());
    f.sink.takeEvents();
    QVERIFY(syncTable(f, s.get()));
    const QStringList events = f.sink.takeEvents();
    QCOMPARE(milestones(events), kNormalRun);
    const QStringList told = events.filter("Офіс переніс касу");
    if (state == "idle") {
        QCOMPARE(told, QStringList());
    } else {
        QCOMPARE(told, QStringList{"msg1:" + shopKeptText(state != "unsent")});
        QCOMPARE(events.last(), told.first());
    }
    QCOMPARE(one(f.l(), "SELECT id_shop FROM fkassa"), shop);
}

// A shift open and the office's record unreadable: the start-up ends at its
// second step as after any failed read, never as a till not moved.
void TestSyncDriver::startUpMoveReadFails()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    auto s = settings(f);
    QVERIFY(syncTable(f, s.get()));
    QVERIFY(f.lexec("INSERT INTO fz_zvit(id_zzvit,data_time) VALUES (5,0)"));
    QVERIFY(f.gexec("RENAME TABLE kassa TO kassa_gone"));
    f.sink.takeEvents();
    zuvtest::FailureLog log;
    QVERIFY(!syncTable(f, s.get(), log.get()));
    const QStringList events = f.sink.takeEvents();
    QCOMPARE(milestones(events), QStringList({"evt:1021", "msg2:1/8"}));
    QCOMPARE(events.filter(QRegularExpression("^msg0:")),
             QStringList{"msg0:Помилка запиту:\nБаза даних на сервері не відповідає цій версії програми: зверніться до "
                         "адміністратора. Дані не прочитано."});
    QVERIFY2(log.text().contains("SELECT kassa.id, kassa.id_shop"), qPrintable(log.text()));
    QCOMPARE(one(f.l(), "SELECT id_shop FROM fkassa"), QString("1"));
}

// A till's start-up copy of a large catalogue (every goods range, price
// and barcode lane used, the client cards read ahead beside the steps)
// holds no more global sessions at once than the figure the server's
// connections are sized by, counted where the server takes them: at the
// till's first start (its cards read whole) and at a start with the cards
// changed since (read by their keys on two sessions).
void TestSyncDriver::sessionsAtStartUp()
{
    Fixture f;
    QVERIFY(f.initCatalogue());
    QVERIFY(f.gexec("INSERT INTO goods(id,name,name_short,price,type,group_g,tax,id_rules_goods,block) "
                    "SELECT 100+seq,CONCAT('Товар ',seq),CONCAT('T',seq),seq,1,1,1,1,0 FROM seq_1_to_40000;\n"
                    "INSERT INTO goods_shop(id_shop,id_goods) SELECT 1,100+seq FROM seq_1_to_40000;\n"
                    "INSERT INTO prices(id_goods,id_shop,id_group,priority,price) "
                    "SELECT 100+seq,0,1,0,seq FROM seq_1_to_40000;\n"
                    "INSERT INTO dk_shc(id_goods,shtrihcod) SELECT 100+seq,CONCAT('29',LPAD(seq,11,'0')) "
                    "FROM seq_1_to_40000;\n"
                    "INSERT INTO clients(id) SELECT 100+seq FROM seq_1_to_200000;\n"
                    "ANALYZE TABLE goods,goods_shop,prices,dk_shc,clients"));
    const zuvtest::ServerInfo gi = f.global.serverInfo();
    const int documented = documentedStartUpSessions();
    QVERIFY2(documented > 0, "docs/connections.md gives no one figure for a till's start-up copy");
    auto s = settings(f);
    s->mysqlGlobal.priorytyIp = "127.0.0.1";
    for (const char *start : {"first", "cards changed"}) {
        if (QByteArray(start) != "first")
            QVERIFY(f.gexec("UPDATE clients SET bonus_summ=bonus_summ+1"));
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        s->mysqlGlobal.priorytyPort = relay.port();
        Trace trace;
        QVERIFY(syncTable(f, s.get()));
        // The copy took every side path there is.
        QVERIFY(trace.has("ranges:fgoods:4"));
        QCOMPARE(trace.t.events.count("lane:fprices"), 3);
        QCOMPARE(trace.t.events.count("lane:fdk_shc"), 3);
        QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM fclients"), one(f.g(), "SELECT COUNT(*) FROM clients"));
        const int peak = relay.mostOpen();
        qInfo("%s start: %d global sessions at once", start, peak);
        QVERIFY2(peak <= documented, qPrintable(QString::number(peak)));
    }
}

void TestSyncDriver::followShopMove_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("shown"); // the one message shown ("level|text"), or none
    QTest::addColumn<QString>("shop");  // fkassa.id_shop afterwards
    QTest::addColumn<QStringList>("goods");
    QTest::addColumn<QString>("failed"); // a failure's statement, which the log names
    const QStringList own{"1", "2", "3"};
    const QStringList moved{"1", "4"};
    const QString taken = "2|" + shopTakenText();
    const QString unreadText = "0|Помилка запиту:\nБаза даних на сервері не відповідає цій версії програми: зверніться "
                               "до адміністратора. Дані не прочитано.";
    QTest::newRow("not moved") << "same" << true << "" << "1" << own << QString();
    QTest::newRow("shift open") << "shift" << true << "1|" + shopKeptText(true) << "1" << own << QString();
    QTest::newRow("receipt unsent") << "unsent" << true << "1|" + shopKeptText(false) << "1" << own << QString();
    QTest::newRow("idle") << "" << true << taken << "2" << moved << QString();
    QTest::newRow("new shop blocked") << "blocked" << true << "0|Каса заблокована!\n ремонт" << "2" << moved << QString();
    QTest::newRow("shift opened before the take")
        << "opened" << true << "1|" + shopKeptText(true) << "1" << moved << QString();
    QTest::newRow("shift opening waits for the take") << "opening" << true << taken << "2" << moved << QString();
    QTest::newRow("office's record unread")
        << "unread" << false << unreadText << "1" << own << "SELECT kassa.id, kassa.id_shop";
    QTest::newRow("own record refused by the till")
        << "refused" << false
        << "0|Помилка запиту:\nСервер не виконав запит (помилка 4025). Подробиці записано в журнал. Зміни не записано."
        << "1" << moved << "INSERT INTO fkassa";
    QTest::newRow("moved back to shop 1") << "back" << true
                                          << "2|Каса перейшла в магазин №1 «вул. О'Брайена, 1», куди її переніс офіс."
                                          << "1" << own << QString();
    // A move told as kept, by a round or at start-up, then taken back by the
    // office: told once that the till stays.
    const QString stays = "1|Офіс скасував перенесення каси: каса залишається в магазині №1 «вул. О'Брайена, 1».";
    QTest::newRow("told by a round, taken back") << "told back" << true << stays << "1" << own << QString();
    // (a start-up with a shift open adds the new shop's goods, deleting none)
    const QStringList both{"1", "2", "3", "4"};
    QTest::newRow("told at start-up, taken back") << "start-up back" << true << stays << "1" << both << QString();
    QTest::newRow("told, progress since, taken back") << "progress back" << true << "" << "1" << both << QString();
    QTest::newRow("till without its own record") << "norecord" << true << "" << "" << own << QString();
    QTest::newRow("office without the till's record") << "gone" << true << "" << "3" << own << QString();
    QTest::newRow("till's own record unread")
        << "ownunread" << false << unreadText << "1" << own << "SELECT id_shop,address FROM fkassa";
    QTest::newRow("open shift unclear") << "twoshifts" << false
                                        << "0|Помилка бази!\nЗнайдено більше 1-ого відкритого звіту!" << "1" << own
                                        << QString();
    QTest::newRow("new shop's goods unread") << "nogoods" << false << unreadText << "1" << own << "goods_shop";
    QTest::newRow("unsent unread at the take")
        << "nojournal" << false << unreadText << "1" << moved << "SELECT COUNT(*) from fcheks";
    QTest::newRow("till's database gone at the take") << "closed" << false << "0|" << "1" << moved << QString();
}

// The send loop's look at the office's record, after its upload.
void TestSyncDriver::followShopMove()
{
    QFETCH(QString, setup);
    QFETCH(bool, result);
    QFETCH(QString, shown);
    QFETCH(QString, shop);
    QFETCH(QStringList, goods);
    QFETCH(QString, failed);
    Fixture f;
    QVERIFY(f.initCatalogue());
    auto s = settings(f);
    QVERIFY(syncTable(f, s.get()));
    if (setup != "same")
        QVERIFY(f.moveTillToShop2());
    if (setup == "shift")
        QVERIFY(f.lexec("INSERT INTO fz_zvit(id_zzvit,data_time) VALUES (5,0)"));
    else if (setup == "unsent")
        QVERIFY(f.lexec("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,summa,isSend,id_shop) "
                        "VALUES (4,9,0,2,1,100,2,1)"));
    else if (setup == "blocked")
        QVERIFY(f.gexec("UPDATE shops SET block=1,info_block='ремонт' WHERE id=2"));
    else if (setup == "unread")
        QVERIFY(f.gexec("RENAME TABLE kassa TO kassa_gone"));
    else if (setup == "refused")
        QVERIFY(f.lexec("ALTER TABLE fkassa ADD CONSTRAINT c CHECK (id_shop<>2)"));
    else if (setup == "back")
        QVERIFY(f.gexec("UPDATE kassa SET id_shop=1 WHERE id=7") && f.lexec("UPDATE fkassa SET id_shop=2"));
    else if (setup == "norecord")
        QVERIFY(f.lexec("DELETE FROM fkassa"));
    else if (setup == "gone")
        QVERIFY(f.gexec("DELETE FROM kassa WHERE id=7") && f.lexec("UPDATE fkassa SET id_shop=3"));
    else if (setup == "ownunread")
        QVERIFY(f.lexec("RENAME TABLE fkassa TO fkassa_away"));
    else if (setup == "twoshifts")
        QVERIFY(f.lexec("INSERT INTO fz_zvit(id_zzvit,data_time) VALUES (5,0),(6,0)"));
    else if (setup == "nogoods")
        QVERIFY(f.gexec("RENAME TABLE goods_shop TO goods_shop_away"));
    if (setup.endsWith(" back")) {
        QVERIFY(f.lexec("INSERT INTO fz_zvit(id_zzvit,data_time) VALUES (5,0)"));
        if (setup == "told back")
            QVERIFY(QSyncBase::FollowShopMove(nullptr, s.get(), f.g(), f.l(), &f.sink));
        else
            QVERIFY(syncTable(f, s.get()));
        QCOMPARE(f.sink.shown().filter("Офіс переніс касу").size(), 1);
        // A start-up after the kept move, the office back meanwhile: its
        // progress has replaced the status line.
        if (setup == "progress back") {
            QVERIFY(f.gexec("UPDATE kassa SET id_shop=1 WHERE id=7"));
            QVERIFY(syncTable(f, s.get()));
        }
        QVERIFY(f.gexec("UPDATE kassa SET id_shop=1 WHERE id=7"));
    }

    // A cashier opens a shift on a session of her own: just before the take,
    // or while it is under way (her INSERT then waits for the take's end; a
    // short wait here, given up).
    QSqlDatabase cashier = f.local.openExtra("cashier");
    QString shiftOpening;
    Trace trace;
    trace.t.beforeStep = [&](const QString &step) {
        if (step == "shopmove:take" && setup == "nojournal") {
            QVERIFY(QSqlQuery(cashier).exec("RENAME TABLE fcheks TO fcheks_away"));
            return;
        }
        if (step == "shopmove:take" && setup == "closed") {
            f.l().close();
            return;
        }
        const bool before = setup == "opened" && step == "shopmove:take";
        const bool during = setup == "opening" && step == "shopmove:locked";
        if (!before && !during)
            return;
        QSqlQuery q(cashier);
        if (during)
            QVERIFY(q.exec("SET SESSION innodb_lock_wait_timeout=1"));
        shiftOpening = q.exec("INSERT INTO fz_zvit(id_zzvit,data_time) VALUES (5,0)") ? QString("opened")
                                                                                     : q.lastError().nativeErrorCode();
    };
    f.sink.clear();
    zuvtest::FailureLog log;
    QCOMPARE(QSyncBase::FollowShopMove(log.get(), s.get(), f.g(), f.l(), &f.sink), result);
    trace.t.beforeStep = nullptr;
    if (setup == "closed")
        QVERIFY(f.l().open());
    for (const char *table : {"fkassa", "fcheks"})
        QVERIFY(f.lexec(QString("RENAME TABLE IF EXISTS %1_away TO %1").arg(table)));
    const QStringList got = f.sink.shown();
    if (shown.isEmpty()) {
        QCOMPARE(got, QStringList());
    } else if (!result) { // a failure, in words
        QVERIFY2(got.size() == 1 && got.first().startsWith(shown) && !zuvtest::hasLatin(got.first()),
                 qPrintable(got.join('\n')));
    } else {
        QCOMPARE(got, QStringList{shown});
    }
    // The till's log keeps a shop taken (a blocked one too).
    const QString logged = log.text();
    QCOMPARE(logged.contains("Каса перейшла в магазин"), shown.contains("Каса перейшла") || setup == "blocked");
    QCOMPARE(logged.contains("Офіс скасував перенесення каси"), shown.contains("скасував"));
    // and a failure's statement
    QVERIFY2(logged.contains(failed), qPrintable(logged));
    QCOMPARE(one(f.l(), "SELECT id_shop FROM fkassa"), shop);
    QCOMPARE(rows(f.l(), "SELECT id FROM fgoods ORDER BY id"), goods);
    QCOMPARE(shiftOpening, setup == "opened" ? QString("opened") : setup == "opening" ? QString("1205") : QString());
    // What was told stays told: the next round says nothing more.
    if (setup.endsWith(" back")) {
        f.sink.clear();
        QVERIFY(QSyncBase::FollowShopMove(nullptr, s.get(), f.g(), f.l(), &f.sink));
        QCOMPARE(f.sink.shown(), QStringList());
    }
}

QTEST_MAIN(TestSyncDriver)
#include "test_syncdriver.moc"
