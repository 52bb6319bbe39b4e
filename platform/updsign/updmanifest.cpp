/*
 * Reads, checks, builds and signs the release manifest, and judges from the files on disk which
 * release the application folder holds. A manifest is a header line, a "release <n>" line and one
 * "<sha256> <size> <path>" line per file. load() and loadKept() read it within the size limit and
 * check its libsodium signature before parse() reads any of it; build() and sign() write it on the
 * publishing side. installedRelease() and releaseBefore() compare the kept manifest, and for
 * releaseBefore an offered one, with the digests of the files in place. When no release is shown,
 * holdsNoRelease() tells a folder with nothing installed from one holding an unknown release.
 */
#include "updmanifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

#include <sodium.h>

#include <cerrno>
#include <dirent.h>

namespace UpdManifest {

namespace {

// The current format; the number is part of the first line, so a manifest in the older format is
// refused by an exact match below.
const char kHeader[] = "ZUV-MANIFEST 2";
const char kOldHeader[] = "ZUV-MANIFEST 1";
const char kReleasePrefix[] = "release ";

// A null pointer is skipped, so callers pass nullptr for whichever language, or both, they do not
// want.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

void setError(QString *error, QString *errorUk, const QString &text, const QString &textUk)
{
    setError(error, text);
    setError(errorUk, textUk);
}

// English and Ukrainian texts of the one limit, so both languages always quote the same byte
// count.
QString limitText()
{
    return sizeLimitText(false);
}

QString limitTextUk()
{
    return sizeLimitText(true);
}

// Exactly 2*size lowercase hex digits give size bytes. Uppercase digits, whitespace or a wrong
// length are refused, so a 32-byte key needs exactly 64 digits.
bool fromHex(const QByteArray &hex, unsigned char *out, size_t size)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9a-f]*$"));
    if (size_t(hex.size()) != size * 2 || !digits.match(QString::fromLatin1(hex)).hasMatch())
        return false;
    const QByteArray raw = QByteArray::fromHex(hex);
    if (size_t(raw.size()) != size)
        return false;
    memcpy(out, raw.constData(), size);
    return true;
}

} // namespace

QString sizeLimitText(bool ukrainian)
{
    return (ukrainian ? QStringLiteral("межу розміру маніфесту 1 МБ (%1 байт)")
                      : QStringLiteral("the manifest's size limit of 1 MB (%1 bytes)"))
        .arg(kMaxManifestBytes);
}

// Checks before reading. A link, even a dangling one, counts as NotAFile and not Missing, because
// QFileInfo::exists follows links. The size is checked first so a large file is never read.
Small readSmallFile(const QString &path, QByteArray *out)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Small::Missing;
    if (info.isSymLink() || !info.isFile())
        return Small::NotAFile;
    if (info.size() > kMaxManifestBytes)
        return Small::TooLarge;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Small::Failed;
    // Never more than the limit, whatever the file grew to meanwhile.
    *out = f.read(kMaxManifestBytes + 1);
    if (f.error() != QFileDevice::NoError)
        return Small::Failed;
    return out->size() > kMaxManifestBytes ? Small::TooLarge : Small::Ok;
}

bool readSmall(const QString &path, QByteArray *out)
{
    return readSmallFile(path, out) == Small::Ok;
}

bool keptByFolder(const QString &name)
{
    return OwnFiles::keptName(name);
}

// True when any component of the path is one the folder keeps for itself. The one exception is
// "upd" as the whole path: "upd" is refused, but "upd/x" is not exempt, because there the path has
// two parts.
bool ownFile(const QString &path)
{
    const QStringList parts = path.split('/');
    for (const QString &part : parts) {
        // The updater replaces itself from the release: "upd" at the top.
        if (OwnFiles::ownName(part) && !(parts.size() == 1 && part == QLatin1String(OwnFiles::kUpd)))
            return true;
    }
    return false;
}

// The first entry the folder would keep for itself, or nullptr when the list holds none, an empty
// list included.
const Entry *holdsOwnFile(const QVector<Entry> &entries)
{
    for (const Entry &e : entries)
        if (ownFile(e.path))
            return &e;
    return nullptr;
}

