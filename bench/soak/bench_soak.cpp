// Fault soak of the till: N sales through the real journal writer, printer
// binding and `lanfiscal` driver against our register emulator, with the
// journal upload running beside them, while faults are thrown in at random:
// the register answering an error, answering after the driver's time-out or
// dropping its reply after registering; the till process killed (SIGKILL)
// and started again; the till's own MariaDB killed (SIGKILL) by the till
// itself once the register holds the receipt and before its local COMMIT,
// and started again 2.4-5.1 s later; the till's disk full; the global server
// stopped and started during uploads, or with --galera a three-node Galera
// cluster under two tills whose nodes are killed and rejoin. Some sales on
// the bonus card pay a quarter with its bonus, some others by bank card.
// Afterwards each register's journal, each till's journal and log, global
// `cheks`, the stock and every client's total and bonus balance (start +
// earned - paid, counted from the tills' journals) are compared, and the
// tills' logs are searched for the bank card's digits and code. Loopback
// only; stops by itself.
//   bench_soak [--sales N] [--seed S] [--galera] [--keep DIR]
// (N=1000 by default). --keep leaves the databases (stopped), the tills'
// folders with their logs and the registers' journals in DIR for an outside
// count. The till runs as this program with --till in its application folder.
#include <QApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QSqlError>
#include <QThread>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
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

#include <csignal>

#include "base/pendingchek.h"
#include "base/qsyncbase.h"
#include "base/qsynccopy.h"
#include "modal.h"
#include "dbserver.h"
#include "galeracluster.h"
#include "catalogue.h"
#include "dbcharset.h"
#include "globalschema.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qlogger.h"
#include "qsetting.h"
#include "registeremu.h"
#include "salereceipt.h"
#include "technics/qprint.h"
#include "testsupport.h"

namespace {

const int kKassA = 7, kKassB = 9; // cash desks of shop 1 (7 is in the sync tests' catalogue)
const qint64 kStock = 100000000; // thousandths per goods item in the hall
const int kPrice[3] = {0, 2300, 4900};
const int kReplyTimeoutMs = 1000; // the driver's; a late answer comes after 2x
// Cards of the sales: a 5 % discount card and a bonus card (1 % accrued),
// both of a fixed level; their totals and bonus are checked on the server.
// The bonus card's balance covers every quarter a long soak spends.
const uint kDiscountCard = 2500000010u, kBonusCard = 2500000027u;
const qint64 kBonusStart = 100000000;
// The bank card's digits (rare enough never to stand in a log by chance)
// and the authorisation code of the sales paid by card: the register gets
// them, no log of the till shows them.
const QString kBankCard = QStringLiteral("54178093"), kAuthCode = QStringLiteral("RC7Q5Z2");

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// ---------------------------------------------------------------- the till

// Stands in for the till's window: the messages posted to it are written to
// a file in the till's folder (a failed soak keeps it), one line each, with
// the time and who posted. The owner's thread delivers them with deliver().
class MessageFile : public QObject
{
public:
    MessageFile(const QString &path, const QString &who) : m_file(path), m_who(who)
    {
        m_file.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    void deliver() { QCoreApplication::sendPostedEvents(this, 0); }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QMessEvent::EventType)
            return QObject::event(e);
        const auto *m = static_cast<QMessEvent *>(e);
        if (m->level != QMessEvent::MSG_DEBUG) {
            const QString line = QString("%1 %2 %3 %4 (%5)\n")
                                     .arg(QDateTime::currentDateTime().toString("hh:mm:ss.zzz"), m_who)
                                     .arg(int(m->level))
                                     .arg(QString(m->text).replace('\n', " / "), m->place);
            m_file.write(line.toUtf8());
            m_file.flush();
        }
        return true;
    }

private:
    QFile m_file;
    QString m_who;
};

// Uploads the journal as the send loop does, until told to stop; a printed
// receipt left pending is journalled first, as the worker's cycle does.
// The upload logs and reports as the worker's does: a receipt it holds back
// is named in the till's log.
// How the upload goes, for a drain that does not end: its rounds so far and
// when the last one ended.
struct UploadState {
    std::atomic<int> rounds{0};
    std::atomic<qint64> lastEnd{0}; // ms since the epoch
};

