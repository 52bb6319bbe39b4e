#pragma once
// A clerk's tick of a goods item in a shop's list of the goods-to-shops
// window; true when the tick stays, which it does only once the link is written.
#include <QSqlDatabase>
#include <QTreeWidget>

#include "managment/qmangoods.h"

namespace zuvtest {

inline bool tickGoodsInShop(QSqlDatabase &db, QLoadedUser *user, QObject *sink, const QString &shopName,
                            const QString &goodsName)
{
    QManGoods page(&db, user, sink, nullptr);
    auto *shops = page.findChild<QTreeWidget *>("tree_shops");
    auto *goodsTree = page.findChild<QTreeWidget *>("tree_goods");
    if (!shops || !goodsTree)
        return false;
    const auto shop = shops->findItems(shopName, Qt::MatchExactly | Qt::MatchRecursive);
    const auto goods = goodsTree->findItems(goodsName, Qt::MatchExactly | Qt::MatchRecursive);
    if (shop.isEmpty() || goods.isEmpty())
        return false;
    shops->setCurrentItem(shop.first());
    page.TreeItemChanged(shop.first(), 0);
    goods.first()->setCheckState(0, Qt::Checked);
    return goods.first()->checkState(0) == Qt::Checked;
}

} // namespace zuvtest
