// Price-list import: a supplier's CSV list sets the base prices of the goods
// it names by barcode and creates the goods it does not find.
#include "pricecsv.h"
#include "fixedpoint.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTextCodec>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "dbcolumns.h"
#include "permissions.h"
#include "qdbtransaction.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qtab.h"
#include "qupdatebd.h"

namespace {

// Rows per multi-row statement: far below any server's packet size (a name
// is at most 200 characters).
const int kChunk = 500;
// New goods named in the summary of the barcodes not found.
const int kNamed = 10;

QString atLine(int line)
{
    return " " + QTab::tr("(рядок %1)").arg(line);
}

QString controlText(const PriceCsv::Line &l, const QString &where)
{
    return QTab::tr("Керівний символ 0x%1 у %2, рядок пропущено:")
        .arg(QString::number(l.control, 16).rightJustified(2, QLatin1Char('0')).toUpper(), where);
}

struct NewGoods {
    QString name;
    QString barcode;
    qint64 price;
    int line;
};

QString chunkText(const QString &head, const QString &row, const QString &tail, int n)
{
    QStringList rows;
    for (int i = 0; i < n; ++i)
        rows << QString(row).replace(QLatin1String("%1"), QString::number(i));
    return head + rows.join(',') + tail;
}

// One statement per chunk of rows: head + "(row),(row)..." + tail, each row
// with its number in the chunk for %1, prepared once for the full chunks and
// once more for a shorter last one. Run in a loop: direct, not through SqlRun;
// a failure ends the transaction's attempt.
class Chunked
{
public:
    Chunked(QSqlDatabase &db, QDbTransaction &tx, const QString &head, const QString &row, const QString &tail = {})
        : m_q(db), m_tx(tx), m_head(head), m_row(row), m_tail(tail)
    {
        m_q.setForwardOnly(true);
    }
    // Ready for n rows' values to be bound in order.
    bool prepare(int n)
    {
        if (n == m_rows)
            return true;
        m_sql = chunkText(m_head, m_row, m_tail, n);
        m_rows = n;
        return m_q.prepare(m_sql) || fail();
    }
    QSqlQuery &query() { return m_q; }
    bool exec() { return m_q.exec() || fail(); }

private:
    bool fail()
    {
        m_tx.setFailed(m_sql, m_q.lastError());
        m_rows = -1;
        return false;
    }

