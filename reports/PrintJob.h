// The common start of the one-report print programs and the line and page
// conventions every report module follows.
//
// A print program has no window of its own. It is started by a report dialog
// or an entry screen that wrote the hand-over record `Fctykn1.SYS` and ended;
// it reads the record, opens the page writer on the device of slot 1 (preview
// or printer; a PDF per job when the print-to-file setting names one), runs
// its report module once, closes the page writer and starts the program of
// slot 0 again. It never touches the started-from-menu marker or the return
// table, so the restarted caller passes its start-up check and its own Esc
// still returns to whoever started it first.
//
// Three variants:
//   Plain       the module answers nothing; the page is always ended and the
//               output closed (nothing to print gives one empty page);
//   Answer      the module answers "NG" when it printed nothing (it has told
//               the user why): the output is closed without a page end;
//   AnswerWait  as Answer, with the wait window "準備中" shown while the data
//               is prepared when the device is not the printer.
//
// When the start fails: a device in slot 1 other than "LPT", "SCR", "FIL", or a
// print format that cannot be loaded, shows its message and goes back to the
// program of slot 0 when that is a program of the suite (else the program
// ends); "NG" from the page writer's open goes straight back to slot 0.
//
// Cost: one process per report; everything between open and close is the
// report module's.
#pragma once

#include "extraction/CondDescribe.h"
#include "foundation/HandOver.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::reports {

enum class Variant { Plain = 1, Answer = 2, AnswerWait = 3 };

struct PrintProgram {
    std::string_view code;  // "TMVP410P"
    std::string_view title; // progress title of the printing window
    int format = 1;         // record of FPRINTSYO.SYS: 1 A4 portrait, 2 the wide list format
    Variant variant = Variant::Plain;
    bool loadsClassGroups = false;
};

// The state one run of a report module shares with the skeleton: the
// hand-over slots, the classification names, the page counters and the line
// printer.
class ReportRun {
public:
    ReportRun(const foundation::HandOverRec& hand, extraction::ClassNames names, bool waitShown);

    const std::string& slot(std::size_t index) const { return hand_.slot.at(index); }
    const extraction::ClassNames& classNames() const { return names_; }
    // The page format's line width in half-width positions (the card's
    // classification line is compared with it).
    int lineWidth() const;

    // The line printer: line counter + 1 into the writer's line number, "PRN";
    // answers "BR", "NG" or "OK".
    std::string line(const std::string& text);
    // Ends the current page ("KAI"); answers the writer's page answer.
    std::string endPage();
    // The page start: page counter + 1; "KAI" first unless this is the first
    // page ("BR" from it answers "BR" and prints nothing); `title` with the
    // time of this moment (and the page number unless `pageNumber` is false)
    // on line 1 in the gothic font, then `heading` lines in the mincho font
    // (their answers are not looked at). Answers "OK" or "BR".
    std::string pageStart(std::string_view title, const std::vector<std::string>& heading, bool pageNumber = true);
    // Line 1 of a page: the title text, "YYYY年MM月DD日 HH:MM:SS" of now, then
    // four blanks and "<n>頁" when `page` > 0.
    static std::string titleLine(std::string_view title, int page);

    void setFont(int fontNo);
    void setTextColor(std::uint32_t bgr);
    // The ruled-line switch: true prints box-drawing characters as text.
    void setBoxCharsAsText(bool on);

    // The wait window's step text (left) and count text (right), and its end;
    // nothing when the window is not shown.
    void waitStep(const std::string& text);
    void waitCount(const std::string& text);
    void hideWait();

    std::int64_t seq = 0;   // the module's running number
    int lineCounter = 999;  // the last line used on the page
    int pageCounter = 0;
    int linesPerPage = 0;

private:
    foundation::HandOverRec hand_;
    extraction::ClassNames names_;
    bool waitShown_;
};

// Variant Plain answers "" always; the others "NG" when nothing was printed.
using ReportModule = std::function<std::string(ReportRun&)>;

struct JobOutcome {
    std::string next;   // the program to start: slot 0 (trimmed)
    bool end = false;   // end without starting anything (slot 0 names no program of the suite)
    std::string answer; // the module's answer
    bool opened = false; // the page writer was opened
};

// The print job of a program whose start-up ran and whose databases are open:
// reads the hand-over record, checks the device, loads the print format, opens
// the page writer, runs the module, ends and closes the output. Windows stay
// loaded (see finishPrintProgram).
JobOutcome runPrintJob(const PrintProgram& program, const ReportModule& module);

// The whole program: start-up, databases, the job, close, unload, start of
// the caller. Never returns.
[[noreturn]] void runPrintProgram(const PrintProgram& program, const ReportModule& module);

// SP_PrnReportLine for modules that print through another writer (tests).
// The sort keys 1 to 14 of the customer reports: the customer master column
// each orders by. A key outside 1 to 14 is read as key 1 (member number).
std::string_view sortKeyColumn(int key);
int normalSortKey(std::string_view slot6);
// "ORDER BY <column> ASC|DESC, M1KaiBan ASC" for slot 6 and slot 7 ("1"
// ascending, anything else descending).
std::string customerOrderBy(std::string_view slot6, std::string_view slot7);

// The characters [from, from + count) of a UTF-8 text (characters, not bytes).
std::string chars(std::string_view text, std::size_t from, std::size_t count = std::string_view::npos);

} // namespace tmv::reports
