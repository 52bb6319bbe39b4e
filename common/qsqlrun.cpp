#include "qsqlrun.h"

#include <QCoreApplication>

#include "qlogger.h"
#include "qmessevent.h"

namespace SqlRun {

QString errorText(const QString &statement, const QString &error)
{
    return errorText(Form::Usual, statement, error);
}

QString errorText(Form form, const QString &statement, const QString &error)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("SqlRun", text); };
    switch (form) {
    case Form::Usual:
        break;
    case Form::Whole:
        return tr("Помилка запиту:") + "\n" + statement + "\n" + error;
    case Form::Lined:
        return tr("Помилка запиту") + "\n" + statement + "\n" + error;
    case Form::Joined:
        return tr("Помилка запиту") + statement + "\n" + error;
    case Form::Glued:
        return tr("Помилка запиту:") + statement + "\n" + error;
    case Form::Spaced:
        return tr("Помилка запиту") + " " + statement + " " + error;
    case Form::Bare:
        return tr("Помилка запиту") + statement + error;
    case Form::Led:
        return tr("Помилка запиту") + " " + statement + error;
    case Form::Load:
        return tr("Помилка запиту.") + "\n" + statement + "\n" + error;
    case Form::Prepare:
        return tr("Помилка prepare:") + "\n" + statement + "\n" + error;
    }
    return tr("Помилка запиту:") + "\n" + statement.left(500) + "\n" + error;
}

QString errorText(Form form, const QString &statement, const QSqlError &error)
{
    return errorText(form, statement, error.text());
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
    return execPrepared(q, s);
}

bool execPrepared(QSqlQuery &q, const SqlStatement &s)
{
    if (!q.prepare(s.text))
        return false;
    for (const QVariant &v : s.binds)
        q.addBindValue(v);
    return q.exec();
}

void report(const QString &statement, const QSqlQuery &failed, QObject *receiver, QLogger *log, CallerPlace place)
{
    const QString error = failed.lastError().text();
    if (log)
        log->wlog(QLogger::LOG_CRITICAL, QString::fromLocal8Bit(place.file), QString::number(place.line),
                  logText(statement, error));
    QMessEvent::post(receiver, place.text(), errorText(statement, error), QMessEvent::MSG_CRITICAL);
}

std::function<void(const QString &, const QSqlQuery &)> reporter(QObject *receiver, const QString &place,
                                                                 Form form, int level)
{
    return [receiver, place, form, level](const QString &statement, const QSqlQuery &failed) {
        QMessEvent::post(receiver, place, errorText(form, statement, failed.lastError()),
                         QMessEvent::ecritical(level));
    };
}

bool run(QSqlQuery &q, const SqlStatement &s, QObject *receiver, QLogger *log, CallerPlace place)
{
    if (exec(q, s))
        return true;
    report(s.text, q, receiver, log, place);
    return false;
}

} // namespace SqlRun
