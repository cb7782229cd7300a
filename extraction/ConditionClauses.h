// Turns an extraction condition record into two SQL conditions over the
// columns of the customer master: the main condition, which chooses customers,
// and the exclude condition, which removes customers from what was chosen.
//
// The main condition is: all and-also clauses hold, or any include clause
// holds; include clauses only take part when at least one and-also clause was
// made (without one every customer is chosen). The exclude condition is any
// exclude clause. Age and purchase-total rank are no clauses: the extraction
// run applies them through work tables.
//
// Every value of the record reaches SQL as a bound parameter; "contains"
// conditions use LIKE with '\' as escape character, so that %, _ and \ typed by
// the user match themselves.
#pragma once

#include "extraction/ExtractCondRec.h"
#include "platform/db/Database.h"

#include <string>
#include <string_view>
#include <vector>

namespace tmv::extraction {

struct SqlCondition {
    std::string sql;               // without the word WHERE; empty when no clause was made
    std::vector<db::Value> params; // values of its ? in order
    bool empty() const { return sql.empty(); }
};

struct ExtractWhere {
    SqlCondition main;
    SqlCondition exclude;
};

// `today` ("YYYYMMDD") is the day from which the months since the last DM or
// mail are counted back. Throws ExtractError when a condition in use has
// values it cannot be built from: a range with neither side, a number that is
// not a whole number of digits, or a list with no month, kind or item chosen.
ExtractWhere buildExtractWhere(const ExtractCondRec& cond, std::string_view today);

// The conditions the condition form has no controls for (current and
// lifetime points, visits, last visit, purchase total) come only from a
// record saved elsewhere. A fault in one of them says how to clear it:
// "全て指定しないに" sets each of them that cannot be built to not used
// (clearRefusedCarriedConditions) and keeps the others.
inline constexpr std::string_view kCarriedConditionHint =
    "\nこの条件は条件設定の画面では変えられません。「全て指定しないに」で解除できます。";
// Sets the mode of every such condition in use whose values no clause can be
// built from to not used; answers how many.
int clearRefusedCarriedConditions(ExtractCondRec& cond);

// The text with %, _ and \ escaped by \ (for LIKE ... ESCAPE '\').
std::string escapeLike(std::string_view text);

} // namespace tmv::extraction
