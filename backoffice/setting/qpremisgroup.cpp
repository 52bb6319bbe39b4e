/*
 * Keeps the permission-group page in step with the database. It fills three editors once:
 * shop-group check boxes, a shop tree grouped by shop group, and a level combo for each catalogue
 * permission. For the group chosen in cb_group, it resets all three to defaults and ticks what
 * lst_shops_transmit, lst_group and lst_permis hold for that group's id. Saving deletes those
 * three lists for the group and inserts the ticked rows again in one transaction, then stamps
 * data_update; adding writes a group_premission row and follows its outcome through SettledShow.
 * m_away and m_noted mark a group list that may differ from the server; followServer hands that to
 * the ServerWatch, whose answers read the list again quietly, as the next add or save does.
 */
#include "setting/qpremisgroup.h"
#include "ui_qpremisgroup.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeWidgetItemIterator>
#include <functional>

#include "permissions.h"
#include "qdbtransaction.h"
#include "qgroupedtree.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qtab.h"
#include "serverwatch.h"
#include "settledshow.h"

QId::~QId() = default;

namespace {

// The table whose writes the page tells apart.
const char kGroups[] = "group_premission";

// The id widget of a row, in column 2, which loadlstgroup and loadotherperm set to width 0. Every
// column-2 widget these lists create is a QId; a row without one gives null, and each caller
// checks for that.
QId *idOf(QTableWidget &table, int row)
{
    return static_cast<QId *>(table.cellWidget(row, 2));
}

// The check box of a shop-group row.
QCheckBox *checkOf(QTableWidget &table, int row)
{
    return qobject_cast<QCheckBox *>(table.cellWidget(row, 0));
}

// The code treats the combo's current index as the stored permission level. Index 0 shows the
// PL_FORBIDDEN text, 1 the PL_FULL text and 2, on three-level permissions only, the PL_VIEW_ONLY
// text.
QComboBox *levelOf(QTableWidget &table, int row)
{
    return qobject_cast<QComboBox *>(table.cellWidget(row, 1));
}

} // namespace

QPremisGroup::QPremisGroup(QSqlDatabase *db, const QLoadedUser *user, QObject *receiver, QWidget *parent)
    : QWidget(parent), ui(new Ui::QPremisGroup), m_db(db), m_user(user), m_receiver(receiver), m_parent(parent)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QPremisGroup");
    ui->setupUi(this);
    m_watch = new ServerWatch(m_db, this);
    // The watch's answer reads the list quietly, so a server outage that was already reported is
    // not reported again for each retry.
    connect(m_watch, &ServerWatch::answers, this, [this] { readGroupsAgain(true); });

    loadGroups(false);
    // The new group's name can be no longer than the name column of group_premission allows.
    ui->le_new_group->setMaxLength(QTab::GetMaxChar(m_db, m_receiver, "group_premission", "name"));

    loadlstshop(*ui->trw_perm_shop);
    loadlstgroup(*ui->tw_perm_group);
    loadotherperm(*ui->tw_other_perm);
    setrowotherpermdef(*ui->tw_other_perm);

    connect(ui->pb_add, &QPushButton::clicked, this, &QPremisGroup::add);
    connect(ui->pb_del, &QPushButton::clicked, this, &QPremisGroup::del);
    connect(ui->pb_save, &QPushButton::clicked, this, &QPremisGroup::save);
    connect(ui->cb_group, &QComboBox::currentTextChanged, this, &QPremisGroup::changeGroupPerm);
    connect(ui->trw_perm_shop, &QTreeWidget::itemChanged, this, &QPremisGroup::chekTranShop);

    // cb_group was filled before its signal was connected, so the first group's rights are loaded
    // here by hand.
    changeGroupPerm(ui->cb_group->currentText());
}

QPremisGroup::~QPremisGroup()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In destructor QPremisGroup");
    delete ui;
}

