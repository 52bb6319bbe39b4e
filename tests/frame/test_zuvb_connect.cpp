// The back office's connection task against the real test server: login
// hand-over, schema creation on an empty database, menus from the logged-in
// user's permission group, a failed connection, and closing at every stage.
#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QVariantMap>
#include <algorithm>
#include <memory>

#include "connectionlimit.h"
#include "modal.h"
#include "msgsink.h"
#include "qmessevent.h"
#include "tab_table/qtablebase.h"
#include "updfixture.h"
#include "testsupport.h"
#include "zuvb.h"

namespace {

using Box = zuvtest::modal::Seen;

// Plays the user: answers the login dialog and every message box.
class Player
{
    zuvtest::modal::Recorder recorder{QMessageBox::No};

public:
    enum LoginAnswer { Login, Cancel, CloseWindowFirst };

    LoginAnswer loginAnswer = Login;
    QString login = "admin";
    QString password;
    QMessageBox::StandardButton questionAnswer = QMessageBox::No;
    QWidget *window = nullptr;     // closed by CloseWindowFirst
    bool closeResult = false;
    int loginDialogs = 0;
    QList<Box> &boxes = recorder.seen;

    Player()
    {
        recorder.answer = [this](const QString &) { return questionAnswer; };
        // A splash-screen window processes events while it is being shown,
        // before its dialog loop runs: answered at a later look.
        recorder.handlers["QSelUser"] = [this](QWidget *dialog) {
            const QPointer<QWidget> shown(dialog);
            zuvtest::modal::when([shown]() -> QWidget * { return shown; }, [this](QWidget *d) { answerLogin(d); },
                                 10000, "the login dialog went away unanswered", dialog);
        };
    }

    QStringList criticals() const
    {
        QStringList l;
        for (const Box &b : boxes)
            if (b.icon == QMessageBox::Critical)
                l << b.text;
        return l;
    }

private:
    void answerLogin(QWidget *d)
    {
        ++loginDialogs;
        if (loginAnswer == CloseWindowFirst && window)
            closeResult = window->close();
        if (loginAnswer == Login) {
            d->findChild<QLineEdit *>("le_user")->setText(login);
            d->findChild<QLineEdit *>("le_pass")->setText(password);
            d->findChild<QPushButton *>("pb_ok")->click();
        } else {
            d->findChild<QPushButton *>("pb_cancel")->click();
        }
    }
};

bool waitFor(const std::function<bool()> &done, int limitMs = 60000)
{
    return QTest::qWaitFor(done, limitMs);
}

const QString FULL_MENUS =
    "Таблиці[Групи магазинів,Магазини,Каси,Пристрої,Групи товарів,Товари,Клієнти,Знижки,Акції,"
    "Службові операції,Дні оновлення,Податкові групи,Створити таблиці,Іморт бази] Редагування "
    "Контрагенти[Користувачі] Управління[Товарами,Акціями,Продажами та приходом,Фінансами,Прийом товару] "
    "Звіти[Чеки,Z - Звіти,Звіти по артикулах,Статитстика OnLine] "
    "Сервіс[Налаштування,Групи прав доступу,Змінити пароль,Команди запуску] Допомога CashDrive[Автодозвін,Імпорт клієнтів]";
const QString NO_ACCESS = "У вас немає доступу до бекофісу.";
const QString NOT_FOUND = "Користувача не знайдено!\nПерезавантажте програму!";

} // namespace

// Runs from a folder of its own (see CMakeLists.txt): ZUV.ini and the log go there.
class TestZUVbConnect : public QObject
{
    Q_OBJECT

    std::unique_ptr<zuvtest::TestDatabase> seeded; // a database with the schema and the administrator

    static QString folder() { return QCoreApplication::applicationDirPath(); }

    // ZUV.ini for the database; no password library in the folder, so the
    // passwords stand in clear text.
    static void writeIni(const QString &dbName, const QString &password, const QString &driver = "QMYSQL",
                         const QString &login = QString())
    {
        QFile::remove(folder() + "/ZUV.ini");
        const zuvtest::ServerInfo srv = zuvtest::server();
        QSettings s(folder() + "/ZUV.ini", QSettings::IniFormat);
        s.setValue("MYSQL/IP", srv.host);
        s.setValue("MYSQL/PORT", srv.port);
        s.setValue("MYSQL/LOGIN", login.isEmpty() ? srv.user : login);
        s.setValue("MYSQL/PASSWORD", password);
        s.setValue("MYSQL/NAMEBASE", dbName);
        s.setValue("MYSQL/DRIVER", driver);
        s.setValue("VERSION/VERSION", "3. 0. 0. 17");
        s.sync();
    }

    static QMenu *menu(ZUVb *w, const char *name) { return w->findChild<QMenu *>(name); }
    static QTextEdit *panel(ZUVb *w) { return w->findChild<QTextEdit *>("messagePanel"); }

