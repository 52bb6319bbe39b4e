// Change tracking between back-office instances against the real server.
#include <QObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTest>

#include "dbcharset.h"
#include "msgsink.h"
#include "qgroupedtree.h"
#include "qlogger.h"
#include "qsqlrun.h"
#include "qupdatebd.h"
#include "tab_table/globalschema.h"
#include "testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <functional>

namespace {

const char *const OLD = "2001-01-01 00:00:00";

bool createSchema(zuvtest::TestDatabase &tdb, int upTo = -1)
{
    int n = 0;
    for (const GlobalSchema::Table &t : GlobalSchema::tables()) {
        if (upTo >= 0 && n++ >= upTo)
            break;
        if (!tdb.exec(QString::fromLatin1(t.create)))
            return false;
    }
    return true;
}

QString stampOf(QSqlDatabase db, const QString &table, const QString &trackTable = "updat")
{
    QSqlQuery q(db);
    q.prepare("SELECT CAST(updat AS CHAR) FROM " + trackTable + " WHERE name=?");
    q.addBindValue(table);
    if (!q.exec() || !q.next())
        return QString("<none>");
    return q.value(0).toString();
}

// The global schema with its change table, as an office's database holds them.
bool schemaWithUpdat(zuvtest::TestDatabase &tdb, MsgSink *sink)
{
    if (!tdb.isOpen() || !createSchema(tdb))
        return false;
    QSqlDatabase admin = tdb.db();
    return QUpdateBD::create(tdb.name(), admin, sink);
}

bool hasWarning(MsgSink &sink, const QString &start)
{
    for (const MsgSink::Msg &m : sink.take()) {
        if (m.level == QMessEvent::MSG_WARNING && m.text.startsWith(start) && m.place.contains("qupdatebd"))
            return true;
    }
    return false;
}

} // namespace

class TestUpdateBD : public QObject
{
    Q_OBJECT
private slots:
    void create_data();
    void create();
    void tracking_data();
    void tracking();
    void twoInstances();
    void reconnectRecreatesTmp();
    void lostConnectionToldAsLost();
    void failuresShownInWords_data();
    void failuresShownInWords();
};

// What a failure shows the user on a database: the text (empty when nothing
// was shown).
using Shown = std::function<QString(zuvtest::TestDatabase &, MsgSink &)>;
Q_DECLARE_METATYPE(Shown)

void TestUpdateBD::create_data()
{
    QTest::addColumn<int>("tablesBefore");     // schema tables that exist (-1 all)
    QTest::addColumn<QString>("extraSql");     // run before create
    QTest::addColumn<bool>("useOtherName");    // pass a database name that is not this one
    QTest::addColumn<int>("expectedRows");
    QTest::addColumn<bool>("keepsOldStamps");  // updat was filled and stamped OLD before

    QTest::newRow("fresh schema: every table but users") << -1 << "" << false << 33 << false;
    QTest::newRow("half a schema: only the tables that exist") << 5 << "" << false << 5 << false;
    QTest::newRow("a table outside the schema is not tracked")
        << -1 << "CREATE TABLE comands (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, name CHAR(50))"
        << false << 33 << false;
    QTest::newRow("already filled: nothing inserted or re-stamped") << -1 << "" << false << 33 << true;
    QTest::newRow("database name is a bound value, never SQL") << -1 << "" << true << 0 << false;
}

