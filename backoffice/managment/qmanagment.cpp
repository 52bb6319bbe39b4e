/*
 * Keeps at most one tab per page kind in the main tab widget. A row of the page table gives each
 * kind its title, menu action name, slot, factory, close check, editing test and permission. open
 * builds a page through its factory after a permission check and keeps it in a QPointer, so a page
 * deleted elsewhere reads as closed. closetab and changetab map a tab index to a page kind by
 * pointer, and return false for tabs that are not one of these pages.
 */
#include "managment/qmanagment.h"

#include <QTabWidget>

#include "managment/qmanaction.h"
#include "managment/qmangoods.h"
#include "managment/qregistersale.h"
#include "qmanfinance.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "qmessevent.h"

namespace {

using M = QManagment;

QWidget *goodsPage(const M::Context &c)
{
    return new QManGoods(c.db, c.user, c.receiver, c.tabWidget);
}

QWidget *saleAdmissionPage(const M::Context &c)
{
    return new QRegisterSale(c.db, c.user, c.receiver, c.tabWidget);
}

// Asks about a document that is not posted yet.
bool saleAdmissionMayClose(QWidget *page)
{
    // The cast holds because the PageSaleAdmission row's factory builds a QRegisterSale.
    return static_cast<QRegisterSale *>(page)->end();
}

QWidget *financePage(const M::Context &c)
{
    return new QManFinance(c.db, c.user, c.receiver, c.tabWidget);
}

QWidget *actionPage(const M::Context &c)
{
    return new QManAction(c.db, c.user, c.receiver, c.tabWidget);
}

bool promotionsEditable(const QLoadedUser *user)
{
    // Only full permission lets the main window's record actions apply to the promotions page.
    return user && user->permis[PERM_MAN_ACTION] == PL_FULL;
}

#define PAGE_TITLE(text) QT_TRANSLATE_NOOP("QManagment", text)

// The table of pages, by Page. A new page: its factory (and, when it must
// be asked before it closes, mayClose) in its row.
const M::PageEntry pageEntries[M::PageCount] = {
    {M::PageGoods, PAGE_TITLE("Управління товарами"), "man_goods", &M::ManGoods, goodsPage, nullptr, nullptr,
     PERM_MAN_GOODS},
    {M::PageSaleAdmission, PAGE_TITLE("Продаж та прийом"), "man_saleadmiss", &M::SaleAdmission,
     saleAdmissionPage, saleAdmissionMayClose, nullptr, PERM_MAN_SALE},
    {M::PageAction, PAGE_TITLE("Управління акціями"), "man_action", &M::Action, actionPage, nullptr,
     promotionsEditable, PERM_MAN_ACTION},
    {M::PageFinance, PAGE_TITLE("Управління фінансами"), "man_finance", &M::Finance, financePage, nullptr,
     nullptr, PERM_MAN_FINANCE},
};

#undef PAGE_TITLE

} // namespace

const QManagment::PageEntry &QManagment::entry(Page page)
{
    // An out-of-range page gets the first row instead of an error.
    return pageEntries[page >= 0 && page < PageCount ? page : 0];
}

QManagment::QManagment(QTabWidget *tabWidget, QSqlDatabase *db, QLoadedUser *user, QObject *receiver)
    : QObject(receiver), m_receiver(receiver), m_tabWidget(tabWidget), m_db(db), m_user(user)
{
}

// Open pages belong to the tab widget and go with it.
QManagment::~QManagment() = default;

QWidget *QManagment::page(Page page) const
{
    // Returns null both for a page never opened and for one deleted since, as the QPointer clears
    // itself.
    return page >= 0 && page < PageCount ? m_pages[page].data() : nullptr;
}

QWidget *QManagment::open(Page page)
{
    if (!m_tabWidget || page < 0 || page >= PageCount)
        return nullptr;
    // A page kind that is already open is brought to the front instead of being made twice.
    if (QWidget *open = m_pages[page].data()) {
        m_tabWidget->setCurrentWidget(open);
        return open;
    }
    const PageEntry &e = pageEntries[page];
    if (!e.make)
        return nullptr;
    // Only the PL_FORBIDDEN level refuses here; any other level opens the page.
    if (!m_user || m_user->permis[e.permission] == PL_FORBIDDEN) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("У доступі відмовлено!"));
        return nullptr;
    }
    QWidget *made = e.make(Context{m_db, m_user, m_receiver, m_tabWidget});
    m_pages[page] = made;
    // The title was only marked by QT_TRANSLATE_NOOP, so it is translated here at runtime.
    m_tabWidget->addTab(made, tr(e.title));
    m_tabWidget->setCurrentWidget(made);
    return made;
}

void QManagment::ManGoods() { open(PageGoods); }
void QManagment::SaleAdmission() { open(PageSaleAdmission); }
void QManagment::Action() { open(PageAction); }
void QManagment::Finance() { open(PageFinance); }

int QManagment::pageAt(int index) const
{
    QWidget *w = m_tabWidget ? m_tabWidget->widget(index) : nullptr;
    // A linear search over PageCount slots, comparing each open page with the tab's widget.
    for (int p = 0; w && p < PageCount; ++p)
        if (m_pages[p] && m_pages[p].data() == w)
            return p;
    return -1;
}

bool QManagment::closetab(int index)
{
    const int p = pageAt(index);
    if (p < 0)
        return false;
    QWidget *closing = m_pages[p].data();
    // A page that refuses stays open; the close is still answered here.
    if (pageEntries[p].mayClose && !pageEntries[p].mayClose(closing))
        return true;
    m_tabWidget->removeTab(index);
    // The slot is cleared before the delete so no dangling page is ever looked up.
    m_pages[p] = nullptr;
    delete closing;
    return true;
}

bool QManagment::changetab(int index)
{
    const int p = pageAt(index);
    if (p < 0)
        return false;
    // A page without an editing test reports false.
    emit visible(pageEntries[p].editing && pageEntries[p].editing(m_user));
    return true;
}
