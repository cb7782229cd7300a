// The work of the bulk deletion (TMVS700) without a screen: the deletion of
// the chosen customers with their DM and mail history, the result list
// 一括削除結果.TXT and the compaction of the master database.
//
// The chosen customers are the key table WorkTMVS700P_1 (one member number a
// row, built from TMVS700.KEY) and their master rows WorkTMVS700P_2, both in
// the work database. The deletion runs on the work connection, which has the
// master attached, so that one transaction covers the read of the chosen rows
// and the three deletes: the customer master, then the DM and the mail
// history, each one set-based DELETE ... WHERE member IN (key table). Cost:
// one pass over each history table (their member number is not the leading
// column of their keys) and one key look-up per chosen customer in the
// master. Any failure rolls the whole run back; nothing is deleted then.
//
// Compaction is VACUUM of the master database in place: it rewrites the file
// under SQLite's own lock, so no other PC's committed work can be lost. It
// needs every other connection (other programs, other PCs) to be idle; when
// one holds the database, VACUUM waits for the busy timeout and is reported
// as busy, and the committed deletion stands.
#pragma once

#include "platform/db/Database.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::settings {

inline constexpr std::string_view kBulkDeleteCode = "TMVS700";
inline constexpr std::string_view kBulkWorkBase = "WorkTMVS700P";
inline constexpr std::string_view kBulkPrmName = "TMVS700.PRM";
inline constexpr std::string_view kBulkCondName = "TMVS700.KQX";
inline constexpr std::string_view kBulkKeyName = "TMVS700.KEY";
inline constexpr std::string_view kBulkResultName = "一括削除結果.TXT";
inline constexpr std::string_view kBulkTakeOutName = "WORK.TXT";

// The head lines of the result list: "一括削除ログ YYYY/MM/DD HH:MM" (from a
// "YYYYMMDDHHMMSS" stamp) and the column header.
std::vector<std::string> bulkDeleteHead(std::string_view stamp);

// One customer row as the result list shows it.
struct DeletedCustomer {
    std::string memberNo, firstVisit, name, address, email;
};
// "n:,member,YYYY/MM/DD,name,address,e-mail": the date as every list shows
// it (foundation::SP_FmtDateSlash: 10 blanks when empty or zero); name,
// address and e-mail with control characters blanked, then trimmed of
// blanks; no quoting.
std::string bulkDeleteLine(std::int64_t n, const DeletedCustomer& row);

struct BulkDeleteOutcome {
    bool ok = false;
    std::int64_t deleted = 0;       // customers deleted from the master
    std::vector<std::string> lines; // the result list (head lines included)
    std::string error;              // why not, for the user, when !ok
};

// Deletes the customers of the key table with their histories in one
// transaction on `work` (the work database with the master attached), as
// described above. `progress(done, total)` is called while the result list is
// built. On any failure everything is rolled back and `error` says why.
BulkDeleteOutcome deleteChosenCustomers(db::Database& work, std::string_view stamp,
                                        const std::function<void(std::int64_t, std::int64_t)>& progress = {});

// Writes the lines, trimmed of blanks at both ends, as CP932 with CR LF,
// replacing the file through a temporary file. "" when written, else why not.
std::string writeLinesFile(const std::filesystem::path& file, const std::vector<std::string>& lines);

struct CompactOutcome {
    bool ok = false;
    bool busy = false; // another connection held the database
    std::string error;
};
// VACUUM of the database of `master` (a connection of its own, not in a
// transaction), waiting at most `busyWaitMs` for other connections to let
// go; the connection's busy timeout is set back to the usual 10 seconds.
CompactOutcome compactMasterDb(db::Database& master, int busyWaitMs = 10000);

inline constexpr std::string_view kMsgCompactBusy =
    "削除は完了しましたが、他の端末またはプログラムがデータベースを使用中のため、"
    "データベースの最適化（圧縮）はできませんでした。\n"
    "すべての端末でシステムを終了してから、もう一度一括削除を行うと最適化されます。";

} // namespace tmv::settings
