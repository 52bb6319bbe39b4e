// The receipt journal's writers: sale receipts, service cash operations,
// shift opening and closing. A document is a list of local statements run in
// one transaction that is committed only once its paper is printed; printed
// but not committed, the statements are run once more without printing, and
// failing that the whole document goes to the log.
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <climits>
#include <functional>
#include <optional>

#include "dbcharset.h"
#include "fixedpoint.h"
#include "pendingchek.h"
#include "qloadeduser.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qsetting.h"
#include "qdbtransaction.h"
#include "qsyncbase.h"
#include "qsynccopy.h"
#include "qsyncjournal.h"
#include "qsyncupload.h"
#include "technics/qprint.h"

using namespace zuvjournal;
using zuvsync::traceStep;

namespace {

const QString kTimeFormat = QStringLiteral("yyyyMMddHHmmss");

// A named connection to the global database for one call, removed with it.
struct GlobalLink {
    QString name;
    QSqlDatabase db;
    bool added = false;
    explicit GlobalLink(QString n) : name(std::move(n)) {}
    bool open(QLogger *log, qsetting *settings, QObject *receiver)
    {
        added = true;
        return QSyncBase::connectGlobalBD(log, db, name, settings, receiver);
    }
    bool openBounded(QLogger *log, qsetting *settings, QObject *receiver)
    {
        added = true;
        return QSyncBase::connectGlobalBounded(log, db, name, settings, receiver);
    }
    ~GlobalLink()
    {
        if (!added)
            return;
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

// The local connection again after the server was away (restarted, killed):
// a connection it dropped answers nothing until it is opened anew.
void reconnect(const QSqlDatabase &local)
{
    QSqlQuery q(local);
    if (q.exec(QStringLiteral("SELECT 1")))
        return;
    QSqlDatabase db = local;
    db.close();
    DbCharset::open(db);
}

// A pending receipt's journal state: 1 journalled (number and sum match),
// 0 absent, -1 the number holds another document, -2 the journal did not
// answer.
int journalled(const QSqlDatabase &local, const PendingChek &p)
{
    traceStep(QStringLiteral("journal:check"));
    QSqlQuery q(local);
    if (!SqlRun::exec(q, QStringLiteral("SELECT COUNT(*),IFNULL(SUM(IF(id_type=?,summa,0)),0) FROM fcheks WHERE id_chek=?"),
                      {qint64(TC_PAYMENT), qint64(p.number)})
        || !q.next())
        return -2;
    qint64 records = 0, paid = 0;
    // a sum that cannot be read is no answer either way
    if (!Fixed::serverUnits(q.value(0), 0, Fixed::Extra::Refuse, &records)
        || !Fixed::serverUnits(q.value(1), 0, Fixed::Extra::Refuse, &paid))
        return -2;
    if (records == 0)
        return 0;
    return p.records.empty() || paid == p.paid() ? 1 : -1;
}

// How a pending receipt's replay ended: journalled; not now (the database
// away, full or locked); refused, the same values refused every time (*why).
enum class Replay { Done, Away, Refused };

// The journal statements of p, built from its values, in one local
// transaction of their own. A COMMIT sent again on a new session after the
// old one was lost answers success for nothing: only the table says whether
// it went through.
Replay replay(const QSqlDatabase &local, const PendingChek &p, QString *why = nullptr)
{
    QDbTransaction tx(local);
    tx.setStepHook([](const char *step) { traceStep(QStringLiteral("replay:") + QLatin1String(step)); });
    if (!tx.begin())
        return Replay::Away;
    QSqlQuery q(local);
    for (const SqlStatement &s : pending::statements(p))
        if (!SqlRun::exec(q, s)) {
            const QSqlError e = q.lastError();
            // The cashier reads the words, the log the server's text.
            if (why)
                *why = SqlRun::errorText(SqlRun::Form::TitledBox, s.text, e);
            return pending::valuesRefused(e.nativeErrorCode()) ? Replay::Refused : Replay::Away;
        }
    return tx.commit() && journalled(local, p) == 1 ? Replay::Done : Replay::Away;
}

// Waits ms with the window's events delivered (it repaints, takes no keys).
void pause(int ms)
{
    const QMessEvent::Hold hold;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Writes a printed receipt whose COMMIT failed until the local database
// takes it, with a growing pause, for the save window; true once journalled
// (or found journalled: the COMMIT may have gone through with only its
// answer lost).
bool saveAfterPrint(QLogger *log, const QSqlDatabase &local, const PendingChek &p)
{
    ZUV_LOG(log, QLogger::LOG_WARNING,
            QStringLiteral("Чек №%1: друк виконано, запис у журнал повторюється.").arg(p.number));
    QElapsedTimer clock;
    clock.start();
    int delay = 250;
    for (int attempt = 1;; ++attempt) {
        traceStep(QStringLiteral("journal again"));
        const int state = journalled(local, p);
        const Replay replayed = state == 0 ? replay(local, p) : Replay::Away;
        if (state == 1 || replayed == Replay::Done) {
            pending::notice(QString());
            return true;
        }
        // Refused values are refused again: the file's recovery sets them aside.
        if (state == -1 || replayed == Replay::Refused || clock.elapsed() + delay > pending::saveWindowMs())
            break;
        pending::notice(QSyncBase::tr("зачекайте - збереження чека №%1 (спроба %2)").arg(p.number).arg(attempt + 1));
        pause(delay);
        delay = qMin(delay * 2, 4000);
        reconnect(local);
    }
    pending::notice(QString());
    return false;
}

// The log lines that keep a document's statements with their values.
void logStatements(QLogger *log, const QString &what, const std::vector<SqlStatement> &statements)
{
    for (const SqlStatement &s : statements) {
        QStringList values;
        for (const QVariant &v : SqlRun::shownBinds(s))
            values << (v.isNull() ? QStringLiteral("NULL") : "'" + v.toString() + "'");
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                what + QStringLiteral(" не записано: ") + s.text
                    + (values.isEmpty() ? QString() : QStringLiteral(" ЗНАЧЕННЯ: ") + values.join(',')));
    }
}

// One document of the local journal: its statements, run in the caller's
// open transaction; again in a transaction of their own when the first
// COMMIT failed after printing; and into the log when that fails too.
class Document
{
public:
    Document(QLogger *log, const QSqlDatabase &local, QObject *receiver)
        : m_log(log), m_local(local), m_receiver(receiver), m_q(local)
    {
    }

    void add(const QString &text, const QVariantList &binds = {}) { m_statements.push_back({text, binds}); }
    void add(const SqlStatement &s) { m_statements.push_back(s); }
    std::vector<SqlStatement> &statements() { return m_statements; }

    // The usual report (and log line) of a failed statement of the transaction.
    QDbTransaction::Report reporter()
    {
        return [this](const QString &statement, const QSqlQuery &q) {
            SqlRun::report(statement, q, m_receiver, m_log);
        };
    }

    // Runs statement i onwards; false after a report.
    bool run(size_t from = 0)
    {
        for (size_t i = from; i < m_statements.size(); ++i) {
            if (!SqlRun::run(m_q, m_statements[i], m_receiver, m_log))
                return false;
        }
        return true;
    }

    // The document is printed but its COMMIT failed: once more without
    // printing; failing that, every statement with its values goes to the
    // log and a critical message names the document. True when journalled.
    // number: the journal number the document's records carry.
    bool keepPrinted(const QString &what, unsigned int number)
    {
        ZUV_LOG(m_log, QLogger::LOG_WARNING, what + QStringLiteral(": друк виконано, запис у журнал повторюється."));
        traceStep(QStringLiteral("journal again"));
        {
            // The COMMIT may have gone through with only its answer lost.
            QSqlQuery q(m_local);
            if (SqlRun::exec(q, QStringLiteral("SELECT COUNT(*) FROM fcheks WHERE id_chek=?"), {number}) && q.next()
                && q.value(0).toInt() > 0)
                return true;
            QDbTransaction tx(m_local, reporter());
            if (tx.begin() && run() && tx.commit())
                return true;
        }
        logStatements(m_log, what, m_statements);
        ZUV_POST(m_receiver, MSG_CRITICAL,
                 what + QSyncBase::tr(" надруковано, але не записано в журнал каси!\n"
                                      "Його дані збережено в журналі програми. Повідомте підтримку!"));
        return false;
    }

private:
    QLogger *m_log;
    QSqlDatabase m_local;
    QObject *m_receiver;
    QSqlQuery m_q;
    std::vector<SqlStatement> m_statements;
};

// A decimal text of the receipt model ("12.50", "1,5", "-3") in units of
// 10^-scale, rounded half away from zero; 0 when it is no number.
qint64 fixedPoint(const QString &text, int scale)
{
    qint64 value = 0;
    Fixed::parse(text, Fixed::rules(scale, Fixed::Extra::Round), &value);
    return value;
}

QString cell(const QStandardItemModel &m, int row, int column) { return m.data(m.index(row, column)).toString(); }

// A text for a journal column: never NULL, and cut to the column's width so
// that an over-long card or authorisation text cannot stop a paid receipt.
QVariant columnText(const QString &s, int width) { return s.isNull() ? QString("") : s.left(width); }

// A failed bonus write-off: its own title over the usual report (or over
// told, what reading the server found); after, a line of its own under it.
void bonusFailed(QLogger *log, QObject *receiver, const QString &statement, const QSqlError &error,
                 const QString &after = QString(), const QString &told = QString())
{
    ZUV_LOG(log, QLogger::LOG_CRITICAL, SqlRun::logText(statement, error.text()));
    ZUV_POST(receiver, MSG_CRITICAL,
             QSyncBase::tr("Помилка списання бонусів!") + "\n"
                 + (told.isEmpty() ? SqlRun::errorText(statement, error) : told)
                 + (after.isEmpty() ? QString() : "\n" + after));
}

void bonusFailed(QLogger *log, QObject *receiver, const QString &statement, const QSqlQuery &q)
{
    bonusFailed(log, receiver, statement, q.lastError());
}

// One receipt's bonus written off on the server. The row it leaves in
// `bonus_writeoff` (shop, till, receipt: a number that may have reached the
// register is never given again) says the bonus is off there.
struct BonusOff {
    unsigned int shop = 0; // the shop the receipt was sold in
    unsigned int kass = 0;
    unsigned int number = 0;
    unsigned int card = 0;
    int bonus = 0;
    QString when;
};

// A write-off that lost to a lock or another node's write is tried again
// at once this many times in all.
constexpr int kBonusOffTries = 5;

// Whether the server holds w's row, read on a connection of its own once the
// write-off's one is closed (a transaction whose COMMIT never arrived is
// then rolled back): 1 there, 0 not there, -1 not read. The read locks, so a
// COMMIT still under way is waited for.
int bonusOffFound(QLogger *log, qsetting *settings, const BonusOff &w)
{
    traceStep(QStringLiteral("bonus:settle"));
    GlobalLink link(QStringLiteral("UpdBalBonusCheck"));
    if (!link.openBounded(log, settings, nullptr))
        return -1;
    QSqlQuery q(link.db);
    if (!SqlRun::exec(q,
                      QStringLiteral("SELECT COUNT(*) FROM bonus_writeoff WHERE id_shop=? AND id_kass=? AND id_chek=? "
                                     "AND id_client=? AND bonus=? LOCK IN SHARE MODE"),
                      {qint64(w.shop), qint64(w.kass), qint64(w.number), qint64(w.card), qint64(w.bonus)})
        || !q.next()) {
        ZUV_LOG(log, QLogger::LOG_WARNING, SqlRun::logText(q.lastQuery(), q.lastError().text()));
        return -1;
    }
    return q.value(0).toLongLong() > 0 ? 1 : 0;
}

// The card's bonus off its balance on the server, after the paper: every
// step within the global servers' time-outs, so that a server that does not
// answer holds the sale no longer; a lock or cluster conflict is tried
// again quietly. True when the server has it: committed, or its row found
// there after the COMMIT went unanswered. False when it has not, or cannot
// tell: the journal then owes the bonus, and the upload writes off what no
// row covers. One message for a failed write-off.
bool bonusOnServer(QLogger *log, qsetting *settings, QObject *receiver, const BonusOff &w)
{
    traceStep(QStringLiteral("bonus:global"));
    QString failed, error;
    QSqlError failure;
    bool unanswered = false;
    {
        GlobalLink link(QStringLiteral("UpdBalBonus"));
        if (!link.openBounded(log, settings, receiver))
            return false;
        const SqlStatement row{QStringLiteral("INSERT INTO bonus_writeoff(id_shop,id_kass,id_chek,id_client,bonus,"
                                              "data_time)VALUES(?,?,?,?,?,?)"),
                               {qint64(w.shop), qint64(w.kass), qint64(w.number), qint64(w.card), qint64(w.bonus),
                                w.when}};
        const SqlStatement balance{QStringLiteral("UPDATE clients SET bonus_summ=bonus_summ-? WHERE id=?"),
                                   {qint64(w.bonus), qint64(w.card)}};
        for (int attempt = 1;; ++attempt) {
            QDbTransaction tx(link.db);
            // A database of an older schema gets the row's table here.
            if (tx.begin() && tx.runFirst(row, WriteMarks::BonusWriteOff) && tx.run(balance)) {
                traceStep(QStringLiteral("commit:global"));
                if (tx.commit())
                    return true;
            }
            const QSqlError e = tx.error();
            failed = tx.statement();
            failure = e;
            error = e.text();
            const QString code = e.nativeErrorCode();
            // The row is there: an earlier attempt's COMMIT went through.
            if (code == QLatin1String("1062") && failed == row.text)
                return true;
            if (SqlRun::isConflict(code) && attempt < kBonusOffTries) {
                ZUV_LOG(log, QLogger::LOG_WARNING,
                        QStringLiteral("Списання бонусів на сервері, чек №%1: конфлікт (%2), повторюється.")
                            .arg(w.number).arg(error));
                tx.rollback();
                pause(QRandomGenerator::global()->bounded(10, 40) * attempt);
                continue;
            }
            // Refused by the server's answer it is not there; with no
            // answer it may be: its row says.
            unanswered = failed == QLatin1String("COMMIT") && !SqlRun::isConflict(code);
            break;
        }
    }
    const QString what = QStringLiteral("Списання бонусів на сервері, чек №%1, картка %2, сума %3")
                             .arg(w.number).arg(w.card).arg(w.bonus);
    const int found = unanswered ? bonusOffFound(log, settings, w) : 0;
    if (found == 1) {
        ZUV_LOG(log, QLogger::LOG_WARNING,
                what + QStringLiteral(": відповідь на COMMIT втрачено (%1); сервер його має.").arg(error));
        return true;
    }
    ZUV_LOG(log, QLogger::LOG_CRITICAL,
            what
                + (found == 0 ? QStringLiteral(": не виконано (%1); його спише передача чеків.")
                              : QStringLiteral(": відповіді на COMMIT немає (%1), перевірити не вдалося; передача "
                                               "чеків спише його, якщо сервер його не має."))
                      .arg(error));
    // An unanswered COMMIT is told by what reading the server found (the
    // upload writes off only what no row there covers).
    const QString told =
        unanswered ? SqlRun::errorText(failed, QDbTransaction::commitFailedText(found == 0
                                                                                   ? QDbTransaction::Settled::Absent
                                                                                   : QDbTransaction::Settled::Unknown))
                   : QString();
    bonusFailed(log, receiver, failed, failure, QSyncBase::tr("Бонуси буде списано під час передачі чеків на сервер."),
                told);
    return false;
}

} // namespace

// ---------------------------------------------------------------- pending receipt

namespace {

// The journal's highest document number (0: the journal holds none);
// nothing when it did not answer.
std::optional<unsigned int> journalMax(const QSqlDatabase &local)
{
    QSqlQuery q(local);
    if (!q.exec(QStringLiteral("SELECT IFNULL(MAX(id_chek),0) FROM fcheks")) || !q.next())
        return std::nullopt;
    return unsigned(qBound<qint64>(0, q.value(0).toLongLong(), kUintMax));
}

// The journal's highest receipt number (1 for an empty journal); 0 when it
// did not answer.
unsigned int journalHighest(const QSqlDatabase &local)
{
    const std::optional<unsigned int> highest = journalMax(local);
    return highest ? qMax(*highest, 1u) : 0u;
}

// The till's own files: its receipt file, and what its record says it
// handed to the register (0: no readable record).
struct TillFiles {
    QString path;
    unsigned int kass = 0;
    unsigned int issued = 0;
};

// Why a pending file is set aside.
enum class Aside {
    Bad,      // not a regular file, checksum, shape or a range
    Link,     // a link at its place: removed, its target untouched
    Refused,  // a receipt read whole that the journal cannot take
    Foreign   // well formed, but another till's (or of an older form naming none)
};

// The record of issued numbers could not be raised to used: nothing is
// done with the receipt file, and the document waits.
bool recordNotRaised(QLogger *log, QObject *receiver, bool quiet, const QString &path, unsigned int used,
                     const QString &error, int errorNumber)
{
    ZUV_LOG(log, QLogger::LOG_WARNING,
            QStringLiteral("Файл незавершеного чека %1 не перенесено: номери до %2 не збережено як видані (%3).")
                .arg(path).arg(used).arg(error));
    if (!quiet)
        ZUV_POST(receiver, MSG_CRITICAL,
                 QSyncBase::tr("Документ не проведено: не вдалося зберегти номер чека.\n%1").arg(error)
                     + (pending::noSpace(errorNumber) ? QSyncBase::tr("\nПеревірте вільне місце на диску каси.")
                                                      : QString()));
    return false;
}

// Whether a number a damaged file still shows counts as possibly issued:
// only up to one above the highest an intact store (the record, the
// journal) shows, since the file was written for the number after them;
// whatever it is when neither holds a number. Any other is damage, and
// taken as issued it would use up the till's numbers.
bool damagedNumberCounts(unsigned int shown, unsigned int intact)
{
    return intact == 0 || qint64(shown) <= qint64(intact) + 1;
}

// A pending file the till cannot journal: set aside under a name of its own
// (a link removed, what it names untouched), named once in the log and to
// the cashier. Every number it may have held stays used up: the record of
// issued numbers is raised first to the number a refused file shows (sealed
// by this till, it reached the register), to the number a damaged one shows
// as far as damagedNumberCounts() lets it, and to the number after the
// journal's highest (the one it was written for). shown: the number the
// file shows (0: none readable). False, with nothing moved, while the
// journal does not answer or the record cannot be written.
bool putAside(QLogger *log, const QSqlDatabase &local, const TillFiles &till, QObject *receiver, Aside kind,
              const QString &why, const PendingChek *p, unsigned int shown, bool quiet, unsigned int *floor)
{
    const QString &path = till.path;
    const std::optional<unsigned int> journalAnswer = journalMax(local);
    if (!journalAnswer) {
        ZUV_LOG(log, QLogger::LOG_WARNING,
                QStringLiteral("Файл незавершеного чека %1 не прийнято (%2); журнал каси не відповідає, його "
                               "буде перенесено пізніше.")
                    .arg(path, why));
        return false;
    }
    const unsigned int journal = *journalAnswer;
    const unsigned int after = unsigned(qMin<qint64>(qint64(qMax(journal, 1u)) + 1, pending::kNumberCeiling - 1));
    // Another till's number was never this till's to give.
    const unsigned int intact = qMax(till.issued, journal);
    // (A damaged file that shows no number counts nothing: 0 is below them all.)
    const bool damaged = kind == Aside::Bad;
    const bool counts = kind == Aside::Refused || (damaged && damagedNumberCounts(shown, intact));
    const unsigned int used = qMax(qMax(till.issued, counts ? shown : 0u), after);
    QString error;
    int errorNumber = 0;
    if (!pending::raiseIssued(pending::issuedPath(path), used, &error, &errorNumber))
        return recordNotRaised(log, receiver, quiet, path, used, error, errorNumber);
    const bool link = kind == Aside::Link;
    const QString aside = link ? QString() : pending::setAside(path);
    const bool moved = link ? pending::removeLink(path) : !aside.isEmpty();
    const QString done = link    ? (moved ? QStringLiteral("посилання видалено, те, на що воно вказує, не змінено.")
                                          : QStringLiteral("видалити посилання не вдалося."))
                         : moved ? QStringLiteral("його збережено як ") + aside
                                 : QStringLiteral("перенести його не вдалося.");
    const QString numbers = QStringLiteral(" Номери до №%1 включно новим документам не видаються.").arg(used);
    if (kind == Aside::Refused) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Чек №%1 (сума %2, %3) надруковано, але журнал каси його не приймає (%4), нічого з "
                               "нього не записано; %5")
                    .arg(p->number).arg(p->sum()).arg(p->when, why, done)
                    + numbers);
        ZUV_POST(receiver, MSG_CRITICAL,
                 QSyncBase::tr("Чек №%1 надруковано, але журнал каси його не приймає:\n%2\n"
                               "Дані чека збережено у файлі %3.\nПродаж триває. Повідомте підтримку!")
                     .arg(p->number).arg(why, moved ? aside : path));
    } else if (kind == Aside::Foreign) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Файл незавершеного чека %1 не належить цій касі (%2), нічого з нього не виконано; %3")
                    .arg(path, why, done)
                    + numbers);
        ZUV_POST(receiver, MSG_CRITICAL,
                 QSyncBase::tr("Файл незавершеного чека не належить цій касі, його не використано:\n%1\n%2\n"
                               "Продаж триває. Повідомте підтримку!")
                     .arg(why, moved ? aside : path));
    } else {
        // What became of the number it shows, said with the numbers it was
        // weighed against: a jump, or a number left aside, is support's to check.
        QString shownText;
        if (damaged && !counts)
            shownText = QSyncBase::tr("Номер №%1, який видно у файлі, не враховано: він більш ніж на одиницю вищий "
                                      "за найбільший виданий №%2. Наступний документ отримає №%3.")
                            .arg(shown).arg(intact).arg(qint64(used) + 1);
        else if (damaged && shown == used && shown > qMax(till.issued, after))
            shownText = QSyncBase::tr("Номер №%1, який видно у файлі, враховано як можливо виданий (%2). Наступний "
                                      "документ отримає №%3.")
                            .arg(shown)
                            .arg(intact != 0 ? QSyncBase::tr("найбільший виданий №%1").arg(intact)
                                             : QSyncBase::tr("ні запис виданих номерів, ні журнал каси номерів не "
                                                             "мають"))
                            .arg(qint64(used) + 1);
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Файл незавершеного чека %1 пошкоджено (%2), нічого з нього не виконано; %3")
                    .arg(path, why, done)
                    + numbers + (shownText.isEmpty() ? QString() : QLatin1Char(' ') + shownText));
        // Told once whatever the caller: the file is gone from its place.
        ZUV_POST(receiver, MSG_CRITICAL,
                 QSyncBase::tr("Файл незавершеного чека пошкоджено, його не використано:\n%1\n")
                         .arg(moved && !link ? aside : path)
                     + (shownText.isEmpty() ? QString() : shownText + QLatin1Char('\n'))
                     + QSyncBase::tr("Продаж триває. Перевірте на РРО останній чек і повідомте підтримку!"));
    }
    *floor = used;
    return true;
}

