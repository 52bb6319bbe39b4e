// Every write of the office that commits (the price-list import's new goods
// and prices, the goods card new and edited, the client cards, the
// permission groups) through a relay that loses
// its COMMIT, loses or holds back its answer past the read time-out, or
// answers it with a conflict the server did not have: the office says it is
// written only when it stands, not written only when it does not, and
// otherwise that it is not known yet and what to look at; a COMMIT is never
// told as stopped. And a COMMIT held on the server itself (a global read
// lock taken between the write and its COMMIT): never stopped, and told as
// it turns out once the lock is gone.
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "commitcutter.h"
#include "dbserver.h"
#include "globaldb.h"
#include "permissions.h"
#include "qdbtransaction.h"
#include "qsqlrun.h"
#include "serverwork.h"
#include "setting/qpremisgroup.h"
#include "setting/setting.h"
#include "tab_table/pricecsv.h"
#include "tab_table/qaddedtcln.h"
#include "tab_table/qtabgoods.h"
#include "tcprelay.h"

namespace {

// The office's read time-out in these tests.
const int kTimeoutMs = 1000;

const char kNotWritten[] = "Перевірено на сервері: зміни не записано.";
const char kNotKnown[] = "Чи записано зміни, ще не відомо";
// What a stop of the statement would have said.
const char kStopped[] = "зупинено на сервері";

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

// The card of goods item id (empty: a new one, with a barcode) saved as "Kefir".
bool saveGoodsCard(QSqlDatabase &db, GlobalDb &g, QString id)
{
    QString query;
    const bool adding = id.isEmpty();
    QAddEdtGoods card(nullptr, &db, &id, query, &g.sink, nullptr, &g.user);
    zuvtest::child<QLineEdit>(&card, "le_name")->setText("Kefir");
    if (adding) {
        card.addshc();
        auto *code = qobject_cast<QLineEdit *>(zuvtest::child<QTableWidget>(&card, "tw_shtrihcode")->cellWidget(0, 0));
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
};

// The rows every write needs: a discount level, permission group 2, a shop,
// goods item 50 "Milk" at 10.00 with its barcode.
const char kSeed[] = "INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(1,'Базова',0,0,1,0);\n"
                     "INSERT INTO group_premission(id,name) VALUES(2,'Касири');\n"
                     "INSERT INTO shops(id,address,group_shop,day_update,block) VALUES(1,'Київ 1',1,1,0);\n"
                     "INSERT INTO goods(id,name,name_short,price,type,group_g,tax,block) "
                     "VALUES(50,'Milk','Milk',1000,1,1,1,0);\n"
                     "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(50,'4820000000024')";

} // namespace

Q_DECLARE_METATYPE(Write)

class TestOfficeCommits : public QObject
{
    Q_OBJECT

private slots:
    void toldAsItStands_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("serverAway"); // no new session after the cut
        QTest::addColumn<bool>("stands");     // the server has the write
        QTest::addColumn<QString>("told");    // "" done, else words of the failure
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
                    << c.write << QString(c.written) << f.mode << f.away << f.stands << QString(f.told);
    }
    void toldAsItStands()
    {
        QFETCH(Write, write);
        QFETCH(QString, written);
        QFETCH(int, mode);
        QFETCH(bool, serverAway);
        QFETCH(bool, stands);
        QFETCH(QString, told);
        GlobalDb g;
        const QString err = g.setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QVERIFY2(g.exec(kSeed), qPrintable(g.tdb->error()));
        g.user.permis[PERM_TAB_GOODS] = PL_FULL;
        g.user.permis[PERM_EDIT_PERMIS_GROUPS] = PL_FULL;
        zuvtest::CommitCutter cutter;
        QVERIFY(cutter.start(g.tdb->serverInfo().port));
        bool done = false;
        {
            QSqlDatabase db = cutter.open(*g.tdb, "relayed", setting::mysqlOptions(kTimeoutMs, true));
            QVERIFY(db.isOpen());
            cutter.refuseAfterCut(serverAway);
            cutter.arm(zuvtest::CommitCutter::Mode(mode));
            done = write(db, g);
            QCOMPARE(cutter.cuts(), 1);
            db.close();
        }
        QSqlDatabase::removeDatabase("relayed");
        const QString shown = g.sink.shown().join('\n');
        QCOMPARE(done, told.isEmpty());
        QVERIFY2(!shown.contains(kStopped), qPrintable(shown));
        if (told.isEmpty())
            QVERIFY2(!shown.contains("COMMIT"), qPrintable(shown));
        else
            QVERIFY2(shown.contains("COMMIT\n") && shown.contains(told), qPrintable(shown));
        // locking: a COMMIT still under way is waited for
        QCOMPARE(g.scalar(written + " LOCK IN SHARE MODE").toInt() > 0, stands);
        // a mark of a write known to stand has served
        QCOMPARE(g.scalar("SELECT COUNT(*) FROM write_token").toInt(), done ? 0 : int(stands));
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
        {
            QSqlDatabase db = cutter.open(*g.tdb, "relayed", setting::mysqlOptions(kTimeoutMs, true));
            QVERIFY(db.isOpen());
            QSqlQuery q(db);
            QVERIFY(SqlRun::exec(q, "BEGIN"));
            cutter.arm(zuvtest::CommitCutter::AnswerSilent);
            QVERIFY(!SqlRun::exec(q, "COMMIT"));
            QCOMPARE(cutter.cuts(), 1);
            QCOMPARE(q.lastError().text(),
                     QString("Сервер не відповів вчасно (чекали 1 с). COMMIT не зупинено: зміни могли записатися."));
            db.close();
        }
        QSqlDatabase::removeDatabase("relayed");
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
};

QTEST_MAIN(TestOfficeCommits)
#include "test_office_commits.moc"
