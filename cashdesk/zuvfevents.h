#pragma once
// Plain events the sync worker and the synchronisation post to the cash
// desk's main window (1000 is QMessEvent).
#include <QEvent>

enum ZuvfEvent : int {
    EVT_WORKER_FINISHED = 1010, // the send loop stopped on the run flag
    EVT_SYNC_STARTED = 1020,    // the worker (re)starts the start-up synchronisation
    EVT_SYNC_CONNECTED = 1021,  // both databases of the synchronisation are open
    EVT_SYNC_SALE_READY = 1022, // enough is copied to sell
    EVT_SYNC_COMPLETE = 1023,   // the start-up synchronisation copied everything
    EVT_SYNC_FINISHED = 1024    // the start-up synchronisation is over (any result)
};
