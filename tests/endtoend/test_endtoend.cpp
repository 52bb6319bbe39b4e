// One goods item from the office to the shop's stock: added in the back
// office's goods card, brought to the till by its incremental sync, sold by
// keyboard in the sale window on the fiscal register emulator, journalled,
// uploaded to global `cheks` (stock falls) and closed into `z_zvit` by the
// Z report.
#include <QLineEdit>
#include <QMutex>
#include <QProcess>
#include <QtTest>
#include <climits>

#include "base/qsyncbase.h"
#include "qloadeduser.h"
#include "sale/qsale.h"
#include "qseluser.h"
#include "registeremu.h"
#include "responder.h"
#include "technics/qprint.h"
#include "tillfixture.h"

namespace {

// The office program (tests/endtoend/office_goods.cpp): true when it
// succeeded; *out receives what it printed, or its error output.
bool office(const QStringList &args, QString *out)
{
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + "/e2e-office", args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *out = QString::fromUtf8(ok ? p.readAllStandardOutput() : p.readAllStandardError()).trimmed();
    return ok;
}

void typeKeys(QWidget *target, const QString &digits)
{
    for (QChar c : digits)
        QTest::keyClick(target, Qt::Key(Qt::Key_0 + c.digitValue()));
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void goodsFromTheOfficeAreSoldRegisteredUploadedAndClosed()
    {
        zuvtest::TestDatabase global(QString(), 0);
        QVERIFY2(global.isOpen(), qPrintable(global.error()));
        QString out;
        QVERIFY2(office({global.name()}, &out), qPrintable(out));
        // Shop 1 with cash desk 1 in a group the administrator sees, and its cashier.
        QVERIFY2(global.exec("INSERT INTO group_shop(id,name) VALUES (2,'Київ');\n"
                        "INSERT INTO lst_group(id_g_prem,id_group) VALUES (1,2);\n"
                        "INSERT INTO shops(id,address,name,group_shop,day_update,count_day_cycle,block) "
                        "VALUES (1,'Київ, Хрещатик 1','Перший',2,1,7,0);\n"
                        "INSERT INTO kassa(id,id_shop,advertising_str,block) VALUES (1,1,'Каса 1',0);\n"
                        "INSERT INTO group_premission(id,name) VALUES (2,'Касири');\n"
                        "INSERT INTO lst_group(id_g_prem,id_group) VALUES (2,2);\n"
                        "INSERT INTO lst_permis(id_g_prem,id_prem,permission) VALUES (2,300,1),(2,313,1);\n"
                        "INSERT INTO users(id,login,pass,key_prem,name,surname,surname2,id_g_prem,id_group,id_shop) "
                        "VALUES (5,'kasa',MD5('pw'),'7700000005','Олена','Коваль','',2,2,1)"),
                 qPrintable(global.error()));

        // The till: its local database, the register, a first full sync.
        zuvtest::TempAppDir app;
        zuvtest::TestDatabase local("till", 1);
        QVERIFY2(local.isOpen(), qPrintable(local.error()));
        zuvtest::RegisterEmulator reg;
        QVERIFY2(reg.isRunning(), qPrintable(reg.error()));
        till::EventSink tillSink;
        till::LogFile log(app.filePath("zuvf.log"));
        auto set = till::makeSettings(app, nullptr, &local, &global);
        set->kassa.idkass = 1;
        set->iface.fullScreenMode = false;
        set->weight.isUsed = false;
        set->printer.nameDriver = "lanfiscal";
        set->printer.ip = "127.0.0.1";
        set->printer.ipPort = reg.port();
        QMutex stop;
        QMutexLocker held(&stop); // no stop request while held
        QVERIFY2(QSyncBase::SyncTable(log.get(), set.get(), &tillSink, &stop), qPrintable(tillSink.texts().join('\n')));
        QSqlDatabase ldb = local.db();

        // The office adds the goods item in its goods card; the shop stocks it.
        QString goodsId;
        QVERIFY2(office({global.name(), "Хліб житній", "Хліб жит.", "24.50", "4820000000011"}, &goodsId), qPrintable(goodsId));
        QVERIFY(global.exec("INSERT INTO goods_shop(id_shop,id_goods,count_showroom) VALUES (1," + goodsId + ",10000)"));
        QSqlDatabase gdb = global.db();

        // The till's send loop step brings it.
        QVERIFY(QSyncBase::UpdateGoods(log.get(), gdb, ldb, 1, 0, &tillSink, &stop, QSyncBase::kBatch, true));
        QCOMPARE(local.scalar("SELECT CONCAT(name,'|',price) FROM fgoods WHERE id=" + goodsId).toString(),
                 QString("Хліб житній|2450"));

        // The cashier opens a shift and sells two by keyboard: barcode, Enter,
        // the same again, "*" to pay, 50.00 in cash.
        const unsigned shift = QSyncBase::setZOpen(log.get(), ldb, 1, 5, &tillSink);
        QVERIFY(shift != 0 && shift != UINT_MAX);
        Responder r;
        int payments = 0;
        r.handlers["QPayment"] = [&](QWidget *d) {
            ++payments;
            typeKeys(d->focusWidget() ? d->focusWidget() : d, "5000");
            QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Return);
        };
        {
            qsale sale(log.get(), set.get(), nullptr, app.path());
            QSelUser login(app.path(), "220", nullptr, false, true);
            login.login = "kasa";
            login.password = "pw";
            login.key.clear();
            QTimer poll;
            poll.setInterval(10);
            connect(&poll, &QTimer::timeout, &sale, [&] {
                if (!sale.isVisible())
                    return;
                poll.stop();
                auto *code = sale.findChild<QLineEdit *>("le_cod");
                QVERIFY(code);
                for (int i = 0; i < 2; ++i) {
                    typeKeys(code, "4820000000011");
                    QTest::keyClick(code, Qt::Key_Return);
                }
                QTest::keyClick(code, Qt::Key_Asterisk);
                if (sale.isVisible())
                    sale.done(7);
            });
            poll.start();
            sale.exec("LSaleE2E", &login);
        }
        QSqlDatabase::removeDatabase("LSaleE2E");
        QCOMPARE(payments, 1);
        QVERIFY2(r.boxes.isEmpty(), qPrintable(r.boxes.join('\n')));

        // Registered on the register, journalled once.
        const auto journal = reg.journal();
        QCOMPARE(journal.size(), 1);
        QCOMPARE(journal[0].value("kind").toString(), QString("F"));
        QVERIFY2(journal[0].value("body").toString().contains("\"name\":\"Хліб жит.\""), qPrintable(journal[0].value("body").toString()));
        const QString sold = "SELECT id_chek,id_position,id_good_cln_slujb,count,summa FROM %1 WHERE id_type=1 %2"
                             "ORDER BY id_chek,id_position";
        const QStringList records = local.rows(sold.arg("fcheks", ""));
        QCOMPARE(local.rows("SELECT COUNT(DISTINCT id_chek),SUM(count),SUM(summa) FROM fcheks WHERE id_type=1 "
                            "AND id_good_cln_slujb=" + goodsId),
                 QStringList{"1|2000|4900"});
        QVERIFY(journal[0].value("body").toString().contains("### №" + records.first().section('|', 0, 0)));

        // Uploaded: global cheks, the shop's stock.
        QVERIFY(QSyncBase::SendFcheks(log.get(), gdb, ldb, 1, &tillSink));
        QCOMPARE(global.rows(sold.arg("cheks", "AND id_kass=1 ")), records);
        QCOMPARE(global.scalar("SELECT count_showroom FROM goods_shop WHERE id_shop=1 AND id_goods=" + goodsId).toInt(), 8000);

        // The Z report closes the shift on the register and into z_zvit.
        QLoadedUser cashier(nullptr, nullptr);
        cashier.idUser = 5;
        {
            QPrint print(log.get(), set.get(), nullptr);
            const unsigned z = QSyncBase::closZZvit(log.get(), ldb, &cashier, print, &tillSink);
            QCOMPARE(z, shift);
        }
        QCOMPARE(reg.journal().last().value("kind").toString(), QString("Z"));
        QVERIFY(QSyncBase::SendFcheks(log.get(), gdb, ldb, 1, &tillSink));
        QCOMPARE(global.rows("SELECT id_zzvit,id_shop,cash,count_cheks FROM z_zvit WHERE id_kass=1"),
                 QStringList{QString("%1|1|4900|1").arg(shift)});
        QCOMPARE(QSyncBase::isNotSend(nullptr, ldb, nullptr), 0);
        QCOMPARE(tillSink.texts(QMessEvent::MSG_CRITICAL), QStringList());
    }
};

QTEST_MAIN(TestEndToEnd)
#include "test_endtoend.moc"
