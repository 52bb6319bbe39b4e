/*
 * Keeps a record dialog from writing over a save whose commit outcome was left unknown. saveWrite
 * runs a write and, when QDbTransaction hands back unsettled transactions of the dialog's list,
 * stores their numbers in m_notKnown. It also stores the id the add produced and a SHA-256 digest
 * of every value the widgets show. Before the next save, earlierSaveSettled asks settleList which
 * numbers are committed and which are still unknown, then decides whether to write, close as
 * saved, or refuse with a posted message. Once an earlier save was found written, done turns a
 * plain cancel into EarlierSaveStands.
 */
#include "qrecorddialog.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextEdit>
#include <algorithm>

#include "qdbtransaction.h"
#include "qmessevent.h"

namespace {

// Posted both when this dialog's add is first found written and on each later add attempt while
// m_addStands holds.
QString addStandsText()
{
    return QRecordDialog::tr("Попереднє збереження вже додало запис, тому ці зміни тут не збережено: закрийте вікно "
                             "й змініть запис у списку.");
}

} // namespace

QRecordDialog::QRecordDialog(const QString &list, QWidget *parent, Qt::WindowFlags f)
    : QDialog(parent, f), m_list(list)
{
}

bool QRecordDialog::earlierSaveSettled(const QSqlDatabase &db, QObject *receiver, QString *id)
{
    // The dialog recognises its own saves only by matching these numbers against m_notKnown.
    const QDbTransaction::Found found = QDbTransaction::settleList(db, m_list);
    const auto isIn = [](const std::vector<quint64> &numbers, quint64 n) {
        return std::find(numbers.begin(), numbers.end(), n) != numbers.end();
    };
    // What was read is taken in first, also while another save of the list
    // is still not known: a save found written is read only once.
    bool mine = false;
    // The conditional picks which flag is set: a number of this dialog's sets mine, any other sets
    // m_othersStand, which stays set until told below.
    for (quint64 n : found.committed)
        (isIn(m_notKnown, n) ? mine : m_othersStand) = true;
    // Both are taken before the pruning below can clear the members. An empty digest never counts
    // as unchanged.
    const QString added = m_added;
    const bool unchanged = !m_shownAtSave.isEmpty() && m_shownAtSave == shownDigest();
    // Only a save of this dialog still not known stays with it.
    m_notKnown.erase(std::remove_if(m_notKnown.begin(), m_notKnown.end(),
                                    [&](quint64 n) { return !isIn(found.unknown, n); }),
                     m_notKnown.end());
    // For example, m_notKnown {5,7} with unknown {7} keeps {7} and the stored id and digest. With
    // none left, the id and digest belong to no pending save and are dropped.
    if (m_notKnown.empty()) {
        m_added.clear();
        m_shownAtSave.clear();
    }
    // A null or empty id means the dialog adds a record; a lambda because becomeEdit below may
    // fill *id.
    const auto adding = [id] { return !id || id->isEmpty(); };
    if (mine) {
        // Makes every later done(0) end with EarlierSaveStands, so the list rereads the record.
        m_earlierStands = true;
        setResult(EarlierSaveStands);
        // From now on the dialog changes the record its add made.
        if (adding() && !added.isEmpty() && becomeEdit(added)) {
            *id = added;
            // The base becomeEdit always accepts; a dialog whose id field holds another code
            // refuses and stays an add.
            setWindowTitle(tr("Редагування запису №") + added);
        }
        const QString written = tr("Перевірено на сервері: попереднє збереження записано.");
        // The widgets still match the digest taken at that save, so nothing new would be written.
        if (unchanged) {
            // What it shows is on the server.
            ZUV_POST(receiver, MSG_INFO, written);
            // every caller takes any result but 0 for a save (QTab::dialogEnded)
            done(1);
            return false;
        }
        // Reached only when no add id was known or becomeEdit refused, since otherwise *id is now
        // set.
        if (adding()) {
            // Adding it again would make a second record.
            m_addStands = true;
            ZUV_POST(receiver, MSG_WARNING, written + ' ' + addStandsText());
            return false;
        }
        // An edit, including an add just turned into one, goes on to write what it shows over the
        // record.
        ZUV_POST(receiver, MSG_INFO, written);
    }
    // Any unknown save of the list blocks writing, even after this dialog's own save was settled
    // above.
    if (!found.unknown.empty()) {
        ZUV_POST(receiver, MSG_WARNING,
                 tr("Попереднє збереження ще не перевірено, тому запис не збережено знову.") + ' '
                     + QDbTransaction::settledText(QDbTransaction::Settled::Unknown));
        return false;
    }
    // m_addStands is never cleared here, so each later add attempt is refused again.
    if (m_addStands && adding()) {
        ZUV_POST(receiver, MSG_WARNING, addStandsText());
        return false;
    }
    // Cleared before returning, so the next attempt to add the same values is let through.
    if (m_othersStand && adding()) {
        // The record typed here may be the one that save added: told once.
        m_othersStand = false;
        ZUV_POST(receiver, MSG_WARNING,
                 tr("Перевірено на сервері: попереднє збереження цього списку записано. Ці зміни не збережено: "
                    "перегляньте список, перш ніж зберігати їх."));
        return false;
    }
    return true;
}