// Whether a readable pending file is this till's own: sealed by this cash
// desk, which proves its number was handed to the register from here,
// whatever shop it names (the till may have been moved since; the receipt
// is journalled under the shop it was sold in); why not in *why. -1: the
// journal did not answer. An older file that names no till is taken as the
// till's own (and named so from then on, under the till's shop now) only
// while no record exists: it was written before the record was.
int ownFile(const QSqlDatabase &local, const TillFiles &till, PendingChek &p, QString *why)
{
    if (!p.placed && till.issued != 0) {
        *why = QStringLiteral("файл старої форми без каси і магазину");
        return 0;
    }
    if (!p.placed) {
        unsigned int shop = 0;
        if (!pending::shopOf(local, till.kass, &shop))
            return -1;
        p.till = till.kass;
        p.shop = shop;
        p.placed = true;
        return 1;
    }
    if (p.till != till.kass) {
        *why = QStringLiteral("каса %1, магазин %2; ця каса %3").arg(p.till).arg(p.shop).arg(till.kass);
        return 0;
    }
    return 1;
}

// The till's pending receipt, with the pending mutex held: a printed one is
// journalled, one cut off by a stop is named and its number kept used up.
// floor: the number no new document may take again (0: none). False while a
// printed receipt is not in the journal (the database away); the next
// attempt goes on from there. A file that cannot be trusted, or a receipt
// the journal refuses, is set aside and named once: nothing of it is run,
// and the till goes on. A file that cannot be read now stays where it is,
// and so does the document. A file of this till raises its record of
// issued numbers to the file's number first (till.issued follows).
bool recoverPending(QLogger *log, const QSqlDatabase &local, TillFiles &till, QObject *receiver, bool quiet,
                    unsigned int *floor)
{
    *floor = 0;
    const QString &path = till.path;
    PendingChek p;
    QString why;
    int errorNumber = 0;
    const pending::Read read = pending::read(path, p, &why, &errorNumber);
    if (read == pending::Read::None)
        return true;
    if (read == pending::Read::Failed) {
        pending::reportUnreadable(log, receiver, quiet, {path, why, errorNumber});
        return false;
    }
    if (read != pending::Read::Ok)
        return putAside(log, local, till, receiver, read == pending::Read::Link ? Aside::Link : Aside::Bad, why,
                        nullptr, p.number, quiet, floor);
    const int own = ownFile(local, till, p, &why);
    if (own == 0)
        return putAside(log, local, till, receiver, Aside::Foreign, why, &p, 0, quiet, floor);
    if (own == 1 && till.issued != 0 && p.number > till.issued) {
        // Its number went to the register from this till, whatever the
        // record says (one restored from a copy says less). Without a
        // record, the new one takes it below.
        QString error;
        if (!pending::raiseIssued(pending::issuedPath(path), p.number, &error, &errorNumber))
            return recordNotRaised(log, receiver, quiet, path, p.number, error, errorNumber);
        ZUV_LOG(log, QLogger::LOG_WARNING,
                QStringLiteral("Запис виданих номерів %1 тримав №%2, файл незавершеного чека цієї каси має №%3; "
                               "запис піднято до №%3.")
                    .arg(pending::issuedPath(path)).arg(till.issued).arg(p.number));
        till.issued = p.number;
    }
    const int state = own < 0 ? -2 : journalled(local, p);
    auto stillPending = [&]() {
        ZUV_LOG(log, QLogger::LOG_WARNING,
                QStringLiteral("Чек №%1 ще не записано в журнал каси: локальна база не приймає запис.").arg(p.number));
        if (!quiet)
            ZUV_POST(receiver, MSG_CRITICAL,
                     QSyncBase::tr("Чек №%1 надруковано, але ще не записано в журнал каси: база даних каси не "
                                   "відповідає.\nНовий чек можна провести, коли його буде записано.")
                         .arg(p.number));
        return false;
    };
    if (state == -2) {
        if (p.state == PendingChek::Printed)
            return stillPending();
        *floor = p.number;
        return true;
    }
    if (state == 0 && p.state == PendingChek::Printed) {
        // Only a cashier and a card the till knows go into its journal.
        switch (pending::knownToTill(local, p, &why)) {
        case -1:
            return stillPending();
        case 0:
            return putAside(log, local, till, receiver, Aside::Refused, why, &p, p.number, quiet, floor);
        default:
            break;
        }
        switch (replay(local, p, &why)) {
        case Replay::Away:
            return stillPending();
        case Replay::Refused:
            return putAside(log, local, till, receiver, Aside::Refused, why, &p, p.number, quiet, floor);
        case Replay::Done:
            break;
        }
    }
    if (state == 1 || (state == 0 && p.state == PendingChek::Printed)) {
        if (state == 0) {
            ZUV_LOG(log, QLogger::LOG_WARNING,
                    QStringLiteral("Чек №%1 (сума %2, %3) записано в журнал каси з файлу незавершеного чека.")
                        .arg(p.number).arg(p.sum()).arg(p.when));
            ZUV_POST(receiver, MSG_INFO, QSyncBase::tr("Чек №%1 записано в журнал каси.").arg(p.number));
        }
        QFile::remove(path);
        return true;
    }
    if (state == -1) {
        // Another document has the number: the receipt is kept beside for support.
        const QString aside = path + QLatin1Char('.') + QString::number(p.number);
        QFile::remove(aside);
        QFile::rename(path, aside);
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Чек №%1 (сума %2, %3) не записано: номер у журналі має інший документ; дані чека "
                               "збережено в %4.")
                    .arg(p.number).arg(p.sum()).arg(p.when, aside));
        ZUV_POST(receiver, MSG_CRITICAL,
                 QSyncBase::tr("Чек №%1 не записано в журнал каси: номер має інший документ.\nПовідомте підтримку!")
                     .arg(p.number));
        *floor = p.number;
        return true;
    }
    if (p.state == PendingChek::Printed)
        return stillPending();
    if (p.state == PendingChek::Printing) {
        // Cut off by a stop during its print: the register may hold it.
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Чек №%1 (сума %2, %3) друкувався, коли каса зупинилась, і не записаний у журнал "
                               "каси; перевірте на РРО, чи його зареєстровано.")
                    .arg(p.number).arg(p.sum()).arg(p.when));
        ZUV_POST(receiver, MSG_CRITICAL,
                 QSyncBase::tr("Чек №%1 друкувався, коли каса зупинилась, і не записаний у журнал каси.\n"
                               "Перевірте на РРО, чи його зареєстровано, і повідомте підтримку!")
                     .arg(p.number));
        p.state = PendingChek::Reserved;
        pending::write(path, p, nullptr);
    }
    *floor = p.number;
    return true;
}

