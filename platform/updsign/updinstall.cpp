#include "updinstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QVector>

#include "fscause.h"
#include "updmanifest.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The mount a path (not followed when a link) lies on, by its id; false,
// errno kept, when the file system cannot tell.
bool mountId(const QByteArray &path, int *id)
{
    alignas(struct file_handle) char room[sizeof(struct file_handle) + MAX_HANDLE_SZ];
    auto *handle = reinterpret_cast<struct file_handle *>(room);
    handle->handle_bytes = MAX_HANDLE_SZ;
    return ::name_to_handle_at(AT_FDCWD, path.constData(), handle, id, 0) == 0;
}

// Whether path (not followed when a link) is where a file system or a bind
// mount is mounted; false, errno kept, when that cannot be told.
bool mountRoot(const QString &path, bool *root)
{
    const QByteArray name = QFile::encodeName(path);
    struct statx sx;
    if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &sx) == 0) {
        if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
            *root = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
            return true;
        }
    } else if (errno != ENOSYS) {
        return false;
    }
    // A kernel before 5.8: another device than its folder's, or another
    // mount by its id (a folder bound from the same device).
    const QByteArray up = QFile::encodeName(QFileInfo(path).path());
    struct stat st, upSt;
    if (::lstat(name.constData(), &st) != 0 || ::stat(up.constData(), &upSt) != 0)
        return false;
    int id = 0;
    int upId = 0;
    *root = st.st_dev != upSt.st_dev || (mountId(name, &id) && mountId(up, &upId) && id != upId);
    return true;
}

// A folder of the application folder's own to write through: a folder, no
// link, nothing mounted on it (what is, may be anyone's folder); not so
// when that cannot be told.
bool ownFolder(const QString &path)
{
    bool root = true;
    return isRealDir(path) && mountRoot(path, &root) && !root;
}

// The folder of a path of the release ("" at the top).
QString folderOf(const QString &path)
{
    const int slash = path.indexOf('/');
    return slash > 0 ? path.left(slash) : QString();
}

// What a folder is not, once ownFolder() says no.
QString notOwnText(const QString &folder)
{
    return folder + QStringLiteral(" — не тека програми (посилання, точка монтування чи не тека)");
}

QString staged(const QString &dst) { return dst + QLatin1String(OwnFiles::kStaged); }
QString keptBefore(const QString &dst) { return dst + QLatin1String(OwnFiles::kKeptBefore); }

// The system's cause of the last rename, copy or write that failed. Read
// only through lastCause() after a step that clears it first.
int lastErrno = 0;

// ": " and that cause in words, or nothing when no call told one.
QString lastCause()
{
    return lastErrno ? QStringLiteral(": ") + causeText(lastErrno) : QString();
}

// Renames without Qt's fallback to copy and remove, which a kill could cut.
bool move(const QString &from, const QString &to)
{
    step();
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    lastErrno = errno;
    return false;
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

// False with errno set when not all of it could be written (a full disk).
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

void (*makingHook)(const QString &) = nullptr;

// A file made anew at path, owner-only while fill(fd, &mode) writes it
// (false with errno set), then given the mode fill chose (data unless it
// says otherwise) and flushed to disk; when that fails nothing of it
// stays, and lastErrno says why.
template <typename Fill>
bool makeFile(const QString &path, Fill fill)
{
    const int fd = createOwnerOnly(path);
    if (fd < 0) {
        lastErrno = errno;
        return false;
    }
    mode_t mode = kDataMode;
    bool ok = fill(fd, &mode);
    if (ok && makingHook)
        makingHook(path);
    ok = ok && ::fchmod(fd, mode) == 0 && flushed(fd);
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(QFile::encodeName(path).constData());
        lastErrno = err;
    }
    return ok;
}

// from copied anew to "to", with the mode of the file it replaces (a regular
// file, never what a link leads to), else the mode of its kind.
bool copyFile(const QString &from, const QString &to, const QString &replaced = QString())
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        lastErrno = errno;
        return false;
    }
    struct stat st;
    if (!replaced.isEmpty() && ::lstat(QFile::encodeName(replaced).constData(), &st) != 0) {
        lastErrno = errno;
        ::close(in);
        return false;
    }
    if (!replaced.isEmpty() && !S_ISREG(st.st_mode)) {
        lastErrno = S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
        ::close(in);
        return false;
    }
    const bool ok = makeFile(to, [&](int out, mode_t *mode) {
        char buffer[1 << 16];
        QByteArray head;
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            if (head.isEmpty())
                head = QByteArray(buffer, int(qMin<ssize_t>(n, 4)));
            if (!writeAll(out, buffer, size_t(n)))
                return false;
        }
        *mode = replaced.isEmpty() ? modeOfKind(head) : st.st_mode & 07777;
        return true;
    });
    ::close(in);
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
    return makeFile(fresh, [&](int fd, mode_t *) { return writeAll(fd, text.constData(), size_t(text.size())); })
           && move(fresh, path) && syncPath(QFileInfo(path).absolutePath());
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
// not yet in place). Without its staged copy it counts as in place only
// when it is read there with its signed digest. False, with why in words
// (or nothing said, lastErrno telling the cause), when it cannot be put in
// place.
bool commitEntry(const QDir &appDir, const JournalEntry &e, QString *why)
{
    const QString dst = appDir.filePath(e.path);
    const QString old = dst + QLatin1String(OwnFiles::kReplaced);
    const QString folder = folderOf(e.path);
    if (!folder.isEmpty() && !ownFolder(appDir.filePath(folder))) {
        *why = notOwnText(folder);
        return false;
    }
    if (!exists(staged(dst))) {
        if (isRegular(dst) && UpdManifest::sha256File(dst) == e.sha256)
            return true;
        *why = QStringLiteral("його підготовленої копії немає, а на місці не файл із підписаним вмістом");
        return false;
    }
    if (e.replacing && exists(dst)) {
        if (exists(old) && (exists(keptBefore(dst)) || !move(old, keptBefore(dst))))
            return false;
        if (!move(dst, old))
            return false;
    }
    return !exists(dst) && move(staged(dst), dst);
}

