// Import of a version-1 database: an old-layout database on the same test
// server copied into a new global database, with the report line per table.
#include <QComboBox>
#include <QObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTest>

#include "modal.h"
#include "permissions.h"
#include "seededbase.h"
#include "tab_table/qquestnameoldbd.h"

namespace {

// The old layout: only the tables and columns the import reads.
const char *const kOldSchema =
    "CREATE TABLE group_shop (id INT UNSIGNED PRIMARY KEY, name CHAR(50));\n"
    "CREATE TABLE group_goods (id INT UNSIGNED PRIMARY KEY, name CHAR(50));\n"
    "CREATE TABLE tax (id INT UNSIGNED PRIMARY KEY, name CHAR(25), pdv_proc INT UNSIGNED, dod_name CHAR(25), "
    "dod_proc INT UNSIGNED);\n"
    "CREATE TABLE procent (id INT UNSIGNED PRIMARY KEY, name CHAR(25), discount INT, sum INT UNSIGNED, auto BOOL, "
    "block BOOL);\n"
    "CREATE TABLE shops (id INT UNSIGNED PRIMARY KEY, address CHAR(150), name CHAR(32), group_shop INT UNSIGNED, "
    "day_update INT UNSIGNED, one_str_title CHAR(50), two_str_title CHAR(50), three_str_title CHAR(50), "
    "four_str_title CHAR(50), one_str_bottom CHAR(50), two_str_bottom CHAR(50), network_shop CHAR(15), "
    "count_day_cycle INT, block BOOL);\n"
    "CREATE TABLE kassa (id INT UNSIGNED PRIMARY KEY, id_shop INT UNSIGNED, advertising_str CHAR(50), "
    "cashdrive_code CHAR(3), block BOOL);\n"
    "CREATE TABLE goods (id INT UNSIGNED PRIMARY KEY, strihcode CHAR(13), name CHAR(200), name_short CHAR(32), "
    "price INT UNSIGNED, type BOOL, group_g INT UNSIGNED, tax INT UNSIGNED, discount BOOL, block BOOL);\n"
    "CREATE TABLE goods_shop (id_shop INT UNSIGNED, id_goods INT UNSIGNED);\n"
    "CREATE TABLE clients (id INT UNSIGNED PRIMARY KEY, id_procent INT UNSIGNED, summ INT, bonus_discount BOOL, "
    "fiksed BOOL, group_shop INT UNSIGNED, block BOOL);\n"
    "INSERT INTO group_shop VALUES (2,'Київ'),(3,'Львів');\n"
    "INSERT INTO group_goods VALUES (2,'Напої');\n"
    "INSERT INTO tax VALUES (6,'ПДВ Е',700,'',0);\n"
    "INSERT INTO procent SELECT seq, CONCAT('Рівень ',seq), seq*100, seq*1000, 0, 0 FROM seq_1_to_12;\n"
    "INSERT INTO shops VALUES (1,'вул. Січова, 1','Магазин 1',2,1,'ТОВ Зуv','','','','Дякуємо','','10.0.0.1',7,0),"
    "(2,'вул. Лесі, 5','Магазин 2',3,1,'','','','','','','10.0.0.2',3,0);\n"
    "INSERT INTO kassa VALUES (1,1,'Акція тижня','001',0);\n"
    "INSERT INTO goods VALUES (10,'0480000000017','Вода','Вода',1250,1,2,6,1,0),"
    "(11,'4820000000024','Сік','Сік',3300,1,2,6,0,0),(12,'','Пакет','Пакет',150,1,2,6,0,0);\n"
    "INSERT INTO goods_shop VALUES (1,10),(1,11),(2,12);\n"
    "INSERT INTO clients VALUES (1,1,0,0,0,2,0),(2,2,500,1,1,3,0)";

// Adds a second database, "old_v1", for the old layout. The base is rebuilt with a user made by
// permit(PERM_IMPORT_DB, PL_FULL, {}) and reports to the same sink that report() reads.
struct Fixture : SeededBase {
    zuvtest::TestDatabase old{"old_v1"};

    Fixture() { base.reset(new QTableBase(nullptr, &db, set.get(), permit(PERM_IMPORT_DB, PL_FULL, {}), &sink)); }

