// A sale's journal write beside a running upload: writeChek latency (p50,
// p99, max) of receipts written while the sync worker's upload runs on its
// own connections, first with a prompt global COMMIT, then with every global
// COMMIT held 800 ms (as a Galera cluster holds it while a node leaves).
// The ratio of the two p99 shows whether a sale waits on the upload.
//   bench_salewait [--sales N]      (N=300 by default)
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <thread>

#include "base/qsyncbase.h"
#include "base/qsynccopy.h"
#include "modal.h"
#include "globalschema.h"
#include "qloadeduser.h"
#include "qsetting.h"
#include "registeremu.h"
#include "salereceipt.h"
#include "technics/qprint.h"
#include "testsupport.h"
#include "tillsettings.h"

namespace {

const char kGlobal[] = R"SQL(
SET FOREIGN_KEY_CHECKS=0;
INSERT INTO group_shop(id,name) VALUES (1,'default');
INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) VALUES (1,'a1','shop 1',1,1,0);
INSERT INTO kassa(id,id_shop,block) VALUES (1,1,0);
INSERT INTO users(id,login,pass,key_prem,name,surname,surname2,id_g_prem) VALUES (1,'u1',MD5('1'),'k1','N','S','S2',1);
INSERT INTO goods_shop(id_shop,id_goods,count_showroom,count_syllable) VALUES (1,1,100000000,0)
)SQL";

const char kLocal[] = R"SQL(
INSERT INTO fkassa(id,id_shop,group_shop,count_day_cycle) VALUES (1,1,1,1);
INSERT INTO ftax(id,pdv_proc,dod_proc) VALUES (1,2000,0),(2,2000,500),(3,700,0),(4,0,0),(5,0,0);
INSERT INTO fgoods(id,name,id_rules_goods) VALUES (1,'goods',1)
)SQL";

// Takes the samples by value, so sorting leaves the caller's vector unchanged. The index p × size
// is clamped to the last element. With 300 samples, p = 0.99 picks index 297, and p = 1.0 gives
// 300, clamped to 299, which is the maximum. Nanoseconds are divided by 1e6 to give milliseconds.
double pct(QVector<qint64> v, double p)
{
    std::sort(v.begin(), v.end());
    return double(v.at(qMin(v.size() - 1, int(p * v.size())))) / 1e6; // ms
}

// One phase's results: the nanoseconds of each writeChek call, the sales whose returned id was 0
// or UINT_MAX, and how many upload calls the uploader finished.
struct Phase {
    QVector<qint64> ns;
    int refused = 0;
    int uploads = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int sales = 300;
    const QStringList a = app.arguments();
    // Only "--sales N" is read, clamped to 20..100000, so a non-numeric N becomes 0 and then 20. A
    // trailing "--sales" with no value is ignored.
    for (int i = 1; i + 1 < a.size(); ++i)
        if (a[i] == "--sales")
            sales = qBound(20, a[i + 1].toInt(), 100000);

    zuvtest::TestDatabase global(QString(), 0), local(QString(), 1);
    if (!global.isOpen() || !local.isOpen()) {
        std::fprintf(stderr, "%s %s\n", qPrintable(global.error()), qPrintable(local.error()));
        return 1;
    }
    for (const GlobalSchema::Table &t : GlobalSchema::tables())
        if (!global.exec(t.create))
            return 1;
    QSqlDatabase l = local.db();
    if (!global.exec(kGlobal) || !GlobalSchema::seed(global.db()) || !QSyncBase::CreateLocalTable(nullptr, l, nullptr)
        || !local.exec(kLocal)) {
        std::fprintf(stderr, "set-up: %s %s\n", qPrintable(global.error()), qPrintable(local.error()));
        return 1;
    }
    zuvtest::RegisterEmulator reg;
    zuvtest::TempAppDir dir;
    dir.installCloak();
    qsetting set(nullptr, dir.path(), nullptr);
    zuvtest::pointSettings(set, &local, &global);
    set.kassa.idkass = 1;
    set.printer.nameDriver = "lanfiscal";
    set.printer.ip = "127.0.0.1";
    set.printer.ipPort = reg.port();
    set.weight.isUsed = false;
    zuvtest::modal::Recorder boxes;
    QObject receiver;
    // The sale writes on a connection of its own, separate from local.db().
    QSqlDatabase db = local.openExtra(local.name() + "_sale", "MYSQL_OPT_RECONNECT=1");
    // A shift id of 0 or UINT_MAX counts as failure, the same test used later for receipt ids.
    const unsigned shift = QSyncBase::setZOpen(nullptr, db, 1, 1, &receiver);
    if (shift == 0 || shift == UINT_MAX)
        return 1;
    QPrint print(nullptr, &set, nullptr);
    QLoadedUser user(nullptr, nullptr);
    user.idUser = 1;

