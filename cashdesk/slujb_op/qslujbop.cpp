/*
 * Runs the service window. exec connects the local database, loads the cashier's permissions and
 * checks the shop, then shows the buttons the cashier holds at full level and enables them from
 * the shift and period-cycle state. Each operation's slot checks its permission again, disables
 * every button with EnableBooton(false) while it works and restores them with EnableBooton(true);
 * some slots then change single buttons or call EnablePeriod. Sub-dialogs run on named connections
 * of their own, removed once the dialog is destroyed, and a closed Z-report or a finished period
 * emits send.
 */
#include "qslujbop.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopWidget>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <climits>

#include "base/qsyncbase.h"
#include "qloadeduser.h"
#include "qlogger.h"
#include "qmanfinance.h"
#include "qmessevent.h"
#include "qqestion.h"
#include "slujb_op/servicesession.h"
#include "qseluser.h"
#include "qsetting.h"
#include "fixedpoint.h"
#include "slujb_op/period/qcloseperiod.h"
#include "slujb_op/period/qopenperiod.h"
#include "slujb_op/qadmission.h"
#include "slujb_op/qcashinout.h"
#include "slujb_op/qzopen.h"
#include "technics/qprint.h"
#include "ui_qslujbop.h"

namespace {

// The buttons a cashier may be shown, their keys and permissions.
struct Operation {
    // Looked up with findChild, so it must match the button's object name in the form.
    const char *button;
    int key;
    PermissionId permission;
};
// Only these nine buttons can be shown; pb_man_finance and pb_cheks_viewer are hidden in exec and
// never shown again. Each entry also fixes which key clicks which button.
constexpr Operation kOperations[] = {
    {"pb_x_report", Qt::Key_1, PERM_F_XREPORT},       {"pb_z_report", Qt::Key_2, PERM_F_ZREPORT},
    {"pb_art_report", Qt::Key_3, PERM_REP_ART},       {"pb_in_cash", Qt::Key_4, PERM_F_CASH_IN},
    {"pb_out_cash", Qt::Key_5, PERM_F_CASH_OUT},      {"pb_open_zzvit", Qt::Key_6, PERM_F_OPEN_SHIFT},
    {"pb_open_period", Qt::Key_7, PERM_F_OPEN_PERIOD}, {"pb_close_period", Qt::Key_8, PERM_F_CLOSE_PERIOD},
    {"pb_admission", Qt::Key_9, PERM_F_ADMISSION},
};

// Shown and logged when a shift lookup or a Z-report close fails.
const char kBadShift[] = "id звіту дорівнює UINT_MAX";

} // namespace

QSlujbOp::QSlujbOp(QLogger *log, qsetting *settings, QWidget *parent)
    : QDialog(parent), ui(new Ui::QSlujbOp), log(log), settings(settings), receiver(parent)
{
    ui->setupUi(this);
    setWindowTitle(tr("Службові операції"));
    connect(ui->pb_x_report, &QPushButton::clicked, this, &QSlujbOp::XReport1);
    connect(ui->pb_z_report, &QPushButton::clicked, this, &QSlujbOp::ZReport1);
    connect(ui->pb_art_report, &QPushButton::clicked, this, &QSlujbOp::ArtReport);
    connect(ui->pb_in_cash, &QPushButton::clicked, this, &QSlujbOp::InCash);
    connect(ui->pb_out_cash, &QPushButton::clicked, this, &QSlujbOp::OutCash);
    connect(ui->pb_open_zzvit, &QPushButton::clicked, this, &QSlujbOp::OpenZZvit);
    connect(ui->pb_open_period, &QPushButton::clicked, this, &QSlujbOp::OpenPeriod);
    connect(ui->pb_close_period, &QPushButton::clicked, this, &QSlujbOp::ClosePeriod);
    connect(ui->pb_admission, &QPushButton::clicked, this, &QSlujbOp::Admission);
    connect(ui->pb_man_finance, &QPushButton::clicked, this, &QSlujbOp::ManFinance);
    connect(ui->pb_cheks_viewer, &QPushButton::clicked, this, &QSlujbOp::CheksViewer);
    connect(ui->pb_close, &QPushButton::clicked, this, &QDialog::close);
    // The printer is deleted in the destructor; the cashier object belongs to this dialog.
    print = new QPrint(log, settings, parent);
    user = new QLoadedUser(log, this);
}

QSlujbOp::~QSlujbOp()
{
    // The handle is dropped after closing so the window keeps no copy of its connection.
    db.close();
    db = QSqlDatabase();
    delete print;
    delete ui;
}

