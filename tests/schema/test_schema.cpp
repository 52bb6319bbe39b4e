// Creation of the global schema, its fixed rows and its change stamps,
// against the real server with Debian's defaults.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTest>
#include <QTranslator>
#include <memory>

#include "failurelog.h"
#include "journaltables.h"
#include "msgsink.h"
#include "setting/setting.h"
#include "tab_table/globalschema.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

namespace {

// A fixed stamp far in the past. Tests write it into data_update and into updat, so a later run
// that rewrites a stamp shows as a newer value. It is compared as a string because the server
// returns stamps cast to CHAR in this same form.
const QString OLD = QStringLiteral("2001-01-01 00:00:00");
// Messages are compared as "level|text", the form MsgSink::shown() returns. Every createSchema run
// shows this level-2 message first, even a run on a closed connection.
const QString WAIT = QStringLiteral("2|Зачекайте. Створюються таблиці.");
// The level-2 message a createSchema run shows last when it completes. A run that stops at a
// failure never reaches it, so its absence marks a failed run.
const QString RESTART = QStringLiteral("2|Перезавантажте програму!");

// The 36 tables in the order they are created.
QStringList schemaOrder()
{
    // The order matters. creationOrder() is compared to this list with comands and updat appended,
    // creationEdgeCases takes the prefix before a failing table as what must exist, and
    // columnsMatch lists its tables in this same order.
    return {"rules_goods", "type_device", "devices", "group_shop", "group_goods", "slujb_op", "day_update", "tax",
            "yesno", "discbonus", "type_goods", "type_check", "procent", "shops", "group_premission", "lst_group",
            "lst_groups_transmit", "lst_shops_transmit", "lst_permis", "users", "kassa", "onoffline", "goods",
            "dk_shc", "prices", "type_action", "action", "goods_shop", "clients", "z_zvit", "cheks", "invoice",
            "transactions_goods", "cd_cheks", "bonus_writeoff", "write_token"};
}

// Each test builds its own Fixture, so each gets a fresh test database and a temporary app
// directory. Members are destroyed in reverse order, so base goes before set, db and sink, which
// it was given pointers to.
struct Fixture {
    // Collects what QTableBase shows. Tests read it through shown(), empty it with take(), or
    // reset it with clear().
    MsgSink sink;
    zuvtest::TempAppDir app;
    zuvtest::TestDatabase tdb;
    // Copied from tdb in the initializer list. QTableBase receives its address, so it must outlive
    // base, which the declaration order ensures.
    QSqlDatabase db;
    // dbName is set to the test database's name. seedEdgeCases writes adminPwd and adminKey here
    // before it calls init_table().
    std::unique_ptr<setting> set;
    std::unique_ptr<QTableBase> base;

    // set must exist before base, because base is built with set.get(). base gets the connection,
    // the settings and the sink; its other two arguments are null.
    Fixture()
        : db(tdb.db())
    {
        set.reset(new setting(app.path(), nullptr));
        set->dbName = tdb.name();
        base.reset(new QTableBase(nullptr, &db, set.get(), nullptr, &sink));
    }

    // Returns the first column of every row that sql yields, through the shared helper columnOf.
    QStringList column(const QString &sql) { return zuvtest::columnOf(db, sql); }
    // Returns the first value of the first row. When column() returns an empty list, the result is
    // "<no row>", so a failed comparison shows that cause rather than an empty string.
    QString one(const QString &sql) { return column(sql).value(0, "<no row>"); }

    // Base tables of this database (not the temporary one).
    QStringList tables()
    {
        // Filtering on BASE TABLE and DATABASE() keeps out the temporary updat_tmp and anything in
        // other databases. The names come back sorted, so callers compare against sorted lists.
        QStringList t = column("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() "
                               "AND TABLE_TYPE='BASE TABLE' ORDER BY TABLE_NAME");
        return t;
    }
    // Tables in the order the server created them.
    QStringList creationOrder()
    {
        // InnoDB gives each new table a higher TABLE_ID, so sorting by it yields creation order.
        // NAME reads "database/table", hence the section after '/'. Only InnoDB tables are listed.
        QStringList out;
        for (const QString &n : column("SELECT NAME FROM information_schema.INNODB_SYS_TABLES WHERE NAME LIKE '"
                                       + tdb.name() + "/%' ORDER BY TABLE_ID"))
            out << n.section('/', 1);
        return out;
    }
    // Maps each table to its InnoDB TABLE_ID. An unchanged id shows the table was left in place
    // rather than dropped and created again; secondRunWritesNothing, creationEdgeCases and
    // shiftKeyTakesTheShop rely on this.
    QMap<QString, QString> tableIds()
    {
        QMap<QString, QString> ids;
        QSqlQuery q(db);
        q.exec("SELECT NAME, TABLE_ID FROM information_schema.INNODB_SYS_TABLES WHERE NAME LIKE '" + tdb.name()
               + "/%'");
        while (q.next())
            ids.insert(q.value(0).toString().section('/', 1), q.value(1).toString());
        return ids;
    }
    // Returns column names in declared order, with the table bound as a parameter. A table that
    // does not exist gives an empty list.
    QStringList columnsOf(const QString &table)
    {
        QSqlQuery q(db);
        q.prepare("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME=? "
                  "ORDER BY ORDINAL_POSITION");
        q.addBindValue(table);
        q.exec();
        QStringList cols;
        while (q.next())
            cols << q.value(0).toString();
        return cols;
    }
    // Every row as "v1|v2|...", NULL spelled out; change stamps left out
    // unless asked for.
    QStringList dump(const QString &table, bool stamps = false)
    {
        // Each column is cast to CHAR and NULL is spelled out, because CONCAT_WS skips NULLs and
        // the later fields would shift. Example: the seeded action row reads "1|Без
        // акції|1|0|0|0|0000-00-00 00:00:00|0000-00-00 00:00:00|NULL".
        QStringList parts, order;
        for (const QString &c : columnsOf(table)) {
            order << "`" + c + "`";
            // The stamp has already been added to order, so leaving it out changes only the text.
            // The rows still sort by every column, stamp included, which keeps their order stable.
            if (c == "data_update" && !stamps)
                continue;
            parts << "IFNULL(CAST(`" + c + "` AS CHAR),'NULL')";
        }
        return column("SELECT CONCAT_WS('|'," + parts.join(',') + ") FROM `" + table + "` ORDER BY " + order.join(','));
    }
    // Covers everything a createSchema run could write: every base table with its stamps, then
    // updat_tmp. tables() misses updat_tmp because it is temporary, so it is dumped by name on
    // this connection.
    QStringList dumpAll()
    {
        QStringList out;
        for (const QString &t : tables())
            for (const QString &r : dump(t, true))
                out << t + ": " + r;
        for (const QString &r : dump("updat_tmp", true))
            out << "updat_tmp: " + r;
        return out;
    }
    // The table name goes into the SQL unquoted. Callers pass only fixed names or names from
    // schemaOrder().
    int count(const QString &table) { return one("SELECT COUNT(*) FROM " + table).toInt(); }
};

// "level|text" of the shown messages, each cut to the length of the
// expected one, so that server error texts need not be spelled out.
QStringList cutTo(const QStringList &got, const QStringList &expected)
{
    // Example: got "0|Помилка створення таблиці devices\n<server text>" cut to the length of
    // expected "0|Помилка створення таблиці devices\n" equals it. Messages beyond the expected
    // count stay whole, so extra or missing messages still fail the comparison.
    QStringList out;
    for (int i = 0; i < got.size(); ++i)
        out << (i < expected.size() ? got[i].left(expected[i].size()) : got[i]);
    return out;
}

// A translation of the seed words as a translator might have written them.
class SeedTranslator : public QTranslator
{
public:
    // Answers only for the QTableBase context. For anything else it returns a null QString, which
    // Qt treats as having no translation. Source texts are matched with their SQL quotes included.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "QTableBase") != 0)
            return QString();
        const QString s = QString::fromUtf8(sourceText);
        // The answers mix quoted text, a doubled inner quote, an unquoted word and text that looks
        // like SQL. seedEdgeCases expects the rows to hold Weigh'd, Piece and B'),(0,'hack, each
        // as a single value.
        if (s == "'Так'")
            return "'Yes'";
        if (s == "'Ні'")
            return "'No'";
        if (s == "'Ваговий'")
            return "'Weigh''d'";
        if (s == "'Штучний'")
            return "Piece";
        if (s == "'Бонус'")
            return "'B'),(0,'hack'";
        return QString();
    }
    bool isEmpty() const override { return false; }
};

