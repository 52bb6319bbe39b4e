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

#include "msgsink.h"
#include "qmessevent.h"
#include "qupdatebd.h"
#include "tab_table/globalschema.h"

namespace qtabtest {

using MsgSink = ::MsgSink;
using Message = ::MsgSink::Msg;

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
