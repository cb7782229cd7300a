// The send schedule file and the state files of the timed-send chain.
#include "foundation/AutoSendState.h"
#include "foundation/Clock.h"
#include "foundation/SendSchedule.h"
#include "foundation/SharedListFile.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempHome;
using test::writeFile;

std::time_t at(const char* text) {
    return parseClockText(text);
}

class ScheduleTest : public ::testing::Test {
protected:
    fs::path file() const { return home / "MJIKANSOU.SYS"; }
    // Every call builds a new object on the same file with a clock frozen at `now`. Steps in a
    // test therefore share nothing but the file, much as separate programs would.
    SendSchedule schedule(const char* now = "2026/12/15 10:00:00") const {
        const std::time_t t = at(now);
        return SendSchedule(file(), [t] { return t; });
    }
    // The defaults pass every check under the fixture's clock: same day, 10:30 against 10:00. A
    // test overrides only the value it is about.
    static ScheduleAddRequest request(const std::string& mailNo, long date = 20261215, std::string hour = "10",
                                      std::string minute = "30") {
        ScheduleAddRequest r;
        r.dateNumber = date;
        r.hour = std::move(hour);
        r.minute = std::move(minute);
        r.shop = "0001 本店";
        r.mailNo = mailNo;
        r.n = "50";
        r.m = "10";
        r.subject = "冬の御案内";
        return r;
    }
    // Reads the file again on each call, so a vector kept from an earlier call is a snapshot that
    // may be out of date.
    std::vector<std::string> lines() const { return decodeListLines(readFile(file())); }
    void writeLines(const std::vector<std::string>& l) const { writeFile(file(), encodeListLines(l)); }
    TempHome home;
};

TEST_F(ScheduleTest, AddWritesTheRequestedLineWithTheNextIdAndTheNote) {
    EXPECT_TRUE(schedule().load().ok); // a missing file is an empty schedule
    EXPECT_FALSE(fs::exists(file()));
    const ScheduleAddResult first = schedule().add(request("00042"));
    ASSERT_EQ(first.result, "OK") << first.message;
    EXPECT_EQ(first.id, 1);
    ASSERT_EQ(schedule().add(request("00043", 20261216, "8", "5")).result, "OK");
    // Line layout: state, id, shop, date, time, mail number, 5, n, m, subject, note. The request's
    // values are normalised on the way: shop "0001 本店" keeps its code only, 20261216 becomes
    // 2026/12/16, and hour "8" with minute "5" becomes 08:05. The note carries the clock's time to
    // the minute.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "2,1,0001,2026/12/15,10:30,00042,5,50,10,冬の御案内,送信実行指定待ち 2026/12/15 10:00",
                           "2,2,0001,2026/12/16,08:05,00043,5,50,10,冬の御案内,送信実行指定待ち 2026/12/15 10:00"}));
    // The last line is terminated too, not merely separated from the one before.
    EXPECT_EQ(readFile(file()).substr(readFile(file()).size() - 2), "\r\n");
}

TEST_F(ScheduleTest, AddChecksDateHourAndMinute) {
    struct Case {
        long date;
        const char* hour;
        const char* minute;
        const char* message; // "" = accepted
        AddFocus focus;
    } cases[] = {
        {0, "10", "0", "年月日を指定してください", AddFocus::Date},
        {20261214, "10", "0", "本日以降をを指定してください", AddFocus::Date},
        {20261215, " ", "0", "指定してください", AddFocus::Hour},
        {20261215, "7", "0", "8～22時で指定してください\r22～7時の間に送信したい場合は\rWebで送信をご使用ください",
         AddFocus::Hour},
        {20261215, "22", "0", "8～22時で指定してください\r22～7時の間に送信したい場合は\rWebで送信をご使用ください",
         AddFocus::Hour},
        {20261215, "10", "", "指定してください", AddFocus::Minute},
        {20261215, "10", "60", "0～59分で指定してください", AddFocus::Minute},
        {20261215, "21", "59", "", AddFocus::None}, // the latest time
        {20261215, "8", "0", "", AddFocus::None},   // today, already past: accepted
    };
    int n = 0;
    // Each case gets its own mail number, since a second open entry for the same number would be
    // refused for that reason and hide the check under test.
    for (const Case& c : cases) {
        const std::string mail = "M" + std::to_string(++n);
        const ScheduleAddResult r = schedule().add(request(mail, c.date, c.hour, c.minute));
        SCOPED_TRACE(mail);
        // An empty expected message stands for acceptance, so its first character decides between
        // NG and OK.
        EXPECT_EQ(r.result, *c.message ? "NG" : "OK");
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.focus, c.focus);
    }
    // Only the two accepted cases left a line; a refused request writes nothing.
    EXPECT_EQ(lines().size(), 2u);
}

