#pragma once
// The cash desk's database operations: named connections to the local and
// the global database, the local schema, the till's state queries and the
// copies that the start-up synchronisation makes. Every operation is static,
// reports failures as message events posted to `receiver` and returns a
// result or sentinel; a null log writer means no log lines.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>

#include "qsqlrun.h"

class QLoadedUser;
class QLogger;
class QMutex;
class QPrint;
class QStandardItemModel;
class QWidget;
class qsetting;

// One open cash invoice between this cash desk and its shop's office.
struct lstinvoice {
    unsigned int id = 0;
    unsigned int id_user_with = 0;
    QString user; // the sender's name, surname and second name
    unsigned int cash_send = 0;
    QString msg_with;
    QDateTime data_time_open;
};

class QSyncBase : public QObject
{
    Q_OBJECT
public:
    QSyncBase(qsetting *settings, QWidget *widget, QObject *parent);
    ~QSyncBase() override;

    // Connections. The caller removes `name` afterwards whatever the result.
    static bool connectLocalBD(QLogger *log, QSqlDatabase &db, QString name, qsetting *settings,
                               QObject *receiver);
    // Every global session has connect, read and write time-outs
    // (globallink.h) and can be cut by a confirmed close.
    static bool connectGlobalBD(QLogger *log, QSqlDatabase &db, QString name, qsetting *settings,
                                QObject *receiver);
    // The same for the catalogue copy, whose statements may wait longer.
    static bool connectGlobalCopy(QLogger *log, QSqlDatabase &db, QString name, qsetting *settings,
                                  QObject *receiver);
    // The same, every step of it (login, each statement) ending within the
    // global servers' time-outs (at least a second), never reconnecting by
    // itself: for a write a sale waits on.
    static bool connectGlobalBounded(QLogger *log, QSqlDatabase &db, QString name, qsetting *settings,
                                     QObject *receiver);
    // The seconds each step of such a connection may take.
    static int globalBoundSeconds(const qsetting *settings);

private:
    static bool connectGlobal(QLogger *log, QSqlDatabase &db, const QString &name, qsetting *settings,
                              QObject *receiver, const QString &options);

public:
    // The parameters of an added connection to the local database.
    static void setLocalParams(QSqlDatabase &db, qsetting *settings);
    // How a global session of the till opened: open, no server reached (the
    // data stays for the next try), or a server reached that did not let it
    // in (its login refused, no connection left, no answer in time).
    enum class RoundOpen { Open, Unreachable, Refused };
    // The added connection db opened on host:port, whose own connect is how
    // the till learns that the server is there: the lookup of its name and
    // the TCP connect within timeoutMs (the server's probe time-out), then
    // its greeting and login within the connect bound (zuvlink::open()).
    // Unreachable: no address of it took the connect, and the log says why
    // (failure, when given, in the cashier's words: refused, no answer in
    // time, its address not found, ...); Refused: why it did not open, in
    // the cashier's words, naming the server (globalOpenFailure()).
    static RoundOpen isConnect(QLogger *log, QSqlDatabase &db, const QString &host, int port, int timeoutMs,
                               QString *failure = nullptr);
    // db (its database, login and options set from the settings; options,
    // when given, in place of the send loop's) opened on the primary server,
    // else on the reserve when the primary was not reached. failure, when
    // given, gets what happened to each server tried, in the cashier's words.
    static RoundOpen openGlobal(QLogger *log, QSqlDatabase &db, qsetting *settings, const QString &options,
                                QString *failure = nullptr);
    // Why db did not open on the server it reached, from the driver's
    // error: the login refused, no answer in time, no connection left, this
    // address blocked, else the driver's own text; each naming the server.
    static QString globalOpenFailure(const QSqlDatabase &db, const QString &error);
    // A global server that could not be reached or would not let the till
    // in, told under a title of its own (not the source's place).
    static QString globalFailureText(const QString &reason);
    // The send loop's session of one round on the added connection global
    // (openGlobal()). A failure is told on the status line (a warning,
    // naming the server and why) and leaves global closed; the round's data
    // stays on the till for the next one.
    static RoundOpen openRoundSession(QLogger *log, QSqlDatabase &global, qsetting *settings, QObject *receiver);
    static void postGlobalFailure(QObject *receiver, const QString &reason, int level);

