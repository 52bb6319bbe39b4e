#include "qlogger.h"

#include <QDateTime>
#include <QMutexLocker>

#include "fileaside.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's text for an errno.
QString reason(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// Opens the log for appending, created 0600: it holds the shop's receipts and
// client cards, which no other account reads. A log left readable
// by everyone by an earlier build loses those bits (the group's read stays).
// Whatever stands in the log's place that is not its own plain file (a
// link, symbolic or hard, a FIFO) is never followed, written or chmod-ed:
// it is moved aside and the log starts anew. Empty when the log is open,
// else why not.
QString openPrivate(QFile &file)
{
    const QByteArray name = QFile::encodeName(file.fileName());
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(name.constData(), flags, S_IRUSR | S_IWUSR);
    const int openError = errno;
    struct stat st;
    const bool own = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    if (!own) {
        if (fd >= 0)
            ::close(fd);
        // A missing folder or no permission: nothing to move, no log.
        else if (::lstat(name.constData(), &st) != 0 || S_ISREG(st.st_mode))
            return reason(openError);
        if (moveAside(file.fileName()).isEmpty())
            return QStringLiteral("не є звичайним файлом і не відсунутий убік: ") + reason(errno);
        fd = ::open(name.constData(), flags | O_EXCL, S_IRUSR | S_IWUSR);
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            const QString why = reason(errno);
            if (fd >= 0)
                ::close(fd);
            return why;
        }
    }
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    if (st.st_mode & (S_IWGRP | S_IRWXO))
        ::fchmod(fd, st.st_mode & (S_IRWXU | S_IRGRP | S_IXGRP));
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return QString();
}

} // namespace

QLogger::QLogger(QString path, bool append, LEVELVERB lvl, QObject *parent)
    : QObject(parent), file(path), level(lvl)
{
    labels << "   NO   " << "CRITICAL" << "WARNING " << "  INFO  " << " DEBUG  ";
    if (!append)
        QFile::remove(path);
    const QString why = openPrivate(file);
    if (!why.isEmpty()) {
        // Said once, here: every line after this is lost.
        failure = QStringLiteral("Журнал %1 не відкрито (%2); програма працює без журналу.").arg(path, why);
        std::fprintf(stderr, "%s\n", failure.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

QString QLogger::openFailure() const
{
    return failure;
}

QLogger::~QLogger()
{
    file.close();
}

QString QLogger::masked(const QString &secret)
{
    return secret.isEmpty() ? QString() : QStringLiteral("****");
}

void QLogger::wlog(TYPELOG kind, QString srcFile, QString line, QString message)
{
    QMutexLocker lock(&mutex);
    // Kinds outside the label table are not written.
    if (kind < LOG_NO || kind > LOG_DEBUG || kind > level || !file.isOpen())
        return;
    const QString name = srcFile.mid(srcFile.lastIndexOf('/') + 1);
    const QString text = labels.at(kind) + '\t'
                         + QDateTime::currentDateTime().toString("dd-MM-yy hh:mm:ss") + '\t'
                         + name + '\t' + line + '\t' + message + '\n';
    file.write(text.toLocal8Bit());
    file.flush();
}
