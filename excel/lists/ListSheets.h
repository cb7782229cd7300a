// What the lists built from the customer-contents and analysis jobs share:
// named cells of the pattern sheet, sheet names made from data, the
// condition lines of a saved extraction, and the customer texts (sex,
// consent, postal code, classification) several lists show the same way.
#pragma once
#include "extraction/CondDescribe.h"
#include "extraction/CustMstRec.h"
#include "platform/xlsx/Xlsx.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::excel {

// The cells named on a pattern sheet (names local to it, and book-level names
// that point into it), as positions: a copy of the sheet has its cells at the
// same places, so the names are looked up once per template, not per copy.
class NamedCells {
public:
    struct Pos {
        int row = 0, column = 0;
    };
    NamedCells() = default;
    NamedCells(const xlsx::Book& book, std::string_view sheet);
    // Throws xlsx::XlsxError naming the cell when the pattern lacks it.
    Pos at(std::string_view name) const;
    bool has(std::string_view name) const { return cells_.count(std::string(name)) != 0; }
    // Writes the value into the named cell of `sheet`, keeping the cell's style.
    void set(xlsx::Sheet& sheet, std::string_view name, xlsx::Cell value) const;

private:
    std::map<std::string, Pos, std::less<>> cells_;
};

// "B3", "$B$3", "'name'!$B$3" → row 3, column 2; nullopt for anything else
// (ranges, formulas, #REF!).
std::optional<NamedCells::Pos> parseCellRef(std::string_view refersTo);

// A sheet name made from data (a member or DM number, a name): characters a
// sheet name cannot hold (: \ / ? * [ ]) become "_", an apostrophe at either
// end too, an empty name becomes "_", the name is cut to 31 characters, and a
// name the book already holds (ignoring case) gets " (2)", " (3)", ... within
// those 31 characters.
std::string validSheetName(std::string_view wanted, const xlsx::Book& book);

// The saved conditions of a job as rows of four texts (group, item, mode,
// value; trimmed), at most `maxRows`. A missing conditions file gives none.
extraction::CondGrid conditionRows(const std::filesystem::path& condFile, const extraction::ClassNames& names,
                                   std::size_t maxRows);
// The classification groups of the shop (empty names when the file is missing).
extraction::ClassNames loadClassNames(std::vector<extraction::ClassGroupRec>* groups = nullptr);

// The customers of a customer-contents job: the key file TMVYP01.KEY of the
// local folder made into the work tables "<base>_1" (member numbers, key
// TmpKaiBan) and, with `customerRows`, "<base>_2" (their customer rows, key
// M1KaiBan); and the saved conditions TMVYP01.KQX as rows for the condition
// sheet. A list that reads only a few customer columns joins the key table
// with the master in its own query instead of copying every row first.
struct CustomerJob {
    std::int64_t count = 0;         // records of the key file
    std::string keyTable;           // "<base>_1"
    std::string customerTable;      // "<base>_2" ("" when not made)
    extraction::CondGrid conditions;
};
// Throws xlsx::XlsxError ("抽出されたお客様がありません。") when the key file is
// missing or empty, and whatever the work tables' making throws.
CustomerJob prepareCustomerJob(std::string_view workBase, const extraction::ClassNames& names, std::size_t maxCond,
                               bool customerRows = true);

// Customer texts.
std::string sexText(std::string_view code);                                 // 男 / 女 / 　
std::string consentText(std::string_view code, std::string_view otherwise); // 　する / しない / otherwise
// "〒123-4567" from the first seven characters; `pad` fills a short code with
// blanks first (so the places stay), else only the characters present show.
std::string zipText(std::string_view zip, bool pad);
// "code:name" when the customer's code of the group has a numeric value other
// than 0 and equals one of the group's item codes; else "".
std::string classItemText(const extraction::ClassGroupRec& group, std::string_view code);
// A date "YYYYMMDD" as a cell: "YYYY/MM/DD" text (ten blanks when empty).
xlsx::Cell dateTextCell(std::string_view yyyymmdd, int style = -1);

} // namespace tmv::excel
