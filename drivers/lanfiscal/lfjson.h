#pragma once
// A look at an answer's JSON before Qt's parser sees it. Qt's parser is
// lenient where it matters: it reads an unknown escape (\q, \x) as the
// character, and keeps the last of a key given twice, so {"err":"x8B",
// "a":"\q","err":""} would read as success. Only strict JSON (RFC 8259)
// with every key of an object its own goes on to the parser.
#include <QByteArray>
#include <QString>

namespace lf {

enum class JsonCheck { Valid, Invalid, RepeatedKey };

// Deeper than any answer of the register; bounds the look's memory too.
const int kMaxJsonDepth = 64;

// One JSON value with nothing but white space around it: strings of valid
// UTF-8 without raw control characters and with JSON's escapes only,
// numbers and literals as the grammar writes them, at most kMaxJsonDepth
// levels. *key gets the first key an object repeats, decoded (a byte-order
// mark kept as U+FEFF).
JsonCheck checkJson(const QByteArray &json, QString *key);

// The text with every raw byte-order mark written as the escape \uFEFF:
// Qt's parser drops one that opens a string, so {"err":"<EF BB BF>"} would
// read as no error. Checked and parsed in this form, both read U+FEFF.
QByteArray forParser(const QByteArray &json);

} // namespace lf
