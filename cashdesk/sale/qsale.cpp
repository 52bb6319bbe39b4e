#include "qsale.h"
#include "ui_qsale.h"

#include "base/preparedlookup.h"

#include <QApplication>
#include <climits>
#include <QDesktopWidget>
#include <QKeyEvent>
#include <QMutexLocker>
#include <QScreen>
#include <QSqlError>
#include <QTimer>

#include "base/qseerchgoods.h"
#include "base/pendingchek.h"
#include "base/qsyncbase.h"
#include "keys.h"
#include "fixedpoint.h"
#include "permissions.h"
#include "qactions.h"
#include "qchekmodel.h"
#include "qclnevent.h"
#include "qloadeduser.h"
#include "qlogger.h"
#include "qpayment.h"
#include "qqestion.h"
#include "qsalemenu.h"
#include "qseluser.h"
#include "qsetting.h"
#include "qsqlrun.h"
#include "technics/qweight.h"

#define WLOG(kind, text) ZUV_LOG(m_log, QLogger::kind, QString(text))

qsale::qsale(QLogger *log, qsetting *settings, QWidget *parent, QString appDir)
    : QDialog(parent), ui(new Ui::qsale), m_log(log), m_set(settings), m_parent(parent)
{
    ui->setupUi(this);
    clockColon = true;
    insGoodDay(0);

    m_weight = new QWeight(m_log, m_set->weight.nameDriver, m_set->weight.namePort, m_set->weightTries, this,
                           appDir);
    m_print = createPrinter(appDir);
    m_user = new QLoadedUser(m_log, this);

    ui->lb_wait->hide();
    ui->lb_wait->setStyleSheet(QStringLiteral("background-color: #FFFFFF"));
    ui->le_time->hide();
    ui->le_cod->clear();
    ui->lb_clncod->clear();
    ui->lb_clnname->clear();
    ui->lb_message->clear();
    ui->lb_message->setMaximumWidth(QApplication::desktop()->width());
    ui->sp_procent->hide();
    ui->sp_bonus_addmission->hide();
    ui->sp_bonus_available->hide();
    ui->sp_weight->setVisible(m_set->weight.isUsed);
    // No weight (a failed or no weighing) reads as a dash, not as -0.001 kg.
    ui->sp_weight->setMinimum(-0.001);
    ui->sp_weight->setSpecialValueText(tr("— кг."));
    ui->sp_weight->setValue(-0.001);

    ui->le_cod->setFocus();
    for (QWidget *w : {static_cast<QWidget *>(ui->le_cod), static_cast<QWidget *>(ui->sp_discount),
                       static_cast<QWidget *>(ui->sp_procent), static_cast<QWidget *>(ui->sp_bonus_available),
                       static_cast<QWidget *>(ui->sp_bonus_addmission), static_cast<QWidget *>(ui->sp_weight),
                       static_cast<QWidget *>(ui->pb_menu), static_cast<QWidget *>(ui->pb_payment),
                       static_cast<QWidget *>(ui->tv_check)})
        w->installEventFilter(this);

    m_model = new QChekModel(ui->tv_check);
    ui->tv_check->setModel(m_model);
    ui->tv_check->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tv_check->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QChekModel::setupView(ui->tv_check);

    connect(ui->pb_menu, &QPushButton::clicked, this, &qsale::menu);
    connect(ui->pb_payment, &QPushButton::clicked, this, &qsale::payment);

    m_actions = new QActions(m_log, *m_model, this);
    cloctimer();
    ui->lb_line_1->setFixedHeight(4);
    ui->lb_line_2->setFixedHeight(5);
    ui->lb_line_1->setStyleSheet(QStringLiteral("background: #5588CC"));
    ui->lb_line_2->setStyleSheet(QStringLiteral("background: #5588CC"));
    ui->sp_summa->setStyleSheet(QStringLiteral("color: #DE2233"));
    // The main window's 26-pixel buttons would make the bottom row wider than
    // a 1024-pixel screen: these two keep the program's own button size.
    for (QPushButton *b : {ui->pb_menu, ui->pb_payment})
        b->setStyleSheet(QStringLiteral("font-size: 14px;"));
    // Codes and amounts need no text shaping: every scanner key lays the code
    // field out again, and shaping was most of that cost.
    for (QWidget *w : {static_cast<QWidget *>(ui->le_cod), static_cast<QWidget *>(ui->sp_discount),
                       static_cast<QWidget *>(ui->sp_summa), static_cast<QWidget *>(ui->sp_bonus_addmission),
                       static_cast<QWidget *>(ui->sp_procent), static_cast<QWidget *>(ui->sp_bonus_available),
                       static_cast<QWidget *>(ui->sp_weight)}) {
        QFont f = w->font();
        f.setStyleStrategy(QFont::PreferNoShaping);
        w->setFont(f);
    }
}

