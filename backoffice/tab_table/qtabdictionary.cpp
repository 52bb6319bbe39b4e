/*
 * Builds the three dictionary tabs, each over one table with an id and name column. Each concrete
 * tab passes a Shape holding its table, the select that lists id and name, the header for the name
 * column and a permission. QDictionaryTab hands these to initDictionary over a vertical layout. A
 * non-null class name makes the constructor and destructor post debug traces to the receiver; the
 * day-update tab passes none, so it posts no traces.
 */
#include "tab_table/qtabdictionary.h"

#include <QVBoxLayout>

#include "permissions.h"
#include "qmessevent.h"

QDictionaryTab::QDictionaryTab(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                               QWidget *parent, const Shape &shape)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout), m_className(shape.className)
{
    if (m_className)
        ZUV_POST(receiver, MSG_DEBUG, "In constructor " + QLatin1String(m_className));
    // The Shape's table and query are C strings, wrapped as Latin-1 before they reach
    // initDictionary, so they must hold only Latin-1 text.
    initDictionary(QLatin1String(shape.table), QLatin1String(shape.query), shape.nameHeader, shape.permission);
}

QDictionaryTab::~QDictionaryTab()
{
    // m_className keeps the Shape's pointer, not a copy of the text, so it must point to storage
    // that outlives the tab; the string literals passed below do.
    if (m_className)
        ZUV_POST(m_receiver, MSG_DEBUG, "In destructor " + QLatin1String(m_className));
}

QTabGroup_Goods::QTabGroup_Goods(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                                 QWidget *parent)
    : QDictionaryTab(db, user, receiver, settings, parent,
                     {"QTabGroup_Goods", "group_goods", "SELECT id, name FROM group_goods", tr("Назва групи"),
                      PERM_TAB_GROUP_GOODS})
{
}

QTabGroup_Shops::QTabGroup_Shops(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                                 QWidget *parent)
    : QDictionaryTab(db, user, receiver, settings, parent,
                     {"QTabGroup_Shops", "group_shop", "SELECT id, name FROM group_shop", tr("Назва групи"),
                      PERM_TAB_GROUP_SHOPS})
{
}

// A null class name turns off both traces for this tab.
QTabDay_Update::QTabDay_Update(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                               QWidget *parent)
    : QDictionaryTab(db, user, receiver, settings, parent,
                     {nullptr, "day_update", "SELECT id,name FROM day_update", tr("День оновлення"),
                      PERM_TAB_DAY_UPDATE})
{
}
