// The wordings of a failed statement: one table of every form the messages
// keep, and the transaction guard's report posted where its caller says.
// A statement stopped on the server by its mark: only one that begins with
// it, told truly when it ended first, from a kept connection made again
// once the server dropped it. A closed session's end on the server is seen
// before another is made.
#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "failurelog.h"
#include "msgsink.h"
#include "qdbtransaction.h"
#include "qlogger.h"
#include "qsqlrun.h"
#include "querystop.h"
#include "serverwork.h"
#include "tcprelay.h"

namespace {

// Each helper fails on a query without a connection; the line it was called
// from is returned through *line.
using Call = std::function<void(QSqlQuery &, QObject *, QLogger *, int *line)>;

QueryStop::Target targetOf(const zuvtest::ServerInfo &server)
{
    QueryStop::Target t;
    t.host = server.host.toUtf8();
    t.port = unsigned(server.port);
    t.user = server.user.toUtf8();
    t.password = server.password.toUtf8();
    return t;
}

// Stops what is left of the statements holding part when it goes (a test
// that failed half-way ends at once).
struct StopAtEnd {
    QSqlDatabase db;
    QString part;
    ~StopAtEnd() { zuvtest::stopStatements(db, part); }
};

// The file descriptors this program has open.
int openFds()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

bool waitRunning(const QSqlDatabase &db, const QString &part, int count)
{
    return QTest::qWaitFor([&] { return zuvtest::runningStatements(db, part) == count; }, 60000);
}

// A login of tdb's database that the server lets have one connection at a
// time: a second one while the first is still counted is refused. Dropped
// when it goes.
struct OneConnectionLogin {
    zuvtest::TestDatabase &tdb;
    zuvtest::ServerInfo server;
    bool made;
    explicit OneConnectionLogin(zuvtest::TestDatabase &tdb) : tdb(tdb), server(tdb.serverInfo())
    {
        server.user = "zq_" + tdb.name().right(20);
        server.password = "pw";
        made = tdb.exec(QString("CREATE USER '%1'@'%2' IDENTIFIED BY 'pw' WITH MAX_USER_CONNECTIONS 1;\n"
                                "GRANT SELECT ON `%3`.* TO '%1'@'%2'")
                            .arg(server.user, server.host, tdb.name()));
    }
    ~OneConnectionLogin() { tdb.exec(QString("DROP USER IF EXISTS '%1'@'%2'").arg(server.user, server.host)); }
    // Connects as it (to where `via` leads) and says why not.
    QString connectAgain(const zuvtest::ServerInfo &via, const QString &name)
    {
        QString error;
        {
            QSqlDatabase db = zuvtest::openConnection(via, tdb.name(), name);
            if (!db.isOpen())
                error = db.lastError().text() + " ";
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return error;
    }
};

} // namespace

Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(SqlRun::Form)

class TestSqlRun : public QObject
{
    Q_OBJECT
private slots:
    // A message shows its head and the failure in words, never the
    // statement; a log line keeps the statement and the text as they were.
    void forms_data()
    {
        QTest::addColumn<SqlRun::Form>("form");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("text");
        const QString longer = QString(499, 'a') + "bc";
        const auto row = [](const char *name, const SqlRun::Form &form, const QString &statement, const QString &text) {
            QTest::newRow(name) << form << statement << text;
        };
        row("usual", SqlRun::Form::Usual, "SELECT 1", "Помилка запиту:\nE");
        row("office", SqlRun::Form::Office, longer, "Помилка запиту:\nE");
        row("choices", SqlRun::Form::Choices, "SELECT 1", "Помилка запиту\nE");
        row("no new id", SqlRun::Form::NoNewId, "SELECT 1", "Не має даних після запиту\nE");
        row("tab load", SqlRun::Form::TabLoad, longer, "Помилка запиту.\nE");
        row("row rename", SqlRun::Form::RowRename, longer, "Помилка оновлення запису.\nE");
        row("titled box", SqlRun::Form::TitledBox, "SELECT 1", "E");
        row("sync warning log", SqlRun::Form::SyncWarningLog, "SELECT 1", "Помилка запиту:SELECT 1  ERROR: E");
        row("journal seed log", SqlRun::Form::JournalSeedLog, "SELECT 1",
            "QSyncBase::UpdateChekZZvit: SELECT 1 err: E");
        row("log", SqlRun::Form::Log, "SELECT 1", "Помилка запиту; SELECT 1  E");
    }
    void forms()
    {
        QFETCH(SqlRun::Form, form);
        QFETCH(QString, statement);
        QFETCH(QString, text);
        QCOMPARE(SqlRun::errorText(form, statement, QStringLiteral("E")), text);
        if (QByteArray(QTest::currentDataTag()).startsWith("usual"))
            QCOMPARE(SqlRun::errorText(statement, QStringLiteral("E")), text);
        if (QByteArray(QTest::currentDataTag()) == "log")
            QCOMPARE(SqlRun::logText(statement, QStringLiteral("E")), text);
    }