// The till's pending receipt recovered against its record of issued
// numbers. A damaged record (its content says so) is set aside and named;
// without a readable one nothing bounds what the journal and a readable
// file say, and a new record keeps the highest of them. A record that
// cannot be read now may hold more than either: nothing is done and the
// document is refused. floor: the number no new document may take again
// (0: none).
bool recoverTill(QLogger *log, const QSqlDatabase &local, const QString &path, unsigned int kass, QObject *receiver,
                 bool quiet, unsigned int *floor)
{
    *floor = 0;
    TillFiles till{path, kass, 0};
    const QString record = pending::issuedPath(path);
    QString why;
    int errorNumber = 0;
    const pending::Issued state = pending::readIssued(record, &till.issued, &why, &errorNumber);
    if (state == pending::Issued::Failed) {
        pending::reportUnreadable(log, receiver, quiet, {record, why, errorNumber});
        return false;
    }
    if (state == pending::Issued::Bad) {
        const QString aside = pending::setAside(record);
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Запис виданих номерів %1 пошкоджено (%2)%3; номери далі беруться з журналу каси і "
                               "файлу незавершеного чека, не нижче.")
                    .arg(record, why, aside.isEmpty() ? QString() : QStringLiteral(", його збережено як ") + aside));
    }
    if (!recoverPending(log, local, till, receiver, quiet, floor))
        return false;
    if (till.issued != 0 || path.isEmpty()) {
        *floor = qMax(*floor, till.issued);
        return true;
    }
    const unsigned int highest = journalHighest(local);
    if (highest == 0)
        return true;
    // A Z report's number above the last a receipt may take never reached
    // the register, and a record cannot hold it.
    const unsigned int used = qMin(qMax(highest, *floor), pending::kNumberCeiling - 1);
    // A till that has issued nothing yet has nothing to keep.
    if (used <= 1)
        return true;
    if (state == pending::Issued::None)
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Запису виданих номерів %1 немає; номери далі беруться з журналу каси і файлу "
                               "незавершеного чека, не нижче %2.")
                    .arg(record).arg(used));
    // Kept from now on; failing here, the next print's own write says why.
    QString error;
    if (!pending::raiseIssued(record, used, &error))
        ZUV_LOG(log, QLogger::LOG_WARNING, QStringLiteral("Не вдалося записати ") + error);
    *floor = qMax(*floor, used);
    return true;
}

