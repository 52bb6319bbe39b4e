#include "qsynccopy.h"

#include "qsqlrun.h"
#include "qsyncbulk.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <QRegularExpression>
#include <QSqlError>

#include "dbcharset.h"
#include "globallink.h"
#include "qlogger.h"
#include "qmessevent.h"

namespace zuvsync {

static thread_local SyncTrace *t_trace = nullptr;

void setTrace(SyncTrace *trace) { t_trace = trace; }
SyncTrace *trace() { return t_trace; }

static inline void traceEvent(const QString &e)
{
    if (t_trace) {
        t_trace->events << e;
        if (t_trace->onEvent)
            t_trace->onEvent(e);
    }
}

// Stamps are compared across two servers: both sessions read and write
// TIMESTAMPs in UTC while a step runs, whatever the servers' own zones.
static const char kZoneSave[] = "SET @zuv_sync_tz=@@session.time_zone,time_zone='+00:00'";
static const char kZoneRestore[] = "SET time_zone=@zuv_sync_tz";

SyncCopier::SyncCopier(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                       QObject *receiver, QMutex *stop, unsigned int batch)
    : m_log(log), m_global(global), m_local(local), m_receiver(receiver), m_stop(stop),
      m_batch(batch), m_g(global), m_l(local),
      m_tx(local, [this](const QString &statement, const QSqlQuery &failed) {
          report(statement, failed.lastError(), ZUV_PLACE, false, QMessEvent::MSG_CRITICAL);
      })
{
    m_tx.setStepHook([](const char *step) { traceEvent(QLatin1String(step)); });
    m_g.setForwardOnly(true);
    m_l.setForwardOnly(true);
    // A failure here shows up at the first real statement of the step.
    QSqlQuery(m_global).exec(kZoneSave);
    QSqlQuery(m_local).exec(kZoneSave);
}

SyncCopier::~SyncCopier()
{
    // Before the drop below, which would commit the half-done work.
    m_tx.rollback();
    if (!m_swapped && m_ownSwaps)
        dropSwapTables();
    QSqlQuery(m_global).exec(kZoneRestore);
    QSqlQuery(m_local).exec(kZoneRestore);
}

void SyncCopier::log(int kind, const QString &text, const char *file, int line)
{
    if (m_log)
        m_log->wlog(static_cast<QLogger::TYPELOG>(kind), QString::fromLocal8Bit(file), QString::number(line), text);
}

void SyncCopier::report(QSqlQuery &q, const QString &place, bool secret, int level)
{
    report(q.lastQuery(), q.lastError(), place, secret, level);
}

void SyncCopier::report(const QString &stmt, const QSqlError &error, const QString &place, bool secret, int level)
{
    // Cut by the till at the start-up's deadline: told there, once.
    const bool post = !SqlRun::toldElsewhere(error);
    // The server's text of a refused users row quotes the refused value
    // (a password or an identifier key): only its code and key go to the log then.
    const QSqlError logged = secret ? SqlRun::withheld(error) : error;
    const QString err =
        secret ? logged.text() + QStringLiteral(" (") + error.nativeErrorCode() + QLatin1Char(')') : error.text();
    const SqlRun::Form &form = level == QMessEvent::MSG_WARNING ? SqlRun::Form::SyncWarning : SqlRun::Form::Usual;
    // The cashier reads words; the server's text goes to the log, by the
    // step's own line below when it logs its statements. A write inside the
    // copy's transaction went with a lost session.
    if (!m_logStatements && !SqlRun::inWords(error))
        SqlRun::logFailure(stmt, logged);
    const QString words = SqlRun::words(error, stmt, m_tx.isOpen());
    // The close's cut is no failed statement: told as the close, in its words.
    const bool closing = !SqlRun::closingWords(error).isEmpty();
    const QString text = closing ? words : SqlRun::errorText(form, stmt, words);
    if (post)
        QMessEvent::post(m_receiver, place, text,
                         closing ? QMessEvent::MSG_WARNING : static_cast<QMessEvent::ecritical>(level));
    if (m_logStatements) {
        if (level == QMessEvent::MSG_WARNING)
            log(QLogger::LOG_WARNING, SqlRun::errorText(SqlRun::Form::SyncWarningLog, stmt, err));
        else
            log(QLogger::LOG_CRITICAL, SqlRun::logText(stmt, err));
    }
}

void SyncCopier::fail(QSqlQuery &q, const QString &place, bool secret)
{
    report(q, place, secret, QMessEvent::MSG_CRITICAL);
    m_tx.rollback();
}

bool SyncCopier::execLocal(const QString &text, const QString &place)
{
    if (!m_l.exec(text)) {
        fail(m_l, place);
        return false;
    }
    return true;
}

static QString newTable(const QString &target) { return target + QStringLiteral("_new"); }
static QString oldTable(const QString &target) { return target + QStringLiteral("_old"); }

bool SyncCopier::swapping(const TableSpec &t) const
{
    return m_swaps.contains(QLatin1String(t.target));
}

// Row counts of the tables among names on db's database, as the server
// estimates them; false when it cannot tell. The names come from the fixed
// table descriptions only.
static bool tableRows(const QSqlDatabase &db, const QStringList &names, QMap<QString, qulonglong> *rows)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT table_name,table_rows FROM information_schema.tables WHERE "
                               "table_schema=DATABASE() AND table_name IN ('")
                + names.join(QStringLiteral("','")) + QStringLiteral("')")))
        return false;
    while (q.next())
        rows->insert(q.value(0).toString(), q.value(1).toULongLong());
    return true;
}