    // The task has handed the connection over (or given up): the service menu is enabled.
    static bool settled(ZUVb *w) { return menu(w, "menu_service")->isEnabled(); }

    static std::unique_ptr<ZUVb> start(Player &p)
    {
        auto w = std::make_unique<ZUVb>();
        p.window = w.get();
        w->show();
        return w;
    }

    // A window on a new database of its own, logged in as its seeded
    // administrator (every permission), settled; false when it did not settle.
    static bool startOnNewDatabase(zuvtest::TestDatabase &own, Player &p, std::unique_ptr<ZUVb> &w)
    {
        if (!own.isOpen())
            return false;
        {
            QObject sink;
            QTableBase tables(nullptr, own.dbPtr(), nullptr, nullptr, &sink);
            tables.createSchema();
        }
        writeIni(own.name(), zuvtest::server().password);
        w = start(p);
        const bool done = waitFor([&] { return settled(w.get()); });
        QCoreApplication::sendPostedEvents();
        return done;
    }

    // Dismisses every dialog but message boxes (the player answers those)
    // and the login, keeping their class names in *seen.
    static std::unique_ptr<zuvtest::modal::Recorder> dismissDialogs(QStringList *seen)
    {
        return std::make_unique<zuvtest::modal::Recorder>(QMessageBox::NoButton, [seen](QWidget *m, QStringList &) {
            auto *d = qobject_cast<QDialog *>(m);
            if (d && !qobject_cast<QMessageBox *>(d) && d->objectName() != "QSelUser") {
                if (seen)
                    *seen << d->metaObject()->className();
                d->reject();
            }
        });
    }

    static bool hasTable(zuvtest::TestDatabase &db, const QString &table)
    {
        QSqlQuery q(db.db());
        q.prepare("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=? AND table_name=?");
        q.addBindValue(db.name());
        q.addBindValue(table);
        return q.exec() && q.next() && q.value(0).toInt() == 1;
    }

    void setPermissions(const QMap<int, int> &levels)
    {
        QVERIFY2(seeded->exec("DELETE FROM lst_permis WHERE id_g_prem=1"), qPrintable(seeded->error()));
        for (auto it = levels.begin(); it != levels.end(); ++it) {
            QSqlQuery q(seeded->db());
            q.prepare("INSERT INTO lst_permis(id_g_prem,id_prem,permission) VALUES(1,?,?)");
            q.addBindValue(it.key());
            q.addBindValue(it.value());
            QVERIFY(q.exec());
        }
    }

private slots:
    void initTestCase()
    {
        // A closed window must not end the test's own event loops.
        QApplication::setQuitOnLastWindowClosed(false);
        QFile::remove(folder() + "/libcloak.so");
        seeded = std::make_unique<zuvtest::TestDatabase>();
        QVERIFY2(seeded->isOpen(), qPrintable(seeded->error()));
        QObject sink;
        QTableBase tables(nullptr, seeded->dbPtr(), nullptr, nullptr, &sink);
        tables.createSchema();
        QCOMPARE(seeded->scalar("SELECT COUNT(*) FROM users WHERE login='admin'").toInt(), 1);
    }
    void cleanupTestCase() { seeded.reset(); }

