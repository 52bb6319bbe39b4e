/*
 * Backs the client card dialog and the two write functions it calls. The constructor fills the
 * lookup combos from the database. It then either prepares the form for creating a range,
 * proposing the number after the highest id, or loads one card through the list's select and locks
 * the fields an edit never writes. On save, btok checks the clients permission and the earlier
 * save. NewRecord then hands range() to clientcards::createRange, or UpdateRecord hands edited()
 * to clientcards::updateCard, each inside saveWrite. createRange checks the range, makes sure it
 * holds no card, resolves each chosen name to an id and inserts the cards in batches inside one
 * transaction.
 */
#include "qaddedtcln.h"
#include "ui_qaddedtcln.h"

#include "permissions.h"
#include "qdbtransaction.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qtab.h"
#include "qupdatebd.h"

#include <QMouseEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSqlError>
#include <QSqlQuery>

#include <climits>

namespace {

// A signed 32-bit count as the form holds it; 0 for anything else.
int countOf(const QString &text)
{
    // toInt fails on empty text, non-digits or a value past INT_MAX, e.g. "3000000000" from the
    // ten-digit field gives 0, which createRange then refuses like an empty count.
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? n : 0;
}

// A text that is not listed leaves the current item as it is, so the default index chosen by
// fillCombo stays.
void setByText(QComboBox *box, const QString &text)
{
    const int i = box->findText(text);
    if (i >= 0)
        box->setCurrentIndex(i);
}

} // namespace

// ------------------------------------------------------------- date widgets

QLeDate::QLeDate(QWidget *parent)
    : QLineEdit(parent)
{
}

void QLeDate::mouseReleaseEvent(QMouseEvent *)
{
    // Selecting characters 0..2 on each release puts the day of "dd.MM.yyyy" under the caret, so
    // typing replaces the day first.
    setSelection(0, 2);
}

QDateEditSel::QDateEditSel(QWidget *parent)
    : QDateEdit(parent)
{
    // Swaps in QLeDate as the editor's line edit, so clicks in the birthday field reach its
    // mouseReleaseEvent.
    setLineEdit(new QLeDate(this));
}

// ------------------------------------------------------------ write functions

QString clientcards::getId(QSqlQuery *query, const QString &statement, const QVariant &value,
                           QObject *receiver, const QString &missing)
{
    // The value is bound to the statement's one placeholder. A failed run posts the server's error
    // text and returns empty text, which callers reject because it is not a number.
    if (!SqlRun::exec(*query, statement, {value})) {
        ZUV_POST(receiver, MSG_WARNING, SqlRun::errorText(SqlRun::Form::Office, statement, query->lastError()));
        return QString();
    }
    // No row means the name is not in the lookup table; missing, when given, replaces the generic
    // message that names the value.
    if (!query->next()) {
        ZUV_POST(receiver, MSG_WARNING,
                 missing.isEmpty() ? QAddEdtCln::tr("Значення «%1» не знайдено в довіднику.").arg(value.toString())
                                   : missing);
        return QString();
    }
    // Only column 0 of the first row is read, so further rows with the same name are ignored.
    return query->value(0).toString();
}

