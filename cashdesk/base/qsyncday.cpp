// The till's questions about its day cycle, period and shop.
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "fixedpoint.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qsetting.h"
#include "qsyncbase.h"
#include "qsyncjournal.h"

void QSyncBase::getIdShopGroup(QLogger *log, const QSqlDatabase &local, QString &idShop, QString &idGroup,
                               QString idKass, QObject *receiver)
{
    // The id as a checked number; anything else is bound as the text it is.
    bool numeric = false;
    // Only a text that converts to an unsigned number goes into the statement as a literal: "12"
    // gives "WHERE id=12". Any other text, such as "12a" or "", is bound to the "?" placeholder as
    // it stands.
    const unsigned int id = idKass.toUInt(&numeric);
    const QString statement = QStringLiteral("SELECT id_shop,group_shop FROM fkassa WHERE id=")
                              + (numeric ? QString::number(id) : QStringLiteral("?"));
    QSqlQuery q(local);
    // When the query fails, the method returns with idShop and idGroup left exactly as the caller
    // passed them.
    if (!SqlRun::run(q, statement, numeric ? QVariantList{} : QVariantList{idKass}, receiver, log))
        return;
    ZUV_LOG(log, QLogger::LOG_DEBUG, statement);
    // A missing fkassa row posts a critical message and also leaves both outputs untouched.
    if (!q.next()) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL, QStringLiteral("Відсутні дані після запиту: ") + statement);
        ZUV_POST(receiver, MSG_CRITICAL, tr("Відсутні дані: каси %1 немає в даних каси.").arg(idKass));
        return;
    }
    // A NULL column gives an empty text; any other value is read as an unsigned 64-bit number, so
    // a stored 7 becomes "7".
    auto text = [&](int i) { return q.value(i).isNull() ? QString("") : QString::number(q.value(i).toULongLong()); };
    idShop = text(0);
    idGroup = text(1);
    ZUV_LOG(log, QLogger::LOG_DEBUG, "QSyncBase::getIdShopGroup shop: " + idShop + " group: " + idGroup);
}

// tillShop succeeds only when the till's shop id is a number. The group is optional, and a
// non-numeric group is returned empty.
bool QSyncBase::tillShop(QLogger *log, const QSqlDatabase &local, unsigned int idKass, QString &shop,
                         QString &group, QObject *receiver)
{
    // The outputs are cleared first, so a failed lookup leaves them empty rather than holding the
    // caller's old values. The numeric checks below then reject that case.
    shop.clear();
    group.clear();
    getIdShopGroup(log, local, shop, group, QString::number(idKass), receiver);
    bool numeric = false;
    shop.toUInt(&numeric);
    if (!numeric) {
        ZUV_POST(receiver, MSG_CRITICAL, tr("Дані по касі id магазину відсутні."));
        return false;
    }
    group.toUInt(&numeric);
    if (!numeric)
        group.clear();
    return true;
}

// notOfTillShop builds the text telling a user that they do not belong to the till's shop. It only
// reads data and reports no database errors.
QString QSyncBase::notOfTillShop(const QSqlDatabase &local, const QString &idShop)
{
    bool numeric;
    const unsigned int id = idShop.toUInt(&numeric);
    if (!numeric)
        return tr("Магазин цієї каси невідомий: немає даних каси.");
    QString name;
    // A failed name query or a missing fshops row is not reported; it only leaves the name empty.
    QSqlQuery q(local);
    // The name only helps: without it the shop is named by its number.
    if (SqlRun::exec(q, QStringLiteral("SELECT name FROM fshops WHERE id=?"), {id}) && q.next())
        name = q.value(0).toString().trimmed();
    // For id 3 named "Centre" the result is "№3 «Centre»"; for id 3 with an empty name it is "№3".
    const QString shop = name.isEmpty() ? tr("№%1").arg(id) : tr("№%1 «%2»").arg(id).arg(name);
    return tr("Користувач не належить до магазину цієї каси (магазин %1).\n"
              "Якщо касу перенесено в інший магазин, у ZUVb треба дати її касирам цей магазин.")
        .arg(shop);
}

namespace {

// Cash in the drawer of a shift row, computed signed: more cash out than in
// must read as a negative amount, not stop the query.
const char kDrawerCash[] = "CAST(cash AS SIGNED)+CAST(vnesenia AS SIGNED)-CAST(cash_ret AS SIGNED)"
                           "-CAST(viluchenia AS SIGNED)";

// The first column of the first row of statement: false on failure (reported)
// or without a row; the statement itself is logged when it ran.
bool firstValue(QLogger *log, const QSqlDatabase &db, const QString &statement, QObject *receiver, QVariant &out)
{
    QSqlQuery q(db);
    if (!SqlRun::run(q, statement, receiver, log))
        return false;
    ZUV_LOG(log, QLogger::LOG_DEBUG, statement);
    if (!q.next())
        return false;
    out = q.value(0);
    return true;
}

} // namespace

