/*
 * Builds four read-only list tabs on one shared base, each differing only in class name, header
 * texts, table and statement. Header texts are marked for translation and translated at run time
 * in their class's context. The goods-per-shop and record-kind tabs load rows at construction. The
 * journal-record and shift tabs get an empty table and statement, so they show headers only.
 */
#include "tab_table/qtabjournal.h"

#include <QVBoxLayout>

#include "qmessevent.h"

namespace {

// Headers of a tab, "id" as it is, the others translated in the tab's class.
template <size_t N>
QStringList headers(const char *context, const char *const (&texts)[N])
{
    // Each text except the literal "id" is translated in the given context, and the list keeps the
    // array's order. For example, kTypeTrans yields "id" followed by its second text translated in
    // the QTabTypeTrans context.
    QStringList out;
    for (const char *t : texts)
        out << (qstrcmp(t, "id") == 0 ? QString("id") : QCoreApplication::translate(context, t));
    return out;
}

// QT_TRANSLATE_NOOP only marks these texts for extraction; headers() translates them later, so
// each context here must match the one passed to headers(). These four headers line up with the
// four columns the goods-per-shop statement selects.
const char *const kGoodsShops[] = {QT_TRANSLATE_NOOP("QTabGoodsShops", "Назва магазину"),
                                   QT_TRANSLATE_NOOP("QTabGoodsShops", "Назва товару"),
                                   QT_TRANSLATE_NOOP("QTabGoodsShops", "Кількість в торговому залі"),
                                   QT_TRANSLATE_NOOP("QTabGoodsShops", "Кількість на складі")};
// The two headers match the id and name columns of the type_check statement.
const char *const kTypeTrans[] = {"id", QT_TRANSLATE_NOOP("QTabTypeTrans", "Тип транзакції")};
// Thirteen headers, with "id" first, for a tab that has no statement.
const char *const kTransaction[] = {
    "id", QT_TRANSLATE_NOOP("QTabTransaction", "Магазин"), QT_TRANSLATE_NOOP("QTabTransaction", "Каса"),
    QT_TRANSLATE_NOOP("QTabTransaction", "Зміна №"), QT_TRANSLATE_NOOP("QTabTransaction", "Чек №"),
    QT_TRANSLATE_NOOP("QTabTransaction", "Позиція в чеку"), QT_TRANSLATE_NOOP("QTabTransaction", "Тип транзакції"),
    QT_TRANSLATE_NOOP("QTabTransaction", "Товар/Клієнт/Операція"), QT_TRANSLATE_NOOP("QTabTransaction", "Кількість"),
    QT_TRANSLATE_NOOP("QTabTransaction", "Ціна"), QT_TRANSLATE_NOOP("QTabTransaction", "Сума"),
    QT_TRANSLATE_NOOP("QTabTransaction", "Податкова група"), QT_TRANSLATE_NOOP("QTabTransaction", "Податок")};
const char *const kZZvit[] = {
    "id", QT_TRANSLATE_NOOP("QTabZZvit", "Звіт №"), QT_TRANSLATE_NOOP("QTabZZvit", "Магазин"),
    QT_TRANSLATE_NOOP("QTabZZvit", "Каса"), QT_TRANSLATE_NOOP("QTabZZvit", "Оборот"),
    QT_TRANSLATE_NOOP("QTabZZvit", "Готівкою"), QT_TRANSLATE_NOOP("QTabZZvit", "Безготівка1"),
    QT_TRANSLATE_NOOP("QTabZZvit", "Безготівка2"), QT_TRANSLATE_NOOP("QTabZZvit", "Безготівка3"),
    QT_TRANSLATE_NOOP("QTabZZvit", "Чеків"), QT_TRANSLATE_NOOP("QTabZZvit", "Чеків повернення"),
    QT_TRANSLATE_NOOP("QTabZZvit", "Чеків зі знижкою"), QT_TRANSLATE_NOOP("QTabZZvit", "Позицій анульовано"),
    QT_TRANSLATE_NOOP("QTabZZvit", "Чеків анульовано"), QT_TRANSLATE_NOOP("QTabZZvit", "Сума знижки"),
    QT_TRANSLATE_NOOP("QTabZZvit", "Внесення"), QT_TRANSLATE_NOOP("QTabZZvit", "Вилучення"),
    QT_TRANSLATE_NOOP("QTabZZvit", "Дата та час")};

} // namespace

// className is stored as a bare pointer and read again in the destructor, so it must outlive the
// tab; every constructor below passes a string literal.
QReadOnlyTab::QReadOnlyTab(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                           QWidget *parent, const char *className, const QStringList &headers,
                           const QString &table, const QString &query)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout), m_className(className)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor " + QLatin1String(className));
    // The headers are stored before InsertColumns is given the address of this member.
    m_columns = headers;
    InsertColumns(&m_columns, QList<int>());
    m_table = table;
    m_query = query;
    // The header-only lists have no statement and load nothing.
    if (!m_query.isEmpty())
        ShowData(-1);
}

QReadOnlyTab::~QReadOnlyTab()
{
    // The destructor's debug text names the concrete tab through the stored class name.
    ZUV_POST(m_receiver, MSG_DEBUG, "In destructor ~" + QLatin1String(m_className));
}

// Quantities in thousandths, shown as stored.
QTabGoodsShops::QTabGoodsShops(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                               QWidget *parent)
    : QReadOnlyTab(db, user, receiver, settings, parent, "QTabGoodsShops", headers("QTabGoodsShops", kGoodsShops),
                   QStringLiteral("goods_shop"),
                   QStringLiteral("SELECT shops.address,goods.name,goods_shop.count_showroom,"
                                  "goods_shop.count_syllable FROM goods_shop LEFT JOIN shops ON "
                                  "goods_shop.id_shop=shops.id LEFT JOIN goods ON goods_shop.id_goods=goods.id"))
{
}

// Loads at construction because this tab gets both a table and a statement.
QTabTypeTrans::QTabTypeTrans(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                             QWidget *parent)
    : QReadOnlyTab(db, user, receiver, settings, parent, "QTabTypeTrans", headers("QTabTypeTrans", kTypeTrans),
                   QStringLiteral("type_check"), QStringLiteral("SELECT id, name FROM type_check"))
{
}

// The empty table and statement mean this tab loads no rows and only shows its headers.
QTabTransaction::QTabTransaction(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                                 QWidget *parent)
    : QReadOnlyTab(db, user, receiver, settings, parent, "QTabTransaction",
                   headers("QTabTransaction", kTransaction), QString(), QString())
{
}

// Like the transaction tab, this one gets no table or statement and only shows its headers.
QTabZZvit::QTabZZvit(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent)
    : QReadOnlyTab(db, user, receiver, settings, parent, "QTabZZvit", headers("QTabZZvit", kZZvit), QString(),
                   QString())
{
}