// Why a file of the install is not read in its place with its signed
// digest, in a folder of the program's own, or "": only so does it count
// as installed.
QString notInPlace(const QDir &appDir, const QVector<JournalEntry> &entries)
{
    for (const JournalEntry &e : entries) {
        const QString folder = folderOf(e.path);
        if (!folder.isEmpty() && !ownFolder(appDir.filePath(folder)))
            return notOwnText(folder);
        const QString dst = appDir.filePath(e.path);
        if (!isRegular(dst) || UpdManifest::sha256File(dst) != e.sha256)
            return e.path + QStringLiteral(" на місці не той, що підписано");
    }
    return QString();
}

// toCommit put in place, then every file of the install read there; why
// not, in words, or "".
QString putInPlace(const QDir &appDir, const QVector<JournalEntry> &toCommit, const QVector<JournalEntry> &all)
{
    for (const JournalEntry &e : toCommit) {
        lastErrno = 0;
        QString why;
        if (!commitEntry(appDir, e, &why))
            return QStringLiteral("не вдалося поставити %1 на місце").arg(e.path)
                   + (why.isEmpty() ? lastCause() : QStringLiteral(": ") + why);
    }
    // Installed is what the folder shows, whatever was moved meanwhile.
    return notInPlace(appDir, all);
}

