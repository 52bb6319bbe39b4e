// fiscal-register: our emulator of the network fiscal register.
//   fiscal-register [--listen ADDR] [--port N] [--user U] [--password P] [--journal FILE] [--detached]
// Prints "LISTENING <port>" once it accepts connections. Reads switches from
// standard input, one per line, each answered with "OK <line>" (or "ERR <line>"):
//   normal               answer as the register does
//   error <json>         answer {"err":<json>} and register nothing
//   error-long <n>       answer {"err":"<n characters>"} and register nothing
//   delay <ms>           register, then answer after <ms>
//   drop                 register, then close the connection without an answer
//   empty                register, then answer with an empty body
//   html                 answer an HTML page, register nothing
//   status <n>           answer HTTP status <n>, register nothing
//   redirect <n>         answer the redirect <n> (3xx) with the body {}, register nothing
//   reply <text>         answer HTTP 200 with exactly <text> as its body, register nothing
//   answer <hex>         answer exactly these bytes (status line, head and body, given
//                        in hexadecimal), then close the connection; register nothing
//   huge <bytes> [sized] answer an HTML page of <bytes> bytes, register nothing; without
//                        "sized" it has no length and ends when the connection closes
//   endless              answer an HTML page that never ends, without a length
//   slow <ms>            register, then answer one byte of the reply every <ms>
//   desc <json object>   the "/desc" body from now on
//   password <text>      the password the register accepts from now on
//   nonce-per-request on|off  each nonce serves one request (an old one: 401 stale=TRUE)
//   restart              forget every nonce and drop every connection, as a power cycle
//   restart-midway       restart right after the next challenge, before its answer
//   stale <n>            refuse the next <n> right answers with 401 stale=TRUE
//   nonce-life <ms>      honour a nonce for <ms> after it was issued (0: always)
//   nonce-uses <n>       honour a nonce for <n> authorised requests (0: any number)
//   one-nonce on|off     every challenge gives the one current nonce
//   count-check on|off   refuse a nonce count that is not 8 hex digits from 1, or
//                        repeats one sent with the nonce (plain 401)
//   algorithm <name>     the Digest algorithm asked for: MD5, MD5-sess, SHA-256 or
//                        SHA-256-sess
//   endless-401 on|off   a 401 announces a page it never finishes and keeps the
//                        connection open
//   close-after-401 on|off  a 401 keeps the connection alive whatever the client
//                        asked, then the register closes it (a request on it is lost)
//   offer digest|basic|basic-digest|basic-digest-lines|none  the schemes of a 401:
//                        Basic accepted alone, Basic before Digest on one header
//                        line or on two, or no challenge at all
//   stats                "STATS requests=.. challenges=.. stale=.. refused=.. replays=..
//                        basic=.. lost=.. body=.." (Basic logins received, requests
//                        lost on a closing connection, bytes of long pages written)
//   count                "COUNT <registered documents>"
//   refused              "REFUSED <answers with a wrong login or password>"
//   drawer               "DRAWER <kopecks in the drawer>"
//   open                 "OPEN <client connections not yet closed>" (0: every request
//                        sent so far has been read)
// Ends when standard input closes (its starter is gone), unless --detached.
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <climits>
#include <cstdio>
#include <unistd.h>

#include "regbook.h"
#include "regserver.h"

