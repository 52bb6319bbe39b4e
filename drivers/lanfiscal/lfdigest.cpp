/*
 * Parses the values of WWW-Authenticate fields into challenges and builds the Digest Authorization
 * value that answers one of them. parseChallenges runs parseValue over each field value into one
 * shared list. pickDigest then picks the first Digest challenge whose nonce, algorithm and qop can
 * be answered. digestAuthorization hashes the credentials with that challenge's realm, nonce and
 * algorithm; the caller supplies the request count and a client nonce, which newCnonce can make.
 */
#include "lfdigest.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace lf {

namespace {

bool isTchar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c != 0 && QByteArray("!#$%&'*+-.^_`|~").contains(c));
}

bool isToken68(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c != 0 && QByteArray("-._~+/").contains(c));
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// One header value: challenges and their parameters, a comma between any two.
void parseValue(const QByteArray &s, QVector<Challenge> &out)
{
    const int n = s.size();
    int i = 0;
    // Index in out of the challenge that later name=value pairs belong to; it stays -1 until the
    // first scheme, so parameters before any scheme are dropped.
    int current = -1;
    const auto skipSpace = [&](int &k) {
        while (k < n && isSpace(s[k]))
            ++k;
    };
    while (i < n) {
        while (i < n && (isSpace(s[i]) || s[i] == ','))
            ++i;
        if (i >= n)
            break;
        const int start = i;
        while (i < n && isTchar(s[i]))
            ++i;
        if (i == start) {
            // Not a token: skip it up to the next comma, quoted commas included.
            while (i < n && s[i] != ',') {
                if (s[i] == '"') {
                    // A backslash skips the byte after it, so an escaped quote does not end the
                    // skipped string.
                    for (++i; i < n && s[i] != '"'; ++i)
                        if (s[i] == '\\')
                            ++i;
                }
                ++i;
            }
            continue;
        }
        // Scheme and parameter names are lower-cased here, so lookups elsewhere use "digest",
        // "nonce", "qop" and so on.
        const QByteArray token = s.mid(start, i - start).toLower();
        int j = i;
        skipSpace(j);
        if (j < n && s[j] == '=') {
            // name=value of the challenge before it
            i = j + 1;
            skipSpace(i);
            QByteArray value;
            if (i < n && s[i] == '"') {
                for (++i; i < n && s[i] != '"'; ++i) {
                    // Quoted-pair: the escaped byte is kept and the backslash dropped, so a quoted
                    // a\"b yields a"b.
                    if (s[i] == '\\' && i + 1 < n)
                        ++i;
                    value += s[i];
                }
                // Steps over the closing quote; a string with no closing quote simply ends at the
                // end of the value.
                ++i;
            } else {
                const int v = i;
                while (i < n && isTchar(s[i]))
                    ++i;
                value = s.mid(v, i - v);
            }
            // Only the first of duplicate names counts: in "nonce=a, nonce=b" the nonce stays a.
            if (current >= 0 && !out[current].params.contains(token))
                out[current].params.insert(token, value);
            continue;
        }
        Challenge c;
        c.scheme = token;
        out.append(c);
        current = out.size() - 1;
        // A bare token68 (as "Negotiate abc==") instead of parameters.
        int k = j;
        while (k < n && isToken68(s[k]))
            ++k;
        int e = k;
        while (e < n && s[e] == '=')
            ++e;
        int after = e;
        skipSpace(after);
        // A token68 is taken only if it runs up to a comma or the end. For "Negotiate abc==", k
        // stops after abc, e after ==, and after reaches the end, so token68 is abc==. For "Digest
        // realm="x"" a quote follows the '=', so i goes back to j and realm is read next as a
        // parameter.
        if (k > j && (after >= n || s[after] == ',')) {
            out[current].token68 = s.mid(j, e - j);
            i = after;
        } else {
            i = j;
        }
    }
}

