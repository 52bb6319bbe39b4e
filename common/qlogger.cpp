#include "qlogger.h"

#include <QDateTime>
#include <QMutexLocker>

QLogger::QLogger(QString path, bool append, LEVELVERB lvl, QObject *parent)
    : QObject(parent), file(path), level(lvl)
{
    file.open(QIODevice::WriteOnly | QIODevice::Append);
    labels << "   NO   " << "CRITICAL" << "WARNING " << "  INFO  " << " DEBUG  ";
    if (!append) {
        file.remove();
        file.close();
        file.open(QIODevice::WriteOnly | QIODevice::Append);
    }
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
