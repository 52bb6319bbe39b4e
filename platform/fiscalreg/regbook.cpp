/*
 * Checks the JSON documents sent to the emulated register and keeps its state: the number of
 * registered documents, the drawer balance in kopecks and the receipts since the last Z report.
 * document() parses a body and passes it by kind to receipt() or cash(). Each of these checks
 * every element and the totals, then either answers {"err":...} through refuse() or moves the
 * drawer and calls registerDoc(). registerDoc() numbers the document, appends one compact JSON
 * line to the journal when it is open, and answers {"id":n}. report() registers reports by number
 * the same way.
 */
#include "regbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtMath>

namespace {

bool isNumber(const QJsonValue &v) { return v.isDouble(); }

// Money is kept in whole kopecks and quantities in thousandths, each rounded to the nearest, so a
// quantity of 1.5 becomes 1500 and a price of 12.34 becomes 1234.
qint64 kopecks(const QJsonValue &v) { return qRound64(v.toDouble() * 100.0); }
qint64 thousandths(const QJsonValue &v) { return qRound64(v.toDouble() * 1000.0); }

// The element number f is 1-based, and 0 stands for the document as a whole.
QJsonValue paramError(const char *code, int element)
{
    return QJsonObject{{"e", QString::fromLatin1(code)}, {"f", element}};
}

} // namespace

RegBook::RegBook(const QString &journalPath) : m_journal(journalPath)
{
    // With an empty path, or an open that fails, the journal stays closed and registerDoc writes
    // no lines.
    if (!journalPath.isEmpty())
        m_journal.open(QIODevice::WriteOnly | QIODevice::Append);
}

QJsonObject RegBook::defaultDescription()
{
    // Only the register's own codes: the common ones are left to the driver's table.
    const QJsonObject uk{{"x30", "Чек не містить товарів"},
                         {"x31", "Сума оплати менша за суму чека"},
                         {"x32", "Безготівкова оплата більша за суму чека"}};
    const QJsonObject ru{{"x30", "Чек не содержит товаров"},
                         {"x31", "Сумма оплаты меньше суммы чека"},
                         {"x32", "Безналичная оплата больше суммы чека"}};
    const QJsonObject en{{"x30", "Receipt holds no goods"},
                         {"x31", "Payment is less than the receipt total"},
                         {"x32", "Non-cash payment exceeds the receipt total"}};
    return QJsonObject{{"uk", QJsonObject{{"err", uk}}},
                       {"ru", QJsonObject{{"err", ru}}},
                       {"en", QJsonObject{{"err", en}}}};
}

RegBook::Result RegBook::refuse(const QJsonValue &err)
{
    Result r;
    // Leaves the count and the drawer untouched; the registered flag is not set here.
    r.reply = QJsonDocument(QJsonObject{{"err", err}}).toJson(QJsonDocument::Compact);
    return r;
}

RegBook::Result RegBook::registerDoc(const QString &kind, const QByteArray &body, const QString &host)
{
    // Incremented first, so numbering starts at 1 and the reply's id equals the journal line's n.
    // The drawer written is the balance after this document moved it.
    ++m_count;
    const QJsonObject line{{"n", m_count},
                           {"kind", kind},
                           {"body", QString::fromUtf8(body)},
                           {"host", host},
                           {"drawer", m_drawer}};
    if (m_journal.isOpen()) {
        m_journal.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        // Flushed after each line, so a reader of the journal sees each document as soon as it is
        // registered.
        m_journal.flush();
    }
    Result r;
    r.registered = true;
    r.reply = QJsonDocument(QJsonObject{{"id", m_count}}).toJson(QJsonDocument::Compact);
    return r;
}

RegBook::Result RegBook::document(const QByteArray &body, const QString &host)
{
    // This body is registered as kind "null" without being parsed.
    if (body == "(0)")
        return registerDoc("null", body, host);
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QJsonObject{{"e", "xC2"}, {"line", 1}});
    const QJsonObject o = doc.object();
    // The body must have exactly one key whose value is an array, as in {"F":[...]}.
    if (o.size() != 1 || !o.begin().value().isArray())
        return refuse(paramError("xC2", 0));
    const QString kind = o.begin().key();
    const QJsonArray items = o.begin().value().toArray();
    if (kind == "F" || kind == "R")
        return receipt(kind, items, body, host);
    if (kind == "IO")
        return cash(items, body, host);
    return refuse(paramError("xC2", 0));
}

