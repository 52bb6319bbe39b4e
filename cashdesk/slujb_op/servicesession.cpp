/*
 * Holds a dialog's borrowed context and its own global connection, which the destructor closes.
 * allowed checks a permission and, on refusal, logs and posts a message with the caller's place.
 * openShift reads the open shift's id.
 */
#include "servicesession.h"

#include <QWidget>

#include "base/qsyncbase.h"
#include "qloadeduser.h"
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

bool ServiceSession::allowed(const QLoadedUser *user, PermissionId permission, QLogger *log, QObject *receiver,
                             CallerPlace place)
{
    // A null user is refused the same way as one without full level.
    if (user && user->permis[permission] == PL_FULL)
        return true;
    const QString text = QObject::tr("У доступі відмовлено!");
    // Without a log the refusal is still posted.
    if (log)
        log->wlog(QLogger::LOG_WARNING, QString::fromLocal8Bit(place.file), QString::number(place.line),
                  text + " [" + QString::number(unsigned(permission)) + "]");
    QMessEvent::post(receiver, place.text(), text, QMessEvent::MSG_WARNING);
    return false;
}

bool ServiceSession::allowed(PermissionId permission, CallerPlace place) const
{
    return allowed(user, permission, log, receiver, place);
}

bool ServiceSession::openShift(unsigned int *shift) const
{
    const int open = QSyncBase::isZOpen(log, db, receiver);
    // With no open shift a message is logged and shown; a negative result returns false without a
    // message from here, and shift is left unset in both cases.
    if (open == 0) {
        fail(QObject::tr("Зміна не відкрита!"));
        return false;
    }
    if (open < 0)
        return false;
    *shift = unsigned(open);
    return true;
}
