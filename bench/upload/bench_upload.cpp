// Journal upload of a week's backlog against the same records written by
// the bulk path and by plain multi-row INSERTs into `cheks`: 5,000 receipts
// of 5 lines, 30% with a client card, hand-overs and Z reports, into a
// global database of 50,000 stock rows, 100,000 client cards and 100,000
// records of another till. The yardstick is the one-transaction bulk path to
// the upload's end state (LOAD DATA into `cheks`, one joined stock UPDATE,
// one card upsert, the bonus write-offs, the hand-overs and Z reports, one
// COMMIT, then the records marked sent); the
// run checks that both leave every table the same. Two more baselines, each
// reading the records from the local journal and inserting them with their
// texts bound: one INSERT per ten receipt numbers, each committed, and one
// transaction of 10,000-row INSERTs. The runs take turns in every
// repetition (so that a change of the machine's load falls on all of them),
// and the medians are compared. Prints the
// ratios, the statements the upload sent to each server, and the rows each
// statement changed per batch; ZUV_BENCH_STEPS=1 adds the time spent after
// each step. --load N keeps N threads busy beside the servers (a loaded
// machine); --galera compares the same again on a three-node Galera cluster
// started for the run (scripts/cluster.sh), the bulk path too on the cluster.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <cstdio>
#include <vector>

#include "benchdb.h"
#include "galeracluster.h"
#include "globalschema.h"
#include "journaltables.h"
#include "qsyncbase.h"
#include "qsynccopy.h"
#include "testsupport.h"

namespace {

int g_reps = 5;

const char kGlobal[] = R"SQL(
SET FOREIGN_KEY_CHECKS=0;
INSERT INTO group_shop(id,name) VALUES (1,'default');
INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) SELECT seq,CONCAT('address ',seq),CONCAT('shop ',seq),1,1,0 FROM seq_1_to_5;
INSERT INTO kassa(id,id_shop,block) VALUES (1,1,0);
INSERT INTO users(id,login,pass,key_prem,name,surname,surname2,id_g_prem) SELECT seq,CONCAT('u',seq),MD5(seq),CONCAT('k',seq),'N','S','S2',1 FROM seq_1_to_10;
INSERT INTO procent(id,name,discount,sum,auto,block) VALUES (1,'none',0,0,0,0),(2,'silver',300,100000,1,0),(3,'gold',500,1000000,1,0);
INSERT INTO goods_shop(id_shop,id_goods,count_showroom,count_syllable) SELECT 1,seq,1000000,0 FROM seq_1_to_50000;
INSERT INTO clients(id,id_procent,bonus_summ,summ,group_shop) SELECT 2500000000+seq,1,1000,0,1 FROM seq_1_to_100000;
INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,name,strihcode,count,price,summa,tax,type,data_time) SELECT 1,2,1,c.seq,p.seq,1+c.seq%10,1,1+(c.seq*7919+p.seq*104729)%50000,CONCAT('Goods item ',c.seq),LPAD(c.seq,13,'0'),1000,1500,1500,1,1,'2026-11-01 10:00:00'+INTERVAL c.seq MINUTE FROM seq_1_to_20000 c,seq_0_to_4 p
)SQL";

// Receipts 2..5001: lines 0..4 sale, 5 payment, 6 client card on 30% of them;
// every 50th receipt number after them a hand-over, every 500th a Z report.
const char kLocal[] = R"SQL(
INSERT INTO fkassa(id,id_shop,group_shop,count_day_cycle) VALUES (1,1,1,1);
INSERT INTO fgoods(id,name,id_rules_goods) SELECT seq,CONCAT('Goods item ',seq),1 FROM seq_1_to_50000;
INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,name,strihcode,count,price,summa,tax,type,data_time) SELECT 1,c.seq,p.seq,1+c.seq%10,1,1+(c.seq*7919+p.seq*104729)%50000,CONCAT('Goods item ',c.seq),LPAD(c.seq,13,'0'),1000+p.seq*250,1500,1500+p.seq*375,1+p.seq,1,'2026-12-01 10:00:00'+INTERVAL c.seq MINUTE FROM seq_2_to_5001 c,seq_0_to_4 p;
INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,name,strihcode,count,price,summa,tax,type,data_time) SELECT 1,seq,5,1+seq%10,3,0,'1234','RRN''7',0,20000,9000,0,0,'2026-12-01 10:00:00'+INTERVAL seq MINUTE FROM seq_2_to_5001;
INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,name,strihcode,count,price,summa,tax,type,dis_bon_bez2,data_time) SELECT 1,seq,6,1+seq%10,2,2500000001+(seq*31)%100000,'','',IF(seq%7=0,100,0),300,0,9000,seq%2,90,'2026-12-01 10:00:00'+INTERVAL seq MINUTE FROM seq_2_to_5001 WHERE seq%10<3;
INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,name,strihcode,count,price,summa,tax,type,data_time) SELECT 1,5001+seq,0,1,9,0,'Передача ''вечір''','',50000,1,0,0,0,'2026-12-05 20:00:00' FROM seq_1_to_100;
INSERT INTO fz_zvit(id_zzvit,id_user,cash,count_cheks,data_time,isSend) SELECT seq,1,100000,500,'2026-12-05 22:00:00',0 FROM seq_1_to_10;
INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,data_time) SELECT seq,5101+seq,0,1,10,'2026-12-05 22:00:00' FROM seq_1_to_10
)SQL";

