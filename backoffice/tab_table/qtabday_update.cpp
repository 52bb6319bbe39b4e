/*
 * Update-day dictionary tab: initDictionary does all the setup from the table name, an id-and-name
 * select, the column title and the permission.
 */
#include "qtabday_update.h"

#include "qmessevent.h"
#include "permissions.h"

#include <QVBoxLayout>

QTabDay_Update::QTabDay_Update(QSqlDatabase *db, QLoadedUser *user, QObject *receiver,
                               setting *settings, QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    initDictionary("day_update", "SELECT id,name FROM day_update", tr("День оновлення"),
                   PERM_TAB_DAY_UPDATE);
}

QTabDay_Update::~QTabDay_Update() = default;
