#include "zuvf.h"
#include "ui_zuvf.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QtConcurrent>

#include "base/globallink.h"
#include "base/pendingchek.h"
#include "base/qsyncbase.h"
#include "dbcharset.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qqestion.h"
#include "qsetting.h"
#include "qsqlrun.h"
#include "qseluser.h"
#include "sale/qcalccash.h"
#include "sale/qsale.h"
#include "slujb_op/qslujbop.h"
#include "tillstyle.h"

namespace {

const char kLampRed[] = "background-color: #FF3333";
const char kLampYellow[] = "background-color: #FFFF33";
const char kLampGreen[] = "background-color: #33FF33";
const char kFirstStart[] = "Перший запуск. Встановіть id каси.";
const char kConnectError[] = "Помилка з'єднання з БД. ";
// The lines of the status line.
constexpr int kStatusLines = 3;

void postPlain(QObject *receiver, ZuvfEvent type)
{
    QCoreApplication::postEvent(receiver, new QEvent(QEvent::Type(type)));
}

// Hands what a retried start-up synchronisation posts on to the window: a
// message box per retry while the server is away would stop the cashier.
class RetryRelay : public QObject
{
public:
    explicit RetryRelay(QObject *window) : QObject(window), m_window(window) {}

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QMessEvent::EventType) {
            const auto *m = static_cast<QMessEvent *>(e);
            QMessEvent::post(m_window, m->place, m->text,
                             m->level == QMessEvent::MSG_CRITICAL ? QMessEvent::MSG_WARNING : m->level);
            return true;
        }
        if (e->type() > QEvent::User && e->type() <= QEvent::MaxUser) {
            QCoreApplication::postEvent(m_window, new QEvent(e->type()));
            return true;
        }
        return QObject::event(e);
    }

private:
    QObject *m_window;
};

} // namespace

#define WLOG(kind, text) ZUV_LOG(m_log, QLogger::kind, QString(text))

ZUVf::ZUVf(QWidget *parent, const QString &appDir)
    : QMainWindow(parent), ui(new Ui::ZUVf),
      m_appDir(appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir)
{
    ui->setupUi(this);
    TillStyle::apply(this);
    ui->lb_version->setText(QStringLiteral("3. 0. 0. 13"));
    ui->lb_version->setFont(QFont(font().family(), 12, QFont::Black, false));
    // The status line fits the window, never the window the status: a long
    // message is wrapped to the column's width and shows its first lines.
    ui->lb_statbar->setWordWrap(true);
    ui->lb_statbar->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui->lb_statbar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    ui->lb_statbar->setFixedHeight(ui->lb_statbar->fontMetrics().lineSpacing() * kStatusLines);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move((r.left() + r.right()) / 2 - (width() - 1) / 2, (r.top() + r.bottom()) / 2 - (height() - 1) / 2);
    }

    m_log = new QLogger(qsetting::LogFileGetPath(m_appDir), qsetting::LogFileGetIsAppend(),
                        qsetting::LogFileGetLevel(), this);
    // A till without its log loses what support reads after a lost
    // register reply: the cashier is told once, as a box once the window runs.
    if (!m_log->openFailure().isEmpty())
        ZUV_POST(this, MSG_CRITICAL, m_log->openFailure());
    SqlRun::setLog(m_log);
    m_set = new qsetting(m_log, m_appDir, this);
    // Every journal writer of this till leaves a pending receipt's number alone.
    zuvjournal::pending::setTillPath(zuvjournal::pending::path(m_set), m_set->idkass());
    m_retryRelay = new RetryRelay(this);
    m_calc = new QCalcCash(m_set, this);

    connect(ui->pb_sale, &QPushButton::clicked, this, &ZUVf::sale);
    connect(ui->pb_slujb_op, &QPushButton::clicked, this, &ZUVf::slujb_op);
    connect(ui->pb_setting, &QPushButton::clicked, this, &ZUVf::setting);
    connect(ui->pb_exit, &QPushButton::clicked, this, &ZUVf::close);
    connect(ui->pb_calc, &QPushButton::clicked, this, &ZUVf::calc);
    connect(ui->pb_send, &QPushButton::clicked, this, &ZUVf::SignSend);

    setLamp(LampRed);
    for (QWidget *w : {static_cast<QWidget *>(ui->pb_exit), static_cast<QWidget *>(ui->pb_sale),
                       static_cast<QWidget *>(ui->pb_slujb_op), static_cast<QWidget *>(ui->pb_setting),
                       static_cast<QWidget *>(ui->pb_calc)})
        w->installEventFilter(this);

    m_restart = false;
    m_runFlag.lock();
    m_runFlagHeld = true;

    if (m_set->idkass() != 0) {
        WLOG(LOG_DEBUG, "In ZUVf::ZUVf запуск потоку синхронізації.");
        startWorker(true);
    }
}