    // An empty database: the login finds no users table, the schema with its
    // seed rows is created after it, and the window asks for a restart. On
    // the restart the seeded administrator, with the password and key from
    // ADMIN in ZUV.ini, logs in and gets every menu of the first group.
    void firstStartThenRestart()
    {
        zuvtest::TestDatabase empty;
        QVERIFY(empty.isOpen());
        writeIni(empty.name(), zuvtest::server().password);
        {
            QSettings s(folder() + "/ZUV.ini", QSettings::IniFormat);
            s.setValue("ADMIN/PASSWORD", "пароль адміна");
            s.setValue("ADMIN/KEY", "0123456789");
        }
        {
            Player p;
            p.password = "пароль адміна";
            auto w = start(p);
            QVERIFY(waitFor([&] { return settled(w.get()) && p.criticals().contains(NO_ACCESS); }));
            QCOMPARE(p.loginDialogs, 1);
            // A box shown while another waits comes first: compare them sorted.
            QStringList crit = p.criticals();
            crit.sort();
            QCOMPARE(crit.size(), 3);
            QCOMPARE(crit[0], NOT_FOUND);
            QVERIFY2(crit[1].startsWith("Помилка запиту:\nБаза даних на сервері не відповідає цій версії програми")
                         && !zuvtest::hasLatin(crit[1]),
                     qPrintable(crit[1]));
            QCOMPARE(crit[2], NO_ACCESS);

            const QString text = panel(w.get())->toPlainText();
            const QStringList inOrder{
                "Підключення до бази даних на host:port  " + zuvtest::server().host + ":"
                    + QString::number(zuvtest::server().port),
                "Зєднання з БД всановлено.", "Зачекайте. Створюються таблиці.", "Перезавантажте програму!"};
            int at = 0;
            for (const QString &m : inOrder) {
                const int i = text.indexOf(m, at);
                QVERIFY2(i >= 0, qPrintable(m + " not in order in:\n" + text));
                at = i + m.size();
            }
            // No access: every permission menu hidden, the panel opened to full height.
            QCOMPARE(zuvtest::menuSnapshot(w.get()), QString("Редагування Допомога"));
            QCOMPARE(panel(w.get())->maximumHeight(), w->centralWidget()->height());
            QVERIFY(w->windowTitle().endsWith("     Користувач: admin"));

            QVERIFY(hasTable(empty, "updat"));
            QCOMPARE(empty.scalar("SELECT COUNT(*) FROM updat").toInt(), 33);
            QCOMPARE(empty.scalar("SELECT pass FROM users WHERE login='admin'").toString(),
                     QString(QCryptographicHash::hash(QString("пароль адміна").toUtf8(), QCryptographicHash::Md5)
                                 .toHex()));
            QCOMPARE(empty.scalar("SELECT key_prem FROM users WHERE login='admin'").toString(),
                     QString("0123456789"));
            QVERIFY(w->close());
        }
        {
            Player p;
            p.password = "пароль адміна";
            auto w = start(p);
            QVERIFY(waitFor([&] { return settled(w.get()); }));
            QCoreApplication::sendPostedEvents();
            QCOMPARE(p.criticals(), QStringList());
            QCOMPARE(zuvtest::menuSnapshot(w.get()), FULL_MENUS);
            QCOMPARE(w->windowTitle(), "ZUVb  База:" + zuvtest::server().user + "@" + empty.name()
                                           + " ver: 3. 0. 0. 17     Користувач: admin");
            QVERIFY(!panel(w.get())->toPlainText().contains("Зачекайте. Створюються таблиці."));
            // The stamps of this connection were prepared all the same.
            QSqlQuery q(QSqlDatabase::database(QSqlDatabase::defaultConnection, false));
            QVERIFY(q.exec("SELECT COUNT(*) FROM updat_tmp") && q.next());
            QCOMPARE(q.value(0).toInt(), 33);
            q.finish();
            QVERIFY(w->close());
        }
    }

    void menusByPermission_data()
    {
        QTest::addColumn<QVariantMap>("levels"); // permission id -> level
        QTest::addColumn<QString>("menus");
        // The action in no menu: set from 203 only when the service menu is shown.
        QTest::addColumn<bool>("comands");
        auto levels = [](std::initializer_list<std::pair<int, int>> l) {
            QVariantMap m;
            for (auto &p : l)
                m.insert(QString::number(p.first), p.second);
            return m;
        };
        QVariantMap all;
        for (int id = 0; id < 400; ++id)
            all.insert(QString::number(id), 1);
        QTest::newRow("the seeded group") << all << FULL_MENUS << true;
        QTest::newRow("0 only") << levels({{0, 1}}) << "Редагування Допомога" << true;
        // 27 does not count for the tables menu, though "Акції" follows the menu.
        QTest::newRow("0 and 27") << levels({{0, 1}, {27, 1}}) << "Редагування Допомога" << true;
        QTest::newRow("0 and 25") << levels({{0, 1}, {25, 1}}) << "Редагування Допомога" << true;
        // 18's entry is never shown, but 18 opens the menu.
        QTest::newRow("0 and 18") << levels({{0, 1}, {18, 1}}) << "Таблиці[Акції] Редагування Допомога" << true;
        QTest::newRow("13 view only")
            << levels({{0, 1}, {13, 2}}) << "Таблиці[Товари,Акції] Редагування Допомога" << true;
        QTest::newRow("40") << levels({{0, 1}, {40, 1}}) << "Редагування Контрагенти[Користувачі] Допомога" << true;
        QTest::newRow("40 forbidden") << levels({{0, 1}, {40, 0}, {100, 2}})
                                      << "Редагування Звіти[Чеки] Допомога" << true;
        // the goods-movement page is offered with 71
        QTest::newRow("71 only") << levels({{0, 1}, {71, 1}})
                                 << "Редагування Управління[Продажами та приходом,Прийом товару] Допомога" << true;
        QTest::newRow("203 only") << levels({{0, 1}, {203, 1}}) << "Редагування Сервіс[Команди запуску] Допомога" << true;
        QTest::newRow("mixed") << levels({{0, 2}, {10, 1}, {24, 1}, {102, 1}, {200, 1}, {202, 2}, {221, 1}})
                               << "Таблиці[Магазини,Акції,Створити таблиці] Редагування Звіти[Звіти по артикулах] "
                                  "Сервіс[Налаштування,Змінити пароль] Допомога CashDrive[Імпорт клієнтів]"
                               << false;
        // Everything but the back office itself: no menu at all.
        QVariantMap noBackOffice = all;
        noBackOffice.insert("0", 0);
        QTest::newRow("no permission 0") << noBackOffice << "Редагування Допомога" << true;
    }
    void menusByPermission()
    {
        QFETCH(QVariantMap, levels);
        QFETCH(QString, menus);
        QFETCH(bool, comands);
        QMap<int, int> l;
        for (auto it = levels.begin(); it != levels.end(); ++it)
            l.insert(it.key().toInt(), it.value().toInt());
        setPermissions(l);
        writeIni(seeded->name(), zuvtest::server().password);

        Player p;
        auto w = start(p);
        const bool noAccess = l.value(0) == 0;
        QVERIFY(waitFor([&] { return settled(w.get()) && (!noAccess || !p.criticals().isEmpty()); }));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(p.criticals(), noAccess ? QStringList{NO_ACCESS} : QStringList());
        QCOMPARE(zuvtest::menuSnapshot(w.get()), menus);
        QCOMPARE(w->findChild<QAction *>("comands")->isVisible(), comands);
        QCOMPARE(panel(w.get())->maximumHeight() == w->centralWidget()->height(), noAccess);
        QVERIFY(w->close());
    }

