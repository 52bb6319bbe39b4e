// upd in a temporary application folder: it installs only what the signed
// manifest lists with the digest the file has, only regular files, and
// touches nothing outside the folder.
#include <QByteArray>
#include <QChar>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QMessageLogContext>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <pwd.h>
#include <thread>
#include <tuple>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updfixture.h"
#include "updinstall.h"

using namespace updtest;

namespace {

// Release 2 of the cut-off installs: f00-f39 and sub/f40-f44 were in
// release 1 (the even ones with release 0 kept as ".old"); f45-f47 and the
// folder extra with f48-f49 are new.
const int kStepFiles = 50;
const QByteArray kFolder = "<folder>";

QString stepPath(int i)
{
    const QString name = QString("f%1.bin").arg(i, 2, 10, QChar('0'));
    return i >= 48 ? "extra/" + name : i >= 40 && i < 45 ? "sub/" + name : name;
}

QByteArray stepContent(int i, int release)
{
    return "release " + QByteArray::number(release) + " of file " + QByteArray::number(i) + "\n";
}

// The signed manifest (text, signature) of release 1 and 2 of the cut-off
// installs, as kept beside the record.
QMap<int, QPair<QByteArray, QByteArray>> keptManifest;

// Release r whole in the folder: every file, every ".old", the record and
// its signed manifest, and nothing besides (zad, upd and ZUV.ini aside).
QMap<QString, QByteArray> wholeRelease(int r)
{
    QMap<QString, QByteArray> out{{"release.installed", QByteArray::number(r) + "\n"},
                                  {"release.lst", keptManifest[r].first},
                                  {"release.sig", keptManifest[r].second},
                                  {"sub", kFolder}};
    if (r == 2)
        out["extra"] = kFolder;
    for (int i = 0; i < kStepFiles; ++i) {
        const bool inOne = i < 45;
        if (r == 1 && !inOne)
            continue;
        out[stepPath(i)] = stepContent(i, r);
        if (r == 2 ? inOne : i % 2 == 0)
            out[stepPath(i) + ".old"] = stepContent(i, r - 1);
    }
    return out;
}

QMap<QString, QByteArray> folderContent(const QString &path)
{
    QMap<QString, QByteArray> out;
    const QDir dir(path);
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = dir.relativeFilePath(it.next());
        if (rel == "zad" || rel.startsWith("zad/") || rel == "upd" || rel == "ZUV.ini" || rel == "upd.log")
            continue;
        out[rel] = it.fileInfo().isDir() ? kFolder : readFile(it.filePath());
    }
    return out;
}

// The folder as a kill before each change on disk leaves it: taken by the
// step counter as hard links (upd never writes into a file that exists, it
// creates and renames), one folder per step under cuts.
QString cutFrom;
QString cutsRoot;
int cutsTaken = 0;

bool linkTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo &e : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString dst = QDir(to).filePath(e.fileName());
        if (e.isDir() ? !linkTree(e.filePath(), dst)
                      : ::link(QFile::encodeName(e.filePath()).constData(), QFile::encodeName(dst).constData()) != 0)
            return false;
    }
    return true;
}

// A folder put in the way of f30.bin's commit once f20.bin is in place:
// the install is taken back from there.
bool blockLateCommit = false;
const char kBlocker[] = "f30.bin~prev";

void takeCut()
{
    if (blockLateCommit && readFile(cutFrom + "/f20.bin") == stepContent(20, 2)) {
        blockLateCommit = false;
        if (!QDir(cutFrom).mkdir(kBlocker))
            qFatal("cannot block the commit");
    }
    if (!linkTree(cutFrom, cutsRoot + "/" + QString::number(++cutsTaken)))
        qFatal("cannot take the folder at step %d", cutsTaken);
}

QStringList heard;

// A file of the folder put aside for a link to swapTarget at the install's
// first step, once the release was judged with the file in place.
QString swapFile;
QString swapTarget;

void swapForALink()
{
    if (QFileInfo(swapFile).isSymLink())
        return;
    if (!QFile::remove(swapFile) || !QFile::link(swapTarget, swapFile))
        qFatal("cannot put a link in place of %s", qPrintable(swapFile));
}

// Another user's tries while the install makes a file: its bytes written,
// its final mode not yet given. The user opens that file for writing and
// makes a file in every folder of the application folder; what it got
// into is named in otherUserWrote.
QString probedRoot;
QStringList probedFiles;
QStringList otherUserWrote;

void tryAsAnotherUser(const QString &path)
{
    probedFiles << QDir(probedRoot).relativeFilePath(path);
    const auto tryOne = [](const QString &p, bool folder) {
        const OtherUser got = otherUserWrites(p, folder);
        if (got != OtherUser::Refused)
            otherUserWrote << QString("%1 %2 (%3)").arg(folder ? "folder" : "file", p).arg(int(got));
    };
    tryOne(path, false);
    tryOne(probedRoot, true);
    QDirIterator folders(probedRoot, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                         QDirIterator::Subdirectories);
    while (folders.hasNext())
        tryOne(folders.next(), true);
}

// A change to printer/ met by the commit, made once `changedAfter` holds
// its new content (at the install's next step): its staged copy gone, the
// folder swapped for a link to `changeTarget`, or that folder bound on it.
QString changeApp;
QString changedAfter;
QString change;
QString changeTarget;
Mounts *changeMounts = nullptr;
bool changed = false;

void changeAtTheCommit()
{
    const QDir app(changeApp);
    if (changed || readFile(app.filePath(changedAfter)) != changedAfter.toLatin1() + " 2")
        return;
    changed = true;
    const QString printer = app.filePath("printer");
    const bool done = change == "copyGone" ? QFile::remove(printer + "/b.so~new")
                      : change == "mount"  ? changeMounts->bind(changeTarget, printer)
                                           : QDir().rename(printer, printer + ".moved") && QFile::link(changeTarget, printer);
    if (!done)
        qFatal("cannot change printer/ at the commit");
}

// A file beside the test's application folder, that a path of a journal
// must never reach.
QString victimName()
{
    return QString("zuv-upd-victim-%1.bin").arg(QCoreApplication::applicationPid());
}

QByteArray difference(const QMap<QString, QByteArray> &now, const QMap<QString, QByteArray> &expected)
{
    QStringList out;
    for (auto it = now.begin(); it != now.end(); ++it)
        if (expected.value(it.key()) != it.value())
            out << it.key() + "=" + QString::fromLatin1(it.value().trimmed());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (!now.contains(it.key()))
            out << it.key() + " missing";
    return out.join(", ").toUtf8();
}

} // namespace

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

    // An application folder with upd, the chain's public key and the
    // record of the installed release ("-": none); a release number comes
    // with its signed manifest kept beside it and its file build.txt.
    void prepare(zuvtest::TempAppDir &app, const QByteArray &record = "1\n")
    {
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(QDir(app.path()).mkpath("zad"));
        QSettings(app.iniPath(), QSettings::IniFormat).setValue("UPDATER/PUBLIC_KEY", QString::fromLatin1(key.pub));
        quint64 release = 0;
        if (UpdManifest::parseRelease(QString::fromLatin1(record).chopped(1), &release))
            QVERIFY(installRelease(key, app.path(), {{"build.txt", "build of release " + record}}, release));
        else if (record != "-")
            QVERIFY(writeFile(app.filePath("release.installed"), record));
    }

    // The signed manifest text of (path, content).
    static QByteArray manifestText(const QList<QPair<QString, QByteArray>> &files, const QByteArray &head)
    {
        QByteArray text = head;
        for (const auto &f : files)
            text += digest(f.second) + ' ' + QByteArray::number(f.second.size()) + ' ' + f.first.toLatin1() + '\n';
        return text;
    }

    // A signed manifest of (path, content) in zad and the updater's list.
    void publish(zuvtest::TempAppDir &app, const QList<QPair<QString, QByteArray>> &files, const QByteArray &list,
                 const QByteArray &signingKey = QByteArray(), const QByteArray &head = "ZUV-MANIFEST 2\nrelease 2\n")
    {
        const QByteArray text = manifestText(files, head);
        QVERIFY(writeFile(app.filePath("zad/manifest.lst"), text));
        QVERIFY(writeFile(app.filePath("zad/manifest.sig"),
                          UpdManifest::sign(text, signingKey.isEmpty() ? key.sec : signingKey) + '\n'));
        QVERIFY(writeFile(app.filePath("zad/verified.lst"), list));
    }

    // The signed manifest of an installed release kept beside it.
    void keep(zuvtest::TempAppDir &app, const QList<QPair<QString, QByteArray>> &files, int release,
              const QByteArray &signingKey = QByteArray())
    {
        const QByteArray text = manifestText(files, "ZUV-MANIFEST 2\nrelease " + QByteArray::number(release) + "\n");
        QVERIFY(writeFile(app.filePath("release.lst"), text));
        QVERIFY(writeFile(app.filePath("release.sig"),
                          UpdManifest::sign(text, signingKey.isEmpty() ? key.sec : signingKey) + '\n'));
    }

