// Two tills of one shop against a three-node Galera cluster: both sync their
// catalogues, sell and upload; the node that is one till's primary is killed
// in the middle of uploads and that till goes on through its reserve node;
// the node comes back and rejoins. Afterwards every node holds the same
// journal, shifts and stock, every journalled receipt stands once on the
// server, and a back office on the third node reads the same figures in its
// receipt viewer, Z reports and sales by article. The cluster's script
// itself: a port taken after it was chosen, a joiner that hangs.
#include <QByteArray>
#include <QChar>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QFuture>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QtConcurrentRun>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QVector>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <thread>

#include "base/qsyncbase.h"
#include "catalogue.h"
#include "dbcharset.h"
#include "galeracluster.h"
#include "globalschema.h"
#include "printsupport.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "salereceipt.h"
#include "serverwork.h"
#include "shopcashpostings.h"
#include "technics/qprint.h"
#include "tillfixture.h"

namespace {

const char kDatabase[] = "zuv_cluster";
const int kStock = 100000; // thousandths in the hall of shop 1, per goods item

// The cluster's script in a folder of this test, removed afterwards, and
// connections to its nodes.
class Cluster
{
public:
    ~Cluster()
    {
        if (!m_nodes)
            return;
        const QString dir = m_nodes->dir();
        m_nodes.reset();
        QDir(dir).removeRecursively();
    }

    // The system's shared folder, not TMPDIR: the nodes run as the server's
    // user, who may not reach a caller's private TMPDIR.
    static QString folder() { return "/tmp/zuv-cluster-" + QString::number(QCoreApplication::applicationPid()); }
    // A node's folder made ahead of the start, reachable by the server's user.
    static bool makeFolder(const QString &dir)
    {
        return QDir().mkpath(dir)
               && QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                 | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }

    bool start()
    {
        const QString dir = folder();
        makeFolder(dir);
        m_nodes = std::make_unique<zuvtest::GaleraCluster>(QStringLiteral(ZUV_SOURCE_DIR "/scripts/cluster.sh"), dir);
        return m_nodes->start();
    }
    int port(int node) const { return m_nodes->port(node); }
    bool kill(int node) { return m_nodes->kill(node); }
    bool restart(int node) { return m_nodes->restart(node); }
    zuvtest::GaleraCluster &script() { return *m_nodes; }
    QString error() const { return m_error.isEmpty() && m_nodes ? m_nodes->error() : m_error; }

    // A connection to a node with causal reads: it sees what any node committed.
    QSqlDatabase connect(int node, const QString &name, const QString &database = kDatabase)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
        db.setHostName("127.0.0.1");
        db.setPort(port(node));
        db.setUserName("zuv");
        db.setPassword("zuv");
        db.setDatabaseName(database);
        QString err;
        if (DbCharset::open(db, &err))
            QSqlQuery(db).exec("SET SESSION wsrep_sync_wait=1");
        else
            m_error = err;
        return db;
    }

private:
    std::unique_ptr<zuvtest::GaleraCluster> m_nodes;
    QString m_error;
};

struct Till {
    Till(int kass, int primary, int reserve) : kass(kass), primary(primary), reserve(reserve) {}
    int kass, primary, reserve;
    zuvtest::TempAppDir app;
    zuvtest::TestDatabase local{QString(), 1};
    till::EventSink owner;
    std::unique_ptr<qsetting> settings;
    std::unique_ptr<till::LogFile> log;
    QLoadedUser user{nullptr, nullptr};
    qint64 sold[3] = {0, 0, 0}; // thousandths of goods 1 and 2 journalled

    void configure(const Cluster &c)
    {
        settings = till::makeSettings(app, &owner, &local, nullptr);
        QMutexLocker lock(&settings->mutex);
        settings->mysqlGlobal.priorytyIp = "127.0.0.1";
        settings->mysqlGlobal.priorytyPort = c.port(primary);
        settings->mysqlGlobal.timeoutPrioryty = 1000;
        settings->mysqlGlobal.rezervIp = "127.0.0.1";
        settings->mysqlGlobal.rezervPort = c.port(reserve);
        settings->mysqlGlobal.timeoutRezerv = 1000;
        settings->mysqlGlobal.login = "zuv";
        settings->mysqlGlobal.password = "zuv";
        settings->mysqlGlobal.nameBase = kDatabase;
        settings->kassa.idkass = kass;
        settings->printer.nameDriver = "recprinter";
        settings->printer.namePortPrint = "Kasa";
        log = std::make_unique<till::LogFile>(app.filePath("zuvf.log"));
        user.idUser = 1;
    }

    bool sync()
    {
        QMutex runFlag;
        runFlag.lock();
        const bool ok = QSyncBase::SyncTable(log->get(), settings.get(), &owner, &runFlag);
        runFlag.unlock();
        return ok;
    }

    // Sells n receipts of alternating goods; false on the first one refused.
    // latency: the journal write of each, in microseconds.
    bool sell(int n, QVector<qint64> *latency = nullptr)
    {
        QSqlDatabase db = local.db();
        QPrint print(log->get(), settings.get(), &owner);
        for (int i = 0; i < n; ++i) {
            const uint goods = 1 + uint(i % 2);
            const int qty = 1000 + 250 * (i % 3);
            const int price = goods == 1 ? 2300 : 4900;
            auto m = zuvtest::receiptModel(goods, price, qty);
            const int sum = int((qint64(price) * qty + 500) / 1000);
            QElapsedTimer t;
            t.start();
            const unsigned id = QSyncBase::writeChek(log->get(), db, &owner, settings.get(), *m, print, &user, 0, 0, 0,
                                                     sum, 0, 0, false, sum, QString(), QString(), sum, 0, 0, 0, 0);
            if (latency)
                *latency << t.nsecsElapsed() / 1000;
            if (id == 0 || id == UINT_MAX)
                return false;
            sold[goods] += qty;
        }
        return true;
    }

    bool closeShift()
    {
        QPrint print(log->get(), settings.get(), &owner);
        const unsigned id = QSyncBase::closZZvit(log->get(), local.db(), &user, print, &owner);
        return id != 0 && id != UINT_MAX;
    }

    // One send-loop upload on connections of the calling thread: the primary
    // node when it answers, else the reserve.
    bool upload(const QString &tag)
    {
        bool ok = false;
        {
            QSqlDatabase l, g;
            if (QSyncBase::connectLocalBD(nullptr, l, "cl_l_" + tag, settings.get(), nullptr)
                && QSyncBase::connectGlobalBD(nullptr, g, "cl_g_" + tag, settings.get(), nullptr))
                ok = QSyncBase::SendFcheks(nullptr, g, l, unsigned(kass), nullptr);
        }
        QSqlDatabase::removeDatabase("cl_l_" + tag);
        QSqlDatabase::removeDatabase("cl_g_" + tag);
        return ok;
    }

    // Send-loop rounds until nothing is unsent: a batch that lost its
    // certification against another node's write of the same stock rows is
    // rolled back and goes again at the next send.
    bool drain(const QString &tag)
    {
        for (int round = 0; round < 6; ++round)
            if (upload(tag + QString::number(round)) && unsent() == 0)
                return true;
        return unsent() == 0;
    }

    int unsent() { return QSyncBase::isNotSend(nullptr, local.db(), nullptr); }
    QStringList journal()
    {
        return zuvtest::rowsOf(local.db(), "SELECT id_chek,id_position,id_type,summa FROM fcheks WHERE id_chek>1 "
                                           "ORDER BY id_chek,id_position");
    }
};


// A till of its own for the upload race: a local journal (no window, no
// printer) and its global connection opened as the send loop opens it.
struct Uploader {
    explicit Uploader(int kass) : kass(kass) {}
    int kass;
    zuvtest::TestDatabase local{QString(), 1};
    std::atomic<int> written{0}; // receipts journalled

    bool init()
    {
        return local.isOpen() && QSyncBase::CreateLocalTable(nullptr, *local.dbPtr(), nullptr)
               && local.exec(QString("INSERT INTO fkassa(id,id_shop,group_shop,count_day_cycle) VALUES (%1,1,2,7);\n"
                                     "INSERT INTO fgoods(id,name,id_rules_goods) VALUES (1,'g1',1),(2,'g2',1)")
                                 .arg(kass));
    }

    // Receipt c: goods 1 and 2 (stock rows both tills change), the bonus
    // card both tills add to, the payment.
    static QString receipt(unsigned c)
    {
        return QString("(1,%1,0,1,1,1,'g1','',1000,2300,2300,1,0,0,NOW()),"
                       "(1,%1,1,1,1,2,'g2','',500,4900,2450,1,0,0,NOW()),"
                       "(1,%1,2,1,2,2500000000,NULL,NULL,0,0,0,4750,1,47,NOW()),"
                       "(1,%1,3,1,3,0,NULL,NULL,0,0,4750,0,0,0,NOW())")
            .arg(c);
    }
    bool journal(const QSqlDatabase &db, unsigned c)
    {
        QSqlQuery q(db);
        return q.exec("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,name,"
                      "strihcode,count,price,summa,tax,type,dis_bon_bez2,data_time) VALUES"
                      + receipt(c));
    }

    // The send loop's global connection to one node.
    static QSqlDatabase node(int port, const QString &name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
        db.setHostName("127.0.0.1");
        db.setPort(port);
        db.setUserName("zuv");
        db.setPassword("zuv");
        db.setDatabaseName(kDatabase);
        db.setConnectOptions("MYSQL_OPT_RECONNECT=1; CLIENT_INTERACTIVE=1");
        QString err;
        DbCharset::open(db, &err);
        return db;
    }

    // One send-loop round through the given node.
    bool upload(int port, const QString &tag)
    {
        bool ok = false;
        {
            QSqlDatabase g = node(port, "ug_" + tag);
            QSqlDatabase l = zuvtest::openConnection(zuvtest::server(1), local.name(), "ul_" + tag);
            if (g.isOpen() && l.isOpen())
                ok = QSyncBase::SendFcheks(nullptr, g, l, unsigned(kass), nullptr);
        }
        QSqlDatabase::removeDatabase("ug_" + tag);
        QSqlDatabase::removeDatabase("ul_" + tag);
        return ok;
    }
    QStringList sent() { return zuvtest::rowsOf(local.db(), "SELECT id_chek,id_position FROM fcheks WHERE isSend=1 "
                                                           "ORDER BY id_chek,id_position"); }
    int unsent() { return QSyncBase::isNotSend(nullptr, local.db(), nullptr); }
};

