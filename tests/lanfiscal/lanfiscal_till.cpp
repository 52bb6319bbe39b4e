// One till of the shared-register test: loads the fiscal driver as the cash
// desk does and sends cash-in documents numbered first..first+count-1 to the
// register, each retried as a cashier would while the driver says it was not
// registered. One line per document: "<number> <rc> <tries> <text>".
//   lanfiscal-till <driver> <application folder> <port> <first> <count>
#include <QCoreApplication>
#include <QLibrary>

#include <cstdio>

#include "printerdriver.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 6) {
        fprintf(stderr, "usage: lanfiscal-till <driver> <folder> <port> <first> <count>\n");
        return 2;
    }
    QLibrary lib(a[1]);
    const auto setPath = reinterpret_cast<PrnSetPathLogFileFn>(lib.resolve("SetPathLogFile"));
    const auto init = reinterpret_cast<PrnInitFn>(lib.resolve("Init"));
    const auto getError = reinterpret_cast<PrnGetErrorFn>(lib.resolve("getError"));
    const auto cashIn = reinterpret_cast<PrnCashFn>(lib.resolve("CashIn"));
    const auto unInit = reinterpret_cast<PrnUnInitFn>(lib.resolve("UnInit"));
    if (!setPath || !init || !getError || !cashIn || !unInit) {
        fprintf(stderr, "lanfiscal-till: %s\n", qPrintable(lib.errorString()));
        return 2;
    }
    setPath(a[2].toUtf8().constData());
    // Init reads the register's descriptions through the same handshake; a
    // cashier reopens the window when it fails.
    int tries = 0;
    while (init("127.0.0.1", a[3].toInt(), 0) != 0 && ++tries < 5) {
    }
    if (tries == 5) {
        fprintf(stderr, "lanfiscal-till: Init: %s\n", getError());
        return 1;
    }
    const unsigned first = a[4].toUInt(), count = a[5].toUInt();
    const QString notRegistered = QStringLiteral("Документ не зареєстровано.");
    for (unsigned n = first; n < first + count; ++n) {
        int rc = 0, tries = 0;
        QString text;
        do {
            rc = cashIn(100, n, "", "");
            text = QString::fromUtf8(getError());
            ++tries;
        } while (rc != 0 && text.endsWith(notRegistered) && tries < 20);
        printf("%u %d %d %s\n", n, rc, tries, text.replace('\n', ' ').toUtf8().constData());
        fflush(stdout);
    }
    unInit();
    return 0;
}
