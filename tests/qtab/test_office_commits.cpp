// Every write of the office that commits (the price-list import's new goods
// and prices, the goods card new and edited, the client cards new and
// edited, the permission groups, a cash desk moved, a discount level, a
// promotion, a user, a list's row added and renamed, a tax rate, goods
// linked to a shop, a launch command and a service operation added) through a relay that loses
// its COMMIT, loses or holds back its answer past the read time-out, or
// answers it with a conflict the server did not have: the office says it is
// written only when it stands, not written only when it does not, and
// otherwise that it is not known yet and what to look at; a COMMIT is never
// told as stopped. And a COMMIT held on the server itself (a global read
// lock taken between the write and its COMMIT): never stopped, and told as
// it turns out once the lock is gone. And what a page shows of a clerk's
// change (a mark, a list's cell or new row), or what the CashDrive tab's
// records give back, follows what the office knows of the write.
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <functional>
#include <thread>

#include "cashdrive/qcashdrive.h"
#include "commitcutter.h"
#include "dbserver.h"
#include "failurelog.h"
#include "globaldb.h"
#include "modal.h"
#include "goodslink.h"
#include "officetimeout.h"
#include "permissions.h"
#include "qdbtransaction.h"
#include "qsqlrun.h"
#include "qupdatebd.h"
#include "serverwork.h"
#include "setting/qcomands.h"
#include "setting/qpremisgroup.h"
#include "setting/setting.h"
#include "tab_table/pricecsv.h"
#include "contragent/qusers.h"
#include "managment/qmanaction.h"
#include "managment/qmangoods.h"
#include "tab_table/qaddedtcln.h"
#include "tab_table/qtabactions.h"
#include "tab_table/qtabclients.h"
#include "tab_table/qtabdevices.h"
#include "tab_table/qtabdictionary.h"
#include "tab_table/qtabdiscount.h"
#include "tab_table/qtabkass.h"
#include "tab_table/qtabslujbop.h"
#include "tab_table/qtabtax.h"
#include "tabcells.h"
#include "tab_table/qtabgoods.h"
#include "tcprelay.h"

namespace {

// The office's read time-out in these tests.
const int kTimeoutMs = 1000;

const char kNotWritten[] = "Перевірено на сервері: зміни не записано.";
const char kNotKnown[] = "Чи записано зміни, ще не відомо";
// What a stop of the statement would have said.
const char kStopped[] = "зупинено на сервері";
// What an earlier save told not known is found to be, read again.
const char kEarlierWritten[] = "Перевірено на сервері: попереднє збереження записано.";
const char kEarlierNotWritten[] = "Перевірено на сервері: попереднє збереження не записано.";
const char kEarlierUnread[] = "Попереднє збереження ще не перевірено, тому запис не збережено знову.";

// One write of the office on db: true when it told the user it is done.
using Write = std::function<bool(QSqlDatabase &db, GlobalDb &g)>;

bool importPriceList(QSqlDatabase &db, GlobalDb &g)
{
    return PriceCsv::importData(db, &g.sink, QByteArray("Kefir;4820000000017;30\n"), nullptr, ';', '\n').added == 1;
}

// A new price for goods item 50, known by its barcode.
bool importPrices(QSqlDatabase &db, GlobalDb &g)
{
    return PriceCsv::importData(db, &g.sink, QByteArray("Milk;4820000000024;30\n"), nullptr, ';', '\n').updated == 1;
}

// A new barcode row of a goods card: its field, none when it is not there.
QLineEdit *newBarcode(QAddEdtGoods *card)
{
    card->addshc();
    return qobject_cast<QLineEdit *>(zuvtest::child<QTableWidget>(card, "tw_shtrihcode")->cellWidget(0, 0));
}

// The card of goods item id (empty: a new one, with a barcode) saved as "Kefir".
bool saveGoodsCard(QSqlDatabase &db, GlobalDb &g, QString id)
{
    QString query;
    const bool adding = id.isEmpty();
    QAddEdtGoods card(nullptr, &db, &id, query, &g.sink, nullptr, &g.user);
    zuvtest::child<QLineEdit>(&card, "le_name")->setText("Kefir");
    if (adding) {
        QLineEdit *code = newBarcode(&card);
        if (!code)
            return false;
        code->setText("4820000000017");
    }
    card.setResult(0);
    card.btok();
    return card.result() == 1;
}

bool addGoodsCard(QSqlDatabase &db, GlobalDb &g)
{
    return saveGoodsCard(db, g, QString());
}

bool editGoodsCard(QSqlDatabase &db, GlobalDb &g)
{
    return saveGoodsCard(db, g, QStringLiteral("50"));
}

bool createClientCards(QSqlDatabase &db, GlobalDb &g)
{
    return clientcards::createRange(db, &g.sink, {"1000", "3", "Базова", "Знижка", "Ні", "default", "Ні", "Так"});
}

bool savePermissionGroup(QSqlDatabase &db, GlobalDb &g)
{
    QPremisGroup editor(&db, &g.user, &g.sink, nullptr);
    zuvtest::child<QComboBox>(&editor, "cb_group")->setCurrentText("Касири");
    const auto all = zuvtest::child<QTreeWidget>(&editor, "trw_perm_shop")
                         ->findItems("Всі", Qt::MatchExactly | Qt::MatchRecursive);
    if (all.isEmpty())
        return false;
    all.first()->setCheckState(0, Qt::Checked);
    QSignalSpy saved(&editor, &QPremisGroup::saved);
    editor.save();
    return saved.count() == 1;
}

// Cash desk 1 moved from shop 1 to shop 2 in the equipment dialog.
bool moveCashDesk(QSqlDatabase &db, GlobalDb &g)
{
    QTabKass tab(&db, &g.user, &g.sink, nullptr, nullptr);
    QString id = QStringLiteral("1");
    QString select;
    QAddEdtKass dialog(&tab, &db, &id, select, &g.sink, nullptr, 0);
    zuvtest::child<QComboBox>(&dialog, "cb_group")->setCurrentText("Північ");
    auto *shop = zuvtest::child<QComboBox>(&dialog, "cb_shop");
    shop->setCurrentText("Київ 2");
    if (shop->currentText() != "Київ 2")
        return false;
    dialog.setResult(0);
    dialog.btok();
    return dialog.result() == 1;
}

bool editClientCard(QSqlDatabase &db, GlobalDb &g)
{
    ClientEdit c;
    c.id = 7;
    c.block = QStringLiteral("Ні");
    c.name = QStringLiteral("Петренко");
    return clientcards::updateCard(db, &g.sink, c);
}

bool addDiscountLevel(QSqlDatabase &db, GlobalDb &g)
{
    QString id;
    return discountlevels::save(db, &g.sink, {"", "Срібна", 500, 0, "Ні", "Ні"}, QString(), &id);
}

bool addPromotion(QSqlDatabase &db, GlobalDb &g)
{
    QString id;
    return promotions::save(db, &g.sink, {"Весна", 2, 500, {}, {}, ""}, QString(), &id);
}

bool addUser(QSqlDatabase &db, GlobalDb &g)
{
    QString id;
    return QAddEdtUser::write(db, &g.sink, {"petro", "pw-7", "7001", "Петро", "П", "П", "", "Касири", "default",
                                            "Київ 1"},
                              &id);
}

// A new row saved in its dialog: told done when the dialog closes with the
// id the server gave the row.
bool savedWithItsId(QDialog &dialog, QPushButton *save, const QString &id, GlobalDb &g, const QString &idOfRow)
{
    dialog.setResult(0);
    save->click();
    return dialog.result() == 1 && !id.isEmpty() && id == g.scalar(idOfRow).toString();
}

// The launch command "Оболонка" typed into its dialog.
void typeCommand(QWidget *dialog)
{
    zuvtest::child<QLineEdit>(dialog, "le_name")->setText("Оболонка");
    zuvtest::child<QPlainTextEdit>(dialog, "pte_path")->setPlainText("/bin/sh");
}

bool addCommand(QSqlDatabase &db, GlobalDb &g)
{
    QComands list(&db, &g.user, &g.sink, nullptr, nullptr);
    QString id;
    QAddEdtComands dialog(&list, &db, &id, &g.sink, nullptr);
    typeCommand(&dialog);
    return savedWithItsId(dialog, zuvtest::child<QPushButton>(&dialog, "pb_save"), id, g,
                          "SELECT id FROM comands WHERE name='Оболонка'");
}

bool addServiceOperation(QSqlDatabase &db, GlobalDb &g)
{
    QTabSlujbOp tab(&db, &g.user, &g.sink, nullptr, nullptr);
    QString id, select;
    QAddEdtSlujbOp dialog(&tab, &db, &id, select, &g.sink, nullptr);
    zuvtest::child<QLineEdit>(&dialog, "le_name")->setText("Інкасація");
    return savedWithItsId(dialog, zuvtest::child<QPushButton>(&dialog, "pb_ok"), id, g,
                          "SELECT id FROM slujb_op WHERE name='Інкасація'");
}

// Goods item 50 carried by shop 1: the mark stays set only when written.
bool linkGoodsToShop(QSqlDatabase &db, GlobalDb &g)
{
    return zuvtest::tickGoodsInShop(db, &g.user, &g.sink, "Київ 1", "Milk");
}

// What a list's cell shows: its text, " ?" after it when it carries the
// note that its state is not known.
QString shownCell(QWidget *tab, int row, int column)
{
    const QModelIndex cell = tabcells::model(tab)->index(row, column);
    return cell.data(Qt::EditRole).toString() + (cell.data(Qt::ToolTipRole).toString().isEmpty() ? "" : " ?");
}

// The generic list's new row and renamed row, and a tax rate, written
// from their cells: told done when the cell keeps what was typed, as written.
bool cellHolds(QWidget *tab, int column, const QString &text)
{
    for (int r = 0; r < tabcells::model(tab)->rowCount(); ++r)
        if (shownCell(tab, r, column) == text)
            return true;
    return false;
}

bool addListRow(QSqlDatabase &db, GlobalDb &g)
{
    QTabGroup_Goods tab(&db, &g.user, &g.sink, nullptr, nullptr);
    tab.Add();
    tabcells::commitCell(&tab, tabcells::model(&tab)->rowCount() - 1, 1, "Нова група");
    return cellHolds(&tab, 1, "Нова група");
}

bool renameListRow(QSqlDatabase &db, GlobalDb &g)
{
    QTabGroup_Goods tab(&db, &g.user, &g.sink, nullptr, nullptr);
    tabcells::commitCell(&tab, 0, 1, "Змінена");
    return cellHolds(&tab, 1, "Змінена");
}

bool setTaxRate(QSqlDatabase &db, GlobalDb &g)
{
    QTabTax tab(&db, &g.user, &g.sink, nullptr, nullptr);
    tabcells::commitCell(&tab, 0, 2, "07.50");
    return cellHolds(&tab, 2, "7.50");
}

// What the equipment dialog says of cash desk 1's move, told as verdict.
QString movedTold(const QString &verdict)
{
    if (verdict.isEmpty())
        return QStringLiteral("Касу №1 «Каса 1» перенесено з магазину «Київ 1» в магазин «Київ 2».");
    if (verdict == kNotWritten)
        return QStringLiteral("Касу №1 «Каса 1» не перенесено: вона лишається в магазині «Київ 1».");
    return QStringLiteral("Чи перенесено касу №1 «Каса 1» в магазин «Київ 2», ще не відомо.");
}

// A clerk's change on a page, made through the relay; what the page shows of
// the item afterwards, or what it gives back to its caller.
using Change = std::function<QString(QSqlDatabase &db, GlobalDb &g, const zuvtest::ServerInfo &relay)>;

QTreeWidgetItem *treeItem(QWidget *page, const char *tree, const QString &text)
{
    return page->findChild<QTreeWidget *>(tree)->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

// A mark: x checked, ~ partially, - unchecked; " ?" with the note that it
// is not known.
QString shownMark(const QTreeWidgetItem *item)
{
    const Qt::CheckState s = item->checkState(0);
    return QString(s == Qt::Checked ? "x" : s == Qt::PartiallyChecked ? "~" : "-")
           + (item->toolTip(0).isEmpty() ? "" : " ?");
}

// Goods item 50 "Milk", marked in part for shop group "Північ" (shops 2
// and 3), ticked there; select(group) shows the group's marks.
QString tickMilkInGroup(QWidget *page, const char *shops, const char *goods,
                        const std::function<void(QTreeWidgetItem *)> &select)
{
    QTreeWidgetItem *group = treeItem(page, shops, "Північ");
    QTreeWidgetItem *milk = treeItem(page, goods, "Milk");
    if (!group || !milk)
        return QStringLiteral("<no item>");
    page->findChild<QTreeWidget *>(shops)->setCurrentItem(group);
    select(group);
    if (shownMark(milk) != "~")
        return "<before: " + shownMark(milk) + ">";
    milk->setCheckState(0, Qt::Checked);
    return shownMark(milk);
}

QString markPromotion(QSqlDatabase &db, GlobalDb &g, const zuvtest::ServerInfo &)
{
    QManAction page(&db, &g.user, &g.sink, nullptr);
    // the marks follow the current item
    return tickMilkInGroup(&page, "tw_shops", "tw_goods", [](QTreeWidgetItem *) {});
}

QString linkGoodsToGroup(QSqlDatabase &db, GlobalDb &g, const zuvtest::ServerInfo &)
{
    QManGoods page(&db, &g.user, &g.sink, nullptr);
    return tickMilkInGroup(&page, "tree_shops", "tree_goods",
                           [&](QTreeWidgetItem *group) { page.TreeItemChanged(group, 0); });
}

// A list's row named text: its name, " #" when its id shows, " ?" with the
// note; empty when there is none.
QString shownRow(QWidget *tab, const QString &text)
{
    QAbstractItemModel *m = tabcells::model(tab);
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 1).data(Qt::EditRole).toString() == text)
            return text + (m->index(r, 0).data(Qt::EditRole).toString().isEmpty() ? "" : " #")
                   + (m->index(r, 1).data(Qt::ToolTipRole).toString().isEmpty() ? "" : " ?");
    return QString();
}

