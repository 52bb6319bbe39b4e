#include "qsyncupload.h"

#include <QDate>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <QRandomGenerator>
#include <chrono>
#include <set>
#include <thread>

#include "qlogger.h"
#include "qmessevent.h"
#include "qdbtransaction.h"
#include "qsyncbase.h"
#include "writemarks.h"
#include "qsynccopy.h"

using namespace zuvjournal;

namespace zuvsync {
namespace upload {

namespace {

// A batch's COMMIT: it begins the next batch's transaction too
// (GlobalSession::commit()).
const QString kCommit = QStringLiteral("COMMIT AND CHAIN");
// A batch that lost to another till's write is sent again at once this
// many times.
constexpr int kConflictRetries = 5;
// Receipt numbers read from the local journal at once, for several batches.
constexpr int kReceiptsPerRead = 2 * kReceiptsPerBatch;

// Local `fcheks.isSend`: 1 uploaded; 2 kept back on the till because the
// server refused it for reasons of its own (named once; tried again by
// itself at the till's start and after a batch that goes through).
constexpr int kHeldBack = 2;

QString n(qint64 v) { return QString::number(v); }

void traceRows(const QString &name, int rows)
{
    if (SyncTrace *t = trace())
        t->events << QStringLiteral("upload:%1:%2").arg(name).arg(rows);
}

QString idList(const std::set<quint32> &ids)
{
    QStringList out;
    for (quint32 id : ids)
        out << n(id);
    return out.join(',');
}

// ---- the statements

// A record's values as `cheks` takes them, every one bound.
QVariant cheksValue(const Record &r, int c)
{
    if (c == CH_NAME || c == CH_CODE)
        return r.v[c].isNull() ? QVariant(QVariant::String) : QVariant(r.v[c].toString());
    if (c == CH_TIME)
        return r.dateTime();
    return QVariant(r.num(c));
}

// "INSERT INTO cheks(...)VALUES" and one record's value list.
QString cheksHead()
{
    QString head = QStringLiteral("INSERT INTO cheks(id_shop,id_kass");
    for (const CopyColumn &c : kChekColumns)
        head += QLatin1Char(',') + QLatin1String(c.name);
    return head + QStringLiteral(")VALUES");
}

QString cheksRow(const Batch &b)
{
    QString row = QLatin1Char('(') + b.shop + QLatin1Char(',') + b.kass;
    for (int c = 0; c < CH_END; ++c)
        row += QStringLiteral(",?");
    return row + QLatin1Char(')');
}

// Every value bound: the text depends only on the number of records, so a
// batch of a size seen before runs on the statement already prepared.
bool buildCheks(const Batch &b, Statement &s)
{
    if (b.copy.isEmpty())
        return false;
    const QString head = cheksHead(), row = cheksRow(b);
    s.text.reserve(head.size() + b.copy.size() * (row.size() + 1));
    s.text = head + row;
    for (int i = 1; i < b.copy.size(); ++i)
        s.text += QLatin1Char(',') + row;
    s.binds.reserve(b.copy.size() * CH_END);
    for (const Record &r : b.copy) {
        const unsigned int kind = unsigned(r.num(CH_TYPE));
        for (int c = 0; c < CH_END; ++c)
            s.bind(cheksValue(r, c), secretColumn(kind, ChekColumn(c)));
    }
    return true;
}

// The same as one record's statement run for every record.
bool buildCheksRows(const Batch &b, Statement &s, BulkRows &rows)
{
    if (b.copy.isEmpty())
        return false;
    static const std::vector<bool> text = [] {
        std::vector<bool> t(CH_END, false);
        t[CH_NAME] = t[CH_CODE] = t[CH_TIME] = true;
        return t;
    }();
    s.text = cheksHead() + cheksRow(b);
    if (b.cheksRows) {
        rows = *b.cheksRows;
        return true;
    }
    QVariant values[CH_END];
    for (const Record &r : b.copy) {
        for (int c = 0; c < CH_END; ++c)
            values[c] = cheksValue(r, c);
        rows.add(values, text);
    }
    return true;
}

// Hall and warehouse stock in one statement restricted to the batch's rows:
// the changes come as a JSON table in key order and the rows are found by
// their key from it, so they are locked once, in key order, and two tills of
// one shop never wait for each other in a circle. Ids and changes are
// numbers of ours.
bool buildStock(const Batch &b, Statement &s)
{
    if (b.hall.empty() && b.store.empty())
        return false;
    std::map<quint32, std::pair<qint64, qint64>> changes;
    for (const auto &c : b.hall)
        changes[c.first].first = c.second;
    for (const auto &c : b.store)
        changes[c.first].second = c.second;
    QString json;
    for (const auto &c : changes) {
        json += json.isEmpty() ? QStringLiteral("[[") : QStringLiteral(",[");
        json += n(c.first) + QLatin1Char(',') + n(c.second.first) + QLatin1Char(',') + n(c.second.second)
                + QLatin1Char(']');
    }
    QStringList sets;
    if (!b.hall.empty())
        sets << QStringLiteral("g.count_showroom=g.count_showroom+v.hall");
    if (!b.store.empty())
        sets << QStringLiteral("g.count_syllable=g.count_syllable+v.store");
    s.text = QStringLiteral("UPDATE goods_shop g JOIN JSON_TABLE('") + json
             + QStringLiteral("]','$[*]' COLUMNS(id INT UNSIGNED PATH '$[0]',hall BIGINT PATH '$[1]',"
                              "store BIGINT PATH '$[2]'))v ON g.id_shop=")
             + b.shop + QStringLiteral(" AND g.id_goods=v.id SET ") + sets.join(',');
    return true;
}

// The level a card gets from its total: a fixed level stays; otherwise the
// automatic level with the highest discount whose threshold the total passed
// (or, when it passed none, the automatic one with the lowest discount)
// replaces the current level when its discount is higher. One look at the
// levels a card: they are put in that order and the first is taken (the
// lowest id among equal ones). total, current and fixed are SQL
// expressions.
QString cardLevel(const QString &total, const QString &current, const QString &fixed)
{
    const QString passed = QStringLiteral("IF(sum<") + total + QStringLiteral(",discount,NULL)");
    return QStringLiteral("IF(") + fixed + QLatin1Char(',') + current
           + QStringLiteral(",IFNULL((SELECT IF(discount>(SELECT discount FROM procent WHERE id=") + current
           + QStringLiteral("),id,") + current + QStringLiteral(") FROM procent WHERE auto=1 ORDER BY ") + passed
           + QStringLiteral(" IS NULL,") + passed + QStringLiteral(" DESC,discount,id LIMIT 1),") + current
           + QStringLiteral("))");
}

// Bonus the receipts still owe is written off once, whoever gets there
// first: a receipt's row in `bonus_writeoff` (keyed by the shop it was sold
// in) says its bonus is off. The upload adds the rows that are missing (a
// row the sale's own write-off left stays as it is, a row still being
// written is waited for) and lowers the cards by exactly the rows it added:
// they carry by_upload 2 until the transaction sets them to 1 before its
// COMMIT, so no other writer ever sees the 2. The rows go in before the
// cards change, in the order the sale's own write-off takes them.
constexpr int kAddingNow = 2; // any value but 0 and 1: only this transaction ever holds it

// Owed rows as a condition on the table's key.
QString owedKeys(const Batch &b, const std::function<bool(const OwedBonus &)> &which)
{
    QStringList keys;
    for (const OwedBonus &o : b.owed)
        if (which(o))
            keys << QStringLiteral("(id_shop=") + n(o.shop) + QStringLiteral(" AND id_kass=") + b.kass
                        + QStringLiteral(" AND id_chek=") + n(o.chek) + QLatin1Char(')');
    return QLatin1Char('(') + keys.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString owedKeys(const Batch &b)
{
    return owedKeys(b, [](const OwedBonus &) { return true; });
}

bool buildOwedRows(const Batch &b, Statement &s)
{
    if (b.owed.isEmpty())
        return false;
    QStringList rows;
    for (const OwedBonus &o : b.owed)
        rows << QLatin1Char('(') + n(o.shop) + QLatin1Char(',') + b.kass + QLatin1Char(',') + n(o.chek)
                    + QLatin1Char(',') + n(o.card) + QLatin1Char(',') + n(o.bonus) + QLatin1Char(',') + o.dateTime
                    + QLatin1Char(',') + n(kAddingNow) + QLatin1Char(')');
    s.text = QStringLiteral("INSERT INTO bonus_writeoff(id_shop,id_kass,id_chek,id_client,bonus,data_time,by_upload)"
                            "VALUES")
             + rows.join(',') + QStringLiteral(" ON DUPLICATE KEY UPDATE id_chek=id_chek");
    return true;
}

// Totals of the batch's cards, one row per card, and the bonus the rows just
// added wrote off, in one statement. A card the server knows gets its
// level from its new total in the same statement (the assignments run in
// order). A card it does not know yet starts from the table's defaults;
// buildNewLevels() then gives it its level.
bool buildCards(const Batch &b, Statement &s)
{
    if (b.cards.empty())
        return false;
    // A card the server does not know yet joins this shop's group: the
    // column's default (0) names no group and would refuse the row.
    const bool withGroup = !b.group.isEmpty() && b.group != QLatin1String("0");
    s.text = withGroup ? QStringLiteral("INSERT INTO clients(id,summ,bonus_summ,group_shop)VALUES")
                       : QStringLiteral("INSERT INTO clients(id,summ,bonus_summ)VALUES");
    for (const auto &c : b.cards) {
        const quint32 card = c.first;
        auto owes = [&](const OwedBonus &o) { return o.card == card; };
        s.text += QLatin1Char('(') + n(card) + QLatin1Char(',') + n(c.second.summ) + QLatin1Char(',')
                  + n(c.second.bonus);
        if (std::any_of(b.owed.begin(), b.owed.end(), owes))
            s.text += QStringLiteral("-(SELECT IFNULL(SUM(bonus),0) FROM bonus_writeoff WHERE id_client=") + n(card)
                      + QStringLiteral(" AND by_upload=") + n(kAddingNow) + QStringLiteral(" AND ")
                      + owedKeys(b, owes) + QLatin1Char(')');
        if (withGroup)
            s.text += QLatin1Char(',') + b.group;
        s.text += QStringLiteral("),");
    }
    s.text.chop(1);
    s.text += QStringLiteral(" ON DUPLICATE KEY UPDATE summ=summ+VALUES(summ),bonus_summ=bonus_summ+VALUES(bonus_summ),"
                             "id_procent=")
              + cardLevel(QStringLiteral("clients.summ"), QStringLiteral("clients.id_procent"),
                          QStringLiteral("clients.fiksed"));
    return true;
}

// Levels of the batch's cards from their totals, for cards the statement
// before added: it changed fewer rows than two a card (an added row counts
// one, an updated row two; a row left as it was none, and then this runs
// for nothing, harmlessly: a level worked out again stays).
bool buildNewLevels(const Batch &b, Statement &s)
{
    if (b.cards.empty())
        return false;
    std::set<quint32> ids;
    for (const auto &c : b.cards)
        ids.insert(c.first);
    s.text = QStringLiteral("UPDATE clients SET id_procent=")
             + cardLevel(QStringLiteral("clients.summ"), QStringLiteral("clients.id_procent"),
                         QStringLiteral("clients.fiksed"))
             + QStringLiteral(" WHERE id IN(") + idList(ids) + QLatin1Char(')');
    return true;
}

bool newCards(const Batch &b, qint64 cardRowsChanged)
{
    return cardRowsChanged < 2 * qint64(b.cards.size());
}

bool buildOwedDone(const Batch &b, Statement &s)
{
    if (b.owed.isEmpty())
        return false;
    s.text = QStringLiteral("UPDATE bonus_writeoff SET by_upload=1 WHERE by_upload=") + n(kAddingNow)
             + QStringLiteral(" AND ") + owedKeys(b);
    return true;
}

bool buildZReports(const Batch &b, Statement &s)
{
    if (b.zRows.isEmpty())
        return false;
    s.text = QStringLiteral("INSERT INTO z_zvit(id_shop,id_kass");
    for (const CopyColumn &c : kZvitColumns)
        s.text += QLatin1Char(',') + QLatin1String(c.name);
    s.text += QStringLiteral(")VALUES") + b.zRows.join(',');
    return true;
}

bool buildInvoices(const Batch &b, Statement &s)
{
    if (b.invoices.isEmpty())
        return false;
    s.text = QStringLiteral("INSERT INTO invoice(id_user_to,cash_accept,data_time_close,id_user_with,id_shop_with,"
                            "id_shop_to,id_kass_with,id_kass_to,is_cash_goods,cash_send,msg_with,data_time_open)"
                            "VALUES");
    QStringList rows;
    for (const Invoice &i : b.invoices) {
        rows << i.values;
        s.binds << i.message;
    }
    s.text += rows.join(',');
    return true;
}

bool buildZSent(const Batch &b, Statement &s)
{
    if (b.zSent.isEmpty())
        return false;
    s.text = QStringLiteral("UPDATE fz_zvit SET isSend=1 WHERE");
    for (const QString &id : b.zSent)
        s.text += QStringLiteral(" id_zzvit=") + id + QStringLiteral(" OR");
    s.text.chop(3);
    return true;
}

// Every record of the range that is still unsent: sent, or kept back when
// its receipt is.
bool buildSent(const Batch &b, Statement &s)
{
    s.text = QStringLiteral("UPDATE fcheks SET isSend=");
    if (b.held.isEmpty())
        s.text += QLatin1Char('1');
    else
        s.text += QStringLiteral("IF(id_chek IN(") + idList(std::set<quint32>(b.held.begin(), b.held.end()))
                  + QStringLiteral("),%1,1)").arg(kHeldBack);
    s.text += QStringLiteral(" WHERE id_chek>=") + n(b.first) + QStringLiteral(" AND id_chek<") + n(b.end)
              + QStringLiteral(" AND isSend=0");
    return true;
}

} // namespace

void Record::read(const QSqlQuery &q)
{
    for (int c = 0; c <= CH_SHOP; ++c)
        v[c] = q.value(c);
    // Checked by hand: the format parsers of QDate and QTime cost more than
    // the whole statement for a batch.
    const QString s = v[CH_TIME].toString();
    bool ok = s.size() == 14;
    for (int i = 0; ok && i < 14; ++i)
        ok = s[i].isDigit();
    auto part = [&](int at, int len) { return s.midRef(at, len).toInt(); };
    if (ok && QDate::isValid(part(0, 4), part(4, 2), part(6, 2)) && QTime::isValid(part(8, 2), part(10, 2), part(12, 2)))
        m_dateTime = s;
    else
        m_dateTime.clear();
}

const std::vector<StatementSpec> &statements()
{
    static const std::vector<StatementSpec> list = {
        {"cheks", Side::Global, buildCheks, buildCheksRows},
        {"goods_shop", Side::Global, buildStock},
        {"bonus_writeoff", Side::Global, buildOwedRows},
        {"clients", Side::Global, buildCards},
        {"clients.id_procent", Side::Global, buildNewLevels, nullptr, newCards},
        {"bonus_writeoff.by_upload", Side::Global, buildOwedDone},
        {"z_zvit", Side::Global, buildZReports},
        {"invoice", Side::Global, buildInvoices},
        {"fz_zvit", Side::Local, buildZSent},
        {"fcheks", Side::Local, buildSent},
    };
    return list;
}

bool isRefusal(const QString &nativeErrorCode)
{
    bool ok = false;
    const int code = nativeErrorCode.toInt(&ok);
    if (!ok || code == 0 || (code >= 2000 && code < 3000)) // no code, or the client's own (connection)
        return false;
    if (SqlRun::isConflict(nativeErrorCode))
        return false;
    switch (code) {
    case 1040: // too many connections
    case 1203: // too many of the login's connections
    case 1226: // a limit of the login's own (its connections, statements) for now
    case 1047: // a cluster node not ready
    case 1053: // server shutdown
    case 1290: // read-only for now
    case 1792: // read-only transaction
    case 1927: // connection killed
    case 1969: // statement timeout
    case 4031: // disconnected when idle
        return false;
    default:
        return true;
    }
}

bool namesData(const QString &nativeErrorCode)
{
    switch (nativeErrorCode.toInt()) {
    case 1048: // a column cannot be NULL
    case 1062: // a duplicate key (of a table other than `cheks`)
    case 1264: // a value out of range
    case 1265: // data truncated
    case 1292: // an incorrect date-time or number
    case 1366: // an incorrect value for a column
    case 1406: // a text too long
    case 1451: // a row another one refers to
    case 1452: // a key the record refers to is missing
    case 1690: // arithmetic out of range
    case 4025: // a CHECK constraint
        return true;
    default:
        return false;
    }
}

GlobalSession::GlobalSession(const QSqlDatabase &db) : m_db(db) {}

GlobalSession::~GlobalSession()
{
    if (m_open)
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
}

bool GlobalSession::exec(const Statement &s, QSqlQuery **ran)
{
    if (s.binds.isEmpty()) {
        *ran = &m_plain;
        return m_plain.exec(s.text);
    }
    auto it = m_queries.find(s.text);
    if (it == m_queries.end()) {
        // A few sizes at a time; the server keeps a statement per entry.
        if (m_queries.size() >= 32)
            m_queries.clear();
        auto q = std::make_unique<QSqlQuery>(m_db);
        if (!q->prepare(s.text)) {
            m_plain = *q;
            *ran = &m_plain;
            return false;
        }
        it = m_queries.emplace(s.text, std::move(q)).first;
    }
    QSqlQuery &q = *it->second;
    *ran = &q;
    for (int i = 0; i < s.binds.size(); ++i)
        q.bindValue(i, s.binds[i]);
    return q.exec();
}

bool GlobalSession::execRows(const Statement &one, const BulkRows &rows, qint64 *changed, QSqlError *error)
{
    auto it = m_arrays.find(one.text);
    if (it == m_arrays.end()) {
        auto statement = std::make_unique<BulkStatement>(m_db, one.text);
        if (!statement->ready()) {
            // Not MariaDB, or the prepare failed: the caller's other form
            // runs it, and reports a failure of its own.
            m_takesRows = false;
            *error = QSqlError(QStringLiteral("Unable to prepare statement"), QString(), QSqlError::StatementError);
            return false;
        }
        it = m_arrays.emplace(one.text, std::move(statement)).first;
    }
    if (!it->second->execute(rows, error))
        return false;
    *changed = it->second->changedRows();
    return true;
}

bool GlobalSession::begin(QString *statement, QSqlError *error)
{
    if (m_open)
        return true;
    *statement = QStringLiteral("START TRANSACTION");
    qint64 rows = 0;
    m_open = m_exchange.run(*statement, &rows, error);
    // A session lost and opened again (a COMMIT's answer settled by a read,
    // or this statement) holds none of the statements prepared before:
    // they are prepared again.
    const unsigned long id = sessionId(m_db);
    if (id != m_session) {
        m_session = id;
        m_queries.clear();
        m_arrays.clear();
        m_plain = QSqlQuery(m_db);
    }
    return m_open;
}

bool GlobalSession::stillOpen(QSqlError *error) const
{
    if (inTransaction(m_db))
        return true;
    *error = QSqlError(QStringLiteral("Unable to execute query"),
                       QStringLiteral("Deadlock: the server ended the transaction by itself"),
                       QSqlError::TransactionError, QStringLiteral("1213"));
    return false;
}

int GlobalSession::commit(const QStringList &sql, std::vector<qint64> *rows, bool *committed, QSqlError *error,
                          const std::function<void()> &meanwhile, const std::function<bool(int, qint64)> &due)
{
    *committed = false;
    rows->clear();
    int ran = 0;
    bool ok = true;
    // meanwhile once, while the server works on the first statement sent
    // (a second call would find the next batch made, or not to be made,
    // and return).
    bool ranMeanwhile = false;
    auto during = [&]() {
        if (meanwhile && !ranMeanwhile) {
            ranMeanwhile = true;
            meanwhile();
        }
    };
    for (const QString &one : sql) {
        if (due && ran > 0 && !due(ran, rows->back())) {
            rows->push_back(-1); // any negative count says "left out"
            ++ran;
            continue;
        }
        qint64 changed = 0;
        m_exchange.send(one);
        during();
        ok = m_exchange.receive(&changed, error) && stillOpen(error);
        if (!ok)
            break;
        rows->push_back(changed);
        ++ran;
    }
    if (ok) {
        traceStep(QStringLiteral("commit:global"));
        // The next batch's transaction begins with this COMMIT, not with a
        // START of its own: a round trip less a batch. The client library
        // never opens a new session while a transaction is open, so a
        // session lost before the next batch fails that batch's first
        // statement instead of running it outside any transaction.
        m_exchange.send(kCommit);
        during();
        qint64 changed = 0;
        *committed = m_exchange.receive(&changed, error);
    }
    m_open = *committed && inTransaction(m_db);
    if (!*committed)
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    return ran;
}

bool GlobalSession::rollback(QSqlError *error)
{
    if (!m_open)
        return true;
    m_open = false;
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("ROLLBACK")))
        return true;
    *error = q.lastError();
    return false;
}

void Marks::add(const Batch &b)
{
    if (first < 0)
        first = b.first;
    end = std::max(end, b.end);
    held += b.held;
    zSent += b.zSent;
}

namespace {

// Whether every record b copies stands in global `cheks` (the till's own:
// the shop they were sold in, cash desk and receipt number); false when the
// server cannot say.
// Asked on a new session right after the old one was cut: the server may
// still be carrying out that session's COMMIT, and a plain read would not
// see its rows yet. A locking read waits for it.
bool onServer(const QSqlDatabase &global, const Batch &b, bool *all)
{
    QSqlQuery q(global);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id_chek,id_position FROM cheks WHERE id_shop=") + b.shop
                + QStringLiteral(" AND id_kass=") + b.kass + QStringLiteral(" AND id_chek>=") + n(b.first)
                + QStringLiteral(" AND id_chek<") + n(b.end) + QStringLiteral(" LOCK IN SHARE MODE")))
        return false;
    QSet<quint64> there;
    while (q.next())
        there.insert((quint64(q.value(0).toUInt()) << 32) | q.value(1).toUInt());
    *all = true;
    for (const Record &r : b.copy)
        *all = *all && there.contains((quint64(r.chek()) << 32) | quint32(r.num(CH_POSITION)));
    return true;
}

} // namespace

