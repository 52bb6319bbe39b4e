#pragma once
// The shop groups (`group_shop`), edited in their cells.
#include "qtab.h"

class QTabGroup_Shops : public QTab
{
    Q_OBJECT
public:
    QTabGroup_Shops(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                    QWidget *parent);
    ~QTabGroup_Shops() override;
};
