#include "qsqlrun.h"

#include <atomic>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlResult>
#include <QTextCodec>
#include <algorithm>
#include <initializer_list>

#include "qlogger.h"
#include "qmessevent.h"
#include "querystop.h"

namespace SqlRun {

const Form Form::Usual{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:")};
const Form Form::Office{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:")};
const Form Form::Choices{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту")};
const Form Form::NewId{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту")};
const Form Form::EquipmentId{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту")};
const Form Form::NoNewId{QT_TRANSLATE_NOOP("SqlRun", "Не має даних після запиту")};
const Form Form::PeriodBox{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:")};
const Form Form::Tracking{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту")};
const Form Form::TrackingCount{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту")};
const Form Form::TabLoad{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту.")};
const Form Form::Prepare{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:")};
const Form Form::TaxCell{QT_TRANSLATE_NOOP("SqlRun", "Помилка оновлення запису.")};
const Form Form::RowRename{QT_TRANSLATE_NOOP("SqlRun", "Помилка оновлення запису.")};
const Form Form::TitledBox{""};
const Form Form::ReportBoxTitle{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:")};
const Form Form::SyncWarning{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:")};
const Form Form::SyncWarningLog{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту:"), "", "  ERROR: "};
// a log line naming its step, never translated
const Form Form::JournalSeedLog{"QSyncBase::UpdateChekZZvit: ", "", " err: "};
const Form Form::Log{QT_TRANSLATE_NOOP("SqlRun", "Помилка запиту; "), "", "  "};

namespace {

std::atomic<QLogger *> g_log{nullptr};

QString tr(const char *text)
{
    return QCoreApplication::translate("SqlRun", text);
}

} // namespace

bool inWords(const QSqlError &error)
{
    return error.driverText().isEmpty() && !error.databaseText().isEmpty();
}

namespace {

// The server's and the client library's codes a user meets, in words.
struct Told {
    std::initializer_list<int> codes;
    const char *words; // translated in the context "SqlRun"
};
const Told kTold[] = {
    {{1062, 1586}, QT_TRANSLATE_NOOP("SqlRun", "Такий запис уже є.")},
    {{1205}, QT_TRANSLATE_NOOP("SqlRun", "Дані зайняті іншою зміною, а чекати на них довше сервер не став.")},
    {{1146, 1054},
     QT_TRANSLATE_NOOP("SqlRun",
                       "База даних на сервері не відповідає цій версії програми: зверніться до адміністратора.")},
    {{1045},
     QT_TRANSLATE_NOOP("SqlRun", "Сервер не прийняв користувача бази даних або його пароль: перевірте їх у "
                                 "налаштуваннях підключення до бази даних.")},
    {{1044, 1142, 1143, 1227},
     QT_TRANSLATE_NOOP("SqlRun", "Сервер не дозволяє цю дію вашому користувачу бази даних: зверніться до "
                                 "адміністратора.")},
    {{1048, 1264, 1366, 1406},
     QT_TRANSLATE_NOOP("SqlRun", "Сервер не прийняв одне зі значень: воно порожнє, задовге або не того виду.")},
    {{1451, 1452}, QT_TRANSLATE_NOOP("SqlRun", "Запис пов'язаний з іншими даними, тому сервер не прийняв зміну.")},
    {{1047, 1053}, QT_TRANSLATE_NOOP("SqlRun", "Сервер ще не готовий приймати запити: спробуйте пізніше.")},
    {{2002, 2003, 2005},
     QT_TRANSLATE_NOOP("SqlRun", "Немає з'єднання з сервером: перевірте мережу й налаштування сервера.")},
    {{2006, 2013, 2055}, QT_TRANSLATE_NOOP("SqlRun", "З'єднання з сервером обірвалося.")},
};

} // namespace

namespace {

std::atomic<QString (*)()> g_closing{nullptr};

} // namespace

void setClosing(QString (*closing)())
{
    g_closing.store(closing);
}

QString closingWords(const QSqlError &error)
{
    QString (*const closing)() = g_closing.load();
    return closing && isConnectionLost(error) ? closing() : QString();
}

QString words(const QSqlError &error)
{
    const QString closing = closingWords(error);
    if (!closing.isEmpty())
        return closing;
    if (inWords(error))
        return error.databaseText();
    const QString code = error.nativeErrorCode();
    for (const Told &t : kTold)
        if (std::find(t.codes.begin(), t.codes.end(), code.toInt()) != t.codes.end())
            return tr(t.words);
    if (isConflict(error))
        return tr("Зміна зіткнулася з іншою, що йшла одночасно, і сервер її скасував.");
    if (isBlocked(error))
        return tr("Сервер заблокував адресу цього комп'ютера після помилок з'єднання: зверніться до адміністратора "
                  "сервера.");
    if (isNoConnection(error))
        return code == QLatin1String("1040")
                   ? tr("Сервер не має вільних з'єднань: спробуйте пізніше.")
                   : tr("Сервер не має вільних з'єднань для вашого користувача бази даних: спробуйте пізніше.");
    if (code == QLatin1String("1226"))
        return tr("Ваш користувач бази даних вичерпав дозволену йому кількість запитів чи змін: спробуйте пізніше "
                  "або зверніться до адміністратора.");
    // a query on a connection that is not open fails with no error at all
    if (error.type() == QSqlError::ConnectionError || error.type() == QSqlError::NoError)
        return tr("Немає з'єднання з сервером: перевірте мережу й налаштування сервера.");
    if (!code.isEmpty() && code != QLatin1String("-1") && code != QLatin1String("0"))
        return tr("Сервер не виконав запит (помилка %1). Подробиці записано в журнал.").arg(code);
    return tr("Запит не виконано. Подробиці записано в журнал.");
}

namespace {

// A transaction that went with its lost session.
QString wentWithSession()
{
    return tr("Транзакцію скасовано разом із з'єднанням: зміни не записано. Спробуйте ще раз.");
}

// What follows the cause: what the failure of statement means for the work.
QString consequence(const QSqlError &error, const QString &statement)
{
    if (isRead(statement))
        return tr("Дані не прочитано.");
    switch (error.nativeErrorCode().toInt()) {
    case 2006:
    case 2013:
    case 2055:
        return tr("Чи записано зміни, ще не відомо: перегляньте список, перш ніж вносити їх знову.");
    default:
        return tr("Зміни не записано.");
    }
}

// A clash on a key a clerk writes, in its words, and that nothing was
// written; empty for another failure.
QString clashText(const QSqlError &error, const QString &statement)
{
    const QString clash = clashWords(error, statement);
    return clash.isEmpty() ? clash : clash + ' ' + tr("Зміни не записано.");
}

// The words for statement that failed on q: a refused connection names q's server.
QString wordsOf(const QSqlQuery &q, const QString &statement)
{
    const QSqlError error = q.lastError();
    if (!closingWords(error).isEmpty())
        return words(error, statement);
    if (inWords(error))
        return error.databaseText();
    const QString clash = clashText(error, statement);
    return clash.isEmpty() ? failureText(q) + ' ' + consequence(error, statement) : clash;
}

} // namespace

QString words(const QSqlError &error, const QString &statement, bool inTransaction)
{
    const bool closing = !closingWords(error).isEmpty();
    if (!isConnectionLost(error) || (inWords(error) && !closing))
        return words(error, statement);
    // 2002, 2003 and 2005 never reached the server
    const bool connected = error.nativeErrorCode().toInt() >= 2006;
    const QString told = words(error) + ' ';
    // A read the close cut needs nothing more: nothing is to be done again.
    if (isRead(statement))
        return closing ? words(error) : told + tr("Дані не прочитано: спробуйте ще раз.");
    if (!connected)
        return told + tr("Зміни не записано.");
    if (inTransaction && !isCommit(statement))
        return told + wentWithSession();
    return told + tr("Зміни могли записатися: перегляньте список, перш ніж вносити їх знову.");
}

QString words(const QSqlError &error, const QString &statement)
{
    if (!closingWords(error).isEmpty())
        return isRead(statement) ? words(error) : words(error) + ' ' + consequence(error, statement);
    if (inWords(error))
        return error.databaseText();
    const QString clash = clashText(error, statement);
    return clash.isEmpty() ? words(error) + ' ' + consequence(error, statement) : clash;
}

void setLog(QLogger *log)
{
    g_log.store(log);
}

QSqlError readable(const QSqlError &error)
{
    // Qt's MySQL driver takes a prepared statement's error (its driver text
    // begins "QMYSQL3:") as Latin-1, where the server sent it in the
    // connection's character set, UTF-8: its bytes are those Latin-1 codes.
    const QString text = error.databaseText();
    if (!error.driverText().startsWith(QLatin1String("QMYSQL3:")))
        return error;
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return error; // made readable already (0xff itself, never a byte of UTF-8, fails below)
    const QByteArray bytes = text.toLatin1();
    QTextCodec::ConverterState state;
    const QString decoded = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        return error;
    return QSqlError(error.driverText(), decoded, error.type(), error.nativeErrorCode());
}

void logFailure(const QString &statement, const QSqlError &failed, QLogger *log, CallerPlace place)
{
    const QSqlError error = withoutSecrets(readable(failed), SqlStatement{statement, {}});
    if (!log)
        log = g_log.load();
    if (log)
        log->wlog(QLogger::LOG_CRITICAL, QString::fromLocal8Bit(place.file), QString::number(place.line),
                  logText(statement, error.nativeErrorCode().isEmpty()
                                         ? error.text()
                                         : error.text() + QStringLiteral(" (") + error.nativeErrorCode() + ')'));
}

QString errorText(const Form &form, const QString &statement, const QString &error)
{
    const QString head = *form.head ? tr(form.head) : QString();
    if (!form.beforeStatement)
        return head.isEmpty() ? error : head + QLatin1Char('\n') + error;
    const QString shown = form.cut > 0 ? statement.left(form.cut) : statement;
    return head + QLatin1String(form.beforeStatement) + shown + QLatin1String(form.beforeError) + error;
}

QString errorText(const Form &form, const QString &statement, const QSqlError &error)
{
    if (form.beforeStatement)
        return errorText(form, statement, withoutSecrets(readable(error), SqlStatement{statement, {}}).text());
    if (!inWords(error))
        logFailure(statement, error);
    return errorText(form, statement, words(error, statement));
}

QString errorTextBeforeWrite(const Form &form, const QString &statement, const QSqlError &error)
{
    return errorText(form, statement, error) + ' ' + tr("Зміни не записано.");
}

QString errorText(const QString &statement, const QString &error)
{
    return errorText(Form::Usual, statement, error);
}

QString errorText(const QString &statement, const QSqlError &error)
{
    return errorText(Form::Usual, statement, error);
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
QByteArray markFor(const QSqlQuery &q, const QString &text, bool inTransaction)
{
    return QueryStop::readTimeoutSeconds(q.driver()) > 0 && isStoppable(text, inTransaction) ? QueryStop::newMark()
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
void tellNoConnection(QSqlQuery &q, const QString &statement, bool inTransaction)
{
    const QSqlError error = q.lastError();
    if (!isNoConnection(error) || inWords(error))
        return;
    logFailure(statement, error);
    // The statement reached no session; an open transaction went with the
    // one the reconnect was to replace.
    const QString meant = isRead(statement) && !inTransaction ? tr("Дані не прочитано.") : tr("Зміни не записано.");
    replaceError(q, QSqlError(QString(), failureText(q) + ' ' + meant, error.type(), error.nativeErrorCode()));
}

// A connection that broke under a statement: what became of it follows from
// what it was and where it was sent, told in words (the driver's own to the
// log). Inside a transaction the transaction went with the session.
void tellLost(QSqlQuery &q, const QString &statement, bool inTransaction)
{
    const QSqlError error = q.lastError();
    if (!isConnectionLost(error) || inWords(error))
        return;
    logFailure(statement, error);
    // A read of a write is told as the write.
    const QString told = inTransaction && isRead(statement) ? words(error) + ' ' + wentWithSession()
                                                             : words(error, statement, inTransaction);
    replaceError(q, QSqlError(QString(), told, error.type(), error.nativeErrorCode()));
}

// Whether statement, sent now, is a step of a write's transaction, so that
// a session lost under it takes the write along: a change of rows inside any
// transaction; a read only inside a marked write's (a read-only snapshot's
// read stays a read).
bool ofWriteTransaction(const QSqlQuery &q, const QString &statement, bool inTransaction)
{
    return isRead(statement) ? QueryStop::inMarkedWrite(q.driver()) : inTransaction;
}

// What follows a failed statement: a time-out stops it and is told, a lost
// connection or a refused one is told in words. inTransaction: the statement
// is a step of a write's transaction (ofWriteTransaction()).
void afterFailure(QSqlQuery &q, qint64 waitedMs, const QByteArray &mark, const SqlStatement &s, bool inTransaction)
{
    // Kept so: whoever reads the error next, to tell or to log it.
    const QSqlError raw = withoutSecrets(readable(q.lastError()), s);
    const QString &statement = s.text;
    replaceError(q, raw);
    if (QueryStop::afterFailure(q, waitedMs, mark, statement, inTransaction)) {
        logFailure(statement, raw);
        return;
    }
    tellNoConnection(q, statement, inTransaction);
    tellLost(q, statement, inTransaction);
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

bool isBlocked(const QSqlError &error)
{
    return error.nativeErrorCode() == QLatin1String("1129");
}

QString blockedText(const QString &server)
{
    return QCoreApplication::translate("SqlRun", "Сервер %1 заблокував адресу цього комп'ютера після помилок з'єднання: "
                                                 "доки адміністратор сервера не зніме блокування командою FLUSH HOSTS "
                                                 "(або mariadb-admin flush-hosts), звідси не ввійде жоден користувач.")
        .arg(server);
}

QString failureText(const QSqlQuery &q)
{
    const QSqlError error = q.lastError();
    if (!isNoConnection(error) || inWords(error))
        return words(error);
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
    const bool inTransaction = QueryStop::inTransaction(q.driver());
    const bool ofWrite = ofWriteTransaction(q, s.text, inTransaction);
    const QByteArray mark = markFor(q, s.text, inTransaction);
    QElapsedTimer waited;
    waited.start();
    const bool ok = q.exec(sentText(s, mark));
    // a statement that ran out of time is stopped on the server too
    if (!ok)
        afterFailure(q, waited.elapsed(), mark, s, ofWrite);
    if (!mark.isEmpty())
        restoreText(q, s.text);
    return ok;
}

bool execPrepared(QSqlQuery &q, const SqlStatement &s)
{
    const bool inTransaction = QueryStop::inTransaction(q.driver());
    const bool ofWrite = ofWriteTransaction(q, s.text, inTransaction);
    const QByteArray mark = markFor(q, s.text, inTransaction);
    QElapsedTimer waited;
    waited.start();
    bool ok = q.prepare(sentText(s, mark));
    if (ok) {
        for (const QVariant &v : s.binds)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok)
        afterFailure(q, waited.elapsed(), mark, s, ofWrite);
    if (!mark.isEmpty())
        restoreText(q, s.text);
    return ok;
}

namespace {

std::atomic<bool (*)(const QSqlError &)> g_toldElsewhere{nullptr};

void reportText(const QString &statement, const QSqlError &error, const QString &shown, bool post,
                QObject *receiver, QLogger *log, CallerPlace place)
{
    if (log || !inWords(error))
        logFailure(statement, error, log, place);
    if (!post)
        return;
    // The close's cut is no failed statement: told as the close, in its words.
    if (!closingWords(error).isEmpty())
        QMessEvent::post(receiver, place.text(), shown, QMessEvent::MSG_WARNING);
    else
        QMessEvent::post(receiver, place.text(), errorText(Form::Usual, statement, shown), QMessEvent::MSG_CRITICAL);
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
    reportText(statement, failed.lastError(), wordsOf(failed, statement), !toldElsewhere(failed.lastError()), receiver,
               log, place);
}

void report(const QString &statement, const QSqlError &failed, QObject *receiver, QLogger *log, CallerPlace place)
{
    reportText(statement, failed, words(failed, statement), !toldElsewhere(failed), receiver, log, place);
}

std::function<void(const QString &, const QSqlQuery &)> reporter(QObject *receiver, const QString &place,
                                                                 const Form &form, int level)
{
    return [receiver, place, form, level](const QString &statement, const QSqlQuery &failed) {
        const QSqlError error = failed.lastError();
        if (toldElsewhere(error))
            return;
        if (!closingWords(error).isEmpty()) {
            logFailure(statement, error);
            QMessEvent::post(receiver, place, words(error, statement), QMessEvent::MSG_WARNING);
            return;
        }
        // a refused connection names the server it was refused by
        const bool refused = isNoConnection(error) && !inWords(error);
        if (refused)
            logFailure(statement, error);
        QMessEvent::post(receiver, place,
                         refused ? errorText(form, statement, wordsOf(failed, statement))
                                 : errorText(form, statement, error),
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
