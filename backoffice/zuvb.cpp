#include "zuvb.h"
#include "ownfiles.h"
#include "reports/qreports.h"
#include "cashdrive/qcashdrive.h"
#include "cashdrive/qimportclient.h"
#include "ui_zuvb.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextCursor>
#include <QtConcurrent/QtConcurrentRun>

#include "permissions.h"
#include "dbcharset.h"
#include "qsqlrun.h"
#include "qchangpass.h"
#include "qloadeduser.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qseluser.h"
#include "qupdatebd.h"
#include "setting/setting.h"
#include "contragent/qcontragent.h"
#include "managment/qmanagment.h"
#include "setting/qcomands.h"
#include "setting/qpremisgroup.h"
#include "tab_table/qtablebase.h"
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
    log = new QLogger(folder + QDir::separator() + OwnFiles::kOfficeLog, true, QLogger::LOG_DEBUG, this);
    SqlRun::setLog(log);
    // Shown in the message panel, where the office's other warnings stay.
    if (!log->openFailure().isEmpty())
        ZUV_POST(this, MSG_WARNING, log->openFailure());

    m_mutexClose.acquire();
    m_mutexTask.acquire();
    m_mutexLogin.acquire();

    set = new setting(folder, this);
    updater = new QUpdater(set->transferMode ? QUpdater::Passive : QUpdater::Active, this);

    connect(ui->settings, &QAction::triggered, this, &ZUVb::s_setting);
    connect(ui->changpass, &QAction::triggered, this, &ZUVb::changpass);
    connect(ui->premis_group, &QAction::triggered, this, &ZUVb::premisgroup);
    connect(ui->comands, &QAction::triggered, this, &ZUVb::comands);

    if (QScreen *scr = screen()) {
        const QRect area = scr->availableGeometry();
        move(area.center() - rect().center());
    }

    user = new QLoadedUser(log, this);
    EnableButton(false);

    // The default connection is added here, on the GUI thread that uses it
    // for the rest of the run (Qt ties a connection to the thread that adds
    // it); the connection task sets it up and opens it.
    db = QSqlDatabase::addDatabase(set->dbDriver);
    future = QtConcurrent::run([this]() { return ConnectToDatabase(db, set, this); });

    // Section controllers (QTableBase, QContragent, QManagment, QReports) are
    // created here, each with the tab widget, &db, the user and the window.
    tableBase = new QTableBase(ui->tabWidget, &db, set, user, this);
    connect(tableBase, qOverload<bool, bool>(&QTableBase::visible), this, &ZUVb::visible);
    // Each catalogue tab's menu entry, from the table of tabs.
    for (int k = 0; k < QTableBase::TabKindCount; ++k) {
        const QTableBase::TabEntry &e = QTableBase::entry(QTableBase::TabKind(k));
        if (auto *action = findChild<QAction *>(QLatin1String(e.action)))
            connect(action, &QAction::triggered, tableBase, e.slot);
    }
    contragent = new QContragent(ui->tabWidget, &db, set, user, this);
    connect(contragent, &QContragent::visible, this, [this](bool vis) { visible(vis); });
    managment = new QManagment(ui->tabWidget, &db, user, this);
    connect(managment, &QManagment::visible, this, [this](bool vis) { visible(vis); });
    // Each page's menu entry, from the management section's table of pages;
    // never while the connection task still uses the connection.
    for (int p = 0; p < QManagment::PageCount; ++p) {
        const QManagment::PageEntry &e = QManagment::entry(QManagment::Page(p));
        if (auto *action = findChild<QAction *>(QLatin1String(e.action)))
            // By the page, not its slot: GCC 12 with UBSan miscompiles a closure
            // that holds a member-function pointer (its `this` reads null).
            connect(action, &QAction::triggered, managment, [this, page = e.page] {
                if (dbReady)
                    managment->open(page);
            });
    }
    // The import and the table creation check their permission themselves.
    connect(ui->mt_importBD, &QAction::triggered, tableBase, [this] { tableBase->importBD(); });
    // Never while the connection task still uses the connection.
    connect(ui->mc_users, &QAction::triggered, contragent, [this] {
        if (dbReady)
            contragent->users();
    });
    reports = new QReports(ui->tabWidget, &db, set, user, this);
    connect(reports, &QReports::visible, this, &ZUVb::visible);
    connect(ui->mz_cheks, &QAction::triggered, reports, &QReports::ChekViewer);
    connect(ui->mz_zzvit, &QAction::triggered, reports, &QReports::ZReports);
    connect(ui->mz_art_zvit, &QAction::triggered, reports, &QReports::ArtReports);
    connect(ui->mz_StatisticOnLine, &QAction::triggered, reports, &QReports::StatOnLine);
    // Never while the connection task still uses the connection.
    connect(ui->mt_create_tables, &QAction::triggered, tableBase, [this] {
        if (dbReady)
            tableBase->CreateTables();
    });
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
    // A release fetched and waiting for the exit, and the one in place: in
    // the log and the message panel.
    connect(updater, &QUpdater::sigNotice, this, [this](const QString &str) {
        LogErrorZad(str);
        ZUV_POST(this, MSG_INFO, str);
    });

    setWindowTitle(titlePrefix + set->userAtBase + " ver: " + ZUVB_VERSION);

    if (setting::GetVersion(folder) != QStringLiteral(ZUVB_VERSION)) {
        ui->tabWidget->installEventFilter(this);
        setting::SetCurVersion(folder);
    }
}

