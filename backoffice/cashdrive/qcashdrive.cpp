/*
 * A backoffice tab that sets the scope and options of an exchange with a dial-up cash server and
 * runs it through a client object, m_client. The constructor opens the default connection and
 * fills the group combo. Choosing a group fills the shop combo, and choosing a shop fills the desk
 * combo. AutoCall runs its steps in a fixed order over a second, named connection and reports
 * progress through posted QProcEvents, which event() turns into widget changes. updatecln and
 * transToCdcheks write records read back from the server and return a verdict on each write.
 */
#include "cashdrive/qcashdrive.h"
#include "ui_qcashdrive.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include "cashdrive/qprocevent.h"
#include "cashdriveclient.h"
#include "dbcharset.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qdbtransaction.h"
#include "qsqlrun.h"
#include "setting/setting.h"

namespace {

// The scope queries skip blocked desks, blocked shops and the code '000'. codes() picks the
// narrowest query whose name is filled in.
const char kScopeAll[] =
    "SELECT kassa.cashdrive_code FROM kassa LEFT JOIN shops ON kassa.id_shop=shops.id LEFT JOIN group_shop ON "
    "group_shop.id=shops.group_shop WHERE kassa.block=0 AND shops.block=0 AND kassa.cashdrive_code<>'000' ORDER BY "
    "shops.group_shop";
const char kScopeGroup[] =
    "SELECT kassa.cashdrive_code FROM kassa LEFT JOIN shops ON kassa.id_shop=shops.id LEFT JOIN group_shop ON "
    "group_shop.id=shops.group_shop WHERE kassa.block=0 AND shops.block=0 AND group_shop.name=:group AND "
    "kassa.cashdrive_code<>'000'";
const char kScopeShop[] =
    "SELECT kassa.cashdrive_code FROM kassa LEFT JOIN shops ON kassa.id_shop=shops.id WHERE kassa.block=0 AND "
    "shops.block=0 AND shops.address=:addres AND kassa.cashdrive_code<>'000'";
const char kScopeKassa[] =
    "SELECT kassa.cashdrive_code FROM kassa LEFT JOIN shops ON kassa.id_shop=shops.id WHERE kassa.block=0 AND "
    "shops.block=0 AND advertising_str=:kassa AND shops.address=:addres AND kassa.cashdrive_code<>'000'";

// Formats whole minutes and leftover seconds, e.g. 125000 ms gives 125 s, shown as 2 хв. 5 сек.
QString minutesSeconds(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QString::number(s / 60) + QCashDrive::tr("хв. ") + QString::number(s % 60) + QCashDrive::tr("сек.");
}

} // namespace