    // The 24 local tables, created where missing, in one transaction.
    static bool CreateLocalTable(QLogger *log, QSqlDatabase &db, QObject *receiver);
    static bool CreateLocalTable(QLogger *log, qsetting *settings, QObject *receiver);

    // Till state. isZOpen: open shift number, 0 none, -1 failure or more than
    // one open. isNotSend: unsent documents, -1 failure. getLastChek: the
    // highest document number the till has issued, after its pending receipt
    // is recovered as a sale's is (the journal, the record of issued numbers
    // and the number a receipt file shows as far as it counts), 1 for a till
    // that has issued nothing, 0 on failure or when the numbers a document
    // may take are used up (said): for a writer of several documents at
    // once, when they do not all fit below the numbers left to Z reports.
    static int isZOpen(QLogger *log, const QSqlDatabase &db, QObject *receiver);
    static int isZOpen(QLogger *log, qsetting *settings, QObject *receiver);
    static int isNotSend(QLogger *log, const QSqlDatabase &db, QObject *receiver);
    static int isNotSend(QLogger *log, qsetting *settings, QObject *receiver);
    static unsigned int getLastChek(QLogger *log, const QSqlDatabase &db, QObject *receiver,
                                    unsigned int documents = 1);

    // Drops the local copies and the journal (not while anything is unsent or
    // a shift is open); empties `info`.
    static bool deleteAlltable(QLogger *log, qsetting *settings, QObject *receiver);
    static bool setNullLastUpdate(QLogger *log, qsetting *settings, QObject *receiver);

    // The till's own `kassa` row with its shop into `fkassa`.
    static bool UpdateFkassa(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                             int idKassa, QObject *receiver, unsigned int openShift, bool notSent);

    // The office's record of this till against the till's own copy: the
    // shop the office has put the till in, when the till sells as another.
    struct ShopMove {
        unsigned int shop = 0; // the office's shop; 0: the till is not moved
        QString address;       // that shop's address
        QVariantList record;   // the office's record as UpdateFkassa reads it
        unsigned int tillShop = 0; // the shop the till sells as (0: it has no own record)
        QString tillAddress;
        bool moved() const { return shop != 0; }
    };
    // One read of the office's record and one of `fkassa`: false (reported)
    // when either failed, never "not moved".
    static bool readShopMove(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, int idKassa,
                             QObject *receiver, ShopMove *move);
    // Tells on the status line that the till keeps its shop for now: until
    // its Z (shiftOpen) or until its receipts are on the server; the till's
    // settings keep what was told.
    static void postShopKept(qsetting *settings, QObject *receiver, const ShopMove &move, bool shiftOpen);
    // The send loop's look at the office's record: a move is taken when no
    // shift is open and nothing waits for upload (the new shop's goods
    // first, then `fkassa`, which a shift opened meanwhile keeps as it is),
    // else told as kept; a move told and then taken back by the office is
    // told as taken back. False after a failure (reported).
    static bool FollowShopMove(QLogger *log, qsetting *settings, const QSqlDatabase &global,
                               const QSqlDatabase &local, QObject *receiver);
    // Seeds an empty `fz_zvit` / `fcheks` with the server's last Z report and
    // receipt of this cash desk.
    static bool UpdateChekZZvit(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                int idKassa, QObject *receiver);

    // Catalogue synchronisation (qsynccatalog.cpp). A set bit makes its copy
    // step incremental, a clear bit a full copy.
    enum UPDATE_Table : unsigned int {
        UPDATE_PERMISSION = 0x1,
        UPDATE_SHOPS = 0x4,
        UPDATE_GOODS = 0x10,
        UPDATE_ACTIONS = 0x40,
        UPDATE_SLUJB = 0x100,
        UPDATE_DISCOUNT = 0x400
    };
    static constexpr unsigned int kBatch = 1000;     // rows per INSERT statement
    static constexpr int kClockTolerance = 60;        // seconds

