// zuv-devdb: prepares the databases of a chain on a MariaDB server.
//   zuv-devdb HOST PORT USER GLOBAL_DB LOCAL_DB
//       the development databases of scripts/run.sh: the global database with
//       the back office's schema and seed rows plus two shops, their cash
//       desks, users, goods, a discount level and cards; an empty local
//       database for cash desk 1
//   zuv-devdb --new HOST PORT USER GLOBAL_DB LOCAL_DB
//       a new chain: both databases (utf8mb4), the global one with the schema
//       and seed rows only (administrator "admin", empty password); "-" for a
//       name leaves that database out (a till's local database on its own server)
// The password is taken from ZUV_DB_PASSWORD. Rows already there are kept.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include "dbcharset.h"
#include "qmessevent.h"
#include "tab_table/qtablebase.h"

namespace {

QTextStream err(stderr);

// Prints what the schema creation reports; remembers a failure.
class Reporter : public QObject
{
public:
    bool failed = false;
    bool event(QEvent *e) override
    {
        if (e->type() != QMessEvent::EventType)
            return QObject::event(e);
        auto *m = static_cast<QMessEvent *>(e);
        if (m->level == QMessEvent::MSG_CRITICAL || m->level == QMessEvent::MSG_WARNING) {
            failed = true;
            err << "  " << m->text << Qt::endl;
        }
        return true;
    }
};

bool run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    err << "zuv-devdb: " << q.lastError().text() << "\n  in: " << sql.left(200) << Qt::endl;
    return false;
}

QSqlDatabase connect(const QString &name, const QStringList &a, const QString &password, const QString &dbName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
    db.setHostName(a.at(1));
    db.setPort(a.at(2).toInt());
    db.setUserName(a.at(3));
    db.setPassword(password);
    db.setDatabaseName(dbName);
    QString error;
    if (!DbCharset::open(db, &error))
        err << "zuv-devdb: cannot connect: " << error << Qt::endl;
    return db;
}