ZUVb::~ZUVb()
{
    SqlRun::setLog(nullptr);
    // Destroyed without a close: let the connection task end first.
    finishTask();
    // The sections' tabs and controllers and the logged-in user are deleted
    // here, in that order, once they exist.
    delete tableBase;
    tableBase = nullptr;
    delete contragent;
    contragent = nullptr;
    delete managment;
    managment = nullptr;
    delete reports;
    reports = nullptr;
    delete user;
    user = nullptr;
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

// Runs on a pool thread for the whole life of the window. The window's
// widgets are changed only through queued calls; the connection is used by
// one thread at a time: here until the change stamps are prepared, then by
// the GUI thread, whose menus are enabled only from that point on.
bool ZUVb::ConnectToDatabase(QSqlDatabase &db, setting *set, ZUVb *receiver)
{
    ZUV_POST(receiver, MSG_INFO,
             tr("Підключення до бази даних на host:port  ") + set->dbIp + ":" + QString::number(set->dbPort));
    db.setDatabaseName(set->dbName);
    db.setHostName(set->dbIp);
    db.setPort(set->dbPort);
    db.setUserName(set->dbLogin);
    db.setPassword(set->dbPwd);
    if (set->dbDriver == QLatin1String("QMYSQL"))
        db.setConnectOptions(set->dbOptions());

    QString openError;
    if (!DbCharset::open(db, &openError)) {
        // A server without the chain's database: say how one is made.
        if (db.lastError().nativeErrorCode() == QLatin1String("1049"))
            openError += "\n" + tr("Бази даних \"%1\" на сервері немає. Створіть її (README, розділ "
                                    "\"A new chain\": build/tools/zuv-devdb --new) і запустіть програму знову.")
                                     .arg(set->dbName);
        // Nothing was written: the same start goes through once the server has a connection free.
        if (SqlRun::isNoConnection(db.lastError()))
            openError += "\n" + tr("Запустіть програму знову, коли на сервері звільняться з'єднання.");
        ZUV_POST(receiver, MSG_CRITICAL, tr("Помилка з'єднання з БД. ") + "\n" + openError);
        QMetaObject::invokeMethod(receiver, [receiver] { receiver->menusAfterFailure(); }, Qt::QueuedConnection);
        receiver->m_mutexClose.acquire();
        receiver->m_mutexClose.release();
        receiver->releaseLogin();
        receiver->m_mutexTask.release();
        return false;
    }

    ZUV_POST(receiver, MSG_INFO, tr("Зєднання з БД всановлено."));
    QCoreApplication::postEvent(receiver, new QEvent(QEvent::Type(EVT_LOGIN_REQUEST)));
    receiver->m_mutexLogin.acquire();
    receiver->m_mutexLogin.release();

    // A window that closes before the login skips straight to the end.
    if (!receiver->closing) {
        bool hasTracking;
        {
            QSqlQuery query(db);
            hasTracking = query.exec("SELECT name FROM " + QUpdateBD::m_NameTable + " LIMIT 1");
        }
        // A database without the change tracking is a new one: its schema
        // is made as the setup tool makes it, whoever logged in.
        if (!hasTracking && receiver->tableBase)
            receiver->tableBase->createSchema();
        QUpdateBD::create_tmp(db, receiver);
        QMetaObject::invokeMethod(receiver, [receiver] { receiver->menusAfterConnect(); }, Qt::QueuedConnection);
        // With automatic update on, the signed update is fetched while the user works.
        if (set->isAutoUpdate && receiver->updater) {
            QUpdater::Settings u;
            u.ftp.host = set->updHost;
            u.ftp.port = set->updPort;
            u.ftp.user = set->updLogin;
            u.ftp.password = set->updPwd;
            u.ftp.timeoutMs = qBound(1000, set->updTimeoutMs, 600000);
            u.publicKey = set->updPublicKey.toLatin1();
            u.folder = set->updFolder;
            receiver->updater->setSettings(u);
            receiver->updater->start();
        }
    }

    receiver->m_mutexClose.acquire();
    db.close();
    receiver->m_mutexClose.release();
    receiver->m_mutexTask.release();
    return true;
}

void ZUVb::releaseLogin()
{
    if (!loginReleased.exchange(true))
        m_mutexLogin.release();
}

void ZUVb::finishTask()
{
    if (taskFinished)
        return;
    taskFinished = true;
    closing = true;
    // A task still waiting for the login must not wait for ever.
    releaseLogin();
    m_mutexClose.release();
    // No cancel: a task still queued in the pool would then never run and
    // never give m_mutexTask back.
    future.waitForFinished();
    m_mutexTask.acquire();
    m_mutexTask.release();
}

// The login hand-over, on the GUI thread.
void ZUVb::loginRequest()
{
    if (closing) {
        releaseLogin();
        return;
    }
    // A lookup the server could not answer for want of connections (told)
    // is asked for again: the login may go through once one is free.
    for (;;) {
        QSelUser dlg(appFolder(), set->prefIdentify, this, false, false);
        if (dlg.exec() == 0 || closing)
            break;
        user->loadpermis(&db, dlg.login, dlg.password);
        if (!user->noConnection) {
            setWindowTitle(windowTitle() + "     " + tr("Користувач") + ": " + dlg.login);
            break;
        }
    }
    releaseLogin();
}

void ZUVb::menusAfterConnect()
{
    if (closing)
        return;
    dbReady = true;
    ui->menu_service->setEnabled(true);
    EnableButton(true);
}

// Without a connection only the settings are offered, to correct it.
void ZUVb::menusAfterFailure()
{
    if (closing)
        return;
    connectFailed = true;
    ui->menu_service->setEnabled(true);
    ui->menu_service->menuAction()->setVisible(true);
    ui->settings->setVisible(true);
    ui->settings->setEnabled(true);
    ui->premis_group->setVisible(false);
    ui->changpass->setVisible(false);
    ui->comands->setVisible(false);
}

bool ZUVb::mayWrite(int permission)
{
    if (user && permission >= 0 && permission < PERMISSION_COUNT && user->permis[permission] == PL_FULL)
        return true;
    ZUV_POST(this, MSG_WARNING, tr("У доступі відмовлено!"));
    return false;
}

void ZUVb::EnableButton(bool enable)
{
    const QList<QMenu *> menus{ui->menu_tables, ui->menu_contragent, ui->menu_managament,
                               ui->menu_zvits,  ui->menuCashDrive,   ui->menu_service};
    if (enable && (!user || user->permis[PERM_BACKOFFICE] == PL_FORBIDDEN)) {
        ZUV_POST(this, MSG_CRITICAL, tr("У вас немає доступу до бекофісу."));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        eventFilter(panelViewport, &press);
        enable = false;
    }
    if (!enable) {
        for (QMenu *m : menus)
            m->menuAction()->setVisible(false);
    } else {
        auto has = [this](int id) { return user->permis[id] != PL_FORBIDDEN; };
        auto anyOf = [&has](std::initializer_list<int> ids) {
            for (int id : ids)
                if (has(id))
                    return true;
            return false;
        };
        // Each menu: shown when any of its permissions is held, then its
        // entries one by one; a hidden menu's entries are left alone.
        struct Entry {
            QAction *action;
            int permission;
        };
        auto setMenu = [&](QMenu *menu, bool shown, std::initializer_list<Entry> entries) {
            menu->menuAction()->setVisible(shown);
            if (!shown)
                return;
            for (const Entry &e : entries)
                e.action->setVisible(has(e.permission));
        };
        // 25 and 27 do not count for the tables menu.
        const bool tablesShown = anyOf({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 28});
        setMenu(ui->menu_tables, tablesShown,
                {{ui->mt_create_tables, PERM_CREATE_TABLES}, {ui->mt_importBD, PERM_IMPORT_DB}});
        for (int k = 0; tablesShown && k < QTableBase::TabKindCount; ++k) {
            const QTableBase::TabEntry &e = QTableBase::entry(QTableBase::TabKind(k));
            auto *action = findChild<QAction *>(QLatin1String(e.action));
            if (action && e.offer == QTableBase::OfferByPermission)
                action->setVisible(has(e.permission));
        }
        setMenu(ui->menu_contragent, has(PERM_TAB_USERS), {});
        setMenu(ui->menu_managament, anyOf({70, 71, 72, 73}),
                {{ui->man_goods, PERM_MAN_GOODS}, {ui->man_saleadmiss, PERM_MAN_SALE},
                 {ui->man_action, PERM_MAN_ACTION}, {ui->man_finance, PERM_MAN_FINANCE}});
        setMenu(ui->menu_zvits, anyOf({100, 101, 102, 103}),
                {{ui->mz_cheks, PERM_REP_CHEKS}, {ui->mz_zzvit, PERM_REP_ZZVIT},
                 {ui->mz_art_zvit, PERM_REP_ART}, {ui->mz_StatisticOnLine, PERM_REP_STATONLINE}});
        setMenu(ui->menuCashDrive, anyOf({220, 221}),
                {{ui->cashdrive, PERM_CASHDRIVE}, {ui->importcln, PERM_IMPORT_CLIENTS}});
        setMenu(ui->menu_service, anyOf({200, 201, 202, 203}),
                {{ui->settings, PERM_SETTINGS}, {ui->premis_group, PERM_EDIT_PERMIS_GROUPS},
                 {ui->changpass, PERM_CHANGE_OWN_PASS}, {ui->comands, PERM_COMANDS}});
    }
    // Never offered, though their permissions count for their menus.
    for (int k = 0; k < QTableBase::TabKindCount; ++k) {
        const QTableBase::TabEntry &e = QTableBase::entry(QTableBase::TabKind(k));
        if (e.offer == QTableBase::OfferNever)
            if (auto *action = findChild<QAction *>(QLatin1String(e.action)))
                action->setVisible(false);
    }
}

void ZUVb::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Delete) {
        if (tableBase)
            tableBase->DelRecord();
        return;
    }
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (e->key() == Qt::Key_F && mods == (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) {
        // Without permission 200 only while no user could be checked: no
        // connection, or the login's fallback rights (no users to check).
        const bool allowed = connectFailed || (user && user->permis[PERM_SETTINGS] != PL_FORBIDDEN);
        if (!allowed)
            return;
        if (QMessageBox::question(this, "Ви впевнені?", "Невірні налаштування\nможуть пошкодити дані в базі!",
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
            == QMessageBox::Yes) {
            ui->menu_service->menuAction()->setVisible(true);
            ui->settings->setVisible(true);
            // The menu's other entries only by their own permissions.
            ui->premis_group->setVisible(!connectFailed && user->permis[PERM_EDIT_PERMIS_GROUPS] != PL_FORBIDDEN);
            ui->changpass->setVisible(!connectFailed && user->permis[PERM_CHANGE_OWN_PASS] != PL_FORBIDDEN);
            ui->comands->setVisible(!connectFailed && user->permis[PERM_COMANDS] != PL_FORBIDDEN);
        }
        return;
    }
    e->ignore();
}

bool ZUVb::event(QEvent *e)
{
    if (e->type() == QEvent::Type(EVT_LOGIN_REQUEST)) {
        loginRequest();
        return true;
    }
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
        // Appended at the end: setting the whole text anew cost the length
        // of all the panel holds for every message.
        const QTextCharFormat format = panel.currentCharFormat();
        QTextCursor end(panel.document());
        end.movePosition(QTextCursor::End);
        end.insertText("\n\n" + text, format);
        // The whole panel takes the colour of the newest message.
        if (format != panelFormat) {
            QTextCursor all(panel.document());
            all.select(QTextCursor::Document);
            all.setCharFormat(format);
        }
        ++countMsg;
    }
    panelFormat = panel.currentCharFormat();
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
    if (!taskFinished) {
        finishTask();
        if (updater)
            updater->stop();
    }
    e->accept();
}

