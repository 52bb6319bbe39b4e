// The back office's side of the cluster test, in a process of its own (the
// two programs have classes of one name and never share a binary): reads
// shop 1's figures through the office's reports on the database given as
// ZUV_OFFICE_* (see zuvtest::giveDatabase), with causal reads, and prints
//   zreport=<turnover>|<receipts>   per row of the Z-report statement
//   viewer=<rows>                   receipts and Z reports in the viewer
//   zreports=<rows>                 shifts in the Z reports
//   sum=<text>                      the turnover of the sales by article
//   shown=<level>|<text>            per message the office showed
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <cstdio>

#include "msgsink.h"
#include "qloadeduser.h"
#include "reports/qartreport.h"
#include "reports/qchekviewer.h"
#include "reports/qreportquery.h"
#include "reports/qreports.h"
#include "reports/qzreport.h"
#include "testsupport.h"

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString error;
    QSqlDatabase db = zuvtest::openGivenDatabase("ZUV_OFFICE", "office", &error);
    if (!db.isOpen()) {
        fprintf(stderr, "cannot connect: %s\n", qPrintable(error));
        return 1;
    }
    QSqlQuery(db).exec("SET SESSION wsrep_sync_wait=1");
    // the reports read on connections of their own: causal there too
    QSqlQuery(db).exec("SET GLOBAL wsrep_sync_wait=1");
    // A report's rows come in from a pool thread.
    auto settled = [](QObject *report) {
        QElapsedTimer t;
        t.start();
        auto running = [report] {
            for (const QReportQuery *q : report->findChildren<QReportQuery *>())
                if (q->isRunning())
                    return true;
            return false;
        };
        while (running() && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    QStringList out;
    for (const QString &row : zuvtest::rowsOf(db, QZReport::selectPart(true) + "WHERE z_zvit.id_shop=1"))
        out << "zreport=" + row.section('|', 3, 3) + "|" + row.section('|', 6, 6);
    QLoadedUser office(nullptr, nullptr);
    office.lstGroup = QStringList{"2"}; // shop 1's group
    MsgWidget sink;
    QTabWidget tabs;
    QReports reports(&tabs, &db, nullptr, &office, &sink);
    reports.ChekViewer();
    reports.chekViewer()->load();
    settled(reports.chekViewer());
    out << "viewer=" + QString::number(reports.chekViewer()->list()->rowCount());
    reports.ZReports();
    reports.zReport()->load();
    settled(reports.zReport());
    out << "zreports=" + QString::number(reports.zReport()->findChild<QTableView *>("tv_reports")->model()->rowCount());
    reports.ArtReports();
    reports.artReport()->load();
    settled(reports.artReport());
    out << "sum=" + reports.artReport()->findChild<QLineEdit *>("le_sum_cost")->text();
    for (const QString &m : sink.shown())
        out << "shown=" + m;
    printf("%s\n", qPrintable(out.join('\n')));
    return 0;
}
