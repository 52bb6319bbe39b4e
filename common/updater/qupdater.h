#pragma once
// Updater of the suite: fetches new files from the update server (when
// automatic update is on) and removes the "*.old" leftovers of an update.
#include <QDir>
#include <QObject>
#include <QString>

class QUpdater : public QObject
{
    Q_OBJECT
public:
    enum TransferMode { Active = 0, Passive = 1 };

    QUpdater(TransferMode mode, QObject *parent);
    ~QUpdater() override;

    // Asks a running download to stop and returns once none runs.
    bool stop();

    // Removes the "*.old" entries of dir itself (one process at a time per machine).
    static void remoweOldData(QDir dir);

signals:
    void stopThread();
    void sigError(QString str);
    void sigLog(QString str);

private:
    TransferMode transferMode;
};
