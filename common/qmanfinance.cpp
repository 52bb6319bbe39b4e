#include "qmanfinance.h"
#include "ui_qmanfinance.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <climits>

#include "dbcolumns.h"
#include "fixedspin.h"
#include "journaltables.h"
#include "qdlgcloseinvoice.h"
#include "qloadeduser.h"
#include "qmessevent.h"

using namespace zuvjournal;

namespace {

const char deniedText[] = "У доступі відмовлено!";

// Ids from the user's lists as numbers; anything else is no id.
QVariantList idsOf(const QStringList &texts)
{
    QVariantList out;
    for (const QString &t : texts) {
        bool ok = false;
        const qulonglong id = t.trimmed().toULongLong(&ok);
        if (ok)
            out << id;
    }
    return out;
}

// " OR <column>=?" once per value.
QString orEach(const QString &column, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += " OR " + column + "=?";
    return out;
}

const int kShopIdRole = Qt::UserRole;

} // namespace

QManFinance::QManFinance(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent)
    : QWidget(parent), ui(new Ui::QManFinance), db(db), user(user), receiver(receiver), parentWidget_(parent)
{
    ui->setupUi(this);
    if (!user || user->permis[PERM_VAULT] == PL_FORBIDDEN) {
        ui->gb_costs->setEnabled(false);
        ui->gb_recive->setEnabled(false);
        ui->gb_transm->setEnabled(false);
        return;
    }

    maxNameLen = GetMaxChar(db, receiver, "cheks", "name");
    {
        // A direct receipt stores the cash-in operation's name in front of the note.
        QSqlQuery op(*db);
        const int reserved =
            op.exec("SELECT CHAR_LENGTH(name) FROM slujb_op WHERE id=1") && op.next() ? op.value(0).toInt() : 0;
        ui->le_reciv_info->setMaxLength(maxNameLen == INT_MAX ? maxNameLen : qMax(0, maxNameLen - reserved));
    }
    limitToColumn(ui->le_msg_with, db, receiver, "invoice", "msg_with");

    modelTrans = new QSqlQueryModel(ui->tv_transm);
    modelReciv = new QSqlQueryModel(ui->tv_reciv);
    ui->tv_transm->setModel(modelTrans);
    ui->tv_reciv->setModel(modelReciv);

    QString sql = "SELECT address,id FROM shops WHERE block=0 AND ";
    QVariantList values;
    if (!user->idShop.isEmpty()) {
        sql += "id=?";
        values << user->idShop.trimmed().toULongLong();
    } else {
        values = idsOf(user->lstGroup);
        sql += "(group_shop=0" + orEach("group_shop", values.size()) + ")";
    }
    QSqlQuery q(*db);
    if (!run(q, sql, values)) {
        ui->gb_costs->setEnabled(false);
        ui->gb_recive->setEnabled(false);
        ui->gb_transm->setEnabled(false);
        return;
    }
    while (q.next())
        ui->cb_shops->addItem(q.value(0).toString(), q.value(1).toUInt());

    ui->trw_shops->viewport()->installEventFilter(this);
    ui->trw_shops->installEventFilter(this);
    ui->tv_reciv->installEventFilter(this);
    ui->tv_transm->installEventFilter(this);

    LoadShopCost();
    LoadSLujbOp();
    LoadSendShopGroup();
    ChangShop(0);
    calcSummCost(nullptr, 0);
    SelMode(0);

    connect(ui->cb_shops, qOverload<int>(&QComboBox::currentIndexChanged), this, &QManFinance::ChangShop);
    connect(ui->cb_shops, qOverload<int>(&QComboBox::currentIndexChanged), this, &QManFinance::SelSendShop);
    connect(ui->trw_shops, &QTreeWidget::itemChanged, this, &QManFinance::chekTranShop);
    connect(ui->cb_trans_group, qOverload<int>(&QComboBox::currentIndexChanged), this, &QManFinance::SelSendGroup);
    connect(ui->cb_trans_shop, qOverload<int>(&QComboBox::currentIndexChanged), this, &QManFinance::SelSendShop);
    connect(ui->trw_shops, &QTreeWidget::itemClicked, this,
            qOverload<QTreeWidgetItem *, int>(&QManFinance::calcSummCost));
    connect(ui->rb_cost_all, &QRadioButton::toggled, this, [this] { calcSummCost(nullptr, 0); });
    connect(ui->sp_cost_sum_all, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            qOverload<double>(&QManFinance::calcSummCost));
    connect(ui->sp_cost_sum_one, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            qOverload<double>(&QManFinance::calcSummCost));
    connect(ui->tv_reciv, &QTableView::doubleClicked, this, &QManFinance::recive);
    connect(ui->pb_reciv, &QPushButton::clicked, this, [this] { recive(); });
    connect(ui->pb_transm, &QPushButton::clicked, this, [this] { transmit(); });
}

