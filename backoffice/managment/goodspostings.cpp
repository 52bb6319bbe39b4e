/*
 * Writes one desk's documents (sales, admissions, moves, shift closings and stock-period openings
 * and closings) into the `cheks` journal, the shop's stock rows and the desk's `z_zvit` shift row.
 * Each posting goes through run(): rights and the desk are checked first, then up to five attempts
 * are made, each in its own QDbTransaction. The body of an attempt first calls takeNumbers() for
 * the document number and a locked open shift, then sends its statements through exec(). Inside a
 * posting, exec() gathers failures into the outcome; outside a posting, it reports them to the
 * receiver at once. The cached shift (m_shift, m_shiftCommitted) and the document markers
 * (m_docFirst, m_docLast, m_docShift, m_docStamp) are shared across calls, and documentPresent()
 * uses the markers to settle a COMMIT whose answer was lost.
 */
#include "goodspostings.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include "fixedpoint.h"
#include "journaltables.h"
#include "qdbtransaction.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qsqlrun.h"
using namespace zuvjournal;

namespace {

// The parts of a stock update by goods line: one line's CASE branch, and the
// shop's rows of the goods listed (marks: "?,?,...").
QString whenGoods() { return QStringLiteral(" WHEN %1=? THEN ?").arg(zuvjournal::stock(ST_GOODS)); }
// Closes the CASE opened by the caller and limits the UPDATE to the listed goods of one shop. Its
// binds follow the CASE pairs: the shop first, then every goods id, one per mark. With marks "?,?"
// it gives " ELSE 0 END WHERE <shop>=? AND <goods> IN (?,?)".
QString stockOfShop(const QString &marks)
{
    return QStringLiteral(" ELSE 0 END WHERE %1=? AND %2 IN (%3)")
        .arg(zuvjournal::stock(ST_SHOP), zuvjournal::stock(ST_GOODS), marks);
}

// '' rather than NULL without a barcode
QString code(const QString &barcode) { return QString("%1").arg(barcode); }

// Year, month, day, hour, minute and second as digits with no separators. The same text is bound
// into every row of a posting and into documentPresent()'s match, so all rows of one posting carry
// exactly the same time.
QString stampOf(const QDateTime &when) { return when.toString("yyyyMMddhhmmss"); }

// Binds, in order: the closing date, the shop and the deferred day.
const char *kCloseDeferredDay = "UPDATE cd_cheks SET dat_close=? WHERE id_shop=? AND dat=?";

QString negativeAmount() { return QStringLiteral("Сума або кількість не може бути від'ємною."); }

QString shiftMissing(qint64 shift) { return "Зміну " + QString::number(shift) + " не знайдено"; }

// One cheks row of a period document after the five common columns: number,
// position, kind, goods, count, price, type, barcode, summa, tax. The name is
// the goods' own ('' for none).
const char *kRecord = "(?,?,?,?,?,?,?,?,?,IFNULL((SELECT name FROM goods WHERE id=?),''),?,?,?,?,?,?)";
QString insertPeriod()
{
    // The column order must match kRecord and the value order in PeriodBatch::add(); a change to
    // any one of the three must be made to all of them.
    return insertHead(ChainJournal, {CH_SHOP, CH_KASS, CH_ZVIT, CH_USER, CH_TIME, CH_CHEK, CH_POSITION, CH_TYPE,
                                     CH_ITEM, CH_NAME, CH_COUNT, CH_PRICE, CH_FLAG, CH_CODE, CH_SUMMA, CH_TAX});
}

// "UPDATE goods_shop SET <set> WHERE id_shop=? AND id_goods<goods>"; in set
// "{hall}" stands for the hall count, "{store}" for the store count, "{goods}"
// for the goods id.
QString stockUpdate(QString set, const QString &goods)
{
    // For example, stockUpdate("{store}={store}+?", "=?") gives "UPDATE <stock table> SET
    // <store>=<store>+? WHERE <shop>=? AND <goods>=?", bound as amount, shop, goods. The binds of
    // the set part come before the shop and the goods.
    set.replace(QLatin1String("{hall}"), zuvjournal::stock(ST_SHOWROOM))
        .replace(QLatin1String("{store}"), zuvjournal::stock(ST_STORE))
        .replace(QLatin1String("{goods}"), zuvjournal::stock(ST_GOODS));
    return QStringLiteral("UPDATE %1 SET ").arg(QLatin1String(kStockTable)) + set
           + QStringLiteral(" WHERE %1=? AND %2").arg(zuvjournal::stock(ST_SHOP), zuvjournal::stock(ST_GOODS)) + goods;
}

} // namespace

// A period document being built: its first number, the common columns of
// its records and the one INSERT they make.
struct GoodsPostings::PeriodBatch {
    // The first number handed out by takeNumbers(). Period bodies number their documents n, n+1
    // and n+2 from it.
    qint64 n = 0;
    QVariantList head;
    QString insert = insertPeriod();
    QVariantList values;
    // first stays 0 until the first add(). That can't be confused with a real number, because
    // nextNumber() never returns less than 1.
    qint64 first = 0; // the numbers the records take
    qint64 last = 0;
    // The row is {number, position, kind, goods, count, price, type, barcode, summa, tax}. For a
    // row with number 7 and goods 12, the values get head(5), 7, position, kind, 12, then 12
    // again, then the last six row items.
    void add(const QVariantList &row)
    {
        const qint64 number = row.at(0).toLongLong();
        first = first == 0 ? number : qMin(first, number);
        last = qMax(last, number);
        // The comma goes only between records, so the statement ends right after the last one.
        if (!values.isEmpty())
            insert += ",";
        insert += kRecord;
        // the goods id twice: its column and the name's sub-select
        values << head << row.mid(0, 4) << row.at(3) << row.mid(4);
    }
};

QString GoodsPostings::Failure::text() const
{
    return SqlRun::errorText(statement, error);
}

QString GoodsPostings::Failure::words() const
{
    return SqlRun::words(error, statement);
}

GoodsPostings::GoodsPostings(const QSqlDatabase &db, const QLoadedUser *user, QObject *receiver)
    : m_db(db), m_user(user), m_receiver(receiver)
{
}

// A missing user denies. Only full rights on PERM_MAN_SALE allow a write.
bool GoodsPostings::writeAllowed() const
{
    return m_user && m_user->permis[PERM_MAN_SALE] == PL_FULL;
}

QVariant GoodsPostings::userId() const
{
    // Gives 0 when there is no user, so statements still get a bound value.
    return m_user ? m_user->idUser : 0;
}

// ---- statements -----------------------------------------------------------