bool clientcards::createRange(QSqlDatabase &db, QObject *receiver, const ClientRange &r,
                              const std::function<void(int)> &progress)
{
    const int count = countOf(r.count);
    if (count <= 0) {
        ZUV_POST(receiver, MSG_WARNING,
                 QAddEdtCln::tr("Поле \"кількість карток для створення\" не може бути пустим і дорівнювати 0"));
        return false;
    }
    bool ok = false;
    // Read as 64-bit so the whole 1..4294967295 range and the sum with count below fit without
    // overflow.
    const qint64 first = r.first.toLongLong(&ok, 10);
    if (!ok || first < 1 || first > MAX_CARD) {
        ZUV_POST(receiver, MSG_WARNING,
                 QAddEdtCln::tr("Початковий код картки повинен бути числом від 1 до 4294967295"));
        return false;
    }
    // Example: first 4294967290 and count 10 give end 4294967300, last card 4294967299, past
    // MAX_CARD and refused; count 6 gives end 4294967296, last card 4294967295, which passes.
    const qint64 end = first + count; // one past the last card
    if (end - 1 > MAX_CARD) {
        ZUV_POST(receiver, MSG_WARNING,
                 QAddEdtCln::tr("Діапазон карток виходить за межу 4294967295, остання картка: ")
                     + QString::number(end - 1));
        return false;
    }

    QSqlQuery q(db);
    // The bounds [first,end) are exactly the cards about to be inserted; any existing card there
    // refuses the whole range before anything is written.
    const QString free = QStringLiteral("SELECT COUNT(*) FROM clients WHERE id>=? AND id<?");
    if (!SqlRun::exec(q, free, {first, end})) {
        ZUV_POST(receiver, MSG_WARNING, SqlRun::errorText(SqlRun::Form::Office, free, q.lastError()));
        return false;
    }
    if (!q.next()) {
        ZUV_POST(receiver, MSG_WARNING, QAddEdtCln::tr("Сервер не повернув кількості карток діапазону."));
        return false;
    }
    if (q.value(0).toLongLong() > 0) {
        ZUV_POST(receiver, MSG_WARNING,
                 QAddEdtCln::tr("Діапазон карток не вільний, в заданому діапазоні знадено карток: ")
                     + q.value(0).toString());
        return false;
    }

    // The chain's own lists say what to create first; the fixed lists come
    // with the schema.
    const struct {
        QString statement;
        QString value;
        QString missing;
    } lookups[] = {
        {QStringLiteral("SELECT id FROM procent WHERE name=?"), r.level,
         QAddEdtCln::tr("Не вибрано рівень знижки. Спершу створіть рівень знижки (Таблиці → Знижки), "
                        "потім відкрийте це вікно знову.")},
        {QStringLiteral("SELECT id FROM discbonus WHERE name=?"), r.kind, QString()},
        {QStringLiteral("SELECT id FROM yesno WHERE name=?"), r.fixed, QString()},
        {QStringLiteral("SELECT id FROM group_shop WHERE name=?"), r.group,
         QAddEdtCln::tr("Не вибрано групу магазинів. Спершу створіть групу магазинів "
                        "(Таблиці → Групи магазинів), потім відкрийте це вікно знову.")},
        {QStringLiteral("SELECT id FROM yesno WHERE name=?"), r.block, QString()},
        {QStringLiteral("SELECT id FROM yesno WHERE name=?"), r.send, QString()},
    };
    // The ids go into the statement as numbers read back from the database.
    QString tail;
    // Names are resolved in the INSERT's column order after id: level, kind, fixed, group, block,
    // send. The first lookup that fails stops the creation, getId having already posted its
    // message.
    for (const auto &l : lookups) {
        const QString id = getId(&q, l.statement, l.value, receiver, l.missing);
        bool isNumber = false;
        // Rebuilding the text from the parsed number means the tail holds digits and commas only.
        const qulonglong value = id.toULongLong(&isNumber);
        if (!isNumber)
            return false;
        tail += QLatin1Char(',') + QString::number(value);
    }
    // The tail is shared by every row, e.g. ids 3,1,2,5,2,1 give ",3,1,2,5,2,1),", and each row is
    // "(" + card number + tail.
    tail += QStringLiteral("),");

    // The lookups run before the transaction begins. All inserts then run inside it, and any
    // failure returns before commit is reached.
    QDbTransaction tr(db, SqlRun::reporter(receiver, ZUV_PLACE, SqlRun::Form::Office, QMessEvent::MSG_WARNING));
    if (!tr.begin() || !tr.markOwn())
        return false;
    const QString head =
        QStringLiteral("INSERT INTO clients(id,id_procent,bonus_discount,fiksed,group_shop,block,send) VALUES");
    QString statement = head;
    int rows = 0;
    // Runs the accumulated multi-row INSERT, then resets statement to the head and the row count
    // for the next batch.
    auto flush = [&]() {
        // Each row ends with "),", so dropping one character closes the VALUES list.
        statement.chop(1); // the trailing comma
        if (!tr.run(statement)) {
            ZUV_POST(receiver, MSG_WARNING, SqlRun::errorText(SqlRun::Form::Office, statement, tr.query().lastError()));
            return false;
        }
        statement = head;
        rows = 0;
        return true;
    };
    for (qint64 n = first; n < end; ++n) {
        statement += QLatin1Char('(') + QString::number(n) + tail;
        // Example: count 1200 flushes after rows 500 and 1000, reporting 499/1200*100 = 41 and
        // 999/1200*100 = 83, and the last 200 rows are sent after the loop.
        if (++rows == ROWS_PER_STATEMENT) {
            if (!flush())
                return false;
            if (progress)
                progress(int(double(n - first) / count * 100));
        }
    }
    // rows is 0 here only when count is an exact multiple of ROWS_PER_STATEMENT, and the bare head
    // must not be run.
    if (rows > 0 && !flush())
        return false;
    if (!tr.commit())
        return false;
    if (progress)
        progress(100);
    // Stamped only after a successful commit, so no stamp follows a refused or failed range.
    QUpdateBD::update(QStringLiteral("clients"), db, receiver);
    return true;
}

