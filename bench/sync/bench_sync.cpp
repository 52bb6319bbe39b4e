// Catalogue synchronisation against the bulk-load limit of the same rows
// (SELECT ... INTO OUTFILE on the global server, LOAD DATA INFILE into empty
// copies of the till's tables with the same indexes), loaded in parallel (one
// pair of connections each for the cards, prices, barcodes and goods, one
// for the small tables) and one table after another, and against
// `mariadb-dump | mariadb`: a full start-up copy of 50,000 goods, 200,000
// price rows, 100,000 barcodes and 500,000 client cards, incremental copies
// after 1% of goods and their prices changed (and then of the cards too),
// the full copy at about 100k and 1M local rows, and the fixed cost: the
// start-up copy of an empty catalogue (one shop and its till).
// Each repetition runs the sync and its two bulk-load baselines in another
// order, so that none always finds the servers' caches as another left them.
// Beside each full copy: the process's peak resident memory while the sync
// ran, and how far it rose above where it started.
//   bench_sync [repetitions] [main|fixed|memory|copy [goods...]]
//   (main: only the fixed cost and the full copy of 50,000 goods; fixed: only the fixed cost;
//   memory: the full copy at 10,000, 100,000 and 1,000,000 goods with at most 500,000 cards;
//   copy: the full copy against the parallel bulk load alone, one ratio per repetition, at the
//   goods counts given or 100,000 and 1,000,000, with at most 500,000 cards; for each copy
//   when the last rows of each large table went in, and for each side the CPU seconds of the
//   benchmark and of either server; ZUV_BENCH_LOAD=1 runs both sides beside a load on every core)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "benchdb.h"
#include "globalschema.h"
#include "msgsink.h"
#include "qsetting.h"
#include "qsyncbase.h"
#include "qsynccopy.h"
#include "qsynctables.h"
#include "testsupport.h"

namespace {

int g_reps = 3;

const char kCatalogueSql[] = R"SQL(
SET FOREIGN_KEY_CHECKS=0;
INSERT INTO group_shop(id,name) VALUES (1,'default'),(2,'south'),(3,'north');
INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) SELECT seq,CONCAT('address ',seq),CONCAT('shop ',seq),1+seq%3,7,0 FROM seq_1_to_50;
UPDATE shops SET group_shop=2 WHERE id=1;
INSERT INTO kassa(id,id_shop,advertising_str,block) SELECT seq,1+seq%50,CONCAT('till ',seq),0 FROM seq_1_to_100;
UPDATE kassa SET id_shop=1 WHERE id=7;
INSERT INTO group_premission(id,name) SELECT seq,CONCAT('group ',seq) FROM seq_1_to_10;
INSERT INTO lst_group SELECT a.seq,b.seq FROM seq_1_to_10 a,seq_1_to_3 b;
INSERT INTO lst_shops_transmit SELECT a.seq,b.seq FROM seq_1_to_10 a,seq_1_to_50 b;
INSERT INTO lst_permis(id_g_prem,id_prem,permission) SELECT a.seq,b.seq,1 FROM seq_1_to_10 a,seq_0_to_399 b;
INSERT INTO users(id,login,pass,key_prem,name,surname,surname2,id_g_prem) SELECT seq,CONCAT('login',seq),MD5(seq),LPAD(seq,10,'0'),'Name','Surname','Second',1+seq%10 FROM seq_1_to_300;
INSERT INTO rules_goods VALUES (1,'rule 1'),(2,'rule 2'),(3,'rule 3'),(4,'rule 4');
INSERT INTO group_goods(id,name) SELECT seq,CONCAT('goods group ',seq) FROM seq_1_to_200;
INSERT INTO goods(id,name,name_short,price_in,price,type,group_g,tax,paym_bonus,bonus_disk,id_rules_goods,block) SELECT seq,CONCAT('Goods item number ',seq,' with a long enough name'),CONCAT('Item ',seq),seq%1000,100+seq%5000,seq%2,1+seq%200,1+seq%5,1,seq%2,1,0 FROM seq_1_to_%G;
INSERT INTO goods_shop(id_shop,id_goods,id_action) SELECT 1,seq,1+seq%3 FROM seq_1_to_%G;
INSERT INTO goods_shop(id_shop,id_goods,id_action) SELECT 2,seq,1 FROM seq_1_to_%S2;
INSERT INTO prices(id_goods,id_shop,id_group,priority,price_in,price) SELECT seq,0,1,0,0,100+seq%5000 FROM seq_1_to_%G;
INSERT INTO prices(id_goods,id_shop,id_group,priority,price_in,price) SELECT seq,0,1,1,0,90+seq%5000 FROM seq_1_to_%G;
INSERT INTO prices(id_goods,id_shop,id_group,priority,price_in,price) SELECT seq,0,2,0,0,95+seq%5000 FROM seq_1_to_%G;
INSERT INTO prices(id_goods,id_shop,id_group,priority,price_in,price) SELECT seq,1,2,0,0,97+seq%5000 FROM seq_1_to_%G;
INSERT INTO dk_shc(id_goods,shtrihcod) SELECT seq,LPAD(seq,13,'0') FROM seq_1_to_%G;
INSERT INTO dk_shc(id_goods,shtrihcod) SELECT seq,CONCAT('482',LPAD(seq,10,'0')) FROM seq_1_to_%G;
INSERT INTO type_action(id,name) VALUES (1,'none'),(2,'percent');
INSERT INTO action(id,name,id_type_action,val,datetime_start,datetime_end,week_day) SELECT seq,CONCAT('promotion ',seq),1+seq%2,seq,0,0,'Mon,Tue,Wed,Thu,Fri,Sat,Sun,' FROM seq_1_to_200;
INSERT INTO slujb_op(id,plus_minus,name) VALUES (1,1,'in'),(2,0,'out');
INSERT INTO day_update(id,name) SELECT seq,CONCAT('day ',seq) FROM seq_1_to_7;
INSERT INTO tax(id,name,pdv_proc,dod_name,dod_proc) SELECT seq,CONCAT('tax ',seq),2000,'',0 FROM seq_1_to_5;
INSERT INTO type_check(id,name) SELECT seq,CONCAT('kind ',seq) FROM seq_1_to_10;
INSERT INTO procent(id,name,discount,block) SELECT seq,CONCAT('level ',seq),seq*100,0 FROM seq_1_to_10;
INSERT INTO clients(id,id_procent,bonus_summ,bonus_discount,fiksed,group_shop,birthday,block) SELECT 2500000000+seq,1+seq%10,CAST(seq%10000 AS SIGNED)-5000,seq%2,0,1,IF(seq%3=0,'0000-00-00',CAST('1980-01-01'+INTERVAL seq%15000 DAY AS CHAR)),0 FROM seq_1_to_%C
)SQL";

