/*
 * Turns the condition record into SQL text with its bound values. A fixed table pairs each mode
 * slot with a function that builds one clause; buildExtractWhere walks it once per mode and joins
 * the clauses whose slot holds that mode. Clause text and parameters are always extended together,
 * so the question marks and values stay in step. Builders signal unusable values by throwing
 * ExtractError, which clearRefusedCarriedConditions also uses as its test of whether a condition
 * can be built.
 */
#include "extraction/ConditionClauses.h"

#include "extraction/ExtractError.h"
#include "extraction/ExtractUtil.h"
#include "foundation/Dates.h"
#include "foundation/TextUtil.h"

#include <functional>
#include <limits>

namespace tmv::extraction {
namespace {

using Clause = SqlCondition;

// Number sides are parsed and bound as integers, Text and Date sides are bound as they stand, and
// only Date treats a side of numeric value 0 as empty.
enum class Kind { Number, Text, Date };

std::string conditionError(std::string_view name, std::string_view what) {
    return "抽出条件「" + std::string(name) + "」" + std::string(what);
}

// Multiplies the typed number into the column's unit: "50" with scale 1000 becomes 50000. The
// limit is divided by the scale before the product is formed, because the multiplication itself
// could overflow. Scale must therefore not be 0.
db::Value numberSide(std::string_view name, const std::string& text, std::int64_t scale) {
    auto value = util::parseDigits(text);
    if (!value || *value > std::numeric_limits<std::int64_t>::max() / scale)
        throw ExtractError(conditionError(name, "の値が正しくありません：" + text));
    return *value * scale;
}

// A range on one column: both sides inclusive, an empty side open. Date sides
// whose numeric value is 0 (blank, "0", "00000000") count as empty.
Clause rangeClause(std::string_view name, std::string_view column, Kind kind, std::string from,
                   std::string to, std::int64_t scale = 1) {
    if (kind == Kind::Date) {
        if (foundation::numericValue(from) == 0)
            from.clear();
        if (foundation::numericValue(to) == 0)
            to.clear();
    }
    // Tested after the date sides were cleared, so a date range of "00000000" to "00000000" is
    // refused here instead of becoming a condition without limits.
    if (from.empty() && to.empty())
        throw ExtractError(conditionError(name, "の範囲が指定されていません。"));
    // Text and date sides compare character by character, which for dates written YYYYMMDD is also
    // date order.
    auto side = [&](const std::string& text) -> db::Value {
        if (kind == Kind::Number)
            return numberSide(name, text, scale);
        return text;
    };
    Clause c;
    const std::string col(column);
    if (to.empty()) {
        c.sql = col + " >= ?";
        c.params = {side(from)};
    } else if (from.empty()) {
        c.sql = col + " <= ?";
        c.params = {side(to)};
    } else {
        // The from value comes first in the parameters because its question mark comes first. A
        // from above the to is not refused; such a range simply matches no row.
        c.sql = col + " >= ? AND " + col + " <= ?";
        c.params = {side(from), side(to)};
    }
    return c;
}

// The column is pasted into the SQL and may be an expression such as substr(...), so it must be a
// constant of the program; only the value is bound.
Clause equalsClause(std::string_view column, const std::string& value) {
    return {std::string(column) + " = ?", {value}};
}

// The wildcards are added after escaping, so only the outer two work as wildcards: "50%" is bound
// as "%50\%%". An empty text gives "%%", which matches every value that is not Null.
Clause containsClause(std::string_view column, std::string_view text) {
    return {std::string(column) + " LIKE ? ESCAPE '\\'", {"%" + escapeLike(text) + "%"}};
}

// column IN ('a', 'b', ...) of the constant values whose flags are set.
Clause listClause(std::string_view name, std::string_view column, const std::vector<std::string>& values) {
    // With nothing chosen there is no list to compare with, so the condition is refused. The
    // values are placed between quotes without escaping or binding; callers may pass only
    // constants of the program, never text from the record. "01" and "12" give IN ('01', '12').
    if (values.empty())
        throw ExtractError(conditionError(name, "の項目が選ばれていません。"));
    std::string sql = std::string(column) + " IN (";
    for (std::size_t i = 0; i < values.size(); ++i)
        sql += (i ? ", '" : "'") + values[i] + "'";
    return {sql + ")", {}};
}

// Months and item codes are compared as two-character texts, so 3 must become "03" to match; 12
// stays "12".
std::string twoDigits(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// For the value "1" the customer must also have something in the mustHave column, the address or
// mail address the sending needs. A Null there fails the test as well, since a comparison with
// Null is not true. Other values test the consent column alone.
Clause consentClause(std::string_view column, std::string_view mustHave, const std::string& value) {
    Clause c = equalsClause(column, value);
    if (value == "1")
        c.sql += " AND trim(" + std::string(mustHave) + ") <> ''";
    return c;
}

// One condition: the slot of its mode and the builder of its clause. Builders read the record only
// when called, so one table serves every record.
struct ClauseRow {
    int modeSlot;
    std::function<Clause(const ExtractCondRec&, std::string_view today)> build;
};

// The table is built on the first call and shared afterwards. Its order decides the order of the
// clauses and of their parameters within each pass.
const std::vector<ClauseRow>& clauseRows() {
    using C = const ExtractCondRec&;
    using T = std::string_view;
    static const std::vector<ClauseRow> rows = [] {
        std::vector<ClauseRow> r = {
            {slot::kMemberMode,
             [](C c, T) {
                 return rangeClause("会員番号", "M1KaiBan", Kind::Text, c[slot::kMemberFrom],
                                    c[slot::kMemberTo]);
             }},
            {slot::kSexMode, [](C c, T) { return equalsClause("M1KhSeib", c[slot::kSex]); }},
            {slot::kFirstVisitMode,
             [](C c, T) {
                 return rangeClause("初回来店日", "M1KhSraB", Kind::Date, c[slot::kFirstVisitFrom],
                                    c[slot::kFirstVisitTo]);
             }},
            {slot::kZipMode,
             [](C c, T) {
                 // The tail is trimmed so that a blank one adds no spaces to the pattern: head
                 // "100" with a blank tail searches for "%100%".
                 return containsClause("M1KhZIPC",
                                       c[slot::kZipHead] + util::trimHalfBlanks(c[slot::kZipTail]));
             }},
            {slot::kAddressMode, [](C c, T) { return containsClause("M1KhADD1", c[slot::kAddress]); }},
            {slot::kShopMode, [](C c, T) { return equalsClause("M1MisBan", c[slot::kShop]); }},
            {slot::kBirthDateMode,
             [](C c, T) {
                 return rangeClause("生年月日", "M1KhBart", Kind::Date, c[slot::kBirthDateFrom],
                                    c[slot::kBirthDateTo]);
             }},
            {slot::kBirthMonthMode,
             [](C c, T) {
                 // The twelve flags lie in consecutive slots, January at kBirthMonthFirst itself,
                 // hence m - 1. The month is taken from characters 5 and 6 of the stored YYYYMMDD
                 // birth date.
                 std::vector<std::string> months;
                 for (int m = 1; m <= 12; ++m)
                     if (c[slot::kBirthMonthFirst + m - 1] == kFlagOn)
                         months.push_back(twoDigits(m));
                 return listClause("誕生月", "substr(M1KhBart, 5, 2)", months);
             }},
            {slot::kBirthdayMode,
             [](C c, T) { return equalsClause("substr(M1KhBart, 5, 4)", c[slot::kBirthday]); }},
            {slot::kPointsMode,
             [](C c, T) {
                 return rangeClause("現在ポイント", "M1SakPoG", Kind::Number, c[slot::kPointsFrom],
                                    c[slot::kPointsTo]);
             }},
            {slot::kLifePointsMode,
             [](C c, T) {
                 return rangeClause("生涯ポイント", "M1SakPoL", Kind::Number, c[slot::kLifePointsFrom],
                                    c[slot::kLifePointsTo]);
             }},
            {slot::kVisitsMode,
             [](C c, T) {
                 return rangeClause("利用回数", "M1SakRik", Kind::Number, c[slot::kVisitsFrom],
                                    c[slot::kVisitsTo]);
             }},
            {slot::kLastVisitMode,
             [](C c, T) {
                 return rangeClause("最終来店日", "M1SakHby", Kind::Date, c[slot::kLastVisitFrom],
                                    c[slot::kLastVisitTo]);
             }},
            // Thousands of yen in the record, yen in the table.
            {slot::kPurchaseMode,
             [](C c, T) {
                 return rangeClause("累計購買額", "M1SakRgk", Kind::Number, c[slot::kPurchaseFrom],
                                    c[slot::kPurchaseTo], 1000);
             }},
            {slot::kDmCountMode,
             [](C c, T) {
                 return rangeClause("ＤＭ送付回数", "M1SakDmk", Kind::Number, c[slot::kDmCountFrom],
                                    c[slot::kDmCountTo]);
             }},
            {slot::kDmConsentMode,
             [](C c, T) { return consentClause("M1DmmOsr", "M1KhADD1", c[slot::kDmConsent]); }},
            {slot::kMailCountMode,
             [](C c, T) {
                 return rangeClause("メール送信回数", "M1SakEka", Kind::Number, c[slot::kMailCountFrom],
                                    c[slot::kMailCountTo]);
             }},
            {slot::kMailConsentMode,
             [](C c, T) { return consentClause("M1EmaOsr", "M1EmaAdr", c[slot::kMailConsent]); }},
            // N months since the last DM or mail: the last one on or before the
            // day N months back (never sent, an empty date, qualifies).
            {slot::kDmMonthsMode,
             [](C c, T today) {
                 // The comparison is between texts, and an empty text sorts before any date; that
                 // is what lets customers never sent anything through.
                 return Clause{
                     "M1SakDmH <= ?",
                     {foundation::SP_MonthsBefore(today, foundation::SP_ToIntSafe(c[slot::kDmMonths]))}};
             }},
            {slot::kMailMonthsMode,
             [](C c, T today) {
                 return Clause{
                     "M1SakSfb <= ?",
                     {foundation::SP_MonthsBefore(today, foundation::SP_ToIntSafe(c[slot::kMailMonths]))}};
             }},
            {slot::kMailKindMode,
             [](C c, T) {
                 std::vector<std::string> kinds;
                 if (c[slot::kMailKindPc] == kFlagOn)
                     kinds.push_back("1");
                 if (c[slot::kMailKindMobile] == kFlagOn)
                     kinds.push_back("2");
                 if (c[slot::kMailKindUnset] == kFlagOn)
                     kinds.push_back("");
                 return listClause("メール種別", "M1EmaSbt", kinds);
             }},
            {slot::kMemoMode, [](C c, T) { return containsClause("M1KhMemo", c[slot::kMemo]); }},
        };
        // Each class group keeps its item flags directly behind its mode slot, so item i is at
        // mode + i. Group index 1 with item 3 set gives M1BunJC2 IN ('03'). The group and mode are
        // captured by value because the builders outlive this loop.
        for (int group = 0; group < 4; ++group) {
            const int mode = slot::kClassMode[group];
            r.push_back({mode, [group, mode](C c, T) {
                             std::vector<std::string> items;
                             for (int i = 1; i <= slot::kClassItems; ++i)
                                 if (c[mode + i] == kFlagOn)
                                     items.push_back(twoDigits(i));
                             static const char* names[] = {"分類１", "分類２", "分類３", "分類４"};
                             return listClause(names[group], "M1BunJC" + std::to_string(group + 1), items);
                         }});
        }
        return r;
    }();
    return rows;
}

// The modes listed here get both the hint added by buildRow and the reset by
// clearRefusedCarriedConditions, so the two cannot disagree about which conditions they cover.
bool carried(int modeSlot) {
    for (int s : {slot::kPointsMode, slot::kLifePointsMode, slot::kVisitsMode, slot::kLastVisitMode,
                  slot::kPurchaseMode})
        if (s == modeSlot)
            return true;
    return false;
}

// The row's clause; a fault in a carried condition says how to clear it.
Clause buildRow(const ClauseRow& row, const ExtractCondRec& cond, std::string_view today) {
    // The bare throw passes faults of the other conditions on unchanged; for a carried one a new
    // error is thrown with the hint behind the original message.
    try {
        return row.build(cond, today);
    } catch (const ExtractError& e) {
        if (!carried(row.modeSlot))
            throw;
        throw ExtractError(std::string(e.what()) + std::string(kCarriedConditionHint));
    }
}

// Each clause gets its own parentheses because it may contain AND while the connector is OR: "(a)"
// and "b AND c" become "(a) OR (b AND c)". Parameters are added at the end just as the text is.
void append(SqlCondition& target, const Clause& clause, std::string_view connector) {
    if (!target.sql.empty())
        target.sql += connector;
    target.sql += "(" + clause.sql + ")";
    target.params.insert(target.params.end(), clause.params.begin(), clause.params.end());
}

} // namespace

// The backslash must be escaped too, or a typed one would act on the character after it. "5%_a"
// becomes "5\%\_a".
std::string escapeLike(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Each carried condition in use is built on trial and the clause thrown away. Only the mode is
// changed on failure; the range values stay in the record.
int clearRefusedCarriedConditions(ExtractCondRec& cond) {
    int cleared = 0;
    for (const auto& row : clauseRows()) {
        if (!carried(row.modeSlot) || cond[row.modeSlot] == kModeNotUsed)
            continue;
        try {
            // The empty day is enough because none of the carried rows reads today. A carried row
            // that counted back from it would need the real day here.
            row.build(cond, {});
        } catch (const ExtractError&) {
            cond[row.modeSlot] = std::string(kModeNotUsed);
            ++cleared;
        }
    }
    return cleared;
}

// Only rows whose slot equals the mode of the pass are built, so faulty values in a condition that
// is not used raise no error.
ExtractWhere buildExtractWhere(const ExtractCondRec& cond, std::string_view today) {
    // Clauses of one mode, in the order of the rows.
    auto pass = [&](std::string_view mode, SqlCondition& target, std::string_view connector) {
        for (const auto& row : clauseRows())
            if (cond[row.modeSlot] == mode)
                append(target, buildRow(row, cond, today), connector);
    };
    ExtractWhere where;
    pass(kModeAndAlso, where.main, " AND ");
    // Without an and-also clause the include rows are not even built, so their values go unchecked
    // and main stays empty.
    if (!where.main.empty()) {
        SqlCondition include;
        pass(kModeInclude, include, " OR ");
        // The joined text reads "(A AND B) OR (C) OR (D)". The include parameters go behind the
        // main ones because their question marks do.
        if (!include.empty()) {
            where.main.sql = "(" + where.main.sql + ") OR " + include.sql;
            where.main.params.insert(where.main.params.end(), include.params.begin(), include.params.end());
        }
    }
    // Built whether or not main is empty, so customers can be removed even when everyone was
    // chosen.
    pass(kModeExclude, where.exclude, " OR ");
    return where;
}

} // namespace tmv::extraction
