#include "boxanswer.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "testsupport.h"

namespace zuvtest {

namespace {

// A one-box answer names a button the box should have: say when it has not.
void checkButton(QWidget *w, QMessageBox::StandardButton button)
{
    auto *box = qobject_cast<QMessageBox *>(w);
    if (box && button != QMessageBox::NoButton && !box->button(button))
        qWarning("answerNextBox: no button %d on the box \"%s\"", int(button), qPrintable(box->text()));
}

bool isBox(QWidget *w)
{
    return qobject_cast<QMessageBox *>(w) || w->inherits("QQestion");
}

// A dialog (not a box) that is up when an answer is armed is the one the box
// will come from: it is not the box to answer.
QWidget *dialogUp()
{
    QWidget *w = topModal();
    return w && w->isVisible() && !isBox(w) ? w : nullptr;
}

} // namespace

SeenBox describeBox(QWidget *w)
{
    SeenBox box;
    box.seen = true;
    box.title = w->windowTitle();
    if (auto *mb = qobject_cast<QMessageBox *>(w)) {
        box.text = mb->text();
        box.icon = mb->icon();
        return box;
    }
    // A question box creates its text label before its title label.
    const QList<QLabel *> labels = w->findChildren<QLabel *>();
    if (!labels.isEmpty())
        box.text = labels.first()->text();
    return box;
}

void answerBox(QWidget *w, QMessageBox::StandardButton button)
{
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        QAbstractButton *b = button == QMessageBox::NoButton ? nullptr : box->button(button);
        if (!b)
            b = box->defaultButton();
        if (!b)
            b = box->escapeButton();
        if (!b && !box->buttons().isEmpty())
            b = box->buttons().first();
        if (b)
            b->click();
        else
            box->reject();
        return;
    }
    if (isBox(w)) {
        // a question box: its yes/OK button is created before its cancel button
        const QList<QPushButton *> buttons = w->findChildren<QPushButton *>();
        const bool yes = button == QMessageBox::NoButton || button == QMessageBox::Ok || button == QMessageBox::Yes;
        const int index = yes ? 0 : 1;
        if (index < buttons.size()) {
            buttons.at(index)->click();
            return;
        }
    }
    if (auto *d = qobject_cast<QDialog *>(w))
        d->reject();
    else
        w->close();
}

void answerNextBox(QMessageBox::StandardButton button, SeenBox *seen, int timeoutMs, std::function<void()> then)
{
    onNextModal(
        [button, seen, then](QWidget *w) {
            if (seen)
                *seen = describeBox(w);
            // queued before the answer: it runs once the box's own loop has ended
            if (then)
                QTimer::singleShot(0, then);
            checkButton(w, button);
            answerBox(w, button);
        },
        timeoutMs, dialogUp());
}

void answerNextBox(QMessageBox::StandardButton button, QStringList *seen, int timeoutMs, std::function<void()> then)
{
    onNextModal(
        [button, seen, then](QWidget *w) {
            if (seen)
                *seen << describeBox(w).line();
            if (then)
                QTimer::singleShot(0, then);
            checkButton(w, button);
            answerBox(w, button);
        },
        timeoutMs, dialogUp());
}

} // namespace zuvtest
