/*
 * Keeps three combo boxes in a chain: the group list comes from the user's permissions, a change
 * of group refills the shops, a change of shop refills the cash desks, and each refill ends in one
 * changed(). Item 0 of each box is a placeholder with id 0 meaning no choice, and condition()
 * reads the indexes to pick how narrow a WHERE part to build and which ids to bind. The static
 * helpers turn field text into Z-number or date ranges and server figures into fixed-point text;
 * Figures keeps only the first unreadable value's message over one answer.
 */
#include "qreportscope.h"
#include "fixedpoint.h"

#include "qmessevent.h"
#include "qsqlrun.h"
#include "qtab.h"

#include <QComboBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QDateEdit>
#include <QLineEdit>
#include <QRegExpValidator>

QReportScope::QReportScope(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QComboBox *group,
                           QComboBox *shop, QComboBox *kass, const QString &trace, QObject *parent)
    : QObject(parent), m_db(db), m_user(user), m_receiver(receiver), m_group(group), m_shop(shop),
      m_kass(kass), m_trace(trace)
{
    // The placeholders and the group list are added before the signals are connected, so filling
    // the boxes here calls none of this object's slots.
    m_group->addItem(tr("Група"), 0u);
    QTab::GetLstGroupShopFromPermis(m_db, m_user, m_receiver, false, m_group);
    m_shop->addItem(tr("Магазин"), 0u);
    m_kass->addItem(tr("Каса"), 0u);
    // Shop and cash desk stay disabled until a real group or shop is chosen, as their lists hold
    // only the placeholder.
    m_shop->setEnabled(false);
    m_kass->setEnabled(false);
    connect(m_group, &QComboBox::currentTextChanged, this, &QReportScope::GroupChanged);
    connect(m_shop, &QComboBox::currentTextChanged, this, &QReportScope::ShopChanged);
    // The cash desk box has nothing below it to refill, so it only signals changed.
    connect(m_kass, qOverload<int>(&QComboBox::currentIndexChanged), this, &QReportScope::changed);
}

namespace {

// Appends "text, id" rows of a statement with one bound id to box.
void fill(QSqlDatabase *db, QObject *receiver, QComboBox *box, const QString &statement, uint id)
{
    QSqlQuery q(db ? *db : QSqlDatabase());
    if (!SqlRun::exec(q, statement, {id})) {
        // On failure the error is posted to receiver and box keeps only what it had.
        ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Office, statement, q.lastError()));
        return;
    }
    while (q.next())
        box->addItem(q.value(0).toString(), q.value(1).toUInt());
}

} // namespace

void QReportScope::GroupChanged()
{
    ZUV_POST(m_receiver, MSG_DEBUG, m_trace + "::GroupChanged(QString str)");
    const uint group = m_group->currentData().toUInt();
    // Signals are blocked while the shop box is cleared and refilled so ShopChanged does not run
    // once per item; it is called once below, which resets the cash desks and emits changed.
    m_shop->blockSignals(true);
    m_shop->clear();
    m_shop->addItem(tr("Магазин"), 0u);
    // Group 0 is the placeholder and leaves the shop list empty; shops of group 1 are offered
    // under every group.
    if (group != 0)
        fill(m_db, m_receiver, m_shop,
             QStringLiteral("SELECT address,id FROM shops WHERE (group_shop=? OR group_shop=1) AND block=0"), group);
    m_shop->setEnabled(group != 0);
    m_shop->blockSignals(false);
    ShopChanged();
}

void QReportScope::ShopChanged()
{
    ZUV_POST(m_receiver, MSG_DEBUG, m_trace + "::ShopChanged(QString str)");
    const uint shop = m_shop->currentData().toUInt();
    // A new shop (or group) always starts from "Каса".
    m_kass->blockSignals(true);
    m_kass->clear();
    m_kass->addItem(tr("Каса"), 0u);
    if (shop != 0)
        fill(m_db, m_receiver, m_kass, QStringLiteral("SELECT advertising_str,id FROM kassa WHERE id_shop=? AND block=0"),
             shop);
    m_kass->setEnabled(shop != 0);
    m_kass->blockSignals(false);
    emit changed();
}