// The highest number the till has issued, the one answer for every writer
// and reader of a document number: the till's pending receipt recovered
// first (journalled, or set aside with its number kept used up), then the
// highest of the journal, the record of issued numbers and the number a
// receipt file of the till shows (a damaged one's as far as
// damagedNumberCounts() lets it). 1 for a till that has
// issued nothing; 0 when anything could not be read now (reported; to the
// log alone when quiet). Called with the pending mutex held.
unsigned int highestIssued(QLogger *log, const QSqlDatabase &local, const QString &path, unsigned int kass,
                           QObject *receiver, bool quiet)
{
    unsigned int floor = 0;
    if (!recoverTill(log, local, path, kass, receiver, quiet, &floor))
        return 0;
    traceStep(QStringLiteral("journal:last"));
    const QString statement = QStringLiteral("SELECT MAX(id_chek) FROM fcheks");
    QSqlQuery q(local);
    if (!SqlRun::run(q, statement, quiet ? nullptr : receiver, log))
        return 0;
    ZUV_LOG(log, QLogger::LOG_DEBUG, statement);
    const unsigned int journal = q.next() ? unsigned(qBound<qint64>(0, q.value(0).toLongLong(), kUintMax)) : 0u;
    ZUV_LOG(log, QLogger::LOG_DEBUG, QString::number(journal));
    return qMax(qMax(journal, floor), 1u);
}

