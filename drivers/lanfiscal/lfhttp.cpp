/*
 * Performs one blocking HTTP/1.1 exchange. httpExchange opens a new TCP connection, writes the
 * request that requestBytes builds, and runs a local event loop until the answer is complete,
 * malformed, too long, cut off or out of time. Arriving bytes go to a ReplyParser, which fills the
 * caller's HttpReply in place: first the head, then a body read by length, by chunks or up to the
 * close. It holds at most kMaxHeadBytes of head and maxBody of body, and the reply's flags tell
 * the caller how the exchange ended.
 */
#include "lfhttp.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <cctype>

namespace lf {

QList<QByteArray> HttpReply::values(const QByteArray &name) const
{
    QList<QByteArray> out;
    // Names compare exactly, and the parser stores them lower-cased, so callers ask for
    // "content-length" and get every value in arrival order.
    for (const auto &h : headers)
        if (h.first == name)
            out << h.second;
    return out;
}

namespace {

// Reads an answer as it arrives; never holds more than the limits.
class ReplyParser
{
public:
    // Writes straight into the reply it is given, which must outlive the parser.
    ReplyParser(HttpReply &r, int maxBody) : m_r(r), m_maxBody(maxBody) {}

    enum State { Head, Body, Done, Bad };
    State state() const { return m_state; }

    void feed(const QByteArray &bytes)
    {
        m_pending += bytes;
        while (m_state != Done && m_state != Bad && !m_r.tooLong) {
            // head() and body() return true while they can go on with the bytes held, and false to
            // wait for more or once the answer has ended.
            if (m_state == Head ? !head() : !body())
                break;
        }
    }

    // The peer closed: an answer without a length ends here.
    void closed()
    {
        // A body read by length or by chunks that is cut short stays incomplete.
        if (m_state == Body && m_mode == UntilClose)
            finish();
    }

private:
    enum Mode { Length, Chunked, UntilClose };
    enum ChunkStep { Size, Data, DataEnd, Trailer };

    void finish()
    {
        m_state = Done;
        m_r.complete = true;
    }

    void bad()
    {
        m_state = Bad;
        m_r.malformed = true;
        // Dropping the held bytes and leaving Bad means feed ignores everything that arrives
        // later.
        m_pending.clear();
    }

    static bool digits(const QByteArray &s)
    {
        for (const char c : s)
            if (c < '0' || c > '9')
                return false;
        return !s.isEmpty();
    }

    // The length every Content-Length field and list item gives, or -1: a
    // sign, a blank inside or two different lengths leave the body's end
    // unknown (RFC 9112 6.3).
    static qint64 contentLength(const QList<QByteArray> &fields)
    {
        qint64 n = -1;
        for (const QByteArray &field : fields) {
            for (const QByteArray &item : field.split(',')) {
                const QByteArray v = item.trimmed();
                // Fifteen digits stay far inside qint64; "5, 5" gives 5, while "5, 6", "+5" or a
                // trailing comma give -1.
                if (!digits(v) || v.size() > 15)
                    return -1;
                const qint64 k = v.toLongLong();
                if (n >= 0 && k != n)
                    return -1;
                n = k;
            }
        }
        return n;
    }

    void tooLong()
    {
        m_r.tooLong = true;
        m_pending.clear();
    }

