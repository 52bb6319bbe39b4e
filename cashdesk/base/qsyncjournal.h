#pragma once
// The till's journal, described once: the record kinds of `fcheks`, and the
// columns of a journal record and of a shift row as the copies between the
// local journal and the global one name them.
#include <cstddef>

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

// A column of a journal copy and what a NULL from the server becomes: the
// local column's default for a number (0 where it has none); a text keeps
// its NULL (no journal text column is NOT NULL); a date-time travels as its
// text so that a zero date-time stays zero instead of turning into NULL.
struct CopyColumn {
    const char *name;
    const char *nullAs; // nullptr: copied as it is
    bool dateTime;
};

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

inline constexpr CopyColumn kChekColumns[] = {
    {"id_zvit", nullptr, false}, {"id_chek", nullptr, false}, {"id_position", nullptr, false},
    {"id_user", "0", false}, {"id_type", "0", false}, {"id_good_cln_slujb", "0", false},
    {"name", nullptr, false}, {"strihcode", nullptr, false}, {"count", "0", false},
    {"price", "1", false}, {"summa", "0", false}, {"tax", "5", false}, {"type", "0", false},
    {"id_type_action", "1", false}, {"sumdisc", "0", false}, {"dis_bon_bez2", "0", false},
    {"bonus_plus", "0", false}, {"data_time", nullptr, true},
};


// Positions in kChekColumns.
enum ChekColumn : int {
    CH_ZVIT, CH_CHEK, CH_POSITION, CH_USER, CH_TYPE, CH_ITEM, CH_NAME, CH_CODE, CH_COUNT, CH_PRICE,
    CH_SUMMA, CH_TAX, CH_FLAG, CH_ACTION, CH_SUMDISC, CH_DIS_BON_BEZ2, CH_BONUS_PLUS, CH_TIME, CH_END
};
static_assert(sizeof(kChekColumns) / sizeof(kChekColumns[0]) == CH_END, "journal columns");

// Positions in kZvitColumns.
enum ZvitColumn : int { ZV_ID = 0, ZV_USER = 1, ZV_TIME = 41, ZV_END = 42 };
static_assert(sizeof(kZvitColumns) / sizeof(kZvitColumns[0]) == ZV_END, "shift columns");

} // namespace zuvjournal
