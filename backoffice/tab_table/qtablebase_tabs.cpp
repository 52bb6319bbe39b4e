// The catalogue tab registry of QTableBase: opens each list tab once, closes
// and deletes it, hands the window's add, edit, delete, export and import to
// the current tab, and tells the window what the user may do there.
#include "qtablebase.h"

#include "qloadeduser.h"
#include "qmessevent.h"
#include "qtab.h"
#include "tab_table/qtabday_update.h"
#include "tab_table/qtabgroup_goods.h"
#include "tab_table/qtabgroup_shops.h"
#include "tab_table/qtabgoods.h"
#include "tab_table/qtabkass.h"
#include "tab_table/qtabshops.h"

#include <QTabWidget>

namespace {

enum Dispatch { DNothing, DGeneric, DOwn };
enum Csv { CNothing, CDo, CRefuse };

struct TabInfo {
    const char *title;
    int permission;
    bool exportBelowFull; // export allowed without full permission
    Dispatch edit;
    Dispatch add;
    Csv exportCsv;
    Csv importCsv;
};

// By TabKind.
const TabInfo tabInfo[QTableBase::TabKindCount] = {
    {QT_TRANSLATE_NOOP("QTableBase", "Магазини"), PERM_TAB_SHOPS, true, DOwn, DOwn, CDo, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Обладнання"), PERM_TAB_KASS, true, DOwn, DOwn, CDo, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Групи магазинів"), PERM_TAB_GROUP_SHOPS, false, DGeneric, DGeneric, CNothing, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Товари"), PERM_TAB_GOODS, false, DOwn, DOwn, CDo, CDo},
    {QT_TRANSLATE_NOOP("QTableBase", "Групи товарів"), PERM_TAB_GROUP_GOODS, false, DGeneric, DGeneric, CNothing, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Товари магазинів"), PERM_TAB_GOODS_SHOPS, false, DNothing, DNothing, CNothing, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Клієнти"), PERM_TAB_CLIENTS, false, DOwn, DOwn, CNothing, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Знижки"), PERM_TAB_DISCOUNT, false, DOwn, DOwn, CNothing, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Акції"), PERM_TAB_ACTIONS, false, DOwn, DOwn, CRefuse, CRefuse},
    {QT_TRANSLATE_NOOP("QTableBase", "Транзакції"), PERM_TAB_TRANSACTIONS, false, DNothing, DNothing, CNothing, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Типи транзакцій"), PERM_TAB_TYPE_TRANS, false, DNothing, DNothing, CNothing, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Зміни"), PERM_TAB_ZZVIT, false, DNothing, DNothing, CNothing, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Службові операції"), PERM_TAB_SLUJB_OP, false, DOwn, DOwn, CNothing, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Дні оновлення"), PERM_TAB_DAY_UPDATE, false, DGeneric, DGeneric, CNothing, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Податкові групи"), PERM_TAB_TAX, false, DGeneric, DGeneric, CNothing, CNothing},
    {QT_TRANSLATE_NOOP("QTableBase", "Пристрої"), PERM_TAB_DEVICES, false, DGeneric, DOwn, CRefuse, CRefuse},
};

} // namespace

QTab *QTableBase::createTab(TabKind kind, OwnActions &own)
{
    switch (kind) {
    case TabShops: {
        auto *t = new QTabShops(m_db, m_user, m_receiver, m_set, nullptr);
        own.edit = [t]() { t->Edit(QModelIndex()); };
        own.add = [t]() { t->Add(); };
        // A drag along a shop row opens that shop's equipment.
        connect(t, &QTabShops::MoveMouseSignal, this, qOverload<unsigned int>(&QTableBase::kass));
        return t;
    }
    case TabKass: {
        auto *t = new QTabKass(m_db, m_user, m_receiver, m_set, nullptr);
        own.edit = [t]() { t->Edit(QModelIndex()); };
        own.add = [t]() { t->Add(); };
        return t;
    }
    case TabGroupShops:
        return new QTabGroup_Shops(m_db, m_user, m_receiver, m_set, nullptr);
    case TabGoods: {
        auto *t = new QTabGoods(m_db, m_user, m_receiver, m_set, nullptr);
        own.edit = [t]() { t->Edit(QModelIndex()); };
        own.add = [t]() { t->Add(); };
        own.import = [t](QString code, QString path) { t->import_csv(code, path); };
        return t;
    }
    case TabGroupGoods:
        return new QTabGroup_Goods(m_db, m_user, m_receiver, m_set, nullptr);
    case TabDayUpdate:
        return new QTabDay_Update(m_db, m_user, m_receiver, m_set, nullptr);
    default:
        // Not available in this build: the menu entry does nothing.
        return nullptr;
    }
}

QTab *QTableBase::tab(TabKind kind) const
{
    return kind >= 0 && kind < TabKindCount ? m_tabs[kind].data() : nullptr;
}

QString QTableBase::tabTitle(TabKind kind)
{
    return kind >= 0 && kind < TabKindCount ? tr(tabInfo[kind].title) : QString();
}

int QTableBase::tabPermission(TabKind kind)
{
    return kind >= 0 && kind < TabKindCount ? tabInfo[kind].permission : -1;
}

