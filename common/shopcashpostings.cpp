#include "shopcashpostings.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include "journaltables.h"
#include "permissions.h"
#include "qdbtransaction.h"
#include "qloadeduser.h"
#include "qsqlrun.h"

using namespace zuvjournal;

namespace {

const char deniedText[] = "У доступі відмовлено!";
const char invoiceGoneText[] = "Накладну вже прийнято або вона адресована не цьому магазину.";

void warn(ShopCashPostings::Result &r, const QString &text)
{
    r.messages.push_back({QMessEvent::MSG_WARNING, text});
}

void fail(ShopCashPostings::Result &r, const QString &statement, const QSqlQuery &q)
{
    r.messages.push_back({QMessEvent::MSG_CRITICAL, SqlRun::errorText(statement, q.lastError())});
}

} // namespace

ShopCashPostings::ShopCashPostings(const QSqlDatabase &db, const QLoadedUser *user) : m_db(db), m_user(user) {}

// View only (level 2) reads but never sends, accepts or books.
ShopCashPostings::Result ShopCashPostings::permitted() const
{
    Result r;
    r.ok = m_user && m_user->permis[PERM_VAULT] == PL_FULL;
    if (!r.ok)
        warn(r, QString::fromUtf8(deniedText));
    return r;
}

// Begins, runs write (false: refused or failed) and commits; a write that
// did not succeed is rolled back when the guard goes, its failure noted.
template <typename Write>
ShopCashPostings::Result ShopCashPostings::inTransaction(Write write)
{
    Result r;
    {
        QDbTransaction tx(m_db,
                          [&r](const QString &statement, const QSqlQuery &failed) { fail(r, statement, failed); });
        if (tx.begin()) {
            if (write(tx, r))
                r.ok = tx.commit();
            else
                r.rolledBack = true;
        }
    }
    return r;
}

bool ShopCashPostings::run(QSqlQuery &q, const QString &sql, const QVariantList &values, Result &r)
{
    if (SqlRun::exec(q, sql, values))
        return true;
    fail(r, sql, q);
    return false;
}

qint64 ShopCashPostings::lockBalance(unsigned shop, Result &r)
{
    QSqlQuery q(m_db);
    const QString sql = "SELECT sum_cash FROM shops WHERE id=? FOR UPDATE";
    if (!run(q, sql, {shop}, r))
        return -1;
    if (!q.next()) {
        fail(r, sql, q);
        return -1;
    }
    r.balance = q.value(0).toLongLong();
    return r.balance;
}

qulonglong ShopCashPostings::nextNumber(unsigned shop, Result &r)
{
    QSqlQuery q(m_db);
    if (!run(q, "SELECT MAX(id_chek) FROM cheks WHERE id_kass=0 AND id_shop=?", {shop}, r))
        return 0;
    q.next();
    return q.value(0).toULongLong() + 1;
}

unsigned ShopCashPostings::insertInvoice(QSqlQuery &q, unsigned idUser, unsigned shopFrom, unsigned shopTo,
                                         qint64 sum, const QString &msg, const QDateTime &time, unsigned kassWith,
                                         unsigned kassTo)
{
    if (shopFrom == shopTo && kassWith == BACKOFFICE_KASS && kassTo == BACKOFFICE_KASS)
        return 0;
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
    const char *refusal = nullptr;
    if (t.amount == 0)
        refusal = "сума для передачі рівна 0";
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
    return inTransaction([&](QDbTransaction &tx, Result &r) {
        // The sending shop's row stays locked to the end: a second transfer
        // or reception of the same shop waits, so the balance and the record
        // numbers are read as they are.
        const qint64 balance = lockBalance(t.shopFrom, r);
        if (balance < 0)
            return false;
        if (t.amount > balance) {
            tx.rollback();
            warn(r, QStringLiteral("Недостатньо коштів."));
            return false;
        }
        const QDateTime now = QDateTime::currentDateTime();
        QSqlQuery q(m_db);
        r.invoiceId = insertInvoice(q, idUser, t.shopFrom, t.shopTo, t.amount, t.message, now, BACKOFFICE_KASS,
                                    t.kassTo);
        if (r.invoiceId == 0) {
            fail(r, q.lastQuery(), q);
            return false;
        }
        const qulonglong number = nextNumber(t.shopFrom, r);
        return number != 0
               && run(q,
                      insertHead(ChainJournal, {CH_ITEM, CH_ZVIT, CH_KASS, CH_POSITION, CH_TYPE, CH_ACTION, CH_PRICE,
                                                CH_SHOP, CH_CHEK, CH_USER, CH_COUNT, CH_SUMMA, CH_TIME})
                          + "(0,0,0,0,?,?,?,?,?,?,?,?,?)",
                      {uint(TC_TRANSFER), r.invoiceId, t.shopTo, t.shopFrom, number, idUser, t.amount, t.kassTo,
                       now},
                      r)
               && run(q, "UPDATE shops SET sum_cash=sum_cash-? WHERE id=?", {t.amount, t.shopFrom}, r);
    });
}

