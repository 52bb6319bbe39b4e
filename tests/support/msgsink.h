#pragma once
// The one collector of the message events posted to a window: it stands in
// for the window (a QObject, or a QWidget where a parent widget is needed)
// and keeps what it gets, in order, with the other events of the program's
// own types.
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include "qmessevent.h"

namespace zuvtest {

template <class Base>
class MsgSinkT : public Base
{
public:
    struct Msg {
        QMessEvent::ecritical level;
        QString text;
        QString place;
    };
    static constexpr int All = -2;   // every level, traces too
    static constexpr int Shown = -1; // every level but the traces

    QList<Msg> msgs;
    // Every event received: "msg<level>:<text>", or "evt:<type>" for the
    // program's other events (types above QEvent::User).
    QStringList events;
    QThread *thread = nullptr; // the thread that received the last message

    // Delivers what was posted so far and returns everything received.
    const QList<Msg> &take()
    {
        deliver();
        return msgs;
    }
    // Messages of one level, Shown or All; nothing is forgotten.
    QList<Msg> messages(int level = Shown)
    {
        deliver();
        QList<Msg> out;
        for (const Msg &m : qAsConst(msgs))
            if (matches(m, level))
                out << m;
        return out;
    }
    QStringList texts(int level = Shown)
    {
        QStringList out;
        for (const Msg &m : messages(level))
            out << m.text;
        return out;
    }
    // Messages that are no debug traces, as "level|text".
    QStringList shown()
    {
        QStringList out;
        for (const Msg &m : messages(Shown))
            out << QString::number(m.level) + "|" + m.text;
        return out;
    }
    // The same, and everything received so far is forgotten.
    QList<Msg> takeAll()
    {
        deliver();
        const QList<Msg> out = msgs;
        forget();
        return out;
    }
    QStringList takeTexts(int level = Shown)
    {
        const QStringList out = texts(level);
        forget();
        return out;
    }
    QStringList takeEvents()
    {
        deliver();
        const QStringList out = events;
        forget();
        return out;
    }
    void clear()
    {
        deliver();
        forget();
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QMessEvent::EventType) {
            auto *m = static_cast<QMessEvent *>(e);
            msgs.push_back({m->level, m->text, m->place});
            events << QString("msg%1:%2").arg(int(m->level)).arg(m->text);
            thread = QThread::currentThread();
            return true;
        }
        if (int(e->type()) > QEvent::User) {
            events << QString("evt:%1").arg(int(e->type()));
            return true;
        }
        return Base::event(e);
    }

private:
    static bool matches(const Msg &m, int level)
    {
        return level == All || (level == Shown ? m.level != QMessEvent::MSG_DEBUG : int(m.level) == level);
    }
    void deliver() { QCoreApplication::sendPostedEvents(this, 0); }
    void forget()
    {
        msgs.clear();
        events.clear();
    }
};

// Whether a text told to the user carries Latin letters: a statement, or the
// server's or its driver's own words, which go to the log only.
inline bool hasLatin(const QString &text)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    return text.contains(latin);
}

// The words a write refused by a test's trigger (SIGNAL SQLSTATE '45000',
// the server's code 1644) is told in, before what it means for the work.
inline QString triggerRefusal()
{
    return QStringLiteral("Сервер не виконав запит (помилка 1644). Подробиці записано в журнал.");
}

} // namespace zuvtest

using MsgSink = zuvtest::MsgSinkT<QObject>;
using MsgWidget = zuvtest::MsgSinkT<QWidget>;