bool QPremisGroup::loadGroups(bool quiet)
{
    const QString groups = QStringLiteral("SELECT name FROM group_premission");
    QSqlQuery q(*m_db);
    if (!q.exec(groups)) {
        // m_away records whether the failure means the server is away. A quiet call stays silent
        // only while that holds, so any other error is always shown.
        m_away = ServerWatch::isAway(q.lastError());
        if (!quiet || !m_away)
            ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Office, groups, q.lastError()));
        followServer();
        return false;
    }
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    QComboBox *box = ui->cb_group;
    const QString shown = box->currentText();
    // Signals are blocked so that clearing and refilling the combo does not reload rights. If the
    // shown group is gone, the combo falls to its first item without changeGroupPerm running;
    // readGroupsAgain deals with that case.
    const bool blocked = box->blockSignals(true);
    box->clear();
    box->addItems(names);
    if (names.contains(shown))
        box->setCurrentText(shown);
    box->blockSignals(blocked);
    // A successful read clears both flags: the list now matches the server, so a group added with
    // an unknown outcome is now either listed or not.
    m_away = m_noted = false;
    followServer();
    return true;
}

bool QPremisGroup::readGroupsAgain(bool quiet)
{
    // Earlier adds whose outcome is still unsettled are taken up and told first, so the list read
    // below already reflects them.
    SettledShow::tellEarlier(QDbTransaction::settleList(*m_db, QString::fromLatin1(kGroups)), m_receiver);
    const QString shown = ui->cb_group->currentText();
    if (!loadGroups(quiet))
        return false;
    QComboBox *box = ui->cb_group;
    // Either nothing was shown or the same group is still listed, so its ticks stay as they are.
    if (shown.isEmpty() || box->currentText() == shown)
        return true;
    // The group shown is not on the server: its ticks have nowhere to go.
    const bool blocked = box->blockSignals(true);
    // Falls back to the group shown before the last add, and to index 0 when that one is gone too.
    // For example, m_beforeAdd at index 2 gives 2, while findText's -1 becomes 0. Signals stay
    // blocked so that the rights load once, below.
    box->setCurrentIndex(qMax(0, box->findText(m_beforeAdd)));
    box->blockSignals(blocked);
    ZUV_POST(m_receiver, MSG_WARNING,
             tr("Групи «%1» на сервері немає: її не додано. Показано групу «%2».").arg(shown, box->currentText()));
    changeGroupPerm(box->currentText());
    return false;
}

void QPremisGroup::followServer()
{
    // Passes whether the group list may differ from the server: either its read failed while the
    // server was away, or a group is shown whose add is not known.
    m_watch->follow(m_away || m_noted);
}

bool QPremisGroup::currentBeforeStep()
{
    // Fast path: the last read succeeded, no group carries the note, and no write to
    // group_premission is reported unsettled.
    if (!m_away && !m_noted && !QDbTransaction::hasUnsettled(*m_db, QString::fromLatin1(kGroups)))
        return true;
    return readGroupsAgain(false);
}

void QPremisGroup::showAdded(const QString &name, bool notKnown)
{
    QComboBox *box = ui->cb_group;
    // findText runs again after addItem because the item may be new. The tooltip note is set or
    // cleared, so a later confirmed add of the same name drops an earlier note.
    if (box->findText(name) < 0)
        box->addItem(name);
    box->setItemData(box->findText(name), notKnown ? QVariant(SettledShow::notKnownNote()) : QVariant(),
                     Qt::ToolTipRole);
    // setCurrentText fires currentTextChanged, so changeGroupPerm runs for the new name first. The
    // resets that follow leave every editor at its default, which is all a new group holds.
    box->setCurrentText(name);
    setrowgroupdef(*ui->tw_perm_group);
    setrowshopdef(*ui->trw_perm_shop);
    setrowotherpermdef(*ui->tw_other_perm);
    // Only an uncertain add sets m_noted; the next successful loadGroups clears it.
    if (notKnown) {
        m_noted = true;
        followServer();
    }
}

