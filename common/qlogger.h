#pragma once
// Line-per-call text log shared by the programs and drivers; safe from any
// thread, each line written and flushed whole under the mutex.
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QStringList>

class QLogger : public QObject
{
    Q_OBJECT
public:
    enum TYPELOG { LOG_NO = 0, LOG_CRITICAL = 1, LOG_WARNING = 2, LOG_INFO = 3, LOG_DEBUG = 4 };
    typedef TYPELOG LEVELVERB;

    QLogger(QString path, bool append, LEVELVERB level, QObject *parent = nullptr);
    ~QLogger() override;

    void wlog(TYPELOG kind, QString file, QString line, QString message);

    // How a bank card's digits or an authorisation code show in a log line:
    // "****" where one was given, nothing where none was. The clear value
    // goes to the register and the journal only.
    static QString masked(const QString &secret);

    // Empty when the log is open; else the file and the reason, as told on
    // standard error at construction, for the program to show its user.
    QString openFailure() const;

private:
    QFile file;
    QMutex mutex;
    LEVELVERB level;
    QStringList labels;
    QString failure;
};

// Log from the calling statement: ZUV_LOG(log, QLogger::LOG_INFO, "text").
#define ZUV_LOG(logger, kind, text) \
    do { if (logger) (logger)->wlog((kind), QStringLiteral(__FILE__), QString::number(__LINE__), (text)); } while (0)
