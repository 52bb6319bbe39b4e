/*
 * Moves a file aside under a time-stamped name and never replaces an existing one.
 * RENAME_NOREPLACE makes the check and the rename a single step. On EEXIST the next numbered
 * suffix is tried, up to 999 names; any other error gives up with an empty name.
 */
#include "fileaside.h"

#include <QDateTime>
#include <QFile>
#include "ownfiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

QString moveAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(path);
    // Never over a file set aside before, not even one of the same second.
    for (int i = 1; i < 1000; ++i) {
        const QString aside = path + QLatin1String(OwnFiles::kSetAside) + stamp
                              + (i == 1 ? QString() : QLatin1Char('-') + QString::number(i));
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(aside).constData(), RENAME_NOREPLACE)
            == 0)
            return aside;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}
