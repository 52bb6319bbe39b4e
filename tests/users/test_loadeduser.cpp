/*
 * Tests QLoadedUser: finding a user by login and password or by key, loading permission levels,
 * shop groups and transfer shops, fallback rights when nobody can be found, shop access checks,
 * name lookup, and statements that bind passwords. init() seeds a fixed catalogue from seedSql().
 * Each test builds a QLoadedUser whose parent is a MsgSink, calls loadpermis or load, and compares
 * the fields and the collected texts. nonZero() turns the permis array into the list of granted
 * ids so the checks stay compact.
 */
#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTemporaryDir>
#include <QTest>

#include "failurelog.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "qlogger.h"
#include "msgsink.h"
#include "qmessevent.h"
#include "testsupport.h"
#include "userschema.h"

namespace {

using Receiver = MsgSink;

// The lowercase hex MD5 of the UTF-8 bytes, matching how hashed rows are stored.
QString md5(const QString &s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The exact text expected in the sink whenever no user matches.
const QString notFound = QStringLiteral("Користувача не знайдено!\nПерезавантажте програму!");

// Shop groups 2..4; shops: 1 trading (group 2), 2 warehouse (group 2),
// 3 office (group 3), 4 trading (group 3).
// Permission groups: 1 "admins" (own group at level 1), 2 "viewers" (own
// group at level 2), 3 "empty" (no rows at all).
// Users: 1 admin/secret (MD5, own shop the warehouse 2, group 2),
// 2 anna/Plain1 (plain, own shop the trading shop 1, group 3),
// 3 an identifier key stored as is, 4 a short code stored as MD5,
// 5 nobody in group "empty" without a shop.
QString seedSql()
{
    // Each lst_permis row is (permission group, permission id, level). The two arguments put
    // md5("secret") into admin's pass and md5("77") into petro's. Shop 3's cycle of -1 and the
    // zero id_shop of user 5 are part of the fixture.
    return QString(
        "INSERT INTO day_update VALUES (1,'Понеділок',NOW());\n"
        "INSERT INTO group_shop VALUES (1,'default',NOW()),(2,'North',NOW()),(3,'South',NOW()),(4,'West',NOW());\n"
        "INSERT INTO shops (id,address,name,group_shop,day_update,network_shop,count_day_cycle,block) VALUES"
        " (1,'Київ, Хрещатик 1','K1',2,1,'10.0.0.1',30,0),(2,'Склад','S',2,1,'10.0.0.2',0,0),"
        " (3,'Офіс','O',3,1,'10.0.0.3',-1,0),(4,'Львів','L',3,1,'10.0.0.4',7,0);\n"
        "INSERT INTO group_premission (id,name) VALUES (1,'admins'),(2,'viewers'),(3,'empty');\n"
        "INSERT INTO lst_permis VALUES (1,0,1),(1,2,1),(1,10,2),(1,13,1),(1,200,1),(1,317,1),(1,399,2),"
        " (2,0,1),(2,2,2),(2,300,1);\n"
        "INSERT INTO lst_group VALUES (1,2),(1,3),(1,4),(2,3),(2,4);\n"
        "INSERT INTO lst_shops_transmit VALUES (1,1),(1,2),(1,3),(1,4),(2,1),(2,3);\n"
        "INSERT INTO users (id,login,pass,key_prem,name,surname,id_g_prem,id_group,id_shop) VALUES"
        " (1,'admin','%1','0000000001','Олег','Адмін',1,2,2),"
        " (2,'anna','Plain1','0000000002','Анна','Коваль',2,3,1),"
        " (3,'ivan','1234567895','1234567895','Іван','Касир',2,4,4),"
        " (4,'petro','%2','0000000004','Петро','Касир',2,4,4),"
        " (5,'nobody','x','0000000005','Ніхто','Ніхто',3,1,0)")
        .arg(md5("secret"), md5("77"));
}

struct Expect {
    int idUser;
    QString idGroup, idShop, idGPrem;
};

} // namespace

class TestLoadedUser : public QObject
{
    Q_OBJECT

