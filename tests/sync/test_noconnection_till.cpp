// A global server with no connection left for the till, as on a chain's
// morning when every till starts at once: the send loop's round and the
// upload's lost session are refused, say so naming the server, keep the
// receipts and the bonus they owe on the till, and send them once when a
// connection is free; the same for the login's writes of the hour used up.
// Runs alone: a row lowers the server's max_connections.
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTest>

#include "connectionlimit.h"
#include "failurelog.h"
#include "syncfixture.h"

using namespace synctest;
using zuvtest::NoConnectionsLeft;

namespace {

const char kGlobalRows[] = R"SQL(
INSERT INTO group_shop(id,name) VALUES (1,'default');
INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) VALUES (1,'a1','shop 1',1,1,0);
INSERT INTO kassa(id,id_shop,block) VALUES (1,1,0);
INSERT INTO users(id,login,pass,key_prem,name,surname,surname2,id_g_prem) VALUES (1,'u1',MD5('1'),'k1','N','S','S2',1);
INSERT INTO procent(id,name,discount,sum,auto,block) VALUES (1,'none',0,0,0,0);
INSERT INTO clients(id,id_procent,bonus_summ,summ,fiksed,group_shop) VALUES (2500000001,1,1000,0,0,1);
INSERT INTO goods_shop(id_shop,id_goods,count_showroom,count_syllable) VALUES (1,101,10000,5000)
)SQL";

// Receipt 2: 1 of goods 101 for 1.00, card 2500000001 paying 300 of its
// bonus (written off by the upload: the sale's own write-off did not reach
// the server) and earning 50; its payment.
const char kLocalRows[] = R"SQL(
INSERT INTO fkassa(id,id_shop,group_shop,count_day_cycle) VALUES (1,1,1,1);
INSERT INTO fgoods(id,name,id_rules_goods) VALUES (101,'goods 101',1);
INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,id_good_cln_slujb,name,strihcode,count,price,summa,tax,
  type,dis_bon_bez2,data_time,id_type_action,id_shop) VALUES
 (1,2,0,1,1,101,'n','',1000,100,100,0,0,0,'2026-12-01 10:00:00',1,1),
 (1,2,1,1,2,2500000001,'n','',300,0,0,7000,1,50,'2026-12-01 10:00:00',1,1),
 (1,2,2,1,3,0,'n','',0,0,0,0,0,0,'2026-12-01 10:00:00',1,1)
)SQL";

// What the server holds of the receipt: its records, the stock, the card's
// bonus and the write-off's rows.
QStringList serverState(const QSqlDatabase &g)
{
    return QStringList{rows(g, "SELECT COUNT(*) FROM cheks").join(""),
                       rows(g, "SELECT count_showroom FROM goods_shop WHERE id_goods=101").join(""),
                       rows(g, "SELECT bonus_summ FROM clients WHERE id=2500000001").join(""),
                       rows(g, "SELECT CONCAT(id_shop,'|',id_chek,'|',bonus,'|',by_upload) FROM bonus_writeoff").join(",")};
}
const QStringList kNothingSent{"0", "10000", "1000", ""};
const QStringList kSentOnce{"3", "9000", "750", "1|2|300|1"};

} // namespace

class TestNoConnectionTill : public QObject
{
    Q_OBJECT

    // Both databases with the receipt, a till's settings of cash desk 1
    // logging in to the global server as the limit's login.
    struct Till {
        Fixture f;
        zuvtest::TempAppDir app;
        std::unique_ptr<NoConnectionsLeft> full;
        std::unique_ptr<qsetting> set;
        QSqlDatabase global; // the send loop's connection

        bool init(NoConnectionsLeft::Limit limit)
        {
            if (!app.installCloak() || !f.initWith(kGlobalRows) || !GlobalSchema::seed(f.g()) || !f.lexec(kLocalRows))
                return false;
            full.reset(new NoConnectionsLeft(f.global, limit));
            if (!full->error().isEmpty()) {
                qWarning("%s", qPrintable(full->error()));
                return false;
            }
            set.reset(new qsetting(nullptr, app.path(), nullptr));
            {
                QMutexLocker lock(&set->mutex);
                f.pointTill(*set, 1);
                set->mysqlGlobal.login = full->login().user;
                set->mysqlGlobal.password = full->login().password;
            }
            global = QSqlDatabase::addDatabase(set->globalDriver(), "send_g");
            return true;
        }
        ~Till()
        {
            global.close();
            global = QSqlDatabase();
            QSqlDatabase::removeDatabase("send_g");
        }
        QSyncBase::RoundOpen openRound() { return QSyncBase::openRoundSession(nullptr, global, set.get(), &f.sink); }
        bool send() { return QSyncBase::SendFcheks(nullptr, global, f.l(), 1, &f.sink); }
        QString sendState() { return rows(f.l(), "SELECT isSend,COUNT(*) FROM fcheks GROUP BY isSend").join(' '); }
    };

    static void limits()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("every connection of the server taken (1040)") << int(NoConnectionsLeft::Server);
        QTest::newRow("every connection of the till's login taken (1226)") << int(NoConnectionsLeft::Login);
    }

