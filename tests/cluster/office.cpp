// The back office's side of the cluster test, in a process of its own (the
// two programs have classes of one name and never share a binary).
//
// Without arguments: reads shop 1's figures through the office's reports on
// the database given as ZUV_OFFICE_* (see zuvtest::giveDatabase), with
// causal reads, and prints
//   zreport=<turnover>|<receipts>   per row of the Z-report statement
//   viewer=<rows>                   receipts and Z reports in the viewer
//   zreports=<rows>                 shifts in the Z reports
//   sum=<text>                      the turnover of the sales by article
//   shown=<level>|<text>            per message the office showed
//
// With "post <seed> <count> <kass>": two offices, one on ZUV_OFFICE_* and one
// on ZUV_OFFICE2_*, each post count goods movements (admissions, moves and
// sales of goods 1 and 2, and now and then a shift closing, picked by the
// seed) at once on shop 1's office desk kass, with random pauses before and
// inside each posting, and it prints
//   ok=<office>|<kind>|<number>|<goods>|<hall>|<store>|<cash>|<attempts>
//   not=<office>|<kind>|<status>|<error>
// per posting: what a posting that went through changed (thousandths,
// kopecks), or why one did not. Each office waits for the server as the
// office does, at most its default MYSQL/TIMEOUT_MS per statement: a
// statement the cluster holds longer is stopped and its posting told failed.
//
// With "stamps": the office makes its change table as at its login and
// prints made=<0|1>.
//
// With "import <name> <barcode>": the office on ZUV_OFFICE_* with the read
// time-out of MYSQL/TIMEOUT_MS 2000 imports a price list of one new goods
// item and prints
//   added=<count>                   the new goods the import says it stored
//   shown=<level>|<text>            per message the office showed
//
// With "write <kind>": the same office makes one write of kind: "alone" (a
// new goods group 90 sent as one statement, outside a transaction), "kass"
// (cash desk 20 moved to shop 4 in the equipment dialog), "client" (client
// card 3000000001 named "Hung client"), "discount" (discount level "Hung
// discount" added), "link" (goods item 90 linked to shop 1), and prints
//   done=<0|1>                      whether the office told it done
//   shown=<level>|<text>            per message the office showed
#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "goodslink.h"
#include "managment/goodspostings.h"
#include "managment/qmangoods.h"
#include "qsqlrun.h"
#include "msgsink.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "qupdatebd.h"
#include "reports/qartreport.h"
#include "reports/qchekviewer.h"
#include "reports/qreportquery.h"
#include "reports/qreports.h"
#include "reports/qzreport.h"
#include "setting/setting.h"
#include "tab_table/pricecsv.h"
#include "tab_table/qaddedtcln.h"
#include "tab_table/qtabdiscount.h"
#include "tab_table/qtabkass.h"
#include "testsupport.h"