// A new row of a list of kind Tab named name; the row it shows after.
template <class Tab>
Change rowAdded(const QString &name)
{
    return [name](QSqlDatabase &db, GlobalDb &g, const zuvtest::ServerInfo &) {
        Tab tab(&db, &g.user, &g.sink, nullptr, nullptr);
        tab.Add();
        tabcells::commitCell(&tab, tabcells::model(&tab)->rowCount() - 1, 1, name);
        return shownRow(&tab, name);
    };
}

// A cell of a list of kind Tab committed with text (a kind box: its last
// entry); what it shows after.
template <class Tab>
Change cellSet(int row, int column, const QString &text)
{
    return [=](QSqlDatabase &db, GlobalDb &g, const zuvtest::ServerInfo &) {
        Tab tab(&db, &g.user, &g.sink, nullptr, nullptr);
        tabcells::commitCell(&tab, row, column, text);
        return shownCell(&tab, row, column);
    };
}

// The CashDrive tab's records of a transaction read: the verdict it gives
// back to its caller.
QString verdict(QDbTransaction::Settled settled)
{
    return settled == QDbTransaction::Settled::Committed ? "written"
           : settled == QDbTransaction::Settled::Absent  ? "not written"
                                                         : "not known";
}

// The tab with its own connection through the relay.
template <class Step>
QString cashDrive(GlobalDb &g, const zuvtest::ServerInfo &relay, const Step &step)
{
    zuvtest::TempAppDir app;
    setting settings(app.path(), nullptr);
    zuvtest::pointSettings(settings, relay, g.tdb->name());
    settings.dbTimeoutMs = kTimeoutMs;
    QCashDrive tab(&g.user, &g.sink, &settings, nullptr);
    tab.findChild<QCheckBox *>("chb_noUseSumm")->setChecked(false);
    return verdict(step(tab));
}

QString addCardSum(QSqlDatabase &db, GlobalDb &g, const zuvtest::ServerInfo &relay)
{
    return cashDrive(g, relay, [&](QCashDrive &tab) { return tab.updatecln(7, 200, &g.sink, db); });
}

QString addDeskCount(QSqlDatabase &, GlobalDb &g, const zuvtest::ServerInfo &relay)
{
    return cashDrive(g, relay, [](QCashDrive &tab) { return tab.transToCdcheks("001", 50, 3, 5, 3, 2024); });
}

// The group the permission groups' page shows, " ?" with the note that it
// may not be on the server.
QString shownGroup(QWidget *page)
{
    auto *box = zuvtest::child<QComboBox>(page, "cb_group");
    return box->currentText()
           + (box->itemData(box->currentIndex(), Qt::ToolTipRole).toString().isEmpty() ? "" : " ?");
}

// Group "Комірники" added on the permission groups' page, "Касири" shown before.
void addGroup(QWidget *page)
{
    zuvtest::child<QComboBox>(page, "cb_group")->setCurrentText("Касири");
    zuvtest::child<QLineEdit>(page, "le_new_group")->setText("Комірники");
    static_cast<QPremisGroup *>(page)->add();
}

QString groupAdded(QSqlDatabase &db, GlobalDb &g, const zuvtest::ServerInfo &)
{
    QPremisGroup page(&db, &g.user, &g.sink, nullptr);
    addGroup(&page);
    return shownGroup(&page);
}

struct PageCase {
    const char *name;
    Change change;
    const char *seed;      // rows of its own, after kSeed
    const char *set;       // shown once written
    const char *before;    // shown when not written
    const char *notKnown;  // shown when that is not known and not read again
    bool readsBack;        // not known: read again, when the server answers
    const char *stored;    // a count of the rows the change leaves, 0 before it
};

// Shop 3 beside shop 2 in shop group 2: a mark over the group may be partial.
const char kGroupShops[] = "INSERT INTO shops(id,address,group_shop,day_update,count_day_cycle,block) "
                           "VALUES(3,'Київ 3',2,1,7,0);\n";

const char kDevice[] = "INSERT INTO devices(id,id_type_device,name) VALUES(1,2,'Datecs FP-320')";

const PageCase kPages[] = {
    {"permission group added", groupAdded, "", "Комірники", "Касири", "Комірники ?", true,
     "SELECT COUNT(*) FROM group_premission WHERE name='Комірники'"},
    {"promotion mark", markPromotion,
     "INSERT INTO action(id,name,id_type_action,val,week_day) VALUES(2,'Зима',2,1250,'');\n"
     "INSERT INTO goods_shop(id_shop,id_goods,id_action) VALUES(2,50,2),(3,50,1)",
     "x", "~", "~ ?", true, "SELECT COUNT(*) FROM goods_shop WHERE id_shop=3 AND id_goods=50 AND id_action=2"},
    {"goods-to-shops mark", linkGoodsToGroup, "INSERT INTO goods_shop(id_shop,id_goods) VALUES(2,50)", "x", "~",
     "~ ?", true, "SELECT COUNT(*) FROM goods_shop WHERE id_shop=3 AND id_goods=50"},
    {"list row added", rowAdded<QTabGroup_Goods>("Нова група"), "", "Нова група #", "", "Нова група ?", true,
     "SELECT COUNT(*) FROM group_goods WHERE name='Нова група'"},
    {"list row renamed", cellSet<QTabGroup_Goods>(0, 1, "Змінена"), "", "Змінена", "default", "Змінена ?", true,
     "SELECT COUNT(*) FROM group_goods WHERE name='Змінена'"},
    {"tax rate", cellSet<QTabTax>(0, 2, "07.50"), "", "7.50", "20.00", "7.50 ?", true,
     "SELECT COUNT(*) FROM tax WHERE pdv_proc=750"},
    // device 1's kind set to the box's last one
    {"device kind", cellSet<qtabdevices>(0, 2, QString()), kDevice, "NAS-PC", "РРО", "NAS-PC ?", true,
     "SELECT COUNT(*) FROM devices WHERE id=1 AND id_type_device=5"},
    {"device renamed", cellSet<qtabdevices>(0, 1, "Datecs FP-700"), kDevice, "Datecs FP-700", "Datecs FP-320",
     "Datecs FP-700 ?", true, "SELECT COUNT(*) FROM devices WHERE name='Datecs FP-700'"},
    {"device added", rowAdded<qtabdevices>("Hikvision"), "", "Hikvision #", "", "Hikvision ?", true,
     "SELECT COUNT(*) FROM devices WHERE name='Hikvision'"},
    {"CashDrive card sum", addCardSum, "UPDATE clients SET summ=900 WHERE id=7", "written", "not written",
     "not known", false, "SELECT COUNT(*) FROM clients WHERE id=7 AND summ=1100"},
    {"CashDrive desk count", addDeskCount, "UPDATE kassa SET cashdrive_code='001' WHERE id=1", "written",
     "not written", "not known", false, "SELECT COUNT(*) FROM cd_cheks WHERE id_good=50 AND count=3"},
};

