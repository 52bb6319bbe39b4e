#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <QDateTime>
#include <QEvent>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>

#include "globallink.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qsetting.h"
#include "qsyncbase.h"
#include "qsynccopy.h"
#include "qsynctables.h"
#include "zuvfevents.h"

using namespace zuvsync;

namespace {

// Session pairs beside its own that a full copy of the prices or of the
// barcodes reads its ranges on: either would else be the copy's longest
// path (the prices ranked on the global server, the barcodes bound as text).
const int kPriceLanes = 3;
const int kBarcodeLanes = 3;

void postPlain(QObject *receiver, int type)
{
    if (receiver)
        QCoreApplication::postEvent(receiver, new QEvent(static_cast<QEvent::Type>(type)));
}

void progress(QObject *receiver, const char *text)
{
    ZUV_POST(receiver, MSG_INFO, QString::fromLatin1(text));
}

// One copy step over a fixed list of tables: one transaction, each table
// full or incremental, every table stamped, COMMIT, last stop test.
bool runSteps(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, QObject *receiver,
              QMutex *stop, unsigned int batch, bool incremental, std::initializer_list<const TableSpec *> list)
{
    SyncCopier c(log, global, local, receiver, stop, batch);
    if (!incremental && !c.prepareSwap(list))
        return false;
    if (!c.begin())
        return false;
    QStringList stamps;
    for (const TableSpec *t : list) {
        if (!c.copyTable(*t, incremental))
            return false;
        stamps << QString::fromLatin1(t->source);
    }
    if (!c.writeStamps(stamps) || !c.commit())
        return false;
    return !c.stopRequested();
}

// Whether `table` has rows changed since the filter's stamp; `otherwise`
// when the count cannot be made.
bool countChanged(SyncCopier &c, QLogger *log, const char *table, const QString &filter, bool otherwise,
                  bool withStatement)
{
    QSqlQuery &g = c.globalQuery();
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table) + ' ' + filter;
    if (!g.exec(sql) || !g.next())
        return otherwise;
    bool ok = false;
    const qulonglong n = g.value(0).toULongLong(&ok);
    if (!ok)
        return otherwise;
    if (withStatement)
        ZUV_LOG(log, QLogger::LOG_DEBUG, sql + QStringLiteral("countupdate: ") + QString::number(n));
    else
        ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::UpdatePermission countupdate: %1").arg(n));
    return n != 0;
}