    QSqlQuery m_q;
    QDbTransaction &m_tx;
    QString m_head, m_row, m_tail, m_sql;
    int m_rows = -1;
};

// The most one statement carries as a bound JSON text: below the 1 MB
// packet even the oldest servers allow, so a supplier's list of 50,000
// prices goes in one statement each way (an entry of a barcode is 16
// bytes, one of an id and a price at most 24). Every statement is a round
// trip and a JSON text parsed and joined once more: fewer are faster.
// Batches of bound rows cost the server as much and the client more.
// Any other size below the packet stores and tells the same: no list tells
// this one apart.
const int kJsonBytes = 900 * 1024;

// count entries as JSON arrays of at most kJsonBytes, in order: entry(i,
// json) appends element i, send(json, from, n) runs one array of n entries
// from index from; false as soon as one send fails.
bool inJsonChunks(int count, const std::function<void(int, QString &)> &entry,
                  const std::function<bool(const QString &, int, int)> &send)
{
    QString json;
    // A hint only: the text grows as it must, whatever the figure.
    json.reserve(qMin(count * 16, kJsonBytes) + 32);
    int from = 0;
    for (int i = 0; i < count; ++i) {
        json += json.isEmpty() ? QLatin1Char('[') : QLatin1Char(',');
        entry(i, json);
        // ">" instead would only add one entry (<= 24 bytes) to a chunk, far below the packet.
        if (json.size() >= kJsonBytes || i == count - 1) {
            json += QLatin1Char(']');
            if (!send(json, from, i + 1 - from))
                return false;
            json.clear();
            from = i + 1;
        }
    }
    return true;
}

// The goods item behind a listed barcode; id -1: the catalogue lacks it.
struct Stored {
    qint64 id = -1;
    qint64 price = 0;
};

// The goods behind the list's barcodes, (*stored)[i] for codes[i] (checked
// digits), read under lock inside the import's transaction: what is judged
// unchanged stays so until the COMMIT. The barcodes go as bound JSON arrays
// and the server answers the position of each one it knows: no helper table
// to fill, and only known barcodes come back. Digits as latin1 compare under
// dk_shc's own collation, whichever Unicode one it has. A failed statement
// ends the attempt (tx); a price that cannot be read is told in words
// (*unread).
bool matchCodes(QDbTransaction &tx, QSqlDatabase &db, const QStringList &codes, QVector<Stored> *stored,
                QString *unread)
{
    const QString sql = "SELECT j.n, d.id_goods, g.price FROM JSON_TABLE(?, '$[*]' COLUMNS(n FOR ORDINALITY, "
                        "code CHAR(13) CHARACTER SET latin1 PATH '$')) j "
                        "JOIN dk_shc d ON d.shtrihcod=j.code JOIN goods g ON g.id=d.id_goods FOR UPDATE";
    stored->fill(Stored(), codes.size());
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const auto entry = [&codes](int i, QString &json) { json += QLatin1Char('"') + codes[i] + QLatin1Char('"'); };
    return inJsonChunks(codes.size(), entry, [&](const QString &json, int from, int n) {
        // Prepared: the rows come in the server's binary form.
        if (!SqlRun::execPrepared(q, {sql, {json}})) {
            tx.setFailed(sql, q.lastError());
            return false;
        }
        while (q.next()) {
            const int at = from + q.value(0).toInt() - 1;
            Stored s;
            if (!Fixed::serverUnits(q.value(1), 0, Fixed::Extra::Refuse, &s.id)
                || !Fixed::serverUnits(q.value(2), 0, Fixed::Extra::Refuse, &s.price)) {
                // a stored price that cannot be read is never compared as 0
                *unread = SqlRun::errorText(sql, QStringLiteral("Ціну не вдалося прочитати: \"%1\", \"%2\".")
                                                     .arg(q.value(1).toString(), q.value(2).toString()));
                return false;
            }
            // The server answers only positions it was sent: a bound past
            // them (from + n + 1) holds all the same.
            if (at >= from && at < from + n)
                (*stored)[at] = s;
        }
        q.finish();
        return true;
    });
}

// Each listed goods item's new price by its id: the server finds the rows
// by primary key.
bool updatePrices(QDbTransaction &tx, const QVector<QPair<qint64, qint64>> &prices)
{
    const QString sql = "UPDATE goods g JOIN JSON_TABLE(?, '$[*]' COLUMNS(id INT UNSIGNED PATH '$[0]', "
                        "price INT UNSIGNED PATH '$[1]')) j ON g.id=j.id SET g.price=j.price";
    const auto entry = [&prices](int i, QString &json) {
        char text[48];
        const int n = std::snprintf(text, sizeof text, "[%lld,%lld]", static_cast<long long>(prices[i].first),
                                    static_cast<long long>(prices[i].second));
        json += QLatin1String(text, n);
    };
    return inJsonChunks(prices.size(), entry,
                        [&](const QString &json, int, int) { return tx.run(SqlStatement{sql, {json}}); });
}

// All new goods and their barcodes. A chunk of goods is one INSERT that
// answers the ids it made, in the order of its rows, and their barcodes
// follow in one more. The client library answers no rows to a prepared
// INSERT ... RETURNING, so each chunk's values are bound into session
// variables first and the INSERT names only those.
bool writeNewGoods(QDbTransaction &tx, QSqlDatabase &db, const QVector<NewGoods> &items, QString *short_)
{
    Chunked values(db, tx, "SET ", "@zuv_p%1=?,@zuv_n%1=?");
    Chunked codes(db, tx, "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES ", "(?,?)");
    QSqlQuery goods(db);
    goods.setForwardOnly(true);
    QString insert;
    int used = 0; // session variables set
    QVector<QVariant> ids;
    ids.reserve(kChunk);
    bool ok = true;
    for (int from = 0; ok && from < items.size(); from += kChunk) {
        const int n = qMin(kChunk, items.size() - from);
        ok = values.prepare(n) && codes.prepare(n);
        if (!ok)
            break;
        for (int i = from; i < from + n; ++i) {
            values.query().addBindValue(items[i].price);
            values.query().addBindValue(items[i].name);
        }
        used = qMax(used, n);
        ok = values.exec();
        if (!ok)
            break;
        if (from == 0 || n != kChunk)
            insert = chunkText("INSERT INTO goods(type,group_g,tax,block,price,name) VALUES ",
                               "(1,1,5,0,@zuv_p%1,@zuv_n%1)", " RETURNING id", n);
        ok = tx.exec(goods, SqlStatement{insert, {}});
        if (!ok)
            break;
        ids.clear();
        while (goods.next())
            ids << goods.value(0);
        goods.finish();
        if (ids.size() != n) {
            *short_ = QTab::tr("Сервер повернув %1 номерів нових товарів замість %2.").arg(ids.size()).arg(n);
            ok = false;
            break;
        }
        for (int i = 0; i < n; ++i) {
            codes.query().addBindValue(ids[i]);
            codes.query().addBindValue(items[from + i].barcode);
        }
        ok = codes.exec();
    }
    // The names leave the session with the import (a lost session took them).
    if (used > 0)
        SqlRun::exec(goods, chunkText("SET ", "@zuv_p%1=NULL,@zuv_n%1=NULL", QString(), used));
    return ok;
}

// One message for the barcodes the catalogue lacks, however many: their
// count and the first ones in file order (items is in reverse file order).
QString notFoundSummary(const QVector<NewGoods> &items)
{
    QString text = QTab::tr("Товарів не знайдено: %1").arg(items.size());
    for (int i = items.size() - 1; i >= 0 && i >= items.size() - kNamed; --i)
        text += "\n" + items[i].name + " " + items[i].barcode + atLine(items[i].line);
    if (items.size() > kNamed)
        text += "\n" + QTab::tr("… та ще %1").arg(items.size() - kNamed);
    return text;
}

// A name cut to at most max characters as the server counts them (code
// points), never inside a surrogate pair.
QString cutName(const QString &name, int max)
{
    const QVector<uint> points = name.toUcs4();
    if (points.size() <= max)
        return name;
    return QString::fromUcs4(points.constData(), max);
}

// What a list does to the catalogue as the import's transaction reads it:
// the prices to set (by id), the goods to make (in reverse file order), the
// counts and the warnings, told once the write is over.
struct Plan {
    PriceCsv::Counts counts;
    QVector<QPair<qint64, qint64>> prices;
    QVector<NewGoods> added;
    QStringList warnings;
};

Plan plan(const QVector<PriceCsv::Line> &lines, const QVector<int> &lineNo, const QVector<int> &codeOf,
          const QVector<Stored> &stored, const std::function<int()> &maxName)
{
    using PriceCsv::Verdict;
    Plan p;
    PriceCsv::Counts &c = p.counts;
    // From the last record to the first: the record nearest the end wins.
    QHash<qint64, int> pricedAt; // goods id -> the line nearer the end that sets its price
    QHash<QString, int> lastAt; // barcode -> the line nearest the end that lists it
    for (int r = lines.size() - 1; r >= 0; --r) {
        const int line = lineNo[r];
        const PriceCsv::Line &l = lines[r];
        switch (l.verdict) {
        case Verdict::BadColumns:
            ++c.badColumns;
            p.warnings << QTab::tr("Невірна кількість колонок") + atLine(line);
            continue;
        case Verdict::BadName:
            ++c.badNames;
            p.warnings << controlText(l, QTab::tr("назві")) + " " + PriceCsv::visible(l.name) + atLine(line);
            continue;
        case Verdict::BadBarcode:
            ++c.badBarcodes;
            p.warnings << (l.control >= 0 ? controlText(l, QTab::tr("штрихкоді"))
                                  : l.lengthOk ? QTab::tr("Штрихкод має містити лише цифри")
                                               : QTab::tr("Штрихкод <> 13 та <> 8"))
                              + " " + l.name + " " + PriceCsv::visible(l.rawBarcode) + atLine(line);
            continue;
        default:
            break;
        }
        if (l.checkDigitFixed)
            p.warnings << QTab::tr("Помилка контрольної суми в штрихкоді") + " " + l.name + " " + l.rawBarcode
                              + atLine(line);
        if (l.verdict == Verdict::BadPrice) {
            ++c.zeroPrices;
            p.warnings << (l.control >= 0 ? controlText(l, QTab::tr("ціні")) : QTab::tr("Невірна ціна")) + " "
                              + l.name + " " + PriceCsv::visible(l.priceText) + atLine(line);
            continue;
        }
        if (l.verdict == Verdict::ZeroPrice) {
            ++c.zeroPrices;
            continue;
        }
        // A barcode repeated: the line nearest the end sets its price or
        // makes its goods item, the others are named.
        const auto last = lastAt.constFind(l.barcode);
        if (last != lastAt.constEnd()) {
            p.warnings << QTab::tr("Штрихкод %1 повторюється: рядок %2 пропущено, діє рядок %3")
                              .arg(l.barcode)
                              .arg(line)
                              .arg(*last);
            continue;
        }
        lastAt.insert(l.barcode, line);
        const Stored &found = stored[codeOf[r]];
        if (found.id >= 0) {
            // Two barcodes of one goods item: the line nearest the end wins,
            // and one that gave it another price is named; a price it leaves
            // as it is goes to the server for nothing.
            const auto set = pricedAt.constFind(found.id);
            if (set == pricedAt.constEnd()) {
                pricedAt.insert(found.id, r);
                if (found.price != l.price)
                    p.prices << qMakePair(found.id, l.price);
            } else if (lines[*set].price != l.price) {
                p.warnings << QTab::tr("Товар №%1 має у списку дві ціни: рядок %2 (штрихкод %3) пропущено, діє "
                                       "рядок %4 (штрихкод %5)")
                                  .arg(found.id)
                                  .arg(line)
                                  .arg(l.barcode)
                                  .arg(lineNo[*set])
                                  .arg(lines[*set].barcode);
            }
            continue;
        }
        QString name = PriceCsv::storedName(l.name);
        // One long name must not cost the other new goods their insert.
        const int max = maxName();
        const QString cut = cutName(name, max);
        if (cut.size() != name.size()) {
            p.warnings << QTab::tr("Назву скорочено до %1 символів:").arg(max) + " " + cut + atLine(line);
            name = cut;
        }
        p.added << NewGoods{name, l.barcode, l.price, line};
    }
    if (!p.added.isEmpty())
        p.warnings << notFoundSummary(p.added);
    // In the order of the primary key: in the list's order the server's
    // UPDATE costs it more (and stores the same).
    std::sort(p.prices.begin(), p.prices.end());
    // What the list changes, each goods item once.
    c.updated = unsigned(p.prices.size());
    c.added = unsigned(p.added.size());
    return p;
}

// A list another writer beat to its goods is read and written again this
// many times in all before the clerk is asked to import it once more.
const int kAttempts = 3;

} // namespace

