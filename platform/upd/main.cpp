// upd: installs what the updater downloaded into "zad" once no program of
// the suite runs any more. It trusts no list on its own: "zad/manifest.lst"
// must carry the chain's signature ("zad/manifest.sig", checked with
// UPDATER/PUBLIC_KEY of ZUV.ini), and it installs only the entries of
// "zad/verified.lst" ("<sha256> <path>" per line: 64 lower-case hexadecimal
// digits, one space, a plain name or "folder/name") that the manifest lists
// with that digest and whose file still has it. A list with any other line
// installs nothing. Only regular files are installed, never over a folder or
// through a link; a replaced file is kept as "<name>.old". A release goes in
// whole or not at all: one entry refused installs nothing of it, so the
// folder never mixes two releases and ".old" always holds the release
// before. Updates only go forward: the manifest's release must be newer
// than the one recorded as installed ("release.installed"); the same release
// again is left alone, an older one refused.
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

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Beside every target while a release goes in: its checked copy and the
// copy kept before (a '~' is in no signed name, so neither meets a file of
// the release).
QString staged(const QString &dst) { return dst + QStringLiteral("~new"); }
QString keptBefore(const QString &dst) { return dst + QStringLiteral("~prev"); }

// In zad while a release is being put in place: its number. A run cut off
// there left some targets of this release installed already, with the
// release before as their ".old"; the next run leaves those as they are.
// No signed name holds a '~'.
const char kInstallingName[] = "upd~installing";

struct Plan {
    QString src;
    QString dst;
    QByteArray digest;
    QString createFolder; // a folder of the program to make first, or ""
    bool replacing = false;
    bool done = false;    // in place already (a run cut off while installing)
};

// Every check of one entry, touching nothing.
bool check(const QDir &appDir, const QDir &zad, const QVector<UpdManifest::Entry> &manifest, const Entry &e,
           Plan &p)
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
        const QString target = appDir.filePath(folder);
        if (exists(target) && !isRealDir(target)) {
            qWarning("upd: %s is no folder of the program", qPrintable(folder));
            return false;
        }
        if (!exists(target))
            p.createFolder = folder;
    }
    p.src = zad.filePath(e.path);
    p.dst = appDir.filePath(e.path);
    p.digest = e.digest;
    const QFileInfo srcInfo(p.src);
    // Only a regular file: a link would make a later write (a log) land
    // wherever it points; a folder could replace a folder of the program.
    if (srcInfo.isSymLink() || !srcInfo.isFile()) {
        qWarning("upd: %s is not a regular file", qPrintable(e.path));
        return false;
    }
    if (UpdManifest::sha256File(p.src) != e.digest) {
        qWarning("upd: %s does not match its digest", qPrintable(e.path));
        return false;
    }
    for (const QString &path : {p.dst, p.dst + ".old"}) {
        if (isRealDir(path)) {
            qWarning("upd: %s is a folder", qPrintable(QDir(appDir).relativeFilePath(path)));
            return false;
        }
    }
    p.replacing = exists(p.dst);
    return true;
}

// A checked copy of the source beside its target, with the mode of the file
// it replaces.
bool stage(const Plan &p)
{
    const QString copy = staged(p.dst);
    QFile::remove(copy);
    if (exists(copy) || !QFile::copy(p.src, copy)) {
        qWarning("upd: cannot copy %s beside its target", qPrintable(p.src));
        return false;
    }
    // The copy is what goes in place: the check counts for it, not for zad.
    if (QFileInfo(copy).isSymLink() || UpdManifest::sha256File(copy) != p.digest) {
        qWarning("upd: the copy of %s does not match its digest", qPrintable(p.src));
        return false;
    }
    if (p.replacing) {
        const QFile::Permissions perms = QFile::permissions(p.dst);
        if (perms && !QFile::setPermissions(copy, perms))
            return false;
    }
    return true;
}

// Puts one staged copy in place: the file replaced becomes "<name>.old", the
// ".old" it replaces waits as "~prev" until the whole release is in.
bool commit(const Plan &p)
{
    if (p.replacing && exists(p.dst + ".old")) {
        // One left beside a ".old" is of a run that got its release in.
        QFile::remove(keptBefore(p.dst));
        if (!QFile::rename(p.dst + ".old", keptBefore(p.dst)))
            return false;
    }
    if (p.replacing) {
        if (!QFile::rename(p.dst, p.dst + ".old")) {
            QFile::rename(keptBefore(p.dst), p.dst + ".old");
            return false;
        }
    }
    if (!QFile::rename(staged(p.dst), p.dst)) {
        if (p.replacing) {
            QFile::rename(p.dst + ".old", p.dst);
            QFile::rename(keptBefore(p.dst), p.dst + ".old");
        }
        return false;
    }
    return true;
}

