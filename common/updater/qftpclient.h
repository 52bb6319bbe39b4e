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
    QString errorString() const { return m_error; }
    // The last fetch failed for being longer than it may be.
    bool tooLong() const { return m_tooLong; }

    // A transfer error told in Ukrainian, libcurl's own text (detail) kept
    // after it; code is a CURLcode.
    static QString errorText(int code, const QString &detail);

    // MLSD lines into entries; lines that are no entry are skipped.
    static QVector<Entry> parseMlsd(const QByteArray &text);

private:
    bool perform(const QString &path, bool listing, void *sink, size_t (*write)(char *, size_t, size_t, void *));
    Config m_config;
    std::atomic<bool> m_stop{false};
    QString m_error;
    bool m_tooLong = false;
};
