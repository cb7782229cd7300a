// One step of the scheduler over real state files, schedule and send log.
#include "foundation/AutoSendState.h"
#include "foundation/Clock.h"
#include "foundation/HandOver.h"
#include "foundation/SendSchedule.h"
#include "foundation/SharedListFile.h"
#include "mail/send/SendLock.h"
#include "mail/send/SendLog.h"
#include "mail/timed/Scheduler.h"
#include "mail/timed/TimedChain.h"
#include "platform/records/FileOps.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::mail {
namespace {

namespace fs = std::filesystem;
using foundation::AutoSendStateFiles;

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(local());
        fs::create_directories(elog());
        fs::create_directories(eldt());
    }
    fs::path local() const { return home / "LOCAL"; }
    fs::path elog() const { return home / "ELOG"; }
    fs::path scheduleFile() const { return home / "MJIKANSOU.SYS"; }
    fs::path eldt() const { return home / "ELDT"; }
    SchedulerCore core(const fs::path& localDir) {
        return SchedulerCore({localDir, scheduleFile(), elog(), [this] { return now; },
                              [this](int ms) { waited += ms; }, eldt(), [this] { return steady; }});
    }
    StepResult step() { return core(local()).step(); }
    void writeSchedule(const std::vector<std::string>& lines) {
        test::writeFile(scheduleFile(), foundation::encodeListLines(lines));
    }
    std::vector<std::string> schedule() { return foundation::decodeListLines(test::readFile(scheduleFile())); }
    std::string logText() {
        std::string all;
        for (const auto& e : fs::directory_iterator(elog()))
            for (const auto& line : readMonthLog(e.path()).lines)
                all += line + "\n";
        return all;
    }
    AutoSendStateFiles state() { return AutoSendStateFiles(local()); }

    test::TempHome home;
    std::time_t now = foundation::parseClockText("2026/12/15 10:00:00");
    std::chrono::steady_clock::time_point steady{};
    int waited = 0;
};

TEST_F(SchedulerTest, DispatchesTheDueEntryWithItsJobAndWaitsForTheOthers) {
    writeSchedule({"2,1,0001,2026/12/15,10:30,00007,5,50,10,件名A,x", "2,2,0002,2026/12/15,09:59,00008,5,20,5,件名B,x"});
    state().SP_ChainStatusSet("MTI");
    const StepResult result = step();
    ASSERT_EQ(result.action, StepAction::Dispatch) << result.message;
    EXPECT_EQ(result.dispatchedId, 2);
    EXPECT_EQ(readDispatchedId(local()), 2);
    EXPECT_EQ(schedule()[1], "3,2,0002,2026/12/15,09:59,00008,5,20,5,件名B,実行投入2026/12/15 10:00");
    foundation::HandOverRec job;
    foundation::readHandOverFile(local() / "Fctykn1.SYS", job.slot);
    EXPECT_EQ(job.slot[0], "TMVM010");
    EXPECT_EQ(job.slot[4], "00008");
    EXPECT_EQ(job.slot[11], "5");
    EXPECT_EQ(job.slot[18], "20");
    EXPECT_EQ(job.slot[19], "5");
    EXPECT_EQ(job.slot[21], "0002");
    EXPECT_EQ(job.slot[22], "時刻指定メール送信");
    EXPECT_EQ(job.slot[23], "1");
    EXPECT_EQ(job.slot[24], "2");
    EXPECT_NE(logText().find("指定時刻送信の起動"), std::string::npos);
    EXPECT_EQ(state().SP_ChainStatusGet(), "MTI");
    // While the sender runs (it holds its lock) the scheduler does nothing at all.
    state().SP_AutoSendSetRun();
    state().SP_ChainStatusSet("END");
    now = foundation::parseClockText("2026/12/15 11:00:00");
    const records::FileLock sender(local() / "TMVL200.LCK");
    EXPECT_EQ(step().action, StepAction::Idle);
    EXPECT_EQ(schedule()[1].substr(0, 1), "3");
}

