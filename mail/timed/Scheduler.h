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
// holds the sender's lock TMVL200.LCK takes the mark for stale and clears it;
// with the chain waiting ("MTI") and the dispatched entry still "3" although
// no sender has held the lock since the dispatch (given some seconds to
// start), the entry is requested again, so the chain sends on by itself.
#pragma once

#include "foundation/AutoSendState.h"
#include "foundation/SendSchedule.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

namespace tmv::mail {

// How long a started sender may take to hold its lock.
inline constexpr std::chrono::seconds kSenderStartGrace{10};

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
};

class SchedulerCore {
public:
    explicit SchedulerCore(SchedulerContext context);
    // SP_SchedulerTick without the busy flag.
    StepResult step();

private:
    bool senderAlive() const;
    // The dispatched entry whose sender is gone requested again; true while
    // its sender may still be starting (the step then waits).
    bool waitForDispatchedSender();
    bool logBlock(const std::string& mail, const std::string& condition, const std::string& sender,
                  std::string& error);
    SchedulerContext ctx_;
    foundation::AutoSendStateFiles state_;
    foundation::SendSchedule schedule_;
};

} // namespace tmv::mail
