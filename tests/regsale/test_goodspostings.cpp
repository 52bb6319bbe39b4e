// The goods-movement postings driven without a window: plain data in, the
// journal, stock and shift rows out.
#include "managment/goodspostings.h"
#include "qdbtransaction.h"
#include "postingfailures.h"
#include "regsalefixture.h"
#include "shopcashpostings.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "commitcutter.h"
#include "officetimeout.h"

using Outcome = GoodsPostings::Outcome;

namespace {

// Another writer in a session of its own that locks in the opposite order
// of a posting: called at the moment the posting holds what `second` needs,
// it takes `first` (which the posting asks for next) and then waits for
// `second`. It has inserted rows of its own first, so that the server takes
// the posting, the lighter of the two, as the deadlock's victim. Without a
// `second` it holds `first` for holdMs and lets it go.
class OppositeOrder
{
public:
    OppositeOrder(const zuvtest::ServerInfo &server, const QString &dbName, int holdMs = 0)
        : m_server(server), m_db(dbName), m_holdMs(holdMs)
    {
    }
    ~OppositeOrder() { finish(); }

    // Once: returns when `first` is held.
    void lock(const QString &first, const QString &second)
    {
        if (m_thread.joinable())
            return;
        m_thread = std::thread([this, first, second] {
            {
                QSqlDatabase db = zuvtest::openConnection(m_server, m_db, "opposite");
                QSqlQuery q(db);
                const bool ok = q.exec("START TRANSACTION") && q.exec("INSERT INTO heavy SELECT seq FROM seq_1_to_5000")
                                && q.exec(first);
                {
                    std::lock_guard<std::mutex> l(m_mutex);
                    m_holding = true;
                    if (!ok)
                        m_error = first + ": " + q.lastError().text();
                }
                m_cv.notify_all();
                if (ok) {
                    if (second.isEmpty())
                        QThread::msleep(m_holdMs);
                    else if (!q.exec(second))
                        m_error = second + ": " + q.lastError().text();
                    q.exec("ROLLBACK");
                }
                db.close();
            }
            QSqlDatabase::removeDatabase("opposite");
        });
        std::unique_lock<std::mutex> l(m_mutex);
        m_cv.wait(l, [this] { return m_holding; });
    }
    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool ran() const { return m_holding; }
    // What failed in the other writer (it must win): empty when it went through.
    QString error() const { return m_error; }

private:
    zuvtest::ServerInfo m_server;
    QString m_db;
    int m_holdMs;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_holding = false;
    QString m_error;
};

} // namespace


class TestGoodsPostings : public QObject
{
    Q_OBJECT

