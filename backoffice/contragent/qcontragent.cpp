/*
 * Keeps a single users tab in the shared tab widget. users() creates it once and after that only
 * brings it forward. closetab and ChangeTab act only when the index is that tab, and EditRecord
 * and AddRecord forward to it only while it is the current tab. The QPointer m_users becomes null
 * if the tab is deleted elsewhere, so each path checks it before use.
 */
#include "contragent/qcontragent.h"

#include <QTabWidget>

#include "contragent/qusers.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "qmessevent.h"

QContragent::QContragent(QTabWidget *tabs, QSqlDatabase *db, setting *settings, QLoadedUser *user,
                         QObject *receiver)
    : QObject(receiver), m_receiver(receiver), m_user(user), m_tabs(tabs), m_db(db), m_settings(settings)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In QContragent::users");
}

QContragent::~QContragent() = default;

bool QContragent::isCurrent() const
{
    // Edit and add are forwarded only while the users tab is the visible one.
    return m_users && m_tabs && m_tabs->currentWidget() == m_users.data();
}

void QContragent::users()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In QContragent::users");
    if (!m_tabs)
        return;
    if (m_users) {
        m_tabs->setCurrentWidget(m_users);
        return;
    }
    // Created without a parent. addTab makes the tab widget its parent.
    m_users = new QUsers(m_db, m_user, m_receiver, m_settings, nullptr);
    m_tabs->addTab(m_users, tr("Користувачі"));
    m_tabs->setCurrentWidget(m_users);
}

bool QContragent::closetab(int index)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In QContragent::closetab");
    if (!m_users || !m_tabs || m_tabs->widget(index) != m_users.data())
        return false;
    QUsers *closing = m_users;
    // removeTab only takes the page out, so the widget is deleted here. m_users is cleared first
    // so no path sees a dying tab.
    m_tabs->removeTab(index);
    m_users = nullptr;
    delete closing;
    return true;
}

bool QContragent::EditRecord()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In QContragent::EditRecord()");
    if (!isCurrent())
        return false;
    // An empty index lets QUsers::Edit choose the row to edit itself.
    m_users->Edit(QModelIndex());
    return true;
}

bool QContragent::AddRecord()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In QContragent::AddRecord()");
    if (!isCurrent())
        return false;
    m_users->Add();
    return true;
}

bool QContragent::DelRecord()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In QContragent::DelRecord()");
    // Always false: deleting is not handled here.
    return false;
}

bool QContragent::ChangeTab(int index)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In QContragent::ChangeTab");
    if (!m_users || !m_tabs || m_tabs->widget(index) != m_users.data())
        return false;
    // Tells the window that the edit actions apply only for full users-tab rights.
    emit visible(m_user && m_user->permis[PERM_TAB_USERS] == PL_FULL);
    return true;
}

QUsers *QContragent::usersTab() const
{
    return m_users.data();
}
