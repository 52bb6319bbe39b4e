#pragma once
// Length limits of text columns, read from the server's own description.
#include <QString>

class QObject;
class QSqlDatabase;

// Maximum characters of `table`.`column` in the connection's database;
// INT_MAX when unknown (a warning is posted to receiver when the lookup fails).
int columnMaxChars(QSqlDatabase *db, QObject *receiver, const QString &table, const QString &column);
