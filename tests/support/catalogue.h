/*
 * Holds two SQL scripts, each returned as one QString: catalogueSql fills the global tables with a
 * catalogue whose rows refer to each other by id, and localJunkSql adds rows to the local copy
 * tables. Each script is a run of INSERT statements ended by semicolons, the last without one.
 * Several inserts give no column list, so their values follow the table's own column order.
 */
#pragma once
// A small global catalogue with the awkward values a copy must carry
// unchanged: quotes and backslashes in names, NULLs, negative numbers, zero
// dates, barcodes with leading zeros or letters, several price layers.
// Cash desk 7 stands in shop 1 of shop group 2.
#include <QString>

namespace synctest {

// The rows cross-link by id. Goods 4 is in shop 2 only, and goods 5 is in no shop. Goods 1 has
// prices for groups 1, 2 and 3 at shop 0 and one more for group 2 at shop 1. Client 2500000000
// holds a negative bonus sum, and client 2500000001 has a zero birthday. These are the cases a
// copy must keep row by row.
inline QString catalogueSql()
{
    // fromUtf8 keeps the Cyrillic text as written. Inside the raw string, a doubled single quote
    // is one quote in SQL. A doubled backslash reaches the server as two characters, which MySQL
    // string syntax reads as one backslash. So 'Маг\\1' is stored with a single backslash in it.
    return QString::fromUtf8(R"SQL(
INSERT INTO group_shop(id,name) VALUES (1,'default'),(2,'Південь'),(3,'Північ');
INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) VALUES (1,'вул. О''Брайена, 1','Маг\\1',2,7,0),(2,'вул. Друга, 2','M2',3,-1,1),(3,'Склад',NULL,NULL,NULL,NULL);
INSERT INTO kassa(id,id_shop,advertising_str,block) VALUES (7,1,'Каса 7',0),(8,2,'Каса 8',0);
INSERT INTO group_premission(id,name) VALUES (1,'developer'),(2,'касир ''О''');
INSERT INTO lst_group VALUES (1,1),(1,2),(2,2);
INSERT INTO lst_shops_transmit VALUES (1,1),(2,2);
INSERT INTO lst_permis VALUES (1,1,1),(1,2,2),(2,1,0);
INSERT INTO users(id,login,pass,key_prem,name,surname,surname2,telephone,id_g_prem,id_group,id_shop) VALUES (1,'admin','21232f297a57a5a743894a0e4a801fc3','0000000001','Адмін','Адмінович',NULL,NULL,1,1,NULL),(2,'kasir','Sekret-Pass-77','KEYSECRET1','Ольга','О''Ніл','Петрівна','0501234567',2,2,1);
INSERT INTO rules_goods VALUES (1,'Без правил'),(2,'С.Ваговий'),(3,NULL);
INSERT INTO group_goods(id,name) VALUES (1,'default'),(2,'Молоко');
INSERT INTO goods(id,name,name_short,price_in,price,type,group_g,tax,paym_bonus,bonus_disk,id_rules_goods,block) VALUES (1,'Молоко "Ферма" 2,5%','Молоко',1000,2599,1,2,1,1,1,1,0),(2,'Сир\\кисломолочний ''Сонечко''','Сир',NULL,5000,0,2,1,NULL,0,NULL,0),(3,'Хліб','Хліб',800,1500,1,1,2,0,0,2,1),(4,'Чужий товар','Чужий',1,2,1,1,1,1,0,1,0),(5,'Не в магазині','Ні',1,2,1,1,1,1,0,1,0);
INSERT INTO goods_shop(id_shop,id_goods,id_action) VALUES (1,1,1),(1,2,2),(1,3,3),(2,4,1),(2,1,2);
INSERT INTO prices(id_goods,id_shop,id_group,priority,price_in,price) VALUES (1,0,1,0,0,2500),(1,0,2,0,0,2400),(1,1,2,0,10,2300),(1,0,3,0,0,2200),(2,0,1,3,0,4900),(4,2,3,0,0,1);
INSERT INTO dk_shc(id_goods,shtrihcod) VALUES (1,'4820000000011'),(1,'0000000000017'),(2,'ABC-12'),(4,'4820000000042');
INSERT INTO type_action(id,name) VALUES (1,'Без акції'),(2,'Знижка %');
INSERT INTO action(id,name,id_type_action,val,val_1,val_2,datetime_start,datetime_end,week_day) VALUES (1,'Без акції',1,0,0,0,0,0,NULL),(2,'Знижка ''10'' \\ вихідні',2,1000,0,0,'2024-01-01 08:00:00','2024-12-31 20:00:00','Mon,Tue,'),(3,'Вихідні',2,500,1,2,0,0,'Sat,Sun,');
INSERT INTO slujb_op(id,plus_minus,name) VALUES (1,1,'Внесення'),(2,0,'Інкасація'),(3,NULL,NULL);
INSERT INTO day_update(id,name) VALUES (1,'Понеділок'),(7,'Неділя');
INSERT INTO tax(id,name,pdv_proc,dod_name,dod_proc) VALUES (1,'ПДВ А',2000,'',0),(2,'ПДВ Б',700,'Акциз',500),(5,'ПДВ Д',NULL,NULL,NULL);
INSERT INTO type_check(id,name) VALUES (1,'Продаж'),(10,'Z звіт');
INSERT INTO procent(id,name,discount,block) VALUES (1,'Базовий',0,0),(2,'Срібний',500,0),(3,'Old',NULL,NULL);
INSERT INTO clients(id,id_procent,bonus_summ,bonus_discount,fiksed,block,birthday,group_shop) VALUES (2500000000,2,-1500,1,0,0,'1990-05-17',1),(2500000001,1,0,0,1,1,0,1),(2500000002,3,100,0,0,0,NULL,1)
)SQL");
}

