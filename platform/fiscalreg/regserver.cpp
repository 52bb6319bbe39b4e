/*
 * Serves the register's HTTP side over raw TCP sockets. Each connection's bytes gather in
 * m_buffers; onReadyRead cuts whole requests out of them with takeRequest and passes each one to
 * handle. handle first runs authorise, which checks Basic or Digest credentials against the nonces
 * that currentNonce issued, and anything short of Ok gets a 401 from challenge. An authorised
 * request then follows the current Mode: some fault modes answer before RegBook is called, and the
 * rest let the book register or report first and change only how its reply is delivered.
 */
#include "regserver.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// The realm goes into every challenge and into HA1, so a client's Digest answer must quote it
// exactly.
const char *const kRealm = "HTROM";
// One cap, 1 MiB, serves both for a declared Content-Length and for a buffer that has not yet
// yielded a whole request.
const int kMaxRequest = 1 << 20;

QByteArray hashHex(const QByteArray &algorithm, const QByteArray &s)
{
    // Any name that starts with SHA-256, in any case and including SHA-256-sess, hashes with
    // SHA-256. Every other name, MD5-sess among them, uses MD5. The result is lowercase hex.
    const bool sha = algorithm.toUpper().startsWith("SHA-256");
    return QCryptographicHash::hash(s, sha ? QCryptographicHash::Sha256 : QCryptographicHash::Md5).toHex();
}

// Returns twice as many hex characters as bytes asked for, e.g. 4 bytes give 8 characters.
QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, '\0');
    for (char &c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return raw.toHex();
}

// The fields of a Digest Authorization header: key=value or key="value", comma separated.
QHash<QByteArray, QByteArray> digestFields(const QByteArray &header)
{
    QHash<QByteArray, QByteArray> f;
    if (!header.startsWith("Digest "))
        return f;
    // Starts just past the 7 bytes of "Digest ".
    int i = 7;
    const int n = header.size();
    while (i < n) {
        // Skips the spaces and commas between fields.
        while (i < n && (header[i] == ' ' || header[i] == ','))
            ++i;
        // A key runs up to the next '='. Once no '=' is left, parsing stops and the fields found
        // so far are kept.
        const int eq = header.indexOf('=', i);
        if (eq < 0)
            break;
        const QByteArray key = header.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        QByteArray value;
        // A quoted value ends at the next unescaped quote, and a backslash keeps the byte after it
        // literally. The ++i below skips the closing quote.
        if (i < n && header[i] == '"') {
            ++i;
            while (i < n && header[i] != '"') {
                if (header[i] == '\\' && i + 1 < n)
                    ++i;
                value += header[i++];
            }
            ++i;
        } else {
            // An unquoted value runs up to the next comma or the end of the header.
            const int comma = header.indexOf(',', i);
            value = header.mid(i, (comma < 0 ? n : comma) - i).trimmed();
            i = comma < 0 ? n : comma;
        }
        // A key that appears twice keeps its last value.
        f.insert(key, value);
    }
    return f;
}

// Codes not listed here get the phrase "Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

// Each server draws its own opaque value, 8 uppercase hex characters. m_clock measures the age of
// every nonce.
RegServer::RegServer(RegBook *book, const QString &user, const QString &password, QObject *parent)
    : QObject(parent), m_book(book), m_user(user), m_password(password),
      m_opaque(randomHex(4).toUpper()), m_desc(RegBook::defaultDescription())
{
    m_clock.start();
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Drains every pending connection. An empty buffer entry marks the socket as live for
        // onReadyRead and counts it in openConnections.
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            m_buffers.insert(s, QByteArray());
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
            // Forgetting the buffer here makes any later readyRead for this socket a no-op.
            // Deletion is deferred.
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                m_buffers.remove(s);
                s->deleteLater();
            });
        }
    });
}

