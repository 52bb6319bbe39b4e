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
// forward: the manifest's release must be newer than the one recorded as
// installed ("release.installed"); the same release again is left alone, an
// older one refused.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSharedMemory>
#include <QThread>

#include "updinstall.h"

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

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDir appDir(QCoreApplication::applicationDirPath());
    const QDir zad(appDir.filePath("zad"));
    const QString listPath = zad.filePath("verified.lst");
    if (!exists(listPath) && !exists(zad.filePath(UpdInstall::kJournalName)))
        return 0;

    // Wait (at most two minutes) for the programs to end; a program that
    // starts meanwhile waits for the lock before it uses the folder.
    UpdInstall::Lock lock;
    for (int i = 0;; ++i) {
        if (!suiteRunning()) {
            if (!lock.acquire(appDir.path())) {
                qWarning("upd: the application folder cannot be opened");
                return 1;
            }
            if (!suiteRunning())
                break;
            lock.release();
        }
        if (i == 240)
            return 1;
        QThread::msleep(500);
    }

    return UpdInstall::run(appDir.path());
}
