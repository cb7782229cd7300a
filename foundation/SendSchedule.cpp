/*
 * Keeps the scheduled mail sends as comma-separated lines of eleven fields: state, id, shop, date,
 * time, mail number, a 5, two range numbers, subject and note. Changes run as callbacks inside
 * updateSharedListFile, which get the lines and answer Write, Keep or Refuse; load reads the file
 * on its own. A new entry starts in state 2, dispatch moves it to 3, and the state functions can
 * move it on. Other terminals may change the same file, so callbacks look an entry up again by id
 * or state rather than rely on what a screen loaded.
 */
#include "foundation/SendSchedule.h"

#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/SharedListFile.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"

#include <algorithm>
#include <cstdio>

namespace tmv::foundation {
namespace fs = std::filesystem;

namespace {

// A field missing from a short line reads as empty, so callers need no length check of their own.
std::string field(const std::vector<std::string>& fields, std::size_t index) {
    return index < fields.size() ? fields[index] : std::string();
}

long numberOf(std::string_view text) {
    return static_cast<long>(numericValue(text));
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string twoDigitTime(long value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02ld", value);
    return buffer;
}

} // namespace

std::vector<std::string> scheduleFields(std::string_view line) {
    std::vector<std::string> fields = SP_SplitCsvLine(line);
    // The functions here read no field above index 10, so this cut does not touch what they use.
    if (fields.size() > 255)
        fields.resize(255);
    return fields;
}

long scheduleState(std::string_view line) {
    return numberOf(field(scheduleFields(line), 0));
}

long scheduleId(std::string_view line) {
    return numberOf(field(scheduleFields(line), 1));
}

// Copies fields 1 to 9 and replaces only the state in front and the note at the end: "2,7,..."
// with state "3" becomes "3,7,...". The result has eleven fields even if the line was shorter.
// Nothing is quoted here, so a comma inside a value would shift the fields behind it.
std::string scheduleLineWith(std::string_view line, std::string_view state, std::string_view note) {
    const std::vector<std::string> f = scheduleFields(line);
    std::string out(state);
    for (std::size_t i = 1; i <= 9; ++i)
        out += "," + field(f, i);
    out += "," + std::string(note);
    return out;
}

std::vector<std::string> selectByState(const std::vector<std::string>& lines, long state) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (scheduleState(line) == state)
            out.push_back(line);
    return out;
}

// Field 7 is the number of mails per batch and field 8 the minutes between batches: 50 and 10 give
// "50件づつ10分毎".
std::string scheduleRangeText(const std::vector<std::string>& f) {
    return "5:未送信のものを" + field(f, 7) + "件づつ" + field(f, 8) + "分毎に自動送信";
}

namespace {

// A list row without its status note: what names the entry.
std::string rowHead(const std::vector<std::string>& f) {
    // idOfListRow reads the id back from the first five characters of the row, so this column must
    // stay first and five wide.
    return SP_FormatRight(numberOf(field(f, 1)), "#####") + " " + field(f, 2) + "   " + field(f, 3) + " " +
           field(f, 4) + "  " + field(f, 5) + "/" + scheduleRangeText(f) + "/" + field(f, 9) + "  ";
}

} // namespace

std::vector<std::string> scheduleListRows(const std::vector<std::string>& lines, long state, bool header) {
    std::vector<std::string> rows;
    if (header)
        rows.emplace_back(kScheduleListHeader);
    for (const auto& line : lines) {
        const std::vector<std::string> f = scheduleFields(line);
        if (numberOf(field(f, 0)) != state)
            continue;
        // Columns under the header: id, shop, date and time, then mail number,
        // range and subject, and the status note after a gap.
        rows.push_back(rowHead(f) + field(f, 10));
    }
    return rows;
}

// The head holds neither state nor note, so a row still matches after those changed, but not when
// the same id now belongs to an entry with another date or mail number.
bool scheduleRowShows(std::string_view row, std::string_view line) {
    return row.starts_with(rowHead(scheduleFields(line)));
}

long idOfListRow(std::string_view row) {
    // Anything but digits in the first five characters, or only blanks there, gives 0. No added
    // entry has that id, since add counts from 1.
    const std::string head = SP_TrimBlanks(row.substr(0, std::min<std::size_t>(5, row.size())));
    if (head.empty() || head.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return numberOf(head);
}

// The full-width forms look alike but neither separate nor quote a CSV field, so the subject stays
// one field when the line is split again.
std::string scheduleSafeSubject(std::string_view subject) {
    return replaceAll(replaceAll(std::string(subject), ",", "，"), "\"", "＂");
}

std::string dueRequestedLine(const std::vector<std::string>& lines, std::time_t now,
                             const std::function<bool(const std::string& line)>& passOver) {
    // Date and time are joined as zero-padded text of fixed width, so comparing the strings
    // compares the times: a key ending in 09:30 sorts before 10:00 of the same day.
    const std::string present = clockText(now, "%Y/%m/%d%H:%M");
    std::string best, chosen;
    for (const auto& line : lines) {
        const std::vector<std::string> f = scheduleFields(line);
        if (numberOf(field(f, 0)) != 2)
            continue;
        const std::string key = field(f, 3) + field(f, 4);
        if (key > present)
            continue;
        if (passOver && passOver(line))
            continue;
        // The earliest due entry wins, and among equal times the later line, because of <=. With
        // 09:00, 08:30 and 08:30 in this order the third is chosen. The test for an empty choice
        // lets the first due entry in while `best` is still empty.
        if (chosen.empty() || key <= best) {
            best = key;
            chosen = line;
        }
    }
    return chosen;
}

SendSchedule::SendSchedule(fs::path file, std::function<std::time_t()> now)
    : file_(std::move(file)), now_(std::move(now)) {}

std::time_t SendSchedule::now() const {
    return now_ ? now_() : clockNow();
}

std::string SendSchedule::note(std::string_view text) const {
    return std::string(text) + clockText(now(), "%Y/%m/%d %H:%M");
}

ScheduleTable SendSchedule::load() const {
    ScheduleTable table;
    std::error_code ec;
    // A file that does not exist yet counts as an empty table and not as an error. When the lookup
    // itself fails, the read below decides.
    if (!fs::exists(file_, ec) && !ec) {
        table.ok = true;
        return table;
    }
    const std::optional<std::string> bytes = records::readWholeFile(file_);
    if (!bytes) {
        table.error = "送信予定ファイルが読めません\n" + file_.string();
        return table;
    }
    // A decoding failure is reported as a damaged file, and the lines are cleared so that no
    // partly decoded list is handed out.
    try {
        table.lines = decodeListLines(*bytes);
    } catch (const std::exception&) {
        table.lines.clear();
        table.error = "送信予定ファイルが壊れています\n" + file_.string();
        return table;
    }
    // The cut comes before maxId is worked out, so maxId covers only the lines kept. add does not
    // use it and counts over the lines its own callback receives.
    if (table.lines.size() > kScheduleTableLimit)
        table.lines.resize(kScheduleTableLimit);
    for (const auto& line : table.lines)
        table.maxId = std::max(table.maxId, scheduleId(line));
    table.ok = true;
    return table;
}

namespace {

ScheduleChange run(const fs::path& file, const ListChanger& change) {
    const ListUpdate update = updateSharedListFile(file, change);
    ScheduleChange result;
    result.ok = update.ok;
    result.changed = update.written;
    if (!update.ok)
        result.message = update.reason;
    return result;
}

} // namespace

// The input is checked before the file is touched, and each of these refusals names the field to
// return to. Clashes with existing entries are looked for inside the callback, so the duplicate
// test and the new id rest on the same lines the entry is appended to.
ScheduleAddResult SendSchedule::add(const ScheduleAddRequest& r) const {
    ScheduleAddResult out;
    auto refuse = [&](std::string text, AddFocus focus) {
        out.message = std::move(text);
        out.focus = focus;
        return out;
    };
    // Today as a number YYYYMMDD, the same form as dateNumber, so a plain comparison finds past
    // dates; today itself is accepted.
    const long today = numberOf(clockText(now(), "%Y%m%d"));
    if (r.dateNumber == 0)
        return refuse("年月日を指定してください", AddFocus::Date);
    if (r.dateNumber < today)
        return refuse("本日以降をを指定してください", AddFocus::Date);
    if (SP_TrimBlanks(r.hour).empty())
        return refuse("指定してください", AddFocus::Hour);
    const long hour = numberOf(r.hour);
    // Hours 8 to 21 pass, so 21:59 is the latest time that can be set.
    if (hour > 21 || hour < 8)
        return refuse("8～22時で指定してください\r22～7時の間に送信したい場合は\rWebで送信をご使用ください",
                      AddFocus::Hour);
    if (SP_TrimBlanks(r.minute).empty())
        return refuse("指定してください", AddFocus::Minute);
    const long minute = numberOf(r.minute);
    if (minute > 59 || minute < 0)
        return refuse("0～59分で指定してください", AddFocus::Minute);

    const std::string date = std::to_string(r.dateNumber);
    // The slices need eight digits; the comparison with today has already turned away shorter
    // numbers.
    const std::string dateText = date.substr(0, 4) + "/" + date.substr(4, 2) + "/" + date.substr(6, 2);
    const std::string subject = scheduleSafeSubject(r.subject);
    long newId = 0;
    const ScheduleChange change = run(file_, [&](std::vector<std::string>& lines, std::string& reason) {
        long maxId = 0;
        for (const auto& line : lines) {
            const std::vector<std::string> f = scheduleFields(line);
            // Taken before the mail number is compared, so entries for other mails count too: ids
            // 3 and 7 make the new one 8.
            maxId = std::max(maxId, numberOf(field(f, 1)));
            if (field(f, 5) != r.mailNo)
                continue;
            const long state = numberOf(field(f, 0));
            // Only states 1, 2 and 3 block a mail number; once its entries are in another state,
            // the same mail can be scheduled again.
            if (state == 3) {
                reason = "そのメール番号のデータは現在メール送信実行中です";
                return ListChange::Refuse;
            }
            if (state == 1 || state == 2) {
                reason = "そのメール番号のデータはすでに設定済みです";
                return ListChange::Refuse;
            }
        }
        newId = maxId + 1;
        lines.push_back("2," + std::to_string(newId) + "," +
                        r.shop.substr(0, std::min<std::size_t>(4, r.shop.size())) + "," + dateText + "," +
                        twoDigitTime(hour) + ":" + twoDigitTime(minute) + "," + r.mailNo + ",5," + r.n + "," +
                        r.m + "," + subject + "," + note("送信実行指定待ち "));
        return ListChange::Write;
    });
    if (!change.ok)
        return refuse(change.message, AddFocus::None);
    out.result = "OK";
    out.id = newId;
    return out;
}

// An empty shownRow skips the comparison with the list and goes by the id alone. The state is
// judged from the line in the file, so an entry dispatched since the list was shown is refused.
ScheduleChange SendSchedule::cancel(long id, std::string_view shownRow) const {
    return run(file_, [&](std::vector<std::string>& lines, std::string& reason) {
        auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return scheduleId(l) == id; });
        if (it == lines.end()) {
            reason = "その予定はすでにありません";
            return ListChange::Refuse;
        }
        // The number of an entry cancelled elsewhere is given to the next
        // entry added: only the entry the list showed is cancelled.
        if (!shownRow.empty() && !scheduleRowShows(shownRow, *it)) {
            reason = "その予定は他の端末で変更されています。一覧を確認してください";
            return ListChange::Refuse;
        }
        const long state = scheduleState(*it);
        if (state != 1 && state != 2) {
            reason = state == 3 ? "その予定は現在メール送信実行中のため解除できません"
                                : "その予定はすでに実行済みのため解除できません";
            return ListChange::Refuse;
        }
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const std::string& l) { return scheduleId(l) == id; }),
                    lines.end());
        return ListChange::Write;
    });
}

