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
#include <chrono>
#include <functional>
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
    NotAsked, // the caller opens no more connections: no stop was sent
    Left,     // never stopped (a write the server may commit by itself): it ends on the
              // server, and what it wrote says how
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

// True when the session under driver is inside an open transaction, as the
// server said in its last answer. The client never reconnects such a session
// by itself: a statement sent now runs in that transaction or fails unsent.
bool inTransaction(const QSqlDriver *driver);
// True when that transaction is a marked write's (QDbTransaction::markOwn()
// turns autocommit off inside it): a read sent now is a step of the write.
bool inMarkedWrite(const QSqlDriver *driver);

// True when the connection under driver still answers (one round trip; a lost
// one is never reconnected here).
bool alive(const QSqlDriver *driver);

// The end of a session whose connection the client has closed. The server
// counts a session (against the login's MAX_USER_CONNECTIONS too) until it
// has ended it, which it does only after the client's close has reached it;
// a new connection made at once may find the old one still counted. A hold
// on the closed connection's socket, taken before the close, sees the
// server's side of it end.
class SessionEnd
{
public:
    SessionEnd() = default;
    // Holds the socket of the client handle (MYSQL*, may be null: nothing
    // held); take it before the connection is closed.
    explicit SessionEnd(void *handle);
    // Holds a connection's socket itself.
    static SessionEnd ofSocket(int socket);
    ~SessionEnd();
    SessionEnd(SessionEnd &&other) noexcept;
    SessionEnd &operator=(SessionEnd &&other) noexcept;
    SessionEnd(const SessionEnd &) = delete;
    SessionEnd &operator=(const SessionEnd &) = delete;

    bool isHeld() const { return m_fd != -1; }
    // Waits at most bound for the server's end of the session, or until
    // abandon (asked every few milliseconds) says to give up; true once the
    // end came (the hold is then let go) or when nothing is held.
    bool waitFor(std::chrono::milliseconds bound, const std::function<bool()> &abandon = nullptr);

private:
    void release();
    int m_fd = -1;
};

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
    // Closes the connection and waits for the server to end its session;
    // true once it has (or when none was open). A later call, or a later
    // stop, waits again for one that had not ended.
    bool closeAndWait();

private:
    bool connect(QString *error);
    void close();
    Outcome find(const QByteArray &mark, QString *error, bool *lost);

    mutable std::mutex m_m;
    Target m_target;
    unsigned m_seconds;
    void *m_handle = nullptr; // MYSQL*
    SessionEnd m_closed;      // its session closed last, until the server has ended it
};

// A stop from a connection made for it alone.
Outcome kill(const Target &t, const QByteArray &mark, int timeoutSeconds, QString *error = nullptr);

// Makes a blocked read or write on the client handle fail at once (from any
// thread): a client still waiting is freed even when the server cannot be
// reached to stop the statement.
void cancel(void *handle);

// Whether the calling thread may open a connection to stop a statement (by
// default it may): work that has ended at a time-out and opens no more
// connections (the till's start-up synchronisation) says no.
void setConnectGate(bool (*mayConnect)());

// Called after statement on q, sent with mark in its text, failed elapsedMs
// after it was sent. When the connection's read time-out ran out, the
// statement is stopped on the server and q's error says in words that the
// server did not answer in time and what became of the statement (the native
// code stays that of the lost connection). A statement sent without a mark
// (one that may commit by itself) is left to end there, and said so. A
// statement sent as a step of a write's transaction (inTransaction; a read
// of a marked write too) took the transaction with its lost session: told
// as not written. True for a time-out.
bool afterFailure(QSqlQuery &q, qint64 elapsedMs, const QByteArray &mark, const QString &statement,
                  bool inTransaction);

// The words for statement, sent inside a transaction or not, which the
// server did not answer within seconds: what became of it and of the work.
QString timeoutText(int seconds, Outcome outcome, const QString &statement = QString(), bool inTransaction = false);

} // namespace QueryStop
