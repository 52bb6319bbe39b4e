#pragma once
// The catalogue synchronisation: the eight-step start-up run and the copy
// steps the send loop repeats. QSyncBase offers the same operations under
// its own name; both run on the sync worker thread only.
#include <QSqlDatabase>

class QLogger;
class QMutex;
class QObject;
class qsetting;

class QSyncCatalog
{
public:
    // Bits of the copy modes: a set bit makes its step incremental.
    enum UPDATE_Table : unsigned int {
        UPDATE_PERMISSION = 0x1,
        UPDATE_SHOPS = 0x4,
        UPDATE_GOODS = 0x10,
        UPDATE_ACTIONS = 0x40,
        UPDATE_SLUJB = 0x100,
        UPDATE_DISCOUNT = 0x400
    };

    static const unsigned int kBatch = 1000;      // rows per INSERT statement
    static const int kClockTolerance = 60;        // seconds

    // Start-up run: every step full but the discounts (incremental), or all
    // full when the settings asked for a re-synchronisation (the request is
    // cleared). Removes the connections "syncl" and "syncg" afterwards.
    static bool SyncTable(QLogger *log, qsetting *settings, QObject *receiver, QMutex *stop);
    static bool Sync(QLogger *log, qsetting *settings, QObject *receiver, QMutex *stop, unsigned int bits);

    static bool UpdatePermission(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                 QObject *receiver, unsigned int batch, bool incremental);
    static bool UpdateFshops(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                             QObject *receiver, QMutex *stop, unsigned int batch, bool incremental);
    static bool UpdateGoods(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, int idKass,
                            unsigned int openShift, QObject *receiver, QMutex *stop, unsigned int batch,
                            bool incremental);
    static bool UpdateActions(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                              QObject *receiver, QMutex *stop, unsigned int batch, bool incremental);
    static bool UpdateSlujbTable(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                 QObject *receiver, QMutex *stop, unsigned int batch, bool incremental);
    static bool UpdateDiscount(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                               QObject *receiver, QMutex *stop, unsigned int batch, bool incremental);
};