const QString kColumns = "id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,name,strihcode,count,price,"
                         "summa,tax,type,id_type_action,sumdisc,dis_bon_bez2,bonus_plus,data_time";

// A baseline: every record read from the local journal and written into
// `cheks` with multi-row INSERTs, texts bound. perBatch: one INSERT per ten
// receipt numbers, each committed alone; otherwise 10,000-row INSERTs in one
// transaction.
double plainInsert(const QSqlDatabase &g, const QSqlDatabase &l, bool perBatch, int *rowsOut)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery r(l);
    r.setForwardOnly(true);
    r.exec("SELECT " + kColumns + " FROM fcheks ORDER BY id_chek,id_position");
    const QString head = "INSERT INTO cheks(id_shop,id_kass," + kColumns + ")VALUES";
    QString text = head;
    QVariantList binds;
    int rows = 0, pending = 0;
    qint64 batchEnd = -1;
    auto flush = [&]() {
        if (!pending)
            return;
        text.chop(1);
        QSqlQuery w(g);
        w.prepare(text);
        for (const QVariant &v : binds)
            w.addBindValue(v);
        if (!w.exec())
            std::fprintf(stderr, "plain insert: %s\n", qPrintable(w.lastError().text()));
        text = head;
        binds.clear();
        pending = 0;
    };
    if (!perBatch)
        QSqlQuery(g).exec("START TRANSACTION");
    while (r.next()) {
        const qint64 chek = r.value(1).toLongLong();
        if (perBatch ? chek >= batchEnd : pending == 10000) {
            flush();
            batchEnd = chek + 10;
        }
        text += "(1,1";
        for (int c = 0; c < 18; ++c) {
            if (c == 6 || c == 7) {
                text += ",?";
                binds << r.value(c).toString();
            } else if (c == 17) {
                text += "," + r.value(c).toDateTime().toString("yyyyMMddHHmmss");
            } else {
                text += "," + QString::number(r.value(c).toLongLong());
            }
        }
        text += "),";
        ++rows;
        ++pending;
    }
    flush();
    if (!perBatch)
        QSqlQuery(g).exec("COMMIT");
    *rowsOut = rows;
    return t.nsecsElapsed() / 1e9;
}

// The level a card gets from its total, as the upload works it out: a fixed
// level stays; otherwise the automatic level with the highest discount whose
// threshold the total passed (or the lowest automatic one) replaces the
// current one when its discount is higher.
QString level(const QString &total, const QString &current, const QString &fixed)
{
    const QString passed = "IF(sum<" + total + ",discount,NULL)";
    return "IF(" + fixed + ',' + current + ",IFNULL((SELECT IF(discount>(SELECT discount FROM procent WHERE id="
           + current + "),id," + current + ") FROM procent WHERE auto=1 ORDER BY " + passed + " IS NULL," + passed
           + " DESC,discount,id LIMIT 1)," + current + "))";
}