// Rows written by the seeding, data_update left out.
const QMap<QString, QStringList> &seedRows()
{
    // Rows in the form Fixture::dump returns without the stamp, in primary-key order. Built once
    // on the first call and shared by every test. lst_permis is missing because its 400 rows are
    // checked by aggregate instead.
    static const QMap<QString, QStringList> rows = {
        {"rules_goods", {"1|Без правил", "2|С.Ваговий", "3|С.Ваговий Люкс", "4|Списання"}},
        {"type_device", {"1|ПК", "2|РРО", "3|Камера", "4|Відеосервер", "5|NAS-PC"}},
        {"day_update",
         {"1|Понеділок", "2|Вівторок", "3|Середа", "4|Четвер", "5|П'ятниця", "6|Субота", "7|Неділя"}},
        {"slujb_op", {"1|Службове внесення|1", "2|Службове вилучення|0"}},
        {"type_check",
         {"1|Продаж товару", "2|Знижка", "3|Оплата", "4|Службове внесення", "5|Службова видача",
          "6|Повернення товару", "7|Прийом товару", "8|Переміщення", "9|Передача", "10|Z-Звіт"}},
        {"group_shop", {"1|default"}},
        {"group_goods", {"1|default"}},
        {"tax",
         {"1|ПДВ А|2000|ДОД А|0", "2|ПДВ Б|2000|ДОД Б|500", "3|ПДВ В|700|ДОД В|0", "4|ПДВ Г|0|ДОД Г|0",
          "5|ПДВ Д|0|ДОД Д|0"}},
        {"yesno", {"0|Ні", "1|Так"}},
        {"discbonus", {"0|Знижка", "1|Бонус"}},
        {"type_goods", {"0|Ваговий", "1|Штучний"}},
        {"type_action", {"1|Без акції", "2|Знижка %"}},
        {"action", {"1|Без акції|1|0|0|0|0000-00-00 00:00:00|0000-00-00 00:00:00|NULL"}},
        {"group_premission", {"1|developer"}},
        {"lst_group", {"1|1"}},
        {"users",
         {"1|admin|d41d8cd98f00b204e9800998ecf8427e|5512836158|Адміністратор|Системний|Головний|NULL|1|1|0"}},
    };
    return rows;
}

// Deletes every fixed row, children first.
const char *const CLEAR_SEED =
    "DELETE FROM users;\nDELETE FROM lst_permis;\nDELETE FROM lst_group;\nDELETE FROM group_premission;\n"
    "DELETE FROM action;\nDELETE FROM type_action;\nDELETE FROM type_goods;\nDELETE FROM discbonus;\n"
    "DELETE FROM yesno;\nDELETE FROM tax;\nDELETE FROM group_goods;\nDELETE FROM group_shop;\n"
    "DELETE FROM type_check;\nDELETE FROM slujb_op;\nDELETE FROM day_update;\nDELETE FROM type_device;\n"
    "DELETE FROM rules_goods;\n";

} // namespace

// Each private slot is one QTest case. A slot with a _data companion runs once per row that the
// companion adds.
class TestSchema : public QObject
{
    Q_OBJECT
private slots:
    void emptyDatabase();
    void latin1Database();
    void secondRunWritesNothing();
    void creationEdgeCases_data();
    void creationEdgeCases();
    void shiftKeyTakesTheShop();
    void olderMarksTakeTheToken();
    void columnsMatch();
    void keysMatch();
    void journalDescription_data();
    void journalDescription();
    void stampsFollowChanges_data();
    void stampsFollowChanges();
    void seedEdgeCases_data();
    void seedEdgeCases();
};

// A first createSchema on a fresh database, checking message order, creation order, change
// tracking, the fixed rows and their stamps. before is read from the server's NOW(), so stamps are
// compared against the server's clock, not the test machine's.
void TestSchema::emptyDatabase()
{
    Fixture f;
    QVERIFY2(f.tdb.isOpen(), qPrintable(f.tdb.error()));
    const QString before = f.one("SELECT CAST(NOW() AS CHAR)");

    f.base->createSchema();

    // The procedure's own messages: exactly these two, in this order.
    QCOMPARE(f.sink.shown(), QStringList({WAIT, RESTART}));
    // take() empties the sink. Every message above debug level must name qtablebase's own source
    // in place.
    for (const MsgSink::Msg &m : f.sink.take()) {
        if (m.level != QMessEvent::MSG_DEBUG)
            QVERIFY2(m.place.contains("tab_table/qtablebase"), qPrintable(m.place));
    }

    // 36 tables in the schema's order, the launch commands' table, then updat.
    QCOMPARE(f.creationOrder(), schemaOrder() << "comands" << "updat");
    // 38 tables: the 36 schema tables plus comands and updat. updat_tmp is temporary and is not
    // counted.
    QCOMPARE(f.tables().size(), 38);

    // updat: every table but users, stamped now; updat_tmp on this connection.
    QStringList tracked = schemaOrder();
    // updat tracks 33 of the 36 tables: users, bonus_writeoff and write_token get no row.
    // creationEdgeCases expects the same 33.
    tracked.removeAll("users");
    tracked.removeAll("bonus_writeoff");
    tracked.removeAll("write_token");
    tracked.sort();
    QCOMPARE(f.column("SELECT name FROM updat ORDER BY name"), tracked);
    // No updat stamp is older than the start of the run, so each was written during it.
    QCOMPARE(f.one("SELECT COUNT(*) FROM updat WHERE updat<'" + before + "'"), QString("0"));
    // updat_tmp holds the same names, each with a zero stamp. Being temporary, it is visible only
    // through this connection, which is why it is read via f.db.
    QCOMPARE(f.column("SELECT name FROM updat_tmp ORDER BY name"), tracked);
    QCOMPARE(f.one("SELECT COUNT(*) FROM updat_tmp WHERE updat<>0"), QString("0"));
    QCOMPARE(f.one("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() "
                   "AND TABLE_NAME='updat_tmp'"),
             QString("0")); // temporary, not a table of the database

    // The fixed rows, exactly.
    for (auto it = seedRows().cbegin(); it != seedRows().cend(); ++it)
        QCOMPARE(f.dump(it.key()), it.value());
    // One string packs the count, the lowest and highest id_prem, and the rows with permission 1
    // and with group 1. Expected: 400 rows for ids 0 to 399, every one with permission 1 in group
    // 1.
    QCOMPARE(f.one("SELECT CONCAT_WS('|',COUNT(*),MIN(id_prem),MAX(id_prem),SUM(permission=1),SUM(id_g_prem=1)) "
                   "FROM lst_permis"),
             QString("400|0|399|400|400"));
    // Every other schema table starts empty. lst_permis is skipped because its rows were checked
    // just above.
    for (const QString &t : schemaOrder()) {
        if (!seedRows().contains(t) && t != "lst_permis")
            QVERIFY2(f.count(t) == 0, qPrintable(t));
    }
    // Seeded stamps are the server's time of the run.
    for (const char *t : {"group_shop", "group_goods", "tax", "slujb_op", "day_update", "type_action", "action",
                             "group_premission", "users"}) {
        // These are the seeded tables that have a data_update column. None of their rows may carry
        // a stamp older than the run's start.
        QVERIFY2(f.one(QString("SELECT COUNT(*) FROM %1 WHERE data_update<'%2'").arg(t, before)) == "0", t);
    }
}

