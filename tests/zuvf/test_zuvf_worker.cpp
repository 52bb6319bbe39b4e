// The sync worker as the main window runs it, against the two test servers:
// start-up synchronisation, the send loop woken by "Передати дані", the
// reserve server, the close protocol and the restart after the settings.
// Also run under ThreadSanitizer (scripts/test.sh).
#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QList>
#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <functional>
#include <future>

#include "base/globallink.h"
#include "connectionlimit.h"
#include "dbserver.h"
#include "dbcharset.h"
#include "modal.h"
#include "qseluser.h"
#include "catalogue.h"
#include "journaltables.h"
#include "qsetting.h"
#include "syncfixture.h"
#include "tcprelay.h"
#include "zuvf.h"

using namespace synctest;

namespace {

const char kRed[] = "background-color: #FF3333";
const char kYellow[] = "background-color: #FFFF33";
const char kGreen[] = "background-color: #33FF33";
const char kWaitText[] = "Зачекайте завершення пердачі даних на сервер.";

// What reaches the window, in order, with the lamp and the sale button as
// they were when each event arrived.
class Recorder : public QObject
{
public:
    struct Seen {
        QString what; // "evt:<type>" or "msg<level>:<text>"
        QString lamp;
        bool saleEnabled;
    };
    QList<Seen> seen;

    explicit Recorder(ZUVf *w) : m_w(w) { w->installEventFilter(this); }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == m_w && int(e->type()) >= QEvent::User && int(e->type()) < QEvent::User + 100) {
            QString what;
            if (e->type() == QMessEvent::EventType) {
                auto *m = static_cast<QMessEvent *>(e);
                what = QString("msg%1:%2").arg(int(m->level)).arg(m->text);
            } else {
                what = QString("evt:%1").arg(int(e->type()));
            }
            seen << Seen{what, m_w->findChild<QLabel *>("lb_syncstatus")->styleSheet(),
                         m_w->findChild<QPushButton *>("pb_sale")->isEnabled()};
        }
        return false;
    }
    int indexOf(const QString &what, int from = 0) const
    {
        for (int i = from; i < seen.size(); ++i)
            if (seen[i].what == what)
                return i;
        return -1;
    }
    bool has(const QString &what) const { return indexOf(what) >= 0; }
    int count(const QString &what) const
    {
        int n = 0;
        for (const Seen &s : seen)
            n += s.what == what;
        return n;
    }
    QStringList errors() const
    {
        QStringList out;
        for (const Seen &s : seen)
            if (s.what.startsWith("msg0:") || s.what.startsWith("msg1:"))
                out << s.what;
        return out;
    }

private:
    ZUVf *m_w;
};

// Locks every table the permissions step reads on the global server, so that
// the start-up synchronisation waits in its first step; unlocks at the latest
// when it goes (before the window, so the worker can finish).
class PermissionLock
{
public:
    explicit PermissionLock(Fixture &f) : m_f(f)
    {
        m_locked = f.gexec("LOCK TABLES group_premission WRITE, users WRITE, lst_group WRITE, "
                           "lst_shops_transmit WRITE, lst_permis WRITE");
    }
    ~PermissionLock() { unlock(); }
    bool locked() const { return m_locked; }
    bool unlock()
    {
        if (!m_locked)
            return true;
        m_locked = false;
        return m_f.gexec("UNLOCK TABLES");
    }

private:
    Fixture &m_f;
    bool m_locked = false;
};

// The bounds of the till's global sessions while it lives: connect,
// statement and copy in seconds, the close's grace in milliseconds.
class LinkBounds
{
public:
    explicit LinkBounds(const char *bounds) { qputenv("ZUV_GLOBAL_TIMEOUTS", bounds); }
    ~LinkBounds() { qunsetenv("ZUV_GLOBAL_TIMEOUTS"); }
};

} // namespace

class TestZuvfWorker : public QObject
{
    Q_OBJECT

    // A till for one test: the fixture's databases, its folder, and once
    // started its window with the recorder of what reaches it; held up, the
    // start-up synchronisation waits in its first step until lock->unlock()
    // (at the latest when the till goes, before its window).
    struct Till {
        Fixture f;
        zuvtest::TempAppDir app;
        std::unique_ptr<ZUVf> window;
        std::unique_ptr<Recorder> rec;
        std::unique_ptr<PermissionLock> lock;
        ZUVf &start(bool heldUp = false)
        {
            if (heldUp)
                lock.reset(new PermissionLock(f));
            window.reset(new ZUVf(nullptr, app.path()));
            rec.reset(new Recorder(window.get()));
            return *window;
        }
    };

    // A till with the catalogue on the global server and ZUV.ini of cash
    // desk idKass; null (the test has failed) when that could not be had.
    std::unique_ptr<Till> prepare(unsigned idKass = 7, const std::function<void(qsetting &)> &change = {})
    {
        auto t = std::make_unique<Till>();
        [&] {
            QVERIFY(t->f.initCatalogue());
            QVERIFY(t->app.installCloak());
        }();
        if (!QTest::currentTestFailed())
            configure(*t, idKass, change);
        return QTest::currentTestFailed() ? nullptr : std::move(t);
    }
    // Writes ZUV.ini of a cash desk whose databases are the fixture's.
    static void configure(Till &t, unsigned idKass, const std::function<void(qsetting &)> &change = {})
    {
        qsetting s(nullptr, t.app.path(), nullptr);
        {
            QMutexLocker lock(&s.mutex);
            t.f.pointTill(s, idKass);
            // Only a wake starts a send cycle within a test's time.
            s.kassa.timeSendMs = 600000;
            if (change)
                change(s);
        }
        s.WriteSetting(s.settingsPath);
    }

    static QPushButton *button(ZUVf &w, const char *name) { return w.findChild<QPushButton *>(name); }
    static QString lamp(ZUVf &w) { return w.findChild<QLabel *>("lb_syncstatus")->styleSheet(); }
    // Shows the window and waits for the start-up synchronisation to end well.
    static bool shownGreen(ZUVf &w)
    {
        static_cast<QWidget &>(w).show();
        return QTest::qWaitFor([&] { return lamp(w) == kGreen; }, 60000);
    }

    // Presses "Передати дані" until the local price of goods 1 is `price`. A
    // press while a cycle runs is not remembered, so it may take more than one.
    static bool sendUntilPrice(ZUVf &w, Fixture &f, int price)
    {
        const QString want = QString::number(price);
        for (int i = 0; i < 300; ++i) {
            if (one(f.l(), "SELECT price FROM fgoods WHERE id=1") == want)
                return true;
            if (i % 10 == 0)
                button(w, "pb_send")->click();
            QTest::qWait(100);
        }
        return false;
    }

