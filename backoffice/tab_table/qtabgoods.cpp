/*
 * Edits goods cards and lists goods. QTabGoods shows goods joined with barcodes, type, group, tax
 * and flags, filtered by group, a search text and a group-by-code switch, and opens QAddEdtGoods
 * for a row or a new item. The card fills its boxes from the dictionary tables, reads a stored
 * item with its price lines and barcodes, and completes barcodes as they lose focus. Saving checks
 * permission, the name, the barcodes and the one-item-per-group rule for weight goods. Then, in
 * one transaction, it writes the goods row and replaces all of its prices and barcodes. The id
 * goes back through the shared id string, so the tab can refresh that row.
 */
#include "qtabgoods.h"
#include "ui_qaddedtgoods.h"

#include "fixedpoint.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qupdatebd.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItem>
#include <QVBoxLayout>

namespace {

// Longest short name the tills print on one line; longer ones are marked.
constexpr int SHORT_NAME_MARK = 22;
// Marks a field whose content breaks a rule: a barcode of the wrong length or a short name that is
// too long.
const char *const RED = "background-color: #FF3333";
// Allows up to six digits before a single separator character and one or two after it; the card's
// price field and every price line use it.
const char *const PRICE_RX = "^[0-9]{1,6}.[0-9]{1,2}$";

QValidator *regexValidator(const char *pattern, QObject *parent)
{
    // The validator is parented to the object given, so it is freed together with that field.
    return new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)), parent);
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

// ---------------------------------------------------------------------------
// Goods card

QAddEdtGoods::QAddEdtGoods(QTab *tab, QSqlDatabase *db, QString *id, QString &query,
                           QObject *receiver, QWidget *parent, QLoadedUser *user)
    : QRecordDialog(QStringLiteral("goods"), parent)
    , ui(new Ui::QAddEdtGoods)
    , m_db(db)
    , m_id(id)
    , m_receiver(receiver)
    , m_tab(tab)
    , m_query(query)
    , m_user(user)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QAddEdtGoods");
    ui->setupUi(this);

    // Column 0 is wide enough for fifteen zeros, room for a 13-digit barcode; column 1 is hidden
    // by giving it zero width.
    ui->tw_shtrihcode->setColumnWidth(
        0, ui->tw_shtrihcode->fontMetrics().horizontalAdvance(QStringLiteral("000000000000000")));
    ui->tw_shtrihcode->setColumnWidth(1, 0);

    // This is connected before the record loads, so a stored short name longer than
    // SHORT_NAME_MARK is marked red as soon as it is set.
    connect(ui->le_shortname, &QLineEdit::textChanged, this, &QAddEdtGoods::ChangeShortName);

    // Both limits are the database column widths; m_maxShortName also cuts the short name that
    // eventFilter proposes from the full name.
    m_maxName = QTab::GetMaxChar(m_db, m_receiver, "goods", "name");
    m_maxShortName = QTab::GetMaxChar(m_db, m_receiver, "goods", "name_short");
    ui->le_name->setMaxLength(m_maxName);
    ui->le_shortname->setMaxLength(m_maxShortName);

    ui->le_price->setValidator(regexValidator(PRICE_RX, ui->le_price));
    ui->le_price->setText(QStringLiteral("0.00"));
    // Ten digits complete the pattern; a shorter entry still stays in the field, and codeToBarcode
    // pads it to eleven digits.
    ui->le_cod->setValidator(regexValidator("^[0-9]{10}$", ui->le_cod));

    // The boxes must be filled before loadRecord, which picks the stored values by their text in
    // these boxes.
    loadDictionaries();

    // The card's own select replaces the query passed in. loadRecord reads its columns 0 to 11,
    // and column 1 is a NULL placeholder.
    m_query = QStringLiteral(
        "SELECT goods.id, NULL, goods.name,goods.name_short,goods.price, type_goods.name, "
        "group_goods.name, tax.name,rules_goods.name,ynpaym_bon.name, ynbon_disk.name, ynblock.name "
        "FROM goods LEFT JOIN type_goods ON goods.type=type_goods.id "
        "LEFT JOIN group_goods ON goods.group_g=group_goods.id "
        "LEFT JOIN tax ON goods.tax=tax.id "
        "LEFT JOIN rules_goods ON goods.id_rules_goods=rules_goods.id "
        "LEFT JOIN yesno AS ynpaym_bon ON goods.paym_bonus=ynpaym_bon.id "
        "LEFT JOIN yesno AS ynbon_disk ON goods.bonus_disk=ynbon_disk.id "
        "LEFT JOIN yesno AS ynblock ON goods.block=ynblock.id");

    if (!m_id || m_id->isEmpty()) {
        setWindowTitle(tr("Додавання нового запису"));
    } else {
        loadRecord();
        setWindowTitle(tr("Редагування запису №") + *m_id);
    }

    connect(ui->bt_ok, &QPushButton::clicked, this, &QAddEdtGoods::btok);
    connect(ui->bt_cancel, &QPushButton::clicked, this, &QAddEdtGoods::btcancel);
    connect(ui->pb_addprice, &QPushButton::clicked, this, &QAddEdtGoods::addprice);
    connect(ui->pb_delprice, &QPushButton::clicked, this, &QAddEdtGoods::delprice);
    connect(ui->pb_add_shc, &QPushButton::clicked, this, &QAddEdtGoods::addshc);
    connect(ui->pb_del_shc, &QPushButton::clicked, this, &QAddEdtGoods::delshc);
    // After the load, so that an opened card keeps its fields as stored.
    connect(ui->cb_rules, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &QAddEdtGoods::changRules);

    // Losing focus on these three fields drives the short-name proposal, the price normalising and
    // the barcode built from the code (see eventFilter).
    ui->le_name->installEventFilter(this);
    ui->le_price->installEventFilter(this);
    ui->le_cod->installEventFilter(this);
}