// MariaDB's own default character set: every table still holds any character.
void TestSchema::latin1Database()
{
    Fixture f;
    QVERIFY2(f.tdb.isOpen(), qPrintable(f.tdb.error()));
    // With latin1 as the database default, any table created without its own character set would
    // come out latin1. The checks below show every table got utf8mb4.
    QVERIFY2(f.tdb.exec("ALTER DATABASE `" + f.tdb.name() + "` CHARACTER SET latin1"), qPrintable(f.tdb.error()));

    f.base->createSchema();

    QCOMPARE(f.sink.shown(), QStringList({WAIT, RESTART}));
    QCOMPARE(f.tables().size(), 38);
    // Counts tables whose collation is not utf8mb4. The column query then skips columns without a
    // character set (numbers, dates), whose CHARACTER_SET_NAME is NULL.
    QCOMPARE(f.one("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() "
                   "AND TABLE_COLLATION NOT LIKE 'utf8mb4%'"),
             QString("0"));
    QCOMPARE(f.one("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() "
                   "AND CHARACTER_SET_NAME IS NOT NULL AND CHARACTER_SET_NAME<>'utf8mb4'"),
             QString("0"));
    for (auto it = seedRows().cbegin(); it != seedRows().cend(); ++it)
        QCOMPARE(f.dump(it.key()), it.value());

    // Cyrillic text plus a four-byte emoji, which only utf8mb4 can store. The LIKE with a bound
    // suffix shows the emoji can also be matched, not just stored.
    const QString bread = QString::fromUtf8("Хліб 🍞");
    QSqlQuery q(f.db);
    QVERIFY(q.prepare("UPDATE group_goods SET name=? WHERE id=1"));
    q.addBindValue(bread);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QVERIFY(q.prepare("SELECT name FROM group_goods WHERE name LIKE CONCAT('%',?)"));
    q.addBindValue(QString::fromUtf8("🍞"));
    QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
    QCOMPARE(q.value(0).toString(), bread);
}

// Runs createSchema twice, resetting every stamp to OLD in between. The second run must show the
// usual messages and change no row, stamp or table.
void TestSchema::secondRunWritesNothing()
{
    Fixture f;
    QVERIFY2(f.tdb.isOpen(), qPrintable(f.tdb.error()));
    f.base->createSchema();
    QCOMPARE(f.sink.shown(), QStringList({WAIT, RESTART}));
    f.sink.clear();

    // Known old stamps, so that any rewrite would show.
    for (const QString &t : f.tables()) {
        // Only tables that have a data_update column get the reset. After it, any restamp by the
        // second run shows up in the snapshot as a newer value.
        if (f.columnsOf(t).contains("data_update"))
            QVERIFY2(f.tdb.exec("UPDATE " + t + " SET data_update='" + OLD + "'"), qPrintable(f.tdb.error()));
    }
    // updat and updat_tmp keep their stamp in a column named updat, so they are reset separately.
    // This way dumpAll covers their stamps as well.
    QVERIFY(f.tdb.exec("UPDATE updat SET updat='" + OLD + "'"));
    QVERIFY(f.tdb.exec("UPDATE updat_tmp SET updat='" + OLD + "'"));
    // Both are taken after the reset, so the second run is compared against a known state.
    const QStringList snapshot = f.dumpAll();
    const auto ids = f.tableIds();

    f.base->createSchema();

    QCOMPARE(f.sink.shown(), QStringList({WAIT, RESTART}));
    // Equal dumps mean no row was written or restamped. Equal ids mean no table was dropped and
    // created again.
    QCOMPARE(f.dumpAll(), snapshot);
    QCOMPARE(f.tableIds(), ids);
}

// A first run that stops at one table (an existing table of another shape
// cannot take the key), a repair, and a second run that completes the
// schema; and a run without a connection.
void TestSchema::creationEdgeCases_data()
{
    QTest::addColumn<QString>("conflict");  // table pre-created with a text id
    QTest::addColumn<QString>("idColumn");  // its proper id column, for the repair
    QTest::addColumn<QString>("failing");   // first table that cannot be created
    QTest::addColumn<bool>("closed");       // no connection

    // With no connection, the first run creates nothing. The later repair run is then the same
    // full run as in the other rows.
    QTest::newRow("no connection") << "" << "" << "" << true;
    // Each conflicting table is one the failing table references by foreign key. Its CHAR(10) id
    // cannot take that key, so creation stops at the failing table. The row names give each
    // failing table's 1-based position in schemaOrder().
    QTest::newRow("table 3 devices") << "type_device" << "INT UNSIGNED NOT NULL" << "devices" << false;
    QTest::newRow("table 14 shops") << "group_shop" << "INT UNSIGNED NOT NULL AUTO_INCREMENT" << "shops" << false;
    QTest::newRow("table 23 goods") << "tax" << "INT UNSIGNED NOT NULL" << "goods" << false;
    QTest::newRow("table 31 cheks") << "type_check" << "INT UNSIGNED NOT NULL" << "cheks" << false;
}

void TestSchema::creationEdgeCases()
{
    QFETCH(QString, conflict);
    QFETCH(QString, idColumn);
    QFETCH(QString, failing);
    QFETCH(bool, closed);

    Fixture f;
    QVERIFY2(f.tdb.isOpen(), qPrintable(f.tdb.error()));
    if (!conflict.isEmpty()) {
        QString ddl;
        // The conflicting table is built from the schema's own statement with only the id column
        // changed, so everything except the key type matches.
        for (const GlobalSchema::Table &t : GlobalSchema::tables()) {
            if (conflict == t.name)
                ddl = QString::fromLatin1(t.create);
        }
        // The replacement needs the literal text "(id <idColumn>,". If it does not match, the next
        // check fails the row.
        ddl.replace("(id " + idColumn + ",", "(id CHAR(10) NOT NULL,");
        QVERIFY(ddl.contains("CHAR(10)"));
        QVERIFY2(f.tdb.exec(ddl), qPrintable(f.tdb.error()));
    }
    // Copies of QSqlDatabase refer to one connection, so closing f.db also closes it for base.
    if (closed)
        f.db.close();

    f.base->createSchema();

    if (closed) {
        // The text after the head is the server's or driver's wording, so it is compared only up
        // to the expected length.
        const QStringList expected = {WAIT, "0|Помилка запиту:\nНемає з'єднання з сервером"};
        QCOMPARE(cutTo(f.sink.shown(), expected), expected);
        // Reopened only so the table list can be read, which must show that nothing was created.
        QVERIFY(f.db.open());
        QCOMPARE(f.tables(), QStringList());
    } else {
        // The head names the failing table. The text after it must be longer than the head and
        // contain no Latin letters.
        const QStringList expected = {WAIT, "0|Помилка створення таблиці " + failing + "\n"};
        const QStringList got = f.sink.shown();
        QCOMPARE(cutTo(got, expected), expected);
        // the failure follows in words
        QVERIFY2(got.value(1).size() > expected.value(1).size() && !zuvtest::hasLatin(got.value(1).section('\n', 1)),
                 qPrintable(got.value(1)));
        // The tables before the failing one stay; nothing after it, no
        // change tracking, no fixed rows.
        const QStringList order = schemaOrder();
        // Example: for devices, at index 2, before is rules_goods and type_device. tables()
        // returns sorted names, hence the sort.
        QStringList before = order.mid(0, order.indexOf(failing));
        before.sort();
        QCOMPARE(f.tables(), before);
        // A failed run writes no fixed rows, so rules_goods, the first seeded table, is still
        // empty.
        QCOMPARE(f.count("rules_goods"), 0);

        // Rows written meanwhile survive the repair run.
        QVERIFY(f.tdb.exec("INSERT INTO rules_goods VALUES(99,'marker')"));
        // Restoring the proper id type lets the second run create the rest. The marker row
        // inserted before this must survive alongside the fixed rows.
        QVERIFY2(f.tdb.exec("ALTER TABLE " + conflict + " MODIFY id " + idColumn), qPrintable(f.tdb.error()));
    }
    // Every table present before the repair run must keep its id afterwards. The new tables must
    // follow in schema order.
    const auto idsBefore = f.tableIds();
    f.sink.clear();

    f.base->createSchema();

    QCOMPARE(f.sink.shown(), QStringList({WAIT, RESTART}));
    QStringList all = schemaOrder() << "comands" << "updat";
    QStringList sorted = all;
    sorted.sort();
    QCOMPARE(f.tables(), sorted);
    // Only the missing tables were created, in the schema's order.
    const auto idsAfter = f.tableIds();
    for (auto it = idsBefore.cbegin(); it != idsBefore.cend(); ++it)
        QCOMPARE(idsAfter.value(it.key()), it.value());
    // Tables created by this run have the highest TABLE_IDs, so the tail of creationOrder past the
    // old count is exactly them. Example: for devices, two tables existed, so mid(2) must be
    // devices through write_token, then comands and updat.
    QStringList created = f.creationOrder().mid(idsBefore.size());
    QStringList expectedCreated;
    for (const QString &t : all) {
        if (!idsBefore.contains(t))
            expectedCreated << t;
    }
    QCOMPARE(created, expectedCreated);
    if (!conflict.isEmpty()) {
        // Ordered by id, rules_goods holds the four fixed rows and then 99|marker.
        QCOMPARE(f.dump("rules_goods"), QStringList(seedRows().value("rules_goods")) << "99|marker");
    }
    QCOMPARE(f.dump("users"), seedRows().value("users"));
    // The same 33 tracked tables as in emptyDatabase.
    QCOMPARE(f.count("updat"), 33);
}

