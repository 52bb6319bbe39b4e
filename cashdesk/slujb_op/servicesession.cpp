#include "servicesession.h"

#include <QWidget>

#include "base/qsyncbase.h"
#include "qlogger.h"
#include "qmessevent.h"

ServiceSession::ServiceSession(QLogger *log, const QSqlDatabase &db, qsetting *settings, QLoadedUser *user,
                               QWidget *receiver)
    : log(log), db(db), settings(settings), user(user), receiver(receiver)
{
}

ServiceSession::~ServiceSession()
{
    if (global.isOpen())
        global.close();
    global = QSqlDatabase();
}

void ServiceSession::fail(const QString &text) const
{
    ZUV_LOG(log, QLogger::LOG_CRITICAL, text);
    ZUV_POST(receiver, QMessEvent::MSG_CRITICAL, text);
}

bool ServiceSession::shiftAndLast(unsigned int *shift, unsigned int *last) const
{
    const int open = QSyncBase::isZOpen(log, db, receiver);
    if (open == 0) {
        fail(QObject::tr("Зміна не відкрита!"));
        return false;
    }
    if (open < 0)
        return false;
    *shift = unsigned(open);
    *last = QSyncBase::getLastChek(log, db, receiver);
    return *last != 0;
}