    // A started relay in front of the global server, or none when it cannot listen.
    static std::unique_ptr<zuvtest::TcpRelay> relayToGlobal(Till &t)
    {
        const zuvtest::ServerInfo gi = t.f.global.serverInfo();
        auto relay = std::make_unique<zuvtest::TcpRelay>(gi.host, gi.port);
        return relay->start() ? std::move(relay) : nullptr;
    }
    // Points the till's global server at the relay, with retries of a
    // failed start-up synchronisation close together (or, without
    // quickRetries, as configured: only a wake starts a send cycle).
    static void throughRelay(Till &t, const zuvtest::TcpRelay &relay, bool quickRetries = true)
    {
        configure(t, 7, [&](qsetting &s) {
            s.mysqlGlobal.priorytyPort = relay.port();
            s.mysqlGlobal.timeoutPrioryty = 2000;
            if (quickRetries)
                s.kassa.timeSendMs = 200;
        });
    }
    // Wakes the send cycle now and then until done() holds, for 30 s at most.
    static void sendUntil(ZUVf &w, const std::function<bool()> &done)
    {
        for (int i = 0; i < 300 && !done(); ++i) {
            if (i % 10 == 0)
                w.SignSend();
            QTest::qWait(100);
        }
    }
    // The sale key brings up the sale's login prompt (cancelled here).
    static bool saleKeyOpens(ZUVf &w)
    {
        bool opened = false;
        zuvtest::modal::onNextOf<QSelUser>([&](QSelUser *login) {
            opened = true;
            QMetaObject::invokeMethod(login, "canc");
        });
        QTest::keyClick(&w, Qt::Key_1);
        return opened;
    }
    // A close the cashier gives: it ends, whatever the server does. The bound
    // is 15 s; the deadline here only guards against a hang.
    static bool closes(Till &t)
    {
        ZUVf &w = *t.window;
        w.close();
        return QTest::qWaitFor([&] { return !w.isVisible() && !w.isWorkerRunning(); }, 30000)
               && t.rec->has("evt:1010");
    }

private slots:
    void startupSyncAndSendButton()
    {
        auto t = prepare();
        if (!t)
            return;
        ZUVf &w = t->start(true);
        QVERIFY(t->lock->locked());
        QVERIFY(w.isWorkerRunning());
        // Connected, then held up in the first step: sale and service wait.
        QTRY_VERIFY_WITH_TIMEOUT(t->rec->has("evt:1021"), 60000);
        QVERIFY(!button(w, "pb_sale")->isEnabled());
        QVERIFY(!button(w, "pb_slujb_op")->isEnabled());
        QVERIFY(button(w, "pb_send")->isEnabled());
        QCOMPARE(lamp(w), QString(kRed));
        QVERIFY(t->lock->unlock());

        QTRY_COMPARE_WITH_TIMEOUT(lamp(w), QString(kGreen), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(t->rec->has("evt:1024"), 10000);
        QVERIFY2(t->rec->errors().isEmpty(), qPrintable(t->rec->errors().join('\n')));
        QCOMPARE(t->rec->seen.first().what, QString("evt:1020"));
        QCOMPARE(t->rec->seen.at(1).what, QString("msg2: 0/7"));
        const int ready = t->rec->indexOf("evt:1022");
        const int complete = t->rec->indexOf("evt:1023");
        const int finished = t->rec->indexOf("evt:1024");
        QVERIFY(ready > 0 && ready < complete && complete < finished);
        // Red until sale is possible, yellow until complete, then green.
        QCOMPARE(t->rec->seen.at(ready).lamp, QString(kRed));
        QCOMPARE(t->rec->seen.at(ready + 1).lamp, QString(kYellow));
        QCOMPARE(t->rec->seen.at(complete + 1).lamp, QString(kGreen));
        QVERIFY(!t->rec->seen.at(ready).saleEnabled);
        QVERIFY(button(w, "pb_sale")->isEnabled());
        QVERIFY(button(w, "pb_slujb_op")->isEnabled());

        // The local database holds the cash desk's catalogue.
        QCOMPARE(rows(t->f.l(), "SELECT id FROM fgoods ORDER BY id"), QStringList({"1", "2", "3"}));
        QCOMPARE(one(t->f.l(), "SELECT id FROM fkassa"), QString("7"));
        QCOMPARE(one(t->f.l(), "SELECT COUNT(*) FROM users"), QString("2"));
        QCOMPARE(one(t->f.l(), "SELECT price FROM fgoods WHERE id=1"), QString("2599"));

        // A new price reaches the till when "Передати дані" wakes the send loop.
        QVERIFY(t->f.gexec("UPDATE goods SET price=2777 WHERE id=1"));
        QVERIFY(sendUntilPrice(w, t->f, 2777));
        QVERIFY(w.isWorkerRunning());

        // No shift open: the window waits for the worker and then closes.
        static_cast<QWidget &>(w).show();
        QVERIFY(!w.close());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 60000);
        QVERIFY(!w.isWorkerRunning());
        QVERIFY(t->rec->has("evt:1010"));
        QVERIFY(t->rec->has(QString("msg1:") + kWaitText));
        QVERIFY2(t->rec->errors() == QStringList({QString("msg1:") + kWaitText}), qPrintable(t->rec->errors().join('\n')));
    }

    void sendLoopUsesTheReserve()
    {
        const int closed = zuvtest::closedPort();
        QVERIFY(closed > 0);
        auto t = prepare(7, [&](qsetting &s) {
            s.mysqlGlobal.rezervIp = s.mysqlGlobal.priorytyIp;
            s.mysqlGlobal.rezervPort = s.mysqlGlobal.priorytyPort;
            s.mysqlGlobal.timeoutRezerv = 2000;
            s.mysqlGlobal.priorytyIp = "127.0.0.1";
            s.mysqlGlobal.priorytyPort = closed;
        });
        if (!t)
            return;

        ZUVf &w = t->start();
        QTRY_COMPARE_WITH_TIMEOUT(lamp(w), QString(kGreen), 60000);
        QVERIFY(t->f.gexec("UPDATE goods SET price=3111 WHERE id=1"));
        QVERIFY(sendUntilPrice(w, t->f, 3111));
        QVERIFY2(t->rec->errors().isEmpty(), qPrintable(t->rec->errors().join('\n')));
    }

