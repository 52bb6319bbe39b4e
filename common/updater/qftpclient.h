#pragma once
// The updater's FTP client, built on libcurl: folder listings with names,
// sizes and times (MLSD), downloads into a file, a stop request that ends a
// transfer within a second, and a time-out on every connection, answer and
// stalled transfer. One connection per call; safe to stop from any thread.
#include <QDateTime>
#include <QString>
#include <QVector>

#include <atomic>

class QFtpClient
{
public:
    struct Entry {
        QString name;
        qint64 size = -1;
        QDateTime modified; // UTC; invalid when the server gave none
        bool isDir = false;
        bool isFile = false;
    };
    struct Config {
        QString host;
        int port = 21;
        QString user;
        QString password;
        bool passive = true;
        int timeoutMs = 30000;
    };

    explicit QFtpClient(const Config &config);

    // Entries of a folder ("/deb64"); "." and ".." are left out.
    bool list(const QString &folder, QVector<Entry> &out);
    // Downloads a file into localPath (replaced); at most maxBytes.
    bool download(const QString &remotePath, const QString &localPath, qint64 maxBytes);
    // Downloads a small file into memory.
    bool fetch(const QString &remotePath, QByteArray &out, qint64 maxBytes);

    void requestStop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }
    // The last failure in the user's words: what was not received, why and
    // what to do.
    QString errorString() const { return m_error; }
    // What libcurl or the file system said of it, for the log only.
    QString errorDetail() const { return m_detail; }
    // The last fetch or download failed for being longer than it may be.
    bool tooLong() const { return m_tooLong; }

    // A transfer's result (a CURLcode) in the user's words: the cause and
    // what to do, never libcurl's own text.
    static QString causeText(int code);
    // What to do when a file or folder cannot be written here (no final stop).
    static QString localAdvice();
    // Why a local file or folder could not be written, from the system's
    // error code (a full disk named as such), in the user's words.
    static QString localCause(int err);
    // Writes a small file whole (replaced, never through a link in its
    // place); false with the system's error code in *err.
    static bool writeLocal(const QString &path, const QByteArray &content, int *err);

    // MLSD lines into entries; lines that are no entry are skipped.
    static QVector<Entry> parseMlsd(const QByteArray &text);

private:
    bool perform(const QString &path, bool listing, void *sink, size_t (*write)(char *, size_t, size_t, void *));
    // After a fetch or download: one refused for its size is told as such.
    void tellTooLong(bool tooLong, const QString &remotePath, qint64 maxBytes);
    Config m_config;
    std::atomic<bool> m_stop{false};
    QString m_error;
    QString m_detail;
    bool m_tooLong = false;
};
