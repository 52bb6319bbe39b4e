#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLibrary>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringLiteral>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "testsupport.h"

typedef QString (*CryptFn)(QString);
typedef QString (*StateFn)();

namespace {

// A pseudo-terminal for the tool to ask at: the test types and reads at the
// master, the tool's input is the slave. Both ends are closed when it goes,
// also when a failed check ends the test early. A failed check in open() is
// for the caller to see (QTest::currentTestFailed).
struct PseudoTerminal {
    int master = -1;
    int slave = -1;
    QString slaveName;

    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;
    ~PseudoTerminal()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }

    void open()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        slaveName = QString::fromLocal8Bit(::ptsname(master));
        slave = ::open(QFile::encodeName(slaveName).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(slave >= 0);
    }

    // Keys typed at the terminal, as its user types them.
    void type(const QByteArray &keys) const
    {
        QCOMPARE(::write(master, keys.constData(), size_t(keys.size())), ssize_t(keys.size()));
    }

    // What the terminal has shown and the test not yet read, without
    // waiting: what was echoed.
    QByteArray shown() const
    {
        QByteArray out;
        pollfd ready{master, POLLIN, 0};
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            char buffer[256];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            out.append(buffer, int(got));
        }
        return out;
    }
};

// Reads the tool's error output into *err until it has asked `prompts`
// times (or has ended, or 30 s passed).
void waitForPrompts(QProcess &tool, QByteArray *err, int prompts)
{
    QElapsedTimer waited;
    waited.start();
    while (err->count("Пароль: ") < prompts && tool.state() != QProcess::NotRunning && waited.elapsed() < 30000) {
        tool.waitForReadyRead(100);
        *err += tool.readAllStandardError();
    }
}

// A stored form decrypted by the folder's library; null when it does not
// decrypt (or the library has no mucrypt).
QString decrypted(const zuvtest::TempAppDir &app, const QString &stored)
{
    QLibrary lib(app.filePath("libcloak"));
    auto dec = reinterpret_cast<CryptFn>(lib.resolve("mucrypt"));
    const QString out = dec ? dec(stored) : QString();
    lib.unload();
    return out;
}

// The folder's tool started with the terminal as its input, read at its
// error output, where it asks.
void startAtTerminal(QProcess &tool, const PseudoTerminal &pty, const zuvtest::TempAppDir &app)
{
    tool.setStandardInputFile(pty.slaveName);
    tool.setReadChannel(QProcess::StandardError);
    tool.start(QStringLiteral(ZUV_BUILD_APP_DIR "/cloak-tool"), {app.path()});
}

// The tool's folder and a terminal for it, its echo on as the tool finds
// it (found). A failed check in open() is for the caller to see
// (QTest::currentTestFailed).
struct ToolTerminal {
    zuvtest::TempAppDir app;
    PseudoTerminal pty;
    struct termios found {};

    void open()
    {
        QVERIFY(app.installCloak());
        pty.open();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(::tcgetattr(pty.slave, &found) == 0);
        QVERIFY(found.c_lflag & ECHO);
    }
};

// The tool in a process group of its own, as a shell starts a job: its
// parent (the test) is in the same session, so a stop signal stops it
// (one does nothing to an orphaned group).
class JobProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

// Whether a process is stopped now (state "T" in /proc).
bool stopped(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "T";
}

// An interactive shell at a pseudo-terminal, as a user's terminal starts
// one: a session of its own with the terminal as its controlling terminal,
// so it runs jobs, stops them at Ctrl-Z and continues them with "fg".
// What the terminal shows is read from its master into shown.
struct ShellAtTerminal {
    PseudoTerminal &pty;
    pid_t pid = -1;
    QByteArray shown;

