/*
 * Shows a database table in a sortable list view and manages changes to it. QTab loads rows
 * through loadList into a QTabModel, remembers the last load for reload, and runs a ServerWatch
 * that reads the list again when the server answers after being away or after a cell was marked
 * not known. Before any change, currentBeforeChange settles pending saves and rereads a stale
 * list. For dictionary tables, initDictionary installs QTabDelegate, which edits the id and name
 * cells in place, checks that the name is free, writes with QDbTransaction::writeRow and signals
 * the tab to drop, reload or advance rows. Static helpers build group and shop filters, compute a
 * check digit, escape LIKE patterns and export CSV.
 */
#include "qtab.h"

#include "dbcolumns.h"
#include "qloadeduser.h"
#include "qdbtransaction.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qupdatebd.h"
#include "serverwatch.h"
#include "settledshow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDebug>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSaveFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextCodec>
#include <QVBoxLayout>

#include <climits>
#include <vector>

namespace {

// Runs a "SELECT text,id" statement; returns the texts and, with a box,
// adds each text with its id as item data.
QStringList fillTextsAndIds(QSqlDatabase *db, QObject *receiver, const QString &statement, QComboBox *box)
{
    QStringList texts;
    // With no database pointer, a default QSqlDatabase is used, so exec fails and the error is
    // posted.
    QSqlQuery qr(db ? *db : QSqlDatabase());
    if (!qr.exec(statement)) {
        ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(statement, qr.lastError()));
        // On failure an empty list is returned and the box is left unchanged.
        return texts;
    }
    while (qr.next()) {
        const QString text = qr.value(0).toString();
        texts << text;
        // The second column is read as an unsigned int for the item data.
        if (box)
            box->addItem(text, QVariant::fromValue(qr.value(1).toUInt()));
    }
    return texts;
}

// Shop-group ids of the user that really are numbers: nothing else may reach
// the SQL text.
QList<qulonglong> checkedGroups(const QLoadedUser *user)
{
    QList<qulonglong> ids;
    if (!user)
        return ids;
    for (const QString &g : user->lstGroup) {
        bool ok = false;
        // Surrounding spaces are trimmed: " 12 " gives 12, while "12a" is dropped.
        const qulonglong id = g.trimmed().toULongLong(&ok);
        if (ok)
            ids << id;
    }
    return ids;
}

} // namespace

// ---------------------------------------------------------------- QNTableView

QNTableView::QNTableView(QWidget *parent)
    : QTableView(parent)
{
}

QNTableView::~QNTableView() = default;

void QNTableView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    // Emitted before the base handling, with an invalid index when the click misses a row.
    if (event->button() == Qt::RightButton)
        emit RClicked(indexAt(pos));
    if (event->button() == Qt::LeftButton) {
        // Stored for the release handler to measure a horizontal drag within one row.
        m_pressIndex = indexAt(pos);
        m_pressX = pos.x();
    }
    QTableView::mousePressEvent(event);
}

void QNTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->pos();
        const QModelIndex index = indexAt(pos);
        // For example, a press at x=40 and a release at x=10 on the same row emit -30. The columns
        // may differ.
        if (index.row() == m_pressIndex.row() && pos.x() != m_pressX)
            emit LMoveMouseInRow(pos.x() - m_pressX, index);
    }
    QTableView::mouseReleaseEvent(event);
}

QWidget *QNTableView::openEditor() const
{
    // Outside EditingState there is no editor to return, even when an index widget exists.
    if (state() != EditingState)
        return nullptr;
    return indexWidget(currentIndex());
}

void QNTableView::commitAndClose(QWidget *editor)
{
    // The data is committed first so the typed text reaches setModelData before the editor closes.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void QNTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Double-clicks with other buttons are ignored so they never open an editor.
    if (event->button() == Qt::LeftButton)
        QTableView::mouseDoubleClickEvent(event);
    else
        event->ignore();
}

// --------------------------------------------------------------- QTabDelegate

QTabDelegate::QTabDelegate(const QString &table, QSqlDatabase *db, QObject *receiver)
    : QItemDelegate(receiver), m_db(db), m_receiver(receiver), m_table(table)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QTabDelegate");
    // These signals are emitted from const methods through const_cast; the connections turn them
    // into state changes.
    connect(this, &QTabDelegate::SetNextEdit, this, &QTabDelegate::setNextEdit);
    connect(this, &QTabDelegate::ClrNextEdit, this, &QTabDelegate::clrNextEdit);
    connect(this, &QTabDelegate::clr, this, &QTabDelegate::clradd);
}

QTabDelegate::~QTabDelegate() = default;

QWidget *QTabDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                    const QModelIndex &index) const
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QTabDelegate::createEditor");
    // Each new editor clears m_nextEdit; only a committed id sets it again.
    emit const_cast<QTabDelegate *>(this)->ClrNextEdit();
    QLineEdit *editor = nullptr;
    // Column 1 is the name, limited to m_maxLength. Column 0 is editable only while adding, masked
    // to nine digits. Any other column gets no editor.
    if (index.column() == 1) {
        ZUV_POST(m_receiver, MSG_DEBUG, "QTabDelegate::createEditor column = 1");
        editor = new QLineEdit(parent);
        editor->setMaxLength(m_maxLength);
    } else if (index.column() == 0 && m_add) {
        ZUV_POST(m_receiver, MSG_DEBUG, "QTabDelegate::createEditor column = 0");
        editor = new QLineEdit(parent);
        editor->setInputMask("000000000");
    }
    // esc runs when the editor is destroyed, which is how the delegate learns that editing ended.
    if (editor)
        connect(editor, &QObject::destroyed, this, &QTabDelegate::esc);
    return editor;
}

void QTabDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                const QModelIndex &index) const
{
    QTabDelegate *self = const_cast<QTabDelegate *>(this);
    ZUV_POST(m_receiver, MSG_DEBUG, "QTabDelegate::setModelData");
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit)
        return;

    if (index.column() == 0) {
        // The id of the new row: only kept in the cell until the name is saved.
        ZUV_POST(m_receiver, MSG_DEBUG, "if(!index.column())");
        // Only stored in the model; nothing is written until the name follows.
        model->setData(index, edit->text(), Qt::EditRole);
        self->m_idEntered = true;
        emit self->SetNextEdit();
        return;
    }

    const QString text = edit->text();
    if (text.isEmpty()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Поле не може бути пустим."));
        // A draft row with an empty name is removed.
        if (m_add)
            emit self->delnewrecord();
        return;
    }
    // An unchanged name is not written and no lookup runs.
    if (text == index.data(Qt::EditRole).toString())
        return;

    // The record's id is always read from column 0 of the same row.
    const QModelIndex idIndex = index.sibling(index.row(), 0);
    const QString idText = idIndex.data(Qt::EditRole).toString();
    QSqlQuery qr(m_db ? *m_db : QSqlDatabase());
    // False, with a message, when the name is taken or the lookup failed.
    auto nameFree = [&](const QString &check, const QVariantList &binds) {
        if (!SqlRun::exec(qr, check, binds)) {
            ZUV_POST(m_receiver, MSG_CRITICAL,
                     SqlRun::errorTextBeforeWrite(SqlRun::Form::Usual, check, qr.lastError()));
            return false;
        }
        if (qr.next()) {
            ZUV_POST(m_receiver, MSG_WARNING, tr("Такий запис вже існує в базі!"));
            return false;
        }
        return true;
    };

    // Refused while adding, the draft row is removed and the add state reset.
    if (!QTab::writeAllowed(m_user, m_permission, m_receiver)) {
        if (m_add) {
            emit self->delnewrecord();
            emit self->clr();
        }
        return;
    }
    if (!m_add) {
        bool ok = false;
        // A row whose id is not a number cannot be renamed.
        const qulonglong id = idText.trimmed().toULongLong(&ok);
        if (!ok) {
            ZUV_POST(m_receiver, MSG_WARNING, tr("Запис не знайдено в базі!"));
            return;
        }
        // The check skips the row itself, so only another record with this name blocks the rename.
        if (!nameFree("SELECT id FROM " + m_table + " WHERE name=:name AND id<>:id", {text, id}))
            return;
        const QString upd = "UPDATE " + m_table + " SET name=:name WHERE id=:id";
        const auto settled = QDbTransaction::writeRow(
            SqlRun::connectionOf(m_db), SqlRun::reporter(m_receiver, ZUV_PLACE, SqlRun::Form::RowRename),
            {upd, {text, id}}, nullptr, m_table);
        // The cell is shown according to the verdict, with a statement that reads the name back by
        // id.
        showName(settled, model, index, text, id);
        // Stamps are touched only when the rename committed.
        if (settled == QDbTransaction::Settled::Committed)
            changeStep();
        return;
    }

    // Adding: any existing row with this name blocks the insert.
    if (!nameFree("SELECT id FROM " + m_table + " WHERE name=:name", {text}))
        return;
    const QString ins = "INSERT INTO " + m_table + " (id,name) VALUES(:id,:name)";
    // The id editor's mask lets through digits only; empty asks the server
    // for the next automatic id.
    const QVariant newId = idText.isEmpty() ? QVariant(0) : QVariant(idText.toULongLong());
    // Filled by writeRow only when the server picks the id, that is when the id cell was left
    // empty.
    qulonglong givenId = 0;
    const auto settled = QDbTransaction::writeRow(
        SqlRun::connectionOf(m_db), SqlRun::reporter(m_receiver, ZUV_PLACE, SqlRun::Form::Office),
        {ins, {newId, text}}, idText.isEmpty() ? &givenId : nullptr, m_table);
    // On a written row, the callback puts the real id into column 0 and checks for other writers.
    showNewRow(settled, model, index, text, idText.isEmpty() ? givenId : newId.toULongLong(),
               [&](qulonglong id) {
                   model->setData(idIndex, QString::number(id), Qt::EditRole);
                   changeStep();
               });
    // The add state is reset whatever the verdict.
    emit self->clr();
}

void QTabDelegate::showName(QDbTransaction::Settled settled, QAbstractItemModel *model, const QModelIndex &index,
                            const QString &text, qulonglong id) const
{
    // Uses the statement that reads the name back by id.
    SettledShow::followCell(settled, model, index, text, SqlRun::connectionOf(m_db),
                            {"SELECT name FROM " + m_table + " WHERE id=?", {id}});
}

