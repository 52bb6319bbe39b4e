// Answering the next modal window from a timer, and the recorder of every box
// (the answer to a window that is up: modalreply.cpp).
#include "modal.h"

#include <QApplication>
#include <QDateTime>
#include <QPointer>
#include <memory>

namespace zuvtest {
namespace modal {

void when(std::function<QWidget *()> find, std::function<void(QWidget *)> fn, int timeoutMs, const char *what,
          QObject *awaited)
{
    auto *timer = new QTimer;
    const QPointer<QObject> target(awaited);
    const bool targeted = awaited != nullptr;
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, find, fn, started, timeoutMs, what, target, targeted]() {
        QWidget *w = find();
        if (w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            fn(w);
            return;
        }
        if ((targeted && !target) || QDateTime::currentMSecsSinceEpoch() - started > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            qWarning("%s", what);
        }
    });
    timer->start();
}

void onNext(std::function<void(QWidget *)> fn, int timeoutMs, QWidget *skip)
{
    QPointer<QWidget> current(skip);
    when(
        [current]() -> QWidget * {
            QWidget *w = top();
            return w != current ? w : nullptr;
        },
        std::move(fn), timeoutMs, "modal::onNext: no modal widget appeared");
}

void whenShown(QWidget *target, std::function<void()> fn, int timeoutMs)
{
    QPointer<QWidget> watched(target);
    when([watched]() -> QWidget * { return watched && QApplication::activeModalWidget() == watched ? watched : nullptr; },
         [fn](QWidget *) { fn(); }, timeoutMs, "modal::whenShown: the widget was not shown", target);
}

namespace {

// A one-box answer names a button the box should have: say when it has not.
void checkButton(QWidget *w, QMessageBox::StandardButton button)
{
    auto *box = qobject_cast<QMessageBox *>(w);
    if (box && button != QMessageBox::NoButton && !box->button(button))
        qWarning("modal::answer: no button %d on the box \"%s\"", int(button), qPrintable(box->text()));
}

// A dialog (not a box) that is up when an answer is armed is the one the box
// will come from: it is not the box to answer.
QWidget *dialogUp()
{
    QWidget *w = top();
    return w && w->isVisible() && !isBox(w) ? w : nullptr;
}

void answerNext(QMessageBox::StandardButton button, std::function<void(QWidget *)> keep, int timeoutMs,
                std::function<void()> then)
{
    onNext(
        [button, keep, then](QWidget *w) {
            keep(w);
            // queued before the answer: it runs once the box's own loop has ended
            if (then)
                QTimer::singleShot(0, then);
            checkButton(w, button);
            reply(w, button);
        },
        timeoutMs, dialogUp());
}

} // namespace

void answer(QMessageBox::StandardButton button, Seen *seen, int timeoutMs, std::function<void()> then)
{
    answerNext(
        button,
        [seen](QWidget *w) {
            if (seen)
                *seen = describe(w);
        },
        timeoutMs, std::move(then));
}

void answer(QMessageBox::StandardButton button, QStringList *seen, int timeoutMs, std::function<void()> then)
{
    answerNext(
        button,
        [seen](QWidget *w) {
            if (seen)
                *seen << describe(w).line();
        },
        timeoutMs, std::move(then));
}

Recorder::Recorder(QMessageBox::StandardButton messageBoxButton, std::function<void(QWidget *, QStringList &)> other)
    : m_button(messageBoxButton), m_other(std::move(other))
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &Recorder::poll);
    m_timer.start();
}

QStringList Recorder::texts() const
{
    QStringList out;
    for (const QString &b : boxes)
        out << b.section('|', 1);
    return out;
}

QStringList Recorder::take()
{
    const QStringList out = boxes;
    boxes.clear();
    seen.clear();
    return out;
}

void Recorder::poll()
{
    QWidget *w = top();
    if (!w || !w->isVisible()) {
        handOver();
        return;
    }
    if (w->inherits("QQestion") || (m_button != QMessageBox::NoButton && qobject_cast<QMessageBox *>(w))) {
        seen << describe(w);
        boxes << seen.last().line();
        reply(w, answer ? answer(boxes.last()) : m_button);
    } else if (!handOver() && m_other && w == QApplication::activeModalWidget()) {
        m_other(w, boxes);
    }
}

// The first shown window with a handler that has not had it yet goes to its
// handler, from the event loop: the timer keeps running while the handler's
// steps wait in loops of their own.
bool Recorder::handOver()
{
    if (handlers.empty())
        return false;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->property("zuvHandled").toBool())
            continue;
        const auto h = handlers.find(QString::fromLatin1(w->metaObject()->className()));
        if (h == handlers.end())
            continue;
        w->setProperty("zuvHandled", true);
        QPointer<QWidget> p(w);
        QTimer::singleShot(0, w, [p, fn = h->second] {
            if (p)
                fn(p.data());
        });
        return true;
    }
    return false;
}

} // namespace modal
} // namespace zuvtest