namespace PriceCsv {

Counts importData(QSqlDatabase &db, QObject *receiver, const QByteArray &data, QTextCodec *codec, char sep, char ent,
                  QWidget *wd, const std::function<void(const char *)> &step)
{
    Counts c;
    const Encoding encoding = checkEncoding(data, codec);
    if (!encoding.refusal.isEmpty()) {
        ZUV_POST(receiver, MSG_CRITICAL, encoding.refusal);
        c.refused = true;
        return c;
    }
    // Neither reading stored unseen: the user saw both and confirmed.
    if (!encoding.question.isEmpty()
        && QMessageBox::question(wd, QTab::tr("Кодування файлу"), encoding.question,
                                 QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes) {
        c.refused = true;
        return c;
    }
    QVector<Line> lines;
    QVector<int> lineNo;
    // Grown one by one, a long list's lines would be copied again and again.
    // At most one line per 16 bytes is reserved: a file of empty lines
    // takes no room beyond its size.
    const int expected = qMin(data.count(ent), data.size() / 16) + 1;
    lines.reserve(expected);
    lineNo.reserve(expected);
    forEachRecord(data, sep, ent, [&](Record &record) {
        Line l = check(record, codec);
        // Texts no message of this line will show.
        if (l.verdict != Verdict::BadBarcode && !l.checkDigitFixed)
            l.rawBarcode = QString();
        if (l.verdict != Verdict::BadPrice)
            l.priceText = QString();
        lines << std::move(l);
        lineNo << record.line;
    });
    // The distinct barcodes of the checked lines and each line's among them,
    // in the order of the server's index: in a list's own order its lookups
    // cost the server a fifth more.
    QStringList codes;
    QVector<int> codeOf(lines.size(), -1);
    {
        QVector<int> checked; // lines by barcode
        checked.reserve(lines.size()); // a hint only
        for (int r = 0; r < lines.size(); ++r)
            if (lines[r].verdict == Verdict::Ok)
                checked << r;
        std::sort(checked.begin(), checked.end(),
                  [&lines](int a, int b) { return lines[a].barcode < lines[b].barcode; });
        for (const int r : checked) {
            if (codes.isEmpty() || codes.last() != lines[r].barcode)
                codes << lines[r].barcode;
            codeOf[r] = codes.size() - 1;
        }
    }
    int maxName = -1; // goods.name's width, read with the first new item
    const auto width = [&] {
        if (maxName < 0)
            maxName = columnMaxChars(&db, receiver, QStringLiteral("goods"), QStringLiteral("name"));
        return maxName;
    };
    const auto at = [&step](const char *name) {
        if (step)
            step(name);
        return true;
    };
    if (codes.isEmpty()) {
        // Nothing to look up or write: only the lines' own faults to tell.
        const Plan p = plan(lines, lineNo, codeOf, {}, width);
        for (const QString &w : p.warnings)
            ZUV_POST(receiver, MSG_WARNING, w);
        return p.counts;
    }

    // One transaction for the whole list: its first act stamps the goods'
    // row of the change table, a row every import writes, so that imports
    // queue there (on a cluster the later one's certification fails and it
    // runs again); the barcodes are then read under lock, and what is judged
    // unchanged stays so until the prices and the new goods are committed
    // with it.
    const auto report = SqlRun::reporter(receiver, ZUV_PLACE);
    for (int attempt = 1;; ++attempt) {
        const bool final = attempt == kAttempts;
        // A conflict that will run again is no news for the clerk.
        QDbTransaction tx(db, [&](const QString &statement, const QSqlQuery &failed) {
            if (final || !QDbTransaction::isRetryable(failed.lastError()))
                report(statement, failed);
        });
        tx.setStepHook(step);
        QVector<Stored> stored;
        QString words; // a failure of the write in the import's own words
        Plan p;
        const bool opened = tx.begin() && tx.markOwn();
        const bool written = opened && tx.run(QUpdateBD::stampStatement(QStringLiteral("goods"), true)) && at("stamped")
                             && matchCodes(tx, db, codes, &stored, &words) && at("matched")
                             && (p = plan(lines, lineNo, codeOf, stored, width), updatePrices(tx, p.prices))
                             && at("priced") && writeNewGoods(tx, db, p.added, &words) && at("added");
        QDbTransaction::Settled settled = QDbTransaction::Settled::Absent;
        if (written)
            // A list that changes nothing leaves the stamp as it was.
            settled = p.prices.isEmpty() && p.added.isEmpty() && tx.rollback() ? QDbTransaction::Settled::Committed
                                                                               : tx.commitOrSettle({});
        else
            tx.rollback();
        const bool conflict = settled == QDbTransaction::Settled::Absent && QDbTransaction::isRetryable(tx.error());
        if (conflict && !final)
            continue;
        // The lines' own faults are told once their list was read.
        for (const QString &w : p.warnings)
            ZUV_POST(receiver, MSG_WARNING, w);
        c = p.counts;
        if (settled == QDbTransaction::Settled::Committed)
            return c;
        // The summary tells only what the server holds.
        c.updated = c.added = 0;
        c.unsettled = settled == QDbTransaction::Settled::Unknown;
        if (c.unsettled)
            return c; // told by the transaction, with what to look at
        const QString nothing =
            conflict ? QTab::tr("Ці товари саме змінював інший запис (можливо, імпорт іншого прайс-листа), тож нічого "
                                "з цього списку не записано. Імпортуйте його ще раз.")
                     : QTab::tr("Нічого з цього списку не записано: ні цін, ні нових товарів.");
        // A failure of the import's own statements is told here, the
        // transaction's own ones by it.
        ZUV_POST(receiver, MSG_CRITICAL,
                 opened && !written
                     ? (words.isEmpty() ? SqlRun::errorText(tx.statement(), tx.error()) : words) + " " + nothing
                     : nothing);
        return c;
    }
}

} // namespace PriceCsv

bool QTab::import_csv(QString code, QString path_file_name)
{
    return import_csv(m_db, m_receiver, this, m_user, code, path_file_name);
}

bool QTab::import_csv(QSqlDatabase *db, QObject *object, QWidget *wd, const QLoadedUser *user, QString code,
                      QString path_file_name, QChar sep, QChar ent)
{
    ZUV_POST(object, MSG_DEBUG, "QTab::import_csv" + path_file_name);
    if (path_file_name.isEmpty() || !writeAllowed(user, PERM_TAB_GOODS, object))
        return false;
    const QStringList text{tr("Перевірте чи відповідає файл наступним вимогам."),
                           tr("Файл повинен бути формату") + " *.csv " + tr("з символом розділення колонок ") + sep,
                           tr("Повинен складатися з 3-ох колонок:"),
                           tr("1-ша Назва товару, 2-га штрихкод EAN13 товару, 3-тя ціна товару в грн в цифровому форматі"),
                           tr("Дані повинні починатись з першого рядка, без заголовка таблиці."),
                           tr("Продовжити імпорт?")};
    if (QMessageBox::question(wd, tr("Продовжити?"), text.join("\n"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    // Read only: opening for writing created a missing file and refused a
    // list on a read-only share, and the import never writes the file.
    QFile file(path_file_name);
    if (!file.open(QIODevice::ReadOnly)) {
        ZUV_POST(object, MSG_CRITICAL, file.errorString());
        return false;
    }
    const QByteArray data = file.readAll();
    file.close();

    QSqlDatabase none;
    QSqlDatabase &conn = db ? *db : none;
    QTextCodec *codec = code.isEmpty() ? nullptr : QTextCodec::codecForName("Windows-1251");
    const PriceCsv::Counts c =
        PriceCsv::importData(conn, object, data, codec, sep.toLatin1(), ent.toLatin1(), wd);
    if (c.refused)
        return false;
    // The import stamped goods with its write: every instance's goods list,
    // this one's too, reads the stored prices again.
    const bool stored = c.updated > 0 || c.added > 0;
    // Whether the list went in is not known yet: no count of it is told.
    if (!c.unsettled) {
        ZUV_POST(object, MSG_INFO, tr("Товарів оновлено: ") + QString::number(c.updated));
        ZUV_POST(object, MSG_INFO, tr("Товарів нових: ") + QString::number(c.added));
    }
    ZUV_POST(object, MSG_INFO, tr("Помилкових штрихкодів: ") + QString::number(c.badBarcodes));
    ZUV_POST(object, MSG_INFO, tr("Записів з невірною кількістю колонок: ") + QString::number(c.badColumns));
    ZUV_POST(object, MSG_INFO, tr("Записів з нульовою ціною: ") + QString::number(c.zeroPrices));
    if (c.badNames > 0)
        ZUV_POST(object, MSG_INFO, tr("Записів з керівними символами в назві: ") + QString::number(c.badNames));
    return stored;
}
