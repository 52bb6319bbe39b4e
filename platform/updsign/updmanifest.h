#pragma once
// The signed manifest of an update: the first line "ZUV-MANIFEST 2", the
// second "release <n>" (the release number, 1 or more, that only grows from
// one published update to the next), then one "<sha256> <size> <path>" line
// per file (64 lower-case hexadecimal digits,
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
// In the application folder: the release upd installed last ("<n>" and a
// line feed).
const char *const kInstalledName = "release.installed";

// A plain file name: letters, digits and "._+-", not "." or "..".
bool validName(const QString &name);
// A plain name or one folder level ("folder/name").
bool validPath(const QString &path);

// Parses the manifest; false (with the reason) on any line not in the format.
bool parse(const QByteArray &text, QVector<Entry> &out, QString *error = nullptr, quint64 *release = nullptr);
// True when signatureHex is the chain's signature of text under publicKeyHex.
bool verify(const QByteArray &text, const QByteArray &signatureHex, const QByteArray &publicKeyHex,
            QString *error = nullptr);
// Reads "manifest.lst" and "manifest.sig" of a folder, checks and parses them.
bool load(const QString &folder, const QByteArray &publicKeyHex, QVector<Entry> &out, QString *error = nullptr,
          quint64 *release = nullptr);
// The entry of a path, or nullptr.
const Entry *find(const QVector<Entry> &entries, const QString &path);

// Lower-case hexadecimal SHA-256 of a file's content; empty when unreadable.
QByteArray sha256File(const QString &path);

// In the application folder: the signed manifest of the release installed
// last, kept as it came ("release.lst" and "release.sig"), so that the
// release in place can be told from the files themselves.
const char *const kKeptListName = "release.lst";
const char *const kKeptSignatureName = "release.sig";

// True when every file of the signed manifest but "upd" (which the updater
// replaces ahead of the release it belongs to) is in place in appDir as a
// regular file with its digest, and there is at least one.
bool inPlace(const QString &appDir, const QVector<Entry> &entries);

// The release installed in an application folder: the record, or the
// release of the signed manifest kept beside it when that is higher and its
// files are all in place. A record that cannot be
// read now (a failure, not its content) gives false with the reason. A
// missing record, or one that is not one number, is rebuilt from what is
// installed (*rebuilt then true): the copy an interrupted replace of the
// record left, else the highest release of the signed manifests kept in
// the folder and in "zad" whose files are all in place; 0 only for a folder
// that holds nothing of a release at all (nothing but "upd", "upd.old",
// "upd.log", "zad" and "ZUV.ini"). Otherwise false, with the reason: nothing may be
// installed while the release in place is not known.
// A manifest or signature file's bytes: a regular file (never a link) of at
// most the manifest's size limit, read whole.
bool readSmall(const QString &path, QByteArray *out);
// *failed: false came from a read that failed now, not from what is there.
bool installedRelease(const QString &appDir, const QByteArray &publicKeyHex, quint64 *release,
                      QString *error = nullptr, bool *rebuilt = nullptr, bool *failed = nullptr);
// "" when release may be installed over installed; else why not (a release
// not newer than the installed one is never installed again).
QString forwardOnly(quint64 release, quint64 installed);
// A release number as the signing tool takes it: 1 or more, digits only.
bool parseRelease(const QString &text, quint64 *release);

// For the signing tool: a new key pair as hexadecimal texts.
bool generateKeys(QByteArray *publicKeyHex, QByteArray *secretKeyHex);
// The manifest text of release for a folder's files (one folder level below
// it, named relative to it however the folder is given; the manifest files
// themselves left out). A folder holding anything else (a folder two levels
// deep, a link, a special file, a name that is not plain) is refused with its
// path: nothing is left out unsaid.
bool build(const QString &folder, quint64 release, QByteArray *text, QString *error = nullptr);
QByteArray sign(const QByteArray &text, const QByteArray &secretKeyHex);

} // namespace UpdManifest