// A chain of an earlier release keys a shift's report by its till alone:
// the schema run adds the shop to the key, keeping the rows, so that a
// shift sold in two shops has a row in each; a second run rebuilds nothing.
void TestSchema::shiftKeyTakesTheShop()
{
    Fixture f;
    QVERIFY2(f.tdb.isOpen(), qPrintable(f.tdb.error()));
    f.base->createSchema();
    // Returns the primary key columns of z_zvit in key order, as one comma-separated string.
    const QString key = "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM "
                        "information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME='z_zvit' "
                        "AND CONSTRAINT_NAME='PRIMARY'";
    QCOMPARE(f.one(key), QString("id_zzvit,id_kass,id_shop"));
    // Rebuilds the older two-column key, then inserts a report row. Foreign key checks are
    // switched off because no shop, till or user rows exist. data_time 0 is the zero datetime.
    QVERIFY2(f.tdb.exec("ALTER TABLE z_zvit DROP PRIMARY KEY, ADD PRIMARY KEY (id_zzvit, id_kass);\n"
                        "SET FOREIGN_KEY_CHECKS=0;\n"
                        "INSERT INTO z_zvit(id_zzvit,id_shop,id_kass,cash,data_time) VALUES (7,1,1,100,0)"),
             qPrintable(f.tdb.error()));
    QCOMPARE(f.one(key), QString("id_zzvit,id_kass"));
    f.sink.clear();
    f.base->createSchema();
    QCOMPARE(f.sink.shown(), QStringList({WAIT, RESTART}));
    QCOMPARE(f.one(key), QString("id_zzvit,id_kass,id_shop"));
    // The row survives the change of key unchanged.
    QCOMPARE(f.one("SELECT CONCAT(id_zzvit,'|',id_shop,'|',id_kass,'|',cash) FROM z_zvit"), QString("7|1|1|100"));
    // The table ids stay the same across a further run, so the key is not rebuilt again.
    const auto ids = f.tableIds();
    f.base->createSchema();
    QCOMPARE(f.tableIds(), ids);
}

// A chain of an earlier release kept the writes' marks by an AUTO_INCREMENT
// id alone: the schema run adds the token with a unique key of its own,
// keeping the id and the rows (an office of that release may still write
// there); a second run adds nothing.
void TestSchema::olderMarksTakeTheToken()
{
    Fixture f;
    QVERIFY2(f.tdb.isOpen(), qPrintable(f.tdb.error()));
    f.base->createSchema();
    // Replaces write_token with the older form: only an AUTO_INCREMENT id, holding one row with id
    // 1.
    QVERIFY2(f.tdb.exec("DROP TABLE write_token;\n"
                        "CREATE TABLE write_token (id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT, PRIMARY KEY (id));\n"
                        "INSERT INTO write_token() VALUES()"),
             qPrintable(f.tdb.error()));
    // Counts unique-index entries on token. 1 means exactly one unique key covers the column.
    const QString uniqueOnToken = "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA=DATABASE() "
                                  "AND TABLE_NAME='write_token' AND COLUMN_NAME='token' AND NON_UNIQUE=0";
    // The first run adds the column and its key; the second must find them and change nothing. The
    // old row stays with a NULL token, which a unique key accepts.
    for (int run = 1; run <= 2; ++run) {
        f.sink.clear();
        f.base->createSchema();
        QCOMPARE(f.sink.shown(), QStringList({WAIT, RESTART}));
        QCOMPARE(f.columnsOf("write_token"), QStringList({"id", "token"}));
        QCOMPARE(f.one(uniqueOnToken), QString("1"));
        QCOMPARE(f.dump("write_token"), QStringList{"1|NULL"});
    }
}

