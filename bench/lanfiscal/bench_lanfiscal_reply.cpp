// The register driver against replies of the largest size it reads, through
// the driver as the till loads it: a reply that repeats one key all along
// ({"a":[1],"a":[1],...}) and the same behind an escape JSON does not know
// ({"q":"\q","a":[1],"a":[1],...}), both refused before Qt's parser,
// against the baseline of a reply of the same size with every key its own
// ({"a0":[1],"a1":[1],...}, parsed whole). Prints the resident memory the
// process gained over each run of documents and the time per document.
//   bench_lanfiscal_reply [documents]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>

#include <cstdio>

#include "printerdriver.h"
#include "registeremu.h"
#include "testsupport.h"

namespace {

// Resident memory of this process in kilobytes.
long rssKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

enum Kind { Unique, Repeated, Escaped };

QByteArray reply(Kind kind)
{
    QByteArray body = kind == Escaped ? "{\"q\":\"\\q\"," : "{";
    for (int i = 0; body.size() < 240 * 1024; ++i)
        body += '"' + (kind != Unique ? QByteArray("a") : "a" + QByteArray::number(i)) + "\":[1],";
    return body + "\"err\":\"\"}";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int documents = argc > 1 ? atoi(argv[1]) : 60;
    QLibrary lib(zuvtest::buildAppDir() + "/printer/lanfiscal");
    const auto setPath = reinterpret_cast<PrnSetPathLogFileFn>(lib.resolve("SetPathLogFile"));
    const auto init = reinterpret_cast<PrnInitFn>(lib.resolve("Init"));
    const auto cashIn = reinterpret_cast<PrnCashFn>(lib.resolve("CashIn"));
    const auto getError = reinterpret_cast<PrnGetErrorFn>(lib.resolve("getError"));
    if (!setPath || !init || !cashIn || !getError) {
        fprintf(stderr, "bench_lanfiscal_reply: %s\n", qPrintable(lib.errorString()));
        return 1;
    }
    zuvtest::TempAppDir dir;
    setPath(dir.path().toUtf8().constData());
    zuvtest::RegisterEmulator reg;
    if (!reg.isRunning() || init("127.0.0.1", reg.port(), 0) != 0) {
        fprintf(stderr, "bench_lanfiscal_reply: no register: %s %s\n", qPrintable(reg.error()), getError());
        return 1;
    }
    // Each kind twice, in turn, so that none profits from going first.
    for (const Kind kind : {Unique, Repeated, Escaped, Unique, Repeated, Escaped}) {
        const bool refusedKind = kind != Unique;
        if (!reg.set("reply " + QString::fromLatin1(reply(kind)))) {
            fprintf(stderr, "bench_lanfiscal_reply: the emulator took no reply\n");
            return 1;
        }
        const long before = rssKb();
        QElapsedTimer t;
        t.start();
        int refused = 0;
        for (int n = 0; n < documents; ++n)
            refused += cashIn(100, unsigned(n + 1), "", "") != 0;
        const double ms = double(t.elapsed()) / documents;
        // Every repeated-key reply is refused, every baseline one is a success.
        if (refused != (refusedKind ? documents : 0)) {
            fprintf(stderr, "bench_lanfiscal_reply: %d of %d refused: %s\n", refused, documents, getError());
            return 1;
        }
        printf("%-22s %d documents: %+6ld KB resident, %.2f ms a document\n",
               kind == Unique ? "baseline, keys unique" : kind == Repeated ? "repeated key" : "\\q, repeated key",
               documents, rssKb() - before, ms);
    }
    return 0;
}
