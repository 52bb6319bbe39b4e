// The updater against python3-pyftpdlib on loopback: what lands in "zad",
// what is refused and why, stop and time-outs, one instance per machine,
// and an update installed end to end by upd.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDirIterator>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QVector>

#include <algorithm>
#include <memory>

#include <curl/curl.h>
#include <sys/stat.h>

#include "updater/qftpclient.h"
#include "updater/qupdater.h"
#include "updfixture.h"

using namespace updtest;

namespace {

// The updater's texts, in order: "log:...", "error:..." and "notice:...".
struct Texts : QObject {
    QStringList all;
    explicit Texts(QUpdater &u)
    {
        connect(&u, &QUpdater::sigLog, this, [this](const QString &s) { all << "log:" + s; });
        connect(&u, &QUpdater::sigError, this, [this](const QString &s) { all << "error:" + s; });
        connect(&u, &QUpdater::sigNotice, this, [this](const QString &s) { all << "notice:" + s; });
    }
    QStringList errors() const
    {
        QStringList out;
        for (const QString &s : all)
            if (s.startsWith("error:"))
                out << s.mid(6);
        return out;
    }
    bool has(const QString &prefix) const
    {
        for (const QString &s : all)
            if (s.startsWith(prefix))
                return true;
        return false;
    }
};

const QDateTime kOld = QDateTime::currentDateTimeUtc().addDays(-30);

// The Latin words of a text told to the user once the names it may carry
// (files, folders, hosts) are taken out: any left are English.
QString latinLeft(QString text, QStringList names)
{
    names << "127.0.0.1" << "ZUV.ini" << "ZUVb" << "manifest.lst" << "manifest.sig" << "verified.lst" << "deb64"
          << "zad" << "upd.log" << "upd";
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &name : names)
        text.remove(QRegularExpression("(?<![\\w.])" + QRegularExpression::escape(name) + "(?!\\w)"));
    QStringList words;
    QRegularExpressionMatchIterator it = QRegularExpression("[A-Za-z]+").globalMatch(text);
    while (it.hasNext())
        words << it.next().captured();
    return words.join(' ');
}

