/*
 * Lists promotions and edits one at a time. QTabActions shows promotions joined to their type,
 * turning week-day tokens into short day names and the stored value into a percent or a plain
 * number. Double-click or Add opens QAddEdtAction through recordDialog. The dialog loads the row
 * by id with the same select, reads the form into a Promotion and hands it to promotions::save
 * inside saveWrite. save inserts or updates one row and passes back the new id; the promotions
 * helpers convert between seven day ticks and the stored token text.
 */
#include "qtabactions.h"
#include "ui_qaddedtaction.h"

#include "dbcolumns.h"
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

namespace {

// Indexed Monday=0 to Sunday=6. Each token carries its comma, so the stored text is the ticked
// tokens joined, e.g. Mon and Fri give "Mon,Fri,".
const char *const kTokens[7] = {"Mon,", "Tue,", "Wed,", "Thu,", "Fri,", "Sat,", "Sun,"};
const char kEveryDay[] = "Mon,Tue,Wed,Thu,Fri,Sat,Sun,";
// The tills read an unset period as the zero date-time, never as NULL.
const char kZeroDateTime[] = "0000-00-00 00:00:00";

// 1250 -> "12.50"
QString percentText(qint64 hundredths)
{
    return Fixed::text(hundredths, 2);
}

} // namespace

QString promotions::select()
{
    // Readers rely on this column order: 0 id, 1 name, 2 type name, 3 value, 4 start, 5 end, 6
    // week days, 7 type id. Callers append a WHERE clause.
    return QStringLiteral("SELECT action.id,action.name,type_action.name,action.val,action.datetime_start,"
                          "action.datetime_end,action.week_day,type_action.id FROM action LEFT JOIN type_action "
                          "ON action.id_type_action=type_action.id ");
}

QString promotions::weekDays(const bool ticked[7])
{
    // No ticked day gives empty text.
    QString out = QStringLiteral("");
    for (int d = 0; d < 7; ++d)
        if (ticked[d])
            out += QLatin1String(kTokens[d]);
    return out;
}

void promotions::ticks(const QString &stored, bool ticked[7])
{
    // The every-day text ticks all seven. Otherwise a day is ticked when its token appears
    // anywhere, so the order of tokens in the stored text does not matter.
    const bool all = stored == QLatin1String(kEveryDay);
    for (int d = 0; d < 7; ++d)
        ticked[d] = all || stored.contains(QLatin1String(kTokens[d]), Qt::CaseSensitive);
}

QString promotions::dayweek(const QString &stored)
{
    // The full week is shown as one label instead of seven names.
    if (stored == QLatin1String(kEveryDay))
        return QTabActions::tr("Всі дні");
    static const char *const names[7] = {QT_TRANSLATE_NOOP("QTabActions", "Пн."), QT_TRANSLATE_NOOP("QTabActions", "Вт."),
                                         QT_TRANSLATE_NOOP("QTabActions", "Ср."), QT_TRANSLATE_NOOP("QTabActions", "Чт."),
                                         QT_TRANSLATE_NOOP("QTabActions", "Пт."), QT_TRANSLATE_NOOP("QTabActions", "Сб."),
                                         QT_TRANSLATE_NOOP("QTabActions", "Нд.")};
    QString out;
    // Sunday first, the order the office is used to.
    for (int d = 6; d >= 0; --d)
        if (stored.contains(QLatin1String(kTokens[d]), Qt::CaseSensitive))
            out += QTabActions::tr(names[d]);
    return out;
}

qint64 promotions::hundredths(const QString &text)
{
    qint64 v = 0;
    // Two decimal places with Extra::Round, e.g. "12.5" gives 1250. v starts at 0 and is returned
    // as parse leaves it.
    Fixed::parse(text, Fixed::rules(2, Fixed::Extra::Round, 0, Fixed::kUInt32Max), &v);
    return v;
}

