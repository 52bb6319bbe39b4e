#pragma once
// What the server is running for other sessions, and statements run as
// another program would, on a connection and a thread of their own.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <thread>

#include "testsupport.h"

namespace zuvtest {

// Statements of other sessions in db's database now under way whose text
// holds part (another test's, on the same server, never count); -1 when the
// server could not be asked.
inline int runningStatements(const QSqlDatabase &db, const QString &part)
{
    QSqlQuery q(db);
    if (!q.prepare("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID<>CONNECTION_ID() AND "
                   "DB=DATABASE() AND COMMAND<>'Sleep' AND INSTR(INFO,?)>0"))
        return -1;
    q.addBindValue(part);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toInt();
}

// The sessions (their server ids) of those statements, in id order; empty
// also when the server could not be asked.
inline QStringList runningSessions(const QSqlDatabase &db, const QString &part)
{
    QSqlQuery q(db);
    QStringList ids;
    if (!q.prepare("SELECT ID FROM information_schema.PROCESSLIST WHERE ID<>CONNECTION_ID() AND "
                   "DB=DATABASE() AND COMMAND<>'Sleep' AND INSTR(INFO,?)>0 ORDER BY ID"))
        return ids;
    q.addBindValue(part);
    if (!q.exec())
        return ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

// Stops the statements of other sessions in db's database now under way
// whose text holds part (KILL QUERY ID); false when the server could not be
// asked.
inline bool stopStatements(const QSqlDatabase &db, const QString &part)
{
    QSqlQuery q(db);
    if (!q.prepare("SELECT QUERY_ID FROM information_schema.PROCESSLIST WHERE ID<>CONNECTION_ID() AND "
                   "DB=DATABASE() AND COMMAND<>'Sleep' AND INSTR(INFO,?)>0"))
        return false;
    q.addBindValue(part);
    if (!q.exec())
        return false;
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    for (const QString &id : ids)
        QSqlQuery(db).exec("KILL QUERY ID " + id); // one that ended meanwhile is no failure
    return true;
}

// Statements run one after another on a connection and a thread of their
// own (the last may wait for a lock as long as the test likes): another
// program's work on a server. outcome() waits for them to end and gives ""
// or the failed statement's error ("code text").
class BackgroundStatements
{
public:
    BackgroundStatements(const ServerInfo &server, const QString &dbName, const QStringList &statements)
    {
        static std::atomic<int> serial{0};
        const QString name = QStringLiteral("background_%1").arg(++serial);
        m_thread = std::thread([this, server, dbName, statements, name] {
            {
                QSqlDatabase db = openConnection(server, dbName, name);
                QSqlQuery q(db);
                for (const QString &s : statements) {
                    if (!db.isOpen() || !q.exec(s)) {
                        m_outcome = q.lastError().nativeErrorCode() + ' ' + q.lastError().text();
                        break;
                    }
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        });
    }
    ~BackgroundStatements()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    QString outcome()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_outcome;
    }

private:
    std::thread m_thread;
    QString m_outcome;
};

} // namespace zuvtest