RegServer::~RegServer()
{
    // The listening server deletes its sockets after our members are gone;
    // their last "disconnected" must not reach the buffers any more.
    for (QTcpSocket *s : m_server.findChildren<QTcpSocket *>())
        s->disconnect(this);
}

bool RegServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void RegServer::onReadyRead(QTcpSocket *s)
{
    // A socket whose buffer was already removed (aborted, or forgotten on disconnect) is ignored.
    if (!m_buffers.contains(s))
        return;
    m_buffers[s] += s->readAll();
    // Kept alive after a 401 only to be closed: what comes on it is lost.
    if (s->property("closing").toBool()) {
        // Counts once for each read that brought bytes, not once for each request in them.
        if (!m_buffers[s].isEmpty())
            ++m_lost;
        m_buffers.remove(s);
        s->abort();
        return;
    }
    // req and bad are reused across the loop. takeRequest returns false as soon as it sets bad,
    // which ends the loop.
    Request req;
    bool bad = false;
    // handle() may drop the connection, which forgets its buffer.
    while (m_buffers.contains(s) && takeRequest(m_buffers[s], req, bad))
        handle(s, req);
    // Answers 400 for a malformed head or bad Content-Length, or when the unparsed remainder has
    // grown past kMaxRequest bytes.
    if (m_buffers.contains(s) && (bad || m_buffers[s].size() > kMaxRequest)) {
        send(s, 400, "bad request", "text/plain");
        s->disconnectFromHost();
    }
}

bool RegServer::takeRequest(QByteArray &buf, Request &req, bool &bad)
{
    // Until the blank line that ends the head arrives, nothing is taken and the buffer waits for
    // more data.
    const int end = buf.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Lines are split on '\n' alone. The trimmed() calls drop the trailing '\r' of each line.
    const QList<QByteArray> lines = buf.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    // The request line must be exactly three space-separated words.
    if (first.size() != 3) {
        bad = true;
        return false;
    }
    // Clears the previous request's headers and body, since the same object is reused.
    req = Request();
    req.method = first[0];
    req.target = first[1];
    req.version = first[2];
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        // Lines with no name before a colon are ignored, and a repeated header keeps its last
        // value.
        if (colon > 0)
            req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    bool ok = true;
    // A missing Content-Length means an empty body. A non-number, a negative value or one over 1
    // MiB marks the request bad.
    const int length = req.headers.value("content-length", "0").toInt(&ok);
    if (!ok || length < 0 || length > kMaxRequest) {
        bad = true;
        return false;
    }
    // The body is not complete yet. The buffer is left as it is and parsed again on the next read.
    if (buf.size() < end + 4 + length)
        return false;
    req.body = buf.mid(end + 4, length);
    // Removes exactly this one request, so a pipelined request behind it stays in the buffer for
    // the next loop turn.
    buf.remove(0, end + 4 + length);
    return true;
}