void uploadLoop(QLogger *log, qsetting *set, std::atomic<bool> *stop, UploadState *state)
{
    MessageFile receiver(QCoreApplication::applicationDirPath() + "/messages.txt", "upload");
    for (int round = 0; !stop->load(); ++round) {
        const QString l = QString("up_l%1").arg(round), g = QString("up_g%1").arg(round);
        {
            QSqlDatabase local, global;
            if (QSyncBase::connectLocalBD(nullptr, local, l, set, nullptr)) {
                QSyncBase::checkUnfinishedChek(log, local, set, &receiver);
                if (QSyncBase::connectGlobalBD(nullptr, global, g, set, nullptr))
                    QSyncBase::SendFcheks(log, global, local, set->idkass(), &receiver);
            }
        }
        QSqlDatabase::removeDatabase(l);
        QSqlDatabase::removeDatabase(g);
        receiver.deliver();
        state->lastEnd = QDateTime::currentMSecsSinceEpoch();
        ++state->rounds;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Commands on standard input, one answer line each on standard output:
//   SELL goods qty card  card "-", "C" (no client card, paid by bank card),
//                    "D" (discount), "B" (bonus) or "S" (bonus, a quarter of
//                    the sum paid with it);
//                    "DONE number", "KEPT" (printed, left to its file) or "FAIL",
//                    then a line "T<ms>": the sale's own time in the till
//   SELL goods qty card PIDFILE  the same, and once the register holds the receipt
//                    and before its local COMMIT the local MariaDB whose pid
//                    the file holds is killed (SIGKILL): "LANDED" first
//   LAST             the highest number in use
//   DRAIN            "DRAINED n" once nothing is left to upload (n unsent);
//                    then the upload's rounds and the age of its last round
//   Z                "Z id"
//   QUIT
int tillMain()
{
    const QString dir = QCoreApplication::applicationDirPath();
    QLogger log(dir + "/zuvf.log", true, QLogger::LOG_WARNING);
    qsetting set(&log, dir, nullptr);
    zuvjournal::pending::setTillPath(zuvjournal::pending::path(&set), set.idkass());
    zuvtest::modal::Recorder boxes; // the cashier acknowledges every box
    MessageFile receiver(dir + "/messages.txt", "till");
    // As the cash desk's start does: a receipt cut off by the last stop is named.
    QSyncBase::checkUnfinishedChek(&log, &set, &receiver);
    QSqlDatabase local;
    while (!QSyncBase::connectLocalBD(&log, local, "till", &set, &receiver)) {
        // Its database may still be coming back after a kill.
        local = QSqlDatabase();
        QSqlDatabase::removeDatabase("till");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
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
    UploadState upload;
    std::thread uploader(uploadLoop, &log, &set, &stop, &upload);
    say("READY");
    std::string line;
    int code = 0;
    while (std::getline(std::cin, line)) {
        receiver.deliver();
        const QStringList a = QString::fromStdString(line).split(' ');
        if (a.value(0) == "SELL") {
            const uint goods = a.value(1).toUInt();
            const int qty = a.value(2).toInt();
            auto m = zuvtest::receiptModel(goods, kPrice[goods], qty);
            const int sum = int(zuvtest::lineCost(kPrice[goods], qty));
            // The local server dies where the fault is meant: printed, not committed.
            zuvsync::SyncTrace trace;
            const QString pidFile = a.value(4);
            if (!pidFile.isEmpty()) {
                trace.beforeStep = [&](const QString &step) {
                    if (step != "commit:local")
                        return;
                    QFile f(pidFile);
                    const qint64 pid = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
                    if (pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0)
                        say("LANDED");
                    zuvsync::setTrace(nullptr);
                };
                zuvsync::setTrace(&trace);
            }
            QElapsedTimer own;
            own.start();
            const QString card = a.value(3);
            const bool bonusCard = card == "B" || card == "S";
            const uint idcln = card == "D" ? kDiscountCard : bonusCard ? kBonusCard : 0;
            const uint percent = card == "D" ? 500 : 0;
            const int accrued = bonusCard ? sum / 100 : 0;
            const int spent = card == "S" ? sum / 4 : 0;
            const bool bank = card == "C";
            const unsigned id = QSyncBase::writeChek(
                &log, local, &receiver, &set, *m, print, &user, idcln, percent, 0, sum, int(kBonusStart), accrued,
                bonusCard, sum, bank ? kBankCard : QString(), bank ? kAuthCode : QString(), bank ? 0 : sum - spent,
                bank ? sum : 0, 0, spent, 0);
            zuvsync::setTrace(nullptr);
            // A refusal says the cashier's last box, on one line.
            const QString box = boxes.take().join(" / ").replace('\n', ' ');
            // 0: printed, kept in its file until the local database answers.
            say(id == UINT_MAX ? "FAIL " + box.toUtf8()
                               : id == 0 ? "KEPT " + box.toUtf8() : "DONE " + QByteArray::number(id));
            say("T" + QByteArray::number(own.elapsed()));
        } else if (a.value(0) == "LAST") {
            say(QByteArray::number(QSyncBase::getLastChek(&log, local, &receiver)));
        } else if (a.value(0) == "DRAIN") {
            int left = -1;
            for (int i = 0; i < 3000 && left != 0; ++i) {
                left = QSyncBase::isNotSend(&log, local, &receiver);
                if (left != 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            say("DRAINED " + QByteArray::number(left) + " (upload rounds " + QByteArray::number(upload.rounds)
                + ", the last ended " + QByteArray::number(QDateTime::currentMSecsSinceEpoch() - upload.lastEnd)
                + " ms ago)");
        } else if (a.value(0) == "Z") {
            say("Z " + QByteArray::number(QSyncBase::closZZvit(&log, local, &user, print, &receiver)));
        } else {
            break;
        }
    }
    receiver.deliver();
    stop = true;
    uploader.join();
    return code;
}

// ---------------------------------------------------------------- the soak

// A private MariaDB of our own (a till's, or the global one).
class DbServer : public zuvtest::DbServer
{
public:
    explicit DbServer(const QString &dir)
        : zuvtest::DbServer(QStringLiteral(ZUV_SOURCE_DIR "/scripts/dbserver.sh"), dir)
    {
    }
};

// The till program, started in its application folder and talked to by
// lines. Beside that folder, talk.txt keeps what was said each way and
// stderr.txt what the program wrote on its error channel.
class TillProcess
{
public:
    explicit TillProcess(const QString &dir)
        : m_dir(dir), m_talk(QFileInfo(dir).path() + "/talk.txt")
    {
        m_talk.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    ~TillProcess() { quit(); }
    bool start()
    {
        note("started");
        m_p.setProgram(m_dir + "/bench_soak");
        m_p.setArguments({"--till"});
        m_p.setWorkingDirectory(m_dir);
        m_p.setStandardErrorFile(QFileInfo(m_dir).path() + "/stderr.txt", QIODevice::Append);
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
        note("> " + cmd);
        m_p.write(cmd + '\n');
        m_p.waitForBytesWritten(1000);
    }
    QString read(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!m_p.canReadLine()) {
            if (m_p.state() != QProcess::Running || t.elapsed() > timeoutMs) {
                note(m_p.state() != QProcess::Running ? "< (ended)" : "< (no answer in time)");
                return QString();
            }
            m_p.waitForReadyRead(50);
        }
        const QByteArray line = m_p.readLine().trimmed();
        note("< " + line);
        return QString::fromUtf8(line);
    }
    void kill()
    {
        note("SIGKILL");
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
    void note(const QByteArray &what)
    {
        m_talk.write(QDateTime::currentDateTime().toString("hh:mm:ss.zzz ").toUtf8() + what + '\n');
        m_talk.flush();
    }
    QString m_dir;
    QFile m_talk;
    QProcess m_p;
};

bool seedGlobal(int port, bool secondTill, QString *error)
{
    bool ok = true;
    {
        QSqlDatabase db = zuvtest::openConnection(zuvtest::ServerInfo{"127.0.0.1", port, "zuv", "zuv"}, QString(), "seed");
        ok = db.isOpen();
        if (!ok)
            *error = db.lastError().text();
        QSqlQuery q(db);
        QStringList sql{"CREATE DATABASE IF NOT EXISTS zuv CHARACTER SET utf8mb4", "USE zuv"};
        for (const GlobalSchema::Table &t : GlobalSchema::tables())
            sql << QString::fromLatin1(t.create);
        sql << "SET FOREIGN_KEY_CHECKS=0";
        sql << synctest::catalogueSql().split(";\n", Qt::SkipEmptyParts);
        if (secondTill)
            sql << QString("INSERT INTO kassa(id,id_shop,advertising_str,block) VALUES (%1,1,'Каса %1',0)").arg(kKassB);
        sql << QString("UPDATE goods_shop SET count_showroom=%1 WHERE id_shop=1").arg(kStock);
        sql << QString("INSERT INTO clients(id,id_procent,bonus_summ,bonus_discount,summ,fiksed,block,group_shop) "
                       "VALUES (%1,2,0,0,0,1,0,1),(%2,1,%3,1,0,1,0,1)")
                   .arg(kDiscountCard).arg(kBonusCard).arg(kBonusStart);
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
// printer driver and ZUV.ini aimed at its local database, the global server
// (and a reserve node in the cluster) and its register.
bool prepareTill(const QString &dir, int kass, int localPort, int globalPort, int reservePort, int registerPort)
{
    const QString self = QCoreApplication::applicationFilePath();
    if (!QFile::copy(QDir(zuvtest::buildAppDir()).filePath("libcloak.so"), dir + "/libcloak.so")
        || !QFile::copy(self, dir + "/bench_soak") || !QDir(dir).mkpath("printer")
        || !QFile::copy(QFileInfo(self).absolutePath() + "/printer/lanfiscal.so", dir + "/printer/lanfiscal.so"))
        return false;
    {
        qsetting s(nullptr, dir, nullptr);
        s.mysqlLocal.ip = "127.0.0.1";
        s.mysqlLocal.port = localPort;
        s.mysqlLocal.login = "zuv";
        s.mysqlLocal.password = "zuv";
        s.mysqlLocal.nameBase = "till";
        s.mysqlGlobal.priorytyIp = "127.0.0.1";
        s.mysqlGlobal.priorytyPort = globalPort;
        s.mysqlGlobal.timeoutPrioryty = 300;
        if (reservePort) {
            s.mysqlGlobal.rezervIp = "127.0.0.1";
            s.mysqlGlobal.rezervPort = reservePort;
            s.mysqlGlobal.timeoutRezerv = 300;
        } else {
            s.mysqlGlobal.rezervIp.clear();
        }
        s.mysqlGlobal.login = "zuv";
        s.mysqlGlobal.password = "zuv";
        s.mysqlGlobal.nameBase = "zuv";
        s.kassa.idkass = kass;
        s.weight.isUsed = false;
        s.printer.nameDriver = "lanfiscal";
        s.printer.ip = "127.0.0.1";
        s.printer.ipPort = registerPort;
        s.WriteSetting(s.settingsPath);
    }
    QSettings ini(dir + "/ZUV.ini", QSettings::IniFormat);
    ini.setValue("F_PRINTER/REPLY_TIMEOUT_MS", kReplyTimeoutMs);
    ini.sync();
    return ini.status() == QSettings::NoError;
}

// A small disk of its own for a till's folder, filled on demand (mounting
// needs root; without it the full-disk fault is left out).
class SmallDisk
{
public:
    explicit SmallDisk(const QString &dir) : m_dir(dir)
    {
        QDir().mkpath(dir);
        // Room for the till's own copy of this program (a sanitizer build is
        // over 100 MB) besides the 64 MB its files may use.
        const qint64 mb = 64 + QFileInfo(QCoreApplication::applicationFilePath()).size() / (1 << 20) + 16;
        m_mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", QString("size=%1m").arg(mb), "tmpfs", dir}) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute("umount", {"-l", m_dir});
    }
    bool mounted() const { return m_mounted; }
    void fill(bool full)
    {
        const QString filler = m_dir + "/filler";
        if (!full) {
            QFile::remove(filler);
            return;
        }
        QFile f(filler);
        if (!f.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(1 << 16, 'x');
        while (f.write(block) == block.size() && f.flush()) {
        }
    }

private:
    QString m_dir;
    bool m_mounted = false;
};

// Every client's card as the server holds it: "id|summ|bonus_summ" each.
const char kClients[] = "SELECT id,summ,bonus_summ FROM clients ORDER BY id";

// A card's movements as the tills journalled them.
struct CardMoves {
    qint64 bought = 0, earned = 0, paid = 0;
};

int fail(const QString &why)
{
    std::fprintf(stderr, "soak: %s\n", qPrintable(why));
    return 1;
}

bool createDatabase(int port, const QString &name)
{
    bool ok = false;
    {
        QSqlDatabase db = zuvtest::openConnection(zuvtest::ServerInfo{"127.0.0.1", port, "zuv", "zuv"}, QString(), "create");
        ok = db.isOpen() && QSqlQuery(db).exec("CREATE DATABASE IF NOT EXISTS " + name + " CHARACTER SET utf8mb4");
    }
    QSqlDatabase::removeDatabase("create");
    return ok;
}

// One till of the soak: its folder (on a small disk of its own when one can
// be mounted), its own MariaDB, its register and the program.
struct Rig {
    int kass = 0;
    QString dir;
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<DbServer> db;
    std::unique_ptr<zuvtest::RegisterEmulator> reg;
    std::unique_ptr<TillProcess> proc;
    QString app() const { return dir + "/app"; }
    int done = 0, failed = 0, kept = 0, killed = 0, killedIdle = 0;
    int localKills = 0, localKillLanded = 0, localKillTillToo = 0, localKillDone = 0, diskFull = 0, diskFullRefused = 0;
};

enum Fault { None, Error, Late, Drop, Kill, ServerStop, LocalKill, DiskFull, FaultKinds };

int soakMain(int sales, quint32 seed, bool galera, const QString &keep)
{
    QElapsedTimer clock;
    clock.start();
    QRandomGenerator rnd(seed);
    QTemporaryDir temp;
    const QString root = keep.isEmpty() ? temp.path() : QDir(keep).absolutePath();
    if (!keep.isEmpty() && !QDir().mkpath(root))
        return fail("cannot make " + root);
    // The cluster's nodes run as the server's user: the folder must be reachable.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::ExeOther);
    std::unique_ptr<DbServer> single;
    std::unique_ptr<zuvtest::GaleraCluster> cluster;
    std::vector<std::unique_ptr<Rig>> rigs;
    // What tells how the run went, for an outside look: kept with --keep and
    // after any failure. The tills end first (nothing moves after), each
    // till's folder is copied off its small disk, its journal written out
    // and its database stopped; the cluster's or global server's folder stays.
    bool keptAll = false;
    auto keepAll = [&]() {
        if (keptAll)
            return;
        keptAll = true;
        temp.setAutoRemove(false);
        for (auto &r : rigs) {
            r->proc.reset();
            if (r->reg) {
                QFile out(r->dir + "/register.json");
                QJsonArray all;
                for (const QJsonObject &d : r->reg->journal())
                    all.append(d);
                if (out.open(QIODevice::WriteOnly))
                    out.write(QJsonDocument(all).toJson());
            }
            if (r->db && r->db->port()) {
                const QString name = QString("keep_l%1").arg(r->kass);
                {
                    QSqlDatabase ldb = zuvtest::openConnection(
                        zuvtest::ServerInfo{"127.0.0.1", r->db->port(), "zuv", "zuv"}, "till", name);
                    QFile out(r->dir + "/journal.txt");
                    if (ldb.isOpen() && out.open(QIODevice::WriteOnly))
                        out.write(zuvtest::rowsOf(ldb, "SELECT * FROM fcheks ORDER BY id_chek,id_position")
                                      .join('\n').toUtf8());
                }
                QSqlDatabase::removeDatabase(name);
            }
            QProcess::execute("cp", {"-a", r->app(), r->dir + "/app-kept"});
            if (r->db)
                r->db->stop();
        }
        std::fprintf(stderr,
                     "soak: kept in %s: %s, till*/db (stopped servers), till*/journal.txt (the till's journal), "
                     "till*/app-kept (zuvf.log, lanfiscal.log, messages.txt, write-ahead files), till*/talk.txt "
                     "(commands and answers), till*/stderr.txt, till*/register.json\n",
                     qPrintable(root), galera ? "cluster/n*/error.log and data" : "global/");
    };
    auto failKept = [&](const QString &why) {
        fail(why);
        keepAll();
        return 1;
    };
    // After the cluster's start and each restart: every node a member of one
    // primary component of three, on the port the tills were given. Less
    // would leave the uploads nowhere to go; said here rather than as an
    // upload that does not drain.
    QHash<int, int> givenPorts;
    auto wholeCluster = [&](const QString &when) {
        for (int node = 1; node <= 3; ++node) {
            const int port = cluster->port(node);
            if (givenPorts.contains(node) && givenPorts.value(node) != port)
                std::fprintf(stderr, "soak: node %d moved from port %d to %d %s; the tills still use %d\n", node,
                             givenPorts.value(node), port, qPrintable(when), givenPorts.value(node));
            const QString name = QString("whole%1").arg(node);
            QStringList state;
            {
                QSqlDatabase db = zuvtest::openConnection(zuvtest::ServerInfo{"127.0.0.1", port, "zuv", "zuv"},
                                                          QString(), name);
                state = zuvtest::rowsOf(db, "SHOW STATUS WHERE Variable_name IN "
                                            "('wsrep_cluster_size','wsrep_cluster_status','wsrep_ready')");
            }
            QSqlDatabase::removeDatabase(name);
            const QStringList want{"wsrep_cluster_size|3", "wsrep_cluster_status|Primary", "wsrep_ready|ON"};
            if (state != want)
                return QString("node %1 (port %2) %3: %4").arg(node).arg(port).arg(when, state.join(", "));
        }
        return QString();
    };
    int globalPort = 0;
    if (galera) {
        cluster = std::make_unique<zuvtest::GaleraCluster>(QStringLiteral(ZUV_SOURCE_DIR "/scripts/cluster.sh"),
                                                           root + "/cluster");
        if (!cluster->start())
            return failKept("the Galera cluster did not start: " + cluster->error().trimmed());
        const QString whole = wholeCluster("after the start");
        if (!whole.isEmpty())
            return failKept("the cluster is not whole: " + whole);
        for (int node = 1; node <= 3; ++node)
            givenPorts[node] = cluster->port(node);
        globalPort = cluster->port(1);
    } else {
        single = std::make_unique<DbServer>(root + "/global");
        if (!single->start())
            return failKept("the global server did not start");
        globalPort = single->port();
    }
    QString error;
    if (!seedGlobal(globalPort, galera, &error))
        return failKept("global schema: " + error);
    // Every client's card before the first sale.
    QStringList clientsAtStart;
    {
        QSqlDatabase db = zuvtest::openConnection(zuvtest::ServerInfo{"127.0.0.1", globalPort, "zuv", "zuv"}, "zuv",
                                                  "start");
        clientsAtStart = zuvtest::rowsOf(db, kClients);
    }
    QSqlDatabase::removeDatabase("start");
    if (clientsAtStart.isEmpty())
        return failKept("no clients on the global server");

    for (int k : galera ? std::vector<int>{kKassA, kKassB} : std::vector<int>{kKassA}) {
        rigs.push_back(std::make_unique<Rig>());
        Rig *r = rigs.back().get();
        r->kass = k;
        r->dir = root + QString("/till%1").arg(k);
        r->db = std::make_unique<DbServer>(r->dir + "/db");
        if (!r->db->start() || !createDatabase(r->db->port(), "till"))
            return failKept(QString("the local server of till %1 did not start: %2").arg(k).arg(r->db->error()));
        r->reg = std::make_unique<zuvtest::RegisterEmulator>();
        if (!r->reg->isRunning())
            return failKept("register emulator: " + r->reg->error());
        r->disk = std::make_unique<SmallDisk>(r->app());
        // Till 7 writes to node 1 (reserve node 2), till 9 to node 2 (reserve 1).
        const int primary = galera ? cluster->port(k == kKassA ? 1 : 2) : globalPort;
        const int reserve = galera ? cluster->port(k == kKassA ? 2 : 1) : 0;
        if (!prepareTill(r->app(), k, r->db->port(), primary, reserve, r->reg->port()))
            return failKept("the till's folder could not be prepared");
        r->proc = std::make_unique<TillProcess>(r->app());
        if (!r->proc->start())
            return failKept("the till did not start");
    }
    const bool smallDisks = rigs.front()->disk->mounted();

    // Each fault at least once early on, then at random.
    QHash<int, Fault> fixed{{3, Error}, {6, Late}, {9, Drop}, {12, Kill}, {15, ServerStop},
                            {18, LocalKill}, {21, DiskFull}};
    // The last sales with a node (the server) down, back only before the
    // drain: what the tills wrote meanwhile must go up once it returns.
    const int lateStop = sales - 4;
    if (lateStop > 24)
        fixed.insert(lateStop, ServerStop);
    int faults[FaultKinds] = {};
    int serverDownFor = 0, downNode = 0, cleanRefused = 0, cleanTimedOut = 0;
    qint64 longest = 0, longestClean = 0;
    // Sales without a fault of their own, with and without a card: the
    // longest, and the longest while a node (the server) was down.
    qint64 longestNoCard = 0, longestCard = 0, longestNoCardDown = 0, longestCardDown = 0;
    QString longestWhat;
    for (int i = 0; i < sales; ++i) {
        Rig &r = *rigs[size_t(i) % rigs.size()];
        Fault f = fixed.value(i, None);
        if (f == None && i > 24) {
            const int x = int(rnd.bounded(1000));
            f = x < 30 ? Error : x < 50 ? Late : x < 80 ? Drop : x < 110 ? Kill : x < 118 ? ServerStop
                : x < 133 ? LocalKill : x < 143 ? DiskFull : None;
        }
        // One already down stays down until the drain.
        if (f == ServerStop && i == lateStop && serverDownFor > 0)
            serverDownFor = sales - i + 1;
        if ((f == ServerStop && serverDownFor > 0) || (f == DiskFull && !smallDisks))
            f = None;
        ++faults[f];
        if (f == ServerStop) {
            serverDownFor = 5 + int(rnd.bounded(10));
            if (i == lateStop)
                serverDownFor = qMax(serverDownFor, sales - i + 1);
            if (galera) {
                downNode = 1 + int(rnd.bounded(3));
                cluster->kill(downNode);
            } else {
                single->stop();
            }
        }
        if (f == Error) {
            r.reg->set("error {\"e\":\"11\"}");
        } else if (f == Late) {
            r.reg->set(QString("delay %1").arg(2 * kReplyTimeoutMs));
        } else if (f == Drop) {
            r.reg->set("drop");
        }
        const uint goods = 1 + uint(i % 2);
        // Every third pair of sales on the bonus card, one of each pair (of
        // either till) paying with bonus: early on that is sale 4 with the
        // server up and sale 16 with it stopped.
        // Every other six sales, those without a client card pay by bank
        // card (early on sale 18 among them, its local database killed).
        const char *cards[3] = {"-", "D", "B"};
        const char *card = cards[(i / 2) % 3];
        if (card[0] == 'B' && (i / 2 + i) % 2 == 0)
            card = "S";
        if (card[0] == '-' && (i / 6) % 2 == 1)
            card = "C";
        const QByteArray cmd = "SELL " + QByteArray::number(goods) + ' ' + QByteArray::number(1000 * (1 + i % 3)) + ' '
                               + card;
        // SIGKILL within maxMs and a new start, as after a power cut.
        auto killAndRestart = [&](int maxMs) {
            QThread::msleep(rnd.bounded(maxMs));
            r.proc->kill();
            r.proc = std::make_unique<TillProcess>(r.app());
            return r.proc->start();
        };
        if (f == Kill && i > 24 && rnd.bounded(3) == 0) {
            // Killed between sales, while only the upload works; the sale follows.
            ++r.killedIdle;
            if (!killAndRestart(40))
                return failKept("the till did not start again");
            f = None;
        }
        if (f == Kill) {
            r.proc->send(cmd);
            ++r.killed;
            if (!killAndRestart(60))
                return failKept("the till did not start again");
            r.reg->set("normal");
            continue;
        }
        int regBefore = 0;
        if (f == DiskFull) {
            ++r.diskFull;
            regBefore = r.reg->journal().size();
            r.disk->fill(true);
        }
        QElapsedTimer took;
        took.start();
        QString answer;
        if (f == LocalKill) {
            ++r.localKills;
            // Killed by the till itself between the register's answer and
            // the local COMMIT; the till says so before its answer.
            r.proc->send(cmd + ' ' + (r.dir + "/db/mysqld.pid").toUtf8());
            answer = r.proc->read(120000);
            if (answer == "LANDED") {
                ++r.localKillLanded;
                // Every other time the till dies too (a power cut): its next
                // start finds the printed receipt in its write-ahead file.
                const bool tillToo = rnd.bounded(2) == 0;
                if (tillToo) {
                    r.proc->kill();
                    ++r.localKillTillToo;
                }
                QThread::msleep(2400 + rnd.bounded(2700));
                if (!r.db->start())
                    return failKept("the till's database did not start again");
                if (tillToo) {
                    r.proc = std::make_unique<TillProcess>(r.app());
                    if (!r.proc->start())
                        return failKept("the till did not start again");
                    r.reg->set("normal");
                    continue;
                }
                answer = r.proc->read(120000);
            }
            if (answer.startsWith("DONE"))
                ++r.localKillDone;
        } else {
            answer = r.proc->ask(cmd, 120000);
        }
        // The sale's own time as the till measured it (the soak's waits and
        // restarts around it are not the sale's).
        const QString own = r.proc->read(10000);
        const qint64 ms = own.startsWith('T') ? own.mid(1).toLongLong() : took.elapsed();
        if (f == DiskFull) {
            r.disk->fill(false);
            if (!answer.startsWith("DONE") && r.reg->journal().size() == regBefore)
                ++r.diskFullRefused;
        }
        if (answer.startsWith("DONE"))
            ++r.done;
        else if (answer.startsWith("KEPT"))
            ++r.kept;
        else if (answer.startsWith("FAIL"))
            ++r.failed;
        else
            return failKept("no answer from the till to " + cmd);
        if (ms > longest) {
            longest = ms;
            longestWhat = QString("sale %1, fault %2").arg(i).arg(int(f));
        }
        // A sale with no fault of its own: only the upload and the global
        // side's faults around it.
        if (f == None) {
            longestClean = qMax(longestClean, ms);
            const bool withCard = card[0] != '-' && card[0] != 'C'; // a client's card
            qint64 &all = withCard ? longestCard : longestNoCard;
            all = qMax(all, ms);
            if (serverDownFor > 0) {
                qint64 &down = withCard ? longestCardDown : longestNoCardDown;
                down = qMax(down, ms);
            }
            // The driver's reply time-out is the soak's own setting: on a
            // loaded machine a fault-free answer may come after it. That is
            // counted apart, not as a fault of the till.
            if (answer.contains("Таймаут відповіді від РРО") || answer.contains("відповіді немає")) {
                ++cleanTimedOut;
                std::fprintf(stderr, "soak: sale %d: the register answered after the soak's time-out: %s\n", i,
                             qPrintable(answer));
            } else if (!answer.startsWith("DONE")) {
                ++cleanRefused;
                std::fprintf(stderr, "soak: sale %d refused without a fault: %s\n", i, qPrintable(answer));
            }
        }
        r.reg->set("normal");
        if (serverDownFor > 0 && --serverDownFor == 0) {
            if (galera ? !cluster->restart(downNode) : !single->start())
                return failKept("the global server did not start again " + (galera ? cluster->error() : QString()));
            const QString whole = galera ? wholeCluster(QString("after node %1 came back").arg(downNode)) : QString();
            if (!whole.isEmpty())
                return failKept("the cluster is not whole: " + whole);
        }
    }
    if (serverDownFor > 0) {
        if (galera ? !cluster->restart(downNode) : !single->start())
            return failKept("the global server did not start again " + (galera ? cluster->error() : QString()));
        const QString whole = galera ? wholeCluster(QString("after node %1 came back").arg(downNode)) : QString();
        if (!whole.isEmpty())
            return failKept("the cluster is not whole: " + whole);
    }
    // The shifts close into z_zvit; the uploads drain.
    for (auto &r : rigs) {
        const QString drained = r->proc->ask("DRAIN", 120000);
        if (!drained.startsWith("DRAINED 0"))
            return failKept(QString("the upload of till %1 did not drain: %2").arg(r->kass).arg(drained));
        const QString z = r->proc->ask("Z");
        if (z == "Z 0" || z == QString("Z %1").arg(UINT_MAX) || !z.startsWith("Z "))
            return failKept("the Z report failed: " + z);
        const QString drainedZ = r->proc->ask("DRAIN", 120000);
        if (!drainedZ.startsWith("DRAINED 0"))
            return failKept(QString("the upload of till %1 did not drain after Z: %2").arg(r->kass).arg(drainedZ));
        r->proc.reset();
    }

    // ---- comparison
    // Every node is recounted on its own (a single server is its one node).
    std::vector<QSqlDatabase> nodes;
    for (int node = 1; node <= (galera ? 3 : 1); ++node) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", QString("cmp%1").arg(node));
        db.setHostName("127.0.0.1");
        db.setPort(galera ? cluster->port(node) : globalPort);
        db.setUserName("zuv");
        db.setPassword("zuv");
        db.setDatabaseName("zuv");
        if (!DbCharset::open(db, &error))
            return failKept(error);
        if (galera)
            QSqlQuery(db).exec("SET SESSION wsrep_sync_wait=1");
        nodes.push_back(db);
    }
    QSqlDatabase gdb = nodes.front();
    auto nodeName = [&](size_t i) { return galera ? QString(" on node %1").arg(i + 1) : QString(); };
    int problems = 0;
    auto check = [&problems](bool ok, const QString &what) {
        if (!ok) {
            ++problems;
            std::fprintf(stderr, "soak: MISMATCH %s\n", qPrintable(what));
        }
    };
    const QString records = "SELECT id_chek,id_position,id_type,id_good_cln_slujb,count,summa FROM %1 WHERE id_type=1 %2"
                            "ORDER BY id_chek,id_position";
    qint64 sold[3] = {0, 0, 0};
    // Each card's purchases, bonus earned and bonus paid, from the tills' journals.
    QMap<QString, CardMoves> moves;
    int bankPaidAll = 0;
    int registeredAll = 0, recoveredAll = 0, lostAll = 0, reusedAll = 0, namedAll = 0;
    std::printf("soak: %d sales (seed %u) in %.1f s%s\n", sales, seed, clock.elapsed() / 1000.0,
                galera ? " on a three-node Galera cluster" : "");
    std::printf("  faults: %d error answers, %d late answers, %d dropped replies, %d till kills, %d %s, "
                "%d local database kills, %d full disks%s\n",
                faults[Error], faults[Late], faults[Drop], faults[Kill], faults[ServerStop],
                galera ? "node kills" : "server stops", faults[LocalKill], faults[DiskFull],
                smallDisks ? "" : " (no disk of its own could be mounted: left out)");
    for (auto &rp : rigs) {
        Rig &r = *rp;
        QHash<uint, int> registered; // receipt number -> documents on the register
        QHash<uint, QSet<QString>> bodies;
        int registerDocs = 0, zDocs = 0;
        const QRegularExpression numberRe("### №(\\d+)");
        const QVector<QJsonObject> docs = r.reg->journal();
        for (const QJsonObject &d : docs) {
            if (d.value("kind").toString() == "Z")
                ++zDocs;
            if (d.value("kind").toString() != "F")
                continue;
            ++registerDocs;
            const QString body = d.value("body").toString();
            const uint n = numberRe.match(body).captured(1).toUInt();
            registered[n] += 1;
            bodies[n].insert(body);
        }
        QHash<uint, int> named;   // receipt number -> LOG_CRITICAL entries naming it as possibly lost
        QSet<uint> rewritten;     // printed, then journalled after the local database came back
        QString logText;
        QSet<uint> fromFile;      // of those, journalled from the write-ahead file (the till's log says so)
        {
            QFile logFile(r.app() + "/zuvf.log");
            logFile.open(QIODevice::ReadOnly);
            logText = QString::fromLocal8Bit(logFile.readAll());
            // One entry per log line with a level; a multi-line text goes on
            // under it.
            QStringList entries;
            const QRegularExpression level("^(CRITICAL|WARNING |  INFO  | DEBUG  |   NO   )\t");
            for (const QString &l : logText.split('\n')) {
                if (entries.isEmpty() || level.match(l).hasMatch())
                    entries << l;
                else
                    entries.last() += '\n' + l;
            }
            const QRegularExpression re("[Чч]ек №(\\d+)");
            for (const QString &e : qAsConst(entries)) {
                const QRegularExpressionMatch m = re.match(e);
                if (!m.hasMatch())
                    continue;
                // A plain refusal by the register registered nothing: its
                // number is taken again and names no loss.
                const bool refusal = e.contains("не зареєстровано на РРО: повторне проведення")
                                     || e.contains("відхилено РРО: нічого не зареєстровано");
                if (e.startsWith("CRITICAL") && !refusal)
                    named[m.captured(1).toUInt()] += 1;
                if (e.contains("запис у журнал повторюється") || e.contains("з файлу незавершеного чека"))
                    rewritten.insert(m.captured(1).toUInt());
                if (e.contains("з файлу незавершеного чека"))
                    fromFile.insert(m.captured(1).toUInt());
            }
        }
        QSqlDatabase ldb = zuvtest::openConnection(zuvtest::ServerInfo{"127.0.0.1", r.db->port(), "zuv", "zuv"},
                                                   "till", QString("cmp_l%1").arg(r.kass));
        const QStringList journal = zuvtest::rowsOf(ldb, records.arg("fcheks", ""));
        QStringList server;
        for (size_t i = 0; i < nodes.size(); ++i) {
            server = zuvtest::rowsOf(nodes[i], records.arg("cheks", QString("AND id_kass=%1 ").arg(r.kass)));
            check(server == journal, QString("till %1: global cheks%2 (%3 rows) differ from the journal (%4 rows)")
                                         .arg(r.kass).arg(nodeName(i)).arg(server.size()).arg(journal.size()));
            check(zuvtest::rowsOf(nodes[i], QString("SELECT COUNT(*) FROM z_zvit WHERE id_kass=%1").arg(r.kass))
                      == QStringList{"1"},
                  QString("till %1: no shift in z_zvit%2").arg(r.kass).arg(nodeName(i)));
        }
        QList<uint> journalled;
        for (const QString &row : journal) {
            const QStringList c = row.split('|');
            if (journalled.isEmpty() || journalled.last() != c[0].toUInt())
                journalled << c[0].toUInt();
            sold[c[3].toInt() % 3] += c[4].toLongLong();
        }
        // The client record: `tax` the purchase, `dis_bon_bez2` the bonus a
        // bonus card (`type`) earns, `bonus_plus` the bonus paid with.
        for (const QString &row : zuvtest::rowsOf(
                 ldb, "SELECT id_good_cln_slujb,SUM(tax),SUM(IF(type<>0,dis_bon_bez2,0)),SUM(bonus_plus) FROM fcheks "
                      "WHERE id_type=2 GROUP BY id_good_cln_slujb")) {
            const QStringList v = row.split('|');
            CardMoves &m = moves[v.value(0)];
            m.bought += v.value(1).toLongLong();
            m.earned += v.value(2).toLongLong();
            m.paid += v.value(3).toLongLong();
        }
        // Sales paid by bank card reached the register with the card's digits
        // and code; the till's and its driver's logs show them masked only.
        int bankDocs = 0;
        for (const QJsonObject &d : docs)
            bankDocs += d.value("body").toString().contains(kAuthCode) ? 1 : 0;
        bankPaidAll += bankDocs;
        QString logs = logText;
        QFile driverLog(r.app() + "/lanfiscal.log");
        if (driverLog.open(QIODevice::ReadOnly))
            logs += QString::fromLocal8Bit(driverLog.readAll());
        const QRegularExpressionMatch clear =
            QRegularExpression("(?<![0-9A-Za-z])(" + kBankCard + "|" + kAuthCode + ")(?![0-9A-Za-z])").match(logs);
        check(!clear.hasMatch(), QString("till %1: a bank card's digits or code in clear in its logs: %2")
                                     .arg(r.kass).arg(logs.mid(qMax(0, clear.capturedStart() - 120), 200)));
        std::printf("  till %d: %d receipts paid by bank card on the register (its logs searched for their card "
                    "and code)\n",
                    r.kass, bankDocs);
        // A receipt the upload held back stays on the till, named in its log.
        const QStringList heldBack = zuvtest::rowsOf(ldb, "SELECT DISTINCT id_chek FROM fcheks WHERE isSend=2");
        for (const QString &n : heldBack)
            check(logText.contains("Чек №" + n + " не може бути переданий на сервер"),
                  QString("till %1: receipt %2 held back without being named").arg(r.kass).arg(n));
        std::printf("  till %d: %d receipts held back by the upload, each named in the log\n", r.kass,
                    int(heldBack.size()));
        check(zDocs == 1, QString("till %1: the register holds no Z report").arg(r.kass));
        int lostNamed = 0, lostSilent = 0, reused = 0, recovered = 0, recoveredFromFile = 0, twice = 0;
        QSet<uint> numbers(journalled.begin(), journalled.end());
        for (auto it = registered.cbegin(); it != registered.cend(); ++it)
            numbers.insert(it.key());
        for (uint n : numbers) {
            const bool inJournal = journalled.contains(n);
            check(!inJournal || registered.value(n) > 0,
                  QString("till %1: receipt %2 journalled but not registered").arg(r.kass).arg(n));
            if (bodies.value(n).size() > 1)
                ++reused; // two different receipts under one number
            if (registered.value(n) > 1)
                ++twice; // two register documents under one number, whatever their content
            if (inJournal && rewritten.contains(n))
                ++recovered;
            if (inJournal && fromFile.contains(n))
                ++recoveredFromFile;
            const int extra = registered.value(n) - (inJournal ? 1 : 0);
            if (extra <= 0)
                continue;
            const int told = qMin(extra, named.value(n));
            lostNamed += told;
            lostSilent += extra - told;
        }
        check(lostSilent == 0, QString("till %1: %2 registered receipts neither journalled nor named at CRITICAL")
                                   .arg(r.kass).arg(lostSilent));
        check(reused == 0, QString("till %1: %2 numbers hold two different receipts").arg(r.kass).arg(reused));
        check(twice == 0, QString("till %1: %2 numbers used for two register documents").arg(r.kass).arg(twice));
        std::printf("    register documents %d = journal %d + named %d; numbers used for two documents: %d\n",
                    registerDocs, int(journalled.size()), lostNamed + lostSilent, twice);
        check(journalled.size() == QSet<uint>(journalled.begin(), journalled.end()).size(),
              QString("till %1: a receipt journalled twice").arg(r.kass));
        check(r.diskFullRefused == r.diskFull, QString("till %1: a sale on a full disk was not refused before its print")
                                                   .arg(r.kass));
        registeredAll += registerDocs;
        recoveredAll += recovered;
        lostAll += lostSilent;
        reusedAll += reused;
        namedAll += lostNamed;
        std::printf("  till %d: answers %d journalled, %d refused (cashier told), %d kept in the file; %d sales cut off "
                    "by a kill, %d kills between sales\n",
                    r.kass, r.done, r.failed, r.kept, r.killed, r.killedIdle);
        std::printf("    local database killed during %d sales, %d of them after the register's answer and before "
                    "the local COMMIT (%d answered journalled after it came back, %d with the till killed too); %d "
                    "sales on a full disk, %d refused before the print\n",
                    r.localKills, r.localKillLanded, r.localKillDone, r.localKillTillToo, r.diskFull,
                    r.diskFullRefused);
        std::printf("    register: %d receipts, %d Z report(s); journal: %d receipts (%d records), global cheks: %d "
                    "records\n",
                    registerDocs, zDocs, int(journalled.size()), int(journal.size()), int(server.size()));
        std::printf("    registered, not journalled: %d, each named at CRITICAL (reply lost or cut off): %d, "
                    "silent: %d; numbers holding two receipts: %d; journalled after recovery (the till's log): %d, "
                    "of them from the write-ahead file: %d\n",
                    lostNamed + lostSilent, lostNamed, lostSilent, reused, recovered, recoveredFromFile);
        check(recoveredFromFile >= r.localKillTillToo,
              QString("till %1: %2 printed receipts cut off with the till, %3 journalled from the file")
                  .arg(r.kass).arg(r.localKillTillToo).arg(recoveredFromFile));
        check(r.localKills == 0 || r.localKillLanded * 4 >= r.localKills,
              QString("till %1: only %2 of %3 local database kills landed between the print and the local COMMIT")
                  .arg(r.kass).arg(r.localKillLanded).arg(r.localKills));
        ldb.close();
    }
    // Every client: start + bought, start + earned - paid.
    QStringList want;
    QSet<QString> known;
    for (const QString &row : clientsAtStart) {
        const QStringList v = row.split('|');
        const CardMoves m = moves.value(v.value(0));
        known.insert(v.value(0));
        want << QString("%1|%2|%3").arg(v.value(0)).arg(v.value(1).toLongLong() + m.bought)
                    .arg(v.value(2).toLongLong() + m.earned - m.paid);
    }
    for (auto it = moves.cbegin(); it != moves.cend(); ++it)
        check(known.contains(it.key()), QString("card %1 journalled, not a client at the start").arg(it.key()));
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (int g : {1, 2}) {
            const QStringList left = zuvtest::rowsOf(
                nodes[i], QString("SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=%1").arg(g));
            check(left == QStringList{QString::number(kStock - sold[g])},
                  QString("stock of goods %1%2: %3, expected %4")
                      .arg(g).arg(nodeName(i)).arg(left.join(',')).arg(kStock - sold[g]));
        }
        const QStringList got = zuvtest::rowsOf(nodes[i], kClients);
        for (int k = 0; k < qMax(got.size(), want.size()); ++k)
            check(got.value(k) == want.value(k), QString("client card on the server%1 (id|summ|bonus): %2, counted %3")
                                                     .arg(nodeName(i)).arg(got.value(k)).arg(want.value(k)));
    }
    const CardMoves discount = moves.value(QString::number(kDiscountCard));
    const CardMoves bonus = moves.value(QString::number(kBonusCard));
    check(bankPaidAll > 0, "no sale paid by bank card reached the register");
    check(discount.bought > 0 && bonus.earned > 0 && bonus.paid > 0,
          "the discount card bought nothing, or the bonus card earned or paid no bonus");
    for (auto it = moves.cbegin(); it != moves.cend(); ++it)
        std::printf("  card %s: bought %lld, bonus earned %lld, paid %lld (every client's balance checked on every "
                    "node)\n",
                    qPrintable(it.key()), it.value().bought, it.value().earned, it.value().paid);
    // Who wrote the bonus off on the server: the sale, or the upload for a
    // sale whose write-off did not reach the server.
    const QStringList offs = zuvtest::rowsOf(
        gdb, "SELECT COALESCE(SUM(by_upload=0),0),COALESCE(SUM(by_upload<>0),0) FROM bonus_writeoff");
    std::printf("  bonus write-offs on the server: %s at the sale, %s by the upload\n",
                qPrintable(offs.value(0).section('|', 0, 0)), qPrintable(offs.value(0).section('|', 1, 1)));
    check(cleanRefused == 0, QString("%1 sales without a fault of their own were refused").arg(cleanRefused));
    std::printf("  all tills: %d receipts registered, %d journalled after recovery, %d lost, %d numbers reused, "
                "%d named at CRITICAL (reply lost or cut off by a kill)\n",
                registeredAll, recoveredAll, lostAll, reusedAll, namedAll);
    std::printf("  longest sale: %lld ms (%s); longest sale without a fault of its own: %lld ms; refused without a "
                "fault: %d; past the soak's own reply time-out (a loaded machine): %d\n",
                longest, qPrintable(longestWhat), longestClean, cleanRefused, cleanTimedOut);
    std::printf("  sales without a fault of their own: longest without a card %lld ms (%lld ms while %s down), "
                "with a card %lld ms (%lld ms while %s down)\n",
                longestNoCard, longestNoCardDown, galera ? "a node was" : "the server was", longestCard,
                longestCardDown, galera ? "a node was" : "the server was");
    std::printf("  stock sold: goods 1 %lld, goods 2 %lld thousandths\n", sold[1], sold[2]);
    for (QSqlDatabase &db : nodes)
        db.close();
    std::fflush(stdout);
    if (!keep.isEmpty() || problems != 0)
        keepAll();
    std::printf("soak: %s\n", problems == 0 ? "OK" : "FAILED");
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
    QString keep;
    for (int i = 1; i + 1 < a.size(); ++i) {
        if (a[i] == "--sales")
            sales = qBound(25, a[i + 1].toInt(), 100000);
        else if (a[i] == "--seed")
            seed = a[i + 1].toUInt();
        else if (a[i] == "--keep")
            keep = a[i + 1];
    }
    return soakMain(sales, seed, a.contains("--galera"), keep);
}