QReportScope::Sql QReportScope::condition(const QString &table, bool shopsJoined) const
{
    Sql s;
    // Every branch filters on shops.group_shop, so shops is joined unless the caller's statement
    // already does.
    const QString joinShops =
        shopsJoined ? QString() : "LEFT JOIN shops ON " + table + ".id_shop=shops.id ";
    // Example: shop 7 of group 3 with cash desk 12 on table cheks gives "WHERE cheks.id_shop=? AND
    // (shops.group_shop=? OR shops.group_shop=1) AND cheks.id_kass=? AND " with values 7, 3, 12.
    if (m_shop->currentIndex() > 0) {
        // A cash desk may have moved between shops and a shop between groups:
        // the rows must be the chosen shop's, and that shop one the lists offer
        // for the chosen group, or another shop's takings show up here.
        s.join = joinShops;
        s.where = "WHERE " + table + ".id_shop=? AND (shops.group_shop=? OR shops.group_shop=1) AND ";
        s.values << m_shop->currentData().toUInt() << m_group->currentData().toUInt();
        if (m_kass->currentIndex() > 0) {
            s.where += table + ".id_kass=? AND ";
            s.values << m_kass->currentData().toUInt();
        }
    } else if (m_group->currentIndex() > 0) {
        s.join = joinShops;
        s.where = QStringLiteral("WHERE shops.group_shop=? AND ");
        s.values << m_group->currentData().toUInt();
    } else {
        // All shops the user may see, not the whole chain.
        s.join = joinShops;
        // With nothing chosen the condition is the user's permitted groups, built as text, and no
        // values are bound.
        s.where = "WHERE" + QTab::GetStrLstGroupFromPermis(m_user, QStringLiteral("shops.group_shop"), true) + " AND ";
    }
    return s;
}

bool QReportScope::number(const QString &text, const QString &what, QObject *receiver, qulonglong *value)
{
    bool ok = false;
    // Example: " 42 " gives 42; "-1", "" and "4294967296" fail, the bound being the largest 32-bit
    // unsigned value.
    const qulonglong v = text.trimmed().toULongLong(&ok, 10);
    if (!ok || v > 4294967295ULL) {
        ZUV_POST(receiver, MSG_WARNING, what + " " + tr("повинен бути цілим числом від 0 до 4294967295"));
        return false;
    }
    *value = v;
    return true;
}

bool QReportScope::range(bool byZ, const QString &zColumn, const QString &start, const QString &end,
                         const QString &dateColumn, const QDate &from, const QDate &to, QObject *receiver,
                         QString *out)
{
    // Both numbers are checked before formatting, so only digits reach the SQL text; start "5" and
    // end "9" on column z give "z>=5 AND z<=9". Dates become yyyyMMddhhmmss numbers from 000000 of
    // the first day to 235959 of the last.
    if (byZ) {
        qulonglong first = 0, last = 0;
        if (!number(start, tr("Номер першої зміни"), receiver, &first)
            || !number(end, tr("Номер останньої зміни"), receiver, &last))
            return false;
        *out = zColumn + ">=" + QString::number(first) + " AND " + zColumn + "<=" + QString::number(last);
        return true;
    }
    *out = dateColumn + ">=" + from.toString(QStringLiteral("yyyyMMdd000000")) + " AND " + dateColumn
           + "<=" + to.toString(QStringLiteral("yyyyMMdd235959"));
    return true;
}

bool QReportScope::units(const QVariant &value, qint64 *out)
{
    return Fixed::serverUnits(value, 0, Fixed::Extra::Round, out);
}

QString QReportScope::unreadable(const QVariant &value)
{
    return tr("Сервер надіслав число, яке не вдалося прочитати точно: \"%1\" (%2). Звіт не показано.")
        .arg(value.toString(), QString::fromLatin1(value.typeName()));
}

qint64 QReportScope::Figures::operator()(const QVariant &value)
{
    qint64 v = 0;
    // An unreadable value still yields 0 so the caller can read on and test failed() once at the
    // end.
    if (!units(value, &v) && m_message.isEmpty())
        m_message = unreadable(value);
    return v;
}

QString QReportScope::hundredths(qint64 units)
{
    return Fixed::text(units, 2);
}

QString QReportScope::thousandths(qint64 units, int decimals)
{
    // decimals is clamped to 0..3 and units are divided by 10 to the power 3-d with rounding:
    // 12345 thousandths at 1 decimal give unit 100, 123 after divRound, then "12.3".
    const int d = qBound(0, decimals, 3);
    qint64 unit = 1;
    for (int i = d; i < 3; ++i)
        unit *= 10;
    return Fixed::text(Fixed::divRound(units, unit), d);
}

void QReportScope::setUpSpan(QDateEdit *start, QDateEdit *end, QLineEdit *zStart, QLineEdit *zEnd)
{
    start->setDate(QDate::currentDate());
    end->setDate(QDate::currentDate());
    // The validator is parented to its field and deleted with it; the fields accept exactly ten
    // digits.
    for (QLineEdit *e : {zStart, zEnd}) {
        e->hide();
        e->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]{10}$")), e));
        e->setText(QStringLiteral("1"));
    }
}
