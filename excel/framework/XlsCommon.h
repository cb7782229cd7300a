// What every spreadsheet program of the suite shares: cell-range texts, the
// output book's name (checked and formed once), whether a book is open in an
// office program, the cancel word of the progress window and the tick that
// refreshes that window.
//
// The suite writes .xlsx books itself (platform/xlsx), so "the spreadsheet
// program is installed" is always true; the office program is needed only to
// convert .xls books and to print (platform/xlsx/OfficeConvert.h).
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tmv::excel {

// ---- ranges -------------------------------------------------------------------
// "A" for 1 ... "Z", "AA" for 27, "IV" for 256; "" for 0.
std::string SP_XlsColumnLetters(std::int32_t column);
// "A5:I5" for rows 5..5, columns 1..9.
std::string SP_XlsRangeText(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2);

// ---- installed and running ---------------------------------------------------------
// 1: the suite writes the books itself.
std::int16_t SP_XlsIsInstalled();
// 1 when the book is open in an office program on this or another PC: the
// lock file such programs leave beside it (".~lock.<name>#", or "~$<name>").
// A lock of this host whose office process no longer lives is stale: it is
// removed and the book counts as free (excel/framework/BookLock.h).
std::int16_t SP_XlsIsRunning(const std::filesystem::path& book);

// ---- the cancel word and the progress tick --------------------------------------------
// "CAN" once the user confirmed a cancel in the progress window; never reset
// during a run.
std::string& XlsCancelFlag();
inline bool xlsCancelled() { return XlsCancelFlag() == "CAN"; }

// The tick's counter and display, apart from any window: count() answers
// true on every `every`-th call (the call that refreshes the window);
// counterText is "1,234/5,678" with 0 shown as "" (the format's rule).
class ProgressTicker {
public:
    bool count(std::int32_t every);
    static std::string counterText(std::int32_t done, std::int32_t total);
    // -1 when the bar is not moved (total 0, or done above total).
    static int barValue(std::int32_t done, std::int32_t total);

private:
    std::int32_t counter_ = 0;
};

// Paces a window's refresh by time instead of by count: due() answers true on
// its first call and then once `interval` has passed since the last true
// answer. A refresh of the progress window (label, bar, pending events, a
// repaint) costs some tens of microseconds; at one per item it costs more
// than a fast list itself, while a few per second look the same to the user.
class ProgressPacer {
public:
    using Clock = std::chrono::steady_clock;
    explicit ProgressPacer(Clock::duration interval) : interval_(interval) {}
    bool due(Clock::time_point now = Clock::now());

private:
    Clock::duration interval_;
    std::optional<Clock::time_point> last_;
};

// ---- the output book's name --------------------------------------------------------------
struct BookNameCheck {
    bool ok = false;
    std::string message; // the refusal, "" when ok
    std::string text;    // the box's text afterwards (a bare name completed with the documents folder)
};
// Trimmed name; empty → "指定して下さい"; unusable → "正しいファイル名ではありません"
// with a second line that says why; a bare name gets the documents folder in
// front (the folder is made when missing); an extension other than xls/xlsx
// (any case) → "エクセルファイル(XLS)以外は扱えません。".
BookNameCheck checkXlsBookName(std::string_view boxText, const std::filesystem::path& documents);
// The user's documents folder (XDG), else the home folder.
std::filesystem::path SP_GetSpecialFolder(int csidl = 5);

// The one name under which a book is saved and opened: trimmed; ".xlsx"
// appended when the name has no extension; an ".xls" name becomes ".xlsx"
// (the suite writes the new format and never gives it the old format's name).
std::string formBookName(std::string_view bookName);

// The report name appended to a book name ("_" + report): a name ending in
// .xls/.xlsx keeps its extension after the suffix; a name that already
// contains the report name stays.
std::string appendReportName(std::string_view bookName, std::string_view reportName);

} // namespace tmv::excel
