/*
 * Shows the tax table in a QTab and edits it cell by cell through QTabTaxDelegate, with no dialog.
 * The delegate gives each of columns 1 to 4 a line edit and writes each changed cell as one UPDATE
 * through QDbTransaction::writeRow. It then hands the outcome to SettledShow::followCell, which
 * sets what the cell shows. After a commit the delegate stamps the change and emits update(true),
 * and QTabTax::ShowData answers that with a cleared, full reload. The rate columns hold integer
 * hundredths of a percent, and cellText formats them with two decimals, both for the view and for
 * the reread after a write.
 */
#include "tab_table/qtabtax.h"

#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

#include "fixedpoint.h"
#include "permissions.h"
#include "qdbtransaction.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qupdatebd.h"
#include "settledshow.h"

namespace {

bool isRate(int column)
{
    // Columns 2 and 4 are pdv_proc and dod_proc, the stored rates.
    return column == 2 || column == 4;
}

// Indexed by view column; entry 0 is blank because the id column is never written, and
// setModelData refuses columns outside 1 to 4 before indexing.
const char *const kColumns[] = {"", "name", "pdv_proc", "dod_name", "dod_proc"};

// What a cell shows of a column's stored value.
QString cellText(int column, const QVariant &stored)
{
    return isRate(column) ? Fixed::serverText(stored, 2) : stored.toString();
}

} // namespace

QTabTaxDelegate::QTabTaxDelegate(QSqlDatabase *db, QObject *receiver)
    : QItemDelegate(receiver), m_db(db), m_receiver(receiver)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QTabTaxDelegate");
}

QTabTaxDelegate::~QTabTaxDelegate() = default;

QWidget *QTabTaxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In QTabTaxDelegate::createEditor");
    const int column = index.column();
    // Column 0, the id, gets no editor, so it cannot be edited in place.
    if (column < 1 || column > 4)
        return nullptr;
    auto *edit = new QLineEdit(parent);
    if (isRate(column)) {
        edit->setMaxLength(m_maxRate);
        // The mask takes two digits, a point and two digits, which fits m_maxRate's five
        // characters.
        edit->setInputMask("00.00");
    } else {
        edit->setMaxLength(m_maxName);
    }
    return edit;
}

void QTabTaxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In QTabTaxDelegate::setEditorData");
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(index.data(Qt::DisplayRole).toString());
}

void QTabTaxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In QTabTaxDelegate::setModelData");
    auto *edit = qobject_cast<QLineEdit *>(editor);
    const int column = index.column();
    if (!edit || column < 1 || column > 4)
        return;
    const QString text = edit->text();
    // Unchanged text writes nothing, so entering and leaving a cell causes no UPDATE.
    if (text == index.data(Qt::DisplayRole).toString())
        return;
    bool idOk = false;
    // The row's id is read from the shown column 0; a row whose id does not parse is left
    // unwritten.
    const qulonglong id = index.sibling(index.row(), 0).data(Qt::DisplayRole).toString().toULongLong(&idOk);
    if (!idOk)
        return;
    QVariant value = text;
    QString shown = text;
    if (isRate(column)) {
        // "07.50" is 750 hundredths of a percent, shown as 7.50; the input
        // mask leaves "." in a cleared field, which is a rate of 0.
        qint64 hundredths = 0;
        // A text that Fixed::parse refuses returns with no write and no message, and the cell
        // keeps its old text.
        if (!Fixed::parse(text == QLatin1String(".") ? QString() : text,
                          Fixed::rules(2, Fixed::Extra::Refuse, 0, Fixed::kUInt32Max, true), &hundredths))
            return;
        value = hundredths;
        shown = Fixed::text(hundredths, 2);
    }
    // Permission is checked at each write, after parsing, rather than when the editor opens.
    if (!QTab::writeAllowed(m_user, PERM_TAB_TAX, m_receiver))
        return;
    // The column name comes from kColumns by the already checked column, never from the input; the
    // values bind to :val and :id in that order.
    const QString sql = "UPDATE tax SET " + QLatin1String(kColumns[column]) + "=:val where id=:id";
    const auto settled = QDbTransaction::writeRow(
        *m_db, SqlRun::reporter(m_receiver, ZUV_PLACE, SqlRun::Form::TaxCell), {sql, {value, id}}, nullptr,
        QStringLiteral("tax"));
    // followCell gets the intended text, a query that rereads the stored value and cellText to
    // format it, and sets the cell according to the write's outcome.
    SettledShow::followCell(settled, model, index, shown, *m_db,
                            {"SELECT " + QLatin1String(kColumns[column]) + " FROM tax WHERE id=?", {id}},
                            [column](const QVariant &stored) { return cellText(column, stored); });
    // Only a committed write whose stamp succeeds emits update(true); the const_cast is needed
    // because setModelData is const.
    if (settled == QDbTransaction::Settled::Committed && QTab::stampAfterWrite("tax", *m_db, m_receiver))
        emit const_cast<QTabTaxDelegate *>(this)->update(true);
}

QTabTax::QTabTax(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QTabTax");
    // The delegate is parented to m_receiver, not to this tab, so it outlives the tab.
    m_taxDelegate = new QTabTaxDelegate(m_db, m_receiver);
    m_taxDelegate->m_user = m_user;
    m_view->setItemDelegate(m_taxDelegate);
    // Single cells are selected rather than whole rows, since edits are per cell.
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Without full permission no edit triggers are set here; each write still checks permission in
    // the delegate.
    if (m_user && m_user->permis[PERM_TAB_TAX] == PL_FULL)
        m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                | QAbstractItemView::AnyKeyPressed);
    // A committed cell leads to ShowData(true): every row is removed, then the table reloads.
    connect(m_taxDelegate, &QTabTaxDelegate::update, this, &QTabTax::ShowData);
    m_columns = QStringList{"id", tr("Назва податку"), tr("Ставка податку %"), tr("Назва додаткового збору"),
                            tr("Ставка додаткового збору %")};
    // No widths are passed, so column widths are left to InsertColumns.
    InsertColumns(&m_columns, QList<int>());
    m_table = QStringLiteral("tax");
    m_query = QStringLiteral("SELECT id,name,pdv_proc,dod_name,dod_proc FROM tax");
    ShowData(false);
    // Set after the first load; the rate limit keeps its default of 5 to match the mask.
    m_taxDelegate->m_maxName = GetMaxChar("tax", "name");
}

QTabTax::~QTabTax()
{
    // The delegate belongs to the main window: it must not call back here.
    disconnect(m_taxDelegate, nullptr, this, nullptr);
}

void QTabTax::ShowData(bool isClear)
{
    // With isClear, every row is removed before the base reload.
    if (isClear)
        m_model->removeRows(0, m_model->rowCount());
    QTab::ShowData(-1);
}

QVariant QTabTax::cellValue(int column, const QVariant &value) const
{
    // Every column comes back as text, the id included, unlike the slujb_op tab, which returns the
    // id as a number.
    return cellText(column, value);
}