namespace {

// Two lines are the same entry when fields 2 to 10 agree (number, shop, date,
// time, mail, range and subject); the state and the note may differ.
bool sameEntry(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 1; i <= 9; ++i)
        if (field(a, i) != field(b, i))
            return false;
    return true;
}

std::string entryText(const std::vector<std::string>& f) {
    return "番号 " + std::to_string(numberOf(field(f, 1))) + "　メール番号 " + field(f, 5) + "　" + field(f, 3) + " " +
           field(f, 4);
}

} // namespace

// Works in two passes: the first compares each row as loaded with the file and collects the
// writes, the second carries them out. One edited entry that was removed or replaced elsewhere
// refuses the whole set, so no part of it is applied. The two notes are stamped once, before the
// callback, and all rows share that time.
ScheduleChange SendSchedule::apply(const std::vector<ScheduleApplyRow>& rows) const {
    const std::string requested = note("送信リクエスト中 "), set = note("送信実行待ち解除 ");
    return run(file_, [&](std::vector<std::string>& lines, std::string& reason) {
        // The pointers into `lines` stay valid because no line is added or removed before they are
        // used.
        std::vector<std::pair<std::string*, std::string>> writes;
        std::string changed;
        for (const ScheduleApplyRow& row : rows) {
            const std::vector<std::string> loaded = scheduleFields(row.loaded);
            const long id = numberOf(field(loaded, 1));
            const long loadedState = numberOf(field(loaded, 0));
            if (id <= 0)
                continue;
            // A row the user left alone, for example loaded as 2 and still 2, is skipped without
            // complaint when its entry has gone or been replaced.
            const bool edited = numberOf(row.state) != loadedState;
            auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return scheduleId(l) == id; });
            if (it == lines.end()) {
                if (edited)
                    changed += "\r" + entryText(loaded) + "：取り消されています";
                continue;
            }
            const std::vector<std::string> current = scheduleFields(*it);
            if (!sameEntry(loaded, current)) {
                if (edited)
                    changed += "\r" + entryText(loaded) + "：" + entryText(current) + " に変わっています";
                continue;
            }
            // Another writer's state stands: the same tick given elsewhere,
            // a change of an entry the user left, the programs' dispatch and
            // finish (an entry unticked too late is told by the screen).
            if (numberOf(field(current, 0)) == loadedState)
                writes.emplace_back(&*it, row.state);
        }
        if (!changed.empty()) {
            reason = "次の予定は、画面を開いた後に他の端末で変更されています。" + changed +
                     "\r実行していません。画面を開き直して確認してください。";
            return ListChange::Refuse;
        }
        // Wanted state "2" gets the request note, any other state the release note. Unedited rows
        // whose state still matches the file were collected too, so their notes are renewed as
        // well.
        for (auto& [line, state] : writes)
            *line = scheduleLineWith(*line, state, state == "2" ? requested : set);
        return writes.empty() ? ListChange::Keep : ListChange::Write;
    });
}