bool promotions::save(QSqlDatabase &db, QObject *receiver, const Promotion &p, const QString &editId,
                      QString *newId)
{
    // Empty editId selects INSERT; otherwise UPDATE of that id, bound last in binds to match :id,
    // the statement's last placeholder.
    const bool adding = editId.isEmpty();
    const QString write =
        adding ? QStringLiteral("INSERT INTO action(name,id_type_action,val,datetime_start,datetime_end,week_day) "
                                "VALUES(:name, :id_type_action,:val,:datetime_start,:datetime_end,:week_day)")
               : QStringLiteral("UPDATE action SET name=:name,id_type_action=:id_type_action,val=:val,"
                                "datetime_start=:datetime_start,datetime_end=:datetime_end,week_day=:week_day "
                                "WHERE action.id=:id");
    // An invalid date-time, as left when the period box is unchecked, is written as the zero
    // date-time text.
    auto moment = [](const QDateTime &t) {
        return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString::fromLatin1(kZeroDateTime);
    };
    // No day is the empty text, never NULL.
    QVariantList binds{p.name, p.kind, p.value, moment(p.start), moment(p.end),
                       p.weekDays.isNull() ? QStringLiteral("") : p.weekDays};
    if (!adding)
        binds << editId.toULongLong();
    // given receives the new id only when adding. If it stays 0, newId is left as it was.
    qulonglong given = 0;
    // Insert failures are posted as critical and update failures as warnings.
    const bool stands = QDbTransaction::writeRow(
            db,
            SqlRun::reporter(receiver, ZUV_PLACE, SqlRun::Form::Office,
                             adding ? QMessEvent::MSG_CRITICAL : QMessEvent::MSG_WARNING),
            {write, binds}, adding ? &given : nullptr)
        == QDbTransaction::Settled::Committed;
    if (adding && newId && given != 0)
        *newId = QString::number(given);
    return stands;
}

// -------------------------------------------------------------------- dialog

QAddEdtAction::QAddEdtAction(QTabActions *tab, QSqlDatabase *db, QString *id, QString &select, QObject *receiver,
                             QWidget *parent, const QLoadedUser *user)
    : QRecordDialog(QStringLiteral("action"), parent)
    , ui(new Ui::QAddEdtAction)
    , m_db(db)
    , m_id(id)
    , m_receiver(receiver)
    , m_tab(tab)
    , m_user(user)
    , m_select(select)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtAction::QAddEdtAction");
    ui->setupUi(this);
    limitToColumn(ui->le_name, m_db, m_receiver, QStringLiteral("action"), QStringLiteral("name"));
    // Default period is today from 00:00:00 to 23:59:59, written only if the period box is
    // checked.
    const QDate today = QDate::currentDate();
    ui->de_start->setDate(today);
    ui->de_end->setDate(today);
    ui->te_start->setTime(QTime(0, 0, 0));
    ui->te_end->setTime(QTime(23, 59, 59));
    setWindowTitle(tr("Додавання нового запису."));

    // Type id 1 is left out of the choices. Each item keeps its id as data, which changtype and
    // promotion() read.
    const QString kinds = QStringLiteral("SELECT name,id FROM type_action WHERE id<>1");
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    if (q.exec(kinds)) {
        while (q.next())
            ui->cb_type->addItem(q.value(0).toString(), QVariant::fromValue(q.value(1).toUInt()));
    } else {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(kinds, q.lastError()));
    }
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QAddEdtAction::btcancel);
    connect(ui->pb_ok, &QPushButton::clicked, this, &QAddEdtAction::btok);
    connect(ui->cb_type, qOverload<int>(&QComboBox::currentIndexChanged), this, &QAddEdtAction::changtype);
    // Called by hand because the combo was filled before this connect, so the editor would
    // otherwise not match the first type.
    changtype(0);
}

QAddEdtAction::~QAddEdtAction()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtAction::~QAddEdtAction");
    delete ui;
}

void QAddEdtAction::valueEditor(bool percent)
{
    if (percent) {
        // The validator is created once and kept across kind changes; read-only mode is what locks
        // the field for other kinds.
        if (!ui->le_parametr->validator())
            ui->le_parametr->setValidator(
                new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]{1,2}.[0-9]{1,2}$")), this));
        ui->le_parametr->setReadOnly(false);
        ui->lb_parametr->setText(tr("Знижка"));
    } else {
        // No editor for this kind: the stored value is shown and kept.
        ui->le_parametr->setReadOnly(true);
        ui->lb_parametr->setText(tr("Параметр невідомий"));
    }
}

