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
            if (!app.installCloak() || !f.initWith(kWaitingReceiptGlobal) || !GlobalSchema::seed(f.g())
                || !f.lexec(kWaitingReceiptLocal))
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
        QCOMPARE(waitingReceiptOnServer(t.f.g()), waitingReceiptNotSent());

        QVERIFY(t.full->free());
        QVERIFY(t.openRound() == QSyncBase::RoundOpen::Open);
        QVERIFY(t.send());
        QCOMPARE(t.sendState(), QString("1|3"));
        QCOMPARE(waitingReceiptOnServer(t.f.g()), waitingReceiptSentOnce());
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
        QCOMPARE(waitingReceiptOnServer(t.f.g()), waitingReceiptNotSent());

        QVERIFY(t.full->free());
        QVERIFY(t.send());
        QCOMPARE(t.sendState(), QString("1|3"));
        QCOMPARE(waitingReceiptOnServer(t.f.g()), waitingReceiptSentOnce());
        // Once: a second upload finds nothing to send.
        QVERIFY(t.send());
        QCOMPARE(waitingReceiptOnServer(t.f.g()), waitingReceiptSentOnce());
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
        QCOMPARE(waitingReceiptOnServer(t.f.g()), waitingReceiptSentOnce());
        QVERIFY2(t.f.sink.shown().isEmpty(), qPrintable(t.f.sink.shown().join('\n')));
        QVERIFY(t.full->limitWrites(0));
        QVERIFY(t.send());
        QCOMPARE(waitingReceiptOnServer(t.f.g()), waitingReceiptSentOnce());
    }
};

QTEST_MAIN(TestNoConnectionTill)
#include "test_noconnection_till.moc"
