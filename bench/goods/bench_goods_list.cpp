// The goods tab with 100,000 goods as a clerk opens it: the catalogue's menu
// entry (QTableBase::Goods) builds the real tab in the window's tab widget
// for a user with full permissions, grouped by code as it opens, timed until
// the table has painted its rows. The baseline, read just before each
// opening: a bare QSqlQuery that reads the same rows (each item once with
// one of its barcodes and the names the tab shows) and converts every value
// to text. Both on a quiet machine and beside a load on every core; then the
// reload when the grouping is switched, and the memory the list holds.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>

#include "benchsupport.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "tab_table/qtabgoods.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

namespace {

const int kGoods = 100000;
const int kExtraCodes = kGoods / 5; // every fifth item has a second barcode
const int kRuns = 5;

// The same rows as the grouped list: every item once, with one of its
// barcodes. The server reads goods along its key and looks up each
// item's barcode and names (no temporary table, no sort), which was faster
// than picking the barcode in a derived table or a subquery per row.
const char *const kBareGrouped =
    "SELECT goods.id, dk_shc.shtrihcod, goods.name, goods.price, type_goods.name, group_goods.name, tax.name, "
    "ynbon_disk.name, ynblock.name FROM goods LEFT JOIN dk_shc ON goods.id=dk_shc.id_goods "
    "LEFT JOIN type_goods ON goods.type=type_goods.id LEFT JOIN group_goods ON goods.group_g=group_goods.id "
    "LEFT JOIN tax ON goods.tax=tax.id LEFT JOIN yesno AS ynbon_disk ON goods.bonus_disk=ynbon_disk.id "
    "LEFT JOIN yesno AS ynblock ON goods.block=ynblock.id GROUP BY goods.id";
// And one row per barcode.
const char *const kBareByCode =
    "SELECT goods.id, dk_shc.shtrihcod, goods.name, goods.price, type_goods.name, group_goods.name, tax.name, "
    "ynbon_disk.name, ynblock.name FROM goods LEFT JOIN dk_shc ON goods.id=dk_shc.id_goods "
    "LEFT JOIN type_goods ON goods.type=type_goods.id LEFT JOIN group_goods ON goods.group_g=group_goods.id "
    "LEFT JOIN tax ON goods.tax=tax.id LEFT JOIN yesno AS ynbon_disk ON goods.bonus_disk=ynbon_disk.id "
    "LEFT JOIN yesno AS ynblock ON goods.block=ynblock.id";

// Notes when the table's viewport has been painted.
class PaintSeen : public QObject
{
public:
    bool seen = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            seen = true;
        return false;
    }
};

// The window's catalogue: a tab widget and the registry its menu calls. The
// clerk has seen the window, with its messages, before choosing the menu.
struct Window {
    QTabWidget tabs;
    QTableBase base;
    Window(QSqlDatabase *db, QLoadedUser *user) : base(&tabs, db, nullptr, user, nullptr)
    {
        tabs.addTab(new QTextEdit(QStringLiteral("Підключення до бази даних... Підключено. Вітаємо, Адміністратор!")),
                    QStringLiteral("Повідомлення"));
        tabs.resize(1200, 800);
        tabs.show();
        QApplication::processEvents();
    }
};

// Milliseconds from the menu entry until the goods tab shows its rows.
qint64 openGoods(Window &w, int expectedRows)
{
    PaintSeen paint;
    QElapsedTimer t;
    t.start();
    w.base.Goods();
    auto *tab = qobject_cast<QTabGoods *>(w.tabs.currentWidget());
    QTableView *view = tab ? tab->findChild<QTableView *>() : nullptr;
    if (!view) {
        std::fprintf(stderr, "the goods tab did not open\n");
        std::exit(1);
    }
    view->viewport()->installEventFilter(&paint);
    while (!paint.seen)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 ms = t.elapsed();
    view->viewport()->removeEventFilter(&paint);
    const int rows = view->model()->rowCount();
    if (rows != expectedRows || view->model()->index(0, 2).data().toString().isEmpty()) {
        std::fprintf(stderr, "first opening: %d rows, %d expected\n", rows, expectedRows);
        std::exit(1);
    }
    return ms;
}

void closeGoods(Window &w)
{
    w.base.closetab(w.tabs.currentIndex());
    QApplication::processEvents();
}

