/*
 * Relays loopback TCP connections to a database server and injects faults into them on demand.
 * Each accepted client socket gets its own socket to the server, plus per-connection state in
 * shared pointers (frozen flag, needle tails, trickle buffer, delay queue, held quit) that the
 * lambdas of both sockets read and write. The relay's settings are read as data flows and decide
 * which fault a connection meets. ThreadedRelay owns a TcpRelay on a thread of its own and reaches
 * it only through blocking calls, so the test thread waits for each setting or count. The free
 * functions make loopback ports that refuse, or never answer, a connection.
 */
#include "tcprelay.h"

#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <memory>

namespace zuvtest {

namespace {

// A client's quit on its way to a server that ends sessions late.
struct HeldQuit {
    // Set while the quit waits out its lag; a client's end arriving then only sets clientGone, and
    // the lag timer disconnects from the server after writing the quit.
    bool held = false;
    bool clientGone = false; // the client's end came meanwhile
};

} // namespace

TcpRelay::TcpRelay(const QString &targetHost, int targetPort, QObject *parent)
    : QObject(parent), m_host(targetHost), m_targetPort(targetPort)
{
    // accept() drains every pending connection each time the server signals.
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::accept);
}

TcpRelay::~TcpRelay()
{
    stop();
}

bool TcpRelay::start()
{
    if (m_server.isListening())
        return true;
    // m_port is 0 on the first start, so the system picks a free port; later starts ask for that
    // same port again, and fail if another program has taken it meanwhile.
    if (!m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), quint16(m_port)))
        return false;
    m_port = m_server.serverPort();
    return true;
}

void TcpRelay::stop()
{
    m_server.close();
    // Every socket is aborted before any is deleted; the QPointers skip sockets already deleted
    // after a disconnect. m_servers keeps its entries, but they are now unconnected, so the
    // mostOpen count ignores them.
    for (const QPointer<QTcpSocket> &s : qAsConst(m_sockets))
        if (s)
            s->abort();
    for (const QPointer<QTcpSocket> &s : qAsConst(m_sockets))
        if (s)
            s->deleteLater();
    m_sockets.clear();
}

void TcpRelay::retarget(const QString &host, int port)
{
    // Read only in accept(), so only connections taken after this call follow it.
    m_host = host;
    m_targetPort = port;
}