bool SyncCopier::prepareSwap(std::initializer_list<const TableSpec *> list)
{
    QStringList sources, locals;
    for (const TableSpec *t : list) {
        if (!t->swap)
            continue;
        const QString target = QLatin1String(t->target);
        sources << QLatin1String(t->source);
        locals << target << newTable(target) << oldTable(target);
    }
    if (sources.isEmpty())
        return true;
    // A table that fits in one batch on both servers is reloaded in place:
    // the DDL of a new table, its rename and the drop of the old one would
    // cost more than the rows. An estimate that is off only changes the way.
    QMap<QString, qulonglong> globalRows, localRows;
    const bool known = tableRows(m_global, sources, &globalRows) && tableRows(m_local, locals, &localRows);
    for (const TableSpec *t : list) {
        if (!t->swap)
            continue;
        const QString target = QLatin1String(t->target);
        const qulonglong rows =
            std::max(globalRows.value(QLatin1String(t->source)), localRows.value(target));
        // Leftovers of a run that ended before its rename or its clean-up go first.
        if (!known || localRows.contains(newTable(target)) || localRows.contains(oldTable(target))) {
            if (!execLocal(QStringLiteral("DROP TABLE IF EXISTS ") + newTable(target) + ',' + oldTable(target),
                           ZUV_PLACE))
                return false;
        }
        if (known && m_batch > 0 && rows < m_batch)
            continue;
        if (!execLocal(QStringLiteral("CREATE TABLE ") + newTable(target) + QStringLiteral(" LIKE ") + target,
                       ZUV_PLACE))
            return false;
        m_swaps << target;
        m_estimates.insert(target, rows);
    }
    return true;
}

void SyncCopier::shareSwap(std::initializer_list<const TableSpec *> list)
{
    for (const TableSpec *t : list)
        if (t->swap)
            m_swaps << QLatin1String(t->target);
    m_ownSwaps = false;
}

void SyncCopier::cancel()
{
    m_tx.rollback();
}

void SyncCopier::dropSwapTables()
{
    if (m_swaps.isEmpty())
        return;
    QStringList names;
    for (const QString &t : qAsConst(m_swaps))
        names << newTable(t);
    // A table left behind is dropped by the next full copy.
    QSqlQuery q(m_local);
    if (!q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + names.join(',')))
        log(QLogger::LOG_WARNING, q.lastQuery() + "  " + q.lastError().text());
    m_swaps.clear();
}

bool SyncCopier::begin()
{
    return m_tx.begin();
}

bool SyncCopier::commit()
{
    if (!m_tx.commit())
        return false;
    if (m_swaps.isEmpty() || !m_ownSwaps)
        return true;
    // One statement swaps every loaded table in: none is seen half loaded.
    QString rename = QStringLiteral("RENAME TABLE ");
    QStringList old;
    for (int i = 0; i < m_swaps.size(); ++i) {
        const QString &t = m_swaps[i];
        if (i)
            rename += ',';
        rename += t + QStringLiteral(" TO ") + oldTable(t) + ',' + newTable(t) + QStringLiteral(" TO ") + t;
        old << oldTable(t);
    }
    if (!m_l.exec(rename)) {
        report(m_l, ZUV_PLACE, false, QMessEvent::MSG_CRITICAL);
        return false;
    }
    m_swapped = true;
    if (!m_l.exec(QStringLiteral("DROP TABLE ") + old.join(',')))
        log(QLogger::LOG_WARNING, m_l.lastQuery() + "  " + m_l.lastError().text());
    if (m_stamps.isEmpty())
        return true;
    if (!m_l.exec(m_stamps)) {
        report(m_l, ZUV_PLACE, false, QMessEvent::MSG_CRITICAL);
        return false;
    }
    if (m_logStatements)
        log(QLogger::LOG_DEBUG, m_stamps);
    return true;
}

bool SyncCopier::clear(const TableSpec &t)
{
    traceEvent(QStringLiteral("delete:") + t.target);
    if (swapping(t))
        return true; // the new table starts empty
    const QString sql = QStringLiteral("DELETE FROM ") + t.target;
    if (!execLocal(sql, ZUV_PLACE))
        return false;
    if (m_logStatements)
        log(QLogger::LOG_DEBUG, sql);
    return true;
}

QString SyncCopier::stampOf(const QString &source)
{
    // `source` comes from the fixed table descriptions only.
    const QString sql = QStringLiteral("SELECT DATE_FORMAT(DATE_SUB(last_update,INTERVAL 40 MINUTE),'%Y%m%d%H%i%s'),"
                                       "last_update>NOW() FROM info WHERE name_table='")
                        + source + "'";
    if (!m_l.exec(sql)) {
        report(m_l, ZUV_PLACE, false, QMessEvent::MSG_WARNING);
        return QString();
    }
    if (m_logStatements)
        log(QLogger::LOG_DEBUG, sql);
    if (!m_l.next())
        return QString();
    const QString s = m_l.value(0).toString();
    // A stamp from a clock that ran ahead would hide every change made
    // before the clock came back: such a stamp counts as missing.
    if (m_l.value(1).toInt() != 0)
        return QString();
    static const QRegularExpression digits(QStringLiteral("^[0-9]{14}$"));
    return digits.match(s).hasMatch() ? s : QString();
}

