/*
 * Turns an extraction condition record into rows of text, and those rows into list lines or grid
 * cells. The table kRows pairs each condition with its mode slot and a function that words its
 * value; SP_DescribeExtractCond walks it, adds the classification rows, pads the columns, sorts by
 * mode and finally fills in the group names. A classification row carries only flags, which become
 * item names when a line or cell is built. The output functions therefore need the ClassNames
 * again, and these should be the same ones the rows were made with.
 */
#include "extraction/CondDescribe.h"

#include "foundation/Dates.h"
#include "foundation/TextUtil.h"

#include <QListWidget>
#include <QString>

namespace tmv::extraction {
namespace {

using foundation::SP_FmtDateKanji;
using foundation::SP_TrimBlanks;

constexpr std::string_view kWave = "～";

// An open side simply stays empty: "100" and "" give "100～", "" and "100" give "～100".
std::string range(std::string_view from, std::string_view to) {
    return std::string(from) + std::string(kWave) + std::string(to);
}

std::string trimmedRange(const ExtractCondRec& c, int from, int to) {
    return range(SP_TrimBlanks(c[from]), SP_TrimBlanks(c[to]));
}

std::string describeDateRange(const ExtractCondRec& c, int from, int to) {
    return range(SP_FmtDateKanji(c[from]), SP_FmtDateKanji(c[to]));
}

bool flagSet(const ExtractCondRec& c, int index) {
    return c[index] == kFlagOn;
}

// An empty slot or another value means no row. These three modes must stay in step with
// SP_ExtractModeText and with the sort loop in SP_DescribeExtractCond: a mode accepted only here
// would get an empty mode text, and its row would be dropped by the sort.
bool inUse(std::string_view mode) {
    return mode == kModeInclude || mode == kModeAndAlso || mode == kModeExclude;
}

// The width counts CP932 bytes, so out.size(), which counts the bytes of the string as stored, is
// no measure of the padded width.
std::string pad(std::string_view text, int width) {
    std::string out;
    foundation::SP_PadRightBytes(text, width, out);
    return out;
}

std::string zipText(const ExtractCondRec& c) {
    std::string value = c[slot::kZipHead];
    // The tail is trimmed only for the test and appended as stored. "150" and "0001" give
    // "150-0001"; with a blank tail the hyphen is left out too.
    if (!SP_TrimBlanks(c[slot::kZipTail]).empty())
        value += "-" + c[slot::kZipTail];
    return value;
}

std::string birthMonths(const ExtractCondRec& c) {
    std::string value;
    for (int month = 1; month <= 12; ++month) {
        // The twelve flags lie in consecutive slots, so March is read at kBirthMonthFirst + 2.
        // With March and December set the result is "3月,12月".
        if (!flagSet(c, slot::kBirthMonthFirst + month - 1))
            continue;
        if (!value.empty())
            value += ",";
        value += std::to_string(month) + "月";
    }
    return value;
}

std::string birthday(const ExtractCondRec& c) {
    const std::string& mmdd = c[slot::kBirthday];
    // substr throws when the start lies beyond the end, so a short slot is caught here. "0305"
    // gives "03月05日", "03" gives "03月日" and an empty slot "月日".
    auto part = [&](std::size_t pos) { return pos < mmdd.size() ? mmdd.substr(pos, 2) : std::string(); };
    return part(0) + "月" + part(2) + "日";
}

// A value outside 1 to 3 gives an empty text; the row itself still appears, since only the mode
// decides that.
std::string mailConsent(std::string_view value) {
    if (value == "1")
        return "1:許諾";
    if (value == "2")
        return "2:拒否";
    if (value == "3")
        return "3:メールアドレス誤り";
    return {};
}

std::string mailKinds(const ExtractCondRec& c) {
    std::string value;
    // The comma goes in before an entry, and only when one is already there, so a skipped kind
    // leaves no stray comma: PC and unset together give "ＰＣメール,不明メール".
    auto add = [&](int index, std::string_view text) {
        if (!flagSet(c, index))
            return;
        if (!value.empty())
            value += ",";
        value += text;
    };
    add(slot::kMailKindPc, "ＰＣメール");
    add(slot::kMailKindMobile, "携帯メール");
    add(slot::kMailKindUnset, "不明メール");
    return value;
}

// The views point at string literals, which live as long as the program. The value function is a
// plain pointer, so a lambda in the table must not capture anything. Moving an entry in kRows
// moves its row within its mode group.
struct RowDef {
    std::string_view group;
    std::string_view item;
    int modeSlot;
    std::string (*value)(const ExtractCondRec&);
};

// The conditions in the order of their rows.
const RowDef kRows[] = {
    {"基本情報", "会員番号", slot::kMemberMode,
     [](const ExtractCondRec& c) { return trimmedRange(c, slot::kMemberFrom, slot::kMemberTo); }},
    {"基本情報", "性別", slot::kSexMode,
     [](const ExtractCondRec& c) {
         // Values other than "1" and "2" leave the text empty.
         return std::string(c[slot::kSex] == "1" ? "男" : c[slot::kSex] == "2" ? "女" : "");
     }},
    {"基本情報", "初回来店日", slot::kFirstVisitMode,
     [](const ExtractCondRec& c) {
         return describeDateRange(c, slot::kFirstVisitFrom, slot::kFirstVisitTo);
     }},
    {"基本情報", "郵便番号", slot::kZipMode, zipText},
    {"基本情報", "住所", slot::kAddressMode,
     [](const ExtractCondRec& c) { return SP_TrimBlanks(c[slot::kAddress]); }},
    {"基本情報", "登録店番", slot::kShopMode,
     [](const ExtractCondRec& c) { return SP_TrimBlanks(c[slot::kShop]); }},
    {"年齢情報", "生年月日", slot::kBirthDateMode,
     [](const ExtractCondRec& c) { return describeDateRange(c, slot::kBirthDateFrom, slot::kBirthDateTo); }},
    {"年齢情報", "誕生月", slot::kBirthMonthMode, birthMonths},
    {"年齢情報", "誕生日", slot::kBirthdayMode, birthday},
    {"年齢情報", "年齢・推定年齢", slot::kAgeMode,
     [](const ExtractCondRec& c) { return trimmedRange(c, slot::kAgeFrom, slot::kAgeTo); }},
    {"ポイント情報", "現在ポイント", slot::kPointsMode,
     [](const ExtractCondRec& c) { return trimmedRange(c, slot::kPointsFrom, slot::kPointsTo); }},
    {"ポイント情報", "生涯ポイント", slot::kLifePointsMode,
     [](const ExtractCondRec& c) { return trimmedRange(c, slot::kLifePointsFrom, slot::kLifePointsTo); }},
    {"ポイント情報", "利用回数", slot::kVisitsMode,
     [](const ExtractCondRec& c) { return trimmedRange(c, slot::kVisitsFrom, slot::kVisitsTo); }},
    {"ポイント情報", "最終来店日", slot::kLastVisitMode,
     [](const ExtractCondRec& c) { return describeDateRange(c, slot::kLastVisitFrom, slot::kLastVisitTo); }},
    {"ポイント情報", "累計購買額", slot::kPurchaseMode,
     [](const ExtractCondRec& c) {
         // The unit is written on both sides even when one is open: an empty start and "500" give
         // "千円～500千円".
         return SP_TrimBlanks(c[slot::kPurchaseFrom]) + "千円～" + SP_TrimBlanks(c[slot::kPurchaseTo]) +
                "千円";
     }},
    {"ポイント情報", "累計購買額順位", slot::kRankMode,
     [](const ExtractCondRec& c) { return trimmedRange(c, slot::kRankFrom, slot::kRankTo); }},
    {"ＤＭ情報", "前回ＤＭ発送日から", slot::kDmMonthsMode,
     [](const ExtractCondRec& c) { return SP_TrimBlanks(c[slot::kDmMonths]) + "ヵ月以上経過"; }},
    {"ＤＭ情報", "ＤＭ送付回数", slot::kDmCountMode,
     [](const ExtractCondRec& c) { return trimmedRange(c, slot::kDmCountFrom, slot::kDmCountTo); }},
    {"ＤＭ情報", "ＤＭ送付許諾", slot::kDmConsentMode,
     [](const ExtractCondRec& c) { return std::string(c[slot::kDmConsent] == "1" ? "1:許諾" : "2:拒否"); }},
    {"メール情報", "前回メール送信日から", slot::kMailMonthsMode,
     [](const ExtractCondRec& c) { return SP_TrimBlanks(c[slot::kMailMonths]) + "ヵ月以上経過"; }},
    {"メール情報", "メール送信回数", slot::kMailCountMode,
     [](const ExtractCondRec& c) { return trimmedRange(c, slot::kMailCountFrom, slot::kMailCountTo); }},
    {"メール情報", "メール送信許諾", slot::kMailConsentMode,
     [](const ExtractCondRec& c) { return mailConsent(c[slot::kMailConsent]); }},
    {"メール情報", "Ｅメール種別", slot::kMailKindMode, mailKinds},
    {"基本情報", "メモ", slot::kMemoMode,
     [](const ExtractCondRec& c) { return SP_TrimBlanks(c[slot::kMemo]); }},
};

// The group digit (1 to 4) at the start of a classification row's value, or 0.
int classGroupOf(const CondDescRow& row) {
    // The group is trimmed because this runs on padded and unpadded rows alike. The test for an
    // empty value must come before front(), which is undefined on an empty string.
    if (SP_TrimBlanks(row.group) != kClassGroupTitle || row.value.empty())
        return 0;
    const char digit = row.value.front();
    return digit >= '1' && digit <= '4' ? digit - '0' : 0;
}

std::string dashes(int n) {
    // A negative count would turn into a huge size in this cast, so n must be 0 or more.
    return std::string(static_cast<std::size_t>(n), '-');
}

} // namespace

ClassNames classNamesFrom(std::span<const ClassGroupRec> groups) {
    ClassNames names;
    // Groups past the fourth are ignored. The inner loop relies on kClassItemCount being no larger
    // than the 20 names that ClassNames holds per group.
    for (std::size_t g = 0; g < 4 && g < groups.size(); ++g) {
        names.groups[g] = groups[g].name;
        for (int i = 0; i < kClassItemCount; ++i)
            names.items[g][i] = groups[g].names[i];
    }
    return names;
}

// extractCondFormLines finds the include and exclude rows by the words "含める" and "除外" in these
// texts, so a new wording has to be carried over there. The trailing blanks belong to the column
// width.
std::string SP_ExtractModeText(std::string_view modeSlot) {
    if (modeSlot == kModeInclude)
        return "指定（含める）  ";
    if (modeSlot == kModeAndAlso)
        return "指定（かつ）    ";
    if (modeSlot == kModeExclude)
        return "除外する        ";
    return {};
}

void SP_DescribeClassGroup(int group, CondDescRows& rows, const ExtractCondRec& cond) {
    if (group < 1 || group > 4)
        return;
    const int modeSlot = slot::kClassMode[group - 1];
    if (!inUse(cond[modeSlot]))
        return;
    // One character per item, so that the item numbers of the line stay right
    // even when a flag slot of an old file is empty.
    std::string value = std::to_string(group);
    // The flags directly follow the mode slot, item n at modeSlot + n. Group 2 with items 1 and 3
    // set gives "2101" and then 17 zeros, 21 characters in all; describeValuePart relies on this
    // layout.
    for (int item = 1; item <= slot::kClassItems; ++item)
        value += flagSet(cond, modeSlot + item) ? '1' : '0';
    // The item text stays empty here, since this function is not given the names;
    // SP_FixClassRowNames supplies it.
    rows.push_back({std::string(kClassGroupTitle), std::string(), SP_ExtractModeText(cond[modeSlot]), value});
}

void SP_FixClassRowNames(CondDescRows& rows, const ClassNames& names) {
    // The group digit comes from the value, not from the old item text, so running this again with
    // other names simply replaces the names. Rows for which classGroupOf answers 0 are left alone.
    for (CondDescRow& row : rows)
        if (const int group = classGroupOf(row))
            row.item = pad(names.groups[group - 1], kDescItemWidth);
}

CondDescRows SP_DescribeExtractCond(const ExtractCondRec& cond, const ClassNames& names) {
    CondDescRows made;
    for (const RowDef& def : kRows) {
        const std::string& mode = cond[def.modeSlot];
        if (!inUse(mode))
            continue;
        // The value function runs only for a condition in use, so leftovers in the slots of an
        // unused one are never put into words.
        made.push_back(
            {std::string(def.group), std::string(def.item), SP_ExtractModeText(mode), def.value(cond)});
    }
    for (int group = 1; group <= 4; ++group)
        SP_DescribeClassGroup(group, made, cond);

    // Padding happens before the sort, which is why the sort compares trimmed mode texts. A
    // classification row gets a blank item here that is overwritten at the end.
    for (CondDescRow& row : made) {
        row.group = pad(row.group, kDescGroupWidth);
        row.item = pad(row.item, kDescItemWidth);
        row.mode = pad(row.mode, kDescModeWidth);
    }

    // And-also rows first, then include, then exclude; each kind keeps its order.
    CondDescRows rows;
    rows.reserve(made.size());
    // One pass over the rows per mode keeps their order within each mode. Each row carries one of
    // these three texts, so it is copied exactly once.
    for (std::string_view mode : {kModeAndAlso, kModeInclude, kModeExclude}) {
        const std::string wanted = SP_TrimBlanks(SP_ExtractModeText(mode));
        for (const CondDescRow& row : made)
            if (SP_TrimBlanks(row.mode) == wanted)
                rows.push_back(row);
    }
    SP_FixClassRowNames(rows, names);
    return rows;
}

std::string describeValuePart(const CondDescRow& row, const ClassNames& names) {
    if (SP_TrimBlanks(row.group) != kClassGroupTitle)
        return row.value;
    // Group 0 means the value does not start with 1 to 4; the item numbers are then written
    // without names.
    const int group = classGroupOf(row);
    std::string part;
    // Position 0 holds the group digit, so i is the item number itself. The upper bound keeps a
    // longer value from reading past the item names.
    for (std::size_t i = 1; i < row.value.size() && i <= static_cast<std::size_t>(slot::kClassItems); ++i) {
        if (row.value[i] != '1')
            continue;
        // Two digits are enough because i stops at the item count: 7 becomes "07", 12 becomes
        // "12". The value "1001" for group 1 thus yields "03:", the name of item 3 and a blank.
        char number[3] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), '\0'};
        part += number;
        part += ":";
        if (group)
            part += names.items[group - 1][i - 1];
        part += " ";
    }
    return part;
}

