#include "scalepeer.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "testsupport.h"

namespace zuvtest {

namespace {

// Each wait ends at the sign it waits for (the pty pair there, the
// emulator's "READY", its answer line); the bounds only end a peer that is
// not coming: a Python interpreter starting on a busy machine takes seconds.
constexpr int kStartMs = 60000;
constexpr int kAnswerMs = 15000;

} // namespace

ScalePeer::ScalePeer(const QString &make, int grams)
{
    // Port names are unique: the serial-port class locks by the file's name.
    static QAtomicInt counter;
    const QString tag = QString("%1-%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
    m_port = m_dir.filePath("scale" + tag);
    const QString far = m_dir.filePath("emu" + tag);
    m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_socat.start("socat", {"pty,raw,echo=0,link=" + m_port, "pty,raw,echo=0,link=" + far});
    if (!m_socat.waitForStarted(kStartMs)) {
        m_error = "socat did not start: " + m_socat.errorString();
        return;
    }
    QDeadlineTimer deadline(kStartMs);
    while (!(QFileInfo::exists(m_port) && QFileInfo::exists(far)) && !deadline.hasExpired()
           && m_socat.state() == QProcess::Running)
        QThread::msleep(10);
    if (!QFileInfo::exists(m_port) || !QFileInfo::exists(far)) {
        m_error = "socat made no pty pair";
        return;
    }
    const QString emulator = QDir(buildAppDir()).filePath("../tools/zuv-scale");
    m_emu.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_emu.start(emulator, {"--make", make, "--port", far, "--weight", QString::number(grams)});
    // One deadline for the start and the first line.
    const QDeadlineTimer ready(kStartMs);
    if (!m_emu.waitForStarted(kStartMs) || readLine(int(qMax<qint64>(1, ready.remainingTime()))) != "READY")
        m_error = "scale emulator did not start: " + emulator;
}

ScalePeer::~ScalePeer()
{
    if (m_emu.state() != QProcess::NotRunning) {
        m_emu.closeWriteChannel();
        if (!m_emu.waitForFinished(3000)) {
            m_emu.kill();
            m_emu.waitForFinished(3000);
        }
    }
    if (m_socat.state() != QProcess::NotRunning) {
        m_socat.terminate();
        if (!m_socat.waitForFinished(3000)) {
            m_socat.kill();
            m_socat.waitForFinished(3000);
        }
    }
}

QString ScalePeer::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_emu.canReadLine()) {
        if (deadline.hasExpired() || m_emu.state() == QProcess::NotRunning)
            return QString();
        m_emu.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(50, deadline.remainingTime()))));
    }
    return QString::fromUtf8(m_emu.readLine()).trimmed();
}

bool ScalePeer::command(const QString &line)
{
    m_emu.write((line + "\n").toUtf8());
    m_emu.waitForBytesWritten(kAnswerMs);
    for (;;) {
        const QString got = readLine(kAnswerMs);
        if (got.isEmpty())
            return false;
        if (got == "OK")
            return true;
        if (got.startsWith("ERR"))
            return false;
        m_requests << got;  // a request that came in before the answer
    }
}

QStringList ScalePeer::takeRequests(int atLeast)
{
    QDeadlineTimer deadline(kAnswerMs);
    for (;;) {
        const QString got = readLine(m_requests.size() >= atLeast ? 50 : int(deadline.remainingTime()));
        if (got.isEmpty())
            break;
        m_requests << got;
    }
    QStringList out;
    out.swap(m_requests);
    return out;
}

} // namespace zuvtest
