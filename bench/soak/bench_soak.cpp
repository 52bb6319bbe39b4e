// Fault soak of the till: N sales through the real journal writer, printer
// binding and `lanfiscal` driver against our register emulator, with the
// journal upload running beside them, while faults are thrown in at random:
// the register answering an error, answering after the driver's time-out or
// dropping its reply after registering; the till process killed (SIGKILL)
// and started again; the global server stopped and started during uploads.
// Afterwards the register's journal, the till's journal and log, global
// `cheks` and the stock are compared. Loopback only; stops by itself.
//   bench_soak [--sales N] [--seed S]     (N=1000 by default)
// The till runs as this program with --till in a copied application folder.
#include <QApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QSqlError>
#include <QThread>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlQuery>
#include <atomic>
#include <climits>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "base/qsyncbase.h"
#include "boxrecorder.h"
#include "catalogue.h"
#include "dbcharset.h"
#include "globalschema.h"
#include "qloadeduser.h"
#include "qlogger.h"
#include "qsetting.h"
#include "registeremu.h"
#include "salereceipt.h"
#include "technics/qprint.h"
#include "testsupport.h"

namespace {

const int kKass = 7;             // cash desk 7 of shop 1 in the sync tests' catalogue
const qint64 kStock = 100000000; // thousandths per goods item in the hall
const int kPrice[3] = {0, 2300, 4900};
const int kReplyTimeoutMs = 300; // the driver's; a late answer comes after 2x

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// ---------------------------------------------------------------- the till

// Uploads the journal as the send loop does, until told to stop.
void uploadLoop(qsetting *set, std::atomic<bool> *stop)
{
    for (int round = 0; !stop->load(); ++round) {
        const QString l = QString("up_l%1").arg(round), g = QString("up_g%1").arg(round);
        {
            QSqlDatabase local, global;
            if (QSyncBase::connectLocalBD(nullptr, local, l, set, nullptr)
                && QSyncBase::connectGlobalBD(nullptr, global, g, set, nullptr))
                QSyncBase::SendFcheks(nullptr, global, local, unsigned(kKass), nullptr);
        }
        QSqlDatabase::removeDatabase(l);
        QSqlDatabase::removeDatabase(g);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Commands on standard input, one answer line each on standard output:
//   SELL goods qty   "DONE number" or "FAIL"
//   DRAIN            "DRAINED n" once nothing is left to upload (n unsent)
//   Z                "Z id"
//   QUIT
int tillMain()
{
    const QString dir = QCoreApplication::applicationDirPath();
    QLogger log(dir + "/zuvf.log", true, QLogger::LOG_WARNING);
    qsetting set(&log, dir, nullptr);
    zuvtest::BoxRecorder boxes; // the cashier acknowledges every box
    QObject receiver;
    // As the cash desk's start does: a receipt cut off by the last stop is named.
    QSyncBase::checkUnfinishedChek(&log, &set, &receiver);
    QSqlDatabase local;
    if (!QSyncBase::connectLocalBD(&log, local, "till", &set, &receiver))
        return 1;
    QMutex runFlag;
    QMutexLocker held(&runFlag); // held: the sync is never asked to stop
    // The first start copies the catalogue (the global server is up then).
    for (;;) {
        QSqlQuery q(local);
        if (q.exec("SELECT COUNT(*) FROM fgoods") && q.next() && q.value(0).toInt() > 0)
            break;
        if (!QSyncBase::SyncTable(&log, &set, &receiver, &runFlag))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (QSyncBase::isZOpen(&log, local, &receiver) <= 0) {
        const unsigned z = QSyncBase::setZOpen(&log, local, 1, 1, &receiver);
        if (z == 0 || z == UINT_MAX)
            return 1;
    }
    QLoadedUser user(nullptr, nullptr);
    user.idUser = 1;
    QPrint print(&log, &set, nullptr);
    std::atomic<bool> stop{false};
    std::thread uploader(uploadLoop, &set, &stop);
    say("READY");
    std::string line;
    int code = 0;
    while (std::getline(std::cin, line)) {
        const QStringList a = QString::fromStdString(line).split(' ');
        if (a.value(0) == "SELL") {
            const uint goods = a.value(1).toUInt();
            const int qty = a.value(2).toInt();
            auto m = zuvtest::receiptModel(goods, kPrice[goods], qty);
            const int sum = int(zuvtest::lineCost(kPrice[goods], qty));
            const unsigned id = QSyncBase::writeChek(&log, local, &receiver, &set, *m, print, &user, 0, 0, 0, sum, 0, 0,
                                                     false, sum, QString(), QString(), sum, 0, 0, 0, 0);
            // A refusal says the cashier's last box, on one line.
            const QString box = boxes.take().join(" / ").replace('\n', ' ');
            say(id == 0 || id == UINT_MAX ? "FAIL " + box.toUtf8() : "DONE " + QByteArray::number(id));
        } else if (a.value(0) == "DRAIN") {
            int left = -1;
            for (int i = 0; i < 3000 && left != 0; ++i) {
                left = QSyncBase::isNotSend(&log, local, &receiver);
                if (left != 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            say("DRAINED " + QByteArray::number(left));
        } else if (a.value(0) == "Z") {
            say("Z " + QByteArray::number(QSyncBase::closZZvit(&log, local, &user, print, &receiver)));
        } else {
            break;
        }
    }
    stop = true;
    uploader.join();
    return code;
}

// ---------------------------------------------------------------- the soak

// A private global server of our own: it is stopped and started again.
class GlobalServer
{
public:
    explicit GlobalServer(const QString &dir) : m_dir(dir) {}
    ~GlobalServer() { script({"stop", m_dir}); }
    bool start()
    {
        const QString out = script({"start", m_dir, m_port ? QString::number(m_port) : QString()});
        const QRegularExpressionMatch m = QRegularExpression("ZUV_DB_PORT=(\\d+)").match(out);
        if (m.hasMatch())
            m_port = m.captured(1).toInt();
        return m.hasMatch();
    }
    void stop() { script({"stop", m_dir}); }
    int port() const { return m_port; }

private:
    QString script(QStringList args)
    {
        args.removeAll(QString());
        QProcess p;
        p.start("bash", QStringList{QStringLiteral(ZUV_SOURCE_DIR "/scripts/dbserver.sh")} + args);
        p.waitForFinished(120000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    QString m_dir;
    int m_port = 0;
};

// The till program, started in its application folder and talked to by lines.
class TillProcess
{
public:
    explicit TillProcess(const QString &dir) : m_dir(dir) {}
    ~TillProcess() { quit(); }
    bool start()
    {
        m_p.setProgram(m_dir + "/bench_soak");
        m_p.setArguments({"--till"});
        m_p.setWorkingDirectory(m_dir);
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start();
        return m_p.waitForStarted(10000) && read(120000) == "READY";
    }
    // Sends a command; its answer line, empty when none came in time.
    QString ask(const QByteArray &cmd, int timeoutMs = 60000)
    {
        send(cmd);
        return read(timeoutMs);
    }
    void send(const QByteArray &cmd)
    {
        m_p.write(cmd + '\n');
        m_p.waitForBytesWritten(1000);
    }
    QString read(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!m_p.canReadLine()) {
            if (m_p.state() != QProcess::Running || t.elapsed() > timeoutMs)
                return QString();
            m_p.waitForReadyRead(50);
        }
        return QString::fromUtf8(m_p.readLine()).trimmed();
    }
    void kill()
    {
        m_p.kill(); // SIGKILL
        m_p.waitForFinished(5000);
    }
    void quit()
    {
        if (m_p.state() == QProcess::NotRunning)
            return;
        send("QUIT");
        if (!m_p.waitForFinished(10000))
            kill();
    }

private:
    QString m_dir;
    QProcess m_p;
};

bool seedGlobal(int port, QString *error)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "seed");
        db.setHostName("127.0.0.1");
        db.setPort(port);
        db.setUserName("zuv");
        db.setPassword("zuv");
        ok = DbCharset::open(db, error);
        QSqlQuery q(db);
        QStringList sql{"CREATE DATABASE IF NOT EXISTS zuv CHARACTER SET utf8mb4", "USE zuv"};
        for (const GlobalSchema::Table &t : GlobalSchema::tables())
            sql << QString::fromLatin1(t.create);
        sql << "SET FOREIGN_KEY_CHECKS=0";
        sql << synctest::catalogueSql().split(";\n", Qt::SkipEmptyParts);
        sql << QString("UPDATE goods_shop SET count_showroom=%1 WHERE id_shop=1").arg(kStock);
        for (const QString &s : sql) {
            if (ok && !q.exec(s)) {
                *error = s.left(80) + "\n" + q.lastError().text();
                ok = false;
            }
        }
        // The rows every global database starts with, from the schema creator.
        ok = ok && GlobalSchema::seed(db, error);
    }
    QSqlDatabase::removeDatabase("seed");
    return ok;
}

// The till's application folder: this program, the password library, the
// printer driver and ZUV.ini aimed at the local database, the global server
// and the register.
bool prepareTill(zuvtest::TempAppDir &app, const zuvtest::TestDatabase &local, int globalPort, int registerPort)
{
    const QString self = QCoreApplication::applicationFilePath();
    if (!app.installCloak() || !QFile::copy(self, app.filePath("bench_soak")) || !QDir(app.path()).mkpath("printer")
        || !QFile::copy(QFileInfo(self).absolutePath() + "/printer/lanfiscal.so", app.filePath("printer/lanfiscal.so")))
        return false;
    {
        qsetting s(nullptr, app.path(), nullptr);
        const zuvtest::ServerInfo &i = local.serverInfo();
        s.mysqlLocal.ip = i.host;
        s.mysqlLocal.port = i.port;
        s.mysqlLocal.login = i.user;
        s.mysqlLocal.password = i.password;
        s.mysqlLocal.nameBase = local.name();
        s.mysqlGlobal.priorytyIp = "127.0.0.1";
        s.mysqlGlobal.priorytyPort = globalPort;
        s.mysqlGlobal.timeoutPrioryty = 300;
        s.mysqlGlobal.rezervIp.clear();
        s.mysqlGlobal.login = "zuv";
        s.mysqlGlobal.password = "zuv";
        s.mysqlGlobal.nameBase = "zuv";
        s.kassa.idkass = kKass;
        s.weight.isUsed = false;
        s.printer.nameDriver = "lanfiscal";
        s.printer.ip = "127.0.0.1";
        s.printer.ipPort = registerPort;
        s.WriteSetting(s.settingsPath);
    }
    QSettings ini(app.iniPath(), QSettings::IniFormat);
    ini.setValue("F_PRINTER/REPLY_TIMEOUT_MS", kReplyTimeoutMs);
    ini.sync();
    return ini.status() == QSettings::NoError;
}

int fail(const QString &why)
{
    std::fprintf(stderr, "soak: %s\n", qPrintable(why));
    return 1;
}

int soakMain(int sales, quint32 seed)
{
    QElapsedTimer clock;
    clock.start();
    QRandomGenerator rnd(seed);
    zuvtest::TestDatabase local(QString(), 1);
    if (!local.isOpen())
        return fail("local database: " + local.error());
    QTemporaryDir serverDir;
    GlobalServer global(serverDir.path() + "/global");
    if (!global.start())
        return fail("the global server did not start");
    QString error;
    if (!seedGlobal(global.port(), &error))
        return fail("global schema: " + error);
    zuvtest::RegisterEmulator reg;
    if (!reg.isRunning())
        return fail("register emulator: " + reg.error());
    zuvtest::TempAppDir app;
    if (!prepareTill(app, local, global.port(), reg.port()))
        return fail("the till's folder could not be prepared");
    auto till = std::make_unique<TillProcess>(app.path());
    if (!till->start())
        return fail("the till did not start");

    // Each fault at least once early on, then at random.
    enum Fault { None, Error, Late, Drop, Kill, ServerStop };
    const QHash<int, Fault> fixed{{3, Error}, {6, Late}, {9, Drop}, {12, Kill}, {15, ServerStop}};
    int faults[6] = {};
    int failed = 0, done = 0, killed = 0, killedIdle = 0, serverDownFor = 0;
    QHash<uint, int> refusedUnregistered; // receipt number -> error answers
    for (int i = 0; i < sales; ++i) {
        Fault f = fixed.value(i, None);
        if (f == None && i > 20) {
            const int r = int(rnd.bounded(1000));
            f = r < 30 ? Error : r < 50 ? Late : r < 80 ? Drop : r < 110 ? Kill : r < 118 ? ServerStop : None;
        }
        if (f == ServerStop && serverDownFor > 0)
            f = None;
        ++faults[f];
        if (f == ServerStop) {
            global.stop();
            serverDownFor = 5 + int(rnd.bounded(10));
        }
        if (f == Error) {
            // Its refusal names the next number too, though nothing was registered.
            ++refusedUnregistered[local.scalar("SELECT IFNULL(MAX(id_chek),1)+1 FROM fcheks").toUInt()];
            reg.set("error {\"e\":\"11\"}");
        }
        else if (f == Late)
            reg.set(QString("delay %1").arg(2 * kReplyTimeoutMs));
        else if (f == Drop)
            reg.set("drop");
        const uint goods = 1 + uint(i % 2);
        const QByteArray cmd = "SELL " + QByteArray::number(goods) + ' ' + QByteArray::number(1000 * (1 + i % 3));
        // SIGKILL within maxMs and a new start, as after a power cut.
        auto killAndRestart = [&](int maxMs) {
            QThread::msleep(rnd.bounded(maxMs));
            till->kill();
            till = std::make_unique<TillProcess>(app.path());
            return till->start();
        };
        if (f == Kill && i > 20 && rnd.bounded(3) == 0) {
            // Killed between sales, while only the upload works; the sale follows.
            ++killedIdle;
            if (!killAndRestart(40))
                return fail("the till did not start again");
            f = None;
        }
        if (f == Kill) {
            till->send(cmd);
            ++killed;
            if (!killAndRestart(60))
                return fail("the till did not start again");
        } else {
            const QString answer = till->ask(cmd);
            if (answer.startsWith("DONE"))
                ++done;
            else if (answer.startsWith("FAIL")) {
                ++failed;
                if (f == None)
                    std::fprintf(stderr, "soak: sale %d refused without a fault: %s\n", i, qPrintable(answer));
            }
            else
                return fail("no answer from the till to " + cmd);
        }
        reg.set("normal");
        if (serverDownFor > 0 && --serverDownFor == 0 && !global.start())
            return fail("the global server did not start again");
    }
    if (serverDownFor > 0 && !global.start())
        return fail("the global server did not start again");
    // The shift closes into z_zvit; the upload drains.
    if (!till->ask("DRAIN", 90000).startsWith("DRAINED 0"))
        return fail("the upload did not drain");
    const QString z = till->ask("Z");
    if (z == "Z 0" || z == QString("Z %1").arg(UINT_MAX) || !z.startsWith("Z "))
        return fail("the Z report failed: " + z);
    if (!till->ask("DRAIN", 90000).startsWith("DRAINED 0"))
        return fail("the upload did not drain after Z");
    till.reset();

    // ---- comparison
    QHash<uint, int> registered; // receipt number -> documents on the register
    int registerDocs = 0, zDocs = 0;
    const QRegularExpression numberRe("### №(\\d+)");
    for (const QJsonObject &d : reg.journal()) {
        if (d.value("kind").toString() == "Z")
            ++zDocs;
        if (d.value("kind").toString() != "F")
            continue;
        ++registerDocs;
        const QRegularExpressionMatch m = numberRe.match(d.value("body").toString());
        registered[m.captured(1).toUInt()] += 1;
    }
    QHash<uint, int> named; // receipt number -> LOG_CRITICAL lines naming it
    {
        QFile logFile(app.filePath("zuvf.log"));
        logFile.open(QIODevice::ReadOnly);
        const QRegularExpression re("Чек №(\\d+)");
        for (const QString &l : QString::fromLocal8Bit(logFile.readAll()).split('\n'))
            if (l.startsWith("CRITICAL"))
                if (const QRegularExpressionMatch m = re.match(l); m.hasMatch())
                    named[m.captured(1).toUInt()] += 1;
    }
    QSqlDatabase gdb = QSqlDatabase::addDatabase("QMYSQL", "cmp");
    gdb.setHostName("127.0.0.1");
    gdb.setPort(global.port());
    gdb.setUserName("zuv");
    gdb.setPassword("zuv");
    gdb.setDatabaseName("zuv");
    if (!DbCharset::open(gdb, &error))
        return fail(error);
    const QString records = "SELECT id_chek,id_position,id_type,id_good_cln_slujb,count,summa FROM %1 WHERE id_type=1 %2"
                            "ORDER BY id_chek,id_position";
    const QStringList journal = local.rows(records.arg("fcheks", ""));
    const QStringList server = zuvtest::rowsOf(gdb, records.arg("cheks", QString("AND id_kass=%1 ").arg(kKass)));
    QList<uint> journalled;
    qint64 sold[3] = {0, 0, 0};
    for (const QString &r : journal) {
        const QStringList c = r.split('|');
        if (journalled.isEmpty() || journalled.last() != c[0].toUInt())
            journalled << c[0].toUInt();
        sold[c[3].toInt() % 3] += c[4].toLongLong();
    }
    int problems = 0;
    auto check = [&problems](bool ok, const QString &what) {
        if (!ok) {
            ++problems;
            std::fprintf(stderr, "soak: MISMATCH %s\n", qPrintable(what));
        }
    };
    check(server == journal, QString("global cheks (%1 rows) differ from the journal (%2 rows)")
                                 .arg(server.size()).arg(journal.size()));
    for (int g : {1, 2}) {
        const QStringList left = zuvtest::rowsOf(
            gdb, QString("SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=%1").arg(g));
        check(left == QStringList{QString::number(kStock - sold[g])},
              QString("stock of goods %1: %2, expected %3").arg(g).arg(left.join(',')).arg(kStock - sold[g]));
    }
    check(zuvtest::rowsOf(gdb, QString("SELECT COUNT(*) FROM z_zvit WHERE id_kass=%1").arg(kKass)) == QStringList{"1"},
          "no shift in z_zvit");
    check(zDocs == 1, "the register holds no Z report");
    int lostNamed = 0, lostSilent = 0;
    QSet<uint> numbers(journalled.begin(), journalled.end());
    for (auto it = registered.cbegin(); it != registered.cend(); ++it)
        numbers.insert(it.key());
    for (uint n : numbers) {
        const bool inJournal = journalled.contains(n);
        check(!inJournal || registered.value(n) > 0, QString("receipt %1 journalled but not registered").arg(n));
        const int extra = registered.value(n) - (inJournal ? 1 : 0);
        if (extra <= 0)
            continue;
        const int told = qMin(extra, named.value(n) - refusedUnregistered.value(n));
        lostNamed += told;
        lostSilent += extra - told;
    }
    check(lostSilent == 0, QString("%1 registered receipts neither journalled nor named at CRITICAL").arg(lostSilent));
    check(journalled.size() == QSet<uint>(journalled.begin(), journalled.end()).size(), "a receipt journalled twice");

    std::printf("soak: %d sales (seed %u) in %.1f s\n", sales, seed, clock.elapsed() / 1000.0);
    std::printf("  faults: %d error answers, %d late answers, %d dropped replies, %d till kills, %d server stops\n",
                faults[Error], faults[Late], faults[Drop], faults[Kill], faults[ServerStop]);
    std::printf("  till answers: %d journalled, %d refused (cashier told); %d sales cut off by a kill, %d kills "
                "between sales\n", done, failed, killed, killedIdle);
    std::printf("  register: %d receipts, %d Z report(s)\n", registerDocs, zDocs);
    std::printf("  journal: %d receipts (%d records), global cheks: %d records\n", int(journalled.size()),
                int(journal.size()), int(server.size()));
    std::printf("  registered but not journalled: %d, every one named at CRITICAL: %d, silent: %d\n",
                lostNamed + lostSilent, lostNamed, lostSilent);
    std::printf("  stock sold: goods 1 %lld, goods 2 %lld thousandths\n", sold[1], sold[2]);
    std::printf("soak: %s\n", problems == 0 ? "OK" : "FAILED");
    gdb.close();
    return problems == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.contains("--till"))
        return tillMain();
    int sales = 1000;
    quint32 seed = quint32(QDateTime::currentMSecsSinceEpoch());
    for (int i = 1; i + 1 < a.size(); ++i) {
        if (a[i] == "--sales")
            sales = qBound(20, a[i + 1].toInt(), 100000);
        else if (a[i] == "--seed")
            seed = a[i + 1].toUInt();
    }
    return soakMain(sales, seed);
}