    // Start-up run: every step full but the discounts (incremental), or all
    // full when the settings asked for a re-synchronisation (the request is
    // cleared). Removes the connections "syncl" and "syncg" afterwards.
    // The run has one deadline as a whole (zuvlink::startUpBoundMs()), that
    // the sale waits for: counted from the till's start for its first run,
    // from its own start for a later one (a full copy asked, a new cash-desk
    // id). A retry after a failed run (the sale open meanwhile) is not held
    // to one, so that a slow server completes the copy in time.
    enum class Deadline { FromOwnStart, FromTillStart, None };
    static bool SyncTable(QLogger *log, qsetting *settings, QObject *receiver, QMutex *stop,
                          Deadline deadline = Deadline::FromOwnStart);
    // bits: UPDATE_Table values or-ed together.
    static bool Sync(QLogger *log, qsetting *settings, QObject *receiver, QMutex *stop, unsigned int bits);
    static bool UpdatePermission(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                 QObject *receiver, unsigned int batch, bool incremental);
    static bool UpdateFshops(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                             QObject *receiver, QMutex *stop, unsigned int batch, bool incremental);
    static bool UpdateGoods(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, int idKassa,
                            unsigned int openShift, QObject *receiver, QMutex *stop, unsigned int batch,
                            bool incremental);
    static bool UpdateActions(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                              QObject *receiver, QMutex *stop, unsigned int batch, bool incremental);
    static bool UpdateSlujbTable(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                                 QObject *receiver, QMutex *stop, unsigned int batch, bool incremental);
    static bool UpdateDiscount(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                               QObject *receiver, QMutex *stop, unsigned int batch, bool incremental);
    // The send loop's incremental refresh: permissions, goods and promotions
    // in turn on the given connections while the discounts step runs on
    // connections of its own. `afterFailure` runs after each failed step; a
    // stop request of runFlag between steps ends the refresh (the discounts
    // step is rolled back unless it has committed). False when a step failed
    // or a stop was requested.
    static bool RefreshCatalogue(QLogger *log, qsetting *settings, const QSqlDatabase &global,
                                 const QSqlDatabase &local, QObject *receiver, QMutex *runFlag,
                                 const std::function<void()> &afterFailure);

    // Whether the local clock is within toleranceSec of the server's NOW().
    static bool isCorectSysDTfromDB(QLogger *log, const QSqlDatabase &db, int toleranceSec,
                                    QObject *receiver);
    // The same with the local clock given (taken after the server answered).
    static bool isCorectSysDTfromDB(QLogger *log, const QSqlDatabase &db, int toleranceSec,
                                    QObject *receiver, const std::function<QDateTime()> &localClock);
    // The same told apart: within the tolerance, outside it (told by the
    // caller), or the server's time not read (told here as the server's
    // failure, naming it; nothing is known of the till's clock then). The
    // local clock is the system's when none is given.
    enum ClockCheck { ClockWithin, ClockOutside, ClockNotRead };
    static ClockCheck checkClock(QLogger *log, const QSqlDatabase &db, int toleranceSec, QObject *receiver,
                                 const std::function<QDateTime()> &localClock = {});

    // Journal upload (qsyncupload.cpp): every unsent record of the local
    // journal into the global `cheks` with its effects, batch by batch; true
    // when nothing unsent is left.
    static bool SendFcheks(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local,
                           unsigned int idKass, QObject *receiver);

    // The cash desk's shop and shop group from `fkassa` as decimal texts;
    // both stay unchanged when there is no row (reported) or the query fails.
    static void getIdShopGroup(QLogger *log, const QSqlDatabase &local, QString &idShop, QString &idGroup,
                               QString idKass, QObject *receiver);
    // The same as checked numbers for writing: false, with the message
    // "Дані по касі id магазину відсутні.", when the shop is unknown; the
    // group is empty when it is.
    static bool tillShop(QLogger *log, const QSqlDatabase &local, unsigned int idKass, QString &shop,
                         QString &group, QObject *receiver);
    // What a cashier refused for the till's shop is told: the user does not
    // belong to it, and which shop it is (its name when the local copy has it).
    static QString notOfTillShop(const QSqlDatabase &local, const QString &idShop);

    // ---- the receipt journal's writers (qsyncjournal.cpp)