    // One whole head, else false to wait for more.
    bool head()
    {
        const int end = m_pending.indexOf("\r\n\r\n");
        if (end < 0) {
            // Until a blank line arrives the head may still grow, up to kMaxHeadBytes.
            if (m_pending.size() > kMaxHeadBytes)
                tooLong();
            return false;
        }
        if (end > kMaxHeadBytes) {
            tooLong();
            return false;
        }
        // Lines are split on LF alone; the trimming below removes each CR.
        const QList<QByteArray> lines = m_pending.left(end).split('\n');
        m_pending.remove(0, end + 4);
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        const QByteArray code = first.value(1);
        // The status line must read like "HTTP/1.1 200 OK": version 1.x and a three-digit code.
        if (!first.value(0).startsWith("HTTP/1.") || code.size() != 3 || !digits(code)) {
            bad();
            return false;
        }
        const int status = code.toInt();
        if (status < 100) {
            bad();
            return false;
        }
        // An interim answer: the real one follows.
        if (status < 200)
            return true;
        // The headers of interim answers are never stored; only those of the final answer are.
        m_r.status = status;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                m_r.headers << qMakePair(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A refusal says all in its head; its page is not waited for.
        if (status == 401 || status == 204 || status == 304) {
            // Returning false stops feed's loop, so anything after the head stays unread.
            finish();
            return false;
        }
        const QByteArray coding = m_r.values("transfer-encoding").join(',').toLower();
        const QList<QByteArray> lengths = m_r.values("content-length");
        // Chunked coding wins over any Content-Length. With neither, the body runs until the peer
        // closes, which Connection: close in the request brings about.
        if (coding.contains("chunked")) {
            m_mode = Chunked;
        } else if (!lengths.isEmpty()) {
            const qint64 n = contentLength(lengths);
            if (n < 0) {
                bad();
                return false;
            }
            if (n > m_maxBody) {
                tooLong();
                return false;
            }
            m_mode = Length;
            m_left = n;
        } else {
            m_mode = UntilClose;
        }
        m_state = Body;
        // A body of length 0 is complete as soon as the head is.
        if (m_mode == Length && m_left == 0)
            finish();
        return true;
    }

    bool take(int n)
    {
        if (m_r.body.size() + n > m_maxBody) {
            // The body is filled exactly to maxBody before stopping: with a limit of 100, 90 bytes
            // taken and 20 offered, 10 are appended.
            m_r.body += m_pending.left(m_maxBody - m_r.body.size());
            tooLong();
            return false;
        }
        m_r.body += m_pending.left(n);
        m_pending.remove(0, n);
        return true;
    }

    bool body()
    {
        if (m_mode == UntilClose) {
            // Everything held belongs to the body; only closed() ends it.
            take(m_pending.size());
            return false;
        }
        if (m_mode == Length) {
            const int n = int(qMin<qint64>(m_left, m_pending.size()));
            if (!take(n))
                return false;
            m_left -= n;
            if (m_left == 0)
                finish();
            return false;
        }
        // Chunked: size line, data, CRLF; a zero size, then trailers to a blank line.
        if (m_chunk == Data) {
            // Chunk data may arrive over several reads; m_left carries what remains of the current
            // chunk.
            const int n = int(qMin<qint64>(m_left, m_pending.size()));
            if (!take(n))
                return false;
            m_left -= n;
            if (m_left > 0)
                return false;
            m_chunk = DataEnd;
            return true;
        }
        const int eol = m_pending.indexOf("\r\n");
        if (eol < 0) {
            if (m_pending.size() > kMaxHeadBytes)
                tooLong();
            return false;
        }
        const QByteArray line = m_pending.left(eol);
        m_pending.remove(0, eol + 2);
        if (m_chunk == DataEnd) {
            // Each chunk's data must be followed directly by CRLF.
            if (!line.isEmpty()) {
                bad();
                return false;
            }
            m_chunk = Size;
            return true;
        }
        if (m_chunk == Trailer) {
            // Trailer fields are read and dropped until the blank line.
            if (line.isEmpty())
                finish();
            return true;
        }
        // Hexadecimal digits only: no sign, no "0x", no more than fit.
        const QByteArray size = line.split(';').value(0).trimmed();
        bool ok = !size.isEmpty() && size.size() <= 15;
        for (const char c : size)
            ok = ok && isxdigit(uchar(c));
        // Extensions after ';' are ignored, so "1a;x=y" gives 26; fifteen hex digits keep the size
        // within qint64.
        const qint64 n = ok ? size.toLongLong(&ok, 16) : -1;
        if (!ok || n < 0) {
            bad();
            return false;
        }
        // The size is checked against the room left, so many small chunks cannot together exceed
        // maxBody.
        if (n > m_maxBody - m_r.body.size()) {
            tooLong();
            return false;
        }
        m_left = n;
        m_chunk = n == 0 ? Trailer : Data;
        return true;
    }

    HttpReply &m_r;
    const int m_maxBody;
    QByteArray m_pending;
    State m_state = Head;
    Mode m_mode = UntilClose;
    ChunkStep m_chunk = Size;
    qint64 m_left = 0;
};

QByteArray requestBytes(const HttpRequest &req)
{
    QByteArray out = req.method + ' ' + req.target + " HTTP/1.1\r\n";
    for (const auto &h : req.headers)
        out += h.first + ": " + h.second + "\r\n";
    // A GET without a body sends no Content-Length; every other request sends one, 0 when the body
    // is empty.
    if (req.method != "GET" || !req.body.isEmpty())
        out += "Content-Length: " + QByteArray::number(req.body.size()) + "\r\n";
    // The server closes after answering, which is what ends a body without a length.
    out += "Connection: close\r\n\r\n";
    return out + req.body;
}

} // namespace

HttpReply httpExchange(const HttpRequest &req, const QDeadlineTimer &deadline, int maxBody)
{
    HttpReply r;
    // An expired deadline returns at once, with connected and sent still false.
    if (deadline.hasExpired()) {
        r.timedOut = true;
        return r;
    }
    ReplyParser parser(r, maxBody);
    QTcpSocket socket;
    // Qt holds no more than this of an answer we have not taken yet.
    socket.setReadBufferSize(64 * 1024);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // done makes every handler do nothing after the first end, so a disconnect after an error, or
    // a timeout after completion, changes nothing.
    bool done = false;
    const auto end = [&] {
        if (!done) {
            done = true;
            loop.quit();
        }
    };
    const auto read = [&] {
        if (done)
            return;
        parser.feed(socket.readAll());
        if (r.tooLong || parser.state() == ReplyParser::Done || parser.state() == ReplyParser::Bad)
            end();
    };
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        if (done)
            return;
        r.connected = true;
        socket.write(requestBytes(req));
        // sent only means the bytes were handed to the socket.
        r.sent = true;
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, read);
    // The peer closed (or the connection failed): what came is all there is.
    const auto over = [&] {
        if (done)
            return;
        // Bytes still buffered are parsed first; if they complete the answer, no error is
        // recorded.
        read();
        if (done)
            return;
        parser.closed();
        // error takes the socket's error string both after a failure and after an ordinary close.
        r.error = socket.errorString();
        end();
    };
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, over);
    QObject::connect(&socket, &QAbstractSocket::disconnected, &loop, over);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (done)
            return;
        r.timedOut = true;
        end();
    });
    // At least 1 ms, so a deadline with nothing left still arms the timer.
    timer.start(int(qMax<qint64>(1, deadline.remainingTime())));
    // Connecting happens after every handler is in place, so no signal is missed.
    socket.connectToHost(req.address, req.port);
    // The loop is skipped if a handler has already ended the exchange.
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Set before abort, so any signal raised during the abort finds the exchange over.
    done = true;
    // Closed at once, whatever is still on its way.
    socket.abort();
    return r;
}

} // namespace lf