    // Shop 1: 1 bread (piece, 10.00, tax A, hall 5, store 10, barcode),
    // 2 cheese (weighed, 12.34, tax B, hall 10 kg), 3 sugar (piece, store 4).
    static void seed(RegSaleFixture &f)
    {
        f.goods(1, "Bread", 1000, true, 1, 1, 1);
        f.goods(2, "Cheese", 1234, false, 1, 1, 2);
        f.goods(3, "Sugar", 2000, true, 1, 1, 3);
        f.exec("INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(1,'0012345678905')");
        f.inShop(1, 1, 5000, 10000);
        f.inShop(1, 2, 10000, 0);
        f.inShop(1, 3, 0, 4000);
    }
    static std::unique_ptr<GoodsPostings> postings(RegSaleFixture &f)
    {
        std::unique_ptr<GoodsPostings> p(new GoodsPostings(f.db, f.user, &f.sink));
        p->setDesk({1, 1, 1});
        return p;
    }
    static QDateTime when() { return QDateTime(QDate(2026, 3, 2), QTime(12, 30, 15)); }
    // 3 bread and 1.234 kg cheese with 1.52 off the cheese; 43.71 paid as
    // 23.71 cash and 20.00 by card.
    static GoodsPostings::Sale sale()
    {
        GoodsPostings::Sale s;
        s.lines << GoodsPostings::SaleLine{1, "0012345678905", 3000, 1000, 3000, 0, 1, false, true, 1};
        s.lines << GoodsPostings::SaleLine{2, QString(), 1234, 1234, 1523, 152, 2, false, false, 2};
        s.discount = 152;
        s.pay = {4371, 2371, 2000, 0, 0};
        s.when = when();
        return s;
    }
    // n loaves of bread paid in cash.
    static GoodsPostings::Sale loaves(qint64 n)
    {
        GoodsPostings::Sale s;
        s.lines << GoodsPostings::SaleLine{1, "0012345678905", n * 1000, 1000, n * 1000, 0, 1, false, true, 1};
        s.pay = {n * 1000, n * 1000, 0, 0, 0};
        s.when = when();
        return s;
    }
    static QString stock(RegSaleFixture &f)
    {
        return f.rows("SELECT id_goods,count_showroom,count_syllable FROM goods_shop WHERE id_shop=1 ORDER BY id_goods")
            .join(' ');
    }

private slots:
    void saleWithDiscountAndSplitPayment()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        f.exec("INSERT INTO cd_cheks(id_shop,id_kass,id_good,count,dat) VALUES(1,1,1,3000,'2026-03-01')");
        auto p = postings(f);
        GoodsPostings::Sale s = sale();
        s.deferredDay = QDate(2026, 3, 1);
        const Outcome o = p->postSale(s);
        QVERIFY2(o.ok(), qPrintable(postingFailures(o)));
        QVERIFY2(o.failures.isEmpty() && f.sink.shown().isEmpty(), qPrintable(postingFailures(o)));
        QCOMPARE(o.number, 1u);
        QCOMPARE(p->shift(), qint64(1));
        QCOMPARE(f.rows("SELECT id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,name,strihcode,count,price,summa,"
                        "tax,type,id_type_action,sumdisc,CAST(data_time AS CHAR) FROM cheks ORDER BY id_position"),
                 QStringList({"1|1|0|1|1|Bread|0012345678905|3000|1000|3000|1|1|1|0|2026-03-02 12:30:15",
                              "1|1|1|1|2|Cheese||1234|1234|1523|2|0|2|152|2026-03-02 12:30:15",
                              "1|1|3|2|1||NULL|0|300|152|0|0|0|0|2026-03-02 12:30:15",
                              "1|1|4|3|1||NULL|0|2371|4371|2000|0|0|0|2026-03-02 12:30:15"}));
        // paid + discount = the lines, to the kopeck
        QCOMPARE(f.one("SELECT SUM(summa) FROM cheks WHERE id_type IN (2,3)"), QString("4523"));
        QCOMPARE(stock(f), QString("1|2000|10000 2|8766|0 3|0|4000"));
        QCOMPARE(f.rows("SELECT Oborot_A,Oborot_B,Oborot_V,cash,beznal_1,beznal_2,count_cheks,count_chek_diskount,"
                        "summ_diskount,CAST(data_time AS CHAR) FROM z_zvit WHERE id_zzvit=1 AND id_kass=1"),
                 QStringList{"3000|1523|0|2371|2000|0|1|1|152|0000-00-00 00:00:00"});
        QCOMPARE(f.rows("SELECT CAST(dat_close AS CHAR) FROM cd_cheks"), QStringList{"2026-03-02"});
        // The next sale takes the next number in the same shift.
        QCOMPARE(p->postSale(sale()).number, 2u);
        QCOMPARE(f.one("SELECT CONCAT(count_cheks,'/',cash) FROM z_zvit"), QString("2/4742"));
    }

    void admissionAndMoves()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto p = postings(f);
        // 2 bread (4 by the documents) and 0.5 kg cheese taken into the store.
        GoodsPostings::Admission a;
        a.supplier = "4";
        a.lines << GoodsPostings::AdmissionLine{1, "0012345678905", true, 2000, 4000}
                << GoodsPostings::AdmissionLine{2, QString(), false, 500, 500};
        a.when = when();
        Outcome o = p->postAdmission(a);
        QVERIFY2(o.ok(), qPrintable(postingFailures(o)));
        QCOMPARE(f.rows("SELECT id_chek,id_position,id_type,id_good_cln_slujb,name,count,price,tax,type,strihcode "
                        "FROM cheks ORDER BY id_position"),
                 QStringList({"1|0|7|1|Bread|2000|4000|4|1|0012345678905", "1|1|7|2|Cheese|500|500|4|0|"}));
        QCOMPARE(stock(f), QString("1|5000|12000 2|10000|500 3|0|4000"));
        // 3 bread into the hall, 1 kg cheese back into the store: relative to
        // what is stored, so a change another writer made meanwhile is kept.
        f.exec("UPDATE goods_shop SET count_showroom=count_showroom-1000 WHERE id_goods=1");
        o = p->postMoves({{1, "0012345678905", 8000, 9000, 3000, true}, {2, QString(), 9000, 1500, 1000, false}},
                         when());
        QVERIFY2(o.ok(), qPrintable(postingFailures(o)));
        QCOMPARE(f.rows("SELECT id_position,id_type,id_good_cln_slujb,count,price,tax FROM cheks WHERE id_chek=2 "
                        "ORDER BY id_position"),
                 QStringList({"0|8|1|3000|3000|1", "1|8|2|1000|1000|0"}));
        QCOMPARE(stock(f), QString("1|7000|9000 2|9000|1500 3|0|4000"));
        // Everything in the store into the hall, one record per goods.
        o = p->postMoveAll(when());
        QVERIFY2(o.ok(), qPrintable(postingFailures(o)));
        QCOMPARE(f.rows("SELECT id_position,id_good_cln_slujb,count,strihcode,tax FROM cheks WHERE id_chek=3 "
                        "ORDER BY id_position"),
                 QStringList({"0|1|9000|0012345678905|1", "1|2|1500||1", "2|3|4000||1"}));
        QCOMPARE(stock(f), QString("1|16000|0 2|10500|0 3|4000|0"));
        QCOMPARE(f.column("SELECT DISTINCT id_zvit FROM cheks"), QStringList{"1"});
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    void numberTakenMeanwhile_data()
    {
        QTest::addColumn<bool>("always");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QStringList>("numbers"); // id_chek|records
        QTest::newRow("once: retried with the next number") << false << int(Outcome::Ok) << 2
                                                             << QStringList({"1|1", "2|4"});
        QTest::newRow("every time: given up") << true << int(Outcome::Collision) << 5
                                               << QStringList({"1|1", "2|1", "3|1", "4|1", "5|1"});
    }
    void numberTakenMeanwhile()
    {
        QFETCH(bool, always);
        QFETCH(int, status);
        QFETCH(int, calls);
        QFETCH(QStringList, numbers);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        QSqlDatabase till = f.tdb.openExtra("till");
        auto p = postings(f);
        int taken = 0;
        p->onNumbersTaken = [&] {
            // a till posts the number just read before this posting commits
            if (always || taken == 0)
                QSqlQuery(till).exec(QString("INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type) "
                                             "VALUES(1,1,1,%1,0,1)")
                                         .arg(taken + 1));
            ++taken;
        };
        const Outcome o = p->postSale(sale());
        QCOMPARE(int(o.status), status);
        QCOMPARE(taken, calls);
        QCOMPARE(f.rows("SELECT id_chek,COUNT(*) FROM cheks GROUP BY id_chek"), numbers);
        if (o.ok()) {
            QVERIFY2(o.failures.isEmpty(), qPrintable(postingFailures(o)));
            QCOMPARE(o.number, 2u);
        } else {
            QVERIFY(o.lastError().text().contains("Duplicate entry"));
            QCOMPARE(stock(f), QString("1|5000|10000 2|10000|0 3|0|4000"));
            QCOMPARE(p->shift(), qint64(0));
        }
    }

    void failedStatementWritesNothing_data()
    {
        QTest::addColumn<QString>("posting");
        QTest::addColumn<QString>("trigger"); // table and event refused
        QTest::addColumn<QString>("statement"); // the failed statement's start
        QTest::newRow("sale: shift totals") << "sale" << "UPDATE ON z_zvit" << "UPDATE z_zvit";
        QTest::newRow("sale: journal") << "sale" << "INSERT ON cheks" << "INSERT INTO cheks";
        QTest::newRow("admission: stock") << "admission" << "UPDATE ON goods_shop" << "UPDATE goods_shop";
        QTest::newRow("move: journal after stock") << "move" << "INSERT ON cheks" << "INSERT INTO cheks";
        QTest::newRow("shift closing: shift row") << "closing" << "UPDATE ON z_zvit" << "UPDATE z_zvit";
    }
    void failedStatementWritesNothing()
    {
        QFETCH(QString, posting);
        QFETCH(QString, trigger);
        QFETCH(QString, statement);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto p = postings(f);
        if (posting == "closing") {
            QVERIFY(p->postSale(sale()).ok());
            QCOMPARE(p->shift(), qint64(1));
        }
        const QStringList before = f.rows("SELECT * FROM cheks") + f.rows("SELECT * FROM z_zvit") + QStringList{stock(f)};
        QVERIFY(f.exec(QString("CREATE TRIGGER refuse BEFORE %1 FOR EACH ROW "
                               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused by test'")
                           .arg(trigger)));
        Outcome o;
        if (posting == "sale")
            o = p->postSale(sale());
        else if (posting == "admission")
            o = p->postAdmission({"4", {{1, QString(), true, 2000, 2000}}, when()});
        else if (posting == "move")
            o = p->postMoves({{1, QString(), 8000, 7000, 3000, true}}, when());
        else
            o = p->postShiftClosing({3, 1, 0, 0, 0, 0, when()});
        QCOMPARE(int(o.status), int(Outcome::Failed));
        QCOMPARE(o.failures.size(), 1);
        // the statement kept for the log; the trigger's code told in words
        QVERIFY2(o.failures.first().statement.startsWith(statement), qPrintable(o.failures.first().statement));
        const QString text = o.failures.first().text();
        QCOMPARE(text, "Помилка запиту:\n" + zuvtest::triggerRefusal() + " Зміни не записано.");
        QCOMPARE(o.lastError(), o.failures.first().error);
        // nothing told meanwhile: the caller tells the outcome
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
        QCOMPARE(f.rows("SELECT * FROM cheks") + f.rows("SELECT * FROM z_zvit") + QStringList{stock(f)}, before);
        // a shift opened inside the failed posting is not kept
        QCOMPARE(p->shift(), qint64(posting == "closing" ? 1 : 0));
    }

    void refusedWithoutRights()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        f.user->permis[PERM_MAN_SALE] = PL_VIEW_ONLY;
        auto p = postings(f);
        const Outcome o = p->postSale(sale());
        QCOMPARE(int(o.status), int(Outcome::Refused));
        QCOMPARE(o.message, QString("У доступі відмовлено!"));
        QVERIFY(o.failures.isEmpty());
        QCOMPARE(p->currentShift(), qint64(0));
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks") + f.one("SELECT COUNT(*) FROM z_zvit"), QString("00"));
    }

    // A second START TRANSACTION would commit the first silently. A guard
    // that is not open (never begun, or rolled back) commits nothing and
    // says so.
    void secondBeginRefused()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        {
            QDbTransaction tx(f.db);
            QVERIFY(!tx.commit());
            QVERIFY(tx.begin());
            QVERIFY(QSqlQuery(f.db).exec(
                "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type) VALUES(1,1,1,1,0,1)"));
            QVERIFY(!tx.begin());
            QVERIFY(tx.isOpen());
            QVERIFY(tx.rollback());
            QVERIFY(!tx.commit());
        }
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks"), QString("0"));
    }

    // A failed statement ends the attempt: nothing after it is sent, and no
    // COMMIT. A transaction the server ended behind the guard's back (here a
    // ROLLBACK on the same session) is not committed as if it were open: its
    // mark is gone, and a write sent after the end was never committed on
    // its own. The session's autocommit is as before either way.
    void guardEndsTheAttempt_data()
    {
        QTest::addColumn<bool>("endedBehind");
        QTest::newRow("after a failed statement") << false;
        QTest::newRow("ended by the server") << true;
    }
    void guardEndsTheAttempt()
    {
        QFETCH(bool, endedBehind);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        const QString insert = "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type) "
                               "VALUES(1,1,1,1,0,1)";
        int commits = 0;
        QDbTransaction::Settled settled = QDbTransaction::Settled::Committed;
        {
            QDbTransaction tx(f.db);
            tx.setStepHook([&](const char *step) { commits += qstrcmp(step, "commit") == 0; });
            QVERIFY(tx.begin());
            QVERIFY(tx.markOwn());
            if (endedBehind) {
                QVERIFY(QSqlQuery(f.db).exec("ROLLBACK"));
                QVERIFY(tx.run(insert)); // the guard cannot know yet
            } else {
                QVERIFY(!tx.run("INSERT INTO no_such_table VALUES(1)"));
                QVERIFY(tx.failed());
                QVERIFY(!tx.run(insert)); // not sent
            }
            settled = tx.commitOrSettle({});
            QCOMPARE(tx.error().text().contains(endedBehind ? "Сервер завершив транзакцію" : "no_such_table"), true);
            // rolled back at once, not when the guard goes
            QVERIFY(!tx.isOpen());
            QCOMPARE(zuvtest::rowsOf(f.db, "SELECT @@in_transaction"), QStringList{"0"});
        }
        QCOMPARE(int(settled), int(QDbTransaction::Settled::Absent));
        QCOMPARE(commits, 0);
        QCOMPARE(f.one("SELECT @@autocommit"), QString("1"));
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks") + f.one("SELECT COUNT(*) FROM write_token"), QString("00"));
    }

    // Once a posting is through, the session is back in autocommit: a plain
    // write on it afterwards stands for every other session, not only in
    // a transaction left open on this one.
    void autocommitBackAfterPosting_data()
    {
        QTest::addColumn<QString>("posting");
        QTest::newRow("sale") << "sale";
        QTest::newRow("shift closing") << "closing";
    }
    void autocommitBackAfterPosting()
    {
        QFETCH(QString, posting);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto p = postings(f);
        QVERIFY(p->postSale(sale()).ok());
        if (posting == "closing")
            QVERIFY(p->postShiftClosing({1, 0, 0, 0, 0, 0, when()}).ok());
        QCOMPARE(f.one("SELECT @@autocommit"), QString("1"));
        QSqlQuery plain(f.db);
        QVERIFY2(plain.exec("INSERT INTO cd_cheks(id_shop,id_kass,id_good,count,dat) VALUES(1,1,1,1000,'2026-03-03')"),
                 qPrintable(plain.lastError().text()));
        QSqlDatabase other = f.tdb.openExtra("other");
        QCOMPARE(zuvtest::rowsOf(other, "SELECT COUNT(*) FROM cd_cheks"), QStringList{"1"});
        QCOMPARE(zuvtest::rowsOf(other, "SELECT COUNT(*) FROM write_token"), QStringList{"0"});
    }

    // A desk that could not be read is a failure told as one, never a
    // refusal of rights; nothing is written.
    void deskUnreadIsNoRefusal_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("sale") << false;
        QTest::newRow("empty admission") << true;
    }
    void deskUnreadIsNoRefusal()
    {
        QFETCH(bool, empty);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        QVERIFY(f.exec("RENAME TABLE kassa TO kassa_away"));
        auto p = postings(f);
        const Outcome o = empty ? p->postAdmission(GoodsPostings::Admission{"W", {}, when()}) : p->postSale(sale());
        QCOMPARE(int(o.status), int(Outcome::Failed));
        QVERIFY2(o.message.isEmpty(), qPrintable(o.message));
        QCOMPARE(o.failures.size(), 1);
        QVERIFY2(o.failures.first().statement.contains("FROM kassa") && o.lastError().text().contains("kassa"),
                 qPrintable(postingFailures(o)));
        // told once, by the caller with the outcome
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks") + f.one("SELECT COUNT(*) FROM z_zvit"), QString("00"));
    }

    // The shift's cash that could not be read is no amount: false, told,
    // and nothing stands in for it.
    void shiftCashUnread_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("locked past the office's time-out") << "locked";
        QTest::newRow("row gone") << "gone";
    }
    void shiftCashUnread()
    {
        QFETCH(QString, how);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        QVERIFY(postings(f)->postSale(sale()).ok());
        {
            qint64 cash = 0;
            auto p = postings(f);
            p->setShift(1);
            QVERIFY(p->shiftCash(&cash));
            QCOMPARE(cash, qint64(2371));
        }
        QSqlDatabase locker = f.tdb.openExtra("locker");
        QSqlQuery lock(locker);
        if (how == "locked")
            QVERIFY2(lock.exec("LOCK TABLES z_zvit WRITE"), qPrintable(lock.lastError().text()));
        else
            QVERIFY(f.exec("DELETE FROM z_zvit"));
        {
            QSqlDatabase office = zuvtest::openOfficeWithTimeout(f.tdb.serverInfo(), f.tdb.name(), "office", 1000);
            QVERIFY(office.isOpen());
            GoodsPostings p(office, f.user, &f.sink);
            p.setDesk({1, 1, 1});
            p.setShift(1);
            qint64 cash = -7;
            QVERIFY(!p.shiftCash(&cash));
            QCOMPARE(cash, qint64(-7));
            office.close();
        }
        QSqlDatabase::removeDatabase("office");
        if (how == "locked")
            QVERIFY(lock.exec("UNLOCK TABLES"));
        const QStringList shown = f.sink.shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith("0|Помилка запиту:\n")
                     && shown.first().contains(how == "locked" ? "Сервер не відповів вчасно" : "Зміну 1 не знайдено")
                     && !zuvtest::hasLatin(shown.first()),
                 qPrintable(shown.join('\n')));
        if (how == "locked")
            QVERIFY2(shown.first().endsWith("Дані не прочитано: спробуйте ще раз."), qPrintable(shown.first()));
    }

    // The class keeps its own rules whoever calls it: the desk's shop in the
    // user's scope, an office desk of that shop, and no amount below zero.
    void refusedDocuments_data()
    {
        QTest::addColumn<QString>("desk");    // shop:kass
        QTest::addColumn<QString>("posting");
        QTest::addColumn<QString>("message");
        const QString denied = "У доступі відмовлено!", negative = "Сума або кількість не може бути від'ємною.";
        QTest::newRow("shop of a group not the user's") << "6:6" << "sale" << denied;
        QTest::newRow("a till, not the shop's office desk") << "1:2" << "sale" << denied;
        QTest::newRow("office desk of another shop") << "5:1" << "admission" << denied;
        QTest::newRow("no desk") << "0:0" << "sale" << denied;
        QTest::newRow("office desk of a blocked shop") << "3:4" << "sale" << denied;
        QTest::newRow("blocked office desk") << "2:3" << "admission" << denied;
        QTest::newRow("sale of 43.71 paid 0.00") << "1:1" << "unpaid" << "Оплата не відповідає сумі чека.";
        QTest::newRow("sale: parts short of the sum by a kopeck")
            << "1:1" << "short" << "Оплата не відповідає сумі чека.";
        QTest::newRow("sale of 0.00") << "1:1" << "empty" << "Сума по чеку рівна 0.00!";
        // a document with no lines: dropped without a word, as the window does
        QTest::newRow("admission with no lines") << "1:1" << "no admission lines" << "";
        QTest::newRow("moves with no lines") << "1:1" << "no moves" << "";
        QTest::newRow("admission with no lines, shop not the user's") << "6:6" << "no admission lines" << denied;
        QTest::newRow("move to a hall count of -5") << "1:1" << "negative count" << negative;
        QTest::newRow("sale: a line of -1 piece") << "1:1" << "negative line" << negative;
        QTest::newRow("sale: paid -5.00 by card") << "1:1" << "negative payment" << negative;
        QTest::newRow("admission of -2 pieces") << "1:1" << "negative admission" << negative;
        QTest::newRow("move of -3 pieces") << "1:1" << "negative move" << negative;
        QTest::newRow("shift closed with cash out -1.00") << "1:1" << "negative closing" << negative;
    }
    void refusedDocuments()
    {
        QFETCH(QString, desk);
        QFETCH(QString, posting);
        QFETCH(QString, message);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        f.inShop(6, 1, 5000, 0);
        f.inShop(5, 1, 5000, 0);
        auto p = postings(f);
        const QStringList before = f.rows("SELECT * FROM cheks") + f.rows("SELECT * FROM z_zvit") + QStringList{stock(f)};
        const qint64 writes = zuvtest::writeStatements(f.db);
        auto begins = [&] {
            return f.one("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME='COM_BEGIN'");
        };
        const QString began = begins();
        p->setDesk({desk.section(':', 0, 0).toLongLong(), desk.section(':', 1).toLongLong(), 1});
        GoodsPostings::Sale s = sale();
        Outcome o;
        if (posting == "negative line") {
            s.lines[0].count = -1000;
            o = p->postSale(s);
        } else if (posting == "negative payment") {
            s.pay.card = -500;
            o = p->postSale(s);
        } else if (posting == "sale") {
            o = p->postSale(s);
        } else if (posting == "unpaid") {
            s.pay = {0, 0, 0, 0, 0};
            o = p->postSale(s);
        } else if (posting == "short") {
            s.pay.cash -= 1;
            o = p->postSale(s);
        } else if (posting == "empty") {
            s.lines.clear();
            s.discount = 0;
            s.pay = {0, 0, 0, 0, 0};
            o = p->postSale(s);
        } else if (posting == "no admission lines") {
            o = p->postAdmission({"4", {}, when()});
        } else if (posting == "no moves") {
            o = p->postMoves({}, when());
        } else if (posting == "negative count") {
            o = p->postMoves({{1, QString(), -5000, 15000, 10000, false}}, when());
        } else if (posting == "admission") {
            o = p->postAdmission({"4", {{1, QString(), true, 2000, 2000}}, when()});
        } else if (posting == "negative admission") {
            o = p->postAdmission({"4", {{1, QString(), true, -2000, 2000}}, when()});
        } else if (posting == "negative move") {
            o = p->postMoves({{1, QString(), 8000, 7000, -3000, true}}, when());
        } else {
            p->setShift(1);
            o = p->postShiftClosing({3, 1, 0, 0, 0, -100, when()});
        }
        QCOMPARE(int(o.status), int(Outcome::Refused));
        QCOMPARE(o.message, message);
        QVERIFY2(o.failures.isEmpty(), qPrintable(postingFailures(o)));
        QCOMPARE(f.rows("SELECT * FROM cheks") + f.rows("SELECT * FROM z_zvit") + QStringList{stock(f)}, before);
        QCOMPARE(zuvtest::writeStatements(f.db), writes);
        // refused before any transaction began
        QCOMPARE(begins(), began);
    }

    // Offices A and B on one desk with one user: A closes the shift B still
    // remembers. B's sale goes into a new shift, never into the closed one,
    // and B's closing of the old shift is refused with nothing written.
    void twoOfficesOnOneShift()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        QSqlDatabase other = f.tdb.openExtra("officeB");
        auto a = postings(f);
        GoodsPostings b(other, f.user, &f.sink);
        b.setDesk({1, 1, 1});
        QVERIFY(a->postSale(sale()).ok());
        bool busy = true;
        QCOMPARE(b.openShift(&busy), qint64(1));
        QVERIFY(!busy);
        QVERIFY(a->postShiftClosing({1, 1, 0, 0, 0, 0, when()}).ok());
        auto shift1 = [&] {
            return f.one("SELECT CONCAT_WS('|',cash,count_cheks,CAST(data_time AS CHAR)) FROM z_zvit WHERE id_zzvit=1");
        };
        QCOMPARE(shift1(), QString("2371|1|2026-03-02 12:30:15"));

        // B's closing of shift 1: refused, no second closing record
        Outcome o = b.postShiftClosing({7, 7, 7, 7, 700, 700, when().addSecs(60)});
        QCOMPARE(int(o.status), int(Outcome::Refused));
        QCOMPARE(o.message, QString("Зміну 1 вже закрито."));
        QCOMPARE(b.shift(), qint64(0));
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks WHERE id_type=10"), QString("1"));
        QCOMPARE(f.one("SELECT CONCAT_WS('|',vnesenia,viluchenia,count_cheks) FROM z_zvit WHERE id_zzvit=1"),
                 QString("0|0|1"));

        // B's sale, with B still remembering shift 1: into shift 2
        QCOMPARE(b.openShift(nullptr), qint64(0));
        b.setShift(1);
        o = b.postSale(sale());
        QVERIFY2(o.ok(), qPrintable(postingFailures(o) + o.message));
        QCOMPARE(b.shift(), qint64(2));
        QCOMPARE(f.rows("SELECT id_zvit,id_chek,COUNT(*) FROM cheks GROUP BY id_zvit,id_chek"),
                 QStringList({"1|1|4", "1|2|1", "2|3|4"}));
        QCOMPARE(shift1(), QString("2371|1|2026-03-02 12:30:15"));
        QCOMPARE(f.one("SELECT CONCAT_WS('|',cash,count_cheks,data_time=0) FROM z_zvit WHERE id_zzvit=2"),
                 QString("2371|1|1"));
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    // Office A's sale of 2 loaves: its COMMIT lost on the way (rolled back)
    // or its answer lost (committed). Before A settles, office B of the same
    // user sells 5 loaves in the same second and takes the next number. A is
    // told its sale failed and a repeat posts it once, or it is posted once;
    // B's receipt is never taken for A's.
    void lostCommitRace_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("aDone");
        QTest::addColumn<QString>("journal"); // number|loaves|paid, after receipt 1
        QTest::newRow("COMMIT lost") << int(zuvtest::CommitCutter::CommitLost) << false << "2|5|5000 3|2|2000";
        QTest::newRow("answer lost") << int(zuvtest::CommitCutter::AnswerLost) << true << "2|2|2000 3|5|5000";
    }
    void lostCommitRace()
    {
        QFETCH(int, mode);
        QFETCH(bool, aDone);
        QFETCH(QString, journal);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        QVERIFY(f.exec("UPDATE goods_shop SET count_showroom=20000 WHERE id_shop=1 AND id_goods=1"));
        zuvtest::CommitCutter cutter;
        QVERIFY(cutter.start(f.tdb.serverInfo().port));
        {
            QSqlDatabase db = cutter.open(f.tdb, "relayed");
            QVERIFY(db.isOpen());
            GoodsPostings a(db, f.user, &f.sink);
            a.setDesk({1, 1, 1});
            auto b = postings(f);
            QVERIFY(a.postSale(sale()).ok());
            int played = 0;
            Outcome ob;
            a.onSettle = [&] {
                ++played;
                ob = b->postSale(loaves(5));
            };
            cutter.arm(zuvtest::CommitCutter::Mode(mode));
            Outcome oa = a.postSale(loaves(2));
            QCOMPARE(cutter.cuts(), 1);
            QCOMPARE(played, 1);
            QVERIFY2(ob.ok(), qPrintable(postingFailures(ob) + ob.message));
            QCOMPARE(oa.ok(), aDone);
            if (!oa.ok()) {
                QCOMPARE(int(oa.status), int(Outcome::Failed));
                a.onSettle = nullptr;
                oa = a.postSale(loaves(2));
                QVERIFY2(oa.ok(), qPrintable(postingFailures(oa) + oa.message));
            }
            QCOMPARE(oa.number, aDone ? 2u : 3u);
            db.close();
        }
        QSqlDatabase::removeDatabase("relayed");
        QCOMPARE(f.rows("SELECT id_chek,SUM(IF(id_type=1,count,0)) DIV 1000,SUM(IF(id_type=3,price,0)) FROM cheks "
                        "WHERE id_chek>1 GROUP BY id_chek")
                     .join(' '),
                 journal);
        QCOMPARE(f.one("SELECT CONCAT_WS('|',count_cheks,cash) FROM z_zvit"), QString("3|9371"));
        QCOMPARE(stock(f), QString("1|10000|10000 2|8766|0 3|0|4000"));
    }

    // The COMMIT's answer lost and the server unreachable for the read that
    // would settle it: the sale may stand, so it is reported unsettled, never
    // as a failure to post again. It does stand, once.
    void unsettledWhenTheReadFails()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        zuvtest::CommitCutter cutter;
        QVERIFY(cutter.start(f.tdb.serverInfo().port));
        {
            QSqlDatabase db = cutter.open(f.tdb, "relayed");
            QVERIFY(db.isOpen());
            GoodsPostings p(db, f.user, &f.sink);
            p.setDesk({1, 1, 1});
            cutter.refuseAfterCut(true);
            cutter.arm(zuvtest::CommitCutter::AnswerLost);
            const Outcome o = p.postSale(sale());
            QCOMPARE(cutter.cuts(), 1);
            QVERIFY(cutter.refused() > 0);
            QCOMPARE(int(o.status), int(Outcome::Unsettled));
            QVERIFY2(o.message.startsWith("Документ №1: відповідь сервера втрачено"), qPrintable(o.message));
            QCOMPARE(p.shift(), qint64(0));
            db.close();
        }
        QSqlDatabase::removeDatabase("relayed");
        // locking reads: a COMMIT still under way is waited for
        QCOMPARE(f.rows("SELECT id_chek,COUNT(*) FROM cheks GROUP BY id_chek LOCK IN SHARE MODE"),
                 QStringList{"1|4"});
        QCOMPARE(f.one("SELECT count_cheks FROM z_zvit LOCK IN SHARE MODE"), QString("1"));
    }

    // Office B takes its numbers (its transaction's first read), then office
    // A closes the shift B works in. B's sale goes into the next shift as a
    // sale with no open shift does: the shift is read as it is now, not as
    // B's first read saw it. Closed without a receipt of B's desk (a bare
    // close), nothing else stands in B's way: the new shift's number, read
    // as it is now too, is free at the first try.
    void saleAfterAnotherOfficeClosedTheShift_data()
    {
        QTest::addColumn<bool>("bare");
        QTest::addColumn<QStringList>("journal");
        QTest::newRow("closed by office A's posting") << false << QStringList({"1|1|2", "1|1|3", "1|2|10", "2|3|3"});
        QTest::newRow("closed bare") << true << QStringList({"1|1|2", "1|1|3", "2|2|3"});
    }
    void saleAfterAnotherOfficeClosedTheShift()
    {
        QFETCH(bool, bare);
        QFETCH(QStringList, journal);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        QSqlDatabase other = f.tdb.openExtra("officeB");
        auto a = postings(f);
        GoodsPostings b(other, f.user, &f.sink);
        b.setDesk({1, 1, 1});
        QVERIFY(a->postSale(sale()).ok());
        QCOMPARE(b.openShift(nullptr), qint64(1));
        int closings = 0;
        b.onNumbersTaken = [&] {
            if (closings++ != 0)
                return;
            if (bare)
                QVERIFY(f.exec("UPDATE z_zvit SET data_time='2026-03-02 13:00:00' WHERE id_zzvit=1"));
            else
                QVERIFY(a->postShiftClosing({1, 0, 0, 0, 0, 0, when()}).ok());
        };
        const Outcome o = b.postSale(loaves(1));
        QVERIFY2(o.ok(), qPrintable(postingFailures(o) + o.message));
        QVERIFY(closings >= 1);
        if (bare) {
            QCOMPARE(o.attempts, 1);
            QVERIFY(o.retried.isEmpty());
        }
        QCOMPARE(b.shift(), qint64(2));
        QCOMPARE(f.rows("SELECT id_zvit,id_chek,id_type FROM cheks WHERE id_type<>1 ORDER BY id_chek"), journal);
        QCOMPARE(f.rows("SELECT id_zzvit,count_cheks,cash,data_time=0 FROM z_zvit ORDER BY id_zzvit"),
                 QStringList({"1|1|2371|0", "2|1|1000|1"}));
    }

    // Office A closes the shift while office B's sale holds the shift's row:
    // the two meet at that row's lock, A's closing waits and then counts
    // B's sale, which stands in the shift it was checked in.
    void closingWaitsForASaleUnderWay()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto b = postings(f);
        QVERIFY(b->postSale(sale()).ok());
        QSqlDatabase watch = f.tdb.openExtra("watch");
        const zuvtest::ServerInfo server = f.tdb.serverInfo();
        const QString dbName = f.tdb.name();
        std::atomic<bool> closed{false};
        bool metAtLock = false;
        Outcome closing;
        std::thread officeA;
        b->onShiftLocked = [&] {
            if (officeA.joinable())
                return;
            officeA = std::thread([&] {
                {
                    QSqlDatabase db = zuvtest::openConnection(server, dbName, "officeA");
                    GoodsPostings a(db, f.user, nullptr);
                    a.setDesk({1, 1, 1});
                    a.setShift(1);
                    closing = a.postShiftClosing({2, 1, 0, 0, 0, 0, when().addSecs(60)});
                    db.close();
                }
                QSqlDatabase::removeDatabase("officeA");
                closed = true;
            });
            // B goes on once A waits for the row B holds (or A is done)
            QSqlQuery q(watch);
            for (int i = 0; i < 2000 && !closed && !metAtLock; ++i) {
                metAtLock = q.exec("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                   "WHERE VARIABLE_NAME='INNODB_ROW_LOCK_CURRENT_WAITS'")
                            && q.next() && q.value(0).toInt() > 0;
                if (!metAtLock)
                    QThread::msleep(10);
            }
        };
        const Outcome o = b->postSale(loaves(1));
        if (officeA.joinable())
            officeA.join();
        QVERIFY(metAtLock);
        QVERIFY2(o.ok(), qPrintable(postingFailures(o) + o.message));
        QCOMPARE(o.number, 2u);
        QVERIFY2(closing.ok(), qPrintable(postingFailures(closing) + closing.message));
        QCOMPARE(f.rows("SELECT id_zvit,id_chek,id_type,summa FROM cheks WHERE id_type IN (3,10) ORDER BY id_chek"),
                 QStringList({"1|1|3|4371", "1|2|3|1000", "1|3|10|5371"}));
        QCOMPARE(f.rows("SELECT id_zzvit,count_cheks,cash,data_time<>0 FROM z_zvit"), QStringList{"1|2|3371|1"});
    }

    // A shift closed and another user's shift opened since: the posting can
    // open none and is refused, naming the closed shift.
    void closedShiftAndAnotherUsersShift()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto p = postings(f);
        QVERIFY(p->postSale(sale()).ok());
        QVERIFY(f.exec("UPDATE z_zvit SET data_time='2026-03-02 13:00:00' WHERE id_zzvit=1;\n"
                       "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,id_user,day,data_time) VALUES(2,1,1,2,1,0)"));
        const QStringList before = f.rows("SELECT * FROM cheks") + f.rows("SELECT * FROM z_zvit") + QStringList{stock(f)};
        const Outcome o = p->postSale(sale());
        QCOMPARE(int(o.status), int(Outcome::Refused));
        QCOMPARE(o.message, QString("Зміну 1 закрито в іншому місці, а з даним магазином працює інший користувач."));
        QCOMPARE(f.rows("SELECT * FROM cheks") + f.rows("SELECT * FROM z_zvit") + QStringList{stock(f)}, before);
    }

    // The shift row changes under the posting after it was checked (here by
    // the posting's own session, which holds the lock): the sale must not
    // stand without its shift counting it.
    void saleNotCountedInItsShift_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("shift row closed") << "UPDATE z_zvit SET data_time='2026-03-02 13:00:00' WHERE id_zzvit=1";
        QTest::newRow("shift row gone") << "DELETE FROM z_zvit WHERE id_zzvit=1";
    }
    void saleNotCountedInItsShift()
    {
        QFETCH(QString, change);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto p = postings(f);
        QVERIFY(p->postSale(sale()).ok());
        const QStringList before = f.rows("SELECT * FROM cheks") + f.rows("SELECT * FROM z_zvit") + QStringList{stock(f)};
        int changed = 0;
        p->onShiftLocked = [&] {
            QSqlQuery q(f.db);
            if (q.exec(change))
                changed += q.numRowsAffected();
        };
        const Outcome o = p->postSale(sale());
        QCOMPARE(changed, 1);
        QCOMPARE(int(o.status), int(Outcome::Failed));
        QVERIFY2(postingFailures(o).contains("Зміну 1 не знайдено"), qPrintable(postingFailures(o)));
        QCOMPARE(f.rows("SELECT * FROM cheks") + f.rows("SELECT * FROM z_zvit") + QStringList{stock(f)}, before);
    }

    // A deadlock (as a cluster's certification failure, error 1213) rolls
    // the whole posting back; it is run again and goes through once. Another
    // writer holds the stock row the sale needs and waits for the shift row
    // the posting holds.
    void deadlockRetried()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        auto p = postings(f);
        QVERIFY(p->postSale(sale()).ok());
        QVERIFY(f.exec("CREATE TABLE heavy(id INT PRIMARY KEY)"));
        OppositeOrder other(f.tdb.serverInfo(), f.tdb.name());
        int attempts = 0;
        p->onNumbersTaken = [&] { ++attempts; };
        p->onShiftLocked = [&] {
            other.lock("SELECT id_goods FROM goods_shop WHERE id_shop=1 AND id_goods=1 FOR UPDATE",
                       "SELECT cash FROM z_zvit WHERE id_zzvit=1 AND id_kass=1 FOR UPDATE");
        };
        const QString deadlocks = "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                  "WHERE VARIABLE_NAME='INNODB_DEADLOCKS'";
        const qint64 before = f.one(deadlocks).toLongLong();
        const Outcome o = p->postSale(sale());
        other.finish();
        QVERIFY2(other.error().isEmpty(), qPrintable(other.error())); // the other writer went through
        QVERIFY(f.one(deadlocks).toLongLong() > before);
        QVERIFY2(o.ok(), qPrintable(postingFailures(o)));
        QCOMPARE(attempts, 2);
        QCOMPARE(o.number, 2u);
        QCOMPARE(f.rows("SELECT id_chek,COUNT(*) FROM cheks GROUP BY id_chek"), QStringList({"1|4", "2|4"}));
        QCOMPARE(f.one("SELECT CONCAT(count_cheks,'/',cash) FROM z_zvit"), QString("2/4742"));
    }

    // A lock waited for past the session's limit (1205): unlike a deadlock
    // the server rolls back only the statement and leaves the transaction
    // open. The attempt ends there all the same, is rolled back and runs
    // again, and the admission stands once.
    void lockWaitGivenUpRetried()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        QVERIFY(f.exec("CREATE TABLE heavy(id INT PRIMARY KEY);\nSET SESSION innodb_lock_wait_timeout=1"));
        auto p = postings(f);
        QVERIFY(p->postSale(sale()).ok()); // shift 1 open
        OppositeOrder other(f.tdb.serverInfo(), f.tdb.name(), 1600);
        p->onShiftLocked = [&] {
            other.lock("SELECT id_goods FROM goods_shop WHERE id_shop=1 AND id_goods=1 FOR UPDATE", QString());
        };
        const Outcome o = p->postAdmission({"4", {{1, QString(), true, 2000, 2000}}, when()});
        other.finish();
        QVERIFY2(other.error().isEmpty(), qPrintable(other.error()));
        QVERIFY2(o.ok(), qPrintable(postingFailures(o)));
        QVERIFY(o.attempts >= 2);
        QVERIFY2(o.retried.first().statement.startsWith("UPDATE goods_shop")
                     && o.retried.first().error.text().contains("Lock wait timeout"),
                 qPrintable(o.retried.first().text()));
        QCOMPARE(f.rows("SELECT id_chek,id_type,count FROM cheks WHERE id_type=7"), QStringList{"2|7|2000"});
        QCOMPARE(stock(f), QString("1|2000|12000 2|8766|0 3|0|4000"));
        QCOMPARE(f.one("SELECT COUNT(*) FROM write_token"), QString("0"));
    }

    // Every kind of posting loses a deadlock to a writer that locks in the
    // opposite order: at its shift read (the writer holds the shift's row,
    // or the shop's for shop cash, and waits for the posting's mark) and at
    // its first write (the writer holds what that write needs and waits for
    // the row the posting locked). The server rolled the attempt back whole;
    // nothing of it runs on outside a transaction, the posting starts again
    // from its beginning with a new mark, and goes through exactly once,
    // telling no error.
    void deadlockAtEveryPoint_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("atShiftRead");
        QTest::addColumn<QString>("failedAt"); // the posting's statement that lost
        QTest::addColumn<QString>("holds");    // what the other writer holds at the first write
        QTest::addColumn<QStringList>("state"); // journal but for the first sale; stock; shift; shop 1's cash
        const QString stock = "1|2000|10000 2|8766|0 3|0|4000 4|3000|5000 5|2000|0";
        const QString openShift = "1|2371|0";
        const QString stockRow = "SELECT id_goods FROM goods_shop WHERE id_shop=1 AND id_goods=%1 FOR UPDATE";
        const QString journalGap = "SELECT id_chek FROM cheks WHERE id_shop=1 AND id_kass=%1 AND id_chek>0 FOR UPDATE";
        const QString shiftRead = "SELECT id_zzvit,id_user,day FROM z_zvit";
        struct Kind {
            const char *name;
            QString shiftRead, firstWrite, holds;
            QStringList state;
        };
        const QList<Kind> kinds{
            {"admission", shiftRead, "UPDATE goods_shop", stockRow.arg(1),
             {"1|2|7|1", "1|2000|12000 2|8766|0 3|0|4000 4|3000|5000 5|2000|0", openShift, "10000"}},
            {"moves", shiftRead, "INSERT INTO goods_shop", stockRow.arg(1),
             {"1|2|8|1", "1|5000|7000 2|8766|0 3|0|4000 4|3000|5000 5|2000|0", openShift, "10000"}},
            {"sale", shiftRead, "INSERT INTO cheks", journalGap.arg(1),
             {"1|2|1|1", "1|2|3|1", "1|1000|10000 2|8766|0 3|0|4000 4|3000|5000 5|2000|0", "2|3371|0", "10000"}},
            {"shift closing", "SELECT data_time=0 FROM z_zvit", "INSERT INTO cheks", journalGap.arg(1),
             {"1|2|10|1", stock, "1|2371|1", "10000"}},
            {"period closing", shiftRead, "UPDATE goods_shop", stockRow.arg(4),
             {"1|2|8|1", "1|2000|10000 2|8766|0 3|0|4000 4|1500|5000 5|0|0", openShift, "10000"}},
            {"shop cash", "SELECT sum_cash,group_shop,block FROM shops", "INSERT INTO cheks", journalGap.arg(0),
             {"0|1|4|1", stock, openShift, "12500"}},
        };
        for (const Kind &k : kinds) {
            QTest::addRow("%s at its shift read", k.name) << k.name << true << k.shiftRead << QString() << k.state;
            QTest::addRow("%s at its first write", k.name) << k.name << false << k.firstWrite << k.holds << k.state;
        }
    }
    void deadlockAtEveryPoint()
    {
        QFETCH(QString, kind);
        QFETCH(bool, atShiftRead);
        QFETCH(QString, failedAt);
        QFETCH(QString, holds);
        QFETCH(QStringList, state);
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        // two single goods of a stock period, and shop 1's cash
        f.goods(4, "Second", 5000, false, 2);
        f.goods(5, "Lux", 9000, false, 3);
        f.inShop(1, 4, 3000, 5000);
        f.inShop(1, 5, 2000, 0);
        QVERIFY2(f.exec("UPDATE shops SET sum_cash=10000 WHERE id=1;\n"
                        "INSERT IGNORE INTO slujb_op(id,name,plus_minus) VALUES(1,'Внесення',1);\n"
                        "CREATE TABLE heavy(id INT PRIMARY KEY)"),
                 qPrintable(f.error));
        f.user->permis[PERM_VAULT] = PL_FULL;
        // shift 1 open with receipt 1, by an office of its own
        QVERIFY(postings(f)->postSale(sale()).ok());
        QCOMPARE(f.one("SELECT COUNT(*) FROM write_token"), QString("0"));

        OppositeOrder other(f.tdb.serverInfo(), f.tdb.name());
        const bool cash = kind == "shop cash";
        // at the shift read: the shift's row (the shop's), then the marks
        const QString held = cash ? "SELECT id FROM shops WHERE id=1 FOR UPDATE"
                                  : "SELECT id_zzvit FROM z_zvit WHERE id_zzvit=1 AND id_kass=1 FOR UPDATE";
        QStringList marks;
        auto marked = [&] {
            marks << f.one("SELECT HEX(token) FROM write_token"); // the posting's own session: its mark
            if (atShiftRead)
                other.lock(held, "SELECT token FROM write_token FOR UPDATE");
        };
        auto locked = [&] {
            if (!atShiftRead)
                other.lock(holds, held);
        };
        int attempts = 0;
        QStringList retried;
        QStringList told;
        if (cash) {
            ShopCashPostings p(f.db, f.user);
            p.onMarked = marked;
            p.onBalanceLocked = locked;
            const ShopCashPostings::Result r = p.receive({1, 2500, " за тест"});
            QVERIFY(r.ok);
            attempts = r.attempts;
            for (const QString &t : r.retried)
                retried << t;
            for (const ShopCashPostings::Message &m : r.messages)
                told << m.text;
        } else {
            GoodsPostings p(f.db, f.user, &f.sink);
            p.setDesk({1, 1, 1});
            if (kind == "shift closing")
                p.setShift(1);
            p.onMarked = marked;
            p.onShiftLocked = locked;
            Outcome o;
            if (kind == "admission")
                o = p.postAdmission({"4", {{1, QString(), true, 2000, 2000}}, when()});
            else if (kind == "moves")
                o = p.postMoves({{1, QString(), 5000, 7000, 3000, true}}, when());
            else if (kind == "sale")
                o = p.postSale(loaves(1));
            else if (kind == "shift closing")
                o = p.postShiftClosing({1, 0, 0, 0, 0, 0, when()});
            else
                o = p.postPeriodClosing({{4, 5, 0, 0, 0}, 1500, 1600, 0, 0, {}, when()});
            QVERIFY2(o.ok(), qPrintable(postingFailures(o) + o.message));
            attempts = o.attempts;
            for (const GoodsPostings::Failure &x : o.retried)
                retried << x.statement + "\n" + x.error.text();
            told << postingFailures(o);
            told.removeAll(QString());
        }
        other.finish();
        QVERIFY(other.ran());
        QVERIFY2(other.error().isEmpty(), qPrintable(other.error()));
        // the deadlock landed where it was meant to, once, and was run again
        QCOMPARE(attempts, 2);
        QCOMPARE(retried.size(), 1);
        if (cash) // told in words: where it failed by what it means, a read or a write
            QVERIFY2(retried.first().contains("сервер її скасував")
                         && retried.first().endsWith(atShiftRead ? "Дані не прочитано." : "Зміни не записано.")
                         && !zuvtest::hasLatin(retried.first()),
                     qPrintable(retried.first()));
        else
            QVERIFY2(retried.first().startsWith(failedAt) && retried.first().contains("Deadlock"),
                     qPrintable(retried.first()));
        QVERIFY2(told.isEmpty(), qPrintable(told.join('\n')));
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
        // a new mark for the new attempt; none left once it stands
        QCOMPARE(marks.size(), 2);
        QVERIFY2(marks.at(0).size() == 32 && marks.at(1).size() == 32 && marks.at(1) != marks.at(0),
                 qPrintable(marks.join(' ')));
        QCOMPARE(f.one("SELECT COUNT(*) FROM write_token"), QString("0"));
        QCOMPARE(f.rows("SELECT id_kass,id_chek,id_type,COUNT(*) FROM cheks WHERE NOT (id_kass=1 AND id_chek=1) "
                        "GROUP BY id_kass,id_chek,id_type ORDER BY id_kass,id_chek,id_type")
                     + QStringList{stock(f)} + f.rows("SELECT count_cheks,cash,data_time<>0 FROM z_zvit")
                     + f.rows("SELECT sum_cash FROM shops WHERE id=1"),
                 state);
    }

    // The COMMIT's answer lost: the document is found on the server and
    // counts as posted, once. The COMMIT itself lost: it is not there, and
    // posting again writes it once.
    void lostCommitAnswer()
    {
        RegSaleFixture f(seed);
        REQUIRE_FIXTURE(f);
        zuvtest::CommitCutter cutter;
        QVERIFY(cutter.start(f.tdb.serverInfo().port));
        {
            QSqlDatabase db = cutter.open(f.tdb, "relayed");
            QVERIFY(db.isOpen());
            GoodsPostings p(db, f.user, &f.sink);
            p.setDesk({1, 1, 1});
            QVERIFY(p.postSale(sale()).ok());

            cutter.arm(zuvtest::CommitCutter::AnswerLost);
            Outcome o = p.postSale(sale());
            QCOMPARE(cutter.cuts(), 1);
            QVERIFY2(o.ok(), qPrintable(postingFailures(o) + o.message));
            QCOMPARE(o.number, 2u);
            QCOMPARE(f.rows("SELECT id_chek,COUNT(*) FROM cheks GROUP BY id_chek"), QStringList({"1|4", "2|4"}));
            QCOMPARE(f.one("SELECT count_cheks FROM z_zvit"), QString("2"));

            cutter.arm(zuvtest::CommitCutter::CommitLost);
            o = p.postSale(sale());
            QCOMPARE(cutter.cuts(), 2);
            QCOMPARE(int(o.status), int(Outcome::Failed));
            QCOMPARE(f.rows("SELECT id_chek,COUNT(*) FROM cheks GROUP BY id_chek"), QStringList({"1|4", "2|4"}));
            o = p.postSale(sale());
            QVERIFY2(o.ok(), qPrintable(postingFailures(o) + o.message));
            QCOMPARE(o.number, 3u);
            QCOMPARE(f.rows("SELECT id_chek,COUNT(*) FROM cheks GROUP BY id_chek"),
                     QStringList({"1|4", "2|4", "3|4"}));
            QCOMPARE(f.one("SELECT count_cheks FROM z_zvit"), QString("3"));
            db.close();
        }
        QSqlDatabase::removeDatabase("relayed");
    }
};

QTEST_MAIN(TestGoodsPostings)
#include "test_goodspostings.moc"
