// The workbook tools of the Excel menu, apart from their screens: the book
// list checks, the settings records TMVYS01.PRM … TMVYS04.PRM, the users'
// books opened and saved in their own format, and the four runs (combine the
// sheets of many books, print many books, add a sheet index, apply one page
// setup to many books).
//
// Users' books:
//   - an .xlsx is read and written by platform/xlsx; an .xls goes through
//     the office helper to a private .xlsx copy and back (the helper missing:
//     a message naming the package; the book is skipped);
//   - a book encrypted with a password to open, or one the converter cannot
//     read, is skipped with a message naming it; a book whose structure is
//     protected is skipped by the tools that add or remove sheets in it;
//   - a book is written beside itself and renamed over the old file, so a
//     failure never leaves a damaged book; a book open in an office program
//     (its lock file beside it) is not written: retry or skip;
//   - every temporary (beside a book, or a private folder) names the process
//     that made it, so the next start of a tool removes what a killed run
//     left (platform/xlsx/OwnedTemps.h);
//   - the book-level names that the combined sheets use keep the meaning
//     they had in each book (they go with the sheets as the sheets' names);
//   - sheets are copied between books with everything they use (charts,
//     pictures, comments, formulas, conditional formats); a book whose sheets
//     cannot be carried over whole is skipped with a message, never copied in
//     part.
// Runs stop between books (and between sheets where the tool says so) when
// the user confirmed 中断 in the progress window.
#pragma once
#include "platform/xlsx/Xlsx.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <vector>

namespace tmv::excel::tools {

inline constexpr std::size_t kMaxBooks = 64;
inline constexpr std::size_t kToolPrmLength = 32640;
inline constexpr std::size_t kMaxIndexEntries = 9999;
inline constexpr const char* kIndexTemplate = "TMVYS03X.EXL";
inline constexpr const char* kPageTemplate = "TMVYS04X.EXL";
inline constexpr const char* kIndexSheet = "シート一覧";

// ---- the book list ---------------------------------------------------------------------

struct ListCheck {
    bool ok = false;
    std::string message;
    int select = -1; // the entry to select (a missing book)
};
// More than 64, none, the first missing one in list order.
ListCheck checkBookList(const std::vector<std::string>& books);

// ---- settings ----------------------------------------------------------------------------

struct CombinePrm {
    std::string output, exclusion1, exclusion2;
    std::vector<std::string> books;
    std::string mode = "2"; // "1" exact, "2" partial (a new file starts partial)
};
std::optional<CombinePrm> loadCombinePrm(const std::filesystem::path& file);
void saveCombinePrm(const std::filesystem::path& file, const CombinePrm& prm);

struct PrintPrm {
    std::string mode = "3"; // "1" header, "2" footer, "3" none
    std::vector<std::string> books;
};
std::optional<PrintPrm> loadPrintPrm(const std::filesystem::path& file);
void savePrintPrm(const std::filesystem::path& file, const PrintPrm& prm);

// TMVYS03.PRM: the book name.
std::optional<std::string> loadIndexPrm(const std::filesystem::path& file);
void saveIndexPrm(const std::filesystem::path& file, const std::string& book);

using PageValues = std::array<std::optional<std::string>, 27>; // nullopt: empty (never confirmed)
struct PageSetupPrm {
    std::string tag; // "YUK" once saved
    std::array<bool, 4> groups{};
    std::vector<std::string> books;
    PageValues values;
};
std::optional<PageSetupPrm> loadPageSetupPrm(const std::filesystem::path& file);
void savePageSetupPrm(const std::filesystem::path& file, const PageSetupPrm& prm);

// The properties of each group (1 page, 2 margins, 3 header/footer, 4 sheet).
const std::vector<std::string_view>& pageGroup(int group);

// ---- users' books ----------------------------------------------------------------------------

// Messages and progress of a run (the screens give the window's; tests their own).
struct RunHooks {
    std::function<void(const std::string&)> message; // an OK-only message
    // true: try again; false: skip the book (asked when a book to write is
    // open in an office program)
    std::function<bool(const std::string& book)> retryOpenBook;
    std::function<void(int done, int total)> tick;
    std::function<void(const std::string& line1, const std::string& line2)> status;
    std::function<bool()> cancelled;
    // Called while a long step outside this process runs (the office
    // converter): lets the progress window paint and take its keys.
    std::function<void()> idle;
};

class UserBook {
public:
    // Opens the book (an .xls through the office helper). nullopt after a
    // message naming the book when it cannot be read.
    static std::optional<UserBook> open(const std::filesystem::path& path, const RunHooks& hooks);
    UserBook(UserBook&&) noexcept;
    UserBook& operator=(UserBook&&) noexcept;
    ~UserBook();

    xlsx::Book& book() { return *book_; }
    const std::filesystem::path& path() const { return path_; }
    bool oldFormat() const { return oldFormat_; }
    // The .xlsx the book was read from (the private copy for an .xls).
    const std::filesystem::path& readFrom() const { return readFrom_; }
    // Saves in place in the book's own format (write beside, then rename).
    // false after a message naming the book.
    bool saveInPlace(const RunHooks& hooks);

private:
    UserBook() = default;
    std::filesystem::path path_;
    std::filesystem::path readFrom_;
    std::filesystem::path work_; // private folder of an .xls copy
    bool oldFormat_ = false;
    std::unique_ptr<xlsx::Book> book_;
};

// A private folder (0700) removed with everything in it at the end.
class PrivateFolder {
public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The folder is no longer removed here; answers it.
    std::filesystem::path release() { return std::exchange(path_, {}); }

private:
    std::filesystem::path path_;
};

// ---- the runs -----------------------------------------------------------------------------------

// TMVYS01
struct CombineInput {
    std::string output; // the formed name (.xlsx)
    std::string exclusion1, exclusion2;
    std::string mode = "2";
    std::vector<std::string> books; // in list order; the first is the base
    std::filesystem::path templ;    // TMVYS03X.EXL
};
struct IndexEntry {
    std::string outputSheet, sourceBook, sourceSheet;
};
struct CombineResult {
    bool written = false; // the output book was saved
    std::vector<IndexEntry> entries;
};
bool sheetExcluded(const std::string& name, const std::string& ex1, const std::string& ex2, const std::string& mode);
CombineResult combineBooks(const CombineInput& in, const RunHooks& hooks);
// The output book may not be one of the listed books: the index of the first
// equal entry (compared without regard to case), or -1.
int outputAmongBooks(const std::string& formedOutput, const std::vector<std::string>& books);

// TMVYS03: "OK" when the book was indexed and saved.
bool indexBook(const std::filesystem::path& book, const std::filesystem::path& templ, const RunHooks& hooks);

// TMVYS04: applies the chosen groups to every sheet of each book (in the
// order given) and saves them in place; answers the books written.
int applyPageSetup(const std::vector<std::string>& books, const PageValues& values, const std::array<bool, 4>& groups,
                   const RunHooks& hooks);
// The 27 values of a sheet (the page-setup dialog's starting point).
PageValues readPageValues(xlsx::Sheet sheet);

// TMVYS02: each book as a PDF with the codes in its header or footer (mode
// "1" / "2"; "3" none), made from a private copy (the user's book is never
// written). `deliver` takes each PDF (to the printer, or to the print-to-file
// setting). A book that cannot be read (a password to open) is named in a
// message and skipped. Answers the books printed.
int printBooks(const std::vector<std::string>& books, const std::string& mode,
               const std::function<bool(const std::filesystem::path& pdf, const std::string& book)>& deliver,
               const RunHooks& hooks);

} // namespace tmv::excel::tools