namespace {

// runBatch() once. With noTable, a write-off meeting a database without
// its table ends it unreported (rolled back, Failed) with *noTable set.
Outcome runBatchOnce(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, QObject *receiver,
                     const Batch &b, bool quietOnServer, Refusal *refusal, GlobalSession *session, Marks *marks,
                     const std::function<void()> &meanwhile, bool *noTable)
{
    // Whatever became of the batch on the server, its receipts stay on the
    // till and the next upload settles them (one found there is not sent
    // again): so the cashier is told, the statement and the server's own
    // words go to the log.
    auto report = [&](const QString &statement, const QSqlError &e) {
        SqlRun::logFailure(statement, e, log);
        if (!SqlRun::toldElsewhere(e))
            ZUV_POST(receiver, MSG_CRITICAL,
                     QSyncBase::tr("Передача чеків %1–%2 на сервер не завершилася: %3 Чеки лишаються на касі, "
                                   "наступна передача довершить її без повторів.")
                         .arg(b.first)
                         .arg(b.end - 1)
                         .arg(SqlRun::words(e)));
    };
    std::unique_ptr<GlobalSession> own;
    if (!session) {
        own = std::make_unique<GlobalSession>(global);
        session = own.get();
    }
    // A statement failed: the batch's transaction rolled back, a failed
    // ROLLBACK reported after the statement.
    auto rollback = [&]() {
        QSqlError e;
        // a session that is gone took the transaction with it
        if (!session->rollback(&e) && !SqlRun::isConnectionLost(e))
            report(QStringLiteral("ROLLBACK"), e);
    };
    auto logged = [&](const Statement &s) {
        if (!log)
            return;
        ZUV_LOG(log, QLogger::LOG_DEBUG, s.text);
        if (!s.binds.isEmpty()) {
            QString values;
            for (const QVariant &v : SqlRun::shownBinds(s))
                values += v.toString() + QLatin1Char(';');
            ZUV_LOG(log, QLogger::LOG_DEBUG, values);
        }
    };
    auto conflictLine = [&](const QString &statement, const QSqlError &e) {
        ZUV_LOG(log, QLogger::LOG_WARNING,
                QStringLiteral("SendFcheks: чеки %1..%2 не прийнято через конфлікт на сервері, буде повторено: ")
                        .arg(b.first).arg(b.end - 1)
                    + e.text() + QStringLiteral("; ") + statement.left(200));
    };
    // Statements with bound values run as they come; the others go one by
    // one after them, then the COMMIT.
    std::vector<std::pair<QString, Statement>> together;
    std::vector<const StatementSpec *> togetherShapes;
    bool begun = false;
    for (const StatementSpec &shape : statements()) {
        if (shape.side != Side::Global)
            continue;
        Statement s;
        BulkRows rows;
        bool asRows = shape.buildRows && session->takesRows();
        if (!(asRows ? shape.buildRows(b, s, rows) : shape.build(b, s)))
            continue;
        const QString name = QLatin1String(shape.name);
        if (!asRows && s.binds.isEmpty()) {
            together.emplace_back(name, s);
            togetherShapes.push_back(&shape);
            continue;
        }
        // Begun with the first statement the batch has: marks alone
        // never touch the server.
        QString begin;
        QSqlError e;
        if (!session->begin(&begin, &e)) {
            report(begin, e);
            return Outcome::Failed;
        }
        begun = true;
        traceStep(name);
        qint64 changed = 0;
        bool ok = false;
        if (asRows) {
            ok = session->execRows(s, rows, &changed, &e);
            if (!ok && !session->takesRows()) {
                asRows = false;
                s = Statement();
                shape.build(b, s);
            }
        }
        if (!asRows) {
            QSqlQuery *q = nullptr;
            ok = session->exec(s, &q);
            if (ok)
                changed = q->numRowsAffected();
            else
                e = q->lastError();
        }
        // The server may have rolled the transaction back meanwhile.
        ok = ok && session->stillOpen(&e);
        if (!ok) {
            // 1062: duplicate key, the batch's records are (partly) there.
            if (quietOnServer && shape.build == statements().front().build
                && e.nativeErrorCode() == QLatin1String("1062")) {
                rollback();
                return Outcome::OnServer;
            }
            if (SqlRun::isConflict(e)) {
                rollback();
                conflictLine(s.text, e);
                return Outcome::Conflict;
            }
            if (refusal && isRefusal(e.nativeErrorCode())) {
                *refusal = Refusal{s.text, e.text(), e.databaseText(), e.nativeErrorCode()};
                rollback();
                return Outcome::Refused;
            }
            report(s.text, e);
            rollback();
            return Outcome::Failed;
        }
        traceRows(name, int(changed));
        if (log && asRows) {
            // The values as one list, as the other form logs them.
            Statement all;
            shape.build(b, all);
            s.binds = all.binds;
            s.secret = all.secret;
        }
        logged(s);
    }
    // The server's side is committed before any local row is locked: a
    // sale writing the journal never waits on a global COMMIT (a cluster
    // reconfiguring can hold one for seconds). Should the local marks
    // fail later, the next call finds the batch on the server and only
    // marks it.
    if (begun || !together.empty()) {
        QString begin;
        QSqlError e;
        if (!session->begin(&begin, &e)) {
            report(begin, e);
            return Outcome::Failed;
        }
        QStringList texts;
        for (const auto &t : together)
            texts << t.second.text;
        std::vector<qint64> rows;
        bool committed = false;
        const auto due = [&](int i, qint64 changedBefore) {
            const StatementSpec *shape = togetherShapes[size_t(i)];
            return !shape->due || shape->due(b, changedBefore);
        };
        const int ran = session->commit(texts, &rows, &committed, &e, meanwhile, due);
        for (int i = 0; i < ran; ++i) {
            if (rows[size_t(i)] < 0)
                continue;
            traceStep(together[size_t(i)].first);
            traceRows(together[size_t(i)].first, int(rows[size_t(i)]));
            logged(together[size_t(i)].second);
        }
        if (!committed) {
            const QString failed = ran < texts.size() ? texts[ran] : kCommit;
            if (noTable && ran < texts.size() && WriteMarks::isMissing(e, WriteMarks::BonusWriteOff)) {
                *noTable = true;
                return Outcome::Failed;
            }
            if (SqlRun::isConflict(e)) {
                conflictLine(failed, e);
                return Outcome::Conflict;
            }
            if (refusal && ran < texts.size() && isRefusal(e.nativeErrorCode())) {
                *refusal = Refusal{failed, e.text(), e.databaseText(), e.nativeErrorCode()};
                return Outcome::Refused;
            }
            // A COMMIT without an answer may have been carried out: the
            // server's table says which.
            bool there = false;
            if (ran < texts.size() || !onServer(global, b, &there) || !there) {
                report(failed, e);
                return Outcome::Failed;
            }
            ZUV_LOG(log, QLogger::LOG_WARNING,
                    QStringLiteral("SendFcheks: відповідь на COMMIT чеків %1..%2 втрачено (%3); сервер їх має.")
                        .arg(b.first).arg(b.end - 1).arg(e.text()));
        }
    }
    if (marks) {
        marks->add(b);
        return Outcome::Done;
    }
    Marks now;
    now.add(b);
    return runMarks(log, local, receiver, now) ? Outcome::Done : Outcome::Failed;
}

} // namespace

