/*
 * Carries out a shop office's cash writes as database transactions: a transfer out, answering or
 * accepting an incoming cash invoice, and a direct receipt. Each public write checks permitted()
 * and refuses bad input before touching the database. It then hands a write lambda to
 * inTransaction, which begins, marks and commits the transaction and reruns the lambda after a
 * conflict. Every write first locks the shop's row with lockBalance, so the balance and
 * next-number reads that follow cannot race another write on the same shop. A second lambda
 * rereads the written record when a COMMIT's answer is lost.
 */
#include "shopcashpostings.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include "fixedpoint.h"
#include "journaltables.h"
#include "permissions.h"
#include "qdbtransaction.h"
#include "qloadeduser.h"
#include "qsqlrun.h"

using namespace zuvjournal;

namespace {

// UTF-8 texts, turned into QString with fromUtf8 where used: the denial shared by the right, scope
// and target checks; the negative-sum refusal; and the refusal of an invoice no longer open for
// this shop.
const char deniedText[] = "У доступі відмовлено!";
const char negativeText[] = "Сума не може бути від'ємною.";
const char invoiceGoneText[] = "Накладну вже прийнято або вона адресована не цьому магазину.";

// Warnings mark refusals; failures and unreadable figures are added as critical messages instead.
void warn(ShopCashPostings::Result &r, const QString &text)
{
    r.messages.push_back({QMessEvent::MSG_WARNING, text});
}

// A figure the server sent that no exact amount could be read of.
void unreadable(ShopCashPostings::Result &r, const QString &what, const QVariant &value)
{
    r.messages.push_back({QMessEvent::MSG_CRITICAL, what + " не вдалося прочитати: \"" + value.toString() + "\"."});
}

// The statement and error go through SqlRun::errorText; messages keep the order they arose in.
void fail(ShopCashPostings::Result &r, const QString &statement, const QSqlError &error)
{
    r.messages.push_back({QMessEvent::MSG_CRITICAL, SqlRun::errorText(statement, error)});
}

} // namespace

// user may be null, and only permitted() checks it, so every public write calls that before
// anything reads m_user.
ShopCashPostings::ShopCashPostings(const QSqlDatabase &db, const QLoadedUser *user) : m_db(db), m_user(user) {}

// View only (level 2) reads but never sends, accepts or books.
ShopCashPostings::Result ShopCashPostings::permitted() const
{
    Result r;
    // Only the full level of the vault permission passes; a null user fails before the map is
    // read.
    r.ok = m_user && m_user->permis[PERM_VAULT] == PL_FULL;
    if (!r.ok)
        warn(r, QString::fromUtf8(deniedText));
    return r;
}

// Begins, marks, runs write (false: refused or failed) and commits; a write
// that did not succeed is rolled back when the guard goes, its failure
// noted. Any failed statement ends the attempt: nothing more of it is sent.
// A COMMIT whose answer was lost counts as done when the write's own mark and
// its record are found. A conflict (two shops' rows locked crosswise, a
// cluster node's write) or a number taken meanwhile runs the whole write
// again from its start.
template <typename Write, typename Present>
ShopCashPostings::Result ShopCashPostings::inTransaction(Write write, Present present)
{
    const int attempts = 5;
    QStringList retried;
    for (int attempt = 1;; ++attempt) {
        Result r;
        r.attempts = attempt;
        // Reset each attempt and set by any failure that counts as retryable; it is read after the
        // guard is gone, to choose between retrying and returning.
        m_retryable = false;
        {
            // the guard's own failures (begin, mark, its check, COMMIT, ROLLBACK)
            QDbTransaction tx(m_db, [this, &r](const QString &statement, const QSqlQuery &) {
                // The error is read from the guard through m_tx, which is set just after
                // construction, not from the query handed in.
                const QSqlError &e = m_tx->error();
                m_retryable = m_retryable || QDbTransaction::isRetryable(e);
                fail(r, statement, e);
            });
            // Step names from the guard drive the test hooks: "marked" after the own mark is
            // written, "settle" when a COMMIT got no answer.
            tx.setStepHook([this](const char *step) {
                if (onMarked && qstrcmp(step, "marked") == 0)
                    onMarked();
                if (onSettle && qstrcmp(step, "settle") == 0)
                    onSettle();
            });
            m_tx = &tx;
            if (tx.begin() && tx.markOwn()) {
                // a write that went on past a failure is not committed either
                if (!write(tx, r) || tx.failed()) {
                    r.rolledBack = true;
                } else {
                    // Messages added after this point come from commitOrSettle; on a confirmed
                    // commit they are dropped, so a lost answer that is then found reads as
                    // success.
                    const int before = r.messages.size();
                    switch (tx.commitOrSettle(present)) {
                    case QDbTransaction::Settled::Committed:
                        r.ok = true;
                        r.messages.resize(before); // the lost answer was no failure
                        break;
                    case QDbTransaction::Settled::Absent:
                        r.rolledBack = true;
                        break;
                    case QDbTransaction::Settled::Unknown:
                        // An unknown outcome is not retried even after a conflict: the attempt may
                        // already stand, and a rerun could book the cash twice.
                        m_retryable = false; // it may stand: never run again blindly
                        r.messages.push_back({QMessEvent::MSG_CRITICAL,
                                              QStringLiteral("Відповідь сервера втрачено, і перевірити, чи операцію "
                                                             "записано, не вдалося. Перевірте, перш ніж повторювати.")});
                        break;
                    }
                }
            }
            // Called on every path, committed ones too, and while m_tx is still set, so a failure
            // the guard reports here reaches its callback.
            tx.rollback(); // while m_tx still stands for its report
            m_tx = nullptr;
        }
        // Returns on success, on a failure that is not retryable, or after the fifth attempt;
        // otherwise the loop starts over with a fresh Result.
        if (r.ok || !m_retryable || attempt == attempts) {
            r.retried = retried;
            return r;
        }
        // This attempt's messages are kept in retried. The pause grows with the attempt number:
        // bounded(5, 20) gives 5 to 19 ms, so before the fourth attempt (attempt 3) it is 15 to 57
        // ms.
        for (const Message &m : qAsConst(r.messages))
            retried << m.text;
        // a pause that keeps two offices from meeting again at once
        QThread::msleep(QRandomGenerator::global()->bounded(5, 20) * attempt);
    }
}

