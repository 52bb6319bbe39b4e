#pragma once
// The add/edit dialogs of the lists. Closing one through its window frame is
// neither refused nor turned into a reject: exec() ends with the result it
// holds, 0 unless its save has just succeeded; nothing is written.
//
// A save whose verdict was not known (its COMMIT's answer lost, the server
// then away) stays not known until the office reads it, whatever dialog
// comes next: a save of the same list reads every such save of the list
// first (earlierSaveSettled), the list that opened the dialog reads it when
// the dialog ends without a save (QTab::dialogEnded), and the list reads it
// before its next change (QTab::currentBeforeChange).
//
// What the clerk typed after such a save is never dropped: found written,
// the dialog closes as saved only when it still shows what that save wrote;
// otherwise it writes what it shows now, as a change of the record that
// save made (an add turns into the edit of the record it added), or, where
// it cannot, stays open with the values typed, told they were not saved.
#include <QByteArray>
#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <vector>

#include "qdbtransaction.h"

class QLineEdit;

class QRecordDialog : public QDialog
{
    Q_OBJECT
public:
    // list: the table the dialog's saves write, as its list names it.
    explicit QRecordDialog(const QString &list, QWidget *parent = nullptr,
                           Qt::WindowFlags f = Qt::WindowFlags());

    // Before a save, with *id the record the dialog edits (empty: it adds
    // one): true when it may write what it shows now, *id maybe set to the
    // record its own earlier add made. False, told, when an earlier save of
    // the list is not known yet, or turned out written by another dialog
    // (the clerk looks at the list first), or this dialog's add stands and
    // cannot be changed here; when this dialog's earlier save stands and the
    // dialog still shows what it wrote, it ends as saved (1) without
    // writing again. A save of its own found written is taken in even while
    // another is still not known.
    bool earlierSaveSettled(const QSqlDatabase &db, QObject *receiver, QString *id);

    // What exec() ends with when an earlier save of this dialog stands but
    // what it shows now was not saved (cancelled, or closed): the list
    // shows the record as the server holds it.
    static const int EarlierSaveStands = 2;
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *) override {}

    // A save's write (true: it stands) as this dialog's: one told not known
    // is kept with what the dialog shows and with added, the id of the
    // record it adds, once that was read inside the write (empty: an edit,
    // or not read).
    bool saveWrite(const QSqlDatabase &db, const std::function<bool(QString *added)> &write);
    // saveWrite() of one statement (QDbTransaction::writeRow): with newId,
    // an add, whose *newId is set to the new record's id once it stands.
    bool saveRow(const QSqlDatabase &db, QDbTransaction::Report report, const SqlStatement &statement,
                 QString *newId = nullptr);

    // The dialog becomes the edit of record id, which its own earlier add
    // wrote: false when it cannot (its own id field holds another one).
    virtual bool becomeEdit(const QString &id);
    // For a dialog whose field holds the new record's code (empty or 0: the
    // server gives one): it shows id, no longer to be changed; false when
    // another code was typed there.
    static bool idFieldTakes(QLineEdit *field, const QString &id);

private:
    // A digest of every value the dialog shows for its record: never the
    // values themselves (a password among them).
    QByteArray shownDigest() const;

    QString m_list;
    std::vector<quint64> m_notKnown; // this dialog's saves told not known
    QString m_added;                 // the id the last of them gave its new record
    QByteArray m_shownAtSave;        // what the dialog showed at it
    bool m_addStands = false;        // its add stands and cannot be changed here
    bool m_earlierStands = false;    // an earlier save of it was found written
    bool m_othersStand = false;      // another dialog's save of the list was found written, not yet told
};