void QPremisGroup::resizeEvent(QResizeEvent *)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::resizeEvent");
    const int g = ui->tw_perm_group->width();
    // The name column takes 68% of the table width and the check box 20%. A 500 px table, for
    // example, gives 100 and 340 px.
    ui->tw_perm_group->setColumnWidth(0, int(g * 0.2));
    ui->tw_perm_group->setColumnWidth(1, int(g * 0.68));
    const int o = ui->tw_other_perm->width();
    // Label and level share the width equally: a 400 px table gives 180 px to each.
    ui->tw_other_perm->setColumnWidth(0, int(o * 0.45));
    ui->tw_other_perm->setColumnWidth(1, int(o * 0.45));
}

bool QPremisGroup::loadlstgroup(QTableWidget &table)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::loadlstgroup");
    const QString sql = QStringLiteral("SELECT id, name FROM group_shop");
    QSqlQuery q(*m_db);
    if (!q.exec(sql)) {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Office, sql, q.lastError()));
        return false;
    }
    table.setColumnWidth(2, 0);
    // One row per shop group is appended after any existing rows. The constructor calls this once,
    // on an empty table.
    while (q.next()) {
        const int row = table.rowCount();
        table.insertRow(row);
        table.setCellWidget(row, 0, new QCheckBox);
        table.setCellWidget(row, 1, new QLabel(q.value(1).toString()));
        table.setCellWidget(row, 2, new QId(q.value(0).toUInt()));
    }
    return true;
}

bool QPremisGroup::loadlstshop(QTreeWidget &tree)
{
    GroupedTree shape;
    shape.groups = QStringLiteral("SELECT id, name FROM group_shop");
    // Only shops with block=0 are listed; :group_s is bound per group by fillGroupedTree.
    shape.items = QStringLiteral("SELECT id,address FROM shops WHERE group_shop=:group_s AND block=0");
    // ItemIsAutoTristate on the group items makes ticking a group tick all its shops, and shows it
    // partially checked when only some of them are.
    shape.branchFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsAutoTristate;
    shape.leafFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    // Only shops carry an id here: a group item stands for its shops.
    shape.groupIds = false;
    QString sql;
    QSqlError error;
    // On failure, sql and error receive the statement that failed, for the report below.
    if (fillGroupedTree(tree, *m_db, shape, &sql, &error))
        return true;
    ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Office, sql, error));
    return false;
}

void QPremisGroup::loadotherperm(QTableWidget &table)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::loadotherperm");
    table.setColumnWidth(2, 0);
    const PermissionInfo *catalogue = permissionCatalogue();
    for (int i = 0; i < permissionCatalogueSize(); ++i) {
        const PermissionInfo &p = catalogue[i];
        // Every permission offers forbidden and full; threeLevels adds view-only as index 2,
        // matching the levels stored in lst_permis.
        QStringList levels{QCoreApplication::translate(PERMISSION_TR_CONTEXT, permLevelText(PL_FORBIDDEN)),
                           QCoreApplication::translate(PERMISSION_TR_CONTEXT, permLevelText(PL_FULL))};
        if (p.threeLevels)
            levels << QCoreApplication::translate(PERMISSION_TR_CONTEXT, permLevelText(PL_VIEW_ONLY));
        insotherrow(table, table.rowCount(), QCoreApplication::translate(PERMISSION_TR_CONTEXT, p.text), levels,
                    p.id);
    }
}

void QPremisGroup::insotherrow(QTableWidget &table, int row, QString text, QStringList levels, unsigned int id)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::insotherrow");
    table.insertRow(row);
    table.setCellWidget(row, 0, new QLabel(text));
    auto *box = new QComboBox;
    box->addItems(levels);
    table.setCellWidget(row, 1, box);
    table.setCellWidget(row, 2, new QId(id));
}

void QPremisGroup::setrowgroup(QTableWidget &table, unsigned int id, bool checked)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::setrowgroup");
    // The first row with a matching QId wins and the search stops, so ids are expected to be
    // unique. Rows without a QId are skipped.
    for (int r = table.rowCount() - 1; r >= 0; --r) {
        if (idOf(table, r) && idOf(table, r)->id == id) {
            if (QCheckBox *box = checkOf(table, r))
                box->setChecked(checked);
            return;
        }
    }
}