    // A failed start-up synchronisation says so once, lets the cashier sell
    // with what the till holds and is tried again at the send interval (each
    // retry only on the status line) until it succeeds.
    void failedStartupSyncIsRetried()
    {
        zuvtest::modal::Recorder boxes; // outlives the window
        // A cash desk the server does not know yet.
        auto t = prepare(99, [](qsetting &s) { s.kassa.timeSendMs = 200; });
        if (!t)
            return;

        ZUVf &w = t->start();
        QTRY_VERIFY_WITH_TIMEOUT(t->rec->has("evt:1024"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(boxes.texts().contains("Каса не знайдена на сервері!"), 10000);
        QVERIFY(w.isWorkerRunning());
        QVERIFY(!t->rec->has("evt:1022"));
        QCOMPARE(lamp(w), QString(kRed));
        QVERIFY(button(w, "pb_sale")->isEnabled());
        QVERIFY(button(w, "pb_slujb_op")->isEnabled());
        // Retries report on the status line only.
        QTRY_VERIFY_WITH_TIMEOUT(t->rec->count("msg1:Каса не знайдена на сервері!") >= 2, 30000);
        QCOMPARE(boxes.texts().count("Каса не знайдена на сервері!"), 1);
        QCOMPARE(t->rec->count("evt:1020"), 1);

        QVERIFY(t->f.gexec("INSERT INTO kassa(id,id_shop,block) VALUES (99,1,0)"));
        QTRY_COMPARE_WITH_TIMEOUT(lamp(w), QString(kGreen), 60000);
        QCOMPARE(rows(t->f.l(), "SELECT id FROM fgoods ORDER BY id"), QStringList({"1", "2", "3"}));
        QCOMPARE(one(t->f.l(), "SELECT id FROM fkassa"), QString("99"));
        QVERIFY(w.isWorkerRunning());

        // The send loop runs now: a new price arrives.
        QVERIFY(t->f.gexec("UPDATE goods SET price=2888 WHERE id=1"));
        QVERIFY(sendUntilPrice(w, t->f, 2888));
        static_cast<QWidget &>(w).show();
        QVERIFY(!w.close());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isWorkerRunning() && !w.isVisible(), 60000);
    }

    // The global server goes away before a new till's start-up
    // synchronisation and comes back: the retry copies everything.
    void globalServerBackAfterOutage()
    {
        zuvtest::modal::Recorder boxes; // outlives the window
        auto t = prepare();
        if (!t)
            return;
        const auto relay = relayToGlobal(*t);
        QVERIFY(relay);
        relay->stop();
        configure(*t, 7, [&](qsetting &s) {
            s.mysqlGlobal.priorytyPort = relay->port();
            s.mysqlGlobal.timeoutPrioryty = 500;
            s.kassa.timeSendMs = 200;
        });

        ZUVf &w = t->start();
        QTRY_VERIFY_WITH_TIMEOUT(t->rec->has("evt:1024"), 60000);
        QVERIFY(!t->rec->has("evt:1021"));
        QVERIFY(w.isWorkerRunning());
        QCOMPARE(lamp(w), QString(kRed));
        QCOMPARE(one(t->f.l(), "SELECT COUNT(*) FROM fgoods"), QString("0"));

        // Each retry says what happened on the status line.
        const QString refused = QString("Немає з'єднання з глобальним сервером.\nСервер 127.0.0.1:%1 відмовив у "
                                        "з'єднанні.").arg(relay->port());
        QLabel *status = w.findChild<QLabel *>("lb_statbar");
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), refused, 60000);

