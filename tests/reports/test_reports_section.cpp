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
#include <QTemporaryDir>

using namespace reportstest;

using Opener = void (QReports::*)();
Q_DECLARE_METATYPE(Opener)

class TestReportsSection : public QObject
{
    Q_OBJECT
    std::unique_ptr<ReportsDb> r;
    std::unique_ptr<QTabWidget> tabs;
    std::unique_ptr<QReports> reports;

private slots:
    void init()
    {
        r.reset(new ReportsDb);
        const QString err = r->setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        tabs.reset(new QTabWidget);
        reports.reset(new QReports(tabs.get(), &r->db, nullptr, &r->user, &r->sink));
    }
    void cleanup()
    {
        reports.reset();
        tabs.reset();
        r.reset();
    }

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
        QCOMPARE(tabs->count(), 2);
        QVERIFY(tabs->currentWidget() != first);
        (reports.get()->*opener)();
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->currentWidget(), first);
        QSignalSpy visible(reports.get(), &QReports::visible);
        QVERIFY(reports->changetab(tabs->indexOf(first)));
        QCOMPARE(visible.size(), 1);
        QCOMPARE(visible.at(0), QVariantList({false, true}));
        QVERIFY(reports->closetab(tabs->indexOf(first)));
        QCOMPARE(tabs->count(), 1);
    }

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
        tabs->addTab(&other, "інше");
        QVERIFY(!reports->changetab(1));
        QVERIFY(!reports->closetab(1));
        tabs->removeTab(1);
    }

    void exportRouting_data()
    {
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<bool>("exported");
        QTest::newRow("z reports") << Opener(&QReports::ZReports) << true;
        QTest::newRow("articles") << Opener(&QReports::ArtReports) << true;
        QTest::newRow("receipts") << Opener(&QReports::ChekViewer) << false;
        QTest::newRow("on-line") << Opener(&QReports::StatOnLine) << false;
    }
    void exportRouting()
    {
        QFETCH(Opener, opener);
        QFETCH(bool, exported);
        QVERIFY(r->exec("INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,data_time) VALUES(1,1,1,NOW());\n"
                        "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,"
                        "name,count,price,summa,type,data_time) VALUES(1,1,1,1,1,1,1,'Хліб',1000,100,100,1,NOW())"));
        (reports.get()->*opener)();
        if (reports->zReport())
            reports->zReport()->load();
        if (reports->artReport())
            reports->artReport()->load();
        r->sink.clear();
        QTemporaryDir dir;
        const QString file = dir.filePath("r.csv");
        QCOMPARE(reports->export_to_csv("cp1251", file), exported);
        QCOMPARE(QFile::exists(file), exported);
        if (exported)
            QVERIFY(r->sink.shown().isEmpty());
        else
            QCOMPARE(r->sink.shown(),
                     QStringList({"1|Цей звіт не експортується в CSV: експортуються Z-звіти та звіт по товарах."}));
        // No current tab: nothing.
        tabs->clear();
        QVERIFY(!reports->export_to_csv(QString(), file));
    }
};

QTEST_MAIN(TestReportsSection)
#include "test_reports_section.moc"
