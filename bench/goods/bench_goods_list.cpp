// The goods tab with 100,000 goods as a clerk opens it: the catalogue's menu
// entry (QTableBase::Goods) builds the real tab in the window's tab widget
// for a user with full permissions, grouped by code as it opens, timed until
// the table has painted its rows. The baseline: a bare QSqlQuery that reads
// the same rows (each item once with one of its barcodes and the names the
// tab shows) and converts every value to text. It is prepared, as the list's
// statement is: the binary protocol read these rows faster than the text
// protocol, and reading forward only made no difference, so this is the
// strongest plain read the same client library offers.
// The first opening is what a clerk meets after starting the program, so it
// is measured cold against cold: each side in a fresh process of its own
// (the window shown and the database open before the clock starts), in both
// orders, quiet and beside a load on every core at the same priority. Then
// the later openings in one process, the reload when the grouping is
// switched, and the memory the list holds.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QProcessEnvironment>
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
const int kColdRuns = 16; // eight in each order: a cold run varies more than a warm one
const char *const kGivenDb = "ZUV_BENCH_GOODS";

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

void fullPermissions(QLoadedUser &user)
{
    // Everything permitted, as the chain's manager who opens the catalogue.
    for (int p = 0; p < PERMISSION_COUNT; ++p)
        user.permis[p] = PL_FULL;
    user.lstGroup = QStringList{"1"};
}

// One side of the cold comparison in this fresh process: prints its
// milliseconds. The database given by the parent is opened first, as the
// program has it open before the clerk reaches the menu.
int coldSide(const QString &side)
{
    QString error;
    QSqlDatabase db = zuvtest::openGivenDatabase(kGivenDb, "cold", &error);
    if (!db.isOpen()) {
        std::fprintf(stderr, "cold %s: %s\n", qPrintable(side), qPrintable(error));
        return 1;
    }
    qint64 ms = 0;
    if (side == "bare") {
        ms = zuvbench::bareIteration(db, kBareGrouped, 9, kGoods);
    } else {
        QLoadedUser user(nullptr, nullptr);
        fullPermissions(user);
        Window w(&db, &user);
        ms = openGoods(w, kGoods);
    }
    std::printf("%lld\n", static_cast<long long>(ms));
    return 0;
}

// A server that has just taken the goods is still writing them out; the
// comparison starts once its pages are flushed (at most 30 s) and each
// side's statement has run once, as on a chain's server that has run for a
// while.
void settle(QSqlDatabase &db)
{
    QSqlQuery q(db);
    for (int waited = 0; waited < 300; ++waited) {
        if (q.exec("SHOW GLOBAL STATUS LIKE 'Innodb_buffer_pool_pages_dirty'") && q.next() && q.value(1).toLongLong() == 0)
            break;
        QThread::msleep(100);
    }
    zuvbench::bareIteration(db, kBareGrouped, 9, kGoods);
}

qint64 runCold(const QString &side, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {"--cold", side});
    bool ok = false;
    const qint64 ms = p.waitForFinished(600000) && p.exitCode() == 0
                          ? QString::fromUtf8(p.readAllStandardOutput()).trimmed().toLongLong(&ok)
                          : 0;
    if (!ok) {
        std::fprintf(stderr, "the cold %s run failed\n", qPrintable(side));
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--cold")
        return coldSide(QString::fromLatin1(argv[2]));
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
    fullPermissions(g.user);

    std::printf("goods: %d (%d barcodes)\n", kGoods, kGoods + kExtraCodes);
    // The program's first opening: the menu click to the painted rows in a
    // fresh process, against the bare read in a fresh process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    zuvtest::giveDatabase(&env, kGivenDb, g.tdb->serverInfo(), g.tdb->name());
    settle(db);
    // The list's own statement once on the server too, untimed.
    runCold("open", env);
    for (const bool loaded : {false, true}) {
        std::unique_ptr<zuvbench::CpuLoad> load(loaded ? new zuvbench::CpuLoad : nullptr);
        QList<qint64> openTimes, bareTimes, ratios[2];
        for (int run = 0; run < kColdRuns; ++run) {
            const bool bareFirst = run % 2 == 0;
            const qint64 first = runCold(bareFirst ? "bare" : "open", env);
            const qint64 second = runCold(bareFirst ? "open" : "bare", env);
            const qint64 openMs = bareFirst ? second : first, bareMs = bareFirst ? first : second;
            openTimes << openMs;
            bareTimes << bareMs;
            ratios[bareFirst ? 0 : 1] << (bareMs > 0 ? openMs * 1000 / bareMs : 0);
        }
        ratioLine(loaded ? "first opening, cold, loaded" : "first opening, cold, quiet", zuvbench::median(openTimes),
                  zuvbench::median(bareTimes));
        std::printf("%-28s the clerk waits %lld ms (%lld-%lld) from the menu click to the painted rows, "
                    "the bare read %lld ms (%lld-%lld) (medians, ranges)\n",
                    "", static_cast<long long>(zuvbench::median(openTimes)),
                    static_cast<long long>(*std::min_element(openTimes.begin(), openTimes.end())),
                    static_cast<long long>(*std::max_element(openTimes.begin(), openTimes.end())),
                    static_cast<long long>(zuvbench::median(bareTimes)),
                    static_cast<long long>(*std::min_element(bareTimes.begin(), bareTimes.end())),
                    static_cast<long long>(*std::max_element(bareTimes.begin(), bareTimes.end())));
        // The goal holds for each order on its own: the ratio of each pair,
        // their median and range.
        for (int order = 0; order < 2; ++order) {
            const QList<qint64> &r = ratios[order];
            std::printf("%-28s ratio %s first %.2f (%.2f-%.2f) over %d pairs\n", "", order == 0 ? "bare" : "list",
                        zuvbench::median(r) / 1000.0, *std::min_element(r.begin(), r.end()) / 1000.0,
                        *std::max_element(r.begin(), r.end()) / 1000.0, int(r.size()));
        }
        // Where a pair's ratio strays (above 1.5 or below 1/1.5), which side
        // strayed from its own median: the list slowed down, or the bare
        // read came out fast.
        const qint64 openMedian = zuvbench::median(openTimes), bareMedian = zuvbench::median(bareTimes);
        for (int run = 0; run < openTimes.size(); ++run) {
            const qint64 o = openTimes.at(run), b = bareTimes.at(run);
            if (b <= 0 || (o * 2 <= b * 3 && b * 2 <= o * 3))
                continue;
            std::printf("%-28s stray pair (%s first) %.2f: list %lld ms (%.2f of its median), bare %lld ms "
                        "(%.2f of its median)\n",
                        "", run % 2 == 0 ? "bare" : "list", double(o) / double(b), static_cast<long long>(o),
                        double(o) / double(openMedian), static_cast<long long>(b), double(b) / double(bareMedian));
        }
    }
    std::printf("later openings in one process, median of %d runs:\n", kRuns);
    Window w(&db, &g.user);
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
    // Large blocks are mapped apart from the heap: both count.
    const auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t held = inUse();
    closeGoods(w);
    const size_t freed = held - std::min(held, inUse());
    std::printf("memory of the list: %.0f bytes per row (%d rows, %.1f MB)\n", double(freed) / rows, rows,
                double(freed) / 1048576.0);
    return 0;
}
