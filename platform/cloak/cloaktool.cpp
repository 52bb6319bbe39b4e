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

// The terminal as it was found, for a signal that ends the tool while its
// echo is off: the handler puts it back and the signal then ends the tool
// as it would have.
struct termios found;
volatile sig_atomic_t silenced = 0;
const int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

extern "C" void putTerminalBack(int sig)
{
    // Only calls that are safe in a handler.
    if (silenced) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
        const ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
        (void)ignored;
    }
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

// The signals that end a process at its terminal, each put through the
// handler; what was ignored stays ignored (a tool started with nohup).
void catchEndingSignals()
{
    for (const int sig : kEndingSignals) {
        struct sigaction was {};
        if (::sigaction(sig, nullptr, &was) != 0 || was.sa_handler == SIG_IGN)
            continue;
        struct sigaction act {};
        act.sa_handler = putTerminalBack;
        ::sigemptyset(&act.sa_mask);
        for (const int other : kEndingSignals)
            ::sigaddset(&act.sa_mask, other);
        ::sigaction(sig, &act, nullptr);
    }
}

// Standard input up to the first line feed (or its end), without it; false
// with errno when reading fails. *ended is set when the input ends with no
// line; else it is left as the caller had it.
bool readRaw(QByteArray *line, bool *ended)
{
    // Its size only sets how many reads a long line takes: each read's part
    // is added to the line.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            // Not seen while every signal caught ends the tool; kept for one
            // that would not.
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
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &found) == 0;
    if (terminal) {
        struct termios silent = found;
        silent.c_lflag &= ~tcflag_t(ECHO);
        catchEndingSignals();
        // Before the echo goes off, so that a signal at once still finds it
        // set (any value but 0 reads as set).
        silenced = 1;
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) != 0) {
            // The echo is as it was: a signal now would only put it back as
            // it is, and a refusal follows at once.
            silenced = 0;
            return QStringLiteral("не вдалося вимкнути відлуння термінала, він показав би пароль");
        }
        say(QStringLiteral("Пароль: "));
    }
    QByteArray line;
    bool ended = false;
    const bool read = readRaw(&line, &ended);
    const int readError = errno;
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &found);
        silenced = 0;
        say(QStringLiteral("\n"));
    }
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
