/*
 * Popup login dialog with two modes. In one, the user types a login and password; these can be
 * remembered in the settings file, with the password encrypted through a library in the
 * application folder. In the other, the user types or scans a single identifier. ok() checks the
 * visible field, then saves or clears the remembered login. It accepts an identifier of 13
 * characters whose first three match the prefix and whose last is the check digit of the first
 * twelve, keeping the last ten. It also accepts one of up to nine characters, kept as it is. The
 * dialog closes only through ok() or canc().
 */
#include "qseluser.h"
#include "ui_qseluser.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLibrary>
#include <QSettings>
#include "ownfiles.h"

#include "qqestion.h"

namespace {

typedef QString (*CryptFn)(QString);

// The password library of the application folder; both functions or none.
struct Cloak {
    CryptFn encrypt = nullptr;
    CryptFn decrypt = nullptr;
    bool present() const { return encrypt && decrypt; }
};

Cloak loadCloak(const QString &dir)
{
    Cloak c;
    QLibrary lib(dir + "/libcloak");
    if (!lib.load())
        return c;
    c.encrypt = reinterpret_cast<CryptFn>(lib.resolve("mcrypt"));
    c.decrypt = reinterpret_cast<CryptFn>(lib.resolve("mucrypt"));
    if (!c.present())
        c = Cloak();
    return c; // stays loaded: QLibrary does not unload on destruction
}

// Under X11 the numeric keypad's Delete key.
constexpr quint32 keypadDeleteScanCode = 91;

} // namespace

QSelUser::QSelUser(QString dir, QString pref, QWidget *parent, bool identify, bool keepPopup)
    : QDialog(parent, Qt::Popup), ui(new Ui::QSelUser), isIdentify(identify), isClose(false)
{
    ui->setupUi(this);
    setWindowTitle(tr("Введіть дані користувача"));
    // Without keepPopup, the popup flag is replaced by the splash-screen flag.
    if (!keepPopup)
        setWindowFlags(Qt::SplashScreen);
    appDir = dir;
    pathIni = dir + "/" + OwnFiles::kSettings;
    prefIdentify = pref;
    // The remembered login is read before the focus choice below, which depends on it.
    readlogin();

    if (isIdentify) {
        ui->lb_login->hide();
        ui->le_user->hide();
        ui->lb_pass->hide();
        ui->le_pass->hide();
        ui->cb_save->hide();
        ui->le_identify->setFocus();
    } else {
        ui->lb_identify->hide();
        ui->le_identify->hide();
        if (!ui->le_user->text().isEmpty()) {
            ui->le_pass->setFocus();
            // With a login remembered, the next thing to type is the password.
            ui->cb_save->setChecked(true);
        } else {
            ui->le_user->setFocus();
        }
    }

    connect(ui->pb_cancel, &QPushButton::clicked, this, &QSelUser::canc);
    connect(ui->pb_ok, &QPushButton::clicked, this, &QSelUser::ok);

    ui->le_user->installEventFilter(this);
    ui->le_pass->installEventFilter(this);
    ui->le_identify->installEventFilter(this);
    ui->pb_cancel->installEventFilter(this);
    ui->pb_ok->installEventFilter(this);
}

QSelUser::~QSelUser()
{
    delete ui;
}

int QSelUser::exec()
{
    setWindowModality(Qt::WindowModal);
    return QDialog::exec();
}

QChar QSelUser::CSEAN13(QString code)
{
    int sum = 0;
    for (int i = 0; i < 12; ++i) {
        // Missing or non-digit characters count as 0. Digits at even positions weigh 1 and at odd
        // positions 3. For example, 123456789012 gives 26 + 3*22 = 92.
        const QChar c = i < code.size() ? code.at(i) : QChar('0');
        const int d = (c >= QChar('0') && c <= QChar('9')) ? c.unicode() - '0' : 0;
        sum += (i % 2 == 0) ? d : 3 * d;
    }
    // For a sum of 92, the check digit is (10-2)%10 = 8. The outer %10 turns a remainder of 0 into
    // 0 instead of 10.
    const int check = (10 - sum % 10) % 10;
    return QChar('0' + check);
}