// The one-transaction bulk path to the upload's end state: the journal's
// unsent records written by the till's server into a file and loaded into
// `cheks` with LOAD DATA, one joined UPDATE of the stock, one upsert of the
// cards' totals and levels, the write-off rows of the bonus spent, the
// hand-overs and Z reports, one COMMIT; then
// the records marked sent. The servers must share a folder (their
// secure_file_priv); negative when they do not.
double bulkPath(const QSqlDatabase &g, const QSqlDatabase &l)
{
    QSqlQuery q(l);
    if (!q.exec("SELECT @@secure_file_priv") || !q.next() || q.value(0).toString().isEmpty())
        return -1;
    static int serial = 0;
    const QString file = QDir(q.value(0).toString()).filePath(QString("upload_%1.txt").arg(++serial));
    QFile::remove(file);
    auto run = [](QSqlQuery &on, const QString &sql) {
        if (on.exec(sql))
            return true;
        std::fprintf(stderr, "bulk path: %s\n%s\n", qPrintable(sql.left(300)), qPrintable(on.lastError().text()));
        return false;
    };
    QString zColumns, zSelect;
    for (const zuvjournal::CopyColumn &c : zuvjournal::kZvitColumns) {
        zColumns += ',' + QLatin1String(c.name);
        const QString v = c.dateTime ? QString("DATE_FORMAT(%1,'%Y%m%d%H%i%s')").arg(QLatin1String(c.name))
                                     : QLatin1String(c.name);
        zSelect += ',' + (c.nullAs ? QString("IFNULL(%1,%2)").arg(v, QLatin1String(c.nullAs)) : v);
    }
    // A record's missing values as the upload writes them.
    QString chekSelect, chekNames;
    for (const zuvjournal::CopyColumn &c : zuvjournal::kChekColumns) {
        chekNames += ',' + QLatin1String(c.name);
        chekSelect += ',' + (c.nullAs ? QString("IFNULL(%1,%2)").arg(QLatin1String(c.name), QLatin1String(c.nullAs))
                                      : QString(QLatin1String(c.name)));
    }
    // A card the server does not know yet starts from the columns' defaults.
    QSqlQuery d(g);
    QString newLevel = "NULL", newFixed = "NULL";
    if (d.exec("SELECT column_name,column_default FROM information_schema.columns WHERE table_schema=DATABASE() "
               "AND table_name='clients' AND column_name IN ('id_procent','fiksed')"))
        while (d.next())
            (d.value(0).toString() == "fiksed" ? newFixed : newLevel) = d.value(1).toString();
    QElapsedTimer t;
    t.start();
    QSqlQuery w(g);
    const QString card = "id_good_cln_slujb";
    bool ok = run(q, "SELECT " + chekSelect.mid(1) + " FROM fcheks WHERE isSend=0 ORDER BY id_chek,id_position "
                         "INTO OUTFILE '" + file + "'");
    // The Z reports the journal names, from the till's own table.
    QStringList zRows;
    ok = ok && run(q, "SELECT " + zSelect.mid(1) + " FROM fz_zvit WHERE isSend=0 AND id_zzvit IN "
                                                  "(SELECT id_zvit FROM fcheks WHERE isSend=0 AND id_type=10)");
    while (ok && q.next()) {
        QStringList v{"1", "1"};
        for (int c = 0; c < zuvjournal::ZV_END; ++c)
            v << (q.value(c).isNull() ? QString("NULL") : QString::number(q.value(c).toLongLong()));
        zRows << '(' + v.join(',') + ')';
    }
    ok = ok && run(w, "START TRANSACTION")
         && run(w, "LOAD DATA INFILE '" + file + "' INTO TABLE cheks(" + chekNames.mid(1) + ") SET id_shop=1,id_kass=1")
         && run(w, "UPDATE goods_shop JOIN (SELECT " + card + " id,SUM(count) n FROM cheks WHERE id_shop=1 AND "
                   "id_kass=1 AND id_type=1 GROUP BY " + card + ") s ON goods_shop.id_goods=s.id "
                   "SET count_showroom=CAST(count_showroom AS SIGNED)-s.n WHERE goods_shop.id_shop=1")
         && run(w, "INSERT INTO clients(id,summ,bonus_summ,group_shop,id_procent) SELECT * FROM (SELECT " + card
                   + ",SUM(tax) summ,SUM(IF(type<>0,dis_bon_bez2,0))-SUM(count) bonus,1,"
                   + level("SUM(tax)", newLevel, newFixed)
                   + " lvl FROM cheks WHERE id_shop=1 AND id_kass=1 AND id_type=2 GROUP BY " + card
                   + ") c ON DUPLICATE KEY UPDATE summ=clients.summ+c.summ,bonus_summ=clients.bonus_summ+c.bonus,"
                     "id_procent="
                   + level("clients.summ", "clients.id_procent", "clients.fiksed"))
         // The bonus the receipts spent, written off once (the card's totals
         // above take it off).
         && run(w, "INSERT INTO bonus_writeoff(id_shop,id_kass,id_chek,id_client,bonus,data_time,by_upload) SELECT "
                   "1,1,id_chek," + card + ",count,data_time,1 FROM cheks WHERE id_shop=1 AND id_kass=1 AND "
                   "id_type=2 AND count<>0 ON DUPLICATE KEY UPDATE id_chek=bonus_writeoff.id_chek")
         && run(w, "INSERT INTO invoice(id_user_to,cash_accept,data_time_close,id_user_with,id_shop_with,"
                   "id_shop_to,id_kass_with,id_kass_to,is_cash_goods,cash_send,msg_with,data_time_open) "
                   "SELECT 0,0,0,id_user,1,price,1,summa,1,count,name,data_time FROM cheks WHERE id_shop=1 AND "
                   "id_kass=1 AND id_type=9 AND " + card + "=0 ORDER BY id_chek")
         && (zRows.isEmpty() || run(w, "INSERT INTO z_zvit(id_shop,id_kass" + zColumns + ")VALUES" + zRows.join(',')))
         && run(w, "COMMIT") && run(q, "UPDATE fz_zvit SET isSend=1 WHERE isSend=0 AND id_zzvit IN "
                                       "(SELECT id_zvit FROM fcheks WHERE isSend=0 AND id_type=10)")
         && run(q, "UPDATE fcheks SET isSend=1 WHERE isSend=0");
    const double sec = t.nsecsElapsed() / 1e9;
    if (!ok)
        w.exec("ROLLBACK");
    QFile::remove(file);
    return ok ? sec : -1;
}

