/*
 * Shows the shops list tab with a text search, a group filter and a blocked-state filter, and
 * edits one shop in a QAddEdtShop dialog. Each filter change builds one WHERE clause with bound
 * values, and that clause is added to both the list select and its count. Rows are coloured from
 * three extra select columns that sit past the visible ones. A right click starts the configured
 * external program with the row's gateway, and a long drag along a row emits the shop's id. The
 * dialog keeps its type combo and day-cycle spin box in step, and saves only for users with full
 * shops permission after checking the address is not taken.
 */
#include "tab_table/qtabshops.h"

#include <QBrush>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "qloadeduser.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qupdatebd.h"
#include "setting/setting.h"
#include "tab_table/qtabfilterload.h"
#include "ui_qaddedtshop.h"

// Needs m_receiver in scope, so it works only inside members of the two classes here.
#define SHOPS_POST(level, text) ZUV_POST(m_receiver, level, (text))

namespace {

// A gateway field that still holds only the dots of its mask is no address.
QVariant gatewayValue(const QString &text)
{
    for (const QChar c : text) {
        if (c.isDigit())
            return text;
    }
    return QVariant(QVariant::String);
}

// Column headers of the list, in the order of the select below.
const char *const kShopHeaders[] = {"id", "Адреса магазину", "Назва магазину", "Шлюз", "Блок"};

// One row per shop: the gateway state and the off-line equipment count come
// from correlated subqueries that take the newest open interval, so a shop or
// device with two open intervals still gives one row.
const char kShopsSelect[] =
    "SELECT shops.id, shops.address, shops.name, shops.network_shop,yesno.name,shops.block,"
    "(SELECT o.onoff FROM onoffline o WHERE o.id_shop=shops.id AND o.id_kass IS NULL AND o.dt_end IS NULL "
    "ORDER BY o.dt_start DESC LIMIT 1) AS onoff,kassa.co "
    "FROM shops "
    "LEFT JOIN (SELECT COUNT(*) AS co,k.id_shop FROM kassa k WHERE k.ip_address IS NOT NULL AND k.block=0 "
    "AND COALESCE((SELECT o.onoff FROM onoffline o WHERE o.id_kass=k.id AND o.id_shop=k.id_shop "
    "AND o.dt_end IS NULL ORDER BY o.dt_start DESC LIMIT 1),0)=0 GROUP BY k.id_shop) kassa "
    "ON kassa.id_shop=shops.id "
    "LEFT JOIN group_shop ON shops.group_shop=group_shop.id "
    "LEFT JOIN day_update ON shops.day_update=day_update.id "
    "LEFT JOIN yesno ON shops.block=yesno.id";

// Same joins as the list select but without the state subqueries, so the same WHERE clause, which
// names only shops columns, counts the same rows.
const char kShopsCount[] =
    "SELECT COUNT(*) FROM shops LEFT JOIN group_shop ON shops.group_shop=group_shop.id "
    "LEFT JOIN day_update ON shops.day_update=day_update.id LEFT JOIN yesno ON shops.block=yesno.id";

} // namespace

// ---------------------------------------------------------------- QTabShops

QTabShops::QTabShops(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    SHOPS_POST(MSG_DEBUG, "In constructor QTabShop");

    m_search = new QLineEdit(this);
    m_group = new QComboBox(this);
    m_state = new QComboBox(this);
    // Index 0 is the placeholder with data 0; buildFilter reads index 0 or less as every group the
    // user's permissions allow.
    m_group->addItem(tr("Група"), 0);
    QTab::GetLstGroupShopFromPermis(m_db, m_user, m_receiver, false, m_group);
    m_state->addItem(tr("Показати всі"));
    m_state->addItem(tr("Показати діючі"));
    m_state->addItem(tr("Показати заблоковані"));
    // Index 1 opens the list on active shops; buildFilter turns it into block=0.
    m_state->setCurrentIndex(1);

    m_filterLayout = new QHBoxLayout;
    m_filterLayout->addWidget(m_search);
    m_filterLayout->addWidget(m_group);
    m_filterLayout->addWidget(m_state);
    // Inserted at index 0 so the filter row sits above the list.
    static_cast<QVBoxLayout *>(m_layout)->insertLayout(0, m_filterLayout);

    for (const char *h : kShopHeaders)
        m_columns << tr(h);
    // The id header stays untranslated.
    m_columns[0] = QStringLiteral("id");
    InsertColumns(&m_columns, m_widths);
    m_query = QString::fromUtf8(kShopsSelect);
    m_table = QStringLiteral("shops");

    // The filters were set up before the connects below, so none of those changes caused a reload;
    // this call is the first load.
    seerch(QString());
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);

    // Each filter change reloads the list; seerch ignores the string it is given.
    connect(m_group, SIGNAL(currentIndexChanged(QString)), this, SLOT(seerch(QString)));
    connect(m_state, SIGNAL(currentIndexChanged(QString)), this, SLOT(seerch(QString)));
    connect(m_search, &QLineEdit::textChanged, this, &QTabShops::seerch);
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) { Edit(i); });
    connect(m_view, &QNTableView::RClicked, this, &QTabShops::RightClickSlot);
    connect(m_view, &QNTableView::LMoveMouseInRow, this, &QTabShops::LMoveMouse);
}

