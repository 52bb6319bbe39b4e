#pragma once
// The till's sessions with a global server: every wait on them has an end.
// Each session gets connect, read and write time-outs (a longer read and
// write for the catalogue copy, whose statements may run long), all taken
// from one place. A confirmed close of the till also cuts: after a short
// grace, every wait of a session made cuttable ends at once as a time-out,
// whatever the server does, so that no exit waits on a server. A session
// opened by open() is cuttable from the moment its socket opens: the TCP
// connect, the greeting, the login and the database choice too.
//
// A statement's waits have one bound together, the session's read bound,
// from its command to the last byte of its answer: a server that trickles
// bytes is bounded by the statement, not by the gap between bytes. The same
// holds for the greeting and the login of a session opened by open().
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <memory>

#include "namelookup.h"

class QSqlDatabase;

namespace zuvlink {

struct Bounds {
    int connectSec;   // TCP connect, the server's greeting and the login
    int statementSec; // each read or write of the send loop, upload, write-off and service windows
    int copySec;      // each read or write of the catalogue copy
    int closeGraceMs; // what a confirmed close leaves the worker before its sessions are cut
};

// Production: 5 s, 30 s, 60 s and 8000 ms. The environment variable
// ZUV_GLOBAL_TIMEOUTS="connect,statement,copy,graceMs" replaces them (tests);
// a value that is not a whole number from 1 to its ceiling (86400 s for the
// time-outs, 10000 ms for the grace) keeps its default.
Bounds bounds();

enum class Use { Statement, Copy };

// QMYSQL connect options of a global session of that use: the time-outs, the
// interactive flag and, when asked, the client's own reconnect.
QString options(Use use, bool reconnect);
// The same with one bound in seconds (1 to 86400) for read and write, and
// for connect as far as the connect bound goes.
QString options(int seconds, bool reconnect);

// DbCharset::open() of a global session, cuttable from its first byte on;
// once cut, it opens none, nor once the calling thread's attempt has ended.
// Inside an attempt the session never reconnects by itself. The client
// library is given the server's address, not its name: looked up here, then
// each address in the resolver's order has its turn, the next one's coming
// once the one before is refused, takes no TCP connect within its share of
// reachMs, or no greeting and login within its share of the connect bound
// (counted from its connect); the last has all that is left. The server's
// own connect is how the till learns that it is there: the till never
// connects only to close again before the login, which a server counts
// against the till's address. reachMs bounds the lookup and the TCP
// connects: a server's probe time-out, or (0) the connect bound, whose
// running out ends the attempt as any wait does. The connection keeps the
// name it was given.
bool open(QSqlDatabase &db, QString *error = nullptr, int reachMs = 0);

// What the calling thread's last open() met on its way to its server.
struct Reaching {
    enum Result {
        Reached,     // an address took the TCP connect (the server may still have refused the login)
        Refused,     // every address refused the connect
        Unreachable, // every address failed, not every one by a refusal
        OutOfTime,   // none took the connect within the reach's bound
        NotFound,    // the lookup of the name failed (lookup says how)
        Cut,         // a close cut it
        Ended        // the attempt was over
    };
    Result result = Unreachable;
    Lookup lookup;      // the name's lookup (an address is its own)
    long long reachMs = 0; // what the lookup left of the reach's bound
    QSqlError failure;  // Reached: the driver's error of the address that told most
    bool reached() const { return result == Reached; }
};
const Reaching &lastReaching();

// Whether the calling thread's last open() failed before it asked any
// server: once cut, its attempt over, or the server's address not found.
// Its error then says why, naming no answer of a server.
bool openNotTried();

// Whether the calling thread's last open() failed since the server, once
// the session was open, did not answer in time (its SET NAMES). The driver
// tells a time-out before that by its own error.
bool openTimedOut();

// What is left of boundMs for a wait of the calling thread: no more than
// its attempt's deadline and a close's cut leave; 0 when they have passed.
int leftMs(int boundMs);
// How soon a wait sees what another thread did meanwhile (the close's cut,
// its attempt ended): every wait looks at them at least this often.
const int kWaitSliceMs = 100;

// Whether the close's cut is in force, and its own words for what it cut
// (a statement, a session, a lookup): the close, never a server's failure.
bool cutNow();
QString cutText();
// The words of a session the calling thread's ended attempt did not open.
QString endedText();

// What ends a wait of the calling thread now besides its own bound: the
// close's cut, its attempt ended, or its attempt's deadline met (the wait
// that meets it ends the attempt out of time, as every wait does).
enum class WaitStop { None, Cut, Ended, OutOfTime };
WaitStop waitStop();

// Whether the close can cut the waits of this open session.
bool isCuttable(const QSqlDatabase &db);

// From msFromNow on, every wait of a cuttable session ends at once as a
// time-out (and so every statement on it with an error); clearCut() ends
// that. Process-wide: the sessions of every thread of the worker.
void cutAfter(int msFromNow);
void clearCut();

// Work on global servers made of many waits, on one thread or on several
// (the start-up synchronisation: its steps, the client cards beside them,
// their readers), with one bound as a whole: its first wait that runs out
// ends it, and so does its deadline, when it has one, counted from its
// start: a server that answers every statement in time but slowly ends it
// as surely as a silent one. From then on every wait of its threads ends at
// once as a time-out, and open() opens no session for them; their sessions
// do not reconnect at all. Threads outside it (the sale window, the send
// loop) are not touched.
class Attempt;
using AttemptRef = std::shared_ptr<Attempt>;

// The deadline of the till's start-up synchronisation: one connect and one
// copy statement, in milliseconds.
int startUpBoundMs();

// The till's start: once countFromProcessStart() is called (the program's
// main does), a deadline counted From::TillStart is counted from the
// process's own start as the system tells it, the start the cashier sees;
// false when the system did not tell it (it then counts from the call).
// Before that, and after countFromAttemptStart(), from the attempt's start.
enum class From { Now, TillStart };
bool countFromProcessStart();
void countFromAttemptStart();

// While it lives the calling thread works in an attempt: a new one (with a
// deadline of deadlineMs from now or from the till's start; 0: none), or
// the one given (work handed over from a thread of that attempt; null: none).
class AttemptScope
{
public:
    AttemptScope();
    explicit AttemptScope(int deadlineMs, From from = From::Now);
    explicit AttemptScope(AttemptRef attempt);
    ~AttemptScope();
    AttemptScope(const AttemptScope &) = delete;
    AttemptScope &operator=(const AttemptScope &) = delete;

private:
    AttemptRef m_outer;
    bool m_outerRanOut;
};

// The calling thread's attempt (null when none), for work it hands to
// another thread.
AttemptRef currentAttempt();
// Whether the calling thread's attempt has ended at a time-out, and
// whether it was a wait of this thread that ran out (the one to tell it).
// An attempt whose deadline has passed has ended, whether or not a wait of
// it has seen that yet.
bool attemptEnded();
bool attemptEndedHere();
// The calling thread's attempt asks a server from now on (a connect, a
// session); and whether it has, on any of its threads.
void askingServer();
bool attemptAsked();
// Whether the calling thread's attempt has ended at its deadline (rather
// than at a wait's own bound).
bool attemptOutOfTime();
// Whether error is a session of the calling thread's attempt that the till
// gave up on at the attempt's deadline: the start-up tells that once, as
// its deadline, not as each statement the server lost.
bool cutAtDeadline(const QSqlError &error);

} // namespace zuvlink