void QAddEdtAction::changtype(int)
{
    // Type 2 is the percent kind and gets an editable "0.00". Any other kind gets an empty
    // read-only field, and promotion() then saves m_storedValue.
    const bool percent = ui->cb_type->currentData().toUInt() == 2;
    valueEditor(percent);
    ui->le_parametr->setText(percent ? QStringLiteral("0.00") : QString());
}

int QAddEdtAction::exec()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtAction::exec()");
    // A new record opens on the constructor's defaults.
    if (!m_id || m_id->isEmpty())
        return QDialog::exec();

    const QString statement = m_select + QStringLiteral(" WHERE action.id=?");
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    if (!SqlRun::exec(q, statement, {m_id->toULongLong()})) {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(statement, q.lastError()));
        return 0;
    }
    if (!q.next()) {
        ZUV_POST(m_receiver, MSG_CRITICAL, tr("Запис не знайдено") + " " + *m_id);
        return 0;
    }
    ui->le_name->setText(q.value(1).toString());
    // setCurrentIndex fires changtype, which resets the value text; the stored value is therefore
    // filled in after it, below.
    const int kind = ui->cb_type->findText(q.value(2).toString());
    if (kind >= 0)
        ui->cb_type->setCurrentIndex(kind);
    // a value that cannot be read would be saved back as 0
    if (!Fixed::serverUnits(q.value(3), 0, Fixed::Extra::Refuse, &m_storedValue)) {
        ZUV_POST(m_receiver, MSG_CRITICAL,
                 tr("Значення акції %1 не вдалося прочитати: \"%2\".").arg(*m_id, q.value(3).toString()));
        return 0;
    }
    // The editor follows the stored type id in column 7, e.g. 1250 with type 2 shows "12.50".
    const bool percent = q.value(7).toUInt() == 2;
    valueEditor(percent);
    ui->le_parametr->setText(percent ? percentText(m_storedValue) : QString::number(m_storedValue));
    const QDateTime start = q.value(4).toDateTime();
    // A start that reads as invalid, such as the zero date-time, leaves the period box unchecked
    // and today's defaults in place.
    if (start.isValid()) {
        const QDateTime end = q.value(5).toDateTime();
        ui->gb_dt_action->setChecked(true);
        ui->de_start->setDate(start.date());
        ui->te_start->setTime(start.time());
        ui->de_end->setDate(end.date());
        ui->te_end->setTime(end.time());
    }
    StrToCheck(q.value(6).toString());
    return QDialog::exec();
}

QString QAddEdtAction::CheckToStr() const
{
    // Order must match kTokens, Monday first.
    const bool ticked[7] = {ui->chb_mon->isChecked(), ui->chb_tue->isChecked(), ui->chb_wed->isChecked(),
                            ui->chb_thu->isChecked(), ui->chb_fri->isChecked(), ui->chb_sat->isChecked(),
                            ui->chb_sun->isChecked()};
    return promotions::weekDays(ticked);
}

void QAddEdtAction::StrToCheck(const QString &stored)
{
    bool ticked[7];
    promotions::ticks(stored, ticked);
    QCheckBox *boxes[7] = {ui->chb_mon, ui->chb_tue, ui->chb_wed, ui->chb_thu, ui->chb_fri, ui->chb_sat, ui->chb_sun};
    for (int d = 0; d < 7; ++d)
        boxes[d]->setChecked(ticked[d]);
}

Promotion QAddEdtAction::promotion() const
{
    Promotion p;
    p.name = ui->le_name->text();
    p.kind = ui->cb_type->currentData().toUInt();
    // Only the percent kind takes the typed text; other kinds save back the value exec read.
    p.value = p.kind == 2 ? promotions::hundredths(ui->le_parametr->text()) : m_storedValue;
    // With the box unchecked start and end stay invalid, which save writes as the zero date-time.
    if (ui->gb_dt_action->isChecked()) {
        p.start = QDateTime(ui->de_start->date(), ui->te_start->time());
        p.end = QDateTime(ui->de_end->date(), ui->te_end->time());
    }
    p.weekDays = CheckToStr();
    return p;
}

