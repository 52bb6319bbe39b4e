// Developer tool: encrypts a value with the password library of an
// application folder, e.g. for writing ZUV.ini from a script.
//   cloak-tool APPDIR TEXT
#include <QCoreApplication>
#include <QLibrary>
#include <QTextStream>

#include "cloaknotice.h"

typedef QString (*CryptFn)(QString);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: cloak-tool APPDIR TEXT\n";
        return 2;
    }
    QLibrary lib(args[1] + "/libcloak");
    auto enc = lib.load() ? reinterpret_cast<CryptFn>(lib.resolve("mcrypt")) : nullptr;
    const QString out = enc ? enc(args[2]) : QString();
    if (out.isNull()) {
        // The library's own reason (a refused or unwritable key file) when it
        // has one; otherwise why it could not be loaded or used.
        QString why = enc ? cloakKeyNotice(&lib).trimmed() : QString();
        if (why.isEmpty())
            why = enc ? QStringLiteral("no key available") : lib.errorString();
        QTextStream(stderr) << "cannot encrypt: " << why << "\n";
        return 1;
    }
    QTextStream(stdout) << out << "\n";
    return 0;
}
