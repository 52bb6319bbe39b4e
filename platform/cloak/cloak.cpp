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
#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fscause.h"
#include "ownfiles.h"

#define CLOAK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

QMutex keyMutex;
bool keyLoaded = false;
unsigned char key[crypto_secretbox_KEYBYTES];
// A notice for the program, handed out once by mkeystate().
QString notice;
bool refusalNoticed = false;
// Made by this process: a value enciphered before cannot be read with it.
bool keyCreatedHere = false;
bool newKeyNoticed = false;

QString keyPath()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&keyPath), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + "/" + OwnFiles::kCloakKey;
    return QString();
}

// A value in our format that the new key cannot open was written under the
// key this one replaced: say so once.
void noticeNewKey()
{
    QMutexLocker lock(&keyMutex);
    if (!keyCreatedHere || newKeyNoticed)
        return;
    newKeyNoticed = true;
    notice = QStringLiteral("Створено новий ключ шифрування %1.\n"
                            "Паролі, зашифровані раніше, більше не можна прочитати: "
                            "введіть їх у налаштуваннях ще раз.")
                 .arg(keyPath());
}


// In the words of the suite, never the system's English.
QString systemError(int code)
{
    return FsCause::text(code);
}

// A key file that is no regular file of mode 0600 with exactly one key in
// it (a link, a device, a folder, readable by others, short or long) is
// never used.
bool refuse(const QString &path, const QString &why)
{
    if (!refusalNoticed) {
        refusalNoticed = true;
        notice = QStringLiteral("Файл ключа шифрування %1 не використано: %2.\n"
                                "Паролі не можна ні зашифрувати, ні розшифрувати.")
                     .arg(path, why);
    }
    return false;
}

bool readKey(int fd, const QString &path)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return refuse(path, QStringLiteral("не вдалося прочитати властивості"));
    if (!S_ISREG(st.st_mode))
        return refuse(path, QStringLiteral("це не звичайний файл"));
    if ((st.st_mode & 07777) != 0600)
        return refuse(path, QStringLiteral("права доступу %1 замість 0600").arg(st.st_mode & 07777, 4, 8, QChar('0')));
    if (st.st_size != static_cast<off_t>(sizeof key))
        return refuse(path, QStringLiteral("довжина %1 байт замість %2").arg(st.st_size).arg(sizeof key));
    size_t got = 0;
    while (got < sizeof key) {
        const ssize_t n = ::read(fd, key + got, sizeof key - got);
        if (n <= 0) {
            sodium_memzero(key, sizeof key);
            return refuse(path, QStringLiteral("файл не прочитано повністю"));
        }
        got += static_cast<size_t>(n);
    }
    return true;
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
    // O_NOFOLLOW: a link in its place is refused, never followed.
    int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP)
        return refuse(path, QStringLiteral("це посилання"));
    if (fd < 0) {
        const int openError = errno;
        fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            randombytes_buf(key, sizeof key);
            const bool ok = ::fchmod(fd, 0600) == 0
                            && ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key);
            const int writeError = errno;
            ::close(fd);
            if (!ok) {
                ::unlink(p.constData());
                sodium_memzero(key, sizeof key);
                return refuse(path, QStringLiteral("не вдалося записати: ") + systemError(writeError));
            }
            keyCreatedHere = true;
            keyLoaded = true;
            return true;
        }
        // Another process created it in between: read theirs.
        if (errno != EEXIST)
            return refuse(path, QStringLiteral("не вдалося створити: ")
                                    + systemError(openError == ENOENT ? errno : openError));
        fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            return refuse(path, errno == ELOOP ? QStringLiteral("це посилання")
                                               : QStringLiteral("не вдалося відкрити: ") + FsCause::text(errno, true));
    }
    const bool ok = readKey(fd, path);
    ::close(fd);
    keyLoaded = ok;
    return ok;
}

} // namespace

// What the program must tell its user about the key, once: that the key file
// was refused, or that a new key was made while values enciphered under an
// earlier one are still stored. Empty when there is nothing to tell.
CLOAK_EXPORT QString mkeystate()
{
    loadKey();
    QMutexLocker lock(&keyMutex);
    const QString out = notice;
    notice.clear();
    return out;
}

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
                                   nonce, key) != 0) {
        noticeNewKey();
        return QString();
    }
    // An empty password decrypts to an empty, but not null, text.
    return plain.isEmpty() ? QString("") : QString::fromUtf8(plain);
}
