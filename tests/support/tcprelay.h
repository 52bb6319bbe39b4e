#pragma once
// A TCP relay on loopback in front of a real server: stopping it makes the
// server unreachable for the code under test (refused connections, open ones
// cut), starting it again on the same port brings the server back. Runs in
// the thread that owns it (the test's event loop).
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

namespace zuvtest {

class TcpRelay : public QObject
{
public:
    TcpRelay(const QString &targetHost, int targetPort, QObject *parent = nullptr);
    ~TcpRelay() override;

    // Listens (on the port of the first start from then on); false on failure.
    bool start();
    // Refuses new connections and cuts the open ones.
    void stop();
    int port() const { return m_port; }

private:
    void accept();
    QTcpServer m_server;
    QString m_host;
    int m_targetPort;
    int m_port = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
};

// A TCP port on loopback that nothing listens on (bound, then closed); 0 when
// none could be bound.
int closedPort();

} // namespace zuvtest
