#pragma once
// The write-ahead file of a sale receipt: before its print the receipt's
// journal statements (with their values, no secrets) are written to a file
// of the settings folder and flushed to disk; the file goes once the local
// COMMIT succeeded. A receipt printed while the local database was away is
// journalled from it later, exactly once, before a new number is taken; a
// number that may have reached the register is never given to another one.
#include <QMutex>
#include <QString>
#include <functional>
#include <vector>

#include "qdbtransaction.h"

class qsetting;

namespace zuvjournal {

struct PendingChek {
    enum State {
        Printing, // written before the print; whether it was printed is unknown
        Printed,  // the register confirmed it; the journal must get it
        Reserved  // not journalled and maybe registered: its number is used up
    };
    State state = Printing;
    unsigned int number = 0;
    qint64 sum = 0;       // the sum to pay
    qint64 paid = 0;      // `summa` of its payment record: with the number, how a journalled copy is known
    QString when;         // "yyyyMMddhhmmss"
    QString fingerprint;  // the receipt's content: a retry of the same receipt may take the number again
    std::vector<SqlStatement> statements;
};

namespace pending {

// The file of the till whose settings these are; empty without a folder.
QString path(const qsetting *settings);
// Written whole and flushed to disk (fsync) before it replaces the old one.
bool write(const QString &path, const PendingChek &p, QString *error);
// False when the file exists but cannot be read; found tells whether it exists.
bool read(const QString &path, PendingChek &p, bool *found);

// The number the file uses up (0: no file): no other document may take it.
unsigned int floor(const QString &path);
// The file of this program's own till, for the journal writers that know
// no settings (the service window's markers and admissions).
void setTillPath(const QString &path);
QString tillPath();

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
