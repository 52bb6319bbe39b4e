// The goods-to-shops page with 5,000 goods x 100 shops (every goods item in
// about half of the shops): opening it (both trees and the marks for all
// shops) and a click on a shop group, each against the same SQL run alone
// with a bare QSqlQuery. Prints the median times and their ratios.
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>
#include <cstdio>

#include "benchsupport.h"
#include "managment/qmangoods.h"
#include "permissions.h"
#include "qloadeduser.h"

namespace {

const int kGoods = 5000;
const int kShops = 100;
const int kRuns = 5;

// Runs the statements and reads every value; milliseconds.
qint64 bareRun(QSqlDatabase &db, const QStringList &statements)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    qint64 values = 0;
    for (const QString &sql : statements) {
        if (!q.exec(sql)) {
            std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
            std::exit(1);
        }
        // Only the columns the statement has: reading past them warns on
        // every row, inside the timing.
        const int columns = qMin(3, q.record().count());
        while (q.next())
            for (int i = 0; i < columns; ++i)
                values += q.value(i).toString().size();
    }
    return values > 0 ? t.elapsed() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    zuvbench::GlobalBench g(zuvbench::shopsFill(kShops) + QStringList{
        "INSERT INTO group_goods(id,name) SELECT seq, CONCAT('Товари ', seq) FROM seq_2_to_51",
        QString("INSERT INTO goods(id,name,price,type,group_g,tax,block) SELECT seq, CONCAT('Товар ', seq), 100, 1, "
                "1 + seq MOD 51, 1, 0 FROM seq_1_to_%1").arg(kGoods),
        QString("INSERT INTO goods_shop(id_shop,id_goods) SELECT s.seq, g.seq FROM seq_1_to_%1 s, seq_1_to_%2 g "
                "WHERE (s.seq + g.seq) MOD 2 = 0").arg(kShops).arg(kGoods),
    });
    if (!g.ok)
        return 1;
    QSqlDatabase &db = g.db;
    const QString groups = "1,2,3,4,5,6,7,8,9,10,11";
    QLoadedUser &user = *g.permit(PERM_MAN_GOODS, PL_FULL, groups.split(','));

    // The statements the page runs, alone.
    const QStringList openSql{
        "SELECT id, name FROM group_shop WHERE id IN (" + groups + ")",
        "SELECT id,address FROM shops WHERE block=0",
        "SELECT id, name FROM group_goods",
        "SELECT id,name FROM goods WHERE block=0",
        "SELECT COUNT(*) FROM shops WHERE shops.group_shop IN (" + groups + ")",
        "SELECT goods.id, goods_shop.id_goods, COUNT(*) FROM goods LEFT JOIN (SELECT id_goods,id_shop FROM goods_shop "
        "LEFT JOIN shops ON goods_shop.id_shop = shops.id WHERE shops.group_shop IN (" + groups
            + "))goods_shop ON goods.id = goods_shop.id_goods GROUP BY goods.id"};
    const QStringList groupSql{
        "SELECT COUNT(*) FROM shops WHERE shops.group_shop=5",
        "SELECT goods.id, goods_shop.id_goods, COUNT(*) FROM goods LEFT JOIN (SELECT id_goods,id_shop FROM goods_shop "
        "LEFT JOIN shops ON goods_shop.id_shop = shops.id WHERE shops.group_shop=5)goods_shop ON goods.id = "
        "goods_shop.id_goods GROUP BY goods.id"};

    QList<qint64> openPage, openBare, clickPage, clickBare;
    for (int run = 0; run < kRuns; ++run) {
        openBare << bareRun(db, openSql);
        QElapsedTimer t;
        t.start();
        auto *page = new QManGoods(&db, &user, nullptr, nullptr);
        openPage << t.elapsed();

        auto *shops = page->findChild<QTreeWidget *>("tree_shops");
        QTreeWidgetItem *group = shops->findItems("Група 5", Qt::MatchExactly | Qt::MatchRecursive).value(0);
        if (!group)
            return 1;
        clickBare << bareRun(db, groupSql);
        t.start();
        shops->setCurrentItem(group);
        page->TreeItemChanged(group, 0);
        clickPage << t.elapsed();
        delete page;
    }
    const auto line = [](const char *name, const QList<qint64> &page, const QList<qint64> &bare) {
        const qint64 p = zuvbench::median(page), b = zuvbench::median(bare);
        std::printf("%-12s page %5lld ms, SQL alone %5lld ms, ratio %.2f\n", name, static_cast<long long>(p),
                    static_cast<long long>(b), b > 0 ? double(p) / double(b) : 0.0);
    };
    std::printf("goods: %d, shops: %d, median of %d runs\n", kGoods, kShops, kRuns);
    line("open", openPage, openBare);
    line("group click", clickPage, clickBare);
    return 0;
}