// The development chain. Shop group 2 is the one the administrator's
// permission group sees (group 1 is hidden by design). Shop 1 sells through
// cash desk 1 (the run command's till); shop 2's cash desk 2 is run from the
// office (head_edit), so goods movement and shop cash transfers have a
// target. Prices in kopecks; goods 3 to 5 are weighed; goods 4 and 5 are the
// weighed stock items (rules 2 and 3) every shop needs for its stock periods.
const char *const kDevRows[] = {
    "INSERT IGNORE INTO group_shop(id,name) VALUES (2,'Магазини розробки')",
    "INSERT IGNORE INTO lst_group(id_g_prem,id_group) VALUES (1,2)",
    "INSERT IGNORE INTO shops(id,address,name,group_shop,day_update,one_str_title,two_str_title,"
    "one_str_bottom,sum_cash,count_day_cycle,block) VALUES "
    "(1,'м. Київ, вул. Розробників, 1','Магазин 1',2,1,'Магазин 1','вул. Розробників, 1',"
    "'Дякуємо за покупку!',0,7,0),"
    "(2,'м. Київ, вул. Розробників, 2','Магазин 2',2,1,'Магазин 2','вул. Розробників, 2',"
    "'Дякуємо за покупку!',0,7,0)",
    // A development database made before keeps its shop, now visible.
    "UPDATE shops SET group_shop=2 WHERE id=1 AND group_shop=1",
    "INSERT IGNORE INTO kassa(id,id_shop,advertising_str,cashdrive_code,head_edit,block) VALUES "
    "(1,1,'Каса 1','001',0,0),(2,2,'Каса 2 (з офісу)','002',1,0)",
    "INSERT IGNORE INTO goods(id,name,name_short,price_in,price,type,group_g,tax,paym_bonus,bonus_disk,"
    "id_rules_goods,block) VALUES "
    "(1,'Хліб білий','Хліб',1500,2450,1,1,1,1,1,1,0),"
    "(2,'Молоко 2,5% 0,9 л','Молоко',2800,3990,1,1,1,1,1,1,0),"
    "(3,'Яблука','Яблука',2100,3200,0,1,1,1,1,1,0),"
    "(4,'Вагові товари','Вагові',0,0,0,1,1,1,1,2,0),"
    "(5,'Вагові товари Люкс','Вагові Люкс',0,0,0,1,1,1,1,3,0)",
    "INSERT IGNORE INTO goods_shop(id_shop,id_goods) VALUES (1,1),(1,2),(1,3),(1,4),(1,5),"
    "(2,1),(2,2),(2,3),(2,4),(2,5)",
    // Barcodes with their EAN-13 check digits; a database made before had
    // two wrong ones.
    "DELETE FROM dk_shc WHERE (id_goods,shtrihcod) IN ((1,'4820000000011'),(2,'4820000000028'))",
    "INSERT IGNORE INTO dk_shc(id_goods,shtrihcod) VALUES (1,'4820000000017'),(2,'4820000000024')",
    // A cashier of shop 1 (login and identifier "kasa", password "kasa"):
    // selling, cash in and out, X and Z reports, shifts, periods, admission.
    "INSERT IGNORE INTO group_premission(id,name) VALUES (2,'Касири розробки')",
    "INSERT IGNORE INTO lst_group(id_g_prem,id_group) VALUES (2,2)",
    "INSERT IGNORE INTO lst_permis(id_g_prem,id_prem,permission) VALUES (2,300,1),(2,310,1),(2,311,1),(2,312,1),"
    "(2,313,1),(2,314,1),(2,315,1),(2,316,1),(2,317,1)",
    "INSERT INTO users(login,pass,key_prem,name,surname,surname2,id_g_prem,id_group,id_shop) "
    "SELECT 'kasa',MD5('kasa'),'7700000001','Касир','Розробки','',2,2,1 FROM DUAL "
    "WHERE NOT EXISTS (SELECT 1 FROM users WHERE login='kasa')",
    // The till's administrator (identifier "admkasa"): everything the
    // cashier may, and the till's settings dialog.
    "INSERT IGNORE INTO group_premission(id,name) VALUES (3,'Адміністратори каси розробки')",
    "INSERT IGNORE INTO lst_group(id_g_prem,id_group) VALUES (3,2)",
    "INSERT IGNORE INTO lst_permis(id_g_prem,id_prem,permission) VALUES (3,200,1),(3,300,1),(3,310,1),(3,311,1),"
    "(3,312,1),(3,313,1),(3,314,1),(3,315,1),(3,316,1),(3,317,1)",
    "INSERT INTO users(login,pass,key_prem,name,surname,surname2,id_g_prem,id_group,id_shop) "
    "SELECT 'admkasa',MD5('admkasa'),'7700000002','Адміністратор','Каси','',3,2,1 FROM DUAL "
    "WHERE NOT EXISTS (SELECT 1 FROM users WHERE login='admkasa')",
    // Cash transfers: every permission group may send to both shops.
    "INSERT IGNORE INTO lst_shops_transmit(id_g_prem,id_shop) VALUES (1,1),(1,2),(2,1),(2,2),(3,1),(3,2)",
    // Discount levels (rates in hundredths of a per cent) and two cards of
    // the shop group: card 1 gives 5 % off, card 2 collects 5 % as bonus and
    // holds 100.00 of bonus to pay with.
    "INSERT IGNORE INTO procent(id,name,discount,sum,auto,block) VALUES "
    "(1,'Базова',0,0,0,0),(2,'Знижка 5%',500,0,0,0)",
    "INSERT IGNORE INTO clients(id,id_procent,bonus_summ,summ,bonus_discount,fiksed,group_shop,name,block,send) "
    "VALUES (1,2,0,0,0,1,2,'Дисконтна картка розробки',0,0),(2,2,10000,0,1,1,2,'Бонусна картка розробки',0,0)",
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList a = app.arguments();
    const bool newChain = a.size() > 1 && a.at(1) == QLatin1String("--new");
    if (newChain)
        a.removeAt(1);
    const QRegularExpression plainName("^[A-Za-z0-9_]+$");
    auto nameOk = [&](const QString &n) { return plainName.match(n).hasMatch() || (newChain && n == "-"); };
    if (a.size() != 6 || !nameOk(a.at(4)) || !nameOk(a.at(5)) || (a.at(4) == "-" && a.at(5) == "-")) {
        err << "usage: zuv-devdb [--new] HOST PORT USER GLOBAL_DB LOCAL_DB (password in ZUV_DB_PASSWORD;\n"
               "       with --new a name \"-\" leaves that database out)" << Qt::endl;
        return 2;
    }
    const QString password = qEnvironmentVariable("ZUV_DB_PASSWORD");
    const QString globalName = a.at(4) == "-" ? QString() : a.at(4);
    const QString localName = a.at(5) == "-" ? QString() : a.at(5);

    bool ok = true;
    {
        QSqlDatabase server = connect("server", a, password, QString());
        ok = server.isOpen();
        // Names are plain (checked above): they may stand in the statement.
        for (const QString &name : {globalName, localName})
            ok = ok && (name.isEmpty()
                        || run(server, "CREATE DATABASE IF NOT EXISTS `" + name
                                           + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"));
    }
    QSqlDatabase::removeDatabase("server");
    if (!ok)
        return 1;
    if (!localName.isEmpty())
        err << "Local database " << localName << ": ready (the till creates its tables at its first start)"
            << Qt::endl;
    if (globalName.isEmpty())
        return 0;

    {
        QSqlDatabase global = connect("global", a, password, globalName);
        if (!global.isOpen())
            return 1;
        err << "Global database " << globalName << ":" << Qt::endl;
        Reporter reporter;
        {
            QTableBase schema(nullptr, &global, nullptr, nullptr, &reporter);
            schema.createSchema();
        }
        QCoreApplication::sendPostedEvents(&reporter);
        ok = !reporter.failed;
        if (!newChain)
            for (const char *sql : kDevRows)
                ok = ok && run(global, QString::fromUtf8(sql));
        if (ok && newChain)
            err << "  schema and seed rows ready; log in to ZUVb as admin with an empty password" << Qt::endl;
        else if (ok)
            err << "  schema and seed rows ready; shops 1 and 2 with cash desks 1 and 2, goods, users and cards"
                << Qt::endl;
    }
    QSqlDatabase::removeDatabase("global");
    return ok ? 0 : 1;
}
