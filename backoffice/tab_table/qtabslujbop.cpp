/*
 * Lists the slujb_op rows in a QTab and opens QAddEdtSlujbOp to add one or edit one. Add and Edit
 * check the write permission and currentBeforeChange, then read QDbTransaction::unsettledSoFar
 * before the dialog runs. They pass the dialog's result to dialogEnded, then to refreshRow, with a
 * full ShowData(-1) as the fallback. The dialog loads its row with the tab's own SELECT plus a
 * WHERE on id. On OK it writes an INSERT or UPDATE through saveRow. Rows with id 1 and 2 never
 * reach the dialog from Edit.
 */
#include "tab_table/qtabslujbop.h"
#include "ui_qaddedtslujbop.h"

#include <QFontMetrics>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

#include "permissions.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qdbtransaction.h"
#include "qsqlrun.h"
#include "qupdatebd.h"

namespace {

// The seeded cash-in and withdrawal are never edited.
bool isFixed(const QString &id)
{
    return id == QLatin1String("1") || id == QLatin1String("2");
}

} // namespace

QAddEdtSlujbOp::QAddEdtSlujbOp(QTab *tab, QSqlDatabase *db, QString *id, QString &selectText, QObject *receiver,
                               QWidget *parent)
    : QRecordDialog(QStringLiteral("slujb_op"), parent), ui(new Ui::QAddEdtSlujbOp), m_db(db), m_id(id), m_receiver(receiver), m_tab(tab),
      m_select(selectText)
{
    ui->setupUi(this);
    // The name field's length limit is what GetMaxChar reports for slujb_op.name.
    ui->le_name->setMaxLength(QTab::GetMaxChar(m_db, m_receiver, "slujb_op", "name"));
    // Item data is the stored plus_minus value, 0 for withdrawal and 1 for cash-in; btok writes
    // currentData, not the combo index.
    ui->cb_type->addItem(tr("вилучення"), 0);
    ui->cb_type->addItem(tr("внесення"), 1);
    if (m_id->isEmpty()) {
        setWindowTitle(tr("Додавання нового запису"));
    } else {
        // With the tab's query passed in, value(1) is the name and value(2) is plus_minus; any
        // nonzero plus_minus selects cash-in.
        const QString sql = m_select + " WHERE id=?";
        QSqlQuery q(*m_db);
        if (!SqlRun::exec(q, sql, {m_id->toULongLong()})) {
            // A failed load is reported, but the dialog still opens with empty fields and the edit
            // title for this id.
            ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
        } else if (q.next()) {
            ui->le_name->setText(q.value(1).toString());
            ui->cb_type->setCurrentIndex(ui->cb_type->findData(q.value(2).toInt() != 0 ? 1 : 0));
        }
        setWindowTitle(tr("Редагування запису №") + *m_id);
    }
    connect(ui->pb_ok, &QPushButton::clicked, this, &QAddEdtSlujbOp::btok);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QAddEdtSlujbOp::btcancel);
}

QAddEdtSlujbOp::~QAddEdtSlujbOp()
{
    delete ui;
}

void QAddEdtSlujbOp::btcancel()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtSlujbOp::btcancel()");
    done(0);
}

