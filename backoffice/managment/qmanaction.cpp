#include "managment/qmanaction.h"
#include "ui_qmanaction.h"

#include <QMouseEvent>
#include <QSqlError>
#include <QSqlQuery>

#include "journaltables.h"
#include "qdbtransaction.h"
#include "qsqlrun.h"

#include "permissions.h"
#include "qgroupedtree.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qtab.h"

namespace {

bool isRoot(const QTreeWidgetItem *item)
{
    return item->data(0, Qt::UserRole).toUInt() == 0;
}
bool isGroup(const QTreeWidgetItem *item)
{
    return !isRoot(item) && item->data(0, Qt::UserRole + 1).toUInt() == 0;
}
// The shop group of a shops tree item (0 for the top item).
unsigned int groupOf(const QTreeWidgetItem *item)
{
    return isGroup(item) ? item->data(0, Qt::UserRole).toUInt() : item->data(0, Qt::UserRole + 1).toUInt();
}

} // namespace

QManAction::QManAction(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::QManAction), m_db(db), m_user(user), m_receiver(receiver), m_parent(parent)
{
    ui->setupUi(this);
    if (!m_db)
        return;
    const QString promos = QStringLiteral("SELECT name, id FROM action WHERE id<>1");
    QSqlQuery q(*m_db);
    if (SqlRun::exec(q, promos)) {
        while (q.next())
            ui->cb_action->addItem(q.value(0).toString(), QVariant::fromValue(q.value(1).toUInt()));
    } else {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(promos, q.lastError()));
    }
    // Nothing to assign, or a tree that did not load: the page stays inert.
    if (ui->cb_action->count() == 0 || !LoadShops() || !LoadGoods()) {
        ui->centralwidget->setEnabled(false);
        return;
    }
    m_active = true;
    ui->dockWidget->setTitleBarWidget(new QWidget(ui->dockWidget));
    ui->dockWidget_2->setTitleBarWidget(new QWidget(ui->dockWidget_2));
    // The marks follow the current shops item, by mouse or keyboard, so that
    // a write always goes to the scope the marks show.
    connect(ui->tw_shops, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { TreeItemChanged(current, 0); });
    connect(ui->tw_shops, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int column) {
        // A click on the item already current shows its marks again.
        if (item == m_currentAtPress)
            TreeItemChanged(item, column);
    });
    ui->tw_shops->viewport()->installEventFilter(this);
    connect(ui->cb_action, qOverload<int>(&QComboBox::currentIndexChanged), this, &QManAction::ChangCbAction);
    connect(ui->tw_goods, &QTreeWidget::itemChanged, this, &QManAction::CheckGood);
    TreeItemChanged(ui->tw_shops->topLevelItem(0), 0);
}

QManAction::~QManAction()
{
    delete ui;
}

bool QManAction::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->tw_shops->viewport() && event->type() == QEvent::MouseButtonPress)
        m_currentAtPress = ui->tw_shops->currentItem();
    return QMainWindow::eventFilter(watched, event);
}

bool QManAction::run(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (SqlRun::exec(q, sql, values))
        return true;
    ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Office, sql, q.lastError()));
    return false;
}

bool QManAction::mayWrite() const
{
    return m_user && m_user->permis[PERM_MAN_ACTION] == PL_FULL;
}

bool QManAction::permittedGroup(unsigned int group) const
{
    return m_user && group != 0 && m_user->lstGroup.contains(QString::number(group));
}

bool QManAction::LoadShops()
{
    // Only the shop groups the user may work on.
    return loadShopTree(*ui->tw_shops, *m_db,
                        "SELECT id, name FROM group_shop WHERE" + QTab::GetStrLstGroupFromPermis(m_user, "id", true),
                        m_receiver, ZUV_PLACE);
}

bool QManAction::LoadGoods()
{
    // Without full permission the marks only show; a refresh finds its goods
    // items through the index.
    m_marking = true;
    const bool ok = loadGoodsMarkTree(*ui->tw_goods, *m_db, mayWrite(), &m_goodsItems, m_receiver, ZUV_PLACE);
    m_marking = false;
    return ok;
}

void QManAction::clearMarks()
{
    for (QTreeWidgetItem *goods : qAsConst(m_goodsItems))
        if (goods->checkState(0) != Qt::Unchecked)
            goods->setCheckState(0, Qt::Unchecked);
}

