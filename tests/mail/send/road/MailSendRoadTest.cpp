// TMVL020 reached from its main-menu item and back to the menu, as real
// processes in a temporary HOME.
#include "foundation/Chaining.h"
#include "launcher/WorkDbBuild.h"
#include "mail/send/MailSendCore.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace tmv::test {
namespace {

int runningProgram(const fs::path& executable) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) == executable && running(std::stoi(name)))
            return std::stoi(name);
    }
    return 0;
}

class MailSendRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeLogin("taro", "1");
        pc.addDriver();
        const fs::path work = pc.local() / "TMV_TRN.MDB", master = pc.system() / "DATA" / "TMV_MST.MDB";
        ASSERT_TRUE(launcher::createWorkDb(work, master).ok);
        ASSERT_TRUE(launcher::ensureMailErrorTable(work, master).ok);
        ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM000", "TMVM010"),
                  foundation::ModoriWrite::Written);
    }
    void TearDown() override {
        unsetenv("TMV_DRIVE_TMVL020");
        for (int pid : started)
            endProgram(pid);
    }
    int menuClicksMailSend() { return runAndWait(pc.programs() / "driver", {"TMVM010", "click:cmdTMVL020"}); }

    InstalledHome pc;
    std::vector<int> started;
};

TEST_F(MailSendRoadTest, TheMenuItemStartsTheRealProgramWhichStaysOnItsSendScreen) {
    pc.addProgram("TMVL020");
    EXPECT_EQ(menuClicksMailSend(), 0);
    int pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = runningProgram(pc.programs() / "TMVL020")) > 0; }));
    started.push_back(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(running(pid)) << "messages: " << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_TRUE(pc.messages().empty());
}

TEST_F(MailSendRoadTest, EscOnTheSendScreenReturnsToTheMenuAndRemembersTheScreen) {
    pc.addExecutable(fs::path(TMV_MAILSEND_TOOLS_DIR) / "tmv_mailsend_driver", "TMVL020");
    pc.addStandIn("TMVM010");
    setenv("TMV_DRIVE_TMVL020", "text:txtMailBan=00042|key:Escape", 1);
    EXPECT_EQ(menuClicksMailSend(), 0);
    ASSERT_TRUE(waitFor([&] {
        const auto lines = pc.standInLines();
        return std::find(lines.begin(), lines.end(), "TMVM010 marker=- back=TMVM000") != lines.end();
    })) << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_FALSE(fs::exists(pc.local() / "MENU.DAT"));
    EXPECT_EQ(mail::readMailSendPrm(pc.local() / "TMVL020.PRM").mailNo, "00042");
    EXPECT_TRUE(pc.messages().empty());
}

TEST_F(MailSendRoadTest, F4StartsTheScheduleManagerWithTheMarkerWritten) {
    pc.addExecutable(fs::path(TMV_MAILSEND_TOOLS_DIR) / "tmv_mailsend_driver", "TMVL020");
    pc.addStandIn("TMVL030");
    setenv("TMV_DRIVE_TMVL020", "text:txtMailBan=00042|key:F4", 1);
    EXPECT_EQ(menuClicksMailSend(), 0);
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
    // The auto-send-running window stands in place of the send screen; its
    // Esc goes back to the menu.
    pc.addExecutable(fs::path(TMV_MAILSEND_TOOLS_DIR) / "tmv_mailsend_driver", "TMVL020");
    setenv("TMV_DRIVE_TMVL020", "key:Escape", 1);
    EXPECT_EQ(menuClicksMailSend(), 0);
    ASSERT_TRUE(waitFor([&] { return !pc.standInLines().empty(); }));
    EXPECT_TRUE(pc.messages().empty());
    EXPECT_FALSE(fs::exists(pc.local() / "TMVL020.PRM"));
}

} // namespace
} // namespace tmv::test
