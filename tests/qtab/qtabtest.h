#pragma once
// Shared by the tab tests: a receiver that records the message events, the
// global schema with its change tracking on a test database, and waiting
// for the item view's queued commits and deferred editor deletions.
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QtTest>

#include "qmessevent.h"
#include "qupdatebd.h"
#include "tab_table/globalschema.h"

namespace qtabtest {

struct Message {
    int level;
    QString text;
    QString place;
};

class MsgSink : public QObject
{
public:
    QList<Message> messages;

    bool event(QEvent *e) override
    {
        if (e->type() == QMessEvent::EventType) {
            auto *m = static_cast<QMessEvent *>(e);
            messages << Message{m->level, m->text, m->place};
            return true;
        }
        return QObject::event(e);
    }
    // Delivers what was posted and returns the messages of that level
    // (every level but traces when level is -1).
    QList<Message> take(int level = -1)
    {
        QCoreApplication::sendPostedEvents(this, QMessEvent::EventType);
        QList<Message> out;
        for (const Message &m : qAsConst(messages))
            if (level == -1 ? m.level != QMessEvent::MSG_DEBUG : m.level == level)
                out << m;
        return out;
    }
    QStringList texts(int level = -1)
    {
        QStringList t;
        for (const Message &m : take(level))
            t << m.text;
        return t;
    }
    void clear()
    {
        QCoreApplication::sendPostedEvents(this, QMessEvent::EventType);
        messages.clear();
    }
};

// The global tables and the change tracking on db (no seed rows).
inline QString createSchema(QSqlDatabase db, QObject *receiver)
{
    QSqlQuery q(db);
    if (!q.exec("SET FOREIGN_KEY_CHECKS=0"))
        return q.lastError().text();
    for (const GlobalSchema::Table &t : GlobalSchema::tables())
        if (!q.exec(QString::fromUtf8(t.create)))
            return QString::fromUtf8(t.name) + ": " + q.lastError().text();
    q.exec("SET FOREIGN_KEY_CHECKS=1");
    if (!QUpdateBD::create(db.databaseName(), db, receiver))
        return "updat was not created";
    if (!QUpdateBD::create_tmp(db, receiver))
        return "updat_tmp was not created";
    return QString();
}

// Lets queued commits run and closed editors be deleted (their destroyed()
// drives the in-place adding).
inline void settle()
{
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// A real double click: press, release, double-click event, release (the
// test library's double click sends only the third).
inline void doubleClick(QWidget *widget, Qt::MouseButton button, QPoint pos)
{
    QTest::mousePress(widget, button, Qt::NoModifier, pos);
    QTest::mouseRelease(widget, button, Qt::NoModifier, pos);
    QTest::mouseDClick(widget, button, Qt::NoModifier, pos);
    QTest::mouseRelease(widget, button, Qt::NoModifier, pos);
}

// Types any text, letters outside ASCII included, as key presses.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128 && c.isPrint())
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

inline QVariant scalar(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return QVariant();
    return q.value(0);
}

} // namespace qtabtest
