#include "zuvb.h"
#include "ui_zuvb.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include "qlogger.h"
#include "qmessevent.h"
#include "setting/setting.h"
#include "updater/qupdater.h"
#include "zuvbversion.h"

ZUVb::ZUVb(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::ZUVb)
{
    ui->setupUi(this);
    titlePrefix = "ZUVb  База:";

    panel.setObjectName("messagePanel");
    panel.setMaximumHeight(oneLineHeight());
    panel.setReadOnly(true);
    ui->LayStatBar->addWidget(&panel);
    panelViewport = panel.viewport();
    panelViewport->installEventFilter(this);

    ui->menu_service->setEnabled(false);
    visible(false, false);
    countMsg = 0;
    user = nullptr;
    comandsTab = nullptr;

    const QString folder = appFolder();
    log = new QLogger(folder + QDir::separator() + "zuvb.log", true, QLogger::LOG_DEBUG, this);

    m_mutexClose.acquire();
    m_mutexTask.acquire();
    m_mutexLogin.acquire();

    set = new setting(folder, this);
    updater = new QUpdater(set->transferMode ? QUpdater::Passive : QUpdater::Active, this);

    connect(ui->settings, &QAction::triggered, this, &ZUVb::s_setting);
    connect(ui->changpass, &QAction::triggered, this, &ZUVb::changpass);
    connect(ui->premis_group, &QAction::triggered, this, &ZUVb::premisgroup);

    if (QScreen *scr = screen()) {
        const QRect area = scr->availableGeometry();
        move(area.center() - rect().center());
    }

    // The logged-in user (QLoadedUser) is created here once it exists.
    EnableButton(false);

    future = QtConcurrent::run([this]() { return ConnectToDatabase(db, set, this); });

    // Section controllers (QTableBase, QContragent, QManagment, QReports) are
    // created here, each with the tab widget, &db, the user and the window.
    cashDriveTab = nullptr;
    importClientTab = nullptr;
    premisGroupTab = nullptr;

    // The window's own menu slots; the sections connect theirs when they are created.
    connect(ui->add, &QAction::triggered, this, &ZUVb::add);
    connect(ui->edit, &QAction::triggered, this, &ZUVb::edit);
    connect(ui->del, &QAction::triggered, this, &ZUVb::dell);
    connect(ui->export_to_csv_UTF8, &QAction::triggered, this, &ZUVb::export_to_csv);
    connect(ui->export_to_csv_cp1251, &QAction::triggered, this, &ZUVb::export_to_csvCP1251);
    connect(ui->import_csv_UTF8, &QAction::triggered, this, &ZUVb::import_csv);
    connect(ui->import_csv_cp1251, &QAction::triggered, this, &ZUVb::import_csv_cp1251);
    connect(ui->about, &QAction::triggered, this, &ZUVb::about);
    connect(ui->cashdrive, &QAction::triggered, this, &ZUVb::cashdrive);
    connect(ui->importcln, &QAction::triggered, this, &ZUVb::importclient);
    connect(ui->tabWidget, &QTabWidget::tabCloseRequested, this, &ZUVb::closetab);
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &ZUVb::changetab);
    connect(updater, &QUpdater::sigLog, this, &ZUVb::LogErrorZad);
    connect(updater, &QUpdater::sigError, this, &ZUVb::LogErrorZad);

    setWindowTitle(titlePrefix + set->userAtBase + " ver: " + ZUVB_VERSION);

    if (setting::GetVersion(folder) != QStringLiteral(ZUVB_VERSION)) {
        ui->tabWidget->installEventFilter(this);
        setting::SetCurVersion(folder);
    }
}

ZUVb::~ZUVb()
{
    // Destroyed without a close: let the connection task end first.
    if (future.isStarted() && !future.isFinished()) {
        m_mutexClose.release();
        future.waitForFinished();
    }
    // The sections' tabs and controllers and the logged-in user are deleted
    // here, in that order, once they exist.
    delete set;
    set = nullptr;
    delete log;
    log = nullptr;
    delete ui;
}

QString ZUVb::appFolder()
{
    return QCoreApplication::applicationDirPath();
}

int ZUVb::oneLineHeight() const
{
    return fontMetrics().height() + 10;
}

bool ZUVb::ConnectToDatabase(QSqlDatabase &db, setting *set, ZUVb *receiver)
{
    Q_UNUSED(db)
    Q_UNUSED(set)
    // The connection, the login hand-over and the schema check come here.
    // Until then the task keeps only its side of the closing protocol.
    receiver->m_mutexClose.acquire();
    receiver->m_mutexClose.release();
    receiver->m_mutexLogin.release();
    receiver->m_mutexTask.release();
    return false;
}

void ZUVb::EnableButton(bool enable)
{
    if (!enable) {
        for (QMenu *m : {ui->menu_tables, ui->menu_contragent, ui->menu_managament, ui->menu_zvits,
                         ui->menuCashDrive, ui->menu_service})
            m->menuAction()->setVisible(false);
    }
    // enable true (the menus from the user's permissions) comes with the login.
    for (QAction *a : {ui->mt_z_zvits, ui->mt_type_cheks, ui->mt_cheks, ui->mt_goods_shops, ui->man_saleadmiss})
        a->setVisible(false);
}

