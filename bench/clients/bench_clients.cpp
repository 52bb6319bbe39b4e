// Client cards: creating a range of 100,000 cards through the dialog's write
// function against bare INSERT statements of the same rows, and one search
// keystroke of the list (count, page, fill) on 1,000,000 cards against the
// bare count of the same condition. Prints times and ratios.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>

#include "qloadeduser.h"
#include "tab_table/qaddedtcln.h"
#include "tab_table/qtablebase.h"
#include "tab_table/qtabclients.h"
#include "benchsupport.h"
#include "testsupport.h"

namespace {

// Cards in each created range: 100,000 rows.
const int kCards = 100000;
const int kRangeRuns = 3;
const int kMany = 1000000;

// Inserts the ids first to first + kCards - 1 with the same fixed column values, 500 rows per
// INSERT statement. With kCards at 100,000 that makes 200 statements. It returns false at the
// first statement the server rejects.
bool bareRange(QSqlDatabase &db, qint64 first)
{
    QSqlQuery q(db);
    const QString head = "INSERT INTO clients(id,id_procent,bonus_discount,fiksed,group_shop,block,send) VALUES";
    QString s = head;
    for (qint64 n = first; n < first + kCards; ++n) {
        s += "(" + QString::number(n) + ",1,0,0,1,0,1),";
        if ((n - first + 1) % 500 == 0) {
            // Drops the trailing comma after the last row's tuple before the batch is sent.
            s.chop(1);
            if (!q.exec(s))
                return false;
            // Starts the next batch from the bare statement head.
            s = head;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    zuvbench::GlobalBench g({"INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(1,'Базова',0,0,1,0)"});
    if (!g.ok)
        return 1;
    zuvtest::TestDatabase &tdb = *g.tdb;
    QSqlDatabase db = g.db;
    QLoadedUser &user = *g.permit(PERM_TAB_CLIENTS, PL_FULL, {});

    // Ranges.
    QList<qint64> writeTimes, bareTimes;
    QElapsedTimer t;
    for (int run = 0; run < kRangeRuns; ++run) {
        // Each run uses fresh ids, so the rows of one run never collide with those already stored.
        // Run 0 gives createRange ids 1 to 100,000 and the bare INSERTs 100,001 to 200,000. Run 1
        // then starts at 200,001.
        const qint64 first = 1 + qint64(run) * 2 * kCards;
        ClientRange r{QString::number(first), QString::number(kCards), "Базова", "Знижка", "Ні", "default",
                      "Ні", "Так"};
        t.start();
        if (!clientcards::createRange(db, nullptr, r))
            return 1;
        writeTimes << t.elapsed();
        t.start();
        if (!bareRange(db, first + kCards))
            return 1;
        bareTimes << t.elapsed();
    }
    // Median over the three runs, so a single slow run does not set the reported time.
    const qint64 w = zuvtest::percentile(writeTimes, 50), b = zuvtest::percentile(bareTimes, 50);
    std::printf("range of %d cards, median of %d runs\n", kCards, kRangeRuns);
    std::printf("  createRange: %lld ms, bare INSERTs: %lld ms, ratio %.2f\n", (long long)w, (long long)b,
                b > 0 ? double(w) / double(b) : 0.0);

    // Search keystrokes on a million cards.
    if (!tdb.exec("DELETE FROM clients")
        || !tdb.exec(QString("INSERT INTO clients(id,group_shop,name) SELECT seq,1,CONCAT('Клієнт ',seq) "
                             "FROM seq_1_to_%1").arg(kMany))) {
        std::fprintf(stderr, "fill: %s\n", qPrintable(tdb.error()));
        return 1;
    }
    QTabClients tab(&db, &user, nullptr, nullptr, nullptr);
    tab.resize(1000, 700);
    tab.show();
    app.processEvents();
    // The first line edit found among the tab's children is used as the search field.
    QLineEdit *search = tab.findChildren<QLineEdit *>().at(0);
    // Growing prefixes stand for successive keystrokes. Two rounds give 40 timings, and clearing
    // the field between rounds makes the second round start from empty text.
    const QStringList typed{"1", "12", "123", "1234", "12345", "9", "98", "987", "9876", "5", "55", "555",
                            "5555", "0", "00", "000", "4", "42", "421", "4213"};
    QList<qint64> keys, counts;
    for (int round = 0; round < 2; ++round) {
        for (const QString &text : typed) {
            t.start();
            // The timing includes processing the events that setText causes, so the list's count,
            // page and fill for the new text are measured.
            search->setText(text);
            app.processEvents();
            keys << t.elapsed();
            t.start();
            QSqlQuery q(db);
            // The bare count of the same condition, a substring match on the card id: "123"
            // matches any id containing 123.
            q.prepare("SELECT COUNT(*) FROM clients WHERE clients.id LIKE ?");
            q.addBindValue("%" + text + "%");
            if (!q.exec() || !q.next())
                return 1;
            counts << t.elapsed();
        }
        search->clear();
    }
    std::printf("search keystroke on %d cards, %d keystrokes\n", kMany, int(keys.size()));
    // The ratio divides the list's median keystroke time by the bare count's median.
    std::printf("  list: p50 %lld ms, p95 %lld ms; bare count: p50 %lld ms, p95 %lld ms; ratio p50 %.2f\n",
                (long long)zuvtest::percentile(keys, 50), (long long)zuvtest::percentile(keys, 95), (long long)zuvtest::percentile(counts, 50),
                (long long)zuvtest::percentile(counts, 95), zuvtest::percentile(counts, 50) > 0 ? double(zuvtest::percentile(keys, 50)) / zuvtest::percentile(counts, 50) : 0.0);
    return 0;
}
