#pragma once
// What a page shows of an item a clerk changed, once the office's write of
// the change has settled (QDbTransaction::writeOnce). Written: the change
// stays. Not written: what the page showed before comes back. Not known
// yet: the item is read again from the server and shown as it stands
// there; when that read fails too, it is shown as not known, with a note,
// until the next load reads it again. So a page never shows a change the
// server does not hold, nor takes back one it may hold.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>

#include "qdbtransaction.h"
#include "qmessevent.h"
#include "qsqlrun.h"

class QAbstractItemModel;
class QModelIndex;

namespace SettledShow {

struct Actions {
    std::function<void()> written; // the change stands (none: it shows already)
    std::function<void()> putBack; // it does not (none: nothing was shown yet)
    // Not known: reads the item again and shows it; false when it could not be read.
    std::function<bool()> readBack;
    std::function<void()> notKnown; // and that read failed
};
void follow(QDbTransaction::Settled settled, const Actions &actions);

// The note on an item shown as not known.
QString notKnownNote();

// Tells receiver what reading the server found of a page's earlier writes
// told not known (QDbTransaction::settleList): written, or not written;
// nothing of those still not known, nor when there were none.
void tellEarlier(const QDbTransaction::Found &found, QObject *receiver, CallerPlace place = CallerPlace::here());

// The first row of read, run on db as a locking read (a COMMIT still under
// way is waited for, within the connection's read time-out): false when it
// failed; *row empty when no row came. Nothing is posted: the write's own
// report told the clerk already that it is not known.
bool readRow(const QSqlDatabase &db, const SqlStatement &read, QVariantList *row);

// A list's cell written from its editor, as its write settled: text once
// written; left as it was when not; else the first column of read (one
// row), as shown() makes it the cell's text, or, when that cannot be read,
// text with the note.
void followCell(QDbTransaction::Settled settled, QAbstractItemModel *model, const QModelIndex &index,
                const QString &text, const QSqlDatabase &db, const SqlStatement &read,
                const std::function<QString(const QVariant &)> &shown = {});
// The cell shows text, with the note or without it.
void showCell(QAbstractItemModel *model, const QModelIndex &index, const QString &text, bool notKnown = false);

} // namespace SettledShow
