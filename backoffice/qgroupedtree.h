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

class QObject;
class QSqlDatabase;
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
                     QString *error, QTreeWidgetItem **root = nullptr);

// The goods tree of the management pages: "Всі", goods groups and goods in
// use, every item unchecked (changeable by the user when checkable), groups
// and the root automatic tristate; *index maps each goods id to its item.
bool fillGoodsMarkTree(QTreeWidget &tree, QSqlDatabase &db, bool checkable,
                       QHash<unsigned int, QTreeWidgetItem *> *index, QString *failedSql, QString *error);

// The two trees of a goods-marking page; a failed query is posted to
// receiver with the whole statement, under the caller's place (ZUV_PLACE).
// Shops: "Всі", the shop groups groupsSql selects ("SELECT id, name ...")
// and their open shops.
bool loadShopTree(QTreeWidget &tree, QSqlDatabase &db, const QString &groupsSql, QObject *receiver,
                  const QString &place);
bool loadGoodsMarkTree(QTreeWidget &tree, QSqlDatabase &db, bool checkable,
                       QHash<unsigned int, QTreeWidgetItem *> *index, QObject *receiver, const QString &place);
