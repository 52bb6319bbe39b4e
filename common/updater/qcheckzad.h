#pragma once
// The updater's worker: one update run on its own thread (see QUpdater).
#include <QObject>
#include <QSemaphore>
#include <QVector>

#include "qftpclient.h"
#include "qupdater.h"
#include "updmanifest.h"

class QCheckZad : public QObject
{
    Q_OBJECT
public:
    QCheckZad(QSemaphore &runLock, const QUpdater::Settings &settings, const QString &appDir,
              const QString &keySuffix = QString(), QObject *parent = nullptr);

signals:
    void finished();
    void sigError(QString str);
    void sigLog(QString str);
    // For the user: a release fetched and waiting, the release in place.
    void sigNotice(QString str);

public slots:
    void process();
    // Thread-safe: called directly from the updater's thread; ends a
    // transfer in progress within a second.
    void stop();

private:
    // Says when the release the last run fetched is not in place.
    void checkLastInstall();
    void run();
    // Downloads what is missing or newer; false when the run must end (zad removed).
    bool download(const QVector<QFtpClient::Entry> &listing);
    // One file into zad/path, checked against the listing and the manifest.
    // 1 passed, 0 refused (the run goes on), -1 the run ends.
    int fetchFile(const QString &path, const QFtpClient::Entry &entry);
    // True unless a signed file of that name (or, for a folder, in it) is
    // not in place with its signed content.
    bool holdsSigned(const QString &name, bool folder) const;
    bool installUpd();
    // A failed transfer: the user is told what it means (advice after it),
    // the log keeps what libcurl said.
    void transferFailed(const QString &advice = QString());
    void removeZad();
    bool writeVerified();

    QSemaphore &runLock;
    QUpdater::Settings settings;
    QString appDir;
    QString keySuffix;
    QString zad;
    QFtpClient ftp;
    QVector<UpdManifest::Entry> manifest;
    QByteArray manifestText;
    QByteArray manifestSig;
    QStringList verified;
    bool updFetched = false;
    bool refusedFile = false; // a fetched file did not match its digest
};
