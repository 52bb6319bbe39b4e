#include "qlogger.h"

#include <QDateTime>
#include <QMutexLocker>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the log for appending, created 0600: it may hold a card's digits or
// an authorisation code, which no other account reads. A log left readable
// by everyone by an earlier build loses those bits (the group's read stays).
void openPrivate(QFile &file)
{
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && (st.st_mode & (S_IWGRP | S_IRWXO)))
        ::fchmod(fd, st.st_mode & (S_IRWXU | S_IRGRP | S_IXGRP));
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
        ::close(fd);
}

} // namespace

QLogger::QLogger(QString path, bool append, LEVELVERB lvl, QObject *parent)
    : QObject(parent), file(path), level(lvl)
{
    labels << "   NO   " << "CRITICAL" << "WARNING " << "  INFO  " << " DEBUG  ";
    if (!append)
        QFile::remove(path);
    openPrivate(file);
}

QLogger::~QLogger()
{
    file.close();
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
