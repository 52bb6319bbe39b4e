/*
 * Reads a text column's declared length from INFORMATION_SCHEMA and turns it into a QLineEdit
 * limit. columnMaxChars answers INT_MAX for a failed query and for a missing row, and
 * limitToColumn takes INT_MAX to mean "leave the edit as it is", so a lookup that goes wrong never
 * shortens what can be typed.
 */
#include "dbcolumns.h"

#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <climits>

#include "qmessevent.h"
#include "qsqlrun.h"

int columnMaxChars(QSqlDatabase *db, QObject *receiver, const QString &table, const QString &column)
{
    // Only the current database: another schema on the server may hold a
    // table of the same name.
    QSqlQuery qr(db ? *db : QSqlDatabase());
    const QString sql = QStringLiteral("select CHARACTER_MAXIMUM_LENGTH from INFORMATION_SCHEMA.COLUMNS"
                                       " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND COLUMN_NAME = ?");
    if (!SqlRun::exec(qr, sql, {table, column})) {
        ZUV_POST(receiver, MSG_WARNING,
                 QStringLiteral("Помилка при запиті отримання максимального розміру поля") + " " + column + " "
                     + QStringLiteral("в таблиці") + " " + table + ".\n"
                     + SqlRun::errorText(SqlRun::Form::TitledBox, sql, qr.lastError()));
        return INT_MAX;
    }
    // No row means the table or column is not in the current database; it gives the same INT_MAX
    // as a failed query, with only a debug message.
    if (!qr.next()) {
        ZUV_POST(receiver, MSG_DEBUG, "QTab::GetMaxChar not found data");
        return INT_MAX;
    }
    const qulonglong length = qr.value(0).toULongLong();
    // Long text columns (up to 4 GiB) must not wrap into a negative limit.
    return length > qulonglong(INT_MAX) ? INT_MAX : int(length);
}

void limitToColumn(QLineEdit *edit, QSqlDatabase *db, QObject *receiver, const QString &table,
                   const QString &column, int reserved)
{
    const int width = columnMaxChars(db, receiver, table, column);
    if (edit && width != INT_MAX)
        edit->setMaxLength(qMax(0, width - qMax(0, reserved)));
}
