#pragma once
// Putting a signed release into the application folder so that a process
// killed at any point leaves a state the next run takes to one whole
// release. The install writes its intent first ("zad/upd~journal": the
// release, the release before, every file and whether it replaces one),
// stages a checked copy beside every target ("<name>~new"), then puts them
// in place (the file replaced becomes "<name>.old", the ".old" it replaces
// waits as "<name>~prev"), records the release and cleans up. A run that
// finds the journal goes on from where it stopped: before the first file was
// replaced, it drops the copies; after, it checks every staged copy and
// every file in place again and completes the release, or, when one does not
// match what was signed, puts the release before back whole. Both programs
// do this at their start, so none runs on a folder of two releases; one
// that cannot read the journal does not start, and upd goes on by the files:
// once every copy is staged ("zad/upd~staged") it completes the release when
// every file of the signed manifest is staged with its digest or in place
// with it, before that only the copies go. A release is completed only over
// an older one known from its kept signed manifest (or over nothing).
// Nothing is moved away or removed that the install cannot show it put
// there: its staged copies, files holding the signed content of its release.
#include <QString>
#include <QVector>

#include "updmanifest.h"

namespace UpdInstall {

// In zad: the install under way. No signed name holds a '~'.
const char *const kJournalName = "upd~journal";

// The application folder's install lock (an exclusive flock on the folder
// itself, dropped by the system when the process dies).
class Lock
{
public:
    Lock() = default;
    ~Lock() { release(); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    // Waits until no other process holds it.
    bool acquire(const QString &appDir);
    void release();

private:
    int fd = -1;
};

enum class Outcome {
    Nothing,    // no install was under way
    Completed,  // the cut-off release is in place whole
    RolledBack, // the release before is in place whole
    Unreadable, // the journal cannot be read; left for upd, which repairs it
    Failed,     // neither could be done; the journal stays for the next run
};

// Goes on with an install cut off in the application folder; the caller
// holds the lock. Beyond dropping staged copies, the journal's release and
// files are checked against the signed manifest in zad (key:
// UPDATER/PUBLIC_KEY of the folder's ZUV.ini), and a file in place is moved
// away only when it holds its signed content. An unreadable journal is
// repaired from the files (upd: repairUnreadable) or left as it is.
Outcome recover(const QString &appDir, QString *message, bool repairUnreadable);

// A program's start: with the lock held, recover() without repairs. False
// (with the reason) when the folder may hold files of two releases: the
// program must not start.
bool finishInterrupted(const QString &appDir, QString *message);

// What upd does once no program runs and it holds the lock: goes on with a
// cut-off install, then installs the entries of "zad/verified.lst" (lines
// "<sha256> <path>") that the signed manifest in zad lists with that digest,
// when its release is newer than the installed one and every other file of
// it is in place with its signed content. The exit code of upd.
int run(const QString &appDir);

// What run() will do with zad as it stands, changing nothing: "" when it
// installs the release of zad's signed manifest whole, else why not, in
// upd's words. The updater asks before it promises a release.
QString judge(const QString &appDir);

// Why zad, or a folder the signed list names (in the application folder or
// in zad), is a link or a mount point, naming it (and where a link leads),
// or "": written through, it would change files outside the application
// folder. Nothing is changed then.
QString pathRefused(const QString &appDir, const QVector<UpdManifest::Entry> &manifest);

// A shop's first install (and any by hand): the signed release folder as
// zuv-sign left it (its manifest.lst and manifest.sig beside the files) is
// judged whole before anything changes (the key of the folder's ZUV.ini,
// its order against the release in place, which must be known, every
// file's digest, upd's too), then copied into zad with upd listed among the
// files, and run() installs it: upd goes in place with the release or not
// at all. A folder that is, or lies inside, the application folder, by
// whatever path it is named (a bind mount, a link, ".."), is refused before
// anything is touched. The caller holds the lock. The exit code of upd.
int installFrom(const QString &appDir, const QString &releaseFolder);

// A file or folder as the system knows it, whichever path reaches it: a bind
// mount, a link, ".." or another hard link of a file all give the same.
struct FileId {
    quint64 dev = 0;
    quint64 ino = 0;
    bool operator==(const FileId &o) const { return dev == o.dev && ino == o.ino; }
};

// Of what path leads to (links followed); false, errno kept, when it cannot
// be told.
bool fileId(const QString &path, FileId *id);

// Why a file could not be moved, removed, written or (reading) read, from
// the system's error code, in the words the programs use.
QString causeText(int err, bool reading = false);

// Files and folders upd, the updater and zuv-sign make: never open wider
// than their final mode, not even while they are made, whatever the umask.
// A new file is created owner-only (0600), never through a link nor over
// anything already there; -1 with errno when it cannot be.
int createOwnerOnly(const QString &path);
// The final mode of a new file by its kind, from its first bytes: 0755 for
// a program (an ELF header, as of a program or library, or a script's
// "#!"), 0644 for anything else; never setuid, setgid or writable by
// others, whatever it arrived with.
unsigned modeOfKind(const QByteArray &head);
const unsigned kDataMode = 0644;
const unsigned kProgramMode = 0755;
const unsigned kFolderMode = 0755;
// A folder made 0755 whatever the umask; false, errno kept, when it cannot
// be (EEXIST: something stands there).
bool makeFolder(const QString &path);

// Why the folder name of the application folder (zad, a folder of the
// release in it or in zad) cannot be written through, in words, or "": a
// link would lead the writes wherever it points, and what is mounted there
// may be anyone's folder. A name that is not there, or not a folder, is not
// refused here.
QString foreignFolder(const QString &appDir, const QString &name);

// Replaces the record of the installed release whole (a copy written and
// flushed, renamed over it).
bool recordRelease(const QString &appDir, quint64 release);

// For the tests of cut-off installs only: a hook called before every change
// on disk, and flushing to disk switched off (a kill, unlike a power cut,
// loses nothing written).
void setStepHook(void (*hook)());
void setFlushing(bool on);
// For the tests of modes: called while a file is made, its bytes written
// and its final mode not yet given.
void setMakingHook(void (*hook)(const QString &path));

} // namespace UpdInstall
