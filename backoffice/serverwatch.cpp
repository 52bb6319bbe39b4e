/*
 * Polls the database's host and port with a TCP connect while armed, every two seconds, and emits
 * answers once a connection is taken. A pending socket makes further knocks wait, and an open
 * modal widget holds off both the attempt and the signal. dropSocket is the only place a socket is
 * released.
 */
#include "serverwatch.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTcpSocket>

#include "qsqlrun.h"

namespace {

const int kEveryMs = 2000;

} // namespace

ServerWatch::ServerWatch(const QSqlDatabase *db, QObject *parent) : QObject(parent), m_db(db)
{
    m_timer.setInterval(kEveryMs);
    connect(&m_timer, &QTimer::timeout, this, &ServerWatch::knock);
}

ServerWatch::~ServerWatch()
{
    dropSocket();
}

void ServerWatch::arm()
{
    // The check stops a repeated arm from restarting the timer and delaying the next knock.
    if (!m_timer.isActive())
        m_timer.start();
}

void ServerWatch::disarm()
{
    m_timer.stop();
    dropSocket();
}

bool ServerWatch::isAway(const QSqlError &error)
{
    return error.type() == QSqlError::ConnectionError || SqlRun::isConnectionLost(error)
           || SqlRun::isNoConnection(error);
}

void ServerWatch::knock()
{
    // One try at a time; a modal dialog's values are not read under it.
    if (m_socket || !m_db || QApplication::activeModalWidget())
        return;
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        dropSocket();
        // When a modal widget is open at the moment the connection succeeds, the watch stays armed
        // and retries on a later tick.
        if (QApplication::activeModalWidget())
            return;
        m_timer.stop();
        emit answers();
    });
    // A failed try just frees the socket; the still-running timer tries again.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { dropSocket(); });
    const QString host = m_db->hostName().isEmpty() ? QStringLiteral("localhost") : m_db->hostName();
    // An empty host falls back to localhost, and a port of 0 or less falls back to 3306.
    m_socket->connectToHost(host, quint16(m_db->port() > 0 ? m_db->port() : 3306));
}

void ServerWatch::dropSocket()
{
    if (!m_socket)
        return;
    QTcpSocket *s = m_socket;
    // Cleared before the abort, so any signal the abort raises finds no current socket.
    // deleteLater is used because this can run inside the socket's own signal.
    m_socket = nullptr;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}