// The first field is the entry's state: 1 set, 2 requested, 3 being sent, 4 finished. States 1 and
// 2 refuse a new entry as already set, state 3 refuses with its own message, and state 4 lets the
// mail number be used again.
TEST_F(ScheduleTest, OneOpenEntryPerMailNumber) {
    writeLines({"1,1,0001,2026/12/20,10:00,00001,5,5,5,a,x", "3,2,0001,2026/12/20,10:00,00002,5,5,5,a,x",
                "4,3,0001,2026/12/01,10:00,00003,5,5,5,a,x", "2,4,0001,2026/12/20,10:00,00004,5,5,5,a,x"});
    EXPECT_EQ(schedule().add(request("00001")).message, "そのメール番号のデータはすでに設定済みです");
    EXPECT_EQ(schedule().add(request("00004")).message, "そのメール番号のデータはすでに設定済みです");
    EXPECT_EQ(schedule().add(request("00002")).message, "そのメール番号のデータは現在メール送信実行中です");
    EXPECT_EQ(schedule().add(request("00003")).result, "OK"); // finished: may be scheduled again
    EXPECT_EQ(schedule().add(request("4")).result, "OK");     // another spelling is another number
    // The ids in the file run to 4, so the two accepted adds get 5 and 6; the three refusals used
    // up none.
    EXPECT_EQ(scheduleId(lines().back()), 6);
}

TEST_F(ScheduleTest, ASubjectWithCommaOrQuoteKeepsElevenFields) {
    ScheduleAddRequest r = request("00009");
    r.subject = "セール,\"特価\"";
    ASSERT_EQ(schedule().add(r).result, "OK");
    const std::vector<std::string> f = scheduleFields(lines().at(0));
    ASSERT_EQ(f.size(), 11u);
    // An ASCII comma or quote would disturb the comma-separated line, so the subject is stored
    // with the full-width forms.
    EXPECT_EQ(f[9], "セール，＂特価＂");
    bool dispatched = false;
    // Dispatching rewrites the line, so the field count has to survive a read and a write as well
    // as the first add.
    schedule().dispatch(1, dispatched);
    EXPECT_EQ(scheduleFields(lines().at(0)).size(), 11u);
}

TEST_F(ScheduleTest, CancelOnlyRemovesSetOrRequestedEntries) {
    writeLines({"1,1,0001,2026/12/20,10:00,00001,5,5,5,a,x", "2,2,0001,2026/12/20,10:00,00002,5,5,5,a,x",
                "3,3,0001,2026/12/20,10:00,00003,5,5,5,a,x", "4,4,0001,2026/12/20,10:00,00004,5,5,5,a,x"});
    EXPECT_TRUE(schedule().cancel(1).ok);
    EXPECT_TRUE(schedule().cancel(2).ok);
    const ScheduleChange running = schedule().cancel(3);
    EXPECT_FALSE(running.ok);
    EXPECT_EQ(running.message, "その予定は現在メール送信実行中のため解除できません");
    // A finished entry and an unknown id are refused as well.
    EXPECT_FALSE(schedule().cancel(4).ok);
    EXPECT_FALSE(schedule().cancel(99).ok);
    ASSERT_EQ(lines().size(), 2u);
    // The entries left keep their ids; removal does not renumber them.
    EXPECT_EQ(scheduleId(lines()[0]), 3);
    EXPECT_EQ(scheduleId(lines()[1]), 4);
}

