/*
 * Builds the goods-group list tab by passing QTab the group_goods table, its id-and-name
 * statement, a translated name header and the goods-group permission.
 */
#include "qtabgroup_goods.h"

#include "qmessevent.h"
#include "permissions.h"

#include <QVBoxLayout>

QTabGroup_Goods::QTabGroup_Goods(QSqlDatabase *db, QLoadedUser *user, QObject *receiver,
                                 setting *settings, QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    ZUV_POST(receiver, MSG_DEBUG, "In constructor QTabGroup_Goods");
    initDictionary("group_goods", "SELECT id, name FROM group_goods", tr("Назва групи"),
                   PERM_TAB_GROUP_GOODS);
}

QTabGroup_Goods::~QTabGroup_Goods()
{
    // The destructor posts this debug message through the stored receiver.
    ZUV_POST(m_receiver, MSG_DEBUG, "In destructor QTabGroup_Goods");
}