Outcome runBatch(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, QObject *receiver,
                 const Batch &b, bool quietOnServer, Refusal *refusal, GlobalSession *session, Marks *marks,
                 const std::function<void()> &meanwhile)
{
    bool noTable = false;
    const Outcome done =
        runBatchOnce(log, global, local, receiver, b, quietOnServer, refusal, session, marks, meanwhile, &noTable);
    if (!noTable)
        return done;
    // A database of an older schema: the write-off's table is made where
    // the first receipt owing bonus needs it (outside any transaction: a
    // CREATE commits), and the batch runs again.
    const QString create = QString::fromLatin1(WriteMarks::createStatement(WriteMarks::BonusWriteOff));
    QSqlQuery q(global);
    if (!q.exec(create)) {
        const QSqlError e = q.lastError();
        if (refusal && isRefusal(e.nativeErrorCode())) {
            *refusal = Refusal{create, e.text(), e.databaseText(), e.nativeErrorCode(), true};
            return Outcome::Refused;
        }
        SqlRun::report(create, e, receiver, log);
        return Outcome::Failed;
    }
    ZUV_LOG(log, QLogger::LOG_WARNING, QStringLiteral("SendFcheks: на сервері створено таблицю bonus_writeoff."));
    return runBatchOnce(log, global, local, receiver, b, quietOnServer, refusal, session, marks, meanwhile, nullptr);
}

