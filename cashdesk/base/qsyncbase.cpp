#include "qsyncbase.h"
#include "pendingchek.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <iterator>
#include <limits>

#include "qlogger.h"
#include "dbcharset.h"
#include "globallink.h"
#include "qmessevent.h"
#include "qsetting.h"
#include "qdbtransaction.h"
#include "qsqlrun.h"
#include "qsynccopy.h"
#include "qsyncjournal.h"

namespace {

const char *const kMysqlDriver = "QMYSQL";
// The local database's session; the global ones take theirs from globallink.
const char *const kMysqlOptions = "MYSQL_OPT_RECONNECT=1; CLIENT_INTERACTIVE=1";

// Change stamps never rely on the server's legacy TIMESTAMP defaults.
#define ZUV_STAMP "TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP"

// The local schema, in creation order; the journal tables (fz_zvit, fcheks)
// come last, from their description in journaltables.
const char *const kLocalTables[] = {
    "CREATE TABLE IF NOT EXISTS info ("
    "name_table CHAR(100) NOT NULL, last_update " ZUV_STAMP ", PRIMARY KEY(name_table))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS group_premission ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, name CHAR(50) NOT NULL, data_update " ZUV_STAMP ", "
    "PRIMARY KEY(id), UNIQUE(name))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS lst_group ("
    "id_g_prem INT UNSIGNED NOT NULL, id_group INT UNSIGNED NOT NULL, PRIMARY KEY(id_g_prem,id_group))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS lst_shops_transmit ("
    "id_g_prem INT UNSIGNED NOT NULL, id_shop INT UNSIGNED NOT NULL, PRIMARY KEY(id_g_prem,id_shop))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS lst_permis ("
    "id_g_prem INT UNSIGNED NOT NULL, id_prem INT UNSIGNED NOT NULL, "
    "permission INT UNSIGNED NOT NULL DEFAULT 0, PRIMARY KEY(id_g_prem,id_prem))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS users ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, login CHAR(20) NOT NULL, pass CHAR(32) NOT NULL, "
    "key_prem CHAR(10) NOT NULL, name CHAR(50) NOT NULL, surname CHAR(50) NOT NULL, "
    "surname2 CHAR(50) NOT NULL, telephone CHAR(10) DEFAULT NULL, id_g_prem INT UNSIGNED NOT NULL, "
    "id_group INT UNSIGNED NOT NULL DEFAULT 1, id_shop INT UNSIGNED DEFAULT 0, data_update " ZUV_STAMP ", "
    "PRIMARY KEY(id), UNIQUE(login), UNIQUE(pass), UNIQUE(key_prem))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS frules_goods ("
    "id INT UNSIGNED NOT NULL, name CHAR(50), PRIMARY KEY(id))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS fgroup_goods ("
    "id INT UNSIGNED NOT NULL, PRIMARY KEY(id), name CHAR(50))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS fslujb_op ("
    "id INT UNSIGNED NOT NULL, name CHAR(100), plus_minus BOOL, PRIMARY KEY(id), UNIQUE(name))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS fday_update ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, name CHAR(150), data_update " ZUV_STAMP ", "
    "PRIMARY KEY(id), UNIQUE(name))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS ftax ("
    "id INT UNSIGNED NOT NULL, PRIMARY KEY(id), name CHAR(25), pdv_proc INT UNSIGNED, "
    "dod_name CHAR(25), dod_proc INT UNSIGNED)" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS ftype_check ("
    "id INT UNSIGNED NOT NULL, PRIMARY KEY(id), name CHAR(100))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS fprocent ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, discount INT, block BOOL, PRIMARY KEY(id))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS fgroup_shop ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, name CHAR(50), PRIMARY KEY(id), UNIQUE(name))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS fshops ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, address CHAR(150), name CHAR(32), group_shop INT UNSIGNED, "
    "count_day_cycle INT, block BOOL, PRIMARY KEY(id), UNIQUE INDEX(address))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS fkassa ("
    "id INT UNSIGNED NOT NULL, id_shop INT UNSIGNED NOT NULL, address CHAR(150), group_shop INT UNSIGNED, "
    "day_update INT UNSIGNED, one_str_title CHAR(50), two_str_title CHAR(50), three_str_title CHAR(50), "
    "four_str_title CHAR(50), one_str_bottom CHAR(50), two_str_bottom CHAR(50), network_shop CHAR(15), "
    "advertising_str CHAR(50), count_day_cycle INT, info_block CHAR(150), block BOOL, PRIMARY KEY(id))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS fgoods ("
    "id INT UNSIGNED NOT NULL, name CHAR(200), name_short CHAR(32), price_in INT UNSIGNED DEFAULT 0, "
    "price INT UNSIGNED, type BOOL, group_g INT UNSIGNED, tax INT UNSIGNED, paym_bonus BOOL DEFAULT 1, "
    "bonus_disk BOOL NOT NULL DEFAULT 0, id_rules_goods INT UNSIGNED DEFAULT 1, "
    "id_action INT UNSIGNED NOT NULL DEFAULT 1, block BOOL, PRIMARY KEY(id), INDEX(name))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS fdk_shc ("
    "id_goods INT UNSIGNED NOT NULL, shtrihcod CHAR(13) NOT NULL, PRIMARY KEY(id_goods,shtrihcod), "
    "UNIQUE INDEX(shtrihcod))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS fprices ("
    "id_goods INT UNSIGNED NOT NULL, priority INT UNSIGNED NOT NULL DEFAULT 0, "
    "price_in INT UNSIGNED NOT NULL, price INT UNSIGNED NOT NULL, info CHAR(50) DEFAULT NULL, "
    "data_update " ZUV_STAMP ", PRIMARY KEY(id_goods,priority))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS ftype_action ("
    "id INT UNSIGNED NOT NULL, name CHAR(50) NOT NULL, PRIMARY KEY(id), UNIQUE(name))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS faction ("
    "id INT UNSIGNED NOT NULL, name CHAR(50) NOT NULL, id_type_action INT UNSIGNED NOT NULL, "
    "val INT UNSIGNED NOT NULL DEFAULT 0, val_1 INT UNSIGNED NOT NULL DEFAULT 0, "
    "val_2 INT UNSIGNED NOT NULL DEFAULT 0, datetime_start DATETIME DEFAULT 0, "
    "datetime_end DATETIME DEFAULT 0, week_day CHAR(28), UNIQUE(name), PRIMARY KEY(id))" ZUV_TABLE_CHARSET,

    "CREATE TABLE IF NOT EXISTS fclients ("
    "id INT UNSIGNED NOT NULL, PRIMARY KEY(id), id_procent INT UNSIGNED NOT NULL DEFAULT 1, "
    "bonus_summ INT NOT NULL DEFAULT 0, bonus_discount BOOL NOT NULL DEFAULT 0, "
    "fiksed BOOL NOT NULL DEFAULT 0, birthday DATE DEFAULT 0, block BOOL NOT NULL DEFAULT 0)" ZUV_TABLE_CHARSET,
};

#undef ZUV_STAMP

using zuvjournal::CopyColumn;
using zuvjournal::kChekColumns;
using zuvjournal::kZvitColumns;

// A column of a copy as it is read (of the table named by prefix).
QString copyExpression(const CopyColumn &c, const QString &prefix = QString())
{
    const QString name = prefix + QString("`%1`").arg(c.name);
    if (c.dateTime)
        return QString("CAST(%1 AS CHAR)").arg(name);
    if (c.nullAs)
        return QString("IFNULL(%1,%2)").arg(name, c.nullAs);
    return name;
}

template <size_t N>
QString copySelectList(const CopyColumn (&cols)[N])
{
    QStringList out;
    for (const CopyColumn &c : cols)
        out << copyExpression(c);
    return out.join(',');
}

// The newest shift of a cash desk (its id bound three times), in the
// columns of kZvitColumns. A shift the till reported while it stood in
// several shops has a row for each: its figures are their sum, read back
// as whole numbers; the rest (which the upload writes alike into every
// row) comes from the row of the shop its Z report was made in (the shop
// of the report's record), the row with the rest of the shift's totals.
QString lastShiftSelect()
{
    QStringList columns, own;
    for (int c = 0; c < zuvjournal::ZV_END; ++c) {
        const CopyColumn &col = kZvitColumns[c];
        if (zuvjournal::shiftFigure(c)) {
            columns << QString("CAST(SUM(IFNULL(a.`%1`,0)) AS SIGNED)").arg(col.name);
        } else {
            columns << copyExpression(col, "m.");
            own << QString("m.`%1`").arg(col.name);
        }
    }
    return "SELECT " + columns.join(',')
           + " FROM z_zvit m JOIN z_zvit a ON a.id_kass=m.id_kass AND a.id_zzvit=m.id_zzvit WHERE m.id_kass=? AND "
             "m.id_zzvit=(SELECT MAX(id_zzvit) FROM z_zvit WHERE id_kass=?) GROUP BY m.id_shop,"
           + own.join(',')
           + " ORDER BY m.id_shop=(SELECT id_shop FROM cheks WHERE id_kass=? AND id_type="
           + zuvjournal::kindText(zuvjournal::TC_ZREPORT)
           + " AND id_zvit=m.id_zzvit LIMIT 1) DESC,m.id_shop LIMIT 1";
}

template <size_t N>
QString copyInsert(const char *table, const CopyColumn (&cols)[N])
{
    QStringList names, marks;
    for (const CopyColumn &c : cols) {
        names << QString("`%1`").arg(c.name);
        marks << "?";
    }
    return QString("INSERT INTO %1(isSend,%2) VALUES(1,%3)").arg(table, names.join(','), marks.join(','));
}

// Text for a local column: NULL from the server is the empty text.
QString textOf(const QVariant &v)
{
    const QString s = v.toString();
    return s.isNull() ? QString("") : s;
}

// The usual report of a failed statement, posted and logged.
QDbTransaction::Report reportTo(QObject *receiver, QLogger *log)
{
    return [receiver, log](const QString &statement, const QSqlQuery &q) {
        SqlRun::report(statement, q, receiver, log);
    };
}

// Opens a connection of its own under `name`, runs fn on it and removes it.
template <typename R, typename Fn>
R withLocalConnection(QLogger *log, const QString &name, qsetting *settings, QObject *receiver, R failed, Fn fn)
{
    R result = failed;
    {
        QSqlDatabase db;
        if (QSyncBase::connectLocalBD(log, db, name, settings, receiver)) {
            result = fn(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

int clampToInt(unsigned int v)
{
    return v > static_cast<unsigned int>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                           : static_cast<int>(v);
}

} // namespace

QSyncBase::QSyncBase(qsetting *set, QWidget *w, QObject *parent)
    : QObject(parent), settings(set), widget(w)
{
}

QSyncBase::~QSyncBase() = default;

// ---------------------------------------------------------------- connections

namespace {

// Opens db; a failure is reported as text, a newline and the driver's error.
bool openOrReport(QSqlDatabase &db, const QString &text, QObject *receiver)
{
    QString error;
    if (DbCharset::open(db, &error))
        return true;
    ZUV_POST(receiver, MSG_CRITICAL, text + "\n" + error);
    db.close();
    return false;
}

} // namespace

void QSyncBase::setLocalParams(QSqlDatabase &db, qsetting *settings)
{
    db.setDatabaseName(settings->localNameBase());
    db.setHostName(settings->localIp());
    db.setPort(settings->localPort());
    db.setUserName(settings->localLogin());
    db.setPassword(settings->localPassword());
    if (db.driverName() == kMysqlDriver)
        db.setConnectOptions(kMysqlOptions);
}

QSyncBase::RoundOpen QSyncBase::openGlobal(QLogger *log, QSqlDatabase &db, qsetting *settings, const QString &options,
                                           QString *failure)
{
    db.setDatabaseName(settings->globalNameBase());
    db.setUserName(settings->globalLogin());
    db.setPassword(settings->globalPassword());
    if (db.driverName() == kMysqlDriver)
        db.setConnectOptions(options.isEmpty() ? zuvlink::options(zuvlink::Use::Statement, true) : options);
    const QString primaryIp = settings->globalPriorytyIp();
    const int primaryPort = settings->globalPriorytyPort();
    QString primaryFailure, reserveFailure;
    const RoundOpen primary =
        isConnect(log, db, primaryIp, primaryPort, clampToInt(settings->globalTimeoutPrioryty()), &primaryFailure);
    if (primary != RoundOpen::Unreachable) {
        if (failure)
            *failure = primaryFailure;
        return primary;
    }
    // The reserve only when the primary was not reached: a primary that
    // refused the login has answered.
    const QString reserveIp = settings->globalRezervIp();
    const int reservePort = settings->globalRezervPort();
    const RoundOpen reserve =
        isConnect(log, db, reserveIp, reservePort, clampToInt(settings->globalTimeoutRezerv()), &reserveFailure);
    if (failure) {
        *failure = reserveFailure;
        if (reserve == RoundOpen::Unreachable) {
            *failure = primaryFailure;
            // The reserve told apart only when one is set and it is another server.
            if (!reserveIp.isEmpty() && (reserveIp != primaryIp || reservePort != primaryPort))
                *failure += QStringLiteral("\n") + tr("Резервний: ") + reserveFailure;
        }
    }
    return reserve;
}

namespace {

QString serverName(const QString &host, int port) { return host + QLatin1Char(':') + QString::number(port); }

} // namespace

QString QSyncBase::globalOpenFailure(const QSqlDatabase &db, const QString &error)
{
    // No server was asked: the error says why, naming none that answered.
    if (zuvlink::openNotTried())
        return error;
    // Cut by the close, whatever the driver made of it.
    if (zuvlink::cutNow())
        return zuvlink::cutText();
    const QString server = serverName(db.hostName(), db.port());
    // The driver's own SET NAMES (whose answer it ignores) or ours.
    if (zuvlink::openTimedOut())
        return tr("Сервер %1 прийняв з'єднання, але не відповів вчасно.").arg(server);
    // The connect's own error, of the address that answered; a failure after
    // it (the session's character set), the session's.
    const QSqlError &connectError = zuvlink::lastReaching().failure;
    const QSqlError failed = connectError.type() != QSqlError::NoError ? connectError : db.lastError();
    const QString stays = tr("Дані каси залишаються на ній і підуть на сервер з наступною спробою.");
    if (SqlRun::isNoConnection(failed))
        return SqlRun::noConnectionText(failed.nativeErrorCode(), server, db.userName()) + QLatin1Char('\n') + stays;
    if (SqlRun::isBlocked(failed))
        return SqlRun::blockedText(server) + QLatin1Char('\n') + stays;
    switch (failed.nativeErrorCode().toInt()) {
    case 1044: // no rights on the database
        return tr("Сервер %1 не дає користувачу «%2» доступу до бази «%3»: зверніться до адміністратора "
                  "сервера.")
            .arg(server, db.userName(), db.databaseName());
    case 1045: // the login or its password refused
        return tr("Сервер %1 не прийняв користувача «%2» або його пароль: перевірте логін і пароль (група "
                  "F_MYSQL_GLOBAL у ZUV.ini).")
            .arg(server, db.userName());
    case 1049:
        return tr("На сервері %1 немає бази «%2».").arg(server, db.databaseName());
    case 2013: // the connection taken, the greeting or the login not answered within the bound
        return tr("Сервер %1 прийняв з'єднання, але не відповів вчасно.").arg(server);
    default:
        return tr("Сервер %1 не відкрив базу «%2»:").arg(server, db.databaseName()) + QLatin1Char('\n') + error;
    }
}

QString QSyncBase::globalFailureText(const QString &reason)
{
    return tr("Немає з'єднання з глобальним сервером.") + QLatin1Char('\n') + reason;
}

QSyncBase::RoundOpen QSyncBase::openRoundSession(QLogger *log, QSqlDatabase &global, qsetting *settings,
                                                 QObject *receiver)
{
    QString failure;
    // A session that did not open is closed already.
    const RoundOpen opened = openGlobal(log, global, settings, QString(), &failure);
    if (opened != RoundOpen::Open)
        postGlobalFailure(receiver, failure, QMessEvent::MSG_WARNING);
    return opened;
}

void QSyncBase::postGlobalFailure(QObject *receiver, const QString &reason, int level)
{
    QMessEvent::post(receiver, tr("Глобальний сервер"), globalFailureText(reason), QMessEvent::ecritical(level));
}

bool QSyncBase::connectLocalBD(QLogger *, QSqlDatabase &db, QString name, qsetting *settings,
                               QObject *receiver)
{
    db = QSqlDatabase::addDatabase(settings->localDriver(), name);
    setLocalParams(db, settings);
    // The cashier reads the text and the server's error; the connection's
    // name is internal.
    return openOrReport(db, tr("Помилка з'єднання з локальною БД"), receiver);
}

bool QSyncBase::connectGlobalBD(QLogger *log, QSqlDatabase &db, QString name, qsetting *settings,
                                QObject *receiver)
{
    return connectGlobal(log, db, name, settings, receiver, QString());
}

bool QSyncBase::connectGlobal(QLogger *log, QSqlDatabase &db, const QString &name, qsetting *settings,
                              QObject *receiver, const QString &options)
{
    db = QSqlDatabase::addDatabase(settings->globalDriver(), name);
    // The time-out that ended the attempt was told where it came: no probe,
    // no session, nothing more to tell.
    if (zuvlink::attemptEnded()) {
        ZUV_LOG(log, QLogger::LOG_WARNING,
                QStringLiteral("In QSyncBase::connectGlobal: ") + name
                    + QStringLiteral(" не відкрито: сервер не відповів вчасно, спробу завершено."));
        return false;
    }
    QString failure;
    // A session that did not open is closed already.
    if (openGlobal(log, db, settings, options, &failure) == RoundOpen::Open)
        return true;
    // Ended meanwhile by another thread's time-out, told there, or at its
    // deadline, which the start-up tells.
    if (zuvlink::attemptEnded() && (!zuvlink::attemptEndedHere() || zuvlink::attemptOutOfTime())) {
        ZUV_LOG(log, QLogger::LOG_WARNING, QStringLiteral("In QSyncBase::connectGlobal: ") + name + QStringLiteral(": ") + failure);
        return false;
    }
    postGlobalFailure(receiver, failure, QMessEvent::MSG_CRITICAL);
    return false;
}

bool QSyncBase::connectGlobalCopy(QLogger *log, QSqlDatabase &db, QString name, qsetting *settings,
                                  QObject *receiver)
{
    return connectGlobal(log, db, name, settings, receiver, zuvlink::options(zuvlink::Use::Copy, true));
}

int QSyncBase::globalBoundSeconds(const qsetting *settings)
{
    const unsigned int ms = qMax(settings->globalTimeoutPrioryty(), settings->globalTimeoutRezerv());
    return int(qBound(1u, (ms + 999) / 1000, 60u));
}

bool QSyncBase::connectGlobalBounded(QLogger *log, QSqlDatabase &db, QString name, qsetting *settings,
                                     QObject *receiver)
{
    // No reconnect: a statement sent again on a new session after a
    // time-out would run outside its transaction.
    return connectGlobal(log, db, name, settings, receiver,
                         zuvlink::options(globalBoundSeconds(settings), false));
}

QSyncBase::RoundOpen QSyncBase::isConnect(QLogger *log, QSqlDatabase &db, const QString &host, int port,
                                          int timeoutMs, QString *failure)
{
    const QString server = serverName(host, port);
    // A port outside 1..65535 would be cut to another port; a negative
    // time-out would wait for ever.
    if (timeoutMs <= 0 || port <= 0 || port > 65535) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QString("QSyncBase::isConnect: Не коретні параметри timeout:%1, port:%2").arg(timeoutMs).arg(port));
        if (failure)
            *failure = tr("Сервер %1: невірні параметри з'єднання (порт або час очікування %2 мс).")
                           .arg(server).arg(timeoutMs);
        return RoundOpen::Unreachable;
    }
    db.setHostName(host);
    db.setPort(port);
    // The session's own connect tells whether the server is there: the
    // lookup and the TCP connect within the probe's time-out, then its
    // greeting and login.
    QString error;
    if (zuvlink::open(db, &error, timeoutMs))
        return RoundOpen::Open;
    const zuvlink::Reaching &reaching = zuvlink::lastReaching();
    if (reaching.reached()) {
        if (failure)
            *failure = globalOpenFailure(db, error);
        return RoundOpen::Refused;
    }
    if (!reaching.lookup.found()) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QString("QSyncBase::isConnect: адресу не знайдено (пошук імені) host/port/timeout/чекали: %1/%2/%3/%4 мс")
                    .arg(host).arg(port).arg(timeoutMs).arg(reaching.lookup.waitedMs));
        if (failure)
            *failure = error;
        return RoundOpen::Unreachable;
    }
    ZUV_LOG(log, QLogger::LOG_CRITICAL,
            QString("QSyncBase::isConnect: Таймаут зєднання на host/host/timeout: %1/%2/%3")
                .arg(host).arg(port).arg(timeoutMs));
    if (failure) {
        switch (reaching.result) {
        case zuvlink::Reaching::Refused:
            *failure = tr("Сервер %1 відмовив у з'єднанні.").arg(server);
            break;
        case zuvlink::Reaching::OutOfTime:
            *failure = tr("Сервер %1 не відповів за %2 мс.").arg(server).arg(reaching.reachMs);
            break;
        case zuvlink::Reaching::Cut:
            *failure = zuvlink::cutText();
            break;
        case zuvlink::Reaching::Ended:
            *failure = zuvlink::endedText();
            break;
        default:
            *failure = tr("Сервер %1 недоступний.").arg(server);
            break;
        }
    }
    return RoundOpen::Unreachable;
}

// ---------------------------------------------------------------- local schema

bool QSyncBase::CreateLocalTable(QLogger *log, QSqlDatabase &db, QObject *receiver)
{
    ZUV_LOG(log, QLogger::LOG_DEBUG, "In QSyncBase::CreateLocalTable");
    {
        QDbTransaction tx(db, reportTo(receiver, nullptr));
        if (!tx.begin())
            return false;
        QStringList statements;
        for (const char *statement : kLocalTables)
            statements << QString::fromLatin1(statement);
        // A journal made by an earlier release gets the columns it lacks:
        // nothing the writers name is ever missing after the start.
        statements << zuvjournal::createShifts(zuvjournal::TillJournal)
                   << zuvjournal::createJournal(zuvjournal::TillJournal)
                   << zuvjournal::addMissingColumns(zuvjournal::TillJournal);
        for (const QString &statement : statements) {
            if (!tx.run(statement)) {
                SqlRun::report(tx.statement(), tx.query(), receiver);
                return false;
            }
        }
        if (!tx.commit())
            return false;
    }
    // The upload's indexes on a journal made before they existed; only
    // speed depends on them, so a failure is no reason to stop.
    for (const QString &index : zuvjournal::tillJournalIndexes()) {
        const QString add = "ALTER TABLE fcheks ADD INDEX IF NOT EXISTS " + index;
        QSqlQuery q(db);
        if (!q.exec(add))
            ZUV_LOG(log, QLogger::LOG_WARNING, SqlRun::logText(add, q.lastError().text()));
    }
    return true;
}

bool QSyncBase::CreateLocalTable(QLogger *log, qsetting *settings, QObject *receiver)
{
    return withLocalConnection(log, "CreateTable", settings, receiver, false,
                               [&](QSqlDatabase &db) { return CreateLocalTable(log, db, receiver); });
}

// ---------------------------------------------------------------- till state

int QSyncBase::isZOpen(QLogger *log, const QSqlDatabase &db, QObject *receiver)
{
    const QString statement = "SELECT id_zzvit FROM fz_zvit WHERE data_time=0";
    QSqlQuery q(db);
    if (!q.exec(statement)) {
        SqlRun::report(statement, q, nullptr, log);
        ZUV_POST(receiver, MSG_CRITICAL,
                 tr("Помилка запиту до таблиці z_zvit!") + "\n" + SqlRun::words(q.lastError(), statement));
        return -1;
    }
    unsigned int open = 0;
    if (q.next()) {
        open = q.value(0).toUInt();
        if (q.next()) {
            ZUV_LOG(log, QLogger::LOG_CRITICAL, "Помилка бази! Знайдено більше 1-ого відкритого звіту!");
            ZUV_POST(receiver, MSG_CRITICAL, tr("Помилка бази!\nЗнайдено більше 1-ого відкритого звіту!"));
            return -1;
        }
    }
    ZUV_LOG(log, QLogger::LOG_DEBUG, QString("In QSyncBase::isZOpen id-Z: %1").arg(open));
    return static_cast<int>(open);
}

int QSyncBase::isZOpen(QLogger *log, qsetting *settings, QObject *receiver)
{
    return withLocalConnection(log, "isZOpen", settings, receiver, -1,
                               [&](QSqlDatabase &db) { return isZOpen(log, db, receiver); });
}

int QSyncBase::isNotSend(QLogger *, const QSqlDatabase &db, QObject *receiver)
{
    // Receipts kept back by the upload (isSend 2) are not on the server either.
    const QString statement = "SELECT COUNT(*) from fcheks WHERE isSend<>1 AND id_position=0";
    QSqlQuery q(db);
    if (!SqlRun::run(q, statement, receiver))
        return -1;
    if (!q.next()) {
        ZUV_POST(receiver, MSG_CRITICAL, tr("Відсутні дані: кількість не надісланих чеків не прочитано."));
        return -1;
    }
    return static_cast<int>(q.value(0).toUInt());
}

int QSyncBase::isNotSend(QLogger *log, qsetting *settings, QObject *receiver)
{
    return withLocalConnection(log, "isNotSend", settings, receiver, -1,
                               [&](QSqlDatabase &db) { return isNotSend(log, db, receiver); });
}

bool QSyncBase::checkUnfinishedChek(QLogger *log, qsetting *settings, QObject *receiver)
{
    return withLocalConnection(log, "checkUnfinishedChek", settings, receiver, false, [&](QSqlDatabase &db) {
        return checkUnfinishedChek(log, db, settings, receiver);
    });
}

// ---------------------------------------------------------------- reset

bool QSyncBase::deleteAlltable(QLogger *log, qsetting *settings, QObject *receiver)
{
    return withLocalConnection(log, "deleteAlltable", settings, receiver, false, [&](QSqlDatabase &db) {
        if (isNotSend(log, db, receiver) != 0) {
            ZUV_POST(receiver, MSG_CRITICAL, tr("Помилка видалення таблиць!\nЄ не відправлені дані."));
            return false;
        }
        // Dropping the journal under an open shift would lose its running
        // totals and give its number again.
        if (isZOpen(log, db, receiver) != 0) {
            ZUV_POST(receiver, MSG_CRITICAL, tr("Помилка видалення таблиць!\nЄ відкрита зміна."));
            return false;
        }
        auto report = [&](const QString &statement, const QSqlQuery &q) {
            ZUV_POST(receiver, MSG_CRITICAL,
                     tr("Помилка видалення таблиць!") + "\n"
                         + SqlRun::errorText(SqlRun::Form::TitledBox, statement, q.lastError()));
        };
        QDbTransaction tx(db, report);
        if (!tx.begin())
            return false;
        if (!tx.run(QStringLiteral("DROP TABLE group_premission,lst_group,lst_shops_transmit,lst_permis,users,"
                                   "frules_goods,fgroup_goods,fslujb_op,fday_update,ftax,ftype_check,fprocent,fkassa,"
                                   "fgoods,fprices,ftype_action,faction,fclients,fz_zvit,fcheks,info"))) {
            report(tx.statement(), tx.query());
            return false;
        }
        // DROP TABLE commits by itself: the tables are gone whatever COMMIT says.
        tx.commit();
        return true;
    });
}

bool QSyncBase::setNullLastUpdate(QLogger *log, qsetting *settings, QObject *receiver)
{
    return withLocalConnection(log, "setNullLastUpdate", settings, receiver, false, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        const QString forget = QStringLiteral("DELETE FROM info");
        if (!q.exec(forget)) {
            ZUV_POST(receiver, MSG_CRITICAL,
                     tr("Помилка оновлення таблиці info!") + "\n"
                         + SqlRun::errorText(SqlRun::Form::TitledBox, forget, q.lastError()));
            return false;
        }
        return true;
    });
}

