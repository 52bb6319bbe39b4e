#pragma once
// A TCP relay on loopback in front of a real server: stopping it makes the
// server unreachable for the code under test (refused connections, open ones
// cut), starting it again on the same port brings the server back. Runs in
// the thread that owns it (the test's event loop).
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QThread>
#include <netinet/in.h>
#include <atomic>
#include <memory>

#include "testsupport.h"

class QTcpSocket;

namespace zuvtest {

class TcpRelay : public QObject
{
public:
    TcpRelay(const QString &targetHost, int targetPort, QObject *parent = nullptr);
    ~TcpRelay() override;

    // Listens (on the port of the first start from then on); false on failure.
    bool start();
    // Refuses new connections and cuts the open ones.
    void stop();
    int port() const { return m_port; }
    // New connections go to another server from now on (open ones keep theirs).
    void retarget(const QString &host, int port);
    // New connections reach the server from this address of loopback (a
    // client's other than 127.0.0.1, which a server takes for itself).
    void setSource(const QHostAddress &address) { m_source = address; }
    // Connections taken in all, open now (their client's side), and the most
    // ever open at once as the server counts them: from its connection until
    // the server's side has ended (after the client's end, which it passes on).
    int accepted() const { return m_accepted; }
    int open() const { return m_open; }
    int mostOpen() const { return m_mostOpen; }