// LOCK IN SHARE MODE makes the reread wait for rows another transaction still holds. A failed
// query or no row gives -1, and a count above zero gives 1.
int ShopCashPostings::present(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db);
    if (!SqlRun::exec(q, sql + " LOCK IN SHARE MODE", values) || !q.next())
        return -1;
    return q.value(0).toLongLong() > 0 ? 1 : 0;
}

bool ShopCashPostings::run(QSqlQuery &q, const QString &sql, const QVariantList &values, Result &r)
{
    // after a failed statement nothing more is sent: the server may have
    // ended the transaction, and what ran then would commit on its own
    if (m_tx && m_tx->failed())
        return false;
    // Inside an attempt, statements go through the guard, which records their failure; outside
    // one, they run directly. A retryable error still goes into r, so the last attempt reports it.
    if (m_tx ? m_tx->exec(q, SqlStatement{sql, values}) : SqlRun::exec(q, sql, values))
        return true;
    m_retryable = m_retryable || QDbTransaction::isRetryable(q.lastError());
    fail(r, sql, q.lastError());
    return false;
}

bool ShopCashPostings::inScope(unsigned shop, const QString &group, bool blocked) const
{
    // A user tied to one shop reaches only that shop, blocked or not. Any other user reaches
    // unblocked shops of group "0" or of a group in lstGroup; for example, group "4" passes only
    // if lstGroup holds "4".
    if (!m_user->idShop.isEmpty())
        return m_user->idShop == QString::number(shop);
    return !blocked && (group == QLatin1String("0") || m_user->lstGroup.contains(group));
}

bool ShopCashPostings::lockBalance(unsigned shop, Result &r, qint64 *balance)
{
    QSqlQuery q(m_db);
    // FOR UPDATE holds the row until the transaction ends, so a second write on the same shop
    // waits here.
    const QString sql = "SELECT sum_cash,group_shop,block FROM shops WHERE id=? FOR UPDATE";
    if (!run(q, sql, {shop}, r))
        return false;
    // A missing row and a shop outside scope get the same denial.
    if (!q.next() || !inScope(shop, q.value(1).toString(), q.value(2).toBool())) {
        warn(r, QString::fromUtf8(deniedText));
        return false;
    }
    // If the balance cannot be read, the write stops with a critical message. balanceRead is set
    // only after a successful read.
    if (!Fixed::serverUnits(q.value(0), 0, Fixed::Extra::Refuse, &r.balance)) {
        unreadable(r, QStringLiteral("Залишок готівки магазину"), q.value(0));
        return false;
    }
    r.balanceRead = true;
    *balance = r.balance;
    if (onBalanceLocked)
        onBalanceLocked();
    return true;
}

