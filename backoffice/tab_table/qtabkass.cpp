/*
 * Shows a list of shop devices and provides a dialog that adds or edits one device. QTabKass
 * filters the list by a group combo, a shop combo and an address search, and builds one WHERE
 * clause with bound values that both the row query and the count query share. Changing the group
 * refills the shop combo before the list reloads. A double click or Add opens QAddEdtKass through
 * recordDialog and refreshes the saved row afterwards. The dialog fills its combos from yesno,
 * type_device and shops, loads the record when the id is not empty, proposes an IP prefix from the
 * shop's network, and checks uniqueness before it inserts or updates. On update it reads the
 * device's shop before the write and again inside the write's transaction, so it can report a
 * move.
 */
#include "tab_table/qtabkass.h"

#include <QBrush>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "qloadeduser.h"
#include "qdbtransaction.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qupdatebd.h"
#include "setting/setting.h"
#include "tab_table/qtabfilterload.h"
#include "ui_qaddedtkass.h"

// Both classes have an m_receiver member, so this macro posts to the right receiver in either
// class.
#define KASS_POST(level, text) ZUV_POST(m_receiver, level, (text))

namespace {

// One row per device: its state is the newest open interval, so two open
// intervals of one device neither double the row nor cut another off.
const char kKassSelect[] =
    "SELECT kassa.id,shops.address,kassa.advertising_str,kassa.ip_address,type_device.name, yesno.name,"
    "kassa.id_type,kassa.block,"
    "(SELECT o.onoff FROM onoffline o WHERE o.id_kass=kassa.id AND o.dt_end IS NULL "
    "ORDER BY o.dt_start DESC LIMIT 1) AS onoff "
    "FROM kassa LEFT JOIN shops ON kassa.id_shop=shops.id "
    "LEFT JOIN type_device ON kassa.id_type=type_device.id "
    "LEFT JOIN yesno ON kassa.block=yesno.id";

// This query joins tables the row query does not join. The filter appended to both queries names
// only kassa and shops columns, so the same condition fits either query.
const char kKassCount[] =
    "SELECT COUNT(*) FROM kassa LEFT JOIN shops ON kassa.id_shop=shops.id "
    "LEFT JOIN yesno AS yesno2 ON kassa.head_edit=yesno2.id LEFT JOIN yesno ON kassa.block=yesno.id";

// There are seven headers, one for each of the first seven select columns. The select's block and
// onoff columns lie past the model's columns, so decorateRow reads them at columnCount and
// columnCount+1.
const char *const kKassHeaders[] = {"id", "Адреса магазину", "Рекламний рядок", "IP адреса", "тип", "Блок", "id_t"};

// This caps how many path and parameter pairs a device type can index in startFor.
constexpr int kProgramEntries = 6;

} // namespace

// ----------------------------------------------------------------- QTabKass