// From the relay's cut of a COMMIT on, the table of the writes' marks is
// locked on the server until this goes: the write's own mark cannot be
// read then, while all else can. rowsOnly: only the marks there then are
// locked, so that a later write can mark itself.
class MarkLocker
{
public:
    MarkLocker(const zuvtest::ServerInfo &server, const QString &dbName, const zuvtest::CommitCutter &cutter,
               bool rowsOnly = false)
        : m_rowsOnly(rowsOnly), m_thread([this, server, dbName, &cutter] { run(server, dbName, cutter); })
    {
    }
    ~MarkLocker()
    {
        m_done = true;
        m_thread.join();
    }
    bool locked() const { return m_locked; }

private:
    void run(const zuvtest::ServerInfo &server, const QString &dbName, const zuvtest::CommitCutter &cutter)
    {
        const QString name = QStringLiteral("marklocker");
        {
            QSqlDatabase c = zuvtest::openConnection(server, dbName, name);
            QSqlQuery q(c);
            const QDeadlineTimer deadline(60000);
            while (!m_done && cutter.cuts() == 0 && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // the lock waits for the cut write's session to end, within bounds
            const bool locked =
                cutter.cuts() > 0 && q.exec("SET SESSION lock_wait_timeout=30")
                && (m_rowsOnly ? q.exec("SET SESSION innodb_lock_wait_timeout=30")
                                     && q.exec("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED")
                                     && q.exec("START TRANSACTION")
                                     && q.exec("SELECT token FROM write_token FOR UPDATE")
                               : q.exec("LOCK TABLES write_token WRITE"));
            if (locked) {
                m_locked = true;
                while (!m_done)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                q.exec(m_rowsOnly ? "ROLLBACK" : "UNLOCK TABLES");
            }
            c.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    const bool m_rowsOnly;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_locked{false};
    std::thread m_thread;
};

struct Case {
    const char *name;
    Write write;
    const char *written; // a count of the rows the write leaves, 0 before it
};

const Case kWrites[] = {
    {"price-list import, new goods", importPriceList, "SELECT COUNT(*) FROM goods WHERE name='Kefir'"},
    {"price-list import, prices", importPrices, "SELECT COUNT(*) FROM goods WHERE id=50 AND price=3000"},
    {"goods card, new", addGoodsCard, "SELECT COUNT(*) FROM goods WHERE name='Kefir'"},
    {"goods card, edited", editGoodsCard, "SELECT COUNT(*) FROM goods WHERE id=50 AND name='Kefir'"},
    {"client cards", createClientCards, "SELECT COUNT(*) FROM clients WHERE id BETWEEN 1000 AND 1002"},
    {"permission group", savePermissionGroup, "SELECT COUNT(*) FROM lst_shops_transmit WHERE id_g_prem=2"},
    {"cash desk moved", moveCashDesk, "SELECT COUNT(*) FROM kassa WHERE id=1 AND id_shop=2"},
    {"client card edited", editClientCard, "SELECT COUNT(*) FROM clients WHERE id=7 AND name='Петренко'"},
    {"discount level added", addDiscountLevel, "SELECT COUNT(*) FROM procent WHERE name='Срібна'"},
    {"promotion added", addPromotion, "SELECT COUNT(*) FROM action WHERE name='Весна'"},
    {"user added", addUser, "SELECT COUNT(*) FROM users WHERE login='petro'"},
    {"list row added", addListRow, "SELECT COUNT(*) FROM group_goods WHERE name='Нова група'"},
    {"list row renamed", renameListRow, "SELECT COUNT(*) FROM group_goods WHERE name='Змінена'"},
    {"tax rate", setTaxRate, "SELECT COUNT(*) FROM tax WHERE pdv_proc=750"},
    {"goods linked to a shop", linkGoodsToShop, "SELECT COUNT(*) FROM goods_shop WHERE id_shop=1 AND id_goods=50"},
    {"launch command added", addCommand, "SELECT COUNT(*) FROM comands WHERE name='Оболонка'"},
    {"service operation added", addServiceOperation, "SELECT COUNT(*) FROM slujb_op WHERE name='Інкасація'"},
};

// The rows every write needs: a discount level, permission group 2, a shop,
// goods item 50 "Milk" at 10.00 with its barcode, shop 2 in shop group 2,
// cash desk 1 in shop 1, client card 7.
const char kSeed[] = "INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(1,'Базова',0,0,1,0);\n"
                     "INSERT INTO group_premission(id,name) VALUES(2,'Касири');\n"
                     "INSERT INTO shops(id,address,group_shop,day_update,block) VALUES(1,'Київ 1',1,1,0);\n"
                     "INSERT INTO goods(id,name,name_short,price,type,group_g,tax,block) "
                     "VALUES(50,'Milk','Milk',1000,1,1,1,0);\n"
                     "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(50,'4820000000024');\n"
                     "INSERT INTO group_shop(id,name) VALUES(2,'Північ');\n"
                     "INSERT INTO shops(id,address,group_shop,day_update,count_day_cycle,block) "
                     "VALUES(2,'Київ 2',2,1,7,0);\n"
                     "INSERT INTO kassa(id,id_shop,advertising_str,block) VALUES(1,1,'Каса 1',0);\n"
                     "INSERT INTO clients(id,id_procent,group_shop) VALUES(7,1,1)";

// A list whose Add opens a record dialog: the list on the connection, its
// Add, the dialog's fields filled with a new record, the rows of that record
// on the server and the name the list shows it by; a correction the clerk
// types after a save, and the rows of the record as corrected; the dialog
// made on its own, over the list, adding.
struct DialogCase {
    const char *name;
    std::function<QWidget *(QSqlDatabase &db, GlobalDb &g)> list;
    std::function<void(QWidget *list)> add;
    std::function<void(QDialog *dialog)> fill;
    const char *stored;
    const char *shown;
    std::function<void(QDialog *dialog)> correct;
    const char *corrected;
    std::function<QRecordDialog *(QWidget *list, QSqlDatabase &db, GlobalDb &g, QString *id)> make;
};

template <class Tab>
std::function<QWidget *(QSqlDatabase &, GlobalDb &)> listOf()
{
    return [](QSqlDatabase &db, GlobalDb &g) -> QWidget * { return new Tab(&db, &g.user, &g.sink, nullptr, nullptr); };
}

template <class Tab>
std::function<void(QWidget *)> addOf(void (Tab::*add)())
{
    return [add](QWidget *list) { (static_cast<Tab *>(list)->*add)(); };
}

// A field of a dialog set to text.
std::function<void(QDialog *)> fieldSet(const char *field, const char *text)
{
    return [=](QDialog *d) { zuvtest::child<QLineEdit>(d, field)->setText(QString::fromUtf8(text)); };
}

std::function<void(QDialog *)> both(std::function<void(QDialog *)> a, std::function<void(QDialog *)> b)
{
    return [=](QDialog *d) {
        a(d);
        b(d);
    };
}

// The choice at index of a dialog's box.
std::function<void(QDialog *)> boxSet(const char *box, int index)
{
    return [=](QDialog *d) { zuvtest::child<QComboBox>(d, box)->setCurrentIndex(index); };
}

// The text the dialogs keep as their list's select (copied when they are made).
QString noSelect;

const DialogCase kDialogs[] = {
    {"launch command", listOf<QComands>(), addOf<QComands>(&QComands::AddRecord), typeCommand,
     "SELECT COUNT(*) FROM comands WHERE name='Оболонка'", "Оболонка",
     [](QDialog *d) { zuvtest::child<QPlainTextEdit>(d, "pte_param")->setPlainText("-l"); },
     "SELECT COUNT(*) FROM comands WHERE name='Оболонка' AND param='-l'",
     [](QWidget *list, QSqlDatabase &db, GlobalDb &g, QString *id) -> QRecordDialog * {
         return new QAddEdtComands(static_cast<QComands *>(list), &db, id, &g.sink, nullptr);
     }},
    {"service operation", listOf<QTabSlujbOp>(), addOf<QTabSlujbOp>(&QTabSlujbOp::Add),
     fieldSet("le_name", "Інкасація"), "SELECT COUNT(*) FROM slujb_op WHERE name='Інкасація'", "Інкасація",
     boxSet("cb_type", 1), "SELECT COUNT(*) FROM slujb_op WHERE name='Інкасація' AND plus_minus=1",
     [](QWidget *list, QSqlDatabase &db, GlobalDb &g, QString *id) -> QRecordDialog * {
         return new QAddEdtSlujbOp(static_cast<QTab *>(list), &db, id, noSelect, &g.sink, nullptr);
     }},
    // a price typed, then corrected: the tills sell at what the server holds
    {"goods card", listOf<QTabGoods>(), addOf<QTabGoods>(&QTabGoods::Add),
     [](QDialog *d) {
         auto *card = static_cast<QAddEdtGoods *>(d);
         zuvtest::child<QLineEdit>(card, "le_name")->setText("Kefir");
         zuvtest::child<QLineEdit>(card, "le_price")->setText("10.00");
         newBarcode(card)->setText("4820000000017");
     },
     "SELECT COUNT(*) FROM goods WHERE name='Kefir'", "Kefir", fieldSet("le_price", "12.50"),
     "SELECT COUNT(*) FROM goods WHERE name='Kefir' AND price=1250",
     [](QWidget *list, QSqlDatabase &db, GlobalDb &g, QString *id) -> QRecordDialog * {
         return new QAddEdtGoods(static_cast<QTab *>(list), &db, id, noSelect, &g.sink, nullptr, &g.user);
     }},
    {"discount level", listOf<QTabDiscount>(), addOf<QTabDiscount>(&QTabDiscount::Add),
     both(fieldSet("le_name", "Срібна"), fieldSet("le_disc", "7.00")), "SELECT COUNT(*) FROM procent WHERE name='Срібна'",
     "Срібна", fieldSet("le_disc", "8.00"), "SELECT COUNT(*) FROM procent WHERE name='Срібна' AND discount=800",
     [](QWidget *list, QSqlDatabase &db, GlobalDb &g, QString *id) -> QRecordDialog * {
         return new QAddEdtDiscount(static_cast<QTab *>(list), &db, id, noSelect, &g.sink, nullptr, &g.user);
     }},
    {"promotion", listOf<QTabActions>(), addOf<QTabActions>(&QTabActions::Add),
     both(fieldSet("le_name", "Весна"), fieldSet("le_parametr", "5.00")),
     "SELECT COUNT(*) FROM action WHERE name='Весна'", "Весна", fieldSet("le_parametr", "6.00"),
     "SELECT COUNT(*) FROM action WHERE name='Весна' AND val=600",
     [](QWidget *list, QSqlDatabase &db, GlobalDb &g, QString *id) -> QRecordDialog * {
         return new QAddEdtAction(static_cast<QTabActions *>(list), &db, id, noSelect, &g.sink, nullptr, &g.user);
     }},
};

// A list whose Edit opens a record dialog on a row of its own: the list on
// the connection, its Edit of the row at an index, the row (seeded), the
// dialog's fields filled with a change, the rows of the changed record on
// the server, the names the list shows it by before and after, and the
// table whose change other offices are told of.
struct EditCase {
    const char *name;
    std::function<QWidget *(QSqlDatabase &db, GlobalDb &g)> list;
    std::function<void(QWidget *list, const QModelIndex &row)> edit;
    std::function<bool(GlobalDb &g)> seed;
    std::function<void(QDialog *dialog)> fill;
    const char *stored;
    const char *before;
    const char *after;
    const char *table;
    std::function<void(QDialog *dialog)> correct; // typed after a save
    const char *corrected;                        // the rows of the record as corrected
};

template <class Tab>
std::function<void(QWidget *, const QModelIndex &)> editOf(void (Tab::*edit)(QModelIndex))
{
    return [edit](QWidget *list, const QModelIndex &row) { (static_cast<Tab *>(list)->*edit)(row); };
}

std::function<void(QDialog *)> nameSet(const char *name)
{
    return [name](QDialog *d) { zuvtest::child<QLineEdit>(d, "le_name")->setText(QString::fromUtf8(name)); };
}

const EditCase kEdits[] = {
    {"service operation", listOf<QTabSlujbOp>(), editOf<QTabSlujbOp>(&QTabSlujbOp::Edit),
     [](GlobalDb &g) { return g.exec("INSERT INTO slujb_op(id,name,plus_minus) VALUES(3,'Розмін',1)"); },
     nameSet("Інкасація"), "SELECT COUNT(*) FROM slujb_op WHERE name='Інкасація'", "Розмін", "Інкасація",
     "slujb_op", boxSet("cb_type", 0), "SELECT COUNT(*) FROM slujb_op WHERE name='Інкасація' AND plus_minus=0"},
    {"launch command", listOf<QComands>(), editOf<QComands>(&QComands::EditRecord),
     [](GlobalDb &g) {
         return QComands::createTable(g.db, &g.sink)
                && g.exec("INSERT INTO comands(id,name,comand) VALUES(1,'Термінал','/bin/bash')");
     },
     nameSet("Оболонка"), "SELECT COUNT(*) FROM comands WHERE name='Оболонка'", "Термінал", "Оболонка", "comands",
     [](QDialog *d) { zuvtest::child<QPlainTextEdit>(d, "pte_param")->setPlainText("-l"); },
     "SELECT COUNT(*) FROM comands WHERE name='Оболонка' AND param='-l'"},
    // Milk at 10.00 corrected to 12.50: the tills sell at what the server holds
    {"goods card", listOf<QTabGoods>(), editOf<QTabGoods>(&QTabGoods::Edit), [](GlobalDb &) { return true; },
     nameSet("Kefir"), "SELECT COUNT(*) FROM goods WHERE name='Kefir'", "Milk", "Kefir", "goods",
     fieldSet("le_price", "12.50"), "SELECT COUNT(*) FROM goods WHERE name='Kefir' AND price=1250"},
    {"discount level", listOf<QTabDiscount>(), editOf<QTabDiscount>(&QTabDiscount::Edit),
     [](GlobalDb &) { return true; }, both(nameSet("Срібна"), fieldSet("le_disc", "7.00")),
     "SELECT COUNT(*) FROM procent WHERE name='Срібна'", "Базова", "Срібна", "procent", fieldSet("le_disc", "8.00"),
     "SELECT COUNT(*) FROM procent WHERE name='Срібна' AND discount=800"},
    {"promotion", listOf<QTabActions>(), editOf<QTabActions>(&QTabActions::Edit),
     [](GlobalDb &g) { return g.exec("INSERT INTO action(id,name,id_type_action,val,week_day) VALUES(2,'Зима',2,1250,'')"); },
     nameSet("Весна"), "SELECT COUNT(*) FROM action WHERE name='Весна'", "Зима", "Весна", "action",
     fieldSet("le_parametr", "6.00"), "SELECT COUNT(*) FROM action WHERE name='Весна' AND val=600"},
    {"client card", listOf<QTabClients>(), editOf<QTabClients>(&QTabClients::Edit),
     [](GlobalDb &g) { return g.exec("UPDATE clients SET name='Іваненко' WHERE id=7"); }, nameSet("Петренко"),
     "SELECT COUNT(*) FROM clients WHERE name='Петренко'", "Іваненко", "Петренко", "clients",
     fieldSet("le_telephone", "0501234567"),
     "SELECT COUNT(*) FROM clients WHERE name='Петренко' AND telephone='0501234567'"},
};

// A count of rows on the server, locking: a COMMIT still under way is
// waited for.
int lockedCount(GlobalDb &g, const QString &count)
{
    return g.scalar(count + " LOCK IN SHARE MODE").toInt();
}

// The first cell of the list's row with text in one of its cells; none without.
QModelIndex rowShowing(QWidget *list, const QString &text)
{
    QAbstractItemModel *m = tabcells::model(list);
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->index(r, c).data(Qt::EditRole).toString() == text)
                return m->index(r, 0);
    return QModelIndex();
}

// Whether a list shows a row with text in one of its cells.
bool listShows(QWidget *list, const QString &text)
{
    return rowShowing(list, text).isValid();
}

// Whether a page shows text: a group in the groups' box, a row of a list.
bool showsText(QWidget *page, const QString &text)
{
    if (auto *box = page->findChild<QComboBox *>("cb_group"))
        return box->findText(text) >= 0;
    return listShows(page, text);
}

// step on the office's connection through the relay ("relayed", with the
// office's options), closed and removed after.
void onRelay(GlobalDb &g, zuvtest::CommitCutter &cutter, const std::function<void(QSqlDatabase &db)> &step)
{
    {
        QSqlDatabase db = cutter.open(*g.tdb, "relayed", setting::mysqlOptions(kTimeoutMs, true));
        QVERIFY(db.isOpen());
        step(db);
        db.close();
    }
    QSqlDatabase::removeDatabase("relayed");
}

// step with the relay set to cut the COMMIT it sends (away: no new session
// let in after the cut); the cut landed once. A failed check here is for
// the caller to see (QTest::currentTestFailed).
void cutOnce(zuvtest::CommitCutter &cutter, int mode, bool away, const std::function<void()> &step, int cutAfterMs = 0)
{
    cutter.refuseAfterCut(away);
    cutter.arm(zuvtest::CommitCutter::Mode(mode), cutAfterMs);
    step();
    QCOMPARE(cutter.cuts(), 1);
}

// Both verdict tests of a record dialog save it the same way: the cutter
// cuts the save's COMMIT and then refuses the office, the server is let back
// or not, and the clerk takes a step; only how the dialog opens and that
// step differ. What was told at the save and at the step is kept apart. A
// failed check here is for the caller to see (QTest::currentTestFailed).
struct CutSave {
    QStringList atSave, atStep;

    void run(GlobalDb &g, zuvtest::CommitCutter &cutter, int mode, bool back,
             const std::function<void(QDialog *)> &fill, const std::function<void(QRecordDialog *)> &step,
             const std::function<void()> &open)
    {
        g.sink.takeAll();
        cutter.refuseAfterCut(true);
        cutter.arm(zuvtest::CommitCutter::Mode(mode));
        bool reached = false;
        zuvtest::modal::onNextOf<QRecordDialog>([&](QRecordDialog *d) {
            reached = true;
            fill(d);
            QMetaObject::invokeMethod(d, "btok");
            atSave = g.sink.takeTexts();
            if (back)
                cutter.refuse(false);
            step(d);
        });
        open();
        QVERIFY(reached);
        QCOMPARE(cutter.cuts(), 1);
        atStep = g.sink.takeTexts();
    }

    // The dialog of the list's Add saved and cancelled while the server is away.
    void cancelledAway(GlobalDb &g, zuvtest::CommitCutter &cutter, int mode, const DialogCase &dialog, QWidget *list)
    {
        run(
            g, cutter, mode, false, dialog.fill, [](QRecordDialog *d) { QMetaObject::invokeMethod(d, "btcancel"); },
            [&] { dialog.add(list); });
    }

    // The dialog of the Add of a list of kind Tab saved, the COMMIT's answer
    // lost and the server back before the clerk's step.
    template <class Tab>
    void answerLostOnAdd(GlobalDb &g, zuvtest::CommitCutter &cutter, const std::function<void(QDialog *)> &fill,
                         const std::function<void(QRecordDialog *)> &step)
    {
        onRelay(g, cutter, [&](QSqlDatabase &db) {
            Tab list(&db, &g.user, &g.sink, nullptr, nullptr);
            run(g, cutter, zuvtest::CommitCutter::AnswerLost, true, fill, step, [&] { list.Add(); });
        });
    }

    // At the step the add was found written; kept: what was changed after it
    // is refused, told, and the dialog stays open.
    void addFoundWritten(bool open, bool kept) const
    {
        const QString step = atStep.join('\n');
        QVERIFY2(step.contains(kEarlierWritten), qPrintable(step));
        QCOMPARE(step.contains("Попереднє збереження вже додало запис"), kept);
        QCOMPARE(open, kept);
    }
};

// The clerk's step in a dialog: fix typed (when there is one), then Save or
// Cancel; a dialog that stays open is cancelled. Whether it stayed open.
bool clerkStep(QRecordDialog *d, const std::function<void(QDialog *)> &fix, bool save)
{
    if (fix)
        fix(d);
    QMetaObject::invokeMethod(d, save ? "btok" : "btcancel");
    const bool open = d->isVisible();
    if (open)
        QMetaObject::invokeMethod(d, "btcancel");
    return open;
}

// A page that shows a clerk's change as not known while the server is away:
// the page on the connection, the change, what it shows of it.
struct AwayCase {
    const char *name;
    std::function<QWidget *(QSqlDatabase &db, GlobalDb &g)> open;
    std::function<void(QWidget *page)> change;
    std::function<QString(QWidget *page)> shown;
    const char *set;      // shown once read written
    const char *before;   // shown once read not written
    const char *notKnown; // shown while the server is away
    std::function<void(QWidget *page)> step; // the clerk's next change begun on it
};

const AwayCase kAway[] = {
    {"permission groups", [](QSqlDatabase &db, GlobalDb &g) -> QWidget * {
         return new QPremisGroup(&db, &g.user, &g.sink, nullptr);
     },
     addGroup, shownGroup, "Комірники", "Касири", "Комірники ?",
     [](QWidget *page) { static_cast<QPremisGroup *>(page)->add(); }},
    {"list row added", listOf<QTabGroup_Goods>(),
     [](QWidget *list) {
         static_cast<QTab *>(list)->Add();
         tabcells::commitCell(list, tabcells::model(list)->rowCount() - 1, 1, "Нова група");
         // the clerk has left the row: no cell is being typed
         auto *view = list->findChild<QTableView *>();
         view->closePersistentEditor(view->currentIndex());
     },
     [](QWidget *list) { return shownRow(list, "Нова група"); }, "Нова група #", "", "Нова група ?",
     [](QWidget *list) { static_cast<QTab *>(list)->Add(); }},
};

} // namespace

Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(const DialogCase *)
Q_DECLARE_METATYPE(const EditCase *)
Q_DECLARE_METATYPE(const AwayCase *)

class TestOfficeCommits : public QObject
{
    Q_OBJECT

