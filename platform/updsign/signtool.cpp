// The chain's signing tool for updates.
//   zuv-sign keygen SECRET_FILE     makes a key pair: the secret key goes into
//                                   SECRET_FILE (mode 0600), the public key
//                                   (UPDATER/PUBLIC_KEY of ZUV.ini) to stdout
//   zuv-sign sign SECRET_FILE DIR RELEASE
//                                   writes DIR/manifest.lst and DIR/manifest.sig
//                                   for the files of DIR and of its sub-folders
//                                   (one level) as release RELEASE (a whole
//                                   number, larger than every release published
//                                   before: tills install only newer releases);
//                                   a folder holding anything it cannot sign
//                                   (deeper folders, links) is refused by path
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include "updmanifest.h"

namespace {

int fail(const QString &text)
{
    QTextStream(stderr) << "zuv-sign: " << text << "\n";
    return 1;
}

bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions perms)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    return f.setPermissions(perms);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions readable = ownerOnly | QFile::ReadGroup | QFile::ReadOther;
    if (a.size() == 3 && a[1] == "keygen") {
        QByteArray pub, sec;
        if (QFile::exists(a[2]))
            return fail("the secret key file exists already: " + a[2]);
        if (!UpdManifest::generateKeys(&pub, &sec) || !writeFile(a[2], sec + '\n', ownerOnly))
            return fail("cannot write " + a[2]);
        QTextStream(stdout) << pub << "\n";
        return 0;
    }
    if (a.size() == 5 && a[1] == "sign") {
        quint64 release = 0;
        if (!UpdManifest::parseRelease(a[4], &release))
            return fail("the release is a whole number of 1 or more: " + a[4]);
        QFile key(a[2]);
        if (!key.open(QIODevice::ReadOnly))
            return fail("cannot read the secret key " + a[2]);
        QByteArray text;
        QString error;
        if (!UpdManifest::build(a[3], release, &text, &error))
            return fail(error);
        const QByteArray sig = UpdManifest::sign(text, key.readAll());
        if (sig.isEmpty())
            return fail("not a secret key: " + a[2]);
        const QDir dir(a[3]);
        if (!writeFile(dir.filePath(UpdManifest::kListName), text, readable)
            || !writeFile(dir.filePath(UpdManifest::kSignatureName), sig + '\n', readable))
            return fail("cannot write the manifest into " + a[3]);
        return 0;
    }
    QTextStream(stderr) << "usage: zuv-sign keygen SECRET_FILE | zuv-sign sign SECRET_FILE DIR RELEASE\n";
    return 2;
}