bool ShopCashPostings::targetAllowed(const CashTransfer &t, Result &r)
{
    QSqlQuery q(m_db);
    if (!run(q, "SELECT block,count_day_cycle FROM shops WHERE id=?", {t.shopTo}, r))
        return false;
    // The target must exist, be unblocked, have a nonzero count_day_cycle and be in the user's
    // transfer list.
    bool ok = q.next() && !q.value(0).toBool() && q.value(1).toInt() != 0
              && m_user->lstShopsTransmit.contains(QString::number(t.shopTo));
    // A desk can be a target only inside the sending shop and only if it belongs to that shop. For
    // example, shop 3 sending to desk 5 needs shopTo 3 and a kassa row with id 5 and id_shop 3.
    if (ok && t.kassTo != BACKOFFICE_KASS) {
        ok = t.shopTo == t.shopFrom;
        if (ok && !run(q, "SELECT 1 FROM kassa WHERE id=? AND id_shop=?", {t.kassTo, t.shopTo}, r))
            return false;
        ok = ok && q.next();
    }
    if (!ok)
        warn(r, QString::fromUtf8(deniedText));
    return ok;
}

qulonglong ShopCashPostings::nextNumber(unsigned shop, Result &r)
{
    QSqlQuery q(m_db);
    // Office records are those with id_kass 0. With no records MAX is NULL, read as 0, so the
    // first number is 1, and 0 is left to mean failure.
    if (!run(q, "SELECT MAX(id_chek) FROM cheks WHERE id_kass=0 AND id_shop=?", {shop}, r))
        return 0;
    q.next();
    return q.value(0).toULongLong() + 1;
}

unsigned ShopCashPostings::insertInvoice(QSqlQuery &q, unsigned idUser, unsigned shopFrom, unsigned shopTo,
                                         qint64 sum, const QString &msg, const QDateTime &time, unsigned kassWith,
                                         unsigned kassTo)
{
    // An office sending to its own office gets 0 here, the same as a failure.
    if (shopFrom == shopTo && kassWith == BACKOFFICE_KASS && kassTo == BACKOFFICE_KASS)
        return 0;
    // The row starts open, with data_time_close 0 and id_kass_to as given; openInvoiceAmount
    // accepts it only when kassTo is 0. Errors stay on q for the caller.
    if (!SqlRun::exec(q,
                      "INSERT INTO invoice(is_cash_goods,cash_accept,id_user_to,data_time_close,id_user_with,"
                      "id_shop_with,id_shop_to,cash_send,msg_with,id_kass_with,id_kass_to,data_time_open) "
                      "VALUES(1,0,0,0,?,?,?,?,?,?,?,?)",
                      {idUser, shopFrom, shopTo, sum, msg, kassWith, kassTo, time}))
        return 0;
    return q.lastInsertId().toUInt();
}

// ---------------------------------------------------------------- transfer

