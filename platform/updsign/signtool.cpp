// The chain's signing tool for updates.
//   zuv-sign keygen SECRET_FILE     makes a key pair: the secret key goes into
//                                   SECRET_FILE (mode 0600 from its making),
//                                   the public key (UPDATER/PUBLIC_KEY of
//                                   ZUV.ini) to stdout
//   zuv-sign sign SECRET_FILE DIR RELEASE
//                                   writes DIR/manifest.lst and DIR/manifest.sig
//                                   for the files of DIR and of its sub-folders
//                                   (one level) as release RELEASE (a whole
//                                   number, larger than every release published
//                                   before: tills install only newer releases);
//                                   a folder holding anything it cannot sign
//                                   (deeper folders, links, what a program
//                                   writes for itself) is refused, every such
//                                   path named at once
// What it says is in Ukrainian, like every program of the suite.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "updinstall.h"
#include "updmanifest.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int fail(const QString &text)
{
    QTextStream err(stderr);
    err.setCodec("UTF-8");
    err << "zuv-sign: " << text << "\n";
    return 1;
}

// Made anew, owner-only while it is written, then given mode; false with
// errno when it cannot be. A secret key is never readable by others, not
// even while it is made.
bool writeFile(const QString &path, const QByteArray &content, mode_t mode)
{
    const int fd = UpdInstall::createOwnerOnly(path);
    if (fd < 0)
        return false;
    const char *data = content.constData();
    qint64 left = content.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (n == 0)
            errno = EIO;
        data += n > 0 ? n : 0;
        left -= n > 0 ? n : 0;
    }
    ok = ok && ::fchmod(fd, mode) == 0;
    const int err = errno;
    if (::close(fd) != 0 && ok)
        return false;
    errno = err;
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 3 && a[1] == "keygen") {
        QByteArray pub, sec;
        if (QFileInfo::exists(a[2]) || QFileInfo(a[2]).isSymLink())
            return fail(QStringLiteral("файл %1 уже є: новий ключ у нього не записано, щоб не втратити той, що там є")
                            .arg(a[2]));
        if (!UpdManifest::generateKeys(&pub, &sec))
            return fail(QStringLiteral("ключ не створено: бібліотека шифрування не запустилася"));
        if (!writeFile(a[2], sec + '\n', S_IRUSR | S_IWUSR))
            return fail(QStringLiteral("секретний ключ не вдалося записати у %1: %2")
                            .arg(a[2], UpdInstall::causeText(errno)));
        QTextStream(stdout) << pub << "\n";
        return 0;
    }
    if (a.size() == 5 && a[1] == "sign") {
        quint64 release = 0;
        if (!UpdManifest::parseRelease(a[4], &release))
            return fail(QStringLiteral("номер випуску — ціле число від 1, а не «%1»").arg(a[4]));
        QFile key(a[2]);
        if (!key.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("секретний ключ %1 не вдалося прочитати: %2")
                            .arg(a[2], UpdInstall::causeText(errno, true)));
        QByteArray text;
        QString error;
        if (!UpdManifest::build(a[3], release, &text, &error))
            return fail(QStringLiteral("теку %1 не підписано: ").arg(a[3]) + error);
        const QByteArray sig = UpdManifest::sign(text, key.readAll());
        if (sig.isEmpty())
            return fail(QStringLiteral("%1 — не секретний ключ мережі").arg(a[2]));
        const QDir dir(a[3]);
        for (const auto &file : {qMakePair(QString(UpdManifest::kListName), text),
                                 qMakePair(QString(UpdManifest::kSignatureName), sig + '\n')}) {
            const QString path = dir.filePath(file.first);
            if (((QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !QFile::remove(path))
                || !writeFile(path, file.second, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH))
                return fail(QStringLiteral("маніфест не вдалося записати у %1: %2")
                                .arg(path, UpdInstall::causeText(errno)));
        }
        return 0;
    }
    QTextStream err(stderr);
    err.setCodec("UTF-8");
    err << QStringLiteral("використання: zuv-sign keygen ФАЙЛ_КЛЮЧА | zuv-sign sign ФАЙЛ_КЛЮЧА ТЕКА ВИПУСК\n");
    return 2;
}
