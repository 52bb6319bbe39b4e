// A write that finds a record already there under a unique key, on the real
// server: every unique key of every table a clerk writes is named by the
// key the server quotes, in English and in the server's Ukrainian alike, and
// told in words that name the field as its dialog or list labels it. A
// clash on a secret key (a password's hash, an identifier key) leaves the
// value in no error kept and no log line.
#include <QObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTest>
#include <memory>

#include "failurelog.h"
#include "globaldb.h"
#include "qsqlrun.h"

namespace {

// Shop 7 "A" (gateway 10.0.0.1) with cash desk 3, goods item 500 with a
// barcode and a place in shop 7, discount level 1 "Базова".
const char kShop[] = "INSERT INTO shops(id,address,group_shop,day_update,network_shop) VALUES(7,'A',1,1,'10.0.0.1')";
const char kGoods[] = "INSERT INTO goods(id,name,price) VALUES(500,'Мило',100),(501,'Сир',200);\n"
                      "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(500,'4820000000017')";

struct KeyCase {
    const char *table;
    const char *key;
    const char *before; // rows the clash meets (";\n" between statements)
    const char *clash;  // the write, as a clerk's dialog or list sends it
    const char *named;  // what the words name (the field's label)
    const char *secret; // a value that must reach no log; empty: none
};

// The administrator (id 1, login "admin", key 5512836158, the empty
// password), shop group and goods group 1 "default", the days of the week,
// permission group 1 "developer", promotion 1 "Без акції" come with the schema.
const KeyCase kCases[] = {
    {"users", "PRIMARY", "",
     "INSERT INTO users(id,login,pass,key_prem,name,surname,id_g_prem) VALUES(1,'u','p','k','n','s',1)",
     "Користувач із таким номером", ""},
    {"users", "login", "",
     "INSERT INTO users(login,pass,key_prem,name,surname,id_g_prem) VALUES('admin','p','k','n','s',1)", "«login»",
     ""},
    {"users", "pass", "",
     "INSERT INTO users(login,pass,key_prem,name,surname,id_g_prem) VALUES('u',MD5(''),'k','n','s',1)", "пароль",
     "d41d8cd98f00b204e9800998ecf8427e"},
    {"users", "key_prem", "",
     "UPDATE users SET key_prem=CONCAT('5512','836158') WHERE id=2",
     "«Телефон»", "5512836158"},
    {"group_premission", "PRIMARY", "", "INSERT INTO group_premission(id,name) VALUES(1,'x')",
     "Група прав доступу з таким номером", ""},
    {"group_premission", "name", "", "INSERT INTO group_premission(name) VALUES('developer')",
     "Назва групи прав доступу", ""},
    {"lst_group", "PRIMARY", "", "INSERT INTO lst_group(id_g_prem,id_group) VALUES(1,1)", "«Доступні групи»", ""},
    {"lst_shops_transmit", "PRIMARY", "INSERT INTO lst_shops_transmit(id_g_prem,id_shop) VALUES(1,7)",
     "INSERT INTO lst_shops_transmit(id_g_prem,id_shop) VALUES(1,7)", "«Доступні обєкти для обміну»", ""},
    {"lst_permis", "PRIMARY", "", "INSERT INTO lst_permis(id_g_prem,id_prem,permission) VALUES(1,0,1)",
     "«Інші дозволи»", ""},
    {"shops", "PRIMARY", "", "INSERT INTO shops(id,address,group_shop,day_update) VALUES(7,'B',1,1)",
     "Магазин із таким номером", ""},
    // another clerk's shop took the address since the dialog's own check
    {"shops", "address", "INSERT INTO shops(id,address,group_shop,day_update) VALUES(8,'B',1,1)",
     "UPDATE shops SET address='A' WHERE shops.id=8", "«Адреса магазину»", ""},
    {"shops", "network_shop", "",
     "INSERT INTO shops(address,group_shop,day_update,network_shop) VALUES('B',1,1,'10.0.0.1')", "«Шлюз магазину»",
     ""},
    {"kassa", "PRIMARY", "", "INSERT INTO kassa(id,id_shop) VALUES(3,7)", "Обладнання з таким номером", ""},
    {"goods", "PRIMARY", "", "INSERT INTO goods(id,name,price) VALUES(500,'Нове',1)", "«Код товару»", ""},
    {"dk_shc", "PRIMARY", "", "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(501,'4820000000024'),(501,'4820000000024')",
     "«Штрихкоди»", ""},
    {"dk_shc", "shtrihcod", "", "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(501,'4820000000017')", "«Штрихкоди»",
     ""},
    // a new card's two price lines for one day, group and shop: no goods item clashed
    {"prices", "PRIMARY", "",
     "INSERT INTO prices(id_goods,price,priority,id_group,id_shop) VALUES(501,100,1,1,0),(501,120,1,1,0)",
     "два рядки мають однакові «День», «Група» і «Магазин»", ""},
    {"goods_shop", "PRIMARY", "INSERT INTO goods_shop(id_shop,id_goods) VALUES(7,500)",
     "INSERT INTO goods_shop(id_shop,id_goods) VALUES(7,500)", "призначено цьому магазину", ""},
    {"group_shop", "PRIMARY", "", "INSERT INTO group_shop (id,name) VALUES(1,'Інша')", "Поле «id»", ""},
    {"group_shop", "name", "", "INSERT INTO group_shop (id,name) VALUES(0,'default')", "«Назва групи»", ""},
    {"group_goods", "PRIMARY", "", "INSERT INTO group_goods (id,name) VALUES(1,'Інша')", "Поле «id»", ""},
    {"group_goods", "name", "INSERT INTO group_goods (id,name) VALUES(2,'Напої')",
     "UPDATE group_goods SET name='default' WHERE id=2", "«Назва групи»", ""},
    {"day_update", "PRIMARY", "", "INSERT INTO day_update (id,name) VALUES(1,'Інший')", "Поле «id»", ""},
    {"day_update", "name", "", "INSERT INTO day_update (id,name) VALUES(0,'Понеділок')", "«День оновлення»", ""},
    {"tax", "PRIMARY", "", "INSERT INTO tax(id,name) VALUES(1,'x')", "Податкова група з таким номером", ""},
    {"devices", "PRIMARY", "INSERT INTO devices(id,name) VALUES(4,'M1')", "INSERT INTO devices(id,name) VALUES(4,'M2')",
     "Пристрій із таким номером", ""},
    {"devices", "name", "INSERT INTO devices(id,name) VALUES(4,'M1'),(5,'M2')",
     "UPDATE devices SET name='M1' where id=5", "«Назва, модель пристрою»", ""},
    {"slujb_op", "PRIMARY", "INSERT INTO slujb_op(id,name,plus_minus) VALUES(10,'Інкасація',0)",
     "INSERT INTO slujb_op(id,name,plus_minus) VALUES(10,'x',0)", "Службова операція з таким номером", ""},
    // another clerk saved the name first
    {"slujb_op", "name", "INSERT INTO slujb_op(id,name,plus_minus) VALUES(10,'Інкасація',0)",
     "INSERT INTO slujb_op(name,plus_minus) VALUES('Інкасація',0)", "«назва»", ""},
    {"procent", "PRIMARY", "", "INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(1,'Срібна',5,0,0,0)",
     "«Код знижки»", ""},
    {"procent", "name", "", "INSERT INTO procent(name,discount,sum,auto,block) VALUES('Базова',5,0,0,0)",
     "«Назва знижки»", ""},
    {"action", "PRIMARY", "", "INSERT INTO action(id,name,id_type_action) VALUES(1,'x',1)", "Акція з таким номером",
     ""},
    {"action", "name", "", "INSERT INTO action(name,id_type_action) VALUES('Без акції',1)", "«Назва акції»", ""},
    // a range of new cards meets one another clerk added
    {"clients", "PRIMARY", "INSERT INTO clients(id,id_procent,group_shop) VALUES(1001,1,1)",
     "INSERT INTO clients(id,id_procent,bonus_discount,fiksed,group_shop,block,send) VALUES(1000,1,0,0,1,0,0),"
     "(1001,1,0,0,1,0,0)",
     "«Початковий код» і «Кількість карток»", ""},
    {"cd_cheks", "PRIMARY", "INSERT INTO cd_cheks(id_shop,id_good,count,dat) VALUES(7,500,1,'2024-01-01')",
     "INSERT INTO cd_cheks(id_shop,id_good,count,dat) VALUES(7,500,2,'2024-01-01')", "CashDrive", ""},
    {"comands", "PRIMARY", "INSERT INTO comands(id,name,comand) VALUES(1,'a','b')",
     "INSERT INTO comands(id,name,comand) VALUES(1,'c','d')", "Команда запуску з таким номером", ""},
    {"cheks", "PRIMARY",
     "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_user) VALUES(7,3,1,1,1,1,1)",
     "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_user) VALUES(7,3,1,1,1,1,1)",
     "в журналі цієї каси", ""},
    {"z_zvit", "PRIMARY", "INSERT INTO z_zvit(id_zzvit,id_kass,id_shop) VALUES(1,3,7)",
     "INSERT INTO z_zvit(id_zzvit,id_kass,id_shop) VALUES(1,3,7)", "Зміна з таким номером", ""},
    {"invoice", "PRIMARY", "INSERT INTO invoice(id) VALUES(5)", "INSERT INTO invoice(id) VALUES(5)",
     "Передача з таким номером", ""},
};

// Tables no clerk writes: fixed lists the schema fills, the outside
// recorder's, and the programs' own records.
const QSet<QString> kNotWritten{"rules_goods", "type_device", "yesno",         "discbonus",      "type_goods",
                                "type_check",  "type_action", "onoffline",     "lst_groups_transmit",
                                "transactions_goods",         "bonus_writeoff", "write_token",   "updat"};

} // namespace

