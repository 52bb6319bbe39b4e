/*
 * Backs the promotion page. The constructor loads the promotion choice, the permitted shops tree
 * and the goods mark tree, and wires the trees only when all three load. TreeItemChanged reads,
 * for the current shops item and the chosen promotion, how many of the scope's shops carry each
 * goods with it and sets the marks. CheckGood writes a changed mark to the stock rows of the
 * current scope, then reconciles the mark with what the server holds. m_marking is raised around
 * every mark the code sets itself, so CheckGood writes nothing then.
 */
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

// The top item holds 0 in UserRole. A group item holds 0 in UserRole+1.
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
    // A group item keeps its own id in UserRole, while a shop item keeps its group in UserRole+1.
    return isGroup(item) ? item->data(0, Qt::UserRole).toUInt() : item->data(0, Qt::UserRole + 1).toUInt();
}

} // namespace

QManAction::QManAction(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::QManAction), m_db(db), m_user(user), m_receiver(receiver), m_parent(parent)
{
    ui->setupUi(this);
    if (!m_db)
        return;
    // Promotion 1 stays out of the choice because an unchecked mark writes 1.
    const QString promos = QStringLiteral("SELECT name, id FROM action WHERE id<>1");
    QSqlQuery q(*m_db);
    // Each promotion id is stored as item data; TreeItemChanged and CheckGood read it back through
    // currentData.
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
    // Set only once everything has loaded; before that, TreeItemChanged and CheckGood return at
    // once.
    m_active = true;
    // An empty widget as the title bar hides the title of each dock.
    ui->dockWidget->setTitleBarWidget(new QWidget(ui->dockWidget));
    ui->dockWidget_2->setTitleBarWidget(new QWidget(ui->dockWidget_2));
    // The marks follow the current shops item, by mouse or keyboard, so that
    // a write always goes to the scope the marks show.
    connect(ui->tw_shops, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { TreeItemChanged(current, 0); });
    // When a press moves the current item, currentItemChanged has already refreshed the marks.
    // Comparing with the item recorded at press keeps the click from refreshing a second time.
    connect(ui->tw_shops, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int column) {
        // A click on the item already current shows its marks again.
        if (item == m_currentAtPress)
            TreeItemChanged(item, column);
    });
    // Mouse presses arrive at the viewport, not at the tree itself.
    ui->tw_shops->viewport()->installEventFilter(this);
    connect(ui->cb_action, qOverload<int>(&QComboBox::currentIndexChanged), this, &QManAction::ChangCbAction);
    connect(ui->tw_goods, &QTreeWidget::itemChanged, this, &QManAction::CheckGood);
    // The first marks are for the top item, that is, all permitted shops.
    TreeItemChanged(ui->tw_shops->topLevelItem(0), 0);
}

QManAction::~QManAction()
{
    delete ui;
}

bool QManAction::eventFilter(QObject *watched, QEvent *event)
{
    // Records the current item before the press changes it, so the itemClicked handler can tell a
    // repeat click from a move.
    if (watched == ui->tw_shops->viewport() && event->type() == QEvent::MouseButtonPress)
        m_currentAtPress = ui->tw_shops->currentItem();
    return QMainWindow::eventFilter(watched, event);
}

// Binds values in order through SqlRun::exec. On failure it posts a critical message with the SQL
// and the driver error.
bool QManAction::run(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (SqlRun::exec(q, sql, values))
        return true;
    ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Office, sql, q.lastError()));
    return false;
}

bool QManAction::mayWrite() const
{
    // Only the full level allows writing; any lower level leaves the marks read-only.
    return m_user && m_user->permis[PERM_MAN_ACTION] == PL_FULL;
}

bool QManAction::permittedGroup(unsigned int group) const
{
    // Group 0 is never permitted. lstGroup holds ids as strings, so the group is compared as
    // decimal text.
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
    // m_marking stays raised while the loader sets check states, so itemChanged from loading
    // writes nothing.
    const bool ok = loadGoodsMarkTree(*ui->tw_goods, *m_db, mayWrite(), &m_goodsItems, m_receiver, ZUV_PLACE);
    m_marking = false;
    return ok;
}

SqlStatement QManAction::shopsOf(const QTreeWidgetItem *item) const
{
    // All shops the marks count: those of the permitted groups but group 1.
    return shopsOfItem(item, QTab::GetStrLstGroupFromPermis(m_user, "shops.group_shop", false));
}