// commitEntry backwards, each step again from where a kill left it. A file
// the install never replaced (untouched: its staged copy gone, the file
// before still in place) stays where it is.
bool takeBackEntry(const QDir &appDir, const JournalEntry &e, bool untouched)
{
    const QString dst = appDir.filePath(e.path);
    const QString old = dst + QLatin1String(OwnFiles::kReplaced);
    if (!untouched && !exists(staged(dst)) && exists(dst) && !move(dst, staged(dst)))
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

QString ownFileText(quint64 release, const QString &path)
{
    return QStringLiteral("випуск %1 містить %2 — файл, який тека програми тримає для себе: нічого не встановлено")
        .arg(release)
        .arg(path);
}

QString releaseBefore(const Journal &j)
{
    return j.from ? QStringLiteral("випуск %1").arg(j.from) : QStringLiteral("попередній випуск");
}

QByteArray configuredKey(const QDir &appDir)
{
    return QSettings(appDir.filePath(QLatin1String(OwnFiles::kSettings)), QSettings::IniFormat)
        .value(QStringLiteral("UPDATER/PUBLIC_KEY"))
        .toString()
        .toLatin1();
}

// The release before, as its kept signed manifest names it, while the
// install has not yet kept its own: what an entry the install never
// replaced still holds.
struct Before {
    QVector<UpdManifest::Entry> manifest;
    bool known = false;
    Before(const QDir &appDir, const Journal &j)
    {
        quint64 release = 0;
        known = j.from > 0 && UpdManifest::loadKept(appDir.path(), configuredKey(appDir), manifest, &release)
                && release == j.from;
    }
    // The entry's staged copy gone before it was put in place: the file
    // there holds the content of the release before, not the signed one.
    bool untouched(const QDir &appDir, const JournalEntry &e) const
    {
        const QString dst = appDir.filePath(e.path);
        const UpdManifest::Entry *was = known && e.replacing ? UpdManifest::find(manifest, e.path) : nullptr;
        if (!was || exists(staged(dst)) || !isRegular(dst))
            return false;
        const QByteArray held = UpdManifest::sha256File(dst);
        return held == was->sha256 && held != e.sha256;
    }
};

// Why an entry cannot be taken back, or "": a file in place is moved away
// only when it holds the signed content this install put there (the
// caller checked the journal's digests against the signed manifest), and
// only when what it replaced is there to go back; nothing is moved through
// a folder that is no longer the program's own.
QString takeBackRefused(const QDir &appDir, const JournalEntry &e, const Before &before)
{
    const QString folder = folderOf(e.path);
    if (!folder.isEmpty() && exists(appDir.filePath(folder)) && !ownFolder(appDir.filePath(folder)))
        return notOwnText(folder);
    if (before.untouched(appDir, e))
        return QString();
    const QString dst = appDir.filePath(e.path);
    const bool stagedThere = exists(staged(dst));
    if (!stagedThere && exists(dst) && (!isRegular(dst) || UpdManifest::sha256File(dst) != e.sha256))
        return e.path + QStringLiteral(" на місці — не той файл, який поставило це встановлення");
    if (e.replacing && (!stagedThere || !exists(dst)) && !exists(dst + QLatin1String(OwnFiles::kReplaced)))
        return e.path + QStringLiteral(": файлу, який він замінив, немає, щоб повернути його");
    return QString();
}

Outcome takeBack(const QDir &appDir, const QDir &zad, Journal &j, QString *message)
{
    const Before before(appDir, j);
    QVector<bool> untouched;
    for (const JournalEntry &e : j.entries) {
        const QString refused = takeBackRefused(appDir, e, before);
        if (!refused.isEmpty()) {
            say(QStringLiteral("випуск %1 не можна відкотити: ").arg(j.release) + refused, message);
            return Outcome::Failed;
        }
        untouched << before.untouched(appDir, e);
    }
    if (j.phase != Phase::Back && !writeJournal(zad, j, Phase::Back)) {
        say(QStringLiteral("випуск %1 не можна відкотити: журнал встановлення не вдалося записати").arg(j.release), message);
        return Outcome::Failed;
    }
    for (int i = j.entries.size() - 1; i >= 0; --i) {
        if (!takeBackEntry(appDir, j.entries[i], untouched[i])) {
            say(QStringLiteral("%1 не вдалося повернути таким, яким він був до випуску %2")
                    .arg(j.entries[i].path)
                    .arg(j.release),
                message);
            return Outcome::Failed;
        }
    }
    // Every file as before, its copy staged again: from here on dropping
    // the copies is all that is left.
    if (!syncFolders(appDir, j) || !writeJournal(zad, j, Phase::Stage) || !removeFile(zad.filePath(kStagedMarker))) {
        say(QStringLiteral("випуск %1 не можна відкотити: журнал встановлення не вдалося записати").arg(j.release), message);
        return Outcome::Failed;
    }
    if (!dropStaged(appDir, zad, j))
        say(QStringLiteral("не всі копії випуску %1 вдалося прибрати").arg(j.release));
    say(QStringLiteral("нічого з випуску %1 не встановлено: %2 на місці цілим").arg(j.release).arg(releaseBefore(j)),
        message);
    return Outcome::RolledBack;
}

// Why the release cannot be completed, or "": every staged copy and every
// file already in place checked again against what was signed.
QString completionRefused(const QDir &appDir, const Journal &j, const QVector<UpdManifest::Entry> &manifest,
                          quint64 manifestRelease)
{
    if (manifestRelease != j.release)
        return QStringLiteral("підписаний маніфест у zad — не маніфест випуску %1").arg(j.release);
    for (const JournalEntry &e : j.entries) {
        const UpdManifest::Entry *signedEntry = UpdManifest::find(manifest, e.path);
        if (!signedEntry || signedEntry->sha256 != e.sha256)
            return e.path + QStringLiteral(" немає в підписаному маніфесті з цією контрольною сумою");
        const QString folder = folderOf(e.path);
        if (!folder.isEmpty() && !ownFolder(appDir.filePath(folder)))
            return notOwnText(folder);
        const QString dst = appDir.filePath(e.path);
        const bool inPlace = !exists(staged(dst));
        const QString file = inPlace ? dst : staged(dst);
        if (!isRegular(file) || UpdManifest::sha256File(file) != e.sha256)
            return inPlace ? e.path + QStringLiteral(" на місці не відповідає своїй контрольній сумі")
                           : QStringLiteral("підготовлена копія ") + e.path + QStringLiteral(" не відповідає своїй контрольній сумі");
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
    const QString failed = putInPlace(appDir, j.entries, j.entries);
    if (!failed.isEmpty()) {
        say(QStringLiteral("випуск %1 не встановлено: ").arg(j.release) + failed, message);
        return takeBack(appDir, zad, j, message);
    }
    if (!syncFolders(appDir, j) || !keepManifest(appDir, zad) || !recordRelease(appDir.path(), j.release)) {
        say(QStringLiteral("запис про випуск %1 не вдалося записати").arg(j.release), message);
        return takeBack(appDir, zad, j, message);
    }
    // Whatever happens to the journal now, the release is in and recorded:
    // a run that finds it checks, finds every file in place, and cleans up.
    writeJournal(zad, j, Phase::Done);
    finish(appDir, zad, j);
    return Outcome::Completed;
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
        return QStringLiteral("випуск %1 старіший за випуск %2 на місці").arg(release).arg(before);
    return QString();
}

// The whole list, or false (why in *said) when any line is not in the one
// exact format.
bool readList(const QString &path, QVector<Item> &out, QStringList *said)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *said << QStringLiteral("список не прочитано (%1): нічого не встановлено").arg(FsCause::text(errno, true));
        return false;
    }
    static const QRegularExpression line(QStringLiteral("^([0-9a-f]{64}) (\\S+)$"));
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // The file ends with a line feed: the empty piece after it is no line.
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break;
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(lines[i]));
        if (!m.hasMatch() || !UpdManifest::validPath(m.captured(2)) || lines[i].contains('\0')) {
            *said << QStringLiteral("рядок %1 списку не \"<sha256> <шлях>\": нічого не встановлено").arg(i + 1);
            return false;
        }
        out.push_back({m.captured(1).toLatin1(), m.captured(2)});
    }
    return true;
}

// Why a folder that the install would write or remove through is a link or
// a mount point, or "": zad itself, and every folder of the signed list, in
// the application folder and in zad. Through either the install would
// change files wherever it leads.
QString foreignOnPath(const QDir &appDir, const QVector<UpdManifest::Entry> &manifest)
{
    const QString zadName = QLatin1String(OwnFiles::kDownload);
    QStringList names{zadName};
    for (const UpdManifest::Entry &e : manifest) {
        const QString folder = folderOf(e.path);
        if (!folder.isEmpty()) {
            for (const QString &name : {folder, zadName + '/' + folder})
                if (!names.contains(name))
                    names << name;
        }
    }
    for (const QString &name : names) {
        const QString refused = foreignFolder(appDir.path(), name);
        if (!refused.isEmpty())
            return refused;
    }
    return QString();
}

// What run() would do with zad, decided before anything changes.
struct Plan {
    QVector<UpdManifest::Entry> manifest;
    QVector<Item> items;
    quint64 release; // set by the manifest's load before anything reads it
    quint64 installed; // set with rebuilt, and read only when that is
    bool rebuilt = false; // the record must be written again
    Journal j;            // the files to put in place, the folders to make
};