bool GoodsPostings::exec(QSqlQuery &q, const QString &sql, const QVariantList &binds, const QString &place)
{
    // Inside a posting, with a transaction open, the statement goes through that transaction.
    // Otherwise it runs on its own, and a failure is handled by fail() on whichever path it took.
    if (m_inPosting && m_tx) {
        // after a failed statement nothing more is sent: the server may have
        // ended the transaction, and what ran then would commit on its own
        if (m_tx->failed())
            return false;
        if (m_tx->exec(q, SqlStatement{sql, binds}))
            return true;
        // The flag is OR-ed, so one retryable error anywhere in an attempt makes the whole attempt
        // count as a collision, even if later failures are of another kind.
        m_collision = m_collision || isCollision(q.lastError());
        fail(sql, q.lastError(), place);
        return false;
    }
    if (SqlRun::exec(q, sql, binds))
        return true;
    fail(sql, q.lastError(), place);
    return false;
}

// Inside a posting, failures are gathered and handed out with the Outcome. Outside one, each
// failure is posted to the receiver as a critical message straight away.
void GoodsPostings::fail(const QString &sql, const QSqlError &error, const QString &place)
{
    const Failure f{sql, error, place};
    if (m_inPosting) {
        m_failures << f; // told with the posting's outcome
        // a check that failed ends the attempt as a failed statement does
        if (m_tx && !m_tx->failed())
            m_tx->setFailed(sql, error);
    } else {
        QMessEvent::post(m_receiver, place, f.text(), QMessEvent::MSG_CRITICAL);
    }
}

// Wraps a check's own text as a statement error, so a bad result the code finds itself is told and
// counted the same way as a server error.
void GoodsPostings::fail(const QString &sql, const QString &told, const QString &place)
{
    fail(sql, QSqlError(QString(), told, QSqlError::StatementError), place);
}

// Another writer took the number (duplicate key), or the server ended the
// transaction for a lock or, on a cluster, another node's write: a new
// attempt with fresh numbers may succeed.
bool GoodsPostings::isCollision(const QSqlError &error)
{
    return QDbTransaction::isRetryable(error);
}

// Returns before any transaction when the rights or the amounts refuse. After that it makes
// attempts, and retries only for a collision. A refusal raised by the body, a lost COMMIT answer
// or any other failure ends it at once.
GoodsPostings::Outcome GoodsPostings::run(const QString &stamp, const QString &amountsRefusal,
                                          const std::function<bool(QSqlQuery &)> &body)
{
    Outcome out;
    // An empty message with no failures means the desk passed. When the desk read fails, refusal()
    // returns no text but appends a failure, which is why the failures are checked first.
    out.message = refusal(&out.failures);
    if (!out.failures.isEmpty()) {
        // the desk could not be read: a failure, never a refusal of rights
        out.status = Outcome::Failed;
        return out;
    }
    if (out.message.isEmpty())
        out.message = amountsRefusal;
    if (!out.message.isEmpty()) {
        out.status = Outcome::Refused;
        return out;
    }
    const int attempts = 5;
    for (int attempt = 1;; ++attempt) {
        m_inPosting = true;
        m_collision = false;
        m_refusal.clear();
        m_failures.clear();
        // Clearing the markers makes documentPresent() answer "unknown" (-1) for an attempt that
        // failed before it took any numbers.
        m_docFirst = m_docLast = m_docShift = 0;
        m_docStamp = stamp;
        out.attempts = attempt;
        QDbTransaction::Settled settled = QDbTransaction::Settled::Absent;
        {
            // Every attempt from START TRANSACTION with a mark of its own;
            // leaving the scope uncommitted sends ROLLBACK, also after a
            // failed statement or COMMIT.
            QDbTransaction tr(m_db);
            m_tx = &tr;
            // Forwards the transaction's named steps to the optional onMarked and onSettle
            // callbacks. Any other step name is ignored.
            tr.setStepHook([this](const char *step) {
                if (onMarked && qstrcmp(step, "marked") == 0)
                    onMarked();
                if (onSettle && qstrcmp(step, "settle") == 0)
                    onSettle();
            });
            // A failed START or mark ends the attempt without running the body. Whether the
            // failure was retryable still decides whether a new attempt is made.
            if (!tr.begin() || !tr.markOwn()) {
                m_collision = isCollision(tr.error());
                fail(tr.statement(), tr.error(), ZUV_PLACE);
            } else {
                QSqlQuery q(m_db);
                // a body that went on past a failure is not committed either
                if (body(q) && !tr.failed()) {
                    // a COMMIT whose answer was lost is settled by the posting's
                    // own mark and its document in the journal
                    settled = tr.commitOrSettle([this] { return documentPresent(); });
                    // Anything other than Committed counts as a failed attempt here. Unknown is
                    // then told apart further down.
                    if (settled != QDbTransaction::Settled::Committed) {
                        m_collision = isCollision(tr.error());
                        fail(tr.statement(), tr.error(), ZUV_PLACE);
                    }
                }
            }
            m_tx = nullptr;
        }
        m_inPosting = false;
        out.failures = m_failures;
        m_failures.clear();
        if (settled == QDbTransaction::Settled::Committed) {
            // The shift is remembered as committed only here. Until this point, a shift row opened
            // inside the attempt exists only in that transaction.
            m_shiftCommitted = m_shift;
            out.status = Outcome::Ok;
            out.number = quint32(m_docFirst);
            return out;
        }
        // After a rollback, a shift row this attempt created is gone, so the cache goes back to
        // the last shift known to stand.
        m_shift = m_shiftCommitted;
        // A refusal raised by the body comes before the collision and failure outcomes. It also
        // ends retrying, because fresh numbers would not change the answer.
        if (!m_refusal.isEmpty()) {
            out.status = Outcome::Refused;
            out.message = m_refusal;
            return out;
        }
        // Never retried: a second attempt could post the same document twice if the first one did
        // commit.
        if (settled == QDbTransaction::Settled::Unknown) {
            // the shift may or may not stand either: found again by the next posting
            m_shift = m_shiftCommitted = 0;
            out.status = Outcome::Unsettled;
            out.message = QStringLiteral("Документ №%1: відповідь сервера втрачено, і перевірити, чи його записано, "
                                         "не вдалося. Перевірте журнал, перш ніж проводити його знову.")
                              .arg(m_docFirst);
            return out;
        }
        if (m_collision && attempt < attempts) {
            // another writer took the number or the lock: read fresh numbers,
            // after a pause that keeps two offices from meeting again at once
            out.retried << out.failures;
            out.failures.clear();
            // bounded(5, 20) gives 5 to 19 ms, scaled by the attempt number. On attempt 3 the
            // pause is 15 to 57 ms.
            QThread::msleep(QRandomGenerator::global()->bounded(5, 20) * attempt);
            continue;
        }
        // This is reached after a collision on the fifth attempt, or after any other failure on
        // any attempt.
        out.status = m_collision ? Outcome::Collision : Outcome::Failed;
        return out;
    }
}

