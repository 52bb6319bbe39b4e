#include <QLatin1String>
#include <QList>
#include <QMutexLocker>
#include <QObject>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <memory>
#include <thread>

#include "base/globallink.h"
#include "base/qsyncbase.h"
#include "base/qsynccopy.h"
#include "failurelog.h"
#include "journaltables.h"
#include "qsqlrun.h"
#include "qsetting.h"
#include "signalpester.h"
#include "tcprelay.h"
#include "testsupport.h"
#include "tillfixture.h"
#include "tcprelay.h"

using till::EventSink;
using till::Message;

namespace {

// A session the client library lost while it waited for an answer.
const QSqlError kLostSession(QString(), QString(), QSqlError::ConnectionError, "2013");

} // namespace

namespace {

const QStringList kLocalTables = {
    "info", "group_premission", "lst_group", "lst_shops_transmit", "lst_permis", "users",
    "frules_goods", "fgroup_goods", "fslujb_op", "fday_update", "ftax", "ftype_check",
    "fprocent", "fgroup_shop", "fshops", "fkassa", "fgoods", "fdk_shc",
    "fprices", "ftype_action", "faction", "fclients", "fz_zvit", "fcheks"};

QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

bool hasConnection(const QString &name)
{
    return QSqlDatabase::connectionNames().contains(name);
}

} // namespace

class TestLocalDb : public QObject
{
    Q_OBJECT

    zuvtest::TempAppDir app;

