// Catalogue synchronisation against `mariadb-dump | mariadb` of the same
// tables between the same two servers: a full start-up copy of 50,000 goods,
// 200,000 price rows, 100,000 barcodes and 500,000 client cards, and an
// incremental copy after 1% of the goods changed.
#include <QApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "benchdb.h"
#include "globalschema.h"
#include "qsetting.h"
#include "qsyncbase.h"
#include "testsupport.h"

namespace {

int g_reps = 3;

const char kCatalogue[] = R"SQL(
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
INSERT INTO goods(id,name,name_short,price_in,price,type,group_g,tax,paym_bonus,bonus_disk,id_rules_goods,block) SELECT seq,CONCAT('Goods item number ',seq,' with a long enough name'),CONCAT('Item ',seq),seq%1000,100+seq%5000,seq%2,1+seq%200,1+seq%5,1,seq%2,1,0 FROM seq_1_to_50000;
INSERT INTO goods_shop(id_shop,id_goods,id_action) SELECT 1,seq,1+seq%3 FROM seq_1_to_50000;
INSERT INTO goods_shop(id_shop,id_goods,id_action) SELECT 2,seq,1 FROM seq_1_to_20000;
INSERT INTO prices(id_goods,id_shop,id_group,priority,price_in,price) SELECT seq,0,1,0,0,100+seq%5000 FROM seq_1_to_50000;
INSERT INTO prices(id_goods,id_shop,id_group,priority,price_in,price) SELECT seq,0,1,1,0,90+seq%5000 FROM seq_1_to_50000;
INSERT INTO prices(id_goods,id_shop,id_group,priority,price_in,price) SELECT seq,0,2,0,0,95+seq%5000 FROM seq_1_to_50000;
INSERT INTO prices(id_goods,id_shop,id_group,priority,price_in,price) SELECT seq,1,2,0,0,97+seq%5000 FROM seq_1_to_50000;
INSERT INTO dk_shc(id_goods,shtrihcod) SELECT seq,LPAD(seq,13,'0') FROM seq_1_to_50000;
INSERT INTO dk_shc(id_goods,shtrihcod) SELECT seq,CONCAT('482',LPAD(seq,10,'0')) FROM seq_1_to_50000;
INSERT INTO type_action(id,name) VALUES (1,'none'),(2,'percent');
INSERT INTO action(id,name,id_type_action,val,datetime_start,datetime_end,week_day) SELECT seq,CONCAT('promotion ',seq),1+seq%2,seq,0,0,'Mon,Tue,Wed,Thu,Fri,Sat,Sun,' FROM seq_1_to_200;
INSERT INTO slujb_op(id,plus_minus,name) VALUES (1,1,'in'),(2,0,'out');
INSERT INTO day_update(id,name) SELECT seq,CONCAT('day ',seq) FROM seq_1_to_7;
INSERT INTO tax(id,name,pdv_proc,dod_name,dod_proc) SELECT seq,CONCAT('tax ',seq),2000,'',0 FROM seq_1_to_5;
INSERT INTO type_check(id,name) SELECT seq,CONCAT('kind ',seq) FROM seq_1_to_10;
INSERT INTO procent(id,name,discount,block) SELECT seq,CONCAT('level ',seq),seq*100,0 FROM seq_1_to_10;
INSERT INTO clients(id,id_procent,bonus_summ,bonus_discount,fiksed,group_shop,birthday,block) SELECT 2500000000+seq,1+seq%10,CAST(seq%10000 AS SIGNED)-5000,seq%2,0,1,IF(seq%3=0,'0000-00-00',CAST('1980-01-01'+INTERVAL seq%15000 DAY AS CHAR)),0 FROM seq_1_to_500000
)SQL";

// Global tables that the start-up synchronisation reads, and those of the
// send loop's refresh.
const QStringList kStartupTables = {"group_premission", "lst_group", "lst_shops_transmit", "lst_permis", "users",
                                    "group_shop", "shops", "kassa", "rules_goods", "group_goods", "goods",
                                    "goods_shop", "prices", "dk_shc", "type_action", "action", "slujb_op",
                                    "day_update", "tax", "type_check", "procent", "clients"};
const QStringList kRefreshTables = {"group_premission", "lst_group", "lst_shops_transmit", "lst_permis", "users",
                                    "kassa", "shops", "group_goods", "goods", "goods_shop", "prices", "dk_shc",
                                    "type_action", "action", "procent", "clients"};