std::string describeLine(const CondDescRow& row, const ClassNames& names) {
    // With padded columns that do not overrun, the value starts after 14 + 1 + 16 + 1 + 16 + 1 =
    // 49 CP932 bytes, which lines it up in a fixed-pitch font. A longer group name pushes it to
    // the right.
    return row.group + ":" + row.item + " " + row.mode + " " + describeValuePart(row, names);
}

std::vector<std::string> extractCondListLines(const CondDescRows& rows, const ClassNames& names) {
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const CondDescRow& row : rows)
        lines.push_back(describeLine(row, names));
    return lines;
}

std::vector<std::string> extractCondFormLines(const CondDescRows& rows, const ClassNames& names) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Comparing with the previous row works only on rows sorted by mode; unsorted rows would
        // get a separator at each change to include or exclude. The first row never gets one, so a
        // list with a single mode shows none. Two include rows followed by one exclude row give
        // four lines.
        if (i > 0 && rows[i].mode != rows[i - 1].mode) {
            if (rows[i].mode.find("除外") != std::string::npos)
                lines.push_back(excludeSeparatorLine());
            else if (rows[i].mode.find("含める") != std::string::npos)
                lines.push_back(includeSeparatorLine());
        }
        lines.push_back(describeLine(rows[i], names));
    }
    return lines;
}