// Prices of this cash desk's shop merged from three layers: base
// (id_group 1, id_shop 0), the shop's group (id_shop 0), the shop itself.
// The global server keeps, of each (goods, priority), the row that applies:
// the highest layer; several rows of one layer are ordered by their change
// time and group, the last standing. Only those rows travel. An incremental
// copy takes every (goods, priority) that changed in any layer and derives
// it again from all three, so that a changed base row never hides a shop's
// price.
bool copyPrices(SyncCopier &c, int idKass, bool full)
{
    const TableSpec &t = tables::prices();
    QSqlQuery &g = c.globalQuery();
    const QString where = QStringLiteral("SELECT kassa.id_shop,shops.group_shop FROM kassa"
                                         " LEFT JOIN shops ON shops.id=kassa.id_shop WHERE kassa.id=?");
    if (!SqlRun::exec(g, where, {idKass})) {
        c.fail(g, ZUV_PLACE);
        return false;
    }
    qlonglong shop = -1, group = -1;
    if (g.next()) {
        bool ok = false;
        const qlonglong s = g.value(0).toLongLong(&ok);
        if (ok && s > 0)
            shop = s;
        const qlonglong gr = g.value(1).toLongLong(&ok);
        if (ok && !g.value(1).isNull())
            group = gr;
    }

    auto layers = [&](const QString &p) {
        QString s = QStringLiteral("((") + p + "id_group=1 AND " + p + "id_shop=0)";
        if (group >= 0)
            s += QStringLiteral(" OR (") + p + "id_group=" + QString::number(group) + " AND " + p + "id_shop=0)";
        if (shop > 0)
            s += QStringLiteral(" OR ") + p + "id_shop=" + QString::number(shop);
        return s + ')';
    };
    QString rank;
    if (shop > 0)
        rank += QStringLiteral(" WHEN p.id_shop=") + QString::number(shop) + " THEN 3";
    if (group >= 0)
        rank += QStringLiteral(" WHEN p.id_shop=0 AND p.id_group=") + QString::number(group) + " THEN 2";
    rank = rank.isEmpty() ? QStringLiteral("1") : QStringLiteral("CASE") + rank + QStringLiteral(" ELSE 1 END");

    QString changed;
    if (full) {
        if (!c.clear(t))
            return false;
    } else {
        const QString stamp = c.stampOf(QStringLiteral("prices"));
        if (!stamp.isEmpty())
            changed = QStringLiteral(" JOIN (SELECT DISTINCT id_goods,priority FROM prices WHERE ") + layers(QString())
                      + " AND data_update>" + stamp
                      + ") c ON c.id_goods=p.id_goods AND c.priority=p.priority";
    }
    // The server ranks all rows of a read before it sends the first: a full
    // copy of a large catalogue reads small ranges of goods, so that no wait
    // for the first row nears the global session's bound, several at a time
    // where the servers give the sessions.
    QStringList selects;
    for (const QString &part : full ? c.keyRanges(t) : QStringList{QString()}) {
        selects << QStringLiteral("SELECT id_goods,priority,price_in,price FROM (SELECT p.id_goods,"
                                  "p.priority,p.price_in,p.price,ROW_NUMBER() OVER (PARTITION BY "
                                  "p.id_goods,p.priority ORDER BY ")
                       + rank + " DESC,p.data_update DESC,p.id_group DESC) n FROM prices p" + changed
                       + " WHERE " + layers(QStringLiteral("p.")) + part + ") w WHERE n=1 ORDER BY id_goods,priority";
    }
    if (!c.copySpread(t, selects, kPriceLanes))
        return false;
    return !c.stopRequested();
}

// The discounts step on connections of its own, beside the steps before it:
// it shares no table with them.
std::function<bool(QMutex *)> cardsStep(QLogger *log, qsetting *settings, QObject *receiver, bool incremental)
{
    return [=](QMutex *stop) {
        bool ok = false;
        {
            QSqlDatabase l, g;
            ok = QSyncBase::connectLocalBD(log, l, QStringLiteral("syncl_cards"), settings, receiver)
                 && QSyncBase::connectGlobalCopy(log, g, QStringLiteral("syncg_cards"), settings, receiver)
                 && QSyncBase::UpdateDiscount(log, g, l, receiver, stop, QSyncBase::kBatch, incremental);
            l.close();
            g.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("syncl_cards"));
        QSqlDatabase::removeDatabase(QStringLiteral("syncg_cards"));
        return ok;
    };
}

// A full copy reads the barcodes in ranges of their goods, on as many
// sessions as the servers give.
bool copyBarcodes(SyncCopier &c, bool full)
{
    const TableSpec &t = tables::dkShc();
    // A table loaded in place (an incremental copy, or one of a batch or
    // less) in one read.
    if (!full || !c.swapping(t))
        return c.copyTable(t, !full);
    QStringList selects;
    for (const QString &part : c.keyRanges(t))
        selects << c.selectOf(t, part);
    if (!c.copySpread(t, selects, kBarcodeLanes))
        return false;
    return !c.stopRequested();
}

// Goods of the shop whose row or shop row changed: the UNION of two reads
// on the stamps' indexes, where one OR of both would read the whole shop.
bool copyGoods(SyncCopier &c, int idKass, bool incremental)
{
    const TableSpec &t = tables::goods();
    if (!incremental)
        return c.copyTable(t, false, idKass);
    const QString stamp = c.stampOf(QString::fromLatin1(t.source));
    QString sql;
    if (stamp.isEmpty())
        sql = c.selectOf(t, QString(), idKass);
    else
        sql = c.selectOf(t, QString::fromLatin1(t.filter).replace(QStringLiteral("%S"), stamp), idKass)
              + QStringLiteral(" UNION ") + c.selectOf(t, QStringLiteral(" AND goods.data_update>") + stamp, idKass);
    if (!c.copy(t, sql))
        return false;
    return !c.stopRequested();
}

} // namespace