ZUVf::~ZUVf()
{
    WLOG(LOG_DEBUG, "In ZUVf::~ZUVf");
    // The worker uses the log writer and the settings store: let it finish
    // before they go with the children.
    if (m_future.isRunning()) {
        releaseRunFlag();
        wakeSender(true);
        // Waits on the global server end after the grace: no wait here
        // depends on the server.
        zuvlink::cutAfter(zuvlink::bounds().closeGraceMs);
    }
    joinWorker();
    if (m_dbSetup.tryLock())
        m_dbSetup.unlock();
    releaseRunFlag();
    delete ui;
    // The settings store logs as it goes: it goes before the log writer.
    delete m_set;
    m_set = nullptr;
    SqlRun::setLog(nullptr);
    delete m_log;
    m_log = nullptr;
}

void ZUVf::startWorker(bool tillStart)
{
    // The sessions of a new worker are not cut by the close of an earlier one.
    zuvlink::clearCut();
    m_closing = false;
    m_future = QtConcurrent::run([this, tillStart] {
        Sync(m_set, this, &m_dbSetup, &m_runFlag, tillStart);
        std::lock_guard<std::mutex> last(m_wakeMutex); // see joinWorker
    });
}

void ZUVf::joinWorker()
{
    m_future.waitForFinished();
    // The future hands over through atomics inside Qt that thread checkers
    // do not see. Taking the lock the worker took last orders all it did
    // before what comes next here (members torn down, tables dropped).
    std::lock_guard<std::mutex> seen(m_wakeMutex);
}

void ZUVf::releaseRunFlag()
{
    if (m_runFlagHeld) {
        m_runFlagHeld = false;
        m_runFlag.unlock();
    }
}

void ZUVf::setLamp(LampColour colour)
{
    const char *style = colour == LampGreen ? kLampGreen : colour == LampYellow ? kLampYellow : kLampRed;
    ui->lb_syncstatus->setStyleSheet(QString::fromLatin1(style));
}

void ZUVf::setSaleButtonsEnabled(bool enable)
{
    ui->pb_sale->setEnabled(enable);
    ui->pb_slujb_op->setEnabled(enable);
}

void ZUVf::setEnableBootoms(bool enable)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->pb_exit), static_cast<QWidget *>(ui->pb_sale),
                       static_cast<QWidget *>(ui->pb_send), static_cast<QWidget *>(ui->pb_setting),
                       static_cast<QWidget *>(ui->pb_slujb_op), static_cast<QWidget *>(ui->pb_calc)}) {
        w->setEnabled(enable);
        w->setVisible(enable);
    }
    for (QWidget *w : {static_cast<QWidget *>(ui->lb_syncstatus), static_cast<QWidget *>(ui->lb_statbar_title),
                       static_cast<QWidget *>(ui->lb_statbar), static_cast<QWidget *>(ui->lb_version)})
        w->setVisible(enable);
    repaint();
}

void ZUVf::firstStart(const char *name)
{
    if (m_set->idkass() != 0)
        return;
    WLOG(LOG_INFO, QStringLiteral("In ZUVf::%1 %2").arg(QLatin1String(name), QString::fromUtf8(kFirstStart)));
    QQestion::question(this, QStringLiteral("Інформація"), QString::fromUtf8(kFirstStart), true);
    WLOG(LOG_INFO, QString::fromUtf8(kFirstStart));
    setting();
}

void ZUVf::show()
{
    WLOG(LOG_DEBUG, "In ZUVf::show");
    QMainWindow::show();
    firstStart("show");
}

void ZUVf::showFullScreen()
{
    WLOG(LOG_DEBUG, "In ZUVf::showFullScreen");
    QMainWindow::showFullScreen();
    firstStart("showFullScreen");
}