void TestUpdateBD::create()
{
    QFETCH(int, tablesBefore);
    QFETCH(QString, extraSql);
    QFETCH(bool, useOtherName);
    QFETCH(int, expectedRows);
    QFETCH(bool, keepsOldStamps);

    zuvtest::TestDatabase tdb;
    QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
    QVERIFY2(createSchema(tdb, tablesBefore), qPrintable(tdb.error()));
    if (!extraSql.isEmpty())
        QVERIFY2(tdb.exec(extraSql), qPrintable(tdb.error()));
    QSqlDatabase db = tdb.db();
    MsgSink sink;

    if (keepsOldStamps) {
        QVERIFY(QUpdateBD::create(tdb.name(), db, &sink));
        QVERIFY(tdb.exec(QString("UPDATE updat SET updat='%1'").arg(OLD)));
    }
    // A name that would match every database on the server if it were pasted.
    const QString name = useOtherName ? tdb.name() + "' OR TABLE_SCHEMA<>'" : tdb.name();
    QVERIFY(QUpdateBD::create(name, db, &sink));
    QVERIFY(sink.shown().isEmpty());

    QCOMPARE(tdb.scalar("SELECT COUNT(*) FROM updat").toInt(), expectedRows);
    QCOMPARE(tdb.scalar("SELECT COUNT(*) FROM updat WHERE name IN ('users','updat','comands')").toInt(), 0);
    if (keepsOldStamps) {
        QCOMPARE(tdb.scalar(QString("SELECT COUNT(*) FROM updat WHERE updat<>'%1'").arg(OLD)).toInt(), 0);
    } else if (expectedRows > 0) {
        // All stamped by one statement with the server's time.
        QCOMPARE(tdb.scalar("SELECT COUNT(DISTINCT updat) FROM updat").toInt(), 1);
        QVERIFY(tdb.scalar("SELECT MIN(updat)>'2020-01-01' FROM updat").toBool());
    }
    if (tablesBefore < 0 && expectedRows == 33) {
        QStringList expected = GlobalSchema::trackedTables();
        expected.sort();
        QCOMPARE(zuvtest::rowsOf(db, "SELECT name FROM updat ORDER BY name"), expected);
    }
}

// The situations a tab meets after an edit. Setup steps are named so that
// each row reads as the story it tests.
void TestUpdateBD::tracking_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("updateResult");
    QTest::addColumn<bool>("isUpdateResult");
    QTest::addColumn<bool>("reReadResult");
    QTest::addColumn<bool>("stampMoves");      // update() changed the table's row in updat
    QTest::addColumn<QString>("warning");      // a warning that starts so, or empty for none

    // scenario: what happens between this connection's last load and the question
    QTest::newRow("loaded, nobody changed it") << "shops" << "loaded" << true << false << true << true << "";
    QTest::newRow("stamped by another instance") << "shops" << "other" << true << true << true << true << "";
    QTest::newRow("never loaded on this connection") << "goods" << "fresh" << true << true << true << true << "";
    QTest::newRow("own stamp counts until reRead") << "tax" << "self" << true << true << true << true << "";
    QTest::newRow("stamps equal within one second") << "tax" << "same" << true << false << true << true << "";
    QTest::newRow("users has no row: stamping changes nothing")
        << "users" << "other" << true << false << true << false << "";
    QTest::newRow("table created after updat was filled")
        << "comands" << "other" << true << false << true << false << "";
    QTest::newRow("free text never reaches SQL")
        << "shops' OR name<>'" << "other" << true << false << true << false << "";
    QTest::newRow("schema table the server cannot read")
        << "cd_cheks" << "dropped" << true << true << true << true << "Помилка запиту\nБаза даних на сервері не відповідає цій версії програми";
    QTest::newRow("no updat: tabs keep working and reload")
        << "shops" << "noupdat" << false << true << false << false
        << "Створіть таблиці та перезапустіть програму.Не знайдено таблицю updat.\n";
}