QCashDrive::QCashDrive(QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent)
    : QWidget(parent), receiver(receiver), user(user), settings(settings), ui(new Ui::QCashDrive),
      m_client(CashDriveClient::create())
{
    ZUV_POST(receiver, MSG_DEBUG, "In constructor QCashDrive");
    ui->setupUi(this);
    ui->lb_noConnectDB->hide();
    // Uses the header defaults, the connection name "CashDrive" with reconnect on. When the
    // connection fails, the scope controls are hidden and start is disabled.
    const bool connected = ConnectToDatabase(dbCashDrive, settings, receiver);
    if (!connected) {
        ui->lb_noConnectDB->show();
        ui->groupBox->hide();
        ui->cb_group->hide();
        ui->cb_kass->hide();
        ui->cb_shop->hide();
        ui->bt_start->setEnabled(false);
    }
    ui->ch_transaction->setChecked(true);
    // click() selects the "no" option for articles and clients as the starting choice.
    ui->rb_artno->click();
    ui->rb_clnno->click();
    if (ui->chb_readtrans->isChecked())
        ui->chb_noUseSumm->setEnabled(true);

    // Each list starts with a placeholder entry, so index 0 of every combo means "no choice".
    // enable(), scope() and the *Changed slots test for this.
    lstGroupNames = QStringList{tr("Група")};
    lstShopAddresses = QStringList{tr("Магазин")};
    lstKassNames = QStringList{tr("Каса")};

    // Starting with id=0 keeps the OR list valid when the user has no groups. For lstGroup {"3", "
    // 5", "x"} this gives "(id=0 OR id=? OR id=?)" with values 3 and 5, and the entry "x" is
    // skipped. Group id 1 is left out of the combo; its shops and clients are added to every
    // chosen group elsewhere.
    QString sql = QStringLiteral("SELECT name FROM group_shop WHERE id<>1 AND (id=0");
    QVariantList groups;
    for (const QString &g : user ? user->lstGroup : QStringList()) {
        bool ok = false;
        const qulonglong id = g.trimmed().toULongLong(&ok);
        if (ok) {
            sql += QStringLiteral(" OR id=?");
            groups << id;
        }
    }
    sql += ")";
    QSqlQuery q(dbCashDrive);
    if (run(q, sql, groups, true, nullptr, QMessEvent::MSG_WARNING)) {
        while (q.next())
            lstGroupNames << q.value(0).toString();
        ui->cb_group->insertItems(0, lstGroupNames);
    }
    ui->cb_shop->insertItems(0, lstShopAddresses);
    ui->cb_kass->insertItems(0, lstKassNames);

    // The signals are connected only after the combos are filled, so filling them does not run
    // GroupChanged or ShopChanged.
    connect(ui->bt_start, &QPushButton::clicked, this, &QCashDrive::start);
    connect(ui->bt_stop, &QPushButton::clicked, this, &QCashDrive::stop);
    connect(ui->cb_group, &QComboBox::currentTextChanged, this, &QCashDrive::GroupChanged);
    connect(ui->cb_shop, &QComboBox::currentTextChanged, this, &QCashDrive::ShopChanged);
    connect(ui->chb_readtrans, &QCheckBox::stateChanged, this, &QCashDrive::enablereadtransaction);
    // enable(true) turns start back on, so the next lines disable it again when there is no
    // connection, along with the dependent combos.
    enable(true);
    if (!connected)
        ui->bt_start->setEnabled(false);
    ui->cb_kass->setEnabled(false);
    ui->cb_shop->setEnabled(false);
}

QCashDrive::~QCashDrive()
{
    ZUV_POST(receiver, MSG_DEBUG, "In deconstructor ~QCashDrive()");
    // Qt's removeDatabase expects no QSqlDatabase object to still refer to the connection, so the
    // member is closed and reset before it is called.
    const QString name = dbCashDrive.connectionName();
    dbCashDrive.close();
    dbCashDrive = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
    delete ui;
}

// Null settings give an empty driver and port 0. addDatabase with a name already in use replaces
// that connection. Opening goes through DbCharset::open, whose error text is posted as critical,
// and the method then returns false.
bool QCashDrive::ConnectToDatabase(QSqlDatabase &db, setting *settings, QObject *receiver, const QString &name,
                                   bool reconnect)
{
    const QString ip = settings ? settings->dbIp : QString();
    const int port = settings ? settings->dbPort : 0;
    ZUV_POST(receiver, MSG_INFO, tr("Підключення до бази даних на host:port  ") + ip + ":" + QString::number(port));
    const QString driver = settings ? settings->dbDriver : QString();
    db = QSqlDatabase::addDatabase(driver, name);
    if (settings) {
        db.setDatabaseName(settings->dbName);
        db.setHostName(ip);
        db.setPort(port);
        db.setUserName(settings->dbLogin);
        db.setPassword(settings->dbPwd);
    }
    // Connection options are set only for the MySQL driver. The reconnect flag is passed through
    // to the settings.
    if (settings && driver == QLatin1String("QMYSQL"))
        db.setConnectOptions(settings->dbOptions(reconnect));
    QString error;
    if (!DbCharset::open(db, &error)) {
        ZUV_POST(receiver, MSG_CRITICAL, tr("Помилка з'єднання з БД. ") + "\n" + error);
        return false;
    }
    ZUV_POST(receiver, MSG_INFO, tr("Зєднання з БД всановлено."));
    return true;
}

