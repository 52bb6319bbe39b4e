#pragma once
// Running a statement and reporting its failure: one way for both programs.
// Values from users, files, devices or the network are always bound, never
// glued into the text.
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>

#include "qmessevent.h"

class QObject;
class QLogger;

// A statement and the values bound to its placeholders, in order.
struct SqlStatement {
    QString text;
    QVariantList binds;
};

namespace SqlRun {

// The usual report of a failed statement: "Помилка запиту:", a newline, the
// first 500 characters of the statement, a newline, the database's error text.
QString errorText(const QString &statement, const QSqlError &error);
QString errorText(const QString &statement, const QString &error);
// The log line of a failed statement, on one line: "Помилка запиту; ", the
// statement, two blanks, the database's error text.
QString logText(const QString &statement, const QString &error);

// Other forms of that text which some messages keep; each is built only here.
enum class Form {
    Usual,   // "Помилка запиту:" \n first 500 characters \n error
    Whole,   // "Помилка запиту:" \n the whole statement \n error
    Lined,   // "Помилка запиту" \n statement \n error
    Joined,  // "Помилка запиту" directly followed by the statement, \n error
    Glued,   // "Помилка запиту:" directly followed by the statement, \n error
    Spaced,  // "Помилка запиту" ' ' statement ' ' error
    Bare,    // "Помилка запиту", statement and error with nothing between
    Led,     // "Помилка запиту" ' ' statement, error directly after it
    Load,    // "Помилка запиту." \n statement \n error
    Prepare, // "Помилка prepare:" \n statement \n error
};
QString errorText(Form form, const QString &statement, const QString &error);
QString errorText(Form form, const QString &statement, const QSqlError &error);

// Runs s on q: prepared with its values when it has any, directly otherwise.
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

// Posts (and logs) the usual report for a statement that failed on q, with
// the caller's place.
void report(const QString &statement, const QSqlQuery &failed, QObject *receiver, QLogger *log = nullptr,
            CallerPlace place = CallerPlace::here());

// The report function of a transaction guard: posts errorText(form, ...) to
// receiver at level (a QMessEvent level, critical by default). The back office
// shows a message's place as its box's title: the caller passes its own
// (ZUV_PLACE).
std::function<void(const QString &, const QSqlQuery &)> reporter(QObject *receiver, const QString &place,
                                                                 Form form = Form::Usual, int level = 0);

} // namespace SqlRun
