// The shop cash window against a seeded global database: shop lists, the
// expense pane, pane modes, transfers, reception of invoices and direct
// receipts, stale windows on a second connection, and permission levels.
#include <QChar>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QVariant>
#include <atomic>
#include <thread>

#include "managment/qmanagment.h"
#include "globaltables.h"
#include "msgsink.h"
#include "qdlgcloseinvoice.h"
#include "qloadeduser.h"
#include "qmanfinance.h"
#include "modal.h"
#include "testsupport.h"

namespace {

// Groups 2 "Північ", 3 "Південь"; shops 1 Київ (group 2, 1000.00), 2 Львів
// (group 2), 3 Офіс (group 3, an office), 4 Склад (group 2, a warehouse),
// 5 Закритий (group 3, blocked); cash desks 11, 12 of shop 1.
const char kSeed[] =
    "INSERT INTO group_shop(id,name) VALUES (1,'default'),(2,'Північ'),(3,'Південь');\n"
    "INSERT INTO shops(id,address,group_shop,sum_cash,count_day_cycle,block) VALUES"
    " (1,'Київ',2,100000,30,0),(2,'Львів',2,5000,7,0),(3,'Офіс',3,0,-1,0),(4,'Склад',2,0,0,0),"
    " (5,'Закритий',3,0,7,1);\n"
    "INSERT INTO kassa(id,id_shop,advertising_str) VALUES (11,1,'Каса 1'),(12,1,'Каса 2');\n"
    "INSERT INTO group_premission(id,name) VALUES (1,'admins');\n"
    "INSERT INTO users(id,login,pass,key_prem,name,surname,id_g_prem) VALUES"
    " (1,'oleg','x1','k1','Олег','Адмін',1),(2,'anna','x2','k2','Анна','Коваль',1);\n"
    "INSERT INTO type_check(id,name) VALUES (4,'Внесення'),(9,'Передача');\n"
    "INSERT INTO slujb_op(id,name,plus_minus) VALUES (1,'Службове внесення',1),(2,'Інкасація',0),(3,'Витрати',0)";

// Invoice 7: 150.00 from the office of Львів to the office of Київ, open.
const char kOpenInvoice[] =
    "INSERT INTO invoice(id,id_user_with,id_shop_with,id_shop_to,id_kass_with,id_kass_to,is_cash_goods,cash_send,"
    "cash_accept,msg_with,data_time_open,data_time_close) VALUES"
    " (7,2,2,1,0,0,1,15000,0,'тримайте','2026-03-01 10:20:30',0)";

// Each test slot builds its own Fixture, so no database, sink or user settings carry over between
// tests. init() must return true before db is used, because db is only assigned once the global
// tables exist.
struct Fixture {
    zuvtest::TestDatabase tdb;
    QSqlDatabase db;
    MsgSink sink;
    // The user whose permission levels, groups and transfer shops the window reads. init() fills
    // these in, and tests change them afterwards but before they construct a window.
    QLoadedUser user{nullptr, nullptr};

    // init() stops at the first step that fails: the database is not open, the table creation
    // fails, or the seed insert fails. Each of these returns false, so the caller's QVERIFY can
    // report tdb.error().
    bool init()
    {
        if (!tdb.isOpen())
            return false;
        if (!zuvtest::createGlobalTables(tdb))
            return false;
        db = tdb.db();
        // Both levels start at full. permissionLevels lowers PERM_VAULT to check that the window
        // refuses or loads nothing.
        user.permis[PERM_VAULT] = PL_FULL;
        user.permis[PERM_MAN_FINANCE] = PL_FULL;
        user.lstGroup = QStringList{"2", "3"};
        // Shops 1 to 4 are listed and the blocked shop 5 is not. shopLists shows that the window's
        // own shop list does not come from this field alone.
        user.lstShopsTransmit = QStringList{"1", "2", "3", "4"};
        user.idUser = 1;
        return tdb.exec(kSeed);
    }
    QString one(const QString &sql)
    {
        const QVariant v = tdb.scalar(sql);
        return v.isValid() ? v.toString() : "<none: " + tdb.error() + ">";
    }
    // Messages come back in the sink's "1|text" form, which is the form every refusal check below
    // compares against.
    QStringList shown() { return sink.shown(); }
};

// The widget is looked up by object name. Callers use the result directly, so each name used here
// must exist in the window's form.
template <typename T>
T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(name);
}

// The combo texts in display order, so tests compare ordering as well as content.
QStringList items(QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// The tree as "text[check]" with children in braces.
QString treeText(QTreeWidgetItem *item)
{
    // Only column 0 is rendered, and a checked item gets "[x]". For example, the default tree
    // renders as "Всі{Південь{Офіс},Північ{Київ,Львів}}".
    QString s = item->text(0) + (item->checkState(0) == Qt::Checked ? "[x]" : "");
    // Braces are added only when the item has children, so a tree with no groups renders as the
    // bare "Всі".
    if (item->childCount()) {
        QStringList kids;
        for (int i = 0; i < item->childCount(); ++i)
            kids << treeText(item->child(i));
        s += "{" + kids.join(",") + "}";
    }
    return s;
}

// The context-menu event is delivered synchronously to the widget itself at (5,5). The window's
// pane-mode switch has therefore already happened when this returns.
void rightClick(QWidget *view)
{
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5));
    QCoreApplication::sendEvent(view, &e);
}

// The slot is called by name through the meta-object with a direct connection, so it runs now on
// this thread. id stays 0 if the call cannot be made, and tests read that the same as a refusal.
unsigned transmit(QManFinance &w)
{
    unsigned id = 0;
    QMetaObject::invokeMethod(&w, "transmit", Qt::DirectConnection, Q_RETURN_ARG(unsigned, id));
    return id;
}

