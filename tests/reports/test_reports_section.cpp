// The reports section: each report opens once and comes to the front on a
// second choice, a closed report reopens with fresh filters, a current
// report allows export only, and the export reaches only the Z reports and
// the sales by article (the others say they cannot be exported).
#include "reportsfixture.h"

#include "reports/qartreport.h"
#include "reports/qchekviewer.h"
#include "reports/qreports.h"
#include "reports/qstatonline.h"
#include "reports/qzreport.h"

#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

using namespace reportstest;

using Opener = void (QReports::*)();
// Registering the pointer-to-member type lets a QTest data column carry a QReports opener, so the
// same four opening slots drive both opensOnce and exportRouting.
Q_DECLARE_METATYPE(Opener)

class TestReportsSection : public QObject
{
    Q_OBJECT
    std::unique_ptr<ReportsDb> r;
    std::unique_ptr<QTabWidget> tabs;
    // QReports works over tabs and over the fixture's db, user and sink, so cleanup resets it
    // before either of them.
    std::unique_ptr<QReports> reports;

private slots:
    void init()
    {
        // init runs before each test function and each data row, so every row starts from a
        // freshly renewed ReportsDb with no tabs open.
        zuvtest::renewOrFail(r);
        tabs.reset(new QTabWidget);
        // The sink passed last collects the messages a report would show, which the tests read
        // back through shown().
        reports.reset(new QReports(tabs.get(), &r->db, nullptr, &r->user, &r->sink));
    }
    void cleanup()
    {
        reports.reset();
        tabs.reset();
        r.reset();
    }

