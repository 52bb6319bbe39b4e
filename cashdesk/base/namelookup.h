#pragma once
// A global server's name: its addresses looked up with a bound of our own,
// and the first of them that takes a TCP connection. The system's resolver
// has no bound that we could give it, so each lookup runs on a thread of its
// own that the caller waits for in slices; an abandoned lookup ends later by
// itself, holding nothing, and no more than a few run at once. Neither wait
// goes past the calling thread's attempt or a close's cut (globallink.h).
#include <QString>
#include <QStringList>

namespace zuvlink {

// A name looked up: a numeric address is its own; an empty name is not
// found.
struct Lookup {
    enum Result {
        Found,
        NoSuchName, // the resolver says the name does not exist
        OutOfTime,  // not answered within the bound or the attempt's deadline
        Cut,        // a close cut it
        Ended,      // the attempt was over
        Failed      // the resolver could not tell (why)
    };
    Result result = Failed;
    QStringList addresses; // Found: numeric, in the resolver's order
    long long waitedMs = 0;
    QString why;           // Failed: in the cashier's words
    bool found() const { return result == Found; }
};
// When the attempt's deadline ends the lookup, the attempt has ended out
// of time as at any wait that meets it.
Lookup lookUp(const QString &host, int timeoutMs);
// What a failed lookup of server ("host:port") tells the cashier.
QString lookupFailure(const Lookup &lookup, const QString &server);

// The first of a name's addresses that takes a TCP connection on port,
// within boundMs as a whole. An address whose connect does not answer never
// takes the whole bound from the next: each next one is tried a share of
// the bound after the one before (at most kNextAddressMs), or at once when
// the one before failed, and the first connection wins; the others are
// dropped.
struct Reach {
    enum Result {
        Reached,
        Refused,     // every address refused
        Unreachable, // every address failed, not every one by a refusal
        OutOfTime,   // none answered within the bound or the attempt's deadline
        Cut,         // a close cut it
        Ended        // the attempt was over
    };
    Result result = Unreachable;
    QString address; // Reached: the address reached
    bool reached() const { return result == Reached; }
};
const int kNextAddressMs = 250;
Reach reachFirst(const QStringList &addresses, int port, int boundMs);

} // namespace zuvlink
