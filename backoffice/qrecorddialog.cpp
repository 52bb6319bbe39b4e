#include "qrecorddialog.h"

#include "qdbtransaction.h"
#include "qmessevent.h"

QRecordDialog::QRecordDialog(QWidget *parent, Qt::WindowFlags f)
    : QDialog(parent, f), m_openedAt(QDbTransaction::unsettledSoFar())
{
}

bool QRecordDialog::earlierSaveSettled(const QSqlDatabase &db, QObject *receiver)
{
    switch (QDbTransaction::settleSince(db, m_openedAt)) {
    case QDbTransaction::Settled::Absent:
        return true;
    case QDbTransaction::Settled::Committed:
        // Saving again would add the record twice.
        ZUV_POST(receiver, MSG_INFO, tr("Перевірено на сервері: попереднє збереження записано."));
        // every caller takes any result but 0 for a save (QTab::dialogEnded)
        done(1);
        return false;
    case QDbTransaction::Settled::Unknown:
        break;
    }
    ZUV_POST(receiver, MSG_WARNING,
             tr("Попереднє збереження ще не перевірено, тому запис не збережено знову.") + ' '
                 + QDbTransaction::settledText(QDbTransaction::Settled::Unknown));
    return false;
}
