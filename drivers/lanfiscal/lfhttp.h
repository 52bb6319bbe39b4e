#pragma once
// One HTTP/1.1 request on a connection of its own ("Connection: close"),
// with everything bounded: the whole of it ends by the deadline, and reading
// stops (and the connection closes) as soon as the answer passes its limit.
// Nothing is ever sent again by this layer: whether a request goes a second
// time is the caller's decision.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QString>

namespace lf {

typedef QList<QPair<QByteArray, QByteArray>> HeaderList;

struct HttpRequest {
    QString address;  // a literal IP address
    quint16 port = 80;
    QByteArray method; // "GET", "POST"
    QByteArray target; // the request target, as sent
    HeaderList headers; // besides Content-Length and Connection
    QByteArray body;
};

struct HttpReply {
    bool connected = false; // the connection was made
    bool sent = false;      // the request was handed to it: it may have arrived
    bool timedOut = false;
    bool tooLong = false;   // the answer passed the limit; reading stopped there
    bool complete = false;  // a whole answer (for a 401 its head) was read
    bool malformed = false; // the answer broke HTTP's rules; reading stopped there
    int status = 0;         // 0 until a status line arrived
    HeaderList headers;     // names in lower case
    QByteArray body;        // what was read of it, at most the limit
    QString error;          // the socket's own text, for the log

    QList<QByteArray> values(const QByteArray &name) const;
};

// Heads longer than this are not an answer of the register.
const int kMaxHeadBytes = 16 * 1024;

HttpReply httpExchange(const HttpRequest &req, const QDeadlineTimer &deadline, int maxBody);

} // namespace lf