// findText gives -1 for an unknown address, and setCurrentIndex(-1) then clears the selection
// instead of failing.
void chooseShop(QManFinance &w, const QString &address)
{
    auto *shops = child<QComboBox>(&w, "cb_shops");
    shops->setCurrentIndex(shops->findText(address));
}

// Target group and shop of the transfer pane by their texts.
void chooseTarget(QManFinance &w, const QString &group, const QString &shop)
{
    // The group is set first. The shop is then looked up by text in cb_trans_shop as that combo
    // stands after the group change.
    auto *groups = child<QComboBox>(&w, "cb_trans_group");
    groups->setCurrentIndex(groups->findText(group));
    auto *shops = child<QComboBox>(&w, "cb_trans_shop");
    shops->setCurrentIndex(shops->findText(shop));
}

} // namespace

class TestManFinance : public QObject
{
    Q_OBJECT

    // Opens the window for shop 1 with the transfer pane alone.
    std::unique_ptr<QManFinance> open(Fixture &f, QSqlDatabase *db = nullptr)
    {
        // The window uses the fixture's connection unless another one is passed. The stale-window
        // tests pass a second connection here.
        auto w = std::make_unique<QManFinance>(db ? db : &f.db, &f.user, &f.sink, nullptr);
        // The window is shown because isVisible() is false for every child of an unshown window,
        // and paneModes and transfer test visibility.
        w->show();
        chooseShop(*w, "Київ");
        return w;
    }

    // Answers the next reception dialog: "accept", "cancel" or an answer text.
    static void answerDialog(const QString &how, QString *shownSum = nullptr)
    {
        // The handler must be registered before the double-click, because the reception dialog
        // runs modally and blocks. Any text other than "accept" or "cancel" is typed as an answer
        // and sent with pb_ansver.
        zuvtest::modal::onNext([how, shownSum](QWidget *m) {
            auto *d = qobject_cast<QDlgCloseInvoice *>(m);
            QVERIFY(d);
            // The sum label is read before any button is pressed, while the dialog is still
            // showing it.
            if (shownSum)
                *shownSum = child<QLabel>(d, "lb_sum")->text();
            if (how == "accept") {
                child<QPushButton>(d, "pb_accept")->click();
            } else if (how == "cancel") {
                child<QPushButton>(d, "pb_cancel")->click();
            } else {
                child<QLineEdit>(d, "le_mes_to")->setText(how);
                child<QPushButton>(d, "pb_ansver")->click();
            }
        });
    }

    // The signal is emitted with index (row, 0) instead of sending a mouse event. Whatever is
    // connected runs at once and the view's selection is left alone.
    static void doubleClickInvoice(QManFinance &w, int row = 0)
    {
        auto *view = child<QTableView>(&w, "tv_reciv");
        emit view->doubleClicked(view->model()->index(row, 0));
    }

private slots:
    // With groups 2 and 3, four shops are listed and the blocked shop 5 is left out. With no group
    // and no own shop, the list is empty and the tree is just "Всі". Own shop 4 is listed without
    // a tree. Own shop 1 alone becomes a checked root. Own shop 1 plus group 3 keeps Київ as the
    // only Північ shop.
    void shopLists_data()
    {
        QTest::addColumn<QString>("ownShop");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("shops");
        QTest::addColumn<QString>("tree");
        QTest::newRow("permitted groups") << "" << QStringList{"2", "3"}
                                          << QStringList{"Київ", "Львів", "Офіс", "Склад"}
                                          << "Всі{Південь{Офіс},Північ{Київ,Львів}}";
        QTest::newRow("no group") << "" << QStringList() << QStringList() << "Всі";
        QTest::newRow("own warehouse") << "4" << QStringList() << QStringList{"Склад"} << "Всі";
        QTest::newRow("own shop alone") << "1" << QStringList() << QStringList{"Київ"} << "Київ[x]";
        QTest::newRow("own shop and a group") << "1" << QStringList{"3"} << QStringList{"Київ"}
                                              << "Всі{Південь{Офіс},Північ{Київ}}";
    }
    // idShop and lstGroup are overwritten after init(). The window is constructed without show(),
    // because only lists and values are checked here.
    void shopLists()
    {
        QFETCH(QString, ownShop);
        QFETCH(QStringList, groups);
        QFETCH(QStringList, shops);
        QFETCH(QString, tree);
        Fixture f;
        QVERIFY2(f.init(), qPrintable(f.tdb.error()));
        f.user.idShop = ownShop;
        f.user.lstGroup = groups;
        QManFinance w(&f.db, &f.user, &f.sink, nullptr);
        QCOMPARE(items(child<QComboBox>(&w, "cb_shops")), shops);
        QCOMPARE(treeText(child<QTreeWidget>(&w, "trw_shops")->topLevelItem(0)), tree);
        QVERIFY2(f.shown().isEmpty(), qPrintable(f.shown().join('\n')));
        // The operations offered are the withdrawal kinds.
        QCOMPARE(items(child<QComboBox>(&w, "cb_lst_slujb_op")), QStringList({"Інкасація", "Витрати"}));
        // The balance is that of the selected shop, which is the first item listed. Київ's seeded
        // 100000 shows as 1000.0, and Склад's 0 shows as 0.0.
        if (!shops.isEmpty())
            QCOMPARE(child<QDoubleSpinBox>(&w, "sp_summ")->value(), ownShop == "4" ? 0.0 : 1000.0);
    }