// Returns the refusal text, or an empty string when the desk passes. An empty string is also
// returned when the read failed; in that case a failure is appended to unread, so the caller must
// check unread too.
QString GoodsPostings::refusal(QList<Failure> *unread)
{
    const QString denied = QStringLiteral("У доступі відмовлено!");
    if (!writeAllowed())
        return denied;
    // The desk must be an unblocked office desk of an unblocked shop in the
    // user's scope, as the window offers them: no group, a permitted group,
    // or the user's own shop.
    const QString sql = QStringLiteral(
        "SELECT shops.group_shop FROM kassa JOIN shops ON shops.id=kassa.id_shop "
        "WHERE kassa.id=? AND kassa.id_shop=? AND kassa.head_edit=1 AND kassa.block=0 AND shops.block=0");
    QSqlQuery q(m_db);
    if (!SqlRun::exec(q, sql, {m_desk.kass, m_desk.shop})) {
        // told with the outcome, as a posting's failures are
        *unread << Failure{sql, q.lastError(), ZUV_PLACE};
        return QString();
    }
    if (!q.next())
        return denied;
    const QString group = q.value(0).toString();
    // A group of "0" passes without the per-shop permission check.
    if (group != QLatin1String("0") && !m_user->isPermissionForShop(QString::number(m_desk.shop), group))
        return denied;
    return QString();
}

// Returns false, so a body can end its attempt with `return refuse(...)`. run() then rolls back
// and reports Refused with this text.
bool GoodsPostings::refuse(const QString &text)
{
    m_refusal = text;
    return false;
}

// Returns 1 when the journal holds rows of this posting, 0 when it holds none, and -1 when it
// can't tell (no numbers taken yet, or a failed read). The match covers the shop, desk, number
// range, shift, user and exact stamp, so rows another writer made under the same numbers don't
// count.
int GoodsPostings::documentPresent()
{
    if (m_docFirst == 0)
        return -1;
    QSqlQuery q(m_db);
    // A locking read: a COMMIT of the lost session still under way is waited for.
    if (!SqlRun::exec(q,
                      "SELECT COUNT(*) FROM cheks WHERE id_shop=? AND id_kass=? AND id_chek BETWEEN ? AND ? AND "
                      "id_zvit=? AND id_user=? AND data_time=? LOCK IN SHARE MODE",
                      {m_desk.shop, m_desk.kass, m_docFirst, qMax(m_docFirst, m_docLast), m_docShift, userId(),
                       m_docStamp})
        || !q.next())
        return -1;
    return q.value(0).toLongLong() > 0 ? 1 : 0;
}

// The order matters: the number is read before the shift is locked. With shift null (a shift
// closing), the document is tied to the cached m_shift, which the caller has already locked.
bool GoodsPostings::takeNumbers(qint64 *number, qint64 *shift)
{
    *number = nextNumber();
    if (*number == 0)
        return false;
    if (onNumbersTaken)
        onNumbersTaken();
    if (shift) {
        *shift = lockShift();
        if (*shift == 0)
            return false;
    }
    // Single-number documents stop here. postPeriod() later widens the range to cover every number
    // the batch used.
    m_docFirst = m_docLast = *number;
    m_docShift = shift ? *shift : m_shift;
    return true;
}

// FOR UPDATE holds the shift row until the transaction ends, so an office closing the same shift
// at the same time has to wait for it, or waits for it in turn. *open is set only when true is
// returned.
bool GoodsPostings::lockOpen(qint64 shift, bool *open)
{
    const QString sql = "SELECT data_time=0 FROM z_zvit WHERE id_zzvit=? AND id_kass=? FOR UPDATE";
    QSqlQuery q(m_db);
    if (!exec(q, sql, {shift, m_desk.kass}, ZUV_PLACE))
        return false;
    // a row that is gone is no closed shift: the posting fails, the shift is kept
    if (!q.next()) {
        fail(sql, shiftMissing(shift), ZUV_PLACE);
        return false;
    }
    *open = q.value(0).toBool();
    if (*open && onShiftLocked)
        onShiftLocked();
    return true;
}

// Makes at most two rounds. A cached shift found closed is dropped, and the open shift is read
// once more. If that one is closed too, the posting is refused. When no shift is open at all,
// currentShift() inserts a new one.
qint64 GoodsPostings::lockShift()
{
    qint64 closed = 0;
    for (int round = 0; round < 2; ++round) {
        if (m_shift == 0) {
            bool busy = false;
            // a read that failed is no "none": the attempt is over
            if (openShift(&busy) < 0)
                return 0;
            if (busy) {
                refuse(closed != 0 ? QStringLiteral("Зміну %1 закрито в іншому місці, а з даним магазином працює "
                                                    "інший користувач.")
                                         .arg(closed)
                                   : QStringLiteral("З даним магазином працює інший користувач.\nЗачекайте або "
                                                    "зв'яжіться з пітримкою."));
                return 0;
            }
            // openShift() found nothing open, so a new shift row is made. A result of 0 from
            // currentShift() makes takeNumbers() fail.
            if (m_shift == 0)
                return currentShift(); // a new row: this transaction's own until it commits
        }
        bool open = false;
        if (!lockOpen(m_shift, &open))
            return 0;
        // Reached either with the cached shift or with the user's open shift that openShift() has
        // just stored in m_shift.
        if (open)
            return m_shift;
        // closed by another office meanwhile: never posted into again
        closed = m_shift;
        m_shift = 0;
    }
    refuse(QStringLiteral("Зміну %1 закрито в іншому місці.").arg(closed));
    return 0;
}

// ---- shift and numbering ----------------------------------------------------

QString GoodsPostings::currentRead() const
{
    return m_inPosting ? QStringLiteral(" FOR UPDATE") : QString();
}

// Returns -1 for a failed read, 0 when no shift is open or the open one belongs to another user
// (which sets *busy), and otherwise the user's open shift id.
qint64 GoodsPostings::openShift(bool *busy)
{
    if (busy)
        *busy = false;
    QSqlQuery q(m_db);
    // Inside a posting a current read: a shift another office closed after
    // the posting's first read is seen closed, not as the snapshot has it.
    if (!exec(q, "SELECT id_zzvit,id_user,day FROM z_zvit WHERE data_time=0 AND id_kass=?" + currentRead(),
              {m_desk.kass}, ZUV_PLACE))
        return -1;
    if (!q.next())
        return 0;
    if (m_user && q.value(1).toLongLong() == m_user->idUser) {
        // Both caches are set, because this row was read from the server as already existing
        // rather than created by this transaction.
        m_shift = m_shiftCommitted = q.value(0).toLongLong();
        return m_shift;
    }
    if (busy)
        *busy = true;
    if (onShiftBusy)
        onShiftBusy();
    return 0;
}