void QAddEdtSlujbOp::btok()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtSlujbOp::btok()");
    if (ui->le_name->text().isEmpty()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Назва не може бути пустою"));
        return;
    }
    // The permission is checked again at OK time; a dialog with no tab checks it against a null
    // user.
    if (!QTab::writeAllowed(m_tab ? m_tab->loggedUser() : nullptr, PERM_TAB_SLUJB_OP, m_receiver)
        || !earlierSaveSettled(SqlRun::connectionOf(m_db), m_receiver, m_id))
        return;
    // An empty id means a new row; only an insert hands m_id to saveRow, and the tab then
    // refreshes by that id.
    const bool isNew = m_id->isEmpty();
    const QString sql = isNew ? QStringLiteral("INSERT INTO slujb_op(name,plus_minus) VALUES(:name,:pm)")
                              : QStringLiteral("UPDATE slujb_op set name=:name, plus_minus=:pm WHERE id=:id");
    // the values in the order of the statement's placeholders
    QVariantList binds{ui->le_name->text(), ui->cb_type->currentData().toInt()};
    // The id binds last, to :id; for example, editing id "7" as cash-in binds {name, 1, 7}.
    if (!isNew)
        binds << m_id->toULongLong();
    // The dialog closes with 1 only when the save succeeds; otherwise it stays open for another
    // try.
    if (saveRow(*m_db, SqlRun::reporter(m_receiver, ZUV_PLACE), {sql, binds}, isNew ? m_id : nullptr))
        done(1);
}

QTabSlujbOp::QTabSlujbOp(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                         QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QTabSlujbOp");
    m_columns = QStringList{"id", tr("Назва операції"), tr("вилучення / внесення")};
    const QFontMetrics fm(font());
    // Only the first two columns get widths: "id" plus 40 px and the name header plus 80 px.
    m_widths = QList<int>{fm.horizontalAdvance("id") + 40, fm.horizontalAdvance(m_columns.at(1)) + 80};
    InsertColumns(&m_columns, m_widths);
    m_table = QStringLiteral("slujb_op");
    m_query = QStringLiteral("SELECT id,name,plus_minus FROM slujb_op");
    ShowData(-1);
    // Double-click editing is wired only for full permission; Edit still checks write permission
    // itself.
    if (m_user && m_user->permis[PERM_TAB_SLUJB_OP] == PL_FULL)
        connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) { Edit(i); });
}

QTabSlujbOp::~QTabSlujbOp()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In destructor ~QTabSlujbOp");
}

QVariant QTabSlujbOp::cellValue(int column, const QVariant &value) const
{
    if (column == 0)
        return value.toUInt(); // sorts as a number
    if (column == 2)
        return value.toInt() != 0 ? tr("Внесення") : tr("Вилучення");
    return value.toString();
}

void QTabSlujbOp::Add()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QTabSlujbOp::Add");
    if (!writeAllowed(m_user, PERM_TAB_SLUJB_OP, m_receiver) || !currentBeforeChange())
        return;
    QString id;
    // This is read before the dialog opens, so dialogEnded can compare against it once exec
    // returns.
    const quint64 openedAt = QDbTransaction::unsettledSoFar();
    QAddEdtSlujbOp dlg(this, m_db, &id, m_query, m_receiver, dialogParent());
    // Add passes an invalid index and true for a new row, so refreshRow locates the row only by
    // the new id.
    if (!dialogEnded(dlg.exec(), openedAt, true, &id))
        return;
    refreshRow(QStringLiteral("id"), id, QModelIndex(), true, [this] { ShowData(-1); });
}

void QTabSlujbOp::Edit(QModelIndex index)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QTabSlujbOp::Edit");
    // A default, invalid index is resolved by targetRow; if that finds no row either, Edit ends
    // here.
    index = targetRow(index);
    if (!index.isValid()) {
        ZUV_POST(m_receiver, MSG_DEBUG, "QTabSlujbOp::Edit !index.isValid()");
        return;
    }
    // The id is read as text from column 0 before the fixed check, so rows 1 and 2 end quietly,
    // with no message.
    QString id = m_model->index(index.row(), 0).data().toString();
    if (isFixed(id) || !writeAllowed(m_user, PERM_TAB_SLUJB_OP, m_receiver) || !currentBeforeChange())
        return;
    const quint64 openedAt = QDbTransaction::unsettledSoFar();
    QAddEdtSlujbOp dlg(this, m_db, &id, m_query, m_receiver, dialogParent());
    if (!dialogEnded(dlg.exec(), openedAt, false, &id))
        return;
    refreshRow(QStringLiteral("id"), id, index, false, [this] { ShowData(-1); });
}
