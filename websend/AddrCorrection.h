// The work of the mail-address correction WBXL210 without a screen: its
// state file, the work tables of the chosen customers, the bulk auto-set of
// the mail-notice flag, the list rows and the write of one corrected
// customer.
//
// Work tables (work database, rebuilt by every run, read by nobody else):
//   WrkWBXL210_1  M1KaiBan, M1MisBan, M1KikBan, M1KhNamZ, M1EmaAdr of the
//                 customers whose M1EmaOsr is the filter ("4": all);
//   WrkWBXL210_2  the same joined with their MC_お客様メール履歴 row of one
//                 mail number (bound parameter).
//
// Writes go to the master through the work connection. A customer deleted
// since the work table was built is never written (the UPDATEs are keyed on
// the member number and count what they changed), and the caller tells the
// user. The bulk auto-set runs one transaction per batch of 5,000 customers
// in member order: a set-based UPDATE of the batch's key range, so other PCs
// wait at most one batch.
#pragma once

#include "platform/db/Database.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tmv::websend {

inline constexpr std::string_view kCorrectionCode = "WBXL210";
inline constexpr std::string_view kCorrectionTableAll = "WrkWBXL210_1";
inline constexpr std::string_view kCorrectionTableMail = "WrkWBXL210_2";

// WBXL210.PRM, record 1 (17 bytes of CP932 text, blank-padded).
struct Wbxl210Prm {
    std::string target;    // "1" one mail number, "2" all customers
    std::string mailNo;    // as typed (12)
    std::string listOrder; // "1", "2"
    std::string filter;    // "1".."4"
    std::string action;    // "1" one by one, "2" bulk
    std::string bulkState; // "1".."3"
};
// A missing file gives every field empty; the file is created empty.
Wbxl210Prm loadWbxl210Prm(const std::filesystem::path& file);
bool saveWbxl210Prm(const std::filesystem::path& file, const Wbxl210Prm& prm);

struct CorrectionTables {
    std::string table;     // "" when nobody is chosen
    std::int64_t total = 0;
};
// target "2": all customers of the filter; else those of mail `mailNo`.
CorrectionTables buildCorrectionTables(db::Database& work, std::string_view filter, std::string_view target,
                                       std::string_view mailNo);

struct BulkOutcome {
    bool ok = false;
    std::string error;
    std::int64_t written = 0;     // customers whose flag was set
    std::int64_t missing = 0;     // deleted from the master since the table was built
};
// Sets M1EmaOsr = state ("1".."3") on the customers of the work table; with
// "1" customers whose address is blank keep their flag. progress(done, total).
BulkOutcome bulkSetMailNotice(db::Database& work, std::string_view table, std::string_view state,
                              const std::function<void(std::int64_t, std::int64_t)>& progress = {});

// One row of the work table.
struct CorrectionRow {
    std::string member, shop, terminal, name, address;
};
// Rows of the work table in member order (rows without member number left out).
std::vector<CorrectionRow> correctionRows(db::Database& work, std::string_view table);

// The list row: "####0" count, ":", shop "-" terminal "-" member, blank, the
// name made full-width and padded / cut to 10 full-width characters, blank,
// the address trimmed.
std::string customerListRow(std::int64_t counter, const CorrectionRow& row);
// The corrected-list rows.
struct CorrValues {
    std::string flag, address, kind;
};
std::string firstCorrectionRow(const std::string& listRow, const CorrValues& before, const CorrValues& after);
std::string laterCorrectionRow(const std::string& correctedRow, const CorrValues& after);

// The stored values of one customer; nullopt when it is not in the master.
struct CustomerMail {
    std::string member, shop, terminal, name, flag, address, kind;
    bool operator==(const CustomerMail&) const = default;
};
std::optional<CustomerMail> readCustomerMail(db::Database& work, std::string_view member);

// Writes flag, address (trimmed of half-width blanks) and kind of one
// customer. False with `missing` when the customer is no longer there;
// throws db::DbError on a database failure.
// With `shown` (the customer as the screen showed it) nothing is written
// either when the row is no longer that customer as shown (another PC changed
// it, or deleted it and registered someone else under the number): false with
// `changed` set.
bool writeCorrection(db::Database& work, std::string_view member, const CorrValues& values, bool& missing,
                     const CustomerMail* shown = nullptr, bool* changed = nullptr);

} // namespace tmv::websend