    // Journals and prints one sale receipt. The receipt number; UINT_MAX when
    // nothing was kept (the caller may retry with the same values); 0 when
    // the receipt was printed but could not be journalled even on a second
    // try (it is then in the log at LOG_CRITICAL and a critical message
    // names it).
    static unsigned int writeChek(QLogger *log, const QSqlDatabase &local, QObject *receiver, qsetting *settings,
                                  const QStandardItemModel &chek, QPrint &print, QLoadedUser *user,
                                  unsigned int idcln, unsigned int curdisproc, int sumdisc, int sumaccum,
                                  int cursumbon, int acumbon, bool isBonus, int paysum, QString number_card,
                                  QString rrn, int paycash, int paycard, int paycert, int paybonus, int paybezn3);
    // A receipt whose print had started when the till last stopped and that
    // is not in the journal is named at LOG_CRITICAL and in a critical
    // message (the register may hold it); the mark is then cleared. False
    // when the mark or the journal cannot be read.
    static bool checkUnfinishedChek(QLogger *log, const QSqlDatabase &local, const qsetting *settings,
                                    QObject *receiver);
    static bool checkUnfinishedChek(QLogger *log, qsetting *settings, QObject *receiver);
    // A service cash-in or cash-out, carry-over, hand-over to the office or
    // acceptance of the office's cash invoice (operation 0, direction in).
    // The operation's receipt number, 0 on any failure.
    static unsigned int cashio(QLogger *log, bool in, QString text, int operation, unsigned int amount,
                               unsigned int idInvoice, unsigned int idUser, qsetting *settings, QSqlDatabase &local,
                               QPrint &print, QObject *receiver);
    // Opens a shift: its id; the open shift's id when one is open; UINT_MAX
    // on failure (the settings form: 0 when the database cannot be opened).
    static unsigned int setZOpen(QLogger *log, const QSqlDatabase &local, int day, int idUser, QObject *receiver);
    static unsigned int setZOpen(QLogger *log, qsetting *settings, int day, int idUser, QObject *receiver);
    // Closes the open shift with its Z record and Z report: its id; 0 when no
    // shift is open; UINT_MAX on failure (the shift stays open).
    static unsigned int closZZvit(QLogger *log, const QSqlDatabase &local, QLoadedUser *user, QPrint &print,
                                  QObject *receiver);

    // ---- the till's day questions (qsyncday.cpp)

    enum PeriodState { PeriodClose = 0, PeriodUndefined = 1, PeriodOpen = 2 };
    // Day of the newest shift; 1 when there is none or on failure.
    static int getMinDayCurCycle(QLogger *log, const QSqlDatabase &local, QObject *receiver);
    // Days of the shop's stock period cycle; 0 when unknown.
    static int getCountDayCycle(QLogger *log, const QSqlDatabase &local, QObject *receiver);
    // Day of shift idZ; 0 when there is no such shift (reported) or on failure.
    static int getCurDayCycle(QLogger *log, const QSqlDatabase &local, unsigned int idZ, QObject *receiver);
    // The shop's newest period marker in the global journal: PeriodState;
    // periodTime is set when a marker was found.
    static int isPeriodOpen(QLogger *log, const QSqlDatabase &global, const QSqlDatabase &local, int idKass,
                            QDateTime &periodTime, QObject *receiver);
    // Open cash invoices from the office to this cash desk (toKass) or back,
    // of cash (cash) or goods; empty on any failure.
    static QList<lstinvoice> getLstOpenedInvoicesForKass(QLogger *log, const QSqlDatabase &local,
                                                         qsetting *settings, bool toKass, bool cash,
                                                         QObject *receiver);
    static int indexOflstInvoice(const QList<lstinvoice> &list, unsigned int id);
    // Cash in the drawer in the open shift; 0 without one or on failure.
    static int getCashInKassa(QLogger *log, const QSqlDatabase &local, QObject *receiver);
    // Cash the last closed shift left in the drawer; 0 once the open shift
    // holds its carry-over, without a closed shift, or on failure.
    static int getCashBalanseWithLastReport(QLogger *log, QSqlDatabase &local, QObject *receiver);

private:
    qsetting *settings;
    QWidget *widget;
};