// ---------------------------------------------------------------- own record

namespace {

// The office's record of the cash desk with its shop, read by position.
const char kOwnRecord[] =
    "SELECT kassa.id, kassa.id_shop,shops.group_shop,shops.day_update,shops.count_day_cycle, "
    "shops.address, shops.one_str_title, shops.two_str_title, shops.three_str_title, "
    "shops.four_str_title, shops.one_str_bottom, shops.two_str_bottom, shops.network_shop, "
    "kassa.advertising_str, kassa.block, shops.block, kassa.info_block, shops.info_block "
    "FROM kassa LEFT JOIN shops ON  kassa.id_shop=shops.id WHERE kassa.id=?";
enum OwnColumn { OWN_SHOP = 1, OWN_ADDRESS = 5, OWN_KASSA_BLOCK = 14, OWN_END = 18 };

// The office's record of idKassa into row (empty when the office has none);
// false after a failed read (reported).
bool readOwnRecord(QLogger *log, const QSqlDatabase &global, int idKassa, QObject *receiver, QVariantList *row)
{
    QSqlQuery g(global);
    if (!SqlRun::run(g, QString::fromLatin1(kOwnRecord), {idKassa}, receiver, log))
        return false;
    QVariantList read;
    if (g.next()) {
        for (int i = 0; i < OWN_END; ++i)
            read << g.value(i);
    }
    *row = read;
    return true;
}

// The block text of a record; empty for one that is not blocked.
bool ownRecordBlocked(const QVariantList &row, QString *text)
{
    const bool blocked = row[OWN_KASSA_BLOCK].toBool() || row[OWN_KASSA_BLOCK + 1].toBool();
    *text = blocked ? textOf(row[OWN_KASSA_BLOCK + 2]) + " " + textOf(row[OWN_KASSA_BLOCK + 3]) : QString("");
    return blocked;
}

// The record into the emptied `fkassa`, in tx.
bool insertOwnRecord(QDbTransaction &tx, const QVariantList &row)
{
    const QString insert =
        "INSERT INTO fkassa(id,id_shop,group_shop,day_update,count_day_cycle,address,one_str_title,"
        "two_str_title,three_str_title,four_str_title,one_str_bottom,two_str_bottom,network_shop,"
        "advertising_str,info_block,block) VALUES(:id,:id_shop,:group_shop,:day_update,:count_day_cycle,"
        ":address,:one_strt,:two_strt,:three_strt,:four_strt,:one_strb,:two_strb,"
        ":network,:adver_str,:inf_block,:block)";
    // A NULL number of the shop becomes 0 (the local columns have no default).
    auto number = [&](int i) { return row[i].isNull() ? QVariant(0) : row[i]; };
    QString blockText;
    const bool blocked = ownRecordBlocked(row, &blockText);
    QVariantList values{row[0], row[OWN_SHOP], number(2), number(3), number(4)};
    for (int i = OWN_ADDRESS; i <= 13; ++i)
        values << textOf(row[i]);
    values << blockText << (blocked ? 1 : 0);
    return tx.run(SqlStatement{insert, values});
}

// A blocked record stored is told; false then.
bool ownRecordUsable(const QVariantList &row, QLogger *log, QObject *receiver)
{
    QString blockText;
    if (!ownRecordBlocked(row, &blockText))
        return true;
    ZUV_LOG(log, QLogger::LOG_CRITICAL, "Каса заблокована!" + blockText);
    ZUV_POST(receiver, MSG_CRITICAL, QSyncBase::tr("Каса заблокована!") + "\n" + blockText);
    return false;
}

// A shop as the till names it: its number, and its address when known.
QString shopName(unsigned int id, const QString &address)
{
    return address.trimmed().isEmpty() ? QSyncBase::tr("№%1").arg(id)
                                       : QSyncBase::tr("№%1 «%2»").arg(id).arg(address.trimmed());
}

} // namespace