// Every node hands out AUTO_INCREMENT numbers alike (the cluster's own
// share-out, wsrep_auto_increment_control, off; increment and offset 1), as
// an operator may set it, until the object goes: new sessions take it.
class AlikeIncrements
{
public:
    explicit AlikeIncrements(const Cluster &c)
    {
        for (int node = 1; node <= 3; ++node)
            m_ok = eachNode(c, node, [&](QSqlQuery &q) {
                       if (!q.exec("SELECT @@GLOBAL.wsrep_auto_increment_control,@@GLOBAL.auto_increment_increment,"
                                   "@@GLOBAL.auto_increment_offset")
                           || !q.next())
                           return false;
                       m_kept << Kept{c.port(node), q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()};
                       return q.exec("SET GLOBAL wsrep_auto_increment_control=OFF")
                              && q.exec("SET GLOBAL auto_increment_increment=1")
                              && q.exec("SET GLOBAL auto_increment_offset=1");
                   })
                   && m_ok;
    }
    ~AlikeIncrements()
    {
        for (const Kept &k : qAsConst(m_kept))
            onPort(k.port, [&](QSqlQuery &q) {
                return q.exec(QString("SET GLOBAL auto_increment_increment=%1").arg(k.increment))
                       && q.exec(QString("SET GLOBAL auto_increment_offset=%1").arg(k.offset))
                       && q.exec(QString("SET GLOBAL wsrep_auto_increment_control=%1").arg(k.control ? "ON" : "OFF"));
            });
    }
    bool ok() const { return m_ok; }
    // The increment a new session on a node takes.
    static int increment(const Cluster &c, int node)
    {
        int n = 0;
        eachNode(c, node, [&](QSqlQuery &q) {
            n = q.exec("SELECT @@SESSION.auto_increment_increment") && q.next() ? q.value(0).toInt() : 0;
            return true;
        });
        return n;
    }

private:
    struct Kept {
        int port, control, increment, offset;
    };
    template <class F>
    static bool eachNode(const Cluster &c, int node, F f)
    {
        return onPort(c.port(node), f);
    }
    template <class F>
    static bool onPort(int port, F f)
    {
        const QString name = "increments_" + QString::number(port);
        bool ok = false;
        {
            QSqlDatabase db = zuvtest::openConnection({"127.0.0.1", port, "zuv", "zuv"}, kDatabase, name);
            QSqlQuery q(db);
            ok = db.isOpen() && f(q);
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }
    QList<Kept> m_kept;
    bool m_ok = true;
};

// A small file system of its own (tmpfs, 1 MiB) over a folder while the
// object lives, filled to its last byte and emptied again; only where this
// process may mount one (root, in a sandbox that allows it).
class SmallFolder
{
public:
    explicit SmallFolder(QString path) : m_path(std::move(path))
    {
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, "size=1m,mode=0755") == 0;
        if (!m_mounted)
            m_why = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFolder() { unmount(); }
    SmallFolder(const SmallFolder &) = delete;
    SmallFolder &operator=(const SmallFolder &) = delete;
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    // True once a write found no room left.
    bool fill()
    {
        QFile f(m_path + "/filler");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray chunk(65536, '\0');
        for (int i = 0; i < 64; ++i)
            if (f.write(chunk) != chunk.size())
                return true;
        return false;
    }
    bool empty() { return QFile::remove(m_path + "/filler"); }
    // The folder as it was before (what is on the small one goes with it).
    void unmount()
    {
        if (m_mounted && ::umount2(QFile::encodeName(m_path).constData(), 0) != 0)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        m_mounted = false;
    }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_why;
};

} // namespace

class TestCluster : public QObject
{
    Q_OBJECT

    Cluster cluster;

    // A check read's rows. A causal read the node did not serve within the
    // cluster's causal read time-out (a node starved of CPU applies late)
    // ends as a lock wait time-out, in the server's words: it is read again,
    // for up to ten minutes; any other failure is the answer.
    static QStringList rows(QSqlDatabase db, const QString &sql)
    {
        QStringList got = zuvtest::rowsOf(db, sql);
        for (QDeadlineTimer until(600000);
             !until.hasExpired() && got.size() == 1 && got.first().startsWith("ERROR Lock wait timeout exceeded");)
            got = zuvtest::rowsOf(db, sql);
        return got;
    }
    // Connections a node counted as broken off before their login: the
    // kind a server that looks its clients' names up holds against their
    // address (max_connect_errors); -1 when it could not be read.
    int preauthAborts(int node)
    {
        static int reads = 0;
        const QString name = QString("preauth%1_%2").arg(node).arg(++reads);
        QStringList got;
        {
            QSqlDatabase db = zuvtest::openConnection({"127.0.0.1", cluster.port(node), "zuv", "zuv"}, kDatabase, name);
            got = rows(db, "SHOW GLOBAL STATUS LIKE 'Aborted_connects_preauth'");
        }
        QSqlDatabase::removeDatabase(name);
        return got.size() == 1 ? got.first().section('|', 1).toInt() : -1;
    }
    // Whether a node answers, synced with the cluster.
    bool synced(int node)
    {
        static int checks = 0;
        const QString name = QString("synced%1_%2").arg(node).arg(++checks);
        bool yes = false;
        {
            QSqlDatabase db = zuvtest::openConnection({"127.0.0.1", cluster.port(node), "zuv", "zuv"}, kDatabase, name);
            yes = db.isOpen()
                  && rows(db, "SHOW STATUS LIKE 'wsrep_local_state_comment'")
                         == QStringList{"wsrep_local_state_comment|Synced"};
        }
        QSqlDatabase::removeDatabase(name);
        return yes;
    }
    // Every node answers, synced, within ten minutes: a node starved of CPU
    // may leave the cluster's view for a while and come back by itself.
    bool everyNodeSynced()
    {
        return QTest::qWaitFor([&] { return synced(1) && synced(2) && synced(3); }, 600000);
    }
    // A statement for a node once every node is synced: nodes starved of CPU
    // may drop into a non-primary view for a moment after a view change, and
    // come back together by themselves.
    bool execWhenSynced(QSqlDatabase &db, const QString &statement)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (!everyNodeSynced())
                return false;
            QSqlQuery q(db);
            if (q.exec(statement))
                return true;
            qInfo("%s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
            QTest::qWait(2000);
        }
        return false;
    }