QAddEdtGoods::~QAddEdtGoods()
{
    delete ui;
}

// A card whose id was not found is never shown; exec returns 0, as it does for a cancel.
int QAddEdtGoods::exec()
{
    if (m_notFound)
        return 0;
    return QDialog::exec();
}

QString QAddEdtGoods::loadText(const QString &statement, const QSqlError &error) const
{
    return SqlRun::errorText(SqlRun::Form::Choices, statement, error);
}

// A failed START TRANSACTION is a warning with the whole statement; a failed
// COMMIT or ROLLBACK is critical.
QDbTransaction::Report QAddEdtGoods::saveReport() const
{
    return [this](const QString &statement, const QSqlQuery &q) {
        // Only the exact text START TRANSACTION counts as the start step; any other statement gets
        // the critical form.
        const bool start = statement == QLatin1String("START TRANSACTION");
        QMessEvent::post(m_receiver, ZUV_PLACE,
                         SqlRun::errorText(start ? SqlRun::Form::Office : SqlRun::Form::Usual, statement,
                                           q.lastError()),
                         start ? QMessEvent::MSG_WARNING : QMessEvent::MSG_CRITICAL);
    };
}

void QAddEdtGoods::loadDictionaries()
{
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());

    // The name in each row goes into every box given, with the id as item data for selectById. A
    // failed select leaves the boxes empty and posts a critical message.
    auto fill = [&](const QString &sql, QList<QComboBox *> boxes) {
        if (!q.exec(sql)) {
            ZUV_POST(m_receiver, MSG_CRITICAL, loadText(sql, q.lastError()));
            return;
        }
        while (q.next())
            for (QComboBox *box : boxes)
                box->addItem(q.value(0).toString(), q.value(1).toUInt());
    };

    fill(QStringLiteral("SELECT name,id FROM group_goods"), {ui->cb_group});

    // Shop groups are kept as parallel lists of names and ids, which are later copied into the
    // group box of each price line.
    QString sql = QStringLiteral("SELECT name,id FROM group_shop");
    if (q.exec(sql)) {
        while (q.next()) {
            m_groupShops << q.value(0).toString();
            m_groupShopIds << q.value(1).toUInt();
        }
    } else {
        ZUV_POST(m_receiver, MSG_CRITICAL, loadText(sql, q.lastError()));
    }

    // The name of group 1 is the default shop group. insertPriceRow uses it to pick the group of a
    // new line and to decide whether the shop box may change.
    sql = QStringLiteral("SELECT name FROM group_shop WHERE id=1");
    if (!q.exec(sql))
        ZUV_POST(m_receiver, MSG_CRITICAL, loadText(sql, q.lastError()));
    else if (q.next())
        m_defGroupShop = q.value(0).toString();
    else
        ZUV_POST(m_receiver, MSG_WARNING,
                 tr("Невідоме значення по замовчуванню для групи магазинів!"));

    fill(QStringLiteral("SELECT name,id FROM tax"), {ui->cb_tax});
    // Index 4, the fifth tax in the server's order, is preselected only when it exists.
    if (ui->cb_tax->count() > 4)
        ui->cb_tax->setCurrentIndex(4);
    fill(QStringLiteral("SELECT name,id FROM type_goods"), {ui->cb_type});
    // Defaults are chosen by id: type 1, block 0, bonus payment 1, bonus with discount 0. An id
    // missing from a box leaves the box on its first entry.
    selectById(ui->cb_type, 1);
    fill(QStringLiteral("SELECT name,id FROM yesno"),
         {ui->cb_block, ui->cb_paym_bonus, ui->cb_bonus_plus_disc});
    selectById(ui->cb_block, 0);
    selectById(ui->cb_paym_bonus, 1);
    selectById(ui->cb_bonus_plus_disc, 0);
    fill(QStringLiteral("SELECT name,id FROM rules_goods"), {ui->cb_rules});
}

void QAddEdtGoods::selectById(QComboBox *box, uint id)
{
    // QVariant(id) is a uint, like the toUInt data that fill stores, so findData compares values
    // of the same type.
    const int i = box->findData(QVariant(id));
    if (i >= 0)
        box->setCurrentIndex(i);
}

void QAddEdtGoods::selectByText(QComboBox *box, const QString &text)
{
    const int i = box->findText(text);
    if (i >= 0)
        box->setCurrentIndex(i);
}