private slots:
    // New files land (also in a sub-folder), a replaced one is kept as ".old"
    // and its mode goes on; a new file's mode is the one of its kind
    // (newFileModes).
    void installsListedFiles()
    {
        zuvtest::TempAppDir app;
        prepare(app);
        const QByteArray program = QByteArray("\x7f" "ELF", 4) + " program";
        QVERIFY(writeFile(app.filePath("ZUVf"), "old build"));
        QVERIFY(QFile::setPermissions(app.filePath("ZUVf"), QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(writeFile(app.filePath("weight/vagar.so"), "old scale"));
        for (const char *n : {"zad/printer/lanfiscal.so", "zad/weight/vagar.so"})
            QVERIFY(writeFile(app.filePath(n), QByteArray(n).mid(4)));
        const QFile::Permissions fetched = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup;
        for (const char *n : {"zad/ZUVf", "zad/cloak-tool"})
            QVERIFY(writeFile(app.filePath(n), program));
        for (const char *n : {"zad/ZUVf", "zad/cloak-tool", "zad/printer/lanfiscal.so"})
            QVERIFY(QFile::setPermissions(app.filePath(n), fetched));
        publish(app, {{"ZUVf", program}, {"cloak-tool", program}, {"printer/lanfiscal.so", "printer/lanfiscal.so"},
                      {"weight/vagar.so", "weight/vagar.so"}},
                digest(program) + " ZUVf\n" + digest(program) + " cloak-tool\n" + digest("printer/lanfiscal.so")
                    + " printer/lanfiscal.so\n" + digest("weight/vagar.so") + " weight/vagar.so\n");
        QCOMPARE(runUpd(app), 0);
        QCOMPARE(readFile(app.filePath("ZUVf")), program);
        QCOMPARE(readFile(app.filePath("ZUVf.old")), QByteArray("old build"));
        const auto mode = [&](const char *n) {
            return QFileInfo(app.filePath(n)).permissions()
                   & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
                      | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
        };
        QCOMPARE(mode("ZUVf"), QFile::ReadOwner | QFile::WriteOwner);
        const QFile::Permissions data = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        QCOMPARE(mode("cloak-tool"), data | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        QCOMPARE(mode("printer/lanfiscal.so"), data);
        QCOMPARE(readFile(app.filePath("printer/lanfiscal.so")), QByteArray("printer/lanfiscal.so"));
        QCOMPARE(readFile(app.filePath("weight/vagar.so")), QByteArray("weight/vagar.so"));
        QCOMPARE(readFile(app.filePath("weight/vagar.so.old")), QByteArray("old scale"));
        QVERIFY(!QFile::exists(app.filePath("zad/verified.lst")));
        // Nothing left to do: a second run changes nothing.
        QCOMPARE(runUpd(app), 0);
        QCOMPARE(readFile(app.filePath("ZUVf")), program);
    }

    // A file new to the folder gets the mode of its kind, whatever mode it
    // was fetched or left in the release folder with: a program (an ELF
    // header, a script's "#!") 0755, anything else 0644; never setuid,
    // setgid, or writable by others. A file it replaces keeps its own mode.
    // A folder new to the folder is 0755 whatever the umask, and so are zad
    // and its folders made by hand; upd's records are 0644, its log 0600.
    void newFileModes_data()
    {
        QTest::addColumn<bool>("byHand"); // upd --install FOLDER, else zad at exit
        QTest::addColumn<int>("umask");
        for (const bool byHand : {false, true})
            for (const int mask : {0, 022, 077})
                QTest::newRow(qPrintable(QString("%1, umask %2").arg(byHand ? "by hand" : "at exit").arg(mask, 3, 8, QChar('0'))))
                    << byHand << mask;
    }
    void newFileModes()
    {
        QFETCH(bool, byHand);
        QFETCH(int, umask);
        QTemporaryDir root;
        zuvtest::TempAppDir app;
        prepare(app);
        const QByteArray elf = QByteArray("\x7f" "ELF", 4) + " program";
        const QByteArray script = "#!/bin/sh\necho hi\n";
        // (name, content, mode it comes with, mode it must have)
        const QList<std::tuple<QString, QByteArray, int, int>> files{
            {"setuid", elf, 04755, 0755},      {"setgid", elf, 02755, 0755},     {"open", elf, 0777, 0755},
            {"shut", elf, 0600, 0755},         {"script", script, 0666, 0755},   {"dataSetuid", "data", 04755, 0644},
            {"dataOpen", "data", 0666, 0644},  {"dataRunnable", "data", 0777, 0644},
            {"dataShut", "data", 0600, 0644},  {"newDir/lib.so", elf, 06777, 0755},
            {"build.txt", "build 2", 0777, 0644}};
        // build.txt is replaced: it keeps the mode it has in place.
        QVERIFY(QFile::setPermissions(app.filePath("build.txt"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString from = byHand ? root.filePath("release") : app.filePath("zad");
        QList<QPair<QString, QByteArray>> signedFiles;
        QByteArray list;
        for (const auto &f : files) {
            QVERIFY(writeFile(QDir(from).filePath(std::get<0>(f)), std::get<1>(f)));
            QVERIFY(::chmod(QFile::encodeName(QDir(from).filePath(std::get<0>(f))).constData(), mode_t(std::get<2>(f))) == 0);
            signedFiles << qMakePair(std::get<0>(f), std::get<1>(f));
            list += digest(std::get<1>(f)) + ' ' + std::get<0>(f).toLatin1() + '\n';
        }
        if (byHand) {
            QVERIFY(QFile::copy(app.filePath("upd"), QDir(from).filePath("upd")));
            QVERIFY(key.signFolder(from, 2));
            // upd makes zad and its folders.
            QVERIFY(QDir(app.filePath("zad")).removeRecursively());
        } else {
            publish(app, signedFiles, list);
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        // The umask upd is started with, as the shell gives it.
        QStringList args{"-c", QString("umask %1 && exec \"$0\" \"$@\"").arg(umask, 3, 8, QChar('0')),
                         app.filePath("upd")};
        if (byHand)
            args << "--install" << from;
        p.start("/bin/sh", args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const auto mode = [&](const QString &n) { return modeOf(app.filePath(n)); };
        for (const auto &f : files) {
            QCOMPARE(readFile(app.filePath(std::get<0>(f))), std::get<1>(f));
            const int expected = std::get<0>(f) == "build.txt" ? 0700 : std::get<3>(f);
            QVERIFY2(mode(std::get<0>(f)) == expected,
                     qPrintable(QString("%1: %2").arg(std::get<0>(f)).arg(mode(std::get<0>(f)), 4, 8, QChar('0'))));
        }
        QCOMPARE(mode("newDir"), 0755);
        for (const char *record : {"release.installed", "release.lst", "release.sig"})
            QVERIFY2(mode(record) == 0644, record);
        QCOMPARE(mode("upd.log"), 0600);
        if (byHand) {
            QCOMPARE(mode("zad"), 0755);
            QCOMPARE(mode("zad/newDir"), 0755);
        }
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
        QVERIFY2(readFile(app.filePath("upd.log")).contains("upd: рядок 2 списку не \"<sha256> <шлях>\": нічого не встановлено\n"),
                 readFile(app.filePath("upd.log")).constData());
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
        QTest::newRow("manifest over the limit") << "big";
        QTest::newRow("a folder for the list") << "listFolder";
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
        if (kind == "big")
            QVERIFY(writeFile(app.filePath("zad/manifest.lst"),
                              readFile(app.filePath("zad/manifest.lst")) + QByteArray(1 << 20, '\n')));
        if (kind == "listFolder")
            QVERIFY(QFile::remove(app.filePath("zad/verified.lst")) && QDir(app.path()).mkpath("zad/verified.lst"));
        QCOMPARE(runUpd(app), 1);
        QVERIFY(!QFile::exists(app.filePath("ZUVb")));
        if (kind == "listFolder")
            QVERIFY2(readFile(app.filePath("upd.log")).contains("upd: список — не звичайний файл: нічого не встановлено\n"),
                     readFile(app.filePath("upd.log")).constData());
        if (kind == "big")
            QVERIFY2(readFile(app.filePath("upd.log"))
                         .contains("manifest.lst перевищує межу розміру маніфесту 1 МБ (1048576 байт): нічого не "
                                   "встановлено"),
                     readFile(app.filePath("upd.log")).constData());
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
        QTest::newRow("a file's folder missing in zad") << "noZadFolder";
        // Through it the install would write and remove wherever it leads.
        QTest::newRow("zad is a link") << "zadLink";
        QTest::newRow("zad is a link, a journal in it") << "zadLinkJournal";
        // What is mounted there may be anyone's folder.
        QTest::newRow("zad is a mount point (a folder bound on it)") << "zadMount";
        QTest::newRow("program's sub-folder is a mount point") << "mountedFolder";
        QTest::newRow("the list is a link") << "listLink";
        // The record lost is rebuilt from the files before anything else.
        QTest::newRow("rebuilt record cannot be written") << "rebuiltBlocked";
        // Nothing installed must not count as the release installed.
        QTest::newRow("list names no file") << "emptyList";
        // The release would go in without it.
        QTest::newRow("signed file neither listed nor in place") << "notListed";
        // Nothing goes in without its journal.
        QTest::newRow("journal cannot be written") << "journalBlocked";
        // Every file in place already: the kept manifest cannot be written.
        QTest::newRow("record cannot be written") << "recordBlocked";
        // The same once the files went in: they are taken back.
        QTest::newRow("record cannot be written after the files went in") << "recordBlockedLate";
    }
    void refusedEntries()
    {
        QFETCH(QString, kind);
        zuvtest::TempAppDir app;
        QTemporaryDir outside;
        QTemporaryDir away;
        Mounts mounts;
        if ((kind == "zadMount" || kind == "mountedFolder") && !Mounts::possible())
            QSKIP("a bind mount needs root");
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
        } else if (kind == "noZadFolder") {
            name = "weight/vagar.so";
            files << qMakePair(name, QByteArray("scale"));
            list += digest("scale") + " weight/vagar.so\n";
        } else if (kind.startsWith("zadLink") || kind == "listLink" || kind == "zadMount") {
            // Made once zad is whole, below.
        } else if (kind == "rebuiltBlocked") {
            QVERIFY(QFile::remove(app.filePath("release.installed")));
            QVERIFY(QDir(app.path()).mkpath("release.installed.new/in the way"));
            // Made once zad is whole, below.
        } else if (kind == "emptyList") {
            list.clear();
        } else if (kind == "notListed") {
            QVERIFY(writeFile(app.filePath("ZUVb"), "old build"));
            files << qMakePair(QString("ZUVb"), QByteArray("signed build"));
        } else if (kind == "journalBlocked") {
            QVERIFY(QDir(app.path()).mkpath("zad/upd~journal.new/in the way"));
        } else if (kind.startsWith("recordBlocked")) {
            if (kind == "recordBlocked")
                QVERIFY(writeFile(app.filePath("good"), "good"));
            QVERIFY(QDir(app.path()).mkpath("release.lst.new/in the way"));
        } else {
            // A folder name of one letter is a name like any other.
            name = "w/vagar.so";
            QVERIFY(kind == "mountedFolder" ? mounts.bind(outside.path(), app.filePath("w"))
                                            : QFile::link(outside.path(), app.filePath("w")));
            QVERIFY(writeFile(app.filePath("zad/w/vagar.so"), "scale"));
            files << qMakePair(name, QByteArray("scale"));
            list += digest("scale") + " w/vagar.so\n";
        }
        publish(app, files, list);
        if (kind == "zadMount")
            QVERIFY(QDir().rename(app.filePath("zad"), away.filePath("zad")) && mounts.bind(away.filePath("zad"), app.filePath("zad")));
        if (kind.startsWith("zadLink"))
            QVERIFY(QDir().rename(app.filePath("zad"), away.filePath("zad"))
                    && QFile::link(away.filePath("zad"), app.filePath("zad")));
        if (kind == "listLink")
            QVERIFY(QFile::rename(app.filePath("zad/verified.lst"), outside.filePath("list"))
                    && QFile::link(outside.filePath("list"), app.filePath("zad/verified.lst")));
        // An install cut off, by the journal: never gone on with through it.
        if (kind == "zadLinkJournal")
            QVERIFY(QFile::remove(away.filePath("zad/verified.lst"))
                    && writeFile(away.filePath("zad/upd~journal"), "ZUV-UPD-JOURNAL 1\nphase sideways\n"));
        const QMap<QString, QByteArray> awayBefore = folderContent(away.filePath("zad"));
        QCOMPARE(runUpd(app), 1);
        QCOMPARE(folderContent(away.filePath("zad")), awayBefore);
        QCOMPARE(QFileInfo::exists(app.filePath("good")), kind == "recordBlocked");
        QCOMPARE(readFile(app.filePath("zad/good")), QByteArray("good"));
        QVERIFY(!QFileInfo(app.filePath(name + ".old")).exists());
        QCOMPARE(readFile(app.filePath("release.installed")),
                 kind == "rebuiltBlocked" ? QByteArray("<missing>") : QByteArray("1\n"));
        QVERIFY(readFile(app.filePath("release.lst")).startsWith("ZUV-MANIFEST 2\nrelease 1\n"));
        QCOMPARE(readFile(app.filePath("printer/default.so")), QByteArray("installed driver"));
        QCOMPARE(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 kind == "link" ? QStringList{"target"} : kind == "listLink" ? QStringList{"list"} : QStringList());
        if (!name.isEmpty() && kind != "folder" && kind != "overFolder" && kind != "linkedFolder" && kind != "mountedFolder")
            QVERIFY(!QFileInfo(app.filePath(name)).exists() && !QFileInfo(app.filePath(name)).isSymLink());
        QCOMPARE(QFile::exists(app.filePath("zad/verified.lst")), kind != "zadLinkJournal");
        if (kind == "notListed")
            QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("old build"));
        const QByteArray said = kind == "journalBlocked"
                                    ? "upd: не вдалося записати журнал встановлення: нічого з випуску 2 не встановлено\n"
                                : kind == "recordBlocked" ? "upd: випуск 2 на місці, але запис про нього не вдалося записати\n"
                                : kind == "recordBlockedLate" ? "upd: запис про випуск 2 не вдалося записати\n"
                                : kind == "noZadFolder"       ? "upd: weight/vagar.so лежить не в теці в zad\n"
                                : kind.startsWith("zadLink")  ? "upd: zad у теці програми — посилання на "
                                : kind == "zadMount"          ? "upd: на zad у теці програми змонтовано іншу теку"
                                : kind == "mountedFolder"     ? "upd: на w у теці програми змонтовано іншу теку"
                                : kind == "linkedFolder"      ? "upd: w у теці програми — посилання на "
                                : kind == "link"              ? "upd: ZUVf.log — не звичайний файл\n"
                                : kind == "listLink"          ? "upd: список — не звичайний файл: нічого не встановлено\n"
                                : kind == "rebuiltBlocked"
                                    ? "upd: запис про випуск 1 не вдалося записати: нічого не встановлено\n"
                                                              : "";
        QVERIFY2(readFile(app.filePath("upd.log")).contains(said), readFile(app.filePath("upd.log")).constData());
    }

    // A file that turns into a link after the release was judged is never
    // replaced through it: the install stops, naming the link, and what it
    // leads to stays as it was.
    void linkMeanwhile()
    {
        zuvtest::TempAppDir app;
        QTemporaryDir outside;
        prepare(app);
        QVERIFY(writeFile(app.filePath("a.txt"), "a1"));
        QVERIFY(writeFile(app.filePath("zad/a.txt"), "a2"));
        QVERIFY(writeFile(outside.filePath("target"), "outside"));
        publish(app, {{"a.txt", "a2"}}, digest("a2") + " a.txt\n");
        swapFile = app.filePath("a.txt");
        swapTarget = outside.filePath("target");
        heard.clear();
        const QtMessageHandler before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { heard << text; });
        UpdInstall::setStepHook(swapForALink);
        int code = -1;
        {
            UpdInstall::Lock lock;
            if (lock.acquire(app.path()))
                code = UpdInstall::run(app.path());
        }
        UpdInstall::setStepHook(nullptr);
        qInstallMessageHandler(before);
        QCOMPARE(code, 1);
        QVERIFY2(heard.contains("upd: не вдалося зробити перевірену копію a.txt поруч із його місцем: на місці файлу "
                                "стоїть посилання"),
                 qPrintable(heard.join('\n')));
        QCOMPARE(readFile(outside.filePath("target")), QByteArray("outside"));
        QCOMPARE(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"target"});
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("1\n"));
    }

    // No other user gets a file upd makes open for writing, not even while it
    // is made, nor a file into a folder it made: under umask 000 every file
    // is owner-only until it has its final mode (copies, files copied into
    // zad, the journal, the records) and every folder is 0755.
    void neverOpenWiderWhileMade_data()
    {
        QTest::addColumn<bool>("byHand");
        QTest::newRow("at exit") << false;
        QTest::newRow("by hand") << true;
    }
    void neverOpenWiderWhileMade()
    {
        QFETCH(bool, byHand);
        if (::geteuid() != 0 || !::getpwnam("nobody"))
            QSKIP("another user's try needs root and the user nobody");
        QTemporaryDir root;
        zuvtest::TempAppDir app;
        prepare(app);
        // Others may look into it as into any application folder: only the
        // modes of what upd makes keep them out.
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(app.path(), open));
        const QByteArray elf = QByteArray("\x7f" "ELF", 4) + " program";
        const QList<QPair<QString, QByteArray>> files{{"ZUVf", elf}, {"build.txt", "build 2"}, {"newDir/lib.so", elf}};
        const QString from = byHand ? root.filePath("release") : app.filePath("zad");
        QByteArray list;
        for (const auto &f : files) {
            QVERIFY(writeFile(QDir(from).filePath(f.first), f.second));
            list += digest(f.second) + ' ' + f.first.toLatin1() + '\n';
        }
        if (byHand) {
            QVERIFY(QFile::copy(app.filePath("upd"), QDir(from).filePath("upd")));
            QVERIFY(key.signFolder(from, 2));
            QVERIFY(QDir(app.filePath("zad")).removeRecursively());
        } else {
            publish(app, files, list);
        }
        probedRoot = app.path();
        probedFiles.clear();
        otherUserWrote.clear();
        const mode_t umaskWas = ::umask(0);
        UpdInstall::setMakingHook(tryAsAnotherUser);
        int code = -1;
        {
            UpdInstall::Lock lock;
            if (lock.acquire(app.path()))
                code = byHand ? UpdInstall::installFrom(app.path(), from) : UpdInstall::run(app.path());
        }
        UpdInstall::setMakingHook(nullptr);
        ::umask(umaskWas);
        QCOMPARE(code, 0);
        QCOMPARE(readFile(app.filePath("newDir/lib.so")), elf);
        QVERIFY2(otherUserWrote.isEmpty(), qPrintable(otherUserWrote.join('\n')));
        // Tried while each kind was made.
        QStringList kinds{"ZUVf~new", "newDir/lib.so~new", "zad/upd~journal.new", "release.installed.new",
                          "release.lst.new", "release.sig.new"};
        if (byHand)
            kinds << "zad/ZUVf" << "zad/newDir/lib.so" << "zad/verified.lst.new";
        for (const QString &kind : kinds)
            QVERIFY2(probedFiles.contains(kind), qPrintable(kind + ": " + probedFiles.join(' ')));
    }

    // A file counts as installed only when it is read in its place. What
    // changes under the commit (printer/b.so's staged copy gone, printer/
    // swapped for a link or bound to a folder holding the signed b.so,
    // before or after b.so went in) ends the release not installed, in
    // words, the record at release 1: taken back whole when only the copy
    // went, else left for the next run, on which no program starts. Once
    // printer/ is the program's own again the release goes in whole.
    void commitMeetsAChange_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("first"); // the file put in place before the change
        QTest::addColumn<QString>("said");
        const QString notIn = "випуск 2 не встановлено: ";
        const QString notPut = notIn + "не вдалося поставити printer/b.so на місце: ";
        QTest::newRow("staged copy missing at the commit")
            << "copyGone" << "a.txt"
            << notPut + "його підготовленої копії немає, а на місці не файл із підписаним вмістом";
        QTest::newRow("folder swapped for a link before its file went in")
            << "link" << "a.txt" << notPut + "printer — не тека програми";
        QTest::newRow("folder swapped for a link after its file went in")
            << "link" << "printer/b.so" << notIn + "printer — не тека програми";
        QTest::newRow("folder bound (mounted) before its file went in")
            << "mount" << "a.txt" << notPut + "printer — не тека програми";
    }
    void commitMeetsAChange()
    {
        QFETCH(QString, kind);
        QFETCH(QString, first);
        QFETCH(QString, said);
        QTemporaryDir outside;
        zuvtest::TempAppDir app;
        Mounts mounts;
        if (kind == "mount" && !Mounts::possible())
            QSKIP("a bind mount needs root");
        prepare(app, "-");
        const QStringList paths{"a.txt", "c.txt", "printer/b.so"};
        QList<QPair<QString, QByteArray>> one;
        QList<QPair<QString, QByteArray>> two;
        for (const QString &p : paths) {
            one << qMakePair(p, p.toLatin1() + " 1");
            two << qMakePair(p, p.toLatin1() + " 2");
        }
        QVERIFY(installRelease(key, app.path(), one, 1));
        QByteArray list = digest(first.toLatin1() + " 2") + ' ' + first.toLatin1() + '\n';
        for (const auto &f : two) {
            QVERIFY(writeFile(app.filePath("zad/" + f.first), f.second));
            if (f.first != first)
                list += digest(f.second) + ' ' + f.first.toLatin1() + '\n';
        }
        publish(app, two, list);
        // Where the link or the mount leads: the signed b.so and the user's own.
        QVERIFY(writeFile(outside.filePath("b.so"), "printer/b.so 2"));
        QVERIFY(writeFile(outside.filePath("notes.txt"), "the user's own"));
        const QMap<QString, QByteArray> outsideBefore = folderContent(outside.path());
        const auto inPlace = [&](const QList<QPair<QString, QByteArray>> &release) {
            for (const auto &f : release)
                if (readFile(app.filePath(f.first)) != f.second)
                    return false;
            return true;
        };
        changeApp = app.path();
        changedAfter = first;
        change = kind;
        changeTarget = outside.path();
        changeMounts = &mounts;
        changed = false;
        heard.clear();
        const QtMessageHandler before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { heard << text; });
        auto runHere = [&] {
            UpdInstall::Lock lock;
            return lock.acquire(app.path()) ? UpdInstall::run(app.path()) : -1;
        };
        UpdInstall::setStepHook(changeAtTheCommit);
        const int code = runHere();
        UpdInstall::setStepHook(nullptr);
        qInstallMessageHandler(before);
        const QString told = heard.join('\n');
        QVERIFY(changed);
        QCOMPARE(code, 1);
        QVERIFY2(told.contains("upd: " + said), qPrintable(told));
        QVERIFY2(!told.contains("встановлено в теці") && !told.contains("завершено"), qPrintable(told));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("1\n"));
        QCOMPARE(folderContent(outside.path()), outsideBefore);
        QString why;
        if (kind == "copyGone") {
            QVERIFY2(told.contains("upd: нічого з випуску 2 не встановлено: випуск 1 на місці цілим"), qPrintable(told));
            QVERIFY(inPlace(one));
            QVERIFY(UpdInstall::finishInterrupted(app.path(), &why));
        } else {
            // The release may be in place in part: no program starts on it.
            QVERIFY(!UpdInstall::finishInterrupted(app.path(), &why));
            QVERIFY2(why.contains("printer перерваного встановлення — не тека програми"), qPrintable(why));
            QCOMPARE(folderContent(outside.path()), outsideBefore);
            if (kind == "mount")
                QVERIFY(mounts.undo(app.filePath("printer")));
            else
                QVERIFY(QFile::remove(app.filePath("printer")) && QDir().rename(app.filePath("printer.moved"), app.filePath("printer")));
        }
        heard.clear();
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { heard << text; });
        const int again = runHere();
        qInstallMessageHandler(before);
        QVERIFY2(again == 0, qPrintable(heard.join('\n')));
        QVERIFY(inPlace(two));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));
        QCOMPARE(folderContent(outside.path()), outsideBefore);
    }

    // Release 2 installed over release 1, then release 3 offered: a.txt and
    // sub/b.txt. Whatever stops one of them (a link for zad/sub, a folder in
    // the way of b's copy, a.txt in the way when its ".old" is kept) leaves
    // the whole folder at release 2 with release 1 as ".old", run after run;
    // once the fault is gone release 3 goes in whole, release 2 as ".old".
    void wholeReleaseOrNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said"); // in upd.log
        QTest::newRow("zad/sub is a link") << "linkedSub" << "";
        QTest::newRow("b.txt listed twice") << "twice" << "";
        QTest::newRow("the copy of b.txt cannot be made") << "copyBlocked" << "";
        QTest::newRow("b.txt cannot be put in place") << "commitBlocked" << "";
        // The cause named, in words: the folder is a small file system of
        // its own, where b.txt's copy in zad fits but not another.
        QTest::newRow("a full disk beside b.txt")
            << "fullDisk" << "не вдалося зробити перевірену копію sub/b.txt поруч із його місцем: на диску немає місця";
        // A mount point is no folder of the program's own, as a link is not.
        QTest::newRow("sub bound read-only on itself")
            << "readOnly" << "на sub у теці програми змонтовано іншу теку чи файлову систему";
    }
    void wholeReleaseOrNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        zuvtest::TempAppDir app;
        QTemporaryDir outside;
        Mounts mounts;
        const bool mounted = fault == "fullDisk" || fault == "readOnly";
        if (mounted && !Mounts::possible())
            QSKIP("mounting a file system needs root");
        // Room for upd, the small files and b.txt once, not twice.
        const QByteArray b3 = fault == "fullDisk" ? QByteArray(256 * 1024, 'b') : QByteArray("b3");
        const qint64 updRoom = (QFileInfo(zuvtest::buildAppDir() + "/upd").size() / 4096 + 1) * 4096;
        const QByteArray smallDisk = "size=" + QByteArray::number(updRoom + 256 * 1024 + 128 * 1024);
        if (fault == "fullDisk")
            QVERIFY(mounts.add("tmpfs", app.path(), "tmpfs", 0, smallDisk.constData()));
        prepare(app, "-");
        const QList<QPair<QString, QByteArray>> files{{"a.txt", "a3"}, {"sub/b.txt", b3}};
        const QByteArray list = digest("a3") + " a.txt\n" + digest(b3) + " sub/b.txt\n";
        auto releaseTwo = [&] {
            QCOMPARE(readFile(app.filePath("a.txt")), QByteArray("a2"));
            QCOMPARE(readFile(app.filePath("a.txt.old")), QByteArray("a1"));
            QCOMPARE(readFile(app.filePath("sub/b.txt")), QByteArray("b2"));
            QCOMPARE(readFile(app.filePath("sub/b.txt.old")), QByteArray("b1"));
            QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));
            QCOMPARE(QDir(app.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                     QStringList({"ZUV.ini", "a.txt", "a.txt.old", "release.installed", "release.lst", "release.sig", "sub",
                                  "upd", "upd.log", "zad"}));
            QCOMPARE(QDir(app.filePath("sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                     QStringList({"b.txt", "b.txt.old"}));
        };
        QVERIFY(installRelease(key, app.path(), {{"a.txt", "a2"}, {"sub/b.txt", "b2"}}, 2));
        QVERIFY(writeFile(app.filePath("a.txt.old"), "a1") && writeFile(app.filePath("sub/b.txt.old"), "b1"));
        QVERIFY(writeFile(app.filePath("zad/a.txt"), "a3"));
        if (fault == "linkedSub") {
            QVERIFY(writeFile(outside.filePath("b.txt"), b3));
            QVERIFY(QFile::link(outside.path(), app.filePath("zad/sub")));
        } else {
            QVERIFY(writeFile(app.filePath("zad/sub/b.txt"), b3));
        }
        if (fault == "readOnly")
            QVERIFY(mounts.bind(app.filePath("sub"), app.filePath("sub"))
                    && Mounts::change(app.filePath("sub"), MS_BIND | MS_RDONLY));
        // What is in the way, as a folder: a rename or a copy onto a folder fails.
        const QString blocker = fault == "copyBlocked" ? "sub/b.txt~new" : "sub/b.txt~prev";
        if (fault == "copyBlocked" || fault == "commitBlocked")
            QVERIFY(writeFile(app.filePath(blocker + "/keep"), "x"));
        publish(app, files, fault == "twice" ? list + digest(b3) + " sub/b.txt\n" : list,
                QByteArray(), "ZUV-MANIFEST 2\nrelease 3\n");

        for (int run = 0; run < 2; ++run) {
            QCOMPARE(runUpd(app), 1);
            const QByteArray log = readFile(app.filePath("upd.log"));
            QVERIFY2(log.contains(said.toUtf8()), log.constData());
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
            QVERIFY(writeFile(app.filePath("zad/sub/b.txt"), b3));
        } else if (fault == "twice") {
            QVERIFY(writeFile(app.filePath("zad/verified.lst"), list));
        } else if (fault == "fullDisk") {
            QVERIFY(Mounts::change(app.path(), 0, QByteArray("size=" + QByteArray::number(updRoom + (1 << 20))).constData()));
        } else if (fault == "readOnly") {
            QVERIFY(mounts.undo(app.filePath("sub")));
        } else {
            QVERIFY(QDir(app.filePath(blocker)).removeRecursively());
        }
        QCOMPARE(runUpd(app), 0);
        QCOMPARE(readFile(app.filePath("a.txt")), QByteArray("a3"));
        QCOMPARE(readFile(app.filePath("a.txt.old")), QByteArray("a2"));
        QCOMPARE(readFile(app.filePath("sub/b.txt")), b3);
        QCOMPARE(readFile(app.filePath("sub/b.txt.old")), QByteArray("b2"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("3\n"));
        QCOMPARE(QDir(app.filePath("sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                 QStringList({"b.txt", "b.txt.old"}));
        QVERIFY(!QFileInfo::exists(app.filePath("zad/verified.lst")));
        QVERIFY(!QFileInfo::exists(app.filePath("zad/upd~journal")));
    }

    // Release 2 (50 files) over release 1, cut off by a kill before each
    // change on disk in turn; each cut-off then meets a fault of its row
    // and a program's start or upd:
    // - copies: every other cut-off also finds one staged copy damaged,
    //   which must never go in place; half of them are next met by a
    //   program's start, which must leave release 1 or 2 whole and say which;
    // - take-back: a folder in the way of a late file makes the install
    //   take release 2 back, and the cut-offs fall inside that take-back; a
    //   program's start must leave a whole release and say which;
    // - plan damaged: no program starts (nor changes anything) while the
    //   journal is unreadable;
    // - record lost: the record is rebuilt from the files and the kept
    //   manifest, and release 1 offered again afterwards is refused;
    // - forged plan: a journal "taking back" files it lists as new (f01.bin,
    //   with upd or alone) removes only what holds its signed content.
    // Except for the forged plan, upd then leaves release 2 whole, release 1
    // as every ".old", and zad nothing but the manifest.
    void cutOffAtEveryStep_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("copies") << "copies";
        QTest::newRow("take-back") << "takeBack";
        QTest::newRow("plan damaged") << "plan";
        QTest::newRow("record lost") << "record";
        QTest::newRow("forged plan") << "forged";
    }
    void cutOffAtEveryStep()
    {
        QFETCH(QString, fault);
        zuvtest::TempAppDir app;
        QTemporaryDir cuts;
        prepare(app, "-");
        QList<QPair<QString, QByteArray>> offered;
        QList<QPair<QString, QByteArray>> before;
        QByteArray list;
        for (int i = 0; i < kStepFiles; ++i) {
            offered << qMakePair(stepPath(i), stepContent(i, 2));
            if (i < 45)
                before << qMakePair(stepPath(i), stepContent(i, 1));
            list += digest(stepContent(i, 2)) + ' ' + stepPath(i).toLatin1() + '\n';
        }
        const QByteArray head2 = "ZUV-MANIFEST 2\nrelease 2\n";
        const QByteArray text1 = manifestText(before, "ZUV-MANIFEST 2\nrelease 1\n");
        keptManifest[1] = qMakePair(text1, UpdManifest::sign(text1, key.sec) + '\n');
        keptManifest[2] = qMakePair(manifestText(offered, head2), UpdManifest::sign(manifestText(offered, head2), key.sec) + '\n');
        const QMap<QString, QByteArray> one = wholeRelease(1);
        for (auto f = one.begin(); f != one.end(); ++f)
            QVERIFY(f.value() == kFolder ? QDir(app.path()).mkpath(f.key()) : writeFile(app.filePath(f.key()), f.value()));
        for (const auto &f : offered)
            QVERIFY(writeFile(app.filePath("zad/" + f.first), f.second));
        publish(app, offered, list, QByteArray(), head2);

        // upd's texts go into the messages of a failure; a kill loses
        // nothing written, so nothing needs to reach the disk.
        struct Listening {
            QtMessageHandler before = qInstallMessageHandler(
                [](QtMsgType, const QMessageLogContext &, const QString &text) { heard << text; });
            Listening() { UpdInstall::setFlushing(false); }
            ~Listening()
            {
                qInstallMessageHandler(before);
                UpdInstall::setFlushing(true);
                UpdInstall::setStepHook(nullptr);
                blockLateCommit = false;
            }
        } listening;
        auto runUpdHere = [](const QString &dir) {
            UpdInstall::Lock lock;
            return lock.acquire(dir) ? UpdInstall::run(dir) : -1;
        };
        auto remove = [](const QString &path) { return !QFileInfo::exists(path) || QFile::remove(path); };
        cutFrom = app.path();
        cutsRoot = cuts.path();
        cutsTaken = 0;
        blockLateCommit = fault == "takeBack";
        UpdInstall::setStepHook(takeCut);
        const int first = runUpdHere(app.path());
        UpdInstall::setStepHook(nullptr);
        if (fault == "takeBack") {
            QCOMPARE(first, 1);
            QVERIFY(QDir(app.path()).rmdir(kBlocker));
            QCOMPARE(folderContent(app.path()), wholeRelease(1));
        } else {
            QCOMPARE(first, 0);
            QCOMPARE(folderContent(app.path()), wholeRelease(2));
        }
        QVERIFY(cutsTaken > 3 * kStepFiles);

        const QByteArray updBuild = readFile(app.filePath("upd"));
        int rolledBack = 0;
        int completed = 0;
        int damagedAmongPlaced = 0; // a staged copy damaged while files of release 2 stood in place
        int insideTakeBack = 0;     // cut-offs while release 2 was being taken back
        int planDamaged = 0;
        bool pastReturn = false;    // a start completed the release: later cut-offs never go back
        for (int k = 1; k <= cutsTaken; ++k) {
            heard.clear();
            const QByteArray at = "step " + QByteArray::number(k) + ": ";
            const QDir dir(cuts.filePath(QString::number(k)));
            const QString journal = dir.filePath("zad/upd~journal");
            bool damaged = false;
            bool start = (k / 2) % 2;
            if (fault == "copies" && k % 2) {
                const QMap<QString, QByteArray> now = folderContent(dir.path());
                for (auto f = now.begin(); f != now.end() && !damaged; ++f) {
                    if (!f.key().endsWith("~new"))
                        continue;
                    // Its own file: the one before is shared with the other steps.
                    const QString path = dir.filePath(f.key());
                    QVERIFY(QFile::remove(path) && writeFile(path, "damaged"));
                    damaged = true;
                    for (int i = 0; i < kStepFiles; ++i)
                        if (now.value(stepPath(i)) == stepContent(i, 2)) {
                            ++damagedAmongPlaced;
                            break;
                        }
                }
            }
            if (fault == "takeBack") {
                start = true;
                insideTakeBack += readFile(journal).contains("\nphase back\n");
            }
            if (fault == "record") {
                QVERIFY(remove(dir.filePath("release.installed")) && remove(dir.filePath("release.installed.new")));
            }
            if (fault == "plan" && QFileInfo::exists(journal)) {
                const QMap<QString, QByteArray> was = folderContent(dir.path());
                const QByteArray cutShort = readFile(journal).left(60);
                QVERIFY(QFile::remove(journal) && writeFile(journal, cutShort));
                QString reason;
                QVERIFY2(!UpdInstall::finishInterrupted(dir.path(), &reason), at + "started on a damaged plan");
                QVERIFY2(reason.contains("файли двох випусків"), at + reason.toUtf8());
                QVERIFY2(folderContent(dir.path()) == was, at + difference(folderContent(dir.path()), was));
                QCOMPARE(readFile(journal), cutShort);
                ++planDamaged;
                start = false;
            }
            if (fault == "forged") {
                const QMap<QString, QByteArray> was = folderContent(dir.path());
                QByteArray plan = "ZUV-UPD-JOURNAL 1\nphase back\nrelease 2\nfrom 1\n" + digest(stepContent(1, 2))
                                  + " 0 f01.bin\n";
                if (k % 2)
                    plan += digest("a build of upd") + " 0 upd\n";
                QVERIFY(remove(journal) && writeFile(journal, plan));
                QString reason;
                if (start)
                    UpdInstall::finishInterrupted(dir.path(), &reason);
                else
                    UpdInstall::recover(dir.path(), &reason, true);
                const QMap<QString, QByteArray> now = folderContent(dir.path());
                QCOMPARE(readFile(dir.filePath("upd")), updBuild);
                for (auto f = was.begin(); f != was.end(); ++f) {
                    if (now.value(f.key()) == f.value() || f.key() == "f01.bin~new")
                        continue;
                    QVERIFY2(f.key() == "f01.bin" && f.value() == stepContent(1, 2) && !now.contains(f.key())
                                 && !(k % 2),
                             at + "removed or changed " + f.key().toUtf8() + ": " + reason.toUtf8());
                }
                for (auto f = now.begin(); f != now.end(); ++f)
                    QVERIFY2(was.contains(f.key()), at + "made " + f.key().toUtf8());
                continue;
            }
            if (start) {
                QString reason;
                QVERIFY2(UpdInstall::finishInterrupted(dir.path(), &reason), at + reason.toUtf8());
                QMap<QString, QByteArray> now = folderContent(dir.path());
                now.remove(kBlocker);
                // A lost record is written again by what completes a release.
                const auto is = [&](int r) {
                    QMap<QString, QByteArray> w = wholeRelease(r);
                    if (fault == "record" && !now.contains("release.installed"))
                        w.remove("release.installed");
                    return now == w;
                };
                const int whole = is(1) ? 1 : is(2) ? 2 : 0;
                QVERIFY2(whole, at + "no whole release after a start: " + difference(now, wholeRelease(2)) + " / "
                                    + reason.toUtf8());
                // What the start said is what it left.
                QVERIFY2(whole == 2 ? reason.contains("випуск 2 ") && !reason.contains("нічого") : reason.isEmpty() || reason.contains("нічого з"),
                         at + reason.toUtf8());
                QVERIFY2(!damaged || whole == 1, at + "a damaged copy went in place");
                QVERIFY2(fault == "takeBack" || damaged || whole == 2 || !pastReturn,
                         at + "taken back after a later cut-off was completed");
                pastReturn = pastReturn || (!damaged && whole == 2);
                ++(whole == 1 ? rolledBack : completed);
            }
            if (fault == "takeBack" && QFileInfo::exists(dir.filePath(kBlocker)))
                QVERIFY(dir.rmdir(kBlocker));
            QVERIFY2(runUpdHere(dir.path()) == 0, at + "the next run failed: " + heard.join('\n').toUtf8());
            const QMap<QString, QByteArray> now = folderContent(dir.path());
            QVERIFY2(now == wholeRelease(2), at + difference(now, wholeRelease(2)) + "\n" + heard.join('\n').toUtf8());
            QDirIterator left(dir.filePath("zad"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                              QDirIterator::Subdirectories);
            QStringList zadLeft;
            while (left.hasNext())
                zadLeft << QDir(dir.filePath("zad")).relativeFilePath(left.next());
            zadLeft.removeAll("upd~journal.bad");
            zadLeft.sort();
            QVERIFY2(zadLeft == QStringList({"extra", "manifest.lst", "manifest.sig", "sub"}),
                     at + zadLeft.join(' ').toUtf8());
            if (fault == "record") {
                // Release 1 offered again once the record is lost: refused,
                // and the record rebuilt from the files; every other time
                // the kept manifest is lost as well: refused all the same.
                QMap<QString, QByteArray> stays = wholeRelease(2);
                if (k % 2) {
                    QVERIFY(QFile::remove(dir.filePath("release.lst")));
                    stays.remove("release.lst");
                    stays.remove("release.installed");
                }
                // New files: the ones there are shared with the other steps.
                const auto replace = [&](const QString &path, const QByteArray &content) {
                    return remove(dir.filePath(path)) && writeFile(dir.filePath(path), content);
                };
                QVERIFY(QFile::remove(dir.filePath("release.installed")));
                QVERIFY(replace("zad/manifest.lst", keptManifest[1].first));
                QVERIFY(replace("zad/manifest.sig", keptManifest[1].second));
                QVERIFY(replace("zad/f00.bin", stepContent(0, 1)));
                QVERIFY(replace("zad/verified.lst", digest(stepContent(0, 1)) + " f00.bin\n"));
                QVERIFY2(runUpdHere(dir.path()) == 1, at + "release 1 installed over release 2");
                QVERIFY2(folderContent(dir.path()) == stays, at + difference(folderContent(dir.path()), stays));
            }
        }
        if (fault == "copies" || fault == "takeBack")
            QVERIFY(rolledBack > 0 && completed > 0);
        if (fault == "copies")
            QVERIFY(damagedAmongPlaced > 0);
        if (fault == "takeBack")
            QVERIFY(insideTakeBack > 3 * 20);
        if (fault == "plan")
            QVERIFY(planDamaged > 3 * kStepFiles);
    }

    // Left by an older upd cut off in its clean-up: release 2 in place but
    // maybe b.txt, a.txt's copy in zad already gone, the record still 1. The
    // next run completes release 2 and records it.
    void olderCutOffCleanUp_data()
    {
        QTest::addColumn<bool>("bInPlace");
        QTest::newRow("every file in place") << true;
        QTest::newRow("one file still to go") << false;
    }
    void olderCutOffCleanUp()
    {
        QFETCH(bool, bInPlace);
        zuvtest::TempAppDir app;
        prepare(app);
        for (const auto &f : {qMakePair(QString("a.txt"), QByteArray("a2")), qMakePair(QString("a.txt.old"), QByteArray("a1")),
                              qMakePair(QString("b.txt"), QByteArray(bInPlace ? "b2" : "b1")),
                              qMakePair(QString("release.installed"), QByteArray("1\n")),
                              qMakePair(QString("zad/upd~installing"), QByteArray("2\n")), qMakePair(QString("zad/b.txt"), QByteArray("b2"))})
            QVERIFY(writeFile(app.filePath(f.first), f.second));
        if (bInPlace)
            QVERIFY(writeFile(app.filePath("b.txt.old"), "b1"));
        publish(app, {{"a.txt", "a2"}, {"b.txt", "b2"}}, digest("a2") + " a.txt\n" + digest("b2") + " b.txt\n",
                QByteArray(), "ZUV-MANIFEST 2\nrelease 2\n");
        QCOMPARE(runUpd(app), 0);
        QCOMPARE(readFile(app.filePath("a.txt")), QByteArray("a2"));
        QCOMPARE(readFile(app.filePath("a.txt.old")), QByteArray("a1"));
        QCOMPARE(readFile(app.filePath("b.txt")), QByteArray("b2"));
        QCOMPARE(readFile(app.filePath("b.txt.old")), QByteArray("b1"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));
        QVERIFY(!QFileInfo::exists(app.filePath("zad/verified.lst")));
        QVERIFY(!QFileInfo::exists(app.filePath("zad/upd~installing")));
    }

    // A journal that cannot be trusted keeps every program from starting
    // and changes nothing there. upd then repairs what it can show: an
    // unreadable one (or one naming a path outside the folder, in whatever
    // phase) is set aside, the copies go (no file was replaced yet) and the
    // release from zad goes in whole; one that would lead through a link
    // out of the folder, or that names as its own files it cannot show it
    // put there, is left as it is with the folder, and upd fails.
    void untrustedJournal_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<bool>("repaired");
        QTest::addColumn<QByteArray>("said"); // by upd
        QTest::addColumn<bool>("signedInZad"); // the release's signature there
        const QByteArray outside = "../" + victimName().toLatin1();
        const QByteArray setAside = "не читався і збережений як";
        QTest::newRow("unreadable") << QByteArray("ZUV-UPD-JOURNAL 1\nphase sideways\n") << true << setAside << true;
        QTest::newRow("unreadable, the release in zad not signed")
            << QByteArray("ZUV-UPD-JOURNAL 1\nphase sideways\n") << false
            << QByteArray("журнал встановлення не читається, а випуск не визначити: маніфесту або його підпису немає")
            << false;
        QTest::newRow("commit naming a path outside")
            << "ZUV-UPD-JOURNAL 1\nphase commit\nrelease 2\nfrom 1\n" + digest("a2") + " 1 " + outside + "\n" << true
            << setAside << true;
        QTest::newRow("take-back naming a path outside")
            << "ZUV-UPD-JOURNAL 1\nphase back\nrelease 2\nfrom 1\n" + digest("a2") + " 0 " + outside + "\n" << true
            << setAside << true;
        QTest::newRow("its folder a link")
            << "ZUV-UPD-JOURNAL 1\nphase back\nrelease 2\nfrom 1\n" + digest("b2") + " 1 sub/b.txt\n" << false
            << QByteArray("sub перерваного встановлення — не тека програми (посилання, точка монтування чи не тека): "
                          "нічого не змінено")
            << true;
        QTest::newRow("take-back of a file it did not put there")
            << "ZUV-UPD-JOURNAL 1\nphase back\nrelease 2\nfrom 1\n" + digest("c2") + " 0 c.txt\n" << false
            << QByteArray("встановлення випуску 2 перервалося під час відкату") << true;
        QTest::newRow("take-back of upd")
            << "ZUV-UPD-JOURNAL 1\nphase back\nrelease 2\nfrom 1\n" + digest("c2") + " 0 c.txt\n" + digest("upd")
                   + " 0 upd\n"
            << false << QByteArray("upd із журналу немає в підписаному маніфесті з цією контрольною сумою") << true;
    }
    void untrustedJournal()
    {
        QFETCH(QByteArray, journal);
        QFETCH(bool, repaired);
        QFETCH(QByteArray, said);
        QFETCH(bool, signedInZad);
        zuvtest::TempAppDir app;
        QTemporaryDir outside;
        prepare(app);
        const QString victim = QFileInfo(app.path()).absolutePath() + "/" + victimName();
        QVERIFY(writeFile(victim, "not the updater's"));
        QVERIFY(writeFile(app.filePath("a.txt"), "a1"));
        QVERIFY(writeFile(app.filePath("a.txt~new"), "a2"));
        QVERIFY(writeFile(app.filePath("c.txt"), "c1"));
        QVERIFY(writeFile(outside.filePath("b.txt"), "b1"));
        QVERIFY(writeFile(outside.filePath("b.txt.old"), "b0"));
        QVERIFY(QFile::link(outside.path(), app.filePath("sub")));
        QVERIFY(writeFile(app.filePath("zad/a.txt"), "a2"));
        QVERIFY(writeFile(app.filePath("zad/c.txt"), "c2"));
        publish(app, {{"a.txt", "a2"}, {"c.txt", "c2"}}, digest("a2") + " a.txt\n" + digest("c2") + " c.txt\n");
        if (!signedInZad)
            QVERIFY(QFile::remove(app.filePath("zad/manifest.sig")));
        QVERIFY(writeFile(app.filePath("zad/upd~journal"), journal));
        const QByteArray updBuild = readFile(app.filePath("upd"));
        QString reason;
        QVERIFY(!UpdInstall::finishInterrupted(app.path(), &reason));
        QVERIFY(!reason.isEmpty());
        auto untouched = [&](const QByteArray &a, const QByteArray &c) {
            QCOMPARE(readFile(app.filePath("a.txt")), a);
            QCOMPARE(readFile(app.filePath("c.txt")), c);
            QVERIFY(!QFileInfo::exists(app.filePath("c.txt~new")));
            QCOMPARE(readFile(app.filePath("upd")), updBuild);
            QCOMPARE(readFile(victim), QByteArray("not the updater's"));
            QCOMPARE(QDir(outside.path()).entryList(QDir::Files), QStringList({"b.txt", "b.txt.old"}));
            QCOMPARE(readFile(outside.filePath("b.txt")), QByteArray("b1"));
            QCOMPARE(readFile(outside.filePath("b.txt.old")), QByteArray("b0"));
        };
        untouched("a1", "c1");
        QCOMPARE(readFile(app.filePath("a.txt~new")), QByteArray("a2"));
        QCOMPARE(readFile(app.filePath("zad/upd~journal")), journal);
        QCOMPARE(runUpd(app), repaired ? 0 : 1);
        QVERIFY2(readFile(app.filePath("upd.log")).contains(said), readFile(app.filePath("upd.log")).constData());
        untouched(repaired ? "a2" : "a1", repaired ? "c2" : "c1");
        QCOMPARE(readFile(app.filePath(repaired ? "zad/upd~journal.bad" : "zad/upd~journal")), journal);
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray(repaired ? "2\n" : "1\n"));
        QCOMPARE(UpdInstall::finishInterrupted(app.path(), &reason), repaired);
        QVERIFY(QFile::remove(victim));
    }

    // Release 3 (twenty files) in place, its record and kept manifest beside
    // it unless the row has them gone; an install of the release in zad cut
    // off after every copy was staged (the marker), its journal cut short
    // unless the row keeps a readable one. upd completes it only when every
    // file of the release is staged with its signed digest or in place with
    // it, and only over an older release that it knows; otherwise no start
    // and no run changes anything, and upd says why.
    void completionFromTheFiles_data()
    {
        QTest::addColumn<int>("offered");
        QTest::addColumn<bool>("known");    // release 3's record and kept manifest beside it
        QTest::addColumn<int>("staged");    // copies staged, from f00.bin on
        QTest::addColumn<int>("placed");    // of those, put in place already
        QTest::addColumn<int>("altered");   // a staged copy changed after its check; -1 none
        QTest::addColumn<bool>("readable"); // the journal readable, in its commit phase
        QTest::addColumn<QByteArray>("said"); // by upd; "" when it completes
        QTest::addColumn<bool>("marker");   // every copy staged, the marker written
        // Folders, each holding a file, in the way of a step of upd's run:
        // it stops there, and once they go the next run completes.
        QTest::addColumn<QStringList>("blocked");
        const QStringList none;
        const QStringList f15Old{"f15.bin.old", "f15.bin~prev"};
        QTest::newRow("every copy staged") << 4 << true << 20 << 0 << -1 << false << QByteArray() << true << none;
        QTest::newRow("eight put in place") << 4 << true << 20 << 8 << -1 << false << QByteArray() << true << none;
        QTest::newRow("five of twenty copies staged")
            << 4 << true << 5 << 0 << -1 << false
            << QByteArray("f05.bin немає ні серед підготовлених копій, ні на місці з підписаним вмістом") << true << none;
        QTest::newRow("one staged copy altered")
            << 4 << true << 20 << 3 << 12 << false << QByteArray("підготовлена копія f12.bin не відповідає своїй контрольній сумі")
            << true << none;
        QTest::newRow("older release over the known one")
            << 1 << true << 20 << 0 << -1 << false << QByteArray("встановлення випуску 3 на місці чи новішого") << true
            << none;
        QTest::newRow("older release over one not known")
            << 1 << false << 20 << 0 << -1 << false << QByteArray("випуск на місці невідомий") << true << none;
        QTest::newRow("older release, its journal readable, over one not known")
            << 1 << false << 20 << 0 << -1 << true << QByteArray("випуск на місці невідомий") << true << none;
        QTest::newRow("f15.bin cannot be put in place")
            << 4 << true << 20 << 0 << -1 << false << QByteArray("не вдалося поставити f15.bin на місце") << true << f15Old;
        QTest::newRow("the record cannot be written")
            << 4 << true << 20 << 0 << -1 << false << QByteArray("запис про випуск 4 не вдалося записати") << true
            << QStringList{"release.installed.new"};
        QTest::newRow("no marker, a copy cannot be removed")
            << 4 << true << 19 << 0 << -1 << false << QByteArray("копію f19.bin не вдалося прибрати") << false
            << QStringList{"f19.bin~new"};
        QTest::newRow("no marker, the journal cannot be set aside")
            << 4 << true << 19 << 0 << -1 << false
            << QByteArray("журнал встановлення, що не читається, не вдалося відкласти") << false
            << QStringList{"zad/upd~journal.bad"};
        QTest::newRow("readable, f15.bin and the take-back's journal blocked")
            << 4 << true << 20 << 0 << -1 << true << QByteArray("випуск 4 не можна відкотити: журнал встановлення не вдалося записати")
            << true << f15Old + QStringList{"zad/upd~journal.new"};
    }
    void completionFromTheFiles()
    {
        QFETCH(int, offered);
        QFETCH(bool, known);
        QFETCH(int, staged);
        QFETCH(int, placed);
        QFETCH(int, altered);
        QFETCH(bool, readable);
        QFETCH(QByteArray, said);
        QFETCH(bool, marker);
        QFETCH(QStringList, blocked);
        zuvtest::TempAppDir app;
        prepare(app, "-");
        const auto name = [](int i) { return QString("f%1.bin").arg(i, 2, 10, QChar('0')); };
        const auto content = [](int i, int r) { return "release " + QByteArray::number(r) + " of file " + QByteArray::number(i); };
        QList<QPair<QString, QByteArray>> three;
        QList<QPair<QString, QByteArray>> files;
        QByteArray list;
        QByteArray journal = "ZUV-UPD-JOURNAL 1\nphase commit\nrelease " + QByteArray::number(offered) + "\nfrom 3\n";
        for (int i = 0; i < 20; ++i) {
            three << qMakePair(name(i), content(i, 3));
            files << qMakePair(name(i), content(i, offered));
            list += digest(content(i, offered)) + ' ' + name(i).toLatin1() + '\n';
            journal += digest(content(i, offered)) + " 1 " + name(i).toLatin1() + '\n';
        }
        QVERIFY(installRelease(key, app.path(), three, 3));
        if (!known)
            for (const char *gone : {"release.installed", "release.lst", "release.sig"})
                QVERIFY(QFile::remove(app.filePath(gone)));
        for (int i = 0; i < staged; ++i) {
            const QString path = app.filePath(name(i));
            if (i < placed)
                QVERIFY(QFile::rename(path, path + ".old") && writeFile(path, content(i, offered)));
            else
                QVERIFY(writeFile(path + "~new", i == altered ? QByteArray("altered") : content(i, offered)));
        }
        for (const auto &f : files)
            QVERIFY(writeFile(app.filePath("zad/" + f.first), f.second));
        publish(app, files, list, QByteArray(), "ZUV-MANIFEST 2\nrelease " + QByteArray::number(offered) + "\n");
        if (marker)
            QVERIFY(writeFile(app.filePath("zad/upd~staged"), "staged\n"));
        if (!readable)
            journal = journal.left(70);
        QVERIFY(writeFile(app.filePath("zad/upd~journal"), journal));
        for (const QString &b : blocked)
            QVERIFY(writeFile(app.filePath(b + "/in-the-way"), "x"));
        const QMap<QString, QByteArray> before = folderContent(app.path());

        // No program starts here, and none changes anything; one that can
        // read the journal goes on with it, up to the block.
        QString reason;
        QVERIFY(!UpdInstall::finishInterrupted(app.path(), &reason));
        if (readable && !blocked.isEmpty())
            QVERIFY2(reason.contains(QString::fromUtf8(said)), qPrintable(reason));
        else
            QVERIFY2(folderContent(app.path()) == before, difference(folderContent(app.path()), before));
        QCOMPARE(runUpd(app), said.isEmpty() ? 0 : 1);
        QByteArray log = readFile(app.filePath("upd.log"));
        if (!blocked.isEmpty()) {
            QVERIFY2(log.contains(said), log.constData());
            QCOMPARE(readFile(app.filePath("zad/upd~journal")), journal);
            QCOMPARE(QFileInfo::exists(app.filePath("zad/upd~staged")), marker);
            for (const QString &b : blocked)
                QVERIFY(QDir(app.filePath(b)).removeRecursively());
            QCOMPARE(runUpd(app), 0);
            log = readFile(app.filePath("upd.log"));
        } else if (!said.isEmpty()) {
            QVERIFY2(log.contains(said) && log.contains("нічого не змінено"), log.constData());
            QVERIFY2(folderContent(app.path()) == before, difference(folderContent(app.path()), before));
            QCOMPARE(readFile(app.filePath("zad/upd~journal")), journal);
            QVERIFY(QFileInfo::exists(app.filePath("zad/upd~staged")));
            QCOMPARE(UpdInstall::finishInterrupted(app.path(), &reason), false);
            return;
        }
        QMap<QString, QByteArray> whole{{"release.installed", "4\n"},
                                        {"release.lst", readFile(app.filePath("zad/manifest.lst"))},
                                        {"release.sig", readFile(app.filePath("zad/manifest.sig"))}};
        for (int i = 0; i < 20; ++i) {
            whole[name(i)] = content(i, 4);
            whole[name(i) + ".old"] = content(i, 3);
        }
        QVERIFY2(folderContent(app.path()) == whole, difference(folderContent(app.path()), whole) + "\n" + log);
        QVERIFY(!QFileInfo::exists(app.filePath("zad/upd~staged")));
        QVERIFY2(UpdInstall::finishInterrupted(app.path(), &reason), qPrintable(reason));
    }

    // A take-back journal that names another release than the signed
    // manifest in zad, or a digest that manifest does not hold, is not
    // obeyed: neither a start nor upd moves anything.
    void takeBackNotOfTheManifest_data()
    {
        QTest::addColumn<QByteArray>("journalRelease");
        QTest::addColumn<QByteArray>("signedA"); // a.txt in the signed manifest of release 2
        QTest::newRow("another release") << QByteArray("3") << QByteArray("a2");
        QTest::newRow("a digest not signed") << QByteArray("2") << QByteArray("a3");
    }
    void takeBackNotOfTheManifest()
    {
        QFETCH(QByteArray, journalRelease);
        QFETCH(QByteArray, signedA);
        zuvtest::TempAppDir app;
        prepare(app);
        QVERIFY(writeFile(app.filePath("a.txt"), "a2") && writeFile(app.filePath("a.txt.old"), "a1"));
        QVERIFY(writeFile(app.filePath("zad/a.txt"), signedA));
        publish(app, {{"a.txt", signedA}}, digest(signedA) + " a.txt\n");
        const QByteArray journal = "ZUV-UPD-JOURNAL 1\nphase back\nrelease " + journalRelease + "\nfrom 1\n"
                                   + digest("a2") + " 1 a.txt\n";
        QVERIFY(writeFile(app.filePath("zad/upd~journal"), journal));
        const QMap<QString, QByteArray> before = folderContent(app.path());
        QString reason;
        QVERIFY(!UpdInstall::finishInterrupted(app.path(), &reason));
        QVERIFY2(reason.contains("нічого не змінено"), qPrintable(reason));
        QCOMPARE(runUpd(app), 1);
        QVERIFY2(folderContent(app.path()) == before, difference(folderContent(app.path()), before));
        QCOMPARE(readFile(app.filePath("zad/upd~journal")), journal);
    }

    // The record cannot be read now (not missing, not damaged): upd
    // changes nothing, with no journal and with one it cannot read, and
    // says why; the next run, once it reads, goes on.
    void recordUnreadableNow_data()
    {
        QTest::addColumn<bool>("journal");
        QTest::newRow("no journal") << false;
        QTest::newRow("journal unreadable") << true;
    }
    void recordUnreadableNow()
    {
        QFETCH(bool, journal);
        zuvtest::TempAppDir app;
        prepare(app);
        QVERIFY(writeFile(app.filePath("a.txt"), "a1"));
        QVERIFY(writeFile(app.filePath("zad/a.txt"), "a2"));
        publish(app, {{"a.txt", "a2"}}, digest("a2") + " a.txt\n");
        if (journal) {
            QVERIFY(writeFile(app.filePath("a.txt~new"), "a2"));
            QVERIFY(writeFile(app.filePath("zad/upd~journal"), "ZUV-UPD-JOURNAL 1\nphase sta"));
        }
        const QMap<QString, QByteArray> before = folderContent(app.path());
        const QString record = app.filePath("release.installed");
        QVERIFY(QFile::setPermissions(record, QFileDevice::Permissions()));
        struct Listening {
            QtMessageHandler before = qInstallMessageHandler(
                [](QtMsgType, const QMessageLogContext &, const QString &text) { heard << text; });
            ~Listening() { qInstallMessageHandler(before); }
        };
        heard.clear();
        int code = -1;
        {
            PermissionsHold hold;
            QVERIFY(hold.held);
            QFile probe(record);
            QVERIFY2(!probe.open(QIODevice::ReadOnly), "the record is readable: nothing to try");
            Listening listening;
            UpdInstall::Lock lock;
            QVERIFY(lock.acquire(app.path()));
            code = UpdInstall::run(app.path());
        }
        QVERIFY(QFile::setPermissions(record, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(code, 1);
        QVERIFY2(heard.join('\n').contains("запис встановленого випуску зараз не читається"),
                 qPrintable(heard.join('\n')));
        QVERIFY2(folderContent(app.path()) == before, difference(folderContent(app.path()), before));
        QCOMPARE(runUpd(app), 0);
        QCOMPARE(readFile(app.filePath("a.txt")), QByteArray("a2"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));
    }

    // A start whose lock cannot be taken (the folder cannot be opened)
    // does not start and changes nothing.
    void startWithoutTheLock()
    {
        zuvtest::TempAppDir app;
        prepare(app);
        QVERIFY(writeFile(app.filePath("a.txt"), "a1"));
        QVERIFY(writeFile(app.filePath("a.txt~new"), "a2"));
        publish(app, {{"a.txt", "a2"}}, digest("a2") + " a.txt\n");
        QVERIFY(writeFile(app.filePath("zad/upd~journal"),
                          "ZUV-UPD-JOURNAL 1\nphase stage\nrelease 2\nfrom 1\n" + digest("a2") + " 1 a.txt\n"));
        const QMap<QString, QByteArray> before = folderContent(app.path());
        const QFile::Permissions mode = QFileInfo(app.path()).permissions();
        QVERIFY(QFile::setPermissions(app.path(), QFile::WriteOwner | QFile::ExeOwner));
        QString reason;
        bool started = true;
        {
            PermissionsHold hold;
            QVERIFY(hold.held);
            UpdInstall::Lock probe;
            QVERIFY2(!probe.acquire(app.path()), "the lock can be taken: nothing to try");
            started = UpdInstall::finishInterrupted(app.path(), &reason);
        }
        QVERIFY(QFile::setPermissions(app.path(), mode));
        QVERIFY(!started);
        QVERIFY2(reason.contains("не вдалося заблокувати"), qPrintable(reason));
        QVERIFY2(folderContent(app.path()) == before, difference(folderContent(app.path()), before));
        QVERIFY(QFileInfo::exists(app.filePath("zad/upd~journal")));
    }

    // zuv-sign signs a folder whole or refuses it in Ukrainian, naming every
    // path it cannot sign at once, one a line; a refused folder gets no
    // manifest.
    void signRefusesWhatItCannotSign_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named"); // in the refusal, '|' between paths; "" when signed
        QTest::newRow("file two levels deep") << "deep" << "sub/deeper/";
        QTest::newRow("link to a file") << "fileLink" << "link.so";
        QTest::newRow("link in a sub-folder") << "subLink" << "sub/link.so";
        QTest::newRow("link to a folder") << "dirLink" << "linked";
        QTest::newRow("named pipe") << "fifo" << "pipe";
        QTest::newRow("name not plain") << "name" << "sub/a b";
        QTest::newRow("hidden file signed") << "hidden" << "";
        // What the program folder keeps for itself is never part of a release.
        QStringList own = ownPaths();
        own.removeAll("zad/x.so");
        own << "f1.bin.old" << "sub/ok.so.old" << "sub/ZUV.ini" << "sub/upd";
        for (const QString &path : own)
            QTest::newRow(qPrintable("holding " + path)) << "own:" + path << path;
        QTest::newRow("holding zad") << "own:zad/ZUVf" << "zad/";
        QTest::newRow("holding an empty zad") << "own:zad/" << "zad/";
        QTest::newRow("the updater itself signed") << "upd" << "";
        // One run names all there is to take out.
        QTest::newRow("several at once: settings, key, log, a link, a deep folder")
            << "many" << "ZUV.ini|cloak.key|link.so|sub/deeper/|zuvb.log";
        QTest::newRow("manifest over the limit")
            << "big" << "більше за межу розміру маніфесту 1 МБ (1048576 байт): опублікуйте менше файлів";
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
        if (kind == "many") {
            for (const char *own : {"ZUV.ini", "cloak.key", "zuvb.log"})
                QVERIFY(writeFile(QDir(folder).filePath(own), "the program's own"));
            QVERIFY(QFile::link(outside.filePath("target.so"), QDir(folder).filePath("link.so")));
        }
        if (kind == "deep" || kind == "many")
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
        else if (kind == "own:zad/")
            QVERIFY(QDir(folder).mkdir("zad"));
        else if (kind.startsWith("own:"))
            QVERIFY(writeFile(QDir(folder).filePath(kind.mid(4)), "own"));
        else if (kind == "upd")
            QVERIFY(writeFile(QDir(folder).filePath("upd"), "updater"));
        else if (kind == "big")
            // Names of 250 characters: the manifest passes 1 MB at about 3,300 files.
            for (int i = 0; i < 3400; ++i)
                QVERIFY(writeFile(QDir(folder).filePath(QString("%1").arg(i, 250, 10, QChar('0'))), "x"));
        else
            QVERIFY(writeFile(QDir(folder).filePath(".hidden"), "hidden"));
        QVERIFY(writeFile(root.filePath("chain.key"), key.sec + '\n'));
        QProcess tool;
        tool.start(zuvtest::buildAppDir() + "/../tools/zuv-sign", {"sign", root.filePath("chain.key"), folder, "4"});
        QVERIFY(tool.waitForFinished(10000));
        const QByteArray err = tool.readAllStandardError();
        if (named.isEmpty()) {
            QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, err.constData());
            const QByteArray first = kind == "upd" ? QByteArray() : digest("hidden") + " 6 .hidden\n";
            const QByteArray last = kind == "upd" ? digest("updater") + " 7 upd\n" : QByteArray();
            QCOMPARE(readFile(QDir(folder).filePath("manifest.lst")),
                     "ZUV-MANIFEST 2\nrelease 4\n" + first + digest("build") + " 5 ZUVf\n" + digest("driver")
                         + " 6 sub/ok.so\n" + last);
            // Published: the server, another user, reads them.
            for (const char *made : {"manifest.lst", "manifest.sig"})
                QVERIFY2(modeOf(QDir(folder).filePath(made)) == 0644, made);
        } else {
            QVERIFY(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() != 0);
            const QString told = QString::fromUtf8(err);
            const QString head = "zuv-sign: теку " + folder + " не підписано: ";
            QVERIFY2(told.startsWith(head), err.constData());
            if (kind == "big") {
                QVERIFY2(told.startsWith(head + "маніфест мав би ") && told.endsWith(named + "\n"), err.constData());
            } else {
                QVERIFY2(told.startsWith(head + "у теці є те, чого не підписати; приберіть це з теки й підпишіть її "
                                                "знову:\n"),
                         err.constData());
                QStringList lines = told.split('\n', Qt::SkipEmptyParts).mid(1);
                QStringList paths;
                for (QString &line : lines) {
                    QVERIFY2(line.startsWith("  ") && line.contains(" — "), qPrintable(line));
                    paths << line.mid(2).section(" — ", 0, 0);
                    line = line.section(" — ", 1);
                }
                QCOMPARE(paths, named.split('|'));
                // The reasons in Ukrainian: no English word but a quoted character set.
                QVERIFY2(!lines.join(' ').remove("._+-").contains(QRegularExpression("[A-Za-z]{2,}")), err.constData());
            }
            QVERIFY(!QFileInfo::exists(QDir(folder).filePath("manifest.lst")));
            QVERIFY(!QFileInfo::exists(QDir(folder).filePath("manifest.sig")));
        }
    }

    // A manifest not in the format is refused naming its fault, in upd's
    // English and the back office's Ukrainian alike.
    void parseRefusals_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("uk");
        const QByteArray line = digest("x") + " 1 a.so\n";
        QTest::newRow("no final line feed") << QByteArray("ZUV-MANIFEST 2\nrelease 3") << "manifest does not end with a line feed"
                                            << "маніфест не закінчується переведенням рядка";
        QTest::newRow("old format") << QByteArray("ZUV-MANIFEST 1\n") + line
                                    << "manifest carries no release number (sign it again with its release)"
                                    << "маніфест без номера випуску (підпишіть теку знову з її номером випуску)";
        QTest::newRow("no header") << QByteArray("release 3\n") + line << "manifest has no header"
                                   << "маніфест без заголовка";
        QTest::newRow("release 0") << QByteArray("ZUV-MANIFEST 2\nrelease 0\n") + line
                                   << "manifest line 2 is not \"release <number>\""
                                   << "рядок 2 маніфесту не \"release <номер>\"";
        QTest::newRow("a path twice on line 4") << QByteArray("ZUV-MANIFEST 2\nrelease 3\n") + line + line
                                                << "manifest line 4 is not \"<sha256> <size> <path>\""
                                                << "рядок 4 маніфесту не \"<sha256> <розмір> <шлях>\"";
        QTest::newRow("a path outside on line 3") << QByteArray("ZUV-MANIFEST 2\nrelease 3\n") + digest("x") + " 1 ../a.so\n"
                                                  << "manifest line 3 is not \"<sha256> <size> <path>\""
                                                  << "рядок 3 маніфесту не \"<sha256> <розмір> <шлях>\"";
    }
    void parseRefusals()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, en);
        QFETCH(QString, uk);
        QVector<UpdManifest::Entry> out;
        QString error, errorUk;
        QVERIFY(!UpdManifest::parse(text, out, &error, nullptr, &errorUk));
        QCOMPARE(error, en);
        QCOMPARE(errorUk, uk);
        QVERIFY(out.isEmpty());
    }

    // A manifest or signature is read only as a regular file of at most 1 MB.
    void manifestFileRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("read"); // UpdManifest::Small
        QTest::newRow("exactly the limit") << "limit" << int(UpdManifest::Small::Ok);
        QTest::newRow("one byte over") << "over" << int(UpdManifest::Small::TooLarge);
        QTest::newRow("missing") << "missing" << int(UpdManifest::Small::Missing);
        QTest::newRow("link to a manifest") << "link" << int(UpdManifest::Small::NotAFile);
        QTest::newRow("dangling link") << "dangling" << int(UpdManifest::Small::NotAFile);
        QTest::newRow("folder") << "folder" << int(UpdManifest::Small::NotAFile);
    }
    void manifestFileRead()
    {
        QFETCH(QString, kind);
        QFETCH(int, read);
        QTemporaryDir dir;
        const QString path = dir.filePath("manifest.lst");
        const QByteArray limit(int(UpdManifest::kMaxManifestBytes), 'x');
        if (kind == "limit" || kind == "link")
            QVERIFY(writeFile(kind == "link" ? dir.filePath("real.lst") : path, limit));
        if (kind == "over")
            QVERIFY(writeFile(path, limit + 'x'));
        if (kind == "link")
            QVERIFY(QFile::link(dir.filePath("real.lst"), path));
        if (kind == "dangling")
            QVERIFY(QFile::link(dir.filePath("gone.lst"), path));
        if (kind == "folder")
            QVERIFY(QDir(dir.path()).mkdir("manifest.lst"));
        QByteArray got;
        QCOMPARE(int(UpdManifest::readSmallFile(path, &got)), read);
        QCOMPARE(got, read == int(UpdManifest::Small::Ok) ? limit : QByteArray());
    }

    // Why the release in place is not known, as upd logs it and as the back
    // office shows it: what the record claims, what of the kept manifest
    // differs (the file by name), and what to do.
    void unknownReleaseNamed_data()
    {
        QTest::addColumn<QByteArray>("record"); // "-" none
        QTest::addColumn<QString>("kept"); // "missing", "forged", "fileEdited", "fileGone", "big", "updOnly"
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("uk");
        const QString copyEn = "the release in place is not known; copy manifest.lst and manifest.sig of the installed "
                               "release's published folder into the application folder as release.lst and release.sig";
        const QString copyUk = "встановлений випуск невідомий. Скопіюйте manifest.lst і manifest.sig з опублікованої "
                               "теки встановленого випуску до теки програми як release.lst і release.sig";
        const QString backEn = "the release in place is not known; put ZUVb of release 3 back from that release's "
                               "published folder";
        const QString backUk = "встановлений випуск невідомий. Поверніть на місце ZUVb випуску 3 з опублікованої теки "
                               "цього випуску";
        QTest::newRow("no record, no kept manifest")
            << QByteArray("-") << "missing"
            << "the record of the installed release is missing, and the kept manifest release.lst is missing: " + copyEn
            << "запису встановленого випуску немає; збереженого маніфесту release.lst немає: " + copyUk;
        QTest::newRow("record damaged, kept manifest forged")
            << QByteArray("3x\n") << "forged"
            << "the record of the installed release is damaged, and release.lst: the manifest's signature is not the "
               "chain's: " + copyEn
            << "запис встановленого випуску пошкоджено; release.lst: підпис маніфесту не мережі (підписано іншим ключем "
               "або змінено після підпису): " + copyUk;
        QTest::newRow("record says 3, a file edited")
            << QByteArray("3\n") << "fileEdited"
            << "the record says release 3, and ZUVb in place is not the file that release.lst signs for release 3: "
                   + backEn
            << "запис каже: випуск 3; файл ZUVb на місці не той, що підписано в release.lst для випуску 3: " + backUk;
        QTest::newRow("record says 3, a file gone")
            << QByteArray("3\n") << "fileGone"
            << "the record says release 3, and ZUVb of release 3 (release.lst) is not in place: " + backEn
            << "запис каже: випуск 3; файлу ZUVb випуску 3 (release.lst) немає на місці: " + backUk;
        QTest::newRow("kept manifest over the limit")
            << QByteArray("3\n") << "big"
            << "the record says release 3, and release.lst is over the manifest's size limit of 1 MB (1048576 bytes): "
                   + copyEn
            << "запис каже: випуск 3; release.lst перевищує межу розміру маніфесту 1 МБ (1048576 байт): " + copyUk;
        QTest::newRow("kept manifest of upd alone")
            << QByteArray("3\n") << "updOnly"
            << "the record says release 3, and release.lst (release 3) names no file of the programs: " + copyEn
            << "запис каже: випуск 3; release.lst (випуск 3) не називає жодного файлу програм: " + copyUk;
    }
    void unknownReleaseNamed()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, kept);
        QFETCH(QString, en);
        QFETCH(QString, uk);
        zuvtest::TempAppDir app;
        prepare(app, "-");
        if (record != "-")
            QVERIFY(writeFile(app.filePath("release.installed"), record));
        QVERIFY(writeFile(app.filePath("ZUVb"), "build 3"));
        QVERIFY(writeFile(app.filePath("libz.so"), "library 3"));
        if (kept == "updOnly")
            keep(app, {{"upd", "updater 3"}}, 3);
        else if (kept != "missing")
            keep(app, {{"libz.so", "library 3"}, {"ZUVb", "build 3"}}, 3, kept == "forged" ? Key().sec : QByteArray());
        if (kept == "fileEdited")
            QVERIFY(writeFile(app.filePath("ZUVb"), "edited by hand"));
        if (kept == "fileGone")
            QVERIFY(QFile::remove(app.filePath("ZUVb")));
        if (kept == "big")
            QVERIFY(writeFile(app.filePath("release.lst"),
                              readFile(app.filePath("release.lst")) + QByteArray(1 << 20, '\n')));
        quint64 release = 99;
        QString error, errorUk;
        bool failed = true;
        QVERIFY(!UpdManifest::installedRelease(app.path(), key.pub, &release, &error, nullptr, &failed, &errorUk));
        QVERIFY(!failed);
        QCOMPARE(error, en);
        QCOMPARE(errorUk, uk);
    }

    // The one list of what the programs write for themselves decides what a
    // release may hold, at either level, and nothing beside it.
    void ownNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("own");
        for (const QString &path : ownPaths())
            QTest::newRow(qPrintable(path)) << path << true;
        for (const char *path : {"zuvf.log.bad-20261215-080000-12", "a~new", "sub/a~prev", "ZUV.ini.lock", "zad"})
            QTest::newRow(path) << QString(path) << true;
        // upd only as the updater itself, at the top.
        QTest::newRow("upd") << "upd" << false;
        QTest::newRow("sub/upd") << "sub/upd" << true;
        // Near names of the list, and copies of names not on it.
        for (const char *path : {"ZUV.ini.bak", "ZUV.ini.q1W2e", "ZUV.ini.q1W2e3x", "zuvf.log.bad-2026", "x.new",
                                 "x.lock", "libcloak.so", "release.lstx", "chek.issued2", "ZUVb.bad-20261215-080000",
                                 "ZUVb.Ab12Cd", "old", "printer/default.so", "zuvf.log.bad-20261215-0800"})
            QTest::newRow(path) << QString(path) << false;
    }
    void ownNames()
    {
        QFETCH(QString, path);
        QFETCH(bool, own);
        QCOMPARE(UpdManifest::ownFile(path), own);
        const QVector<UpdManifest::Entry> entries{{digest("a"), 1, "a.so"}, {digest("b"), 1, path}};
        QCOMPARE(UpdManifest::holdsOwnFile(entries) != nullptr, own);
    }

    // The kept manifest, its signature or a file of its release that cannot
    // be read now is a failure, never a release unknown (nor "none").
    void unreadableIsNoAnswer_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("kept manifest") << "release.lst";
        QTest::newRow("its signature") << "release.sig";
        QTest::newRow("a file of the release") << "build.txt";
    }
    void unreadableIsNoAnswer()
    {
        QFETCH(QString, file);
        zuvtest::TempAppDir app;
        prepare(app);
        const QString path = app.filePath(file);
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        quint64 release = 7;
        QString error;
        bool failed = false;
        bool known = true;
        {
            PermissionsHold hold;
            QVERIFY(hold.held);
            QFile probe(path);
            QVERIFY2(!probe.open(QIODevice::ReadOnly), "the file is readable: nothing to try");
            known = UpdManifest::installedRelease(app.path(), key.pub, &release, &error, nullptr, &failed);
        }
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(!known);
        QVERIFY(failed);
        QVERIFY2(error.startsWith(file + " cannot be read now"), qPrintable(error));
        // Readable again, it is the release it was.
        QVERIFY(UpdManifest::installedRelease(app.path(), key.pub, &release, &error, nullptr, &failed));
        QCOMPARE(release, quint64(1));
        QVERIFY(!failed);
    }

    // "upd --install FOLDER" puts a signed release folder as zuv-sign left it
    // into the application folder, the first one into a folder holding only
    // upd and ZUV.ini, checked as any update: a folder not signed by the
    // chain, a file altered after signing or a release not newer than the
    // one in place installs nothing.
    void installByHand_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said"); // in upd.log when refused
        QTest::newRow("into an empty folder") << "empty" << 0 << "";
        QTest::newRow("with a new upd") << "newUpd" << 0 << "";
        QTest::newRow("over an older release") << "over" << 0 << "";
        QTest::newRow("signed by another key")
            << "otherKey" << 1 << "release: підпис маніфесту не мережі (підписано іншим ключем або змінено після підпису): нічого не встановлено";
        QTest::newRow("a file altered after signing")
            << "altered" << 1 << "a.txt у теці випуску — не той файл, що підписано: нічого не встановлено";
        QTest::newRow("not newer than the one in place")
            << "older" << 1 << "випуск 3 старіший за встановлений випуск 4: нічого не встановлено";
        QTest::newRow("not signed") << "unsigned" << 1
                                    << "release: немає manifest.lst і manifest.sig (звичайних файлів до 1 МБ): нічого не "
                                       "встановлено";
        QTest::newRow("holding a file the folder keeps for itself")
            << "own" << 1 << "випуск 3 містить chek.issued — файл, який тека програми тримає для себе: нічого не "
                             "встановлено";
        QTest::newRow("zad cannot be made") << "zadFile" << 1 << "випуск 3 не вдалося скопіювати в ";
        // Written beside and renamed over a folder: the rename fails.
        QTest::newRow("the list in zad cannot be put in place")
            << "zadList" << 1 << "випуск 3 не вдалося скопіювати в ";
        // Judged whole before anything changes: a release refused for its
        // order, for the release in place or for a later file leaves the
        // folder's upd as it was, and says so truly.
        QTest::newRow("older, with a new upd")
            << "older+newUpd" << 1 << "випуск 3 старіший за встановлений випуск 4: нічого не встановлено";
        QTest::newRow("a later file altered, with a new upd")
            << "altered+newUpd" << 1 << "a.txt у теці випуску — не той файл, що підписано: нічого не встановлено";
        QTest::newRow("programs copied by hand, with a new upd")
            << "byHand+newUpd" << 1 << "нічого не встановлено";
        QTest::newRow("another release signed as the one in place, with a new upd")
            << "same+newUpd" << 0 << "випуск 3 уже встановлено: нічого не встановлено";
        QTest::newRow("over an upd that cannot be replaced")
            << "immutable+newUpd" << 1 << "не вдалося поставити upd на місце: файл захищено від змін";
        QTest::newRow("a folder that is not there") << "missing" << 1 << "nowhere: такої теки немає: нічого не встановлено";
        QTest::newRow("a file named for the folder") << "aFile" << 1 << "release/a.txt: такої теки немає: нічого не встановлено";
        QTest::newRow("a folder inside the application folder")
            << "inside" << 1 << "лежить у теці програми";
        QTest::newRow("the application folder itself") << "appDir" << 1 << "лежить у теці програми";
        // The same folders by other paths: known by what they are.
        QTest::newRow("zad through a bind mount of the application folder") << "bindZad" << 1 << "лежить у теці програми";
        QTest::newRow("the application folder through a bind mount") << "bindApp" << 1 << "лежить у теці програми";
        QTest::newRow("zad through a bind mount of its own") << "zadBound" << 1 << "лежить у теці програми";
        QTest::newRow("zad through a link to the application folder") << "linkZad" << 1 << "лежить у теці програми";
        QTest::newRow("zad as '..' of a link into it") << "dotdot" << 1 << "лежить у теці програми";
        // A link on the way out of the application folder: refused, naming
        // it, before anything on either side of it changes.
        QTest::newRow("zad a link to the release folder")
            << "zadLink" << 1 << "zad у теці програми — посилання на ";
        QTest::newRow("zad a link to the release folder, named through it")
            << "zadLinkNamed" << 1 << "zad у теці програми — посилання на ";
        QTest::newRow("zad a link to another folder")
            << "zadLinkElsewhere" << 1 << "zad у теці програми — посилання на ";
        QTest::newRow("a folder of the release a link out of the application folder")
            << "printerLink" << 1 << "printer у теці програми — посилання на ";
        // A folder of the user's bound (mounted) there: refused as a link is.
        QTest::newRow("zad a mount point") << "zadMount" << 1 << "на zad у теці програми змонтовано іншу теку";
        QTest::newRow("a folder of the release a mount point")
            << "printerMount" << 1 << "на printer у теці програми змонтовано іншу теку";
        // Whether it lies inside cannot be told: no answer is no "outside".
        QTest::newRow("a folder whose parent cannot be looked up")
            << "unsearchable" << 1
            << "release: не вдалося перевірити, чи тека не лежить у теці програми (немає прав на читання): нічого не "
               "встановлено";
        QTest::newRow("a folder of the program that cannot be looked into")
            << "unreadableApp" << 1 << "/drivers не вдалося переглянути (немає прав на читання): не видно, чи ";
    }
    void installByHand()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        QFETCH(QString, said);
        QTemporaryDir root;
        zuvtest::TempAppDir app;
        Mounts mounts;
        // Inside the application folder: where the updater leaves a release.
        const bool inside = QStringList{"inside", "bindZad", "zadBound", "linkZad", "dotdot"}.contains(kind);
        const QString folder = inside ? app.filePath("zad") : root.filePath("release");
        const QByteArray upd = readFile(zuvtest::buildAppDir() + "/upd");
        const QByteArray newUpd = upd + "\n#release 3\n";
        QVERIFY(writeFile(QDir(folder).filePath("a.txt"), "a of release 3"));
        QVERIFY(writeFile(QDir(folder).filePath("printer/p.so"), "driver of release 3"));
        // The release holding an own file brings a new upd too: refused, it
        // must not have put it in place ahead of the release.
        QVERIFY(writeFile(QDir(folder).filePath("upd"), kind.endsWith("newUpd") || kind == "own" ? newUpd : upd));
        QVERIFY((kind == "otherKey" ? Key() : key).signFolder(folder, 3));
        if (kind == "unsigned")
            QVERIFY(QFile::remove(QDir(folder).filePath("manifest.sig")));
        if (kind == "own") {
            QVERIFY(writeFile(QDir(folder).filePath("chek.issued"), "issued 7\n"));
            QVERIFY(key.signText(folder, readFile(QDir(folder).filePath("manifest.lst")) + digest("issued 7\n")
                                             + " 9 chek.issued\n"));
        }
        if (kind.startsWith("altered"))
            QVERIFY(writeFile(QDir(folder).filePath("a.txt"), "a of release 9"));
        QVERIFY(app.installFromApp("upd"));
        QSettings(app.iniPath(), QSettings::IniFormat).setValue("UPDATER/PUBLIC_KEY", QString::fromLatin1(key.pub));
        if (kind == "over" || kind.startsWith("older") || kind.startsWith("altered") || kind.startsWith("same")
            || kind.startsWith("immutable"))
            QVERIFY(installRelease(key, app.path(), {{"a.txt", "a of release " + kind.toLatin1()}},
                                   kind.startsWith("older") ? 4 : kind.startsWith("same") ? 3 : 2));
        if (kind.startsWith("byHand"))
            QVERIFY(writeFile(app.filePath("a.txt"), "a copied by hand"));
        if (kind == "own")
            QVERIFY(writeFile(app.filePath("chek.issued"), "issued 5000\n"));
        if (kind == "zadFile")
            QVERIFY(writeFile(app.filePath("zad"), "a file where zad belongs"));
        if (kind == "zadList")
            QVERIFY(writeFile(app.filePath("zad/verified.lst/in the way"), "x"));
        if (kind.endsWith("Mount") && !Mounts::possible())
            QSKIP("a bind mount needs root");
        if (kind.startsWith("bind") || kind == "zadBound") {
            if (!Mounts::possible())
                QSKIP("a bind mount needs root");
            QVERIFY(kind == "zadBound" ? mounts.bind(app.filePath("zad"), root.filePath("zadBound"))
                                       : mounts.bind(app.path(), root.filePath("bind")));
            // zad among other folders of the program: every one is looked at.
            for (const char *other : {"drivers", "printer", "scales", "sounds", "reports"})
                QVERIFY(QDir(app.path()).mkpath(other));
        }
        if (kind == "linkZad")
            QVERIFY(QFile::link(app.path(), root.filePath("link")));
        if (kind == "dotdot")
            QVERIFY(QFile::link(app.filePath("zad/printer"), root.filePath("deep")));
        // Outside the application folder, a file of the user's own there.
        const QString outside = kind == "zadLinkElsewhere" || kind == "printerLink" || kind.endsWith("Mount")
                                    ? root.filePath("elsewhere")
                                    : folder;
        if (kind.endsWith("Mount")) {
            QVERIFY(writeFile(QDir(outside).filePath("notes.txt"), "the user's own"));
            QVERIFY(writeFile(QDir(outside).filePath("ZUVb"), "the user's own ZUVb"));
            QVERIFY(mounts.bind(outside, app.filePath(kind == "zadMount" ? "zad" : "printer")));
        }
        if (kind.startsWith("zadLink") || kind == "printerLink") {
            QVERIFY(writeFile(QDir(outside).filePath("notes.txt"), "the user's own"));
            QVERIFY(writeFile(QDir(outside).filePath("ZUVb"), "the user's own ZUVb"));
            if (kind.startsWith("zadLink"))
                QVERIFY(QDir(app.filePath("zad")).removeRecursively() && QFile::link(outside, app.filePath("zad")));
            else
                QVERIFY(QFile::link(outside, app.filePath("printer")));
        }
        const QMap<QString, QByteArray> outsideBefore = folderContent(outside);
        // The folder as upd is told it, from root.
        const QMap<QString, QString> named{{"inside", folder},          {"missing", "nowhere"},  {"aFile", "release/a.txt"},
                                           {"appDir", app.path()},      {"bindZad", "bind/zad"}, {"bindApp", "bind"},
                                           {"zadBound", "zadBound"},    {"linkZad", "link/zad"}, {"dotdot", "deep/.."},
                                           {"zadLinkNamed", app.filePath("zad")}};
        const QMap<QString, QByteArray> before = folderContent(app.path());
        const QMap<QString, QByteArray> zadBefore = folderContent(app.filePath("zad"));
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.setWorkingDirectory(root.path());
        if (kind.startsWith("immutable") && QProcess::execute("chattr", {"+i", app.filePath("upd")}) != 0)
            QSKIP("the file system or the user cannot make a file immutable");
        const QMap<QString, QByteArray> inZad = folderContent(app.filePath("zad"));
        // Root that file modes bind, over a folder no one may look into.
        const QString locked = kind == "unsearchable" ? folder : app.filePath("drivers");
        if (kind == "unsearchable" || kind == "unreadableApp") {
            if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
                QSKIP("a user bound by file modes needs root and setpriv");
            QVERIFY(QDir().mkpath(locked) && QFile::setPermissions(locked, QFile::Permissions()));
            p.start("setpriv", {"--inh-caps=-dac_override,-dac_read_search", "--bounding-set=-dac_override,-dac_read_search",
                                "--", app.filePath("upd"), "--install", "release"});
        } else {
            p.start(app.filePath("upd"), {"--install", named.value(kind, "release")});
        }
        QVERIFY(p.waitForFinished(60000));
        if (kind.startsWith("immutable"))
            QProcess::execute("chattr", {"-i", app.filePath("upd")});
        if (kind == "unsearchable" || kind == "unreadableApp")
            QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(p.exitCode(), code);
        if (code != 0 || !said.isEmpty()) {
            const QByteArray log = readFile(app.filePath("upd.log"));
            QVERIFY2(log.contains(said.toUtf8()), log.constData());
            QVERIFY2(!log.contains("встановлено в теці"), log.constData());
            QCOMPARE(readFile(app.filePath("upd")), upd);
            QVERIFY(!QFileInfo::exists(app.filePath("upd.old")));
            // Refused before anything is touched.
            if (inside) {
                QCOMPARE(folderContent(app.filePath("zad")), inZad);
                QCOMPARE(folderContent(app.path()), before);
            }
            QCOMPARE(readFile(app.filePath("a.txt")), before.value("a.txt", "<missing>"));
            QCOMPARE(folderContent(outside), outsideBefore);
            if (kind.startsWith("zadLink") || kind == "printerLink")
                QVERIFY(QFileInfo(kind == "printerLink" ? app.filePath("printer") : app.filePath("zad")).isSymLink());
            QCOMPARE(readFile(app.filePath("release.installed")), before.value("release.installed", "<missing>"));
            QVERIFY(!QFileInfo::exists(app.filePath("printer/p.so")) && !QFileInfo::exists(QDir(outside).filePath("p.so")));
            QCOMPARE(readFile(app.filePath("chek.issued")), before.value("chek.issued", "<missing>"));
            // Refused before anything is copied: zad stays as it was. (An
            // upd that cannot be replaced is met only once the release is
            // staged there, and it waits in zad for the next run; a list
            // that cannot be written, once the files are copied.)
            if (!inside && !kind.startsWith("immutable") && kind != "zadList")
                QCOMPARE(folderContent(app.filePath("zad")), zadBefore);
            return;
        }
        QVERIFY2(readFile(app.filePath("upd.log")).contains("upd: випуск 3 встановлено в теці "),
                 readFile(app.filePath("upd.log")).constData());
        QCOMPARE(readFile(app.filePath("a.txt")), QByteArray("a of release 3"));
        QCOMPARE(readFile(app.filePath("printer/p.so")), QByteArray("driver of release 3"));
        QCOMPARE(readFile(app.filePath("upd")), kind == "newUpd" ? newUpd : upd);
        // The upd it replaced stays until the next program exit, as the updater leaves it.
        QCOMPARE(readFile(app.filePath("upd.old")), kind == "newUpd" ? upd : QByteArray("<missing>"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("3\n"));
        QCOMPARE(readFile(app.filePath("release.lst")), readFile(QDir(folder).filePath("manifest.lst")));
        QCOMPARE(readFile(app.filePath("release.sig")), readFile(QDir(folder).filePath("manifest.sig")));
        quint64 installed = 0;
        QVERIFY(UpdManifest::installedRelease(app.path(), key.pub, &installed));
        QCOMPARE(installed, quint64(3));
        QCOMPARE(zuvtest::unlistedFiles(app.path(), {"a.txt", "printer", "upd"}), QStringList());
    }

    // A signed manifest listing what the folder keeps for itself installs
    // nothing, whoever signed it: the shop's file stays as it is.
    void ownFilesRefused_data()
    {
        QTest::addColumn<QString>("own");
        QStringList own = ownPaths();
        // upd is a file of this folder, and zad has its own row.
        own.removeAll("upd/x.so");
        own.removeAll("zad/x.so");
        own << "build.txt.old" << "sub/a.so.old" << "zad/ZUVb";
        for (const QString &path : own)
            QTest::newRow(qPrintable(path)) << path;
    }
    void ownFilesRefused()
    {
        QFETCH(QString, own);
        zuvtest::TempAppDir app;
        prepare(app);
        const QString shop = app.filePath(own == "zad/ZUVb" ? "ZUVb" : own);
        if (!QFileInfo::exists(shop))
            QVERIFY(writeFile(shop, "the shop's own"));
        const QByteArray before = readFile(shop);
        QVERIFY(writeFile(app.filePath("zad/ZUVb"), "new build"));
        QVERIFY(writeFile(app.filePath("zad/" + own), "release's own"));
        publish(app, {{"ZUVb", "new build"}, {own, "release's own"}},
                digest("new build") + " ZUVb\n" + digest("release's own") + " " + own.toLatin1() + "\n");
        QCOMPARE(runUpd(app), 1);
        // upd's log goes on after what it held.
        if (own == "upd.log")
            QVERIFY(readFile(shop).startsWith(before));
        else
            QCOMPARE(readFile(shop), before);
        QVERIFY(!QFileInfo::exists(app.filePath("ZUVb")) || own == "zad/ZUVb");
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("1\n"));
        const QByteArray log = readFile(app.filePath("upd.log"));
        QVERIFY2(log.contains("upd: випуск 2 містить " + own.toUtf8()
                              + " — файл, який тека програми тримає для себе: нічого не встановлено"),
                 log.constData());
    }

    // The release in place before an offered one while that may be cut off
    // half-way (release 1 kept: a and b; release 2 offered: a, b and c): each
    // file of the kept release is in place with its own digest or with the
    // offered one, or staged beside its place with the offered digest. A
    // copy with any other content, a file of neither release, or a kept
    // manifest that is not the chain's, leaves the release in place unknown.
    void releaseBeforeHalfWay_data()
    {
        QTest::addColumn<QByteArray>("a");      // in place; "-" none
        QTest::addColumn<QByteArray>("aNew");   // staged beside it; "-" none
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<QByteArray>("bNew");
        QTest::addColumn<bool>("keptSigned");
        QTest::addColumn<int>("before");        // -1: not known
        QTest::newRow("release 1 whole") << QByteArray("a1") << QByteArray("-") << QByteArray("b1") << QByteArray("-")
                                         << true << 1;
        QTest::newRow("a put in place, b staged") << QByteArray("a2") << QByteArray("-") << QByteArray("b1")
                                                  << QByteArray("b2") << true << 1;
        QTest::newRow("a in place, b moved away, its copy staged")
            << QByteArray("a2") << QByteArray("-") << QByteArray("-") << QByteArray("b2") << true << 1;
        QTest::newRow("b moved away, its copy not the signed one")
            << QByteArray("a2") << QByteArray("-") << QByteArray("-") << QByteArray("b3") << true << -1;
        QTest::newRow("b moved away, no copy") << QByteArray("a2") << QByteArray("-") << QByteArray("-")
                                               << QByteArray("-") << true << -1;
        QTest::newRow("b of neither release") << QByteArray("a1") << QByteArray("-") << QByteArray("b3")
                                              << QByteArray("b2") << true << -1;
        QTest::newRow("kept manifest not the chain's") << QByteArray("a1") << QByteArray("-") << QByteArray("b1")
                                                       << QByteArray("-") << false << -1;
    }
    void releaseBeforeHalfWay()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, aNew);
        QFETCH(QByteArray, b);
        QFETCH(QByteArray, bNew);
        QFETCH(bool, keptSigned);
        QFETCH(int, before);
        zuvtest::TempAppDir app;
        prepare(app, "-");
        keep(app, {{"a", "a1"}, {"b", "b1"}}, 1, keptSigned ? QByteArray() : Key().sec);
        for (const auto &f : {qMakePair(QString("a"), a), qMakePair(QString("a~new"), aNew), qMakePair(QString("b"), b),
                              qMakePair(QString("b~new"), bNew)})
            if (f.second != "-")
                QVERIFY(writeFile(app.filePath(f.first), f.second));
        QVERIFY(writeFile(app.filePath("c"), "c2"));
        QVector<UpdManifest::Entry> offered;
        QVERIFY(UpdManifest::parse(manifestText({{"a", "a2"}, {"b", "b2"}, {"c", "c2"}}, "ZUV-MANIFEST 2\nrelease 2\n"),
                                   offered));
        quint64 release = 99;
        QString error;
        bool failed = true;
        const bool known = UpdManifest::releaseBefore(app.path(), key.pub, offered, 2, &release, &error, &failed);
        QVERIFY(!failed);
        QVERIFY2(known == (before >= 0), qPrintable(error));
        if (known)
            QCOMPARE(release, quint64(before));
        else
            QVERIFY2(error.endsWith("випуск на місці невідомий"), qPrintable(error));
    }

    // The signing tool signs a manifest of exactly 1 MB and refuses one a
    // byte longer, naming the limit.
    void signsUpToTheLimit()
    {
        QTemporaryDir folder;
        qint64 size = 25; // "ZUV-MANIFEST 2\nrelease 4\n"
        int n = 0;
        QString last;
        const auto add = [&](int length) {
            const QString number = QString::number(n++);
            last = number + QString(length - number.size(), 'x');
            size += 64 + 3 + length + 1;
            return writeFile(folder.filePath(last), "x");
        };
        const int longest = 64 + 3 + 255 + 1;
        while (UpdManifest::kMaxManifestBytes - size > 2 * longest)
            QVERIFY(add(255));
        const int rest = int(UpdManifest::kMaxManifestBytes - size) - 2 * 68;
        QVERIFY(add(rest / 2));
        QVERIFY(add(rest - rest / 2));
        QByteArray text;
        QString error;
        QVERIFY2(UpdManifest::build(folder.path(), 4, &text, &error), qPrintable(error));
        QCOMPARE(qint64(text.size()), UpdManifest::kMaxManifestBytes);
        // Its size "1" becomes "10": one byte more.
        QVERIFY(writeFile(folder.filePath(last), "xxxxxxxxxx"));
        QVERIFY(!UpdManifest::build(folder.path(), 4, &text, &error));
        QCOMPARE(error, QString("маніфест мав би 1048577 байт, більше за межу розміру маніфесту 1 МБ (1048576 байт): "
                                "опублікуйте менше файлів"));
    }

    // Updates only go forward: a release is recorded once installed; the
    // same one offered again is left alone (exit 0, nothing replaced), an
    // older one or a manifest without a release is refused. The release in
    // place is known from the files: the signed manifest kept beside the
    // record whose files are all in place (the one in zad proves nothing). A record
    // that says anything else, is missing or damaged is rebuilt from that,
    // never trusted on its own (a lowered number, a number left beside it)
    // nor taken for "none": otherwise nothing is installed.
    void forwardOnly_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("record"); // release.installed before the run; "-" none
        QTest::addColumn<QByteArray>("leftover"); // release.installed.new beside a missing record; "-" none
        QTest::addColumn<bool>("inPlace"); // the offered build is installed already
        QTest::addColumn<int>("kept"); // release of the kept manifest: > 0 of the build in place, < 0 of another, 0 none
        QTest::addColumn<bool>("keptSigned"); // by the chain's key, else by another
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("installs");
        QTest::addColumn<QByteArray>("after"); // release.installed after the run
        QTest::addColumn<bool>("listStays"); // refused for a fault someone has to look at
        // The record's release installed whole (its manifest kept).
        const auto row = [](const char *name, const char *head, const char *record, int code, bool installs,
                            bool stays) {
            const QByteArray release = QByteArray(head).mid(QByteArray(head).indexOf("release ") + 8).trimmed();
            bool number = false;
            const int recorded = QByteArray(record).trimmed().toInt(&number);
            QTest::newRow(name) << QByteArray(head) << QByteArray(record) << QByteArray("-") << false
                                << (number ? recorded : 0) << true << code << installs
                                << (installs ? release + "\n" : QByteArray(record) == "-" ? QByteArray("<missing>") : QByteArray(record))
                                << stays;
        };
        row("newer release", "ZUV-MANIFEST 2\nrelease 8\n", "7\n", 0, true, false);
        row("same release again", "ZUV-MANIFEST 2\nrelease 7\n", "7\n", 0, false, false);
        row("older release", "ZUV-MANIFEST 2\nrelease 6\n", "7\n", 1, false, false);
        row("no release line", "ZUV-MANIFEST 2\n", "7\n", 1, false, true);
        row("release 0", "ZUV-MANIFEST 2\nrelease 0\n", "7\n", 1, false, true);
        row("manifest of the old format", "ZUV-MANIFEST 1\n", "7\n", 1, false, true);
        row("record not a number, nothing kept", "ZUV-MANIFEST 2\nrelease 9\n", "7x\n", 1, false, true);
        row("no record, files of no known release", "ZUV-MANIFEST 2\nrelease 1\n", "-", 1, false, true);
        const auto rebuilt = [](const char *name, int offered, const char *record, const char *leftover, bool inPlace,
                                int kept, int code, bool installs, const char *after, bool stays) {
            QTest::newRow(name) << "ZUV-MANIFEST 2\nrelease " + QByteArray::number(offered) + "\n" << QByteArray(record)
                                << QByteArray(leftover) << inPlace << kept << true << code << installs
                                << QByteArray(after) << stays;
        };
        rebuilt("record lost, a number left beside it, older offered", 6, "-", "7\n", false, 0, 1, false, "<missing>",
                true);
        rebuilt("record lost, a number left beside it, newer offered", 8, "-", "7\n", false, 0, 1, false, "<missing>",
                true);
        // What zad holds was fetched: it proves nothing of what is in place.
        rebuilt("record lost, nothing kept, offered release in place", 5, "-", "-", true, 0, 1, false, "<missing>",
                true);
        rebuilt("record lost, kept release 7 in place, older offered", 6, "-", "-", false, 7, 1, false, "7\n", false);
        rebuilt("record lost, kept release 7 in place, newer offered", 8, "-", "-", false, 7, 0, true, "8\n", false);
        rebuilt("record damaged, kept release 7 in place, older offered", 6, "7x\n", "-", false, 7, 1, false, "7\n",
                false);
        rebuilt("record lost, kept release 7 not in place", 8, "-", "-", false, -7, 1, false, "<missing>", true);
        rebuilt("record behind the kept release 7 in place, older offered", 6, "5\n", "-", false, 7, 1, false, "7\n",
                false);
        rebuilt("record behind the kept release 7 not in place", 6, "5\n", "-", false, -7, 1, false, "5\n", true);
        // Release 3 in place, its record lowered to 1 and its kept manifest
        // deleted or replaced by release 1's: release 2 replayed.
        rebuilt("record lowered, kept manifest deleted", 2, "1\n", "-", false, 0, 1, false, "1\n", true);
        rebuilt("record lowered, kept manifest of that release", 2, "1\n", "-", false, -1, 1, false, "1\n", true);
        rebuilt("record above the kept release 3 in place, older offered", 2, "4\n", "-", false, 3, 1, false, "3\n",
                false);
        QTest::newRow("record lost, kept release 9 in place with another key's signature")
            << QByteArray("ZUV-MANIFEST 2\nrelease 8\n") << QByteArray("-") << QByteArray("-") << false << 9 << false
            << 1 << false << QByteArray("<missing>") << true;
    }
    void forwardOnly()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, leftover);
        QFETCH(bool, inPlace);
        QFETCH(int, kept);
        QFETCH(bool, keptSigned);
        QFETCH(int, exitCode);
        QFETCH(bool, installs);
        QFETCH(QByteArray, after);
        QFETCH(bool, listStays);
        zuvtest::TempAppDir app;
        prepare(app, "-");
        if (record != "-")
            QVERIFY(writeFile(app.filePath("release.installed"), record));
        const QByteArray installed = inPlace ? "offered build" : "installed build";
        QVERIFY(writeFile(app.filePath("ZUVf"), installed));
        if (leftover != "-")
            QVERIFY(writeFile(app.filePath("release.installed.new"), leftover));
        if (kept)
            keep(app, {{"ZUVf", kept > 0 ? installed : QByteArray("another build")}}, qAbs(kept),
                 keptSigned ? QByteArray() : Key().sec);
        QVERIFY(writeFile(app.filePath("zad/ZUVf"), "offered build"));
        publish(app, {{"ZUVf", "offered build"}}, digest("offered build") + " ZUVf\n", QByteArray(), head);
        QCOMPARE(runUpd(app), exitCode);
        QCOMPARE(readFile(app.filePath("ZUVf")), installs ? QByteArray("offered build") : installed);
        QCOMPARE(QFile::exists(app.filePath("ZUVf.old")), installs);
        QCOMPARE(readFile(app.filePath("release.installed")), after);
        // A release not newer than the installed one is done with.
        QCOMPARE(QFile::exists(app.filePath("zad/verified.lst")), listStays);
        // The manifest of what is installed is kept beside its record.
        if (installs)
            QCOMPARE(readFile(app.filePath("release.lst")), readFile(app.filePath("zad/manifest.lst")));
    }

    // Into a folder that holds no release: installed; then a replay of the
    // same release, then of an older one that was installed before: neither
    // changes the program again, not even once the record is lost.
    void downgradeAndReplay()
    {
        zuvtest::TempAppDir app;
        prepare(app, "-");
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
        QVERIFY2(readFile(app.filePath("upd.log"))
                     .contains("upd: випуск 1 старіший за встановлений випуск 2: нічого не встановлено\n"),
                 readFile(app.filePath("upd.log")).constData());
        QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("release two"));
        QCOMPARE(readFile(app.filePath("ZUVb.old")), QByteArray("release one"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));
        // The record lost: rebuilt from the kept manifest; then that lost too.
        for (const QStringList &lost : {QStringList{"release.installed"}, QStringList{"release.installed", "release.lst"}}) {
            for (const QString &name : lost)
                QVERIFY(QFile::remove(app.filePath(name)));
            offer(1, "release one");
            QCOMPARE(runUpd(app), 1);
            QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("release two"));
            QCOMPARE(readFile(app.filePath("ZUVb.old")), QByteArray("release one"));
        }
        QVERIFY(!QFileInfo::exists(app.filePath("release.installed")));
    }

    // upd waits only for the programs that run from its own folder (by the
    // file each process runs, also one an install renamed to ".old"); one
    // that gives up says so, naming the folder and the programs, on stderr
    // and in its log, and installs nothing. Programs of another folder hold
    // the same running marks and are not waited for.
    void waitsForItsOwnFolder_data()
    {
        QTest::addColumn<QString>("where"); // of the running ZUVf and ZUVb
        QTest::addColumn<bool>("waits");
        QTest::addColumn<QString>("shown"); // the programs it names
        QTest::newRow("programs of this folder") << "here" << true << "ZUVf, ZUVb";
        QTest::newRow("a program of this folder replaced meanwhile") << "old" << true << "ZUVf, ZUVb";
        QTest::newRow("programs of another folder") << "elsewhere" << false << "";
        // The folder and its programs known by what they are, not by the
        // path they were started through.
        QTest::newRow("programs started through a bind mount of this folder") << "bind" << true << "ZUVf, ZUVb";
        QTest::newRow("upd started through a bind mount of its folder") << "updBind" << true << "ZUVf, ZUVb";
        QTest::newRow("hard links of this folder's programs started elsewhere") << "hardLink" << true << "ZUVf, ZUVb";
        // Whose executable upd may not look at: they may run from here.
        QTest::newRow("programs of another user, their folder unseen")
            << "otherUser" << true
            << "ZUVf (чужого користувача, теки не видно), ZUVb (чужого користувача, теки не видно)";
    }
    void waitsForItsOwnFolder()
    {
        QFETCH(QString, where);
        QFETCH(bool, waits);
        QFETCH(QString, shown);
        const bool otherUser = where == "otherUser";
        if (otherUser && (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty()))
            QSKIP("running a program as another user needs root and setpriv");
        zuvtest::TempAppDir app;
        prepare(app);
        QVERIFY(writeFile(app.filePath("zad/ZUVb"), "new build"));
        publish(app, {{"ZUVb", "new build"}}, digest("new build") + " ZUVb\n");
        QTemporaryDir other;
        Mounts mounts;
        const QString bound = other.filePath("bound");
        if ((where == "bind" || where == "updBind") && (!Mounts::possible() || !mounts.bind(app.path(), bound)))
            QSKIP("a bind mount needs root");
        // Stand-ins that only run: sleep under the programs' names.
        const QString folder = where == "here" || where == "old" || where == "updBind" ? app.path() : other.path();
        // The folder as upd is started through, and names it.
        const QString named = where == "updBind" ? bound : app.path();
        if (otherUser)
            QVERIFY(QFile::setPermissions(other.path(), QFile::permissions(other.path()) | QFile::ExeOther));
        QList<std::shared_ptr<QProcess>> running;
        for (const QString &name : {QString("ZUVf"), QString("ZUVb")}) {
            QString exe = QDir(folder).filePath(name);
            // The folder's own program, started by another path to it.
            if (where == "bind" || where == "hardLink") {
                QVERIFY(QFile::copy("/bin/sleep", app.filePath(name)));
                if (where == "bind")
                    exe = QDir(bound).filePath(name);
                else
                    QVERIFY(::link(QFile::encodeName(app.filePath(name)).constData(), QFile::encodeName(exe).constData())
                            == 0);
            } else {
                QVERIFY(QFile::copy("/bin/sleep", exe));
            }
            auto p = std::make_shared<QProcess>();
            if (otherUser)
                p->start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", exe, "60"});
            else
                p->start(exe, {"60"});
            QVERIFY(p->waitForStarted());
            running << p;
            // Past setpriv: running under its own name.
            QTRY_COMPARE(readFile(QString("/proc/%1/comm").arg(p->processId())), name.toLatin1() + "\n");
        }
        if (where == "old")
            QVERIFY(QFile::rename(app.filePath("ZUVb"), app.filePath("ZUVb.old")));
        // Whatever the test leaves in the folder, ZUVb must be free to go in.
        if (where == "here")
            QVERIFY(QFile::remove(app.filePath("ZUVb")));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZUV_UPD_WAIT_SECONDS", "1");
        p.setProcessEnvironment(env);
        // Root without the right to look into another user's processes.
        if (otherUser)
            p.start("setpriv", {"--inh-caps=-sys_ptrace", "--bounding-set=-sys_ptrace", "--", app.filePath("upd")});
        else
            p.start(QDir(named).filePath("upd"), QStringList());
        QVERIFY(p.waitForFinished(30000));
        for (const auto &r : running) {
            r->kill();
            r->waitForFinished();
        }
        const QByteArray err = p.readAllStandardError();
        const QByteArray log = readFile(app.filePath("upd.log"));
        QVERIFY(QFileInfo(app.filePath("upd.log")).permissions()
                == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
        if (!waits) {
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("new build"));
            const QByteArray said = "upd: випуск 2 встановлено в теці " + QFile::encodeName(app.path()) + "\n";
            QVERIFY2(err.contains(said) && log.contains(said), err.constData());
            QVERIFY2(!err.contains("чекаю"), err.constData());
            return;
        }
        QCOMPARE(p.exitCode(), 1);
        const QByteArray said = "upd: програми теки " + QFile::encodeName(named)
                                + " не завершилися за 1 с (ще працюють: " + shown.toUtf8() + "): нічого не встановлено\n";
        QVERIFY2(err.contains("upd: чекаю, доки завершаться програми теки " + QFile::encodeName(named)),
                 err.constData());
        QVERIFY2(err.contains(said), err.constData());
        QVERIFY2(log.contains(said), log.constData());
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("1\n"));
        QVERIFY(!QFileInfo::exists(app.filePath("zad/upd~journal")));
    }

    // Without the system's list of processes upd cannot tell that none runs
    // from its folder: it installs nothing, and says why.
    void noListOfProcesses()
    {
        zuvtest::TempAppDir app;
        prepare(app);
        QVERIFY(writeFile(app.filePath("zad/ZUVb"), "new build"));
        publish(app, {{"ZUVb", "new build"}}, digest("new build") + " ZUVb\n");
        Mounts mounts;
        if (!Mounts::possible())
            QSKIP("mounting a file system needs root");
        // An empty file system where /proc was: a list without upd in it.
        QVERIFY(mounts.add("tmpfs", "/proc", "tmpfs", 0, "size=16k"));
        QProcess p;
        p.start(app.filePath("upd"), QStringList());
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        const QByteArray said = "upd: не видно, які програми працюють із теки " + QFile::encodeName(app.path())
                                + " (у списку процесів /proc немає самого upd: файлову систему /proc не змонтовано): "
                                  "нічого не встановлено\n";
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains(said), err.constData());
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("1\n"));
        QVERIFY(!QFileInfo::exists(app.filePath("ZUVb")));
    }

    // A log that cannot take another line (here past the file size limit,
    // as on a full disk): upd still says what it did on its error output,
    // and that the log could not be written.
    void logThatCannotBeWritten()
    {
        zuvtest::TempAppDir app;
        prepare(app);
        QVERIFY(writeFile(app.filePath("zad/ZUVb"), "new build"));
        publish(app, {{"ZUVb", "new build"}}, digest("new build") + " ZUVb\n");
        const QByteArray earlier(8192, 'x');
        QVERIFY(writeFile(app.filePath("upd.log"), earlier));
        QProcess p;
        // Past the limit a write fails instead of ending the process.
        p.start("sh", {"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\"", app.filePath("upd")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QByteArray said = "upd: випуск 2 встановлено в теці " + QFile::encodeName(app.path()) + "\n";
        QCOMPARE(p.readAllStandardError(), said + "upd: upd.log не вдалося записати\n");
        QCOMPARE(readFile(app.filePath("upd.log")), earlier);
        QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("new build"));
    }

    // Arguments upd does not take: told how to call it, nothing done.
    void wrongArguments()
    {
        zuvtest::TempAppDir app;
        prepare(app);
        QProcess p;
        p.start(app.filePath("upd"), {"--instal", "release"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(p.readAllStandardError(), QByteArray("використання: upd [--install ТЕКА_ВИПУСКУ]\n"));
    }

    // A program's start works on the folder only under the lock that upd
    // holds while it installs: meanwhile it waits and changes nothing.
    void startWaitsForTheLock()
    {
        zuvtest::TempAppDir app;
        prepare(app);
        QVERIFY(writeFile(app.filePath("a.txt"), "a1"));
        QVERIFY(writeFile(app.filePath("a.txt~new"), "a2"));
        publish(app, {{"a.txt", "a2"}}, digest("a2") + " a.txt\n");
        QVERIFY(writeFile(app.filePath("zad/upd~journal"),
                          "ZUV-UPD-JOURNAL 1\nphase stage\nrelease 2\nfrom 1\n" + digest("a2") + " 1 a.txt\n"));
        auto lock = std::make_unique<UpdInstall::Lock>();
        QVERIFY(lock->acquire(app.path()));
        QString reason;
        bool started = false;
        std::thread start([&] { started = UpdInstall::finishInterrupted(app.path(), &reason); });
        QThread::msleep(500);
        const bool copyKept = QFileInfo::exists(app.filePath("a.txt~new"));
        const bool journalKept = QFileInfo::exists(app.filePath("zad/upd~journal"));
        lock.reset();
        start.join();
        QVERIFY(copyKept && journalKept);
        QVERIFY2(started, qPrintable(reason));
        QVERIFY(!QFileInfo::exists(app.filePath("a.txt~new")));
        QCOMPARE(readFile(app.filePath("a.txt")), QByteArray("a1"));
    }

    // A program that starts while upd takes the lock, after upd looked for
    // running programs: upd lets the lock go before it waits, so the
    // program's start is not held for the whole wait; the release goes in
    // once the program ends.
    void programStartsAsUpdLocks()
    {
        zuvtest::TempAppDir app;
        prepare(app);
        QVERIFY(writeFile(app.filePath("zad/ZUVb"), "new build"));
        publish(app, {{"ZUVb", "new build"}}, digest("new build") + " ZUVb\n");
        // Held here, the lock stops upd between its look and its lock.
        auto held = std::make_unique<UpdInstall::Lock>();
        QVERIFY(held->acquire(app.path()));
        QProcess upd;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZUV_UPD_WAIT_SECONDS", "60");
        upd.setProcessEnvironment(env);
        upd.start(app.filePath("upd"), QStringList());
        QVERIFY(upd.waitForStarted());
        // Blocked on the lock: "-> FLOCK ... <pid>" in /proc/locks.
        const QByteArray pid = QByteArray::number(upd.processId());
        const auto blocked = [&] {
            for (const QByteArray &line : readFile("/proc/locks").split('\n')) {
                const QList<QByteArray> f = line.simplified().split(' ');
                if (f.size() > 5 && f[1] == "->" && f[5] == pid)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(blocked(), 20000);
        QVERIFY(QFile::copy("/bin/sleep", app.filePath("ZUVf")));
        QProcess program;
        program.start(app.filePath("ZUVf"), {"60"});
        QVERIFY(program.waitForStarted());
        held.reset();
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += upd.readAllStandardError()).contains("upd: чекаю"), 20000);
        // While upd waits, the program's start takes the lock at once.
        const int fd = ::open(QFile::encodeName(app.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        program.kill();
        program.waitForFinished();
        QVERIFY(upd.waitForFinished(30000));
        QVERIFY2(free, err.constData());
        QCOMPARE(upd.exitCode(), 0);
        QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("new build"));
    }

    // A folder that upd cannot open to lock (not readable to it): it says
    // so, naming the folder, and installs nothing.
    void folderItCannotLock()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("root's override of permission bits is put aside with setpriv");
        zuvtest::TempAppDir app;
        prepare(app);
        QVERIFY(writeFile(app.filePath("zad/ZUVb"), "new build"));
        publish(app, {{"ZUVb", "new build"}}, digest("new build") + " ZUVb\n");
        const QFile::Permissions perms = QFile::permissions(app.path());
        QVERIFY(QFile::setPermissions(app.path(), QFile::WriteOwner | QFile::ExeOwner));
        QProcess p;
        p.start("setpriv", {"--inh-caps=-dac_override,-dac_read_search", "--bounding-set=-dac_override,-dac_read_search",
                            "--", app.filePath("upd")});
        const bool ended = p.waitForFinished(30000);
        QVERIFY(QFile::setPermissions(app.path(), perms));
        QVERIFY(ended);
        QCOMPARE(p.exitCode(), 1);
        const QByteArray said = "upd: теку програми " + QFile::encodeName(app.path())
                                + " не вдалося заблокувати: нічого не встановлено\n";
        QCOMPARE(p.readAllStandardError(), said);
        QVERIFY(readFile(app.filePath("upd.log")).endsWith(said));
        QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("<missing>"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("1\n"));
    }
};

QTEST_GUILESS_MAIN(TestUpd)
#include "test_upd.moc"