bool QSyncBase::UpdateFkassa(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                             int idKassa, QObject *receiver, unsigned int openShift, bool notSent)
{
    if (openShift != 0) {
        const QString text = tr("При відкритій зміні таблиця каса не може бути синхронізована.");
        ZUV_LOG(log, QLogger::LOG_WARNING, text);
        ZUV_POST(receiver, MSG_WARNING, text);
        return true;
    }
    if (notSent) {
        const QString text = tr("Є не передані дані. Таблиця каса не може бути синхронізована.");
        ZUV_LOG(log, QLogger::LOG_WARNING, text);
        ZUV_POST(receiver, MSG_WARNING, text);
        return true;
    }

    QVariantList row;
    if (!readOwnRecord(log, global, idKassa, receiver, &row))
        return false;
    ZUV_LOG(log, QLogger::LOG_DEBUG, QString::fromLatin1(kOwnRecord));

    QDbTransaction tx(local, reportTo(receiver, nullptr));
    auto fail = [&]() {
        SqlRun::report(tx.statement(), tx.query(), receiver, log);
        return false;
    };
    if (!tx.begin())
        return false;
    if (!tx.run(QStringLiteral("DELETE FROM fkassa")))
        return fail();
    ZUV_LOG(log, QLogger::LOG_DEBUG, tx.statement());

    if (row.isEmpty()) {
        const QString text = tr("Каса не знайдена на сервері!");
        ZUV_LOG(log, QLogger::LOG_CRITICAL, text);
        ZUV_POST(receiver, MSG_CRITICAL, text);
        tx.commit();
        return false;
    }
    if (!insertOwnRecord(tx, row))
        return fail();
    if (!tx.commit())
        return false;
    return ownRecordUsable(row, log, receiver);
}

