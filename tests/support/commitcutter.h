#pragma once
// A relay on loopback that loses a COMMIT or its answer, for the tests of
// writers that settle a failed COMMIT by reading the table.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>
#include "tcprelay.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zuvtest {

// A relay on loopback in front of the test server. Armed, it cuts the client
// off at its next COMMIT: after passing the COMMIT on (the server commits,
// its answer is lost) or instead of passing it on (the session ends with the
// transaction open, and the server rolls it back). The cut comes at once,
// some time later, or never (the client gives up by its own time-out);
// until then the client hears nothing. AnswerSilent is an answer lost that is
// never cut. CommitRefused answers the COMMIT itself with a deadlock, as a
// cluster node's certification failure does, and then cuts the session
// (the node went away; the server rolls back). Refusing, it closes every new connection at once (the server
// unreachable). Runs in a thread of its own, since the code under test waits
// on the server synchronously.
class CommitCutter
{
public:
    // AnswerConflict: the COMMIT goes on and the server commits, but the
    // client is answered with a conflict (1213), as a cluster answers a
    // transaction that lost to another writer's: whatever stands on the
    // server then is not the client's to count.
    enum Mode { Pass, AnswerLost, CommitLost, AnswerSilent, AnswerConflict, CommitRefused };

    ~CommitCutter()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
        for (Pair &p : m_pairs)
            closePair(p);
    }
    bool start(int targetPort)
    {
        m_target = targetPort;
        sockaddr_in a;
        m_listen = listenOnLoopback(16, &a);
        if (m_listen < 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { loop(); });
        return true;
    }
    int port() const { return m_port; }
    // A connection to db's database through the relay, with the office's
    // options: a lost session is opened again.
    QSqlDatabase open(const TestDatabase &db, const QString &connectionName,
                      const QString &options = QStringLiteral("MYSQL_OPT_RECONNECT=1")) const
    {
        ServerInfo relay = db.serverInfo();
        relay.host = QStringLiteral("127.0.0.1");
        relay.port = m_port;
        return openConnection(relay, db.name(), connectionName, options);
    }
    // cutAfterMs: 0 at once, above 0 that long after the COMMIT, below 0 never.
    void arm(Mode mode, int cutAfterMs = 0)
    {
        if (mode == AnswerSilent) {
            mode = AnswerLost;
            cutAfterMs = -1;
        }
        m_cutAfter = cutAfterMs;
        m_mode = mode;
    }
    // From the next cut on (or at once: now), new connections are closed as
    // they come, until set back.
    void refuseAfterCut(bool on) { m_refuseAfterCut = on; }
    void refuse(bool on) { m_refusing = on; }
    int refused() const { return m_refused; }
    int cuts() const { return m_cuts; }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        bool draining = false; // the client is cut; the server's answer is read and dropped
        bool held = false;     // the client hears nothing until it is cut at cutAt (0: never)
        bool conflict = false; // the server's next answer goes to the client as a conflict
        qint64 cutAt = 0;
    };
    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static void closePair(Pair &p)
    {
        if (p.client >= 0)
            ::close(p.client);
        if (p.server >= 0)
            ::close(p.server);
        p.client = p.server = -1;
    }
    static bool sendAll(int fd, const char *data, ssize_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            data += w;
            n -= w;
        }
        return true;
    }
    void accept()
    {
        Pair p;
        p.client = ::accept(m_listen, nullptr, nullptr);
        p.server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(m_target));
        if (m_refusing) {
            ++m_refused;
            closePair(p);
            return;
        }
        if (p.client < 0 || p.server < 0 || ::connect(p.server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            closePair(p);
            return;
        }
        m_pairs.push_back(p);
    }
    // The client's bytes hold a COM_QUERY packet (command byte 3) of
    // "COMMIT" or "COMMIT AND CHAIN", maybe behind a comment (the mark a
    // statement that may be stopped carries), maybe after packets that get
    // no answer (a statement closed).
    static bool isCommit(const char *data, ssize_t n)
    {
        const auto *b = reinterpret_cast<const unsigned char *>(data);
        for (ssize_t pos = 0; pos + 4 <= n;) {
            const ssize_t len = b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16);
            if (pos + 4 + len <= n && len > 0 && b[pos + 4] == 3) {
                QByteArray text(data + pos + 5, int(len - 1));
                if (text.startsWith("/*") && text.contains("*/"))
                    text = text.mid(text.indexOf("*/") + 2).trimmed();
                if (text == "COMMIT" || text == "COMMIT AND CHAIN")
                    return true;
            }
            pos += 4 + len;
        }
        return false;
    }
    // An error packet of the protocol: 1213, SQLSTATE 40001, under the
    // sequence number of the answer it stands for.
    static QByteArray conflictPacket(char sequence)
    {
        QByteArray body("\xff\xbd\x04#40001", 9);
        body += "Deadlock found when trying to get lock; try restarting transaction";
        QByteArray packet;
        packet += char(body.size() & 0xff);
        packet += char((body.size() >> 8) & 0xff);
        packet += char(0);
        packet += sequence;
        return packet + body;
    }
    void loop()
    {
        char buf[65536];
        while (!m_stop) {
            // A held client cut when its time comes, the session with it.
            for (Pair &p : m_pairs)
                if (p.held && p.cutAt != 0 && nowMs() >= p.cutAt)
                    closePair(p);
            m_pairs.erase(std::remove_if(m_pairs.begin(), m_pairs.end(), [](const Pair &p) { return p.server < 0; }),
                          m_pairs.end());
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const Pair &p : m_pairs) {
                fds.push_back({p.client, short(p.client >= 0 ? POLLIN : 0), 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                accept();
            const size_t polled = (fds.size() - 1) / 2; // a pair accepted just now waits for the next round
            for (size_t k = 0; k < polled; ++k) {
                const size_t i = 2 * k;
                Pair &p = m_pairs[k];
                if (p.client >= 0 && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(p.client, buf, sizeof buf, 0);
                    // A held client that speaks again has given up.
                    if (n <= 0 || p.held) {
                        closePair(p);
                        continue;
                    }
                    const int mode = m_mode;
                    if (mode == AnswerConflict && isCommit(buf, n)) {
                        m_mode = Pass;
                        ++m_cuts;
                        p.conflict = true;
                    } else if (mode != Pass && isCommit(buf, n)) {
                        m_mode = Pass;
                        ++m_cuts;
                        if (m_refuseAfterCut)
                            m_refusing = true;
                        if (m_cutAfter != 0) {
                            p.held = true;
                            p.cutAt = m_cutAfter > 0 ? nowMs() + m_cutAfter : 0;
                            if (mode == AnswerLost && !sendAll(p.server, buf, n))
                                closePair(p);
                            continue;
                        }
                        if (mode == CommitRefused) {
                            // the answer's first packet, number 1
                            const QByteArray err = conflictPacket(1);
                            sendAll(p.client, err.constData(), err.size());
                            closePair(p);
                            continue;
                        }
                        ::close(p.client);
                        p.client = -1;
                        if (mode == CommitLost) {
                            closePair(p);
                            continue;
                        }
                        p.draining = true;
                    }
                    if (!sendAll(p.server, buf, n))
                        closePair(p);
                } else if (p.server >= 0 && (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(p.server, buf, sizeof buf, 0);
                    // the COMMIT's answer came: done, dropped with the session
                    // (a held client's is dropped alone)
                    if (n > 0 && p.held)
                        continue;
                    if (n >= 4 && p.conflict) {
                        p.conflict = false;
                        const QByteArray err = conflictPacket(char(buf[3]));
                        if (!sendAll(p.client, err.constData(), err.size()))
                            closePair(p);
                        continue;
                    }
                    if (n <= 0 || p.draining || !sendAll(p.client, buf, n))
                        closePair(p);
                }
            }
            m_pairs.erase(std::remove_if(m_pairs.begin(), m_pairs.end(), [](const Pair &p) { return p.server < 0; }),
                          m_pairs.end());
        }
    }

    int m_listen = -1;
    int m_port = 0;
    int m_target = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_mode{Pass};
    std::atomic<int> m_cuts{0};
    std::atomic<int> m_cutAfter{0};
    std::atomic<bool> m_refuseAfterCut{false};
    std::atomic<bool> m_refusing{false};
    std::atomic<int> m_refused{0};
    std::vector<Pair> m_pairs;
    std::thread m_thread;
};

} // namespace zuvtest
