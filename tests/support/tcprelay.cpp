#include "tcprelay.h"

#include <QTcpSocket>

namespace zuvtest {

TcpRelay::TcpRelay(const QString &targetHost, int targetPort, QObject *parent)
    : QObject(parent), m_host(targetHost), m_targetPort(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::accept);
}

TcpRelay::~TcpRelay()
{
    stop();
}

bool TcpRelay::start()
{
    if (m_server.isListening())
        return true;
    if (!m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), quint16(m_port)))
        return false;
    m_port = m_server.serverPort();
    return true;
}

void TcpRelay::stop()
{
    m_server.close();
    for (const QPointer<QTcpSocket> &s : qAsConst(m_sockets))
        if (s)
            s->abort();
    for (const QPointer<QTcpSocket> &s : qAsConst(m_sockets))
        if (s)
            s->deleteLater();
    m_sockets.clear();
}

void TcpRelay::accept()
{
    while (QTcpSocket *in = m_server.nextPendingConnection()) {
        auto *out = new QTcpSocket(this);
        in->setParent(this);
        m_sockets << in << out;
        // Either side's data goes to the other; either side's end ends both.
        connect(in, &QTcpSocket::readyRead, out, [in, out] {
            if (out->state() == QAbstractSocket::ConnectedState)
                out->write(in->readAll());
        });
        connect(out, &QTcpSocket::connected, in, [in, out] { out->write(in->readAll()); });
        connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        connect(in, &QTcpSocket::disconnected, out, [out] { out->disconnectFromHost(); });
        connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
        connect(out, &QTcpSocket::errorOccurred, in, [in] { in->abort(); });
        out->connectToHost(m_host, quint16(m_targetPort));
    }
}

int closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress("127.0.0.1"), 0))
        return 0;
    const int port = server.serverPort();
    server.close();
    return port;
}

} // namespace zuvtest