void ZUVf::sale()
{
    WLOG(LOG_DEBUG, "In ZUVf::sale");
    // A new operation: what the last one said is over.
    ui->lb_statbar->clear();
    setEnableBootoms(false);
    if (QSqlDatabase::contains(QStringLiteral("LSale"))) {
        WLOG(LOG_WARNING, "In ZUVf::sale Вікно продажу вже відкрито!");
        ZUV_POST(this, MSG_WARNING, tr("Вікно продажу вже відкрито!"));
        setEnableBootoms(true);
        return;
    }
    WLOG(LOG_DEBUG, "In ZUVf::sale запит паролю");
    auto *login = new QSelUser(m_appDir, m_set->kassa.prefIdentify, this, m_set->kassa.identify, true);
    if (login->exec()) {
        WLOG(LOG_DEBUG, "In ZUVf::sale На запит паролю натиснуто ОК.Запуск вікна продажу.");
        qsale window(m_log, m_set, this, m_appDir);
        window.exec(QStringLiteral("LSale"), login);
    }
    delete login;
    WLOG(LOG_DEBUG, "In ZUVf::sale QSqlDatabase::removeDatabase(LSale);");
    QSqlDatabase::removeDatabase(QStringLiteral("LSale"));
    setEnableBootoms(true);
    activateWindow();
}

void ZUVf::slujb_op()
{
    WLOG(LOG_DEBUG, "In ZUVf::slujb_op");
    ui->lb_statbar->clear();
    setEnableBootoms(false);
    auto *login = new QSelUser(m_appDir, m_set->kassa.prefIdentify, this, m_set->kassa.identify, true);
    if (login->exec()) {
        QSlujbOp window(m_log, m_set, this);
        connect(&window, &QSlujbOp::send, this, &ZUVf::SignSend);
        window.exec(QStringLiteral("LSlujbOp"), login);
        disconnect(&window, &QSlujbOp::send, this, &ZUVf::SignSend);
    }
    delete login;
    QSqlDatabase::removeDatabase(QStringLiteral("LSlujbOp"));
    setEnableBootoms(true);
    activateWindow();
}

void ZUVf::calc()
{
    setEnableBootoms(false);
    m_calc->exec();
    setEnableBootoms(true);
}

void ZUVf::setting()
{
    QMutexLocker setup(&m_dbSetup);
    settingsResult(m_set->exec());
}

void ZUVf::settingsResult(int result)
{
    if (result != 2)
        return;
    setLamp(LampRed);
    postPlain(this, EVT_SYNC_STARTED);
    ZUV_POST(this, MSG_INFO, QStringLiteral(" 0/7"));
    if (m_future.isRunning()) {
        // The worker stops at its next stop test; the close protocol then
        // drops the local tables and starts it again.
        m_restart = true;
        releaseRunFlag();
        SignSend();
    } else {
        if (!m_runFlagHeld) {
            m_runFlag.lock();
            m_runFlagHeld = true;
        }
        startWorker();
    }
}

void ZUVf::SignSend()
{
    wakeSender(false);
}

void ZUVf::wakeSender(bool all)
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wakePending = true;
    }
    if (all)
        m_waitSend.notify_all();
    else
        m_waitSend.notify_one();
}

void ZUVf::clearRequest()
{
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_wakePending = false;
}

void ZUVf::waitForRequest(unsigned long ms)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_waitSend.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_wakePending; });
    m_wakePending = false;
}

void ZUVf::pauseUnlessStopped(int seconds, QMutex *runFlag)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_waitSend.wait_for(lock, std::chrono::seconds(seconds), [runFlag] { return stopRequested(runFlag); });
}

bool ZUVf::stopRequested(QMutex *runFlag)
{
    if (!runFlag->tryLock(0))
        return false;
    // Getting the flag only tells us to stop; the window may take it again.
    runFlag->unlock();
    return true;
}

bool ZUVf::event(QEvent *e)
{
    switch (int(e->type())) {
    case QMessEvent::EventType: {
        auto *m = static_cast<QMessEvent *>(e);
        // Never a box while a device or the journal waits: shown after it.
        if (m->level == QMessEvent::MSG_CRITICAL && QMessEvent::holdBack(this, *m))
            return true;
        // Once the cashier has confirmed the close, what the worker's last
        // steps report goes to the log and the status line: a box would hold
        // the close until someone answers it.
        if (m->level == QMessEvent::MSG_CRITICAL && m_closing) {
            ui->lb_statbar->setText(m->text);
            WLOG(LOG_CRITICAL, m->place + m->text);
        } else if (m->level == QMessEvent::MSG_CRITICAL) {
            QQestion::question(this, m->place, m->text, true);
            WLOG(LOG_CRITICAL, m->place + m->text);
        } else {
            ui->lb_statbar->setText(m->text);
        }
        return true;
    }
    case EVT_WORKER_FINISHED:
        joinWorker();
        m_future.cancel();
        close();
        return QMainWindow::event(e);
    case EVT_SYNC_STARTED:
        setSaleButtonsEnabled(false);
        return true;
    case EVT_SYNC_SALE_READY:
        setLamp(LampYellow);
        setSaleButtonsEnabled(true);
        return true;
    case EVT_SYNC_COMPLETE:
        setLamp(LampGreen);
        setSaleButtonsEnabled(true);
        return true;
    case EVT_SYNC_FINISHED:
        setSaleButtonsEnabled(true);
        return true;
    default:
        return QMainWindow::event(e);
    }
}

