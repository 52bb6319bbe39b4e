#pragma once
// The goods groups (`group_goods`), edited in their cells.
#include "qtab.h"

class QTabGroup_Goods : public QTab
{
    Q_OBJECT
public:
    QTabGroup_Goods(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                    QWidget *parent);
    ~QTabGroup_Goods() override;
};