    // With automatic update on, the signed update is fetched into zad while
    // the user works; closing the window waits for the updater.
    void autoUpdateWhileUserWorks()
    {
        QTemporaryDir root;
        updtest::Key key;
        QVERIFY(updtest::writeFile(root.filePath("deb64/readme.txt"), "новий випуск"));
        QVERIFY(key.signFolder(root.filePath("deb64"), 2));
        updtest::FtpServer server(root.path());
        QVERIFY(server.port() > 0);
        // The folder's release is known: release 2 is newer.
        QVERIFY(updtest::installRelease(key, folder(), {{"readme.txt", "старий випуск"}}, 1));
        QVERIFY(updtest::setTime(folder() + "/readme.txt", QDateTime::currentDateTimeUtc().addDays(-30)));
        setPermissions({{0, 1}});
        writeIni(seeded->name(), zuvtest::server().password);
        {
            QSettings s(folder() + "/ZUV.ini", QSettings::IniFormat);
            s.setValue("UPDATER/IS_AUTOUPDATE", true);
            s.setValue("UPDATER/HOST", "127.0.0.1");
            s.setValue("UPDATER/PORT", server.port());
            s.setValue("UPDATER/PUBLIC_KEY", QString::fromLatin1(key.pub));
            s.setValue("UPDATER/TIMEOUT_MS", 5000);
        }
        const QString zad = folder() + "/zad";
        QDir(zad).removeRecursively();

        Player p;
        auto w = start(p);
        QVERIFY(waitFor([&] { return settled(w.get()); }));
        QVERIFY(waitFor([&] { return QFile::exists(zad + "/verified.lst"); }, 30000));
        QCOMPARE(updtest::readFile(zad + "/readme.txt"), QString("новий випуск").toUtf8());
        QVERIFY(w->close());
        QVERIFY(QDir(zad).removeRecursively());
        QFile::remove(folder() + "/ZUV.ini");
        for (const char *name : {"release.installed", "release.lst", "release.sig", "readme.txt"})
            QFile::remove(folder() + "/" + name);
    }

    // A cancelled login grants nothing, and the schema check still runs.
    void cancelledLogin()
    {
        zuvtest::TestDatabase empty;
        writeIni(empty.name(), zuvtest::server().password);
        Player p;
        p.loginAnswer = Player::Cancel;
        auto w = start(p);
        QVERIFY(waitFor([&] { return settled(w.get()) && !p.criticals().isEmpty(); }));
        QCOMPARE(p.criticals(), QStringList{NO_ACCESS});
        QCOMPARE(zuvtest::menuSnapshot(w.get()), QString("Редагування Допомога"));
        QVERIFY(!w->windowTitle().contains("Користувач"));
        QCOMPARE(empty.scalar("SELECT COUNT(*) FROM users").toInt(), 1);
        // Nobody could be checked, yet nobody was either: no hidden settings.
        const QString before = zuvtest::menuSnapshot(w.get());
        QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QCOMPARE(p.boxes.size(), 1);
        QCOMPARE(zuvtest::menuSnapshot(w.get()), before);
        QVERIFY(w->close());
    }

    // A server without the named database: the box says how to make one.
    void missingDatabase()
    {
        writeIni(seeded->name() + "_none", zuvtest::server().password);
        Player p;
        auto w = start(p);
        QVERIFY(waitFor([&] { return settled(w.get()) && !p.boxes.isEmpty(); }));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(p.boxes.size(), 1);
        QVERIFY2(p.boxes[0].text.startsWith("Помилка з'єднання з БД. \n"), qPrintable(p.boxes[0].text));
        QVERIFY2(p.boxes[0].text.endsWith("\nБази даних \"" + seeded->name() + "_none\" на сервері немає. Створіть її "
                                          "(README, розділ \"A new chain\": build/tools/zuv-devdb --new) і "
                                          "запустіть програму знову."),
                 qPrintable(p.boxes[0].text));
        QVERIFY(w->close());
    }

