#pragma once
// Full Unicode (utf8mb4) for both schemas and every connection.
#include <QString>

class QSqlDatabase;

// Table option every CREATE TABLE of both schemas carries, so that a
// database whose default is latin1 (MariaDB's own default) still gets tables
// that hold any character.
#define ZUV_TABLE_CHARSET " DEFAULT CHARSET=utf8mb4"

namespace DbCharset {

// Sets the character set of an open MySQL/MariaDB connection to utf8mb4.
// Qt's driver picks 3-byte "utf8" because MariaDB's client library reports
// its own version, not the server's; other drivers are left alone. On
// failure returns false and puts the failure in words into *error (the
// server's text goes to the log).
bool useUtf8mb4(QSqlDatabase &db, QString *error = nullptr);

// db.open() followed by useUtf8mb4; a connection whose character set cannot
// be set is closed again. *error gets the reason of a failure in words.
bool open(QSqlDatabase &db, QString *error = nullptr);

} // namespace DbCharset
