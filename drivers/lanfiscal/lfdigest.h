#pragma once
// HTTP authentication as the register asks for it: the challenges of a 401
// (WWW-Authenticate, RFC 7235) and our Digest answer (RFC 7616). Only Digest
// is ever answered: every other scheme would put the password on the line.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVector>

namespace lf {

struct Challenge {
    QByteArray scheme;                  // lower case: "digest", "basic", ...
    QHash<QByteArray, QByteArray> params; // names in lower case, values unquoted
    QByteArray token68;                 // a scheme's bare token (Negotiate and the like)
};

// Every challenge of the header fields' values, in their order; a value may
// hold several challenges separated by commas, and a quoted string may hold
// commas of its own.
QVector<Challenge> parseChallenges(const QList<QByteArray> &headerValues);

// The first Digest challenge we can answer (qop "auth" or none; MD5 or
// SHA-256, plain or "-sess"), or null.
const Challenge *pickDigest(const QVector<Challenge> &challenges);

// Whether the challenge says the refused answer was right but its nonce old.
bool isStale(const Challenge &c);

// The Authorization value answering the Digest challenge c for one request;
// nc is the count of requests sent with c's nonce, this one included.
QByteArray digestAuthorization(const Challenge &c, const QByteArray &user, const QByteArray &password,
                               const QByteArray &method, const QByteArray &uri, quint32 nc,
                               const QByteArray &cnonce);

// A random client nonce.
QByteArray newCnonce();

} // namespace lf
