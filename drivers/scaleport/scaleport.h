#pragma once
#include "ownfiles.h"
// The serial side both scale drivers share. Every driver library links its
// own copy, so the state below is per driver and per process.
#include <QByteArray>
#include <QString>

#include "qlogger.h"
#include "scaledriver.h"

class QSerialPort;

namespace scaleport {

struct State {
    QString errorText;            // reason of the last failure
    QSerialPort *port = nullptr;  // from OpenPort to ClosePort
    QLogger *logger = nullptr;    // from SetPathLogFile to ClosePort
    QString logPath;
    QByteArray handedOut;         // what getError returned last
};
State &state();

// How a make treats a port it could not open or configure.
enum class OpenStyle {
    Reported,  // texts and log lines; a refused setting releases the port
    Quiet      // no texts; the port's own description stands
};
void setPathLogFile(const char *dir, const char *logName);
bool openPort(OpenStyle style, const char *portName, int baud, int dataBits, int stopBits,
              int flowControl, int parity);
void closePort();
const char *getError();

// Current port's error description (empty without a port).
QString portError();
// Once per weighing: clear the error state, both buffers and errorText.
void beginWeighing();
// Drops whatever sits in both buffers.
void discardBuffers();

enum class Exchange {
    Answer,       // *answer holds every byte the scale sent
    NotTaken,     // the port did not take the whole request
    WriteTimeout, // the request was not written in time
    Silent        // nothing arrived
};
// One request and its answer; the port must take exactly `length` bytes.
// The two write failures set errorText.
Exchange exchange(const QByteArray &request, int length, QByteArray *answer);

} // namespace scaleport

#define SCALE_LOG(kind, text) ZUV_LOG(scaleport::state().logger, (kind), (text))

// The four exports both makes share; each driver adds its own getWeight.
#define SCALE_COMMON_EXPORTS(logName, openStyle)                                                   \
    ZUV_SCALE_EXPORT void SetPathLogFile(const char *dir) { scaleport::setPathLogFile(dir, logName); } \
    ZUV_SCALE_EXPORT bool OpenPort(const char *portName, int baud, int dataBits, int stopBits,    \
                                   int flowControl, int parity)                                   \
    {                                                                                              \
        return scaleport::openPort(openStyle, portName, baud, dataBits, stopBits, flowControl,    \
                                   parity);                                                        \
    }                                                                                              \
    ZUV_SCALE_EXPORT void ClosePort() { scaleport::closePort(); }                                  \
    ZUV_SCALE_EXPORT const char *getError() { return scaleport::getError(); }