    explicit ShellAtTerminal(PseudoTerminal &terminal) : pty(terminal) {}
    ShellAtTerminal(const ShellAtTerminal &) = delete;
    ShellAtTerminal &operator=(const ShellAtTerminal &) = delete;
    ~ShellAtTerminal()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    bool start(const QStringList &command, const QString &home)
    {
        QList<QByteArray> args;
        for (const QString &a : command)
            args << QFile::encodeName(a);
        QList<QByteArray> env{"PS1=zuv$ ", "PATH=/usr/bin:/bin", "TERM=dumb", "HISTFILE=/dev/null",
                              "HOME=" + QFile::encodeName(home), "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
        QVector<char *> argv;
        QVector<char *> envp;
        for (QByteArray &a : args)
            argv << a.data();
        argv << nullptr;
        for (QByteArray &e : env)
            envp << e.data();
        envp << nullptr;
        const int slave = pty.slave;
        pid = ::fork();
        if (pid == 0) {
            if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0)
                ::_exit(126);
            for (int fd = 0; fd < 3; ++fd)
                ::dup2(slave, fd);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid > 0;
    }

    void type(const QByteArray &keys) { pty.type(keys); }

    // Reads what the terminal shows until text appears after `from`.
    bool waitFor(const QByteArray &text, int from)
    {
        QElapsedTimer waited;
        waited.start();
        while (shown.indexOf(text, from) < 0 && waited.elapsed() < 30000) {
            pollfd ready{pty.master, POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0)
                shown += pty.shown();
        }
        return shown.indexOf(text, from) >= 0;
    }
};
} // namespace

class TestCloak : public QObject
{
    Q_OBJECT
private slots:
    void roundTripAndKeyFile()
    {
        zuvtest::TempAppDir app;
        QVERIFY(app.installCloak());
        QLibrary lib(app.filePath("libcloak"));
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
        auto enc = reinterpret_cast<CryptFn>(lib.resolve("mcrypt"));
        auto dec = reinterpret_cast<CryptFn>(lib.resolve("mucrypt"));
        QVERIFY(enc && dec);

        for (const QString &clear : {QString("vurm"), QString(""), QString("пароль з пробілом")}) {
            const QString stored = enc(clear);
            QVERIFY(!stored.isEmpty());
            QVERIFY(!stored.contains(clear) || clear.isEmpty());
            QVERIFY(stored != enc(clear)); // random nonce
            QCOMPARE(dec(stored), clear);
            QVERIFY(!dec(stored).isNull());
        }
        const QFileInfo key(app.filePath("cloak.key"));
        QVERIFY(key.exists());
        QCOMPARE(int(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)), 0);