void QAddEdtGoods::loadRecord()
{
    bool ok = false;
    // A non-numeric id is reported as not found without any query.
    const qulonglong goodsId = m_id->toULongLong(&ok);
    const QString statement = m_query + " WHERE goods.id=?";
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    if (ok && !SqlRun::exec(q, statement, {goodsId})) {
        ZUV_POST(m_receiver, MSG_CRITICAL, loadText(statement, q.lastError()));
        return;
    }
    if (!ok || !q.next()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Запис не знайдено id=") + *m_id);
        // m_notFound makes exec return 0 without showing the card.
        m_notFound = true;
        return;
    }
    // le_cod gets the id and is locked, so an edit never changes the goods key.
    ui->le_cod->setText(q.value(0).toString());
    ui->le_cod->setEnabled(false);
    ui->le_name->setText(q.value(2).toString());
    ui->le_shortname->setText(q.value(3).toString());
    ui->le_price->setText(Fixed::serverMoney(q.value(4)));
    // Boxes are matched by the names the select returns; a name missing from a box leaves that box
    // on its default.
    selectByText(ui->cb_type, q.value(5).toString());
    selectByText(ui->cb_group, q.value(6).toString());
    selectByText(ui->cb_tax, q.value(7).toString());
    selectByText(ui->cb_rules, q.value(8).toString());
    selectByText(ui->cb_paym_bonus, q.value(9).toString());
    selectByText(ui->cb_bonus_plus_disc, q.value(10).toString());
    selectByText(ui->cb_block, q.value(11).toString());
    loadLists(goodsId);
}

void QAddEdtGoods::loadLists(qulonglong goodsId)
{
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    // The stored group and shop ids travel with each row, so that a save
    // writes the row back to the same shop group and shop.
    QString statement = QStringLiteral(
        "SELECT prices.price,prices.priority,group_shop.name,shops.address,prices.id_group,"
        "prices.id_shop FROM prices LEFT JOIN group_shop ON prices.id_group=group_shop.id "
        "LEFT JOIN shops ON prices.id_shop=shops.id WHERE prices.id_goods=?");
    // Each line is inserted at row 0, so the table shows the lines in reverse of the server's
    // order. A NULL id_group is passed as an invalid QVariant, so insertPriceRow picks the group
    // by its name.
    if (SqlRun::exec(q, statement, {goodsId})) {
        while (q.next())
            insertPriceRow(q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString(),
                           q.value(4).isNull() ? QVariant() : QVariant(q.value(4).toUInt()),
                           q.value(5).toUInt(), q.value(3).toString());
    } else {
        ZUV_POST(m_receiver, MSG_CRITICAL, loadText(statement, q.lastError()));
    }

    statement = QStringLiteral("SELECT shtrihcod FROM dk_shc WHERE id_goods=?");
    if (SqlRun::exec(q, statement, {goodsId})) {
        while (q.next()) {
            // addshc inserts at row 0, so the editor it just created is always at cell (0,0),
            // which receives the barcode.
            addshc();
            if (auto *edit = qobject_cast<QLineEdit *>(ui->tw_shtrihcode->cellWidget(0, 0)))
                edit->setText(q.value(0).toString());
        }
    } else {
        ZUV_POST(m_receiver, MSG_CRITICAL, loadText(statement, q.lastError()));
    }
}

bool QAddEdtGoods::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == ui->le_name) {
            if (ui->le_shortname->text().isEmpty()) {
                // The proposal is cut to the column limit of the short name.
                QString shortName = ui->le_name->text().left(m_maxShortName);
                // Never half of a character outside the basic plane.
                if (!shortName.isEmpty() && shortName.at(shortName.size() - 1).isHighSurrogate())
                    shortName.chop(1);
                ui->le_shortname->setText(shortName);
            }
        } else if (watched == ui->le_price) {
            normalisePrice();
        } else if (watched == ui->le_cod) {
            codeToBarcode();
        } else {
            // Any other watched object is looked for among the barcode editors, since addshc
            // installs this filter on each one.
            for (int r = 0; r < ui->tw_shtrihcode->rowCount(); ++r) {
                if (ui->tw_shtrihcode->cellWidget(r, 0) == watched) {
                    ChangeShtrih(static_cast<QLineEdit *>(watched));
                    break;
                }
            }
        }
    }
    // The event always goes on to QDialog's filter, so the fields still handle their own focus
    // loss.
    return QDialog::eventFilter(watched, event);
}

// The first non-digit becomes a point, and a text of digits only gets a point appended: 12,50
// becomes 12.50 and 12 becomes 12..
void QAddEdtGoods::normalisePrice()
{
    QString t = ui->le_price->text();
    int i = 0;
    while (i < t.size() && isAsciiDigit(t.at(i)))
        ++i;
    if (i < t.size())
        t[i] = QLatin1Char('.');
    else
        t += QLatin1Char('.');
    ui->le_price->setText(t);
}

// A barcode is proposed only when there is a code and no barcode yet; for example code 123 gives
// 200000000123, and ChangeShtrih then appends the check digit.
void QAddEdtGoods::codeToBarcode()
{
    const QString code = ui->le_cod->text();
    if (code.isEmpty() || ui->tw_shtrihcode->rowCount() != 0)
        return;
    addshc();
    auto *edit = qobject_cast<QLineEdit *>(ui->tw_shtrihcode->cellWidget(0, 0));
    if (!edit)
        return;
    // In-store EAN-13: 2, the goods code in eleven digits, the check digit.
    edit->setText(QLatin1Char('2') + code.rightJustified(11, QLatin1Char('0')));
    ChangeShtrih(edit);
}