// Whether the sender of a dispatched entry lives is told by its mail's claim
// in the system folder, whichever PC holds it. An entry without a live
// sender is requested again after the grace on the monotonic clock: this
// PC's own dispatch after its start grace, another PC's after the longer one;
// the wall clock set back an hour meanwhile holds nothing up.
TEST_F(SchedulerTest, ADispatchedEntryOfAnyPCIsSentAgainOnlyOnceNoSenderClaimsItsMail) {
    writeSchedule({"3,4,0001,2026/12/15,09:00,00007,5,50,10,件名,実行投入2026/12/15 09:00",
                   "3,5,0001,2026/12/15,09:00,00008,5,50,10,件名B,実行投入2026/12/15 09:00"});
    state().SP_ChainStatusSet("MTI");
    state().SP_AutoSendSetRun(); // left by the sender that was killed
    ASSERT_TRUE(writeDispatchedId(local(), 4));
    SchedulerCore scheduler = core(local());
    {
        // Both mails are being sent (here or on another PC): nothing is touched.
        std::string refusal;
        auto first = MailSendLock::acquire(eldt(), "00007", "TMVL200", refusal);
        auto second = MailSendLock::acquire(eldt(), "00008", "TMVL200", refusal);
        ASSERT_TRUE(first && second) << refusal;
        steady += std::chrono::minutes(5);
        EXPECT_EQ(scheduler.step().action, StepAction::Idle);
        EXPECT_EQ(schedule()[0].substr(0, 2), "3,");
        EXPECT_EQ(schedule()[1].substr(0, 2), "3,");
        EXPECT_EQ(state().SP_AutoSendIsRunning(), 0); // the stale mark is gone all the same
    }
    // Both senders are gone: this PC's may still be starting.
    EXPECT_EQ(scheduler.step().action, StepAction::Idle);
    EXPECT_EQ(schedule()[0].substr(0, 2), "3,");
    now -= 3600; // the clock is set back an hour
    steady += kSenderStartGrace + std::chrono::seconds(1);
    const StepResult result = scheduler.step();
    ASSERT_EQ(result.action, StepAction::Dispatch) << result.message;
    EXPECT_EQ(result.dispatchedId, 4);
    EXPECT_EQ(schedule()[1].substr(0, 2), "3,") << "another PC's entry gets the longer grace";
    SchedulerCore next = core(local());
    ASSERT_TRUE(writeDispatchedId(local(), 4));
    std::string refusal;
    auto resumed = MailSendLock::acquire(eldt(), "00007", "TMVL200", refusal); // its new sender runs
    EXPECT_EQ(next.step().action, StepAction::Idle);
    steady += kDeadSenderGrace + std::chrono::seconds(1);
    const StepResult other = next.step();
    ASSERT_EQ(other.action, StepAction::Dispatch) << other.message;
    EXPECT_EQ(other.dispatchedId, 5);
}

// A due entry whose mail is being sent elsewhere (another PC's sender, a
// user's TMVL020) is not dispatched: it stays requested with a note that
// says so, the chain goes on waiting, and a later entry of another mail goes
// out at its time.
TEST_F(SchedulerTest, ADueEntryWhoseMailIsBusyElsewhereWaitsWhileTheOthersGoOut) {
    writeSchedule({"2,1,0001,2026/12/15,09:00,00007,5,50,10,件名A,x", "2,2,0001,2026/12/15,09:30,00008,5,50,10,件名B,x"});
    state().SP_ChainStatusSet("MTI");
    std::string refusal;
    auto busy = MailSendLock::acquire(eldt(), "00007", "TMVL020", refusal);
    ASSERT_TRUE(busy) << refusal;
    const std::string pc = thisSenderText("TMVL020").substr(0, thisSenderText("TMVL020").find(' '));
    const StepResult result = step();
    ASSERT_EQ(result.action, StepAction::Dispatch) << result.message;
    EXPECT_EQ(result.dispatchedId, 2);
    EXPECT_EQ(schedule()[0], "2,1,0001,2026/12/15,09:00,00007,5,50,10,件名A," + std::string(kBusyMailNote) + "ＰＣ「" +
                                 pc + "」 2026/12/15 10:00");
    EXPECT_EQ(state().SP_ChainStatusGet(), "MTI");
    // Alone and still busy: the step waits, the chain is not stopped.
    writeSchedule({schedule()[0]});
    EXPECT_EQ(step().action, StepAction::Idle);
    EXPECT_EQ(state().SP_ChainStatusGet(), "MTI");
    busy.reset();
    const StepResult later = step();
    ASSERT_EQ(later.action, StepAction::Dispatch) << later.message;
    EXPECT_EQ(later.dispatchedId, 1);
}

