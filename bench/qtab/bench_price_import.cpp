// Price-list import against LOAD DATA LOCAL INFILE of the same rows into the
// same end state, on a catalogue of 50,000 goods (EAN-8 barcodes):
//   new      50,000 new EAN-13 lines: goods and barcodes loaded in one
//            transaction, ids given by the file;
//   updates  50,000 new prices of known barcodes: the pairs loaded into a
//            temporary table, one UPDATE joined through dk_shc;
//   mix      25,000 of each;
//   large    250,000 lines, 50,000 updates and 200,000 new goods;
//   updates-300k  the 50,000 updates on a catalogue grown to 300,000 goods
//            (a chain's), where the baseline's joined UPDATE costs least.
// Both sides start from a file on disk and end at their COMMIT: the import
// reads the list as the clerk chose it (the whole file, its encoding
// checked, its lines cut and checked), the baseline loads its rows.
// Each scenario: median of its runs and the spread of each run's import
// against its own LOAD DATA, the two sides in turns (the first side changes
// from run to run), each from a catalogue whose old row versions are
// purged; peak memory of the process above its level
// before each side (VmHWM, reset through /proc/self/clear_refs after the
// heap freed so far is given back).
// ZUV_BENCH_RUNS sets the runs (default 3), ZUV_BENCH_ONLY=name runs one
// scenario.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>

#include "benchsupport.h"
#include "qtab.h"
#include "tab_table/pricecsv.h"

