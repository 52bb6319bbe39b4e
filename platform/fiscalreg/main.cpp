// fiscal-register: our emulator of the network fiscal register.
//   fiscal-register [--listen ADDR] [--port N] [--user U] [--password P] [--journal FILE] [--detached]
// Prints "LISTENING <port>" once it accepts connections. Reads switches from
// standard input, one per line, each answered with "OK <line>" (or "ERR <line>"):
//   normal               answer as the register does
//   error <json>         answer {"err":<json>} and register nothing
//   delay <ms>           register, then answer after <ms>
//   drop                 register, then close the connection without an answer
//   empty                register, then answer with an empty body
//   html                 answer an HTML page, register nothing
//   status <n>           answer HTTP status <n>, register nothing
//   desc <json object>   the "/desc" body from now on
//   password <text>      the password the register accepts from now on
//   count                "COUNT <registered documents>"
//   drawer               "DRAWER <kopecks in the drawer>"
// Ends when standard input closes (its starter is gone), unless --detached.
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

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

QByteArray command(RegServer &server, RegBook &book, const QByteArray &line)
{
    const int sp = line.indexOf(' ');
    const QByteArray cmd = sp < 0 ? line : line.left(sp);
    const QByteArray arg = sp < 0 ? QByteArray() : line.mid(sp + 1).trimmed();
    if (cmd == "normal") {
        server.setNormal();
    } else if (cmd == "error") {
        // Any JSON value: wrapped in an array to parse scalars too.
        const QJsonDocument d = QJsonDocument::fromJson("[" + arg + "]");
        if (!d.isArray() || d.array().size() != 1)
            return "ERR " + line;
        server.setError(d.array().at(0));
    } else if (cmd == "delay") {
        bool ok = false;
        const int ms = arg.toInt(&ok);
        if (!ok || ms < 0)
            return "ERR " + line;
        server.setDelay(ms);
    } else if (cmd == "drop") {
        server.setDrop();
    } else if (cmd == "empty") {
        server.setEmpty();
    } else if (cmd == "html") {
        server.setHtml();
    } else if (cmd == "status") {
        bool ok = false;
        const int st = arg.toInt(&ok);
        if (!ok || st < 100 || st > 599)
            return "ERR " + line;
        server.setStatus(st);
    } else if (cmd == "desc") {
        const QJsonDocument d = QJsonDocument::fromJson(arg);
        if (!d.isObject())
            return "ERR " + line;
        server.setDescription(d.object());
    } else if (cmd == "password") {
        server.setPassword(QString::fromUtf8(arg));
    } else if (cmd == "count") {
        return "COUNT " + QByteArray::number(book.count());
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
