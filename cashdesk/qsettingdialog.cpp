// The settings store as a dialog: the form and its binding to the values,
// the access check, save, cancel, the reload guard and the id chord.
#include "qsetting.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMutexLocker>
#include <QScreen>
#include <QSqlError>

#include "base/qsyncbase.h"
#include "inikeys.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "qqestion.h"
#include "qseluser.h"
#include "qsqlrun.h"
#include "ui_qsetting.h"

#define WLOG(kind, text) ZUV_LOG(log, QLogger::kind, (text))

namespace {
// QT_TRANSLATE_NOOP only marks these texts for translation in the "qsetting" context. The tr() at
// each use translates them, because the class's translation context has the same name.
const char *const kResyncQuestion = QT_TRANSLATE_NOOP("qsetting", "Таблиці будуть очищені\nта пересинхронізовані!\nПродовжити?");
const char *const kUnsent = QT_TRANSLATE_NOOP("qsetting", "Не можливо змінити номер каси. Є непередані дані.");
const char *const kLocalDbError = QT_TRANSLATE_NOOP("qsetting", "Помилка з'єднання з локальною БД.");
// The chord that unlocks the cash-desk id: exactly these modifiers and K.
const Qt::KeyboardModifiers kChordModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
// Compared together with kChordModifiers by exact equality in keyPressEvent, so pressing Meta as
// well, for example, does not unlock the id.
const int kChordKey = Qt::Key_K;
} // namespace

// One bound widget: how the form shows a value and how it is taken back.
struct qsetting::Field {
    enum Kind {
        Spin,        // spin box: value (the box clamps to its range)
        Seconds,     // decimal spin box in seconds for a value in milliseconds
        Check,       // check box: checked state
        Group,       // checkable group box
        RadioPair,   // `widget` for true, `other` for false
        ComboText,   // the item with the text; current text
        ComboNumber, // the item with the number's text; current text as a number
        ComboIndex,  // the item at value − offset; current index + offset
        Line         // line edit: text
    };
    Kind kind;
    QWidget *widget;
    // Refers to one value of the store. fill reads it as a QVariant and take writes back through
    // it.
    zuvini::Ref value;
    // Used only by ComboIndex, subtracted on fill and added on take. For example, data bits 8 with
    // offset 5 select index 3, and stop bits 1 with offset 1 select index 0.
    int offset = 0;
    // Used only by RadioPair: the button to check when the value is false.
    QWidget *other = nullptr;

    // Shows the value in the widget according to kind. Seconds divides by 1000, so a 1500 ms
    // time-out shows as 1.5; the box's own range and number of decimals may round it further.
    void fill() const
    {
        const QVariant v = value.get();
        switch (kind) {
        case Spin: static_cast<QSpinBox *>(widget)->setValue(v.toInt()); break;
        case Seconds: static_cast<QDoubleSpinBox *>(widget)->setValue(v.toUInt() / 1000.0); break;
        case Check: static_cast<QAbstractButton *>(widget)->setChecked(v.toBool()); break;
        case Group: static_cast<QGroupBox *>(widget)->setChecked(v.toBool()); break;
        case RadioPair:
            // An exclusive radio button cannot be unchecked: check the other one.
            static_cast<QAbstractButton *>(v.toBool() ? widget : other)->setChecked(true);
            break;
        case ComboText:
        case ComboNumber: {
            auto *box = static_cast<QComboBox *>(widget);
            const int i = box->findText(kind == ComboText ? v.toString() : QString::number(v.toInt()));
            // A text that is not in the list leaves the box's current item selected. A stored
            // driver that no longer exists is then replaced by whatever is selected when the form
            // is taken.
            if (i >= 0)
                box->setCurrentIndex(i);
            break;
        }
        case ComboIndex: static_cast<QComboBox *>(widget)->setCurrentIndex(v.toInt() - offset); break;
        case Line: static_cast<QLineEdit *>(widget)->setText(v.toString()); break;
        }
    }
    // take mirrors fill. Seconds goes back through timeoutFromSeconds, so 1.5 becomes 1500.
    // RadioPair stores whether `widget` is checked, since the two buttons are exclusive.
    void take() const
    {
        switch (kind) {
        case Spin: value.set(static_cast<QSpinBox *>(widget)->value()); break;
        case Seconds: value.set(timeoutFromSeconds(static_cast<QDoubleSpinBox *>(widget)->value())); break;
        case Check:
        case RadioPair: value.set(static_cast<QAbstractButton *>(widget)->isChecked()); break;
        case Group: value.set(static_cast<QGroupBox *>(widget)->isChecked()); break;
        case ComboText: value.set(static_cast<QComboBox *>(widget)->currentText()); break;
        case ComboNumber: value.set(static_cast<QComboBox *>(widget)->currentText().toInt()); break;
        case ComboIndex: value.set(static_cast<QComboBox *>(widget)->currentIndex() + offset); break;
        case Line: value.set(static_cast<QLineEdit *>(widget)->text()); break;
        }
    }
};

