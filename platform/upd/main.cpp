// upd: installs what the updater downloaded into "zad" once no program of
// the suite runs any more. It trusts no list on its own: "zad/manifest.lst"
// must carry the chain's signature ("zad/manifest.sig", checked with
// UPDATER/PUBLIC_KEY of ZUV.ini), and it installs only the entries of
// "zad/verified.lst" ("<sha256> <path>" per line: 64 lower-case hexadecimal
// digits, one space, a plain name or "folder/name") that the manifest lists
// with that digest and whose file still has it. A list with any other line
// installs nothing. Only regular files are installed, never over a folder or
// through a link; a replaced file is kept as "<name>.old". A release goes in
// whole or not at all, and an install cut off at any point is completed or
// taken back whole by the next run (see updinstall.h). Updates only go
// forward: the manifest's release must be newer than the one installed
// (known from the signed manifest kept beside "release.installed" whose
// files are all in place; the manifest in zad is only what was fetched, and
// the record alone is never trusted); the same release again is left alone,
// an older one refused. A manifest listing what the folder keeps for itself
// (ZUV.ini, the record, a ".old") installs nothing. It waits for the
// programs that run from its own folder only. What it says, and what it
// did, goes to stderr and "upd.log". "upd --install FOLDER" installs a signed release
// folder as zuv-sign left it the same way: the first release of a shop's
// machine goes into a folder holding only upd and ZUV.ini.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QThread>
#include <QVector>

#include "ownfiles.h"
#include "updinstall.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The programs of the suite that run from appDir: a process whose executable
// is one of the folder's programs or its ".old" (the same file by device and
// inode, however it was started: through a bind mount, a link, another hard
// link of it), or whose executable, removed since, lay in this folder (the
// folder known the same way). The marks they hold to be one instance are the
// same for every folder. Another user's process whose executable cannot be
// seen, named as one of them, may run from here: it counts, with its folder
// unknown. False, with the cause, when what runs cannot be told.
bool runningPrograms(const QString &appDir, QStringList *running, QString *error)
{
    using UpdInstall::FileId;
    auto failed = [&](const QString &what) {
        *error = what + QStringLiteral(": ") + UpdInstall::causeText(errno, true);
        return false;
    };
    FileId here;
    if (!UpdInstall::fileId(appDir, &here))
        return failed(QStringLiteral("теку не вдалося прочитати"));
    const QStringList programs{QStringLiteral("ZUVf"), QStringLiteral("ZUVb")};
    QVector<QPair<FileId, QString>> files;
    for (const QString &name : programs) {
        for (const QString &file : {name, name + QLatin1String(OwnFiles::kReplaced)}) {
            FileId id;
            if (UpdInstall::fileId(QDir(appDir).filePath(file), &id))
                files.push_back({id, name});
            else if (errno != ENOENT)
                return failed(file + QStringLiteral(" не вдалося прочитати"));
        }
    }
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return failed(QStringLiteral("список процесів /proc не вдалося прочитати"));
    running->clear();
    // A list without upd itself (no /proc mounted) is not the system's.
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    bool seenSelf = false;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(proc);
        if (!entry)
            break;
        const QByteArray pid(entry->d_name);
        seenSelf = seenSelf || pid == self;
        bool number = false;
        pid.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray exe = "/proc/" + pid + "/exe";
        QString name;
        bool unseen = false;
        FileId id;
        if (UpdInstall::fileId(QString::fromLatin1(exe), &id)) {
            for (const auto &file : files)
                if (file.first == id)
                    name = file.second;
            char target[4096];
            const ssize_t n = name.isEmpty() ? ::readlink(exe.constData(), target, sizeof target - 1) : -1;
            // A link's target is never empty: readlink gives its length or -1.
            if (n > 0) {
                QString path = QFile::decodeName(QByteArray(target, int(n)));
                if (path.endsWith(QLatin1String(" (deleted)")))
                    path.chop(10);
                const QFileInfo info(path);
                FileId folder;
                if (UpdInstall::fileId(info.path(), &folder) && folder == here) {
                    name = info.fileName();
                    if (name.endsWith(QLatin1String(OwnFiles::kReplaced)))
                        name.chop(int(qstrlen(OwnFiles::kReplaced)));
                }
            }
        } else if (errno == EACCES || errno == EPERM) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
            if (!comm.open(QIODevice::ReadOnly))
                continue;
            name = QString::fromLatin1(comm.readAll().trimmed());
            unseen = true;
        }
        if (!programs.contains(name))
            continue;
        const QString shown = unseen ? name + QStringLiteral(" (чужого користувача, теки не видно)") : name;
        if (!running->contains(shown))
            *running << shown;
    }
    const int err = errno;
    ::closedir(proc);
    errno = err;
    if (err != 0)
        return failed(QStringLiteral("список процесів /proc не вдалося прочитати"));
    if (!seenSelf)
        *error = QStringLiteral("у списку процесів /proc немає самого upd: файлову систему /proc не змонтовано");
    return seenSelf;
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// "upd.log" of the application folder, appended to, created 0600; never
// through a link or into anything but a plain file of its own.
int logFd = -1;

