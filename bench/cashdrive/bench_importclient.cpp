// The client import of 1,000,000 cards from a DBF file (half of them new,
// half already stored, a fifth of those with a higher level) against
// LOAD DATA LOCAL INFILE of the same rows into the same table state.
// Prints both times and their ratio.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

#include "benchsupport.h"
#include "cashdrive/qdbf.h"
#include "cashdrive/qimportclient.h"
#include "dbfwriter.h"
#include "officetimeout.h"
#include "permissions.h"
#include "setting/setting.h"

namespace {

const int kCards = qEnvironmentVariableIntValue("ZUV_BENCH_CARDS") > 0 ? qEnvironmentVariableIntValue("ZUV_BENCH_CARDS") : 1000000;

bool run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s\n%s\n", qPrintable(sql.left(200)), qPrintable(q.lastError().text()));
    return false;
}

// The stored half: cards 2000000000 + i for even i, level 1 (groups 20000 to
// 20009 are the cards' first five digits).
bool resetClients(QSqlDatabase &db)
{
    return run(db, "DELETE FROM clients")
           && run(db, QString("INSERT INTO clients(id,id_procent,group_shop) SELECT 2000000000 + seq, 1, (2000000000 + seq) DIV 100000 FROM "
                              "seq_0_to_%1_step_2").arg(kCards - 1));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    zuvbench::GlobalBench g({"INSERT INTO group_shop(id,name) SELECT seq, CONCAT('Група ', seq) FROM seq_20000_to_20009",
                             "INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(1,'Базова',0,0,1,0),"
                             "(2,'Срібна',500,1000,1,0),(3,'Золота',1000,5000,1,0)"});
    if (!g.ok)
        return 1;
    QSqlDatabase &db = g.db;

    QTemporaryDir dir;
    QList<QList<QByteArray>> records;
    records.reserve(kCards);
    QByteArray csv;
    csv.reserve(kCards * 20);
    for (int i = 0; i < kCards; ++i) {
        const QByteArray card = QByteArray::number(2000000000 + i);
        const QByteArray level = (i % 10 == 0) ? "3" : "1";
        records << QList<QByteArray>{"Клієнт", card, "0", "0", level};
        csv += card + "," + level + "," + card.left(5) + "\n";
    }
    const QString dbf = dir.filePath("clients.dbf"), csvPath = dir.filePath("clients.csv");
    if (!zuvtest::writeFile(dbf, zuvtest::dbfBytes(zuvtest::clientFields(), records))
        || !zuvtest::writeFile(csvPath, csv))
        return 1;
    records.clear();

    // Baseline: the server loads the same rows straight from a file.
    QSqlDatabase load = g.tdb->openExtra("load");
    if (!resetClients(db))
        return 1;
    QElapsedTimer t;
    t.start();
    if (!run(load, "LOAD DATA LOCAL INFILE '" + csvPath + "' IGNORE INTO TABLE clients FIELDS TERMINATED BY ',' "
                   "(id,id_procent,group_shop)"))
        return 1;
    const qint64 baseline = t.elapsed();

    if (!resetClients(db))
        return 1;
    zuvtest::TempAppDir appDir;
    setting set(appDir.path(), nullptr);
    zuvtest::pointSettings(set, zuvtest::server(), g.tdb->name());
    QImportClient tab(&set, nullptr, nullptr, g.permit(PERM_IMPORT_CLIENTS, PL_FULL, {}));
    t.start();
    if (tab.reader()->Open(dbf) != 0)
        return 1;
    tab.ImportClient(QString());
    const qint64 import = t.elapsed();
    QSqlQuery q(db);
    q.exec("SELECT COUNT(*), SUM(id_procent=3) FROM clients");
    q.next();
    std::printf("cards: %d (half new, half stored, every tenth at a higher level); clients now %lld, level 3: %lld\n",
                kCards, q.value(0).toLongLong(), q.value(1).toLongLong());
    std::printf("import %lld ms, LOAD DATA LOCAL INFILE %lld ms, ratio %.2f\n", static_cast<long long>(import),
                static_cast<long long>(baseline), baseline > 0 ? double(import) / double(baseline) : 0.0);
    return 0;
}