// Creates the generated form and the table of bound fields. The vector's order is the order in
// which fill and take visit the fields.
void qsetting::buildForm()
{
    ui = new Ui::qsetting;
    ui->setupUi(this);
    using F = Field;
    // Filling order: scale page, printer page (driver before the port the
    // layout refills), till tab, databases, interface.
    fields = new std::vector<Field>{
        {F::ComboText, ui->cb_weight_type, weight.nameDriver},
        {F::ComboText, ui->cb_weight_port, weight.namePort},
        {F::ComboIndex, ui->cb_wdatabit, weight.dataBit, 5},
        {F::ComboNumber, ui->cb_weight_baud, weight.baud},
        {F::ComboIndex, ui->cb_wstopbit, weight.stopBit, 1},
        {F::ComboIndex, ui->cb_wparity, weight.parity},
        {F::ComboIndex, ui->cb_wfolowcontr, weight.followControl},
        {F::Group, ui->gb_weight, weight.isUsed},
        {F::Check, ui->chb_w_hand_is_error, weight.handModIfError},
        {F::ComboText, ui->cb_print_drive, printer.nameDriver},
        {F::Line, ui->le_ip_printer, printer.ip},
        {F::Spin, ui->sp_ip_port_printer, printer.ipPort},
        {F::ComboText, ui->cb_print_name_port, printer.namePortPrint},
        {F::ComboIndex, ui->cb_print_databit, printer.dataBit, 5},
        {F::ComboNumber, ui->cb_print_baud, printer.baud},
        {F::ComboIndex, ui->cb_print_stopbit, printer.stopBit, 1},
        {F::Spin, ui->sp_print_papwidth, printer.paperWidth},
        {F::Spin, ui->sp_print_font, printer.font},
        {F::RadioPair, ui->rb_ident_shtrihcod, kassa.identify, 0, ui->rb_ident_log_pas},
        {F::Check, ui->chb_en_cash, cashAllowed},
        {F::Check, ui->chb_en_card, kassa.enablePaymentCard},
        {F::Check, ui->chb_en_cert, kassa.enablePaymentCert},
        {F::Check, ui->chb_en_bonus, kassa.enablePaymentBonus},
        {F::Line, ui->le_local_nameBD, mysqlLocal.nameBase},
        {F::Line, ui->le_local_login, mysqlLocal.login},
        {F::Line, ui->le_locla_pass, mysqlLocal.password},
        {F::ComboText, ui->cb_local_driver, mysqlLocal.driver},
        {F::Line, ui->le_local_ip, mysqlLocal.ip},
        {F::Spin, ui->sp_local_port, mysqlLocal.port},
        {F::Line, ui->le_priority_ip, mysqlGlobal.priorytyIp},
        {F::Spin, ui->sp_prioryty_port, mysqlGlobal.priorytyPort},
        {F::Seconds, ui->spd_toprioryty, mysqlGlobal.timeoutPrioryty},
        {F::Line, ui->le_rezerv_ip, mysqlGlobal.rezervIp},
        {F::Spin, ui->sp_rezerv_port, mysqlGlobal.rezervPort},
        {F::Seconds, ui->spd_torezerv, mysqlGlobal.timeoutRezerv},
        {F::Line, ui->le_global_login, mysqlGlobal.login},
        {F::Line, ui->le_global_pass, mysqlGlobal.password},
        {F::Line, ui->le_global_nameBD, mysqlGlobal.nameBase},
        {F::ComboText, ui->cb_global_driver, mysqlGlobal.driver},
        {F::Line, ui->le_path_language, iface.pathLanguage},
        {F::Check, ui->cb_isfullscreen, iface.fullScreenMode},
    };
}

// Deletes the field table before the form whose widgets it points to, and resets both pointers to
// null.
void qsetting::destroyForm()
{
    delete fields;
    fields = nullptr;
    delete ui;
    ui = nullptr;
}

