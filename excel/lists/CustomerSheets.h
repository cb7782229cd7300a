// One sheet per chosen customer (TMVYP41X), spread over books by MultiBook:
// a customer card filled through the named cells of the template's
// "元シート", the six newest DM history rows (rows 17 to 22) and the six mail
// history rows of the most recently sent mails (rows 25 to 30), each row in
// columns C to J. Each book's condition sheet lists the saved conditions and
// an index of its customers (member number linked to the sheet, name, kana,
// postal code, address, telephone, e-mail address).
//
// A job that would need more than 100 books is refused before anything is
// written. The history of a customer is read through the member-number
// indexes of the history tables, joined with the DM or mail master in one
// ordered query per customer (at most six rows each).
#pragma once
#include "excel/framework/ListGen.h"
#include "extraction/ClassGroups.h"
#include "extraction/CustMstRec.h"

#include <vector>

namespace tmv::excel {

inline constexpr std::int64_t kCustomerBookLimit = 100;
inline constexpr int kHistoryBlockRows = 6;

// The classification text of the card ("分類情報").
std::string customerClassText(const extraction::CustMstRec& rec, const std::vector<extraction::ClassGroupRec>& groups);
// The refusal shown when the job needs more than 100 books.
std::string bookLimitMessage(std::int64_t items, std::int64_t perBook, std::int64_t books);

WorkResult SP_CustSheetsRun(GenContext& ctx);
int custSheetsMain();

} // namespace tmv::excel
