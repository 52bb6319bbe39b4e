#pragma once
// The register's HTTP side: HTTP/1.1 with keep-alive, a Digest challenge
// (realm "HTROM", qop auth, MD5) on every resource, and the fault switches.
// As in standard Digest, a right answer to a nonce the register no longer
// knows is refused with a new challenge that says stale=TRUE; a wrong
// password gets a plain new challenge. A client's "Connection: close" is
// honoured.
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QTcpServer>

#include "regbook.h"

class QTcpSocket;

class RegServer : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Normal, Error, Delay, Drop, Empty, Html, Status, Redirect, Raw, Huge, Slow, Answer };
    // The schemes a 401 offers: Digest, Basic alone, Basic then Digest in one
    // header line, or in two lines, or no challenge at all.
    enum class Offer { Digest, Basic, BasicDigest, BasicDigestLines, None };

    RegServer(RegBook *book, const QString &user, const QString &password, QObject *parent = nullptr);
    ~RegServer() override;
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

    // Switches: what the register does with the next requests.
    void setNormal() { m_mode = Mode::Normal; }
    void setError(const QJsonValue &err) { m_mode = Mode::Error; m_err = err; }
    void setDelay(int ms) { m_mode = Mode::Delay; m_delayMs = ms; }
    void setDrop() { m_mode = Mode::Drop; }
    void setEmpty() { m_mode = Mode::Empty; }
    void setHtml() { m_mode = Mode::Html; }
    void setStatus(int status) { m_mode = Mode::Status; m_status = status; }
    void setRedirect(int status) { m_mode = Mode::Redirect; m_status = status; }
    void setRaw(const QByteArray &body) { m_mode = Mode::Raw; m_raw = body; }
    // Exactly these bytes as the whole answer (head and body), then the
    // connection closes; nothing is registered.
    void setAnswer(const QByteArray &bytes) { m_mode = Mode::Answer; m_raw = bytes; }
    // An HTML page of this many bytes; unsized: no Content-Length, ended by closing.
    void setHuge(qint64 bytes, bool sized) { m_mode = Mode::Huge; m_hugeBytes = bytes; m_hugeSized = sized; }
    void setSlow(int msPerByte) { m_mode = Mode::Slow; m_delayMs = msPerByte; }
    void setDescription(const QJsonObject &desc) { m_desc = desc; }
    void setPassword(const QString &password) { m_password = password; }
    // Each nonce serves one request; the next one needs a new challenge.
    void setNoncePerRequest(bool on) { m_noncePerRequest = on; }
    // Forgets every nonce and drops every connection, as a power cycle does;
    // the fiscal journal stays.
    void restart();
    // A restart right after the next challenge, before its answer arrives.
    void restartAfterNextChallenge() { m_restartAfterChallenge = true; }
    // The next n right answers are refused as stale, as a register does whose
    // nonce expired between its challenge and the answer.
    void setStaleAnswers(int n) { m_staleAnswers = n; }
    // Each nonce is honoured for ms after it was issued, and for n authorised
    // requests (0: no such limit).
    void setNonceLife(int ms) { m_nonceLifeMs = ms; }
    void setNonceUses(int n) { m_nonceUses = n; }
    // Every challenge gives the register's one current nonce (a new one only
    // once it was found expired, or at a restart).
    void setOneNonce(bool on) { m_oneNonce = on; }
    // A nonce count that is not a count of requests (8 hexadecimal digits,
    // from 1), or repeats one sent with the nonce, is refused as a replay
    // (plain 401).
    void setCountCheck(bool on) { m_countCheck = on; }
    // The Digest algorithm of the challenges: MD5, MD5-sess, SHA-256 or
    // SHA-256-sess (any case); false for any other.
    bool setAlgorithm(const QByteArray &name);
    // A 401 announces a page that never comes whole, and the connection
    // stays open: a client has all it needs in the head.
    void setEndless401(bool on) { m_endless401 = on; }
    // A 401 keeps the connection alive whatever the client asked, and the
    // register closes it a moment later; a request sent on it meanwhile is lost.
    void setCloseAfterChallenge(bool on) { m_closeAfterChallenge = on; }
    void setOffer(Offer offer) { m_offer = offer; }
    int refusedLogins() const { return m_refused; }
    // "requests=.. challenges=.. stale=.. refused=.. replays=.. basic=.. lost=.. body=.."
    QByteArray stats() const;
    int challenges() const { return m_challenges; }
    int openConnections() const { return m_buffers.size(); }

private:
    struct Request {
        QByteArray method, target, version;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    void onReadyRead(QTcpSocket *s);
    bool takeRequest(QByteArray &buf, Request &req, bool &bad);
    void handle(QTcpSocket *s, const Request &req);
    enum class Auth { Ok, Missing, Refused, Stale };
    Auth authorise(const Request &req);
    QByteArray currentNonce();
    void challenge(QTcpSocket *s, bool stale);
    void sendHuge(QTcpSocket *s);
    void sendSlow(QTcpSocket *s, const QByteArray &reply);
    void send(QTcpSocket *s, int status, const QByteArray &body, const QByteArray &type,
              const QByteArray &extraHeaders = QByteArray());

    QTcpServer m_server;
    RegBook *m_book;
    QString m_user, m_password;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    struct Nonce {
        qint64 issuedMs = 0;
        int uses = 0;
        QSet<QByteArray> counts; // nc values seen with it
    };
    QHash<QByteArray, Nonce> m_nonces;
    QByteArray m_current; // the one nonce, when one-nonce is on
    QElapsedTimer m_clock;
    QByteArray m_opaque;
    Mode m_mode = Mode::Normal;
    QJsonValue m_err;
    int m_delayMs = 0;
    int m_status = 500;
    int m_refused = 0;
    int m_challenges = 0;
    QByteArray m_raw;
    qint64 m_hugeBytes = 0;
    bool m_hugeSized = false;
    bool m_noncePerRequest = false;
    bool m_restartAfterChallenge = false;
    int m_staleAnswers = 0;
    int m_nonceLifeMs = 0;
    int m_nonceUses = 0;
    bool m_oneNonce = false;
    bool m_countCheck = false;
    bool m_closeAfterChallenge = false;
    bool m_endless401 = false;
    QByteArray m_algorithm = "MD5";
    Offer m_offer = Offer::Digest;
    int m_requests = 0, m_stale = 0, m_replays = 0, m_basic = 0, m_lost = 0;
    qint64 m_bodyBytes = 0; // of long pages written so far
    QJsonObject m_desc;
};
