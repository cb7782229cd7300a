/*
 * Reads a customer's DM or mail history from the master database and turns each row into one
 * numbered text line. The two public queries differ in tables and sort order but select date,
 * number and memo in the same column order, because the common helper reads the columns by
 * position.
 */
#include "customers/History.h"

#include "customers/RegistrationCore.h"
#include "extraction/MasterSchema.h"

#include <cstdio>

namespace tmv::customers {
namespace {

std::vector<std::string> lines(db::Database& master, const std::string& sql, std::string_view memberNo) {
    std::vector<std::string> out;
    auto statement = master.prepare(sql);
    statement.bind(1, memberNo);
    // Counts rows in the order of the query, so the first row of the sort gets 0001.
    long running = 0;
    while (statement.step())
        out.push_back(historyLine(++running, statement.text(0), statement.text(1), statement.text(2)));
    return out;
}

} // namespace

// For example 12, "20240305", "0007" and "Sale" give "0012 2024/03/05 0007 Sale". From 10000 on
// the counter simply grows wider.
std::string historyLine(long running, std::string_view date, std::string_view number, std::string_view memo) {
    char counter[32];
    std::snprintf(counter, sizeof counter, "%04ld", running);
    return std::string(counter) + " " + charsOf(date, 0, 4) + "/" + charsOf(date, 4, 2) + "/" +
           charsOf(date, 6, 2) + " " + std::string(number) + " " + std::string(memo);
}

std::vector<std::string> dmHistoryLines(db::Database& master, std::string_view memberNo) {
    // The left join keeps history rows whose master row is gone.
    static const std::string sql = "SELECT h.MBPrnYMD, h.MBDmmBan, m.M4KihMem FROM " +
                                   db::quoteIdentifier(extraction::kCustomerDmHistTable) +
                                   " AS h LEFT JOIN " + db::quoteIdentifier(extraction::kDmMasterTable) +
                                   " AS m ON h.MBDmmBan = m.M4DmmBan WHERE h.MBKaiBan = ?"
                                   " ORDER BY h.MBPrnYMD DESC, h.MBDmmBan DESC";
    return lines(master, sql, memberNo);
}

std::vector<std::string> mailHistoryLines(db::Database& master, std::string_view memberNo) {
    // The sort uses the master's date while the line shows the history row's own, so the dates in
    // the list need not run downward.
    static const std::string sql = "SELECT h.MCPrnYMD, h.MCEmlBan, m.M6KihMem FROM " +
                                   db::quoteIdentifier(extraction::kCustomerMailHistTable) +
                                   " AS h LEFT JOIN " + db::quoteIdentifier(extraction::kMailMasterTable) +
                                   " AS m ON h.MCEmlBan = m.M6EmlBan WHERE h.MCKaiBan = ?"
                                   " ORDER BY m.M6PrnYMD DESC NULLS LAST, m.M6EmlBan DESC NULLS LAST";
    return lines(master, sql, memberNo);
}

} // namespace tmv::customers