    // In split mode the total is divided among the checked shops: 100.00 over three gives 33.33.
    // In per-shop mode the total is derived instead: 10.00 for each of three shops gives 30.00.
    // Only the field being derived is read-only.
    void expenseSplit()
    {
        Fixture f;
        QVERIFY(f.init());
        auto w = open(f);
        auto *tree = child<QTreeWidget>(w.get(), "trw_shops");
        auto *all = child<QDoubleSpinBox>(w.get(), "sp_cost_sum_all");
        auto *each = child<QDoubleSpinBox>(w.get(), "sp_cost_sum_one");
        all->setValue(100.0);
        QCOMPARE(each->value(), 0.0); // nothing checked
        // setCheckState emits no itemClicked, so the click signal is emitted by hand to make the
        // window recount the checked shops.
        tree->topLevelItem(0)->setCheckState(0, Qt::Checked); // "Всі": the three shops
        emit tree->itemClicked(tree->topLevelItem(0), 0);
        QCOMPARE(each->text(), QString("33.33"));
        QVERIFY(each->isReadOnly() && !all->isReadOnly());
        // Choosing per-shop entry swaps which spin box is editable and which is derived.
        child<QRadioButton>(w.get(), "rb_cost_one")->setChecked(true);
        each->setValue(10.0);
        QCOMPARE(all->value(), 30.0);
        QVERIFY(all->isReadOnly() && !each->isReadOnly());
        // Nothing is recorded by the expense pane.
        child<QPushButton>(w.get(), "pb_cost")->click();
        // The expense button is pressed with a split set up, yet cheks must still be empty.
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks"), QString("0"));
    }

    // A right click shows that pane alone with its controls; another brings
    // back the three panes without controls.
    void paneModes_data()
    {
        // Each row names the view to right-click, the only group box that must remain visible, and
        // that pane's action button. The button is shown only in single-pane mode.
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("stays");
        QTest::addColumn<QString>("control");
        QTest::newRow("expenses") << "trw_shops" << "gb_costs" << "pb_cost";
        QTest::newRow("transfer") << "tv_transm" << "gb_transm" << "pb_transm";
        QTest::newRow("reception") << "tv_reciv" << "gb_recive" << "pb_reciv";
    }
    void paneModes()
    {
        QFETCH(QString, view);
        QFETCH(QString, stays);
        QFETCH(QString, control);
        Fixture f;
        QVERIFY(f.init());
        auto w = open(f);
        const QStringList panes{"gb_costs", "gb_transm", "gb_recive"};
        // Panes are collected in the fixed order of panes. The result equals panes only when all
        // three are visible.
        auto visible = [&] {
            QStringList out;
            for (const QString &p : panes)
                if (w->findChild<QGroupBox *>(p)->isVisible())
                    out << p;
            return out;
        };
        QCOMPARE(visible(), panes);
        // In three-pane mode every action button is hidden, and so is the transfer sum box.
        for (const char *c : {"pb_cost", "pb_transm", "pb_reciv", "sp_trans_sum"})
            QVERIFY(!w->findChild<QWidget *>(c)->isVisible());
        rightClick(w->findChild<QWidget *>(view));
        QCOMPARE(visible(), QStringList{stays});
        QVERIFY(w->findChild<QWidget *>(control)->isVisible());
        // A second right-click on the same view returns to three panes and hides the control
        // again.
        rightClick(w->findChild<QWidget *>(view));
        QCOMPARE(visible(), panes);
        QVERIFY(!w->findChild<QWidget *>(control)->isVisible());
    }