bool ZUVb::event(QEvent *e)
{
    if (e->type() == QMessEvent::EventType) {
        auto *m = static_cast<QMessEvent *>(e);
        showMessage(int(m->level), m->place, m->text);
        return true;
    }
    return QMainWindow::event(e);
}

void ZUVb::showMessage(int level, const QString &place, const QString &text)
{
    if (level < 0 || level > QMessEvent::MSG_PLAIN)
        return;
    qDebug().noquote() << place << text;
    if (level == QMessEvent::MSG_CRITICAL) {
        QMessageBox::critical(this, place, text, QMessageBox::Ok);
        return;
    }
    if (level == QMessEvent::MSG_DEBUG)
        return;
    if (level == QMessEvent::MSG_WARNING)
        panel.setTextBackgroundColor(QColor(255, 250, 0, 130));
    else if (level == QMessEvent::MSG_INFO)
        panel.setTextBackgroundColor(QColor(30, 255, 0, 130));

    const int limit = set ? set->countMsg : 100;
    if (countMsg > limit) {
        panel.setPlainText(text);
        countMsg = 0;
    } else {
        panel.setPlainText(panel.toPlainText() + "\n\n" + text);
        ++countMsg;
    }
    panel.moveCursor(QTextCursor::End);
}

bool ZUVb::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == panelViewport) {
        switch (e->type()) {
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
                panel.clear();
                return true;
            }
            return false;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(e)->button() == Qt::RightButton) {
                if (panel.maximumHeight() == oneLineHeight())
                    panel.setMaximumHeight(ui->centralWidget->height());
                else
                    panel.setMaximumHeight(oneLineHeight());
                panel.moveCursor(QTextCursor::End);
            }
            return true;
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
        }
    }
    if (watched == ui->tabWidget && e->type() == QEvent::Paint) {
        ui->tabWidget->removeEventFilter(this);
        QCoreApplication::sendEvent(ui->tabWidget, e);
        ui->tabWidget->installEventFilter(this);
        QPainter p(ui->tabWidget);
        QFont f;
        f.setPixelSize(32);
        p.setFont(f);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawText(ui->tabWidget->rect(), Qt::AlignCenter,
                   QString("ПРОГРАМА ОНОВЛЕНА\nДО ВЕРСІЇ\n") + ZUVB_VERSION);
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

void ZUVb::closeEvent(QCloseEvent *e)
{
    if (ui->tabWidget->count() > 0) {
        QMessageBox::information(this, "Попередження.", "Перед виходом, закрийте всі вкладки!", QMessageBox::Ok);
        e->ignore();
        return;
    }
    m_mutexClose.release();
    future.cancel();
    future.waitForFinished();
    m_mutexTask.acquire();
    m_mutexTask.release();
    if (updater)
        updater->stop();
    e->accept();
}

void ZUVb::s_setting()
{
    set->exec();
}

// Tabs of the window's own: each is created on first use by its section's code.
void ZUVb::cashdrive()
{
}

void ZUVb::importclient()
{
}

void ZUVb::premisgroup()
{
}

void ZUVb::comands()
{
}

void ZUVb::changpass()
{
    // The own-password dialog comes with the login.
}

void ZUVb::closetab(int index)
{
    Q_UNUSED(index)
    // The sections (QTableBase, QContragent, QManagment, QReports) and the
    // window's own tabs are asked here in turn; a tab nobody claims stays.
}

void ZUVb::changetab(int index)
{
    Q_UNUSED(index)
    // The sections are asked here in turn; a tab nobody claims, or none,
    // offers no editing.
    visible(false, false);
}

void ZUVb::visible(bool vis, bool expo)
{
    ui->add->setEnabled(vis);
    ui->edit->setEnabled(vis);
    ui->del->setEnabled(vis);
    ui->menu_export->setEnabled(vis || expo);
    ui->menu_import->setEnabled(vis);
}

// Add, edit, delete and the CSV transfers go to the section of the current
// tab; with no section present there is nothing to do.
void ZUVb::add()
{
}

void ZUVb::edit()
{
}

void ZUVb::dell()
{
}

void ZUVb::export_to_csv()
{
}

void ZUVb::export_to_csvCP1251()
{
}

void ZUVb::import_csv()
{
}

void ZUVb::import_csv_cp1251()
{
}

void ZUVb::about()
{
    QMessageBox::information(this, tr("Версія."),
                             tr("Версія:") + " " + ZUVB_VERSION + "\n" + tr("Розробник:") + " " + "ZUV"
                                 + "\n" + tr("Зібрано у версії Qt ") + QT_VERSION_STR,
                             QMessageBox::Ok);
}

void ZUVb::LogErrorZad(QString str)
{
    if (log)
        ZUV_LOG(log, QLogger::LOG_INFO, str);
}