// Only an entry in state 2 moves to 3. A second caller with the same id finds 3, keeps the file
// and gets `dispatched` false, though the result is no refusal. The flag is set before the file is
// written, so it counts only together with `ok`.
ScheduleChange SendSchedule::dispatch(long id, bool& dispatched) const {
    dispatched = false;
    const std::string text = note("実行投入");
    return run(file_, [&](std::vector<std::string>& lines, std::string&) {
        for (auto& line : lines) {
            if (scheduleId(line) != id)
                continue;
            if (scheduleState(line) != 2)
                return ListChange::Keep;
            line = scheduleLineWith(line, "3", text);
            dispatched = true;
            return ListChange::Write;
        }
        return ListChange::Keep;
    });
}

// An onlyFrom of 0 accepts whatever state the entry has; with another value, a different state
// leaves the line alone without a refusal. The note is stored as given, with no time added.
ScheduleChange SendSchedule::setStateById(long id, std::string_view state, std::string_view noteText,
                                          long onlyFrom) const {
    return run(file_, [&](std::vector<std::string>& lines, std::string&) {
        for (auto& line : lines)
            if (scheduleId(line) == id) {
                if (onlyFrom != 0 && scheduleState(line) != onlyFrom)
                    return ListChange::Keep;
                line = scheduleLineWith(line, state, noteText);
                return ListChange::Write;
            }
        return ListChange::Keep;
    });
}

