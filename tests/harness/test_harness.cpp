// The harness turns faults that would hang a test into quick failures.
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTest>

#include "testsupport.h"

class TestHarness : public QObject
{
    Q_OBJECT
private slots:
    // A box nobody answers fails its test, naming the text; the next one runs.
    void unansweredBoxFails()
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        p.start(ZUV_UNANSWERED_BOX, QStringList());
        QVERIFY(p.waitForStarted());
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAll());
        QVERIFY2(p.exitCode() != 0, qPrintable(out));
        QVERIFY2(out.contains("FAIL!  : UnansweredBox::boxNobodyAnswers()"), qPrintable(out));
        QVERIFY2(out.contains("Несподіване вікно 42"), qPrintable(out));
        QVERIFY2(out.contains("PASS   : UnansweredBox::nextTestRuns()"), qPrintable(out));
        QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
    }

    // A transaction left open: the next writer of its row gives up quickly.
    void strayLockFailsFast()
    {
        zuvtest::TestDatabase tdb;
        QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
        QVERIFY(tdb.exec("CREATE TABLE t (id INT PRIMARY KEY, v INT) ENGINE=InnoDB;\n"
                         "INSERT INTO t VALUES (1,0)"));
        QSqlDatabase other = tdb.openExtra("stray_" + tdb.name());
        QSqlQuery hold(tdb.db());
        QVERIFY(hold.exec("START TRANSACTION") && hold.exec("UPDATE t SET v=1 WHERE id=1"));
        QSqlQuery q(other);
        QElapsedTimer t;
        t.start();
        QVERIFY(!q.exec("UPDATE t SET v=2 WHERE id=1"));
        QCOMPARE(q.lastError().nativeErrorCode(), QString("1205"));
        QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(hold.exec("ROLLBACK"));
    }
};

QTEST_MAIN(TestHarness)
#include "test_harness.moc"
