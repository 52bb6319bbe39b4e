#include "qupdatebd.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "dbcharset.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "tab_table/globalschema.h"

const QString QUpdateBD::m_NameTable = QStringLiteral("updat");

namespace {

// A message of a failed statement under its own head: the failure in words
// (the server's text goes to the log).
QString failed(const QString &head, const QString &statement, const QSqlQuery &query)
{
    return head + QLatin1Char('\n') + SqlRun::errorText(SqlRun::Form::TitledBox, statement, query.lastError());
}

} // namespace

QUpdateBD::QUpdateBD(QObject *parent)
    : QObject(parent)
{
    ZUV_POST(parent, MSG_DEBUG, QStringLiteral("In constructor QUpdateBD"));
}

bool QUpdateBD::create(QString dbName, QSqlDatabase &db, QObject *receiver)
{
    ZUV_POST(receiver, MSG_DEBUG, QStringLiteral("In QUpdateBD::create"));
    QSqlQuery query(db);
    const QString create = "CREATE TABLE IF NOT EXISTS " + m_NameTable
                           + "(name CHAR(50), updat DATETIME NOT NULL DEFAULT 0, PRIMARY KEY (name))" ZUV_TABLE_CHARSET;
    if (!query.exec(create)) {
        ZUV_POST(receiver, MSG_WARNING, failed(tr("Помилка створення таблиці") + " " + m_NameTable + ".", create, query));
        return false;
    }

    const QString count = "SELECT COUNT(*) FROM " + m_NameTable;
    if (!query.exec(count)) {
        ZUV_POST(receiver, MSG_WARNING, SqlRun::errorText(SqlRun::Form::TrackingCount, count, query.lastError()));
        return false;
    }
    if (!query.next()) {
        ZUV_POST(receiver, MSG_WARNING, tr("Сервер не повернув кількості рядків таблиці %1.").arg(m_NameTable));
    } else if (query.value(0).toLongLong() > 0) {
        return true; // filled before: keep every stamp
    }

    // Only tables of the schema get a row: the names come from its own list,
    // the database name is bound.
    const QStringList names = GlobalSchema::trackedTables();
    const QString insert = "INSERT INTO " + m_NameTable
                           + "(name) (SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA=?"
                             " AND TABLE_NAME IN ('" + names.join("','") + "'))";
    const QString stamp = "UPDATE " + m_NameTable + " SET updat=NOW()";
    const bool inserted = SqlRun::exec(query, insert, {dbName});
    if (!inserted || !query.exec(stamp)) {
        ZUV_POST(receiver, MSG_WARNING,
                 failed(tr("Помилка ініціалізації таблиці") + " " + m_NameTable + ".", inserted ? stamp : insert,
                        query));
        return false;
    }
    return true;
}

bool QUpdateBD::create_tmp(QSqlDatabase &db, QObject *receiver)
{
    ZUV_POST(receiver, MSG_DEBUG, QStringLiteral("In QUpdateBD::create_tmp."));
    QSqlQuery query(db);
    const QString read = "SELECT name FROM " + m_NameTable + " LIMIT 1";
    if (!SqlRun::exec(query, read)) {
        // Only the server's word that there is no such table asks for the
        // tables; a lost or refused connection is told as what it is.
        const QSqlError e = query.lastError();
        if (e.nativeErrorCode() == QLatin1String("1146")) {
            ZUV_POST(receiver, MSG_WARNING,
                     failed(tr("Створіть таблиці та перезапустіть програму.Не знайдено таблицю") + " " + m_NameTable
                                + ".",
                            read, query));
            return false;
        }
        // The words send the administrator to the log: the statement and the
        // server's own text go there (a lost or refused one went already).
        if (!SqlRun::inWords(e))
            SqlRun::logFailure(read, e);
        if (SqlRun::isConnectionLost(e))
            ZUV_POST(receiver, MSG_WARNING,
                     tr("Зв'язок із сервером втрачено: таблицю змін %1 не прочитано.").arg(m_NameTable) + " "
                         + SqlRun::failureText(query));
        else
            ZUV_POST(receiver, MSG_WARNING,
                     tr("Таблицю змін %1 не прочитано.").arg(m_NameTable) + " " + SqlRun::failureText(query));
        return false;
    }
    // The session's own copy: made once, and a name added once however often
    // this runs again, so a write here that went unanswered is settled by
    // running it again.
    const QString create = "CREATE TEMPORARY TABLE IF NOT EXISTS " + m_NameTable
                           + "_tmp(name CHAR(50), updat DATETIME NOT NULL DEFAULT 0, PRIMARY KEY (name))"
                             ZUV_TABLE_CHARSET;
    if (!SqlRun::exec(query, create)) {
        ZUV_POST(receiver, MSG_WARNING,
                 failed(tr("Помилка створення таблиці") + " " + m_NameTable + "_tmp.", create, query));
        return false;
    }
    const QString fill = "INSERT IGNORE INTO " + m_NameTable + "_tmp(name) (SELECT name FROM " + m_NameTable + ")";
    if (!SqlRun::exec(query, fill)) {
        ZUV_POST(receiver, MSG_WARNING,
                 failed(tr("Помилка ініціалізації таблиці") + " " + m_NameTable + "_tmp.", fill, query));
        return false;
    }
    return true;
}

