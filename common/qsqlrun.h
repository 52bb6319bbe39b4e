#pragma once
// Running a statement and reporting its failure: one way for both programs.
// Values from users, files, devices or the network are always bound, never
// glued into the text.
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <vector>

#include "qmessevent.h"

class QObject;
class QLogger;

// A statement and the values bound to its placeholders, in order.
struct SqlStatement {
    QString text;
    QVariantList binds;
    // Positions in binds of values that a log line or a message never
    // shows in clear (a password or its hash, an identifier key, a bank
    // card's digits, an authorisation code), nor a server's text that may
    // quote them.
    QVector<int> secret = {};

    // Appends a bound value; hidden: one of the secret ones.
    void bind(const QVariant &v, bool hidden)
    {
        if (hidden)
            secret << binds.size();
        binds << v;
    }
};

namespace SqlRun {

// A clash (1062): a write found a record already there under one of the
// table's unique keys. Each unique key of every table a clerk writes has its
// words, naming the field as the dialog or list that writes it labels it.
struct UniqueKey {
    const char *table;
    const char *key;   // the key's name as the server names it: "PRIMARY", a column's
    const char *words; // translated in the context "SqlRun"; %1 the value, where shown
    // Its values are secrets (a password's hash, an identifier key): the
    // server's text of a clash on it, which quotes the value, never goes on.
    bool secret = false;
};
const std::vector<UniqueKey> &uniqueKeys();
// The table a write (INSERT, REPLACE, UPDATE) writes first; empty for
// another statement.
QString writtenTable(const QString &statement);
// The unique key a clash names, read the same in every language the server
// may speak (the key is the name it quotes last); empty for another failure.
QString clashKey(const QSqlError &error);
// The words for a clash on the key of the table (empty when it has none);
// value, when given, is named in them.
QString clashWords(const QString &table, const QString &key, const QString &value = QString());
// The words for the clash error is on the table statement writes; empty
// for another failure or a key no words are given for.
QString clashWords(const QSqlError &error, const QString &statement);

// error as a log line or a message may carry it: when s binds secret values
// (s.secret) or error is a clash on a secret key of the table s writes, the
// server's text, which may quote the value (whole or in part), is withheld;
// the statement, the code and a clash's key name stay. A failure of the
// session, its rights or the schema keeps its text: it quotes names only.
QSqlError withoutSecrets(const QSqlError &error, const SqlStatement &s);
// error with its server's text withheld whatever it holds (every value of
// the statement is a secret): the code and a clash's key name stay.
QSqlError withheld(const QSqlError &error);

// How the text of a failed statement is put together. A message the user
// sees is its head, a newline and the failure in words (words()); the
// statement and the server's or driver's own text go to the log. A log line
// is the head, a separator, the statement (its first cut characters, the
// whole of it when cut is 0), a separator and the database's error text.
struct Form {
    const char *head; // translated in the context "SqlRun"
    // Null for a message shown to the user; a log line's separators.
    const char *beforeStatement = nullptr;
    const char *beforeError = "";
    int cut = 0;