bool runMarks(QLogger *log, const QSqlDatabase &local, QObject *receiver, Marks &marks)
{
    if (marks.isEmpty())
        return true;
    Batch b;
    b.first = marks.first;
    b.end = marks.end;
    b.held = marks.held;
    b.zSent = marks.zSent;
    marks = Marks();
    auto report = [&](const QString &statement, const QSqlQuery &q) { SqlRun::report(statement, q, receiver, log); };
    std::vector<std::pair<QString, Statement>> todo;
    for (const StatementSpec &shape : statements()) {
        Statement s;
        if (shape.side == Side::Local && shape.build(b, s))
            todo.emplace_back(QLatin1String(shape.name), s);
    }
    // One statement commits by itself; more go in one transaction.
    QDbTransaction localTx(local, report);
    if (todo.size() > 1 && !localTx.begin())
        return false;
    QSqlQuery &q = localTx.query();
    for (const auto &t : todo) {
        traceStep(t.first);
        if (!SqlRun::exec(q, t.second)) {
            report(t.second.text, q);
            return false;
        }
        traceRows(t.first, q.numRowsAffected());
        ZUV_LOG(log, QLogger::LOG_DEBUG, t.second.text);
    }
    if (!localTx.isOpen())
        return true;
    traceStep(QStringLiteral("commit:local"));
    return localTx.commit();
}

namespace {

// What the server knows: the records of the batch it already holds, and
// which users and record kinds it has of those asked about so far.
struct ServerView {
    QSet<quint64> records; // id_chek << 32 | id_position
    QSet<qint64> users;
    QSet<qint64> kinds;
    QSet<qint64> askedUsers;
    QSet<qint64> askedKinds;
};

quint64 key(quint32 chek, quint32 position) { return (quint64(chek) << 32) | position; }

// A shift row for the batch's Z reports.
struct ShiftRow {
    bool found = false;
    qint64 user = 0;
    QString values;
};

class BatchReader
{
public:
    BatchReader(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, QObject *receiver)
        : m_log(log), m_global(global), m_local(local), m_receiver(receiver)
    {
    }
    ~BatchReader()
    {
        if (m_next.valid())
            m_next.wait();
    }
    BatchReader(const BatchReader &) = delete;
    BatchReader &operator=(const BatchReader &) = delete;

    // Reads the next batch (b.end stays 0 when nothing is left), or with
    // checkServer b's range again, asking which records `cheks` holds; asks
    // the server what it lacks and applies the rules. False after a reported
    // failure.
    bool read(Batch &b, bool checkServer)
    {
        if (checkServer)
            drop();
        if (m_ready) {
            m_ready = false;
            b = std::move(m_readyBatch);
            m_readyBatch = Batch();
            return true;
        }
        QVector<Record> records;
        if (checkServer) {
            traceStep(QStringLiteral("read:records"));
            if (!readRecords(b, records, false))
                return false;
        } else if (!nextBatch(b, records)) {
            return false;
        }
        return make(b, records, checkServer);
    }

    // The next batch made while the server works on the one before: only
    // from records already read, and only when neither database need be
    // asked (no Z report, every user and kind already known). The next
    // read() hands it out.
    void prefetch(const Batch &proto)
    {
        if (m_ready || chunkUsed())
            return;
        const int at = m_at;
        Batch b = proto;
        QVector<Record> records;
        take(b, records);
        for (const Record &r : qAsConst(records)) {
            if (r.kind() == TC_ZREPORT || !m_server.askedUsers.contains(r.num(CH_USER))
                || !m_server.askedKinds.contains(qint64(r.kind()))) {
                m_at = at;
                return;
            }
        }
        if (!make(b, records, false)) {
            m_at = at;
            return;
        }
        // Its rows for `cheks` too: the server is still busy.
        auto rows = std::make_shared<BulkRows>();
        Statement one;
        if (buildCheksRows(b, one, *rows))
            b.cheksRows = std::move(rows);
        m_readyAt = at;
        m_readyBatch = std::move(b);
        m_ready = true;
    }