void rollBack(const Plan &p)
{
    if (p.replacing) {
        QFile::remove(p.dst);
        QFile::rename(p.dst + ".old", p.dst);
        QFile::rename(keptBefore(p.dst), p.dst + ".old");
    } else {
        QFile::remove(p.dst);
    }
}

bool writeSmall(const QString &path, const QByteArray &text)
{
    QFile::remove(path);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush();
}

// The release of a run cut off while installing, 0 when none.
quint64 interruptedRelease(const QDir &zad)
{
    const QString path = zad.filePath(kInstallingName);
    const QFileInfo info(path);
    QFile f(path);
    if (info.isSymLink() || !info.isFile() || info.size() > 32 || !f.open(QIODevice::ReadOnly))
        return 0;
    quint64 release = 0;
    return UpdManifest::parseRelease(QString::fromLatin1(f.readAll().trimmed()), &release) ? release : 0;
}

// The whole list goes in, or nothing of it: every entry is checked and
// copied beside its target before the first target is replaced.
bool installAll(const QDir &appDir, const QDir &zad, const QVector<UpdManifest::Entry> &manifest,
                const QVector<Entry> &entries, quint64 release)
{
    QVector<Plan> plans;
    QStringList seen;
    bool ok = true;
    for (const Entry &e : entries) {
        Plan p;
        if (seen.contains(e.path)) {
            qWarning("upd: %s is listed twice", qPrintable(e.path));
            ok = false;
        } else if (!check(appDir, zad, manifest, e, p)) {
            ok = false;
        }
        seen << e.path;
        plans << p;
    }
    if (!ok) {
        qWarning("upd: nothing of release %llu is installed", release);
        return false;
    }
    const bool resumed = interruptedRelease(zad) == release;
    QStringList madeFolders;
    auto undoStaging = [&] {
        for (const Plan &p : plans)
            QFile::remove(staged(p.dst));
        for (const QString &folder : madeFolders)
            appDir.rmdir(folder);
    };
    for (Plan &p : plans) {
        // In place already by the run that was cut off: its ".old" holds the
        // release before and stays.
        if (resumed && p.replacing && UpdManifest::sha256File(p.dst) == p.digest
            && !QFileInfo(p.dst).isSymLink()) {
            p.done = true;
            continue;
        }
        if (!p.createFolder.isEmpty() && !madeFolders.contains(p.createFolder)) {
            if (!appDir.mkdir(p.createFolder)) {
                qWarning("upd: cannot make the folder %s", qPrintable(p.createFolder));
                undoStaging();
                return false;
            }
            madeFolders << p.createFolder;
        }
        if (!stage(p)) {
            undoStaging();
            qWarning("upd: nothing of release %llu is installed", release);
            return false;
        }
    }
    if (!writeSmall(zad.filePath(kInstallingName), QByteArray::number(release) + '\n')) {
        undoStaging();
        qWarning("upd: cannot write %s: nothing is installed", kInstallingName);
        return false;
    }
    for (int i = 0; i < plans.size(); ++i) {
        if (plans[i].done)
            continue;
        if (!commit(plans[i])) {
            qWarning("upd: cannot put %s in place: release %llu is taken back", qPrintable(plans[i].dst), release);
            for (int j = i - 1; j >= 0; --j)
                if (!plans[j].done)
                    rollBack(plans[j]);
            undoStaging();
            QFile::remove(zad.filePath(kInstallingName));
            return false;
        }
    }
    for (const Plan &p : plans) {
        QFile::remove(keptBefore(p.dst));
        QFile::remove(p.src);
    }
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

    if (!installAll(appDir, zad, manifest, entries, release))
        return 1;
    if (!UpdManifest::recordInstalledRelease(appDir.path(), release)) {
        qWarning("upd: release %llu installed, but its record cannot be written", release);
        return 1;
    }
    QFile::remove(zad.filePath(kInstallingName));
    QFile::remove(listPath);
    return 0;
}