// Every entry of an application folder but zad, with the content of its
// files: what an update run may not change before a release has passed.
QMap<QString, QByteArray> outsideZad(const QString &appDir)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(appDir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QString zad = QDir(appDir).filePath("zad");
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == zad || path.startsWith(zad + "/"))
            continue;
        out.insert(path, it.fileInfo().isFile() ? readFile(path) : QByteArray("<folder>"));
    }
    return out;
}

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

    Key key;

    // Runs one update of app against port and waits until it ends.
    static bool runOnce(QUpdater &u, int timeoutMs = 30000)
    {
        u.start();
        QElapsedTimer t;
        t.start();
        while (u.isRunning() && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        QTest::qWait(50); // the last texts are queued
        return !u.isRunning();
    }

    // The server's update folder: files of (path, content), signed as a release.
    void publish(const QString &root, const QList<QPair<QString, QByteArray>> &files, int release = 2)
    {
        const QString folder = QDir(root).filePath("deb64");
        for (const auto &f : files)
            QVERIFY(writeFile(QDir(folder).filePath(f.first), f.second));
        QVERIFY(key.signFolder(folder, quint64(release)));
    }

private slots:
    // Missing and newer files land in zad with the verified list; a new
    // "upd" replaces the installed one at once; upd then installs the rest.
    void fetchesMissingAndNewer()
    {
        QTemporaryDir root;
        const QByteArray updBuild = readFile(zuvtest::buildAppDir() + "/upd");
        const QByteArray upd2 = updBuild + "\n#release 2\n";
        publish(root.path(), {{"ZUVb", "new back office"}, {"libnew.so", "new library"},
                              {"same.txt", "unchanged"}, {"printer/default.so", "new driver"},
                              {"edited.so", "signed driver"}, {"weight/vagar.so", "signed scale"},
                              {"weight/tarel.so", "tarel"}, {"upd", upd2}});
        QVERIFY(setTime(root.filePath("deb64/edited.so"), kOld));
        QVERIFY(setTime(root.filePath("deb64/weight"), kOld));
        FtpServer server(root.path());
        QVERIFY(server.port() > 0);
        zuvtest::TempAppDir app;
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(installRelease(key, app.path(), {{"ZUVb", "old back office"}, {"same.txt", "unchanged"}}, 1));
        QVERIFY(setTime(app.filePath("ZUVb"), kOld));
        QVERIFY(setTime(app.filePath("upd"), kOld));
        // Newer than the server's, but not what was signed: a file, and a
        // folder one of whose files is.
        QVERIFY(writeFile(app.filePath("edited.so"), "edited by hand"));
        QVERIFY(writeFile(app.filePath("weight/tarel.so"), "tarel"));
        QVERIFY(writeFile(app.filePath("weight/vagar.so"), "edited scale"));
        QUpdater u(QUpdater::Passive, nullptr);
        configure(u, app.path(), server.port(), key.pub);
        Texts texts(u);
        QVERIFY(runOnce(u));
        QVERIFY2(texts.errors().isEmpty(), qPrintable(texts.errors().join('\n')));
        QVERIFY(texts.has("log:Завантажую файл ZUVb "));
        QVERIFY(!texts.has("log:upd випуску не поставлено"));
        // The user is told the release in place, then the one fetched.
        QVERIFY2(texts.all.filter("notice:").join('\n')
                     == "notice:У теці програми встановлено випуск 1.\n"
                        "notice:Завантажено випуск 2 (у теці програми зараз випуск 1): його буде встановлено, коли "
                        "програма завершить роботу.",
                 qPrintable(texts.all.join('\n')));
        QCOMPARE(readFile(app.filePath("zad/ZUVb")), QByteArray("new back office"));
        QCOMPARE(QFileInfo(app.filePath("zad/ZUVb")).permissions() & (QFile::ReadOwner | QFile::WriteOwner),
                 QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(readFile(app.filePath("zad/libnew.so")), QByteArray("new library"));
        QCOMPARE(readFile(app.filePath("zad/printer/default.so")), QByteArray("new driver"));
        QVERIFY(!QFile::exists(app.filePath("zad/same.txt")));
        QCOMPARE(readFile(app.filePath("upd.old")), updBuild);
        QVERIFY(!QFile::exists(app.filePath("zad/upd")));
        QCOMPARE(readFile(app.filePath("upd")), upd2);
        QStringList listed = QString::fromLatin1(readFile(app.filePath("zad/verified.lst"))).split('\n');
        // The whole release, what is in place too.
        QStringList expected{"",
                             digest("unchanged") + " same.txt",
                             digest("new driver") + " printer/default.so",
                             digest("new back office") + " ZUVb",
                             digest("new library") + " libnew.so",
                             digest("signed driver") + " edited.so",
                             digest("signed scale") + " weight/vagar.so",
                             digest("tarel") + " weight/tarel.so"};
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);

        // The new upd installs what was verified.
        QCOMPARE(QProcess::execute(app.filePath("upd"), QStringList()), 0);
        QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("new back office"));
        QCOMPARE(readFile(app.filePath("ZUVb.old")), QByteArray("old back office"));
        QCOMPARE(readFile(app.filePath("printer/default.so")), QByteArray("new driver"));
        QCOMPARE(readFile(app.filePath("libnew.so")), QByteArray("new library"));
        QCOMPARE(readFile(app.filePath("edited.so")), QByteArray("signed driver"));
        QCOMPARE(readFile(app.filePath("weight/vagar.so")), QByteArray("signed scale"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));
    }

    // Nothing unsigned or altered reaches zad's list; the log says why.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("signed by another key")
            << "otherKey" << "Оновлення відхилено: підпис маніфесту не мережі (підписано іншим ключем або змінено після підпису)";
        QTest::newRow("manifest over the limit")
            << "bigManifest"
            << "Оновлення не завантажено: маніфест manifest.lst на сервері перевищує межу розміру маніфесту 1 МБ "
               "(1048576 байт). Повідомте про це того, хто публікує оновлення.";
        // Whoever signed it, a release never replaces what the folder keeps.
        for (const QString &own : ownPaths())
            QTest::newRow(qPrintable(QString("release holding ") + own))
                << QString("own:") + own
                << QString("Оновлення відхилено: випуск 2 містить ") + own
                       + " — файл, який тека програми тримає для себе. Підпишіть випуск без нього.";
        QTest::newRow("no manifest") << "noManifest"
                                     << "Оновлення не завантажено. Файл «/deb64/manifest.sig» не отримано із сервера "
                                        "оновлень «127.0.0.1»: на сервері немає такого файлу.";
        QTest::newRow("file not signed") << "unsigned" << "Файл не підписано, не завантажено: extra.so";
        const QString altered = "Оновлення відхилено: файл «ZUVb» на сервері не той, що підписано для випуску 2 "
                                "(контрольна сума не збігається): з випуску нічого не буде встановлено.";
        QTest::newRow("altered after signing") << "altered" << altered;
        // upd goes in place only with a release whose every file passed.
        QTest::newRow("altered after signing, with a new upd")
            << "altered+upd" << altered;
        QTest::newRow("shorter than signed")
            << "short" << "Оновлення не завантажено: файл «ZUVb» на сервері має 5 байт, а підписано 15 байт.";
        QTest::newRow("longer than signed")
            << "long" << "Оновлення не завантажено. Файл «/deb64/ZUVb» на сервері більший за дозволені 15 байт: його "
                         "не завантажено. Повідомте про це того, хто публікує оновлення.";
        // A name the server gives with a path separator in it.
        QTest::newRow("server name with ..\\") << "separator" << "Ім'я файлу на сервері відхилено: ..\\ZUVb";
    }
    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QTemporaryDir root;
        publish(root.path(), {{"ZUVb", "new back office"}, {"good.so", "good"}});
        const QString folder = root.filePath("deb64");
        if (kind == "otherKey")
            QVERIFY(Key().signFolder(folder));
        if (kind == "noManifest")
            QVERIFY(QFile::remove(QDir(folder).filePath("manifest.sig")));
        if (kind == "unsigned")
            QVERIFY(writeFile(QDir(folder).filePath("extra.so"), "not signed"));
        if (kind == "altered+upd") {
            QVERIFY(writeFile(QDir(folder).filePath("upd"), readFile(zuvtest::buildAppDir() + "/upd") + "\n#2\n"));
            QVERIFY(key.signFolder(folder, 2));
        }
        if (kind.startsWith("altered"))
            QVERIFY(writeFile(QDir(folder).filePath("ZUVb"), "evil back offic"));
        if (kind == "short")
            QVERIFY(writeFile(QDir(folder).filePath("ZUVb"), "short"));
        if (kind == "long")
            QVERIFY(writeFile(QDir(folder).filePath("ZUVb"), "a much longer back office"));
        if (kind == "separator")
            QVERIFY(writeFile(QDir(folder).filePath("..\\ZUVb"), "outside"));
        if (kind == "bigManifest")
            QVERIFY(writeFile(QDir(folder).filePath("manifest.lst"),
                              readFile(QDir(folder).filePath("manifest.lst")) + QByteArray(1 << 20, '\n')));
        zuvtest::TempAppDir app;
        const QString own = kind.startsWith("own:") ? kind.mid(4) : QString();
        if (!own.isEmpty()) {
            QVERIFY(writeFile(QDir(folder).filePath(own), "release's own"));
            QVERIFY(key.signText(folder, readFile(QDir(folder).filePath("manifest.lst")) + digest("release's own")
                                             + " 13 " + own.toLatin1() + '\n'));
            QVERIFY(writeFile(app.filePath(own), "the shop's own"));
        }
        FtpServer server(root.path());
        QVERIFY(server.port() > 0);
        QUpdater u(QUpdater::Passive, nullptr);
        configure(u, app.path(), server.port(), key.pub);
        const QByteArray ownBefore = own.isEmpty() ? QByteArray() : readFile(app.filePath(own));
        Texts texts(u);
        QVERIFY(runOnce(u));
        QVERIFY2(texts.errors().size() == 1 && texts.errors().first().startsWith(error),
                 qPrintable(texts.errors().join('\n')));
        QCOMPARE(latinLeft(texts.errors().first(), {own, "extra.so", "..\\ZUVb"}), QString());
        // Only a manifest over the limit is told as one.
        QCOMPARE(texts.errors().first().contains("межу розміру маніфесту"), kind == "bigManifest");
        const QByteArray list = readFile(app.filePath("zad/verified.lst"));
        const QString refused = kind == "unsigned" ? "extra.so" : kind == "separator" ? "..\\ZUVb" : "ZUVb";
        QVERIFY2(!list.contains(refused.toLatin1()), list.constData());
        QVERIFY(!QFile::exists(app.filePath("zad/" + refused)));
        // The rest goes on unless the manifest itself, a size or a digest failed.
        const bool runGoesOn = kind == "unsigned" || kind == "separator";
        if (kind.startsWith("altered")) {
            QVERIFY(!QFileInfo::exists(app.filePath("upd")) && !QFileInfo::exists(app.filePath("zad/upd")));
            QVERIFY2(texts.all.filter("notice:Завантажено").isEmpty(), qPrintable(texts.all.join('\n')));
        }
        QVERIFY(!QFileInfo::exists(QFileInfo(app.path()).absolutePath() + "/ZUVb"));
        QCOMPARE(list.contains("good.so"), runGoesOn);
        if (!own.isEmpty()) {
            QVERIFY(!QFileInfo::exists(app.filePath("zad/good.so")));
            QCOMPARE(readFile(app.filePath(own)), ownBefore);
        }
    }

    // The whole signed list is judged before anything is written: a file
    // neither on the server (as a file) nor in place with its signed content,
    // or one whose content is not what was signed, refuses the release in
    // words naming it, with the folder (upd too) as it was and nothing
    // promised. Once the server holds the release whole, the next run takes
    // it and upd installs it.
    void wholeReleaseOrNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error"); // "" the release is taken at once
        const QString missing = "Оновлення відхилено: випуск 2 на сервері неповний: %1 немає ні на сервері, ні в теці "
                                "програми з підписаним вмістом. З випуску нічого не завантажено; його буде завантажено "
                                "весь, коли на сервері будуть усі його файли. Повідомте про це того, хто публікує "
                                "оновлення.";
        QTest::newRow("a file missing") << "rm good.so" << missing.arg("файлу good.so");
        QTest::newRow("a file of a sub-folder missing")
            << "rm printer/default.so" << missing.arg("файлу printer/default.so");
        QTest::newRow("a sub-folder missing") << "rm printer" << missing.arg("файлу printer/default.so");
        QTest::newRow("upd missing") << "rm upd" << missing.arg("файлу upd");
        QTest::newRow("two missing") << "rm good.so upd" << missing.arg("файлів good.so, upd");
        QTest::newRow("a folder under a file's name") << "dir good.so" << missing.arg("файлу good.so");
        QTest::newRow("another content of the signed size")
            << "edit good.so"
            << "Оновлення відхилено: файл «good.so» на сервері не той, що підписано для випуску 2 (контрольна сума "
               "не збігається): з випуску нічого не буде встановлено. Повідомте про це того, хто публікує оновлення.";
        // Not on the server, but in place as release 2 signed it.
        QTest::newRow("missing, in place as signed") << "rm good.so, kept" << QString();
    }
    void wholeReleaseOrNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QTemporaryDir root;
        const QString folder = root.filePath("deb64");
        const QByteArray updBuild = readFile(zuvtest::buildAppDir() + "/upd");
        const QByteArray upd2 = updBuild + "\n#release 2\n";
        const QList<QPair<QString, QByteArray>> release2{
            {"ZUVb", "back office 2"}, {"good.so", "good 2"}, {"printer/default.so", "driver 2"}, {"upd", upd2},
            {"flag", "1"}}; // a file of one byte fetched whole
        publish(root.path(), release2);
        const QStringList words = fault.split(QRegularExpression("[ ,]+"), Qt::SkipEmptyParts);
        for (const QString &path : words.mid(1)) {
            if (path == "kept")
                continue;
            const QString onServer = QDir(folder).filePath(path);
            QVERIFY(QFileInfo(onServer).isDir() ? QDir(onServer).removeRecursively() : QFile::remove(onServer));
            if (words.first() == "dir")
                QVERIFY(QDir().mkpath(onServer + "/x"));
            if (words.first() == "edit")
                QVERIFY(writeFile(onServer, "evil 2"));
        }
        FtpServer server(root.path());
        QVERIFY(server.port() > 0);
        zuvtest::TempAppDir app;
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(installRelease(key, app.path(),
                               {{"ZUVb", "back office 1"}, {"good.so", fault.endsWith("kept") ? "good 2" : "good 1"}}, 1));
        auto update = [&](QStringList *all) {
            QUpdater u(QUpdater::Passive, nullptr);
            configure(u, app.path(), server.port(), key.pub);
            Texts t(u);
            [&] { QVERIFY(runOnce(u)); }();
            *all = t.all;
            return t.errors();
        };
        const QString promised = "notice:Завантажено випуск 2 (у теці програми зараз випуск 1): його буде "
                                 "встановлено, коли програма завершить роботу.";
        QStringList all;
        if (!error.isEmpty()) {
            {
                QUpdater ini(QUpdater::Passive, nullptr);
                configure(ini, app.path(), server.port(), key.pub); // ZUV.ini as every run leaves it
            }
            const QMap<QString, QByteArray> before = outsideZad(app.path());
            QCOMPARE(update(&all), QStringList{error});
            QVERIFY2(!all.contains(promised), qPrintable(all.join('\n')));
            QCOMPARE(latinLeft(error, {"good.so", "printer/default.so"}), QString());
            QVERIFY(outsideZad(app.path()) == before);
            QVERIFY(!QFileInfo::exists(app.filePath("zad")));
            // upd at the end finds nothing to install.
            QCOMPARE(QProcess::execute(app.filePath("upd"), QStringList()), 0);
            QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("back office 1"));
            QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("1\n"));
            // The server mended: the release whole.
            QVERIFY(QDir(folder).removeRecursively());
            publish(root.path(), release2);
        }
        QCOMPARE(update(&all), QStringList());
        QVERIFY2(all.contains(promised), qPrintable(all.join('\n')));
        QCOMPARE(readFile(app.filePath("upd")), upd2);
        QCOMPARE(QProcess::execute(app.filePath("upd"), QStringList()), 0);
        for (const auto &f : release2)
            QCOMPARE(readFile(app.filePath(f.first)), f.second);
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));
    }

    // What the updater promises is what upd does: release 3, which changes
    // nothing in weight/, over release 2 whose weight/ is in place while zad
    // holds no weight/ (zad removed by hand, or by the updater itself after
    // a refused release or a cut transfer), is promised and installed whole
    // at exit; and a zad that an updater left without a folder of files in
    // place is installed too.
    void promisedIsInstalled_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("zad removed by hand") << "none";
        QTest::newRow("zad holding weight/") << "weight";
        QTest::newRow("after a refused release, the server mended") << "refused";
        QTest::newRow("after a cut transfer, the server mended") << "cut";
        QTest::newRow("zad left without weight/ by an earlier round") << "stale";
    }
    void promisedIsInstalled()
    {
        QFETCH(QString, before);
        QTemporaryDir root;
        const QByteArray upd3 = readFile(zuvtest::buildAppDir() + "/upd") + "\n#release 3\n";
        const QList<QPair<QString, QByteArray>> weight{{"weight/tarel.so", "tarel 2"}, {"weight/vagar.so", "vagar 2"}};
        const QList<QPair<QString, QByteArray>> release3 =
            weight + QList<QPair<QString, QByteArray>>{{"notes.txt", "notes 3"}, {"upd", upd3}};
        zuvtest::TempAppDir app;
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(installRelease(key, app.path(), weight + QList<QPair<QString, QByteArray>>{{"notes.txt", "notes 2"}}, 2));
        const QString folder = root.filePath("deb64");
        if (before == "refused" || before == "cut") {
            // Four files of another content, or one longer than signed.
            publish(root.path(), release3, 3);
            for (const QString &f : before == "refused" ? QStringList{"notes.txt", "weight/tarel.so", "weight/vagar.so", "upd"}
                                                        : QStringList{"notes.txt"})
                QVERIFY(writeFile(QDir(folder).filePath(f), before == "refused" ? "evil" : "notes 3 and more"));
        } else {
            publish(root.path(), release3, 3);
        }
        if (before == "weight")
            QVERIFY(QDir(app.path()).mkpath("zad/weight"));
        if (before == "stale") {
            // As an updater that made only the folders of files it fetched left it.
            QVERIFY(writeFile(app.filePath("zad/notes.txt"), "notes 3"));
            for (const char *f : {"manifest.lst", "manifest.sig"})
                QVERIFY(QFile::copy(QDir(folder).filePath(f), app.filePath(QString("zad/") + f)));
            QByteArray list;
            for (const auto &f : release3)
                if (f.first != "upd")
                    list += digest(f.second) + ' ' + f.first.toLatin1() + '\n';
            QVERIFY(writeFile(app.filePath("zad/verified.lst"), list));
            QSettings(app.iniPath(), QSettings::IniFormat).setValue("UPDATER/PUBLIC_KEY", QString::fromLatin1(key.pub));
            QCOMPARE(QProcess::execute(app.filePath("upd"), QStringList()), 0);
            for (const auto &f : weight + QList<QPair<QString, QByteArray>>{{"notes.txt", "notes 3"}})
                QCOMPARE(readFile(app.filePath(f.first)), f.second);
            QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("3\n"));
            return;
        }
        FtpServer server(root.path());
        QVERIFY(server.port() > 0);
        auto update = [&](QStringList *all) {
            QUpdater u(QUpdater::Passive, nullptr);
            configure(u, app.path(), server.port(), key.pub);
            Texts t(u);
            [&] { QVERIFY(runOnce(u)); }();
            *all = t.all;
            return t.errors();
        };
        const QString promised = "notice:Завантажено випуск 3 (у теці програми зараз випуск 2): його буде "
                                 "встановлено, коли програма завершить роботу.";
        QStringList all;
        if (before == "refused" || before == "cut") {
            QVERIFY(!update(&all).isEmpty());
            QVERIFY2(!all.contains(promised), qPrintable(all.join('\n')));
            QVERIFY(!QFileInfo::exists(app.filePath("zad")));
            QVERIFY(QDir(folder).removeRecursively());
            publish(root.path(), release3, 3);
        }
        // Whatever the umask, no one else may write into zad.
        const mode_t umaskWas = ::umask(0);
        const QStringList errors = update(&all);
        ::umask(umaskWas);
        QCOMPARE(errors, QStringList());
        QVERIFY2(all.contains(promised), qPrintable(all.join('\n')));
        QCOMPARE(readFile(app.filePath("upd")), upd3);
        for (const char *folder : {"zad", "zad/weight"}) {
            QVERIFY(QFileInfo(app.filePath(folder)).isDir());
            QCOMPARE(modeOf(app.filePath(folder)), 0755);
        }
        // upd at exit: release 3 whole.
        QProcess upd;
        upd.start(app.filePath("upd"), QStringList());
        QVERIFY(upd.waitForFinished(60000));
        QVERIFY2(upd.exitCode() == 0, upd.readAllStandardError().constData());
        QVERIFY2(readFile(app.filePath("upd.log")).contains("upd: випуск 3 встановлено"), readFile(app.filePath("upd.log")).constData());
        for (const auto &f : release3)
            QCOMPARE(readFile(app.filePath(f.first)), f.second);
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("3\n"));
        // The next round has nothing to say but that release 3 is in place.
        QCOMPARE(update(&all), QStringList());
        QVERIFY2(all.contains("notice:У теці програми встановлено випуск 3."), qPrintable(all.join('\n')));
    }

    // No other user gets a file the updater makes open for writing, not even
    // while it is fetched (a slow server keeps each big file open for
    // seconds, before its final mode), nor a file into zad or its folders:
    // every file is owner-only until it is whole, then 0644, or 0755 for a
    // program; upd goes in place 0755; zad and its folders are 0755 whatever
    // the umask.
    void neverOpenWiderWhileFetched_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 077") << 077;
    }
    void neverOpenWiderWhileFetched()
    {
        QFETCH(int, mask);
        if (::geteuid() != 0 || !::getpwnam("nobody"))
            QSKIP("another user's try needs root and the user nobody");
        QTemporaryDir root;
        const QByteArray big(128 * 1024, 'x');
        const QByteArray upd = "#!/bin/sh\n# upd of release 2\n" + QByteArray(128 * 1024, '#') + "\n";
        publish(root.path(), {{"ZUVb", "back office 2"}, {"data/big.bin", big}, {"upd", upd}});
        // Seconds for each of the big files.
        FtpServer server(root.path(), 64 * 1024);
        QVERIFY(server.port() > 0);
        zuvtest::TempAppDir app;
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(installRelease(key, app.path(), {{"ZUVb", "back office 1"}}, 1));
        // Others may look into it as into any application folder: only the
        // modes of what the updater makes keep them out.
        QVERIFY(QFile::setPermissions(app.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                      | QFile::ExeOther));
        QUpdater u(QUpdater::Passive, nullptr);
        configure(u, app.path(), server.port(), key.pub, 30000);
        Texts texts(u);
        QStringList wrote;
        QSet<QString> triedWhileMade;
        const QDir zad(app.filePath("zad"));
        const mode_t umaskWas = ::umask(mode_t(mask));
        u.start();
        QElapsedTimer t;
        t.start();
        while (u.isRunning() && t.elapsed() < 120000) {
            QDirIterator it(zad.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                struct stat before;
                const bool seen = ::lstat(QFile::encodeName(path).constData(), &before) == 0;
                const bool folder = seen && S_ISDIR(before.st_mode);
                const OtherUser got = otherUserWrites(path, folder);
                if (got == OtherUser::Wrote)
                    wrote << path;
                // Not yet given its final mode: still being made.
                else if (got == OtherUser::Refused && seen && !folder && (before.st_mode & 07777) == 0600)
                    triedWhileMade << zad.relativeFilePath(path);
            }
            QTest::qWait(10);
        }
        ::umask(umaskWas);
        QTest::qWait(50);
        QVERIFY(!u.isRunning());
        QCOMPARE(texts.errors(), QStringList());
        QCOMPARE(wrote, QStringList());
        QVERIFY2(triedWhileMade.contains("data/big.bin") && triedWhileMade.contains("upd"),
                 qPrintable(QStringList(triedWhileMade.values()).join(' ')));
        for (const char *folder : {"zad", "zad/data"})
            QCOMPARE(modeOf(app.filePath(folder)), 0755);
        for (const char *file : {"zad/ZUVb", "zad/data/big.bin", "zad/manifest.lst", "zad/manifest.sig", "zad/verified.lst"})
            QVERIFY2(modeOf(app.filePath(file)) == 0644, file);
        QCOMPARE(readFile(app.filePath("upd")), upd);
        QCOMPARE(modeOf(app.filePath("upd")), 0755);
    }

    // A release that upd would refuse as zad holds it (a folder of the shop's
    // where a new file of it goes) is told so: zad goes, upd stays as it
    // was, nothing is promised.
    void refusedAsUpdWouldFindIt()
    {
        QTemporaryDir root;
        const QByteArray updBuild = readFile(zuvtest::buildAppDir() + "/upd");
        publish(root.path(), {{"ZUVb", "back office 2"}, {"notes.txt", "notes 2"}, {"upd", updBuild + "\n#release 2\n"}});
        FtpServer server(root.path());
        QVERIFY(server.port() > 0);
        zuvtest::TempAppDir app;
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(installRelease(key, app.path(), {{"ZUVb", "back office 1"}}, 1));
        QVERIFY(writeFile(app.filePath("notes.txt/mine"), "the shop's own"));
        QUpdater u(QUpdater::Passive, nullptr);
        configure(u, app.path(), server.port(), key.pub);
        Texts texts(u);
        QVERIFY(runOnce(u));
        QCOMPARE(texts.errors(), QStringList{"Оновлення відхилено: upd не встановив би випуск 2 так, як його "
                                             "завантажено: на місці notes.txt стоїть тека; нічого з випуску 2 не "
                                             "встановлено. Повідомте про це того, хто підтримує програму."});
        QVERIFY2(texts.all.filter("notice:Завантажено").isEmpty(), qPrintable(texts.all.join('\n')));
        QVERIFY(!QFileInfo::exists(app.filePath("zad")));
        QCOMPARE(readFile(app.filePath("upd")), updBuild);
        QCOMPARE(readFile(app.filePath("notes.txt/mine")), QByteArray("the shop's own"));
    }

    // A link on zad's path, or on that of a folder of the release (in zad or
    // in the application folder), is refused in words naming it before
    // anything is written: nothing where it leads changes, nothing is
    // promised. A folder bound (mounted) there is refused the same way.
    void linkOnThePathRefused_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("mounted");
        QTest::newRow("zad") << "zad" << false;
        QTest::newRow("a folder of the release in zad") << "zad/printer" << false;
        QTest::newRow("a folder of the release in the application folder") << "printer" << false;
        QTest::newRow("zad a mount point") << "zad" << true;
        QTest::newRow("a folder of the release in the application folder a mount point") << "printer" << true;
    }
    void linkOnThePathRefused()
    {
        QFETCH(QString, link);
        QFETCH(bool, mounted);
        if (mounted && !Mounts::possible())
            QSKIP("a bind mount needs root");
        QTemporaryDir root;
        publish(root.path(), {{"ZUVb", "new back office"}, {"printer/default.so", "driver"}});
        FtpServer server(root.path());
        QVERIFY(server.port() > 0);
        zuvtest::TempAppDir app;
        Mounts mounts;
        QVERIFY(app.installFromApp("upd"));
        const QString outside = root.filePath("outside");
        QVERIFY(writeFile(outside + "/notes.txt", "the user's own"));
        QVERIFY(writeFile(outside + "/ZUVb", "the user's own ZUVb"));
        QVERIFY(QDir(app.path()).mkpath(QFileInfo(app.filePath(link)).path()));
        QVERIFY(mounted ? mounts.bind(outside, app.filePath(link)) : QFile::link(outside, app.filePath(link)));
        QUpdater u(QUpdater::Passive, nullptr);
        configure(u, app.path(), server.port(), key.pub);
        Texts texts(u);
        const QByteArray upd = readFile(app.filePath("upd"));
        QVERIFY(runOnce(u));
        const QString said = mounted ? "Оновлення відхилено: на " + link + " у теці програми змонтовано іншу теку чи "
                                       "файлову систему: через неї змінилися б файли поза текою програми. Відмонтуйте "
                                       "її, щоб " + link + " була текою програми. З випуску нічого не завантажено."
                                     : "Оновлення відхилено: " + link + " у теці програми — посилання на " + outside
                                           + ", а не тека: через нього змінилися б файли поза текою програми. Поставте "
                                             "на його місце теку. З випуску нічого не завантажено.";
        QVERIFY2(texts.errors() == QStringList{said}, qPrintable(texts.all.join('\n')));
        QCOMPARE(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), (QStringList{"notes.txt", "ZUVb"}));
        QCOMPARE(readFile(outside + "/ZUVb"), QByteArray("the user's own ZUVb"));
        QVERIFY(mounted || QFileInfo(app.filePath(link)).isSymLink());
        QCOMPARE(readFile(app.filePath("upd")), upd);
        QVERIFY2(texts.all.filter("notice:Завантажено").isEmpty(), qPrintable(texts.all.join('\n')));
    }

    // A disk that fills up while a file is fetched (a small tmpfs mounted in
    // a namespace of its own, so no root is needed) is told with that cause;
    // zad goes, the folder stays as it was, nothing is promised.
    void fullDiskNamed()
    {
        const QByteArray mounted = qgetenv("ZUV_TEST_SMALL_DISK");
        if (mounted.isEmpty()) {
            if (QProcess::execute("unshare", {"-rm", "true"}) != 0)
                QSKIP("no user and mount namespace here to mount a small tmpfs in");
            QTemporaryDir disk;
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("ZUV_TEST_SMALL_DISK", disk.path());
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start("unshare", {"-rm", "sh", "-c",
                                    "mount -t tmpfs -o size=256k zuvtest \"$1\" || exit 77; exec \"$2\" fullDiskNamed",
                                    "sh", disk.path(), QCoreApplication::applicationFilePath()});
            QVERIFY(child.waitForFinished(120000));
            if (child.exitCode() == 77)
                QSKIP("a tmpfs cannot be mounted here");
            QCOMPARE(child.exitCode(), 0);
            return;
        }
        // In the namespace, on the small disk.
        QTemporaryDir root;
        publish(root.path(), {{"ZUVb", "back office 2"}, {"big.bin", QByteArray(1 << 20, 'x')}});
        FtpServer server(root.path());
        QVERIFY(server.port() > 0);
        const QString app = QString::fromLocal8Bit(mounted) + "/app";
        QVERIFY(QDir().mkpath(app));
        QVERIFY(installRelease(key, app, {{"ZUVb", "back office 1"}}, 1));
        QUpdater u(QUpdater::Passive, nullptr);
        configure(u, app, server.port(), key.pub);
        const QMap<QString, QByteArray> before = outsideZad(app);
        Texts texts(u);
        QVERIFY(runOnce(u));
        QCOMPARE(texts.errors(), QStringList{"Оновлення не завантажено. Отримане із сервера не вдалося записати у файл «"
                                             + app + "/zad/big.bin»: на диску немає місця."});
        QVERIFY(outsideZad(app) == before);
        QVERIFY(!QFileInfo::exists(app + "/zad"));
        QVERIFY(texts.all.filter("notice:Завантажено").isEmpty());
    }

    // An upd that cannot be replaced (immutable) is told with that cause,
    // not as a name taken; the upd in place stays.
    void updThatCannotBeReplaced()
    {
        QTemporaryDir root;
        const QByteArray updBuild = readFile(zuvtest::buildAppDir() + "/upd");
        publish(root.path(), {{"ZUVb", "back office 2"}, {"upd", updBuild + "\n#release 2\n"}}, 2);
        FtpServer server(root.path());
        zuvtest::TempAppDir app;
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(installRelease(key, app.path(), {{"ZUVb", "back office 1"}}, 1));
        QVERIFY(setTime(app.filePath("ZUVb"), kOld));
        QVERIFY(setTime(app.filePath("upd"), kOld));
        if (QProcess::execute("chattr", {"+i", app.filePath("upd")}) != 0)
            QSKIP("the file system or the user cannot make a file immutable");
        QUpdater u(QUpdater::Passive, nullptr);
        configure(u, app.path(), server.port(), key.pub);
        Texts texts(u);
        const bool ran = runOnce(u);
        QProcess::execute("chattr", {"-i", app.filePath("upd")});
        QVERIFY(ran);
        const QString said = "Новий upd не встановлено: " + app.filePath("upd") + " не вдалося перейменувати на "
                             + app.filePath("upd.old") + ": файл захищено від змін";
        QVERIFY2(texts.errors().size() == 1 && texts.errors().first().startsWith(said),
                 qPrintable(texts.all.join('\n')));
        QCOMPARE(readFile(app.filePath("upd")), updBuild);
        QVERIFY(!QFileInfo::exists(app.filePath("zad")));
    }

    // Server-given names are plain names: anything else is refused.
    void serverNames_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("plain");
        QTest::newRow("plain") << QByteArray("type=file;size=3;modify=20260301102030; ZUVb") << true;
        QTest::newRow("dot-dot slash") << QByteArray("type=file;size=3;modify=20260301102030; ../ZUVb") << false;
        QTest::newRow("absolute") << QByteArray("type=file;size=3; /etc/passwd") << false;
        QTest::newRow("dot-dot") << QByteArray("type=dir;modify=20260301102030; ..") << false;
        QTest::newRow("backslash") << QByteArray("type=file;size=3; ..\\ZUVb") << false;
        QTest::newRow("blank inside") << QByteArray("type=file;size=3; a b") << false;
    }
    void serverNames()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, plain);
        const QVector<QFtpClient::Entry> e = QFtpClient::parseMlsd(line + "\r\n");
        QCOMPARE(e.size(), 1);
        QCOMPARE(UpdManifest::validName(e.first().name), plain);
        if (plain) {
            QCOMPARE(e.first().size, qint64(3));
            QCOMPARE(e.first().modified, QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30), Qt::UTC));
        }
    }

    // The update check never takes a lost record for "nothing installed":
    // the release in place is the one of the signed manifest kept beside it
    // whose files are all in place; with none, nothing is fetched unless the
    // folder holds no release at all.
    void missingRecord_data()
    {
        QTest::addColumn<bool>("installed"); // ZUVb of release 2 in the folder
        QTest::addColumn<bool>("kept");      // with the signed manifest of release 2 beside it
        QTest::addColumn<int>("offered");
        QTest::addColumn<QString>("error");  // "" none
        QTest::newRow("kept release in place, older offered")
            << true << true << 1 << "Оновлення відхилено: випуск 1 старіший за встановлений випуск 2";
        QTest::newRow("kept release in place, newer offered") << true << true << 3 << "";
        QTest::newRow("nothing kept") << true << false << 3
                                      << "Оновлення відхилено: запису встановленого випуску немає; збереженого маніфесту "
                                         "release.lst немає: встановлений випуск невідомий. Скопіюйте manifest.lst і "
                                         "manifest.sig з опублікованої теки встановленого випуску до теки програми як "
                                         "release.lst і release.sig";
        QTest::newRow("folder holding no release") << false << false << 1 << "";
    }
    void missingRecord()
    {
        QFETCH(bool, installed);
        QFETCH(bool, kept);
        QFETCH(int, offered);
        QFETCH(QString, error);
        QTemporaryDir root;
        publish(root.path(), {{"ZUVb", "release " + QByteArray::number(offered)}}, offered);
        FtpServer server(root.path());
        QVERIFY(server.port() > 0);
        zuvtest::TempAppDir app;
        if (installed) {
            QVERIFY(writeFile(app.filePath("ZUVb"), "release 2"));
            QVERIFY(setTime(app.filePath("ZUVb"), kOld));
        }
        if (kept) {
            const QByteArray text = "ZUV-MANIFEST 2\nrelease 2\n" + digest("release 2") + " 9 ZUVb\n";
            QVERIFY(writeFile(app.filePath("release.lst"), text));
            QVERIFY(writeFile(app.filePath("release.sig"), UpdManifest::sign(text, key.sec) + '\n'));
        }
        QUpdater u(QUpdater::Passive, nullptr);
        configure(u, app.path(), server.port(), key.pub);
        Texts texts(u);
        QVERIFY(runOnce(u));
        QCOMPARE(texts.errors(), error.isEmpty() ? QStringList() : QStringList{error});
        // A release of one file, taken, is promised.
        const QString promised = QString("notice:Завантажено випуск %1 (у теці програми зараз випуск %2): його буде "
                                         "встановлено, коли програма завершить роботу.")
                                     .arg(offered)
                                     .arg(installed ? 2 : 0);
        QVERIFY2(texts.all.contains(promised) == error.isEmpty(), qPrintable(texts.all.join('\n')));
        QCOMPARE(readFile(app.filePath("zad/ZUVb")),
                 error.isEmpty() ? "release " + QByteArray::number(offered) : QByteArray("<missing>"));
        QVERIFY(!QFileInfo::exists(app.filePath("release.installed")));
    }

    // The release in place is known from the folder, as upd knows it: the
    // manifest release 1's install left in zad proves nothing. With the kept
    // manifest gone, forged or edited, or a file of it edited by hand,
    // release 2 is refused before anything is fetched, naming what differs,
    // the release the record claims and what to do, and zad's manifest stays
    // as it was; upd then changes nothing, and once that is done release 2
    // goes in.
    void releaseInPlaceFromTheFolder_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("named");
        const QString copy = "встановлений випуск невідомий. Скопіюйте manifest.lst і manifest.sig з опублікованої теки "
                             "встановленого випуску до теки програми як release.lst і release.sig";
        QTest::newRow("kept manifest missing") << "missing" << "збереженого маніфесту release.lst немає: " + copy;
        const QString notChain = "release.lst: підпис маніфесту не мережі (підписано іншим ключем або змінено після "
                                 "підпису): " + copy;
        QTest::newRow("kept manifest forged") << "forged" << notChain;
        QTest::newRow("kept manifest edited") << "edited" << notChain;
        QTest::newRow("a file removed by hand")
            << "gone" << "файлу ZUVb випуску 1 (release.lst) немає на місці: встановлений випуск невідомий. Поверніть "
                         "на місце ZUVb випуску 1 з опублікованої теки цього випуску";
        QTest::newRow("a file edited by hand")
            << "file" << "файл ZUVb на місці не той, що підписано в release.lst для випуску 1: встановлений випуск "
                         "невідомий. Поверніть на місце ZUVb випуску 1 з опублікованої теки цього випуску";
    }
    void releaseInPlaceFromTheFolder()
    {
        QFETCH(QString, fault);
        QFETCH(QString, named);
        QTemporaryDir root;
        const QString folder = root.filePath("deb64");
        publish(root.path(), {{"ZUVb", "back office 1"}, {"printer/default.so", "driver 1"}}, 1);
        const QByteArray list1 = readFile(folder + "/manifest.lst");
        const QByteArray sig1 = readFile(folder + "/manifest.sig");
        FtpServer server(root.path());
        QVERIFY(server.port() > 0);
        zuvtest::TempAppDir app;
        QVERIFY(app.installFromApp("upd"));
        bool ended = true;
        auto update = [&] {
            QUpdater u(QUpdater::Passive, nullptr);
            configure(u, app.path(), server.port(), key.pub);
            Texts t(u);
            ended = runOnce(u) && ended;
            return t.errors();
        };
        QCOMPARE(update(), QStringList());
        QCOMPARE(QProcess::execute(app.filePath("upd"), QStringList()), 0);
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("1\n"));
        QCOMPARE(readFile(app.filePath("zad/manifest.lst")), list1);

        if (fault == "missing")
            QVERIFY(QFile::remove(app.filePath("release.lst")));
        if (fault == "forged")
            QVERIFY(writeFile(app.filePath("release.sig"), UpdManifest::sign(list1, Key().sec) + '\n'));
        if (fault == "edited")
            QVERIFY(writeFile(app.filePath("release.lst"), QByteArray(list1).replace("release 1", "release 7")));
        if (fault == "file")
            QVERIFY(writeFile(app.filePath("ZUVb"), "edited by hand"));
        if (fault == "gone")
            QVERIFY(QFile::remove(app.filePath("ZUVb")));
        const QByteArray zuvb = readFile(app.filePath("ZUVb"));
        publish(root.path(), {{"ZUVb", "back office 2"}, {"printer/default.so", "driver 2"}}, 2);
        QCOMPARE(update(), QStringList{"Оновлення відхилено: запис каже: випуск 1; " + named});
        QCOMPARE(readFile(app.filePath("zad/manifest.lst")), list1);
        QVERIFY(!QFileInfo::exists(app.filePath("zad/ZUVb")));
        QVERIFY(!QFileInfo::exists(app.filePath("zad/verified.lst")));
        QCOMPARE(QProcess::execute(app.filePath("upd"), QStringList()), 0);
        QCOMPARE(readFile(app.filePath("ZUVb")), zuvb);
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("1\n"));

        if (fault == "file" || fault == "gone") {
            QVERIFY(writeFile(app.filePath("ZUVb"), "back office 1"));
        } else {
            QVERIFY(writeFile(app.filePath("release.lst"), list1));
            QVERIFY(writeFile(app.filePath("release.sig"), sig1));
        }
        QCOMPARE(update(), QStringList());
        QCOMPARE(QProcess::execute(app.filePath("upd"), QStringList()), 0);
        QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("back office 2"));
        QCOMPARE(readFile(app.filePath("printer/default.so")), QByteArray("driver 2"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));
        QVERIFY(ended);
    }

    // upd is known by its digest: a release's new upd dated before the
    // till's copy is fetched and put in place before upd installs the rest,
    // and an upd in place that is not the signed one of the release already
    // installed is fetched again, however new its date.
    void updByItsDigest()
    {
        QTemporaryDir root;
        const QByteArray updBuild = readFile(zuvtest::buildAppDir() + "/upd");
        const QByteArray upd2 = updBuild + "\n#release 2\n";
        publish(root.path(), {{"ZUVb", "back office 2"}, {"upd", upd2}}, 2);
        QVERIFY(setTime(root.filePath("deb64/upd"), kOld));
        FtpServer server(root.path());
        zuvtest::TempAppDir app;
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(installRelease(key, app.path(), {{"ZUVb", "back office 1"}}, 1));
        QVERIFY(setTime(app.filePath("ZUVb"), kOld));
        QStringList all;
        auto update = [&] {
            QUpdater u(QUpdater::Passive, nullptr);
            configure(u, app.path(), server.port(), key.pub);
            Texts t(u);
            [&] { QVERIFY(runOnce(u)); }();
            all = t.all;
            return t.errors();
        };
        QCOMPARE(update(), QStringList());
        // One file beside upd: promised.
        QVERIFY2(all.contains("notice:Завантажено випуск 2 (у теці програми зараз випуск 1): його буде встановлено, "
                              "коли програма завершить роботу."),
                 qPrintable(all.join('\n')));
        QCOMPARE(readFile(app.filePath("upd")), upd2);
        QCOMPARE(readFile(app.filePath("upd.old")), updBuild);
        QCOMPARE(QProcess::execute(app.filePath("upd"), QStringList()), 0);
        QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("back office 2"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));
        QCOMPARE(update(), QStringList());

        // Release 2 in place, with an upd of another build dated after the
        // release's: told, and the signed one put back.
        QVERIFY(QFile::remove(app.filePath("upd.old")));
        QVERIFY(writeFile(app.filePath("upd"), updBuild));
        QCOMPARE(update(), QStringList{"upd на місці не той, що підписано для випуску 2: його буде завантажено знову"});
        QCOMPARE(readFile(app.filePath("upd")), upd2);
        QCOMPARE(update(), QStringList());
        // A link to the signed content is no file of the release either.
        QVERIFY(QFile::remove(app.filePath("upd.old")));
        QVERIFY(QFile::rename(app.filePath("upd"), app.filePath("elsewhere")));
        QVERIFY(QFile::link(app.filePath("elsewhere"), app.filePath("upd")));
        QCOMPARE(update(), QStringList{"upd на місці не той, що підписано для випуску 2: його буде завантажено знову"});
        QVERIFY(!QFileInfo(app.filePath("upd")).isSymLink());
        QCOMPARE(readFile(app.filePath("upd")), upd2);
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));
    }

    // A release signed with a broken upd (it exits 0 and does nothing): the
    // updater does not take its word. The next run says that release 2 is
    // not in place, naming what differs, and fetches it again; release 3,
    // whose upd works but is dated before the broken one, mends it.
    void brokenUpdMended()
    {
        QTemporaryDir root;
        const QByteArray broken = "#!/bin/sh\nexit 0\n";
        const QByteArray upd3 = readFile(zuvtest::buildAppDir() + "/upd") + "\n#release 3\n";
        publish(root.path(), {{"ZUVb", "back office 2"}, {"upd", broken}}, 2);
        FtpServer server(root.path());
        zuvtest::TempAppDir app;
        QVERIFY(app.installFromApp("upd"));
        QVERIFY(installRelease(key, app.path(), {{"ZUVb", "back office 1"}}, 1));
        QVERIFY(setTime(app.filePath("ZUVb"), kOld));
        auto update = [&](QStringList *log = nullptr) {
            QUpdater u(QUpdater::Passive, nullptr);
            configure(u, app.path(), server.port(), key.pub);
            Texts t(u);
            [&] { QVERIFY(runOnce(u)); }();
            if (log)
                *log = t.all;
            return t.errors();
        };
        QCOMPARE(update(), QStringList());
        QCOMPARE(readFile(app.filePath("upd")), broken);
        QCOMPARE(QProcess::execute(app.filePath("upd"), QStringList()), 0);
        QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("back office 1"));
        const QString notInstalled = "Випуск 2, завантажений раніше, не встановлено: файл ZUVb на місці не той, що "
                                     "підписано. Чому upd не встановив його, див. upd.log.";
        QStringList log;
        QCOMPARE(update(&log), QStringList{notInstalled});
        QVERIFY2(log.filter("log:Завантажую файл ZUVb ").size() == 1, qPrintable(log.join('\n')));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("1\n"));

        // The broken upd is newer than release 3's: fetched by its digest.
        QVERIFY(QFile::remove(root.filePath("deb64/upd")));
        publish(root.path(), {{"ZUVb", "back office 3"}, {"upd", upd3}}, 3);
        QVERIFY(setTime(root.filePath("deb64/upd"), kOld));
        QCOMPARE(update(), QStringList{notInstalled});
        QCOMPARE(readFile(app.filePath("upd")), upd3);
        QCOMPARE(QProcess::execute(app.filePath("upd"), QStringList()), 0);
        QCOMPARE(readFile(app.filePath("ZUVb")), QByteArray("back office 3"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("3\n"));
        QCOMPARE(update(&log), QStringList());
        QVERIFY2(!log.filter("log:Оновлень немає: випуск 3 уже встановлено").isEmpty(), qPrintable(log.join('\n')));
    }

    // The README's way onto a shop's machine ("A new chain", step 5), step by
    // step: the chain's key, the build's programs signed as release 1, an
    // empty application folder with upd and ZUV.ini, "upd --install"; then
    // release 2 over FTP. Nothing appears in the folder but the release's
    // files and what the list of the programs' own files names.
    void readmeFirstInstall()
    {
        QTemporaryDir root;
        const QString signTool = zuvtest::buildAppDir() + "/../tools/zuv-sign";
        QProcess tool;
        tool.setWorkingDirectory(root.path());
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        auto sign = [&](const QStringList &args) {
            tool.start(signTool, args);
            return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
        };
        QVERIFY(sign({"keygen", "chain.key"}));
        const QByteArray publicKey = tool.readAllStandardOutput().trimmed();
        // 1. The build's programs in a folder of their own (small stand-ins
        // for the programs, the real upd); 2. signed as release 1.
        const QString release1 = root.filePath("release1");
        QVERIFY(writeFile(release1 + "/ZUVb", "back office 1"));
        QVERIFY(writeFile(release1 + "/ZUVf", "till 1"));
        QVERIFY(writeFile(release1 + "/printer/default.so", "driver 1"));
        QVERIFY(QFile::copy(zuvtest::buildAppDir() + "/upd", release1 + "/upd"));
        QVERIFY(sign({"sign", "chain.key", "release1", "1"}));
        // 3. An empty application folder: upd and ZUV.ini with the key.
        QTemporaryDir machine;
        const QString app = machine.filePath("zuv");
        QVERIFY(QDir().mkpath(app));
        QVERIFY(QFile::copy(release1 + "/upd", app + "/upd"));
        QVERIFY(QFile::setPermissions(app + "/upd", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QSettings(app + "/ZUV.ini", QSettings::IniFormat).setValue("UPDATER/PUBLIC_KEY", QString::fromLatin1(publicKey));
        // 4. upd --install.
        QProcess upd;
        upd.setProcessChannelMode(QProcess::ForwardedChannels);
        upd.start(app + "/upd", {"--install", release1});
        QVERIFY(upd.waitForFinished(60000));
        QCOMPARE(upd.exitCode(), 0);
        QCOMPARE(readFile(app + "/ZUVb"), QByteArray("back office 1"));
        QCOMPARE(readFile(app + "/release.installed"), QByteArray("1\n"));
        // 5. Release 2 published as deb64 and fetched by the updater.
        const QString deb64 = root.filePath("deb64");
        QVERIFY(writeFile(deb64 + "/ZUVb", "back office 2"));
        QVERIFY(writeFile(deb64 + "/ZUVf", "till 1"));
        QVERIFY(writeFile(deb64 + "/printer/default.so", "driver 2"));
        QVERIFY(QFile::copy(zuvtest::buildAppDir() + "/upd", deb64 + "/upd"));
        QVERIFY(sign({"sign", "chain.key", "deb64", "2"}));
        FtpServer server(root.path());
        QUpdater u(QUpdater::Passive, nullptr);
        configure(u, app, server.port(), publicKey);
        Texts texts(u);
        QVERIFY(runOnce(u));
        QCOMPARE(texts.errors(), QStringList());
        QCOMPARE(QProcess::execute(app + "/upd", QStringList()), 0);
        QCOMPARE(readFile(app + "/ZUVb"), QByteArray("back office 2"));
        QCOMPARE(readFile(app + "/printer/default.so"), QByteArray("driver 2"));
        QCOMPARE(readFile(app + "/release.installed"), QByteArray("2\n"));
        QCOMPARE(zuvtest::unlistedFiles(app, {"ZUVb", "ZUVf", "printer", "upd"}), QStringList());
    }

    // Each result a transfer can meet in the user's words, no English: the
    // cause and, but for the stop and a file refused, what to do.
    void curlCodesInWords_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("words");
        const auto rows = [](const QString &words, std::initializer_list<CURLcode> codes) {
            for (const CURLcode c : codes)
                QTest::newRow(qPrintable(QString::number(int(c)) + " " + curl_easy_strerror(c))) << int(c) << words;
        };
        rows("сервер не відповів вчасно. Перевірте з'єднання", {CURLE_OPERATION_TIMEDOUT});
        rows("не вдалося з'єднатися із сервером. Перевірте", {CURLE_COULDNT_CONNECT});
        rows("сервер з таким іменем не знайдено. Перевірте з'єднання", {CURLE_COULDNT_RESOLVE_HOST});
        rows("ім'я сервера записано з помилкою. Виправте", {CURLE_URL_MALFORMAT});
        rows("сервер не прийняв ім'я користувача або пароль. Перевірте їх", {CURLE_LOGIN_DENIED});
        rows("на сервері немає такої теки або до неї немає доступу. Перевірте", {CURLE_REMOTE_ACCESS_DENIED});
        rows("на сервері немає такого файлу. Перевірте", {CURLE_REMOTE_FILE_NOT_FOUND});
        rows("сервер не віддав файл. Спробуйте пізніше", {CURLE_FTP_COULDNT_RETR_FILE});
        rows("передавання обірвалося. Перевірте з'єднання",
             {CURLE_PARTIAL_FILE, CURLE_RECV_ERROR, CURLE_SEND_ERROR, CURLE_GOT_NOTHING});
        rows("за цією адресою відповідає не сервер оновлень. Перевірте", {CURLE_WEIRD_SERVER_REPLY});
        rows("не вдалося відкрити з'єднання для передавання даних. Перевірте режим передавання",
             {CURLE_FTP_ACCEPT_FAILED, CURLE_FTP_ACCEPT_TIMEOUT, CURLE_FTP_PORT_FAILED, CURLE_FTP_WEIRD_PASV_REPLY,
              CURLE_FTP_WEIRD_227_FORMAT, CURLE_FTP_CANT_GET_HOST});
        rows("не вдалося записати отримане на диск. Перевірте", {CURLE_WRITE_ERROR});
        rows("файл на сервері більший, ніж дозволено", {CURLE_FILESIZE_EXCEEDED});
        rows("не вдалося встановити захищене з'єднання із сервером. Спробуйте пізніше",
             {CURLE_SSL_CONNECT_ERROR, CURLE_PEER_FAILED_VERIFICATION, CURLE_USE_SSL_FAILED, CURLE_SSL_CERTPROBLEM,
              CURLE_SSL_CIPHER, CURLE_SSL_CACERT_BADFILE});
        rows("бракує пам'яті. Закрийте", {CURLE_FAILED_INIT, CURLE_OUT_OF_MEMORY});
        rows("передавання зупинено, бо програма завершує роботу", {CURLE_ABORTED_BY_CALLBACK});
        for (const CURLcode c : {CURLE_UNSUPPORTED_PROTOCOL, CURLE_FTP_COULDNT_SET_TYPE, CURLE_BAD_FUNCTION_ARGUMENT})
            rows(QString("помилка передавання (код %1). Спробуйте пізніше").arg(int(c)), {c});
    }
    void curlCodesInWords()
    {
        QFETCH(int, code);
        QFETCH(QString, words);
        const QString text = QFtpClient::causeText(code);
        QVERIFY2(text.startsWith(words), qPrintable(text));
        QCOMPARE(latinLeft(text, {}), QString());
    }

    // A failure of the run is told in words: what it means for the update
    // and what to do, no English; what libcurl said goes to the log only.
    // Nothing is left for upd to install.
    void toldInWords_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("words");
        QTest::addColumn<int>("code"); // libcurl's, in the log; 0 none
        const QString list = "Оновлення не завантажено. Список файлів теки «/deb64» не отримано із сервера оновлень ";
        QTest::newRow("wrong password")
            << "password"
            << list + "«127.0.0.1»: сервер не прийняв ім'я користувача або пароль. Перевірте їх у налаштуваннях "
                      "оновлення (ZUV.ini)."
            << int(CURLE_LOGIN_DENIED);
        QTest::newRow("no such folder")
            << "folder"
            << "Оновлення не завантажено. Список файлів теки «/nosuch» не отримано із сервера оновлень «127.0.0.1»: "
               "на сервері немає такої теки або до неї немає доступу. Перевірте теку оновлень у налаштуваннях "
               "оновлення (ZUV.ini)."
            << int(CURLE_REMOTE_ACCESS_DENIED);
        QTest::newRow("server stopped")
            << "stopped"
            << list + "«127.0.0.1»: не вдалося з'єднатися із сервером. Перевірте з'єднання з мережею, адресу й порт у "
                      "налаштуваннях оновлення (ZUV.ini)."
            << int(CURLE_COULDNT_CONNECT);
        QTest::newRow("unknown host")
            << "host"
            << list + "«nosuch.invalid»: сервер з таким іменем не знайдено. Перевірте з'єднання з мережею та ім'я "
                      "сервера оновлень у налаштуваннях оновлення (ZUV.ini)."
            << int(CURLE_COULDNT_RESOLVE_HOST);
        QTest::newRow("zad taken by a file")
            << "zadFile" << "Оновлення не завантажено: не вдалося створити теку «%1/zad»: на місці теки стоїть файл."
            << 0;
        QTest::newRow("a folder where a file lands")
            << "zadDir" << "Оновлення не завантажено. Не вдалося створити файл «%1/zad/ZUVb» для завантаження: на "
                           "місці файлу стоїть тека." << 0;
        QTest::newRow("a file where a sub-folder lands")
            << "zadSub" << "Оновлення не завантажено: не вдалося створити теку «%1/zad/printer»: на місці теки стоїть "
                           "файл." << 0;
        QTest::newRow("zad cannot be removed")
            << "stuck" << "Теку «%1/zad» з незавершеним завантаженням не вдалося видалити: видаліть її вручну."
            << 0;
        QTest::newRow("verified list not written")
            << "verified" << "Оновлення не буде встановлено: не вдалося записати «%1/zad/verified.lst»: на місці "
                             "файлу стоїть тека." << 0;
    }
    void toldInWords()
    {
        QFETCH(QString, kind);
        QFETCH(QString, words);
        QFETCH(int, code);
        QTemporaryDir root;
        publish(root.path(), {{"ZUVb", "new back office"}, {"printer/default.so", "driver"}});
        if (kind == "stuck")
            QVERIFY(writeFile(root.filePath("deb64/ZUVb"), "short"));
        auto server = std::make_unique<FtpServer>(root.path());
        const int port = server->port();
        QVERIFY(port > 0);
        if (kind == "stopped")
            server.reset();
        zuvtest::TempAppDir app;
        if (kind == "zadFile")
            QVERIFY(writeFile(app.filePath("zad"), "a file"));
        if (kind == "zadDir")
            QVERIFY(writeFile(app.filePath("zad/ZUVb/x"), "a folder in the file's place"));
        if (kind == "zadSub")
            QVERIFY(writeFile(app.filePath("zad/printer"), "a file in the folder's place"));
        if (kind == "verified")
            QVERIFY(QDir().mkpath(app.filePath("zad/verified.lst")));
        const QString stuck = app.filePath("zad/stuck");
        if (kind == "stuck") {
            QVERIFY(writeFile(stuck + "/x", "kept"));
            QVERIFY(QFile::setPermissions(stuck, QFile::ReadOwner | QFile::ExeOwner));
        }
        QUpdater u(QUpdater::Passive, nullptr);
        QUpdater::Settings s = configure(u, app.path(), port, key.pub, 20000);
        if (kind == "password")
            s.ftp.password = "wrong";
        if (kind == "folder")
            s.folder = "nosuch";
        if (kind == "host")
            s.ftp.host = "nosuch.invalid";
        u.setSettings(s);
        Texts texts(u);
        auto hold = kind == "stuck" ? std::make_unique<PermissionsHold>() : nullptr;
        QVERIFY(!hold || hold->held);
        const bool ended = runOnce(u);
        hold.reset();
        QFile::setPermissions(stuck, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(ended);
        QVERIFY2(texts.errors().contains(QString(words).replace("%1", app.path())), qPrintable(texts.all.join('\n')));
        for (const QString &e : texts.errors())
            QCOMPARE(latinLeft(e, {app.path(), "nosuch.invalid", "nosuch", "printer"}), QString());
        if (code)
            QVERIFY2(!texts.all.filter(QRegularExpression(QString("^log:.*libcurl %1: \\w").arg(code))).isEmpty(),
                     qPrintable(texts.all.join('\n')));
        QVERIFY(!QFileInfo(app.filePath("zad/verified.lst")).isFile());
        QVERIFY2(texts.all.filter("notice:Завантажено").isEmpty(), qPrintable(texts.all.join('\n')));
        // Nothing half fetched is left behind.
        QCOMPARE(QFileInfo(app.filePath("zad")).isDir(), kind == "stuck");
    }

    // A manifest of exactly 1 MB is taken whole: entries of files already in
    // place from release 1 (the server need not hold them) fill it to the byte.
    void manifestAtTheLimit()
    {
        QTemporaryDir root;
        publish(root.path(), {{"ZUVb", "new back office"}});
        const QString folder = root.filePath("deb64");
        QByteArray text = readFile(folder + "/manifest.lst");
        QList<QPair<QString, QByteArray>> release1{{"ZUVb", "old back office"}};
        int n = 0;
        const auto add = [&](int length) {
            QByteArray name = QByteArray::number(n++);
            name += QByteArray(length - name.size(), 'x');
            text += digest("x") + " 1 " + name + '\n';
            release1 << qMakePair(QString::fromLatin1(name), QByteArray("x"));
        };
        const int longest = 64 + 3 + 255 + 1;
        while (UpdManifest::kMaxManifestBytes - text.size() > 2 * longest)
            add(255);
        const int rest = int(UpdManifest::kMaxManifestBytes - text.size()) - 2 * 68;
        add(rest / 2);
        add(rest - rest / 2);
        QCOMPARE(qint64(text.size()), UpdManifest::kMaxManifestBytes);
        QVERIFY(key.signText(folder, text));
        FtpServer server(root.path());
        QVERIFY(server.port() > 0);
        zuvtest::TempAppDir app;
        QVERIFY(installRelease(key, app.path(), release1, 1));
        QUpdater u(QUpdater::Passive, nullptr);
        configure(u, app.path(), server.port(), key.pub);
        Texts texts(u);
        QVERIFY(runOnce(u));
        QCOMPARE(texts.errors(), QStringList());
        QCOMPARE(readFile(app.filePath("zad/ZUVb")), QByteArray("new back office"));
        QCOMPARE(readFile(app.filePath("zad/manifest.lst")), text);
    }

    // A stop during a slow transfer ends it promptly and removes zad.
    void stopDuringTransfer()
    {
        QTemporaryDir root;
        publish(root.path(), {{"big.bin", QByteArray(4 << 20, 'x')}});
        FtpServer server(root.path(), 64 * 1024);
        QVERIFY(server.port() > 0);
        zuvtest::TempAppDir app;
        QUpdater u(QUpdater::Passive, nullptr);
        configure(u, app.path(), server.port(), key.pub);
        Texts texts(u);
        u.start();
        QTRY_VERIFY_WITH_TIMEOUT(texts.has("log:Завантажую файл big.bin"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(app.filePath("zad/big.bin")).size() > 0, 10000);
        QElapsedTimer t;
        t.start();
        QVERIFY(u.stop());
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!u.isRunning());
        QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(app.filePath("zad")), qPrintable(texts.all.join('\n')), 60000);
    }

    // A server that accepts and never answers ends the run within its
    // time-out; a second updater meanwhile refuses to run.
    void silentServerAndSecondInstance()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress("127.0.0.1"), 0));
        zuvtest::TempAppDir app;
        QUpdater first(QUpdater::Passive, nullptr);
        configure(first, app.path(), silent.serverPort(), key.pub, 2000);
        Texts firstTexts(first);
        QElapsedTimer t;
        t.start();
        first.start();
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections() || firstTexts.has("error:"), 60000);

        QUpdater second(QUpdater::Passive, nullptr);
        configure(second, app.path(), silent.serverPort(), key.pub, 2000);
        Texts secondTexts(second);
        QVERIFY(runOnce(second, 10000));
        QCOMPARE(secondTexts.errors(), QStringList{"Оновлення вже перевіряє інша програма на цьому комп'ютері: цей "
                                                   "запуск нічого не завантажує."});

        QTRY_VERIFY_WITH_TIMEOUT(!first.isRunning(), 15000);
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(firstTexts.errors().size(), 1, 60000);
        QCOMPARE(firstTexts.errors().first(),
                 QString("Оновлення не завантажено. Список файлів теки «/deb64» не отримано із сервера оновлень "
                         "«127.0.0.1»: сервер не відповів вчасно. Перевірте з'єднання з мережею і спробуйте пізніше."));
        QVERIFY(!QFileInfo::exists(app.filePath("zad")));
    }

    // End to end: a new build of a program and a driver in a sub-folder,
    // published with the signing tool from a relative folder, is installed by
    // upd after the program ended; the next start runs it. The same release
    // offered again is not fetched, an older one is refused.
    void endToEnd()
    {
        QTemporaryDir root;
        const QString folder = root.filePath("deb64");
        const QByteArray v1 = "#!/bin/sh\necho version 1\n";
        const QByteArray v2 = "#!/bin/sh\necho version 2\n";
        QVERIFY(writeFile(QDir(folder).filePath("hello"), v2));
        QVERIFY(writeFile(QDir(folder).filePath("printer/default.so"), "driver 2"));
        const QString secret = root.filePath("chain.key");
        const QString signTool = zuvtest::buildAppDir() + "/../tools/zuv-sign";
        QProcess tool;
        tool.setWorkingDirectory(root.path());
        tool.start(signTool, {"keygen", secret});
        QVERIFY(tool.waitForFinished(10000) && tool.exitCode() == 0);
        const QByteArray publicKey = tool.readAllStandardOutput().trimmed();
        auto sign = [&](const QString &release) {
            tool.start(signTool, {"sign", secret, "deb64", release});
            return tool.waitForFinished(10000) && tool.exitCode() == 0;
        };
        QVERIFY(!sign("0") && !sign("x2"));
        QVERIFY2(sign("2"), tool.readAllStandardError().constData());
        QCOMPARE(readFile(QDir(folder).filePath("manifest.lst")),
                 "ZUV-MANIFEST 2\nrelease 2\n" + digest(v2) + " " + QByteArray::number(v2.size()) + " hello\n"
                     + digest("driver 2") + " 8 printer/default.so\n");
        FtpServer server(root.path());
        QVERIFY(server.port() > 0);

        zuvtest::TempAppDir app;
        QVERIFY(app.installFromApp("upd"));
        Key chain;
        chain.pub = publicKey;
        chain.sec = readFile(secret).trimmed();
        QVERIFY(installRelease(chain, app.path(), {{"hello", v1}}, 1));
        QVERIFY(QFile::setPermissions(app.filePath("hello"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(setTime(app.filePath("hello"), kOld));
        auto runHello = [&] {
            QProcess p;
            p.start(app.filePath("hello"), QStringList());
            p.waitForFinished(5000);
            return p.readAllStandardOutput().trimmed();
        };
        auto update = [&](QStringList *texts) {
            QUpdater u(QUpdater::Passive, nullptr);
            configure(u, app.path(), server.port(), publicKey);
            Texts t(u);
            QVERIFY(runOnce(u));
            *texts = t.all;
        };
        QCOMPARE(runHello(), QByteArray("version 1"));
        QStringList texts;
        update(&texts);
        QVERIFY2(!texts.join('\n').contains("error:"), qPrintable(texts.join('\n')));
        QCOMPARE(runHello(), QByteArray("version 1")); // nothing installed while it runs
        QCOMPARE(QProcess::execute(app.filePath("upd"), QStringList()), 0);
        QCOMPARE(runHello(), QByteArray("version 2"));
        QCOMPARE(readFile(app.filePath("printer/default.so")), QByteArray("driver 2"));
        QCOMPARE(readFile(app.filePath("release.installed")), QByteArray("2\n"));

        // The same release again, with newer file dates: nothing is fetched.
        QVERIFY(setTime(app.filePath("hello"), kOld));
        QVERIFY(sign("2"));
        update(&texts);
        QVERIFY2(!texts.filter(QRegularExpression("^log:Оновлень немає: випуск 2 уже встановлено In file: ")).isEmpty()
                     && texts.filter("error:").isEmpty(),
                 qPrintable(texts.join('\n')));
        QVERIFY(!QFile::exists(app.filePath("zad/hello")));

        // The old build signed as an older release: refused, nothing fetched.
        QVERIFY(writeFile(QDir(folder).filePath("hello"), v1));
        QVERIFY(sign("1"));
        update(&texts);
        QVERIFY2(texts.contains("error:Оновлення відхилено: випуск 1 старіший за встановлений випуск 2"),
                 qPrintable(texts.join('\n')));
        QVERIFY(!QFile::exists(app.filePath("zad/hello")));
        QCOMPARE(QProcess::execute(app.filePath("upd"), QStringList()), 0);
        QCOMPARE(runHello(), QByteArray("version 2"));
    }
};

QTEST_MAIN(TestUpdater)
#include "test_updater.moc"