// Column order, types, nulls and defaults as the tables of the schema give
// them. Notation: name:type, "!" NOT NULL, "=v" default, "+" AUTO_INCREMENT;
// types IU INT UNSIGNED, I INT, B BOOL, Cn CHAR(n), D DATE, T TIME,
// DT DATETIME, TS the change stamp (TIMESTAMP NOT NULL, set on insert and
// on every changing update). A default of 0 on a date or time is its zero.
void TestSchema::columnsMatch()
{
    // One entry per table, in schemaOrder() order, which is checked just below. Types without a
    // short form appear as the server spells them, and extras other than auto_increment go in
    // brackets, as in onoffline's id.
    static const QList<QPair<QString, QString>> expected = {
        {"rules_goods", "id:IU! name:C50"},
        {"type_device", "id:IU! name:C50"},
        {"devices", "id:IU!+ id_type_device:IU name:C100"},
        {"group_shop", "id:IU!+ name:C50 data_update:TS"},
        {"group_goods", "id:IU!+ name:C50 data_update:TS"},
        {"slujb_op", "id:IU!+ name:C100 plus_minus:B data_update:TS"},
        {"day_update", "id:IU!+ name:C150 data_update:TS"},
        {"tax", "id:IU! name:C25 pdv_proc:IU dod_name:C25 dod_proc:IU data_update:TS"},
        {"yesno", "id:B! name:C25"},
        {"discbonus", "id:B! name:C25"},
        {"type_goods", "id:B! name:C25"},
        {"type_check", "id:IU! name:C100"},
        {"procent", "id:IU!+ name:C25 discount:I sum:IU auto:B block:B data_update:TS"},
        {"shops",
         "id:IU!+ address:C150 name:C32 group_shop:IU day_update:IU one_str_title:C50 two_str_title:C50 "
         "three_str_title:C50 four_str_title:C50 one_str_bottom:C50 two_str_bottom:C50 network_shop:C15 "
         "sum_cash:I!=0 count_day_cycle:I block:B info_block:C150 data_update:TS"},
        {"group_premission", "id:IU!+ name:C50! data_update:TS"},
        {"lst_group", "id_g_prem:IU! id_group:IU!"},
        {"lst_groups_transmit", "id_g_prem:IU! id_group:IU!"},
        {"lst_shops_transmit", "id_g_prem:IU! id_shop:IU!"},
        {"lst_permis", "id_g_prem:IU! id_prem:IU! permission:IU!=0"},
        {"users",
         "id:IU!+ login:C20! pass:C32! key_prem:C10! name:C50! surname:C50! surname2:C50 telephone:C10 "
         "id_g_prem:IU! id_group:IU!=1 id_shop:IU=0 data_update:TS"},
        {"kassa",
         "id:IU!+ id_shop:IU! advertising_str:C50 cashdrive_code:C3 head_edit:B!=0 block:B info_block:C150 "
         "data_update:TS ip_address:C15 id_type:IU marka:C50 model:C50 id_device:IU number:C50"},
        {"onoffline",
         "id_shop:IU! id_kass:IU onoff:B! dt_start:DT! dt_end:DT id:bigint(20) unsigned![auto_increment, INVISIBLE]"},
        {"goods",
         "id:IU!+ name:C200 name_short:C32 price_in:IU=0 price:IU type:B group_g:IU tax:IU paym_bonus:B=1 "
         "bonus_disk:B!=0 id_rules_goods:IU=1 block:B info:C100 data_update:TS"},
        {"dk_shc", "id_goods:IU! shtrihcod:C13! data_update:TS"},
        {"prices",
         "id_goods:IU! id_shop:IU! id_group:IU! priority:IU!=0 price_in:IU!=0 price:IU! period_start_date:D=0 "
         "period_end_date:D=0 period_start_time:T=0 period_end_time:T=0 week_day:IU=0 info:C50 data_update:TS"},
        {"type_action", "id:IU!+ name:C50! data_update:TS"},
        {"action",
         "id:IU!+ name:C50! id_type_action:IU! val:IU!=0 val_1:IU!=0 val_2:IU!=0 datetime_start:DT=0 "
         "datetime_end:DT=0 week_day:C28 data_update:TS"},
        {"goods_shop", "id_shop:IU! id_goods:IU! count_showroom:I!=0 count_syllable:I!=0 id_action:IU!=1 data_update:TS"},
        {"clients",
         "id:IU! id_procent:IU!=1 bonus_summ:I!=0 summ:I!=0 bonus_discount:B!=0 fiksed:B!=0 group_shop:IU!=0 "
         "name:C150 telephone:C50 email:C100 birthday:D=0 block:B!=0 info:C50 send:B!=0 data_update:TS"},
        {"z_zvit",
         "id_zzvit:IU! id_shop:IU! id_kass:IU! id_user:IU id_period:IU!=0 day:IU!=1 cash:IU=0 beznal_1:IU=0 "
         "beznal_2:IU=0 beznal_3:IU=0 Oborot_A:IU=0 Oborot_B:IU=0 Oborot_V:IU=0 Oborot_G:IU=0 Oborot_D:IU=0 "
         "cash_ret:IU=0 beznal_1_ret:IU=0 beznal_2_ret:IU=0 beznal_3_ret:IU=0 Oborot_A_ret:IU=0 Oborot_B_ret:IU=0 "
         "Oborot_V_ret:IU=0 Oborot_G_ret:IU=0 Oborot_D_ret:IU=0 PDV_A:IU DOD_A:IU PDV_B:IU DOD_B:IU PDV_V:IU "
         "DOD_V:IU PDV_G:IU DOD_G:IU PDV_D:IU DOD_D:IU count_cheks:IU=0 count_cheks_ret:IU=0 "
         "count_chek_diskount:IU=0 count_position_canc:IU=0 count_chek_canc:IU=0 summ_diskount:IU=0 "
         "summ_diskount_ret:IU=0 vnesenia:IU=0 viluchenia:IU=0 data_time:DT"},
        {"cheks",
         "id_shop:IU! id_kass:IU! id_zvit:IU! id_chek:IU! id_position:IU! id_user:IU id_type:IU "
         "id_good_cln_slujb:IU name:C200 strihcode:C13 count:I price:I=1 summa:I=0 tax:I=5 type:B "
         "id_type_action:IU=1 sumdisc:IU!=0 dis_bon_bez2:I=0 bonus_plus:I=0 data_time:DT"},
        {"invoice",
         "id:IU!+ id_user_with:IU id_user_to:IU id_shop_with:IU id_shop_to:IU id_kass_with:IU=0 id_kass_to:IU=0 "
         "is_cash_goods:B cash_send:IU cash_accept:IU msg_with:C250 msg_to:C250 data_time_open:DT "
         "data_time_close:DT"},
        {"transactions_goods", "id_invoice:IU! id_good:IU! count_send:IU count_accept:IU result:B"},
        {"cd_cheks", "id_shop:IU! id_kass:IU id_good:IU! count:IU dat:D! dat_close:D=0 count_close:IU=0"},
        {"bonus_writeoff", "id_shop:IU! id_kass:IU! id_chek:IU! id_client:IU! bonus:I! data_time:DT! by_upload:B!=0"},
        {"write_token", "token:binary(16)!"},
    };

    Fixture f;
    QVERIFY2(f.tdb.isOpen(), qPrintable(f.tdb.error()));
    f.base->createSchema();

    QStringList names;
    for (const auto &e : expected)
        names << e.first;
    QCOMPARE(names, schemaOrder());

    // Maps the server's COLUMN_TYPE spellings to the short forms. char(n) is handled separately,
    // and any other type passes through unchanged.
    static const QMap<QString, QString> types = {
        {"int(10) unsigned", "IU"}, {"int(11)", "I"}, {"tinyint(1)", "B"}, {"date", "D"},
        {"time", "T"},              {"datetime", "DT"}, {"timestamp", "TIMESTAMP"},
    };
    for (const auto &e : expected) {
        QSqlQuery q(f.db);
        q.prepare("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA FROM information_schema.COLUMNS "
                  "WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME=? ORDER BY ORDINAL_POSITION");
        q.addBindValue(e.first);
        QVERIFY(q.exec());
        QStringList got;
        while (q.next()) {
            const QString type = q.value(1).toString();
            QString t = types.value(type);
            // Example: for char(50), mid(5) gives "50)" and chopped(1) gives "50", so the column
            // reads C50.
            if (t.isEmpty() && type.startsWith("char("))
                t = "C" + type.mid(5).chopped(1);
            if (t.isEmpty())
                t = type;
            const bool notNull = q.value(2).toString() == "NO";
            // The server may report a missing default either as SQL NULL or as the text NULL. Both
            // are treated as no default.
            QString def = q.value(3).isNull() ? QString() : q.value(3).toString();
            if (def == "NULL")
                def.clear();
            // Zero dates and times come back as quoted literals in COLUMN_DEFAULT. They are
            // written as =0 to match the notation.
            if (def == "'0000-00-00'" || def == "'00:00:00'" || def == "'0000-00-00 00:00:00'")
                def = "0";
            const QString extra = q.value(4).toString();
            QString col = q.value(0).toString() + ":";
            // TS is used only for the full pattern: TIMESTAMP, NOT NULL, defaulting to
            // current_timestamp() and updating on change. A stamp missing any part falls to the
            // general form, and its line no longer matches.
            if (t == "TIMESTAMP" && notNull && def == "current_timestamp()"
                && extra == "on update current_timestamp()") {
                col += "TS";
            } else {
                col += t + (notNull ? "!" : "") + (def.isEmpty() ? "" : "=" + def);
                if (extra == "auto_increment")
                    col += "+";
                else if (!extra.isEmpty())
                    col += "[" + extra + "]";
            }
            got << col;
        }
        // The table name is put on both sides, so a failed comparison shows which table differs.
        QCOMPARE(e.first + " " + got.join(' '), e.first + " " + e.second);
    }
}

