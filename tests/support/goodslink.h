#pragma once
// A clerk's tick of a goods item in a shop's list of the goods-to-shops
// window; true when it is told done: the tick stays, and nothing is told
// against it (a tick read back from the server after a write whose fate
// was not known stays too, while the clerk is told that it was not known).
#include <QSqlDatabase>
#include <QTreeWidget>

#include "managment/qmangoods.h"
#include "msgsink.h"

namespace zuvtest {

inline bool tickGoodsInShop(QSqlDatabase &db, QLoadedUser *user, MsgWidget *sink, const QString &shopName,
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
    const int told = sink->shown().size();
    goods.first()->setCheckState(0, Qt::Checked);
    return goods.first()->checkState(0) == Qt::Checked && sink->shown().size() == told;
}

} // namespace zuvtest