QString SyncCopier::filterOf(const TableSpec &t)
{
    if (!t.filter)
        return QString(); // no change stamp in the global table: read it whole
    const QString stamp = stampOf(QString::fromLatin1(t.source));
    if (stamp.isEmpty())
        return QString();
    return QString::fromLatin1(t.filter).replace(QStringLiteral("%S"), stamp);
}

QString SyncCopier::selectOf(const TableSpec &t, const QString &filter, int idKass) const
{
    QString sql = QStringLiteral("SELECT ");
    for (size_t i = 0; i < t.columns.size(); ++i) {
        if (i)
            sql += ',';
        sql += QLatin1String(t.columns[i].select);
    }
    sql += ' ';
    sql += QString::fromLatin1(t.from).replace(QStringLiteral("%ID"), QString::number(idKass));
    sql += filter;
    if (t.orderBy) {
        sql += QStringLiteral(" ORDER BY ");
        sql += QLatin1String(t.orderBy);
    }
    return sql;
}

static QString upsertTail(const TableSpec &t)
{
    QString tail = QStringLiteral(" ON DUPLICATE KEY UPDATE ");
    bool first = true;
    for (const SyncColumn &c : t.columns) {
        if (!c.update)
            continue;
        if (!first)
            tail += ',';
        first = false;
        tail += QLatin1String(t.target) + '.' + QLatin1String(c.name) + "=VALUES(" + QLatin1String(c.name) + ')';
    }
    return tail;
}

bool SyncCopier::flush(const TableSpec &t, QString &text, QVariantList &binds, int rows, const QString &head)
{
    text.chop(1);
    if (t.upsert && !swapping(t))
        text += upsertTail(t);
    const bool ok = SqlRun::exec(m_l, text, binds);
    traceEvent(QStringLiteral("write:%1:%2").arg(QLatin1String(t.target)).arg(rows));
    if (!ok) {
        fail(m_l, ZUV_PLACE, t.secret);
        return false;
    }
    if (m_logStatements) {
        // Only the statement with its ids and placeholders, never bound values.
        log(QLogger::LOG_DEBUG, text);
        if (!binds.isEmpty())
            log(QLogger::LOG_DEBUG, QStringLiteral("%1: %2 rows, %3 bound values")
                                        .arg(QLatin1String(t.target)).arg(rows).arg(binds.size()));
    }
    text = head;
    binds.clear();
    return true;
}

// Checked by hand, since it runs for every date of every copied row.
bool isDateText(const QString &s)
{
    static const char shape[] = "9999-99-99 99:99:99";
    const int n = s.size();
    if (n != 10 && n != 19)
        return false;
    for (int i = 0; i < n; ++i) {
        const ushort c = s.at(i).unicode();
        if (shape[i] == '9' ? (c < '0' || c > '9') : c != ushort(shape[i]))
            return false;
    }
    return true;
}

static void appendRow(const TableSpec &t, const QVariant *vals, QString &text, QVariantList &binds)
{
    text += '(';
    const size_t n = t.columns.size();
    for (size_t i = 0; i < n; ++i) {
        const SyncColumn &c = t.columns[i];
        if (i)
            text += ',';
        const QVariant &v = vals[i];
        if (c.kind == ColKind::Int) {
            bool ok = false;
            const qlonglong num = v.isNull() ? 0 : v.toLongLong(&ok);
            if (ok)
                text += QString::number(num);
            else
                text += QLatin1String("DEFAULT"); // NULL takes the local column's default
        } else if (c.kind == ColKind::Date && !v.isNull() && isDateText(v.toString())) {
            // Digits and separators only: written into the text, so that a
            // table of numbers and dates needs no prepared statement.
            text += '\'' + v.toString() + '\'';
        } else {
            text += '?';
            if (v.isNull())
                binds << (c.notNull ? QVariant(QString(QLatin1String(""))) : QVariant(QVariant::String));
            else
                binds << QVariant(v.toString());
        }
    }
    text += QLatin1String("),");
}

static QString columnList(const TableSpec &t)
{
    QString list;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        if (i)
            list += ',';
        list += QLatin1String(t.columns[i].name);
    }
    return list;
}

static bool sameKey(const QVector<QVariant> &a, const QVector<QVariant> &b, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i].toLongLong() != b[i].toLongLong() || a[i].isNull() != b[i].isNull())
            return false;
    return true;
}