// Returns Missing for no usable header, Refused for wrong credentials or a replayed count, Stale
// for right credentials on a nonce that is unknown or no longer honoured, and Ok otherwise. Each
// outcome except Missing and Ok bumps its own counter.
RegServer::Auth RegServer::authorise(const Request &req)
{
    const QByteArray header = req.headers.value("authorization");
    if (header.startsWith("Basic ")) {
        ++m_basic;
        // Every Basic attempt is counted, but it is accepted only while the current offer includes
        // Basic.
        if (m_offer != Offer::Basic && m_offer != Offer::BasicDigest && m_offer != Offer::BasicDigestLines) {
            ++m_refused;
            return Auth::Refused;
        }
        // Compares the decoded bytes with "user:password" exactly.
        if (QByteArray::fromBase64(header.mid(6).trimmed()) == m_user.toUtf8() + ':' + m_password.toUtf8())
            return Auth::Ok;
        ++m_refused;
        return Auth::Refused;
    }
    const QHash<QByteArray, QByteArray> f = digestFields(header);
    // A header that is neither Basic nor a Digest with fields counts as Missing: a plain
    // challenge, and no refusal is counted.
    if (f.isEmpty())
        return Auth::Missing;
    const QByteArray nonce = f.value("nonce");
    // Compared with the server's current algorithm. A client that omits the algorithm field is
    // taken to mean MD5.
    const QByteArray &a = m_algorithm;
    // The uri field must equal the raw request target byte for byte, query included.
    const bool right = f.value("username") == m_user.toUtf8() && f.value("realm") == kRealm
                       && f.value("uri") == req.target && f.value("qop") == "auth" && !f.value("nc").isEmpty()
                       && !f.value("cnonce").isEmpty() && f.value("algorithm", "MD5").toUpper() == a.toUpper()
                       && [&] {
                              // HA1 = H(user:realm:password). For the -sess algorithms HA1 =
                              // H(HA1:nonce:cnonce). HA2 = H(method:uri), and the response =
                              // H(HA1:nonce:nc:cnonce:auth:HA2). The client's response is
                              // lowercased because hashHex yields lowercase.
                              QByteArray ha1 = hashHex(a, m_user.toUtf8() + ':' + kRealm + ':' + m_password.toUtf8());
                              if (a.toUpper().endsWith("-SESS"))
                                  ha1 = hashHex(a, ha1 + ':' + nonce + ':' + f.value("cnonce"));
                              const QByteArray ha2 = hashHex(a, req.method + ':' + f.value("uri"));
                              const QByteArray expected = hashHex(a, ha1 + ':' + nonce + ':' + f.value("nc") + ':'
                                                                     + f.value("cnonce") + ":auth:" + ha2);
                              return expected == f.value("response").toLower();
                          }();
    // Credentials are checked before the nonce, so a wrong password never draws stale=TRUE.
    if (!right) {
        ++m_refused;
        return Auth::Refused;
    }
    // The right password with a nonce this register did not issue, or no longer honours.
    const auto known = m_nonces.find(nonce);
    // For example, any nonce issued before a restart, which cleared m_nonces.
    if (known == m_nonces.end()) {
        ++m_stale;
        return Auth::Stale;
    }
    // A nonce fails on age (life 2000 ms, issued at 1000, answered at 3500: 2500 > 2000), on
    // reaching its use limit, or while forced stale answers remain. Each forced answer uses up
    // one. Erasing the nonce makes the next challenge issue a fresh one.
    if ((m_nonceLifeMs > 0 && m_clock.elapsed() - known->issuedMs > m_nonceLifeMs)
        || (m_nonceUses > 0 && known->uses >= m_nonceUses) || m_staleAnswers > 0) {
        if (m_staleAnswers > 0)
            --m_staleAnswers;
        m_nonces.erase(known);
        ++m_stale;
        return Auth::Stale;
    }
    // nc must be 8 hex digits, nonzero and not seen before with this nonce. Sending "00000001"
    // twice makes the second a replay. Counts need not rise, only differ. A replay gives a plain
    // 401 and is counted in replays, not in refused.
    if (m_countCheck) {
        const QByteArray nc = f.value("nc");
        bool hex = false;
        const uint count = nc.toUInt(&hex, 16);
        if (nc.size() != 8 || !hex || count == 0 || known->counts.contains(nc)) {
            ++m_replays;
            return Auth::Refused;
        }
        known->counts.insert(f.value("nc"));
    }
    // Uses grow only on success, so refused or stale attempts do not count towards the nonce's use
    // limit.
    ++known->uses;
    // Once erased, a second request with this nonce comes back Stale.
    if (m_noncePerRequest)
        m_nonces.erase(known);
    return Auth::Ok;
}

