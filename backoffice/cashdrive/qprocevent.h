#pragma once
// Progress of the client import and the CashDrive exchange, posted to the
// tab that owns the work.
#include <QEvent>
#include <QString>

class QProcEvent : public QEvent
{
public:
    enum Kind {
        EVT_PROC_PROGRESS = 1001,
        EVT_PROC_STATUS = 1002,
        EVT_PROC_ENABLE = 1003,
        EVT_IMPORT_PROGRESS = 1004,
    };
    QProcEvent(int type, const QString &text, int value, int elapsed)
        : QEvent(QEvent::Type(type)), text(text), value(value), elapsed(elapsed)
    {
    }
    QString text;
    int value;
    int elapsed;
};
