// The roads between the menus and the export, backup and restore programs as
// real processes in a temporary HOME: each program is a copy of the
// deliverable or of the script driver (which runs the same start routine),
// started by the previous one through the return table and the marker.
#include "exchange/Backup.h"
#include "foundation/Chaining.h"
#include "foundation/SysStartUp.h"
#include "launcher/WorkDbBuild.h"
#include "platform/lzh/Lzh.h"
#include "tests/exchange/ExchangeSupport.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tmv::test {
namespace {

class ExchangeChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeLogin("boss", "2");
        ASSERT_TRUE(launcher::createWorkDb(pc.local() / "TMV_TRN.MDB", pc.system() / "DATA" / "TMV_MST.MDB").ok);
    }
    void TearDown() override {
        for (const char* code : {"TMVM010", "TMVM910", "TMVC100", "TMVR010", "TMVR100"})
            unsetenv(("TMV_DRIVE_" + std::string(code)).c_str());
        unsetenv("TMV_TEST_ANSWERS");
    }

    // The driver copied under each code.
    void addDriven(std::initializer_list<const char*> codes) {
        for (const char* code : codes) {
            fs::copy_file(fs::path(TMV_EXCHANGE_TOOLS_DIR) / "tmv_exchange_driver", pc.programs() / code,
                          fs::copy_options::overwrite_existing);
            fs::permissions(pc.programs() / code, fs::perms::owner_all, fs::perm_options::add);
        }
    }
    int drive(const std::string& code, const std::vector<std::string>& actions) {
        return runAndWait(pc.programs() / code, actions);
    }
    std::vector<std::string> road() const { return fileLines(pc.home() / "driver.log"); }
    bool roadIs(const std::vector<std::string>& expected) const {
        return waitFor([&] { return road() == expected; });
    }

    InstalledHome pc;
};

TEST_F(ExchangeChainTest, MainMenuToTheExportAndBack) {
    addDriven({"TMVM010", "TMVC100"});
    setenv("TMV_DRIVE_TMVC100", "key:Escape", 1);
    setenv("TMV_DRIVE_TMVM010", "quit", 1);
    EXPECT_EQ(drive("TMVM010", {"click:cmdTMVC100"}), 0);
    EXPECT_TRUE(roadIs({"TMVM010", "TMVC100", "TMVM010"})) << ::testing::PrintToString(road());
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    EXPECT_TRUE(fs::exists(pc.local() / "TMVC100.PRM"));
    EXPECT_TRUE(fs::exists(pc.local() / "TMVC100.KQX"));
}

TEST_F(ExchangeChainTest, MainMenuToTheBackupAndBack) {
    addDriven({"TMVM010", "TMVR010"});
    setenv("TMV_DRIVE_TMVR010", "key:Escape", 1);
    setenv("TMV_DRIVE_TMVM010", "quit", 1);
    EXPECT_EQ(drive("TMVM010", {"click:cmdTMVR010"}), 0);
    EXPECT_TRUE(roadIs({"TMVM010", "TMVR010", "TMVM010"})) << ::testing::PrintToString(road());
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    EXPECT_EQ(fs::file_size(pc.local() / "TMVR010.PRM"), exchange::kDriveRecLength);
}

TEST_F(ExchangeChainTest, MaintenanceMenuToTheRestoreAndBack) {
    addDriven({"TMVM910", "TMVR100"});
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM010", "TMVM910"),
              foundation::ModoriWrite::Written);
    setenv("TMV_DRIVE_TMVR100", "key:Escape", 1);
    setenv("TMV_DRIVE_TMVM910", "quit", 1);
    EXPECT_EQ(drive("TMVM910", {"click:cmdTMVR100"}), 0);
    EXPECT_TRUE(roadIs({"TMVM910", "TMVR100", "TMVM910"})) << ::testing::PrintToString(road());
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
}

TEST_F(ExchangeChainTest, ABackupReturnsToImportStep1WhichStartsWithItsMarker) {
    addDriven({"TMVR010"});
    pc.addStandIn("TMVV010");
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVV010", "TMVR010"),
              foundation::ModoriWrite::Written);
    setenv("TMV_TEST_ANSWERS", "OK,OK", 1);
    EXPECT_EQ(drive("TMVR010", {"text:Drive1=" + pc.home().string(), "click:cmdF12", "text:txtMEMO=月次 締め",
                                "click:cmdF12"}),
              0);
    ASSERT_TRUE(waitFor([&] { return !pc.standInLines().empty(); }));
    EXPECT_EQ(pc.standInLines()[0], "TMVV010 marker=TMVR010 back=");
    const auto messages = pc.messages();
    ASSERT_EQ(messages.size(), 2u) << ::testing::PrintToString(messages);
    EXPECT_NE(messages[0].find("データバックアップ"), std::string::npos);
    EXPECT_NE(messages[1].find("バックアップが終了しました。"), std::string::npos);
    const auto archives = exchange::listBackupArchives(pc.home() / "TMV_BACKUP", "BATMV", 10);
    ASSERT_EQ(archives.paths.size(), 1u);
    EXPECT_NE(messages[1].find(archives.paths[0].filename().string()), std::string::npos);
    EXPECT_NE(archives.paths[0].filename().string().find("月次_締め"), std::string::npos);
    EXPECT_EQ(runCommand({"lha", "t", archives.paths[0].string()}).status, 0);
    EXPECT_EQ(exchange::loadBaseFolder("TMVR010"), pc.home());
}

TEST_F(ExchangeChainTest, AFinishedRestoreEndsAndAsksForARestart) {
    writeFile(pc.system() / "DATA" / "A.DAT", "old");
    ASSERT_TRUE(exchange::makeBackup(pc.system(), pc.home(), "", "20240102030405").ok);
    writeFile(pc.system() / "DATA" / "A.DAT", "new");
    addDriven({"TMVR100"});
    pc.addStandIn("TMVM910");
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM910", "TMVR100"),
              foundation::ModoriWrite::Written);
    setenv("TMV_TEST_ANSWERS", "OK,OK", 1);
    EXPECT_EQ(drive("TMVR100", {"text:Drive1=" + pc.home().string(), "click:cmdF12", "row:lstHAK=0",
                                "click:cmdF12"}),
              0);
    const auto messages = pc.messages();
    ASSERT_EQ(messages.size(), 2u) << ::testing::PrintToString(messages);
    EXPECT_NE(messages[0].find("が対象です。よろしいですか"), std::string::npos);
    EXPECT_NE(messages[1].find(exchange::kRestoreDoneMessage), std::string::npos);
    EXPECT_EQ(readFile(pc.system() / "DATA" / "A.DAT"), "old");
    EXPECT_TRUE(pc.standInLines().empty());
}

TEST_F(ExchangeChainTest, TheExportDeliverableRefusesToStartWithoutTheMarker) {
    pc.addProgram("TMVC100");
    EXPECT_NE(runAndWait(pc.programs() / "TMVC100", {}), 0);
    const auto messages = pc.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("メニューからしか起動できません"), std::string::npos);
}

} // namespace
} // namespace tmv::test