bool QSyncBase::readShopMove(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, int idKassa,
                             QObject *receiver, ShopMove *move)
{
    *move = ShopMove();
    QVariantList row;
    if (!readOwnRecord(log, global, idKassa, receiver, &row))
        return false;
    const QString own = QStringLiteral("SELECT id_shop,address FROM fkassa WHERE id=?");
    QSqlQuery l(local);
    if (!SqlRun::run(l, own, {idKassa}, receiver, log))
        return false;
    const bool ownRecord = l.next();
    const unsigned int tillShop = ownRecord ? l.value(0).toUInt() : 0;
    move->tillShop = tillShop;
    move->tillAddress = ownRecord ? l.value(1).toString() : QString();
    // A record without a shop moves the till nowhere; a till without its
    // own record has no shop to move from (its start-up copy fills it).
    const unsigned int shop = row.isEmpty() ? 0 : row[OWN_SHOP].toUInt();
    if (shop == 0 || tillShop == 0 || shop == tillShop)
        return true;
    move->shop = shop;
    move->address = textOf(row[OWN_ADDRESS]);
    move->record = row;
    return true;
}

void QSyncBase::postShopKept(qsetting *settings, QObject *receiver, const ShopMove &move, bool shiftOpen)
{
    settings->toldMoveShop = move.shop;
    const QString to = shopName(move.shop, move.address);
    ZUV_POST(receiver, MSG_WARNING,
             shiftOpen ? tr("Офіс переніс касу в магазин %1. Каса перейде в нього з наступної зміни, після "
                            "Z-звіту.")
                             .arg(to)
                       : tr("Офіс переніс касу в магазин %1. Каса перейде в нього, щойно передасть на сервер усі "
                            "чеки, якщо до того не відкрито зміну.")
                             .arg(to));
}