// From this many numbers left before the ceiling on, every document says so.
constexpr unsigned int kNumbersWarned = 1000;

// The number of a new document after last (0: the journal did not answer,
// already reported); 0 at the number ceiling, said plainly, since a document
// without a number can never be journalled. A writer of several documents
// at once (numbers last+1 .. last+documents) is refused unless all of them
// fit: none of them is written then, said with the numbers left (the only
// such writer: a period document with its write-off).
unsigned int nextNumber(QLogger *log, QObject *receiver, unsigned int last, unsigned int documents = 1)
{
    if (last == 0)
        return 0;
    // Numbers a document may still take: up to the ceiling's, left to Z reports.
    const qint64 free = qMax<qint64>(qint64(pending::kNumberCeiling) - 1 - last, 0);
    if (free > 0 && free < documents) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Номери документів каси закінчуються: після №%1 залишилось %2 (до №%3), а запис "
                               "потребує %4 номерів поспіль. Документи не проведено.")
                    .arg(last).arg(free).arg(pending::kNumberCeiling - 1).arg(documents));
        ZUV_POST(receiver, MSG_CRITICAL,
                 QSyncBase::tr("Номерів чеків каси залишилось: %1 (до №%2). Документ періоду і його списання "
                               "займають %3 номери поспіль, тож їх не проведено; чек іще можна продати.\n"
                               "Повідомте підтримку!")
                     .arg(free).arg(pending::kNumberCeiling - 1).arg(documents));
        return 0;
    }
    if (free == 0) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Номери документів каси вичерпано: останній №%1, найбільший можливий №%2. Документ "
                               "не проведено.")
                    .arg(last).arg(pending::kNumberCeiling - 1));
        ZUV_POST(receiver, MSG_CRITICAL,
                 QSyncBase::tr("Номери чеків каси вичерпано (останній №%1): жоден документ не можна провести.\n"
                               "Повідомте підтримку!")
                     .arg(last));
        return 0;
    }
    const unsigned int number = last + documents;
    const unsigned int left = pending::kNumberCeiling - 1 - number;
    if (left < kNumbersWarned) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Номери документів каси закінчуються: документ №%1, після нього залишилось %2.")
                    .arg(number).arg(left));
        ZUV_POST(receiver, MSG_WARNING,
                 QSyncBase::tr("Номери чеків каси закінчуються: залишилось %1. Повідомте підтримку!").arg(left));
    }
    return last + 1;
}

// The number of a Z report after last (0: none, said). The register counts
// its reports itself: a report's journal number never reaches it, so the
// numbers above the last a document may take (the ceiling and the one
// above) are left to the reports that close the shifts after the numbers
// ran out, and a report never takes a number a receipt may have had.
unsigned int zNumber(QLogger *log, QObject *receiver, unsigned int last)
{
    if (last == 0)
        return 0;
    if (last < pending::kNumberCeiling - 1)
        return nextNumber(log, receiver, last);
    if (last < kUintMax) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Номери документів каси вичерпано: Z-звіт записано під №%1, який не має жоден чек.")
                    .arg(last + 1));
        return last + 1;
    }
    ZUV_LOG(log, QLogger::LOG_CRITICAL,
            QStringLiteral("Номери документів каси вичерпано: для Z-звіту номера немає (останній №%1).").arg(last));
    ZUV_POST(receiver, MSG_CRITICAL,
             QSyncBase::tr("Номери документів каси вичерпано (останній №%1): Z-звіт не можна записати.\n"
                           "Повідомте підтримку!")
                 .arg(last));
    return 0;
}

// The pending mutex for one journal document; a writer that cannot have it
// in 10 s (a recovery stuck on the database, or a document started from
// inside another one's print) is refused and says so.
class PendingLock
{
public:
    PendingLock(QLogger *log, QObject *receiver) : m_held(pending::mutex().tryLock(10000))
    {
        if (m_held)
            return;
        ZUV_LOG(log, QLogger::LOG_WARNING, QStringLiteral("Попередній документ ще записується."));
        ZUV_POST(receiver, MSG_CRITICAL, QSyncBase::tr("Попередній документ ще записується. Спробуйте ще раз."));
    }
    ~PendingLock()
    {
        if (m_held)
            pending::mutex().unlock();
    }
    PendingLock(const PendingLock &) = delete;
    PendingLock &operator=(const PendingLock &) = delete;
    bool held() const { return m_held; }

private:
    bool m_held;
};

} // namespace

// ---------------------------------------------------------------- sale receipt

