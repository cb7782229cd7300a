// The data side of the customer import, free of screens: the hand-over record
// of the three import programs (LOCAL/TMVV000.PRM), the reading of a source
// file into text (CP932, or UTF-8 converted to CP932), the work file
// LOCAL/TMVV000.$$$ (always CP932), a sheet of a book turned into CSV text,
// and the record reader the later steps share.
//
// Records, not lines: a line break inside a quoted field continues the record
// (so the number of a record is what the user sees as a row) and stays in its
// field, as the export writes a memo's line breaks. An empty line is a record
// of its own that never becomes a customer. At most kMaxImportRecords records (the header included)
// are taken; a longer file is refused as a whole before anything is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// What the import reads and holds at most. A cell longer than
// kMaxImportCellBytes (CP932 bytes, blanks included) is cut to it: far longer
// than any item takes, so the item's own check still finds it too long and
// keeps the item's width of it, and the error list shows what was read. A
// record longer than
// kMaxImportLineBytes is not held at all: it is passed over up to its end and
// refuses its row. A source file longer than the suite's read bound
// (records::kMaxReadBytes) is refused before anything is read.
inline constexpr std::size_t kMaxImportCellBytes = 1024;
inline constexpr std::size_t kMaxImportLineBytes = std::size_t(1) << 20;

// "ファイルが大きすぎます" with the bound, for a source over the read bound.
std::string importFileTooLargeText(const std::filesystem::path& file);
// The Japanese sentence of a failed write of the work file (errno `error`).
std::string workFileProblemText(int error);
// The sentence shown when memory ran out in a step.
std::string importMemoryText();
// The same for a book (and the part of it, when one is named) that needs more
// memory than a book may take.
std::string bookMemoryText(const std::string& book, const std::string& part = {});

struct ImportText {
    bool ok = false;
    std::string utf8;          // the whole text, UTF-8
    bool convertedFromUtf8 = false;
    std::string cp932;         // the bytes as read, when they were CP932 already
    std::string error;         // Japanese, for the user, when !ok
    std::string replaced;      // the lines of the replaced-cells file (see below)
};

// The cells whose text held a character without any form in CP932, written
// "?" to the work file: a file beside the work file, one ASCII line
// "record,column,code point in hex" per such cell (its first such
// character), in record order. The import check reports such a cell of a
// bound item and the import refuses its row, so that no customer's text
// changes unseen; a cell of a column no item takes stays silent.
std::filesystem::path replacedCellsFile(const std::filesystem::path& workFile);
struct ReplacedCell {
    std::size_t column = 0; // 1-based
    char32_t ch = 0;
};
// "U+20BB7".
std::string codePointText(char32_t ch);
// Reads the file of one work file record by record, in ascending record
// numbers, holding one line at a time. A missing file holds no cell.
class ReplacedCellReader {
public:
    explicit ReplacedCellReader(const std::filesystem::path& file);
    ReplacedCellReader() = default;
    ~ReplacedCellReader();
    ReplacedCellReader(const ReplacedCellReader&) = delete;
    ReplacedCellReader& operator=(const ReplacedCellReader&) = delete;
    // The cells of `record` (records before it that were not asked are passed over).
    std::vector<ReplacedCell> at(std::size_t record);
    // "" unless the file exists and could not be read.
    const std::string& error() const { return error_; }

private:
    bool nextLine();
    int fd_ = -1;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool have_ = false;
    std::size_t record_ = 0;
    ReplacedCell cell_;
    std::string error_;
};

// The bytes of a source file as text. A file that starts with the UTF-8 byte
// order mark, or that is valid UTF-8 and holds non-ASCII bytes, is UTF-8: the
// text goes to the work file as a spreadsheet program saves CSV through code
// page 932 (〜 − — ‖ ¢ £ ¬ take their CP932 forms, ¥ is 0x5C, a no-break
// space a blank, any other character CP932 cannot hold "?"). Everything else must be CP932; the first line
// that is not refuses the file.
ImportText decodeImportBytes(std::string_view bytes);

// The same decision for a file, read as a stream in one pass (memory stays
// at one chunk whatever the file's size or its lines' lengths), with the
// number of its records for the record limit.
struct ImportFileCheck {
    bool ok = false;
    bool utf8 = false;         // converted to CP932 on the copy
    std::size_t records = 0;
    std::string error;         // Japanese, for the user, when !ok
};
ImportFileCheck checkImportFile(const std::filesystem::path& file);
// Copies a checked source to the work file as CP932 (a CP932 source byte for
// byte), chunk by chunk, through a temporary file and a rename: the old work
// file stays until the new one is whole. "" on success, else the reason.
std::string copyToWorkFile(const std::filesystem::path& source, const ImportFileCheck& check,
                           const std::filesystem::path& workFile);