    // Forgets a batch made ahead, its records to be read again.
    void drop()
    {
        if (!m_ready)
            return;
        m_ready = false;
        m_at = m_readyAt;
        m_readyBatch = Batch();
    }

private:
    // The rules applied to a batch's records. False after a reported failure.
    bool make(Batch &b, QVector<Record> &records, bool checkServer)
    {
        if (records.isEmpty())
            return true;
        // Everything of the batch (its rows, stock, reports, invoices and
        // the read of what the server holds) goes by the shop its documents
        // were sold in; take() keeps one shop's to a batch.
        b.shop = n(records.first().shop(b.shop));
        QHash<quint32, ShiftRow> shifts;
        for (const Record &r : qAsConst(records)) {
            if (r.kind() == TC_ZREPORT) {
                const quint32 id = quint32(r.num(CH_ZVIT));
                if (!shifts.contains(id) && !readShift(b, id, shifts[id]))
                    return false;
            }
        }
        ServerView &server = m_server;
        traceStep(QStringLiteral("read:server"));
        if (!probe(b, records, shifts, server, checkServer))
            return false;
        traceStep(QStringLiteral("read:apply"));

        // A receipt with a record the server can never take stays on the
        // till, whole: half a receipt on the server would be worse.
        std::map<quint32, QString> held;
        int already = 0;
        for (const Record &r : qAsConst(records)) {
            if (server.records.contains(key(r.chek(), quint32(r.num(CH_POSITION))))) {
                ++already;
                continue;
            }
            const QString why = refusal(r, server, shifts);
            if (!why.isEmpty())
                held.emplace(r.chek(), why);
        }
        if (already)
            ZUV_LOG(m_log, QLogger::LOG_WARNING,
                    QStringLiteral("SendFcheks: %1 записів чеків %2..%3 вже є на сервері; позначено відправленими "
                                   "без повторного проведення.")
                        .arg(already).arg(b.first).arg(b.end - 1));
        for (const auto &h : held) {
            b.held << h.first;
            const QString text = QSyncBase::tr("Чек №%1 не може бути переданий на сервер: %2.\n"
                                               "Чек залишено на касі. Зверніться в службу підтримки.")
                                     .arg(h.first).arg(h.second);
            b.heldMessages << text;
        }

        for (const Record &r : qAsConst(records)) {
            if (server.records.contains(key(r.chek(), quint32(r.num(CH_POSITION))))) {
                // Applied with the same transaction that wrote it there.
                if (r.kind() == TC_ZREPORT)
                    b.zSent << r.text(CH_ZVIT);
                continue;
            }
            if (held.count(r.chek()))
                continue;
            b.copy << r;
            apply(b, r, shifts);
        }
        return true;
    }

public:
    // Whether the records read ahead are all handed out.
    bool aheadDone() const { return !m_ready && chunkUsed(); }

private:
    bool chunkUsed() const { return m_at >= m_ahead.size(); }
    // The next batch's records from those read ahead: the receipts of one
    // shop (b.shop: the till's now, for records that name none).
    void take(Batch &b, QVector<Record> &out)
    {
        b.first = m_ahead[m_at].chek();
        b.end = std::min<qint64>(b.first + kReceiptsPerBatch, m_aheadEnd);
        const qint64 shop = m_ahead[m_at].shop(b.shop);
        while (m_at < m_ahead.size() && m_ahead[m_at].chek() < b.end) {
            const Record &r = m_ahead[m_at];
            if (r.shop(b.shop) != shop && r.chek() > b.first) {
                b.end = r.chek();
                break;
            }
            out << m_ahead[m_at++];
        }
    }

    // The next batch from the records read ahead, reading the next numbers
    // when they are used up (b.end stays 0 when nothing unsent is left).
    bool nextBatch(Batch &b, QVector<Record> &out)
    {
        if (chunkUsed()) {
            m_ahead.clear();
            m_at = 0;
            traceStep(QStringLiteral("read:records"));
            Ahead next;
            if (m_reading) {
                m_reading = false;
                next = m_next.get();
            }
            if (!next.done && !readRecords(next.batch, next.records, true))
                return false;
            if (!next.ok)
                return false;
            m_ahead = std::move(next.records);
            m_aheadEnd = next.batch.end;
            if (m_ahead.isEmpty())
                return true;
            // The numbers after these are read meanwhile, on a connection of
            // their own, while these batches go to the server.
            m_next = std::async(std::launch::async, readAhead, m_log, m_receiver, ConnectionLike(m_local),
                                m_aheadEnd);
            m_reading = true;
        }
        take(b, out);
        return true;
    }

    // Records read ahead: done when read (ok false after a reported
    // failure); not done when no connection of its own could be opened.
    struct Ahead {
        bool done = false;
        bool ok = true;
        Batch batch;
        QVector<Record> records;
    };
    static Ahead readAhead(QLogger *log, QObject *receiver, const ConnectionLike &local, qint64 from)
    {
        Ahead a;
        a.done = local.run("send_l_ahead", [&](QSqlDatabase &db) {
            a.ok = readRecords(log, receiver, db, from, a.batch, a.records, true);
        });
        return a;
    }

    void fail(QSqlQuery &q, const QString &statement) { SqlRun::report(statement, q, m_receiver, m_log); }
    // Runs a read on q; a failure is reported.
    bool select(QSqlQuery &q, const QString &sql)
    {
        q.setForwardOnly(true);
        if (q.exec(sql))
            return true;
        fail(q, sql);
        return false;
    }
    void debug(const QString &text) { ZUV_LOG(m_log, QLogger::LOG_DEBUG, text); }
    void critical(Batch &b, const QString &logText, const QString &message)
    {
        ZUV_LOG(m_log, QLogger::LOG_CRITICAL, logText);
        b.messages << message;
    }

    // next: the batch after the records sent so far, its range found in the
    // same statement (b.end stays 0 when nothing unsent is left); otherwise
    // b's own range again.
    bool readRecords(Batch &b, QVector<Record> &out, bool next)
    {
        return readRecords(m_log, m_receiver, m_local, m_sentBelow, b, out, next);
    }
    static bool readRecords(QLogger *log, QObject *receiver, const QSqlDatabase &db, qint64 sentBelow, Batch &b,
                            QVector<Record> &out, bool next)
    {
        QString sql = QStringLiteral("SELECT ");
        for (const CopyColumn &c : kChekColumns) {
            if (c.dateTime)
                sql += QStringLiteral("DATE_FORMAT(fcheks.%1,'%Y%m%d%H%i%s'),").arg(QLatin1String(c.name));
            else
                sql += QStringLiteral("fcheks.") + QLatin1String(c.name) + QLatin1Char(',');
        }
        // By the key: the index on isSend would walk every unsent record.
        const QString from = QStringLiteral(" fcheks FORCE INDEX(PRIMARY) ");
        const QString join = QStringLiteral("LEFT JOIN fgoods ON fgoods.id=fcheks.id_good_cln_slujb WHERE fcheks.isSend=0");
        // The key gives the records in order; sorting them again costs more than
        // the read.
        const QString order = QStringLiteral(" ORDER BY fcheks.id_chek");
        if (next) {
            // The receipt numbers of several batches from the lowest unsent
            // one; never past the highest, so that receipts written meanwhile
            // stay outside.
            // After a batch of this call the lowest is looked for by the key
            // from its end: the index on isSend still holds the marks of the
            // records just sent until the server purges them.
            const QString lowest =
                sentBelow < 0 ? QStringLiteral("(SELECT MIN(id_chek) FROM fcheks WHERE isSend=0)")
                              : QStringLiteral("(SELECT id_chek FROM fcheks FORCE INDEX(PRIMARY) WHERE isSend=0 AND "
                                               "id_chek>=%1 ORDER BY id_chek LIMIT 1)")
                                    .arg(sentBelow);
            sql += QStringLiteral("fgoods.id_rules_goods,fcheks.id_shop,r.f,r.e FROM (SELECT f,LEAST((SELECT "
                                  "MAX(id_chek) FROM fcheks WHERE isSend=0)+1,f+%1) AS e FROM (SELECT %2 AS f) lowest) "
                                  "r JOIN")
                       .arg(kReceiptsPerRead)
                       .arg(lowest)
                   + from + QStringLiteral("ON fcheks.id_chek>=r.f AND fcheks.id_chek<r.e ") + join + order;
        } else {
            // Receipt numbers of our own batch, written as digits.
            sql += QStringLiteral("fgoods.id_rules_goods,fcheks.id_shop FROM") + from + join
                   + QStringLiteral(" AND fcheks.id_chek>=")
                   + n(b.first) + QStringLiteral(" AND fcheks.id_chek<") + n(b.end) + order;
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(sql)) {
            SqlRun::report(sql, q, receiver, log);
            return false;
        }
        while (q.next()) {
            if (next && out.isEmpty()) {
                b.first = q.value(CH_SHOP + 1).toLongLong();
                b.end = q.value(CH_SHOP + 2).toLongLong();
            }
            Record r;
            r.read(q);
            out << r;
        }
        return true;
    }