    // Two type-4 records are seeded under other keys: chek 41 of shop 2's office, and chek 77 of
    // shop 1's desk 11. Shop 1's office records must still start at number 1, so numbering counts
    // neither another shop nor a cash desk.
    void transfer()
    {
        Fixture f;
        QVERIFY(f.init());
        QVERIFY(f.tdb.exec("INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type) "
                           "VALUES (2,0,0,41,0,4),(1,11,1,77,0,4)"));
        auto w = open(f);
        // The right-click isolates the transfer pane, so the visibility of the desk combo means
        // something.
        rightClick(child<QWidget>(w.get(), "tv_transm"));
        auto *sum = child<QDoubleSpinBox>(w.get(), "sp_trans_sum");
        auto *kass = child<QComboBox>(w.get(), "cb_trans_kass");
        // The target groups follow the user's lstGroup order "2","3", not alphabetical order.
        QCOMPARE(items(child<QComboBox>(w.get(), "cb_trans_group")), QStringList({"Північ", "Південь"}));

        // 0.29 to another shop: 29 kopecks everywhere; the office's first record is 1.
        chooseTarget(*w, "Північ", "Львів");
        QVERIFY(!kass->isVisible());
        // 0.29 becomes 29 hundredths everywhere. The balance drops from 100000 to 99971, and the
        // window then shows 999.71.
        sum->setValue(0.29);
        // Both quote kinds, a semicolon and "--" must come back from msg_with exactly as typed.
        child<QLineEdit>(w.get(), "le_msg_with")->setText("Від 'Київ' \"терміново\"; --");
        const unsigned first = transmit(*w);
        QVERIFY2(first > 0, qPrintable(f.shown().join('\n')));
        QCOMPARE(f.one(QString("SELECT CONCAT_WS('|',is_cash_goods,cash_send,cash_accept,id_user_with,id_user_to,"
                               "id_shop_with,id_shop_to,id_kass_with,id_kass_to,data_time_close=0,msg_with) "
                               "FROM invoice WHERE id=%1").arg(first)),
                 QString("1|29|0|1|0|1|2|0|0|1|Від 'Київ' \"терміново\"; --"));
        // In the office's type-9 record, price is 2 and summa 0, which match the invoice's
        // id_shop_to and id_kass_to. count carries the 29, and id_type_action carries the new
        // invoice id.
        QCOMPARE(f.one("SELECT CONCAT_WS('|',id_shop,id_kass,id_chek,id_position,id_type,id_type_action,price,"
                       "id_user,count,summa) FROM cheks WHERE id_shop=1 AND id_kass=0"),
                 QString("1|0|1|0|9|%1|2|1|29|0").arg(first));
        QCOMPARE(f.one("SELECT sum_cash FROM shops WHERE id=1"), QString("99971"));
        QCOMPARE(child<QDoubleSpinBox>(w.get(), "sp_summ")->value(), 999.71);
        // After a successful transfer the sum resets to 0, and the transfer list holds the new
        // invoice.
        QCOMPARE(sum->value(), 0.0);
        QCOMPARE(child<QTableView>(w.get(), "tv_transm")->model()->rowCount(), 1);

        // To a cash desk of the own shop: its id in the invoice and the record; number max+1.
        chooseTarget(*w, "Північ", "Київ");
        // The desk combo appears only when the target is the window's own shop. Київ lists its
        // desks 11 and 12.
        QVERIFY(kass->isVisible());
        QCOMPARE(items(kass), QStringList({"Каса 1", "Каса 2"}));
        // Index 1 is "Каса 2", which is desk 12. It lands in id_kass_to and, for this record, in
        // summa.
        kass->setCurrentIndex(1);
        sum->setValue(100.0);
        const unsigned second = transmit(*w);
        QVERIFY(second > first);
        QCOMPARE(f.one(QString("SELECT CONCAT_WS('|',id_shop_to,id_kass_to) FROM invoice WHERE id=%1").arg(second)),
                 QString("1|12"));
        QCOMPARE(f.one("SELECT CONCAT_WS('|',id_chek,summa,price) FROM cheks WHERE id_shop=1 AND id_kass=0 "
                       "AND id_chek=2"),
                 QString("2|12|1"));
        // 99971 - 10000 = 89971, since 100.00 is stored as 10000.
        QCOMPARE(f.one("SELECT sum_cash FROM shops WHERE id=1"), QString("89971"));
        QVERIFY(f.shown().isEmpty());

        // Refusals write nothing.
        const QString before = f.one("SELECT CONCAT((SELECT COUNT(*) FROM invoice),'/',(SELECT COUNT(*) FROM "
                                     "cheks),'/',(SELECT sum_cash FROM shops WHERE id=1))");
        struct Refusal {
            QString target;
            double amount;
            QString text;
        };
        // The first refusal is a zero sum. The second is 899.72, one hundredth above the 899.71
        // left.
        for (const Refusal &r : {Refusal{"Львів", 0.0, "сума для передачі рівна 0"},
                                 Refusal{"Львів", 899.72, "Недостатньо коштів."}}) {
            chooseTarget(*w, "Північ", r.target);
            sum->setValue(r.amount);
            QCOMPARE(transmit(*w), 0u);
            QCOMPARE(f.shown(), QStringList{"1|" + r.text});
            // The sink is cleared after each refusal, so the next comparison sees only its own
            // message.
            f.sink.clear();
        }
        // The own office as target (a shop without cash desks): refused.
        chooseShop(*w, "Офіс");
        chooseTarget(*w, "Південь", "Офіс");
        QCOMPARE(kass->count(), 0);
        sum->setValue(0.0);
        QCOMPARE(f.shown(), QStringList());
        QCOMPARE(f.one("SELECT CONCAT((SELECT COUNT(*) FROM invoice),'/',(SELECT COUNT(*) FROM "
                       "cheks),'/',(SELECT sum_cash FROM shops WHERE id=1))"),
                 before);
        // Офіс is given 5.00 so that refusing 1.00 cannot come from the funds check. It must come
        // from the rule against sending to itself.
        QVERIFY(f.tdb.exec("UPDATE shops SET sum_cash=500 WHERE id=3"));
        sum->setValue(1.0);
        QCOMPARE(transmit(*w), 0u);
        QCOMPARE(f.shown(), QStringList{"1|Магазин не може передати кошти сам собі."});
        QCOMPARE(f.one("SELECT COUNT(*) FROM invoice WHERE id_shop_with=3"), QString("0"));

        // The whole balance may go.
        chooseShop(*w, "Київ");
        chooseTarget(*w, "Північ", "Львів");
        // Sending exactly the whole 899.71 is accepted and leaves 0, so a balance equal to the sum
        // passes.
        sum->setValue(899.71);
        QVERIFY(transmit(*w) > 0);
        QCOMPARE(f.one("SELECT sum_cash FROM shops WHERE id=1"), QString("0"));
    }

