#pragma once
// The numbered permissions every guarded function of both programs tests,
// and the levels a permission group gives them (lst_permis.permission).
#include <QtGlobal>

// Index into QLoadedUser::permis and value of lst_permis.id_prem.
enum PermissionId : unsigned {
    PERM_BACKOFFICE = 0,
    PERM_VAULT = 1,
    PERM_OWN_GROUP = 2,
    PERM_TAB_SHOPS = 10,
    PERM_TAB_KASS = 11,
    PERM_TAB_GROUP_SHOPS = 12,
    PERM_TAB_GOODS = 13,
    PERM_TAB_GROUP_GOODS = 14,
    PERM_TAB_GOODS_SHOPS = 15,
    PERM_TAB_CLIENTS = 16,
    PERM_TAB_DISCOUNT = 17,
    PERM_TAB_TRANSACTIONS = 18,
    PERM_TAB_TYPE_TRANS = 19,
    PERM_TAB_ZZVIT = 20,
    PERM_TAB_SLUJB_OP = 21,
    PERM_TAB_DAY_UPDATE = 22,
    PERM_TAB_TAX = 23,
    PERM_CREATE_TABLES = 24,
    PERM_BASE_PRICE = 25,
    PERM_IMPORT_DB = 26,
    PERM_TAB_ACTIONS = 27,
    PERM_TAB_DEVICES = 28,
    PERM_TAB_USERS = 40,
    PERM_MAN_GOODS = 70,
    PERM_MAN_SALE = 71,
    PERM_MAN_ACTION = 72,
    PERM_MAN_FINANCE = 73,
    PERM_REP_CHEKS = 100,
    PERM_REP_ZZVIT = 101,
    PERM_REP_ART = 102,
    PERM_REP_STATONLINE = 103,
    PERM_SETTINGS = 200,
    PERM_EDIT_PERMIS_GROUPS = 201,
    PERM_CHANGE_OWN_PASS = 202,
    PERM_COMANDS = 203,
    PERM_CASHDRIVE = 220,
    PERM_IMPORT_CLIENTS = 221,
    PERM_F_SALE = 300,
    PERM_F_CASH_IN = 310,
    PERM_F_CASH_OUT = 311,
    PERM_F_XREPORT = 312,
    PERM_F_ZREPORT = 313,
    PERM_F_ADMISSION = 314,
    PERM_F_OPEN_SHIFT = 315,
    PERM_F_OPEN_PERIOD = 316,
    PERM_F_CLOSE_PERIOD = 317
};

// Size of the user's permission table: ids 0..399.
constexpr int PERMISSION_COUNT = 400;

// Non-zero opens and shows; exactly PL_FULL also changes.
enum PermLevel : qint16 {
    PL_FORBIDDEN = 0,
    PL_FULL = 1,
    PL_VIEW_ONLY = 2
};

// One row of the catalogue as the permission-group editor shows it. Texts are
// source texts of the editor's translation context (PERMISSION_TR_CONTEXT).
struct PermissionInfo {
    PermissionId id;
    const char *text;
    bool threeLevels; // offers PL_VIEW_ONLY besides forbidden and full
};

#define PERMISSION_TR_CONTEXT "QPremisGroup"

// The 46 permissions in display order.
const PermissionInfo *permissionCatalogue();
int permissionCatalogueSize();
// The catalogue row of an id, or null for an id outside the catalogue.
const PermissionInfo *findPermission(unsigned id);
// Source texts of the levels, indexed by level value (0..2).
const char *permLevelText(PermLevel level);