    // Report lines as "level|text" with the line break shown as "/".
    QStringList report()
    {
        // Taking the shown lines and then clearing the sink means each call returns only what was
        // reported since the last call, so the second import's lines never mix with the first's.
        QStringList out = sink.shown();
        sink.clear();
        // Each level-and-text line has its break replaced, so one expected string in lines() can
        // match it.
        for (QString &s : out)
            s.replace('\n', '/');
        return out;
    }
};

// Builds the expected report line for each "table total done" entry. The level is info when both
// counts are equal and warning otherwise; e.g. "goods 3 0" gives "<MSG_WARNING>|В таблиці goods/
// записів: 3 виконано: 0".
QStringList lines(const QStringList &tablesAndCounts)
{
    QStringList out;
    for (const QString &t : tablesAndCounts) {
        // The table names in the entries have no spaces, so p[0] is the table and p[1] and p[2]
        // are the counts.
        const QStringList p = t.split(' ');
        // The first arg fills %1 with the level, and the three-string arg then fills %2 to %4 in
        // order.
        out << QString("%1|В таблиці %2/ записів: %3 виконано: %4")
                   .arg(p[1] == p[2] ? QMessEvent::MSG_INFO : QMessEvent::MSG_WARNING)
                   .arg(p[0], p[1], p[2]);
    }
    return out;
}

} // namespace

class TestImportV1 : public QObject
{
    Q_OBJECT
private slots:
    void copiesAndReports()
    {
        Fixture f;
        // An empty ready string means the seeded base came up; otherwise the setup error and the
        // old database's error are printed.
        QVERIFY2(f.ready.isEmpty() && f.old.isOpen(), qPrintable(f.ready + f.old.error()));
        QVERIFY2(f.old.exec(kOldSchema), qPrintable(f.old.error()));

        f.base->ImportDBVer1toVer2(f.old.name(), f.tdb->name());
        // dk_shc has no table in the old layout. Its 2 rows come from goods 10 and 11, the two
        // items with a non-empty strihcode; item 12's empty code gives no row.
        QCOMPARE(f.report(), lines({"group_shop 2 2", "group_goods 1 1", "tax 1 1", "procent 12 12", "shops 2 2",
                                    "kassa 1 1", "goods 3 3", "dk_shc 2 2", "goods_shop 3 3", "clients 2 2"}));
        // The old count_day_cycle values 7 and 3 are not carried over; both shops end up at 1.
        QCOMPARE(f.one("SELECT GROUP_CONCAT(count_day_cycle) FROM shops"), QString("1,1"));
        // Prices are copied as they are, and bonus_disk follows the old discount flag (1 only for
        // item 10). The LEFT JOIN shows '-' for item 12, which has no barcode row.
        QCOMPARE(f.one("SELECT GROUP_CONCAT(CONCAT(g.id,':',g.price,':',g.bonus_disk,':',IFNULL(d.shtrihcod,'-')) "
                       "ORDER BY g.id) FROM goods g LEFT JOIN dk_shc d ON d.id_goods=g.id"),
                 QString("10:1250:1:0480000000017,11:3300:0:4820000000024,12:150:0:-"));
        // All 3 links are copied, and every count_showroom is 0.
        QCOMPARE(f.one("SELECT CONCAT(COUNT(*),':',SUM(count_showroom)) FROM goods_shop"), QString("3:0"));
        // Client 2 keeps its level and summ, while bonus_summ is 0 even though the old
        // bonus_discount was 1.
        QCOMPARE(f.one("SELECT CONCAT(id_procent,':',summ,':',bonus_summ) FROM clients WHERE id=2"),
                 QString("2:500:0"));

        // Again: every row is already there and is skipped, never overwritten.
        QVERIFY(f.old.exec("UPDATE goods SET price=1 WHERE id=10"));
        // A second run after changing the old price shows whether existing rows are left as they
        // are: every table reports 0 done, and the price stays 1250.
        f.base->ImportDBVer1toVer2(f.old.name(), f.tdb->name());
        QCOMPARE(f.report(), lines({"group_shop 2 0", "group_goods 1 0", "tax 1 0", "procent 12 0", "shops 2 0",
                                    "kassa 1 0", "goods 3 0", "dk_shc 2 0", "goods_shop 3 0", "clients 2 0"}));
        QCOMPARE(f.one("SELECT price FROM goods WHERE id=10"), QString("1250"));
    }

