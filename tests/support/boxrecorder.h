#pragma once
// Answers every question box (QQestion) that opens while it lives with its
// OK/yes button, and keeps "title|text" of each, in order.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace zuvtest {

class BoxRecorder : public QObject
{
public:
    QStringList boxes;

    BoxRecorder()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &BoxRecorder::poll);
        m_timer.start();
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
        if (!w || !w->isVisible() || !w->inherits("QQestion"))
            return;
        // the text label is created before the title label
        const QList<QLabel *> labels = w->findChildren<QLabel *>();
        boxes << w->windowTitle() + "|" + (labels.isEmpty() ? QString() : labels.first()->text());
        for (QPushButton *b : w->findChildren<QPushButton *>()) {
            if (b->isVisible()) {
                b->click();
                return;
            }
        }
    }
    QTimer m_timer;
};

} // namespace zuvtest