bool clientcards::updateCard(QSqlDatabase &db, QObject *receiver, const ClientEdit &c)
{
    // The block name is turned into its id by a subselect inside the UPDATE itself.
    QString statement = QStringLiteral("UPDATE clients SET block=(SELECT id FROM yesno WHERE name=?),"
                                       "name=?,telephone=?,email=?,info=?");
    // Birthday is written only when valid, so an invalid date keeps the stored one. The binds
    // repeat the same test so they stay in placeholder order, with the id last.
    if (c.birthday.isValid())
        statement += QStringLiteral(",birthday=?");
    statement += QStringLiteral(" WHERE clients.id=?");
    QVariantList binds{c.block, c.name, c.telephone, c.email, c.info};
    if (c.birthday.isValid())
        binds << c.birthday;
    binds << c.id;
    // Only a Committed outcome from writeRow counts as success; every other Settled value gives
    // false.
    return QDbTransaction::writeRow(db,
                                    SqlRun::reporter(receiver, ZUV_PLACE, SqlRun::Form::Office,
                                                     QMessEvent::MSG_WARNING),
                                    {statement, binds})
           == QDbTransaction::Settled::Committed;
}

// -------------------------------------------------------------------- dialog

QAddEdtCln::QAddEdtCln(QTab *tab, QSqlDatabase *db, QString *number, QString &query,
                       QObject *receiver, QWidget *parent, const QLoadedUser *user)
    : QRecordDialog(QStringLiteral("clients"), parent)
    , ui(new Ui::QAddEdtCln)
    , m_db(db)
    , m_number(number)
    , m_receiver(receiver)
    , m_tab(tab)
    , m_user(user)
    , m_query(query)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QAddEdtCln");
    ui->setupUi(this);

    // The designer's date edit is hidden and a QDateEditSel takes its place in the birthday box's
    // layout.
    m_birthday = new QDateEditSel(this);
    m_birthday->setCalendarPopup(true);
    m_birthday->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    ui->de_birthday->hide();
    ui->lb_birthday->layout()->addWidget(m_birthday);

    // Each field takes at most ten digits. Shorter input is an intermediate state the validator
    // still lets stand, so counts such as "1" work.
    const QRegularExpression tenDigits(QStringLiteral("^[0-9]{10}$"));
    ui->le_code->setValidator(new QRegularExpressionValidator(tenDigits, ui->le_code));
    ui->le_count->setValidator(new QRegularExpressionValidator(tenDigits, ui->le_count));
    ui->le_count->setText(QStringLiteral("1"));

    // A given tab answers from its own column data; otherwise the static GetMaxChar asks the
    // database.
    auto maxChar = [this](const char *column) {
        return m_tab ? m_tab->GetMaxChar(QStringLiteral("clients"), QString::fromLatin1(column))
                     : QTab::GetMaxChar(m_db, m_receiver, QStringLiteral("clients"), QString::fromLatin1(column));
    };
    ui->le_name->setMaxLength(maxChar("name"));
    ui->le_telephone->setMaxLength(maxChar("telephone"));
    ui->le_mail->setMaxLength(maxChar("email"));
    ui->le_info->setMaxLength(maxChar("info"));

    // The list of indexes pairs with the boxes: cb_sendCD starts on the second yesno name, the
    // other boxes on the first.
    fillCombo(QStringLiteral("SELECT name FROM group_shop"), {ui->cb_group}, {0});
    fillCombo(QStringLiteral("SELECT name FROM procent WHERE block=0 ORDER BY discount"), {ui->cb_diskount}, {0});
    fillCombo(QStringLiteral("SELECT name FROM yesno"), {ui->cb_fiksed, ui->cb_block, ui->cb_sendCD}, {0, 0, 1});
    fillCombo(QStringLiteral("SELECT name FROM discbonus"), {ui->cb_disbonus}, {0});

    // A null or empty number selects creation mode; anything else is the card to edit.
    if (!m_number || m_number->isEmpty()) {
        setWindowTitle(tr("Створення карток клієнтів"));
        proposeFirstNumber();
        ui->le_count->selectAll();
        ui->le_count->setFocus();
        ui->le_bonus->setText(QStringLiteral("0"));
        ui->le_sum->setText(QStringLiteral("0"));
        // Holder data is not set when creating cards, so those fields and their labels are hidden.
        for (QWidget *w : {static_cast<QWidget *>(ui->le_name), static_cast<QWidget *>(ui->lb_name),
                           static_cast<QWidget *>(ui->le_telephone), static_cast<QWidget *>(ui->lb_telephone),
                           static_cast<QWidget *>(ui->le_mail), static_cast<QWidget *>(ui->lb_mail),
                           static_cast<QWidget *>(ui->lb_birthday),
                           // The new cards carry no note.
                           static_cast<QWidget *>(ui->lb_info), static_cast<QWidget *>(ui->le_info)})
            w->hide();
        ui->bt_save->setText(tr("Створити"));
    } else {
        setWindowTitle(tr("Редагування картки клієнта"));
        ui->progressBar->hide();
        ui->le_count->hide();
        ui->lb_count->hide();
        ui->lb_card->setTitle(tr("Номер картки яка редагується"));
        ui->le_code->setReadOnly(true);
        // These widgets only matter for new cards: send and group are chosen at creation, and the
        // sum is not edited.
        for (QWidget *w : {static_cast<QWidget *>(ui->lb_sendcd), static_cast<QWidget *>(ui->cb_sendCD),
                           static_cast<QWidget *>(ui->lb_summ), static_cast<QWidget *>(ui->le_sum),
                           static_cast<QWidget *>(ui->gb_group), static_cast<QWidget *>(ui->cb_group)})
            w->hide();
        // Shown for reference but locked, since updateCard never writes level, kind or fixed.
        ui->cb_disbonus->setEnabled(false);
        ui->cb_fiksed->setEnabled(false);
        ui->cb_diskount->setEnabled(false);
        // Runs after fillCombo so setByText can find the stored names in the filled combos.
        loadCard();
        ui->le_code->setText(*m_number);
        // Connected after loadCard so setting the stored date does not count as a change. For a
        // card without a birthday, any date change makes edited() write it.
        connect(m_birthday, &QDateEdit::dateChanged, this, [this]() { m_birthdayChanged = true; });
    }

    connect(ui->bt_cancel, &QPushButton::clicked, this, &QAddEdtCln::btcancel);
    connect(ui->bt_save, &QPushButton::clicked, this, &QAddEdtCln::btok);
}