QTabShops::~QTabShops()
{
    SHOPS_POST(MSG_DEBUG, "In destructor ~QTabShop");
}

// Fills a clause that starts with " WHERE", plus the matching positional values. For example, the
// group placeholder, state index 2 and search "Lviv" give the permitted-groups test, then "AND
// shops.block=1", then the two LIKE tests, with two identical values. Returning false leaves the
// list as it was.
bool QTabShops::buildFilter(QString *condition, QVariantList *values)
{
    if (m_group->currentIndex() <= 0) {
        *condition = " WHERE " + QTab::GetStrLstGroupFromPermis(m_user, "shops.group_shop", false);
    } else {
        // This lookup only confirms that the chosen name is a row of group_shop. The bound id is
        // the combo item's data, not the id found here. When there is no row, the method returns
        // false and nothing reloads.
        const QString sql = QStringLiteral("SELECT id FROM group_shop WHERE name=:name");
        QSqlQuery q(*m_db);
        if (!SqlRun::exec(q, sql, {m_group->currentText()})) {
            SHOPS_POST(MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
            return false;
        }
        if (!q.next())
            return false;
        *condition = " WHERE shops.group_shop=?";
        values->append(m_group->currentData().toUInt());
    }
    const int state = m_state->currentIndex();
    // state is 0 to 2, so the number pasted into the SQL is 0 or 1 and never user text.
    if (state > 0)
        *condition += " AND shops.block=" + QString::number(state - 1);
    const QString text = m_search->text();
    if (!text.isEmpty()) {
        *condition += " AND (shops.address LIKE ? or shops.name LIKE ?)";
        // Appended twice because the clause has two placeholders, bound in order.
        values->append(QTab::likeContains(text));
        values->append(QTab::likeContains(text));
    }
    return true;
}

// The same clause and the same values go to both the list select and the count.
void QTabShops::seerch(QString)
{
    QString condition;
    QVariantList values;
    if (!buildFilter(&condition, &values))
        return;
    loadList(m_query + condition, values, QString::fromUtf8(kShopsCount) + condition);
}

// The state colour of a shop that is not blocked: gateway off-line red,
// some equipment off-line yellow, else green.
void QTabShops::decorateRow(int row, const QSqlQuery &qr)
{
    // columnCount is 5, from the five headers, so values 5, 6 and 7 are block, onoff and the
    // off-line equipment count. A shop with no open gateway interval gets a NULL onoff, which
    // reads as 0 and so shows red. Only column 0 gets the colour.
    const int c = m_model->columnCount();
    // A blocked shop keeps the default background.
    if (qr.value(c).toBool())
        return;
    const int onoff = qr.value(c + 1).toInt();
    const int co = qr.value(c + 2).toInt();
    QColor colour;
    if (onoff == 0)
        colour = QColor(255, 0, 0, 255);
    else if (co != 0)
        colour = QColor(255, 255, 0, 255);
    else
        colour = QColor(0, 255, 0, 255);
    m_model->setData(m_model->index(row, 0), QBrush(colour), Qt::BackgroundRole);
}

void QTabShops::refreshSaved(const QString &id, const QModelIndex &index, bool isNew)
{
    // Passes a reload of the whole list to refreshRow as its fallback.
    refreshRow(QStringLiteral("shops.id"), id, index, isNew, [this]() { seerch(QString()); });
}

void QTabShops::Edit(QModelIndex index)
{
    openRecord(QStringLiteral("QTabShops::Edit"), index, false);
}

void QTabShops::Add()
{
    openRecord(QStringLiteral("QTabShops::Add"), QModelIndex(), true);
}

void QTabShops::openRecord(const QString &trace, const QModelIndex &index, bool isNew)
{
    recordDialog(
        trace, index, isNew, -1,
        [this](QString *id) {
            // Runs modally for this call only; the dialog shares the id string with the caller
            // through the pointer.
            QAddEdtShop dlg(this, m_user, m_db, id, m_receiver, dialogParent());
            return dlg.exec();
        },
        [this, isNew](const QString &id, const QModelIndex &row) { refreshSaved(id, row, isNew); });
}

// Without settings nothing starts. Column 3 is the gateway column; a click off any row passes an
// empty address. The launched program's messages come back as message events, with their level
// cast to QMessEvent's enum.
void QTabShops::RightClickSlot(QModelIndex const &modindex)
{
    if (!m_setting)
        return;
    QString address;
    if (modindex.isValid())
        address = m_model->index(modindex.row(), 3).data().toString();
    zuvtab::startProgram(m_setting->shopRMousPathPrg, m_setting->shopRMousParamPrg, address,
                         [this](int level, QString const &text) {
                             QMessEvent::post(m_receiver, ZUV_PLACE, text, QMessEvent::ecritical(level));
                         });
}

// Drags of 50 px or less are ignored. An id cell that is not a number emits nothing. Through the
// registry's connect, the signal reaches QTableBase::kass(id), which opens that shop's equipment.
void QTabShops::LMoveMouse(int coutpx, QModelIndex const &modindex)
{
    if (coutpx <= 50 || !modindex.isValid())
        return;
    bool ok = false;
    const uint id = m_model->index(modindex.row(), 0).data().toString().toUInt(&ok);
    if (ok)
        emit MoveMouseSignal(id);
}

// -------------------------------------------------------------- QAddEdtShop

QAddEdtShop::QAddEdtShop(QTabShops *tab, QLoadedUser *user, QSqlDatabase *db, QString *id, QObject *receiver,
                         QWidget *parent)
    : QRecordDialog(QStringLiteral("shops"), parent), ui(new Ui_QAddEdtShop), m_db(db), m_user(user), m_receiver(receiver), m_tab(tab), m_id(id)
{
    SHOPS_POST(MSG_DEBUG, "In constructor QAddEdtShop");
    ui->setupUi(this);
    // Column order matters: values 1 to 13 fill the form, and value 14 is the group id, used when
    // the stored group is not in the list.
    m_loadQuery = QStringLiteral(
        "SELECT shops.id, shops.address, shops.name, group_shop.name, day_update.name, "
        "shops.one_str_title,shops.two_str_title,shops.three_str_title,shops.four_str_title, "
        "shops.one_str_bottom,shops.two_str_bottom,shops.network_shop,shops.count_day_cycle, yesno.name, "
        "shops.group_shop "
        "FROM shops LEFT JOIN group_shop ON shops.group_shop=group_shop.id "
        "LEFT JOIN day_update ON shops.day_update=day_update.id LEFT JOIN yesno ON shops.block=yesno.id");

    // Field lengths from the server's schema.
    const struct { QLineEdit *edit; const char *column; } limits[] = {
        {ui->le_name, "name"},           {ui->le_title1, "one_str_title"},  {ui->le_title2, "two_str_title"},
        {ui->le_title3, "three_str_title"}, {ui->le_title4, "four_str_title"}, {ui->le_end1, "one_str_bottom"},
        {ui->le_end2, "two_str_bottom"},
    };
    // A length of 0 or less keeps the edit's default limit.
    for (const auto &l : limits) {
        const int len = QTab::GetMaxChar(m_db, m_receiver, "shops", l.column);
        if (len > 0)
            l.edit->setMaxLength(len);
    }
    // With this mask, an empty field's text is only the three dots, which gatewayValue turns into
    // NULL.
    ui->le_network->setInputMask("990.990.990.990");

    QTab::GetLstGroupShopFromPermis(m_db, m_user, m_receiver, false, ui->cb_group);

    // The placeholder comes first, with data 0. If it stays selected, its text is what the saves
    // look up by name in day_update, so that subquery finds no row unless one has that name.
    ui->cb_dayupdate->addItem(tr("День оновлення"), 0);
    {
        const QString sql = QStringLiteral("SELECT name,id FROM day_update ORDER BY id");
        QSqlQuery q(*m_db);
        if (!q.exec(sql)) {
            SHOPS_POST(MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Choices, sql, q.lastError()));
        } else {
            while (q.next())
                ui->cb_dayupdate->addItem(q.value(0).toString(), q.value(1));
        }
    }
    {
        const QString sql = QStringLiteral("SELECT name,id FROM yesno");
        QSqlQuery q(*m_db);
        if (!q.exec(sql)) {
            SHOPS_POST(MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Choices, sql, q.lastError()));
        } else {
            while (q.next())
                ui->cb_blok->addItem(q.value(0).toString(), q.value(1));
        }
        // The first yesno row is the default for a new shop.
        ui->cb_blok->setCurrentIndex(0);
    }

    // An empty id means a new record; any other id loads that row.
    if (m_id->isEmpty()) {
        setWindowTitle(tr("Додавання нового запису"));
    } else {
        const QString sql = m_loadQuery + " WHERE shops.id=:id";
        QSqlQuery q(*m_db);
        if (!SqlRun::exec(q, sql, {m_id->toUInt()})) {
            SHOPS_POST(MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Choices, sql, q.lastError()));
        } else if (q.next()) {
            ui->le_address->setText(q.value(1).toString());
            ui->le_name->setText(q.value(2).toString());
            // A shop of a group that is not offered keeps its group: the
            // stored group is shown (and saved) as it is.
            const QString group = q.value(3).toString();
            int gi = ui->cb_group->findText(group);
            if (gi < 0) {
                ui->cb_group->addItem(group, q.value(14).toUInt());
                gi = ui->cb_group->count() - 1;
            }
            ui->cb_group->setCurrentIndex(gi);
            const int di = ui->cb_dayupdate->findText(q.value(4).toString());
            if (di >= 0)
                ui->cb_dayupdate->setCurrentIndex(di);
            ui->le_title1->setText(q.value(5).toString());
            ui->le_title2->setText(q.value(6).toString());
            ui->le_title3->setText(q.value(7).toString());
            ui->le_title4->setText(q.value(8).toString());
            ui->le_end1->setText(q.value(9).toString());
            ui->le_end2->setText(q.value(10).toString());
            ui->le_network->setText(q.value(11).toString());
            ui->sp_day_cycle->setValue(q.value(12).toInt());
            const int bi = ui->cb_blok->findText(q.value(13).toString());
            if (bi >= 0)
                ui->cb_blok->setCurrentIndex(bi);
        }
        // The title carries the id even when loading failed.
        setWindowTitle(tr("Редагування запису №") + *m_id);
    }
    // Taken after loading, so change_day_cycle can give the shop back its own name when the cycle
    // returns to 1 or more. For a new record it is empty.
    m_nameAtOpen = ui->le_name->text();
    // Run once by hand to set the type combo from the loaded cycle. For cycles of 0 or less it
    // also overwrites the loaded name.
    change_day_cycle(ui->sp_day_cycle->value());

    // Below full permission the dialog is view-only; btok checks again.
    if (!m_user || m_user->permis[PERM_TAB_SHOPS] != PL_FULL)
        ui->bt_ok->setEnabled(false);

    connect(ui->bt_ok, &QPushButton::clicked, this, &QAddEdtShop::btok);
    connect(ui->bt_cancel, &QPushButton::clicked, this, &QAddEdtShop::btcancel);
    connect(ui->sp_day_cycle, QOverload<int>::of(&QSpinBox::valueChanged), this, &QAddEdtShop::change_day_cycle);
    connect(ui->cb_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QAddEdtShop::chang_type);
}