// Returns the cached shift, the user's open shift, or a new shift numbered one past the desk's
// highest closed one. For example, closed shifts up to 41 make the new one 42. With no closed
// shift, MAX is NULL, which reads as 0, so the new shift is 1. A result of 0 means no shift.
qint64 GoodsPostings::currentShift()
{
    if (m_shift != 0)
        return m_shift;
    // open, or not read (reported): nothing is opened
    if (openShift(nullptr) != 0 || !writeAllowed())
        return m_shift;
    const QString sql = "SELECT MAX(id_zzvit) FROM z_zvit WHERE data_time<>0 AND id_kass=?" + currentRead();
    QSqlQuery q(m_db);
    if (!exec(q, sql, {m_desk.kass}, ZUV_PLACE))
        return m_shift;
    if (!q.next()) {
        ZUV_POST(m_receiver, MSG_WARNING, QStringLiteral("Сервер не повернув номера останньої зміни каси."));
        return m_shift;
    }
    const quint64 number = q.value(0).toULongLong() + 1;
    const QString insert =
        "INSERT INTO z_zvit(PDV_A,DOD_A,PDV_B,DOD_B,PDV_V,DOD_V,PDV_G,DOD_G,PDV_D,DOD_D,id_zzvit,id_shop,id_kass,"
        "id_user,id_period,day,data_time)  VALUES((SELECT pdv_proc FROM tax WHERE id=1),(SELECT dod_proc FROM tax "
        "WHERE id=1),(SELECT pdv_proc FROM tax WHERE id=2),(SELECT dod_proc FROM tax WHERE id=2),(SELECT pdv_proc "
        "FROM tax WHERE id=3),(SELECT dod_proc FROM tax WHERE id=3),(SELECT pdv_proc FROM tax WHERE id=4),(SELECT "
        "dod_proc FROM tax WHERE id=4),(SELECT pdv_proc FROM tax WHERE id=5),(SELECT dod_proc FROM tax WHERE "
        "id=5),?,?,?,?,0,?,0)";
    // Only m_shift is set. m_shiftCommitted follows in run() once the transaction commits, and a
    // rollback resets m_shift from it. The tax rates of rows 1 to 5 of `tax` are copied into the
    // new shift row.
    if (exec(q, insert, {number, m_desk.shop, m_desk.kass, userId(), m_desk.day}, ZUV_PLACE))
        m_shift = qint64(number);
    return m_shift;
}

// The next number for the desk: one past its highest, or 1 when the desk has no rows, with 0
// meaning the read failed. Two writers can read the same maximum; the second one's insert then
// fails and run() retries with a fresh read.
qint64 GoodsPostings::nextNumber()
{
    QSqlQuery q(m_db);
    if (!exec(q, "SELECT MAX(id_chek) FROM cheks WHERE id_kass=?", {m_desk.kass}, ZUV_PLACE))
        return 0;
    const quint64 last = q.next() ? q.value(0).toULongLong() : 0;
    return qint64(last + 1);
}

// Returns 1 when there is no desk or shop, or when the main read fails. *lastClosed stays invalid
// unless a valid date-time is read.
int GoodsPostings::minDay(QDate *lastClosed)
{
    if (m_desk.kass == 0 || m_desk.shop == 0)
        return 1;
    QSqlQuery q(m_db);
    if (lastClosed) {
        *lastClosed = QDate();
        if (exec(q, "SELECT IF(MAX(data_time) IS NULL,0,MAX(data_time)) FROM z_zvit WHERE id_shop=? AND id_kass=?",
                 {m_desk.shop, m_desk.kass}, ZUV_PLACE)
            && q.next()) {
            const QDateTime dt = q.value(0).toDateTime();
            if (dt.isValid())
                *lastClosed = dt.date();
        }
    }
    // When the shop's latest TC_MOVING record of type 1 (by shift id) has summa 0, the result is
    // 1. Otherwise it is the highest day of this desk's shifts from that record's time onward, or
    // 1 when there is none. With no such record, the sub-select is NULL, the comparison is not
    // true, and the result also comes out as 1.
    const QString sql =
        QStringLiteral("SELECT IF((SELECT IF(summa IS NULL,0,summa) FROM cheks WHERE id_type=%1 AND type=1  AND "
                       "id_shop=? ORDER BY id_zvit DESC LIMIT 1)=0,1, (SELECT IF(MAX(day) IS NULL,1,MAX(day)) AS day  "
                       "FROM z_zvit WHERE id_shop=? AND id_kass=? AND data_time>=(SELECT data_time FROM cheks WHERE "
                       "id_type=%1 AND type=1 AND id_shop=? ORDER BY id_zvit DESC LIMIT 1)))")
            .arg(kindText(TC_MOVING));
    if (!exec(q, sql, {m_desk.shop, m_desk.shop, m_desk.kass, m_desk.shop}, ZUV_PLACE))
        return 1;
    return q.next() ? q.value(0).toInt() : 1;
}

// Reads the cash of the cached shift into *cash. A missing row and an unreadable value are both
// reported as failures and return false.
bool GoodsPostings::shiftCash(qint64 *cash)
{
    const QString sql = QStringLiteral("SELECT cash FROM z_zvit WHERE id_kass=? AND id_zzvit=?");
    QSqlQuery q(m_db);
    if (!exec(q, sql, {m_desk.kass, m_shift}, ZUV_PLACE))
        return false;
    if (!q.next()) {
        fail(sql, QStringLiteral("Зміну %1 не знайдено.").arg(m_shift), ZUV_PLACE);
        return false;
    }
    // NULL is no cash either: the closing would write a made-up amount
    if (Fixed::fromServer(q.value(0), 0, Fixed::Extra::Refuse, cash) != Fixed::Read::Ok) {
        fail(sql, QStringLiteral("Готівку зміни не вдалося прочитати: \"%1\".").arg(q.value(0).toString()), ZUV_PLACE);
        return false;
    }
    return true;
}

// ---- sale -------------------------------------------------------------------