// Primary, unique and foreign keys with their names and delete rules.
void TestSchema::keysMatch()
{
    Fixture f;
    QVERIFY2(f.tdb.isOpen(), qPrintable(f.tdb.error()));
    f.base->createSchema();

    // Each entry is table(columns) for one primary key, in key column order. comands and updat are
    // included here although schemaOrder() leaves them out.
    QStringList primary = {
        "action(id)", "bonus_writeoff(id_shop,id_kass,id_chek)", "cd_cheks(id_shop,id_good,dat)", "comands(id)", "cheks(id_shop,id_kass,id_chek,id_position)", "clients(id)",
        "day_update(id)", "devices(id)", "discbonus(id)", "dk_shc(id_goods,shtrihcod)", "goods(id)",
        "goods_shop(id_shop,id_goods)", "group_goods(id)", "group_premission(id)", "group_shop(id)", "invoice(id)",
        "kassa(id)", "onoffline(id)", "lst_group(id_g_prem,id_group)", "lst_groups_transmit(id_g_prem,id_group)",
        "lst_permis(id_g_prem,id_prem)", "lst_shops_transmit(id_g_prem,id_shop)",
        "prices(id_goods,id_shop,id_group,priority)", "procent(id)", "rules_goods(id)", "shops(id)", "slujb_op(id)",
        "tax(id)", "transactions_goods(id_invoice,id_good)", "type_action(id)", "type_check(id)", "type_device(id)",
        "type_goods(id)", "updat(name)", "users(id)", "write_token(token)", "yesno(id)", "z_zvit(id_zzvit,id_kass,id_shop)",
    };
    // Unique keys other than the primary, one entry per index. users has three of them.
    QStringList unique = {
        "action(name)", "day_update(name)", "devices(name)", "discbonus(name)", "dk_shc(shtrihcod)",
        "group_goods(name)", "group_premission(name)", "group_shop(name)", "procent(name)", "shops(address)",
        "shops(network_shop)", "slujb_op(name)", "type_action(name)", "type_goods(name)", "users(key_prem)",
        "users(login)", "users(pass)", "yesno(name)",
    };
    // Each entry is table.constraint(column)->referenced table, with the delete rule appended only
    // when it is CASCADE or SET NULL.
    QStringList foreign = {
        "action.fc_a_id_type_action(id_type_action)->type_action",
        "cd_cheks.fc_cdc_id_good(id_good)->goods",
        "cd_cheks.fc_cdc_id_kass(id_kass)->kassa",
        "cd_cheks.fc_cdc_id_shop(id_shop)->shops",
        "cheks.fc_ch_id_shop(id_shop)->shops",
        "cheks.fc_ch_id_type(id_type)->type_check",
        "cheks.fc_ch_id_user(id_user)->users",
        "clients.fc_c_block(block)->yesno",
        "clients.fc_c_bonus_discount(bonus_discount)->discbonus",
        "clients.fc_c_fiksed(fiksed)->yesno",
        "clients.fc_c_group_shop(group_shop)->group_shop",
        "clients.fc_c_id_procent(id_procent)->procent",
        "devices.fc_typedev_devices(id_type_device)->type_device",
        "dk_shc.fc_ds_id_goods(id_goods)->goods CASCADE",
        "goods.fc_g_bonus_disk(bonus_disk)->yesno",
        "goods.fc_g_group_g(group_g)->group_goods",
        "goods.fc_g_id_rules_goods(id_rules_goods)->rules_goods",
        "goods.fc_g_paym_bonus(paym_bonus)->yesno",
        "goods.fc_g_tax(tax)->tax",
        "goods.fc_g_type(type)->type_goods",
        "goods_shop.fc_gs_id_action(id_action)->action",
        "goods_shop.fc_gs_id_goods(id_goods)->goods",
        "goods_shop.fc_gs_id_shop(id_shop)->shops",
        "invoice.fc_inv_id_shop_to(id_shop_to)->shops",
        "invoice.fc_inv_id_shop_with(id_shop_with)->shops",
        "kassa.fc_dev_kass(id_device)->type_device",
        "kassa.fc_k_id_shop(id_shop)->shops",
        "kassa.fc_k_id_type(id_type)->type_device",
        "lst_group.fc_lg_id_g_prem(id_g_prem)->group_premission",
        "lst_group.fc_lg_id_group(id_group)->group_shop",
        "lst_groups_transmit.fc_lgt_id_g_prem(id_g_prem)->group_premission",
        "lst_groups_transmit.fc_lgt_id_group(id_group)->shops",
        "lst_permis.fc_lp_id_g_prem(id_g_prem)->group_premission",
        "lst_shops_transmit.fc_lst_id_g_prem(id_g_prem)->group_premission",
        "lst_shops_transmit.fc_lst_id_shop(id_shop)->shops",
        "onoffline.fc_onoff_id_kass(id_kass)->kassa SET NULL",
        "onoffline.fc_onoff_id_shop(id_shop)->shops",
        "prices.fc_p_id_goods(id_goods)->goods",
        "prices.fc_p_id_group(id_group)->group_shop",
        "shops.fc_sh_day_update(day_update)->day_update",
        "shops.fc_sh_group_shop(group_shop)->group_shop",
        "transactions_goods.fc_trg_id_good(id_good)->goods",
        "transactions_goods.fc_trg_id_invoice(id_invoice)->invoice",
        "users.fc_u_id_g_prem(id_g_prem)->group_premission",
        "z_zvit.fc_zz_id_kass(id_kass)->kassa",
        "z_zvit.fc_zz_id_shop(id_shop)->shops",
        "z_zvit.fc_zz_id_user(id_user)->users",
    };

    // Compared in C++ order: the server's collation sorts "_" after letters.
    auto sorted = [](QStringList l) {
        // Takes the list by value, so only the copy is sorted.
        l.sort();
        return l;
    };
    // Grouping by TABLE_NAME gives one entry per table, since each table has at most one primary
    // key.
    QCOMPARE(sorted(f.column("SELECT CONCAT(TABLE_NAME,'(',GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX),')') "
                      "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA=DATABASE() AND INDEX_NAME='PRIMARY' "
                      "GROUP BY TABLE_NAME")),
             sorted(primary));
    // Grouped by index as well, so each unique key of a table gives its own entry.
    QCOMPARE(sorted(f.column("SELECT CONCAT(TABLE_NAME,'(',GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX),')') "
                      "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA=DATABASE() AND INDEX_NAME<>'PRIMARY' "
                      "AND NON_UNIQUE=0 GROUP BY TABLE_NAME, INDEX_NAME")),
             sorted(unique));
    // The one plain index the statements declare (the server adds those of
    // the foreign keys).
    QCOMPARE(f.one("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA=DATABASE() "
                   "AND TABLE_NAME='goods' AND COLUMN_NAME='name' AND NON_UNIQUE=1 AND SEQ_IN_INDEX=1"),
             QString("1"));
    // A referenced column other than id adds BAD COLUMN, and an update rule other than RESTRICT is
    // spelled out. Either one makes the lists differ.
    QCOMPARE(sorted(f.column("SELECT CONCAT(k.TABLE_NAME,'.',k.CONSTRAINT_NAME,'(',k.COLUMN_NAME,')->',"
                      "k.REFERENCED_TABLE_NAME,"
                      "CASE r.DELETE_RULE WHEN 'CASCADE' THEN ' CASCADE' WHEN 'SET NULL' THEN ' SET NULL' ELSE '' END,"
                      "IF(k.REFERENCED_COLUMN_NAME='id','',' BAD COLUMN'),"
                      "IF(r.UPDATE_RULE='RESTRICT','',CONCAT(' ON UPDATE ',r.UPDATE_RULE))) "
                      "FROM information_schema.KEY_COLUMN_USAGE k JOIN information_schema.REFERENTIAL_CONSTRAINTS r "
                      "ON r.CONSTRAINT_SCHEMA=k.CONSTRAINT_SCHEMA AND r.CONSTRAINT_NAME=k.CONSTRAINT_NAME "
                      "WHERE k.TABLE_SCHEMA=DATABASE() AND k.REFERENCED_TABLE_NAME IS NOT NULL")),
             sorted(foreign));
}

// With explicit_defaults_for_timestamp on, the stamps still follow every
// insert and every update that changes the row, and stay on an update that
// changes nothing.
// The journal description the writers build their statements from names
// exactly the columns the schema gives the chain's journal and stock tables.
void TestSchema::journalDescription_data()
{
    // Each row pairs a table with the column names zuvjournal gives it. Both lists are sorted
    // before comparing, so order does not matter.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("described");
    QTest::newRow("cheks") << "cheks" << zuvjournal::columnNames(zuvjournal::ChainJournal);
    QStringList stock;
    for (const char *name : zuvjournal::kStockNames)
        stock << name;
    QTest::newRow("goods_shop") << QString(zuvjournal::kStockTable) << stock;
}

void TestSchema::journalDescription()
{
    QFETCH(QString, table);
    QFETCH(QStringList, described);
    Fixture f;
    QVERIFY2(f.tdb.isOpen(), qPrintable(f.tdb.error()));
    f.base->createSchema();
    // table comes from the _data rows and is pasted into the query as it is.
    QStringList actual = f.column("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() "
                                  "AND TABLE_NAME='" + table + "'");
    actual.sort();
    described.sort();
    QCOMPARE(actual, described);
}

