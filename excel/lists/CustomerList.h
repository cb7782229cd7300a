// The customer list (TMVYP40X): the customers chosen in the customer-contents
// front end, one row per customer in member-number order, 29 columns from the
// customer master (A to AC), on the sheet "お客様一覧"; the classification
// columns Q to T are headed by the shop's four group names; the condition
// sheet "抽出条件" states the saved conditions.
//
// Rows are streamed into the sheet (memory stays flat); at most 65,000
// customers are listed ("65000 件を超えたためこれで中止します"); a cancel stops
// between rows. Both finish the book with the rows written.
#pragma once
#include "excel/framework/ListGen.h"
#include "extraction/ClassGroups.h"
#include "extraction/CustMstRec.h"

#include <vector>

namespace tmv::excel {

inline constexpr std::int32_t kCustomerListRowLimit = 65000;
inline constexpr int kCustomerListColumns = 29;

// The 29 texts of a customer's row.
std::vector<std::string> customerListRow(const extraction::CustMstRec& rec,
                                         const std::vector<extraction::ClassGroupRec>& groups);

WorkResult SP_CustomerListRun(GenContext& ctx);
int customerListMain();

} // namespace tmv::excel
