// The users section on a real database: the dialog's insert and update with
// the password stored as MD5 and never shown, the refused taken password,
// the list by permitted groups with its filters and search, the full reload
// after another instance's save, the controller, and the login of a user
// made here in the back office and at a till after its sync.
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>

#include "failurelog.h"
#include "modal.h"
#include "contragent/qcontragent.h"
#include "contragent/qusers.h"
#include "globaldb.h"
#include "permissions.h"
#include "qloadeduser.h"

namespace {

// Shop groups 2 "Північ" (shop "Київ 1") and 3 "Південь"; permission
// group 2 "Касири"; user 2 "olena" in group 2, user 3 "petro" in group 3.
const char kSeed[] = "INSERT INTO group_shop(id,name) VALUES(2,'Північ'),(3,'Південь');\n"
                     "INSERT INTO shops(id,address,group_shop,day_update,block) VALUES(1,'Київ 1',2,1,0),"
                     "(2,'Одеса 1',3,1,0);\n"
                     "INSERT INTO group_premission(id,name) VALUES(2,'Касири');\n"
                     "INSERT INTO users(id,login,pass,key_prem,name,surname,id_g_prem,id_group,id_shop) VALUES"
                     "(2,'olena',MD5('111'),'2200000001','Олена','Коваль',2,2,1),"
                     "(3,'petro','222','2200000002','Петро','O''Neil',1,3,NULL)";

// Fields of the user dialog, by object name; combo boxes by their text.
using Fields = QMap<QString, QString>;

// For each entry, fill looks first for a QLineEdit with that object name and sets its text, then
// for a QComboBox and selects by text. QFAIL records the failure and returns from fill only, not
// from the calling test, so any fields after an unknown name stay unset.
void fill(QWidget *dlg, const Fields &fields)
{
    // QMap walks its keys in sorted order, so fields are filled by object name, not in the order
    // the caller wrote them; for example cb_group_perm, cb_group_shop and cb_shop come before
    // every le_ field.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (auto *e = dlg->findChild<QLineEdit *>(it.key()))
            e->setText(it.value());
        else if (auto *c = dlg->findChild<QComboBox *>(it.key()))
            c->setCurrentText(it.value());
        else
            QFAIL(qPrintable("no field " + it.key()));
    }
}

} // namespace

// Before each test function and data row, init gives the tests a fresh seeded database and a user
// permitted on shop groups 2 and 3. Each test builds its own QUsers tab or QContragent over that
// database, drives the user dialog through modal handlers and checks the table rows, the messages
// in g->sink and the stored columns.
class TestUsers : public QObject
{
    Q_OBJECT
    std::unique_ptr<GlobalDb> g;
    // Reassigned in init right after g is renewed, and changed in place by listAndFilters and
    // controller before they build a tab.
    QLoadedUser *m_user = nullptr; // g's

    // Each call builds a new tab that loads its list with m_user's settings at that moment;
    // listAndFilters sets lstGroup first for this reason.
    std::unique_ptr<QUsers> openTab()
    {
        auto tab = std::make_unique<QUsers>(&g->db, m_user, &g->sink, nullptr, nullptr);
        return tab;
    }
    // Assumes the tab has a QTableView child and uses the first one found.
    static QAbstractItemModel *model(QUsers *t)
    {
        return t->findChild<QTableView *>()->model();
    }
    // Column 1 holds the login. Sorting makes the comparisons independent of the row order the tab
    // uses.
    static QStringList logins(QUsers *t)
    {
        QStringList out;
        for (int r = 0; r < model(t)->rowCount(); ++r)
            out << model(t)->index(r, 1).data().toString();
        out.sort();
        return out;
    }
    // Adds a user through the dialog, or edits the one with login edited;
    // the dialog is saved, or cancelled after a refused save.
    QStringList addThroughDialog(QUsers *tab, const Fields &fields, const QString &edited = QString())
    {
        // The handler is registered before Add or Edit opens the modal dialog. If ok leaves the
        // dialog visible because the save was refused, cancel closes it so the modal loop ends;
        // that cancel yields the second message that refusals expects.
        zuvtest::modal::onNext([fields](QWidget *d) {
            fill(d, fields);
            d->findChild<QPushButton *>("pb_ok")->click();
            if (d->isVisible())
                d->findChild<QPushButton *>("pb_cancel")->click();
        });
        // An empty edited means a new user; otherwise the row is found by its login in column 1.
        if (edited.isEmpty()) {
            tab->Add();
        } else {
            int row = 0;
            while (row < model(tab)->rowCount() && model(tab)->index(row, 1).data() != edited)
                ++row;
            tab->Edit(model(tab)->index(row, 0));
        }
        // takeTexts returns the messages shown since the last take and clears them, so each call
        // sees only its own; an empty list means the save raised no message.
        return g->sink.takeTexts();
    }

private slots:
    // Runs before every test function and every data row, so rows one test adds do not reach the
    // next.
    void init()
    {
        zuvtest::renewOrFail(g);
        QVERIFY(g->exec(kSeed));
        // The user gets full rights on the users tab and shop groups 2 and 3, so olena (group 2)
        // and petro (group 3) are both listed.
        m_user = g->permit(PERM_TAB_USERS, PL_FULL, {"2", "3"});
    }

