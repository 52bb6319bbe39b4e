// Password library: turns a clear password into printable text for ZUV.ini
// and back. Authenticated encryption (XSalsa20-Poly1305) with a random nonce
// under a key kept in "cloak.key" beside this library (mode 0600).
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <dlfcn.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#define CLOAK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

QMutex keyMutex;
bool keyLoaded = false;
unsigned char key[crypto_secretbox_KEYBYTES];

QString keyPath()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&keyPath), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + "/cloak.key";
    return QString();
}

// Loads the key, creating it on first use. False when no key can be had.
bool loadKey()
{
    QMutexLocker lock(&keyMutex);
    if (keyLoaded)
        return true;
    if (sodium_init() < 0)
        return false;
    const QString path = keyPath();
    if (path.isEmpty())
        return false;
    const QByteArray p = QFile::encodeName(path);
    int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            randombytes_buf(key, sizeof key);
            const bool ok = ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key);
            ::close(fd);
            if (!ok) {
                ::unlink(p.constData());
                return false;
            }
            keyLoaded = true;
            return true;
        }
        // Another process created it in between: read theirs.
        fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
    }
    const ssize_t n = ::read(fd, key, sizeof key);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof key))
        return false;
    keyLoaded = true;
    return true;
}

} // namespace

// Returns Base64(nonce | ciphertext); a null string when no key is available.
CLOAK_EXPORT QString mcrypt(QString clear)
{
    if (!loadKey())
        return QString();
    const QByteArray plain = clear.toUtf8();
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce, key);
    return QString::fromLatin1(out.toBase64());
}

// Undoes mcrypt. A text that is not ours, or was altered, gives a null string:
// the caller must treat it as an error and never use the stored text itself.
CLOAK_EXPORT QString mucrypt(QString stored)
{
    if (!loadKey())
        return QString();
    const QByteArray raw = QByteArray::fromBase64(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const int overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (raw.size() < overhead)
        return QString();
    const auto *nonce = reinterpret_cast<const unsigned char *>(raw.constData());
    QByteArray plain(raw.size() - overhead, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(raw.size() - crypto_secretbox_NONCEBYTES),
                                   nonce, key) != 0)
        return QString();
    // An empty password decrypts to an empty, but not null, text.
    return plain.isEmpty() ? QString("") : QString::fromUtf8(plain);
}