// What an upload leaves behind, as one text per table: the rows' count and
// a checksum of their values (auto-increment keys and change stamps left
// out, which differ between runs).
QStringList endState(const QSqlDatabase &g, const QSqlDatabase &l)
{
    QStringList out;
    for (const auto &dbTable : {std::make_pair(g, "cheks"), std::make_pair(g, "goods_shop"),
                                std::make_pair(g, "clients"), std::make_pair(g, "bonus_writeoff"),
                                std::make_pair(g, "invoice"),
                                std::make_pair(g, "z_zvit"), std::make_pair(l, "fcheks"), std::make_pair(l, "fz_zvit")}) {
        QSqlQuery q(dbTable.first);
        q.exec(QString("SELECT GROUP_CONCAT(column_name) FROM information_schema.columns WHERE "
                       "table_schema=DATABASE() AND table_name='%1' AND extra NOT LIKE '%%auto_increment%%' AND "
                       "extra NOT LIKE '%%on update%%'").arg(dbTable.second));
        q.next();
        const QString cols = q.value(0).toString();
        q.exec(QString("SELECT COUNT(*),SUM(CRC32(CONCAT_WS('|',%1))) FROM %2").arg(cols, dbTable.second));
        q.next();
        out << QString("%1 %2 %3").arg(dbTable.second, q.value(0).toString(), q.value(1).toString());
    }
    return out;
}

