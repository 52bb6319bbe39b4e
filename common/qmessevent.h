#pragma once
// The message event: any object, on any thread, reports to a window by
// posting one of these (never by sending it synchronously).
#include <QCoreApplication>
#include <QEvent>
#include <QString>

class QMessEvent : public QEvent
{
public:
    enum ecritical : int {
        MSG_CRITICAL = 0,
        MSG_WARNING = 1,
        MSG_INFO = 2,
        MSG_DEBUG = 4,
        MSG_PLAIN = 5
    };
    static constexpr QEvent::Type EventType = QEvent::User; // 1000

    QMessEvent(QString place, QString text, ecritical level)
        : QEvent(EventType), level(level), text(std::move(text)), place(std::move(place)) {}
    ~QMessEvent() override;

    ecritical level;
    QString text;
    QString place;

    static QString makePlace(const char *file, int line)
    {
        return QStringLiteral("In file: ") + QString::fromLocal8Bit(file)
               + QStringLiteral(" line: ") + QString::number(line);
    }
    // Posts a message to receiver; a null receiver drops it.
    static void post(QObject *receiver, const QString &place, const QString &text, ecritical level)
    {
        if (receiver)
            QCoreApplication::postEvent(receiver, new QMessEvent(place, text, level));
    }

    // While a device exchange or the journal's pause waits in a nested event
    // loop, a box opened from there would hold that loop (and the register's
    // exchange) until the cashier closes it. A Hold lives around such a
    // wait, GUI thread only; a window that shows messages as boxes hands
    // them to holdBack(), and they are posted to it again, in order, once
    // the last Hold ends.
    class Hold
    {
    public:
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
    };
    static bool held();
    // True when m was kept for receiver until the holds end (the caller
    // shows nothing now); false when no Hold lives.
    static bool holdBack(QObject *receiver, const QMessEvent &m);
};

// The place of a helper's caller: a helper that posts or logs for its
// caller takes `CallerPlace place = CallerPlace::here()` as its last
// argument, so that the message names the caller's file and line.
struct CallerPlace {
    const char *file;
    int line;
    static constexpr CallerPlace here(const char *file = __builtin_FILE(), int line = __builtin_LINE())
    {
        return {file, line};
    }
    QString text() const { return QMessEvent::makePlace(file, line); }
};

// Place text of the calling statement.
#define ZUV_PLACE QMessEvent::makePlace(__FILE__, __LINE__)
// Post a message event from the calling statement.
#define ZUV_POST(receiver, level, text) \
    QMessEvent::post((receiver), ZUV_PLACE, (text), QMessEvent::level)