    // A server with no connection left for the office's login: one critical
    // box that says so and asks for a new start, only the settings; the new
    // start, with a connection free, logs in.
    void startRefusedThenStarted()
    {
        zuvtest::NoConnectionsLeft full(*seeded, zuvtest::NoConnectionsLeft::Login);
        QVERIFY2(full.fill(), qPrintable(full.error()));
        writeIni(seeded->name(), full.login().password, "QMYSQL", full.login().user);
        {
            Player p;
            auto w = start(p);
            QVERIFY(waitFor([&] { return settled(w.get()) && !p.boxes.isEmpty(); }));
            QCoreApplication::sendPostedEvents();
            const zuvtest::ServerInfo &s = full.login();
            QCOMPARE(p.criticals(),
                     QStringList{QString("Помилка з'єднання з БД. \nСервер %1:%2 не має вільних з'єднань для користувача "
                                         "«%3»: зайнято всі, які йому дозволено (max_user_connections).\nЗапустіть "
                                         "програму знову, коли на сервері звільняться з'єднання.")
                                     .arg(s.host).arg(s.port).arg(s.user)});
            QCOMPARE(p.loginDialogs, 0);
            QCOMPARE(zuvtest::menuSnapshot(w.get()), QString("Редагування Сервіс[Налаштування] Допомога"));
            QVERIFY(w->close());
        }
        QVERIFY(full.free());
        Player p;
        auto w = start(p);
        QVERIFY(waitFor([&] { return settled(w.get()) && p.loginDialogs == 1; }));
        QCoreApplication::sendPostedEvents();
        QVERIFY2(p.criticals().isEmpty(), qPrintable(p.criticals().join('\n')));
        QVERIFY(w->close());
    }

