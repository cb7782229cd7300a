// Real processes starting each other by program code: stand-in programs in a
// folder of their own (see chain/ChainProgram.cpp) run the start-up, the menu
// start, the hand-over and the end routine, and write what they did to files.
#include "foundation/Chaining.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "platform/process/Spawn.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;

const fs::path kChainDir = TMV_CHAIN_DIR;

std::vector<std::string> linesOf(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ChainTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto result = writeInstallerFiles(fallbackLocationFile(home_.path()), home_.path());
        ASSERT_TRUE(result.ok) << result.message;
        settingsFile_ = result.settingsFile;
        local_ = home_ / "TMV" / "LOCAL";
        fs::create_directories(local_);
        fs::create_directories(home_ / "chain");
        messages_ = home_ / "messages.txt";
        setenv("TMV_TEST_MESSAGES", messages_.c_str(), 1);
        unsetenv("TMV_TEST_ANSWERS");
    }
    void TearDown() override { unsetenv("TMV_TEST_MESSAGES"); }

    void steps(const std::string& code, const std::vector<std::string>& lines) {
        std::ofstream out(home_ / "chain" / (code + ".steps"));
        for (const auto& l : lines)
            out << l << "\n";
    }

    // Starts a stand-in program as a menu or the desktop would.
    pid_t launch(const std::string& code) {
        auto r = process::detail::spawnDetached(kChainDir / code, {code});
        EXPECT_EQ(r.error, 0) << code;
        return r.pid;
    }

    // Waits (bounded) until the file has `count` lines; answers what it has.
    static std::vector<std::string> waitForLines(const fs::path& file, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + tmv::test::scaled(std::chrono::seconds(30));
        auto lines = linesOf(file);
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lines = linesOf(file);
        }
        return lines;
    }

    // Waits (bounded) until the process has ended.
    static bool waitForEnd(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + tmv::test::scaled(std::chrono::seconds(30));
        while (fs::exists("/proc/" + std::to_string(pid))) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    fs::path log() const { return home_ / "chain" / "log.txt"; }

    test::TempHome home_;
    std::string settingsFile_;
    fs::path local_, messages_;
};

TEST_F(ChainTest, MenuStartsAProgramThatReturnsToTheMenuWhenItEnds) {
    steps("TMVM010", {"MN menu TMVS100", "MN end"});
    steps("TMVS100", {"exit"});
    launch("TMVM010");
    EXPECT_EQ(waitForLines(log(), 3),
              (std::vector<std::string>{"TMVM010 menu TMVS100", "TMVS100 exit", "TMVM010 end"}));
    // The end routine deleted the marker; the return entry stays.
    EXPECT_FALSE(fs::exists(local_ / "MENU.DAT"));
    EXPECT_EQ(readModori(local_ / "MODORI.DAT", "TMVS100").returnTo, "TMVM010");
    EXPECT_FALSE(fs::exists(messages_));
}

TEST_F(ChainTest, PrintProgramGetsTheHandOverAndRestartsItsCaller) {
    test::writeFile(local_ / "MENU.DAT", "TMVM010\r\n"); // the report dialog was started from the menu
    steps("TMVP010", {"handover TMVP410P", "end"});
    steps("TMVP410P", {"callee"});
    launch("TMVP010");
    EXPECT_EQ(waitForLines(log(), 3),
              (std::vector<std::string>{"TMVP010 handover TMVP410P",
                                        "TMVP410P callee TMVP010|SCR|OUT|TEST.TXT|顧客内容（全件）",
                                        "TMVP010 end"}));
    // The marker stays for the restarted caller; no return entry is written.
    EXPECT_TRUE(fs::exists(local_ / "MENU.DAT"));
    EXPECT_FALSE(fs::exists(local_ / "MODORI.DAT"));
    EXPECT_FALSE(fs::exists(messages_));
}

TEST_F(ChainTest, StartWithoutTheMarkerIsRefusedUnlessTheSettingsAllowIt) {
    steps("TMVS100", {"end"});
    ASSERT_TRUE(waitForEnd(launch("TMVS100")));
    EXPECT_EQ(linesOf(messages_), std::vector<std::string>{"TMVS100\tメニューからしか起動できません"});
    EXPECT_FALSE(fs::exists(log()));

    ASSERT_TRUE(updateSettingsRecord(settingsFile_, [](SysSettingsRec& r) { r.setMenuCheck(2); }));
    ASSERT_TRUE(waitForEnd(launch("TMVS100")));
    EXPECT_EQ(linesOf(log()), std::vector<std::string>{"TMVS100 end"});
    EXPECT_EQ(linesOf(messages_).size(), 1u);
}

TEST_F(ChainTest, UnknownOrUnbuiltProgramsGetTheSuiteMessage) {
    // WBXL200 is offered by a menu but no program of the suite (error 53);
    // TMVA010 is a program of the suite that is not in this folder (told in
    // plain words).
    steps("TMVM010", {"MN run WBXL200", "MN run TMVA010", "MN menu TMVA010"});
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(waitForEnd(launch("TMVM010")));
    EXPECT_EQ(linesOf(messages_), (std::vector<std::string>{"TMVM010\tｴﾗｰ53:WBXL200がありません",
                                                            "TMVM010\tこの機能はまだ使えません",
                                                            "TMVM010\tこの機能はまだ使えません"}));
    // A run that cannot start ends the program; a menu start is refused
    // before anything is written, and the menu goes on.
    EXPECT_EQ(linesOf(log()), (std::vector<std::string>{"TMVM010 run WBXL200", "TMVM010 run TMVA010",
                                                        "TMVM010 menu TMVA010", "TMVM010 NG"}));
    EXPECT_FALSE(fs::exists(local_ / "MODORI.DAT"));
    EXPECT_FALSE(fs::exists(local_ / "MENU.DAT"));
}

TEST_F(ChainTest, MissingSettingsFileEndsTheStartWithTheMessage) {
    fs::remove(settingsFile_);
    steps("TMVM010", {"MN end"});
    ASSERT_TRUE(waitForEnd(launch("TMVM010")));
    EXPECT_EQ(linesOf(messages_),
              std::vector<std::string>{"TMVM010\t下記システム緒言ファイルがありません\\n" + settingsFile_});
    EXPECT_FALSE(fs::exists(log()));
    EXPECT_FALSE(fs::exists(settingsFile_));
}

} // namespace
} // namespace tmv::foundation