void TestUpdateBD::tracking()
{
    QFETCH(QString, table);
    QFETCH(QString, scenario);
    QFETCH(bool, updateResult);
    QFETCH(bool, isUpdateResult);
    QFETCH(bool, reReadResult);
    QFETCH(bool, stampMoves);
    QFETCH(QString, warning);

    zuvtest::TestDatabase tdb;
    QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
    QVERIFY2(createSchema(tdb), qPrintable(tdb.error()));
    QVERIFY(tdb.exec("CREATE TABLE comands (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, name CHAR(50))"));
    QSqlDatabase db = tdb.db();
    QSqlDatabase other = tdb.openExtra("other_" + tdb.name());
    QVERIFY(other.isOpen());
    MsgSink sink;

    if (scenario != "noupdat") {
        QVERIFY(QUpdateBD::create(tdb.name(), db, &sink));
        QVERIFY(tdb.exec(QString("UPDATE updat SET updat='%1'").arg(OLD)));
        QVERIFY(QUpdateBD::create_tmp(db, &sink));
        if (scenario != "fresh") {
            for (const QString &t : GlobalSchema::trackedTables())
                QVERIFY(QUpdateBD::reRead(t, db, &sink));
        }
    }
    if (scenario == "other") {
        QVERIFY(QUpdateBD::update(table, other, &sink));
    } else if (scenario == "self") {
        QVERIFY(QUpdateBD::update(table, db, &sink));
    } else if (scenario == "same") {
        // Another instance stamps within the second this one loaded the table.
        QVERIFY(tdb.exec("UPDATE updat SET updat=NOW() WHERE name='tax'"));
        QVERIFY(QUpdateBD::reRead(table, db, &sink));
        QVERIFY(tdb.exec("UPDATE updat u JOIN updat_tmp t ON t.name=u.name SET u.updat=t.updat WHERE u.name='tax'"));
    } else if (scenario == "dropped") {
        QVERIFY(tdb.exec("DROP TABLE cd_cheks"));
    }
    QVERIFY(sink.shown().isEmpty());

    QCOMPARE(QUpdateBD::isUpdate(table, db, &sink), isUpdateResult);
    if (warning.isEmpty())
        QCOMPARE(sink.shown(), QStringList());
    else
        QVERIFY2(hasWarning(sink, warning), qPrintable(sink.shown().join('\n')));

    // The stamp that update() writes, seen against a known old value.
    const bool tracked = scenario != "noupdat";
    if (tracked)
        QVERIFY(tdb.exec(QString("UPDATE updat SET updat='%1'").arg(OLD)));
    const QStringList before = tracked ? zuvtest::rowsOf(db, "SELECT name,updat FROM updat ORDER BY name") : QStringList();
    QCOMPARE(QUpdateBD::update(table, db, &sink), updateResult);
    if (tracked) {
        const QStringList after = zuvtest::rowsOf(db, "SELECT name,updat FROM updat ORDER BY name");
        int changed = 0;
        for (int i = 0; i < after.size(); ++i)
            changed += after[i] != before.value(i);
        QCOMPARE(changed, stampMoves ? 1 : 0);
        if (stampMoves)
            QVERIFY(stampOf(db, table) > QString(OLD));
    }

    QCOMPARE(QUpdateBD::reRead(table, db, &sink), reReadResult);
    if (tracked && stampMoves) {
        // After the load is recorded the own stamp no longer counts.
        QCOMPARE(stampOf(db, table, "updat_tmp"), stampOf(db, table));
        QCOMPARE(QUpdateBD::isUpdate(table, db, &sink), scenario == "dropped");
    }
}

// Two back-office instances on one database: an edit stamped through one is
// a change for the other, not for the one that made it.
void TestUpdateBD::twoInstances()
{
    zuvtest::TestDatabase tdb;
    QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
    QVERIFY2(createSchema(tdb), qPrintable(tdb.error()));
    QSqlDatabase a = tdb.db();
    QSqlDatabase b = tdb.openExtra("b_" + tdb.name());
    QVERIFY(b.isOpen());
    MsgSink sink;
    QVERIFY(QUpdateBD::create(tdb.name(), a, &sink));
    QVERIFY(tdb.exec(QString("UPDATE updat SET updat='%1'").arg(OLD)));

    // Each instance prepares its own copy and loads the shops list.
    for (QSqlDatabase *db : {&a, &b}) {
        QVERIFY(QUpdateBD::create_tmp(*db, &sink));
        QVERIFY(QUpdateBD::isUpdate("shops", *db, &sink)); // not loaded yet
        QVERIFY(QUpdateBD::reRead("shops", *db, &sink));
        QVERIFY(!QUpdateBD::isUpdate("shops", *db, &sink));
    }
    // The temporary copies are per connection.
    QSqlQuery qa(a);
    QVERIFY(qa.exec("UPDATE updat_tmp SET updat='1999-01-01' WHERE name='goods'"));
    QCOMPARE(stampOf(a, "goods", "updat_tmp"), QString("1999-01-01 00:00:00"));
    QCOMPARE(stampOf(b, "goods", "updat_tmp"), QString("0000-00-00 00:00:00"));

    // A edits a row the way a tab does: ask, stamp, record its own load.
    QVERIFY(!QUpdateBD::isUpdate("shops", a, &sink));
    QVERIFY(QUpdateBD::update("shops", a, &sink));
    QVERIFY(QUpdateBD::reRead("shops", a, &sink));

    QVERIFY(!QUpdateBD::isUpdate("shops", a, &sink));
    QVERIFY(QUpdateBD::isUpdate("shops", b, &sink));
    // B reloads and is in step again.
    QVERIFY(QUpdateBD::reRead("shops", b, &sink));
    QVERIFY(!QUpdateBD::isUpdate("shops", b, &sink));
    QCOMPARE(sink.shown(), QStringList());
}

