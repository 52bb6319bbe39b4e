#pragma once
// Collects the message events posted to it, as the main window receives them.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QVector>

#include "qmessevent.h"

class MsgSink : public QObject
{
public:
    struct Msg {
        int level;
        QString text;
        QString place;
    };
    QVector<Msg> msgs;

    // Delivers what was posted so far and returns everything received.
    const QVector<Msg> &take()
    {
        QCoreApplication::sendPostedEvents(this, QMessEvent::EventType);
        return msgs;
    }
    // Messages that are no debug traces, as "level|text".
    QStringList shown()
    {
        QStringList out;
        for (const Msg &m : take()) {
            if (m.level != QMessEvent::MSG_DEBUG)
                out << QString::number(m.level) + "|" + m.text;
        }
        return out;
    }
    void clear()
    {
        take();
        msgs.clear();
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QMessEvent::EventType) {
            auto *m = static_cast<QMessEvent *>(e);
            msgs.push_back({m->level, m->text, m->place});
            return true;
        }
        return QObject::event(e);
    }
};