    // A second window on its own connection read the balance before the
    // first one sent: its transfer is checked against the balance as it is.
    void staleWindowCannotOverdraw()
    {
        // Both windows read 1000.00 before either sends. a takes 600 and leaves 400, so b's 600
        // must be checked against the 400 now stored, not the 1000 it displayed.
        Fixture f;
        QVERIFY(f.init());
        // A separate named connection to the same database, so b's reads and writes do not go
        // through f.db.
        QSqlDatabase other = f.tdb.openExtra("other_" + f.tdb.name());
        QVERIFY(other.isOpen());
        auto a = open(f);
        auto b = open(f, &other);
        for (QManFinance *w : {a.get(), b.get()}) {
            rightClick(child<QWidget>(w, "tv_transm"));
            chooseTarget(*w, "Північ", "Львів");
            child<QDoubleSpinBox>(w, "sp_trans_sum")->setValue(600.0);
        }
        QVERIFY(transmit(*a) > 0);
        QCOMPARE(transmit(*b), 0u);
        QCOMPARE(f.shown(), QStringList{"1|Недостатньо коштів."});
        // On refusal b re-reads the balance and now shows 400.
        QCOMPARE(child<QDoubleSpinBox>(b.get(), "sp_summ")->value(), 400.0);
        QCOMPARE(f.one("SELECT CONCAT((SELECT COUNT(*) FROM invoice),'/',(SELECT sum_cash FROM shops WHERE id=1))"),
                 QString("1/40000"));
    }

    // Two transfers from one shop at once: the second waits for the first
    // and is checked against the balance the first left.
    void concurrentTransfersFromOneShop()
    {
        // The competing transfer runs on its own thread with its own connection, because a Qt SQL
        // connection is used only on the thread that opened it. It locks shop 1's row, waits,
        // deducts 600.00 and commits, but writes no invoice. The window's transmit must wait for
        // that lock, then see 400.00 and refuse.
        Fixture f;
        QVERIFY(f.init());
        auto w = open(f);
        rightClick(child<QWidget>(w.get(), "tv_transm"));
        chooseTarget(*w, "Північ", "Львів");
        child<QDoubleSpinBox>(w.get(), "sp_trans_sum")->setValue(600.0);
        std::atomic<int> stage{0};
        QString firstError;
        // The first transfer holds the shop's row, then takes 600.00 and commits.
        std::thread first([&] {
            {
                // The inner block destroys the query and the connection handle before
                // removeDatabase. Qt warns if the connection is still in use when it is removed.
                QSqlDatabase c = zuvtest::openConnection(zuvtest::server(), f.tdb.name(), "first_transfer", QString());
                QSqlQuery q(c);
                if (!q.exec("START TRANSACTION") || !q.exec("SELECT sum_cash FROM shops WHERE id=1 FOR UPDATE"))
                    firstError = q.lastError().text();
                // stage is raised only once the row lock is held, so the window's transfer starts
                // against a locked row.
                stage = 1;
                // The sleep keeps the lock long enough for the main thread's transfer to reach the
                // row and wait on it.
                QThread::msleep(500);
                if (!q.exec("UPDATE shops SET sum_cash=sum_cash-60000 WHERE id=1") || !q.exec("COMMIT"))
                    firstError = q.lastError().text();
            }
            QSqlDatabase::removeDatabase("first_transfer");
        });
        // Polls every 5 ms until the other thread holds the lock.
        while (stage == 0)
            QThread::msleep(5);
        const unsigned second = transmit(*w);
        // The thread is joined before firstError is read, because the thread writes it.
        first.join();
        QVERIFY2(firstError.isEmpty(), qPrintable(firstError));
        QCOMPARE(second, 0u);
        QCOMPARE(f.shown(), QStringList{"1|Недостатньо коштів."});
        QCOMPARE(child<QDoubleSpinBox>(w.get(), "sp_summ")->value(), 400.0);
        // No invoices, because the thread wrote none and the window's was refused. The balance is
        // 100000 - 60000 = 40000.
        QCOMPARE(f.one("SELECT CONCAT((SELECT COUNT(*) FROM invoice),'/',(SELECT sum_cash FROM shops WHERE id=1))"),
                 QString("0/40000"));
    }

    // A failed invoice insert leaves nothing behind and holds no lock: the
    // next transfer works. A message longer than its column cannot be typed.
    void failedTransferThenAnother()
    {
        Fixture f;
        QVERIFY(f.init());
        auto w = open(f);
        rightClick(child<QWidget>(w.get(), "tv_transm"));
        chooseTarget(*w, "Північ", "Львів");
        auto *msg = child<QLineEdit>(w.get(), "le_msg_with");
        // The answer field and transfer message both allow 250 characters. The receipt note allows
        // 200 - 17 = 183, where 17 is the character count of "Службове внесення".
        QCOMPARE(msg->maxLength(), 250);
        // the direct receipt's note follows the operation's name "Службове внесення"
        QCOMPARE(child<QLineEdit>(w.get(), "le_reciv_info")->maxLength(), 200 - 17);
        // 300 copies of a non-ASCII character are cut to 250 by the line edit. CHAR_LENGTH later
        // confirms that 250 characters were stored.
        msg->setText(QString(300, QChar(0x0457)));
        QCOMPARE(msg->text().size(), 250);
        child<QDoubleSpinBox>(w.get(), "sp_trans_sum")->setValue(10.0);
        // The trigger makes every invoice insert fail with a SIGNAL, which MySQL reports as error
        // 1644. The shown message must carry that number, and zuvtest::hasLatin must be false for
        // it, so the trigger's English text does not reach the user.
        QVERIFY(f.tdb.exec("CREATE TRIGGER refuse BEFORE INSERT ON invoice FOR EACH ROW SIGNAL SQLSTATE '45000' "
                           "SET MESSAGE_TEXT='refused by test'"));
        QCOMPARE(transmit(*w), 0u);
        const QStringList shown = f.shown();
        QVERIFY2(shown.size() == 1 && shown.first().contains("помилка 1644") && !zuvtest::hasLatin(shown.first()),
                 qPrintable(shown.join('\n')));
        f.sink.clear();
        // After the failed insert, no invoice and no record remain, and the balance is still
        // 100000.
        QCOMPARE(f.one("SELECT CONCAT((SELECT COUNT(*) FROM invoice),'/',(SELECT COUNT(*) FROM cheks),'/',"
                       "(SELECT sum_cash FROM shops WHERE id=1))"),
                 QString("0/0/100000"));
        // With the trigger gone, the next transfer must succeed, showing no lock was left behind.
        // It leaves 100000 - 1000 = 99000 and one record.
        QVERIFY(f.tdb.exec("DROP TRIGGER refuse"));
        const unsigned id = transmit(*w);
        QVERIFY2(id > 0, qPrintable(f.shown().join('\n')));
        QCOMPARE(f.one(QString("SELECT CHAR_LENGTH(msg_with) FROM invoice WHERE id=%1").arg(id)), QString("250"));
        QCOMPARE(f.one("SELECT CONCAT((SELECT COUNT(*) FROM cheks),'/',(SELECT sum_cash FROM shops WHERE id=1))"),
                 QString("1/99000"));
        QVERIFY(f.shown().isEmpty());
    }

