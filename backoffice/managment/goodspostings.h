#pragma once
// The goods-movement postings of a shop's office desk: sales, admissions,
// moves, stock periods and shift closing, each written into the global
// journal in one transaction in the desk's own numbering, and the shift and
// number reads they stand on. Plain data in, integer money (kopecks) and
// quantities (thousandths); the caller asks and shows, this class answers
// what happened.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantList>
#include <functional>

class QDbTransaction;
class QLoadedUser;
class QObject;
class QSqlQuery;

class GoodsPostings
{
public:
    // The desk written for: the shop, its office desk, and the cycle day a
    // new shift starts on.
    struct Desk {
        qint64 shop = 0;
        qint64 kass = 0;
        int day = 1;
    };

    struct SaleLine {
        qint64 goods = 0;
        QString barcode;
        qint64 count = 0;  // thousandths
        qint64 price = 0;  // kopecks
        qint64 cost = 0;   // kopecks, price x count rounded
        qint64 discount = 0;
        int tax = 0;       // 1..5 count in the shift's turnovers
        bool bonusDisk = false;
        bool piece = false;
        uint actionType = 0;
    };
    // The split of a receipt's payment, in kopecks.
    struct Payment {
        qint64 sum = 0; // to pay, after the discount
        qint64 cash = 0;
        qint64 card = 0;
        qint64 cert = 0;
        qint64 bezn3 = 0;
    };
    struct Sale {
        QList<SaleLine> lines;
        qint64 discount = 0; // the receipt's discount, kopecks
        Payment pay;
        QDateTime when;
        QDate deferredDay; // a day of deferred receipts this sale closes; null: none
    };

    struct AdmissionLine {
        qint64 goods = 0;
        QString barcode;
        bool piece = false;
        qint64 received = 0; // thousandths
        qint64 byDocs = 0;   // thousandths by the documents
    };
    struct Admission {
        QString supplier; // the shop or warehouse the goods come from
        QList<AdmissionLine> lines;
        QDateTime when;
    };

    struct MoveLine {
        qint64 goods = 0;
        QString barcode;
        qint64 hall = 0;  // the counts shown after the move, thousandths
        qint64 store = 0;
        qint64 moved = 0; // thousandths, always positive
        bool toHall = false;
    };

    // The counts a shift closes with.
    struct ShiftClosing {
        qint64 sales = 0;
        qint64 withDiscount = 0;
        qint64 cancelledLines = 0;
        qint64 cancelledReceipts = 0;
        qint64 cashIn = 0;  // kopecks
        qint64 cashOut = 0; // kopecks
        QDateTime when;
    };

    // The shop's single goods of rules 2 and 3 with their counts.
    struct PeriodGoods {
        qint64 weighed = 0; // rule 2
        qint64 lux = 0;     // rule 3
        qint64 weighedHall = 0;
        qint64 weighedStore = 0;
        qint64 luxHall = 0;
    };
    // A period's rubbish sale, its lines in the table's order.
    struct RubbishLine {
        qint64 goods = 0;
        QString barcode;
        qint64 count = 0;
        qint64 price = 0;
        qint64 summa = 0;
        int tax = 0;
    };
    struct RubbishSale {
        QList<RubbishLine> lines;
        qint64 cash = 0;
        qint64 card = 0;
    };
    struct PeriodOpening {
        PeriodGoods goods;
        bool received = false; // weighed goods taken into the store
        qint64 receivedWeight = 0;
        qint64 receivedDoc = 0;
        qint64 supplier = 0;
        bool postponed = false; // lux put aside last period back into the hall
        qint64 postponedWeight = 0;
        qint64 postponedDoc = 0;
        qint64 fromStore = 0; // weighed goods from the store into the hall
        qint64 luxToHall = 0;
        qint64 rubbishCount = 0;
        RubbishSale rubbish;
        QDateTime when;
    };
    struct PeriodClosing {
        PeriodGoods goods;
        qint64 luxRest = 0;
        qint64 luxDoc = 0;
        qint64 weightDoc = 0;
        qint64 weightRest = 0;
        RubbishSale rubbish;
        QDateTime when;
    };

    // A failed statement: its text, the database's error and the caller's place.
    struct Failure {
        QString statement;
        QSqlError error;
        QString place;
        QString text() const;  // the usual report, the server's text to the log
        QString words() const; // what failed and what it means, in the user's words
    };
    // What a posting did. Collision: another writer kept taking the number
    // (or the lock) after every retry. Refused: nothing was written, for the
    // reason in message (rights, the shop, an amount, a shift closed
    // elsewhere; empty for a document with no lines, which the window drops
    // without a word). Unsettled: the COMMIT failed and the journal could
    // not be read to tell whether the document stands; message says so, and
    // it must not be posted again blindly.
    struct Outcome {
        enum Status { Ok, Collision, Failed, Refused, Unsettled } status = Failed;
        QString message;
        // The failure that ended the attempt that counted (none once posted:
        // any failed statement ends its attempt).
        QList<Failure> failures;
        // The conflicts (a deadlock, a number taken) that ended earlier
        // attempts, each run again from its start: no error of the posting.
        QList<Failure> retried;
        int attempts = 0;
        quint32 number = 0; // the document's (first) number once posted
        bool ok() const { return status == Ok; }
        QSqlError lastError() const { return failures.isEmpty() ? QSqlError() : failures.last().error; }
    };

    // Failures of reads outside a posting go to receiver as they happen.
    GoodsPostings(const QSqlDatabase &db, const QLoadedUser *user, QObject *receiver);