bool SyncCopier::copy(const TableSpec &t, const QString &select)
{
    traceEvent(QStringLiteral("select:") + t.target);
    m_lastRows = 0;
    // The rows as the server sends them: a batch at a time in memory, not
    // the whole table (the driver's query would store every row first).
    RowStream stream(m_global);
    QSqlError streamError;
    if (stream.ready()) {
        if (!stream.start(select, &streamError)) {
            report(select, streamError, ZUV_PLACE, t.secret, QMessEvent::MSG_CRITICAL);
            m_tx.rollback();
            return false;
        }
    } else if (!m_g.exec(select)) {
        fail(m_g, ZUV_PLACE);
        return false;
    }
    if (m_logStatements)
        log(QLogger::LOG_DEBUG, select);

    const QString head = insertHead(t);

    const int ncols = int(t.columns.size());
    const bool batched = t.batching == Batching::Batched;
    QString text = head;
    QVariantList binds;
    quint32 left = m_batch; // unsigned: a batch of 0 never completes, all rows go out at the end
    int pendingRows = 0, textRows = 0;
    QVector<QVariant> cur(ncols), held(ncols);
    bool holding = false;
    // Rows loaded into a new table go in binary form where they have one:
    // no statement text to build or parse, and plain INSERTs of unique keys
    // may go in any order.
    const std::unique_ptr<BulkStatement> bulk = swapping(t) && batched ? bulkStatement(t, head) : nullptr;
    BulkRows binary;
    auto write = [&]() {
        if (binary.rows() > 0) {
            if (!writeBinary(t, *bulk, binary))
                return false;
            binary.clear();
        }
        if (textRows > 0 && !flush(t, text, binds, textRows, head))
            return false;
        pendingRows = textRows = 0;
        return true;
    };

    auto emitRow = [&](const QVariant *vals) -> bool {
        if (!bulk || !binary.add(t, vals)) {
            appendRow(t, vals, text, binds);
            ++textRows;
        }
        ++pendingRows;
        ++m_lastRows;
        if (!batched || --left != 0)
            return true;
        if (t.batchStop == BatchStop::Before && stopRequested())
            return false;
        if (!write())
            return false;
        left = m_batch;
        if (t.batchStop == BatchStop::After && stopRequested())
            return false;
        return true;
    };

    auto nextRow = [&]() -> bool {
        if (stream.ready()) {
            if (!stream.next(&streamError))
                return false;
            stream.values(ncols, cur.data());
            return true;
        }
        if (!m_g.next())
            return false;
        for (int i = 0; i < ncols; ++i)
            cur[i] = m_g.value(i);
        return true;
    };
    while (nextRow()) {
        if (t.dedupKey > 0) {
            if (holding && !sameKey(held, cur, t.dedupKey)) {
                if (!emitRow(held.constData()))
                    return false;
            }
            held.swap(cur);
            holding = true;
        } else if (!emitRow(cur.constData())) {
            return false;
        }
    }
    if (streamError.isValid()) { // broken off: the rows so far are not the table
        report(select, streamError, ZUV_PLACE, t.secret, QMessEvent::MSG_CRITICAL);
        m_tx.rollback();
        return false;
    }
    if (holding && !emitRow(held.constData()))
        return false;
    if (pendingRows > 0 && !write())
        return false;
    return true;
}

ConnectionLike::ConnectionLike(const QSqlDatabase &db)
    : m_driver(db.driverName()), m_name(db.databaseName()), m_host(db.hostName()), m_user(db.userName()),
      m_password(db.password()), m_options(db.connectOptions()), m_port(db.port()),
      m_cuttable(zuvlink::isCuttable(db))
{
}

bool ConnectionLike::run(const char *prefix, const std::function<void(QSqlDatabase &)> &fn) const
{
    static std::atomic<int> serial{0};
    const QString name = QLatin1String(prefix) + QString::number(++serial);
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_driver, name);
        db.setDatabaseName(m_name);
        db.setHostName(m_host);
        db.setPort(m_port);
        db.setUserName(m_user);
        db.setPassword(m_password);
        db.setConnectOptions(m_options);
        if (m_cuttable ? zuvlink::open(db) : DbCharset::open(db)) {
            opened = true;
            fn(db);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return opened;
}

std::function<bool(QMutex *)> loadTwin(const QSqlDatabase &global, const QSqlDatabase &local, QObject *receiver,
                                       unsigned int batch, const TableSpec &t,
                                       const std::function<bool(SyncCopier &)> &copy, std::shared_ptr<bool> opened)
{
    const ConnectionLike g(global), l(local);
    return [=, &t](QMutex *stop) {
        bool ok = false;
        g.run("zuvsync_twin_g", [&](QSqlDatabase &gdb) {
            l.run("zuvsync_twin_l", [&](QSqlDatabase &ldb) {
                *opened = true;
                SyncCopier c(nullptr, gdb, ldb, receiver, stop, batch);
                c.shareSwap({&t});
                ok = c.begin() && copy(c) && c.commit();
            });
        });
        return ok;
    };
}

// Rows of one chunk formatted into an upsert's value groups, or the failed
// read of them.
struct Chunk {
    BulkRows bulk;      // rows in binary form, when the writer takes them
    QString text;       // the other rows, as value groups
    QVariantList binds;
    int textRows = 0;
    int rows = 0;
    bool full = false; // as many keys as a batch
    bool failed = false;
    QString failedStatement;
    QSqlError error;
    qulonglong lastKey = 0; // key of the last row read
};

