// Import of a version-1 database of the same server: the tables the new
// global database can take over, copied row by row by the server itself,
// each reported with the rows the old table had and the rows the new took.
#include "qtablebase.h"

#include <QComboBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "permissions.h"
#include "qmessevent.h"
#include "qtab.h"
#include "qsqlrun.h"
#include "qquestnameoldbd.h"
#include "setting/setting.h"

namespace {

// Every message this file posts carries this place name.
const char *const kPlace = "tab_table/qtablebase";

void post(QObject *receiver, QMessEvent::ecritical level, const QString &text)
{
    QMessEvent::post(receiver, QString::fromLatin1(kPlace), text, level);
}

// A database name as an identifier: quoted, its backticks doubled.
QString quoted(const QString &name)
{
    // For example, old`db becomes `old``db`, so a backtick in a schema name cannot end the
    // identifier early. Only database names pass through here; table and column names come from
    // kCopies.
    return '`' + QString(name).replace('`', "``") + '`';
}

// What moves from an old table into a new one. The old goods' barcodes go
// to dk_shc, where the new schema keeps barcodes.
struct Copy {
    const char *table;      // new table, also the report's name
    const char *columns;    // new columns
    const char *select;     // old columns
    const char *source;     // old table
    const char *condition;  // rows of the old table that are taken
};

// Tables are copied in this order. Groups, taxes and discounts come before the shops, registers,
// goods and clients whose columns carry their ids. The shops row selects the literal 1 for
// count_day_cycle, so every imported shop gets a cycle of 1. The goods row moves the old discount
// column into bonus_disk.
const Copy kCopies[] = {
    {"group_shop", "id,name", "id,name", "group_shop", ""},
    {"group_goods", "id,name", "id,name", "group_goods", ""},
    {"tax", "id,name,pdv_proc,dod_name,dod_proc", "id,name,pdv_proc,dod_name,dod_proc", "tax", ""},
    {"procent", "id,name,discount,sum,auto,block", "id,name,discount,sum,auto,block", "procent", ""},
    {"shops",
     "id,address,name,group_shop,day_update,one_str_title,two_str_title,three_str_title,four_str_title,"
     "one_str_bottom,two_str_bottom,network_shop,count_day_cycle,block",
     "id,address,name,group_shop,day_update,one_str_title,two_str_title,three_str_title,four_str_title,"
     "one_str_bottom,two_str_bottom,network_shop,1,block",
     "shops", ""},
    {"kassa", "id,id_shop,advertising_str,cashdrive_code,block", "id,id_shop,advertising_str,cashdrive_code,block",
     "kassa", ""},
    {"goods", "id,name,name_short,price,type,group_g,tax,bonus_disk,block",
     "id,name,name_short,price,type,group_g,tax,discount,block", "goods", ""},
    {"dk_shc", "id_goods,shtrihcod", "id,strihcode", "goods", "WHERE strihcode IS NOT NULL AND strihcode<>''"},
    {"goods_shop", "id_shop,id_goods", "id_shop,id_goods", "goods_shop", ""},
    {"clients", "id,id_procent,summ,bonus_discount,fiksed,group_shop,block",
     "id,id_procent,summ,bonus_discount,fiksed,group_shop,block", "clients", ""},
};

} // namespace