    static const Form Usual;        // every message that names no other form below
    static const Form Office;       // the back office's lists, dialogs and reports
    static const Form Choices;      // a back-office dialog filling its choice lists
    static const Form NewId;        // reading the id of a row just added in a back-office list
    static const Form EquipmentId;  // the same in the equipment list
    static const Form NoNewId;      // that read answering no row
    static const Form PeriodBox;    // the message boxes of the period and goods-movement windows
    static const Form Tracking;     // the table change tracking
    static const Form TrackingCount; // the table change tracking counting its changes
    static const Form TabLoad;      // a generic tab loading its rows
    static const Form Prepare;      // a statement the server refused to prepare
    static const Form TaxCell;      // a cell of the tax table written
    static const Form RowRename;    // a back-office list's row renamed
    static const Form TitledBox;    // the till's question box, whose title is the head
    static const Form ReportBoxTitle; // the till's printed-report box: its title
    static const Form SyncWarning;  // a warning of the till's copy of the catalogue
    static const Form SyncWarningLog; // its log line
    static const Form Log;          // the log line of a failed statement
    static const Form JournalSeedLog; // the log line of the till's journal seeded from the office
};

// The one place a failure of the server or of its driver is put in the
// user's words: what happened and what to do. An error already in words
// (one of ours: it has no driver text) is given as it is.
QString words(const QSqlError &error);
// words() and what the failure of statement means for the work: a read read
// nothing; a write was not written, or may have been when the connection
// broke after it was sent. A clash on a key a clerk writes is told in that
// key's words (clashWords()).
QString words(const QSqlError &error, const QString &statement);
// The same for a statement sent inside a transaction (true) or not: a
// connection that broke under a write of a transaction took it along. (A
// statement run through exec() as a step of a marked write, a read of it
// too, is told as the write.)
QString words(const QSqlError &error, const QString &statement, bool inTransaction);
// Whether error is already in the user's words.
bool inWords(const QSqlError &error);

// error with the server's text as the server sent it (the driver may have
// decoded it in the wrong character set).
QSqlError readable(const QSqlError &error);

// Where a failed statement's own text and the server's or driver's words
// go: the program's log (each program sets its own; null: none).
void setLog(QLogger *log);
// The line goes to log when one is given, to the program's otherwise.
void logFailure(const QString &statement, const QSqlError &error, QLogger *log = nullptr,
                CallerPlace place = CallerPlace::here());

// The text of a failed statement in form: shown, the head and the words
// (an error not yet in words is logged first); a log line, as it failed,
// without a secret.
QString errorText(const Form &form, const QString &statement, const QString &error);
QString errorText(const Form &form, const QString &statement, const QSqlError &error);

// errorText() of a read that a write waited on (a check before it): and
// that nothing was written.
QString errorTextBeforeWrite(const Form &form, const QString &statement, const QSqlError &error);

// The usual report of a failed statement: "Помилка запиту:", a newline and
// the failure in words.
QString errorText(const QString &statement, const QSqlError &error);
QString errorText(const QString &statement, const QString &error);
// The log line of a failed statement, on one line: "Помилка запиту; ", the
// statement, two blanks, the database's error text.
QString logText(const QString &statement, const QString &error);

// s's bound values as a log line may show them: the secret ones masked
// (QLogger::masked), a NULL kept.
QVariantList shownBinds(const SqlStatement &s);

// The connection a caller's pointer names: a null pointer stands for the
// application's default connection (QSqlQuery falls back to it).
inline QSqlDatabase connectionOf(QSqlDatabase *db)
{
    return db ? *db : QSqlDatabase();
}

// Runs s on q: prepared with its values when it has any, directly otherwise.
// On a connection with a read time-out a read the server has not answered
// within it is stopped there (QueryStop), and so is a change of rows inside
// an open transaction (the transaction goes with the lost session). Anything
// the server may commit by itself (a COMMIT, a write outside a transaction, a
// change of a table) is never stopped: a KILL's answer says nothing of a
// write that a cluster is certifying, so it is left to end there, told as
// maybe written, and whoever sent it reads what it wrote (QDbTransaction).
// A failure's error is kept on q without secrets (withoutSecrets()).
bool exec(QSqlQuery &q, const SqlStatement &s);
inline bool exec(QSqlQuery &q, const QString &text, const QVariantList &binds = {})
{
    return exec(q, SqlStatement{text, binds});
}

// Runs s on q always prepared: a large result then comes in the server's
// binary form, which a list of many rows reads faster than text.
bool execPrepared(QSqlQuery &q, const SqlStatement &s);

// As exec(), and a failure is posted to receiver as MSG_CRITICAL with
// errorText() (and written to log at LOG_CRITICAL with logText() when a log
// is given), both with the caller's place.
bool run(QSqlQuery &q, const SqlStatement &s, QObject *receiver, QLogger *log = nullptr,
         CallerPlace place = CallerPlace::here());
inline bool run(QSqlQuery &q, const QString &text, QObject *receiver, QLogger *log = nullptr,
                CallerPlace place = CallerPlace::here())
{
    return run(q, SqlStatement{text, {}}, receiver, log, place);
}
inline bool run(QSqlQuery &q, const QString &text, const QVariantList &binds, QObject *receiver,
                QLogger *log = nullptr, CallerPlace place = CallerPlace::here())
{
    return run(q, SqlStatement{text, binds}, receiver, log, place);
}

// Puts error in place of q's own (what lastError() answers from now on).
void replaceError(QSqlQuery &q, const QSqlError &error);

// Whether text is a COMMIT.
bool isCommit(const QString &text);
// Whether text only reads (SELECT, SHOW, DESCRIBE, EXPLAIN).
bool isRead(const QString &text);
// Whether a statement text, sent while the session is (or is not) inside an
// open transaction, may be stopped on the server: stopping it stops all it
// would have done. A read, or a change of rows inside a transaction.
bool isStoppable(const QString &text, bool inTransaction);

// A transaction the server ended itself for a lock or another writer: a
// deadlock, a lock given up, a cluster node's write that won certification.
// Nothing of it stays and the whole transaction may run again. The one list
// for every writer of both programs.
bool isConflict(const QString &nativeErrorCode);
inline bool isConflict(const QSqlError &error)
{
    return isConflict(error.nativeErrorCode());
}

// The connection to the server broke or could not be made: the server is
// down, unreachable, or went away while it was asked. Nothing about the data.
bool isConnectionLost(const QSqlError &error);

// The server took the session but has no connection left for it: every
// connection it allows is taken (1040, max_connections), or every one the
// login may hold (1203 for the server's max_user_connections, 1226 for the
// login's own). A failure of the moment, never an answer about the data:
// what was being written waits and goes later.
bool isNoConnection(const QSqlError &error);
// What the user is told of it, naming the server (host:port) and, for the
// login's limit, the login. Empty for a code of no such refusal.
QString noConnectionText(const QString &nativeErrorCode, const QString &server, const QString &login);
// The server blocks logins from the client's address after too many
// connections broken off before their login (1129, its max_connect_errors):
// none gets in from there, with the right password neither, until its
// administrator unblocks the address.
bool isBlocked(const QSqlError &error);
// What the user is told of it, naming the server (host:port) and what
// unblocks it (words() says only whom to ask).
QString blockedText(const QString &server);
// The failure of the statement that failed on q in words: words(), or for a
// refused connection the words above naming q's server (exec() gives these
// already).
QString failureText(const QSqlQuery &q);

// A connection the program cut itself as it closes (the till's close): a
// lost session is told in the close's words, never as the server's, while
// closing() answers them (empty: not closing). Set by the program; null: none.
void setClosing(QString (*closing)());
// The close's words for error when the close cut it, else empty.
QString closingWords(const QSqlError &error);

// A failure that the calling thread's work tells as a whole, once, in its
// own words (a till's start-up cut at its deadline): report() then only
// logs it, and reporter() posts nothing. Set by the program; null: none.
void setToldElsewhere(bool (*toldElsewhere)(const QSqlError &));
bool toldElsewhere(const QSqlError &error);

// Posts (and logs) the usual report for a statement that failed on q, with
// the caller's place; a failure told elsewhere is only logged.
void report(const QString &statement, const QSqlQuery &failed, QObject *receiver, QLogger *log = nullptr,
            CallerPlace place = CallerPlace::here());
void report(const QString &statement, const QSqlError &error, QObject *receiver, QLogger *log = nullptr,
            CallerPlace place = CallerPlace::here());

// The report function of a transaction guard: posts errorText(form, ...) to
// receiver at level (a QMessEvent level, critical by default). The back office
// shows a message's place as its box's title: the caller passes its own
// (ZUV_PLACE).
std::function<void(const QString &, const QSqlQuery &)> reporter(QObject *receiver, const QString &place,
                                                                 const Form &form = Form::Usual, int level = 0);

} // namespace SqlRun