void QManAction::TreeItemChanged(QTreeWidgetItem *item, int)
{
    if (!m_active || !item)
        return;
    m_marking = true;
    // All marks are cleared first, so goods with no row in the new scope show unmarked.
    clearGoodsMarks(m_goodsItems);
    const unsigned int promo = ui->cb_action->currentData().toUInt();
    const SqlStatement shops = shopsOf(item);
    const QString count = "SELECT COUNT(*) FROM shops WHERE " + shops.text;
    const QString rows = "SELECT goods_shop.id_goods, COUNT(*) FROM goods_shop JOIN shops ON "
                         "goods_shop.id_shop = shops.id WHERE goods_shop.id_action=? AND "
                         + shops.text + " GROUP BY goods_shop.id_goods";
    QSqlQuery q(*m_db);
    q.setForwardOnly(true);
    // Each early return lowers m_marking again; left raised, it would make CheckGood ignore every
    // later user change.
    if (!run(q, count, shops.binds)) {
        m_marking = false;
        return;
    }
    if (!q.next()) {
        ZUV_POST(m_receiver, MSG_CRITICAL, tr("Помилка після запиту:") + "\n" + count + "\n" + tr("Відсутні дані"));
        m_marking = false;
        return;
    }
    const qlonglong n = q.value(0).toLongLong();
    // With no shops in scope the marks stay cleared, and goodsMark is never called with a total of
    // 0.
    if (n == 0) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Магазини не знайдено"));
        m_marking = false;
        return;
    }
    // promo is bound first because its placeholder comes before the shops condition in the text.
    // goodsMark gets the goods' row count and the scope's shop count n.
    if (run(q, rows, QVariantList{promo} + shops.binds))
        while (q.next())
            if (QTreeWidgetItem *goods = m_goodsItems.value(q.value(0).toUInt()))
                showGoodsMark(goods, goodsMark(q.value(1).toLongLong(), n));
    m_marking = false;
}

void QManAction::CheckGood(QTreeWidgetItem *item, int)
{
    // Group and top marks reach the database only through their goods items.
    if (m_marking || !m_active || !item || item->data(0, Qt::UserRole + 1).toUInt() == 0)
        return;
    // A change refused here is not written: the mark shows what it did.
    const auto refuse = [&](const QString &why) {
        // Puts back the mark the item showed before the user's change.
        showGoodsMark(item, shownGoodsMark(item));
        ZUV_POST(m_receiver, MSG_WARNING, why);
    };
    if (!mayWrite()) {
        refuse(tr("У доступі відмовлено!"));
        return;
    }
    // A click can leave a goods item partly checked; it is turned into Checked with signals
    // blocked, so this slot does not run again, and the write goes ahead as checked.
    if (item->checkState(0) == Qt::PartiallyChecked) {
        const bool blocked = ui->tw_goods->blockSignals(true);
        item->setCheckState(0, Qt::Checked);
        ui->tw_goods->blockSignals(blocked);
    }
    QTreeWidgetItem *target = ui->tw_shops->currentItem();
    // With no current shops item, nothing is written and the mark stays as the user left it.
    if (!target)
        return;
    const Qt::CheckState state = item->checkState(0);
    if (state != Qt::Checked && state != Qt::Unchecked) {
        ZUV_POST(m_receiver, MSG_CRITICAL, tr("Не відомий чек статус"));
        return;
    }
    // The top item skips the group check; shopsOf already limits it to the permitted groups.
    if (!isRoot(target) && !permittedGroup(groupOf(target))) {
        refuse(tr("У доступі відмовлено!"));
        return;
    }
    const unsigned int shown = ui->cb_action->currentData().toUInt();
    // Unchecking writes promotion 1 rather than deleting rows.
    const unsigned int promo = state == Qt::Checked ? shown : 1u;
    const unsigned int goods = item->data(0, Qt::UserRole).toUInt();
    const SqlStatement shops = shopsOf(target);
    using namespace zuvjournal;
    // The stock rows of the scope's shops.
    const QString sql = QStringLiteral("UPDATE %1 JOIN shops ON %1.%2=shops.id SET %1.%3=? WHERE %1.%4=? AND ")
                            .arg(QLatin1String(kStockTable), stock(ST_SHOP), stock(ST_ACTION), stock(ST_GOODS))
                        + shops.text;
    // The write runs in its own transaction; followGoodsMark then reads the item's mark back from
    // the server.
    const auto settled = QDbTransaction::writeRow(*m_db, SqlRun::reporter(m_receiver, ZUV_PLACE, SqlRun::Form::Office),
                                                  {sql, QVariantList{promo, goods} + shops.binds});
    followGoodsMark(settled, item, [&](Qt::CheckState *mark) {
        // The read-back counts rows that hold the shown promotion, so after an uncheck the mark
        // reflects any rows that still hold it.
        return readGoodsMark(*m_db, goods, shops, {QStringLiteral("goods_shop.id_action=?"), {shown}}, mark);
    });
}

void QManAction::ChangCbAction(int)
{
    // A new promotion changes what the marks mean, so they are read again for the current scope.
    TreeItemChanged(ui->tw_shops->currentItem(), 0);
}
