#pragma once
// Shared by the tab tests: a receiver that records the message events, the
// global schema with its change tracking on a test database, and waiting
// for the item view's queued commits and deferred editor deletions.
#include <QChar>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTest>
#include <QVariant>

#include <memory>

#include "msgsink.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qtab.h"
#include "qupdatebd.h"
#include "tab_table/globalschema.h"
#include "testsupport.h"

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

// The database side of a tab test (the test class derives from QObject
// first, then from this): a test database with the global schema and its
// change tracking (no seed rows), the message receiver and a logged-in user
// with no permissions until a test gives them.
class SchemaDb
{
protected:
    std::unique_ptr<zuvtest::TestDatabase> m_tdb;
    QSqlDatabase m_db;
    MsgSink m_sink;
    QLoadedUser *m_user = nullptr;

    // For init(): empty when ready, else what went wrong.
    QString openDb()
    {
        m_tdb.reset(new zuvtest::TestDatabase);
        if (!m_tdb->isOpen())
            return m_tdb->error();
        m_db = m_tdb->db();
        m_user = new QLoadedUser(nullptr, nullptr);
        return createSchema(m_db, &m_sink);
    }
    // For cleanup(), once the tabs are gone.
    void closeDb()
    {
        settle();
        // The delegates belong to the receiver.
        qDeleteAll(m_sink.findChildren<QTabDelegate *>());
        delete m_user;
        m_user = nullptr;
        m_sink.clear();
        m_db = QSqlDatabase();
        m_tdb.reset();
    }
};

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
