// Z reports against seeded z_zvit: rows and totals per scope, totals over
// nothing, the tax contained in the turnover (a missing rate is 0 in its own
// group), a discount above the turnover, refused numbers and the CSV bytes
// in UTF-8 and CP1251.
#include "reportsfixture.h"

#include "reports/qzreport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextCodec>

using namespace reportstest;

namespace {

// Shop 1 has desks 1 and 2 on 10 March and a second report from desk 1 on 11 March. Shops 2 and 3
// each have one row on 10 March, and which of them the user's groups reach decides the scopes
// below.
const char *const SEED =
    "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,cash,beznal_1,beznal_2,beznal_3,Oborot_A,Oborot_B,Oborot_V,"
    "Oborot_A_ret,Oborot_V_ret,PDV_A,DOD_A,PDV_B,DOD_B,PDV_V,DOD_V,PDV_G,DOD_G,PDV_D,DOD_D,summ_diskount,count_cheks,"
    "count_chek_diskount,count_position_canc,data_time) VALUES"
    // 12000 at 20 % holds 2000; 11500 at 20 % + 3 % holds 2150.41; B has no rate.
    "(1,1,1,10000,1500,200,0,12000,5000,11500,300,50,2000,0,NULL,NULL,2000,300,0,0,0,0,500,7,2,1,'2026-03-10 20:00:00'),"
    // A discount above the turnover.
    "(1,1,2,0,0,0,0,100,0,0,0,0,2000,0,2000,0,2000,0,2000,0,0,0,300,1,1,0,'2026-03-10 21:00:00'),"
    "(2,1,1,500,0,0,0,500,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,'2026-03-11 20:00:00'),"
    "(1,2,3,100,0,0,0,100,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,'2026-03-10 19:00:00'),"
    "(1,3,4,999,0,0,0,999,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,'2026-03-10 19:30:00')";

// Cells are joined with '|' and the rows sorted, so the comparison does not depend on the view's
// row order.
QStringList tableRows(QZReport &z)
{
    auto *m = qobject_cast<QStandardItemModel *>(z.findChild<QTableView *>("tv_reports")->model());
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        out << cells.join('|');
    }
    out.sort();
    return out;
}

} // namespace

class TestZReport : public QObject
{
    Q_OBJECT
    std::unique_ptr<ReportsDb> r;

private slots:
    // Every test function and data row gets a database renewed with SEED.
    void init() { zuvtest::renewOrFail(r, SEED); }

