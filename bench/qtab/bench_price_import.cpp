// Price-list import of 20,000 lines against 100,000 goods (reading and
// checking the list, loading it, matching its barcodes, the joined update)
// against the same price changes written as one UPDATE ... JOIN of a
// temporary table loaded with the already known ids. Prints both times and
// their ratio.
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <cstdio>

#include "benchsupport.h"
#include "qtab.h"
#include "tab_table/pricecsv.h"

namespace {

const int kGoods = 100000;
const int kLines = 20000;
const int kRuns = 5;

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Goods n carry the EAN-8 barcode of n.
    zuvbench::GlobalBench g({QString("INSERT INTO goods(id,name,price,type,group_g,tax,block) SELECT seq, "
                                     "CONCAT('Товар ',seq), 1000+seq,1,1,5,0 FROM seq_1_to_%1").arg(kGoods),
                             QString("INSERT INTO dk_shc(id_goods,shtrihcod) SELECT seq, CONCAT(p, MOD(10 - MOD("
                                     "3*(SUBSTR(p,1,1)+SUBSTR(p,3,1)+SUBSTR(p,5,1)+SUBSTR(p,7,1))"
                                     "+SUBSTR(p,2,1)+SUBSTR(p,4,1)+SUBSTR(p,6,1), 10), 10)) "
                                     "FROM (SELECT seq, LPAD(seq,7,'0') AS p FROM seq_1_to_%1) s").arg(kGoods)});
    if (!g.ok)
        return 1;
    QSqlDatabase &db = g.db;

    QByteArray file;
    QVector<QPair<int, int>> changes; // id, kopecks
    for (int i = 1; i <= kLines; ++i) {
        const int id = i * (kGoods / kLines);
        QString code = QString::number(id).rightJustified(7, '0');
        code += QLatin1Char(QTab::CSEAN13(code, 7));
        file += "Товар " + QByteArray::number(id) + ";" + code.toLatin1() + ";" + QByteArray::number(i) + ",25\n";
        changes << qMakePair(id, i * 100 + 25);
    }

    QList<qint64> importTimes, joinTimes;
    QElapsedTimer t;
    const QString reset = "UPDATE goods SET price=1000+id";
    for (int run = 0; run < kRuns; ++run) {
        if (!zuvbench::execAll(db, reset))
            return 1;
        t.start();
        const PriceCsv::Counts c = PriceCsv::importData(db, nullptr, file, nullptr, ';', '\n');
        importTimes << t.elapsed();
        if (c.updated != unsigned(kLines))
            return 1;

        if (!zuvbench::execAll(db, reset))
            return 1;
        t.start();
        zuvbench::execAll(db, "CREATE TEMPORARY TABLE bench_prices (id INT UNSIGNED NOT NULL PRIMARY KEY, "
                              "price INT UNSIGNED NOT NULL) ENGINE=MEMORY");
        for (int from = 0; from < changes.size(); from += 500) {
            QStringList rows;
            for (int i = from; i < qMin(from + 500, changes.size()); ++i)
                rows << "(?,?)";
            QSqlQuery ins(db);
            ins.prepare("INSERT INTO bench_prices VALUES " + rows.join(','));
            for (int i = from; i < qMin(from + 500, changes.size()); ++i) {
                ins.addBindValue(changes[i].first);
                ins.addBindValue(changes[i].second);
            }
            if (!ins.exec())
                return 1;
        }
        zuvbench::execAll(db, "UPDATE goods JOIN bench_prices p ON p.id=goods.id SET goods.price=p.price");
        zuvbench::execAll(db, "DROP TEMPORARY TABLE bench_prices");
        joinTimes << t.elapsed();
    }
    const qint64 importMs = zuvbench::median(importTimes), joinMs = zuvbench::median(joinTimes);
    std::printf("list: %d lines, goods: %d, median of %d runs\n", kLines, kGoods, kRuns);
    std::printf("price-list import:        %lld ms\n", static_cast<long long>(importMs));
    std::printf("UPDATE JOIN of temp table: %lld ms\n", static_cast<long long>(joinMs));
    std::printf("ratio import / join: %.2f\n", joinMs > 0 ? double(importMs) / double(joinMs) : 0.0);
    return 0;
}
