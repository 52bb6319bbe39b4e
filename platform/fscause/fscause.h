#pragma once
// Why a file or folder could not be read, written, moved or removed, from
// the system's error code, in the words every program of the suite uses (the
// system's own text is English). One table for upd, the updater and the
// password library.
#include <QString>

#include <cerrno>

namespace FsCause {

inline QString text(int err, bool reading = false)
{
    switch (err) {
    case EPERM:
        return QStringLiteral("файл захищено від змін (атрибут immutable або append-only) чи операцію заборонено");
    case EACCES:
        return reading ? QStringLiteral("немає прав на читання") : QStringLiteral("немає прав на запис у теку");
    case EROFS:
        return QStringLiteral("файлова система лише для читання");
    case ENOSPC:
        return QStringLiteral("на диску немає місця");
    case EDQUOT:
        return QStringLiteral("вичерпано квоту місця на диску");
    case EFBIG:
        return QStringLiteral("файл перевищує дозволений розмір");
    case EIO:
        return QStringLiteral("помилка читання чи запису диска");
    case ENOENT:
        return QStringLiteral("файлу чи теки немає");
    case ENOTDIR:
        return QStringLiteral("на місці теки стоїть файл");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("забагато відкритих файлів");
    case EBUSY:
        return QStringLiteral("файл зайнятий");
    case EXDEV:
        return QStringLiteral("файли на різних файлових системах");
    case EISDIR:
        return QStringLiteral("на місці файлу стоїть тека");
    case ELOOP:
        return QStringLiteral("на місці файлу стоїть посилання");
    case EEXIST:
        return QStringLiteral("таке ім'я вже зайняте");
    case ENOMEM:
        return QStringLiteral("бракує пам'яті");
    default:
        return QStringLiteral("помилка файлової системи (код %1)").arg(err);
    }
}

} // namespace FsCause