private slots:
    // A failure under load is often a node's own doing: what each node's
    // log said last is shown with it.
    void cleanup()
    {
        if (!QTest::currentTestFailed())
            return;
        for (int node = 1; node <= 3; ++node) {
            QFile log(Cluster::folder() + QString("/n%1/error.log").arg(node));
            if (!log.open(QIODevice::ReadOnly)) {
                qInfo("node %d: no log (%s)", node, qPrintable(log.errorString()));
                continue;
            }
            if (log.size() > 16384)
                log.seek(log.size() - 16384);
            const QList<QByteArray> lines = log.readAll().split('\n');
            qInfo("node %d, the end of its log:\n%s", node,
                  lines.mid(qMax(0, lines.size() - 40)).join('\n').constData());
        }
    }
    void initTestCase()
    {
        // Timeouts that fit a slow machine, unless the caller gives its own:
        // a node starved of CPU is not taken for lost by its peers (a lost
        // one is dropped after evs.suspect_timeout), and a causal read waits
        // for it longer.
        if (!qEnvironmentVariableIsSet("ZUV_GALERA_OPTIONS"))
            qputenv("ZUV_GALERA_OPTIONS", "evs.suspect_timeout=PT30S;evs.inactive_timeout=PT1M;"
                                          "evs.install_timeout=PT1M;repl.causal_read_timeout=PT2M");
        // Another program took the port chosen for node 1's server before
        // the node bound it: the bootstrap fails once and the first start
        // goes on with fresh ports.
        QTcpServer held;
        QVERIFY(held.listen(QHostAddress::LocalHost));
        const QString n1 = Cluster::folder() + "/n1";
        QVERIFY(Cluster::makeFolder(Cluster::folder()) && Cluster::makeFolder(n1));
        QFile chosen(n1 + "/port.sql");
        QVERIFY(chosen.open(QIODevice::WriteOnly) && chosen.write(QByteArray::number(held.serverPort()) + '\n') > 0);
        chosen.close();
        QVERIFY2(cluster.start(), qPrintable(cluster.error()));
        QVERIFY(cluster.port(1) != held.serverPort());
        held.close();
        {
            QSqlDatabase admin = cluster.connect(1, "admin", QString());
            QVERIFY2(admin.isOpen(), qPrintable(cluster.error()));
            QVERIFY(QSqlQuery(admin).exec(QString("CREATE DATABASE IF NOT EXISTS %1 CHARACTER SET utf8mb4").arg(kDatabase)));
            admin.close();
        }
        QSqlDatabase::removeDatabase("admin");
        {
            QSqlDatabase g = cluster.connect(1, "seed");
            QVERIFY2(g.isOpen(), qPrintable(cluster.error()));
            for (const GlobalSchema::Table &t : GlobalSchema::tables()) {
                QSqlQuery q(g);
                QVERIFY2(q.exec(t.create), qPrintable(t.name + QString(": ") + q.lastError().text()));
            }
            // A cluster replicates row changes by key: every table has one.
            QCOMPARE(zuvtest::rowsOf(g, "SELECT t.TABLE_NAME FROM information_schema.TABLES t "
                                        "LEFT JOIN information_schema.TABLE_CONSTRAINTS c ON c.TABLE_SCHEMA=t.TABLE_SCHEMA "
                                        "AND c.TABLE_NAME=t.TABLE_NAME AND c.CONSTRAINT_TYPE='PRIMARY KEY' "
                                        "WHERE t.TABLE_SCHEMA=DATABASE() AND c.TABLE_NAME IS NULL"),
                     QStringList());
            // The catalogue of the sync tests, a second cash desk in shop 1
            // and a full hall.
            QSqlQuery q(g);
            QVERIFY(q.exec("SET FOREIGN_KEY_CHECKS=0"));
            const QString seed = synctest::catalogueSql() + QString::fromUtf8(R"SQL(;
INSERT INTO kassa(id,id_shop,advertising_str,block) VALUES (9,1,'Каса 9',0);
UPDATE goods_shop SET count_showroom=%1 WHERE id_shop=1)SQL").arg(kStock);
            for (const QString &st : seed.split(";\n", Qt::SkipEmptyParts))
                QVERIFY2(q.exec(st), qPrintable(st.left(80) + "\n" + q.lastError().text()));
            // The rows every global database starts with, from the schema creator.
            QString error;
            QVERIFY2(GlobalSchema::seed(g, &error), qPrintable(error));
        }
        QSqlDatabase::removeDatabase("seed");
    }

    void tillsKeepWorkingWhenANodeGoes()
    {
        // Till 7 writes to node 1 (reserve node 2), till 9 to node 2 (reserve 1).
        Till a(7, 1, 2), b(9, 2, 1);
        for (Till *t : {&a, &b}) {
            QVERIFY2(t->local.isOpen(), qPrintable(t->local.error()));
            t->configure(cluster);
            QVERIFY2(t->sync(), qPrintable(t->owner.texts().join('\n')));
            QCOMPARE(rows(t->local.db(), "SELECT COUNT(*) FROM fgoods"), QStringList{"3"}); // shop 1's goods
            const unsigned z = QSyncBase::setZOpen(nullptr, t->local.db(), 1, 1, &t->owner);
            QVERIFY2(z != 0 && z != UINT_MAX, qPrintable(t->owner.texts().join('\n')));
            QVERIFY(t->sell(10));
        }
        // The tills' connects are logins: none broken off before it, on the
        // node the tills use first or as their reserve.
        const int aborted = preauthAborts(2);
        QVERIFY(aborted >= 0);
        QVERIFY(a.drain("a1"));
        QVERIFY(b.drain("b1"));
        QCOMPARE(a.unsent(), 0);

        // More sales on both tills while their uploads run without pause;
        // node 1 goes in the middle. No sale is refused, and none waits on an
        // upload held by the cluster's reconfiguration (its latency is logged
        // before and after the kill; the benchmark bench_salewait compares).
        std::atomic<bool> stopUploads{false};
        auto uploading = [&stopUploads](Till *t, QString tag) {
            for (int round = 0; !stopUploads.load(); ++round)
                t->upload(tag + QString::number(round));
        };
        QFuture<void> ua = QtConcurrent::run(uploading, &a, QString("a2_"));
        QFuture<void> ub = QtConcurrent::run(uploading, &b, QString("b2_"));
        QVector<qint64> before, after;
        for (int i = 0; i < 10; ++i) {
            QVERIFY(a.sell(1, &before));
            QVERIFY(b.sell(1, &before));
        }
        QFuture<bool> killed = QtConcurrent::run([this] { return cluster.kill(1); });
        for (int i = 0; i < 15; ++i) {
            QVERIFY(a.sell(1, &after));
            QVERIFY(b.sell(1, &after));
        }
        killed.waitForFinished();
        QVERIFY2(killed.result(), qPrintable(cluster.error()));
        stopUploads = true;
        ua.waitForFinished();
        ub.waitForFinished();
        qInfo("sale journal write, p99 before the node kill %lld us, during and after it %lld us",
              zuvtest::percentile(QList<qint64>(before.begin(), before.end()), 99),
              zuvtest::percentile(QList<qint64>(after.begin(), after.end()), 99));

        // The send loop's next rounds: till 7 reaches node 2 as its reserve.
        for (int round = 0; round < 5 && (a.unsent() != 0 || b.unsent() != 0); ++round) {
            a.upload(QString("a3_%1").arg(round));
            b.upload(QString("b3_%1").arg(round));
        }
        QCOMPARE(a.unsent(), 0);
        QCOMPARE(b.unsent(), 0);

        // Selling goes on with node 1 away; the shifts close into z_zvit.
        QVERIFY(a.sell(5));
        QVERIFY(b.sell(5));
        QVERIFY(a.closeShift());
        QVERIFY(b.closeShift());
        QVERIFY(a.drain("a4"));
        QVERIFY(b.drain("b4"));
        QCOMPARE(preauthAborts(2), aborted);

        QVERIFY2(cluster.restart(1), qPrintable(cluster.error()));

        // Every node holds the same records, shifts and stock.
        const QString records = "SELECT id_kass,id_chek,id_position,id_type,summa FROM cheks "
                                "ORDER BY id_kass,id_chek,id_position";
        const QString shifts = "SELECT id_kass,id_zzvit,cash,count_cheks FROM z_zvit ORDER BY id_kass,id_zzvit";
        const QString stock = "SELECT id_shop,id_goods,count_showroom FROM goods_shop ORDER BY id_shop,id_goods";
        QSqlDatabase n1 = cluster.connect(1, "n1"), n2 = cluster.connect(2, "n2"), n3 = cluster.connect(3, "n3");
        QVERIFY2(n1.isOpen() && n2.isOpen() && n3.isOpen(), qPrintable(cluster.error()));
        for (const QString &sql : {records, shifts, stock}) {
            const QStringList on3 = rows(n3, sql);
            QCOMPARE(rows(n1, sql), on3);
            QCOMPARE(rows(n2, sql), on3);
        }

        // Every journalled receipt exactly once, nothing the tills did not write.
        for (Till *t : {&a, &b}) {
            const QStringList server = rows(n3, QString("SELECT id_chek,id_position,id_type,summa FROM cheks "
                                                        "WHERE id_kass=%1 AND id_chek>1 ORDER BY id_chek,id_position")
                                                    .arg(t->kass));
            QCOMPARE(server, t->journal());
            QCOMPARE(rows(n3, QString("SELECT COUNT(*) FROM z_zvit WHERE id_kass=%1").arg(t->kass)), QStringList{"1"});
        }
        for (int goods : {1, 2}) {
            const qint64 left = kStock - a.sold[goods] - b.sold[goods];
            QCOMPARE(rows(n3, QString("SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=%1").arg(goods)),
                     QStringList{QString::number(left)});
        }

        // The office's Z report on node 3 shows the turnover and receipts the
        // tills closed their shifts with.
        qint64 turnover = 0, receipts = 0;
        for (Till *t : {&a, &b}) {
            const QStringList z = rows(t->local.db(), "SELECT CAST(Oborot_A+Oborot_B+Oborot_V+Oborot_G+Oborot_D AS SIGNED)"
                                                      "-CAST(summ_diskount AS SIGNED),count_cheks FROM fz_zvit");
            QCOMPARE(z.size(), 1);
            turnover += z.first().section('|', 0, 0).toLongLong();
            receipts += z.first().section('|', 1, 1).toLongLong();
        }
        QVERIFY(turnover > 0);

        // The office on node 3 (a process of its own) shows the turnover and
        // receipts the tills closed their shifts with: in the Z-report
        // statement, every receipt and Z report in the receipt viewer, the
        // two shifts in the Z reports and the turnover in the sales by article.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        zuvtest::giveDatabase(&env, "ZUV_OFFICE", {"127.0.0.1", cluster.port(3), "zuv", "zuv"}, kDatabase);
        bool ok = false;
        const QString office = zuvtest::runHelper("cluster-office", {}, env, &ok);
        QVERIFY(ok);
        const QString money = QString::number(turnover / 100) + "." + QString("%1").arg(turnover % 100, 2, 10, QChar('0'));
        QCOMPARE(office.split('\n'), QStringList({QString("zreport=%1|%2").arg(turnover).arg(receipts),
                                                  QString("viewer=%1").arg(receipts + 2), "zreports=2",
                                                  "sum=" + money}));

        n1.close();
        n2.close();
        n3.close();
    }
    // Two tills upload at once through two nodes while they go on selling,
    // every batch changing the same stock rows and card: the cluster refuses
    // one of two crossing batches at certification. A receipt is marked sent
    // only when every node holds it; in the end every journalled receipt
    // stands once on each node with its stock and card effects once.
    void crossingUploadsLoseNothing()
    {
        {
            QSqlDatabase g = cluster.connect(1, "race_seed");
            QVERIFY2(g.isOpen(), qPrintable(cluster.error()));
            QVERIFY(QSqlQuery(g).exec("INSERT IGNORE INTO kassa(id,id_shop,block) VALUES (11,1,0),(12,1,0)"));
        }
        QSqlDatabase::removeDatabase("race_seed");
        QSqlDatabase n3 = cluster.connect(3, "race_n3");
        QVERIFY2(n3.isOpen(), qPrintable(cluster.error()));
        const QString state = "SELECT (SELECT SUM(count_showroom) FROM goods_shop WHERE id_shop=1 AND id_goods IN(1,2)),"
                              "(SELECT summ FROM clients WHERE id=2500000000),"
                              "(SELECT bonus_summ FROM clients WHERE id=2500000000)";
        const QStringList before = rows(n3, state).first().split('|');

        Uploader a(11), b(12);
        QVERIFY2(a.init(), qPrintable(a.local.error()));
        QVERIFY2(b.init(), qPrintable(b.local.error()));
        std::atomic<bool> stop{false};
        // Sales: one receipt every few milliseconds on each till.
        auto selling = [&stop](Uploader *u) {
            const QString name = "sell_" + QString::number(u->kass);
            {
                QSqlDatabase db = zuvtest::openConnection(zuvtest::server(1), u->local.name(), name);
                for (unsigned c = 2; !stop.load() && c < 100000; ++c) {
                    if (!u->journal(db, c))
                        break;
                    ++u->written;
                    QThread::msleep(3);
                }
            }
            QSqlDatabase::removeDatabase(name);
        };
        // Uploads without a pause, each through its own node.
        auto uploading = [&stop](Uploader *u, int port) {
            for (int round = 0; !stop.load(); ++round)
                u->upload(port, QString("%1_%2").arg(u->kass).arg(round));
        };
        QFuture<void> sa = QtConcurrent::run(selling, &a), sb = QtConcurrent::run(selling, &b);
        QFuture<void> ua = QtConcurrent::run(uploading, &a, cluster.port(1));
        QFuture<void> ub = QtConcurrent::run(uploading, &b, cluster.port(2));
        QThread::sleep(20);
        stop = true;
        for (QFuture<void> *f : {&sa, &sb, &ua, &ub})
            f->waitForFinished();
        QVERIFY(a.written > 100 && b.written > 100);

        // What a till marked sent stands on every node.
        QSqlDatabase n1 = cluster.connect(1, "race_n1"), n2 = cluster.connect(2, "race_n2");
        QVERIFY2(n1.isOpen() && n2.isOpen(), qPrintable(cluster.error()));
        auto onServer = [&](QSqlDatabase n, int kass) {
            return rows(n, QString("SELECT id_chek,id_position FROM cheks WHERE id_kass=%1 ORDER BY id_chek,id_position")
                               .arg(kass));
        };
        for (Uploader *u : {&a, &b}) {
            const QStringList sent = u->sent();
            for (QSqlDatabase n : {n1, n2, n3}) {
                const QStringList there = onServer(n, u->kass);
                const QSet<QString> held(there.begin(), there.end());
                QStringList missing;
                for (const QString &r : sent)
                    if (!held.contains(r))
                        missing << r;
                QVERIFY2(missing.isEmpty(), qPrintable(QString("till %1: marked sent, not on %2: %3")
                                                           .arg(u->kass).arg(n.connectionName(), missing.join(' '))));
            }
        }

        // The rest goes up; then everything once, effects once.
        for (int round = 0; round < 20 && (a.unsent() != 0 || b.unsent() != 0); ++round) {
            a.upload(cluster.port(1), QString("a_end%1").arg(round));
            b.upload(cluster.port(2), QString("b_end%1").arg(round));
        }
        QCOMPARE(a.unsent(), 0);
        QCOMPARE(b.unsent(), 0);
        const int receipts = a.written + b.written;
        for (Uploader *u : {&a, &b})
            QCOMPARE(onServer(n3, u->kass).size(), 4 * u->written);
        const QStringList after = rows(n3, state).first().split('|');
        QCOMPARE(before[0].toLongLong() - after[0].toLongLong(), qint64(receipts) * 1500);
        QCOMPARE(after[1].toLongLong() - before[1].toLongLong(), qint64(receipts) * 4750);
        QCOMPARE(after[2].toLongLong() - before[2].toLongLong(), qint64(receipts) * 47);
        for (QSqlDatabase n : {n1, n2})
            QCOMPARE(rows(n, state), rows(n3, state));
        n1.close();
        n2.close();
        n3.close();
    }

    // A joiner that hangs (here stopped with SIGSTOP) is given up once it
    // shows no progress of its own for the stall time, however much the
    // other nodes log about it; then a restart whose kept port another
    // program holds comes back on a fresh one and rejoins.
    void aHungJoinerIsGivenUp()
    {
        QVERIFY2(cluster.kill(3), qPrintable(cluster.error()));
        QFile pidFile(Cluster::folder() + "/n3/node.pid");
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const qint64 killed = pidFile.readAll().trimmed().toLongLong();
        pidFile.close();
        zuvtest::GaleraCluster &script = cluster.script();
        script.setEnv("ZUV_GALERA_STALL", "5");
        // A measure that the other nodes move (their logs) would wait past
        // this; the node's own stall gives up well before.
        script.setEnv("ZUV_GALERA_START_MAX", "30");
        QFuture<bool> restarted = QtConcurrent::run([&script] { return script.restart(3); });
        qint64 joiner = 0;
        for (QDeadlineTimer until(120000); joiner == 0 && !until.hasExpired() && !restarted.isFinished();) {
            if (pidFile.open(QIODevice::ReadOnly)) {
                const qint64 pid = pidFile.readAll().trimmed().toLongLong();
                pidFile.close();
                if (pid > 0 && pid != killed)
                    joiner = pid;
            }
            if (joiner == 0)
                QThread::msleep(5);
        }
        if (joiner == 0) // the restart's own answer says why
            QFAIL(qPrintable(QString("the restart of node 3 ended (%1) before its server began: %2")
                                 .arg(restarted.result() ? "started" : "failed", script.error())));
        QCOMPARE(::kill(pid_t(joiner), SIGSTOP), 0);
        // The other nodes log about a joiner that hangs for as long as it
        // does; this one was stopped before they saw it, so the lines are
        // written for them.
        QFile others(Cluster::folder() + "/n1/error.log");
        QVERIFY(others.open(QIODevice::Append));
        while (!restarted.isFinished()) {
            others.write("[Note] WSREP: (n3) connection timed out, no messages seen in PT3S\n");
            others.flush();
            QThread::msleep(200);
        }
        others.close();
        const bool came = restarted.result();
        script.unsetEnv("ZUV_GALERA_STALL");
        script.unsetEnv("ZUV_GALERA_START_MAX");
        QVERIFY(!came);
        QVERIFY2(cluster.error().contains("Galera node 3 made no progress for 5 s"), qPrintable(cluster.error()));
        // Given up means gone: a stopped process does not linger.
        QFile status(QString("/proc/%1/status").arg(joiner));
        QVERIFY(!status.open(QIODevice::ReadOnly) || status.readAll().contains("\nState:\tZ"));

        const int kept = cluster.port(3);
        QTcpServer held;
        QVERIFY(held.listen(QHostAddress::LocalHost, quint16(kept)));
        QVERIFY2(cluster.restart(3), qPrintable(cluster.error()));
        QVERIFY(cluster.port(3) != kept);
        QSqlDatabase n1 = cluster.connect(1, "back_n1"), n3 = cluster.connect(3, "back_n3");
        QVERIFY2(n1.isOpen() && n3.isOpen(), qPrintable(cluster.error()));
        QCOMPARE(rows(n3, "SHOW STATUS LIKE 'wsrep_local_state_comment'"), QStringList{"wsrep_local_state_comment|Synced"});
        const QString all = "SELECT COUNT(*),SUM(summa) FROM cheks";
        QCOMPARE(rows(n3, all), rows(n1, all));
        n1.close();
        n3.close();
    }

    // Two offices post goods movements at once on shop 1's office desk,
    // through nodes 1 and 2 and then both through node 1, with random pauses
    // before and inside each posting: they take the same numbers, close and
    // open shifts together and lose certifications and deadlocks to each
    // other. Counted by hand from what each office was told: every document
    // told posted stands once with its lines, nothing else does, and the
    // stock, the shifts' cash and closings and the marks are exact on every
    // node. ZUV_OFFICE_SEEDS lists the seeds ("12,14" when unset). The same
    // holds when every node hands out the same AUTO_INCREMENT numbers (the
    // offices then through nodes 1 and 2 only): a posting's mark is its own
    // token, never a number another node gave another office too. The
    // offices wait as the office does, within its read time-out: a posting
    // the cluster held past it is told failed and counted (none on a sound
    // cluster), and must not stand.
    void twoOfficesPostOnOneShop_data()
    {
        QTest::addColumn<bool>("alike");
        QTest::newRow("numbers shared out by the cluster") << false;
        QTest::newRow("numbers alike on every node") << true;
    }
    void twoOfficesPostOnOneShop()
    {
        QFETCH(bool, alike);
        std::unique_ptr<AlikeIncrements> increments;
        if (alike) {
            increments = std::make_unique<AlikeIncrements>(cluster);
            QVERIFY(increments->ok());
            QCOMPARE(AlikeIncrements::increment(cluster, 1) + AlikeIncrements::increment(cluster, 2), 2);
        }
        const qint64 kass = 20;
        QSqlDatabase n1 = cluster.connect(1, "offices_n1"), n2 = cluster.connect(2, "offices_n2"),
                     n3 = cluster.connect(3, "offices_n3");
        QVERIFY2(n1.isOpen() && n2.isOpen() && n3.isOpen(), qPrintable(cluster.error()));
        QVERIFY(QSqlQuery(n1).exec("INSERT IGNORE INTO kassa(id,id_shop,advertising_str,head_edit,block) "
                                   "VALUES (20,1,'офіс',1,0)"));
        const QString stock = "SELECT id_goods,count_showroom,count_syllable FROM goods_shop WHERE id_shop=1 "
                              "AND id_goods IN (1,2) ORDER BY id_goods";
        const QString shift = QString("SELECT IFNULL(SUM(data_time<>0),0),IFNULL(SUM(cash),0) FROM z_zvit "
                                      "WHERE id_kass=%1").arg(kass);
        QStringList seeds = qEnvironmentVariable("ZUV_OFFICE_SEEDS").split(',', Qt::SkipEmptyParts);
        if (seeds.isEmpty())
            seeds = QStringList{"12", "14"};
        int retried = 0, mismatches = 0, late = 0;
        int runs = 0;
        for (const QString &seed : seeds)
        for (int second : {2, 1}) {
            if (alike && second != 2)
                continue;
            ++runs;
            const QStringList stockBefore = rows(n3, stock);
            const QStringList shiftBefore = rows(n3, shift).first().split('|');
            const qint64 last =
                rows(n3, QString("SELECT IFNULL(MAX(id_chek),0) FROM cheks WHERE id_kass=%1").arg(kass)).first().toLongLong();

            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            zuvtest::giveDatabase(&env, "ZUV_OFFICE", {"127.0.0.1", cluster.port(1), "zuv", "zuv"}, kDatabase);
            zuvtest::giveDatabase(&env, "ZUV_OFFICE2", {"127.0.0.1", cluster.port(second), "zuv", "zuv"}, kDatabase);
            bool ok = false;
            const QStringList told =
                // a loaded machine slows the nodes' certification many times over
                zuvtest::runHelper("cluster-office", {"post", seed, "30", QString::number(kass)}, env, &ok, 600000)
                    .split('\n');
            QVERIFY2(ok, qPrintable("seed " + seed + ": the offices did not finish"));
            QCOMPARE(told.size(), 60);

            // By hand: the lines each office was told went through.
            QMap<qint64, QString> documents; // number -> its lines as the journal must hold them
            qint64 hall[3] = {0, 0, 0}, store[3] = {0, 0, 0}, closings = 0, cash = 0;
            QStringList problems;
            for (const QString &line : told) {
                const QStringList f = line.section('=', 1).split('|');
                if (line.startsWith("not=")) {
                    // only a conflict kept up through every retry may leave a
                    // posting undone, or a closing find no shift open, or a
                    // statement the cluster held past the time-out (stopped)
                    const bool timedOut = f.value(2) == "2" /* Failed */ && f.value(3).contains("не відповів вчасно");
                    late += int(timedOut);
                    if (f.value(2) != "1" /* Collision */ && (f.value(1) != "closing" || f.value(2) != "3") && !timedOut)
                        problems << "not posted: " + line;
                    continue;
                }
                const qint64 number = f.value(2).toLongLong(), goods = f.value(3).toLongLong();
                const QString kind = f.value(1);
                const qint64 toHall = f.value(4).toLongLong(), toStore = f.value(5).toLongLong();
                hall[goods] += toHall;
                store[goods] += toStore;
                // the record's kind and count: received, moved or sold
                const int type = kind == "admission" ? 7 : kind == "move" ? 8 : 1;
                const qint64 count = kind == "admission" ? toStore : kind == "move" ? toHall : -toHall;
                QString lines = QString("%1|%2|%3").arg(type).arg(goods).arg(count);
                if (kind == "sale") {
                    cash += f.value(6).toLongLong();
                    lines += " 3||";
                } else if (kind == "closing") {
                    ++closings;
                    lines = "10||";
                }
                if (documents.contains(number))
                    problems << QString("number %1 told twice").arg(number);
                documents.insert(number, lines);
                retried += f.value(7).toInt() - 1;
            }
            for (QSqlDatabase n : {n1, n2, n3}) {
                QMap<qint64, QString> journal;
                for (const QString &r : rows(n, QString("SELECT id_chek,id_type,IF(id_type IN (3,10),'',id_good_cln_slujb),"
                                                        "IF(id_type IN (3,10),'',count) FROM cheks WHERE id_kass=%1 AND "
                                                        "id_chek>%2 ORDER BY id_chek,id_position")
                                                    .arg(kass)
                                                    .arg(last))) {
                    const qint64 number = r.section('|', 0, 0).toLongLong();
                    QString &lines = journal[number];
                    lines += (lines.isEmpty() ? "" : " ") + r.section('|', 1);
                }
                if (journal != documents)
                    problems << n.connectionName() + ": journal " + QStringList(journal.values()).join(',')
                                    + " against " + QStringList(documents.values()).join(',');
                QStringList stockAfter;
                for (int g = 1; g <= 2; ++g) {
                    const QStringList b = stockBefore.value(g - 1).split('|');
                    stockAfter << QString("%1|%2|%3").arg(g).arg(b.value(1).toLongLong() + hall[g])
                                      .arg(b.value(2).toLongLong() + store[g]);
                }
                if (rows(n, stock) != stockAfter)
                    problems << n.connectionName() + ": stock " + rows(n, stock).join(' ') + " against "
                                    + stockAfter.join(' ');
                const QString shiftAfter = QString("%1|%2").arg(shiftBefore.value(0).toLongLong() + closings)
                                               .arg(shiftBefore.value(1).toLongLong() + cash);
                if (rows(n, shift).first() != shiftAfter)
                    problems << n.connectionName() + ": shift " + rows(n, shift).first() + " against " + shiftAfter;
                if (rows(n, "SELECT COUNT(*) FROM write_token").first() != "0")
                    problems << n.connectionName() + ": marks left " + rows(n, "SELECT COUNT(*) FROM write_token").first();
            }
            mismatches += problems.size();
            qInfo("seed %s, %s: %d posted, %d not, %d mismatches%s", qPrintable(seed),
                  second == 2 ? "nodes 1 and 2" : "both on node 1", int(documents.size()),
                  int(told.size() - documents.size()), int(problems.size()),
                  qPrintable(problems.isEmpty() ? QString() : "\n" + problems.join('\n')));
        }
        qInfo("two offices, %d runs: %d attempts run again, %d postings held past the time-out, %d mismatches", runs,
              retried, late, mismatches);
        QCOMPARE(mismatches, 0);
        // the offices did meet: some postings lost a number or a certification and ran again
        QVERIFY(retried > 0);
        n1.close();
        n2.close();
        n3.close();
    }

    // Two offices through nodes 1 and 2 accept the same open cash invoices
    // of shop 1 at once, each in an order of its own, also with every node
    // handing out the same AUTO_INCREMENT numbers: no invoice is told
    // accepted to both, and every node holds exactly what was told: those
    // invoices closed, each with one record, the balance raised by their sum.
    void twoOfficesAcceptTheSameInvoices_data()
    {
        QTest::addColumn<bool>("alike");
        QTest::newRow("numbers shared out by the cluster") << false;
        QTest::newRow("numbers alike on every node") << true;
    }
    void twoOfficesAcceptTheSameInvoices()
    {
        QFETCH(bool, alike);
        std::unique_ptr<AlikeIncrements> increments;
        if (alike) {
            increments = std::make_unique<AlikeIncrements>(cluster);
            QVERIFY(increments->ok());
            QCOMPARE(AlikeIncrements::increment(cluster, 1) + AlikeIncrements::increment(cluster, 2), 2);
        }
        const QString tag = alike ? "alike" : "shared";
        QSqlDatabase n1 = cluster.connect(1, "accept_n1_" + tag), n3 = cluster.connect(3, "accept_n3_" + tag);
        QVERIFY2(n1.isOpen() && n3.isOpen(), qPrintable(cluster.error()));
        const int count = 16;
        QSqlQuery q(n1);
        QVERIFY(q.exec("UPDATE shops SET sum_cash=IFNULL(sum_cash,0) WHERE id=1"));
        const qint64 lastInvoice = rows(n3, "SELECT IFNULL(MAX(id),0) FROM invoice").first().toLongLong();
        const qint64 lastRecord =
            rows(n3, "SELECT IFNULL(MAX(id_chek),0) FROM cheks WHERE id_shop=1 AND id_kass=0").first().toLongLong();
        const qint64 before = rows(n3, "SELECT sum_cash FROM shops WHERE id=1").first().toLongLong();
        for (int i = 0; i < count; ++i)
            QVERIFY2(q.exec(QString("INSERT INTO invoice(id_user_to,id_user_with,id_shop_with,id_shop_to,id_kass_with,"
                                    "id_kass_to,is_cash_goods,cash_send,cash_accept,msg_with,data_time_open,"
                                    "data_time_close) VALUES (0,1,2,1,0,0,1,%1,0,'',NOW(),0)")
                                .arg(1000 + 37 * i)),
                     qPrintable(q.lastError().text()));
        QMap<qint64, qint64> amounts; // invoice -> kopecks
        for (const QString &r : rows(n3, QString("SELECT id,cash_send FROM invoice WHERE id>%1").arg(lastInvoice)))
            amounts.insert(r.section('|', 0, 0).toLongLong(), r.section('|', 1, 1).toLongLong());
        QCOMPARE(amounts.size(), count);

        QLoadedUser user(nullptr, nullptr);
        user.permis[PERM_VAULT] = PL_FULL;
        user.idUser = 1;
        user.lstGroup = QStringList{"2"}; // shop 1's group
        struct Office {
            QStringList accepted; // invoices told accepted
            int refused = 0;      // told accepted by another
            int runAgain = 0;     // attempts ended by a conflict and run again
            QStringList failed;
        } offices[2];
        auto accepting = [&](int office) {
            Office &o = offices[office];
            const QString name = "accepting_" + tag + QString::number(office);
            {
                QSqlDatabase db = zuvtest::openConnection({"127.0.0.1", cluster.port(office + 1), "zuv", "zuv"},
                                                          kDatabase, name);
                QList<qint64> order = amounts.keys();
                QRandomGenerator rng(quint32(office + 1));
                std::shuffle(order.begin(), order.end(), rng);
                ShopCashPostings p(db, &user);
                for (qint64 id : order) {
                    QThread::msleep(rng.bounded(15));
                    const ShopCashPostings::Result r = p.accept({1, unsigned(id)});
                    o.runAgain += r.attempts - 1;
                    if (r.ok)
                        o.accepted << QString::number(id);
                    else if (!r.messages.isEmpty()
                             && r.messages.last().text == "Накладну вже прийнято або вона адресована не цьому магазину.")
                        ++o.refused;
                    else
                        o.failed << QString::number(id) + ": " + (r.messages.isEmpty() ? "" : r.messages.last().text);
                }
            }
            QSqlDatabase::removeDatabase(name);
        };
        std::thread first(accepting, 0), second(accepting, 1);
        first.join();
        second.join();

        QStringList told = offices[0].accepted + offices[1].accepted;
        std::sort(told.begin(), told.end(), [](const QString &a, const QString &b) { return a.toLongLong() < b.toLongLong(); });
        const QSet<QString> once(told.begin(), told.end());
        QCOMPARE(told.size(), once.size()); // none told twice
        qint64 raised = 0;
        QStringList records;
        for (const QString &id : qAsConst(told)) {
            raised += amounts.value(id.toLongLong());
            records << id + "|1";
        }
        for (int node = 1; node <= 3; ++node) {
            QSqlDatabase n = cluster.connect(node, QString("accept_check%1_%2").arg(node).arg(tag));
            QVERIFY2(n.isOpen(), qPrintable(cluster.error()));
            QCOMPARE(rows(n, QString("SELECT id FROM invoice WHERE id>%1 AND data_time_close<>0 ORDER BY id")
                                 .arg(lastInvoice)),
                     told);
            QCOMPARE(rows(n, QString("SELECT id_type_action,COUNT(*) FROM cheks WHERE id_shop=1 AND id_kass=0 AND "
                                     "id_chek>%1 GROUP BY id_type_action ORDER BY id_type_action")
                                 .arg(lastRecord)),
                     records);
            QCOMPARE(rows(n, "SELECT sum_cash FROM shops WHERE id=1"), QStringList{QString::number(before + raised)});
            QCOMPARE(rows(n, "SELECT COUNT(*) FROM write_token"), QStringList{"0"});
            n.close();
        }
        qInfo("%s: %d accepted, %d refused as accepted by the other, %d attempts run again; not accepted: %s",
              qPrintable(tag), int(told.size()), offices[0].refused + offices[1].refused,
              offices[0].runAgain + offices[1].runAgain, qPrintable((offices[0].failed + offices[1].failed).join("; ")));
        // the offices did meet: an invoice the other had taken, or a conflict run again
        QVERIFY(offices[0].refused + offices[1].refused + offices[0].runAgain + offices[1].runAgain > 0);
        n1.close();
        n3.close();
    }

    // Node 2 hangs (frozen as a hung machine is) while the office imports a
    // price list through node 1: the import's COMMIT waits for node 2 past
    // the office's read time-out. It is not stopped: the office reads its
    // own mark, a read that waits for that COMMIT; node 2 goes on meanwhile,
    // and the office says the new goods item is stored, as every node has it.
    void aCommitHeldByAHungNodeIsToldWritten()
    {
        QSqlDatabase watch = cluster.connect(1, "hung_watch");
        QVERIFY2(watch.isOpen(), qPrintable(cluster.error()));
        // this session's reads must not wait for the hung node
        QVERIFY(QSqlQuery(watch).exec("SET SESSION wsrep_sync_wait=0"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        zuvtest::giveDatabase(&env, "ZUV_OFFICE", {"127.0.0.1", cluster.port(1), "zuv", "zuv"}, kDatabase);
        // The change table the import stamps, made at the office's login.
        bool made = false;
        const QString stamps = zuvtest::runHelper("cluster-office", {"stamps"}, env, &made, 120000);
        QVERIFY2(made && stamps.startsWith("made=1"), qPrintable(stamps));
        zuvtest::GaleraCluster &nodes = cluster.script();
        QVERIFY(nodes.freeze(2));
        bool ok = false;
        QFuture<QString> office = QtConcurrent::run([&env, &ok] {
            return zuvtest::runHelper("cluster-office", {"import", "Hung node kefir", "4820999000012"}, env, &ok,
                                      600000);
        });
        // The office reads its mark (the only locking read it makes) once
        // its COMMIT went unanswered: node 2 goes on then.
        bool settling = false;
        while (!office.isFinished() && !settling) {
            settling = zuvtest::runningStatements(watch, "LOCK IN SHARE MODE") > 0;
            QThread::msleep(10);
        }
        QVERIFY(nodes.thaw(2));
        office.waitForFinished();
        QVERIFY(ok);
        const QStringList told = office.result().split('\n');
        QVERIFY2(settling, qPrintable("the office's COMMIT was answered in time: " + told.join('\n')));
        QVERIFY2(told.first() == "added=1" && told.filter("shown=0|").isEmpty(), qPrintable(told.join('\n')));
        watch.close();
        // Node 2 serves again (dropped from the cluster meanwhile, it rejoins).
        QVERIFY(everyNodeSynced());
        for (int node = 1; node <= 3; ++node) {
            QSqlDatabase n = cluster.connect(node, QString("hung_check%1").arg(node));
            QVERIFY2(n.isOpen(), qPrintable(cluster.error()));
            QCOMPARE(rows(n, "SELECT COUNT(*) FROM goods JOIN dk_shc ON dk_shc.id_goods=goods.id WHERE "
                             "goods.name='Hung node kefir' AND dk_shc.shtrihcod='4820999000012'"),
                     QStringList{"1"});
            QCOMPARE(rows(n, "SELECT COUNT(*) FROM write_token"), QStringList{"0"});
            n.close();
        }
    }

    // Node 2 hangs while the office writes through node 1: the write sent
    // alone, or the COMMIT of the office's marked write, waits for it past
    // the office's 2 s. No write is told stopped, and what the office says
    // is what every node holds once node 2 goes on: done, it stands; not
    // written, it stands nowhere; a write sent alone is told as maybe
    // written and goes through, never stopped.
    void anOfficeWriteHeldByAHungNodeIsToldAsItStands_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("stands"); // a count of the write's rows, 1 once it stands
        QTest::newRow("a write sent alone") << "alone" << "SELECT COUNT(*) FROM group_goods WHERE id=90";
        QTest::newRow("a cash desk moved") << "kass" << "SELECT COUNT(*) FROM kassa WHERE id=20 AND id_shop=4";
        QTest::newRow("a client card edited")
            << "client" << "SELECT COUNT(*) FROM clients WHERE id=3000000001 AND name='Hung client'";
        QTest::newRow("a discount level added") << "discount" << "SELECT COUNT(*) FROM procent WHERE name='Hung discount'";
        QTest::newRow("goods linked to a shop")
            << "link" << "SELECT COUNT(*) FROM goods_shop WHERE id_shop=1 AND id_goods=90";
    }
    void anOfficeWriteHeldByAHungNodeIsToldAsItStands()
    {
        QFETCH(QString, kind);
        QFETCH(QString, stands);
        QSqlDatabase watch = cluster.connect(1, "held_watch");
        QVERIFY2(watch.isOpen(), qPrintable(cluster.error()));
        {
            // Shop 4 in shop 1's group, cash desk 20 in shop 1, a client
            // card and a goods item of their own.
            QSqlQuery q(watch);
            for (const char *seed :
                 {"INSERT IGNORE INTO shops(id,address,group_shop,count_day_cycle,block) VALUES(4,'Hung shop',2,7,0)",
                  "INSERT IGNORE INTO kassa(id,id_shop,advertising_str,block) VALUES(20,1,'Каса 20',0)",
                  "INSERT IGNORE INTO clients(id,id_procent,group_shop) VALUES(3000000001,1,1)",
                  "INSERT IGNORE INTO goods(id,name,name_short,price,type,group_g,tax,block) "
                  "VALUES(90,'Hung goods','Hung',100,1,1,1,0)"})
                QVERIFY2(q.exec(QString::fromUtf8(seed)), qPrintable(q.lastError().text()));
            // this session's reads must not wait for the hung node
            QVERIFY(q.exec("SET SESSION wsrep_sync_wait=0"));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        zuvtest::giveDatabase(&env, "ZUV_OFFICE", {"127.0.0.1", cluster.port(1), "zuv", "zuv"}, kDatabase);
        zuvtest::GaleraCluster &nodes = cluster.script();
        QVERIFY(nodes.freeze(2));
        bool ok = false;
        QFuture<QString> office = QtConcurrent::run([&env, &ok, kind] {
            return zuvtest::runHelper("cluster-office", {"write", kind}, env, &ok, 600000);
        });
        // Node 2 goes on once the office reads what its COMMIT wrote (its
        // first locking read), or after the office's time-out has run out.
        QElapsedTimer frozen;
        frozen.start();
        bool settling = false;
        while (!office.isFinished() && !settling && frozen.elapsed() < 4000) {
            settling = zuvtest::runningStatements(watch, "LOCK IN SHARE MODE") > 0;
            QThread::msleep(10);
        }
        QVERIFY(nodes.thaw(2));
        office.waitForFinished();
        QVERIFY(ok);
        watch.close();
        const QStringList out = office.result().split('\n');
        const bool done = out.first() == "done=1";
        const QString told = out.mid(1).join('\n');
        QVERIFY(QTest::qWaitFor([&] { return synced(2); }, 600000));
        QStringList held;
        for (int node = 1; node <= 3; ++node) {
            QSqlDatabase n = cluster.connect(node, QString("held_check%1").arg(node));
            QVERIFY2(n.isOpen(), qPrintable(cluster.error()));
            held << rows(n, stands);
            if (done)
                QCOMPARE(rows(n, "SELECT COUNT(*) FROM write_token"), QStringList{"0"});
            n.close();
        }
        qInfo("%s: told %s; the nodes hold %s", qPrintable(kind), qPrintable(done ? "done" : told.simplified()),
              qPrintable(held.join(',')));
        QCOMPARE(held, (QStringList{held.first(), held.first(), held.first()}));
        QVERIFY2(!told.contains("зупинено на сервері"), qPrintable(told));
        if (kind == "alone") {
            // the fault landed: the write was held past the time-out
            QVERIFY2(!done && told.contains("Сервер не відповів вчасно (чекали 2 с). Запит не зупинено: зміни могли "
                                            "записатися."),
                     qPrintable(told));
            QCOMPARE(held.first(), QString("1"));
        } else {
            QVERIFY2(settling, qPrintable("the office's COMMIT was answered in time: " + told));
            if (done)
                QCOMPARE(held.first(), QString("1"));
            else if (told.contains("Перевірено на сервері: зміни не записано."))
                QCOMPARE(held.first(), QString("0"));
            else
                QVERIFY2(told.contains("Чи записано зміни, ще не відомо"), qPrintable(told));
        }
    }

    // All nodes down after node 1 fell behind (shut down, or killed, while a
    // till uploaded through node 2): the cluster starts again from a node
    // that holds the most, node 2 alone after nodes 1 and 3 shut down and
    // every node's log was rotated, emptied or deleted, after a power cut,
    // also one during node 1's full copy, and every receipt a till was told
    // sent stands on every node; a start is refused, naming the node, for a
    // grastate.dat that claims more than its data and for a node left
    // without a majority.
    // Then: a frozen node fails start and
    // restart with its name; the folder by another path is the same cluster;
    // node 1's folder gone, the cluster comes back from the others.
    void theClusterStartsAgainFromTheNodeThatHoldsTheMost()
    {
        {
            QSqlDatabase g = cluster.connect(1, "again_seed");
            QVERIFY2(g.isOpen(), qPrintable(cluster.error()));
            QVERIFY(QSqlQuery(g).exec("INSERT IGNORE INTO kassa(id,id_shop,block) VALUES (13,1,0)"));
        }
        QSqlDatabase::removeDatabase("again_seed");
        Uploader till(13);
        QVERIFY2(till.init(), qPrintable(till.local.error()));
        unsigned next = 2;
        // n receipts journalled and sent through node 2.
        auto sellThrough2 = [&](int n) {
            for (int i = 0; i < n; ++i)
                if (!till.journal(till.local.db(), next++))
                    return false;
            for (int round = 0; round < 10 && till.unsent() != 0; ++round)
                till.upload(cluster.port(2), QString("again%1_%2").arg(next).arg(round));
            return till.unsent() == 0;
        };
        int checks = 0;
        // Every node synced and holding exactly what the till marked sent.
        auto everyReceiptEverywhere = [&](const QString &when) {
            const QStringList sent = till.sent();
            QStringList problems;
            if (!everyNodeSynced())
                problems << "not every node synced within ten minutes";
            for (int node = 1; node <= 3; ++node) {
                const QString name = QString("again_check%1_%2").arg(++checks).arg(node);
                {
                    QSqlDatabase db = cluster.connect(node, name);
                    if (!db.isOpen()) {
                        problems << QString("node %1: %2").arg(node).arg(cluster.error());
                        continue;
                    }
                    if (rows(db, "SHOW STATUS LIKE 'wsrep_local_state_comment'")
                        != QStringList{"wsrep_local_state_comment|Synced"})
                        problems << QString("node %1 not synced").arg(node);
                    const QStringList there = rows(db, "SELECT id_chek,id_position FROM cheks WHERE id_kass=13 "
                                                       "ORDER BY id_chek,id_position");
                    if (there != sent)
                        problems << QString("node %1 holds %2 receipt lines of %3").arg(node).arg(there.size())
                                        .arg(sent.size());
                    db.close();
                }
                QSqlDatabase::removeDatabase(name);
            }
            return problems.isEmpty() ? QString() : when + ": " + problems.join("; ");
        };
        zuvtest::GaleraCluster &script = cluster.script();

        // Nodes 1 and 3 shut down (the cluster goes on without them), node 2
        // alone takes receipts and loses its power: it alone holds them.
        QVERIFY(script.shutdown(1));
        QVERIFY(script.shutdown(3));
        QVERIFY(sellThrough2(5));
        QVERIFY2(cluster.kill(2), qPrintable(cluster.error()));
        // Node 1's grastate.dat raised by hand past what its data holds: the
        // start is refused in one line naming it, and nothing starts.
        QFile state(Cluster::folder() + "/n1/data/grastate.dat");
        QVERIFY(state.open(QIODevice::ReadWrite));
        const QByteArray kept = state.readAll();
        const QByteArray raised = QString::fromLatin1(kept).replace(QRegularExpression("seqno:\\s*-?\\d+"), "seqno:   999999").toLatin1();
        QVERIFY(raised != kept);
        QVERIFY(state.resize(0) && state.seek(0) && state.write(raised) == raised.size());
        state.close();
        QVERIFY(!script.start());
        QVERIFY2(script.error().contains(":999999 but its data holds ") && script.error().contains("(node 1: its grastate.dat claims ")
                     && script.error().count('\n') == 1,
                 qPrintable(script.error()));
        QVERIFY(state.open(QIODevice::WriteOnly | QIODevice::Truncate) && state.write(kept) == kept.size());
        state.close();
        // Every node's log as a rotation (renamed), an emptying or a deletion
        // leaves it: no node's record of its copies is proved otherwise by
        // that, and the cluster starts from node 2, telling no cut.
        const QString logOf = Cluster::folder() + "/n%1/error.log";
        QVERIFY(QFile::rename(logOf.arg(2), logOf.arg(2) + ".1"));
        QVERIFY(QFile(logOf.arg(3)).resize(0));
        QVERIFY(QFile::remove(logOf.arg(1)));
        QVERIFY2(script.start(), qPrintable(script.error()));
        QVERIFY2(script.said().contains("Galera cluster starts from node 2 (")
                     && !script.said().contains(QRegularExpression("\\bcut\\b")),
                 qPrintable(script.said()));
        QString wrong = everyReceiptEverywhere("node 2 alone held the newest receipts, every log gone");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // A power cut: nodes 2 and 3 killed too, every position recovered
        // from the data; the cluster goes on with its history.
        auto history = [&](const QString &name) {
            QStringList uuid;
            {
                QSqlDatabase db = cluster.connect(2, name);
                uuid = rows(db, "SHOW STATUS LIKE 'wsrep_cluster_state_uuid'");
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
            return uuid;
        };
        // Node 3 goes first: node 2, left alone, has no majority, and a start
        // names it as such.
        auto status = [&](int node, const QString &what) {
            const QString name = QString("again_status%1").arg(++checks);
            QStringList got;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
                db.setHostName("127.0.0.1");
                db.setPort(cluster.port(node));
                db.setUserName("zuv");
                db.setPassword("zuv");
                if (db.open())
                    got = rows(db, "SHOW STATUS LIKE '" + what + "'");
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
            return got.value(0).section('|', 1);
        };
        const QStringList before = history("again_history1");
        QCOMPARE(before.size(), 1);
        QVERIFY2(cluster.kill(1), qPrintable(cluster.error()));
        QVERIFY(sellThrough2(5));
        QVERIFY2(cluster.kill(3), qPrintable(cluster.error()));
        QString primary;
        for (QDeadlineTimer until(300000); !until.hasExpired() && primary != "non-Primary"; QThread::msleep(200))
            primary = status(2, "wsrep_cluster_status");
        QCOMPARE(primary, QString("non-Primary"));
        QVERIFY(!script.start());
        QVERIFY2(script.error().startsWith("Galera node 2 runs without a majority ") && script.error().count('\n') == 1,
                 qPrintable(script.error()));
        QVERIFY2(cluster.kill(2), qPrintable(cluster.error()));
        QVERIFY2(script.start(), qPrintable(script.error()));
        wrong = everyReceiptEverywhere("a power cut after node 1 fell behind");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(history("again_history2"), before);

        // A power cut during node 1's full copy: node 1 killed and its
        // grastate.dat lost, so it takes a whole copy, and every node is cut
        // once the copy has begun on the InnoDB files. Node 1 then holds
        // nothing: the cluster starts again from the others with its history
        // and position, and node 1 takes a whole copy.
        const QString n1 = Cluster::folder() + "/n1";
        QVERIFY2(cluster.kill(1), qPrintable(cluster.error()));
        QVERIFY(QFile::remove(n1 + "/data/grastate.dat"));
        QVERIFY(sellThrough2(2));
        const qint64 committed = status(2, "wsrep_last_committed").toLongLong();
        QVERIFY(committed > 0);
        qint64 from[4] = {0, 0, 0, 0};
        for (int node = 1; node <= 3; ++node)
            from[node] = QFileInfo(QString("%1/n%2/error.log").arg(Cluster::folder()).arg(node)).size();
        QFuture<bool> copying = QtConcurrent::run([&script] { return script.restart(1); });
        bool cut = false;
        for (QDeadlineTimer until(600000); !until.hasExpired() && !copying.isFinished() && !cut; QThread::msleep(2)) {
            if (!QFile::exists(n1 + "/data/sst_in_progress"))
                continue;
            for (int donor = 2; donor <= 3 && !cut; ++donor) {
                QFile log(QString("%1/n%2/error.log").arg(Cluster::folder()).arg(donor));
                if (log.open(QIODevice::ReadOnly) && log.seek(from[donor])
                    && QRegularExpression("Transfer of (InnoDB|Aria) [a-z ]+ done").match(QString::fromLatin1(log.readAll())).hasMatch())
                    cut = script.powerCut();
            }
        }
        copying.waitForFinished();
        if (!cut) {
            QString logs;
            for (int node = 1; node <= 3; ++node) {
                QFile log(QString("%1/n%2/error.log").arg(Cluster::folder()).arg(node));
                if (log.open(QIODevice::ReadOnly) && log.seek(from[node]))
                    logs += QString("\n--- node %1:\n").arg(node) + QString::fromLatin1(log.readAll()).right(3000);
            }
            QFAIL(qPrintable("no power cut during node 1's full copy: " + script.error() + logs));
        }
        QVERIFY(!copying.result());
        QVERIFY2(QFile::exists(n1 + "/data/sst_in_progress"), "node 1's copy ended before the cut");
        const qint64 cutAt = QFileInfo(n1 + "/error.log").size();
        QVERIFY2(script.start(), qPrintable(script.error()));
        QCOMPARE(history("again_history3"), before);
        QVERIFY(status(1, "wsrep_last_committed").toLongLong() >= committed);
        wrong = everyReceiptEverywhere("a power cut during node 1's full copy");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QFile cutLog(n1 + "/error.log");
        QVERIFY(cutLog.open(QIODevice::ReadOnly) && cutLog.seek(cutAt));
        QVERIFY2(cutLog.readAll().contains("SST completed on joiner"), "node 1 took no whole copy");
        cutLog.close();

        // Node 2 frozen: start and restart wait for it within their limits,
        // then name it; once it runs again a restart waits until it serves.
        const pid_t frozen = script.pid(2);
        QVERIFY(frozen > 0);
        QCOMPARE(::kill(frozen, SIGSTOP), 0);
        script.setEnv("ZUV_GALERA_STALL", "5");
        const bool started = script.start();
        const QString startError = script.error();
        const bool restarted = script.restart(2);
        const QString restartError = script.error();
        script.unsetEnv("ZUV_GALERA_STALL");
        QCOMPARE(::kill(frozen, SIGCONT), 0);
        QVERIFY(!started);
        QVERIFY2(startError.contains("Galera node 2 is not serving"), qPrintable(startError));
        QVERIFY(!restarted);
        QVERIFY2(restartError.contains("Galera node 2 is not serving"), qPrintable(restartError));
        QVERIFY2(script.restart(2), qPrintable(script.error()));
        // (the others may have dropped it meanwhile and settle a new view)
        QVERIFY(everyNodeSynced());
        // Answering is not enough: a node out of sync (desynced by hand) is
        // not serving the cluster's data.
        {
            QSqlDatabase n3 = cluster.connect(3, "again_desync");
            QVERIFY2(n3.isOpen(), qPrintable(cluster.error()));
            QVERIFY(execWhenSynced(n3, "SET GLOBAL wsrep_desync=ON"));
            script.setEnv("ZUV_GALERA_STALL", "5");
            const bool came = script.restart(3);
            script.unsetEnv("ZUV_GALERA_STALL");
            QVERIFY(QSqlQuery(n3).exec("SET GLOBAL wsrep_desync=OFF"));
            n3.close();
            QVERIFY(!came);
            QVERIFY2(script.error().contains("Galera node 3 is not serving") && script.error().contains("Desynced"),
                     qPrintable(script.error()));
        }
        QSqlDatabase::removeDatabase("again_desync");

        // The folder through a symbolic link is the same cluster: node 3
        // killed and started again by that path, then a start by the real
        // path finds every node running and moves no port.
        const QString link = Cluster::folder() + "-link";
        QFile::remove(link);
        QVERIFY(QFile::link(Cluster::folder(), link));
        const QStringList ports{QString::number(cluster.port(1)), QString::number(cluster.port(2)),
                                QString::number(cluster.port(3))};
        {
            zuvtest::GaleraCluster viaLink(QStringLiteral(ZUV_SOURCE_DIR "/scripts/cluster.sh"), link);
            QVERIFY2(viaLink.kill(3), qPrintable(viaLink.error()));
            QFile n3pid(Cluster::folder() + "/n3/node.pid");
            QVERIFY(n3pid.open(QIODevice::ReadOnly));
            const pid_t killed = pid_t(n3pid.readAll().trimmed().toLongLong());
            n3pid.close();
            QFile status(QString("/proc/%1/status").arg(killed));
            QVERIFY2(!status.open(QIODevice::ReadOnly) || status.readAll().contains("\nState:\tZ"),
                     "node 3 still runs after its kill by the link");
            QVERIFY2(viaLink.restart(3), qPrintable(viaLink.error()));
        }
        QFile::remove(link);
        QVERIFY2(script.start(), qPrintable(script.error()));
        QCOMPARE((QStringList{QString::number(cluster.port(1)), QString::number(cluster.port(2)),
                              QString::number(cluster.port(3))}),
                 ports);

        // Node 1's folder gone after a stop: it joins the others and takes
        // what they hold. Another program takes its new SQL port while its
        // full state transfer runs: it comes back on a fresh port and keeps
        // what it received (only the rest follows, incrementally).
        QVERIFY(sellThrough2(3));
        QVERIFY2(script.stop(), qPrintable(script.error()));
        QVERIFY(QDir(n1).removeRecursively());
        QFuture<bool> back = QtConcurrent::run([&script] { return script.start(); });
        QTcpServer taken;
        for (QDeadlineTimer until(600000); !until.hasExpired() && !back.isFinished();) {
            QFile pid(n1 + "/node.pid"), port(n1 + "/port.sql");
            if (pid.open(QIODevice::ReadOnly) && pid.readAll().trimmed().toLongLong() > 0
                && port.open(QIODevice::ReadOnly)) {
                QVERIFY(taken.listen(QHostAddress::LocalHost, quint16(port.readAll().trimmed().toInt())));
                break;
            }
            QThread::msleep(5);
        }
        QVERIFY(taken.isListening());
        back.waitForFinished();
        QVERIFY2(back.result(), qPrintable(script.error()));
        QVERIFY(cluster.port(1) != taken.serverPort());
        taken.close();
        QFile log(n1 + "/error.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        QVERIFY(logged.contains("Address already in use"));
        QCOMPARE(logged.count("SST completed on joiner"), 1);
        wrong = everyReceiptEverywhere("node 1's folder gone");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A full copy into node 1 cut twice: first after the donor had sent the
    // InnoDB and Aria files (before the table folders) while node 1's tmp
    // folder was full, so its rsync daemon logged no sender; then before
    // the donor sent anything (the donor held in its flush, node 1 cut at
    // its request). Its folder holds part of the donor's files whatever the
    // second cut's logs say, and the restarts take a whole copy, also the
    // one after node 1's record of its copies was lost: node 1 then holds
    // every row the others acked, as every node does.
    void aCopyCutTwiceStaysCutUntilAWholeCopyEnds()
    {
        zuvtest::GaleraCluster &script = cluster.script();
        const QString n1 = Cluster::folder() + "/n1";
        const QString pad = QString(2000, QChar('x'));
        qint64 acked = 0, ackedSum = 0;
        int id = 0;
        {
            QSqlDatabase g = cluster.connect(2, "cut_rows");
            QVERIFY2(g.isOpen(), qPrintable(cluster.error()));
            QVERIFY(execWhenSynced(g, "CREATE TABLE IF NOT EXISTS copy_rows(id INT PRIMARY KEY, pad VARCHAR(2000) NOT NULL)"));
            // Rows in batches of 50, each told committed or not: only those
            // told committed are counted.
            auto write = [&](int batches) {
                for (int b = 0; b < batches; ++b) {
                    QStringList values;
                    qint64 sum = 0;
                    for (int i = 0; i < 50; ++i) {
                        values << QString("(%1,'%2')").arg(++id).arg(pad);
                        sum += id;
                    }
                    if (QSqlQuery(g).exec("INSERT INTO copy_rows(id,pad) VALUES " + values.join(','))) {
                        acked += 50;
                        ackedSum += sum;
                    }
                }
            };
            write(20);
            QVERIFY2(cluster.kill(1), qPrintable(cluster.error()));
            // While node 1 is down: rows it must take, in a table folder of
            // some megabytes (sent after the InnoDB and Aria files).
            write(60);
            g.close();
        }
        QSqlDatabase::removeDatabase("cut_rows");
        QVERIFY(acked >= 3000);
        // No state of its own: the restart takes a full copy.
        QVERIFY(QFile::remove(n1 + "/data/grastate.dat"));

        // The position in each log where a step begins.
        auto logSize = [](int node) { return QFileInfo(QString("%1/n%2/error.log").arg(Cluster::folder()).arg(node)).size(); };
        auto logSince = [](int node, qint64 from) {
            QFile log(QString("%1/n%2/error.log").arg(Cluster::folder()).arg(node));
            return log.open(QIODevice::ReadOnly) && log.seek(from) ? QString::fromLatin1(log.readAll()) : QString();
        };
        // What the rsync daemon of node 1's start on record logged (the
        // record names its folder, tmp/sst.MARK).
        auto rsyncLog = [&n1] {
            QFile record(n1 + "/copy.state");
            const QString mark = record.open(QIODevice::ReadOnly)
                                     ? QRegularExpression("\nmark ([0-9a-f]{32})\n").match(QString::fromLatin1(record.readAll())).captured(1)
                                     : QString();
            QFile log(n1 + "/tmp/sst." + mark + "/rsyncd.log");
            return log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString("(no log)");
        };
        // First cut: node 1's tmp folder a small file system, filled once its
        // start has made the folder of its rsync daemon's log (past its own
        // checks); cut once a donor logs its Aria logs sent.
        SmallFolder tmp(n1 + "/tmp");
        if (!tmp.mounted())
            qInfo("node 1's tmp folder is not filled: no file system can be mounted here (%s)", qPrintable(tmp.why()));
        qint64 from[4] = {0, logSize(1), logSize(2), logSize(3)};
        QFuture<bool> copying = QtConcurrent::run([&script] { return script.restart(1); });
        bool cut = false, full = false;
        for (QDeadlineTimer until(600000); !until.hasExpired() && !copying.isFinished() && !cut; QThread::msleep(1)) {
            if (tmp.mounted() && !full && !QDir(n1 + "/tmp").entryList({"sst.*"}, QDir::Dirs).isEmpty())
                full = tmp.fill();
            for (int donor = 2; donor <= 3 && !cut; ++donor)
                if (logSince(donor, from[donor]).contains("Transfer of Aria logs done"))
                    cut = script.cut(1);
        }
        copying.waitForFinished();
        QVERIFY2(cut, qPrintable("no cut during node 1's first copy: " + script.error() + logSince(1, from[1]).right(3000)));
        QVERIFY(!copying.result());
        if (tmp.mounted()) {
            QVERIFY(full);
            QVERIFY2(!rsyncLog().contains("rsyncd version"), qPrintable("node 1's rsync daemon logged in a full folder: " + rsyncLog()));
            QVERIFY(tmp.empty());
        } else {
            QVERIFY2(rsyncLog().contains("] rsync to "), "the first cut came before the donor sent anything");
        }

        // Second cut: the donors' flush held by a table lock of their own,
        // node 1 cut once it has asked for its copy.
        QFile::remove(n1 + "/recover.log");
        QStringList held;
        for (int donor = 2; donor <= 3; ++donor) {
            const QString name = QString("cut_hold%1").arg(donor);
            QSqlDatabase h = cluster.connect(donor, name);
            QVERIFY2(h.isOpen() && QSqlQuery(h).exec("LOCK TABLES copy_rows WRITE"), qPrintable(cluster.error()));
            held << name;
        }
        from[1] = logSize(1);
        copying = QtConcurrent::run([&script] { return script.restart(1); });
        cut = false;
        for (QDeadlineTimer until(600000); !until.hasExpired() && !copying.isFinished() && !cut; QThread::msleep(1))
            if (logSince(1, from[1]).contains("WSREP: Requesting state transfer: success"))
                cut = script.cut(1);
        copying.waitForFinished();
        const QString secondLog = logSince(1, from[1]);
        for (const QString &name : held) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        QVERIFY2(cut, qPrintable("no cut at node 1's second request: " + script.error() + secondLog.right(3000)));
        QVERIFY(!copying.result());
        // The first copy told cut, though its rsync daemon named no sender.
        QVERIFY2(script.error().contains("Galera node 1 takes a whole copy: ")
                     && (!full || script.error().contains("rsyncd.log holds no word of its daemon")),
                 qPrintable(script.error()));
        QVERIFY2(rsyncLog().contains("rsyncd version") && !rsyncLog().contains("] rsync to "),
                 qPrintable("a donor sent before the second cut: " + rsyncLog()));
        QVERIFY2(!QFile::exists(n1 + "/recover.log"), "node 1's cut folder was recovered");
        tmp.unmount();

        // A whole restart after node 1's record of its copies was lost: a
        // whole copy, no recovery of the cut folder, and every acked row on
        // every node.
        QVERIFY(QFile::remove(n1 + "/copy.state"));
        from[1] = logSize(1);
        QVERIFY2(script.restart(1), qPrintable(script.error()));
        QVERIFY2(script.said().contains("Galera node 1 takes a whole copy: whether its files are whole is not known (its record "),
                 qPrintable(script.said()));
        QVERIFY(everyNodeSynced());
        const QStringList want{QString("%1|%2|%3").arg(acked).arg(ackedSum).arg(acked * pad.size())};
        for (int node = 1; node <= 3; ++node) {
            const QString name = QString("cut_check%1").arg(node);
            {
                QSqlDatabase db = cluster.connect(node, name);
                QVERIFY2(db.isOpen(), qPrintable(cluster.error()));
                QCOMPARE(rows(db, "SHOW STATUS LIKE 'wsrep_local_state_comment'"),
                         QStringList{"wsrep_local_state_comment|Synced"});
                const QStringList got = rows(db, "SELECT COUNT(*),CAST(SUM(id) AS SIGNED),CAST(SUM(LENGTH(pad)) AS SIGNED) FROM copy_rows");
                QVERIFY2(got == want, qPrintable(QString("node %1 holds %2, acked %3").arg(node).arg(got.join(' '), want.join(' '))));
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        QVERIFY2(logSince(1, from[1]).contains("SST completed on joiner"), "node 1 took no whole copy");
        QVERIFY2(!QFile::exists(n1 + "/recover.log"), "node 1's cut folder was recovered");
        qInfo("rows checked: %lld acked rows on each of 3 nodes", acked);
    }
};

QTEST_MAIN(TestCluster)
#include "test_cluster.moc"
