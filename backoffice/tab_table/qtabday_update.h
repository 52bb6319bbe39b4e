#pragma once
// The update days (`day_update`), edited in their cells.
#include "qtab.h"

class QTabDay_Update : public QTab
{
    Q_OBJECT
public:
    QTabDay_Update(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                   QWidget *parent);
    ~QTabDay_Update() override;
};