    // The global COMMIT of the upload held for the second phase.
    std::atomic<int> holdMs{0};
    zuvsync::SyncTrace trace; // the upload thread's own
    // This hook runs only in the thread that calls setTrace(&trace), which is the uploader. holdMs
    // is atomic because the main thread sets it while that thread reads it.
    trace.beforeStep = [&](const QString &step) {
        if (step == QLatin1String("commit:global") && holdMs.load() > 0)
            QThread::msleep(ulong(holdMs.load()));
    };

    auto phase = [&](int hold) {
        Phase p;
        // Set before the uploader thread starts, so its first global COMMIT already uses this
        // phase's hold.
        holdMs = hold;
        std::atomic<bool> stop{false};
        std::atomic<int> uploads{0};
        std::thread uploader([&] {
            zuvsync::setTrace(&trace);
            for (int round = 0; !stop.load(); ++round) {
                // Connection names carry the hold and the round, so no two rounds or phases reuse
                // one.
                const QString ln = QString("w_l%1_%2").arg(hold).arg(round), gn = QString("w_g%1_%2").arg(hold).arg(round);
                {
                    // These handles live in an inner scope so they are destroyed before
                    // removeDatabase runs; otherwise Qt warns that the connection is still in use.
                    QSqlDatabase wl = zuvtest::openConnection(zuvtest::server(1), local.name(), ln);
                    QSqlDatabase wg = zuvtest::openConnection(zuvtest::server(0), global.name(), gn);
                    QSyncBase::SendFcheks(nullptr, wg, wl, 1, nullptr);
                    // Counts every call, whatever SendFcheks returned.
                    ++uploads;
                }
                QSqlDatabase::removeDatabase(ln);
                QSqlDatabase::removeDatabase(gn);
            }
        });
        // Receipts of one cancelled line: journalled in full, nothing to print.
        auto m = zuvtest::receiptModel(1, 2300, 0);
        QElapsedTimer t;
        for (int i = 0; i < sales; ++i) {
            // Only the writeChek call is timed; the 5 ms pause after it stays outside the
            // measurement.
            t.start();
            const unsigned id = QSyncBase::writeChek(nullptr, db, &receiver, &set, *m, print, &user, 0, 0, 0, 0, 0, 0,
                                                     false, 0, QString(), QString(), 0, 0, 0, 0, 0);
            p.ns << t.nsecsElapsed();
            if (id == 0 || id == UINT_MAX)
                ++p.refused;
            QThread::msleep(5);
        }
        stop = true;
        // Join waits for the current upload round to end, which in the held phase can include an
        // 800 ms COMMIT hold.
        uploader.join();
        p.uploads = uploads.load();
        return p;
    };
    // The prompt phase runs first and the held phase second, on the same sale connection and
    // shift.
    const Phase prompt = phase(0);
    const Phase held = phase(800);

    std::printf("%d sales per phase beside a running upload\n", sales);
    for (const auto &r : {std::make_pair("prompt global COMMIT", &prompt), std::make_pair("global COMMIT held 800 ms", &held)})
        std::printf("%-26s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  refused %d  upload calls %d\n", r.first,
                    pct(r.second->ns, 0.5), pct(r.second->ns, 0.99), pct(r.second->ns, 1.0), r.second->refused,
                    r.second->uploads);
    std::printf("ratio held / prompt: p99 %.2f\n", pct(held.ns, 0.99) / pct(prompt.ns, 0.99));
    // The exit status is nonzero if any sale in either phase was refused, whatever the latencies
    // were.
    return prompt.refused + held.refused == 0 ? 0 : 1;
}
