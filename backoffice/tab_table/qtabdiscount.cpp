/*
 * Adds, edits and lists discount levels stored in the procent table. QTabDiscount loads the list
 * through loadList and, for users with full discount permission, opens QAddEdtDiscount on a double
 * click. The dialog reads its form into a DiscountLevel through level(), and btok hands that to
 * discountlevels::save inside saveWrite. save first rejects a name used by another level, then
 * inserts or updates the row through QDbTransaction::writeRow, turning the auto and block flags
 * into yesno ids by their names. On a saved add the new id travels back through the dialog's id
 * pointer, so the tab can refresh that one row.
 */
#include "qtabdiscount.h"
#include "ui_qaddedtdiscount.h"

#include "clientsql.h"
#include "fixedpoint.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "qdbtransaction.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qupdatebd.h"

#include <QRegExp>
#include <QRegExpValidator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

bool discountlevels::hundredths(const QString &text, qint64 max, qint64 *value)
{
    return Fixed::parse(text, Fixed::rules(2, Fixed::Extra::Round, 0, max, true), value);
}

bool discountlevels::save(QSqlDatabase &db, QObject *receiver, const DiscountLevel &l,
                          const QString &editId, QString *newId)
{
    // An empty editId means add; any other text is the id of the level being rewritten.
    const bool adding = editId.isEmpty();
    QSqlQuery q(db);
    // On update the level itself is left out of the check, so saving a level under its own
    // unchanged name is not a clash.
    const QString check = adding ? QStringLiteral("SELECT id FROM procent WHERE name=:name")
                                 : QStringLiteral("SELECT id FROM procent WHERE name=:name AND procent.id<>:id");
    QVariantList names{l.name};
    // Values bind in placeholder order: the name, then, on update only, the id for :id.
    if (!adding)
        names << editId.toULongLong();
    // A failed check stops the save before any write is tried, so nothing on the server has
    // changed.
    if (!SqlRun::exec(q, check, names)) {
        ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorTextBeforeWrite(SqlRun::Form::Usual, check, q.lastError()));
        return false;
    }
    // Any row returned means another level already has this name.
    if (q.next()) {
        ZUV_POST(receiver, MSG_WARNING, QAddEdtDiscount::tr("Назва знижки повинна бути унікальною"));
        return false;
    }

    const QString write =
        adding ? QStringLiteral("INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(:id,:name,:discount,:sum,"
                                "(SELECT id FROM yesno WHERE name=:auto),(SELECT id FROM yesno WHERE name=:block))")
               : QStringLiteral("UPDATE procent SET name=:name,discount=:discount,sum=:sum,"
                                "auto=(SELECT id FROM yesno WHERE name=:auto),"
                                "block=(SELECT id FROM yesno WHERE name=:block) WHERE procent.id=:id");
    // In the order of the placeholders: the id first on add, last on update.
    // An empty code on add is 0: the server takes the next automatic id.
    QVariantList binds{l.name, l.discount, l.sum, l.autoName, l.blockName};
    // On add the id is the typed code, on update it is editId; an empty or non-numeric text gives
    // 0.
    const qulonglong id = (adding ? l.id : editId).toULongLong();
    if (adding)
        binds.prepend(id);
    else
        binds << id;
    // An id the server takes itself is read back inside the write.
    const bool serverId = adding && l.id.isEmpty();
    // Starts as the bound id, so an add with a typed code reports that code; only when serverId is
    // set does writeRow get its address to hand back the id the server chose.
    qulonglong given = id;
    // A taken code or name is told by the key the server names.
    const bool stands =
        QDbTransaction::writeRow(db, SqlRun::reporter(receiver, ZUV_PLACE, SqlRun::Form::Office, QMessEvent::MSG_WARNING),
                                 {write, binds}, serverId ? &given : nullptr)
        == QDbTransaction::Settled::Committed;
    // newId is filled for any add with a non-zero id, whether or not the write settled as
    // committed; a server id that was never read back stays 0 and leaves newId empty.
    if (adding && newId && given != 0)
        *newId = QString::number(given);
    return stands;
}

// -------------------------------------------------------------------- dialog