// In one-nonce mode this returns m_current while it is still stored and within its life. Otherwise
// every call, and so every challenge, stores and returns a new nonce.
QByteArray RegServer::currentNonce()
{
    const auto known = m_nonces.constFind(m_current);
    if (m_oneNonce && known != m_nonces.constEnd()
        && (m_nonceLifeMs == 0 || m_clock.elapsed() - known->issuedMs <= m_nonceLifeMs))
        return m_current;
    // 16 random bytes give a 32-character hex nonce, timed from now.
    m_current = randomHex(16);
    Nonce n;
    n.issuedMs = m_clock.elapsed();
    m_nonces.insert(m_current, n);
    return m_current;
}

// The name is stored as given, so challenges carry the caller's spelling. authorise compares it
// case-insensitively.
bool RegServer::setAlgorithm(const QByteArray &name)
{
    static const QList<QByteArray> known{"MD5", "MD5-SESS", "SHA-256", "SHA-256-SESS"};
    if (!known.contains(name.toUpper()))
        return false;
    m_algorithm = name;
    return true;
}

QByteArray RegServer::stats() const
{
    return "requests=" + QByteArray::number(m_requests) + " challenges=" + QByteArray::number(m_challenges)
           + " stale=" + QByteArray::number(m_stale) + " refused=" + QByteArray::number(m_refused)
           + " replays=" + QByteArray::number(m_replays) + " basic=" + QByteArray::number(m_basic)
           + " lost=" + QByteArray::number(m_lost) + " body=" + QByteArray::number(m_bodyBytes);
}

void RegServer::challenge(QTcpSocket *s, bool stale)
{
    // Counts every 401, whatever the offer or delivery mode.
    ++m_challenges;
    // The stale flag is only appended. With Offer::None the 401 carries no WWW-Authenticate at
    // all.
    const QByteArray digest = "Digest realm=\"" + QByteArray(kRealm) + "\", qop=\"auth\", nonce=\"" + currentNonce()
                              + "\", opaque=\"" + m_opaque + "\", algorithm=" + m_algorithm + (stale ? ", stale=TRUE" : "");
    // A quoted comma, as real devices put in their realms.
    const QByteArray basic = "Basic realm=\"" + QByteArray(kRealm) + ", service\", charset=\"UTF-8\"";
    QByteArray offer;
    switch (m_offer) {
    case Offer::Digest: offer = "WWW-Authenticate: " + digest + "\r\n"; break;
    case Offer::Basic: offer = "WWW-Authenticate: " + basic + "\r\n"; break;
    case Offer::BasicDigest: offer = "WWW-Authenticate: " + basic + ", " + digest + "\r\n"; break;
    case Offer::BasicDigestLines:
        offer = "WWW-Authenticate: " + basic + "\r\nWWW-Authenticate: " + digest + "\r\n";
        break;
    case Offer::None: break;
    }
    if (m_endless401) {
        // The head, and a page that stops short of its length; the
        // connection is left open.
        s->write("HTTP/1.1 401 Unauthorized\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n" + offer
                 + "\r\n<html><body>401 Unauthorized");
    } else if (m_closeAfterChallenge) {
        // Keep-alive as far as the client can tell, then gone.
        s->setProperty("keepAlive", true);
        send(s, 401, "<html><body>401 Unauthorized</body></html>", "text/html", offer);
        s->setProperty("closing", true);
        QPointer<QTcpSocket> p(s);
        QTimer::singleShot(100, this, [p] {
            if (p)
                p->disconnectFromHost();
        });
    } else {
        send(s, 401, "<html><body>401 Unauthorized</body></html>", "text/html", offer);
    }
    // Fires once. The flush hands the 401 to the socket before restart disconnects every
    // connection.
    if (m_restartAfterChallenge) {
        m_restartAfterChallenge = false;
        s->flush();
        restart();
    }
}

void RegServer::restart()
{
    // Clearing the nonces makes any answer to an earlier challenge come back Stale. The new opaque
    // differs from the old one, and RegBook is not touched.
    m_nonces.clear();
    m_current.clear();
    m_opaque = randomHex(4).toUpper();
    // Pending answers leave first, as the socket closes gracefully.
    for (QTcpSocket *s : m_buffers.keys())
        s->disconnectFromHost();
}