namespace {

const int kGoods = 50000;
// Goods in the catalogue now: new goods get ids above it.
int catalogue = kGoods;
const int kRuns = qEnvironmentVariableIntValue("ZUV_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("ZUV_BENCH_RUNS") : 3;

qint64 statusKb(const char *key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The peak starts again from the present size, freed heap given back first.
void resetPeak()
{
    malloc_trim(0);
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Sample {
    qint64 ms = 0;
    qint64 peakKb = 0; // above the size before
};

// Statements the session has sent so far (the server's count).
qint64 questions(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec("SHOW SESSION STATUS LIKE 'Questions'") && q.next() ? q.value(1).toLongLong() : -1;
}

QString ean8(int n)
{
    QString code = QString::number(n).rightJustified(7, '0');
    return code + QLatin1Char(QTab::CSEAN13(code, 7));
}

QString ean13(int n)
{
    QString code = "2000" + QString::number(n).rightJustified(8, '0');
    return code + QLatin1Char(QTab::CSEAN13(code, 12));
}

struct Scenario {
    const char *name;
    int updates; // lines for goods 1..updates
    int added;   // new lines
    QByteArray list;
    QByteArray goodsTsv, codesTsv, pricesTsv; // the baseline's rows, ids from catalogue+1
    int goods = kGoods; // the catalogue it runs on
};

void build(Scenario &s)
{
    // Updates and new lines interleaved, as a supplier's list mixes them.
    int u = 0, a = 0;
    const int total = s.updates + s.added;
    s.list.reserve(total * 40);
    for (int i = 0; i < total; ++i) {
        const bool isNew = s.updates == 0 || (a < s.added && qint64(a) * total <= qint64(i) * s.added);
        if (isNew) {
            ++a;
            const QByteArray code = ean13(a).toLatin1(), name = "Новий товар " + QByteArray::number(a);
            const QByteArray kop = QByteArray::number(1000 + a % 90000);
            s.list += name + ";" + code + ";" + kop.left(kop.size() - 2) + "," + kop.right(2) + "\n";
            // Ids ascend from the end of the list, as the import gives them.
            s.goodsTsv += QByteArray::number(catalogue + s.added + 1 - a) + "\t" + name + "\t" + kop + "\n";
            s.codesTsv += QByteArray::number(catalogue + s.added + 1 - a) + "\t" + code + "\n";
        } else {
            ++u;
            const QByteArray code = ean8(u).toLatin1(), kop = QByteArray::number(5000 + u);
            s.list += "Товар " + QByteArray::number(u) + ";" + code + ";" + kop.left(kop.size() - 2) + "."
                      + kop.right(2) + "\n";
            s.pricesTsv += code + "\t" + kop + "\n";
        }
    }
}

bool run(QSqlDatabase &db, const QString &sql)
{
    return zuvbench::execAll(db, sql);
}

// The catalogue as it was before either side wrote, the old row versions
// of the reset and of the side before purged: neither side pays for them.
// Its stamps are old, as a shop's are when a list comes: a new price moves
// each one in the stamp's index. A stamp of this second would not move
// when a side's UPDATE runs within the second of the reset, a saving that
// fell to the baseline more often, since it starts its UPDATE sooner.
bool reset(QSqlDatabase &db)
{
    return run(db, "DELETE FROM goods WHERE id>" + QString::number(catalogue))
           && run(db, "UPDATE goods SET price=1000+id, data_update='2020-01-01 00:00:00'")
           && run(db, "ALTER TABLE goods AUTO_INCREMENT=" + QString::number(catalogue + 1))
           && run(db, "SET GLOBAL innodb_max_purge_lag_wait=0");
}

// Goods from..to with the EAN-8 barcodes of their ids, as the catalogue's first.
QStringList goodsFill(int from, int to)
{
    const QString seq = QString("seq_%1_to_%2").arg(from).arg(to);
    return {"INSERT INTO goods(id,name,price,type,group_g,tax,block) SELECT seq, CONCAT('Товар ',seq), 1000+seq,1,1,5,0 "
            "FROM " + seq,
            "INSERT INTO dk_shc(id_goods,shtrihcod) SELECT seq, CONCAT(p, MOD(10 - MOD("
            "3*(SUBSTR(p,1,1)+SUBSTR(p,3,1)+SUBSTR(p,5,1)+SUBSTR(p,7,1))"
            "+SUBSTR(p,2,1)+SUBSTR(p,4,1)+SUBSTR(p,6,1), 10), 10)) "
            "FROM (SELECT seq, LPAD(seq,7,'0') AS p FROM " + seq + ") s"};
}

// "count/sum of prices/barcodes" of the whole catalogue: both sides must
// leave the same.
QString state(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec("SELECT CONCAT(COUNT(*),'/',SUM(g.price),'/',COUNT(d.shtrihcod),'/',"
                "SUM(CRC32(CONCAT(g.name,d.shtrihcod,g.price,g.type,g.group_g,g.tax,g.block)))) "
                "FROM goods g LEFT JOIN dk_shc d ON d.id_goods=g.id")
        || !q.next())
        return q.lastError().text();
    return q.value(0).toString();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    zuvbench::GlobalBench g(goodsFill(1, kGoods));
    if (!g.ok)
        return 1;
    QSqlDatabase &db = g.db;
    QSqlDatabase load = g.tdb->openExtra("load");
    // Debian's default, as a shop's server has it.
    QSqlQuery heap(db);
    heap.exec("SELECT @@max_heap_table_size DIV 1048576");
    heap.next();
    std::printf("catalogue: %d goods, max_heap_table_size %s MB, median of %d runs\n", catalogue,
                qPrintable(heap.value(0).toString()), kRuns);
    heap.finish();

    QTemporaryDir dir;
    const QString goodsPath = dir.filePath("goods.tsv"), codesPath = dir.filePath("codes.tsv"),
                  pricesPath = dir.filePath("prices.tsv"), listPath = dir.filePath("list.csv");
    Scenario scenarios[] = {{"new", 0, 50000, {}, {}, {}, {}, kGoods},
                            {"updates", 50000, 0, {}, {}, {}, {}, kGoods},
                            {"mix", 25000, 25000, {}, {}, {}, {}, kGoods},
                            {"large", 50000, 200000, {}, {}, {}, {}, kGoods},
                            {"updates-300k", 50000, 0, {}, {}, {}, {}, 300000}};
    for (Scenario &s : scenarios) {
        if (qEnvironmentVariableIsSet("ZUV_BENCH_ONLY") && qgetenv("ZUV_BENCH_ONLY") != s.name)
            continue;
        if (s.goods > catalogue) {
            if (!reset(db))
                return 1;
            for (const QString &sql : goodsFill(catalogue + 1, s.goods))
                if (!run(db, sql))
                    return 1;
            catalogue = s.goods;
        }
        build(s);
        if (!writeFile(goodsPath, s.goodsTsv) || !writeFile(codesPath, s.codesTsv)
            || !writeFile(pricesPath, s.pricesTsv) || !writeFile(listPath, s.list))
            return 1;
        s.list.clear();
        const int lines = s.updates + s.added;
        qint64 statements = 0; // of the import's last run

        auto importSide = [&]() -> Sample {
            Sample r;
            resetPeak();
            const qint64 before = statusKb("VmRSS:");
            const qint64 sent = questions(db);
            QElapsedTimer t;
            t.start();
            QFile file(listPath);
            if (!file.open(QIODevice::ReadOnly))
                std::exit(1);
            const PriceCsv::Counts c = PriceCsv::importData(db, nullptr, file.readAll(), nullptr, ';', '\n');
            r.ms = t.elapsed();
            r.peakKb = statusKb("VmHWM:") - before;
            // The SHOW of the second count is one of them.
            statements = questions(db) - sent - 1;
            if (c.updated != unsigned(s.updates) || c.added != unsigned(s.added)) {
                std::fprintf(stderr, "%s: import counted %u updated, %u new\n", s.name, c.updated, c.added);
                std::exit(1);
            }
            return r;
        };
        auto loadSide = [&]() -> Sample {
            Sample r;
            resetPeak();
            const qint64 before = statusKb("VmRSS:");
            QElapsedTimer t;
            t.start();
            bool ok = true;
            if (s.updates)
                ok = run(load, "CREATE TEMPORARY TABLE bench_prices (code CHAR(13) NOT NULL PRIMARY KEY, "
                               "price INT UNSIGNED NOT NULL)")
                     && run(load, "LOAD DATA LOCAL INFILE '" + pricesPath + "' INTO TABLE bench_prices (code,price)")
                     && run(load, "UPDATE goods JOIN dk_shc d ON d.id_goods=goods.id JOIN bench_prices p ON "
                                  "p.code=d.shtrihcod SET goods.price=p.price")
                     && run(load, "DROP TEMPORARY TABLE bench_prices");
            if (ok && s.added)
                ok = run(load, "START TRANSACTION")
                     && run(load, "LOAD DATA LOCAL INFILE '" + goodsPath
                                      + "' INTO TABLE goods CHARACTER SET utf8mb4 (id,name,price) "
                                        "SET type=1,group_g=1,tax=5,block=0")
                     && run(load, "LOAD DATA LOCAL INFILE '" + codesPath + "' INTO TABLE dk_shc (id_goods,shtrihcod)")
                     && run(load, "COMMIT");
            r.ms = t.elapsed();
            r.peakKb = statusKb("VmHWM:") - before;
            if (!ok)
                std::exit(1);
            return r;
        };

        QList<qint64> importMs, loadMs, importKb, loadKb;
        QString importState, loadState;
        for (int i = 0; i < kRuns; ++i) {
            for (int side = 0; side < 2; ++side) {
                const bool importNow = (side + i) % 2 == 0;
                if (!reset(db))
                    return 1;
                const Sample r = importNow ? importSide() : loadSide();
                (importNow ? importMs : loadMs) << r.ms;
                (importNow ? importKb : loadKb) << r.peakKb;
                (importNow ? importState : loadState) = state(db);
            }
        }
        if (importState != loadState) {
            std::fprintf(stderr, "%s: end states differ: import %s, LOAD DATA %s\n", s.name, qPrintable(importState),
                         qPrintable(loadState));
            return 1;
        }
        const qint64 im = zuvbench::median(importMs), lm = zuvbench::median(loadMs);
        // The spread of the runs: each run's import against its own LOAD DATA.
        double low = 0, high = 0;
        for (int i = 0; i < kRuns; ++i) {
            const double r = loadMs[i] > 0 ? double(importMs[i]) / double(loadMs[i]) : 0.0;
            low = i == 0 ? r : qMin(low, r);
            high = qMax(high, r);
        }
        std::printf("%-8s %6d lines (%d updates, %d new, %d goods): import %6lld ms, LOAD DATA %6lld ms, ratio %.2f "
                    "(runs %.2f-%.2f); peak memory above start: import %lld MB, LOAD DATA %lld MB; import statements "
                    "%lld\n",
                    s.name, lines, s.updates, s.added, catalogue, static_cast<long long>(im), static_cast<long long>(lm),
                    lm > 0 ? double(im) / double(lm) : 0.0, low, high,
                    static_cast<long long>(zuvbench::median(importKb) / 1024),
                    static_cast<long long>(zuvbench::median(loadKb) / 1024), static_cast<long long>(statements));
        std::fflush(stdout);
        s.list.clear();
        s.goodsTsv.clear();
        s.codesTsv.clear();
        s.pricesTsv.clear();
    }
    return 0;
}
