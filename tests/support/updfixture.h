#pragma once
// Helpers of the updater tests: a signing key of the chain, signed folders,
// a private FTP server (python3-pyftpdlib on loopback, optionally throttled),
// files with chosen times.
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ownfiles.h"
#include "testsupport.h"
#include "updater/qupdater.h"
#include "updmanifest.h"

namespace updtest {

inline QByteArray digest(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A file's or folder's modification time.
inline bool setTime(const QString &path, const QDateTime &t)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(t.toSecsSinceEpoch());
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// The chain's key pair.
struct Key {
    QByteArray pub, sec;
    Key() { UpdManifest::generateKeys(&pub, &sec); }
    // Writes a manifest text and its signature into a folder as they are,
    // whatever it lists.
    bool signText(const QString &folder, const QByteArray &text) const
    {
        return writeFile(QDir(folder).filePath(UpdManifest::kListName), text)
               && writeFile(QDir(folder).filePath(UpdManifest::kSignatureName), UpdManifest::sign(text, sec) + '\n');
    }
    // Writes manifest.lst and manifest.sig of a folder as a release.
    bool signFolder(const QString &folder, quint64 release = 1) const
    {
        QByteArray text;
        return UpdManifest::build(folder, release, &text)
               && writeFile(QDir(folder).filePath(UpdManifest::kListName), text)
               && writeFile(QDir(folder).filePath(UpdManifest::kSignatureName), UpdManifest::sign(text, sec) + '\n');
    }
};

// Paths a release may never hold, one of each kind: every name of the list
// of what the programs write for themselves (zad and upd as folders), the
// copies written beside them or set aside, what an install leaves, and a
// name of the list one level down.
inline QStringList ownPaths()
{
    QStringList out;
    for (const QString &name : OwnFiles::names())
        out << (name == OwnFiles::kDownload || name == OwnFiles::kUpd ? name + "/x.so" : name);
    out << "ZUV.ini.lock"
        << "ZUV.ini.q1W2e3"
        << "release.installed.new"
        << "release.lst.new"
        << "release.sig.new"
        << "chek.issued.Ab12Cd"
        << "zuvf.log.bad-20261215-080000"
        << "chek.unfinished.bad-20261215-080000-2"
        << "ZUVb.old"
        << "printer/default.so.old"
        << "sub/chek.issued";
    return out;
}

// Release `release` installed in appDir as upd leaves it: its files of
// (path, content) in place, the record and the signed manifest kept
// beside it.
inline bool installRelease(const Key &key, const QString &appDir, const QList<QPair<QString, QByteArray>> &files,
                           quint64 release)
{
    QByteArray text = "ZUV-MANIFEST 2\nrelease " + QByteArray::number(release) + "\n";
    const QDir dir(appDir);
    for (const auto &f : files) {
        text += digest(f.second) + ' ' + QByteArray::number(f.second.size()) + ' ' + f.first.toLatin1() + '\n';
        if (!writeFile(dir.filePath(f.first), f.second))
            return false;
    }
    return writeFile(dir.filePath(UpdManifest::kKeptListName), text)
           && writeFile(dir.filePath(UpdManifest::kKeptSignatureName), UpdManifest::sign(text, key.sec) + '\n')
           && writeFile(dir.filePath(UpdManifest::kInstalledName), QByteArray::number(release) + '\n');
}

// While it lives, the calling thread meets permission bits as any user
// does: root's overrides of them are put aside (and given back after), so a
// file or folder made unreadable stays so for the code under test.
class PermissionsHold
{
public:
    PermissionsHold()
    {
        if (::geteuid() != 0) {
            held = true;
            return;
        }
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2];
        std::memcpy(lowered, saved, sizeof saved);
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        held = lowered_ = ::syscall(SYS_capset, &header, lowered) == 0;
    }
    ~PermissionsHold()
    {
        if (lowered_)
            ::syscall(SYS_capset, &header, saved);
    }
    PermissionsHold(const PermissionsHold &) = delete;
    PermissionsHold &operator=(const PermissionsHold &) = delete;
    bool held = false;

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool lowered_ = false;
};

// Mounts of a test (a bind mount, a small or read-only file system), in a
// mount namespace of the test's own so that none outlives it; undone when
// the row ends, before the folders they lie in go.
class Mounts
{
public:
    Mounts() = default;
    Mounts(const Mounts &) = delete;
    Mounts &operator=(const Mounts &) = delete;
    ~Mounts()
    {
        for (int i = targets.size() - 1; i >= 0; --i)
            ::umount2(targets[i].constData(), MNT_DETACH);
    }
    // False where this user may not mount.
    static bool possible()
    {
        static const bool own =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return own;
    }
    bool add(const QString &source, const QString &target, const char *type, unsigned long flags,
             const char *data = nullptr)
    {
        const QByteArray at = QFile::encodeName(target);
        if (!QDir().mkpath(target)
            || ::mount(QFile::encodeName(source).constData(), at.constData(), type, flags, data) != 0)
            return false;
        targets << at;
        return true;
    }
    bool bind(const QString &folder, const QString &at) { return add(folder, at, nullptr, MS_BIND); }
    // One of them undone before the test ends.
    bool undo(const QString &target)
    {
        const QByteArray at = QFile::encodeName(target);
        if (!targets.contains(at) || ::umount2(at.constData(), 0) != 0)
            return false;
        targets.removeAll(at);
        return true;
    }
    // Mounted again at target with other flags or options.
    static bool change(const QString &target, unsigned long flags, const char *data = nullptr)
    {
        return ::mount(nullptr, QFile::encodeName(target).constData(), nullptr, MS_REMOUNT | flags, data) == 0;
    }

private:
    QList<QByteArray> targets;
};

// A path's permission bits, special bits too, the path itself (a link is
// not followed); -1 when it is not there.
inline int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// What another user (nobody) can do with a file or folder of the install,
// tried for real in a child process that drops root's rights for that
// user's: open a file for writing, or make a file in a folder.
enum class OtherUser { Refused, Wrote, Unreachable, Gone, CannotTry };

inline OtherUser otherUserWrites(const QString &path, bool folder)
{
    const passwd *nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        return OtherUser::CannotTry;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // Made before the fork: the child only calls the system.
    const QByteArray target = QFile::encodeName(folder ? QDir(path).filePath("intruder") : path);
    const QByteArray parent = QFile::encodeName(QFileInfo(folder ? path : QFileInfo(path).path()).absoluteFilePath());
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The calling thread only: the child has no other.
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, gid, gid, gid) != 0
            || ::syscall(SYS_setresuid, uid, uid, uid) != 0)
            ::_exit(4);
        // A folder the user cannot even look into proves nothing.
        const int dir = ::open(parent.constData(), O_RDONLY | O_DIRECTORY);
        if (dir < 0)
            ::_exit(2);
        ::close(dir);
        const int fd = folder ? ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666)
                              : ::open(target.constData(), O_WRONLY | O_NOFOLLOW);
        if (fd >= 0)
            ::_exit(1);
        ::_exit(errno == EACCES ? 0 : errno == ENOENT ? 3 : 5);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return OtherUser::CannotTry;
    switch (WEXITSTATUS(status)) {
    case 0:
        return OtherUser::Refused;
    case 1:
        return OtherUser::Wrote;
    case 2:
        return OtherUser::Unreachable;
    case 3:
        return OtherUser::Gone;
    default:
        return OtherUser::CannotTry;
    }
}

