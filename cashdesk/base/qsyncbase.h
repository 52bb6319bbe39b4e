#pragma once
// The cash desk's database operations: named connections to the local and
// the global database, the local schema, the till's state queries and the
// copies that the start-up synchronisation makes. Every operation is static,
// reports failures as message events posted to `receiver` and returns a
// result or sentinel; a null log writer means no log lines.
#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <functional>

class QLogger;
class QMutex;
class QWidget;
class qsetting;

class QSyncBase : public QObject
{
    Q_OBJECT
public:
    QSyncBase(qsetting *settings, QWidget *widget, QObject *parent);
    ~QSyncBase() override;

    // Connections. The caller removes `name` afterwards whatever the result.
    static bool connectLocalBD(QLogger *log, QSqlDatabase &db, QString name, qsetting *settings,
                               QObject *receiver);
    static bool connectGlobalBD(QLogger *log, QSqlDatabase &db, QString name, qsetting *settings,
                                QObject *receiver);
    // The parameters of an added connection: the local database, or the
    // global one on the first of primary and reserve server that answers
    // (false: neither). Shared by the start-up sync and the send loop.
    static void setLocalParams(QSqlDatabase &db, qsetting *settings);
    static bool setGlobalParams(QLogger *log, QSqlDatabase &db, qsetting *settings);
    // TCP reachability of host:port within timeoutMs.
    static bool isConnect(QLogger *log, QString host, int port, int timeoutMs);

    // The 24 local tables, created where missing, in one transaction.
    static bool CreateLocalTable(QLogger *log, QSqlDatabase &db, QObject *receiver);
    static bool CreateLocalTable(QLogger *log, qsetting *settings, QObject *receiver);

    // Till state. isZOpen: open shift number, 0 none, -1 failure or more than
    // one open. isNotSend: unsent documents, -1 failure. getLastChek: highest
    // document number, 1 for an empty journal, 0 only on failure.
    static int isZOpen(QLogger *log, const QSqlDatabase &db, QObject *receiver);
    static int isZOpen(QLogger *log, qsetting *settings, QObject *receiver);
    static int isNotSend(QLogger *log, const QSqlDatabase &db, QObject *receiver);
    static int isNotSend(QLogger *log, qsetting *settings, QObject *receiver);
    static unsigned int getLastChek(QLogger *log, const QSqlDatabase &db, QObject *receiver);

    // Drops the local copies and the journal (not while anything is unsent or
    // a shift is open); empties `info`.
    static bool deleteAlltable(QLogger *log, qsetting *settings, QObject *receiver);
    static bool setNullLastUpdate(QLogger *log, qsetting *settings, QObject *receiver);

    // The till's own `kassa` row with its shop into `fkassa`.
    static bool UpdateFkassa(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                             int idKassa, QObject *receiver, unsigned int openShift, bool notSent);
    // Seeds an empty `fz_zvit` / `fcheks` with the server's last Z report and
    // receipt of this cash desk.
    static bool UpdateChekZZvit(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                int idKassa, QObject *receiver);

    // Catalogue synchronisation (qsynccatalog.cpp). A set bit makes its copy
    // step incremental, a clear bit a full copy.
    enum UPDATE_Table : unsigned int {
        UPDATE_PERMISSION = 0x1,
        UPDATE_SHOPS = 0x4,
        UPDATE_GOODS = 0x10,
        UPDATE_ACTIONS = 0x40,
        UPDATE_SLUJB = 0x100,
        UPDATE_DISCOUNT = 0x400
    };
    static constexpr unsigned int kBatch = 1000;     // rows per INSERT statement
    static constexpr int kClockTolerance = 60;        // seconds

    // Start-up run: every step full but the discounts (incremental), or all
    // full when the settings asked for a re-synchronisation (the request is
    // cleared). Removes the connections "syncl" and "syncg" afterwards.
    static bool SyncTable(QLogger *log, qsetting *settings, QObject *receiver, QMutex *stop);
    // bits: UPDATE_Table values or-ed together.
    static bool Sync(QLogger *log, qsetting *settings, QObject *receiver, QMutex *stop, unsigned int bits);
    static bool UpdatePermission(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                 QObject *receiver, unsigned int batch, bool incremental);
    static bool UpdateFshops(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                             QObject *receiver, QMutex *stop, unsigned int batch, bool incremental);
    static bool UpdateGoods(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, int idKassa,
                            unsigned int openShift, QObject *receiver, QMutex *stop, unsigned int batch,
                            bool incremental);
    static bool UpdateActions(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                              QObject *receiver, QMutex *stop, unsigned int batch, bool incremental);
    static bool UpdateSlujbTable(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                 QObject *receiver, QMutex *stop, unsigned int batch, bool incremental);
    static bool UpdateDiscount(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                               QObject *receiver, QMutex *stop, unsigned int batch, bool incremental);

    // Whether the local clock is within toleranceSec of the server's NOW().
    static bool isCorectSysDTfromDB(QLogger *log, const QSqlDatabase &db, int toleranceSec,
                                    QObject *receiver);
    // The same with the local clock given (taken after the server answered).
    static bool isCorectSysDTfromDB(QLogger *log, const QSqlDatabase &db, int toleranceSec,
                                    QObject *receiver, const std::function<QDateTime()> &localClock);

    // "Помилка запиту:", the first 500 characters of the statement and the
    // database's error text: the usual report of a failed statement.
    static QString queryError(const QString &statement, const QString &errorText);

private:
    qsetting *settings;
    QWidget *widget;
};
