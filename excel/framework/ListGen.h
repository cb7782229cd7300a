// The frame every list generator runs in (TMVYP17X, TMVYP27X and the later
// ones). A front end writes the job (Fctykn1.SYS, ExcelJobRec) and starts the
// generator; the generator:
//   1. starts up (settings, the menu marker, databases) and reads the job; a
//      missing or empty job gives "Excel出力の指示がありません。" and its front
//      end is started again;
//   2. forms the book's name once (formBookName: ".xlsx" added when it has no
//      extension) and checks the book is not open in an office program (the
//      run check of RunCheck.h: its dialog stops the job or goes on);
//   3. shows the progress window and opens its template <code>.EXL from the
//      program folder (missing: "必要な下記ファイルがありません。" + path +
//      "処理は続行できません。", the front end again, no book);
//   4. runs the generator's own work on a TemplateBook: item sheets are copies
//      of "元シート", the condition sheet is the template's "抽出条件";
//   5. removes the pattern sheets left unused, makes the first sheet active
//      with A1 selected, saves the book in one step (temporary file + rename:
//      a failed save leaves no half-written book and any older book as it was);
//   6. closes the window, says which book(s) it wrote, closes the databases,
//      starts the front end named in the job again, opens the finished book
//      with the desktop's program and ends. Where nothing on this PC can show
//      the book (BookViewer.h) the message says so and the book is not handed
//      to the desktop.
// A missing template sheet ends the job as a missing template does (message,
// front end again, no book). A cancel in the progress window, or the row
// limit of a one-sheet list, stops between rows: the rows written so far are
// finished (totals, condition sheet), saved and opened.
//
// Tests (test builds only): TMV_TEST_OPENED=<file> makes step 6 append the
// book's path to that file instead of opening it (a desktop that shows
// books); TMV_TEST_CANCEL_AFTER=<n> acts as a confirmed cancel once n items
// are done.
#pragma once
#include "foundation/HandOver.h"
#include "platform/xlsx/Xlsx.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::excel {

// Slot names of the Excel job record (the 35-slot hand-over record).
namespace job {
inline constexpr std::size_t ReturnProgram = 0;
inline constexpr std::size_t OutputDevice = 1;
inline constexpr std::size_t OpenMode = 2;
inline constexpr std::size_t OutputFileName = 3;
inline constexpr std::size_t RangeFrom = 4;
inline constexpr std::size_t RangeTo = 7;
inline constexpr std::size_t ValidMonths = 13;
inline constexpr std::size_t AroundDays = 14;
inline constexpr std::size_t SheetsPerBook = 21;
inline constexpr std::size_t CondSheetLink = 33;
inline constexpr std::size_t BookName = 34;
} // namespace job
using ExcelJobRec = foundation::HandOverRecExt;

// What every front end's job holds alike: the front end to start again, the
// device "EXC", the mode "OUT", the output file of the settings, the book,
// the sheets per book (trimmed) and the link to the condition sheet ("1" or
// "0").
ExcelJobRec frontEndJob(std::string_view frontEnd, const std::string& book, const std::string& outputFile,
                        const std::string& sheets, const std::string& link);

inline constexpr std::string_view kItemSheet = "元シート";
inline constexpr std::string_view kCondSheet = "抽出条件";

// A template opened as the book to fill. Item sheets are copies of the
// pattern sheet, placed before the pattern sheets in the order they are made;
// the condition sheet is the template's own, moved after the item sheets.
class TemplateBook {
public:
    // Throws xlsx::XlsxError (missing or unreadable template).
    explicit TemplateBook(const std::filesystem::path& templ);

    bool hasItemSheet() const { return book_.hasSheet(kItemSheet); }
    bool hasCondSheet() const { return book_.hasSheet(kCondSheet); }
    // A copy of "元シート" named `title`. Throws when the template lacks it.
    xlsx::Sheet addItemSheet(std::string_view title);
    // "抽出条件", moved after the item sheets. Throws when the template lacks it.
    xlsx::Sheet condSheet();
    // Deletes the pattern sheets that were not used and activates the first.
    void finish();
    xlsx::Book& book() { return book_; }

private:
    xlsx::Book book_;
    std::size_t items_ = 0;
    bool condTaken_ = false;
};

enum class WorkResult {
    Done,    // the frame finishes and saves the book
    Stopped, // message shown; no book
    Saved,   // the work saved its books itself (several books); the frame opens ctx.openPath
};

struct GenContext {
    std::string code;           // the generator's program code
    ExcelJobRec job;
    std::string bookPath;       // the one name the book is saved and opened under
    TemplateBook* book = nullptr;
    std::string openPath;       // WorkResult::Saved: the book handed to the desktop
    std::vector<std::string> written; // WorkResult::Saved: every book saved, in order
    // True when the user confirmed a cancel (or the test hook says so).
    bool cancelled(std::int32_t done) const;
    // The progress tick (every `every` items).
    void tick(std::int32_t done, std::int32_t total, std::int32_t every) const;
    // The progress tick of a run that ticks on every item: the window is
    // refreshed a few times a second and on the last item.
    void tickPaced(std::int32_t done, std::int32_t total) const;
    void setTitle(std::string_view title) const;
};

struct ListGenSpec {
    std::string code;       // "TMVYP27X"
    std::string frontEnd;   // started again when the job names none ("TMVYP04")
    std::function<WorkResult(GenContext&)> work;
    bool cancellable = true; // false: the progress window has no "中断" button
};

// The program's start: runs the whole frame; answers the exit status.
int SP_ListGenMain(const ListGenSpec& spec);

// Steps of the frame open to tests.
std::filesystem::path templatePath(std::string_view code);
// The job as read (nullopt when missing or empty, i.e. slot 0 and the book
// name are both blank).
std::optional<ExcelJobRec> readExcelJob(const std::filesystem::path& file);
// Hands a finished book to the desktop (or to the test hook); where nothing
// on this PC can show it, says where it was saved instead.
void openFinishedBook(const std::string& path);
// Whether the finished book will be handed to the desktop.
bool finishedBookCanBeShown(const std::string& path);
// "Excelブックを作成しました。" and the books, one a line; when they are not
// shown, also that nothing here can show them.
std::string finishedBooksText(const std::vector<std::string>& books, bool shown);

} // namespace tmv::excel
