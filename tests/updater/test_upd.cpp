// upd in a temporary application folder: what it installs from "zad", what
// it refuses, and that nothing outside the folder is touched.
#include <QtTest>
#include <QCryptographicHash>
#include <QProcess>

#include "testsupport.h"

namespace {

QByteArray digest(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestUpd : public QObject
{
    Q_OBJECT

    // Runs the folder's upd; its exit code, or -1.
    static int runUpd(zuvtest::TempAppDir &app)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(app.filePath("upd"), QStringList());
        if (!p.waitForStarted() || !p.waitForFinished(150000))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private slots:
    // A new file lands, a replaced one is kept as ".old" with its mode.
    void installsListedFiles()
    {
        zuvtest::TempAppDir app;
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(QDir(app.path()).mkdir("zad"));
        QVERIFY(writeFile(app.filePath("ZUVf"), "old build"));
        QVERIFY(QFile::setPermissions(app.filePath("ZUVf"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(writeFile(app.filePath("zad/ZUVf"), "new build"));
        QVERIFY(writeFile(app.filePath("zad/lanfiscal.so"), "driver"));
        QVERIFY(writeFile(app.filePath("zad/verified.lst"),
                          digest("new build") + " ZUVf\n" + digest("driver") + " lanfiscal.so\n"));
        QCOMPARE(runUpd(app), 0);
        QCOMPARE(readFile(app.filePath("ZUVf")), QByteArray("new build"));
        QCOMPARE(readFile(app.filePath("ZUVf.old")), QByteArray("old build"));
        QVERIFY(QFileInfo(app.filePath("ZUVf")).permissions() & QFile::ExeOwner);
        QCOMPARE(readFile(app.filePath("lanfiscal.so")), QByteArray("driver"));
        QVERIFY(!QFile::exists(app.filePath("zad/verified.lst")));
        // Nothing left to do: a second run changes nothing.
        QCOMPARE(runUpd(app), 0);
        QCOMPARE(readFile(app.filePath("ZUVf")), QByteArray("new build"));
    }

    // A list with any line not in the one format installs nothing.
    void malformedListInstallsNothing_data()
    {
        QTest::addColumn<QByteArray>("line");
        const QByteArray d = digest("payload");
        QTest::newRow("upper-case digest") << d.toUpper() + " payload";
        QTest::newRow("short digest") << d.left(63) + " payload";
        QTest::newRow("two spaces") << d + "  payload";
        QTest::newRow("trailing space") << d + " payload ";
        QTest::newRow("carriage return") << d + " payload\r";
        QTest::newRow("path separator") << d + " ../payload";
        QTest::newRow("sub-folder") << d + " sub/payload";
        QTest::newRow("backslash") << d + " sub\\payload";
        QTest::newRow("dot-dot") << d + " ..";
        QTest::newRow("no name") << d + " ";
        QTest::newRow("empty line in between") << QByteArray();
    }
    void malformedListInstallsNothing()
    {
        QFETCH(QByteArray, line);
        zuvtest::TempAppDir app;
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(QDir(app.path()).mkpath("zad/sub"));
        for (const char *n : {"zad/payload", "zad/other", "zad/sub/payload"})
            QVERIFY(writeFile(app.filePath(n), "payload"));
        QVERIFY(writeFile(app.filePath("zad/verified.lst"),
                          digest("payload") + " other\n" + line + "\n" + digest("payload") + " payload\n"));
        QCOMPARE(runUpd(app), 1);
        QVERIFY(!QFile::exists(app.filePath("other")));
        QVERIFY(!QFile::exists(app.filePath("payload")));
        QVERIFY(!QFileInfo::exists(QFileInfo(app.path()).absolutePath() + "/payload"));
        QVERIFY(QFile::exists(app.filePath("zad/verified.lst")));
    }

    // Entries that are refused one by one; the good one beside them is installed.
    void refusedEntries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("digest does not match") << "digest";
        QTest::newRow("link in zad") << "link";
        QTest::newRow("folder in zad named like the program's folder") << "folder";
        QTest::newRow("file in place of the program's folder") << "overFolder";
    }
    void refusedEntries()
    {
        QFETCH(QString, kind);
        zuvtest::TempAppDir app;
        QTemporaryDir outside;
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(QDir(app.path()).mkpath("zad"));
        QVERIFY(QDir(app.path()).mkpath("printer"));
        QVERIFY(writeFile(app.filePath("printer/default.so"), "installed driver"));
        QVERIFY(writeFile(app.filePath("zad/good"), "good"));
        QByteArray list = digest("good") + " good\n";
        QString name;
        if (kind == "digest") {
            name = "ZUVb";
            QVERIFY(writeFile(app.filePath("zad/ZUVb"), "tampered"));
            list += digest("signed build") + " ZUVb\n";
        } else if (kind == "link") {
            // A later append to the log would write outside the folder.
            name = "ZUVf.log";
            QVERIFY(writeFile(outside.filePath("target"), "outside"));
            QVERIFY(QFile::link(outside.filePath("target"), app.filePath("zad/ZUVf.log")));
            list += digest("outside") + " ZUVf.log\n";
        } else if (kind == "folder") {
            name = "printer";
            QVERIFY(QDir(app.path()).mkpath("zad/printer"));
            list += digest("") + " printer\n";
        } else {
            name = "printer";
            QVERIFY(writeFile(app.filePath("zad/printer"), "file"));
            list += digest("file") + " printer\n";
        }
        QVERIFY(writeFile(app.filePath("zad/verified.lst"), list));
        QCOMPARE(runUpd(app), 1);
        QCOMPARE(readFile(app.filePath("good")), QByteArray("good"));
        QVERIFY(!QFileInfo(app.filePath(name + ".old")).exists());
        QCOMPARE(readFile(app.filePath("printer/default.so")), QByteArray("installed driver"));
        QCOMPARE(readFile(outside.filePath("target")), kind == "link" ? QByteArray("outside") : QByteArray("<missing>"));
        if (kind == "link" || kind == "digest")
            QVERIFY(!QFileInfo(app.filePath(name)).exists() && !QFileInfo(app.filePath(name)).isSymLink());
        QVERIFY(QFile::exists(app.filePath("zad/verified.lst")));
    }
};

QTEST_GUILESS_MAIN(TestUpd)
#include "test_upd.moc"
