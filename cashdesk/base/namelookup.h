#pragma once
// A global server's name: its addresses looked up with a bound of our own.
// The system's resolver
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

} // namespace zuvlink
