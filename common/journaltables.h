#pragma once
// The journal tables, described once for both programs: the record kinds, the
// columns of a journal record (the till's `fcheks`, the chain's `cheks`), of a
// shift row as the copies between the two journals carry it, and of a shop's
// stock row (`goods_shop`). Every writer names its columns and kinds from here.
#include <QLatin1String>
#include <QtGlobal>
#include <QString>
#include <QStringList>
#include <QList>
#include <QVariantList>
#include <cstddef>
#include <initializer_list>

namespace zuvjournal {

// Record kinds (`id_type`, ids of the global `type_check`).
enum RecordKind : unsigned int {
    TC_SALE = 1,
    TC_DISCOUNT = 2,
    TC_PAYMENT = 3,
    TC_CASH_IN = 4,
    TC_CASH_OUT = 5,
    TC_RETURN = 6,
    TC_ADMISSION = 7,
    TC_MOVING = 8,
    TC_TRANSFER = 9,
    TC_ZREPORT = 10
};

// A kind as the text of a statement.
inline QString kindText(RecordKind kind) { return QString::number(unsigned(kind)); }

// Columns of a journal record. CH_ZVIT..CH_TIME are in both tables, in the
// order the copies between them carry; CH_SEND is the till's alone, CH_KASS
// the chain's alone. CH_SHOP is in both: the shop the document was sold in,
// written with it (the till's 0: written before its journal named it).
enum ChekColumn : int {
    CH_ZVIT, CH_CHEK, CH_POSITION, CH_USER, CH_TYPE, CH_ITEM, CH_NAME, CH_CODE, CH_COUNT, CH_PRICE,
    CH_SUMMA, CH_TAX, CH_FLAG, CH_ACTION, CH_SUMDISC, CH_DIS_BON_BEZ2, CH_BONUS_PLUS, CH_TIME, CH_END,
    CH_SEND = CH_END, CH_SHOP, CH_KASS, CH_ALL
};

inline constexpr const char *kChekNames[CH_ALL] = {
    "id_zvit", "id_chek", "id_position", "id_user", "id_type", "id_good_cln_slujb", "name", "strihcode",
    "count", "price", "summa", "tax", "type", "id_type_action", "sumdisc", "dis_bon_bez2", "bonus_plus",
    "data_time", "isSend", "id_shop", "id_kass",
};

// The payment record's name and code hold the bank card's last digits and
// the payment's authorisation code: bound where they are written, never
// shown in clear in a log line or a message.
inline bool secretColumn(unsigned int kind, ChekColumn column)
{
    return kind == TC_PAYMENT && (column == CH_NAME || column == CH_CODE);
}

// The two journal tables.
enum JournalTable { TillJournal, ChainJournal };
const char *tableName(JournalTable table);
// Whether the table has the column.
bool hasColumn(JournalTable table, ChekColumn column);
// Every column of the table, in ChekColumn order.
QStringList columnNames(JournalTable table);
// "id_zvit,id_chek,..." for the columns, in the order given.
QString columnList(std::initializer_list<ChekColumn> columns);
// "INSERT INTO <table>(<columns>) VALUES"; empty (nothing can run) when a
// column is not the table's.
QString insertHead(JournalTable table, std::initializer_list<ChekColumn> columns);
// "INSERT INTO <table>(<columns>)" for an INSERT ... SELECT.
QString insertInto(JournalTable table, std::initializer_list<ChekColumn> columns);

// A column of a journal copy and what a NULL from the server becomes: the
// local column's default for a number (0 where it has none); a text keeps
// its NULL (no journal text column is NOT NULL); a date-time travels as its
// text so that a zero date-time stays zero instead of turning into NULL.
struct CopyColumn {
    const char *name;
    const char *nullAs; // nullptr: copied as it is
    bool dateTime;
};

// The columns of a receipt record in both tables, in ChekColumn order.
inline constexpr CopyColumn kChekColumns[] = {
    {kChekNames[CH_ZVIT], nullptr, false}, {kChekNames[CH_CHEK], nullptr, false},
    {kChekNames[CH_POSITION], nullptr, false}, {kChekNames[CH_USER], "0", false},
    {kChekNames[CH_TYPE], "0", false}, {kChekNames[CH_ITEM], "0", false},
    {kChekNames[CH_NAME], nullptr, false}, {kChekNames[CH_CODE], nullptr, false},
    {kChekNames[CH_COUNT], "0", false}, {kChekNames[CH_PRICE], "1", false},
    {kChekNames[CH_SUMMA], "0", false}, {kChekNames[CH_TAX], "5", false},
    {kChekNames[CH_FLAG], "0", false}, {kChekNames[CH_ACTION], "1", false},
    {kChekNames[CH_SUMDISC], "0", false}, {kChekNames[CH_DIS_BON_BEZ2], "0", false},
    {kChekNames[CH_BONUS_PLUS], "0", false}, {kChekNames[CH_TIME], nullptr, true},
};
static_assert(sizeof(kChekColumns) / sizeof(kChekColumns[0]) == CH_END, "journal columns");

// What a column of the till's journal can hold: numbers between min and
// max, texts of at most width characters (width 0: a number). A value read
// back from outside the database is checked against it before it is bound.
struct ColumnRange {
    qint64 min;
    qint64 max;
    int width;
};
inline constexpr qint64 kIntMin = -2147483648LL, kIntMax = 2147483647LL, kUintMax = 4294967295LL;
inline constexpr ColumnRange kChekRanges[] = {
    {0, kUintMax, 0},       {0, kUintMax, 0},       {0, kUintMax, 0},  {0, kUintMax, 0},  {0, kUintMax, 0},
    {0, kUintMax, 0},       {0, 0, 200},            {0, 0, 13},        {kIntMin, kIntMax, 0},
    {kIntMin, kIntMax, 0},  {kIntMin, kIntMax, 0},  {kIntMin, kIntMax, 0}, {0, 1, 0},     {0, kUintMax, 0},
    {0, kUintMax, 0},       {kIntMin, kIntMax, 0},  {kIntMin, kIntMax, 0}, {0, 0, 14},
};
static_assert(sizeof(kChekRanges) / sizeof(kChekRanges[0]) == CH_END, "journal column ranges");

inline constexpr CopyColumn kZvitColumns[] = {
    {"id_zzvit", nullptr, false}, {"id_user", "0", false}, {"id_period", "0", false},
    {"day", "1", false}, {"cash", "0", false}, {"beznal_1", "0", false}, {"beznal_2", "0", false},
    {"beznal_3", "0", false}, {"Oborot_A", "0", false}, {"Oborot_B", "0", false},
    {"Oborot_V", "0", false}, {"Oborot_G", "0", false}, {"Oborot_D", "0", false},
    {"cash_ret", "0", false}, {"beznal_1_ret", "0", false}, {"beznal_2_ret", "0", false},
    {"beznal_3_ret", "0", false}, {"Oborot_A_ret", "0", false}, {"Oborot_B_ret", "0", false},
    {"Oborot_V_ret", "0", false}, {"Oborot_G_ret", "0", false}, {"Oborot_D_ret", "0", false},
    {"PDV_A", "0", false}, {"DOD_A", "0", false}, {"PDV_B", "0", false}, {"DOD_B", "0", false},
    {"PDV_V", "0", false}, {"DOD_V", "0", false}, {"PDV_G", "0", false}, {"DOD_G", "0", false},
    {"PDV_D", "0", false}, {"DOD_D", "0", false}, {"count_cheks", "0", false},
    {"count_cheks_ret", "0", false}, {"count_chek_diskount", "0", false},
    {"count_position_canc", "0", false}, {"count_chek_canc", "0", false},
    {"summ_diskount", "0", false}, {"summ_diskount_ret", "0", false}, {"vnesenia", "0", false},
    {"viluchenia", "0", false}, {"data_time", nullptr, true},
};

// Positions in kZvitColumns.
enum ZvitColumn : int {
    ZV_ID = 0, ZV_USER = 1, ZV_CASH = 4, ZV_BEZNAL_1 = 5, ZV_BEZNAL_2 = 6, ZV_BEZNAL_3 = 7, ZV_OBOROT_A = 8,
    ZV_OBOROT_B = 9, ZV_OBOROT_V = 10, ZV_OBOROT_G = 11, ZV_OBOROT_D = 12, ZV_PDV_A = 22, ZV_COUNT_CHEKS = 32,
    ZV_COUNT_CHEK_DISKOUNT = 34, ZV_COUNT_POSITION_CANC = 35, ZV_COUNT_CHEK_CANC = 36, ZV_SUMM_DISKOUNT = 37,
    ZV_VNESENIA = 39, ZV_VILUCHENIA = 40, ZV_TIME = 41, ZV_END = 42
};
static_assert(sizeof(kZvitColumns) / sizeof(kZvitColumns[0]) == ZV_END, "shift columns");

constexpr bool sameName(const char *a, const char *b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
static_assert(sameName("cash", "cash") && !sameName("cash", "cast") && !sameName("cash", "cas"), "names compared whole");
static_assert(sameName(kZvitColumns[ZV_CASH].name, "cash") && sameName(kZvitColumns[ZV_BEZNAL_3].name, "beznal_3")
                  && sameName(kZvitColumns[ZV_OBOROT_A].name, "Oborot_A")
                  && sameName(kZvitColumns[ZV_OBOROT_D].name, "Oborot_D")
                  && sameName(kZvitColumns[ZV_COUNT_CHEKS].name, "count_cheks")
                  && sameName(kZvitColumns[ZV_COUNT_CHEK_DISKOUNT].name, "count_chek_diskount")
                  && sameName(kZvitColumns[ZV_COUNT_POSITION_CANC].name, "count_position_canc")
                  && sameName(kZvitColumns[ZV_COUNT_CHEK_CANC].name, "count_chek_canc")
                  && sameName(kZvitColumns[ZV_SUMM_DISKOUNT].name, "summ_diskount")
                  && sameName(kZvitColumns[ZV_VNESENIA].name, "vnesenia")
                  && sameName(kZvitColumns[ZV_VILUCHENIA].name, "viluchenia"),
              "shift column positions");

// Whether a shift column is a figure that adds up over the shift's rows of
// `z_zvit`, one for each shop the shift sold in (money, returns, counts,
// discounts, cash in and out: `cash` .. `Oborot_D_ret`, `count_cheks` ..
// `viluchenia`). The others (number, cashier, period, day, the rates fixed
// at its opening, its closing time) are the shift's own, in every row.
constexpr bool shiftFigure(int column)
{
    return (column >= ZV_CASH && column < ZV_PDV_A) || (column >= ZV_COUNT_CHEKS && column < ZV_TIME);
}

// What a journal record adds to its shift's figures: which kind adds what
// to which column. The till adds it to its shift row as it journals a
// document (sale, cash document, period document); the upload sums it again
// over a shop's records for that shop's row of the chain's report. A record
// adds when its kind is the rule's and its tests hold (all of them, or with
// anyOf one of them); it adds the sum of the signed columns, or 1 when
// there are none (a count). A period document (the period markers and the
// write-off journalled with them) adds only to the figures whose rules say
// so: its lines and its payment are no sale, cancelled or not.
struct ZvitTerm {
    ChekColumn column = CH_END; // CH_END: no term
    int sign = 1;
};
struct ZvitTest {
    ChekColumn column = CH_END; // CH_END: no test
    bool equal = true;          // column = value, or column <> value
    qint64 value = 0;
};
struct ZvitRule {
    ZvitColumn figure;
    RecordKind kind;
    ZvitTerm adds[4];
    ZvitTest when[2];
    bool anyOf = false;
    bool periodAdds = false; // a period document's records add too
};

// The rule, also for a period document's records.
constexpr ZvitRule alsoPeriod(ZvitRule rule)
{
    rule.periodAdds = true;
    return rule;
}

// A sale line not cancelled (its count not 0) in a tax group.
constexpr ZvitRule turnover(ZvitColumn figure, qint64 group)
{
    return {figure, TC_SALE, {{CH_SUMMA}}, {{CH_COUNT, false, 0}, {CH_TAX, true, group}}};
}

inline constexpr ZvitRule kZvitRules[] = {
    // The payment record: the forms of payment (card in tax, certificate in
    // dis_bon_bez2, the third cashless form in count) and cash the rest of summa.
    {ZV_CASH, TC_PAYMENT, {{CH_SUMMA}, {CH_TAX, -1}, {CH_DIS_BON_BEZ2, -1}, {CH_COUNT, -1}}, {}},
    {ZV_BEZNAL_1, TC_PAYMENT, {{CH_TAX}}, {}},
    {ZV_BEZNAL_2, TC_PAYMENT, {{CH_DIS_BON_BEZ2}}, {}},
    alsoPeriod({ZV_BEZNAL_3, TC_PAYMENT, {{CH_COUNT}}, {}}),
    alsoPeriod(turnover(ZV_OBOROT_A, 1)),
    alsoPeriod(turnover(ZV_OBOROT_B, 2)),
    alsoPeriod(turnover(ZV_OBOROT_V, 3)),
    alsoPeriod(turnover(ZV_OBOROT_G, 4)),
    alsoPeriod(turnover(ZV_OBOROT_D, 5)),
    alsoPeriod({ZV_COUNT_CHEKS, TC_PAYMENT, {}, {}}),
    {ZV_COUNT_CHEK_DISKOUNT, TC_PAYMENT, {}, {{CH_SUMDISC, false, 0}, {CH_BONUS_PLUS, false, 0}}, true},
    {ZV_COUNT_POSITION_CANC, TC_SALE, {}, {{CH_COUNT, true, 0}}},
    // Nothing to pay: no sum and no bonus.
    {ZV_COUNT_CHEK_CANC, TC_PAYMENT, {}, {{CH_SUMMA, true, 0}, {CH_BONUS_PLUS, true, 0}}},
    {ZV_SUMM_DISKOUNT, TC_PAYMENT, {{CH_SUMDISC}, {CH_BONUS_PLUS}}, {}},
    {ZV_VNESENIA, TC_CASH_IN, {{CH_SUMMA}}, {}},
    {ZV_VILUCHENIA, TC_CASH_OUT, {{CH_SUMMA}}, {}},
    // A hand-over to the office (cash desk 0): its amount in count.
    {ZV_VILUCHENIA, TC_TRANSFER, {{CH_COUNT}}, {{CH_ITEM, true, 0}}},
};

// Every rule adds to a figure, a column that adds up over a shift's rows.
constexpr bool zvitRulesAddFigures()
{
    for (const ZvitRule &r : kZvitRules)
        if (!shiftFigure(r.figure))
            return false;
    return true;
}
static_assert(zvitRulesAddFigures(), "every rule adds to a shift figure");

// What a record with these values (by ChekColumn, CH_TYPE its kind) adds
// to the figure under the rule.
qint64 zvitAdds(const ZvitRule &rule, const qint64 (&record)[CH_END]);

// A shift's figures as records add them, by ZvitColumn.
struct ZvitFigures {
    qint64 value[ZV_END] = {};
    // periodDocument: the record is of a period document (markers or write-off).
    void add(const qint64 (&record)[CH_END], bool periodDocument = false);
    // "UPDATE fz_zvit SET <figure>=<figure>+?,... WHERE id_zzvit=?" for the
    // figures the records touched, and their values then the shift's number
    // to bind; an empty text when they touched none.
    QString update(QVariantList *binds, unsigned int shift) const;
};

// The figures the rules fill, each once, in the order of kZvitColumns.
QList<ZvitColumn> zvitRuleFigures();
// The SQL sum over `fcheks` rows of what they add to the figure, signed
// (an expression for SUM()), from the rules' own names and numbers. A
// period document is known in the journal by the markers numbered right
// before it in its shift; the query's table is `fcheks` under its own name.
QString zvitFigureSql(ZvitColumn figure);

// The column types of both programs' tables, in ChekColumn and ZvitColumn
// order. The till's date-times default to 0 (not happened yet).
inline constexpr const char *kChekTypes[CH_ALL] = {
    "INT UNSIGNED NOT NULL", "INT UNSIGNED NOT NULL", "INT UNSIGNED", "INT UNSIGNED", "INT UNSIGNED",
    "INT UNSIGNED", "CHAR(200)", "CHAR(13)", "INT", "INT DEFAULT 1", "INT DEFAULT 0", "INT DEFAULT 5", "BOOL",
    "INT UNSIGNED DEFAULT 1", "INT UNSIGNED NOT NULL DEFAULT 0", "INT DEFAULT 0", "INT DEFAULT 0", "DATETIME",
    "BOOL DEFAULT 0", "INT UNSIGNED NOT NULL", "INT UNSIGNED NOT NULL",
};
// The till's shop column: records of a journal made before it had one get 0.
inline constexpr const char kTillShopType[] = "INT UNSIGNED NOT NULL DEFAULT 0";
inline constexpr const char *kZvitTypes[ZV_END] = {
    "INT UNSIGNED", "INT UNSIGNED", "INT UNSIGNED NOT NULL DEFAULT 0", "INT UNSIGNED NOT NULL DEFAULT 1",
    // cash .. Oborot_D_ret
    "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0",
    "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0",
    "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0",
    "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0",
    "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0",
    // PDV_A .. DOD_D: the rates fixed when the shift opened
    "INT UNSIGNED", "INT UNSIGNED", "INT UNSIGNED", "INT UNSIGNED", "INT UNSIGNED", "INT UNSIGNED",
    "INT UNSIGNED", "INT UNSIGNED", "INT UNSIGNED", "INT UNSIGNED",
    // count_cheks .. viluchenia
    "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0",
    "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0", "INT UNSIGNED DEFAULT 0",
    "INT UNSIGNED DEFAULT 0", "DATETIME",
};

// "CREATE TABLE IF NOT EXISTS" of the receipt journal (`cheks`, `fcheks`)
// and of the shift table (`z_zvit`, `fz_zvit`) of that program, from the
// columns above, with their keys and the schema's character set.
QString createJournal(JournalTable table);
QString createShifts(JournalTable table);
// The till's journal's indexes besides its key, each "name(columns)": the
// upload's unsent records, and a shift's records by the shop they were sold
// in (another shop's share of a shift summed without reading the journal).
QStringList tillJournalIndexes();
// The columns a table made by an earlier release lacks, added where missing
// ("ALTER TABLE ... ADD COLUMN IF NOT EXISTS"), for the till's start after
// its CREATE TABLE statements; none for the chain's.
QStringList addMissingColumns(JournalTable table);
// The till's shop as its own record (`fkassa`) names it now, as a value of a
// journal statement: for a document written on the spot. kass 0: the one
// record there.
QString tillShopNow(unsigned int kass);

// "<table>.<column>" of the journal, for statements that join it.
QString qualified(JournalTable table, ChekColumn column);
// The same for several columns, "," between them.
QString qualifiedList(JournalTable table, std::initializer_list<ChekColumn> columns);

// A shop's stock row: `goods_shop`, quantities in thousandths.
inline constexpr const char *kStockTable = "goods_shop";
enum StockColumn : int { ST_SHOP, ST_GOODS, ST_SHOWROOM, ST_STORE, ST_ACTION, ST_UPDATE, ST_END };
inline constexpr const char *kStockNames[ST_END] = {"id_shop",        "id_goods",  "count_showroom",
                                                    "count_syllable", "id_action", "data_update"};
inline QLatin1String stock(StockColumn column) { return QLatin1String(kStockNames[column]); }

} // namespace zuvjournal
