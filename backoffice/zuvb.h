#pragma once
// The back office's main window: menus, the tab widget in which every
// section opens its tabs, and the message panel that shows what the parts
// of the program report through message events.
#include <QFuture>
#include <QMainWindow>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>
#include <atomic>

class QCloseEvent;
class QKeyEvent;
class QLogger;
class QUpdater;
class setting;
// Sections and tabs wired in by their own code.
class QTableBase;
class QContragent;
class QManagment;
class QReports;
class QLoadedUser;
class QPremisGroup;
class QCashDrive;
class QImportClient;
class QComands;

namespace Ui {
class ZUVb;
}

class ZUVb : public QMainWindow
{
    Q_OBJECT
public:
    // Posted by the connection task once the database is open: run the login.
    static constexpr int EVT_LOGIN_REQUEST = 1003;

    explicit ZUVb(QWidget *parent = nullptr);
    ~ZUVb() override;

    // The connection task, run on the global thread pool for the window's lifetime.
    bool ConnectToDatabase(QSqlDatabase &db, setting *set, ZUVb *receiver);
    // Sets the menus from the logged-in user (false: everything hidden until the login).
    void EnableButton(bool enable);

    static QString appFolder();
    // The name of an export file: ".csv" added when the typed name has no suffix.
    static QString withCsvSuffix(const QString &name);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

public slots:
    void s_setting();
    void cashdrive();
    void importclient();
    void closetab(int index);
    void changetab(int index);
    void add();
    void edit();
    void dell();
    void visible(bool vis, bool expo = false);
    void about();
    void changpass();
    void premisgroup();
    void export_to_csv();
    void export_to_csvCP1251();
    void import_csv();
    void import_csv_cp1251();
    void comands();
    void LogErrorZad(QString str);

private:
    void exportCsv(const QString &code);
    void showMessage(int level, const QString &place, const QString &text);
    int oneLineHeight() const;
    // Connection task side of the hand-over.
    void loginRequest();
    void releaseLogin();
    // Lets the connection task finish (the window closes) and waits for it.
    void finishTask();
    // Carried out on the GUI thread for the connection task.
    void menusAfterConnect();
    void menusAfterFailure();
    // Entries that only write: full rights (level 1) of their permission,
    // else "У доступі відмовлено!".
    bool mayWrite(int permission);

    QTableBase *tableBase = nullptr;
    QSqlDatabase db;
    Ui::ZUVb *ui;
    setting *set = nullptr;
    QString titlePrefix;
    QFuture<bool> future;
    // Hand-over with the connection task. Each is taken by one thread and
    // given back by another, so they are single-permit semaphores.
    QSemaphore m_mutexClose{1};
    QSemaphore m_mutexTask{1};
    QSemaphore m_mutexLogin{1};
    std::atomic<bool> closing{false};        // the window is closing: the task skips to its end
    std::atomic<bool> loginReleased{false};  // m_mutexLogin given back once only
    bool taskFinished = false;               // GUI thread: the task was waited for
    bool connectFailed = false;              // GUI thread: the task could not connect
    bool dbReady = false;                    // GUI thread: the task is done with the connection
    QTextEdit panel;
    int countMsg = 0;   // messages since the panel last started afresh
    QTextCharFormat panelFormat; // the format all the panel's text has
    QWidget *panelViewport = nullptr;
    QContragent *contragent = nullptr;
    QLoadedUser *user = nullptr;
    QPremisGroup *premisGroupTab = nullptr;
    QManagment *managment = nullptr;
    QCashDrive *cashDriveTab = nullptr;
    QImportClient *importClientTab = nullptr;
    QReports *reports = nullptr;
    QComands *comandsTab = nullptr;
    QLogger *log = nullptr;
    QUpdater *updater = nullptr;
};