void TestSchema::stampsFollowChanges_data()
{
    // setup: rows the foreign keys need. insert: may be empty for a seeded row. where: selects
    // exactly one row. change: alters a value. noChange: sets a value to what it already holds.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("noChange");

    // A shop with id 5 and a goods item with id 9, which later rows need to satisfy their foreign
    // keys.
    const QString shop = "INSERT INTO shops(id,address,group_shop,day_update,count_day_cycle) VALUES(5,'Адреса',1,1,7)";
    const QString item = "INSERT INTO goods(id,name,price,type,group_g,tax) VALUES(9,'Хліб',1250,1,1,1)";
    QTest::newRow("group_shop") << "" << "group_shop" << "INSERT INTO group_shop(name) VALUES('Південь')"
                                << "name='Південь'" << "UPDATE group_shop SET name='Північ' WHERE name='Південь'"
                                << "UPDATE group_shop SET name='Південь' WHERE name='Південь'";
    // In kassa, data_update is followed by other columns, so the stamp is found by name, not by
    // position.
    QTest::newRow("kassa (stamp not the last column)")
        << shop << "kassa" << "INSERT INTO kassa(id,id_shop,cashdrive_code) VALUES(3,5,'000')" << "id=3"
        << "UPDATE kassa SET block=1 WHERE id=3" << "UPDATE kassa SET cashdrive_code='000' WHERE id=3";
    QTest::newRow("users") << "" << "users"
                           << "INSERT INTO users(login,pass,key_prem,name,surname,id_g_prem) "
                              "VALUES('kasir','p','k','Ім''я','Прізвище',1)"
                           << "login='kasir'" << "UPDATE users SET telephone='0501234567' WHERE login='kasir'"
                           << "UPDATE users SET id_g_prem=1 WHERE login='kasir'";
    // Subtracting 1500 from count_showroom changes the row. Setting id_action to its default 1
    // changes nothing.
    QTest::newRow("goods_shop") << shop + ";\n" + item << "goods_shop"
                                << "INSERT INTO goods_shop(id_shop,id_goods) VALUES(5,9)" << "id_goods=9"
                                << "UPDATE goods_shop SET count_showroom=count_showroom-1500 WHERE id_goods=9"
                                << "UPDATE goods_shop SET id_action=1 WHERE id_goods=9";
    // The price row uses shop 0, since keysMatch lists no foreign key on id_shop in prices.
    QTest::newRow("prices") << item << "prices"
                            << "INSERT INTO prices(id_goods,id_shop,id_group,price) VALUES(9,0,1,1300)"
                            << "id_goods=9" << "UPDATE prices SET price=1350 WHERE id_goods=9"
                            << "UPDATE prices SET price=1300 WHERE id_goods=9";
    // Row 2 is seeded, so there is no insert. noChange sets pdv_proc to its seeded 2000; change
    // moves dod_proc from 500 to 0.
    QTest::newRow("tax, seeded") << "" << "tax" << "" << "id=2"
                                 << "UPDATE tax SET dod_proc=0 WHERE id=2" << "UPDATE tax SET pdv_proc=2000 WHERE id=2";
}

// Three steps. An insert must stamp at or after the server's NOW() read before it. With the stamp
// forced to OLD, an update that changes nothing must leave OLD. An update that changes a value
// must restamp the row.
void TestSchema::stampsFollowChanges()
{
    QFETCH(QString, setup);
    QFETCH(QString, table);
    QFETCH(QString, insert);
    QFETCH(QString, where);
    QFETCH(QString, change);
    QFETCH(QString, noChange);

    Fixture f;
    QVERIFY2(f.tdb.isOpen(), qPrintable(f.tdb.error()));
    f.base->createSchema();
    if (!setup.isEmpty())
        QVERIFY2(f.tdb.exec(setup), qPrintable(f.tdb.error()));
    const QString stamp = "SELECT CAST(data_update AS CHAR) FROM " + table + " WHERE " + where;

    if (!insert.isEmpty()) {
        const QString before = f.one("SELECT CAST(NOW() AS CHAR)");
        QVERIFY2(f.tdb.exec(insert), qPrintable(f.tdb.error()));
        // Comparing strings works because CAST to CHAR gives YYYY-MM-DD HH:MM:SS, which sorts in
        // time order.
        QVERIFY2(f.one(stamp) >= before, qPrintable(f.one(stamp) + " < " + before));
    }
    // Setting data_update explicitly overrides the automatic stamp, so the row holds OLD
    // afterwards.
    QVERIFY(f.tdb.exec("UPDATE " + table + " SET data_update='" + OLD + "' WHERE " + where));
    QCOMPARE(f.one(stamp), OLD);

    QVERIFY2(f.tdb.exec(noChange), qPrintable(f.tdb.error()));
    QCOMPARE(f.one(stamp), OLD);

    const QString before = f.one("SELECT CAST(NOW() AS CHAR)");
    QVERIFY2(f.tdb.exec(change), qPrintable(f.tdb.error()));
    QVERIFY2(f.one(stamp) >= before, qPrintable(f.one(stamp) + " < " + before));
}

