#pragma once
// The cash writes of a shop's office on the global database: a transfer to
// another shop or to a cash desk of the shop, the answer to and the
// acceptance of an incoming cash invoice, and a direct receipt. Plain data
// in, money in kopecks; each write is one transaction and checks the user's
// right itself. Nothing is shown here: a write answers what happened, with
// the messages for the caller to post in the order they arose.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "qmessevent.h"

class QDateTime;
class QDbTransaction;
class QLoadedUser;
class QSqlQuery;

// Cash sent from the office of shopFrom.
struct CashTransfer {
    unsigned shopFrom = 0;
    unsigned shopTo = 0; // 0: no target chosen
    unsigned kassTo = 0; // a cash desk of shopTo, 0 for its office
    qint64 amount = 0;   // kopecks
    QString message;
};

// An open cash invoice addressed to the office of shop.
struct InvoiceRef {
    unsigned shop = 0;
    unsigned invoiceId = 0;
};

// Cash booked into the office of shop without an invoice; the note follows
// the cash-in operation's name in the record.
struct DirectReceipt {
    unsigned shop = 0;
    qint64 amount = 0; // kopecks
    QString note;
};

class ShopCashPostings
{
public:
    // The shop's office stands as cash desk 0 in invoices and cash records.
    static constexpr unsigned BACKOFFICE_KASS = 0;

    struct Message {
        QMessEvent::ecritical level;
        QString text;
    };
    struct Result {
        bool ok = false;         // committed
        bool rolledBack = false; // refused or failed inside the transaction: nothing written
        unsigned invoiceId = 0;  // a transfer's new invoice
        bool balanceRead = false; // balance holds the shop's balance as the write locked it
        qint64 balance = 0;
        // the messages of the attempt that counted
        QVector<Message> messages;
        int attempts = 0;
        // the conflicts (a deadlock, a number taken) that ended earlier
        // attempts, each run again from its start: no error of the write
        QStringList retried;
    };

    // user may be null: every write is then refused.
    ShopCashPostings(const QSqlDatabase &db, const QLoadedUser *user);

    // ok when the user may write; otherwise the refusal to show.
    Result permitted() const;

    Result transfer(const CashTransfer &t);
    // Stores the answer on the invoice, which stays open.
    Result answer(const InvoiceRef &invoice, const QString &text);
    // Closes the invoice for its whole amount and books it.
    Result accept(const InvoiceRef &invoice);
    Result receive(const DirectReceipt &r);

    // Writes the invoice row through q (on the open transaction): its id, or
    // 0 when refused (an office sending to itself) or failed; tells nothing.
    static unsigned insertInvoice(QSqlQuery &q, unsigned idUser, unsigned shopFrom, unsigned shopTo, qint64 sum,
                                  const QString &msg, const QDateTime &time, unsigned kassWith, unsigned kassTo);
    // Next record number of the shop's office; 0 after a failure (added to r).
    qulonglong nextNumber(unsigned shop, Result &r);

    // Called when a COMMIT got no answer, before it is settled; lets a test
    // play another office's write at that moment.
    std::function<void()> onSettle;
    // Called inside a write once the shop's row is locked.
    std::function<void()> onBalanceLocked;
    // Called inside a write's attempt once its mark is written, before its
    // first read.
    std::function<void()> onMarked;

private:
    // present: settles a COMMIT whose answer was lost (see QDbTransaction).
    template <typename Write, typename Present>
    Result inTransaction(Write write, Present present);
    bool run(QSqlQuery &q, const QString &sql, const QVariantList &values, Result &r);
    // Locks the shop's row to the end of the transaction and reads its
    // balance in kopecks (negative balances included); false after a failure
    // (added to r) or when the shop is outside the user's scope (refused).
    bool lockBalance(unsigned shop, Result &r, qint64 *balance);
    // The shops the window offers the user: the own shop when set,
    // otherwise the unblocked shops of no group or of a permitted group.
    bool inScope(unsigned shop, const QString &group, bool blocked) const;
    // A transfer's target: one of the user's transfer shops (unblocked, no
    // warehouse), and a cash desk only of the sending shop itself.
    bool targetAllowed(const CashTransfer &t, Result &r);
    // The record of a write whose COMMIT answer was lost, read again:
    // 1 there, 0 not, -1 not read.
    int present(const QString &sql, const QVariantList &values);
    // cash_send of an open invoice of this office, locked; -1 when it is
    // closed or addressed elsewhere, or the query failed.
    qint64 openInvoiceAmount(const InvoiceRef &invoice, Result &r);

    QSqlDatabase m_db;
    const QLoadedUser *m_user;
    bool m_retryable = false; // the attempt under way failed on a conflict or a taken number
    // the attempt under way: every statement of a write runs through it
    QDbTransaction *m_tx = nullptr;
};
