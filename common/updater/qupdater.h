#pragma once
// Updater of the suite: with automatic update on, a worker on a thread of its
// own fetches into "zad" of the application folder the files of the chain's
// signed manifest that are not in place with their signed digest, a release
// only whole; "upd" installs them when the programs end. Also
// removes the "*.old" leftovers of an update.
#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QSemaphore>
#include <QString>

#include "qftpclient.h"

class QThread;

class QUpdater : public QObject
{
    Q_OBJECT
public:
    enum TransferMode { Active = 0, Passive = 1 };

    // What a run needs (the back office reads it from the group UPDATER).
    struct Settings {
        QFtpClient::Config ftp;  // its transfer mode is the updater's
        QByteArray publicKey;    // hexadecimal Ed25519 key of the chain
        QString folder = QStringLiteral("deb64"); // update folder on the server
    };

    QUpdater(TransferMode mode, QObject *parent);
    ~QUpdater() override;

    // The application folder; the program's own folder unless a test sets one.
    void setAppDir(const QString &dir) { appDir = dir; }
    void setSettings(const Settings &s) { settings = s; }
    // One worker runs per machine ("S_UPDATER"/"M_UPDATER"); tests running
    // side by side give their own suffix to these keys.
    void setInstanceKeySuffix(const QString &suffix) { keySuffix = suffix; }
    // Starts the worker once.
    void start();
    // Asks a running worker to stop and returns once none runs.
    bool stop();
    // True while a started worker has not ended.
    bool isRunning() const { return runLock.available() == 0; }

    // Removes the "*.old" entries of dir itself (one process at a time per machine).
    static void remoweOldData(QDir dir);
    // A program's start, before it uses its folder: an install of "upd" cut
    // off there is completed or taken back. False, after telling the user
    // and starting upd to repair it, when the folder may hold files of two
    // releases: the program must not start.
    static bool finishInterruptedInstall(const QString &appDir);

signals:
    void stopThread();
    void sigError(QString str);
    void sigLog(QString str);
    // What the user is told: a release fetched and waiting for the exit,
    // the release in place.
    void sigNotice(QString str);

public slots:
    void slotError(QString str);
    void slotLog(QString str);

private:
    // Locked (acquired) by start(), released by the worker when it ends;
    // a semaphore because another thread releases it.
    QSemaphore runLock{1};
    TransferMode transferMode;
    QThread *thread = nullptr;
    QString appDir;
    Settings settings;
    QString keySuffix;
    bool started = false;
};
