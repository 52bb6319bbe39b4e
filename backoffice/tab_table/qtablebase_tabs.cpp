// The catalogue tab registry of QTableBase: opens each list tab once, closes
// and deletes it, hands the window's add, edit, delete, export and import to
// the current tab, and tells the window what the user may do there.
#include "qtablebase.h"

#include "qloadeduser.h"
#include "qmessevent.h"
#include "qtab.h"
#include "tab_table/qtabactions.h"
#include "tab_table/qtabclients.h"
#include "tab_table/qtabdictionary.h"
#include "tab_table/qtabdevices.h"
#include "tab_table/qtabdiscount.h"
#include "tab_table/qtabgoods.h"
#include "tab_table/qtabjournal.h"
#include "tab_table/qtabtax.h"
#include "tab_table/qtabkass.h"
#include "tab_table/qtabshops.h"
#include "tab_table/qtabslujbop.h"

#include <QTabWidget>

namespace {

using Base = QTableBase;

// A tab with the common constructor and nothing of its own.
template <class T>
QTab *plainTab(const Base::TabContext &c, Base::OwnActions &)
{
    // Made without a parent; openTab's addTab puts the tab into the tab widget.
    return new T(c.db, c.user, c.receiver, c.set, nullptr);
}

// A tab whose records are edited in a dialog of its own.
template <class T>
QTab *dialogTab(const Base::TabContext &c, Base::OwnActions &own)
{
    auto *t = new T(c.db, c.user, c.receiver, c.set, nullptr);
    // The lambdas hold the raw tab pointer. closetab clears this kind's OwnActions before it
    // deletes the tab, so they are not left pointing at a deleted tab.
    own.edit = [t]() { t->Edit(QModelIndex()); };
    own.add = [t]() { t->Add(); };
    return t;
}

QTab *goodsTab(const Base::TabContext &c, Base::OwnActions &own)
{
    // The cast holds because dialogTab<QTabGoods> created a QTabGoods.
    auto *t = static_cast<QTabGoods *>(dialogTab<QTabGoods>(c, own));
    // What the import stored is shown at once, with the filters kept.
    own.import = [t](QString code, QString path) {
        // Reloads only when import_csv reports success.
        if (t->import_csv(code, path))
            t->seerch(QString());
    };
    return t;
}

QTab *actionsTab(const Base::TabContext &c, Base::OwnActions &own)
{
    auto *t = static_cast<QTabActions *>(dialogTab<QTabActions>(c, own));
    // Only the promotions tab gets a delete, and DelRecord calls it for TabActions alone.
    own.del = [t]() { t->Del(); };
    return t;
}

QTab *shopsTab(const Base::TabContext &c, Base::OwnActions &own)
{
    auto *t = static_cast<QTabShops *>(dialogTab<QTabShops>(c, own));
    // A drag along a shop row opens that shop's equipment.
    QObject::connect(t, &QTabShops::MoveMouseSignal, c.base, qOverload<unsigned int>(&QTableBase::kass));
    return t;
}

QTab *devicesTab(const Base::TabContext &c, Base::OwnActions &own)
{
    // Built directly: add goes to the tab's own Add, while edit stays with the generic QTab::Edit,
    // as its row says (DGeneric for edit, DOwn for add).
    auto *t = new qtabdevices(c.db, c.user, c.receiver, c.set, nullptr);
    own.add = [t]() { t->Add(); };
    return t;
}

// Marks each title for translation without translating it here; tabTitle translates it at use in
// the QTableBase context, which must match this macro's. In the rows below, export below full
// permission is allowed only for shops and registers, only goods imports CSV, and promotions and
// devices refuse both transfers.
#define TAB_TITLE(text) QT_TRANSLATE_NOOP("QTableBase", text)

// The table of tabs, by TabKind. A new tab: its factory in its row.
constexpr Base::TabEntry tabEntries[Base::TabKindCount] = {
    {Base::TabShops, TAB_TITLE("Магазини"), PERM_TAB_SHOPS, "mt_shops", Base::OfferByPermission,
     &Base::shops, shopsTab, true, Base::DOwn, Base::DOwn, Base::CDo, Base::CNothing},
    {Base::TabKass, TAB_TITLE("Каси"), PERM_TAB_KASS, "mt_kass", Base::OfferByPermission,
     qOverload<>(&Base::kass), dialogTab<QTabKass>, true, Base::DOwn, Base::DOwn, Base::CDo, Base::CNothing},
    {Base::TabGroupShops, TAB_TITLE("Групи магазинів"), PERM_TAB_GROUP_SHOPS, "mt_group_shops",
     Base::OfferByPermission, &Base::Group_Shops, plainTab<QTabGroup_Shops>, false, Base::DGeneric,
     Base::DGeneric, Base::CNothing, Base::CNothing},
    {Base::TabGoods, TAB_TITLE("Товари"), PERM_TAB_GOODS, "mt_goods", Base::OfferByPermission,
     &Base::Goods, goodsTab, false, Base::DOwn, Base::DOwn, Base::CDo, Base::CDo},
    {Base::TabGroupGoods, TAB_TITLE("Групи товарів"), PERM_TAB_GROUP_GOODS, "mt_group_goods",
     Base::OfferByPermission, &Base::GroupGoods, plainTab<QTabGroup_Goods>, false, Base::DGeneric,
     Base::DGeneric, Base::CNothing, Base::CNothing},
    {Base::TabGoodsShops, TAB_TITLE("Товари магазинів"), PERM_TAB_GOODS_SHOPS, "mt_goods_shops",
     Base::OfferNever, &Base::GoodsShops, plainTab<QTabGoodsShops>, false, Base::DNothing, Base::DNothing, Base::CNothing,
     Base::CNothing},
    {Base::TabClients, TAB_TITLE("Клієнти"), PERM_TAB_CLIENTS, "mt_clients", Base::OfferByPermission,
     &Base::Clients, dialogTab<QTabClients>, false, Base::DOwn, Base::DOwn, Base::CNothing, Base::CNothing},
    {Base::TabDiscount, TAB_TITLE("Знижки"), PERM_TAB_DISCOUNT, "mt_diskount", Base::OfferByPermission,
     &Base::Discount, dialogTab<QTabDiscount>, false, Base::DOwn, Base::DOwn, Base::CNothing, Base::CNothing},
    {Base::TabActions, TAB_TITLE("Акції"), PERM_TAB_ACTIONS, "mt_action", Base::OfferAsIs, &Base::Action,
     actionsTab, false, Base::DOwn, Base::DOwn, Base::CRefuse, Base::CRefuse},
    {Base::TabTransaction, TAB_TITLE("Транзакції"), PERM_TAB_TRANSACTIONS, "mt_cheks", Base::OfferNever,
     &Base::Trancaction, plainTab<QTabTransaction>, false, Base::DNothing, Base::DNothing, Base::CNothing, Base::CNothing},
    {Base::TabTypeTrans, TAB_TITLE("Типи транзакцій"), PERM_TAB_TYPE_TRANS, "mt_type_cheks", Base::OfferNever,
     &Base::TypeTransaction, plainTab<QTabTypeTrans>, false, Base::DNothing, Base::DNothing, Base::CNothing, Base::CNothing},
    {Base::TabZZvit, TAB_TITLE("Зміни"), PERM_TAB_ZZVIT, "mt_z_zvits", Base::OfferNever, &Base::Zzvit,
     plainTab<QTabZZvit>, false, Base::DNothing, Base::DNothing, Base::CNothing, Base::CNothing},
    {Base::TabSlujbOp, TAB_TITLE("Службові операції"), PERM_TAB_SLUJB_OP, "mt_slujb_op",
     Base::OfferByPermission, &Base::SlujbOp, dialogTab<QTabSlujbOp>, false, Base::DOwn, Base::DOwn, Base::CNothing,
     Base::CNothing},
    {Base::TabDayUpdate, TAB_TITLE("Дні оновлення"), PERM_TAB_DAY_UPDATE, "mt_day_update",
     Base::OfferByPermission, &Base::Day_Update, plainTab<QTabDay_Update>, false, Base::DGeneric,
     Base::DGeneric, Base::CNothing, Base::CNothing},
    {Base::TabTax, TAB_TITLE("Податкові групи"), PERM_TAB_TAX, "mt_tax", Base::OfferByPermission, &Base::Tax,
     plainTab<QTabTax>, false, Base::DGeneric, Base::DGeneric, Base::CNothing, Base::CNothing},
    {Base::TabDevices, TAB_TITLE("Пристрої"), PERM_TAB_DEVICES, "mt_devices", Base::OfferByPermission,
     &Base::devices, devicesTab, false, Base::DGeneric, Base::DOwn, Base::CRefuse, Base::CRefuse},
};

#undef TAB_TITLE

// Rows out of order would open one kind's tab under another's title.
constexpr bool entriesInOrder()
{
    for (int k = 0; k < Base::TabKindCount; ++k)
        if (tabEntries[k].kind != k)
            return false;
    return true;
}
// Evaluated by the compiler, so a row out of TabKind order fails the build instead of mislabelling
// a tab.
static_assert(entriesInOrder(), "the table of tabs is in TabKind order");

} // namespace

