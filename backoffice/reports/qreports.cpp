/*
 * Keeps at most one tab per report: each menu slot either brings the open report to the front or
 * builds it and adds it under its title, and the QPointer members record which tab pages belong to
 * this section. Closing, switching and CSV export all test the page against those members first
 * and answer false for any other tab, so the window can hand every tab event here and handle the
 * rest itself.
 */
#include "qreports.h"

#include "qartreport.h"
#include "qchekviewer.h"
#include "qmessevent.h"
#include "qstatonline.h"
#include "qzreport.h"

#include <QTabWidget>
#include <functional>

QReports::QReports(QTabWidget *tabWidget, QSqlDatabase *db, setting *set, QLoadedUser *user, QObject *parent)
    : QObject(parent), receiver(parent), tabWidget(tabWidget), db(db), user(user), set(set)
{
}

QReports::~QReports() = default;

QChekViewer *QReports::chekViewer() const { return m_chekViewer; }
QZReport *QReports::zReport() const { return m_zReport; }
QArtReport *QReports::artReport() const { return m_artReport; }
QStatOnLine *QReports::statOnLine() const { return m_statOnLine; }

// A null slot means the report was never opened or its widget was deleted (closetab deletes it),
// so make runs only then; the title goes through tr here, which is why callers only mark it with
// QT_TR_NOOP.
template <class T>
void QReports::open(QPointer<T> &slot, const char *title, const std::function<T *()> &make)
{
    if (!slot) {
        slot = make();
        tabWidget->addTab(slot, tr(title));
    }
    tabWidget->setCurrentWidget(slot);
}

void QReports::ChekViewer()
{
    open<QChekViewer>(m_chekViewer, QT_TR_NOOP("Чеки"),
                      [this] { return new QChekViewer(db, user, receiver, tabWidget); });
}

void QReports::ZReports()
{
    open<QZReport>(m_zReport, QT_TR_NOOP("Z - Звіти"), [this] { return new QZReport(db, user, receiver, tabWidget); });
}

void QReports::ArtReports()
{
    open<QArtReport>(m_artReport, QT_TR_NOOP("Звіт по товарах"),
                     [this] { return new QArtReport(db, user, receiver, tabWidget); });
}

void QReports::StatOnLine()
{
    open<QStatOnLine>(m_statOnLine, QT_TR_NOOP("Статистика OnLine"),
                      [this] { return new QStatOnLine(db, user, receiver, set, tabWidget); });
}

bool QReports::isReport(QWidget *w) const
{
    return w && (w == m_chekViewer || w == m_zReport || w == m_artReport || w == m_statOnLine);
}

bool QReports::closetab(int index)
{
    QWidget *page = tabWidget->widget(index);
    // Tabs outside this section are left to the caller, which sees false.
    if (!isReport(page))
        return false;
    tabWidget->removeTab(index);
    delete page; // the QPointer forgets it
    return true;
}

bool QReports::changetab(int index)
{
    if (!isReport(tabWidget->widget(index)))
        return false;
    // A report tab became current: the window is told with vis false and exp true; any other tab
    // returns false without a signal.
    emit visible(false, true);
    return true;
}

bool QReports::export_to_csv(QString code, QString fileName)
{
    QWidget *page = tabWidget->currentWidget();
    if (!page)
        return false;
    // Only pages derived from QTableReport have an export; the cast is null for the others.
    if (auto *table = qobject_cast<QTableReport *>(page)) {
        table->export_to_csv(code, fileName);
        return true;
    }
    // A report without an export gets a warning; a page outside this section returns false
    // silently.
    if (isReport(page))
        ZUV_POST(receiver, MSG_WARNING, tr("Цей звіт не експортується в CSV: експортуються Z-звіти та звіт по товарах."));
    return false;
}
