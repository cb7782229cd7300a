// The CSV export of chosen customers (TMVC100) without its screen: the 23
// export items and the value each writes, the lines of the file, the
// remembered screen values in TMVC100.PRM and the writer that turns the
// joined work table into the file.
//
// The file: code page 932, CR LF after every line, no byte-order mark; a
// header line of the chosen items' titles, then one line per customer in
// member-number order. Every field is enclosed in double quotes and a double
// quote inside a value is doubled, so a value holding quotes, commas or line
// breaks reads back as one field (in our own CSV reader and in spreadsheets);
// the quoting is the foundation's shared CSV writer (SP_QuoteCsvField).
//
// Costs: one pass over the work table through one prepared statement; each
// line is built in memory and the lines go to the file through a 64 KB buffer.
// A write that fails stops the run at once: every line before the failing
// buffer stays in the file.
#pragma once

#include "extraction/ClassGroups.h"
#include "extraction/CustMstRec.h"
#include "platform/db/Database.h"
#include "platform/records/FileOps.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::exchange {

inline constexpr int kCsvItemCount = 23;
inline constexpr int kMaxChosenItems = 30;
inline constexpr std::size_t kCsvPrmLength = 4096;
inline constexpr std::string_view kCsvKeyTable = "WorkTMVC100P_1";
inline constexpr std::string_view kCsvResultTable = "WorkTMVC100P_2";

// The classification groups the export reads (the first four count).
using CsvClassGroups = std::span<const extraction::ClassGroupRec>;

// One export item: "000".."220", its title and its customer-master field.
struct CsvExportItem {
    std::string number;
    std::string title;
    std::string_view field;
    std::string caption() const { return number + ":" + title; }
};

// The 23 items in table order; the titles of 190 to 220 are the names of
// classification groups 1 to 4 alone (a group without a name: "190:" and an
// empty title).
std::vector<CsvExportItem> csvExportItems(CsvClassGroups groups);

// The value of an item's field for one customer, by the item rules (dates
// with slashes, sex as 男/女, postal code with "-", classification codes with
// their item names). A field outside the table gives "".
std::string csvItemValue(std::string_view field, const extraction::CustMstRec& rec, CsvClassGroups groups);

// The header: the chosen captions from their fifth character on, quoted,
// separated by commas; a caption without a title gives its item's own name
// (a classification group's is its name alone: empty). Every field is
// quoted; the memo's line breaks stay inside its quotes, every other control
// character becomes a blank.
std::string csvHeaderLine(std::span<const std::string> chosen);
// One customer: the value of every item whose number begins a chosen caption,
// in table order.
std::string csvCustomerLine(const extraction::CustMstRec& rec, std::span<const std::string> chosen,
                            CsvClassGroups groups);

// ---- TMVC100.PRM -----------------------------------------------------------------

// Record 1, length 4096: path text[255] at 0, count "00" at 255, 30 captions
// text[64] from 257. The rest of the record is never written.
struct CsvExportPrm {
    std::string path;                  // trimmed
    std::vector<std::string> captions; // trimmed, at most 30
};
// A missing file reads as empty (it is not created).
CsvExportPrm readCsvExportPrm(const std::filesystem::path& file);
// Reads the record, sets path, count and captions 1..count (entries beyond
// the count keep what they held) and writes it back. Throws on failure.
void writeCsvExportPrm(const std::filesystem::path& file, const CsvExportPrm& prm);

// ---- the file ----------------------------------------------------------------------

// The output file of one run, opened before the extraction so that a path
// that cannot be written is told before the long part. The lines go to a new
// temporary file beside it, renamed over the name at close(): a file that was
// there (another user's, or one with other names) is replaced, never written
// into, and a run that fails leaves it as it was. Texts are converted to
// code page 932; a value CP932 cannot hold never reaches the file (the master
// holds only CP932 texts).
class CsvOutput {
public:
    CsvOutput() = default;
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;
    ~CsvOutput();

    // "" when opened; else the reason (records::fileErrorText).
    std::string open(const std::filesystem::path& path);
    // Adds one line (CR LF appended). False after a failed write: error()
    // then says why, and nothing more is written. A line that code page 932
    // cannot hold fails at once (unwritable() true): the lines before it are
    // written.
    bool writeLine(std::string_view line);
    // Writes what is buffered and closes; false when that failed.
    bool close();
    // Drops what was written (a run that failed: nothing of it may stand
    // as an export); a file that was there before is left as it was.
    void discard();
    // Closes without writing (a run that ends before its first line); a
    // file that was there before is left as it was.
    void abandon();
    const std::string& error() const { return error_; }
    // The failure was a line with a character code page 932 cannot hold.
    bool unwritable() const { return unwritable_; }

private:
    bool flush();
    bool writeBytes(std::string_view bytes);
    std::optional<records::StagedFile> staged_;
    std::filesystem::path path_;
    std::string buffer_;
    std::string error_;
    bool unwritable_ = false;
};

struct CsvRunResult {
    bool ok = false;
    std::int64_t written = 0; // customer lines handed to the file
    std::string error;        // the reason of a failed write
};
// Writes the header and one line per row of the work table, sorted by member
// number. `tick(done, total)` follows every line. The output is closed; when
// the run fails it is removed, and a customer whose value the file cannot
// hold is named in the error.
CsvRunResult writeCsvFile(CsvOutput& out, db::Database& work, std::string_view table,
                          std::span<const std::string> chosen, CsvClassGroups groups, std::int64_t total,
                          const std::function<void(std::int64_t, std::int64_t)>& tick = {});

// The message after a failed write: "出力ファイルの書き出しに失敗しました", the
// reason, each followed by a line break.
std::string csvWriteFailureMessage(const std::string& reason);
// The message when the file cannot be opened.
std::string csvOpenFailureMessage(const std::string& reason);

// The output path after the save dialog: ".CSV" appended unless the fourth
// character from the end of the name is a point.
std::string withCsvExtension(const std::string& name);

} // namespace tmv::exchange