static bool shownAndEnabled(const QWidget *w, const QWidget *window)
{
    return w->isEnabled() && w->isVisibleTo(window);
}

bool ZUVf::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        const bool enter = e->type() == QEvent::KeyPress && (key == Qt::Key_Return || key == Qt::Key_Enter);
        const bool calcKey = key == Qt::Key_9 && shownAndEnabled(ui->pb_calc, this);
        if (enter || calcKey) {
            // Not accepted: the key goes on to the window instead of the button.
            e->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void ZUVf::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        e->ignore();
        break;
    case Qt::Key_1:
        if (shownAndEnabled(ui->pb_sale, this))
            sale();
        break;
    case Qt::Key_2:
        if (shownAndEnabled(ui->pb_slujb_op, this))
            slujb_op();
        break;
    case Qt::Key_6:
    case Qt::Key_Escape:
        if (ui->pb_exit->isEnabled())
            close();
        break;
    case Qt::Key_9:
        if (shownAndEnabled(ui->pb_calc, this))
            calc();
        break;
    default:
        break;
    }
}

void ZUVf::closeEvent(QCloseEvent *e)
{
    if (m_future.isRunning()) {
        const int shift = QSyncBase::isZOpen(m_log, m_set, this);
        if (shift != 0 && shift != -1
            && QQestion::question(parentWidget(), QStringLiteral("Закрити?"),
                                  QStringLiteral("Зміна не закрита.\nВийти з програми без закриття зміни?"), false)
                   == 0) {
            e->ignore();
            return;
        }
        releaseRunFlag();
        wakeSender(true);
        // The worker finishes what it has in hand (the last upload too) for
        // a few seconds; then every wait of its on the global server ends,
        // so that the till closes whatever the server does. A second request
        // meanwhile leaves the deadline as it is.
        if (!m_restart && !m_closing) {
            m_closing = true;
            zuvlink::cutAfter(zuvlink::bounds().closeGraceMs);
        }
        ZUV_POST(this, MSG_WARNING, QStringLiteral("Зачекайте завершення пердачі даних на сервер."));
        e->ignore();
        return;
    }
    if (!m_restart) {
        e->accept();
        return;
    }
    m_restart = false;
    QSyncBase::deleteAlltable(m_log, m_set, this);
    if (!m_runFlagHeld) {
        m_runFlag.lock();
        m_runFlagHeld = true;
    }
    startWorker();
    e->ignore();
}

// ---- the sync worker (pool thread) ----

void ZUVf::Sync(qsetting *set, QWidget *receiver, QMutex *dbSetup, QMutex *runFlag, bool tillStart)
{
    postPlain(receiver, EVT_SYNC_STARTED);
    ZUV_POST(receiver, MSG_INFO, QStringLiteral(" 0/7"));
    // A full copy asked for applies to every attempt until one succeeds.
    const bool resync = set->resync;
    // The cashier waits for the till's first start-up from the program's
    // start; a copy asked later (settings, a new cash-desk id) has the
    // same bound from its own start.
    bool synced = QSyncBase::SyncTable(m_log, set, receiver, runFlag,
                                       tillStart ? QSyncBase::Deadline::FromTillStart
                                                 : QSyncBase::Deadline::FromOwnStart);
    postPlain(receiver, EVT_SYNC_FINISHED);
    // Stopped by a close request: it ends here, and the close goes on (or
    // the restart the settings asked for).
    if (!synced && stopRequested(runFlag)) {
        postPlain(receiver, EVT_WORKER_FINISHED);
        return;
    }
    // A failed start-up synchronisation (server away, cash desk unknown) is
    // tried again at the send interval, or at once on "Передати дані", until
    // it succeeds; the till sells meanwhile with what it holds, and uploads
    // wait for it.
    while (!synced) {
        clearRequest();
        if (stopRequested(runFlag)) {
            postPlain(receiver, EVT_WORKER_FINISHED);
            return;
        }
        WLOG(LOG_WARNING, "In ZUVf::Sync: синхронізацію при запуску не завершено, повтор через "
                              + QString::number(set->timeSendMs()) + " мс");
        waitForRequest(set->timeSendMs());
        if (stopRequested(runFlag)) {
            postPlain(receiver, EVT_WORKER_FINISHED);
            return;
        }
        set->resync = resync;
        // The sale is open by now: a slow server gets the time the copy takes.
        synced = QSyncBase::SyncTable(m_log, set, m_retryRelay, runFlag, QSyncBase::Deadline::None);
    }
    Send(set, receiver, dbSetup, runFlag);
    postPlain(receiver, EVT_SYNC_FINISHED);
}

