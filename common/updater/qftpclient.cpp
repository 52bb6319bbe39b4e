/*
 * Fetches FTP listings and files through libcurl's easy interface and writes what arrives either
 * into memory or into a local file. Each of list, fetch and download builds a sink and hands it to
 * perform. perform sets up one curl handle, runs a single transfer and turns a failure into a
 * message for the user (m_error) and a detail for the log (m_detail). The write callbacks stop a
 * transfer by returning 0 once the byte limit is passed, and the progress callback aborts it once
 * a stop is requested. tellTooLong then records whether the limit was the cause, and parseMlsd
 * turns an MLSD reply into entries for files and folders.
 */
#include "qftpclient.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updinstall.h"

namespace {

// A local file written through its descriptor: every failure, a full disk
// above all, keeps the system's code (a buffered write would meet it only
// at a close nobody checks). Owner-only while it is written; once whole it
// gets the mode of its kind.
struct LocalFile {
    // -1 while nothing is open, so close() then skips both fchmod and close.
    int fd = -1;
    // The first failing errno. Later steps in close() only set it while it is still 0, so the
    // earliest cause is the one reported.
    int err = 0;
    // The first up to 4 bytes written, which modeOfKind reads to pick the final mode. For example,
    // writes of 2 and then 10 bytes add 2 and then 2 more.
    QByteArray head;
    ~LocalFile() { close(); }
    bool open(const QString &path)
    {
        // Never written through a link left in its place, nor into a file
        // someone else made there. What stands there and cannot go (a
        // folder: EISDIR) is the cause.
        const QByteArray name = QFile::encodeName(path);
        // ENOENT only means nothing stood there, which is the normal case.
        if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            err = errno;
            return false;
        }
        fd = UpdInstall::createOwnerOnly(path);
        // The errno is kept at once, before any other call can change it.
        err = fd < 0 ? errno : 0;
        return fd >= 0;
    }
    bool write(const char *data, qint64 bytes)
    {
        if (head.size() < 4)
            head += QByteArray(data, int(qMin<qint64>(bytes, 4 - head.size())));
        // This loop handles short writes. A write interrupted by a signal (EINTR) is retried, and
        // a write of zero bytes counts as EIO so the loop cannot spin forever.
        while (bytes > 0) {
            const ssize_t n = ::write(fd, data, size_t(bytes));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                err = n < 0 ? errno : EIO;
                return false;
            }
            data += n;
            bytes -= n;
        }
        return true;
    }
    bool close()
    {
        // The mode of its kind is set only when every write succeeded, so a failed file keeps its
        // owner-only mode.
        if (fd >= 0 && err == 0 && ::fchmod(fd, mode_t(UpdInstall::modeOfKind(head))) != 0)
            err = errno;
        // A close error is reported only when nothing failed earlier.
        if (fd >= 0 && ::close(fd) != 0 && err == 0)
            err = errno;
        fd = -1;
        return err == 0;
    }
};

struct MemorySink {
    QByteArray *data;
    qint64 max;
    bool tooLong = false;
};

// libcurl hands over size*n bytes. Returning any other count makes the transfer fail with
// CURLE_WRITE_ERROR.
size_t toMemory(char *ptr, size_t size, size_t n, void *userdata)
{
    auto *sink = static_cast<MemorySink *>(userdata);
    const size_t bytes = size * n;
    // The limit is checked before appending, so the buffer never grows past max. For example, with
    // max 100 and 90 bytes held, a 20-byte chunk sets tooLong and nothing of it is kept.
    if (sink->data->size() + qint64(bytes) > sink->max) {
        sink->tooLong = true;
        return 0; // too long: the transfer fails
    }
    sink->data->append(ptr, int(bytes));
    return bytes;
}

struct FileSink {
    LocalFile *file;
    qint64 max;
    qint64 written;
    bool tooLong;
};

// This works like toMemory but counts bytes in written. A disk failure returns 0 without setting
// tooLong, so its cause stays in the file's err.
size_t toFile(char *ptr, size_t size, size_t n, void *userdata)
{
    auto *sink = static_cast<FileSink *>(userdata);
    const qint64 bytes = qint64(size * n);
    if (sink->written + bytes > sink->max) {
        sink->tooLong = true;
        return 0;
    }
    if (!sink->file->write(ptr, bytes))
        return 0;
    sink->written += bytes;
    return size_t(bytes);
}

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK. causeText words that as the
// program ending.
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
    // Being a function-local static, curl_global_init runs once, when the first client is built.
    static CurlInit init;
}