void ZUVb::s_setting()
{
    // A hidden entry guards nothing: a checked user without permission 200
    // gets no settings. Without a checked user (no connection, fallback
    // rights) they stay open and writable, or a broken connection could
    // never be mended.
    if (!connectFailed && (!user || user->permis[PERM_SETTINGS] == PL_FORBIDDEN)) {
        ZUV_POST(this, MSG_WARNING, tr("У доступі відмовлено!"));
        return;
    }
    set->viewOnly = !connectFailed && user && user->permis[PERM_SETTINGS] == PL_VIEW_ONLY;
    set->exec();
}

// Tabs of the window's own: each is created on first use by its section's code.
void ZUVb::cashdrive()
{
    if (!dbReady)
        return;
    if (!cashDriveTab) {
        cashDriveTab = new QCashDrive(user, this, set, ui->tabWidget);
        ui->tabWidget->addTab(cashDriveTab, tr("Автодозвін"));
    }
    ui->tabWidget->setCurrentWidget(cashDriveTab);
}

void ZUVb::importclient()
{
    if (!dbReady)
        return;
    if (!importClientTab) {
        // the tab only imports
        if (!mayWrite(PERM_IMPORT_CLIENTS))
            return;
        importClientTab = new QImportClient(set, this, ui->tabWidget, user);
        ui->tabWidget->addTab(importClientTab, tr("Імпорт клієнтів"));
    }
    ui->tabWidget->setCurrentWidget(importClientTab);
}

