#pragma once
// Logins of a test's own with limits of the server's, as a chain's server
// or its host sets them. LimitedLogin: a login with every right on the test
// database, its writes of the hour limited on demand (MAX_UPDATES_PER_HOUR:
// error 1226 at the write past them). NoConnectionsLeft: a test server with
// no connection left for a program's login, as on a chain's morning when its
// tills start at once: either every connection of the server taken
// (max_connections lowered to what is open, the rest held: error 1040; a
// test doing that changes the whole server and runs alone, RUN_SERIAL), or
// every connection the login's own limit allows taken (its
// MAX_USER_CONNECTIONS: error 1226). The server's max_user_connections
// (error 1203) cannot be set on a running server started without it (SET
// GLOBAL answers 1290). The program under test logs in as login(); free()
// gives the connections back, and the destructor restores the server and
// drops the login.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <atomic>

#include "testsupport.h"

namespace zuvtest {

class LimitedLogin
{
public:
    // db: the test database, whose own connection (every right on the
    // server) makes the login; resources: the server's WITH clause, if any.
    LimitedLogin(const TestDatabase &db, const QString &resources = QString())
        : m_admin(db.db()), m_dbName(db.name())
    {
        static std::atomic<int> serial{0};
        m_login = db.serverInfo();
        m_login.user = QString("zf%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
        m_login.password = "full-" + m_login.user;
        // The names are the test's own: a number and the test database's name.
        const QString with = resources.isEmpty() ? QString() : " WITH " + resources;
        if (admin(QString("CREATE USER '%1'@'%' IDENTIFIED BY '%2'%3").arg(m_login.user, m_login.password, with))
            && admin(QString("GRANT ALL PRIVILEGES ON `%1`.* TO '%2'@'%'").arg(m_dbName, m_login.user)))
            m_created = true;
    }
    virtual ~LimitedLogin()
    {
        if (m_created)
            admin(QString("DROP USER '%1'@'%'").arg(m_login.user));
    }
    LimitedLogin(const LimitedLogin &) = delete;
    LimitedLogin &operator=(const LimitedLogin &) = delete;

    // The program's server, login and password; empty error() when it is there.
    const ServerInfo &login() const { return m_login; }
    QString error() const { return m_error; }

    // From now on the login may write writes more times (0: as often as
    // it likes), its sessions open or not.
    bool limitWrites(int writes)
    {
        return m_created
               && admin(QString("GRANT USAGE ON *.* TO '%1'@'%' WITH MAX_UPDATES_PER_HOUR %2")
                            .arg(m_login.user).arg(writes))
               && admin("FLUSH USER_RESOURCES");
    }

protected:
    bool admin(const QString &sql)
    {
        QSqlQuery q(m_admin);
        if (q.exec(sql))
            return true;
        return failed(sql + ": " + q.lastError().text());
    }
    bool failed(const QString &why)
    {
        m_error = why;
        return false;
    }

    QSqlDatabase m_admin;
    QString m_dbName;
    ServerInfo m_login;
    bool m_created = false;
    QString m_error;
};

class NoConnectionsLeft : public LimitedLogin
{
public:
    enum Limit { Server, Login };

    // The server's code for a session refused under limit.
    static QString codeOf(Limit limit) { return limit == Server ? "1040" : "1226"; }

    NoConnectionsLeft(const TestDatabase &db, Limit limit)
        : LimitedLogin(db, limit == Login ? QString("MAX_USER_CONNECTIONS %1").arg(kHeld) : QString()), m_limit(limit)
    {
    }
    ~NoConnectionsLeft() override { free(); }

    // What a program says of the server once this limit is reached.
    QString told() const
    {
        const QString server = QString("%1:%2").arg(m_login.host).arg(m_login.port);
        return m_limit == Server
                   ? QString("Сервер %1 не має вільних з'єднань: зайнято всі, які він дозволяє (max_connections).")
                         .arg(server)
                   : QString("Сервер %1 не має вільних з'єднань для користувача «%2»: зайнято всі, які йому "
                             "дозволено (max_user_connections).")
                         .arg(server, m_login.user);
    }

    // Holds connections of the login until the server refuses one with the
    // limit's code; false (error()) when it refused otherwise or never.
    bool fill()
    {
        if (!m_created)
            return false;
        if (m_limit == Server) {
            QSqlQuery q(m_admin);
            if (!q.exec("SELECT @@GLOBAL.max_connections") || !q.next())
                return failed(q.lastError().text());
            m_savedMax = q.value(0).toInt();
            // What is open now and the few held below: every other test of the
            // run waits (RUN_SERIAL).
            if (!q.exec("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE "
                        "VARIABLE_NAME='THREADS_CONNECTED'")
                || !q.next())
                return failed(q.lastError().text());
            if (!admin(QString("SET GLOBAL max_connections=%1").arg(q.value(0).toInt() + kHeld)))
                return false;
        }
        for (int i = 0; i < 200; ++i) {
            const QString name = QString("%1_held%2").arg(m_login.user).arg(i);
            QSqlDatabase db = openConnection(m_login, m_dbName, name);
            if (!db.isOpen()) {
                const QSqlError e = db.lastError();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                if (e.nativeErrorCode() == codeOf(m_limit))
                    return true;
                return failed("refused otherwise: " + e.nativeErrorCode() + " " + e.text());
            }
            QSqlQuery id(db);
            if (!id.exec("SELECT CONNECTION_ID()") || !id.next())
                return failed(id.lastError().text());
            m_ids << id.value(0).toString();
            m_held << name;
        }
        return failed("never refused");
    }

    // The held connections closed and the server's own limit back; true once
    // the server has ended their sessions (a closed session counts until then).
    bool free()
    {
        for (const QString &name : qAsConst(m_held)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        m_held.clear();
        bool ok = true;
        if (m_savedMax > 0) {
            ok = admin(QString("SET GLOBAL max_connections=%1").arg(m_savedMax));
            m_savedMax = 0;
        }
        if (m_ids.isEmpty())
            return ok;
        const QString gone = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID IN (" + m_ids.join(',') + ")";
        m_ids.clear();
        return QTest::qWaitFor([&] {
                   QSqlQuery q(m_admin);
                   return q.exec(gone) && q.next() && q.value(0).toInt() == 0;
               }, 30000)
               && ok;
    }

    // Ends the session of db on the server (KILL), as a server restart or an
    // administrator would; true once the server has ended it.
    bool killSessionOf(const QSqlDatabase &db)
    {
        QSqlQuery id(db);
        if (!id.exec("SELECT CONNECTION_ID()") || !id.next())
            return failed(id.lastError().text());
        const QString session = id.value(0).toString();
        if (!admin("KILL CONNECTION " + session))
            return false;
        return QTest::qWaitFor([&] {
            QSqlQuery q(m_admin);
            return q.exec("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=" + session) && q.next()
                   && q.value(0).toInt() == 0;
        }, 30000);
    }

private:
    static constexpr int kHeld = 2;

    Limit m_limit;
    int m_savedMax = 0;
    QStringList m_held, m_ids;
};

} // namespace zuvtest
