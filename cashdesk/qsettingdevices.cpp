// The settings dialog's equipment tab: driver, port and speed lists, the
// printer page's layout by what the driver says it drives, and the device
// tests.
#include "qsetting.h"

#include <QDir>
#include <QLibrary>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QSerialPortInfo>
#include <QStandardItemModel>

#include "qmessevent.h"
#include "qqestion.h"
#include "technics/drivername.h"
#include "technics/qprint.h"
#include "technics/qweight.h"
#include "ui_qsetting.h"

// Logs through the dialog's logger; `kind` is a QLogger level name written without its class
// prefix, such as LOG_DEBUG.
#define WLOG(kind, text) ZUV_LOG(log, QLogger::kind, (text))

// Lists the driver libraries of <appDir>/<folder> by the file name before its first dot, sorted by
// name regardless of case, so "Scale.v2.dll" is listed as "Scale". Hidden and system files count
// too, and a missing folder gives an empty list. The caller's list is cleared and returned, so one
// scratch list can feed several combo boxes in turn.
QStringList &qsetting::getListDriver(QStringList &list, const QString &folder)
{
    WLOG(LOG_DEBUG, "qsetting::getListDriver");
    list.clear();
    const QDir dir(appDir + "/" + folder);
    const QFileInfoList files =
        dir.entryInfoList({"*.dll", "*.so"}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &f : files)
        list << f.fileName().section('.', 0, 0);
    return list;
}

// Ports are listed by their system name only, in the order Qt reports them; with no port the list
// is empty.
QStringList &qsetting::getListComPort(QStringList &list)
{
    WLOG(LOG_DEBUG, "qsetting::getListComPort");
    list.clear();
    // The ports the system reports, none opened: opening would disturb a
    // device in use (a scale mid-weighing, a register).
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        list << info.portName();
    return list;
}