bool QFtpClient::perform(const QString &path, bool listing, void *sink,
                         size_t (*write)(char *, size_t, size_t, void *))
{
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(m_config.host);
    url.setPort(m_config.port);
    url.setPath(path);
    const QByteArray urlText = url.toEncoded();
    // The user is told what was not received, why and what to do; what
    // libcurl said goes to the log.
    const auto failed = [&](CURLcode rc, const char *said) {
        // list always adds a trailing '/', which is removed for display. For example, "/rel/" is
        // shown as "/rel", while "/" stays as it is.
        const QString shown = listing && path.size() > 1 ? path.chopped(1) : path; // a folder without its '/'
        const QString what =
            (listing ? QStringLiteral("Список файлів теки «%1»") : QStringLiteral("Файл «%1»")).arg(shown);
        m_error = QStringLiteral("%1 не отримано із сервера оновлень «%2»: %3.")
                      .arg(what, m_config.host, causeText(int(rc)));
        m_detail = QStringLiteral("%1 %2: libcurl %3: %4")
                       .arg(QLatin1String(listing ? "MLSD" : "RETR"), QString::fromUtf8(urlText))
                       .arg(int(rc))
                       .arg(QString::fromUtf8(said));
        return false;
    };
    m_error.clear();
    m_detail.clear();
    // A stop that came before the transfer makes no handle and reports an abort.
    if (stopRequested())
        return failed(CURLE_ABORTED_BY_CALLBACK, "stopped before the transfer");
    CURL *curl = curl_easy_init();
    if (!curl)
        return failed(CURLE_FAILED_INIT, "curl_easy_init failed");
    const QByteArray user = m_config.user.toUtf8();
    const QByteArray password = m_config.password.toUtf8();
    // The time-out is rounded up to whole seconds, with at least 1. For example, 1500 ms gives 2 s
    // and 0 ms gives 1 s.
    const long seconds = long(qMax(1, (m_config.timeoutMs + 999) / 1000));
    // libcurl fills this when it has a message of its own. Otherwise it stays empty and
    // curl_easy_strerror is used at the end.
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_URL, urlText.constData());
    // The URL may only ever use FTP.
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
    // Progress must be enabled, or the callback that checks for a stop is never called.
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
    // The handle is freed before the outcome is reported, on both the success and the failure
    // path.
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK)
        return true;
    return failed(rc, errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
}

QString QFtpClient::localAdvice()
{
    return QStringLiteral("Перевірте права на теку програми й вільне місце на диску");
}

QString QFtpClient::localCause(int err)
{
    // mkdir answers EEXIST where a file stands in a folder's place; every
    // other code has its words in the installer's table.
    return err == EEXIST ? QStringLiteral("на місці теки стоїть файл") : UpdInstall::causeText(err);
}

bool QFtpClient::writeLocal(const QString &path, const QByteArray &content, int *err)
{
    LocalFile file;
    // Short-circuit order matters: a failed open or write skips close(), and the destructor closes
    // the descriptor instead. err is passed back in every case.
    const bool ok = file.open(path) && file.write(content.constData(), content.size()) && file.close();
    *err = file.err;
    return ok;
}