// ---------------------------------------------------------------- reception

qint64 ShopCashPostings::openInvoiceAmount(const InvoiceRef &invoice, Result &r)
{
    // Still open and addressed to this office: a stale list never books an
    // invoice twice, nor answers or takes one meant for somebody else.
    QSqlQuery q(m_db);
    if (!run(q,
             "SELECT cash_send FROM invoice WHERE id=? AND is_cash_goods=1 AND data_time_close=0 "
             "AND id_kass_to=0 AND id_shop_to=? FOR UPDATE",
             {invoice.invoiceId, invoice.shop}, r))
        return -1;
    if (!q.next()) {
        warn(r, QString::fromUtf8(invoiceGoneText));
        return -1;
    }
    return q.value(0).toLongLong();
}

ShopCashPostings::Result ShopCashPostings::answer(const InvoiceRef &invoice, const QString &text)
{
    const Result refusal = permitted();
    if (!refusal.ok)
        return refusal;
    return inTransaction([&](QDbTransaction &, Result &r) {
        QSqlQuery q(m_db);
        return lockBalance(invoice.shop, r) >= 0 && openInvoiceAmount(invoice, r) >= 0
               && run(q, "UPDATE invoice SET msg_to=? WHERE id=?", {text, invoice.invoiceId}, r);
    });
}

ShopCashPostings::Result ShopCashPostings::accept(const InvoiceRef &invoice)
{
    const Result refusal = permitted();
    if (!refusal.ok)
        return refusal;
    const qint32 idUser = m_user->idUser;
    return inTransaction([&](QDbTransaction &, Result &r) {
        if (lockBalance(invoice.shop, r) < 0)
            return false;
        const qint64 amount = openInvoiceAmount(invoice, r);
        if (amount < 0)
            return false;
        QSqlQuery q(m_db);
        const QDateTime now = QDateTime::currentDateTime();
        if (!run(q, "UPDATE invoice SET id_user_to=?,cash_accept=?,data_time_close=? WHERE id=? AND data_time_close=0",
                 {idUser, amount, now, invoice.invoiceId}, r))
            return false;
        if (q.numRowsAffected() != 1) {
            warn(r, QString::fromUtf8(invoiceGoneText));
            return false;
        }
        const qulonglong number = nextNumber(invoice.shop, r);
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
    });
}

ShopCashPostings::Result ShopCashPostings::receive(const DirectReceipt &d)
{
    const Result refusal = permitted();
    if (!refusal.ok)
        return refusal;
    const qint32 idUser = m_user->idUser;
    return inTransaction([&](QDbTransaction &, Result &r) {
        if (lockBalance(d.shop, r) < 0)
            return false;
        const qulonglong number = nextNumber(d.shop, r);
        QSqlQuery q(m_db);
        return number != 0
               && run(q,
                      insertHead(ChainJournal, {CH_ITEM, CH_ZVIT, CH_KASS, CH_POSITION, CH_TYPE, CH_ACTION, CH_PRICE,
                                                CH_SHOP, CH_CHEK, CH_USER, CH_NAME, CH_COUNT, CH_SUMMA, CH_TIME})
                          + "(0,0,0,0,?,0,0,?,?,?,CONCAT((SELECT name FROM slujb_op WHERE id=1),?),1,?,?)",
                      {uint(TC_CASH_IN), d.shop, number, idUser, d.note, d.amount, QDateTime::currentDateTime()},
                      r)
               && run(q, "UPDATE shops SET sum_cash=sum_cash+? WHERE id=?", {d.amount, d.shop}, r);
    });
}
