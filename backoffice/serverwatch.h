#pragma once
// When the server answers again. A list or page that could not show what
// the server holds (its load failed with the server away, a change of it is
// not known) arms a watch: every few seconds a connection to the server's
// address is tried in the background, never a wait of the window, and
// answers() comes once one is taken, so that the page reads itself again.
// Not while a modal dialog is open: what is typed there is not read under
// it. A server reached only through a local socket is never seen to answer
// here; the page is read again at the next change made on it.
#include <QObject>
#include <QTimer>

class QSqlDatabase;
class QSqlError;
class QTcpSocket;

class ServerWatch : public QObject
{
    Q_OBJECT
public:
    ServerWatch(const QSqlDatabase *db, QObject *parent);
    ~ServerWatch() override;

    void arm();
    void disarm();
    // Armed while the page is stale, else not.
    void follow(bool stale) { stale ? arm() : disarm(); }
    bool armed() const { return m_timer.isActive(); }

    // The failure of a statement says the server could not be reached or
    // went away, nothing about the data.
    static bool isAway(const QSqlError &error);

signals:
    void answers();

private:
    void knock();
    void dropSocket();

    const QSqlDatabase *m_db;
    QTimer m_timer;
    QTcpSocket *m_socket = nullptr;
};
