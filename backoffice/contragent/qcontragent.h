#pragma once
// The users section: opens the users tab from the menu, closes it, hands
// it the window's add and edit, and says what the user may do there.
#include <QObject>
#include <QPointer>

class QLoadedUser;
class QSqlDatabase;
class QTabWidget;
class QUsers;
class setting;

class QContragent : public QObject
{
    Q_OBJECT
public:
    QContragent(QTabWidget *tabs, QSqlDatabase *db, setting *settings, QLoadedUser *user, QObject *receiver);
    ~QContragent() override;

    QUsers *usersTab() const;

signals:
    void visible(bool vis);

public slots:
    void users();
    bool closetab(int index);
    bool EditRecord();
    bool DelRecord();
    bool AddRecord();
    bool ChangeTab(int index);

private:
    bool isCurrent() const;

    QObject *m_receiver;
    QLoadedUser *m_user;
    QPointer<QUsers> m_users;
    QTabWidget *m_tabs;
    QSqlDatabase *m_db;
    setting *m_settings;
};
