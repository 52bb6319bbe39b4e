// The goods list of 100,000 goods (QTabGoods: count, select, fill, change
// stamp), grouped by code and one row per barcode, against iterating the
// same statement with a bare QSqlQuery that only converts every value to
// text. Prints the median times and their ratios, and the memory the list
// holds per row.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <malloc.h>

#include "benchsupport.h"
#include "qloadeduser.h"
#include "tab_table/qtabgoods.h"
#include "testsupport.h"

namespace {

const int kGoods = 100000;
const int kRuns = 5;

class Goods : public QTabGoods
{
public:
    using QTabGoods::QTabGoods;
    QString select() const { return m_query; }
    int rows() const { return m_model->rowCount(); }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int extraCodes = kGoods / 5; // every fifth item has a second barcode
    zuvbench::GlobalBench g({
        QString("INSERT INTO goods (id,name,name_short,price,type,group_g,tax,bonus_disk,block) "
                "SELECT seq, CONCAT('Товар номер ', seq), CONCAT('т', seq), seq * 13 MOD 100000, seq MOD 2, 1, "
                "1 + seq MOD 5, seq MOD 2, 0 FROM seq_1_to_%1").arg(kGoods),
        QString("INSERT INTO dk_shc (id_goods,shtrihcod) SELECT seq, LPAD(seq, 13, '0') FROM seq_1_to_%1").arg(kGoods),
        QString("INSERT INTO dk_shc (id_goods,shtrihcod) SELECT seq * 5, CONCAT('2', LPAD(seq, 12, '0')) "
                "FROM seq_1_to_%1").arg(extraCodes),
    });
    if (!g.ok)
        return 1;
    QSqlDatabase &db = g.db;

    // First opening, as a clerk opens the tab: built, shown and loaded, against
    // the bare iteration of the statement it opens with.
    {
        QList<qint64> openTimes, bareTimes;
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer t;
            t.start();
            auto *fresh = new Goods(&db, &g.user, nullptr, nullptr, nullptr);
            fresh->resize(1000, 700);
            fresh->show();
            app.processEvents();
            openTimes << t.elapsed();
            const bool groupedNow = fresh->findChild<QCheckBox *>()->isChecked();
            const int rows = fresh->rows();
            if (rows != (groupedNow ? kGoods : kGoods + extraCodes)) {
                std::fprintf(stderr, "first opening: %d rows\n", rows);
                return 1;
            }
            const QString statement = fresh->select() + (groupedNow ? " GROUP BY goods.id" : "");
            delete fresh;
            app.processEvents();
            bareTimes << zuvbench::bareIteration(db, statement, 9, rows);
        }
        const qint64 openMs = zuvbench::median(openTimes), bareMs = zuvbench::median(bareTimes);
        std::printf("%-20s goods list %5lld ms, bare QSqlQuery %5lld ms, ratio %.2f\n", "first opening",
                    static_cast<long long>(openMs), static_cast<long long>(bareMs),
                    bareMs > 0 ? double(openMs) / double(bareMs) : 0.0);
    }

    auto *tabp = new Goods(&db, &g.user, nullptr, nullptr, nullptr);
    Goods &tab = *tabp;
    tab.resize(1000, 700);
    tab.show();
    app.processEvents();
    auto *grouped = tab.findChild<QCheckBox *>();

    std::printf("goods: %d (%d barcodes), median of %d runs\n", kGoods, kGoods + extraCodes, kRuns);
    struct Case {
        const char *name;
        bool grouped;
        int rows;
    };
    for (const Case &c : {Case{"grouped by code", true, kGoods}, Case{"one row per barcode", false, kGoods + extraCodes}}) {
        const QString statement = tab.select() + (c.grouped ? " GROUP BY goods.id" : "");
        QList<qint64> tabTimes, bareTimes;
        for (int run = 0; run < kRuns; ++run) {
            bareTimes << zuvbench::bareIteration(db, statement, 9, c.rows);
            grouped->setChecked(!c.grouped);
            app.processEvents();
            QElapsedTimer t;
            t.start();
            // The list reloads on every change of its filters.
            grouped->setChecked(c.grouped);
            app.processEvents();
            tabTimes << t.elapsed();
            if (tab.rows() != c.rows) {
                std::fprintf(stderr, "tab: %d rows, %d expected\n", tab.rows(), c.rows);
                return 1;
            }
        }
        const qint64 tabMs = zuvbench::median(tabTimes), bareMs = zuvbench::median(bareTimes);
        std::printf("%-20s goods list %5lld ms, bare QSqlQuery %5lld ms, ratio %.2f\n", c.name,
                    static_cast<long long>(tabMs), static_cast<long long>(bareMs),
                    bareMs > 0 ? double(tabMs) / double(bareMs) : 0.0);
    }
    // Memory of the list: the heap the tab holds with its last load (one
    // row per barcode), freed when it goes.
    const int rows = tab.rows();
    const size_t held = mallinfo2().uordblks;
    delete tabp;
    app.processEvents();
    const size_t freed = held - std::min(held, size_t(mallinfo2().uordblks));
    std::printf("memory of the list: %.0f bytes per row (%d rows, %.1f MB)\n", double(freed) / rows, rows,
                double(freed) / 1048576.0);
    return 0;
}