void RegServer::send(QTcpSocket *s, int status, const QByteArray &body, const QByteArray &type,
                     const QByteArray &extraHeaders)
{
    // The status line uses reason(), e.g. "HTTP/1.1 404 Not Found".
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Content-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += extraHeaders;
    // "close" is set per request by handle, from the client's Connection header. A keepAlive
    // socket overrides it.
    const bool close = s->property("close").toBool() && !s->property("keepAlive").toBool();
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    s->write(head + body);
    // disconnectFromHost lets the queued answer go out before the socket closes.
    if (close)
        s->disconnectFromHost();
}

void RegServer::handle(QTcpSocket *s, const Request &req)
{
    ++m_requests;
    // Set afresh on each request, so a keep-alive connection closes only after the request that
    // asked for it.
    s->setProperty("close", req.headers.value("connection").toLower() == "close");
    const Auth auth = authorise(req);
    // Every non-Ok result draws a challenge, and only Stale marks it stale=TRUE. The request is
    // not processed.
    if (auth != Auth::Ok) {
        challenge(s, auth == Auth::Stale);
        return;
    }
    // Splits the target at its first '?' and decodes each half. "/cgi/proc/printreport?10" gives
    // the path "/cgi/proc/printreport" and the query "10".
    const int q = req.target.indexOf('?');
    const QString path = QUrl::fromPercentEncoding(q < 0 ? req.target : req.target.left(q));
    const QString query = q < 0 ? QString() : QUrl::fromPercentEncoding(req.target.mid(q + 1));
    const QString host = QString::fromUtf8(req.headers.value("host"));
    const QByteArray json = "application/json; charset=utf-8";

    // Each of these modes answers without calling RegBook, so nothing is registered or reported.
    // Answer mode writes m_raw as the whole response, head included.
    switch (m_mode) {
    case Mode::Error:
        send(s, 200, QJsonDocument(QJsonObject{{"err", m_err}}).toJson(QJsonDocument::Compact), json);
        return;
    case Mode::Html:
        send(s, 200,
             "<!DOCTYPE html><html><head><title>Register</title></head><body><h1>Service</h1>"
             "<p>Register &amp; printer are busy</p></body></html>",
             "text/html");
        return;
    case Mode::Status:
        send(s, m_status, "<html><body>error</body></html>", "text/html");
        return;
    case Mode::Redirect:
        // The Location header points back at this server's own address and port, at "/login".
        send(s, m_status, "{}", json,
             "Location: http://" + s->localAddress().toString().toUtf8() + ':' + QByteArray::number(port())
                 + "/login\r\n");
        return;
    case Mode::Raw:
        send(s, 200, m_raw, json);
        return;
    case Mode::Answer:
        s->write(m_raw);
        s->disconnectFromHost();
        return;
    case Mode::Huge:
        sendHuge(s);
        return;
    default:
        break;
    }

    RegBook::Result r;
    // The second spelling matches a decoded path that still ends in " HTTP/1.1".
    if (req.method == "POST" && (path == "/cgi/chk" || path == "/cgi/chk HTTP/1.1")) {
        r = m_book->document(req.body, host);
    } else if (req.method == "GET" && path == "/cgi/proc/printreport") {
        bool ok = false;
        const int type = query.toInt(&ok);
        // Report numbers 0 to 29 are passed on, with the whole query as args. Anything else gets a
        // 404 and the book is not called.
        if (!ok || type < 0 || type > 29) {
            send(s, 404, "<html><body>no such report</body></html>", "text/html");
            return;
        }
        r = m_book->report(type, query, host);
    } else if (req.method == "GET" && path == "/cgi/proc/printfmreport") {
        bool ok = false;
        // The first '&'-separated field is the type, shifted by 30: "2&..." becomes report 32.
        // Only negative or non-numeric types get a 404.
        const int type = query.section('&', 0, 0).toInt(&ok);
        if (!ok || type < 0) {
            send(s, 404, "<html><body>no such report</body></html>", "text/html");
            return;
        }
        r = m_book->report(30 + type, query, host);
    } else if (req.method == "GET" && path == "/desc") {
        // /desc is served from m_desc, which setDescription can replace, rather than from the
        // book.
        r.reply = QJsonDocument(m_desc).toJson(QJsonDocument::Compact);
    } else {
        send(s, 404, "<html><body>not found</body></html>", "text/html");
        return;
    }

    // RegBook has already acted by this point. These modes change only how, or whether, its reply
    // reaches the client.
    switch (m_mode) {
    case Mode::Drop:
        // The document is registered; the answer never leaves.
        s->abort();
        return;
    case Mode::Empty:
        send(s, 200, QByteArray(), json);
        return;
    case Mode::Slow:
        sendSlow(s, r.reply);
        return;
    case Mode::Delay: {
        // The reply is copied into the lambda. The delayed answer goes out only if the socket
        // still exists and is connected.
        QPointer<QTcpSocket> p(s);
        const QByteArray reply = r.reply;
        QTimer::singleShot(m_delayMs, this, [this, p, reply, json] {
            if (p && p->state() == QAbstractSocket::ConnectedState)
                send(p, 200, reply, json);
        });
        return;
    }
    default:
        send(s, 200, r.reply, json);
    }
}

