/*
 * Backs the goods-to-shops page. The constructor loads the permitted shops tree and the goods mark
 * tree, wires both, and shows the marks of the top item. TreeItemChanged sets each goods mark from
 * how many shops in the clicked scope hold a goods_shop row for it. CheckGood turns a user's mark
 * into an insert or a delete over that scope's shops, then reads the mark back. m_marking guards
 * every mark the code sets itself, so CheckGood writes nothing then.
 */
#include "managment/qmangoods.h"
#include "ui_qmangoods.h"

#include <QSqlError>
#include <QSqlQuery>

#include "journaltables.h"
#include "qdbtransaction.h"
#include "qsqlrun.h"

#include "permissions.h"
#include "qgroupedtree.h"
#include "qloadeduser.h"
#include "qmessevent.h"

namespace {

// Kind of an item by its roles.
bool isRoot(const QTreeWidgetItem *item)
{
    return item->data(0, Qt::UserRole).toUInt() == 0;
}
bool isGroup(const QTreeWidgetItem *item)
{
    return !isRoot(item) && item->data(0, Qt::UserRole + 1).toUInt() == 0;
}

} // namespace

QManGoods::QManGoods(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::QManGoods), m_db(db), m_receiver(receiver), m_user(user)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QManGoods");
    ui->setupUi(this);
    LoadShops();
    LoadGoods();
    connect(ui->tree_shops, &QTreeWidget::itemClicked, this, &QManGoods::TreeItemChanged);
    connect(ui->tree_goods, &QTreeWidget::itemChanged, this, &QManGoods::CheckGood);
    if (QTreeWidgetItem *root = ui->tree_shops->topLevelItem(0))
        TreeItemChanged(root, 0);
    ui->dockWidget->setTitleBarWidget(new QWidget(ui->dockWidget));
}

QManGoods::~QManGoods()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In destructor ~QManGoods");
    delete ui;
}

bool QManGoods::run(QSqlQuery &q, const QString &sql)
{
    if (q.exec(sql))
        return true;
    ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Office, sql, q.lastError()));
    return false;
}

QString QManGoods::permittedGroups(const QString &column) const
{
    QStringList ids;
    // Each entry is parsed as an unsigned number and written out again, so only digits reach the
    // SQL. Entries that are not numbers are dropped: {" 3", "x", "12"} gives "id IN (3,12)".
    for (const QString &g : m_user ? m_user->lstGroup : QStringList()) {
        bool ok = false;
        const qulonglong id = g.trimmed().toULongLong(&ok);
        if (ok)
            ids << QString::number(id);
    }
    // With no usable group the condition is FALSE, and no shop matches.
    return ids.isEmpty() ? QStringLiteral("FALSE") : column + " IN (" + ids.join(',') + ")";
}

bool QManGoods::mayWrite() const
{
    return m_user && m_user->permis[PERM_MAN_GOODS] == PL_FULL;
}

bool QManGoods::LoadShops()
{
    return loadShopTree(*ui->tree_shops, *m_db, "SELECT id, name FROM group_shop WHERE " + permittedGroups("id"),
                        m_receiver, ZUV_PLACE);
}

bool QManGoods::LoadGoods()
{
    // Without full permission the marks only show; a refresh finds its goods
    // items through the index.
    m_marking = true;
    // The loader is told whether the user may write; m_marking keeps its check changes from being
    // written.
    const bool ok = loadGoodsMarkTree(*ui->tree_goods, *m_db, mayWrite(), &m_goodsItems, m_receiver, ZUV_PLACE);
    m_marking = false;
    return ok;
}