    // An invoice readdressed to another shop after the list was read is refused.
    void readdressedInvoiceRefused()
    {
        // The invoice is listed, then moved to shop 2 behind the window's back. Accepting it from
        // the stale list must be refused without booking anything.
        Fixture f;
        QVERIFY(f.init());
        QVERIFY(f.tdb.exec(kOpenInvoice));
        auto w = open(f);
        QCOMPARE(child<QTableView>(w.get(), "tv_reciv")->model()->rowCount(), 1);
        QVERIFY(f.tdb.exec("UPDATE invoice SET id_shop_to=2 WHERE id=7"));
        int answerLimit = 0;
        // Registered before the double-click because the dialog is modal. It records the answer
        // field's limit and presses accept.
        zuvtest::modal::onNext([&answerLimit](QWidget *m) {
            answerLimit = child<QLineEdit>(m, "le_mes_to")->maxLength();
            child<QPushButton>(m, "pb_accept")->click();
        });
        doubleClickInvoice(*w);
        QCOMPARE(answerLimit, 250);
        QCOMPARE(f.shown(), QStringList{"1|Накладну вже прийнято або вона адресована не цьому магазину."});
        // No record, balance 100000, and invoice 7 still open.
        QCOMPARE(f.one("SELECT CONCAT((SELECT COUNT(*) FROM cheks),'/',(SELECT sum_cash FROM shops WHERE id=1),'/',"
                       "(SELECT data_time_close=0 FROM invoice WHERE id=7))"),
                 QString("0/100000/1"));
    }

    // Four invoices point at shop 1. Only 7 and 8 are listed: 9 is addressed to desk 11 and 10 is
    // already closed.
    void reception()
    {
        Fixture f;
        QVERIFY(f.init());
        // Open invoices to the office of shop 1: 150.00 from Львів, 20.00 from
        // Офіс; one to a cash desk (not listed), one closed (not listed).
        QVERIFY(f.tdb.exec(
            "INSERT INTO invoice(id,id_user_with,id_shop_with,id_shop_to,id_kass_with,id_kass_to,is_cash_goods,"
            "cash_send,cash_accept,msg_with,data_time_open,data_time_close) VALUES"
            " (7,2,2,1,0,0,1,15000,0,'тримайте','2026-03-01 10:20:30',0),"
            " (8,2,3,1,0,0,1,2000,0,'ще','2026-03-02 11:00:00',0),"
            " (9,2,2,1,0,11,1,100,0,'касі','2026-03-02 11:00:00',0),"
            " (10,2,2,1,0,0,1,100,100,'давно','2026-01-02 11:00:00','2026-01-03 11:00:00')"));
        auto w = open(f);
        auto *list = child<QTableView>(w.get(), "tv_reciv");
        QCOMPARE(list->model()->rowCount(), 2);
        // Column 2's header carries leading and trailing spaces in its text.
        QCOMPARE(list->model()->headerData(2, Qt::Horizontal).toString(), QString(" адреса відправника "));

        // Cancel writes nothing.
        answerDialog("cancel");
        doubleClickInvoice(*w);
        // After cancel, msg_to stays NULL, which IFNULL shows as "-", and the invoice stays open.
        QCOMPARE(f.one("SELECT CONCAT_WS('|',data_time_close=0,IFNULL(msg_to,'-')) FROM invoice WHERE id=7"),
                 QString("1|-"));

        // An answer is stored as typed; the invoice stays open.
        answerDialog("Не наше: 'перевірте' \"суму\"");
        doubleClickInvoice(*w);
        // An answer is stored in msg_to with its quotes intact. No record is written and both
        // invoices stay listed.
        QCOMPARE(f.one("SELECT CONCAT_WS('|',data_time_close=0,msg_to) FROM invoice WHERE id=7"),
                 QString("1|Не наше: 'перевірте' \"суму\""));
        QCOMPARE(f.one("SELECT COUNT(*) FROM cheks"), QString("0"));
        QCOMPARE(list->model()->rowCount(), 2);

        // Acceptance of 150.00 closes it, writes the record, raises the balance.
        QString shownSum;
        // The row is found by the id in column 0, because the test does not fix the list's order.
        const int row = list->model()->index(0, 0).data().toInt() == 7 ? 0 : 1;
        answerDialog("accept", &shownSum);
        doubleClickInvoice(*w, row);
        // 15000 hundredths shown as "150.00 грн.".
        QCOMPARE(shownSum, QString("150.00 грн."));
        QCOMPARE(f.one("SELECT CONCAT_WS('|',data_time_close<>0,cash_accept,id_user_to) FROM invoice WHERE id=7"),
                 QString("1|15000|1"));
        // The acceptance record is written for shop 1's office with chek number 1 and type 4.
        // id_type_action holds invoice 7, price holds the sender shop 2, summa is 15000, and name
        // is operation 1's name. The balance becomes 100000 + 15000 = 115000.
        QCOMPARE(f.one("SELECT CONCAT_WS('|',id_shop,id_kass,id_chek,id_type,id_type_action,price,count,summa,"
                       "id_user,name) FROM cheks"),
                 QString("1|0|1|4|7|2|1|15000|1|Службове внесення"));
        QCOMPARE(f.one("SELECT sum_cash FROM shops WHERE id=1"), QString("115000"));
        QCOMPARE(child<QDoubleSpinBox>(w.get(), "sp_summ")->value(), 1150.0);
        QCOMPARE(list->model()->rowCount(), 1);
        QVERIFY2(f.shown().isEmpty(), qPrintable(f.shown().join('\n')));

        // A direct receipt of 25.50 with a note.
        rightClick(list);
        child<QDoubleSpinBox>(w.get(), "sp_reciv_summ")->setValue(25.5);
        child<QLineEdit>(w.get(), "le_reciv_info")->setText(" від 'водія'");
        child<QPushButton>(w.get(), "pb_reciv")->click();
        // The direct receipt takes chek number 2 with id_type_action and price both 0. Its name is
        // the operation name followed by the note exactly as typed, leading space included. 115000
        // + 2550 = 117550.
        QCOMPARE(f.one("SELECT CONCAT_WS('|',id_chek,id_type,id_type_action,price,count,summa,name) FROM cheks "
                       "WHERE id_chek=2"),
                 QString("2|4|0|0|1|2550|Службове внесення від 'водія'"));
        QCOMPARE(f.one("SELECT sum_cash FROM shops WHERE id=1"), QString("117550"));
        // After booking, the sum resets to 0 but the note keeps its text.
        QCOMPARE(child<QDoubleSpinBox>(w.get(), "sp_reciv_summ")->value(), 0.0);
        QCOMPARE(child<QLineEdit>(w.get(), "le_reciv_info")->text(), QString(" від 'водія'"));
        QVERIFY(f.shown().isEmpty());
    }