// Writes the text as CP932 to the work file, through a temporary file and a
// rename; "" on success, else the Japanese reason. A text read as CP932 is
// written byte for byte as it was read.
std::string writeWorkFile(const std::filesystem::path& workFile, const std::string& utf8);
std::string writeWorkFile(const std::filesystem::path& workFile, const ImportText& text);

// A sheet (rows of displayed cell texts) as CSV text, CR LF after each row,
// as a spreadsheet program saves it through code page 932 (a yen sign is
// 0x5C, a no-break space a blank, a character without a form there "?"; no
// cell refuses the sheet). A cell with a comma, quote or line break is quoted.
ImportText sheetToCsvText(const std::vector<std::vector<std::string>>& rows);

// The sheet reader's cut of a cell (UTF-8 bytes): long enough that a cut
// cell still fills kMaxImportCellBytes in CP932.
inline constexpr std::size_t kSheetCellReadBytes = 3 * (kMaxImportCellBytes + 2) + 4;

// The same, row by row as a book's reader hands them out (rows without a
// cell in between become empty lines), so that the sheet is never held as a
// table. Rows beyond kMaxImportRecords are only counted. A cell longer than
// kMaxImportCellBytes is cut to it. Given a work file, each row goes there as CP932 as soon as
// it is taken (nothing of the sheet stays in memory) and finish() puts the
// file in place; without one, finish() answers the text.
class SheetCsvWriter {
public:
    SheetCsvWriter();
    explicit SheetCsvWriter(const std::filesystem::path& workFile);
    ~SheetCsvWriter();
    // Takes row `row` (1-based, ascending); false once a cell refused the
    // sheet or the work file failed (the reading may stop there).
    bool add(std::size_t row, const std::vector<std::string>& cells);
    // The number of rows so far (the last row's number).
    std::size_t records() const { return rows_; }
    // The text (or, with a work file, the file put in place and no text), or
    // the refusal (with a work file: a cell, the record limit, the write;
    // the old work file then stays as it was).
    ImportText finish();

private:
    void put(std::string_view utf8);
    struct Staged;
    std::unique_ptr<Staged> file_;
    std::string text_;
    std::string error_;
    std::size_t rows_ = 0;
};

// ---------------------------------------------------------------- records

struct ImportRecord {
    std::size_t number = 0;        // 1-based record number (the user's row)
    std::vector<std::string> fields;
    bool quotedBreak = false;      // held a line break inside quotes (kept in its field)
    bool empty = false;            // an empty line
    bool tooLong = false;          // longer than kMaxImportLineBytes: no fields, raw cut
    std::string raw;               // the record's text (for messages)
};

// How a file's bytes are text.
enum class ImportEncoding { Cp932, Utf8 };

// Reads records one by one: from UTF-8 text in memory (the text must outlive
// the reader), or from a file as a stream (the work file, CP932; a checked
// source file, either), holding one record at a time and at most
// kMaxImportLineBytes of it.
class ImportRecordReader {
public:
    explicit ImportRecordReader(std::string_view text);
    ImportRecordReader(const std::filesystem::path& file, ImportEncoding encoding);
    ~ImportRecordReader();
    // False when the file could not be opened (error() says why).
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool next(ImportRecord& record);

private:
    bool fill();
    std::string_view text_;
    std::string buffer_;
    std::size_t pos_ = 0;
    std::size_t count_ = 0;
    int fd_ = -1;
    bool eof_ = true;
    bool fromFile_ = false;
    ImportEncoding encoding_ = ImportEncoding::Utf8;
    std::string error_;
};

// Where the steps read the records: UTF-8 text in memory, or the work file.
struct ImportInput {
    ImportInput(std::string_view utf8Text) : text(utf8Text) {}
    ImportInput(const std::string& utf8Text) : text(utf8Text) {}
    ImportInput(const char* utf8Text) : text(utf8Text) {}
    static ImportInput workFile(const std::filesystem::path& file) {
        ImportInput in{std::string_view()};
        in.file = file;
        return in;
    }
    std::unique_ptr<ImportRecordReader> reader() const;
    // The replaced cells of the work file (none for a text).
    std::unique_ptr<ReplacedCellReader> replacedCells() const;
    std::string_view text;
    std::filesystem::path file; // when not empty, the work file (CP932)
};

// Number of records of the text (cheap: no fields are split).
std::size_t countImportRecords(const ImportInput& input);
// "" when the text holds at most kMaxImportRecords records, else the message
// that refuses it.
std::string recordLimitProblem(std::size_t records);

// The preview grid: the first `maxLines` records, as many columns as the
// first record has (at most kImportPreviewColumns); missing cells "".
struct ImportGrid {
    std::vector<std::vector<std::string>> cells;
    std::size_t columns = 0;
};
ImportGrid readImportGrid(const ImportInput& input, std::size_t maxLines = kImportPreviewLines);
// The same from a file in the given encoding.
ImportGrid readImportGrid(const std::filesystem::path& file, ImportEncoding encoding,
                          std::size_t maxLines = kImportPreviewLines);

} // namespace tmv::exchange