// pyftpdlib serving `root` to user zuv / password qiv; bytesPerSecond > 0
// throttles downloads. The server binds a port of its own choosing and
// writes it on its first line once it listens; port() is 0 when it did not.
class FtpServer
{
public:
    explicit FtpServer(const QString &root, int bytesPerSecond = 0)
    {
        const QString script = QString(
            "import sys\n"
            "from pyftpdlib.authorizers import DummyAuthorizer\n"
            "from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler\n"
            "from pyftpdlib.servers import FTPServer\n"
            "a = DummyAuthorizer(); a.add_user('zuv', 'qiv', sys.argv[1], perm='elr')\n"
            "h = FTPHandler; h.authorizer = a\n"
            "rate = int(sys.argv[2])\n"
            "if rate > 0:\n"
            "    d = ThrottledDTPHandler; d.write_limit = rate; h.dtp_handler = d\n"
            "s = FTPServer(('127.0.0.1', 0), h)\n"
            "print(s.socket.getsockname()[1], flush=True)\n"
            "s.serve_forever()\n");
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start("/usr/bin/python3", {"-c", script, root, QString::number(bytesPerSecond)});
        QElapsedTimer waited;
        waited.start();
        // Its first line is the sign; the bound only ends a server that is
        // not coming (an interpreter starting on a busy machine takes seconds).
        while (!m_proc.canReadLine() && waited.elapsed() < 60000 && m_proc.state() != QProcess::NotRunning)
            m_proc.waitForReadyRead(500);
        bool ok = false;
        const int port = m_proc.canReadLine() ? m_proc.readLine().trimmed().toInt(&ok) : 0;
        m_port = ok && port > 0 && port < 65536 ? port : 0;
        if (m_port == 0)
            qWarning("the FTP server did not start");
    }
    ~FtpServer()
    {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    int port() const { return m_port; }

private:
    int m_port = 0;
    QProcess m_proc;
};

// An updater of an application folder pointing at the server with the key;
// returns the settings given, for a test to change and give again.
inline QUpdater::Settings configure(QUpdater &u, const QString &appDir, int port, const QByteArray &publicKey,
                      int timeoutMs = 5000)
{
    QUpdater::Settings s;
    s.ftp.host = "127.0.0.1";
    s.ftp.port = port;
    s.ftp.user = "zuv";
    s.ftp.password = "qiv";
    s.ftp.timeoutMs = timeoutMs;
    s.publicKey = publicKey;
    u.setAppDir(appDir);
    u.setSettings(s);
    // Apart from updaters of other test programs running at the same time.
    u.setInstanceKeySuffix("_test_" + QString::number(QCoreApplication::applicationPid()));
    // upd reads the key from the folder's ZUV.ini, as the back office does.
    QSettings(QDir(appDir).filePath("ZUV.ini"), QSettings::IniFormat)
        .setValue("UPDATER/PUBLIC_KEY", QString::fromLatin1(publicKey));
    return s;
}

} // namespace updtest
