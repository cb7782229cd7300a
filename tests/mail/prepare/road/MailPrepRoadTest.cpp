// TMVL010 reached from its main-menu item and back to the menu, as real
// processes in a temporary HOME: the main menu, TMVL010 and the programs they
// start are executables in a program folder of the test's own.
#include "foundation/Chaining.h"
#include "foundation/HandOver.h"
#include "foundation/TextUtil.h"
#include "launcher/WorkDbBuild.h"
#include "mail/prepare/MailPrepCore.h"
#include "platform/records/FixedRecord.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace tmv::test {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries usedReturnEntries(const fs::path& local) {
    records::FixedRecord rec(foundation::ReturnTableRec::kRecordLength);
    Entries out;
    if (!records::readRecord(local / "MODORI.DAT", 1, rec))
        return out;
    const auto table = foundation::ReturnTableRec::fromRecord(rec);
    for (std::size_t i = 0; i < table.state.size(); ++i)
        if (table.state[i] == "YUK")
            out.emplace_back(foundation::SP_TrimBlanks(table.returnTo[i]),
                             foundation::SP_TrimBlanks(table.program[i]));
    return out;
}

// The process running the executable, 0 when none.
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

class MailPrepRoadTest : public ::testing::Test {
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
        unsetenv("TMV_DRIVE_TMVL010");
        for (int pid : started)
            endProgram(pid);
    }
    // The main menu run by the launcher's driver, clicking the mail preparation item.
    int menuClicksMailPrep() { return runAndWait(pc.programs() / "driver", {"TMVM010", "click:cmdTMVL010"}); }
    bool standInStarted(const std::string& line) {
        return waitFor([&] {
            const auto lines = pc.standInLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }

    InstalledHome pc;
    std::vector<int> started;
};

TEST_F(MailPrepRoadTest, TheMenuItemStartsTheRealProgramWhichStaysOnItsNumberScreen) {
    pc.addProgram("TMVL010");
    EXPECT_EQ(menuClicksMailPrep(), 0);
    int pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = runningProgram(pc.programs() / "TMVL010")) > 0; }));
    started.push_back(pid);
    EXPECT_EQ(usedReturnEntries(pc.local()), (Entries{{"TMVM000", "TMVM010"}, {"TMVM010", "TMVL010"}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(running(pid)) << "messages: " << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_TRUE(pc.messages().empty());
}

TEST_F(MailPrepRoadTest, WithoutTheMenuTheProgramRefusesToStart) {
    pc.addProgram("TMVL010");
    EXPECT_NE(runAndWait(pc.programs() / "TMVL010", {}), -1);
    const auto messages = pc.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("メニューからしか起動できません"), std::string::npos);
}

TEST_F(MailPrepRoadTest, EscOnTheNumberScreenReturnsToTheMenu) {
    pc.addExecutable(fs::path(TMV_MAILPREP_TOOLS_DIR) / "tmv_mailprep_driver", "TMVL010");
    pc.addStandIn("TMVM010");
    setenv("TMV_DRIVE_TMVL010", "text:txtEmlBan=00042|key:Escape", 1);
    EXPECT_EQ(menuClicksMailPrep(), 0);
    ASSERT_TRUE(standInStarted("TMVM010 marker=- back=TMVM000"))
        << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_FALSE(fs::exists(pc.local() / "MENU.DAT"));
    EXPECT_EQ(mail::readPrepPrm(pc.local() / "TMVL010.PRM").mailNo, "00042");
    EXPECT_EQ(mail::readPrepPrm(pc.local() / "TMVL010.PRM").listMode, "1");
    EXPECT_TRUE(pc.messages().empty());
}

TEST_F(MailPrepRoadTest, PreviewHandsTheNumberToThePrintProgramAndKeepsTheMarker) {
    {
        auto master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB");
        mail::MailMstRec rec;
        rec.EmlBan = "00042";
        rec.KihMem = "案内";
        mail::SP_StoreMailMstRec(master, rec, mail::StoreMode::Add);
    }
    pc.addExecutable(fs::path(TMV_MAILPREP_TOOLS_DIR) / "tmv_mailprep_driver", "TMVL010");
    pc.addStandIn("TMVL010P");
    setenv("TMV_DRIVE_TMVL010", "text:txtEmlBan=00042|key:F7", 1);
    EXPECT_EQ(menuClicksMailPrep(), 0);
    ASSERT_TRUE(waitFor([&] {
        const auto lines = pc.standInLines();
        return !lines.empty() && lines[0].rfind("TMVL010P marker=TMVM010", 0) == 0;
    })) << (pc.messages().empty() ? "" : pc.messages().back());
    std::array<std::string, 6> slots;
    ASSERT_EQ(foundation::readHandOverFile(pc.local() / "Fctykn1.SYS", slots), foundation::HandOverIo::Ok);
    EXPECT_EQ(slots[0], "TMVL010");
    EXPECT_EQ(slots[1], "SCR");
    EXPECT_EQ(slots[2], "OUT");
    EXPECT_EQ(slots[4], "00042");
    EXPECT_EQ(slots[5], "00042");
    EXPECT_EQ(mail::readPrepPrm(pc.local() / "TMVL010.PRM").mailNo, "00042");
}

} // namespace
} // namespace tmv::test
