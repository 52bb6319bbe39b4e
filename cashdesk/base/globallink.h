#pragma once
// The till's sessions with a global server: every wait on them has an end.
// Each session gets connect, read and write time-outs (a longer read and
// write for the catalogue copy, whose statements may run long), all taken
// from one place. A confirmed close of the till also cuts: after a short
// grace, every wait of a session made cuttable ends at once as a time-out,
// whatever the server does, so that no exit waits on a server. A session
// opened by open() is cuttable from the moment its socket opens: the TCP
// connect, the greeting, the login and the database choice too.
#include <QString>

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
// once cut, it opens none.
bool open(QSqlDatabase &db, QString *error = nullptr);

// Whether the close can cut the waits of this open session.
bool isCuttable(const QSqlDatabase &db);

// From msFromNow on, every wait of a cuttable session ends at once as a
// time-out (and so every statement on it with an error); clearCut() ends
// that. Process-wide: the sessions of every thread of the worker.
void cutAfter(int msFromNow);
void clearCut();

} // namespace zuvlink
