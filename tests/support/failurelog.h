#pragma once
// The log a failed statement's own text and the server's or driver's words
// go to (SqlRun's), for one test's time: what the user is not shown. Also
// the log a program writes itself, as a till has one file for both.
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "qlogger.h"
#include "qsqlrun.h"

namespace zuvtest {

class FailureLog
{
public:
    FailureLog() : m_log(new QLogger(m_dir.filePath("failures.log"), true, QLogger::LOG_DEBUG))
    {
        SqlRun::setLog(m_log.get());
    }
    ~FailureLog() { SqlRun::setLog(nullptr); }
    FailureLog(const FailureLog &) = delete;
    FailureLog &operator=(const FailureLog &) = delete;

    QLogger *get() const { return m_log.get(); }
    // Every line written so far (each is flushed whole).
    QString text() const
    {
        QFile file(m_dir.filePath("failures.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QLogger> m_log;
};

} // namespace zuvtest
