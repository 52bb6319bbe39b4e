// Fault soak: no paid receipt lost or doubled.
//   zuv-soak [N] [seed]        N sales (1000 by default), faults at random
//   zuv-soak --till APPDIR N   the selling process (started by the soak)
// Faults: the register answers an error, answers after the driver's time-out,
// or registers and drops its reply; the selling process is killed with
// SIGKILL and restarted; the global server is stopped and started again
// during uploads. Afterwards the emulator's journal, the local journal, the
// global journal and the stock are counted and compared. Loopback only;
// stops by itself (bounded in count and time).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <climits>
#include <cstdio>

#include "base/qsyncbase.h"
#include "dbcharset.h"
#include "globalschema.h"
#include "msgsink.h"
#include "qloadeduser.h"
#include "qlogger.h"
#include "qsetting.h"
#include "registeremu.h"
#include "responder.h"
#include "technics/qprint.h"
#include "testsupport.h"

namespace {

// Price in kopecks of the one goods item; it matches the price seeded in both journals' goods rows
// and the 10.00 amounts in the line model.
constexpr int kPrice = 1000;     // kopecks of the one goods item
// Matches the seeded count_showroom; each sale of quantity 1.000 takes 1000 thousandths, so after
// 1000 receipts the expected stock is 100000000 - 1000000 = 99000000.
constexpr int kStock = 100000000; // thousandths in the hall at the start
// Written to the till's ZUV.ini as its reply time-out; a delay fault of 400 + 300 = 700 ms is
// therefore always late.
constexpr int kReplyTimeoutMs = 400;

// Split on ";\n" and executed one statement at a time on the same connection, so the session-level
// FOREIGN_KEY_CHECKS=0 covers every insert; each statement must end with ";\n" for the split to
// work.
const char kGlobalRows[] = R"SQL(SET FOREIGN_KEY_CHECKS=0;
INSERT INTO group_shop(id,name) VALUES (1,'soak');
INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) VALUES (1,'a1','shop 1',1,1,0);
INSERT INTO kassa(id,id_shop,block) VALUES (1,1,0);
INSERT INTO users(id,login,pass,key_prem,name,surname,surname2,id_g_prem) VALUES (1,'kasa',MD5('kasa'),'k1','К','К','',1);
INSERT INTO type_check(id,name) SELECT seq,CONCAT('kind ',seq) FROM seq_1_to_10;
INSERT INTO goods(id,name,name_short,price,type,tax,id_rules_goods,block) VALUES (1,'Soak','Soak',1000,1,1,1,0);
INSERT INTO goods_shop(id_shop,id_goods,count_showroom) VALUES (1,1,100000000))SQL";

// The local counterpart of the global rows: till 1 of shop 1, its taxes and the same goods item 1
// at the same price.
const char kLocalRows[] = R"SQL(INSERT INTO fkassa(id,id_shop,group_shop,count_day_cycle) VALUES (1,1,1,1);
INSERT INTO ftax(id,pdv_proc,dod_proc) VALUES (1,2000,0),(2,2000,500),(3,700,0),(4,0,0),(5,0,0);
INSERT INTO fgoods(id,name,price,type,tax,id_rules_goods) VALUES (1,'Soak',1000,1,1,1);
INSERT INTO fz_zvit(id_zzvit,id_user,day,data_time) VALUES (1,1,1,0))SQL";

QTextStream out(stdout);

// One receipt line of 21 columns, built afresh for each till process and passed to writeChek for
// every sale; the name and amounts in it match kPrice and goods item 1.
std::unique_ptr<QStandardItemModel> oneLine()
{
    auto m = std::make_unique<QStandardItemModel>(1, 21);
    auto set = [&](int c, const QVariant &v) { m->setData(m->index(0, c), v); };
    set(0, 1);
    set(3, "Soak");
    set(4, "10.00");
    set(5, "1.000");
    set(6, "10.00");
    set(7, "0.00");
    set(8, true);
    set(9, 1);
    set(11, true);
    set(13, 1);
    set(18, 5);
    set(20, "0.00");
    return m;
}

QString one(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    // First column of the first row as text; "?" when the query fails or returns no row, which
    // toInt() and toLongLong() turn into 0.
    return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("?");
}

// ------------------------------------------------------------ selling process