// Twelve or seven digits get a check digit appended; with thirteen or eight the last digit is
// replaced by a computed one. QTab::CSEAN13 receives the text and the number of data digits. Any
// other length is marked red and left as typed.
void QAddEdtGoods::ChangeShtrih(QLineEdit *edit)
{
    if (!edit)
        return;
    // The red mark is cleared first, so a corrected barcode loses it.
    edit->setStyleSheet(QString());
    QString t = edit->text();
    switch (t.size()) {
    case 12:
        t += QLatin1Char(QTab::CSEAN13(t, 12));
        break;
    case 13:
        t = t.left(12) + QLatin1Char(QTab::CSEAN13(t, 12));
        break;
    case 7:
        t += QLatin1Char(QTab::CSEAN13(t, 7));
        break;
    case 8:
        t = t.left(7) + QLatin1Char(QTab::CSEAN13(t, 7));
        break;
    default:
        edit->setStyleSheet(QString::fromLatin1(RED));
        return;
    }
    edit->setText(t);
}

void QAddEdtGoods::ChangeShortName(QString str)
{
    // Over SHORT_NAME_MARK characters, for example 23, the field turns red; the text itself is
    // never cut.
    ui->le_shortname->setStyleSheet(str.size() > SHORT_NAME_MARK ? QString::fromLatin1(RED)
                                                                 : QString());
}

// Weight rules force type id 0, lock the type box and unlock both bonus boxes. Write-off sets both
// bonus flags to id 0 and locks them, leaving the type box as it was. Any other rule unlocks all
// three boxes.
void QAddEdtGoods::changRules(int)
{
    const uint rule = ui->cb_rules->currentData().toUInt();
    if (rule == GR_WEIGHT || rule == GR_WEIGHT_LUX) {
        selectById(ui->cb_type, 0);
        ui->cb_type->setEnabled(false);
        ui->cb_paym_bonus->setEnabled(true);
        ui->cb_bonus_plus_disc->setEnabled(true);
    } else if (rule == GR_WRITE_OFF) {
        selectById(ui->cb_paym_bonus, 0);
        selectById(ui->cb_bonus_plus_disc, 0);
        ui->cb_paym_bonus->setEnabled(false);
        ui->cb_bonus_plus_disc->setEnabled(false);
    } else {
        ui->cb_type->setEnabled(true);
        ui->cb_paym_bonus->setEnabled(true);
        ui->cb_bonus_plus_disc->setEnabled(true);
    }
}

// This line has no stored group id, so its group is picked by name; a shop text with id 0 is
// looked up by address when the card is saved.
void QAddEdtGoods::insertprice(int price, int day, QString group, QString shop)
{
    insertPriceRow(price, day, group, QVariant(), 0, shop);
}

void QAddEdtGoods::insertPriceRow(qint64 price, int day, const QString &group,
                                  const QVariant &groupId, uint shopId, const QString &shopText)
{
    QTableWidget *tw = ui->tw_prices;
    // New lines always go to row 0, at the top.
    tw->insertRow(0);

    // price is an integer amount, shown as text through Fixed::money.
    auto *edit = new QLineEdit(Fixed::money(price));
    edit->setValidator(regexValidator(PRICE_RX, edit));
    tw->setCellWidget(0, 0, edit);

    auto *spin = new QSpinBox;
    // The range grows to hold a stored priority above 99.
    spin->setRange(0, qMax(99, day));
    spin->setValue(day);
    tw->setCellWidget(0, 1, spin);

    auto *groups = new QComboBox;
    for (int i = 0; i < m_groupShops.size(); ++i)
        groups->addItem(m_groupShops.at(i), m_groupShopIds.at(i));
    // A stored group id wins, matched by item data. Without one, the group is matched by name,
    // then by the default shop group. When nothing matches, the box shows no selection (index -1).
    int current = -1;
    if (groupId.isValid()) {
        current = groups->findData(groupId);
        if (current < 0) {
            // A stored group the list does not know stays the row's group.
            groups->addItem(group.isEmpty() ? groupId.toString() : group, groupId);
            current = groups->count() - 1;
        }
    } else {
        if (!group.isEmpty())
            current = groups->findText(group);
        if (current < 0)
            current = groups->findText(m_defGroupShop);
    }
    groups->setCurrentIndex(current);
    // The group box is read-only; only the shop box can become editable.
    groups->setEnabled(false);
    tw->setCellWidget(0, 2, groups);

    auto *shops = new QComboBox;
    // A stored shop id is kept as item data, labelled with its address or a generated name. An
    // address with no id has no data, so writeLists looks it up. Otherwise the item is shop 0,
    // with data 0.
    if (shopId != 0)
        shops->addItem(shopText.isEmpty() ? tr("Магазин") + " " + QString::number(shopId) : shopText,
                       shopId);
    else if (!shopText.isEmpty())
        shops->addItem(shopText); // looked up by its address at the save
    else
        shops->addItem(tr("Магазин"), 0u);
    // The shop box is editable only for a line with a group name other than the default group;
    // lines from addprice have no group and stay locked.
    shops->setEnabled(!group.isEmpty() && group != m_defGroupShop);
    tw->setCellWidget(0, 3, shops);
}

void QAddEdtGoods::addprice()
{
    insertprice(0, 0, QString(), QString());
}

void QAddEdtGoods::delprice()
{
    const int row = ui->tw_prices->currentRow();
    // Only the current row is removed; with no current row nothing happens.
    if (row >= 0)
        ui->tw_prices->removeRow(row);
}

