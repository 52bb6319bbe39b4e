// upd in a temporary application folder: it installs only what the signed
// manifest lists with the digest the file has, only regular files, and
// touches nothing outside the folder.
#include <QtTest>
#include <QProcess>

#include "updfixture.h"

using namespace updtest;

class TestUpd : public QObject
{
    Q_OBJECT

    Key key;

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

    // An application folder with upd and the chain's public key.
    void prepare(zuvtest::TempAppDir &app)
    {
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(QDir(app.path()).mkpath("zad"));
        QSettings(app.iniPath(), QSettings::IniFormat).setValue("UPDATER/PUBLIC_KEY", QString::fromLatin1(key.pub));
    }

    // A signed manifest of (path, content) in zad and the updater's list.
    void publish(zuvtest::TempAppDir &app, const QList<QPair<QString, QByteArray>> &files, const QByteArray &list,
                 const QByteArray &signingKey = QByteArray(), const QByteArray &head = "ZUV-MANIFEST 2\nrelease 1\n")
    {
        QByteArray text = head;
        for (const auto &f : files)
            text += digest(f.second) + ' ' + QByteArray::number(f.second.size()) + ' ' + f.first.toLatin1() + '\n';
        QVERIFY(writeFile(app.filePath("zad/manifest.lst"), text));
        QVERIFY(writeFile(app.filePath("zad/manifest.sig"),
                          UpdManifest::sign(text, signingKey.isEmpty() ? key.sec : signingKey) + '\n'));
        QVERIFY(writeFile(app.filePath("zad/verified.lst"), list));
    }

private slots:
    // New files land (also in a sub-folder), a replaced one is kept as ".old" with its mode.
    void installsListedFiles()
    {
        zuvtest::TempAppDir app;
        prepare(app);
        QVERIFY(writeFile(app.filePath("ZUVf"), "old build"));
        QVERIFY(QFile::setPermissions(app.filePath("ZUVf"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(writeFile(app.filePath("weight/vagar.so"), "old scale"));
        for (const char *n : {"zad/ZUVf", "zad/printer/lanfiscal.so", "zad/weight/vagar.so"})
            QVERIFY(writeFile(app.filePath(n), QByteArray(n).mid(4)));
        publish(app, {{"ZUVf", "ZUVf"}, {"printer/lanfiscal.so", "printer/lanfiscal.so"},
                      {"weight/vagar.so", "weight/vagar.so"}},
                digest("ZUVf") + " ZUVf\n" + digest("printer/lanfiscal.so") + " printer/lanfiscal.so\n"
                    + digest("weight/vagar.so") + " weight/vagar.so\n");
        QCOMPARE(runUpd(app), 0);
        QCOMPARE(readFile(app.filePath("ZUVf")), QByteArray("ZUVf"));
        QCOMPARE(readFile(app.filePath("ZUVf.old")), QByteArray("old build"));
        QVERIFY(QFileInfo(app.filePath("ZUVf")).permissions() & QFile::ExeOwner);
        QCOMPARE(readFile(app.filePath("printer/lanfiscal.so")), QByteArray("printer/lanfiscal.so"));
        QCOMPARE(readFile(app.filePath("weight/vagar.so")), QByteArray("weight/vagar.so"));
        QCOMPARE(readFile(app.filePath("weight/vagar.so.old")), QByteArray("old scale"));
        QVERIFY(!QFile::exists(app.filePath("zad/verified.lst")));
        // Nothing left to do: a second run changes nothing.
        QCOMPARE(runUpd(app), 0);
        QCOMPARE(readFile(app.filePath("ZUVf")), QByteArray("ZUVf"));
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
        QTest::newRow("path separator upwards") << d + " ../payload";
        QTest::newRow("two folder levels") << d + " a/b/payload";
        QTest::newRow("backslash") << d + " sub\\payload";
        QTest::newRow("dot-dot") << d + " ..";
        QTest::newRow("no name") << d + " ";
        QTest::newRow("empty line in between") << QByteArray();
    }
    void malformedListInstallsNothing()
    {
        QFETCH(QByteArray, line);
        zuvtest::TempAppDir app;
        prepare(app);
        for (const char *n : {"zad/payload", "zad/other"})
            QVERIFY(writeFile(app.filePath(n), "payload"));
        publish(app, {{"other", "payload"}, {"payload", "payload"}},
                digest("payload") + " other\n" + line + "\n" + digest("payload") + " payload\n");
        QCOMPARE(runUpd(app), 1);
        QVERIFY(!QFile::exists(app.filePath("other")));
        QVERIFY(!QFile::exists(app.filePath("payload")));
        QVERIFY(!QFileInfo::exists(QFileInfo(app.path()).absolutePath() + "/payload"));
        QVERIFY(QFile::exists(app.filePath("zad/verified.lst")));
    }

    // Without the chain's signature nothing at all is installed.
    void unsignedInstallsNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("signed by another key") << "otherKey";
        QTest::newRow("manifest altered after signing") << "altered";
        QTest::newRow("no public key configured") << "noKey";
        QTest::newRow("no signature") << "noSig";
    }
    void unsignedInstallsNothing()
    {
        QFETCH(QString, kind);
        zuvtest::TempAppDir app;
        prepare(app);
        QVERIFY(writeFile(app.filePath("zad/ZUVb"), "evil"));
        publish(app, {{"ZUVb", "evil"}}, digest("evil") + " ZUVb\n", kind == "otherKey" ? Key().sec : QByteArray());
        if (kind == "altered")
            QVERIFY(writeFile(app.filePath("zad/manifest.lst"),
                              "ZUV-MANIFEST 2\nrelease 1\n" + digest("evil") + " 4 ZUVb\n" + digest("more") + " 4 ZUVf\n"));
        if (kind == "noKey")
            QSettings(app.iniPath(), QSettings::IniFormat).remove("UPDATER/PUBLIC_KEY");
        if (kind == "noSig")
            QVERIFY(QFile::remove(app.filePath("zad/manifest.sig")));
        QCOMPARE(runUpd(app), 1);
        QVERIFY(!QFile::exists(app.filePath("ZUVb")));
    }

    // One entry refused: nothing of the release is installed, not even the
    // good entry listed before it.
    void refusedEntries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("digest does not match") << "digest";
        QTest::newRow("not in the manifest") << "unlisted";
        QTest::newRow("other digest in the manifest") << "otherDigest";
        QTest::newRow("link in zad") << "link";
        QTest::newRow("folder in zad named like the program's folder") << "folder";
        QTest::newRow("file in place of the program's folder") << "overFolder";
        QTest::newRow("program's sub-folder is a link") << "linkedFolder";
    }
    void refusedEntries()
    {
        QFETCH(QString, kind);
        zuvtest::TempAppDir app;
        QTemporaryDir outside;
        prepare(app);
        QVERIFY(writeFile(app.filePath("printer/default.so"), "installed driver"));
        QVERIFY(writeFile(app.filePath("zad/good"), "good"));
        QList<QPair<QString, QByteArray>> files{{"good", "good"}};
        QByteArray list = digest("good") + " good\n";
        QString name;
        if (kind == "digest") {
            name = "ZUVb";
            QVERIFY(writeFile(app.filePath("zad/ZUVb"), "tampered"));
            files << qMakePair(name, QByteArray("signed build"));
            list += digest("signed build") + " ZUVb\n";
        } else if (kind == "unlisted") {
            name = "ZUVb";
            QVERIFY(writeFile(app.filePath("zad/ZUVb"), "extra"));
            list += digest("extra") + " ZUVb\n";
        } else if (kind == "otherDigest") {
            name = "ZUVb";
            QVERIFY(writeFile(app.filePath("zad/ZUVb"), "extra"));
            files << qMakePair(name, QByteArray("signed build"));
            list += digest("extra") + " ZUVb\n";
        } else if (kind == "link") {
            // A later append to the log would write outside the folder.
            name = "ZUVf.log";
            QVERIFY(writeFile(outside.filePath("target"), "outside"));
            QVERIFY(QFile::link(outside.filePath("target"), app.filePath("zad/ZUVf.log")));
            files << qMakePair(name, QByteArray("outside"));
            list += digest("outside") + " ZUVf.log\n";
        } else if (kind == "folder") {
            name = "printer";
            QVERIFY(QDir(app.path()).mkpath("zad/printer"));
            files << qMakePair(name, QByteArray());
            list += digest("") + " printer\n";
        } else if (kind == "overFolder") {
            name = "printer";
            QVERIFY(writeFile(app.filePath("zad/printer"), "file"));
            files << qMakePair(name, QByteArray("file"));
            list += digest("file") + " printer\n";
        } else {
            name = "weight/vagar.so";
            QVERIFY(QFile::link(outside.path(), app.filePath("weight")));
            QVERIFY(writeFile(app.filePath("zad/weight/vagar.so"), "scale"));
            files << qMakePair(name, QByteArray("scale"));
            list += digest("scale") + " weight/vagar.so\n";
        }
        publish(app, files, list);
        QCOMPARE(runUpd(app), 1);
        QVERIFY(!QFileInfo::exists(app.filePath("good")));
        QCOMPARE(readFile(app.filePath("zad/good")), QByteArray("good"));
        QVERIFY(!QFileInfo(app.filePath(name + ".old")).exists());
        QVERIFY(!QFileInfo::exists(app.filePath("release.installed")));
        QCOMPARE(readFile(app.filePath("printer/default.so")), QByteArray("installed driver"));
        QCOMPARE(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 kind == "link" ? QStringList{"target"} : QStringList());
        if (kind != "folder" && kind != "overFolder" && kind != "linkedFolder")
            QVERIFY(!QFileInfo(app.filePath(name)).exists() && !QFileInfo(app.filePath(name)).isSymLink());
        QVERIFY(QFile::exists(app.filePath("zad/verified.lst")));
    }

    // Release 2 installed over release 1, then release 3 offered: a.txt and
    // sub/b.txt. Whatever stops one of them (a link for zad/sub, a folder in
    // the way of b's copy, a.txt in the way when its ".old" is kept) leaves
    // the whole folder at release 2 with release 1 as ".old", run after run;
    // once the fault is gone release 3 goes in whole, release 2 as ".old".
    void wholeReleaseOrNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("zad/sub is a link") << "linkedSub";
        QTest::newRow("b.txt listed twice") << "twice";
        QTest::newRow("the copy of b.txt cannot be made") << "copyBlocked";
        QTest::newRow("b.txt cannot be put in place") << "commitBlocked";
    }
    void wholeReleaseOrNothing()
    {
        QFETCH(QString, fault);
        zuvtest::TempAppDir app;
        QTemporaryDir outside;
        prepare(app);
        const QList<QPair<QString, QByteArray>> files{{"a.txt", "a3"}, {"sub/b.txt", "b3"}};
        const QByteArray list = digest("a3") + " a.txt\n" + digest("b3") + " sub/b.txt\n";
        auto releaseTwo = [&] {
            QCOMPARE(readFile(app.filePath("a.txt")), QByteArray("a2"));
            QCOMPARE(readFile(app.filePath("a.txt.old")), QByteArray("a1"));
            QCOMPARE(readFile(app.filePath("sub/b.txt")), QByteArray("b2"));
            QCOMPARE(readFile(app.filePath("sub/b.txt.old")), QByteArray("b1"));
            QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));
            QCOMPARE(QDir(app.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                     QStringList({"ZUV.ini", "a.txt", "a.txt.old", "release.installed", "sub", "upd", "zad"}));
            QCOMPARE(QDir(app.filePath("sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                     QStringList({"b.txt", "b.txt.old"}));
        };
        for (const auto &f : {qMakePair(QString("a.txt"), QByteArray("a2")), qMakePair(QString("a.txt.old"), QByteArray("a1")),
                              qMakePair(QString("sub/b.txt"), QByteArray("b2")), qMakePair(QString("sub/b.txt.old"), QByteArray("b1")),
                              qMakePair(QString("release.installed"), QByteArray("2\n"))})
            QVERIFY(writeFile(app.filePath(f.first), f.second));
        QVERIFY(writeFile(app.filePath("zad/a.txt"), "a3"));
        if (fault == "linkedSub") {
            QVERIFY(writeFile(outside.filePath("b.txt"), "b3"));
            QVERIFY(QFile::link(outside.path(), app.filePath("zad/sub")));
        } else {
            QVERIFY(writeFile(app.filePath("zad/sub/b.txt"), "b3"));
        }
        // What is in the way, as a folder: a rename or a copy onto a folder fails.
        const QString blocker = fault == "copyBlocked" ? "sub/b.txt~new" : "sub/b.txt~prev";
        if (fault == "copyBlocked" || fault == "commitBlocked")
            QVERIFY(writeFile(app.filePath(blocker + "/keep"), "x"));
        publish(app, files, fault == "twice" ? list + digest("b3") + " sub/b.txt\n" : list,
                QByteArray(), "ZUV-MANIFEST 2\nrelease 3\n");

        for (int run = 0; run < 2; ++run) {
            QCOMPARE(runUpd(app), 1);
            if (fault == "copyBlocked" || fault == "commitBlocked") {
                QVERIFY(QDir(app.path()).rename(blocker, "zad/blocker"));
                releaseTwo();
                QVERIFY(QDir(app.path()).rename("zad/blocker", blocker));
            } else {
                releaseTwo();
            }
            QVERIFY(QFile::exists(app.filePath("zad/verified.lst")));
        }

        // The fault mended: release 3 whole, release 2 kept.
        if (fault == "linkedSub") {
            QVERIFY(QFile::remove(app.filePath("zad/sub")));
            QVERIFY(writeFile(app.filePath("zad/sub/b.txt"), "b3"));
        } else if (fault == "twice") {
            QVERIFY(writeFile(app.filePath("zad/verified.lst"), list));
        } else {
            QVERIFY(QDir(app.filePath(blocker)).removeRecursively());
        }
        QCOMPARE(runUpd(app), 0);
        QCOMPARE(readFile(app.filePath("a.txt")), QByteArray("a3"));
        QCOMPARE(readFile(app.filePath("a.txt.old")), QByteArray("a2"));
        QCOMPARE(readFile(app.filePath("sub/b.txt")), QByteArray("b3"));
        QCOMPARE(readFile(app.filePath("sub/b.txt.old")), QByteArray("b2"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("3\n"));
        QCOMPARE(QDir(app.filePath("sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                 QStringList({"b.txt", "b.txt.old"}));
        QVERIFY(!QFileInfo::exists(app.filePath("zad/verified.lst")));
        QVERIFY(!QFileInfo::exists(app.filePath("zad/upd~installing")));
    }

    // A run cut off while it put release 3 in place (a.txt in, its ".old"
    // release 2; c.txt new and in; b.txt not yet): the next run completes the
    // release and keeps release 2 as every ".old".
    void cutOffRunIsCompleted()
    {
        zuvtest::TempAppDir app;
        prepare(app);
        for (const auto &f : {qMakePair(QString("a.txt"), QByteArray("a3")), qMakePair(QString("a.txt.old"), QByteArray("a2")),
                              qMakePair(QString("b.txt"), QByteArray("b2")), qMakePair(QString("b.txt.old"), QByteArray("b1")),
                              qMakePair(QString("b.txt~new"), QByteArray("b3")), qMakePair(QString("c.txt"), QByteArray("c3")),
                              qMakePair(QString("release.installed"), QByteArray("2\n")),
                              qMakePair(QString("zad/upd~installing"), QByteArray("3\n")),
                              qMakePair(QString("zad/a.txt"), QByteArray("a3")), qMakePair(QString("zad/b.txt"), QByteArray("b3")),
                              qMakePair(QString("zad/c.txt"), QByteArray("c3"))})
            QVERIFY(writeFile(app.filePath(f.first), f.second));
        publish(app, {{"a.txt", "a3"}, {"b.txt", "b3"}, {"c.txt", "c3"}},
                digest("a3") + " a.txt\n" + digest("b3") + " b.txt\n" + digest("c3") + " c.txt\n", QByteArray(),
                "ZUV-MANIFEST 2\nrelease 3\n");
        QCOMPARE(runUpd(app), 0);
        for (const char *name : {"a", "b", "c"}) {
            QCOMPARE(readFile(app.filePath(QString(name) + ".txt")), QByteArray(name) + "3");
            QCOMPARE(readFile(app.filePath(QString(name) + ".txt.old")),
                     QByteArray(*name == 'c' ? "<missing>" : QByteArray(name) + "2"));
        }
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("3\n"));
        QVERIFY(!QFileInfo::exists(app.filePath("b.txt~new")));
        QVERIFY(!QFileInfo::exists(app.filePath("zad/upd~installing")));
    }

    // zuv-sign signs a folder whole or refuses it, naming what it cannot
    // sign; a refused folder gets no manifest.
    void signRefusesWhatItCannotSign_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named"); // in the refusal; "" when signed
        QTest::newRow("file two levels deep") << "deep" << "sub/deeper";
        QTest::newRow("link to a file") << "fileLink" << "link.so";
        QTest::newRow("link in a sub-folder") << "subLink" << "sub/link.so";
        QTest::newRow("link to a folder") << "dirLink" << "linked";
        QTest::newRow("named pipe") << "fifo" << "pipe";
        QTest::newRow("name not plain") << "name" << "sub/a b";
        QTest::newRow("hidden file signed") << "hidden" << "";
    }
    void signRefusesWhatItCannotSign()
    {
        QFETCH(QString, kind);
        QFETCH(QString, named);
        QTemporaryDir root;
        QTemporaryDir outside;
        const QString folder = root.filePath("deb64");
        QVERIFY(writeFile(QDir(folder).filePath("ZUVf"), "build"));
        QVERIFY(writeFile(QDir(folder).filePath("sub/ok.so"), "driver"));
        QVERIFY(writeFile(outside.filePath("target.so"), "outside"));
        if (kind == "deep")
            QVERIFY(writeFile(QDir(folder).filePath("sub/deeper/x.so"), "deep"));
        else if (kind == "fileLink")
            QVERIFY(QFile::link(outside.filePath("target.so"), QDir(folder).filePath("link.so")));
        else if (kind == "subLink")
            QVERIFY(QFile::link(outside.filePath("target.so"), QDir(folder).filePath("sub/link.so")));
        else if (kind == "dirLink")
            QVERIFY(QFile::link(outside.path(), QDir(folder).filePath("linked")));
        else if (kind == "fifo")
            QCOMPARE(QProcess::execute("mkfifo", {QDir(folder).filePath("pipe")}), 0);
        else if (kind == "name")
            QVERIFY(writeFile(QDir(folder).filePath("sub/a b"), "x"));
        else
            QVERIFY(writeFile(QDir(folder).filePath(".hidden"), "hidden"));
        QVERIFY(writeFile(root.filePath("chain.key"), key.sec + '\n'));
        QProcess tool;
        tool.start(zuvtest::buildAppDir() + "/../tools/zuv-sign", {"sign", root.filePath("chain.key"), folder, "4"});
        QVERIFY(tool.waitForFinished(10000));
        const QByteArray err = tool.readAllStandardError();
        if (named.isEmpty()) {
            QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, err.constData());
            QCOMPARE(readFile(QDir(folder).filePath("manifest.lst")),
                     "ZUV-MANIFEST 2\nrelease 4\n" + digest("hidden") + " 6 .hidden\n" + digest("build") + " 5 ZUVf\n"
                         + digest("driver") + " 6 sub/ok.so\n");
        } else {
            QVERIFY(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() != 0);
            QVERIFY2(err.contains(": " + named.toUtf8() + "\n"), err.constData());
            QVERIFY(!QFileInfo::exists(QDir(folder).filePath("manifest.lst")));
            QVERIFY(!QFileInfo::exists(QDir(folder).filePath("manifest.sig")));
        }
    }

    // Updates only go forward: a release is recorded once installed; the
    // same one offered again is left alone (exit 0, nothing replaced), an
    // older one or a manifest without a release is refused.
    void forwardOnly_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("record"); // release.installed before the run; "-" none
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("installs");
        QTest::addColumn<bool>("listStays"); // refused for a fault someone has to look at
        const auto row = [](const char *name, const char *head, const char *record, int code, bool installs,
                            bool stays) {
            QTest::newRow(name) << QByteArray(head) << QByteArray(record) << code << installs << stays;
        };
        row("first release", "ZUV-MANIFEST 2\nrelease 1\n", "-", 0, true, false);
        row("newer release", "ZUV-MANIFEST 2\nrelease 8\n", "7\n", 0, true, false);
        row("same release again", "ZUV-MANIFEST 2\nrelease 7\n", "7\n", 0, false, false);
        row("older release", "ZUV-MANIFEST 2\nrelease 6\n", "7\n", 1, false, false);
        row("no release line", "ZUV-MANIFEST 2\n", "-", 1, false, true);
        row("release 0", "ZUV-MANIFEST 2\nrelease 0\n", "-", 1, false, true);
        row("manifest of the old format", "ZUV-MANIFEST 1\n", "-", 1, false, true);
        row("record not a number", "ZUV-MANIFEST 2\nrelease 9\n", "7x\n", 1, false, true);
    }
    void forwardOnly()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, record);
        QFETCH(int, exitCode);
        QFETCH(bool, installs);
        QFETCH(bool, listStays);
        zuvtest::TempAppDir app;
        prepare(app);
        QVERIFY(writeFile(app.filePath("ZUVf"), "installed build"));
        if (record != "-")
            QVERIFY(writeFile(app.filePath("release.installed"), record));
        QVERIFY(writeFile(app.filePath("zad/ZUVf"), "offered build"));
        publish(app, {{"ZUVf", "offered build"}}, digest("offered build") + " ZUVf\n", QByteArray(), head);
        QCOMPARE(runUpd(app), exitCode);
        QCOMPARE(readFile(app.filePath("ZUVf")), QByteArray(installs ? "offered build" : "installed build"));
        QCOMPARE(QFile::exists(app.filePath("ZUVf.old")), installs);
        const QByteArray release = head.mid(head.indexOf("release ") + 8).trimmed();
        QCOMPARE(readFile(app.filePath("release.installed")),
                 installs ? release + "\n" : record == "-" ? QByteArray("<missing>") : record);
        // A release not newer than the installed one is done with.
        QCOMPARE(QFile::exists(app.filePath("zad/verified.lst")), listStays);
    }

    // Installed, then a replay of the same release, then of an older one
    // that was installed before: neither changes the program again.
    void downgradeAndReplay()
    {
        zuvtest::TempAppDir app;
        prepare(app);
        auto offer = [&](int release, const QByteArray &build) {
            QVERIFY(writeFile(app.filePath("zad/ZUVb"), build));
            publish(app, {{"ZUVb", build}}, digest(build) + " ZUVb\n", QByteArray(),
                    "ZUV-MANIFEST 2\nrelease " + QByteArray::number(release) + "\n");
        };
        offer(1, "release one");
        QCOMPARE(runUpd(app), 0);
        offer(2, "release two");
        QCOMPARE(runUpd(app), 0);
        QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("release two"));
        QCOMPARE(readFile(app.filePath("ZUVb.old")), QByteArray("release one"));
        offer(2, "release two");
        QCOMPARE(runUpd(app), 0);
        offer(1, "release one");
        QCOMPARE(runUpd(app), 1);
        QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("release two"));
        QCOMPARE(readFile(app.filePath("ZUVb.old")), QByteArray("release one"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));
    }
};

QTEST_GUILESS_MAIN(TestUpd)
#include "test_upd.moc"
