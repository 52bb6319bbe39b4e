/*
 * Builds the HTML of the plain driver's documents: receipts, a null receipt, cash in and cash out
 * documents, and the shift report. PlainDocuments keeps the title, advertising and footer lines
 * that were set once, plus one open receipt. startChek begins that receipt, lineChek adds to it
 * and keeps a running total, and endChek returns it whole and closes it. The other documents are
 * built in one call from the stored lines and the caller's values. Amounts are integers in
 * hundredths, written with two decimals, and every document starts with head and ends with tail.
 */
#include "defaultdoc.h"

#include "fixedpoint.h"

namespace plaindoc {

const char *const head = "<html><head></head><body><b>";
const char *const tail = "<br>&nbsp;#<br>#</b></body></html>";

QString money(qint64 kopecks)
{
    return Fixed::text(kopecks, 2);
}

// A null pointer gives an empty string. The result is not escaped, so title, advertising and
// footer lines pass through as markup.
QString text(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// Escaped for HTML; used for item names, free lines, dates, times and report titles.
QString data(const char *utf8)
{
    return text(utf8).toHtmlEscaped();
}

static QString weighed(quint32 count1000)
{
    // For example, 1500 gives "1.500" and 250 gives "0.250"; the thousandths are always three
    // digits.
    return QStringLiteral("%1.%2").arg(count1000 / 1000).arg(count1000 % 1000, 3, 10, QLatin1Char('0'));
}

static QString centred(std::initializer_list<const char *> lines)
{
    // Null or empty lines are skipped, so an unset title line adds no empty centred row.
    QString out;
    for (const char *l : lines) {
        if (l && *l)
            out += QStringLiteral("<center>") + text(l) + QStringLiteral("</center>");
    }
    return out;
}

} // namespace plaindoc

using namespace plaindoc;

void PlainDocuments::setTitle(const char *l1, const char *l2, const char *l3, const char *l4)
{
    m_title = centred({l1, l2, l3, l4});
}

void PlainDocuments::setAdvertising(const char *line)
{
    m_advertising = centred({line});
}

void PlainDocuments::setFinalLine(const char *l1, const char *l2)
{
    m_footer = centred({l1, l2});
}

void PlainDocuments::startChek()
{
    m_chek = QLatin1String(head) + m_title + m_advertising + QStringLiteral("<hr>");
    m_open = true;
    m_total = 0;
}

PlainDocuments::LineResult PlainDocuments::lineChek(const char *name, bool pieceGoods,
    quint32 count1000, quint32 price100, quint32 discount100)
{
    // Same order of checks as the driver's LineChek: count, then price, then open receipt.
    if (count1000 == 0)
        return LineZeroCount;
    if (price100 == 0)
        return LineZeroPrice;
    if (!m_open)
        return LineNotOpen;
    // price × quantity / 1000, halves away from zero
    const qint64 cost = qint64((quint64(price100) * count1000 + 500) / 1000);
    // The running total is net of line discounts, and endChek builds the amount due from it.
    m_total += cost - qint64(discount100);
    // Piece goods show whole units only, so a count1000 of 2500 is shown as "2".
    const QString qty = pieceGoods ? QString::number(count1000 / 1000) : weighed(count1000);
    m_chek += data(name);
    m_chek += QStringLiteral("<table width=100%><tr><td width=33% align=center>") + qty
        + QStringLiteral("</td><td width=33% align=center>") + money(price100)
        + QStringLiteral("</td><td width=33% align=center>") + money(cost)
        + QStringLiteral("</td></tr></table>");
    if (discount100 != 0)
        m_chek += QStringLiteral("<table width=100%><tr><td width=49% align=left>Знижка:</td>"
                                 "<td width=49% align=left>")
            + money(discount100) + QStringLiteral("грн.</td></tr></table>");
    m_chek += QStringLiteral("<br>");
    return LineOk;
}

void PlainDocuments::noFiscalLine(const char *line)
{
    m_chek += data(line) + QStringLiteral("<br>");
}

QString PlainDocuments::endChek(unsigned int receiptNo, int cash, int card, int certificate,
    int nonCash, int receiptDiscount, const char *date, const char *time)
{
    // receiptDiscount is added as given. Example: a total of 5000 and a receiptDiscount of -500
    // give a due of 4500.
    const qint64 due = m_total + receiptDiscount;
    // The sum of every payment minus what is due. For example, cash 10000 against a due of 4500
    // gives a change of 5500; the result may be negative.
    const qint64 change = qint64(cash) + card + certificate + nonCash - due;
    QString doc = m_chek;
    doc += QStringLiteral("<hr><table width=100%><tr><td width=50%><font size=+2>Сума</font></td>"
                          "<td width=50% align=right><font size=+2>")
        + money(due) + QStringLiteral("</font></td></tr>");
    const struct { qint64 amount; const char *label; } rows[] = {
        {card, "Карткою"}, {certificate, "Сертифікатом"}, {nonCash, "Безготівкою"},
        {cash, "Готівкою"}, {change, "Решта"},
    };
    for (const auto &r : rows) {
        // Zero amounts get no row, so a receipt paid in cash shows only Сума, Готівкою and, if
        // any, Решта.
        if (r.amount != 0)
            doc += QStringLiteral("<tr><font size=+1><td width=50%>") + QString::fromUtf8(r.label)
                + QStringLiteral("</td><td width=50% align=right>") + money(r.amount)
                + QStringLiteral("</td></font></tr>");
    }
    doc += QStringLiteral("</table><hr>") + QString::number(receiptNo)
        + dateLine(data(date), data(time)) + QStringLiteral("<hr>") + QLatin1String(tail);
    // Closing the receipt does not reset m_total here; the next startChek does that.
    m_chek.clear();
    m_open = false;
    return doc;
}

QString PlainDocuments::dateLine(const QString &date, const QString &time) const
{
    return QStringLiteral("<table width=100%><tr><td width=50%>") + date
        + QStringLiteral("</td><td width=50% align=right>") + time
        + QStringLiteral("</td></tr></table>");
}

QString PlainDocuments::nullChek(const QDateTime &now) const
{
    // Built from the stored lines and the given time alone, so an open receipt is not affected.
    return QLatin1String(head) + m_title + m_advertising
        + QStringLiteral("<hr><br><font size=+1>Нульовий чек</font><br>"
                         "<font size=+2>Сума 0.00</font><br><hr>")
        + m_footer
        + dateLine(now.toString(QStringLiteral("dd-MM-yyyy")), now.toString(QStringLiteral("hh:mm:ss")))
        + QStringLiteral("<br><hr>") + QLatin1String(tail);
}

QString PlainDocuments::cashDocument(const char *caption, const char *afterSum, const char *end, int sum,
    unsigned int receiptNo, const char *date, const char *time) const
{
    // Shared by cashIn and cashOut, which differ only in the caption and the separator strings
    // passed in.
    return QLatin1String(head) + m_title + m_advertising
        + QStringLiteral("<hr><table width=100%><tr><td width=100%><font size=+2>") + QString::fromUtf8(caption)
        + QStringLiteral("</font></td></tr><tr><td align=right><font size=+2>") + money(sum)
        + QStringLiteral("грн.</font></td></tr></table>") + QLatin1String(afterSum) + QString::number(receiptNo)
        + m_footer + dateLine(data(date), data(time)) + QLatin1String(end) + QLatin1String(tail);
}

QString PlainDocuments::cashIn(int sum, unsigned int receiptNo, const char *date, const char *time) const
{
    return cashDocument("Службове внесення", "<hr>", "<br><hr><br><hr>", sum, receiptNo, date, time);
}

QString PlainDocuments::cashOut(int sum, unsigned int receiptNo, const char *date, const char *time) const
{
    return cashDocument("Службове вилучення", "<br><hr><br>", "<br><hr>", sum, receiptNo, date, time);
}

QString PlainDocuments::report(const char *title, const char *subtitle, const int *figures,
    const char *date, const char *time) const
{
    // Figures are numbered from 1. Going by the labels below: 1–4 are sales by payment, 5–9 sales
    // turnover by group, 10–18 the same for returns, 19–28 tax and levy pairs, 29–33 counts, 34–35
    // discounts, and 36–37 cash in and cash out.
    auto f = [figures](int n) { return qint64(figures[n - 1]); };
    auto amount = [&](int n) { return money(f(n)); };
    auto count = [&](int n) { return QString::number(quint32(figures[n - 1])); };
    // Turnover sums wrap at 32 bits, as the figures themselves do.
    auto turnover = [&](int first) {
        quint32 s = 0;
        for (int n = first; n < first + 5; ++n)
            s += quint32(figures[n - 1]);
        // The 32-bit sum is read back as signed, so a total past 2^31−1 prints as negative.
        return money(qint32(s));
    };
    // labelWidth is the label column's percent of the row; the value gets the rest, so 70 leaves
    // 30.
    auto row = [](const char *label, const QString &value, bool big, int labelWidth) {
        const QString w = QString::number(labelWidth);
        const QString v = QString::number(100 - labelWidth);
        return QStringLiteral("<table width=100%><tr>") + (big ? QStringLiteral("<font size=+1>") : QString())
            + QStringLiteral("<td width=") + w + QStringLiteral("%>") + QString::fromUtf8(label)
            + QStringLiteral("</td><td width=") + v + QStringLiteral("% align=right>") + value
            + QStringLiteral("</td>") + (big ? QStringLiteral("</font>") : QString())
            + QStringLiteral("</tr></table>");
    };
    const struct { int figure; const char *label; } sales[] = {
        {5, "Обіг А"}, {6, "Обіг Б"}, {7, "Обіг В"}, {8, "Обіг Г"}, {9, "Обіг Д"},
        {1, "Готівкою"}, {2, "Карткою"}, {3, "Сертифікатом"}, {4, "Безготівка"},
    };

    QString doc = QLatin1String(head) + m_title + m_advertising;
    doc += QStringLiteral("<center><font size=+2>") + data(title) + QStringLiteral("</font></center>");
    doc += QStringLiteral("<center><font size=+2>") + data(subtitle) + QStringLiteral("</font></center><hr>");
    doc += QStringLiteral("<center>Продаж</center>") + row("Обіг", turnover(5), true, 70);
    for (const auto &s : sales) {
        if (f(s.figure) != 0)
            doc += row(s.label, amount(s.figure), true, 70);
    }
    doc += row("Чеків", count(29), true, 70);
    doc += row("Чеків зі знижкою", count(31), false, 70);
    doc += row("Позицій анульовано", count(32), true, 70);
    doc += row("Чеків анульовано", count(33), true, 70);
    doc += row("Знижка", amount(34), true, 70) + QStringLiteral("<hr>");
    doc += row("Службове внесення", amount(36), true, 70);
    doc += row("Службове вилучення", amount(37), true, 70) + QStringLiteral("<hr>");

    doc += QStringLiteral("<center>Повернення</center>") + row("Обіг", turnover(14), true, 70);
    for (const auto &s : sales) {
        // Example: sales figure 5 maps to return figure 14, and figure 1 (cash) maps to 10.
        const int n = s.figure + 9; // the return figures follow the sales ones
        if (f(n) != 0)
            doc += row(s.label, amount(n), true, 50);
    }
    doc += row("Чеків", count(30), true, 50);
    doc += row("Знижка", amount(35), true, 50) + QStringLiteral("<hr>");

    static const char *const groups[] = {"А", "Б", "В", "Г", "Д"};
    for (int g = 0; g < 5; ++g) {
        // A group with neither sales nor return turnover is left out. Group g takes its tax from
        // figure 19+2g and its levy from 20+2g, so В (g=2) uses 23 and 24.
        if (f(5 + g) == 0 && f(14 + g) == 0)
            continue;
        const QString letter = QString::fromUtf8(groups[g]);
        doc += QStringLiteral("<table width=100%><tr><font size=+1><td width=50%>Податок ") + letter
            + QLatin1Char(' ') + amount(19 + 2 * g)
            + QStringLiteral("</td><td width=50% align=right>Збір ") + letter + QLatin1Char(' ')
            + amount(20 + 2 * g) + QStringLiteral("</td></font></tr></table>");
        if (g == 4)
            doc += QStringLiteral("<hr>");
    }
    doc += dateLine(data(date), data(time)) + QStringLiteral("<hr>") + QLatin1String(tail);
    return doc;
}