// A list that showed entry 2 before another PC cancelled it and added
// another mail (which gets number 2 again) cancels nothing of the new entry.
TEST_F(ScheduleTest, CancelFromAListActsOnlyOnTheEntryTheListShowed) {
    writeLines({"1,1,0001,2026/12/20,10:00,00001,5,5,5,a,x", "1,2,0001,2026/12/20,11:00,00002,5,5,5,b,x"});
    // The second argument selects the state and the third adds the header row. Both entries are in
    // state 1 and no header is asked for, so index 1 is entry 2.
    const std::string shown = scheduleListRows(lines(), 1, false).at(1);
    ASSERT_EQ(idOfListRow(shown), 2);
    ASSERT_TRUE(schedule().cancel(2).ok);
    // With entry 2 gone the remaining id is 1, so the new mail gets 2 again. The id alone can no
    // longer tell the two entries apart.
    ASSERT_EQ(schedule().add(request("00007")).id, 2);
    // Passing the row as the list showed it makes cancel compare the entry's contents, not just
    // its id.
    const ScheduleChange stale = schedule().cancel(2, shown);
    EXPECT_FALSE(stale.ok);
    EXPECT_NE(stale.message.find("他の端末で変更されています"), std::string::npos) << stale.message;
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(scheduleFields(lines()[1]).at(5), "00007");
    // The row as shown now, whatever its note says later, cancels it.
    const std::string now = scheduleListRows(lines(), 2, false).at(0);
    ASSERT_TRUE(schedule().apply({{lines()[1], "2"}}).ok);
    // `now` was taken before the apply, yet it still counts as the same entry.
    EXPECT_TRUE(schedule().cancel(2, now).ok);
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(ScheduleTest, ApplyAndDispatchChangeOnlyEntriesStillInTheirState) {
    writeLines({"1,1,0001,2026/12/20,10:00,00001,5,5,5,a,x", "2,2,0001,2026/12/20,10:00,00002,5,5,5,a,x",
                "2,3,0001,2026/12/20,10:00,00003,5,5,5,a,x"});
    // Taken before the dispatch below, so for entry 3 it still says state 2, like a list left open
    // on a screen.
    const std::vector<std::string> loaded = lines();
    // The scheduler dispatches entry 3 while the manager's list still shows it.
    bool dispatched = false;
    ASSERT_TRUE(schedule().dispatch(3, dispatched).ok);
    EXPECT_TRUE(dispatched);
    // The flag is still true from the first call, so this also shows that dispatch sets it to
    // false when the entry is no longer in state 2.
    schedule().dispatch(3, dispatched);
    EXPECT_FALSE(dispatched); // never twice
    // Entry 3 has moved on to state 3, so its change is skipped. The call still succeeds and
    // applies the other two.
    ASSERT_TRUE(schedule().apply({{loaded[0], "2"}, {loaded[1], "1"}, {loaded[2], "1"}}).ok);
    const auto l = lines();
    EXPECT_EQ(l[0], "2,1,0001,2026/12/20,10:00,00001,5,5,5,a,送信リクエスト中 2026/12/15 10:00");
    EXPECT_EQ(l[1], "1,2,0001,2026/12/20,10:00,00002,5,5,5,a,送信実行待ち解除 2026/12/15 10:00");
    EXPECT_EQ(l[2], "3,3,0001,2026/12/20,10:00,00003,5,5,5,a,実行投入2026/12/15 10:00");
    // The forced end puts the first dispatched entry back, its note kept.
    ASSERT_TRUE(schedule().changeFirstState(3, 2).ok);
    EXPECT_EQ(lines()[2], "2,3,0001,2026/12/20,10:00,00003,5,5,5,a,実行投入2026/12/15 10:00");
}

TEST_F(ScheduleTest, AnUnreadableScheduleIsNeverRewritten) {
    // 0x81 opens a two-byte character in code page 932, and 0x20 cannot be its second byte. The
    // literal is split because the "b" of "broken" is a hex digit and would be read as part of the
    // \x20 escape.
    const std::string damaged = "2,1,0001,2026/12/20,10:00,00001,5,5,5,a,x\r\n\x81\x20"
                                "broken\r\n";
    writeFile(file(), damaged);
    const ScheduleTable table = schedule().load();
    EXPECT_FALSE(table.ok);
    // The first line is readable, but it is not handed out either: a caller that saved a partial
    // table would lose the rest.
    EXPECT_TRUE(table.lines.empty());
    EXPECT_FALSE(table.error.empty());
    EXPECT_EQ(schedule().add(request("00002")).result, "NG");
    EXPECT_FALSE(schedule().cancel(1).ok);
    // Starts as true so that the check below proves a failed dispatch resets it; a caller looking
    // only at the flag must not send.
    bool dispatched = true;
    EXPECT_FALSE(schedule().dispatch(1, dispatched).ok);
    EXPECT_FALSE(dispatched);
    EXPECT_EQ(readFile(file()), damaged);
}

TEST_F(ScheduleTest, PurgeRemovesEntriesOneYearOldOfEveryState) {
    // With the clock at 2026/12/15, the entry of 2025/12/15 goes and the one of 2025/12/16 stays.
    // The first is still an hour short of a full year (10:00 against 09:00), so the date decides
    // and not the time.
    writeLines({"4,1,0001,2025/12/15,10:00,00001,5,5,5,a,x", "2,2,0001,2025/12/16,10:00,00002,5,5,5,a,x",
                "1,3,0001,2024/01/01,10:00,00003,5,5,5,a,x"});
    ASSERT_TRUE(schedule("2026/12/15 09:00:00").purgeOld().ok);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(scheduleId(lines()[0]), 2);
}

TEST_F(ScheduleTest, TheDueEntryIsTheEarliestAndAmongEqualTheLaterInTheFile) {
    const std::vector<std::string> l = {
        "2,1,0001,2026/12/15,10:30,A,5,5,5,a,x", "2,2,0001,2026/12/15,09:00,B,5,5,5,a,x",
        "2,3,0001,2026/12/15,09:00,C,5,5,5,a,x", "1,4,0001,2026/12/14,09:00,D,5,5,5,a,x",
        "2,5,0001,2026/12/15,10:01,E,5,5,5,a,x"};
    // Entry 4 is earliest but only in state 1, and entry 5 starts one second later. Entries 2 and
    // 3 tie at 09:00, and the later line wins.
    EXPECT_EQ(scheduleId(dueRequestedLine(l, at("2026/12/15 10:00:59"))), 3);
    // One second before 09:00 no requested entry is due, which is answered with an empty line.
    EXPECT_EQ(dueRequestedLine(l, at("2026/12/15 08:59:59")), "");
    // The earlier time wins whatever the order in the file: 10:01 is chosen although 10:30 comes
    // first.
    EXPECT_EQ(scheduleId(dueRequestedLine({l[0], l[4]}, at("2026/12/15 10:30:00"))), 5);
}

TEST_F(ScheduleTest, ListRowsCarryTheIdInTheirFirstFiveCharacters) {
    const std::vector<std::string> rows =
        scheduleListRows({"2,12,0001,2026/12/15,10:30,00042,5,50,10,冬の御案内,送信実行指定待ち 2026/12/15 10:00"}, 2, true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], kScheduleListHeader);
    EXPECT_EQ(rows[1], "   12 0001   2026/12/15 10:30  00042/5:未送信のものを50件づつ10分毎に自動送信/冬の御案内  "
                       "送信実行指定待ち 2026/12/15 10:00");
    // Each column starts under its heading in the list's fixed-width font
    // (a full-width character takes two columns).
    const auto column = [](const std::string& text, const std::string& what) {
        const std::size_t end = text.find(what);
        int col = 0;
        for (std::size_t i = 0; i < end;) {
            const auto c = static_cast<unsigned char>(text[i]);
            col += c < 0x80 ? 1 : 2;
            i += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        }
        return col;
    };
    const std::string header = kScheduleListHeader;
    EXPECT_EQ(column(rows[1], "0001"), column(header, "店番"));
    EXPECT_EQ(column(rows[1], "2026/12/15"), column(header, "指定日時"));
    EXPECT_EQ(column(rows[1], "00042"), column(header, "メール番号"));
    EXPECT_EQ(idOfListRow(rows[1]), 12);
    // The header has no id, and 0 says so.
    EXPECT_EQ(idOfListRow(rows[0]), 0);
}

