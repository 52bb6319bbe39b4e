#include "qsqlrun.h"

#include <QCoreApplication>

#include "qlogger.h"
#include "qmessevent.h"

namespace SqlRun {

QString errorText(const QString &statement, const QString &error)
{
    return QCoreApplication::translate("SqlRun", "Помилка запиту:") + "\n" + statement.left(500) + "\n" + error;
}

QString errorText(const QString &statement, const QSqlError &error)
{
    return errorText(statement, error.text());
}

QString logText(const QString &statement, const QString &error)
{
    return QStringLiteral("Помилка запиту; ") + statement + QStringLiteral("  ") + error;
}

bool exec(QSqlQuery &q, const SqlStatement &s)
{
    if (s.binds.isEmpty())
        return q.exec(s.text);
    if (!q.prepare(s.text))
        return false;
    for (const QVariant &v : s.binds)
        q.addBindValue(v);
    return q.exec();
}

void report(const QString &statement, const QSqlQuery &failed, QObject *receiver, QLogger *log)
{
    const QString error = failed.lastError().text();
    if (log)
        ZUV_LOG(log, QLogger::LOG_CRITICAL, logText(statement, error));
    if (receiver)
        ZUV_POST(receiver, MSG_CRITICAL, errorText(statement, error));
}

bool run(QSqlQuery &q, const SqlStatement &s, QObject *receiver, QLogger *log)
{
    if (exec(q, s))
        return true;
    report(s.text, q, receiver, log);
    return false;
}

} // namespace SqlRun
