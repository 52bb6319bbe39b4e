#pragma once
// The add/edit dialogs of the lists. Closing one through its window frame is
// neither refused nor turned into a reject: exec() ends with the result it
// holds, 0 unless its save has just succeeded; nothing is written.
#include <QDialog>

class QRecordDialog : public QDialog
{
    Q_OBJECT
public:
    using QDialog::QDialog;

protected:
    void closeEvent(QCloseEvent *) override {}
};