    // Two windows show the same invoice; the second acceptance is refused
    // and nothing is booked twice. An answer from a stale window is refused too.
    void staleAcceptance()
    {
        // Three windows on three connections all list invoice 7. Once a accepts, b's acceptance
        // and c's answer are both refused.
        Fixture f;
        QVERIFY(f.init());
        QVERIFY(f.tdb.exec(kOpenInvoice));
        QSqlDatabase other = f.tdb.openExtra("other_" + f.tdb.name());
        QSqlDatabase third = f.tdb.openExtra("third_" + f.tdb.name());
        auto a = open(f);
        auto b = open(f, &other);
        auto c = open(f, &third);
        answerDialog("accept");
        doubleClickInvoice(*a);
        QCOMPARE(f.one("SELECT data_time_close<>0 FROM invoice WHERE id=7"), QString("1"));
        QVERIFY2(f.shown().isEmpty(), qPrintable(f.shown().join('\n')));
        // Both stale windows still list it: an acceptance and an answer.
        answerDialog("accept");
        doubleClickInvoice(*b);
        answerDialog("відповідь");
        doubleClickInvoice(*c);
        const QString refused = "1|Накладну вже прийнято або вона адресована не цьому магазину.";
        QCOMPARE(f.shown(), QStringList({refused, refused}));
        // Only a's booking exists: one record of 15000, one balance increase to 115000, and no
        // answer stored.
        QCOMPARE(f.one("SELECT CONCAT_WS('|',COUNT(*),SUM(summa)) FROM cheks"), QString("1|15000"));
        QCOMPARE(f.one("SELECT sum_cash FROM shops WHERE id=1"), QString("115000"));
        QCOMPARE(f.one("SELECT IFNULL(msg_to,'-') FROM invoice WHERE id=7"), QString("-"));
        // The refused windows re-read their lists.
        QCOMPARE(child<QTableView>(b.get(), "tv_reciv")->model()->rowCount(), 0);
        QCOMPARE(child<QTableView>(c.get(), "tv_reciv")->model()->rowCount(), 0);
    }

