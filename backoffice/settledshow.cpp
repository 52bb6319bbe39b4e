/*
 * Turns a settled write into one of four caller-given actions and builds list-cell helpers on it.
 * followCell fills follow's slots with showCell for the committed case, nothing for the absent
 * one, and a locking re-read through readRow for the unknown one, falling back to the edited text
 * with notKnownNote as its tooltip. tellEarlier only posts one message to a receiver and shares no
 * state with the rest.
 */
#include "settledshow.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>

namespace SettledShow {

void follow(QDbTransaction::Settled settled, const Actions &actions)
{
    // Empty slots are skipped, since calling an empty std::function would throw.
    const auto run = [](const std::function<void()> &action) {
        if (action)
            action();
    };
    switch (settled) {
    case QDbTransaction::Settled::Committed:
        run(actions.written);
        return;
    case QDbTransaction::Settled::Absent:
        run(actions.putBack);
        return;
    case QDbTransaction::Settled::Unknown:
        // A missing readBack counts as a failed read, so notKnown still runs.
        if (!actions.readBack || !actions.readBack())
            run(actions.notKnown);
        return;
    }
}

QString notKnownNote()
{
    return QCoreApplication::translate("SettledShow", "Не відомо, чи записано: перевірте після оновлення списку.");
}

void tellEarlier(const QDbTransaction::Found &found, QObject *receiver, CallerPlace place)
{
    // Any committed write wins; "not written" needs none still unknown, so absent 2 with unknown 1
    // posts nothing.
    if (!found.committed.empty())
        QMessEvent::post(receiver, place.text(),
                         QCoreApplication::translate("SettledShow",
                                                     "Перевірено на сервері: попереднє збереження записано."),
                         QMessEvent::MSG_INFO);
    else if (found.absent > 0 && found.unknown.empty())
        QMessEvent::post(receiver, place.text(),
                         QCoreApplication::translate("SettledShow",
                                                     "Перевірено на сервері: попереднє збереження не записано."),
                         QMessEvent::MSG_WARNING);
}

bool readRow(const QSqlDatabase &db, const SqlStatement &read, QVariantList *row)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The clause is appended to read.text, which must therefore end where a locking clause may
    // follow.
    if (!SqlRun::exec(q, {read.text + QStringLiteral(" LOCK IN SHARE MODE"), read.binds}))
        return false;
    // Cleared only after success: on failure *row keeps what it held.
    row->clear();
    if (q.next())
        for (int i = 0; i < q.record().count(); ++i)
            *row << q.value(i);
    return true;
}

void showCell(QAbstractItemModel *model, const QModelIndex &index, const QString &text, bool notKnown)
{
    model->setData(index, text, Qt::EditRole);
    model->setData(index, notKnown ? QVariant(notKnownNote()) : QVariant(), Qt::ToolTipRole);
}

void followCell(QDbTransaction::Settled settled, QAbstractItemModel *model, const QModelIndex &index,
                const QString &text, const QSqlDatabase &db, const SqlStatement &read,
                const std::function<QString(const QVariant &)> &shown)
{
    // The by-reference lambdas run only inside follow, before the arguments go out of scope.
    follow(settled, {[&] { showCell(model, index, text); },
                     {},
                     [&] {
                         // A row gone from the server tells nothing of this write.
                         QVariantList row;
                         if (!readRow(db, read, &row) || row.isEmpty())
                             return false;
                         showCell(model, index, shown ? shown(row.first()) : row.first().toString());
                         return true;
                     },
                     [&] { showCell(model, index, text, true); }});
}

} // namespace SettledShow