namespace {

// SELECT of the rows whose keys are keys[from, from + n).
QString chunkSelect(const SyncCopier &c, const TableSpec &t, const std::vector<qulonglong> &keys, size_t from,
                    size_t n)
{
    QString in = QStringLiteral(" WHERE ") + QLatin1String(t.columns[0].select) + QStringLiteral(" IN (");
    for (size_t i = from; i < from + n; ++i) {
        if (i > from)
            in += ',';
        in += QString::number(keys[i]);
    }
    return c.selectOf(t, in + ')');
}

void readFailed(QSqlQuery &q, Chunk &out)
{
    out.failed = true;
    out.failedStatement = q.lastQuery();
    out.error = q.lastError();
}

// With binary, the rows go into out.bulk up to one without a binary form;
// from that one on they go as text.
bool readChunk(QSqlQuery &q, const TableSpec &t, const QString &select, const QString &head, Chunk &out,
               bool binary = false)
{
    if (!q.exec(select)) {
        readFailed(q, out);
        return false;
    }
    out.text = head;
    QVector<QVariant> cur(int(t.columns.size()));
    while (q.next()) {
        for (int i = 0; i < cur.size(); ++i)
            cur[i] = q.value(i);
        if (!binary || !out.bulk.add(t, cur.constData())) {
            binary = false;
            appendRow(t, cur.constData(), out.text, out.binds);
            ++out.textRows;
        }
        ++out.rows;
    }
    if (out.rows > 0)
        out.lastKey = cur[0].toULongLong();
    return true;
}

// Chunks handed from reading threads to the writing one, by number: each
// reader brings chunks of its own, the writer takes them in order. A few at
// most wait, so that a large copy does not pile up in memory. The readers
// end before the queue goes.
class ChunkQueue
{
public:
    ~ChunkQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_m);
            m_cancelled = true;
            m_cv.notify_all();
        }
        for (std::thread &r : m_readers)
            if (r.joinable())
                r.join();
    }
    // Runs read on a thread of its own as the next reader (numbered from 0
    // in the order of the calls); false when no thread could start.
    bool start(std::function<void(ChunkQueue &)> read)
    {
        size_t reader;
        {
            std::lock_guard<std::mutex> lock(m_m);
            reader = m_ended.size();
            m_ended.push_back(false);
        }
        try {
            m_readers.emplace_back([this, read, reader, attempt = zuvlink::currentAttempt()] {
                const zuvlink::AttemptScope within(attempt);
                read(*this);
                std::lock_guard<std::mutex> lock(m_m);
                m_ended[reader] = true;
                m_cv.notify_all();
            });
        } catch (const std::system_error &) {
            std::lock_guard<std::mutex> lock(m_m);
            m_ended[reader] = true;
            return false;
        }
        return true;
    }
    // Writer: what the readers work from is in place; they may begin.
    void go()
    {
        std::lock_guard<std::mutex> lock(m_m);
        m_go = true;
        m_cv.notify_all();
    }
    // Reader: waits for go(); false when the writer has stopped first.
    bool waitGo()
    {
        std::unique_lock<std::mutex> lock(m_m);
        m_cv.wait(lock, [&] { return m_cancelled || m_go; });
        return !m_cancelled;
    }
    // Reader: waits until chunk k may be read; false when the writer has stopped.
    bool room(size_t k)
    {
        std::unique_lock<std::mutex> lock(m_m);
        m_cv.wait(lock, [&] { return m_cancelled || k < m_next + kWaiting; });
        return !m_cancelled;
    }
    void push(size_t k, Chunk &&c)
    {
        std::lock_guard<std::mutex> lock(m_m);
        m_ready.emplace(k, std::move(c));
        m_cv.notify_all();
    }
    // Writer: chunk k from reader `reader`; false when that reader has ended
    // without it.
    bool pop(size_t k, size_t reader, Chunk &c)
    {
        std::unique_lock<std::mutex> lock(m_m);
        m_next = k + 1;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_ready.count(k) || m_ended[reader]; });
        const auto it = m_ready.find(k);
        if (it == m_ready.end())
            return false;
        c = std::move(it->second);
        m_ready.erase(it);
        return true;
    }

private:
    static constexpr size_t kWaiting = 3;
    std::mutex m_m;
    std::condition_variable m_cv;
    std::map<size_t, Chunk> m_ready;
    size_t m_next = 0;           // the chunk the writer waits for next
    bool m_cancelled = false;    // the writer stops: the readers end
    bool m_go = false;           // the readers may begin
    std::vector<bool> m_ended;   // per reader: it queued all it will queue
    std::vector<std::thread> m_readers;
};

} // namespace

QString SyncCopier::insertHead(const TableSpec &t) const
{
    const QString target = QLatin1String(t.target);
    return QStringLiteral("INSERT INTO ") + (swapping(t) ? newTable(target) : target) + '(' + columnList(t)
           + QStringLiteral(") VALUES");
}

std::unique_ptr<BulkStatement> SyncCopier::bulkStatement(const TableSpec &t, const QString &head) const
{
    if (!BulkRows::suits(t))
        return nullptr;
    QString row = QStringLiteral("(?");
    for (size_t i = 1; i < t.columns.size(); ++i)
        row += QStringLiteral(",?");
    std::unique_ptr<BulkStatement> bulk(
        new BulkStatement(m_local, head + row + ')' + (t.upsert && !swapping(t) ? upsertTail(t) : QString())));
    if (!bulk->ready())
        bulk.reset();
    return bulk;
}

bool SyncCopier::writeChunk(const TableSpec &t, Chunk &c, const QString &head, BulkStatement *bulk)
{
    if (c.failed) {
        report(c.failedStatement, c.error, ZUV_PLACE, t.secret, QMessEvent::MSG_CRITICAL);
        m_tx.rollback();
        return false;
    }
    m_lastRows += c.rows;
    if (c.full && t.batchStop == BatchStop::Before && stopRequested())
        return false;
    if (c.bulk.rows() > 0 && !writeBinary(t, *bulk, c.bulk))
        return false;
    if (c.textRows > 0 && !flush(t, c.text, c.binds, c.textRows, head))
        return false;
    if (c.full && t.batchStop == BatchStop::After && stopRequested())
        return false;
    return true;
}