qsale::~qsale()
{
    m_goodsById.reset();
    m_goodsByCode.reset();
    m_db.close();
    delete m_actions;
    delete m_model;
    delete m_weight;
    destroyPrinter();
    delete m_user;
    delete ui;
}

bool qsale::refuse(const QString &title, const QString &text)
{
    QQestion::question(m_parent, title, text, true);
    return false;
}

void qsale::info(const QString &title, const QString &text, int logKind)
{
    if (logKind > 0)
        ZUV_LOG(m_log, QLogger::TYPELOG(logKind), text);
    QQestion::question(this, title, text, true);
}

int qsale::exec(QString connectionName, QSelUser *login)
{
    if (!QSyncBase::connectLocalBD(m_log, m_db, connectionName, m_set, m_parent))
        return 0;
    m_user->loadpermis(&m_db, login->key, login->login, login->password);

    unsigned int idKass = 0;
    {
        QMutexLocker lock(&m_set->mutex);
        idKass = m_set->kassa.idkass;
    }
    QString idShop, idGroup;
    QSyncBase::getIdShopGroup(m_log, m_db, idShop, idGroup, QString::number(idKass), m_parent);
    const QString refused = tr("У доступі відмовлено!");
    if (!m_user->isPermissionForShop(idShop, idGroup)) {
        WLOG(LOG_CRITICAL, refused + " [" + idGroup + "/" + idShop + "]");
        // A cashier found but of another shop is told so; nobody found is plainly refused.
        return refuse(tr("Попередження!"), m_user->idUser > 0
                                                ? refused + "\n" + QSyncBase::notOfTillShop(m_db, idShop)
                                                : refused);
    }
    if (m_user->permis[PERM_F_SALE] == PL_FORBIDDEN)
        return refuse(tr("Попередження!"), refused);

    const int shift = QSyncBase::isZOpen(m_log, m_db, m_parent);
    if (shift == 0 || shift == -1)
        return refuse(tr("Попередження!"), tr("Зміна не відкрита!"));

    const QString kassaSql = QStringLiteral("SELECT fkassa.address,fkassa.advertising_str FROM fkassa");
    QSqlQuery q(m_db);
    if (!q.exec(kassaSql))
        return refuse(tr("Помилка запиту!"), SqlRun::errorText(SqlRun::Form::TitledBox, kassaSql, q.lastError()));
    if (!q.next())
        return refuse(tr("Помилка даних!"), tr("Відсутні дані: у базі каси немає її адреси."));
    const QString address = q.value(0).toString(), advert = q.value(1).toString();
    setWindowTitle(address + "   " + advert);
    ui->lb_namekass->setText(address + "  " + advert);

    const QString daySql = QStringLiteral("SELECT day FROM fz_zvit WHERE id_zzvit=?");
    if (!SqlRun::exec(q, daySql, {shift}))
        return refuse(tr("Помилка запиту!"), SqlRun::errorText(SqlRun::Form::TitledBox, daySql, q.lastError()));
    if (!q.next())
        return refuse(tr("Помилка даних!"), tr("Відсутні дані: зміни №%1 немає в журналі каси.").arg(shift));
    dayCycle = q.value(0).toUInt();
    q = QSqlQuery();

    ui->lb_user->setText(m_user->getNameSename(&m_db, 0));
    if (!prepareGoods())
        return 0;

    setWindowModality(Qt::WindowModal);
    if (m_set->iface.fullScreenMode) {
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize desk = QApplication::desktop()->size();
        setFixedSize(desk.width() - avail.left(), desk.height() - avail.top());
        setWindowFlags(Qt::FramelessWindowHint);
        setWindowState(Qt::WindowFullScreen);
        showFullScreen();
    }
    activateWindow();
    ui->pb_menu->setFocus();
    return QDialog::exec();
}

