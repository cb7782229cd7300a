// The send schedule DATA/MJIKANSOU.SYS of the system folder: the timed sends
// of the shop, shared by the sending program, the send-schedule manager, the
// scheduler and the main menu, possibly on several PCs.
//
// CP932 text, CR LF, one line per entry, no header, 11 comma-separated fields
// without quoting:
//   state ("1" set, "2" requested, "3" dispatched, "4" finished), entry id
//   (from 1, no leading zeros), shop code (4), date "YYYY/MM/DD", time "HH:MM",
//   mail number (as typed), range type "5", N, M, subject, note (a status text
//   followed by "YYYY/MM/DD HH:MM").
// State and id compare by numeric value, mail number, date and time as text.
//
// Every change runs under an exclusive flock on "MJIKANSOU.SYS.lock" and
// applies to the file read again inside the lock; it is written through a
// temporary file and a rename (foundation/SharedListFile.h). So a change of
// one program is never lost by another's rewrite, an id is never given twice,
// and an entry is dispatched only while it is still requested. A file that
// cannot be read (other than a missing one) is never rewritten: every
// operation then fails with a Japanese reason. Lines are kept as read; a
// rewrite rebuilds only the lines it changes.
//
// A subject holding a comma or a double quote would shift the fields of its
// line, so the add stores those two characters in their full-width forms.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tmv::foundation {

inline constexpr std::size_t kScheduleTableLimit = 30000;
inline constexpr const char* kScheduleListHeader = "      店番   指定日時          メール番号/範囲/メール見出し";

// Fields of a line (at most 255).
std::vector<std::string> scheduleFields(std::string_view line);
// Numeric values of fields 1 and 2 (0 when there is none).
long scheduleState(std::string_view line);
long scheduleId(std::string_view line);
// The line with a new state and note, fields 2 to 10 kept, 11 fields joined.
std::string scheduleLineWith(std::string_view line, std::string_view state, std::string_view note);
// SP_SchedSelectByState.
std::vector<std::string> selectByState(const std::vector<std::string>& lines, long state);
// The range as the lists show it: "5:未送信のものを<N>件づつ<M>分毎に自動送信".
std::string scheduleRangeText(const std::vector<std::string>& fields);
// The rows of SP_SchedFillList for one state, in columns under the header
// (with the header row first when `header` is true).
std::vector<std::string> scheduleListRows(const std::vector<std::string>& lines, long state, bool header);
// The id in the first 5 characters of a list row; 0 for the header or none.
long idOfListRow(std::string_view row);
// True when the list row (scheduleListRows) shows the entry of `line`: the
// same number, shop, time, mail, range and subject, whatever its status note.
bool scheduleRowShows(std::string_view row, std::string_view line);
// The subject as the add stores it: "," and "\"" in full-width form.
std::string scheduleSafeSubject(std::string_view subject);

// The requested line due at `now` (key date+time <= now's, the smallest key;
// among equal keys the one later in the file); "" when none. Lines for which
// `passOver` answers true (a mail being sent elsewhere) are not chosen.
std::string dueRequestedLine(const std::vector<std::string>& lines, std::time_t now,
                             const std::function<bool(const std::string& line)>& passOver = {});

struct ScheduleTable {
    bool ok = false;                // read (or missing)
    std::vector<std::string> lines; // as read, at most 30000
    long maxId = 0;
    std::string error; // Japanese, when !ok
};

struct ScheduleChange {
    bool ok = false;      // done, or nothing to do
    bool changed = false; // the file was rewritten
    std::string message;  // Japanese, for the user, when !ok
};

// One entry of the manager's list for its F12: the line as the list loaded
// it and the state ("1" set, "2" requested) its tick now asks for.
struct ScheduleApplyRow {
    std::string loaded;
    std::string state;
};

// What the schedule screen asks to add.
struct ScheduleAddRequest {
    long dateNumber = 0; // YYYYMMDD, 0 when empty
    std::string hour, minute;
    std::string shop; // the first 4 characters of the shop item
    std::string mailNo, n, m;
    std::string subject; // trimmed, "未登録" when the mail has no row
};
enum class AddFocus { None, Date, Hour, Minute };
struct ScheduleAddResult {
    std::string result = "NG"; // "OK" / "NG"
    std::string message;       // for the critical-icon box when "NG"
    AddFocus focus = AddFocus::None;
    long id = 0;
};

class SendSchedule {
public:
    // `now` gives the clock (default: foundation/Clock).
    explicit SendSchedule(std::filesystem::path file, std::function<std::time_t()> now = {});

    const std::filesystem::path& file() const { return file_; }

    // SP_SchedLoad: a missing file is an empty schedule; any other failure
    // answers ok = false and no lines.
    ScheduleTable load() const;

    // SP_SchedAddEntry's checks and append (new entry requested, id = largest
    // + 1 of the file as it is inside the lock).
    ScheduleAddResult add(const ScheduleAddRequest& request) const;
    // Removes the entry, only while it is set or requested and, with
    // `shownRow` (its row as a list showed it), only while it is still that
    // entry (numbers are given again after a cancellation).
    ScheduleChange cancel(long id, std::string_view shownRow = {}) const;
    // The manager's F12: each entry as the list loaded it gets its state
    // ("1"/"2") with its note, only while the file's entry is still that one
    // in the loaded state. An entry the user did not change and that changed
    // meanwhile (another PC, the scheduler, the sender) is left as the file
    // has it; one the user changed and that was cancelled, replaced by a new
    // entry of the same number or changed elsewhere refuses the whole apply,
    // the message naming it. An entry whose state another writer changed
    // (the same tick elsewhere, the programs' dispatch or finish) is left so.
    ScheduleChange apply(const std::vector<ScheduleApplyRow>& rows) const;
    // The scheduler's dispatch: the entry to "3" with "実行投入" only while it
    // is still "2"; `dispatched` tells whether it was.
    ScheduleChange dispatch(long id, bool& dispatched) const;
    // SP_SchedSetStateById (load, set, save under one lock). No such id, or
    // `onlyFrom` given (not 0) and the entry is in another state: nothing
    // changes.
    ScheduleChange setStateById(long id, std::string_view state, std::string_view noteText, long onlyFrom = 0) const;
    // SP_SchedChangeState on the file: the first line in state `from` gets
    // state `to` (note kept).
    ScheduleChange changeFirstState(long from, long to) const;
    // The entry back from state `from` to `to` (note kept), only while it is
    // still in `from`.
    ScheduleChange changeStateOf(long id, long from, long to) const;
    // SP_SchedPurgeOld: removes the entries dated one year ago or earlier.
    ScheduleChange purgeOld() const;

    // The note text followed by the clock's "YYYY/MM/DD HH:MM".
    std::string note(std::string_view text) const;

private:
    std::time_t now() const;
    std::filesystem::path file_;
    std::function<std::time_t()> now_;
};

} // namespace tmv::foundation