void QAddEdtGoods::addshc()
{
    ui->tw_shtrihcode->insertRow(0);
    auto *edit = new QLineEdit;
    // Thirteen digits at most; the event filter makes ChangeShtrih run when the editor loses
    // focus.
    edit->setMaxLength(13);
    edit->setValidator(regexValidator("^[0-9]{13}$", edit));
    edit->installEventFilter(this);
    ui->tw_shtrihcode->setCellWidget(0, 0, edit);
}

void QAddEdtGoods::delshc()
{
    const int row = ui->tw_shtrihcode->currentRow();
    if (row >= 0)
        ui->tw_shtrihcode->removeRow(row);
}

void QAddEdtGoods::btcancel()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtGoods::btcancel()");
    done(0);
}

void QAddEdtGoods::btok()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtGoods::btok()");
    // Only full goods permission saves; view-only users can open the card from the list but stop
    // here.
    if (!m_user || m_user->permis[PERM_TAB_GOODS] != PL_FULL) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("У доступі відмовлено!"));
        return;
    }
    if (ui->le_name->text().isEmpty()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Назва товару не може бути пустою"));
        return;
    }
    QTableWidget *codes = ui->tw_shtrihcode;
    if (codes->rowCount() == 0) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Товар повинен мати хоча б один штрихкод!"));
        return;
    }
    // Every barcode must be 8 or 13 characters long; a missing editor counts as length 0 and
    // fails.
    for (int r = 0; r < codes->rowCount(); ++r) {
        auto *edit = qobject_cast<QLineEdit *>(codes->cellWidget(r, 0));
        const int len = edit ? edit->text().size() : 0;
        if (len != 13 && len != 8) {
            ZUV_POST(m_receiver, MSG_WARNING, tr("штрих код повинен місти 8 або 13 цифр"));
            return;
        }
    }
    if (!earlierSaveSettled(SqlRun::connectionOf(m_db), m_receiver, m_id))
        return;
    // An empty or absent id means add. The dialog closes with 1 only when the write stood;
    // otherwise it stays open for another try.
    const bool saved = (!m_id || m_id->isEmpty()) ? NewRecord() : UpdateRecord();
    if (saved)
        done(1);
}

// Weight rules allow one goods item per goods group, matched by the group name shown, so any other
// item with the same group and rule blocks the save. Other rules pass without a query. On edit the
// item itself is left out by id, so editing the only weight item of a group finds no row and
// passes.
bool QAddEdtGoods::ruleFree(bool editing)
{
    const uint rule = ui->cb_rules->currentData().toUInt();
    if (rule != GR_WEIGHT && rule != GR_WEIGHT_LUX)
        return true;
    // Only column 0 is read, for the message; the extra name column on add is never used.
    QString statement = editing ? QStringLiteral("SELECT goods.id") : QStringLiteral("SELECT goods.id,goods.name");
    statement += " FROM goods LEFT JOIN group_goods ON goods.group_g=group_goods.id "
                 "WHERE group_goods.name=:gname AND goods.id_rules_goods=:rule";
    if (editing)
        statement += " AND goods.id<>:id";
    QVariantList binds{ui->cb_group->currentText(), rule};
    if (editing)
        binds << m_id->toULongLong();
    QSqlQuery q(*m_db);
    // A failed check stops the save before anything is written.
    if (!SqlRun::exec(q, statement, binds)) {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorTextBeforeWrite(SqlRun::Form::Usual, statement, q.lastError()));
        return false;
    }
    if (!q.next())
        return true;
    ZUV_POST(m_receiver, MSG_CRITICAL,
             tr("В групі") + " " + ui->cb_group->currentText() + " " + tr(" вже є товар №") + " "
                 + q.value(0).toString() + " " + tr("з правилом") + " " + ui->cb_rules->currentText()
                 + ".\n"
                 + tr("Згідно даного правила, в одній групі може бути тільки один товар з таким "
                      "правилом"));
    return false;
}

