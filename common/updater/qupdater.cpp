/*
 * Runs the update worker (QCheckZad) on a thread of its own and passes its log, error and notice
 * signals on, removes an update's leftover entries from a folder, and settles an install cut off
 * before a program starts. start() takes runLock before the thread starts, and the worker is
 * handed runLock so that it releases it when it ends. stop() and the destructor rely on that lock:
 * they signal the worker and then block until the lock comes free. remoweOldData lets one process
 * at a time do its work, using a system semaphore and a shared-memory segment as a per-machine
 * marker.
 */
#include "qupdater.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSharedMemory>
#include <QSystemSemaphore>
#include <QThread>

#include "ownfiles.h"
#include "qcheckzad.h"
#include "updinstall.h"

QUpdater::QUpdater(TransferMode mode, QObject *parent)
    : QObject(parent), transferMode(mode), appDir(QCoreApplication::applicationDirPath())
{
}

QUpdater::~QUpdater()
{
    stop();
}

void QUpdater::start()
{
    // started is never cleared, so one QUpdater runs at most one worker over its life, even after
    // that worker has ended.
    if (started)
        return;
    started = true;
    // The lock is taken before the thread exists, so isRunning() and stop() see the run from this
    // point on.
    runLock.acquire();
    // The worker gets a copy taken now, with the constructor's transfer mode overriding
    // ftp.passive, so a later setSettings() does not reach a running worker.
    Settings run = settings;
    run.ftp.passive = transferMode == Passive;
    auto *worker = new QCheckZad(runLock, run, appDir, keySuffix);
    thread = new QThread;
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &QCheckZad::process);
    connect(worker, &QCheckZad::finished, thread, &QThread::quit);
    // Direct: the worker's thread may sit in a transfer and run no events.
    connect(this, &QUpdater::stopThread, worker, &QCheckZad::stop, Qt::DirectConnection);
    // The worker deletes itself once it has finished, and the thread deletes itself after it
    // quits; this object keeps only the raw pointer.
    connect(worker, &QCheckZad::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(worker, &QCheckZad::sigError, this, &QUpdater::slotError);
    connect(worker, &QCheckZad::sigLog, this, &QUpdater::slotLog);
    connect(worker, &QCheckZad::sigNotice, this, &QUpdater::sigNotice);
    thread->start();
}

bool QUpdater::stop()
{
    // This runs QCheckZad::stop on the caller's thread. Acquiring then blocks until the worker
    // releases runLock, and the release right after puts the count back so that isRunning() reads
    // false. If no worker was ever started, the acquire returns at once.
    emit stopThread();
    runLock.acquire();
    runLock.release();
    return true;
}

void QUpdater::slotLog(QString str)
{
    qDebug() << "slotLog: " << str;
    emit sigLog(str);
}

void QUpdater::slotError(QString str)
{
    qDebug() << "slotError: " << str;
    emit sigError(str);
}

void QUpdater::remoweOldData(QDir dir)
{
    // Open attaches to the semaphore, or creates it with count 1, so that only one process at a
    // time checks for and creates the M_RMOD marker.
    QSystemSemaphore sem("S_RMOD", 1, QSystemSemaphore::Open);
    sem.acquire();
    {
        // Drops a segment that a process which ended abnormally left behind.
        QSharedMemory stale("M_RMOD");
        stale.attach();
    }
    QSharedMemory busy("M_RMOD");
    // Another process holds the marker and is doing the removal, so this call does nothing.
    if (busy.attach()) {
        sem.release();
        return;
    }
    // The segment exists only as a marker and stays attached until busy is destroyed on return, so
    // the removal below runs under it.
    busy.create(1);
    sem.release();

    // Only entries of dir itself are matched. A matching folder is removed whole, but files inside
    // other folders are not searched.
    dir.setNameFilters({QStringLiteral("*") + OwnFiles::kReplaced});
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

bool QUpdater::finishInterruptedInstall(const QString &appDir)
{
    QString reason;
    // True when the folder holds one consistent release. Otherwise the user is told why and upd is
    // started to repair it.
    if (UpdInstall::finishInterrupted(appDir, &reason))
        return true;
    QMessageBox::critical(nullptr, QStringLiteral("Помилка"),
                          QStringLiteral("Оновлення програми було перервано, і в її папці можуть бути файли двох "
                                         "версій, тож програму не запущено.\nОновлювач upd завершить оновлення або "
                                         "поверне попередню версію; потім запустіть програму знову. Якщо й це не "
                                         "вдасться, причину буде записано в upd.log.\n")
                              + reason);
    // Started after the box: upd waits until this program is gone.
    const QString upd = QDir(appDir).filePath(OwnFiles::kUpd);
    // upd runs detached with appDir as its working folder. If it cannot be started, the user is
    // told to start it by hand.
    if (!QProcess::startDetached(upd, QStringList(), appDir)) {
        const QString text = QStringLiteral("Не вдалося запустити оновлювач «%1»: оновлення не завершено. Перевірте, "
                                            "що файл є й його можна запускати, і запустіть його вручну.")
                                 .arg(upd);
        qDebug() << text;
        QMessageBox::critical(nullptr, QStringLiteral("Помилка"), text);
    }
    return false;
}