    // A wrong password: one critical box, only the settings, a clean close.
    void wrongDatabasePassword()
    {
        writeIni(seeded->name(), "not the password");
        Player p;
        auto w = start(p);
        QVERIFY(waitFor([&] { return settled(w.get()) && !p.boxes.isEmpty(); }));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(p.boxes.size(), 1);
        QCOMPARE(p.boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(p.boxes[0].text.startsWith("Помилка з'єднання з БД. \n"), qPrintable(p.boxes[0].text));
        // the refusal in words; the server's own text goes to the log
        QVERIFY2(!zuvtest::hasLatin(p.boxes[0].text.section('\n', 1)), qPrintable(p.boxes[0].text));
        QVERIFY(!p.boxes[0].text.contains("not the password"));
        // told as a refused login, never as missing rights
        QVERIFY2(p.boxes[0].text.contains("Сервер не прийняв користувача бази даних або його пароль")
                     && !p.boxes[0].text.contains("не дозволяє"),
                 qPrintable(p.boxes[0].text));
        QCOMPARE(p.loginDialogs, 0);
        QCOMPARE(zuvtest::menuSnapshot(w.get()), QString("Редагування Сервіс[Налаштування] Допомога"));
        // The own-password entry leads nowhere without a connection.
        w->findChild<QAction *>("changpass")->trigger();
        QVERIFY(!QApplication::activeModalWidget());

        // The hidden settings shortcut asks first; No changes nothing, Yes
        // shows the settings only.
        QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QCOMPARE(p.boxes.size(), 2);
        QCOMPARE(p.boxes[1].title, QString("Ви впевнені?"));
        QCOMPARE(p.boxes[1].text, QString("Невірні налаштування\nможуть пошкодити дані в базі!"));
        p.questionAnswer = QMessageBox::Yes;
        QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QCOMPARE(p.boxes.size(), 3);
        QCOMPARE(zuvtest::menuSnapshot(w.get()), QString("Редагування Сервіс[Налаштування] Допомога"));
        QVERIFY(w->close());
        QVERIFY(!w->isVisible());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(p.boxes.size(), 3);
    }

    // Login lookup that could not run (no users table): the fallback rights
    // open the hidden settings; a user without permission 200 cannot.
    void hiddenSettingsShortcut()
    {
        {
            zuvtest::TestDatabase empty;
            writeIni(empty.name(), zuvtest::server().password);
            Player p;
            auto w = start(p);
            QVERIFY(waitFor([&] { return settled(w.get()) && p.criticals().contains(NO_ACCESS); }));
            QCOMPARE(zuvtest::menuSnapshot(w.get()), QString("Редагування Допомога"));
            const int boxes = p.boxes.size();
            p.questionAnswer = QMessageBox::No;
            QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
            QCOMPARE(p.boxes.size(), boxes + 1);
            QCOMPARE(zuvtest::menuSnapshot(w.get()), QString("Редагування Допомога"));
            p.questionAnswer = QMessageBox::Yes;
            QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
            QCOMPARE(p.boxes.size(), boxes + 2);
            // The fallback rights are 24, 200 and 202: no permission groups.
            QCOMPARE(zuvtest::menuSnapshot(w.get()), QString("Редагування Сервіс[Налаштування,Змінити пароль] Допомога"));
            QVERIFY(w->close());
        }
        {
            setPermissions({{0, 1}, {40, 1}});
            writeIni(seeded->name(), zuvtest::server().password);
            Player p;
            p.questionAnswer = QMessageBox::Yes;
            auto w = start(p);
            QVERIFY(waitFor([&] { return settled(w.get()); }));
            QCoreApplication::sendPostedEvents();
            QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
            QCOMPARE(p.boxes.size(), 0);
            QCOMPARE(zuvtest::menuSnapshot(w.get()), QString("Редагування Контрагенти[Користувачі] Допомога"));
            QVERIFY(w->close());
        }
    }

    // Closing while the task waits for the login ends the task without a hang,
    // and the login that was under way loads nothing.
    void closeWhileLoginDialogUp()
    {
        setPermissions({{0, 1}});
        writeIni(seeded->name(), zuvtest::server().password);
        Player p;
        p.loginAnswer = Player::CloseWindowFirst;
        auto w = start(p);
        QVERIFY(waitFor([&] { return p.loginDialogs > 0 && !QApplication::activeModalWidget(); }));
        QVERIFY(p.closeResult);
        QVERIFY(!w->isVisible());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(p.boxes.size(), 0);
        QVERIFY(!w->windowTitle().contains("Користувач"));
        QVERIFY(!settled(w.get()));
        w.reset();
    }

    // Closed before the login request was handled: no login dialog comes up
    // afterwards, and nothing waits for one.
    void closeBeforeLogin()
    {
        writeIni(seeded->name(), zuvtest::server().password);
        Player p;
        auto w = start(p);
        QVERIFY(w->close());
        // The task has ended: whatever it posted is in the queue now.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(p.loginDialogs, 0);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!settled(w.get()));
        w.reset();
    }

    // Every menu entry of a user with every right, on a database of its own:
    // each opens what it opens (dialogs are dismissed, questions answered
    // No) without bringing the program down, the management pages among
    // them; every tab then closes. Run under the sanitizers too.
    void everyMenuEntryOpens()
    {
        zuvtest::TestDatabase own;
        Player p;
        std::unique_ptr<ZUVb> w;
        QVERIFY2(startOnNewDatabase(own, p, w), qPrintable(own.error()));
        QCOMPARE(zuvtest::menuSnapshot(w.get()), FULL_MENUS);
        auto dismisser = dismissDialogs(nullptr);
        QStringList triggered;
        for (QAction *menu : w->findChild<QMenuBar *>()->actions()) {
            if (!menu->isVisible() || !menu->menu())
                continue;
            for (QAction *a : menu->menu()->actions()) {
                if (a->isSeparator() || a->menu() || !a->isVisible() || !a->isEnabled())
                    continue;
                triggered << a->objectName();
                a->trigger();
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
        }
        dismisser.reset();
        for (const char *entry : {"man_goods", "man_saleadmiss", "man_action", "man_finance", "mz_cheks"})
            QVERIFY2(triggered.contains(entry), qPrintable(triggered.join(',')));
        auto *tabs = w->findChild<QTabWidget *>("tabWidget");
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        for (const QString &page : QStringList{"Управління товарами", "Продаж та прийом", "Управління акціями",
                                    "Управління фінансами"})
            QVERIFY2(titles.contains(page), qPrintable(titles.join(',')));
        for (int i = tabs->count() - 1; i >= 0; --i)
            emit tabs->tabCloseRequested(i);
        QCOMPARE(tabs->count(), 0);
        QVERIFY(w->close());
    }

    // Every menu path the README and the docs give ("Таблиці → Каси") is
    // there for the chain's administrator (a new database's seeded admin,
    // every permission), shown and enabled, and opens what it names. In
    // the guide an arrow in double quotes is always a path of the office's
    // menus: the till is driven by buttons named with their keys
    // ("Відкрити зміну [6]") and a dialog's tab or pane is named apart
    // (pane "Прийом"), so an arrow whose first part is no menu title is a
    // fault of the text, not a path to pass over. An entry of the edit
    // menu acts on the list the text opened just before it.
    void documentedMenuPaths()
    {
        struct Path {
            QString where; // file: path
            QStringList parts;
        };
        QList<Path> paths;
        const QDir source(ZUV_SOURCE_DIR);
        QStringList files{"README.md"};
        for (const QString &f : QDir(source.filePath("docs")).entryList({"*.md"}, QDir::Files, QDir::Name))
            files << "docs/" + f;
        // A quoted text with an arrow; a path may run over a line break.
        const QRegularExpression quoted("\"([^\"]{1,120})\"");
        for (const QString &name : files) {
            QFile f(source.filePath(name));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(name));
            const QString text = QString::fromUtf8(f.readAll());
            for (auto it = quoted.globalMatch(text); it.hasNext();) {
                const QString inner = it.next().captured(1).simplified();
                if (inner.contains(QStringLiteral("→")))
                    paths.append({name + ": " + inner, inner.split(QStringLiteral(" → "))});
            }
        }
        // A reader that finds nothing passes nothing: the guide's steps and the docs give paths.
        for (const QString &in : {QStringLiteral("README.md: "), QStringLiteral("docs/")})
            QVERIFY2(std::any_of(paths.begin(), paths.end(), [&in](const Path &p) { return p.where.startsWith(in); }),
                     qPrintable("no menu path found in " + in));

        // What an entry opens when it is not a tab under the entry's own text.
        const QMap<QString, QString> opens{
            {"Управління → Товарами", "tab Управління товарами"},
            {"Управління → Фінансами", "tab Управління фінансами"},
            {"Управління → Продажами та приходом", "tab Продаж та прийом"},
            {"Звіти → Звіти по артикулах", "tab Звіт по товарах"},
            {"Сервіс → Групи прав доступу", "tab Групи доступу"},
            {"Сервіс → Змінити пароль", "dialog QChangPass"},
            {"Сервіс → Налаштування", "dialog setting"},
            {"Редагування → Імпорт з ...", "menu *.csv (utf8) (;),*.csv (cp1251) (;)"}};

        zuvtest::TestDatabase own;
        Player p;
        std::unique_ptr<ZUVb> w;
        QVERIFY2(startOnNewDatabase(own, p, w), qPrintable(own.error()));
        QStringList dialogs; // class names of the dialogs that came up, each dismissed
        const auto dismisser = dismissDialogs(&dialogs);
        auto *tabs = w->findChild<QTabWidget *>("tabWidget");
        auto entryNamed = [](const QList<QAction *> &actions, const QString &text) -> QAction * {
            for (QAction *a : actions)
                if (!a->isSeparator() && a->text().remove('&') == text)
                    return a;
            return nullptr;
        };
        QStringList faults;
        for (const Path &path : qAsConst(paths)) {
            QAction *a = entryNamed(w->findChild<QMenuBar *>()->actions(), path.parts.first());
            if (!a || !a->menu()) {
                faults << path.where + ": «" + path.parts.first() + "» is no menu of the office";
                continue;
            }
            for (int i = 1; a && i < path.parts.size(); ++i) {
                if (!a->isVisible() || !a->isEnabled()) {
                    faults << path.where + ": «" + a->text() + "» hidden or disabled";
                    a = nullptr;
                } else if (!a->menu()) {
                    faults << path.where + ": «" + a->text() + "» holds no «" + path.parts[i] + "»";
                    a = nullptr;
                } else {
                    a = entryNamed(a->menu()->actions(), path.parts[i]);
                    if (!a)
                        faults << path.where + ": no entry «" + path.parts[i] + "»";
                }
            }
            if (!a)
                continue;
            if (!a->isVisible() || !a->isEnabled()) {
                faults << path.where + ": «" + a->text() + "» hidden or disabled";
                continue;
            }
            QString opened;
            if (a->menu()) {
                QStringList entries;
                for (QAction *e : a->menu()->actions())
                    if (e->isVisible() && e->isEnabled())
                        entries << e->text();
                opened = "menu " + entries.join(',');
            } else {
                dialogs.clear();
                const QWidget *before = tabs->currentWidget();
                a->trigger();
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                if (!dialogs.isEmpty())
                    opened = "dialog " + dialogs.join(',');
                else if (tabs->currentWidget() && tabs->currentWidget() != before)
                    opened = "tab " + tabs->tabText(tabs->currentIndex());
                else
                    opened = "nothing new";
            }
            const QString key = path.parts.join(QStringLiteral(" → "));
            const QString wanted = opens.value(key, "tab " + path.parts.last());
            // An entry met again makes its open tab current: that counts as opening it.
            if (opened != wanted && !(opened == "nothing new" && wanted == "tab " + tabs->tabText(tabs->currentIndex())))
                faults << path.where + ": opens " + opened + ", not " + wanted;
        }
        QCOMPARE(p.criticals(), QStringList());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        for (int i = tabs->count() - 1; i >= 0; --i)
            emit tabs->tabCloseRequested(i);
        QVERIFY(w->close());
    }

    // Entries that only write refuse a view-only level of their permission
    // (a level the group editor does not offer, but a database may hold).
    void viewOnlyWritingEntriesRefuse()
    {
        setPermissions({{0, 1}, {24, 2}, {26, 2}, {202, 2}, {221, 2}});
        writeIni(seeded->name(), zuvtest::server().password);
        Player p;
        auto w = start(p);
        QVERIFY(waitFor([&] { return settled(w.get()); }));
        QCoreApplication::sendPostedEvents();
        const int tables = seeded->scalar("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=DATABASE()")
                               .toInt();
        for (const char *entry : {"mt_create_tables", "mt_importBD", "changpass", "importcln"}) {
            auto *a = w->findChild<QAction *>(entry);
            QVERIFY2(a->isVisible(), entry);
            panel(w.get())->clear();
            a->trigger();
            QCoreApplication::sendPostedEvents();
            QVERIFY(!QApplication::activeModalWidget());
            QVERIFY2(panel(w.get())->toPlainText().contains("У доступі відмовлено!"), entry);
        }
        QCOMPARE(p.boxes.size(), 0);
        QCOMPARE(w->findChild<QTabWidget *>("tabWidget")->count(), 0);
        QCOMPARE(seeded->scalar("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=DATABASE()").toInt(),
                 tables);
        QVERIFY(w->close());
    }

    // The settings at view-only level: the form shows them, OK writes nothing.
    void viewOnlySettingsKeepTheFile()
    {
        setPermissions({{0, 1}, {200, 2}});
        writeIni(seeded->name(), zuvtest::server().password);
        Player p;
        auto w = start(p);
        QVERIFY(waitFor([&] { return settled(w.get()); }));
        QCoreApplication::sendPostedEvents();
        const QString ini = folder() + "/ZUV.ini";
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        bool stayedOpen = false;
        zuvtest::modal::onNext([&](QWidget *dlg) {
            dlg->findChild<QLineEdit *>("ed_IP")->setText("10.9.9.9");
            dlg->findChild<QPushButton *>("bt_ok")->click();
            QCoreApplication::sendPostedEvents();
            stayedOpen = dlg->isVisible();
            dlg->findChild<QPushButton *>("bt_cancel")->click();
        });
        panel(w.get())->clear();
        w->findChild<QAction *>("settings")->trigger();
        QVERIFY(stayedOpen);
        QVERIFY(panel(w.get())->toPlainText().contains("У доступі відмовлено!"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QVERIFY(w->close());
    }

    // A checked user without permission 200 gets no settings, even through
    // the entry while it is hidden: no dialog, the file stays as it was.
    void forbiddenSettingsRefuse()
    {
        setPermissions({{0, 1}});
        writeIni(seeded->name(), zuvtest::server().password);
        Player p;
        auto w = start(p);
        QVERIFY(waitFor([&] { return settled(w.get()); }));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(zuvtest::menuSnapshot(w.get()), QString("Редагування Допомога"));
        const QString ini = folder() + "/ZUV.ini";
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        bool opened = false;
        zuvtest::modal::onNext([&](QWidget *dlg) {
            opened = true;
            dlg->findChild<QLineEdit *>("ed_IP")->setText("10.9.9.9");
            dlg->findChild<QPushButton *>("bt_ok")->click();
            if (dlg->isVisible())
                dlg->findChild<QPushButton *>("bt_cancel")->click();
        }, 1000);
        panel(w.get())->clear();
        w->findChild<QAction *>("settings")->trigger();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!opened);
        QVERIFY(panel(w.get())->toPlainText().contains("У доступі відмовлено!"));
        QTest::qWait(1200); // the armed answer gives up before the next test
        QVERIFY(!opened);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QVERIFY(w->close());
    }

    // Connect options only for the driver named exactly "QMYSQL"; its
    // waits on the server bounded by MYSQL/TIMEOUT_MS, in whole seconds.
    void connectOptions_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("timeoutMs"); // empty: not in ZUV.ini
        QTest::addColumn<QString>("options");
        const QString bounded = "MYSQL_OPT_RECONNECT=1;CLIENT_INTERACTIVE=1;MYSQL_OPT_CONNECT_TIMEOUT=%1;"
                                "MYSQL_OPT_READ_TIMEOUT=%1;MYSQL_OPT_WRITE_TIMEOUT=%1";
        QTest::newRow("QMYSQL, default") << "QMYSQL" << "" << bounded.arg(60);
        QTest::newRow("QMYSQL, 2.5 s up to 3") << "QMYSQL" << "2500" << bounded.arg(3);
        QTest::newRow("QMYSQL, 0 is no endless wait") << "QMYSQL" << "0" << bounded.arg(1);
        QTest::newRow("QMYSQL3") << "QMYSQL3" << "" << "";
    }
    void connectOptions()
    {
        QFETCH(QString, driver);
        QFETCH(QString, timeoutMs);
        QFETCH(QString, options);
        setPermissions({{0, 1}, {200, 1}});
        writeIni(seeded->name(), zuvtest::server().password, driver);
        if (!timeoutMs.isEmpty()) {
            QSettings s(folder() + "/ZUV.ini", QSettings::IniFormat);
            s.setValue("MYSQL/TIMEOUT_MS", timeoutMs);
        }
        Player p;
        auto w = start(p);
        QVERIFY(waitFor([&] { return settled(w.get()); }));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(p.criticals(), QStringList());
        QCOMPARE(zuvtest::menuSnapshot(w.get()), QString("Редагування Сервіс[Налаштування] Допомога"));
        const QSqlDatabase db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false);
        QCOMPARE(db.driverName(), driver);
        QCOMPARE(db.connectOptions(), options);
        QVERIFY(w->close());
    }
};

QTEST_MAIN(TestZUVbConnect)
#include "test_zuvb_connect.moc"