    std::unique_ptr<zuvtest::TestDatabase> db;

    // Walks every index below PERMISSION_COUNT in order, so an empty list means no level at all
    // was granted.
    QList<int> nonZero(const QLoadedUser &u)
    {
        QList<int> ids;
        for (int i = 0; i < PERMISSION_COUNT; ++i)
            if (u.permis[i] != 0)
                ids << i;
        return ids;
    }

private slots:
    void init()
    {
        db.reset(new zuvtest::TestDatabase);
        QVERIFY2(db->isOpen(), qPrintable(db->error()));
        QVERIFY2(userstest::createUserTables(*db), qPrintable(db->error()));
        QVERIFY2(db->exec(seedSql()), qPrintable(db->error()));
    }
    void cleanup() { db.reset(); }

    // The receiver becomes the Qt parent. A new user has idGPrem "0" rather than an empty string,
    // while every other field is empty.
    void emptyUser()
    {
        Receiver r;
        QLoadedUser u(nullptr, &r);
        QCOMPARE(u.parent(), &r);
        QVERIFY(nonZero(u).isEmpty());
        QCOMPARE(u.idGPrem, QString("0"));
        QCOMPARE(u.idUser, 0);
        QVERIFY(u.idGroup.isEmpty() && u.idShop.isEmpty() && u.lstGroup.isEmpty() && u.lstShopsTransmit.isEmpty());
    }

    // Who is found by which form; ids of the found user (0: nobody).
    void lookup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("idUser");
        QTest::newRow("login, stored as MD5") << "" << "admin" << "secret" << 1;
        QTest::newRow("login, stored plain") << "" << "anna" << "Plain1" << 2;
        QTest::newRow("login, wrong password") << "" << "admin" << "Plain1" << 0;
        QTest::newRow("login, other user's password") << "" << "anna" << "secret" << 0;
        QTest::newRow("login, unknown") << "" << "olga" << "secret" << 0;
        // Quotes in the login or password find nobody, so both are compared as values rather than
        // spliced into SQL.
        QTest::newRow("login, quote in login") << "" << "admin' OR '1'='1" << "x' OR '1'='1" << 0;
        QTest::newRow("login, empty password") << "" << "admin" << "" << 0;
        // ivan's key and pass are both 1234567895, so the key form finds him.
        QTest::newRow("key, stored as is") << "1234567895" << "" << "" << 3;
        // The key "77" finds petro through the MD5 held in his pass column.
        QTest::newRow("key, stored as MD5") << "77" << "" << "" << 4;
        // A stored hash is no password: typing it never logs in.
        QTest::newRow("key, the stored hash itself") << md5("77") << "" << "" << 0;
        // A stored hash typed as a key fails just as it does as a password.
        QTest::newRow("key, a stored password hash") << md5("secret") << "" << "" << 0;
        QTest::newRow("login, the stored hash itself") << "" << "admin" << md5("secret") << 0;
        QTest::newRow("login, upper-case stored hash") << "" << "admin" << md5("secret").toUpper() << 0;
        // A row from before hashing matches byte for byte only.
        QTest::newRow("login, plain row, other case") << "" << "anna" << "plain1" << 0;
        QTest::newRow("login, plain row, trailing spaces") << "" << "anna" << "Plain1   " << 0;
        QTest::newRow("key, plain row, other case") << "PLAIN1" << "" << "" << 0;
        // The key form also compares with a clear-text pass: anna's key_prem is 0000000002, yet
        // "Plain1" finds her.
        QTest::newRow("key, plain row as key") << "Plain1" << "" << "" << 2;
        QTest::newRow("key, plain row, trailing space") << "Plain1 " << "" << "" << 0;
        // The key form also matches a pass held as MD5: "secret" hashes to admin's stored value.
        QTest::newRow("key, a password stored as MD5") << "secret" << "" << "" << 1;
        QTest::newRow("key, unknown") << "999" << "" << "" << 0;
        QTest::newRow("key, quote") << "' OR '1'='1" << "" << "" << 0;
        // A non-empty key is used even when a valid login and password are given too.
        QTest::newRow("key wins over login") << "1234567895" << "admin" << "secret" << 3;
    }
    void lookup()
    {
        QFETCH(QString, key);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(int, idUser);
        Receiver r;
        QLoadedUser u(nullptr, &r);
        // The four-argument form takes the key first, then the login and password.
        u.loadpermis(db->dbPtr(), key, login, password);
        const QStringList msgs = r.takeTexts(MsgSink::All);
        QCOMPARE(u.idUser, idUser);
        // A found user produces no message and at least one non-zero level.
        if (idUser) {
            QVERIFY2(msgs.isEmpty(), qPrintable(msgs.join("|")));
            QVERIFY(!nonZero(u).isEmpty());
        } else {
            // Users exist: a wrong login or key grants nothing at all.
            QCOMPARE(msgs, QStringList{notFound});
            QVERIFY(nonZero(u).isEmpty());
            QVERIFY(u.lstGroup.isEmpty() && u.lstShopsTransmit.isEmpty());
            QVERIFY(u.idGroup.isEmpty() && u.idShop.isEmpty());
        }
    }