void QTabDelegate::showNewRow(QDbTransaction::Settled settled, QAbstractItemModel *model, const QModelIndex &index,
                              const QString &text, qulonglong id, const std::function<void(qulonglong)> &written) const
{
    auto *self = const_cast<QTabDelegate *>(this);
    // A row known to be written gets its id and the stamp step; a row marked not known gets
    // neither.
    const auto show = [&](qulonglong shownId, bool notKnown) {
        SettledShow::showCell(model, index, text, notKnown);
        if (!notKnown)
            written(shownId);
    };
    // Four handlers go to SettledShow::follow. The first shows the row with the given id, and the
    // second removes the draft row. The third looks the row up by name: no row removes it, a row
    // shows it with the server's id, and a failed read returns false. The fourth shows the text
    // marked not known.
    SettledShow::follow(settled, {[&] { show(id, false); },
                                  [&] { emit self->delnewrecord(); },
                                  [&] {
                                      // The name is the list's own: a row under it is this one.
                                      QVariantList row;
                                      if (!SettledShow::readRow(SqlRun::connectionOf(m_db),
                                                                {"SELECT id FROM " + m_table + " WHERE name=?", {text}},
                                                                &row))
                                          return false;
                                      if (row.isEmpty())
                                          emit self->delnewrecord();
                                      else
                                          show(row.first().toULongLong(), false);
                                      return true;
                                  },
                                  [&] { show(0, true); }});
}

// After a write: reload when someone else changed the table since our last
// load; otherwise take our own stamp as read.
void QTabDelegate::changeStep() const
{
    // update is connected to ShowData, so a change from elsewhere reloads the whole list.
    if (m_db && QTab::stampAfterWrite(m_table, *m_db, m_receiver))
        emit const_cast<QTabDelegate *>(this)->update();
}

void QTabDelegate::esc(QObject *object)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QTabDelegate::esc()");
    // Disconnected first so the step runs only once per editor, even when finishCellEdit also
    // calls esc directly.
    disconnect(object, &QObject::destroyed, this, &QTabDelegate::esc);
    if (m_idEntered) {
        // The id editor went away after its commit. Tab has opened the name
        // editor already; after Enter it is opened here.
        m_idEntered = false;
        if (m_nextEdit)
            emit extNextEdit();
        return;
    }
    // Any other editor closing while adding removes the draft row.
    if (m_add) {
        emit delnewrecord();
        m_add = false;
    }
    // With m_nextEdit set, add mode is entered again and the name editor of the draft row is
    // opened.
    if (m_nextEdit) {
        m_add = true;
        emit extNextEdit();
    }
}

void QTabDelegate::clradd()
{
    // Called after each add is saved or refused, so the next editor is an ordinary one.
    m_add = false;
    m_idEntered = false;
}

void QTabDelegate::setNextEdit()
{
    m_nextEdit = true;
}

void QTabDelegate::clrNextEdit()
{
    m_nextEdit = false;
}

// ----------------------------------------------------------------------- QTab

QTab::QTab(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
           QWidget *parent, QTabDelegate *delegate, QLayout *layout)
    : QWidget(parent, Qt::WindowFlags()), m_setting(settings), m_user(user), m_db(db),
      m_layout(layout ? layout : new QVBoxLayout), m_receiver(receiver), m_parent(parent), m_delegate(delegate)
{
    ZUV_POST(receiver, MSG_DEBUG, "In constructor QTab");

    m_view = new QNTableView(this);
    m_layout->addWidget(m_view);
    setLayout(m_layout);

    // The model is a child of the view.
    m_model = new QTabModel(m_view);
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // No editing by default; initDictionary enables triggers only for users with full permission.
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSortingEnabled(true);

    m_watch = new ServerWatch(m_db, this);
    // When the server answers again, the list is read quietly unless a cell editor is open.
    connect(m_watch, &ServerWatch::answers, this, [this] {
        // What is being typed in a cell is not taken from under the clerk.
        if (m_view->openEditor()) {
            // While a cell is being edited, the watch is armed again instead of reading now.
            m_watch->arm();
            return;
        }
        // m_quiet keeps a reread from posting again that the server is away.
        m_quiet = true;
        readAgain();
        m_quiet = false;
    });
    // A cell shown as not known (settledshow.h) is read again with the list.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &, const QVector<int> &roles) {
                // Only a tooltip change equal to the not-known note marks the list stale and
                // starts following the server.
                if (roles.contains(Qt::ToolTipRole) && from.data(Qt::ToolTipRole) == SettledShow::notKnownNote()) {
                    m_noted = true;
                    followServer();
                }
            });
}

QTab::~QTab()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In destructor QTab");
    // The delegate outlives the tab; editors closing with the view must not
    // call back into a half-destroyed tab.
    if (m_delegate)
        disconnect(m_delegate, nullptr, this, nullptr);
    // The model is deleted while the view still exists, so the view drops its reference before it
    // goes away itself.
    if (m_model) {
        delete m_model;
        m_model = nullptr;
    }
    if (m_view) {
        delete m_view;
        m_view = nullptr;
    }
    if (m_layout) {
        delete m_layout;
        m_layout = nullptr;
    }
}