QStringList &qsetting::getListBaud(QStringList &list)
{
    WLOG(LOG_DEBUG, "qsetting::getListBaud");
    // The assignment replaces whatever the list held. The speeds are text so that ComboNumber
    // fields can select a stored baud such as 9600 by its text.
    list = QStringList{"1200", "1800", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    return list;
}

// Shows the printer page's widgets for one layout: the speed, data-bit and stop-bit boxes only for
// a serial fiscal printer, paper width and font only for a plain printer. DriverError hides both
// groups and leaves the name and address widgets as they were.
void qsetting::setPrinterLayout(PrinterLayout layout)
{
    const bool serial = layout == SerialFiscal;
    for (QWidget *w : {static_cast<QWidget *>(ui->lb_print_baud), static_cast<QWidget *>(ui->cb_print_baud),
                       static_cast<QWidget *>(ui->lb_print_databit), static_cast<QWidget *>(ui->cb_print_databit),
                       static_cast<QWidget *>(ui->lb_print_stopbit), static_cast<QWidget *>(ui->cb_print_stopbit)})
        w->setVisible(serial);
    const bool plain = layout == PlainPrinter;
    for (QWidget *w : {static_cast<QWidget *>(ui->lb_print_papwidth), static_cast<QWidget *>(ui->sp_print_papwidth),
                       static_cast<QWidget *>(ui->lb_print_font), static_cast<QWidget *>(ui->sp_print_font)})
        w->setVisible(plain);
    // Plain and serial fiscal: a caption over a list of names to choose from.
    auto nameList = [this](const QString &caption, const QStringList &items) {
        ui->lb_print_name_port->setText(caption);
        ui->le_ip_printer->hide();
        ui->sp_ip_port_printer->hide();
        ui->cb_print_name_port->show();
        // Clearing drops the previous layout's names, so after a driver change the first name of
        // the new list is selected until the user or the form's filling picks another.
        ui->cb_print_name_port->clear();
        ui->cb_print_name_port->addItems(items);
    };
    switch (layout) {
    case PlainPrinter:
        nameList(tr("Ім'я принтера"), QPrinterInfo::availablePrinterNames());
        break;
    case SerialFiscal:
        // getListComPort clears and refills the scratch list; addItems copies it, so a later reuse
        // of the scratch list does not touch the box.
        nameList(tr("Порт"), getListComPort(scratch));
        break;
    case NetworkFiscal:
        ui->lb_print_name_port->setText(tr("IP адреса та порт"));
        ui->cb_print_name_port->hide();
        ui->cb_print_name_port->clear();
        ui->le_ip_printer->show();
        ui->sp_ip_port_printer->show();
        break;
    case DriverError:
        WLOG(LOG_DEBUG, "qsetting::LoadPropertyPrinter isNoError = false");
        break;
    }
}

// Loads <appDir>/printer/<name> only to ask its two exported bool functions what it drives, then
// unloads it. Not fiscal gives the plain layout, fiscal and not networked gives the serial layout,
// and fiscal and networked gives the network layout. A bad name, a failed load or a missing
// function is shown to the user and hides the device-specific widgets.
void qsetting::LoadPropertyPrinter(QString name)
{
    WLOG(LOG_DEBUG, "qsetting::LoadPropertyPrinter");
    auto report = [this](const QString &title, const QString &detail) {
        WLOG(LOG_CRITICAL, "qsetting::LoadPropertyPrinter " + title + " " + detail);
        QQestion::question(parentWidget, title, detail, true);
        WLOG(LOG_CRITICAL, title + detail);
        setPrinterLayout(DriverError);
    };
    // The name is checked before it is joined into a path, so QLibrary is never handed a name that
    // isPlainDriverName rejects.
    if (!isPlainDriverName(name)) {
        report(tr("Помилка завантаження бібліотеки принтера!"), tr("Недопустима назва драйвера: %1").arg(name));
        return;
    }
    QLibrary lib(appDir + "/printer/" + name);
    if (!lib.load()) {
        report(tr("Помилка завантаження бібліотеки принтера!"), lib.errorString());
        return;
    }
    typedef bool (*AskFn)();
    const auto isFiscal = reinterpret_cast<AskFn>(lib.resolve("isFiscalPrinter"));
    const auto isEthernet = reinterpret_cast<AskFn>(lib.resolve("isEthernet"));
    if (!isFiscal) {
        report(tr("Не знайдено функцію isFiscalPrinter"), lib.errorString());
    } else if (!isFiscal()) {
        WLOG(LOG_DEBUG, "qsetting::LoadPropertyPrinter isFiscal = false");
        setPrinterLayout(PlainPrinter);
    } else {
        WLOG(LOG_DEBUG, "qsetting::LoadPropertyPrinter isFiscal = true");
        // isEthernet is asked only of a fiscal driver, so a plain driver's answer to it is never
        // needed.
        if (!isEthernet) {
            report(tr("Не знайдено функцію isEthernet"), lib.errorString());
        } else if (!isEthernet()) {
            WLOG(LOG_DEBUG, "qsetting::LoadPropertyPrinter isEthernet = false");
            setPrinterLayout(SerialFiscal);
        } else {
            WLOG(LOG_DEBUG, "qsetting::LoadPropertyPrinter isEthernet = true");
            setPrinterLayout(NetworkFiscal);
        }
    }
    // The function pointers resolved above are not used after this point.
    lib.unload();
}

void qsetting::testweight()
{
    WLOG(LOG_DEBUG, "qsetting::testweight");
    // The form's current choices, not the stored ones; nothing is stored.
    QWeight scale(log, ui->cb_weight_type->currentText(), ui->cb_weight_port->currentText(), weightTries, this, appDir);
    // Data bits are the index plus 5 (index 3 is "8") and stop bits are the index plus 1 (index 0
    // is "1"), the same offsets as the ComboIndex fields. Flow control and parity are passed as
    // their list indexes.
    if (!scale.OpenPort(ui->cb_weight_baud->currentText().toInt(), ui->cb_wdatabit->currentIndex() + 5,
                        ui->cb_wstopbit->currentIndex() + 1, ui->cb_wfolowcontr->currentIndex(),
                        ui->cb_wparity->currentIndex())) {
        WLOG(LOG_CRITICAL, QString::fromUtf8("qsetting::testweight Помилка відкриття порту. ") + scale.lastError);
        QMessageBox::critical(this, tr("Помилка відкриття порту."), scale.lastError, QMessageBox::Ok);
        return;
    }
    // A negative result means the read failed. It is still shown on the label, and then the
    // scale's lastError is reported.
    const int grams = scale.GetWeight(0);
    ui->lb_weight->setText(QString::number(grams));
    if (grams < 0) {
        const QString place = ZUV_PLACE;
        WLOG(LOG_CRITICAL, QString::fromUtf8("qsetting::testweight Помилка отримання ваги. ") + scale.lastError);
        QQestion::question(parentWidget, place, scale.lastError, true);
        WLOG(LOG_CRITICAL, place + scale.lastError);
    }
    // Reached both after a good read and after a failed read; only a failed open returns before
    // it.
    scale.Close();
}

// Prints an empty non-fiscal receipt through the printer binding. The buttons and tabs stay
// disabled while it prints, so the dialog cannot be saved, cancelled or edited mid-print.
void qsetting::PrintNullNoFiscalChek()
{
    WLOG(LOG_DEBUG, "qsetting::PrintNullNoFiscalChek.");
    const QList<QWidget *> held{ui->pb_cancel, ui->pb_save, ui->pb_printNullChek, ui->tabWidget};
    for (QWidget *w : held)
        w->setEnabled(false);
    // The binding reads the store: it prints with what the form shows.
    WidgetsDataToVariables();
    {
        // The inner scope destroys the binding before the widgets are enabled again. The form's
        // values now stay in the store even if the dialog is cancelled afterwards, though the file
        // is not written.
        QPrint binding(log, this, parentWidget);
        binding.printNullCheckNoFiscal(false);
    }
    for (QWidget *w : held)
        w->setEnabled(true);
}

// Prints a return receipt with an empty item model, an empty date, empty texts and zero for every
// number through the binding, using the stored printer values.
void qsetting::send_pos()
{
    // The stored values as they stand: nothing is taken from the form.
    QStandardItemModel empty;
    QPrint binding(log, this, parentWidget);
    binding.printReturnCheck(0, empty, QDateTime(), QString(), 0, 0, 0, 0, QString(), false);
}