// Four processes each try to dispatch all 40 entries, so every entry is contested. Reading the
// state and writing the new one must be a single locked step, or two processes could both find an
// entry in state 2.
TEST_F(ScheduleTest, ProcessesDispatchingAtOnceSendEveryEntryExactlyOnce) {
    std::vector<std::string> l;
    for (int i = 1; i <= 40; ++i)
        l.push_back("2," + std::to_string(i) + ",0001,2026/12/15,09:00,M" + std::to_string(i) + ",5,5,5,a,x");
    writeLines(l);
    std::vector<pid_t> children;
    std::vector<fs::path> records;
    for (int c = 0; c < 4; ++c) {
        // Added before the fork, so that in the child `records.back()` is its own file.
        records.push_back(home / ("taken" + std::to_string(c)));
        const pid_t pid = fork();
        if (pid == 0) {
            std::string taken;
            for (int i = 1; i <= 40; ++i) {
                bool dispatched = false;
                schedule().dispatch(i, dispatched);
                if (dispatched)
                    taken += std::to_string(i) + "\n";
            }
            writeFile(records.back(), taken);
            // Leaves at once, without returning into the test runner or running the fixture's
            // destructors in the child.
            _exit(0);
        }
        children.push_back(pid);
    }
    // The record files are complete only after every child has ended.
    for (pid_t pid : children)
        waitpid(pid, nullptr, 0);
    // A multiset keeps repeats. 40 entries in it and 40 distinct ones together mean that nothing
    // was sent twice and nothing was left out.
    std::multiset<std::string> all;
    for (const auto& r : records) {
        std::string text = readFile(r);
        for (std::size_t pos = 0, next; (next = text.find('\n', pos)) != std::string::npos; pos = next + 1)
            all.insert(text.substr(pos, next - pos));
    }
    EXPECT_EQ(all.size(), 40u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 40u);
    for (const auto& line : lines())
        EXPECT_EQ(scheduleState(line), 3);
}

