/*
 * Checks a strict dotted-decimal IPv4 address and starts a configured outside program detached,
 * with that address placed into its arguments. startProgram calls parseIPv4 only when the
 * parameters contain the [{IP}] marker. A program whose parameters have no marker therefore starts
 * even with a bad or empty address.
 */
#include "tab_table/qtabfilterload.h"

#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QStringList>

#include "qmessevent.h"
#include "qupdatebd.h"

namespace zuvtab {

bool parseIPv4(const QString &text, QString *canonical)
{
    const QStringList parts = text.split('.');
    if (parts.size() != 4)
        return false;
    quint32 value = 0;
    for (const QString &p : parts) {
        // Each part is one to three ASCII digits; empty parts, signs and spaces are refused, so
        // 1..2.3 fails.
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (const QChar c : p) {
            if (c < '0' || c > '9')
                return false;
        }
        const uint octet = p.toUInt();
        if (octet > 255)
            return false;
        value = (value << 8) | octet;
    }
    if (canonical)
        *canonical = QHostAddress(value).toString();
    return true;
}

void startProgram(const QString &path, const QString &params, const QString &address,
                  const std::function<void(int, const QString &)> &postFn)
{
    if (path.isEmpty())
        return;
    QStringList arguments = QProcess::splitCommand(params);
    static const QString marker = QStringLiteral("[{IP}]");
    // The marker is replaced after the split, so the address stays inside the argument that held
    // it and cannot become more arguments.
    if (params.contains(marker)) {
        QString ip;
        if (!parseIPv4(address, &ip)) {
            postFn(QMessEvent::MSG_WARNING, QObject::tr("Помилка в IP адресі"));
            return;
        }
        for (QString &a : arguments)
            a.replace(marker, ip);
    }
    // Program and arguments go to the system as they are: no shell.
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // On failure the message tells a missing file apart from a file that exists but would not
    // start.
    if (process.startDetached())
        return;
    if (QFile::exists(path))
        postFn(QMessEvent::MSG_CRITICAL,
               QObject::tr("Помилка запуску зовнішньої програми. ") + process.errorString());
    else
        postFn(QMessEvent::MSG_CRITICAL, QObject::tr("Не вірний шлях до програми: ") + path + ".");
}

} // namespace zuvtab