GoodsPostings::Outcome GoodsPostings::postSale(const Sale &sale)
{
    const QString stamp = stampOf(sale.when);
    const qint64 disc = sale.discount;
    const Payment &pay = sale.pay;
    // Every part must be non-negative before any total is compared with another.
    bool signs = disc >= 0 && pay.sum >= 0 && pay.cash >= 0 && pay.card >= 0 && pay.cert >= 0 && pay.bezn3 >= 0;
    qint64 cost = 0;
    for (const SaleLine &l : sale.lines) {
        signs = signs && l.count >= 0 && l.price >= 0 && l.cost >= 0 && l.discount >= 0;
        cost += l.cost;
    }
    // As the payment dialog takes it: the parts add up to the sum less the discount.
    QString amounts = signs ? QString() : negativeAmount();
    if (amounts.isEmpty() && cost == 0)
        amounts = QStringLiteral("Сума по чеку рівна 0.00!");
    else if (amounts.isEmpty()
             && (pay.sum != cost - disc || pay.cash + pay.card + pay.cert + pay.bezn3 != pay.sum))
        amounts = QStringLiteral("Оплата не відповідає сумі чека.");
    return run(stamp, amounts, [&](QSqlQuery &q) {
        const int n = sale.lines.size();
        qint64 number = 0, z = 0;
        if (!takeNumbers(&number, &z))
            return false;
        // The six head values, in the order of the first six insert columns.
        const QVariantList head{m_desk.shop, m_desk.kass, z, number, userId(), stamp};

        QString insert = insertHead(ChainJournal, {CH_SHOP, CH_KASS, CH_ZVIT, CH_CHEK, CH_USER, CH_TIME, CH_TYPE,
                                                   CH_POSITION, CH_ITEM, CH_NAME, CH_COUNT, CH_PRICE, CH_SUMMA, CH_TAX,
                                                   CH_DIS_BON_BEZ2, CH_BONUS_PLUS, CH_CODE, CH_FLAG, CH_ACTION,
                                                   CH_SUMDISC});
        QVariantList values;
        QString stock =
            QStringLiteral("UPDATE %1 SET %2=%2-CASE").arg(QLatin1String(kStockTable), zuvjournal::stock(ST_SHOWROOM));
        QVariantList stockValues;
        QStringList goodsIds;
        QVariantList idValues;
        qint64 turnover[6] = {0, 0, 0, 0, 0, 0};
        for (int r = 0; r < n; ++r) {
            const SaleLine &l = sale.lines.at(r);
            // Each line ends in a comma, because the payment row always comes last. The goods id
            // is bound twice: once for its column and once for the name's sub-select.
            insert += QStringLiteral("(?,?,?,?,?,?,%1,?,?,(SELECT name FROM goods WHERE id=?),?,?,?,?,0,?,?,?,?,?),")
                          .arg(kindText(TC_SALE));
            values << head << r << l.goods << l.goods << l.count << l.price << l.cost << l.tax << int(l.bonusDisk)
                   << code(l.barcode) << int(l.piece) << l.actionType << l.discount;
            // Lines with a tax outside 1..5 are still written to the journal but add no turnover
            // to the shift.
            if (l.tax >= 1 && l.tax <= 5)
                turnover[l.tax] += l.cost;
            // Each line subtracts its count from the hall stock of its goods. The CASE pairs are
            // bound as goods, count.
            stock += whenGoods();
            stockValues << l.goods << l.count;
            goodsIds << "?";
            idValues << l.goods;
        }
        stock += stockOfShop(goodsIds.join(','));
        stockValues << m_desk.shop << idValues;
        // Positions: lines take 0..n-1, the discount row takes n+1, and the payment row takes n+1,
        // or n+2 when there is a discount.
        const bool withDisc = disc != 0;
        if (withDisc) {
            // the discount row's client; a failure here ends the attempt as
            // any failed statement does
            QSqlQuery client(m_db);
            if (!exec(client, "INSERT IGNORE INTO clients(id,fiksed,group_shop) VALUES(1,1,1)", {}, ZUV_PLACE))
                return false;
            insert += QStringLiteral("(?,?,?,?,?,?,%1,?,1,'',0,(SELECT procent.discount FROM procent LEFT JOIN "
                                     "clients ON clients.id_procent=procent.id WHERE clients.id=1),?,0,0,0,NULL,0,0,0),")
                          .arg(kindText(TC_DISCOUNT));
            values << head << n + 1 << disc;
        }
        // The payment row carries the payment parts in the journal's columns: item is 1 with a
        // discount and 0 without, count gets bezn3, price gets cash, summa gets the sum, tax gets
        // card, and the CH_DIS_BON_BEZ2 column gets cert.
        insert += QStringLiteral("(?,?,?,?,?,?,%1,?,?,'',?,?,?,?,?,0,NULL,0,0,0)").arg(kindText(TC_PAYMENT));
        values << head << (withDisc ? n + 2 : n + 1) << (withDisc ? 1 : 0) << pay.bezn3 << pay.cash << pay.sum
               << pay.card << pay.cert;
        // The stock update runs only when there are lines. Without any, the CASE would have no
        // branch and the IN list no marks.
        if (!exec(q, insert, values, ZUV_PLACE) || (n > 0 && !exec(q, stock, stockValues, ZUV_PLACE)))
            return false;
        const QString shift = "UPDATE z_zvit  SET Oborot_A=Oborot_A+?,Oborot_B=Oborot_B+?,Oborot_V=Oborot_V+?,"
                              "Oborot_G=Oborot_G+?,Oborot_D=Oborot_D+?,cash=cash+?,beznal_1=beznal_1+?,"
                              "beznal_2=beznal_2+?,beznal_3=beznal_3+?,count_cheks=count_cheks+1,"
                              "count_chek_diskount=count_chek_diskount+?,summ_diskount=summ_diskount+? "
                              "WHERE id_zzvit=? AND id_kass=? AND data_time=0";
        if (!exec(q, shift,
                  {turnover[1], turnover[2], turnover[3], turnover[4], turnover[5], pay.cash, pay.card, pay.cert,
                   pay.bezn3, withDisc ? 1 : 0, disc, z, m_desk.kass},
                  ZUV_PLACE))
            return false;
        // The row must be this desk's shift and still open. count_cheks always changes, so an
        // existing open row always counts as affected.
        if (q.numRowsAffected() != 1) {
            fail(shift, shiftMissing(z), ZUV_PLACE);
            return false;
        }
        // the deferred day this sale registers is closed with it
        if (sale.deferredDay.isValid()
            && !exec(q, kCloseDeferredDay, {sale.when.date(), m_desk.shop, sale.deferredDay}, ZUV_PLACE))
            return false;
        return true;
    });
}

// This runs outside a posting, so a failure is reported to the receiver and not returned in an
// Outcome.
bool GoodsPostings::dropDeferredDay(const QDate &day, const QDate &on)
{
    if (!writeAllowed())
        return false;
    QSqlQuery q(m_db);
    return exec(q, kCloseDeferredDay, {on, m_desk.shop, day}, ZUV_PLACE);
}

// ---- admission and moves ------------------------------------------------------

GoodsPostings::Outcome GoodsPostings::nothingToPost()
{
    Outcome out;
    out.message = refusal(&out.failures);
    out.status = out.failures.isEmpty() ? Outcome::Refused : Outcome::Failed;
    return out;
}