// Centres the dialog on the primary screen when there is one, and fills every list of choices.
// addItems appends, so calling this a second time would list each item twice.
void qsetting::fillLists()
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    ui->cb_weight_type->addItems(getListDriver(scratch, "weight"));
    ui->cb_weight_port->addItems(getListComPort(scratch));
    ui->cb_weight_baud->addItems(getListBaud(scratch));
    WLOG(LOG_DEBUG, "qsetting::getListFollow");
    ui->cb_wfolowcontr->addItems({tr("Немає"), tr("Апратний") + " (RTS/CTS)", tr("Програмний") + " (XON/XOFF)"});
    WLOG(LOG_DEBUG, "qsetting::getListParity");
    ui->cb_wparity->addItems({"NoParity", "Even parity", "Odd parity", "Space parity", "Mark parity"});
    // The scale and the printer share the data-bit and stop-bit lists, so the ComboIndex offsets
    // of 5 and 1 hold for both.
    const QStringList stopBits{"1", "2", "1,5"};
    const QStringList dataBits{"5", "6", "7", "8"};
    WLOG(LOG_DEBUG, "qsetting::getListStopBit");
    ui->cb_wstopbit->addItems(stopBits);
    WLOG(LOG_DEBUG, "qsetting::getListDataBit");
    ui->cb_wdatabit->addItems(dataBits);
    // Selects 8 data bits as the default before any value is filled.
    ui->cb_wdatabit->setCurrentText("8");
    ui->cb_print_drive->addItems(getListDriver(scratch, "printer"));
    ui->cb_print_baud->addItems(getListBaud(scratch));
    WLOG(LOG_DEBUG, "qsetting::getListDataBit");
    ui->cb_print_databit->addItems(dataBits);
    WLOG(LOG_DEBUG, "qsetting::getListStopBit");
    ui->cb_print_stopbit->addItems(stopBits);
    // Qt's SQL driver names, which the ComboText driver fields select by text.
    const QStringList sqlDrivers{"QDB2", "QIBASE", "QMYSQL", "QOCI", "QODBC", "QPSQL", "QSQLITE", "QSQLITE2", "QTDS"};
    ui->cb_local_driver->addItems(sqlDrivers);
    ui->cb_global_driver->addItems(sqlDrivers);
    // Cash is always allowed. The box stays hidden but is still bound to cashAllowed, which
    // WidgetsDataToVariables resets to true.
    ui->chb_en_cash->hide();
}

void qsetting::connectForm()
{
    connect(ui->pb_save, &QPushButton::clicked, this, &qsetting::save);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &qsetting::cancel);
    connect(ui->pb_path_language, &QPushButton::clicked, this, &qsetting::DialogPathLang);
    connect(ui->pb_wtest, &QPushButton::clicked, this, &qsetting::testweight);
    // Every change of the printer driver, whether made by the user or by filling the form, reloads
    // the printer page's layout.
    connect(ui->cb_print_drive, &QComboBox::currentTextChanged, this, &qsetting::LoadPropertyPrinter);
    connect(ui->pb_printNullChek, &QPushButton::clicked, this, &qsetting::PrintNullNoFiscalChek);
    connect(ui->pb_sendPos, &QPushButton::clicked, this, &qsetting::send_pos);
    // stateChanged runs the reload guard on every state change; chek_reload acts only when the box
    // becomes checked.
    connect(ui->chb_reload_tables, &QCheckBox::stateChanged, this, &qsetting::chek_reload);
}

// Asks for a user, checks the settings right in the local database, then fills the form and runs
// it modally. Returns 0 without showing the form when the prompt is cancelled or the right is
// forbidden. Otherwise the result is whatever save or cancel passed to done().
int qsetting::exec()
{
    WLOG(LOG_DEBUG, QString::fromUtf8("In qsetting::exec() Запит паролю доступу."));
    QString key, login, password;
    {
        // The prompt lives in its own scope; only its key, login and password are kept.
        QSelUser prompt(appDir, kassa.prefIdentify, parentWidget, kassa.identify, true);
        if (!prompt.exec()) {
            WLOG(LOG_DEBUG, QString::fromUtf8("In qsetting::exec() Відміна вводу паролю."));
            return 0;
        }
        key = prompt.key;
        login = prompt.login;
        password = prompt.password;
    }
    WLOG(LOG_DEBUG, QString::fromUtf8("In qsetting::exec() З'єднання з БД."));
    bool granted = true;
    viewOnly = false;
    {
        // Unreachable (a new till included): the form opens, or the till
        // could never be set up. With a database, QLoadedUser's fallback
        // rights apply only while the users cannot be read or are none.
        QSqlDatabase db;
        if (QSyncBase::connectLocalBD(log, db, "setting", this, this)) {
            QLoadedUser user(log, this);
            WLOG(LOG_DEBUG, QString::fromUtf8("In qsetting::exec() З'авантаження прав доступу користувача з БД."));
            user.loadpermis(&db, key, login, password);
            WLOG(LOG_DEBUG, QString::fromUtf8("In qsetting::exec() Перевірка прав доступу до налаштувань."));
            // A view-only user is remembered for save, which then refuses; the form itself still
            // opens.
            viewOnly = user.permis[PERM_SETTINGS] == PL_VIEW_ONLY;
            if (user.permis[PERM_SETTINGS] == PL_FORBIDDEN) {
                granted = false;
                const QString refused = tr("У доступі відмовлено!");
                WLOG(LOG_WARNING, "In qsetting::exec() " + refused);
                QQestion::question(this, tr("Попередження!"), refused, true);
                WLOG(LOG_WARNING, refused);
            }
            WLOG(LOG_DEBUG, QString::fromUtf8("In qsetting::exec() Закриваємо з'єднання з БД."));
            db.close();
        }
    }
    WLOG(LOG_DEBUG, "In qsetting::exec() QSqlDatabase::removeDatabase(setting);");
    // Called after the scope above has destroyed the QSqlDatabase handle, because Qt warns when a
    // connection is removed while a handle to it still exists.
    QSqlDatabase::removeDatabase("setting");
    if (!granted)
        return 0;
    WLOG(LOG_DEBUG, QString::fromUtf8("In qsetting::exec() Доступ дозволено."));
    // The form is filled on every call and only after access is granted, so each opening shows the
    // current stored values.
    fillForm();
    return QDialog::exec();
}