// 1 to 255 characters from the set; "." and ".." match the set but are refused by name.
bool validName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._+-]{1,255}$"));
    return name != "." && name != ".." && re.match(name).hasMatch();
}

// At most one folder level: "a" and "a/b" pass, "a/b/c" does not. An empty component, as in "a//b"
// or "/a", fails validName.
bool validPath(const QString &path)
{
    const QStringList parts = path.split('/');
    if (parts.size() > 2)
        return false;
    for (const QString &p : parts)
        if (!validName(p))
            return false;
    return true;
}

// 1 to 18 digits with no leading zero. The largest accepted value, eighteen nines, stays below
// 2^64, so toULongLong cannot overflow, and 0 is never a release.
bool parseRelease(const QString &text, quint64 *release)
{
    static const QRegularExpression re(QStringLiteral("^[1-9][0-9]{0,17}$"));
    if (!re.match(text).hasMatch())
        return false;
    *release = text.toULongLong();
    return true;
}

bool parse(const QByteArray &text, QVector<Entry> &out, QString *error, quint64 *release, QString *errorUk)
{
    out.clear();
    // The last line must end with a line feed. Dropping that final LF before splitting means
    // "h\nr\n" gives exactly the two lines "h" and "r", with no empty trailing line.
    if (!text.endsWith('\n')) {
        setError(error, errorUk, QStringLiteral("manifest does not end with a line feed"),
                 QStringLiteral("маніфест не закінчується переведенням рядка"));
        return false;
    }
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    if (!lines.isEmpty() && lines.first() == kOldHeader) {
        setError(error, errorUk, QStringLiteral("manifest carries no release number (sign it again with its release)"),
                 QStringLiteral("маніфест без номера випуску (підпишіть теку знову з її номером випуску)"));
        return false;
    }
    if (lines.isEmpty() || lines.first() != kHeader) {
        setError(error, errorUk, QStringLiteral("manifest has no header"), QStringLiteral("маніфест без заголовка"));
        return false;
    }
    quint64 number = 0;
    // The number after the prefix must be a whole parseRelease number; "release 07" or "release 1
    // " fail.
    if (lines.size() < 2 || !lines[1].startsWith(kReleasePrefix)
        || !parseRelease(QString::fromLatin1(lines[1].mid(int(sizeof kReleasePrefix) - 1)), &number)) {
        setError(error, errorUk, QStringLiteral("manifest line 2 is not \"release <number>\""),
                 QStringLiteral("рядок 2 маніфесту не \"release <номер>\""));
        return false;
    }
    // The number is written out before the entry lines are checked, so it is set even when a later
    // line fails.
    if (release)
        *release = number;
    // Digest: 64 lowercase hex digits, the form sha256File gives. Size: 0 or up to 16 digits with
    // no leading zero. Path: no whitespace, with validPath checked after the match.
    static const QRegularExpression line(QStringLiteral("^([0-9a-f]{64}) (0|[1-9][0-9]{0,15}) (\\S+)$"));
    for (int i = 2; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(lines[i]));
        const QString path = m.captured(3);
        // A path listed twice is refused like a malformed line. This keeps paths unique, so find()
        // names one entry. The error counts lines from 1, header included.
        if (!m.hasMatch() || !validPath(path) || find(out, path)) {
            setError(error, errorUk, QStringLiteral("manifest line %1 is not \"<sha256> <size> <path>\"").arg(i + 1),
                     QStringLiteral("рядок %1 маніфесту не \"<sha256> <розмір> <шлях>\"").arg(i + 1));
            // Never a partial list: on failure the caller gets no entries.
            out.clear();
            return false;
        }
        // A manifest with no entry lines is accepted here with an empty list; inPlace and
        // keptInPlace later refuse a list with nothing to match.
        out.push_back({m.captured(1).toLatin1(), m.captured(2).toLongLong(), path});
    }
    return true;
}