// The server connection drops and the client reconnects by itself: the
// temporary copy is gone, and the next question builds it again with zero
// stamps, so the tab reloads fully.
void TestUpdateBD::reconnectRecreatesTmp()
{
    zuvtest::TestDatabase tdb;
    MsgSink sink;
    QVERIFY2(schemaWithUpdat(tdb, &sink), qPrintable(tdb.error()));
    QSqlDatabase a = QSqlDatabase::addDatabase("QMYSQL", "reconnect_" + tdb.name());
    a.setHostName(tdb.serverInfo().host);
    a.setPort(tdb.serverInfo().port);
    a.setUserName(tdb.serverInfo().user);
    a.setPassword(tdb.serverInfo().password);
    a.setDatabaseName(tdb.name());
    a.setConnectOptions("MYSQL_OPT_RECONNECT=1; CLIENT_INTERACTIVE=1");
    QVERIFY2(a.open(), qPrintable(a.lastError().text()));

    QVERIFY(QUpdateBD::create_tmp(a, &sink));
    for (const QString &t : GlobalSchema::trackedTables())
        QVERIFY(QUpdateBD::reRead(t, a, &sink));
    QVERIFY(!QUpdateBD::isUpdate("shops", a, &sink));

    QSqlQuery qa(a);
    QVERIFY(qa.exec("SELECT CONNECTION_ID()") && qa.next());
    const qlonglong id = qa.value(0).toLongLong();
    qa.finish();
    QVERIFY(tdb.exec("KILL " + QString::number(id)));

    // Whether the first statement after the drop fails or the client
    // reconnects at once, the answer is "reload".
    QVERIFY(QUpdateBD::isUpdate("shops", a, &sink));
    QVERIFY(QUpdateBD::isUpdate("shops", a, &sink));
    QVERIFY(qa.exec("SELECT CONNECTION_ID()") && qa.next());
    QVERIFY(qa.value(0).toLongLong() != id);
    QVERIFY(qa.exec("SELECT COUNT(*), SUM(updat=0) FROM updat_tmp") && qa.next());
    QCOMPARE(qa.value(0).toInt(), 33);
    QCOMPARE(qa.value(1).toInt(), 33);

    QVERIFY(QUpdateBD::reRead("shops", a, &sink));
    QVERIFY(!QUpdateBD::isUpdate("shops", a, &sink));
    qa = QSqlQuery();
    a.close();
    a = QSqlDatabase();
    QSqlDatabase::removeDatabase("reconnect_" + tdb.name());
}