    // The rows every write needs and more, and a user who may make them all.
    static void setUp(GlobalDb &g, const QString &seed)
    {
        const QString err = g.setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QVERIFY2(g.exec(QString(kSeed) + ";\n" + seed), qPrintable(g.tdb->error()));
        for (int p : {PERM_TAB_GOODS, PERM_EDIT_PERMIS_GROUPS, PERM_TAB_KASS, PERM_MAN_GOODS, PERM_MAN_ACTION,
                      PERM_TAB_GROUP_GOODS, PERM_TAB_TAX, PERM_TAB_DEVICES, PERM_COMANDS, PERM_TAB_SLUJB_OP,
                      PERM_TAB_DISCOUNT, PERM_TAB_ACTIONS, PERM_TAB_CLIENTS})
            g.user.permis[p] = PL_FULL;
        g.user.lstGroup = QStringList{"1", "2"};
    }
    // body on the same with seed, and a relay in front of the test server;
    // not run when they cannot be set up.
    using Relayed = std::function<void(GlobalDb &g, zuvtest::CommitCutter &cutter)>;
    static void withRelay(const QString &seed, const Relayed &body)
    {
        GlobalDb g;
        zuvtest::CommitCutter cutter;
        setUp(g, seed);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(cutter.start(g.tdb->serverInfo().port));
        body(g, cutter);
    }
    static void withRelay(const Relayed &body) { withRelay(QString(), body); }

private slots:
    void toldAsItStands_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("serverAway"); // no new session after the cut
        QTest::addColumn<bool>("stands");     // the server has the write
        QTest::addColumn<QString>("told");    // "" done, else words of the failure
        QTest::addColumn<QString>("alsoTold"); // the writer's own words of it
        using C = zuvtest::CommitCutter;
        const struct {
            const char *name;
            int mode;
            bool away, stands;
            const char *told;
        } faults[] = {
            {"answer lost", C::AnswerLost, false, true, ""},
            {"answer past the time-out", C::AnswerSilent, false, true, ""},
            {"answered with a conflict it did not have", C::AnswerConflict, false, true, ""},
            {"COMMIT lost", C::CommitLost, false, false, kNotWritten},
            {"answer lost, the server away", C::AnswerLost, true, true, kNotKnown},
        };
        for (const Case &c : kWrites)
            for (const auto &f : faults)
                QTest::addRow("%s, %s", c.name, f.name)
                    << c.write << QString(c.written) << f.mode << f.away << f.stands << QString(f.told)
                    << (qstrcmp(c.name, "cash desk moved") == 0 ? movedTold(f.told)
                        : qstrcmp(c.name, "permission group") == 0 && !*f.told
                            ? QStringLiteral("Групу прав «Касири» збережено.")
                            : QString());
    }
    void toldAsItStands()
    {
        QFETCH(Write, write);
        QFETCH(QString, written);
        QFETCH(int, mode);
        QFETCH(bool, serverAway);
        QFETCH(bool, stands);
        QFETCH(QString, told);
        QFETCH(QString, alsoTold);
        withRelay([&](GlobalDb &g, zuvtest::CommitCutter &cutter) {
            bool done = false;
            const zuvtest::FailureLog log;
            onRelay(g, cutter,
                    [&](QSqlDatabase &db) { cutOnce(cutter, mode, serverAway, [&] { done = write(db, g); }); });
            if (QTest::currentTestFailed())
                return;
            const QString shown = g.sink.shown().join('\n');
            QCOMPARE(done, told.isEmpty());
            QVERIFY2(!shown.contains(kStopped), qPrintable(shown));
            QVERIFY2(shown.contains(alsoTold), qPrintable(shown));
            // a save is said to be saved only when it stands
            QVERIFY2(done || !shown.contains("збережено"), qPrintable(shown));
            // the statement and the driver's words go to the log, not to the clerk
            QVERIFY2(!shown.contains("COMMIT") && !shown.contains("QMYSQL") && shown.contains(told), qPrintable(shown));
            // the COMMIT's own failure to the log, also one the server answered
            if (!told.isEmpty())
                QVERIFY2(log.text().contains(QRegularExpression("Помилка запиту; COMMIT  \\S"))
                             && (!QByteArray(QTest::currentDataTag()).contains("conflict")
                                 || log.text().contains("(1213)")),
                         qPrintable(log.text()));
            QCOMPARE(lockedCount(g, written) > 0, stands);
            // a mark of a write known to stand has served
            QCOMPARE(g.scalar("SELECT COUNT(*) FROM write_token").toInt(), done ? 0 : int(stands));
        });
    }

