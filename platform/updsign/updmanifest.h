#pragma once
// The signed manifest of an update: the first line "ZUV-MANIFEST 1", then one
// "<sha256> <size> <path>" line per file (64 lower-case hexadecimal digits,
// the size in bytes, a plain name or "folder/name"), each ending in a line
// feed. "manifest.sig" beside it holds the Ed25519 signature of the exact
// bytes of "manifest.lst" as 128 hexadecimal digits; the public key is 64.
#include <QByteArray>
#include <QString>
#include <QVector>

namespace UpdManifest {

struct Entry {
    QByteArray sha256; // lower-case hexadecimal
    qint64 size = 0;
    QString path;      // "name" or "folder/name"
};

const char *const kListName = "manifest.lst";
const char *const kSignatureName = "manifest.sig";

// A plain file name: letters, digits and "._+-", not "." or "..".
bool validName(const QString &name);
// A plain name or one folder level ("folder/name").
bool validPath(const QString &path);

// Parses the manifest; false (with the reason) on any line not in the format.
bool parse(const QByteArray &text, QVector<Entry> &out, QString *error = nullptr);
// True when signatureHex is the chain's signature of text under publicKeyHex.
bool verify(const QByteArray &text, const QByteArray &signatureHex, const QByteArray &publicKeyHex,
            QString *error = nullptr);
// Reads "manifest.lst" and "manifest.sig" of a folder, checks and parses them.
bool load(const QString &folder, const QByteArray &publicKeyHex, QVector<Entry> &out, QString *error = nullptr);
// The entry of a path, or nullptr.
const Entry *find(const QVector<Entry> &entries, const QString &path);

// Lower-case hexadecimal SHA-256 of a file's content; empty when unreadable.
QByteArray sha256File(const QString &path);

// For the signing tool: a new key pair as hexadecimal texts.
bool generateKeys(QByteArray *publicKeyHex, QByteArray *secretKeyHex);
// The manifest text of a folder's files (one folder level below it; the
// manifest files themselves left out) and its signature.
bool build(const QString &folder, QByteArray *text, QString *error = nullptr);
QByteArray sign(const QByteArray &text, const QByteArray &secretKeyHex);

} // namespace UpdManifest
