/*
 * Builds QTreeWidget trees of a root, its groups and their items from a groups query and a
 * per-group items query, and keeps the check marks of the goods-marking pages. fillGroupedTree is
 * the one builder; the goods and shop loaders set its queries and flags and post a failed
 * statement to a receiver. Leaves are told from branches by a nonzero group id in Qt::UserRole +
 * 1. showGoodsMark remembers the mark the page last set, so followGoodsMark can return to it.
 */
#include "qgroupedtree.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "qmessevent.h"
#include "qsqlrun.h"
#include "settledshow.h"

namespace {

// The mark a goods-marking page set last on an item.
const int kShownMarkRole = Qt::UserRole + 2;

} // namespace

bool fillGroupedTree(QTreeWidget &tree, QSqlDatabase &db, const GroupedTree &shape, QString *failedSql,
                     QSqlError *error, QTreeWidgetItem **rootOut)
{
    QSqlQuery groups(db);
    // The groups query runs first; if it fails, the function returns before any item exists, so no
    // root is made.
    if (!groups.exec(shape.groups)) {
        *failedSql = shape.groups;
        *error = groups.lastError();
        return false;
    }
    // Creates a top-level item when parent is null. The group role is set only for a valid value,
    // and every item starts unchecked when the shape is checkable.
    auto make = [&](QTreeWidgetItem *parent, const QString &text, const QVariant &id, const QVariant &group,
                    Qt::ItemFlags flags) {
        auto *item = parent ? new QTreeWidgetItem(parent, QStringList(text))
                            : new QTreeWidgetItem(&tree, QStringList(text));
        item->setData(0, Qt::UserRole, id);
        if (group.isValid())
            item->setData(0, Qt::UserRole + 1, group);
        item->setFlags(flags);
        if (shape.checkable)
            item->setCheckState(0, Qt::Unchecked);
        return item;
    };
    // The root has id 0 and group 0, so the goods index skips it and shopsOfItem reads it as all
    // shops.
    QTreeWidgetItem *root = make(nullptr, QCoreApplication::translate("QManGoods", "Всі"), 0, 0, shape.branchFlags);
    root->setExpanded(true);
    if (rootOut)
        *rootOut = root;

    // Prepared once and run for every group: direct, not through SqlRun.
    QSqlQuery items(db);
    items.prepare(shape.items);
    while (groups.next()) {
        const unsigned int groupId = groups.value(0).toUInt();
        items.addBindValue(groupId);
        if (!items.exec()) {
            *failedSql = shape.items;
            *error = items.lastError();
            return false;
        }
        // A group with no items gets no node at all.
        if (!items.next())
            continue;
        // A group node's id is its group id, or 0 when groupIds is false, which shopsOfItem then
        // reads like the root; its group role of 0 marks it as a branch.
        QTreeWidgetItem *group = make(root, groups.value(1).toString(), shape.groupIds ? groupId : 0u, 0,
                                      shape.branchFlags);
        do {
            make(group, items.value(1).toString(), items.value(0).toUInt(), groupId, shape.leafFlags);
        } while (items.next());
    }
    // Only a complete fill makes the root current; a failure returns with the part built so far.
    tree.setCurrentItem(root);
    return true;
}

bool fillGoodsMarkTree(QTreeWidget &tree, QSqlDatabase &db, bool checkable,
                       QHash<unsigned int, QTreeWidgetItem *> *index, QString *failedSql, QSqlError *error)
{
    GroupedTree goods;
    goods.groups = QStringLiteral("SELECT id, name FROM group_goods");
    goods.items = QStringLiteral("SELECT id,name FROM goods WHERE group_g=:group_g AND block=0");
    const Qt::ItemFlags user = checkable ? Qt::ItemIsUserCheckable : Qt::NoItemFlags;
    goods.branchFlags = Qt::ItemIsSelectable | user | Qt::ItemIsEnabled | Qt::ItemIsAutoTristate;
    goods.leafFlags = Qt::ItemIsSelectable | user | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    // Every item gets a check state, while only the checkable argument lets the user change it.
    goods.checkable = true;
    const bool ok = fillGroupedTree(tree, db, goods, failedSql, error);
    // The index is rebuilt even after a failed fill, from whatever the tree holds, and it takes
    // only leaves.
    index->clear();
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole + 1).toUInt() != 0)
            index->insert((*it)->data(0, Qt::UserRole).toUInt(), *it);
    return ok;
}