void QPremisGroup::setrowshop(QTreeWidget &tree, unsigned int id, bool checked)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::setrowshop");
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        // Group items carry no id, so toUInt gives 0 and they match no real shop id. Setting a
        // shop's state lets its tristate parent follow.
        if ((*it)->data(0, Qt::UserRole).toUInt() == id) {
            (*it)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
            return;
        }
    }
}

void QPremisGroup::setrowotherperm(QTableWidget &table, unsigned int id, int level)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::setrowotherperm");
    for (int r = table.rowCount() - 1; r >= 0; --r) {
        if (idOf(table, r) && idOf(table, r)->id == id) {
            if (QComboBox *box = levelOf(table, r))
                box->setCurrentIndex(level);
            return;
        }
    }
}

void QPremisGroup::setrowgroupdef(QTableWidget &table)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::setrowgroupdef");
    for (int r = 0; r < table.rowCount(); ++r)
        if (QCheckBox *box = checkOf(table, r))
            box->setChecked(false);
}

void QPremisGroup::setrowshopdef(QTreeWidget &tree)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::setrowshopdef");
    // Blocked so that chekTranShop is not called once for every item reset.
    const bool blocked = tree.blockSignals(true);
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        (*it)->setCheckState(0, Qt::Unchecked);
    tree.blockSignals(blocked);
}

void QPremisGroup::setrowotherpermdef(QTableWidget &table)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::setrowotherpermdef");
    for (int r = 0; r < table.rowCount(); ++r)
        if (QComboBox *box = levelOf(table, r))
            box->setCurrentIndex(PL_FORBIDDEN);
}

bool QPremisGroup::runWithName(QSqlQuery &q, const QString &sql, const QString &name)
{
    // Prepared apart from its run: a refused prepare has a message of its own.
    if (!q.prepare(sql)) {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Prepare, sql, q.lastError()));
        return false;
    }
    q.bindValue(":name", name);
    if (q.exec())
        return true;
    ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Office, sql, q.lastError()));
    return false;
}

unsigned int QPremisGroup::groupId(const QString &name)
{
    QSqlQuery q(*m_db);
    if (!runWithName(q, QStringLiteral("SELECT id FROM group_premission WHERE name=:name"), name))
        return 0;
    if (!q.next()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Групу в базі не знайдено!"));
        return 0;
    }
    return q.value(0).toUInt();
}

void QPremisGroup::changeGroupPerm(QString name)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::changeGroupPerm");
    // An empty combo has no group to load, and the editors keep what they show.
    if (name.isEmpty())
        return;
    // The reset comes before the lookup. A group with no stored rows then shows all defaults, and
    // so does a failed lookup.
    setrowgroupdef(*ui->tw_perm_group);
    setrowshopdef(*ui->trw_perm_shop);
    setrowotherpermdef(*ui->tw_other_perm);
    const unsigned int id = groupId(name);
    if (id == 0)
        return;
    // The group's number is the one value of these reads, written as digits.
    const QString g = QString::number(id);
    QSqlQuery q(*m_db);
    // Runs sql and calls row once for each record, with q positioned on it. A failure is a warning
    // and returns false, which stops the reads after it.
    auto load = [&](const QString &sql, const std::function<void()> &row) {
        if (!q.exec(sql)) {
            ZUV_POST(m_receiver, MSG_WARNING, SqlRun::errorText(SqlRun::Form::Office, sql, q.lastError()));
            return false;
        }
        while (q.next())
            row();
        return true;
    };
    QTreeWidget &tree = *ui->trw_perm_shop;
    // Shops are ticked with the tree's signals blocked, so chekTranShop does not run for each one.
    const bool blocked = tree.blockSignals(true);
    const bool shops = load("SELECT id_shop FROM lst_shops_transmit WHERE id_g_prem=" + g,
                            [&] { setrowshop(tree, q.value(0).toUInt(), true); });
    tree.blockSignals(blocked);
    // Reads go shops, then shop groups, then permissions. A failed read leaves that editor and the
    // later ones at their defaults.
    if (!shops)
        return;
    if (!load("SELECT id_group FROM lst_group WHERE id_g_prem=" + g,
              [&] { setrowgroup(*ui->tw_perm_group, q.value(0).toUInt(), true); }))
        return;
    load("SELECT id_prem,permission FROM lst_permis WHERE id_g_prem=" + g,
         [&] { setrowotherperm(*ui->tw_other_perm, q.value(0).toUInt(), q.value(1).toInt()); });
}

