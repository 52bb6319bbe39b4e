#pragma once
// Stopping a statement on the server. A MariaDB client that gives up
// waiting (its read time-out ran out, or the user closed the window that
// asked) only drops its socket: the server goes on with the statement,
// holding its locks. The statement is stopped by KILL QUERY on its session
// id, sent from a second connection made like the first.
#include <QByteArray>
#include <QString>

class QSqlDriver;
class QSqlQuery;

namespace QueryStop {

// Where a session runs and who it is: enough to reach the server again and
// stop what that session is doing.
struct Target {
    QByteArray host, user, password, socket;
    unsigned port = 0;
    quint64 session = 0; // the server's id of the session (CONNECTION_ID())
    bool isValid() const { return session != 0; }
};

// The MariaDB client handle under a Qt connection (null for another driver
// or a connection never opened).
void *clientHandle(const QSqlDriver *driver);

// The session the client handle is (or was last) connected to. The client
// keeps the id of the session it lost until it connects again, so this read
// right after a failure names the session that ran the failed statement.
Target target(const QSqlDriver *driver);

// The connection's read time-out in seconds (0: none).
int readTimeoutSeconds(const QSqlDriver *driver);

// KILL QUERY on t's session from a connection of its own whose waits end
// after timeoutSeconds (5 at most). True when the server took it or the session is gone
// already; otherwise false with the reason in *error.
bool kill(const Target &t, int timeoutSeconds, QString *error = nullptr);

// Makes a blocked read or write on the client handle fail at once (from any
// thread): a client still waiting is freed even when the server cannot be
// reached to stop the statement.
void cancel(void *handle);

// Called after a statement on q failed elapsedMs after it was sent. When
// the connection's read time-out ran out, the statement is stopped on the
// server and q's error says in words that the server did not answer in time
// (the native code stays that of the lost connection). True for a time-out.
bool afterFailure(QSqlQuery &q, qint64 elapsedMs);

// The words for a statement the server did not answer within seconds.
QString timeoutText(int seconds, bool stopped, const QString &why = QString());

} // namespace QueryStop