int till(const QString &appDir, int n)
{
    Responder boxes; // every printer or journal box is acknowledged
    MsgWidget owner;
    qsetting settings(nullptr, appDir, nullptr);
    QLogger log(appDir + "/till.log", true, QLogger::LOG_WARNING);
    QPrint print(&log, &settings, &owner);
    QLoadedUser user(nullptr, nullptr);
    user.idUser = 1;
    QSqlDatabase local;
    // Exit code 3 ends the child; the soak's outer loop starts another till until the time limit.
    if (!QSyncBase::connectLocalBD(&log, local, "soak-local", &settings, &owner))
        return 3;
    auto model = oneLine();
    // Counts distinct receipt numbers already journalled locally, so a restarted till resumes the
    // total instead of starting from zero; n is the total over all till processes.
    auto sold = [&] { return one(local, "SELECT COUNT(DISTINCT id_chek) FROM fcheks WHERE id_type=1").toInt(); };
    // A fresh global connection per attempt, since the server may have been stopped since the last
    // one; false when the server cannot be reached or SendFcheks reports that not everything went.
    auto upload = [&] {
        QSqlDatabase global = QSqlDatabase::addDatabase("QMYSQL", "soak-global");
        bool drained = false;
        if (QSyncBase::setGlobalParams(&log, global, &settings) && DbCharset::open(global, nullptr))
            drained = QSyncBase::SendFcheks(&log, global, local, 1, &owner);
        global.close();
        // The handle is reset before removeDatabase so that no copy of the connection is still
        // alive when Qt removes it.
        global = QSqlDatabase();
        QSqlDatabase::removeDatabase("soak-global");
        owner.clear();
        return drained;
    };
    QElapsedTimer clock;
    clock.start();
    int since = 0;
    // Bounded both by the sale count and by 20 minutes of wall time.
    while (sold() < n && clock.elapsed() < 20 * 60 * 1000) {
        // A result of 0 means no receipt, UINT_MAX a document awaiting the retry answer; any other
        // value is printed as the receipt number.
        const unsigned int r = QSyncBase::writeChek(&log, local, &owner, &settings, *model, print, &user, 0, 0, 0, 0,
                                                    0, 0, false, kPrice, QString(), QString(), kPrice, 0, 0, 0, 0);
        owner.clear();
        if (r == UINT_MAX)
            QThread::msleep(300); // the cashier answers the retry question
        // Each SOLD line lets the soak time its first forced kill; every seventh sale also tries
        // an upload, whose result is ignored here.
        if (r != 0 && r != UINT_MAX) {
            printf("SOLD %u\n", r);
            fflush(stdout);
            QThread::msleep(5); // the next customer
            if (++since % 7 == 0)
                upload();
        }
    }
    // Final drain: up to 600 attempts 200 ms apart. DONE is printed even when the journal never
    // drained, and the soak then fails on a nonzero unsent count.
    for (int i = 0; i < 600 && !upload(); ++i)
        QThread::msleep(200);
    printf("DONE\n");
    fflush(stdout);
    return 0;
}

// ------------------------------------------------------------ the soak

struct GlobalServer {
    QString dir;
    int port = 0;
    // Runs the server script through bash; a restart passes the port remembered from the first
    // start, so the address written to the till's settings stays valid.
    bool run(const QString &cmd)
    {
        QProcess p;
        QStringList args{ZUV_DBSERVER_SCRIPT, cmd, dir};
        if (cmd == "start" && port)
            args << QString::number(port);
        p.start("bash", args);
        // Fails on a two-minute time-out or a nonzero exit code.
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return false;
        for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
            if (line.startsWith("ZUV_DB_PORT="))
                port = line.mid(12).toInt();
        return true;
    }
};