void QTab::ShowData()
{
    // -1 means no LIMIT clause.
    ShowData(-1);
}

void QTab::ShowData(int limit)
{
    ZUV_POST(m_receiver, MSG_DEBUG,
             "In QTab::ShowData.\nName table: " + m_table + "\nquery: " + m_query);
    // Without a query of its own, the whole table is selected.
    loadList(m_query.isEmpty() ? "SELECT * FROM " + m_table : m_query, {}, QString(), limit);
}

bool QTab::loadList(const QString &select, const QVariantList &values, const QString &countSql,
                    int limit)
{
    // Stored before running, so reload repeats even a load that failed.
    m_last = {true, select, values, countSql, limit};
    QSqlDatabase db = m_db ? *m_db : QSqlDatabase();
    // When a count statement is given, its result replaces limit.
    if (!countSql.isEmpty()) {
        QSqlQuery q(db);
        if (!SqlRun::exec(q, countSql, values) || !q.next()) {
            // A failure the watch meets while the server is still away was told already.
            if (!m_quiet || !ServerWatch::isAway(q.lastError()))
                ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(countSql, q.lastError()));
            // A failed count gives up the limit; the load itself still runs.
            limit = -1;
        } else {
            const qlonglong found = q.value(0).toLongLong();
            // A count of zero or less empties the list without running the select.
            if (found <= 0) {
                m_model->removeRows(0, m_model->rowCount());
                if (m_db)
                    QUpdateBD::reRead(m_table, *m_db, m_receiver);
                loadSucceeded();
                return true;
            }
            // Clamped: a count of 5,000,000,000 becomes INT_MAX.
            limit = int(qMin<qlonglong>(found, INT_MAX));
        }
    }
    // A limit of 0 or -1 loads every row.
    const QString statement = limit > 0 ? select + " LIMIT " + QString::number(limit) : select;
    ZUV_POST(m_receiver, MSG_DEBUG, "In QTab::ShowData. QR " + statement);
    QSqlQuery qr(db);
    // Each row is read once: where the driver tells the result's size, the
    // query need not scroll back.
    const auto run = [&](bool forwardOnly) {
        qr = QSqlQuery(db);
        qr.setForwardOnly(forwardOnly);
        return SqlRun::execPrepared(qr, {statement, values});
    };
    // Forward-only is tried only when the driver reports result sizes. If the size still comes
    // back unknown, the query is run again scrollable so the rows can be counted and rewound.
    bool ok = run(db.driver() && db.driver()->hasFeature(QSqlDriver::QuerySize));
    if (ok && qr.size() < 0 && qr.isForwardOnly())
        ok = run(false);
    if (!ok) {
        loadFailed(statement, qr.lastError(), SqlRun::Form::TabLoad);
        return false;
    }
    int count = qr.size();
    if (count < 0) {
        count = 0;
        // Counting steps through every row, then the query is rewound to before the first row.
        while (qr.next())
            ++count;
        qr.seek(QSql::BeforeFirstRow);
    }
    // For example, limit 50 with 80 rows gives 50 rows.
    if (limit > 0 && limit < count)
        count = limit;
    // The rows kept are overwritten in place: a reload neither frees nor
    // makes the items of the rows it shows again.
    m_model->setRowCount(count);
    showInModel(qr);
    // Runs after each successful load, including the empty one above.
    if (m_db)
        QUpdateBD::reRead(m_table, *m_db, m_receiver);
    loadSucceeded();
    return true;
}

void QTab::loadSucceeded()
{
    // A full load drops every note.
    m_away = m_noted = false;
    // With both flags cleared, the watch no longer follows the server.
    followServer();
}

void QTab::loadFailed(const QString &statement, const QSqlError &error, const SqlRun::Form &form)
{
    // Away is set only for errors the watch sees as the server being gone.
    m_away = ServerWatch::isAway(error);
    if (!m_quiet || !m_away)
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(form, statement, error));
    // The old rows are removed so nothing the failed load could not confirm stays shown.
    m_model->removeRows(0, m_model->rowCount());
    followServer();
}

bool QTab::reload()
{
    // Nothing has been loaded yet, so there is nothing to repeat.
    if (!m_last.made)
        return false;
    // A copy is taken because loadList overwrites m_last.
    const LastLoad last = m_last;
    return loadList(last.select, last.values, last.countSql, last.limit);
}

bool QTab::isStale() const
{
    // The list is stale when the server was away, when a cell was marked not known, or when the
    // table has unsettled saves.
    return m_away || m_noted || (m_db && QDbTransaction::hasUnsettled(*m_db, m_table));
}

bool QTab::readAgain()
{
    // Pending saves of the table are settled and their outcome told before the rows are read.
    if (m_db)
        SettledShow::tellEarlier(QDbTransaction::settleList(*m_db, m_table), m_receiver);
    // An open cell editor is closed first so the reload does not write into rows that have moved.
    finishCellEdit();
    return reload();
}