QManFinance::~QManFinance()
{
    delete sendShops;
    delete ui;
}

int QManFinance::GetMaxChar(QSqlDatabase *db, QObject *receiver, QString table, QString column)
{
    return columnMaxChars(db, receiver, table, column);
}

// ---------------------------------------------------------------- helpers

unsigned QManFinance::currentShop() const
{
    return ui->cb_shops->currentData().toUInt();
}

// View only (level 2) reads but never sends, accepts or books.
bool QManFinance::mayWrite()
{
    if (user && user->permis[PERM_VAULT] == PL_FULL)
        return true;
    ZUV_POST(receiver, MSG_WARNING, QString::fromUtf8(deniedText));
    return false;
}

bool QManFinance::run(QSqlQuery &q, const QString &sql, const QVariantList &values, CallerPlace place)
{
    return SqlRun::run(q, sql, values, receiver, nullptr, place);
}

QDbTransaction::Report QManFinance::reporter()
{
    return [this](const QString &statement, const QSqlQuery &failed) { SqlRun::report(statement, failed, receiver); };
}

qlonglong QManFinance::lockBalance()
{
    QSqlQuery q(*db);
    const QString sql = "SELECT sum_cash FROM shops WHERE id=? FOR UPDATE";
    if (!run(q, sql, {currentShop()}))
        return -1;
    if (!q.next()) {
        SqlRun::report(sql, q, receiver);
        return -1;
    }
    return q.value(0).toLongLong();
}

// ---------------------------------------------------------------- the shop shown

int QManFinance::getSumObject()
{
    QSqlQuery q(*db);
    const QString sql = "SELECT sum_cash FROM shops WHERE id=?";
    if (!run(q, sql, {currentShop()}))
        return 0;
    if (!q.next()) {
        SqlRun::report(sql, q, receiver);
        return 0;
    }
    const int sum = q.value(0).toInt();
    Fixed::setSpin(ui->sp_summ, sum, 2);
    return sum;
}

void QManFinance::ChangShop(int)
{
    if (ui->cb_shops->currentText().isEmpty())
        return;
    getSumObject();
    LoadOpenInvoiceTrans();
    LoadOpenInvoiceReciv();
}

void QManFinance::loadInvoices(QSqlQueryModel *model, QTableView *view, const QString &sql, bool outgoing)
{
    model->clear();
    QSqlQuery q(*db);
    if (!q.prepare(sql)) {
        SqlRun::report(sql, q, receiver);
        return;
    }
    q.addBindValue(currentShop());
    q.exec();
    model->setQuery(q);
    if (model->lastError().isValid()) {
        ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(sql, model->lastError()));
        return;
    }
    const QStringList headers{"id", " відправник ", outgoing ? " адреса отримувача " : " адреса відправника ",
                              "сума відправлення", " повідомлення ", " дата час відправки "};
    const QStringList samples{"000000", "відправник відправник",
                              outgoing ? "  адреса отримувача  " : "  адреса відправника  ", "сума відправленн",
                              " повідомлення ", " дата час відправки "};
    const QFontMetrics fm(view->font());
    for (int c = 0; c < headers.size(); ++c) {
        model->setHeaderData(c, Qt::Horizontal, headers.at(c));
        view->setColumnWidth(c, fm.horizontalAdvance(samples.at(c)) + 20);
    }
}

