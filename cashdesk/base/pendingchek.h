#pragma once
// The write-ahead file of a sale receipt: before its print the receipt's
// values (its journal records, no statement text, no secrets) are written to
// a file of the settings folder with a checksum and flushed to disk; the
// file goes once the journal holds the receipt. A receipt printed while the
// local database was away is journalled from it later, exactly once, before
// a new number is taken: the journal's own statements are built again from
// the values, every value checked and bound. A cash document keeps its
// number there as a mark (number, sum, time) from before its paper until the
// journal holds it. A number that may have reached the register is never
// given to another document.
#include <QMutex>
#include <QString>
#include <functional>
#include <vector>

#include "journaltables.h"
#include "qdbtransaction.h"
#include "qmessevent.h"

class QLogger;
class qsetting;

namespace zuvjournal {

// One record of a receipt: its kind's columns by ChekColumn (CH_NAME,
// CH_CODE and the receipt's own CH_ZVIT, CH_CHEK, CH_USER, CH_TIME are not
// kept here). A sale record takes its name from the goods table.
struct ChekRecord {
    qint64 value[CH_END] = {};
    QString name;
    QString code;
};

struct PendingChek {
    enum State {
        Printing, // written before the print; whether it was printed is unknown
        Printed,  // the register confirmed it; the journal must get it
        Reserved  // not journalled and maybe registered: its number is used up
    };
    State state = Printing;
    unsigned int number = 0;
    unsigned int shift = 0;
    unsigned int user = 0;
    // The till (cash desk) that wrote the file and the shop the receipt was
    // sold in, which its records carry into the journal whatever shop the
    // till stands in later; an older file carries neither (placed false).
    unsigned int till = 0;
    unsigned int shop = 0;
    bool placed = true;
    QString when; // "yyyyMMddhhmmss"
    // Sale records, the client record (when a card is used), the payment
    // record last; empty for a mark of an older version (number, sum and
    // time only), which is kept reserved and never journalled.
    std::vector<ChekRecord> records;
    qint64 markSum = 0;

    const ChekRecord *payment() const;
    const ChekRecord *client() const;
    // `summa` of the payment record: with the number, how a journalled copy is known.
    qint64 paid() const;
    // The sum to pay.
    qint64 sum() const;
};

namespace pending {

// No document takes this number or one above it: the journal's numbers are
// unsigned 32-bit, the highest is the failure value, and the one below it
// would leave the till no number at all.
inline constexpr unsigned int kNumberCeiling = 4294967294u;
// Records of one receipt in one INSERT: 19 bound values each, well inside
// the server's 65,535 placeholders of a statement.
inline constexpr int kRecordsPerInsert = 1000;

// The file of the till whose settings these are; empty without a folder.
QString path(const qsetting *settings);

// The journal statements of a receipt: its records (kRecordsPerInsert to
// an INSERT), its shift's totals and, with a client record, the card's bonus
// write-off last; every value bound.
std::vector<SqlStatement> statements(const PendingChek &p);
// Whether the receipt fits the journal and means what a receipt of this till
// can mean: its kinds and positions, every value in its column's range,
// nothing negative but a sale line's tax group, a number below the ceiling;
// why not in *why.
bool valid(const PendingChek &p, QString *why);
// Whether the receipt's cashier and card are the till's own (the local
// `users` and `fclients`): 1 yes, 0 no (why tells), -1 the database did not answer.
int knownToTill(const QSqlDatabase &local, const PendingChek &p, QString *why);
// Whether a failure with this native error code is the local server refusing
// the values themselves (out of range, too long, a missing key): the same
// values are refused every time, unlike a server away, full or locked.
bool valuesRefused(const QString &nativeErrorCode);

// Written whole with its checksum, mode 0600, flushed to disk (fsync) before
// it replaces the old one, and the folder's entry flushed after; never through
// a link. *error names the file and the system's reason, *errorNumber its errno.
bool write(const QString &path, const PendingChek &p, QString *error, int *errorNumber = nullptr);
// Whether a failed write's errno says the disk (or the process's file size) is full.
bool noSpace(int errorNumber);

// The file as it is on the disk (empty: none), and written back durably as
// it was (empty: removed): a receipt the register plainly refused gives its
// number back and leaves the file as it found it. False when the file
// could not be read now (*error: the system's reason).
bool bytes(const QString &path, QByteArray *data, QString *error = nullptr, int *errorNumber = nullptr);
bool writeBytes(const QString &path, const QByteArray &data, QString *error, int *errorNumber = nullptr);

// The file is opened without following a link, without waiting on a pipe,
// and read only when it is a regular file.
enum class Read {
    None, // no file
    Ok,
    Bad,  // not a regular file, checksum, shape or a value out of range: why tells;
          // p.number is the number it still shows (0: none below the ceiling),
          // since a damaged file may hold a number that reached the register
    Link, // a link, never followed: why names its target
    Failed // not read now (no descriptor left, no right to read it, an I/O
           // error): says nothing of its content; why tells, *errorNumber the errno
};
Read read(const QString &path, PendingChek &p, QString *why = nullptr, int *errorNumber = nullptr);
// Moves a bad file aside under a name of its own (never over another),
// kept for support; the new name (empty when it could not be moved).
QString setAside(const QString &path);
// Removes a link standing for the file; its target is left as it is.
bool removeLink(const QString &path);

// The record of the highest number the till handed to the register: a
// file of its own beside the receipt file ("chek.issued"), written with a
// checksum and flushed before every print, never lowered, so that no fate of
// the receipt file gives a number twice.
QString issuedPath(const QString &path);
// Bad only by its content (digest, shape, not a regular file); Failed when
// it could not be read now, which says nothing of what it holds.
enum class Issued { None, Ok, Bad, Failed };
Issued readIssued(const QString &file, unsigned int *number, QString *why = nullptr, int *errorNumber = nullptr);
// Raised to number durably (left alone when it holds number or more); false,
// nothing changed, with the reason in *error and the errno in *errorNumber;
// a record that cannot be read now is never written over.
bool raiseIssued(const QString &file, unsigned int number, QString *error, int *errorNumber = nullptr);
// The till's shop in the local `fkassa` (0: none there); false when the
// database did not answer.
bool shopOf(const QSqlDatabase &local, unsigned int kass, unsigned int *shop);

// A till's file that could not be read now.
struct ReadFailure {
    QString file;
    QString why; // the system's reason
    int errorNumber = 0;
};
// A till's file that could not be read now: the document is refused and the
// file left where it is. Logged, and told to the cashier unless quiet.
void reportUnreadable(QLogger *log, QObject *receiver, bool quiet, const ReadFailure &failure,
                      CallerPlace place = CallerPlace::here());
// The file and cash desk of this program's own till, for the journal writers
// that know no settings (the service window's markers and admissions).
void setTillPath(const QString &path, unsigned int kass);
QString tillPath();
unsigned int tillKass();

// The fsync calls made so far, on files and on folders (tests count them).
struct SyncCalls {
    int files = 0;
    int folders = 0;
};
SyncCalls syncCalls();

// How long a printed receipt is written again while the local database is
// away before it is left to the file (tens of seconds; tests shorten it).
int saveWindowMs();
void setSaveWindowMs(int ms);

// Held by whoever writes a receipt or journals a pending one: the sale on
// the GUI thread, the sync worker's recovery.
QMutex &mutex();

// Shown by the sale window while a printed receipt waits for the local
// database ("" when the wait is over); set by the window for its payment.
using Notice = std::function<void(const QString &text)>;
void setNotice(Notice n);
void notice(const QString &text);

} // namespace pending
} // namespace zuvjournal
