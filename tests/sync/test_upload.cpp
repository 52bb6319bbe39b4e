// The journal upload against a global database with foreign keys on and a
// till's local journal: the effects of every record kind, batching, bound
// texts, failures of every statement and of the COMMITs, the recovery of a
// batch that is already on the server, records the server can never take,
// the offline bonus write-off, and two tills of one shop at the same time.
#include <QList>
#include <QObject>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVector>

#include <QThread>
#include <atomic>
#include <functional>

#include "commitcutter.h"
#include "failurelog.h"
#include "qsyncupload.h"
#include "syncfixture.h"

using namespace synctest;

namespace {
// Receipts a batch takes, and a read of the journal (two batches).
constexpr unsigned kBatch = zuvsync::upload::kReceiptsPerBatch;
constexpr unsigned kRead = 2 * kBatch;
QString num(qint64 v) { return QString::number(v); }

// What the till says of a batch of receipts the server refused: its answer
// in words.
QString batchRefused(const QString &range, const QString &words)
{
    return "Сервер не прийняв чеки " + range + ": " + words + " Чеки збережено на касі, вона надсилатиме їх знову.";
}

// The one message naming receipt 3 kept back on the till for the server's
// refusal: the refusal in words (cause), never in the server's own.
bool keptBack(const QStringList &told, const QString &cause)
{
    return told.size() == 1 && told[0].startsWith("Чек №3 не може бути переданий на сервер: ")
           && told[0].contains(cause) && told[0].endsWith("\nЧек залишено на касі. Зверніться в службу підтримки.")
           && !zuvtest::hasLatin(told[0]);
}
} // namespace

namespace {

const char kGlobalRows[] = R"SQL(
INSERT INTO group_shop(id,name) VALUES (1,'default'),(2,'south');
INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) VALUES (1,'a1','shop 1',2,1,0),(2,'a2','shop 2',1,1,0);
INSERT INTO kassa(id,id_shop,block) VALUES (1,1,0),(2,1,0);
INSERT INTO users(id,login,pass,key_prem,name,surname,surname2,id_g_prem) VALUES (1,'u1',MD5('1'),'k1','N','S','S2',1),(2,'u2',MD5('2'),'k2','N','S','S2',1);
INSERT INTO procent(id,name,discount,sum,auto,block) VALUES (1,'none',0,0,0,0),(2,'silver',300,10000,1,0),(3,'gold',500,50000,1,0),(4,'manual',1000,0,0,0);
INSERT INTO clients(id,id_procent,bonus_summ,summ,fiksed,group_shop) VALUES (2500000001,1,1000,0,0,1),(2500000002,1,0,0,1,1),(2500000003,4,0,0,0,1),(2500000004,1,500,0,0,1);
INSERT INTO goods_shop(id_shop,id_goods,count_showroom,count_syllable) VALUES (1,101,10000,5000),(1,103,4000,0),(2,101,7000,0)
)SQL";

const char kLocalRows[] = R"SQL(
INSERT INTO fkassa(id,id_shop,group_shop,count_day_cycle) VALUES (1,1,2,1);
INSERT INTO fgoods(id,name,id_rules_goods) VALUES (101,'goods 101',1),(102,'goods 102',1),(103,'weighed',2),(104,'odd rule',5)
)SQL";

// One journal record as a value list of kJournalColumns.
const char kJournalColumns[] =
    "fcheks(id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,name,strihcode,count,price,summa,tax,"
    "type,dis_bon_bez2,data_time,id_type_action,id_shop)";

struct Rec {
    unsigned chek;
    unsigned pos;
    unsigned type;
    qint64 item = 0;
    qint64 count = 0;
    qint64 price = 0;
    qint64 summa = 0;
    qint64 tax = 0;
    int flag = 0;
    qint64 bonus = 0;
    QString name = "n";
    QString code = "";
    QString time = "'2026-12-01 10:00:00'";
    unsigned user = 1;
    unsigned zvit = 1;
    qint64 action = 1; // the column's default
    unsigned shop = 0; // the shop of the sale; 0: a record written before the journal named it
};

// The records, sold in shop.
QVector<Rec> in(unsigned shop, QVector<Rec> recs)
{
    for (Rec &r : recs)
        r.shop = shop;
    return recs;
}

QString values(const QVector<Rec> &recs)
{
    QStringList out;
    for (const Rec &r : recs)
        out << QString("(%1,%2,%3,%4,%5,%6,'%7','%8',%9,%10,%11,%12,%13,%14,%15,%16,%17)")
                   .arg(r.zvit).arg(r.chek).arg(r.pos).arg(r.user).arg(r.type).arg(r.item)
                   .arg(QString(r.name).replace("'", "''"), QString(r.code).replace("'", "''"))
                   .arg(r.count).arg(r.price).arg(r.summa).arg(r.tax).arg(r.flag).arg(r.bonus)
                   .arg(r.time).arg(r.action).arg(r.shop);
    return out.join(',');
}

// A receipt: sale lines of (goods, count), then its payment record.
QVector<Rec> receipt(unsigned chek, const QVector<QPair<int, int>> &lines)
{
    QVector<Rec> out;
    unsigned pos = 0;
    for (const auto &l : lines)
        out << Rec{chek, pos++, 1, l.first, l.second, 100, l.second / 10};
    out << Rec{chek, pos, 3};
    return out;
}

class UploadFixture : public Fixture
{
public:
    QSqlDatabase up; // the worker's own global connection, foreign keys on

    bool init()
    {
        if (!initWith(kGlobalRows) || !GlobalSchema::seed(g()) || !lexec(kLocalRows))
            return false;
        up = global.openExtra(global.name() + "_up");
        return up.isOpen();
    }
    bool journal(const QVector<Rec> &recs)
    {
        return recs.isEmpty() || lexec(QString("INSERT INTO ") + kJournalColumns + " VALUES" + values(recs));
    }
    bool send(unsigned kass = 1) { return QSyncBase::SendFcheks(nullptr, up, l(), kass, &sink); }
    QString sendState() { return rows(l(), "SELECT isSend,COUNT(*) FROM fcheks GROUP BY isSend").join(' '); }
    QStringList globalState()
    {
        QStringList out;
        out << rows(g(), "SELECT id_shop,id_kass,id_chek,id_position,id_type FROM cheks ORDER BY 3,4");
        out << rows(g(), "SELECT * FROM goods_shop ORDER BY 1,2").replaceInStrings(QRegularExpression("\\|[^|]*$"), "");
        out << rows(g(), "SELECT id,id_procent,bonus_summ,summ FROM clients ORDER BY id");
        out << rows(g(), "SELECT COUNT(*) FROM invoice");
        out << rows(g(), "SELECT COUNT(*) FROM z_zvit");
        return out;
    }
    // Receipts first .. last, each one sale of 10 of goods 101.
    bool backlog(unsigned first, unsigned last)
    {
        QVector<Rec> recs;
        for (unsigned c = first; c <= last; ++c)
            recs << receipt(c, {{101, 10}});
        return journal(recs);
    }
    // That backlog of n receipts is on the server once and marked sent.
    void sentOnce(int n)
    {
        QCOMPARE(sendState(), QString("1|%1").arg(2 * n));
        QCOMPARE(one(g(), "SELECT CONCAT(COUNT(*),'|',COUNT(DISTINCT id_chek)) FROM cheks"),
                 QString("%1|%2").arg(2 * n).arg(n));
        QCOMPARE(one(g(), "SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=101"),
                 QString::number(10000 - n * 10));
    }
    // Reconnects after a test killed a session.
    void reopen(QSqlDatabase db)
    {
        db.close();
        db.open();
    }
};

} // namespace

Q_DECLARE_METATYPE(Rec)

