/*
 * Checks how small status records and the schedule file turn into the two labels of a
 * SendStatusView. The fixture owns a temporary home; status() and schedule() write files there and
 * view() evaluates them afresh, so a test can change one file and ask again. The state in
 * TMVJDS2.PRM decides whether the labels can show. For the state MTI, TMVJDSN.PRM and the lock
 * TMVL200.LCK choose between the sending and the waiting caption. The second label gives a retry
 * count or, without one, the earliest waiting entry.
 */
#include "menus/SendStatus.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace tmv::test {
namespace {

namespace fs = std::filesystem;

class SendStatusTest : public ::testing::Test {
protected:
    void status(const char* file, const std::string& text) {
        std::string record = text;
        // An empty text thus becomes 128 blanks, not an empty file; a longer text would be cut to
        // 128 bytes.
        record.resize(128, ' ');
        writeFile(home / file, record);
    }
    void schedule(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines)
            text += l + "\r\n";
        writeFile(scheduleFile, codec::toCp932(text));
    }
    menus::SendStatusView view() { return menus::sendStatus(home.path(), scheduleFile); }

    TempHome home;
    // Has to stay below home: members are initialised in the order of declaration, and this path
    // is built from it.
    fs::path scheduleFile = home / "DATA" / "MJIKANSOU.SYS";
};

TEST_F(SendStatusTest, TheChainStateDecidesWhetherTimedSendingShows) {
    schedule({"2,1,00001,2010/06/01,10:30,a,b,c,d,e,f"});
    struct Case {
        const char* state;
        bool running;
        bool visible;
        const char* caption; // "" = kept
        bool senderLives = true; // a tray sender holds TMVL200.LCK
    };
    const Case cases[] = {
        {"MTI", true, true, "時刻指定送信にてメール送信中"},
        // A mark left by a sender that was killed: nobody sends.
        {"MTI", true, true, "時刻指定送信処理待ち中", false},
        {"MTI", false, true, "時刻指定送信処理待ち中"},
        {"GAM", true, true, ""},
        {"DNS", false, true, ""},
        {"END", false, true, ""},
        {"LER", false, true, ""},
        {"NRN", true, false, ""},
        {"XYZ", false, false, ""},
        {"", false, false, ""},
    };
    for (const Case& c : cases) {
        status("TMVJDS2.PRM", c.state);
        status("TMVJDSN.PRM", c.running ? "RUN" : "");
        // The lock lasts for one pass of the loop. It is released at the closing brace, so the
        // case with senderLives false really finds it free.
        std::optional<records::FileLock> sender;
        if (c.senderLives)
            sender.emplace(home / "TMVL200.LCK");
        const menus::SendStatusView v = view();
        EXPECT_EQ(v.jsVisible, c.visible) << c.state;
        // An absent caption means that the label keeps its text; value_or turns it into the ""
        // used in the table.
        EXPECT_EQ(v.jsCaption.value_or(""), c.caption) << c.state;
        EXPECT_EQ(v.erVisible, c.visible) << c.state;
        if (c.visible) {
            EXPECT_EQ(v.erCaption, "次回送信予定:2010/06/01 10:30") << c.state;
        }
    }
}

TEST_F(SendStatusTest, ARetryCountIsShownInPlaceOfTheNextDueTime) {
    schedule({"2,1,00001,2010/06/01,10:30"});
    status("TMVJDS2.PRM", "MTI");
    status("TMVJDS3.PRM", "3");
    menus::SendStatusView v = view();
    EXPECT_TRUE(v.erVisible);
    EXPECT_EQ(v.erCaption, "接続エラー発生中 再試行 3回目");
    // A count of blanks is no count, so the label falls back to the due time.
    status("TMVJDS3.PRM", "    ");
    EXPECT_EQ(view().erCaption, "次回送信予定:2010/06/01 10:30");
}

TEST_F(SendStatusTest, TheEarliestWaitingEntryIsNamed) {
    status("TMVJDS2.PRM", "MTI");
    // The entries whose first field is 2 wait, and "02" counts as 2. That leaves 07/01 09:00,
    // 06/15 18:00 and 06/15 08:00, of which the last is earliest; the older dates under 1 and 3
    // are passed over.
    schedule({
        "2,1,00001,2010/07/01,09:00",
        "1,2,00002,2010/01/01,00:00", // already sent: not waiting
        "2,3,00003,2010/06/15,18:00",
        "02,4,00004,2010/06/15,08:00",
        "3,5,00005,2009/01/01,00:00",
    });
    EXPECT_EQ(view().erCaption, "次回送信予定:2010/06/15 08:00");
}

TEST_F(SendStatusTest, NothingWaitingOrNoFilesShowsNoSecondLabel) {
    status("TMVJDS2.PRM", "MTI");
    // The only entry is not waiting, so the first label shows by the state alone and the second
    // stays away.
    schedule({"1,1,00001,2010/07/01,09:00"});
    menus::SendStatusView v = view();
    EXPECT_TRUE(v.jsVisible);
    EXPECT_FALSE(v.erVisible);

    fs::remove(scheduleFile);
    EXPECT_FALSE(view().erVisible);

    TempHome empty;
    const menus::SendStatusView none = menus::sendStatus(empty.path(), empty / "DATA" / "MJIKANSOU.SYS");
    EXPECT_FALSE(none.jsVisible);
    EXPECT_FALSE(none.erVisible);
    // Reading creates no status file.
    EXPECT_FALSE(fs::exists(empty / "TMVJDS2.PRM"));
    EXPECT_FALSE(fs::exists(empty / "TMVJDS3.PRM"));
}

} // namespace
} // namespace tmv::test
