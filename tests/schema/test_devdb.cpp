// The databases of the run command (zuv-devdb) and of a new chain
// (zuv-devdb --new), made by the tool itself on the test server: every flow
// docs/development.md names has what it needs, barcodes are valid EAN-13, a
// second run keeps what is there and mends the two wrong barcodes of old.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "permissions.h"
#include "qloadeduser.h"
#include "testsupport.h"

namespace {

// Runs the tool; its exit code, -1 when it did not run.
int devdb(const QStringList &args, QString *output)
{
    const zuvtest::ServerInfo s = zuvtest::server(0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZUV_DB_PASSWORD", s.password);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList all;
    if (args.first() == "--new")
        all << "--new";
    all << s.host << QString::number(s.port) << s.user << args.mid(args.first() == "--new" ? 1 : 0);
    p.start(QStringLiteral(ZUV_BUILD_TOOLS_DIR "/zuv-devdb"), all);
    if (!p.waitForFinished(120000))
        return -1;
    *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool validEan13(const QString &code)
{
    if (code.size() != 13)
        return false;
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += code.at(i).digitValue() * (i % 2 ? 3 : 1);
    return code.at(12).digitValue() == (10 - sum % 10) % 10;
}

} // namespace

class TestDevDb : public QObject
{
    Q_OBJECT
private slots:
    void developmentChain()
    {
        zuvtest::TestDatabase g;
        QVERIFY2(g.isOpen(), qPrintable(g.error()));
        const QString local = g.name() + "_l";
        QString out;
        QCOMPARE(devdb({g.name(), local}, &out), 0);
        QSqlDatabase db = g.db();

        // Barcodes: valid, and the two wrong ones of an older database mended.
        QCOMPARE(g.rows("SELECT shtrihcod FROM dk_shc ORDER BY id_goods"),
                 QStringList({"4820000000017", "4820000000024"}));
        QVERIFY(g.exec("DELETE FROM dk_shc; INSERT INTO dk_shc(id_goods,shtrihcod) VALUES "
                       "(1,'4820000000011'),(2,'4820000000028')"));
        QCOMPARE(devdb({g.name(), local}, &out), 0); // a second run
        const QStringList codes = g.rows("SELECT shtrihcod FROM dk_shc ORDER BY id_goods");
        QCOMPARE(codes, QStringList({"4820000000017", "4820000000024"}));
        for (const QString &c : codes)
            QVERIFY2(validEan13(c), qPrintable(c));
        QVERIFY(validEan13("2500000000010") && validEan13("2500000000027")); // the cards docs/development.md names

        // Stock periods: each shop holds exactly one goods item of rule 2 and one of rule 3.
        QCOMPARE(g.rows("SELECT id_shop,id_rules_goods,COUNT(*) FROM goods_shop JOIN goods ON goods.id=id_goods "
                        "WHERE id_rules_goods IN (2,3) GROUP BY id_shop,id_rules_goods"),
                 QStringList({"1|2|1", "1|3|1", "2|2|1", "2|3|1"}));
        // Discounts and bonus on every goods item.
        QCOMPARE(g.scalar("SELECT COUNT(*) FROM goods WHERE bonus_disk=0 OR paym_bonus=0").toInt(), 0);
        // Goods movement and transfers: a second shop run from the office.
        QCOMPARE(g.rows("SELECT id,id_shop,head_edit FROM kassa ORDER BY id"), QStringList({"1|1|0", "2|2|1"}));
        QCOMPARE(g.rows("SELECT id_shop FROM lst_shops_transmit WHERE id_g_prem=1 ORDER BY id_shop"),
                 QStringList({"1", "2"}));
        // A discount level, a discount card and a bonus card of the visible group.
        QCOMPARE(g.rows("SELECT id,discount FROM procent WHERE id=2"), QStringList({"2|500"}));
        QCOMPARE(g.rows("SELECT id,bonus_discount,id_procent,group_shop,bonus_summ FROM clients ORDER BY id"),
                 QStringList({"1|0|2|2|0", "2|1|2|2|10000"}));

        // The till's identifiers: the administrator opens the settings, the cashier does not.
        QLoadedUser admin(nullptr, nullptr);
        admin.loadpermis(&db, QStringLiteral("admkasa"));
        QCOMPARE(admin.permis[PERM_SETTINGS], qint16(PL_FULL));
        QCOMPARE(admin.permis[PERM_F_OPEN_PERIOD], qint16(PL_FULL));
        QLoadedUser cashier(nullptr, nullptr);
        cashier.loadpermis(&db, QStringLiteral("kasa"));
        QVERIFY(cashier.idUser > 0);
        QCOMPARE(cashier.permis[PERM_SETTINGS], qint16(PL_FORBIDDEN));
        QCOMPARE(cashier.permis[PERM_F_SALE], qint16(PL_FULL));
        QCOMPARE(cashier.idShop, QString("1"));

        // Nothing doubled by the second run.
        QCOMPARE(g.scalar("SELECT COUNT(*) FROM users").toInt(), 3);
        QCOMPARE(g.scalar("SELECT COUNT(*) FROM goods").toInt(), 5);
        QCOMPARE(g.rows("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='"
                        + local + "'"),
                 QStringList({"utf8mb4"}));
        QVERIFY(g.exec("DROP DATABASE `" + local + "`"));
    }

    // A new chain: both databases in utf8mb4, the schema and its seed rows,
    // the administrator, and nothing of the development chain; "-" leaves a
    // database out.
    void newChain()
    {
        zuvtest::TestDatabase g;
        QVERIFY2(g.isOpen(), qPrintable(g.error()));
        QVERIFY(g.exec("ALTER DATABASE `" + g.name() + "` CHARACTER SET utf8mb4"));
        const QString local = g.name() + "_n";
        QString out;
        QCOMPARE(devdb({"--new", g.name(), local}, &out), 0);
        QCOMPARE(g.rows("SELECT login,id_g_prem FROM users"), QStringList({"admin|1"}));
        QCOMPARE(g.scalar("SELECT COUNT(*) FROM shops").toInt(), 0);
        QCOMPARE(g.scalar("SELECT COUNT(*) FROM goods").toInt(), 0);
        QVERIFY(g.scalar("SELECT COUNT(*) FROM rules_goods").toInt() > 0);
        QCOMPARE(g.rows("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='"
                        + local + "'"),
                 QStringList({"utf8mb4"}));
        QVERIFY(g.exec("DROP DATABASE `" + local + "`"));

        QCOMPARE(devdb({"--new", "-", local}, &out), 0); // a till's own server
        QCOMPARE(g.scalar("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='" + local + "'")
                     .toInt(),
                 1);
        QVERIFY(g.exec("DROP DATABASE `" + local + "`"));

        // Names are checked before anything runs.
        QCOMPARE(devdb({"--new", "-", "-"}, &out), 2);
        QCOMPARE(devdb({g.name(), "a`b"}, &out), 2);
        QCOMPARE(devdb({"-", local}, &out), 2); // "-" only for a new chain
    }
};

QTEST_MAIN(TestDevDb)
#include "test_devdb.moc"
