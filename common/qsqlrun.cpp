#include "qsqlrun.h"

#include <atomic>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlResult>
#include <atomic>

#include "qlogger.h"
#include "qmessevent.h"
#include "querystop.h"

namespace SqlRun {

const Form Form::Usual{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:"), "\n", "\n", 500};
const Form Form::Office{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:"), "\n", "\n", 0};
const Form Form::Choices{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту"), "", "\n", 0};
const Form Form::NewId{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту"), " ", " ", 0};
const Form Form::EquipmentId{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту"), "\n", "\n", 0};
const Form Form::NoNewId{QT_TRANSLATE_NOOP("SqlRun", "Не має даних після запиту"), "\n", "\n", 0};
const Form Form::PeriodBox{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:"), "", "\n", 0};
const Form Form::Tracking{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту"), "", "", 0};
const Form Form::TrackingCount{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту"), " ", "", 0};
const Form Form::TabLoad{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту."), "\n", "\n", 0};
const Form Form::Prepare{QT_TRANSLATE_NOOP("SqlRun", "Помилка prepare:"), "\n", "\n", 0};
const Form Form::TaxCell{QT_TRANSLATE_NOOP("SqlRun", "Помилка оновлення запису."), "\n", "\n", 0};
const Form Form::RowRename{QT_TRANSLATE_NOOP("SqlRun", "Помилка оновлення запису."), "\n", "\n", 0, true};
const Form Form::TitledBox{"", "", "\n", 0};
const Form Form::ReportBoxTitle{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:"), "", "", 0};
const Form Form::SyncWarning{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:"), "", "\n", 500};
const Form Form::SyncWarningLog{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:"), "", "  ERROR: ", 0};
// a log line naming its step, never translated
const Form Form::JournalSeedLog{"QSyncBase::UpdateChekZZvit: ", "", " err: ", 0};
const Form Form::Log{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту; "), "", "  ", 0};

QString errorText(const Form &form, const QString &statement, const QString &error)
{
    const QString head = *form.head ? QCoreApplication::translate("SqlRun", form.head) : QString();
    const QString shown = form.cut > 0 ? statement.left(form.cut) : statement;
    if (form.errorFirst)
        return head + QLatin1String(form.beforeStatement) + error + QLatin1String(form.beforeError) + shown;
    return head + QLatin1String(form.beforeStatement) + shown + QLatin1String(form.beforeError) + error;
}

QString errorText(const Form &form, const QString &statement, const QSqlError &error)
{
    return errorText(form, statement, error.text());
}

QString errorText(const QString &statement, const QString &error)
{
    return errorText(Form::Usual, statement, error);
}

QString errorText(const QString &statement, const QSqlError &error)
{
    return errorText(statement, error.text());
}

QString logText(const QString &statement, const QString &error)
{
    return errorText(Form::Log, statement, error);
}

QVariantList shownBinds(const SqlStatement &s)
{
    QVariantList shown = s.binds;
    for (int i : s.secret)
        if (i >= 0 && i < shown.size() && !shown[i].isNull())
            shown[i] = QLogger::masked(shown[i].toString());
    return shown;
}

namespace {

// The query's text as the caller wrote it, without the stop mark the server
// got: messages and logs show the statement, not the mark. Its error, when
// it is put in other words. QSqlResult keeps both behind protected setters,
// reached through a derived class's using-declarations.
struct ResultAccess : QSqlResult {
    using QSqlResult::setLastError;
    using QSqlResult::setQuery;
};

void restoreText(QSqlQuery &q, const QString &text)
{
    if (const QSqlResult *result = q.result())
        (const_cast<QSqlResult *>(result)->*(&ResultAccess::setQuery))(text);
}

// A statement on a connection that gives up waiting after its read time-out
// carries a mark of its own, by which it is found and stopped on the server,
// when stopping it stops what it would have done; one that may commit by
// itself none: it is never stopped.
QByteArray markFor(const QSqlQuery &q, const QString &text)
{
    return QueryStop::readTimeoutSeconds(q.driver()) > 0 && isStoppable(text, QueryStop::inTransaction(q.driver()))
               ? QueryStop::newMark()
               : QByteArray();
}

// The statement's first word, upper-cased (opening parentheses skipped).
QString firstWord(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("^[\\s(]*([A-Za-z]+)"));
    return word.match(text).captured(1).toUpper();
}

QString sentText(const SqlStatement &s, const QByteArray &mark)
{
    return mark.isEmpty() ? s.text : QueryStop::marked(s.text, mark);
}

// A statement whose session was gone and whose new one the server refused
// for want of connections (the client's reconnect) says so in words, with
// the server's code kept.
void tellNoConnection(QSqlQuery &q)
{
    const QSqlError error = q.lastError();
    if (!isNoConnection(error))
        return;
    replaceError(q, QSqlError(QString(), failureText(q), error.type(), error.nativeErrorCode()));
}

} // namespace

void replaceError(QSqlQuery &q, const QSqlError &error)
{
    if (const QSqlResult *result = q.result())
        (const_cast<QSqlResult *>(result)->*(&ResultAccess::setLastError))(error);
}

bool isRead(const QString &text)
{
    static const QStringList reads{"SELECT", "SHOW", "DESC", "DESCRIBE", "EXPLAIN"};
    return reads.contains(firstWord(text));
}

bool isStoppable(const QString &text, bool inTransaction)
{
    static const QStringList rowChanges{"INSERT", "UPDATE", "DELETE", "REPLACE"};
    return isRead(text) || (inTransaction && rowChanges.contains(firstWord(text)));
}

bool isCommit(const QString &text)
{
    const QString words = text.simplified();
    return words.compare(QLatin1String("COMMIT"), Qt::CaseInsensitive) == 0
           || words.startsWith(QLatin1String("COMMIT "), Qt::CaseInsensitive);
}

bool isConnectionLost(const QSqlError &error)
{
    switch (error.nativeErrorCode().toInt()) {
    case 2002: // no connection through the local socket
    case 2003: // no connection to the host's port
    case 2005: // unknown host
    case 2006: // the server has gone away
    case 2013: // lost during the statement
    case 2055: // lost at a system call
        return true;
    default:
        return false;
    }
}

bool isNoConnection(const QSqlError &error)
{
    switch (error.nativeErrorCode().toInt()) {
    case 1040: // max_connections
    case 1203: // the server's max_user_connections
        return true;
    case 1226: // a limit of the login's own: only its connections count here (the
               // server's text names the limit, as do the words that replace it)
        return error.text().contains(QLatin1String("max_user_connections"));
    default:
        return false;
    }
}

QString failureText(const QSqlQuery &q)
{
    const QSqlError error = q.lastError();
    if (!isNoConnection(error))
        return error.text();
    const QueryStop::Target t = QueryStop::target(q.driver());
    return noConnectionText(error.nativeErrorCode(),
                            QString::fromUtf8(t.host) + QLatin1Char(':') + QString::number(t.port),
                            QString::fromUtf8(t.user));
}

QString noConnectionText(const QString &nativeErrorCode, const QString &server, const QString &login)
{
    switch (nativeErrorCode.toInt()) {
    case 1040:
        return QCoreApplication::translate("SqlRun", "Сервер %1 не має вільних з'єднань: зайнято всі, які він "
                                                     "дозволяє (max_connections).")
            .arg(server);
    case 1203:
    case 1226:
        return QCoreApplication::translate("SqlRun", "Сервер %1 не має вільних з'єднань для користувача «%2»: "
                                                     "зайнято всі, які йому дозволено (max_user_connections).")
            .arg(server, login);
    default:
        return QString();
    }
}

bool exec(QSqlQuery &q, const SqlStatement &s)
{
    if (!s.binds.isEmpty())
        return execPrepared(q, s);
    const QByteArray mark = markFor(q, s.text);
    QElapsedTimer waited;
    waited.start();
    const bool ok = q.exec(sentText(s, mark));
    // a statement that ran out of time is stopped on the server too
    if (!ok && !QueryStop::afterFailure(q, waited.elapsed(), mark, s.text))
        tellNoConnection(q);
    if (!mark.isEmpty())
        restoreText(q, s.text);
    return ok;
}

bool execPrepared(QSqlQuery &q, const SqlStatement &s)
{
    const QByteArray mark = markFor(q, s.text);
    QElapsedTimer waited;
    waited.start();
    bool ok = q.prepare(sentText(s, mark));
    if (ok) {
        for (const QVariant &v : s.binds)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok && !QueryStop::afterFailure(q, waited.elapsed(), mark, s.text))
        tellNoConnection(q);
    if (!mark.isEmpty())
        restoreText(q, s.text);
    return ok;
}

namespace {

std::atomic<bool (*)(const QSqlError &)> g_toldElsewhere{nullptr};

void reportText(const QString &statement, const QString &error, bool post, QObject *receiver, QLogger *log,
                CallerPlace place)
{
    if (log)
        log->wlog(QLogger::LOG_CRITICAL, QString::fromLocal8Bit(place.file), QString::number(place.line),
                  logText(statement, error));
    if (post)
        QMessEvent::post(receiver, place.text(), errorText(statement, error), QMessEvent::MSG_CRITICAL);
}

} // namespace

void setToldElsewhere(bool (*toldElsewhere)(const QSqlError &))
{
    g_toldElsewhere.store(toldElsewhere);
}

bool toldElsewhere(const QSqlError &error)
{
    bool (*const told)(const QSqlError &) = g_toldElsewhere.load();
    return told && told(error);
}

void report(const QString &statement, const QSqlQuery &failed, QObject *receiver, QLogger *log, CallerPlace place)
{
    reportText(statement, failureText(failed), !toldElsewhere(failed.lastError()), receiver, log, place);
}

void report(const QString &statement, const QSqlError &failed, QObject *receiver, QLogger *log, CallerPlace place)
{
    reportText(statement, failed.text(), !toldElsewhere(failed), receiver, log, place);
}

std::function<void(const QString &, const QSqlQuery &)> reporter(QObject *receiver, const QString &place,
                                                                 const Form &form, int level)
{
    return [receiver, place, form, level](const QString &statement, const QSqlQuery &failed) {
        if (!toldElsewhere(failed.lastError()))
            QMessEvent::post(receiver, place, errorText(form, statement, failureText(failed)),
                             QMessEvent::ecritical(level));
    };
}

bool isConflict(const QString &nativeErrorCode)
{
    switch (nativeErrorCode.toInt()) {
    case 1020: // the record changed since it was read
    case 1180: // the COMMIT failed (a cluster's write-set)
    case 1205: // lock wait timeout
    case 1213: // deadlock, or a cluster's certification failure
    case 1317: // interrupted (a cluster's brute-force abort of a prepared statement)
    case 1614: // the transaction branch rolled back for a deadlock
    case 1689: // the lock was aborted
        return true;
    default:
        return false;
    }
}

bool run(QSqlQuery &q, const SqlStatement &s, QObject *receiver, QLogger *log, CallerPlace place)
{
    if (exec(q, s))
        return true;
    report(s.text, q, receiver, log, place);
    return false;
}

} // namespace SqlRun
