#include "qupdater.h"

#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>
#include <QSystemSemaphore>

QUpdater::QUpdater(TransferMode mode, QObject *parent)
    : QObject(parent), transferMode(mode)
{
}

QUpdater::~QUpdater() = default;

bool QUpdater::stop()
{
    // No download worker yet: nothing runs that could be waited for.
    emit stopThread();
    return true;
}

void QUpdater::remoweOldData(QDir dir)
{
    QSystemSemaphore sem("S_RMOD", 1, QSystemSemaphore::Open);
    sem.acquire();
    {
        // Drops a segment that a process which ended abnormally left behind.
        QSharedMemory stale("M_RMOD");
        stale.attach();
    }
    QSharedMemory busy("M_RMOD");
    if (busy.attach()) {
        sem.release();
        return;
    }
    busy.create(1);
    sem.release();

    dir.setNameFilters({"*.old"});
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                                                    QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &fi : entries) {
        // A link is removed itself, never what it points to: nothing outside
        // this folder is touched.
        if (fi.isSymLink() || !fi.isDir())
            QFile::remove(fi.absoluteFilePath());
        else
            QDir(fi.absoluteFilePath()).removeRecursively();
    }
}
