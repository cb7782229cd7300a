// A customer's DM and mail history as the lines of the edit screen's two
// history lists, newest first. Plain C++ over the master database.
//
// A line: the running number with at least four digits, a blank, the date
// "YYYY/MM/DD", a blank, the DM or mail number as stored, a blank and the
// memo of the DM or mail master as stored (nothing when the number has no
// master row).
#pragma once

#include "platform/db/Database.h"

#include <string>
#include <string_view>
#include <vector>

namespace tmv::customers {

// One line of either list.
std::string historyLine(long running, std::string_view date, std::string_view number, std::string_view memo);

// The DM history of a customer: MB_お客様ＤＭ履歴 left-joined with
// M4_ＤＭマスタ, by the customer's print date, then the DM number, both
// descending.
std::vector<std::string> dmHistoryLines(db::Database& master, std::string_view memberNo);

// The mail history: MC_お客様メール履歴 left-joined with M6_メールマスタ, by
// the mail master's last send date, then its mail number, both descending
// (rows whose mail has no master row last); the lines show the customer's
// own send date.
std::vector<std::string> mailHistoryLines(db::Database& master, std::string_view memberNo);

} // namespace tmv::customers