QList<QPushButton *> QSlujbOp::buttons() const
{
    // Every button, the close button included; EnableBooton saves and restores their states by
    // object name.
    return {ui->pb_x_report,    ui->pb_z_report,     ui->pb_art_report,   ui->pb_in_cash,
            ui->pb_out_cash,    ui->pb_open_zzvit,   ui->pb_open_period,  ui->pb_close_period,
            ui->pb_admission,   ui->pb_man_finance,  ui->pb_cheks_viewer, ui->pb_close};
}

void QSlujbOp::box(const QString &title, const QString &text, QWidget *parent)
{
    // Boxes default to this window as their parent.
    QQestion::question(parent ? parent : this, title, text, true);
}

int QSlujbOp::exec(QString connectionName, QSelUser *login)
{
    if (!QSyncBase::connectLocalBD(log, db, connectionName, settings, receiver))
        return 0;
    user->loadpermis(&db, login->key, login->login, login->password);
    QString idShop, idGroup;
    QSyncBase::getIdShopGroup(log, db, idShop, idGroup, QString::number(settings->idkass()), receiver);
    // A cashier refused for this till's shop gets no buttons, and the window is not shown.
    if (!user->isPermissionForShop(idShop, idGroup)) {
        ZUV_LOG(log, QLogger::LOG_WARNING, tr("У доступі відмовлено!") + " [" + idGroup + "/" + idShop + "]");
        // A cashier found but of another shop is told so; nobody found is plainly refused.
        box(tr("Попередження!"),
            user->idUser > 0 ? tr("У доступі відмовлено!") + "\n" + QSyncBase::notOfTillShop(db, idShop)
                             : tr("У доступі відмовлено!"),
            receiver);
        return 0;
    }
    // Everything but close is hidden first, so a cashier sees only the operations held at full
    // level.
    for (QPushButton *b : buttons())
        if (b != ui->pb_close)
            b->hide();
    // The period buttons start disabled; EnablePeriod enables the one the current day allows.
    ui->pb_open_period->setEnabled(false);
    ui->pb_close_period->setEnabled(false);
    for (const Operation &op : kOperations)
        if (user->permis[op.permission] == PL_FULL)
            findChild<QPushButton *>(QLatin1String(op.button))->show();
    EnablePeriod();

    setWindowModality(Qt::WindowModal);
    // Full-screen mode takes the whole desktop's size and drops the frame.
    if (settings->iface.fullScreenMode) {
        setFixedSize(QApplication::desktop()->geometry().size());
        setWindowFlags(Qt::FramelessWindowHint);
        setWindowState(Qt::WindowFullScreen);
        showFullScreen();
    }
    activateWindow();
    setFocus();
    return QDialog::exec();
}

void QSlujbOp::EnablePeriod()
{
    const int count = QSyncBase::getCountDayCycle(log, db, receiver);
    // A cycle shorter than two days has no periods, so both period buttons are hidden.
    if (count < 2) {
        ui->pb_open_period->hide();
        ui->pb_close_period->hide();
    }
    const int shift = QSyncBase::isZOpen(log, db, receiver);
    // isZOpen gives 0 with no open shift, a negative value on failure and the shift id otherwise;
    // without a shift there is nothing for a Z-report to close.
    if (shift == 0) {
        ui->pb_z_report->setEnabled(false);
        return;
    }
    // With a shift open, a second one cannot be opened; a failed lookup also disables opening and
    // settles nothing about periods.
    ui->pb_open_zzvit->setEnabled(false);
    if (shift < 0 || count < 2)
        return;
    // The cycle's first day allows opening a period and its last day closing one: with seven days,
    // day 1 enables open and day 7 enables close, and the days between leave both as they were.
    const int day = QSyncBase::getCurDayCycle(log, db, unsigned(shift), receiver);
    if (day == 1) {
        ui->pb_close_period->setEnabled(false);
        ui->pb_open_period->setEnabled(true);
    } else if (day == count) {
        ui->pb_close_period->setEnabled(true);
        ui->pb_open_period->setEnabled(false);
    }
}

void QSlujbOp::EnableBooton(bool restore)
{
    // A false call records each button's enabled state under its object name and disables it; a
    // true call puts the state back, and a name never recorded comes back disabled. Calls must
    // pair, since two false calls in a row would record every button as disabled, and a setEnabled
    // made between a pair is undone by the restore unless enableState is changed too, as OpenZZvit
    // does.
    for (QPushButton *b : buttons()) {
        if (restore) {
            b->setEnabled(enableState.value(b->objectName(), false));
        } else {
            enableState[b->objectName()] = b->isEnabled();
            b->setEnabled(false);
        }
    }
}

