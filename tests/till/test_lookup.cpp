// The global server's name looked up through a resolver that answers late
// or not at all (tests/support/slowlookup.cpp, preloaded): the probe and the
// open wait for it within their own bounds, the attempt's and a close cut's,
// tell in words what failed, and connect to the address they found.
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/globallink.h"
#include "base/namelookup.h"
#include "base/qsyncbase.h"
#include "querystop.h"
#include "signalpester.h"
#include "syncfixture.h"
#include "tcprelay.h"
#include "testsupport.h"
#include "tillfixture.h"

using till::EventSink;
using till::Message;

namespace {

// A server at 127.0.0.2 that takes every connection and then greets it as
// one at its connection limit does (the error packet 1040 in place of its
// handshake), or, hung, never says a word and holds it (a server process
// that is up but stuck: its system still takes the connects).
class SecondServer
{
public:
    enum Kind { Full, Hung };
    SecondServer(int port, Kind kind) : m_kind(kind)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
                      && ::listen(m_fd, 4) == 0;
        if (m_listening)
            m_thread = std::thread([this] { serve(); });
    }
    ~SecondServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
        for (const int c : m_held)
            ::close(c);
    }
    bool listening() const { return m_listening; }
    int served() const { return m_served; }

private:
    void serve()
    {
        static const char refusal[] = "\x17\x00\x00\x00\xff\x10\x04Too many connections";
        for (;;) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            // Counted before it answers: the client may read the answer and
            // the test ask the count before this thread runs on.
            ++m_served;
            if (m_kind == Hung) {
                m_held.push_back(c);
                continue;
            }
            (void)::write(c, refusal, sizeof refusal - 1);
            ::close(c);
        }
    }
    Kind m_kind;
    int m_fd = -1;
    bool m_listening = false;
    std::atomic<int> m_served{0};
    std::vector<int> m_held; // the serving thread's, until it is joined
    std::thread m_thread;
};

// A server (at 127.0.0.2 unless told) that takes no connection at all: its
// queue of connections is full (one it never accepts), so the system drops
// every connect to it unanswered, as of a host that is down. Port 0: one
// the system gives it.
class DeafServer
{
public:
    explicit DeafServer(int port, const char *address = "127.0.0.2")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, address, &a.sin_addr);
        socklen_t length = sizeof a;
        // A queue of none holds the one connection of its own.
        m_deaf = m_fd >= 0 && m_filler >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
                 && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &length) == 0 && ::listen(m_fd, 0) == 0
                 && ::connect(m_filler, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        m_port = ntohs(a.sin_port);
    }
    ~DeafServer()
    {
        ::close(m_filler);
        ::close(m_fd);
    }
    bool deaf() const { return m_deaf; }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_filler = -1;
    int m_port = 0;
    bool m_deaf = false;
};

// Connects the system dropped at a full queue, as it counts them.
long long listenOverflows()
{
    QFile f("/proc/net/netstat");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QStringList lines = QString::fromLatin1(f.readAll()).split('\n');
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        const QStringList names = lines[i].split(' '), values = lines[i + 1].split(' ');
        const int at = names.indexOf("ListenOverflows");
        if (names.value(0) == "TcpExt:" && at > 0)
            return values.value(at).toLongLong();
    }
    return -1;
}

// Connects of this machine still waiting for 127.0.0.2:port to answer
// (SYN_SENT in the system's table): a probe that gave one up closed it.
int waitingConnectsTo(int port)
{
    QFile f("/proc/net/tcp");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString remote = QString("0200007F:%1").arg(port, 4, 16, QChar('0')).toUpper();
    int n = 0;
    for (const QString &line : QString::fromLatin1(f.readAll()).split('\n')) {
        const QStringList fields = line.simplified().split(' ');
        n += fields.size() > 3 && fields[2] == remote && fields[3] == "02";
    }
    return n;
}

} // namespace

class TestLookup : public QObject
{
    Q_OBJECT

    zuvtest::TempAppDir app;