bool QTab::currentBeforeChange()
{
    // A fresh list lets the change go ahead without reading.
    if (!isStale())
        return true;
    // a failed load tells its own failure
    if (readAgain())
        ZUV_POST(m_receiver, MSG_WARNING,
                 m_db && QDbTransaction::hasUnsettled(*m_db, m_table)
                     ? QDbTransaction::settledText(QDbTransaction::Settled::Unknown)
                     : tr("Список прочитано з сервера знову: перегляньте його, перш ніж вносити зміни."));
    // False even after a successful reread, so the clerk sees the new list before changing it.
    return false;
}

void QTab::followServer()
{
    m_watch->follow(m_away || m_noted);
}

QVariant QTab::cellValue(int, const QVariant &value) const
{
    // A text is shown as it came: passed on, not converted again.
    return value.userType() == QMetaType::QString ? value : QVariant(value.toString());
}

void QTab::decorateRow(int, const QSqlQuery &)
{
}

void QTab::showInModel(QSqlQuery &qr)
{
    // Only columns that both the model and the query have are filled.
    const int columns = qMin(m_model->columnCount(), qr.record().count());
    const int rows = m_model->rowCount();
    int row = 0;
    // Blocking signals also keeps the tooltip watch in the constructor from reacting to loaded
    // cells.
    const bool wasBlocked = m_model->blockSignals(true);
    // The rows are in place already: their cells are filled quietly and
    // announced once, instead of one change per cell to the view.
    m_model->startLoad();
    // Only rows already made by setRowCount are filled; no rows are inserted here.
    while (row < rows && qr.next()) {
        // A reused row loses the colour and other roles of the row it showed before.
        m_model->loadRow(row, columns);
        for (int i = 0; i < columns; ++i)
            m_model->loadValue(row, i, cellValue(i, qr.value(i)));
        decorateRow(row, qr);
        ++row;
    }
    m_model->finishLoad();
    m_model->blockSignals(wasBlocked);
    // One dataChanged covers every filled row and column.
    if (row > 0 && m_model->columnCount() > 0)
        emit m_model->dataChanged(m_model->index(0, 0), m_model->index(row - 1, m_model->columnCount() - 1));
}

void QTab::showInModel(QSqlQuery &qr, int start_column, int row)
{
    // setData emits per cell. Starting at column 1 keeps the id cell as it is.
    const int columns = qMin(m_model->columnCount(), qr.record().count());
    for (int i = start_column; i < columns; ++i)
        m_model->setData(m_model->index(row, i), cellValue(i, qr.value(i)), Qt::EditRole);
    // A refreshed row keeps the roles of its last full load.
}

void QTab::editadd(const QString &idColumn, const QString &id, const QModelIndex &index,
                   bool isNew, unsigned int limit)
{
    // A full reload goes through ShowData with the caller's limit.
    refreshRow(idColumn, id, index, isNew, [this, limit] { ShowData(int(limit)); });
}

void QTab::refreshRow(const QString &idColumn, const QString &id, const QModelIndex &index,
                      bool isNew, const std::function<void()> &fullReload)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QTab::editadd");
    bool idOk = false;
    // An empty or non-numeric id, as dialogEnded leaves for adds, forces a full reload.
    const qulonglong idValue = id.trimmed().toULongLong(&idOk);
    // No usable id: the saved row can only be shown by a full reload.
    if (!m_db || !idOk || QUpdateBD::isUpdate(m_table, *m_db, m_receiver)) {
        ZUV_POST(m_receiver, MSG_DEBUG, tr("Повне оновлення таблиці"));
        if (m_db)
            QUpdateBD::update(m_table, *m_db, m_receiver);
        fullReload();
        return;
    }
    // Our own write updates the stamp before the single row is read.
    QUpdateBD::update(m_table, *m_db, m_receiver);
    ZUV_POST(m_receiver, MSG_DEBUG, tr("Оновлення одного запису id=") + id);

    // The default query is stored in m_query for later loads too.
    if (m_query.isEmpty())
        m_query = "SELECT * FROM " + m_table;
    // The condition is appended to m_query, so a query of its own must end where a WHERE can
    // follow.
    const QString statement = m_query + " WHERE " + idColumn + "=?";
    QSqlQuery qr(*m_db);
    if (!SqlRun::exec(qr, statement, {idValue})) {
        ZUV_POST(m_receiver, MSG_WARNING,
                 tr("Помилка при зчитуванні запису.") + "\n"
                     + SqlRun::errorText(SqlRun::Form::TitledBox, statement, qr.lastError()));
        QUpdateBD::reRead(m_table, *m_db, m_receiver);
        // the saved row is not shown as it stands: read with the list again
        if (ServerWatch::isAway(qr.lastError())) {
            m_away = true;
            followServer();
        }
        return;
    }
    if (!qr.next()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Запис не знайдено в базі!"));
        // Our own stamp above must not look like another instance's change.
        QUpdateBD::reRead(m_table, *m_db, m_receiver);
        return;
    }
    int row;
    // A new record is appended as the last row with its id cell set; an edit reuses the row it
    // came from.
    if (isNew) {
        row = m_model->rowCount();
        m_model->insertRow(row);
        m_model->setData(m_model->index(row, 0), cellValue(0, qr.value(0)), Qt::EditRole);
    } else {
        row = index.row();
    }
    // The row is checked because an edit's index may be invalid, giving row -1.
    if (row >= 0 && row < m_model->rowCount())
        showInModel(qr, 1, row);
    QUpdateBD::reRead(m_table, *m_db, m_receiver);
}

