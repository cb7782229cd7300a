// The data side of the customer import, free of screens: the hand-over record
// of the three import programs (LOCAL/TMVV000.PRM), the reading of a source
// file into text (CP932, or UTF-8 converted to CP932), the work file
// LOCAL/TMVV000.$$$ (always CP932), a sheet of a book turned into CSV text,
// and the record reader the later steps share.
//
// Records, not lines: a line break inside a quoted field continues the record
// (so the number of a record is what the user sees as a row); such a record is
// marked and never imported. An empty line is a record of its own that never
// becomes a customer. At most kMaxImportRecords records (the header included)
// are taken; a longer file is refused as a whole before anything is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::exchange {

inline constexpr std::size_t kImportItemCount = 23;
inline constexpr std::size_t kImportPrmLength = 8192;
inline constexpr std::size_t kImportCaptionSlots = 96;
inline constexpr std::size_t kMaxImportRecords = 300000;
inline constexpr std::size_t kImportPreviewLines = 100;
inline constexpr std::size_t kImportPreviewColumns = 255;

// Record 1 of TMVV000.PRM: variable-length CP932 texts and 16-bit numbers,
// always read and written whole.
struct ImportHandOverRec {
    std::string SourceKind;       // "1" book, "2" CSV
    std::string FirstRowIsHeader; // "1" / "0"
    std::string ExcelBookPath;
    std::string CsvFilePath;
    std::string SheetName;
    std::array<std::int16_t, kImportItemCount> ItemColumn{};
    std::int16_t ItemCount = 0;
    std::array<std::string, kImportCaptionSlots> ItemCaption{};
    std::array<std::string, kImportCaptionSlots> ItemAssignment{};
    std::string DefaultMemberHead, DefaultFirstVisitDate, DefaultShopNumber, DefaultMachineNumber;
    std::array<std::string, 2> SexValues, MailConsentValues, MailKindValues, DmConsentValues;

    // Fields 6 to 39: numbers 0, texts "".
    void clearMapping();
    // Fields 2 to 5.
    void clearSource();
};

// A binding as stored is cut to this many CP932 bytes so that 23 of them
// always fit the record; the restore compares the cut texts.
inline constexpr std::size_t kAssignmentBytes = 200;

// Reads record 1; a missing, short or unreadable file gives the empty record.
ImportHandOverRec readImportPrm(const std::filesystem::path& file);
// Writes record 1 whole (through a temporary file and a rename). A text that
// CP932 cannot hold is written as "" (paths of such names cannot come from
// the file dialogs of this system). Throws std::runtime_error on a write
// failure.
void writeImportPrm(const std::filesystem::path& file, const ImportHandOverRec& rec);

// ---------------------------------------------------------------- text

struct ImportText {
    bool ok = false;
    std::string utf8;          // the whole text, UTF-8
    bool convertedFromUtf8 = false;
    std::string cp932;         // the bytes as read, when they were CP932 already
    std::string error;         // Japanese, for the user, when !ok
};

// The bytes of a source file as text. A file that starts with the UTF-8 byte
// order mark, or that is valid UTF-8 and holds non-ASCII bytes, is UTF-8: the
// usual characters that differ between Unicode and CP932 (〜 − — ‖ ¢ £ ¬)
// take their CP932 forms and any other character CP932 cannot hold refuses
// the file, naming its line. Everything else must be CP932; the first line
// that is not refuses the file.
ImportText decodeImportBytes(std::string_view bytes);
// The same for a file (a missing or unreadable file is refused with a message).
ImportText readImportFile(const std::filesystem::path& file);

// Writes the text as CP932 to the work file, through a temporary file and a
// rename; "" on success, else the Japanese reason. A text read as CP932 is
// written byte for byte as it was read.
std::string writeWorkFile(const std::filesystem::path& workFile, const std::string& utf8);
std::string writeWorkFile(const std::filesystem::path& workFile, const ImportText& text);

// A sheet (rows of displayed cell texts) as CSV text, CR LF after each row.
// A cell with a comma, quote or line break is quoted. A cell CP932 cannot
// hold refuses the sheet, naming row and column.
ImportText sheetToCsvText(const std::vector<std::vector<std::string>>& rows);

// The same, row by row as a book's reader hands them out (rows without a
// cell in between become empty lines), so that the sheet is never held as a
// table. Rows beyond kMaxImportRecords are only counted.
class SheetCsvWriter {
public:
    // Takes row `row` (1-based, ascending); false once a cell refused the
    // sheet (the reading may stop there).
    bool add(std::size_t row, const std::vector<std::string>& cells);
    // The number of rows so far (the last row's number).
    std::size_t records() const { return rows_; }
    // The text, or the refusal.
    ImportText finish();

private:
    std::string text_;
    std::string error_;
    std::size_t rows_ = 0;
};

// ---------------------------------------------------------------- records

struct ImportRecord {
    std::size_t number = 0;        // 1-based record number (the user's row)
    std::vector<std::string> fields;
    bool quotedBreak = false;      // held a line break inside quotes
    bool empty = false;            // an empty line
    std::string raw;               // the record's text (for messages)
};

// Reads records from the text one by one (the text must outlive the reader).
class ImportRecordReader {
public:
    explicit ImportRecordReader(std::string_view text) : text_(text) {}
    bool next(ImportRecord& record);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t count_ = 0;
};

// Number of records of the text (cheap: no fields are split).
std::size_t countImportRecords(std::string_view text);
// "" when the text holds at most kMaxImportRecords records, else the message
// that refuses it.
std::string recordLimitProblem(std::size_t records);

// The preview grid: the first `maxLines` records, as many columns as the
// first record has (at most kImportPreviewColumns); missing cells "".
struct ImportGrid {
    std::vector<std::vector<std::string>> cells;
    std::size_t columns = 0;
};
ImportGrid readImportGrid(std::string_view text, std::size_t maxLines = kImportPreviewLines);

} // namespace tmv::exchange