const QTableBase::TabEntry &QTableBase::entry(TabKind kind)
{
    // An out-of-range kind gets the shops row, and the caller cannot tell it from a real shops
    // lookup.
    return tabEntries[kind >= 0 && kind < TabKindCount ? kind : 0];
}

QTab *QTableBase::tab(TabKind kind) const
{
    // QPointer turns null once the tab widget is destroyed, so a tab deleted elsewhere reads as
    // not open.
    return kind >= 0 && kind < TabKindCount ? m_tabs[kind].data() : nullptr;
}

QString QTableBase::tabTitle(TabKind kind)
{
    return kind >= 0 && kind < TabKindCount ? tr(tabEntries[kind].title) : QString();
}

int QTableBase::tabPermission(TabKind kind)
{
    // -1 for a bad kind, which is no permission index.
    return kind >= 0 && kind < TabKindCount ? tabEntries[kind].permission : -1;
}

// Linear search over the registry's slots. A widget the registry did not create gives -1, which
// the window actions answer with false.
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

// An open tab is only made current, so the factory runs once per kind while that tab lives. A null
// factory or a null result leaves the registry untouched.
QTab *QTableBase::openTab(TabKind kind)
{
    if (!m_tabWidget || kind < 0 || kind >= TabKindCount)
        return nullptr;
    if (QTab *open = m_tabs[kind].data()) {
        m_tabWidget->setCurrentWidget(open);
        return open;
    }
    const TabEntry &e = tabEntries[kind];
    if (!e.make)
        return nullptr;
    // The factory fills own, and it is stored only once creation has succeeded.
    OwnActions own;
    QTab *created = e.make(TabContext{m_db, m_user, m_receiver, m_set, this}, own);
    if (!created)
        return nullptr;
    // Stored before addTab, which can emit the tab widget's currentChanged, so any lookup through
    // kindOf that reacts to it already finds this tab.
    m_tabs[kind] = created;
    m_own[kind] = own;
    m_tabWidget->addTab(created, tabTitle(kind));
    m_tabWidget->setCurrentWidget(created);
    return created;
}

