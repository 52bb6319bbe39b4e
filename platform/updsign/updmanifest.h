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

#include "ownfiles.h"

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
const char *const kInstalledName = OwnFiles::kInstalled;

// A plain file name: letters, digits and "._+-", not "." or "..".
bool validName(const QString &name);
// A plain name or one folder level ("folder/name").
bool validPath(const QString &path);

// The most a manifest (or its signature) may hold: 1 MB.
const qint64 kMaxManifestBytes = qint64(1) << 20;
// That limit named, for a refusal.
QString sizeLimitText(bool ukrainian);

// Where a reason is asked for, *error gets it in English (upd's log) and
// *errorUk, when given, in Ukrainian (the back office's message panel).

// Parses the manifest; false (with the reason) on any line not in the format.
bool parse(const QByteArray &text, QVector<Entry> &out, QString *error = nullptr, quint64 *release = nullptr,
           QString *errorUk = nullptr);
// True when signatureHex is the chain's signature of text under publicKeyHex.
bool verify(const QByteArray &text, const QByteArray &signatureHex, const QByteArray &publicKeyHex,
            QString *error = nullptr, QString *errorUk = nullptr);
// Reads "manifest.lst" and "manifest.sig" of a folder, checks and parses them.
bool load(const QString &folder, const QByteArray &publicKeyHex, QVector<Entry> &out, QString *error = nullptr,
          quint64 *release = nullptr, QString *errorUk = nullptr);
// The entry of a path, or nullptr.
const Entry *find(const QVector<Entry> &entries, const QString &path);

// True for a name the application folder keeps for itself whatever is
// installed, never a file of a release (OwnFiles::keptName).
bool keptByFolder(const QString &name);
// True when a release may not hold path, at whatever level: a name the
// folder keeps for itself ("upd" only as the updater itself, at the top),
// or a copy an install leaves beside a file (OwnFiles::ownName).
bool ownFile(const QString &path);
// The first entry that is a file of the folder's own, or nullptr.
const Entry *holdsOwnFile(const QVector<Entry> &entries);

// Lower-case hexadecimal SHA-256 of a file's content; empty when unreadable.
QByteArray sha256File(const QString &path);

// In the application folder: the signed manifest of the release installed
// last, kept as it came ("release.lst" and "release.sig"), so that the
// release in place can be told from the files themselves.
const char *const kKeptListName = OwnFiles::kKeptList;
const char *const kKeptSignatureName = OwnFiles::kKeptSignature;

// True when every file of the signed manifest but "upd" (which the updater
// replaces ahead of the release it belongs to) is in place in appDir as a
// regular file with its digest, and there is at least one.
bool inPlace(const QString &appDir, const QVector<Entry> &entries);

// The first file of a signed release that is not in appDir with its signed
// digest, upd included, named in Ukrainian ("" when every one is); *failed
// when a file cannot be read now (its content is then not known).
QString differsInPlace(const QString &appDir, const QVector<Entry> &entries, bool *failed);

// A manifest or signature file's bytes: a regular file (never a link) of at
// most the manifest's size limit, read whole.
enum class Small { Ok, Missing, NotAFile, TooLarge, Failed };
Small readSmallFile(const QString &path, QByteArray *out);
bool readSmall(const QString &path, QByteArray *out);
// The signed manifest kept in an application folder, its signature checked.
bool loadKept(const QString &appDir, const QByteArray &publicKeyHex, QVector<Entry> &out, quint64 *release);
// The release installed in an application folder, known only from the
// files themselves: the release of the signed manifest kept beside the
// record ("release.lst", "release.sig") when its files are all in place. A
// manifest in "zad" is what was fetched, never proof of what is in place:
// the updater replaces it. The record counts only as that release's
// (*rebuilt when it says anything else, is missing or is not one number): a
// number alone, which anyone can write, never lets an older release in. 0
// only for a folder that holds nothing of a release at all (nothing but
// what the folder keeps for itself, the kept manifest aside, and
// "upd.old"). A record, manifest or
// folder that cannot be read now (a failure, not its content) gives false
// with the reason and *failed; a folder whose release is not known gives
// false with the reason (the file that differs, the release the record
// claims and the remedy): nothing may be fetched or installed.
bool installedRelease(const QString &appDir, const QByteArray &publicKeyHex, quint64 *release,
                      QString *error = nullptr, bool *rebuilt = nullptr, bool *failed = nullptr,
                      QString *errorUk = nullptr);
// The release in place before the offered one (its signed entries) was
// put in place, while that may be cut off half-way: the kept signed
// manifest whose every file (upd aside) is in place with its digest or,
// when the offered release lists it, with the offered digest (or missing
// with a staged copy "<name>~new" beside); else the offered release itself
// when its files are all in place; else 0 when the folder holds nothing
// but the offered release's files and copies. Otherwise false with the
// reason: the release in place is not known (*failed: the folder cannot
// be read now).
bool releaseBefore(const QString &appDir, const QByteArray &publicKeyHex, const QVector<Entry> &offered,
                   quint64 offeredRelease, quint64 *release, QString *error = nullptr, bool *failed = nullptr);
// "" when release may be installed over installed; else why not (a release
// not newer than the installed one is never installed again).
QString forwardOnly(quint64 release, quint64 installed, bool ukrainian = false);
// A release number as the signing tool takes it: 1 or more, digits only.
bool parseRelease(const QString &text, quint64 *release);

// For the signing tool: a new key pair as hexadecimal texts.
bool generateKeys(QByteArray *publicKeyHex, QByteArray *secretKeyHex);
// The manifest text of release for a folder's files (one folder level below
// it, named relative to it however the folder is given; the manifest files
// themselves left out). A folder holding anything else (a folder two levels
// deep, a link, a special file, a name that is not plain, a name the
// program folder keeps for itself) is refused naming every such path, one
// line each, in Ukrainian: nothing is left out unsaid.
bool build(const QString &folder, quint64 release, QByteArray *text, QString *error = nullptr);
QByteArray sign(const QByteArray &text, const QByteArray &secretKeyHex);

} // namespace UpdManifest
