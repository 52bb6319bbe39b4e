/*
 * Exercises QLogger on real files in temporary folders: the layout of each written line, which
 * kinds pass a threshold, appending versus starting afresh, the modes a log ends with, how an
 * entry that is not the log's own plain file is moved aside, and how a log that cannot be opened
 * is reported. A replacement renameat2 lets one test make a link appear right after the set-aside
 * rename; three namespace variables arm it, and it clears the path after one use. Faults such as a
 * lowered descriptor limit, another filesystem identity or a redirected standard error are set up
 * around the logger's construction and undone before the checks run. Two more cases write from
 * eight pool threads at once and post a message to a MsgSink from a pool thread.
 */
#include <QByteArray>
#include <QChar>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QtConcurrent/QtConcurrent>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qlogger.h"
#include "msgsink.h"
#include "qmessevent.h"

using Receiver = MsgSink;

namespace {

// Set by a test: right after the log's own entry is set aside, a link to
// linkTarget is made in its place, as another account racing the log's
// start could.
QByteArray linkAtAside;
// Path the race's link points to.
QByteArray linkTarget;
// True makes the race's link symbolic, false a hard link.
bool linkSymbolic = false;

} // namespace

// The set-aside's rename, with the race put in after it.
extern "C" int renameat2(int oldDir, const char *oldPath, int newDir, const char *newPath, unsigned int flags) noexcept
{
    using Rename = int (*)(int, const char *, int, const char *, unsigned int);
    // RTLD_NEXT finds the next renameat2 after this one in lookup order, the C library's; it is
    // looked up once and kept.
    static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat2"));
    const int rc = real(oldDir, oldPath, newDir, newPath, flags);
    // Only a successful rename of the armed path fires; clearing it makes the race happen once,
    // and linkAfterSetAside checks it is empty to know the rename came through here.
    if (rc == 0 && !linkAtAside.isEmpty() && linkAtAside == oldPath) {
        // errno is kept so the caller sees the result of its own rename, not of link, symlink or
        // fprintf.
        const int saved = errno;
        linkAtAside.clear();
        // The link takes the name the set-aside just vacated, where the log is created next.
        if ((linkSymbolic ? ::symlink(linkTarget.constData(), oldPath) : ::link(linkTarget.constData(), oldPath)) != 0)
            std::fprintf(stderr, "the race's link was not made: %s\n", std::strerror(errno));
        errno = saved;
    }
    return rc;
}