QAddEdtDiscount::QAddEdtDiscount(QTab *tab, QSqlDatabase *db, QString *id, QString &query,
                                 QObject *receiver, QWidget *parent, const QLoadedUser *user)
    : QRecordDialog(QStringLiteral("procent"), parent), ui(new Ui::QAddEdtDiscount), m_db(db), m_id(id), m_receiver(receiver), m_tab(tab),
      m_user(user), m_query(query)
{
    ui->setupUi(this);
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QAddEdtDiscount");

    // The name length is capped at the limit of the procent.name column. With a tab the tab's
    // lookup is used; without one the static lookup asks the database directly.
    ui->le_name->setMaxLength(m_tab ? m_tab->GetMaxChar(QStringLiteral("procent"), QStringLiteral("name"))
                                    : QTab::GetMaxChar(m_db, m_receiver, QStringLiteral("procent"),
                                                       QStringLiteral("name")));
    // Five characters fit the widest rate the validator accepts, for example 99.99.
    ui->le_disc->setMaxLength(5);
    ui->le_disc->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]{1,2}.[0-9]{1,2}$")), this));
    ui->le_disc->setText(QStringLiteral("0.00"));
    ui->le_id->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]{1,8}")), this));
    ui->le_sumdisc->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]{1,8}.[0-9]{1,2}$")), this));
    ui->le_sumdisc->setText(QStringLiteral("0.00"));

    // Both flag boxes get the yesno names in the order the server returns them; block starts on
    // the first entry and auto on the second.
    const QString yesno = QStringLiteral("SELECT name FROM yesno");
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    if (q.exec(yesno)) {
        while (q.next())
            m_yesno << q.value(0).toString();
        ui->cb_block->addItems(m_yesno);
        ui->cb_block->setCurrentIndex(0);
        ui->cb_auto->addItems(m_yesno);
        ui->cb_auto->setCurrentIndex(1);
    } else {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Choices, yesno, q.lastError()));
    }

    // A null or empty id opens a blank form for adding; otherwise the stored level is read in
    // before the title is set.
    if (!m_id || m_id->isEmpty()) {
        setWindowTitle(tr("Додавання нового запису"));
    } else {
        loadLevel();
        setWindowTitle(tr("Редагування запису №") + *m_id);
    }

    connect(ui->bt_ok, &QPushButton::clicked, this, &QAddEdtDiscount::btok);
    connect(ui->bt_cancel, &QPushButton::clicked, this, &QAddEdtDiscount::btcancel);
    // Only the rate field is filtered; losing focus there proposes a name (see eventFilter).
    ui->le_disc->installEventFilter(this);
    ui->le_disc->selectAll();
}

QAddEdtDiscount::~QAddEdtDiscount()
{
    delete ui;
}

void QAddEdtDiscount::loadLevel()
{
    // m_query is the list's select of the six level columns, so the filter on id is appended to
    // it, and columns 0 to 5 below follow that order.
    const QString statement = m_query + QStringLiteral(" WHERE procent.id=?");
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    if (!SqlRun::exec(q, statement, {m_id->toULongLong()})) {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Choices, statement, q.lastError()));
        return;
    }
    // An id with no row leaves the default field values and an editable id field.
    if (!q.next())
        return;
    // The id is locked while editing because it is the key the update is aimed at.
    ui->le_id->setEnabled(false);
    ui->le_id->setText(*m_id);
    ui->le_name->setText(q.value(1).toString());
    // Rate and threshold are shown through Fixed::serverMoney, the same form cellValue uses for
    // them in the list.
    ui->le_disc->setText(Fixed::serverMoney(q.value(2)));
    ui->le_sumdisc->setText(Fixed::serverMoney(q.value(3)));
    ui->cb_auto->setCurrentText(q.value(4).toString());
    ui->cb_block->setCurrentText(q.value(5).toString());
}

// Both numbers are checked before any text is copied, and out is written only at the end, so a
// failed read leaves the caller's level unchanged.
bool QAddEdtDiscount::level(DiscountLevel *out) const
{
    DiscountLevel l;
    // The rate is bounded by the INT limit and the threshold by the INT UNSIGNED limit; for
    // example 12.50 becomes 1250, while 42949672.96 is 4294967296 hundredths, above MAX_SUM, and
    // is refused.
    if (!discountlevels::hundredths(ui->le_disc->text(), discountlevels::MAX_DISCOUNT, &l.discount)) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Відсоток знижки повинен бути числом, наприклад 12.50"));
        return false;
    }
    if (!discountlevels::hundredths(ui->le_sumdisc->text(), discountlevels::MAX_SUM, &l.sum)) {
        ZUV_POST(m_receiver, MSG_WARNING,
                 tr("Сума після якої діє знижка повинна бути числом від 0.00 до 42949672.95"));
        return false;
    }
    l.id = ui->le_id->text();
    l.name = ui->le_name->text();
    l.autoName = ui->cb_auto->currentText();
    l.blockName = ui->cb_block->currentText();
    *out = l;
    return true;
}

