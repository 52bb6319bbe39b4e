// Reports: the receipt viewer's list over all shops for one day and for one
// month of 500,000 journal records (loaded as the window loads it, against a
// bare iteration of the same statement), quiet and beside a load on every
// core, with and without
// an index on cheks.data_time; and the on-line statistics over 10,000
// intervals (one sweep against a walk of the whole result per row).
//   bench_reports [month]   (month: only the month's list with the index)
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <memory>

#include "qloadeduser.h"
#include "qsqlrun.h"
#include "reports/qchekviewer.h"
#include "reports/qstatonline.h"
#include "tab_table/qtablebase.h"
#include "benchsupport.h"
#include "testsupport.h"

namespace {

const int kRecords = 500000;
const int kIntervals = 10000;
const int kRuns = 5;

// The per-row walk over the whole result: what the sweep replaces.
int walkPerRow(const QList<QStatOnLine::Interval> &iv, int columns, const QDate &day)
{
    const QDateTime midnight(day, QTime(0, 0));
    QDateTime last;
    int coloured = 0;
    for (const auto &rec : iv) {
        if (!(rec.start > midnight) || rec.start == last)
            continue;
        last = rec.start;
        QVector<int> state(columns, -1);
        for (const auto &o : iv)
            if (o.start <= last && (!o.end.isValid() || o.end >= last) && o.column >= 0)
                state[o.column] = o.online;
        coloured += state.count(1);
    }
    return coloured;
}

// The list as the window loads it (its statement on the report's own
// connection in the pool, the rows handed back and filled into the model),
// against the same statement run bare on an open connection with every
// value read. Each pair runs both sides one after the other, in turns of
// order; its ratio is printed with the medians.
void viewer(QSqlDatabase &db, QLoadedUser &user, const char *label, const QDate &from, int days)
{
    QChekViewer v(&db, &user, nullptr, nullptr);
    v.findChild<QDateEdit *>("de_start")->setDate(from);
    v.findChild<QDateEdit *>("de_end")->setDate(from.addDays(days - 1));
    SqlStatement list;
    if (!v.listStatement(&list))
        return;
    QList<qint64> window, bare;
    QStringList pairs;
    int rows = 0;
    qint64 values = 0;
    QElapsedTimer t;
    const auto loadWindow = [&] {
        QEventLoop loop;
        QObject::connect(&v, &QChekViewer::listed, &loop, &QEventLoop::quit);
        t.start();
        v.load();
        loop.exec();
        window << t.elapsed();
        rows = v.list()->rowCount();
    };
    const auto loadBare = [&] {
        QSqlQuery b(db);
        b.setForwardOnly(true);
        b.setNumericalPrecisionPolicy(QSql::HighPrecision);
        t.start();
        if (!SqlRun::exec(b, list)) {
            std::printf("  %s: %s\n", label, qPrintable(b.lastError().text()));
            return false;
        }
        while (b.next())
            for (int i = 0; i < 9; ++i)
                values += b.value(i).isValid();
        bare << t.elapsed();
        return true;
    };
    for (int run = 0; run < kRuns; ++run) {
        if (run % 2 == 0) {
            loadWindow();
            if (!loadBare())
                return;
        } else {
            if (!loadBare())
                return;
            loadWindow();
        }
        pairs << QString::number(bare.last() ? double(window.last()) / bare.last() : 0.0, 'f', 2);
    }
    const qint64 wm = zuvtest::percentile(window, 50), bm = zuvtest::percentile(bare, 50);
    std::printf("  %s: %d documents (%lld values); window's load %lld ms; bare statement+iteration %lld ms; "
                "ratio load/bare %.2f (pairs %s)\n",
                label, rows, (long long)values, (long long)wm, (long long)bm, bm ? double(wm) / bm : 0.0,
                qPrintable(pairs.join(' ')));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList shops, desks;
    for (int s = 1; s <= 10; ++s)
        shops << QString("(%1,'Магазин %1',2,0)").arg(s);
    for (int k = 1; k <= 20; ++k)
        desks << QString("(%1,%2,'Каса %1',0)").arg(k).arg(1 + (k - 1) / 2);
    // A month of sales: three records per receipt, spread evenly over March.
    const QString fill = QString(
        "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,name,count,price,"
        "summa,type,data_time) SELECT 1+((s.seq DIV 3) MOD 20) DIV 2, 1+(s.seq DIV 3) MOD 20, "
        "1+((s.seq DIV 3)*31) DIV %1, 1+(s.seq DIV 3) DIV 20, s.seq MOD 3, IF(s.seq MOD 3=2,3,1), 1, 'Товар', "
        "1000, 150, 150, 1, '2026-03-01' + INTERVAL ((s.seq DIV 3)*(31*86400 DIV %1)) SECOND "
        "FROM seq_0_to_%2 s").arg(kRecords / 3).arg(kRecords - 1);
    zuvbench::GlobalBench g({"INSERT INTO group_shop(id,name) VALUES(2,'Мережа')",
                             "INSERT INTO shops(id,address,group_shop,block) VALUES" + shops.join(','),
                             "INSERT INTO kassa(id,id_shop,advertising_str,block) VALUES" + desks.join(','), fill});
    if (!g.ok)
        return 1;
    QSqlDatabase db = g.db;
    QLoadedUser &user = g.user;
    user.lstGroup = QStringList{"2"};
    std::printf("receipt viewer, all shops of the user's group, %d records, median of %d runs\n", kRecords, kRuns);
    // Quiet, then beside a load on every core at the same priority.
    // "month": the month with the index alone.
    const bool monthOnly = argc > 1 && qstrcmp(argv[1], "month") == 0;
    const auto both = [&](const char *index) {
        for (const bool loaded : {false, true}) {
            std::unique_ptr<zuvbench::CpuLoad> load(loaded ? new zuvbench::CpuLoad : nullptr);
            std::printf(" %s, %s\n", index, loaded ? "loaded" : "quiet");
            if (!monthOnly)
                viewer(db, user, "one day", QDate(2026, 3, 10), 1);
            viewer(db, user, "one month", QDate(2026, 3, 1), 31);
        }
    };
    if (!monthOnly)
        both("without an index on data_time");
    if (!g.tdb->exec("CREATE INDEX cheks_time ON cheks(data_time)"))
        return 1;
    both("with an index on data_time");

    if (monthOnly)
        return 0;
    // On-line statistics: 10,000 intervals of 10 desks and the gateway.
    QList<QStatOnLine::Interval> iv;
    const QDate day(2026, 3, 10);
    QDateTime t0(day, QTime(0, 0, 5));
    QVector<QDateTime> open(11);
    for (int i = 0; i < kIntervals; ++i) {
        const int column = i % 11;
        const QDateTime start = t0.addSecs(i * 8);
        iv << QStatOnLine::Interval{column, bool((i / 11) % 2), start, start.addSecs(88)};
    }
    QList<qint64> sweep, walk;
    QElapsedTimer t;
    int check = 0;
    for (int run = 0; run < kRuns; ++run) {
        t.start();
        const auto rows = QStatOnLine::sweep(iv, 11, day);
        sweep << t.elapsed();
        check += rows.size();
        t.start();
        check += walkPerRow(iv, 11, day);
        walk << t.elapsed();
    }
    const qint64 s = zuvtest::percentile(sweep, 50), w = zuvtest::percentile(walk, 50);
    std::printf("on-line statistics, %d intervals: sweep %lld ms, walk per row %lld ms, ratio walk/sweep %.1f (%d)\n",
                kIntervals, (long long)s, (long long)w, s ? double(w) / s : double(w), check);
    return 0;
}