    // A local database with the till's schema.
    bool createSchema(zuvtest::TestDatabase &local, EventSink &sink)
    {
        QSqlDatabase db = local.db();
        return QSyncBase::CreateLocalTable(nullptr, db, &sink);
    }
    // fcheks rows of shift 1: rows are "(...),(...)" of the columns after id_zvit.
    static bool journalOfShift1(zuvtest::TestDatabase &local, const QString &columns, const QString &rows)
    {
        return rows.isEmpty()
               || local.exec("INSERT INTO fcheks(id_zvit," + columns + ") VALUES" + QString(rows).replace("(", "(1,"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(app.installCloak());
    }

    // ------------------------------------------------------------ schema

    void schemaCreatedIdempotently()
    {
        zuvtest::TestDatabase local("schema", 1);
        QVERIFY2(local.isOpen(), qPrintable(local.error()));
        EventSink sink;
        till::LogFile log(app.filePath("schema.log"));
        QSqlDatabase db = local.db();

        QVERIFY(QSyncBase::CreateLocalTable(log.get(), db, &sink));
        QCOMPARE(till::tablesOf(db), sorted(kLocalTables));
        QVERIFY(local.exec("INSERT INTO fcheks(id_zvit,id_chek,id_position) VALUES(3,9,0)"));

        // A second run changes nothing and reports nothing.
        QVERIFY(QSyncBase::CreateLocalTable(log.get(), db, &sink));
        QCOMPARE(till::tablesOf(db), sorted(kLocalTables));
        QCOMPARE(local.scalar("SELECT COUNT(*) FROM fcheks").toInt(), 1);
        QVERIFY2(sink.takeAll().isEmpty(), "no message expected");
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(" DEBUG  ") && lines[0].endsWith("\tIn QSyncBase::CreateLocalTable"));
        // A journal of an earlier release gets the upload's indexes.
        const QString indexes = "SELECT GROUP_CONCAT(DISTINCT INDEX_NAME ORDER BY INDEX_NAME) FROM "
                                "information_schema.STATISTICS WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME='fcheks'";
        QCOMPARE(local.scalar(indexes).toString(), QString("fcheks_send,fcheks_shift,PRIMARY"));
        QVERIFY(local.exec("ALTER TABLE fcheks DROP INDEX fcheks_send, DROP INDEX fcheks_shift"));
        QVERIFY(QSyncBase::CreateLocalTable(log.get(), db, &sink));
        QCOMPARE(local.scalar(indexes).toString(), QString("fcheks_send,fcheks_shift,PRIMARY"));
        QCOMPARE(log.lines().size(), 3);

        // Defaults the journal relies on: a new shift is open (zero closing
        // time), not sent; a record gets the column defaults; stamps fill in.
        QVERIFY(local.exec("INSERT INTO fz_zvit(id_zzvit) VALUES(5);\n"
                           "INSERT INTO info(name_table) VALUES('users')"));
        QCOMPARE(local.scalar("SELECT CAST(data_time AS CHAR) FROM fz_zvit").toString(),
                 QString("0000-00-00 00:00:00"));
        QCOMPARE(local.scalar("SELECT CONCAT(day,'/',id_period,'/',isSend,'/',cash) FROM fz_zvit").toString(),
                 QString("1/0/0/0"));
        QCOMPARE(local.scalar("SELECT CONCAT(price,'/',summa,'/',tax,'/',id_type_action,'/',sumdisc,'/',isSend,'/',"
                              "CAST(data_time AS CHAR)) FROM fcheks").toString(),
                 QString("1/0/5/1/0/0/0000-00-00 00:00:00"));
        QVERIFY(local.scalar("SELECT last_update FROM info").toDateTime().isValid());
        QCOMPARE(QSyncBase::isZOpen(nullptr, db, &sink), 5);
    }

    // MariaDB's own default character set: the till's tables still hold any character.
    // The journal description the writers build their statements from names
    // exactly the columns of the till's journal.
    void journalDescriptionMatchesSchema()
    {
        zuvtest::TestDatabase local("described", 1);
        QVERIFY2(local.isOpen(), qPrintable(local.error()));
        EventSink sink;
        QVERIFY(createSchema(local, sink));
        QStringList actual = zuvtest::columnOf(local.db(), "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                                                           "TABLE_SCHEMA=DATABASE() AND TABLE_NAME='fcheks'");
        QStringList described = zuvjournal::columnNames(zuvjournal::TillJournal);
        actual.sort();
        described.sort();
        QCOMPARE(actual, described);
    }

    void schemaOnLatin1Database()
    {
        zuvtest::TestDatabase local("latin1", 1);
        QVERIFY2(local.exec("ALTER DATABASE `" + local.name() + "` CHARACTER SET latin1"), qPrintable(local.error()));
        EventSink sink;
        QVERIFY(createSchema(local, sink));
        QCOMPARE(local.scalar("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() "
                              "AND CHARACTER_SET_NAME IS NOT NULL AND CHARACTER_SET_NAME<>'utf8mb4'").toInt(), 0);
        QCOMPARE(local.scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() "
                              "AND TABLE_COLLATION NOT LIKE 'utf8mb4%'").toInt(), 0);
        QVERIFY(sink.take().isEmpty());
    }

    // The statement for table k fails (the user may create only the tables
    // before it): those stay, the rest are missing, one message names k.
    void schemaFailureAtTable_data()
    {
        QTest::addColumn<int>("k");
        QTest::newRow("first") << 1;
        QTest::newRow("users") << 6;
        QTest::newRow("fkassa") << 16;
        QTest::newRow("last") << 24;
    }
    void schemaFailureAtTable()
    {
        QFETCH(int, k);
        zuvtest::TestDatabase local("failk", 1);
        QVERIFY2(local.isOpen(), qPrintable(local.error()));
        const QString user = "zl_" + local.name().right(20);
        QVERIFY2(local.exec(QString("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY 'pw';\n"
                                    "GRANT SELECT ON `%2`.* TO '%1'@'127.0.0.1'")
                                .arg(user, local.name())),
                 qPrintable(local.error()));
        for (int i = 0; i < k - 1; ++i)
            QVERIFY(local.exec(QString("GRANT CREATE ON `%1`.`%2` TO '%3'@'127.0.0.1'")
                                   .arg(local.name(), kLocalTables[i], user)));
        EventSink sink;
        zuvtest::FailureLog log;
        bool ok;
        {
            QSqlDatabase limited = QSqlDatabase::addDatabase("QMYSQL", "limited");
            limited.setHostName(local.serverInfo().host);
            limited.setPort(local.serverInfo().port);
            limited.setUserName(user);
            limited.setPassword("pw");
            limited.setDatabaseName(local.name());
            QVERIFY2(limited.open(), qPrintable(limited.lastError().text()));
            ok = QSyncBase::CreateLocalTable(log.get(), limited, &sink);
            limited.close();
        }
        QSqlDatabase::removeDatabase("limited");
        local.exec(QString("DROP USER '%1'@'127.0.0.1'").arg(user));

        QVERIFY(!ok);
        QCOMPARE(till::tablesOf(local.db()), sorted(kLocalTables.mid(0, k - 1)));
        const QList<Message> got = sink.takeAll();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].level, QMessEvent::MSG_CRITICAL);
        QCOMPARE(got[0].text, QString("Помилка запиту:\nСервер не дозволяє цю дію вашому користувачу бази даних: "
                                      "зверніться до адміністратора. Зміни не записано."));
        // the table's statement and the server's words, in the log
        const QStringList logged = log.text().split('\n').filter("CREATE TABLE IF NOT EXISTS " + kLocalTables[k - 1] + " (");
        QVERIFY2(logged.size() == 1 && logged[0].contains("denied"), qPrintable(log.text()));
    }

    // A server that refuses zero dates stops at the first zero default
    // (`faction`); every later run ends the same way.
    void schemaRefusedZeroDates()
    {
        zuvtest::TestDatabase local("nozero", 1);
        QVERIFY(local.exec("SET SESSION sql_mode='STRICT_TRANS_TABLES,NO_ZERO_DATE'"));
        EventSink sink;
        QSqlDatabase db = local.db();
        for (int run = 0; run < 2; ++run) {
            zuvtest::FailureLog log;
            QVERIFY(!QSyncBase::CreateLocalTable(log.get(), db, &sink));
            QCOMPARE(till::tablesOf(db), sorted(kLocalTables.mid(0, 20)));
            const QList<Message> got = sink.takeAll();
            QCOMPARE(got.size(), 1);
            QVERIFY2(got[0].text.startsWith("Помилка запиту:\n") && got[0].text.endsWith("Зміни не записано.")
                         && !zuvtest::hasLatin(got[0].text),
                     qPrintable(got[0].text));
            QVERIFY2(log.text().contains("CREATE TABLE IF NOT EXISTS faction ("), qPrintable(log.text()));
        }
    }

    // ------------------------------------------------------------ connections

    void localConnection()
    {
        zuvtest::TestDatabase local("lc", 1);
        EventSink sink;
        auto set = till::makeSettings(app, nullptr, &local);
        {
            QSqlDatabase db;
            QVERIFY(QSyncBase::connectLocalBD(nullptr, db, "isZOpen", set.get(), &sink));
            QVERIFY(db.isOpen());
            QCOMPARE(db.databaseName(), local.name());
            QCOMPARE(db.connectOptions(), QString("MYSQL_OPT_RECONNECT=1; CLIENT_INTERACTIVE=1"));
            QVERIFY(sink.takeAll().isEmpty());
        }
        QSqlDatabase::removeDatabase("isZOpen");

        // Another driver gets no MySQL connect options.
        {
            QMutexLocker lock(&set->mutex);
            set->mysqlLocal.driver = "QSQLITE";
            set->mysqlLocal.nameBase = app.filePath("local.sqlite");
        }
        {
            QSqlDatabase db;
            QVERIFY(QSyncBase::connectLocalBD(nullptr, db, "title", set.get(), &sink));
            QVERIFY(db.isOpen());
            QCOMPARE(db.driverName(), QString("QSQLITE"));
            QCOMPARE(db.connectOptions(), QString());
        }
        QSqlDatabase::removeDatabase("title");
        set->mysqlLocal.driver = "QMYSQL";

        // The database is missing: the message names the connection and
        // the failure in words; the name stays registered.
        set->mysqlLocal.nameBase = local.name() + "_missing";
        {
            QSqlDatabase db;
            QVERIFY(!QSyncBase::connectLocalBD(nullptr, db, "LSale", set.get(), &sink));
            QVERIFY(!db.isOpen());
            QVERIFY(hasConnection("LSale"));
        }
        QSqlDatabase::removeDatabase("LSale");
        const QList<Message> got = sink.takeAll();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].level, QMessEvent::MSG_CRITICAL);
        QVERIFY2(got[0].text.startsWith("Помилка з'єднання з локальною БД\n"), qPrintable(got[0].text));
        QVERIFY2(!zuvtest::hasLatin(got[0].text.section('\n', 1)), qPrintable(got[0].text));
    }

    // Every kind of session with the global server has connect, read and
    // write time-outs (the bounds the environment gives here) and can be cut
    // by a close. That they end a silent server's waits the worker's tests
    // show.
    void globalSessionBounds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("probeMs"); // the servers' probe time-outs
        QTest::addColumn<QString>("options");
        const QString bounds = "CLIENT_INTERACTIVE=1;MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;"
                               "MYSQL_OPT_WRITE_TIMEOUT=%2";
        QTest::newRow("statement") << "statement" << 500 << "MYSQL_OPT_RECONNECT=1;" + bounds.arg(2).arg(4);
        QTest::newRow("copy") << "copy" << 500 << "MYSQL_OPT_RECONNECT=1;" + bounds.arg(2).arg(9);
        // The write-off a sale waits on: the probes' bound, never a reconnect;
        // its connect no longer than the connect bound.
        QTest::newRow("write-off") << "bounded" << 500 << bounds.arg(1).arg(1);
        QTest::newRow("write-off, long probes") << "bounded" << 5000 << bounds.arg(2).arg(5);
    }
    void globalSessionBounds()
    {
        QFETCH(QString, kind);
        QFETCH(int, probeMs);
        QFETCH(QString, options);
        qputenv("ZUV_GLOBAL_TIMEOUTS", "2,4,9,100");
        zuvtest::TestDatabase global("gb", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        EventSink sink;
        auto set = till::makeSettings(app, nullptr, nullptr, &global);
        set->mysqlGlobal.timeoutPrioryty = unsigned(probeMs);
        set->mysqlGlobal.timeoutRezerv = unsigned(probeMs);
        {
            QSqlDatabase db;
            const bool ok = kind == "copy"      ? QSyncBase::connectGlobalCopy(nullptr, db, "sessionbounds", set.get(), &sink)
                            : kind == "bounded" ? QSyncBase::connectGlobalBounded(nullptr, db, "sessionbounds", set.get(), &sink)
                                                : QSyncBase::connectGlobalBD(nullptr, db, "sessionbounds", set.get(), &sink);
            QVERIFY2(ok, qPrintable(till::texts(sink.takeAll())));
            QCOMPARE(db.connectOptions(), options);
            QVERIFY(zuvlink::isCuttable(db));
        }
        QSqlDatabase::removeDatabase("sessionbounds");
        qunsetenv("ZUV_GLOBAL_TIMEOUTS");
    }

    // The bounds the environment may give, at their limits: 0 would mean no
    // time-out to the client library, and a grace beyond the close's bound
    // would hold the close.
    void boundsFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("given"); // ZUV_GLOBAL_TIMEOUTS; "-": unset
        QTest::addColumn<QString>("bounds");   // connect,statement,copy,grace
        QTest::newRow("unset") << QByteArray("-") << "5,30,60,8000";
        QTest::newRow("all given") << QByteArray("2,4,9,100") << "2,4,9,100";
        QTest::newRow("only the first") << QByteArray(" 3 ") << "3,30,60,8000";
        QTest::newRow("zero") << QByteArray("0,0,0,0") << "5,30,60,8000";
        QTest::newRow("negative") << QByteArray("-1,-1,-1,-1") << "5,30,60,8000";
        QTest::newRow("lowest") << QByteArray("1,1,1,1") << "1,1,1,1";
        QTest::newRow("ceilings") << QByteArray("86400,86400,86400,10000") << "86400,86400,86400,10000";
        QTest::newRow("above the ceilings") << QByteArray("86401,86401,86401,10001") << "5,30,60,8000";
        QTest::newRow("not whole numbers") << QByteArray("2147483648,1e3,4.5,x") << "5,30,60,8000";
        QTest::newRow("gaps") << QByteArray(",7,,9") << "5,7,60,9";
    }
    void boundsFromTheEnvironment()
    {
        QFETCH(QByteArray, given);
        QFETCH(QString, bounds);
        if (given == "-")
            qunsetenv("ZUV_GLOBAL_TIMEOUTS");
        else
            qputenv("ZUV_GLOBAL_TIMEOUTS", given);
        const zuvlink::Bounds b = zuvlink::bounds();
        qunsetenv("ZUV_GLOBAL_TIMEOUTS");
        QCOMPARE(QString("%1,%2,%3,%4").arg(b.connectSec).arg(b.statementSec).arg(b.copySec).arg(b.closeGraceMs),
                 bounds);
    }

    // One bound for a session: its read and write within 1..86400 s, its
    // connect no longer than the connect bound (5 s here).
    void oneBoundOptions_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("connect");
        QTest::addColumn<int>("readWrite");
        QTest::newRow("below 1") << -3 << 1 << 1;
        QTest::newRow("0") << 0 << 1 << 1;
        QTest::newRow("1") << 1 << 1 << 1;
        QTest::newRow("the connect bound") << 5 << 5 << 5;
        QTest::newRow("above the connect bound") << 6 << 5 << 6;
        QTest::newRow("the ceiling") << 86400 << 5 << 86400;
        QTest::newRow("above the ceiling") << 86401 << 5 << 86400;
    }
    void oneBoundOptions()
    {
        QFETCH(int, seconds);
        QFETCH(int, connect);
        QFETCH(int, readWrite);
        qunsetenv("ZUV_GLOBAL_TIMEOUTS");
        QCOMPARE(zuvlink::options(seconds, false),
                 QString("CLIENT_INTERACTIVE=1;MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;"
                         "MYSQL_OPT_WRITE_TIMEOUT=%2")
                     .arg(connect)
                     .arg(readWrite));
    }

    // A server that stops answering at the greeting, at the login or at the
    // database choice the driver sends inside open(), with every time-out a
    // minute: a cut ends the open all the same. Once cut, no session opens
    // and none is tried; before the cut (its grace) sessions open as ever.
    void sessionCutFromItsFirstByte_data()
    {
        QTest::addColumn<QString>("freeze");
        QTest::newRow("at the greeting") << "greeting";
        QTest::newRow("at the login") << "login";
        QTest::newRow("at the database choice") << "database";
        QTest::newRow("none, within the grace") << "none";
        QTest::newRow("none, cut before") << "cut";
    }
    void sessionCutFromItsFirstByte()
    {
        QFETCH(QString, freeze);
        qputenv("ZUV_GLOBAL_TIMEOUTS", "60,60,60,100");
        zuvtest::TestDatabase global("cutopen", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        const zuvtest::ServerInfo via = relay.via(gi);
        if (freeze == "greeting")
            relay.setSilent(true);
        else if (freeze == "login")
            relay.freezeOn(via.user.toUtf8());
        else if (freeze == "database")
            relay.freezeCommands();
        zuvlink::cutAfter(freeze == "cut" ? 0 : freeze == "none" ? 60000 : 300);
        if (freeze == "cut")
            QTest::qSleep(20); // past the cut
        QString error;
        bool opened = false;
        QElapsedTimer took;
        took.start();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "cutopen_session");
            db.setDatabaseName(global.name());
            db.setHostName(via.host);
            db.setPort(via.port);
            db.setUserName(via.user);
            db.setPassword(via.password);
            db.setConnectOptions(zuvlink::options(zuvlink::Use::Statement, false));
            opened = zuvlink::open(db, &error);
            if (opened) {
                QCOMPARE(db.hostName(), via.host);
                QVERIFY(zuvlink::isCuttable(db));
                QCOMPARE(zuvtest::rowsOf(db, "SELECT DATABASE()"), QStringList{global.name()});
            }
            db.close();
        }
        QSqlDatabase::removeDatabase("cutopen_session");
        zuvlink::clearCut();
        const auto dropAfter = qScopeGuard([] { QSqlDatabase::removeDatabase("cutopen_after"); });
        qunsetenv("ZUV_GLOBAL_TIMEOUTS");
        QCOMPARE(opened, freeze == "none");
        if (freeze == "none")
            return;
        QCOMPARE(error, QString("Каса закривається: сервер більше не чекаємо."));
        // The cut, not a time-out, ended it.
        QVERIFY2(took.elapsed() < 30000, qPrintable(QString::number(took.elapsed())));
        if (freeze == "cut") {
            // A session opened now is the relay's first: the one refused
            // was never tried.
            const QSqlDatabase after = zuvtest::openConnection(via, global.name(), "cutopen_after");
            QVERIFY(after.isOpen());
            QCOMPARE(relay.accepted(), 1);
        } else if (freeze == "greeting")
            QCOMPARE(relay.silentAccepted(), 1);
        else
            QCOMPARE(relay.frozen(), 1);
    }

    // The close's cut landing in a statement the server answers slowly, on a
    // session whose client library would reconnect by itself: told in the
    // close's words wherever it is told (a statement's report, the words of
    // a read or of a write in a transaction, the upload's), never as a lost
    // server; the statement after it is refused, and no session is opened
    // again by the library.
    void closeCutToldAsTheClose()
    {
        qputenv("ZUV_GLOBAL_TIMEOUTS", "5,60,60,100");
        const auto unset = qScopeGuard([] {
            QSqlDatabase::removeDatabase("closecut");
            zuvlink::clearCut();
            qunsetenv("ZUV_GLOBAL_TIMEOUTS");
        });
        const QString cut = "Каса закривається: сервер більше не чекаємо.";
        zuvtest::TestDatabase global("closecut", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        QString error;
        QVERIFY2(openVia("closecut", relay.via(gi), global.name(), 60, &error), qPrintable(error));
        closeCutOn(QSqlDatabase::database("closecut", false), relay, cut);
    }
    static void closeCutOn(QSqlDatabase db, zuvtest::ThreadedRelay &relay, const QString &cut)
    {
        QVERIFY(db.connectOptions().contains("MYSQL_OPT_RECONNECT=1"));
        QCOMPARE(relay.accepted(), 1);

        zuvlink::cutAfter(300);
        QSqlQuery slow(db);
        const QString read = "SELECT SLEEP(5)";
        QVERIFY(!SqlRun::exec(slow, SqlStatement{read, {}}));
        const QSqlError lost = slow.lastError();
        QVERIFY(SqlRun::isConnectionLost(lost));
        QCOMPARE(SqlRun::words(lost), cut);
        QCOMPARE(SqlRun::words(lost, read), cut);
        QCOMPARE(SqlRun::words(lost, read, false), cut);
        // A write's verdict still follows the close's words.
        QVERIFY(SqlRun::words(lost, "UPDATE goods SET price=1", true).startsWith(cut + " Транзакцію скасовано"));
        EventSink sink;
        SqlRun::report(read, slow, &sink);
        QCOMPARE(sink.shown(), QStringList{"1|" + cut});

        // The next statement: refused, on no new session.
        QSqlQuery next(db);
        QVERIFY(!next.exec("SELECT 1"));
        QCOMPARE(SqlRun::words(next.lastError(), "SELECT 1"), cut);
        QSqlQuery third(db);
        QVERIFY(!third.exec("SELECT 2"));
        QCOMPARE(relay.accepted(), 1);
        // Once the cut is cleared (a new worker), a lost session is the server's again.
        zuvlink::clearCut();
        QCOMPARE(SqlRun::words(third.lastError()), QString("З'єднання з сервером обірвалося."));
        db.close();
    }

    // A session of the till's kind outside any attempt, whose client
    // library would reconnect by itself, lost to the till: a statement the
    // cut refused before sending it (its socket still open), or a wait of
    // it that met an attempt's deadline. Once the session is lost, no
    // statement opens it again, though the cut or the attempt is over by then.
    void cutSessionStaysLost_data()
    {
        QTest::addColumn<bool>("deadline");
        QTest::newRow("a statement the cut refused") << false;
        QTest::newRow("a wait that met an attempt's deadline") << true;
    }
    void cutSessionStaysLost()
    {
        QFETCH(bool, deadline);
        const auto unset = qScopeGuard([] {
            QSqlDatabase::removeDatabase("cutlost_session");
            zuvlink::clearCut();
        });
        zuvtest::TestDatabase global("cutlost", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        QString error;
        QVERIFY2(openVia("cutlost_session", relay.via(gi), global.name(), 60, &error), qPrintable(error));
        QSqlDatabase db = QSqlDatabase::database("cutlost_session", false);
        QVERIFY(db.connectOptions().contains("MYSQL_OPT_RECONNECT=1"));
        if (deadline) {
            const zuvlink::AttemptScope attempt(300);
            QSqlQuery slow(db);
            QVERIFY(!slow.exec("SELECT SLEEP(5)"));
            QVERIFY(zuvlink::attemptOutOfTime());
        } else {
            zuvlink::cutAfter(0);
            QTest::qSleep(20); // past the cut
            QSqlQuery refused(db);
            QVERIFY(!refused.exec("SELECT 1"));
            QCOMPARE(SqlRun::words(refused.lastError(), "SELECT 1"),
                     QString("Каса закривається: сервер більше не чекаємо."));
            zuvlink::clearCut();
            relay.cut();
        }
        // The first may learn of the loss only from its answer.
        for (int i = 0; i < 2; ++i) {
            QSqlQuery q(db);
            QVERIFY(!q.exec("SELECT 1"));
        }
        QCOMPARE(relay.accepted(), 1);
        db.close();
    }

    // The driver's own SET NAMES answered, ours never: the open ends at the
    // session's bound, as one whose server took it and then did not answer.
    void ownSetNamesUnanswered()
    {
        const auto unset = qScopeGuard([] { QSqlDatabase::removeDatabase("setnames_session"); });
        zuvtest::TestDatabase global("setnames", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        relay.freezeOn("SET NAMES", false, 1);
        QString error;
        QVERIFY(!openVia("setnames_session", relay.via(gi), global.name(), 1, &error));
        QCOMPARE(relay.frozen(), 1);
        QVERIFY(zuvlink::openTimedOut());
    }

    // A session of the till's kind with `global` through `via`, every wait
    // bounded by `seconds`; false (with error) when it does not open.
    static bool openVia(const QString &name, const zuvtest::ServerInfo &via, const QString &dbName, int seconds,
                        QString *error = nullptr)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
        db.setDatabaseName(dbName);
        db.setHostName(via.host);
        db.setPort(via.port);
        db.setUserName(via.user);
        db.setPassword(via.password);
        db.setConnectOptions(zuvlink::options(seconds, true));
        return zuvlink::open(db, error);
    }
    static bool runOn(const QString &name, const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(name, false));
        return q.exec(sql) && q.next();
    }

    // A statement's waits end at the session's bound taken together, from
    // its command to the last byte of its answer, and so do the greeting and
    // the login of an open: a server that trickles its bytes, each well
    // within the bound, is cut all the same. Slow answers each within the
    // bound pass, however long they take together, also when signals
    // (a child process's end, say) interrupt their waits.
    void statementBoundedAsAWhole_data()
    {
        QTest::addColumn<QByteArray>("after"); // trickled from the data holding it; "": from the greeting; "-": none
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("signalled"); // the waiting thread gets signals meanwhile
        QTest::newRow("greeting trickled") << QByteArray("") << false << false << false;
        QTest::newRow("SET NAMES answer trickled") << QByteArray("SET NAMES") << false << false << false;
        QTest::newRow("answer trickled") << QByteArray("REPEAT") << true << false << false;
        QTest::newRow("slow answers, each within the bound") << QByteArray("-") << true << true << false;
        QTest::newRow("slow answers, signals meanwhile") << QByteArray("-") << true << true << true;
    }
    void statementBoundedAsAWhole()
    {
        QFETCH(QByteArray, after);
        QFETCH(bool, opens);
        QFETCH(bool, answers);
        QFETCH(bool, signalled);
        qputenv("ZUV_GLOBAL_TIMEOUTS", "2,2,2,100");
        const auto unset = qScopeGuard([] {
            QSqlDatabase::removeDatabase("trickled");
            qunsetenv("ZUV_GLOBAL_TIMEOUTS");
        });
        zuvtest::TestDatabase global("trickle", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        // A byte every 300 ms: each wait far within the bound of 2 s.
        if (after != "-")
            relay.trickle(after, 300);
        QCOMPARE(openVia("trickled", relay.via(gi), global.name(), 2), opens);
        if (!opens) {
            // No session is left behind; it is told whether the server took
            // the session and then did not answer in time.
            QVERIFY(!QSqlDatabase::database("trickled", false).isOpen());
            QCOMPARE(zuvlink::openTimedOut(), after == "SET NAMES");
        }
        if (opens) {
            std::unique_ptr<zuvtest::SignalPester> pester;
            if (signalled)
                pester.reset(new zuvtest::SignalPester);
            // Three answers of 0.8 s each: together beyond the bound; a
            // trickled one ends at the first.
            for (int i = 0; i < (answers ? 3 : 1); ++i)
                QCOMPARE(runOn("trickled", "SELECT SLEEP(0.8),REPEAT('x',100)"), answers);
            QSqlDatabase::database("trickled", false).close();
            if (pester)
                QVERIFY(pester->stop() > 0);
        }
        if (after == "-")
            return;
        // Bytes kept coming, and the till went with some still to come.
        QVERIFY(relay.trickled() > 0);
        QTRY_COMPARE(relay.cutShort(), 1);
    }

    // Work of one attempt on two threads (a step and the work beside it):
    // the first wait to run out, on either, ends the attempt. The other
    // thread's wait ends at once (a statement of 20 s on a session bound
    // at 60 s), neither thread opens a session after it nor reconnects a
    // lost one; a thread outside the attempt goes on as ever.
    void attemptEndsAtItsFirstTimeOut_data()
    {
        QTest::addColumn<bool>("besideTimesOut");
        QTest::newRow("time-out beside the step") << true;
        QTest::newRow("time-out in the step") << false;
    }
    void attemptEndsAtItsFirstTimeOut()
    {
        QFETCH(bool, besideTimesOut);
        qputenv("ZUV_GLOBAL_TIMEOUTS", "2,60,60,100");
        const auto unset = qScopeGuard([] {
            for (const char *n : {"attempt_step", "attempt_beside", "attempt_new", "attempt_outside", "attempt_after"})
                QSqlDatabase::removeDatabase(n);
            qunsetenv("ZUV_GLOBAL_TIMEOUTS");
        });
        zuvtest::TestDatabase global("attempt", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        const zuvtest::ServerInfo via = relay.via(gi);
        relay.freezeOn("SELECT 'frozen'");
        // One side's statement freezes on a session bound at 1 s, the other
        // waits 20 s on the server on a session bound at 60 s.
        auto work = [&](const QString &name, bool freezes) {
            return openVia(name, via, global.name(), freezes ? 1 : 60)
                   && runOn(name, freezes ? "SELECT 'frozen'" : "SELECT SLEEP(20)");
        };
        bool stepDone = true, besideDone = true;
        int afterEnd = 0;
        QString refused;
        {
            const zuvlink::AttemptScope attempt;
            zuvsync::Beside beside([&](QMutex *) {
                besideDone = work("attempt_beside", besideTimesOut);
                QSqlDatabase::database("attempt_beside", false).close();
                return besideDone;
            });
            stepDone = work("attempt_step", !besideTimesOut);
            QVERIFY(!beside.join(nullptr));
            QVERIFY(zuvlink::attemptEnded());
            // Ended by a wait's own bound: it had no deadline to run out of,
            // and its lost sessions are told where they were lost.
            QVERIFY(!zuvlink::attemptOutOfTime());
            QVERIFY(!SqlRun::toldElsewhere(kLostSession));
            // The session keeps its own options for whoever copies it.
            QCOMPARE(QSqlDatabase::database("attempt_step", false).connectOptions(),
                     zuvlink::options(besideTimesOut ? 60 : 1, true));
            afterEnd = relay.accepted();
            // No new session, and the step's own does not reconnect.
            QVERIFY(!openVia("attempt_new", via, global.name(), 60, &refused));
            QVERIFY(!runOn("attempt_step", "SELECT 1"));
            QSqlDatabase::database("attempt_step", false).close();
        }
        QVERIFY(!stepDone);
        QVERIFY(!besideDone);
        QCOMPARE(relay.frozen(), 1);
        QCOMPARE(relay.accepted(), afterEnd);
        QCOMPARE(refused, QString("Сервер не відповів вчасно: до наступної спроби нових з'єднань не відкриваємо."));
        // A thread outside the attempt, and this one once it is over, go on;
        // a thread that has opened nothing has no open that ran out.
        bool outside = false;
        std::thread([&] {
            outside = !zuvlink::openTimedOut() && openVia("attempt_outside", via, global.name(), 60)
                      && runOn("attempt_outside", "SELECT 1");
            QSqlDatabase::database("attempt_outside", false).close();
        }).join();
        QVERIFY(outside);
        QVERIFY(!zuvlink::attemptEnded());
        QVERIFY(openVia("attempt_after", via, global.name(), 60));
        QSqlDatabase::database("attempt_after", false).close();
    }

    // An attempt with a deadline ends there, however its server answers:
    // a statement still running then (a slow server's) ends with it, told
    // by its own thread; once past it, though no wait of the attempt has
    // met it, no session is opened, probed or told, and the retries'
    // attempt without a deadline waits as long as its statements take.
    void attemptEndsAtItsDeadline_data()
    {
        QTest::addColumn<bool>("inAStatement");
        QTest::newRow("a statement running then") << true;
        QTest::newRow("between two waits") << false;
    }
    void attemptEndsAtItsDeadline()
    {
        QFETCH(bool, inAStatement);
        qputenv("ZUV_GLOBAL_TIMEOUTS", "30,60,60,100");
        const auto unset = qScopeGuard([] {
            for (const char *n : {"deadline_step", "deadline_after", "deadline_none"})
                QSqlDatabase::removeDatabase(n);
            qunsetenv("ZUV_GLOBAL_TIMEOUTS");
        });
        zuvtest::TestDatabase global("deadline", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        const zuvtest::ServerInfo via = relay.via(gi);
        auto set = till::makeSettings(app, nullptr, nullptr, &global);
        set->mysqlGlobal.priorytyIp = via.host;
        set->mysqlGlobal.priorytyPort = via.port;
        set->mysqlGlobal.timeoutPrioryty = 2000;
        EventSink sink;
        {
            const zuvlink::AttemptScope attempt(1500);
            QVERIFY(!zuvlink::attemptEnded());
            QVERIFY(openVia("deadline_step", via, global.name(), 60));
            if (inAStatement) {
                QVERIFY(!runOn("deadline_step", "SELECT SLEEP(20)"));
                QVERIFY(zuvlink::attemptEndedHere());
            } else {
                QTest::qSleep(2000);
                QVERIFY(!zuvlink::attemptEndedHere());
            }
            QVERIFY(zuvlink::attemptEnded());
            QVERIFY(zuvlink::attemptOutOfTime());
            // Its lost sessions are the deadline's, which the start-up
            // tells; another failure is told as itself.
            QVERIFY(SqlRun::toldElsewhere(kLostSession));
            QVERIFY(!SqlRun::toldElsewhere(QSqlError(QString(), QString(), QSqlError::StatementError, "1146")));
            const int sessions = relay.accepted();
            QSqlDatabase db;
            QVERIFY(!QSyncBase::connectGlobalCopy(nullptr, db, "deadline_after", set.get(), &sink));
            QVERIFY(!runOn("deadline_step", "SELECT 1"));
            QCOMPARE(relay.accepted(), sessions);
            QSqlDatabase::database("deadline_step", false).close();
        }
        QCOMPARE(till::texts(sink.takeAll()), QString());
        QVERIFY(!zuvlink::attemptOutOfTime());
        QVERIFY(!SqlRun::toldElsewhere(kLostSession));
        const zuvlink::AttemptScope none;
        QVERIFY(openVia("deadline_none", via, global.name(), 60) && runOn("deadline_none", "SELECT SLEEP(2)"));
        QVERIFY(!zuvlink::attemptEnded());
        QSqlDatabase::database("deadline_none", false).close();
    }

    // A probe whose TCP connect the server never takes (its queue full)
    // waits no longer than the attempt's deadline, however long its own
    // time-out: the start-up tells its deadline, nothing more.
    void probeEndsAtTheDeadline()
    {
        zuvtest::FullListener full;
        if (full.port() == 0)
            QSKIP("the listener's queue could not be filled here");
        zuvtest::TestDatabase global("probedeadline", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        auto set = till::makeSettings(app, nullptr, nullptr, &global);
        set->mysqlGlobal.priorytyIp = "127.0.0.1";
        set->mysqlGlobal.priorytyPort = full.port();
        set->mysqlGlobal.timeoutPrioryty = 20000;
        set->mysqlGlobal.rezervIp = "";
        const auto drop = qScopeGuard([] { QSqlDatabase::removeDatabase("probe_deadline"); });
        EventSink sink;
        till::LogFile log(app.filePath("probe-deadline.log"));
        QElapsedTimer took;
        took.start();
        {
            const zuvlink::AttemptScope attempt(1500);
            QSqlDatabase db;
            QVERIFY(!QSyncBase::connectGlobalCopy(log.get(), db, "probe_deadline", set.get(), &sink));
            QVERIFY(zuvlink::attemptOutOfTime());
        }
        QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(till::texts(sink.takeAll()), QString());
        // Only the log keeps what the probe met.
        QVERIFY(log.contains("WARNING", "In QSyncBase::connectGlobal: probe_deadline: "));
    }

    // A connection to the global server wanted after the attempt has ended
    // (the client cards beside the steps, say) is neither probed nor opened
    // nor told: the time-out that ended the attempt was told where it came.
    // So is an open whose wait the end of the attempt cut short.
    void connectInAnEndedAttempt()
    {
        qputenv("ZUV_GLOBAL_TIMEOUTS", "30,60,60,100");
        const auto unset = qScopeGuard([] {
            for (const char *n : {"ended_cut", "ended_frozen", "ended_after"})
                QSqlDatabase::removeDatabase(n);
            qunsetenv("ZUV_GLOBAL_TIMEOUTS");
        });
        zuvtest::TestDatabase global("endedopen", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        // One server that never greets, one whose statement freezes.
        zuvtest::ThreadedRelay silent(gi.host, gi.port), frozen(gi.host, gi.port);
        QVERIFY(silent.start() && frozen.start());
        silent.setSilent(true);
        frozen.freezeOn("SELECT 'frozen'");
        auto set = till::makeSettings(app, nullptr, nullptr, &global);
        set->mysqlGlobal.priorytyIp = silent.via(gi).host;
        set->mysqlGlobal.priorytyPort = silent.port();
        set->mysqlGlobal.timeoutPrioryty = 2000;
        EventSink sink;
        {
            const zuvlink::AttemptScope attempt;
            // Waits for the greeting (bound 30 s) while the step's statement
            // runs out (bound 1 s).
            zuvsync::Beside beside([&](QMutex *) {
                QSqlDatabase db;
                return QSyncBase::connectGlobalCopy(nullptr, db, "ended_cut", set.get(), &sink);
            });
            QVERIFY(!(openVia("ended_frozen", frozen.via(gi), global.name(), 1)
                      && runOn("ended_frozen", "SELECT 'frozen'")));
            QVERIFY(!beside.join(nullptr));
            QVERIFY(zuvlink::attemptEnded());
            const int tried = silent.silentAccepted();
            QSqlDatabase db;
            QVERIFY(!QSyncBase::connectGlobalCopy(nullptr, db, "ended_after", set.get(), &sink));
            QCOMPARE(silent.silentAccepted(), tried);
        }
        QCOMPARE(frozen.frozen(), 1);
        QCOMPARE(till::texts(sink.takeAll()), QString());
    }

    void globalConnection_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("primary answers") << "primary";
        QTest::newRow("primary closed, reserve answers") << "reserve";
        QTest::newRow("primary time-out 0, reserve answers") << "timeout0";
        QTest::newRow("both closed") << "bothDown";
        QTest::newRow("primary closed, no reserve address") << "noReserve";
        QTest::newRow("primary refuses the login") << "badLogin";
        QTest::newRow("primary never answers the connect, no reserve address") << "silentConnect";
        QTest::newRow("both closed, the reserve the same server") << "reserveIsPrimary";
        QTest::newRow("primary has no such database") << "noDatabase";
        QTest::newRow("primary hangs up before its greeting, no reserve address") << "hangsUp";
    }
    void globalConnection()
    {
        QFETCH(QString, scenario);
        zuvtest::TestDatabase global("gc", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        EventSink sink;
        till::LogFile log(app.filePath("global-" + scenario + ".log"));
        auto set = till::makeSettings(app, nullptr, nullptr, &global);
        const int serverPort = global.serverInfo().port;
        const int closed = till::closedPort();
        QVERIFY(closed > 0);
        // A reserve that only counts the probes it gets.
        QTcpServer probeCounter;
        QVERIFY(probeCounter.listen(QHostAddress("127.0.0.1"), 0));

        set->mysqlGlobal.rezervIp = "127.0.0.1";
        set->mysqlGlobal.rezervPort = serverPort;
        set->mysqlGlobal.timeoutRezerv = 2000;
        set->mysqlGlobal.timeoutPrioryty = 2000;
        if (scenario == "reserve" || scenario == "bothDown" || scenario == "noReserve")
            set->mysqlGlobal.priorytyPort = closed;
        if (scenario == "timeout0")
            set->mysqlGlobal.timeoutPrioryty = 0;
        if (scenario == "bothDown")
            set->mysqlGlobal.rezervPort = till::closedPort();
        if (scenario == "reserveIsPrimary") {
            set->mysqlGlobal.priorytyPort = closed;
            set->mysqlGlobal.rezervPort = closed;
        }
        if (scenario == "noDatabase") {
            set->mysqlGlobal.nameBase = global.name() + "_none";
            set->mysqlGlobal.rezervPort = probeCounter.serverPort();
        }
        if (scenario == "noReserve" || scenario == "silentConnect")
            set->mysqlGlobal.rezervIp = "";
        zuvtest::ThreadedRelay hangsUp("127.0.0.1", serverPort);
        if (scenario == "hangsUp") {
            QVERIFY(hangsUp.start());
            hangsUp.setRefusing(true);
            set->mysqlGlobal.priorytyPort = hangsUp.port();
            set->mysqlGlobal.rezervIp = "";
        }
        zuvtest::FullListener full;
        if (scenario == "silentConnect") {
            QVERIFY(full.port() != 0);
            set->mysqlGlobal.priorytyPort = full.port();
            set->mysqlGlobal.timeoutPrioryty = 700;
        }
        if (scenario == "badLogin") {
            set->mysqlGlobal.password = "not-the-password";
            set->mysqlGlobal.rezervPort = probeCounter.serverPort();
        }

        bool ok;
        int usedPort = 0;
        bool open = false;
        {
            QSqlDatabase db;
            ok = QSyncBase::connectGlobalBD(log.get(), db, "syncg", set.get(), &sink);
            open = db.isOpen();
            usedPort = db.port();
            if (ok) {
                QSqlQuery q(db);
                QVERIFY(q.exec("SELECT DATABASE()") && q.next());
                QCOMPARE(q.value(0).toString(), global.name());
            }
        }
        QVERIFY(hasConnection("syncg"));
        QSqlDatabase::removeDatabase("syncg");
        const QList<Message> got = sink.takeAll();

        if (scenario == "primary" || scenario == "reserve" || scenario == "timeout0") {
            QVERIFY2(ok, qPrintable(till::texts(got)));
            QVERIFY(open);
            QCOMPARE(usedPort, serverPort);
            QVERIFY(got.isEmpty());
            if (scenario == "reserve")
                QVERIFY(log.contains("CRITICAL", QString("QSyncBase::isConnect: Таймаут зєднання на host/host/timeout: "
                                                         "127.0.0.1/%1/2000").arg(closed)));
            if (scenario == "timeout0")
                QVERIFY(log.contains("CRITICAL", QString("QSyncBase::isConnect: Не коретні параметри timeout:0, port:%1")
                                                     .arg(serverPort)));
            return;
        }
        QVERIFY(!ok);
        QVERIFY(!open);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].level, QMessEvent::MSG_CRITICAL);
        // Told in the cashier's words under a title of their own, naming the server.
        QCOMPARE(got[0].place, QString("Глобальний сервер"));
        const QString head = "Немає з'єднання з глобальним сервером.\n";
        auto refused = [](int port) { return QString("Сервер 127.0.0.1:%1 відмовив у з'єднанні.").arg(port); };
        if (scenario == "badLogin") {
            // a wrong password is no want of rights
            QCOMPARE(got[0].text, head + QString("Сервер 127.0.0.1:%1 не прийняв користувача «%2» або його пароль: "
                                                 "перевірте логін і пароль (група F_MYSQL_GLOBAL у ZUV.ini).")
                                             .arg(serverPort)
                                             .arg(set->mysqlGlobal.login));
            QVERIFY(!got[0].text.contains("not-the-password"));
            // The reserve is not probed after a refused login.
            QVERIFY(!probeCounter.waitForNewConnection(0));
            QVERIFY(!probeCounter.hasPendingConnections());
            return;
        }
        if (scenario == "silentConnect") {
            QCOMPARE(got[0].text, head + QString("Сервер 127.0.0.1:%1 не відповів за 700 мс.").arg(full.port()));
            return;
        }
        if (scenario == "hangsUp") {
            // The driver's "Lost connection" (2013), told in the cashier's words.
            QVERIFY(hangsUp.refused() > 0);
            QCOMPARE(got[0].text, head + QString("Сервер 127.0.0.1:%1 прийняв з'єднання, але не відповів вчасно.")
                                             .arg(hangsUp.port()));
            return;
        }
        if (scenario == "noDatabase") {
            QCOMPARE(got[0].text, head + QString("На сервері 127.0.0.1:%1 немає бази «%2_none».")
                                             .arg(serverPort)
                                             .arg(global.name()));
            return;
        }
        // The reserve named apart when it is another server.
        const bool twoServers = scenario == "bothDown" && set->mysqlGlobal.rezervPort != closed;
        QCOMPARE(got[0].text,
                 head + refused(closed)
                     + (twoServers ? "\nРезервний: " + refused(set->mysqlGlobal.rezervPort) : QString()));
        if (scenario == "noReserve")
            QVERIFY(log.contains("CRITICAL", "QSyncBase::isConnect: адресу не знайдено (пошук імені) "
                                             "host/port/timeout/чекали: /"));
        else
            QCOMPARE(log.lines().filter("isConnect: Таймаут").size(), 2);
    }

    // The reach of a server by the session's own connect, and its words
    // (%1: the server as host:port; %2 the time-out). The broadcast address
    // of the loopback network takes no TCP connect: the system fails it at
    // once, sending nothing, and not as a refusal. A listener that takes the
    // connect and never greets has been reached: the server did not answer.
    void probeParameters_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port"); // -1: a listener of the test's own on host
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("opened"); // QSyncBase::RoundOpen
        QTest::addColumn<QString>("told"); // empty: opened
        const int open = zuvtest::server(0).port;
        const QString wrong = "Сервер %1: невірні параметри з'єднання (порт або час очікування %2 мс).";
        const QString local = "127.0.0.1";
        const int unreached = int(QSyncBase::RoundOpen::Unreachable);
        QTest::newRow("open port") << local << open << 1000 << int(QSyncBase::RoundOpen::Open) << QString();
        QTest::newRow("IPv6 loopback, no greeting") << "::1" << -1 << 1000 << int(QSyncBase::RoundOpen::Refused)
                                                    << "Сервер %1 прийняв з'єднання, але не відповів вчасно.";
        QTest::newRow("closed port") << local << till::closedPort() << 1000 << unreached
                                     << "Сервер %1 відмовив у з'єднанні.";
        QTest::newRow("no connect at all") << "127.255.255.255" << open << 1000 << unreached << "Сервер %1 недоступний.";
        QTest::newRow("time-out 0") << local << open << 0 << unreached << wrong;
        QTest::newRow("port 0") << local << 0 << 1000 << unreached << wrong;
        QTest::newRow("negative time-out") << local << open << -1 << unreached << wrong;
        QTest::newRow("port above 65535") << local << open + 65536 << 1000 << unreached << wrong;
    }
    void probeParameters()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, timeout);
        QFETCH(int, opened);
        QFETCH(QString, told);
        // A server that does not greet is given up on within a second.
        qputenv("ZUV_GLOBAL_TIMEOUTS", "1,4,9,100");
        const auto unset = qScopeGuard([] {
            QSqlDatabase::removeDatabase("probe_parameters");
            qunsetenv("ZUV_GLOBAL_TIMEOUTS");
        });
        QTcpServer own;
        if (port == -1) {
            if (!own.listen(QHostAddress(host)))
                QSKIP("no IPv6 loopback on this machine");
            port = own.serverPort();
        }
        zuvtest::TestDatabase global("pp", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        QString failure;
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(global.db(), "probe_parameters");
            db.setConnectOptions(zuvlink::options(zuvlink::Use::Statement, false));
            QCOMPARE(int(QSyncBase::isConnect(nullptr, db, host, port, timeout, &failure)), opened);
            QCOMPARE(db.isOpen(), told.isEmpty());
        }
        told.replace("%1", host + ":" + QString::number(port)).replace("%2", QString::number(timeout));
        QCOMPARE(failure, told);
    }

    // ------------------------------------------------------------ state queries

    void isZOpen_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty journal") << "" << 0 << "";
        QTest::newRow("all closed") << "(1,'2024-01-01 10:00:00'),(2,'2024-01-02 10:00:00')" << 0 << "";
        QTest::newRow("one open") << "(1,'2024-01-01 10:00:00'),(2,0)" << 2 << "";
        QTest::newRow("two open") << "(1,0),(2,0)" << -1 << "Помилка бази!\nЗнайдено більше 1-ого відкритого звіту!";
    }
    void isZOpen()
    {
        QFETCH(QString, rows);
        QFETCH(int, expected);
        QFETCH(QString, message);
        zuvtest::TestDatabase local("zo", 1);
        EventSink sink;
        QVERIFY(createSchema(local, sink));
        if (!rows.isEmpty())
            QVERIFY(local.exec("INSERT INTO fz_zvit(id_zzvit,data_time) VALUES" + rows));
        till::LogFile log(app.filePath(QString("zo-%1.log").arg(QTest::currentDataTag())));
        QCOMPARE(QSyncBase::isZOpen(log.get(), local.db(), &sink), expected);
        const QList<Message> got = sink.takeAll();
        if (message.isEmpty()) {
            QVERIFY(got.isEmpty());
            QVERIFY(log.contains(" DEBUG  ", QString("In QSyncBase::isZOpen id-Z: %1").arg(expected)));
        } else {
            QCOMPARE(got.size(), 1);
            QCOMPARE(got[0].text, message);
            QVERIFY(log.contains("CRITICAL", "Помилка бази! Знайдено більше 1-ого відкритого звіту!"));
        }
    }

    void isNotSend_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("expected");
        // (id_chek, id_position, isSend) of shift 1
        QTest::newRow("empty journal") << "" << 0;
        QTest::newRow("all sent") << "(1,0,1),(1,1,1),(2,0,1)" << 0;
        QTest::newRow("documents, not positions") << "(1,0,0),(1,1,0),(1,2,0),(2,0,0),(3,0,1)" << 2;
        QTest::newRow("first row sent, later rows not") << "(1,0,1),(1,1,0),(1,2,0)" << 0;
        QTest::newRow("kept back by the upload counts as not sent") << "(1,0,2),(1,1,2),(2,0,1)" << 1;
    }
    void isNotSend()
    {
        QFETCH(QString, rows);
        QFETCH(int, expected);
        zuvtest::TestDatabase local("ns", 1);
        EventSink sink;
        QVERIFY(createSchema(local, sink));
        QVERIFY2(journalOfShift1(local, "id_chek,id_position,isSend", rows), qPrintable(local.error()));
        till::LogFile log(app.filePath(QString("ns-%1.log").arg(QTest::currentDataTag())));
        QCOMPARE(QSyncBase::isNotSend(log.get(), local.db(), &sink), expected);
        QVERIFY(sink.takeAll().isEmpty());
        QVERIFY(log.lines().isEmpty());
    }

    void getLastChek_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<uint>("expected");
        QTest::newRow("empty journal") << "" << 1u;
        QTest::newRow("highest is 7") << "(3,0),(7,0),(7,1),(5,0)" << 7u;
        QTest::newRow("only document 0") << "(0,0)" << 1u;
    }
    void getLastChek()
    {
        QFETCH(QString, rows);
        QFETCH(uint, expected);
        zuvtest::TestDatabase local("lc", 1);
        EventSink sink;
        QVERIFY(createSchema(local, sink));
        QVERIFY2(journalOfShift1(local, "id_chek,id_position", rows), qPrintable(local.error()));
        QCOMPARE(QSyncBase::getLastChek(nullptr, local.db(), &sink), expected);
        QVERIFY(sink.takeAll().isEmpty());
    }

    // Without the journal tables every query fails with its sentinel and
    // its own message.
    void stateQueriesOnMissingTables()
    {
        zuvtest::TestDatabase local("missing", 1);
        EventSink sink;
        zuvtest::FailureLog log; // the till's one log
        const QString missing = "База даних на сервері не відповідає цій версії програми: зверніться до "
                                "адміністратора. Дані не прочитано.";
        QCOMPARE(QSyncBase::isZOpen(log.get(), local.db(), &sink), -1);
        QList<Message> got = sink.takeAll();
        QCOMPARE(got.size(), 1);
        // the head names the table; what follows is in words
        QVERIFY2(got[0].text.startsWith("Помилка запиту до таблиці z_zvit!\n") && got[0].text.contains(missing)
                     && !zuvtest::hasLatin(got[0].text.section('\n', 1)),
                 qPrintable(got[0].text));
        QVERIFY(log.text().contains("Помилка запиту; SELECT id_zzvit FROM fz_zvit WHERE data_time=0  "));

        QCOMPARE(QSyncBase::isNotSend(log.get(), local.db(), &sink), -1);
        got = sink.takeAll();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].text, "Помилка запиту:\n" + missing);
        QVERIFY(log.text().contains("SELECT COUNT(*) from fcheks WHERE isSend<>1 AND id_position=0"));

        QCOMPARE(QSyncBase::getLastChek(log.get(), local.db(), &sink), 0u);
        got = sink.takeAll();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].text, "Помилка запиту:\n" + missing);
        QVERIFY(log.text().contains("Помилка запиту; SELECT MAX(id_chek) FROM fcheks  "));
    }

    // The forms with a connection of their own leave no connection behind.
    void ownConnectionForms()
    {
        zuvtest::TestDatabase local("own", 1);
        EventSink sink;
        QVERIFY(createSchema(local, sink));
        QVERIFY(local.exec("INSERT INTO fz_zvit(id_zzvit,data_time) VALUES(4,0);\n"
                           "INSERT INTO fcheks(id_zvit,id_chek,id_position) VALUES(4,1,0),(4,2,0)"));
        auto set = till::makeSettings(app, nullptr, &local);
        QCOMPARE(QSyncBase::isZOpen(nullptr, set.get(), &sink), 4);
        QCOMPARE(QSyncBase::isNotSend(nullptr, set.get(), &sink), 2);
        QVERIFY(!hasConnection("isZOpen") && !hasConnection("isNotSend"));
        QVERIFY(sink.takeAll().isEmpty());

        set->mysqlLocal.port = till::closedPort();
        QCOMPARE(QSyncBase::isZOpen(nullptr, set.get(), &sink), -1);
        QCOMPARE(QSyncBase::isNotSend(nullptr, set.get(), &sink), -1);
        QVERIFY(!QSyncBase::CreateLocalTable(nullptr, set.get(), &sink));
        QVERIFY(!hasConnection("isZOpen") && !hasConnection("isNotSend") && !hasConnection("CreateTable"));
        const QList<Message> got = sink.takeAll();
        QCOMPARE(got.size(), 3);
        // The text, a line break and the server's error: no internal connection name.
        const QString head = "Помилка з'єднання з локальною БД\n";
        for (const Message &m : got)
            QVERIFY2(m.text.startsWith(head) && m.text.size() > head.size(), qPrintable(m.text));
    }

    void schemaOverOwnConnection()
    {
        zuvtest::TestDatabase local("ownschema", 1);
        EventSink sink;
        auto set = till::makeSettings(app, nullptr, &local);
        QVERIFY(QSyncBase::CreateLocalTable(nullptr, set.get(), &sink));
        QVERIFY(!hasConnection("CreateTable"));
        QCOMPARE(till::tablesOf(local.db()), sorted(kLocalTables));
    }

    // ------------------------------------------------------------ reset

    void reset_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing unsent") << "INSERT INTO fcheks(id_zvit,id_chek,id_position,isSend) VALUES(1,1,0,1);\n"
                                           "INSERT INTO fz_zvit(id_zzvit,data_time) VALUES(1,'2024-01-01 10:00:00')"
                                        << true << "";
        QTest::newRow("one unsent document") << "INSERT INTO fcheks(id_zvit,id_chek,id_position,isSend) VALUES(1,1,0,1),(1,2,0,0)"
                                             << false << "Помилка видалення таблиць!\nЄ не відправлені дані.";
        QTest::newRow("open shift") << "INSERT INTO fz_zvit(id_zzvit,data_time) VALUES(1,'2024-01-01 10:00:00'),(2,0)"
                                    << false << "Помилка видалення таблиць!\nЄ відкрита зміна.";
        // A check that cannot answer refuses as firmly as one that says no.
        QTest::newRow("unsent check fails") << "DROP TABLE fcheks" << false
                                            << "Помилка видалення таблиць!\nЄ не відправлені дані.";
        QTest::newRow("shift check fails (two open)")
            << "INSERT INTO fz_zvit(id_zzvit,data_time) VALUES(1,0),(2,0)" << false
            << "Помилка видалення таблиць!\nЄ відкрита зміна.";
        QTest::newRow("a table already missing") << "DROP TABLE fday_update" << false << "Помилка видалення таблиць!\n";
    }
    void reset()
    {
        QFETCH(QString, setup);
        QFETCH(bool, expected);
        QFETCH(QString, message);
        zuvtest::TestDatabase local("reset", 1);
        EventSink sink;
        QVERIFY(createSchema(local, sink));
        QVERIFY(local.exec("INSERT INTO fgroup_shop(id,name) VALUES(1,'default');\n"
                           "INSERT INTO fshops(id,address) VALUES(3,'Київ');\n"
                           "INSERT INTO fdk_shc VALUES(10,'0482000000017');\n"
                           "INSERT INTO info(name_table,last_update) VALUES('users',NOW())"));
        QVERIFY2(local.exec(setup), qPrintable(local.error()));
        const QStringList before = till::tablesOf(local.db());
        auto set = till::makeSettings(app, nullptr, &local);

        QCOMPARE(QSyncBase::deleteAlltable(nullptr, set.get(), &sink), expected);
        QVERIFY(!hasConnection("deleteAlltable"));
        const QList<Message> got = sink.takeAll();
        if (expected) {
            QVERIFY2(got.isEmpty(), qPrintable(till::texts(got)));
            QCOMPARE(till::tablesOf(local.db()), (QStringList{"fdk_shc", "fgroup_shop", "fshops"}));
            QCOMPARE(local.scalar("SELECT CONCAT((SELECT COUNT(*) FROM fgroup_shop),(SELECT COUNT(*) FROM fshops),"
                                  "(SELECT COUNT(*) FROM fdk_shc))").toString(), QString("111"));
            // The next synchronisation creates the dropped tables anew.
            QVERIFY(createSchema(local, sink));
            QCOMPARE(till::tablesOf(local.db()), sorted(kLocalTables));
            return;
        }
        // A failing check reports its own error first; the refusal comes last.
        QVERIFY(!got.isEmpty() && got.size() <= 2);
        for (const Message &m : got)
            QCOMPARE(m.level, QMessEvent::MSG_CRITICAL);
        QVERIFY2(got.last().text.startsWith(message), qPrintable(got.last().text));
        if (QTest::currentDataTag() == QLatin1String("a table already missing")) {
            QVERIFY2(!zuvtest::hasLatin(got.last().text.section('\n', 1)), qPrintable(got.last().text));
            return;
        }
        QCOMPARE(got.last().text, message);
        QCOMPARE(till::tablesOf(local.db()), before);
    }

    void emptyInfo()
    {
        zuvtest::TestDatabase local("info", 1);
        EventSink sink;
        QVERIFY(createSchema(local, sink));
        auto set = till::makeSettings(app, nullptr, &local);
        QVERIFY(QSyncBase::setNullLastUpdate(nullptr, set.get(), &sink));
        QVERIFY(local.exec("INSERT INTO info(name_table,last_update) VALUES('users',NOW()),('goods',NOW())"));
        QVERIFY(QSyncBase::setNullLastUpdate(nullptr, set.get(), &sink));
        QCOMPARE(local.scalar("SELECT COUNT(*) FROM info").toInt(), 0);
        QVERIFY(!hasConnection("setNullLastUpdate"));
        QVERIFY(sink.takeAll().isEmpty());

        QVERIFY(local.exec("DROP TABLE info"));
        QVERIFY(!QSyncBase::setNullLastUpdate(nullptr, set.get(), &sink));
        const QList<Message> got = sink.takeAll();
        QCOMPARE(got.size(), 1);
        QVERIFY(got[0].text.startsWith("Помилка оновлення таблиці info!\n"));
    }
};

QTEST_MAIN(TestLocalDb)
#include "test_localdb.moc"