void QManGoods::TreeItemChanged(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    m_marking = true;
    // Clearing first leaves goods without rows in the scope unmarked.
    clearGoodsMarks(m_goodsItems);

    QSqlQuery q(*m_db);
    QString rows;
    qlonglong n = 0;
    // For a group item this is the group id; for a shop item it is the shop id.
    const QString id = QString::number(item->data(0, Qt::UserRole).toUInt());
    const bool shop = !isRoot(item) && !isGroup(item);
    if (!shop) {
        // The top item means every shop of the permitted groups; a group item means the shops of
        // that group.
        const QString where = isRoot(item) ? permittedGroups("shops.group_shop") : "shops.group_shop=" + id;
        const QString count = "SELECT COUNT(*) FROM shops WHERE " + where;
        if (!run(q, count)) {
            // Every early return lowers m_marking, or no later user change would be written.
            m_marking = false;
            return;
        }
        if (!q.next()) {
            ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Office, count, q.lastError()));
            m_marking = false;
            return;
        }
        n = q.value(0).toLongLong();
        // The LEFT JOIN gives every goods one row. goods_shop.id_goods is null for goods with no
        // row in scope, and such goods are skipped below, because COUNT(*) would still be 1 for
        // them.
        rows = "SELECT goods.id, goods_shop.id_goods, COUNT(*) FROM goods LEFT JOIN (SELECT id_goods,id_shop FROM "
               "goods_shop LEFT JOIN shops ON goods_shop.id_shop = shops.id WHERE " + where
               + ")goods_shop ON goods.id = goods_shop.id_goods GROUP BY goods.id";
    } else {
        // For a single shop, each returned row means the goods is carried, so the mark is simply
        // Checked.
        rows = "SELECT id_goods FROM goods_shop WHERE id_shop=" + id;
    }
    q.setForwardOnly(true);
    if (run(q, rows)) {
        while (q.next()) {
            QTreeWidgetItem *goods = m_goodsItems.value(q.value(0).toUInt());
            if (!goods)
                continue;
            if (shop)
                showGoodsMark(goods, Qt::Checked);
            else if (!q.value(1).isNull())
                showGoodsMark(goods, goodsMark(q.value(2).toLongLong(), n));
        }
    }
    m_marking = false;
}

void QManGoods::CheckGood(QTreeWidgetItem *item, int)
{
    // Items with 0 in UserRole+1 are group or top items of the goods tree and are never written
    // themselves.
    if (m_marking || !item || item->data(0, Qt::UserRole + 1).toUInt() == 0)
        return;
    if (!mayWrite()) {
        // not written: the mark shows what it did
        showGoodsMark(item, shownGoodsMark(item));
        ZUV_POST(m_receiver, MSG_WARNING, tr("У доступі відмовлено!"));
        return;
    }
    // A partly checked goods item is made Checked with signals blocked, so this slot does not run
    // again.
    if (item->checkState(0) == Qt::PartiallyChecked) {
        const bool blocked = ui->tree_goods->blockSignals(true);
        item->setCheckState(0, Qt::Checked);
        ui->tree_goods->blockSignals(blocked);
    }
    QTreeWidgetItem *target = ui->tree_shops->currentItem();
    // With no current shops item, nothing is written.
    if (!target)
        return;
    const QString g = QString::number(item->data(0, Qt::UserRole).toUInt());
    const QString id = QString::number(target->data(0, Qt::UserRole).toUInt());
    const bool checked = item->checkState(0) == Qt::Checked;
    if (!checked && item->checkState(0) != Qt::Unchecked) {
        ZUV_POST(m_receiver, MSG_CRITICAL, tr("Не відомий чек статус"));
        return;
    }
    using namespace zuvjournal;
    const QString table = QLatin1String(kStockTable);
    const QString link = table + "(" + stock(ST_SHOP) + "," + stock(ST_GOODS) + ")";
    // A row that still holds stock stays.
    const QString unlink = "DELETE FROM " + table + " WHERE " + stock(ST_SHOP) + " %1 AND " + stock(ST_GOODS) + "="
                           + g + " AND " + stock(ST_SHOWROOM) + "=0 AND " + stock(ST_STORE) + "=0";
    QString sql;
    if (isRoot(target)) {
        // All shops the user may see: those of the permitted shop groups.
        const QString where = permittedGroups("group_shop");
        // INSERT IGNORE skips shops in the scope that already carry the goods.
        sql = checked ? "INSERT IGNORE INTO " + link + " SELECT id," + g + " FROM shops WHERE " + where
                      : unlink.arg("IN (SELECT id FROM shops WHERE " + where + ")");
    } else if (isGroup(target)) {
        sql = checked ? "INSERT IGNORE INTO " + link + " SELECT id," + g + " FROM shops WHERE group_shop=" + id
                      : unlink.arg("IN (SELECT id FROM shops WHERE group_shop=" + id + ")");
    } else {
        // A single shop uses a plain INSERT of the one pair.
        sql = checked ? "INSERT INTO " + link + " VALUES(" + id + "," + g + ")" : unlink.arg("=" + id);
    }
    const auto settled =
        QDbTransaction::writeRow(*m_db, SqlRun::reporter(m_receiver, ZUV_PLACE, SqlRun::Form::Office), {sql, {}});
    // Any row counts for the read-back, hence the TRUE condition. Its scope is built the same way
    // as TreeItemChanged's, from the target item and the permitted groups.
    followGoodsMark(settled, item, [&](Qt::CheckState *mark) {
        return readGoodsMark(*m_db, item->data(0, Qt::UserRole).toUInt(),
                             shopsOfItem(target, permittedGroups(QStringLiteral("shops.group_shop"))),
                             {QStringLiteral("TRUE"), {}}, mark);
    });
}