ShopCashPostings::Result ShopCashPostings::transfer(const CashTransfer &t)
{
    const Result allowed = permitted();
    if (!allowed.ok)
        return allowed;
    // The checks run in order and the first match wins. A shop sending to one of its own desks
    // passes here.
    const char *refusal = nullptr;
    if (t.amount == 0)
        refusal = "сума для передачі рівна 0";
    else if (t.amount < 0)
        refusal = negativeText;
    else if (t.shopTo == 0)
        refusal = "Оберіть магазин-отримувач.";
    else if (t.shopFrom == t.shopTo && t.kassTo == BACKOFFICE_KASS)
        refusal = "Магазин не може передати кошти сам собі.";
    if (refusal) {
        Result r;
        warn(r, QString::fromUtf8(refusal));
        return r;
    }
    const qint32 idUser = m_user->idUser;
    unsigned invoiceId = 0;
    // Captured by reference, so the presence check uses the values of the last attempt, the one
    // that reached COMMIT.
    qulonglong booked = 0;
    return inTransaction([&](QDbTransaction &tx, Result &r) {
        // The sending shop's row stays locked to the end: a second transfer
        // or reception of the same shop waits, so the balance and the record
        // numbers are read as they are.
        qint64 balance = 0;
        if (!lockBalance(t.shopFrom, r, &balance) || !targetAllowed(t, r))
            return false;
        // The amount is compared with the balance read under the row lock, so two transfers cannot
        // spend the same cash.
        if (t.amount > balance) {
            tx.rollback();
            warn(r, QStringLiteral("Недостатньо коштів."));
            return false;
        }
        const QDateTime now = QDateTime::currentDateTime();
        QSqlQuery q(m_db);
        r.invoiceId = insertInvoice(q, idUser, t.shopFrom, t.shopTo, t.amount, t.message, now, BACKOFFICE_KASS,
                                    t.kassTo);
        // insertInvoice reports nothing itself, so its failure is recorded here and set on the
        // guard, which then blocks COMMIT and any further statement.
        if (r.invoiceId == 0) {
            m_retryable = m_retryable || QDbTransaction::isRetryable(q.lastError());
            fail(r, q.lastQuery(), q.lastError());
            tx.setFailed(q.lastQuery(), q.lastError());
            return false;
        }
        invoiceId = r.invoiceId;
        const qulonglong number = nextNumber(t.shopFrom, r);
        booked = number;
        // The steps run in order: the number, the journal record with the invoice id as its
        // action, then the debit. A failed step stops the rest.
        return number != 0
               && run(q,
                      insertHead(ChainJournal, {CH_ITEM, CH_ZVIT, CH_KASS, CH_POSITION, CH_TYPE, CH_ACTION, CH_PRICE,
                                                CH_SHOP, CH_CHEK, CH_USER, CH_COUNT, CH_SUMMA, CH_TIME})
                          + "(0,0,0,0,?,?,?,?,?,?,?,?,?)",
                      {uint(TC_TRANSFER), r.invoiceId, t.shopTo, t.shopFrom, number, idUser, t.amount, t.kassTo,
                       now},
                      r)
               && run(q, "UPDATE shops SET sum_cash=sum_cash-? WHERE id=?", {t.amount, t.shopFrom}, r);
    }, [&] {
        // The lost COMMIT counts as done only if this invoice, with its amount, target and user,
        // exists together with its journal record under the booked number.
        return present("SELECT COUNT(*) FROM invoice JOIN cheks ON cheks.id_shop=invoice.id_shop_with AND "
                       "cheks.id_kass=0 AND cheks.id_chek=? AND cheks.id_type=? AND cheks.id_type_action=invoice.id "
                       "AND cheks.count=invoice.cash_send WHERE invoice.id=? AND invoice.cash_send=? AND "
                       "invoice.id_shop_to=? AND invoice.id_user_with=?",
                       {booked, uint(TC_TRANSFER), invoiceId, t.amount, t.shopTo, idUser});
    });
}

// ---------------------------------------------------------------- reception

qint64 ShopCashPostings::openInvoiceAmount(const InvoiceRef &invoice, Result &r)
{
    // Still open and addressed to this office: a stale list never books an
    // invoice twice, nor answers or takes one meant for somebody else.
    QSqlQuery q(m_db);
    // Only cash invoices addressed to the office (desk 0) and not yet closed match. FOR UPDATE,
    // taken after the shop-row lock, keeps two writes from using the same invoice at once.
    if (!run(q,
             "SELECT cash_send FROM invoice WHERE id=? AND is_cash_goods=1 AND data_time_close=0 "
             "AND id_kass_to=0 AND id_shop_to=? FOR UPDATE",
             {invoice.invoiceId, invoice.shop}, r))
        return -1;
    if (!q.next()) {
        warn(r, QString::fromUtf8(invoiceGoneText));
        return -1;
    }
    qint64 amount = 0;
    // An amount that cannot be read gives -1, as a missing invoice does, but with a critical
    // message.
    if (!Fixed::serverUnits(q.value(0), 0, Fixed::Extra::Refuse, &amount)) {
        unreadable(r, QStringLiteral("Суму накладної"), q.value(0));
        return -1;
    }
    return amount;
}

ShopCashPostings::Result ShopCashPostings::answer(const InvoiceRef &invoice, const QString &text)
{
    const Result refusal = permitted();
    if (!refusal.ok)
        return refusal;
    return inTransaction([&](QDbTransaction &, Result &r) {
        QSqlQuery q(m_db);
        qint64 balance = 0;
        // The answer is stored only when the shop is in scope and the invoice is still open; the
        // invoice stays open.
        return lockBalance(invoice.shop, r, &balance) && openInvoiceAmount(invoice, r) >= 0
               && run(q, "UPDATE invoice SET msg_to=? WHERE id=?", {text, invoice.invoiceId}, r);
    }, [&] { return present("SELECT COUNT(*) FROM invoice WHERE id=? AND msg_to=?", {invoice.invoiceId, text}); });
}

