#pragma once
// Read-only catalogue tabs: goods per shop (goods_shop with the shop's
// address and the goods name), the record kinds of the journal, and the
// header-only lists of journal records and shifts (their rows are shown by
// the reports section).
#include "qtab.h"

// A list that only shows: its headers, and the rows of its statement when it
// has one.
class QReadOnlyTab : public QTab
{
    Q_OBJECT
protected:
    QReadOnlyTab(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent,
                 const char *className, const QStringList &headers, const QString &table, const QString &query);
    ~QReadOnlyTab() override;

private:
    const char *m_className;
};

#define ZUV_READ_ONLY_TAB(Name)                                                                          \
    class Name : public QReadOnlyTab                                                                     \
    {                                                                                                    \
        Q_OBJECT                                                                                         \
    public:                                                                                              \
        Name(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent); \
    };

ZUV_READ_ONLY_TAB(QTabGoodsShops)
ZUV_READ_ONLY_TAB(QTabTypeTrans)
ZUV_READ_ONLY_TAB(QTabTransaction)
ZUV_READ_ONLY_TAB(QTabZZvit)

#undef ZUV_READ_ONLY_TAB