// Replaces the item's prices and barcodes by deleting each list and reinserting it in one
// multi-row INSERT. It runs inside the caller's transaction, which commits only when all four
// statements succeed.
bool QAddEdtGoods::writeLists(qulonglong goodsId)
{
    QString prices;
    QVariantList priceValues;
    QTableWidget *tw = ui->tw_prices;
    // Rows are walked from the bottom up, which undoes the top insertion of insertPriceRow, so
    // lines go back in the order they were read.
    for (int r = tw->rowCount() - 1; r >= 0; --r) {
        auto *price = qobject_cast<QLineEdit *>(tw->cellWidget(r, 0));
        auto *day = qobject_cast<QSpinBox *>(tw->cellWidget(r, 1));
        auto *group = qobject_cast<QComboBox *>(tw->cellWidget(r, 2));
        auto *shop = qobject_cast<QComboBox *>(tw->cellWidget(r, 3));
        // A missing shop box counts as shop 0.
        const QVariant shopId = shop ? shop->currentData() : QVariant(0u);
        const QVariant groupId = group ? group->currentData() : QVariant();
        prices += prices.isEmpty() ? "INSERT INTO prices(id_goods,price,priority,id_group,id_shop) VALUES" : ",";
        // A line with no group id binds a null UInt, so id_group is stored as NULL.
        priceValues << goodsId << Fixed::typedPrice(price ? price->text() : QString()) << (day ? day->value() : 0)
                    << (groupId.isValid() ? groupId : QVariant(QVariant::UInt));
        // A shop id held as item data is bound directly; a shop known only by its address is
        // resolved by the server.
        if (shopId.isValid()) {
            prices += "(?,?,?,?,?)";
            priceValues << shopId;
        } else {
            // A shop named only by its address; no such shop is every shop.
            prices += "(?,?,?,?,IF((SELECT id FROM shops WHERE address=?) IS NULL, 0, "
                      "(SELECT id FROM shops WHERE address=?)))";
            // This branch is reached only with a shop box, because a missing box already gave the
            // valid id 0; the text is bound twice, once for each subquery.
            priceValues << shop->currentText() << shop->currentText();
        }
    }
    QString codes;
    QVariantList codeValues;
    QTableWidget *codeTable = ui->tw_shtrihcode;
    for (int r = codeTable->rowCount() - 1; r >= 0; --r) {
        auto *edit = qobject_cast<QLineEdit *>(codeTable->cellWidget(r, 0));
        // One tuple is added per barcode editor; two barcodes give VALUES(?,?),(?,?) with four
        // values.
        codes += codes.isEmpty() ? "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(?,?)" : ",(?,?)";
        codeValues << goodsId << (edit ? edit->text() : QString());
    }

    QSqlQuery q(*m_db);
    // An empty statement stands for a list with no rows: nothing to insert.
    // A clash is told by the key the server names: a barcode of another
    // goods item, one twice in the card, two price lines of one day, group
    // and shop.
    auto write = [&](const QString &statement, const QVariantList &values) {
        if (statement.isEmpty() || SqlRun::exec(q, statement, values))
            return true;
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Usual, statement, q.lastError()));
        return false;
    };
    // && stops at the first failure; deleting before inserting lets unchanged barcodes and price
    // lines be written again without a key clash.
    return write(QStringLiteral("DELETE FROM prices WHERE id_goods=?"), {goodsId}) && write(prices, priceValues)
           && write(QStringLiteral("DELETE FROM dk_shc WHERE id_goods=?"), {goodsId}) && write(codes, codeValues);
}

namespace {

// The shared SET list stores each dictionary by id, looked up from the name shown in its box;
// cardFields binds in the same order after the name and short name.
const char *const GOODS_VALUES =
    "price=:price,type=(SELECT id FROM type_goods WHERE name=:type),"
    "group_g=(SELECT id FROM group_goods WHERE name=:group),tax=(SELECT id FROM tax WHERE name=:tax),"
    "paym_bonus=(SELECT id FROM yesno WHERE name=:paym_bonus),"
    "bonus_disk=(SELECT id FROM yesno WHERE name=:bonus_disk),"
    "id_rules_goods=(SELECT id FROM rules_goods WHERE name=:id_rules_goods),"
    "block=(SELECT id FROM yesno WHERE name=:block)";

} // namespace

bool QAddEdtGoods::becomeEdit(const QString &id)
{
    return idFieldTakes(ui->le_cod, id);
}

bool QAddEdtGoods::NewRecord()
{
    // The rule check runs before saveWrite and outside the transaction.
    return ruleFree(false) && saveWrite(*m_db, [this](QString *added) { return insertCard(added); });
}

bool QAddEdtGoods::insertCard(QString *added)
{
    // The transaction covers the goods row, its prices and its barcodes; when begin or markOwn
    // fails, nothing is written.
    QDbTransaction tx(*m_db, saveReport());
    if (!tx.begin() || !tx.markOwn())
        return false;
    QSqlQuery q(*m_db);

    const QString statement = QStringLiteral(
        "INSERT INTO goods(id,name,name_short,price,type,group_g,tax,paym_bonus,bonus_disk,"
        "id_rules_goods,block) VALUES(:id,:name,:sname,:price,(SELECT id FROM type_goods WHERE "
        "name=:type),(SELECT id FROM group_goods WHERE name=:group),(SELECT id FROM tax WHERE "
        "name=:tax),(SELECT id FROM yesno WHERE name=:paym_bonus),(SELECT id FROM yesno WHERE "
        "name=:bonus_disk),(SELECT id FROM rules_goods WHERE name=:id_rules_goods),(SELECT id "
        "FROM yesno WHERE name=:block))");
    // The code field takes digits only; 0 or nothing lets the database choose.
    const qulonglong code = ui->le_cod->text().toULongLong();
    // Values bind as the code, then cardFields, in the order of the placeholders :name through
    // :block.
    if (!SqlRun::exec(q, statement, QVariantList{code} + cardFields())) {
        ZUV_POST(m_receiver, MSG_WARNING, SqlRun::errorText(SqlRun::Form::Office, statement, q.lastError()));
        return false;
    }

    // A typed code is the id; 0 lets the database choose one, which is read back with
    // LAST_INSERT_ID on the same connection before the commit.
    qulonglong goodsId = code;
    if (goodsId == 0) {
        const QString last = QStringLiteral("SELECT LAST_INSERT_ID()");
        // a read of the write: a connection lost here is told as the write's
        if (!SqlRun::exec(q, last) || !q.next()) {
            ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::NewId, last, q.lastError()));
            // m_id is cleared on each failure after the insert, so the next press of OK still
            // treats the card as an add.
            m_id->clear();
            return false;
        }
        goodsId = q.value(0).toULongLong();
    }
    *m_id = QString::number(goodsId);
    *added = *m_id;

    // added already holds the id, even when the lists or the commit fail afterwards.
    if (!writeLists(goodsId) || !tx.commit()) {
        m_id->clear();
        return false;
    }
    return true;
}