// Adds each received count to the store stock, then writes one journal row per line. The supplier
// goes in the tax column and the by-documents count in the price column.
GoodsPostings::Outcome GoodsPostings::postAdmission(const Admission &admission)
{
    if (admission.lines.isEmpty())
        return nothingToPost();
    const QString stamp = stampOf(admission.when);
    bool signs = true;
    for (const AdmissionLine &l : admission.lines)
        signs = signs && l.received >= 0 && l.byDocs >= 0;
    return run(stamp, signs ? QString() : negativeAmount(), [&](QSqlQuery &q) {
        qint64 number = 0, z = 0;
        if (!takeNumbers(&number, &z))
            return false;
        QString stock =
            QStringLiteral("UPDATE %1 SET %2=%2+CASE").arg(QLatin1String(kStockTable), zuvjournal::stock(ST_STORE));
        QVariantList stockValues;
        QString insert = insertHead(ChainJournal, {CH_SHOP, CH_KASS, CH_ZVIT, CH_CHEK, CH_USER, CH_TYPE, CH_TIME,
                                                   CH_TAX, CH_POSITION, CH_ITEM, CH_NAME, CH_COUNT, CH_FLAG, CH_CODE,
                                                   CH_PRICE});
        QVariantList values;
        QStringList ids;
        QVariantList idValues;
        for (int r = 0; r < admission.lines.size(); ++r) {
            const AdmissionLine &l = admission.lines.at(r);
            stock += whenGoods();
            stockValues << l.goods << l.received;
            ids << "?";
            idValues << l.goods;
            insert += QString(r ? "," : "") + "(?,?,?,?,?,?,?,?,?,?,(SELECT name FROM goods WHERE id=?),?,?,?,?)";
            values << m_desk.shop << m_desk.kass << z << number << userId() << uint(TC_ADMISSION) << stamp
                   << admission.supplier << r << l.goods << l.goods << l.received << int(l.piece) << code(l.barcode)
                   << l.byDocs;
        }
        stock += stockOfShop(ids.join(','));
        stockValues << m_desk.shop << idValues;
        return exec(q, stock, stockValues, ZUV_PLACE) && exec(q, insert, values, ZUV_PLACE);
    });
}

// Each line is one upsert. A new stock row starts from the shown hall and store counts. An
// existing row moves the count between hall and store: moved 3 to the hall gives hall+3 and
// store-3, and moved 3 to the store gives delta -3, so hall-3 and store+3.
GoodsPostings::Outcome GoodsPostings::postMoves(const QList<MoveLine> &moves, const QDateTime &when)
{
    if (moves.isEmpty())
        return nothingToPost();
    const QString stamp = stampOf(when);
    bool signs = true;
    for (const MoveLine &m : moves)
        signs = signs && m.moved >= 0 && m.hall >= 0 && m.store >= 0;
    return run(stamp, signs ? QString() : negativeAmount(), [&](QSqlQuery &q) {
        qint64 number = 0, z = 0;
        if (!takeNumbers(&number, &z))
            return false;
        // Relative to what is stored now, so that another writer's change
        // in between is kept; a missing row starts from the shown counts.
        const QString stock =
            QStringLiteral("INSERT INTO %1(%2,%3,%4,%5) VALUES(?,?,?,?) ON DUPLICATE KEY UPDATE %4=%4+?,%5=%5-?")
                .arg(QLatin1String(kStockTable), zuvjournal::stock(ST_SHOP), zuvjournal::stock(ST_GOODS),
                     zuvjournal::stock(ST_SHOWROOM), zuvjournal::stock(ST_STORE));
        QString insert = insertHead(ChainJournal, {CH_SHOP, CH_KASS, CH_ZVIT, CH_CHEK, CH_USER, CH_TYPE, CH_TIME,
                                                   CH_POSITION, CH_ITEM, CH_NAME, CH_COUNT, CH_PRICE, CH_FLAG,
                                                   CH_CODE, CH_TAX});
        QVariantList values;
        for (int i = 0; i < moves.size(); ++i) {
            const MoveLine &m = moves.at(i);
            const qint64 delta = m.toHall ? m.moved : -m.moved;
            if (!exec(q, stock, {m_desk.shop, m.goods, m.hall, m.store, delta, delta}, ZUV_PLACE))
                return false;
            // Count and price both carry the moved amount, and the tax column carries the
            // direction (1 to the hall, 0 to the store).
            insert += QString(i ? "," : "") + "(?,?,?,?,?,?,?,?,?,(SELECT name FROM goods WHERE id=?),?,?,0,?,?)";
            values << m_desk.shop << m_desk.kass << z << number << userId() << uint(TC_MOVING) << stamp << i << m.goods
                   << m.goods << m.moved << m.moved << code(m.barcode) << int(m.toHall);
        }
        return exec(q, insert, values, ZUV_PLACE);
    });
}

// Records every goods of the shop with a positive store count (count and price equal to that
// count, tax 1), then moves the whole store into the hall.
GoodsPostings::Outcome GoodsPostings::postMoveAll(const QDateTime &when)
{
    const QString stamp = stampOf(when);
    return run(stamp, QString(), [&](QSqlQuery &q) {
        // a session variable numbers the positions: no values in it
        if (!exec(q, "SELECT @ch_pos:=-1", {}, ZUV_PLACE))
            return false;
        qint64 number = 0, z = 0;
        if (!takeNumbers(&number, &z))
            return false;
        // the goods' barcode: its lowest dk_shc code, '' without one
        const QString insert =
            insertInto(ChainJournal, {CH_SHOP, CH_KASS, CH_ZVIT, CH_CHEK, CH_USER, CH_TYPE, CH_TIME, CH_POSITION,
                                      CH_ITEM, CH_NAME, CH_COUNT, CH_PRICE, CH_FLAG, CH_CODE, CH_TAX})
            + QStringLiteral(" (SELECT ?,?,?,?,?,?,?,@ch_pos:=@ch_pos+1, %1.%2,goods.name,%1.%3,%1.%3,0,"
                             "IFNULL((SELECT MIN(shtrihcod) FROM dk_shc WHERE dk_shc.id_goods=goods.id),''),1 FROM %1 "
                             "LEFT JOIN goods ON %1.%2=goods.id WHERE %1.%3>0 AND %1.%4=?)")
                  .arg(QLatin1String(kStockTable), zuvjournal::stock(ST_GOODS), zuvjournal::stock(ST_STORE),
                       zuvjournal::stock(ST_SHOP));
        const QString toHall = QStringLiteral("UPDATE %1 SET %2=%2+%3, %3=0 WHERE %4=?")
                                   .arg(QLatin1String(kStockTable), zuvjournal::stock(ST_SHOWROOM),
                                        zuvjournal::stock(ST_STORE), zuvjournal::stock(ST_SHOP));
        // The insert must run before the update: it reads the store counts that the update then
        // sets to 0.
        return exec(q, insert, {m_desk.shop, m_desk.kass, z, number, userId(), uint(TC_MOVING), stamp, m_desk.shop},
                    ZUV_PLACE)
               && exec(q, toHall, {m_desk.shop}, ZUV_PLACE);
    });
}

