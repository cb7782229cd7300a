// The references of a formula as the book stores it (cells, conditional
// formats, validations, defined names, table column formulas, charts): one
// reader that splits the text into its reference tokens, so that a copy can
// say for each one where it points and write it again for another book.
// Texts in "..." are never references; error values (#REF!) are not either.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::xlsx {

enum class RefKind {
    Cell,     // A1, $A$1, A:A, 1:1 (each end of a range on its own) on the formula's own sheet
    Sheet,    // Sheet1!A1, 'a b'!A1, Sheet1!Name: `sheet`, `target`
    Sheets3D, // Jan:Mar!B2, '1月:3月'!B2: `sheet` (first), `lastSheet`, `target`
    Table,    // Table[Col], Table[[#This Row],[Col]], [@Col]: `table` ("" for the formula's own), `specifier`
    Name,     // a defined name: `target`
    External, // [1]Sheet!A1, '[1]Sheet'!A1, [1]!Name: another book
    Function, // a function's name (INDIRECT, ADDRESS ...): `target`, its arguments' text in `specifier`
};

struct FormulaRef {
    RefKind kind = RefKind::Cell;
    std::size_t begin = 0, end = 0; // the token's bytes in the formula
    std::string sheet, lastSheet;   // unquoted sheet names
    std::string target;             // after "!": a cell, range end or name; a name; a function
    bool targetIsName = false;      // Sheet: "!" followed by a name rather than a cell
    std::string table;              // Table: the table's name as written
    std::string specifier;          // Table: "[...]" as written; Function: the text between its brackets
};

// The reference tokens of `formula`, in order.
std::vector<FormulaRef> formulaRefs(std::string_view formula);

// `formula` with every token for which `to` answers a text replaced by it
// (nullopt: kept as written).
std::string rewriteRefs(std::string_view formula,
                        const std::function<std::optional<std::string>(const FormulaRef&)>& to);

// "'first:last'!" (or "'sheet'!" when `last` is empty), quoted and escaped.
std::string sheetsPrefix(std::string_view first, std::string_view last = {});

// The arguments of a function's `specifier`, split at its top-level commas.
std::vector<std::string> functionArguments(std::string_view specifier);

// Whether `text` is a cell or a range of the formula's own sheet (A1, $B$2:C9).
bool isPlainCellText(std::string_view text);

} // namespace tmv::xlsx