QTabKass::QTabKass(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    KASS_POST(MSG_DEBUG, "In constructor QTabKass");
    const QFontMetrics fm(m_view->font());
    for (const char *h : kKassHeaders) {
        // The id columns keep their raw names, and every other header goes through tr.
        const QString text = (qstrcmp(h, "id") == 0 || qstrcmp(h, "id_t") == 0) ? QString::fromUtf8(h) : tr(h);
        m_columns << text;
        // Each column starts at the width of its header text plus 40 pixels of padding.
        m_widths << fm.horizontalAdvance(text) + 40;
    }
    // The id_t column gets zero width. It holds the device type that startFor reads from column 6.
    m_widths.last() = 0;
    InsertColumns(&m_columns, m_widths);

    m_search = new QLineEdit(this);
    m_group = new QComboBox(this);
    m_shop = new QComboBox(this);
    // This first entry has data 0 and stands for all groups the user's permissions allow.
    // GroupChange checks for data 0, and buildFilter checks for an index of 0 or less.
    m_group->addItem(tr("Група"), 0u);
    {
        const QString sql = "SELECT name,id FROM group_shop WHERE "
                            + QTab::GetStrLstGroupFromPermis(m_user, "id", false);
        QSqlQuery q(*m_db);
        if (!q.exec(sql)) {
            KASS_POST(MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
        } else {
            while (q.next())
                m_group->addItem(q.value(0).toString(), q.value(1).toUInt());
        }
    }
    m_filterLayout = new QHBoxLayout;
    m_filterLayout->addWidget(m_search);
    m_filterLayout->addWidget(m_group);
    m_filterLayout->addWidget(m_shop);
    // The filter row is inserted at index 0, so it sits above the table view in the vertical
    // layout.
    static_cast<QVBoxLayout *>(m_layout)->insertLayout(0, m_filterLayout);

    m_table = QStringLiteral("kassa");
    // This is the base select with no condition. seerch appends the filter to it, and openRecord
    // passes it to the dialog.
    m_query = QString::fromUtf8(kKassSelect);

    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) { Edit(i); });
    // These string-based connections use the QString overload of currentIndexChanged. GroupChange
    // disconnects and reconnects the shop connection with this exact signature.
    connect(m_group, SIGNAL(currentIndexChanged(QString)), this, SLOT(GroupChange(QString)));
    connect(m_search, &QLineEdit::textChanged, this, &QTabKass::seerch);
    connect(m_shop, SIGNAL(currentIndexChanged(QString)), this, SLOT(seerch(QString)));
    connect(m_view, &QNTableView::RClicked, this, &QTabKass::RightClickSlot);
    connect(m_view, &QNTableView::LMoveMouseInRow, this, &QTabKass::LMoveMouse);
}

QTabKass::~QTabKass() = default;

unsigned int QTabKass::currentShop() const
{
    // Returns 0 for the "Магазин" entry and also when nothing is selected, because an invalid
    // QVariant converts to 0.
    return m_shop->currentData().toUInt();
}

void QTabKass::LoadData(unsigned int idShop)
{
    // Refills the shops for the current group and reloads. When a shop id is given, the group is
    // reset to all groups and the shop is selected, and that selection change runs the search. If
    // the shop is not listed, findData returns -1 and the shop selection is cleared.
    GroupChange(QString());
    if (idShop == 0)
        return;
    m_group->setCurrentIndex(0);
    m_shop->setCurrentIndex(m_shop->findData(idShop));
}

