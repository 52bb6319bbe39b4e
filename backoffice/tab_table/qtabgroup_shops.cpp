/*
 * Builds the shop-group list tab by passing QTab the group_shop table, its id-and-name statement,
 * a translated name header and the shop-group permission.
 */
#include "qtabgroup_shops.h"

#include "qmessevent.h"
#include "permissions.h"

#include <QVBoxLayout>

QTabGroup_Shops::QTabGroup_Shops(QSqlDatabase *db, QLoadedUser *user, QObject *receiver,
                                 setting *settings, QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    ZUV_POST(receiver, MSG_DEBUG, "In constructor QTabGroup_Shops");
    initDictionary("group_shop", "SELECT id, name FROM group_shop", tr("Назва групи"),
                   PERM_TAB_GROUP_SHOPS);
}

QTabGroup_Shops::~QTabGroup_Shops()
{
    // The destructor posts this debug message through the stored receiver.
    ZUV_POST(m_receiver, MSG_DEBUG, "In destructor QTabGroup_Shops");
}
