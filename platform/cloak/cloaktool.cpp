// Makes the stored form of a password for ZUV.ini with the password library
// of an application folder (under that folder's key). A release carries it,
// so that a shop's machine makes its own.
//   cloak-tool APPDIR   the text from the first line of standard input
//                       (unechoed at a terminal); never an argument, which
//                       every user of the machine sees while it runs and the
//                       shell's history keeps
#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "cloaknotice.h"
#include "fscause.h"

typedef QString (*CryptFn)(QString);

const QString kNotMade = QStringLiteral("Пароль не зашифровано: ");

namespace {

// The technician's words: in UTF-8 whatever the locale (stderr is unbuffered,
// so a prompt shows at once).
void say(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stderr);
}

// The terminal as it was found, given back whenever the tool lets go of it:
// at its end, on a signal that ends it and while it is stopped. Only calls
// that are safe in a handler touch it there.
struct termios found;
// found without its echo: the terminal while the tool asks.
struct termios silent;
// The tool asks: from here until it has read, the echo must be off whenever
// the tool reads on.
volatile sig_atomic_t asking = 0;
// The echo is off by the tool's doing (any value but 0 reads as set).
volatile sig_atomic_t silenced = 0;
const int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
// Ctrl-Z, and a read or a terminal change from the background.
const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
const char kPrompt[] = "Пароль: ";

// Its terminal is its own to set: no job control on it (not the tool's
// controlling terminal), or the tool's process group in the foreground. A
// shell holds it while the tool is stopped or in the background.
bool ownsTerminal()
{
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    return foreground == -1 || foreground == ::getpgrp();
}

void put(const char *text)
{
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void handle(int sig, void (*handler)(int))
{
    struct sigaction act {};
    act.sa_handler = handler;
    ::sigemptyset(&act.sa_mask);
    // One handler at a time; no SA_RESTART, so a read waiting for the line
    // comes back and the echo is looked at again before it reads on.
    for (const int other : kEndingSignals)
        ::sigaddset(&act.sa_mask, other);
    for (const int other : kStopSignals)
        ::sigaddset(&act.sa_mask, other);
    ::sigaddset(&act.sa_mask, SIGCONT);
    ::sigaction(sig, &act, nullptr);
}

// The signal's own action, taken now.
void actAsDefault(int sig)
{
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    ::sigemptyset(&dflt.sa_mask);
    ::sigaction(sig, &dflt, nullptr);
    sigset_t unblock;
    ::sigemptyset(&unblock);
    ::sigaddset(&unblock, sig);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
}

extern "C" void putTerminalBack(int sig)
{
    if (silenced) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
        put("\n");
    }
    actAsDefault(sig);
}

extern "C" void onStop(int sig)
{
    const int err = errno;
    // A shell that does not keep the terminal's modes (dash) would show
    // its prompt, and the next program, without an echo.
    if (silenced && ownsTerminal())
        ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
    silenced = 0;
    actAsDefault(sig);
    // Continued (SIGCONT, blocked until this returns, turns the echo off
    // again), or never stopped: a stop does nothing to an orphaned process
    // group, and the read that comes back turns it off again.
    handle(sig, onStop);
    errno = err;
}

extern "C" void onContinue(int)
{
    const int err = errno;
    // The shell may have turned the echo on meanwhile (bash does at its
    // prompt): off again before the tool reads on, and asked again. In the
    // background the terminal is the shell's: a read there stops the tool
    // until it is in the foreground and continued again.
    if (asking && ownsTerminal()) {
        silenced = 1;
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &silent) == 0)
            put(kPrompt);
        else
            silenced = 0;
    } else if (asking) {
        silenced = 0;
    }
    errno = err;
}

// The signals that end, stop and continue a process at its terminal, each
// put through its handler; what was ignored stays ignored (a tool started
// with nohup).
void catchSignals()
{
    const auto catchOne = [](int sig, void (*handler)(int)) {
        struct sigaction was {};
        if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
            handle(sig, handler);
    };
    for (const int sig : kEndingSignals)
        catchOne(sig, putTerminalBack);
    for (const int sig : kStopSignals)
        catchOne(sig, onStop);
    handle(SIGCONT, onContinue);
}

// The echo off while the tool asks, when the terminal is the tool's to set
// and the echo is not off by its doing already; false, with errno, when it
// cannot be turned off.
bool silence(int when)
{
    for (;;) {
        if (!asking || silenced || !ownsTerminal())
            return true;
        // Before the echo goes off, so that a signal at once still finds it
        // set.
        silenced = 1;
        if (::tcsetattr(STDIN_FILENO, when, &silent) == 0)
            return true;
        // Cut by a stop from the background: the handlers have set the flag
        // as the terminal stands, and it is looked at again.
        if (errno != EINTR) {
            silenced = 0;
            return false;
        }
    }
}