bool QSyncBase::UpdatePermission(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                    QObject *receiver, unsigned int batch, bool incremental)
{
    SyncCopier c(log, global, local, receiver, nullptr, batch);
    c.setStatementLog(true);
    bool permissions = true;
    bool users = true;
    if (incremental) {
        const QString stamp = c.stampOf(QStringLiteral("group_premission"));
        const QString filter = stamp.isEmpty() ? QString() : QStringLiteral(" WHERE data_update>") + stamp;
        permissions = countChanged(c, log, "group_premission", filter, true, false);
        users = countChanged(c, log, "users", filter, permissions, true);
    }
    // With nothing changed the stamps alone are written, in a transaction as any write.
    if (!c.begin())
        return false;
    if (permissions) {
        for (const TableSpec *t : {&tables::groupPremission(), &tables::lstGroup(), &tables::lstShopsTransmit(),
                                   &tables::lstPermis()}) {
            if (!c.copyTable(*t, false))
                return false;
        }
    }
    if (users && !c.copyTable(tables::users(), false))
        return false;
    if (!c.writeStamps({QStringLiteral("users"), QStringLiteral("group_premission")}))
        return false;
    return c.commit();
}

bool QSyncBase::UpdateFshops(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                QObject *receiver, QMutex *stop, unsigned int batch, bool incremental)
{
    return runSteps(log, global, local, receiver, stop, batch, incremental,
                    {&tables::groupShop(), &tables::shops()});
}

bool QSyncBase::UpdateGoods(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, int idKass,
                               unsigned int openShift, QObject *receiver, QMutex *stop, unsigned int batch,
                               bool incremental)
{
    SyncCopier c(log, global, local, receiver, stop, batch);
    const bool full = !incremental && openShift == 0;
    if (full && !c.prepareSwap({&tables::goods(), &tables::prices(), &tables::dkShc()}))
        return false;
    if (!c.begin())
        return false;
    // Goods rules only on a full request; with a shift open nothing is
    // deleted and the rules are upserted.
    if (!incremental) {
        const TableSpec &r = tables::rulesGoods();
        if (openShift == 0 && !c.clear(r))
            return false;
        if (!c.copy(r, c.selectOf(r, QString())))
            return false;
    }
    if (c.stopRequested())
        return false;
    if (!c.copyTable(tables::groupGoods(), !full))
        return false;
    const auto prices = [idKass, full](SyncCopier &p) { return copyPrices(p, idKass, full); };
    const auto barcodes = [full](SyncCopier &b) { return copyBarcodes(b, full); };
    if (!full || !c.swapping(tables::prices()) || !c.swapping(tables::dkShc())) {
        if (!copyGoods(c, idKass, !full) || !prices(c) || !barcodes(c))
            return false;
    } else {
        // The prices and the barcodes load on sessions of their own beside
        // the goods; after the copier, so that they end before it drops the
        // new tables of a failed copy.
        const std::shared_ptr<bool> pricesOpened = std::make_shared<bool>(false);
        const std::shared_ptr<bool> barcodesOpened = std::make_shared<bool>(false);
        Beside pricesTwin(loadTwin(global, local, receiver, batch, tables::prices(), prices, pricesOpened));
        Beside barcodesTwin(loadTwin(global, local, receiver, batch, tables::dkShc(), barcodes, barcodesOpened));
        if (!copyGoods(c, idKass, false))
            return false;
        for (auto twin : {std::make_pair(&pricesTwin, pricesOpened), std::make_pair(&barcodesTwin, barcodesOpened)}) {
            if (twin.first->join(stop))
                continue;
            if (*twin.second) { // failed and said so, or stopped
                c.cancel();
                return false;
            }
            if (!(twin.first == &pricesTwin ? prices(c) : barcodes(c)))
                return false;
        }
    }
    if (!c.writeStamps({QStringLiteral("group_goods"), QStringLiteral("goods"), QStringLiteral("prices"),
                        QStringLiteral("dk_shc")}))
        return false;
    if (!c.commit())
        return false;
    return !c.stopRequested();
}

