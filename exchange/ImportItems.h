// The 23 items of the customer import and what turns a source record into
// customer values: the item table with captions and help texts, the mapping
// list entries and the restore of the last mapping, the survey of the work
// file, the value pairs ("以外" rules), the member-number rule, the 23
// converters with their checks and the bounded error list.
//
// Widths are counted in CP932 bytes, as the customer columns count them: a
// value that passes a check always fits its column. No cell reaches a
// converter longer than kMaxImportCellBytes (the reader cuts it and its row is
// refused), so widening and cutting cost a few hundred bytes at most.
//
// The shop and machine numbers are stored as the customer screen stores them:
// digits padded with zeros on the left to 4 and 2 places ("1" -> "0001",
// "01"); any other text as it is.
#pragma once

#include "exchange/ImportData.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::exchange {

// Item indices in table order.
enum ImportItemIndex : int {
    kItemMemberNo,   // 000
    kItemFirstVisit, // 010
    kItemShopNo,     // 020
    kItemMachineNo,  // 030
    kItemKanaName1,  // 040
    kItemKanaName2,  // 041
    kItemKanjiName1, // 050
    kItemKanjiName2, // 051
    kItemSex,        // 060
    kItemBirthDate,  // 070
    kItemAgeBand,    // 080
    kItemZip1,       // 090
    kItemZip2,       // 091
    kItemAddress1,   // 100
    kItemAddress2,   // 101
    kItemAddress3,   // 102
    kItemPhone1,     // 110
    kItemPhone2,     // 120
    kItemMemo,       // 130
    kItemMailNotice, // 140
    kItemMailAddr,   // 150
    kItemMailKind,   // 160
    kItemDmConsent,  // 170
};

struct ImportItemDef {
    std::string_view caption; // "000:会員番号"
    std::string_view help;    // lines joined with "\r\n"
};
const std::array<ImportItemDef, kImportItemCount>& importItems();
std::string_view itemCode(int item); // "000"

// One entry of the source-column list: "001:" and the cell (control
// characters, such as the line break of a two-line heading, as blanks).
std::string columnEntry(std::size_t column, std::string_view cell);
// The entries of one preview row (1-based); empty when the row is past the grid.
std::vector<std::string> previewRowEntries(const ImportGrid& grid, std::size_t row);
// The mapping list entry of an item: its caption, and " <--" and the binding.
std::string mappingEntry(int item, std::string_view binding);
// The column number of a binding (its first three characters), 0 when unbound.
int bindingColumn(std::string_view binding);

// The bindings saved in the record, when they fit this item table and the
// first preview row; nullopt when the saved mapping is dropped.
std::optional<std::array<std::string, kImportItemCount>> restoredBindings(const ImportHandOverRec& rec,
                                                                          const ImportGrid& grid);

// Binding a column to an item: the column leaves another item that had it.
void bindColumn(std::array<std::string, kImportItemCount>& bindings, int item, const std::string& entry);

// ---------------------------------------------------------------- settings

// What the checks and the import read: the bound columns and the defaults.
struct ImportSettings {
    std::array<int, kImportItemCount> column{}; // 1-based; 0 unbound
    bool header = false;
    std::string memberHead, firstVisitDate, shopNo, machineNo;
    std::array<std::string, 2> sex, mailConsent, mailKind, dmConsent;
    std::size_t longestMemberNo = 0; // L of the survey
    bool bound(int item) const { return column[item] > 0; }
};
ImportSettings settingsFrom(const ImportHandOverRec& rec);

// ---------------------------------------------------------------- survey

struct ImportSurvey {
    std::size_t records = 0;  // every record of the work file, header included
    std::size_t dataRows = 0; // records that may become customers
    std::size_t longestMemberNo = 0;
    std::array<std::vector<std::string>, 4> values; // distinct values of 060, 140, 160, 170 (100 each)
};
inline constexpr std::size_t kDistinctValues = 100;
ImportSurvey surveyImportData(const ImportInput& input, const ImportSettings& settings,
                              const std::function<void(std::size_t)>& tick = {});

