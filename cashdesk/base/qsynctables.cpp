#include "qsynctables.h"

namespace zuvsync {
namespace tables {

namespace {

// Column builders: key columns are never refreshed by an upsert.
SyncColumn key(const char *n) { return {n, n, ColKind::Int, true, false}; }
SyncColumn num(const char *n, bool update = true) { return {n, n, ColKind::Int, false, update}; }
SyncColumn numAs(const char *sel, const char *n, bool update = true) { return {sel, n, ColKind::Int, false, update}; }
SyncColumn text(const char *n, bool notNull = false, bool update = true) { return {n, n, ColKind::Text, notNull, update}; }
SyncColumn textAs(const char *sel, const char *n, bool notNull = false, bool update = true)
{
    return {sel, n, ColKind::Text, notNull, update};
}
SyncColumn date(const char *sel, const char *n) { return {sel, n, ColKind::Date, false, true}; }

const char kStampFilter[] = " WHERE data_update>%S";

TableSpec make(const char *source, const char *target, std::vector<SyncColumn> cols, const char *from,
               const char *filter, Batching batching, BatchStop stop)
{
    TableSpec t;
    t.source = source;
    t.target = target;
    t.columns = std::move(cols);
    t.from = from;
    t.filter = filter;
    t.batching = batching;
    t.batchStop = stop;
    return t;
}

// The permission tables are emptied first in every mode: plain INSERTs, no
// stop tests, no filter (a change is seen through the change counts).
TableSpec reload(const char *name, std::vector<SyncColumn> cols, const char *from)
{
    TableSpec t = make(name, name, std::move(cols), from, nullptr, Batching::Batched, BatchStop::None);
    t.upsert = false;
    t.stopAfter = false;
    return t;
}

// Large tables whose source key is unique: a full copy loads a new table.
TableSpec swapped(TableSpec t)
{
    t.swap = true;
    return t;
}

// A full copy into its new twin reads it in up to `ranges` ranges of its key.
TableSpec ranged(TableSpec t, int ranges)
{
    t.ranges = ranges;
    return t;
}

} // namespace

const TableSpec &groupPremission()
{
    static const TableSpec t = reload("group_premission", {key("id"), text("name", true)}, "FROM group_premission");
    return t;
}

const TableSpec &lstGroup()
{
    static const TableSpec t = reload("lst_group", {key("id_g_prem"), key("id_group")}, "FROM lst_group");
    return t;
}

const TableSpec &lstShopsTransmit()
{
    static const TableSpec t =
        reload("lst_shops_transmit", {key("id_g_prem"), key("id_shop")}, "FROM lst_shops_transmit");
    return t;
}

const TableSpec &lstPermis()
{
    static const TableSpec t =
        reload("lst_permis", {key("id_g_prem"), key("id_prem"), num("permission")}, "FROM lst_permis");
    return t;
}

const TableSpec &users()
{
    static const TableSpec t = [] {
        TableSpec u = reload("users",
                             {key("id"), num("id_g_prem"), num("id_group"), num("id_shop"), text("key_prem", true),
                              text("login", true), text("pass", true), text("name", true), text("surname", true),
                              text("surname2", true), text("telephone")},
                             "FROM users");
        u.secret = true;
        return u;
    }();
    return t;
}

const TableSpec &groupShop()
{
    static const TableSpec t = make("group_shop", "fgroup_shop", {key("id"), text("name")}, "FROM group_shop",
                                    kStampFilter, Batching::Single, BatchStop::None);
    return t;
}

const TableSpec &shops()
{
    static const TableSpec t =
        make("shops", "fshops",
             {key("id"), text("address"), text("name"), num("group_shop"), num("count_day_cycle"), num("block")},
             "FROM shops", kStampFilter, Batching::Single, BatchStop::None);
    return t;
}

const TableSpec &rulesGoods()
{
    static const TableSpec t = make("rules_goods", "frules_goods", {key("id"), text("name")}, "FROM rules_goods",
                                    nullptr, Batching::Single, BatchStop::None);
    return t;
}

const TableSpec &groupGoods()
{
    static const TableSpec t = make("group_goods", "fgroup_goods", {key("id"), text("name")}, "FROM group_goods",
                                    kStampFilter, Batching::Single, BatchStop::None);
    return t;
}

const TableSpec &goods()
{
    // Only the goods this cash desk's shop sells, each with the shop's
    // promotion; an existing item keeps its names, kind, group, tax and rule
    // until a full copy. The filter is the shop's half of an incremental
    // copy; the goods' own half is added by the goods step.
    static const TableSpec t = [] {
        TableSpec g = swapped(make(
            "goods", "fgoods",
            {numAs("goods.id", "id", false), numAs("goods.price_in", "price_in"), numAs("goods.price", "price"),
             numAs("goods.type", "type", false), numAs("goods.group_g", "group_g", false),
             numAs("goods.tax", "tax", false), numAs("goods.paym_bonus", "paym_bonus"),
             numAs("goods.bonus_disk", "bonus_disk"), numAs("goods.id_rules_goods", "id_rules_goods", false),
             numAs("goods_shop.id_action", "id_action"), numAs("goods.block", "block"),
             textAs("goods.name", "name", false, false), textAs("goods.name_short", "name_short", false, false)},
            "FROM goods JOIN goods_shop ON goods_shop.id_goods=goods.id"
            " WHERE goods_shop.id_shop=(SELECT id_shop FROM kassa WHERE id=%ID)",
            " AND goods_shop.data_update>%S", Batching::Batched, BatchStop::Before));
        // Its rows are text bound one by one: one writer alone would hold
        // up the start-up copy long after the other tables are in.
        g.ranges = 4;
        return g;
    }();
    return t;
}

const TableSpec &prices()
{
    static const TableSpec t = [] {
        TableSpec p = make("prices", "fprices",
                           {key("id_goods"), key("priority"), num("price_in"), num("price")}, "FROM prices",
                           " AND data_update>%S", Batching::Batched, BatchStop::None);
        p.dedupKey = 2;
        p.swap = true;
        // Read in ranges, each ranked before its first row comes: small
        // ranges keep that wait short on a busy server, several at once.
        p.ranges = 64;
        return p;
    }();
    return t;
}

const TableSpec &dkShc()
{
    // Barcodes are text (leading zeros, any character); a barcode that moved
    // to another goods item takes its new item along.
    // Its rows are text bound one by one, as the goods' are: a full copy
    // reads them in ranges.
    static const TableSpec t = ranged(
        swapped(make("dk_shc", "fdk_shc", {num("id_goods"), text("shtrihcod", true, false)}, "FROM dk_shc",
                     kStampFilter, Batching::Batched, BatchStop::None)),
        8);
    return t;
}

const TableSpec &typeAction()
{
    static const TableSpec t = make("type_action", "ftype_action", {key("id"), text("name", true)},
                                    "FROM type_action", kStampFilter, Batching::Single, BatchStop::None);
    return t;
}

const TableSpec &action()
{
    static const TableSpec t =
        make("action", "faction",
             {key("id"), num("id_type_action"), num("val"), num("val_1"), num("val_2"),
              date("CAST(datetime_start AS CHAR)", "datetime_start"),
              date("CAST(datetime_end AS CHAR)", "datetime_end"), text("week_day"), text("name", true)},
             "FROM action", kStampFilter, Batching::Batched, BatchStop::After);
    return t;
}

const TableSpec &slujbOp()
{
    static const TableSpec t = make("slujb_op", "fslujb_op", {key("id"), num("plus_minus"), text("name")},
                                    "FROM slujb_op", kStampFilter, Batching::Batched, BatchStop::After);
    return t;
}

const TableSpec &dayUpdate()
{
    static const TableSpec t = make("day_update", "fday_update", {key("id"), text("name")}, "FROM day_update",
                                    kStampFilter, Batching::Batched, BatchStop::After);
    return t;
}

const TableSpec &tax()
{
    static const TableSpec t =
        make("tax", "ftax", {key("id"), num("pdv_proc"), num("dod_proc"), text("name"), text("dod_name")},
             "FROM tax", kStampFilter, Batching::Batched, BatchStop::After);
    return t;
}

const TableSpec &typeCheck()
{
    // No change stamp in the global table: an incremental copy reads it whole.
    static const TableSpec t = make("type_check", "ftype_check", {key("id"), text("name")}, "FROM type_check",
                                    nullptr, Batching::Batched, BatchStop::After);
    return t;
}

const TableSpec &procent()
{
    static const TableSpec t = make("procent", "fprocent", {key("id"), num("discount"), num("block")},
                                    "FROM procent", kStampFilter, Batching::Batched, BatchStop::After);
    return t;
}

const TableSpec &clients()
{
    static const TableSpec t = [] {
        TableSpec c = swapped(make("clients", "fclients",
                                   {key("id"), num("id_procent"), num("bonus_summ"), num("bonus_discount"),
                                    num("fiksed"), num("block"), date("CAST(birthday AS CHAR)", "birthday")},
                                   "FROM clients", kStampFilter, Batching::Batched, BatchStop::After));
        // The start-up copy and the send loop's refresh wait for the cards.
        c.readAhead = true;
        return c;
    }();
    return t;
}

} // namespace tables
} // namespace zuvsync