bool QSyncBase::FollowShopMove(QLogger *log, qsetting *settings, const QSqlDatabase &global,
                               const QSqlDatabase &local, QObject *receiver)
{
    const int idKassa = int(settings->idkass());
    ShopMove move;
    if (!readShopMove(log, global, local, idKassa, receiver, &move))
        return false;
    if (!move.moved()) {
        // The office took back a move the status line still tells.
        if (settings->toldMoveShop.exchange(0) != 0 && move.tillShop != 0) {
            const QString text = tr("Офіс скасував перенесення каси: каса залишається в магазині %1.")
                                     .arg(shopName(move.tillShop, move.tillAddress));
            ZUV_LOG(log, QLogger::LOG_WARNING, text);
            ZUV_POST(receiver, MSG_WARNING, text);
        }
        return true;
    }
    const int open = isZOpen(log, local, receiver);
    // With a shift open the receipts are not read: the move waits for the Z
    // whatever they are, so any count (not a failure) stands in here.
    const int unsent = open == 0 ? isNotSend(log, local, receiver) : 0;
    if (open < 0 || unsent < 0)
        return false;
    if (open != 0 || unsent != 0) {
        postShopKept(settings, receiver, move, open != 0);
        return true;
    }

    // The new shop's goods come first: should a shift open before the till
    // takes the shop, that shift keeps the old shop with the goods a
    // start-up under an open shift would give it too.
    {
        // Held by this thread: the copy's own stop tests never stop it.
        QMutex hold;
        const QMutexLocker holding(&hold);
        if (!UpdateGoods(log, global, local, idKassa, 0, receiver, &hold, kBatch, false))
            return false;
    }

    zuvsync::traceStep(QStringLiteral("shopmove:take"));
    QDbTransaction tx(local, reportTo(receiver, log));
    auto fail = [&]() {
        SqlRun::report(tx.statement(), tx.query(), receiver, log);
        return false;
    };
    if (!tx.begin())
        return false;
    // A locking read: a shift opened from now on waits for this write, so
    // that a shift sells as one shop from its start to its Z.
    QSqlQuery &l = tx.query();
    if (!tx.run(QStringLiteral("SELECT COUNT(*) FROM fz_zvit WHERE data_time=0 FOR UPDATE")) || !l.next())
        return fail();
    const bool shiftOpened = l.value(0).toLongLong() != 0;
    zuvsync::traceStep(QStringLiteral("shopmove:locked"));
    const int unsentNow = shiftOpened ? 0 : isNotSend(log, local, receiver);
    if (unsentNow < 0)
        return false;
    // Kept: the transaction, and its lock, end with the return.
    if (shiftOpened || unsentNow != 0) {
        postShopKept(settings, receiver, move, shiftOpened);
        return true;
    }
    if (!tx.run(QStringLiteral("DELETE FROM fkassa")) || !insertOwnRecord(tx, move.record))
        return fail();
    if (!tx.commit())
        return false;
    settings->toldMoveShop = 0;
    const QString text = tr("Каса перейшла в магазин %1, куди її переніс офіс.").arg(shopName(move.shop, move.address));
    ZUV_LOG(log, QLogger::LOG_WARNING, text);
    if (ownRecordUsable(move.record, log, receiver))
        ZUV_POST(receiver, MSG_INFO, text);
    return true;
}