QAddEdtCln::~QAddEdtCln()
{
    delete ui;
}

void QAddEdtCln::fillCombo(const QString &statement, const QList<QComboBox *> &boxes,
                           const QList<int> &current)
{
    // Without a database a default-constructed connection is used, so exec fails, the error is
    // posted and the combos stay empty.
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    if (!q.exec(statement)) {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Choices, statement, q.lastError()));
        return;
    }
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    // Every box gets the same names. current[i] applies to boxes[i] and is skipped when the list
    // is shorter, e.g. index 1 with a single yesno row.
    for (int i = 0; i < boxes.size(); ++i) {
        boxes[i]->addItems(names);
        if (current[i] < names.size())
            boxes[i]->setCurrentIndex(current[i]);
    }
}

void QAddEdtCln::proposeFirstNumber()
{
    const QString statement = QStringLiteral("SELECT MAX(id) AS id FROM clients");
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    if (!q.exec(statement)) {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Choices, statement, q.lastError()));
        return;
    }
    // An empty table gives NULL, read as 0, so "1" is proposed.
    const qint64 max = q.next() ? q.value(0).toLongLong() : 0;
    // After the last possible number there is nothing to propose.
    if (max < clientcards::MAX_CARD)
        ui->le_code->setText(QString::number(max + 1));
}