// Runs with the settings mutex held, so the sync worker's locked accessors wait until the form has
// been filled.
void qsetting::fillForm()
{
    QMutexLocker lock(&mutex);
    // An id that is already set stays locked until the chord in keyPressEvent unlocks it. Id 0, a
    // new till, can be typed straight away.
    if (kassa.idkass != 0)
        ui->sp_idkass->setEnabled(false);
    {
        // Unticking must not run the reload guard.
        QSignalBlocker quiet(ui->chb_reload_tables);
        ui->chb_reload_tables->setChecked(false);
    }
    // The layout is set before the fields are filled, so the printer's port list exists when its
    // ComboText field selects the stored name. With no stored driver, the combo's current driver
    // is used.
    LoadPropertyPrinter(printer.nameDriver.isEmpty() ? ui->cb_print_drive->currentText() : printer.nameDriver);
    for (const Field &f : *fields)
        f.fill();
    // The spin box holds an int, so an id above 2147483647 is shown as 2147483647. The field table
    // never touches the id.
    ui->sp_idkass->setValue(static_cast<int>(qMin<unsigned int>(kassa.idkass, 2147483647u)));
}

void qsetting::WidgetsDataToVariables()
{
    WLOG(LOG_DEBUG, "In qsetting::WidgetsDataToVariables()");
    QMutexLocker lock(&mutex);
    // The driver change is only logged here; the take loop below stores the new name.
    if (ui->cb_weight_type->currentText() != weight.nameDriver)
        WLOG(LOG_DEBUG, QString::fromUtf8("Зміна драйвера ваги з ") + weight.nameDriver + QString::fromUtf8(" на ")
                            + ui->cb_weight_type->currentText());
    for (const Field &f : *fields)
        f.take();
    // The hidden cash box could have been taken as unchecked; cash stays allowed whatever the box
    // showed.
    cashAllowed = true;
}

// Refuses view-only users and a form with none of cash, card or certificate ticked. A changed id
// or a ticked reload box asks for confirmation and ends with 2 and resync set. Otherwise the
// values are written and the dialog ends with 1.
void qsetting::save()
{
    WLOG(LOG_DEBUG, "In qsetting::save()");
    if (viewOnly) {
        const QString refused = tr("У доступі відмовлено!");
        WLOG(LOG_WARNING, "In qsetting::save() " + refused);
        QQestion::question(this, tr("Попередження!"), refused, true);
        return;
    }
    if (!ui->chb_en_cash->isChecked() && !ui->chb_en_card->isChecked() && !ui->chb_en_cert->isChecked()) {
        const QString text = tr("Виберіть хоча б одну форму оплати!");
        WLOG(LOG_WARNING, "In qsetting::save() " + text);
        QQestion::question(this, tr("Попередження"), text, true);
        WLOG(LOG_WARNING, text);
        return;
    }
    // idkass() takes the mutex itself, which is why it is called here with no lock held; the mutex
    // is not recursive.
    const unsigned int newId = static_cast<unsigned int>(ui->sp_idkass->value());
    if (newId != idkass() || ui->chb_reload_tables->isChecked()) {
        const QString question = tr(kResyncQuestion);
        if (!QQestion::question(this, tr("Ви впевнені?"), question, false)) {
            WLOG(LOG_WARNING, "In qsetting::save() " + question + QString::fromUtf8(" натиснуто НІ"));
            return;
        }
        WLOG(LOG_WARNING, "In qsetting::save() " + question + QString::fromUtf8(" натиснуто ТАК"));
        // The form is taken before the id is set and the file is written, so ZUV.ini holds the new
        // id together with the other values.
        WidgetsDataToVariables();
        setIdkass(newId);
        WriteSetting(settingsPath);
        // Read by the start-up synchronisation after exec returns 2.
        resync = true;
        done(2);
        return;
    }
    WidgetsDataToVariables();
    WriteSetting(settingsPath);
    done(1);
}

