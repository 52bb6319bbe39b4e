#pragma once
// The result of a client-card look-up, posted to the sale window so that the
// card fields change only after the look-up has returned.
#include <QDate>
#include <QEvent>
#include <QString>

enum { EVT_CLIENT_DATA = 1002 };

class QClnEvent : public QEvent
{
public:
    QClnEvent() : QEvent(QEvent::Type(EVT_CLIENT_DATA)) {}

    bool errCln = true;
    QString msgCln;
    QString codCln;
    int procentCln = 0;        // hundredths of a percent
    unsigned int bonusCln = 0; // kopecks
    bool isBonusCln = false;
    QString nameCln;
    QDate birthdayCln;
};