// Returns true when the statement succeeds. On failure it posts the error to `to`, or to the
// receiver when `to` is null. `whole` chooses the Office form of the error text over the Usual
// one, and `level` is passed through to ecritical.
bool QCashDrive::run(QSqlQuery &q, const QString &sql, const QVariantList &values, bool whole, QObject *to,
                     int level)
{
    if (SqlRun::exec(q, SqlStatement{sql, values}))
        return true;
    QMessEvent::post(to ? to : receiver, ZUV_PLACE,
                     SqlRun::errorText(whole ? SqlRun::Form::Office : SqlRun::Form::Usual, sql, q.lastError()),
                     QMessEvent::ecritical(level));
    return false;
}

void QCashDrive::enable(bool on)
{
    ZUV_POST(receiver, MSG_DEBUG, "QCashDrive::enable");
    // Every scope control follows `on`. Then a shop combo stays off while no group is chosen
    // (index 0, or -1 when empty), and a desk combo stays off while no shop is chosen.
    for (QWidget *w : {static_cast<QWidget *>(ui->cb_group), static_cast<QWidget *>(ui->cb_kass),
                       static_cast<QWidget *>(ui->cb_shop), static_cast<QWidget *>(ui->sp_time)})
        w->setEnabled(on);
    if (on) {
        if (ui->cb_group->currentIndex() <= 0)
            ui->cb_shop->setEnabled(false);
        if (ui->cb_shop->currentIndex() <= 0)
            ui->cb_kass->setEnabled(false);
    }
    // Start and stop are always opposite, so only one of them can be pressed.
    ui->bt_start->setEnabled(on);
    ui->bt_stop->setEnabled(!on);
    for (QWidget *w : {static_cast<QWidget *>(ui->chb_readtrans), static_cast<QWidget *>(ui->ch_atostart),
                       static_cast<QWidget *>(ui->ch_transaction), static_cast<QWidget *>(ui->chb_noUseSumm),
                       static_cast<QWidget *>(ui->rb_artno), static_cast<QWidget *>(ui->rb_artset),
                       static_cast<QWidget *>(ui->rb_artupdate), static_cast<QWidget *>(ui->rb_clnno),
                       static_cast<QWidget *>(ui->rb_clnset), static_cast<QWidget *>(ui->rb_clnupdate),
                       static_cast<QWidget *>(ui->chb_send_disc), static_cast<QWidget *>(ui->tm_atostart)})
        w->setEnabled(on);
}

void QCashDrive::enablereadtransaction(int chek)
{
    ui->chb_noUseSumm->setEnabled(chek != 0);
}

void QCashDrive::start()
{
    ZUV_POST(receiver, MSG_DEBUG, "QCashDrive::start()");
    warnLibrary();
}

void QCashDrive::stop()
{
    ZUV_POST(receiver, MSG_DEBUG, "QCashDrive::stop()");
    // Raises the run token, waits for the worker future, then lowers the token so the next run
    // starts clear.
    m_stop = true;
    worker.waitForFinished();
    m_stop = false;
}

void QCashDrive::GroupChanged(QString str)
{
    ZUV_POST(receiver, MSG_DEBUG, "QCashDrive::GroupChanged(QString str)");
    // The shop list is rebuilt on every change. Shops of the chosen group and shops of group 1 are
    // listed. Choosing the placeholder disables both the shop combo and the desk combo.
    lstShopAddresses = QStringList{tr("Магазин")};
    if (ui->cb_group->currentIndex() == 0) {
        ui->cb_kass->setEnabled(false);
        ui->cb_shop->setEnabled(false);
    } else {
        QSqlQuery q(dbCashDrive);
        if (run(q,
                QStringLiteral("SELECT address FROM shops WHERE (group_shop IN (SELECT id FROM group_shop WHERE "
                               "name=?) or group_shop=1) AND block=0"),
                {str}, true, nullptr))
            while (q.next())
                lstShopAddresses << q.value(0).toString();
        ui->cb_shop->setEnabled(true);
    }
    ui->cb_shop->clear();
    ui->cb_shop->insertItems(0, lstShopAddresses);
}