// The server ended the session (a restart, a kill): told as a lost
// connection, never as tables to create.
void TestUpdateBD::lostConnectionToldAsLost()
{
    zuvtest::TestDatabase tdb;
    MsgSink sink;
    QVERIFY2(schemaWithUpdat(tdb, &sink), qPrintable(tdb.error()));
    const QString name = "lost_" + tdb.name();
    {
        QSqlDatabase a = tdb.openExtra(name);
        QVERIFY(a.isOpen());
        QSqlQuery qa(a);
        QVERIFY(qa.exec("SELECT CONNECTION_ID()") && qa.next());
        QVERIFY(tdb.exec("KILL " + qa.value(0).toString()));
        qa.finish();
        QVERIFY(!QUpdateBD::create_tmp(a, &sink));
        const QStringList shown = sink.shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith("1|Зв'язок із сервером втрачено: таблицю змін updat не прочитано. "),
                 qPrintable(shown.first()));
        a.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A failure of the server or its driver reaches the user in words under its
// message's own head, never the server's English or the statement; both go
// to the program's log.
void TestUpdateBD::failuresShownInWords_data()
{
    QTest::addColumn<Shown>("shown");
    QTest::addColumn<QString>("head");      // the message's own head
    QTest::addColumn<QString>("statement"); // what failed, never shown
    QTest::addColumn<QString>("logged");    // the server's or driver's text in the log (a pattern)

    // the last message posted
    auto last = [](MsgSink &sink) {
        const QStringList texts = sink.texts();
        return texts.isEmpty() ? QString() : texts.last();
    };
    QTest::newRow("a list's table missing (1146)")
        << Shown([last](zuvtest::TestDatabase &tdb, MsgSink &sink) {
               QTreeWidget tree;
               QSqlDatabase db = tdb.db();
               loadShopTree(tree, db, "SELECT id, name FROM group_shop", &sink, "place");
               return last(sink);
           })
        << "Помилка запиту:\n" << "SELECT id, name FROM group_shop" << "group_shop' doesn't exist";
    QTest::newRow("no change tracking table (1146)")
        << Shown([last](zuvtest::TestDatabase &tdb, MsgSink &sink) {
               QSqlDatabase db = tdb.db();
               QUpdateBD::create_tmp(db, &sink);
               return last(sink);
           })
        << "Створіть таблиці та перезапустіть програму.Не знайдено таблицю updat.\n"
        << "SELECT name FROM updat" << "updat' doesn't exist";
    QTest::newRow("the session killed before a write")
        << Shown([last](zuvtest::TestDatabase &tdb, MsgSink &sink) {
               QSqlDatabase db = tdb.openExtra("killed_" + tdb.name());
               QSqlQuery q(db);
               if (!q.exec("SELECT CONNECTION_ID()") || !q.next() || !tdb.exec("KILL " + q.value(0).toString()))
                   return QString();
               q.finish();
               QUpdateBD::create(tdb.name(), db, &sink);
               return last(sink);
           })
        << "Помилка створення таблиці updat.\n" << "CREATE TABLE IF NOT EXISTS updat"
        << "gone away|Lost connection";
    QTest::newRow("a refused login (1045)")
        << Shown([](zuvtest::TestDatabase &tdb, MsgSink &) {
               const zuvtest::ServerInfo server = tdb.serverInfo();
               QString error;
               {
                   QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "refused_" + tdb.name());
                   db.setHostName(server.host);
                   db.setPort(server.port);
                   db.setUserName(server.user);
                   db.setPassword(server.password + "-not");
                   db.setDatabaseName(tdb.name());
                   DbCharset::open(db, &error);
               }
               QSqlDatabase::removeDatabase("refused_" + tdb.name());
               return error;
           })
        << "" << "connect" << "Access denied";
}

void TestUpdateBD::failuresShownInWords()
{
    QFETCH(Shown, shown);
    QFETCH(QString, head);
    QFETCH(QString, statement);
    QFETCH(QString, logged);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QLogger log(dir.filePath("zuvb.log"), true, QLogger::LOG_DEBUG);
    SqlRun::setLog(&log);
    zuvtest::TestDatabase tdb;
    QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
    MsgSink sink;
    const QString text = shown(tdb, sink);
    SqlRun::setLog(nullptr);
    QVERIFY2(text.startsWith(head) && text.size() > head.size(), qPrintable(text));
    QVERIFY2(!zuvtest::hasLatin(text.mid(head.size())) && !text.contains(statement), qPrintable(text));
    QFile f(dir.filePath("zuvb.log"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(f.readAll());
    QVERIFY2(lines.contains(statement) && lines.contains(QRegularExpression(logged)), qPrintable(lines));
}

QTEST_MAIN(TestUpdateBD)
#include "test_updatebd.moc"
