#pragma once
// The cash desk's scale: loads the configured scale driver from the
// program's weight/ folder for one weighing, opens the port through it, reads
// one weight, then closes the port and unloads the driver. Shows nothing;
// callers display lastError.
#include <QObject>
#include <QString>

#include "qlogger.h"
#include "scaledriver.h"

class QLibrary;
class QWidget;

class QWeight : public QObject
{
    Q_OBJECT
public:
    // appDir: the application folder; empty means the program's own folder.
    QWeight(QLogger *logger, QString driverName, QString portName, int tries, QWidget *parent,
            QString appDir = QString());
    ~QWeight() override;

    // parity is the position in the settings' list (0 none, 1 even, 2 odd,
    // 3 space, 4 mark); the other numbers are handed to the driver as they are.
    bool OpenPort(int baud, int dataBits, int stopBits, int flowControl, int parity);
    // Grams (0 is a weight), or WEIGHT_ERROR with lastError.
    int GetWeight(int value);
    void Close();

    // The serial-port code of a parity list position, -1 for none such.
    static int parityCode(int position);

    QLogger *logger = nullptr;
    QLibrary *library = nullptr;
    QString driverName;
    QString portName;
    bool portOpen = false;
    QWidget *owner = nullptr;
    QString lastError;
    int tries = 5;
    ScaleOpenPortFn openPortFn = nullptr;
    ScaleClosePortFn closePortFn = nullptr;
    ScaleGetWeightFn getWeightFn = nullptr;
    ScaleGetErrorFn getErrorFn = nullptr;

private:
    QString driverError() const;
    bool fail(const QString &text);

    QString m_appDir;
};