void ZUVb::premisgroup()
{
    // Only once the connection task has handed the connection over.
    if (!dbReady)
        return;
    if (!premisGroupTab) {
        premisGroupTab = new QPremisGroup(&db, user, this, ui->tabWidget);
        // The own permission group's shop groups count at once: a group just
        // ticked is offered in the shop dialog without a restart.
        connect(premisGroupTab, &QPremisGroup::saved, this, [this](const QString &idGPrem) {
            if (user && idGPrem == user->idGPrem)
                user->reloadLists(&db);
        });
        ui->tabWidget->addTab(premisGroupTab, tr("Групи доступу"));
    }
    ui->tabWidget->setCurrentWidget(premisGroupTab);
}

void ZUVb::comands()
{
    // Only once the connection task has handed the connection over.
    if (!dbReady)
        return;
    if (!comandsTab) {
        comandsTab = new QComands(&db, user, this, set, ui->tabWidget);
        ui->tabWidget->addTab(comandsTab, tr("Команди"));
    }
    ui->tabWidget->setCurrentWidget(comandsTab);
}

void ZUVb::changpass()
{
    // Only once the connection task has handed the connection over.
    if (!dbReady || !user || !mayWrite(PERM_CHANGE_OWN_PASS))
        return;
    QChangPass dlg(user, &db, this, this);
    dlg.exec();
}

