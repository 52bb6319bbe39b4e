#include "qupdater.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSettings>
#include <QSharedMemory>
#include <QSystemSemaphore>
#include <QThread>

#include "qcheckzad.h"

QUpdater::QUpdater(TransferMode mode, QObject *parent)
    : QObject(parent), transferMode(mode), appDir(QCoreApplication::applicationDirPath())
{
}

QUpdater::~QUpdater()
{
    stop();
}

QUpdater::Settings QUpdater::readSettings(const QString &appDir, TransferMode mode)
{
    Settings s;
    QSettings ini(QDir(appDir).filePath("ZUV.ini"), QSettings::IniFormat);
    ini.beginGroup("UPDATER");
    s.ftp.host = ini.value("HOST", "localhost").toString();
    s.ftp.port = ini.value("PORT", 21).toInt();
    s.ftp.user = ini.value("LOGIN", "zuv").toString();
    s.ftp.passive = mode == Passive;
    s.ftp.timeoutMs = qBound(1000, ini.value("TIMEOUT_MS", 30000).toInt(), 600000);
    s.folder = ini.value("FOLDER", "deb64").toString();
    s.publicKey = ini.value("PUBLIC_KEY").toString().toLatin1();
    // The built-in password is the default; a stored one goes through the
    // password library and is never used when it does not decrypt.
    const QVariant stored = ini.value("PASSWORD");
    if (!stored.isValid()) {
        s.ftp.password = QStringLiteral("qiv");
    } else {
        typedef QString (*CryptFn)(QString);
        QLibrary cloak(QDir(appDir).filePath("libcloak"));
        auto decrypt = cloak.load() ? reinterpret_cast<CryptFn>(cloak.resolve("mucrypt")) : nullptr;
        const QString clear = decrypt ? decrypt(stored.toString()) : QString();
        s.ftp.password = clear.isNull() ? QString("") : clear;
    }
    ini.endGroup();
    return s;
}

void QUpdater::start()
{
    if (started)
        return;
    started = true;
    runLock.acquire();
    auto *worker = new QCheckZad(runLock, readSettings(appDir, transferMode), appDir);
    thread = new QThread;
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &QCheckZad::process);
    connect(worker, &QCheckZad::finished, thread, &QThread::quit);
    // Direct: the worker's thread may sit in a transfer and run no events.
    connect(this, &QUpdater::stopThread, worker, &QCheckZad::stop, Qt::DirectConnection);
    connect(worker, &QCheckZad::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(worker, &QCheckZad::sigError, this, &QUpdater::slotError);
    connect(worker, &QCheckZad::sigLog, this, &QUpdater::slotLog);
    thread->start();
}

bool QUpdater::stop()
{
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