// The statements a connection's session has sent so far (several may share
// one round trip), not counting this question.
qint64 statementsSent(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.exec("SELECT SUM(VARIABLE_VALUE) FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME IN"
           "('QUESTIONS','COM_STMT_PREPARE')");
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Every run starts from the same state: the write-offs a run left would
// make the next upload skip the bonus the bulk path takes off again. Stock
// and cards get old stamps, as a week's backlog finds them: a row changed
// within the second of its stamp keeps it and spares its stamp index, which
// would favour whichever side writes sooner after the reset.
bool reset(const QSqlDatabase &g, const QSqlDatabase &l)
{
    return zuvbench::execAll(g, "DELETE FROM cheks WHERE id_kass=1;\nDELETE FROM invoice;\nDELETE FROM z_zvit;\n"
                                "DELETE FROM bonus_writeoff;\n"
                                "UPDATE clients SET id_procent=1,summ=0,bonus_summ=1000,data_update='2020-01-01';\n"
                                "UPDATE goods_shop SET count_showroom=1000000,count_syllable=0,"
                                "data_update='2020-01-01'")
           && zuvbench::execAll(l, "UPDATE fcheks SET isSend=0;\nUPDATE fz_zvit SET isSend=0")
           // The old row versions purged before the run, not during it.
           && zuvbench::execAll(g, "SET GLOBAL innodb_max_purge_lag_wait=0")
           && zuvbench::execAll(l, "SET GLOBAL innodb_max_purge_lag_wait=0");
}

// The global schema and its rows on a database of its own.
bool createGlobal(const QSqlDatabase &g)
{
    for (const GlobalSchema::Table &t : GlobalSchema::tables())
        if (!zuvbench::execAll(g, QString::fromLatin1(t.create)))
            return false;
    QString error;
    if (!zuvbench::execAll(g, kGlobal) || !GlobalSchema::seed(g, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

// A machine busy with other work: threads that keep every core they get
// busy while they live.
class Load
{
public:
    explicit Load(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned x = 1;
                while (!m_stop.load(std::memory_order_relaxed))
                    x = x * 1664525u + 1013904223u;
            });
    }
    ~Load()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The runs in turn on one global database (gAdmin resets and counts it, g
// is the upload's own connection); false after a failure said on stderr.
bool compare(const char *where, const QSqlDatabase &gAdmin, const QSqlDatabase &g, const QSqlDatabase &ldb)
{
    QObject sink;
    std::vector<double> plain, plainBatch, upload, bulk;
    QStringList uploadState, bulkState;
    int records = 0, batches = 0;
    double globalStatements = 0, localStatements = 0;
    QString uploaded;
    QMap<QString, qint64> changed;
    auto runUpload = [&]() -> bool {
        zuvsync::SyncTrace trace;
        zuvsync::setTrace(&trace);
        QElapsedTimer t;
        QMap<QString, qint64> spent;
        QString last = "read";
        qint64 at = 0;
        trace.beforeStep = [&](const QString &s) {
            const qint64 now = t.nsecsElapsed();
            spent[last] += now - at;
            at = now;
            last = s;
        };
        const qint64 g0 = statementsSent(g), l0 = statementsSent(ldb);
        t.start();
        const bool ok = QSyncBase::SendFcheks(nullptr, g, ldb, 1, &sink);
        upload.push_back(t.nsecsElapsed() / 1e9);
        spent[last] += t.nsecsElapsed() - at;
        const qint64 g1 = statementsSent(g), l1 = statementsSent(ldb);
        if (qEnvironmentVariableIsSet("ZUV_BENCH_STEPS"))
            for (auto it = spent.cbegin(); it != spent.cend(); ++it)
                std::printf("  after %-14s %.3f s\n", qPrintable(it.key()), it.value() / 1e9);
        zuvsync::setTrace(nullptr);
        QCoreApplication::sendPostedEvents(&sink, 0);
        if (!ok) {
            std::fprintf(stderr, "upload failed\n");
            return false;
        }
        changed.clear();
        batches = 0;
        for (const QString &e : trace.events) {
            const QStringList p = e.split(':');
            if (p.size() != 3 || p[0] != "upload")
                continue;
            changed[p[1]] += p[2].toLongLong();
            if (p[1] == "cheks")
                ++batches;
        }
        QSqlQuery q(gAdmin);
        q.exec("SELECT (SELECT COUNT(*) FROM cheks),(SELECT COUNT(*) FROM invoice),(SELECT COUNT(*) FROM z_zvit)");
        q.next();
        uploaded = QString("%1 cheks rows, %2 invoices, %3 Z reports")
                       .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        // Less the status question itself.
        globalStatements = double(g1 - g0 - 1);
        localStatements = double(l1 - l0 - 1);
        return true;
    };
    for (int i = 0; i < g_reps; ++i) {
        for (int k = 0; k < 4; ++k) {
            if (!reset(gAdmin, ldb))
                return false;
            switch ((i + k) % 4) {
            case 0:
                plainBatch.push_back(plainInsert(g, ldb, true, &records));
                break;
            case 1:
                plain.push_back(plainInsert(g, ldb, false, &records));
                break;
            case 2: {
                const double s = bulkPath(g, ldb);
                if (s < 0) {
                    std::fprintf(stderr, "bulk path failed or not possible (no shared secure_file_priv folder)\n");
                    return false;
                }
                bulk.push_back(s);
                bulkState = endState(gAdmin, ldb);
                break;
            }
            default:
                if (!runUpload())
                    return false;
                uploadState = endState(gAdmin, ldb);
            }
        }
    }
    std::printf("== %s\n", where);
    if (uploadState != bulkState) {
        std::fprintf(stderr, "the bulk path's end state differs from the upload's:\n%s\n%s\n",
                     qPrintable(uploadState.join('\n')), qPrintable(bulkState.join('\n')));
        return false;
    }
    std::printf("same end state (rows and checksum per table): %s\n", qPrintable(uploadState.join("; ")));
    std::printf("backlog: %d records; uploaded: %s in %d batches\n", records, qPrintable(uploaded), batches);
    auto range = [](const std::vector<double> &v) {
        return QString::asprintf("median %.2f s (%.2f-%.2f, %d runs)", zuvbench::median(v),
                                 *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()),
                                 int(v.size()));
    };
    const double p = zuvbench::median(plain), u = zuvbench::median(upload);
    const double pb = zuvbench::median(plainBatch);
    std::printf("upload:                                        %s\n", qPrintable(range(upload)));
    std::printf("plain INSERT per 10 receipts, each committed:  %s\n", qPrintable(range(plainBatch)));
    std::printf("plain INSERTs in one transaction:              %s\n", qPrintable(range(plain)));
    const double b = zuvbench::median(bulk);
    std::printf("one-transaction bulk path (LOAD DATA, joined stock UPDATE, card upsert; same end state): %s\n",
                qPrintable(range(bulk)));
    std::printf("ratio upload / one-transaction bulk path: %.2f (goal <= 1.0); runs in turn:", u / b);
    for (size_t i = 0; i < std::min(upload.size(), bulk.size()); ++i)
        std::printf(" %.2f/%.2f=%.2f", upload[i], bulk[i], upload[i] / bulk[i]);
    std::printf("\n");
    std::printf("ratio upload / plain INSERT per 10 receipts: %.2f (goal <= 2)\n", u / pb);
    std::printf("ratio upload / plain one transaction:   %.2f\n", u / p);
    std::printf("statements of the whole upload: %.0f global, %.0f local; per batch %.1f global\n", globalStatements,
                localStatements, batches ? globalStatements / batches : 0.0);
    std::printf("rows changed per batch (of 50,000 stock rows and 100,000 cards):\n");
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        std::printf("  %-14s %.1f\n", qPrintable(it.key()), batches ? double(it.value()) / batches : 0.0);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // bench_upload [REPS] [--load THREADS] [--galera]
    const QStringList a = app.arguments();
    int load = 0;
    bool galera = false;
    for (int i = 1; i < a.size(); ++i) {
        if (a[i] == "--load" && i + 1 < a.size())
            load = std::max(0, a[++i].toInt());
        else if (a[i] == "--galera")
            galera = true;
        else
            g_reps = std::max(1, a[i].toInt());
    }
    zuvtest::TestDatabase global(QString(), 0);
    zuvtest::TestDatabase local(QString(), 1);
    if (!zuvbench::openServers(global, local))
        return 1;
    QSqlDatabase ldb = local.db();
    if (!createGlobal(global.db()) || !QSyncBase::CreateLocalTable(nullptr, ldb, nullptr)
        || !zuvbench::execAll(ldb, kLocal))
        return 1;
    std::unique_ptr<Load> busy;
    if (load > 0) {
        busy = std::make_unique<Load>(load);
        std::printf("machine loaded by %d busy threads beside the servers\n", load);
    }
    // The upload's connection checks foreign keys as a till's does.
    if (!compare("one server", global.db(), global.openExtra("bench_upload"), ldb))
        return 1;
    if (!galera)
        return 0;
    // The same on a three-node cluster: the upload and the bulk path write
    // to node 1.
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    zuvtest::GaleraCluster cluster(QStringLiteral(ZUV_SOURCE_DIR "/scripts/cluster.sh"), dir.path() + "/cluster");
    if (!cluster.start()) {
        std::fprintf(stderr, "the Galera cluster did not start: %s\n", qPrintable(cluster.error()));
        return 1;
    }
    const zuvtest::ServerInfo node{"127.0.0.1", cluster.port(1), "zuv", "zuv"};
    {
        QSqlDatabase admin = zuvtest::openConnection(node, QString(), "cluster_admin");
        if (!zuvbench::execAll(admin, "CREATE DATABASE bench_upload CHARACTER SET utf8mb4"))
            return 1;
    }
    QSqlDatabase::removeDatabase("cluster_admin");
    QSqlDatabase gAdmin = zuvtest::openConnection(node, "bench_upload", "cluster_g");
    QSqlDatabase g = zuvtest::openConnection(node, "bench_upload", "cluster_up");
    if (!gAdmin.isOpen() || !g.isOpen() || !createGlobal(gAdmin)
        || !compare("three-node Galera cluster (node 1)", gAdmin, g, ldb))
        return 1;
    return 0;
}