        // Not ours, or altered: an error (null), never the text itself.
        QVERIFY(dec("vurm").isNull());
        QString tampered = enc("secret");
        tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
        QVERIFY(dec(tampered).isNull());
        lib.unload();
    }

    // A key file that is no regular file of mode 0600 with one key in it is
    // refused with a notice, never used, and left as it is.
    void keyFileRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link to a good key") << "link" << "посилання";
        QTest::newRow("readable by others") << "0644" << "права доступу 0644";
        QTest::newRow("group-writable") << "0620" << "права доступу 0620";
        QTest::newRow("folder") << "dir" << "не звичайний файл";
        QTest::newRow("pipe") << "fifo" << "не звичайний файл";
        QTest::newRow("short") << "short" << "довжина 16 байт";
        QTest::newRow("long") << "long" << "довжина 33 байт";
    }
    void keyFileRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        zuvtest::TempAppDir app;
        QVERIFY(app.installCloak());
        QTemporaryDir elsewhere;
        const QString keyFile = app.filePath("cloak.key");
        auto writeKey = [](const QString &path, int size, QFile::Permissions perms) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(size, 'k')) != size)
                return false;
            f.close();
            return f.setPermissions(perms);
        };
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
        if (kind == "link") {
            const QString target = elsewhere.filePath("key");
            QVERIFY(writeKey(target, 32, owner));
            QVERIFY(QFile::link(target, keyFile));
        } else if (kind == "0644") {
            QVERIFY(writeKey(keyFile, 32, owner | QFile::ReadGroup | QFile::ReadOther));
        } else if (kind == "0620") {
            QVERIFY(writeKey(keyFile, 32, owner | QFile::WriteGroup));
        } else if (kind == "dir") {
            QVERIFY(QDir().mkdir(keyFile));
        } else if (kind == "fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(keyFile).constData(), 0600) == 0);
        } else {
            QVERIFY(writeKey(keyFile, kind == "short" ? 16 : 33, owner));
        }
        const QFileInfo before(keyFile);

        QLibrary lib(app.filePath("libcloak"));
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
        auto enc = reinterpret_cast<CryptFn>(lib.resolve("mcrypt"));
        auto dec = reinterpret_cast<CryptFn>(lib.resolve("mucrypt"));
        auto state = reinterpret_cast<StateFn>(lib.resolve("mkeystate"));
        QVERIFY(enc && dec && state);
        QVERIFY(enc("secret").isNull());
        const QString notice = state();
        QVERIFY2(notice.contains(reason) && notice.contains("не використано"), qPrintable(notice));
        QVERIFY(state().isEmpty()); // once
        QVERIFY(dec("AAAA").isNull());
        QVERIFY(enc("secret").isNull());
        QVERIFY(state().isEmpty());
        // The developer tool names the same reason.
        QProcess tool;
        tool.start(QStringLiteral(ZUV_BUILD_APP_DIR "/cloak-tool"), {app.path()});
        tool.write("secret\n");
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 1);
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QVERIFY2(err.startsWith("Пароль не зашифровано: ") && err.contains(reason), qPrintable(err));
        QVERIFY(tool.readAllStandardOutput().isEmpty());
        // Left as it was.
        const QFileInfo after(keyFile);
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.size(), before.size());
        lib.unload();
    }

    // A key made on first use says nothing, until a value in the library's
    // format that it cannot open shows an earlier key was replaced: once.
    void newKeyAnnouncedOnOldValues()
    {
        zuvtest::TempAppDir first;
        zuvtest::TempAppDir second;
        QVERIFY(first.installCloak() && second.installCloak());
        QLibrary a(first.filePath("libcloak"));
        QLibrary b(second.filePath("libcloak"));
        QVERIFY2(a.load() && b.load(), qPrintable(a.errorString() + b.errorString()));
        auto encA = reinterpret_cast<CryptFn>(a.resolve("mcrypt"));
        auto encB = reinterpret_cast<CryptFn>(b.resolve("mcrypt"));
        auto decB = reinterpret_cast<CryptFn>(b.resolve("mucrypt"));
        auto stateB = reinterpret_cast<StateFn>(b.resolve("mkeystate"));
        QVERIFY(encA && encB && decB && stateB);
        const QString old = encA("old secret");
        QVERIFY(!encB("x").isNull());
        QVERIFY(stateB().isEmpty());
        QVERIFY(decB("vurm").isNull()); // not our format: no notice
        QVERIFY(stateB().isEmpty());
        QVERIFY(decB(old).isNull());
        QVERIFY(stateB().startsWith("Створено новий ключ шифрування"));
        QVERIFY(decB(old).isNull());
        QVERIFY(stateB().isEmpty());
        QCOMPARE(QFileInfo(second.filePath("cloak.key")).size(), qint64(32));
        a.unload();
        b.unload();
    }

    // The tool takes the text from the first line of its input: the line end
    // is not part of it, and no line is no text. A line it could not store
    // as the same password is refused in words, with a non-zero status.
    void toolTextFromInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("text"); // null: refused
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a line") << QByteArray("пароль 1\nsecond line\n") << QString("пароль 1") << QString();
        QTest::newRow("a Windows line") << QByteArray("pass\r\n") << QString("pass") << QString();
        QTest::newRow("no line end") << QByteArray("pass") << QString("pass") << QString();
        QTest::newRow("an empty line: the empty password") << QByteArray("\n") << QString("") << QString();
        QTest::newRow("a line of 1 MB") << QByteArray(1 << 20, 'x') + "\n" << QString(1 << 20, 'x') << QString();
        const QString noLine = "на вході немає рядка з паролем";
        const QString nul = "рядок містить нульовий байт, а такий пароль не зберегти тим самим: введіть пароль без нього";
        const QString notUtf8 = "рядок не в кодуванні UTF-8, і пароль зберігся б іншим: введіть його в терміналі з "
                                "кодуванням UTF-8";
        QTest::newRow("nothing") << QByteArray() << QString() << noLine;
        QTest::newRow("a NUL inside") << QByteArray("sec\0ret\n", 8) << QString() << nul;
        QTest::newRow("a NUL first") << QByteArray("\0secret\n", 8) << QString() << nul;
        // "пароль" in Windows-1251.
        QTest::newRow("Windows-1251") << QByteArray("\xef\xe0\xf0\xee\xeb\xfc\n") << QString() << notUtf8;
        QTest::newRow("a cut UTF-8 sequence") << QByteArray("pass\xd0\n") << QString() << notUtf8;
        QTest::newRow("an overlong UTF-8 sequence") << QByteArray("\xc0\xafx\n") << QString() << notUtf8;
    }
    void toolTextFromInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        zuvtest::TempAppDir app;
        QVERIFY(app.installCloak());
        QProcess tool;
        tool.start(QStringLiteral(ZUV_BUILD_APP_DIR "/cloak-tool"), {app.path()});
        tool.write(input);
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(30000));
        const QString out = QString::fromLatin1(tool.readAllStandardOutput());
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        if (text.isNull()) {
            QCOMPARE(tool.exitCode(), 1);
            QCOMPARE(err, "Пароль не зашифровано: " + refusal + "\n");
            QVERIFY(out.isEmpty());
            return;
        }
        QVERIFY2(tool.exitCode() == 0, qPrintable(err));
        QVERIFY(out.endsWith('\n') && out.count('\n') == 1);
        const QString read = decrypted(app, out.trimmed());
        QVERIFY(!read.isNull());
        QCOMPARE(read, text);
    }

    // Every refusal of the tool is in Ukrainian: the system's English
    // ("Cannot load library", "Permission denied") never reaches its user.
    void toolRefusalsInUkrainian_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("words");
        QTest::newRow("no library") << "none" << "бібліотеку паролів %1/libcloak.so не завантажено: файлу чи теки немає";
        QTest::newRow("not a library")
            << "junk"
            << "бібліотеку паролів %1/libcloak.so не завантажено: файл пошкоджений або не є бібліотекою паролів для "
               "цієї системи";
        QTest::newRow("a folder the key cannot be made in")
            << "readOnly" << "Файл ключа шифрування %1/cloak.key не використано: не вдалося створити: немає прав на запис у теку.";
        QTest::newRow("input that cannot be read") << "unreadInput" << "вхід не прочитано: на місці файлу стоїть тека";
        // Opened only once making it found it there: the cause is a read's.
        QTest::newRow("a key file that cannot be read")
            << "unreadableKey" << "Файл ключа шифрування %1/cloak.key не використано: не вдалося відкрити: немає прав на читання.";
    }
    void toolRefusalsInUkrainian()
    {
        QFETCH(QString, kind);
        QFETCH(QString, words);
        zuvtest::TempAppDir app;
        if (kind == "junk") {
            QFile junk(app.filePath("libcloak.so"));
            QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("not a library") > 0);
        }
        if (kind == "readOnly" || kind == "unreadInput" || kind == "unreadableKey")
            QVERIFY(app.installCloak());
        if (kind == "unreadableKey") {
            QFile key(app.filePath("cloak.key"));
            QVERIFY(key.open(QIODevice::WriteOnly) && key.write(QByteArray(32, 'k')) == 32);
            key.close();
            QVERIFY(key.setPermissions(QFile::WriteOwner));
        }
        QProcess tool;
        if (kind == "unreadInput")
            tool.setStandardInputFile(app.path()); // opens, but a read fails
        if (kind == "readOnly" || kind == "unreadableKey") {
            // Bound by file modes as any user is, root too.
            if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
                QSKIP("a user bound by file modes needs root and setpriv");
            if (kind == "readOnly")
                QVERIFY(QFile::setPermissions(app.path(), QFile::ReadOwner | QFile::ExeOwner));
            tool.start("setpriv", {"--inh-caps=-dac_override,-dac_read_search", "--bounding-set=-dac_override,-dac_read_search",
                                   "--", QStringLiteral(ZUV_BUILD_APP_DIR "/cloak-tool"), app.path()});
        } else {
            tool.start(QStringLiteral(ZUV_BUILD_APP_DIR "/cloak-tool"), {app.path()});
        }
        if (kind != "unreadInput") {
            tool.write("secret\n");
            tool.closeWriteChannel();
        }
        QVERIFY(tool.waitForFinished(30000));
        QFile::setPermissions(app.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(tool.exitCode(), 1);
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QVERIFY2(err.startsWith("Пароль не зашифровано: ") && err.contains(words.arg(app.path())), qPrintable(err));
        // Latin words only in the names it gives.
        QString rest = err;
        rest.remove(app.path()).remove("libcloak.so").remove("cloak.key").remove("UTF-8");
        QVERIFY2(!rest.contains(QRegularExpression("[A-Za-z]{2,}")), qPrintable(err));
        QVERIFY(tool.readAllStandardOutput().isEmpty());
    }

    // A password given as an argument is refused: every user of the machine
    // sees a process's arguments while it runs.
    void toolRefusesPasswordArgument()
    {
        zuvtest::TempAppDir app;
        QVERIFY(app.installCloak());
        QProcess tool;
        tool.start(QStringLiteral(ZUV_BUILD_APP_DIR "/cloak-tool"), {app.path(), "secret"});
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 2);
        QVERIFY(tool.readAllStandardOutput().isEmpty());
        QVERIFY(QString::fromUtf8(tool.readAllStandardError()).startsWith("використання: cloak-tool ТЕКА_ПРОГРАМИ"));
    }

    // At a terminal the tool asks, and what is typed is not shown: the
    // terminal echoes nothing back, and its echo is on again afterwards.
    void toolAtATerminalShowsNoPassword()
    {
        zuvtest::TempAppDir app;
        QVERIFY(app.installCloak());
        PseudoTerminal pty;
        pty.open();
        if (QTest::currentTestFailed())
            return;
        QProcess tool;
        startAtTerminal(tool, pty, app);
        // Typed once it asks: its echo is off from then on.
        QByteArray err;
        waitForPrompts(tool, &err, 1);
        QCOMPARE(QString::fromUtf8(err), QString("Пароль: "));
        pty.type("geheim 7\n");
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        // The unechoed line's end is given back, so that what follows starts a line.
        QCOMPARE(QString::fromUtf8(err + tool.readAllStandardError()), QString("Пароль: \n"));
        const QString stored = QString::fromLatin1(tool.readAllStandardOutput().trimmed());
        QCOMPARE(decrypted(app, stored), QString("geheim 7"));
        const QByteArray shown = pty.shown();
        QVERIFY2(shown.isEmpty(), shown.constData());
        struct termios after;
        QVERIFY(::tcgetattr(pty.slave, &after) == 0);
        QVERIFY(after.c_lflag & ECHO);
    }

    // Ended by a signal at its prompt (Ctrl-C, Ctrl-\\, a kill, a hang-up),
    // the tool gives the terminal back as it found it, its echo on, and ends
    // by that signal. One it was started ignoring (nohup) stays ignored:
    // the line typed after it is still taken.
    void toolLeavesTheTerminalOnASignal_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<bool>("ignored");
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGQUIT") << int(SIGQUIT) << false;
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("SIGHUP ignored, as under nohup") << int(SIGHUP) << true;
    }
    void toolLeavesTheTerminalOnASignal()
    {
        QFETCH(int, sig);
        QFETCH(bool, ignored);
        ToolTerminal at;
        at.open();
        if (QTest::currentTestFailed())
            return;
        QProcess tool;
        // The tool inherits what is ignored as it starts.
        struct sigaction was {};
        struct sigaction ignore {};
        ignore.sa_handler = ignored ? SIG_IGN : SIG_DFL;
        ::sigemptyset(&ignore.sa_mask);
        QVERIFY(::sigaction(sig, &ignore, &was) == 0);
        startAtTerminal(tool, at.pty, at.app);
        QVERIFY(::sigaction(sig, &was, nullptr) == 0);
        QByteArray err;
        waitForPrompts(tool, &err, 1);
        QCOMPARE(err, QByteArray("Пароль: "));
        // At the prompt its echo is off: the signal comes while it is.
        struct termios asking;
        QVERIFY(::tcgetattr(at.pty.slave, &asking) == 0);
        QVERIFY(!(asking.c_lflag & ECHO));
        QVERIFY(::kill(pid_t(tool.processId()), sig) == 0);
        if (ignored)
            at.pty.type("geheim 7\n");
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitStatus(), ignored ? QProcess::NormalExit : QProcess::CrashExit);
        QCOMPARE(tool.exitCode(), ignored ? 0 : sig);
        // The unechoed line is ended for what the terminal shows next, and
        // nothing else is written to it.
        QCOMPARE(err + tool.readAllStandardError(), QByteArray("Пароль: \n"));
        struct termios after;
        QVERIFY(::tcgetattr(at.pty.slave, &after) == 0);
        QCOMPARE(after.c_lflag, at.found.c_lflag);
        QVERIFY(after.c_lflag & ECHO);
        QCOMPARE(tool.readAllStandardOutput().isEmpty(), !ignored);
    }

    // Stopped at its prompt (Ctrl-Z, or a SIGSTOP it cannot catch) the tool
    // gives the terminal back where it can, and continued it turns the
    // echo off again before it reads on, whatever was done to the terminal
    // meanwhile: a shell turns the echo on at its prompt. Nothing typed then
    // is shown, and the terminal ends as the tool found it.
    void toolKeepsTheEchoOffAcrossAStop_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<int>("stops");
        QTest::newRow("Ctrl-Z (SIGTSTP)") << int(SIGTSTP) << 1;
        // The second stop is met as the first: the terminal given back again.
        QTest::newRow("Ctrl-Z, fg, Ctrl-Z again") << int(SIGTSTP) << 2;
        QTest::newRow("SIGSTOP") << int(SIGSTOP) << 1;
    }
    void toolKeepsTheEchoOffAcrossAStop()
    {
        QFETCH(int, sig);
        QFETCH(int, stops);
        ToolTerminal at;
        at.open();
        if (QTest::currentTestFailed())
            return;
        JobProcess tool;
        startAtTerminal(tool, at.pty, at.app);
        QByteArray err;
        waitForPrompts(tool, &err, 1);
        QCOMPARE(err, QByteArray("Пароль: "));
        const pid_t pid = pid_t(tool.processId());
        for (int stop = 1; stop <= stops; ++stop) {
            QVERIFY(::kill(pid, sig) == 0);
            QElapsedTimer waited;
            waited.start();
            while (!stopped(pid) && waited.elapsed() < 30000)
                QTest::qWait(10);
            QVERIFY(stopped(pid));
            struct termios meanwhile;
            QVERIFY(::tcgetattr(at.pty.slave, &meanwhile) == 0);
            // A stop it is told of gives the terminal back as it was.
            if (sig == SIGTSTP)
                QVERIFY2(meanwhile.c_lflag == at.found.c_lflag, qPrintable(QString("stop %1").arg(stop)));
            // The echo on, as a shell turns it on at its prompt.
            QVERIFY(::tcsetattr(at.pty.slave, TCSANOW, &at.found) == 0);
            QVERIFY(::kill(pid, SIGCONT) == 0);
            // Asked again once the echo is off again.
            waitForPrompts(tool, &err, stop + 1);
            QCOMPARE(err, QByteArray("Пароль: ").repeated(stop + 1));
            struct termios asking;
            QVERIFY(::tcgetattr(at.pty.slave, &asking) == 0);
            QVERIFY(!(asking.c_lflag & ECHO));
        }
        at.pty.type("geheim 7\n");
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(err + tool.readAllStandardError(), QByteArray("Пароль: ").repeated(stops + 1) + "\n");
        QCOMPARE(decrypted(at.app, QString::fromLatin1(tool.readAllStandardOutput().trimmed())), QString("geheim 7"));
        // Nothing typed was shown.
        const QByteArray shown = at.pty.shown();
        QVERIFY2(shown.isEmpty(), shown.constData());
        struct termios after;
        QVERIFY(::tcgetattr(at.pty.slave, &after) == 0);
        QCOMPARE(after.c_lflag, at.found.c_lflag);
    }

    // As a user meets it: the tool run from an interactive shell, Ctrl-Z at
    // its prompt, "fg", then the password typed. bash turns the echo on at
    // its prompt; dash leaves the terminal as the job left it, so its
    // prompt, and what is typed there, show only because the tool gave the
    // echo back when it stopped. Neither shows the password, and the
    // terminal ends with its echo on.
    void toolUnderAShellAcrossCtrlZ_data()
    {
        QTest::addColumn<QStringList>("shell");
        QTest::newRow("bash") << QStringList{"/bin/bash", "--norc", "--noprofile", "--noediting", "-i"};
        QTest::newRow("dash") << QStringList{"/bin/dash", "-i"};
    }
    void toolUnderAShellAcrossCtrlZ()
    {
        QFETCH(QStringList, shell);
        if (!QFileInfo(shell.first()).isExecutable())
            QSKIP("no such shell here");
        zuvtest::TempAppDir app;
        QVERIFY(app.installCloak());
        QTemporaryDir home;
        PseudoTerminal pty;
        pty.open();
        if (QTest::currentTestFailed())
            return;
        ShellAtTerminal sh(pty);
        QVERIFY(sh.start(shell, home.path()));
        QVERIFY2(sh.waitFor("zuv$ ", 0), sh.shown.constData());
        const QString out = home.filePath("stored");
        int mark = sh.shown.size();
        sh.type(QFile::encodeName(QStringLiteral(ZUV_BUILD_APP_DIR "/cloak-tool ") + app.path() + " > " + out) + "\n");
        QVERIFY2(sh.waitFor("Пароль: ", mark), sh.shown.constData());
        mark = sh.shown.size();
        sh.type("\x1a");
        QVERIFY2(sh.waitFor("zuv$ ", mark), sh.shown.constData());
        // At the shell's prompt, with the tool stopped, what is typed shows.
        struct termios atPrompt;
        QVERIFY(::tcgetattr(pty.slave, &atPrompt) == 0);
        QVERIFY(atPrompt.c_lflag & ECHO);
        mark = sh.shown.size();
        sh.type("fg\n");
        QVERIFY2(sh.waitFor("Пароль: ", mark), sh.shown.constData());
        mark = sh.shown.size();
        sh.type("geheim 7\n");
        QVERIFY2(sh.waitFor("zuv$ ", mark), sh.shown.constData());
        QVERIFY2(!sh.shown.contains("geheim"), sh.shown.constData());
        struct termios after;
        QVERIFY(::tcgetattr(pty.slave, &after) == 0);
        QVERIFY(after.c_lflag & ECHO);
        QFile stored(out);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(decrypted(app, QString::fromLatin1(stored.readAll().trimmed())), QString("geheim 7"));
        sh.type("exit\n");
    }
};

QTEST_GUILESS_MAIN(TestCloak)
#include "test_cloak.moc"
