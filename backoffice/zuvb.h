#pragma once
// The back office's main window: menus, the tab widget in which every
// section opens its tabs, and the message panel that shows what the parts
// of the program report through message events.
#include <QFuture>
#include <QMainWindow>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QString>
#include <QTextEdit>

class QCloseEvent;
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
    explicit ZUVb(QWidget *parent = nullptr);
    ~ZUVb() override;

    // The connection task, run on the global thread pool for the window's lifetime.
    bool ConnectToDatabase(QSqlDatabase &db, setting *set, ZUVb *receiver);
    // Sets the menus from the logged-in user (false: everything hidden until the login).
    void EnableButton(bool enable);

    static QString appFolder();

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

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
    void showMessage(int level, const QString &place, const QString &text);
    int oneLineHeight() const;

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
    QTextEdit panel;
    int countMsg = 0;   // messages since the panel last started afresh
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
