#include "registeremu.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#ifndef ZUV_BUILD_TOOLS_DIR
#error "ZUV_BUILD_TOOLS_DIR must be defined by the build"
#endif

namespace zuvtest {

RegisterEmulator::RegisterEmulator(const QStringList &extraArgs)
{
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(QStringLiteral(ZUV_BUILD_TOOLS_DIR "/fiscal-register"),
                 QStringList{"--listen", "127.0.0.1", "--port", "0", "--journal", m_dir.filePath("journal.jsonl")}
                     + extraArgs);
    if (!m_proc.waitForStarted(5000)) {
        m_error = "fiscal-register did not start: " + m_proc.errorString();
        return;
    }
    const QString first = readLine(5000);
    if (!first.startsWith("LISTENING ")) {
        m_error = "fiscal-register did not listen: " + first;
        return;
    }
    m_port = first.mid(10).toInt();
}

RegisterEmulator::~RegisterEmulator()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    // The emulator ends when its standard input closes.
    m_proc.closeWriteChannel();
    if (!m_proc.waitForFinished(3000)) {
        m_proc.kill();
        m_proc.waitForFinished(1000);
    }
}

QString RegisterEmulator::readLine(int timeoutMs)
{
    while (!m_proc.canReadLine()) {
        if (!m_proc.waitForReadyRead(timeoutMs))
            return QString();
    }
    return QString::fromUtf8(m_proc.readLine()).trimmed();
}

QString RegisterEmulator::command(const QString &line)
{
    m_proc.write(line.toUtf8() + '\n');
    return readLine(5000);
}

int RegisterEmulator::count()
{
    const QString answer = command("count");
    return answer.startsWith("COUNT ") ? answer.mid(6).toInt() : -1;
}

QVector<QJsonObject> RegisterEmulator::journal() const
{
    QVector<QJsonObject> out;
    QFile f(m_dir.filePath("journal.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

} // namespace zuvtest
