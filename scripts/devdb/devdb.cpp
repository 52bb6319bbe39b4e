// zuv-devdb: prepares the development databases of scripts/run.sh on the
// private MariaDB: the global database with the back office's schema and
// seed rows, a shop with cash desk 1 and a few goods, and an empty local
// database for that cash desk.
//   zuv-devdb HOST PORT USER GLOBAL_DB LOCAL_DB   (password in ZUV_DB_PASSWORD)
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

// The development shop: shop 1 in shop group 2, which the administrator's
// permission group sees (group 1 is hidden by design), with cash desk 1 and
// goods it sells (prices in kopecks, one weighed item).
const char *const kShop[] = {
    "INSERT IGNORE INTO group_shop(id,name) VALUES (2,'Магазини розробки')",
    "INSERT IGNORE INTO lst_group(id_g_prem,id_group) VALUES (1,2)",
    "INSERT IGNORE INTO shops(id,address,name,group_shop,day_update,one_str_title,two_str_title,"
    "one_str_bottom,sum_cash,count_day_cycle,block) VALUES "
    "(1,'м. Київ, вул. Розробників, 1','Магазин 1',2,1,'Магазин 1','вул. Розробників, 1',"
    "'Дякуємо за покупку!',0,7,0)",
    // A development database made before keeps its shop, now visible.
    "UPDATE shops SET group_shop=2 WHERE id=1 AND group_shop=1",
    "INSERT IGNORE INTO kassa(id,id_shop,advertising_str,cashdrive_code,block) VALUES (1,1,'Каса 1','001',0)",
    "INSERT IGNORE INTO goods(id,name,name_short,price_in,price,type,group_g,tax,paym_bonus,bonus_disk,"
    "id_rules_goods,block) VALUES "
    "(1,'Хліб білий','Хліб',1500,2450,1,1,1,1,0,1,0),"
    "(2,'Молоко 2,5% 0,9 л','Молоко',2800,3990,1,1,1,1,0,1,0),"
    "(3,'Яблука','Яблука',2100,3200,0,1,1,1,0,1,0)",
    "INSERT IGNORE INTO goods_shop(id_shop,id_goods) VALUES (1,1),(1,2),(1,3)",
    "INSERT IGNORE INTO dk_shc(id_goods,shtrihcod) VALUES (1,'4820000000011'),(2,'4820000000028')",
    // A cashier of the development shop (login "kasa", password "kasa"):
    // selling, cash in and out, X and Z reports, shifts, periods, admission.
    "INSERT IGNORE INTO group_premission(id,name) VALUES (2,'Касири розробки')",
    "INSERT IGNORE INTO lst_group(id_g_prem,id_group) VALUES (2,2)",
    "INSERT IGNORE INTO lst_permis(id_g_prem,id_prem,permission) VALUES (2,300,1),(2,310,1),(2,311,1),(2,312,1),"
    "(2,313,1),(2,314,1),(2,315,1),(2,316,1),(2,317,1)",
    "INSERT INTO users(login,pass,key_prem,name,surname,surname2,id_g_prem,id_group,id_shop) "
    "SELECT 'kasa',MD5('kasa'),'7700000001','Касир','Розробки','',2,2,1 FROM DUAL "
    "WHERE NOT EXISTS (SELECT 1 FROM users WHERE login='kasa')",
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QRegularExpression plainName("^[A-Za-z0-9_]+$");
    if (a.size() != 6 || !plainName.match(a.at(4)).hasMatch() || !plainName.match(a.at(5)).hasMatch()) {
        err << "usage: zuv-devdb HOST PORT USER GLOBAL_DB LOCAL_DB (password in ZUV_DB_PASSWORD)" << Qt::endl;
        return 2;
    }
    const QString password = qEnvironmentVariable("ZUV_DB_PASSWORD");
    const QString globalName = a.at(4);
    const QString localName = a.at(5);

    bool ok = true;
    {
        QSqlDatabase server = connect("server", a, password, QString());
        ok = server.isOpen()
             && run(server, "CREATE DATABASE IF NOT EXISTS `" + globalName + "` CHARACTER SET utf8mb4")
             && run(server, "CREATE DATABASE IF NOT EXISTS `" + localName + "` CHARACTER SET utf8mb4");
    }
    QSqlDatabase::removeDatabase("server");
    if (!ok)
        return 1;

    {
        QSqlDatabase global = connect("global", a, password, globalName);
        if (!global.isOpen())
            return 1;
        err << "Global database " << globalName << ":" << Qt::endl;
        Reporter reporter;
        {
            QTableBase schema(nullptr, &global, nullptr, nullptr, &reporter);
            schema.CreateTables();
        }
        QCoreApplication::sendPostedEvents(&reporter);
        ok = !reporter.failed;
        for (const char *sql : kShop)
            ok = ok && run(global, QString::fromUtf8(sql));
        if (ok)
            err << "  schema and seed rows ready; shop 1 with cash desk 1 and its goods" << Qt::endl;
    }
    QSqlDatabase::removeDatabase("global");
    return ok ? 0 : 1;
}
