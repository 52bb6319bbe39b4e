#pragma once
// Answers every box that opens while it lives and keeps "title|text" of each,
// in order (the one-box answer is answerNextBox in boxanswer.h). Question
// boxes (QQestion) always get their yes/OK button; message boxes only when a
// button is given (that button, else the box's default); any other modal
// window goes to `other`, which may add a line to the kept ones.
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "boxanswer.h"

namespace zuvtest {

class BoxRecorder : public QObject
{
public:
    QStringList boxes;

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
        if (!w || !w->isVisible())
            return;
        if (w->inherits("QQestion") || (m_button != QMessageBox::NoButton && qobject_cast<QMessageBox *>(w))) {
            boxes << describeBox(w).line();
            answerBox(w, m_button);
        } else if (m_other && w == QApplication::activeModalWidget()) {
            m_other(w, boxes);
        }
    }
    QMessageBox::StandardButton m_button;
    std::function<void(QWidget *, QStringList &)> m_other;
    QTimer m_timer;
};

} // namespace zuvtest