void QCashDrive::ShopChanged(QString str)
{
    ZUV_POST(receiver, MSG_DEBUG, "QCashDrive::ShopChanged(QString str)");
    // Desks are matched through the shop's address. Desks with code '000' are left out, as in the
    // scope queries.
    lstKassNames = QStringList{tr("Каса")};
    if (ui->cb_shop->currentIndex() == 0) {
        ui->cb_kass->setEnabled(false);
    } else {
        ui->cb_kass->setEnabled(true);
        QSqlQuery q(dbCashDrive);
        if (run(q,
                QStringLiteral("SELECT advertising_str FROM kassa WHERE id_shop=(SELECT id FROM shops WHERE "
                               "address=?) AND block=0 AND cashdrive_code<>'000'"),
                {str}, true, nullptr))
            while (q.next())
                lstKassNames << q.value(0).toString();
    }
    ui->cb_kass->clear();
    ui->cb_kass->insertItems(0, lstKassNames);
}

bool QCashDrive::event(QEvent *e)
{
    switch (int(e->type())) {
    // The elapsed value replaces the status text only when it is nonzero, so a progress event with
    // 0 leaves the last status in place.
    case QProcEvent::EVT_PROC_PROGRESS: {
        auto *p = static_cast<QProcEvent *>(e);
        ui->progressBar->setValue(p->value);
        if (p->elapsed != 0)
            ui->tl_status->setText(QString::number(p->elapsed));
        return true;
    }
    case QProcEvent::EVT_PROC_STATUS:
        ui->tl_status->setText(static_cast<QProcEvent *>(e)->text);
        return true;
    // After enabling, the event still goes to QWidget::event, which gives the base class's result.
    case QProcEvent::EVT_PROC_ENABLE:
        enable(true);
        return QWidget::event(e);
    default:
        return QWidget::event(e);
    }
}

// ------------------------------------------------------------ exchange steps

void QCashDrive::warnLibrary()
{
    ZUV_POST(receiver, MSG_WARNING, m_client->warning());
}

void QCashDrive::status(const QString &text)
{
    // Queues the text instead of setting the label directly. The label changes only when event()
    // handles the posted event.
    QCoreApplication::postEvent(this, new QProcEvent(QProcEvent::EVT_PROC_STATUS, text, 0, 0));
}

// Each level counts only when the level above it is chosen. For example, group "A" at index 2 with
// shop index 0 gives ("A", "", "").
void QCashDrive::scope(QString *group, QString *shop, QString *kassa) const
{
    *group = ui->cb_group->currentIndex() > 0 ? ui->cb_group->currentText() : QString();
    *shop = !group->isEmpty() && ui->cb_shop->currentIndex() > 0 ? ui->cb_shop->currentText() : QString();
    *kassa = !shop->isEmpty() && ui->cb_kass->currentIndex() > 0 ? ui->cb_kass->currentText() : QString();
}

// Checks run from the desk to the whole scope. A desk needs both its name and its shop address.
// The group query is sorted by code only when `transmit` is set. With no scope at all, every
// active desk is listed, sorted by group.
bool QCashDrive::codes(const QString &group, const QString &shop, const QString &kassa, bool transmit,
                       QSqlDatabase &db, QStringList *out)
{
    QString sql;
    QVariantList values;
    if (!kassa.isEmpty()) {
        sql = kScopeKassa;
        values << kassa << shop;
    } else if (!shop.isEmpty()) {
        sql = kScopeShop;
        values << shop;
    } else if (!group.isEmpty()) {
        sql = QString::fromLatin1(kScopeGroup) + (transmit ? " ORDER BY kassa.cashdrive_code" : "");
        values << group;
    } else {
        sql = kScopeAll;
    }
    QSqlQuery q(db);
    if (!run(q, sql, values, false, nullptr))
        return false;
    while (q.next())
        *out << q.value(0).toString();
    return true;
}

