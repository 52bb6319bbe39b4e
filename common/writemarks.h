#pragma once
// Tables of the global database in which a writer leaves a row of its own so
// that a lost COMMIT answer can be settled: a write's mark (write_token)
// and a receipt's bonus write-off (bonus_writeoff). The schema creator makes
// them with the rest; a writer that meets a database of an older schema makes
// the one it needs itself, from the same text, the first time it needs it,
// and brings an older write_token up to date the same way.
#include <QByteArray>
#include <QRandomGenerator>
#include <QSqlError>
#include <QString>
#include <array>

#include "dbcharset.h"

namespace WriteMarks {

enum Table { WriteToken, BonusWriteOff };

inline const char *tableName(Table t) { return t == WriteToken ? "write_token" : "bonus_writeoff"; }

// "CREATE TABLE IF NOT EXISTS ..." of the table.
inline const char *createStatement(Table t)
{
    switch (t) {
    case WriteToken:
        // A write's own mark: a random token (newToken()) that only its
        // writer has. Never an AUTO_INCREMENT id: a cluster whose nodes
        // do not share out the increments gives two writers the same one.
        return "CREATE TABLE IF NOT EXISTS write_token (token BINARY(16) NOT NULL,"
               "PRIMARY KEY (token))" ZUV_TABLE_CHARSET;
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

// The change that brings a table t of an older schema up to date, or null
// when t has none. An older write_token kept marks by their AUTO_INCREMENT id
// alone; it gets the token beside it (its id and rows stay: an office of that
// release may still be writing there).
inline const char *upgradeStatement(Table t)
{
    return t == WriteToken ? "ALTER TABLE write_token ADD COLUMN IF NOT EXISTS token BINARY(16) NULL,"
                             "ADD UNIQUE KEY IF NOT EXISTS token (token)"
                           : nullptr;
}

// Whether e is the server's answer that table t is of an older schema than
// upgradeStatement() makes of it.
inline bool isOlder(const QSqlError &e, Table t)
{
    return t == WriteToken && e.nativeErrorCode() == QLatin1String("1054")
           && e.databaseText().contains(QLatin1String("token"));
}

// A new mark for write_token: 16 bytes of the system's cryptographic random
// source, so that no other writer, on any node, can hold the same.
inline QByteArray newToken()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), int(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), int(sizeof words));
}

} // namespace WriteMarks