void QSlujbOp::XReport1()
{
    // A hidden button guards nothing: the report asks for its own permission.
    if (!ServiceSession::allowed(user, PERM_F_XREPORT, log, receiver))
        return;
    EnableBooton(false);
    // A negative shift means the lookup failed; otherwise the X-report is printed for that shift
    // id at the current time.
    const int shift = QSyncBase::isZOpen(log, db, receiver);
    if (shift < 0) {
        box(tr("Помилка!"), QString::fromUtf8(kBadShift));
        ZUV_LOG(log, QLogger::LOG_CRITICAL, QString::fromUtf8(kBadShift));
    } else {
        print->printXReport(db, unsigned(shift), QDateTime::currentDateTime(), false);
    }
    EnableBooton(true);
}

void QSlujbOp::ZReport1()
{
    // Each operation checks its own permission (a hidden button guards
    // nothing); its dialog checks again where it writes.
    if (!ServiceSession::allowed(user, PERM_F_ZREPORT, log, receiver))
        return;
    EnableBooton(false);
    const QString ask = tr("Ви дійсно бажаєте виконати Z-звіт?");
    ZUV_LOG(log, QLogger::LOG_WARNING, ask);
    if (!QQestion::question(this, tr("Ви впевненні"), ask, false)) {
        ZUV_LOG(log, QLogger::LOG_WARNING, ask + tr(" натиснули НІ!"));
        EnableBooton(true);
        return;
    }
    ZUV_LOG(log, QLogger::LOG_WARNING, ask + tr(" натиснули ТАК!"));
    // closZZvit returns 0 when no shift was open, UINT_MAX on failure and the closed report's id
    // otherwise.
    const unsigned int id = QSyncBase::closZZvit(log, db, user, *print, receiver);
    // The buttons are restored before the outcome is handled, so the states set on success are not
    // overwritten.
    EnableBooton(true);
    if (id == 0) {
        const QString text = tr("Зміна не відкрита!");
        box(QMessEvent::makePlace(__FILE__, __LINE__), text);
        ZUV_LOG(log, QLogger::LOG_WARNING, text);
    } else if (id == UINT_MAX) {
        box(tr("Помилка!"), QString::fromUtf8(kBadShift));
        ZUV_LOG(log, QLogger::LOG_CRITICAL, QString::fromUtf8(kBadShift));
    } else {
        ui->pb_open_zzvit->setEnabled(true);
        ui->pb_z_report->setEnabled(false);
        // The shift's Z goes up at once, and a shop the office moved the
        // till to is taken before the next shift opens.
        emit send();
    }
}

void QSlujbOp::ArtReport() {}

void QSlujbOp::CheksViewer() {}

void QSlujbOp::InCash()
{
    cash(true);
}

void QSlujbOp::OutCash()
{
    cash(false);
}

void QSlujbOp::cash(bool in)
{
    if (!ServiceSession::allowed(user, in ? PERM_F_CASH_IN : PERM_F_CASH_OUT, log, receiver))
        return;
    EnableBooton(false);
    const int shift = QSyncBase::isZOpen(log, db, receiver);
    // Zero and a failed lookup both read as no open shift.
    if (shift <= 0) {
        const QString text = tr("Зміна не відкрита");
        ZUV_LOG(log, QLogger::LOG_WARNING, text);
        box(tr("Попередження"), text, receiver);
        EnableBooton(true);
        return;
    }
    int amount = 0;
    {
        // Scoped so the dialog is destroyed before the message is posted and the buttons come
        // back.
        QCashInOut dialog(log, db, in, settings, user, print, receiver);
        amount = dialog.exec();
    }
    // A non-zero result is the recorded amount in kopecks, shown formatted as money.
    if (amount != 0)
        ZUV_POST(receiver, QMessEvent::MSG_INFO,
                 (in ? tr("Службове внесення успішно.\nНа суму: ") : tr("Службова видача успішно.\nНа суму: "))
                     + Fixed::money(amount) + tr(" грн."));
    EnableBooton(true);
}

