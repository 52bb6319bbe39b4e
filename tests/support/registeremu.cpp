#include "registeremu.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#ifndef ZUV_BUILD_TOOLS_DIR
#error "ZUV_BUILD_TOOLS_DIR must be defined by the build"
#endif

namespace zuvtest {

namespace {

// Each wait ends at the line it waits for ("LISTENING <port>", a switch's
// answer); the bounds only end an emulator that is not coming, and fit a
// start on a busy machine.
constexpr int kStartMs = 60000;
constexpr int kAnswerMs = 15000;

} // namespace

RegisterEmulator::RegisterEmulator(const QStringList &extraArgs)
{
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(QStringLiteral(ZUV_BUILD_TOOLS_DIR "/fiscal-register"),
                 QStringList{"--listen", "127.0.0.1", "--port", "0", "--journal", m_dir.filePath("journal.jsonl")}
                     + extraArgs);
    const QDeadlineTimer deadline(kStartMs);
    if (!m_proc.waitForStarted(kStartMs)) {
        m_error = "fiscal-register did not start: " + m_proc.errorString();
        return;
    }
    const QString first = readLine(int(qMax<qint64>(1, deadline.remainingTime())));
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
    // One deadline for the line, however it arrives in parts.
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_proc.canReadLine()) {
        if (deadline.hasExpired() || !m_proc.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return QString();
    }
    return QString::fromUtf8(m_proc.readLine()).trimmed();
}

QString RegisterEmulator::command(const QString &line)
{
    m_proc.write(line.toUtf8() + '\n');
    return readLine(kAnswerMs);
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