void ZUVb::closetab(int index)
{
    if (tableBase && tableBase->closetab(index))
        return;
    if (contragent && contragent->closetab(index))
        return;
    if (managment && managment->closetab(index))
        return;
    if (reports && reports->closetab(index))
        return;
    QWidget *tab = ui->tabWidget->widget(index);
    // The window's own tabs; an exchange or import is stopped first.
    if (tab && tab == cashDriveTab) {
        cashDriveTab->stop();
        ui->tabWidget->removeTab(index);
        cashDriveTab->deleteLater();
        cashDriveTab = nullptr;
        return;
    }
    if (tab && tab == importClientTab) {
        importClientTab->stop();
        ui->tabWidget->removeTab(index);
        importClientTab->deleteLater();
        importClientTab = nullptr;
        return;
    }
    if (tab && tab == premisGroupTab) {
        ui->tabWidget->removeTab(index);
        premisGroupTab->deleteLater();
        premisGroupTab = nullptr;
        return;
    }
    if (tab && tab == comandsTab) {
        ui->tabWidget->removeTab(index);
        comandsTab->deleteLater();
        comandsTab = nullptr;
        return;
    }
    // The sections (QTableBase, QContragent, QManagment, QReports) and the
    // window's own tabs are asked here in turn; a tab nobody claims stays.
}