// ---- shift closing --------------------------------------------------------------

GoodsPostings::Outcome GoodsPostings::postShiftClosing(const ShiftClosing &c)
{
    const QString stamp = stampOf(c.when);
    const bool signs = c.sales >= 0 && c.withDiscount >= 0 && c.cancelledLines >= 0 && c.cancelledReceipts >= 0
                       && c.cashIn >= 0 && c.cashOut >= 0;
    bool closedElsewhere = false;
    Outcome out = run(stamp, signs ? QString() : negativeAmount(), [&](QSqlQuery &q) {
        if (m_shift == 0)
            return refuse(QStringLiteral("Відкритої зміни немає."));
        // Closed once only: another office's closing is never written over.
        bool open = false;
        if (!lockOpen(m_shift, &open))
            return false;
        if (!open) {
            closedElsewhere = true;
            return refuse(QStringLiteral("Зміну %1 вже закрито.").arg(m_shift));
        }
        qint64 number = 0;
        if (!takeNumbers(&number, nullptr))
            return false;
        // The CAST makes the sum and subtraction signed, so discounts larger than the turnover
        // give a negative summa. Only an open shift row yields a row to insert.
        const QString insert =
            insertInto(ChainJournal, {CH_SHOP, CH_KASS, CH_ZVIT, CH_CHEK, CH_POSITION, CH_USER, CH_TYPE, CH_SUMMA,
                                      CH_TIME})
            + "SELECT ?,?,?,?,0,?,?,CAST(Oborot_A AS SIGNED)+Oborot_B+Oborot_V+Oborot_G+Oborot_D-summ_diskount,? FROM "
              "z_zvit WHERE id_zzvit=? AND id_kass=? AND data_time=0";
        if (!exec(q, insert,
                  {m_desk.shop, m_desk.kass, m_shift, number, userId(), uint(TC_ZREPORT), stamp, m_shift, m_desk.kass},
                  ZUV_PLACE))
            return false;
        if (q.numRowsAffected() != 1) {
            fail(insert, shiftMissing(m_shift), ZUV_PLACE);
            return false;
        }
        const QString update = "UPDATE z_zvit SET count_cheks=?,count_chek_diskount=?,count_position_canc=?,"
                               "count_chek_canc=?,vnesenia=?,viluchenia=?,data_time=? WHERE id_kass=? AND id_zzvit=? "
                               "AND data_time=0";
        if (!exec(q, update,
                  {c.sales, c.withDiscount, c.cancelledLines, c.cancelledReceipts, c.cashIn, c.cashOut, stamp,
                   m_desk.kass, m_shift},
                  ZUV_PLACE))
            return false;
        // a shift row that is gone would close nothing while reporting success
        if (q.numRowsAffected() != 1) {
            fail(update, shiftMissing(m_shift), ZUV_PLACE);
            return false;
        }
        return true;
    });
    // Outside the transaction, and only on success or when the shift was found already closed, the
    // desk's shift is set to none. Other failures keep it for another try.
    if (out.ok() || closedElsewhere)
        setShift(0);
    return out;
}

// True only when the cached shift reads as closed; then it is set to none. A failed read, a
// missing row, an open shift and no shift all give false.
bool GoodsPostings::shiftClosed()
{
    if (m_shift == 0)
        return false;
    QSqlQuery q(m_db);
    if (!exec(q, "SELECT data_time<>0 FROM z_zvit WHERE id_zzvit=? AND id_kass=?", {m_shift, m_desk.kass}, ZUV_PLACE)
        || !q.next() || !q.value(0).toBool())
        return false;
    setShift(0);
    return true;
}

// ---- stock periods ----------------------------------------------------------------

bool GoodsPostings::periodGoods(PeriodGoods *goods, QString *warning)
{
    warning->clear();
    const QString sql = "SELECT COUNT(*),goods.id_rules_goods,MIN(goods_shop.count_showroom),"
                        "MIN(goods_shop.count_syllable),MIN(goods.id) FROM goods_shop LEFT JOIN goods ON "
                        "goods_shop.id_goods=goods.id WHERE (goods.id_rules_goods=2 OR goods.id_rules_goods=3) AND "
                        "goods_shop.id_shop=? GROUP BY goods.id_rules_goods";
    QSqlQuery q(m_db);
    if (!exec(q, sql, {m_desk.shop}, ZUV_PLACE))
        return false;
    int groups = 0;
    while (q.next()) {
        ++groups;
        const int rule = q.value(1).toInt();
        // A rule with two or more goods in the shop gives this warning, and no goods field is
        // filled for that rule.
        if (q.value(0).toInt() != 1) {
            *warning = "На магазині повинен бути тільки один товар з типом:" + QString::number(rule);
            return false;
        }
        qint64 id = 0, hall = 0, store = 0;
        if (!Fixed::serverUnits(q.value(4), 0, Fixed::Extra::Refuse, &id)
            || !Fixed::serverUnits(q.value(2), 0, Fixed::Extra::Refuse, &hall)
            || !Fixed::serverUnits(q.value(3), 0, Fixed::Extra::Refuse, &store)) {
            fail(sql, QStringLiteral("Кількість товару не вдалося прочитати."), ZUV_PLACE);
            return false;
        }
        if (rule == 2) {
            goods->weighed = id;
            goods->weighedHall = hall;
            goods->weighedStore = store;
        } else {
            goods->lux = id;
            goods->luxHall = hall;
        }
    }
    if (groups != 2) {
        *warning = "Не знайдено товар \"Секонд\" з правилами 2 або 3, для даного магазину.\nСтворіть товар та додайте "
                   "його до магазину\nабо встановіть кількість днів для магазину 1.";
        return false;
    }
    return true;
}

// The body adds records to the batch and runs its own stock statements. The single journal insert
// runs last, and the document range is widened to every number the batch used, so a lost COMMIT is
// checked against all of its documents.
GoodsPostings::Outcome GoodsPostings::postPeriod(const QDateTime &when, bool amountsOk,
                                                 const std::function<bool(QSqlQuery &, PeriodBatch &)> &body)
{
    const QString stamp = stampOf(when);
    return run(stamp, amountsOk ? QString() : negativeAmount(), [&](QSqlQuery &q) {
        qint64 first = 0, z = 0;
        if (!takeNumbers(&first, &z))
            return false;
        PeriodBatch batch;
        batch.n = first;
        batch.head = {m_desk.shop, m_desk.kass, z, userId(), stamp};
        if (!body(q, batch))
            return false;
        m_docFirst = batch.first;
        m_docLast = batch.last;
        return exec(q, batch.insert, batch.values, ZUV_PLACE);
    });
}

