#pragma once
// Length limits of text columns, read from the server's own description.
#include <QString>

class QLineEdit;
class QObject;
class QSqlDatabase;

// Maximum characters of `table`.`column` in the connection's database;
// INT_MAX when unknown (a warning is posted to receiver when the lookup fails).
int columnMaxChars(QSqlDatabase *db, QObject *receiver, const QString &table, const QString &column);

// Gives `edit` the width of `table`.`column` as its maximum length, less
// `reserved` characters that the stored text puts in front of the typed one.
// An unknown width leaves the edit as it is.
void limitToColumn(QLineEdit *edit, QSqlDatabase *db, QObject *receiver, const QString &table,
                   const QString &column, int reserved = 0);