    // A server that accepts and then answers nothing. Silent: connections
    // accepted from now on get no greeting and never reach the server.
    // freezeOn(): the first data from the client that holds `needle` (a
    // statement's text) freezes its connection: that data is swallowed, or
    // forwarded when `forward` (the server runs it, its answer is lost), and
    // nothing more passes either way. resume() ends both for connections and
    // data to come; frozen and silent connections stay as they are until
    // stop(). The counts tell that a fault landed. `passing`: that many
    // data holding `needle` pass before the one that freezes.
    void setSilent(bool silent) { m_silent = silent; }
    void freezeOn(const QByteArray &needle, bool forward = false, int passing = 0)
    {
        m_needle = needle;
        m_forwardTrigger = forward;
        m_needleEach = false;
        m_needlePassing = passing;
    }
    // freezeEachOn(): the same for every connection, each at its first data
    // that holds `needle` (a reconnect's or a new session's too).
    void freezeEachOn(const QByteArray &needle)
    {
        freezeOn(needle);
        m_needleEach = true;
    }
    // freezeCommands(): a server that greets and takes the login, then
    // answers nothing: from now on the first command of every connection
    // (a client packet numbered 0: the database choice of a new one, the
    // next statement of an open one) freezes it, counted in frozen().
    void freezeCommands() { m_freezeCommands = true; }
    void resume()
    {
        m_silent = false;
        m_needle.clear();
        m_freezeCommands = false;
        m_trickle = false;
        m_delayMinMs = m_delayMaxMs = 0;
    }
    // A server that trickles: its data to the client passes one byte every
    // gapMs, on every connection from its first byte when `after` is empty,
    // else on the first connection whose client sends data holding `after`,
    // from then on; a server's end reaches the client after the last byte.
    // trickled(): bytes passed so; cutShort(): trickling connections the
    // client closed with bytes still held back.
    void trickle(const QByteArray &after, int gapMs)
    {
        m_trickle = true;
        m_trickleAfter = after;
        m_trickleGapMs = gapMs;
    }
    int trickled() const { return m_trickled; }
    int cutShort() const { return m_cutShort; }
    int silentAccepted() const { return m_silentAccepted; }
    int frozen() const { return m_frozen; }
    // A server whose connections cannot open: while refusing, new
    // connections are closed at once, counted in refused().
    void setRefusing(bool refusing) { m_refusing = refusing; }
    int refused() const { return m_refused; }
    // The first data from the client that holds `needle` is held back, with
    // all that follows on its connection, until release() passes it on (the
    // test acts in between: what the server sees happens first). held():
    // how many were held.
    void holdOn(const QByteArray &needle) { m_holdNeedle = needle; }
    void release();
    int held() const { return m_held; }
    // A server that answers every statement in time but slowly: from now on
    // each command of every connection (a client packet numbered 0, the
    // quit aside) reaches the server between minMs and maxMs later, what
    // follows it on its connection behind it; delayCommands(0, 0) or
    // resume() ends that for commands to come. delayed(): how many were.
    void delayCommands(int minMs, int maxMs)
    {
        m_delayMinMs = minMs;
        m_delayMaxMs = maxMs;
    }
    int delayed() const { return m_delayed; }
    // A server that ends a closed session late: from now on a client's quit
    // (COM_QUIT, and its end after it) reaches the server ms later, so the
    // session stays open there meanwhile. lagged(): how many quits were held.
    void lagQuits(int ms) { m_quitLagMs = ms; }
    int lagged() const { return m_lagged; }

private:
    void accept();
    QTcpServer m_server{this};
    QString m_host;
    int m_targetPort;
    QHostAddress m_source;
    int m_port = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
    QList<QPointer<QTcpSocket>> m_servers; // the relay's side of each connection to the server
    std::atomic<int> m_accepted{0}, m_open{0}, m_mostOpen{0};
    bool m_silent = false;
    QByteArray m_needle;
    bool m_forwardTrigger = false;
    bool m_needleEach = false;
    int m_needlePassing = 0;
    bool m_freezeCommands = false;
    bool m_trickle = false;
    QByteArray m_trickleAfter;
    int m_trickleGapMs = 0;
    std::atomic<int> m_trickled{0}, m_cutShort{0};
    bool m_refusing = false;
    int m_refused = 0;
    int m_silentAccepted = 0;
    int m_frozen = 0;
    QByteArray m_holdNeedle;
    QPointer<QTcpSocket> m_heldOut;
    std::shared_ptr<bool> m_holding; // the held connection's flag
    QByteArray m_pending;            // its data, while held
    std::atomic<int> m_held{0};
    int m_quitLagMs = 0;
    std::atomic<int> m_lagged{0};
    int m_delayMinMs = 0, m_delayMaxMs = 0;
    std::atomic<int> m_delayed{0};
    unsigned m_delaySeed = 1; // the delays drawn, the same in every run
};

// A TcpRelay on a thread of its own, for code under test that waits on the
// server in the test's thread (a posting, a report's window filling its
// lists): the relay passes bytes on meanwhile.
class ThreadedRelay
{
public:
    ThreadedRelay(const QString &targetHost, int targetPort);
    ~ThreadedRelay();
    bool start();
    int port() const { return m_relay->port(); }
    // `server`'s login, reached through this relay.
    ServerInfo via(const ServerInfo &server) const
    {
        ServerInfo v = server;
        v.host = QStringLiteral("127.0.0.1");
        v.port = port();
        return v;
    }
    void retarget(const QString &host, int port);
    // Cuts the open connections (the server's sessions end); new ones are
    // taken as before.
    void cut();
    // TcpRelay::freezeOn(), set on the relay's own thread; frozen() its count.
    void freezeOn(const QByteArray &needle, bool forward = false, int passing = 0);
    int frozen() const;
    // TcpRelay::setRefusing(), setSilent() and freezeCommands(), set on the
    // relay's own thread, and their counts.
    void setRefusing(bool refusing);
    int refused() const;
    void setSilent(bool silent);
    int silentAccepted() const;
    void freezeCommands();
    // TcpRelay::trickle() and its counts.
    void trickle(const QByteArray &after, int gapMs);
    int trickled() const { return m_relay->trickled(); }
    int cutShort() const { return m_relay->cutShort(); }
    // TcpRelay::holdOn() and release(), on the relay's own thread.
    void holdOn(const QByteArray &needle);
    void release();
    int held() const { return m_relay->held(); }
    // TcpRelay::lagQuits(), on the relay's own thread.
    void lagQuits(int ms);
    int lagged() const { return m_relay->lagged(); }
    int accepted() const { return m_relay->accepted(); }
    int open() const { return m_relay->open(); }
    int mostOpen() const { return m_relay->mostOpen(); }

private:
    // Runs f on the relay's own thread and waits for it.
    template <class F>
    void onRelayThread(F f) const
    {
        QMetaObject::invokeMethod(m_relay, f, Qt::BlockingQueuedConnection);
    }
    // One of the relay's counts, read on its own thread.
    int count(int (TcpRelay::*read)() const) const
    {
        int n = 0;
        onRelayThread([&] { n = (m_relay->*read)(); });
        return n;
    }

    QThread m_thread;
    TcpRelay *m_relay;
};

// A TCP port on loopback that refuses every connection: bound without
// listening and held for the rest of the program, so that nothing else
// takes it; 0 when none could be bound.
int closedPort();

// A socket listening on a free port of loopback, its address in *bound; -1
// when none could be made.
int listenOnLoopback(int backlog, sockaddr_in *bound);

// A port on loopback whose queue of connections is full and never taken:
// the system drops a new connection's first packet, so that its connect
// gets no answer at all until the caller gives up.
class FullListener
{
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;
    // 0 when the queue could not be filled.
    int port() const { return m_port; }

private:
    int m_listen = -1;
    QList<int> m_queued;
    int m_port = 0;
};

} // namespace zuvtest