    void insertAndUpdate()
    {
        auto tab = openTab();
        // No shop chosen: NULL; the password stored as its MD5.
        QCOMPARE(addThroughDialog(tab.get(), {{"le_login", "ivan"}, {"le_pass", "333"}, {"le_telephone", "2200000003"},
                                              {"le_name", "Іван"}, {"le_suname", "Сірко"}, {"cb_group_perm", "Касири"},
                                              {"cb_group_shop", "Північ"}}),
                 QStringList());
        // CONCAT_WS drops NULL arguments, so id_shop is tested with IS NULL. The two trailing
        // empty fields in "1|2200000003|2|2|1||" show that surname2 and telephone are stored as
        // empty strings, not NULL. The leading 1 is the hash match and the 2s are Касири and
        // Північ.
        QCOMPARE(g->column("SELECT CONCAT_WS('|',pass=MD5('333'),key_prem,id_g_prem,id_group,id_shop IS NULL,"
                           "surname2,telephone) FROM users WHERE login='ivan'"),
                 QStringList({"1|2200000003|2|2|1||"}));
        QCOMPARE(logins(tab.get()), QStringList({"ivan", "olena", "petro"}));

        // The edit never shows the stored password; empty keeps it.
        const int row = [&] { for (int r = 0;; ++r) if (model(tab.get())->index(r, 1).data() == "ivan") return r; }();
        // Starts as "?" so that a dialog that never opened cannot pass the empty-password check
        // below.
        QString shownPassword = "?";
        zuvtest::modal::onNext([&](QWidget *d) {
            shownPassword = d->findChild<QLineEdit *>("le_pass")->text();
            fill(d, {{"le_name", "Іван Іванович"}, {"cb_shop", "Київ 1"}});
            d->findChild<QPushButton *>("pb_ok")->click();
        });
        tab->Edit(model(tab.get())->index(row, 0));
        QCOMPARE(shownPassword, QString());
        QCOMPARE(g->column("SELECT CONCAT_WS('|',pass=MD5('333'),name,id_shop) FROM users WHERE login='ivan'"),
                 QStringList({"1|Іван Іванович|1"}));
        // The edited row stays at the same index after the refresh; column 2 is the name and
        // column 8 the shop's address.
        QCOMPARE(model(tab.get())->index(row, 2).data().toString(), QString("Іван Іванович"));
        QCOMPARE(model(tab.get())->index(row, 8).data().toString(), QString("Київ 1"));

        // A password typed replaces it.
        zuvtest::modal::onNext([&](QWidget *d) {
            fill(d, {{"le_pass", "444"}});
            d->findChild<QPushButton *>("pb_ok")->click();
        });
        tab->Edit(model(tab.get())->index(row, 0));
        QVERIFY(g->scalar("SELECT pass=MD5('444') FROM users WHERE login='ivan'").toBool());
        // shown() covers the whole test, so no message of any kind appeared during the three
        // saves.
        QCOMPARE(g->sink.shown(), QStringList());
    }

