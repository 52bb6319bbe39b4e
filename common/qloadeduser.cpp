/*
 * Loads the permission levels and the group and shop lists of a user found by login and password,
 * or by a key alone, and posts each failed query to receiver. loadpermis clears the state and
 * finds the row. takeUser then reads its four columns, and load fills permis from lst_permis and
 * the lists through loadLists; idUser is set last. A password matches either as its MD5 hex or as
 * stored plain text that is not 32 hex digits. When no user is found but the users table is empty
 * or unreadable, a few fallback rights are granted.
 */
#include "qloadeduser.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "qlogger.h"
#include "qmessevent.h"
#include "qsqlrun.h"

namespace {

const char notFoundText[] = "Користувача не знайдено!\nПерезавантажте програму!";

} // namespace

QLoadedUser::QLoadedUser(QLogger *log, QObject *receiver)
    : QObject(receiver), idGPrem("0"), idUser(0), receiver(receiver), log(log)
{
    for (qint16 &p : permis)
        p = PL_FORBIDDEN;
    ZUV_LOG(log, QLogger::LOG_DEBUG, "In QLoadedUser::QLoadedUser");
}

QLoadedUser::~QLoadedUser()
{
    ZUV_LOG(log, QLogger::LOG_DEBUG, "In QLoadedUser::~QLoadedUser");
}

