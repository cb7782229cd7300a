// The DM address print's targets and its address data file TMVD020.CSV, and
// the recording of what went to a printer.
//
// Targets: the members of a DM number's key file that are still in the
// customer master, in member-number order, narrowed by the range option
// ("1" all, "2" the unprinted, "3" the first N unprinted, "4" positions first
// to last). The option is part of one query (the printed test an EXISTS on
// the DM history, the count and the positions its LIMIT and OFFSET), so a
// build reads only the lines it writes.
//
// Data file: one CP932 line per target ending CR LF; every field followed by
// a comma; the first line carries the sender after the seven customer fields.
// Control characters of every value are blanked (foundation::SP_LineSafe),
// so a line break in a name or address never forges a line. A field that
// holds a comma or a double quote is quoted (quotes doubled), so an address
// with a comma stays one field; every other line is byte for byte what an
// unquoted writer would give. Read back record by record (a line break
// inside quotes, as a file of an older writer may hold, continues the record
// and is blanked) with the foundation's CSV splitter.
//
// Write-back: printed pages are recorded per printer document. A document
// that the printer accepted is committed in one BEGIN IMMEDIATE transaction:
// history rows are added with INSERT ... ON CONFLICT DO NOTHING and only the
// rows really added raise the customer's and the DM number's counters
// (COALESCE(x, 0) + 1), so two PCs printing the same customers never count
// twice and a Null counter starts at 0. A document that was refused or broken
// off records nothing.
#pragma once

#include "platform/db/Database.h"
#include "print/framework/KeisEngine.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::dm {

inline constexpr std::string_view kDmAddrDataFile = "TMVD020.CSV";

struct DmTargetRange {
    std::string option = "1"; // "1" to "4"
    std::int64_t count = 0;   // N of option "3"
    std::int64_t first = 0, last = 0; // positions of option "4"
};

// The decision for the target at `position` (1-based) when `written` lines
// are already in the file: "OK" write it, "NG" skip it, "OV" stop reading.
std::string SP_DmPrintTargetFilter(const DmTargetRange& range, bool printed, std::int64_t position,
                                   std::int64_t written);

struct DmBuildResult {
    std::string result = "OK"; // "NG": the shop is not in the shop master; "ST": stopped at a
                               // customer the file cannot hold (no file written either way)
    std::int64_t linesWritten = 0;
    std::int64_t leftOut = 0; // customers left out because the file cannot hold their lines
};

// A customer whose line holds a character the file (CP932) cannot hold.
struct DmUnprintable {
    std::string member, name;
    std::string character; // the first such character
};
// The question for such a customer: true goes on without the customer,
// false stops the build.
using DmUnprintableChoice = std::function<bool(const DmUnprintable&)>;
// The message that names the customer and asks.
std::string dmUnprintableQuestion(const DmUnprintable& customer);

// Fills the key table WorkTMVD020_1 of the work database (master attached)
// from the key file block by block, selects the members still in the
// customer master (a member gone from the master drops out) in one query and
// writes the data file `dataFile` anew a block of lines at a time (through a
// temporary file and a rename), so memory stays flat whatever the number of
// targets. Values are trimmed of trailing blanks after their control
// characters are blanked. A customer whose line CP932 cannot hold is put to
// `unprintable` (without one the build stops at that customer). Throws
// db::DbError, the key file's errors (extraction::ExtractError, also for a
// member number that stands twice), or std::runtime_error when the file
// cannot be written.
DmBuildResult SP_BuildDmPrintTargets(db::Database& work, const std::filesystem::path& keyFile,
                                     std::string_view dmNo, std::string_view shopCode,
                                     const DmTargetRange& range, const std::filesystem::path& dataFile,
                                     const DmUnprintableChoice& unprintable = {});

// One line of the data file as the dialog reads it.
struct DmAddrLine {
    std::string zip, add1, add2, add3, name, honorific, member;
    // Only on the first line of a file.
    std::string senderZip, senderAdd1, senderAdd2, senderAdd3, senderName;
};

// The line as written (without CR LF), UTF-8.
std::string formatDmAddrLine(const DmAddrLine& line, bool withSender);
DmAddrLine parseDmAddrLine(std::string_view utf8Line);

// The lines of a data file (all of them; no limit), or lines a caller holds
// in memory (`lines`). A file's lines are not kept: only where each begins
// (8 bytes a line), and a line is read and parsed when it is asked for, so
// the memory stays small however many targets a pass prints. A missing file
// gives `found` false.
class DmAddrData {
public:
    bool found = false;
    std::vector<DmAddrLine> lines; // held in memory; used when no file is read