// The fixed rows on databases that are not empty. Each row: what the
// database holds before the seeding runs again, what must hold afterwards
// ("query => result"), and the messages (cut to the given length).
void TestSchema::seedEdgeCases_data()
{
    // Rows whose setup edits the seeded tables run it after a full createSchema and before
    // init_table().
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("adminPwd");  // null: the default
    QTest::addColumn<QString>("adminKey");
    QTest::addColumn<QStringList>("checks");
    QTest::addColumn<QStringList>("messages");

    // One string holding the row counts of the 17 seeded tables, in the order the failure rows
    // below expect the seeding to follow. A single comparison then shows which step wrote what.
    const QString counts = "SELECT CONCAT_WS(',',(SELECT COUNT(*) FROM rules_goods),(SELECT COUNT(*) FROM type_device),"
                           "(SELECT COUNT(*) FROM day_update),(SELECT COUNT(*) FROM slujb_op),"
                           "(SELECT COUNT(*) FROM type_check),(SELECT COUNT(*) FROM group_shop),"
                           "(SELECT COUNT(*) FROM group_goods),(SELECT COUNT(*) FROM tax),(SELECT COUNT(*) FROM yesno),"
                           "(SELECT COUNT(*) FROM discbonus),(SELECT COUNT(*) FROM type_goods),"
                           "(SELECT COUNT(*) FROM type_action),(SELECT COUNT(*) FROM action),"
                           "(SELECT COUNT(*) FROM group_premission),(SELECT COUNT(*) FROM lst_permis),"
                           "(SELECT COUNT(*) FROM lst_group),(SELECT COUNT(*) FROM users))";
    // The full seed, matching seedRows plus 400 rows in lst_permis.
    const QString all = "4,5,7,2,10,1,1,5,2,2,2,2,1,1,400,1,1";

    // Every fixed row is deleted first. The run must write all of them back and show no message.
    QTest::newRow("empty tables get every row")
        << QString(CLEAR_SEED) << false << QString() << QString() << QStringList{counts + " => " + all}
        << QStringList();
    // An edited row, matched by id, keeps its edit, including the 1800 in tax. The deleted row 6
    // comes back with its fixed text.
    QTest::newRow("edited row keeps its text, deleted row comes back")
        << "UPDATE type_check SET name='Продаж' WHERE id=1;\nDELETE FROM type_check WHERE id=6;\n"
           "UPDATE tax SET pdv_proc=1800 WHERE id=1"
        << false << QString() << QString()
        << QStringList{"SELECT GROUP_CONCAT(name ORDER BY id) FROM type_check WHERE id IN (1,6) => "
                       "Продаж,Повернення товару",
                       "SELECT pdv_proc FROM tax WHERE id=1 => 1800", counts + " => " + all}
        << QStringList();
    // slujb_op gets its fixed rows only when it is empty. With a single foreign row, id 7, nothing
    // is added.
    QTest::newRow("service operations: any row keeps the table as it is")
        << "DELETE FROM slujb_op;\nINSERT INTO slujb_op(id,name,plus_minus) VALUES(7,'Інкасація',0)" << false
        << QString() << QString() << QStringList{"SELECT GROUP_CONCAT(id) FROM slujb_op => 7"} << QStringList();
    // Group 1 is gone and the only user is in group 2. Neither group 1 nor its permissions are
    // written back, and the user count stays 1.
    QTest::newRow("users without permission group 1: no group written")
        << "INSERT INTO group_premission(id,name) VALUES(2,'cashiers');\nUPDATE users SET id_g_prem=2;\n"
           "DELETE FROM lst_permis;\nDELETE FROM lst_group;\nDELETE FROM group_premission WHERE id=1"
        << false << QString() << QString()
        << QStringList{"SELECT GROUP_CONCAT(id) FROM group_premission => 2", "SELECT COUNT(*) FROM lst_permis => 0",
                       "SELECT COUNT(*) FROM users => 1"}
        << QStringList();
    // No users, but group 1's permissions are present. The level-1 message names lst_permis, users
    // stays empty, lst_permis keeps its 400 rows and group 1 keeps the name old.
    QTest::newRow("no users, permissions of group 1 present: refused, rolled back")
        << "DELETE FROM users;\nUPDATE group_premission SET name='old' WHERE id=1" << false << QString() << QString()
        << QStringList{"SELECT COUNT(*) FROM users => 0", "SELECT COUNT(*) FROM lst_permis => 400",
                       "SELECT name FROM group_premission => old"}
        << QStringList{"1|Помилка ініціалізації таблиці lst_permis\n"};
    // No users and no permissions, but lst_group (1,1) is present. The message names lst_group,
    // and lst_permis ends with no rows.
    QTest::newRow("no users, lst_group (1,1) present: the group's permissions rolled back")
        << "DELETE FROM users;\nDELETE FROM lst_permis" << false << QString() << QString()
        << QStringList{"SELECT COUNT(*) FROM users => 0", "SELECT COUNT(*) FROM lst_permis => 0"}
        << QStringList{"1|Помилка ініціалізації таблиці lst_group\n"};
    // tax is given an extra column after clearing, so its step fails. The counts show rules_goods
    // through group_goods written and nothing from tax onwards.
    QTest::newRow("failure at tax: earlier steps stay, later ones are not written")
        << QString(CLEAR_SEED) + "ALTER TABLE tax ADD COLUMN extra INT" << false << QString() << QString()
        << QStringList{counts + " => 4,5,7,2,10,1,1,0,0,0,0,0,0,0,0,0,0"}
        << QStringList{"1|Помилка ініціалізації таблиці tax\n"};
    // With type_device's name column renamed, only rules_goods gets its rows, and the message
    // names type_device.
    QTest::newRow("failure at type_device is named")
        << QString(CLEAR_SEED) + "ALTER TABLE type_device CHANGE name nm CHAR(50)" << false << QString() << QString()
        << QStringList{counts + " => 4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}
        << QStringList{"1|Помилка ініціалізації таблиці type_device\n"};
    // slujb_op is renamed away, so reading it fails with a level-0 query message. type_check,
    // action and users are seeded all the same.
    QTest::newRow("service operations unreadable: reported, the rest goes on")
        << QString(CLEAR_SEED) + "RENAME TABLE slujb_op TO slujb_op_x" << false << QString() << QString()
        << QStringList{"SELECT COUNT(*) FROM slujb_op_x => 0",
                       "SELECT CONCAT_WS(',',(SELECT COUNT(*) FROM type_check),(SELECT COUNT(*) FROM action),"
                       "(SELECT COUNT(*) FROM users)) => 10,1,1"}
        << QStringList{"0|Помилка запиту:\nБаза даних на сервері не відповідає цій версії програми"};
    // users is renamed away. action is still seeded, but no permission group, permissions or user
    // rows are written.
    QTest::newRow("users unreadable: reported, no administrator group")
        << QString(CLEAR_SEED) + "RENAME TABLE users TO users_x" << false << QString() << QString()
        << QStringList{"SELECT CONCAT_WS(',',(SELECT COUNT(*) FROM action),(SELECT COUNT(*) FROM group_premission),"
                       "(SELECT COUNT(*) FROM lst_permis),(SELECT COUNT(*) FROM users_x)) => 1,0,0,0"}
        << QStringList{"0|Помилка запиту:\nБаза даних на сервері не відповідає цій версії програми"};
    // A trigger copies each new key_prem into seen, whose unique key already holds the
    // administrator's default key from seedRows, so that insert fails as a duplicate. The checks
    // below keep both key and hash out of the messages and the log.
    QTest::newRow("administrator's row refused: no key or hash in the message")
        << "CREATE TABLE seen (k CHAR(10), UNIQUE KEY seen_k (k));\nINSERT INTO seen VALUES('5512836158');\n"
           "CREATE TRIGGER users_seen BEFORE INSERT ON users FOR EACH ROW INSERT INTO seen VALUES(NEW.key_prem);\n"
           "DELETE FROM users;\nDELETE FROM lst_permis;\nDELETE FROM lst_group"
        << false << QString() << QString()
        << QStringList{"SELECT CONCAT_WS(',',(SELECT COUNT(*) FROM users),(SELECT COUNT(*) FROM lst_permis)) => 0,0"}
        << QStringList{"1|Помилка ініціалізації таблиці users\nТакий запис уже є."};
    // A non-null adminPwd makes the administrator's pass the MD5 of that password and its key_prem
    // equal to adminKey.
    QTest::newRow("administrator from the settings, password as MD5")
        << "DELETE FROM users;\nDELETE FROM lst_permis;\nDELETE FROM lst_group" << false << QString("Секрет1")
        << QString("0000000042")
        << QStringList{"SELECT CONCAT_WS(',',login,pass=MD5('Секрет1'),key_prem) FROM users => admin,1,0000000042"}
        << QStringList();
    // yesno 0 is present and keeps its text; yesno 1 is new and takes Yes. Both type_goods rows
    // are new. discbonus 1 holds the whole translated text as one value.
    QTest::newRow("translation: new rows take it as bound text, present rows keep theirs")
        << "DELETE FROM yesno WHERE id=1;\nDELETE FROM type_goods;\nDELETE FROM discbonus WHERE id=1" << true
        << QString() << QString()
        << QStringList{"SELECT GROUP_CONCAT(name ORDER BY id SEPARATOR '|') FROM yesno => Ні|Yes",
                       "SELECT GROUP_CONCAT(name ORDER BY id SEPARATOR '|') FROM type_goods => Weigh'd|Piece",
                       "SELECT GROUP_CONCAT(CONCAT(id,':',name) ORDER BY id SEPARATOR '|') FROM discbonus => "
                       "0:Знижка|1:B'),(0,'hack"}
        << QStringList();
}

// The schema is created first and its messages cleared. Then the data is changed and init_table()
// runs alone, seeding again on top of what is there.
void TestSchema::seedEdgeCases()
{
    QFETCH(QString, setup);
    QFETCH(bool, translated);
    QFETCH(QString, adminPwd);
    QFETCH(QString, adminKey);
    QFETCH(QStringList, checks);
    QFETCH(QStringList, messages);

    Fixture f;
    QVERIFY2(f.tdb.isOpen(), qPrintable(f.tdb.error()));
    f.base->createSchema();
    QCOMPARE(f.sink.shown(), QStringList({WAIT, RESTART}));
    f.sink.clear();
    QVERIFY2(f.tdb.exec(setup), qPrintable(f.tdb.error()));
    // Only a non-null password from the row goes into the settings. Otherwise the settings keep
    // their own values.
    if (!adminPwd.isNull()) {
        f.set->adminPwd = adminPwd;
        f.set->adminKey = adminKey;
    }
    SeedTranslator translator;
    // QCoreApplication keeps only a pointer to the translator, which lives in this frame. It is
    // removed right after init_table().
    if (translated)
        QCoreApplication::installTranslator(&translator);

    // Captures what the run logs about failures, so the checks below can read it.
    const zuvtest::FailureLog log;
    f.base->init_table();

    if (translated)
        QCoreApplication::removeTranslator(&translator);
    // Rows expecting no message compare against an empty list, so any message at all fails them.
    QCOMPARE(cutTo(f.sink.shown(), messages), messages);
    for (const QString &check : checks) {
        // Each check splits at " => " into the query and the exact string it must return.
        const QString sql = check.section(" => ", 0, 0);
        const QString result = check.section(" => ", 1);
        QCOMPARE(f.one(sql), result);
    }
    // The administrator row's key and the MD5 hex of its password. These are the default key and
    // an empty password when the row gave no password, otherwise the row's own values.
    const QString key = adminPwd.isNull() ? QString("5512836158") : adminKey;
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash((adminPwd.isNull() ? QString("") : adminPwd).toUtf8(), QCryptographicHash::Md5)
            .toHex());
    // The administrator's refused row is logged by its statement, never its values.
    QVERIFY2(!log.text().contains(key) && !log.text().contains(hash), qPrintable(log.text()));
    // When the users step failed, the log must still show the statement's text and the
    // duplicate-key code 1062.
    if (messages.join('\n').contains("таблиці users"))
        QVERIFY2(log.text().contains("INSERT INTO users(") && log.text().contains("(1062)"), qPrintable(log.text()));
    // No message may carry the key or the hash either. Messages above debug level must also come
    // from qtablebase's own source.
    for (const MsgSink::Msg &m : f.sink.take()) {
        QVERIFY(!m.text.contains(key) && !m.text.contains(hash));
        if (m.level == QMessEvent::MSG_DEBUG)
            continue;
        QVERIFY2(m.place.contains("tab_table/qtablebase"), qPrintable(m.place));
        // under a head that may name a table, a failure in words
        QVERIFY2(!zuvtest::hasLatin(m.text.section('\n', 1)), qPrintable(m.text));
    }
}

// Creates the application object before the slots run, so installTranslator in seedEdgeCases has
// an instance to use.
QTEST_MAIN(TestSchema)
#include "test_schema.moc"
