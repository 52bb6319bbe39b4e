#pragma once
// The day of the shop's period cycle on which a new shift opens: the newest
// shift's day again, the next day, or a new cycle once the last day was
// reached.
#include <QSqlDatabase>
#include <QString>

#include "sale/qtilldialog.h"

namespace Ui {
class QZOpen;
}
class QLogger;
class qsetting;

class QZOpen : public QTillDialog
{
    Q_OBJECT
public:
    QZOpen(QLogger *log, QString title, QString prompt, qsetting *settings, QWidget *receiver, QWidget *parent);
    ~QZOpen() override;

    // The chosen day; 0 when cancelled, a shift is open or the database
    // cannot be opened.
    int exec(QString connectionName);

public slots:
    void enter();
    void canc();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QDialog::exec;
    Ui::QZOpen *ui;
    QLogger *log;
    qsetting *settings;
    QSqlDatabase db;
    QWidget *receiver;
};
