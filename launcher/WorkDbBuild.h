// The work database as every login leaves it: a new, empty `TMV_TRN.MDB` in
// the local folder whose only contents are the links to the master tables
// (`M1_お客様マスタ`, `M3_店番マスタ`, `M4_ＤＭマスタ`, `M5_発番マスタ`,
// `M6_メールマスタ`, `MB_お客様ＤＭ履歴`, `MC_お客様メール履歴`, then
// `L1_メールエラー`), and the master database's mail-error table.
//
// The rebuild runs only while the start screen holds the work database lock
// exclusively, so it never happens under a program that still uses the work
// database.
#pragma once

#include <filesystem>
#include <string>

namespace tmv::launcher {

inline constexpr const char* kWorkDbInUseMessage = "このＰＣで他のポイントシステムが稼働しています";

struct WorkDbResult {
    bool ok = false;
    std::string message; // for the user when !ok
};

// `SP_CreateWorkDb`: throws the old work database away (with its journal) and
// makes the new one with the seven master tables linked.
WorkDbResult createWorkDb(const std::filesystem::path& workDb, const std::filesystem::path& masterDb);

// `SP_EnsureMailErrorTable`: upgrades a master database made by an earlier
// build (extraction::upgradeMasterSchema, every row kept), creates
// `L1_メールエラー` in the master database
// when it has none (an existing table and its rows are never touched) and
// links it into the work database.
WorkDbResult ensureMailErrorTable(const std::filesystem::path& workDb, const std::filesystem::path& masterDb);

} // namespace tmv::launcher
