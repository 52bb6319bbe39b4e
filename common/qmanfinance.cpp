/*
 * A cash-desk widget for the shops the logged-in user may see: the selected shop's balance, its
 * open outgoing and incoming cash invoices, an expense pane over a tree of shops, a transfer pane
 * and a receipt pane. The constructor fills the shop combo first, because every later query reads
 * the current shop from it through currentShop. Changing the shop reloads the balance, both
 * invoice tables and the transfer cashier list. Right-clicks on the tree or a table toggle the
 * group boxes and pick which inputs SelMode shows. Transfers and receipts go through
 * ShopCashPostings, whose messages tell() posts to receiver.
 */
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
#include "qdlgcloseinvoice.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "shopcashpostings.h"

namespace {

// Ids from the user's lists as numbers; anything else is no id.
QVariantList idsOf(const QStringList &texts)
{
    // Entries are trimmed and read as unsigned numbers; any entry that does not parse is dropped,
    // so {" 3", "x", "12"} gives {3, 12}.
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
    // For example, orEach("group_shop", 2) gives " OR group_shop=? OR group_shop=?", and a count
    // of 0 gives an empty string.
    QString out;
    for (int i = 0; i < count; ++i)
        out += " OR " + column + "=?";
    return out;
}

// Tree items keep their shop id under this role; the root "all" item and the group items keep 0,
// and calcSummCost only counts items whose id is not 0.
const int kShopIdRole = Qt::UserRole;

} // namespace

QManFinance::QManFinance(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent)
    : QWidget(parent), ui(new Ui::QManFinance), db(db), user(user), receiver(receiver), parentWidget_(parent)
{
    ui->setupUi(this);
    // Without a user, or with PERM_VAULT forbidden, the three panes are disabled and nothing is
    // loaded or connected.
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
        // If the query fails or finds no row, reserved is 0.
        const int reserved =
            op.exec("SELECT CHAR_LENGTH(name) FROM slujb_op WHERE id=1") && op.next() ? op.value(0).toInt() : 0;
        // INT_MAX passes through unchanged; any other limit is cut by the operation name's length,
        // never below 0. For example, 100 and a 12-character name give 88.
        ui->le_reciv_info->setMaxLength(maxNameLen == INT_MAX ? maxNameLen : qMax(0, maxNameLen - reserved));
    }
    limitToColumn(ui->le_msg_with, db, receiver, "invoice", "msg_with");

    modelTrans = new QSqlQueryModel(ui->tv_transm);
    modelReciv = new QSqlQueryModel(ui->tv_reciv);
    ui->tv_transm->setModel(modelTrans);
    ui->tv_reciv->setModel(modelReciv);

    QString sql = "SELECT address,id FROM shops WHERE block=0 AND ";
    QVariantList values;
    // A user bound to one shop sees only that shop. Otherwise the user sees group 0 plus every
    // parsable group id from lstGroup.
    if (!user->idShop.isEmpty()) {
        sql += "id=?";
        values << user->idShop.trimmed().toULongLong();
    } else {
        values = idsOf(user->lstGroup);
        sql += "(group_shop=0" + orEach("group_shop", values.size()) + ")";
    }
    QSqlQuery q(*db);
    // A failed shop query disables all panes, as a missing permission does.
    if (!run(q, sql, values)) {
        ui->gb_costs->setEnabled(false);
        ui->gb_recive->setEnabled(false);
        ui->gb_transm->setEnabled(false);
        return;
    }
    // The shop id is stored as item data, and currentShop reads it back from there.
    while (q.next())
        ui->cb_shops->addItem(q.value(0).toString(), q.value(1).toUInt());

    // The viewport's events are passed on unchanged. The tree itself is watched for Space and
    // right-clicks, and the two tables for right-clicks.
    ui->trw_shops->viewport()->installEventFilter(this);
    ui->trw_shops->installEventFilter(this);
    ui->tv_reciv->installEventFilter(this);
    ui->tv_transm->installEventFilter(this);

    // The loads run before the connections below, so filling the combos fires no slot.
    // ChangShop(0) then shows the first shop, and SelMode(0) hides every input.
    LoadShopCost();
    LoadSLujbOp();
    LoadSendShopGroup();
    ChangShop(0);
    calcSummCost(nullptr, 0);
    SelMode(0);

    connect(ui->cb_shops, qOverload<int>(&QComboBox::currentIndexChanged), this, &QManFinance::ChangShop);
    // The cashier list depends on whether the transfer target is the shown shop, so it is
    // refreshed here too.
    connect(ui->cb_shops, qOverload<int>(&QComboBox::currentIndexChanged), this, &QManFinance::SelSendShop);
    connect(ui->trw_shops, &QTreeWidget::itemChanged, this, &QManFinance::chekTranShop);
    connect(ui->cb_trans_group, qOverload<int>(&QComboBox::currentIndexChanged), this, &QManFinance::SelSendGroup);
    connect(ui->cb_trans_shop, qOverload<int>(&QComboBox::currentIndexChanged), this, &QManFinance::SelSendShop);
    connect(ui->trw_shops, &QTreeWidget::itemClicked, this,
            qOverload<QTreeWidgetItem *, int>(&QManFinance::calcSummCost));
    // toggled fires both when rb_cost_all is checked and when it is unchecked, so the sums follow
    // either choice.
    connect(ui->rb_cost_all, &QRadioButton::toggled, this, [this] { calcSummCost(nullptr, 0); });
    connect(ui->sp_cost_sum_all, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            qOverload<double>(&QManFinance::calcSummCost));
    connect(ui->sp_cost_sum_one, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            qOverload<double>(&QManFinance::calcSummCost));
    // A double-click passes the row's index, which selects the invoice branch of recive.
    connect(ui->tv_reciv, &QTableView::doubleClicked, this, &QManFinance::recive);
    connect(ui->pb_reciv, &QPushButton::clicked, this, [this] { recive(); });
    connect(ui->pb_transm, &QPushButton::clicked, this, [this] { transmit(); });
}