unsigned int QSyncBase::writeChek(QLogger *log, const QSqlDatabase &local, QObject *receiver, qsetting *settings,
                                  const QStandardItemModel &chek, QPrint &print, QLoadedUser *user,
                                  unsigned int idcln, unsigned int curdisproc, int sumdisc, int sumaccum,
                                  int cursumbon, int acumbon, bool isBonus, int paysum, QString number_card,
                                  QString rrn, int paycash, int paycard, int paycert, int paybonus, int paybezn3)
{
    ZUV_LOG(log, QLogger::LOG_DEBUG,
            QStringLiteral("sumdisc:%1, sumaccum: %2, cursumbon: %3, acumbon: %4, isBonus: %5, paysum: %6, "
                           "paycash: %7, paycard: %8, paycert: %9, paybonus: %10, paybezn3: %11")
                .arg(sumdisc).arg(sumaccum).arg(cursumbon).arg(acumbon).arg(isBonus ? 1 : 0).arg(paysum)
                .arg(paycash).arg(paycard).arg(paycert).arg(paybonus).arg(paybezn3));
    const qint64 paid = qint64(paycash) + paycard + paycert + paybonus + paybezn3;
    if (qint64(paysum) > paid) {
        ZUV_POST(receiver, MSG_CRITICAL, tr("Не достатньо коштів для закриття чеку!"));
        return UINT_MAX;
    }
    // Messages posted while the receipt is under way are shown after it: a
    // box would hold the register's exchange.
    const QMessEvent::Hold hold;
    // One receipt at a time in the process; the worker's recovery waits.
    const PendingLock pendingLock(log, receiver);
    if (!pendingLock.held())
        return UINT_MAX;
    const QString reservePath = pending::path(settings);
    reconnect(local);
    // A pending receipt is journalled (or named) before a number is taken;
    // a number that may have reached the register is never taken again.
    const unsigned int kass = settings->idkass();
    const unsigned int number = nextNumber(log, receiver, highestIssued(log, local, reservePath, kass, receiver, false));
    if (number == 0)
        return UINT_MAX;
    // The receipt file names its till (no other till's file is ever taken
    // for this one's) and, as every record does, the shop it is sold in.
    unsigned int shop = 0;
    if (!pending::shopOf(local, kass, &shop)) {
        ZUV_POST(receiver, MSG_CRITICAL, tr("Чек не проведено: база даних каси не відповідає."));
        return UINT_MAX;
    }

    Document doc(log, local, receiver);
    QDbTransaction localTx(local, doc.reporter());
    if (!localTx.begin())
        return UINT_MAX;
    const int shift = isZOpen(log, local, receiver);
    if (shift <= 0)
        return UINT_MAX;
    const QDateTime moment = QDateTime::currentDateTime();
    const QString when = moment.toString(kTimeFormat);

    // The receipt's values: its records in position order. The journal's
    // statements and the write-ahead file are both made from them.
    PendingChek ahead;
    ahead.number = number;
    ahead.shift = unsigned(shift);
    ahead.user = user ? unsigned(user->idUser) : 0u;
    ahead.till = kass;
    ahead.shop = shop;
    ahead.when = when;
    auto record = [&](int kind, qint64 item, const QString &name, const QString &code, const QList<qint64> &values) {
        ChekRecord r;
        r.value[CH_POSITION] = qint64(ahead.records.size());
        r.value[CH_TYPE] = kind;
        r.value[CH_ITEM] = item;
        r.name = name;
        r.code = code;
        int i = 0;
        for (ChekColumn c : {CH_COUNT, CH_PRICE, CH_SUMMA, CH_TAX, CH_FLAG, CH_ACTION, CH_SUMDISC, CH_DIS_BON_BEZ2,
                             CH_BONUS_PLUS})
            r.value[c] = values.value(i++);
        ahead.records.push_back(r);
    };
    qint64 clientDiscount = 0;
    int cancelled = 0;
    const int lines = chek.rowCount();
    for (int r = 0; r < lines; ++r) {
        const qint64 qty = fixedPoint(cell(chek, r, 5), 3);
        record(TC_SALE, cell(chek, r, 0).toLongLong(), QString(), columnText(cell(chek, r, 1), 13).toString(),
               {qty, fixedPoint(cell(chek, r, 4), 2), fixedPoint(cell(chek, r, 6), 2), cell(chek, r, 9).toLongLong(),
                chek.data(chek.index(r, 8)).toBool() ? 1 : 0, cell(chek, r, 13).toLongLong(),
                fixedPoint(cell(chek, r, 7), 2), cell(chek, r, 18).toLongLong(),
                chek.data(chek.index(r, 11)).toBool() ? 1 : 0});
        clientDiscount += fixedPoint(cell(chek, r, 20), 2);
        if (qty == 0)
            ++cancelled;
    }
    const bool client = idcln != 0 || curdisproc != 0 || clientDiscount / 100 != 0;
    const int clientPosition = lines;
    // Bonus the server has yet to write off rides on the client record
    // (its count) until the server is known to have it: the journal and the
    // write-ahead file carry it from before the paper, so a till stopped
    // after the print leaves it to the upload, which keys it by the shop
    // the records carry, as the sale did.
    const bool owed = client && paybonus != 0;
    if (client)
        record(TC_DISCOUNT, idcln, QString(""), QString(""),
               {owed ? paybonus : 0, curdisproc, clientDiscount, sumaccum, isBonus ? 1 : 0, 0, 0, acumbon, paybonus});
    const bool discounted = sumdisc != 0 || paybonus != 0;
    record(TC_PAYMENT, (cancelled ? 2 : 0) + (discounted ? 1 : 0), columnText(number_card, 200).toString(),
           columnText(rrn, 13).toString(),
           {paybezn3, paycash, qint64(paysum) - paybonus, paycard, 0, 0, sumdisc, paycert, paybonus});
    QString invalid;
    if (!pending::valid(ahead, &invalid)) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Чек №%1 не проведено: його значення не вміщуються в журнал (%2).").arg(number).arg(invalid));
        ZUV_POST(receiver, MSG_CRITICAL, tr("Чек не проведено: його значення не вміщуються в журнал каси.\n%1").arg(invalid));
        return UINT_MAX;
    }
    const std::vector<SqlStatement> statements = pending::statements(ahead);
    // The records and the shift's totals; a client record's write-off, last, follows below.
    for (size_t i = 0; i + (client ? 1 : 0) < statements.size(); ++i)
        doc.add(statements[i]);
    if (!doc.run())
        return UINT_MAX;

    // The card's local write-off goes with the journal; the server's waits
    // for the paper (below).
    if (client) {
        const SqlStatement &localOff = statements.back();
        doc.add(localOff.text, localOff.binds);
        QSqlQuery l(local);
        if (!SqlRun::exec(l, localOff)) {
            bonusFailed(log, receiver, localOff.text, l);
            return UINT_MAX;
        }
    }

    // Write-ahead: the whole receipt on the disk before the paper (a receipt
    // with nothing to pay has none: its number never reaches the register).
    const QString pendingPath = paysum != 0 ? reservePath : QString();
    // What a plain refusal by the register leaves behind: the files as they
    // were, which must be known to be put back.
    QByteArray before, issuedBefore;
    const QString issuedPath = pending::issuedPath(pendingPath);
    pending::ReadFailure unread;
    if (!pendingPath.isEmpty()
        && (!pending::bytes(unread.file = pendingPath, &before, &unread.why, &unread.errorNumber)
            || !pending::bytes(unread.file = issuedPath, &issuedBefore, &unread.why, &unread.errorNumber))) {
        pending::reportUnreadable(log, receiver, false, unread);
        return UINT_MAX;
    }
    QString fileError;
    int fileErrno = 0;
    // The number the register gets is kept as issued first, apart from the
    // receipt file, whatever becomes of that file later.
    bool raised = false;
    if (!pendingPath.isEmpty()
        && (!(raised = pending::raiseIssued(issuedPath, number, &fileError, &fileErrno))
            || !pending::write(pendingPath, ahead, &fileError, &fileErrno))) {
        // Nothing reached the register: the record as it was, when it can be.
        if (raised)
            pending::writeBytes(issuedPath, issuedBefore, nullptr);
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Чек №%1 не проведено: не вдалося записати файл чека перед друком: %2")
                    .arg(number).arg(fileError));
        // The system's own reason; free space is advised only when it is the reason.
        ZUV_POST(receiver, MSG_CRITICAL,
                 tr("Чек не проведено: не вдалося зберегти його перед друком.\n%1").arg(fileError)
                     + (pending::noSpace(fileErrno) ? tr("\nПеревірте вільне місце на диску каси.") : QString()));
        return UINT_MAX;
    }
    traceStep(QStringLiteral("print"));
    if (paysum != 0
        && print.printCheck(number, chek, moment, QString::number(idcln), curdisproc, unsigned(cursumbon),
                            unsigned(acumbon), sumdisc, isBonus, paycash, paycard, paycert, paybonus, number_card,
                            rrn, false)
               != 0) {
        // Refused plainly (before its closing, or the register answered
        // with an error code): nothing was registered, and a retry may take
        // the number again.
        if (print.refusedPlainly() && pending::writeBytes(pendingPath, before, nullptr)
            && pending::writeBytes(issuedPath, issuedBefore, nullptr)) {
            ZUV_LOG(log, QLogger::LOG_WARNING,
                    QStringLiteral("Чек №%1 (сума %2) відхилено РРО: нічого не зареєстровано, номер %1 буде взято "
                                   "повторно.")
                        .arg(number).arg(paysum));
            return UINT_MAX;
        }
        // A reply lost or late may follow a registered document: named, and
        // its number given to no other receipt, whatever its content.
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Чек №%1 (сума %2) не підтверджено РРО і не записано в журнал каси; "
                               "якщо РРО його зареєстрував, його немає в журналі. Номер %1 більше не "
                               "використовується.")
                    .arg(number).arg(paysum));
        if (!pendingPath.isEmpty()) {
            ahead.state = PendingChek::Reserved;
            pending::write(pendingPath, ahead, nullptr);
        }
        return UINT_MAX;
    }
    // Printed: from here on the file journals it, whatever stops the till;
    // before any write to the server.
    ahead.state = PendingChek::Printed;
    if (!pendingPath.isEmpty() && !pending::write(pendingPath, ahead, &fileError))
        ZUV_LOG(log, QLogger::LOG_WARNING, QStringLiteral("Не вдалося записати ") + pendingPath + ": " + fileError);
    // A card sale that spends no bonus has nothing to write off there. The
    // write-off is keyed by the shop of the sale (the till may be moved
    // before the upload); without a shop the bonus stays the upload's.
    if (owed && shop != 0) {
        BonusOff w;
        w.shop = shop;
        w.kass = kass;
        w.number = number;
        w.card = idcln;
        w.bonus = paybonus;
        w.when = when;
        if (bonusOnServer(log, settings, receiver, w)) {
            // The journal owes nothing now; the write-ahead file may go on
            // owing: the server's row keeps the upload from writing it off again.
            ahead.records[size_t(clientPosition)].value[CH_COUNT] = 0;
            doc.add(QStringLiteral("UPDATE fcheks SET count=0 WHERE id_chek=? AND id_position=?"),
                    {qint64(number), qint64(clientPosition)});
            // Failing here, the receipt is journalled again from its values
            // (which owe nothing now).
            if (!doc.run(doc.statements().size() - 1))
                localTx.rollback();
        }
    }
    traceStep(QStringLiteral("commit:local"));
    // A COMMIT sent again on a new session after the old one was lost
    // answers success for nothing: the file goes only once the journal holds
    // the receipt.
    if ((localTx.commit() && (pendingPath.isEmpty() || journalled(local, ahead) == 1))
        || saveAfterPrint(log, local, ahead)) {
        // The journal now holds a higher number than any receipt kept back.
        if (!reservePath.isEmpty())
            QFile::remove(reservePath);
        return number;
    }
    // Still away: the file keeps the receipt for the next sale, the worker's
    // next cycle or the next start; the log keeps it too.
    const QString what = tr("Чек №%1").arg(number);
    logStatements(log, what, pending::statements(ahead));
    const bool kept = !pendingPath.isEmpty() && pending::write(pendingPath, ahead, &fileError);
    ZUV_LOG(log, QLogger::LOG_CRITICAL,
            QStringLiteral("Чек №%1 (сума %2) надруковано, але не записано в журнал каси; %3")
                .arg(number).arg(paysum)
                .arg(kept ? QStringLiteral("його буде записано з файлу ") + pendingPath
                          : QStringLiteral("файл чека не записано: ") + fileError));
    ZUV_POST(receiver, MSG_CRITICAL,
             kept ? what + tr(" надруковано, але ще не записано в журнал каси: база даних каси не відповідає.\n"
                              "Його збережено і буде записано автоматично, щойно база відповість.")
                  : what + tr(" надруковано, але не записано в журнал каси!\n"
                              "Його дані збережено в журналі програми. Повідомте підтримку!"));
    return 0;
}