void QManFinance::LoadOpenInvoiceTrans()
{
    loadInvoices(modelTrans, ui->tv_transm,
                 "SELECT invoice.id,CONCAT(users.name,' ',users.surname),shops.address, (cash_send/100),msg_to,"
                 "data_time_open FROM invoice LEFT JOIN users ON users.id=invoice.id_user_with LEFT JOIN shops ON "
                 "shops.id=invoice.id_shop_to WHERE is_cash_goods=true AND data_time_close=0 AND id_kass_with=0 AND "
                 "id_shop_with=?",
                 true);
}

void QManFinance::LoadOpenInvoiceReciv()
{
    loadInvoices(modelReciv, ui->tv_reciv,
                 "SELECT invoice.id,CONCAT(users.name,' ',users.surname),shops.address, (cash_send/100),msg_with,"
                 "data_time_open FROM invoice LEFT JOIN users ON users.id=invoice.id_user_with LEFT JOIN shops ON "
                 "shops.id=invoice.id_shop_with WHERE is_cash_goods=true AND data_time_close=0 AND id_kass_to=0 AND "
                 "id_shop_to=?",
                 false);
}

// ---------------------------------------------------------------- expense pane

void QManFinance::LoadShopCost()
{
    QSqlQuery groups(*db);
    if (!run(groups, "SELECT name, id FROM group_shop"))
        return;
    QVariantList values = idsOf(user->lstGroup);
    QString sql = "SELECT address, id, group_shop FROM shops WHERE block=0 AND count_day_cycle<>0 AND (group_shop=0"
                  + orEach("group_shop", values.size());
    if (!user->idShop.isEmpty()) {
        sql += " OR id=?";
        values << user->idShop.trimmed().toULongLong();
    }
    sql += ")";
    QSqlQuery shops(*db);
    if (!run(shops, sql, values))
        return;

    struct Shop {
        QString address;
        uint id;
        uint group;
    };
    QVector<Shop> list;
    while (shops.next())
        list.push_back({shops.value(0).toString(), shops.value(1).toUInt(), shops.value(2).toUInt()});

    const Qt::ItemFlags groupFlags =
        Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsAutoTristate;
    const Qt::ItemFlags shopFlags =
        Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    auto *root = new QTreeWidgetItem(ui->trw_shops);
    root->setFlags(groupFlags);
    if (list.size() == 1) {
        root->setText(0, list.first().address);
        root->setData(0, kShopIdRole, list.first().id);
        root->setCheckState(0, Qt::Checked);
    } else {
        root->setText(0, QStringLiteral("Всі"));
        root->setData(0, kShopIdRole, 0u);
        root->setCheckState(0, Qt::Unchecked);
        while (groups.next()) {
            const uint groupId = groups.value(1).toUInt();
            QTreeWidgetItem *groupItem = nullptr;
            for (const Shop &s : qAsConst(list)) {
                if (s.group != groupId)
                    continue;
                if (!groupItem) {
                    groupItem = new QTreeWidgetItem(root);
                    groupItem->setFlags(groupFlags);
                    groupItem->setText(0, groups.value(0).toString());
                    groupItem->setData(0, kShopIdRole, 0u);
                    groupItem->setCheckState(0, Qt::Unchecked);
                }
                auto *shopItem = new QTreeWidgetItem(groupItem);
                shopItem->setFlags(shopFlags);
                shopItem->setText(0, s.address);
                shopItem->setData(0, kShopIdRole, s.id);
                shopItem->setCheckState(0, Qt::Unchecked);
            }
        }
    }
    root->setExpanded(true);
    ui->trw_shops->setCurrentItem(root);
}

void QManFinance::LoadSLujbOp()
{
    ui->cb_lst_slujb_op->clear();
    QSqlQuery q(*db);
    if (!q.exec("SELECT name, id FROM slujb_op WHERE plus_minus=0"))
        return;
    while (q.next())
        ui->cb_lst_slujb_op->addItem(q.value(0).toString(), q.value(1).toUInt());
}