QAddEdtShop::~QAddEdtShop()
{
    delete ui;
}

void QAddEdtShop::chang_type(int index)
{
    // Maps the type index to a cycle: 0 gives -1, 1 gives 0 and 2 gives 1.
    ui->sp_day_cycle->setValue(index - 1);
}

// A cycle of 1 or more is type 2 and gets the name from opening back. A cycle of 0 is type 1,
// named "Склад". Below 0 is type 0, named "Офіс".
void QAddEdtShop::change_day_cycle(int value)
{
    int type;
    if (value >= 1) {
        ui->le_name->setText(m_nameAtOpen);
        type = 2;
    } else if (value == 0) {
        ui->le_name->setText(tr("Склад"));
        type = 1;
    } else {
        ui->le_name->setText(tr("Офіс"));
        type = 0;
    }
    // Without the disconnect, setting the combo would call chang_type and reset the spin box. For
    // example, a cycle of 5 gives type 2, which chang_type would turn back into 1.
    disconnect(ui->cb_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QAddEdtShop::chang_type);
    ui->cb_type->setCurrentIndex(type);
    connect(ui->cb_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QAddEdtShop::chang_type);
}

void QAddEdtShop::btok()
{
    SHOPS_POST(MSG_DEBUG, "QAddEdtShop::btok()");
    if (!m_user || m_user->permis[PERM_TAB_SHOPS] != PL_FULL) {
        SHOPS_POST(MSG_WARNING, tr("У доступі відмовлено!"));
        return;
    }
    // The insert or update runs only after earlierSaveSettled returns true. The dialog closes with
    // 1 only when the save succeeded; otherwise it stays open with its message.
    const bool ok = earlierSaveSettled(SqlRun::connectionOf(m_db), m_receiver, m_id)
                    && (m_id->isEmpty() ? NewRecord() : UpdateRecord());
    if (ok)
        done(1);
}

