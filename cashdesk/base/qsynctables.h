#pragma once
// What the catalogue synchronisation copies: one description per global
// table, told to the copy engine (qsynccopy.h).
#include "qsynccopy.h"

namespace zuvsync {
namespace tables {

// Users and permissions (reloaded whole, plain INSERTs).
const TableSpec &groupPremission();
const TableSpec &lstGroup();
const TableSpec &lstShopsTransmit();
const TableSpec &lstPermis();
const TableSpec &users();

// Shops.
const TableSpec &groupShop();
const TableSpec &shops();

// Goods of this cash desk's shop, prices and barcodes.
const TableSpec &rulesGoods();
const TableSpec &groupGoods();
const TableSpec &goods();
const TableSpec &prices(); // columns only: the SELECT is built per cash desk
const TableSpec &dkShc();

// Promotions.
const TableSpec &typeAction();
const TableSpec &action();

// Service tables.
const TableSpec &slujbOp();
const TableSpec &dayUpdate();
const TableSpec &tax();
const TableSpec &typeCheck();

// Discount levels and client cards.
const TableSpec &procent();
const TableSpec &clients();

} // namespace tables
} // namespace zuvsync