bool SyncCopier::writeBinary(const TableSpec &t, BulkStatement &bulk, const BulkRows &rows)
{
    QSqlError error;
    const bool ok = bulk.execute(rows, &error);
    traceEvent(QStringLiteral("binary:") + QLatin1String(t.target));
    traceEvent(QStringLiteral("write:%1:%2").arg(QLatin1String(t.target)).arg(rows.rows()));
    if (!ok) {
        report(bulk.sql(), error, ZUV_PLACE, t.secret, QMessEvent::MSG_CRITICAL);
        m_tx.rollback();
        return false;
    }
    if (m_logStatements)
        log(QLogger::LOG_DEBUG, QStringLiteral("%1: %2 rows").arg(bulk.sql()).arg(rows.rows()));
    return true;
}

bool SyncCopier::copyAhead(const TableSpec &t, const QString &filter)
{
    traceEvent(QStringLiteral("select:") + t.target);
    m_lastRows = 0;
    const QString head = insertHead(t);
    const size_t batch = m_batch;
    std::vector<qulonglong> keys;
    std::vector<size_t> bounds{0};
    size_t chunks = 0;
    bool binary = false;
    auto chunkAt = [&](size_t k) { return bounds[k + 1] - bounds[k]; };
    auto readAt = [&](QSqlQuery &q, size_t k, Chunk &c) {
        const bool ok = readChunk(q, t, chunkSelect(*this, t, keys, bounds[k], chunkAt(k)), head, c, binary);
        c.full = chunkAt(k) == batch;
        return ok;
    };
    std::unique_ptr<BulkStatement> bulk;

    // Two readers take the chunks after the first in turn: a chunk's rows
    // are scattered over the global table, and reading them takes longer
    // than writing them. They open their connections while the keys are
    // read, with the global one's settings, taken here: a connection is
    // only used on the thread that opened it. The writer reads the first
    // chunk itself, and every one whose reader did not bring it (no thread,
    // no connection, or it ended early).
    ChunkQueue queue;
    const size_t readers = 2;
    const ConnectionLike global(m_global);
    for (size_t r = 0; r < readers; ++r) {
        queue.start([=, &readAt, &chunks](ChunkQueue &out) {
            global.run("zuvsync_read_", [&](QSqlDatabase &db) {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                q.exec(QString::fromLatin1(kZoneSave));
                if (!out.waitGo())
                    return;
                for (size_t k = 1 + r; k < chunks && out.room(k); k += readers) {
                    Chunk c;
                    const bool ok = readAt(q, k, c);
                    out.push(k, std::move(c));
                    if (!ok)
                        break;
                }
                q.finish();
            });
        });
    }

    const QString keySelect = QStringLiteral("SELECT ") + QLatin1String(t.columns[0].select) + ' '
                              + QLatin1String(t.from) + filter;
    if (!m_g.exec(keySelect)) {
        fail(m_g, ZUV_PLACE);
        return false;
    }
    if (m_logStatements)
        log(QLogger::LOG_DEBUG, keySelect);
    while (m_g.next())
        keys.push_back(m_g.value(0).toULongLong());
    // Key order: neighbouring rows go out together.
    std::sort(keys.begin(), keys.end());
    // The chunks grow from an eighth of a batch to a batch: the first write
    // starts after a short read, and each read stays shorter than the write
    // before it.
    for (size_t size = std::max<size_t>(1, batch / 8); bounds.back() < keys.size(); size = std::min(batch, size * 2))
        bounds.push_back(std::min(keys.size(), bounds.back() + size));
    chunks = bounds.size() - 1;
    // Upserts into a large table spend much of their time in the parse of
    // their values: rows of numbers and dates go in binary form.
    if (t.upsert && !keys.empty())
        bulk = bulkStatement(t, head);
    binary = bulk != nullptr;
    queue.go();

    for (size_t k = 0; k < chunks; ++k) {
        Chunk c;
        const bool brought = k > 0 && queue.pop(k, (k - 1) % readers, c);
        if (!brought)
            readAt(m_g, k, c);
        if (!writeChunk(t, c, head, bulk.get()))
            return false;
    }
    return true;
}

