// Applying what the fetched mails said to the databases, in one transaction
// on the work connection (the master attached), so that either everything of
// a spool is in or nothing is and the spool stays for the next run:
//  - every bounced address gets its row in L1_メールエラー: a new row with
//    status "1", the domain and today as creation date, or an existing row
//    set back to "1";
//  - every unsubscribed address sets M1EmaOsr = "2" on the customers with
//    exactly that address (bound parameter, index M1_IX_EmaAdr);
//  - then every pending row (status "1", also of earlier runs) is applied:
//    the customers with that address get "3", and the row becomes "2" with
//    today as application date; rows no customer has stay "1". The pending
//    pairs are also kept in the work table WrkWBXL200_1 (error row and
//    customer, a row without customer with empty customer fields), rebuilt
//    by every run.
// Cost: one key look-up per address and one set-based statement per step,
// over the address index of the customer master.
#pragma once

#include "platform/db/Database.h"
#include "websend/BounceSpool.h"

#include <cstdint>
#include <string>

namespace tmv::websend {

inline constexpr std::string_view kBounceWorkTable = "WrkWBXL200_1";
inline constexpr std::string_view kBounceWorkTable2 = "WrkWBXL200_2";

struct ApplyOutcome {
    bool ok = false;
    std::string error;                 // why not, in Japanese, when !ok
    std::int64_t pendingRows = 0;      // rows of the work table
    std::int64_t customersBounced = 0; // customers set to "3"
    std::int64_t customersStopped = 0; // customers set to "2"
};

// `today` is "YYYYMMDD".
ApplyOutcome applyFindings(db::Database& work, const BounceFindings& findings, const std::string& today);

} // namespace tmv::websend
