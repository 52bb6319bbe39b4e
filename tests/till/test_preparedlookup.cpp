// The till's look-up statement through the client library: the values Qt's
// driver would give, one round trip per run, and a run that survives the
// session being lost or the table being swapped underneath it.
#include <QByteArray>
#include <QChar>
#include <QObject>
#include <QSqlQuery>
#include <QString>
#include <QTest>
#include <QVariant>

#include "base/preparedlookup.h"
#include "testsupport.h"

namespace {

// One of the session's statement counters.
qlonglong counter(const QSqlDatabase &db, const QString &name)
{
    QSqlQuery q(db);
    if (!q.exec("SHOW SESSION STATUS LIKE '" + name + "'") || !q.next())
        return -1;
    return q.value(1).toLongLong();
}

qlonglong sessionId(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec("SELECT CONNECTION_ID()") && q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace

class TestPreparedLookup : public QObject
{
    Q_OBJECT

    std::unique_ptr<zuvtest::TestDatabase> t;

private slots:
    void init()
    {
        t = std::make_unique<zuvtest::TestDatabase>("lookup", 1);
        QVERIFY2(t->isOpen(), qPrintable(t->error()));
        const QString longText(700, QChar(0x0416)); // 1,400 bytes: more than the first buffer
        QVERIFY2(t->exec("CREATE TABLE v (id INT UNSIGNED PRIMARY KEY, i INT, u INT UNSIGNED, b BIGINT, "
                         "flag BOOL, d DECIMAL(10,2), r DOUBLE, day DATE, at DATETIME, tm TIME, "
                         "c CHAR(50), txt TEXT, bin BLOB) DEFAULT CHARSET=utf8mb4;\n"
                         "INSERT INTO v VALUES (1,-7,4000000000,-9000000000123,1,12.50,0.25,'2026-12-05',"
                         "'2026-12-05 10:30:15','08:05:00','Молоко 3,2%','" + longText + "',X'00FF27');\n"
                         "INSERT INTO v (id) VALUES (2);\n"
                         "INSERT INTO v (id,at,day) VALUES (3,'0000-00-00 00:00:00','0000-00-00')"),
                 qPrintable(t->error()));
    }
    void cleanup() { t.reset(); }

    // Every column as Qt's driver gives it, NULLs and zero dates included;
    // decimals come as exact text.
    void valuesAsTheDriverGives()
    {
        const QString sql = "SELECT id,i,u,b,flag,d,r,day,at,tm,c,txt,bin FROM v WHERE id=?";
        PreparedLookup ours(t->db(), sql);
        QVERIFY2(ours.prepare(), qPrintable(ours.lastError().text()));
        QSqlQuery qt(t->db());
        QVERIFY(qt.prepare(sql));
        for (int id : {1, 2, 3}) {
            QVERIFY2(ours.exec({id}), qPrintable(ours.lastError().text()));
            qt.addBindValue(id);
            QVERIFY(qt.exec());
            QVERIFY(ours.next());
            QVERIFY(qt.next());
            for (int c = 0; c < 13; ++c) {
                const QVariant a = ours.value(c), b = qt.value(c);
                const QByteArray where = QByteArray::number(id) + "/" + QByteArray::number(c);
                QVERIFY2(a.isNull() == b.isNull(), where.constData());
                if (a.isNull())
                    continue;
                if (c == 5)
                    QCOMPARE(a.toDouble(), b.toDouble());
                else if (c == 12)
                    QCOMPARE(a.toByteArray(), b.toByteArray());
                else
                    QVERIFY2(a.toString() == b.toString(),
                             qPrintable(where + ": " + a.toString() + " / " + b.toString()));
            }
            QVERIFY(!ours.next());
        }
        QVERIFY(ours.exec({2}));
        QVERIFY(ours.next());
        QCOMPARE(ours.value(13), QVariant());
        QVERIFY(ours.exec({99}));
        QCOMPARE(ours.size(), 0);
        QVERIFY(!ours.next());
    }

    // Prepared once; each run is one execute, with no reset before it. A text
    // value is bound, so a quote in it is only a character.
    void oneRoundTripPerRun()
    {
        QVERIFY(t->exec("INSERT INTO v (id,c) VALUES (10,'a''b')"));
        PreparedLookup q(t->db(), "SELECT id FROM v WHERE c=?");
        const qlonglong prepared = counter(t->db(), "Com_stmt_prepare"),
                        executed = counter(t->db(), "Com_stmt_execute"),
                        reset = counter(t->db(), "Com_stmt_reset");
        for (int i = 0; i < 5; ++i) {
            QVERIFY2(q.exec({QString("a'b")}), qPrintable(q.lastError().text()));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 10);
        }
        QCOMPARE(counter(t->db(), "Com_stmt_prepare") - prepared, 1);
        QCOMPARE(counter(t->db(), "Com_stmt_execute") - executed, 5);
        QCOMPARE(counter(t->db(), "Com_stmt_reset") - reset, 0);
    }

    // The session killed under it: the driver reconnects and the statement is
    // sent again; a connection closed and opened again is a new handle.
    void survivesALostSession()
    {
        QSqlDatabase db = t->openExtra("lookup-reconnect", "MYSQL_OPT_RECONNECT=1");
        QVERIFY(db.isOpen());
        PreparedLookup q(db, "SELECT c FROM v WHERE id=?");
        QVERIFY(q.exec({1}));
        const qlonglong before = sessionId(db);
        QVERIFY(t->exec("KILL " + QString::number(before)));
        QVERIFY2(q.exec({1}), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("Молоко 3,2%"));
        const qlonglong after = sessionId(db);
        QVERIFY(after > 0 && after != before); // the kill landed

        db.close();
        QVERIFY(!q.exec({1}));
        QVERIFY(db.open());
        QVERIFY2(q.exec({1}), qPrintable(q.lastError().text()));
        QCOMPARE(q.size(), 1);
    }

    // The sync puts a new copy of a table in place by RENAME while the sale
    // window holds its statements.
    void seesATableSwappedIn()
    {
        PreparedLookup q(t->db(), "SELECT c FROM v WHERE id=?");
        QVERIFY(q.exec({1}));
        QVERIFY(t->exec("CREATE TABLE v_new LIKE v;\n"
                        "INSERT INTO v_new (id,c) VALUES (1,'Хліб');\n"
                        "RENAME TABLE v TO v_old, v_new TO v;\n"
                        "DROP TABLE v_old"));
        QVERIFY2(q.exec({1}), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("Хліб"));
    }

    // What the server refuses is reported, and a refusal while running is not
    // taken for a lost statement: it is not prepared again.
    void refusals()
    {
        PreparedLookup bad(t->db(), "SELECT nothing FROM v WHERE id=?");
        QVERIFY(!bad.prepare());
        QVERIFY(bad.lastError().text().contains("nothing"));
        QVERIFY(!bad.exec({1}));

        PreparedLookup q(t->db(), "SELECT (SELECT id FROM v) FROM v WHERE id=?");
        QVERIFY(!q.exec({1, 2}));
        QVERIFY(q.lastError().text().contains("2 values for 1 places"));
        const qlonglong prepared = counter(t->db(), "Com_stmt_prepare");
        QVERIFY(!q.exec({1})); // a subquery of several rows
        QCOMPARE(q.lastError().nativeErrorCode(), QString("1242"));
        QCOMPARE(counter(t->db(), "Com_stmt_prepare") - prepared, 0);
        QCOMPARE(q.size(), 0);

        QSqlDatabase none;
        PreparedLookup closed(none, "SELECT 1");
        QVERIFY(!closed.exec({}));
        QVERIFY(!closed.lastError().text().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPreparedLookup)
#include "test_preparedlookup.moc"