    void report_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QString>("kass");
        QTest::addColumn<bool>("totals");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QStringList>("rows");
        // In z1, 280.00 is the turnover 12000 + 5000 + 11500 less the 500 discount. 3.50 is the
        // returns 300 + 50, and 41.50 is the 2000 and 2150.41 from the seed comment, rounded.
        const QString z1 = "1|Київ <центр>|Каса 1|280.00|100.00|17.00|7|5.00|2|1|3.50|41.50|10-03-26 20:00:00";
        // Here a discount of 300 on a turnover of 100 gives -2.00. 0.17 is the 20 % share in 100,
        // 16.67 kopecks rounded.
        const QString z1b = "1|Київ <центр>|Каса 2|-2.00|0.00|0.00|1|3.00|1|0|0.00|0.17|10-03-26 21:00:00";
        const QString z2 = "2|Київ <центр>|Каса 1|5.00|5.00|0.00|1|0.00|0|0|0.00|0.00|11-03-26 20:00:00";
        const QString lviv = "1|Львів|Каса Л|1.00|1.00|0.00|1|0.00|0|0|0.00|0.00|10-03-26 19:00:00";
        QTest::newRow("desk rows") << "Північ" << "Київ <центр>" << "Каса 1" << false << "d 10 11" << QStringList{z1, z2};
        // "z 1 1" yields the id_zzvit 1 rows of both desks and leaves out the 11 March report of
        // desk 1.
        QTest::newRow("shop, shift 1 of each desk") << "Північ" << "Київ <центр>" << "Каса" << false << "z 1 1"
                                                    << QStringList{z1, z1b};
        QTest::newRow("group") << "Південь" << "Магазин" << "Каса" << false << "d 10 10" << QStringList{lviv};
        QTest::newRow("all of the user's groups") << "Група" << "Магазин" << "Каса" << false << "d 10 10"
                                                  << QStringList{z1, z1b, lviv};
        // The totals are the column sums of z1, z1b, z2 and lviv, e.g. 280 - 2 + 5 + 1 = 284.00
        // and 41.50 + 0.17 = 41.67. Shop 3's 999 row appears in no scope.
        QTest::newRow("totals") << "Група" << "Магазин" << "Каса" << true << "d 10 11"
                                << QStringList{"summ|summ|summ|284.00|106.00|17.00|10|8.00|3|1|3.50|41.67|"};
        QTest::newRow("totals of nothing") << "Група" << "Магазин" << "Каса" << true << "d 12 12"
                                           << QStringList{"summ|summ|summ|0.00|0.00|0.00|0|0.00|0|0|0.00|0.00|"};
    }
    void report()
    {
        QFETCH(QString, group);
        QFETCH(QString, shop);
        QFETCH(QString, kass);
        QFETCH(bool, totals);
        QFETCH(QString, range);
        QFETCH(QStringList, rows);
        QZReport z(&r->db, &r->user, &r->sink, nullptr);
        QVERIFY(scope(&z, group, shop, kass));
        z.findChild<QCheckBox *>("cb_summ")->setChecked(totals);
        reportstest::range(&z, range);
        z.load();
        QVERIFY(settled(&z));
        QVERIFY2(r->sink.shown().isEmpty(), qPrintable(r->sink.shown().join('\n')));
        QCOMPARE(tableRows(z), rows);
        auto *view = z.findChild<QTableView *>("tv_reports");
        // The second column is collapsed to width 0 exactly when the totals row is shown.
        QCOMPARE(view->columnWidth(1) == 0, totals);
    }

    void limits_data()
    {
        QTest::addColumn<bool>("limited");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("message");
        QTest::newRow("limit 1") << true << "1" << 1 << QString();
        // With cb_limit unchecked, the text "x" is never read, and the three 10 March rows of the
        // user's groups all appear.
        QTest::newRow("no limit") << false << "x" << 3 << QString();
        // An empty or non-numeric limit is refused with one message, and no rows are loaded; -1
        // marks that case for the check below.
        QTest::newRow("empty limit") << true << "" << -1 << "1|Ліміт повинен бути цілим числом від 0 до 4294967295";
        QTest::newRow("text limit") << true << "5; DROP TABLE z_zvit" << -1
                                    << "1|Ліміт повинен бути цілим числом від 0 до 4294967295";
    }
    void limits()
    {
        QFETCH(bool, limited);
        QFETCH(QString, limit);
        QFETCH(int, rows);
        QFETCH(QString, message);
        QZReport z(&r->db, &r->user, &r->sink, nullptr);
        reportstest::range(&z, "d 10 10");
        z.findChild<QCheckBox *>("cb_limit")->setChecked(limited);
        z.findChild<QLineEdit *>("le_limit")->setText(limit);
        z.load();
        QVERIFY(settled(&z));
        QCOMPARE(r->sink.shown(), message.isEmpty() ? QStringList() : QStringList{message});
        if (rows >= 0)
            QCOMPARE(tableRows(z).size(), rows);
        else
            QVERIFY(tableRows(z).isEmpty());
    }

    void csvBytes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("utf8") << QString() << QString("звіт;магазин;каса;").toUtf8();
        // The cp1251 row gives the expected header as raw single-byte text, compared as bytes
        // without decoding.
        QTest::newRow("cp1251") << "cp1251" << QByteArray("\xe7\xe2\xb3\xf2;\xec\xe0\xe3\xe0\xe7\xe8\xed;\xea\xe0\xf1\xe0;");
    }
    void csvBytes()
    {
        QFETCH(QString, code);
        QFETCH(QByteArray, header);
        QZReport z(&r->db, &r->user, &r->sink, nullptr);
        QVERIFY(choose(z.findChild<QComboBox *>("cb_group"), "Південь"));
        reportstest::range(&z, "d 10 10");
        z.load();
        QVERIFY(settled(&z));
        QTemporaryDir dir;
        const QString file = dir.filePath("z.csv");
        z.export_to_csv(code, file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QVERIFY(lines.at(0).startsWith(header));
        // The expected data line is encoded with the codec matching the code given to
        // export_to_csv, so both rows compare bytes.
        QTextCodec *codec = QTextCodec::codecForName(code.isEmpty() ? "UTF-8" : "Windows-1251");
        // The Lviv row is the only one in group Південь on 10 March, and every field, including
        // the last, ends with ';'.
        QCOMPARE(lines.at(1), codec->fromUnicode("1;Львів;Каса Л;1.00;1.00;0.00;1;0.00;0;0;0.00;0.00;10-03-26 19:00:00;"));
    }
};

QTEST_MAIN(TestZReport)
#include "test_zreport.moc"