void QTab::recordDialog(const QString &trace, QModelIndex index, bool isNew, int permission,
                        const std::function<int(QString *)> &run,
                        const std::function<void(const QString &, const QModelIndex &)> &saved)
{
    if (!trace.isEmpty())
        ZUV_POST(m_receiver, MSG_DEBUG, trace);
    QString id;
    if (!isNew) {
        // Without an index, the current row of the view is used.
        if (!index.isValid())
            index = m_model->index(m_view->currentIndex().row(), 0);
        if (!index.isValid()) {
            if (!trace.isEmpty())
                ZUV_POST(m_receiver, MSG_DEBUG, trace + " !index.isValid()");
            return;
        }
        // The record's id is always taken from column 0.
        id = m_model->index(index.row(), 0).data(Qt::EditRole).toString();
    }
    // A negative permission skips the permission check; the staleness check always runs.
    if ((permission >= 0 && !writeAllowed(m_user, permission, m_receiver)) || !currentBeforeChange())
        return;
    // Marks the point so dialogEnded settles only transactions begun while the dialog was open.
    const quint64 openedAt = QDbTransaction::unsettledSoFar();
    const int result = run(&id);
    if (dialogEnded(result, openedAt, isNew, &id))
        saved(id, isNew ? QModelIndex() : index);
}

bool QTab::dialogEnded(int result, quint64 openedAt, bool isNew, QString *id)
{
    // Any nonzero result, such as 1 for saved or EarlierSaveStands, counts as a save without
    // asking the server.
    if (result != 0)
        return true;
    const QDbTransaction::Settled settled =
        QDbTransaction::settleSince(SqlRun::connectionOf(m_db), openedAt);
    switch (settled) {
    // Nothing was written since the dialog opened, so the cancel is told and no refresh follows.
    case QDbTransaction::Settled::Absent:
        ZUV_POST(m_receiver, MSG_WARNING,
                 isNew ? tr("Запис не додано, відмінено користувачем!")
                       : tr("Зміни не внесені, відмінено користувачем!"));
        return false;
    case QDbTransaction::Settled::Committed:
        ZUV_POST(m_receiver, MSG_INFO, tr("Перевірено на сервері: зміни записано."));
        break;
    case QDbTransaction::Settled::Unknown:
        ZUV_POST(m_receiver, MSG_WARNING, QDbTransaction::settledText(settled));
        break;
    }
    // The id of a record added is not known here, and a row that cannot be
    // read stays as it was: the whole list is read, or shows nothing.
    if (isNew || settled == QDbTransaction::Settled::Unknown)
        id->clear();
    return true;
}

bool QTab::writeAllowed(const QLoadedUser *user, int permission, QObject *receiver, CallerPlace place)
{
    // Only PL_FULL at an index within range allows writing; a null user is always refused.
    if (user && permission >= 0 && permission < PERMISSION_COUNT && user->permis[permission] == PL_FULL)
        return true;
    QMessEvent::post(receiver, place.text(), tr("У доступі відмовлено!"), QMessEvent::MSG_WARNING);
    return false;
}

bool QTab::stampAfterWrite(const QString &table, QSqlDatabase &db, QObject *receiver)
{
    // Checked before update, so our own stamp is not taken as another writer's change.
    const bool changed = QUpdateBD::isUpdate(table, db, receiver);
    QUpdateBD::update(table, db, receiver);
    // With no other change, the new stamp is taken as already read.
    if (!changed)
        QUpdateBD::reRead(table, db, receiver);
    return changed;
}

QModelIndex QTab::targetRow(const QModelIndex &index) const
{
    // An invalid index falls back to the view's current row; the result always points at column 0.
    const int row = index.isValid() ? index.row() : m_view->currentIndex().row();
    return m_model->index(row, 0);
}

void QTab::Edit()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QTab::Edit()");
    const QModelIndex index = m_view->currentIndex();
    // The cell editor opens only when the list is fresh; otherwise it is reread and left as it
    // stands.
    if (index.isValid() && currentBeforeChange())
        m_view->edit(index);
}

void QTab::finishCellEdit()
{
    QWidget *editor = m_view->openEditor();
    if (!editor)
        return;
    // Closing may destroy the editor, and its destroyed signal has then already run esc.
    QPointer<QWidget> alive(editor);
    auto *cells = qobject_cast<QTabDelegate *>(m_view->itemDelegate(m_view->currentIndex()));
    m_view->commitAndClose(editor);
    if (!cells)
        return;
    // The delegate's step for an editor gone runs now, not when the editor
    // is deleted later on, over rows that have changed by then.
    cells->m_nextEdit = false;
    // esc runs only if the editor still exists; otherwise its destroyed signal already ran it.
    if (alive)
        cells->esc(editor);
    cells->m_nextEdit = false;
    // A draft row left in add mode is removed and the add state reset.
    if (cells->m_add) {
        delnewrecord();
        cells->clradd();
    }
}