void QAddEdtShop::btcancel()
{
    SHOPS_POST(MSG_DEBUG, "QAddEdtShop::btcancel()");
    done(0);
}

QVariantList QAddEdtShop::fields() const
{
    // Thirteen values, in the order of the placeholders of both statements. Group, day update and
    // block go as display texts, and subqueries on the server turn them into ids.
    return {ui->le_address->text(),
            ui->le_name->text(),
            ui->cb_group->currentText(),
            ui->cb_dayupdate->currentText(),
            ui->le_title1->text(),
            ui->le_title2->text(),
            ui->le_title3->text(),
            ui->le_title4->text(),
            ui->le_end1->text(),
            ui->le_end2->text(),
            gatewayValue(ui->le_network->text()),
            ui->sp_day_cycle->value(),
            ui->cb_blok->currentText()};
}

// True only when the query ran and found no row; a failed query also stops the save.
bool QAddEdtShop::addressFree(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(*m_db);
    if (!SqlRun::exec(q, sql, binds)) {
        SHOPS_POST(MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
        return false;
    }
    if (q.next()) {
        SHOPS_POST(MSG_WARNING, tr("Адреса магазину вже існує в базі!"));
        return false;
    }
    return true;
}

bool QAddEdtShop::NewRecord()
{
    if (ui->le_address->text().isEmpty()) {
        SHOPS_POST(MSG_WARNING, tr("Адреса магазину не може бути пустою"));
        return false;
    }
    if (ui->cb_group->count() == 0) {
        // Nothing to choose: say where the list comes from.
        SHOPS_POST(MSG_WARNING, tr("Немає доступних груп магазинів. Створіть групу (Таблиці → Групи магазинів), "
                                   "позначте її у своїй групі прав доступу (Сервіс → Групи прав доступу), "
                                   "збережіть і відкрийте це вікно знову."));
        return false;
    }
    if (ui->cb_group->currentText().isEmpty()) {
        SHOPS_POST(MSG_WARNING, tr("Група магазину не може бути пустою"));
        return false;
    }
    // Checked before the insert, by exact address.
    if (!addressFree(QStringLiteral("SELECT id FROM shops WHERE address=:addr"), {ui->le_address->text()}))
        return false;
    const QString sql = QStringLiteral(
        "INSERT INTO shops(address,name,group_shop,day_update,one_str_title,two_str_title,three_str_title,"
        "four_str_title,one_str_bottom,two_str_bottom,network_shop,count_day_cycle,block) "
        "VALUES(:addr,:name,(SELECT id FROM group_shop WHERE name=:group),(SELECT id FROM day_update WHERE name=:day),"
        ":title1,:title2,:title3,:title4,:end1,:end2,:network,:day_cycle,(SELECT id FROM yesno WHERE name=:block))");
    // Unlike the update, the insert passes m_id to saveRow as well.
    return saveRow(*m_db, writeReport(), {sql, fields()}, m_id);
}

QDbTransaction::Report QAddEdtShop::writeReport() const
{
    // Save errors are posted to the main window as warnings, in the office form.
    return SqlRun::reporter(m_receiver, ZUV_PLACE, SqlRun::Form::Office, QMessEvent::MSG_WARNING);
}

// Skips NewRecord's group checks. The address check leaves out this shop's own id, so keeping the
// same address passes.
bool QAddEdtShop::UpdateRecord()
{
    if (ui->le_address->text().isEmpty()) {
        SHOPS_POST(MSG_WARNING, tr("Адреса магазину не може бути пустою"));
        return false;
    }
    const uint id = m_id->toUInt();
    if (!addressFree(QStringLiteral("SELECT id FROM shops WHERE address=:addr AND id<>:id"),
                     {ui->le_address->text(), id}))
        return false;
    const QString sql = QStringLiteral(
        "UPDATE shops SET address=:addr,name=:name,group_shop=(SELECT id FROM group_shop WHERE name=:group),"
        "day_update=(SELECT id FROM day_update WHERE name=:day),one_str_title=:title1,two_str_title=:title2,"
        "three_str_title=:title3,four_str_title=:title4,one_str_bottom=:end1,two_str_bottom=:end2,"
        "network_shop=:network,count_day_cycle=:count_day_cycle,block=(SELECT id FROM yesno WHERE name=:block) "
        "WHERE shops.id=:id");
    // The id is appended as the fourteenth value, for the :id at the end of the statement.
    return saveRow(*m_db, writeReport(), {sql, fields() << id});
}