bool QSyncBase::checkUnfinishedChek(QLogger *log, const QSqlDatabase &local, const qsetting *settings,
                                    QObject *receiver)
{
    // A receipt being written right now is its writer's own business.
    if (!pending::mutex().tryLock())
        return true;
    const bool ok = highestIssued(log, local, pending::path(settings), settings->idkass(), receiver, true) != 0;
    pending::mutex().unlock();
    return ok;
}

unsigned int QSyncBase::getLastChek(QLogger *log, const QSqlDatabase &db, QObject *receiver, unsigned int documents)
{
    // The service window's documents take their number as a sale does, and
    // none of the numbers left to the Z reports.
    const PendingLock pendingLock(log, receiver);
    if (!pendingLock.held())
        return 0;
    const unsigned int last = highestIssued(log, db, pending::tillPath(), pending::tillKass(), receiver, false);
    return nextNumber(log, receiver, last, documents) != 0 ? last : 0u;
}

// ---------------------------------------------------------------- cash operations

unsigned int QSyncBase::cashio(QLogger *log, bool in, QString text, int operation, unsigned int amount,
                               unsigned int idInvoice, unsigned int idUser, qsetting *settings, QSqlDatabase &local,
                               QPrint &print, QObject *receiver)
{
    if (amount == 0)
        return 0;
    const PendingLock pendingLock(log, receiver);
    if (!pendingLock.held())
        return 0;
    reconnect(local);
    const unsigned int last = highestIssued(log, local, pending::path(settings), settings->idkass(), receiver, false);
    const int shift = isZOpen(log, local, receiver);
    const QDateTime moment = QDateTime::currentDateTime();
    if (last == 0 || shift <= 0)
        return 0;
    const unsigned int number = nextNumber(log, receiver, last);
    if (number == 0)
        return 0;
    const QString when = moment.toString(kTimeFormat);
    const unsigned int kass = settings->idkass();
    QString shop, group;
    if (!tillShop(log, local, kass, shop, group, receiver))
        return 0;
    const bool accept = in && operation == 0;

    // kind, count, summa of the record by operation
    int kind = TC_CASH_IN;
    qint64 count = operation;
    qint64 summa = amount;
    if (accept) {
        count = 0;
    } else if (!in) {
        kind = operation == 0 ? TC_TRANSFER : TC_CASH_OUT;
        if (operation == 0) {
            count = amount; // a hand-over: amount in count, destination cash desk 0 in summa
            summa = 0;
        }
    }
    Document doc(log, local, receiver);
    // The document's shop is written with it (CH_SHOP), for the upload.
    doc.add(insertHead(TillJournal, {CH_ITEM, CH_POSITION, CH_TIME, CH_ZVIT, CH_CHEK, CH_USER, CH_PRICE, CH_TYPE,
                                     CH_NAME, CH_COUNT, CH_SUMMA, CH_ACTION, CH_SEND, CH_SHOP})
                + QStringLiteral("(0,0,%1,%2,%3,%4,%5,%6,?,%7,%8,%9,%10,%5)")
                      .arg(when).arg(shift).arg(number).arg(idUser).arg(shop).arg(kind).arg(count).arg(summa)
                .arg(accept ? idInvoice : 0u).arg(accept ? 1 : 0),
            {columnText(text, 200)});
    // The shift's figures, as the record adds to them.
    qint64 record[CH_END] = {};
    record[CH_TYPE] = kind;
    record[CH_COUNT] = count;
    record[CH_SUMMA] = summa;
    ZvitFigures figures;
    figures.add(record);
    QVariantList figureBinds;
    doc.add(figures.update(&figureBinds, unsigned(shift)), figureBinds);

    QDbTransaction localTx(local, doc.reporter());
    if (!localTx.begin())
        return 0;
    GlobalLink link(QStringLiteral("CASHIO"));
    std::optional<QDbTransaction> globalTx;
    if (accept) {
        if (!link.open(log, settings, receiver)) {
            ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(doc.statements().front().text, QString()));
            return 0;
        }
        globalTx.emplace(link.db, doc.reporter());
        if (!globalTx->begin())
            return 0;
        // Only an open cash invoice of the office addressed to this cash desk.
        QSqlQuery g(link.db);
        const QString close = QStringLiteral("UPDATE invoice SET id_user_to=%1,cash_accept=%2,data_time_close=%3 "
                                             "WHERE id=%4 AND id_shop_to=%5 AND id_kass_to=%6 AND is_cash_goods=1 "
                                             "AND data_time_close=0")
                                  .arg(idUser).arg(amount).arg(when).arg(idInvoice).arg(shop).arg(kass);
        if (!SqlRun::run(g, close, receiver, log))
            return 0;
        if (g.numRowsAffected() != 1) {
            const QString why = tr("Накладну №%1 не прийнято: її немає, вона вже закрита або адресована не цій касі.")
                                    .arg(idInvoice);
            ZUV_LOG(log, QLogger::LOG_WARNING, why);
            ZUV_POST(receiver, MSG_CRITICAL, why);
            return 0;
        }
        const SqlStatement record{
            insertHead(ChainJournal, {CH_POSITION, CH_TYPE, CH_ITEM, CH_COUNT, CH_PRICE, CH_SHOP, CH_KASS, CH_ZVIT,
                                      CH_CHEK, CH_USER, CH_SUMMA, CH_ACTION, CH_TIME, CH_NAME})
                + QStringLiteral("(0,%1,0,0,%2,%2,%3,%4,%5,%6,%7,%8,%9,?)")
                      .arg(kindText(TC_CASH_IN))
                      .arg(shop).arg(kass).arg(shift).arg(number).arg(idUser).arg(amount).arg(idInvoice).arg(when),
            {columnText(text, 200)}};
        if (!SqlRun::run(g, record, receiver, log))
            return 0;
    }
    if (!doc.run())
        return 0;
    // The document's number is kept as issued before the register gets it,
    // in two places until the journal holds it: the record of issued
    // numbers, and the receipt file as a mark of the number alone (a sale's
    // reserved number is kept the same way).
    const QString markPath = pending::path(settings);
    PendingChek mark;
    mark.state = PendingChek::Reserved;
    mark.number = number;
    mark.till = kass;
    mark.shop = shop.toUInt();
    mark.when = when;
    mark.markSum = amount;
    QString issuedError;
    int issuedErrno = 0;
    if (!pending::raiseIssued(pending::issuedPath(markPath), number, &issuedError, &issuedErrno)
        || (!markPath.isEmpty() && !pending::write(markPath, mark, &issuedError, &issuedErrno))) {
        ZUV_LOG(log, QLogger::LOG_CRITICAL,
                QStringLiteral("Касовий документ не проведено: не вдалося зберегти його номер перед друком: ")
                    + issuedError);
        ZUV_POST(receiver, MSG_CRITICAL,
                 tr("Документ не проведено: не вдалося зберегти його номер перед друком.\n%1").arg(issuedError)
                     + (pending::noSpace(issuedErrno) ? tr("\nПеревірте вільне місце на диску каси.") : QString()));
        return 0;
    }
    traceStep(QStringLiteral("print"));
    if (!print.cashio(number, int(amount), in, text, moment, false))
        return 0;
    // The server's side first: a local record marked sent must stand there.
    if (globalTx) {
        traceStep(QStringLiteral("commit:global"));
        if (!globalTx->commit())
            return 0;
        globalTx.reset();
    }
    traceStep(QStringLiteral("commit:local"));
    // A COMMIT that answers success for nothing (its session lost) leaves
    // the document out of the journal: only the table says, and the mark
    // goes only once the journal holds it.
    if (!(localTx.commit() && (markPath.isEmpty() || journalled(local, mark) == 1))
        && !doc.keepPrinted(tr("Касовий документ №%1").arg(number), number))
        return 0;
    if (!markPath.isEmpty())
        QFile::remove(markPath);
    return number;
}