void RegServer::sendHuge(QTcpSocket *s)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
    // A sized page announces m_hugeBytes. An unsized one announces "Connection: close" and ends by
    // closing the connection.
    head += m_hugeSized ? "Content-Length: " + QByteArray::number(m_hugeBytes) + "\r\n" : "Connection: close\r\n";
    s->write(head + "\r\n");
    // Written as the peer takes it, never held whole.
    const QByteArray line = "<p>Register &amp; printer are busy</p>\n";
    // Shared by every call of feed. It is set to -1 after an unsized close, so later bytesWritten
    // signals neither write nor close again.
    auto left = std::make_shared<qint64>(m_hugeBytes);
    const bool sized = m_hugeSized;
    // Body bytes are added to the server's m_bodyBytes, which stats reports as "body".
    qint64 *written = &m_bodyBytes;
    auto feed = [s, line, left, sized, written] {
        // Keeps at most 256 KiB queued and refills on each bytesWritten. Each chunk repeats the
        // 39-byte line to 65559 bytes, then is cut to what is left. For 100000 bytes: 65559, then
        // 34441.
        while (*left > 0 && s->bytesToWrite() < (256 << 10)) {
            QByteArray chunk;
            while (chunk.size() < (64 << 10))
                chunk += line;
            chunk.truncate(int(qMin<qint64>(chunk.size(), *left)));
            *left -= chunk.size();
            *written += chunk.size();
            s->write(chunk);
        }
        if (*left == 0 && !sized) {
            *left = -1;
            s->disconnectFromHost();
        }
    };
    // Bound with the socket as context, so the feeding stops when the socket is destroyed.
    connect(s, &QTcpSocket::bytesWritten, s, feed);
    feed();
}

void RegServer::sendSlow(QTcpSocket *s, const QByteArray &reply)
{
    // The full length is announced at once, and then one byte goes out on each tick of m_delayMs.
    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
             + QByteArray::number(reply.size()) + "\r\n\r\n");
    // The timer is a child of the socket, so it is destroyed with the connection.
    auto *timer = new QTimer(s);
    auto sent = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, s, [s, timer, reply, sent] {
        if (*sent >= reply.size()) {
            timer->stop();
            return;
        }
        s->write(reply.mid((*sent)++, 1));
    });
    timer->start(m_delayMs);
}