// A receipt is opened, filled and closed in one document: one that its
// payments do not close is annulled, so no receipt stays open.
RegBook::Result RegBook::receipt(const QString &kind, const QJsonArray &items, const QByteArray &body,
                                 const QString &host)
{
    qint64 total = 0, lastLine = 0, cash = 0, nonCash = 0;
    int lines = 0;
    bool afterLine = false;
    for (int i = 0; i < items.size(); ++i) {
        const int f = i + 1;
        const QJsonObject el = items.at(i).toObject();
        if (el.size() != 1)
            return refuse(paramError("xC2", f));
        const QString tag = el.begin().key();
        const QJsonObject v = el.begin().value().toObject();
        if (tag == "C") {
            if (!v.value("cm").isString())
                return refuse(paramError("xC2", f));
            if (v.value("cm").toString().size() > 250)
                return refuse(paramError("xF2", f));
            continue;
        }
        if (tag == "S") {
            if (!v.value("code").isDouble() || !isNumber(v.value("price")) || !v.value("name").isString()
                || !isNumber(v.value("qty")) || !v.value("tax").isDouble())
                return refuse(paramError("xC2", f));
            const qint64 price = kopecks(v.value("price")), qty = thousandths(v.value("qty"));
            if (price < 0 || qty <= 0)
                return refuse(paramError("xC2", f));
            // The line total rounds half up: a price of 1999 and a quantity of 1500 give
            // (2998500+500)/1000 = 2999.
            lastLine = (price * qty + 500) / 1000;
            total += lastLine;
            ++lines;
            afterLine = true;
            continue;
        }
        if (tag == "D") {
            if (!isNumber(v.value("sum")))
                return refuse(paramError("xC2", f));
            const qint64 sum = kopecks(v.value("sum"));
            const bool all = v.value("all").toInt() == 1;
            // A discount not marked all must directly follow an item line and may not take that
            // line below zero. With lastLine 2999, a sum of -3000 is refused with xF4, while -2999
            // passes.
            if (!all && (!afterLine || lastLine + sum < 0))
                return refuse(paramError("xF4", f));
            total += sum;
            afterLine = false;
            continue;
        }
        if (tag == "P") {
            if (!isNumber(v.value("sum")) || !v.value("no").isDouble())
                return refuse(paramError("xC2", f));
            const int no = v.value("no").toInt();
            const qint64 sum = kopecks(v.value("sum"));
            // Payment kinds run from 1 to 4: 4 is cash, and 1 to 3 count as non-cash.
            if (no < 1 || no > 4)
                return refuse(QJsonObject{{"e", "xF1"}, {"f", f}, {"line", f}});
            if (sum <= 0)
                return refuse(paramError("xC2", f));
            (no == 4 ? cash : nonCash) += sum;
            afterLine = false;
            continue;
        }
        return refuse(paramError("xC2", f));
    }
    // The checks run in this order: no goods gives x30, a negative total xF4, non-cash above the
    // total x32, and underpayment x31.
    if (lines == 0)
        return refuse("x30");
    if (total < 0)
        return refuse("xF4");
    if (nonCash > total)
        return refuse("x32");
    if (cash + nonCash < total)
        return refuse("x31");
    // Only the cash up to the total enters the drawer. With a total of 2999, non-cash 1000 and
    // cash 5000, the drawer gains 1999, and the remaining 3001 is change.
    const qint64 cashPart = total - nonCash; // change is given from the cash paid
    if (kind == "R") {
        // A return must be covered by the drawer; otherwise it is refused with xF3 and nothing
        // changes.
        if (m_drawer < cashPart)
            return refuse("xF3");
        m_drawer -= cashPart;
    } else {
        m_drawer += cashPart;
    }
    ++m_receiptsInShift;
    return registerDoc(kind, body, host);
}

RegBook::Result RegBook::cash(const QJsonArray &items, const QByteArray &body, const QString &host)
{
    qint64 sum = 0;
    int moves = 0;
    for (int i = 0; i < items.size(); ++i) {
        const QJsonObject el = items.at(i).toObject();
        if (el.size() != 1)
            return refuse(paramError("xC2", i + 1));
        const QString tag = el.begin().key();
        const QJsonObject v = el.begin().value().toObject();
        if (tag == "C" && v.value("cm").isString())
            continue;
        if (tag == "IO" && isNumber(v.value("sum"))) {
            sum += kopecks(v.value("sum"));
            ++moves;
            continue;
        }
        return refuse(paramError("xC2", i + 1));
    }
    // Exactly one IO element with a nonzero sum is allowed, and the error names the last element.
    // A positive sum adds to the drawer, a negative one takes from it, and the drawer may not go
    // below zero.
    if (moves != 1 || sum == 0)
        return refuse(paramError("xC2", items.size()));
    if (m_drawer + sum < 0)
        return refuse("xF3");
    m_drawer += sum;
    return registerDoc("IO", body, host);
}

RegBook::Result RegBook::report(int type, const QString &args, const QString &host)
{
    QString kind;
    // Type 0 is a Z report and resets the shift's receipt count, 10 is X, 30 and above become FM
    // with the offset (31 gives FM1), and any other type n becomes "report" followed by n, so 5
    // gives report5.
    if (type == 0) {
        kind = "Z";
        m_receiptsInShift = 0;
    } else if (type == 10) {
        kind = "X";
    } else if (type >= 30) {
        kind = "FM" + QString::number(type - 30);
    } else {
        kind = "report" + QString::number(type);
    }
    return registerDoc(kind, args.toUtf8(), host);
}