void QTableBase::shops() { openTab(TabShops); }
// The menu's entry passes shop 0.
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

// Only registry tabs are closed here; any other index returns false and is left to the caller. The
// order is: disconnect, remove from the widget (which does not delete it), clear the slot and the
// actions, then delete. That way nothing in the registry still refers to the tab when it is freed.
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
    // The result is true whenever the current tab belongs to the registry, even when its row says
    // DNothing or it has no own edit; it is false only for another tab or no tab. For example, on
    // Devices, edit goes to QTab::Edit while add goes to the tab's Add.
    const int kind = currentKind();
    if (kind < 0)
        return false;
    switch (tabEntries[kind].edit) {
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
    switch (tabEntries[kind].add) {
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
    // Returns false in every case; only the promotions tab skips the warning, and only to run its
    // own delete.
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
    const int permission = tabEntries[kind].permission;
    // No user, or a permission index outside the user's array, counts as forbidden. Full
    // permission turns everything on, export included. Anything below full turns everything off
    // except export, and only where exportBelowFull is set.
    const int level = m_user && permission >= 0 && permission < PERMISSION_COUNT
                          ? int(m_user->permis[permission])
                          : int(PL_FORBIDDEN);
    if (level == PL_FULL)
        emit visible(true, false);
    else
        emit visible(false, tabEntries[kind].exportBelowFull);
    return true;
}

bool QTableBase::export_to_csv(QString code, QString path_file_name)
{
    // Returns false only for a refused kind or a tab outside the registry; CNothing answers true
    // with nothing written.
    const int kind = currentKind();
    if (kind < 0)
        return false;
    switch (tabEntries[kind].exportCsv) {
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
    switch (tabEntries[kind].importCsv) {
    case CRefuse:
        return false;
    case CDo:
        // A CDo row without its own import does nothing, and only goods has one.
        if (m_own[kind].import)
            m_own[kind].import(code, path_file_name);
        break;
    case CNothing:
        break;
    }
    return true;
}