// The result is the day of the newest fz_zvit row, the one with the highest id_zzvit. A failed
// query or an empty table gives 1, and a NULL day reads as 0.
int QSyncBase::getMinDayCurCycle(QLogger *log, const QSqlDatabase &local, QObject *receiver)
{
    QVariant day;
    if (firstValue(log, local, QStringLiteral("SELECT day FROM fz_zvit WHERE id_zzvit=(SELECT MAX(id_zzvit) FROM fz_zvit)"),
                   receiver, day)) {
        ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::getMinDayCurCycle value:") + day.toString());
        return day.toInt();
    }
    ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::getMinDayCurCycle return 1"));
    return 1;
}

// The statement has no ORDER BY, so the value comes from whichever fkassa row the server returns
// first. Failure or an empty table gives 0.
int QSyncBase::getCountDayCycle(QLogger *log, const QSqlDatabase &local, QObject *receiver)
{
    QVariant days;
    if (firstValue(log, local, QStringLiteral("SELECT count_day_cycle FROM fkassa"), receiver, days)) {
        ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::getCountDayCycle value: %1").arg(days.toInt()));
        return days.toInt();
    }
    ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::getCountDayCycle return 0"));
    return 0;
}

// The result is the day of shift idZ, or 0 when the query fails or the shift row is absent. Only
// the absent case posts a message of its own here.
int QSyncBase::getCurDayCycle(QLogger *log, const QSqlDatabase &local, unsigned int idZ, QObject *receiver)
{
    const QString statement = QStringLiteral("SELECT day FROM fz_zvit WHERE id_zzvit=") + QString::number(idZ);
    QSqlQuery q(local);
    if (!SqlRun::run(q, statement, receiver, log))
        return 0;
    ZUV_LOG(log, QLogger::LOG_DEBUG, statement);
    if (!q.next()) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL, QStringLiteral("Відсутні дані після запиту: ") + statement);
        ZUV_POST(receiver, MSG_CRITICAL, tr("Відсутні дані: зміни №%1 немає в журналі каси.").arg(idZ));
        return 0;
    }
    const int day = q.value(0).toInt();
    ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::getCurDayCycle value: ") + QString::number(day));
    return day;
}

// The newest TC_MOVING row of type 1 for the till's shop on the global database carries the period
// state in its summa: 0 means closed, 1 means open, and any other value is undefined. No such row
// counts as closed. periodTime is set only when a row is found.
int QSyncBase::isPeriodOpen(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, int idKass,
                            QDateTime &periodTime, QObject *receiver)
{
    QString shop, group;
    getIdShopGroup(log, local, shop, group, QString::number(idKass), receiver);
    // The statement is built before the shop is checked so that the error text for an unknown shop
    // can quote it.
    const QString statement = QStringLiteral("SELECT cheks.data_time,cheks.summa FROM cheks WHERE cheks.id_type=%1 AND "
                                             "cheks.type=1 AND cheks.id_shop=%2 ORDER BY cheks.data_time DESC LIMIT 1")
                                  .arg(zuvjournal::kindText(zuvjournal::TC_MOVING), shop);
    bool numeric = false;
    shop.toUInt(&numeric);
    if (!numeric) {
        // Without a shop there is no clear answer; nothing goes to the server.
        const QString why = tr("Магазин каси невідомий");
        ZUV_LOG(log, QLogger::LOG_CRITICAL, SqlRun::logText(statement, why));
        ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(statement, why));
        return PeriodUndefined;
    }
    QSqlQuery q(global);
    if (!SqlRun::run(q, statement, receiver, log))
        return PeriodUndefined;
    if (!q.next()) {
        ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::isPeriodOpen return PeriodClose;"));
        return PeriodClose;
    }
    periodTime = q.value(0).toDateTime();
    qint64 summa = 0;
    // The sum is read at scale 0. A value that cannot be read as whole units makes the state
    // undefined instead of being treated as 0.
    if (!Fixed::serverUnits(q.value(1), 0, Fixed::Extra::Refuse, &summa)) {
        ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(statement, QStringLiteral("Суму не вдалося прочитати: \"%1\".")
                                                                      .arg(q.value(1).toString())));
        return PeriodUndefined;
    }
    if (summa == 0) {
        ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::isPeriodOpen return PeriodClose;"));
        return PeriodClose;
    }
    // Because only exactly 1 means open, a summa of 2 or -1 falls through to PeriodUndefined.
    if (summa == 1) {
        ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::isPeriodOpen return PeriodOpen;"));
        return PeriodOpen;
    }
    return PeriodUndefined;
}

// ---------------------------------------------------------------- drawer cash

