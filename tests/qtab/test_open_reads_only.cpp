// Opening a list writes nothing, at any permission level: every catalogue
// tab, the users list and the launch commands leave every table of the
// database as it was and create none. Their stamps and tables belong to the
// writes that need them.
#include <QCoreApplication>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <functional>

#include "contragent/qusers.h"
#include "globaldb.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "setting/qcomands.h"
#include "setting/setting.h"
#include "tab_table/qtablebase.h"

namespace {

// Opens one list for user; the list lives until the returned object goes.
using Opener = std::function<std::unique_ptr<QObject>(GlobalDb &, QLoadedUser *, setting *)>;

// The database as data: its tables and each one's checksum.
QStringList snapshot(const QSqlDatabase &db)
{
    const QStringList tables = zuvtest::columnOf(db, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                                     "TABLE_SCHEMA=DATABASE() AND TABLE_TYPE='BASE TABLE' "
                                                     "ORDER BY TABLE_NAME");
    return tables + zuvtest::rowsOf(db, "CHECKSUM TABLE `" + tables.join("`,`") + "` EXTENDED");
}

} // namespace

Q_DECLARE_METATYPE(Opener)

class TestOpenReadsOnly : public QObject
{
    Q_OBJECT

    std::unique_ptr<GlobalDb> g;
    std::unique_ptr<zuvtest::TempAppDir> app;
    std::unique_ptr<setting> set;

    // Every permission at level; the user's own shop group listed.
    void permitAll(int level)
    {
        for (int p = 0; p < PERMISSION_COUNT; ++p)
            g->user.permis[p] = qint16(level);
        g->user.lstGroup = QStringList{"1"};
    }

private slots:
    void init()
    {
        QVERIFY2(zuvtest::renew(g).isEmpty(), "no test database");
        app.reset(new zuvtest::TempAppDir);
        set.reset(new setting(app->path(), nullptr));
        // A few rows, so that the lists have something to show.
        QVERIFY2(g->exec("INSERT INTO shops(id,address,group_shop,day_update,count_day_cycle) VALUES(1,'Київ 1',1,1,7);\n"
                         "INSERT INTO kassa(id,id_shop,block) VALUES(1,1,0);\n"
                         "INSERT INTO goods(id,name,price,type,group_g,tax,block) VALUES(1,'Хліб',2500,1,1,5,0);\n"
                         "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(1,'4820000000017');\n"
                         "INSERT INTO comands(name,comand,param) VALUES('ping','/bin/ping','-c 1 [{IP}]');\n"
                         "INSERT INTO users(login,pass,key_prem,name,surname,surname2,id_g_prem,id_group) "
                         "VALUES('kasa',MD5('1'),'k1','Олена','Коваль','',1,1)"),
                 qPrintable(g->tdb->error()));
    }
    void cleanup()
    {
        set.reset();
        app.reset();
        g.reset();
    }

    void opening_data()
    {
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<bool>("dropCommands"); // a database older than the commands' table
        for (int k = 0; k < QTableBase::TabKindCount; ++k) {
            const auto kind = QTableBase::TabKind(k);
            QTest::newRow(qPrintable(QTableBase::tabTitle(kind)))
                << Opener([kind](GlobalDb &g, QLoadedUser *u, setting *s) {
                       auto tabs = std::make_unique<QTabWidget>();
                       auto *base = new QTableBase(tabs.get(), &g.db, s, u, &g.sink);
                       base->setParent(tabs.get());
                       if (kind == QTableBase::TabKass)
                           base->kass();
                       else
                           base->openTab(kind);
                       return std::unique_ptr<QObject>(std::move(tabs));
                   })
                << false;
        }
        const Opener users = [](GlobalDb &g, QLoadedUser *u, setting *s) {
            return std::unique_ptr<QObject>(new QUsers(&g.db, u, &g.sink, s, nullptr));
        };
        const Opener commands = [](GlobalDb &g, QLoadedUser *u, setting *s) {
            return std::unique_ptr<QObject>(new QComands(&g.db, u, &g.sink, s, nullptr));
        };
        QTest::newRow("users") << users << false;
        QTest::newRow("launch commands") << commands << false;
        QTest::newRow("launch commands, no table yet") << commands << true;
    }
    void opening()
    {
        QFETCH(Opener, opener);
        QFETCH(bool, dropCommands);
        if (dropCommands)
            QVERIFY(g->exec("DROP TABLE comands"));
        for (int level : {int(PL_VIEW_ONLY), int(PL_FULL), int(PL_FORBIDDEN)}) {
            permitAll(level);
            g->sink.clear();
            const QStringList before = snapshot(g->db);
            QVERIFY(before.size() > 30);
            {
                std::unique_ptr<QObject> list = opener(*g, &g->user, set.get());
                QVERIFY(list);
                QCoreApplication::processEvents();
            }
            QCOMPARE(snapshot(g->db), before);
            // The list without its table says so; no other list fails.
            QCOMPARE(g->sink.texts(QMessEvent::MSG_CRITICAL).size(), dropCommands ? 1 : 0);
        }
    }

    // The first command saved into that older database makes the table; and
    // the first user saved makes the users list's change stamp.
    void theWritesMakeWhatTheyNeed()
    {
        QVERIFY(g->exec("DROP TABLE comands"));
        permitAll(PL_FULL);
        {
            QComands list(&g->db, &g->user, &g->sink, set.get(), nullptr);
            QString id;
            QAddEdtComands dlg(&list, &g->db, &id, &g->sink, nullptr);
            dlg.findChild<QLineEdit *>("le_name")->setText("backup");
            dlg.findChild<QPlainTextEdit *>("pte_path")->setPlainText("/bin/sh");
            dlg.findChild<QPlainTextEdit *>("pte_param")->setPlainText("-c true");
            QVERIFY(dlg.NewRecord());
            QCOMPARE(g->rows("SELECT id,name,comand,param FROM comands"), QStringList{id + "|backup|/bin/sh|-c true"});
        }

        // Only the list's load failed, for want of the table.
        QCOMPARE(g->sink.texts(QMessEvent::MSG_CRITICAL).size(), 1);
        g->sink.clear();

        QCOMPARE(g->rows("SELECT COUNT(*) FROM updat WHERE name='users'"), QStringList{"0"});
        UserRecord user;
        user.login = "nova";
        user.password = "4321";
        user.key = "k7";
        user.name = "Нова";
        user.surname = "Тестова";
        user.surname2 = "";
        user.telephone = "";
        user.shop = "";
        user.permissionGroup = "developer";
        user.shopGroup = "default";
        QString id;
        QVERIFY2(QAddEdtUser::write(g->db, &g->sink, user, &id), qPrintable(g->sink.shown().join('\n')));
        QCOMPARE(g->rows("SELECT login FROM users WHERE id=" + QString::number(id.toULongLong())),
                 QStringList{"nova"});
        QCOMPARE(g->rows("SELECT COUNT(*) FROM updat WHERE name='users' AND updat>0"), QStringList{"1"});
        QCOMPARE(g->sink.texts(QMessEvent::MSG_CRITICAL), QStringList());
    }
};

QTEST_MAIN(TestOpenReadsOnly)
#include "test_open_reads_only.moc"