class TestClashWords : public QObject
{
    Q_OBJECT
    std::unique_ptr<GlobalDb> g;

private slots:
    void init() { zuvtest::renewOrFail(g); }

    void clashNamedAsLabelled_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("language"); // the server's messages; empty: its default, English
        for (int i = 0; i < int(std::size(kCases)); ++i)
            for (const char *language : {"", "uk_UA"})
                QTest::newRow(qPrintable(QString("%1.%2%3")
                                             .arg(kCases[i].table, kCases[i].key,
                                                  *language ? QString(" ") + language : QString())))
                    << i << QString(language);
    }
    void clashNamedAsLabelled()
    {
        QFETCH(int, index);
        QFETCH(QString, language);
        const KeyCase &c = kCases[index];
        QVERIFY(g->exec(QString(kShop) + ";\n" + kGoods
                        + ";\nINSERT INTO kassa(id,id_shop) VALUES(3,7);\n"
                          "INSERT INTO users(id,login,pass,key_prem,name,surname,id_g_prem) "
                          "VALUES(2,'olena',MD5('1'),'2200000001','Олена','Коваль',1);\n"
                          "INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(1,'Базова',0,0,0,0)"));
        if (*c.before)
            QVERIFY(g->exec(c.before));
        const zuvtest::FailureLog log;
        QSqlQuery q(g->db);
        if (!language.isEmpty()) {
            QVERIFY(q.exec("SET lc_messages='" + language + "'"));
            QVERIFY(q.exec("SELECT @@lc_messages") && q.next() && q.value(0).toString() == language);
        }
        QVERIFY2(!SqlRun::exec(q, c.clash), c.clash);
        const QSqlError error = q.lastError();
        QCOMPARE(error.nativeErrorCode(), QString("1062"));
        QCOMPARE(SqlRun::clashKey(error), QString(c.key));
        const QString told = SqlRun::errorText(SqlRun::Form::Office, c.clash, error);
        QVERIFY2(told.contains(QString::fromUtf8(c.named)) && told.endsWith("Зміни не записано."), qPrintable(told));
        QVERIFY2(!told.contains("Такий запис уже є"), qPrintable(told));
        // Neither kept on the query for whoever reads it next nor logged.
        if (*c.secret) {
            QVERIFY2(!error.text().contains(c.secret), qPrintable(error.text()));
            QVERIFY2(!log.text().contains(c.secret), qPrintable(log.text()));
            QVERIFY2(log.text().contains("'" + QString(c.key) + "'") && log.text().contains("(1062)"),
                     qPrintable(log.text()));
        }
    }

    // Every unique key of every table a clerk writes has its words and a
    // case above; no words for a key the schema lacks.
    void everyUniqueKeyHasWords()
    {
        QSqlQuery q(g->db);
        QVERIFY(q.exec("SELECT DISTINCT TABLE_NAME, INDEX_NAME FROM information_schema.STATISTICS "
                       "WHERE TABLE_SCHEMA=DATABASE() AND NON_UNIQUE=0"));
        QSet<QString> schemaKeys;
        while (q.next()) {
            const QString table = q.value(0).toString();
            const QString key = q.value(1).toString();
            if (kNotWritten.contains(table))
                continue;
            schemaKeys << table + "." + key;
            QVERIFY2(!SqlRun::clashWords(table, key).isEmpty(), qPrintable(table + "." + key));
        }
        QVERIFY(schemaKeys.size() > 30);
        QSet<QString> cased;
        for (const KeyCase &c : kCases)
            cased << QString(c.table) + "." + c.key;
        for (const SqlRun::UniqueKey &k : SqlRun::uniqueKeys()) {
            const QString name = QString(k.table) + "." + k.key;
            QVERIFY2(schemaKeys.contains(name), qPrintable(name));
            QVERIFY2(cased.contains(name), qPrintable(name));
        }
    }

    // The key is read from where the server quotes it, whatever surrounds it.
    void keyReadInAnyLanguage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("English") << "Duplicate entry 'Мило' for key 'name'" << "name" << "Мило";
        QTest::newRow("Ukrainian") << "Дублюючий запис 'Мило' для ключа 'name'" << "name" << "Мило";
        QTest::newRow("key within the sentence") << "Duplikalt bejegyzes 'Мило' a 'name' kulcs szerint" << "name"
                                                 << "Мило";
        QTest::newRow("key before the end") << "'Мило' は索引 'name' で重複しています。" << "name" << "Мило";
        QTest::newRow("table and key") << "Duplicate entry 'Мило' for key 'goods.name'" << "name" << "Мило";
        QTest::newRow("value quoting a key") << "Duplicate entry 'x' for key 'PRIMARY' for key 'name'" << "name"
                                             << "x' for key 'PRIMARY";
        QTest::newRow("empty value") << "Duplicate entry '' for key 'name'" << "name" << "";
    }
    void keyReadInAnyLanguage()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QSqlError error("QMYSQL: Unable to execute query", text, QSqlError::StatementError, "1062");
        QCOMPARE(SqlRun::clashKey(error), key);
        const QString named = value.isEmpty() ? "порожнє значення" : "значення «" + value + "»";
        QCOMPARE(SqlRun::clashWords(error, "INSERT INTO slujb_op(name) VALUES(?)"),
                 "Поле «назва»: " + named + " уже має інша службова операція.");
    }
};

QTEST_MAIN(TestClashWords)
#include "test_clashwords.moc"
