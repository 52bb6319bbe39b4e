// One day of a shop, end to end: a goods item entered on the back office's
// goods card reaches the till through its send loop; the cashier opens a
// shift, sells the item by keyboard (registered on the register emulator,
// journalled, uploaded to the global journal, stock lowered) and closes the
// shift with the Z report, which reaches the global Z reports.
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QObject>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QVector>

#include <QProcess>
#include <QSqlQuery>

#include "testsupport.h"
#include "qsetting.h"
#include "registeremu.h"
#include "modal.h"
#include "zuvf.h"

namespace {

// Fixed rows that the till needs to log in and sell: shop 1, till 1 with code '001', a cashier
// group with four permissions, and user 'kasa', whose password is stored as MD5('kasa') to match
// the login typed by the QSelUser handler.
const char kShop[] = R"SQL(INSERT INTO group_shop(id,name) VALUES (2,'Магазини');
INSERT INTO lst_group(id_g_prem,id_group) VALUES (1,2);
INSERT INTO shops(id,address,name,group_shop,day_update,one_str_title,count_day_cycle,block)
 VALUES (1,'вул. Тестова, 1','Магазин 1',2,1,'Магазин 1',1,0);
INSERT INTO kassa(id,id_shop,advertising_str,cashdrive_code,block) VALUES (1,1,'Каса 1','001',0);
INSERT INTO group_premission(id,name) VALUES (2,'Касири');
INSERT INTO lst_group(id_g_prem,id_group) VALUES (2,2);
INSERT INTO lst_permis(id_g_prem,id_prem,permission) VALUES (2,300,1),(2,312,1),(2,313,1),(2,315,1);
INSERT INTO users(login,pass,key_prem,name,surname,surname2,id_g_prem,id_group,id_shop)
 VALUES ('kasa',MD5('kasa'),'7700000001','Касир','Тестовий','',2,2,1))SQL";

// The style sheet that the sync status label must show before the test goes on.
const char kGreen[] = "background-color: #33FF33";

} // namespace

// Drives a real ZUVf window against a register emulator, a global and a local test database, and
// the office helper process. Modal dialogs are answered by handlers keyed on their class name.
class TestTillDay : public QObject
{
    Q_OBJECT

    // Runs the back office's helper on the global database; its output.
    static QString office(zuvtest::TestDatabase &g, const QStringList &args, bool *ok)
    {
        // The child gets the current environment plus the ZUV_TD variables naming g, which the
        // office program reads; the helper is allowed 60 s.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        zuvtest::giveDatabase(&env, "ZUV_TD", g.serverInfo(), g.name());
        return zuvtest::runHelper("tillday-office", args, env, ok, 60000);
    }

    void configure(zuvtest::TempAppDir &app, zuvtest::TestDatabase &g, zuvtest::TestDatabase &local, int regPort)
    {
        // A failing QVERIFY here leaves only configure, so the caller checks currentTestFailed
        // afterwards.
        QVERIFY(app.installCloak());
        qsetting s(nullptr, app.path(), nullptr);
        {
            QMutexLocker lock(&s.mutex);
            const zuvtest::ServerInfo &li = local.serverInfo();
            s.mysqlLocal.ip = li.host;
            s.mysqlLocal.port = li.port;
            s.mysqlLocal.login = li.user;
            s.mysqlLocal.password = li.password;
            s.mysqlLocal.nameBase = local.name();
            const zuvtest::ServerInfo &gi = g.serverInfo();
            s.mysqlGlobal.priorytyIp = gi.host;
            s.mysqlGlobal.priorytyPort = gi.port;
            s.mysqlGlobal.timeoutPrioryty = 2000;
            // An empty reserve address leaves the primary server as the only global server.
            s.mysqlGlobal.rezervIp = QString();
            s.mysqlGlobal.login = gi.user;
            s.mysqlGlobal.password = gi.password;
            s.mysqlGlobal.nameBase = g.name();
            s.kassa.idkass = 1;
            s.kassa.timeSendMs = 600000; // only a wake starts a send cycle
            s.kassa.identify = false;
            s.iface.fullScreenMode = false;
            s.weight.isUsed = false;
            s.printer.nameDriver = "lanfiscal";
            s.printer.ip = "127.0.0.1";
            s.printer.ipPort = unsigned(regPort);
        }
        // The file is written after the lock's block has closed.
        s.WriteSetting(s.settingsPath);
    }

