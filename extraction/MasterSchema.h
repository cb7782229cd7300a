// The tables of the master database TMV_MST.MDB: every column with its type,
// declared width (CP932 bytes) and screen label, the key FRMKEY of each table
// and the indexes beside the keys.
//
// The master database is created by the suite itself (first run of the
// launcher) with createMasterSchema; the start screen upgrades a master made
// by an earlier build (upgradeMasterSchema) and adds a missing L1_メールエラー
// with createTable. The schema is plain SQL: widths, CP932 and the labels
// that name a refused field are field rules in the database, enforced by the
// db layer on every insert and update (see platform/db/Database.h). The
// schema's version is the database's user_version.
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

// The schema version this build writes into PRAGMA user_version: 0 is a
// master of an earlier build (width CHECKs that called a suite function, no
// field rules, fewer indexes); 1 is plain SQL with field rules and the
// history and e-mail address indexes.
inline constexpr int kMasterSchemaVersion = 1;

// Create every master table that the database lacks, upgrade those of an
// earlier build (as upgradeMasterSchema), write the field rules and indexes
// and set the version, in one transaction. Rows are kept: running it again
// changes nothing.
void createMasterSchema(db::Database& db);

// Bring a master database of an earlier version to kMasterSchemaVersion,
// keeping every row: tables whose CHECKs call a function of the suite are
// made again without them, the field rules and the indexes are added. Tables
// that are missing stay missing. One transaction (safe while another PC does
// the same: the second finds it done). Answers false when there was nothing
// to do (a cheap check of user_version). Throws DbError.
bool upgradeMasterSchema(db::Database& db);

// Create one master table in the given database (CREATE TABLE IF NOT EXISTS)
// with its field rules.
// Throws std::out_of_range for a name that is not a master table, DbError on
// a database failure.
void createTable(db::Database& db, std::string_view name);

} // namespace tmv::extraction
