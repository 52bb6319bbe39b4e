/*
 * Asks a loaded library for its pending key notice through its exported mkeystate; empty text
 * otherwise.
 */
#include "cloaknotice.h"

#include <QLibrary>

QString cloakKeyNotice(QLibrary *library)
{
    typedef QString (*NoticeFn)();
    if (!library || !library->isLoaded())
        return QString();
    auto fn = reinterpret_cast<NoticeFn>(library->resolve("mkeystate"));
    return fn ? fn() : QString();
}
