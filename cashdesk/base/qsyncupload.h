#pragma once
// The journal upload, described once. A batch is what the record rules made
// of at most two hundred receipt numbers of the local journal; each statement
// of the upload is one description (name, side, how it is built from a
// batch); one engine runs them: the global ones in one global transaction,
// then the local marks, which may wait and go up for several batches in one
// statement (a batch found on the server later is only marked).
// QSyncBase::SendFcheks (qsyncupload.cpp) drives it.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "qdbtransaction.h"
#include "qsyncbulk.h"
#include "qsyncjournal.h"

class QLogger;
class QObject;

namespace zuvsync {
namespace upload {

// A batch's statements cost the server about as much as its rows, and each
// statement a little on top; the fewer batches, the fewer statements, round
// trips and COMMITs a backlog takes, and the fewer stock rows are changed
// twice. Two hundred receipts (about 1,200 records, 900 stock rows) still
// make statements the server runs in milliseconds; half as many took a
// fifth longer, half as many more no less.
constexpr int kReceiptsPerBatch = 200;

// One record of the local journal as the batch query reads it: the journal
// columns (zuvjournal::kChekColumns, date-time as 14 digits), the goods rule
// of the goods item it names at CH_END (NULL when the item is not in
// `fgoods`) and the shop it was sold in at CH_SHOP (0: written before the
// journal named it).
struct Record {
    QVariant v[zuvjournal::CH_SHOP + 1];

    qint64 num(int c) const { return v[c].isNull() ? 0 : v[c].toLongLong(); } // NULL as 0
    QString text(int c) const { return QString::number(num(c)); }
    quint32 chek() const { return quint32(num(zuvjournal::CH_CHEK)); }
    quint32 kind() const { return quint32(num(zuvjournal::CH_TYPE)); }
    // The shop it goes up under: its own, or for a record that names none
    // the till's shop now (decimal text).
    qint64 shop(const QString &tillShop) const
    {
        const qint64 own = num(zuvjournal::CH_SHOP);
        return own != 0 ? own : tillShop.toLongLong();
    }
    // 14 digits "yyyyMMddhhmmss"; empty when missing or not a date-time.
    const QString &dateTime() const { return m_dateTime; }
    // Takes the current row of a query of the batch's columns.
    void read(const QSqlQuery &q);

private:
    QString m_dateTime;
};

struct CardTotals {
    qint64 summ = 0;
    qint64 bonus = 0; // accrued
};

// Bonus a receipt spent that the server may not have written off yet (the
// write-off at the sale failed or its answer was lost).
struct OwedBonus {
    qint64 shop = 0; // the shop the receipt was sold in
    quint32 chek = 0;
    quint32 card = 0;
    qint64 bonus = 0;
    QString dateTime; // the receipt's, 14 digits
};

struct Invoice {
    QString values; // the row with one "?" for the message
    QVariant message;
};

// The working set of one batch.
struct Batch {
    qint64 first = 0; // receipt numbers first .. end-1
    qint64 end = 0;
    // Decimal texts. shop: the shop the batch's documents were sold in (a
    // batch holds one shop's); the till's shop now until they are read.
    QString shop;
    QString group; // the group of the till's shop now (a new card joins it); may be empty
    QString kass;
    QVector<Record> copy;               // records that go into `cheks`
    std::map<quint32, qint64> hall;     // goods id -> hall stock change
    std::map<quint32, qint64> store;    // goods id -> warehouse stock change
    std::map<quint32, CardTotals> cards;
    QVector<OwedBonus> owed;
    QStringList zRows;                  // value lists of new `z_zvit` rows
    QStringList zSent;                  // shift ids marked sent locally
    QVector<Invoice> invoices;
    QVector<quint32> held;              // receipt numbers kept back on the till
    QStringList messages;               // for the cashier, posted once the batch has run
    QStringList heldMessages;           // the same for receipts kept back, named once
    // The records' rows for `cheks` made ahead, while the server worked on
    // the batch before; null: made when the batch runs.
    std::shared_ptr<const BulkRows> cheksRows;
};

enum class Side { Global, Local };

using Statement = SqlStatement;

// The global connection of one upload call. A statement with bound values
// whose text comes again (the same number of rows) runs on the statement
// the server prepared the first time. Every statement goes in an exchange
// of its own and is checked to have run inside the batch's transaction: a
// cluster node may roll the transaction back between two statements.
class GlobalSession
{
public:
    explicit GlobalSession(const QSqlDatabase &db);
    // Ends a transaction left open.
    ~GlobalSession();
    GlobalSession(const GlobalSession &) = delete;
    GlobalSession &operator=(const GlobalSession &) = delete;