// The detached signature covers the manifest's bytes exactly as read. Only the key and signature
// hex are trimmed, so a trailing line feed in those files is harmless, but one byte changed in the
// manifest fails.
bool verify(const QByteArray &text, const QByteArray &signatureHex, const QByteArray &publicKeyHex, QString *error,
            QString *errorUk)
{
    if (sodium_init() < 0) {
        setError(error, errorUk, QStringLiteral("libsodium cannot start"), QStringLiteral("libsodium не запускається"));
        return false;
    }
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    unsigned char sig[crypto_sign_BYTES];
    if (!fromHex(publicKeyHex.trimmed(), key, sizeof key)) {
        setError(error, errorUk, QStringLiteral("no valid public key of the update signature is configured"),
                 QStringLiteral("не задано дійсного відкритого ключа підпису оновлень ([UPDATER] PUBLIC_KEY у ZUV.ini)"));
        return false;
    }
    if (!fromHex(signatureHex.trimmed(), sig, sizeof sig)
        || crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char *>(text.constData()),
                                       static_cast<unsigned long long>(text.size()), key)
               != 0) {
        setError(error, errorUk, QStringLiteral("the manifest's signature is not the chain's"),
                 QStringLiteral("підпис маніфесту не мережі (підписано іншим ключем або змінено після підпису)"));
        return false;
    }
    return true;
}

bool load(const QString &folder, const QByteArray &publicKeyHex, QVector<Entry> &out, QString *error,
          quint64 *release, QString *errorUk)
{
    QByteArray text;
    QByteArray sig;
    const QDir dir(folder);
    // Both files are read before either is judged, so a too-large file is named even when the
    // other is missing. When both are too large, the list is named.
    const Small list = readSmallFile(dir.filePath(kListName), &text);
    const Small signature = readSmallFile(dir.filePath(kSignatureName), &sig);
    if (list == Small::TooLarge || signature == Small::TooLarge) {
        const QString name = dir.filePath(list == Small::TooLarge ? kListName : kSignatureName);
        setError(error, errorUk, name + QStringLiteral(" is over ") + limitText(),
                 name + QStringLiteral(" перевищує ") + limitTextUk());
        return false;
    }
    if (list != Small::Ok || signature != Small::Ok) {
        setError(error, errorUk, QStringLiteral("manifest or its signature missing"),
                 QStringLiteral("маніфесту або його підпису немає"));
        return false;
    }
    // Verification comes first, so text that is not signed is never parsed.
    return verify(text, sig, publicKeyHex, error, errorUk) && parse(text, out, error, release, errorUk);
}

// Every entry but upd must be a regular file, not a link, with its signed digest. At least one
// must match, so a list of upd alone, or an empty one, is never in place.
bool inPlace(const QString &appDir, const QVector<Entry> &entries)
{
    const QDir dir(appDir);
    int matched = 0;
    for (const Entry &e : entries) {
        if (e.path == QLatin1String(OwnFiles::kUpd))
            continue;
        const QFileInfo installed(dir.filePath(e.path));
        if (installed.isSymLink() || !installed.isFile() || sha256File(installed.filePath()) != e.sha256)
            return false;
        ++matched;
    }
    return matched > 0;
}

namespace {

// Missing: nothing at the path. Damaged: the content or kind is wrong. Failed: the file could not
// be read now and may be readable later.
enum class Read { Ok, Missing, Damaged, Failed };

// A record's number: its content decides damaged, a failed read is a failure.
Read readRecord(const QString &path, quint64 *release)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Read::Missing;
    // A record over 64 bytes cannot hold an 18-digit number and a line feed, so it is damaged
    // without being read.
    if (info.isSymLink() || !info.isFile() || info.size() > 64)
        return Read::Damaged;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Read::Failed;
    const QByteArray text = f.read(65);
    if (f.error() != QFileDevice::NoError)
        return Read::Failed;
    // Exactly one number followed by one line feed, e.g. "12\n"; "12" with no LF, or "12\n\n", is
    // damaged.
    return text.endsWith('\n') && parseRelease(QString::fromLatin1(text.chopped(1)), release) ? Read::Ok
                                                                                              : Read::Damaged;
}