// The status text of the member-number row of the defaults screen.
std::string memberNoStatus(bool bound, std::size_t longest);

// ---------------------------------------------------------------- conversion

// The list of check messages: at most 1000; the 1000th becomes the notice
// "エラーが多すぎます。以降省略" once more errors arise.
class ImportErrors {
public:
    static constexpr std::size_t kCap = 1000;
    void add(const std::string& message);
    const std::vector<std::string>& messages() const { return messages_; }
    std::size_t count() const { return messages_.size(); }
    void clear() { messages_.clear(); }

private:
    std::vector<std::string> messages_;
};

// "   12行目<text>　データ内容(<value>)"; the value is shown whole (as read,
// at most kMaxImportCellBytes), its line breaks and other control
// characters as blanks so that the message stays one line.
std::string importErrorMessage(std::size_t row, std::string_view text, std::string_view value);
// The refusal of a record that no item can take (a line over
// kMaxImportLineBytes); "" for any other record.
std::string oversizeText(const ImportRecord& record);
// A line break inside quotes stays in its field. The memo keeps it (the
// export writes the memo's own line breaks); in any other bound item it
// would split a card, a list line or a history line, so it refuses its row.
// The 1-based column of the first bound item other than the memo that holds
// one, 0 when none (an unbound column never refuses anything).
std::size_t lineBreakColumn(const ImportRecord& record, const ImportSettings& settings);
// The message of such a row.
inline constexpr std::string_view kLineBreakText = "項目の中に改行があるため取り込めない";

// A cell of a bound item whose text held a character CP932 cannot hold (the
// work file has "?" there): the message of its row ("" when no bound item
// has such a cell). Cells of columns no item takes never count.
std::string replacedCellText(const std::vector<ReplacedCell>& cells, const ImportSettings& settings,
                             std::size_t* column = nullptr);

struct Converted {
    bool ok = true;
    std::string value;
};

// "1" / "2" by the pair's rules, nullopt when no rule holds.
std::optional<std::string> translatePair(std::string_view value, const std::array<std::string, 2>& pair);
// True for a number written the usual way: sign, digits (commas between
// them), a decimal point, an exponent; blanks around it.
bool isNumericText(std::string_view text);
// A written date as "YYYYMMDD" ("2007/4/11", "2007-04-11", "2007年4月11日",
// "20070411" when it names a real date); nullopt otherwise.
std::optional<std::string> dateText(std::string_view text);
// The automatic number of the k-th data row.
std::string autoMemberNo(std::string_view head, std::int64_t k);

// Converts the items of one record. Messages go to `errors` when given.
class RowConverter {
public:
    explicit RowConverter(const ImportSettings& settings) : s_(settings) {}
    Converted convert(int item, const std::vector<std::string>& fields, std::size_t row,
                      ImportErrors* errors) const;
    // All 23 values (the converters in table order).
    std::array<std::string, kImportItemCount> convertAll(const std::vector<std::string>& fields, std::size_t row,
                                                          ImportErrors* errors) const;

private:
    std::string cell(int item, const std::vector<std::string>& fields) const;
    const ImportSettings& s_;
};

// The check run: every data record through the 23 converters; a record with
// a line break in a bound item other than the memo (lineBreakColumn) is an
// error of its own, and so is a record too long to read (oversizeText); a
// bound cell with a character CP932 cannot hold is one more (replacedCellText).
void checkImportData(const ImportInput& input, const ImportSettings& settings, ImportErrors& errors,
                     const std::function<void(std::size_t done)>& tick = {});

// Whether the number rule can use these head digits: empty, or one or two
// half-width digits (blanks around them trimmed).
bool usableMemberHead(std::string_view head);

// A run that cannot be written whole: too many records, more automatic
// numbers than fit the member number, or head digits the number rule would
// use but cannot (such as "123", which would lose a digit). "" when it can run.
std::string importRunProblem(const ImportSurvey& survey, const ImportSettings& settings);

} // namespace tmv::exchange
