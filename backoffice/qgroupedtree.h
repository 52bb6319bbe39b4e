#pragma once
// A tree of "Всі", the groups that have items, and their items (shops by
// shop group, goods by goods group), filled from two queries: groups
// "SELECT id, name ..." and items "SELECT id, text ... WHERE ...=?" (the
// group id bound). Roles: Qt::UserRole the id (0 for the root; for groups
// their id, or 0 with groupIds false), Qt::UserRole + 1 an item's group id
// (0 for root and groups).
#include <QHash>
#include <QString>
#include <Qt>
#include <functional>

#include "qdbtransaction.h"
#include "qsqlrun.h"

class QObject;
class QSqlDatabase;
class QSqlError;
class QTreeWidget;
class QTreeWidgetItem;

struct GroupedTree {
    QString groups;
    QString items;
    Qt::ItemFlags branchFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    Qt::ItemFlags leafFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    bool groupIds = true;
    bool checkable = false; // every item starts unchecked
};

// Adds the root (expanded) and fills it; false after a failed query, whose
// statement and error are given back (the tree keeps what was built).
bool fillGroupedTree(QTreeWidget &tree, QSqlDatabase &db, const GroupedTree &shape, QString *failedSql,
                     QSqlError *error, QTreeWidgetItem **root = nullptr);

// The goods tree of the management pages: "Всі", goods groups and goods in
// use, every item unchecked (changeable by the user when checkable), groups
// and the root automatic tristate; *index maps each goods id to its item.
bool fillGoodsMarkTree(QTreeWidget &tree, QSqlDatabase &db, bool checkable,
                       QHash<unsigned int, QTreeWidgetItem *> *index, QString *failedSql, QSqlError *error);

// The two trees of a goods-marking page; a failed query is posted to
// receiver in words, under the caller's place (ZUV_PLACE).
// Shops: "Всі", the shop groups groupsSql selects ("SELECT id, name ...")
// and their open shops.
bool loadShopTree(QTreeWidget &tree, QSqlDatabase &db, const QString &groupsSql, QObject *receiver,
                  const QString &place);
bool loadGoodsMarkTree(QTreeWidget &tree, QSqlDatabase &db, bool checkable,
                       QHash<unsigned int, QTreeWidgetItem *> *index, QObject *receiver, const QString &place);

// The shops a shops-tree item (loadShopTree) stands for, as a condition on
// table shops: `all` for the root, else its group's shops or the one shop.
SqlStatement shopsOfItem(const QTreeWidgetItem *item, const QString &all);

// The marks of a goods-marking page. A mark the page sets itself (a load,
// or what a write's verdict shows) writes nothing, and it is the one a
// clerk's change of the item goes back to when that change is not written
// (kept under Qt::UserRole + 2). notKnown: the item carries the note that
// its state is not known, until the next load sets its mark.
void showGoodsMark(QTreeWidgetItem *item, Qt::CheckState mark, bool notKnown = false);
Qt::CheckState shownGoodsMark(const QTreeWidgetItem *item);
// Every goods item of index unchecked and without a note (a new load).
void clearGoodsMarks(const QHash<unsigned int, QTreeWidgetItem *> &index);
// The mark of goods that `having` of `shops` shops carry: checked when all
// do, partially when some do.
Qt::CheckState goodsMark(qlonglong having, qlonglong shops);
// One goods item's mark over the shops that `shops` selects (a condition on
// table shops) among its goods_shop rows that meet `rows`, read again with
// a locking read; false when the read failed.
bool readGoodsMark(const QSqlDatabase &db, unsigned int goods, const SqlStatement &shops, const SqlStatement &rows,
                   Qt::CheckState *mark);
// What the page shows of a clerk's change of item's mark once its write
// settled: the change kept when written, the mark shown before when not,
// else what readBack finds on the server or, failing that, partially
// checked with the note.
void followGoodsMark(QDbTransaction::Settled settled, QTreeWidgetItem *item,
                     const std::function<bool(Qt::CheckState *)> &readBack);