void QAddEdtCln::loadCard()
{
    bool isNumber = false;
    // A number that does not parse binds -1 in place of the id.
    const qulonglong id = m_number->toULongLong(&isNumber, 10);
    const QString statement = m_query + QStringLiteral(" WHERE clients.id=?");
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    if (!SqlRun::exec(q, statement, {isNumber ? QVariant(id) : QVariant(-1)})) {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Choices, statement, q.lastError()));
        return;
    }
    // m_found false makes exec return 0 without showing the dialog, and makes UpdateRecord refuse.
    if (!q.next()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Запис не знайдено id=") + *m_number);
        m_found = false;
        return;
    }
    // The level combo lists unblocked levels only; a card on a blocked level
    // still shows its own (the edit never writes the level).
    if (ui->cb_diskount->findText(q.value(1).toString()) < 0)
        ui->cb_diskount->addItem(q.value(1).toString());
    // Columns 1..13 follow the list's select: level, bonus, sum, kind, fixed, group, name,
    // telephone, e-mail, birthday, block, note, send.
    setByText(ui->cb_diskount, q.value(1).toString());
    ui->le_bonus->setText(q.value(2).toString());
    ui->le_sum->setText(q.value(3).toString());
    setByText(ui->cb_disbonus, q.value(4).toString());
    setByText(ui->cb_fiksed, q.value(5).toString());
    setByText(ui->cb_group, q.value(6).toString());
    ui->le_name->setText(q.value(7).toString());
    ui->le_telephone->setText(q.value(8).toString());
    ui->le_mail->setText(q.value(9).toString());
    const QDate birthday = q.value(10).toDate();
    // m_hadBirthday later decides, in edited(), whether an unchanged date is written back.
    m_hadBirthday = birthday.isValid();
    if (m_hadBirthday)
        m_birthday->setDate(birthday);
    setByText(ui->cb_block, q.value(11).toString());
    ui->le_info->setText(q.value(12).toString());
    setByText(ui->cb_sendCD, q.value(13).toString());
}

ClientRange QAddEdtCln::range() const
{
    // Positional initialization, so the order must match ClientRange: first, count, level, kind,
    // fixed, group, block, send.
    return {ui->le_code->text(),           ui->le_count->text(),       ui->cb_diskount->currentText(),
            ui->cb_disbonus->currentText(), ui->cb_fiksed->currentText(), ui->cb_group->currentText(),
            ui->cb_block->currentText(),    ui->cb_sendCD->currentText()};
}

ClientEdit QAddEdtCln::edited() const
{
    ClientEdit c;
    // toUInt gives 0 when the number is not a valid quint32.
    c.id = m_number ? m_number->toUInt() : 0;
    c.block = ui->cb_block->currentText();
    c.name = ui->le_name->text();
    c.telephone = ui->le_telephone->text();
    c.email = ui->le_mail->text();
    // For a card without a stored birthday and an untouched date, birthday stays invalid and
    // updateCard leaves the column as stored.
    if (m_hadBirthday || m_birthdayChanged)
        c.birthday = m_birthday->date();
    c.info = ui->le_info->text();
    return c;
}

int QAddEdtCln::exec()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "AddEdtCln::exec()");
    if (!m_found)
        return 0;
    return QDialog::exec();
}

void QAddEdtCln::btok()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtCln::btok()");
    if (!QTab::writeAllowed(m_user, PERM_TAB_CLIENTS, m_receiver))
        return;
    // && stops at the first false, so an earlier save that has not settled blocks both writes.
    const bool saved =
        earlierSaveSettled(SqlRun::connectionOf(m_db), m_receiver, m_number)
        && ((!m_number || m_number->isEmpty()) ? NewRecord() : UpdateRecord());
    if (!saved)
        return;
    // The dialog closes only after a write succeeds; on failure it stays open with the form as
    // typed.
    setResult(1);
    done(1);
}

bool QAddEdtCln::NewRecord()
{
    if (!m_db)
        return false;
    // A range added stays an add: it has no one record to change.
    return saveWrite(*m_db, [this](QString *) {
        return clientcards::createRange(*m_db, m_receiver, range(),
                                        [this](int percent) { ui->progressBar->setValue(percent); });
    });
}

bool QAddEdtCln::UpdateRecord()
{
    // A card that was not found is never written, even if save is pressed.
    return m_db && m_found
           && saveWrite(*m_db, [this](QString *) { return clientcards::updateCard(*m_db, m_receiver, edited()); });
}

void QAddEdtCln::btcancel()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtCln::btcancel()");
    setResult(0);
    done(0);
}