    // The shift's report rows: one for each shop it sold in (a till moved
    // by the office while its shift was open sold in two). Another shop's
    // figures are its own records' sums; the report's own shop (b.shop,
    // where the shift was closed) gets the rest of the shift's totals, so
    // that the rows add up to what the register printed.
    bool readShift(const Batch &b, quint32 id, ShiftRow &row)
    {
        QString sql = QStringLiteral("SELECT ");
        for (const CopyColumn &c : kZvitColumns) {
            if (c.dateTime)
                sql += QStringLiteral("DATE_FORMAT(%1,'%Y%m%d%H%i%s'),").arg(QLatin1String(c.name));
            else
                sql += QLatin1String(c.name) + QLatin1Char(',');
        }
        sql.chop(1);
        sql += QStringLiteral(" FROM fz_zvit WHERE id_zzvit=") + n(id);
        QSqlQuery q(m_local);
        if (!select(q, sql))
            return false;
        if (!q.next())
            return true;
        QVariant shift[ZV_END];
        for (int c = 0; c < ZV_END; ++c)
            shift[c] = q.value(c);
        std::vector<std::pair<QString, std::vector<qint64>>> parts;
        if (!readShopParts(b, id, parts))
            return false;
        row.found = true;
        row.user = shift[ZV_USER].toLongLong();
        QStringList rows;
        const QList<ZvitColumn> figures = zvitRuleFigures();
        std::vector<qint64> others(size_t(figures.size()), 0);
        for (const auto &part : parts) {
            QVariant values[ZV_END];
            for (int c = 0; c < ZV_END; ++c)
                values[c] = shiftFigure(c) ? QVariant(qint64(0)) : shift[c];
            for (int f = 0; f < figures.size(); ++f) {
                values[figures[f]] = part.second[size_t(f)];
                others[size_t(f)] += part.second[size_t(f)];
            }
            rows << shiftValues(part.first, b.kass, values);
        }
        for (int f = 0; f < figures.size(); ++f) {
            const int c = figures[f];
            const qint64 rest = shift[c].toLongLong() - others[size_t(f)];
            if (rest < 0)
                ZUV_LOG(m_log, QLogger::LOG_WARNING,
                        QStringLiteral("Z-звіт зміни №%1: %2 інших магазинів (%3) більше за підсумок зміни (%4).")
                            .arg(id).arg(QLatin1String(kZvitColumns[c].name)).arg(others[size_t(f)])
                            .arg(shift[c].toLongLong()));
            if (!parts.empty())
                shift[c] = qMax<qint64>(rest, 0);
        }
        rows.prepend(shiftValues(b.shop, b.kass, shift));
        row.values = rows.join(QLatin1Char(','));
        return true;
    }

    // The figures of the shift's records sold in shops other than b.shop
    // (records naming no shop are the till's, under b.shop), by shop.
    bool readShopParts(const Batch &b, quint32 id, std::vector<std::pair<QString, std::vector<qint64>>> &parts)
    {
        traceStep(QStringLiteral("read:shop parts"));
        // Each figure as the till added it when it journalled the records.
        const QList<ZvitColumn> figures = zvitRuleFigures();
        QString sql = QStringLiteral("SELECT id_shop");
        for (const ZvitColumn f : figures)
            sql += QStringLiteral(",CAST(SUM(") + zvitFigureSql(f) + QStringLiteral(") AS SIGNED)");
        sql += QStringLiteral(" FROM fcheks WHERE id_zvit=") + n(id) + QStringLiteral(" AND id_shop<>0 AND id_shop<>")
               + b.shop + QStringLiteral(" GROUP BY id_shop ORDER BY id_shop");
        QSqlQuery q(m_local);
        if (!select(q, sql))
            return false;
        while (q.next()) {
            std::vector<qint64> sums;
            for (int f = 0; f < figures.size(); ++f)
                sums.push_back(q.value(f + 1).toLongLong()); // after the shop
            parts.emplace_back(n(q.value(0).toLongLong()), std::move(sums));
        }
        return true;
    }

    // One row of z_zvit: its shop and cash desk, then the shift's columns.
    static QString shiftValues(const QString &shop, const QString &kass, const QVariant (&values)[ZV_END])
    {
        QString out = QLatin1Char('(') + shop + QLatin1Char(',') + kass;
        for (int c = 0; c < ZV_END; ++c) {
            const QVariant &v = values[c];
            out += QLatin1Char(',');
            if (v.isNull())
                out += kZvitColumns[c].nullAs ? QLatin1String(kZvitColumns[c].nullAs) : QLatin1String("NULL");
            else if (kZvitColumns[c].dateTime)
                out += n(v.toString().toLongLong()); // digits only; a zero date-time stays zero
            else
                out += n(v.toLongLong());
        }
        return out + QLatin1Char(')');
    }

    bool probe(const Batch &b, const QVector<Record> &records, const QHash<quint32, ShiftRow> &shifts,
               ServerView &server, bool checkServer)
    {
        // Users and kinds once per call: they do not change while it runs.
        std::set<quint32> users, kinds;
        auto ask = [](std::set<quint32> &out, QSet<qint64> &asked, qint64 id) {
            if (!asked.contains(id)) {
                asked.insert(id);
                out.insert(quint32(id));
            }
        };
        for (const Record &r : records) {
            ask(users, server.askedUsers, r.num(CH_USER));
            ask(kinds, server.askedKinds, r.kind());
        }
        for (const ShiftRow &s : shifts)
            if (s.found)
                ask(users, server.askedUsers, s.user);
        server.records.clear();
        QStringList parts;
        if (checkServer)
            parts << QStringLiteral("SELECT 0,id_chek,id_position FROM cheks WHERE id_shop=") + b.shop
                         + QStringLiteral(" AND id_kass=") + b.kass + QStringLiteral(" AND id_chek>=") + n(b.first)
                         + QStringLiteral(" AND id_chek<") + n(b.end);
        if (!users.empty())
            parts << QStringLiteral("SELECT 1,id,0 FROM users WHERE id IN(") + idList(users) + QLatin1Char(')');
        if (!kinds.empty())
            parts << QStringLiteral("SELECT 2,id,0 FROM type_check WHERE id IN(") + idList(kinds) + QLatin1Char(')');
        if (parts.isEmpty())
            return true;
        const QString sql = parts.join(QStringLiteral(" UNION ALL "));
        QSqlQuery q(m_global);
        if (!select(q, sql))
            return false;
        while (q.next()) {
            const int what = q.value(0).toInt();
            if (what == 0)
                server.records.insert(key(q.value(1).toUInt(), q.value(2).toUInt()));
            else if (what == 1)
                server.users.insert(q.value(1).toLongLong());
            else
                server.kinds.insert(q.value(1).toLongLong());
        }
        return true;
    }

    static QString refusal(const Record &r, const ServerView &server, const QHash<quint32, ShiftRow> &shifts)
    {
        if (r.dateTime().isEmpty())
            return QSyncBase::tr("запис без дати й часу");
        if (!server.users.contains(r.num(CH_USER)))
            return QSyncBase::tr("невідомий користувач %1").arg(r.num(CH_USER));
        if (!server.kinds.contains(qint64(r.kind())))
            return QSyncBase::tr("невідомий тип запису %1").arg(r.kind());
        if (r.kind() == TC_ZREPORT) {
            const ShiftRow s = shifts.value(quint32(r.num(CH_ZVIT)));
            if (s.found && !server.users.contains(s.user))
                return QSyncBase::tr("невідомий користувач звіту %1").arg(s.user);
        }
        return QString();
    }

