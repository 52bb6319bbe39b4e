// upd: installs what the updater downloaded into "zad" once no program of
// the suite runs any more. It trusts no list on its own: "zad/manifest.lst"
// must carry the chain's signature ("zad/manifest.sig", checked with
// UPDATER/PUBLIC_KEY of ZUV.ini), and it installs only the entries of
// "zad/verified.lst" ("<sha256> <path>" per line: 64 lower-case hexadecimal
// digits, one space, a plain name or "folder/name") that the manifest lists
// with that digest and whose file still has it. A list with any other line
// installs nothing. Only regular files are installed, never over a folder or
// through a link; a replaced file is kept as "<name>.old". Updates only go
// forward: the manifest's release must be newer than the one recorded as
// installed ("release.installed"); the same release again is left alone,
// an older one refused.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSharedMemory>
#include <QThread>
#include <QVector>

#include "updmanifest.h"

namespace {

bool suiteRunning()
{
    QStringList keys{"ZUV_F"};
    for (int i = 0; i < 5; ++i)
        keys << QString("ZAD_SM%1").arg(i);
    for (const QString &k : keys) {
        QSharedMemory m(k);
        if (m.attach(QSharedMemory::ReadOnly)) {
            m.detach();
            return true;
        }
    }
    return false;
}

struct Entry {
    QByteArray digest;
    QString path;
};

// The whole list, or false when any line is not in the one exact format.
bool readList(const QString &path, QVector<Entry> &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression line(QStringLiteral("^([0-9a-f]{64}) (\\S+)$"));
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // The file ends with a line feed: the empty piece after it is no line.
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break;
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(lines[i]));
        if (!m.hasMatch() || !UpdManifest::validPath(m.captured(2)) || lines[i].contains('\0')) {
            qWarning("upd: line %d of the list is not \"<sha256> <path>\": nothing is installed", i + 1);
            return false;
        }
        out.push_back({m.captured(1).toLatin1(), m.captured(2)});
    }
    return true;
}

bool isRealDir(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

bool install(const QDir &appDir, const QDir &zad, const QVector<UpdManifest::Entry> &manifest, const Entry &e)
{
    const UpdManifest::Entry *signedEntry = UpdManifest::find(manifest, e.path);
    if (!signedEntry || signedEntry->sha256 != e.digest) {
        qWarning("upd: %s is not in the signed manifest with this digest", qPrintable(e.path));
        return false;
    }
    const int slash = e.path.indexOf('/');
    if (slash > 0) {
        const QString folder = e.path.left(slash);
        if (!isRealDir(zad.filePath(folder))) {
            qWarning("upd: %s is not a folder of zad", qPrintable(folder));
            return false;
        }
        const QFileInfo target(appDir.filePath(folder));
        if ((target.exists() || target.isSymLink()) && !isRealDir(target.filePath())) {
            qWarning("upd: %s is no folder of the program", qPrintable(folder));
            return false;
        }
        if (!target.exists() && !appDir.mkdir(folder))
            return false;
    }
    const QString src = zad.filePath(e.path);
    const QFileInfo srcInfo(src);
    // Only a regular file: a link would make a later write (a log) land
    // wherever it points; a folder could replace a folder of the program.
    if (srcInfo.isSymLink() || !srcInfo.isFile()) {
        qWarning("upd: %s is not a regular file", qPrintable(e.path));
        return false;
    }
    if (UpdManifest::sha256File(src) != e.digest) {
        qWarning("upd: %s does not match its digest", qPrintable(e.path));
        return false;
    }
    const QString dst = appDir.filePath(e.path);
    const QFileInfo dstInfo(dst);
    const bool replacing = dstInfo.exists() || dstInfo.isSymLink();
    if (replacing && isRealDir(dst)) {
        qWarning("upd: %s would replace a folder", qPrintable(e.path));
        return false;
    }
    const QFile::Permissions perms = replacing ? QFile::permissions(dst) : QFile::Permissions();
    if (replacing) {
        if (isRealDir(dst + ".old"))
            return false;
        QFile::remove(dst + ".old");
        if (!QFile::rename(dst, dst + ".old"))
            return false;
    }
    if (!QFile::rename(src, dst) && !(QFile::copy(src, dst) && QFile::remove(src))) {
        if (replacing)
            QFile::rename(dst + ".old", dst);
        return false;
    }
    if (replacing && perms)
        QFile::setPermissions(dst, perms);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDir appDir(QCoreApplication::applicationDirPath());
    const QDir zad(appDir.filePath("zad"));
    const QString listPath = zad.filePath("verified.lst");
    const QFileInfo listInfo(listPath);
    if (!listInfo.exists() && !listInfo.isSymLink())
        return 0;
    if (listInfo.isSymLink() || !listInfo.isFile() || !isRealDir(zad.path())) {
        qWarning("upd: the list is not a regular file");
        return 1;
    }
    const QByteArray publicKey =
        QSettings(appDir.filePath("ZUV.ini"), QSettings::IniFormat).value("UPDATER/PUBLIC_KEY").toString().toLatin1();
    QVector<UpdManifest::Entry> manifest;
    QString error;
    quint64 release = 0;
    quint64 installed = 0;
    if (!UpdManifest::load(zad.path(), publicKey, manifest, &error, &release)
        || !UpdManifest::installedRelease(appDir.path(), &installed, &error)) {
        qWarning("upd: %s: nothing is installed", qPrintable(error));
        return 1;
    }
    const QString notForward = UpdManifest::forwardOnly(release, installed);
    if (!notForward.isEmpty()) {
        // Nothing to do again with it: the list goes, the programs stay.
        QFile::remove(listPath);
        qWarning("upd: %s: nothing is installed", qPrintable(notForward));
        return release == installed ? 0 : 1;
    }
    QVector<Entry> entries;
    if (!readList(listPath, entries))
        return 1;

    // Wait (at most two minutes) for the programs to end.
    for (int i = 0; i < 240 && suiteRunning(); ++i)
        QThread::msleep(500);
    if (suiteRunning())
        return 1;

    int failed = 0;
    for (const Entry &e : entries)
        failed += install(appDir, zad, manifest, e) ? 0 : 1;
    if (!failed) {
        if (!UpdManifest::recordInstalledRelease(appDir.path(), release)) {
            qWarning("upd: release %llu installed, but its record cannot be written", release);
            return 1;
        }
        QFile::remove(listPath);
    }
    return failed ? 1 : 0;
}