// isFile follows links, so the separate link check keeps a link to a regular file from counting.
bool isRegular(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// True when the folder could be listed; *empty when it holds nothing but
// what the updater itself keeps, the record and (given offered) the files
// of the offered release, in place with their signed content or staged
// beside their place.
bool holdsNoRelease(const QString &appDir, bool *empty, const QVector<Entry> *offered = nullptr)
{
    const QDir dir(appDir);
    // Counts a name as part of the offered release. A "<name>~new" copy counts by name alone; a
    // file under its own name counts only when it holds the offered digest.
    const auto ofOffered = [&](const QString &path) {
        if (!offered)
            return false;
        const QString name = path.endsWith(QLatin1String("~new")) ? path.chopped(4) : path;
        const Entry *e = find(*offered, name);
        return e && isRegular(dir.filePath(path)) && (name != path || sha256File(dir.filePath(path)) == e->sha256);
    };
    DIR *d = ::opendir(QFile::encodeName(appDir).constData());
    if (!d)
        return false;
    *empty = true;
    QStringList folders;
    // readdir gives null both at the end and on error; errno is cleared before every call so the
    // two can be told apart afterwards.
    errno = 0;
    while (const dirent *e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        // A kept manifest says a release was installed here.
        if (name == "." || name == ".." || name == "upd.old"
            || (keptByFolder(name) && name != kKeptListName && name != kKeptSignatureName))
            continue;
        const QFileInfo info(dir.filePath(name));
        // Only with offered are real top-level folders looked into. Without offered, a folder
        // fails ofOffered like any other entry and makes the folder not empty.
        if (offered && info.isDir() && !info.isSymLink())
            folders << name;
        else if (!ofOffered(name))
            *empty = false;
        errno = 0;
    }
    bool listed = errno == 0;
    ::closedir(d);
    // Only one level is searched, matching the depth validPath allows. A folder that cannot be
    // opened makes the whole listing fail rather than counting as empty.
    for (const QString &folder : folders) {
        const QDir sub(dir.filePath(folder));
        DIR *f = ::opendir(QFile::encodeName(sub.path()).constData());
        if (!f)
            return false;
        errno = 0;
        while (const dirent *e = ::readdir(f)) {
            const QString name = QFile::decodeName(e->d_name);
            if (name != "." && name != ".." && !ofOffered(folder + '/' + name))
                *empty = false;
            errno = 0;
        }
        listed = listed && errno == 0;
        ::closedir(f);
    }
    return listed;
}

} // namespace

// Returns the first entry, in list order, that is missing, unreadable or different, in Ukrainian;
// "" when all match or the list is empty. upd is checked like every other entry here. *failed is
// set only for an unreadable file, which may read later.
QString differsInPlace(const QString &appDir, const QVector<Entry> &entries, bool *failed)
{
    *failed = false;
    const QDir dir(appDir);
    for (const Entry &e : entries) {
        const QString path = dir.filePath(e.path);
        if (!isRegular(path))
            return QStringLiteral("файлу %1 немає на місці").arg(e.path);
        const QByteArray digest = sha256File(path);
        if (digest.isEmpty()) {
            *failed = true;
            return QStringLiteral("файл %1 зараз не читається").arg(e.path);
        }
        if (digest != e.sha256)
            return QStringLiteral("файл %1 на місці не той, що підписано").arg(e.path);
    }
    return QString();
}

// All or nothing, with no message: both kept files readable within the limit, signed with the key,
// and parsed.
bool loadKept(const QString &appDir, const QByteArray &publicKeyHex, QVector<Entry> &out, quint64 *release)
{
    const QDir dir(appDir);
    QByteArray text;
    QByteArray sig;
    return readSmall(dir.filePath(kKeptListName), &text) && readSmall(dir.filePath(kKeptSignatureName), &sig)
           && verify(text, sig, publicKeyHex) && parse(text, out, nullptr, release);
}

