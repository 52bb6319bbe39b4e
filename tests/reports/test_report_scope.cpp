// A cash desk that moved between shops: with the desk chosen under its
// present shop every report shows that shop's rows only, never those the
// desk wrote while it stood in another shop (one of them in a group the
// user may not see), though the receipt and Z numbers repeat. A shop of the
// default group, offered under every group, shows its rows when chosen.
#include "reportsfixture.h"

#include "reports/qartreport.h"
#include "reports/qchekviewer.h"
#include "reports/qzreport.h"

#include <QTableView>
#include <functional>

using namespace reportstest;

namespace {

// Desk 7 stood in Київ (shop 1), then in Чужий (shop 3, group 4), and is now
// in Львів (shop 2): its shifts count on, its receipts start again at 1.
const char *const SEED =
    "INSERT INTO kassa(id,id_shop,advertising_str,block) VALUES(7,2,'Каса 7',0);\n"
    "INSERT INTO goods(id,name,price,type,group_g,tax,block) VALUES(11,'Хліб',1500,1,1,1,0);\n"
    "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,data_time) VALUES(1,1,7,'2026-03-10 10:30:00'),"
    "(2,3,7,'2026-03-10 12:30:00'),(3,2,7,'2026-03-10 20:00:00');\n"
    "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,name,strihcode,count,"
    "price,summa,type,data_time) VALUES"
    "(1,7,1,1,1,1,11,'Хліб','4820000000011',2000,1500,3000,1,'2026-03-10 09:00:00'),"
    "(1,7,1,1,2,3,0,'',NULL,0,0,3000,0,'2026-03-10 09:00:00'),"
    "(1,7,1,2,1,10,0,'',NULL,0,0,3000,0,'2026-03-10 10:30:00'),"
    "(3,7,2,1,1,1,11,'Хліб','4820000000011',5000,1500,7500,1,'2026-03-10 12:00:00'),"
    "(3,7,2,1,2,3,0,'',NULL,0,0,7500,0,'2026-03-10 12:00:00'),"
    "(3,7,2,2,1,10,0,'',NULL,0,0,7500,0,'2026-03-10 12:30:00'),"
    "(2,7,3,1,1,1,11,'Хліб','4820000000011',1000,1500,1500,1,'2026-03-10 14:00:00'),"
    "(2,7,3,1,2,3,0,'',NULL,0,0,1500,0,'2026-03-10 14:00:00'),"
    "(2,7,3,2,1,10,0,'',NULL,0,0,1500,0,'2026-03-10 20:00:00');\n"
    // desk 8 of Спільний (shop 4, the default group)
    "INSERT INTO kassa(id,id_shop,advertising_str,block) VALUES(8,4,'Каса С',0);\n"
    "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,data_time) VALUES(1,4,8,'2026-03-10 21:00:00');\n"
    "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,name,strihcode,count,"
    "price,summa,type,data_time) VALUES"
    "(4,8,1,1,1,1,11,'Хліб','4820000000011',3000,1500,4500,1,'2026-03-10 15:00:00'),"
    "(4,8,1,1,2,3,0,'',NULL,0,0,4500,0,'2026-03-10 15:00:00'),"
    "(4,8,1,2,1,10,0,'',NULL,0,0,4500,0,'2026-03-10 21:00:00')";

using Report = std::function<QWidget *(ReportsDb *)>;

} // namespace

Q_DECLARE_METATYPE(Report)

namespace {

template <class R>
Report opens()
{
    return [](ReportsDb *db) -> QWidget * { return new R(&db->db, &db->user, &db->sink, nullptr); };
}

// The data of a test over the three reports: the rows each shows, of its
// columns here.
void reportRows(const QStringList &receipts, const QStringList &zReports, const QStringList &sales)
{
    QTest::addColumn<Report>("open");
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("receipts") << opens<QChekViewer>() << QList<int>{5, 0, 1, 2, 3, 4} << receipts;
    QTest::newRow("z reports") << opens<QZReport>() << QList<int>{0, 1, 2, 12} << zReports;
    QTest::newRow("sales by article") << opens<QArtReport>() << QList<int>{0, 2, 3, 4, 5} << sales;
}

} // namespace

class TestReportScope : public QObject
{
    Q_OBJECT
    std::unique_ptr<ReportsDb> r;

    // The report loaded for the 10th with the scope chosen by its texts:
    // the columns of its rows, sorted.
    void rowsOf(const Report &open, const QStringList &chosen, const QList<int> &columns, QStringList *seen)
    {
        std::unique_ptr<QWidget> report(open(r.get()));
        QVERIFY(scope(report.get(), chosen.value(0), chosen.value(1), chosen.value(2)));
        range(report.get(), "d 10 10");
        QVERIFY(QMetaObject::invokeMethod(report.get(), "load"));
        QVERIFY(settled(report.get()));
        QVERIFY2(r->sink.shown().isEmpty(), qPrintable(r->sink.shown().join('\n')));
        const QAbstractItemModel *m = report->findChild<QTableView *>()->model();
        for (int row = 0; row < m->rowCount(); ++row) {
            QStringList cells;
            for (int c : columns)
                cells << m->index(row, c).data().toString();
            *seen << cells.join('|');
        }
        seen->sort();
    }

private slots:
    void init() { zuvtest::renewOrFail(r, SEED); }

    // The sales by article take their span of shifts from the chosen desk's
    // Z reports too.
    void movedDesk_data()
    {
        reportRows({"7|3|1|продаж|15.00|10-03-26 14:00:00", "7|3|2|Z-звіт|15.00|10-03-26 20:00:00"},
                   {"3|Львів|Каса 7|10-03-26 20:00:00"}, {"11|Хліб|15.00|1.000|15.00"});
    }
    void movedDesk()
    {
        QFETCH(Report, open);
        QFETCH(QList<int>, columns);
        QFETCH(QStringList, rows);
        QStringList seen;
        rowsOf(open, {"Південь", "Львів", "Каса 7"}, columns, &seen);
        QCOMPARE(seen, rows);
    }

    void defaultGroupShop_data()
    {
        reportRows({"8|1|1|продаж|45.00|10-03-26 15:00:00", "8|1|2|Z-звіт|45.00|10-03-26 21:00:00"},
                   {"1|Спільний|Каса С|10-03-26 21:00:00"}, {"11|Хліб|15.00|3.000|45.00"});
    }
    void defaultGroupShop()
    {
        QFETCH(Report, open);
        QFETCH(QList<int>, columns);
        QFETCH(QStringList, rows);
        for (const char *group : {"Північ", "Південь"}) {
            QStringList seen;
            rowsOf(open, {group, "Спільний", "Каса С"}, columns, &seen);
            QCOMPARE(seen, rows);
        }
    }
};

QTEST_MAIN(TestReportScope)
#include "test_report_scope.moc"
