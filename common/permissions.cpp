/*
 * Holds the permission catalogue that the permission-group editor shows, in display order, and the
 * texts of the permission levels, and answers lookups into both. Every text is marked with
 * QT_TRANSLATE_NOOP, so only source texts are stored here, under the context that
 * PERMISSION_TR_CONTEXT names. Callers translate them where they show them.
 */
#include "permissions.h"

#include <QtGlobal>

namespace {

// Builds one catalogue row. QT_TRANSLATE_NOOP only marks the text for extraction, so the row keeps
// the untranslated source text. Its context must stay equal to PERMISSION_TR_CONTEXT or lookups of
// the translation miss.
#define P(id, text, three) { id, QT_TRANSLATE_NOOP("QPremisGroup", text), three }

// Rows are in display order, not id order: PERM_TAB_DEVICES (28) follows PERM_TAB_KASS (11).
const PermissionInfo catalogue[] = {
    P(PERM_BACKOFFICE, "Доступ до бекофісу", false),
    P(PERM_VAULT, "Доступ до сейфу", false),
    P(PERM_OWN_GROUP, "Доступ до своєї групи", false),
    P(PERM_TAB_SHOPS, "Таблиця магазинів", true),
    P(PERM_TAB_KASS, "Таблиця кас", true),
    P(PERM_TAB_DEVICES, "Пристрої", true),
    P(PERM_TAB_GROUP_SHOPS, "Таблиця груп магазинів", true),
    P(PERM_TAB_GOODS, "Таблиця товарів", true),
    P(PERM_TAB_GROUP_GOODS, "Таблиця груп товарів", true),
    P(PERM_TAB_GOODS_SHOPS, "Таблиця товарів магазинів", false),
    P(PERM_TAB_CLIENTS, "Таблиця клієнтів", true),
    P(PERM_TAB_DISCOUNT, "Таблиця знижок", true),
    P(PERM_TAB_ACTIONS, "Акції", true),
    P(PERM_TAB_TRANSACTIONS, "Таблиця транзакцій", false),
    P(PERM_TAB_TYPE_TRANS, "Таблиця типів транзакцій", false),
    P(PERM_TAB_ZZVIT, "Таблиця Z-звітів", false),
    P(PERM_TAB_SLUJB_OP, "Таблиця службових операцій", true),
    P(PERM_TAB_DAY_UPDATE, "Таблиця днів оновлення", false),
    P(PERM_TAB_TAX, "Таблиця податкових груп", true),
    P(PERM_CREATE_TABLES, "Створення таблиць", false),
    P(PERM_BASE_PRICE, "Редагування базової ціни", false),
    P(PERM_IMPORT_DB, "Імпорт бази", false),
    P(PERM_TAB_USERS, "Таблиця працівників", true),
    P(PERM_MAN_GOODS, "Управління товарами", true),
    P(PERM_MAN_SALE, "Управління продажами", false),
    P(PERM_MAN_ACTION, "Управління акціями", true),
    P(PERM_MAN_FINANCE, "Управління фінансами", false),
    P(PERM_REP_ART, "Звіт артикулів", false),
    P(PERM_REP_CHEKS, "Звіт чеків", false),
    P(PERM_REP_ZZVIT, "Звіт Z-звітів", false),
    P(PERM_REP_STATONLINE, "Статистика OnLine", false),
    P(PERM_SETTINGS, "Налаштування", false),
    P(PERM_EDIT_PERMIS_GROUPS, "Редагування груп прав доступу", false),
    P(PERM_CHANGE_OWN_PASS, "Зміна власного паролю", false),
    P(PERM_COMANDS, "Редагування створення команд", true),
    P(PERM_CASHDRIVE, "Вкладка роботи з сервером дозвону CashDrive", false),
    P(PERM_IMPORT_CLIENTS, "Іморт даних з попередньої версії", false),
    P(PERM_F_SALE, "Доступ до продажів ZUVF", false),
    P(PERM_F_CASH_IN, "Службове внесення ZUVF", false),
    P(PERM_F_CASH_OUT, "Службове вилучення ZUVF", false),
    P(PERM_F_XREPORT, "X-Звіт ZUVF", false),
    P(PERM_F_ZREPORT, "Z-Звіт ZUVF", false),
    P(PERM_F_ADMISSION, "Прийом товару ZUVF", false),
    P(PERM_F_OPEN_SHIFT, "Вдкриття зміни ZUVF", false),
    P(PERM_F_OPEN_PERIOD, "Вдкриття періоду", false),
    P(PERM_F_CLOSE_PERIOD, "Закриття періоду", false),
};

#undef P

// Indexed by PermLevel value, so the entries must stay in enum order: 0 forbidden, 1 full, 2 view
// only.
const char *const levelTexts[] = {
    QT_TRANSLATE_NOOP("QPremisGroup", "Заборона"),
    QT_TRANSLATE_NOOP("QPremisGroup", "Повний дозвіл"),
    QT_TRANSLATE_NOOP("QPremisGroup", "Тільки перегляд"),
};

} // namespace

const PermissionInfo *permissionCatalogue()
{
    return catalogue;
}

int permissionCatalogueSize()
{
    // The row count comes from the array itself, so adding a row needs no other change here.
    return int(sizeof catalogue / sizeof catalogue[0]);
}

const PermissionInfo *findPermission(unsigned id)
{
    // Linear scan that returns the first row with the id. Id 28 gives the PERM_TAB_DEVICES row; id
    // 3, absent from the catalogue, gives null.
    for (const PermissionInfo &p : catalogue)
        if (p.id == id)
            return &p;
    return nullptr;
}

const char *permLevelText(PermLevel level)
{
    // Any other qint16, such as -1 or 3, returns null instead of indexing past levelTexts.
    if (level < PL_FORBIDDEN || level > PL_VIEW_ONLY)
        return nullptr;
    return levelTexts[level];
}