void TcpRelay::accept()
{
    while (QTcpSocket *in = m_server.nextPendingConnection()) {
        // Parented to the relay, so a relay deleted with connections still open takes them with
        // it.
        in->setParent(this);
        // The client sees its connection accepted and then closed at once, not a refused connect.
        if (m_refusing) {
            ++m_refused;
            in->abort();
            in->deleteLater();
            continue;
        }
        // The client's data is read and dropped so its buffer never fills; no server socket is
        // made, so no greeting comes. Kept in m_sockets so that stop() cuts it.
        if (m_silent) {
            ++m_silentAccepted;
            m_sockets << in;
            connect(in, &QTcpSocket::readyRead, in, [in] { in->readAll(); });
            continue;
        }
        auto *out = new QTcpSocket(this);
        m_sockets << in << out;
        ++m_accepted;
        ++m_open;
        // counted closed once, when the client's side goes
        connect(in, &QObject::destroyed, this, [this] { --m_open; });
        // Deleting the client socket on its end is what fires destroyed and lowers m_open.
        connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
        // Open at once, as the server counts them: the connections whose
        // server side has not ended, this one with them. A client that closed
        // a connection before making this one has that end on its way to the
        // server, which has not ended the session yet.
        m_servers.removeAll(nullptr);
        // Counts this connection plus every earlier server socket not yet unconnected. Example:
        // one earlier socket still connected and one unconnected gives 2. out is added only after
        // the count, since it has not connected yet.
        int open = 1;
        for (const QPointer<QTcpSocket> &s : qAsConst(m_servers))
            if (s && s->state() != QAbstractSocket::UnconnectedState)
                ++open;
        m_servers << out;
        if (open > m_mostOpen)
            m_mostOpen = open;
        // Shared by both directions' lambdas: once set, data either way is still read but dropped.
        auto frozen = std::make_shared<bool>(false);
        // Trickling: the server's data held back, passed on a byte a tick.
        struct Trickle {
            bool on = false;
            QByteArray held;
            QTimer *tick = nullptr;
            bool serverGone = false; // the client's end comes once all held has passed
        };
        auto trickle = std::make_shared<Trickle>();
        auto startTrickle = [this, in, trickle] {
            trickle->on = true;
            // A child of the client socket, so it stops when that socket is deleted; the gap is
            // read once, here.
            trickle->tick = new QTimer(in);
            trickle->tick->setInterval(m_trickleGapMs);
            connect(trickle->tick, &QTimer::timeout, in, [this, in, trickle] {
                // Ticks with nothing held do nothing; the timer keeps running until the client
                // socket goes.
                if (trickle->held.isEmpty())
                    return;
                in->write(trickle->held.left(1));
                trickle->held.remove(0, 1);
                ++m_trickled;
                if (trickle->held.isEmpty() && trickle->serverGone)
                    in->disconnectFromHost();
            });
            trickle->tick->start();
        };
        // With no trigger text, every connection accepted while trickling is set trickles from its
        // first byte.
        if (m_trickle && m_trickleAfter.isEmpty())
            startTrickle();
        connect(in, &QTcpSocket::disconnected, this, [this, trickle] {
            if (trickle->on && !trickle->held.isEmpty())
                ++m_cutShort;
        });
        // tail and holdTail keep, per connection, the last bytes of client data already seen, so a
        // needle split across two reads is still found.
        auto tail = std::make_shared<QByteArray>();
        auto holdTail = std::make_shared<QByteArray>();
        auto holding = std::make_shared<bool>(false);
        auto quit = std::make_shared<HeldQuit>();
        // A slow server's commands, each on its way for its delay, and what
        // the client sent after it.
        struct Slow {
            bool busy = false;
            QByteArray queued;
        };
        auto slow = std::make_shared<Slow>();
        // A read counts as a command only by its first packet: one numbered 0 that is not a quit.
        auto pass = [this, out, slow](const QByteArray &data) {
            static const char comQuitCommand = 1;
            const bool command = data.size() >= 5 && data[3] == 0 && data[4] != comQuitCommand;
            // While a delayed command waits, everything later on the connection, commands too,
            // queues behind it and goes out with it in one write when the timer fires, with no
            // delay of its own.
            if (slow->busy) {
                slow->queued += data;
                return;
            }
            if (!command || m_delayMaxMs <= 0) {
                out->write(data);
                return;
            }
            // Example: min 100 and max 300 give span 201 and a delay from 100 to 300 ms; a max
            // below min gives span 1, so the delay is min. The seed is shared by all connections
            // and starts at 1, so the same order of commands draws the same delays.
            m_delaySeed = m_delaySeed * 1103515245u + 12345u;
            const int span = std::max(m_delayMaxMs - m_delayMinMs, 0) + 1;
            const int delay = m_delayMinMs + int((m_delaySeed >> 8) % unsigned(span));
            ++m_delayed;
            slow->busy = true;
            slow->queued = data;
            QTimer::singleShot(delay, out, [out, slow] {
                slow->busy = false;
                out->write(slow->queued);
                slow->queued.clear();
            });
        };
        // The client's data to the server, unless it freezes the connection.
        auto toServer = [this, in, out, frozen, tail, holdTail, holding, trickle, startTrickle, quit, pass] {
            // Read before any check so that dropped or held data leaves the buffer and does not
            // raise readyRead again.
            const QByteArray data = in->readAll();
            if (*frozen)
                return;
            // The trigger clears the setting, so of the connections not already trickling, only
            // this one starts.
            if (m_trickle && !trickle->on && !m_trickleAfter.isEmpty() && data.contains(m_trickleAfter)) {
                m_trickleAfter.clear();
                m_trickle = false;
                startTrickle();
            }
            // A client's last packet: one byte, numbered 0, command 1
            // (COM_QUIT); what came with it goes on at once.
            static const QByteArray comQuit("\x01\x00\x00\x00\x01", 5);
            // Only a quit ending the read is lagged. Its timer lives on the server socket, so
            // deleting that socket cancels it.
            if (m_quitLagMs > 0 && data.endsWith(comQuit)) {
                quit->held = true;
                ++m_lagged;
                out->write(data.chopped(comQuit.size()));
                QTimer::singleShot(m_quitLagMs, out, [out, quit] {
                    quit->held = false;
                    out->write(comQuit);
                    if (quit->clientGone)
                        out->disconnectFromHost();
                });
                return;
            }
            // Any read starting with a packet numbered 0 freezes here, a quit too unless quits are
            // lagged.
            if (m_freezeCommands && data.size() >= 4 && data[3] == 0) {
                *frozen = true;
                ++m_frozen;
                return;
            }
            // Once held, later data is appended to m_pending in order, to go out at release().
            if (*holding) {
                m_pending += data;
                return;
            }
            // Checked before the freeze needle, so data matching both is held, not frozen.
            if (!m_holdNeedle.isEmpty()) {
                const QByteArray seen = *holdTail + data;
                // The needle is cleared at its first match, so one connection at most is held;
                // m_holding and m_heldOut point at it for release().
                if (seen.contains(m_holdNeedle)) {
                    m_holdNeedle.clear();
                    *holding = true;
                    m_holding = holding;
                    m_pending = data;
                    m_heldOut = out;
                    ++m_held;
                    return;
                }
                *holdTail = seen.right(m_holdNeedle.size() - 1);
            }
            // Example: with the needle SELECT (6 bytes), a read ending in SEL leaves its last 5
            // bytes in tail, and a next read starting with ECT completes the needle in seen.
            if (!m_needle.isEmpty()) {
                const QByteArray seen = *tail + data;
                // One pass is used per matching read, not per occurrence; a passing read goes on
                // through pass().
                if (seen.contains(m_needle) && m_needlePassing > 0) {
                    --m_needlePassing;
                } else if (seen.contains(m_needle)) {
                    *frozen = true;
                    ++m_frozen;
                    // Without each-mode, clearing the needle makes the first frozen connection the
                    // only one.
                    if (!m_needleEach)
                        m_needle.clear();
                    if (m_forwardTrigger)
                        out->write(data);
                    return;
                }
                *tail = seen.right(m_needle.size() - 1);
            }
            pass(data);
        };
        // Either side's data goes to the other; either side's end ends both.
        connect(in, &QTcpSocket::readyRead, out, [in, out, toServer] {
            // Until the server socket connects, client data waits in the client's buffer; the
            // connected signal then runs toServer to read all of it.
            if (out->state() == QAbstractSocket::ConnectedState)
                toServer();
        });
        connect(out, &QTcpSocket::connected, in, toServer);
        connect(out, &QTcpSocket::readyRead, in, [in, out, frozen, trickle] {
            const QByteArray data = out->readAll();
            if (*frozen)
                return;
            // While trickling, the server's data waits for the timer's ticks instead of going on
            // at once.
            if (trickle->on)
                trickle->held += data;
            else
                in->write(data);
        });
        connect(in, &QTcpSocket::disconnected, out, [out, quit] {
            if (quit->held)
                quit->clientGone = true; // ends with the quit it follows
            else
                out->disconnectFromHost();
        });
        // The server's end reaches the client only after the trickled bytes have passed.
        connect(out, &QTcpSocket::disconnected, in, [in, trickle] {
            if (trickle->on && !trickle->held.isEmpty())
                trickle->serverGone = true;
            else
                in->disconnectFromHost();
        });
        connect(out, &QTcpSocket::errorOccurred, in, [in, out, trickle] {
            // A server that ends its side after its last words (a refused
            // login's error) ends it as above: the words still reach the
            // client, which an abort would drop.
            if (out->error() == QAbstractSocket::RemoteHostClosedError)
                return;
            if (trickle->on && !trickle->held.isEmpty())
                trickle->serverGone = true;
            else
                in->abort();
        });
        // Bound before connecting, so the server sees this source address.
        if (!m_source.isNull())
            out->bind(m_source);
        out->connectToHost(m_host, quint16(m_targetPort));
    }
}

