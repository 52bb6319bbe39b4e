// A write that found a record already there under a unique key (1062), in
// the words of the dialog that wrote it; and the server's text kept from a
// log or a message where it may quote a secret.
#include <QCoreApplication>
#include <QRegularExpression>

#include "qsqlrun.h"

namespace SqlRun {

namespace {

// The clash codes: a duplicate entry, and the same named with its key.
bool isClash(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("1062") || code == QLatin1String("1586");
}

// Where the server's text quotes: the value first, the key's name last, in
// every language the server speaks ("Duplicate entry 'v' for key 'k'",
// "'v' は索引 'k' で重複しています。"). A value may itself hold quotes; the
// words around them hold none.
QVector<int> quotesOf(const QString &text)
{
    QVector<int> at;
    for (int i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char('\''))
            at << i;
    return at;
}

// The value a clash quotes; null when it quotes none.
QString clashValue(const QSqlError &error)
{
    const QString text = readable(error).databaseText();
    const QVector<int> at = quotesOf(text);
    if (!isClash(error) || at.size() < 4)
        return QString();
    const int from = at.first() + 1;
    return text.mid(from, at.at(at.size() - 3) - from);
}

// A failure of the session, its rights or the schema: its text quotes
// names (a login, a table, a limit), never a value the statement bound, and
// what is told of it may be read from those names (which limit was met).
bool quotesNamesOnly(const QSqlError &error)
{
    switch (error.nativeErrorCode().toInt()) {
    case 1040: // connections
    case 1203:
    case 1226:
    case 1044: // rights
    case 1045:
    case 1142:
    case 1143:
    case 1227:
    case 1146: // the schema
    case 1054:
        return true;
    default:
        return isConnectionLost(error) || isConflict(error);
    }
}

const UniqueKey *keyOf(const QString &table, const QString &key)
{
    if (table.isEmpty() || key.isEmpty())
        return nullptr;
    for (const UniqueKey &k : uniqueKeys())
        if (table.compare(QLatin1String(k.table), Qt::CaseInsensitive) == 0
            && key.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

} // namespace

// The label of the field is the dialog's or list's own (its form or header);
// a key no clerk types (an id the server gives) is told as a record there.
const std::vector<UniqueKey> &uniqueKeys()
{
    static const std::vector<UniqueKey> keys = {
        // "Контрагенти → Користувачі"
        {"users", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Користувач із таким номером уже є.")},
        {"users", "login", QT_TRANSLATE_NOOP("SqlRun", "Поле «login»: %1 уже має інший користувач.")},
        // a password identifies a cashier: whose it is stays unsaid
        {"users", "pass", QT_TRANSLATE_NOOP("SqlRun", "Цей пароль не можна використати. Оберіть інший!"), true},
        {"users", "key_prem",
         QT_TRANSLATE_NOOP("SqlRun", "Поле «Телефон»: таке значення вже має інший користувач. Це ключ користувача, "
                                     "і в кожного він свій: порожнім це поле може залишити лише один користувач."),
         true},
        // "Сервіс → Групи прав доступу"
        {"group_premission", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Група прав доступу з таким номером уже є.")},
        {"group_premission", "name", QT_TRANSLATE_NOOP("SqlRun", "Назва групи прав доступу: %1 уже має інша група.")},
        {"lst_group", "PRIMARY",
         QT_TRANSLATE_NOOP("SqlRun", "Група магазинів двічі в списку «Доступні групи» групи прав доступу.")},
        {"lst_shops_transmit", "PRIMARY",
         QT_TRANSLATE_NOOP("SqlRun", "Магазин двічі в списку «Доступні обєкти для обміну» групи прав доступу.")},
        {"lst_permis", "PRIMARY",
         QT_TRANSLATE_NOOP("SqlRun", "Дозвіл двічі в списку «Інші дозволи» групи прав доступу.")},
        // "Таблиці → Магазини", "Каси"
        {"shops", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Магазин із таким номером уже є.")},
        {"shops", "address", QT_TRANSLATE_NOOP("SqlRun", "Поле «Адреса магазину»: %1 уже має інший магазин.")},
        {"shops", "network_shop",
         QT_TRANSLATE_NOOP("SqlRun", "Поле «Шлюз магазину»: %1 уже має інший магазин. Шлюз у кожного магазину свій.")},
        {"kassa", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Обладнання з таким номером уже є.")},
        // "Таблиці → Товари": the card, its barcodes and prices; a price list
        {"goods", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Поле «Код товару»: %1 уже має інший товар.")},
        {"dk_shc", "PRIMARY",
         QT_TRANSLATE_NOOP("SqlRun", "Поле «Штрихкоди»: один штрихкод записано в картці товару двічі.")},
        {"dk_shc", "shtrihcod", QT_TRANSLATE_NOOP("SqlRun", "Поле «Штрихкоди»: %1 уже має інший товар.")},
        // the card's price lines are written anew: a clash is two of its own
        {"prices", "PRIMARY",
         QT_TRANSLATE_NOOP("SqlRun", "Ціни товару: два рядки мають однакові «День», «Група» і «Магазин». "
                                     "Залиште один із них.")},
        // "Управління → Товарами"
        {"goods_shop", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Цей товар уже призначено цьому магазину.")},
        // the lists edited in place
        {"group_shop", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Поле «id»: %1 уже має інша група магазинів.")},
        {"group_shop", "name", QT_TRANSLATE_NOOP("SqlRun", "Поле «Назва групи»: %1 уже має інша група магазинів.")},
        {"group_goods", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Поле «id»: %1 уже має інша група товарів.")},
        {"group_goods", "name", QT_TRANSLATE_NOOP("SqlRun", "Поле «Назва групи»: %1 уже має інша група товарів.")},
        {"day_update", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Поле «id»: %1 уже має інший день оновлення.")},
        {"day_update", "name",
         QT_TRANSLATE_NOOP("SqlRun", "Поле «День оновлення»: %1 уже має інший день оновлення.")},
        {"tax", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Податкова група з таким номером уже є.")},
        {"devices", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Пристрій із таким номером уже є.")},
        {"devices", "name",
         QT_TRANSLATE_NOOP("SqlRun", "Поле «Назва, модель пристрою»: %1 уже має інший пристрій.")},
        {"slujb_op", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Службова операція з таким номером уже є.")},
        {"slujb_op", "name", QT_TRANSLATE_NOOP("SqlRun", "Поле «назва»: %1 уже має інша службова операція.")},
        // customers: discount levels, promotions, client cards
        {"procent", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Поле «Код знижки»: %1 уже має інший рівень знижки.")},
        {"procent", "name", QT_TRANSLATE_NOOP("SqlRun", "Поле «Назва знижки»: %1 уже має інший рівень знижки.")},
        {"action", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Акція з таким номером уже є.")},
        {"action", "name", QT_TRANSLATE_NOOP("SqlRun", "Поле «Назва акції»: %1 уже має інша акція.")},
        {"clients", "PRIMARY",
         QT_TRANSLATE_NOOP("SqlRun", "Картка з одним із кодів уже є: «Початковий код» і «Кількість карток» мають "
                                     "задавати лише коди, яких ще немає.")},
        {"cd_cheks", "PRIMARY",
         QT_TRANSLATE_NOOP("SqlRun", "Запис CashDrive про цей товар магазину за цей день уже є.")},
        // "Сервіс → Команди запуску"
        {"comands", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Команда запуску з таким номером уже є.")},
        // goods movement and the shops' cash, numbered by the office itself
        {"cheks", "PRIMARY",
         QT_TRANSLATE_NOOP("SqlRun", "Документ із таким номером і рядком уже є в журналі цієї каси.")},
        {"z_zvit", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Зміна з таким номером уже є в цієї каси й магазину.")},
        {"invoice", "PRIMARY", QT_TRANSLATE_NOOP("SqlRun", "Передача з таким номером уже є.")},
    };
    return keys;
}

QString writtenTable(const QString &statement)
{
    static const QRegularExpression written(
        QStringLiteral("^\\s*(?:(?:INSERT|REPLACE)\\s+(?:(?:LOW_PRIORITY|DELAYED|HIGH_PRIORITY|IGNORE)\\s+)*"
                       "(?:INTO\\s+)?|UPDATE\\s+(?:(?:LOW_PRIORITY|IGNORE)\\s+)*)([`\\w.]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString table = written.match(statement).captured(1);
    table.remove(QLatin1Char('`'));
    return table.mid(table.lastIndexOf(QLatin1Char('.')) + 1);
}

QString clashKey(const QSqlError &error)
{
    if (!isClash(error))
        return QString();
    const QString text = readable(error).databaseText();
    const QVector<int> at = quotesOf(text);
    if (at.size() < 2)
        return QString();
    const int from = at.at(at.size() - 2) + 1;
    // newer servers name it "table.key"
    const QString named = text.mid(from, at.last() - from);
    return named.mid(named.lastIndexOf(QLatin1Char('.')) + 1);
}

QString clashWords(const QString &table, const QString &key, const QString &value)
{
    const UniqueKey *k = keyOf(table, key);
    if (!k)
        return QString();
    QString words = QCoreApplication::translate("SqlRun", k->words);
    if (!words.contains(QLatin1String("%1")))
        return words;
    const QString named = value.isNull() || k->secret ? QCoreApplication::translate("SqlRun", "таке значення")
                          : value.isEmpty()           ? QCoreApplication::translate("SqlRun", "порожнє значення")
                                                      : QCoreApplication::translate("SqlRun", "значення «%1»").arg(value);
    return words.arg(named);
}

QString clashWords(const QSqlError &error, const QString &statement)
{
    return clashWords(writtenTable(statement), clashKey(error), clashValue(error));
}

QSqlError withheld(const QSqlError &error)
{
    if (inWords(error) || error.databaseText().isEmpty())
        return error;
    const QString key = clashKey(error);
    // the key's name quoted last, as the server quotes it
    const QString told = key.isEmpty()
                             ? QStringLiteral("текст сервера не записано: він може містити секретне значення")
                             : QStringLiteral("повтор за ключем '") + key
                                   + QStringLiteral("', значення не записано: воно може бути секретним");
    return QSqlError(error.driverText(), told, error.type(), error.nativeErrorCode());
}

QSqlError withoutSecrets(const QSqlError &error, const SqlStatement &s)
{
    if (inWords(error))
        return error;
    const QString text = error.databaseText();
    bool hide = false;
    for (int i : s.secret) {
        const QString secret = s.binds.value(i).toString();
        hide = hide || (!secret.isEmpty() && text.contains(secret));
    }
    if (isClash(error)) {
        const UniqueKey *k = keyOf(writtenTable(s.text), clashKey(error));
        hide = hide || (k ? k->secret : !s.secret.isEmpty());
    } else if (!s.secret.isEmpty() && !quotesNamesOnly(error)) {
        // a value quoted in part (its first bytes, an escaped form) is not found whole
        hide = hide || text.contains(QLatin1Char('\'')) || text.contains(QLatin1Char('"'));
    }
    return hide ? withheld(error) : error;
}

} // namespace SqlRun