// Rows in every local copy table that the global database does not hold.
inline QString localJunkSql()
{
    // Each row uses 9999 as its id or first key, a value no catalogue row has. So any such row
    // found after a copy comes from this script, not from the global database. The users row
    // points at permission group 9, which the catalogue also lacks.
    return QString::fromUtf8(R"SQL(
INSERT INTO users(id,login,pass,key_prem,name,surname,surname2,id_g_prem) VALUES (9999,'junk','junk','junk','j','j','j',9);
INSERT INTO group_premission(id,name) VALUES (9999,'junk');
INSERT INTO lst_group VALUES (9999,1);
INSERT INTO lst_shops_transmit VALUES (9999,1);
INSERT INTO lst_permis VALUES (9999,1,1);
INSERT INTO fgroup_shop(id,name) VALUES (9999,'junk');
INSERT INTO fshops(id,address) VALUES (9999,'junk');
INSERT INTO frules_goods VALUES (9999,'junk');
INSERT INTO fgroup_goods(id,name) VALUES (9999,'junk');
INSERT INTO fgoods(id,name,price) VALUES (9999,'junk',1);
INSERT INTO fprices(id_goods,priority,price_in,price) VALUES (9999,0,1,1);
INSERT INTO fdk_shc VALUES (9999,'9999');
INSERT INTO ftype_action VALUES (9999,'junk');
INSERT INTO faction(id,name,id_type_action) VALUES (9999,'junk',1);
INSERT INTO fslujb_op(id,name,plus_minus) VALUES (9999,'junk',1);
INSERT INTO fday_update(id,name) VALUES (9999,'junk');
INSERT INTO ftax(id,name) VALUES (9999,'junk');
INSERT INTO ftype_check VALUES (9999,'junk');
INSERT INTO fprocent(id,discount,block) VALUES (9999,1,0);
INSERT INTO fclients(id) VALUES (9999)
)SQL");
}

} // namespace synctest
