// Answering the next box from a timer (the answer itself: boxreply.cpp).
#include "boxanswer.h"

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

// A dialog (not a box) that is up when an answer is armed is the one the box
// will come from: it is not the box to answer.
QWidget *dialogUp()
{
    QWidget *w = topModal();
    return w && w->isVisible() && !isBox(w) ? w : nullptr;
}

} // namespace

namespace {

void answerNext(QMessageBox::StandardButton button, std::function<void(QWidget *)> keep, int timeoutMs,
                std::function<void()> then)
{
    onNextModal(
        [button, keep, then](QWidget *w) {
            keep(w);
            // queued before the answer: it runs once the box's own loop has ended
            if (then)
                QTimer::singleShot(0, then);
            checkButton(w, button);
            answerBox(w, button);
        },
        timeoutMs, dialogUp());
}

} // namespace

void answerNextBox(QMessageBox::StandardButton button, SeenBox *seen, int timeoutMs, std::function<void()> then)
{
    answerNext(
        button,
        [seen](QWidget *w) {
            if (seen)
                *seen = describeBox(w);
        },
        timeoutMs, std::move(then));
}

void answerNextBox(QMessageBox::StandardButton button, QStringList *seen, int timeoutMs, std::function<void()> then)
{
    answerNext(
        button,
        [seen](QWidget *w) {
            if (seen)
                *seen << describeBox(w).line();
        },
        timeoutMs, std::move(then));
}

} // namespace zuvtest