    // Every failure the server or its driver gives is told in Ukrainian,
    // with what it means for a read and for a write; the server's own text
    // and the statement go to the log only.
    void failureInWords_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QString>("cause");
        const auto row = [](const char *code, const char *server, const char *cause) {
            QTest::newRow(code) << code << server << cause;
        };
        row("1062", "Duplicate entry 'ÐÐµÑÐ½Ð°' for key 'name'", "Такий запис уже є.");
        row("1586", "Duplicate entry '1' for key 'PRIMARY'", "Такий запис уже є.");
        row("1205", "Lock wait timeout exceeded; try restarting transaction", "чекати на них довше");
        for (const char *code : {"1020", "1180", "1213", "1317", "1614", "1689"})
            row(code, "Deadlock found when trying to get lock; try restarting transaction", "сервер її скасував");
        row("1040", "Too many connections", "Сервер не має вільних з'єднань: спробуйте");
        row("1203", "User u already has more than 'max_user_connections' active connections",
            "з'єднань для вашого користувача");
        row("1226", "User 'u' has exceeded the 'max_user_connections' resource", "з'єднань для вашого користувача");
        row("1129", "Host '10.61.1.2' is blocked because of many connection errors; unblock with 'mariadb-admin "
                    "flush-hosts'",
            "заблокував адресу цього комп'ютера");
        QTest::newRow("1226 quota") << "1226" << "User 'u' has exceeded the 'max_updates' resource"
                                    << "вичерпав дозволену йому кількість";
        for (const char *code : {"1146", "1054"})
            row(code, "Table 'db.updat_tmp' doesn't exist", "не відповідає цій версії програми");
        for (const char *code : {"1044", "1142", "1143", "1227"})
            row(code, "Access denied for user 'u'@'h'", "не дозволяє цю дію");
        // a wrong login or password is no want of rights
        row("1045", "Access denied for user 'u'@'h' (using password: YES)",
            "не прийняв користувача бази даних або його пароль");
        for (const char *code : {"1048", "1264", "1366", "1406"})
            row(code, "Data too long for column 'name' at row 1", "не прийняв одне зі значень");
        for (const char *code : {"1451", "1452"})
            row(code, "Cannot add or update a child row: a foreign key constraint fails", "пов'язаний з іншими");
        for (const char *code : {"1047", "1053"})
            row(code, "WSREP has not yet prepared node for application use", "ще не готовий");
        for (const char *code : {"2002", "2003", "2005"})
            row(code, "Can't connect to local server through socket", "Немає з'єднання з сервером");
        for (const char *code : {"2006", "2013", "2055"})
            row(code, "Lost connection to server during query", "обірвалося");
        row("1064", "You have an error in your SQL syntax", "помилка 1064");
        row("-1", "Parameter count mismatch", "Запит не виконано");
        row("", "Parameter count mismatch", "Запит не виконано");
    }
    void failureInWords()
    {
        QFETCH(QString, code);
        QFETCH(QString, serverText);
        QFETCH(QString, cause);
        static const QRegularExpression latin("[A-Za-z]");
        const QSqlError error(QStringLiteral("QMYSQL: Unable to execute query"), serverText,
                              QSqlError::StatementError, code);
        QVERIFY(!SqlRun::inWords(error));
        QVERIFY2(SqlRun::words(error).contains(cause), qPrintable(SqlRun::words(error)));
        const zuvtest::FailureLog log;
        const QString read = SqlRun::errorText(QStringLiteral("SELECT name FROM action"), error);
        const QString write = SqlRun::errorText(QStringLiteral("INSERT INTO action(name) VALUES(?)"), error);
        for (const QString &shown : {read, write})
            QVERIFY2(!shown.contains(latin), qPrintable(shown));
        QVERIFY2(read.endsWith("Дані не прочитано."), qPrintable(read));
        const bool broke = code == "2006" || code == "2013" || code == "2055";
        QVERIFY2(write.endsWith(broke ? "перш ніж вносити їх знову." : "Зміни не записано."), qPrintable(write));
        // the server's own text and the statement to the log
        QVERIFY2(log.text().contains("SELECT name FROM action  " + serverText), qPrintable(log.text()));
        // Words already said pass as they are, logged where they were said.
        const QSqlError said(QString(), SqlRun::words(error), error.type(), code);
        QVERIFY(SqlRun::inWords(said));
        QCOMPARE(SqlRun::errorText(QStringLiteral("SELECT 1"), said), "Помилка запиту:\n" + SqlRun::words(error));
        QVERIFY2(!log.text().contains("SELECT 1"), qPrintable(log.text()));
        // Inside a transaction too, as the till's copy tells them: words said
        // once, and a failure not of the connection told as outside one.
        const QString select = QStringLiteral("SELECT name FROM action");
        QCOMPARE(SqlRun::words(said, select, true), SqlRun::words(error));
        if (!SqlRun::isConnectionLost(error))
            QCOMPARE(SqlRun::words(error, select, true), SqlRun::words(error, select));
    }