QVariantList QAddEdtGoods::cardFields() const
{
    // The order must match the placeholders from :name on, both in the insert and in GOODS_VALUES.
    return {ui->le_name->text(),
            ui->le_shortname->text(),
            Fixed::typedPrice(ui->le_price->text()),
            ui->cb_type->currentText(),
            ui->cb_group->currentText(),
            ui->cb_tax->currentText(),
            ui->cb_paym_bonus->currentText(),
            ui->cb_bonus_plus_disc->currentText(),
            ui->cb_rules->currentText(),
            ui->cb_block->currentText()};
}

bool QAddEdtGoods::UpdateRecord()
{
    bool ok = false;
    const qulonglong goodsId = m_id->toULongLong(&ok);
    if (!ok) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Запис не знайдено id=") + *m_id);
        return false;
    }
    // goodsId is captured by reference; the lambda runs inside saveWrite while goodsId is still
    // alive.
    return ruleFree(true) && saveWrite(*m_db, [&](QString *) { return updateCard(goodsId); });
}

bool QAddEdtGoods::updateCard(qulonglong goodsId)
{
    QDbTransaction tx(*m_db, saveReport());
    if (!tx.begin() || !tx.markOwn())
        return false;
    QSqlQuery q(*m_db);

    // data_update is set from the server's clock on every update.
    const QString statement = QStringLiteral("UPDATE goods SET name=:name,name_short=:sname,")
                              + QString::fromLatin1(GOODS_VALUES)
                              + ",data_update=NOW() WHERE goods.id=:gid";
    if (!SqlRun::exec(q, statement, cardFields() << goodsId)) {
        ZUV_POST(m_receiver, MSG_WARNING, SqlRun::errorText(SqlRun::Form::Office, statement, q.lastError()));
        return false;
    }
    if (q.numRowsAffected() == 0) {
        // No change reported: the row may be unchanged, or gone.
        const QString check = QStringLiteral("SELECT id FROM goods WHERE id=?");
        // A row that still exists means the save changed nothing, and the lists are still written;
        // a missing row stops the save.
        if (!SqlRun::exec(q, check, {goodsId})) {
            ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(check, q.lastError()));
            return false;
        }
        if (!q.next()) {
            ZUV_POST(m_receiver, MSG_WARNING, tr("Запис не знайдено id=") + *m_id);
            return false;
        }
    }
    return writeLists(goodsId) && tx.commit();
}

// ---------------------------------------------------------------------------
// Goods list tab

namespace {

// The barcode join gives one row per barcode and one row for an item with none; the grouped view
// merges these rows with GROUP BY goods.id.
const char *const GOODS_SELECT =
    "SELECT goods.id, dk_shc.shtrihcod, goods.name,goods.price, type_goods.name, "
    "group_goods.name, tax.name, ynbon_disk.name, ynblock.name FROM goods "
    "LEFT JOIN dk_shc ON goods.id=dk_shc.id_goods "
    "LEFT JOIN type_goods ON goods.type=type_goods.id "
    "LEFT JOIN group_goods ON goods.group_g=group_goods.id "
    "LEFT JOIN tax ON goods.tax=tax.id "
    "LEFT JOIN yesno AS ynbon_disk ON goods.bonus_disk=ynbon_disk.id "
    "LEFT JOIN yesno AS ynblock ON goods.block=ynblock.id";

// The price is the fourth column, both in GOODS_SELECT and in the headers.
constexpr int PRICE_COLUMN = 3;

QString priceText(const QVariant &value)
{
    return Fixed::serverMoney(value);
}

} // namespace

QTabGoods::QTabGoods(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                     QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QTabGoods");
    // Nine headers, one for each column of GOODS_SELECT in the same order.
    m_columns << "id" << tr("Штрихкод") << tr("Назва товару") << tr("Ціна") << tr("Тип товару")
              << tr("Група") << tr("Податкова група") << tr("Знижка/Бонус") << tr("Блокування");
    InsertColumns(&m_columns, QList<int>());

    m_filterLayout = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_group = new QComboBox(this);
    m_grouped = new QCheckBox(this);
    m_filterLayout->addWidget(m_search);
    m_filterLayout->addWidget(m_group);
    m_filterLayout->addWidget(m_grouped);

    // Entry 0 stands for all groups, with data 0; seerch filters only when a later entry is
    // chosen.
    m_group->addItem(tr("Група"), 0);
    const QString groups = QStringLiteral("SELECT name,id FROM group_goods");
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    if (q.exec(groups)) {
        while (q.next())
            m_group->addItem(q.value(0).toString(), q.value(1).toString());
    } else {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(groups, q.lastError()));
    }

    m_grouped->setText(tr("Групувати по коду"));
    // The list starts grouped, one row per goods item.
    m_grouped->setChecked(true);
    // The filter row goes above the list, at index 0, only when the tab's layout is a box layout.
    if (auto *box = qobject_cast<QBoxLayout *>(m_layout))
        box->insertLayout(0, m_filterLayout);

    m_query = QString::fromLatin1(GOODS_SELECT);
    m_table = QStringLiteral("goods");

    // The first load uses the filters as they are set here.
    seerch(QString());

    // A view-only user may open the card to look; its save refuses him.
    if (m_user && m_user->permis[PERM_TAB_GOODS] != PL_FORBIDDEN)
        connect(m_view, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex &index) { Edit(index); });

    // Each of the three filters reloads the list; the int and QString overloads both end in the
    // same filter build.
    connect(m_group, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { seerch(QString()); });
    connect(m_search, &QLineEdit::textChanged, this, qOverload<QString>(&QTabGoods::seerch));
    connect(m_grouped, &QCheckBox::stateChanged, this, qOverload<int>(&QTabGoods::seerch));
}

