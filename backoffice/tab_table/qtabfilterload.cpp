#include "tab_table/qtabfilterload.h"

#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QStringList>

#include "qmessevent.h"
#include "qupdatebd.h"

namespace zuvtab {

namespace {

void post(const ListTarget &t, QMessEvent::ecritical level, const QString &text)
{
    if (t.post)
        t.post(level, text);
}

bool run(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

} // namespace

void loadFiltered(const ListTarget &t, const QString &countSql, const QString &condition,
                  const QVariantList &values)
{
    int limit = -1;
    {
        const QString sql = countSql + condition;
        QSqlQuery q(*t.db);
        if (!run(q, sql, values) || !q.next()) {
            post(t, QMessEvent::MSG_CRITICAL,
                 QObject::tr("Помилка запиту:") + "\n" + sql.left(500) + "\n" + q.lastError().text());
        } else {
            limit = q.value(0).toInt();
            if (limit == 0) {
                t.model->removeRows(0, t.model->rowCount());
                return;
            }
        }
    }
    t.model->removeRows(0, t.model->rowCount());
    QString sql = t.query + condition;
    if (limit > 0)
        sql += " LIMIT " + QString::number(limit);
    post(t, QMessEvent::MSG_DEBUG, "In QTab::ShowData. QR " + sql);
    QSqlQuery q(*t.db);
    if (!run(q, sql, values)) {
        post(t, QMessEvent::MSG_CRITICAL,
             QObject::tr("Помилка запиту.") + "\n" + sql + "\n" + q.lastError().text());
        return;
    }
    int rows = q.size();
    if (rows < 0) {
        rows = 0;
        while (q.next())
            ++rows;
        q.seek(QSql::BeforeFirstRow);
    }
    if (limit > 0 && rows > limit)
        rows = limit;
    t.model->setRowCount(rows);
    t.fillAll(q);
    QUpdateBD::reRead(t.table, *t.db, t.receiver);
}

void refreshAfterSave(const ListTarget &t, const QString &idColumn, const QString &id,
                      const QModelIndex &index, bool isNew, const std::function<void()> &fullReload)
{
    post(t, QMessEvent::MSG_DEBUG, "QTab::editadd");
    bool ok = false;
    const uint numericId = id.toUInt(&ok);
    // Without a readable id the row cannot be found: reload everything.
    if (!ok || QUpdateBD::isUpdate(t.table, *t.db, t.receiver)) {
        post(t, QMessEvent::MSG_DEBUG, QObject::tr("Повне оновлення таблиці"));
        QUpdateBD::update(t.table, *t.db, t.receiver);
        fullReload();
        return;
    }
    QUpdateBD::update(t.table, *t.db, t.receiver);
    post(t, QMessEvent::MSG_DEBUG, QObject::tr("Оновлення одного запису id=") + id);
    const QString sql = t.query + " WHERE " + idColumn + "=?";
    QSqlQuery q(*t.db);
    if (!run(q, sql, {numericId})) {
        post(t, QMessEvent::MSG_WARNING,
             QObject::tr("Помилка при зчитуванні запису.") + " " + sql + "\n" + q.lastError().text());
        QUpdateBD::reRead(t.table, *t.db, t.receiver);
        return;
    }
    if (!q.next()) {
        post(t, QMessEvent::MSG_WARNING, QObject::tr("Запис не знайдено в базі!"));
        return;
    }
    int row;
    if (isNew) {
        row = t.model->rowCount();
        t.model->insertRow(row);
        t.model->setData(t.model->index(row, 0), q.value(0).toString(), Qt::EditRole);
    } else {
        row = index.row();
    }
    if (row >= 0 && row < t.model->rowCount())
        t.fillRow(q, 1, row);
    QUpdateBD::reRead(t.table, *t.db, t.receiver);
}

bool parseIPv4(const QString &text, QString *canonical)
{
    const QStringList parts = text.split('.');
    if (parts.size() != 4)
        return false;
    quint32 value = 0;
    for (const QString &p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (const QChar c : p) {
            if (c < '0' || c > '9')
                return false;
        }
        const uint octet = p.toUInt();
        if (octet > 255)
            return false;
        value = (value << 8) | octet;
    }
    if (canonical)
        *canonical = QHostAddress(value).toString();
    return true;
}

void startProgram(const QString &path, const QString &params, const QString &address,
                  const std::function<void(int, const QString &)> &postFn)
{
    if (path.isEmpty())
        return;
    QStringList arguments = QProcess::splitCommand(params);
    static const QString marker = QStringLiteral("[{IP}]");
    if (params.contains(marker)) {
        QString ip;
        if (!parseIPv4(address, &ip)) {
            postFn(QMessEvent::MSG_WARNING, QObject::tr("Помилка в IP адресі"));
            return;
        }
        for (QString &a : arguments)
            a.replace(marker, ip);
    }
    // Program and arguments go to the system as they are: no shell.
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (process.startDetached())
        return;
    if (QFile::exists(path))
        postFn(QMessEvent::MSG_CRITICAL,
               QObject::tr("Помилка запуску зовнішньої програми. ") + process.errorString());
    else
        postFn(QMessEvent::MSG_CRITICAL, QObject::tr("Не вірний шлях до програми: ") + path + ".");
}

} // namespace zuvtab