QString QLoadedUser::passwordHash(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString QLoadedUser::passwordCondition()
{
    // The first placeholder takes the hash, the second the typed text. The plain branch only
    // considers rows whose pass is not hash-shaped, and BINARY makes it case-sensitive: a stored
    // "abc" matches typed "abc" but not "ABC".
    return QStringLiteral("(pass=? OR (pass NOT REGEXP '^[0-9A-Fa-f]{32}$' AND BINARY pass=BINARY ?))");
}

QVariantList QLoadedUser::passwordValues(const QString &typed)
{
    // The order must follow passwordCondition's two placeholders: hash first, then typed text.
    return {passwordHash(typed), typed};
}

SqlStatement QLoadedUser::withPassword(const QString &sql, const QVariantList &before, const QString &typed)
{
    SqlStatement s{sql, before};
    // The password values are bound after before, so passwordCondition must be the last
    // placeholders in sql.
    for (const QVariant &v : passwordValues(typed))
        s.bind(v, true);
    return s;
}

void QLoadedUser::clear()
{
    for (qint16 &p : permis)
        p = PL_FORBIDDEN;
    lstGroup.clear();
    lstShopsTransmit.clear();
    idGroup.clear();
    idShop.clear();
    idUser = 0;
}

void QLoadedUser::reportQuery(QSqlDatabase *db, const QString &sql, const QSqlQuery &query,
                              const QString &place)
{
    QSqlError error = query.lastError();
    // An empty error text means the statement never reached the server, so the connection's own
    // error is told instead.
    if (error.text().trimmed().isEmpty()) // not even prepared: say why the connection failed
        error = SqlRun::connectionOf(db).lastError();
    // A server with no connection left: its words alone, the statement says nothing more.
    // sql is the prepared text: bound values never appear in it.
    QMessEvent::post(receiver, place,
                     SqlRun::errorText(SqlRun::isNoConnection(error) ? SqlRun::Form::TitledBox : SqlRun::Form::Usual,
                                       sql, error),
                     QMessEvent::MSG_CRITICAL);
}

// Prepares and runs s with its values bound in order; reports a failure.
bool QLoadedUser::run(QSqlDatabase *db, QSqlQuery &query, const SqlStatement &s, const QString &place)
{
    if (SqlRun::exec(query, s))
        return true;
    reportQuery(db, s.text, query, place);
    return false;
}

void QLoadedUser::load(QSqlDatabase *db, QString gPrem, QString group, QString shop)
{
    idGPrem = gPrem;

    QSqlQuery q(SqlRun::connectionOf(db));
    if (!run(db, q, {"SELECT id_prem,permission FROM lst_permis WHERE id_g_prem=?", {gPrem}}, ZUV_PLACE))
        return;
    while (q.next()) {
        bool ok = false;
        const qlonglong id = q.value(0).toLongLong(&ok);
        // A bounds check before permis is indexed: a row with a bad or out-of-range id is skipped
        // with a message.
        if (!ok || id < 0 || id >= PERMISSION_COUNT) {
            ZUV_POST(receiver, MSG_CRITICAL, QStringLiteral("Id параметру виходить за межі списку!"));
            continue;
        }
        permis[id] = qint16(q.value(1).toInt());
    }

    loadLists(db, q, gPrem, group, shop);
}

void QLoadedUser::loadLists(QSqlDatabase *db, QSqlQuery &q, const QString &gPrem, const QString &group,
                            const QString &shop)
{
    if (!run(db, q, {"SELECT id_group FROM lst_group WHERE id_g_prem=? AND id_group<>?", {gPrem, group}},
             ZUV_PLACE))
        return;
    while (q.next())
        lstGroup << q.value(0).toString();
    // The query above excluded the own group, so it is added here only with full PERM_OWN_GROUP,
    // and never twice.
    if (permis[PERM_OWN_GROUP] == PL_FULL && !group.isEmpty())
        lstGroup << group;

    // The own shop is no transfer target unless it trades (count_day_cycle > 0).
    QString sql = "SELECT id_shop FROM lst_shops_transmit WHERE id_g_prem=?";
    QVariantList values{gPrem};
    if (!shop.isEmpty()) {
        // Worked example with shop 5. If shop 5 has count_day_cycle>0, the inner SELECT gives 5,
        // IF yields 0, and shop 5 stays in the list. Otherwise IF yields 5, and the own shop is
        // excluded.
        sql += " AND id_shop<>(SELECT IF( (SELECT id FROM shops WHERE count_day_cycle>0 AND id=?) IS NULL,?,0))";
        values << shop << shop;
    }
    if (!run(db, q, {sql, values}, ZUV_PLACE))
        return;
    while (q.next())
        lstShopsTransmit << q.value(0).toString();
}

void QLoadedUser::reloadLists(QSqlDatabase *db)
{
    // idUser is 0 until takeUser finished, so there is no user whose lists could be reloaded.
    if (idUser == 0)
        return;
    lstGroup.clear();
    lstShopsTransmit.clear();
    QSqlQuery q(SqlRun::connectionOf(db));
    loadLists(db, q, idGPrem, idGroup, idShop);
}

QLoadedUser::Lookup QLoadedUser::findUser(QSqlDatabase *db, QSqlQuery &query, const SqlStatement &s)
{
    noConnection = false;
    if (!run(db, query, s, ZUV_PLACE)) {
        // noConnection tells loadpermis to skip both the "not found" message and the fallback
        // rights.
        noConnection = SqlRun::isNoConnection(query.lastError());
        return Failed;
    }
    return query.next() ? Found : NotFound;
}

void QLoadedUser::takeUser(QSqlDatabase *db, QSqlQuery &query)
{
    const QString gPrem = query.value(0).toString();
    const qint32 id = query.value(1).toInt();
    const QString group = query.value(2).toString();
    // A shop id of 0 becomes an empty string, meaning the user has no own shop.
    const QString shop = query.value(3).toUInt() != 0 ? query.value(3).toString() : QString();
    query.finish();

    idGroup = group;
    idShop = shop;
    load(db, gPrem, idGroup, idShop);
    // idUser is set only after load, so it stays 0 until the rights and lists have been read.
    idUser = id;
}

bool QLoadedUser::usersEmptyOrUnreadable(QSqlDatabase *db)
{
    QSqlQuery q(SqlRun::connectionOf(db));
    if (!run(db, q, {"SELECT id_g_prem,id,id_group,id_shop FROM users LIMIT 1", {}}, ZUV_PLACE))
        return true;
    return !q.next();
}

void QLoadedUser::loadpermis(QSqlDatabase *db, QString login, QString password)
{
    clear();
    QSqlQuery q(SqlRun::connectionOf(db));
    const Lookup found = findUser(
        db, q,
        withPassword("SELECT id_g_prem,id,id_group,id_shop FROM users WHERE login=? AND " + passwordCondition(),
                     {login}, password));
    if (found == Found) {
        takeUser(db, q);
        return;
    }
    // Not asked at all: told above as that, never as a user not found, and
    // with no rights of the empty database's fallback.
    if (noConnection)
        return;
    q.finish();
    // Fallback rights only where nobody could have been found at all.
    const bool fallback = found == Failed || usersEmptyOrUnreadable(db);
    ZUV_LOG(log, QLogger::LOG_CRITICAL, "QLoadedUser::loadpermis");
    ZUV_POST(receiver, MSG_CRITICAL, QString::fromUtf8(notFoundText));
    if (fallback) {
        permis[PERM_CREATE_TABLES] = PL_FULL;
        permis[PERM_SETTINGS] = PL_FULL;
        permis[PERM_CHANGE_OWN_PASS] = PL_FULL;
    }
}

void QLoadedUser::loadpermis(QSqlDatabase *db, QString key)
{
    clear();
    QSqlQuery q(SqlRun::connectionOf(db));
    const Lookup found =
        findUser(db, q, withPassword("SELECT id_g_prem,id,id_group,id_shop FROM users WHERE " + passwordCondition(),
                                     {}, key));
    if (found == Found) {
        takeUser(db, q);
        return;
    }
    if (noConnection)
        return;
    q.finish();
    // A till whose users table is still empty (or unreadable) opens its settings.
    if (found == Failed || usersEmptyOrUnreadable(db))
        permis[PERM_SETTINGS] = PL_FULL;
    else
        ZUV_POST(receiver, MSG_CRITICAL, QString::fromUtf8(notFoundText));
}

void QLoadedUser::loadpermis(QSqlDatabase *db, QString key, QString login, QString password)
{
    // A non-empty key wins: login and password are then ignored.
    if (!key.isEmpty())
        loadpermis(db, key);
    else
        loadpermis(db, login, password);
}

bool QLoadedUser::isPermissionForShop(QString shop, QString group) const
{
    // Empty shop or group values never match, even when idShop is empty too.
    return (!group.isEmpty() && lstGroup.contains(group))
           || (!shop.isEmpty() && shop == idShop);
}

QString QLoadedUser::getNameSename(QSqlDatabase *db, int id)
{
    // An id below 1 means the loaded user.
    if (id < 1)
        id = idUser;
    QSqlQuery q(SqlRun::connectionOf(db));
    if (run(db, q, {"SELECT name,surname FROM users WHERE id=?", {id}}, ZUV_PLACE) && q.next())
        return q.value(0).toString() + " " + q.value(1).toString();
    ZUV_POST(receiver, MSG_CRITICAL, QStringLiteral("Користувача не знайдено!") + " id=" + QString::number(id));
    return QString();
}
