// A search keystroke of the goods-movement tab for a shop with 20,000 goods,
// 40,000 barcodes and 200,000 price rows, against a bare indexed select of
// ten of the shop's goods rows in the same run. Prints times and ratios.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>

#include "managment/qregistersale.h"
#include "qloadeduser.h"
#include "setting/setting.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

namespace {

const int kGoods = 20000;
const int kRuns = 7;

// Takes the value list by copy, sorts it and returns the element at size/2, the upper middle for
// even sizes. With 7 runs that is index 3.
qint64 median(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// Reports only the first 200 characters of a failing statement, since the fill statements are
// long.
bool run(QSqlQuery &q, const QString &sql)
{
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s\n%s\n", qPrintable(sql.left(200)), qPrintable(q.lastError().text()));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    zuvtest::TestDatabase tdb;
    zuvtest::TempAppDir dir;
    if (!tdb.isOpen()) {
        std::fprintf(stderr, "%s\n", qPrintable(tdb.error()));
        return 1;
    }
    QSqlDatabase db = tdb.db();
    setting set(dir.path(), nullptr);
    set.dbName = tdb.name();
    QObject sink;
    {
        // The schema is created inside a scope, so this QTableBase is gone before any data is
        // inserted.
        QTableBase base(nullptr, &db, &set, nullptr, &sink);
        base.createSchema();
    }
    QSqlQuery q(db);
    const QString n = QString::number(kGoods);
    // Shop 1 of group 2 plays the desk; ten price rows a goods over its shop,
    // its group, group 1, other shops and several cycle days.
    if (!run(q, "INSERT INTO group_shop(id,name) VALUES(2,'North'),(3,'South')")
        || !run(q, "INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) VALUES"
                   "(1,'Shop A','A',2,7,0),(2,'Shop B','B',2,1,0),(3,'Shop C','C',3,1,0)")
        || !run(q, "INSERT INTO kassa(id,id_shop,advertising_str,head_edit,block) VALUES(1,1,'office',1,0)")
        || !run(q, "INSERT INTO action(id,name,id_type_action,val,datetime_start,datetime_end,week_day) VALUES"
                   "(2,'Autumn',2,1000,'2026-01-01 09:00:00','2026-12-31 18:00:00','Mon,Tue,Wed,Thu,Fri,')")
        || !run(q, "INSERT INTO goods(id,name,name_short,price,type,group_g,tax,bonus_disk,id_rules_goods,block) "
                   "SELECT seq,CONCAT('Товар номер ',seq),CONCAT('т',seq),seq*13%100000,seq%2,1,1+seq%5,seq%2,"
                   "1+seq%3,0 FROM seq_1_to_" + n)
        || !run(q, "INSERT INTO dk_shc(id_goods,shtrihcod) SELECT seq,LPAD(seq*2,13,'0') FROM seq_1_to_" + n)
        || !run(q, "INSERT INTO dk_shc(id_goods,shtrihcod) SELECT seq,CONCAT('48',LPAD(seq,11,'0')) FROM seq_1_to_" + n)
        || !run(q, "INSERT INTO goods_shop(id_shop,id_goods,count_showroom,count_syllable,id_action) "
                   "SELECT 1,seq,seq*10,seq*3,IF(seq%10=0,2,1) FROM seq_1_to_" + n))
        return 1;
    // Each string supplies id_shop, id_group and priority for one INSERT of 20,000 rows, so ten
    // strings give 200,000 price rows. The price is seq%1000+100; goods 1234 gets 334.
    const char *priceRows[] = {"1,2,0", "0,2,0", "0,1,0", "1,2,1", "0,2,1", "0,1,1", "2,2,0", "3,3,0", "1,2,3", "0,1,5"};
    for (const char *keys : priceRows)
        if (!run(q, QString("INSERT INTO prices(id_goods,id_shop,id_group,priority,price) SELECT seq,%1,seq%1000+100 "
                            "FROM seq_1_to_%2")
                        .arg(keys)
                        .arg(n)))
            return 1;

    // The user's groups 2 and 3 cover all three shops of the fill.
    QLoadedUser user(nullptr, &sink);
    user.idUser = 1;
    user.lstGroup = QStringList{"2", "3"};
    QRegisterSale win(&db, &user, &sink, nullptr);
    // The group is set before the shop, and then the sale mode is entered.
    win.findChild<QComboBox *>("cb_group")->setCurrentText("North");
    win.findChild<QComboBox *>("cb_shop")->setCurrentText("Shop A");
    win.salemode();
    auto *line = win.findChild<QLineEdit *>("le_seerch");
    auto *limit = win.findChild<QSpinBox *>("sp_limit");
    // Pending events are processed here, so the setup's work does not land in the first timed
    // search.
    app.processEvents();

    struct Case {
        const char *name;
        const char *text;
        int limit;
    };
    // The last case sets the limit spin box to -1.
    const Case cases[] = {{"code, 1 char, limit 10", "7", 10},
                          {"barcode 482, limit 10", "482", 10},
                          {"no match (whole scan), limit 10", "zzz", 10},
                          {"code 1234, no limit", "1234", -1}};

    QList<qint64> bareTimes;
    QElapsedTimer t;
    // The bare side pays for prepare, bind, execution and reading of the first column in every
    // run, which is one round of the server each time.
    for (int r = 0; r < kRuns; ++r) {
        t.start();
        QSqlQuery bare(db);
        bare.prepare("SELECT id_goods,count_showroom,count_syllable FROM goods_shop WHERE id_shop=? LIMIT 10");
        bare.addBindValue(1);
        bare.exec();
        while (bare.next())
            bare.value(0).toString();
        // The time is kept in microseconds, so a sub-millisecond select keeps its precision. 1530
        // µs prints as 1.53 ms.
        bareTimes << t.nsecsElapsed() / 1000;
    }
    const qint64 bareUs = median(bareTimes);
    // Barcodes are 2 per goods item and price rows 10 per goods item, so 40,000 and 200,000.
    std::printf("shop goods: %d, barcodes: %d, price rows: %d, median of %d runs\n", kGoods, 2 * kGoods,
                10 * kGoods, kRuns);
    std::printf("%-36s %8.2f ms\n", "bare select of 10 goods rows", bareUs / 1000.0);
    for (const Case &c : cases) {
        limit->setValue(c.limit);
        QList<qint64> times;
        int rows = 0;
        for (int r = 0; r < kRuns; ++r) {
            // The field is cleared with its signals blocked, so only the setText below starts a
            // search.
            line->blockSignals(true);
            line->clear();
            line->blockSignals(false);
            t.start();
            line->setText(c.text); // one keystroke: one search
            // Processing events inside the timing counts the search's work and the model update it
            // causes.
            app.processEvents();
            times << t.nsecsElapsed() / 1000;
            // Rows are taken after each run; the printed count is the last run's.
            rows = win.findChild<QTableView *>("tv_listgoods")->model()->rowCount();
        }
        const qint64 us = median(times);
        // Ratio is the case median over the bare median, and 0 if the bare median is 0 µs.
        std::printf("%-36s %8.2f ms  rows %5d  ratio to bare %7.1f\n", c.name, us / 1000.0, rows,
                    bareUs > 0 ? double(us) / double(bareUs) : 0.0);
    }
    return 0;
}