void QManFinance::calcSummCost(QTreeWidgetItem *, int)
{
    int checked = 0;
    for (QTreeWidgetItemIterator it(ui->trw_shops); *it; ++it) {
        if ((*it)->data(0, kShopIdRole).toUInt() != 0 && (*it)->checkState(0) == Qt::Checked)
            ++checked;
    }
    const QSignalBlocker blockAll(ui->sp_cost_sum_all);
    const QSignalBlocker blockOne(ui->sp_cost_sum_one);
    if (ui->rb_cost_all->isChecked()) {
        ui->sp_cost_sum_one->setReadOnly(true);
        ui->sp_cost_sum_all->setReadOnly(false);
        ui->sp_cost_sum_one->setValue(checked ? ui->sp_cost_sum_all->value() / checked : 0.0);
    } else {
        ui->sp_cost_sum_all->setReadOnly(true);
        ui->sp_cost_sum_one->setReadOnly(false);
        ui->sp_cost_sum_all->setValue(ui->sp_cost_sum_one->value() * checked);
    }
}

void QManFinance::calcSummCost(double)
{
    calcSummCost(nullptr, 0);
}

void QManFinance::chekTranShop(QTreeWidgetItem *item, int)
{
    if (!item || item->data(0, kShopIdRole).toUInt() == 0 || item->checkState(0) != Qt::PartiallyChecked)
        return;
    const QSignalBlocker block(ui->trw_shops);
    item->setCheckState(0, Qt::Checked);
}

// ---------------------------------------------------------------- transfer targets

void QManFinance::LoadSendShopGroup()
{
    if (!sendShops)
        sendShops = new QSqlQuery(*db);
    const QVariantList targets = idsOf(user->lstShopsTransmit);
    const QString condition = "  WHERE shops.block=0 AND shops.count_day_cycle<>0 AND (shops.id=0"
                              + orEach("shops.id", targets.size()) + ")";
    QSqlQuery groups(*db);
    const bool groupsOk = run(groups,
                              "SELECT group_shop.name,group_shop.id FROM shops LEFT JOIN group_shop ON "
                              "group_shop.id=shops.group_shop" + condition + " GROUP BY group_shop.id",
                              targets);
    run(*sendShops, "SELECT address,id,group_shop FROM shops" + condition, targets);
    ui->cb_trans_group->clear();
    if (groupsOk) {
        const QSignalBlocker block(ui->cb_trans_group);
        while (groups.next())
            ui->cb_trans_group->addItem(groups.value(0).toString(), groups.value(1).toUInt());
    }
    SelSendGroup(0);
}

void QManFinance::SelSendGroup(int)
{
    ui->cb_trans_shop->clear();
    if (!sendShops || !sendShops->isActive() || !sendShops->first())
        return;
    const uint group = ui->cb_trans_group->currentData().toUInt();
    const QSignalBlocker block(ui->cb_trans_shop);
    do {
        if (sendShops->value(2).toUInt() == group)
            ui->cb_trans_shop->addItem(sendShops->value(0).toString(), sendShops->value(1).toUInt());
    } while (sendShops->next());
    ui->cb_trans_shop->setCurrentIndex(ui->cb_trans_shop->count() ? 0 : -1);
    SelSendShop(0);
}

void QManFinance::SelSendShop(int)
{
    if (!ui->cb_trans_shop->isVisible())
        return;
    ui->cb_trans_kass->clear();
    const uint target = ui->cb_trans_shop->currentData().toUInt();
    if (target != currentShop()) {
        ui->cb_trans_kass->hide();
        return;
    }
    ui->cb_trans_kass->show();
    QSqlQuery q(*db);
    if (!run(q, "SELECT advertising_str,id FROM kassa WHERE id_shop=?", {target}))
        return;
    while (q.next())
        ui->cb_trans_kass->addItem(q.value(0).toString(), q.value(1).toUInt());
}

// ---------------------------------------------------------------- pane modes