int soak(int n, quint32 seed)
{
    QRandomGenerator rnd(seed);
    // Declared before stopServer, so the server is stopped before the temporary folder is removed.
    QTemporaryDir work;
    GlobalServer gs{work.filePath("global")};
    if (!gs.run("start")) {
        out << "cannot start the global server" << Qt::endl;
        return 1;
    }
    // Stops the global server on every return path of soak.
    struct Stop {
        GlobalServer &s;
        ~Stop() { s.run("stop"); }
    } stopServer{gs};
    QSqlDatabase g = QSqlDatabase::addDatabase("QMYSQL", "soak-g");
    g.setHostName("127.0.0.1");
    g.setPort(gs.port);
    g.setUserName("zuv");
    g.setPassword("zuv");
    // The first connection has no database name; the connection is reopened on "soak" once the
    // database exists.
    if (!DbCharset::open(g, nullptr) || !QSqlQuery(g).exec("CREATE DATABASE soak CHARACTER SET utf8mb4")) {
        out << "global: " << g.lastError().text() << Qt::endl;
        return 1;
    }
    g.close();
    g.setDatabaseName("soak");
    if (!DbCharset::open(g, nullptr))
        return 1;
    for (const GlobalSchema::Table &t : GlobalSchema::tables())
        if (!QSqlQuery(g).exec(QString::fromLatin1(t.create)))
            return 1;
    // A failing statement is printed and ends the soak.
    for (const QString &s : QString::fromUtf8(kGlobalRows).split(";\n"))
        if (!QSqlQuery(g).exec(s)) {
            out << "seed: " << s << Qt::endl;
            return 1;
        }
    zuvtest::TestDatabase local(QString(), 1);
    QSqlDatabase l = local.db();
    if (!local.isOpen() || !QSyncBase::CreateLocalTable(nullptr, l, nullptr) || !local.exec(kLocalRows)) {
        out << "local: " << local.error() << Qt::endl;
        return 1;
    }
    zuvtest::RegisterEmulator reg;
    if (!reg.isRunning()) {
        out << "register: " << reg.error() << Qt::endl;
        return 1;
    }
    zuvtest::TempAppDir app;
    app.installCloak();
    {
        // Settings written into the app folder that each till process reads in till(); the reserve
        // address is cleared, so only the one loopback server is tried.
        qsetting s(nullptr, app.path(), nullptr);
        const zuvtest::ServerInfo &li = local.serverInfo();
        s.mysqlLocal.ip = li.host;
        s.mysqlLocal.port = li.port;
        s.mysqlLocal.login = li.user;
        s.mysqlLocal.password = li.password;
        s.mysqlLocal.nameBase = local.name();
        s.mysqlGlobal.priorytyIp = "127.0.0.1";
        s.mysqlGlobal.priorytyPort = gs.port;
        s.mysqlGlobal.timeoutPrioryty = 500;
        s.mysqlGlobal.rezervIp.clear();
        s.mysqlGlobal.login = "zuv";
        s.mysqlGlobal.password = "zuv";
        s.mysqlGlobal.nameBase = "soak";
        s.kassa.idkass = 1;
        s.printer.nameDriver = "lanfiscal";
        s.printer.ip = "127.0.0.1";
        s.printer.ipPort = unsigned(reg.port());
        s.WriteSetting(s.settingsPath);
    }
    {
        // In its own scope so that QSettings writes the file on destruction, before the first till
        // starts.
        QSettings ini(app.filePath("ZUV.ini"), QSettings::IniFormat);
        ini.setValue("F_PRINTER/REPLY_TIMEOUT_MS", kReplyTimeoutMs);
    }

    int kills = 0, restarts = 0, errors = 0, late = 0, drops = 0;
    QElapsedTimer clock;
    clock.start();
    // n × 1.5 s plus five minutes; for 1000 sales, 1500000 + 300000 ms = 30 minutes.
    const qint64 limit = qint64(n) * 1500 + 300000;
    bool done = false;
    int soldSeen = 0;
    bool forcedKill = false, forcedRestart = false;
    while (!done && clock.elapsed() < limit) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs this same binary in --till mode; each pass of the outer loop is one till process,
        // started again after a kill or an exit.
        child.start(QCoreApplication::applicationFilePath(), {"--till", app.path(), QString::number(n)});
        child.waitForStarted();
        while (child.state() != QProcess::NotRunning && clock.elapsed() < limit) {
            // A random 5 to 119 ms wait that also paces how often the dice are thrown.
            child.waitForReadyRead(int(rnd.bounded(5, 120)));
            while (child.canReadLine()) {
                const QByteArray line = child.readLine();
                // Sticky once seen; each SOLD line adds 1 to soldSeen.
                done = done || line.startsWith("DONE");
                soldSeen += line.startsWith("SOLD");
            }
            if (done)
                break;
            // Every run has at least one kill and one stop of the server.
            int dice = int(rnd.bounded(1000));
            // The first throw after any sale is forced to 120 (a kill); the first throw after
            // that, in the next till, is forced to 150 (a server stop).
            if (!forcedKill && soldSeen >= 1) {
                forcedKill = true;
                dice = 120;
            } else if (!forcedRestart && forcedKill) {
                forcedRestart = true;
                dice = 150;
            }
            // Out of 1000: 0-39 error, 40-79 late reply, 80-114 dropped reply, 115-134 kill,
            // 135-154 server stop, 155-999 no fault.
            if (dice < 40) {
                reg.command("error {\"e\":\"3\"}");
                ++errors;
            } else if (dice < 80) {
                reg.command(QString("delay %1").arg(kReplyTimeoutMs + 300));
                ++late;
            } else if (dice < 115) {
                reg.command("drop");
                ++drops;
            } else if (dice < 135) {
                child.kill(); // SIGKILL
                child.waitForFinished();
                ++kills;
                // Leaves the inner loop; the outer loop then starts a new till.
                break;
            } else if (dice < 155) {
                // Pauses the server for 200 to 1499 ms, then restarts it on the same port.
                gs.run("stop");
                QThread::msleep(rnd.bounded(200, 1500));
                gs.run("start");
                ++restarts;
                // A server stop skips the wait and the return to normal that follow a register
                // fault.
                continue;
            } else {
                continue;
            }
            // one document under the fault, then normal again
            QThread::msleep(kReplyTimeoutMs + 400);
            // 400 + 400 = 800 ms: longer than the till's reply time-out, so the faulted document
            // has been answered or abandoned.
            reg.command("normal");
        }
        // Clears any fault still set, for example after a kill skipped the reset above, so that
        // the next till starts with a normal register.
        reg.command("normal");
        if (done) {
            // After DONE the till has drained; it gets up to 30 s to exit.
            child.waitForFinished(30000);
        } else {
            // Without DONE the till has exited or the time limit has passed; a till still running
            // is killed.
            child.waitForFinished(100);
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished();
            }
        }
    }

    // ---- counting
    // The parent's own connection may have gone with a server stop.
    g.close();
    // The result is not checked; if the reopen fails, every global count below reads as 0.
    DbCharset::open(g, nullptr);
    int registered = 0;
    QMap<QString, int> byKind;
    QMap<int, int> docsPerNumber; // receipt number (the "### №N" line) -> documents
    // Captures the receipt number from a document body.
    const QRegularExpression numberLine(QStringLiteral("### №(\\d+)"));
    for (const QJsonObject &o : reg.journal()) {
        // Only documents of kind "F" count as registered; only those that also carry a number line
        // go into docsPerNumber.
        registered += o.value("kind").toString() == "F";
        const QRegularExpressionMatch m = numberLine.match(o.value("body").toString());
        if (o.value("kind").toString() == "F" && m.hasMatch())
            ++docsPerNumber[m.captured(1).toInt()];
        else if (qEnvironmentVariableIsSet("ZUV_SOAK_DUMP"))
            out << "unmatched: " << QJsonDocument(o).toJson(QJsonDocument::Compact).left(300) << Qt::endl;
        ++byKind[o.value("kind").toString()];
        // With ZUV_SOAK_DUMP set, prints the first two documents of each kind.
        if (qEnvironmentVariableIsSet("ZUV_SOAK_DUMP") && byKind[o.value("kind").toString()] < 3)
            out << QJsonDocument(o).toJson(QJsonDocument::Compact) << Qt::endl;
    }
    for (auto k = byKind.cbegin(); k != byKind.cend(); ++k)
        out << "register kind " << k.key() << ": " << k.value() << Qt::endl;
    const int journalled = one(l, "SELECT COUNT(DISTINCT id_chek) FROM fcheks WHERE id_type=1").toInt();
    // The pass condition needs localRows == journalled, that is, exactly one type-1 row per
    // journalled receipt number.
    const int localRows = one(l, "SELECT COUNT(*) FROM fcheks WHERE id_type=1").toInt();
    // Counts rows of every type still marked unsent, not only sales.
    const int unsent = one(l, "SELECT COUNT(*) FROM fcheks WHERE isSend=0").toInt();
    const int global = one(g, "SELECT COUNT(DISTINCT id_chek) FROM cheks WHERE id_type=1 AND id_kass=1").toInt();
    const int globalRows = one(g, "SELECT COUNT(*) FROM cheks WHERE id_type=1 AND id_kass=1").toInt();
    // Read from the global side, so the stock shows what the uploads booked.
    const qint64 stock = one(g, "SELECT count_showroom FROM goods_shop WHERE id_goods=1").toLongLong();
    QFile logFile(app.filePath("till.log"));
    logFile.open(QIODevice::ReadOnly);
    int critical = 0, criticalRegister = 0, lostReply = 0;
    QStringList kinds; // the distinct critical texts, without time and place
    for (const QByteArray &line : logFile.readAll().split('\n')) {
        if (!line.contains("CRITICAL"))
            continue;
        ++critical;
        // Drops the first four space-separated fields and keeps at most 160 characters, so that
        // repeats of one message compare equal.
        const QString text = QString::fromUtf8(line).section(' ', 4).left(160);
        // At most eight distinct texts are kept for the report.
        if (!kinds.contains(text) && kinds.size() < 8)
            kinds << text;
        // Reported only; it is not part of the pass condition.
        if (line.contains("РРО") || line.contains("lanfiscal") || line.contains("надруковано"))
            ++criticalRegister;
        // a document the register may hold although the till had no answer
        if (line.contains("обірвався до відповіді") || line.contains("Таймаут відповіді") || line.contains("closed"))
            ++lostReply;
        if (qEnvironmentVariableIsSet("ZUV_SOAK_DUMP") && line.contains("closed") && lostReply < 3)
            out << "closed line: " << QString::fromUtf8(line).left(300) << Qt::endl;
    }
    QSet<int> journalNumbers;
    {
        QSqlQuery q(l);
        q.exec("SELECT DISTINCT id_chek FROM fcheks WHERE id_type=1");
        while (q.next())
            journalNumbers << q.value(0).toInt();
    }
    int registeredNotJournalled = 0, journalledNotRegistered = 0, printedTwice = 0;
    // registeredNotJournalled and printedTwice are reported but do not decide the verdict;
    // journalledNotRegistered does.
    for (auto d = docsPerNumber.cbegin(); d != docsPerNumber.cend(); ++d) {
        registeredNotJournalled += !journalNumbers.contains(d.key());
        printedTwice += d.value() > 1;
    }
    for (int number : qAsConst(journalNumbers))
        journalledNotRegistered += !docsPerNumber.contains(number);
    // For example, 1012 register documents against 1000 journalled receipts leaves 12, which must
    // not exceed the lost replies logged plus the kills.
    const int notJournalled = registered - journalled;
    // Every register document beyond the journal is named at LOG_CRITICAL by
    // the till, or was in flight when the till was killed.
    const bool named = notJournalled <= lostReply + kills;
    const bool stockOk = stock == kStock - qint64(journalled) * 1000;
    // PASS needs DONE, exactly n receipts with one row each, all uploaded, the stock booked for
    // each, and every journalled number found on the register.
    const bool ok = done && journalled == n && localRows == journalled && global == journalled
                    && globalRows == journalled && unsent == 0 && stockOk && journalledNotRegistered == 0 && named;
    out << "sales " << n << ", seed " << seed << ", " << clock.elapsed() / 1000 << " s" << Qt::endl
        << "faults: register errors " << errors << ", late replies " << late << ", dropped replies " << drops
        << ", till killed " << kills << ", global server restarts " << restarts << Qt::endl
        << "register documents " << registered << ", local journal receipts " << journalled << " (rows "
        << localRows << ", unsent " << unsent << "), global receipts " << global << " (rows " << globalRows
        << ")" << Qt::endl
        << "receipt numbers on the register " << docsPerNumber.size() << ", registered more than once "
        << printedTwice << ", registered but never journalled " << registeredNotJournalled
        << ", journalled but never registered " << journalledNotRegistered << Qt::endl
        << "register documents beyond the journal " << notJournalled << " (lost replies named at LOG_CRITICAL "
        << lostReply << ", kills " << kills << "): " << (named ? "all accounted for" : "NOT accounted for") << Qt::endl << "LOG_CRITICAL lines " << critical
        << " (register or printed-not-journalled: " << criticalRegister << ")" << Qt::endl
        << "stock " << stock << " = " << kStock << " - " << journalled << " x 1000: " << (stockOk ? "yes" : "NO")
        << Qt::endl
        << "critical texts:\n  " << kinds.join("\n  ") << Qt::endl
        << (ok ? "PASS" : "FAIL") << Qt::endl;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, so the widgets run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.value(1) == "--till")
        return till(a.value(2), a.value(3).toInt());
    // Defaults to 1000; a non-numeric argument gives 0, which qBound raises to 1.
    const int n = a.size() > 1 ? a.at(1).toInt() : 1000;
    // Without a given seed the clock is used; the report prints the seed, so a run can be repeated
    // with the same fault choices.
    const quint32 seed = a.size() > 2 ? a.at(2).toUInt() : quint32(QDateTime::currentMSecsSinceEpoch());
    return soak(qBound(1, n, 100000), seed);
}
