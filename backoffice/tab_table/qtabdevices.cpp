/*
 * Device-models tab with its own cell delegate. The delegate reads the kinds of device once;
 * column 1 edits the name in a line edit, and column 2 edits the kind in a combo box whose first
 * entry "інше" carries 0. setModelData writes through QDbTransaction::writeRow: a kind change
 * updates id_type_device, NULL for 0, and a name change updates the row or, for a pending new row,
 * inserts it. The shown cell then follows the settled outcome, and a committed write whose stamp
 * succeeds reloads the list. Add opens the name editor of an appended empty row; when that editor
 * is destroyed, esc may move editing to the same row's kind cell.
 */
#include "tab_table/qtabdevices.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

#include "permissions.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qdbtransaction.h"
#include "qsqlrun.h"
#include "qupdatebd.h"
#include "settledshow.h"

namespace {

// A device's kind as the list shows it: "інше", bound, where it has none.
const char kKind[] = "IF(ISNULL(devices.id_type_device),?,type_device.name)";
// The LEFT JOIN keeps devices that have no kind, which kKind then shows as "інше".
const char kFrom[] = " FROM devices LEFT JOIN type_device ON devices.id_type_device=type_device.id";

} // namespace

QTabDevicesDelegate::QTabDevicesDelegate(QSqlDatabase *db, QObject *receiver)
    : QTabDelegate(QStringLiteral("devices"), db, receiver)
{
    QSqlQuery q(*m_db);
    // If this select fails, m_types stays empty and the kind box offers only "інше".
    if (q.exec("SELECT name,id FROM type_device"))
        while (q.next())
            m_types << qMakePair(q.value(0).toString(), q.value(1).toUInt());
}

QWidget *QTabDevicesDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                           const QModelIndex &index) const
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QTabDevicesDelegate::createEditor");
    // Signals cannot be emitted from a const method, hence the cast.
    emit const_cast<QTabDevicesDelegate *>(this)->ClrNextEdit();
    // Column 0 (the id) gets no editor, so it cannot be edited.
    if (index.column() == 1) {
        auto *edit = new QLineEdit(parent);
        edit->setMaxLength(m_maxLength);
        // esc runs once the name editor is destroyed, whichever way it closes.
        connect(edit, &QObject::destroyed, this, &QTabDevicesDelegate::esc);
        return edit;
    }
    if (index.column() == 2) {
        auto *box = new QComboBox(parent);
        box->addItem(tr("інше"), 0);
        for (const auto &t : m_types)
            box->addItem(t.first, t.second);
        return box;
    }
    return nullptr;
}

void QTabDevicesDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        edit->setText(text);
    } else if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // A kind name not in the box leaves its first entry, "інше", selected.
        const int i = box->findText(text);
        if (i >= 0)
            box->setCurrentIndex(i);
    }
}

void QTabDevicesDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *self = const_cast<QTabDevicesDelegate *>(this);
    ZUV_POST(m_receiver, MSG_DEBUG, "QTabDevicesDelegate::setModelData");
    const QModelIndex idIndex = index.sibling(index.row(), 0);
    const QModelIndex typeIndex = index.sibling(index.row(), 2);
    auto writeReport = [this] { return SqlRun::reporter(m_receiver, ZUV_PLACE, SqlRun::Form::Office); };

    if (index.column() == 2) {
        auto *box = qobject_cast<QComboBox *>(editor);
        // An unchanged kind, or no permission to write, writes nothing.
        if (!box || box->currentText() == index.data(Qt::DisplayRole).toString()
            || !QTab::writeAllowed(m_user, m_permission, m_receiver))
            return;
        const QString sql = QStringLiteral("UPDATE devices SET id_type_device=:val where id=:id");
        const unsigned int type = box->currentData().toUInt();
        // Choosing "інше" (data 0) writes a NULL kind; the id comes from column 0's text.
        const QVariantList binds{type == 0 ? QVariant(QVariant::UInt) : QVariant(type),
                                 idIndex.data(Qt::DisplayRole).toString().toULongLong()};
        const auto settled = QDbTransaction::writeRow(*m_db, writeReport(), {sql, binds}, nullptr, m_table);
        // The follow-up select shows the kind the same way the list does, with "інше" and the row
        // id bound.
        SettledShow::followCell(settled, model, index, box->currentText(), *m_db,
                                {"SELECT " + QLatin1String(kKind) + kFrom + " WHERE devices.id=?",
                                 {tr("інше"), binds.last()}});
        // The list reloads only after a commit whose stamp succeeds.
        if (settled == QDbTransaction::Settled::Committed && QTab::stampAfterWrite(m_table, *m_db, m_receiver))
            emit self->update();
        return;
    }

    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit || index.column() != 1)
        return;
    const QString text = edit->text();
    // An empty name is refused; a pending new row is also dropped from the model.
    if (text.isEmpty()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Поле не може бути пустим."));
        if (m_add) {
            emit self->clr();
            emit self->delnewrecord();
        }
        return;
    }
    // A changed name without write permission ends the same way as an empty one.
    if (text != index.data(Qt::DisplayRole).toString() && !QTab::writeAllowed(m_user, m_permission, m_receiver)) {
        if (m_add) {
            emit self->clr();
            emit self->delnewrecord();
        }
        return;
    }
    if (text != index.data(Qt::DisplayRole).toString()) {
        const bool adding = m_add;
        SqlStatement write{QStringLiteral("INSERT INTO devices (name) VALUES(:name)"), {text}};
        // The insert stores only the name, so the new row's kind cell shows "інше", matching the
        // NULL column.
        if (adding)
            model->setData(typeIndex, tr("інше"), Qt::EditRole);
        else
            write = {QStringLiteral("UPDATE devices SET name=:val where id=:id"),
                     {text, idIndex.data(Qt::DisplayRole).toString().toULongLong()}};
        qulonglong id = 0;
        // Only an insert asks for the generated id.
        const auto settled = QDbTransaction::writeRow(*m_db, writeReport(), write, adding ? &id : nullptr, m_table);
        const auto written = [&] {
            if (QTab::stampAfterWrite(m_table, *m_db, m_receiver))
                emit self->update();
        };
        if (adding) {
            // The callback receives the id the write produced, puts it in column 0, then stamps
            // and may reload.
            showNewRow(settled, model, index, text, id, [&](qulonglong given) {
                model->setData(idIndex, QString::number(given), Qt::EditRole);
                emit self->clr();
                written();
            });
            emit self->clr();
        } else {
            // The last bind of the update is the row id.
            showName(settled, model, index, text, write.binds.last().toULongLong());
            if (settled == QDbTransaction::Settled::Committed)
                written();
        }
    }
    // Reached for any non-empty name, changed or not; esc, run when the editor is destroyed, moves
    // on to the kind cell when m_nextEdit is set.
    emit self->SetNextEdit();
    emit self->clr();
}