class TestLogger : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    // A file that cannot be opened reads as an empty array.
    QByteArray read(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    void lineFormat_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expectedTail");
        QTest::newRow("bare name") << "zuvb.cpp" << "hello" << "zuvb.cpp\t42\thello\n";
        QTest::newRow("with folders") << "/src/backoffice/tab_table/qtab.cpp" << "x" << "qtab.cpp\t42\tx\n";
        // The name ends in a slash, so its base part is empty and the tail starts with the tab.
        QTest::newRow("trailing slash") << "/src/dir/" << "m" << "\t42\tm\n";
        // Only / splits the path, so a name with backslashes is kept whole.
        QTest::newRow("backslashes stay") << "C:\\src\\a.cpp" << "m" << "C:\\src\\a.cpp\t42\tm\n";
        QTest::newRow("empty message") << "a.cpp" << "" << "a.cpp\t42\t\n";
        QTest::newRow("line breaks kept") << "a.cpp" << "one\ntwo" << "a.cpp\t42\tone\ntwo\n";
        QTest::newRow("cyrillic") << "a.cpp" << "Помилка запиту:" << "a.cpp\t42\tПомилка запиту:\n";
    }
    void lineFormat()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QFETCH(QString, expectedTail);
        // Each row writes its own file, named after its data tag.
        const QString path = dir.filePath(QString("fmt_%1.log").arg(QTest::currentDataTag()));
        {
            // The inner block ends the logger before the file is read.
            QLogger log(path, true, QLogger::LOG_DEBUG);
            log.wlog(QLogger::LOG_WARNING, file, "42", message);
        }
        const QString text = QString::fromLocal8Bit(read(path));
        // The label padded to eight characters, a tab, a 17-character date and time, then a tab.
        const QRegularExpression head("^WARNING \t\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t");
        QVERIFY2(head.match(text).hasMatch(), qPrintable(text));
        // 8 label + 1 tab + 17 time + 1 tab = 27, so the rest starts at the file's base name.
        QCOMPARE(text.mid(8 + 1 + 17 + 1), expectedTail);
        QVERIFY(!text.contains('\r'));
    }

    void labelsAndLevels()
    {
        const QString path = dir.filePath("levels.log");
        {
            QLogger log(path, true, QLogger::LOG_WARNING);
            // With the threshold at LOG_WARNING, kinds 0 to 2 pass and 3 and 4 are dropped, as the
            // three lines below show.
            for (int k = 0; k <= 4; ++k)
                log.wlog(QLogger::TYPELOG(k), "f", QString::number(k), "m");
            // Kinds outside 0..4 are never written.
            log.wlog(QLogger::TYPELOG(5), "f", "5", "m");
            log.wlog(QLogger::TYPELOG(-1), "f", "-1", "m");
        }
        const QList<QByteArray> lines = read(path).split('\n');
        QCOMPARE(lines.size(), 4); // three lines and the empty rest
        QVERIFY(lines[0].startsWith("   NO   \t"));
        QVERIFY(lines[1].startsWith("CRITICAL\t"));
        QVERIFY(lines[2].startsWith("WARNING \t"));

        const QString p0 = dir.filePath("level0.log");
        {
            QLogger log(p0, true, QLogger::LOG_NO);
            log.wlog(QLogger::LOG_CRITICAL, "f", "1", "m");
            log.wlog(QLogger::LOG_NO, "f", "0", "m");
        }
        // At LOG_NO only kind 0 passes: one line.
        QCOMPARE(read(p0).count('\n'), 1);

        const QString p4 = dir.filePath("level4.log");
        {
            QLogger log(p4, true, QLogger::LOG_DEBUG);
            log.wlog(QLogger::LOG_INFO, "f", "1", "m");
            log.wlog(QLogger::LOG_DEBUG, "f", "1", "m");
        }
        const QList<QByteArray> l4 = read(p4).split('\n');
        // At LOG_DEBUG both info and debug pass, each with its padded label.
        QVERIFY(l4[0].startsWith("  INFO  \t"));
        QVERIFY(l4[1].startsWith(" DEBUG  \t"));
    }

    void appendFlag()
    {
        const QString path = dir.filePath("append.log");
        { QLogger log(path, true, QLogger::LOG_DEBUG); log.wlog(QLogger::LOG_INFO, "f", "1", "first"); }
        { QLogger log(path, true, QLogger::LOG_DEBUG); log.wlog(QLogger::LOG_INFO, "f", "1", "second"); }
        // Appending keeps the first logger's line.
        QCOMPARE(read(path).count('\n'), 2);
        { QLogger log(path, false, QLogger::LOG_DEBUG); log.wlog(QLogger::LOG_INFO, "f", "1", "third"); }
        const QByteArray t = read(path);
        // With append false the log starts afresh: only the third line remains.
        QCOMPARE(t.count('\n'), 1);
        QVERIFY(t.endsWith("\tthird\n"));
    }

    // The programs' logs may hold a card's digits: only the owner reads a
    // new one, whatever the umask; an old world-readable one is closed to
    // others at the next start (its group's read stays).
    void logsArePrivate_data()
    {
        QTest::addColumn<int>("before"); // mode of a log already there; -1 none
        QTest::addColumn<bool>("append");
        QTest::addColumn<int>("after");
        QTest::newRow("new, appending") << -1 << true << 0600;
        QTest::newRow("new, not appending") << -1 << false << 0600;
        // Only others' read is taken: 0644 becomes 0640.
        QTest::newRow("old 0644 appended to") << 0644 << true << 0640;
        // Started afresh, the old file ends at 0600 and loses its line.
        QTest::newRow("old 0666 started afresh") << 0666 << false << 0600;
        QTest::newRow("old 0600 stays") << 0600 << true << 0600;
        QTest::newRow("old 0640 stays") << 0640 << true << 0640;
    }
    void logsArePrivate()
    {
        QFETCH(int, before);
        QFETCH(bool, append);
        QFETCH(int, after);
        const QString path = dir.filePath(QString("mode_%1.log").arg(QTest::currentDataTag()).replace(' ', '_'));
        // With umask 0 a mode left to the umask would stay wide, so 0600 on a new log shows the
        // logger sets the mode itself.
        const mode_t oldMask = ::umask(0);
        if (before >= 0) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old line\n");
            f.close();
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(before)), 0);
        }
        {
            QLogger log(path, append, QLogger::LOG_DEBUG);
            log.wlog(QLogger::LOG_INFO, "f", "1", "card *1234");
        }
        ::umask(oldMask);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // 07777 keeps permission, set-id and sticky bits and drops the file type.
        QCOMPARE(int(st.st_mode & 07777), after);
        QVERIFY(read(path).endsWith("\tcard *1234\n"));
        // The old line survives only for an existing file opened to append.
        QCOMPARE(read(path).startsWith("old line\n"), before >= 0 && append);
    }

    // Whatever stands where the log belongs and is not its own plain file is
    // moved aside whole and the log starts anew: a link's target is neither
    // written nor chmod-ed, a FIFO is not waited on.
    void notOwnFileSetAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symbolic link to a 0644 file") << "symlink";
        QTest::newRow("dangling symbolic link") << "dangling";
        QTest::newRow("hard link to a 0644 file") << "hardlink";
        QTest::newRow("FIFO") << "fifo";
    }
    void notOwnFileSetAside()
    {
        QFETCH(QString, kind);
        QTemporaryDir d;
        const QString path = d.filePath("zuvf.log");
        // The target lies in a subfolder, so the bad-* pattern below can match only what was moved
        // aside.
        const QString target = d.filePath("elsewhere/target");
        QVERIFY(QDir(d.path()).mkdir("elsewhere"));
        if (kind == "symlink" || kind == "hardlink") {
            QFile t(target);
            QVERIFY(t.open(QIODevice::WriteOnly));
            t.write("theirs\n");
            t.close();
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
        }
        const QByteArray p = QFile::encodeName(path), tp = QFile::encodeName(target);
        if (kind == "symlink" || kind == "dangling")
            QCOMPARE(::symlink(tp.constData(), p.constData()), 0);
        else if (kind == "hardlink")
            QCOMPARE(::link(tp.constData(), p.constData()), 0);
        else
            QCOMPARE(::mkfifo(p.constData(), 0644), 0);
        struct stat before;
        // lstat reads the entry itself, not a link's target; its inode is matched against the
        // set-aside one to show the same entry was moved.
        QCOMPARE(::lstat(p.constData(), &before), 0);
        {
            QLogger log(path, true, QLogger::LOG_DEBUG);
            log.wlog(QLogger::LOG_INFO, "f", "1", "ours");
        }
        struct stat st;
        if (kind == "dangling") {
            // Nothing was created through the dangling link.
            QVERIFY(!QFile::exists(target));
        } else if (kind != "fifo") {
            QCOMPARE(read(target), QByteArray("theirs\n"));
            QCOMPARE(::stat(tp.constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 07777), 0644);
        }
        // QDir::System is needed to list FIFOs and broken symbolic links.
        const QStringList aside = QDir(d.path()).entryList({"zuvf.log.bad-*"}, QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(::lstat(QFile::encodeName(d.filePath(aside[0])).constData(), &st), 0);
        QCOMPARE(st.st_ino, before.st_ino);
        QCOMPARE(::lstat(p.constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        // One link: the new log shares no inode with the target.
        QCOMPARE(int(st.st_nlink), 1);
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QVERIFY(read(path).startsWith("  INFO  \t"));
        QVERIFY(read(path).endsWith("\tours\n"));
    }

    // A link made where the log belongs after the entry there was set aside
    // is not opened either: the new log is created, never found.
    void linkAfterSetAside_data()
    {
        QTest::addColumn<bool>("symbolic");
        QTest::newRow("hard link") << false;
        QTest::newRow("symbolic link") << true;
    }
    void linkAfterSetAside()
    {
        QFETCH(bool, symbolic);
        QTemporaryDir d;
        const QString path = d.filePath("zuvb.log");
        const QString target = d.filePath("theirs");
        {
            QFile t(target);
            QVERIFY(t.open(QIODevice::WriteOnly));
            t.write("theirs\n");
        }
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
        // A FIFO at the path makes the logger set it aside, which goes through the renameat2
        // above.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        linkAtAside = QFile::encodeName(path);
        linkTarget = QFile::encodeName(target);
        linkSymbolic = symbolic;
        QString failure;
        {
            QLogger log(path, true, QLogger::LOG_DEBUG);
            log.wlog(QLogger::LOG_CRITICAL, "f", "1", "ours");
            failure = log.openFailure();
        }
        // Still set means the replacement never saw the rename, so the race never ran.
        QVERIFY2(linkAtAside.isEmpty(), "the FIFO was not set aside");
        QCOMPARE(read(target), QByteArray("theirs\n"));
        struct stat st;
        QCOMPARE(::stat(linkTarget.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0644);
        // The open meets the link and fails; the failure text opens with the prefix
        // unopenableLogTold checks in full.
        QVERIFY2(failure.startsWith("Журнал " + path + " не відкрито"), qPrintable(failure));
    }

    void unopenableFileWritesNothing()
    {
        // No folder is made for the log, so the whole path stays missing.
        QLogger log(dir.filePath("missing/folder/x.log"), true, QLogger::LOG_DEBUG);
        log.wlog(QLogger::LOG_CRITICAL, "f", "1", "lost");
        QVERIFY(!QFile::exists(dir.filePath("missing/folder/x.log")));
    }

    // A log that cannot be opened is told once, at construction, on
    // standard error and to the program (file and reason); the lines after
    // it go nowhere. An open log says nothing.
    void unopenableLogTold_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("error"); // errno the open meets; 0: it opens
        QTest::newRow("opens") << "none" << 0;
        QTest::newRow("root's 0600 log, till under another account") << "denied" << EACCES;
        QTest::newRow("missing folder") << "missing" << ENOENT;
        QTest::newRow("a plain file where its folder stands") << "notdir" << ENOTDIR;
        QTest::newRow("no descriptor left") << "nofile" << EMFILE;
    }
    void unopenableLogTold()
    {
        QFETCH(QString, fault);
        QFETCH(int, error);
        QTemporaryDir d;
        QString path = d.filePath("zuvf.log");
        const QByteArray folder = QFile::encodeName(d.path());
        if (fault == "missing")
            path = d.filePath("gone/zuvf.log");
        // A plain file stands where the log's folder should be, so the open meets ENOTDIR.
        if (fault == "notdir") {
            QFile plain(d.filePath("plain"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            path = d.filePath("plain/zuvf.log");
        }
        const QByteArray p = QFile::encodeName(path);
        // The log exists with 0600, so only its owner can open it.
        if (fault == "denied") {
            QFile theirs(path);
            QVERIFY(theirs.open(QIODevice::WriteOnly));
            theirs.write("root's\n");
            theirs.close();
            QCOMPARE(::chmod(p.constData(), 0600), 0);
        }
        QTemporaryFile errFile;
        QVERIFY(errFile.open());
        // Flushing first keeps earlier buffered output out of the captured file.
        std::fflush(stderr);
        // Descriptor 2 is saved and pointed at the temporary file, so what the logger prints on
        // standard error lands there.
        const int savedErr = ::dup(2);
        QVERIFY(savedErr >= 0);
        QCOMPARE(::dup2(errFile.handle(), 2), 2);
        QString failure;
        // Set-up failures are checked only after standard error is restored, so a failing check
        // never returns with descriptor 2 still redirected.
        bool faultHeld = true;
        {
            // Root passes any mode: the thread takes another account's
            // filesystem identity while the log opens; any other account
            // is denied by the mode.
            bool switched = false;
            if (fault == "denied") {
                if (::geteuid() == 0) {
                    // The folder goes to the other account, so only the log's own 0600 mode denies
                    // it.
                    faultHeld = ::chown(folder.constData(), 65534, 65534) == 0;
                    ::setfsuid(65534);
                    switched = true;
                    // setfsuid returns the previous identity and an invalid -1 changes nothing, so
                    // this reads back whether the switch took.
                    faultHeld = faultHeld && ::setfsuid(uid_t(-1)) == 65534;
                } else {
                    // Mode 0 denies even the owner when it is not root.
                    faultHeld = ::chmod(p.constData(), 0) == 0;
                }
            }
            // The soft limit at the lowest free descriptor: the next open
            // finds none.
            struct rlimit saved;
            const bool limited = fault == "nofile";
            if (limited) {
                QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
                // dup returns the lowest free descriptor: with 0 to 9 in use it is 10, and a soft
                // limit of 10 leaves the logger's open with EMFILE.
                const int lowest = ::dup(0);
                ::close(lowest);
                struct rlimit low = saved;
                low.rlim_cur = rlim_t(lowest);
                faultHeld = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
            }
            QLogger log(path, true, QLogger::LOG_DEBUG);
            // The limit and identity are put back right after construction, so the writes and the
            // test's own files are unaffected.
            if (limited)
                ::setrlimit(RLIMIT_NOFILE, &saved);
            if (switched)
                ::setfsuid(0);
            // With a failed open neither line may reach a file or standard error.
            log.wlog(QLogger::LOG_CRITICAL, "f", "1", "lost");
            log.wlog(QLogger::LOG_INFO, "f", "2", "lost too");
            failure = log.openFailure();
        }
        std::fflush(stderr);
        ::dup2(savedErr, 2);
        ::close(savedErr);
        QVERIFY2(faultHeld, "the fault could not be set up");
        errFile.seek(0);
        const QString told = QString::fromLocal8Bit(errFile.readAll());
        // The fault-free row tells nothing and its log holds the second line.
        if (!error) {
            QCOMPARE(failure, QString());
            QCOMPARE(told, QString());
            QVERIFY(read(path).endsWith("\tlost too\n"));
            return;
        }
        // Path and the system's text for the errno; told once to the program and once, newline
        // ended, on standard error, though two lines were written.
        const QString expected = QString("Журнал %1 не відкрито (%2); програма працює без журналу.")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(error)));
        QCOMPARE(failure, expected);
        QCOMPARE(told, expected + "\n");
        // The other account's file keeps its content; in the other faults no log file appears.
        if (fault == "denied")
            QCOMPARE(read(path), QByteArray("root's\n"));
        else
            QVERIFY(!QFile::exists(path));
    }

    void eightThreadsNeverInterleave()
    {
        const QString path = dir.filePath("threads.log");
        // 8 threads x 2000 lines gives 16000 lines plus the empty rest after the last newline.
        const int perThread = 2000;
        {
            QLogger log(path, true, QLogger::LOG_DEBUG);
            QThreadPool pool;
            pool.setMaxThreadCount(8);
            QList<QFuture<void>> fs;
            for (int t = 0; t < 8; ++t) {
                fs << QtConcurrent::run(&pool, [&log, t, perThread]() {
                    // Each thread writes 100 of its own letter, a for thread 0 to h for thread 7,
                    // so a torn or mixed line breaks the pattern.
                    const QString payload = QString(100, QChar('a' + t));
                    for (int i = 0; i < perThread; ++i)
                        log.wlog(QLogger::LOG_INFO, "t.cpp", QString::number(t), payload);
                });
            }
            for (auto &f : fs)
                f.waitForFinished();
        }
        const QList<QByteArray> lines = read(path).split('\n');
        QCOMPARE(lines.size(), 8 * perThread + 1);
        // Group 1 is the thread number in the line field, group 2 the first letter repeated 99
        // more times, exactly 100 in all.
        const QRegularExpression re("^  INFO  \t[0-9: -]{17}\tt\\.cpp\t([0-7])\t([a-h])\\2{99}$");
        for (int i = 0; i < 8 * perThread; ++i) {
            const auto m = re.match(QString::fromLatin1(lines[i]));
            QVERIFY2(m.hasMatch(), lines[i].constData());
            // The letter must belong to the thread named on the same line.
            QCOMPARE(m.captured(1).toInt(), m.captured(2).at(0).unicode() - 'a');
        }
    }

    void messageEventFromPoolThread()
    {
        // r lives in the test's thread; the post comes from a pool thread.
        Receiver r;
        QString expectedPlace;
        QtConcurrent::run([&r, &expectedPlace]() {
            expectedPlace = ZUV_PLACE;
            ZUV_POST(&r, MSG_WARNING, QStringLiteral("Увага"));
        }).waitForFinished();
        // QTRY_COMPARE keeps running the event loop, up to 60 s, until r holds the one message.
        QTRY_COMPARE_WITH_TIMEOUT(r.msgs.size(), 1, 60000);
        // r.thread must be the test's own thread, not the pool thread that posted.
        QCOMPARE(r.thread, QThread::currentThread());
        QCOMPARE(r.msgs[0].level, QMessEvent::MSG_WARNING);
        QCOMPARE(r.msgs[0].text, QString("Увага"));
        // Relative to the source tree, never the build machine's path.
        QVERIFY2(r.msgs[0].place.startsWith("In file: tests/common/test_logger.cpp line: "), qPrintable(r.msgs[0].place));
        QVERIFY(r.msgs[0].place.contains("test_logger.cpp line: "));
        QCOMPARE(int(QMessEvent::EventType), 1000);
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