void QSlujbOp::OpenZZvit()
{
    if (!ServiceSession::allowed(user, PERM_F_OPEN_SHIFT, log, receiver))
        return;
    EnableBooton(false);
    // A cycle shorter than two days always opens on day 1; otherwise QZOpen picks the day on its
    // own connection, and 0 means cancelled or refused.
    int day = 1;
    if (QSyncBase::getCountDayCycle(log, db, receiver) >= 2) {
        QZOpen dialog(log, tr("Відкриття зміни."), tr("Виберіть день періоду."), settings, receiver, this);
        day = dialog.exec(QStringLiteral("zopen"));
    }
    if (day != 0) {
        // A 0 from setZOpen leaves the buttons as they were.
        const unsigned int id = QSyncBase::setZOpen(log, db, day, user->idUser, receiver);
        if (id != 0) {
            ui->pb_open_zzvit->setEnabled(false);
            ui->pb_z_report->setEnabled(true);
            // Also written to enableState, because the restore just below would otherwise bring
            // back the state saved before the shift opened.
            enableState[ui->pb_z_report->objectName()] = true;
        }
    }
    EnableBooton(true);
    // Run after the restore, EnablePeriod disables opening again now that a shift exists and sets
    // the period buttons for the new day.
    EnablePeriod();
    // QZOpen was destroyed with its block, so its connection is no longer in use here.
    QSqlDatabase::removeDatabase(QStringLiteral("zopen"));
}

void QSlujbOp::ManFinance()
{
    EnableBooton(false);
    const QString name = QStringLiteral("MANFINANCE");
    {
        // The global connection, the dialog and the widget all live in this block, so nothing uses
        // the connection when it is removed by name below.
        QSqlDatabase global;
        if (QSyncBase::connectGlobalBD(log, global, name, settings, receiver)) {
            QDialog dialog(this);
            auto *layout = new QVBoxLayout(&dialog);
            layout->addWidget(new QManFinance(&global, user, receiver, &dialog));
            auto *close = new QPushButton(tr("Закрити"), &dialog);
            layout->addWidget(close);
            connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
            if (settings->iface.fullScreenMode)
                dialog.setWindowState(Qt::WindowFullScreen);
            dialog.exec();
        }
        global.close();
    }
    QSqlDatabase::removeDatabase(name);
    EnableBooton(true);
}

void QSlujbOp::periodDone(int result, const QString &text)
{
    // A 0 from a period dialog means nothing was done, so no signal is emitted and no message
    // shown.
    if (result == 0)
        return;
    emit send();
    box(tr("Інформація"), text, receiver);
    ZUV_LOG(log, QLogger::LOG_INFO, text);
}

void QSlujbOp::OpenPeriod()
{
    if (!ServiceSession::allowed(user, PERM_F_OPEN_PERIOD, log, receiver))
        return;
    EnableBooton(false);
    periodDone(runOpenPeriod(), tr("Період відкрито успішно.\nЗапущена синхронізація з сервером!"));
    EnableBooton(true);
}

void QSlujbOp::ClosePeriod()
{
    if (!ServiceSession::allowed(user, PERM_F_CLOSE_PERIOD, log, receiver))
        return;
    EnableBooton(false);
    periodDone(runClosePeriod(), tr("Період закрито успішно.\nЗапущена синхронізація з сервером!"));
    EnableBooton(true);
}

void QSlujbOp::Admission()
{
    if (!ServiceSession::allowed(user, PERM_F_ADMISSION, log, receiver))
        return;
    EnableBooton(false);
    runAdmission();
    EnableBooton(true);
    setFocus();
}

void QSlujbOp::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace) {
        // Only EnableBooton(false) disables the X-report button, so Backspace cannot close the
        // window while an operation runs.
        if (ui->pb_x_report->isEnabled())
            close();
        return;
    }
    // Keys 1-9 click their button only when it is shown and enabled. Every other key is consumed
    // here, Escape included, so the window closes only through Backspace or the close button.
    for (const Operation &op : kOperations) {
        if (event->key() != op.key)
            continue;
        auto *b = findChild<QPushButton *>(QLatin1String(op.button));
        if (!b->isHidden() && b->isEnabled())
            b->click();
        return;
    }
}

namespace {

// A period or admission dialog on a connection of its own, removed after it.
template <class Dialog>
int runOn(const QString &connection, QLogger *log, const QSqlDatabase &db, qsetting *settings, QLoadedUser *user,
          QWidget *receiver, QWidget *parent)
{
    // The dialog lives in its own block so it is destroyed, and its connection released, before
    // removeDatabase; its exec result is returned.
    int result = 0;
    {
        Dialog dialog(log, db, settings, user, receiver, parent);
        result = dialog.exec(connection);
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

} // namespace

int QSlujbOp::runOpenPeriod()
{
    // Each dialog gets a connection name of its own, apart from the window's db.
    return runOn<QOpenPeriod>(QStringLiteral("OPENP"), log, db, settings, user, receiver, this);
}

int QSlujbOp::runClosePeriod()
{
    return runOn<QClosePeriod>(QStringLiteral("PCLOSE"), log, db, settings, user, receiver, this);
}

int QSlujbOp::runAdmission()
{
    return runOn<QAdmission>(QStringLiteral("ADMISS"), log, db, settings, user, receiver, this);
}