void QTab::Add()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QTab::Add()");
    if (!m_delegate || !currentBeforeChange())
        return;
    finishCellEdit();
    // Set before the row is inserted and edited, so createEditor offers the id editor in column 0.
    m_delegate->m_add = true;
    // The draft row is always the last one; m_newrow lets delnewrecord and NextEdit find it.
    m_newrow = m_model->rowCount();
    m_model->insertRow(m_newrow);
    const QModelIndex index = m_model->index(m_newrow, 0);
    m_view->setCurrentIndex(index);
    m_view->edit(index);
}

void QTab::delnewrecord()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QTab::delnewrecord() m_newrow=" + QString::number(m_newrow));
    // Bounds are checked because the row may already be gone after a reload.
    if (m_model && m_newrow >= 0 && m_newrow < m_model->rowCount())
        m_model->removeRow(m_newrow);
}

void QTab::NextEdit()
{
    // Opens the name cell of the draft row, after its id was entered.
    const QModelIndex index = m_model->index(m_newrow, 1);
    m_view->setCurrentIndex(index);
    m_view->edit(index);
}

void QTab::InsertColumns(QStringList *names, const QList<int> &widths)
{
    InsertColumns(names, widths, m_model, m_view);
}

void QTab::InsertColumns(QStringList *names, const QList<int> &widths,
                         QAbstractItemModel *model, QTableView *view)
{
    if (!names || !model)
        return;
    // Columns are inserted at the front, one per name.
    model->insertColumns(0, names->size());
    for (int i = 0; i < names->size(); ++i) {
        model->setHeaderData(i, Qt::Horizontal, names->at(i), Qt::EditRole);
        if (!view)
            continue;
        // A missing width falls back to the header text's width plus 40 pixels.
        const int width = i < widths.size()
                              ? widths.at(i)
                              : view->fontMetrics().horizontalAdvance(names->at(i)) + 40;
        view->setColumnWidth(i, width);
    }
}

int QTab::GetMaxChar(QString table, QString column)
{
    return GetMaxChar(m_db, m_receiver, table, column);
}

int QTab::GetMaxChar(QSqlDatabase *db, QObject *receiver, QString table, QString column)
{
    ZUV_POST(receiver, MSG_DEBUG, "QTab::GetMaxChar");
    return columnMaxChars(db, receiver, table, column);
}

QString QTab::GetStrLstGroupFromPermis(const QLoadedUser *user, QString field,
                                       bool withDefaultGroup)
{
    // Only group ids that parse as numbers reach the condition.
    const QList<qulonglong> groups = checkedGroups(user);
    QString condition;
    if (!groups.isEmpty()) {
        condition = " (";
        // With groups 3 and 7 and field g, this builds " ( g=7 OR g=3 )". chop(2) removes the
        // final "OR".
        for (int j = groups.size() - 1; j >= 0; --j)
            condition += " " + field + "=" + QString::number(groups.at(j)) + " OR";
        condition.chop(2);
        condition += ")";
    } else {
        // Without groups, the condition compares the field with an empty string.
        condition = " " + field + "=''";
    }
    if (!withDefaultGroup)
        condition += " AND " + field + "<>1";
    return condition;
}

QStringList QTab::GetLstGroupShopFromPermis(QSqlDatabase *db, QLoadedUser *user,
                                            QObject *receiver, bool withDefaultGroup,
                                            QComboBox *box)
{
    ZUV_POST(receiver, MSG_DEBUG, "QTab::GetLstGroupShopFromPermis");
    const QList<qulonglong> groups = checkedGroups(user);
    QString statement = "SELECT name,id FROM group_shop WHERE";
    if (!groups.isEmpty()) {
        statement += " (";
        for (int j = groups.size() - 1; j >= 0; --j)
            statement += " id=" + QString::number(groups.at(j)) + " OR";
        statement.chop(2);
        statement += ")";
    } else {
        // Without groups, only id 0 is asked for.
        statement += " id=0";
    }
    if (!withDefaultGroup)
        statement += " AND id<>1";

    return fillTextsAndIds(db, receiver, statement, box);
}

QStringList QTab::GetLstShopFromPermis(QSqlDatabase *db, QLoadedUser *user, QObject *receiver,
                                       QString extraCondition, QComboBox *box)
{
    ZUV_POST(receiver, MSG_DEBUG, "QTab::GetLstShopFromPermis");
    QString statement = "SELECT shops.address,shops.id FROM shops"
                        " LEFT JOIN group_shop ON shops.group_shop=group_shop.id"
                        " LEFT JOIN kassa ON kassa.id_shop=shops.id WHERE (group_shop.id=0";
    const QList<qulonglong> groups = checkedGroups(user);
    for (int j = groups.size() - 1; j >= 0; --j)
        statement += " OR group_shop.id=" + QString::number(groups.at(j));
    if (user && !user->idShop.isEmpty()) {
        bool ok = false;
        const qulonglong shop = user->idShop.trimmed().toULongLong(&ok);
        // The user's own shop is added only when its id parses as a number.
        if (ok)
            statement += " OR shops.id=" + QString::number(shop);
    }
    // extraCondition goes after the closing parenthesis exactly as given.
    statement += ")" + extraCondition;
    qDebug() << statement;

    return fillTextsAndIds(db, receiver, statement, box);
}

