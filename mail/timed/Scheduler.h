// One step of the scheduler TMVL040, without any window: it closes the timed
// send the tray sender has just finished (by the chain status), then looks
// for the requested entry that is due and dispatches it.
//
// The entry of the last dispatch is kept in the chain's own file TMVL040.JOB
// of the local folder, since the shared hand-over file may have been
// rewritten by another program meanwhile (the hand-over is still written for
// the sender). An entry is dispatched only while it is still requested, under
// the schedule's lock, so two schedulers (two PCs on one system folder) never
// send one entry twice; a step whose dispatch lost that race simply looks
// again at the next step.
//
// A sender that died (kill, crash, the PC stopped) leaves its running mark
// and its entry dispatched. A step that finds the mark set while no process
// holds the sender's lock TMVL200.LCK takes the mark for stale and clears it.
// Whether the sender of a dispatched entry lives is answered for the whole
// shop by the mail's claim (ELDT/EM<n>.LCK, mail/send/SendLock.h), which a
// live sender on any PC holds: an entry "3" of any PC whose mail nobody has
// claimed for kSenderStartGrace (this PC's own last dispatch) or
// kDeadSenderGrace (another PC's, whose scheduler closes it first when its
// sender ended) on the step's monotonic clock is requested again, so the
// chain sends on by itself; a clock set back holds nothing up. While any
// entry is dispatched the scheduler keeps waiting even with nothing
// requested, so that it can do so.
//
// A due entry whose mail another sender is sending (another PC's tray
// sender, a user's TMVL020) is not dispatched: it stays requested, its note
// says why (once), and the other due entries go out at their times; it is
// dispatched at the first step after that send has ended.
#pragma once

#include "foundation/AutoSendState.h"
#include "foundation/SendSchedule.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace tmv::mail {

// How long a started sender may take to hold its lock.
inline constexpr std::chrono::seconds kSenderStartGrace{10};
// How long another PC's dispatched entry may stay without a live sender
// before any scheduler requests it again.
inline constexpr std::chrono::seconds kDeadSenderGrace{60};

// The note of a due entry whose mail is being sent elsewhere.
inline constexpr std::string_view kBusyMailNote = "他の送信が終わるまで待機 ";

enum class StepAction {
    Idle,     // nothing to do now; the next step looks again
    End,      // the scheduler ends (chain stopped or nothing requested)
    Message,  // show the message, then end
    Dispatch, // the entry is dispatched: start TMVL200 and end
};

struct StepResult {
    StepAction action = StepAction::Idle;
    std::string message;
    long dispatchedId = 0;
};

struct SchedulerContext {
    std::filesystem::path localDir;     // state files, the hand-over file, TMVL040.JOB
    std::filesystem::path scheduleFile; // DATA/MJIKANSOU.SYS
    std::filesystem::path elogDir;      // the month's send log
    std::function<std::time_t()> now;   // the clock
    std::function<void(int clockMs)> wait; // the 60-second wait before a retry
    std::filesystem::path eldtDir{};    // where the mails' claims are (ELDT/ of the system folder)
    // The monotonic clock of the grace times (steady_clock by default).
    std::function<std::chrono::steady_clock::time_point()> monotonic{};
};

class SchedulerCore {
public:
    explicit SchedulerCore(SchedulerContext context);
    // SP_SchedulerTick without the busy flag.
    StepResult step();

private:
    // Every dispatched entry whose sender is gone requested again; true while
    // this PC's own last dispatch may still be starting (the step then waits).
    bool waitForDispatchedSenders();
    // True when another sender holds the claim of the entry's mail now; the
    // entry's note says so (written once).
    bool mailBusyElsewhere(const std::string& line);
    bool logBlock(const std::string& mail, const std::string& condition, const std::string& sender,
                  std::string& error);
    SchedulerContext ctx_;
    foundation::AutoSendStateFiles state_;
    foundation::SendSchedule schedule_;
    // Dispatched entries seen without a live sender, since when.
    std::map<long, std::chrono::steady_clock::time_point> unclaimedSince_;
};

} // namespace tmv::mail