// Checks the import permission, then lists every schema on the server except information_schema
// and the current database, lets the user pick one and imports it into the current database. The
// current database is the configured name when settings exist, otherwise the connection's own.
void QTableBase::importBD()
{
    if (!QTab::writeAllowed(m_user, PERM_IMPORT_DB, m_receiver))
        return;
    QSqlDatabase db = m_db ? *m_db : QSqlDatabase();
    const QString current = m_set ? m_set->dbName : db.databaseName();
    const QString sql = "SELECT SCHEMA_NAME FROM information_schema.schemata WHERE "
                        "SCHEMA_NAME<>'information_schema' AND SCHEMA_NAME<>?";
    QSqlQuery q(db);
    if (!SqlRun::exec(q, sql, {current})) {
        post(m_receiver, QMessEvent::MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
        return;
    }
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    QQuestNameOldBD dialog(names, m_tabWidget);
    // A cancelled dialog ends here, with nothing imported.
    if (dialog.exec() == 0)
        return;
    const QString old = dialog.cb->currentText();
    // Only a name the server listed reaches the statements.
    if (old.isEmpty() || !names.contains(old))
        return;
    ImportDBVer1toVer2(old, current);
    // Posted whatever the per-table reports said.
    post(m_receiver, QMessEvent::MSG_INFO, tr("Імпорт таблиць завершено"));
}

// Handles each kCopies row in turn: it counts the old rows, runs one INSERT IGNORE … SELECT on the
// server, then reads ROW_COUNT. The permission is checked again because this method is public. A
// failed insert is reported, and the loop goes on with the next table.
void QTableBase::ImportDBVer1toVer2(QString oldDatabase, QString newDatabase)
{
    if (!QTab::writeAllowed(m_user, PERM_IMPORT_DB, m_receiver))
        return;
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    for (const Copy &c : kCopies) {
        const QString table = QString::fromLatin1(c.table);
        // Counted before the insert, with the same condition, so the report compares like with
        // like. For dk_shc, only goods with a barcode are counted.
        const unsigned expected = rowcount(QString::fromLatin1(c.source), oldDatabase, QString::fromLatin1(c.condition));
        // INSERT IGNORE skips rows whose keys already exist in the new table, so a repeated import
        // reports fewer rows done.
        QString sql = "INSERT IGNORE INTO " + quoted(newDatabase) + "." + table + "(" + c.columns + ") (SELECT "
                      + c.select + " FROM " + quoted(oldDatabase) + "." + c.source;
        if (*c.condition)
            sql += QString(" ") + c.condition;
        sql += ")";
        if (!q.exec(sql))
            post(m_receiver, QMessEvent::MSG_WARNING,
                 tr("Помилка імпорту таблиці") + " " + table + "\n"
                     + SqlRun::errorText(SqlRun::Form::TitledBox, sql, q.lastError()));
        // Must directly follow the insert, because ROW_COUNT describes the connection's last
        // statement. For example, 120 old goods with 5 already present gives "записів: 120
        // виконано: 115" as a warning.
        afectrowMesResult(expected, table, true);
    }
}

unsigned int QTableBase::rowcount(QString table, QString database, QString condition)
{
    // An empty database leaves the table unqualified, so the connection's default database is
    // counted.
    const QString name = (database.isEmpty() ? QString() : quoted(database) + ".") + table;
    QString sql = "SELECT COUNT(*) FROM " + name;
    // The condition is pasted into the SQL as it is, so it must come from the caller's own fixed
    // list.
    if (!condition.isEmpty())
        sql += " " + condition;
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    if (!q.exec(sql) || !q.next()) {
        post(m_receiver, QMessEvent::MSG_WARNING,
             tr("Помилка отримання кількості записів у таблиц") + name + "\n"
                 + SqlRun::errorText(SqlRun::Form::TitledBox, sql, q.lastError()));
        return 0;
    }
    return q.value(0).toUInt();
}

// Reads SELECT ROW_COUNT() on the same connection, so the answer only means something right after
// the statement it reports on; any query in between changes it.
unsigned int QTableBase::afectrowMesResult(unsigned int expected, QString table, bool report)
{
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    const QString head = tr("В таблиці ") + table + "\n" + tr(" записів: ") + QString::number(expected)
                         + tr(" виконано: ");
    const QString sql = QStringLiteral("SELECT ROW_COUNT()");
    if (!q.exec(sql) || !q.next()) {
        post(m_receiver, QMessEvent::MSG_WARNING,
             tr("Помилка отримання кількості змінених / оновлених записів") + "\n"
                 + SqlRun::errorText(SqlRun::Form::TitledBox, sql, q.lastError()));
        // On failure the report still appears, with 0 done.
        if (report)
            post(m_receiver, QMessEvent::MSG_INFO, head + "0");
        return 0;
    }
    // Read as a signed 64-bit value because ROW_COUNT can be -1; expected is widened to the same
    // type before the comparison.
    const qint64 done = q.value(0).toLongLong();
    if (report)
        post(m_receiver, done == qint64(expected) ? QMessEvent::MSG_INFO : QMessEvent::MSG_WARNING,
             head + q.value(0).toString());
    return unsigned(done);
}
