/*
 * Keeps message events back while a Hold lives: holdBack() stores receiver, place, text and level,
 * and the end of the outermost Hold posts them again in the order they came.
 */
#include "qmessevent.h"

#include <QList>
#include <QPointer>

QMessEvent::~QMessEvent() = default;

namespace {

struct Kept {
    // A receiver destroyed meanwhile reads as null here, and post() then drops its message.
    QPointer<QObject> receiver;
    QString place;
    QString text;
    QMessEvent::ecritical level;
};

int holds = 0;
QList<Kept> &kept()
{
    static QList<Kept> list;
    return list;
}

} // namespace

QMessEvent::Hold::Hold() { ++holds; }

QMessEvent::Hold::~Hold()
{
    // With nested holds, only the last one to end releases the kept messages.
    if (--holds > 0)
        return;
    const QList<Kept> out = kept();
    kept().clear();
    // Posted, not sent: they are shown once the caller is back in its loop.
    for (const Kept &k : out)
        post(k.receiver.data(), k.place, k.text, k.level);
}

bool QMessEvent::held() { return holds > 0; }

bool QMessEvent::holdBack(QObject *receiver, const QMessEvent &m)
{
    if (holds <= 0)
        return false;
    kept().push_back({receiver, m.place, m.text, m.level});
    return true;
}