void ZUVf::Send(qsetting *set, QWidget *receiver, QMutex *dbSetup, QMutex *runFlag)
{
    const QString localName = QStringLiteral("send_l");
    const QString globalName = QStringLiteral("send_g");
    {
        QSqlDatabase local;
        QSqlDatabase global;
        dbSetup->lock();
        local = QSqlDatabase::addDatabase(set->localDriver(), localName);
        dbSetup->unlock();
        dbSetup->lock();
        global = QSqlDatabase::addDatabase(set->globalDriver(), globalName);
        dbSetup->unlock();

        if (!local.isValid() || !global.isValid()) {
            // The driver's own words go to the log; the cashier is told what to do.
            const QSqlDatabase &missing = local.isValid() ? global : local;
            SqlRun::logFailure(QStringLiteral("driver ") + missing.driverName(), missing.lastError());
            ZUV_POST(receiver, MSG_CRITICAL,
                     QString::fromUtf8(kConnectError) + "\n"
                         + tr("Програма не має драйвера бази даних: перевстановіть її або зверніться до підтримки."));
            local = QSqlDatabase();
            global = QSqlDatabase();
            QSqlDatabase::removeDatabase(globalName);
            QSqlDatabase::removeDatabase(localName);
            return;
        }

        for (;;) {
            // A wake while the cycle was busy does not shorten the next wait;
            // one that comes from here on does.
            clearRequest();
            if (stopRequested(runFlag))
                break;
            waitForRequest(set->timeSendMs());

            QSyncBase::setLocalParams(local, set);
            QString openError;
            if (!DbCharset::open(local, &openError)) {
                ZUV_POST(receiver, MSG_WARNING, QString::fromUtf8(kConnectError) + "\n" + openError);
                pauseUnlessStopped(2, runFlag);
                local.close();
                if (stopRequested(runFlag))
                    break;
                continue;
            }
            // A printed receipt left pending while the local database was
            // away is journalled now, with or without the server.
            QSyncBase::checkUnfinishedChek(m_log, local, set, receiver);

            const QSyncBase::RoundOpen opened = QSyncBase::openRoundSession(m_log, global, set, receiver);
            if (opened != QSyncBase::RoundOpen::Open) {
                global.close();
                local.close();
                pauseUnlessStopped(opened == QSyncBase::RoundOpen::Unreachable ? 2 : 5, runFlag);
                if (stopRequested(runFlag))
                    break;
                continue;
            }

            if (!QSyncBase::SendFcheks(m_log, global, local, set->idkass(), receiver))
                pauseUnlessStopped(10, runFlag);
            if (stopRequested(runFlag))
                break;
            // After the upload: a shift closed by its Z has nothing unsent
            // left, and the till may take a shop the office moved it to.
            if (!QSyncBase::FollowShopMove(m_log, set, global, local, receiver))
                pauseUnlessStopped(10, runFlag);
            if (stopRequested(runFlag))
                break;

            QSyncBase::RefreshCatalogue(m_log, set, global, local, receiver, runFlag,
                                        [this, runFlag] { pauseUnlessStopped(10, runFlag); });

            if (stopRequested(runFlag))
                break;
            global.close();
            local.close();
        }

        if (global.isOpen())
            global.close();
        if (local.isOpen())
            local.close();
    }
    QSqlDatabase::removeDatabase(globalName);
    QSqlDatabase::removeDatabase(localName);
    postPlain(receiver, EVT_WORKER_FINISHED);
}
