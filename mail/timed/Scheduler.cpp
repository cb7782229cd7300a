/*
 * Decides, one call at a time, what the send chain does next. A step first closes the send that
 * ended, using the chain status and the entry number kept in the local folder, and then reloads
 * the schedule and takes the due entry. Entry states carry the flow: 2 is requested, 3 is
 * dispatched, 4 is done, and a failure after a dispatch puts 3 back to 2. The step starts no
 * program itself; its StepResult tells the caller to wait, show a message, end or start the
 * sender.
 */
#include "mail/timed/Scheduler.h"

#include "foundation/Clock.h"
#include "foundation/HandOver.h"
#include "mail/send/SendLock.h"
#include "mail/send/SendLog.h"
#include "mail/timed/TimedChain.h"
#include "platform/records/FileOps.h"

#include <array>
#include <cstdlib>

namespace tmv::mail {
namespace {

// A row with fewer columns yields empty text instead of a read past its end, so callers may ask
// for any column without checking the length.
std::string field(const std::vector<std::string>& f, std::size_t i) {
    return i < f.size() ? f[i] : std::string();
}

std::string endReasonText(const std::string& status) {
    if (status == "NRN")
        return "中断で強制終了";
    if (status == "GAM")
        return "自動送信の画面からの強制終了";
    if (status == "DNS")
        return "送信データが１件もない";
    if (status == "END")
        return "正常終了";
    // Reached by LER and by any other end status without a text of its own.
    return "回線接続エラー";
}

// The grace of another PC's dispatched entry (test builds may shorten it,
// so a road test need not wait a minute).
std::chrono::seconds deadSenderGrace() {
#if TMV_TEST_HOOKS
    if (const char* text = std::getenv("TMV_TEST_DEAD_SENDER_GRACE_S"); text && *text)
        return std::chrono::seconds(std::atoi(text));
#endif
    return kDeadSenderGrace;
}

} // namespace

SchedulerCore::SchedulerCore(SchedulerContext context)
    : ctx_(std::move(context)), state_(ctx_.localDir), schedule_(ctx_.scheduleFile, ctx_.now) {
    if (!ctx_.now)
        ctx_.now = [] { return foundation::clockNow(); };
    if (!ctx_.wait)
        ctx_.wait = [](int ms) { foundation::clockSleep(ms); };
    if (!ctx_.monotonic)
        ctx_.monotonic = [] { return std::chrono::steady_clock::now(); };
}

// False only when the log cannot be opened; error then holds the reason followed by the advice to
// start again from the menu, ready to be shown.
bool SchedulerCore::logBlock(const std::string& mail, const std::string& condition, const std::string& sender,
                             std::string& error) {
    MailSendLog log(ctx_.elogDir, ctx_.now);
    if (!log.open(&error)) {
        error += " \rログファイルが作成できません\rメニューからやり直してください";
        return false;
    }
    std::string writeError;
    log.writeHeader(mail, condition, sender, &writeError);
    log.closeMerge();
    return true;
}

bool SchedulerCore::waitForDispatchedSenders() {
    if (ctx_.eldtDir.empty())
        return false;
    const foundation::ScheduleTable table = schedule_.load();
    if (!table.ok)
        return false;
    // Only the entry recorded in the local folder gets the short start grace; the other entries in
    // state 3 get the longer one.
    const long own = readDispatchedId(ctx_.localDir);
    const auto now = ctx_.monotonic();
    bool ownStarting = false;
    // Built afresh on each call and swapped in at the end, so an entry that has been claimed,
    // closed or removed loses its old start time and is counted from zero if it turns up unclaimed
    // again.
    std::map<long, std::chrono::steady_clock::time_point> seen;
    for (const std::string& line : table.lines) {
        const std::vector<std::string> f = foundation::scheduleFields(line);
        if (f.empty() || f[0] != "3")
            continue;
        const long id = foundation::scheduleId(line);
        // Held (a sender at work on some PC) or not to be known now: alive.
        if (probeMailClaim(ctx_.eldtDir, field(f, 5)).state != MailClaimProbe::State::Free)
            continue;
        const auto since = unclaimedSince_.count(id) ? unclaimedSince_[id] : now;
        seen[id] = since;
        // With the 60-second grace, an entry first seen unclaimed at 100 s is left alone at 159 s
        // and requested again at 160 s. Had its mail been claimed at 130 s, the count would begin
        // anew after that.
        if (now - since < (id == own ? std::chrono::seconds(kSenderStartGrace) : deadSenderGrace())) {
            ownStarting = ownStarting || id == own;
            continue;
        }
        // Its sender died (or its PC stopped) in the middle of the send: the
        // entry is requested again, and sent on from where the history stands.
        schedule_.changeStateOf(id, 3, 2);
        // Forgotten at once, so that a later dispatch of the same entry gets a full grace.
        seen.erase(id);
    }
    unclaimedSince_ = std::move(seen);
    return ownStarting;
}

bool SchedulerCore::mailBusyElsewhere(const std::string& line) {
    if (ctx_.eldtDir.empty())
        return false;
    const std::vector<std::string> f = foundation::scheduleFields(line);
    const MailClaimProbe probe = probeMailClaim(ctx_.eldtDir, field(f, 5));
    // Only a claim known to be held blocks the mail. When the state cannot be told, the entry
    // counts as not busy here, whereas waitForDispatchedSenders takes the same answer as alive.
    if (probe.state != MailClaimProbe::State::Held)
        return false;
    // Told once in the entry's note (the schedule screen lists it).
    if (field(f, 10).rfind(std::string(kBusyMailNote), 0) != 0) {
        // rfind from position 0 is a starts-with test. Without it the schedule would be rewritten
        // at each step for as long as the other send lasts. The state stays 2; only the note
        // changes.
        const std::string who = probe.pc.empty() ? std::string("他のＰＣ") : "ＰＣ「" + probe.pc + "」";
        schedule_.setStateById(foundation::scheduleId(line), "2",
                               schedule_.note(std::string(kBusyMailNote) + who + " "), 2);
    }
    return true;
}

StepResult SchedulerCore::step() {
    StepResult result;
    // A stale mark that has been cleared does not end the step; the chain status is then handled
    // in the same call.
    if (state_.SP_AutoSendIsRunning() == 1 && !foundation::clearStaleRunMark(ctx_.localDir))
        return result; // a sender is at work
    const std::string s = state_.SP_ChainStatusGet();
    // Run only under MTI. With an end status still to be handled, the entry in state 3 must be
    // closed below by its real result and not be requested again as abandoned.
    if (s == "MTI" && waitForDispatchedSenders())
        return result; // its sender is still starting
    std::string error;
    // Logged before any state is touched: if the log cannot be opened, chain status and entry are
    // still as the sender left them.
    if (s == "NRN" || foundation::isSenderEndStatus(s)) {
        if (!logBlock("指定時刻送信の終了", "", endReasonText(s), error))
            return {StepAction::Message, error, 0};
    }
    std::string newStatus, newState, noteText;
    if (s == "NRN")
        return {StepAction::End, "", 0};
    if (s == "GAM") {
        newStatus = "NRN";
        newState = "2";
        noteText = "画面からの強制中断 ";
    } else if (s == "DNS") {
        newStatus = "MTI";
        newState = "4";
        noteText = "データが１件もなかった";
    } else if (s == "END") {
        newStatus = "MTI";
        newState = "4";
        noteText = "送信完了";
    } else if (s == "LER") {
        newState = "2";
        // Values 1 to 10 wait and try again; 11 stops the chain. The entry goes back to 2 in both
        // cases, so it is not lost when the chain stops.
        const long n = state_.SP_RetryCountIncrement();
        if (n > 10) {
            newStatus = "NRN";
            noteText = "回線エラーで全処理中断(10回再試行後) ";
        } else {
            // During this wait the chain status is still LER and the entry still 3; both are
            // changed only afterwards.
            ctx_.wait(60000);
            newStatus = "MTI";
            noteText = "回線エラーで再試行待ち ";
        }
    } else if (s != "MTI") {
        return {StepAction::Message, "NRN ? " + s + " TMVL040", 0};
    }
    // The count covers line errors in a row, so an end of another kind starts it from zero.
    if (s == "GAM" || s == "DNS" || s == "END")
        state_.SP_RetryCountReset();
    if (!newStatus.empty())
        state_.SP_ChainStatusSet(newStatus);
    if (!newState.empty()) {
        // Only the dispatched entry is closed: one that a forced end or the
        // recovery has put back meanwhile stays as it is.
        const long id = readDispatchedId(ctx_.localDir);
        const foundation::ScheduleChange change =
            schedule_.setStateById(id, newState, schedule_.note(noteText), 3);
        if (!change.ok)
            return {StepAction::Message, change.message, 0};
    }
    if (newStatus == "NRN")
        return {StepAction::End, "", 0};

    // Loaded after the closing above, so an entry just put back to 2 by a line error can be picked
    // again in this same step.
    const foundation::ScheduleTable table = schedule_.load();
    if (!table.ok)
        return {StepAction::Message, table.error, 0};
    if (foundation::selectByState(table.lines, 2).empty()) {
        // A send of some PC still under way: its entry is requested again
        // here should its sender die, so the chain keeps waiting for it.
        if (!ctx_.eldtDir.empty() && !foundation::selectByState(table.lines, 3).empty())
            return result;
        state_.SP_ChainStatusSet("NRN");
        return {StepAction::End, "", 0};
    }
    // The callback is asked about an entry's mail and makes the search pass over a busy one, so
    // one blocked mail does not hold up the others.
    const std::string due = foundation::dueRequestedLine(
        table.lines, ctx_.now(), [this](const std::string& line) { return mailBusyElsewhere(line); });
    if (due.empty())
        return result;
    const std::vector<std::string> f = foundation::scheduleFields(due);
    const long id = foundation::scheduleId(due);
    bool dispatched = false;
    const foundation::ScheduleChange change = schedule_.dispatch(id, dispatched);
    if (!change.ok)
        return {StepAction::Message, change.message, 0};
    if (!dispatched)
        return result; // another scheduler took it, or it was changed meanwhile
    // Without this record the next step could not tell which entry to close, so the dispatch is
    // taken back.
    if (!writeDispatchedId(ctx_.localDir, id)) {
        schedule_.changeStateOf(id, 3, 2);
        return {StepAction::Message, "実行中の予定を記録できません\n" + (ctx_.localDir / std::string(kDispatchedIdName)).string(), 0};
    }
    // The job record for the sender (slot 17 is kept as it is).
    const std::filesystem::path handOver = ctx_.localDir / std::string(foundation::kHandOverName);
    foundation::HandOverRec record;
    // Read first because the record is written back whole: slots 0 to 16 are cleared, 18 to 24 are
    // set, and slot 17 keeps what was read.
    foundation::readHandOverFile(handOver, record.slot);
    for (std::size_t i = 0; i <= 16; ++i)
        record.slot[i].clear();
    record.slot[0] = "TMVM010";
    record.slot[1] = "SOU";
    record.slot[4] = field(f, 5);
    record.slot[5] = field(f, 5);
    record.slot[11] = "5";
    record.slot[18] = field(f, 7);
    record.slot[19] = field(f, 8);
    record.slot[20] = field(f, 9);
    record.slot[21] = field(f, 2);
    record.slot[22] = "時刻指定メール送信";
    record.slot[23] = "1";
    record.slot[24] = field(f, 1);
    if (foundation::writeHandOverFile(handOver, record.slot, &error) != foundation::HandOverIo::Ok) {
        schedule_.changeStateOf(id, 3, 2);
        return {StepAction::Message, error, 0};
    }
    // The last thing that can fail. The caller starts the sender only on Dispatch, so putting the
    // entry back here cannot collide with a running send.
    if (!logBlock(field(f, 5) + " " + field(f, 9), "指定時刻送信の起動", field(f, 2), error)) {
        schedule_.changeStateOf(id, 3, 2);
        return {StepAction::Message, error, 0};
    }
    return {StepAction::Dispatch, "", id};
}

} // namespace tmv::mail