bool QManFinance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->trw_shops->viewport())
        return QWidget::eventFilter(watched, event);
    if (watched == ui->trw_shops && event->type() == QEvent::KeyRelease
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space)
        calcSummCost(nullptr, 0);
    const bool rightPress = event->type() == QEvent::MouseButtonPress
                            && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton;
    if (!rightPress && event->type() != QEvent::ContextMenu)
        return QWidget::eventFilter(watched, event);
    auto toggle = [](QWidget *w) { w->setVisible(w->isHidden()); };
    if (watched == ui->trw_shops) {
        toggle(ui->gb_transm);
        toggle(ui->gb_recive);
        SelMode(ui->gb_transm->isHidden() ? 1 : 0);
    } else if (watched == ui->tv_transm) {
        toggle(ui->gb_costs);
        toggle(ui->gb_recive);
        SelMode(ui->gb_recive->isHidden() ? 2 : 0);
    } else if (watched == ui->tv_reciv) {
        toggle(ui->gb_transm);
        toggle(ui->gb_costs);
        SelMode(ui->gb_costs->isHidden() ? 3 : 0);
    } else {
        return QWidget::eventFilter(watched, event);
    }
    event->ignore();
    return true;
}

void QManFinance::SelNoMode()
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->rb_cost_all, ui->rb_cost_one, ui->sp_cost_sum_all, ui->sp_cost_sum_one, ui->lb_on,
             ui->cb_lst_slujb_op, ui->lb_info, ui->le_info, ui->pb_cost, ui->lb_trans_sum, ui->sp_trans_sum,
             ui->cb_trans_group, ui->cb_trans_shop, ui->cb_trans_kass, ui->pb_transm, ui->le_msg_with,
             ui->lb_mes_with, ui->lb_reciv_summ, ui->sp_reciv_summ, ui->lb_reciv_info, ui->le_reciv_info,
             ui->pb_reciv})
        w->hide();
}

void QManFinance::SelMode(int mode)
{
    SelNoMode();
    QVector<QWidget *> shown;
    switch (mode) {
    case 1:
        shown = {ui->rb_cost_all, ui->rb_cost_one, ui->sp_cost_sum_all, ui->sp_cost_sum_one, ui->lb_on,
                 ui->cb_lst_slujb_op, ui->lb_info, ui->le_info, ui->pb_cost};
        break;
    case 2:
        shown = {ui->lb_trans_sum, ui->sp_trans_sum, ui->cb_trans_group, ui->cb_trans_shop, ui->pb_transm,
                 ui->le_msg_with, ui->lb_mes_with};
        break;
    case 3:
        shown = {ui->lb_reciv_summ, ui->sp_reciv_summ, ui->lb_reciv_info, ui->le_reciv_info, ui->pb_reciv};
        break;
    default:
        break;
    }
    for (QWidget *w : shown)
        w->show();
    if (mode == 2)
        SelSendShop(0);
}

// ---------------------------------------------------------------- transfer

QString QManFinance::getIdNewChek()
{
    QSqlQuery q(*db);
    if (!run(q, "SELECT MAX(id_chek) FROM cheks WHERE id_kass=0 AND id_shop=?", {currentShop()}))
        return QString();
    q.next();
    return QString::number(q.value(0).toULongLong() + 1);
}

unsigned QManFinance::transmit(QSqlQuery *q, unsigned idUser, unsigned shopFrom, unsigned shopTo, int sum,
                               QString msg, QDateTime time, unsigned kassWith, unsigned kassTo)
{
    if (shopFrom == shopTo && kassWith == 0 && kassTo == 0)
        return 0;
    if (!SqlRun::exec(*q,
                      "INSERT INTO invoice(is_cash_goods,cash_accept,id_user_to,data_time_close,id_user_with,"
                      "id_shop_with,id_shop_to,cash_send,msg_with,id_kass_with,id_kass_to,data_time_open) "
                      "VALUES(1,0,0,0,?,?,?,?,?,?,?,?)",
                      {idUser, shopFrom, shopTo, sum, msg, kassWith, kassTo, time}))
        return 0;
    return q->lastInsertId().toUInt();
}

