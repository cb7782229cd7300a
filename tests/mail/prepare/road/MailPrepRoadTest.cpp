// TMVL010 reached from its main-menu item and back to the menu, as real
// processes in a temporary HOME: the main menu, TMVL010 and the programs they
// start are executables in a program folder of the test's own.
#include "foundation/HandOver.h"
#include "extraction/ExtractCondRec.h"
#include "extraction/KeyFile.h"
#include "mail/prepare/MailMaster.h"
#include "mail/prepare/MailPrepCore.h"
#include "platform/codec/Cp932.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace tmv::test {
namespace {

using Entries = ReturnEntries;

// The main menu, started from the start screen, and its mail preparation item.
class MailPrepRoadTest : public MenuRoadTest<> {
protected:
    MailPrepRoadTest() : MenuRoadTest("TMVM000", "TMVM010", "TMVL010") {}
};

TEST_F(MailPrepRoadTest, TheMenuItemStartsTheRealProgramWhichStaysOnItsNumberScreen) {
    pc.addProgram("TMVL010");
    EXPECT_EQ(menuClicksItem(), 0);
    int pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = runningProgram(pc.programs() / "TMVL010")) > 0; }));
    started.push_back(pid);
    EXPECT_EQ(usedReturnEntries(pc.local()), (Entries{{"TMVM000", "TMVM010"}, {"TMVM010", "TMVL010"}}));
    std::this_thread::sleep_for(scaled(std::chrono::milliseconds(1500)));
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
    EXPECT_EQ(menuClicksItem(), 0);
    ASSERT_TRUE(standInLogged("TMVM010 marker=- back=TMVM000"))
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
    EXPECT_EQ(menuClicksItem(), 0);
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

// A mail whose stored conditions carry lifetime points the extraction
// refuses (kept from an older file; the condition form cannot change them):
// the real program's save refuses, keeps the conditions as they were and
// leaves no key file that the send would take for these conditions.
TEST_F(MailPrepRoadTest, ARefusedExtractionSavesNoConditionsAndLeavesNoRecipients) {
    {
        auto master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB");
        mail::MailMstRec rec;
        rec.EmlBan = "00001";
        rec.KihYot = "20250401";
        rec.KihMem = "女性向け";
        rec.HbnFnm = (pc.system() / "ELHB" / "HN00001.TXT").string();
        rec.TyuOvf = "1";
        mail::SP_StoreMailMstRec(master, rec, mail::StoreMode::Add);
    }
    for (const char* folder : {"ELHB", "ELFR", "ELDT"})
        fs::create_directories(pc.system() / folder);
    writeFile(pc.system() / "ELHB" / "HN00001.TXT", codec::toCp932("本文\r\n"));
    extraction::ExtractCondRec women;
    extraction::clearExtractCond(women, extraction::Purpose::EL);
    women[extraction::slot::kSexMode] = "3";
    women[extraction::slot::kSex] = "2";
    women[extraction::slot::kLifePointsMode] = "3";
    women[extraction::slot::kLifePointsFrom] = "-1";
    women[extraction::slot::kLifePointsTo] = "-1";
    const fs::path condFile = pc.system() / "ELFR" / "EM00001.SYS";
    const fs::path keyFile = pc.system() / "ELDT" / "EM00001.DAT";
    extraction::writeExtractCond(condFile, women);
    writeFile(keyFile, extraction::formatExtractKeyRec("0000002", "20250301120000"));
    const std::string oldCond = readFile(condFile);

    pc.addExecutable(fs::path(TMV_MAILPREP_TOOLS_DIR) / "tmv_mailprep_driver", "TMVL010");
    pc.addStandIn("TMVM010");
    // The refusal, then Esc's question on the edit screen, both answered OK.
    setenv("TMV_TEST_ANSWERS", "OK,OK", 1);
    setenv("TMV_DRIVE_TMVL010", "text:txtEmlBan=00001|key:F12|key:F12|key:Escape|key:Escape", 1);
    EXPECT_EQ(menuClicksItem(), 0);
    const bool back = standInLogged("TMVM010 marker=- back=TMVM000");
    unsetenv("TMV_TEST_ANSWERS");
    ASSERT_TRUE(back) << (pc.messages().empty() ? "" : pc.messages().back());
    const auto messages = pc.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.front().find("抽出条件を保存していません"), std::string::npos) << messages.front();
    EXPECT_NE(messages.front().find("生涯ポイント"), std::string::npos) << messages.front();
    EXPECT_EQ(readFile(condFile), oldCond);
    EXPECT_FALSE(fs::exists(keyFile));
}

} // namespace
} // namespace tmv::test