TEST(AutoSendStateTest, StateFilesReadAndWriteWholeRecords) {
    TempHome home;
    const AutoSendStateFiles state(home.path());
    EXPECT_EQ(state.SP_AutoSendIsRunning(), 0);
    EXPECT_EQ(state.SP_ChainStatusGet(), "");
    EXPECT_EQ(state.retryCount(), 0);
    EXPECT_FALSE(fs::exists(home / "TMVJDS2.PRM")); // reading creates nothing
    state.SP_AutoSendSetRun();
    EXPECT_EQ(state.SP_AutoSendIsRunning(), 1);
    // The mark is padded with blanks to a full record: 3 + 125 = 128 bytes.
    EXPECT_EQ(readFile(home / "TMVJDSN.PRM"), "RUN" + std::string(125, ' '));
    state.SP_AutoSendClearRun();
    EXPECT_EQ(state.SP_AutoSendIsRunning(), 0);
    state.SP_ChainStatusSet("MTIX");
    // The status is three characters wide: a longer one is cut, and a shorter one is filled with
    // blanks that the reader gets back.
    EXPECT_EQ(state.SP_ChainStatusGet(), "MTI");
    state.SP_ChainStatusSet("N");
    EXPECT_EQ(state.SP_ChainStatusGet(), "N  ");
    state.SP_RetryCountReset();
    // The reset writes a bare "0" while an increment writes three digits, so the reader has to
    // accept both forms.
    EXPECT_EQ(readFile(home / "TMVJDS3.PRM").substr(0, 4), "0   ");
    EXPECT_EQ(state.SP_RetryCountIncrement(), 1);
    EXPECT_EQ(readFile(home / "TMVJDS3.PRM").substr(0, 4), "001 ");
    EXPECT_EQ(state.SP_RetryCountIncrement(), 2);
    EXPECT_EQ(state.retryCount(), 2);
    EXPECT_EQ(readFile(home / "TMVJDS3.PRM").size(), kAutoSendStateLength);
}

TEST(AutoSendStateTest, TheStartScreenClearsOnlyAMarkNoSenderHolds) {
    TempHome home;
    const AutoSendStateFiles state(home.path());
    // The result tells whether a mark was cleared; with none set it is false.
    EXPECT_FALSE(clearStaleRunMark(home.path()));
    state.SP_AutoSendSetRun();
    {
        // Holding this lock is what marks a sender as alive. The block ends before the next
        // attempt so that the lock is released, while the mark itself stays in the file.
        records::FileLock sender(home / std::string(kTraySenderLockName));
        ASSERT_TRUE(sender.locked());
        EXPECT_FALSE(clearStaleRunMark(home.path()));
        EXPECT_EQ(state.SP_AutoSendIsRunning(), 1);
    }
    EXPECT_TRUE(clearStaleRunMark(home.path()));
    EXPECT_EQ(state.SP_AutoSendIsRunning(), 0);
}

TEST(ClockTest, ATestClockRunsFromItsStartAtItsSpeed) {
    setTestClock(at("2026/12/31 23:59:00"), 600);
    // 60000 / 600 = 100. For 3000 the plain quotient would be 5, but the answer is 10, so short
    // intervals are not scaled all the way down.
    EXPECT_EQ(clockInterval(60000), 100);
    EXPECT_EQ(clockInterval(3000), 10);
    const std::time_t first = clockNow();
    EXPECT_GE(first, at("2026/12/31 23:59:00"));
    clockSleep(60000); // one clock minute, a tenth of a second
    const std::time_t later = clockNow();
    // 59 leaves room for clock readings cut to whole seconds. The upper bound of 300 clock seconds
    // is half a real second at this speed, which allows for a late wake-up.
    EXPECT_GE(later - first, 59);
    EXPECT_LT(later - first, 300);
    // The test clock outlives the test, so the system time has to be restored for whatever runs
    // next in this process.
    setTestClock(0);
    // The two readings may fall on either side of a second's change.
    EXPECT_LE(std::abs(clockNow() - std::time(nullptr)), 1);
}

} // namespace
} // namespace tmv::foundation