// The terminal as it was found, its echo on; signals that come meanwhile
// find nothing left to give back.
void release()
{
    sigset_t held, was;
    ::sigemptyset(&held);
    for (const int sig : kEndingSignals)
        ::sigaddset(&held, sig);
    for (const int sig : kStopSignals)
        ::sigaddset(&held, sig);
    ::sigaddset(&held, SIGCONT);
    ::sigprocmask(SIG_BLOCK, &held, &was);
    asking = 0;
    if (silenced)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &found);
    silenced = 0;
    ::sigprocmask(SIG_SETMASK, &was, nullptr);
}

// Standard input up to the first line feed (or its end), without it; false
// with errno when reading fails, or with *echoOn when the echo of a
// terminal could not be turned off before a read. *ended is set when the
// input ends with no line; else it is left as the caller had it.
bool readRaw(QByteArray *line, bool *ended, bool *echoOn)
{
    // Its size only sets how many reads a long line takes: each read's part
    // is added to the line.
    char buffer[1 << 16];
    for (;;) {
        // A stop and continue may have left the echo on: never read on so.
        if (!silence(TCSANOW)) {
            *echoOn = true;
            return false;
        }
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            // A stop, a continue or a signal ignored meanwhile.
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            *ended = line->isEmpty();
            return true;
        }
        const char *end = static_cast<const char *>(std::memchr(buffer, '\n', size_t(n)));
        line->append(buffer, end ? int(end - buffer) : int(n));
        if (end)
            return true;
    }
}

// One line of standard input without its line end; what went wrong, or an
// empty text. A line that would not come back from the library as the same
// password (a NUL byte, which ends a C string; bytes that are not UTF-8,
// which would be stored as replacement marks) is refused.
QString readLine(QString *text)
{
    const QString echoOn = QStringLiteral("не вдалося вимкнути відлуння термінала, він показав би пароль");
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &found) == 0;
    if (terminal) {
        silent = found;
        silent.c_lflag &= ~tcflag_t(ECHO);
        catchSignals();
        asking = 1;
        // What was typed ahead, shown as it was typed, is no password.
        if (!silence(TCSAFLUSH)) {
            release();
            return echoOn;
        }
        say(QString::fromUtf8(kPrompt));
    }
    QByteArray line;
    bool ended = false;
    bool echoStayedOn = false;
    const bool read = readRaw(&line, &ended, &echoStayedOn);
    const int readError = errno;
    if (terminal) {
        release();
        say(QStringLiteral("\n"));
    }
    if (echoStayedOn)
        return echoOn;
    // Said as a read's cause; no read fails for want of rights, the one
    // cause a write is told differently.
    if (!read)
        return QStringLiteral("вхід не прочитано: ") + FsCause::text(readError, true);
    if (ended)
        return QStringLiteral("на вході немає рядка з паролем");
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.contains('\0'))
        return QStringLiteral("рядок містить нульовий байт, а такий пароль не зберегти тим самим: введіть пароль без "
                              "нього");
    const QString decoded = QString::fromUtf8(line);
    if (decoded.toUtf8() != line)
        return QStringLiteral("рядок не в кодуванні UTF-8, і пароль зберігся б іншим: введіть його в терміналі з "
                              "кодуванням UTF-8");
    *text = decoded;
    return QString();
}

// Why the library of the folder cannot be used, in words: the file itself
// first (missing, unreadable), then that it is no password library.
QString libraryRefused(const QString &folder)
{
    const QString file = folder + QStringLiteral("/libcloak.so");
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return QStringLiteral("бібліотеку паролів %1 не завантажено: %2").arg(file, FsCause::text(errno, true));
    ::close(fd);
    return QStringLiteral("бібліотеку паролів %1 не завантажено: файл пошкоджений або не є бібліотекою паролів для "
                          "цієї системи")
        .arg(file);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        say(QStringLiteral("використання: cloak-tool ТЕКА_ПРОГРАМИ (пароль — рядком на вході)\n"));
        return 2;
    }
    QString text;
    const QString unread = readLine(&text);
    if (!unread.isEmpty()) {
        say(kNotMade + unread + '\n');
        return 1;
    }
    QLibrary lib(args[1] + "/libcloak");
    const bool loaded = lib.load();
    auto enc = loaded ? reinterpret_cast<CryptFn>(lib.resolve("mcrypt")) : nullptr;
    const QString out = enc ? enc(text) : QString();
    if (out.isNull()) {
        // The library's own reason (a refused or unwritable key file) when it
        // has one; otherwise why it could not be loaded or used.
        QString why = enc ? cloakKeyNotice(&lib).trimmed() : QString();
        if (why.isEmpty())
            why = enc      ? QStringLiteral("ключа шифрування немає")
                  : loaded ? QStringLiteral("у бібліотеці паролів немає функції шифрування mcrypt")
                           : libraryRefused(args[1]);
        say(kNotMade + why + '\n');
        return 1;
    }
    QTextStream(stdout) << out << "\n";
    return 0;
}