void ThreadedRelay::lagQuits(int ms)
{
    // Like every ThreadedRelay setter, this blocks until the relay's thread has run it; a call
    // made from the relay's own thread would wait on itself.
    onRelayThread([this, ms] { m_relay->lagQuits(ms); });
}

void TcpRelay::release()
{
    // Nothing held: no-op.
    if (!m_holding)
        return;
    *m_holding = false;
    m_holding.reset();
    // If the held connection's server socket is gone, its pending data is dropped.
    if (m_heldOut)
        m_heldOut->write(m_pending);
    m_pending.clear();
}

ThreadedRelay::ThreadedRelay(const QString &targetHost, int targetPort)
    : m_relay(new TcpRelay(targetHost, targetPort))
{
    // The relay is made without a parent, as moveToThread requires; its QTcpServer is a child and
    // moves with it.
    m_relay->moveToThread(&m_thread);
    m_thread.start();
}

ThreadedRelay::~ThreadedRelay()
{
    // Deleted on its own thread, where its sockets live, before that thread is stopped.
    QMetaObject::invokeMethod(m_relay, [this] { delete m_relay; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool ThreadedRelay::start()
{
    bool ok = false;
    // ok is captured by reference, which holds because the call waits.
    onRelayThread([this, &ok] { ok = m_relay->start(); });
    return ok;
}

void ThreadedRelay::retarget(const QString &host, int port)
{
    onRelayThread([this, host, port] { m_relay->retarget(host, port); });
}

void ThreadedRelay::freezeOn(const QByteArray &needle, bool forward, int passing)
{
    onRelayThread([this, needle, forward, passing] { m_relay->freezeOn(needle, forward, passing); });
}

int ThreadedRelay::frozen() const
{
    return count(&TcpRelay::frozen);
}

void ThreadedRelay::setRefusing(bool refusing)
{
    onRelayThread([this, refusing] { m_relay->setRefusing(refusing); });
}

int ThreadedRelay::refused() const
{
    return count(&TcpRelay::refused);
}

void ThreadedRelay::setSilent(bool silent)
{
    onRelayThread([this, silent] { m_relay->setSilent(silent); });
}

int ThreadedRelay::silentAccepted() const
{
    return count(&TcpRelay::silentAccepted);
}

void ThreadedRelay::freezeCommands()
{
    onRelayThread([this] { m_relay->freezeCommands(); });
}

void ThreadedRelay::cut()
{
    onRelayThread([this] {
        // Restarted in the same call, so the same port is listening again before any new client
        // can try it.
        m_relay->stop();
        m_relay->start();
    });
}

void ThreadedRelay::trickle(const QByteArray &after, int gapMs)
{
    onRelayThread([this, after, gapMs] { m_relay->trickle(after, gapMs); });
}

void ThreadedRelay::holdOn(const QByteArray &needle)
{
    onRelayThread([this, needle] { m_relay->holdOn(needle); });
}

void ThreadedRelay::release()
{
    onRelayThread([this] { m_relay->release(); });
}

int closedPort()
{
    // Bound without listening, and held until the program ends: a connect
    // is refused, and no other program can take the port meanwhile (a port
    // closed again could be anyone's by the time it is tried).
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding port 0 lets the system choose; getsockname then reads which port it chose.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    return ntohs(a.sin_port); // fd stays open: the system closes it at exit
}

int listenOnLoopback(int backlog, sockaddr_in *bound)
{
    // The caller owns the returned descriptor; *bound is left untouched on failure.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *bound = a;
    return fd;
}

FullListener::FullListener()
{
    sockaddr_in a;
    // Backlog 0 asks for the shortest queue the system allows.
    m_listen = listenOnLoopback(0, &a);
    if (m_listen < 0)
        return;
    // Connections until one is left without an answer: the queue is full.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return;
        m_queued << fd;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // Completed at once: it took a queue slot, so try the next.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            continue;
        pollfd p{fd, POLLOUT, 0};
        // A poll that times out after 300 ms means this connect got no answer: the queue is full.
        // The port is recorded and that socket stays pending. If all eight tries complete, m_port
        // stays 0.
        if (::poll(&p, 1, 300) == 0) {
            m_port = ntohs(a.sin_port);
            return;
        }
    }
}

FullListener::~FullListener()
{
    // Closing the queued clients frees the queue; the listener is closed last.
    for (int fd : qAsConst(m_queued))
        ::close(fd);
    if (m_listen >= 0)
        ::close(m_listen);
}

} // namespace zuvtest