    // Level 0: nothing loads, not even a query runs; level 2 reads but never writes.
    void permissionLevels()
    {
        // At PL_FORBIDDEN the window is built on a default, unopened QSqlDatabase. Any query would
        // fail and leave a message, so an empty sink shows that none ran.
        Fixture f;
        QVERIFY(f.init());
        QVERIFY(f.tdb.exec(kOpenInvoice));
        {
            f.user.permis[PERM_VAULT] = PL_FORBIDDEN;
            QSqlDatabase closed; // any query on it would fail with a message
            QManFinance w(&closed, &f.user, &f.sink, nullptr);
            for (const char *p : {"gb_costs", "gb_transm", "gb_recive"})
                QVERIFY(!child<QGroupBox>(&w, p)->isEnabled());
            QCOMPARE(child<QComboBox>(&w, "cb_shops")->count(), 0);
            QVERIFY(f.sink.take().isEmpty());
        }
        // At view-only, the balance and the invoice list still load. transmit, the double-click
        // and recive each give one refusal, three in total, and nothing is written.
        f.user.permis[PERM_VAULT] = PL_VIEW_ONLY;
        auto w = open(f);
        QCOMPARE(child<QDoubleSpinBox>(w.get(), "sp_summ")->value(), 1000.0);
        QCOMPARE(child<QTableView>(w.get(), "tv_reciv")->model()->rowCount(), 1);
        chooseTarget(*w, "Північ", "Львів");
        child<QDoubleSpinBox>(w.get(), "sp_trans_sum")->setValue(1.0);
        QCOMPARE(transmit(*w), 0u);
        doubleClickInvoice(*w);
        child<QDoubleSpinBox>(w.get(), "sp_reciv_summ")->setValue(1.0);
        // recive is called by name with an invalid index after a receipt sum has been set.
        QMetaObject::invokeMethod(w.get(), "recive", Qt::DirectConnection, Q_ARG(QModelIndex, QModelIndex()));
        QCOMPARE(f.shown(), QStringList({"1|У доступі відмовлено!", "1|У доступі відмовлено!", "1|У доступі відмовлено!"}));
        // Still one open invoice, no records, and balance 100000.
        QCOMPARE(f.one("SELECT CONCAT((SELECT COUNT(*) FROM invoice WHERE data_time_close=0),'/',"
                       "(SELECT COUNT(*) FROM cheks),'/',(SELECT sum_cash FROM shops WHERE id=1))"),
                 QString("1/0/100000"));
    }

    // The management section opens the window once as its tab; closing the tab deletes it.
    void managementSectionOpensTheWindow()
    {
        // Finance() opens the window as a tab. A second call must not add another, and closetab(0)
        // must remove the tab and destroy the page.
        Fixture f;
        QVERIFY(f.init());
        QTabWidget tabs;
        QManagment m(&tabs, &f.db, &f.user, &f.sink);
        m.Finance();
        QCOMPARE(tabs.count(), 1);
        QCOMPARE(tabs.tabText(0), QString("Управління фінансами"));
        // QPointer becomes null when the page is deleted, which is how deletion is checked after
        // closetab.
        QPointer<QManFinance> page = qobject_cast<QManFinance *>(tabs.widget(0));
        QVERIFY(page);
        QCOMPARE(child<QDoubleSpinBox>(page.data(), "sp_summ")->value(), 1000.0);
        m.Finance();
        QCOMPARE(tabs.count(), 1);
        QVERIFY(m.closetab(0));
        QCOMPARE(tabs.count(), 0);
        QVERIFY(!page);
        QVERIFY(f.shown().isEmpty());
    }

    // The dialog alone: sum shown, result codes, the empty-answer warning.
    void dialog_data()
    {
        // Result codes are 2 for accept, 1 for answer and 0 for cancel or close. The answer text
        // replaces "before" only on pb_ansver, and accept ignores typed text.
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("answer");
        QTest::newRow("accept, typed text ignored") << "1500" << "pb_accept" << "x" << 2 << "before";
        QTest::newRow("answer") << "12.5" << "pb_ansver" << "Відповідь 'так'" << 1 << "Відповідь 'так'";
        QTest::newRow("cancel") << "0.29" << "pb_cancel" << "x" << 0 << "before";
        QTest::newRow("close") << "1" << "close" << "" << 0 << "before";
    }
    void dialog()
    {
        QFETCH(QString, sum);
        QFETCH(QString, press);
        QFETCH(QString, typed);
        QFETCH(int, result);
        QFETCH(QString, answer);
        QString text("before");
        // text is handed to the dialog, which writes the answer into it on the answer path. It
        // keeps "before" otherwise.
        QDlgCloseInvoice d("01-03-2026  10:20:30", sum, "Анна Коваль", "Львів", "тримайте", text, nullptr);
        QCOMPARE(d.windowTitle(), QString("Прийом"));
        // The sum string is parsed and shown with two decimals: "12.5" becomes "12.50 грн." and
        // "1500" becomes "1500.00 грн.".
        QCOMPARE(child<QLabel>(&d, "lb_sum")->text(),
                 QString::number(sum.toDouble(), 'f', 2) + " грн.");
        QCOMPARE(child<QLabel>(&d, "lb_from_shop")->text(), QString("Львів"));
        // Registered before exec(), which blocks until the handler presses a button or closes the
        // dialog.
        zuvtest::modal::onNext([press, typed](QWidget *m) {
            auto *dlg = qobject_cast<QDlgCloseInvoice *>(m);
            QVERIFY(dlg);
            child<QLineEdit>(dlg, "le_mes_to")->setText(typed);
            if (press == "close")
                dlg->close();
            else
                dlg->findChild<QPushButton *>(press)->click();
        });
        QCOMPARE(d.exec(), result);
        QCOMPARE(text, answer);
    }

    // The dialog is shown rather than exec'd, so the click runs synchronously. modal::answer
    // dismisses the warning with no button and records its text.
    void emptyAnswerWarns()
    {
        QString text("before");
        QDlgCloseInvoice d("01-03-2026  10:20:30", "1500", "Анна Коваль", "Львів", "тримайте", text, nullptr);
        d.show();
        zuvtest::modal::Seen warning;
        zuvtest::modal::answer(QMessageBox::NoButton, &warning);
        // Answering with an empty field must warn, keep the dialog open with result 0, and leave
        // text untouched.
        child<QPushButton>(&d, "pb_ansver")->click();
        QCOMPARE(warning.text, QString("Введіть відповідь"));
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), 0);
        QCOMPARE(text, QString("before"));
    }
};

// The test class is declared in this .cpp, so the moc include that follows builds its meta-object.
// QTEST_MAIN supplies main and the application object the widgets need.
QTEST_MAIN(TestManFinance)
#include "test_manfinance.moc"