// Unlike the dictionaries, the move to the kind's cell edits the same row.
void QTabDevicesDelegate::esc(QObject *object)
{
    // Disconnecting first makes each editor trigger this only once.
    disconnect(object, &QObject::destroyed, this, &QTabDevicesDelegate::esc);
    if (m_add) {
        m_add = false;
        emit delnewrecord();
    }
    if (m_nextEdit)
        emit extNextEdit();
}

qtabdevices::qtabdevices(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                         QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor qtabdevices");
    m_devices = new QTabDevicesDelegate(m_db, m_receiver);
    // The delegate checks writes against this user and permission through QTab::writeAllowed.
    m_devices->m_user = m_user;
    m_devices->m_permission = PERM_TAB_DEVICES;
    m_view->setItemDelegate(m_devices);
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Without full devices permission no edit trigger is set, so cells stay read-only.
    if (m_user && m_user->permis[PERM_TAB_DEVICES] == PL_FULL)
        m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                | QAbstractItemView::EditKeyPressed);
    // The delegate's update signal reloads the whole list.
    connect(m_devices, &QTabDevicesDelegate::update, this, [this] { ShowData(true); });
    connect(m_devices, &QTabDevicesDelegate::delnewrecord, this, &QTab::delnewrecord);
    connect(m_devices, &QTabDevicesDelegate::extNextEdit, this, &qtabdevices::NextEdit);
    m_columns = QStringList{"id", tr("Назва, модель пристрою"), tr("тип пристрою")};
    InsertColumns(&m_columns, QList<int>());
    m_table = QStringLiteral("devices");
    // The kind's "інше" is a bound value, never part of the statement's text.
    m_query = "SELECT devices.id,devices.name," + QLatin1String(kKind) + kFrom;
    ShowData(true);
    // Read after the first load; editors created later cap the name at the column's length.
    m_devices->m_maxLength = GetMaxChar("devices", "name");
}

qtabdevices::~qtabdevices()
{
    // The delegate belongs to the main window: editors closing with the
    // view must not call back into this tab.
    disconnect(m_devices, nullptr, this, nullptr);
    // Cleared flags keep a late esc from emitting delnewrecord or extNextEdit.
    m_devices->m_add = false;
    m_devices->m_nextEdit = false;
}

void qtabdevices::ShowData(bool isClear)
{
    if (isClear)
        m_model->removeRows(0, m_model->rowCount());
    // The bound value fills the ? in kKind; with isClear false the model is not emptied first.
    loadList(m_query, {tr("інше")});
}

void qtabdevices::Add()
{
    // Any open cell editor is finished before the row is inserted.
    finishCellEdit();
    m_devices->m_add = true;
    // The new row is appended at the end, and m_newrow records where it is.
    m_newrow = m_model->rowCount();
    m_model->insertRow(m_newrow);
    const QModelIndex index = m_model->index(m_newrow, 1);
    m_view->setCurrentIndex(index);
    m_view->edit(index);
}

void qtabdevices::NextEdit()
{
    // Column 2 of the current row is the kind cell, edited right after the name.
    const QModelIndex index = m_model->index(m_view->currentIndex().row(), 2);
    m_view->setCurrentIndex(index);
    m_view->edit(index);
}