bool QSyncBase::UpdateActions(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                 QObject *receiver, QMutex *stop, unsigned int batch, bool incremental)
{
    return runSteps(log, global, local, receiver, stop, batch, incremental,
                    {&tables::typeAction(), &tables::action()});
}

bool QSyncBase::UpdateSlujbTable(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                    QObject *receiver, QMutex *stop, unsigned int batch, bool incremental)
{
    return runSteps(log, global, local, receiver, stop, batch, incremental,
                    {&tables::slujbOp(), &tables::dayUpdate(), &tables::tax(), &tables::typeCheck()});
}

bool QSyncBase::UpdateDiscount(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                  QObject *receiver, QMutex *stop, unsigned int batch, bool incremental)
{
    return runSteps(log, global, local, receiver, stop, batch, incremental,
                    {&tables::procent(), &tables::clients()});
}

bool QSyncBase::RefreshCatalogue(QLogger *log, qsetting *settings, const QSqlDatabase &global,
                                 const QSqlDatabase &local, QObject *receiver, QMutex *runFlag,
                                 const std::function<void()> &afterFailure)
{
    // Held by this thread, so the steps' own stop tests never stop them
    // half way: a stop request is looked at between steps only.
    QMutex hold;
    hold.lock();
    // The discounts step shares no table with the others: it runs beside
    // them from the start, opening its connections meanwhile.
    Beside cards(cardsStep(log, settings, receiver, true));
    bool ok = true;
    auto done = [&](bool stepOk) {
        if (!stepOk) {
            ok = false;
            if (afterFailure)
                afterFailure();
        }
        if (runFlag && runFlag->tryLock(0)) {
            runFlag->unlock();
            ok = false;
            return false;
        }
        return true;
    };
    const bool go = done(UpdatePermission(log, global, local, receiver, kBatch, true))
                    && done(UpdateGoods(log, global, local, int(settings->idkass()), 1, receiver, &hold, kBatch, true))
                    && done(UpdateActions(log, global, local, receiver, &hold, kBatch, true));
    if (go)
        done(cards.join(runFlag));
    hold.unlock();
    return ok;
}

