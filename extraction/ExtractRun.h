// The extraction run: turns one condition record into the number of matching
// customers and, on request, into a key file that lists them.
//
// The run works on the per-PC work database, which sees the customer master
// under its plain name, and builds its intermediate results in work tables of
// fixed names in the connection's temporary store (kept in memory by the work
// database's settings), which stay until the next run or the program's end;
// the run drops such tables of an earlier build from the file as well:
//   Work抽出A  the working set: the member numbers (M1KaiBan) that the main
//              condition chose; made only when a step needs it, so that an
//              and-also rank or age condition over a large choice does not
//              copy every chosen customer first. Keyed by member number
//              (primary key FRMKEY) when later steps merge into it
//   Work抽出2  members whose purchase-total position lies in the rank range
//   Work抽出3  the working set after an and-also rank condition
//   Work抽出4  members whose estimated age lies in the age range, with the
//              age in TmpCulkNr
//   Work抽出5  the working set after an and-also age condition
//   Sort前     the members of a random pick
// The run's last set, chosen with the exclusions and the purpose by the main
// condition alone (Work抽出A) or by an and-also rank after it (Work抽出3, with
// no Work抽出2), is not written as a table: the query that chooses it hands
// its members to the run, which sorts them for the count and the key file. A
// random pick stores it first, as a plain table in the order the query gave.
// Steps: 1 choose by the main condition, 2 key the working set, 3 rank, 4 age,
// 5 remove the excluded customers, 6 remove the customers who refused the
// purpose's channel, 7 count, 8 write the key file. Exclusions and consents
// are judged on the customers' rows in the master, also for members that a
// rank or age condition added. The whole run is one transaction of the work
// database: a failing run leaves the work tables as they were and never
// leaves a partial key file.
//
// Cost: the main condition, with the exclusions and the purpose when no rank
// or age step comes between, is one pass over the customer master, and the
// age step one more; the rank reads only its positions from the master's rank
// index (M1_IX_Rank); and-also targets, and the exclusions and the purpose
// after a rank or age step, look up only the members concerned. As the work
// tables are temporary, a run writes nothing into the work database file (no
// journal, no pages); memory grows with the largest work table (about 60 bytes
// a member of a rank or age table) and with the last set (the member numbers
// and about 24 bytes a member).
#pragma once

#include "extraction/ExtractCondRec.h"
#include "platform/db/Database.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tmv::extraction {

inline constexpr std::string_view kWorkSetTable = "Work抽出A";
inline constexpr std::string_view kWorkRankTable = "Work抽出2";
inline constexpr std::string_view kWorkRankSetTable = "Work抽出3";
inline constexpr std::string_view kWorkAgeTable = "Work抽出4";
inline constexpr std::string_view kWorkAgeSetTable = "Work抽出5";
inline constexpr std::string_view kWorkPickTable = "Sort前";

enum class RunMode {
    Count,         // "KN": count only; no key file is touched
    Create,        // "CR": the old key file is deleted first, so nobody found leaves none
    CreateKeepOld, // any other code: as Create, but a run that finds nobody keeps the old file
};

enum class PickMode {
    All,    // "NOR": every matching customer
    Random, // "RND": a random pick of the planned count when more customers match
};

struct ExtractRequest {
    RunMode mode = RunMode::Count;
    Purpose purpose = Purpose::None; // DM and EL remove the customers who refused that channel
    std::filesystem::path keyPath;   // the key file to write (not used for Count)
    PickMode pick = PickMode::All;
    std::int32_t planned = 0; // the planned count of a random pick, at least 1
};

struct ExtractOptions {
    // The local time as "YYYYMMDDHHMMSS"; its date is the day from which ages
    // and months are counted, and every key record carries it. The system
    // clock when empty.
    std::function<std::string()> now;
    // Seed of the random pick; a fresh one from the system when empty.
    std::optional<std::uint64_t> seed;
    // Called with 1 to 8 as each step begins (the wait window's label).
    std::function<void(int step)> onStep;
};

struct ExtractResult {
    std::int64_t count = 0;   // customers matching every condition (not reduced by a random pick)
    std::int64_t written = 0; // records written to the key file
    std::string status;       // "OK" when the age step found anyone, else "NG"
};

// Throws ExtractError for a condition that cannot be turned into SQL, a random
// pick without a planned count, or a key file that cannot be written or
// replaced, and db::DbError for a failing database. The work tables are then
// as before the run and the key file is either the old one (Count,
// CreateKeepOld), none (Create) or complete.
ExtractResult runExtract(db::Database& work, const ExtractCondRec& cond, const ExtractRequest& request,
                         const ExtractOptions& options = {});

// The index of the customer master by which the purchase-total rank reads its
// positions (M1_IX_Rank: total descending, then member number). Idempotent;
// for the master database (needs write access to it); createMasterSchema
// makes it.
void ensureExtractIndexes(db::Database& master, std::string_view schema = "main");

} // namespace tmv::extraction