bool loadShopTree(QTreeWidget &tree, QSqlDatabase &db, const QString &groupsSql, QObject *receiver,
                  const QString &place)
{
    GroupedTree shape;
    shape.groups = groupsSql;
    shape.items = QStringLiteral("SELECT id,address FROM shops WHERE group_shop=:group_s AND block=0");
    QString sql;
    QSqlError error;
    if (fillGroupedTree(tree, db, shape, &sql, &error))
        return true;
    QMessEvent::post(receiver, place, SqlRun::errorText(SqlRun::Form::Office, sql, error), QMessEvent::MSG_CRITICAL);
    return false;
}

bool loadGoodsMarkTree(QTreeWidget &tree, QSqlDatabase &db, bool checkable,
                       QHash<unsigned int, QTreeWidgetItem *> *index, QObject *receiver, const QString &place)
{
    QString sql;
    QSqlError error;
    if (fillGoodsMarkTree(tree, db, checkable, index, &sql, &error))
        return true;
    QMessEvent::post(receiver, place, SqlRun::errorText(SqlRun::Form::Office, sql, error), QMessEvent::MSG_CRITICAL);
    return false;
}

// The root (id 0) gives `all` with no binds; a branch (group role 0) gives its group's shops, and
// a leaf its one shop. For example, a shop with id 7 gives "shops.id=?" bound to 7.
SqlStatement shopsOfItem(const QTreeWidgetItem *item, const QString &all)
{
    const unsigned int id = item->data(0, Qt::UserRole).toUInt();
    if (id == 0)
        return {all, {}};
    const bool group = item->data(0, Qt::UserRole + 1).toUInt() == 0;
    return {group ? QStringLiteral("shops.group_shop=?") : QStringLiteral("shops.id=?"), {id}};
}

void showGoodsMark(QTreeWidgetItem *item, Qt::CheckState mark, bool notKnown)
{
    // The page's own mark: no clerk's change to write.
    const QSignalBlocker quiet(item->treeWidget());
    item->setCheckState(0, mark);
    item->setData(0, kShownMarkRole, int(mark));
    item->setToolTip(0, notKnown ? SettledShow::notKnownNote() : QString());
}

Qt::CheckState shownGoodsMark(const QTreeWidgetItem *item)
{
    return Qt::CheckState(item->data(0, kShownMarkRole).toInt());
}

void clearGoodsMarks(const QHash<unsigned int, QTreeWidgetItem *> &index)
{
    for (QTreeWidgetItem *goods : index)
        showGoodsMark(goods, Qt::Unchecked);
}

// 0 of 3 shops gives Unchecked, 3 of 3 Checked, and 1 of 3 PartiallyChecked; with 0 shops, any
// positive count is Checked.
Qt::CheckState goodsMark(qlonglong having, qlonglong shops)
{
    return having <= 0 ? Qt::Unchecked : having >= shops ? Qt::Checked : Qt::PartiallyChecked;
}

bool readGoodsMark(const QSqlDatabase &db, unsigned int goods, const SqlStatement &shops, const SqlStatement &rows,
                   Qt::CheckState *mark)
{
    // One row: the count of the goods' rows meeting `rows` in the selected shops, and the count of
    // all selected shops. Binds follow the placeholders: the subquery's shop binds first, then the
    // goods id and the row binds, and the outer shop binds last.
    const QString read = "SELECT COUNT(*), (SELECT COUNT(*) FROM shops WHERE " + shops.text
                         + ") FROM goods_shop JOIN shops ON goods_shop.id_shop=shops.id "
                           "WHERE goods_shop.id_goods=? AND "
                         + rows.text + " AND " + shops.text;
    QVariantList row;
    if (!SettledShow::readRow(db, {read, shops.binds + QVariantList{goods} + rows.binds + shops.binds}, &row)
        || row.size() != 2)
        return false;
    *mark = goodsMark(row.at(0).toLongLong(), row.at(1).toLongLong());
    return true;
}

void followGoodsMark(QDbTransaction::Settled settled, QTreeWidgetItem *item,
                     const std::function<bool(Qt::CheckState *)> &readBack)
{
    // The four handlers, in order: keep the current check state as the new shown mark, restore the
    // shown mark, show what readBack finds (returning false when the read fails), and show
    // partially checked with the not-known note.
    SettledShow::follow(settled, {[item] { showGoodsMark(item, item->checkState(0)); },
                                  [item] { showGoodsMark(item, shownGoodsMark(item)); },
                                  [&] {
                                      Qt::CheckState mark = Qt::Unchecked;
                                      if (!readBack(&mark))
                                          return false;
                                      showGoodsMark(item, mark);
                                      return true;
                                  },
                                  [item] { showGoodsMark(item, Qt::PartiallyChecked, true); }});
}
