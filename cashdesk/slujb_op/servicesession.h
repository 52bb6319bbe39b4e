#pragma once
// What the service window's dialogs that write to the local journal work
// with: the window's log, local connection, settings, cashier and message
// receiver (borrowed), and a connection of their own to the global database
// (closed with the dialog; the caller removes it by name).
#include <QSqlDatabase>
#include <QString>

#include "permissions.h"
#include "qmessevent.h"

class QLoadedUser;
class QLogger;
class QWidget;
class qsetting;

struct ServiceSession {
    ServiceSession(QLogger *log, const QSqlDatabase &db, qsetting *settings, QLoadedUser *user, QWidget *receiver);
    ~ServiceSession();
    ServiceSession(const ServiceSession &) = delete;
    ServiceSession &operator=(const ServiceSession &) = delete;

    // Logged and shown through the receiver.
    void fail(const QString &text) const;
    // Every service write asks where it writes (a hidden button guards
    // nothing): true when user holds permission at full level; otherwise
    // "У доступі відмовлено!" is logged and shown with the caller's place.
    static bool allowed(const QLoadedUser *user, PermissionId permission, QLogger *log, QObject *receiver,
                        CallerPlace place = CallerPlace::here());
    bool allowed(PermissionId permission, CallerPlace place = CallerPlace::here()) const;
    // The open shift; false after a report.
    bool openShift(unsigned int *shift) const;

    QLogger *log;
    const QSqlDatabase &db;
    qsetting *settings;
    QLoadedUser *user;
    QWidget *receiver;
    QSqlDatabase global;
};
