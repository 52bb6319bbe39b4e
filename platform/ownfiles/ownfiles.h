#pragma once
// Every file the programs write for themselves in their application folder:
// the till, the office, their drivers, the updater and upd. The writers take
// their names from here, and so do zuv-sign, the updater and upd, which
// never let a release hold one of them: installed, it would replace what
// the folder keeps (the till's number record and receipt file, the shop's
// settings) and leave the folder's own copy only as ".old".
#include <QString>
#include <QStringList>

namespace OwnFiles {

// The shop's settings, and the lock and copies QSettings writes them through.
inline constexpr char kSettings[] = "ZUV.ini";
// The password library's key, beside the library.
inline constexpr char kCloakKey[] = "cloak.key";
// The till's write-ahead receipt file and its record of the highest number
// handed to the register.
inline constexpr char kReceiptFile[] = "chek.unfinished";
inline constexpr char kIssuedRecord[] = "chek.issued";
// Logs of the programs and of the drivers given the folder.
inline constexpr char kTillLog[] = "zuvf.log";
inline constexpr char kOfficeLog[] = "zuvb.log";
inline constexpr char kRegisterLog[] = "lanfiscal.log";
inline constexpr char kTarelLog[] = "tarel.log";
inline constexpr char kVagarLog[] = "vagar.log";
// The updater's download folder, upd itself (a release carries it only as
// itself, at the top) and upd's log.
inline constexpr char kDownload[] = "zad";
inline constexpr char kUpd[] = "upd";
inline constexpr char kUpdLog[] = "upd.log";
// The release upd installed last ("<n>" and a line feed), and its signed
// manifest kept as it came, so that the release in place can be told from
// the files themselves.
inline constexpr char kInstalled[] = "release.installed";
inline constexpr char kKeptList[] = "release.lst";
inline constexpr char kKeptSignature[] = "release.sig";

// What is written beside a file of the folder's own, and what an install
// leaves beside a file of a release:
// a copy written whole and renamed over its file;
inline constexpr char kFresh[] = ".new";
// a file an install replaced (and upd's previous copy), any name;
inline constexpr char kReplaced[] = ".old";
// a damaged file set aside: "<name>.bad-<yyyyMMdd-HHmmss>[-n]";
inline constexpr char kSetAside[] = ".bad-";
// a file's own copy made by mkstemp and renamed over it (and QSettings' like
// copy): "<name>." and six letters or digits;
inline constexpr char kTempTemplate[] = ".XXXXXX";
// QSettings' lock beside the settings;
inline constexpr char kLock[] = ".lock";
// an install's staged copy and the ".old" it keeps, any name.
inline constexpr char kStaged[] = "~new";
inline constexpr char kKeptBefore[] = "~prev";

// The fixed names above, in that order.
const QStringList &names();
// True for one of names() or such a name's ".new", ".lock", set-aside or
// temporary copy: what the folder holds of its own whatever is installed.
bool keptName(const QString &name);
// True for a name (one level of a path) the folder keeps for itself: a
// keptName(), or any name's ".old", "~new" or "~prev" that an install
// leaves. "upd" too: whether a release may carry it is for the caller.
bool ownName(const QString &name);

} // namespace OwnFiles