QManFinance::~QManFinance()
{
    // sendShops is created on first use in LoadSendShopGroup and is owned here.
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
    // Gives 0 while the combo has no current item.
    return ui->cb_shops->currentData().toUInt();
}

bool QManFinance::run(QSqlQuery &q, const QString &sql, const QVariantList &values, CallerPlace place)
{
    return SqlRun::run(q, sql, values, receiver, nullptr, place);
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
    // An empty text means no shop is shown, so nothing is read for it.
    if (ui->cb_shops->currentText().isEmpty())
        return;
    getSumObject();
    LoadOpenInvoiceTrans();
    LoadOpenInvoiceReciv();
}

void QManFinance::loadInvoices(QSqlQueryModel *model, QTableView *view, const QString &sql, bool outgoing)
{
    // The table is cleared first, so a failed query leaves it empty instead of showing the
    // previous shop's rows.
    model->clear();
    QSqlQuery q(*db);
    if (!run(q, sql, {currentShop()}))
        return;
    model->setQuery(q);
    if (model->lastError().isValid()) {
        ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(sql, model->lastError()));
        return;
    }
    // There are six headers, one per selected column. Each width is the sample text's width plus
    // 20 pixels.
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
    // Lists open cash invoices sent from the shown shop that have no sending cashier. The amount
    // column is cash_send/100.
    loadInvoices(modelTrans, ui->tv_transm,
                 "SELECT invoice.id,CONCAT(users.name,' ',users.surname),shops.address, (cash_send/100),msg_to,"
                 "data_time_open FROM invoice LEFT JOIN users ON users.id=invoice.id_user_with LEFT JOIN shops ON "
                 "shops.id=invoice.id_shop_to WHERE is_cash_goods=true AND data_time_close=0 AND id_kass_with=0 AND "
                 "id_shop_with=?",
                 true);
}