    // Each row expects the refusal as the first message, ending with message, and then the cancel
    // message that addThroughDialog causes.
    void refusals_data()
    {
        QTest::addColumn<QString>("before"); // run on the server first
        QTest::addColumn<QString>("edited"); // the login of the user edited; empty: a new user
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        // The dialog's own check uses this text alone; when the server refuses, the saving text is
        // appended, as in the last row.
        const QString taken = "Цей пароль не можна використати. Оберіть інший!";
        const QString keyTaken = "Поле «Телефон»: таке значення вже має інший користувач. Це ключ користувача, і в "
                                 "кожного він свій: порожнім це поле може залишити лише один користувач. Зміни не "
                                 "записано.";
        const auto loginTaken = [](const QString &login) {
            return "Поле «login»: значення «" + login + "» уже має інший користувач. Зміни не записано.";
        };
        // 111 is olena's password, seeded as its MD5.
        QTest::newRow("password of another (hashed)") << "" << "" << "ivan" << "" << "111" << "2200000009" << taken;
        // 222 is petro's password, seeded as plain text, so a clash is also found against a value
        // stored unhashed.
        QTest::newRow("password of another (stored before hashing)")
            << "" << "" << "ivan" << "" << "222" << "2200000009" << taken;
        QTest::newRow("administrator's empty password") << "" << "" << "ivan" << "" << "" << "2200000009" << taken;
        QTest::newRow("empty login") << "" << "" << "" << "" << "555" << "2200000009" << "login не може бути порожній!";
        // named by the key the server found taken, as the dialog labels its field
        QTest::newRow("taken login, server's text not shown")
            << "" << "" << "olena" << "" << "555" << "2200000009" << loginTaken("olena");
        // a login is no secret, whatever other field holds the same text
        QTest::newRow("taken login, the same as the user's name")
            << "UPDATE users SET login='Олена' WHERE id=2" << "" << "Олена" << "Олена" << "555" << "2200000009"
            << loginTaken("Олена");
        // petro keeps his own key 2200000002 and an empty password, so only the login clashes.
        QTest::newRow("taken login on edit, holding the user's number")
            << "UPDATE users SET login='kasa3' WHERE id=2" << "petro" << "kasa3" << "" << "" << "2200000002"
            << loginTaken("kasa3");
        QTest::newRow("taken key, server's text not shown")
            << "" << "" << "ivan" << "" << "555" << "2200000002" << keyTaken;
        // Once petro's key is emptied, a second empty key clashes with it.
        QTest::newRow("key left empty, as another user left it")
            << "UPDATE users SET key_prem='' WHERE id=3" << "" << "ivan" << "" << "555" << "" << keyTaken;
        // another user took the password after the dialog's check
        QTest::newRow("password taken at the server")
            << "CREATE TRIGGER take_pass BEFORE INSERT ON users FOR EACH ROW SET NEW.pass=MD5('111')" << ""
            << "ivan" << "" << "555" << "2200000009" << taken + " Зміни не записано.";
    }
    void refusals()
    {
        QFETCH(QString, before);
        QFETCH(QString, edited);
        QFETCH(QString, login);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, key);
        QFETCH(QString, message);
        // before runs after init, so it changes the seeded rows.
        if (!before.isEmpty())
            QVERIFY(g->exec(before));
        // Created before the tab, so the log covers every statement the tab runs.
        const zuvtest::FailureLog log; // the office's log of failed statements
        auto tab = openTab();
        const QStringList shown =
            addThroughDialog(tab.get(),
                             {{"le_login", login}, {"le_name", name}, {"le_pass", password}, {"le_telephone", key},
                              {"cb_group_perm", "Касири"}},
                             edited);
        // Exactly two messages: the refusal, then the cancellation.
        QVERIFY2(shown.size() == 2 && shown.first().endsWith(message), qPrintable(shown.join("\n")));
        QCOMPARE(shown.last(), edited.isEmpty() ? QString("Запис не додано, відмінено користувачем!")
                                                : QString("Зміни не внесені, відмінено користувачем!"));
        // The refusal never repeats olena's password.
        QVERIFY(!shown.first().contains("111"));
        // Still the three seeded users: nothing was inserted, even on an edit.
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM users").toInt(), 3);
        // Neither a key nor a password's hash, whoever's, in the log.
        const QString logged = log.text();
        // Covers every key used in the rows and both hashes, whether or not the row's user holds
        // them.
        for (const QString &secret : QStringList{"2200000001", "2200000002", "2200000009",
                                                 QLoadedUser::passwordHash("111"), QLoadedUser::passwordHash("555")})
            QVERIFY2(!logged.contains(secret), qPrintable(logged));
        // A clash the server refused is logged by its statement, code and key.
        if (message.endsWith("Зміни не записано.")) {
            // The column named in the server's duplicate-key error is derived from the message.
            // For the trigger row the message starts with "Цей пароль", so the log must hold
            // "INSERT INTO users(", "(1062)" and "'pass'".
            const QString key = message.startsWith("Поле «login»") ? "login"
                                : message.startsWith("Цей пароль")   ? "pass"
                                                                     : "key_prem";
            QVERIFY2(logged.contains(edited.isEmpty() ? "INSERT INTO users(" : "UPDATE users SET ")
                         && logged.contains("(1062)")
                         && logged.contains("'" + key + "'"),
                     qPrintable(logged));
            // a login is no secret: logged as the server words it
            if (key == "login")
                QVERIFY2(logged.contains("'" + login + "'"), qPrintable(logged));
        }
    }

    void listAndFilters_data()
    {
        QTest::addColumn<QStringList>("permitted");
        QTest::addColumn<QString>("shopGroup");
        QTest::addColumn<QString>("permGroup");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("listed");
        const QStringList both{"2", "3"};
        QTest::newRow("permitted groups only") << QStringList{"2"} << "" << "" << "" << QStringList{"olena"};
        QTest::newRow("no permitted group") << QStringList{} << "" << "" << "" << QStringList{};
        QTest::newRow("all permitted") << both << "" << "" << "" << QStringList{"olena", "petro"};
        QTest::newRow("shop group") << both << "Південь" << "" << "" << QStringList{"petro"};
        QTest::newRow("permission group") << both << "" << "Касири" << "" << QStringList{"olena"};
        QTest::newRow("both filters, none") << both << "Південь" << "Касири" << "" << QStringList{};
        QTest::newRow("search by address") << both << "" << "" << "Київ" << QStringList{"olena"};
        // A quote in the search must still find the row whose surname is O'Neil.
        QTest::newRow("search with a quote") << both << "" << "" << "O'Ne" << QStringList{"petro"};
        // % and _ act as LIKE wildcards here: % matches both users and pe_ro matches petro.
        QTest::newRow("percent is a wildcard") << both << "" << "" << "%" << QStringList{"olena", "petro"};
        QTest::newRow("underscore is a wildcard") << both << "" << "" << "pe_ro" << QStringList{"petro"};
    }
    void listAndFilters()
    {
        QFETCH(QStringList, permitted);
        QFETCH(QString, shopGroup);
        QFETCH(QString, permGroup);
        QFETCH(QString, search);
        QFETCH(QStringList, listed);
        // Set before openTab, because the tab reads the permitted groups when it loads.
        m_user->lstGroup = permitted;
        auto tab = openTab();
        auto boxes = tab->findChildren<QComboBox *>();
        // Child order gives the shop-group filter first and the permission-group filter second.
        QCOMPARE(boxes.size(), 2);
        if (!shopGroup.isEmpty())
            boxes[0]->setCurrentText(shopGroup);
        if (!permGroup.isEmpty())
            boxes[1]->setCurrentText(permGroup);
        if (!search.isEmpty()) {
            auto *edit = tab->findChild<QLineEdit *>();
            edit->setText(search);
            // setText does not emit textEdited, so the signal is emitted by hand to run the
            // search.
            emit edit->textEdited(search);
        }
        QCOMPARE(logins(tab.get()), listed);
        QCOMPARE(g->sink.shown(), QStringList());
    }

    // Another instance saved a user since the load: the refresh after an
    // edit reloads the whole list.
    void fullReloadAfterOtherSave()
    {
        auto tab = openTab();
        QCOMPARE(logins(tab.get()), QStringList({"olena", "petro"}));
        // A second connection stands for another program instance writing to the same database.
        QSqlDatabase other = g->tdb->openExtra("other");
        QSqlQuery q(other);
        QVERIFY(q.exec("INSERT INTO users(login,pass,key_prem,name,surname,id_g_prem,id_group) "
                       "VALUES('maria',MD5('9'),'2200000007','Марія','Бондар',2,3)"));
        // Moves the users table's stamp one second past now, so it is newer than the tab's load.
        QVERIFY(q.exec("UPDATE updat SET updat=NOW() + INTERVAL 1 SECOND WHERE name='users'"));
        // ok with no changes still saves and triggers the refresh that must notice the newer
        // stamp.
        zuvtest::modal::onNext([](QWidget *d) { d->findChild<QPushButton *>("pb_ok")->click(); });
        tab->Edit(model(tab.get())->index(0, 0));
        QCOMPARE(logins(tab.get()), QStringList({"maria", "olena", "petro"}));
    }

    void controller_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("editing");
        QTest::newRow("full") << int(PL_FULL) << true;
        QTest::newRow("view only") << int(PL_VIEW_ONLY) << false;
    }
    void controller()
    {
        QFETCH(int, level);
        QFETCH(bool, editing);
        // The level is changed on the shared user before the controller reads it.
        m_user->permis[PERM_TAB_USERS] = qint16(level);
        QMainWindow window;
        auto *tabs = new QTabWidget;
        window.setCentralWidget(tabs);
        QContragent c(tabs, &g->db, nullptr, m_user, &g->sink);
        // The spy is attached before users() so that it catches the emission made when the tab
        // opens.
        QSignalSpy visible(&c, &QContragent::visible);
        connect(tabs, &QTabWidget::currentChanged, &c, &QContragent::ChangeTab);
        // Called twice on purpose: the second call must reuse the tab, leaving a count of 1.
        c.users();
        c.users();
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->tabText(0), QString("Користувачі"));
        QVERIFY(c.usersTab());
        QCOMPARE(visible.last().first().toBool(), editing);
        // Deleting is refused at either level and removes no row.
        QVERIFY(!c.DelRecord());
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM users").toInt(), 3);

        // View only: the dialog refuses to save.
        QString refused;
        zuvtest::modal::onNext([&](QWidget *d) {
            fill(d, {{"le_login", "ivan"}, {"le_pass", "777"}, {"le_telephone", "2200000005"}});
            d->findChild<QPushButton *>("pb_ok")->click();
            if (d->isVisible())
                d->findChild<QPushButton *>("pb_cancel")->click();
        });
        // AddRecord opens the dialog at both levels; at view only the refusal comes when ok is
        // clicked.
        QVERIFY(c.AddRecord());
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM users").toInt(), editing ? 4 : 3);
        if (!editing)
            QVERIFY(g->sink.texts().contains("У доступі відмовлено!"));

        // An index with no tab is refused.
        QVERIFY(!c.closetab(5));
        QVERIFY(c.closetab(0));
        QCOMPARE(tabs->count(), 0);
        QVERIFY(!c.usersTab());
        // With the tab closed there is nothing to add to.
        QVERIFY(!c.AddRecord());
    }

    // A user made here logs in to the back office, and at a till once the
    // till has copied the permission tables.
    void createdUserLogsIn()
    {
        auto tab = openTab();
        QCOMPARE(addThroughDialog(tab.get(), {{"le_login", "kasir"}, {"le_pass", "1234"}, {"le_telephone", "2200000004"},
                                              {"le_name", "Ганна"}, {"le_suname", "Мельник"}, {"cb_group_perm", "Касири"},
                                              {"cb_group_shop", "Північ"}, {"cb_shop", "Київ 1"}}),
                 QStringList());
        // Gives permission group 2 the lst_permis rows that loadpermis reads; the test then
        // expects full sale rights from them.
        QVERIFY(g->exec("INSERT INTO lst_permis VALUES(2,0,1),(2,300,1)"));
        QLoadedUser office(nullptr, nullptr);
        // loadpermis takes the plain password; a match sets idUser above 0, and the wrong password
        // at 347 leaves it 0.
        office.loadpermis(&g->db, "kasir", "1234");
        QVERIFY(office.idUser > 0);
        QCOMPARE(int(office.permis[PERM_F_SALE]), int(PL_FULL));
        QLoadedUser wrong(nullptr, nullptr);
        wrong.loadpermis(&g->db, "kasir", "12345");
        QCOMPARE(wrong.idUser, 0);

        zuvtest::TestDatabase local("till", 1);
        QVERIFY2(local.isOpen(), qPrintable(local.error()));
        bool copied = false;
        // Copies only the create and permission steps to the till database; copied reports whether
        // the copy ran.
        zuvtest::tillCopy(*g->tdb, local, {"create", "permission"}, &copied);
        QVERIFY(copied);
        QSqlDatabase ldb = local.db();
        QLoadedUser till(nullptr, nullptr);
        till.loadpermis(&ldb, "kasir", "1234");
        // The same id shows that the till logs in with the user row written in the office.
        QCOMPARE(till.idUser, office.idUser);
        QCOMPARE(int(till.permis[PERM_F_SALE]), int(PL_FULL));
    }
};

QTEST_MAIN(TestUsers)
#include "test_users.moc"