bool QRecordDialog::saveWrite(const QSqlDatabase &db, const std::function<bool(QString *added)> &write)
{
    // Marks the transaction count before the write, so claimUnsettled returns only unsettled
    // transactions begun by this write for m_list.
    const quint64 since = QDbTransaction::unsettledSoFar();
    QString added;
    const bool stands = write(&added);
    const std::vector<quint64> kept = QDbTransaction::claimUnsettled(db, since, m_list);
    if (!kept.empty()) {
        // Appended: several unknown saves can pile up, while the id and digest always describe the
        // last.
        m_notKnown.insert(m_notKnown.end(), kept.begin(), kept.end());
        m_added = added;
        m_shownAtSave = shownDigest();
    }
    // A save kept as unknown returns its own verdict here and may still be found committed later.
    return stands;
}

bool QRecordDialog::saveRow(const QSqlDatabase &db, QDbTransaction::Report report, const SqlStatement &statement,
                            QString *newId)
{
    return saveWrite(db, [&](QString *added) {
        qulonglong id = 0; // read only once the write read it
        // The id pointer is passed only for an add, so an edit leaves id at 0.
        const bool stands = QDbTransaction::writeRow(db, std::move(report), statement, newId ? &id : nullptr)
                            == QDbTransaction::Settled::Committed;
        // The id is remembered even when the write did not commit, so an unknown add can later
        // become the edit of that record.
        if (id != 0) {
            *added = QString::number(id);
            // *newId is set only on Committed.
            if (stands)
                *newId = *added;
        }
        return stands;
    });
}

void QRecordDialog::done(int result)
{
    // Only result 0 is mapped; 1 and any other result pass through unchanged.
    QDialog::done(result == 0 && m_earlierStands ? EarlierSaveStands : result);
}

bool QRecordDialog::becomeEdit(const QString &)
{
    // The base dialog has no id field that could conflict.
    return true;
}

bool QRecordDialog::idFieldTakes(QLineEdit *field, const QString &id)
{
    // Text that is not a number reads as 0 and is overwritten. For example, an empty field or "0"
    // takes id 15; "15" accepts it; "12" refuses.
    const qulonglong typed = field->text().toULongLong();
    if (typed != 0 && typed != id.toULongLong())
        return false;
    field->setText(id);
    field->setEnabled(false);
    return true;
}

QByteArray QRecordDialog::shownDigest() const
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const auto add = [&](const QString &text) {
        digest.addData(text.toUtf8());
        // A NUL after each value keeps "ab","c" apart from "a","bc".
        digest.addData("\0", 1);
    };
    // Every child in the same order each time: one added or gone is a change.
    for (const QWidget *w : findChildren<QWidget *>()) {
        // The first matching class decides. A button that is not checkable gives "0", just as an
        // unchecked one does.
        if (const auto *e = qobject_cast<const QLineEdit *>(w))
            add(e->text());
        else if (const auto *p = qobject_cast<const QPlainTextEdit *>(w))
            add(p->toPlainText());
        else if (const auto *t = qobject_cast<const QTextEdit *>(w))
            add(t->toPlainText());
        else if (const auto *c = qobject_cast<const QComboBox *>(w))
            add(c->currentText());
        else if (const auto *s = qobject_cast<const QAbstractSpinBox *>(w))
            add(s->text());
        else if (const auto *b = qobject_cast<const QAbstractButton *>(w))
            add(b->isCheckable() && b->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        else if (const auto *g = qobject_cast<const QGroupBox *>(w))
            add(g->isCheckable() && g->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        else if (const auto *table = qobject_cast<const QTableWidget *>(w)) {
            // The row count goes first, so rows added or removed change the digest even when the
            // cell texts run the same way.
            add(QString::number(table->rowCount()));
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < table->columnCount(); ++c)
                    add(table->item(r, c) ? table->item(r, c)->text() : QString());
        }
    }
    // Only this 32-byte digest is kept in m_shownAtSave.
    return digest.result();
}