qint64 qsale::spinKop(double value)
{
    qint64 k = 0;
    Fixed::exact(QString::number(value, 'f', 2), 2, &k);
    return k;
}

void qsale::calcsum()
{
    const QChekModel::Totals t = m_model->totals();
    sumBonusPaym = int(t.bonusPayable);
    sumPay = int(t.toPay());
    m_discount = t.discount;
    m_bonusPlus = t.bonusPlus;
    // A spin box redraws on every setValue: only changed values are written.
    auto show = [](QDoubleSpinBox *box, qint64 kop) {
        const double v = double(kop) / 100;
        if (box->value() != v)
            box->setValue(v);
    };
    show(ui->sp_discount, t.discount);
    show(ui->sp_summa, sumPay);
    show(ui->sp_bonus_addmission, t.bonusPlus);
    // Scrolling lays the view out: once per pass of the event loop, not per line.
    if (!m_scrollPending) {
        m_scrollPending = true;
        QTimer::singleShot(0, this, [this] {
            m_scrollPending = false;
            ui->tv_check->scrollToBottom();
        });
    }
    WLOG(LOG_DEBUG, QString("discount: %1, sp_discount: %2, sum: %3, sum-discount: %4, sp_summa: %5, "
                            "bonus_plus: %6, sp_bonus_addmission: %7")
                        .arg(t.discount).arg(ui->sp_discount->value()).arg(t.cost).arg(sumPay)
                        .arg(ui->sp_summa->value()).arg(t.bonusPlus).arg(ui->sp_bonus_addmission->value()));
}

void qsale::clearchek()
{
    ui->sp_procent->setValue(0);
    ui->sp_bonus_available->setValue(0);
    clnBonus = 0;
    m_cardPercent = 0;
    ui->sp_bonus_available->hide();
    ui->sp_bonus_addmission->hide();
    ui->sp_summa->setValue(0);
    sumPay = 0;
    ui->sp_bonus_addmission->setValue(0);
    ui->sp_discount->setValue(0);
    m_model->clearLines();
    ui->lb_clnname->clear();
    ui->lb_clncod->clear();
    ui->le_cod->clear();
    m_actions->isBonusCard = false;
    m_actions->clientPercent = 0;
    calcsum();
}

void qsale::cloctimer()
{
    const QString fmt = clockColon ? QStringLiteral("HH:mm") : QStringLiteral("HH mm");
    ui->lb_time->setText(QTime::currentTime().toString(fmt));
    clockColon = !clockColon;
    QTimer::singleShot(1000, this, &qsale::cloctimer);
}

QString qsale::clockText() const
{
    return ui->lb_time->text();
}

void qsale::menu()
{
    if (m_model->rowCount() > 0) {
        info(tr("Попередження"), tr("Перед викликом меню закрийте чек!"), 0);
        return;
    }
    QSaleMenu m(m_log, m_db, m_set, dayCycle, this);
    connect(&m, &QSaleMenu::goodid, this, &qsale::insGoodDay);
    const int r = m.exec();
    disconnect(&m, &QSaleMenu::goodid, this, &qsale::insGoodDay);
    activateWindow();
    if (r == 1)
        close();
}

void qsale::showWait(const QString &text, QWidget *at)
{
    ui->lb_wait->setText(text);
    ui->lb_wait->setMinimumHeight(ui->tv_check->height());
    ui->tv_check->hide();
    ui->lb_wait->show();
    hideWaitWindow();
    m_wait = new QWaitWindow(m_parent, Qt::Popup);
    m_wait->setMaximumSize(1, 1);
    m_wait->move(at->mapToGlobal(QPoint(0, 0)));
    m_wait->show();
    m_wait->repaint();
}

void qsale::hideWaitWindow()
{
    if (m_wait) {
        m_wait->close();
        delete m_wait;
        m_wait = nullptr;
    }
}