    // The words for a statement the server did not answer in time: what
    // became of it and, for a write, of what it would have written.
    void timeOutInWords_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<QString>("verdict");
        using O = QueryStop::Outcome;
        const QString read = "SELECT * FROM goods", change = "UPDATE goods SET name=? WHERE id=?";
        QTest::newRow("read stopped") << int(O::Stopped) << read << false << "Дані не прочитано";
        QTest::newRow("read not found") << int(O::NotFound) << read << false << "Дані не прочитано";
        QTest::newRow("read, stop failed") << int(O::Failed) << read << false << "Дані не прочитано";
        QTest::newRow("change in a transaction stopped") << int(O::Stopped) << change << true << "зміни не записано";
        QTest::newRow("change in a transaction not found")
            << int(O::NotFound) << change << true << "зміни не записано";
        QTest::newRow("change in a transaction, stop failed")
            << int(O::Failed) << change << true << "зміни не записано";
        QTest::newRow("read of a write stopped") << int(O::Stopped) << read << true << "зміни не записано";
        QTest::newRow("change alone") << int(O::Left) << change << false << "зміни могли записатися";
        QTest::newRow("commit") << int(O::Left) << "COMMIT" << true << "зміни могли записатися";
    }
    void timeOutInWords()
    {
        QFETCH(int, outcome);
        QFETCH(QString, statement);
        QFETCH(bool, inTransaction);
        QFETCH(QString, verdict);
        static const QRegularExpression latin("[A-Za-z]");
        const QString told = QueryStop::timeoutText(2, QueryStop::Outcome(outcome), statement, inTransaction);
        QVERIFY2(told.startsWith("Сервер не відповів вчасно (чекали 2 с)."), qPrintable(told));
        QVERIFY2(told.contains(verdict), qPrintable(told));
        QVERIFY2(!told.contains(latin), qPrintable(told));
        QVERIFY2(!told.contains("може ще виконуватися"), qPrintable(told));
    }

    // A connection that breaks under a statement: told by what was sent and
    // where, in words; the driver's own text and the statement in the log.
    // And a transaction that went with its session is told once: its
    // ROLLBACK, which finds the session gone, adds nothing.
    void lostUnderAStatement_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("idle"); // the session killed before the statement is sent
        const QString maybe = "Зміни могли записатися: перегляньте список, перш ніж вносити їх знову.";
        QTest::newRow("read") << "SELECT SLEEP(30) FROM t" << false << "Дані не прочитано: спробуйте ще раз." << false;
        QTest::newRow("write alone") << "UPDATE t SET v=v+SLEEP(30)" << false << maybe << false;
        QTest::newRow("change in a transaction")
            << "UPDATE t SET v=v+SLEEP(30)" << true
            << "Транзакцію скасовано разом із з'єднанням: зміни не записано. Спробуйте ще раз." << false;
        // a read of a marked write (its mark's check, the new row's id) is told as the write
        QTest::newRow("read of a marked write")
            << "SELECT SLEEP(30) FROM t" << true
            << "Транзакцію скасовано разом із з'єднанням: зміни не записано. Спробуйте ще раз." << false;
        // a read of a transaction that is no write stays a read
        QTest::newRow("read in a transaction")
            << "SELECT SLEEP(30) FROM t" << true << "Дані не прочитано: спробуйте ще раз." << false;
        // the client cannot tell a session gone before from one gone under it
        QTest::newRow("write alone on a session gone") << "UPDATE t SET v=v+SLEEP(30)" << false << maybe << true;
        // the client found it gone already (2006): told as maybe written, the safe reading
        QTest::newRow("write alone on a session found gone")
            << "UPDATE t SET v=v+SLEEP(30)" << false << maybe << true;
    }
    void lostUnderAStatement()
    {
        QFETCH(QString, statement);
        QFETCH(bool, inTransaction);
        QFETCH(QString, verdict);
        QFETCH(bool, idle);
        zuvtest::TestDatabase tdb;
        QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
        QVERIFY(tdb.exec("CREATE TABLE t(v INT) ENGINE=InnoDB;\nINSERT INTO t VALUES(1)"));
        QTemporaryDir dir;
        QLogger log(dir.filePath("t.log"), true, QLogger::LOG_DEBUG, nullptr);
        SqlRun::setLog(&log);
        zuvtest::MsgSinkT<QObject> sink;
        {
            QSqlDatabase db = tdb.openExtra(QStringLiteral("lost"));
            QSqlQuery id(db);
            QVERIFY(id.exec("SELECT CONNECTION_ID()") && id.next());
            const QString session = id.value(0).toString();
            if (idle)
                QVERIFY(tdb.exec("KILL CONNECTION " + session));
            if (QByteArray(QTest::currentDataTag()).endsWith("found gone"))
                QVERIFY(!QSqlQuery(db).exec("DO 1"));
            // the session goes once its statement runs
            std::thread killer([&] {
                if (idle)
                    return;
                const QString sql = "KILL CONNECTION " + session;
                QSqlDatabase k = zuvtest::openConnection(tdb.serverInfo(), tdb.name(), "killer");
                if (QTest::qWaitFor([&] { return zuvtest::runningStatements(k, "SLEEP(30)") > 0; }, 30000))
                    QSqlQuery(k).exec(sql);
                k.close();
            });
            {
                QDbTransaction tx(db, SqlRun::reporter(&sink, QStringLiteral("here"), SqlRun::Form::Office));
                if (inTransaction) {
                    QVERIFY(tx.begin());
                    if (QByteArray(QTest::currentDataTag()).contains("marked"))
                        QVERIFY(tx.markOwn());
                    QVERIFY(!tx.runReported({statement, {}}));
                    // rolled back with the session, quietly
                    QVERIFY(tx.rollback());
                    QVERIFY(tx.error().text().endsWith(verdict));
                } else {
                    QSqlQuery q(db);
                    QVERIFY(!SqlRun::run(q, statement, &sink));
                }
            } // a ROLLBACK that finds the session gone
            killer.join();
            QSqlDatabase::removeDatabase("killer");
        }
        SqlRun::setLog(nullptr);
        const auto msgs = sink.take();
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(msgs[0].text.endsWith(verdict), qPrintable(msgs[0].text));
        static const QRegularExpression latin("[A-Za-z]");
        QVERIFY2(!msgs[0].text.contains(latin), qPrintable(msgs[0].text));
        QFile f(dir.filePath("t.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(f.readAll());
        QVERIFY2(logged.contains(statement) && (logged.contains("(2013)") || logged.contains("(2006)")),
                 qPrintable(logged));
        // the server undid the statement it was running
        QCOMPARE(tdb.scalar("SELECT v FROM t").toInt(), 1);
    }

    // The server's own words reach the log as it sent them, in UTF-8: a
    // clash on a Cyrillic value and a trigger's Cyrillic refusal, from a
    // statement sent with bound values (whose error the driver decodes as
    // Latin-1) and one sent whole; with the statement and the code. And a
    // clash is read by the key the server names.
    void serverWordsLoggedAsSent_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QVariantList>("binds");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QString>("told"); // the key a clash is read by
        const QString name = "name", id = "PRIMARY";
        QTest::newRow("clash on a name, bound")
            << "INSERT INTO t(id,name) VALUES(?,?)" << QVariantList{2, "Мило"} << "1062"
            << "Duplicate entry 'Мило' for key 'name'" << name;
        QTest::newRow("clash on a name, whole")
            << "INSERT INTO t(id,name) VALUES(2,'Мило')" << QVariantList{} << "1062"
            << "Duplicate entry 'Мило' for key 'name'" << name;
        QTest::newRow("clash on the code, bound")
            << "INSERT INTO t(id,name) VALUES(?,?)" << QVariantList{1, "Сир"} << "1062"
            << "Duplicate entry '1' for key 'PRIMARY'" << id;
        // a name that ends as the server's text does is still read from the end
        QTest::newRow("clash on a name that quotes a key")
            << "INSERT INTO t(id,name) VALUES(?,?)" << QVariantList{3, "x' for key 'PRIMARY"} << "1062"
            << "Duplicate entry 'x' for key 'PRIMARY' for key 'name'" << name;
        QTest::newRow("trigger's refusal, bound")
            << "INSERT INTO guarded(v) VALUES(?)" << QVariantList{1} << "1644" << "Заборонено тригером" << "";
        QTest::newRow("trigger's refusal, whole")
            << "INSERT INTO guarded(v) VALUES(1)" << QVariantList{} << "1644" << "Заборонено тригером" << "";
    }
    void serverWordsLoggedAsSent()
    {
        QFETCH(QString, statement);
        QFETCH(QVariantList, binds);
        QFETCH(QString, code);
        QFETCH(QString, serverText);
        QFETCH(QString, told);
        zuvtest::TestDatabase tdb;
        QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
        QVERIFY(tdb.exec("CREATE TABLE t(id INT PRIMARY KEY, name VARCHAR(40) UNIQUE);\n"
                         "INSERT INTO t VALUES(1,'Мило'),(5,'x');\n"
                         "CREATE TABLE guarded(v INT)"));
        {
            QSqlQuery q(tdb.db());
            QVERIFY2(q.exec("CREATE TRIGGER no_rows BEFORE INSERT ON guarded FOR EACH ROW "
                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='Заборонено тригером'"),
                     qPrintable(q.lastError().text()));
            // the clash on the name's key: the row with that odd name first
            if (binds.value(1).toString().startsWith("x'"))
                QVERIFY(q.exec("UPDATE t SET name='x'' for key ''PRIMARY' WHERE id=5"));
        }
        const zuvtest::FailureLog log;
        zuvtest::MsgSinkT<QObject> sink;
        QSqlQuery q(tdb.db());
        QVERIFY(!SqlRun::run(q, {statement, binds}, &sink));
        QCOMPARE(q.lastError().nativeErrorCode(), code);
        // and the query's error holds them so for whoever reads it next
        QVERIFY2(q.lastError().databaseText().contains(serverText), qPrintable(q.lastError().databaseText()));
        const QString logged = log.text();
        QVERIFY2(logged.contains(statement + "  " + serverText) && logged.contains("(" + code + ")"),
                 qPrintable(logged));
        // the message keeps to words
        const auto msgs = sink.take();
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(!msgs[0].text.contains(serverText), qPrintable(msgs[0].text));
        if (told.isEmpty())
            return;
        QCOMPARE(SqlRun::clashKey(q.lastError()), told);
        // a table no words are given for: the usual words
        QCOMPARE(SqlRun::errorText(SqlRun::Form::Office, statement, q.lastError()),
                 QString("Помилка запиту:\nТакий запис уже є. Зміни не записано."));
    }

    // A server's text quoting a value bound as a secret (a value its column
    // refused), whole or in part, reaches neither the log nor the error kept
    // on the query: the statement and the code do. The same value not
    // declared secret is logged as the server words it.
    void secretQuotedByTheServer_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("quoted"); // what the server's text quotes of it
        QTest::addColumn<bool>("secret");
        for (bool secret : {true, false}) {
            const char *how = secret ? "bound as a secret" : "bound in clear";
            QTest::addRow("whole, %s", how) << "DATE" << "parol-77" << "1292" << "parol-77" << secret;
            // its first bytes, escaped
            QTest::addRow("in part, %s", how) << "CHAR(20) CHARACTER SET latin1" << "Пароль-77" << "1366"
                                              << "\\xD0\\x9F" << secret;
        }
    }
    void secretQuotedByTheServer()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, code);
        QFETCH(QString, quoted);
        QFETCH(bool, secret);
        zuvtest::TestDatabase tdb;
        QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
        QVERIFY(tdb.exec("CREATE TABLE d(dd " + column + ")"));
        const zuvtest::FailureLog log;
        zuvtest::MsgSinkT<QObject> sink;
        QSqlQuery q(tdb.db());
        const QString statement = "INSERT INTO d(dd) VALUES(?)";
        SqlStatement s{statement, {}};
        s.bind(value, secret);
        QVERIFY(!SqlRun::run(q, s, &sink));
        QCOMPARE(q.lastError().nativeErrorCode(), code);
        QCOMPARE(q.lastError().text().contains(quoted), !secret);
        QCOMPARE(log.text().contains(quoted), !secret);
        QVERIFY2(log.text().contains(statement) && log.text().contains("(" + code + ")"), qPrintable(log.text()));
        QVERIFY(!sink.take().at(0).text.contains(quoted));
    }

    // The failure of a statement in words: a refused connection names the
    // server, any other failure is said as words() says it.
    void failureTextOfAQuery()
    {
        zuvtest::TestDatabase tdb;
        QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
        QSqlQuery q(tdb.db());
        QVERIFY(!q.exec("SELECT * FROM nosuch"));
        QCOMPARE(SqlRun::failureText(q), SqlRun::words(q.lastError()));
        QVERIFY2(SqlRun::failureText(q).startsWith("База даних на сервері не відповідає"),
                 qPrintable(SqlRun::failureText(q)));
    }

    // Which statements a time-out stops on the server: a read, and a change
    // of rows inside an open transaction (it goes with the transaction);
    // never one the server may commit by itself.
    void stoppable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<bool>("stoppable");
        const struct {
            const char *text;
            bool outside, inside; // stoppable outside a transaction, inside one
        } rows[] = {
            {"SELECT 1", true, true},
            {"  select v FROM t FOR UPDATE", true, true},
            {"(SELECT 1) UNION (SELECT 2)", true, true},
            {"SHOW TABLES", true, true},
            {"DESCRIBE t", true, true},
            {"desc t", true, true},
            {"EXPLAIN SELECT 1", true, true},
            {"SELECTED", false, false},
            {"INSERT INTO t VALUES(1)", false, true},
            {"update t SET v=1", false, true},
            {"\nDELETE FROM t", false, true},
            {"REPLACE INTO t VALUES(1)", false, true},
            {"INSERTS", false, false},
            {"COMMIT", false, false},
            {"CREATE TABLE t(id INT)", false, false},
            {"SET autocommit=1", false, false},
            {"START TRANSACTION", false, false},
            {"", false, false},
        };
        for (const auto &r : rows) {
            QTest::addRow("%s, alone", r.text) << QString(r.text) << false << r.outside;
            QTest::addRow("%s, in a transaction", r.text) << QString(r.text) << true << r.inside;
        }
    }
    void stoppable()
    {
        QFETCH(QString, text);
        QFETCH(bool, inTransaction);
        QFETCH(bool, stoppable);
        QCOMPARE(SqlRun::isStoppable(text, inTransaction), stoppable);
    }

    // Which failures are a connection lost or never made: never an answer
    // about the data (a missing table, a refusal of the server's own).
    void connectionLost_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("lost");
        for (const char *code : {"2002", "2003", "2005", "2006", "2013", "2055"})
            QTest::newRow(code) << QString(code) << true;
        for (const char *code : {"1146", "1040", "2004", "2007", "2014", "1205", ""})
            QTest::newRow(code) << QString(code) << false;
    }
    void connectionLost()
    {
        QFETCH(QString, code);
        QFETCH(bool, lost);
        QCOMPARE(SqlRun::isConnectionLost(QSqlError(QString(), "E", QSqlError::ConnectionError, code)), lost);
    }

    // Which refusals are a server with no connection left, and their words;
    // another limit of the login (its statements an hour) is no such thing.
    void noConnection_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QString>("words"); // empty: not a refusal for want of connections
        const QString login = "Сервер h:1 не має вільних з'єднань для користувача «u»: зайнято всі, які йому "
                              "дозволено (max_user_connections).";
        QTest::newRow("max_connections") << "1040" << "Too many connections"
                                         << "Сервер h:1 не має вільних з'єднань: зайнято всі, які він дозволяє "
                                            "(max_connections).";
        QTest::newRow("the server's max_user_connections")
            << "1203" << "User u already has more than 'max_user_connections' active connections" << login;
        QTest::newRow("the login's MAX_USER_CONNECTIONS")
            << "1226" << "User 'u' has exceeded the 'max_user_connections' resource (current value: 2)" << login;
        QTest::newRow("the login's MAX_QUERIES_PER_HOUR")
            << "1226" << "User 'u' has exceeded the 'max_questions' resource (current value: 9)" << QString();
        QTest::newRow("wrong password") << "1045" << "Access denied for user 'u'" << QString();
        QTest::newRow("server gone") << "2006" << "MySQL server has gone away" << QString();
    }
    void noConnection()
    {
        QFETCH(QString, code);
        QFETCH(QString, serverText);
        QFETCH(QString, words);
        const QSqlError error(QString(), serverText, QSqlError::ConnectionError, code);
        QCOMPARE(SqlRun::isNoConnection(error), !words.isEmpty());
        if (!words.isEmpty()) {
            QCOMPARE(SqlRun::noConnectionText(code, "h:1", "u"), words);
            // The words in place of the server's text still say what happened.
            QVERIFY(SqlRun::isNoConnection(QSqlError(QString(), words, QSqlError::ConnectionError, code)));
        }
    }

    // The back office shows a message's place as its box's title: the
    // guard's report carries its caller's place, form and level.
    void reporterPostsAtCallersPlace()
    {
        zuvtest::MsgSinkT<QObject> sink;
        const auto report = SqlRun::reporter(&sink, QStringLiteral("In file: caller line: 7"), SqlRun::Form::Office,
                                             QMessEvent::MSG_WARNING);
        report(QStringLiteral("COMMIT"), QSqlQuery());
        const auto msgs = sink.take();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].place, QStringLiteral("In file: caller line: 7"));
        QCOMPARE(msgs[0].level, QMessEvent::MSG_WARNING);
        QVERIFY2(msgs[0].text.startsWith("Помилка запиту:\n") && !msgs[0].text.contains("COMMIT"),
                 qPrintable(msgs[0].text));
    }

    // A failure reported through the helpers names the caller, in the box's
    // title and in the log line, never the helper's own file.
    void helpersReportAtCallersPlace_data()
    {
        QTest::addColumn<Call>("call");
        QTest::newRow("run statement") << Call([](QSqlQuery &q, QObject *r, QLogger *log, int *line) {
            *line = __LINE__ + 1;
            SqlRun::run(q, SqlStatement{"SELECT 1", {}}, r, log);
        });
        QTest::newRow("run text") << Call([](QSqlQuery &q, QObject *r, QLogger *log, int *line) {
            *line = __LINE__ + 1;
            SqlRun::run(q, QStringLiteral("SELECT 1"), r, log);
        });
        QTest::newRow("run text with values") << Call([](QSqlQuery &q, QObject *r, QLogger *log, int *line) {
            *line = __LINE__ + 1;
            SqlRun::run(q, QStringLiteral("SELECT 1"), QVariantList{1}, r, log);
        });
        QTest::newRow("report") << Call([](QSqlQuery &q, QObject *r, QLogger *log, int *line) {
            q.exec("SELECT 1");
            *line = __LINE__ + 1;
            SqlRun::report(QStringLiteral("SELECT 1"), q, r, log);
        });
        // words already said still go to the caller's log
        QTest::newRow("report of words") << Call([](QSqlQuery &, QObject *r, QLogger *log, int *line) {
            const QSqlError e(QString(), QStringLiteral("Сервер не відповів вчасно (чекали 1 с)."),
                              QSqlError::StatementError, QStringLiteral("2013"));
            *line = __LINE__ + 1;
            SqlRun::report(QStringLiteral("SELECT 1"), e, r, log);
        });
        QTest::newRow("report of an error") << Call([](QSqlQuery &, QObject *r, QLogger *log, int *line) {
            const QSqlError e(QStringLiteral("QMYSQL: Unable to execute query"), QStringLiteral("Unknown column"),
                              QSqlError::StatementError, QStringLiteral("1054"));
            *line = __LINE__ + 1;
            SqlRun::report(QStringLiteral("SELECT 1"), e, r, log);
        });
    }
    void helpersReportAtCallersPlace()
    {
        QFETCH(Call, call);
        QTemporaryDir dir;
        zuvtest::MsgSinkT<QObject> sink;
        int line = 0;
        {
            QLogger log(dir.filePath("t.log"), true, QLogger::LOG_DEBUG, nullptr);
            QSqlQuery q; // no connection: every statement fails
            call(q, &sink, &log, &line);
        }
        const auto msgs = sink.take();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].level, QMessEvent::MSG_CRITICAL);
        QCOMPARE(msgs[0].place, QMessEvent::makePlace(__FILE__, line));
        QVERIFY2(msgs[0].text.startsWith("Помилка запиту:\n") && !msgs[0].text.contains("SELECT"),
                 qPrintable(msgs[0].text));
        QFile f(dir.filePath("t.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList fields = QString::fromLocal8Bit(f.readAll()).split('\t');
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields[0], QStringLiteral("CRITICAL"));
        QCOMPARE(fields[2], QStringLiteral("test_sqlrun.cpp"));
        QCOMPARE(fields[3], QString::number(line));
    }

    // A log line shows every bound value but the secret ones, wherever they
    // stand; a NULL stays NULL.
    void secretValuesMasked_data()
    {
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QList<bool>>("hidden");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("first of three") << QVariantList{"4111111111111111", 7, "a"} << QList<bool>{true, false, false}
                                        << QStringList{"****", "7", "a"};
        QTest::newRow("last of three") << QVariantList{"a", 7, "4111"} << QList<bool>{false, false, true}
                                       << QStringList{"a", "7", "****"};
        QTest::newRow("only one") << QVariantList{"123456"} << QList<bool>{true} << QStringList{"****"};
        QTest::newRow("every one") << QVariantList{"1", "2"} << QList<bool>{true, true} << QStringList{"****", "****"};
        QTest::newRow("NULL secret") << QVariantList{QVariant(QVariant::String), "x"} << QList<bool>{true, false}
                                     << QStringList{"<null>", "x"};
    }
    void secretValuesMasked()
    {
        QFETCH(QVariantList, values);
        QFETCH(QList<bool>, hidden);
        QFETCH(QStringList, shown);
        SqlStatement s{"UPDATE t SET a = ?", {}};
        for (int i = 0; i < values.size(); ++i)
            s.bind(values[i], hidden[i]);
        QStringList got;
        for (const QVariant &v : SqlRun::shownBinds(s))
            got << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        QCOMPARE(got, shown);
    }

    // Another program's statements that hold the mark's very comment (in a
    // string, at their end) are never stopped, and a stop that finds only
    // them says it found nothing; the statement that begins with the mark
    // is stopped.
    void stopOnlyWhatBeginsWithTheMark()
    {
        zuvtest::TestDatabase tdb;
        QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
        const zuvtest::ServerInfo server = tdb.serverInfo();
        const QByteArray mark = QueryStop::newMark();
        const QString comment = QueryStop::marked(QString(), mark).trimmed();
        QSqlDatabase watch = tdb.openExtra("watch");
        {
            zuvtest::BackgroundStatements inString(server, tdb.name(), {"SELECT SLEEP(60.41),'" + comment + "'"});
            zuvtest::BackgroundStatements atEnd(server, tdb.name(), {"SELECT SLEEP(60.42) " + comment});
            StopAtEnd theirs{watch, "SLEEP(60.4"};
            QVERIFY(waitRunning(watch, "SLEEP(60.4", 2));
            QString why;
            QCOMPARE(int(QueryStop::kill(targetOf(server), mark, 5, &why)), int(QueryStop::Outcome::NotFound));
            zuvtest::BackgroundStatements ours(server, tdb.name(), {QueryStop::marked("SELECT SLEEP(60.43)", mark)});
            StopAtEnd stopOurs{watch, "SLEEP(60.43)"};
            QVERIFY(waitRunning(watch, "SLEEP(60.43)", 1));
            QCOMPARE(int(QueryStop::kill(targetOf(server), mark, 5, &why)), int(QueryStop::Outcome::Stopped));
            QVERIFY(waitRunning(watch, "SLEEP(60.43)", 0));
            QCOMPARE(zuvtest::runningStatements(watch, "SLEEP(60.4"), 2);
        }
        watch.close();
    }

    // The statement ends between the stop's finding it and its KILL (held
    // back on its way meanwhile): the stop says it found nothing, never
    // that it stopped it.
    void stopOfAStatementThatEnded()
    {
        zuvtest::TestDatabase tdb;
        QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
        const zuvtest::ServerInfo server = tdb.serverInfo();
        zuvtest::ThreadedRelay relay(server.host, server.port);
        QVERIFY(relay.start());
        const QByteArray mark = QueryStop::newMark();
        QSqlDatabase watch = tdb.openExtra("watch");
        {
            zuvtest::BackgroundStatements ours(server, tdb.name(), {QueryStop::marked("SELECT SLEEP(60.51)", mark)});
            StopAtEnd stopOurs{watch, "SLEEP(60.51)"};
            QVERIFY(waitRunning(watch, "SLEEP(60.51)", 1));
            relay.holdOn("KILL QUERY ID");
            QueryStop::Outcome outcome = QueryStop::Outcome::Failed;
            QString why;
            std::thread stop([&] { outcome = QueryStop::kill(targetOf(relay.via(server)), mark, 5, &why); });
            const bool held = QTest::qWaitFor([&] { return relay.held() == 1; }, 30000);
            if (held) {
                QSqlQuery id(watch);
                QVERIFY(id.exec("SELECT QUERY_ID FROM information_schema.PROCESSLIST WHERE INSTR(INFO,'SLEEP(60.51)')>0 "
                                "AND ID<>CONNECTION_ID() AND COMMAND<>'Sleep'")
                        && id.next());
                const qlonglong queryId = id.value(0).toLongLong();
                QVERIFY(zuvtest::stopStatements(watch, "SLEEP(60.51)"));
                ours.outcome(); // its session closes
                // An idle session keeps its last statement's id, and a KILL by
                // that id answers OK: the statement has ended only once its
                // session is gone too.
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        QSqlQuery q(watch);
                        q.prepare("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE QUERY_ID=?");
                        q.addBindValue(queryId);
                        return q.exec() && q.next() && q.value(0).toInt() == 0;
                    },
                    60000));
            }
            relay.release();
            stop.join();
            QVERIFY(held);
            QCOMPARE(int(outcome), int(QueryStop::Outcome::NotFound));
        }
        watch.close();
    }

    // The kept connection of a stopper is cut (the server dropped it): the
    // next stop makes it anew and stops its statement.
    void keptStopConnectionMadeAgain()
    {
        zuvtest::TestDatabase tdb;
        QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
        const zuvtest::ServerInfo server = tdb.serverInfo();
        zuvtest::ThreadedRelay relay(server.host, server.port);
        QVERIFY(relay.start());
        QueryStop::Stopper stopper(targetOf(relay.via(server)), 5);
        QCOMPARE(int(stopper.stop(QueryStop::newMark())), int(QueryStop::Outcome::NotFound));
        QVERIFY(stopper.isOpen());
        QCOMPARE(relay.accepted(), 1);
        relay.cut();
        const QByteArray mark = QueryStop::newMark();
        QSqlDatabase watch = tdb.openExtra("watch");
        {
            zuvtest::BackgroundStatements ours(server, tdb.name(), {QueryStop::marked("SELECT SLEEP(60.61)", mark)});
            StopAtEnd stopOurs{watch, "SLEEP(60.61)"};
            QVERIFY(waitRunning(watch, "SLEEP(60.61)", 1));
            QString why;
            QCOMPARE(int(stopper.stop(mark, &why)), int(QueryStop::Outcome::Stopped));
            QVERIFY(waitRunning(watch, "SLEEP(60.61)", 0));
            QCOMPARE(relay.accepted(), 2);
        }
        watch.close();
    }

    // A closed connection's session is seen ended by the server before the
    // login's one connection is made again: one closed (its quit reaches the
    // server late), and one cut while its statement waits for a lock (the
    // server ends it only once it notices).
    void sessionEndSeen_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("closed, ended late") << false;
        QTest::newRow("cut while its statement waits") << true;
    }
    void sessionEndSeen()
    {
        QFETCH(bool, cut);
        zuvtest::TestDatabase tdb;
        QVERIFY2(tdb.isOpen() && tdb.exec("CREATE TABLE t(i INT)"), qPrintable(tdb.error()));
        OneConnectionLogin login(tdb);
        QVERIFY2(login.made, qPrintable(tdb.error()));
        zuvtest::ThreadedRelay relay(login.server.host, login.server.port);
        QVERIFY(relay.start());
        relay.lagQuits(300);
        const zuvtest::ServerInfo via = cut ? login.server : relay.via(login.server);
        QSqlDatabase holder = tdb.openExtra("holder");
        QSqlQuery hold(holder);
        QVERIFY(hold.exec("LOCK TABLES t WRITE"));
        QueryStop::SessionEnd end;
        if (cut) {
            std::atomic<void *> handle{nullptr};
            QString failure;
            std::thread waiting([&] {
                {
                    QSqlDatabase db = zuvtest::openConnection(via, tdb.name(), "cut");
                    handle = QueryStop::clientHandle(db.driver());
                    QSqlQuery q(db);
                    if (q.exec("SELECT COUNT(*) FROM t /* waits */"))
                        failure = "ran";
                    else
                        failure = q.lastError().nativeErrorCode();
                    db.close();
                }
                QSqlDatabase::removeDatabase("cut");
            });
            const bool running = waitRunning(holder, "/* waits */", 1);
            if (running) {
                end = QueryStop::SessionEnd(handle.load());
                QueryStop::cancel(handle.load());
            } else {
                hold.exec("UNLOCK TABLES");
            }
            waiting.join();
            QVERIFY(running);
            QCOMPARE(failure, QString("2013"));
        } else {
            QSqlDatabase db = zuvtest::openConnection(via, tdb.name(), "closed");
            QVERIFY(db.isOpen());
            end = QueryStop::SessionEnd(QueryStop::clientHandle(db.driver()));
            db.close();
        }
        QVERIFY(end.isHeld());
        QVERIFY(end.waitFor(std::chrono::seconds(30)));
        QVERIFY(!end.isHeld());
        QCOMPARE(relay.lagged(), cut ? 0 : 1); // the closed one's quit came late
        QCOMPARE(login.connectAgain(via, "again"), QString());
        QVERIFY(hold.exec("UNLOCK TABLES"));
        // The relay reads the last quit on its own thread.
        if (cut)
            QCOMPARE(relay.lagged(), 0);
        else
            QTRY_COMPARE_WITH_TIMEOUT(relay.lagged(), 2, 30000);
        QSqlDatabase::removeDatabase("closed");
    }

    // The end of a held socket, of a local or a TCP connection: none while
    // the other side is open (what it sends is read and dropped), also once
    // this side shut its own reading (a cancelled wait) or both ways; the
    // end once the other side closed or reset it. Nothing held is no wait.
    void sessionEndOfASocket_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<int>("ownShut"); // -1: none
        QTest::addColumn<bool>("reset");
        QTest::newRow("local, closed") << false << -1 << false;
        QTest::newRow("local, reset") << false << -1 << true;
        QTest::newRow("tcp, closed") << true << -1 << false;
        QTest::newRow("tcp, reset") << true << -1 << true;
        QTest::newRow("tcp, own reading shut, closed") << true << int(SHUT_RD) << false;
        QTest::newRow("tcp, own side shut, closed") << true << int(SHUT_RDWR) << false;
    }
    void sessionEndOfASocket()
    {
        QFETCH(bool, tcp);
        QFETCH(int, ownShut);
        QFETCH(bool, reset);
        QueryStop::SessionEnd none;
        QVERIFY(!none.isHeld());
        QVERIFY(none.waitFor(std::chrono::milliseconds(0)));

        const int fds = openFds();
        int ours = -1, theirs = -1;
        if (tcp) {
            sockaddr_in at;
            const int listening = zuvtest::listenOnLoopback(1, &at);
            ours = ::socket(AF_INET, SOCK_STREAM, 0);
            if (listening >= 0 && ::connect(ours, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0)
                theirs = ::accept(listening, nullptr, nullptr);
            ::close(listening);
        } else {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) {
                ours = pair[0];
                theirs = pair[1];
            }
        }
        QVERIFY(ours >= 0 && theirs >= 0);
        if (reset) {
            if (tcp) {
                const linger resetAtClose{1, 0};
                QCOMPARE(::setsockopt(theirs, SOL_SOCKET, SO_LINGER, &resetAtClose, sizeof resetAtClose), 0);
            } else {
                QCOMPARE(::write(ours, "q", 1), ssize_t(1)); // left unread over there
            }
        }
        if (ownShut >= 0)
            QCOMPARE(::shutdown(ours, ownShut), 0);
        QueryStop::SessionEnd end = QueryStop::SessionEnd::ofSocket(ours);
        ::close(ours); // the client's own close; the hold keeps the socket
        QVERIFY(end.isHeld());
        if (ownShut < 0)
            QCOMPARE(::write(theirs, "late", 4), ssize_t(4));
        QVERIFY(!end.waitFor(std::chrono::milliseconds(0)));
        QVERIFY(!end.waitFor(std::chrono::milliseconds(20)));
        QVERIFY(end.isHeld());
        QVERIFY(QueryStop::SessionEnd::ofSocket(theirs).isHeld()); // let go when it goes
        ::close(theirs);
        if (!tcp) {
            // a local end is there at once, and told at the first look
            // whatever an earlier call left in errno
            errno = EAGAIN;
            QVERIFY(end.waitFor(std::chrono::milliseconds(0)));
        }
        QVERIFY(end.waitFor(std::chrono::seconds(30)));
        QVERIFY(!end.isHeld());
        QVERIFY(end.waitFor(std::chrono::milliseconds(0)));
        QCOMPARE(openFds(), fds); // nothing held is left open
    }

    // A stopper closes its connection and makes another only once the
    // server has ended the session of the first: within its time-out, or,
    // when that ran out, at a later stop.
    void stopConnectionEndedBeforeAnother_data()
    {
        QTest::addColumn<int>("lagMs");
        QTest::addColumn<int>("timeoutS");
        QTest::newRow("ended within the stop's time-out") << 300 << 5;
        // A time-out of a few seconds: a busy machine may take a second to
        // connect, and the lag stays well past it.
        QTest::newRow("ended after it") << 9000 << 3;
    }
    void stopConnectionEndedBeforeAnother()
    {
        QFETCH(int, lagMs);
        QFETCH(int, timeoutS);
        const bool inTime = lagMs < timeoutS * 1000;
        zuvtest::TestDatabase tdb;
        QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
        OneConnectionLogin login(tdb);
        QVERIFY2(login.made, qPrintable(tdb.error()));
        zuvtest::ThreadedRelay relay(login.server.host, login.server.port);
        QVERIFY(relay.start());
        relay.lagQuits(lagMs);
        QueryStop::Stopper stopper(targetOf(relay.via(login.server)), timeoutS);
        QString why;
        QCOMPARE(int(stopper.stop(QueryStop::newMark(), &why)), int(QueryStop::Outcome::NotFound));
        QCOMPARE(stopper.closeAndWait(), inTime);
        QVERIFY(!stopper.isOpen());
        if (!inTime) {
            QCOMPARE(int(stopper.stop(QueryStop::newMark(), &why)), int(QueryStop::Outcome::Failed));
            QCOMPARE(why, QString("сервер ще не закрив попереднє з'єднання для зупинки"));
            QCOMPARE(relay.accepted(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(relay.open(), 0, 30000);
            QVERIFY(stopper.closeAndWait());
        }
        QCOMPARE(int(stopper.stop(QueryStop::newMark(), &why)), int(QueryStop::Outcome::NotFound));
        QCOMPARE(relay.accepted(), 2);
        QCOMPARE(relay.mostOpen(), 1);
        QCOMPARE(relay.lagged(), 1);
    }
};

QTEST_MAIN(TestSqlRun)
#include "test_sqlrun.moc"