namespace {

// Why the kept manifest shows no release in place, in both languages; file
// when it is sound but that file of its release is not in place.
struct Why {
    // file names the one file of a sound kept manifest that is absent or different. It is empty
    // when the manifest itself is at fault.
    Why(const QString &en = QString(), const QString &uk = QString(), const QString &file = QString())
        : en(en), uk(uk), file(file)
    {
    }
    QString en, uk, file;
};

// Failed means something could not be read now; NotShown means what was read shows no release.
enum class Kept { InPlace, NotShown, Failed };

// The kept manifest's release when it loads and its every file (upd aside)
// is in place with its digest; else *why names what is missing, damaged or
// differs (the first file that does, and the release the manifest signs).
Kept keptInPlace(const QString &appDir, const QByteArray &publicKeyHex, quint64 *release, Why *why)
{
    const QDir dir(appDir);
    QByteArray text;
    QByteArray sig;
    const QString list = QString::fromLatin1(kKeptListName);
    const QString signature = QString::fromLatin1(kKeptSignatureName);
    const Small listRead = readSmallFile(dir.filePath(list), &text);
    const Small sigRead = readSmallFile(dir.filePath(signature), &sig);
    // The list is checked before the signature, so only the first bad one is reported. A read
    // failure ends the check as Failed; any other state ends it as NotShown.
    for (const auto &read : {qMakePair(listRead, list), qMakePair(sigRead, signature)}) {
        switch (read.first) {
        case Small::Ok:
            continue;
        case Small::Failed:
            *why = {read.second + QStringLiteral(" cannot be read now"),
                    read.second + QStringLiteral(" зараз не читається")};
            return Kept::Failed;
        case Small::Missing:
            *why = {QStringLiteral("the kept manifest ") + read.second + QStringLiteral(" is missing"),
                    QStringLiteral("збереженого маніфесту ") + read.second + QStringLiteral(" немає")};
            break;
        case Small::NotAFile:
            *why = {read.second + QStringLiteral(" is not a regular file"),
                    read.second + QStringLiteral(" не є звичайним файлом")};
            break;
        case Small::TooLarge:
            *why = {read.second + QStringLiteral(" is over ") + limitText(),
                    read.second + QStringLiteral(" перевищує ") + limitTextUk()};
            break;
        }
        return Kept::NotShown;
    }
    QVector<Entry> entries;
    QString en, uk;
    // parse has set *release by the time the files are checked, so the messages below can name the
    // release the manifest signs.
    if (!verify(text, sig, publicKeyHex, &en, &uk) || !parse(text, entries, &en, release, &uk)) {
        *why = {list + QStringLiteral(": ") + en, list + QStringLiteral(": ") + uk};
        return Kept::NotShown;
    }
    int matched = 0;
    for (const Entry &e : entries) {
        if (e.path == QLatin1String(OwnFiles::kUpd))
            continue;
        const QString path = dir.filePath(e.path);
        const QFileInfo installed(path);
        if (installed.isSymLink() || !installed.isFile()) {
            *why = {QStringLiteral("%1 of release %2 (%3) is not in place").arg(e.path).arg(*release).arg(list),
                    QStringLiteral("файлу %1 випуску %2 (%3) немає на місці").arg(e.path).arg(*release).arg(list),
                    e.path};
            return Kept::NotShown;
        }
        const QByteArray digest = sha256File(path);
        // sha256File returns "" only when it cannot read the file, so this is a transient Failed
        // and not a content mismatch.
        if (digest.isEmpty()) {
            *why = {e.path + QStringLiteral(" cannot be read now"), e.path + QStringLiteral(" зараз не читається")};
            return Kept::Failed;
        }
        if (digest != e.sha256) {
            *why = {QStringLiteral("%1 in place is not the file that %2 signs for release %3")
                        .arg(e.path, list)
                        .arg(*release),
                    QStringLiteral("файл %1 на місці не той, що підписано в %2 для випуску %3")
                        .arg(e.path, list)
                        .arg(*release),
                    e.path};
            return Kept::NotShown;
        }
        ++matched;
    }
    // A kept manifest that lists only upd would prove nothing about the programs, so it shows no
    // release.
    if (matched == 0) {
        *why = {QStringLiteral("%1 (release %2) names no file of the programs").arg(list).arg(*release),
                QStringLiteral("%1 (випуск %2) не називає жодного файлу програм").arg(list).arg(*release)};
        return Kept::NotShown;
    }
    return Kept::InPlace;
}

} // namespace