bool QUpdateBD::update(QString table, QSqlDatabase &db, QObject *receiver)
{
    ZUV_POST(receiver, MSG_DEBUG, QStringLiteral("In QUpdateBD::update"));
    if (!create_tmp(db, receiver))
        return false;
    QSqlQuery query(db);
    const SqlStatement stamp = stampStatement(table);
    if (!SqlRun::exec(query, stamp)) {
        ZUV_POST(receiver, MSG_WARNING,
                 failed(tr("Помилка оновлення запису в таблиці") + " " + m_NameTable + ".", stamp.text, query));
        return false;
    }
    return true;
}

SqlStatement QUpdateBD::stampStatement(const QString &table, bool addRow)
{
    const QString later = QStringLiteral("updat=GREATEST(NOW(),updat + INTERVAL 1 SECOND)");
    if (addRow)
        return {"INSERT INTO " + m_NameTable + "(name,updat) VALUES(?,NOW()) ON DUPLICATE KEY UPDATE " + later, {table}};
    return {"UPDATE " + m_NameTable + " SET " + later + " WHERE name=?", {table}};
}

bool QUpdateBD::isUpdate(QString table, QSqlDatabase &db, QObject *receiver)
{
    ZUV_POST(receiver, MSG_DEBUG, QStringLiteral("In QUpdateBD::isUpdate"));
    if (!create_tmp(db, receiver))
        return true;
    QSqlQuery query(db);

    // Whether the table can be read at all; only a schema table's own name
    // goes into the statement. Any other name has no stamp of the schema.
    const QString known = GlobalSchema::tableName(table);
    if (!known.isEmpty()) {
        const QString probe = "SELECT * FROM " + known + " LIMIT 1";
        if (!query.exec(probe)) {
            ZUV_POST(receiver, MSG_WARNING, SqlRun::errorText(SqlRun::Form::Tracking, probe, query.lastError()));
            return true;
        }
    }

    const QString tmp = m_NameTable + "_tmp";
    const QString changed = "SELECT * FROM " + tmp + " JOIN " + m_NameTable + " ON " + tmp + ".name=" + m_NameTable
                            + ".name WHERE " + tmp + ".name=? AND " + tmp + ".updat<" + m_NameTable + ".updat";
    if (!SqlRun::exec(query, changed, {table})) {
        ZUV_POST(receiver, MSG_WARNING, failed(tr("Помилка запиту на здійснене оновленя таблиці."), changed, query));
        return true;
    }
    return query.next();
}

bool QUpdateBD::reRead(QString table, QSqlDatabase &db, QObject *receiver)
{
    ZUV_POST(receiver, MSG_DEBUG, QStringLiteral("QUpdateBD::reRead"));
    if (!create_tmp(db, receiver))
        return false;
    QSqlQuery query(db);
    const QString sql = "UPDATE " + m_NameTable + "_tmp SET updat=(SELECT updat FROM " + m_NameTable
                        + " WHERE name=?) WHERE name=?";
    if (!SqlRun::exec(query, sql, {table, table})) {
        ZUV_POST(receiver, MSG_WARNING, SqlRun::errorText(SqlRun::Form::Tracking, sql, query.lastError()));
        return false;
    }
    return true;
}
