// The figures of every report as the server sends them: round sums, sums
// past 32 bits, a negative and a sum of nothing, through the Z reports
// (rows and totals), sales by article (rows and totals) and the receipt
// list; and a reload whose statement fails leaves no rows of the filter
// before it on screen.
#include "reportsfixture.h"

#include "fixedpoint.h"
#include "reports/qartreport.h"
#include "reports/qchekviewer.h"
#include "reports/qzreport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>

using namespace reportstest;

namespace {

// A sum as large as 10^15 kopecks takes half a million records of the
// 32-bit columns; wider columns send the same DECIMAL sums.
const char *const SEED = "ALTER TABLE z_zvit MODIFY cash BIGINT NOT NULL DEFAULT 0;\n"
                         "ALTER TABLE cheks MODIFY summa BIGINT;\n"
                         "INSERT INTO goods(id,name,price,type,group_g,tax,block) VALUES(12,'Сир',4599,0,1,1,0)";

QStringList cells(QAbstractItemModel *m, const QList<int> &columns)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        for (int c : columns)
            row << m->index(r, c).data().toString();
        out << row.join('|');
    }
    out.sort();
    return out;
}

QStandardItemModel *model(QWidget *report, const char *view)
{
    return qobject_cast<QStandardItemModel *>(report->findChild<QTableView *>(view)->model());
}

QString text(QWidget *report, const char *name)
{
    return report->findChild<QLineEdit *>(name)->text();
}

} // namespace

class TestReportFigures : public QObject
{
    Q_OBJECT
    std::unique_ptr<ReportsDb> r;

    // Two records make up each figure, so that the totals are the server's sums.
    static QPair<qint64, qint64> halves(qint64 n) { return {n / 2, n - n / 2}; }

private slots:
    void init() { zuvtest::renewOrFail(r, SEED); }

