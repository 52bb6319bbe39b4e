#pragma once
// Answers the till's modal dialogs and popups as they come up, from a timer
// that keeps running in nested event loops: each class name has a handler;
// question boxes are recorded ("title|text") and answered by default.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>

class Responder : public QObject
{
public:
    QStringList boxes;                 // every question box seen
    QList<Qt::Key> boxAnswers;         // keys for the next boxes (Return when empty)
    // When set, the key for a box by its recorded text (boxAnswers unused).
    std::function<Qt::Key(const QString &)> answer;
    std::map<QString, std::function<void(QWidget *)>> handlers;

    Responder()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    static QString boxText(QWidget *box)
    {
        QStringList parts{box->windowTitle()};
        for (QLabel *l : box->findChildren<QLabel *>())
            if (!l->text().isEmpty() && l->text() != box->windowTitle())
                parts << l->text();
        return parts.join("|");
    }

private:
    void poll()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->property("zuvAnswered").toBool())
                continue;
            const QString cls = QString::fromLatin1(w->metaObject()->className());
            if (cls == "QQestion") {
                w->setProperty("zuvAnswered", true);
                boxes << boxText(w);
                const Qt::Key key = answer ? answer(boxes.last())
                                           : (boxAnswers.isEmpty() ? Qt::Key_Return : boxAnswers.takeFirst());
                QPointer<QWidget> p(w);
                QTimer::singleShot(0, w, [p, key] {
                    if (p)
                        QTest::keyClick(p->focusWidget() ? p->focusWidget() : p.data(), key);
                });
                return;
            }
            auto h = handlers.find(cls);
            if (h != handlers.end()) {
                w->setProperty("zuvAnswered", true);
                auto fn = h->second;
                QPointer<QWidget> p(w);
                QTimer::singleShot(0, w, [p, fn] {
                    if (p)
                        fn(p.data());
                });
                return;
            }
        }
    }
    QTimer m_timer;
};
