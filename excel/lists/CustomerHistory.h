// The customers' DM history (TMVYP51X) and mail history (TMVYP52X): for every
// chosen customer in member-number order, one row per history entry (by DM or
// mail number, then member number) with the customer's shop, machine and
// member number, the names on the customer's first row only, the number, the
// date, its weekday, the time and the DM memo or mail subject ("未登録" when
// the master has no row for the number); one empty row between customers;
// customers without entries leave no trace. The condition sheet states the
// saved conditions.
//
// The entries come from one query: the work table of the chosen member
// numbers joined with the customer master's key index alone and left-joined
// with the history through its member-number index, in member-number order;
// the customer's own columns are fetched by row id only where it has an
// entry. A customer's few entries are put in number order in memory: the wide
// customer row of a customer without entries is never read, and no sort runs
// per customer. The DM memo or mail subject is looked up once per number and
// kept. Rows are streamed into the
// sheet. Before a customer whose turn starts past row 63,000 the list stops
// ("63000 件を超えたためこれで中止します") and the book is finished with the rows
// written. The progress window has no cancel button; it shows the customers
// done, ticked on every customer but refreshed only a few times a second and
// on the last one (a refresh per customer, or even per tenth, cost more than
// the list itself).
#pragma once
#include "excel/framework/ListGen.h"

namespace tmv::excel {

enum class CustHistKind { Dm, Mail };

struct CustHistSpec {
    CustHistKind kind;
    std::string code, title, workBase;
};
const CustHistSpec& custHistSpec(CustHistKind kind);

inline constexpr std::int32_t kCustHistRowLimit = 63000;

// The list's rows as one joined, ordered query (the benchmark's reference,
// which the run's own reading must match row for row): member columns, then
// number, date, time and memo ("" columns for a customer without entries,
// whose number is Null).
std::string custHistQuery(const CustHistSpec& spec, std::string_view keyTable);
// What a run reads: member, number, date, time, shop, machine, kana and
// kanji name and the member's master key, in member-number order, the
// entries of one customer in the history index's order; a customer without
// entries has one row whose other columns are Null, and the master columns
// of a member that the master no longer holds are Null. The memo or subject
// of a number (?1) is looked up once per number.
std::string custHistEntryQuery(const CustHistSpec& spec, std::string_view keyTable);
std::string custHistMemoQuery(const CustHistSpec& spec);

WorkResult SP_HistListRun(GenContext& ctx, const CustHistSpec& spec);
int custHistMain(CustHistKind kind);

} // namespace tmv::excel