void QManAction::TreeItemChanged(QTreeWidgetItem *item, int)
{
    if (!m_active || !item)
        return;
    m_marking = true;
    clearMarks();
    const unsigned int promo = ui->cb_action->currentData().toUInt();
    QSqlQuery q(*m_db);
    q.setForwardOnly(true);
    const unsigned int id = item->data(0, Qt::UserRole).toUInt();
    if (!isRoot(item) && !isGroup(item)) {
        // One shop: a goods item carries the promotion there or not.
        if (run(q, QStringLiteral("SELECT id_goods FROM goods_shop WHERE id_shop=? AND id_action=?"), {id, promo}))
            while (q.next())
                if (QTreeWidgetItem *goods = m_goodsItems.value(q.value(0).toUInt()))
                    goods->setCheckState(0, Qt::Checked);
        m_marking = false;
        return;
    }
    QString count, rows;
    QVariantList scope;
    if (isRoot(item)) {
        count = "SELECT COUNT(*) FROM shops WHERE" + QTab::GetStrLstGroupFromPermis(m_user, "group_shop", false);
        rows = "SELECT goods_shop.id_goods, COUNT(*) FROM goods_shop JOIN shops ON goods_shop.id_shop = shops.id "
               "WHERE goods_shop.id_action=? AND"
               + QTab::GetStrLstGroupFromPermis(m_user, "shops.group_shop", false) + " GROUP BY goods_shop.id_goods";
    } else {
        count = QStringLiteral("SELECT COUNT(*) FROM shops WHERE group_shop=?");
        rows = QStringLiteral("SELECT goods_shop.id_goods, COUNT(*) FROM goods_shop JOIN shops ON "
                              "goods_shop.id_shop = shops.id WHERE goods_shop.id_action=? AND shops.group_shop=? "
                              "GROUP BY goods_shop.id_goods");
        scope << id;
    }
    if (!run(q, count, scope)) {
        m_marking = false;
        return;
    }
    if (!q.next()) {
        ZUV_POST(m_receiver, MSG_CRITICAL, tr("Помилка після запиту:") + "\n" + count + "\n" + tr("Відсутні дані"));
        m_marking = false;
        return;
    }
    const qlonglong shops = q.value(0).toLongLong();
    if (shops == 0) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Магазини не знайдено"));
        m_marking = false;
        return;
    }
    if (run(q, rows, QVariantList{promo} + scope))
        while (q.next())
            if (QTreeWidgetItem *goods = m_goodsItems.value(q.value(0).toUInt()))
                goods->setCheckState(0, q.value(1).toLongLong() >= shops ? Qt::Checked : Qt::PartiallyChecked);
    m_marking = false;
}

void QManAction::CheckGood(QTreeWidgetItem *item, int)
{
    // Group and top marks reach the database only through their goods items.
    if (m_marking || !m_active || !item || item->data(0, Qt::UserRole + 1).toUInt() == 0)
        return;
    if (!mayWrite()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("У доступі відмовлено!"));
        return;
    }
    if (item->checkState(0) == Qt::PartiallyChecked) {
        const bool blocked = ui->tw_goods->blockSignals(true);
        item->setCheckState(0, Qt::Checked);
        ui->tw_goods->blockSignals(blocked);
    }
    QTreeWidgetItem *target = ui->tw_shops->currentItem();
    if (!target)
        return;
    const Qt::CheckState state = item->checkState(0);
    if (state != Qt::Checked && state != Qt::Unchecked) {
        ZUV_POST(m_receiver, MSG_CRITICAL, tr("Не відомий чек статус"));
        return;
    }
    if (!isRoot(target) && !permittedGroup(groupOf(target))) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("У доступі відмовлено!"));
        return;
    }
    const unsigned int promo = state == Qt::Checked ? ui->cb_action->currentData().toUInt() : 1u;
    const unsigned int goods = item->data(0, Qt::UserRole).toUInt();
    const unsigned int id = target->data(0, Qt::UserRole).toUInt();
    using namespace zuvjournal;
    auto write = [this](const QString &sql, const QVariantList &values) {
        QDbTransaction::writeOnce(*m_db, SqlRun::reporter(m_receiver, ZUV_PLACE, SqlRun::Form::Office),
                                  [&](QDbTransaction &tx) { return tx.runReported({sql, values}); });
    };
    // The stock rows of the shops, of a group's shops or of one shop.
    const QString ofShops = QStringLiteral("UPDATE %1 JOIN shops ON %1.%2=shops.id SET %1.%3=? WHERE %1.%4=? AND ")
                                .arg(QLatin1String(kStockTable), stock(ST_SHOP), stock(ST_ACTION), stock(ST_GOODS));
    if (isRoot(target)) {
        // All shops the marks count: those of the permitted groups but group 1.
        write(ofShops + QTab::GetStrLstGroupFromPermis(m_user, "shops.group_shop", false), {promo, goods});
    } else if (isGroup(target)) {
        write(ofShops + QStringLiteral("shops.group_shop=?"), {promo, goods, id});
    } else {
        write(QStringLiteral("UPDATE %1 SET %2=? WHERE %3=? AND %4=?")
                .arg(QLatin1String(kStockTable), stock(ST_ACTION), stock(ST_SHOP), stock(ST_GOODS)),
            {promo, id, goods});
    }
}

void QManAction::ChangCbAction(int)
{
    TreeItemChanged(ui->tw_shops->currentItem(), 0);
}