void ZUVb::changetab(int index)
{
    QWidget *tab = ui->tabWidget->widget(index);
    if (tab && tab == comandsTab) {
        visible(user && user->permis[PERM_COMANDS] == PL_FULL, false);
        return;
    }
    if (managment && managment->changetab(index))
        return;
    if (contragent && contragent->ChangeTab(index))
        return;
    if (tableBase && tableBase->ChangeTab(index))
        return;
    if (reports && reports->changetab(index))
        return;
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
    if (tableBase && tableBase->AddRecord())
        return;
    if (contragent && contragent->AddRecord())
        return;
    if (comandsTab && ui->tabWidget->currentWidget() == comandsTab && mayWrite(PERM_COMANDS))
        comandsTab->AddRecord();
}

void ZUVb::edit()
{
    if (tableBase && tableBase->EditRecord())
        return;
    if (contragent && contragent->EditRecord())
        return;
    if (comandsTab && ui->tabWidget->currentWidget() == comandsTab && mayWrite(PERM_COMANDS))
        comandsTab->EditRecord(QModelIndex());
}

void ZUVb::dell()
{
    if (tableBase && tableBase->DelRecord())
        return;
    if (contragent && contragent->DelRecord())
        return;
    if (comandsTab && ui->tabWidget->currentWidget() == comandsTab)
        comandsTab->DelRecord();
}

QString ZUVb::withCsvSuffix(const QString &name)
{
    return name.isEmpty() || !QFileInfo(name).suffix().isEmpty() ? name : name + ".csv";
}

// A name typed without a suffix gets ".csv".
void ZUVb::exportCsv(const QString &code)
{
    const QString name = withCsvSuffix(QFileDialog::getSaveFileName(this, tr("Зберегти файл"), "", "csv (*.csv)"));
    if (name.isEmpty())
        return;
    if (tableBase && tableBase->export_to_csv(code, name))
        return;
    if (reports)
        reports->export_to_csv(code, name);
}

void ZUVb::export_to_csv()
{
    exportCsv("");
}

void ZUVb::export_to_csvCP1251()
{
    exportCsv("cp1251");
}

// A cancelled dialog hands on an empty name: the import then ends at once.
void ZUVb::import_csv()
{
    const QString name = QFileDialog::getOpenFileName(this, tr("Відкрити"), "", "csv (*.csv)");
    if (tableBase)
        tableBase->import_csv("", name);
}

void ZUVb::import_csv_cp1251()
{
    const QString name = QFileDialog::getOpenFileName(this, tr("Відкрити"), "", "csv (*.csv)");
    if (tableBase)
        tableBase->import_csv("Windows-1251", name);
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