class TestUpload : public QObject
{
    Q_OBJECT

private slots:
    void effects_data()
    {
        QTest::addColumn<QVector<Rec>>("journal");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("messages");

        const QString stock = "SELECT id_shop,id_goods,count_showroom,count_syllable FROM goods_shop ORDER BY 1,2";
        const QString cards = "SELECT id,id_procent,summ,bonus_summ FROM clients ORDER BY id";
        const QStringList untouchedStock = {"1|101|10000|5000", "1|103|4000|0", "2|101|7000|0"};

        QTest::newRow("two sale lines of one goods item add up")
            << receipt(2, {{101, 2000}, {101, 500}}) << stock
            << QStringList{"1|101|7500|5000", "1|103|4000|0", "2|101|7000|0"} << QStringList{};
        QTest::newRow("sale and admission of one goods item")
            << (receipt(2, {{101, 1000}}) << Rec{3, 0, 7, 101, 3000}) << stock
            << QStringList{"1|101|9000|8000", "1|103|4000|0", "2|101|7000|0"} << QStringList{};
        QTest::newRow("sale of one goods item, admission of another")
            << (receipt(2, {{101, 1000}}) << Rec{3, 0, 7, 103, 1500}) << stock
            << QStringList{"1|101|9000|5000", "1|103|4000|1500", "2|101|7000|0"} << QStringList{};
        QTest::newRow("weighed goods keep their stock") << receipt(2, {{103, 1500}}) << stock << untouchedStock
                                                     << QStringList{};
        QTest::newRow("goods missing locally: rule message, record uploaded")
            << receipt(2, {{999, 1000}}) << "SELECT id_good_cln_slujb FROM cheks WHERE id_type=1"
            << QStringList{"999"}
            << QStringList{"Не припустимий товар при продажу.\nЗверніться в службу підтримки\nправило товару: "};
        QTest::newRow("odd goods rule") << receipt(2, {{104, 1000}}) << stock << untouchedStock
                                        << QStringList{"Не припустимий товар при продажу.\nЗверніться в службу "
                                                       "підтримки\nправило товару: 5"};
        QTest::newRow("goods without a stock row in the shop") << receipt(2, {{102, 1000}}) << stock
                                                                << untouchedStock << QStringList{};
        QTest::newRow("admission of weighed goods raises the warehouse")
            << QVector<Rec>{Rec{2, 0, 7, 103, 1500}} << stock
            << QStringList{"1|101|10000|5000", "1|103|4000|1500", "2|101|7000|0"} << QStringList{};
        QTest::newRow("admission of an odd goods item")
            << QVector<Rec>{Rec{2, 0, 7, 104, 1000}} << stock << untouchedStock
            << QStringList{"Не припустимий товар при прийомі.\nЗверніться в службу підтримки"};

        // Client records: card in item, purchase sum in tax, bonus card in
        // type, accrued bonus in dis_bon_bez2.
        QVector<Rec> threeReceipts;
        for (unsigned c = 2; c <= 4; ++c)
            threeReceipts << Rec{c, 0, 2, 2500000001LL, 0, 0, 0, 20000, 1, 100} << Rec{c, 1, 3};
        QTest::newRow("one card in three receipts: totals, then level")
            << threeReceipts << cards
            << QStringList{"2500000001|3|60000|1300", "2500000002|1|0|0", "2500000003|4|0|0", "2500000004|1|0|500"}
            << QStringList{};
        // A threshold is passed only by a total above it.
        QTest::newRow("card total equal to a level's threshold")
            << QVector<Rec>{Rec{2, 0, 2, 2500000001LL, 0, 0, 0, 50000, 1, 0}}
            << "SELECT id,id_procent,summ,bonus_summ FROM clients WHERE id=2500000001"
            << QStringList{"2500000001|2|50000|1000"} << QStringList{};
        QTest::newRow("new card in two receipts: level from the batch's total")
            << QVector<Rec>{Rec{2, 0, 2, 2500000010LL, 0, 0, 0, 30000, 1, 40},
                            Rec{3, 0, 2, 2500000010LL, 0, 0, 0, 30000, 1, 60}}
            << "SELECT id,id_procent,summ,bonus_summ FROM clients WHERE id=2500000010"
            << QStringList{"2500000010|3|60000|100"} << QStringList{};
        QTest::newRow("discount card, fixed level, manual level above, new card in the shop's group")
            << QVector<Rec>{Rec{2, 0, 2, 2500000002LL, 0, 0, 0, 60000, 0, 100},
                            Rec{2, 1, 2, 2500000003LL, 0, 0, 0, 60000, 0, 0},
                            Rec{2, 2, 2, 2500000009LL, 0, 0, 0, 5000, 1, 50}}
            << "SELECT id,id_procent,summ,bonus_summ,group_shop FROM clients WHERE id IN(2500000002,2500000003,"
               "2500000009) ORDER BY id"
            << QStringList{"2500000002|1|60000|0|1", "2500000003|4|60000|0|1", "2500000009|2|5000|50|2"}
            << QStringList{};
        QTest::newRow("hand-over opens an invoice, message bound as typed")
            << QVector<Rec>{Rec{2, 0, 9, 0, 50000, 1, 0, 0, 0, 0, "Каса 'один' \"ранок\"; --"}}
            << "SELECT id_user_to,cash_accept,data_time_close,id_user_with,id_shop_with,id_shop_to,id_kass_with,"
               "id_kass_to,is_cash_goods,cash_send,msg_with,data_time_open FROM invoice"
            << QStringList{"0|0|NULL|1|1|1|1|0|1|50000|Каса 'один' \"ранок\"; --|2026-12-01T10:00:00.000"}
            << QStringList{};
        QTest::newRow("hand-over naming an item: message, no invoice")
            << QVector<Rec>{Rec{2, 0, 9, 5, 50000, 1}} << "SELECT COUNT(*) FROM invoice" << QStringList{"0"}
            << QStringList{"Не вірний тип запису в чеках.TYPE=9 AND id_good_cln>0"};
        QTest::newRow("texts with quotes arrive unchanged")
            << QVector<Rec>{Rec{2, 0, 1, 102, 1000, 0, 0, 0, 0, 0, "Кава \"Ранок\" 'міцна'", "00'12\"3"}}
            << "SELECT name,strihcode FROM cheks" << QStringList{"Кава \"Ранок\" 'міцна'|00'12\"3"}
            << QStringList{};
        QTest::newRow("period markers: a message each, both uploaded")
            << QVector<Rec>{Rec{2, 0, 8, 0, 0, 0, 1, 0, 1}, Rec{3, 0, 8, 0, 0, 0, 0, 0, 1}}
            << "SELECT id_chek,summa FROM cheks ORDER BY 1" << QStringList{"2|1", "3|0"}
            << QStringList{"Не описана операція.\nЗверніться в службу підтримки",
                           "Не описана операція.\nЗверніться в службу підтримки"};
        QTest::newRow("Z report without its shift row: message, batch commits")
            << QVector<Rec>{Rec{2, 0, 10, 0, 0, 0, 0, 0, 0, 0, "", "", "'2026-12-01 22:00:00'", 1, 8}}
            << "SELECT COUNT(*) FROM cheks UNION ALL SELECT COUNT(*) FROM z_zvit" << QStringList{"1", "0"}
            << QStringList{"Не знайдено звіт! № 8"};
    }
    void effects()
    {
        QFETCH(QVector<Rec>, journal);
        QFETCH(QString, check);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, messages);
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.journal(journal));
        QVERIFY(f.send());
        QCOMPARE(rows(f.g(), check), expected);
        QCOMPARE(f.sink.takeTexts(0), messages);
        QCOMPARE(f.sendState(), QString("1|%1").arg(journal.size()));
        QCOMPARE(one(f.g(), "SELECT COUNT(*) FROM cheks"), QString::number(journal.size()));
    }

    void zReports()
    {
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.lexec("INSERT INTO fz_zvit(id_zzvit,id_user,cash,Oborot_A,PDV_A,count_cheks,data_time) VALUES "
                        "(7,2,15000,20000,2000,3,'2026-12-01 22:00:00'),(8,1,100,0,NULL,1,'2026-12-02 22:00:00'),"
                        "(9,1,0,0,NULL,0,0)"));
        QVERIFY(f.journal({Rec{2, 0, 10, 0, 0, 0, 0, 0, 0, 0, "", "", "'2026-12-01 22:00:00'", 2, 7},
                           Rec{3, 0, 10, 0, 0, 0, 0, 0, 0, 0, "", "", "'2026-12-02 22:00:00'", 1, 8}}));
        QVERIFY(f.send());
        QCOMPARE(rows(f.g(), "SELECT id_shop,id_kass,id_zzvit,id_user,cash,Oborot_A,PDV_A,count_cheks,data_time "
                             "FROM z_zvit ORDER BY id_zzvit"),
                 QStringList({"1|1|7|2|15000|20000|2000|3|2026-12-01T22:00:00.000",
                              "1|1|8|1|100|0|0|1|2026-12-02T22:00:00.000"}));
        QCOMPARE(rows(f.l(), "SELECT id_zzvit,isSend FROM fz_zvit ORDER BY 1"), QStringList({"7|1", "8|1", "9|0"}));
        QVERIFY(f.sink.takeTexts(0).isEmpty());
    }

    void paymentsOnly()
    {
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.journal({Rec{2, 0, 3}, Rec{3, 0, 4, 1, 0, 0, 5000}, Rec{4, 0, 5, 2, 0, 0, 700}}));
        Trace trace;
        QVERIFY(f.send());
        QCOMPARE(trace.t.events, QStringList({"upload:cheks:3", "upload:fcheks:3"}));
    }

    // The statements of a batch, in order: a card the server knows gets its
    // totals and level in one; a card it does not know, or one left as it
    // was, gets its level in one more; owed bonus adds its rows before the
    // cards change and marks them after.
    void statementsOfABatch_data()
    {
        QTest::addColumn<QVector<Rec>>("journal");
        QTest::addColumn<QString>("statements");
        const Rec known{2, 0, 2, 2500000001LL, 0, 0, 0, 20000, 1, 100};
        QTest::newRow("known card") << QVector<Rec>{known, Rec{2, 1, 3}} << "cheks clients fcheks";
        QTest::newRow("new card beside a known one")
            << QVector<Rec>{known, Rec{3, 0, 2, 2500000010LL, 0, 0, 0, 20000, 1, 100}}
            << "cheks clients clients.id_procent fcheks";
        QTest::newRow("known card left as it was (fixed level, nothing added)")
            << QVector<Rec>{Rec{2, 0, 2, 2500000002LL}} << "cheks clients clients.id_procent fcheks";
        QTest::newRow("owed bonus and a sale")
            << (receipt(2, {{101, 1000}}) << Rec{3, 0, 2, 2500000001LL, 300, 0, 0, 7000, 1, 50})
            << "cheks goods_shop bonus_writeoff clients bonus_writeoff.by_upload fcheks";
    }
    void statementsOfABatch()
    {
        QFETCH(QVector<Rec>, journal);
        QFETCH(QString, statements);
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.journal(journal));
        Trace trace;
        QVERIFY(f.send());
        QStringList names;
        for (const QString &e : trace.t.events)
            names << e.section(':', 1, 1);
        QCOMPARE(names.join(' '), statements);
        QCOMPARE(f.sendState(), QString("1|%1").arg(journal.size()));
    }

    void nothingToSend()
    {
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.journal({Rec{2, 0, 3}}));
        QVERIFY(f.lexec("UPDATE fcheks SET isSend=1"));
        Trace trace;
        // No global statement: a closed connection is never used.
        QVERIFY(QSyncBase::SendFcheks(nullptr, QSqlDatabase(), f.l(), 1, &f.sink));
        QVERIFY(trace.t.events.isEmpty());
        QVERIFY(f.sink.takeEvents().isEmpty());
    }

    void noShop()
    {
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.lexec("DELETE FROM fkassa"));
        QVERIFY(f.journal(receipt(2, {{101, 1000}})));
        const QStringList before = f.globalState();
        QVERIFY(!f.send());
        QCOMPARE(f.sink.takeTexts(0).last(), QString("Дані по касі id магазину відсутні."));
        QCOMPARE(f.globalState(), before);
        QCOMPARE(f.sendState(), QString("0|2"));
    }

    void batching_data()
    {
        QTest::addColumn<QList<unsigned>>("numbers");
        QTest::addColumn<QString>("batches"); // records per INSERT into cheks
        QTest::addColumn<QString>("positionSent");

        const unsigned half = kBatch / 2;
        QList<unsigned> twoAndAHalf;
        for (unsigned i = 1; i <= 2 * kBatch + half; ++i)
            twoAndAHalf << i;
        QTest::newRow("a batch apart and more: two batches") << QList<unsigned>{kBatch, 2 * kBatch + half} << "1,1"
                                                             << "";
        QTest::newRow("two and a half batches: three") << twoAndAHalf
                                                       << QString("%1,%1,%2").arg(kBatch).arg(half) << "";
        QTest::newRow("span of exactly a batch") << QList<unsigned>{5, 4 + kBatch} << "2" << "";
        QTest::newRow("span of a batch and one") << QList<unsigned>{5, 5 + kBatch} << "1,1" << "";
        // Unsent records of a receipt whose first record was sent go along
        // once another receipt is unsent.
        QTest::newRow("unsent tail of a sent receipt") << QList<unsigned>{7} << "2" << "6";
    }
    void batching()
    {
        QFETCH(QList<unsigned>, numbers);
        QFETCH(QString, batches);
        QFETCH(QString, positionSent);
        UploadFixture f;
        QVERIFY(f.init());
        QVector<Rec> recs;
        for (unsigned c : numbers)
            recs << Rec{c, 0, 3};
        if (!positionSent.isEmpty())
            recs << Rec{positionSent.toUInt(), 0, 3} << Rec{positionSent.toUInt(), 1, 4};
        QVERIFY(f.journal(recs));
        if (!positionSent.isEmpty())
            QVERIFY(f.lexec("UPDATE fcheks SET isSend=1 WHERE id_chek=" + positionSent + " AND id_position=0"));
        Trace trace;
        QVERIFY(f.send());
        QStringList got;
        for (const QString &e : trace.t.events)
            if (e.startsWith("upload:cheks:"))
                got << e.mid(13);
        QCOMPARE(got.join(','), batches);
        QCOMPARE(f.sendState(), QString("1|%1").arg(recs.size()));
    }

    // A failure in any statement leaves the global database untouched and
    // the batch unsent; once mended, the next call applies it once.
    void statementFailure_data()
    {
        QTest::addColumn<bool>("onGlobal");
        QTest::addColumn<QString>("trigger");
        const QString refuse = " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'";
        QTest::newRow("cheks") << true << "BEFORE INSERT ON cheks" + refuse;
        QTest::newRow("stock") << true << "BEFORE UPDATE ON goods_shop" + refuse;
        QTest::newRow("card totals") << true << "BEFORE INSERT ON clients" + refuse;
        QTest::newRow("card levels") << true
                                     << "BEFORE UPDATE ON clients FOR EACH ROW IF NEW.id_procent<>OLD.id_procent "
                                        "THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF";
        QTest::newRow("Z reports") << true << "BEFORE INSERT ON z_zvit" + refuse;
        QTest::newRow("invoices") << true << "BEFORE INSERT ON invoice" + refuse;
        QTest::newRow("shift marked sent") << false << "BEFORE UPDATE ON fz_zvit" + refuse;
        QTest::newRow("records marked sent") << false << "BEFORE UPDATE ON fcheks" + refuse;
    }
    void statementFailure()
    {
        QFETCH(bool, onGlobal);
        QFETCH(QString, trigger);
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.lexec("INSERT INTO fz_zvit(id_zzvit,id_user,data_time) VALUES (1,1,'2026-12-01 22:00:00')"));
        QVERIFY(f.journal(receipt(2, {{101, 1000}}) << Rec{3, 0, 7, 101, 2000}
                          << Rec{4, 0, 2, 2500000001LL, 0, 0, 0, 20000, 1, 100} << Rec{5, 0, 9, 0, 300, 1}
                          << Rec{6, 0, 10, 0, 0, 0, 0, 0, 0, 0, "", "", "'2026-12-01 22:00:00'", 1, 1}));
        const QStringList before = f.globalState();
        const QString sql = "CREATE TRIGGER zuv_fail " + trigger;
        QVERIFY(onGlobal ? f.gexec(sql) : f.lexec(sql));

        QVERIFY(!f.send());
        // The server's side commits first: a local failure leaves the batch
        // there, and the next call only marks it sent.
        if (onGlobal)
            QCOMPARE(f.globalState(), before);
        else
            QCOMPARE(one(f.g(), "SELECT COUNT(*) FROM cheks"), QString("6"));
        QCOMPARE(f.sendState(), QString("0|6"));
        QCOMPARE(one(f.l(), "SELECT isSend FROM fz_zvit"), QString("0"));
        const QStringList messages = f.sink.takeTexts(0);
        // the server's refusal of the batch, or the till's own of its marks
        QCOMPARE(messages, QStringList{onGlobal ? batchRefused("2–6", zuvtest::triggerRefusal())
                                                : "Помилка запиту:\n" + zuvtest::triggerRefusal() + " Зміни не записано."});

        QVERIFY(onGlobal ? f.gexec("DROP TRIGGER zuv_fail") : f.lexec("DROP TRIGGER zuv_fail"));
        QVERIFY(f.send());
        QCOMPARE(one(f.g(), "SELECT CONCAT(count_showroom,'|',count_syllable) FROM goods_shop WHERE id_shop=1 AND "
                            "id_goods=101"),
                 QString("9000|7000"));
        QCOMPARE(one(f.g(), "SELECT CONCAT(summ,'|',bonus_summ) FROM clients WHERE id=2500000001"),
                 QString("20000|1100"));
        QCOMPARE(one(f.g(), "SELECT CONCAT((SELECT COUNT(*) FROM invoice),'|',(SELECT COUNT(*) FROM z_zvit))"),
                 QString("1|1"));
        QCOMPARE(f.sendState(), QString("1|6"));
    }

    // A failed COMMIT: the global one leaves everything unsent; a local one
    // after the global COMMIT leaves the batch on the server, and the next
    // call only marks it sent.
    void commitFailure_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("cheksAfterFailure");
        QTest::newRow("global COMMIT") << "commit:global" << 0;
        QTest::newRow("local COMMIT, already on the server") << "commit:local" << 4;
    }
    void commitFailure()
    {
        QFETCH(QString, step);
        QFETCH(int, cheksAfterFailure);
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.lexec("INSERT INTO fz_zvit(id_zzvit,id_user,data_time) VALUES (1,1,'2026-12-01 22:00:00')"));
        QVERIFY(f.journal(receipt(2, {{101, 1000}}) << Rec{3, 0, 2, 2500000004LL, 300, 0, 0, 20000, 1, 100}
                          << Rec{4, 0, 10, 0, 0, 0, 0, 0, 0, 0, "", "", "'2026-12-01 22:00:00'", 1, 1}));
        QSqlDatabase victim = step == "commit:global" ? f.up : f.l();
        const QString id = one(victim, "SELECT CONNECTION_ID()");
        Trace trace;
        trace.t.beforeStep = [&](const QString &s) {
            if (s == step)
                QSqlQuery(step == "commit:global" ? f.g() : f.local.openExtra("killer")).exec("KILL " + id);
        };
        QVERIFY(!f.send());
        trace.t.beforeStep = nullptr;
        QCOMPARE(one(f.g(), "SELECT COUNT(*) FROM cheks"), QString::number(cheksAfterFailure));
        QCOMPARE(f.sink.takeTexts(0).size(), 1);
        f.reopen(victim);
        QCOMPARE(f.sendState(), QString("0|4"));

        QVERIFY(f.send());
        QCOMPARE(f.sendState(), QString("1|4"));
        QCOMPARE(one(f.g(), "SELECT COUNT(*) FROM cheks"), QString("4"));
        QCOMPARE(one(f.g(), "SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=101"), QString("9000"));
        // Bonus 500 + 100 accrued - 300 spent while offline, once.
        QCOMPARE(one(f.g(), "SELECT CONCAT(summ,'|',bonus_summ) FROM clients WHERE id=2500000004"),
                 QString("20000|300"));
        QCOMPARE(one(f.g(), "SELECT COUNT(*) FROM z_zvit"), QString("1"));
        QCOMPARE(one(f.l(), "SELECT isSend FROM fz_zvit"), QString("1"));
    }

    // Batches read together and marked together: a failure in a later one
    // keeps the earlier ones on the server and marked, the failed one
    // unsent; the next call sends the rest once, every value as journalled
    // (batches of one size share a prepared statement).
    void laterBatchFails()
    {
        UploadFixture f;
        QVERIFY(f.init());
        QVector<Rec> recs;
        const unsigned last = kRead + kBatch / 2 + 1; // a read of two batches, then one batch
        for (unsigned c = 2; c <= last; ++c) {
            recs << receipt(c, {{101, int(c % 10 + 1)}});
            recs << Rec{c, 2, 2, c < 4 ? 2500000010LL : 2500000001LL, 0, 0, 0, 1000, 1, 10};
            recs.last().name = QString("картка '%1'").arg(c);
        }
        QVERIFY(f.journal(recs));
        const QString id = one(f.up, "SELECT CONNECTION_ID()");
        zuvtest::FailureLog log;
        int inserts = 0;
        Trace trace;
        trace.t.beforeStep = [&](const QString &s) {
            if (s == "cheks" && ++inserts == 3)
                QSqlQuery(f.g()).exec("KILL " + id);
        };
        QVERIFY(!f.send());
        trace.t.beforeStep = nullptr;
        // The INSERT, once: the batch's transaction went with the session,
        // and its ROLLBACK, which finds the session gone, adds nothing.
        const QStringList messages = f.sink.takeTexts(0);
        QVERIFY2(messages.size() == 1
                     && messages[0].startsWith("Передача чеків 402–501 на сервер")
                     && messages[0].endsWith(": З'єднання з сервером обірвалося. Чеки лишаються на касі, наступна "
                                             "передача довершить її без повторів.")
                     && !zuvtest::hasLatin(messages[0]),
                 qPrintable(messages.join('\n')));
        QVERIFY2(log.text().contains("INSERT INTO cheks"), qPrintable(log.text()));
        QCOMPARE(one(f.g(), "SELECT CONCAT(MIN(id_chek),'-',MAX(id_chek),'|',COUNT(*)) FROM cheks"),
                 QString("2-%1|%2").arg(kRead + 1).arg(3 * kRead));
        QCOMPARE(rows(f.l(), "SELECT isSend,MIN(id_chek),MAX(id_chek) FROM fcheks GROUP BY isSend"),
                 QStringList({QString("0|%1|%2").arg(kRead + 2).arg(last), QString("1|2|%1").arg(kRead + 1)}));
        f.reopen(f.up);

        QVERIFY(f.send());
        QCOMPARE(f.sendState(), QString("1|%1").arg(3 * (last - 1)));
        const QString columns = "id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,name,strihcode,count,"
                                "price,summa,tax,type,id_type_action,sumdisc,dis_bon_bez2,bonus_plus,data_time";
        QCOMPARE(rows(f.g(), "SELECT " + columns + " FROM cheks ORDER BY id_chek,id_position"),
                 rows(f.l(), "SELECT " + columns + " FROM fcheks ORDER BY id_chek,id_position"));
        // Sales of 1..10 (each as often) from 10000; all receipts but two on
        // one card, those two on a new one.
        const unsigned receipts = last - 1;
        QCOMPARE(one(f.g(), "SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=101"),
                 num(10000 - receipts / 10 * 55));
        QCOMPARE(rows(f.g(), "SELECT id,id_procent,summ,bonus_summ FROM clients WHERE id IN(2500000001,2500000010) "
                             "ORDER BY id"),
                 QStringList({QString("2500000001|3|%1|%2").arg((receipts - 2) * 1000).arg(1000 + (receipts - 2) * 10),
                              "2500000010|2|2000|20"}));
    }

    // Receipts journalled while a backlog of several reads goes up (the next
    // numbers are read meanwhile on a connection of their own): each reaches
    // the server once and is marked sent only once there.
    void receiptsWrittenMeanwhile()
    {
        UploadFixture f;
        QVERIFY(f.init());
        const unsigned last = kRead + kBatch / 2 + 1;
        QVERIFY(f.backlog(2, last));
        int commits = 0;
        Trace trace;
        trace.t.beforeStep = [&](const QString &s) {
            // One before the first read ahead is taken, one during the last.
            if (s == "commit:global" && (++commits == 1 || commits == 3)) {
                const unsigned c = last + 50 + unsigned(commits);
                QVERIFY(f.journal(receipt(c, {{101, 10}})));
            }
        };
        QVERIFY(f.send());
        trace.t.beforeStep = nullptr;
        QVERIFY(f.send());
        f.sentOnce(int(last + 1));
    }

    // Records read ahead on a connection of its own arrive as journalled,
    // characters outside the 3-byte range included.
    void readAheadKeepsEveryCharacter()
    {
        UploadFixture f;
        QVERIFY(f.init());
        const unsigned inSecondRead = kRead + kBatch / 2;
        QVERIFY(f.backlog(2, kRead + kBatch + 1));
        QVERIFY(f.lexec("UPDATE fcheks SET name='Сир 🧀' WHERE id_chek=" + num(inSecondRead)));
        QVERIFY(f.send());
        f.sentOnce(int(kRead + kBatch));
        QCOMPARE(one(f.g(), "SELECT name FROM cheks WHERE id_chek=" + num(inSecondRead) + " AND name IS NOT NULL"),
                 QString("Сир 🧀"));
    }

    // The next batch of a read is made while the server works on the one
    // before (its first statement after the records, else its COMMIT), not
    // after that one's COMMIT: made once, and already made when a COMMIT
    // that gets no answer fails the call.
    void nextBatchMadeMeanwhile_data()
    {
        QTest::addColumn<bool>("stock"); // sales, or payments alone (nothing but the records)
        QTest::newRow("during the stock's UPDATE") << true;
        QTest::newRow("during a COMMIT that gets no answer") << false;
    }
    void nextBatchMadeMeanwhile()
    {
        QFETCH(bool, stock);
        UploadFixture f;
        QVERIFY(f.init());
        QVector<Rec> recs;
        for (unsigned c = 2; c <= kRead + 1; ++c) // two batches of one read
            recs << (stock ? receipt(c, {{101, 10}}) : QVector<Rec>{Rec{c, 0, 3}});
        QVERIFY(f.journal(recs));
        QStringList steps;
        Trace trace;
        trace.t.beforeStep = [&](const QString &s) {
            if (s == "read:apply" || s == "commit:global" || s == "goods_shop")
                steps << s;
        };
        if (stock) {
            QVERIFY(f.send());
            QCOMPARE(steps.join(' '), QString("read:apply read:apply commit:global goods_shop commit:global goods_shop"));
            f.sentOnce(int(kRead));
            return;
        }
        zuvtest::CommitCutter cutter;
        QVERIFY(cutter.start(f.global.serverInfo().port));
        {
            QSqlDatabase up = cutter.open(f.global, "relayed");
            QVERIFY(up.isOpen());
            cutter.arm(zuvtest::CommitCutter::CommitLost, 300);
            QVERIFY(!QSyncBase::SendFcheks(nullptr, up, f.l(), 1, &f.sink));
        }
        QSqlDatabase::removeDatabase("relayed");
        trace.t.beforeStep = nullptr;
        QCOMPARE(steps.join(' '), QString("read:apply commit:global read:apply"));
        QCOMPARE(f.sink.takeTexts(0).size(), 1);
        QCOMPARE(f.sendState(), "0|" + num(kRead));
        QVERIFY(f.send());
        QCOMPARE(f.sendState(), "1|" + num(kRead));
    }

    // A read's marks written beside the next read's batches fail: reported
    // once, the call ends after that read with its own marks written, and
    // the next call only marks what the server holds and sends the rest.
    void marksFailBesideNextRead()
    {
        UploadFixture f;
        QVERIFY(f.init());
        const unsigned last = 2 * kRead + kBatch / 2 + 1; // three reads
        QVERIFY(f.backlog(2, last));
        QVERIFY(f.lexec("CREATE TRIGGER zuv_fail BEFORE UPDATE ON fcheks FOR EACH ROW IF NEW.id_chek<" +
                        num(kBatch / 2 + 2) + " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF"));
        zuvtest::FailureLog log;
        QVERIFY(!f.send());
        QCOMPARE(f.sink.takeTexts(0),
                 QStringList{"Помилка запиту:\n" + zuvtest::triggerRefusal() + " Зміни не записано."});
        QVERIFY2(log.text().contains("UPDATE fcheks") && log.text().contains("refused"), qPrintable(log.text()));
        // The first read unsent, the second marked, the third never sent.
        QCOMPARE(one(f.g(), "SELECT CONCAT(MIN(id_chek),'-',MAX(id_chek)) FROM cheks"), "2-" + num(2 * kRead + 1));
        QCOMPARE(rows(f.l(), "SELECT isSend,COUNT(*),MIN(id_chek),MAX(id_chek) FROM fcheks GROUP BY isSend"),
                 QStringList({QString("0|%1|2|%2").arg(2 * (kRead + kBatch / 2)).arg(last),
                              QString("1|%1|%2|%3").arg(2 * kRead).arg(kRead + 2).arg(2 * kRead + 1)}));

        QVERIFY(f.lexec("DROP TRIGGER zuv_fail"));
        QVERIFY(f.send());
        f.sentOnce(int(last - 1));
    }

    // Records the server can never take keep their receipt on the till,
    // reported once; the receipts behind them go on.
    void heldBack_data()
    {
        QTest::addColumn<Rec>("bad");
        QTest::addColumn<QString>("reason");
        Rec noTime{3, 0, 3};
        noTime.time = "0";
        Rec noUser{3, 0, 3};
        noUser.user = 99;
        Rec noKind{3, 0, 11};
        QTest::newRow("no date-time") << noTime << "запис без дати й часу";
        QTest::newRow("unknown user") << noUser << "невідомий користувач 99";
        QTest::newRow("unknown kind") << noKind << "невідомий тип запису 11";
    }
    void heldBack()
    {
        QFETCH(Rec, bad);
        QFETCH(QString, reason);
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.journal(receipt(2, {{101, 1000}}) << bad << Rec{3, 1, 1, 101, 500} << receipt(4, {{101, 2000}})
                          << receipt(15, {{101, 100}})));
        QVERIFY(f.send());
        QCOMPARE(f.sink.takeTexts(0),
                 QStringList{"Чек №3 не може бути переданий на сервер: " + reason
                             + ".\nЧек залишено на касі. Зверніться в службу підтримки."});
        QCOMPARE(rows(f.g(), "SELECT DISTINCT id_chek FROM cheks ORDER BY 1"), QStringList({"2", "4", "15"}));
        QCOMPARE(one(f.g(), "SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=101"), QString("6900"));
        QCOMPARE(rows(f.l(), "SELECT id_chek,isSend FROM fcheks WHERE isSend<>1"), QStringList({"3|2", "3|2"}));
        QCOMPARE(QSyncBase::isNotSend(nullptr, f.l(), &f.sink), 1);

        QVERIFY(f.send());
        QVERIFY(f.sink.takeEvents().isEmpty());
        // A later batch whose range spans the kept receipt (an unsent tail
        // of receipt 2) marks its own records only.
        QVERIFY(f.journal(QVector<Rec>() << Rec{2, 2, 3} << receipt(16, {{101, 100}})));
        QVERIFY(f.send());
        QVERIFY(f.sink.takeEvents().isEmpty());
        QCOMPARE(rows(f.l(), "SELECT id_chek,isSend FROM fcheks WHERE isSend<>1"), QStringList({"3|2", "3|2"}));
        QCOMPARE(rows(f.g(), "SELECT id_chek,COUNT(*) FROM cheks GROUP BY 1 ORDER BY 1"),
                 QStringList({"2|3", "4|2", "15|2", "16|2"}));
    }

    // A batch the server refuses: its answer reported once; after a few
    // refusals the batch goes receipt by receipt, a receipt refused alone is
    // kept back and the ones behind it go on. Refused whatever the receipt,
    // nothing is kept back. A receipt sent alone whose global COMMIT is lost
    // stays unsent on the till.
    void refusedBatch_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QStringList>("uploaded");
        QTest::addColumn<bool>("alone");      // receipt 3 is the whole backlog
        QTest::addColumn<bool>("lostCommit"); // the session lost at receipt 4's global COMMIT
        QTest::newRow("one receipt refused") << "NEW.id_chek=3" << QStringList{"2", "4"} << false << false;
        QTest::newRow("every receipt refused") << "1" << QStringList{} << false << false;
        QTest::newRow("the last receipt refused, kept back only once another goes through")
            << "NEW.id_chek=3" << QStringList{"2", "4"} << true << false;
        QTest::newRow("a receipt sent alone loses its global COMMIT")
            << "NEW.id_chek=3" << QStringList{"2"} << false << true;
    }
    void refusedBatch()
    {
        QFETCH(QString, condition);
        QFETCH(QStringList, uploaded);
        QFETCH(bool, alone);
        QFETCH(bool, lostCommit);
        UploadFixture f;
        QVERIFY(f.init());
        if (alone) {
            QVERIFY(f.journal(QVector<Rec>() << receipt(2, {{101, 1000}})));
            QVERIFY(f.send());
            QVERIFY(f.journal(QVector<Rec>() << receipt(3, {{101, 2000}})));
        } else {
            QVERIFY(f.journal(receipt(2, {{101, 1000}}) << receipt(3, {{101, 2000}}) << receipt(4, {{101, 500}})));
        }
        QVERIFY(f.gexec("CREATE TRIGGER zuv_fail BEFORE INSERT ON cheks FOR EACH ROW IF " + condition
                        + " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='bad receipt'; END IF"));
        QVERIFY(!f.send());
        const QStringList first = f.sink.takeTexts(0);
        QCOMPARE(first, QStringList{batchRefused(alone ? "3–3" : "2–4", zuvtest::triggerRefusal())});
        QVERIFY(!f.send());
        QVERIFY(f.sink.takeTexts(0).isEmpty());
        if (lostCommit) {
            // Receipts 2, 3 (refused), 4 one by one: the second COMMIT is 4's.
            const QString id = one(f.up, "SELECT CONNECTION_ID()");
            int commits = 0;
            Trace trace;
            trace.t.beforeStep = [&](const QString &s) {
                if (s == "commit:global" && ++commits == 2)
                    QSqlQuery(f.g()).exec("KILL " + id);
            };
            QVERIFY(!f.send());
            trace.t.beforeStep = nullptr;
            QCOMPARE(commits, 2);
            QCOMPARE(rows(f.g(), "SELECT DISTINCT id_chek FROM cheks ORDER BY 1"), uploaded);
            QCOMPARE(rows(f.l(), "SELECT id_chek,isSend FROM fcheks WHERE id_chek>2 ORDER BY 1"),
                     QStringList({"3|0", "3|0", "4|0", "4|0"}));
            return;
        }
        if (alone) {
            // Refused alone with nothing going through: the server's fault,
            // not the receipt's. It stays unsent and is not named again.
            QVERIFY(!f.send());
            QVERIFY(f.sink.takeTexts(0).isEmpty());
            QCOMPARE(rows(f.l(), "SELECT id_chek,isSend FROM fcheks WHERE id_chek=3"), QStringList({"3|0", "3|0"}));
            // A receipt behind it goes through: now the refusal is its own.
            QVERIFY(f.journal(receipt(4, {{101, 500}})));
            QVERIFY(!f.send());
            QVERIFY(!f.send());
        }
        QCOMPARE(f.send(), !uploaded.isEmpty());
        QCOMPARE(rows(f.g(), "SELECT DISTINCT id_chek FROM cheks ORDER BY 1"), uploaded);
        if (uploaded.isEmpty()) {
            QVERIFY(f.sink.takeTexts(0).isEmpty());
            QCOMPARE(f.sendState(), QString("0|6"));
            return;
        }
        const QStringList kept = f.sink.takeTexts(0);
        QVERIFY2(keptBack(kept, "помилка 1644"), qPrintable(kept.join('\n')));
        QCOMPARE(rows(f.l(), "SELECT id_chek,isSend FROM fcheks WHERE isSend<>1"), QStringList({"3|2", "3|2"}));
        QCOMPARE(one(f.g(), "SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=101"),
                 QString("8500"));
        QVERIFY(f.send());
        QVERIFY(f.sink.takeEvents().isEmpty());
    }

    // One receipt among good ones whose stock change the server refuses,
    // its batch's effects sent together with the COMMIT (the next batch
    // made meanwhile): the failed statement named once, nothing of the
    // batch kept; after a few refusals that receipt stays on the till and
    // the others, the next batch's too, go up whole and once.
    void refusedEffect()
    {
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.gexec("INSERT INTO goods_shop(id_shop,id_goods,count_showroom) VALUES (1,102,3000)"));
        QVERIFY(f.journal(receipt(2, {{101, 1000}}) << Rec{2, 2, 2, 2500000001LL, 0, 0, 0, 20000, 1, 100}
                          << receipt(3, {{101, 700}, {102, 2000}}) << receipt(4, {{101, 500}})
                          << receipt(110, {{101, 100}})));
        QVERIFY(f.gexec("CREATE TRIGGER zuv_fail BEFORE UPDATE ON goods_shop FOR EACH ROW IF NEW.id_goods=102 "
                        "THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='bad stock'; END IF"));
        const QStringList before = f.globalState();
        QVERIFY(!f.send());
        const QStringList first = f.sink.takeTexts(0);
        QCOMPARE(first, QStringList{batchRefused("2–110", zuvtest::triggerRefusal())});
        QCOMPARE(f.globalState(), before);
        QVERIFY(!f.send());
        QVERIFY(f.sink.takeTexts(0).isEmpty());
        QCOMPARE(f.globalState(), before);

        QVERIFY(f.send());
        const QStringList kept = f.sink.takeTexts(0);
        QVERIFY2(keptBack(kept, "помилка 1644"), qPrintable(kept.join('\n')));
        QCOMPARE(rows(f.g(), "SELECT id_chek,COUNT(*) FROM cheks GROUP BY 1 ORDER BY 1"),
                 QStringList({"2|3", "4|2", "110|2"}));
        QCOMPARE(rows(f.g(), "SELECT id_goods,count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods<103 "
                             "ORDER BY 1"),
                 QStringList({"101|8400", "102|3000"}));
        QCOMPARE(one(f.g(), "SELECT CONCAT(id_procent,'|',summ,'|',bonus_summ) FROM clients WHERE id=2500000001"),
                 QString("2|20000|1100"));
        QCOMPARE(rows(f.l(), "SELECT id_chek,isSend FROM fcheks WHERE isSend<>1"),
                 QStringList({"3|2", "3|2", "3|2"}));
    }

    // Sent receipt by receipt after a few refusals of a batch: a receipt is
    // kept back only for a refusal of its own, never for one of everything
    // that ends during the pass.
    void refusedOneByOne_data()
    {
        QTest::addColumn<QList<unsigned>>("numbers");
        QTest::addColumn<QString>("refuse"); // the trigger's condition and answer
        QTest::addColumn<int>("tries");      // refusals the trigger gave
        QTest::addColumn<QStringList>("uploaded");
        QTest::addColumn<QString>("kept"); // the words naming receipt 3 kept back by that call; "": no message
        QTest::newRow("a refusal of everything ends after two receipts")
            << QList<unsigned>{2, 3, 4, 5} << "(SELECT n FROM zuv_tries)<5 THEN UPDATE zuv_tries SET n=n+1; SIGNAL "
                                              "SQLSTATE '45000' SET MESSAGE_TEXT='not now'"
            << 5 << QStringList{"2", "3", "4", "5"} << QString();
        QTest::newRow("a receipt alone refused for its own data")
            << QList<unsigned>{3} << "NEW.id_chek=3 THEN UPDATE zuv_tries SET n=n+1; SIGNAL SQLSTATE '22003' SET "
                                     "MYSQL_ERRNO=1264, MESSAGE_TEXT='Out of range value'"
            << 4 << QStringList{} << "Сервер не прийняв одне зі значень";
    }
    void refusedOneByOne()
    {
        QFETCH(QList<unsigned>, numbers);
        QFETCH(QString, refuse);
        QFETCH(int, tries);
        QFETCH(QStringList, uploaded);
        QFETCH(QString, kept);
        UploadFixture f;
        QVERIFY(f.init());
        QVector<Rec> recs;
        for (unsigned c : numbers)
            recs << receipt(c, {{101, 1000}});
        QVERIFY(f.journal(recs));
        QVERIFY(f.gexec("CREATE TABLE zuv_tries(n INT) ENGINE=MyISAM"));
        QVERIFY(f.gexec("INSERT INTO zuv_tries VALUES (0)"));
        QVERIFY(f.gexec("CREATE TRIGGER zuv_fail BEFORE INSERT ON cheks FOR EACH ROW IF " + refuse + "; END IF"));
        QVERIFY(!f.send());
        QCOMPARE(f.sink.takeTexts(0).size(), 1); // the server's answer, once
        QVERIFY(!f.send());
        QVERIFY(f.send());
        QCOMPARE(one(f.g(), "SELECT n FROM zuv_tries"), QString::number(tries));
        const QStringList told = f.sink.takeTexts(0);
        if (kept.isEmpty())
            QCOMPARE(told, QStringList{});
        else
            QVERIFY2(keptBack(told, kept), qPrintable(told.join('\n')));
        QCOMPARE(rows(f.g(), "SELECT DISTINCT id_chek FROM cheks ORDER BY 1"), uploaded);
        QCOMPARE(one(f.l(), "SELECT COUNT(*) FROM fcheks WHERE isSend<>" + QString(uploaded.isEmpty() ? "2" : "1")),
                 QString("0"));
    }

    // Sent receipt by receipt, a receipt refused after the others went
    // through, with none going through since, is not kept back: the server
    // may have begun refusing everything. It stays unsent and goes up once
    // the server takes it.
    void refusedAfterTheOthersWentThrough()
    {
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.journal(receipt(2, {{101, 1000}}) << receipt(3, {{101, 2000}})));
        QVERIFY(f.gexec("CREATE TRIGGER zuv_fail BEFORE INSERT ON cheks FOR EACH ROW IF NEW.id_chek=3 THEN SIGNAL "
                        "SQLSTATE '45000' SET MESSAGE_TEXT='not now'; END IF"));
        QVERIFY(!f.send());
        QVERIFY(!f.send());
        f.send(); // receipt by receipt: 2 goes up
        QCOMPARE(rows(f.g(), "SELECT DISTINCT id_chek FROM cheks ORDER BY 1"), QStringList{"2"});
        QCOMPARE(rows(f.l(), "SELECT id_chek,isSend FROM fcheks WHERE id_chek=3"), QStringList({"3|0", "3|0"}));
        QVERIFY(f.sink.takeTexts(0).filter("Чек №3").isEmpty());
        QVERIFY(f.gexec("DROP TRIGGER zuv_fail"));
        QVERIFY(f.send());
        QCOMPARE(f.sendState(), QString("1|4"));
        QCOMPARE(rows(f.g(), "SELECT id_chek,COUNT(*) FROM cheks GROUP BY 1 ORDER BY 1"), QStringList({"2|2", "3|2"}));
    }

    // The server's answers that hold for the moment only (connections, a
    // login's limits, a node or server not ready, a session ended, a time
    // limit), given here by a trigger on receipt 3 alone: never taken as
    // that receipt's own refusal, even after the others went through one by
    // one. Everything stays unsent, each call says why, and everything goes
    // up once the server takes it.
    void refusedForNow_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("words"); // what the till tells of it
        const QString busy = "Сервер не має вільних з'єднань: спробуйте пізніше.";
        const QString notReady = "Сервер ще не готовий приймати запити: спробуйте пізніше.";
        const auto code = [](int n) { return QString("Сервер не виконав запит (помилка %1).").arg(n); };
        QTest::newRow("the server's connections (1040)") << 1040 << "08004" << busy;
        QTest::newRow("the server's connections of a login (1203)")
            << 1203 << "42000" << "Сервер не має вільних з'єднань для вашого користувача бази даних";
        QTest::newRow("a login's own limit (1226)") << 1226 << "42000" << "вичерпав дозволену йому кількість";
        QTest::newRow("a cluster node not ready (1047)") << 1047 << "08S01" << notReady;
        QTest::newRow("a server shutting down (1053)") << 1053 << "08S01" << notReady;
        QTest::newRow("a read-only server (1290)") << 1290 << "HY000" << code(1290);
        QTest::newRow("a read-only transaction (1792)") << 1792 << "25006" << code(1792);
        QTest::newRow("a session killed (1927)") << 1927 << "70100" << code(1927);
        QTest::newRow("a statement's time limit (1969)") << 1969 << "70100" << code(1969);
        QTest::newRow("a session ended when idle (4031)") << 4031 << "HY000" << code(4031);
    }
    void refusedForNow()
    {
        QFETCH(int, code);
        QFETCH(QString, state);
        QFETCH(QString, words);
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.journal(receipt(2, {{101, 1000}}) << receipt(3, {{101, 2000}}) << receipt(4, {{101, 10}})));
        QVERIFY(f.gexec(QString("CREATE TRIGGER zuv_fail BEFORE INSERT ON cheks FOR EACH ROW IF NEW.id_chek=3 THEN "
                                "SIGNAL SQLSTATE '%1' SET MYSQL_ERRNO=%2, MESSAGE_TEXT='not now'; END IF")
                            .arg(state).arg(code)));
        // More calls than it takes to go receipt by receipt.
        for (int call = 0; call < 4; ++call) {
            QVERIFY(!f.send());
            const QStringList told = f.sink.takeTexts(0);
            QVERIFY2(!told.isEmpty() && told.filter(words).size() == told.size() && told.filter("Чек №").isEmpty()
                         && !zuvtest::hasLatin(told.join('\n')),
                     qPrintable(QString("call %1: ").arg(call) + told.join('\n')));
        }
        QCOMPARE(rows(f.l(), "SELECT DISTINCT isSend FROM fcheks WHERE id_chek=3"), QStringList{"0"});
        QVERIFY(f.gexec("DROP TRIGGER zuv_fail"));
        QVERIFY(f.send());
        QCOMPARE(f.sendState(), QString("1|6"));
        QCOMPARE(rows(f.g(), "SELECT id_chek,COUNT(*) FROM cheks GROUP BY 1 ORDER BY 1"),
                 QStringList({"2|2", "3|2", "4|2"}));
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    // Statements with bound values prepared on a session are prepared again
    // on the session opened after its COMMIT's answer was lost: the next
    // batch, whose hand-overs give the same statement, goes up on it.
    void preparedAgainOnANewSession()
    {
        UploadFixture f;
        QVERIFY(f.init());
        QVector<Rec> recs;
        for (unsigned c = 2; c <= kRead + 1; ++c) // two batches
            recs << Rec{c, 0, 9, 0, 50000, 1, 0, 0, 0, 0, "каса"};
        QVERIFY(f.journal(recs));
        zuvtest::CommitCutter cutter;
        QVERIFY(cutter.start(f.global.serverInfo().port));
        {
            QSqlDatabase up = cutter.open(f.global, "relayed");
            QVERIFY(up.isOpen());
            const QString before = one(up, "SELECT CONNECTION_ID()");
            cutter.arm(zuvtest::CommitCutter::AnswerLost);
            QVERIFY(QSyncBase::SendFcheks(nullptr, up, f.l(), 1, &f.sink));
            QCOMPARE(cutter.cuts(), 1);
            QVERIFY(one(up, "SELECT CONNECTION_ID()") != before);
            QCOMPARE(f.sink.takeTexts(0), QStringList{});
        }
        QSqlDatabase::removeDatabase("relayed");
        QCOMPARE(f.sendState(), "1|" + num(kRead));
        QCOMPARE(one(f.g(), "SELECT CONCAT(COUNT(*),'|',SUM(cash_send)) FROM invoice"),
                 QString("%1|%2").arg(kRead).arg(kRead * 50000));
    }

    // A global COMMIT whose answer is lost is settled by reading this
    // till's records in `cheks`: marked sent only when the server holds
    // them, though another till of the shop holds the same numbers; the
    // next batches go on over the session opened again.
    void lostCommit_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("sent"); // the first call sends everything
        QTest::newRow("answer lost") << int(zuvtest::CommitCutter::AnswerLost) << true;
        QTest::newRow("COMMIT lost") << int(zuvtest::CommitCutter::CommitLost) << false;
    }
    void lostCommit()
    {
        QFETCH(int, mode);
        QFETCH(bool, sent);
        UploadFixture f;
        QVERIFY(f.init());
        const int n = int(kBatch + kBatch / 4); // two batches
        QVERIFY(f.backlog(2, unsigned(n) + 1));
        QVERIFY(f.gexec(QString("INSERT INTO cheks(id_shop,id_kass,id_user,id_zvit,id_chek,id_position,id_type,"
                                "id_good_cln_slujb,count,price,summa,tax,type,data_time) SELECT 1,2,1,1,c.seq,p.seq,3,0,0,"
                                "0,0,0,0,20261201100000 FROM seq_2_to_%1 c,seq_0_to_1 p").arg(n + 1)));
        zuvtest::CommitCutter cutter;
        QVERIFY(cutter.start(f.global.serverInfo().port));
        {
            QSqlDatabase up = cutter.open(f.global, "relayed");
            QVERIFY(up.isOpen());
            cutter.arm(zuvtest::CommitCutter::Mode(mode));
            QCOMPARE(QSyncBase::SendFcheks(nullptr, up, f.l(), 1, &f.sink), sent);
            QCOMPARE(cutter.cuts(), 1);
            QCOMPARE(f.sink.takeTexts(0).size(), sent ? 0 : 1);
            if (!sent) {
                QCOMPARE(one(f.g(), "SELECT COUNT(*) FROM cheks WHERE id_kass=1"), QString("0"));
                QCOMPARE(f.sendState(), QString("0|%1").arg(2 * n));
                QVERIFY(QSyncBase::SendFcheks(nullptr, up, f.l(), 1, &f.sink));
                QCOMPARE(f.sink.takeTexts(0), QStringList{});
            }
        }
        QSqlDatabase::removeDatabase("relayed");
        QCOMPARE(f.sendState(), QString("1|%1").arg(2 * n));
        QCOMPARE(one(f.g(), "SELECT CONCAT(COUNT(*),'|',COUNT(DISTINCT id_chek)) FROM cheks WHERE id_kass=1"),
                 QString("%1|%2").arg(2 * n).arg(n));
        QCOMPARE(one(f.g(), "SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=101"),
                 QString::number(10000 - n * 10));
    }

    // The server gives a batch up for a lock or another node's write (a
    // deadlock answer, as a cluster gives at a certification failure): the
    // batch goes again, unreported; the server is not taken to refuse it and
    // nothing is kept back. Here the stock update meets a deadlock eight
    // times: the first call gives up after its retries, the next goes up.
    void conflictsRetried_data()
    {
        QTest::addColumn<QString>("answer"); // SQLSTATE and error number
        QTest::newRow("deadlock") << "'40001' SET MYSQL_ERRNO=1213, MESSAGE_TEXT='Deadlock found'";
        QTest::newRow("write-set refused at the COMMIT") << "'HY000' SET MYSQL_ERRNO=1180, MESSAGE_TEXT='Got error'";
    }
    void conflictsRetried()
    {
        QFETCH(QString, answer);
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.journal(receipt(2, {{101, 1000}}) << receipt(3, {{101, 2000}})));
        QVERIFY(f.gexec("CREATE TABLE zuv_conflicts(n INT) ENGINE=MyISAM"));
        QVERIFY(f.gexec("INSERT INTO zuv_conflicts VALUES (8)"));
        QVERIFY(f.gexec("CREATE TRIGGER zuv_deadlock BEFORE UPDATE ON goods_shop FOR EACH ROW IF (SELECT n FROM "
                        "zuv_conflicts)>0 THEN UPDATE zuv_conflicts SET n=n-1; SIGNAL SQLSTATE " + answer
                        + "; END IF"));
        QVERIFY(!f.send());
        QCOMPARE(one(f.g(), "SELECT n FROM zuv_conflicts"), QString("2")); // tried six times
        QCOMPARE(f.sendState(), QString("0|4"));
        QVERIFY(f.send());
        QCOMPARE(one(f.g(), "SELECT n FROM zuv_conflicts"), QString("0"));
        QCOMPARE(f.sink.takeEvents(), QStringList{});
        QCOMPARE(f.sendState(), QString("1|4"));
        QCOMPARE(one(f.g(), "SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=101"), QString("7000"));
    }

    // Every document goes up under the shop it was sold in, whatever shop
    // the till stands in when it uploads: its rows, the stock it moves, the
    // bonus it owes, its Z report and invoice, and the read of what the
    // server already holds: with the local marks lost after the global
    // COMMIT, the journal goes up again and changes nothing. Records that
    // name no shop (written before the journal did) go as before: under
    // the till's shop now, owed bonus under the shop the client record's
    // id_type_action named. The till stands in shop 2 throughout.
    void shopOfTheSale_data()
    {
        QTest::addColumn<QVector<Rec>>("journal");
        QTest::addColumn<QStringList>("server");
        // A receipt owing 300 of card 2500000001's bonus.
        const auto owing = [](unsigned chek, unsigned shop, qint64 action) {
            Rec client{chek, 0, 2, 2500000001LL, 300, 0, 0, 7000, 1, 50};
            client.action = action;
            return in(shop, {client, Rec{chek, 1, 3}});
        };
        QVector<Rec> sold = in(1, receipt(2, {{101, 1000}}));
        sold << owing(3, 1, 0)
             << in(1, {Rec{4, 0, 10, 0, 0, 0, 0, 0, 0, 0, "", "", "'2026-12-01 22:00:00'", 1, 7},
                       Rec{5, 0, 9, 0, 50000, 1}, Rec{6, 0, 7, 101, 3000}});
        QTest::newRow("sold in shop 1")
            << sold
            << QStringList{"cheks 1|2|2 1|3|2 1|4|1 1|5|1 1|6|1",
                           "stock 1|101|9000|8000 1|103|4000|0 2|101|7000|0",
                           "write-off 1|3|300|1", "card 750", "z 1|7", "invoice 1|1|50000"};
        QTest::newRow("moved between receipts")
            << (in(1, receipt(2, {{101, 1000}})) << in(2, receipt(3, {{101, 500}}))
                                                  << in(1, receipt(4, {{101, 2000}})) << owing(5, 2, 0))
            << QStringList{"cheks 1|2|2 2|3|2 1|4|2 2|5|2", "stock 1|101|7000|5000 1|103|4000|0 2|101|6500|0",
                           "write-off 2|5|300|1", "card 750", "z", "invoice"};
        QTest::newRow("naming no shop")
            << (receipt(2, {{101, 1000}}) << owing(3, 0, 1) << owing(4, 0, 0))
            << QStringList{"cheks 2|2|2 2|3|2 2|4|2", "stock 1|101|10000|5000 1|103|4000|0 2|101|6000|0",
                           "write-off 1|3|300|1 2|4|300|1", "card 500", "z", "invoice"};
    }
    void shopOfTheSale()
    {
        QFETCH(QVector<Rec>, journal);
        QFETCH(QStringList, server);
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.lexec("UPDATE fkassa SET id_shop=2;\n"
                        "INSERT INTO fz_zvit(id_zzvit,id_user,cash,data_time) VALUES (7,1,100,'2026-12-01 22:00:00')"));
        QVERIFY(f.journal(journal));
        auto state = [&]() {
            QStringList out;
            const QPair<QString, QString> reads[] = {
                {"cheks", "SELECT id_shop,id_chek,COUNT(*) FROM cheks GROUP BY 1,2 ORDER BY 2,1"},
                {"stock", "SELECT id_shop,id_goods,count_showroom,count_syllable FROM goods_shop ORDER BY 1,2"},
                {"write-off", "SELECT id_shop,id_chek,bonus,by_upload FROM bonus_writeoff ORDER BY 2"},
                {"card", "SELECT bonus_summ FROM clients WHERE id=2500000001"},
                {"z", "SELECT id_shop,id_zzvit FROM z_zvit"},
                {"invoice", "SELECT id_shop_with,id_shop_to,cash_send FROM invoice"}};
            for (const auto &r : reads)
                out << QStringList(QStringList{r.first} + rows(f.g(), r.second)).join(' ');
            return out;
        };
        QVERIFY(f.send());
        QCOMPARE(state(), server);
        QCOMPARE(f.sendState(), QString("1|%1").arg(journal.size()));
        QCOMPARE(f.sink.takeTexts(0), QStringList{});
        // The marks lost: found on the server, nothing applied again.
        QVERIFY(f.lexec("UPDATE fcheks SET isSend=0;\nUPDATE fz_zvit SET isSend=0"));
        QVERIFY(f.send());
        QCOMPARE(state(), server);
        QCOMPARE(f.sendState(), QString("1|%1").arg(journal.size()));
    }

    // A shift sold in two shops on a chain whose z_zvit is still keyed by
    // shift and cash desk alone: the server refuses the split report, said
    // with its answer, and the report stays unsent on the till (refused
    // again and again, its receipt alone, kept back); once the key has the
    // shop it goes up at the next call, a row for each shop (here the
    // records carry counts only: shop 1 gets its receipt, shop 2 the rest of
    // the shift).
    void splitZOnAnOlderKey_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<QString>("kept"); // the report's isSend then
        QTest::newRow("refused once") << 1 << "0";
        QTest::newRow("refused until kept back") << 3 << "2";
    }
    void splitZOnAnOlderKey()
    {
        QFETCH(int, refusals);
        QFETCH(QString, kept);
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.gexec("ALTER TABLE z_zvit DROP PRIMARY KEY, ADD PRIMARY KEY (id_zzvit,id_kass)"));
        QVERIFY(f.lexec("UPDATE fkassa SET id_shop=2;\n"
                        "INSERT INTO fz_zvit(id_zzvit,id_user,cash,count_cheks,cash_ret,PDV_A,data_time) VALUES "
                        "(7,1,100,3,40,2000,'2026-12-01 22:00:00')"));
        QVector<Rec> shift = in(1, receipt(2, {{101, 10}})) << in(2, receipt(3, {{101, 10}}))
                                                            << in(2, receipt(4, {{101, 10}}))
                                                            << in(2, {Rec{5, 0, 10, 0, 0, 0, 0, 0, 0, 0, "", "",
                                                                          "'2026-12-01 22:00:00'", 1, 7}});
        // A cash-in of shop 1 the shift row lacks: shop 2's rest stays at 0.
        shift.prepend(in(1, {Rec{1, 0, 4, 1, 0, 0, 500}}).first());
        for (Rec &r : shift)
            r.zvit = 7;
        QVERIFY(f.journal(shift));
        QVERIFY(!f.send());
        const QStringList told = f.sink.takeTexts(0);
        // the split report's second row meets the older key: a duplicate
        QCOMPARE(told, QStringList{batchRefused("3–5", "Такий запис уже є.")});
        for (int i = 1; i < refusals; ++i)
            f.send();
        f.sink.takeEvents();
        QCOMPARE(one(f.g(), "SELECT COUNT(*) FROM z_zvit"), QString("0"));
        QCOMPARE(rows(f.l(), "SELECT isSend FROM fcheks WHERE id_chek=5"), QStringList{kept});

        QVERIFY(f.gexec("ALTER TABLE z_zvit DROP PRIMARY KEY, ADD PRIMARY KEY (id_zzvit,id_kass,id_shop)"));
        QVERIFY(f.send());
        // What no record of a shop gives (returns) stays the shift's own shop's;
        // the rates are the shift's in every row.
        QCOMPARE(rows(f.g(), "SELECT id_shop,id_zzvit,cash,count_cheks,cash_ret,PDV_A,vnesenia FROM z_zvit ORDER BY 1"),
                 QStringList({"1|7|0|1|0|2000|500", "2|7|100|2|40|2000|0"}));
        QCOMPARE(f.sendState(), QString("1|%1").arg(shift.size()));
        QCOMPARE(f.sink.takeTexts(QMessEvent::MSG_WARNING),
                 kept == "2" ? QStringList{"Чек №5, залишений раніше на касі, передано на сервер."} : QStringList{});
    }

    // A shift sold in three shops goes up as three rows; a till started
    // on an empty journal takes back the whole shift from them, as the till
    // that made it holds it.
    void splitZSeedsTheWholeShift()
    {
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.gexec("INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) VALUES "
                        "(3,'a3','shop 3',1,1,0);\n"
                        "INSERT INTO goods_shop(id_shop,id_goods,count_showroom,count_syllable) VALUES (3,101,7000,0)"));
        QVERIFY(f.lexec("UPDATE fkassa SET id_shop=3;\n"
                        "INSERT INTO fz_zvit(id_zzvit,id_user,id_period,day,cash,beznal_1,Oborot_A,Oborot_B,cash_ret,"
                        "PDV_A,DOD_A,PDV_B,DOD_B,PDV_V,DOD_V,PDV_G,DOD_G,PDV_D,DOD_D,count_cheks,"
                        "count_chek_diskount,summ_diskount,vnesenia,viluchenia,data_time) VALUES (7,1,0,2,13000,"
                        "5000,13000,5000,40,2000,500,700,0,0,0,2000,0,0,0,3,1,300,2000,150,'2026-12-01 22:00:00')"));
        // Shop 1 a cash receipt with a discount, shop 2 a card receipt and a
        // cash-in, shop 3 a cash receipt, a cash-out and the Z report.
        QVector<Rec> shift = in(1, {Rec{2, 0, 1, 101, 1000, 10000, 10000, 1}, Rec{2, 1, 3, 0, 0, 0, 10000}})
                             << in(2, {Rec{3, 0, 1, 101, 500, 10000, 5000, 2}, Rec{3, 1, 3, 0, 0, 0, 5000, 5000},
                                       Rec{4, 0, 4, 1, 0, 0, 2000}})
                             << in(3, {Rec{5, 0, 1, 101, 300, 10000, 3000, 1}, Rec{5, 1, 3, 0, 0, 0, 3000},
                                       Rec{6, 0, 5, 1, 0, 0, 150},
                                       Rec{7, 0, 10, 0, 0, 0, 0, 0, 0, 0, "", "", "'2026-12-01 22:00:00'", 1, 7}});
        for (Rec &r : shift)
            r.zvit = 7;
        QVERIFY(f.journal(shift));
        QVERIFY(f.lexec("UPDATE fcheks SET sumdisc=300 WHERE id_chek=2 AND id_type=3"));
        QVERIFY(f.send());
        QCOMPARE(f.sink.takeTexts(0), QStringList{});
        QCOMPARE(rows(f.g(), "SELECT id_shop,cash,beznal_1,count_cheks,cash_ret FROM z_zvit ORDER BY 1"),
                 QStringList({"1|10000|0|1|0", "2|0|5000|1|0", "3|3000|0|1|40"}));

        zuvtest::TestDatabase seeded(QString(), 1);
        QVERIFY(QSyncBase::CreateLocalTable(nullptr, *seeded.dbPtr(), nullptr));
        QVERIFY(QSyncBase::UpdateChekZZvit(nullptr, f.g(), seeded.db(), 1, &f.sink));
        QCOMPARE(f.sink.takeTexts(0), QStringList{});
        const QString shiftRow = "SELECT * FROM fz_zvit";
        QCOMPARE(rows(seeded.db(), shiftRow), rows(f.l(), shiftRow));
    }

    // The shop parts of a split report cannot be read: the report does not
    // go up (the whole shift would land in the closing shop), the failure
    // is told, and the next call sends each shop its own part.
    void splitZPartsUnread()
    {
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.lexec("UPDATE fkassa SET id_shop=2;\n"
                        "INSERT INTO fz_zvit(id_zzvit,id_user,cash,count_cheks,data_time) VALUES "
                        "(7,1,300,2,'2026-12-01 22:00:00')"));
        QVector<Rec> shift = in(1, {Rec{2, 0, 1, 101, 1000, 10000, 100, 1}, Rec{2, 1, 3, 0, 0, 0, 100}})
                             << in(2, {Rec{3, 0, 1, 101, 1000, 10000, 200, 1}, Rec{3, 1, 3, 0, 0, 0, 200},
                                       Rec{4, 0, 10, 0, 0, 0, 0, 0, 0, 0, "", "", "'2026-12-01 22:00:00'", 1, 7}});
        for (Rec &r : shift)
            r.zvit = 7;
        // Shop 1's receipt went up before: the report's batch is the only one,
        // and no marks of another batch meet the table away.
        QVERIFY(f.journal(shift.mid(0, 2)) && f.send());
        QCOMPARE(f.sendState(), QString("1|2"));
        QVERIFY(f.journal(shift.mid(2)));
        QSqlDatabase aside = f.local.openExtra(f.local.name() + "_aside");
        // A rename that waits on the upload's own session fails instead.
        QVERIFY(aside.isOpen() && QSqlQuery(aside).exec("SET SESSION lock_wait_timeout=5"));
        int unread = 0;
        bool away = false;
        zuvsync::SyncTrace trace;
        trace.beforeStep = [&](const QString &step) {
            if (step == "read:shop parts" && unread == 0) {
                ++unread;
                away = QSqlQuery(aside).exec("RENAME TABLE fcheks TO fcheks_away");
            } else if (away) {
                // Back at the next step: only the read of the parts fails.
                away = !QSqlQuery(aside).exec("RENAME TABLE fcheks_away TO fcheks");
            }
        };
        zuvsync::setTrace(&trace);
        zuvtest::FailureLog log;
        const bool sent = f.send();
        zuvsync::setTrace(nullptr);
        if (away)
            QVERIFY(QSqlQuery(aside).exec("RENAME TABLE fcheks_away TO fcheks"));
        QCOMPARE(unread, 1);
        QVERIFY(!sent);
        QCOMPARE(one(f.g(), "SELECT COUNT(*) FROM z_zvit"), QString("0"));
        const QStringList told = f.sink.takeTexts(0);
        // The read of the parts told (a read after it, the table still away,
        // may be told too).
        const QString unreadTable = "Помилка запиту:\nБаза даних на сервері не відповідає цій версії програми: "
                                    "зверніться до адміністратора. Дані не прочитано.";
        QVERIFY2(!told.isEmpty() && told.size() <= 2 && told.filter(unreadTable).size() == told.size(),
                 qPrintable(told.join('\n')));
        const QStringList parts = log.text().split('\n').filter("SELECT id_shop,");
        QVERIFY2(parts.size() == 1 && parts[0].contains("fcheks' doesn't exist"), qPrintable(log.text()));
        QCOMPARE(rows(f.l(), "SELECT isSend FROM fz_zvit"), QStringList{"0"});

        QVERIFY(f.send());
        QCOMPARE(rows(f.g(), "SELECT id_shop,cash,count_cheks FROM z_zvit ORDER BY 1"),
                 QStringList({"1|100|1", "2|200|1"}));
        QCOMPARE(f.sink.takeTexts(0), QStringList{});
    }

    // A journal made before it named the shop: the till's start adds the
    // column, keeping every record, and the records go up under the
    // till's shop now; those written since under their own.
    void journalUpgraded()
    {
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.lexec("ALTER TABLE fcheks DROP COLUMN id_shop"));
        QVERIFY(f.lexec("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,count,"
                        "data_time) VALUES (1,2,0,1,1,101,1000,'2026-12-01 10:00:00'),(1,2,1,1,3,0,0,"
                        "'2026-12-01 10:00:00')"));
        QSqlDatabase ldb = f.l();
        QVERIFY(QSyncBase::CreateLocalTable(nullptr, ldb, &f.sink));
        QCOMPARE(f.sink.takeTexts(0), QStringList{});
        QCOMPARE(rows(f.l(), "SELECT id_chek,id_position,id_shop FROM fcheks ORDER BY 1,2"),
                 QStringList({"2|0|0", "2|1|0"}));
        QVERIFY(f.journal(in(2, receipt(3, {{101, 500}}))));
        QVERIFY(f.send());
        QCOMPARE(rows(f.g(), "SELECT id_shop,id_chek,COUNT(*) FROM cheks GROUP BY 1,2 ORDER BY 2"),
                 QStringList({"1|2|2", "2|3|2"}));
        QCOMPARE(rows(f.g(), "SELECT id_shop,count_showroom FROM goods_shop WHERE id_goods=101 ORDER BY 1"),
                 QStringList({"1|9000", "2|6500"}));
        QCOMPARE(f.sendState(), QString("1|4"));
    }

    // Records found on the server after a lost local mark are looked up by
    // this till's number: another till of the shop holds the same receipt
    // numbers there, and this till's receipts 3 and 4 still go up.
    void onServerOfThisTillOnly()
    {
        UploadFixture f;
        QVERIFY(f.init());
        QVERIFY(f.lexec("INSERT INTO fkassa(id,id_shop,group_shop,count_day_cycle) VALUES (2,1,2,1)"));
        QVERIFY(f.journal(receipt(2, {{101, 1000}}) << receipt(3, {{101, 2000}}) << receipt(4, {{101, 500}})));
        QVERIFY(f.send(2)); // cash desk 2's receipts 2 to 4
        QVERIFY(f.lexec("UPDATE fcheks SET isSend=IF(id_chek=2,0,1)"));
        QVERIFY(f.send(1)); // cash desk 1's receipt 2
        QVERIFY(f.lexec("UPDATE fcheks SET isSend=0")); // its mark lost
        QVERIFY(f.send(1));
        QCOMPARE(rows(f.g(), "SELECT id_kass,id_chek,COUNT(*) FROM cheks GROUP BY 1,2 ORDER BY 1,2"),
                 QStringList({"1|2|2", "1|3|2", "1|4|2", "2|2|2", "2|3|2", "2|4|2"}));
        QCOMPARE(one(f.g(), "SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=101"), QString("3000"));
        QCOMPARE(f.sendState(), QString("1|6"));
    }

    // A receipt kept back is tried again by itself at each call and after
    // each batch that goes through, at most once a call; once it goes
    // through it is marked sent and named as delivered. Until then it counts
    // as unsent.
    void heldTriedAgain()
    {
        const QString delivered = "Чек №3, залишений раніше на касі, передано на сервер.";
        {
            UploadFixture f;
            QVERIFY(f.init());
            QVERIFY(f.journal(receipt(2, {{101, 1000}}) << receipt(3, {{101, 2000}}) << receipt(4, {{101, 500}})));
            QVERIFY(f.gexec("CREATE TABLE zuv_tries(n INT) ENGINE=MyISAM"));
            QVERIFY(f.gexec("INSERT INTO zuv_tries VALUES (0)"));
            QVERIFY(f.gexec("CREATE TRIGGER zuv_fail BEFORE INSERT ON cheks FOR EACH ROW IF NEW.id_chek=3 THEN "
                            "UPDATE zuv_tries SET n=n+1; SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='bad receipt'; "
                            "END IF"));
            QVERIFY(!f.send());
            QVERIFY(!f.send());
            // Receipt by receipt: 2 and 4 go up, 3 is refused again after 4
            // went through and is kept back.
            QVERIFY(f.send());
            QCOMPARE(f.sink.takeTexts(0).size(), 2);
            QCOMPARE(one(f.g(), "SELECT n FROM zuv_tries"), QString("5"));
            QCOMPARE(rows(f.l(), "SELECT DISTINCT id_chek,isSend FROM fcheks WHERE isSend<>1"), QStringList{"3|2"});

            // A backlog goes through: receipt 3 tried once, still refused,
            // not named again.
            QVERIFY(f.backlog(15, 35));
            QVERIFY(f.send());
            QCOMPARE(one(f.g(), "SELECT n FROM zuv_tries"), QString("6"));
            QCOMPARE(f.sink.takeEvents(), QStringList{});
            QCOMPARE(QSyncBase::isNotSend(nullptr, f.l(), &f.sink), 1);

            // Nothing else to send: tried once more, by itself.
            QVERIFY(f.send());
            QCOMPARE(one(f.g(), "SELECT n FROM zuv_tries"), QString("7"));
            QCOMPARE(f.sink.takeEvents(), QStringList{});

            // The server fails it (read-only for now): the call ends failed
            // and the receipt stays kept back.
            QVERIFY(f.gexec("DROP TRIGGER zuv_fail"));
            QVERIFY(f.gexec("CREATE TRIGGER zuv_fail BEFORE INSERT ON cheks FOR EACH ROW IF NEW.id_chek=3 THEN "
                            "SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO=1290, MESSAGE_TEXT='read only'; END IF"));
            QVERIFY(!f.send());
            const QStringList told = f.sink.takeTexts(0);
            QVERIFY2(told.filter("Сервер не виконав запит (помилка 1290).").size() == 1
                         && !zuvtest::hasLatin(told.join('\n')),
                     qPrintable(told.join('\n')));
            QCOMPARE(rows(f.l(), "SELECT DISTINCT id_chek,isSend FROM fcheks WHERE isSend<>1"), QStringList{"3|2"});

            // The server takes it now: it goes up at the next call, with
            // nothing else to send.
            QVERIFY(f.gexec("DROP TRIGGER zuv_fail"));
            QVERIFY(f.send());
            QCOMPARE(f.sink.takeTexts(QMessEvent::MSG_WARNING), QStringList{delivered});
            QCOMPARE(QSyncBase::isNotSend(nullptr, f.l(), &f.sink), 0);
            QVERIFY(f.backlog(40, 40));
            QVERIFY(f.send());
            QCOMPARE(f.sink.takeEvents(), QStringList{});
            QCOMPARE(f.sendState(), QString("1|50"));
            QCOMPARE(one(f.g(), "SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=101"),
                     QString::number(10000 - 3500 - 22 * 10));
        }
        {
            // A till starting with a receipt kept back by its last run.
            UploadFixture f;
            QVERIFY(f.init());
            QVERIFY(f.journal(receipt(3, {{101, 2000}})));
            QVERIFY(f.lexec("UPDATE fcheks SET isSend=2"));
            QVERIFY(f.send());
            QCOMPARE(f.sink.takeTexts(QMessEvent::MSG_WARNING), QStringList{delivered});
            QCOMPARE(f.sendState(), QString("1|2"));
        }
    }

    // Two tills of one shop upload crossing goods and one card at once.
    void twoTills()
    {
        UploadFixture f;
        QVERIFY(f.init());
        zuvtest::TestDatabase local2(QString(), 1);
        QVERIFY(QSyncBase::CreateLocalTable(nullptr, *local2.dbPtr(), nullptr));
        QVERIFY(local2.exec(QString(kLocalRows).replace("VALUES (1,1,2,1)", "VALUES (2,1,2,1)")));
        QVERIFY(f.gexec("INSERT INTO goods_shop(id_shop,id_goods,count_showroom) SELECT 1,seq,100000 FROM "
                        "seq_200_to_260"));
        QVERIFY(local2.exec("INSERT INTO fgoods(id,name,id_rules_goods) SELECT seq,'g',1 FROM seq_200_to_260"));
        QVERIFY(f.lexec("INSERT INTO fgoods(id,name,id_rules_goods) SELECT seq,'g',1 FROM seq_200_to_260"));
        for (int till = 0; till < 2; ++till) {
            QVector<Rec> recs;
            for (unsigned c = 2; c < 2 + kRead; ++c) { // two batches a till
                QVector<QPair<int, int>> lines;
                for (int i = 0; i < 6; ++i) {
                    const int g = 200 + int((c * 7 + i * (till ? 13 : 5)) % 61);
                    lines << qMakePair(till ? 260 - (g - 200) : g, 1000);
                }
                recs << receipt(c, lines);
                recs << Rec{c, 7, 2, 2500000001LL, 0, 0, 0, 100, 1, 1};
            }
            const QString sql = QString("INSERT INTO ") + kJournalColumns + " VALUES" + values(recs);
            QVERIFY(till ? local2.exec(sql) : f.lexec(sql));
        }
        const QString before = one(f.g(), "SELECT SUM(count_showroom) FROM goods_shop WHERE id_shop=1");

        std::atomic<int> ok{0};
        auto worker = [&](int till, QString localName) {
            const QString tag = QString("till%1").arg(till);
            {
                QSqlDatabase g = zuvtest::openConnection(zuvtest::server(0), f.global.name(), tag + "g");
                QSqlDatabase l = zuvtest::openConnection(zuvtest::server(1), localName, tag + "l");
                if (QSyncBase::SendFcheks(nullptr, g, l, unsigned(till), nullptr))
                    ++ok;
            }
            QSqlDatabase::removeDatabase(tag + "g");
            QSqlDatabase::removeDatabase(tag + "l");
        };
        QThread *a = QThread::create(worker, 1, f.local.name());
        QThread *b = QThread::create(worker, 2, local2.name());
        a->start();
        b->start();
        QVERIFY(a->wait(120000));
        QVERIFY(b->wait(120000));
        delete a;
        delete b;
        QCOMPARE(ok.load(), 2);
        QCOMPARE(one(f.g(), "SELECT SUM(count_showroom) FROM goods_shop WHERE id_shop=1"),
                 num(before.toLongLong() - 2 * kRead * 6 * 1000));
        QCOMPARE(one(f.g(), "SELECT summ FROM clients WHERE id=2500000001"), num(2 * kRead * 100));
        QCOMPARE(one(f.g(), "SELECT COUNT(*) FROM cheks"), num(2 * kRead * 8));
    }
};

QTEST_MAIN(TestUpload)
#include "test_upload.moc"
