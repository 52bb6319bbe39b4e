#pragma once
// Answers every box that opens while it lives and keeps "title|text" of each,
// in order (the one-box answer is answerNextBox in boxanswer.h). Question
// boxes (QQestion) get their yes/OK button; message boxes are answered only
// when a button is given (that button, else the box's default); `answer`, when
// set, picks the button of each box by its "title|text". A window of a class
// in `handlers` is handed to its handler once (e.g. to fill in and accept a
// dialog); any other modal window goes to `other`, which may add a line to
// the kept ones.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>

#include "boxanswer.h"

namespace zuvtest {

class BoxRecorder : public QObject
{
public:
    QStringList boxes;
    std::function<QMessageBox::StandardButton(const QString &box)> answer;
    std::map<QString, std::function<void(QWidget *)>> handlers; // by class name

    explicit BoxRecorder(QMessageBox::StandardButton messageBoxButton = QMessageBox::NoButton,
                         std::function<void(QWidget *, QStringList &)> other = nullptr)
        : m_button(messageBoxButton), m_other(std::move(other))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &BoxRecorder::poll);
        m_timer.start();
    }
    // The texts of the boxes seen, without their titles.
    QStringList texts() const
    {
        QStringList out;
        for (const QString &b : boxes)
            out << b.section('|', 1);
        return out;
    }
    QStringList take()
    {
        const QStringList out = boxes;
        boxes.clear();
        return out;
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) {
            handOver();
            return;
        }
        if (w->inherits("QQestion") || (m_button != QMessageBox::NoButton && qobject_cast<QMessageBox *>(w))) {
            boxes << describeBox(w).line();
            answerBox(w, answer ? answer(boxes.last()) : m_button);
        } else if (!handOver() && m_other && w == QApplication::activeModalWidget()) {
            m_other(w, boxes);
        }
    }
    // The first shown window with a handler that has not had it yet goes to
    // its handler, from the event loop: the timer keeps running while the
    // handler's steps wait in loops of their own.
    bool handOver()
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
    QMessageBox::StandardButton m_button;
    std::function<void(QWidget *, QStringList &)> m_other;
    QTimer m_timer;
};

} // namespace zuvtest