    std::size_t size() const { return file_.empty() ? lines.size() : offsets_.size(); }
    bool empty() const { return size() == 0; }
    // Line i (0-based, below size()). Throws std::runtime_error when the file
    // can no longer be read.
    DmAddrLine line(std::size_t i) const;

private:
    friend DmAddrData SP_ReadDmAddrData(const std::filesystem::path& dataFile);
    std::filesystem::path file_;
    std::vector<std::uint64_t> offsets_;
    DmAddrLine first_; // line 0 of the file: it carries the sender
    // The open file, shared by copies, and where its stream stands (the byte
    // after the last line read; kNowhere when that is not known).
    static constexpr std::uint64_t kNowhere = ~std::uint64_t{0};
    struct Reader {
        std::ifstream in;
        std::uint64_t at = kNowhere;
    };
    std::shared_ptr<Reader> reader_;
};
DmAddrData SP_ReadDmAddrData(const std::filesystem::path& dataFile);

// ---- write-back ------------------------------------------------------------

// "YYYYMMDD" and "HHMMSS" of now; tests replace it.
struct DmClock {
    std::function<std::string()> ymd, hms;
    static DmClock system();
};

// Records the members of one accepted printer document for a DM number in
// one BEGIN IMMEDIATE transaction. Answers the number of history rows added.
// Throws db::DbError (the transaction is rolled back, nothing recorded).
std::int64_t SP_RecordDmPrintedBatch(db::Database& master, std::string_view dmNo,
                                     const std::vector<std::string>& members, const DmClock& clock);
// The same for members handed over one by one: `next` puts the next member
// into its argument and answers false after the last one.
std::int64_t SP_RecordDmPrintedBatch(db::Database& master, std::string_view dmNo,
                                     const std::function<bool(std::string&)>& next, const DmClock& clock);

// The DM number's stamp after a printer pass: date, time and the number of
// addresses of the pass. Nothing when peopleCount is 0 or the number is gone.
void SP_StampDmPrintRun(db::Database& master, std::string_view dmNo, std::int64_t peopleCount,
                        const DmClock& clock);

// The journal of a print file: the members of a PDF document that is about
// to appear under its name, kept until they are recorded. Written before the
// file is put in place and removed once the members are recorded, so a
// process killed between the two leaves the journal, and the next run
// records the members of a file that is there (a file that never appeared
// records nothing). Recording twice adds nothing (one row per DM number and
// customer). CP932 lines: the file's path, the DM number, one member a line.
// The journal is written through a temporary file and a rename but not
// synced (two disk syncs a document saved): a process killed at any point
// leaves it whole or not at all. Only a power cut can lose it, and then the
// members of the one file that appeared but was not yet committed are
// printed again by the next run; none is ever recorded without its file.
inline constexpr std::string_view kDmPrintJournalFile = "TMVD020.JNL";

// Records what a left-over journal names when its file is there, then
// removes the journal. Answers the history rows added. Throws db::DbError
// (the journal stays for the next run).
std::int64_t SP_RecoverDmPrintJournal(db::Database& master, const std::filesystem::path& journal,
                                      const DmClock& clock);

// The print host of a run: collects the members of every page of the current
// printer document and records them when the document ends accepted (right
// after it is accepted, before the next page begins). A failed record is
// reported through `onError` (the caller shows it) and nothing of that
// document counts as printed. With a journal, a PDF document's members are
// written to it before the file appears (documentWritten). The members wait
// in an unnamed temporary file, not in memory: a PDF file of a million cards
// is one document.
class DmPrintRecorder : public print::PrintHost {
public:
    DmPrintRecorder(db::Database& master, std::string dmNo, DmClock clock = DmClock::system(),
                    std::filesystem::path journal = {});
    ~DmPrintRecorder() override;
    DmPrintRecorder(const DmPrintRecorder&) = delete;
    DmPrintRecorder& operator=(const DmPrintRecorder&) = delete;
    void pagePrinted(const print::PageKeys& keys) override;
    bool documentWritten(const std::filesystem::path& file) override;
    void documentEnded(bool accepted) override;

    // Documents accepted and recorded since the start (or the last reset).
    std::int64_t acceptedDocuments() const { return accepted_; }
    std::int64_t failedDocuments() const { return failed_; }
    std::int64_t rowsAdded() const { return rowsAdded_; }
    void resetCounts() { accepted_ = failed_ = rowsAdded_ = 0; }
    std::function<void(const std::string&)> onError;

private:
    db::Database& master_;
    std::string dmNo_;
    DmClock clock_;
    // The members of the open document, CP932 lines ending in CR LF as the
    // journal holds them; none is open while pendingCount_ is 0.
    std::FILE* pending_ = nullptr;
    std::int64_t pendingCount_ = 0;
    std::filesystem::path journal_;
    bool journalWritten_ = false;
    bool journalStuck_ = false; // a journal whose members could not be recorded yet
    std::int64_t accepted_ = 0, failed_ = 0, rowsAdded_ = 0;
};

} // namespace tmv::dm