ShopCashPostings::Result ShopCashPostings::accept(const InvoiceRef &invoice)
{
    const Result refusal = permitted();
    if (!refusal.ok)
        return refusal;
    const qint32 idUser = m_user->idUser;
    qulonglong booked = 0;
    qint64 bookedAmount = 0;
    return inTransaction([&](QDbTransaction &, Result &r) {
        qint64 balance = 0;
        if (!lockBalance(invoice.shop, r, &balance))
            return false;
        const qint64 amount = openInvoiceAmount(invoice, r);
        if (amount < 0)
            return false;
        QSqlQuery q(m_db);
        const QDateTime now = QDateTime::currentDateTime();
        // The data_time_close=0 condition checks again, in the update itself, that the invoice is
        // open; any row count other than 1 is treated as a gone invoice.
        if (!run(q, "UPDATE invoice SET id_user_to=?,cash_accept=?,data_time_close=? WHERE id=? AND data_time_close=0",
                 {idUser, amount, now, invoice.invoiceId}, r))
            return false;
        if (q.numRowsAffected() != 1) {
            warn(r, QString::fromUtf8(invoiceGoneText));
            return false;
        }
        const qulonglong number = nextNumber(invoice.shop, r);
        booked = number;
        bookedAmount = amount;
        // The record takes the sending shop from the invoice by subquery and its name from
        // slujb_op row 1. The balance then rises by the invoice's whole amount.
        return number != 0
               && run(q,
                      insertHead(ChainJournal, {CH_ITEM, CH_ZVIT, CH_KASS, CH_POSITION, CH_TYPE, CH_ACTION, CH_PRICE,
                                                CH_SHOP, CH_CHEK, CH_USER, CH_NAME, CH_COUNT, CH_SUMMA, CH_TIME})
                          + "(0,0,0,0,?,?,(SELECT id_shop_with FROM invoice WHERE id=?),?,?,?,"
                            "(SELECT name FROM slujb_op WHERE id=1),1,?,?)",
                      {uint(TC_CASH_IN), invoice.invoiceId, invoice.invoiceId, invoice.shop, number, idUser, amount,
                       now},
                      r)
               && run(q, "UPDATE shops SET sum_cash=sum_cash+? WHERE id=?", {amount, invoice.shop}, r);
    }, [&] {
        // Matched on shop, booked number, type, invoice id, amount and user.
        return present("SELECT COUNT(*) FROM cheks WHERE id_shop=? AND id_kass=0 AND id_chek=? AND id_type=? AND "
                       "id_type_action=? AND summa=? AND id_user=?",
                       {invoice.shop, booked, uint(TC_CASH_IN), invoice.invoiceId, bookedAmount, idUser});
    });
}

ShopCashPostings::Result ShopCashPostings::receive(const DirectReceipt &d)
{
    const Result refusal = permitted();
    if (!refusal.ok)
        return refusal;
    // Zero and negative amounts get different warnings and never open a transaction.
    if (d.amount <= 0) {
        Result r;
        warn(r, d.amount == 0 ? QStringLiteral("сума для прийому рівна 0") : QString::fromUtf8(negativeText));
        return r;
    }
    const qint32 idUser = m_user->idUser;
    qulonglong booked = 0;
    return inTransaction([&](QDbTransaction &, Result &r) {
        qint64 balance = 0;
        if (!lockBalance(d.shop, r, &balance))
            return false;
        const qulonglong number = nextNumber(d.shop, r);
        booked = number;
        QSqlQuery q(m_db);
        // With no invoice, the action and price values are 0, and CONCAT appends the note to the
        // name of slujb_op row 1.
        return number != 0
               && run(q,
                      insertHead(ChainJournal, {CH_ITEM, CH_ZVIT, CH_KASS, CH_POSITION, CH_TYPE, CH_ACTION, CH_PRICE,
                                                CH_SHOP, CH_CHEK, CH_USER, CH_NAME, CH_COUNT, CH_SUMMA, CH_TIME})
                          + "(0,0,0,0,?,0,0,?,?,?,CONCAT((SELECT name FROM slujb_op WHERE id=1),?),1,?,?)",
                      {uint(TC_CASH_IN), d.shop, number, idUser, d.note, d.amount, QDateTime::currentDateTime()},
                      r)
               && run(q, "UPDATE shops SET sum_cash=sum_cash+? WHERE id=?", {d.amount, d.shop}, r);
    }, [&] {
        // With no invoice to match, the reread checks action 0 together with shop, number, user
        // and amount.
        return present("SELECT COUNT(*) FROM cheks WHERE id_shop=? AND id_kass=0 AND id_chek=? AND id_type=? AND "
                       "id_type_action=0 AND id_user=? AND summa=?",
                       {d.shop, booked, uint(TC_CASH_IN), idUser, d.amount});
    });
}
