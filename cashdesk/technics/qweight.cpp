/*
 * Loads a scale driver library from the weight folder under the application directory and resolves
 * its four exports into the member function pointers. It then opens the port through the driver,
 * and GetWeight reads through the same driver. Every failure in OpenPort goes through fail, which
 * calls Close before setting lastError, so a failed open leaves no library loaded and no pointer
 * set. Close runs before each open and in the destructor. After Close, GetWeight reports an error
 * instead of calling a null pointer.
 */
#include "qweight.h"

#include "drivername.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QWidget>

QWeight::QWeight(QLogger *log, QString driver, QString port, int attempts, QWidget *parent, QString appDir)
    : QObject(parent), logger(log), driverName(std::move(driver)), portName(std::move(port)), owner(parent),
      tries(attempts), m_appDir(std::move(appDir))
{
}

QWeight::~QWeight()
{
    Close();
}

// For example, position 1 (even) maps to 2 and position 4 (mark) maps to 5. A negative position or
// one of 5 or more gives -1, which OpenPort rejects before calling the driver.
int QWeight::parityCode(int position)
{
    // The list's order against Qt's codes (which skip 1).
    static const int codes[] = {0, 2, 3, 4, 5};
    return position >= 0 && position < 5 ? codes[position] : -1;
}

QString QWeight::driverError() const
{
    // The result is an empty string when getError was not resolved or when it returns null.
    const char *text = getErrorFn ? getErrorFn() : nullptr;
    return text ? QString::fromUtf8(text) : QString();
}

bool QWeight::fail(const QString &text)
{
    // Nothing of a failed open stays loaded or holds the port.
    Close();
    // Set after Close, so that the open failure replaces any unload error Close wrote.
    lastError = text;
    return false;
}

bool QWeight::OpenPort(int baud, int dataBits, int stopBits, int flowControl, int parity)
{
    // Whatever an earlier open left loaded goes first.
    Close();
    lastError.clear();
    // An empty name would load the folder "weight/" itself.
    if (driverName.trimmed().isEmpty())
        return fail(tr("Ваги не налаштовано: не вибрано драйвер ваги."));
    if (!isPlainDriverName(driverName))
        return fail(tr("Помилка завантаження бібліотеки!") + ' ' + tr("Недопустима назва драйвера: %1").arg(driverName));
    const QString dir = m_appDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_appDir;
    library = new QLibrary(dir + "/weight/" + driverName, this);
    if (!library->load())
        return fail(tr("Помилка завантаження бібліотеки!") + ' ' + library->errorString());
    const struct {
        void **fn;
        const char *symbol;
        const char *missing;
    } exports[] = {
        {reinterpret_cast<void **>(&openPortFn), "OpenPort", QT_TR_NOOP("Не знайдено функцію OpenPort")},
        {reinterpret_cast<void **>(&closePortFn), "ClosePort", QT_TR_NOOP("Не знайдено функцію Close")},
        {reinterpret_cast<void **>(&getWeightFn), "getWeight", QT_TR_NOOP("Не знайдено функцію GetWeight")},
        {reinterpret_cast<void **>(&getErrorFn), "getError", QT_TR_NOOP("Не знайдено функцію GetError")},
    };
    // Resolution stops at the first missing export, and fail clears the pointers already filled.
    for (const auto &e : exports) {
        *e.fn = reinterpret_cast<void *>(library->resolve(e.symbol));
        if (!*e.fn)
            return fail(tr(e.missing) + ' ' + library->errorString());
    }
    const int parityValue = parityCode(parity);
    if (parityValue < 0)
        return fail(tr("Помилка відкриття порту") + ' ' + tr("Невідома парність %1").arg(parity));
    if (!openPortFn(portName.toUtf8().constData(), baud, dataBits, stopBits, flowControl, parityValue))
        return fail(tr("Помилка відкриття порту") + ' ' + driverError());
    portOpen = true;
    return true;
}

int QWeight::GetWeight(int value)
{
    if (!portOpen) {
        // 0 is a real weight, so the failure is WEIGHT_ERROR.
        lastError = tr("Порт не відкрито");
        return WEIGHT_ERROR;
    }
    // The value and tries are handed to the driver unchanged. Only WEIGHT_ERROR counts as a
    // failure.
    const int grams = getWeightFn(value, tries);
    if (grams != WEIGHT_ERROR)
        return grams;
    lastError = tr("Помилка отримання ваги") + ' ' + driverError();
    return WEIGHT_ERROR;
}

void QWeight::Close()
{
    // A second Close does nothing here, because the pointers are cleared below.
    if (closePortFn)
        closePortFn();
    if (library) {
        // An unload failure is recorded, but the QLibrary object is deleted anyway.
        if (library->isLoaded() && !library->unload())
            lastError = tr("Помилка вивантаження бібліотеки!") + ' ' + library->errorString();
        delete library;
        library = nullptr;
    }
    openPortFn = nullptr;
    closePortFn = nullptr;
    getWeightFn = nullptr;
    getErrorFn = nullptr;
    portOpen = false;
}