QString QFtpClient::causeText(int code)
{
    const QString settings = QStringLiteral("у налаштуваннях оновлення (ZUV.ini)");
    // Each libcurl code is mapped to a cause and to what the user can do. Codes not listed get a
    // generic text with the number in it.
    switch (CURLcode(code)) {
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("передавання зупинено, бо програма завершує роботу");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("сервер не відповів вчасно. Перевірте з'єднання з мережею і спробуйте пізніше");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("не вдалося з'єднатися із сервером. Перевірте з'єднання з мережею, адресу й порт %1")
            .arg(settings);
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("сервер з таким іменем не знайдено. Перевірте з'єднання з мережею та ім'я сервера "
                              "оновлень %1").arg(settings);
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("ім'я сервера записано з помилкою. Виправте ім'я сервера оновлень %1").arg(settings);
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("сервер не прийняв ім'я користувача або пароль. Перевірте їх %1").arg(settings);
    case CURLE_REMOTE_ACCESS_DENIED:
        return QStringLiteral("на сервері немає такої теки або до неї немає доступу. Перевірте теку оновлень %1")
            .arg(settings);
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return QStringLiteral("на сервері немає такого файлу. Перевірте теку оновлень %1 або спробуйте пізніше")
            .arg(settings);
    case CURLE_FTP_COULDNT_RETR_FILE:
        return QStringLiteral("сервер не віддав файл. Спробуйте пізніше");
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("передавання обірвалося. Перевірте з'єднання з мережею і спробуйте пізніше");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("за цією адресою відповідає не сервер оновлень. Перевірте адресу й порт %1")
            .arg(settings);
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
        return QStringLiteral("не вдалося відкрити з'єднання для передавання даних. Перевірте режим передавання "
                              "(активний чи пасивний) %1").arg(settings);
    case CURLE_WRITE_ERROR:
        return QStringLiteral("не вдалося записати отримане на диск. ") + localAdvice();
    case CURLE_FILESIZE_EXCEEDED:
        return QStringLiteral("файл на сервері більший, ніж дозволено");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("не вдалося встановити захищене з'єднання із сервером. Спробуйте пізніше або "
                              "зверніться до того, хто обслуговує сервер оновлень");
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("бракує пам'яті. Закрийте зайві програми і спробуйте пізніше");
    default:
        return QStringLiteral("помилка передавання (код %1). Спробуйте пізніше").arg(code);
    }
}

bool QFtpClient::list(const QString &folder, QVector<Entry> &out)
{
    QByteArray text;
    // A listing is limited to 4 MiB (4 << 20).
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
    // This runs after perform, so when the limit was hit it replaces the message that failed()
    // set.
    tellTooLong(sink.tooLong, remotePath, maxBytes);
    return ok;
}

bool QFtpClient::download(const QString &remotePath, const QString &localPath, qint64 maxBytes)
{
    LocalFile file;
    // This is reset first, so a local failure before the transfer does not report a previous
    // transfer's limit.
    m_tooLong = false;
    const auto localFailed = [&](const QString &what) {
        m_error = what.arg(localPath, localCause(file.err));
        m_detail = localPath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(file.err));
        return false;
    };
    if (!file.open(localPath))
        return localFailed(QStringLiteral("Не вдалося створити файл «%1» для завантаження: %2."));
    FileSink sink{&file, maxBytes, 0, false};
    const bool ok = perform(remotePath, false, &sink, toFile);
    // The disk's failure is the cause, whatever libcurl made of it.
    if (!file.close())
        return localFailed(QStringLiteral("Отримане із сервера не вдалося записати у файл «%1»: %2."));
    tellTooLong(sink.tooLong, remotePath, maxBytes);
    return ok;
}

void QFtpClient::tellTooLong(bool tooLong, const QString &remotePath, qint64 maxBytes)
{
    m_tooLong = tooLong;
    if (tooLong)
        m_error = QStringLiteral("Файл «%1» на сервері більший за дозволені %2 байт: його не завантажено.")
                      .arg(remotePath)
                      .arg(maxBytes);
}

QVector<QFtpClient::Entry> QFtpClient::parseMlsd(const QByteArray &text)
{
    QVector<Entry> out;
    // Each line holds facts and a name separated by the first space. For example,
    // "type=file;size=120; upd" gives the name "upd", isFile set and size 120. The empty fact
    // after the last ';' is skipped because it has no '='.
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const int space = line.indexOf(' ');
        if (space < 0)
            continue;
        Entry e;
        // The name is everything after the first space, so names that contain spaces are kept
        // whole.
        e.name = QString::fromUtf8(line.mid(space + 1));
        for (const QByteArray &fact : line.left(space).split(';')) {
            const int eq = fact.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray key = fact.left(eq).toLower();
            const QByteArray value = fact.mid(eq + 1);
            if (key == "type") {
                const QByteArray t = value.toLower();
                // Types other than file and dir set neither flag, and such lines are dropped
                // below.
                e.isFile = t == "file";
                e.isDir = t == "dir";
            } else if (key == "size") {
                bool ok = false;
                const qint64 size = value.toLongLong(&ok);
                // A size that cannot be parsed becomes -1.
                e.size = ok ? size : -1;
            } else if (key == "modify") {
                // Only the first 14 characters are read, so fractional seconds are dropped. A
                // malformed value gives an invalid QDateTime.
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
