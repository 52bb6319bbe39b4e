/*
 * Runs the day picker for opening a shift. exec opens its own local connection, refuses when a
 * shift is already open, and sets the spin box's range from the cycle length and the newest
 * shift's day. Keys move the value between the range's ends, and enter or canc closes the
 * connection and finishes with the day or 0.
 */
#include "qzopen.h"

#include <QKeyEvent>

#include "base/qsyncbase.h"
#include "qqestion.h"
#include "sale/keys.h"
#include "ui_qzopen.h"

QZOpen::QZOpen(QLogger *log, QString title, QString prompt, qsetting *settings, QWidget *receiver, QWidget *parent)
    : QTillDialog(parent, Qt::Popup), ui(new Ui::QZOpen), log(log), settings(settings), receiver(receiver)
{
    ui->setupUi(this);
    setWindowTitle(title);
    ui->lb_mess->setText(prompt);
    // Read-only, so the day changes only through plus, minus and Delete in eventFilter.
    ui->sp_day->setReadOnly(true);
    for (QWidget *w : {static_cast<QWidget *>(ui->sp_day), static_cast<QWidget *>(ui->pb_cancel),
                       static_cast<QWidget *>(ui->pb_enter)})
        w->installEventFilter(this);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QZOpen::canc);
    connect(ui->pb_enter, &QPushButton::clicked, this, &QZOpen::enter);
}

QZOpen::~QZOpen()
{
    db.close();
    db = QSqlDatabase();
    delete ui;
}

int QZOpen::exec(QString connectionName)
{
    if (!QSyncBase::connectLocalBD(log, db, connectionName, settings, receiver))
        return 0;
    // Any non-zero result, whether an open shift or a failed lookup, ends here with 0.
    if (QSyncBase::isZOpen(log, db, receiver) != 0) {
        QQestion::question(receiver, tr("Попередження."), tr("Зміна вже відкрита"), true);
        return 0;
    }
    const int count = QSyncBase::getCountDayCycle(log, db, receiver);
    const int last = QSyncBase::getMinDayCurCycle(log, db, receiver);
    QMSpinBox *sp = ui->sp_day;
    sp->twoValues = false;
    // Before the cycle's last day the choice is that day or the next: seven days and day 3 give 3
    // or 4. On the last day twoValues offers only 1, which starts a new cycle, or the same day
    // again: seven days and day 7 give 1 or 7.
    if (count > last) {
        sp->setRange(last, last + 1);
    } else if (last > 1) {
        sp->setRange(1, last);
        sp->twoValues = true;
    } else {
        sp->setRange(1, 1);
    }
    // The newest shift's day is the default.
    sp->setValue(last);
    setWindowModality(Qt::ApplicationModal);
    activateWindow();
    sp->setFocus();
    return QDialog::exec();
}

void QZOpen::enter()
{
    const int day = ui->sp_day->value();
    db.close();
    finish(day);
}

void QZOpen::canc()
{
    db.close();
    finish(0);
}

bool QZOpen::eventFilter(QObject *watched, QEvent *event)
{
    // Key releases are consumed as well, so none of them reach the buttons.
    if (event->type() == QEvent::KeyRelease)
        return true;
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *k = static_cast<QKeyEvent *>(event);
    if (k->key() == Qt::Key_Slash)
        return true;
    if (TillKeys::isEnter(k)) {
        // Enter on the focused cancel button clicks it.
        if (watched == ui->pb_cancel)
            canc();
        else
            enter();
        return true;
    }
    if (k->key() == Qt::Key_Backspace) {
        canc();
        return true;
    }
    if (k->key() == Qt::Key_Plus) {
        ui->sp_day->setValue(ui->sp_day->maximum());
        return true;
    }
    // Minus and Delete choose the lowest day in the range, plus the highest.
    if (k->key() == Qt::Key_Minus || TillKeys::isDelete(k)) {
        ui->sp_day->setValue(ui->sp_day->minimum());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