    void sums_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("quantity"); // thousandths of a weighed article, else kopecks
        QTest::addColumn<bool>("none");     // no records: the sums are NULL
        const QList<qint64> amounts{999999, 1000000, 2000000, 10000000, 1000000000000000LL, -1000000};
        for (qint64 n : amounts)
            QTest::newRow(qPrintable(QString("kopecks %1").arg(n))) << n << false << false;
        QTest::newRow("thousandths 750000000") << qint64(750000000) << true << false;
        QTest::newRow("thousandths 1000000") << qint64(1000000) << true << false;
        QTest::newRow("NULL") << qint64(0) << false << true;
    }
    void sums()
    {
        QFETCH(qint64, value);
        QFETCH(bool, quantity);
        QFETCH(bool, none);
        const auto h = halves(value);
        const QString money = Fixed::money(quantity ? 200 : value);
        const QString weight = Fixed::qty(quantity ? value : 2000);
        if (!none) {
            const QString stamp = "'2026-03-10 09:00:00'";
            QVERIFY(r->exec(QString("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,cash,data_time) VALUES"
                                    "(1,1,1,%1,'2026-03-10 20:00:00'),(2,1,1,%2,'2026-03-10 21:00:00');\n")
                                .arg(h.first)
                                .arg(h.second)
                            // two sale lines of a weighed article in one shift
                            + QString("INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,"
                                      "id_good_cln_slujb,name,count,price,summa,sumdisc,type,data_time) VALUES"
                                      "(1,1,1,1,1,1,12,'Сир',%1,4599,%2,0,0,%5),"
                                      "(1,1,1,2,1,1,12,'Сир',%3,4599,%4,0,0,%5),")
                                  .arg(quantity ? h.first : 1000)
                                  .arg(quantity ? 100 : h.first)
                                  .arg(quantity ? h.second : 1000)
                                  .arg(quantity ? 100 : h.second)
                                  .arg(stamp)
                            // a payment of the whole and an admission of the whole weight
                            + QString("(1,1,1,3,1,3,0,'',0,0,%1,0,0,%3),"
                                      "(1,1,1,4,1,7,12,'Сир',%2,0,0,0,0,%3),"
                                      "(1,1,1,4,2,7,12,'Сир',%4,0,0,0,0,%3)")
                                  .arg(value)
                                  .arg(quantity ? h.first : 1000)
                                  .arg(stamp)
                                  .arg(quantity ? h.second : 1000)));
        }

        // Z reports: each shift's cash, and their sum
        for (bool totals : {false, true}) {
            QZReport z(&r->db, &r->user, &r->sink, nullptr);
            z.findChild<QCheckBox *>("cb_summ")->setChecked(totals);
            reportstest::range(&z, "d 10 10");
            z.load();
            QVERIFY(settled(&z));
            QVERIFY2(r->sink.shown().isEmpty(), qPrintable(r->sink.shown().join('\n')));
            QStringList expected;
            if (totals)
                expected << Fixed::money(none ? 0 : value);
            else if (!none)
                expected << Fixed::money(h.first) << Fixed::money(h.second);
            expected.sort();
            QCOMPARE(cells(model(&z, "tv_reports"), {4}), expected);
        }

        // Sales by article: the row and the totals
        {
            QArtReport a(&r->db, &r->user, &r->sink, nullptr);
            a.findChild<QDateEdit *>("de_start")->setDate(QDate(2026, 3, 10));
            a.findChild<QDateEdit *>("de_end")->setDate(QDate(2026, 3, 10));
            a.load();
            QVERIFY(settled(&a));
            QVERIFY2(r->sink.shown().isEmpty(), qPrintable(r->sink.shown().join('\n')));
            QCOMPARE(cells(model(&a, "tv_artreport"), {0, 3, 4, 5}),
                     none ? QStringList() : QStringList{"12|45.99|" + weight + "|" + money});
            QCOMPARE(text(&a, "le_bonus_pay"), QString("0.00"));
            QCOMPARE(text(&a, "le_sum_count"), none ? QString("0.000") : weight);
            QCOMPARE(text(&a, "le_sum_cost"), none ? QString("0.00") : money);
        }

        // The receipt list: the payment's amount and the admission's weight
        {
            QChekViewer v(&r->db, &r->user, &r->sink, nullptr);
            v.findChild<QDateEdit *>("de_start")->setDate(QDate(2026, 3, 10));
            v.findChild<QDateEdit *>("de_end")->setDate(QDate(2026, 3, 10));
            v.load();
            QVERIFY(settled(&v));
            QVERIFY2(r->sink.shown().isEmpty(), qPrintable(r->sink.shown().join('\n')));
            QCOMPARE(cells(v.list(), {1, 3}),
                     none ? QStringList() : QStringList({"3|" + Fixed::money(value), "4|" + weight}));
        }
    }

    // Rows of one filter, then a reload whose statement fails: the error is
    // told and no row of the first filter stays, nor a total.
    void failedReloadShowsNoRows_data()
    {
        QTest::addColumn<QString>("report");
        QTest::newRow("Z reports") << "z";
        QTest::newRow("sales by article") << "art";
        QTest::newRow("receipt list") << "list";
    }
    void failedReloadShowsNoRows()
    {
        QFETCH(QString, report);
        QVERIFY(r->exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,cash,data_time) VALUES"
                        "(1,1,1,1000,'2026-03-10 20:00:00');\n"
                        "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,"
                        "name,count,price,summa,sumdisc,type,data_time) VALUES"
                        "(1,1,1,1,1,1,12,'Сир',1000,4599,4599,0,0,'2026-03-10 09:00:00'),"
                        "(1,1,1,1,2,3,0,'',0,0,4599,0,0,'2026-03-10 09:00:00')"));
        ListTab tab = openListTab(report, &r->db, *r);
        const std::unique_ptr<QWidget> &w = tab.widget;
        QAbstractItemModel *m = tab.rows;
        const std::function<void()> &load = tab.load;
        reportstest::range(w.get(), "d 10 10");
        load();
        QVERIFY(settled(w.get()));
        QVERIFY2(r->sink.shown().isEmpty(), qPrintable(r->sink.shown().join('\n')));
        QVERIFY(m->rowCount() > 0);
        // a wider filter, and the tables its statement reads gone for the reload
        reportstest::range(w.get(), "d 1 20");
        QVERIFY(r->sink.shown().isEmpty());
        QVERIFY(r->exec("RENAME TABLE z_zvit TO z_away, cheks TO cheks_away"));
        load();
        QVERIFY(settled(w.get()));
        const QStringList shown = r->sink.shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains("База даних на сервері не відповідає цій версії програми")
                     && !zuvtest::hasLatin(shown.first().mid(2)),
                 qPrintable(shown.first()));
        QCOMPARE(m->rowCount(), 0);
        if (report == "art") {
            for (const char *total : {"le_bonus_pay", "le_sum_count", "le_sum_count_sht", "le_sum_cost"})
                QCOMPARE(text(w.get(), total), QString());
        }
        QVERIFY(r->exec("RENAME TABLE z_away TO z_zvit, cheks_away TO cheks"));
    }
};

QTEST_MAIN(TestReportFigures)
#include "test_report_figures.moc"
