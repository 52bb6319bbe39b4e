// The promotion assignment page with 10,000 goods x 100 shops (every goods
// item in every shop, a third of them carrying the promotion): opening it
// (both trees and the marks for all shops), a click on the shops tree's top
// item, and a click on a goods group (one statement per goods item), each
// against the same SQL run alone with a bare QSqlQuery. Prints the median
// times and their ratios.
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeWidget>
#include <cstdio>

#include "benchsupport.h"
#include "managment/qmanaction.h"
#include "permissions.h"
#include "qloadeduser.h"

namespace {

// Each catalogue, shop and group count below sizes the fill, and goods_shop ends up with one row
// per goods item and shop.
const int kGoods = 10000;
const int kShops = 100;
// The fill gives goods item id the group 1 + id MOD 50, so group 7 is every id with id MOD 50 = 6:
// 6, 56, ... 9956.
const int kGroupGoods = 50; // goods groups; group 7 holds 200 goods
const int kRuns = 5;

// Runs each statement forward-only and reads the first column of every row as text, so the fetch
// is timed along with the execution; on the first failure it prints the SQL and the error and
// stops.
bool runAll(QSqlDatabase &db, const QStringList &statements)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    for (const QString &sql : statements) {
        if (!q.exec(sql)) {
            std::fprintf(stderr, "%s\n%s\n", qPrintable(sql), qPrintable(q.lastError().text()));
            return false;
        }
        while (q.next())
            q.value(0).toString();
    }
    return true;
}

// Wall-clock milliseconds of one call of fn.
qint64 timed(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    zuvbench::GlobalBench g(zuvbench::shopsFill(kShops) + QStringList{
        QString("INSERT INTO group_goods(id,name) SELECT seq, CONCAT('Товари ', seq) FROM seq_2_to_%1").arg(kGroupGoods),
        QString("INSERT INTO goods(id,name,price,type,group_g,tax,block) SELECT seq, CONCAT('Товар ', seq), 100, 1, "
                "1 + seq MOD %2, 1, 0 FROM seq_1_to_%1").arg(kGoods).arg(kGroupGoods),
        "INSERT INTO action(id,name,id_type_action,val,week_day) VALUES(2,'Зима',2,1250,'Mon,')",
        QString("INSERT INTO goods_shop(id_shop,id_goods,id_action) SELECT s.seq, g.seq, "
                "IF((s.seq + g.seq) MOD 3 = 0, 2, 1) FROM seq_1_to_%1 s, seq_1_to_%2 g").arg(kShops).arg(kGoods),
    });
    if (!g.ok)
        return 1;
    QSqlDatabase &db = g.db;
    // The user holds PERM_MAN_ACTION at PL_FULL over shop groups 1 to 11.
    QLoadedUser &user = *g.permit(PERM_MAN_ACTION, PL_FULL, QString("1,2,3,4,5,6,7,8,9,10,11").split(','));
    // The same permission filter twice: with the bare column for queries on shops alone, and
    // qualified with shops. for the joins.
    const QString permitted = QTab::GetStrLstGroupFromPermis(&user, "group_shop", false);
    const QString permittedJoin = QTab::GetStrLstGroupFromPermis(&user, "shops.group_shop", false);

    // The bare side of opening runs these plus topSql, because opening also loads the marks for
    // all shops.
    const QStringList openSql{
        "SELECT name, id FROM action WHERE id<>1",
        "SELECT id, name FROM group_shop WHERE" + QTab::GetStrLstGroupFromPermis(&user, "id", true),
        "SELECT id,address FROM shops WHERE block=0",
        "SELECT id, name FROM group_goods",
        "SELECT id,name FROM goods WHERE block=0",
    };
    // Counts the permitted shops, then counts for each goods item the shops where it carries
    // action 2.
    const QStringList topSql{
        "SELECT COUNT(*) FROM shops WHERE" + permitted,
        "SELECT goods_shop.id_goods, COUNT(*) FROM goods_shop JOIN shops ON goods_shop.id_shop = shops.id "
        "WHERE goods_shop.id_action=2 AND" + permittedJoin + " GROUP BY goods_shop.id_goods",
    };
    // One UPDATE per goods item of group 7, chosen by the same 1 + g % 50 test as the fill: 200
    // statements, each setting id_action back to 1 across the permitted shops.
    QStringList groupSql;
    for (int g = 1; g <= kGoods; ++g)
        if (1 + g % kGroupGoods == 7)
            groupSql << QString("UPDATE goods_shop JOIN shops ON goods_shop.id_shop=shops.id SET goods_shop.id_action=1 "
                                "WHERE goods_shop.id_goods=%1 AND").arg(g) + permittedJoin;

    QList<qint64> openPage, openBare, topPage, topBare, groupPage, groupBare;
    for (int run = 0; run < kRuns; ++run) {
        // The bare side runs first in every run, before any page exists.
        openBare << timed([&] { runAll(db, openSql + topSql); });
        QManAction *page = nullptr;
        // Constructing the page is the timed opening.
        openPage << timed([&] { page = new QManAction(&db, &user, nullptr, nullptr); });
        // The trees are found by object name; a changed name gives a null pointer here.
        auto *shops = page->findChild<QTreeWidget *>("tw_shops");
        QTreeWidgetItem *top = shops->topLevelItem(0);
        // A child is made current before the top item's handler is called directly and timed. The
        // top item is made current after it, so the group click that follows runs with it current.
        shops->setCurrentItem(top->child(0));
        topBare << timed([&] { runAll(db, topSql); });
        topPage << timed([&] { page->TreeItemChanged(top, 0); });
        shops->setCurrentItem(top);

        // The goods group: checked by the page, then unchecked by the bare statements.
        QTreeWidgetItem *group =
            page->findChild<QTreeWidget *>("tw_goods")->findItems("Товари 7", Qt::MatchExactly | Qt::MatchRecursive).value(0);
        if (!group)
            return 1;
        // The check's handler runs synchronously inside the timing.
        groupPage << timed([&] { group->setCheckState(0, Qt::Checked); });
        groupBare << timed([&] { runAll(db, groupSql); });
        // The page is rebuilt every run, so each opening is timed on a fresh page.
        delete page;
    }
    // Ratio is page median over bare median, and 0 when the bare median is 0 ms. Example: page 300
    // ms and bare 120 ms print 2.50.
    const auto line = [](const char *name, const QList<qint64> &page, const QList<qint64> &bare) {
        const qint64 p = zuvbench::median(page), b = zuvbench::median(bare);
        std::printf("%-12s page %6lld ms, SQL alone %6lld ms, ratio %.2f\n", name, static_cast<long long>(p),
                    static_cast<long long>(b), b > 0 ? double(p) / double(b) : 0.0);
    };
    // 10,000 goods × 100 shops gives 1,000,000 goods_shop rows.
    std::printf("goods: %d, shops: %d, goods_shop rows: %d, median of %d runs\n", kGoods, kShops, kGoods * kShops,
                kRuns);
    line("open", openPage, openBare);
    line("top click", topPage, topBare);
    line("group click", groupPage, groupBare);
    return 0;
}
