/*
 * Keeps one serial port, its logger and the last error text in the process-wide State, and gives
 * the scale drivers the steps of a weighing. openPort releases any earlier port before it creates
 * a new one and applies the settings. beginWeighing resets errors and buffers. exchange writes one
 * request and gathers the answer until the line falls quiet. closePort frees both the port and the
 * logger. getError prefers the stored text over the port's own description.
 */
#include "scaleport.h"

#include <QDir>
#include <QSerialPort>

namespace scaleport {

namespace {
constexpr int kWaitMs = 1000;     // one wait for writing or for the first byte
constexpr int kTrailingMs = 300;  // the answer is over after this much silence

// Leaves state().port null, which the other calls test to tell that no port is open.
void releasePort()
{
    State &s = state();
    if (!s.port)
        return;
    s.port->clearError();
    s.port->close();
    delete s.port;
    s.port = nullptr;
}
} // namespace

State &state()
{
    // A function-local static, created on first use and shared by every call in this library.
    static State s;
    return s;
}

void setPathLogFile(const char *dir, const char *logName)
{
    State &s = state();
    s.logPath = QString::fromUtf8(dir ? dir : "") + QDir::separator() + QLatin1String(logName);
    // Any earlier logger is deleted before it is replaced, so repeated calls keep only one logger.
    delete s.logger;
    s.logger = new QLogger(s.logPath, true, QLogger::LOG_DEBUG);
}

bool openPort(OpenStyle style, const char *portName, int baud, int dataBits, int stopBits,
              int flowControl, int parity)
{
    State &s = state();
    const QString name = QString::fromUtf8(portName ? portName : "");
    if (style == OpenStyle::Reported) {
        SCALE_LOG(QLogger::LOG_DEBUG,
                  QString("OpenPort port= %1 baud= %2 databit= %3 stopbit= %4 follow= %5 parity= %6")
                      .arg(name).arg(baud).arg(dataBits).arg(stopBits).arg(flowControl).arg(parity));
    }
    // A port left by an earlier open would hold the device until the process ends.
    releasePort();
    s.port = new QSerialPort;
    s.port->clearError();
    s.errorText.clear();
    s.port->setPortName(name);
    // On a failed open the QSerialPort object stays in state().port. In the Quiet style getError
    // then reports the port's own description.
    if (!s.port->open(QIODevice::ReadWrite)) {
        if (style == OpenStyle::Reported) {
            s.errorText = QString::fromUtf8("Помилка відкриття порту ") + name + "  " + s.port->errorString();
            SCALE_LOG(QLogger::LOG_CRITICAL, s.errorText);
        }
        return false;
    }
    QSerialPort *p = s.port;
    const bool applied = p->setBaudRate(baud, QSerialPort::AllDirections)
                         && p->setDataBits(QSerialPort::DataBits(dataBits))
                         && p->setStopBits(QSerialPort::StopBits(stopBits))
                         && p->setFlowControl(QSerialPort::FlowControl(flowControl))
                         && p->setParity(QSerialPort::Parity(parity));
    if (applied)
        return true;
    // In the Quiet style the port object is kept even when a setting was refused, so its
    // errorString stays readable. Reported sets errorText first and only then releases the port.
    if (style == OpenStyle::Reported) {
        const QString why = p->errorString();
        SCALE_LOG(QLogger::LOG_CRITICAL, QString::fromUtf8("Помилка встановлення параметрів. ") + why);
        s.errorText = "Error set param in port. " + why;
        releasePort();
    }
    return false;
}

void closePort()
{
    State &s = state();
    if (s.port) {
        s.errorText.clear();
        releasePort();
    }
    delete s.logger;
    s.logger = nullptr;
}

const char *getError()
{
    State &s = state();
    // The text is kept in handedOut so that the returned pointer stays valid until the next call.
    if (!s.errorText.isEmpty())
        s.handedOut = s.errorText.toUtf8();
    else if (s.port)
        s.handedOut = s.port->errorString().toUtf8();
    else
        return nullptr;
    return s.handedOut.constData();
}

QString portError()
{
    return state().port ? state().port->errorString() : QString();
}

void discardBuffers()
{
    if (QSerialPort *p = state().port)
        p->clear(QSerialPort::AllDirections);
}

void beginWeighing()
{
    State &s = state();
    if (s.port) {
        s.port->clearError();
        s.port->clear(QSerialPort::AllDirections);
    }
    s.errorText.clear();
}

Exchange exchange(const QByteArray &request, int length, QByteArray *answer)
{
    State &s = state();
    QSerialPort *p = s.port;
    // Both makes report a short write with this one text.
    if (p->write(request) != length) {
        p->waitForBytesWritten(kWaitMs);  // what the port took still goes out
        s.errorText = "Writeng no 8 byte!";
        return Exchange::NotTaken;
    }
    // A failed first wait gets one more. The write counts as timed out only if both waits fail and
    // bytes are still queued.
    if (!p->waitForBytesWritten(kWaitMs) && !p->waitForBytesWritten(kWaitMs) && p->bytesToWrite() > 0) {
        s.errorText = "Timeout writteng!";
        return Exchange::WriteTimeout;
    }
    // Up to two waits of kWaitMs each for the first byte; if neither brings data, nothing is read.
    if (!p->waitForReadyRead(kWaitMs) && !p->waitForReadyRead(kWaitMs))
        return Exchange::Silent;
    *answer = p->readAll();
    // Each wait that brings data extends the answer, so reading stops at the first kTrailingMs of
    // silence.
    while (p->waitForReadyRead(kTrailingMs))
        *answer += p->readAll();
    return Exchange::Answer;
}

} // namespace scaleport