QList<lstinvoice> QSyncBase::getLstOpenedInvoicesForKass(QLogger *log, const QSqlDatabase &local, qsetting *settings,
                                                         bool toKass, bool cash, QObject *receiver)
{
    QList<lstinvoice> list;
    // This is the connection name, which removeDatabase() below needs.
    const QString name = QStringLiteral("GLOIFK");
    {
        // The inner block destroys the QSqlDatabase and the query before removeDatabase(name)
        // runs. Qt requires that no object still uses a connection when it is removed.
        QSqlDatabase global;
        // If the connection fails, the method returns an empty list.
        if (connectGlobalBD(log, global, name, settings, receiver)) {
            const unsigned int kass = settings->idkass();
            QString shop, group;
            getIdShopGroup(log, local, shop, group, QString::number(kass), receiver);
            const QString statement =
                QStringLiteral("SELECT invoice.id,id_user_with,cash_send,msg_with,data_time_open,name,surname,surname2 "
                               "FROM invoice LEFT JOIN users ON users.id=id_user_with WHERE id_shop_with=? AND "
                               "id_shop_to=? AND id_kass_with=? AND id_kass_to=? AND is_cash_goods=? AND "
                               "data_time_close=0");
            QSqlQuery q(global);
            // With toKass set, it selects invoices sent to this till (id_kass_with=0,
            // id_kass_to=kass); otherwise it selects invoices sent from it (with=kass, to=0). Both
            // the sending and receiving shop must be the till's own, and cash chooses
            // is_cash_goods 1 or 0.
            if (SqlRun::run(q, statement, {shop, shop, toKass ? 0u : kass, toKass ? kass : 0u, cash ? 1 : 0},
                            receiver)) {
                while (q.next()) {
                    lstinvoice inv;
                    inv.id = q.value(0).toUInt();
                    inv.id_user_with = q.value(1).toUInt();
                    inv.cash_send = q.value(2).toUInt();
                    inv.msg_with = q.value(3).toString();
                    inv.data_time_open = q.value(4).toDateTime();
                    // A missing user from the LEFT JOIN gives NULL name parts, which become empty
                    // texts, so the user text is then just two spaces.
                    inv.user = q.value(5).toString() + " " + q.value(6).toString() + " " + q.value(7).toString();
                    list << inv;
                }
            }
            global.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return list;
}

// The search is linear and returns the index of the first entry with this id, or -1 when there is
// none.
int QSyncBase::indexOflstInvoice(const QList<lstinvoice> &list, unsigned int id)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    return -1;
}

// The result is the drawer cash of the open shift, the row with data_time=0. For example, cash 500
// plus vnesenia 200 minus cash_ret 50 minus viluchenia 100 gives 550. A failed query or no open
// shift gives 0.
int QSyncBase::getCashInKassa(QLogger *log, const QSqlDatabase &local, QObject *receiver)
{
    const QString statement = QStringLiteral("SELECT ") + kDrawerCash + QStringLiteral(" FROM fz_zvit WHERE data_time=0");
    QSqlQuery q(local);
    if (!SqlRun::run(q, statement, receiver, log))
        return 0;
    ZUV_LOG(log, QLogger::LOG_DEBUG, statement);
    if (!q.next())
        return 0;
    // The signed expression can yield a negative amount, for example 100 + 0 - 50 - 300 = -250.
    const int cash = q.value(0).toInt();
    ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::getCashInKassa value:") + QString::number(cash));
    return cash;
}

int QSyncBase::getCashBalanseWithLastReport(QLogger *log, QSqlDatabase &local, QObject *receiver)
{
    // The result is 0 when the open shift already holds a TC_CASH_IN record with count -1.
    // Otherwise it is the drawer cash of the last closed shift, the highest id_zzvit whose
    // data_time is not 0.
    const QString statement =
        QStringLiteral("SELECT IF( (SELECT COUNT(*) FROM fcheks WHERE id_type=%1 AND count=-1 AND id_zvit=(SELECT "
                       "id_zzvit FROM fz_zvit WHERE data_time=0))>0,0,(SELECT ")
            .arg(zuvjournal::kindText(zuvjournal::TC_CASH_IN))
        + kDrawerCash
        + QStringLiteral(" FROM fz_zvit WHERE id_zzvit=(SELECT MAX(id_zzvit) FROM fz_zvit WHERE data_time<>0)) )");
    QSqlQuery q(local);
    const bool ok = SqlRun::run(q, statement, receiver, log);
    // The statement is logged even when it failed to run.
    ZUV_LOG(log, QLogger::LOG_DEBUG, statement);
    if (!ok || !q.next())
        return 0;
    // With no closed shift the inner SELECT yields NULL, which is returned as 0.
    const int cash = q.value(0).isNull() ? 0 : q.value(0).toInt();
    ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::getCashBalanseWithLastReport return: ")
                                         + QString::number(cash));
    return cash;
}