    void apply(Batch &b, const Record &r, const QHash<quint32, ShiftRow> &shifts)
    {
        const quint32 item = quint32(r.num(CH_ITEM));
        const bool hasRule = !r.v[CH_END].isNull();
        const qint64 rule = hasRule ? r.v[CH_END].toLongLong() : 0;
        const QString ruleText = hasRule ? n(rule) : QString();
        switch (r.kind()) {
        case TC_SALE:
            debug(QStringLiteral("Продаж товару"));
            if (rule == 1) {
                b.hall[item] -= r.num(CH_COUNT);
            } else if (rule >= 2 && rule <= 4) {
                debug(QStringLiteral("Товар з правилом №%1 В даній версії не обробляється!").arg(rule));
            } else {
                critical(b, QStringLiteral("Не припустимий товар при продажу. правило товару: ") + ruleText,
                         QSyncBase::tr("Не припустимий товар при продажу.\nЗверніться в службу підтримки\n"
                                       "правило товару: ")
                             + ruleText);
            }
            break;
        case TC_DISCOUNT: {
            debug(QStringLiteral("Картка клієнта"));
            CardTotals &c = b.cards[item];
            c.summ += r.num(CH_TAX);
            if (r.num(CH_FLAG) != 0)
                c.bonus += r.num(CH_DIS_BON_BEZ2);
            // Owed to the shop of the sale. A record written before the
            // journal named its shop: the shop a release in between wrote
            // into its id_type_action, else the till's shop now.
            if (r.num(CH_COUNT) != 0)
                b.owed << OwedBonus{r.num(CH_SHOP) == 0 && r.num(CH_ACTION) != 0 ? r.num(CH_ACTION)
                                                                                  : b.shop.toLongLong(),
                                    r.chek(), item, r.num(CH_COUNT), r.dateTime()};
            break;
        }
        case TC_ADMISSION:
            debug(QStringLiteral("Прийом товару"));
            if (rule == 1 || rule == 2) {
                b.store[item] += r.num(CH_COUNT);
            } else {
                critical(b, QStringLiteral("Не припустимий товар при прийомі.\nЗверніться в службу підтримки "
                                        "id_rules_goods: ")
                             + ruleText,
                         QSyncBase::tr("Не припустимий товар при прийомі.\nЗверніться в службу підтримки"));
            }
            break;
        case TC_MOVING:
            debug(QStringLiteral("переміщення товару в межах магазину (торговий зал <-> склад магазину)"
                                 "(відкриття періоду)"));
            b.messages << QSyncBase::tr("Не описана операція.\nЗверніться в службу підтримки");
            break;
        case TC_TRANSFER:
            debug(QStringLiteral("передача коштів товару між об'єктами"));
            if (item == 0) {
                b.invoices << Invoice{QStringLiteral("(0,0,0,") + r.text(CH_USER) + QLatin1Char(',') + b.shop
                                          + QLatin1Char(',') + r.text(CH_PRICE) + QLatin1Char(',') + b.kass
                                          + QLatin1Char(',') + r.text(CH_SUMMA) + QStringLiteral(",1,")
                                          + r.text(CH_COUNT) + QStringLiteral(",?,") + r.dateTime()
                                          + QLatin1Char(')'),
                                      r.v[CH_NAME].isNull() ? QVariant(QVariant::String)
                                                            : QVariant(r.v[CH_NAME].toString())};
            } else {
                b.messages << QSyncBase::tr("Не вірний тип запису в чеках.") + QStringLiteral("TYPE=9 AND id_good_cln>0");
            }
            break;
        case TC_ZREPORT: {
            debug(QStringLiteral("Z-zvit"));
            const ShiftRow s = shifts.value(quint32(r.num(CH_ZVIT)));
            if (s.found) {
                b.zRows << s.values;
                b.zSent << r.text(CH_ZVIT);
            } else {
                b.messages << QSyncBase::tr("Не знайдено звіт! №") + " " + r.text(CH_ZVIT);
            }
            break;
        }
        case TC_RETURN:
            debug(QStringLiteral("type chek=6"));
            break;
        case 11: // a kind without a name: logged only
            debug(QStringLiteral("type chek=11"));
            break;
        default:
            break;
        }
    }

    QLogger *m_log;
    QSqlDatabase m_global;
    QSqlDatabase m_local;
    QObject *m_receiver;
    ServerView m_server;
    QVector<Record> m_ahead; // read, not yet in a batch from m_at on
    int m_at = 0;
    qint64 m_aheadEnd = 0;   // end of the numbers read ahead
    std::future<Ahead> m_next; // the numbers after them, being read when m_reading
    bool m_reading = false;
    Batch m_readyBatch; // made ahead by prefetch() when m_ready, from m_readyAt on
    int m_readyAt = 0;
    bool m_ready = false;

public:
    // Everything below this receipt number is sent or kept back (-1: not
    // known yet in this call).
    qint64 m_sentBelow = -1;
};

} // namespace
} // namespace upload
} // namespace zuvsync

namespace zuvsync {
namespace upload {
namespace {

// Refused batches of one till's journal, kept between calls of the send
// loop: the server's answer is reported once, and the batch is taken apart
// after a few refusals.
struct RefusalMemory {
    QString error;     // the answer last reported
    qint64 first = -1; // the batch refused
    int attempts = 0;
};

constexpr int kRefusalsBeforeSplit = 3;

QMutex &refusalMutex()
{
    static QMutex m;
    return m;
}

QHash<QString, RefusalMemory> &refusals()
{
    static QHash<QString, RefusalMemory> m;
    return m;
}

// Marks of a read's batches written on a connection of their own while the
// next read's batches go to the server: a mark touches every record of ten
// batches and its index, about as long as two batches take. A write is
// waited for before the next one starts and before the call ends.
class MarkWriter
{
public:
    MarkWriter(QLogger *log, const QSqlDatabase &local, QObject *receiver)
        : m_log(log), m_local(local), m_receiver(receiver)
    {
    }
    ~MarkWriter() { wait(); }
    MarkWriter(const MarkWriter &) = delete;
    MarkWriter &operator=(const MarkWriter &) = delete;

    // Starts writing marks (taken from the caller) once the write before has
    // ended; false when that one failed: marks are then written here, as
    // whatever ends the call, and the call is to end.
    bool start(Marks &marks)
    {
        if (!wait()) {
            runMarks(m_log, m_local, m_receiver, marks);
            return false;
        }
        if (marks.isEmpty())
            return true;
        Marks taken = marks;
        marks = Marks();
        const bool traced = trace() != nullptr;
        const ConnectionLike local(m_local);
        QLogger *log = m_log;
        QObject *receiver = m_receiver;
        m_run = std::async(std::launch::async, [=]() mutable {
            Written w;
            SyncTrace own;
            if (traced)
                setTrace(&own);
            w.done = local.run("send_l_mark", [&](QSqlDatabase &db) {
                w.ok = runMarks(log, db, receiver, taken);
            });
            setTrace(nullptr);
            w.events = own.events;
            w.left = taken;
            return w;
        });
        m_running = true;
        return true;
    }

    // Waits for the write under way; false when it failed. Its trace joins
    // the caller's; marks it could not write for want of a connection are
    // written here.
    bool wait()
    {
        if (!m_running)
            return true;
        m_running = false;
        Written w = m_run.get();
        if (SyncTrace *t = trace())
            t->events << w.events;
        if (!w.done)
            return runMarks(m_log, m_local, m_receiver, w.left);
        return w.ok;
    }

private:
    struct Written {
        bool done = false;
        bool ok = false;
        QStringList events;
        Marks left;
    };
    QLogger *m_log;
    QSqlDatabase m_local;
    QObject *m_receiver;
    std::future<Written> m_run;
    bool m_running = false;
};

QString tillKey(const QSqlDatabase &local, const QString &kass)
{
    return local.hostName() + QLatin1Char(':') + QString::number(local.port()) + QLatin1Char('/')
           + local.databaseName() + QLatin1Char('#') + kass;
}

} // namespace
} // namespace upload
} // namespace zuvsync