// The release in place comes only from a kept manifest whose every file matches. The record never
// supplies the number: it only shapes the message and sets *rebuilt. On success with an empty
// folder, *release stays 0.
bool installedRelease(const QString &appDir, const QByteArray &publicKeyHex, quint64 *release, QString *error,
                      bool *rebuilt, bool *failed, QString *errorUk)
{
    if (failed)
        *failed = false;
    const auto failedNow = [&](const QString &why, const QString &whyUk) {
        setError(error, errorUk, why, whyUk);
        if (failed)
            *failed = true;
        return false;
    };
    const QDir dir(appDir);
    const QString path = dir.filePath(kInstalledName);
    *release = 0;
    if (rebuilt)
        *rebuilt = false;
    quint64 recorded = 0;
    const Read record = readRecord(path, &recorded);
    // A record that cannot be read now stops everything as a failure, before the kept manifest is
    // looked at.
    if (record == Read::Failed)
        return failedNow(QStringLiteral("the record of the installed release cannot be read: ") + path,
                         QStringLiteral("запис встановленого випуску зараз не читається: ") + path);
    // Only the kept manifest whose files are all in place shows the release.
    quint64 kept = 0;
    Why why;
    switch (keptInPlace(appDir, publicKeyHex, &kept, &why)) {
    case Kept::InPlace:
        *release = kept;
        if (rebuilt)
            *rebuilt = record != Read::Ok || recorded != kept;
        return true;
    case Kept::Failed:
        return failedNow(why.en + QStringLiteral(": ") + dir.path(), why.uk + QStringLiteral(": ") + dir.path());
    case Kept::NotShown:
        break;
    }
    const QString said = record == Read::Missing ? QStringLiteral("the record of the installed release is missing")
                         : record == Read::Damaged
                             ? QStringLiteral("the record of the installed release is damaged")
                             : QStringLiteral("the record says release %1").arg(recorded);
    const QString saidUk = record == Read::Missing ? QStringLiteral("запису встановленого випуску немає")
                           : record == Read::Damaged
                               ? QStringLiteral("запис встановленого випуску пошкоджено")
                               : QStringLiteral("запис каже: випуск %1").arg(recorded);
    bool empty = false;
    // Called without offered, so any folder or unknown file makes the folder not empty.
    if (!holdsNoRelease(appDir, &empty))
        return failedNow(said + QStringLiteral(" and the folder cannot be listed: ") + dir.path(),
                         saidUk + QStringLiteral(", а теку не вдається переглянути: ") + dir.path());
    // Nothing to go back from: the record is of no release in place.
    if (empty)
        return true;
    // What to do: the file of the kept release back in place, or the
    // manifest of the release installed kept again.
    const QString remedy =
        !why.file.isEmpty()
            ? QStringLiteral("put %1 of release %2 back from that release's published folder").arg(why.file).arg(kept)
            : QStringLiteral("copy manifest.lst and manifest.sig of the installed release's published folder into "
                             "the application folder as release.lst and release.sig");
    const QString remedyUk =
        !why.file.isEmpty()
            ? QStringLiteral("Поверніть на місце %1 випуску %2 з опублікованої теки цього випуску").arg(why.file).arg(kept)
            : QStringLiteral("Скопіюйте manifest.lst і manifest.sig з опублікованої теки встановленого випуску до "
                             "теки програми як release.lst і release.sig");
    setError(error, errorUk,
             said + QStringLiteral(", and ") + why.en + QStringLiteral(": the release in place is not known; ") + remedy,
             saidUk + QStringLiteral("; ") + why.uk + QStringLiteral(": встановлений випуск невідомий. ") + remedyUk);
    return false;
}

