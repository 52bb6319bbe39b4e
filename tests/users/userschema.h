#pragma once
// The user and permission tables (with the shops they refer to) as the
// global schema lays them out, for tests that must not need the whole schema.
#include <QString>

#include "testsupport.h"

namespace userstest {

inline const char *userTablesSql()
{
    return "CREATE TABLE IF NOT EXISTS day_update (id INT UNSIGNED NOT NULL AUTO_INCREMENT, name CHAR(150),"
           " data_update TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,"
           " PRIMARY KEY (id), UNIQUE (name));\n"
           "CREATE TABLE IF NOT EXISTS group_shop (id INT UNSIGNED NOT NULL AUTO_INCREMENT, name CHAR(50),"
           " data_update TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,"
           " PRIMARY KEY (id), UNIQUE (name));\n"
           "CREATE TABLE IF NOT EXISTS shops (id INT UNSIGNED NOT NULL AUTO_INCREMENT, address CHAR(150),"
           " name CHAR(32), group_shop INT UNSIGNED, day_update INT UNSIGNED, one_str_title CHAR(50),"
           " two_str_title CHAR(50), three_str_title CHAR(50), four_str_title CHAR(50), one_str_bottom CHAR(50),"
           " two_str_bottom CHAR(50), network_shop CHAR(15), sum_cash INT NOT NULL DEFAULT 0,"
           " count_day_cycle INT, block BOOL, info_block CHAR(150),"
           " data_update TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,"
           " PRIMARY KEY (id), UNIQUE (address), UNIQUE (network_shop),"
           " CONSTRAINT fc_sh_day_update FOREIGN KEY (day_update) REFERENCES day_update (id),"
           " CONSTRAINT fc_sh_group_shop FOREIGN KEY (group_shop) REFERENCES group_shop (id));\n"
           "CREATE TABLE IF NOT EXISTS group_premission (id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
           " name CHAR(50) NOT NULL,"
           " data_update TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,"
           " PRIMARY KEY (id), UNIQUE (name));\n"
           "CREATE TABLE IF NOT EXISTS lst_group (id_g_prem INT UNSIGNED NOT NULL, id_group INT UNSIGNED NOT NULL,"
           " PRIMARY KEY (id_g_prem, id_group),"
           " CONSTRAINT fc_lg_id_g_prem FOREIGN KEY (id_g_prem) REFERENCES group_premission (id),"
           " CONSTRAINT fc_lg_id_group FOREIGN KEY (id_group) REFERENCES group_shop (id));\n"
           "CREATE TABLE IF NOT EXISTS lst_shops_transmit (id_g_prem INT UNSIGNED NOT NULL,"
           " id_shop INT UNSIGNED NOT NULL, PRIMARY KEY (id_g_prem, id_shop),"
           " CONSTRAINT fc_lst_id_g_prem FOREIGN KEY (id_g_prem) REFERENCES group_premission (id),"
           " CONSTRAINT fc_lst_id_shop FOREIGN KEY (id_shop) REFERENCES shops (id));\n"
           "CREATE TABLE IF NOT EXISTS lst_permis (id_g_prem INT UNSIGNED NOT NULL, id_prem INT UNSIGNED NOT NULL,"
           " permission INT UNSIGNED NOT NULL DEFAULT 0, PRIMARY KEY (id_g_prem, id_prem),"
           " CONSTRAINT fc_lp_id_g_prem FOREIGN KEY (id_g_prem) REFERENCES group_premission (id));\n"
           "CREATE TABLE IF NOT EXISTS users (id INT UNSIGNED NOT NULL AUTO_INCREMENT, login CHAR(20) NOT NULL,"
           " pass CHAR(32) NOT NULL, key_prem CHAR(10) NOT NULL, name CHAR(50) NOT NULL, surname CHAR(50) NOT NULL,"
           " surname2 CHAR(50) DEFAULT NULL, telephone CHAR(10) DEFAULT NULL, id_g_prem INT UNSIGNED NOT NULL,"
           " id_group INT UNSIGNED NOT NULL DEFAULT 1, id_shop INT UNSIGNED DEFAULT 0,"
           " data_update TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,"
           " PRIMARY KEY (id), UNIQUE (login), UNIQUE (pass), UNIQUE (key_prem),"
           " CONSTRAINT fc_u_id_g_prem FOREIGN KEY (id_g_prem) REFERENCES group_premission (id))";
}

inline bool createUserTables(zuvtest::TestDatabase &db)
{
    return db.exec(userTablesSql());
}

} // namespace userstest
