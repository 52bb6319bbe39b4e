// Connections talk utf8mb4: characters outside the basic plane round-trip,
// also after the client library reconnected on its own.
#include <QObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTest>

#include "dbcharset.h"
#include "testsupport.h"

namespace {

// Runs one statement and returns the first column of its first row as text. A failed exec or an
// empty result returns "ERROR " plus the driver's message, so a QCOMPARE against an expected value
// fails and shows the cause.
QString one(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return "ERROR " + q.lastError().text();
    return q.value(0).toString();
}

} // namespace

class TestDbCharset : public QObject
{
    Q_OBJECT
private slots:
    // The database default is set to latin1, so every utf8mb4 result below must come from the
    // connection settings rather than from the database.
    void roundTripAndReconnect()
    {
        zuvtest::TestDatabase tdb;
        QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
        // A database with MariaDB's own default character set.
        QVERIFY2(tdb.exec("ALTER DATABASE `" + tdb.name() + "` CHARACTER SET latin1;\n"
                          "CREATE TABLE t (id INT, name CHAR(50))" ZUV_TABLE_CHARSET),
                 qPrintable(tdb.error()));

        {
            // Opened as the code opens its connections (DbCharset::open).
            QSqlDatabase a = tdb.openExtra("reconnect_" + tdb.name(), "MYSQL_OPT_RECONNECT=1; CLIENT_INTERACTIVE=1");
            QVERIFY(a.isOpen());
            QString error;
            // useUtf8mb4 must succeed before the first query on a. The check that follows reads
            // all three session variables, so setting only the client or only the results side
            // would fail.
            QVERIFY2(DbCharset::useUtf8mb4(a, &error), qPrintable(error));
            QCOMPARE(one(a, "SELECT CONCAT_WS(',',@@character_set_client,@@character_set_connection,"
                            "@@character_set_results)"),
                     QString("utf8mb4,utf8mb4,utf8mb4"));

            // Cyrillic letters, an emoji and a CJK character outside the basic plane: the last two
            // need four bytes in UTF-8 and are lost under a three-byte character set.
            const QString bread = QString::fromUtf8("Хліб 🍞 𠀋");
            QSqlQuery q(a);
            QVERIFY(q.prepare("INSERT INTO t VALUES (1, ?)"));
            q.addBindValue(bread);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QCOMPARE(one(a, "SELECT name FROM t WHERE id=1"), bread);
            // A bound four-byte character inside LIKE checks that parameters travel as utf8mb4
            // too, not only stored and fetched values.
            QVERIFY(q.prepare("SELECT COUNT(*) FROM t WHERE name LIKE CONCAT('%',?,'%')"));
            q.addBindValue(QString::fromUtf8("🍞"));
            QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
            QCOMPARE(q.value(0).toInt(), 1);

            // The server drops the connection; the library reconnects.
            const QString id = one(a, "SELECT CONNECTION_ID()");
            // The KILL goes through the test database's own session, since a cannot kill itself
            // and keep going.
            QVERIFY(tdb.exec("KILL " + id));
            QSqlQuery probe(a);
            // The result is ignored on purpose: this statement only lets the client notice the
            // dropped session and reconnect.
            probe.exec("SELECT 1"); // may fail once while the drop is noticed
            // A new id proves that a reconnected. The next check proves the character set was set
            // again on the new session, not only on the first one.
            QVERIFY(one(a, "SELECT CONNECTION_ID()") != id);
            QCOMPARE(one(a, "SELECT @@character_set_client"), QString("utf8mb4"));
            QCOMPARE(one(a, "SELECT name FROM t WHERE id=1"), bread);
            // Both queries release the connection while a is still alive, before the block ends.
            q = QSqlQuery();
            probe = QSqlQuery();
        }
    }

    // This is a QMYSQL connection that was never opened. useUtf8mb4 must return true for it,
    // called without an error pointer.
    void otherDriversUntouched()
    {
        QSqlDatabase closed = QSqlDatabase::addDatabase("QMYSQL", "never_opened");
        QVERIFY(DbCharset::useUtf8mb4(closed));
        // The handle is cleared before removeDatabase, so no copy still refers to the connection
        // when it is removed.
        closed = QSqlDatabase();
        QSqlDatabase::removeDatabase("never_opened");
    }
};

// The slots run without a GUI application object.
QTEST_GUILESS_MAIN(TestDbCharset)
#include "test_dbcharset.moc"