void QAddEdtAction::btok()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtAction::btok()");
    if (!QTab::writeAllowed(m_user, PERM_TAB_ACTIONS, m_receiver))
        return;
    if (ui->le_name->text().isEmpty()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Назва акції не може бути пустою!"));
        return;
    }
    // m_id must exist, since a new record's id is written back through it.
    if (!m_db || !m_id || !earlierSaveSettled(SqlRun::connectionOf(m_db), m_receiver, m_id))
        return;
    QString newId;
    // Copied before the write, because *m_id is replaced afterwards for a new record.
    const QString editId = *m_id;
    // The new id reaches saveWrite through added; for an update newId stays empty.
    if (!saveWrite(*m_db, [&](QString *added) {
            const bool stands = promotions::save(*m_db, m_receiver, promotion(), editId, &newId);
            *added = newId;
            return stands;
        }))
        return;
    if (editId.isEmpty())
        *m_id = newId;
    setResult(1);
    done(1);
}

void QAddEdtAction::btcancel()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtAction::btcancel()");
    setResult(0);
    done(0);
}

// ---------------------------------------------------------------------- list

QTabActions::QTabActions(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QTabActions");
    m_columns = QStringList{QStringLiteral("id"), tr("   Назва   "), tr("     тип     "), tr("параметр"),
                            tr("дата час початку"), tr("дата час закінчення"), tr("   Дні тижня   ")};
    InsertColumns(&m_columns, m_widths);
    m_table = QStringLiteral("action");
    m_query = promotions::select();
    seerch();
    // Only users with full promotions permission get edit on double-click.
    if (m_user && m_user->permis[PERM_TAB_ACTIONS] == PL_FULL)
        connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) { Edit(i); });
}

QTabActions::~QTabActions() = default;

void QTabActions::seerch(QString)
{
    // The argument is ignored; the whole list is reloaded from m_query.
    loadList(m_query);
}

QVariant QTabActions::cellValue(int column, const QVariant &value) const
{
    switch (column) {
    case 0:
        // Column 0 is returned as an unsigned number rather than text.
        return value.toUInt();
    case 4:
    case 5:
        // The zero date-time and NULL read as an invalid date-time: an empty cell.
        return value.toDateTime();
    case 6:
        return dayweek(value.toString());
    default:
        return QTab::cellValue(column, value);
    }
}

void QTabActions::decorateRow(int row, const QSqlQuery &qr)
{
    qint64 val = 0;
    // A value that cannot be read shows "помилка". Type 2 shows two decimals and a percent sign,
    // e.g. 1250 as "12.50 %"; other types show the plain number.
    const QString shown = !Fixed::serverUnits(qr.value(3), 0, Fixed::Extra::Refuse, &val) ? QStringLiteral("помилка")
                          : qr.value(7).toUInt() == 2                                   ? percentText(val) + " %"
                                                                                        : QString::number(val);
    m_model->setData(m_model->index(row, 3), shown, Qt::EditRole);
}

void QTabActions::showInModel(QSqlQuery &qr, int start_column, int row)
{
    // The base fills the row first, and decorateRow then overwrites column 3.
    QTab::showInModel(qr, start_column, row);
    decorateRow(row, qr);
}

void QTabActions::Edit(QModelIndex index)
{
    // Called from the edit action without an index, it falls back to column 0 of the current row.
    if (!index.isValid())
        index = m_model->index(m_view->currentIndex().row(), 0);
    // The seed promotion 'Без акції' is what goods without one point to.
    if (index.isValid() && m_model->index(index.row(), 0).data(Qt::EditRole).toUInt() == 1) {
        ZUV_POST(m_receiver, MSG_DEBUG, "QTabActions::Edit");
        return;
    }
    record(QStringLiteral("QTabActions::Edit"), index, false);
}

void QTabActions::Add()
{
    record(QStringLiteral("QTabActions::Add"), QModelIndex(), true);
}

void QTabActions::Del()
{
    // Only posts a debug message; no promotion is deleted.
    ZUV_POST(m_receiver, MSG_DEBUG, "QTabActions::Del");
}

void QTabActions::record(const QString &trace, QModelIndex index, bool isNew)
{
    // The first lambda opens the dialog for the id; the second refreshes that row by action.id,
    // with seerch passed as the full reload.
    recordDialog(trace, index, isNew, PERM_TAB_ACTIONS,
                 [this](QString *id) { return QAddEdtAction(this, m_db, id, m_query, m_receiver, m_parent, m_user).exec(); },
                 [this, isNew](const QString &id, const QModelIndex &row) {
                     refreshRow(QStringLiteral("action.id"), id, row, isNew, [this] { seerch(); });
                 });
}
