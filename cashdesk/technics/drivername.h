#pragma once
// A configured driver name is a file name in the program's printer/ or
// weight/ folder: a path separator or ".." would load a library from
// anywhere.
#include <QString>

inline bool isPlainDriverName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QLatin1String(".."));
}
