#pragma once
// A look at an answer's JSON before Qt's parser sees it. A key given twice
// in one object has no single meaning (Qt keeps the last, so {"err":"x8B",
// "err":""} would read as success), and Qt 5.15's parser also holds memory
// for every such repeat; such an answer is not understood.
#include <QByteArray>
#include <QString>

namespace lf {

// Whether an object of the text repeats a key; *key gets the first such
// key, decoded. Only keys are looked at: the rest of the syntax is left to
// the parser, and a text that stops making sense ends the look.
bool repeatedKey(const QByteArray &json, QString *key);

} // namespace lf