    // What a page shows of a clerk's change (a mark, a cell, a row), or what
    // it gives back to its caller, follows what the office knows of the
    // write: the change once written, what was shown before when not, and
    // when that is not known, what the server holds, read again, or, when
    // the server cannot be read either, the item marked as not known.
    void shownAsItStands_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("cutAfterMs");
        QTest::addColumn<bool>("serverAway"); // no new session after the cut
        QTest::addColumn<bool>("markLocked"); // the write's mark cannot be read after the cut
        QTest::addColumn<bool>("stands");     // the server has the write
        QTest::addColumn<QString>("shown");
        using C = zuvtest::CommitCutter;
        enum Verdict { Written, NotWritten, NotKnown, ReadAgain };
        const struct {
            const char *name;
            int mode, cutAfterMs;
            bool away, locked, stands;
            Verdict verdict;
        } faults[] = {
            {"answer lost", C::AnswerLost, 0, false, false, true, Written},
            {"COMMIT lost", C::CommitLost, 0, false, false, false, NotWritten},
            {"answer lost, the server away", C::AnswerLost, 0, true, false, true, NotKnown},
            // the client waits out its time-out: the mark is locked by then
            {"answer lost, its mark locked", C::AnswerLost, -1, false, true, true, ReadAgain},
            {"COMMIT lost, its mark locked", C::CommitLost, -1, false, true, false, ReadAgain},
        };
        for (const PageCase &c : kPages)
            for (const auto &f : faults) {
                const Verdict v = f.verdict == ReadAgain && !c.readsBack ? NotKnown
                                  : f.verdict == ReadAgain          ? (f.stands ? Written : NotWritten)
                                                                     : f.verdict;
                QTest::addRow("%s, %s", c.name, f.name)
                    << c.change << QString(c.seed) << QString(c.stored) << f.mode << f.cutAfterMs << f.away
                    << f.locked << f.stands
                    << QString(v == Written ? c.set : v == NotWritten ? c.before : c.notKnown);
            }
    }
    void shownAsItStands()
    {
        QFETCH(Change, change);
        QFETCH(QString, seed);
        QFETCH(QString, stored);
        QFETCH(int, mode);
        QFETCH(int, cutAfterMs);
        QFETCH(bool, serverAway);
        QFETCH(bool, markLocked);
        QFETCH(bool, stands);
        QFETCH(QString, shown);
        withRelay(QString(kGroupShops) + seed, [&](GlobalDb &g, zuvtest::CommitCutter &cutter) {
            zuvtest::ServerInfo relay = g.tdb->serverInfo();
            relay.host = QStringLiteral("127.0.0.1");
            relay.port = cutter.port();
            std::unique_ptr<MarkLocker> locker;
            if (markLocked)
                locker.reset(new MarkLocker(g.tdb->serverInfo(), g.tdb->name(), cutter));
            QString after;
            onRelay(g, cutter, [&](QSqlDatabase &db) {
                cutOnce(cutter, mode, serverAway, [&] { after = change(db, g, relay); }, cutAfterMs);
            });
            if (QTest::currentTestFailed())
                return;
            if (locker) {
                QVERIFY(locker->locked());
                locker.reset();
            }
            const QString told = g.sink.shown().join('\n');
            QCOMPARE(after, shown);
            QCOMPARE(lockedCount(g, stored) > 0, stands);
            // the fault landed: the office could not tell
            if (serverAway || markLocked)
                QVERIFY2(told.contains("ще не відомо"), qPrintable(told));
        });
    }

    // A statement of a write that failed ends it: it is told once, and what
    // the write would run after it is neither sent nor told again; a write
    // never begun sends and tells nothing.
    void failedStatementEndsTheWrite()
    {
        GlobalDb g;
        const QString err = g.setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QStringList told;
        auto report = [&](const QString &statement, const QSqlQuery &) { told << statement; };
        {
            QDbTransaction unbegun(g.db, report);
            QVERIFY(!unbegun.runReported({"INSERT INTO group_goods(id,name) VALUES(70,'a')", {}}));
        }
        QCOMPARE(told, QStringList());
        const auto settled = QDbTransaction::writeOnce(g.db, report, [](QDbTransaction &tx) {
            const bool first = tx.runReported({"INSERT INTO no_such_table VALUES(1)", {}});
            const bool second = tx.runReported({"INSERT INTO group_goods(id,name) VALUES(71,'b')", {}});
            return first || second;
        });
        QCOMPARE(int(settled), int(QDbTransaction::Settled::Absent));
        QCOMPARE(told, QStringList{"INSERT INTO no_such_table VALUES(1)"});
        QCOMPARE(g.scalar("SELECT COUNT(*) FROM group_goods WHERE id IN (70,71)").toInt(), 0);
        QCOMPARE(g.scalar("SELECT COUNT(*) FROM write_token").toInt(), 0);
    }

    // A COMMIT run as any statement (SqlRun::exec) whose answer does not
    // come within the read time-out carries no stop mark and is not looked
    // for on the server: it is told as one that may have been written.
    void commitPastTheTimeOutNotStopped()
    {
        GlobalDb g;
        const QString err = g.setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        zuvtest::CommitCutter cutter;
        QVERIFY(cutter.start(g.tdb->serverInfo().port));
        onRelay(g, cutter, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            QVERIFY(SqlRun::exec(q, "BEGIN"));
            cutter.arm(zuvtest::CommitCutter::AnswerSilent);
            QVERIFY(!SqlRun::exec(q, "COMMIT"));
            QCOMPARE(cutter.cuts(), 1);
            QCOMPARE(q.lastError().text(),
                     QString("Сервер не відповів вчасно (чекали 1 с). Підтвердження змін не зупинено: зміни могли "
                             "записатися. Перегляньте список, перш ніж вносити зміни знову."));
        });
    }

    // A statement held by a row another session locked, past the read
    // time-out: a read, and a write inside a transaction, are stopped on the
    // server (nothing of them stays); a write sent alone, which the server
    // commits by itself, is never stopped: it is told as maybe written and
    // goes through once the lock is gone.
    void heldStatementStoppedOnlyWhenNothingStays_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("after"); // the row's value once the lock is gone
        const QString late = "Сервер не відповів вчасно (чекали 1 с). ";
        const QString maybe = "Запит не зупинено: зміни могли записатися. Перегляньте список, перш ніж вносити зміни "
                              "знову.";
        QTest::newRow("a write sent alone") << "UPDATE held SET v=2 WHERE id=1" << false
                                            << late + maybe << "2";
        QTest::newRow("a replace sent alone") << "REPLACE INTO held(id,v) VALUES(1,3)" << false
                                              << late + maybe << "3";
        QTest::newRow("a write inside a transaction")
            << "UPDATE held SET v=2 WHERE id=1" << true
            << late + "Запит зупинено на сервері. Транзакцію скасовано разом із з'єднанням: зміни не записано. "
                      "Спробуйте ще раз."
            << "1";
        QTest::newRow("a read") << "SELECT v FROM held WHERE id=1 FOR UPDATE" << false
                                << late + "Запит зупинено на сервері. Дані не прочитано: спробуйте ще раз." << "1";
    }
    void heldStatementStoppedOnlyWhenNothingStays()
    {
        QFETCH(QString, statement);
        QFETCH(bool, inTransaction);
        QFETCH(QString, told);
        QFETCH(QString, after);
        GlobalDb g;
        const QString err = g.setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QVERIFY(g.exec("CREATE TABLE held(id INT PRIMARY KEY, v INT) ENGINE=InnoDB;\n"
                       "INSERT INTO held VALUES(1,1)"));
        const zuvtest::ServerInfo server = g.tdb->serverInfo();
        {
            QSqlDatabase holder = zuvtest::openConnection(server, g.tdb->name(), "holder");
            QSqlDatabase office = zuvtest::openConnection(server, g.tdb->name(), "office",
                                                          setting::mysqlOptions(kTimeoutMs, true));
            QVERIFY(holder.isOpen() && office.isOpen());
            QSqlQuery hold(holder);
            QVERIFY(hold.exec("START TRANSACTION") && hold.exec("SELECT v FROM held WHERE id=1 FOR UPDATE"));
            QSqlQuery q(office);
            // left alone on the server, the statement would wait a minute
            QVERIFY(q.exec("SET SESSION innodb_lock_wait_timeout=60"));
            if (inTransaction)
                QVERIFY(SqlRun::exec(q, "START TRANSACTION"));
            const zuvtest::FailureLog log;
            QVERIFY(!SqlRun::exec(q, statement));
            QCOMPARE(q.lastError().text(), told);
            // the driver's own words to the log, with the statement
            QVERIFY2(log.text().contains(statement + "  Lost connection"), qPrintable(log.text()));
            const QString part = statement.section(' ', 0, 2);
            if (after == "1")
                QTRY_COMPARE_WITH_TIMEOUT(zuvtest::runningStatements(holder, part), 0, 10000);
            else
                QCOMPARE(zuvtest::runningStatements(holder, part), 1);
            QVERIFY(hold.exec("ROLLBACK"));
            QTRY_COMPARE_WITH_TIMEOUT(zuvtest::runningStatements(holder, part), 0, 10000);
            QCOMPARE(g.scalar("SELECT v FROM held WHERE id=1").toString(), after);
            holder.close();
            office.close();
        }
        QSqlDatabase::removeDatabase("holder");
        QSqlDatabase::removeDatabase("office");
    }

    // The server holds the COMMIT (a global read lock, on a server of this
    // test's own: it holds every database) past the office's read time-out.
    // The COMMIT is not stopped (no session is opened for a stop: the
    // office's own and one new session to read the write), and the office
    // is told what stands: released while the office reads, the write
    // stands if the server let the COMMIT go on; held on, the server may
    // still end it either way, so it is told as not written only when it
    // will never stand.
    void heldCommitNeverStopped_data()
    {
        QTest::addColumn<bool>("released");
        QTest::newRow("released while the office reads") << true;
        QTest::newRow("held on") << false;
    }
    void heldCommitNeverStopped()
    {
        QFETCH(bool, released);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        zuvtest::DbServer own(QStringLiteral(ZUV_SOURCE_DIR "/scripts/dbserver.sh"), dir.filePath("db"));
        QVERIFY2(own.start(), qPrintable(own.error()));
        zuvtest::ServerInfo server = zuvtest::server();
        server.host = QStringLiteral("127.0.0.1");
        server.port = own.port();
        server.user = server.password = QStringLiteral("zuv");
        const QString dbName = QStringLiteral("held_commit");
        {
            QSqlDatabase admin = zuvtest::openConnection(server, QString(), "admin");
            QVERIFY(admin.isOpen());
            QSqlQuery q(admin);
            QVERIFY(q.exec("CREATE DATABASE " + dbName + " CHARACTER SET utf8mb4"));
            QVERIFY(q.exec("USE " + dbName));
            QVERIFY(q.exec(WriteMarks::createStatement(WriteMarks::WriteToken)));
            QVERIFY(q.exec("CREATE TABLE held(id INT PRIMARY KEY) ENGINE=InnoDB"));
            admin.close();
        }
        QSqlDatabase::removeDatabase("admin");
        zuvtest::ThreadedRelay relay(server.host, server.port);
        QVERIFY(relay.start());
        bool done = false;
        int settles = 0;
        QString told;
        {
            QSqlDatabase locker = zuvtest::openConnection(server, dbName, "locker");
            QSqlDatabase office = zuvtest::openConnection(relay.via(server), dbName, "office",
                                                          setting::mysqlOptions(kTimeoutMs, true));
            QVERIFY(locker.isOpen() && office.isOpen());
            QSqlQuery lock(locker);
            {
                QDbTransaction tx(office, [&](const QString &statement, const QSqlQuery &failed) {
                    told = SqlRun::errorText(statement, failed.lastError());
                });
                tx.setStepHook([&](const char *step) {
                    // after the write, before its COMMIT
                    if (qstrcmp(step, "commit") == 0)
                        QVERIFY(lock.exec("FLUSH TABLES WITH READ LOCK"));
                    if (qstrcmp(step, "settle") == 0) {
                        ++settles;
                        if (released)
                            QVERIFY(lock.exec("UNLOCK TABLES"));
                    }
                });
                QVERIFY(tx.begin() && tx.markOwn() && tx.run("INSERT INTO held VALUES(1)"));
                done = tx.commit();
            }
            QVERIFY(lock.exec("UNLOCK TABLES"));
            // the fault landed: the COMMIT's answer did not come in time
            QCOMPARE(settles, 1);
            const bool stands = zuvtest::rowsOf(locker, "SELECT COUNT(*) FROM held LOCK IN SHARE MODE")
                                == QStringList{"1"};
            qInfo("%s: %s", done ? "written" : told.contains(kNotWritten) ? "not written" : "not known yet",
                  stands ? "it stands" : "it does not stand");
            QVERIFY2(!told.contains(kStopped), qPrintable(told));
            if (done)
                QVERIFY(stands);
            else if (told.contains(kNotWritten))
                QVERIFY(!stands);
            else
                QVERIFY2(told.contains(kNotKnown), qPrintable(told));
            // Not known: the office's read of the write ran out of time too
            // and was stopped, as a read may be. A busy machine has shown
            // one connection more; never a run of them.
            const int least = 2 + int(!done && !told.contains(kNotWritten));
            QVERIFY2(relay.accepted() >= least && relay.accepted() <= least + 1,
                     qPrintable(QString::number(relay.accepted())));
            locker.close();
            office.close();
        }
        QSqlDatabase::removeDatabase("locker");
        QSqlDatabase::removeDatabase("office");
    }

    // A record dialog whose save was told not known (its COMMIT's answer
    // lost, the server then away) ends on what the office reads of it: left
    // without a save, it says "not added" only when the server is read to
    // hold nothing, and the list is read again; saved again, it never writes
    // the record twice.
    void dialogEndsOnTheVerdictRead_data()
    {
        QTest::addColumn<const DialogCase *>("dialog");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("back");   // the server answers again before the clerk's step
        QTest::addColumn<bool>("again");  // the clerk saves again, else cancels
        QTest::addColumn<bool>("correct"); // a correction typed before that
        QTest::addColumn<int>("stored");  // the record's rows on the server after
        QTest::addColumn<QString>("told"); // said at the clerk's step
        using C = zuvtest::CommitCutter;
        const struct {
            const char *name;
            int mode;
            bool back, again, correct;
            int stored;
            const char *told;
        } steps[] = {
            {"cancelled, the server still away", C::AnswerLost, false, false, false, 1, kNotKnown},
            {"cancelled once the server is back", C::AnswerLost, true, false, false, 1,
             "Перевірено на сервері: зміни записано."},
            {"saved again once the server is back", C::AnswerLost, true, true, false, 1,
             kEarlierWritten},
            {"saved again, the server still away", C::AnswerLost, false, true, false, 1,
             kEarlierUnread},
            {"COMMIT lost, cancelled once the server is back", C::CommitLost, true, false, false, 0,
             "Запис не додано, відмінено користувачем!"},
            // the record the first save added, changed: never added twice
            {"corrected and saved again once the server is back", C::AnswerLost, true, true, true, 1,
             kEarlierWritten},
            {"COMMIT lost, corrected and saved again once the server is back", C::CommitLost, true, true, true, 1,
             ""},
            {"corrected and saved again, the server still away", C::AnswerLost, false, true, true, 1,
             kEarlierUnread},
        };
        for (const DialogCase &d : kDialogs)
            for (const auto &s : steps)
                QTest::addRow("%s, %s", d.name, s.name)
                    << &d << s.mode << s.back << s.again << s.correct << s.stored << QString(s.told);
    }
    void dialogEndsOnTheVerdictRead()
    {
        QFETCH(const DialogCase *, dialog);
        QFETCH(int, mode);
        QFETCH(bool, back);
        QFETCH(bool, again);
        QFETCH(bool, correct);
        QFETCH(int, stored);
        QFETCH(QString, told);
        withRelay([&](GlobalDb &g, zuvtest::CommitCutter &cutter) {
            const zuvtest::FailureLog log;
            CutSave cut;
            bool shown = false;
            bool keptOpen = false; // the dialog stayed open, with what was typed, after the step
            QStringList readAgain;
            onRelay(g, cutter, [&](QSqlDatabase &db) {
                std::unique_ptr<QWidget> list(dialog->list(db, g));
                cut.run(
                    g, cutter, mode, back, dialog->fill,
                    [&](QRecordDialog *d) { keptOpen = clerkStep(d, correct ? dialog->correct : nullptr, again); },
                    [&] { dialog->add(list.get()); });
                if (QTest::currentTestFailed())
                    return;
                shown = listShows(list.get(), dialog->shown);
                if (!back) {
                    // the list emptied while the server was away reads itself once it answers
                    QVERIFY(!shown);
                    cutter.refuse(false);
                    QTRY_VERIFY_WITH_TIMEOUT(listShows(list.get(), dialog->shown), 30000);
                    readAgain = g.sink.takeTexts();
                }
            });
            if (QTest::currentTestFailed())
                return;
            // the fault landed: the save was told not known
            QVERIFY2(cut.atSave.join('\n').contains(kNotKnown), qPrintable(cut.atSave.join('\n')));
            const QString step = cut.atStep.join('\n');
            QVERIFY2(step.contains(told), qPrintable(step));
            // "not added" only when the server was read to hold nothing
            QCOMPARE(step.contains("Запис не додано"), stored == 0);
            QCOMPARE(lockedCount(g, dialog->stored), stored);
            // what was typed after the first save is written, or kept in the open dialog
            QCOMPARE(g.scalar(dialog->corrected).toInt(), correct && back ? 1 : 0);
            QCOMPARE(keptOpen, again && !back);
            // a write's mark, read once the server answers, is gone from it
            QCOMPARE(g.scalar("SELECT COUNT(*) FROM write_token").toInt(), 0);
            // the list shows what the server holds, once it answers
            if (back)
                QCOMPARE(shown, stored == 1);
            else
                QVERIFY2(readAgain.contains(kEarlierWritten),
                         qPrintable(readAgain.join('\n')));
        });
    }

    // A write told not known is read once: read not written, it is settled,
    // and a later step (a dialog's cancel after a second save that failed)
    // that cannot reach the server does not take it for not known again.
    void settledWriteNotReadAgain()
    {
        withRelay([&](GlobalDb &g, zuvtest::CommitCutter &cutter) {
            onRelay(g, cutter, [&](QSqlDatabase &db) {
                const quint64 since = QDbTransaction::unsettledSoFar();
                const SqlStatement write{QStringLiteral("INSERT INTO slujb_op(name,plus_minus) VALUES('Розмін',1)"),
                                         {}};
                cutOnce(cutter, zuvtest::CommitCutter::CommitLost, true, [&] {
                    QCOMPARE(QDbTransaction::writeRow(db, [](const QString &, const QSqlQuery &) {}, write),
                             QDbTransaction::Settled::Unknown);
                });
                if (QTest::currentTestFailed())
                    return;
                cutter.refuse(false);
                QCOMPARE(QDbTransaction::settleSince(db, since), QDbTransaction::Settled::Absent);
                // the server away again: the office's session ends, no new one is let in
                QSqlQuery q(db);
                QVERIFY(q.exec("SELECT CONNECTION_ID()") && q.next());
                cutter.refuse(true);
                QVERIFY(g.exec("KILL " + QString::number(q.value(0).toULongLong())));
                QCOMPARE(QDbTransaction::settleSince(db, since), QDbTransaction::Settled::Absent);
                QCOMPARE(g.scalar("SELECT COUNT(*) FROM slujb_op WHERE name='Розмін'").toInt(), 0);
            });
        });
    }

    // The same for a change of a record: left without a save, it says the
    // changes were not made only when the server holds none, and only then
    // tells other offices of no change; a row that cannot be read is not
    // shown as it was.
    void editEndsOnTheVerdictRead_data()
    {
        QTest::addColumn<const EditCase *>("dialog");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("correct"); // corrected and saved again, else cancelled
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("told");
        using C = zuvtest::CommitCutter;
        const struct {
            const char *name;
            int mode;
            bool back, correct;
            int stored;
            const char *told;
        } steps[] = {
            {"cancelled, the server still away", C::AnswerLost, false, false, 1, kNotKnown},
            {"cancelled once the server is back", C::AnswerLost, true, false, 1,
             "Перевірено на сервері: зміни записано."},
            {"COMMIT lost, cancelled once the server is back", C::CommitLost, true, false, 0,
             "Зміни не внесені, відмінено користувачем!"},
            {"corrected and saved again once the server is back", C::AnswerLost, true, true, 1,
             kEarlierWritten},
        };
        for (const EditCase &d : kEdits)
            for (const auto &s : steps)
                QTest::addRow("%s, %s", d.name, s.name)
                    << &d << s.mode << s.back << s.correct << s.stored << QString(s.told);
    }
    void editEndsOnTheVerdictRead()
    {
        QFETCH(const EditCase *, dialog);
        QFETCH(int, mode);
        QFETCH(bool, back);
        QFETCH(bool, correct);
        QFETCH(int, stored);
        QFETCH(QString, told);
        withRelay([&](GlobalDb &g, zuvtest::CommitCutter &cutter) {
            QVERIFY(dialog->seed(g));
            // the change stamps other offices read, all of one old time
            const QString old = QStringLiteral("2020-01-01 00:00:00");
            QVERIFY(QUpdateBD::create(g.tdb->name(), g.db, &g.sink));
            QVERIFY(g.exec(QString("INSERT IGNORE INTO updat(name) VALUES('%1')").arg(dialog->table)));
            QVERIFY(g.exec("UPDATE updat SET updat='" + old + "'"));
            const zuvtest::FailureLog log;
            CutSave cut;
            bool before = false, after = false;
            int rows = -1;
            onRelay(g, cutter, [&](QSqlDatabase &db) {
                std::unique_ptr<QWidget> list(dialog->list(db, g));
                const QModelIndex row = rowShowing(list.get(), dialog->before);
                QVERIFY(row.isValid());
                cut.run(
                    g, cutter, mode, back, dialog->fill,
                    [&](QRecordDialog *d) { clerkStep(d, correct ? dialog->correct : nullptr, correct); },
                    [&] { dialog->edit(list.get(), row); });
                if (QTest::currentTestFailed())
                    return;
                before = listShows(list.get(), dialog->before);
                after = listShows(list.get(), dialog->after);
                rows = tabcells::model(list.get())->rowCount();
            });
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(cut.atSave.join('\n').contains(kNotKnown), qPrintable(cut.atSave.join('\n')));
            const QString step = cut.atStep.join('\n');
            QVERIFY2(step.contains(told), qPrintable(step));
            QVERIFY2(!step.contains("Запис не додано"), qPrintable(step));
            QCOMPARE(lockedCount(g, dialog->stored), stored);
            // the correction typed after the first save is on the server
            QCOMPARE(g.scalar(dialog->corrected).toInt(), correct ? 1 : 0);
            if (!back) {
                // neither the old row nor any other, as if it stood
                QCOMPARE(rows, 0);
                return;
            }
            QCOMPARE(after, stored == 1);
            QCOMPARE(before, stored == 0);
            // other offices are told of a change only when there is one
            QCOMPARE(g.scalar(QString("SELECT updat='%1' FROM updat WHERE name='%2'").arg(old, dialog->table)).toInt(),
                     stored == 0 ? 1 : 0);
        });
    }

    // A clerk who follows the words never adds a record twice: the list's
    // next Add after a save told not known reads the list first, tells what
    // it found, and opens no dialog; the clerk, having looked, adds only
    // what is not there.
    void nextAddReadsTheListFirst_data()
    {
        QTest::addColumn<const DialogCase *>("dialog");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("told");
        using C = zuvtest::CommitCutter;
        for (const DialogCase &d : kDialogs) {
            QTest::addRow("%s, answer lost", d.name)
                << &d << int(C::AnswerLost) << kEarlierWritten;
            QTest::addRow("%s, COMMIT lost", d.name)
                << &d << int(C::CommitLost) << kEarlierNotWritten;
        }
    }
    void nextAddReadsTheListFirst()
    {
        QFETCH(const DialogCase *, dialog);
        QFETCH(int, mode);
        QFETCH(QString, told);
        withRelay([&](GlobalDb &g, zuvtest::CommitCutter &cutter) {
            CutSave cut;
            QString atAdd;
            bool shownAtAdd = false, reached = false;
            onRelay(g, cutter, [&](QSqlDatabase &db) {
                std::unique_ptr<QWidget> list(dialog->list(db, g));
                cut.cancelledAway(g, cutter, mode, *dialog, list.get());
                if (QTest::currentTestFailed())
                    return;
                // the server answers again and the clerk adds again at once: a
                // dialog opened here would fail the test as a box left unanswered
                cutter.refuse(false);
                dialog->add(list.get());
                atAdd = g.sink.takeTexts().join('\n');
                shownAtAdd = listShows(list.get(), dialog->shown);
                if (shownAtAdd)
                    return;
                zuvtest::modal::onNextOf<QRecordDialog>([&](QRecordDialog *d) {
                    reached = true;
                    clerkStep(d, dialog->fill, true);
                });
                dialog->add(list.get());
                QVERIFY(reached);
            });
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(atAdd.contains(told) && atAdd.contains("Список прочитано з сервера знову"), qPrintable(atAdd));
            QCOMPARE(shownAtAdd, mode == zuvtest::CommitCutter::AnswerLost);
            QCOMPARE(lockedCount(g, dialog->stored), 1);
        });
    }

    // A dialog made on its own reads every earlier save of its list told not
    // known before it writes: still not known, or found written by another
    // dialog, it writes nothing, stays open and says so; found not written,
    // it writes.
    void laterDialogReadsEarlierSave_data()
    {
        QTest::addColumn<const DialogCase *>("dialog");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("saves");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("locked"); // its mark cannot be read, all else can
        using C = zuvtest::CommitCutter;
        const struct {
            const char *name;
            int mode;
            bool back, saves;
            const char *told;
            bool locked;
        } steps[] = {
            {"the server still away", C::AnswerLost, false, false,
             kEarlierUnread, false},
            {"written, the server back", C::AnswerLost, true, false,
             "Перевірено на сервері: попереднє збереження цього списку записано. Ці зміни не збережено", false},
            {"not written, the server back", C::CommitLost, true, true, "", false},
            {"the server back, its mark locked", C::AnswerLost, true, false,
             kEarlierUnread, true},
        };
        for (const DialogCase &d : kDialogs)
            for (const auto &s : steps)
                QTest::addRow("%s, %s", d.name, s.name)
                    << &d << s.mode << s.back << s.saves << QString(s.told) << s.locked;
    }
    void laterDialogReadsEarlierSave()
    {
        QFETCH(const DialogCase *, dialog);
        QFETCH(int, mode);
        QFETCH(bool, back);
        QFETCH(bool, saves);
        QFETCH(QString, told);
        QFETCH(bool, locked);
        withRelay([&](GlobalDb &g, zuvtest::CommitCutter &cutter) {
            std::unique_ptr<MarkLocker> locker;
            if (locked)
                locker.reset(new MarkLocker(g.tdb->serverInfo(), g.tdb->name(), cutter, true));
            CutSave cut;
            QString atSave;
            bool open = false;
            int result = -1;
            onRelay(g, cutter, [&](QSqlDatabase &db) {
                std::unique_ptr<QWidget> list(dialog->list(db, g));
                // cancelled while the server is away: not known
                cut.cancelledAway(g, cutter, mode, *dialog, list.get());
                if (QTest::currentTestFailed())
                    return;
                if (back)
                    cutter.refuse(false);
                if (locker)
                    QTRY_VERIFY_WITH_TIMEOUT(locker->locked(), 30000);
                g.sink.takeAll();
                QString id;
                std::unique_ptr<QRecordDialog> later(dialog->make(list.get(), db, g, &id));
                dialog->fill(later.get());
                later->show();
                later->setResult(0);
                QMetaObject::invokeMethod(later.get(), "btok");
                atSave = g.sink.takeTexts().join('\n');
                open = later->isVisible();
                result = later->result();
            });
            locker.reset();
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(atSave.contains(told), qPrintable(atSave));
            QCOMPARE(open, !saves);
            QCOMPARE(result, saves ? 1 : 0);
            // never twice
            QCOMPARE(lockedCount(g, dialog->stored), 1);
        });
    }

    // A page that shows a change as not known while the server is away
    // reads itself again once the server answers, and shows what it holds:
    // the permission groups' page its new group (chosen) or the one shown
    // before it, a list its new row or none. While the server is away, its
    // own tries to read tell nothing more; a change the clerk begins is
    // refused, told.
    void readsItselfOnceTheServerAnswers_data()
    {
        QTest::addColumn<const AwayCase *>("page");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("told");
        using C = zuvtest::CommitCutter;
        for (const AwayCase &c : kAway) {
            QTest::addRow("%s, answer lost", c.name) << &c << int(C::AnswerLost) << QString(c.set)
                                                     << kEarlierWritten;
            QTest::addRow("%s, COMMIT lost", c.name) << &c << int(C::CommitLost) << QString(c.before)
                                                     << kEarlierNotWritten;
        }
    }
    void readsItselfOnceTheServerAnswers()
    {
        QFETCH(const AwayCase *, page);
        QFETCH(int, mode);
        QFETCH(QString, after);
        QFETCH(QString, told);
        withRelay([&](GlobalDb &g, zuvtest::CommitCutter &cutter) {
            QString away;
            QStringList readAgain, whileAway, atStep;
            onRelay(g, cutter, [&](QSqlDatabase &db) {
                std::unique_ptr<QWidget> shown(page->open(db, g));
                cutOnce(cutter, mode, true, [&] { page->change(shown.get()); });
                if (QTest::currentTestFailed())
                    return;
                away = page->shown(shown.get());
                g.sink.takeAll();
                // the page's watch knocks and reads while the server is away
                const int refused = cutter.refused();
                QTRY_VERIFY_WITH_TIMEOUT(cutter.refused() >= refused + 2, 15000);
                whileAway = g.sink.takeTexts();
                page->step(shown.get());
                atStep = g.sink.takeTexts(QMessEvent::MSG_CRITICAL);
                cutter.refuse(false);
                QTRY_VERIFY_WITH_TIMEOUT((readAgain << g.sink.takeTexts(), readAgain.join('\n').contains(told)), 30000);
                QTRY_COMPARE_WITH_TIMEOUT(page->shown(shown.get()), after, 30000);
            });
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(away, QString(page->notKnown));
            QVERIFY2(whileAway.isEmpty(), qPrintable(whileAway.join('\n')));
            QVERIFY2(!atStep.isEmpty(), "a change begun while the server is away is refused in silence");
            QCOMPARE(cutter.cuts(), 1);
        });
    }

    // A page opened while the server is away reads itself once it answers;
    // it had no change of its own to tell of.
    void openedAwayReadsItself_data()
    {
        QTest::addColumn<const AwayCase *>("page");
        QTest::addColumn<QString>("stored"); // what it shows of the server's rows
        QTest::newRow("permission groups") << &kAway[0] << "Касири";
        QTest::newRow("list") << &kAway[1] << "default";
    }
    void openedAwayReadsItself()
    {
        QFETCH(const AwayCase *, page);
        QFETCH(QString, stored);
        withRelay([&](GlobalDb &g, zuvtest::CommitCutter &cutter) {
            bool shownAway = true;
            QStringList readAgain;
            onRelay(g, cutter, [&](QSqlDatabase &db) {
                cutter.refuse(true);
                // the session the relay let in before goes: the page's read meets the server away
                QSqlQuery q(db);
                QVERIFY(q.exec("SELECT CONNECTION_ID()") && q.next());
                QVERIFY(g.exec("KILL " + QString::number(q.value(0).toULongLong())));
                std::unique_ptr<QWidget> shown(page->open(db, g));
                shownAway = showsText(shown.get(), stored);
                g.sink.takeAll();
                cutter.refuse(false);
                QTRY_VERIFY_WITH_TIMEOUT(showsText(shown.get(), stored), 30000);
                readAgain = g.sink.takeTexts();
            });
            if (QTest::currentTestFailed())
                return;
            QVERIFY(!shownAway);
            QVERIFY2(!readAgain.join('\n').contains("попереднє збереження"), qPrintable(readAgain.join('\n')));
        });
    }

    // The permission groups' page, its add not known, read at the clerk's
    // next add once the server answers: the group found added stays shown
    // and the next add goes on; found not added, the page shows the group
    // shown before and adds nothing until the clerk has looked.
    void groupsPageNextAddReadsFirst_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("added");
        QTest::addColumn<QString>("told");
        using C = zuvtest::CommitCutter;
        QTest::newRow("answer lost") << int(C::AnswerLost) << "Бухгалтери" << 1
                                     << kEarlierWritten;
        QTest::newRow("COMMIT lost") << int(C::CommitLost) << "Касири" << 0
                                     << "Групи «Комірники» на сервері немає: її не додано. Показано групу «Касири».";
    }
    void groupsPageNextAddReadsFirst()
    {
        QFETCH(int, mode);
        QFETCH(QString, shown);
        QFETCH(int, added);
        QFETCH(QString, told);
        withRelay([&](GlobalDb &g, zuvtest::CommitCutter &cutter) {
            QString atAdd, after;
            onRelay(g, cutter, [&](QSqlDatabase &db) {
                QPremisGroup page(&db, &g.user, &g.sink, nullptr);
                cutOnce(cutter, mode, true, [&] { addGroup(&page); });
                if (QTest::currentTestFailed())
                    return;
                g.sink.takeAll();
                // the server answers and the clerk adds at once, before the page's watch
                cutter.refuse(false);
                zuvtest::child<QLineEdit>(&page, "le_new_group")->setText("Бухгалтери");
                page.add();
                atAdd = g.sink.takeTexts().join('\n');
                after = shownGroup(&page);
            });
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(atAdd.contains(told), qPrintable(atAdd));
            QCOMPARE(after, shown);
            QCOMPARE(g.scalar("SELECT COUNT(*) FROM group_premission WHERE name='Бухгалтери'").toInt(), added);
            QCOMPARE(g.scalar("SELECT COUNT(*) FROM group_premission WHERE name='Комірники'").toInt(),
                     mode == zuvtest::CommitCutter::AnswerLost ? 1 : 0);
        });
    }

    // Client cards added as a range have no one record to change: a range
    // found written, changed after it, is told not saved and the dialog
    // stays open with it; unchanged, it closes as saved; neither adds again.
    void rangeAddedStaysAnAdd_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("changed after the save") << true;
        QTest::newRow("as saved") << false;
    }
    void rangeAddedStaysAnAdd()
    {
        QFETCH(bool, changed);
        withRelay([&](GlobalDb &g, zuvtest::CommitCutter &cutter) {
            CutSave cut;
            bool open = false;
            bool toldAgain = false; // a second Save is refused in words too
            int result = -1;
            cut.answerLostOnAdd<QTabClients>(
                g, cutter,
                [](QDialog *d) {
                    zuvtest::child<QLineEdit>(d, "le_code")->setText("1000");
                    zuvtest::child<QLineEdit>(d, "le_count")->setText("3");
                },
                [&](QRecordDialog *d) {
                    if (changed)
                        zuvtest::child<QComboBox>(d, "cb_block")->setCurrentIndex(1);
                    QMetaObject::invokeMethod(d, "btok");
                    open = d->isVisible();
                    const auto addStands = [&] {
                        return g.sink.texts().filter("Попереднє збереження вже додало запис").size();
                    };
                    const int told = addStands();
                    QMetaObject::invokeMethod(d, "btok");
                    toldAgain = addStands() > told;
                    if (d->isVisible())
                        QMetaObject::invokeMethod(d, "btcancel");
                    result = d->result();
                });
            if (QTest::currentTestFailed())
                return;
            cut.addFoundWritten(open, changed);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(toldAgain, changed);
            // saved or not, the list shows the cards the server holds
            QCOMPARE(result, changed ? int(QRecordDialog::EarlierSaveStands) : 1);
            QCOMPARE(g.scalar("SELECT COUNT(*) FROM clients WHERE id BETWEEN 1000 AND 1002 AND block=0").toInt(), 3);
        });
    }

    // A discount level added with its code typed, found written, then
    // changed: the code kept, the change is written to the level added; the
    // code and name retyped, nothing more is added and the dialog stays
    // open, told.
    void typedCodeAfterSaveFoundWritten_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");     // the dialog stays open, told
        QTest::addColumn<QString>("stored"); // the levels added, as the server holds them
        QTest::newRow("code kept, discount corrected") << "5" << "Срібна" << false << "5 Срібна 800";
        QTest::newRow("code and name retyped") << "6" << "Золота" << true << "5 Срібна 700";
    }
    void typedCodeAfterSaveFoundWritten()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(bool, kept);
        QFETCH(QString, stored);
        withRelay([&](GlobalDb &g, zuvtest::CommitCutter &cutter) {
            CutSave cut;
            bool open = false;
            cut.answerLostOnAdd<QTabDiscount>(
                g, cutter,
                [](QDialog *d) {
                    fieldSet("le_id", "5")(d);
                    fieldSet("le_name", "Срібна")(d);
                    fieldSet("le_disc", "7.00")(d);
                },
                [&](QRecordDialog *d) {
                    zuvtest::child<QLineEdit>(d, "le_id")->setText(code);
                    zuvtest::child<QLineEdit>(d, "le_name")->setText(name);
                    fieldSet("le_disc", "8.00")(d);
                    QMetaObject::invokeMethod(d, "btok");
                    open = d->isVisible();
                    if (open)
                        QMetaObject::invokeMethod(d, "btcancel");
                });
            if (QTest::currentTestFailed())
                return;
            cut.addFoundWritten(open, kept);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(g.scalar("SELECT GROUP_CONCAT(CONCAT_WS(' ',id,name,discount) ORDER BY id) FROM procent "
                              "WHERE id<>1")
                         .toString(),
                     stored);
        });
    }
};

QTEST_MAIN(TestOfficeCommits)
#include "test_office_commits.moc"