// When the rate field loses focus and the name is still empty, the name becomes the translated
// word for discount, a space, the rate text and a percent sign.
bool QAddEdtDiscount::eventFilter(QObject *obj, QEvent *event)
{
    if (obj == ui->le_disc && event->type() == QEvent::FocusOut) {
        if (ui->le_name->text().isEmpty())
            ui->le_name->setText(tr("Знижка") + " " + ui->le_disc->text() + "%");
        // Returning true consumes the FocusOut, so the rate field itself never receives it.
        return true;
    }
    return QDialog::eventFilter(obj, event);
}

// The checks run in this order: write permission, a database and an id pointer, a well-formed
// form, then earlierSaveSettled. Any failure returns with the dialog still open.
void QAddEdtDiscount::btok()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtDiscount::btok()");
    if (!QTab::writeAllowed(m_user, PERM_TAB_DISCOUNT, m_receiver))
        return;
    DiscountLevel l;
    if (!m_db || !m_id || !level(&l) || !earlierSaveSettled(SqlRun::connectionOf(m_db), m_receiver, m_id))
        return;
    QString newId;
    const QString editId = *m_id;
    ZUV_POST(m_receiver, MSG_DEBUG,
             editId.isEmpty() ? "QAddEdtDiscount::NewRecord()" : "QAddEdtDiscount::UpdateRecord()");
    // saveWrite receives the added id through the lambda's out parameter; newId is captured by
    // reference, so it keeps the value after the lambda returns.
    if (!saveWrite(*m_db, [&](QString *added) {
            const bool stands = discountlevels::save(*m_db, m_receiver, l, editId, &newId);
            *added = newId;
            return stands;
        }))
        return;
    // Only an add writes the new id back, so the tab can refresh that row.
    if (editId.isEmpty())
        *m_id = newId;
    // A save closes the dialog with 1; btcancel closes it with 0.
    setResult(1);
    done(1);
}

bool QAddEdtDiscount::becomeEdit(const QString &id)
{
    return idFieldTakes(ui->le_id, id);
}

void QAddEdtDiscount::btcancel()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtDiscount::btcancel()");
    setResult(0);
    done(0);
}

// ---------------------------------------------------------------------- list

QTabDiscount::QTabDiscount(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                           QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QTabDiscount");
    // cellValue formats columns 2 and 3, the rate and threshold, as numbers; the other columns
    // pass through unchanged.
    m_columns = QStringList{QStringLiteral("id"), tr("Назва"), tr("Знижка"), tr("Сума після якої діє знижка"),
                            tr("Авто"), tr("Блокування")};
    InsertColumns(&m_columns, m_widths);
    m_table = QStringLiteral("procent");
    m_query = clientsql::discountSelect();
    ShowData();
    // The double-click link exists only for users with full discount permission, so other users
    // cannot open the dialog from the list.
    if (mayEdit())
        connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) { Edit(i); });
}

QTabDiscount::~QTabDiscount()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In destructor ~QTabDiscount");
}

bool QTabDiscount::mayEdit() const
{
    // A null user never edits.
    return m_user && m_user->permis[PERM_TAB_DISCOUNT] == PL_FULL;
}

QVariant QTabDiscount::cellValue(int column, const QVariant &value) const
{
    if (column == 2 || column == 3)
        return Fixed::serverMoney(value);
    return QTab::cellValue(column, value);
}

void QTabDiscount::ShowData()
{
    ZUV_POST(m_receiver, MSG_DEBUG,
             "In QTabDiscount::ShowData.\nName table: " + m_table + "\nquery: " + m_query);
    loadList(m_query, {}, QStringLiteral("SELECT COUNT(*) FROM procent"));
}

void QTabDiscount::Edit(QModelIndex index)
{
    // Edit and Add share record; isNew decides whether the dialog starts with an empty id.
    record(QStringLiteral("QTabDiscount::Edit"), index, false);
}

void QTabDiscount::Add()
{
    record(QStringLiteral("QTabDiscount::Add"), QModelIndex(), true);
}

void QTabDiscount::record(const QString &trace, const QModelIndex &index, bool isNew)
{
    // recordDialog gets two callbacks: one runs the modal dialog for an id, and one refreshes the
    // row matched on procent.id, with ShowData given as the full reload.
    recordDialog(trace, index, isNew, PERM_TAB_DISCOUNT,
                 [this](QString *id) { return QAddEdtDiscount(this, m_db, id, m_query, m_receiver, m_parent, m_user).exec(); },
                 [this, isNew](const QString &id, const QModelIndex &row) {
                     refreshRow(QStringLiteral("procent.id"), id, row, isNew, [this] { ShowData(); });
                 });
}