// Older: a release before the one in place, never installed again.
enum class Verdict { Install, AlreadyIn, Older, Refused };

// The release of zad's signed manifest judged whole against the folder as
// it stands, touching nothing; what upd will say goes to *said in order.
// upd acts on it, and the updater asks it before it promises a release.
Verdict judgeZad(const QDir &appDir, Plan &p, QStringList *said)
{
    const QDir zad(appDir.filePath(QLatin1String(OwnFiles::kDownload)));
    const QString listPath = zad.filePath(QStringLiteral("verified.lst"));
    const QString nothing = QStringLiteral(": нічого не встановлено");
    const auto refused = [&](const QString &why) {
        *said << why;
        return Verdict::Refused;
    };
    QString link = foreignOnPath(appDir, {});
    if (!link.isEmpty())
        return refused(link + nothing);
    if (!isRegular(listPath) || !isRealDir(zad.path()))
        return refused(QStringLiteral("список — не звичайний файл") + nothing);
    const QByteArray publicKey = configuredKey(appDir);
    QString error, errorUk;
    if (!UpdManifest::load(zad.path(), publicKey, p.manifest, &error, &p.release, &errorUk))
        return refused(errorUk + nothing);
    // Whoever signed it: installed, it would replace what the folder keeps.
    if (const UpdManifest::Entry *own = UpdManifest::holdsOwnFile(p.manifest))
        return refused(ownFileText(p.release, own->path));
    link = foreignOnPath(appDir, p.manifest);
    if (!link.isEmpty())
        return refused(link + nothing);
    if (!UpdManifest::installedRelease(appDir.path(), publicKey, &p.installed, &error, &p.rebuilt, nullptr, &errorUk))
        return refused(errorUk + nothing);
    const QString notForward = UpdManifest::forwardOnly(p.release, p.installed, true);
    if (!notForward.isEmpty()) {
        *said << notForward + nothing;
        return p.release == p.installed ? Verdict::AlreadyIn : Verdict::Older;
    }
    if (!readList(listPath, p.items, said))
        return Verdict::Refused;
    Journal &j = p.j;
    j.release = p.release;
    j.from = p.installed;
    bool ok = !p.items.isEmpty();
    QSet<QString> seen;
    // Each file of the list: in place already, or fetched as signed.
    for (const Item &item : p.items) {
        const UpdManifest::Entry *signedEntry = UpdManifest::find(p.manifest, item.path);
        const QString src = zad.filePath(item.path);
        const QString dst = appDir.filePath(item.path);
        const int slash = item.path.indexOf('/');
        const QString folder = slash > 0 ? item.path.left(slash) : QString();
        QString refusal;
        bool inPlace = false;
        if (seen.contains(item.path))
            refusal = QStringLiteral("%1 указано двічі");
        else if (!signedEntry || signedEntry->sha256 != item.sha256)
            refusal = QStringLiteral("%1 немає в підписаному маніфесті з цією контрольною сумою");
        else if (!folder.isEmpty() && exists(appDir.filePath(folder)) && !isRealDir(appDir.filePath(folder)))
            refusal = QStringLiteral("%1: на місці його теки в теці програми не тека");
        // In place already (as the release before had it, or an older upd
        // cut off in its clean-up left it): nothing to do, and zad need not
        // hold it, nor its folder.
        else if (isRegular(dst) && UpdManifest::sha256File(dst) == item.sha256)
            inPlace = true;
        else if (!folder.isEmpty() && !isRealDir(zad.filePath(folder)))
            refusal = QStringLiteral("%1 лежить не в теці в zad");
        // Only a regular file: a link would make a later write (a log) land
        // wherever it points; a folder could replace a folder of the program.
        else if (!isRegular(src))
            refusal = QStringLiteral("%1 — не звичайний файл");
        else if (UpdManifest::sha256File(src) != item.sha256)
            refusal = QStringLiteral("%1 не відповідає своїй контрольній сумі");
        else if (isRealDir(dst) || isRealDir(dst + QLatin1String(OwnFiles::kReplaced)))
            refusal = QStringLiteral("на місці %1 стоїть тека");
        // What it replaces gives its mode: only a file of the folder's own.
        else if (exists(dst) && !isRegular(dst))
            refusal = QStringLiteral("на місці %1 стоїть не звичайний файл (посилання, пристрій чи канал)");
        if (!refusal.isEmpty()) {
            *said << refusal.arg(item.path);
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
    for (const UpdManifest::Entry &e : p.manifest) {
        const QString dst = appDir.filePath(e.path);
        if (e.path != QLatin1String(OwnFiles::kUpd) && !seen.contains(e.path)
            && (!isRegular(dst) || UpdManifest::sha256File(dst) != e.sha256)) {
            *said << QStringLiteral("%1 немає ні в списку, ні на місці з підписаним вмістом").arg(e.path);
            ok = false;
        }
    }
    if (p.items.isEmpty())
        *said << QStringLiteral("список не називає жодного файлу");
    if (!ok)
        return refused(QStringLiteral("нічого з випуску %1 не встановлено").arg(p.release));
    return Verdict::Install;
}

// Installs the release judged, whole or not at all.
bool install(const QDir &appDir, Plan &p)
{
    const QDir zad(appDir.filePath(QLatin1String(OwnFiles::kDownload)));
    Journal &j = p.j;
    const quint64 release = p.release;
    const QVector<UpdManifest::Entry> &manifest = p.manifest;
    const QString nothing = QStringLiteral("нічого з випуску %1 не встановлено").arg(release);
    if (j.entries.isEmpty()) {
        if (!keepManifest(appDir, zad) || !recordRelease(appDir.path(), release)) {
            say(QStringLiteral("випуск %1 на місці, але запис про нього не вдалося записати").arg(release));
            return false;
        }
        removeFile(zad.filePath(QStringLiteral("verified.lst")));
        removeFile(zad.filePath(QStringLiteral("upd~installing")));
        return true;
    }
    lastErrno = 0;
    if (!removeFile(zad.filePath(kStagedMarker)) || !writeJournal(zad, j, Phase::Stage)) {
        say(QStringLiteral("не вдалося записати журнал встановлення") + lastCause() + QStringLiteral(": ") + nothing);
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
        // Whatever the umask: a folder others may write into would let them
        // put a library where the programs load theirs.
        if (!makeFolder(appDir.filePath(folder)))
            return giveUp(QStringLiteral("не вдалося створити теку %1: ").arg(folder) + causeText(errno));
    }
    for (const JournalEntry &e : j.entries) {
        const QString dst = appDir.filePath(e.path);
        const QString copy = staged(dst);
        // Left by a run that never got this far: neither is of this install.
        if (!removeFile(copy) || !removeFile(keptBefore(dst)))
            return giveUp(QStringLiteral("не вдалося звільнити місце поруч із %1").arg(e.path));
        step();
        const QString fetched = zad.filePath(e.path);
        const QString copyFailed = QStringLiteral("не вдалося зробити перевірену копію %1 поруч із його місцем: ").arg(e.path);
        if (!copyFile(fetched, copy, e.replacing ? dst : QString()))
            return giveUp(copyFailed + causeText(lastErrno));
        // The copy is what goes in place: the check counts for it, not for zad.
        if (UpdManifest::sha256File(copy) != e.sha256)
            return giveUp(copyFailed + QStringLiteral("копія не збігається з підписаним вмістом"));
    }
    lastErrno = 0;
    if (!syncFolders(appDir, j) || !writeDurably(zad.filePath(kStagedMarker), "staged\n")
        || !writeJournal(zad, j, Phase::Commit)) {
        const QString cause = lastCause();
        removeFile(zad.filePath(kStagedMarker));
        return giveUp(QStringLiteral("не вдалося записати журнал встановлення") + cause);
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

void setMakingHook(void (*hook)(const QString &path))
{
    makingHook = hook;
}

int createOwnerOnly(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  S_IRUSR | S_IWUSR);
}

unsigned modeOfKind(const QByteArray &head)
{
    return head.startsWith(QByteArray("\x7f" "ELF", 4)) || head.startsWith("#!") ? kProgramMode : kDataMode;
}

bool makeFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Never wider than 0755 while it is made: the umask only narrows it,
    // and it is widened to 0755 on the folder itself, never through a link.
    if (::mkdir(name.constData(), kFolderMode) != 0)
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fchmod(fd, kFolderMode) == 0;
    const int err = errno;
    if (fd >= 0)
        ::close(fd);
    errno = err;
    return ok;
}

QString foreignFolder(const QString &appDir, const QString &name)
{
    const QString path = QDir(appDir).filePath(name);
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("%1 у теці програми — посилання на %2, а не тека: через нього змінилися б файли поза "
                              "текою програми. Поставте на його місце теку")
            .arg(name, info.symLinkTarget());
    if (!info.isDir())
        return QString();
    bool root = false;
    if (!mountRoot(path, &root))
        return QStringLiteral("не вдалося перевірити, чи на %1 у теці програми нічого не змонтовано (%2)")
            .arg(name, causeText(errno, true));
    if (root)
        return QStringLiteral("на %1 у теці програми змонтовано іншу теку чи файлову систему: через неї змінилися б "
                              "файли поза текою програми. Відмонтуйте її, щоб %1 була текою програми")
            .arg(name);
    return QString();
}

bool fileId(const QString &path, FileId *id)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *id = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
}

namespace {

FileId idOf(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

// The folder open as fd and every folder above it, up to the root, as the
// system reaches them through "..": the path's text plays no part.
bool foldersUp(int fd, QVector<FileId> *chain)
{
    for (;;) {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            break;
        // The root is its own parent.
        if (chain->contains(idOf(st))) {
            ::close(fd);
            return true;
        }
        *chain << idOf(st);
        const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        fd = up;
        errno = err;
        if (fd < 0)
            return false;
    }
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
}

// The folder open as fd (at path) or a folder under it, never through a
// link, that is one of chain; a folder met twice (mounted inside itself) is
// walked once. False, with the folder and errno, when one cannot be read.
bool findAmong(int fd, const QString &path, const QVector<FileId> &chain, QSet<QPair<quint64, quint64>> *seen,
               QString *found, QString *unread)
{
    struct stat st;
    DIR *dir = ::fdopendir(fd);
    if (!dir || ::fstat(fd, &st) != 0) {
        const int err = errno;
        dir ? ::closedir(dir) : ::close(fd);
        errno = err;
        *unread = path;
        return false;
    }
    const FileId id = idOf(st);
    if (chain.contains(id))
        *found = path;
    if (!found->isEmpty() || seen->contains({id.dev, id.ino})) {
        ::closedir(dir);
        return true;
    }
    seen->insert({id.dev, id.ino});
    bool ok = true;
    while (found->isEmpty()) {
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e) {
            ok = errno == 0;
            if (!ok)
                *unread = path;
            break;
        }
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const int sub = ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        // Not a folder (a link among them), or gone meanwhile.
        if (sub < 0 && (err == ENOTDIR || err == ELOOP || err == ENOENT))
            continue;
        const QString subPath = path + QLatin1Char('/') + QFile::decodeName(name);
        if (sub < 0) {
            *unread = subPath;
            errno = err;
            ok = false;
            break;
        }
        ok = findAmong(sub, subPath, chain, seen, found, unread);
        if (!ok)
            break;
    }
    const int err = errno;
    ::closedir(dir);
    errno = err;
    return ok;
}

// Why releaseFolder cannot be installed from where it is, or "": it is no
// folder, or it is, or lies inside, the application folder by whatever path
// it is named (a bind mount, a link, "..") — the very place the install
// empties and fills. Known by device and inode: the release folder's own
// folders up to the root against every folder of the application folder.
QString placeRefused(const QString &appDir, const QString &releaseFolder)
{
    const int fd = ::open(QFile::encodeName(releaseFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        return releaseFolder + QStringLiteral(": такої теки немає");
    QVector<FileId> chain;
    if (fd < 0 || !foldersUp(fd, &chain))
        return releaseFolder + QStringLiteral(": не вдалося перевірити, чи тека не лежить у теці програми (%1)")
                                   .arg(causeText(errno, true));
    const int app = ::open(QFile::encodeName(appDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QSet<QPair<quint64, quint64>> seen;
    QString found, unread = appDir;
    if (app < 0 || !findAmong(app, appDir, chain, &seen, &found, &unread))
        return QStringLiteral("теку %1 не вдалося переглянути (%2): не видно, чи %3 не лежить у теці програми")
            .arg(unread, causeText(errno, true), releaseFolder);
    if (!found.isEmpty())
        return releaseFolder + QStringLiteral(" лежить у теці програми %1: покладіть випуск в іншу теку").arg(appDir);
    return QString();
}

} // namespace

int installFrom(const QString &appDirPath, const QString &releaseFolder)
{
    const QDir appDir(appDirPath);
    const QDir source(releaseFolder);
    const QDir zad(appDir.filePath(QLatin1String(OwnFiles::kDownload)));
    const QString nothing = QStringLiteral(": нічого не встановлено");
    const QString refused = placeRefused(appDirPath, releaseFolder);
    if (!refused.isEmpty()) {
        say(refused + nothing);
        return 1;
    }
    // The bytes checked are the bytes copied into zad: read once.
    QByteArray listText, sigText;
    QVector<UpdManifest::Entry> manifest;
    QString error, errorUk;
    quint64 release = 0;
    if (!UpdManifest::readSmall(source.filePath(UpdManifest::kListName), &listText)
        || !UpdManifest::readSmall(source.filePath(UpdManifest::kSignatureName), &sigText)) {
        say(releaseFolder + QStringLiteral(": немає manifest.lst і manifest.sig (звичайних файлів до 1 МБ)") + nothing);
        return 1;
    }
    if (!UpdManifest::verify(listText, sigText, configuredKey(appDir), &error, &errorUk)
        || !UpdManifest::parse(listText, manifest, &error, &release, &errorUk)) {
        say(releaseFolder + QStringLiteral(": ") + errorUk + nothing);
        return 1;
    }
    if (const UpdManifest::Entry *own = UpdManifest::holdsOwnFile(manifest)) {
        say(ownFileText(release, own->path));
        return 1;
    }
    // zad and the release's folders are written into: never through a link.
    const QString link = foreignOnPath(appDir, manifest);
    if (!link.isEmpty()) {
        say(link + nothing);
        return 1;
    }
    // What is in zad is replaced: a cut-off install is gone on with first.
    if (recover(appDir.path(), nullptr, true) == Outcome::Failed)
        return 1;
    // Judged whole before anything changes: its order against the release
    // in place, known from the files...
    quint64 installed = 0;
    if (!UpdManifest::installedRelease(appDir.path(), configuredKey(appDir), &installed, &error, nullptr, nullptr,
                                       &errorUk)) {
        say(errorUk + nothing);
        return 1;
    }
    const QString notForward = UpdManifest::forwardOnly(release, installed, true);
    if (!notForward.isEmpty()) {
        say(notForward + nothing);
        return release == installed ? 0 : 1;
    }
    // ...and every file of it as signed, upd too.
    for (const UpdManifest::Entry &e : manifest) {
        const QString from = source.filePath(e.path);
        if (!isRegular(from) || UpdManifest::sha256File(from) != e.sha256) {
            say(e.path + QStringLiteral(" у теці випуску — не той файл, що підписано") + nothing);
            return 1;
        }
    }
    // Into zad as the updater leaves a release it fetched, upd listed with
    // the rest: it goes in place with them or not at all.
    QByteArray verified;
    lastErrno = 0;
    // zad and its folders as the updater makes them: 0755 whatever the umask.
    const auto folderThere = [](const QString &path) {
        if (isRealDir(path) || makeFolder(path))
            return true;
        lastErrno = errno;
        return false;
    };
    bool ok = folderThere(zad.path());
    for (int i = 0; ok && i < manifest.size(); ++i) {
        const UpdManifest::Entry &e = manifest[i];
        const QString copy = zad.filePath(e.path);
        const QString folder = folderOf(e.path);
        ok = (folder.isEmpty() || folderThere(zad.filePath(folder))) && removeFile(copy)
             && copyFile(source.filePath(e.path), copy)
             && UpdManifest::sha256File(copy) == e.sha256;
        verified += e.sha256 + ' ' + e.path.toLatin1() + '\n';
    }
    ok = ok && writeDurably(zad.filePath(UpdManifest::kListName), listText)
         && writeDurably(zad.filePath(UpdManifest::kSignatureName), sigText)
         && writeDurably(zad.filePath(QStringLiteral("verified.lst")), verified);
    if (!ok) {
        say(QStringLiteral("випуск %1 не вдалося скопіювати в %2").arg(release).arg(zad.path()) + lastCause() + nothing);
        return 1;
    }
    return run(appDir.path());
}

QString causeText(int err, bool reading)
{
    return FsCause::text(err, reading);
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
    QString error, errorUk;
    if (!UpdManifest::load(zad.path(), configuredKey(appDir), manifest, &error, &release, &errorUk)) {
        say(QStringLiteral("журнал встановлення не читається, а випуск не визначити: ") + errorUk, message);
        return Outcome::Failed;
    }
    quint64 recorded = 0;
    QString recordError, recordErrorUk;
    bool unread = false;
    const bool known = UpdManifest::installedRelease(appDir.path(), configuredKey(appDir), &recorded, &recordError,
                                                     nullptr, &unread, &recordErrorUk);
    if (unread) {
        // A failed read is no answer: the next run asks again.
        say(QStringLiteral("журнал встановлення не читається, а ") + recordErrorUk + QStringLiteral(": нічого не змінено"),
            message);
        return Outcome::Failed;
    }
    if (known && recorded > release) {
        say(QStringLiteral("журнал встановлення не читається і не називає встановлення випуску %1 на місці "
                           "чи новішого: нічого не змінено")
                .arg(recorded),
            message);
        return Outcome::Failed;
    }
    Journal j; // what is found, as a journal of the steps left
    j.release = release;
    for (const UpdManifest::Entry &e : manifest) {
        // upd goes with the release only where its copy was staged.
        if (e.path == QLatin1String(OwnFiles::kUpd) && !exists(staged(appDir.filePath(e.path))))
            continue;
        const QString folder = folderOf(e.path);
        if (!folder.isEmpty() && exists(appDir.filePath(folder)) && !ownFolder(appDir.filePath(folder))) {
            say(notOwnText(folder) + QStringLiteral(": нічого не змінено"), message);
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
                say(QStringLiteral("копію %1 не вдалося прибрати").arg(e.path), message);
                return false;
            }
        if (!setAside()) {
            say(QStringLiteral("журнал встановлення, що не читається, не вдалося відкласти"), message);
            return false;
        }
        return true;
    };
    if (known && recorded == release && !exists(zad.filePath(kStagedMarker))) {
        // Recorded: the release went in whole before its clean-up was cut off.
        if (!dropCopies())
            return Outcome::Failed;
        say(QStringLiteral("випуск %1 встановлено; журнал його прибирання, що не читається, збережено як %2")
                .arg(release)
                .arg(aside),
            message);
        return Outcome::Completed;
    }
    if (!exists(zad.filePath(kStagedMarker))) {
        // Before the first file was replaced: only the copies go.
        if (!dropCopies())
            return Outcome::Failed;
        say(QStringLiteral("журнал перерваного встановлення випуску %1 не читався і збережений як %2; жоден "
                           "файл не було замінено: нічого з випуску не встановлено")
                .arg(release)
                .arg(aside),
            message);
        return Outcome::RolledBack;
    }
    // Every copy was staged: never over a newer release or one not known.
    const QString over = notOver(appDir, manifest, release);
    if (!over.isEmpty()) {
        say(QStringLiteral("журнал встановлення не читається, і випуск %1 не завершено: ").arg(release) + over
                + QStringLiteral(": нічого не змінено"),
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
                refused = QStringLiteral("підготовлена копія %1 не відповідає своїй контрольній сумі");
            toCommit << e;
        } else if (!isRegular(dst) || UpdManifest::sha256File(dst) != e.sha256) {
            refused = QStringLiteral("%1 немає ні серед підготовлених копій, ні на місці з підписаним вмістом");
        }
        if (!refused.isEmpty()) {
            say(QStringLiteral("журнал встановлення не читається, а ") + refused.arg(e.path)
                    + QStringLiteral(": випуск %1 не можна ні завершити, ні відкотити; нічого не змінено")
                          .arg(release),
                message);
            return Outcome::Failed;
        }
    }
    const QString failed = putInPlace(appDir, toCommit, j.entries);
    if (!failed.isEmpty()) {
        say(QStringLiteral("випуск %1 не завершено: ").arg(release) + failed, message);
        return Outcome::Failed;
    }
    if (!syncFolders(appDir, j) || !keepManifest(appDir, zad) || !recordRelease(appDir.path(), release)) {
        say(QStringLiteral("запис про випуск %1 не вдалося записати").arg(release), message);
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
    say(QStringLiteral("журнал перерваного встановлення випуску %1 не читався і збережений як %2; усі копії "
                       "було підготовлено: випуск %1 завершено")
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
    if (!ownFolder(zad.path())) {
        say(notOwnText(QLatin1String(OwnFiles::kDownload)) + QStringLiteral(": перерване встановлення залишено як є"),
            message);
        return Outcome::Failed;
    }
    // What stands there decides damaged; a failed open or read is no answer:
    // the next run reads it again.
    const bool fileOfItsKind = isRegular(path) && info.size() <= (1 << 22);
    QByteArray text;
    if (fileOfItsKind) {
        const bool read = f.open(QIODevice::ReadOnly) && (text = f.readAll(), f.error() == QFileDevice::NoError);
        if (!read) {
            say(QStringLiteral("журнал перерваного встановлення зараз не прочитати (%1): нічого не змінено")
                    .arg(f.errorString()),
                message);
            return Outcome::Failed;
        }
        f.close();
    }
    if (!fileOfItsKind || !parseJournal(text, j)) {
        if (repairUnreadable)
            return recoverWithoutJournal(appDir, zad, message);
        say(QStringLiteral("журнал перерваного встановлення не читається: у теці можуть бути файли двох "
                           "випусків, доки upd не завершить випуск або не відкотить його"),
            message);
        return Outcome::Unreadable;
    }
    // The files named are moved and removed below: never through a link.
    for (const JournalEntry &e : j.entries) {
        const QString folder = folderOf(e.path);
        if (!folder.isEmpty() && exists(appDir.filePath(folder)) && !ownFolder(appDir.filePath(folder))) {
            say(notOwnText(folder + QStringLiteral(" перерваного встановлення")) + QStringLiteral(": нічого не змінено"),
                message);
            return Outcome::Failed;
        }
    }
    if (j.phase == Phase::Stage) {
        // The copies are inert beside the release before: a next run drops
        // what is left of them.
        if (!dropStaged(appDir, zad, j))
            say(QStringLiteral("не всі копії випуску %1 вдалося прибрати").arg(j.release));
        say(QStringLiteral("встановлення випуску %1 перервалося до заміни першого файлу: нічого з нього не "
                           "встановлено")
                .arg(j.release),
            message);
        return Outcome::RolledBack;
    }
    // From here files in place may be moved: only as the signed manifest
    // of the journal's release shows them, whatever the journal says.
    QVector<UpdManifest::Entry> manifest;
    quint64 manifestRelease = 0;
    QString error, errorUk;
    if (!UpdManifest::load(zad.path(), configuredKey(appDir), manifest, &error, &manifestRelease, &errorUk)) {
        say(QStringLiteral("перерване встановлення випуску %1 не перевірити: ").arg(j.release) + errorUk
                + QStringLiteral(": нічого не змінено"),
            message);
        return Outcome::Failed;
    }
    if (manifestRelease != j.release) {
        say(QStringLiteral("журнал називає випуск %1, а підписаний маніфест у zad — випуск %2: нічого не змінено")
                .arg(j.release)
                .arg(manifestRelease),
            message);
        return Outcome::Failed;
    }
    for (const JournalEntry &e : j.entries) {
        const UpdManifest::Entry *signedEntry = UpdManifest::find(manifest, e.path);
        if (!signedEntry || signedEntry->sha256 != e.sha256) {
            say(e.path + QStringLiteral(" із журналу немає в підписаному маніфесті з цією контрольною сумою: нічого "
                                        "не змінено"),
                message);
            return Outcome::Failed;
        }
    }
    if (j.phase == Phase::Back) {
        say(QStringLiteral("встановлення випуску %1 перервалося під час відкату").arg(j.release));
        return takeBack(appDir, zad, j, message);
    }
    const QString over = notOver(appDir, manifest, j.release);
    if (!over.isEmpty()) {
        say(QStringLiteral("перерване встановлення випуску %1 не завершено: ").arg(j.release) + over
                + QStringLiteral(": нічого не змінено"),
            message);
        return Outcome::Failed;
    }
    // Commit, or done with its clean-up cut off: every file is checked again.
    say(QStringLiteral("встановлення випуску %1 перервалося, коли його файли ставилися на місце").arg(j.release));
    const Outcome done = complete(appDir, zad, j, manifest, manifestRelease, message);
    if (done == Outcome::Completed)
        say(QStringLiteral("випуск %1 завершено: усі файли на місці").arg(j.release), message);
    return done;
}

bool finishInterrupted(const QString &appDir, QString *message)
{
    Lock lock;
    if (!lock.acquire(appDir)) {
        say(QStringLiteral("теку програми не вдалося заблокувати: ") + appDir, message);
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
    const QString nothing = QStringLiteral(": нічого не встановлено");
    // Through a linked zad even its journal is not gone on with.
    const QString link = foreignOnPath(appDir, {});
    if (!link.isEmpty() && (exists(listPath) || exists(zad.filePath(kJournalName)))) {
        say(link + nothing);
        return 1;
    }
    if (recover(appDir.path(), nullptr, true) == Outcome::Failed)
        return 1;
    if (!exists(listPath))
        return 0;
    Plan plan;
    QStringList said;
    const Verdict verdict = judgeZad(appDir, plan, &said);
    if (plan.rebuilt)
        say(QStringLiteral("запис про встановлений випуск був відсутній, пошкоджений або не відповідав файлам у теці: "
                           "файли показують випуск %1")
                .arg(plan.installed));
    for (const QString &line : said)
        say(line);
    if (plan.rebuilt && !recordRelease(appDir.path(), plan.installed)) {
        say(QStringLiteral("запис про випуск %1 не вдалося записати").arg(plan.installed) + nothing);
        return 1;
    }
    if (verdict == Verdict::AlreadyIn || verdict == Verdict::Older) {
        // Nothing to do again with it: the list goes (and the marker of an
        // older upd's install of it), the programs stay.
        QFile::remove(listPath);
        if (verdict == Verdict::AlreadyIn)
            QFile::remove(zad.filePath(QStringLiteral("upd~installing")));
        return verdict == Verdict::AlreadyIn ? 0 : 1;
    }
    if (verdict == Verdict::Refused || !install(appDir, plan))
        return 1;
    say(QStringLiteral("випуск %1 встановлено в теці %2").arg(plan.release).arg(appDir.path()));
    return 0;
}

QString judge(const QString &appDirPath)
{
    Plan plan;
    QStringList said;
    if (judgeZad(QDir(appDirPath), plan, &said) == Verdict::Install)
        return QString();
    return said.join(QStringLiteral("; "));
}

QString pathRefused(const QString &appDir, const QVector<UpdManifest::Entry> &manifest)
{
    return foreignOnPath(QDir(appDir), manifest);
}

} // namespace UpdInstall