bool QSyncBase::SendFcheks(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, unsigned int idKass,
                           QObject *receiver)
{
    using namespace zuvsync::upload;
    const int unsent = isNotSend(log, local, receiver);
    if (unsent < 0)
        return false;
    if (unsent == 0) {
        ZUV_LOG(log, QLogger::LOG_DEBUG, QStringLiteral("SendFcheks: Дані для передачі відсутні."));
        return true;
    }
    // The shop of the cash desk, once a call: nothing changes it meanwhile.
    // Records go up under the shop they name; this one is for those that
    // name none (written before the journal did) and for a new card's group.
    QString shop, group;
    if (!tillShop(log, local, idKass, shop, group, receiver))
        return false;
    const QString kass = QString::number(idKass);
    const QString key = tillKey(local, kass);

    BatchReader reader(log, global, local, receiver);
    // Receipts kept back before this call, and those of them tried in it.
    QSet<quint32> heldAtStart, heldTried;
    {
        const QString sql = QStringLiteral("SELECT DISTINCT id_chek FROM fcheks WHERE isSend=%1").arg(kHeldBack);
        QSqlQuery q(local);
        if (!q.exec(sql)) {
            SqlRun::report(sql, q, receiver, log);
            return false;
        }
        while (q.next())
            heldAtStart.insert(q.value(0).toUInt());
    }
    GlobalSession session(global);
    // Marks of the batches read together go into the journal together,
    // whatever ends the call; the batches follow one another with nothing
    // unsent between them.
    Marks marks;
    MarkWriter writer(log, local, receiver);
    bool marksDue = false;
    // Marks written now, after the one under way: before the call ends or
    // receipts are sent one by one.
    auto mark = [&]() {
        const bool before = writer.wait();
        return runMarks(log, local, receiver, marks) && before;
    };
    // The next batch made while the server works on the one before.
    const std::function<void()> prefetch = [&]() {
        Batch proto;
        proto.shop = shop;
        proto.group = group;
        proto.kass = kass;
        reader.prefetch(proto);
    };
    // One batch: the range [first, end) again when end is set, else the
    // next. With gather, its marks wait in marks (and the next batch is
    // made while the server works on this one). With retried, a receipt
    // kept back before is tried by itself: kept back once more, it is not
    // named again.
    auto send = [&](Batch &b, qint64 first, qint64 end, Refusal *refusal, bool gather,
                    bool retried = false) -> Outcome {
        Outcome done = Outcome::OnServer;
        bool again = end != 0;
        for (int attempt = 0; done == Outcome::OnServer; ++attempt) {
            b = Batch();
            b.first = first;
            b.end = end;
            b.shop = shop;
            b.group = group;
            b.kass = kass;
            // Whether the server holds some of the batch already shows in
            // the INSERT into `cheks`: only then is it asked and made again.
            if (!reader.read(b, again || attempt > 0))
                return Outcome::Failed;
            if (b.end == 0)
                return Outcome::Done;
            // A read's marks go in beside the next read's batches; the last
            // read's are written when the call ends.
            if (gather && marksDue) {
                marksDue = false;
                if (!writer.start(marks))
                    return Outcome::Failed;
            }
            first = b.first;
            end = b.end;
            again = true;
            done = runBatch(log, global, local, receiver, b, attempt == 0, refusal, &session,
                            gather ? &marks : nullptr, gather ? prefetch : std::function<void()>());
            // Another till's batch took the same rows first (on a cluster,
            // its write-set won): the same batch again after a pause, a few
            // times, then at the next cycle.
            for (int retry = 1; done == Outcome::Conflict && retry <= kConflictRetries; ++retry) {
                std::this_thread::sleep_for(std::chrono::milliseconds(
                    QRandomGenerator::global()->bounded(10, 40) * retry));
                done = runBatch(log, global, local, receiver, b, attempt == 0, refusal, &session,
                                gather ? &marks : nullptr, gather ? prefetch : std::function<void()>());
            }
            if (done == Outcome::Conflict)
                return Outcome::Failed;
        }
        // The rules' messages, once for the batch as it was finally built.
        for (const QString &m : qAsConst(b.messages))
            ZUV_POST(receiver, MSG_CRITICAL, m);
        for (const QString &m : qAsConst(b.heldMessages)) {
            if (retried)
                continue;
            ZUV_LOG(log, QLogger::LOG_CRITICAL, m);
            ZUV_POST(receiver, MSG_CRITICAL, m);
        }
        return done;
    };

    // A receipt the server refused for reasons of its own stays on the till
    // (isSend 2), named once; it counts as unsent.
    auto holdBack = [&](quint32 number, const Refusal &why) {
        Batch hold;
        hold.first = number;
        hold.end = qint64(number) + 1;
        hold.shop = shop;
        hold.kass = kass;
        hold.held << number;
        if (runBatch(log, global, local, receiver, hold, false, nullptr, &session) != Outcome::Done)
            return false;
        heldTried.insert(number);
        const QString text = tr("Чек №%1 не може бути переданий на сервер: %2\n"
                                "Чек залишено на касі. Зверніться в службу підтримки.")
                                 .arg(number)
                                 .arg(SqlRun::words(why.answer()));
        ZUV_LOG(log, QLogger::LOG_CRITICAL, text + QStringLiteral(" (") + why.server + QStringLiteral(")"));
        ZUV_POST(receiver, MSG_CRITICAL, text);
        return true;
    };
    // Receipts kept back are tried again by themselves, each at most once a
    // call: first thing in every call (each cycle of the send loop), since
    // what the server refused may have changed meanwhile (an office's
    // `z_zvit` rebuilt with the shop in its key takes a split Z report),
    // and else after a batch that went through. One that goes through is
    // marked sent and named as delivered; refused again, it stays kept back
    // without a new message. False after a failure that ends the call.
    auto retryHeld = [&]() {
        QList<quint32> due;
        for (quint32 n : qAsConst(heldAtStart))
            if (!heldTried.contains(n))
                due << n;
        if (due.isEmpty())
            return true;
        // The marks under way must not meet a receipt set unsent again.
        reader.drop();
        if (!mark())
            return false;
        for (quint32 n : qAsConst(due)) {
            heldTried.insert(n);
            auto setState = [&](int from, int to) {
                const Statement s{QStringLiteral("UPDATE fcheks SET isSend=%1 WHERE id_chek=%2 AND isSend=%3")
                                      .arg(to).arg(n).arg(from), {}};
                QSqlQuery q(local);
                if (SqlRun::exec(q, s))
                    return true;
                SqlRun::report(s.text, q, receiver, log);
                return false;
            };
            if (!setState(kHeldBack, 0))
                return false;
            Batch one;
            Refusal why;
            const Outcome o = send(one, n, qint64(n) + 1, &why, false, true);
            if (o == Outcome::Done && one.held.contains(n))
                continue; // kept back again for its own records
            if (o == Outcome::Done) {
                const QString text = tr("Чек №%1, залишений раніше на касі, передано на сервер.").arg(n);
                ZUV_LOG(log, QLogger::LOG_WARNING, text);
                ZUV_POST(receiver, MSG_WARNING, text);
                continue;
            }
            // Still refused, or not answered: kept back as it was.
            if (!setState(0, kHeldBack) || o != Outcome::Refused)
                return false;
        }
        return true;
    };
    if (!retryHeld())
        return false;

    for (;;) {
        Batch b;
        Refusal refusal;
        const Outcome done = send(b, 0, 0, &refusal, true);
        if (done == Outcome::Done && b.end == 0)
            return mark();
        if (done == Outcome::Done) {
            reader.m_sentBelow = b.end;
            {
                QMutexLocker lock(&refusalMutex());
                if (refusals().value(key).first == b.first)
                    refusals().remove(key);
            }
            marksDue = reader.aheadDone();
            if (!retryHeld())
                return false;
            continue;
        }
        // A batch made ahead follows one that did not go up: made again.
        reader.drop();
        // The batches before this one are on the server: marked in any case.
        if (!mark() || done != Outcome::Refused)
            return false;

        // The server refuses the batch: its answer once, then after a few
        // tries the batch receipt by receipt; a receipt refused alone stays
        // on the till and the ones behind it go on.
        bool split = false;
        {
            QMutexLocker lock(&refusalMutex());
            RefusalMemory &m = refusals()[key];
            if (m.error != refusal.server) {
                m.error = refusal.server;
                ZUV_LOG(log, QLogger::LOG_CRITICAL,
                        QStringLiteral("Сервер не прийняв чеки %1..%2: ").arg(b.first).arg(b.end - 1) + refusal.error
                            + QStringLiteral("; ") + refusal.statement);
                ZUV_POST(receiver, MSG_CRITICAL,
                         QSyncBase::tr("Сервер не прийняв чеки %1–%2: %3 Чеки збережено на касі, вона надсилатиме "
                                       "їх знову.")
                             .arg(b.first)
                             .arg(b.end - 1)
                             .arg(SqlRun::words(refusal.answer())));
            }
            if (m.first != b.first) {
                m.first = b.first;
                m.attempts = 0;
            }
            split = ++m.attempts >= kRefusalsBeforeSplit || refusal.owed;
            if (split)
                m.attempts = 0;
        }
        if (!split)
            return false;
        std::set<quint32> numbers;
        for (const Record &r : qAsConst(b.copy))
            numbers.insert(r.chek());
        // Receipts refused, each with the count of receipts gone through
        // before its refusal.
        int through = 0;
        std::map<quint32, std::pair<Refusal, int>> refused;
        for (quint32 n : numbers) {
            Batch one;
            Refusal why;
            const Outcome o = send(one, n, qint64(n) + 1, &why, false);
            if (o == Outcome::Done)
                ++through;
            else if (o == Outcome::Refused)
                refused.emplace(n, std::make_pair(why, through));
            else
                return false;
        }
        // A receipt is kept back only for a refusal of its own: the server
        // names its data, or it is refused again after another receipt went
        // through since its first refusal (a refusal of everything may end
        // during the pass). Refused whatever the receipt, it is the server's
        // fault: tried again with the rest (the answer was named once).
        int kept = 0;
        for (const auto &r : refused) {
            Refusal why = r.second.first;
            if (!namesData(why.code) && !why.owed) {
                if (through == r.second.second)
                    continue;
                Batch one;
                const Outcome o = send(one, r.first, qint64(r.first) + 1, &why, false);
                if (o == Outcome::Done) {
                    ++through;
                    continue;
                }
                if (o != Outcome::Refused)
                    return false;
            }
            if (!holdBack(r.first, why))
                return false;
            ++kept;
        }
        if (through == 0 && kept == 0)
            return false;
        QMutexLocker lock(&refusalMutex());
        refusals().remove(key);
    }
}