    // A missing old table: its count and its copy fail, the report follows
    // with the server's value, and the import goes on.
    void missingTable()
    {
        Fixture f;
        QVERIFY2(f.ready.isEmpty() && f.old.isOpen(), qPrintable(f.ready + f.old.error()));
        QVERIFY2(f.old.exec(kOldSchema), qPrintable(f.old.error()));
        // kassa then fails outright, while group_goods is present but empty.
        QVERIFY(f.old.exec("DROP TABLE kassa;\nDELETE FROM group_goods"));
        f.base->ImportDBVer1toVer2(f.old.name(), f.tdb->name());
        const QStringList r = f.report();
        const QString warn = QString::number(QMessEvent::MSG_WARNING) + "|";
        // The prefix is escaped because its '|' would otherwise act as regex alternation. The
        // pattern also names the old database, as the server's error does.
        const int kassa = r.indexOf(QRegularExpression("^" + QRegularExpression::escape(warn) + "Помилка отримання кількості записів у таблиц`"
                                                       + f.old.name() + "`\\.kassa/.*"));
        QVERIFY2(kassa >= 0, qPrintable(r.join('\n')));
        // The copy failure follows the count failure directly, and then comes the report line with
        // total 0 and done -1.
        QVERIFY(r.at(kassa + 1).startsWith(warn + "Помилка імпорту таблиці kassa/"));
        QCOMPARE(r.at(kassa + 2), warn + "В таблиці kassa/ записів: 0 виконано: -1");
        // Goods of a group that did not come over are refused by the new schema.
        QVERIFY(r.contains(lines({"goods 3 0"}).first()));
        // Zero rows copied out of zero is an equal count, so this line is at info level.
        QVERIFY(r.contains(lines({"group_goods 0 0"}).first()));
        // clients comes last and is fully copied, which shows the import went on past the failed
        // table.
        QCOMPARE(r.last(), lines({"clients 2 2"}).first());
    }

    void dialog()
    {
        Fixture f;
        QVERIFY2(f.ready.isEmpty() && f.old.isOpen(), qPrintable(f.ready + f.old.error()));
        QVERIFY2(f.old.exec(kOldSchema), qPrintable(f.old.error()));
        QTabWidget tabs;
        // This base has the tab widget as parent and the fixture's own user, so importBD runs
        // through the dialog path.
        QTableBase base(&tabs, &f.db, f.set.get(), &f.user, &f.sink);

        // Escape: nothing happens.
        QStringList offered;
        // The hook acts on the next modal widget: it collects every database name the combo box
        // offers, then rejects the dialog.
        zuvtest::modal::onNext([&offered](QWidget *w) {
            auto *d = qobject_cast<QQuestNameOldBD *>(w);
            for (int i = 0; d && i < d->cb->count(); ++i)
                offered << d->cb->itemText(i);
            if (d)
                d->reject();
        });
        base.importBD();
        // The offered names must include the old database and leave out both the target and
        // information_schema.
        QVERIFY(offered.contains(f.old.name()));
        QVERIFY(!offered.contains(f.tdb->name()));
        QVERIFY(!offered.contains("information_schema"));
        // A rejected dialog leaves the report empty.
        QCOMPARE(f.report(), QStringList());

        const QString oldName = f.old.name();
        // This hook picks the old database by name and presses the dialog's button to start the
        // import.
        zuvtest::modal::onNext([oldName](QWidget *w) {
            if (auto *d = qobject_cast<QQuestNameOldBD *>(w)) {
                QCOMPARE(d->windowTitle(), QString("Ведіть ім'я БД попередньої версії."));
                d->cb->setCurrentText(oldName);
                d->bt->click();
            }
        });
        base.importBD();
        const QStringList r = f.report();
        // The 11 lines are the ten table lines plus the final completion line.
        QCOMPARE(r.size(), 11);
        QCOMPARE(r.last(), QString("%1|Імпорт таблиць завершено").arg(QMessEvent::MSG_INFO));
        // All 12 procent rows seeded through seq_1_to_12 have arrived.
        QCOMPARE(f.one("SELECT COUNT(*) FROM procent"), QString("12"));
    }
};

// Creates the application object and runs the three private slots as test functions.
QTEST_MAIN(TestImportV1)
#include "test_import_v1.moc"