void ratioLine(const char *name, qint64 tabMs, qint64 bareMs)
{
    std::printf("%-28s goods list %5lld ms, bare QSqlQuery %5lld ms, ratio %.2f\n", name,
                static_cast<long long>(tabMs), static_cast<long long>(bareMs),
                bareMs > 0 ? double(tabMs) / double(bareMs) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    zuvbench::GlobalBench g({
        QString("INSERT INTO goods (id,name,name_short,price,type,group_g,tax,bonus_disk,block) "
                "SELECT seq, CONCAT('Товар номер ', seq), CONCAT('т', seq), seq * 13 MOD 100000, seq MOD 2, 1, "
                "1 + seq MOD 5, seq MOD 2, 0 FROM seq_1_to_%1").arg(kGoods),
        QString("INSERT INTO dk_shc (id_goods,shtrihcod) SELECT seq, LPAD(seq, 13, '0') FROM seq_1_to_%1").arg(kGoods),
        QString("INSERT INTO dk_shc (id_goods,shtrihcod) SELECT seq * 5, CONCAT('2', LPAD(seq, 12, '0')) "
                "FROM seq_1_to_%1").arg(kExtraCodes),
    });
    if (!g.ok)
        return 1;
    QSqlDatabase &db = g.db;
    // Everything permitted, as the chain's manager who opens the catalogue.
    for (int p = 0; p < PERMISSION_COUNT; ++p)
        g.user.permis[p] = PL_FULL;
    g.user.lstGroup = QStringList{"1"};

    std::printf("goods: %d (%d barcodes), median of %d runs\n", kGoods, kGoods + kExtraCodes, kRuns);
    Window w(&db, &g.user);
    // The program's very first opening, with nothing of Qt warmed yet.
    {
        const qint64 bareMs = zuvbench::bareIteration(db, kBareGrouped, 9, kGoods);
        const qint64 openMs = openGoods(w, kGoods);
        closeGoods(w);
        ratioLine("first opening of the program", openMs, bareMs);
    }
    for (const bool loaded : {false, true}) {
        std::unique_ptr<zuvbench::CpuLoad> load(loaded ? new zuvbench::CpuLoad : nullptr);
        QList<qint64> openTimes, bareTimes;
        for (int run = 0; run < kRuns; ++run) {
            bareTimes << zuvbench::bareIteration(db, kBareGrouped, 9, kGoods);
            openTimes << openGoods(w, kGoods);
            closeGoods(w);
        }
        ratioLine(loaded ? "opening, loaded" : "opening, quiet", zuvbench::median(openTimes),
                  zuvbench::median(bareTimes));
    }

    // The list reloads on every change of its filters.
    openGoods(w, kGoods);
    auto *tab = qobject_cast<QTabGoods *>(w.tabs.currentWidget());
    auto *grouped = tab->findChild<QCheckBox *>();
    QAbstractItemModel *model = tab->findChild<QTableView *>()->model();
    struct Case {
        const char *name;
        bool grouped;
        const char *bare;
        int rows;
    };
    for (const Case &c : {Case{"reload grouped by code", true, kBareGrouped, kGoods},
                          Case{"reload one row per barcode", false, kBareByCode, kGoods + kExtraCodes}}) {
        QList<qint64> tabTimes, bareTimes;
        for (int run = 0; run < kRuns; ++run) {
            bareTimes << zuvbench::bareIteration(db, c.bare, 9, c.rows);
            grouped->setChecked(!c.grouped);
            app.processEvents();
            QElapsedTimer t;
            t.start();
            grouped->setChecked(c.grouped);
            app.processEvents();
            tabTimes << t.elapsed();
            if (model->rowCount() != c.rows) {
                std::fprintf(stderr, "tab: %d rows, %d expected\n", model->rowCount(), c.rows);
                return 1;
            }
        }
        ratioLine(c.name, zuvbench::median(tabTimes), zuvbench::median(bareTimes));
    }
    // Memory of the list: the heap the tab holds with its last load (one
    // row per barcode), freed when it goes.
    const int rows = model->rowCount();
    const size_t held = mallinfo2().uordblks;
    closeGoods(w);
    const size_t freed = held - std::min(held, size_t(mallinfo2().uordblks));
    std::printf("memory of the list: %.0f bytes per row (%d rows, %.1f MB)\n", double(freed) / rows, rows,
                double(freed) / 1048576.0);
    return 0;
}