bool QSyncBase::SyncTable(QLogger *log, qsetting *settings, QObject *receiver, QMutex *stop, Deadline deadline)
{
    // The request is cleared before the run, whatever its result.
    unsigned int bits = UPDATE_DISCOUNT;
    if (settings->resync) {
        settings->resync = false;
        bits = 0;
    }
    bool ok;
    {
        // One attempt, on every thread it runs on: its first time-out ends
        // it, and its deadline, however the server answers.
        const int deadlineMs = deadline == Deadline::None ? 0 : zuvlink::startUpBoundMs();
        const zuvlink::AttemptScope attempt(
            deadlineMs, deadline == Deadline::FromTillStart ? zuvlink::From::TillStart : zuvlink::From::Now);
        ok = Sync(log, settings, receiver, stop, bits);
        if (!ok && zuvlink::attemptOutOfTime()) {
            // A server is blamed only when it was asked.
            const QString text =
                zuvlink::attemptAsked()
                    ? tr("Синхронізацію при запуску не завершено за %1 с: сервер відповідає надто повільно. Каса "
                         "продає з того, що вже має; решту буде взято наступною спробою.")
                          .arg(deadlineMs / 1000)
                    : tr("Синхронізацію при запуску не завершено за %1 с: до сервера ще не зверталися. Каса "
                         "продає з того, що вже має; решту буде взято наступною спробою.")
                          .arg(deadlineMs / 1000);
            ZUV_LOG(log, QLogger::LOG_WARNING, text);
            ZUV_POST(receiver, MSG_WARNING, text);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("syncl"));
    QSqlDatabase::removeDatabase(QStringLiteral("syncg"));
    return ok;
}

bool QSyncBase::Sync(QLogger *log, qsetting *settings, QObject *receiver, QMutex *stop, unsigned int bits)
{
    QSqlDatabase local;
    QSqlDatabase global;
    if (!QSyncBase::connectLocalBD(log, local, QStringLiteral("syncl"), settings, receiver)
        || !QSyncBase::CreateLocalTable(log, local, receiver)) {
        ZUV_LOG(log, QLogger::LOG_DEBUG,
                QStringLiteral("In QSyncBase::Sync: Помилка зєднання з локальною БД.") + local.lastError().text());
        local.close();
        return false;
    }
    // A receipt cut off by the last stop is named at once, on the session
    // that told whether the till's database opens, and on the tables just
    // made (a full copy asked in the settings has dropped them).
    QSyncBase::checkUnfinishedChek(log, local, settings, receiver);
    if (!QSyncBase::connectGlobalCopy(log, global, QStringLiteral("syncg"), settings, receiver)) {
        const QString err = global.lastError().text();
        // connectGlobalCopy has told what happened.
        ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::Sync: Помилка зєднання з глобальною БД.") + err);
        global.close();
        local.close();
        return false;
    }
    postPlain(receiver, EVT_SYNC_CONNECTED);

    const ClockCheck clock =
        QSyncBase::checkClock(log, global, kClockTolerance, receiver, trace() ? trace()->clock : nullptr);
    if (clock == ClockOutside) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL, QStringLiteral("недопустиме відхилення дати часу на касі"));
        ZUV_POST(receiver, MSG_CRITICAL,
                 QObject::tr("недопустиме відхилення дати часу на касі\n"
                             "встановіть правильні дату та час та перезавантажте програму."));
    }
    // Taken once: a shift opened during the run does not change it.
    const unsigned int openShift = static_cast<unsigned int>(QSyncBase::isZOpen(log, local, receiver));

    auto end = [&](bool ok) {
        local.close();
        global.close();
        return ok;
    };

    // A read that ran out has ended the attempt: nothing after it would wait.
    if (clock == ClockNotRead && zuvlink::attemptEnded())
        return end(false);

    // The discounts step shares no table with the others: it runs beside
    // them from the first, and is joined as step 8.
    Beside cards(cardsStep(log, settings, receiver, bits & UPDATE_DISCOUNT));

    if (!UpdatePermission(log, global, local, receiver, kBatch, bits & UPDATE_PERMISSION)) {
        end(false);
        ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("In QSyncBase::Sync Помилка UpdatePermission"));
        return false;
    }
    progress(receiver, "1/8");
    // The progress replaces what the status line told of a move.
    settings->toldMoveShop = 0;

    const bool notSent = QSyncBase::isNotSend(log, local, receiver) != 0;
    if (!QSyncBase::UpdateFkassa(log, global, local, int(settings->idkass()), receiver, openShift, notSent))
        return end(false);
    // A move the till does not take now is told when the run has ended,
    // on the status line the steps' progress would overwrite.
    QSyncBase::ShopMove move;
    if ((openShift != 0 || notSent)
        && !QSyncBase::readShopMove(log, global, local, int(settings->idkass()), receiver, &move))
        return end(false);
    progress(receiver, " 2/8");

    if (!UpdateFshops(log, global, local, receiver, stop, kBatch, bits & UPDATE_SHOPS))
        return end(false);
    progress(receiver, " 3/8");

    if (!UpdateGoods(log, global, local, int(settings->idkass()), openShift, receiver, stop, kBatch,
                     bits & UPDATE_GOODS))
        return end(false);
    progress(receiver, " 4/8");

    if (!UpdateActions(log, global, local, receiver, stop, kBatch, bits & UPDATE_ACTIONS))
        return end(false);
    progress(receiver, " 5/8");

    if (!UpdateSlujbTable(log, global, local, receiver, stop, kBatch, bits & UPDATE_SLUJB))
        return end(false);
    progress(receiver, " 6/8");

    if (!QSyncBase::UpdateChekZZvit(log, global, local, int(settings->idkass()), receiver))
        return end(false);
    postPlain(receiver, EVT_SYNC_SALE_READY);
    progress(receiver, " 7/8");

    if (!cards.join(stop))
        return end(false);
    postPlain(receiver, EVT_SYNC_COMPLETE);
    progress(receiver, " 8/8");
    if (move.moved())
        QSyncBase::postShopKept(settings, receiver, move, openShift != 0);
    return end(true);
}