// ---------------------------------------------------------------- journal seed

bool QSyncBase::UpdateChekZZvit(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                int idKassa, QObject *receiver)
{
    QSqlQuery g(global);
    QSqlQuery l(local);
    // This step's own log line; the receipt's statements write none.
    auto fail = [&](QSqlQuery &q, const QString &statement, bool toLog) {
        const QSqlError error = q.lastError();
        if (toLog)
            ZUV_LOG(log, QLogger::LOG_CRITICAL, SqlRun::errorText(SqlRun::Form::JournalSeedLog, statement, error));
        // Cut by the till at the start-up's deadline: told there.
        if (!SqlRun::toldElsewhere(error))
            ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(statement, error));
        return false;
    };
    // Inserts the current row of g into the local table with isSend 1.
    auto copyRow = [&](const QString &insert, int columns) {
        QVariantList values;
        for (int i = 0; i < columns; ++i)
            values << g.value(i);
        return SqlRun::exec(l, insert, values);
    };

    ZUV_LOG(log, QLogger::LOG_DEBUG,
            "UpdateChekZZvit: Перевіряємо чи є звіти на касі. Чи не пуста таблиця звітів.");
    const QString hasZvit = "SELECT id_zzvit FROM fz_zvit LIMIT 1";
    if (!l.exec(hasZvit))
        return fail(l, hasZvit, true);
    if (!l.next()) {
        ZUV_LOG(log, QLogger::LOG_DEBUG, "UpdateChekZZvit: База пуста. Отримуємо останній звіт на сервері.");
        const QString lastZvit = lastShiftSelect();
        if (!SqlRun::exec(g, lastZvit, {idKassa, idKassa, idKassa}))
            return fail(g, lastZvit, true);
        if (g.next()) {
            const QString insert = copyInsert("fz_zvit", kZvitColumns);
            if (!copyRow(insert, int(std::size(kZvitColumns))))
                return fail(l, insert, true);
        }
    }

    ZUV_LOG(log, QLogger::LOG_DEBUG,
            "UpdateChekZZvit: Перевіряємо чи є чеки на касі. Чи не пуста таблиця чеків.");
    const QString hasChek = "SELECT id_chek FROM fcheks LIMIT 1";
    if (!l.exec(hasChek))
        return fail(l, hasChek, true);
    if (l.next())
        return true;

    const QString lastChek = "SELECT " + copySelectList(kChekColumns)
                             + " FROM cheks WHERE id_chek=(SELECT MAX(id_chek) FROM cheks  WHERE id_kass=?) "
                               "AND id_kass=? ORDER BY id_position";
    if (!SqlRun::exec(g, lastChek, {idKassa, idKassa}))
        return fail(g, lastChek, false);
    const QString insert = copyInsert("fcheks", kChekColumns);
    while (g.next()) {
        if (!copyRow(insert, int(std::size(kChekColumns))))
            return fail(l, insert, false);
    }
    return true;
}

