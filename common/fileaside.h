#pragma once
// A file the program cannot use as it stands (damaged, or a link where its
// own file belongs) is moved aside, never overwritten, for support to see.
#include <QString>

// Renames path (the entry itself, a link is not followed) to
// "<path>.bad-<yyyyMMdd-HHmmss>[-n]", never over an existing name; the new
// name, empty when it could not be moved.
QString moveAside(const QString &path);