// Which release a folder half-way to offeredRelease came from. A kept-manifest file counts as held
// when it has its kept digest. When offered lists it too, it also counts when the file there has
// the offered digest, or, when nothing is there, when its "~new" copy does. For example, going
// from 5 to 6: a already replaced with 6's content, b still 5's, c only as c~new with 6's digest,
// gives release 5.
bool releaseBefore(const QString &appDir, const QByteArray &publicKeyHex, const QVector<Entry> &offered,
                   quint64 offeredRelease, quint64 *release, QString *error, bool *failed)
{
    if (failed)
        *failed = false;
    const QDir dir(appDir);
    *release = 0;
    QVector<Entry> kept;
    quint64 keptRelease = 0;
    if (loadKept(appDir, publicKeyHex, kept, &keptRelease)) {
        int matched = 0;
        bool whole = true;
        for (const Entry &e : kept) {
            if (e.path == QLatin1String(OwnFiles::kUpd))
                continue;
            const QString dst = dir.filePath(e.path);
            const QFileInfo there(dst);
            const Entry *o = find(offered, e.path);
            bool held = isRegular(dst) && sha256File(dst) == e.sha256;
            // Whether anything stands at the place decides between the two checks. A file in place
            // that differs is never excused by a good staged copy.
            if (!held && o)
                held = there.exists() || there.isSymLink()
                           ? isRegular(dst) && sha256File(dst) == o->sha256
                           : isRegular(dst + "~new") && sha256File(dst + "~new") == o->sha256;
            if (!held) {
                whole = false;
                break;
            }
            ++matched;
        }
        if (whole && matched > 0) {
            *release = keptRelease;
            return true;
        }
    }
    // When the kept manifest does not account for the folder but the offered release is already
    // whole in place, the folder counts as holding that release.
    if (inPlace(appDir, offered)) {
        *release = offeredRelease;
        return true;
    }
    bool empty = false;
    // With offered, staged copies of the offered release and matching offered files count as
    // empty. A first install cut off mid-way, over an empty folder, then gives release 0.
    if (!holdsNoRelease(appDir, &empty, &offered)) {
        setError(error, QStringLiteral("теку не вдалося переглянути: ") + dir.path());
        if (failed)
            *failed = true;
        return false;
    }
    if (empty)
        return true;
    setError(error, QStringLiteral("файли в теці — не підписаний випуск, збережений у ній, ні цілий, ні на півдорозі "
                                   "до випуску %1: випуск на місці невідомий")
                        .arg(offeredRelease));
    return false;
}

// "" only for a strictly newer release. Installing 3 over 3 gives "already installed"; 2 over 3
// gives "older".
QString forwardOnly(quint64 release, quint64 installed, bool ukrainian)
{
    if (release > installed)
        return QString();
    if (release == installed)
        return (ukrainian ? QStringLiteral("випуск %1 уже встановлено") : QStringLiteral("release %1 is installed already"))
            .arg(release);
    return (ukrainian ? QStringLiteral("випуск %1 старіший за встановлений випуск %2")
                      : QStringLiteral("release %1 is older than the installed release %2"))
        .arg(release)
        .arg(installed);
}

// Linear search returning the first match; parse keeps paths unique, so it is the only match
// there.
const Entry *find(const QVector<Entry> &entries, const QString &path)
{
    for (const Entry &e : entries)
        if (e.path == path)
            return &e;
    return nullptr;
}

// Lowercase hex, the same form the manifest's digests take, so the two compare as bytes. Returns
// "" when the file cannot be opened or read, and callers take "" as unreadable.
QByteArray sha256File(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return QByteArray();
    return h.result().toHex();
}

bool generateKeys(QByteArray *publicKeyHex, QByteArray *secretKeyHex)
{
    if (sodium_init() < 0)
        return false;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    *publicKeyHex = QByteArray(reinterpret_cast<const char *>(pk), sizeof pk).toHex();
    *secretKeyHex = QByteArray(reinterpret_cast<const char *>(sk), sizeof sk).toHex();
    // The secret key on the stack is wiped once its hex copy is made.
    sodium_memzero(sk, sizeof sk);
    return true;
}