    // Presses "Передати дані" until the global statement gives `want`.
    static bool sendUntil(ZUVf &w, zuvtest::TestDatabase &g, const QString &sql, const QString &want)
    {
        // 300 rounds of 100 ms give about 30 s in all. The button is pressed on every tenth round,
        // about once a second, and only after the value has been checked, so an already synced
        // value needs no click.
        for (int i = 0; i < 300; ++i) {
            if (g.scalar(sql).toString() == want)
                return true;
            if (i % 10 == 0)
                w.findChild<QPushButton *>("pb_send")->click();
            QTest::qWait(100);
        }
        return false;
    }

private slots:
    void aDayOfTheShop()
    {
        zuvtest::RegisterEmulator reg;
        QVERIFY2(reg.isRunning(), qPrintable(reg.error()));
        zuvtest::TestDatabase g;
        QVERIFY(g.isOpen());
        bool ok = false;
        office(g, {"schema"}, &ok);
        QVERIFY2(ok, "the back office could not create the schema");
        QVERIFY2(g.exec(kShop), qPrintable(g.error()));
        zuvtest::TestDatabase local(QString(), 1);
        QVERIFY(local.isOpen());
        zuvtest::TempAppDir app;
        configure(app, g, local, reg.port());
        // Needed because a QVERIFY that fails inside configure cannot end this test function.
        if (QTest::currentTestFailed())
            return;

        zuvtest::modal::Recorder r;
        r.handlers["QSelUser"] = [](QWidget *d) {
            d->findChild<QLineEdit *>("le_user")->setText("kasa");
            d->findChild<QLineEdit *>("le_pass")->setText("kasa");
            d->findChild<QPushButton *>("pb_ok")->click();
        };
        std::unique_ptr<ZUVf> window(new ZUVf(nullptr, app.path()));
        ZUVf &w = *window;
        // Nothing else starts until the till reports a green sync status, which may take up to 60
        // s.
        QTRY_COMPARE_WITH_TIMEOUT(w.findChild<QLabel *>("lb_syncstatus")->styleSheet(), QString(kGreen), 60000);

        // The office enters the goods item and gives the shop 10 pieces.
        const QString id = office(g, {"goods", "Хліб житній", "24.50", "4820000000011"}, &ok);
        QVERIFY2(ok && !id.isEmpty(), "the goods card did not save");
        // The count 10000 stands for the 10 pieces, so counts are in thousandths; the row is added
        // on the global side for shop 1.
        QVERIFY(g.exec("INSERT INTO goods_shop(id_shop,id_goods,count_showroom) VALUES (1," + id + ",10000)"));
        // The price typed as "24.50" is stored as 2450 and is expected to reach the local fgoods
        // table.
        QVERIFY2(sendUntil(w, local, "SELECT price FROM fgoods WHERE id=" + id, "2450"),
                 "the goods item did not reach the till");

        // Shift opened in the service window (key 6; a cycle of one day asks nothing).
        r.handlers["QSlujbOp"] = [](QWidget *d) {
            QTest::keyClick(d, Qt::Key_6);
            QTest::keyClick(d, Qt::Key_Backspace);
        };
        w.findChild<QPushButton *>("pb_slujb_op")->click();
        // The open shift appears as a single fz_zvit row with data_time 0.
        QCOMPARE(local.scalar("SELECT COUNT(*) FROM fz_zvit WHERE data_time=0").toInt(), 1);

        // Two loaves by barcode, paid 50.00 in cash.
        r.handlers["qsale"] = [](QWidget *d) {
            QWidget *code = d->findChild<QLineEdit *>("le_cod");
            QTest::keyClicks(code, "4820000000011");
            QTest::keyClick(code, Qt::Key_Return);
            QTest::keyClicks(code, "4820000000011");
            QTest::keyClick(code, Qt::Key_Return);
            QTest::keyClick(code, Qt::Key_Asterisk);
        };
        bool paid = false;
        // Typing 5000 tenders 50.00, and keys go to the focused widget if there is one.
        r.handlers["QPayment"] = [&paid](QWidget *d) {
            paid = true;
            for (Qt::Key k : {Qt::Key_5, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_Return})
                QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, k);
            // back in the sale window: leave it
            QTimer::singleShot(200, [] {
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (top->isVisible() && QString(top->metaObject()->className()) == "qsale")
                        static_cast<QDialog *>(top)->done(0);
            });
        };
        w.findChild<QPushButton *>("pb_sale")->click();
        QVERIFY(paid);
        // Two scans of the same barcode give one receipt with count 2×1000 = 2000 and sum 2×2450 =
        // 4900; the 5000 tendered is not what is stored.
        QCOMPARE(local.scalar("SELECT CONCAT(COUNT(*),'/',SUM(count),'/',SUM(summa)) FROM fcheks WHERE id_type=1")
                     .toString(),
                 QString("1/2000/4900"));
        QVector<QJsonObject> journal = reg.journal();
        QCOMPARE(journal.size(), 1);
        QVERIFY(journal[0].value("body").toString().contains("Хліб житній"));