namespace {

// The office's default read time-out.
const int kOfficeTimeoutMs = 60000;

// One office's postings; its lines of output.
QStringList postAsOffice(int office, quint32 seed, int count, qint64 kass, const QLoadedUser *user)
{
    const QString prefix = office == 1 ? "ZUV_OFFICE" : "ZUV_OFFICE2";
    const QString name = "office" + QString::number(office);
    QStringList out;
    {
        QString error;
        QSqlDatabase db =
            zuvtest::openGivenDatabase(prefix, name, &error, setting::mysqlOptions(kOfficeTimeoutMs, true));
        if (!db.isOpen())
            return {QString("not=%1|connect|0|%2").arg(office).arg(error)};
        QRandomGenerator rng(seed * 100 + quint32(office));
        auto pause = [&rng](int upTo) { QThread::msleep(rng.bounded(upTo + 1)); };
        GoodsPostings p(db, user, nullptr);
        p.setDesk({1, kass, 1});
        p.onNumbersTaken = [&] { pause(15); };
        p.onShiftLocked = [&] { pause(15); };
        const QDateTime when = QDateTime::currentDateTime();
        for (int i = 0; i < count; ++i) {
            pause(20);
            // now and then the shop chosen again in the window: its open
            // shift is looked up afresh inside the posting
            if (rng.bounded(3) == 0)
                p.setShift(0);
            const int pick = rng.bounded(16);
            const qint64 goods = 1 + rng.bounded(2);
            const qint64 qty = (1 + rng.bounded(5)) * 1000;
            GoodsPostings::Outcome o;
            QString kind;
            qint64 hall = 0, store = 0, cash = 0;
            if (pick < 7) {
                kind = "admission";
                store = qty;
                o = p.postAdmission({"2", {{goods, QString(), true, qty, qty}}, when});
            } else if (pick < 11) {
                kind = "move";
                hall = qty;
                store = -qty;
                o = p.postMoves({{goods, QString(), 0, 0, qty, true}}, when);
            } else if (pick == 15) {
                kind = "closing";
                o = p.postShiftClosing({0, 0, 0, 0, 0, 0, when});
            } else {
                kind = "sale";
                hall = -qty;
                cash = qty; // 10.00 a piece
                GoodsPostings::Sale s;
                s.lines << GoodsPostings::SaleLine{goods, QString(), qty, 1000, cash, 0, 1, false, true, 1};
                s.pay = {cash, cash, 0, 0, 0};
                s.when = when;
                o = p.postSale(s);
            }
            if (o.ok())
                out << QString("ok=%1|%2|%3|%4|%5|%6|%7|%8")
                           .arg(office).arg(kind).arg(o.number).arg(goods).arg(hall).arg(store).arg(cash)
                           .arg(o.attempts);
            else
                out << QString("not=%1|%2|%3|%4")
                           .arg(office).arg(kind).arg(int(o.status))
                           .arg(QString(o.message + " " + o.lastError().text()).simplified());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

int post(quint32 seed, int count, qint64 kass)
{
    QLoadedUser user(nullptr, nullptr);
    user.permis[PERM_MAN_SALE] = PL_FULL;
    user.idUser = 1;
    user.lstGroup = QStringList{"2"}; // shop 1's group
    QStringList a, b;
    std::thread first([&] { a = postAsOffice(1, seed, count, kass, &user); });
    std::thread second([&] { b = postAsOffice(2, seed, count, kass, &user); });
    first.join();
    second.join();
    printf("%s\n", qPrintable((a + b).join('\n')));
    // Qt's teardown after two threads' connections has been seen spinning in
    // QtSql's clean-up for good; what the offices were told is out already.
    std::fflush(stdout);
    std::_Exit(0);
}

// Connects as the office, runs act and prints its first line, then every
// message the office showed.
int asOffice(const std::function<QString(QSqlDatabase &, MsgWidget &)> &act)
{
    QString error;
    QSqlDatabase db = zuvtest::openGivenDatabase("ZUV_OFFICE", "office", &error, setting::mysqlOptions(2000, true));
    if (!db.isOpen()) {
        fprintf(stderr, "cannot connect: %s\n", qPrintable(error));
        return 1;
    }
    MsgWidget sink;
    QStringList out{act(db, sink)};
    for (const QString &m : sink.shown())
        out << "shown=" + m;
    printf("%s\n", qPrintable(out.join('\n')));
    return 0;
}

// The change table, as the office's login makes it (every import stamps it).
int stamps()
{
    return asOffice([](QSqlDatabase &db, MsgWidget &sink) {
        return QUpdateBD::create(db.databaseName(), db, &sink) ? QStringLiteral("made=1") : QStringLiteral("made=0");
    });
}

int import(const QString &name, const QString &barcode)
{
    return asOffice([&](QSqlDatabase &db, MsgWidget &sink) {
        const PriceCsv::Counts c =
            PriceCsv::importData(db, &sink, (name + ";" + barcode + ";30\n").toUtf8(), nullptr, ';', '\n');
        return "added=" + QString::number(c.added);
    });
}

// One write of kind through the office's own code on db; whether it was told done.
bool writeOnce(const QString &kind, QSqlDatabase &db, MsgWidget &sink)
{
    QLoadedUser user(nullptr, nullptr);
    user.permis[PERM_TAB_KASS] = PL_FULL;
    user.permis[PERM_MAN_GOODS] = PL_FULL;
    user.lstGroup = QStringList{"2"}; // shops 1 and 4
    if (kind == "alone") {
        QSqlQuery q(db);
        return SqlRun::run(q, "INSERT INTO group_goods(id,name) VALUES(90,'Hung alone')", &sink);
    }
    if (kind == "kass") {
        QTabKass tab(&db, &user, &sink, nullptr, nullptr);
        QString id = QStringLiteral("20");
        QString select;
        QAddEdtKass dialog(&tab, &db, &id, select, &sink, nullptr, 0);
        auto *shop = dialog.findChild<QComboBox *>("cb_shop");
        shop->setCurrentIndex(shop->findText("Hung shop"));
        if (shop->currentText() != "Hung shop")
            return false;
        dialog.setResult(0);
        dialog.btok();
        return dialog.result() == 1;
    }
    if (kind == "client") {
        ClientEdit c;
        c.id = 3000000001u;
        c.block = QStringLiteral("Ні");
        c.name = QStringLiteral("Hung client");
        return clientcards::updateCard(db, &sink, c);
    }
    if (kind == "discount") {
        QString id;
        return discountlevels::save(db, &sink, {"", "Hung discount", 700, 0, "Ні", "Ні"}, QString(), &id);
    }
    if (kind == "link")
        return zuvtest::tickGoodsInShop(db, &user, &sink, "вул. О'Брайена, 1", "Hung goods");
    return false;
}

int write(const QString &kind)
{
    return asOffice([&](QSqlDatabase &db, MsgWidget &sink) {
        return QString("done=%1").arg(int(writeOnce(kind, db, sink)));
    });
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "post") == 0)
        return post(QByteArray(argv[2]).toUInt(), QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toLongLong());
    if (argc == 3 && qstrcmp(argv[1], "write") == 0)
        return write(QString::fromUtf8(argv[2]));
    if (argc == 2 && qstrcmp(argv[1], "stamps") == 0)
        return stamps();
    if (argc == 4 && qstrcmp(argv[1], "import") == 0)
        return import(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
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
