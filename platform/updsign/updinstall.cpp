#include "updinstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QVector>

#include "updmanifest.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace UpdInstall {

namespace {

// One file of the release: its signed digest and its path in the folder.
struct Item {
    QByteArray sha256;
    QString path;
};

void (*stepHook)() = nullptr;
bool flushing = true;

// To disk before the step that relies on it is recorded (a power cut
// loses what is only in memory).
bool flushed(int fd)
{
    return !flushing || ::fsync(fd) == 0;
}

void step()
{
    if (stepHook)
        stepHook();
}

void say(const QString &text, QString *message = nullptr)
{
    qWarning("upd: %s", qPrintable(text));
    if (message)
        *message = text;
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isRealDir(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

bool isRegular(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

QString staged(const QString &dst) { return dst + QLatin1String(OwnFiles::kStaged); }
QString keptBefore(const QString &dst) { return dst + QLatin1String(OwnFiles::kKeptBefore); }

// Renames without Qt's fallback to copy and remove, which a kill could cut.
bool move(const QString &from, const QString &to)
{
    step();
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool removeFile(const QString &path)
{
    if (!exists(path))
        return true;
    step();
    return QFile::remove(path);
}

bool syncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = flushed(fd);
    ::close(fd);
    return ok;
}

// Written beside, flushed to disk and renamed over: the old text or the new
// one, never a part.
bool writeDurably(const QString &path, const QByteArray &text)
{
    const QString fresh = path + QLatin1String(OwnFiles::kFresh);
    if (!removeFile(fresh))
        return false;
    step();
    QFile f(fresh);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(text) != text.size() || !f.flush()
        || !flushed(f.handle())) {
        f.close();
        QFile::remove(fresh);
        return false;
    }
    f.close();
    return move(fresh, path) && syncPath(QFileInfo(path).absolutePath());
}

// In zad while every copy of the release is staged and checked and files may
// be replaced: without it no file of the folder has been replaced, which is
// what a run that cannot read the journal goes by.
const char *const kStagedMarker = "upd~staged";

enum class Phase { Stage, Commit, Back, Done };
const char *const kPhases[] = {"stage", "commit", "back", "done"};

struct JournalEntry {
    QByteArray sha256;
    QString path;
    bool replacing = false; // a file was in place when the install began
};

struct Journal {
    Phase phase = Phase::Stage;
    quint64 release = 0;
    quint64 from = 0;      // the release recorded before
    QStringList folders;   // folders of the program this install made
    QVector<JournalEntry> entries;
};

const char kJournalHeader[] = "ZUV-UPD-JOURNAL 1";

QByteArray journalText(const Journal &j)
{
    QByteArray t = QByteArray(kJournalHeader) + "\nphase " + kPhases[int(j.phase)] + "\nrelease "
                   + QByteArray::number(j.release) + "\nfrom " + QByteArray::number(j.from) + '\n';
    for (const QString &f : j.folders)
        t += "folder " + f.toLatin1() + '\n';
    for (const JournalEntry &e : j.entries)
        t += e.sha256 + (e.replacing ? " 1 " : " 0 ") + e.path.toLatin1() + '\n';
    return t;
}

// The journal as written, or false: upd wrote it, but on disk it is outside
// input like any other file.
bool parseJournal(const QByteArray &text, Journal &j)
{
    if (!text.endsWith('\n'))
        return false;
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    if (lines.size() < 5 || lines[0] != kJournalHeader)
        return false;
    int phase = -1;
    for (int i = 0; i < 4; ++i)
        if (lines[1] == QByteArray("phase ") + kPhases[i])
            phase = i;
    static const QRegularExpression number(QStringLiteral("^(0|[1-9][0-9]{0,17})$"));
    const QString release = QString::fromLatin1(lines[2].mid(8));
    const QString from = QString::fromLatin1(lines[3].mid(5));
    if (phase < 0 || !lines[2].startsWith("release ") || !lines[3].startsWith("from ")
        || !UpdManifest::parseRelease(release, &j.release) || !number.match(from).hasMatch())
        return false;
    j.phase = Phase(phase);
    j.from = from.toULongLong();
    static const QRegularExpression entry(QStringLiteral("^([0-9a-f]{64}) ([01]) (\\S+)$"));
    QSet<QString> paths;
    for (int i = 4; i < lines.size(); ++i) {
        const QString line = QString::fromLatin1(lines[i]);
        if (line.startsWith(QLatin1String("folder ")) && j.entries.isEmpty()) {
            const QString folder = line.mid(7);
            if (!UpdManifest::validName(folder) || j.folders.contains(folder))
                return false;
            j.folders << folder;
            continue;
        }
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch() || !UpdManifest::validPath(m.captured(3)) || paths.contains(m.captured(3)))
            return false;
        paths << m.captured(3);
        j.entries.push_back({m.captured(1).toLatin1(), m.captured(3), m.captured(2) == QLatin1String("1")});
    }
    for (const QString &f : j.folders) {
        bool used = false;
        for (const JournalEntry &e : j.entries)
            used = used || e.path.startsWith(f + '/');
        if (!used)
            return false;
    }
    return !j.entries.isEmpty();
}

bool writeJournal(const QDir &zad, Journal &j, Phase phase)
{
    j.phase = phase;
    return writeDurably(zad.filePath(kJournalName), journalText(j));
}

// The signed manifest of the release being recorded, kept beside it: a
// record lost later is rebuilt from the files and this.
bool keepManifest(const QDir &appDir, const QDir &zad)
{
    QByteArray listText, sigText;
    return UpdManifest::readSmall(zad.filePath(UpdManifest::kListName), &listText)
           && UpdManifest::readSmall(zad.filePath(UpdManifest::kSignatureName), &sigText)
           && writeDurably(appDir.filePath(UpdManifest::kKeptListName), listText)
           && writeDurably(appDir.filePath(UpdManifest::kKeptSignatureName), sigText);
}

// Every folder a file of the release lives in, flushed: the renames in them
// reach the disk before the step that relies on them is recorded.
bool syncFolders(const QDir &appDir, const Journal &j)
{
    QSet<QString> done;
    bool ok = syncPath(appDir.path());
    for (const JournalEntry &e : j.entries) {
        const int slash = e.path.indexOf('/');
        if (slash > 0 && !done.contains(e.path.left(slash))) {
            done << e.path.left(slash);
            ok = syncPath(appDir.filePath(e.path.left(slash))) && ok;
        }
    }
    return ok;
}

// Before the first file is replaced: the staged copies and the folders made
// go, and nothing of the release is left.
bool dropStaged(const QDir &appDir, const QDir &zad, const Journal &j)
{
    // First: from here on copies go, so files must not be replaced from them.
    bool ok = removeFile(zad.filePath(kStagedMarker));
    for (const JournalEntry &e : j.entries)
        ok = removeFile(staged(appDir.filePath(e.path))) && ok;
    for (const QString &f : j.folders) {
        if (isRealDir(appDir.filePath(f)) && QDir(appDir.filePath(f)).isEmpty()) {
            step();
            appDir.rmdir(f);
        }
    }
    // A copy that stays is inert, and the next install clears it first.
    return removeFile(zad.filePath(kJournalName)) && ok;
}

// One file into place; done again after a kill it goes on from where it
// stopped (the staged copy goes in last, so while it is there the file is
// not yet in place).
bool commitEntry(const QDir &appDir, const JournalEntry &e)
{
    const QString dst = appDir.filePath(e.path);
    const QString old = dst + QLatin1String(OwnFiles::kReplaced);
    if (!exists(staged(dst)))
        return true;
    if (e.replacing && exists(dst)) {
        if (exists(old) && (exists(keptBefore(dst)) || !move(old, keptBefore(dst))))
            return false;
        if (!move(dst, old))
            return false;
    }
    return !exists(dst) && move(staged(dst), dst);
}

// commitEntry backwards, each step again from where a kill left it.
bool takeBackEntry(const QDir &appDir, const JournalEntry &e)
{
    const QString dst = appDir.filePath(e.path);
    const QString old = dst + QLatin1String(OwnFiles::kReplaced);
    if (!exists(staged(dst)) && exists(dst) && !move(dst, staged(dst)))
        return false;
    if (!e.replacing)
        return true;
    if (!exists(dst) && (!exists(old) || !move(old, dst)))
        return false;
    if (exists(keptBefore(dst)) && !exists(old) && !move(keptBefore(dst), old))
        return false;
    return true;
}

// The release in place and recorded: what the install left beside it goes.
void finish(const QDir &appDir, const QDir &zad, const Journal &j)
{
    for (const JournalEntry &e : j.entries) {
        removeFile(keptBefore(appDir.filePath(e.path)));
        removeFile(zad.filePath(e.path));
    }
    removeFile(zad.filePath(QStringLiteral("verified.lst")));
    // The marker of an older upd's install.
    removeFile(zad.filePath(QStringLiteral("upd~installing")));
    removeFile(zad.filePath(kStagedMarker));
    removeFile(zad.filePath(kJournalName));
    syncPath(zad.path());
}

QString releaseBefore(const Journal &j)
{
    return j.from ? QStringLiteral("release %1").arg(j.from) : QStringLiteral("the release before");
}

// Why an entry cannot be taken back, or "": a file in place is moved away
// only when it holds the signed content this install put there (the
// caller checked the journal's digests against the signed manifest), and
// only when what it replaced is there to go back.
QString takeBackRefused(const QDir &appDir, const JournalEntry &e)
{
    const QString dst = appDir.filePath(e.path);
    const bool stagedThere = exists(staged(dst));
    if (!stagedThere && exists(dst) && (!isRegular(dst) || UpdManifest::sha256File(dst) != e.sha256))
        return e.path + QStringLiteral(" in place is not the file this install put there");
    if (e.replacing && (!stagedThere || !exists(dst)) && !exists(dst + QLatin1String(OwnFiles::kReplaced)))
        return e.path + QStringLiteral(": the file it replaced is not there to go back");
    return QString();
}

Outcome takeBack(const QDir &appDir, const QDir &zad, Journal &j, QString *message)
{
    for (const JournalEntry &e : j.entries) {
        const QString refused = takeBackRefused(appDir, e);
        if (!refused.isEmpty()) {
            say(QStringLiteral("release %1 cannot be taken back: ").arg(j.release) + refused, message);
            return Outcome::Failed;
        }
    }
    if (j.phase != Phase::Back && !writeJournal(zad, j, Phase::Back)) {
        say(QStringLiteral("release %1 cannot be taken back: the journal cannot be written").arg(j.release), message);
        return Outcome::Failed;
    }
    for (int i = j.entries.size() - 1; i >= 0; --i) {
        if (!takeBackEntry(appDir, j.entries[i])) {
            say(QStringLiteral("%1 cannot be put back as it was before release %2")
                    .arg(j.entries[i].path)
                    .arg(j.release),
                message);
            return Outcome::Failed;
        }
    }
    // Every file as before, its copy staged again: from here on dropping
    // the copies is all that is left.
    if (!syncFolders(appDir, j) || !writeJournal(zad, j, Phase::Stage) || !removeFile(zad.filePath(kStagedMarker))) {
        say(QStringLiteral("release %1 cannot be taken back: the journal cannot be written").arg(j.release), message);
        return Outcome::Failed;
    }
    if (!dropStaged(appDir, zad, j))
        say(QStringLiteral("the copies of release %1 cannot all be removed").arg(j.release));
    say(QStringLiteral("nothing of release %1 is installed: %2 is in place whole").arg(j.release).arg(releaseBefore(j)),
        message);
    return Outcome::RolledBack;
}

// Why the release cannot be completed, or "": every staged copy and every
// file already in place checked again against what was signed.
QString completionRefused(const QDir &appDir, const Journal &j, const QVector<UpdManifest::Entry> &manifest,
                          quint64 manifestRelease)
{
    if (manifestRelease != j.release)
        return QStringLiteral("the signed manifest in zad is not that of release %1").arg(j.release);
    for (const JournalEntry &e : j.entries) {
        const UpdManifest::Entry *signedEntry = UpdManifest::find(manifest, e.path);
        if (!signedEntry || signedEntry->sha256 != e.sha256)
            return e.path + QStringLiteral(" is not in the signed manifest with this digest");
        const int slash = e.path.indexOf('/');
        if (slash > 0 && !isRealDir(appDir.filePath(e.path.left(slash))))
            return e.path.left(slash) + QStringLiteral(" is no folder of the program");
        const QString dst = appDir.filePath(e.path);
        const bool inPlace = !exists(staged(dst));
        const QString file = inPlace ? dst : staged(dst);
        if (!isRegular(file) || UpdManifest::sha256File(file) != e.sha256)
            return inPlace ? e.path + QStringLiteral(" in place does not match its digest")
                           : QStringLiteral("the staged copy of ") + e.path + QStringLiteral(" does not match its digest");
    }
    return QString();
}

// From the commit phase on: the release goes in whole, or back whole.
Outcome complete(const QDir &appDir, const QDir &zad, Journal &j, const QVector<UpdManifest::Entry> &manifest,
                 quint64 manifestRelease, QString *message)
{
    const QString refused = completionRefused(appDir, j, manifest, manifestRelease);
    if (!refused.isEmpty()) {
        say(refused, message);
        return takeBack(appDir, zad, j, message);
    }
    for (const JournalEntry &e : j.entries) {
        if (!commitEntry(appDir, e)) {
            say(QStringLiteral("cannot put %1 in place").arg(e.path), message);
            return takeBack(appDir, zad, j, message);
        }
    }
    if (!syncFolders(appDir, j) || !keepManifest(appDir, zad) || !recordRelease(appDir.path(), j.release)) {
        say(QStringLiteral("the record of release %1 cannot be written").arg(j.release), message);
        return takeBack(appDir, zad, j, message);
    }
    // Whatever happens to the journal now, the release is in and recorded:
    // a run that finds it checks, finds every file in place, and cleans up.
    writeJournal(zad, j, Phase::Done);
    finish(appDir, zad, j);
    return Outcome::Completed;
}

QByteArray configuredKey(const QDir &appDir)
{
    return QSettings(appDir.filePath(QLatin1String(OwnFiles::kSettings)), QSettings::IniFormat)
        .value(QStringLiteral("UPDATER/PUBLIC_KEY"))
        .toString()
        .toLatin1();
}

// Why release may not be completed over what is in place, or "": never
// over a newer release, nor over one that is not known.
QString notOver(const QDir &appDir, const QVector<UpdManifest::Entry> &manifest, quint64 release)
{
    quint64 before = 0;
    QString error;
    if (!UpdManifest::releaseBefore(appDir.path(), configuredKey(appDir), manifest, release, &before, &error))
        return error;
    if (before > release)
        return QStringLiteral("release %1 is older than release %2 in place").arg(release).arg(before);
    return QString();
}

// The whole list, or false when any line is not in the one exact format.
bool readList(const QString &path, QVector<Item> &out)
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

// Installs items of the signed manifest of release from zad, whole or not at
// all; installed is the release recorded before.
bool install(const QDir &appDir, const QVector<UpdManifest::Entry> &manifest, const QVector<Item> &items,
             quint64 release, quint64 installed)
{
    const QDir zad(appDir.filePath(QLatin1String(OwnFiles::kDownload)));
    Journal j;
    j.release = release;
    j.from = installed;
    bool ok = !items.isEmpty();
    QSet<QString> seen;
    // Every check first, touching nothing.
    for (const Item &item : items) {
        const UpdManifest::Entry *signedEntry = UpdManifest::find(manifest, item.path);
        const QString src = zad.filePath(item.path);
        const QString dst = appDir.filePath(item.path);
        const int slash = item.path.indexOf('/');
        const QString folder = slash > 0 ? item.path.left(slash) : QString();
        QString refused;
        bool inPlace = false;
        if (seen.contains(item.path))
            refused = QStringLiteral("%1 is listed twice");
        else if (!signedEntry || signedEntry->sha256 != item.sha256)
            refused = QStringLiteral("%1 is not in the signed manifest with this digest");
        else if (!folder.isEmpty() && !isRealDir(zad.filePath(folder)))
            refused = QStringLiteral("%1 is not in a folder of zad");
        else if (!folder.isEmpty() && exists(appDir.filePath(folder)) && !isRealDir(appDir.filePath(folder)))
            refused = QStringLiteral("%1 is not in a folder of the program");
        // In place already (an older upd cut off in its clean-up left it so,
        // its copy in zad maybe gone): nothing to do, its ".old" stays.
        else if (isRegular(dst) && UpdManifest::sha256File(dst) == item.sha256)
            inPlace = true;
        // Only a regular file: a link would make a later write (a log) land
        // wherever it points; a folder could replace a folder of the program.
        else if (!isRegular(src))
            refused = QStringLiteral("%1 is not a regular file");
        else if (UpdManifest::sha256File(src) != item.sha256)
            refused = QStringLiteral("%1 does not match its digest");
        else if (isRealDir(dst) || isRealDir(dst + QLatin1String(OwnFiles::kReplaced)))
            refused = QStringLiteral("a folder is in the way of %1");
        if (!refused.isEmpty()) {
            say(refused.arg(item.path));
            ok = false;
        }
        seen << item.path;
        if (inPlace)
            continue;
        if (!folder.isEmpty() && !exists(appDir.filePath(folder)) && !j.folders.contains(folder))
            j.folders << folder;
        j.entries.push_back({item.sha256, item.path, exists(dst)});
    }
    // The release whole: what the list does not bring is in place already.
    for (const UpdManifest::Entry &e : manifest) {
        const QString dst = appDir.filePath(e.path);
        if (e.path != QLatin1String(OwnFiles::kUpd) && !seen.contains(e.path)
            && (!isRegular(dst) || UpdManifest::sha256File(dst) != e.sha256)) {
            say(QStringLiteral("%1 is neither in the list nor in place with its signed content").arg(e.path));
            ok = false;
        }
    }
    const QString nothing = QStringLiteral("nothing of release %1 is installed").arg(release);
    if (items.isEmpty())
        say(QStringLiteral("the list names no file"));
    if (!ok) {
        say(nothing);
        return false;
    }
    if (j.entries.isEmpty()) {
        if (!keepManifest(appDir, zad) || !recordRelease(appDir.path(), release)) {
            say(QStringLiteral("release %1 is in place, but its record cannot be written").arg(release));
            return false;
        }
        removeFile(zad.filePath(QStringLiteral("verified.lst")));
        removeFile(zad.filePath(QStringLiteral("upd~installing")));
        return true;
    }
    if (!removeFile(zad.filePath(kStagedMarker)) || !writeJournal(zad, j, Phase::Stage)) {
        say(QStringLiteral("cannot write the install journal: ") + nothing);
        return false;
    }
    auto giveUp = [&](const QString &why) {
        say(why);
        dropStaged(appDir, zad, j);
        say(nothing);
        return false;
    };
    for (const QString &folder : j.folders) {
        step();
        if (!appDir.mkdir(folder))
            return giveUp(QStringLiteral("cannot make the folder %1").arg(folder));
    }
    for (const JournalEntry &e : j.entries) {
        const QString dst = appDir.filePath(e.path);
        const QString copy = staged(dst);
        // Left by a run that never got this far: neither is of this install.
        if (!removeFile(copy) || !removeFile(keptBefore(dst)))
            return giveUp(QStringLiteral("cannot clear the way beside %1").arg(e.path));
        step();
        QFile in(zad.filePath(e.path));
        QFile out(copy);
        bool copied = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        while (copied && !in.atEnd()) {
            const QByteArray chunk = in.read(1 << 20);
            copied = !chunk.isEmpty() && out.write(chunk) == chunk.size();
        }
        copied = copied && out.flush() && flushed(out.handle());
        out.close();
        // The mode of the file replaced, else that of the file fetched.
        const QFile::Permissions perms = QFile::permissions(e.replacing ? dst : in.fileName());
        copied = copied && (!perms || QFile::setPermissions(copy, perms));
        // The copy is what goes in place: the check counts for it, not for zad.
        if (!copied || UpdManifest::sha256File(copy) != e.sha256)
            return giveUp(QStringLiteral("cannot make a checked copy of %1 beside its place").arg(e.path));
    }
    if (!syncFolders(appDir, j) || !writeDurably(zad.filePath(kStagedMarker), "staged\n")
        || !writeJournal(zad, j, Phase::Commit)) {
        removeFile(zad.filePath(kStagedMarker));
        return giveUp(QStringLiteral("cannot write the install journal"));
    }
    return complete(appDir, zad, j, manifest, release, nullptr) == Outcome::Completed;
}

} // namespace

bool Lock::acquire(const QString &appDir)
{
    release();
    fd = ::open(QFile::encodeName(appDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        release();
    return fd >= 0;
}

void Lock::release()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void setStepHook(void (*hook)())
{
    stepHook = hook;
}

void setFlushing(bool on)
{
    flushing = on;
}

int installFrom(const QString &appDirPath, const QString &releaseFolder)
{
    const QDir appDir(appDirPath);
    const QDir source(releaseFolder);
    const QDir zad(appDir.filePath(QLatin1String(OwnFiles::kDownload)));
    // The bytes checked are the bytes copied into zad: read once.
    QByteArray listText, sigText;
    QVector<UpdManifest::Entry> manifest;
    QString error;
    quint64 release = 0;
    if (!UpdManifest::readSmall(source.filePath(UpdManifest::kListName), &listText)
        || !UpdManifest::readSmall(source.filePath(UpdManifest::kSignatureName), &sigText)) {
        say(releaseFolder + QStringLiteral(": no manifest.lst and manifest.sig (regular files of at most 1 MB) to "
                                           "read: nothing is installed"));
        return 1;
    }
    if (!UpdManifest::verify(listText, sigText, configuredKey(appDir), &error)
        || !UpdManifest::parse(listText, manifest, &error, &release)) {
        say(releaseFolder + QStringLiteral(": ") + error + QStringLiteral(": nothing is installed"));
        return 1;
    }
    if (const UpdManifest::Entry *own = UpdManifest::holdsOwnFile(manifest)) {
        say(QStringLiteral("release %1 holds %2, a file the program folder keeps for itself: nothing is installed")
                .arg(release)
                .arg(own->path));
        return 1;
    }
    // What is in zad is replaced: a cut-off install is gone on with first.
    if (recover(appDir.path(), nullptr, true) == Outcome::Failed)
        return 1;
    QByteArray verified;
    bool ok = QDir().mkpath(zad.path());
    for (int i = 0; ok && i < manifest.size(); ++i) {
        const UpdManifest::Entry &e = manifest[i];
        const QString from = source.filePath(e.path);
        const QString copy = zad.filePath(e.path);
        const int slash = e.path.indexOf('/');
        if (!isRegular(from) || UpdManifest::sha256File(from) != e.sha256) {
            say(e.path + QStringLiteral(" of the release folder is not the file signed: nothing is installed"));
            return 1;
        }
        ok = (slash < 0 || QDir().mkpath(zad.filePath(e.path.left(slash)))) && removeFile(copy)
             && QFile::copy(from, copy) && UpdManifest::sha256File(copy) == e.sha256;
        if (!ok)
            break;
        if (e.path != QLatin1String(OwnFiles::kUpd)) {
            verified += e.sha256 + ' ' + e.path.toLatin1() + '\n';
            continue;
        }
        // upd replaces itself ahead of its release, as the updater does it.
        const QString self = appDir.filePath(e.path);
        if (isRegular(self) && UpdManifest::sha256File(self) == e.sha256) {
            ok = removeFile(copy);
            continue;
        }
        const QString old = self + QLatin1String(OwnFiles::kReplaced);
        ok = removeFile(old) && (!exists(self) || move(self, old)) && move(copy, self)
             && QFile::setPermissions(self, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    ok = ok && writeDurably(zad.filePath(UpdManifest::kListName), listText)
         && writeDurably(zad.filePath(UpdManifest::kSignatureName), sigText)
         && writeDurably(zad.filePath(QStringLiteral("verified.lst")), verified);
    if (!ok) {
        say(QStringLiteral("release %1 cannot be copied into %2: nothing is installed").arg(release).arg(zad.path()));
        return 1;
    }
    return run(appDir.path());
}

bool recordRelease(const QString &appDir, quint64 release)
{
    return writeDurably(QDir(appDir).filePath(UpdManifest::kInstalledName), QByteArray::number(release) + '\n');
}

namespace {

// The journal could not be read: the release of the signed manifest in zad
// is completed from the files themselves when every copy was staged (the
// marker), else nothing was replaced and the copies go. Only names of the
// signed manifest are touched, and a file only when it holds its signed
// content.
Outcome recoverWithoutJournal(const QDir &appDir, const QDir &zad, QString *message)
{
    QVector<UpdManifest::Entry> manifest;
    quint64 release = 0;
    QString error;
    if (!UpdManifest::load(zad.path(), configuredKey(appDir), manifest, &error, &release)) {
        say(QStringLiteral("the install journal is unreadable and the release cannot be told: ") + error, message);
        return Outcome::Failed;
    }
    quint64 recorded = 0;
    QString recordError;
    bool unread = false;
    const bool known = UpdManifest::installedRelease(appDir.path(), configuredKey(appDir), &recorded, &recordError,
                                                     nullptr, &unread);
    if (unread) {
        // A failed read is no answer: the next run asks again.
        say(QStringLiteral("the install journal is unreadable and ") + recordError + QStringLiteral(": nothing is changed"),
            message);
        return Outcome::Failed;
    }
    if (known && recorded > release) {
        say(QStringLiteral("the install journal is unreadable and names no install of the installed release %1 "
                           "or a newer one: nothing is changed")
                .arg(recorded),
            message);
        return Outcome::Failed;
    }
    Journal j; // what is found, as a journal of the steps left
    j.release = release;
    for (const UpdManifest::Entry &e : manifest) {
        if (e.path == QLatin1String(OwnFiles::kUpd))
            continue;
        const int slash = e.path.indexOf('/');
        if (slash > 0 && exists(appDir.filePath(e.path.left(slash))) && !isRealDir(appDir.filePath(e.path.left(slash)))) {
            say(e.path.left(slash) + QStringLiteral(" is no folder of the program: nothing is changed"), message);
            return Outcome::Failed;
        }
        j.entries.push_back({e.sha256, e.path, true});
    }
    const QString aside = zad.filePath(kJournalName) + QStringLiteral(".bad");
    // With its replace cut short: its own copy goes with it.
    auto setAside = [&] {
        return removeFile(zad.filePath(kJournalName) + QLatin1String(OwnFiles::kFresh)) && removeFile(aside)
               && move(zad.filePath(kJournalName), aside);
    };
    // The copies go, and the journal is set aside.
    auto dropCopies = [&] {
        for (const JournalEntry &e : j.entries)
            if (!removeFile(staged(appDir.filePath(e.path)))) {
                say(QStringLiteral("the copy of %1 cannot be removed").arg(e.path), message);
                return false;
            }
        if (!setAside()) {
            say(QStringLiteral("the unreadable install journal cannot be set aside"), message);
            return false;
        }
        return true;
    };
    if (known && recorded == release && !exists(zad.filePath(kStagedMarker))) {
        // Recorded: the release went in whole before its clean-up was cut off.
        if (!dropCopies())
            return Outcome::Failed;
        say(QStringLiteral("release %1 is installed; the unreadable journal of its clean-up is kept as %2")
                .arg(release)
                .arg(aside),
            message);
        return Outcome::Completed;
    }
    if (!exists(zad.filePath(kStagedMarker))) {
        // Before the first file was replaced: only the copies go.
        if (!dropCopies())
            return Outcome::Failed;
        say(QStringLiteral("the journal of a cut-off install of release %1 was unreadable and is kept as %2; no "
                           "file had been replaced: nothing of it is installed")
                .arg(release)
                .arg(aside),
            message);
        return Outcome::RolledBack;
    }
    // Every copy was staged: never over a newer release or one not known.
    const QString over = notOver(appDir, manifest, release);
    if (!over.isEmpty()) {
        say(QStringLiteral("the install journal is unreadable and release %1 is not completed: ").arg(release) + over
                + QStringLiteral(": nothing is changed"),
            message);
        return Outcome::Failed;
    }
    // Each file of the release is staged with its signed digest or in place
    // with it, all checked before the first one moves.
    QVector<JournalEntry> toCommit;
    for (const JournalEntry &e : j.entries) {
        const QString dst = appDir.filePath(e.path);
        QString refused;
        if (exists(staged(dst))) {
            if (!isRegular(staged(dst)) || UpdManifest::sha256File(staged(dst)) != e.sha256)
                refused = QStringLiteral("the staged copy of %1 does not match its digest");
            toCommit << e;
        } else if (!isRegular(dst) || UpdManifest::sha256File(dst) != e.sha256) {
            refused = QStringLiteral("%1 is neither staged nor in place with its signed content");
        }
        if (!refused.isEmpty()) {
            say(QStringLiteral("the install journal is unreadable and ") + refused.arg(e.path)
                    + QStringLiteral(": release %1 can be neither completed nor taken back; nothing is changed")
                          .arg(release),
                message);
            return Outcome::Failed;
        }
    }
    for (const JournalEntry &e : toCommit) {
        if (!commitEntry(appDir, e)) {
            say(QStringLiteral("cannot put %1 in place").arg(e.path), message);
            return Outcome::Failed;
        }
    }
    if (!syncFolders(appDir, j) || !keepManifest(appDir, zad) || !recordRelease(appDir.path(), release)) {
        say(QStringLiteral("the record of release %1 cannot be written").arg(release), message);
        return Outcome::Failed;
    }
    // Clean up what this install left: the ".old" a replaced ".old" had
    // become, and the fetched copies of files now in place.
    for (const JournalEntry &e : j.entries) {
        const QString dst = appDir.filePath(e.path);
        if (isRegular(dst) && UpdManifest::sha256File(dst) == e.sha256) {
            removeFile(keptBefore(dst));
            removeFile(zad.filePath(e.path));
        }
    }
    removeFile(zad.filePath(QStringLiteral("verified.lst")));
    removeFile(zad.filePath(kStagedMarker));
    setAside();
    syncPath(zad.path());
    say(QStringLiteral("the journal of a cut-off install of release %1 was unreadable and is kept as %2; every copy "
                       "was staged: release %1 is completed")
            .arg(release)
            .arg(aside),
        message);
    return Outcome::Completed;
}

} // namespace

Outcome recover(const QString &appDirPath, QString *message, bool repairUnreadable)
{
    const QDir appDir(appDirPath);
    const QDir zad(appDir.filePath(QLatin1String(OwnFiles::kDownload)));
    const QString path = zad.filePath(kJournalName);
    if (!exists(path))
        return Outcome::Nothing;
    Journal j;
    QFile f(path);
    const QFileInfo info(path);
    if (!isRealDir(zad.path())) {
        say(QStringLiteral("zad is no folder: the cut-off install is left as it is"), message);
        return Outcome::Failed;
    }
    // What stands there decides damaged; a failed open or read is no answer:
    // the next run reads it again.
    const bool fileOfItsKind = isRegular(path) && info.size() <= (1 << 22);
    QByteArray text;
    if (fileOfItsKind) {
        const bool read = f.open(QIODevice::ReadOnly) && (text = f.readAll(), f.error() == QFileDevice::NoError);
        if (!read) {
            say(QStringLiteral("the journal of a cut-off install cannot be read now (%1): nothing is changed")
                    .arg(f.errorString()),
                message);
            return Outcome::Failed;
        }
        f.close();
    }
    if (!fileOfItsKind || !parseJournal(text, j)) {
        if (repairUnreadable)
            return recoverWithoutJournal(appDir, zad, message);
        say(QStringLiteral("the journal of a cut-off install is unreadable: the folder may hold files of two "
                           "releases until upd completes the release or takes it back"),
            message);
        return Outcome::Unreadable;
    }
    // The files named are moved and removed below: never through a link.
    for (const JournalEntry &e : j.entries) {
        const int slash = e.path.indexOf('/');
        if (slash > 0 && exists(appDir.filePath(e.path.left(slash))) && !isRealDir(appDir.filePath(e.path.left(slash)))) {
            say(QStringLiteral("%1 of the cut-off install is no folder of the program: nothing is changed")
                    .arg(e.path.left(slash)),
                message);
            return Outcome::Failed;
        }
    }
    if (j.phase == Phase::Stage) {
        // The copies are inert beside the release before: a next run drops
        // what is left of them.
        if (!dropStaged(appDir, zad, j))
            say(QStringLiteral("the copies of release %1 cannot all be removed").arg(j.release));
        say(QStringLiteral("an install of release %1 was cut off before any file was replaced: nothing of it is "
                           "installed")
                .arg(j.release),
            message);
        return Outcome::RolledBack;
    }
    // From here files in place may be moved: only as the signed manifest
    // of the journal's release shows them, whatever the journal says.
    QVector<UpdManifest::Entry> manifest;
    quint64 manifestRelease = 0;
    QString error;
    if (!UpdManifest::load(zad.path(), configuredKey(appDir), manifest, &error, &manifestRelease)) {
        say(QStringLiteral("the cut-off install of release %1 cannot be checked: ").arg(j.release) + error
                + QStringLiteral(": nothing is changed"),
            message);
        return Outcome::Failed;
    }
    if (manifestRelease != j.release) {
        say(QStringLiteral("the journal names release %1, the signed manifest in zad release %2: nothing is changed")
                .arg(j.release)
                .arg(manifestRelease),
            message);
        return Outcome::Failed;
    }
    for (const JournalEntry &e : j.entries) {
        const UpdManifest::Entry *signedEntry = UpdManifest::find(manifest, e.path);
        if (!signedEntry || signedEntry->sha256 != e.sha256) {
            say(e.path + QStringLiteral(" of the journal is not in the signed manifest with this digest: nothing is "
                                        "changed"),
                message);
            return Outcome::Failed;
        }
    }
    if (j.phase == Phase::Back) {
        say(QStringLiteral("an install of release %1 was cut off while it was taken back").arg(j.release));
        return takeBack(appDir, zad, j, message);
    }
    const QString over = notOver(appDir, manifest, j.release);
    if (!over.isEmpty()) {
        say(QStringLiteral("the cut-off install of release %1 is not completed: ").arg(j.release) + over
                + QStringLiteral(": nothing is changed"),
            message);
        return Outcome::Failed;
    }
    // Commit, or done with its clean-up cut off: every file is checked again.
    say(QStringLiteral("an install of release %1 was cut off while its files were put in place").arg(j.release));
    const Outcome done = complete(appDir, zad, j, manifest, manifestRelease, message);
    if (done == Outcome::Completed)
        say(QStringLiteral("release %1 is completed: every file in place").arg(j.release), message);
    return done;
}

bool finishInterrupted(const QString &appDir, QString *message)
{
    Lock lock;
    if (!lock.acquire(appDir)) {
        say(QStringLiteral("the application folder cannot be locked: ") + appDir, message);
        return false;
    }
    const Outcome outcome = recover(appDir, message, false);
    return outcome != Outcome::Failed && outcome != Outcome::Unreadable;
}

int run(const QString &appDirPath)
{
    const QDir appDir(appDirPath);
    const QDir zad(appDir.filePath(QLatin1String(OwnFiles::kDownload)));
    const QString listPath = zad.filePath(QStringLiteral("verified.lst"));
    if (recover(appDir.path(), nullptr, true) == Outcome::Failed)
        return 1;
    if (!exists(listPath))
        return 0;
    if (!isRegular(listPath) || !isRealDir(zad.path())) {
        say(QStringLiteral("the list is not a regular file"));
        return 1;
    }
    const QByteArray publicKey = configuredKey(appDir);
    QVector<UpdManifest::Entry> manifest;
    QString error;
    quint64 release = 0;
    quint64 installed = 0;
    bool rebuilt = false;
    if (!UpdManifest::load(zad.path(), publicKey, manifest, &error, &release)) {
        qWarning("upd: %s: nothing is installed", qPrintable(error));
        return 1;
    }
    // Whoever signed it: installed, it would replace what the folder keeps.
    if (const UpdManifest::Entry *own = UpdManifest::holdsOwnFile(manifest)) {
        qWarning("upd: release %llu holds %s, a file the program folder keeps for itself: nothing is installed",
                 release, qPrintable(own->path));
        return 1;
    }
    if (!UpdManifest::installedRelease(appDir.path(), publicKey, &installed, &error, &rebuilt)) {
        qWarning("upd: %s: nothing is installed", qPrintable(error));
        return 1;
    }
    if (rebuilt) {
        qWarning("upd: the record of the installed release was missing, damaged or not that of the files in place: the files show release %llu",
                 installed);
        if (!recordRelease(appDir.path(), installed)) {
            qWarning("upd: the record of release %llu cannot be written: nothing is installed", installed);
            return 1;
        }
    }
    const QString notForward = UpdManifest::forwardOnly(release, installed);
    if (!notForward.isEmpty()) {
        // Nothing to do again with it: the list goes (and the marker of an
        // older upd's install of it), the programs stay.
        QFile::remove(listPath);
        if (release == installed)
            QFile::remove(zad.filePath(QStringLiteral("upd~installing")));
        qWarning("upd: %s: nothing is installed", qPrintable(notForward));
        return release == installed ? 0 : 1;
    }
    QVector<Item> items;
    if (!readList(listPath, items))
        return 1;
    return install(appDir, manifest, items, release, installed) ? 0 : 1;
}

} // namespace UpdInstall
