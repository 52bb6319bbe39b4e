#pragma once
// The add/edit dialogs of the lists. Closing one through its window frame is
// neither refused nor turned into a reject: exec() ends with the result it
// holds, 0 unless its save has just succeeded; nothing is written.
//
// A save whose verdict was not known (its COMMIT's answer lost, the server
// then away) stays not known until the office reads it: a second save of the
// same dialog reads it first (earlierSaveSettled), and the list that opened the
// dialog reads it when the dialog ends without a save (QTab::dialogEnded).
#include <QDialog>
#include <QSqlDatabase>

class QRecordDialog : public QDialog
{
    Q_OBJECT
public:
    explicit QRecordDialog(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

    // Before a save: false, told, when an earlier save of this dialog is not
    // known yet; when it turns out written the dialog ends as saved (1)
    // without writing again. True when nothing of it may stand: save.
    bool earlierSaveSettled(const QSqlDatabase &db, QObject *receiver);

protected:
    void closeEvent(QCloseEvent *) override {}

private:
    quint64 m_openedAt; // QDbTransaction::unsettledSoFar() when it opened
};
