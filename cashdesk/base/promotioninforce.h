#pragma once
// Whether a promotion applies at a moment, as the sale judges it: kind 1
// never; a zero start (an invalid date-time) on every listed week day; else
// only between start and end, within their daily time window, on a listed day.
#include <QDateTime>
#include <QString>

inline unsigned int promotionKindInForce(unsigned int kind, const QDateTime &start, const QDateTime &end,
                                         const QString &weekDays, const QDateTime &now)
{
    static const char *const days[] = {"Mon,", "Tue,", "Wed,", "Thu,", "Fri,", "Sat,", "Sun,"};
    if (kind == 1)
        return 1;
    const int d = now.date().isValid() ? now.date().dayOfWeek() - 1 : -1;
    const unsigned int byDay = d >= 0 && weekDays.contains(QLatin1String(days[d]), Qt::CaseInsensitive) ? kind : 1;
    if (!start.isValid())
        return byDay;
    // A zero end lies before any date.
    if (!end.isValid() || start > now || end < now || start.time() > now.time() || end.time() < now.time())
        return 1;
    return byDay;
}