    // Each row names the opener, the tab title expected at index 0 and the class of the widget
    // that opener puts in front.
    void opensOnce_data()
    {
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("className");
        QTest::newRow("receipts") << Opener(&QReports::ChekViewer) << "Чеки" << "QChekViewer";
        QTest::newRow("z reports") << Opener(&QReports::ZReports) << "Z - Звіти" << "QZReport";
        QTest::newRow("articles") << Opener(&QReports::ArtReports) << "Звіт по товарах" << "QArtReport";
        QTest::newRow("on-line") << Opener(&QReports::StatOnLine) << "Статистика OnLine" << "QStatOnLine";
    }
    // Opens a report, pushes it back with a second report, then chooses the first again. The count
    // stays at 2 and the first widget returns to the front, so an open report is reused rather
    // than added.
    void opensOnce()
    {
        QFETCH(Opener, opener);
        QFETCH(QString, title);
        QFETCH(QString, className);
        (reports.get()->*opener)();
        QWidget *first = tabs->currentWidget();
        QCOMPARE(QString(first->metaObject()->className()), className);
        QCOMPARE(tabs->tabText(0), title);
        // Another report in front, then the same choice again.
        (reports.get()->*(opener == Opener(&QReports::ZReports) ? &QReports::ChekViewer : &QReports::ZReports))();
        // ZReports is paired with ChekViewer and every other row with ZReports, so the two openers
        // always differ and a second tab exists.
        QCOMPARE(tabs->count(), 2);
        QVERIFY(tabs->currentWidget() != first);
        (reports.get()->*opener)();
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->currentWidget(), first);
        // The spy is made before changetab, so the single emission that call causes is captured.
        QSignalSpy visible(reports.get(), &QReports::visible);
        QVERIFY(reports->changetab(tabs->indexOf(first)));
        QCOMPARE(visible.size(), 1);
        QCOMPARE(visible.at(0), QVariantList({false, true}));
        // closetab on the report's index returns true and leaves only the second report.
        QVERIFY(reports->closetab(tabs->indexOf(first)));
        QCOMPARE(tabs->count(), 1);
    }

    // A filter typed into a report does not survive its tab. After closetab, zReport() is null,
    // and a reopened Z report shows le_limit as 50 again, not 7.
    void reopensFresh()
    {
        reports->ZReports();
        reports->zReport()->findChild<QLineEdit *>("le_limit")->setText("7");
        QVERIFY(reports->closetab(0));
        QVERIFY(!reports->zReport());
        reports->ZReports();
        QCOMPARE(reports->zReport()->findChild<QLineEdit *>("le_limit")->text(), QString("50"));
        // Not a report: left to the other sections.
        QWidget other;
        // A plain widget at index 1 is none of the section's reports, so both changetab and
        // closetab on it return false.
        tabs->addTab(&other, "інше");
        QVERIFY(!reports->changetab(1));
        QVERIFY(!reports->closetab(1));
        // The local widget is taken out of tabs before it is destroyed at the end of the test.
        tabs->removeTab(1);
    }

    void exportRouting_data()
    {
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<bool>("exported");
        // Only the Z reports and the sales by article write a file. The other two rows expect the
        // refusal message in the sink instead.
        QTest::newRow("z reports") << Opener(&QReports::ZReports) << true;
        QTest::newRow("articles") << Opener(&QReports::ArtReports) << true;
        QTest::newRow("receipts") << Opener(&QReports::ChekViewer) << false;
        QTest::newRow("on-line") << Opener(&QReports::StatOnLine) << false;
    }
    void exportRouting()
    {
        QFETCH(Opener, opener);
        QFETCH(bool, exported);
        // One z_zvit row and one matching cheks line give the Z and article reports rows to
        // export.
        QVERIFY(r->exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,data_time) VALUES(1,1,1,NOW());\n"
                        "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,"
                        "name,count,price,summa,type,data_time) VALUES(1,1,1,1,1,1,1,'Хліб',1000,100,100,1,NOW())"));
        (reports.get()->*opener)();
        // Each row opens one report, so at most one branch runs. load() followed by settled waits
        // for that report's query before anything is exported.
        if (reports->zReport()) {
            reports->zReport()->load();
            QVERIFY(settled(reports->zReport()));
        }
        if (reports->artReport()) {
            reports->artReport()->load();
            QVERIFY(settled(reports->artReport()));
        }
        // The sink is cleared here so that only messages from the export are compared.
        r->sink.clear();
        QTemporaryDir dir;
        const QString file = dir.filePath("r.csv");
        // The return value and the file on disk must agree: true with a file written, false with
        // none.
        QCOMPARE(reports->export_to_csv("cp1251", file), exported);
        QCOMPARE(QFile::exists(file), exported);
        if (exported)
            QVERIFY(r->sink.shown().isEmpty());
        else
            QCOMPARE(r->sink.shown(),
                     QStringList({"1|Цей звіт не експортується в CSV: експортуються Z-звіти та звіт по товарах."}));
        // No current tab: nothing.
        tabs->clear();
        // With all tabs cleared there is no current report, so export returns false even with an
        // empty codec name.
        QVERIFY(!reports->export_to_csv(QString(), file));
    }

    // One sale as the journal upload stores it: the receipts, the Z report
    // and the sales by article show the same amount.
    void oneSaleAgrees()
    {
        // The rows are dated today, and load() runs with no range set, so each report's default
        // date filter must take them in.
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        // The two goods lines come to 3000 + 5749 = 8749 with 49 discount, and the type-3 line
        // holds 8700 = 8749 - 49. The Z row records the same cash, so every report should read
        // 87.00.
        QVERIFY(r->exec("INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,name,"
                        "strihcode,count,price,summa,sumdisc,type,data_time) VALUES"
                        "(1,1,3,7,1,1,11,'Хліб','4820000000011',2000,1500,3000,0,1,'" + today + " 10:00:00'),"
                        "(1,1,3,7,2,1,12,'Сир','4820000000012',1250,4599,5749,49,0,'" + today + " 10:00:00'),"
                        "(1,1,3,7,3,3,0,'',NULL,0,0,8700,0,0,'" + today + " 10:00:01');\n"
                        "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,cash,Oborot_A,summ_diskount,count_cheks,"
                        "count_chek_diskount,PDV_A,DOD_A,data_time) VALUES(3,1,1,8700,8749,49,1,1,2000,0,'"
                        + today + " 20:00:00')"));
        reports->ChekViewer();
        reports->chekViewer()->load();
        QVERIFY(settled(reports->chekViewer()));
        // The three cheks rows share id_chek 7 and appear as one receipt.
        QCOMPARE(reports->chekViewer()->list()->rowCount(), 1);
        QCOMPARE(reports->chekViewer()->list()->index(0, 3).data().toString(), QString("87.00"));
        reports->ZReports();
        reports->zReport()->load();
        QVERIFY(settled(reports->zReport()));
        auto *z = reports->zReport()->findChild<QTableView *>("tv_reports")->model();
        QCOMPARE(z->rowCount(), 1);
        QCOMPARE(z->index(0, 3).data().toString(), QString("87.00"));
        QCOMPARE(z->index(0, 4).data().toString(), QString("87.00"));
        reports->ArtReports();
        reports->artReport()->load();
        QVERIFY(settled(reports->artReport()));
        // 87.00 is the 8749 turnover less the 49 discount, the same amount the receipts and the Z
        // report show.
        QCOMPARE(reports->artReport()->findChild<QLineEdit *>("le_sum_cost")->text(), QString("87.00"));
        QVERIFY(r->sink.shown().isEmpty());
    }
};

QTEST_MAIN(TestReportsSection)
#include "test_reports_section.moc"
