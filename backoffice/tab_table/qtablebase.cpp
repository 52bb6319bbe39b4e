#include "qtablebase.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "globalschema.h"
#include "permissions.h"
#include "qdbtransaction.h"
#include "qmessevent.h"
#include "qtab.h"
#include "qsqlrun.h"
#include "qupdatebd.h"
#include "setting/qcomands.h"
#include "setting/setting.h"
#include "writemarks.h"

QTableBase::QTableBase(QTabWidget *tabWidget, QSqlDatabase *db, setting *set, QLoadedUser *user, QObject *receiver)
    : QObject(receiver)
    , m_receiver(receiver)
    , m_user(user)
    , m_tabWidget(tabWidget)
    , m_db(db)
    , m_set(set)
{
}

QTableBase::~QTableBase() = default;

void QTableBase::CreateTables()
{
    if (QTab::writeAllowed(m_user, PERM_CREATE_TABLES, m_receiver))
        createSchema();
}

void QTableBase::createSchema()
{
    ZUV_POST(m_receiver, MSG_INFO, tr("Зачекайте. Створюються таблиці."));
    QSqlDatabase db = m_db ? *m_db : QSqlDatabase();
    // The server commits every CREATE TABLE at once; the transaction only
    // keeps the change tracking's first rows with the tables.
    QDbTransaction tx(db, SqlRun::reporter(m_receiver, ZUV_PLACE));
    if (!tx.begin())
        return;
    // A failed statement under the step's own head, in words.
    auto failed = [&](const QString &head) {
        ZUV_POST(m_receiver, MSG_CRITICAL,
                 head + "\n" + SqlRun::errorText(SqlRun::Form::TitledBox, tx.statement(), tx.error()));
    };
    for (const GlobalSchema::Table &t : GlobalSchema::tables()) {
        if (tx.run(QString::fromLatin1(t.create)))
            continue;
        failed(tr("Помилка створення таблиці") + " " + QString::fromLatin1(t.name));
        return;
    }
    // A chain made by an earlier release keys a shift's report by its till
    // alone; a till moved while its shift was open reports a row for each
    // shop it sold in, so the shop joins the key (once: the table is rebuilt).
    const QString shopKeyed = QStringLiteral(
        "SELECT COUNT(*) FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA=DATABASE() AND "
        "TABLE_NAME='z_zvit' AND CONSTRAINT_NAME='PRIMARY' AND COLUMN_NAME='id_shop'");
    if (!tx.run(shopKeyed) || !tx.query().next())
        return;
    if (tx.query().value(0).toInt() == 0
        && !tx.run(QStringLiteral("ALTER TABLE z_zvit DROP PRIMARY KEY, ADD PRIMARY KEY (id_zzvit, id_kass, id_shop)"))) {
        failed(tr("Помилка зміни таблиці") + " z_zvit");
        return;
    }
    // A chain made by an earlier release kept the writes' marks by an
    // AUTO_INCREMENT id alone: the token that only its writer has joins it.
    const QString tokenKept = QStringLiteral(
        "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() AND "
        "TABLE_NAME='write_token' AND COLUMN_NAME='token'");
    if (!tx.run(tokenKept) || !tx.query().next())
        return;
    if (tx.query().value(0).toInt() == 0
        && !tx.run(QString::fromLatin1(WriteMarks::upgradeStatement(WriteMarks::WriteToken)))) {
        failed(tr("Помилка зміни таблиці") + " write_token");
        return;
    }
    // The launch commands' table comes with the schema: opening their list
    // only reads.
    if (!QComands::createTable(db, m_receiver))
        return;

    const QString dbName = m_set ? m_set->dbName : db.databaseName();
    QUpdateBD::create(dbName, db, m_receiver);
    QUpdateBD::create_tmp(db, m_receiver);

    if (!tx.commit())
        return;
    init_table();
    ZUV_POST(m_receiver, MSG_INFO, tr("Перезавантажте програму!"));
}

void QTableBase::init_table()
{
    QSqlDatabase db = m_db ? *m_db : QSqlDatabase();
    QSqlQuery query(db);

    auto failed = [&](const char *table, const QString &sql) {
        const QSqlError e = query.lastError();
        QString words;
        if (qstrcmp(table, "users") == 0) {
            // The administrator's row binds its key and password's hash as
            // secrets: the log gets the code and key, never the server's text.
            SqlRun::logFailure(sql, e);
            words = SqlRun::words(e, sql);
        } else {
            words = SqlRun::errorText(SqlRun::Form::TitledBox, sql, e);
        }
        ZUV_POST(m_receiver, MSG_WARNING, tr("Помилка ініціалізації таблиці") + " " + QLatin1String(table) + "\n" + words);
    };
    auto write = [&](const char *table, const QString &sql, const QVariantList &values = {},
                     const QVector<int> &secret = {}) {
        const bool ok = SqlRun::exec(query, SqlStatement{sql, values, secret});
        if (!ok)
            failed(table, sql);
        return ok;
    };
    // The first column of a count, or -1 when there is no row.
    auto count = [&](const QString &sql, bool *ok) -> qlonglong {
        *ok = query.exec(sql);
        if (!*ok) {
            ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(sql, query.lastError()));
            return -1;
        }
        return query.next() ? query.value(0).toLongLong() : -1;
    };

    // Service operations only into an empty table: any row there means the
    // chain has its own list.
    auto serviceOperations = [&]() {
        bool ok = false;
        const qlonglong ops = count(QStringLiteral("SELECT COUNT(*) FROM slujb_op"), &ok);
        return !ok || ops != 0
               || write("slujb_op", "INSERT INTO slujb_op (id,name,plus_minus) VALUES(1,'Службове внесення',1),"
                                    "(2,'Службове вилучення',0)");
    };
    for (const GlobalSchema::SeedRows &r : GlobalSchema::seedRows()) {
        if (qstrcmp(r.table, "type_check") == 0 && !serviceOperations())
            return;
        if (!write(r.table, r.sql, r.values))
            return;
    }

    // The first permission group and its administrator, only while nobody
    // can log in at all.
    bool ok = false;
    const qlonglong users = count(QStringLiteral("SELECT COUNT(*) FROM users"), &ok);
    if (!ok || users != 0)
        return;

    QDbTransaction tx(db, SqlRun::reporter(m_receiver, ZUV_PLACE));
    if (!tx.begin() || !tx.markOwn())
        return;
    QString permis = QStringLiteral("INSERT INTO lst_permis(id_g_prem,id_prem,permission) VALUES");
    for (int id = 0; id < PERMISSION_COUNT; ++id)
        permis += "(1," + QString::number(id) + ",1),";
    permis.chop(1);

    const QString password = m_set ? m_set->adminPwd : QString("");
    const QString key = m_set ? m_set->adminKey : QString("5512836158");
    const QString passHash =
        QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());

    const bool written =
        write("group_premission", "INSERT IGNORE INTO group_premission(id,name) VALUES(1,'developer')")
        && write("lst_permis", permis)
        && write("lst_group", "INSERT INTO lst_group(id_g_prem,id_group) VALUES(1,1)")
        && write("users",
                 "INSERT INTO users(login,pass,key_prem,name,surname,surname2,id_g_prem) "
                 "VALUES('admin',?,?,'Адміністратор','Системний','Головний',1)",
                 {passHash, key}, {0, 1});
    // A failed COMMIT is reported, never taken for a written administrator.
    if (written)
        tx.commit();
}