int QTableBase::kindOf(QWidget *widget) const
{
    if (!widget)
        return -1;
    for (int k = 0; k < TabKindCount; ++k)
        if (m_tabs[k] && m_tabs[k].data() == widget)
            return k;
    return -1;
}

int QTableBase::currentKind() const
{
    return m_tabWidget ? kindOf(m_tabWidget->currentWidget()) : -1;
}

QTab *QTableBase::openTab(TabKind kind)
{
    if (!m_tabWidget)
        return nullptr;
    if (QTab *open = m_tabs[kind].data()) {
        m_tabWidget->setCurrentWidget(open);
        return open;
    }
    OwnActions own;
    QTab *created = createTab(kind, own);
    if (!created)
        return nullptr;
    m_tabs[kind] = created;
    m_own[kind] = own;
    m_tabWidget->addTab(created, tabTitle(kind));
    m_tabWidget->setCurrentWidget(created);
    return created;
}

void QTableBase::shops() { openTab(TabShops); }
void QTableBase::kass() { kass(0); }
void QTableBase::kass(unsigned int idShop)
{
    // The equipment list loads only here, also when it was open already.
    if (auto *t = qobject_cast<QTabKass *>(openTab(TabKass)))
        t->LoadData(idShop);
}
void QTableBase::devices() { openTab(TabDevices); }
void QTableBase::Group_Shops() { openTab(TabGroupShops); }
void QTableBase::Goods() { openTab(TabGoods); }
void QTableBase::GroupGoods() { openTab(TabGroupGoods); }
void QTableBase::GoodsShops() { openTab(TabGoodsShops); }
void QTableBase::Clients() { openTab(TabClients); }
void QTableBase::Discount() { openTab(TabDiscount); }
void QTableBase::Action() { openTab(TabActions); }
void QTableBase::Trancaction() { openTab(TabTransaction); }
void QTableBase::TypeTransaction() { openTab(TabTypeTrans); }
void QTableBase::Zzvit() { openTab(TabZZvit); }
void QTableBase::SlujbOp() { openTab(TabSlujbOp); }
void QTableBase::Day_Update() { openTab(TabDayUpdate); }
void QTableBase::Tax() { openTab(TabTax); }

bool QTableBase::closetab(int index)
{
    if (!m_tabWidget)
        return false;
    const int kind = kindOf(m_tabWidget->widget(index));
    if (kind < 0)
        return false;
    QTab *closing = m_tabs[kind].data();
    // Signals of the tab to the registry (the shops list's drag) end here.
    disconnect(closing, nullptr, this, nullptr);
    m_tabWidget->removeTab(index);
    m_tabs[kind] = nullptr;
    m_own[kind] = OwnActions();
    delete closing;
    return true;
}

bool QTableBase::EditRecord()
{
    const int kind = currentKind();
    if (kind < 0)
        return false;
    switch (tabInfo[kind].edit) {
    case DGeneric:
        m_tabs[kind]->Edit();
        break;
    case DOwn:
        if (m_own[kind].edit)
            m_own[kind].edit();
        break;
    case DNothing:
        break;
    }
    return true;
}

bool QTableBase::AddRecord()
{
    const int kind = currentKind();
    if (kind < 0)
        return false;
    switch (tabInfo[kind].add) {
    case DGeneric:
        m_tabs[kind]->Add();
        break;
    case DOwn:
        if (m_own[kind].add)
            m_own[kind].add();
        break;
    case DNothing:
        break;
    }
    return true;
}

bool QTableBase::DelRecord()
{
    if (!m_tabWidget || !m_tabWidget->currentWidget())
        return false;
    const int kind = currentKind();
    if (kind == TabActions) {
        // The promotions list has a delete of its own, which deletes nothing.
        if (m_own[kind].del)
            m_own[kind].del();
        return false;
    }
    ZUV_POST(m_receiver, MSG_WARNING, tr("Видалення заборонене!!!"));
    return false;
}

bool QTableBase::ChangeTab(int index)
{
    if (!m_tabWidget)
        return false;
    const int kind = kindOf(m_tabWidget->widget(index));
    if (kind < 0)
        return false;
    const int permission = tabInfo[kind].permission;
    const int level = m_user && permission >= 0 && permission < PERMISSION_COUNT
                          ? int(m_user->permis[permission])
                          : int(PL_FORBIDDEN);
    if (level == PL_FULL)
        emit visible(true, false);
    else
        emit visible(false, tabInfo[kind].exportBelowFull);
    return true;
}

bool QTableBase::export_to_csv(QString code, QString path_file_name)
{
    const int kind = currentKind();
    if (kind < 0)
        return false;
    switch (tabInfo[kind].exportCsv) {
    case CRefuse:
        return false;
    case CDo:
        m_tabs[kind]->export_to_csv(code, path_file_name);
        break;
    case CNothing:
        break;
    }
    return true;
}

bool QTableBase::import_csv(QString code, QString path_file_name)
{
    const int kind = currentKind();
    if (kind < 0)
        return false;
    switch (tabInfo[kind].importCsv) {
    case CRefuse:
        return false;
    case CDo:
        if (m_own[kind].import)
            m_own[kind].import(code, path_file_name);
        break;
    case CNothing:
        break;
    }
    return true;
}
