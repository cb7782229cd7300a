// The tables of the master database TMV_MST.MDB: every column with its type
// and declared width (CP932 bytes), and the key FRMKEY of each table.
//
// The master database is created by the suite itself (first run of the
// launcher) with createMasterSchema; the start screen adds a missing
// L1_メールエラー with createTable. Widths are enforced by the database on
// every insert and update (see platform/db/Database.h).
#pragma once

#include "platform/db/Database.h"

#include <string_view>
#include <vector>

namespace tmv::extraction {

// Table names, as every query of the suite spells them.
inline constexpr std::string_view kCustomerMasterTable = "M1_お客様マスタ";
inline constexpr std::string_view kShopMasterTable = "M3_店番マスタ";
inline constexpr std::string_view kDmMasterTable = "M4_ＤＭマスタ";
inline constexpr std::string_view kNumberAllocTable = "M5_発番マスタ";
inline constexpr std::string_view kMailMasterTable = "M6_メールマスタ";
inline constexpr std::string_view kCustomerDmHistTable = "MB_お客様ＤＭ履歴";
inline constexpr std::string_view kCustomerMailHistTable = "MC_お客様メール履歴";
inline constexpr std::string_view kMailErrorTable = "L1_メールエラー";

// Every table of the master database, in the order the start screen links
// them into the work database (L1_メールエラー last).
const std::vector<db::TableDef>& masterTables();

// The definition of one master table; nullptr for a name that is not one
// (exact, case-sensitive name).
const db::TableDef* findMasterTable(std::string_view name);
// The same, throwing std::out_of_range for an unknown name.
const db::TableDef& masterTable(std::string_view name);

// Create every master table that the database lacks, in one transaction.
// Tables that exist are left as they are, with their rows: running it again
// changes nothing.
void createMasterSchema(db::Database& db);

// Create one master table in the given database (CREATE TABLE IF NOT EXISTS).
// Throws std::out_of_range for a name that is not a master table, DbError on
// a database failure.
void createTable(db::Database& db, std::string_view name);

} // namespace tmv::extraction