namespace {

void say(const QByteArray &line)
{
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// A whole number within lo..hi.
bool number(const QByteArray &text, qint64 lo, qint64 hi, qint64 *value)
{
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok && *value >= lo && *value <= hi;
}

QByteArray command(RegServer &server, RegBook &book, const QByteArray &line)
{
    const int sp = line.indexOf(' ');
    const QByteArray cmd = sp < 0 ? line : line.left(sp);
    const QByteArray arg = sp < 0 ? QByteArray() : line.mid(sp + 1).trimmed();
    qint64 n = 0;
    if (cmd == "normal") {
        server.setNormal();
    } else if (cmd == "error") {
        // Any JSON value: wrapped in an array to parse scalars too.
        const QJsonDocument d = QJsonDocument::fromJson("[" + arg + "]");
        if (!d.isArray() || d.array().size() != 1)
            return "ERR " + line;
        server.setError(d.array().at(0));
    } else if (cmd == "error-long") {
        if (!number(arg, 1, 1 << 20, &n))
            return "ERR " + line;
        server.setError(QString(int(n), QLatin1Char('x')));
    } else if (cmd == "endless") {
        server.setHuge(LLONG_MAX, false);
    } else if (cmd == "delay") {
        if (!number(arg, 0, INT_MAX, &n))
            return "ERR " + line;
        server.setDelay(int(n));
    } else if (cmd == "drop") {
        server.setDrop();
    } else if (cmd == "empty") {
        server.setEmpty();
    } else if (cmd == "html") {
        server.setHtml();
    } else if (cmd == "status") {
        if (!number(arg, 100, 599, &n))
            return "ERR " + line;
        server.setStatus(int(n));
    } else if (cmd == "redirect") {
        if (!number(arg, 300, 399, &n))
            return "ERR " + line;
        server.setRedirect(int(n));
    } else if (cmd == "reply") {
        server.setRaw(sp < 0 ? QByteArray() : line.mid(sp + 1));
    } else if (cmd == "answer") {
        const QByteArray bytes = QByteArray::fromHex(arg);
        if (bytes.isEmpty() || bytes.toHex() != arg.toLower())
            return "ERR " + line;
        server.setAnswer(bytes);
    } else if (cmd == "algorithm") {
        if (!server.setAlgorithm(arg))
            return "ERR " + line;
    } else if (cmd == "huge") {
        const QList<QByteArray> a = arg.split(' ');
        if (!number(a.value(0), 0, LLONG_MAX, &n) || a.size() > 2 || (a.size() == 2 && a[1] != "sized"))
            return "ERR " + line;
        server.setHuge(n, a.size() == 2);
    } else if (cmd == "slow") {
        if (!number(arg, 1, INT_MAX, &n))
            return "ERR " + line;
        server.setSlow(int(n));
    } else if (cmd == "nonce-per-request") {
        if (arg != "on" && arg != "off")
            return "ERR " + line;
        server.setNoncePerRequest(arg == "on");
    } else if (cmd == "restart") {
        server.restart();
    } else if (cmd == "restart-midway") {
        server.restartAfterNextChallenge();
    } else if (cmd == "stale") {
        if (!number(arg, 0, INT_MAX, &n))
            return "ERR " + line;
        server.setStaleAnswers(int(n));
    } else if (cmd == "nonce-life") {
        if (!number(arg, 0, INT_MAX, &n))
            return "ERR " + line;
        server.setNonceLife(int(n));
    } else if (cmd == "nonce-uses") {
        if (!number(arg, 0, INT_MAX, &n))
            return "ERR " + line;
        server.setNonceUses(int(n));
    } else if (cmd == "one-nonce" || cmd == "count-check" || cmd == "close-after-401" || cmd == "endless-401") {
        if (arg != "on" && arg != "off")
            return "ERR " + line;
        const bool on = arg == "on";
        if (cmd == "one-nonce")
            server.setOneNonce(on);
        else if (cmd == "count-check")
            server.setCountCheck(on);
        else if (cmd == "endless-401")
            server.setEndless401(on);
        else
            server.setCloseAfterChallenge(on);
    } else if (cmd == "offer") {
        static const QHash<QByteArray, RegServer::Offer> offers{
            {"digest", RegServer::Offer::Digest},
            {"basic", RegServer::Offer::Basic},
            {"basic-digest", RegServer::Offer::BasicDigest},
            {"basic-digest-lines", RegServer::Offer::BasicDigestLines},
            {"none", RegServer::Offer::None}};
        if (!offers.contains(arg))
            return "ERR " + line;
        server.setOffer(offers.value(arg));
    } else if (cmd == "stats") {
        return "STATS " + server.stats();
    } else if (cmd == "refused") {
        return "REFUSED " + QByteArray::number(server.refusedLogins());
    } else if (cmd == "desc") {
        const QJsonDocument d = QJsonDocument::fromJson(arg);
        if (!d.isObject())
            return "ERR " + line;
        server.setDescription(d.object());
    } else if (cmd == "password") {
        server.setPassword(QString::fromUtf8(arg));
    } else if (cmd == "count") {
        return "COUNT " + QByteArray::number(book.count());
    } else if (cmd == "open") {
        return "OPEN " + QByteArray::number(server.openConnections());
    } else if (cmd == "drawer") {
        return "DRAWER " + QByteArray::number(book.drawer());
    } else {
        return "ERR " + line;
    }
    return "OK " + line;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({"listen", "Address to listen on.", "addr", "127.0.0.1"});
    p.addOption({"port", "TCP port (0: any free one).", "port", "0"});
    p.addOption({"user", "User the register accepts.", "user", "service"});
    p.addOption({"password", "Password the register accepts.", "password", "380915"});
    p.addOption({"journal", "File that gets one JSON line per registered document.", "file"});
    p.addOption({"detached", "Ignore standard input; run until killed."});
    p.process(app);

    RegBook book(p.value("journal"));
    RegServer server(&book, p.value("user"), p.value("password"));
    if (!server.listen(QHostAddress(p.value("listen")), quint16(p.value("port").toUInt()))) {
        fprintf(stderr, "fiscal-register: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    say("LISTENING " + QByteArray::number(server.port()));

    QByteArray pending;
    QSocketNotifier in(STDIN_FILENO, QSocketNotifier::Read);
    in.setEnabled(!p.isSet("detached"));
    QObject::connect(&in, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            in.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(chunk, int(n));
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            if (!line.isEmpty())
                say(command(server, book, line));
        }
    });
    return app.exec();
}