void QSelUser::readlogin()
{
    QSettings ini(pathIni, QSettings::IniFormat);
    ini.beginGroup("DEFLOGIN");
    ui->le_user->setText(ini.value("LOGIN", QString()).toString());
    const QString stored = ini.value("PASS", QString()).toString();
    ini.endGroup();
    if (stored.isEmpty())
        return;
    // Without the password library only the login is remembered.
    const Cloak cloak = loadCloak(appDir);
    if (!cloak.present())
        return;
    // A value that does not decrypt (written in clear, altered, another key)
    // is no password: the field stays empty.
    const QString clear = cloak.decrypt(stored);
    // Only a null result counts as a failed decryption.
    if (!clear.isNull())
        ui->le_pass->setText(clear);
}

void QSelUser::savelogin()
{
    // Without the library, stored stays empty and no password is kept.
    QString stored;
    const Cloak cloak = loadCloak(appDir);
    if (cloak.present()) {
        stored = cloak.encrypt(ui->le_pass->text());
        if (stored.isNull()) // no key: never write the password in clear
            stored = QString("");
    }
    QSettings ini(pathIni, QSettings::IniFormat);
    ini.beginGroup("DEFLOGIN");
    ini.setValue("LOGIN", ui->le_user->text());
    ini.setValue("PASS", stored);
    ini.endGroup();
    ini.sync();
}

void QSelUser::clrsavinglogin()
{
    QSettings ini(pathIni, QSettings::IniFormat);
    ini.beginGroup("DEFLOGIN");
    ini.setValue("LOGIN", QString(""));
    ini.setValue("PASS", QString(""));
    ini.endGroup();
    ini.sync();
}

void QSelUser::refuse(const QString &titleSuffix, const QString &text)
{
    QQestion::question(this, tr("Попередження") + titleSuffix, text, true);
}

void QSelUser::ok()
{
    // Only the visible field is required, and which one is visible depends on the mode.
    if (ui->le_user->isVisibleTo(this) && ui->le_user->text().isEmpty()) {
        refuse(QString(), tr("Імя користувача не може бути пустим"));
        return;
    }
    if (ui->le_identify->isVisibleTo(this) && ui->le_identify->text().isEmpty()) {
        refuse(QString(), tr("Імя користувача не може бути пустим"));
        return;
    }

    // The remembered login is saved or cleared before the identifier checks, so it changes even
    // when the identifier is refused.
    if (ui->cb_save->isChecked())
        savelogin();
    else
        clrsavinglogin();

    if (ui->le_identify->isVisibleTo(this)) {
        const QString t = ui->le_identify->text();
        if (t.size() == 13) {
            if (t.left(3) != prefIdentify) {
                refuse(" error prefics", tr("Невірний ідентифікатор"));
                return;
            }
            if (CSEAN13(t.left(12)) != t.at(12)) {
                refuse(" error rcr", tr("Невірний ідентифікатор"));
                return;
            }
            key = t.mid(3);
        } else if (t.size() <= 9) {
            key = t;
        } else {
            refuse(" >9", tr("Невірний ідентифікатор"));
            return;
        }
    } else {
        login = ui->le_user->text();
        password = ui->le_pass->text();
    }

    // Set before done() so that closeEvent accepts the close.
    isClose = true;
    done(1);
}

void QSelUser::canc()
{
    isClose = true;
    done(0);
}

bool QSelUser::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on the three text fields are handled here; all other events go to the base
    // filter.
    if (event->type() != QEvent::KeyPress
        || (watched != ui->le_user && watched != ui->le_pass && watched != ui->le_identify))
        return QDialog::eventFilter(watched, event);

    auto *ke = static_cast<QKeyEvent *>(event);
    const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
    if (watched == ui->le_user) {
        // Enter in the login field moves focus to the password instead of submitting.
        if (enter) {
            ui->le_pass->setFocus();
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }

    // The keypad Delete is told apart by its scan code, so a Backspace key code coming from it
    // clears the field instead of cancelling.
    const bool keypadDelete = ke->nativeScanCode() == keypadDeleteScanCode;
    if (enter) {
        ok();
        return true;
    }
    if (ke->key() == Qt::Key_Backspace && !keypadDelete) {
        // Backspace cancels only in identifier mode; in the password field it edits as usual.
        if (isIdentify) {
            canc();
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    // Delete clears the identifier field, whichever of the fields had focus.
    if (ke->key() == Qt::Key_Delete || keypadDelete) {
        ui->le_identify->clear();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void QSelUser::keyPressEvent(QKeyEvent *event)
{
    // No default button, no Escape: only the dialog's own buttons decide.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->ignore();
    else
        event->accept();
}

void QSelUser::closeEvent(QCloseEvent *event)
{
    // Every close is refused until ok() or canc() has set isClose.
    if (!isClose) {
        event->ignore();
        return;
    }
    event->accept();
}