bool SyncCopier::copyAllAhead(const TableSpec &t)
{
    // Chunks of a batch in key order, each after the last key of the one
    // before, read and formatted on a connection of its own inside one
    // snapshot, so that together they are the table as one SELECT sees it.
    // Rows of numbers and dates go in binary form when the till's server
    // takes arrays; they are then read without a value object per field.
    const QString key = QLatin1String(t.columns[0].select);
    const QString head = insertHead(t);
    const size_t batch = m_batch;
    const int ncols = int(t.columns.size());
    const std::unique_ptr<BulkStatement> bulk = bulkStatement(t, head);
    const bool binary = bulk != nullptr;
    ChunkQueue queue;
    const ConnectionLike global(m_global);
    const bool started = queue.start([=, &t](ChunkQueue &out) {
        global.run("zuvsync_read_", [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.exec(QString::fromLatin1(kZoneSave));
            if (!q.exec(QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT"))) {
                Chunk c;
                readFailed(q, c);
                out.push(0, std::move(c));
                return;
            }
            q.finish();
            RowStream rows(db);
            QVector<QVariant> cur(ncols);
            QString after;
            for (size_t k = 0; out.room(k); ++k) {
                Chunk c;
                const QString range = (after.isEmpty() ? QString() : QStringLiteral(" WHERE ") + key + '>' + after)
                                      + QStringLiteral(" ORDER BY ") + key + QStringLiteral(" LIMIT ")
                                      + QString::number(batch);
                const QString select = selectOf(t, range);
                bool ok;
                if (!rows.ready()) { // not MariaDB's client: through the driver
                    ok = readChunk(q, t, select, head, c);
                } else {
                    QSqlError error;
                    ok = rows.start(select, &error);
                    c.text = head;
                    bool asBinary = binary;
                    while (ok && rows.next(&error)) {
                        if (!asBinary || !c.bulk.add(t, rows.values(), rows.lengths())) {
                            asBinary = false;
                            rows.values(ncols, cur.data());
                            appendRow(t, cur.constData(), c.text, c.binds);
                            ++c.textRows;
                        }
                        if (++c.rows == int(batch))
                            c.lastKey = QByteArray(rows.values()[0], int(rows.lengths()[0])).toULongLong();
                    }
                    if (!ok || error.isValid()) {
                        ok = false;
                        c.failed = true;
                        c.failedStatement = select;
                        c.error = error;
                    }
                }
                c.full = size_t(c.rows) == batch;
                after = QString::number(c.lastKey);
                const bool more = ok && c.full;
                out.push(k, std::move(c));
                if (!more)
                    break;
            }
            q.finish();
            q.exec(QStringLiteral("COMMIT"));
        });
    });
    Chunk c;
    size_t k = 0;
    if (!started || !queue.pop(k, 0, c)) // no thread or no connection for the reader: one SELECT, as any table
        return copy(t, selectOf(t, QString()));
    traceEvent(QStringLiteral("select:") + t.target);
    m_lastRows = 0;
    do {
        if (!writeChunk(t, c, head, bulk.get()))
            return false;
    } while (queue.pop(++k, 0, c));
    return true;
}

// Values that cut the integers lo..hi (decimal text, as the server gives
// them) into at most n ranges of about equal width: strictly rising, each
// above lo and at most hi. None when the text is no integer or hi < lo.
static QStringList cutPoints(const QString &lo, const QString &hi, int n)
{
    // Both in 64 bits: signed when both fit, else unsigned. The width and
    // the steps are unsigned, so a signed range wraps back into itself.
    bool okLo = false, okHi = false;
    const qlonglong slo = lo.toLongLong(&okLo), shi = hi.toLongLong(&okHi);
    const bool isSigned = okLo && okHi;
    qulonglong ulo, uhi;
    if (isSigned) {
        if (shi < slo)
            return {};
        ulo = qulonglong(slo);
        uhi = qulonglong(shi);
    } else {
        ulo = lo.toULongLong(&okLo);
        uhi = hi.toULongLong(&okHi);
        if (!okLo || !okHi || uhi < ulo)
            return {};
    }
    const qulonglong span = uhi - ulo, parts = qulonglong(n);
    QStringList cuts;
    qulonglong last = 0;
    for (qulonglong i = 1; i < parts; ++i) {
        // span * i / n without overflow; below span, so at most hi.
        const qulonglong step = span / parts * i + span % parts * i / parts;
        if (step == 0 || step == last)
            continue;
        last = step;
        const qulonglong cut = ulo + step;
        cuts << (isSigned ? QString::number(qlonglong(cut)) : QString::number(cut));
    }
    return cuts;
}

QStringList SyncCopier::rangeFilters(const TableSpec &t, int n)
{
    const QStringList whole{QString()};
    if (n < 2)
        return whole;
    // The bounds from the source's own key, whatever the rest of the SELECT
    // keeps; a bound only shapes the ranges, the first and the last are open.
    const QString key = QLatin1String(t.columns[0].select);
    const QString sql = QStringLiteral("SELECT MIN(") + key + QStringLiteral("),MAX(") + key
                        + QStringLiteral(") FROM ") + QLatin1String(t.source);
    if (!m_g.exec(sql) || !m_g.next()) {
        // The whole table in one SELECT then; a server that is gone says so there.
        m_g.finish();
        return whole;
    }
    const QString lo = m_g.value(0).toString(), hi = m_g.value(1).toString();
    m_g.finish();
    const QStringList cuts = cutPoints(lo, hi, n);
    if (cuts.isEmpty())
        return whole;
    const QString join =
        t.filter && QByteArray(t.filter).startsWith(" AND ") ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ");
    QStringList filters;
    filters << join + key + '<' + cuts.first();
    for (int i = 1; i < cuts.size(); ++i)
        filters << join + key + QStringLiteral(">=") + cuts[i - 1] + QStringLiteral(" AND ") + key + '<' + cuts[i];
    filters << join + key + QStringLiteral(">=") + cuts.last();
    return filters;
}

QStringList SyncCopier::keyRanges(const TableSpec &t)
{
    const QString target = QLatin1String(t.target);
    if (t.ranges < 2 || m_batch == 0 || !swapping(t))
        return {QString()};
    // The owner of the twin knows its size; a copier that fills another's
    // twin asks the server.
    QMap<QString, qulonglong> rows;
    qulonglong estimate = m_estimates.value(target);
    if (!m_ownSwaps && tableRows(m_global, {QLatin1String(t.source)}, &rows))
        estimate = rows.value(QLatin1String(t.source));
    // Ranges of a few batches each at least: a range costs a statement, and
    // beside the step a session pair and its transaction.
    const qulonglong perRange = 4ULL * m_batch;
    return rangeFilters(t, int(std::min<qulonglong>(qulonglong(t.ranges), estimate / perRange)));
}

bool SyncCopier::copyRanges(const TableSpec &t, int idKass)
{
    const QStringList filters = keyRanges(t);
    if (filters.size() < 2)
        return copy(t, selectOf(t, QString(), idKass));
    traceEvent(QStringLiteral("ranges:%1:%2").arg(QLatin1String(t.target)).arg(filters.size()));
    // Every range but the first on sessions of its own, started first; the
    // first here, in the step's transaction, with the step's stop tests.
    // A range whose sessions did not open is copied here afterwards.
    QStringList selects;
    for (const QString &f : filters)
        selects << selectOf(t, f, idKass);
    std::vector<std::shared_ptr<bool>> opened;
    std::vector<std::shared_ptr<int>> counts;
    std::vector<std::unique_ptr<Beside>> others;
    for (int i = 1; i < selects.size(); ++i) {
        opened.push_back(std::make_shared<bool>(false));
        counts.push_back(std::make_shared<int>(0));
        const QString select = selects[i];
        const std::shared_ptr<int> count = counts.back();
        others.emplace_back(new Beside(loadTwin(m_global, m_local, m_receiver, m_batch, t,
                                                [&t, select, count](SyncCopier &c) {
                                                    const bool ok = c.copy(t, select);
                                                    *count = c.lastRowCount();
                                                    return ok;
                                                },
                                                opened.back())));
    }
    // A failure here ends the others (the Besides) before the step goes on.
    if (!copy(t, selects[0]))
        return false;
    int rows = m_lastRows;
    for (size_t i = 0; i < others.size(); ++i) {
        if (others[i]->join(m_stop)) {
            rows += *counts[i];
            continue;
        }
        if (*opened[i]) { // failed and said so, or stopped
            cancel();
            return false;
        }
        if (!copy(t, selects[int(i) + 1]))
            return false;
        rows += m_lastRows;
    }
    m_lastRows = rows;
    return true;
}

bool SyncCopier::copySpread(const TableSpec &t, const QStringList &selects, int lanes)
{
    const int n = selects.size();
    // The next select to take; past the end once any lane has failed.
    const auto next = std::make_shared<std::atomic<int>>(0);
    const auto take = [next, n] { return next->fetch_add(1); };
    std::vector<std::shared_ptr<bool>> opened;
    std::vector<std::unique_ptr<Beside>> others;
    for (int i = 0; i < std::min(lanes, n - 1); ++i) {
        traceEvent(QStringLiteral("lane:") + QLatin1String(t.target));
        opened.push_back(std::make_shared<bool>(false));
        others.emplace_back(new Beside(loadTwin(m_global, m_local, m_receiver, m_batch, t,
                                                [&t, selects, take, next, n](SyncCopier &c) {
                                                    for (int k = take(); k < n; k = take()) {
                                                        if (!c.copy(t, selects[k])) {
                                                            next->store(n);
                                                            return false;
                                                        }
                                                    }
                                                    return true;
                                                },
                                                opened.back())));
    }
    for (int k = take(); k < n; k = take()) {
        // A failure here ends the others (the Besides) before the step goes on.
        if (!copy(t, selects[k])) {
            next->store(n);
            return false;
        }
    }
    for (size_t i = 0; i < others.size(); ++i) {
        if (!others[i]->join(m_stop) && *opened[i]) { // failed and said so, or stopped
            cancel();
            return false;
        }
    }
    return true;
}

bool SyncCopier::copyTable(const TableSpec &t, bool incremental, int idKass)
{
    QString filter;
    if (!incremental) {
        if (!clear(t))
            return false;
    } else {
        filter = filterOf(t);
    }
    bool ok;
    if (!incremental && t.ranges > 1 && m_batch > 0 && m_ownSwaps && swapping(t) && t.dedupKey == 0 && !t.orderBy)
        ok = copyRanges(t, idKass);
    else if (!t.readAhead || m_batch == 0 || t.dedupKey != 0 || t.orderBy)
        ok = copy(t, selectOf(t, filter, idKass));
    else
        ok = filter.isEmpty() ? copyAllAhead(t) : copyAhead(t, filter);
    if (!ok)
        return false;
    return !(t.stopAfter && stopRequested());
}

bool SyncCopier::stopRequested()
{
    if (t_trace) {
        if (t_trace->beforeStopTest)
            t_trace->beforeStopTest(t_trace->stopTests);
        ++t_trace->stopTests;
        traceEvent(QStringLiteral("stop"));
    }
    if (!m_stop || !m_stop->tryLock(0))
        return false;
    m_stop->unlock();
    m_tx.rollback();
    return true;
}

bool SyncCopier::writeStamps(const QStringList &sources)
{
    traceEvent(QStringLiteral("stamp"));
    // NOW() rather than NULL: the local stamp column may be declared with
    // explicit defaults, where NULL is refused.
    QString sql = QStringLiteral("INSERT INTO info(name_table,last_update) VALUES");
    for (int i = 0; i < sources.size(); ++i) {
        if (i)
            sql += ',';
        sql += QStringLiteral("('") + sources[i] + QStringLiteral("',NOW())");
    }
    sql += QStringLiteral(" ON DUPLICATE KEY UPDATE info.last_update=NOW()");
    if (!m_swaps.isEmpty() && m_ownSwaps) {
        m_stamps = sql;
        return true;
    }
    if (!execLocal(sql, ZUV_PLACE))
        return false;
    if (m_logStatements)
        log(QLogger::LOG_DEBUG, sql);
    return true;
}

} // namespace zuvsync