QTabGoods::~QTabGoods()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In destructor ~QTabGoods");
}

QString QTabGoods::likePattern(const QString &text)
{
    return likeWithWildcards(text);
}

void QTabGoods::seerch(int)
{
    seerch(QString());
}

// The QString argument is ignored; the text is read from the search field. With group 5 and a
// search text, the condition becomes the group filter AND the three-way LIKE, with values 5 and
// then the pattern three times, in placeholder order.
void QTabGoods::seerch(QString)
{
    QString condition;
    QVariantList values;
    if (m_group->currentIndex() > 0) {
        condition = QStringLiteral(" WHERE goods.group_g=?");
        values << m_group->currentData().toString().toUInt();
    }
    const QString text = m_search->text();
    if (!text.isEmpty()) {
        condition += condition.isEmpty() ? QStringLiteral(" WHERE (") : QStringLiteral(" AND (");
        condition += QStringLiteral(
            "dk_shc.shtrihcod LIKE ? OR goods.name LIKE ? OR goods.id LIKE ?)");
        // The same pattern is matched against the barcode, the name and the id.
        const QString pattern = likePattern(text);
        values << pattern << pattern << pattern;
    }
    const bool grouped = m_grouped->isChecked();
    // GROUP BY comes after the condition, as SQL requires.
    const QString statement = m_query + condition + (grouped ? " GROUP BY goods.id" : "");
    loadList(statement, values, countStatement(grouped, condition, text.isEmpty()));
}

QString QTabGoods::countStatement(bool grouped, const QString &condition, bool noText)
{
    // Grouped and without a text, every goods item of the condition is one
    // row: counted on the goods alone, not over their barcodes.
    if (grouped && noText)
        return QStringLiteral("SELECT COUNT(*) FROM goods") + condition;
    // All goods one row per barcode: each item once, and once more for each
    // barcode beyond its first. Two scans instead of a lookup per item; every
    // barcode belongs to a goods item (the cascading key), and no goods at all
    // count 0 so an empty table still skips the list.
    if (!grouped && noText && condition.isEmpty())
        return QStringLiteral("SELECT g.n + IF(g.n = 0, 0, b.extra) FROM (SELECT COUNT(*) AS n FROM goods) g, "
                              "(SELECT COUNT(*) - COUNT(DISTINCT id_goods) AS extra FROM dk_shc) b");
    // Otherwise the count follows the join as the list shows it. For example, item A with two
    // barcodes and item B with none count 3 rows ungrouped and 2 grouped; the no-filter formula
    // above gives the same 2 + (2 - 1) = 3.
    return QStringLiteral("SELECT COUNT(") + (grouped ? QStringLiteral("DISTINCT goods.id") : QStringLiteral("*"))
           + ") FROM goods LEFT JOIN dk_shc ON goods.id=dk_shc.id_goods" + condition;
}

QVariant QTabGoods::cellValue(int column, const QVariant &value) const
{
    return column == PRICE_COLUMN ? QVariant(priceText(value)) : QTab::cellValue(column, value);
}

void QTabGoods::Edit(QModelIndex index)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QTabGoods::Edit");
    // Without a valid index the current row's first column is used.
    if (!index.isValid())
        index = m_model->index(m_view->currentIndex().row(), 0);
    if (!index.isValid()) {
        ZUV_POST(m_receiver, MSG_DEBUG, "QTabGoods::Edit !index.isValid()");
        return;
    }
    if (!currentBeforeChange())
        return;
    // The id is read from column 0 as edit data, not as display text.
    QString id = m_model->index(index.row(), 0).data(Qt::EditRole).toString();
    const quint64 openedAt = QDbTransaction::unsettledSoFar();
    QAddEdtGoods card(this, m_db, &id, m_query, m_receiver, dialogParent(), m_user);
    if (!dialogEnded(card.exec(), openedAt, false, &id))
        return;
    // The refresh runs only when dialogEnded agrees, and targets the edited row by its id.
    refresh(id, index, false);
}

void QTabGoods::Add()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QTabGoods::Add");
    if (!currentBeforeChange())
        return;
    QString id;
    const quint64 openedAt = QDbTransaction::unsettledSoFar();
    QAddEdtGoods card(this, m_db, &id, m_query, m_receiver, dialogParent(), m_user);
    if (!dialogEnded(card.exec(), openedAt, true, &id))
        return;
    refresh(id, QModelIndex(), true);
}

// Refreshes the one row matched on goods.id; the filtered seerch is passed as the full reload, so
// the filters stay as shown.
void QTabGoods::refresh(const QString &id, const QModelIndex &index, bool isNew)
{
    // A full reload keeps the filters shown.
    refreshRow(QStringLiteral("goods.id"), id, index, isNew, [this]() { seerch(QString()); });
}