void QPremisGroup::chekTranShop(QTreeWidgetItem *item, int)
{
    // Only a shop item (nonzero id) that became partially checked is changed, and it is forced to
    // fully checked. Group items keep their tristate.
    if (!item || item->data(0, Qt::UserRole).toUInt() == 0 || item->checkState(0) != Qt::PartiallyChecked)
        return;
    QTreeWidget *tree = item->treeWidget();
    // Blocked so that this change does not call the slot again through itemChanged.
    const bool blocked = tree ? tree->blockSignals(true) : false;
    item->setCheckState(0, Qt::Checked);
    if (tree)
        tree->blockSignals(blocked);
}

bool QPremisGroup::mayWrite()
{
    // A null user, or any level below PL_FULL (view-only included), is refused.
    if (m_user && m_user->permis[PERM_EDIT_PERMIS_GROUPS] == PL_FULL)
        return true;
    ZUV_POST(m_receiver, MSG_WARNING, tr("У доступі відмовлено!"));
    return false;
}

void QPremisGroup::add()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::add");
    // Permission is checked first. A list read again that changed the shown group stops the add,
    // so the user sees that switch first.
    if (!mayWrite() || !currentBeforeStep())
        return;
    const QString name = ui->le_new_group->text();
    if (name.isEmpty()) {
        ZUV_POST(m_receiver, MSG_CRITICAL, tr("Поле назви групи не може бути порожнім!"));
        return;
    }
    QSqlQuery q(*m_db);
    if (!runWithName(q, QStringLiteral("SELECT id FROM group_premission WHERE name=:name"), name))
        return;
    // The name is already taken: the existing group is shown instead of adding a second one.
    if (q.next()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Такий запис вже існує!"));
        ui->cb_group->setCurrentText(name);
        return;
    }
    // Remembered so that readGroupsAgain can return to this group if the add turns out not to be
    // on the server.
    m_beforeAdd = ui->cb_group->currentText();
    const auto settled =
        QDbTransaction::writeRow(*m_db, SqlRun::reporter(m_receiver, ZUV_PLACE, SqlRun::Form::Office),
                                 {QStringLiteral("INSERT INTO group_premission(name) VALUES(?)"), {name}}, nullptr,
                                 QString::fromLatin1(kGroups));
    // Of the four handlers, the first and last show the group (the last with the note), and the
    // second does nothing. The third asks the server for the name; it returns false when that read
    // fails and shows the group only when a row comes back.
    SettledShow::follow(settled, {[&] { showAdded(name, false); },
                                  {},
                                  [&] {
                                      // The name is unique: a group under it is there.
                                      QVariantList row;
                                      if (!SettledShow::readRow(
                                              *m_db, {QStringLiteral("SELECT id FROM group_premission WHERE name=?"),
                                                      {name}},
                                              &row))
                                          return false;
                                      // An empty row means the insert did not land, so the list
                                      // stays as it was.
                                      if (!row.isEmpty())
                                          showAdded(name, false);
                                      return true;
                                  },
                                  [&] { showAdded(name, true); }});
}

void QPremisGroup::del()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::del");
}