        QVERIFY(relay->start());
        QTRY_COMPARE_WITH_TIMEOUT(lamp(w), QString(kGreen), 60000);
        QCOMPARE(rows(t->f.l(), "SELECT id FROM fgoods ORDER BY id"), QStringList({"1", "2", "3"}));
        QVERIFY(one(t->f.l(), "SELECT COUNT(*) FROM ftax").toInt() > 0);
        QVERIFY(one(t->f.l(), "SELECT COUNT(*) FROM fclients").toInt() > 0);
        QCOMPARE(one(t->f.l(), "SELECT id FROM fkassa"), QString("7"));
        // Gone again: the send loop says the same.
        status->clear();
        relay->stop();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), refused, 60000);
        QVERIFY(!w.close());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isWorkerRunning(), 60000);
    }

    // A session the server refuses (here its login's password changed) is
    // tried again only after a pause of 5 s: two rounds more take 10 s at
    // least, however slow the machine, where a shorter pause or none would
    // fit them in less.
    void refusedSessionPausesTheSendLoop()
    {
        auto t = prepare();
        if (!t)
            return;
        const auto relay = relayToGlobal(*t);
        QVERIFY(relay);
        zuvtest::LimitedLogin login(t->f.global);
        QVERIFY2(login.error().isEmpty(), qPrintable(login.error()));
        configure(*t, 7, [&](qsetting &s) {
            s.mysqlGlobal.priorytyPort = relay->port();
            s.mysqlGlobal.timeoutPrioryty = 2000;
            s.mysqlGlobal.login = login.login().user;
            s.mysqlGlobal.password = login.login().password;
            s.kassa.timeSendMs = 200;
        });
        ZUVf &w = t->start();
        QVERIFY2(shownGreen(w), qPrintable(lamp(w)));

        QVERIFY(t->f.gexec(QString("ALTER USER '%1'@'%' IDENTIFIED BY 'changed'").arg(login.login().user)));
        QLabel *status = w.findChild<QLabel *>("lb_statbar");
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Немає з'єднання з глобальним сервером."), 60000);
        // Each round reaches the server once: its session's login.
        const int from = relay->accepted();
        QElapsedTimer rounds;
        rounds.start();
        QTRY_VERIFY_WITH_TIMEOUT(relay->accepted() >= from + 2, 60000);
        QVERIFY2(rounds.elapsed() >= 9000, qPrintable(QString("two rounds in %1 ms").arg(rounds.elapsed())));
        QVERIFY(closes(*t));
    }

    // A till whose login its global server refuses round after round (a
    // password changed on the server, not yet in the till), on a server set
    // to count connections broken off before their login against the
    // client's address and to block it (no --skip-name-resolve,
    // max_connect_errors 3): every connect of the till is a login, which the
    // server never counts, so the office beside it (the same address) still
    // gets in, and so does the till once the password is put right. An
    // address the server blocked all the same (another program's connects
    // there) is told as blocked, by the till and by the office, until the
    // server's administrator unblocks it.
    void refusedLoginNeverBlocksTheAddress()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        zuvtest::DbServer own(QStringLiteral(ZUV_SOURCE_DIR "/scripts/dbserver.sh"), dir.filePath("db"));
        own.blockAfterConnectErrors(3);
        QVERIFY2(own.start(), qPrintable(own.error()));
        // The server sees the till and the office at 127.0.0.2; its
        // administrator works from 127.0.0.1, which it never blocks.
        const zuvtest::ServerInfo admin{"127.0.0.1", own.port(), "zuv", "zuv"};
        const QString name = "blocked_chain";
        const auto drop = qScopeGuard([] {
            for (const char *n : {"chain_admin", "chain_office"})
                QSqlDatabase::removeDatabase(n);
        });
        {
            QSqlDatabase db = zuvtest::openConnection(admin, QString(), "chain_admin");
            QVERIFY(db.isOpen());
            QSqlQuery q(db);
            for (const QString &st : {"CREATE DATABASE " + name + " CHARACTER SET utf8mb4",
                                      QString("CREATE USER 'till'@'127.0.0.2' IDENTIFIED BY 'new'"),
                                      QString("CREATE USER 'office'@'127.0.0.2' IDENTIFIED BY 'office'"),
                                      "GRANT ALL ON " + name + ".* TO 'till'@'127.0.0.2', 'office'@'127.0.0.2'",
                                      "USE " + name})
                QVERIFY2(q.exec(st), qPrintable(st + ": " + q.lastError().text()));
            QVERIFY(synctest::makeGlobal(db, catalogueSql()));
        }
        zuvtest::TcpRelay relay("127.0.0.1", own.port());
        QVERIFY(relay.start());
        relay.setSource(QHostAddress("127.0.0.2"));
        // What waits on the relay runs beside this thread, whose event loop
        // the relay runs in.
        const auto beside = [](auto f) {
            auto done = std::async(std::launch::async, f);
            while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
                QTest::qWait(10);
            return done.get();
        };
        const int port = relay.port();
        // The office beside the till: a login from the same address.
        const auto officeLogin = [&](QString *error) {
            return beside([&] {
                bool in = false;
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "chain_office");
                    db.setHostName("127.0.0.1");
                    db.setPort(port);
                    db.setDatabaseName(name);
                    db.setUserName("office");
                    db.setPassword("office");
                    in = DbCharset::open(db, error);
                    db.close();
                }
                QSqlDatabase::removeDatabase("chain_office");
                return in;
            });
        };

        // The office logs in first: the server looks the address's name up
        // once (which may take it seconds) and keeps it.
        QString error;
        QVERIFY2(officeLogin(&error), qPrintable(error));

        zuvtest::modal::Recorder boxes; // outlives the window
        auto t = prepare(7, [&](qsetting &s) {
            s.mysqlGlobal.priorytyIp = "127.0.0.1";
            s.mysqlGlobal.priorytyPort = port;
            s.mysqlGlobal.nameBase = name;
            s.mysqlGlobal.login = "till";
            s.mysqlGlobal.password = "old";
            s.kassa.timeSendMs = 200;
        });
        if (!t)
            return;
        ZUVf &w = t->start();
        static_cast<QWidget &>(w).show();
        QLabel *status = w.findChild<QLabel *>("lb_statbar");
        // Rounds well past the server's 3, each refused and told as such.
        QTRY_VERIFY_WITH_TIMEOUT(relay.accepted() >= 12, 60000);
        const QString server = QString("127.0.0.1:%1").arg(port);
        const QString refused = QString("Немає з'єднання з глобальним сервером.\nСервер %1 не прийняв користувача «till» "
                                        "або його пароль: перевірте логін і пароль (група F_MYSQL_GLOBAL у ZUV.ini).")
                                    .arg(server);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), refused, 10000);
        QCOMPARE(boxes.texts(), QStringList{refused});
        QVERIFY2(officeLogin(&error), qPrintable(error));

        // The password put right on the server: the till's next try gets in.
        QVERIFY(zuvtest::rowsOf(QSqlDatabase::database("chain_admin"),
                                "ALTER USER 'till'@'127.0.0.2' IDENTIFIED BY 'old'").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(lamp(w), QString(kGreen), 60000);

        // Connects broken off after the server's first word, by another
        // program at the till's address: the server blocks it. Each round of
        // the till says so in words, and the office's login too, until FLUSH
        // HOSTS.
        const auto brokenOff = [&] {
            return beside([port] {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(quint16(port));
                ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
                char first[256] = {};
                const bool made = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
                const ssize_t got = made ? ::read(fd, first, sizeof first - 1) : -1;
                ::close(fd);
                return got > 0 ? QByteArray(first, int(got)) : QByteArray();
            });
        };
        bool blockedNow = false;
        for (int i = 0; i < 40 && !blockedNow; ++i)
            blockedNow = brokenOff().contains("is blocked because of many connection errors");
        QVERIFY(blockedNow);
        QVERIFY(!officeLogin(&error));
        const QString blocked = QString("Сервер %1 заблокував адресу цього комп'ютера після помилок з'єднання: доки "
                                        "адміністратор сервера не зніме блокування командою FLUSH HOSTS (або "
                                        "mariadb-admin flush-hosts), звідси не ввійде жоден користувач.")
                                    .arg(server);
        QCOMPARE(error, blocked);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), "Немає з'єднання з глобальним сервером.\n" + blocked
                                                      + "\nДані каси залишаються на ній і підуть на сервер з "
                                                        "наступною спробою.",
                                  10000);
        QVERIFY(zuvtest::rowsOf(QSqlDatabase::database("chain_admin"), "FLUSH HOSTS").isEmpty());
        QVERIFY2(officeLogin(&error), qPrintable(error));
        QVERIFY(closes(*t));
    }

    void closeWithAnOpenShift()
    {
        auto t = prepare();
        if (!t)
            return;
        ZUVf &w = t->start();
        QVERIFY2(shownGreen(w), qPrintable(lamp(w)));
        QVERIFY(t->f.lexec("INSERT INTO fz_zvit(id_zzvit,id_user,data_time) VALUES (5,1,0)"));

        zuvtest::modal::Seen box;
        zuvtest::modal::answer(QMessageBox::Cancel, &box);
        QVERIFY(!w.close());
        QCOMPARE(box.title, QString("Закрити?"));
        QCOMPARE(box.text, QString("Зміна не закрита.\nВийти з програми без закриття зміни?"));
        // Cancelled: window and worker go on, and a wake still works; after
        // that full round of the worker a stop it was wrongly given would show.
        QVERIFY(w.isVisible());
        QVERIFY(w.isWorkerRunning());
        QVERIFY(t->f.gexec("UPDATE goods SET price=2888 WHERE id=1"));
        QVERIFY(sendUntilPrice(w, t->f, 2888));
        QVERIFY(w.isVisible());
        QVERIFY(w.isWorkerRunning());
        QVERIFY(!t->rec->has(QString("msg1:") + kWaitText));

        box = zuvtest::modal::Seen();
        zuvtest::modal::answer(QMessageBox::Yes, &box);
        QVERIFY(!w.close());
        QCOMPARE(box.title, QString("Закрити?"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 60000);
        QVERIFY(!w.isWorkerRunning());
        QVERIFY(t->rec->has("evt:1010"));
    }

    void closeDuringStartupSync()
    {
        auto t = prepare();
        if (!t)
            return;
        ZUVf &w = t->start(true);
        QVERIFY(t->lock->locked());
        static_cast<QWidget &>(w).show();
        QTRY_VERIFY_WITH_TIMEOUT(t->rec->has("evt:1021"), 60000);
        // Refused: the synchronisation stops at its next stop test.
        QVERIFY(!w.close());
        QVERIFY(t->lock->unlock());
        // It ends without the send loop, and the close goes on.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 60000);
        QVERIFY(!w.isWorkerRunning());
        QVERIFY(t->rec->has("evt:1010"));
        QVERIFY(!t->rec->has("evt:1022"));
        QVERIFY(t->rec->has(QString("msg1:") + kWaitText));
        QCOMPARE(lamp(w), QString(kRed));
    }

    void restartAfterSettingsAskedForResync()
    {
        auto t = prepare();
        if (!t)
            return;
        ZUVf &w = t->start();
        QVERIFY2(shownGreen(w), qPrintable(lamp(w)));
        // Rows only a full copy removes.
        QVERIFY(t->f.lexec("INSERT INTO fgoods(id,name,price) VALUES (9999,'junk',1)"));
        const int before = t->rec->seen.size();

        {
            QMutexLocker lock(&w.settings()->mutex);
            w.settings()->resync = true;
        }
        w.settingsResult(2);
        QCOMPARE(lamp(w), QString(kRed));
        // Sale and service off, " 0/7" in the status line.
        QTRY_VERIFY_WITH_TIMEOUT(t->rec->indexOf("msg2: 0/7", before) >= 0, 5000);
        const int started = t->rec->indexOf("evt:1020", before);
        QVERIFY(started >= 0 && started < t->rec->indexOf("msg2: 0/7", before));
        QVERIFY(!t->rec->seen.at(t->rec->indexOf("msg2: 0/7", before)).saleEnabled);

        // The worker stops, the window does not close: the tables are dropped
        // and the synchronisation runs again.
        QTRY_VERIFY_WITH_TIMEOUT(t->rec->indexOf("evt:1010", before) >= 0, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(lamp(w), QString(kGreen), 60000);
        QVERIFY(w.isVisible());
        QVERIFY(w.isWorkerRunning());
        QCOMPARE(rows(t->f.l(), "SELECT id FROM fgoods ORDER BY id"), QStringList({"1", "2", "3"}));
        QVERIFY2(t->rec->errors().isEmpty(), qPrintable(t->rec->errors().join('\n')));
        // Nothing read the till's tables while they were gone: the log names
        // no fault.
        QFile log(t->app.filePath("zuvf.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList faults = QString::fromUtf8(log.readAll()).split('\n').filter(QRegularExpression("^CRITICAL"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));

        QVERIFY(!w.close());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 60000);
    }

    // A till whose own database refuses its login: the start says so in one
    // box, however many of its steps asked for the database; each retry on
    // the status line.
    void refusedLocalLoginToldOnce()
    {
        zuvtest::modal::Recorder boxes; // outlives the window
        auto t = prepare(7, [](qsetting &s) {
            s.mysqlLocal.password = "not-the-password";
            s.kassa.timeSendMs = 200;
        });
        if (!t)
            return;
        ZUVf &w = t->start();
        static_cast<QWidget &>(w).show();
        const QString refused = "Помилка з'єднання з локальною БД\n";
        const auto toldAt = [&](const QString &level) {
            int n = 0;
            for (const Recorder::Seen &seen : t->rec->seen)
                n += seen.what.startsWith(level + refused);
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(toldAt("msg1:") >= 2, 60000);
        QCOMPARE(toldAt("msg0:"), 1);
        QCOMPARE(boxes.texts().filter(QRegularExpression("^" + refused)).size(), 1);
        QVERIFY(closes(*t));
    }

    // A till that counts its first start-up from the process's start, as
    // the program does, and lives past the start-up's bound: a later start
    // of the worker (a full copy asked in the settings, a first cash-desk
    // id given) has the same bound from its own start. The copy ends green
    // with the whole catalogue, and no server is said to be slow.
    void laterStartHasItsOwnDeadline_data()
    {
        QTest::addColumn<bool>("firstId");
        QTest::newRow("full copy asked") << false;
        QTest::newRow("first cash-desk id given") << true;
    }
    void laterStartHasItsOwnDeadline()
    {
        QFETCH(bool, firstId);
        LinkBounds bounds("1,4,4,500"); // a deadline of 5 s
        const auto fromAttempt = qScopeGuard([] { zuvlink::countFromAttemptStart(); });
        auto t = prepare(firstId ? 0 : 7);
        if (!t)
            return;
        // The process has lived past the deadline whatever the machine's pace.
        QTest::qSleep(5100);
        QVERIFY(zuvlink::countFromProcessStart());
        ZUVf &w = t->start();
        static_cast<QWidget &>(w).show();
        const QString late = "msg1:Синхронізацію при запуску не завершено за 5 с";
        if (firstId) {
            QVERIFY(!w.isWorkerRunning());
            QMutexLocker lock(&w.settings()->mutex);
            w.settings()->kassa.idkass = 7;
        } else {
            // The till's own first start-up: past its deadline before it
            // asked anything, told so, and the sale comes on.
            QTRY_VERIFY_WITH_TIMEOUT(t->rec->has("evt:1024"), 60000);
            QVERIFY(button(w, "pb_sale")->isEnabled());
            QCOMPARE(t->rec->errors(), QStringList{late + ": до сервера ще не зверталися. Каса продає з того, що вже "
                                                          "має; решту буде взято наступною спробою."});
        }
        const int before = t->rec->seen.size();
        {
            QMutexLocker lock(&w.settings()->mutex);
            w.settings()->resync = true;
        }
        w.settingsResult(2);
        QTRY_COMPARE_WITH_TIMEOUT(lamp(w), QString(kGreen), 60000);
        QCOMPARE(rows(t->f.l(), "SELECT id FROM fgoods ORDER BY id"), QStringList({"1", "2", "3"}));
        QCOMPARE(one(t->f.l(), "SELECT id FROM fkassa"), QString("7"));
        for (int i = before; i < t->rec->seen.size(); ++i) {
            const QString &what = t->rec->seen[i].what;
            QVERIFY2(!what.startsWith("msg0:") && !what.startsWith("msg1:"), qPrintable(what));
        }
        QVERIFY(closes(*t));
    }

    // Cycles without pause, wakes from the window all the while, then a close:
    // the hand-over the thread checker looks at.
    void busyLoopStopsCleanly()
    {
        auto t = prepare(7, [](qsetting &s) { s.kassa.timeSendMs = 0; });
        if (!t)
            return;
        ZUVf &w = t->start();
        QVERIFY2(shownGreen(w), qPrintable(lamp(w)));
        QVERIFY(t->f.gexec("UPDATE goods SET price=3222 WHERE id=1"));
        for (int i = 0; i < 200 && one(t->f.l(), "SELECT price FROM fgoods WHERE id=1") != "3222"; ++i) {
            w.SignSend();
            QTest::qWait(50);
        }
        QCOMPARE(one(t->f.l(), "SELECT price FROM fgoods WHERE id=1"), QString("3222"));
        QVERIFY(!w.close());
        // A second request while the worker stops changes nothing.
        w.close();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 60000);
        QVERIFY(!w.isWorkerRunning());
        // The worker may have ended between the two requests; the window then
        // closes at once and its last event arrives after.
        QTRY_COMPARE_WITH_TIMEOUT(t->rec->count("evt:1010"), 1, 10000);
    }

    // A global server that takes the connection and never greets: the
    // start-up synchronisation ends as with no server, the cashier sells from
    // the local copy, and once the server answers the retry copies all.
    void silentServerAtStartUp()
    {
        LinkBounds bounds("2,3,3,500");
        zuvtest::modal::Recorder boxes; // outlives the window
        auto t = prepare();
        if (!t)
            return;
        const auto relay = relayToGlobal(*t);
        QVERIFY(relay);
        relay->setSilent(true);
        throughRelay(*t, *relay);

        ZUVf &w = t->start();
        static_cast<QWidget &>(w).show();
        QTRY_VERIFY_WITH_TIMEOUT(t->rec->has("evt:1024"), 60000);
        QVERIFY(relay->silentAccepted() >= 1);
        QVERIFY(!t->rec->has("evt:1021"));
        QVERIFY(saleKeyOpens(w));

        relay->resume();
        QTRY_COMPARE_WITH_TIMEOUT(lamp(w), QString(kGreen), 60000);
        QCOMPARE(rows(t->f.l(), "SELECT id FROM fgoods ORDER BY id"), QStringList({"1", "2", "3"}));
        QVERIFY(closes(*t));
    }

    // The server stops answering in the middle of the start-up copy: the copy
    // ends at its bound as with no server and the cashier sells; or the
    // cashier closes, with a copy bound far beyond any test, and the close
    // ends all the same.
    void frozenStartupCopy_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("copy ends at its bound") << false;
        QTest::newRow("close while frozen") << true;
    }
    void frozenStartupCopy()
    {
        QFETCH(bool, close);
        LinkBounds bounds(close ? "3,600,600,500" : "3,3,3,500");
        zuvtest::modal::Recorder boxes; // outlives the window
        auto t = prepare();
        if (!t)
            return;
        const auto relay = relayToGlobal(*t);
        QVERIFY(relay);
        relay->freezeOn("FROM slujb_op");
        throughRelay(*t, *relay);

        ZUVf &w = t->start();
        static_cast<QWidget &>(w).show();
        QTRY_VERIFY_WITH_TIMEOUT(relay->frozen() == 1, 60000);
        if (close) {
            QVERIFY(closes(*t));
            QVERIFY(!t->rec->has("evt:1022"));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(t->rec->has("evt:1024"), 60000);
        QVERIFY(!t->rec->has("evt:1022"));
        QCOMPARE(lamp(w), QString(kRed));
        QVERIFY(saleKeyOpens(w));
        relay->resume();
        QTRY_COMPARE_WITH_TIMEOUT(lamp(w), QString(kGreen), 60000);
        QVERIFY(closes(*t));
    }

    // A server that lets the login through and then hangs or trickles its
    // bytes (each well within the read bound): the start-up synchronisation's
    // attempt ends at its first time-out as with no server, told once; the
    // sale button comes on and the till sells from its local copy. After
    // that time-out the attempt opens no session and reconnects none, and
    // the close still ends.
    void startupEndsAtItsFirstTimeOut_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("at");
        QTest::addColumn<QString>("told"); // the box's text begins so (%1: the relay's port)
        const QString noAnswer = "Немає з'єднання з глобальним сервером.\n"
                                 "Сервер 127.0.0.1:%1 прийняв з'єднання, але не відповів вчасно.";
        const QString copyFailed = "Помилка запиту:\n"; // the read of slujb_op, in words
        QTest::newRow("SET NAMES") << "freeze" << QByteArray("SET NAMES") << noAnswer;
        QTest::newRow("every first statement") << "freeze each" << QByteArray("SET NAMES") << noAnswer;
        QTest::newRow("database choice") << "commands" << QByteArray() << noAnswer;
        QTest::newRow("in the copy") << "freeze" << QByteArray("FROM slujb_op") << copyFailed;
        QTest::newRow("greeting trickled") << "trickle" << QByteArray() << noAnswer;
        QTest::newRow("answer in the copy trickled") << "trickle" << QByteArray("FROM slujb_op") << copyFailed;
    }
    void startupEndsAtItsFirstTimeOut()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, at);
        QFETCH(QString, told);
        // In the copy the cards beside it are in first (held up in the first
        // step meanwhile): all the sessions before the fault are open then.
        const bool inCopy = !at.isEmpty() && at != "SET NAMES";
        // The start-up's deadline (connect + copy) well beyond the copy's
        // own bound there: the wait for the cards may take seconds on a
        // busy machine, and the deadline would then end the attempt first.
        LinkBounds bounds(inCopy ? "20,3,3,500" : "2,3,3,500");
        zuvtest::modal::Recorder boxes; // outlives the window
        auto t = prepare();
        if (!t)
            return;
        const auto relay = relayToGlobal(*t);
        QVERIFY(relay);
        throughRelay(*t, *relay, false); // no retry within the test
        if (fault == "freeze")
            relay->freezeOn(at);
        else if (fault == "freeze each")
            relay->freezeEachOn(at);
        else if (fault == "commands")
            relay->freezeCommands();
        else
            relay->trickle(at, 500);
        ZUVf &w = t->start(inCopy);
        static_cast<QWidget &>(w).show();
        if (inCopy) {
            QTRY_VERIFY_WITH_TIMEOUT(one(t->f.l(), "SELECT COUNT(*) FROM fclients") != "0", 30000);
            QVERIFY(t->lock->unlock());
        }
        const bool trickles = fault == "trickle";
        QTRY_VERIFY_WITH_TIMEOUT(trickles ? relay->trickled() > 0 : relay->frozen() >= 1, 60000);
        const int sessions = relay->accepted();
        QTRY_VERIFY_WITH_TIMEOUT(t->rec->has("evt:1024"), 60000);
        QVERIFY(!t->rec->has("evt:1022"));
        QCOMPARE(relay->accepted(), sessions);
        if (trickles) // the statement ended with bytes still coming
            QTRY_COMPARE(relay->cutShort(), 1);
        else
            QCOMPARE(relay->frozen(), 1);
        QCOMPARE(lamp(w), QString(kRed));
        QVERIFY(button(w, "pb_sale")->isEnabled());
        QVERIFY(saleKeyOpens(w));
        QTRY_COMPARE(boxes.texts().size(), 1);
        if (told.contains("%1"))
            told = told.arg(relay->port());
        const QString box = boxes.texts().first();
        QVERIFY2(box.startsWith(told), qPrintable(box));
        QVERIFY(closes(*t));
        QCOMPARE(relay->accepted(), sessions);
        if (inCopy) { // a read cut short: told in words, the statement in the till's log
            QVERIFY2(box.contains("Дані не прочитано") && !zuvtest::hasLatin(box), qPrintable(box));
            QFile log(t->app.filePath("zuvf.log"));
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(QString::fromUtf8(log.readAll()).contains("SELECT id,plus_minus,name FROM slujb_op"));
        }
    }

    // A server that answers every statement in time but slowly (3 to 8 s
    // each): the start-up ends at its deadline, one connect and one copy
    // statement from its start, and the sale opens on the local copy, each
    // of its tables whole, old or new. A later round takes up the copy with
    // the server still slow, and the receipt waiting meanwhile goes up once.
    void slowServerAtStartUp()
    {
        LinkBounds bounds("2,10,10,500");
        const qint64 deadlineMs = 12000;
        zuvtest::modal::Recorder boxes; // outlives the window
        auto t = prepare();
        if (!t)
            return;
        const auto relay = relayToGlobal(*t);
        QVERIFY(relay);
        QVERIFY(t->f.gexec("INSERT INTO type_check(id,name) VALUES (3,'Оплата')"));
        throughRelay(*t, *relay);
        QVERIFY2(shownGreen(t->start()), qPrintable(lamp(*t->window)));
        QVERIFY(closes(*t));

        // The office changes the catalogue; a receipt waits for upload.
        const QString catalogue = "SELECT 'g',id,name,price FROM fgoods UNION ALL "
                                  "SELECT 'p',id_goods,priority,price FROM fprices ORDER BY 1,2,3";
        const QStringList before = rows(t->f.l(), catalogue);
        QVERIFY(t->f.gexec("UPDATE goods SET name=CONCAT(name,' (новий)');\nUPDATE prices SET price=price+1"));
        QVERIFY(t->f.lexec("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,summa,data_time,isSend) "
                           "VALUES (1,1,0,2,3,100,'2026-12-01 10:00:00',0)"));
        relay->delayCommands(3000, 8000);
        QElapsedTimer since;
        since.start();
        ZUVf &w = t->start();
        static_cast<QWidget &>(w).show();
        QTRY_VERIFY_WITH_TIMEOUT(t->rec->has("evt:1024"), 60000);
        const qint64 opened = since.elapsed();
        // Its deadline, and the local work and the window's turn after it.
        QVERIFY2(opened < deadlineMs + 10000, qPrintable(QString::number(opened)));
        QVERIFY(relay->delayed() > 0);
        QVERIFY(!t->rec->has("evt:1023"));
        QVERIFY(button(w, "pb_sale")->isEnabled());
        QVERIFY(saleKeyOpens(w));
        const QString told = "msg1:Синхронізацію при запуску не завершено за 12 с";
        QTRY_VERIFY(std::any_of(t->rec->seen.begin(), t->rec->seen.end(),
                                [&](const Recorder::Seen &e) { return e.what.startsWith(told); }));
        // The sessions the till cut at its deadline are told as that, once:
        // not as a server that lost them, nor a statement that failed.
        QStringList problems;
        for (const Recorder::Seen &e : t->rec->seen)
            if (e.what.startsWith("msg0:") || e.what.startsWith("msg1:"))
                problems << e.what;
        QVERIFY2(problems.size() == 1 && problems.first().startsWith(told), qPrintable(problems.join("\n---\n")));
        QFile log(t->app.filePath("zuvf.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(told.mid(5)));
        const QStringList meanwhile = rows(t->f.l(), catalogue);

        // A later round completes the copy while the server is still slow,
        // whatever the start-up's deadline.
        // (Some 60 commands, well past the deadline at this pace.)
        relay->delayCommands(600, 900);
        QTRY_COMPARE_WITH_TIMEOUT(lamp(w), QString(kGreen), 180000);
        relay->resume();
        const QStringList after = rows(t->f.l(), catalogue);
        QVERIFY(after != before);
        // The goods and their prices are copied in one step: both old or both new.
        QVERIFY(meanwhile == before || meanwhile == after);
        // Every goods item once, each under its new name.
        QCOMPARE(one(t->f.l(), "SELECT COUNT(*) FROM fgoods WHERE name NOT LIKE '% (новий)'"), QString("0"));
        QCOMPARE(after.filter(QRegularExpression("^g\\|")).size(), before.filter(QRegularExpression("^g\\|")).size());
        sendUntil(w, [&] { return one(t->f.l(), "SELECT COUNT(*) FROM fcheks WHERE isSend<>1") == "0"; });
        QCOMPARE(rows(t->f.g(), "SELECT id_chek,COUNT(*) FROM cheks WHERE id_kass=7 GROUP BY id_chek"),
                 QStringList({"1|1"}));
        QVERIFY(closes(*t));
    }

    // The server stops answering in the middle of an upload, with a statement
    // bound far beyond any test: the close ends all the same, and once the
    // server answers again every receipt is on it exactly once, whether the
    // frozen statement never reached it or its COMMIT did and only the
    // answer was lost.
    void frozenUpload_data()
    {
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QString>("onServerAtClose");
        QTest::newRow("receipts swallowed") << QByteArray("INSERT INTO cheks") << false << "0";
        QTest::newRow("answer to COMMIT lost") << QByteArray("COMMIT") << true << "3";
    }
    void frozenUpload()
    {
        QFETCH(QByteArray, needle);
        QFETCH(bool, forward);
        QFETCH(QString, onServerAtClose);
        LinkBounds bounds("3,600,600,1000");
        zuvtest::modal::Recorder boxes; // outlives the window
        auto t = prepare();
        if (!t)
            return;
        const auto relay = relayToGlobal(*t);
        QVERIFY(relay);
        // Receipts of payment records only.
        QVERIFY(t->f.gexec("INSERT INTO type_check(id,name) VALUES (3,'Оплата')"));
        throughRelay(*t, *relay, false); // only a wake starts a send cycle

        ZUVf &w = t->start();
        QVERIFY2(shownGreen(w), qPrintable(lamp(w)));
        relay->freezeOn(needle, forward);
        QVERIFY(t->f.lexec("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,summa,data_time,isSend) "
                           "VALUES (1,1,0,2,3,100,'2026-12-01 10:00:00',0),(1,2,0,2,3,200,'2026-12-01 10:01:00',0),"
                           "(1,3,0,2,3,300,'2026-12-01 10:02:00',0)"));
        sendUntil(w, [&] { return relay->frozen() != 0; });
        QCOMPARE(relay->frozen(), 1);
        QVERIFY(closes(*t));
        // The cut upload told its failure to the log and the status line: no
        // box held the close.
        QVERIFY(!t->rec->errors().filter(QRegularExpression("^msg0:")).isEmpty());
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
        const QString onServer = "SELECT COUNT(*) FROM cheks WHERE id_kass=7";
        QCOMPARE(one(t->f.g(), onServer), onServerAtClose);
        QCOMPARE(one(t->f.l(), "SELECT COUNT(*) FROM fcheks WHERE isSend=0"), QString("3"));

        // The server answers again: the next start uploads what is missing.
        relay->resume();
        ZUVf &again = t->start();
        QVERIFY2(shownGreen(again), qPrintable(lamp(again)));
        const QString unsent = "SELECT COUNT(*) FROM fcheks WHERE isSend<>1";
        sendUntil(again, [&] { return one(t->f.l(), unsent) == "0"; });
        QCOMPARE(one(t->f.l(), unsent), QString("0"));
        QCOMPARE(rows(t->f.g(), "SELECT id_chek,COUNT(*),SUM(summa) FROM cheks WHERE id_kass=7 GROUP BY id_chek"),
                 QStringList({"1|1|100", "2|1|200", "3|1|300"}));
        QVERIFY(closes(*t));
    }

    // The cashier closes while the server answers each statement in 1 to
    // 2 s: the last round (a receipt's upload) outlasts the close's grace,
    // and the cut is told in the close's words wherever it lands, never as
    // a server that broke off.
    void closeCutToldAsTheClose()
    {
        LinkBounds bounds("3,30,30,500");
        zuvtest::modal::Recorder boxes; // outlives the window
        auto t = prepare();
        if (!t)
            return;
        const auto relay = relayToGlobal(*t);
        QVERIFY(relay);
        QVERIFY(t->f.gexec("INSERT INTO type_check(id,name) VALUES (3,'Оплата')"));
        throughRelay(*t, *relay, false); // only a wake (here the close's) starts a send cycle
        ZUVf &w = t->start();
        QVERIFY2(shownGreen(w), qPrintable(lamp(w)));
        QVERIFY(t->f.lexec("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,summa,data_time,isSend) "
                           "VALUES (1,1,0,2,3,100,'2026-12-01 10:00:00',0)"));
        relay->delayCommands(1000, 2000);
        QVERIFY(closes(*t));
        QVERIFY(relay->delayed() > 0);
        const QStringList told = t->rec->errors();
        QVERIFY2(!told.filter("Каса закривається: сервер більше не чекаємо.").isEmpty(), qPrintable(told.join('\n')));
        QVERIFY2(told.filter("обірвалося").isEmpty(), qPrintable(told.join('\n')));
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join('\n')));
        relay->resume();
    }

    // A server that greets and takes the login, then answers nothing, with
    // statement and copy bounds far beyond any test: the close ends all the
    // same, whether the freeze comes at start-up (the database choice inside
    // the first open), in the start-up copy or in an upload.
    void frozenAfterLogin_data()
    {
        QTest::addColumn<QString>("at");
        QTest::newRow("at start-up") << "start-up";
        QTest::newRow("in the copy") << "copy";
        QTest::newRow("in the upload") << "upload";
    }
    void frozenAfterLogin()
    {
        QFETCH(QString, at);
        LinkBounds bounds("3,600,600,1000");
        zuvtest::modal::Recorder boxes; // outlives the window
        auto t = prepare();
        if (!t)
            return;
        const auto relay = relayToGlobal(*t);
        QVERIFY(relay);
        throughRelay(*t, *relay, false);
        if (at == "start-up")
            relay->freezeCommands();

        ZUVf &w = t->start(at == "copy");
        static_cast<QWidget &>(w).show();
        if (at == "copy") {
            // The copy waits in its first step; its next statement freezes.
            QTRY_VERIFY_WITH_TIMEOUT(t->rec->has("evt:1021"), 60000);
            relay->freezeCommands();
            QVERIFY(t->lock->unlock());
        } else if (at == "upload") {
            QTRY_COMPARE_WITH_TIMEOUT(lamp(w), QString(kGreen), 60000);
            relay->freezeCommands();
            QVERIFY(t->f.lexec("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,summa,data_time,"
                               "isSend) VALUES (1,1,0,2,3,100,'2026-12-01 10:00:00',0)"));
            sendUntil(w, [&] { return relay->frozen() != 0; });
        }
        QTRY_VERIFY_WITH_TIMEOUT(relay->frozen() >= 1, 60000);
        QVERIFY(closes(*t));
    }

    // The office moves the till while its shift is open: the till keeps its
    // shop until the Z and says so on its status line, after a send round
    // and at start-up; after the Z it takes the new shop, and the next shift
    // sells under it.
    void movedWithShiftOpen()
    {
        zuvtest::modal::Recorder boxes; // outlives the window
        auto t = prepare();
        if (!t)
            return;
        QVERIFY(t->f.gexec("INSERT INTO type_check(id,name) VALUES (3,'Оплата')"));
        ZUVf &w = t->start();
        QVERIFY2(shownGreen(w), qPrintable(lamp(w)));
        QVERIFY(t->f.lexec("INSERT INTO fz_zvit(id_zzvit,id_user,data_time) VALUES (5,2,0)"));
        QVERIFY(t->f.moveTillToShop2());
        // A document of the shop the journal's writers take now.
        auto write = [&](int zvit, int chek) {
            return t->f.lexec(QString("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,summa,data_time,"
                                      "isSend,id_shop) VALUES (%1,%2,0,2,3,100,'2026-12-01 10:00:00',0,%3)")
                                  .arg(zvit)
                                  .arg(chek)
                                  .arg(zuvjournal::tillShopNow(7)));
        };
        const QString shopOnServer = "SELECT id_shop FROM cheks WHERE id_kass=7 AND id_chek=%1";
        QVERIFY(write(5, 1));

        const QString kept = shopKeptText(true);
        QLabel *status = w.findChild<QLabel *>("lb_statbar");
        sendUntil(w, [&] { return status->text() == kept; });
        QCOMPARE(status->text(), kept);
        QCOMPARE(one(t->f.g(), shopOnServer.arg(1)), QString("1"));
        QCOMPARE(one(t->f.l(), "SELECT id_shop FROM fkassa"), QString("1"));
        QCOMPARE(rows(t->f.l(), "SELECT id FROM fgoods WHERE id IN (2,3) ORDER BY id"), QStringList({"2", "3"}));

        // Started again with the shift open (the recorder says yes to the
        // close): the start-up says the same.
        QVERIFY(closes(*t));
        ZUVf &again = t->start();
        QVERIFY2(shownGreen(again), qPrintable(lamp(again)));
        status = again.findChild<QLabel *>("lb_statbar");
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), kept, 10000);
        QCOMPARE(one(t->f.l(), "SELECT id_shop FROM fkassa"), QString("1"));

        // The Z: the next send round takes the new shop with its goods.
        QVERIFY(t->f.lexec("UPDATE fz_zvit SET data_time='2026-12-01 20:00:00' WHERE id_zzvit=5"));
        sendUntil(again, [&] { return one(t->f.l(), "SELECT id_shop FROM fkassa") == "2"; });
        QCOMPARE(one(t->f.l(), "SELECT id_shop FROM fkassa"), QString("2"));
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), shopTakenText(), 10000);
        QCOMPARE(rows(t->f.l(), "SELECT id FROM fgoods ORDER BY id"), QStringList({"1", "4"}));

        // The next shift's documents go up under the new shop.
        QVERIFY(t->f.lexec("INSERT INTO fz_zvit(id_zzvit,id_user,data_time) VALUES (6,2,0)"));
        QVERIFY(write(6, 2));
        sendUntil(again, [&] { return one(t->f.g(), shopOnServer.arg(2)) == "2"; });
        QCOMPARE(one(t->f.g(), shopOnServer.arg(2)), QString("2"));
        QCOMPARE(one(t->f.g(), shopOnServer.arg(1)), QString("1"));
        QVERIFY(closes(*t));
        // No box but the two closes' question.
        const QString close = "Зміна не закрита.\nВийти з програми без закриття зміни?";
        QCOMPARE(boxes.texts(), QStringList({close, close}));
    }

    // The window goes away while the worker still runs: it waits for it.
    void destroyedWhileRunning()
    {
        auto t = prepare();
        if (!t)
            return;
        {
            ZUVf w(nullptr, t->app.path());
            QTRY_COMPARE_WITH_TIMEOUT(lamp(w), QString(kGreen), 60000);
            QVERIFY(w.isWorkerRunning());
        }
        // The connections of the send loop are gone with it.
        QVERIFY(!QSqlDatabase::contains("send_l"));
        QVERIFY(!QSqlDatabase::contains("send_g"));
    }
};

QTEST_MAIN(TestZuvfWorker)
#include "test_zuvf_worker.moc"
