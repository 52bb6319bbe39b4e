#pragma once
// The tab "Імпорт клієнтів": client cards and their discount levels from a
// dBASE III file of five fields (card in the second, level in the fifth)
// into clients, on a pool thread over its own connection "import_cln", in
// batches of 1000 records; new cards are inserted with the group taken from
// their number, stored cards only ever have their level raised, so a card
// repeated in the file ends with its highest level there. Every card
// skipped (not a number), repeated in the file or not written by the server
// is reported.
#include <QFuture>
#include <QString>
#include <QWidget>
#include <atomic>

class QDbf;
class QLoadedUser;
class QSqlDatabase;
class setting;

namespace Ui {
class QImportClient;
}

class QImportClient : public QWidget
{
    Q_OBJECT
public:
    // user: only the full client-import permission writes.
    QImportClient(setting *set, QObject *receiver, QWidget *parent, const QLoadedUser *user);
    ~QImportClient() override;

    // The import of the file in the reader, records whose group equals
    // group (empty: all); runs on the calling thread.
    void ImportClient(const QString &group);
    // Sums of the imported cards from their levels; false when refused or failed.
    bool SetSumClnt();
    bool running() const { return m_worker.isRunning(); }
    QDbf *reader() const { return m_dbf; }

public slots:
    void OpenFile();
    void stop();
    void start();
    void setsumm();
    bool event(QEvent *e) override;

private:
    struct Card {
        quint32 id;
        int level;
        quint32 group;
    };
    bool openConnection(QSqlDatabase &db);
    bool flush(QSqlDatabase &db, const QVector<Card> &batch);
    void post(int level, const QString &text);
    void buttons(bool idle);
    // Full client-import permission; else the refusal goes to the receiver.
    bool allowed() const;

    Ui::QImportClient *ui;
    setting *m_set;
    QObject *m_receiver;
    const QLoadedUser *m_user;
    QDbf *m_dbf;
    std::atomic<int> m_rowCount{0};
    std::atomic<bool> m_stop{false};
    QFuture<void> m_worker;
};
