// Makes the stored form of a password for ZUV.ini with the password library
// of an application folder (under that folder's key). A release carries it,
// so that a shop's machine makes its own.
//   cloak-tool APPDIR   the text from the first line of standard input
//                       (unechoed at a terminal); never an argument, which
//                       every user of the machine sees while it runs and the
//                       shell's history keeps
#include <QCoreApplication>
#include <QLibrary>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

#include "cloaknotice.h"

typedef QString (*CryptFn)(QString);

const QString kNotMade = QStringLiteral("Пароль не зашифровано: ");

namespace {

// The technician's words: in UTF-8 whatever the locale (stderr is unbuffered,
// so a prompt shows at once).
void say(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stderr);
}

// One line of standard input without its line end; what went wrong, or an
// empty text.
QString readLine(QString *text)
{
    struct termios before;
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &before) == 0;
    if (terminal) {
        struct termios silent = before;
        silent.c_lflag &= ~tcflag_t(ECHO);
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) != 0)
            return QStringLiteral("не вдалося вимкнути відлуння термінала, він показав би пароль");
        say(QStringLiteral("Пароль: "));
    }
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
        say(QStringLiteral("\n"));
    }
    if (!got)
        return QStringLiteral("на вході немає рядка з паролем");
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    *text = QString::fromStdString(line);
    return QString();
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
    auto enc = lib.load() ? reinterpret_cast<CryptFn>(lib.resolve("mcrypt")) : nullptr;
    const QString out = enc ? enc(text) : QString();
    if (out.isNull()) {
        // The library's own reason (a refused or unwritable key file) when it
        // has one; otherwise why it could not be loaded or used.
        QString why = enc ? cloakKeyNotice(&lib).trimmed() : QString();
        if (why.isEmpty())
            why = enc ? QStringLiteral("ключа шифрування немає")
                      : QStringLiteral("бібліотеку паролів не завантажено (%1)").arg(lib.errorString());
        say(kNotMade + why + '\n');
        return 1;
    }
    QTextStream(stdout) << out << "\n";
    return 0;
}