QByteArray algorithmOf(const Challenge &c)
{
    // Without an algorithm parameter the challenge counts as MD5; upper-casing lets "sha-256"
    // match the list in pickDigest.
    return c.params.value("algorithm", "MD5").toUpper();
}

bool offersAuth(const Challenge &c)
{
    // A challenge with no qop at all is answered in the form without qop; otherwise "auth" must be
    // one of the comma-separated options, as in "auth-int, auth".
    if (!c.params.contains("qop"))
        return true;
    for (const QByteArray &q : c.params.value("qop").split(','))
        if (q.trimmed().toLower() == "auth")
            return true;
    return false;
}

QByteArray quoted(const QByteArray &v)
{
    QByteArray out = "\"";
    for (char c : v) {
        // Nothing of the peer's may end our header line.
        if ((c >= 0 && c < 0x20 && c != '\t') || c == 0x7f)
            continue;
        // Escaping quote and backslash keeps the value a single quoted-string; tabs and bytes from
        // 0x80 up pass unchanged.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace

QVector<Challenge> parseChallenges(const QList<QByteArray> &headerValues)
{
    QVector<Challenge> out;
    for (const QByteArray &v : headerValues)
        parseValue(v, out);
    return out;
}

const Challenge *pickDigest(const QVector<Challenge> &challenges)
{
    static const QList<QByteArray> algorithms{"MD5", "MD5-SESS", "SHA-256", "SHA-256-SESS"};
    for (const Challenge &c : challenges)
        if (c.scheme == "digest" && !c.params.value("nonce").isEmpty() && algorithms.contains(algorithmOf(c))
            && offersAuth(c))
            return &c;
    return nullptr;
}

bool isStale(const Challenge &c)
{
    // The comparison ignores case; a missing stale parameter gives an empty value and so false.
    return c.params.value("stale").toLower() == "true";
}

QByteArray digestAuthorization(const Challenge &c, const QByteArray &user, const QByteArray &password,
                               const QByteArray &method, const QByteArray &uri, quint32 nc,
                               const QByteArray &cnonce)
{
    const QByteArray algorithm = algorithmOf(c);
    const auto H = [&](const QByteArray &s) {
        // Plain and -SESS SHA-256 both hash with SHA-256; any other name hashes with MD5.
        return QCryptographicHash::hash(s, algorithm.startsWith("SHA-256") ? QCryptographicHash::Sha256
                                                                            : QCryptographicHash::Md5)
            .toHex();
    };
    const QByteArray realm = c.params.value("realm");
    const QByteArray nonce = c.params.value("nonce");
    // When any qop was offered, the answer uses qop=auth, which pickDigest ensures is among the
    // offered options.
    const bool qop = c.params.contains("qop");
    // nc goes out as eight lower-case hex digits: 1 gives 00000001, 255 gives 000000ff.
    const QByteArray ncText = QByteArray::number(nc, 16).rightJustified(8, '0');
    QByteArray ha1 = H(user + ':' + realm + ':' + password);
    if (algorithm.endsWith("-SESS"))
        ha1 = H(ha1 + ':' + nonce + ':' + cnonce);
    const QByteArray ha2 = H(method + ':' + uri);
    const QByteArray response = qop ? H(ha1 + ':' + nonce + ':' + ncText + ':' + cnonce + ":auth:" + ha2)
                                    : H(ha1 + ':' + nonce + ':' + ha2);
    QByteArray v = "Digest username=" + quoted(user) + ", realm=" + quoted(realm) + ", nonce=" + quoted(nonce)
                   + ", uri=" + quoted(uri);
    if (c.params.contains("algorithm"))
        v += ", algorithm=" + c.params.value("algorithm");
    v += ", response=" + quoted(response);
    if (c.params.contains("opaque"))
        v += ", opaque=" + quoted(c.params.value("opaque"));
    if (qop)
        v += ", qop=auth, nc=" + ncText + ", cnonce=" + quoted(cnonce);
    return v;
}

QByteArray newCnonce()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // 16 random bytes from the system generator give 32 hex characters.
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

} // namespace lf
