// The cash desk's side of the back-office tests that end at a till (the two
// programs have classes of one name and never share a binary): runs the
// till's copy steps from the global database into the till's local one, in
// the order given, and stops at the first that fails.
//   create            the local tables
//   fkassa=K          the till's own cash-desk row (cash desk K)
//   goods=K, goods+=K a full / an incremental copy of cash desk K's goods
//   actions, actions+ a full / an incremental copy of the promotions
//   permission        a full copy of users and permissions
//   kind=G            prints the kind of promotion in force now on goods G
// The databases: ZUV_GLOBAL_* and ZUV_LOCAL_* (see zuvtest::giveDatabase).
#include <QApplication>
#include <QDateTime>
#include <QMutex>
#include <QSqlQuery>
#include <cstdio>

#include "base/promotioninforce.h"
#include "base/qsyncbase.h"
#include "msgsink.h"
#include "testsupport.h"

namespace {

// The promotion in force now on a local goods item, -1 when it has none.
int kindInForce(const QSqlDatabase &local, int goods)
{
    QSqlQuery q(local);
    q.prepare("SELECT faction.id_type_action,faction.datetime_start,faction.datetime_end,faction.week_day "
              "FROM fgoods JOIN faction ON fgoods.id_action=faction.id WHERE fgoods.id=?");
    q.addBindValue(goods);
    if (!q.exec() || !q.next())
        return -1;
    return int(promotionKindInForce(q.value(0).toUInt(), q.value(1).toDateTime(), q.value(2).toDateTime(),
                                    q.value(3).toString(), QDateTime::currentDateTime()));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString error;
    QSqlDatabase global = zuvtest::openGivenDatabase("ZUV_GLOBAL", "global", &error);
    QSqlDatabase local = zuvtest::openGivenDatabase("ZUV_LOCAL", "local", &error);
    if (!global.isOpen() || !local.isOpen()) {
        fprintf(stderr, "cannot connect: %s\n", qPrintable(error));
        return 1;
    }
    MsgWidget sink;
    QMutex stop;
    stop.lock(); // held: no stop request
    for (const QString &step : app.arguments().mid(1)) {
        const QString name = step.section('=', 0, 0);
        const int arg = step.section('=', 1).toInt();
        bool ok = false;
        if (name == "create")
            ok = QSyncBase::CreateLocalTable(nullptr, local, &sink);
        else if (name == "fkassa")
            ok = QSyncBase::UpdateFkassa(nullptr, global, local, arg, &sink, 0, false);
        else if (name == "goods" || name == "goods+")
            ok = QSyncBase::UpdateGoods(nullptr, global, local, arg, 0, &sink, &stop, 100, name.endsWith('+'));
        else if (name == "actions" || name == "actions+")
            ok = QSyncBase::UpdateActions(nullptr, global, local, &sink, &stop, 100, name.endsWith('+'));
        else if (name == "permission")
            ok = QSyncBase::UpdatePermission(nullptr, global, local, &sink, 100, false);
        else if (name == "kind")
            ok = printf("%d\n", kindInForce(local, arg)) > 0;
        const QStringList critical = sink.texts(QMessEvent::MSG_CRITICAL);
        if (!ok || !critical.isEmpty()) {
            fprintf(stderr, "%s failed\n%s\n", qPrintable(step), qPrintable(critical.join('\n')));
            stop.unlock();
            return 1;
        }
    }
    stop.unlock();
    return 0;
}