// ---------------------------------------------------------------- clock check

bool QSyncBase::isCorectSysDTfromDB(QLogger *log, const QSqlDatabase &db, int toleranceSec, QObject *receiver)
{
    return checkClock(log, db, toleranceSec, receiver) == ClockWithin;
}

bool QSyncBase::isCorectSysDTfromDB(QLogger *log, const QSqlDatabase &db, int toleranceSec, QObject *receiver,
                                    const std::function<QDateTime()> &localClock)
{
    return checkClock(log, db, toleranceSec, receiver, localClock) == ClockWithin;
}

QSyncBase::ClockCheck QSyncBase::checkClock(QLogger *log, const QSqlDatabase &db, int toleranceSec,
                                            QObject *receiver, const std::function<QDateTime()> &localClock)
{
    const QString statement = "SELECT NOW()";
    QSqlQuery q(db);
    const bool answered = SqlRun::exec(q, statement);
    const QDateTime server = answered && q.next() ? q.value(0).toDateTime() : QDateTime();
    // Without the server's time nothing is known of the till's clock: the
    // server is what failed.
    if (!server.isValid()) {
        const QString error = answered ? tr("Сервер не повернув свого часу.") : q.lastError().text();
        ZUV_LOG(log, QLogger::LOG_CRITICAL, SqlRun::logText(statement, error));
        const QString told = answered ? error : SqlRun::words(q.lastError(), statement);
        // Cut by the till at the start-up's deadline: told there.
        if (!answered && SqlRun::toldElsewhere(q.lastError()))
            return ClockNotRead;
        QMessEvent::post(receiver, tr("Глобальний сервер"),
                         tr("Сервер %1 не відповів на запит часу: час каси не перевірено.")
                                 .arg(serverName(db.hostName(), db.port()))
                             + QLatin1Char('\n') + told,
                         QMessEvent::MSG_CRITICAL);
        return ClockNotRead;
    }
    const QDateTime local = localClock ? localClock() : QDateTime::currentDateTime();
    const qint64 tolerance = qint64(toleranceSec) * 1000;
    if (!local.isValid() || !(server.addMSecs(-tolerance) < local && local < server.addMSecs(tolerance)))
        return ClockOutside;
    ZUV_LOG(log, QLogger::LOG_DEBUG,
            QString("Дата час: на касі: %1, на сервері: %2, допустиме відхилення: %3 с.")
                .arg(local.toString("dd-MM-yyyy HH:mm:ss"), server.toString("dd-MM-yyyy HH:mm:ss"))
                .arg(toleranceSec));
    return ClockWithin;
}