void qsale::hideWait()
{
    hideWaitWindow();
    ui->lb_wait->hide();
    ui->tv_check->show();
}

void qsale::payment()
{
    if (m_model->rowCount() == 0)
        return;
    // A view-only sale level may build a receipt but never post it.
    if (m_user->permis[PERM_F_SALE] != PL_FULL) {
        info(tr("Попередження!"), tr("У доступі відмовлено!"), QLogger::LOG_WARNING);
        return;
    }
    QPayment p(m_log, m_set, sumPay, sumBonusPaym, int(clnBonus), this);
    if (p.exec() != 1)
        return;
    showWait(tr("зачекайте - друк чека"), ui->tv_check);
    // While a printed receipt waits for the local database the window says so.
    zuvjournal::pending::setNotice([this](const QString &text) {
        ui->lb_wait->setText(text.isEmpty() ? tr("зачекайте - друк чека") : text);
        ui->lb_wait->repaint();
    });
    struct NoticeOff {
        ~NoticeOff() { zuvjournal::pending::setNotice(nullptr); }
    } noticeOff;
    forever {
        const unsigned int number = journal(p);
        if (number == 0) {
            // Printed, but the journal could not keep it yet: it is kept to be
            // journalled later and must not be printed again; the cashier is told.
            hideWait();
            info(tr("Помилка!"),
                 tr("Чек надруковано, але не записано в журнал!") + "\n"
                     + tr("Його буде записано автоматично, щойно база даних каси відповість; "
                          "якщо це не станеться, зверніться в службу підтримки."),
                 QLogger::LOG_CRITICAL);
            clearchek();
            return;
        }
        if (number != UINT_MAX) {
            hideWait();
            clearchek();
            return;
        }
        if (QQestion::question(this, tr("Помилка чеку!"), tr("Помилка при проведенні чеку. Повторити?"), false) != 1)
            break;
    }
    hideWait();
}

bool qsale::eventFilter(QObject *watched, QEvent *e)
{
    // Every key belongs to the window (it has no shortcuts): claiming the
    // shortcut check spares the line edit its look-up of standard key
    // bindings on each scanner key.
    if (e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    // Presses never reach the watched widgets, so their releases mean nothing
    // there; unhandled they would restart the read-only code field's cursor
    // timer and travel up to the main window on every scanner key.
    if (e->type() == QEvent::KeyRelease)
        return true;
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, e);
    auto *k = static_cast<QKeyEvent *>(e);
    if (m_search && m_search->isVisible()) {
        // Keys already addressed to this window when the search opened
        // (typed fast after the one that opened it) are the search's, in
        // the order typed; each would otherwise open a search of its own.
        // Once the search has closed, the keys after the one that closed it
        // are this window's again.
        m_search->typeKey(k);
        return true;
    }
    if (k->key() == Qt::Key_Slash)
        menu();
    const quint32 sc = k->nativeScanCode();
    if (TillKeys::isDigit(k)) {
        ui->le_cod->end(false);
        ui->le_cod->insert(TillKeys::digit(k));
    } else if (TillKeys::isDelete(k)) {
        ui->le_cod->clear();
    } else if (TillKeys::isEnter(k)) {
        seerchCode(ui->le_cod->text());
    } else if (k->key() == Qt::Key_Plus) {
        countgood(true);
    } else if (k->key() == Qt::Key_Minus) {
        countgood(false);
    } else if (k->key() == Qt::Key_Asterisk) {
        payment();
    } else if ((sc >= 24 && sc <= 60 && sc != 37 && sc != 50 && sc != 51) || sc == 65
               // Without X11 scan codes: the same keys by their text.
               || (sc == 0 && k->text().size() == 1 && (k->text().at(0).isLetter() || k->text() == " "))) {
        addgood(runSearch(k->text()));
        ui->le_cod->clear();
    }
    return true;
}

unsigned int qsale::runSearch(const QString &text)
{
    QSeerchGoods search(m_log, text, m_db, dayCycle, this);
    QSeerchGoods *const outer = m_search;
    m_search = &search;
    const int id = search.exec();
    m_search = outer;
    return unsigned(id);
}

void qsale::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    QChekModel::fitNameColumn(ui->tv_check);
}