void QPremisGroup::save()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::save");
    if (!mayWrite() || !currentBeforeStep())
        return;
    // The group is looked up by name again at save time; a name no longer in the database stops
    // the save with a warning.
    const unsigned int id = groupId(ui->cb_group->currentText());
    if (id == 0)
        return;
    const QString g = QString::number(id);

    // One multi-row insert per list: the number of statements does not grow
    // with the number of shops. Every value is a number of our own lists.
    QStringList shops, groups, perms;
    for (QTreeWidgetItemIterator it(ui->trw_perm_shop); *it; ++it) {
        const unsigned int shop = (*it)->data(0, Qt::UserRole).toUInt();
        // Only fully checked shops with an id are stored. A group item's tick reaches the database
        // only through its shops. For example, with g "7" and shops 12 and 15 ticked, the list
        // gets "(7,12)" and "(7,15)".
        if (shop != 0 && (*it)->checkState(0) == Qt::Checked)
            shops << "(" + g + "," + QString::number(shop) + ")";
    }
    QTableWidget &groupTable = *ui->tw_perm_group;
    for (int r = groupTable.rowCount() - 1; r >= 0; --r)
        if (checkOf(groupTable, r) && checkOf(groupTable, r)->isChecked() && idOf(groupTable, r))
            groups << "(" + g + "," + QString::number(idOf(groupTable, r)->id) + ")";
    QTableWidget &permTable = *ui->tw_other_perm;
    for (int r = permTable.rowCount() - 1; r >= 0; --r) {
        // Index 0, the forbidden entry, is not stored: on load, a permission with no row shows
        // forbidden. Permission 34 at level 2, for example, gives "(7,34,2)".
        const int level = levelOf(permTable, r) ? levelOf(permTable, r)->currentIndex() : 0;
        if (level > 0 && idOf(permTable, r))
            perms << "(" + g + "," + QString::number(idOf(permTable, r)->id) + "," + QString::number(level) + ")";
    }

    // The deletes come first so that unticked rows disappear. Each insert is added only when it
    // has values, since an INSERT with an empty VALUES list is not valid SQL.
    QStringList statements{"DELETE FROM lst_shops_transmit WHERE id_g_prem=" + g,
                           "DELETE FROM lst_group WHERE id_g_prem=" + g,
                           "DELETE FROM lst_permis WHERE id_g_prem=" + g};
    if (!shops.isEmpty())
        statements << "INSERT INTO lst_shops_transmit(id_g_prem,id_shop) VALUES" + shops.join(',');
    if (!groups.isEmpty())
        statements << "INSERT INTO lst_group(id_g_prem,id_group) VALUES" + groups.join(',');
    if (!perms.isEmpty())
        statements << "INSERT INTO lst_permis(id_g_prem,id_prem,permission) VALUES" + perms.join(',');
    // The stamp the tills compare: written as the time itself.
    const QString stamp = "UPDATE group_premission SET data_update=NOW() WHERE id=" + g;
    statements << stamp;

    QDbTransaction tx(*m_db);
    // Reports the statement the transaction last ran, with its error. shortText selects the Usual
    // form instead of the Office one.
    auto failed = [&](QMessEvent::ecritical level, bool shortText) {
        const QString sql = tx.statement();
        ZUV_POST(m_receiver, MSG_DEBUG, "QPremisGroup::save failed");
        QMessEvent::post(m_receiver, ZUV_PLACE,
                         SqlRun::errorText(shortText ? SqlRun::Form::Usual : SqlRun::Form::Office, sql,
                                           tx.query().lastError()),
                         level);
    };
    // Nothing runs unless both begin and markOwn succeed.
    if (!tx.begin() || !tx.markOwn()) {
        failed(QMessEvent::MSG_WARNING, false);
        return;
    }
    for (const QString &sql : qAsConst(statements)) {
        if (tx.run(sql))
            continue;
        // A failing stamp is reported as critical in short form, and any other statement as a
        // warning. In both cases the transaction is rolled back, and a failed rollback is reported
        // again at the same level.
        const bool isStamp = sql == stamp;
        failed(isStamp ? QMessEvent::MSG_CRITICAL : QMessEvent::MSG_WARNING, isStamp);
        if (!tx.rollback())
            failed(isStamp ? QMessEvent::MSG_CRITICAL : QMessEvent::MSG_WARNING, isStamp);
        return;
    }
    if (!tx.commit()) {
        failed(QMessEvent::MSG_WARNING, false);
        return;
    }
    ZUV_POST(m_receiver, MSG_INFO, tr("Групу прав «%1» збережено.").arg(ui->cb_group->currentText()));
    // Emitted only after the commit, with the group's id as text.
    emit saved(g);
}