// ---------------------------------------------------------------- shifts

unsigned int QSyncBase::setZOpen(QLogger *log, const QSqlDatabase &local, int day, int idUser, QObject *receiver)
{
    const int open = isZOpen(log, local, receiver);
    if (open < 0)
        return UINT_MAX;
    if (open > 0)
        return unsigned(open);
    QSqlQuery q(local);
    auto failed = [&](const QString &statement) {
        SqlRun::report(statement, q, receiver);
        return UINT_MAX;
    };
    const QString rates = QStringLiteral("SELECT pdv_proc,dod_proc FROM ftax ORDER BY id");
    if (!q.exec(rates))
        return failed(rates);
    QStringList values;
    while (values.size() < 10 && q.next()) {
        for (int i = 0; i < 2; ++i)
            // A group without a rate keeps none (an empty value broke the INSERT).
            values << (q.value(i).isNull() ? QStringLiteral("NULL") : QString::number(q.value(i).toUInt()));
    }
    if (values.size() < 10) {
        ZUV_POST(receiver, MSG_CRITICAL, tr("Помилка бази:\nКількість податкових груп не може бути менше 5-ти."));
        return UINT_MAX;
    }
    const QString maxId = QStringLiteral("SELECT MAX(id_zzvit) FROM fz_zvit");
    if (!q.exec(maxId))
        return failed(maxId);
    const unsigned int id = (q.next() ? q.value(0).toUInt() : 0u) + 1;
    static const char *const names[] = {"PDV_A", "DOD_A", "PDV_B", "DOD_B", "PDV_V",
                                        "DOD_V", "PDV_G", "DOD_G", "PDV_D", "DOD_D"};
    QString insert = QStringLiteral("INSERT INTO fz_zvit SET data_time=0,id_period=0,day=%1,id_user=%2,id_zzvit=%3")
                         .arg(day).arg(idUser).arg(id);
    // Numbers (or NULL) converted above, and column names from the fixed list.
    for (int i = 0; i < 10; ++i)
        insert += QLatin1Char(',') + QLatin1String(names[i]) + QLatin1Char('=') + values[i];
    if (!q.exec(insert)) {
        ZUV_POST(receiver, MSG_CRITICAL,
                 tr("Помилка відкриття зміни!") + "\n"
                     + SqlRun::errorText(SqlRun::Form::TitledBox, insert, q.lastError()));
        return UINT_MAX;
    }
    return id;
}

unsigned int QSyncBase::setZOpen(QLogger *log, qsetting *settings, int day, int idUser, QObject *receiver)
{
    const QString name = QStringLiteral("setZOpen");
    unsigned int result = 0;
    {
        QSqlDatabase db;
        if (connectLocalBD(log, db, name, settings, receiver)) {
            const int open = isZOpen(log, db, receiver);
            result = open < 0 ? UINT_MAX : open > 0 ? unsigned(open) : setZOpen(log, db, day, idUser, receiver);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

unsigned int QSyncBase::closZZvit(QLogger *log, const QSqlDatabase &local, QLoadedUser *user, QPrint &print,
                                  QObject *receiver)
{
    const int shift = isZOpen(log, local, receiver);
    if (shift == 0)
        return 0;
    if (shift < 0)
        return UINT_MAX;
    const QDateTime moment = QDateTime::currentDateTime();
    const QString when = moment.toString(kTimeFormat);
    const PendingLock pendingLock(log, receiver);
    if (!pendingLock.held())
        return UINT_MAX;
    const unsigned int number =
        zNumber(log, receiver, highestIssued(log, local, pending::tillPath(), pending::tillKass(), receiver, false));
    if (number == 0)
        return UINT_MAX;
    Document doc(log, local, receiver);
    // Net turnover computed signed: a discount above the turnover must not
    // stop the shift from closing.
    doc.add(insertHead(TillJournal,
                       {CH_ZVIT, CH_CHEK, CH_USER, CH_POSITION, CH_TYPE, CH_SEND, CH_SUMMA, CH_TIME, CH_SHOP})
            + QStringLiteral("(%1,%2,%3,0,%5,0,(SELECT CAST(Oborot_A AS SIGNED)+CAST(Oborot_B AS SIGNED)"
                             "+CAST(Oborot_V AS SIGNED)+CAST(Oborot_G AS SIGNED)+CAST(Oborot_D AS SIGNED)"
                             "-CAST(summ_diskount AS SIGNED) FROM fz_zvit WHERE id_zzvit=%1),%4,%6)")
                  .arg(shift).arg(number).arg(user ? user->idUser : 0).arg(when).arg(kindText(TC_ZREPORT))
                  .arg(tillShopNow(pending::tillKass())));
    doc.add(QStringLiteral("UPDATE fz_zvit SET data_time=%1 WHERE id_zzvit=%2").arg(when).arg(shift));
    QDbTransaction tx(local, doc.reporter());
    if (!tx.begin() || !doc.run())
        return UINT_MAX;
    traceStep(QStringLiteral("print"));
    if (print.printZReport(local, unsigned(shift), moment, false) != 0)
        return UINT_MAX;
    traceStep(QStringLiteral("commit:local"));
    if (tx.commit())
        return unsigned(shift);
    // The report is printed (on a register the fiscal day is closed): the
    // shift must not stay open for a second Z report.
    return doc.keepPrinted(tr("Z-звіт зміни №%1").arg(shift), number) ? unsigned(shift) : UINT_MAX;
}