    // Levels, shop groups and transfer shops of a found user.
    void loaded_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("idGroup");
        QTest::addColumn<QString>("idShop");
        QTest::addColumn<QString>("idGPrem");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("transmit");
        // Own group 2 is listed in lst_group, yet comes only once, last, from
        // level 1 of permission 2; own warehouse 2 and the office 3 are no targets.
        QTest::newRow("own group at level 1, own shop a warehouse")
            << "admin" << "secret" << "2" << "2" << "1"
            << QStringList{"3", "4", "2"} << QStringList{"1", "3", "4"};
        // Level 2 of permission 2 adds nothing, and the own group 3 listed in
        // lst_group is left out; the own shop 1 trades and stays a target.
        QTest::newRow("own group at level 2, own shop trading")
            << "anna" << "Plain1" << "3" << "1" << "2"
            << QStringList{"4"} << QStringList{"1", "3"};
        // Group 3 has no rows in lst_permis or lst_group, and id_shop 0 comes back as an empty
        // idShop.
        QTest::newRow("group without rows, no own shop")
            << "nobody" << "x" << "1" << "" << "3" << QStringList{} << QStringList{};
    }
    void loaded()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, idGroup);
        QFETCH(QString, idShop);
        QFETCH(QString, idGPrem);
        QFETCH(QStringList, groups);
        QFETCH(QStringList, transmit);
        Receiver r;
        QLoadedUser u(nullptr, &r);
        u.loadpermis(db->dbPtr(), login, password);
        QCOMPARE(r.takeTexts(MsgSink::All), QStringList{});
        QCOMPARE(u.idGroup, idGroup);
        QCOMPARE(u.idShop, idShop);
        QCOMPARE(u.idGPrem, idGPrem);
        QCOMPARE(u.lstGroup, groups);
        // Only the content of the transfer list is checked, so a sorted copy is compared.
        QStringList t = u.lstShopsTransmit;
        t.sort();
        QCOMPARE(t, transmit);

        // Every level as stored, the rest 0.
        QSqlQuery q(db->db());
        // The expected levels are read straight from lst_permis for the loaded group; idGPrem here
        // is always a digit string from the data.
        QVERIFY(q.exec("SELECT id_prem,permission FROM lst_permis WHERE id_g_prem=" + idGPrem));
        qint16 expected[PERMISSION_COUNT] = {};
        while (q.next())
            expected[q.value(0).toInt()] = qint16(q.value(1).toInt());
        for (int i = 0; i < PERMISSION_COUNT; ++i)
            QVERIFY2(u.permis[i] == expected[i], qPrintable(QString("id %1").arg(i)));
    }

    // Spot checks of single levels as admin's group stores them in lst_permis.
    void levelsAsStored()
    {
        Receiver r;
        QLoadedUser u(nullptr, &r);
        u.loadpermis(db->dbPtr(), "admin", "secret");
        QCOMPARE(u.permis[PERM_TAB_SHOPS], qint16(PL_VIEW_ONLY));
        QCOMPARE(u.permis[PERM_TAB_GOODS], qint16(PL_FULL));
        QCOMPARE(u.permis[PERM_F_CLOSE_PERIOD], qint16(PL_FULL));
        QCOMPARE(u.permis[399], qint16(2)); // outside the catalogue, loaded all the same
        QCOMPARE(u.permis[PERM_TAB_KASS], qint16(PL_FORBIDDEN));
    }

    // Ids 400 and 70000 fall outside the array. Each gives its own message and is skipped, while
    // the remaining levels and shop groups still load.
    void idOutsideTheTableIsReportedAndSkipped()
    {
        QVERIFY(db->exec("INSERT INTO lst_permis VALUES (1,400,1),(1,70000,1)"));
        Receiver r;
        QLoadedUser u(nullptr, &r);
        u.loadpermis(db->dbPtr(), "admin", "secret");
        QCOMPARE(r.takeTexts(MsgSink::All), (QStringList{"Id параметру виходить за межі списку!", "Id параметру виходить за межі списку!"}));
        QCOMPARE(u.idUser, 1);
        QCOMPARE(u.permis[PERM_SETTINGS], qint16(1));
        QCOMPARE(u.lstGroup, (QStringList{"3", "4", "2"}));
    }

    // Fallback rights only when nobody could have been found at all.
    void fallback_data()
    {
        QTest::addColumn<bool>("keyForm");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QList<int>>("granted");
        QTest::addColumn<bool>("notFoundReported");
        QTest::addColumn<bool>("queryFailureReported");
        // A failed login form grants table creation, settings and changing one's own password. The
        // key form grants settings only.
        const QList<int> loginFallback{PERM_CREATE_TABLES, PERM_SETTINGS, PERM_CHANGE_OWN_PASS};
        const QList<int> keyFallback{PERM_SETTINGS};
        // When users exist, a failed lookup grants nothing.
        QTest::newRow("login, users present") << false << "present" << QList<int>{} << true << false;
        QTest::newRow("login, users empty") << false << "empty" << loginFallback << true << false;
        QTest::newRow("login, table missing") << false << "missing" << loginFallback << true << true;
        QTest::newRow("login, no connection") << false << "noconn" << loginFallback << true << true;
        QTest::newRow("key, users present") << true << "present" << QList<int>{} << true << false;
        // An empty users table in the key form grants settings without the not-found message.
        QTest::newRow("key, users empty") << true << "empty" << keyFallback << false << false;
        QTest::newRow("key, table missing") << true << "missing" << keyFallback << false << true;
        QTest::newRow("key, no connection") << true << "noconn" << keyFallback << false << true;
    }
    void fallback()
    {
        QFETCH(bool, keyForm);
        QFETCH(QString, state);
        QFETCH(QList<int>, granted);
        QFETCH(bool, notFoundReported);
        QFETCH(bool, queryFailureReported);

        // The closed handle is kept in this scope so it can be cleared before its connection is
        // removed at the end.
        QSqlDatabase closed;
        QSqlDatabase handle = db->db();
        if (state == "empty") {
            QVERIFY(db->exec("DELETE FROM users"));
        } else if (state == "missing") {
            QVERIFY(db->exec("DROP TABLE users"));
        } else if (state == "noconn") {
            // Port 1 makes the open fail, giving a handle with no live connection.
            closed = QSqlDatabase::addDatabase("QMYSQL", "closed");
            closed.setHostName("127.0.0.1");
            closed.setPort(1);
            closed.setUserName("zuv");
            QVERIFY(!closed.open());
            handle = closed;
        }

        QTemporaryDir dir;
        // A real logger writing to a temporary file, so the written text can be searched for the
        // secret.
        QLogger log(dir.filePath("zuv.log"), false, QLogger::LOG_DEBUG);
        Receiver r;
        // The user is deleted before the file is read.
        auto *u = new QLoadedUser(&log, &r);
        // Mixed case, so both the typed text and its MD5 can be searched for in the messages and
        // the log.
        const QString secret = "wrong-Secret";
        if (keyForm)
            u->loadpermis(&handle, secret);
        else
            u->loadpermis(&handle, "admin", secret);
        const QStringList msgs = r.takeTexts(MsgSink::All);

        QCOMPARE(nonZero(*u), granted);
        QCOMPARE(u->idUser, 0);
        QCOMPARE(msgs.contains(notFound), notFoundReported);
        bool failure = false;
        for (const QString &m : msgs) {
            // A query failure is recognised by the prefix of its message.
            failure = failure || m.startsWith("Помилка запиту:\n");
            QVERIFY2(!m.contains(secret) && !m.contains(md5(secret)), qPrintable(m));
        }
        QCOMPARE(failure, queryFailureReported);
        delete u;

        QFile f(dir.filePath("zuv.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString logText = QString::fromLocal8Bit(f.readAll());
        QVERIFY(!logText.contains(secret) && !logText.contains(md5(secret)));
        // The login form notes the failed login; the key form writes nothing but traces.
        QCOMPARE(logText.contains("CRITICAL"), !keyForm);

        // Both QSqlDatabase copies are released before removeDatabase, because Qt expects no
        // handle to still be using the connection.
        if (state == "noconn") {
            closed = QSqlDatabase();
            handle = QSqlDatabase();
            QSqlDatabase::removeDatabase("closed");
        }
    }

    void secondLoginReplacesFirst()
    {
        Receiver r;
        QLoadedUser u(nullptr, &r);
        u.loadpermis(db->dbPtr(), "admin", "secret");
        QCOMPARE(u.idUser, 1);
        // The second login overwrites the first: anna's levels replace admin's, so PERM_SETTINGS
        // reads 0 and lstGroup holds only "4".
        u.loadpermis(db->dbPtr(), "anna", "Plain1");
        QCOMPARE(u.idUser, 2);
        QCOMPARE(u.permis[PERM_SETTINGS], qint16(0));
        QCOMPARE(u.lstGroup, QStringList{"4"});
        // A failed login empties everything but the permission group.
        u.loadpermis(db->dbPtr(), "anna", "nope");
        QVERIFY(nonZero(u).isEmpty());
        QVERIFY(u.lstGroup.isEmpty() && u.lstShopsTransmit.isEmpty() && u.idShop.isEmpty() && u.idGroup.isEmpty());
        QCOMPARE(u.idGPrem, QString("2"));
    }

    void defaultConnection()
    {
        // A handle that was never set up stands for the default connection.
        zuvtest::TestDatabase def(QLatin1String(QSqlDatabase::defaultConnection));
        QVERIFY2(def.isOpen(), qPrintable(def.error()));
        QVERIFY(userstest::createUserTables(def));
        QVERIFY(def.exec(seedSql()));
        Receiver r;
        QLoadedUser u(nullptr, &r);
        QSqlDatabase none;
        u.loadpermis(&none, "anna", "Plain1");
        QCOMPARE(u.idUser, 2);
        // With a null database and id 0, the name of the loaded user comes back from the default
        // connection.
        QCOMPARE(u.getNameSename(nullptr, 0), QString("Анна Коваль"));
    }

    void shopPermission_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("allowed");
        // anna: permission group 2 ticks shop groups 3 and 4, her own group is 3, her own shop is
        // 1, and permission 2 is at level 2.
        QTest::newRow("permitted group") << "anna" << "Plain1" << "4" << "4" << true;
        // The own shop is allowed whatever group is given with it.
        QTest::newRow("own shop, other group") << "anna" << "Plain1" << "1" << "2" << true;
        QTest::newRow("neither") << "anna" << "Plain1" << "2" << "2" << false;
        // Own group 3 is ticked in lst_group, yet it is refused because permission 2 is only at
        // level 2.
        QTest::newRow("own group at level 2") << "anna" << "Plain1" << "3" << "3" << false;
        // The group is compared as exact text, so " 4" does not match "4".
        QTest::newRow("group text compared exactly") << "anna" << "Plain1" << "9" << " 4" << false;
        QTest::newRow("empty ids, user with a shop") << "anna" << "Plain1" << "" << "" << false;
        QTest::newRow("empty ids, user without a shop") << "nobody" << "x" << "" << "" << false;
        // admin reaches group 2 through permission 2 at level 1, even with an empty shop id.
        QTest::newRow("empty shop, permitted group") << "admin" << "secret" << "" << "2" << true;
    }
    void shopPermission()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, shop);
        QFETCH(QString, group);
        QFETCH(bool, allowed);
        Receiver r;
        QLoadedUser u(nullptr, &r);
        u.loadpermis(db->dbPtr(), login, password);
        QVERIFY(u.idUser > 0);
        QCOMPARE(u.isPermissionForShop(shop, group), allowed);
    }

    // The user's own shop group counts exactly when permission 2 ("Доступ
    // до своєї групи") is at full, whether the permission group ticks it or
    // not; another ticked group counts by its tick. A cashier of shop 1 in
    // group 2 at the tills of shop 2 (group 2) and shop 4 (group 3, ticked).
    void ownGroupCountsOnlyWithItsPermission_data()
    {
        QTest::addColumn<int>("level"); // of permission 2; 0: no row
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("ticked, at full") << 1 << true << true;
        QTest::newRow("ticked, view only") << 2 << true << false;
        QTest::newRow("ticked, without it") << 0 << true << false;
        QTest::newRow("not ticked, at full") << 1 << false << true;
        QTest::newRow("not ticked, without it") << 0 << false << false;
    }
    void ownGroupCountsOnlyWithItsPermission()
    {
        QFETCH(int, level);
        QFETCH(bool, ticked);
        QFETCH(bool, allowed);
        // Each row adds user 9, the permission 2 row (only when level is non-zero) and the tick
        // for group 2 (only when ticked is true). Group 3 is always ticked.
        QVERIFY(db->exec(QString("INSERT INTO group_premission (id,name) VALUES (9,'cashiers');\n"
                                 "INSERT INTO lst_permis VALUES (9,300,1)%1;\n"
                                 "INSERT INTO lst_group VALUES (9,3)%2;\n"
                                 "INSERT INTO users (id,login,pass,key_prem,name,surname,id_g_prem,id_group,id_shop) "
                                 "VALUES (9,'olena','Kasa9','0000000009','Олена','Касир',9,2,1)")
                             .arg(level ? QString(",(9,2,%1)").arg(level) : QString(), ticked ? ",(9,2)" : "")));
        Receiver r;
        QLoadedUser u(nullptr, &r);
        u.loadpermis(db->dbPtr(), "olena", "Kasa9");
        QCOMPARE(u.idUser, 9);
        QCOMPARE(u.isPermissionForShop("2", "2"), allowed);
        // Shop 4 in ticked group 3 and the own shop 1 are allowed in every row.
        QVERIFY(u.isPermissionForShop("4", "3"));
        QVERIFY(u.isPermissionForShop("1", "2"));
    }

    void nameAndSurname()
    {
        Receiver r;
        QLoadedUser u(nullptr, &r);
        u.loadpermis(db->dbPtr(), "admin", "secret");
        QCOMPARE(u.getNameSename(db->dbPtr(), 0), QString("Олег Адмін"));
        QCOMPARE(u.getNameSename(db->dbPtr(), 2), QString("Анна Коваль"));
        QCOMPARE(r.takeTexts(MsgSink::All), QStringList{});
        // An unknown id returns an empty string and reports the id in the message.
        QCOMPARE(u.getNameSename(db->dbPtr(), 99), QString());
        QCOMPARE(r.takeTexts(MsgSink::All), QStringList{"Користувача не знайдено! id=99"});
    }

    // load() adds to what is already there. lstGroup grows with each call, levels from both groups
    // remain, and idGPrem takes the last call's value.
    void loadAddsToWhatIsThere()
    {
        Receiver r;
        QLoadedUser u(nullptr, &r);
        u.load(db->dbPtr(), "2", "1", "");
        u.load(db->dbPtr(), "1", "3", "");
        QCOMPARE(u.idGPrem, QString("1"));
        QCOMPARE(u.lstGroup, (QStringList{"3", "4", "2", "4", "3"}));
        QCOMPARE(u.permis[PERM_F_SALE], qint16(1));
        QCOMPARE(u.permis[PERM_SETTINGS], qint16(1));
    }

    // The statements the logins and the password change build bind the
    // typed password and its hash as secrets: a server's text quoting
    // either (here a column refusing it) keeps it from the log and from the
    // error the query keeps.
    void passwordAndHashNeverLogged_data()
    {
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("the hash refused") << "a INT, h DATE, p CHAR(40)" << md5("parol-77");
        QTest::newRow("the typed text refused") << "a INT, h CHAR(32), p DATE" << "parol-77";
    }
    void passwordAndHashNeverLogged()
    {
        QFETCH(QString, columns);
        QFETCH(QString, quoted);
        QVERIFY(db->exec("CREATE TABLE refuse(" + columns + ")"));
        const zuvtest::FailureLog log;
        QSqlQuery q(db->db());
        // Going by the table's columns, the plain value 1 comes first, then the hash into h, then
        // the typed text into p. Each row gives a DATE type to the column that gets the quoted
        // secret.
        const SqlStatement s = QLoadedUser::withPassword("INSERT INTO refuse(a,h,p) VALUES(?,?,?)", {1}, "parol-77");
        QVERIFY(!SqlRun::exec(q, s));
        // 1292 is the server's refusal of a value that is not a date in the DATE column.
        QCOMPARE(q.lastError().nativeErrorCode(), QString("1292"));
        SqlRun::logFailure(s.text, q.lastError());
        QVERIFY2(!q.lastError().text().contains(quoted), qPrintable(q.lastError().text()));
        // The log keeps the code, for example "(1292)", but not the quoted secret.
        QVERIFY2(!log.text().contains(quoted) && log.text().contains("(1292)"), qPrintable(log.text()));
    }

    void transferListFailsWithoutShopsTable()
    {
        // A till's local copy has no shops table: the levels and shop groups
        // still load, the failure is reported, no transfer shops.
        QVERIFY(db->exec("SET FOREIGN_KEY_CHECKS=0;\nDROP TABLE shops"));
        Receiver r;
        QLoadedUser u(nullptr, &r);
        u.loadpermis(db->dbPtr(), "admin", "secret");
        const QStringList msgs = r.takeTexts(MsgSink::All);
        // Exactly one message comes out, for the transfer list. The levels and groups loaded
        // before it raise none.
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(msgs.first().startsWith("Помилка запиту:\n") && msgs.first().endsWith("Дані не прочитано.")
                     && !zuvtest::hasLatin(msgs.first()),
                 qPrintable(msgs.first()));
        QCOMPARE(u.idUser, 1);
        QCOMPARE(u.lstGroup, (QStringList{"3", "4", "2"}));
        QVERIFY(u.lstShopsTransmit.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLoadedUser)
#include "test_loadeduser.moc"