const QStringList kGoodsTables = {"kassa", "shops", "group_goods", "goods", "goods_shop", "prices", "dk_shc"};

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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        g_reps = std::max(1, atoi(argv[1]));

    zuvtest::TestDatabase global(QString(), 0);
    zuvtest::TestDatabase local(QString(), 1);
    if (!zuvbench::openServers(global, local))
        return 1;
    for (const GlobalSchema::Table &t : GlobalSchema::tables())
        if (!zuvbench::execAll(global.db(), t.create))
            return 1;
    QElapsedTimer fill;
    fill.start();
    if (!zuvbench::execAll(global.db(), kCatalogue))
        return 1;
    std::printf("catalogue filled in %.1f s\n", fill.elapsed() / 1000.0);

    zuvtest::TempAppDir dir;
    dir.installCloak();
    qsetting settings(nullptr, dir.path(), nullptr);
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
    QObject sink;
    QMutex runFlag;
    runFlag.lock();

    // Full start-up copy, every table full, into the till's database.
    std::vector<double> full, fullDump;
    for (int i = 0; i < g_reps; ++i) {
        settings.resync = true;
        QElapsedTimer t;
        t.start();
        const bool ok = QSyncBase::SyncTable(nullptr, &settings, &sink, &runFlag);
        full.push_back(t.nsecsElapsed() / 1e9);
        QCoreApplication::sendPostedEvents(&sink, 0);
        if (!ok) {
            std::fprintf(stderr, "start-up synchronisation failed\n");
            return 1;
        }
        fullDump.push_back(dumpPipe(global, local, kStartupTables));
    }
    QSqlQuery count(local.db());
    count.exec("SELECT (SELECT COUNT(*) FROM fgoods),(SELECT COUNT(*) FROM fprices),(SELECT COUNT(*) FROM fdk_shc),"
               "(SELECT COUNT(*) FROM fclients)");
    count.next();
    std::printf("local copy: %s goods, %s prices, %s barcodes, %s client cards\n",
                qPrintable(count.value(0).toString()), qPrintable(count.value(1).toString()),
                qPrintable(count.value(2).toString()), qPrintable(count.value(3).toString()));

    // Incremental copy after 1% of the goods changed since the last copy.
    QSqlDatabase g = global.db();
    QSqlDatabase l = local.db();
    std::vector<double> goodsInc, goodsDump, refreshInc, refreshDump;
    for (int i = 0; i < g_reps; ++i) {
        for (const char *t : {"group_premission", "users", "group_shop", "shops", "group_goods", "goods",
                              "goods_shop", "prices", "dk_shc", "type_action", "action", "slujb_op", "day_update",
                              "tax", "procent", "clients"})
            zuvbench::execAll(g, QString("UPDATE %1 SET data_update='2020-01-01 00:00:00'").arg(t));
        zuvbench::execAll(g, QString("UPDATE goods SET price=price+1 WHERE id%100=%1").arg(i));
        zuvbench::execAll(g, QString("UPDATE prices SET price=price+1 WHERE id_goods%100=%1 AND id_shop=0 AND id_group=1")
                                 .arg(i));

        QMutex hold;
        hold.lock();
        QElapsedTimer t;
        t.start();
        bool ok = QSyncBase::UpdateGoods(nullptr, g, l, 7, 1, &sink, &hold, 1000, true);
        goodsInc.push_back(t.nsecsElapsed() / 1e9);
        t.restart();
        ok = QSyncBase::UpdatePermission(nullptr, g, l, &sink, 1000, true) && ok;
        ok = QSyncBase::UpdateGoods(nullptr, g, l, 7, 1, &sink, &hold, 1000, true) && ok;
        ok = QSyncBase::UpdateActions(nullptr, g, l, &sink, &hold, 1000, true) && ok;
        ok = QSyncBase::UpdateDiscount(nullptr, g, l, &sink, &hold, 1000, true) && ok;
        refreshInc.push_back(t.nsecsElapsed() / 1e9);
        hold.unlock();
        QCoreApplication::sendPostedEvents(&sink, 0);
        if (!ok) {
            std::fprintf(stderr, "incremental copy failed\n");
            return 1;
        }
        goodsDump.push_back(dumpPipe(global, local, kGoodsTables));
        refreshDump.push_back(dumpPipe(global, local, kRefreshTables));
    }
    runFlag.unlock();

    const double f = zuvbench::median(full), fd = zuvbench::median(fullDump);
    const double gi = zuvbench::median(goodsInc), gd = zuvbench::median(goodsDump);
    const double ri = zuvbench::median(refreshInc), rd = zuvbench::median(refreshDump);
    std::printf("full start-up copy:          sync %.2f s, dump|load %.2f s, ratio sync/dump %.2f\n", f, fd, f / fd);
    std::printf("incremental, goods step:     sync %.3f s, dump|load %.2f s, ratio sync/dump %.3f\n", gi, gd, gi / gd);
    std::printf("incremental, send-loop steps: sync %.3f s, dump|load %.2f s, ratio sync/dump %.3f\n", ri, rd,
                ri / rd);
    return 0;
}