void qsetting::cancel()
{
    WLOG(LOG_DEBUG, "In qsetting::cancel()");
    done(0);
}

// True when the local database opened and holds no unsent document; shows
// why not otherwise. The connection "isNotSend" is removed in every case.
bool qsetting::localUnsentFree(const char *where)
{
    // Refusal is the default; only a count of zero unsent documents sets this to true.
    bool free = false;
    {
        QSqlDatabase db;
        // When the open fails, db.lastError holds the reason, and the message box shows it through
        // SqlRun::words.
        if (!QSyncBase::connectLocalBD(log, db, "isNotSend", this, this)) {
            WLOG(LOG_CRITICAL, QString::fromUtf8(where) + tr(kLocalDbError) + " " + db.lastError().text());
            QMessageBox::critical(this, tr(kLocalDbError), SqlRun::words(db.lastError()), QMessageBox::Ok);
        } else {
            // A failed count (-1) refuses as well: nothing unsent is proven.
            free = QSyncBase::isNotSend(log, db, this) == 0;
            if (!free) {
                WLOG(LOG_WARNING, QString::fromUtf8(where) + tr(kUnsent));
                QMessageBox::warning(this, tr("Попередження"), tr(kUnsent), QMessageBox::Ok);
            }
            db.close();
        }
    }
    // Called outside the scope, so no handle to "isNotSend" remains when the connection is
    // removed.
    QSqlDatabase::removeDatabase("isNotSend");
    return free;
}

// Ticking the reload box is allowed only while nothing is unsent. Otherwise the box is unticked
// again, which re-enters this slot with Unchecked and returns at once.
void qsetting::chek_reload(int state)
{
    WLOG(LOG_DEBUG, "qsetting::chek_reload.");
    if (state != Qt::Checked)
        return;
    if (!localUnsentFree("qsetting::chek_reload. "))
        ui->chb_reload_tables->setChecked(false);
}

void qsetting::keyPressEvent(QKeyEvent *event)
{
    // No key reaches QDialog: Escape does not close, Enter presses nothing.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() != kChordKey || mods != kChordModifiers)
        return;
    WLOG(LOG_DEBUG, "qsetting::keyPressEvent Ctrl+Alt+Shift+K");
    // The id may change only when no unsent data would be lost.
    if (!localUnsentFree("In qsetting::keyPressEvent "))
        return;
    if (QMessageBox::question(this, tr("Ви впевнені?"),
                              tr("Зміна ідентифікатора каси призведе до повного\nочищення даних, та повної синхронізації!"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    WLOG(LOG_WARNING, QString::fromUtf8("Зміна ідентифікатора каси призведе до повного очищення даних, та повної "
                                        "синхронізації натиснуто ТАК"));
    // This only unlocks the box. save stores the new id: it sees that the id differs from the
    // stored one and asks the resynchronisation question.
    ui->sp_idkass->setEnabled(true);
}

void qsetting::closeEvent(QCloseEvent *event)
{
    WLOG(LOG_DEBUG, "qsetting::closeEvent(QCloseEvent *event)");
    if (event->type() == QEvent::Close)
        WLOG(LOG_DEBUG, "In setting::closeEvent. if type()==QCloseEvent::Close");
    // Every close is accepted as it comes; QDialog's own close handling is not run.
    event->accept();
}

void qsetting::DialogPathLang()
{
    WLOG(LOG_DEBUG, "In setting::DialogPathLang()");
    // The file dialog starts at the current language file's path or, when there is none, in the
    // program folder.
    const QString start = iface.pathLanguage.isEmpty() ? appDir : iface.pathLanguage;
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Вибрати файл мови."), start, tr("Файл перекладу (*.qm)"));
    // An empty path means the file dialog was cancelled; the value and the line edit stay as they
    // were.
    if (path.isEmpty())
        return;
    // The value changes at once, not on save. A later cancel leaves the new path in memory, though
    // the file is not written.
    iface.pathLanguage = path;
    ui->le_path_language->setText(path);
}
