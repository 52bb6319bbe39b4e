/*
 * Decides whether a name in the application folder belongs to the folder itself. names() lists the
 * fixed names. keptName adds those names' side copies by pattern, and ownName also accepts any
 * name ending in an install's suffix.
 */
#include "ownfiles.h"

#include <QRegularExpression>

namespace OwnFiles {

const QStringList &names()
{
    static const QStringList list{kSettings,   kCloakKey,  kReceiptFile, kIssuedRecord, kTillLog,
                                  kOfficeLog,  kRegisterLog, kTarelLog,  kVagarLog,     kDownload,
                                  kUpd,        kUpdLog,    kInstalled,   kKeptList,     kKeptSignature};
    return list;
}

bool keptName(const QString &name)
{
    if (names().contains(name))
        return true;
    // The copies written beside a name of the folder's own.
    static const QRegularExpression copy(QStringLiteral("^(.+)(\\.new|\\.lock|\\.bad-[0-9]{8}-[0-9]{6}(-[0-9]+)?|"
                                                        "\\.[A-Za-z0-9]{6})$"));
    const QRegularExpressionMatch m = copy.match(name);
    return m.hasMatch() && names().contains(m.captured(1));
}

bool ownName(const QString &name)
{
    // Suffix only, so "anything.old" is own whatever its base.
    for (const char *mark : {kReplaced, kStaged, kKeptBefore})
        if (name.endsWith(QLatin1String(mark)))
            return true;
    return keptName(name);
}

} // namespace OwnFiles
