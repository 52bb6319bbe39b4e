#pragma once
// What the service window's dialogs that write to the local journal work
// with: the window's log, local connection, settings, cashier and message
// receiver (borrowed), and a connection of their own to the global database
// (closed with the dialog; the caller removes it by name).
#include <QSqlDatabase>
#include <QString>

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
    // The open shift and the highest receipt number; false after a report.
    bool shiftAndLast(unsigned int *shift, unsigned int *last) const;

    QLogger *log;
    const QSqlDatabase &db;
    qsetting *settings;
    QLoadedUser *user;
    QWidget *receiver;
    QSqlDatabase global;
};