// The steps always run in this order: clients, articles, discounts, transmit, read. A failed write
// step skips the later write steps and the transmit step, but reading transactions still follows
// when it is checked.
void QCashDrive::AutoCall()
{
    ZUV_POST(receiver, MSG_DEBUG, "QCashDrive::AutoCall()");
    // An exchange writes cards and records: never for a view-only user.
    if (!user || user->permis[PERM_CASHDRIVE] != PL_FULL) {
        ZUV_POST(receiver, MSG_WARNING, tr("У доступі відмовлено!"));
        return;
    }
    QElapsedTimer total, step;
    total.start();
    bool failed = false;
    const QString name = QStringLiteral("cashdrive");
    {
        QSqlDatabase db;
        // Uses its own connection "cashdrive" without reconnect, separate from the tab's
        // "CashDrive". On failure, the handle is reset before removeDatabase is called.
        if (!ConnectToDatabase(db, settings, receiver, name, false)) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            return;
        }
        QString group, shop, kassa;
        scope(&group, &shop, &kassa);
        // Posts the time of the current step. It is also posted when the step failed.
        const auto timing = [&](const QString &prefix) {
            ZUV_POST(receiver, MSG_INFO, prefix + minutesSeconds(step.elapsed()));
        };
        const bool clients = !ui->rb_clnno->isChecked();
        const bool articles = !ui->rb_artno->isChecked();
        if (clients) {
            step.start();
            status(tr("Запис клієнтів."));
            if (ui->chb_rewriteupdate->isChecked() ? WriteClnUpdate(db) : WriteCln(group, shop, kassa, db))
                status(tr("Запис клієнтів завершено."));
            else
                failed = true;
            timing(tr("Запис клієнтів завершено. За: "));
        }
        if (articles && !failed) {
            step.start();
            status(tr("Запис артикуів."));
            if (WriteArt(db))
                status(tr("Запис артикуів завершено."));
            else
                failed = true;
            timing(tr("Запис артикуів завершено. За: "));
        }
        if (ui->chb_send_disc->isChecked() && !failed) {
            step.start();
            status(tr("Запис знижок."));
            if (WriteDisc(db))
                status(tr("Запис знижок завершено."));
            else
                failed = true;
            timing(tr("Запис знижок завершено. За: "));
        }
        // Transmits only after the write steps succeeded and when at least one thing is to be
        // fetched or sent.
        if (!failed && (ui->ch_transaction->isChecked() || articles || clients || ui->chb_send_disc->isChecked())) {
            step.start();
            status(tr("Зєднання з CashDrive."));
            TransmitTransaction(group, shop, kassa, db, 1);
            status(tr("Зєднання з CashDrive завершено."));
            timing(tr("Зєднання з CashDrive завершено. За: "));
        }
        if (ui->chb_readtrans->isChecked()) {
            step.start();
            status(tr("Розбір транзакцій."));
            ReadTransaction(db);
            status(tr("Розбір транзакцій завершено."));
            timing(tr("Розбір транзакцій завершено. За: "));
        }
        // Posted from here, so the controls are turned back on through event() once the run ends.
        QCoreApplication::postEvent(this, new QProcEvent(QProcEvent::EVT_PROC_ENABLE, QString(), 0, 0));
        // For example, s = 3725 shows as 1 год. 2 хв. 5 сек.
        const qint64 s = total.elapsed() / 1000;
        ZUV_POST(receiver, MSG_INFO,
                 tr("Загальний час дозвону:") + QString::number(s / 3600) + tr("год. ") + QString::number(s / 60 % 60)
                     + tr("хв. ") + QString::number(s % 60) + tr("сек."));
        // The inner block ends before removeDatabase, so no QSqlDatabase object still refers to
        // "cashdrive" when it is removed.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool QCashDrive::WriteCln(QString group, QString shop, QString kassa, QSqlDatabase &db)
{
    ZUV_POST(receiver, MSG_DEBUG, "QCashDrive::WriteCln");
    // With no scope, the client library is called with an empty code list and no cards.
    if (group.isEmpty() && shop.isEmpty() && kassa.isEmpty())
        return WriteClnAll(db);
    QSqlQuery q(db);
    if (!run(q,
             QStringLiteral("SELECT clients.id,clients.id_procent FROM clients LEFT JOIN group_shop ON "
                            "clients.group_shop=group_shop.id WHERE clients.block=0 AND (group_shop.name=? OR "
                            "clients.group_shop=1)"),
             {group}, false, nullptr))
        return false;
    // Pairs of (client id, id_procent) for the group's clients and the clients of group 1.
    QList<QPair<quint32, quint32>> cards;
    while (q.next())
        cards << qMakePair(q.value(0).toUInt(), q.value(1).toUInt());
    QStringList list;
    if (!codes(group, shop, kassa, false, db, &list))
        return false;
    // A failure in the client library only posts its warning. False comes back only from a failed
    // database read.
    if (!m_client->writeClients(list, cards))
        warnLibrary();
    return true;
}

bool QCashDrive::WriteClnAll(QSqlDatabase &)
{
    ZUV_POST(receiver, MSG_DEBUG, "QCashDrive::WriteClnAll()");
    if (!m_client->writeClients(QStringList(), {}))
        warnLibrary();
    return true;
}

bool QCashDrive::WriteClnUpdate(QSqlDatabase &)
{
    ZUV_POST(receiver, MSG_DEBUG, "QCashDrive::WriteClnUpdate()");
    return false;
}

// Like WriteDisc, this always returns true; a library failure is only warned about.
bool QCashDrive::WriteArt(QSqlDatabase &)
{
    if (!m_client->writeArticles())
        warnLibrary();
    return true;
}

bool QCashDrive::WriteDisc(QSqlDatabase &)
{
    if (!m_client->writeDiscounts())
        warnLibrary();
    return true;
}

void QCashDrive::TransmitTransaction(QString group, QString shop, QString kassa, QSqlDatabase &db, int)
{
    ZUV_POST(receiver, MSG_DEBUG, "QCashDrive::TransmitTransaction");
    QStringList list;
    if (!codes(group, shop, kassa, true, db, &list))
        return;
    // 0 when "no" is checked, 1 for "update", otherwise 2.
    const auto choice = [](QRadioButton *no, QRadioButton *update) { return no->isChecked() ? 0 : update->isChecked() ? 1 : 2; };
    CashDriveOptions o;
    o.code = QStringLiteral("000");
    // The spin box's text is passed as it is shown, not as a number.
    o.dialMinutes = ui->sp_time->text();
    o.getTransactions = ui->ch_transaction->isChecked() ? 1 : 0;
    o.articles = choice(ui->rb_artno, ui->rb_artupdate);
    o.clients = choice(ui->rb_clnno, ui->rb_clnupdate);
    o.discounts = ui->chb_send_disc->isChecked() ? 1 : 0;
    if (!m_client->transmit(o, list))
        warnLibrary();
}

void QCashDrive::ReadTransaction(QSqlDatabase &)
{
    ZUV_POST(receiver, MSG_DEBUG, "QCashDrive::ReadTransaction()");
    // The goods list is loaded first so that transToCdcheks can skip those goods. It is read over
    // dbCashDrive, not over the db argument.
    GetListGoodNoWrite();
    if (!m_client->readTransactions())
        warnLibrary();
}

void QCashDrive::GetListGoodNoWrite()
{
    QSqlQuery q(dbCashDrive);
    // Appends the ids of goods whose group_g is from 2 to 5.
    if (!run(q, QStringLiteral("SELECT id FROM goods WHERE group_g>1 AND group_g<6"), {}, false, nullptr))
        return;
    while (q.next())
        lstGoodNoWrite << q.value(0).toUInt();
}

QDbTransaction::Settled QCashDrive::updatecln(uint idClient, uint sum, QObject *to, QSqlDatabase &db)
{
    // A zero id or a zero sum writes nothing and counts as Committed.
    if (idClient == 0 || sum == 0)
        return QDbTransaction::Settled::Committed;
    QSqlQuery q(db);
    if (!run(q, QStringLiteral("SELECT fiksed FROM clients WHERE id=? AND block=0"), {idClient}, true, to))
        return QDbTransaction::Settled::Absent;
    // A missing card is posted only for the first 20 misses in a row. The counter goes back to 0
    // when a card is found.
    if (!q.next()) {
        if (countClnNotFound < 20)
            QMessEvent::post(to, ZUV_PLACE, tr("Карточка клієнта не знайдена") + " id=" + QString::number(idClient),
                             QMessEvent::MSG_PLAIN);
        ++countClnNotFound;
        return QDbTransaction::Settled::Absent;
    }
    countClnNotFound = 0;
    // For a card marked fiksed, or when chb_noUseSumm is checked, only data_update changes.
    // Otherwise the sum and level go through addToSum.
    const bool fixed = q.value(0).toInt() != 0;
    // The sum and the level it reaches go in one marked write.
    return QDbTransaction::writeOnce(db, SqlRun::reporter(to ? to : receiver, ZUV_PLACE, SqlRun::Form::Office),
                                     [&](QDbTransaction &tx) {
                                         QSqlQuery &w = tx.query();
                                         return fixed || ui->chb_noUseSumm->isChecked()
                                                    // only the change time moves (NOW(): the column is not nullable)
                                                    ? run(w,
                                                          QStringLiteral(
                                                              "UPDATE clients SET data_update=NOW() WHERE id=?"),
                                                          {idClient}, true, to)
                                                    : addToSum(w, idClient, sum, to);
                                     });
}

// Adds the sum, then finds the highest auto level whose threshold is below the new total. The card
// moves to that level and gets send=1 only when the level gives more discount than the current
// one. For example, a total of 1200 with thresholds 500 (3) and 1000 (5) finds 5; a card at 3
// moves up, and a card at 5 is left alone.
bool QCashDrive::addToSum(QSqlQuery &q, uint idClient, uint sum, QObject *to)
{
    if (!run(q, QStringLiteral("UPDATE clients SET summ=summ+? WHERE id=?"), {sum, idClient}, true, to))
        return false;
    if (!run(q,
             QStringLiteral("SELECT discount,id FROM procent WHERE sum<(SELECT summ FROM clients WHERE id=?) AND "
                            "auto=1 AND block=0 ORDER BY discount DESC LIMIT 1"),
             {idClient}, true, to)) // a short statement: whole or cut, told the same
        return false;
    // When no level is reached, only the sum changes.
    if (!q.next())
        return true;
    const qlonglong found = q.value(0).toLongLong();
    const uint level = q.value(1).toUInt();
    const QString current =
        QStringLiteral("SELECT discount FROM procent WHERE id=(SELECT id_procent FROM clients WHERE id=?)");
    if (!run(q, current, {idClient}, true, to))
        return false;
    if (!q.next()) {
        // the sum stands; the level is left as it is
        QMessEvent::post(to, ZUV_PLACE, tr("Відсутні дані після запиту") + "\n" + current, QMessEvent::MSG_CRITICAL);
        return true;
    }
    return q.value(0).toLongLong() >= found
           || run(q, QStringLiteral("UPDATE clients SET id_procent=?, send=1 WHERE id=?"), {level, idClient}, true, to);
}

// The date is written as the year padded to 4 digits followed by the month and day padded to 2,
// e.g. year 987, month 1, day 9 gives "09870109". The desk is found by its code. An existing row
// has count added to it.
QDbTransaction::Settled QCashDrive::transToCdcheks(QString code, uint idGood, uint count, int day, int month,
                                                   int year)
{
    // goods whose counts are not kept: nothing to write
    if (lstGoodNoWrite.contains(idGood))
        return QDbTransaction::Settled::Committed;
    const QString sql =
        QStringLiteral("INSERT INTO cd_cheks(id_shop,id_kass,id_good,count,dat) (SELECT id_shop,id,?,?,? FROM kassa "
                       "WHERE cashdrive_code=?) ON DUPLICATE KEY UPDATE count=count+?");
    const QVariantList values{idGood, count,
                              QString::number(year).rightJustified(4, '0') + QString::number(month).rightJustified(2, '0')
                                  + QString::number(day).rightJustified(2, '0'),
                              code, count};
    return QDbTransaction::writeOnce(dbCashDrive, SqlRun::reporter(receiver, ZUV_PLACE, SqlRun::Form::Usual),
                                     // a short statement: whole or cut, told the same
                                     [&](QDbTransaction &tx) { return run(tx.query(), sql, values, false, nullptr); });
}

int QCashDrive::DynamicCall(QString function)
{
    const int result = m_client->dynamicCall(function);
    // The library warning is posted after every call, whatever the result.
    warnLibrary();
    return result;
}
