#pragma once
// Stopping a statement on the server. A MariaDB client that gives up
// waiting (its read time-out ran out, or the user closed the window that
// asked) only drops its socket: the server goes on with the statement,
// holding its locks. The statement is stopped from a second connection made
// like the first.
//
// Neither a session id nor the login says which statement is ours: an
// address may lead to another server than the one the statement runs on (a
// balancer, a moved address), whose sessions have ids of their own, and every
// office and till logs in alike. So a statement that may be stopped carries a
// mark of its own in its text, drawn at random for it, and a stop kills only
// a statement of the server reached whose text begins with that mark (one
// that holds it further on, in a string say, is another program's), by the
// server's id of that very statement (never given again on that server).
#include <QByteArray>
#include <QString>
#include <mutex>

class QSqlDriver;
class QSqlQuery;

namespace QueryStop {

// Where a connection goes and who it logs in as: enough to reach the server
// again.
struct Target {
    QByteArray host, user, password, socket;
    unsigned port = 0;
    bool isValid() const { return !user.isEmpty(); }
};

// What a stop did.
enum class Outcome {
    Stopped,  // a statement with the mark was running there and was stopped
    NotFound, // none with the mark on the server reached, or it ended first: it may run on elsewhere
    Failed,   // the server could not be asked
    Left,     // never stopped (a COMMIT): it ends on the server, and what it wrote says how
};

// A new mark: 32 random hexadecimal digits, unique in practice.
QByteArray newMark();
// text with mark put in front, as a comment the server keeps in the
// statement's text (no colon or question mark: the driver's placeholder
// parsing must leave it alone).
QString marked(const QString &text, const QByteArray &mark);

// The MariaDB client handle under a Qt connection (null for another driver
// or a connection never opened).
void *clientHandle(const QSqlDriver *driver);

// The server, login and password of the client handle.
Target target(const QSqlDriver *driver);

// The connection's read time-out in seconds (0: none).
int readTimeoutSeconds(const QSqlDriver *driver);

// True when the connection under driver still answers (one round trip; a lost
// one is never reconnected here).
bool alive(const QSqlDriver *driver);

// A connection of its own that stops marked statements on the server of t,
// opened at its first stop and kept for the next ones. Its waits end after
// timeoutSeconds (5 at most). Stops may come from any thread, one at a time.
class Stopper
{
public:
    Stopper(const Target &t, int timeoutSeconds);
    ~Stopper();
    Stopper(const Stopper &) = delete;
    Stopper &operator=(const Stopper &) = delete;

    // Stops the statement whose text begins with mark; *error says why not.
    Outcome stop(const QByteArray &mark, QString *error = nullptr);
    // Whether the connection is open now (a session on the server).
    bool isOpen() const;

private:
    bool connect(QString *error);
    void close();
    Outcome find(const QByteArray &mark, QString *error, bool *lost);

    mutable std::mutex m_m;
    Target m_target;
    unsigned m_seconds;
    void *m_handle = nullptr; // MYSQL*
};

// A stop from a connection made for it alone.
Outcome kill(const Target &t, const QByteArray &mark, int timeoutSeconds, QString *error = nullptr);

// Makes a blocked read or write on the client handle fail at once (from any
// thread): a client still waiting is freed even when the server cannot be
// reached to stop the statement.
void cancel(void *handle);

// Called after a statement on q, sent with mark in its text, failed elapsedMs
// after it was sent. When the connection's read time-out ran out, the
// statement is stopped on the server and q's error says in words that the
// server did not answer in time and what became of the statement (the native
// code stays that of the lost connection). A statement sent without a mark
// (a COMMIT) is left to end there, and said so. True for a time-out.
bool afterFailure(QSqlQuery &q, qint64 elapsedMs, const QByteArray &mark);

// The words for a statement the server did not answer within seconds.
QString timeoutText(int seconds, Outcome outcome, const QString &why = QString());

} // namespace QueryStop