    // Runs s; *ran is the query it ran on (for its error and rows).
    bool exec(const Statement &s, QSqlQuery **ran);
    // Whether the server runs a statement for every row of an array
    // (known after the first try: until then true).
    bool takesRows() const { return m_takesRows; }
    // Runs one for every row; false with error set. False with
    // takesRows() false when the server cannot: nothing was sent.
    bool execRows(const Statement &one, const BulkRows &rows, qint64 *changed, QSqlError *error);
    bool isOpen() const { return m_open; }
    // "START TRANSACTION" unless one is open; false with its error in error.
    bool begin(QString *statement, QSqlError *error);
    // Whether the server still holds the transaction begun; false: it
    // ended it by itself (the session rolled back for a conflict), error
    // then says so as a deadlock.
    bool stillOpen(QSqlError *error) const;
    // Runs sql one statement at a time, then "COMMIT AND CHAIN". Answers
    // how many of sql ran; all of them and committed true: the batch is on
    // the server, and the transaction the server began with the COMMIT is
    // open for the next batch (isOpen()). Otherwise the transaction is
    // rolled back (a failed ROLLBACK unreported: the session is gone or
    // ended the transaction itself) and error is the failed statement's,
    // sql.size() standing for the COMMIT.
    // meanwhile runs once while the server works on the first statement
    // sent (the COMMIT when sql is empty), and must not use this
    // connection. With due, a statement after the first is sent only when
    // due(its index, rows the one before changed) holds; one left out
    // counts as run, with -1 rows.
    int commit(const QStringList &sql, std::vector<qint64> *rows, bool *committed, QSqlError *error,
               const std::function<void()> &meanwhile = {},
               const std::function<bool(int, qint64)> &due = {});
    // "ROLLBACK" of an open transaction; false with its error in error.
    bool rollback(QSqlError *error);

private:
    QSqlDatabase m_db;
    QSqlQuery m_plain{m_db};
    std::map<QString, std::unique_ptr<QSqlQuery>> m_queries;
    Exchange m_exchange{m_db};
    std::map<QString, std::unique_ptr<BulkStatement>> m_arrays;
    bool m_takesRows = true;
    bool m_open = false;
    unsigned long m_session = 0; // the server's session the statements were prepared on
};

// Marks of batches whose server side is committed, gathered to go into the
// local journal together.
struct Marks {
    qint64 first = -1; // receipt numbers first .. end-1
    qint64 end = 0;
    QVector<quint32> held;
    QStringList zSent;

    bool isEmpty() const { return first < 0; }
    void add(const Batch &b);
};

struct StatementSpec {
    const char *name;
    Side side;
    bool (*build)(const Batch &b, Statement &s); // false: nothing to run for this batch
    // The same as one row's statement and its rows, for a server that runs
    // a statement for every row of an array; may be null.
    bool (*buildRows)(const Batch &b, Statement &one, BulkRows &rows) = nullptr;
    // Whether it runs, from the rows the statement before it changed; null:
    // always. For a statement sent without bound values only.
    bool (*due)(const Batch &b, qint64 changedBefore) = nullptr;
};

// The upload's statements in the order they run.
const std::vector<StatementSpec> &statements();

// Conflict: the server gave the transaction up for a lock or another
// node's write (nothing of it stays), unreported; the batch goes again.
enum class Outcome { Done, Failed, OnServer, Refused, Conflict };

// A global statement of a batch that the server refused (its answer, not a
// lost connection or a lock it gave up on): left to the caller to report.
struct Refusal {
    QString statement;
    QString error;  // as the query-error message gives it
    QString server; // the server's own words
    QString code;   // its error number
    // Met only by receipts that owe bonus (the write-off's table cannot be
    // made): the batch goes receipt by receipt at once, and a receipt
    // refused so is kept back at once.
    bool owed = false;
    // The server's answer, for words the cashier reads.
    QSqlError answer() const { return QSqlError(QStringLiteral("QMYSQL"), server, QSqlError::StatementError, code); }
};

// Runs the statements of b. Failed after a reported failure: nothing of b is
// then committed, unless only the local marks failed. With marks, b's marks
// wait there (once its server side is committed) for runMarks(). With
// quietOnServer, a record already in `cheks` rolls the batch back unreported
// (OnServer), for the caller to build it again knowing what is there.
// With refusal, a global statement the server refuses ends the batch as
// Refused, unreported, with the server's answer in *refusal. meanwhile runs
// while the server works, as GlobalSession::commit() says.
Outcome runBatch(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, QObject *receiver,
                 const Batch &b, bool quietOnServer, Refusal *refusal = nullptr, GlobalSession *session = nullptr,
                 Marks *marks = nullptr, const std::function<void()> &meanwhile = {});

// Writes the gathered marks into the local journal and empties them; false
// after a reported failure (the marked batches are then found on the server
// by the next call).
bool runMarks(QLogger *log, const QSqlDatabase &local, QObject *receiver, Marks &marks);

// Whether a failure with this native error code is the server's answer to
// the statement (true) rather than a connection, shutdown, lock or cluster
// state that passes.
bool isRefusal(const QString &nativeErrorCode);
// Whether the error names the record's own data (a value out of range, a
// missing key it refers to...) rather than anything every record would meet.
bool namesData(const QString &nativeErrorCode);

} // namespace upload
} // namespace zuvsync