TEST_F(SchedulerTest, ClosesTheFinishedSendByTheChainStatus) {
    struct Case {
        const char* status;
        const char* counterBefore;
        StepAction action;
        const char* entryAfter; // state and note text of entry 1
        const char* statusAfter;
        long counterAfter;
        int waitMs;
    } cases[] = {
        {"END", "003 ", StepAction::Idle, "4,送信完了", "MTI", 0, 0},
        {"DNS", "0   ", StepAction::Idle, "4,データが１件もなかった", "MTI", 0, 0},
        {"GAM", "002 ", StepAction::End, "2,画面からの強制中断 ", "NRN", 0, 0},
        {"LER", "009 ", StepAction::Dispatch, "3,実行投入", "MTI", 10, 60000},
        {"LER", "010 ", StepAction::End, "2,回線エラーで全処理中断(10回再試行後) ", "NRN", 11, 0},
        {"NRN", "0   ", StepAction::End, "3,実行投入", "NRN", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + std::string(" ") + c.counterBefore);
        waited = 0;
        writeSchedule({"3,1,0001,2026/12/15,09:00,00007,5,50,10,件名A,実行投入2026/12/15 09:00",
                       "2,2,0001,2026/12/16,09:00,00009,5,50,10,件名C,x"});
        writeDispatchedId(local(), 1);
        state().SP_ChainStatusSet(c.status);
        test::writeFile(local() / "TMVJDS3.PRM", std::string(c.counterBefore) + std::string(124, ' '));
        const StepResult result = step();
        EXPECT_EQ(result.action, c.action) << result.message;
        const std::vector<std::string> f = foundation::scheduleFields(schedule()[0]);
        EXPECT_EQ(f[0] + "," + f[10].substr(0, f[10].find("2026/")), c.entryAfter);
        EXPECT_EQ(state().SP_ChainStatusGet(), c.statusAfter);
        EXPECT_EQ(state().retryCount(), c.counterAfter);
        EXPECT_EQ(waited, c.waitMs);
        if (std::string(c.status) != "MTI") {
            EXPECT_NE(logText().find("指定時刻送信の終了"), std::string::npos);
        }
    }
}

TEST_F(SchedulerTest, StopsWhenNothingIsRequestedAndRefusesAnUnknownStatus) {
    writeSchedule({"1,1,0001,2026/12/15,09:00,00007,5,50,10,件名A,x"});
    state().SP_ChainStatusSet("MTI");
    EXPECT_EQ(step().action, StepAction::End);
    EXPECT_EQ(state().SP_ChainStatusGet(), "NRN");
    state().SP_ChainStatusSet("XYZ");
    const StepResult unknown = step();
    EXPECT_EQ(unknown.action, StepAction::Message);
    EXPECT_EQ(unknown.message, "NRN ? XYZ TMVL040");
    // A job record rewritten by another program does not change which entry is closed.
    writeSchedule({"3,1,0001,2026/12/15,09:00,00007,5,50,10,件名A,x", "3,2,0001,2026/12/15,09:00,00008,5,50,10,件名B,x"});
    writeDispatchedId(local(), 2);
    foundation::HandOverRec other;
    other.slot[24] = "1";
    foundation::writeHandOverFile(local() / "Fctykn1.SYS", other.slot);
    state().SP_ChainStatusSet("END");
    step();
    EXPECT_EQ(schedule()[0].substr(0, 2), "3,");
    EXPECT_EQ(schedule()[1].substr(0, 2), "4,");
}

TEST_F(SchedulerTest, TwoSchedulersOnOneScheduleNeverDispatchOneEntryTwice) {
    writeSchedule({"2,1,0001,2026/12/15,09:00,00007,5,50,10,件名A,x"});
    const fs::path otherPc = home / "LOCAL2";
    fs::create_directories(otherPc);
    state().SP_ChainStatusSet("MTI");
    AutoSendStateFiles(otherPc).SP_ChainStatusSet("MTI");
    // Both read the schedule before either dispatches: the second finds the
    // entry no longer requested when it tries.
    SchedulerCore first = core(local()), second = core(otherPc);
    const StepResult a = first.step();
    const StepResult b = second.step();
    EXPECT_EQ(a.action, StepAction::Dispatch);
    EXPECT_NE(b.action, StepAction::Dispatch);
    EXPECT_EQ(schedule()[0].substr(0, 2), "3,");
}

// Every take-back of a dispatched entry asks first whether a sender of any PC
// still sends its mail (the claim, dispatchedEntryToTakeBack or the
// scheduler's own probe): no program puts "the first dispatched entry" back
// blindly.
TEST(DispatchedEntries, NoProgramPutsBackTheFirstDispatchedEntryBlindly) {
    std::vector<std::string> found;
    for (const char* folder : {"mail", "menus", "foundation", "launcher", "websend", "programs"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(TMV_SOURCE_DIR) / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h")
                continue;
            const std::string text = test::readFile(entry.path());
            if (text.find("changeFirstState(3") != std::string::npos)
                found.push_back(entry.path().string());
        }
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

} // namespace
} // namespace tmv::mail
