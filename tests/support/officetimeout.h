#pragma once
// The office's connection with a short MYSQL/TIMEOUT_MS (the options the
// office's settings make of it), and what the server is still running for
// other sessions.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <thread>

#include "setting/setting.h"
#include "testsupport.h"

namespace zuvtest {

inline QSqlDatabase openOfficeWithTimeout(const ServerInfo &server, const QString &dbName, const QString &name,
                                          int timeoutMs)
{
    return openConnection(server, dbName, name, setting::mysqlOptions(timeoutMs, true));
}

// Statements of other sessions now under way whose text holds part; -1 when
// the server could not be asked.
inline int runningStatements(const QSqlDatabase &db, const QString &part)
{
    QSqlQuery q(db);
    if (!q.prepare("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID<>CONNECTION_ID() AND "
                   "COMMAND<>'Sleep' AND INSTR(INFO,?)>0"))
        return -1;
    q.addBindValue(part);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toInt();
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