// Adds the sale lines at positions 0 onward, then a payment row (count card, price cash, summa
// cash+card), and adds the totals to the shift. currentShift() returns the shift already locked by
// takeNumbers(), because the cache is set by then.
bool GoodsPostings::writeRubbishSale(QSqlQuery &q, PeriodBatch &batch, qint64 number, const RubbishSale &sale)
{
    qint64 turnover[6] = {0, 0, 0, 0, 0, 0};
    int pos = 0;
    for (const RubbishLine &g : sale.lines) {
        batch.add({number, pos++, uint(TC_SALE), g.goods, g.count, g.price, 0, code(g.barcode), g.summa, g.tax});
        if (g.tax >= 1 && g.tax <= 5)
            turnover[g.tax] += g.summa;
    }
    batch.add({number, pos, uint(TC_PAYMENT), 0, sale.card, sale.cash, 0, QString(""), sale.cash + sale.card, 0});
    const qint64 z = currentShift();
    const QString shift = "UPDATE z_zvit SET  Oborot_A=Oborot_A+?,Oborot_B=Oborot_B+?,Oborot_V=Oborot_V+?,"
                          "Oborot_G=Oborot_G+?,Oborot_D=Oborot_D+?,cash=cash+?,beznal_1=beznal_1+0,beznal_2=beznal_2+0,"
                          "beznal_3=beznal_3+?,count_cheks=count_cheks+1 WHERE id_zzvit=? AND id_kass=? AND "
                          "data_time=0";
    // The card amount is added to beznal_3 here, while beznal_1 and beznal_2 are left as they are.
    if (!exec(q, shift,
              {turnover[1], turnover[2], turnover[3], turnover[4], turnover[5], sale.cash, sale.card, z, m_desk.kass},
              ZUV_PLACE))
        return false;
    if (q.numRowsAffected() != 1) {
        fail(shift, shiftMissing(z), ZUV_PLACE);
        return false;
    }
    return true;
}

// Every quantity and amount of a rubbish sale has its sign.
static bool rubbishSigns(const GoodsPostings::RubbishSale &sale)
{
    bool ok = sale.cash >= 0 && sale.card >= 0;
    for (const GoodsPostings::RubbishLine &g : sale.lines)
        ok = ok && g.count >= 0 && g.price >= 0 && g.summa >= 0;
    return ok;
}

// Uses up to three documents: n for the admission, n+1 for the moves and n+2 for the rubbish sale.
// The weighed goods' store count drops by fromStore, luxToHall and rubbishCount together, while
// their hall count gains fromStore and the lux goods' hall count gains luxToHall.
GoodsPostings::Outcome GoodsPostings::postPeriodOpening(const PeriodOpening &o)
{
    const bool signs = o.receivedWeight >= 0 && o.receivedDoc >= 0 && o.postponedWeight >= 0 && o.postponedDoc >= 0
                       && o.fromStore >= 0 && o.luxToHall >= 0 && o.rubbishCount >= 0 && rubbishSigns(o.rubbish);
    return postPeriod(o.when, signs, [&](QSqlQuery &q, PeriodBatch &b) {
        const qint64 n = b.n;
        const qint64 g2 = o.goods.weighed, g3 = o.goods.lux;
        // When received is set, the supplier goes in the tax column and the weight is added to the
        // weighed goods' store count.
        if (o.received) {
            b.add({n, 0, uint(TC_ADMISSION), g2, o.receivedWeight, o.receivedDoc, 0, "0", 0, o.supplier});
            if (!exec(q, stockUpdate("{store}={store}+?", "=?"), {o.receivedWeight, m_desk.shop, g2}, ZUV_PLACE))
                return false;
        }
        int pos = 0;
        if (o.postponed) {
            b.add({n + 1, pos++, uint(TC_MOVING), g2, o.postponedWeight, o.postponedDoc, 1, "0", 1, 3});
            if (!exec(q, stockUpdate("{hall}={hall}+?", "=?"), {o.postponedWeight, m_desk.shop, g2}, ZUV_PLACE))
                return false;
        }
        b.add({n + 1, pos++, uint(TC_MOVING), g2, o.fromStore, o.fromStore, 1, "0", 1, 5});
        b.add({n + 1, pos++, uint(TC_MOVING), g3, o.luxToHall, o.luxToHall, 1, "0", 1, 6});
        for (const RubbishLine &g : o.rubbish.lines)
            b.add({n + 1, pos++, uint(TC_MOVING), g.goods, g.count, g.count, 1, "0", 1, 4});
        if (!exec(q,
                  stockUpdate("{hall}={hall}+CASE WHEN {goods}=? THEN ? WHEN {goods}=? THEN ? ELSE 0 END", " IN (?,?)"),
                  {g2, o.fromStore, g3, o.luxToHall, m_desk.shop, g2, g3}, ZUV_PLACE))
            return false;
        if (!exec(q, stockUpdate("{store}={store}-?-?-?", "=?"),
                  {o.fromStore, o.luxToHall, o.rubbishCount, m_desk.shop, g2}, ZUV_PLACE))
            return false;
        // The rubbish sale is written only when it has lines, and its shift update is part of the
        // same attempt.
        return o.rubbish.lines.isEmpty() || writeRubbishSale(q, b, n + 2, o.rubbish);
    });
}

// Document n holds the moves, and n+1 the rubbish sale when it has lines. The weighed goods' hall
// count is set to luxRest and the lux goods' hall count to 0.
GoodsPostings::Outcome GoodsPostings::postPeriodClosing(const PeriodClosing &c)
{
    const bool signs = c.luxRest >= 0 && c.luxDoc >= 0 && c.weightDoc >= 0 && c.weightRest >= 0
                       && rubbishSigns(c.rubbish);
    return postPeriod(c.when, signs, [&](QSqlQuery &q, PeriodBatch &b) {
        const qint64 n = b.n;
        const qint64 g2 = c.goods.weighed, g3 = c.goods.lux;
        b.add({n, 0, uint(TC_MOVING), g2, c.luxRest, c.luxDoc, 1, "0", 0, 3});
        // the first marker takes the difference between records and found,
        // so that the markers' prices add up to the remainder by the records
        const qint64 difference = c.weightDoc - c.weightRest;
        int pos = 1;
        for (const RubbishLine &g : c.rubbish.lines) {
            b.add({n, pos, uint(TC_MOVING), g.goods, g.count, pos == 1 ? g.count + difference : g.count, 1, "0", 0,
                   2});
            ++pos;
        }
        if (!exec(q,
                  stockUpdate("{hall}=CASE WHEN {goods}=? THEN ? WHEN {goods}=? THEN 0 ELSE {hall} END", " IN (?,?)"),
                  {g2, c.luxRest, g3, m_desk.shop, g2, g3}, ZUV_PLACE))
            return false;
        return c.rubbish.lines.isEmpty() || writeRubbishSale(q, b, n + 1, c.rubbish);
    });
}
