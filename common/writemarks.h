#pragma once
// Tables of the global database in which a writer leaves a row of its own so
// that a lost COMMIT answer can be settled: a posting's mark (write_token)
// and a receipt's bonus write-off (bonus_writeoff). The schema creator makes
// them with the rest; a writer that meets a database of an older schema makes
// the one it needs itself, from the same text, the first time it needs it.
#include <QSqlError>
#include <QString>

#include "dbcharset.h"

namespace WriteMarks {

enum Table { WriteToken, BonusWriteOff };

inline const char *tableName(Table t) { return t == WriteToken ? "write_token" : "bonus_writeoff"; }

// "CREATE TABLE IF NOT EXISTS ..." of the table.
inline const char *createStatement(Table t)
{
    switch (t) {
    case WriteToken:
        // A posting's own mark: the id its INSERT got.
        return "CREATE TABLE IF NOT EXISTS write_token (id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,"
               "PRIMARY KEY (id))" ZUV_TABLE_CHARSET;
    case BonusWriteOff:
        // A card's bonus written off on the server for one receipt of a
        // till, keyed by the shop the receipt was sold in, in the
        // transaction that lowers the card's balance: whoever finds the row
        // there (the till after an unanswered COMMIT, the upload) knows the
        // bonus is off and never takes it off again. by_upload: 0 written
        // off at the sale, 1 by the journal's upload.
        return "CREATE TABLE IF NOT EXISTS bonus_writeoff ("
               "id_shop INT UNSIGNED NOT NULL,"
               "id_kass INT UNSIGNED NOT NULL,"
               "id_chek INT UNSIGNED NOT NULL,"
               "id_client INT UNSIGNED NOT NULL,"
               "bonus INT NOT NULL,"
               "data_time DATETIME NOT NULL,"
               "by_upload BOOL NOT NULL DEFAULT 0,"
               "PRIMARY KEY (id_shop, id_kass, id_chek))" ZUV_TABLE_CHARSET;
    }
    return "";
}

// Whether e is the server's answer that it has no table t.
inline bool isMissing(const QSqlError &e, Table t)
{
    return e.nativeErrorCode() == QLatin1String("1146") && e.databaseText().contains(QLatin1String(tableName(t)));
}

} // namespace WriteMarks
