// Loading a list tab of 100,000 rows (QTab::ShowData: query, model items,
// change stamp) against iterating the same result with a bare QSqlQuery that
// only converts every value to text. Prints both times and their ratio.
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>
#include <cstdio>

#include "benchsupport.h"
#include "qtab.h"
#include "testsupport.h"

namespace {

const int kRows = 100000;
const int kRuns = 5;
// Nine columns, matching the 9 passed to bareIteration and the nine headers of GoodsTab.
const char *kQuery = "SELECT id,name,name_short,price_in,price,group_g,tax,block,info FROM goods";

// A QTab pointed at goods with the benchmark's query; rows() exposes the model's row count for the
// check after each load.
class GoodsTab : public QTab
{
public:
    GoodsTab(QSqlDatabase *db)
        : QTab(db, nullptr, nullptr, nullptr, nullptr, nullptr, new QVBoxLayout)
    {
        m_table = "goods";
        m_query = kQuery;
        m_columns = QStringList{"id", "Назва", "Коротка", "Ціна вх.", "Ціна", "Група", "ПДВ", "Блок", "Примітка"};
        InsertColumns(&m_columns, m_widths);
    }
    int rows() const { return m_model->rowCount(); }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // After arg puts the row count into %1, each doubled percent sign becomes a single modulo
    // operator.
    zuvbench::GlobalBench g({QString("INSERT INTO goods (id,name,name_short,price_in,price,group_g,tax,block,info) "
                                     "SELECT seq, CONCAT('Товар номер ', seq), CONCAT('т', seq), seq * 7 %% 100000, "
                                     "seq * 13 %% 100000, 1, 1 + seq %% 3, seq %% 2, "
                                     "IF(seq %% 10 = 0, NULL, 'примітка до товару') FROM seq_1_to_%1")
                                 .arg(kRows)
                                 .replace("%%", "%")});
    if (!g.ok)
        return 1;
    QSqlDatabase &db = g.db;

    // The tab is shown and pending events are processed before timing starts, so the first layout
    // is not counted.
    GoodsTab tab(&db);
    tab.resize(1000, 700);
    tab.show();
    app.processEvents();

    QList<qint64> tabTimes, bareTimes;
    QElapsedTimer t;
    for (int run = 0; run < kRuns; ++run) {
        // The bare side reads all 9 columns of the kRows rows before the tab's load in each run.
        bareTimes << zuvbench::bareIteration(db, kQuery, 9, kRows);

        t.start();
        tab.ShowData();
        // Processing events inside the timing counts the view work that ShowData queues.
        app.processEvents();
        tabTimes << t.elapsed();
        // A load that did not produce every row ends the benchmark with 1 instead of printing a
        // misleading time.
        if (tab.rows() != kRows)
            return 1;
    }
    const qint64 tabMs = zuvbench::median(tabTimes), bareMs = zuvbench::median(bareTimes);
    std::printf("rows: %d, median of %d runs\n", kRows, kRuns);
    std::printf("QTab::ShowData:  %lld ms\n", static_cast<long long>(tabMs));
    std::printf("bare QSqlQuery:  %lld ms\n", static_cast<long long>(bareMs));
    std::printf("ratio tab / bare: %.2f\n", bareMs > 0 ? double(tabMs) / double(bareMs) : 0.0);
    return 0;
}