private slots:
    // The round's session refused: told on the status line, naming the
    // server and that the data stays; nothing sent, the bonus still owed.
    // The next round, with a connection free, sends the receipt and writes
    // the bonus off once.
    void roundRefused_data() { limits(); }
    void roundRefused()
    {
        QFETCH(int, limit);
        const auto l = NoConnectionsLeft::Limit(limit);
        Till t;
        QVERIFY(t.init(l));
        QVERIFY2(t.full->fill(), qPrintable(t.full->error()));

        QVERIFY(t.openRound() == QSyncBase::RoundOpen::Refused);
        QVERIFY(!t.global.isOpen());
        QCOMPARE(t.f.sink.takeTexts(QMessEvent::MSG_WARNING),
                 QStringList{"Немає з'єднання з глобальним сервером.\n" + t.full->told()
                             + "\nДані каси залишаються на ній і підуть на сервер з наступною спробою."});
        QCOMPARE(t.sendState(), QString("0|3"));
        QCOMPARE(serverState(t.f.g()), kNothingSent);

        QVERIFY(t.full->free());
        QVERIFY(t.openRound() == QSyncBase::RoundOpen::Open);
        QVERIFY(t.send());
        QCOMPARE(t.sendState(), QString("1|3"));
        QCOMPARE(serverState(t.f.g()), kSentOnce);
        QVERIFY2(t.f.sink.shown().isEmpty(), qPrintable(t.f.sink.shown().join('\n')));
    }

    // The round's session lost under the upload (a server restarted, a
    // session killed) and its new one refused: a failure of the moment, the
    // receipt kept unsent (not kept back as refused), and said in words;
    // sent once when a connection is free.
    void lostSessionRefused_data() { limits(); }
    void lostSessionRefused()
    {
        QFETCH(int, limit);
        const auto l = NoConnectionsLeft::Limit(limit);
        Till t;
        QVERIFY(t.init(l));
        QVERIFY(t.openRound() == QSyncBase::RoundOpen::Open);
        QVERIFY2(t.full->killSessionOf(t.global), qPrintable(t.full->error()));
        QVERIFY2(t.full->fill(), qPrintable(t.full->error()));

        // The first statement may only find the session gone; the next
        // asks for a new one, which the server refuses.
        QStringList told;
        for (int i = 0; i < 3 && !told.join('\n').contains(t.full->told()); ++i) {
            QVERIFY(!t.send());
            told << t.f.sink.takeTexts();
        }
        QVERIFY2(told.join('\n').contains(t.full->told()), qPrintable(told.join("\n---\n")));
        QVERIFY2(!told.join('\n').contains("не може бути переданий"), qPrintable(told.join("\n---\n")));
        QCOMPARE(t.sendState(), QString("0|3"));
        QCOMPARE(serverState(t.f.g()), kNothingSent);

        QVERIFY(t.full->free());
        QVERIFY(t.send());
        QCOMPARE(t.sendState(), QString("1|3"));
        QCOMPARE(serverState(t.f.g()), kSentOnce);
        // Once: a second upload finds nothing to send.
        QVERIFY(t.send());
        QCOMPARE(serverState(t.f.g()), kSentOnce);
    }

    // The till's login out of its writes for the hour (1226, as a host's
    // quota gives it), whichever write of the upload that meets, the
    // write-off's table made on a server of the older schema among them: a
    // failure of the moment that says so in words (the server's in the log); the
    // receipt stays unsent, never kept back as refused for its content, and
    // goes up once, with its bonus, when the quota allows.
    void writesUsedUp()
    {
        Till t;
        QVERIFY(t.init(NoConnectionsLeft::Server));
        QVERIFY(t.f.gexec("DROP TABLE bonus_writeoff"));
        // A session counts its writes when its login had a limit as it logged in.
        QVERIFY2(t.full->limitWrites(1000), qPrintable(t.full->error()));
        QVERIFY(t.openRound() == QSyncBase::RoundOpen::Open);
        QStringList refused; // the log line of each statement refused
        int writes = 1;
        for (; writes < 40; ++writes) {
            QVERIFY2(t.full->limitWrites(writes), qPrintable(t.full->error()));
            zuvtest::FailureLog log;
            if (t.send())
                break;
            const QStringList told = t.f.sink.takeTexts(0);
            // the batch's receipts stay on the till; a statement of its own
            // (the write-off's table made) is not written
            const QString words = "Ваш користувач бази даних вичерпав дозволену йому кількість запитів чи змін: "
                                  "спробуйте пізніше або зверніться до адміністратора.";
            QVERIFY2(told.size() == 1
                         && ((told[0].startsWith("Передача чеків ")
                              && told[0].endsWith(words + " Чеки лишаються на касі, наступна передача довершить її "
                                                          "без повторів."))
                             || told[0] == "Помилка запиту:\n" + words + " Зміни не записано."),
                     qPrintable(told.join('\n')));
            const QString quota = QString("'max_updates_per_hour' resource (current value: %1)").arg(writes);
            const QStringList logged = log.text().split('\n').filter(quota);
            QVERIFY2(logged.size() == 1, qPrintable(log.text()));
            refused << logged[0];
            QCOMPARE(t.sendState(), QString("0|3"));
            QCOMPARE(rows(t.f.g(), "SELECT COUNT(*) FROM cheks").join(""), QString("0"));
        }
        QVERIFY2(!refused.filter("CREATE TABLE IF NOT EXISTS bonus_writeoff").isEmpty(), qPrintable(refused.join('\n')));
        QCOMPARE(t.sendState(), QString("1|3"));
        QCOMPARE(serverState(t.f.g()), kSentOnce);
        QVERIFY2(t.f.sink.shown().isEmpty(), qPrintable(t.f.sink.shown().join('\n')));
        QVERIFY(t.full->limitWrites(0));
        QVERIFY(t.send());
        QCOMPARE(serverState(t.f.g()), kSentOnce);
    }
};

QTEST_MAIN(TestNoConnectionTill)
#include "test_noconnection_till.moc"