unsigned QManFinance::transmit()
{
    if (!mayWrite())
        return 0;
    const qlonglong amount = Fixed::spinUnits(ui->sp_trans_sum, 2);
    if (amount == 0) {
        ZUV_POST(receiver, MSG_WARNING, QStringLiteral("сума для передачі рівна 0"));
        return 0;
    }
    const unsigned shopFrom = currentShop();
    const unsigned shopTo = ui->cb_trans_shop->currentData().toUInt();
    const unsigned kassTo = ui->cb_trans_kass->count() ? ui->cb_trans_kass->currentData().toUInt() : 0;
    if (shopTo == 0) {
        ZUV_POST(receiver, MSG_WARNING, QStringLiteral("Оберіть магазин-отримувач."));
        return 0;
    }
    if (shopFrom == shopTo && kassTo == BACKOFFICE_KASS) {
        ZUV_POST(receiver, MSG_WARNING, QStringLiteral("Магазин не може передати кошти сам собі."));
        return 0;
    }

    QDbTransaction tx(*db, reporter());
    if (!tx.begin())
        return 0;
    QSqlQuery q(*db);
    // The sending shop's row stays locked to the end: a second transfer or
    // reception of the same shop waits, so the balance and the record
    // numbers are read as they are.
    const qlonglong balance = lockBalance();
    if (balance < 0)
        return 0;
    Fixed::setSpin(ui->sp_summ, balance, 2);
    if (amount > balance) {
        tx.rollback();
        ZUV_POST(receiver, MSG_WARNING, QStringLiteral("Недостатньо коштів."));
        return 0;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const unsigned invoiceId = transmit(&q, user->idUser, shopFrom, shopTo, int(amount), ui->le_msg_with->text(),
                                        now, BACKOFFICE_KASS, kassTo);
    if (invoiceId == 0) {
        SqlRun::report(q.lastQuery(), q, receiver);
        return 0;
    }
    const QString number = getIdNewChek();
    QSqlQuery w(*db);
    if (number.isEmpty()
        || !run(w,
                insertHead(ChainJournal, {CH_ITEM, CH_ZVIT, CH_KASS, CH_POSITION, CH_TYPE, CH_ACTION, CH_PRICE,
                                          CH_SHOP, CH_CHEK, CH_USER, CH_COUNT, CH_SUMMA, CH_TIME})
                    + "(0,0,0,0,?,?,?,?,?,?,?,?,?)",
                {uint(TC_TRANSFER), invoiceId, shopTo, shopFrom, number.toULongLong(), user->idUser, amount, kassTo,
                 now})
        || !run(w, "UPDATE shops SET sum_cash=sum_cash-? WHERE id=?", {amount, shopFrom}))
        return 0;
    if (!tx.commit())
        return 0;
    getSumObject();
    ui->sp_trans_sum->setValue(0);
    LoadOpenInvoiceTrans();
    return invoiceId;
}

// ---------------------------------------------------------------- reception

qlonglong QManFinance::openInvoiceAmount(unsigned invoiceId)
{
    // Still open and addressed to this office: a stale list never books an
    // invoice twice, nor answers or takes one meant for somebody else.
    QSqlQuery q(*db);
    if (!run(q,
             "SELECT cash_send FROM invoice WHERE id=? AND is_cash_goods=1 AND data_time_close=0 "
             "AND id_kass_to=0 AND id_shop_to=? FOR UPDATE",
             {invoiceId, currentShop()}))
        return -1;
    if (!q.next()) {
        ZUV_POST(receiver, MSG_WARNING, QStringLiteral("Накладну вже прийнято або вона адресована не цьому магазину."));
        return -1;
    }
    return q.value(0).toLongLong();
}

bool QManFinance::acceptInvoice(unsigned invoiceId)
{
    const unsigned shop = currentShop();
    const qlonglong amount = openInvoiceAmount(invoiceId);
    if (amount < 0)
        return false;
    QSqlQuery q(*db);
    const QDateTime now = QDateTime::currentDateTime();
    if (!run(q, "UPDATE invoice SET id_user_to=?,cash_accept=?,data_time_close=? WHERE id=? AND data_time_close=0",
             {user->idUser, amount, now, invoiceId}))
        return false;
    if (q.numRowsAffected() != 1) {
        ZUV_POST(receiver, MSG_WARNING,
                 QStringLiteral("Накладну вже прийнято або вона адресована не цьому магазину."));
        return false;
    }
    const QString number = getIdNewChek();
    return !number.isEmpty()
           && run(q,
                  insertHead(ChainJournal, {CH_ITEM, CH_ZVIT, CH_KASS, CH_POSITION, CH_TYPE, CH_ACTION, CH_PRICE,
                                            CH_SHOP, CH_CHEK, CH_USER, CH_NAME, CH_COUNT, CH_SUMMA, CH_TIME})
                      + "(0,0,0,0,?,?,(SELECT id_shop_with FROM invoice WHERE id=?),?,?,?,"
                        "(SELECT name FROM slujb_op WHERE id=1),1,?,?)",
                  {uint(TC_CASH_IN), invoiceId, invoiceId, shop, number.toULongLong(), user->idUser, amount, now})
           && run(q, "UPDATE shops SET sum_cash=sum_cash+? WHERE id=?", {amount, shop});
}

void QManFinance::recive(QModelIndex index)
{
    if (!mayWrite())
        return;
    const bool invoice = index.isValid() && index.model() == modelReciv;
    unsigned invoiceId = 0;
    QString answer;
    int decision = QDlgCloseInvoice::Cancelled;
    if (invoice) {
        // The user decides before the transaction starts: no lock is held
        // while the dialog waits.
        const int row = index.row();
        auto cell = [this, row](int c) { return modelReciv->index(row, c).data(); };
        invoiceId = cell(0).toUInt();
        QDlgCloseInvoice dlg(cell(5).toDateTime().toString("dd-MM-yyyy  hh:mm:ss"), cell(3).toString(),
                             cell(1).toString(), cell(2).toString(), cell(4).toString(), answer, this);
        limitToColumn(dlg.answerEdit(), db, receiver, "invoice", "msg_to");
        decision = dlg.exec();
        if (decision == QDlgCloseInvoice::Cancelled)
            return;
    }

    QDbTransaction tx(*db, reporter());
    if (!tx.begin())
        return;
    QSqlQuery q(*db);
    const unsigned shop = currentShop();
    bool ok = lockBalance() >= 0;
    if (ok && invoice && decision == QDlgCloseInvoice::Answered) {
        ok = openInvoiceAmount(invoiceId) >= 0
             && run(q, "UPDATE invoice SET msg_to=? WHERE id=?", {answer, invoiceId});
        if (!ok) {
            tx.rollback();
            LoadOpenInvoiceReciv();
            return;
        }
        tx.commit();
        return;
    }
    if (ok && invoice) {
        ok = acceptInvoice(invoiceId);
    } else if (ok) {
        const qlonglong amount = Fixed::spinUnits(ui->sp_reciv_summ, 2);
        const QString number = getIdNewChek();
        ok = !number.isEmpty()
             && run(q,
                    insertHead(ChainJournal, {CH_ITEM, CH_ZVIT, CH_KASS, CH_POSITION, CH_TYPE, CH_ACTION, CH_PRICE,
                                              CH_SHOP, CH_CHEK, CH_USER, CH_NAME, CH_COUNT, CH_SUMMA, CH_TIME})
                        + "(0,0,0,0,?,0,0,?,?,?,CONCAT((SELECT name FROM slujb_op WHERE id=1),?),1,?,?)",
                    {uint(TC_CASH_IN), shop, number.toULongLong(), user->idUser, ui->le_reciv_info->text(), amount,
                     QDateTime::currentDateTime()})
             && run(q, "UPDATE shops SET sum_cash=sum_cash+? WHERE id=?", {amount, shop});
    }
    if (!ok) {
        tx.rollback();
        if (invoice)
            LoadOpenInvoiceReciv();
        return;
    }
    if (!tx.commit())
        return;
    getSumObject();
    LoadOpenInvoiceReciv();
    ui->sp_reciv_summ->setValue(0);
}