void QManFinance::LoadOpenInvoiceReciv()
{
    // Lists open cash invoices addressed to the shown shop that have no receiving cashier.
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
    // The group list is read first; only groups returned here get tree nodes.
    if (!run(groups, "SELECT name, id FROM group_shop"))
        return;
    QVariantList values = idsOf(user->lstGroup);
    // The own shop's id is appended after the group ids, so the values follow the placeholders in
    // order.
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
    // With exactly one shop, the root is that shop and is checked, so its nonzero id counts as one
    // checked shop.
    if (list.size() == 1) {
        root->setText(0, list.first().address);
        root->setData(0, kShopIdRole, list.first().id);
        root->setCheckState(0, Qt::Checked);
    } else {
        root->setText(0, QStringLiteral("Всі"));
        root->setData(0, kShopIdRole, 0u);
        root->setCheckState(0, Qt::Unchecked);
        // A group node is made only when it has a listed shop. Shops whose group is not returned
        // by the groups query get no item.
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
    // The query runs without run(), so a failure leaves the list empty and reports nothing.
    if (!q.exec("SELECT name, id FROM slujb_op WHERE plus_minus=0"))
        return;
    while (q.next())
        ui->cb_lst_slujb_op->addItem(q.value(0).toString(), q.value(1).toUInt());
}

void QManFinance::calcSummCost(QTreeWidgetItem *, int)
{
    // Only items with a shop id are counted, so the root and group nodes never add to the count.
    int checked = 0;
    for (QTreeWidgetItemIterator it(ui->trw_shops); *it; ++it) {
        if ((*it)->data(0, kShopIdRole).toUInt() != 0 && (*it)->checkState(0) == Qt::Checked)
            ++checked;
    }
    // With signals blocked, setting one spin cannot re-enter calcSummCost through valueChanged.
    const QSignalBlocker blockAll(ui->sp_cost_sum_all);
    const QSignalBlocker blockOne(ui->sp_cost_sum_one);
    // In "all" mode, 300 over 3 checked shops shows 100 each. In per-shop mode, 50 for 4 shops
    // shows 200. With no checked shop, the per-shop value is 0.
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
    // Only shop items with a nonzero id are forced from partially checked to checked. Signals are
    // blocked so itemChanged is not raised again.
    if (!item || item->data(0, kShopIdRole).toUInt() == 0 || item->checkState(0) != Qt::PartiallyChecked)
        return;
    const QSignalBlocker block(ui->trw_shops);
    item->setCheckState(0, Qt::Checked);
}

// ---------------------------------------------------------------- transfer targets

void QManFinance::LoadSendShopGroup()
{
    // The shop query is kept after this method returns, because SelSendGroup scans it again on
    // every group change.
    if (!sendShops)
        sendShops = new QSqlQuery(*db);
    const QVariantList targets = idsOf(user->lstShopsTransmit);
    // Both queries share one condition, so the group combo lists only groups of the listed target
    // shops. shops.id=0 keeps the parentheses valid when no target parses.
    const QString condition = "  WHERE shops.block=0 AND shops.count_day_cycle<>0 AND (shops.id=0"
                              + orEach("shops.id", targets.size()) + ")";
    QSqlQuery groups(*db);
    const bool groupsOk = run(groups,
                              "SELECT group_shop.name,group_shop.id FROM shops LEFT JOIN group_shop ON "
                              "group_shop.id=shops.group_shop" + condition + " GROUP BY group_shop.id",
                              targets);
    // The result is not checked here; SelSendGroup checks isActive before it reads.
    run(*sendShops, "SELECT address,id,group_shop FROM shops" + condition, targets);
    ui->cb_trans_group->clear();
    if (groupsOk) {
        // Signals are blocked so filling the combo fires nothing; SelSendGroup(0) is then called
        // once.
        const QSignalBlocker block(ui->cb_trans_group);
        while (groups.next())
            ui->cb_trans_group->addItem(groups.value(0).toString(), groups.value(1).toUInt());
    }
    SelSendGroup(0);
}

void QManFinance::SelSendGroup(int)
{
    ui->cb_trans_shop->clear();
    // first() rewinds the kept result, so every call scans all target shops and keeps those of the
    // chosen group.
    if (!sendShops || !sendShops->isActive() || !sendShops->first())
        return;
    const uint group = ui->cb_trans_group->currentData().toUInt();
    const QSignalBlocker block(ui->cb_trans_shop);
    do {
        if (sendShops->value(2).toUInt() == group)
            ui->cb_trans_shop->addItem(sendShops->value(0).toString(), sendShops->value(1).toUInt());
    } while (sendShops->next());
    // The first matching shop is selected, or none when the group has no shop.
    ui->cb_trans_shop->setCurrentIndex(ui->cb_trans_shop->count() ? 0 : -1);
    SelSendShop(0);
}

void QManFinance::SelSendShop(int)
{
    // While the transfer pane is hidden, the cashier list is left alone; SelMode(2) refreshes it
    // when the pane is shown.
    if (!ui->cb_trans_shop->isVisible())
        return;
    ui->cb_trans_kass->clear();
    const uint target = ui->cb_trans_shop->currentData().toUInt();
    // A cashier is chosen only for a transfer to the shown shop. Otherwise the list stays empty
    // and hidden, and transmit uses BACKOFFICE_KASS.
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
    // Space toggles a check box from the keyboard, which itemClicked does not report, so the sums
    // are counted again here.
    if (watched == ui->trw_shops && event->type() == QEvent::KeyRelease
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space)
        calcSummCost(nullptr, 0);
    const bool rightPress = event->type() == QEvent::MouseButtonPress
                            && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton;
    if (!rightPress && event->type() != QEvent::ContextMenu)
        return QWidget::eventFilter(watched, event);
    auto toggle = [](QWidget *w) { w->setVisible(w->isHidden()); };
    // Starting with all three boxes shown, a right-click on the tree hides transfer and receipt
    // and gives mode 1. A second right-click shows them again and gives mode 0.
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
    // The right-click is consumed, so no context menu follows.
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
    // Mode 0 shows no inputs, 1 the expense inputs, 2 the transfer inputs, and 3 the receipt
    // inputs.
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
    // The cashier list is skipped while its pane is hidden, so it is loaded now that mode 2 shows
    // it.
    if (mode == 2)
        SelSendShop(0);
}

// ---------------------------------------------------------------- transfer

bool QManFinance::tell(const ShopCashPostings::Result &r)
{
    // Each message is posted at its own level, and the result's ok flag is returned.
    for (const ShopCashPostings::Message &m : r.messages)
        QMessEvent::post(receiver, ZUV_PLACE, m.text, m.level);
    return r.ok;
}

QString QManFinance::getIdNewChek()
{
    ShopCashPostings::Result r;
    const qulonglong number = ShopCashPostings(*db, user).nextNumber(currentShop(), r);
    tell(r);
    // A number of 0 becomes an empty string.
    return number ? QString::number(number) : QString();
}

unsigned QManFinance::transmit(QSqlQuery *q, unsigned idUser, unsigned shopFrom, unsigned shopTo, int sum,
                               QString msg, QDateTime time, unsigned kassWith, unsigned kassTo)
{
    return ShopCashPostings::insertInvoice(*q, idUser, shopFrom, shopTo, sum, msg, time, kassWith, kassTo);
}

unsigned QManFinance::transmit()
{
    CashTransfer t;
    t.shopFrom = currentShop();
    t.shopTo = ui->cb_trans_shop->currentData().toUInt();
    // The cashier list has entries only for a transfer to the shown shop.
    t.kassTo = ui->cb_trans_kass->count() ? ui->cb_trans_kass->currentData().toUInt() : BACKOFFICE_KASS;
    t.amount = Fixed::spinUnits(ui->sp_trans_sum, 2);
    t.message = ui->le_msg_with->text();
    const ShopCashPostings::Result r = ShopCashPostings(*db, user).transfer(t);
    // a negative balance is shown as it stands
    if (r.balanceRead)
        Fixed::setSpin(ui->sp_summ, r.balance, 2);
    // On failure the typed amount and message stay for another try, and 0 is returned.
    if (!tell(r))
        return 0;
    // On success the balance is read again, the amount is cleared and the outgoing table is
    // reloaded. The new invoice id is returned.
    getSumObject();
    ui->sp_trans_sum->setValue(0);
    LoadOpenInvoiceTrans();
    return r.invoiceId;
}

// ---------------------------------------------------------------- reception

void QManFinance::recive(QModelIndex index)
{
    ShopCashPostings postings(*db, user);
    // When permission is refused, the messages are shown and no dialog opens.
    if (!tell(postings.permitted()))
        return;
    // Only an index from the incoming table selects an invoice. Any other call takes the direct
    // receipt from sp_reciv_summ and le_reciv_info.
    const bool invoice = index.isValid() && index.model() == modelReciv;
    const unsigned shop = currentShop();
    ShopCashPostings::Result r;
    bool answered = false;
    if (invoice) {
        // The user decides before the transaction starts: no lock is held
        // while the dialog waits.
        const int row = index.row();
        // The cells follow the incoming query's columns: 0 id, 1 sender, 2 sender address, 3
        // amount, 4 message, 5 time sent.
        auto cell = [this, row](int c) { return modelReciv->index(row, c).data(); };
        const InvoiceRef ref{shop, cell(0).toUInt()};
        QString answer;
        QDlgCloseInvoice dlg(cell(5).toDateTime().toString("dd-MM-yyyy  hh:mm:ss"), cell(3).toString(),
                             cell(1).toString(), cell(2).toString(), cell(4).toString(), answer, this);
        // The answer is limited to the length of invoice.msg_to.
        limitToColumn(dlg.answerEdit(), db, receiver, "invoice", "msg_to");
        const int decision = dlg.exec();
        // Cancelling stops here; any decision other than Answered accepts the invoice.
        if (decision == QDlgCloseInvoice::Cancelled)
            return;
        answered = decision == QDlgCloseInvoice::Answered;
        r = answered ? postings.answer(ref, answer) : postings.accept(ref);
    } else {
        r = postings.receive({shop, Fixed::spinUnits(ui->sp_reciv_summ, 2), ui->le_reciv_info->text()});
    }
    if (!tell(r)) {
        // A stale list is read again after a refused or failed acceptance.
        if (invoice && r.rolledBack)
            LoadOpenInvoiceReciv();
        return;
    }
    // After an answer, the balance and both tables are left unchanged.
    if (answered)
        return; // the lists and the balance stay as they are
    // After an acceptance or a direct receipt, the balance and the incoming table are reloaded,
    // and the amount is reset.
    getSumObject();
    LoadOpenInvoiceReciv();
    ui->sp_reciv_summ->setValue(0);
}
