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
    // "Оновлення відхилено: " and why.
    void refuse(const QString &why);
    // A file of the release to fetch, as the server lists it.
    struct Fetch {
        const UpdManifest::Entry *signedEntry;
        QFtpClient::Entry onServer;
    };
    // The whole signed list judged before anything is written: every file in
    // place with its signed content or on the server to be fetched; false
    // (told) when one is neither or the server cannot be read.
    bool judge(const QVector<QFtpClient::Entry> &listing, QVector<Fetch> &fetches);
    // Fetches what judge() found missing into zad; false when the run must
    // end (zad removed once anything was written).
    bool download(const QVector<QFtpClient::Entry> &listing);
    // One file into zad, checked against the server's size and the signed
    // size and digest; false (told, zad removed) when it fails.
    bool fetchFile(const UpdManifest::Entry &signedEntry, const QFtpClient::Entry &onServer);
    // A file of the release in place as a regular file with its signed content.
    bool inPlace(const UpdManifest::Entry &entry) const;
    // zad or a folder in it, made when missing; false (told) when it cannot be.
    bool makeFolder(const QString &path);
    bool installUpd();
    // A failed transfer: the user is told what it means (advice after it),
    // the log keeps what libcurl said.
    void transferFailed(const QString &advice = QString());
    void removeZad();
    // upd's own judgement of zad as written; false (told, zad removed) when
    // upd would not install the release whole.
    bool judgedAsUpd();
    // The signed list and every file of it but upd, for upd; false (told,
    // zad removed) when they cannot be written.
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
    quint64 release = 0; // of the signed manifest on the server
    bool updFetched = false;
};
