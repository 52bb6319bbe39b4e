#pragma once
// The cash desk's main window: number keys, status lamp and status line; it
// owns the log writer and the settings store and runs the sync worker
// (start-up synchronisation, then the send loop) on the global thread pool.
#include <QFuture>
#include <QMainWindow>
#include <QMutex>
#include <QString>

#include <condition_variable>
#include <mutex>

#include "zuvfevents.h"

class QLogger;
class qsetting;
class QCalcCash;
class QLabel;
class QSqlDatabase;

namespace Ui {
class ZUVf;
}

class ZUVf : public QMainWindow
{
    Q_OBJECT
public:
    // appDir: the application folder; empty means the program's own folder.
    explicit ZUVf(QWidget *parent = nullptr, const QString &appDir = QString());
    ~ZUVf() override;

    // The worker's bodies; they run on a pool thread and reach the window
    // only through posted events and the mutexes handed to them.
    // tillStart: the till's first start-up, whose deadline counts from the
    // process's start; every later one counts from its own start.
    void Sync(qsetting *set, QWidget *receiver, QMutex *dbSetup, QMutex *runFlag, bool tillStart = false);
    void Send(qsetting *set, QWidget *receiver, QMutex *dbSetup, QMutex *runFlag);

    // What the window does once the settings dialog has returned (0 cancelled,
    // 1 saved, 2 saved with the local tables to be synchronised again).
    void settingsResult(int result);

    bool isWorkerRunning() const { return m_future.isRunning(); }
    qsetting *settings() const { return m_set; }
    QCalcCash *calculator() const { return m_calc; }

public slots:
    void sale();
    void slujb_op();
    void setting();
    void calc();
    void show();
    void showFullScreen();
    void SignSend();
    void setEnableBootoms(bool enable);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    enum LampColour { LampRed, LampYellow, LampGreen };
    void setLamp(LampColour colour);
    void setSaleButtonsEnabled(bool enable);
    void startWorker(bool tillStart = false);
    void releaseRunFlag();
    // Wakes the send loop; a request that comes while the loop is not yet
    // waiting is kept until it is about to wait.
    void wakeSender(bool all);
    // Worker side of the wake-up: waits up to ms unless a request is pending.
    void waitForRequest(unsigned long ms);
    void clearRequest();
    // The pause after a failure: seconds long, unless a stop is asked for
    // (a close must not wait out a pause).
    void pauseUnlessStopped(int seconds, QMutex *runFlag);
    void joinWorker();
    // True when the run flag could be taken: the window asks the worker to stop.
    static bool stopRequested(QMutex *runFlag);
    void firstStart(const char *name);

    Ui::ZUVf *ui;
    const QString m_appDir;
    qsetting *m_set = nullptr;
    QCalcCash *m_calc = nullptr;
    QLogger *m_log = nullptr;
    bool m_restart = false;
    // GUI thread only: the cashier has confirmed a close that is under way.
    bool m_closing = false;
    // GUI thread only: whether the window holds m_runFlag, so that no close
    // request unlocks it twice.
    bool m_runFlagHeld = false;
    QFuture<void> m_future;
    QMutex m_dbSetup;
    QMutex m_runFlag;
    // Receives what the retries of a failed start-up synchronisation report
    // and hands it on to the window, critical messages as status-line ones.
    QObject *m_retryRelay = nullptr;

    // The send loop's wait, with a request flag kept under m_wakeMutex
    // (standard types: thread checkers see through them).
    std::condition_variable m_waitSend;
    std::mutex m_wakeMutex;
    bool m_wakePending = false;
};
