#include "qftpclient.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

namespace {

struct MemorySink {
    QByteArray *data;
    qint64 max;
    bool tooLong = false;
};

size_t toMemory(char *ptr, size_t size, size_t n, void *userdata)
{
    auto *sink = static_cast<MemorySink *>(userdata);
    const size_t bytes = size * n;
    if (sink->data->size() + qint64(bytes) > sink->max) {
        sink->tooLong = true;
        return 0; // too long: the transfer fails
    }
    sink->data->append(ptr, int(bytes));
    return bytes;
}

struct FileSink {
    QFile *file;
    qint64 max;
    qint64 written;
    bool tooLong;
};

size_t toFile(char *ptr, size_t size, size_t n, void *userdata)
{
    auto *sink = static_cast<FileSink *>(userdata);
    const qint64 bytes = qint64(size * n);
    if (sink->written + bytes > sink->max) {
        sink->tooLong = true;
        return 0;
    }
    if (sink->file->write(ptr, bytes) != bytes)
        return 0;
    sink->written += bytes;
    return size_t(bytes);
}

int progress(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Called at least once a second, also while nothing moves.
    return static_cast<const QFtpClient *>(clientp)->stopRequested() ? 1 : 0;
}

struct CurlInit {
    CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

} // namespace

QFtpClient::QFtpClient(const Config &config) : m_config(config)
{
    static CurlInit init;
}

bool QFtpClient::perform(const QString &path, bool listing, void *sink,
                         size_t (*write)(char *, size_t, size_t, void *))
{
    m_error.clear();
    if (stopRequested()) {
        m_error = errorText(int(CURLE_ABORTED_BY_CALLBACK), QString());
        return false;
    }
    CURL *curl = curl_easy_init();
    if (!curl) {
        m_error = QStringLiteral("Не вдалося запустити libcurl");
        return false;
    }
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(m_config.host);
    url.setPort(m_config.port);
    url.setPath(path);
    const QByteArray urlText = url.toEncoded();
    const QByteArray user = m_config.user.toUtf8();
    const QByteArray password = m_config.password.toUtf8();
    const long seconds = long(qMax(1, (m_config.timeoutMs + 999) / 1000));
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_URL, urlText.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_config.timeoutMs));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, long(m_config.timeoutMs));
    // A transfer that moves nothing for the time-out ends.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    if (!m_config.passive)
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
    if (listing)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "MLSD");

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK)
        return true;
    m_error = errorText(int(rc), QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc)));
    return false;
}

QString QFtpClient::errorText(int code, const QString &detail)
{
    QString text;
    switch (CURLcode(code)) {
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("Оновлення зупинено");
    case CURLE_COULDNT_RESOLVE_HOST:
        text = QStringLiteral("Не вдалося знайти сервер оновлень за його іменем");
        break;
    case CURLE_COULDNT_CONNECT:
        text = QStringLiteral("Не вдалося з'єднатися з сервером оновлень");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        text = QStringLiteral("Сервер оновлень не відповів вчасно або передача зупинилася");
        break;
    case CURLE_PARTIAL_FILE:
        text = QStringLiteral("Передачу перервано: сервер оновлень надіслав менше, ніж обіцяв");
        break;
    case CURLE_LOGIN_DENIED:
        text = QStringLiteral("Сервер оновлень не прийняв ім'я користувача або пароль");
        break;
    case CURLE_REMOTE_ACCESS_DENIED:
        text = QStringLiteral("Сервер оновлень відмовив у доступі до теки або файлу");
        break;
    case CURLE_REMOTE_FILE_NOT_FOUND:
        text = QStringLiteral("На сервері оновлень немає такого файлу або теки");
        break;
    case CURLE_FTP_COULDNT_RETR_FILE:
        text = QStringLiteral("Сервер оновлень не віддав файл");
        break;
    case CURLE_GOT_NOTHING:
        text = QStringLiteral("Сервер оновлень нічого не відповів");
        break;
    case CURLE_RECV_ERROR:
        text = QStringLiteral("З'єднання з сервером оновлень обірвалося під час отримання");
        break;
    case CURLE_SEND_ERROR:
        text = QStringLiteral("З'єднання з сервером оновлень обірвалося під час надсилання");
        break;
    case CURLE_WEIRD_SERVER_REPLY:
        text = QStringLiteral("Сервер оновлень відповів не так, як відповідає сервер FTP");
        break;
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
        text = QStringLiteral("Не вдалося відкрити з'єднання для передачі даних із сервером оновлень (перевірте "
                              "режим передачі: активний чи пасивний)");
        break;
    case CURLE_WRITE_ERROR:
        text = QStringLiteral("Не вдалося записати отримане (диск заповнено або файл довший, ніж дозволено)");
        break;
    case CURLE_OUT_OF_MEMORY:
        text = QStringLiteral("Бракує пам'яті для передачі");
        break;
    default:
        text = QStringLiteral("Помилка передачі з сервера оновлень (код libcurl %1)").arg(code);
        break;
    }
    return detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
}

bool QFtpClient::list(const QString &folder, QVector<Entry> &out)
{
    QByteArray text;
    MemorySink sink{&text, 4 << 20};
    QString path = folder;
    if (!path.endsWith('/'))
        path += '/';
    if (!perform(path, true, &sink, toMemory))
        return false;
    out = parseMlsd(text);
    return true;
}

bool QFtpClient::fetch(const QString &remotePath, QByteArray &out, qint64 maxBytes)
{
    out.clear();
    MemorySink sink{&out, maxBytes};
    const bool ok = perform(remotePath, false, &sink, toMemory);
    m_tooLong = sink.tooLong;
    return ok;
}

bool QFtpClient::download(const QString &remotePath, const QString &localPath, qint64 maxBytes)
{
    // Never written through a link left in its place.
    QFile::remove(localPath);
    QFile file(localPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = file.errorString();
        return false;
    }
    FileSink sink{&file, maxBytes, 0, false};
    const bool ok = perform(remotePath, false, &sink, toFile);
    file.close();
    if (sink.tooLong)
        m_error = "File: " + remotePath.section('/', -1) + " is longer than " + QString::number(maxBytes) + "byte";
    return ok;
}

QVector<QFtpClient::Entry> QFtpClient::parseMlsd(const QByteArray &text)
{
    QVector<Entry> out;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const int space = line.indexOf(' ');
        if (space < 0)
            continue;
        Entry e;
        e.name = QString::fromUtf8(line.mid(space + 1));
        for (const QByteArray &fact : line.left(space).split(';')) {
            const int eq = fact.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray key = fact.left(eq).toLower();
            const QByteArray value = fact.mid(eq + 1);
            if (key == "type") {
                const QByteArray t = value.toLower();
                e.isFile = t == "file";
                e.isDir = t == "dir";
            } else if (key == "size") {
                bool ok = false;
                const qint64 size = value.toLongLong(&ok);
                e.size = ok ? size : -1;
            } else if (key == "modify") {
                QDateTime t = QDateTime::fromString(QString::fromLatin1(value.left(14)), "yyyyMMddHHmmss");
                t.setTimeSpec(Qt::UTC);
                e.modified = t;
            }
        }
        if (e.isFile || e.isDir)
            out << e;
    }
    return out;
}