char QTab::CSEAN13(const QString &code, int length)
{
    // A length of zero or less gives '0'.
    if (length <= 0)
        return '0';
    int sum = 0;
    for (int pos = 0; pos < length; ++pos) {
        int digit = 0;
        if (pos < code.size()) {
            const QChar c = code.at(pos);
            // Non-digits and positions past the end of code count as 0.
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digit = c.unicode() - '0';
        }
        // The last position and every second one before it weigh 3.
        const int weight = ((length - 1 - pos) % 2 == 0) ? 3 : 1;
        sum += digit * weight;
    }
    const int rest = sum % 10;
    // For "12" with length 2: 1·1 + 2·3 = 7, rest 7, so the digit is '3', since 7+3 is a multiple
    // of 10.
    return rest == 0 ? '0' : char('0' + (10 - rest));
}

QString QTab::likeContains(const QString &text)
{
    QString t = text;
    // The backslash is escaped first so the escapes added for % and _ are not doubled. For
    // example, "5%_a" gives "%5\%\_a%".
    t.replace('\\', "\\\\").replace('%', "\\%").replace('_', "\\_");
    return "%" + t + "%";
}

QString QTab::likeWithWildcards(const QString &text)
{
    QString escaped = text;
    // Only the backslash is escaped, so a typed % or _ still acts as a wildcard.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

void QTab::export_to_csv(QString code, QString path_file_name)
{
    export_to_csv(m_receiver, m_model, m_view, code, path_file_name);
}

void QTab::export_to_csv(QObject *object, QAbstractItemModel *model, QTableView *tbviewer,
                         QString code, QString path_file_name)
{
    ZUV_POST(object, MSG_DEBUG, "QTab::export_to_csv");
    // An empty model writes no file, so an old file stays as it is.
    if (!model || model->rowCount() == 0)
        return;
    ZUV_POST(object, MSG_DEBUG, "QTab::export_to_csv" + path_file_name);

    // The old file is replaced only once the new one is completely written.
    QSaveFile file(path_file_name);
    if (!file.open(QIODevice::WriteOnly)) {
        ZUV_POST(object, MSG_CRITICAL, file.errorString());
        return;
    }
    // An empty code gives UTF-8; any other value gives Windows-1251.
    QTextCodec *codec = code.isEmpty() ? QTextCodec::codecForName("UTF-8")
                                       : QTextCodec::codecForName("Windows-1251");
    auto cell = [&](QString text) {
        // Quoted only when the text would break the line into other fields.
        if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"'))
            || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))) {
            // Quotes inside are doubled: a"b;c becomes "a""b;c".
            text.replace(QLatin1String("\""), QLatin1String("\"\""));
            text = QLatin1Char('"') + text + QLatin1Char('"');
        }
        file.write(codec->fromUnicode(text));
        // Every field, including the last one of a line, is followed by ';'.
        file.write(";", 1);
    };

    const int columns = model->columnCount();
    // Columns hidden in the view are skipped; without a view, every column is written.
    auto visible = [&](int column) { return !tbviewer || !tbviewer->isColumnHidden(column); };
    for (int c = 0; c < columns; ++c)
        if (visible(c))
            cell(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    file.write("\n", 1);
    const int rows = model->rowCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            if (visible(c))
                cell(model->data(model->index(r, c), Qt::DisplayRole).toString());
        file.write("\n", 1);
    }
    // If commit fails, the previous file stays and the error is posted.
    if (!file.commit())
        ZUV_POST(object, MSG_CRITICAL, file.errorString());
}

void QTab::initDictionary(const QString &table, const QString &query, const QString &nameHeader,
                          int permission)
{
    // The delegate is created with no parent object; the receiver is passed as its QObject parent.
    m_delegate = new QTabDelegate(table, m_db, m_receiver);
    m_delegate->m_user = m_user;
    m_delegate->m_permission = permission;
    m_view->setItemDelegate(m_delegate);
    // Cells are selected one at a time so the id and name cells can be edited separately.
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // In-place editing is turned on only for a user with full permission in range.
    if (m_user && permission >= 0 && permission < PERMISSION_COUNT
        && m_user->permis[permission] == PL_FULL)
        m_view->setEditTriggers(QAbstractItemView::DoubleClicked
                                | QAbstractItemView::EditKeyPressed
                                | QAbstractItemView::AnyKeyPressed);
    // The delegate's update reloads the whole list, and delnewrecord and extNextEdit act on the
    // draft row.
    connect(m_delegate, &QTabDelegate::update, this, qOverload<>(&QTab::ShowData));
    connect(m_delegate, &QTabDelegate::delnewrecord, this, &QTab::delnewrecord);
    connect(m_delegate, &QTabDelegate::extNextEdit, this, &QTab::NextEdit);

    // A dictionary has two columns: the id and the name.
    m_columns = QStringList{"id", nameHeader};
    m_widths.clear();
    InsertColumns(&m_columns, m_widths);
    m_table = table;
    m_query = query;
    ShowData(-1);
    // Read after the first load; editors created before this use the previous limit.
    m_delegate->m_maxLength = GetMaxChar(table, "name");
}