void QTabKass::GroupChange(QString)
{
    // The shop combo is cut off from seerch while it is being refilled, so clear() and each
    // addItem do not start a search. One search runs at the end instead.
    disconnect(m_shop, SIGNAL(currentIndexChanged(QString)), this, SLOT(seerch(QString)));
    KASS_POST(MSG_DEBUG, "kassa GroupChange");
    m_shop->clear();
    m_shop->addItem(tr("Магазин"), 0u);
    const uint group = m_group->currentData().toUInt();
    QString sql = QStringLiteral("SELECT shops.address ,shops.id FROM shops WHERE ");
    QVariantList binds;
    // Data 0 means every permitted group, expressed as a permission clause. Any other group is
    // bound as a parameter.
    if (group == 0) {
        sql += QTab::GetStrLstGroupFromPermis(m_user, "shops.group_shop", false);
    } else {
        sql += QStringLiteral("shops.group_shop=?");
        binds << group;
    }
    QSqlQuery q(*m_db);
    if (!SqlRun::exec(q, sql, binds)) {
        KASS_POST(MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
    } else {
        while (q.next())
            m_shop->addItem(q.value(0).toString(), q.value(1).toUInt());
    }
    connect(m_shop, SIGNAL(currentIndexChanged(QString)), this, SLOT(seerch(QString)));
    seerch(QString());
}

void QTabKass::buildFilter(QString *condition, QVariantList *values) const
{
    // A chosen shop overrides the group. For example, shop 12 with the search text "Main" gives "
    // WHERE kassa.id_shop=? AND shops.address LIKE ?" with the values [12, likeContains("Main")].
    const uint shop = currentShop();
    if (shop != 0) {
        *condition = QStringLiteral(" WHERE kassa.id_shop=?");
        values->append(shop);
    } else if (m_group->currentIndex() <= 0) {
        *condition = " WHERE " + QTab::GetStrLstGroupFromPermis(m_user, "shops.group_shop", false);
    } else {
        *condition = QStringLiteral(" WHERE shops.group_shop=?");
        values->append(m_group->currentData().toUInt());
    }
    if (!m_search->text().isEmpty()) {
        *condition += QStringLiteral(" AND shops.address LIKE ?");
        values->append(QTab::likeContains(m_search->text()));
    }
}

void QTabKass::seerch(QString)
{
    KASS_POST(MSG_DEBUG, "kassa search");
    QString condition;
    QVariantList values;
    buildFilter(&condition, &values);
    // Passing the same condition and values to both queries keeps the row count consistent with
    // the rows shown.
    loadList(m_query + condition, values, QString::fromUtf8(kKassCount) + condition);
}

// A device that is not blocked: green when on-line, else red.
void QTabKass::decorateRow(int row, const QSqlQuery &qr)
{
    // The model has seven columns, so value(7) is kassa.block and value(8) is the onoff subquery.
    // Blocked devices keep the default background.
    const int c = m_model->columnCount();
    if (qr.value(c).toBool())
        return;
    // A NULL onoff, meaning no open interval, converts to 0 and shows red. For example, block 0
    // with onoff 1 colours column 0 green.
    const QColor colour = qr.value(c + 1).toInt() != 0 ? QColor(0, 255, 0, 255) : QColor(255, 0, 0, 255);
    m_model->setData(m_model->index(row, 0), QBrush(colour), Qt::BackgroundRole);
}

void QTabKass::refreshSaved(const QString &id, const QModelIndex &index, bool isNew)
{
    // The row is refreshed by kassa.id. A full reload with the current filter is handed over as
    // the callback that refreshRow may run.
    refreshRow(QStringLiteral("kassa.id"), id, index, isNew, [this]() { seerch(QString()); });
}

void QTabKass::Edit(QModelIndex index)
{
    openRecord(index, false);
}

void QTabKass::Add()
{
    openRecord(QModelIndex(), true);
}

void QTabKass::openRecord(const QModelIndex &index, bool isNew)
{
    // The first callback runs the dialog modally and returns its result. The second callback
    // refreshes the saved row.
    recordDialog(
        QString(), index, isNew, -1,
        [this](QString *id) {
            // The filter's current shop is passed so that a new record opens on that shop.
            QAddEdtKass dlg(this, m_db, id, m_query, m_receiver, dialogParent(), currentShop());
            return dlg.exec();
        },
        [this, isNew](const QString &id, const QModelIndex &row) { refreshSaved(id, row, isNew); });
}

void QTabKass::startFor(const QStringList &paths, const QStringList &params, const QModelIndex &index)
{
    // Without a valid index, the type is 0 and the address is empty. A NULL id_type reads as an
    // empty string, which toInt turns into 0.
    int type = 0;
    QString address;
    if (index.isValid()) {
        type = m_model->index(index.row(), 6).data().toString().toInt();
        address = m_model->index(index.row(), 3).data().toString();
    }
    // The device type indexes the configured programs. For example, 4 paths and 6 params give 4
    // entries, so type 5 starts nothing.
    const int entries = qMin(kProgramEntries, qMin(paths.size(), params.size()));
    if (type < 0 || type >= entries)
        return;
    // The row's IP address, from column 3, is passed to the program. Launch errors are posted at
    // their own level.
    zuvtab::startProgram(paths.at(type), params.at(type), address, [this](int level, const QString &text) {
        QMessEvent::post(m_receiver, ZUV_PLACE, text, QMessEvent::ecritical(level));
    });
}

void QTabKass::RightClickSlot(QModelIndex const &modindex)
{
    if (m_setting)
        startFor(m_setting->kassRMousPathPrg, m_setting->kassRMousParamPrg, modindex);
}

void QTabKass::LMoveMouse(int coutpx, QModelIndex const &modindex)
{
    // Only a drag of 50 pixels or more starts a program.
    if (coutpx < 50 || !m_setting)
        return;
    startFor(m_setting->kassLMoveMousPathPrg, m_setting->kassLMoveMousParamPrg, modindex);
}

// -------------------------------------------------------------- QAddEdtKass

QAddEdtKass::QAddEdtKass(QTabKass *tab, QSqlDatabase *db, QString *id, QString &select, QObject *receiver,
                         QWidget *parent, unsigned int idShop)
    : QRecordDialog(QStringLiteral("kassa"), parent), ui(new Ui_QAddEdtKass), m_tab(tab), m_select(select), m_db(db), m_id(id),
      m_receiver(receiver), m_ipEdited(false), m_hint(new QPalette)
{
    ui->setupUi(this);
    // This grey-text palette marks an IP address that was proposed and has not been edited by the
    // user.
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        m_hint->setColor(QPalette::ColorGroup(g), QPalette::Text, Qt::gray);
    // Without a tab or user, no groups are offered and OK is disabled below.
    QLoadedUser *user = m_tab ? m_tab->user() : nullptr;

    const struct { QLineEdit *edit; const char *column; } limits[] = {
        {ui->le_advertising, "advertising_str"}, {ui->le_marka, "marka"}, {ui->le_model, "model"},
        {ui->le_number, "number"},               {ui->le_info, "info_block"},
    };
    for (const auto &l : limits) {
        // Each field's maximum length comes from its column size. A length of 0 or less leaves the
        // field's default limit.
        const int len = QTab::GetMaxChar(m_db, m_receiver, "kassa", l.column);
        if (len > 0)
            l.edit->setMaxLength(len);
    }
    // Only three digits are accepted, and shorter entries are padded by cashdriveCode.
    ui->le_cashdrive->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{3}")), ui->le_cashdrive));
    ui->le_ip->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral(
            "((?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?))(?![\\d])")),
        ui->le_ip));

    if (user)
        QTab::GetLstGroupShopFromPermis(m_db, user, m_receiver, false, ui->cb_group);
    if (ui->cb_group->count() > 0)
        ui->cb_group->setCurrentIndex(0);

    {
        const QString sql = QStringLiteral("SELECT name,id FROM yesno");
        QSqlQuery q(*m_db);
        if (!q.exec(sql)) {
            KASS_POST(MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
        } else {
            while (q.next()) {
                ui->cb_block->addItem(q.value(0).toString(), q.value(1).toInt());
                ui->cb_head_edit->addItem(q.value(0).toString(), q.value(1).toInt());
            }
            // Head_edit defaults to the yesno row with id 0. If there is no such row, findData
            // returns -1 and nothing is selected.
            ui->cb_head_edit->setCurrentIndex(ui->cb_head_edit->findData(0));
        }
        ui->cb_block->setCurrentIndex(0);
    }
    // Type 0 ("інше") is written as a NULL id_type by fields().
    ui->cb_type_dev->addItem(tr("інше"), 0u);
    {
        const QString sql = QStringLiteral("SELECT name,id FROM type_device");
        QSqlQuery q(*m_db);
        if (!q.exec(sql)) {
            KASS_POST(MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
        } else {
            while (q.next())
                ui->cb_type_dev->addItem(q.value(0).toString(), q.value(1).toUInt());
        }
        ui->cb_type_dev->setCurrentIndex(0);
    }

    // An empty id means a new record. With no shop given, the shops of the first group are listed.
    if (m_id->isEmpty()) {
        if (idShop == 0) {
            selgroup(QString());
        } else {
            const QString sql = QStringLiteral(
                "SELECT shops.group_shop,shops.network_shop FROM shops LEFT JOIN kassa ON kassa.id_shop=shops.id "
                "WHERE shops.id=? LIMIT 1");
            QSqlQuery q(*m_db);
            if (!SqlRun::exec(q, sql, {idShop})) {
                KASS_POST(MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
                // If the shop cannot be read, OK is disabled, so the dialog cannot save against an
                // unknown shop.
                ui->bt_ok->setEnabled(false);
            } else if (q.next()) {
                const int gi = ui->cb_group->findData(q.value(0).toUInt());
                if (gi >= 0)
                    ui->cb_group->setCurrentIndex(gi);
                selgroup(QString());
                const int si = ui->cb_shop->findData(idShop);
                if (si >= 0)
                    ui->cb_shop->setCurrentIndex(si);
                // The shop's network_shop value is the gateway from which the IP prefix is
                // proposed.
                proposeAddress(q.value(1).toString());
            }
        }
        setWindowTitle(tr("Додавання нового запису"));
    } else {
        const QString sql = QStringLiteral(
            "SELECT kassa.id,shops.address,kassa.advertising_str,kassa.cashdrive_code,yesno.name,group_shop.name,"
            "yesno2.name,kassa.ip_address,kassa.id_type, kassa.info_block, kassa.marka, kassa.model, kassa.number, "
            "shops.network_shop, shops.group_shop, kassa.id_shop "
            "FROM kassa LEFT JOIN shops ON kassa.id_shop=shops.id LEFT JOIN yesno ON kassa.block=yesno.id "
            "LEFT JOIN yesno AS yesno2 ON kassa.head_edit=yesno2.id "
            "LEFT JOIN group_shop ON group_shop.id=shops.group_shop WHERE kassa.id=?");
        QSqlQuery q(*m_db);
        if (!SqlRun::exec(q, sql, {m_id->toUInt()})) {
            KASS_POST(MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
            ui->bt_ok->setEnabled(false);
        } else if (q.next()) {
            // The stored group, shop and address are kept so that selgroup can still offer the
            // device's own shop.
            m_storedGroup = q.value(14).toUInt();
            m_storedShop = q.value(15).toUInt();
            m_storedAddress = q.value(1).toString();
            int gi = ui->cb_group->findData(m_storedGroup);
            if (gi < 0) {
                // A group the user is not offered: show it, and only the
                // device's own shop in it, so that a save keeps the shop.
                m_groupKept = true;
                ui->cb_group->addItem(q.value(5).toString(), m_storedGroup);
                gi = ui->cb_group->count() - 1;
            }
            ui->cb_group->setCurrentIndex(gi);
            selgroup(QString());
            ui->cb_shop->setCurrentIndex(ui->cb_shop->findData(m_storedShop));
            ui->le_advertising->setText(q.value(2).toString());
            ui->le_cashdrive->setText(q.value(3).toString());
            // Block and head_edit are matched by text, because the query returns yesno.name rather
            // than the id.
            const int bi = ui->cb_block->findText(q.value(4).toString());
            if (bi >= 0)
                ui->cb_block->setCurrentIndex(bi);
            const int hi = ui->cb_head_edit->findText(q.value(6).toString());
            if (hi >= 0)
                ui->cb_head_edit->setCurrentIndex(hi);
            ui->le_ip->setText(q.value(7).toString());
            const int ti = ui->cb_type_dev->findData(q.value(8).toUInt());
            if (ti >= 0)
                ui->cb_type_dev->setCurrentIndex(ti);
            ui->le_info->setText(q.value(9).toString());
            ui->le_marka->setText(q.value(10).toString());
            ui->le_model->setText(q.value(11).toString());
            ui->le_number->setText(q.value(12).toString());
            // A stored IP counts as edited, so btok keeps it. An empty IP gets a proposal and
            // stays unedited. The textChanged connection is made only later, so these setText
            // calls do not set the flag.
            m_ipEdited = true;
            if (ui->le_ip->text().isEmpty()) {
                proposeAddress(q.value(13).toString());
                m_ipEdited = false;
            }
        }
        setWindowTitle(tr("Редагування запису №") + *m_id);
    }

    connect(ui->bt_ok, &QPushButton::clicked, this, &QAddEdtKass::btok);
    connect(ui->bt_cancel, &QPushButton::clicked, this, &QAddEdtKass::btcancel);
    // This is connected after the initial fill, so the constructor's own selgroup calls are not
    // repeated by the signal.
    connect(ui->cb_group, SIGNAL(currentIndexChanged(QString)), this, SLOT(selgroup(QString)));
    connect(ui->le_ip, &QLineEdit::textChanged, this, &QAddEdtKass::ip_change);
    ui->le_ip->installEventFilter(this);
    // OK stays disabled without full permission on this tab, and btok checks the permission again.
    if (!user || user->permis[PERM_TAB_KASS] != PL_FULL)
        ui->bt_ok->setEnabled(false);
}

QAddEdtKass::~QAddEdtKass()
{
    // The dialog owns ui and m_hint and deletes both here.
    delete ui;
    delete m_hint;
}

void QAddEdtKass::proposeAddress(const QString &gateway)
{
    QStringList parts = gateway.split('.');
    if (parts.size() != 4) {
        KASS_POST(MSG_WARNING, tr("Не коректна ip адреса шлюзу;"));
        return;
    }
    parts.removeLast();
    ui->le_ip->setText(parts.join('.') + '.');
    ui->le_ip->setPalette(*m_hint);
}

void QAddEdtKass::ip_change(QString)
{
    // Any text change after the constructor marks the IP as the user's own.
    m_ipEdited = true;
}

bool QAddEdtKass::eventFilter(QObject *obj, QEvent *ev)
{
    // Focus in shows normal colours for typing. Focus out greys the field again only while it
    // still holds the untouched proposal.
    if (obj == ui->le_ip) {
        if (ev->type() == QEvent::FocusIn)
            ui->le_ip->setPalette(QPalette());
        else if (ev->type() == QEvent::FocusOut && !m_ipEdited)
            ui->le_ip->setPalette(*m_hint);
    }
    // The event is passed on to the base filter, so the line edit still handles focus normally.
    return QDialog::eventFilter(obj, ev);
}

void QAddEdtKass::selgroup(QString)
{
    // The current data is invalid when the group combo is empty.
    if (!ui->cb_group->currentData().isValid()) {
        KASS_POST(MSG_WARNING, tr("Не має доступних груп!"));
        return;
    }
    const uint group = ui->cb_group->currentData().toUInt();
    // This is true only when an existing record with a shop has its own group selected.
    const bool storedGroup = !m_id->isEmpty() && m_storedShop != 0 && group == m_storedGroup;
    // For a group the user is not offered, only the stored shop is listed. Other shops of that
    // group stay hidden.
    if (m_groupKept && storedGroup) {
        ui->cb_shop->clear();
        ui->cb_shop->addItem(m_storedAddress, m_storedShop);
        return;
    }
    // Only shops with a positive count_day_cycle are offered.
    const QString sql = QStringLiteral("SELECT address,id FROM shops WHERE count_day_cycle>0 AND group_shop=?");
    QSqlQuery q(*m_db);
    if (!SqlRun::exec(q, sql, {group})) {
        KASS_POST(MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
        // If the query fails, the previous shop list is left in place.
        return;
    }
    ui->cb_shop->clear();
    while (q.next())
        ui->cb_shop->addItem(q.value(0).toString(), q.value(1).toUInt());
    // The device's own shop stays choosable in its group even when it is no
    // longer a shop proper, so that an edit never moves it silently.
    if (storedGroup && ui->cb_shop->findData(m_storedShop) < 0)
        ui->cb_shop->addItem(m_storedAddress, m_storedShop);
}

QString QAddEdtKass::cashdriveCode() const
{
    // For example, "5" becomes "005" and an empty field becomes "000". The save paths treat "000"
    // as no code and skip its uniqueness check.
    return ui->le_cashdrive->text().rightJustified(3, '0');
}

void QAddEdtKass::btok()
{
    KASS_POST(MSG_DEBUG, "QAddEdtKass::btok()");
    QLoadedUser *user = m_tab ? m_tab->user() : nullptr;
    // The permission is checked again at save time, independent of the OK button's state.
    if (!user || user->permis[PERM_TAB_KASS] != PL_FULL) {
        KASS_POST(MSG_WARNING, tr("У доступі відмовлено!"));
        return;
    }
    if (ui->le_advertising->text().isEmpty()) {
        KASS_POST(MSG_WARNING, tr("Рекламний рядок ідентифікації каси не може бути порожній!"));
        return;
    }
    // The shop's text is what the SQL resolves to id_shop, through a subquery on the address.
    if (ui->cb_shop->currentText().isEmpty()) {
        KASS_POST(MSG_WARNING, tr("Адреса магазину не може бути порожня!"));
        return;
    }
    // A proposal the user never touched is not an address.
    if (!m_ipEdited)
        ui->le_ip->clear();
    // The insert or update runs only after earlierSaveSettled succeeds. The dialog closes only on
    // success and otherwise stays open with its input.
    const bool ok = earlierSaveSettled(SqlRun::connectionOf(m_db), m_receiver, m_id)
                    && (m_id->isEmpty() ? NewRecord() : UpdateRecord());
    if (ok)
        done(1);
}

void QAddEdtKass::btcancel()
{
    KASS_POST(MSG_DEBUG, "QAddEdtKass::btcancel()");
    done(0);
}

bool QAddEdtKass::checkUnique(const QString &sql, QVariantList values, const QString &message)
{
    // The record's id is appended as the last value, matching the trailing "id<>:id" in the update
    // checks. A new record appends nothing.
    if (!m_id->isEmpty())
        values << m_id->toUInt();
    QSqlQuery q(*m_db);
    if (!SqlRun::exec(q, sql, values)) {
        KASS_POST(MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
        return false;
    }
    // Any returned row counts as a duplicate and refuses the save.
    if (q.next()) {
        KASS_POST(MSG_WARNING, message);
        return false;
    }
    return true;
}

QVariantList QAddEdtKass::fields() const
{
    const QString ip = ui->le_ip->text();
    const uint type = ui->cb_type_dev->currentData().toUInt();
    // The order follows the placeholders: shop address, advertising, code, head_edit name, block
    // name, info, marka, model, number, ip and type. An empty IP and type 0 become NULL values of
    // their column types.
    return {ui->cb_shop->currentText(),
            ui->le_advertising->text(),
            cashdriveCode(),
            ui->cb_head_edit->currentText(),
            ui->cb_block->currentText(),
            ui->le_info->text(),
            ui->le_marka->text(),
            ui->le_model->text(),
            ui->le_number->text(),
            ip.isEmpty() ? QVariant(QVariant::String) : QVariant(ip),
            type == 0 ? QVariant(QVariant::UInt) : QVariant(type)};
}

bool QAddEdtKass::NewRecord()
{
    // The advertising string must be unique within the shop that the address resolves to.
    if (!checkUnique(QStringLiteral("SELECT id FROM kassa WHERE id_shop=(SELECT id FROM shops WHERE address=:shop) "
                                    "AND advertising_str=:adver"),
                     {ui->cb_shop->currentText(), ui->le_advertising->text()},
                     tr("Рекламний рядок ідентифікації каси повинен бути унікальним в межах одного магазину!")))
        return false;
    const QString code = cashdriveCode();
    // The code "000" is never checked, so many devices may share it.
    if (code != QLatin1String("000")
        && !checkUnique(QStringLiteral("SELECT id FROM kassa WHERE cashdrive_code=:cashdriv"), {code},
                        tr("Код CashDrive повинен бути унікальним!")))
        return false;

    const QString sql = QStringLiteral(
        "INSERT INTO kassa(id_shop,advertising_str,cashdrive_code,head_edit,block,info_block,marka,model,number,"
        "ip_address,id_type) VALUES((SELECT id FROM shops WHERE address=:shop),:adver,:cashdriv,"
        "(SELECT id FROM yesno WHERE name=:head_edit),(SELECT id FROM yesno WHERE name=:block),:info_block,:marka,"
        ":model,:number,:ip_address,:id_type)");
    return saveRow(*m_db, writeReport(), {sql, fields()}, m_id);
}

QDbTransaction::Report QAddEdtKass::writeReport() const
{
    // Write failures are posted as warnings in the Office form.
    return SqlRun::reporter(m_receiver, ZUV_PLACE, SqlRun::Form::Office, QMessEvent::MSG_WARNING);
}

bool QAddEdtKass::UpdateRecord()
{
    if (!checkUnique(QStringLiteral("SELECT id FROM kassa WHERE id_shop=(SELECT id FROM shops WHERE address=:shop) "
                                    "AND advertising_str=:adver AND id<>:id"),
                     {ui->cb_shop->currentText(), ui->le_advertising->text()},
                     tr("Рекламний рядок ідентифікації каси повинен бути унікальним в межах одного магазину!")))
        return false;
    const QString code = cashdriveCode();
    if (code != QLatin1String("000")
        && !checkUnique(QStringLiteral("SELECT id FROM kassa WHERE cashdrive_code=:cashdriv AND id<>:id"),
                        {code}, tr("Код CashDrive повинен бути унікальним!")))
        return false;

    // The shop before and after the write: a move is told as what the
    // server holds.
    StoredShop before;
    // The shop before the write is read outside the transaction. If this read fails, the save
    // stops before anything is written.
    if (!readShop(&before))
        return false;
    const QString sql = QStringLiteral(
        "UPDATE kassa SET id_shop=(SELECT id FROM shops WHERE address=:addr),advertising_str=:adver,"
        "cashdrive_code=:cashdr,head_edit=(SELECT id FROM yesno WHERE name=:head_edit),"
        "block=(SELECT id FROM yesno WHERE name=:block),info_block=:info_block,marka=:marka,model=:model,"
        "number=:number,ip_address=:ip_address,id_type=:id_type WHERE kassa.id=:id");
    StoredShop after;
    auto settled = QDbTransaction::Settled::Absent;
    // The update and the second shop read run in the same transaction. The save stands only when
    // that transaction is committed.
    const bool stands = saveWrite(*m_db, [&](QString *) {
        // What the write leaves is read inside it: once it stands, it is that.
        settled = QDbTransaction::writeOnce(*m_db, writeReport(), [&](QDbTransaction &tx) {
            return tx.runReported({sql, fields() << m_id->toUInt()}) && readShop(&after);
        });
        return settled == QDbTransaction::Settled::Committed;
    });
    const QString wanted = ui->cb_shop->currentText();
    // A move is judged by comparing the wanted address with the address the server held before the
    // write.
    const bool moving = before.id != 0 && wanted != before.address;
    if (stands) {
        // The move warning uses the shop read inside the committed write, and is shown only when
        // both ids are non-zero and differ.
        if (before.id != 0 && after.id != 0 && after.id != before.id)
            KASS_POST(MSG_WARNING,
                      tr("Касу №%1 «%2» перенесено з магазину «%3» в магазин «%4».\n"
                         "Каса перейде в новий магазин з наступної зміни: відкриту зміну вона до Z-звіту веде "
                         "в магазині «%3».")
                          .arg(*m_id, ui->le_advertising->text(), before.address, after.address));
        return true;
    }
    // A failed save that was not a move returns false without an extra message, leaving the report
    // to writeReport.
    if (!moving)
        return false;
    // Absent means nothing was written, so the device stays put. Any other settled state leaves
    // the outcome unknown, and the user is told to check before saving again.
    if (settled == QDbTransaction::Settled::Absent)
        KASS_POST(MSG_WARNING, tr("Касу №%1 «%2» не перенесено: вона лишається в магазині «%3».")
                                   .arg(*m_id, ui->le_advertising->text(), before.address));
    else
        KASS_POST(MSG_WARNING,
                  tr("Чи перенесено касу №%1 «%2» в магазин «%3», ще не відомо. Коли сервер відповідатиме, "
                     "перегляньте магазин каси в списку кас, перш ніж зберігати її знову.")
                      .arg(*m_id, ui->le_advertising->text(), wanted));
    return false;
}

bool QAddEdtKass::readShop(StoredShop *shop)
{
    const QString sql = QStringLiteral(
        "SELECT kassa.id_shop,shops.address FROM kassa LEFT JOIN shops ON shops.id=kassa.id_shop WHERE kassa.id=?");
    QSqlQuery q(*m_db);
    if (!SqlRun::exec(q, sql, {m_id->toUInt()})) {
        KASS_POST(MSG_WARNING, SqlRun::errorText(SqlRun::Form::Office, sql, q.lastError()));
        return false;
    }
    *shop = StoredShop();
    if (q.next()) {
        shop->id = q.value(0).toUInt();
        shop->address = q.value(1).toString();
    }
    return true;
}