// Changes just the first line found in state `from` and carries its old note over from field 10.
// When no line matches, the file is kept.
ScheduleChange SendSchedule::changeFirstState(long from, long to) const {
    return run(file_, [&](std::vector<std::string>& lines, std::string&) {
        for (auto& line : lines)
            if (scheduleState(line) == from) {
                const std::vector<std::string> f = scheduleFields(line);
                line = scheduleLineWith(line, std::to_string(to), field(f, 10));
                return ListChange::Write;
            }
        return ListChange::Keep;
    });
}

// The id picks the line and `from` guards it: an entry that has meanwhile moved to another state
// stays as it is. The old note is kept here too.
ScheduleChange SendSchedule::changeStateOf(long id, long from, long to) const {
    return run(file_, [&](std::vector<std::string>& lines, std::string&) {
        for (auto& line : lines)
            if (scheduleId(line) == id) {
                if (scheduleState(line) != from)
                    return ListChange::Keep;
                line = scheduleLineWith(line, std::to_string(to), field(scheduleFields(line), 10));
                return ListChange::Write;
            }
        return ListChange::Keep;
    });
}

// The cut-off is today's month and day in the year before, built as text. On 02/29 that can be a
// day the calendar lacks, but it still works as a bound because dates are compared as strings.
ScheduleChange SendSchedule::purgeOld() const {
    const std::string today = clockText(now(), "%Y/%m/%d");
    char year[24]; // room for any long: never cut
    std::snprintf(year, sizeof year, "%04ld", numberOf(today.substr(0, 4)) - 1);
    const std::string cutOff = std::string(year) + today.substr(4);
    return run(file_, [&](std::vector<std::string>& lines, std::string&) {
        const auto old = std::remove_if(lines.begin(), lines.end(), [&](const std::string& line) {
            // The cut-off day itself goes too, whatever the entry's state. A line without a date
            // has an empty field, which sorts before the cut-off, and is removed as well.
            return field(scheduleFields(line), 3) <= cutOff;
        });
        // With nothing old enough the callback asks for no write.
        if (old == lines.end())
            return ListChange::Keep;
        lines.erase(old, lines.end());
        return ListChange::Write;
    });
}

} // namespace tmv::foundation
