// Condition descriptions: an extraction condition record in words, one row for
// each condition in use, each row made of four texts (group, item, mode,
// value). The condition form shows them in its list List1 with separator lines
// between the modes; the programs that keep saved conditions show them in a
// list box of their own; printed and Excel lists take the rows or a four-column
// grid of them.
//
// Widths count CP932 bytes (a full-width character 2): the group is padded
// with half-width blanks to 14 bytes, the item to 16, the mode to 10; nothing
// is ever cut. The lines are laid out for a fixed-pitch font.
#pragma once

#include "extraction/ClassGroups.h"
#include "extraction/ExtractCondRec.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QListWidget;

namespace tmv::extraction {

inline constexpr int kDescGroupWidth = 14;
inline constexpr int kDescItemWidth = 16;
inline constexpr int kDescModeWidth = 10;
// A record gives at most 28 rows: 24 conditions and 4 classification groups.
inline constexpr int kMaxDescRows = 28;

inline constexpr std::string_view kClassGroupTitle = "分類情報";

struct CondDescRow {
    std::string group; // padded to 14 bytes
    std::string item;  // padded to 16 bytes
    std::string mode;  // padded to 10 bytes (the mode texts are 16 bytes already)
    std::string value; // not padded; for a classification row the group digit and its 20 item flags

    bool operator==(const CondDescRow&) const = default;
};

using CondDescRows = std::vector<CondDescRow>;

// The names of the classification groups 1 to 4 and of their items 1 to 20,
// as the condition form keeps them from the classification file.
struct ClassNames {
    std::array<std::string, 4> groups;
    std::array<std::array<std::string, 20>, 4> items;
};
// The names of the first four groups (missing entries give empty names).
ClassNames classNamesFrom(std::span<const ClassGroupRec> groups);

// "指定（含める）  ", "指定（かつ）    " or "除外する        " (16 bytes each) for
// the mode slot "2", "3" or "4"; "" for any other text.
std::string SP_ExtractModeText(std::string_view modeSlot);

// The rows of the conditions in use (mode "2", "3" or "4"), and-also rows
// first, then include, then exclude, each kind in the order of the conditions.
// The item of a classification row is the group's name from `names`.
CondDescRows SP_DescribeExtractCond(const ExtractCondRec& cond, const ClassNames& names);

// Appends the row of classification group 1 to 4 when its condition is in use
// (unpadded; SP_DescribeExtractCond pads and sorts).
void SP_DescribeClassGroup(int group, CondDescRows& rows, const ExtractCondRec& cond);

// Sets the item of every classification row (trimmed group "分類情報", value
// starting with a digit 1 to 4) to the name of that group, padded to 16 bytes.
void SP_FixClassRowNames(CondDescRows& rows, const ClassNames& names);

// The value part of a description line: the value, or for a classification
// row, for each item flag "1" in item order, the two-digit item number, ":",
// the item's name and a blank.
std::string describeValuePart(const CondDescRow& row, const ClassNames& names);
// One description line: group ":" item " " mode " " value part.
std::string describeLine(const CondDescRow& row, const ClassNames& names);

// The lines of a list box: one description line per row.
std::vector<std::string> extractCondListLines(const CondDescRows& rows, const ClassNames& names);
// The lines of the condition form's List1: the description lines with a
// separator line before the first include row and before the first exclude
// row that follow rows of another mode.
std::vector<std::string> extractCondFormLines(const CondDescRows& rows, const ClassNames& names);

inline constexpr int kSeparatorDashes = 94;
// 94 hyphens, "下記で指定の人を付加", 38 hyphens.
std::string includeSeparatorLine();
// 94 hyphens, "下記で指定の人を除外", 39 hyphens.
std::string excludeSeparatorLine();

// Clears the list and adds the description lines.
void SP_FillExtractCondList(QListWidget* list, const CondDescRows& rows, const ClassNames& names);
void SP_FillExtractCondList(std::vector<std::string>& list, const CondDescRows& rows,
                            const ClassNames& names);
// The condition form's summary: clears List1 and adds the lines with separators.
void SP_ShowExtractCondOnForm(QListWidget* List1, const CondDescRows& rows, const ClassNames& names);

// A grid of four columns (group, item, mode, value part), one row per
// description row.
using CondGrid = std::vector<std::array<std::string, 4>>;
// Rows 1 to count of the grid (indices 0 .. count - 1) are emptied and filled;
// the grid grows to count rows when it is shorter; rows beyond stay as they are.
void SP_ExtractCondToGrid(const CondDescRows& rows, const ClassNames& names, CondGrid& grid);

} // namespace tmv::extraction