    void setDesk(const Desk &desk) { m_desk = desk; }
    const Desk &desk() const { return m_desk; }
    // Only full rights on the tab write.
    bool writeAllowed() const;

    // The open shift known to this desk (0: none), as of the last commit
    // once a posting failed.
    qint64 shift() const { return m_shift; }
    void setShift(qint64 shift) { m_shift = m_shiftCommitted = shift; }
    // The desk's open shift, taken over when it is the user's own; busy when
    // another user's shift is open (0 returned); 0 when none is open, -1
    // when it could not be read (reported; never "none").
    qint64 openShift(bool *busy);
    // The known or open shift, or a new one opened (with rights).
    qint64 currentShift();
    // The next document number of the desk (0 when it could not be read).
    qint64 nextNumber();
    // The first cycle day a new shift may take, and the day the last shift closed.
    int minDay(QDate *lastClosed);
    // The cash of the known shift, in kopecks. False, told to the receiver,
    // when it could not be read: no amount stands in for it.
    bool shiftCash(qint64 *cash);
    // True when the known shift was closed meanwhile (by another office):
    // it is forgotten, the next posting opens a new one.
    bool shiftClosed();
    // The goods a period posts; false when a read failed (reported) or,
    // with the text to warn with, when the shop's goods are not as a
    // period needs them.
    bool periodGoods(PeriodGoods *goods, QString *warning);

    Outcome postSale(const Sale &sale);
    // A day of deferred receipts dropped unsold, stamped closed on a date;
    // a failure reported.
    bool dropDeferredDay(const QDate &day, const QDate &on);
    Outcome postAdmission(const Admission &admission);
    Outcome postMoves(const QList<MoveLine> &moves, const QDateTime &when);
    // The store's whole count of every goods into the hall.
    Outcome postMoveAll(const QDateTime &when);
    Outcome postShiftClosing(const ShiftClosing &closing);
    Outcome postPeriodOpening(const PeriodOpening &opening);
    Outcome postPeriodClosing(const PeriodClosing &closing);

    // Called inside a posting once its numbers are read; lets a test play a
    // writer that takes the same number at that moment.
    std::function<void()> onNumbersTaken;
    // Called when another user's open shift stands in the way.
    std::function<void()> onShiftBusy;
    // Called inside a posting once its shift row is locked and found open.
    std::function<void()> onShiftLocked;
    // Called inside a posting's attempt once its mark is written, before its
    // first read.
    std::function<void()> onMarked;
    // Called when a COMMIT got no answer, before it is settled.
    std::function<void()> onSettle;

private:
    struct PeriodBatch;
    bool exec(QSqlQuery &q, const QString &sql, const QVariantList &binds, const QString &place);
    void fail(const QString &sql, const QSqlError &error, const QString &place);
    // A check of the posting's own that failed, told in words.
    void fail(const QString &sql, const QString &told, const QString &place);
    static bool isCollision(const QSqlError &error);
    // One posting in one transaction; a key collision on a number runs it
    // again with fresh numbers; a failure restores the shift as of the last
    // commit.
    // stamp: the document's time, by which (with its numbers and shift) its
    // rows are checked once its mark shows a COMMIT whose answer was lost
    // went through.
    // amountsRefusal: why the document's amounts are refused, empty when
    // they are as the window takes them.
    Outcome run(const QString &stamp, const QString &amountsRefusal, const std::function<bool(QSqlQuery &)> &body);
    // " FOR UPDATE" inside a posting: its shift reads see what others committed.
    QString currentRead() const;
    // Inside a posting: the next document number and (when asked) the shift,
    // opening one; false when either could not be had.
    bool takeNumbers(qint64 *number, qint64 *shift);
    // Inside a posting: the shift to post into, its row locked to the end of
    // the transaction and still open; one closed meanwhile by another office
    // is left for the next, opened as when none is open. 0 when none (told).
    qint64 lockShift();
    // Locks the known shift's row: true when it is still open.
    bool lockOpen(qint64 shift, bool *open);
    // Ends a posting with nothing written, for a reason the user is told.
    bool refuse(const QString &text);
    // Refusal of a posting before it starts: rights and the desk's shop.
    // Empty when it may go on. A desk that could not be read is no refusal:
    // *unread then holds the failure and the text is empty.
    QString refusal(QList<Failure> *unread);
    // The document of the posting under way, counted on the server.
    int documentPresent();
    // A document with no lines: refused before anything is sent, with the
    // rights' refusal when there is one and no message otherwise.
    Outcome nothingToPost();
    Outcome postPeriod(const QDateTime &when, bool amountsOk,
                       const std::function<bool(QSqlQuery &, PeriodBatch &)> &body);
    bool writeRubbishSale(QSqlQuery &q, PeriodBatch &batch, qint64 number, const RubbishSale &sale);
    QVariant userId() const;

    QSqlDatabase m_db;
    const QLoadedUser *m_user;
    QObject *m_receiver;
    Desk m_desk;
    qint64 m_shift = 0;
    qint64 m_shiftCommitted = 0;
    bool m_inPosting = false;
    // the attempt under way: every statement of a posting runs through it
    QDbTransaction *m_tx = nullptr;
    bool m_collision = false;
    QString m_refusal;
    // the document under way: its numbers, shift and time
    qint64 m_docFirst = 0;
    qint64 m_docLast = 0;
    qint64 m_docShift = 0;
    QString m_docStamp;
    QList<Failure> m_failures;
};
