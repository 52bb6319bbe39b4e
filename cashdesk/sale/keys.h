#pragma once
// Keys of the till's keyboard dialogs. Some are also recognised by their X11
// scan code, which stays the same whatever keyboard layout is active.
#include <QKeyEvent>

namespace TillKeys {

enum ScanCode { SC_P = 33, SC_KP_DELETE = 91 };

inline bool isDelete(const QKeyEvent *k)
{
    return k->key() == Qt::Key_Delete || k->nativeScanCode() == SC_KP_DELETE;
}
inline bool isDigit(const QKeyEvent *k)
{
    return k->key() >= Qt::Key_0 && k->key() <= Qt::Key_9;
}
// The digit of a digit key, from the key code (the text may be empty).
inline QString digit(const QKeyEvent *k)
{
    return QString(QChar('0' + (k->key() - Qt::Key_0)));
}
inline bool isEnter(const QKeyEvent *k)
{
    return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
}

} // namespace TillKeys