        // The send loop uploads the receipt: global journal and stock.
        QVERIFY2(sendUntil(w, g, "SELECT COUNT(*) FROM cheks WHERE id_type=1", "1"), "the sale was not uploaded");
        // Stock falls from 10000 by the 2000 sold, leaving 8000.
        QCOMPARE(g.scalar("SELECT count_showroom FROM goods_shop WHERE id_goods=" + id).toInt(), 8000);

        // Z report closes the shift; the upload brings it to the global Z reports.
        r.handlers["QSlujbOp"] = [](QWidget *d) {
            QTest::keyClick(d, Qt::Key_2);
            QTest::keyClick(d, Qt::Key_Backspace);
        };
        w.findChild<QPushButton *>("pb_slujb_op")->click();
        // After the Z report, no fz_zvit row is left with data_time 0.
        QCOMPARE(local.scalar("SELECT COUNT(*) FROM fz_zvit WHERE data_time=0").toInt(), 0);
        journal = reg.journal();
        QCOMPARE(journal.size(), 2);
        QCOMPARE(journal[1].value("kind").toString(), QString("Z"));
        QVERIFY2(sendUntil(w, g, "SELECT COUNT(*) FROM z_zvit WHERE id_kass=1 AND data_time<>0", "1"),
                 "the Z report was not uploaded");
        // The uploaded Z report holds the sale sum of 4900, not the 5000 tendered, and one
        // receipt.
        QCOMPARE(g.scalar("SELECT CONCAT(cash,'/',count_cheks) FROM z_zvit WHERE id_kass=1").toString(),
                 QString("4900/1"));
        // Uploading the Z report leaves exactly one sale receipt in the global journal.
        QCOMPARE(g.scalar("SELECT COUNT(*) FROM cheks WHERE id_type=1").toInt(), 1);

        static_cast<QWidget &>(w).show();
        w.close();
        // Closing the window is expected to stop the worker; the test waits for that, up to 60 s,
        // before the window, databases and emulator are destroyed at the end of the scope.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isWorkerRunning(), 60000);
    }
};

// Builds a main that runs this test class's private slots.
QTEST_MAIN(TestTillDay)
#include "test_till_day.moc"