// The catalogue with `goods` goods items: 4 price rows and 2 barcodes each,
// 10 client cards per item; about 15 local rows per goods item.
QString catalogue(int goods, int cards)
{
    return QString::fromLatin1(kCatalogueSql)
        .replace("%S2", QString::number(goods * 2 / 5))
        .replace("%G", QString::number(goods))
        .replace("%C", QString::number(cards < 0 ? goods * 10 : cards));
}

// The process's resident memory now (VmRSS) or at its peak (VmHWM), in kB.
long statusKb(const char *field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ':';
    while (std::getline(f, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::atol(line.c_str() + key.size());
    return 0;
}

// CPU seconds (user and system) a process has used so far; 0 when it
// cannot be read.
double cpuSeconds(const QString &pid)
{
    std::ifstream f(("/proc/" + pid + "/stat").toStdString());
    std::string stat;
    std::getline(f, stat);
    const size_t end = stat.rfind(')'); // the name may hold blanks
    if (end == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The process id of db's server, from its pid file (the benchmark's servers
// run on this machine); empty when not known.
QString serverPid(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec("SELECT @@pid_file") || !q.next())
        return QString();
    QFile f(q.value(0).toString());
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

// CPU seconds of the benchmark, the global server and the till's server.
struct Cpu {
    double self = 0, global = 0, local = 0;
};
Cpu cpuNow(const QString &globalPid, const QString &localPid)
{
    return {cpuSeconds("self"), cpuSeconds(globalPid), cpuSeconds(localPid)};
}
QString g_globalPid, g_localPid; // for the CPU figures of each side
void printCpu(const Cpu &from)
{
    const Cpu to = cpuNow(g_globalPid, g_localPid);
    std::printf(" (CPU s: benchmark %.2f, global server %.2f, till's server %.2f)", to.self - from.self,
                to.global - from.global, to.local - from.local);
}

// Sets the peak back to the memory held now (Linux 4.0 on).
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Global tables that the start-up synchronisation reads.
const QStringList kStartupTables = {"group_premission", "lst_group", "lst_shops_transmit", "lst_permis", "users",
                                    "group_shop", "shops", "kassa", "rules_goods", "group_goods", "goods",
                                    "goods_shop", "prices", "dk_shc", "type_action", "action", "slujb_op",
                                    "day_update", "tax", "type_check", "procent", "clients"};
// mariadb-dump of `tables` piped into a fresh database on the till's server.
double dumpPipe(const zuvtest::TestDatabase &global, const zuvtest::TestDatabase &local, const QStringList &tables)
{
    const zuvtest::ServerInfo &g = global.serverInfo();
    const zuvtest::ServerInfo &l = local.serverInfo();
    const QString target = local.name() + "_dump";
    zuvbench::execAll(local.db(), "DROP DATABASE IF EXISTS `" + target + "`;\nCREATE DATABASE `" + target + "`");
    const QString dump = QStandardPaths::findExecutable("mariadb-dump").isEmpty() ? "mysqldump" : "mariadb-dump";
    const QString cmd = QString("set -o pipefail; %1 --no-defaults -h%2 -P%3 -u%4 --single-transaction %5 %6 | "
                                "mariadb --no-defaults -h%7 -P%8 -u%9 %10")
                            .arg(dump, g.host)
                            .arg(g.port)
                            .arg(g.user, global.name(), tables.join(' '), l.host)
                            .arg(l.port)
                            .arg(l.user, target);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MYSQL_PWD", g.password);
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start("bash", {"-c", cmd});
    p.waitForFinished(-1);
    const double s = t.nsecsElapsed() / 1e9;
    if (p.exitCode() != 0)
        std::fprintf(stderr, "dump failed: %s\n", p.readAllStandardError().constData());
    zuvbench::execAll(local.db(), "DROP DATABASE IF EXISTS `" + target + "`");
    return s;
}

// The same local rows through the bulk-load limit: each table's rows as the
// copy reads them, SELECT ... INTO OUTFILE on the global server, then LOAD
// DATA INFILE into an empty copy of the till's table (CREATE TABLE ... LIKE:
// the same indexes). The servers must share a folder they may both write and
// read files in (their secure_file_priv); a negative result when they do not.
struct Bulk {
    QString local;  // local table
    QString select; // SELECT of exactly the rows the till keeps
    QString columns;
    int lane;       // the parallel load's pair of connections
    QString file;   // name of its file in the shared folder
};

QString selectOf(const zuvsync::TableSpec &t, int idKass)
{
    QStringList sel;
    for (const zuvsync::SyncColumn &c : t.columns)
        sel << QLatin1String(c.select);
    return "SELECT " + sel.join(',') + ' ' + QString::fromLatin1(t.from).replace("%ID", QString::number(idKass));
}

QString columnsOf(const zuvsync::TableSpec &t)
{
    QStringList cols;
    for (const zuvsync::SyncColumn &c : t.columns)
        cols << QLatin1String(c.name);
    return cols.join(',');
}

// Lanes of the parallel load: the four large tables one each, the rest on
// a fifth; with the goods cut into ranges, one lane more for every range
// after the first.
enum Lane { CardsLane, PricesLane, BarcodesLane, GoodsLane, SmallLane, Lanes };

// Ranges of the goods keys for the parallel load: `ranges` conditions of
// about equal width over the global goods, which together take every item
// once (as the till's copy cuts them).
QStringList goodsRanges(const QSqlDatabase &g, int ranges)
{
    QSqlQuery q(g);
    if (ranges < 2 || !q.exec("SELECT MIN(id),MAX(id) FROM goods") || !q.next() || q.value(0).isNull())
        return {QString()};
    const qulonglong lo = q.value(0).toULongLong(), hi = q.value(1).toULongLong();
    QStringList cuts;
    for (int i = 1; i < ranges; ++i)
        cuts << QString::number(lo + (hi - lo) * qulonglong(i) / qulonglong(ranges));
    QStringList out{" AND goods.id<" + cuts.first()};
    for (int i = 1; i < cuts.size(); ++i)
        out << " AND goods.id>=" + cuts[i - 1] + " AND goods.id<" + cuts[i];
    out << " AND goods.id>=" + cuts.last();
    return out;
}

int g_bulkGoodsRanges = 1; // ranges of the goods in the parallel bulk load

std::vector<Bulk> bulkTables(const QSqlDatabase &g)
{
    namespace T = zuvsync::tables;
    std::vector<Bulk> out;
    for (const zuvsync::TableSpec *t :
         {&T::groupPremission(), &T::lstGroup(), &T::lstShopsTransmit(), &T::lstPermis(), &T::users(), &T::groupShop(),
          &T::shops(), &T::rulesGoods(), &T::groupGoods(), &T::goods(), &T::dkShc(), &T::typeAction(), &T::action(),
          &T::slujbOp(), &T::dayUpdate(), &T::tax(), &T::typeCheck(), &T::procent(), &T::clients()}) {
        const int lane = t == &T::clients() ? CardsLane
                         : t == &T::dkShc() ? BarcodesLane
                         : t == &T::goods() ? GoodsLane
                                            : SmallLane;
        if (t == &T::goods()) {
            const QStringList ranges = goodsRanges(g, g_bulkGoodsRanges);
            for (int i = 0; i < ranges.size(); ++i)
                out.push_back({QLatin1String(t->target), selectOf(*t, 7) + ranges[i], columnsOf(*t),
                               i == 0 ? lane : Lanes + i - 1, QLatin1String(t->target) + QString::number(i)});
            continue;
        }
        out.push_back({QLatin1String(t->target), selectOf(*t, 7), columnsOf(*t), lane, QLatin1String(t->target)});
    }
    // Cash desk 7 is in shop 1 of shop group 2: the price that applies per
    // goods item and priority, the shop's over its group's over the base.
    out.push_back({"fprices",
                   "SELECT id_goods,priority,price_in,price FROM (SELECT id_goods,priority,price_in,price,"
                   "ROW_NUMBER() OVER (PARTITION BY id_goods,priority ORDER BY "
                   "CASE WHEN id_shop=1 THEN 3 WHEN id_shop=0 AND id_group=2 THEN 2 ELSE 1 END DESC,"
                   "data_update DESC,id_group DESC) n FROM prices WHERE (id_group=1 AND id_shop=0) OR "
                   "(id_group=2 AND id_shop=0) OR id_shop=1) p WHERE n=1",
                   columnsOf(T::prices()), PricesLane, "fprices"});
    return out;
}

// Loads the tables of `list` one after another over g and l; the rows read
// are added to *rows. False, said on stderr, when a statement fails.
bool loadTables(QSqlQuery &g, QSqlQuery &l, const std::vector<const Bulk *> &list, const QString &folder,
                const QString &target, qint64 *rows)
{
    for (const Bulk *b : list) {
        const QString file = QDir(folder).filePath(b->file + ".txt");
        if (!g.exec(b->select + " INTO OUTFILE '" + file + "'")) {
            std::fprintf(stderr, "%s\n", qPrintable(g.lastError().text()));
            return false;
        }
        *rows += g.numRowsAffected();
        if (!l.exec("LOAD DATA INFILE '" + file + "' INTO TABLE `" + target + "`." + b->local + '(' + b->columns
                    + ')')) {
            std::fprintf(stderr, "%s\n", qPrintable(l.lastError().text()));
            return false;
        }
    }
    return true;
}

// Seconds of the bulk load of every table, serial (over the benchmark's own
// two connections) or parallel (a pair of connections per lane, opened
// before the clock starts); negative when not possible.
double bulkLoad(const zuvtest::TestDatabase &global, const zuvtest::TestDatabase &local, bool parallel,
                qint64 *rows)
{
    QSqlQuery q(global.db());
    if (!q.exec("SELECT @@secure_file_priv") || !q.next() || q.value(0).toString().isEmpty())
        return -1;
    const QString folder =
        QDir(q.value(0).toString()).filePath(global.name() + (parallel ? "_pbulk" : "_bulk"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString target = local.name() + "_bulk";
    zuvbench::execAll(local.db(), "DROP DATABASE IF EXISTS `" + target + "`;\nCREATE DATABASE `" + target + "`");
    const std::vector<Bulk> list = bulkTables(global.db());
    QSet<QString> made;
    int laneCount = 1;
    for (const Bulk &b : list) {
        if (!made.contains(b.local))
            zuvbench::execAll(local.db(), "CREATE TABLE `" + target + "`." + b.local + " LIKE " + b.local);
        made.insert(b.local);
        laneCount = std::max(laneCount, b.lane + 1);
    }
    std::vector<std::vector<const Bulk *>> lanes(static_cast<size_t>(laneCount));
    for (const Bulk &b : list)
        lanes[size_t(parallel ? b.lane : 0)].push_back(&b);
    *rows = 0;
    double s = -1;
    if (!parallel) {
        QSqlQuery l(local.db());
        QElapsedTimer t;
        t.start();
        if (loadTables(q, l, lanes[0], folder, target, rows))
            s = t.nsecsElapsed() / 1e9;
    } else {
        // Each lane opens its connections on a thread of its own, then all
        // wait for one start.
        const zuvsync::ConnectionLike g(global.db()), l(local.db());
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        std::vector<std::future<bool>> opened(static_cast<size_t>(laneCount)), done(static_cast<size_t>(laneCount));
        std::vector<qint64> laneRows(static_cast<size_t>(laneCount), 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < laneCount; ++i) {
            auto ready = std::make_shared<std::promise<bool>>();
            opened[i] = ready->get_future();
            auto result = std::make_shared<std::promise<bool>>();
            done[i] = result->get_future();
            threads.emplace_back([&, i, ready, result] {
                bool ok = false, signalled = false;
                g.run("bench_bulk_g", [&](QSqlDatabase &gdb) {
                    l.run("bench_bulk_l", [&](QSqlDatabase &ldb) {
                        QSqlQuery gq(gdb), lq(ldb);
                        ready->set_value(true);
                        signalled = true;
                        start.wait();
                        ok = loadTables(gq, lq, lanes[i], folder, target, &laneRows[i]);
                    });
                });
                if (!signalled)
                    ready->set_value(false);
                result->set_value(ok);
            });
        }
        bool ok = true;
        for (std::future<bool> &f : opened)
            ok = f.get() && ok;
        QElapsedTimer t;
        t.start();
        go.set_value();
        for (std::future<bool> &f : done)
            ok = f.get() && ok;
        if (ok)
            s = t.nsecsElapsed() / 1e9;
        for (std::thread &th : threads)
            th.join();
        for (qint64 r : laneRows)
            *rows += r;
    }
    QDir(folder).removeRecursively();
    zuvbench::execAll(local.db(), "DROP DATABASE IF EXISTS `" + target + "`");
    return s;
}

// Moves the change stamps of the rows changed since into the past, so that
// only the rows changed next count as changed. Only those rows are written:
// rewriting every stamp would leave the stamps' indexes full of old entries
// that the incremental copy right after it would wade through.
bool ageStamps(const QSqlDatabase &g)
{
    for (const char *t : {"group_premission", "users", "group_shop", "shops", "group_goods", "goods", "goods_shop",
                          "prices", "dk_shc", "type_action", "action", "slujb_op", "day_update", "tax", "procent",
                          "clients"})
        if (!zuvbench::execAll(g, QString("UPDATE %1 SET data_update='2020-01-01 00:00:00' "
                                          "WHERE data_update<>'2020-01-01 00:00:00'").arg(t)))
            return false;
    return true;
}

struct Run {
    double full = 0, bulk = 0, serial = 0, dump = 0;
    double fulls[3] = {}, bulks[3] = {}; // the first three runs, in their order
    // Incremental: [0] goods and prices changed, [1] client cards too.
    double inc[2] = {}, refresh[2] = {};
    double cards[2] = {}; // the discounts step alone
    qint64 rows = 0;
    double peakMb = 0, riseMb = 0; // during the full copies: the peak, and its rise above the start
    std::vector<double> ratios;    // sync / parallel bulk load of each repetition
};

bool g_serial = true; // the serial bulk load too
bool g_phases = false; // each copy's tables' last writes are printed

void setUp(qsetting &settings, const zuvtest::TestDatabase &global, const zuvtest::TestDatabase &local)
{
    QMutexLocker lock(&settings.mutex);
    settings.mysqlLocal.ip = local.serverInfo().host;
    settings.mysqlLocal.port = local.serverInfo().port;
    settings.mysqlLocal.login = local.serverInfo().user;
    settings.mysqlLocal.password = local.serverInfo().password;
    settings.mysqlLocal.nameBase = local.name();
    settings.mysqlGlobal.priorytyIp = global.serverInfo().host;
    settings.mysqlGlobal.priorytyPort = global.serverInfo().port;
    settings.mysqlGlobal.timeoutPrioryty = 2000;
    settings.mysqlGlobal.login = global.serverInfo().user;
    settings.mysqlGlobal.password = global.serverInfo().password;
    settings.mysqlGlobal.nameBase = global.name();
    settings.kassa.idkass = 7;
}

// One shop group, shop 1 and its till 7: the least a till syncs.
const char kEmptySql[] = R"SQL(
SET FOREIGN_KEY_CHECKS=0;
INSERT INTO group_shop(id,name) VALUES (1,'default');
INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) VALUES (1,'address 1','shop 1',1,7,0);
INSERT INTO kassa(id,id_shop,advertising_str,block) VALUES (7,1,'till 7',0)
)SQL";

// Medians of the full copy, its baselines and (when asked) the incremental
// copies, over a catalogue of `goods` goods items (none: the empty
// catalogue) in fresh databases.
bool measure(int goods, bool incremental, bool dump, Run *out, int cards = -1)
{
    zuvtest::TestDatabase global(QString(), 0);
    zuvtest::TestDatabase local(QString(), 1);
    if (!zuvbench::openServers(global, local))
        return false;
    for (const GlobalSchema::Table &t : GlobalSchema::tables())
        if (!zuvbench::execAll(global.db(), t.create))
            return false;
    g_globalPid = serverPid(global.db());
    g_localPid = serverPid(local.db());
    QElapsedTimer fill;
    fill.start();
    if (!zuvbench::execAll(global.db(), goods > 0 ? catalogue(goods, cards) : QString::fromLatin1(kEmptySql)))
        return false;
    // Every row stamped in the past once, long before the incremental copies.
    if (!ageStamps(global.db()))
        return false;
    std::printf("catalogue of %d goods filled in %.1f s\n", goods, fill.elapsed() / 1000.0);
    std::fflush(stdout); // a loaded run starts its load after the fill
    // ZUV_BENCH_LOAD=1: both sides beside a load on every core, at the
    // same priority, from here on.
    std::unique_ptr<zuvbench::CpuLoad> load(qEnvironmentVariableIntValue("ZUV_BENCH_LOAD") ? new zuvbench::CpuLoad
                                                                                          : nullptr);

    zuvtest::TempAppDir dir;
    dir.installCloak();
    qsetting settings(nullptr, dir.path(), nullptr);
    setUp(settings, global, local);
    MsgSink sink; // says why a copy failed
    QMutex runFlag;
    runFlag.lock();

    // Full start-up copy, every table full, into the till's database; its
    // tables are there, as on a till that has started before (the first
    // start's CREATE TABLEs are no part of a sync's cost).
    {
        QSqlDatabase l = local.db();
        if (!QSyncBase::CreateLocalTable(nullptr, l, nullptr))
            return false;
    }
    std::vector<double> full, bulk, serial, fullDump;
    auto sync = [&]() {
        settings.resync = true;
        const long startKb = statusKb("VmRSS");
        resetPeak();
        QElapsedTimer t;
        // When each large table's last rows went in: the one that ends last
        // holds the copy up.
        zuvsync::SyncTrace trace;
        std::mutex endsLock;
        std::map<QString, double> ends;
        if (g_phases) {
            trace.onEvent = [&](const QString &e) {
                if (!e.startsWith(QLatin1String("write:")))
                    return;
                const double at = t.nsecsElapsed() / 1e9;
                std::lock_guard<std::mutex> lock(endsLock);
                ends[e.section(':', 1, 1)] = at;
            };
            zuvsync::setTrace(&trace);
        }
        const Cpu cpu = cpuNow(g_globalPid, g_localPid);
        t.start();
        const bool ok = QSyncBase::SyncTable(nullptr, &settings, &sink, &runFlag);
        full.push_back(t.nsecsElapsed() / 1e9);
        zuvsync::setTrace(nullptr);
        if (g_phases && ok) {
            std::printf("  sync %.2f s; last rows in at:", full.back());
            for (const char *table : {"fgoods", "fprices", "fdk_shc", "fclients"})
                std::printf(" %s %.2f", table, ends[QLatin1String(table)]);
            printCpu(cpu);
            std::printf("\n");
            std::fflush(stdout);
        }
        const long peakKb = statusKb("VmHWM");
        out->peakMb = std::max(out->peakMb, peakKb / 1024.0);
        out->riseMb = std::max(out->riseMb, (peakKb - startKb) / 1024.0);
        const QStringList said = sink.takeTexts(0);
        if (!ok)
            std::fprintf(stderr, "start-up synchronisation failed: %s\n", qPrintable(said.join("\n")));
        return ok;
    };
    for (int i = 0; i < g_reps; ++i) {
        // 0 the sync, 1 the parallel bulk load, 2 the serial one; each run
        // starts one further on.
        const int steps = goods == 0 ? 1 : g_serial ? 3 : 2;
        for (int step = 0; step < steps; ++step) {
            switch ((i + step) % steps) {
            case 0:
                if (!sync())
                    return false;
                break;
            case 1: {
                const Cpu cpu = cpuNow(g_globalPid, g_localPid);
                bulk.push_back(bulkLoad(global, local, true, &out->rows));
                if (g_phases) {
                    std::printf("  parallel bulk load %.2f s", bulk.back());
                    printCpu(cpu);
                    std::printf("\n");
                }
                break;
            }
            default:
                serial.push_back(bulkLoad(global, local, false, &out->rows));
                break;
            }
        }
        if (goods > 0)
            out->ratios.push_back(full.back() / bulk.back());
        if (goods > 0 && i < 3) {
            out->fulls[i] = full.back();
            out->bulks[i] = bulk.back();
        }
        if (dump)
            fullDump.push_back(dumpPipe(global, local, kStartupTables));
    }
    out->full = zuvbench::median(full);
    if (goods == 0) {
        runFlag.unlock();
        return true;
    }
    out->bulk = zuvbench::median(bulk);
    out->serial = serial.empty() ? 0 : zuvbench::median(serial);
    out->dump = dump ? zuvbench::median(fullDump) : 0;
    QSqlQuery count(local.db());
    count.exec("SELECT (SELECT COUNT(*) FROM fgoods),(SELECT COUNT(*) FROM fprices),(SELECT COUNT(*) FROM fdk_shc),"
               "(SELECT COUNT(*) FROM fclients)");
    count.next();
    std::printf("local copy: %s goods, %s prices, %s barcodes, %s client cards; %lld rows through the bulk load\n",
                qPrintable(count.value(0).toString()), qPrintable(count.value(1).toString()),
                qPrintable(count.value(2).toString()), qPrintable(count.value(3).toString()),
                static_cast<long long>(out->rows));
    if (!incremental) {
        runFlag.unlock();
        return true;
    }

    // Incremental copy after 1% of the goods and of their base prices
    // changed since the last copy; then the same with 1% of the client cards
    // changed as well.
    QSqlDatabase g = global.db();
    QSqlDatabase l = local.db();
    // Each measurement on changes of its own: the stamps of the rows changed
    // before are aged first, so that only the new 1% counts as changed.
    auto change = [&](int part, bool goods, bool cards) {
        if (!ageStamps(g))
            return false;
        bool ok = true;
        if (goods) {
            ok = zuvbench::execAll(g, QString("UPDATE goods SET price=price+1 WHERE id%100=%1").arg(part))
                 && zuvbench::execAll(g, QString("UPDATE prices SET price=price+1 WHERE id_goods%100=%1 AND "
                                                 "id_shop=0 AND id_group=1").arg(part));
        }
        if (ok && cards)
            ok = zuvbench::execAll(g, QString("UPDATE clients SET bonus_summ=bonus_summ+1 WHERE id%100=%1").arg(part));
        return ok;
    };
    // An incremental copy lasts tens of milliseconds, so one pause of a busy
    // machine moves a single run by half: the median of more runs.
    const int incReps = std::max(g_reps, 7);
    for (int cards = 0; cards < 2; ++cards) {
        std::vector<double> goodsInc, refreshInc, cardsInc;
        for (int i = 0; i < incReps; ++i) {
            const int part = (cards * incReps + i) * 3;
            QMutex hold;
            hold.lock();
            QElapsedTimer t;
            bool ok = change(part, true, cards);
            t.start();
            ok = ok && QSyncBase::UpdateGoods(nullptr, g, l, 7, 1, &sink, &hold, 1000, true);
            goodsInc.push_back(t.nsecsElapsed() / 1e9);
            // The send loop's refresh as it runs it (the discounts step on
            // connections of its own beside the others).
            ok = ok && change(part + 1, true, cards);
            t.restart();
            ok = ok && QSyncBase::RefreshCatalogue(nullptr, &settings, g, l, &sink, &runFlag, {});
            refreshInc.push_back(t.nsecsElapsed() / 1e9);
            if (cards) {
                ok = ok && change(part + 2, false, true);
                t.restart();
                ok = ok && QSyncBase::UpdateDiscount(nullptr, g, l, &sink, &hold, 1000, true);
                cardsInc.push_back(t.nsecsElapsed() / 1e9);
            }
            hold.unlock();
            QCoreApplication::sendPostedEvents(&sink, 0);
            if (!ok) {
                std::fprintf(stderr, "incremental copy failed\n");
                return false;
            }
        }
        out->inc[cards] = zuvbench::median(goodsInc);
        out->refresh[cards] = zuvbench::median(refreshInc);
        out->cards[cards] = cards ? zuvbench::median(cardsInc) : 0;
    }
    runFlag.unlock();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        g_reps = std::max(1, atoi(argv[1]));
    const bool mainOnly = argc > 2 && qstrcmp(argv[2], "main") == 0;
    const bool fixedOnly = argc > 2 && qstrcmp(argv[2], "fixed") == 0;
    if (argc > 2 && qstrcmp(argv[2], "copy") == 0) {
        // The full start-up copy against the parallel bulk load alone, in
        // pairs of alternating order, at the sizes given (goods items;
        // 100,000 and 1,000,000 unless given), with at most 500,000 cards.
        // ZUV_BENCH_BULK_GOODS_RANGES cuts the bulk load's goods into that
        // many lanes.
        g_serial = false;
        g_phases = true;
        g_bulkGoodsRanges = std::max(1, qEnvironmentVariableIntValue("ZUV_BENCH_BULK_GOODS_RANGES"));
        std::vector<int> sizes;
        for (int i = 3; i < argc; ++i)
            sizes.push_back(std::max(1, atoi(argv[i])));
        if (sizes.empty())
            sizes = {100000, 1000000};
        for (int goods : sizes) {
            Run m;
            if (!measure(goods, false, false, &m, std::min(goods * 10, 500000)))
                return 1;
            if (m.bulk <= 0) {
                std::printf("full copy of %d goods: sync %.2f s; the bulk load is not possible here\n", goods,
                            m.full);
                continue;
            }
            std::printf("full copy of %d goods: sync %.2f s, parallel bulk load (goods in %d lane%s) %.2f s; "
                        "ratio per pair median %.2f (%.2f-%.2f) over %zu pairs:",
                        goods, m.full, g_bulkGoodsRanges, g_bulkGoodsRanges > 1 ? "s" : "", m.bulk,
                        zuvbench::median(m.ratios), *std::min_element(m.ratios.begin(), m.ratios.end()),
                        *std::max_element(m.ratios.begin(), m.ratios.end()), m.ratios.size());
            for (double r : m.ratios)
                std::printf(" %.2f", r);
            std::printf("\n");
            std::fflush(stdout);
        }
        return 0;
    }
    if (argc > 2 && qstrcmp(argv[2], "memory") == 0) {
        // Memory should not grow with the catalogue: the rows stream through.
        for (int goods : {10000, 100000, 1000000}) {
            Run m;
            if (!measure(goods, false, false, &m, std::min(goods * 10, 500000)))
                return 1;
            std::printf("full copy of %d goods: sync %.2f s, parallel bulk load %.2f s, ratio %.2f; "
                        "peak RSS %.0f MB, %.0f MB above its start\n",
                        goods, m.full, m.bulk, m.bulk > 0 ? m.full / m.bulk : 0.0, m.peakMb, m.riseMb);
        }
        return 0;
    }

    // The fixed cost first, on a quiet pair of servers.
    Run empty;
    if (!measure(0, false, false, &empty))
        return 1;
    std::printf("fixed cost (empty catalogue): sync %.3f s\n", empty.full);
    if (fixedOnly)
        return 0;
    Run r;
    if (!measure(50000, !mainOnly, !mainOnly, &r))
        return 1;
    if (r.bulk > 0) {
        std::printf("full start-up copy:           sync %.2f s, parallel OUTFILE+LOAD DATA %.2f s, "
                    "ratio sync/parallel bulk load %.2f; peak RSS %.0f MB, %.0f MB above its start\n",
                    r.full, r.bulk, r.full / r.bulk, r.peakMb, r.riseMb);
        std::printf("  runs in turn (sync/parallel bulk):");
        for (int i = 0; i < std::min(g_reps, 3); ++i)
            std::printf(" %.2f/%.2f=%.2f", r.fulls[i], r.bulks[i], r.fulls[i] / r.bulks[i]);
        std::printf("\n");
        std::printf("full start-up copy:           sync %.2f s, serial OUTFILE+LOAD DATA %.2f s, "
                    "ratio sync/serial bulk load %.2f\n",
                    r.full, r.serial, r.full / r.serial);
    } else {
        std::printf("full start-up copy:           sync %.2f s, OUTFILE+LOAD DATA not possible "
                    "(the servers share no secure_file_priv folder)\n", r.full);
    }
    if (mainOnly)
        return 0;
    std::printf("full start-up copy:           sync %.2f s, dump|load %.2f s, ratio sync/dump %.2f\n", r.full, r.dump,
                r.full / r.dump);
    for (int cards = 0; cards < 2; ++cards) {
        std::printf("after 1%% of goods and prices%s changed:\n", cards ? " and of client cards" : "");
        std::printf("  incremental, goods step:      sync %.3f s, ratio to the full copy %.2f %%\n", r.inc[cards],
                    100 * r.inc[cards] / r.full);
        std::printf("  incremental, send-loop refresh: sync %.3f s, ratio to the full copy %.2f %%\n",
                    r.refresh[cards], 100 * r.refresh[cards] / r.full);
        if (cards)
            std::printf("  incremental, discounts step alone (1%% of the cards): %.3f s\n", r.cards[cards]);
    }

    // About 100k and 1M local rows (15 per goods item).
    Run small, large;
    if (!measure(6667, false, false, &small) || !measure(66667, false, false, &large))
        return 1;
    std::printf("full copy at %lld rows: %.2f s; at %lld rows: %.2f s; factor %.1f per 10x rows "
                "(parallel bulk load %.2f s, %.2f s); peak RSS rise %.0f MB, %.0f MB\n",
                static_cast<long long>(small.rows), small.full, static_cast<long long>(large.rows), large.full,
                large.full / small.full, small.bulk, large.bulk, small.riseMb, large.riseMb);
    return 0;
}