std::string includeSeparatorLine() {
    return dashes(kSeparatorDashes) + "下記で指定の人を付加" + dashes(38);
}

std::string excludeSeparatorLine() {
    return dashes(kSeparatorDashes) + "下記で指定の人を除外" + dashes(39);
}

namespace {
void fillList(QListWidget* list, const std::vector<std::string>& lines) {
    if (!list)
        return;
    // Clearing first makes a repeated call replace the old lines instead of adding to them.
    list->clear();
    for (const std::string& line : lines)
        list->addItem(QString::fromStdString(line));
}
} // namespace

void SP_FillExtractCondList(QListWidget* list, const CondDescRows& rows, const ClassNames& names) {
    fillList(list, extractCondListLines(rows, names));
}

// The variant without a widget: the whole vector is replaced, so earlier lines are gone
// afterwards.
void SP_FillExtractCondList(std::vector<std::string>& list, const CondDescRows& rows,
                            const ClassNames& names) {
    list = extractCondListLines(rows, names);
}

// Differs from SP_FillExtractCondList in the separators, so here a list index need not equal the
// row index.
void SP_ShowExtractCondOnForm(QListWidget* List1, const CondDescRows& rows, const ClassNames& names) {
    fillList(List1, extractCondFormLines(rows, names));
}

void SP_ExtractCondToGrid(const CondDescRows& rows, const ClassNames& names, CondGrid& grid) {
    // The grid grows but never shrinks. After a shorter description, rows of an earlier, longer
    // one remain below, so a reader must take the count from rows.size(), not from the grid.
    if (grid.size() < rows.size())
        grid.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        grid[i] = {rows[i].group, rows[i].item, rows[i].mode, describeValuePart(rows[i], names)};
}

} // namespace tmv::extraction
