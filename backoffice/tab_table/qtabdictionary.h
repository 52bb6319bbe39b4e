#pragma once
// The dictionaries edited in their cells: goods groups (`group_goods`), shop
// groups (`group_shop`) and update days (`day_update`).
#include "qtab.h"

// A dictionary tab: one name column over a table, edited at full permission.
// With a class name its constructor and destructor post their traces.
class QDictionaryTab : public QTab
{
    Q_OBJECT
public:
    struct Shape {
        const char *className; // nullptr: no traces
        const char *table;
        const char *query;
        QString nameHeader;
        int permission;
    };

protected:
    QDictionaryTab(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent,
                   const Shape &shape);
    ~QDictionaryTab() override;

private:
    const char *m_className;
};

#define ZUV_DICTIONARY_TAB(Name)                                                                         \
    class Name : public QDictionaryTab                                                                   \
    {                                                                                                    \
        Q_OBJECT                                                                                         \
    public:                                                                                              \
        Name(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent); \
    };

ZUV_DICTIONARY_TAB(QTabGroup_Goods)
ZUV_DICTIONARY_TAB(QTabGroup_Shops)
ZUV_DICTIONARY_TAB(QTabDay_Update)

#undef ZUV_DICTIONARY_TAB
