/*
 * Holds the chain's global database as data and seeds its reference rows. tables() gives an
 * ordered list of table names with CREATE TABLE IF NOT EXISTS statements; in the literal
 * statements each foreign key names a table listed earlier, e.g. type_device before devices, shops
 * before kassa, kassa before onoffline, goods before dk_shc and prices, so running them in list
 * order creates every referenced table first. seedRows() pairs reference tables with INSERT IGNORE
 * statements, and seed() runs them in that order on one query. tableName() and trackedTables()
 * only read the same list, so a table added to it is known to both.
 */
#include "globalschema.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

#include "dbcharset.h"
#include "journaltables.h"
#include "writemarks.h"
#include "qsqlrun.h"

// The server fills and renews the stamp on every insert and changing update;
// spelled out so that no legacy server default is needed.
// The tables the tills copy from index their stamp: an incremental copy
// reads only the rows changed since the till's last one.
#define STAMP "data_update TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP"

namespace GlobalSchema {

// The list is built once, on the first call, and lives for the rest of the run; C++ runs that
// first initialization only once even when several threads call at the same time.
const std::vector<Table> &tables()
{
    // The two journal statements are kept as Latin-1 byte arrays in function statics because their
    // entries hold only constData() pointers; declared before list, they are built first and
    // outlive it. toLatin1 replaces any character outside Latin-1 with '?'.
    static const QByteArray shifts = zuvjournal::createShifts(zuvjournal::ChainJournal).toLatin1();
    // Built from the same ChainJournal choice as shifts; it becomes the cheks entry, right after
    // z_zvit.
    static const QByteArray journal = zuvjournal::createJournal(zuvjournal::ChainJournal).toLatin1();
    // Each statement is a single string literal: STAMP and ZUV_TABLE_CHARSET are joined to it by
    // literal concatenation, so both macros must expand to plain string literals. Deleting a goods
    // row takes its dk_shc barcodes with it, and deleting a kassa row keeps its onoffline rows
    // with id_kass set to NULL; the other foreign keys here name no action, so the server refuses
    // to delete a row another table still references, e.g. a shop that still has tills.
    static const std::vector<Table> list = {
        {"rules_goods",
         "CREATE TABLE IF NOT EXISTS rules_goods ("
         "id INT UNSIGNED NOT NULL,"
         "name CHAR(50),"
         "PRIMARY KEY (id))" ZUV_TABLE_CHARSET},
        {"type_device",
         "CREATE TABLE IF NOT EXISTS type_device ("
         "id INT UNSIGNED NOT NULL,"
         "name CHAR(50),"
         "PRIMARY KEY (id))" ZUV_TABLE_CHARSET},
        {"devices",
         "CREATE TABLE IF NOT EXISTS devices ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "id_type_device INT UNSIGNED,"
         "name CHAR(100),"
         "PRIMARY KEY (id),"
         "UNIQUE (name),"
         "CONSTRAINT fc_typedev_devices FOREIGN KEY (id_type_device) REFERENCES type_device (id))" ZUV_TABLE_CHARSET},
        {"group_shop",
         "CREATE TABLE IF NOT EXISTS group_shop ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "name CHAR(50),"
         STAMP ","
         "PRIMARY KEY (id),"
         "UNIQUE (name))" ZUV_TABLE_CHARSET},
        {"group_goods",
         "CREATE TABLE IF NOT EXISTS group_goods ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "name CHAR(50),"
         STAMP ","
         "PRIMARY KEY (id),"
         "UNIQUE (name))" ZUV_TABLE_CHARSET},
        {"slujb_op",
         "CREATE TABLE IF NOT EXISTS slujb_op ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "name CHAR(100),"
         "plus_minus BOOL,"
         STAMP ","
         "PRIMARY KEY (id),"
         "UNIQUE (name))" ZUV_TABLE_CHARSET},
        {"day_update",
         "CREATE TABLE IF NOT EXISTS day_update ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "name CHAR(150),"
         STAMP ","
         "PRIMARY KEY (id),"
         "UNIQUE (name))" ZUV_TABLE_CHARSET},
        {"tax",
         "CREATE TABLE IF NOT EXISTS tax ("
         "id INT UNSIGNED NOT NULL,"
         "name CHAR(25),"
         "pdv_proc INT UNSIGNED,"
         "dod_name CHAR(25),"
         "dod_proc INT UNSIGNED,"
         STAMP ","
         "PRIMARY KEY (id))" ZUV_TABLE_CHARSET},
        {"yesno",
         "CREATE TABLE IF NOT EXISTS yesno ("
         "id BOOL NOT NULL,"
         "name CHAR(25),"
         "PRIMARY KEY (id),"
         "UNIQUE (name))" ZUV_TABLE_CHARSET},
        {"discbonus",
         "CREATE TABLE IF NOT EXISTS discbonus ("
         "id BOOL NOT NULL,"
         "name CHAR(25),"
         "PRIMARY KEY (id),"
         "UNIQUE (name))" ZUV_TABLE_CHARSET},
        {"type_goods",
         "CREATE TABLE IF NOT EXISTS type_goods ("
         "id BOOL NOT NULL,"
         "name CHAR(25),"
         "PRIMARY KEY (id),"
         "UNIQUE (name))" ZUV_TABLE_CHARSET},
        {"type_check",
         "CREATE TABLE IF NOT EXISTS type_check ("
         "id INT UNSIGNED NOT NULL,"
         "name CHAR(100),"
         "PRIMARY KEY (id))" ZUV_TABLE_CHARSET},
        {"procent",
         "CREATE TABLE IF NOT EXISTS procent ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "name CHAR(25),"
         "discount INT,"
         "sum INT UNSIGNED,"
         "auto BOOL,"
         "block BOOL,"
         STAMP ","
         "PRIMARY KEY (id),"
         "UNIQUE (name))" ZUV_TABLE_CHARSET},
        {"shops",
         "CREATE TABLE IF NOT EXISTS shops ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "address CHAR(150),"
         "name CHAR(32),"
         "group_shop INT UNSIGNED,"
         "day_update INT UNSIGNED,"
         "one_str_title CHAR(50),"
         "two_str_title CHAR(50),"
         "three_str_title CHAR(50),"
         "four_str_title CHAR(50),"
         "one_str_bottom CHAR(50),"
         "two_str_bottom CHAR(50),"
         "network_shop CHAR(15),"
         "sum_cash INT NOT NULL DEFAULT 0,"
         "count_day_cycle INT,"
         "block BOOL,"
         "info_block CHAR(150),"
         STAMP ","
         "PRIMARY KEY (id),"
         "UNIQUE (address),"
         "UNIQUE (network_shop),"
         "CONSTRAINT fc_sh_day_update FOREIGN KEY (day_update) REFERENCES day_update (id),"
         "CONSTRAINT fc_sh_group_shop FOREIGN KEY (group_shop) REFERENCES group_shop (id))" ZUV_TABLE_CHARSET},
        {"group_premission",
         "CREATE TABLE IF NOT EXISTS group_premission ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "name CHAR(50) NOT NULL,"
         STAMP ","
         "PRIMARY KEY (id),"
         "UNIQUE (name))" ZUV_TABLE_CHARSET},
        {"lst_group",
         "CREATE TABLE IF NOT EXISTS lst_group ("
         "id_g_prem INT UNSIGNED NOT NULL,"
         "id_group INT UNSIGNED NOT NULL,"
         "PRIMARY KEY (id_g_prem, id_group),"
         "CONSTRAINT fc_lg_id_g_prem FOREIGN KEY (id_g_prem) REFERENCES group_premission (id),"
         "CONSTRAINT fc_lg_id_group FOREIGN KEY (id_group) REFERENCES group_shop (id))" ZUV_TABLE_CHARSET},
        {"lst_groups_transmit",
         "CREATE TABLE IF NOT EXISTS lst_groups_transmit ("
         "id_g_prem INT UNSIGNED NOT NULL,"
         "id_group INT UNSIGNED NOT NULL,"
         "PRIMARY KEY (id_g_prem, id_group),"
         "CONSTRAINT fc_lgt_id_g_prem FOREIGN KEY (id_g_prem) REFERENCES group_premission (id),"
         "CONSTRAINT fc_lgt_id_group FOREIGN KEY (id_group) REFERENCES shops (id))" ZUV_TABLE_CHARSET},
        {"lst_shops_transmit",
         "CREATE TABLE IF NOT EXISTS lst_shops_transmit ("
         "id_g_prem INT UNSIGNED NOT NULL,"
         "id_shop INT UNSIGNED NOT NULL,"
         "PRIMARY KEY (id_g_prem, id_shop),"
         "CONSTRAINT fc_lst_id_g_prem FOREIGN KEY (id_g_prem) REFERENCES group_premission (id),"
         "CONSTRAINT fc_lst_id_shop FOREIGN KEY (id_shop) REFERENCES shops (id))" ZUV_TABLE_CHARSET},
        {"lst_permis",
         "CREATE TABLE IF NOT EXISTS lst_permis ("
         "id_g_prem INT UNSIGNED NOT NULL,"
         "id_prem INT UNSIGNED NOT NULL,"
         "permission INT UNSIGNED NOT NULL DEFAULT 0,"
         "PRIMARY KEY (id_g_prem, id_prem),"
         "CONSTRAINT fc_lp_id_g_prem FOREIGN KEY (id_g_prem) REFERENCES group_premission (id))" ZUV_TABLE_CHARSET},
        {"users",
         "CREATE TABLE IF NOT EXISTS users ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "login CHAR(20) NOT NULL,"
         "pass CHAR(32) NOT NULL,"
         "key_prem CHAR(10) NOT NULL,"
         "name CHAR(50) NOT NULL,"
         "surname CHAR(50) NOT NULL,"
         "surname2 CHAR(50) DEFAULT NULL,"
         "telephone CHAR(10) DEFAULT NULL,"
         "id_g_prem INT UNSIGNED NOT NULL,"
         "id_group INT UNSIGNED NOT NULL DEFAULT 1,"
         "id_shop INT UNSIGNED DEFAULT 0,"
         STAMP ","
         "PRIMARY KEY (id),"
         "UNIQUE (login),"
         "UNIQUE (pass),"
         "UNIQUE (key_prem),"
         "CONSTRAINT fc_u_id_g_prem FOREIGN KEY (id_g_prem) REFERENCES group_premission (id))" ZUV_TABLE_CHARSET},
        {"kassa",
         "CREATE TABLE IF NOT EXISTS kassa ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "id_shop INT UNSIGNED NOT NULL,"
         "advertising_str CHAR(50),"
         "cashdrive_code CHAR(3),"
         "head_edit BOOL NOT NULL DEFAULT 0,"
         "block BOOL,"
         "info_block CHAR(150),"
         STAMP ","
         "ip_address CHAR(15) DEFAULT NULL,"
         "id_type INT UNSIGNED DEFAULT NULL,"
         "marka CHAR(50) DEFAULT NULL,"
         "model CHAR(50) DEFAULT NULL,"
         "id_device INT UNSIGNED DEFAULT NULL,"
         "number CHAR(50) DEFAULT NULL,"
         "PRIMARY KEY (id),"
         "CONSTRAINT fc_k_id_shop FOREIGN KEY (id_shop) REFERENCES shops (id),"
         "CONSTRAINT fc_k_id_type FOREIGN KEY (id_type) REFERENCES type_device (id),"
         "CONSTRAINT fc_dev_kass FOREIGN KEY (id_device) REFERENCES type_device (id))" ZUV_TABLE_CHARSET},
        {"onoffline",
         "CREATE TABLE IF NOT EXISTS onoffline ("
         "id_shop INT UNSIGNED NOT NULL,"
         "id_kass INT UNSIGNED,"
         "onoff BOOL NOT NULL,"
         "dt_start DATETIME NOT NULL,"
         "dt_end DATETIME,"
         // A key of its own, invisible to the outside recorder's positional
         // INSERTs and to SELECT *: a cluster replicates row changes by key.
         "id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE,"
         "PRIMARY KEY (id),"
         "CONSTRAINT fc_onoff_id_shop FOREIGN KEY (id_shop) REFERENCES shops (id),"
         "CONSTRAINT fc_onoff_id_kass FOREIGN KEY (id_kass) REFERENCES kassa (id) ON DELETE SET NULL)" ZUV_TABLE_CHARSET},
        {"goods",
         "CREATE TABLE IF NOT EXISTS goods ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "name CHAR(200),"
         "name_short CHAR(32),"
         "price_in INT UNSIGNED DEFAULT 0,"
         "price INT UNSIGNED,"
         "type BOOL,"
         "group_g INT UNSIGNED,"
         "tax INT UNSIGNED,"
         "paym_bonus BOOL DEFAULT 1,"
         "bonus_disk BOOL NOT NULL DEFAULT 0,"
         "id_rules_goods INT UNSIGNED DEFAULT 1,"
         "block BOOL,"
         "info CHAR(100) DEFAULT NULL,"
         STAMP ","
         "PRIMARY KEY (id),"
         "INDEX (name),"
         "INDEX (data_update),"
         "CONSTRAINT fc_g_type FOREIGN KEY (type) REFERENCES type_goods (id),"
         "CONSTRAINT fc_g_group_g FOREIGN KEY (group_g) REFERENCES group_goods (id),"
         "CONSTRAINT fc_g_tax FOREIGN KEY (tax) REFERENCES tax (id),"
         "CONSTRAINT fc_g_id_rules_goods FOREIGN KEY (id_rules_goods) REFERENCES rules_goods (id),"
         "CONSTRAINT fc_g_bonus_disk FOREIGN KEY (bonus_disk) REFERENCES yesno (id),"
         "CONSTRAINT fc_g_paym_bonus FOREIGN KEY (paym_bonus) REFERENCES yesno (id))" ZUV_TABLE_CHARSET},
        {"dk_shc",
         "CREATE TABLE IF NOT EXISTS dk_shc ("
         "id_goods INT UNSIGNED NOT NULL,"
         "shtrihcod CHAR(13) NOT NULL,"
         STAMP ","
         "PRIMARY KEY (id_goods, shtrihcod),"
         "UNIQUE (shtrihcod),"
         "INDEX (data_update),"
         "CONSTRAINT fc_ds_id_goods FOREIGN KEY (id_goods) REFERENCES goods (id) ON DELETE CASCADE)" ZUV_TABLE_CHARSET},
        {"prices",
         "CREATE TABLE IF NOT EXISTS prices ("
         "id_goods INT UNSIGNED NOT NULL,"
         "id_shop INT UNSIGNED,"
         "id_group INT UNSIGNED,"
         "priority INT UNSIGNED NOT NULL DEFAULT 0,"
         "price_in INT UNSIGNED NOT NULL DEFAULT 0,"
         "price INT UNSIGNED NOT NULL,"
         "period_start_date DATE DEFAULT 0,"
         "period_end_date DATE DEFAULT 0,"
         "period_start_time TIME DEFAULT 0,"
         "period_end_time TIME DEFAULT 0,"
         "week_day INT UNSIGNED DEFAULT 0,"
         "info CHAR(50) DEFAULT NULL,"
         STAMP ","
         "PRIMARY KEY (id_goods, id_shop, id_group, priority),"
         "INDEX (data_update),"
         "CONSTRAINT fc_p_id_goods FOREIGN KEY (id_goods) REFERENCES goods (id),"
         "CONSTRAINT fc_p_id_group FOREIGN KEY (id_group) REFERENCES group_shop (id))" ZUV_TABLE_CHARSET},
        {"type_action",
         "CREATE TABLE IF NOT EXISTS type_action ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "name CHAR(50) NOT NULL,"
         STAMP ","
         "PRIMARY KEY (id),"
         "UNIQUE (name))" ZUV_TABLE_CHARSET},
        {"action",
         "CREATE TABLE IF NOT EXISTS action ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "name CHAR(50) NOT NULL,"
         "id_type_action INT UNSIGNED NOT NULL,"
         "val INT UNSIGNED NOT NULL DEFAULT 0,"
         "val_1 INT UNSIGNED NOT NULL DEFAULT 0,"
         "val_2 INT UNSIGNED NOT NULL DEFAULT 0,"
         "datetime_start DATETIME DEFAULT 0,"
         "datetime_end DATETIME DEFAULT 0,"
         "week_day CHAR(28),"
         STAMP ","
         "PRIMARY KEY (id),"
         "UNIQUE (name),"
         "CONSTRAINT fc_a_id_type_action FOREIGN KEY (id_type_action) REFERENCES type_action (id))" ZUV_TABLE_CHARSET},
        {"goods_shop",
         "CREATE TABLE IF NOT EXISTS goods_shop ("
         "id_shop INT UNSIGNED NOT NULL,"
         "id_goods INT UNSIGNED NOT NULL,"
         "count_showroom INT NOT NULL DEFAULT 0,"
         "count_syllable INT NOT NULL DEFAULT 0,"
         "id_action INT UNSIGNED NOT NULL DEFAULT 1,"
         STAMP ","
         "PRIMARY KEY (id_shop, id_goods),"
         "INDEX (data_update),"
         "CONSTRAINT fc_gs_id_shop FOREIGN KEY (id_shop) REFERENCES shops (id),"
         "CONSTRAINT fc_gs_id_action FOREIGN KEY (id_action) REFERENCES action (id),"
         "CONSTRAINT fc_gs_id_goods FOREIGN KEY (id_goods) REFERENCES goods (id))" ZUV_TABLE_CHARSET},
        {"clients",
         "CREATE TABLE IF NOT EXISTS clients ("
         "id INT UNSIGNED NOT NULL,"
         "id_procent INT UNSIGNED NOT NULL DEFAULT 1,"
         "bonus_summ INT NOT NULL DEFAULT 0,"
         "summ INT NOT NULL DEFAULT 0,"
         "bonus_discount BOOL NOT NULL DEFAULT 0,"
         "fiksed BOOL NOT NULL DEFAULT 0,"
         "group_shop INT UNSIGNED NOT NULL DEFAULT 0,"
         "name CHAR(150) DEFAULT NULL,"
         "telephone CHAR(50) DEFAULT NULL,"
         "email CHAR(100) DEFAULT NULL,"
         "birthday DATE DEFAULT 0,"
         "block BOOL NOT NULL DEFAULT 0,"
         "info CHAR(50) DEFAULT NULL,"
         "send BOOL NOT NULL DEFAULT 0,"
         STAMP ","
         "PRIMARY KEY (id),"
         "INDEX (data_update),"
         "CONSTRAINT fc_c_id_procent FOREIGN KEY (id_procent) REFERENCES procent (id),"
         "CONSTRAINT fc_c_bonus_discount FOREIGN KEY (bonus_discount) REFERENCES discbonus (id),"
         "CONSTRAINT fc_c_fiksed FOREIGN KEY (fiksed) REFERENCES yesno (id),"
         "CONSTRAINT fc_c_group_shop FOREIGN KEY (group_shop) REFERENCES group_shop (id),"
         "CONSTRAINT fc_c_block FOREIGN KEY (block) REFERENCES yesno (id))" ZUV_TABLE_CHARSET},
        // the journal tables, described once for both programs
        {"z_zvit", shifts.constData()},
        {"cheks", journal.constData()},
        {"invoice",
         "CREATE TABLE IF NOT EXISTS invoice ("
         "id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
         "id_user_with INT UNSIGNED,"
         "id_user_to INT UNSIGNED,"
         "id_shop_with INT UNSIGNED,"
         "id_shop_to INT UNSIGNED,"
         "id_kass_with INT UNSIGNED DEFAULT 0,"
         "id_kass_to INT UNSIGNED DEFAULT 0,"
         "is_cash_goods BOOL,"
         "cash_send INT UNSIGNED,"
         "cash_accept INT UNSIGNED,"
         "msg_with CHAR(250),"
         "msg_to CHAR(250),"
         "data_time_open DATETIME,"
         "data_time_close DATETIME,"
         "PRIMARY KEY (id),"
         "CONSTRAINT fc_inv_id_shop_with FOREIGN KEY (id_shop_with) REFERENCES shops (id),"
         "CONSTRAINT fc_inv_id_shop_to FOREIGN KEY (id_shop_to) REFERENCES shops (id))" ZUV_TABLE_CHARSET},
        {"transactions_goods",
         "CREATE TABLE IF NOT EXISTS transactions_goods ("
         "id_invoice INT UNSIGNED,"
         "id_good INT UNSIGNED,"
         "count_send INT UNSIGNED,"
         "count_accept INT UNSIGNED,"
         "result BOOL DEFAULT NULL,"
         "PRIMARY KEY (id_invoice, id_good),"
         "CONSTRAINT fc_trg_id_good FOREIGN KEY (id_good) REFERENCES goods (id),"
         "CONSTRAINT fc_trg_id_invoice FOREIGN KEY (id_invoice) REFERENCES invoice (id))" ZUV_TABLE_CHARSET},
        {"cd_cheks",
         "CREATE TABLE IF NOT EXISTS cd_cheks ("
         "id_shop INT UNSIGNED,"
         "id_kass INT UNSIGNED,"
         "id_good INT UNSIGNED,"
         "count INT UNSIGNED,"
         "dat DATE,"
         "dat_close DATE DEFAULT 0,"
         "count_close INT UNSIGNED DEFAULT 0,"
         "PRIMARY KEY (id_shop, id_good, dat),"
         "CONSTRAINT fc_cdc_id_shop FOREIGN KEY (id_shop) REFERENCES shops (id),"
         "CONSTRAINT fc_cdc_id_kass FOREIGN KEY (id_kass) REFERENCES kassa (id),"
         "CONSTRAINT fc_cdc_id_good FOREIGN KEY (id_good) REFERENCES goods (id))" ZUV_TABLE_CHARSET},
        // the writers' own rows; a writer makes its table too where an older
        // database lacks it
        {"bonus_writeoff", WriteMarks::createStatement(WriteMarks::BonusWriteOff)},
        {"write_token", WriteMarks::createStatement(WriteMarks::WriteToken)},
    };
    // Callers get a reference to the one static vector, never a copy, so it is never rebuilt; the
    // z_zvit and cheks entries point into the static byte arrays above and stay valid as long as
    // the list does.
    return list;
}

namespace {

// The seed words come from the translation with the SQL quotes of their
// source texts; they are bound, so the quoting is taken off again.
QString seedWord(const char *source)
{
    // The translation context is QTableBase; with no translation loaded, translate gives back the
    // source text, quotes included, so the stripping below applies either way.
    QString s = QCoreApplication::translate("QTableBase", source);
    // Only a text of at least two characters wrapped in single quotes is unwrapped, and doubled
    // quotes inside become single: "'a''b'" gives a'b. A lone "'" or an unquoted text comes back
    // unchanged.
    if (s.size() >= 2 && s.startsWith('\'') && s.endsWith('\''))
        s = s.mid(1, s.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    // The result is bound as a value by the seed statements, so no SQL quoting is left in it.
    return s;
}

} // namespace

// Unlike tables(), a fresh vector on each call: seedWord runs then, so the bound words follow the
// translator installed at the moment of seeding. Reference rows go in before rows that point at
// them, type_action before action. INSERT IGNORE skips a row whose key or UNIQUE name already
// exists, so seeding an already seeded database adds nothing and keeps any values changed since.
std::vector<SeedRows> seedRows()
{
    // Entries with literal words carry empty value lists and are sent as written; only yesno,
    // discbonus and type_goods bind translated words. Statements without a column list, such as
    // group_shop, tax and yesno, must give a value for every column in table order, so NOW() lands
    // in data_update; a column added to one of those tables makes its seed statement fail until
    // the values are extended.
    return {
        {"rules_goods",
         "INSERT IGNORE INTO rules_goods (id,name) VALUES(1,'Без правил'),(2,'С.Ваговий'),"
         "(3,'С.Ваговий Люкс'),(4,'Списання')",
         {}},
        {"type_device",
         "INSERT IGNORE INTO type_device (id,name) VALUES(1,'ПК'),(2,'РРО'),(3,'Камера'),"
         "(4,'Відеосервер'),(5,'NAS-PC')",
         {}},
        {"day_update",
         "INSERT IGNORE INTO day_update (id,name) VALUES(1,'Понеділок'),(2,'Вівторок'),(3,'Середа'),"
         "(4,'Четвер'),(5,'П''ятниця'),(6,'Субота'),(7,'Неділя')",
         {}},
        {"type_check",
         "INSERT IGNORE INTO type_check(id,name) VALUES(1,'Продаж товару'),(2,'Знижка'),(3,'Оплата'),"
         "(4,'Службове внесення'),(5,'Службова видача'),(6,'Повернення товару'),(7,'Прийом товару'),"
         "(8,'Переміщення'),(9,'Передача'),(10,'Z-Звіт')",
         {}},
        {"group_shop", "INSERT IGNORE INTO group_shop VALUES(1,'default',NOW())", {}},
        {"group_goods", "INSERT IGNORE INTO group_goods VALUES(1,'default',NOW())", {}},
        {"tax",
         "INSERT IGNORE INTO tax VALUES(1,'ПДВ А',2000,'ДОД А',0,NOW()),(2,'ПДВ Б',2000,'ДОД Б',500,NOW()),"
         "(3,'ПДВ В',700,'ДОД В',0,NOW()),(4,'ПДВ Г',0,'ДОД Г',0,NOW()),(5,'ПДВ Д',0,'ДОД Д',0,NOW())",
         {}},
        {"yesno", "INSERT IGNORE INTO yesno VALUES(0,?),(1,?)", {seedWord("'Ні'"), seedWord("'Так'")}},
        {"discbonus", "INSERT IGNORE INTO discbonus VALUES(0,?),(1,?)",
         {seedWord("'Знижка'"), seedWord("'Бонус'")}},
        {"type_goods", "INSERT IGNORE INTO type_goods VALUES(0,?),(1,?)",
         {seedWord("'Ваговий'"), seedWord("'Штучний'")}},
        {"type_action", "INSERT IGNORE INTO type_action(id,name) VALUES(1,'Без акції'),(2,'Знижка %')", {}},
        {"action",
         "INSERT IGNORE INTO action(id,id_type_action,name,datetime_start,datetime_end) "
         "VALUES(1,1,'Без акції',0,0)",
         {}},
    };
}

// Runs every seed statement in seedRows order and stops at the first failure; rows from statements
// already run are not undone here. error may be null, and is written only on failure.
bool seed(const QSqlDatabase &db, QString *error)
{
    // One QSqlQuery on db serves every statement; each exec replaces the previous one, so
    // lastError() below belongs to the failing statement.
    QSqlQuery q(db);
    for (const SeedRows &r : seedRows()) {
        // Statements without placeholders come with empty value lists; the three two-placeholder
        // ones bind their two translated words in order.
        if (!SqlRun::exec(q, r.sql, r.values)) {
            // The message names the failing table before the driver's text, e.g. "tax: " followed
            // by the server error.
            if (error)
                *error = QLatin1String(r.table) + QStringLiteral(": ") + q.lastError().text();
            // Later statements are not tried, so the tables after the failing one stay unseeded.
            return false;
        }
    }
    // Reached only when every statement succeeded; *error is then left untouched.
    return true;
}

// Gives back the name as spelled in the list when name matches one exactly, else a null QString.
// The match is case-sensitive and linear over the list: "goods" is found, "Goods" is not.
QString tableName(const QString &name)
{
    for (const Table &t : tables()) {
        if (name == QLatin1String(t.name))
            return QString::fromLatin1(t.name);
    }
    // An empty or null name also ends here, since no list entry has an empty name.
    return QString();
}

// Every listed table name in list order, less users, bonus_writeoff and write_token; the journal
// tables z_zvit and cheks are included, and a table added to tables() joins this list unless it is
// excluded here too.
QStringList trackedTables()
{
    QStringList names;
    // qstrcmp compares the C strings by content, so the match does not depend on where each name
    // is stored.
    for (const Table &t : tables()) {
        // Bonus write-offs and posting marks: no window of the office shows them.
        if (qstrcmp(t.name, "users") != 0 && qstrcmp(t.name, "bonus_writeoff") != 0
            && qstrcmp(t.name, "write_token") != 0)
            names << QString::fromLatin1(t.name);
    }
    return names;
}

} // namespace GlobalSchema
