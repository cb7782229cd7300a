// TMVL020 reached from its main-menu item and back to the menu, as real
// processes in a temporary HOME.
#include "mail/send/MailSendCore.h"
#include "tests/launcher/Fixture.h"

#include "platform/records/FileOps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace tmv::test {
namespace {

// The main menu, started from the start screen, and its mail sending item.
class MailSendRoadTest : public MenuRoadTest<> {
protected:
    MailSendRoadTest() : MenuRoadTest("TMVM000", "TMVM010", "TMVL020") {}
};

TEST_F(MailSendRoadTest, TheMenuItemStartsTheRealProgramWhichStaysOnItsSendScreen) {
    pc.addProgram("TMVL020");
    EXPECT_EQ(menuClicksItem(), 0);
    int pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = runningProgram(pc.programs() / "TMVL020")) > 0; }));
    started.push_back(pid);
    std::this_thread::sleep_for(scaled(std::chrono::milliseconds(1500)));
    EXPECT_TRUE(running(pid)) << "messages: " << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_TRUE(pc.messages().empty());
}

TEST_F(MailSendRoadTest, EscOnTheSendScreenReturnsToTheMenuAndRemembersTheScreen) {
    pc.addExecutable(fs::path(TMV_MAILSEND_TOOLS_DIR) / "tmv_mailsend_driver", "TMVL020");
    pc.addStandIn("TMVM010");
    setenv("TMV_DRIVE_TMVL020", "text:txtMailBan=00042|key:Escape", 1);
    EXPECT_EQ(menuClicksItem(), 0);
    ASSERT_TRUE(standInLogged("TMVM010 marker=- back=TMVM000"))
        << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_FALSE(fs::exists(pc.local() / "MENU.DAT"));
    EXPECT_EQ(mail::readMailSendPrm(pc.local() / "TMVL020.PRM").mailNo, "00042");
    EXPECT_TRUE(pc.messages().empty());
}

TEST_F(MailSendRoadTest, F4StartsTheScheduleManagerWithTheMarkerWritten) {
    pc.addExecutable(fs::path(TMV_MAILSEND_TOOLS_DIR) / "tmv_mailsend_driver", "TMVL020");
    pc.addStandIn("TMVL030");
    setenv("TMV_DRIVE_TMVL020", "text:txtMailBan=00042|key:F4", 1);
    EXPECT_EQ(menuClicksItem(), 0);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& line : pc.standInLines())
            if (line.rfind("TMVL030 marker=TMVL020", 0) == 0)
                return true;
        return false;
    })) << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_EQ(mail::readMailSendPrm(pc.local() / "TMVL020.PRM").mailNo, "00042"); // the screen was saved
}

TEST_F(MailSendRoadTest, WhileTheTraySenderRunsTheProgramGoesBackAtOnce) {
    pc.addProgram("TMVL020");
    pc.addStandIn("TMVM010");
    std::string running = "RUN";
    running.resize(128, ' ');
    writeFile(pc.local() / "TMVJDSN.PRM", running);
    // A tray sender that really runs holds its lock (a mark without one is
    // stale and cleared).
    const records::FileLock liveSender(pc.local() / "TMVL200.LCK");
    // The auto-send-running window stands in place of the send screen; its
    // Esc goes back to the menu.
    pc.addExecutable(fs::path(TMV_MAILSEND_TOOLS_DIR) / "tmv_mailsend_driver", "TMVL020");
    setenv("TMV_DRIVE_TMVL020", "key:Escape", 1);
    EXPECT_EQ(menuClicksItem(), 0);
    ASSERT_TRUE(waitFor([&] { return !pc.standInLines().empty(); }));
    EXPECT_TRUE(pc.messages().empty());
    EXPECT_FALSE(fs::exists(pc.local() / "TMVL020.PRM"));
}

} // namespace
} // namespace tmv::test