void openLog(const QString &appDir)
{
    const QByteArray name = QFile::encodeName(QDir(appDir).filePath(OwnFiles::kUpdLog));
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                          S_IRUSR | S_IWUSR);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)
        logFd = fd;
    else if (fd >= 0)
        ::close(fd);
}

void toLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    if (logFd >= 0) {
        const QByteArray stamped = QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + ' ' + line;
        if (::write(logFd, stamped.constData(), size_t(stamped.size())) < 0)
            std::fputs("upd: upd.log не вдалося записати\n", stderr);
    }
}

// How long to wait for the programs to end: two minutes, or
// ZUV_UPD_WAIT_SECONDS (the tests wait less).
int waitSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ZUV_UPD_WAIT_SECONDS", &ok);
    return ok && seconds > 0 ? qMin(seconds, 86400) : 120;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDir appDir(QCoreApplication::applicationDirPath());
    const QDir zad(appDir.filePath(OwnFiles::kDownload));
    const QString listPath = zad.filePath("verified.lst");
    // "upd --install FOLDER": a signed release folder installed by hand, the
    // first one into an empty application folder.
    const QStringList args = app.arguments().mid(1);
    const bool byHand = args.size() == 2 && args[0] == QLatin1String("--install");
    if (!args.isEmpty() && !byHand) {
        std::fputs("використання: upd [--install ТЕКА_ВИПУСКУ]\n", stderr);
        return 2;
    }
    // Not cleaned as text: "link/.." is where the link leads, not ".".
    const QString releaseFolder = byHand ? QDir::current().filePath(args[1]) : QString();
    if (!byHand && !exists(listPath) && !exists(zad.filePath(UpdInstall::kJournalName)))
        return 0;
    openLog(appDir.path());
    qInstallMessageHandler(toLog);

    // Wait for the programs to end; a program that starts meanwhile waits
    // for the lock before it uses the folder.
    UpdInstall::Lock lock;
    const int rounds = waitSeconds() * 2;
    QStringList waitedOn;
    const QString folder = appDir.path();
    // What runs from the folder; upd ends when that cannot be told.
    auto programsRunning = [&](QStringList *running) {
        QString why;
        if (runningPrograms(folder, running, &why))
            return true;
        qWarning("upd: не видно, які програми працюють із теки %s (%s): нічого не встановлено", qPrintable(folder),
                 qPrintable(why));
        return false;
    };
    for (int i = 0;; ++i) {
        QStringList running;
        if (!programsRunning(&running))
            return 1;
        if (running.isEmpty()) {
            if (!lock.acquire(folder)) {
                qWarning("upd: теку програми %s не вдалося заблокувати: нічого не встановлено", qPrintable(folder));
                return 1;
            }
            QStringList meanwhile;
            if (!programsRunning(&meanwhile))
                return 1;
            if (meanwhile.isEmpty())
                break;
            lock.release();
        } else if (waitedOn.isEmpty()) {
            qWarning("upd: чекаю, доки завершаться програми теки %s: %s", qPrintable(folder),
                     qPrintable(running.join(", ")));
        }
        for (const QString &name : running)
            if (!waitedOn.contains(name))
                waitedOn << name;
        if (i >= rounds) {
            QStringList still;
            if (!programsRunning(&still))
                return 1;
            qWarning("upd: програми теки %s не завершилися за %d с (ще працюють: %s): нічого не встановлено",
                     qPrintable(folder), rounds / 2, qPrintable((still.isEmpty() ? waitedOn : still).join(", ")));
            return 1;
        }
        QThread::msleep(500);
    }

    return byHand ? UpdInstall::installFrom(appDir.path(), releaseFolder) : UpdInstall::run(appDir.path());
}