bool build(const QString &folder, quint64 release, QByteArray *text, QString *error)
{
    // Release 0 is refused here because parseRelease never reads it back.
    if (release == 0) {
        setError(error, QStringLiteral("номер випуску — ціле число від 1"));
        return false;
    }
    QByteArray out = QByteArray(kHeader) + '\n' + kReleasePrefix + QByteArray::number(release) + '\n';
    // Absolute, so that every name comes out relative to the folder however
    // it was given (a relative folder's own name must not lead the names).
    const QDir dir(QDir(folder).absolutePath());
    // Everything, hidden and special entries too: what is not signed is
    // refused by name, never left out (a release would ship without it).
    const QDir::Filters filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    // Every path it will not sign, at once: one run tells all there is to
    // take out of the folder.
    QStringList refused;
    const auto refuse = [&](const QString &path, const QString &why) { refused << QStringLiteral("  ") + path + QStringLiteral(" — ") + why; };
    const QString own = QStringLiteral("програма пише його в теці для себе, і випуск його не містить");
    QFileInfoList files;
    // Top-level entries: the manifest's own two files are skipped. Links and anything that is not
    // a folder go to the file list. Folders with an own name are refused whole, and other folders
    // are listed one level down.
    for (const QFileInfo &fi : dir.entryInfoList(filter, QDir::Name)) {
        if (fi.fileName() == kListName || fi.fileName() == kSignatureName)
            continue;
        if (fi.isSymLink() || !fi.isDir()) {
            files << fi;
        } else if (ownFile(fi.fileName())) {
            refuse(fi.fileName() + '/', QStringLiteral("теку з цим ім'ям програма тримає для себе"));
        } else {
            for (const QFileInfo &sub : QDir(fi.absoluteFilePath()).entryInfoList(filter, QDir::Name)) {
                // A link inside a folder is added as a file, not followed, and is then refused as
                // a link below.
                if (!sub.isSymLink() && sub.isDir())
                    refuse(dir.relativeFilePath(sub.absoluteFilePath()) + '/',
                           QStringLiteral("тека другого рівня: підписується лише один рівень тек"));
                else
                    files << sub;
            }
        }
    }
    for (const QFileInfo &f : files) {
        const QString path = dir.relativeFilePath(f.absoluteFilePath());
        if (f.isSymLink()) {
            refuse(path, QStringLiteral("посилання, а не файл"));
        } else if (!f.isFile()) {
            refuse(path, QStringLiteral("не звичайний файл (канал, пристрій чи сокет)"));
        } else if (!validPath(path)) {
            refuse(path, QStringLiteral("ім'я не лише з латинських літер, цифр і «._+-»"));
        } else if (ownFile(path)) {
            // Installed, it would replace what the folder keeps for itself
            // (the shop's settings, the record) and leave it only as ".old".
            refuse(path, own);
        } else {
            const QByteArray digest = sha256File(f.filePath());
            // An unreadable file is refused. Its line, added with the empty digest, never leaves
            // build, because the refusals end it with false.
            if (digest.isEmpty())
                refuse(path, QStringLiteral("не вдалося прочитати"));
            out += digest + ' ' + QByteArray::number(f.size()) + ' ' + path.toLatin1() + '\n';
        }
    }
    // Sorted so that the same folder always gives the same report.
    if (!refused.isEmpty()) {
        refused.sort();
        setError(error, QStringLiteral("у теці є те, чого не підписати; приберіть це з теки й підпишіть її знову:\n")
                            + refused.join('\n'));
        return false;
    }
    // The same limit the reader enforces, so every manifest built here can be read back by
    // readSmallFile.
    if (out.size() > kMaxManifestBytes) {
        setError(error, QStringLiteral("маніфест мав би %1 байт, більше за ").arg(out.size()) + limitTextUk()
                            + QStringLiteral(": опублікуйте менше файлів"));
        return false;
    }
    *text = out;
    return true;
}

// Returns "" when libsodium cannot start or the secret key hex is not exactly the right length in
// lowercase digits. The key copy is wiped after signing.
QByteArray sign(const QByteArray &text, const QByteArray &secretKeyHex)
{
    if (sodium_init() < 0)
        return QByteArray();
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    if (!fromHex(secretKeyHex.trimmed(), sk, sizeof sk))
        return QByteArray();
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(text.constData()),
                         static_cast<unsigned long long>(text.size()), sk);
    sodium_memzero(sk, sizeof sk);
    return QByteArray(reinterpret_cast<const char *>(sig), sizeof sig).toHex();
}

} // namespace UpdManifest