    // The stand-in's answers from now on: late by ms, each name asked
    // written as a line to log.
    void resolverAnswers(int ms, const QString &log)
    {
        qputenv("ZUV_TEST_LOOKUP_DELAY_MS", QByteArray::number(ms));
        qputenv("ZUV_TEST_LOOKUP_LOG", QFile::encodeName(log));
    }
    static QStringList linesOf(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void cleanup()
    {
        zuvlink::clearCut();
        qunsetenv("ZUV_GLOBAL_TIMEOUTS");
    }

    // The system refusing the lookup's thread (its limit of processes met):
    // the lookup fails at once, saying so, and holds nothing; once threads
    // are given again, so are lookups. Root is held to that limit only as
    // another user: the test is one for that while, keeping root to return.
    void refusedThreadHoldsNoLookup()
    {
        resolverAnswers(0, QString());
        const uid_t was = ::getuid();
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_NPROC, &limit) == 0);
        if (was == 0)
            QVERIFY(::setresuid(65534, 65534, 0) == 0);
        const rlimit none{0, limit.rlim_max};
        const bool limited = ::setrlimit(RLIMIT_NPROC, &none) == 0;
        int refused = 0;
        for (int i = 0; limited && i < 40; ++i) {
            const zuvlink::Lookup l = zuvlink::lookUp("nothread.slowdns.test", 2000);
            refused += l.result == zuvlink::Lookup::Failed
                       && l.why == "пошук адрес не вдалося почати: система не дозволила запустити ще один потік";
        }
        const bool restored = ::setrlimit(RLIMIT_NPROC, &limit) == 0 && (was != 0 || ::setresuid(0, 0, 0) == 0);
        QVERIFY(limited && restored);
        QCOMPARE(refused, 40);
        QVERIFY(zuvlink::lookUp("threads.slowdns.test", 5000).found());
    }

    // A resolver that hangs: each till's retry leaves a lookup behind, and
    // past a ceiling of lookups still running (32) no new one is started
    // (it fails at once, saying why). Those refused hold nothing: once the
    // resolver answers again, so do the lookups. Before the other tests, so
    // that no lookup of another one still runs (the refused thread's leaves
    // none).
    void hungResolverHoldsNoLookup()
    {
        // Late enough that none of the abandoned ends within the loop.
        resolverAnswers(5000, QString());
        const auto refused = [](const zuvlink::Lookup &l) {
            return l.result == zuvlink::Lookup::Failed && l.why.contains("забагато пошуків");
        };
        int abandoned = 0, refusals = 0;
        for (int i = 0; i < 80; ++i) {
            const zuvlink::Lookup l = zuvlink::lookUp("hung.slowdns.test", 20);
            abandoned += l.result == zuvlink::Lookup::OutOfTime;
            refusals += refused(l);
        }
        QCOMPARE(abandoned, 32);
        QCOMPARE(refusals, 80 - 32);
        resolverAnswers(0, QString());
        // The abandoned ones end with the resolver's late answers.
        QElapsedTimer since;
        since.start();
        bool found = false;
        while (!(found = zuvlink::lookUp("back.slowdns.test", 2000).found()) && since.elapsed() < 30000)
            QTest::qSleep(200);
        QVERIFY(found);
    }

    // A lookup that fails, by the probe (connectGlobalCopy with the name as
    // its primary and no reserve) or by an open of the name with nothing
    // handed over (a copy of a session opened on another thread): it ends
    // at the first of its own bound, the attempt's deadline and a close
    // cut, and tells just that; no server is asked.
    void lookupFails_data()
    {
        QTest::addColumn<QString>("path");    // "probe" or "open"
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("attemptMs");   // the attempt's deadline; -1: no attempt
        QTest::addColumn<int>("boundMs");     // the probe's time-out; the connect bound (whole seconds)
        QTest::addColumn<int>("cutMs");       // a close cut after; -1: none
        QTest::addColumn<QString>("told");    // %1: the server as set; empty: nothing told
        QTest::addColumn<int>("withinMs");    // returns before
        const QString late = "late.slowdns.test", none = "gone.nx.slowdns.test";
        const QString in2s = "Адресу сервера %1 не знайдено за 2 с.";
        const QString cut = "Каса закривається: сервер більше не чекаємо.";
        const QString notFound = "Адресу сервера %1 не знайдено.";
        QTest::newRow("probe: its own time-out") << "probe" << late << 3000 << 2000 << -1 << in2s << 6000;
        QTest::newRow("probe: the attempt's deadline") << "probe" << late << 1500 << 5000 << -1 << QString() << 4000;
        QTest::newRow("open: the connect bound") << "open" << late << -1 << 2000 << -1 << in2s << 6000;
        QTest::newRow("open: the attempt's deadline")
            << "open" << late << 1500 << 5000 << -1 << "Адресу сервера %1 не знайдено за 1,5 с." << 4000;
        QTest::newRow("probe: a close cut") << "probe" << late << -1 << 5000 << 300 << cut << 3000;
        QTest::newRow("open: a close cut") << "open" << late << -1 << 60000 << 300 << cut << 3000;
        QTest::newRow("probe: no such name") << "probe" << none << -1 << 5000 << -1 << notFound << 4000;
        QTest::newRow("open: no such name") << "open" << none << 3000 << 5000 << -1 << notFound << 4000;
    }
    void lookupFails()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(int, attemptMs);
        QFETCH(int, boundMs);
        QFETCH(int, cutMs);
        QFETCH(QString, told);
        QFETCH(int, withinMs);
        qputenv("ZUV_GLOBAL_TIMEOUTS", QByteArray::number(boundMs / 1000) + ",60,60,100");
        // A name late by 8 s, or one that does not exist, told at once.
        resolverAnswers(name == "late.slowdns.test" ? 8000 : 100, QString());
        zuvtest::TestDatabase global("lookupfails", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        const QString named = name + ":" + QString::number(relay.port());
        EventSink sink;
        auto set = till::makeSettings(app, nullptr, nullptr, &global);
        set->mysqlGlobal.priorytyIp = name;
        set->mysqlGlobal.priorytyPort = relay.port();
        set->mysqlGlobal.timeoutPrioryty = unsigned(boundMs);
        set->mysqlGlobal.rezervIp = "";
        const auto drop = qScopeGuard([] {
            QSqlDatabase::removeDatabase("lookup_probe");
            QSqlDatabase::removeDatabase("lookup_open");
        });
        QSqlDatabase db;
        if (path == "open") {
            // The test's own session, by the name through the relay.
            db = QSqlDatabase::cloneDatabase(global.db(), "lookup_open");
            db.setHostName(name);
            db.setPort(relay.port());
            db.setConnectOptions(zuvlink::options(zuvlink::Use::Statement, false));
        }
        bool opened = true, outOfTime = false, asked = false;
        QString error;
        QElapsedTimer took;
        {
            std::unique_ptr<zuvlink::AttemptScope> attempt;
            if (attemptMs >= 0)
                attempt.reset(new zuvlink::AttemptScope(attemptMs));
            if (cutMs >= 0)
                zuvlink::cutAfter(cutMs);
            took.start();
            opened = path == "open" ? zuvlink::open(db, &error)
                                    : QSyncBase::connectGlobalCopy(nullptr, db, "lookup_probe", set.get(), &sink);
            outOfTime = zuvlink::attemptOutOfTime();
            asked = zuvlink::attemptAsked();
        }
        QVERIFY(!opened);
        QVERIFY2(took.elapsed() < withinMs, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(relay.accepted(), 0);
        QVERIFY(!asked);
        // Only the attempt's deadline ends the attempt as out of time.
        QCOMPARE(outOfTime, QByteArray(QTest::currentDataTag()).endsWith("deadline"));
        const QList<Message> got = sink.takeAll();
        told.replace("%1", named);
        QString shown;
        if (path == "open") {
            shown = error;
            QVERIFY(got.isEmpty());
        } else if (told.isEmpty()) {
            // The start-up tells its deadline itself.
            QCOMPARE(till::texts(got), QString());
        } else {
            QCOMPARE(got.size(), 1);
            shown = got[0].text;
            told.prepend("Немає з'єднання з глобальним сервером.\n");
        }
        // The time told is the time waited, to a tenth: never less than the
        // bound that ended it (the attempt's deadline was set before the
        // lookup began, so a busy machine may leave it a little less), never
        // more than the call took.
        const QRegularExpression waited(" за (\\d+)(?:,(\\d))? с\\.$");
        const QRegularExpressionMatch said = waited.match(shown), meant = waited.match(told);
        if (meant.hasMatch()) {
            QVERIFY2(said.hasMatch() && shown.left(said.capturedStart()) == told.left(meant.capturedStart()),
                     qPrintable(shown));
            const int ms = said.captured(1).toInt() * 1000 + said.captured(2).toInt() * 100;
            const int floorMs = attemptMs >= 0 && attemptMs < boundMs ? attemptMs / 2 : boundMs;
            QVERIFY2(ms + 50 >= floorMs && ms <= took.elapsed() + 50, qPrintable(shown));
        } else {
            QCOMPARE(shown, told);
        }
    }

    // The time waited as the cashier reads it: whole seconds, else to the
    // nearest tenth with a comma.
    void waitedTold_data()
    {
        QTest::addColumn<int>("waitedMs");
        QTest::addColumn<QString>("seconds");
        QTest::newRow("none") << 0 << "0";
        QTest::newRow("below none") << -5 << "0";
        QTest::newRow("a whole second") << 1000 << "1";
        QTest::newRow("down to the tenth") << 1549 << "1,5";
        QTest::newRow("up to the tenth") << 1550 << "1,6";
        QTest::newRow("up to a whole second") << 1950 << "2";
        QTest::newRow("nine tenths") << 12900 << "12,9";
    }
    void waitedTold()
    {
        QFETCH(int, waitedMs);
        QFETCH(QString, seconds);
        zuvlink::Lookup late;
        late.result = zuvlink::Lookup::OutOfTime;
        late.waitedMs = waitedMs;
        QCOMPARE(zuvlink::lookupFailure(late, "db:3306"), "Адресу сервера db:3306 не знайдено за " + seconds + " с.");
    }

    // A bound the caller has already spent (the probe's time-out of 0, or
    // less) asks the resolver nothing.
    void spentBoundAsksNothing()
    {
        const QString log = app.filePath("spent.log");
        QFile::remove(log);
        resolverAnswers(0, log);
        for (const int bound : {0, -5})
            QCOMPARE(zuvlink::lookUp("spent.slowdns.test", bound).result, zuvlink::Lookup::OutOfTime);
        // One asked after them is answered, and is all the resolver saw.
        const zuvlink::Lookup after = zuvlink::lookUp("after.slowdns.test", 5000);
        QCOMPARE(after.addresses, QStringList{"127.0.0.1"});
        QCOMPARE(linesOf(log), QStringList{"after.slowdns.test"});
    }

    // A name that gives one address twice is a name of one address: the
    // session opens there with no reach of it before.
    void sameAddressTwiceIsOne()
    {
        resolverAnswers(0, QString());
        zuvtest::TestDatabase global("lookupdup", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        const auto drop = qScopeGuard([] { QSqlDatabase::removeDatabase("lookup_dup"); });
        QSqlDatabase db = QSqlDatabase::cloneDatabase(global.db(), "lookup_dup");
        db.setHostName("db.dup.slowdns.test");
        db.setPort(relay.port());
        db.setConnectOptions(zuvlink::options(zuvlink::Use::Statement, false));
        QString error;
        QVERIFY2(zuvlink::open(db, &error), qPrintable(error));
        db.close();
        QCOMPARE(relay.accepted(), 1);
    }

    // A name of two addresses: the session goes to the next one only when
    // the first cannot be reached at all; one that answers, if only to
    // refuse (a server at its connection limit), is the answer.
    void nextAddressOnlyWhenUnreached_data()
    {
        QTest::addColumn<bool>("firstAnswers");
        QTest::newRow("the first refuses the connection") << false;
        QTest::newRow("the first answers that it is full") << true;
    }
    void nextAddressOnlyWhenUnreached()
    {
        QFETCH(bool, firstAnswers);
        resolverAnswers(0, QString());
        zuvtest::TestDatabase global("lookuptwo", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        std::unique_ptr<SecondServer> full;
        if (firstAnswers) {
            full.reset(new SecondServer(relay.port(), SecondServer::Full));
            QVERIFY(full->listening());
        }
        const auto drop = qScopeGuard([] { QSqlDatabase::removeDatabase("lookup_two"); });
        QSqlDatabase db = QSqlDatabase::cloneDatabase(global.db(), "lookup_two");
        db.setHostName("db.two.slowdns.test");
        db.setPort(relay.port());
        db.setConnectOptions(zuvlink::options(zuvlink::Use::Statement, false));
        QString error;
        QCOMPARE(zuvlink::open(db, &error), !firstAnswers);
        // Its session alone: nothing connects only to close again.
        QCOMPARE(relay.accepted(), firstAnswers ? 0 : 1);
        if (firstAnswers)
            QCOMPARE(full->served(), 1);
        db.close();
        if (!firstAnswers) {
            // Neither address takes the connection: told as the refusal it is.
            const int closed = zuvtest::closedPort();
            QVERIFY(closed > 0);
            db.setHostName("none.two.slowdns.test");
            db.setPort(closed);
            QVERIFY(!zuvlink::open(db, &error));
            QCOMPARE(error, QString("Немає з'єднання з сервером: перевірте мережу й налаштування сервера."));
            db.setPort(relay.port());
        }
        // So does a server's reach by its probe time-out.
        QCOMPARE(QSyncBase::isConnect(nullptr, db, "probe.two.slowdns.test", relay.port(), 5000),
                 firstAnswers ? QSyncBase::RoundOpen::Refused : QSyncBase::RoundOpen::Open);
        db.close();
    }

    // A name of two addresses whose first takes no connection at all (a
    // host that is down): it never takes the whole bound from the second,
    // however short the bound. The session reaches the second within the
    // probe's time-out and opens there; a copy of the session opened on
    // another thread reaches it within its connect bound too, also when
    // signals interrupt its waits.
    void deafFirstAddress_data()
    {
        QTest::addColumn<int>("boundMs"); // the probe's time-out
        QTest::addColumn<bool>("signalled");
        QTest::newRow("probe bound 300 ms") << 300 << false;
        QTest::newRow("probe bound 5 s") << 5000 << false;
        QTest::newRow("probe bound 5 s, signals meanwhile") << 5000 << true;
    }
    void deafFirstAddress()
    {
        QFETCH(int, boundMs);
        QFETCH(bool, signalled);
        resolverAnswers(0, QString());
        zuvtest::TestDatabase global("lookupdeaf", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        DeafServer deaf(relay.port());
        QVERIFY(deaf.deaf());
        const long long droppedBefore = listenOverflows();
        QVERIFY(droppedBefore >= 0);
        EventSink sink;
        auto set = till::makeSettings(app, nullptr, nullptr, &global);
        set->mysqlGlobal.priorytyIp = "deaf.two.slowdns.test";
        set->mysqlGlobal.priorytyPort = relay.port();
        set->mysqlGlobal.timeoutPrioryty = unsigned(boundMs);
        set->mysqlGlobal.rezervIp = "";
        const auto drop = qScopeGuard([] {
            QSqlDatabase::removeDatabase("deaf_probe");
            QSqlDatabase::removeDatabase("deaf_open");
        });
        {
            std::unique_ptr<zuvtest::SignalPester> pester;
            if (signalled)
                pester.reset(new zuvtest::SignalPester);
            QSqlDatabase db;
            QVERIFY2(QSyncBase::connectGlobalCopy(nullptr, db, "deaf_probe", set.get(), &sink),
                     qPrintable(till::texts(sink.takeAll())));
            if (pester)
                QVERIFY(pester->stop() > 0);
            QCOMPARE(QueryStop::target(db.driver()).host, QByteArray("127.0.0.1"));
            QCOMPARE(zuvtest::rowsOf(db, "SELECT DATABASE()"), QStringList{global.name()});
            // The connect to the first address was given up, not left waiting.
            QCOMPARE(waitingConnectsTo(relay.port()), 0);
            QSqlDatabase again = QSqlDatabase::cloneDatabase(db, "deaf_open");
            QString error;
            QVERIFY2(zuvlink::open(again, &error), qPrintable(error));
            QCOMPARE(waitingConnectsTo(relay.port()), 0);
            QCOMPARE(QueryStop::target(again.driver()).host, QByteArray("127.0.0.1"));
            again.close();
            db.close();
        }
        // Both connects to the first address were dropped unanswered.
        QVERIFY(listenOverflows() >= droppedBefore + 2);
        // The two sessions, nothing besides.
        QCOMPARE(relay.accepted(), 2);
        QVERIFY(sink.takeAll().isEmpty());
    }

    // Each address has its share of the bound: the last of three is reached
    // though the two before it never answer; one that never answers ends
    // at its own bound; a close's cut or the attempt's deadline met
    // meanwhile ends the wait as such. Not reached, the server is told
    // unreachable (%1: host:port), and the reserve would be next.
    void everyAddressWithinTheBound_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("boundMs");
        QTest::addColumn<QString>("meanwhile"); // "cut", "deadline" after 200 ms
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("told");
        QTest::newRow("two deaf before it, bound 480 ms") << "db.three.slowdns.test" << 480 << QString() << true
                                                          << QString();
        QTest::newRow("one deaf, its own bound") << "127.0.0.2" << 600 << QString() << false
                                                 << "Сервер %1 не відповів за 600 мс.";
        QTest::newRow("a close's cut") << "127.0.0.2" << 5000 << "cut" << false
                                       << "Каса закривається: сервер більше не чекаємо.";
        QTest::newRow("the attempt's deadline") << "127.0.0.2" << 5000 << "deadline" << false << QString();
    }
    void everyAddressWithinTheBound()
    {
        QFETCH(QString, host);
        QFETCH(int, boundMs);
        QFETCH(QString, meanwhile);
        QFETCH(bool, opened);
        QFETCH(QString, told);
        resolverAnswers(0, QString());
        zuvtest::TestDatabase global("lookupshare", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        DeafServer second(relay.port()), third(relay.port(), "127.0.0.3");
        QVERIFY(second.deaf() && third.deaf());
        const auto drop = qScopeGuard([] { QSqlDatabase::removeDatabase("lookup_share"); });
        QString failure;
        QSyncBase::RoundOpen got;
        QElapsedTimer took;
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(global.db(), "lookup_share");
            db.setConnectOptions(zuvlink::options(zuvlink::Use::Statement, false));
            std::unique_ptr<zuvlink::AttemptScope> attempt;
            if (meanwhile == "deadline")
                attempt.reset(new zuvlink::AttemptScope(200));
            else if (meanwhile == "cut")
                zuvlink::cutAfter(200);
            took.start();
            got = QSyncBase::isConnect(nullptr, db, host, relay.port(), boundMs, &failure);
            QCOMPARE(zuvlink::attemptOutOfTime(), meanwhile == "deadline");
            if (opened)
                QCOMPARE(zuvtest::rowsOf(db, "SELECT DATABASE()"), QStringList{global.name()});
        }
        QCOMPARE(got, opened ? QSyncBase::RoundOpen::Open : QSyncBase::RoundOpen::Unreachable);
        QCOMPARE(relay.accepted(), opened ? 1 : 0);
        if (!told.isEmpty())
            QCOMPARE(failure, QString(told).replace("%1", host + ":" + QString::number(relay.port())));
        // Never past the bound the case has (a busy machine's turns aside).
        const int ownMs = meanwhile.isEmpty() ? boundMs : 200;
        QVERIFY2(took.elapsed() < ownMs + 3000, qPrintable(QString::number(took.elapsed())));
    }

    // A name of two addresses whose first is a server that takes the
    // connect and never greets (up but hung), the second a working one: the
    // first has its share of the connect bound, then gives way, and the
    // round's session opens on the second in the same try, in the start-up's
    // attempt too (the share running out does not end it); the receipt
    // waiting on the till goes up once.
    void hungFirstAddressGivesWay_data()
    {
        QTest::addColumn<bool>("startUp");
        QTest::newRow("the send loop's round") << false;
        QTest::newRow("in the start-up's attempt") << true;
    }
    void hungFirstAddressGivesWay()
    {
        QFETCH(bool, startUp);
        resolverAnswers(0, QString());
        // The hung address's share: half of a connect bound of 2 s.
        qputenv("ZUV_GLOBAL_TIMEOUTS", "2,30,60,100");
        synctest::Fixture f;
        QVERIFY(f.initWith(synctest::kWaitingReceiptGlobal) && GlobalSchema::seed(f.g())
                && f.lexec(synctest::kWaitingReceiptLocal));
        const zuvtest::ServerInfo gi = f.global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        SecondServer hung(relay.port(), SecondServer::Hung);
        QVERIFY(hung.listening());
        auto set = till::makeSettings(app, nullptr, &f.local, &f.global);
        set->kassa.idkass = 1;
        set->mysqlGlobal.priorytyIp = "hung.two.slowdns.test";
        set->mysqlGlobal.priorytyPort = relay.port();
        set->mysqlGlobal.timeoutPrioryty = 2000;
        set->mysqlGlobal.rezervIp = "";
        const auto drop = qScopeGuard([] { QSqlDatabase::removeDatabase("hung_round"); });
        {
            QSqlDatabase global = QSqlDatabase::addDatabase(set->globalDriver(), "hung_round");
            std::unique_ptr<zuvlink::AttemptScope> attempt;
            if (startUp)
                attempt.reset(new zuvlink::AttemptScope(zuvlink::startUpBoundMs()));
            QCOMPARE(QSyncBase::openRoundSession(nullptr, global, set.get(), &f.sink), QSyncBase::RoundOpen::Open);
            QCOMPARE(QueryStop::target(global.driver()).host, QByteArray("127.0.0.1"));
            QVERIFY(QSyncBase::SendFcheks(nullptr, global, f.l(), 1, &f.sink));
            QVERIFY(!zuvlink::attemptEnded());
            global.close();
        }
        QCOMPARE(hung.served(), 1);
        QCOMPARE(relay.accepted(), 1);
        QCOMPARE(synctest::waitingReceiptOnServer(f.g()), synctest::waitingReceiptSentOnce());
        QCOMPARE(synctest::rows(f.l(), "SELECT DISTINCT isSend FROM fcheks"), QStringList{"1"});
        QVERIFY2(f.sink.shown().isEmpty(), qPrintable(f.sink.shown().join('\n')));
    }

    // A hung first address and a second that answers or not: a server's
    // answer (its refusal of the login) is told over the silence before it,
    // and the reserve would not be tried; with no server at the second, the
    // silence of the first is what the till is told (%1: the server, %2:
    // the user).
    void answerToldOverSilence_data()
    {
        QTest::addColumn<bool>("secondThere");
        QTest::addColumn<QString>("told");
        QTest::newRow("the second refuses the login")
            << true
            << "Сервер %1 не прийняв користувача «%2» або його пароль: перевірте логін і пароль (група "
               "F_MYSQL_GLOBAL у ZUV.ini).";
        QTest::newRow("no server at the second") << false << "Сервер %1 прийняв з'єднання, але не відповів вчасно.";
    }
    void answerToldOverSilence()
    {
        QFETCH(bool, secondThere);
        QFETCH(QString, told);
        resolverAnswers(0, QString());
        qputenv("ZUV_GLOBAL_TIMEOUTS", "2,30,60,100");
        zuvtest::TestDatabase global("lookupanswer", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        const int port = secondThere ? relay.port() : zuvtest::closedPort();
        QVERIFY(port > 0);
        SecondServer hung(port, SecondServer::Hung);
        QVERIFY(hung.listening());
        const auto drop = qScopeGuard([] { QSqlDatabase::removeDatabase("lookup_answer"); });
        QString failure;
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(global.db(), "lookup_answer");
            db.setPassword("not-the-password");
            QCOMPARE(QSyncBase::isConnect(nullptr, db, "answer.two.slowdns.test", port, 2000, &failure),
                     QSyncBase::RoundOpen::Refused);
        }
        QCOMPARE(hung.served(), 1);
        QCOMPARE(relay.accepted(), secondThere ? 1 : 0);
        QCOMPARE(failure, told.replace("%1", "answer.two.slowdns.test:" + QString::number(port)).replace("%2", gi.user));
    }

    // A session's connect that the server never answers has asked it all
    // the same: the start-up's deadline met meanwhile is the server's, unlike
    // one met in the lookup of its name.
    void deafServerWasAsked()
    {
        DeafServer deaf(0);
        QVERIFY(deaf.deaf());
        const auto drop = qScopeGuard([] { QSqlDatabase::removeDatabase("deaf_asked"); });
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "deaf_asked");
            db.setUserName(zuvtest::server(0).user);
            db.setPassword(zuvtest::server(0).password);
            const zuvlink::AttemptScope attempt(300);
            QCOMPARE(QSyncBase::isConnect(nullptr, db, "127.0.0.2", deaf.port(), 5000),
                     QSyncBase::RoundOpen::Unreachable);
            QVERIFY(zuvlink::attemptOutOfTime());
            QVERIFY(zuvlink::attemptAsked());
        }
    }

    // A till started with its standard input closed: the socket of its
    // session may be numbered 0, and is a socket all the same.
    void socketNumberedZero()
    {
        zuvtest::TestDatabase global("lookupzero", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const auto drop = qScopeGuard([] { QSqlDatabase::removeDatabase("lookup_zero"); });
        QSqlDatabase db = QSqlDatabase::cloneDatabase(global.db(), "lookup_zero");
        db.setConnectOptions(zuvlink::options(zuvlink::Use::Statement, false));
        const int kept = ::dup(0);
        QVERIFY(kept >= 0);
        ::close(0);
        // The lowest number free: the session's socket takes it.
        const bool free = ::fcntl(0, F_GETFD) == -1;
        QString error;
        const bool opened = zuvlink::open(db, &error);
        const bool zero = opened && ::fcntl(0, F_GETFD) != -1;
        db.close();
        const bool restored = ::dup2(kept, 0) == 0;
        ::close(kept);
        QVERIFY(free && restored);
        QVERIFY2(opened, qPrintable(error));
        QVERIFY(zero);
    }

    // A name answered within the bound is looked up once for its session,
    // which is on the address it reached, where a stop of its statement goes
    // too, and keeps the name as set. A copy of the session opened on
    // another thread looks the name up itself.
    void lookedUpOncePerSession()
    {
        const QString log = app.filePath("lookups.log");
        resolverAnswers(300, log);
        zuvtest::TestDatabase global("lookuponce", 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        const zuvtest::ServerInfo gi = global.serverInfo();
        zuvtest::ThreadedRelay relay(gi.host, gi.port);
        QVERIFY(relay.start());
        EventSink sink;
        auto set = till::makeSettings(app, nullptr, nullptr, &global);
        set->mysqlGlobal.priorytyIp = "quick.slowdns.test";
        set->mysqlGlobal.priorytyPort = relay.port();
        set->mysqlGlobal.timeoutPrioryty = 2000;
        set->mysqlGlobal.rezervIp = "";
        const auto drop = qScopeGuard([] {
            QSqlDatabase::removeDatabase("lookup_once");
            QSqlDatabase::removeDatabase("lookup_again");
        });
        {
            QSqlDatabase db;
            QVERIFY2(QSyncBase::connectGlobalCopy(nullptr, db, "lookup_once", set.get(), &sink),
                     qPrintable(till::texts(sink.takeAll())));
            QCOMPARE(linesOf(log), QStringList{"quick.slowdns.test"});
            QCOMPARE(db.hostName(), QString("quick.slowdns.test"));
            const QueryStop::Target target = QueryStop::target(db.driver());
            QCOMPARE(target.host, QByteArray("127.0.0.1"));
            QCOMPARE(int(target.port), relay.port());
            // The session alone: nothing connects only to close again.
            QTRY_COMPARE(relay.accepted(), 1);
            QSqlDatabase again = QSqlDatabase::cloneDatabase(db, "lookup_again");
            QString error;
            QVERIFY2(zuvlink::open(again, &error), qPrintable(error));
            QCOMPARE(again.hostName(), QString("quick.slowdns.test"));
            again.close();
            db.close();
        }
        QCOMPARE(linesOf(log), QStringList({"quick.slowdns.test", "quick.slowdns.test"}));
        QCOMPARE(relay.accepted(), 2);
        QVERIFY(sink.takeAll().isEmpty());
    }
};

QTEST_MAIN(TestLookup)
#include "test_lookup.moc"
