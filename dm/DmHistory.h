// The customer DM history MB_お客様ＤＭ履歴 of the master database: one row per
// customer and DM number whose address went to a printer at least once
// (MBDmmBan, MBKaiBan, MBPrnYMD "YYYYMMDD", MBPrnHMS "HHMMSS"; primary key
// FRMKEY on the number and the member, so a pair is recorded once).
//
// Only the DM address print adds rows. The DM preparation counts them (a DM
// number that has any cannot be deleted); the DM target lists tell printed
// from unprinted customers by them; the customer history prints and the
// spreadsheet lists read them row by row through SP_LoadDmHistRec.
#pragma once

#include "platform/db/Database.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tmv::dm {

inline constexpr std::string_view kDmHistTable = "MB_お客様ＤＭ履歴";
// The columns of a history row in the order of DmHistRec, for the readers'
// SELECT lists.
inline constexpr std::string_view kDmHistColumns = "MBDmmBan, MBKaiBan, MBPrnYMD, MBPrnHMS";

struct DmHistRec {
    std::string MBDmmBan, MBKaiBan, MBPrnYMD, MBPrnHMS;

    bool operator==(const DmHistRec&) const = default;
};

// Empties the record, then copies every column of the current row that is
// not Null, as text (a number stored by another tool comes as its digits).
// Throws std::runtime_error naming a column the statement does not select.
void SP_LoadDmHistRec(const db::Statement& row, DmHistRec& rec);

// The printed test: a customer counts as printed for a DM number when its row
// exists and the row's date, trimmed of blanks, is not empty.
bool dmHistPrinted(std::string_view prnYmd);
// The same test as an SQL condition on a history row (MBPrnYMD in scope), for
// the readers that tell printed from unprinted customers in one query: false
// for a Null, empty or blank date, half- and full-width blanks alike.
inline constexpr std::string_view kDmHistPrintedSql = "TRIM(COALESCE(MBPrnYMD, ''), ' 　') <> ''";
inline bool dmHistPrinted(const DmHistRec& rec) {
    return dmHistPrinted(rec.MBPrnYMD);
}

// The number of history rows of a DM number (0 for none). One indexed count
// on the primary key; throws db::DbError when the master cannot be read.
std::int64_t SP_CountDmHistory(db::Database& master, std::string_view dmNo);

} // namespace tmv::dm
