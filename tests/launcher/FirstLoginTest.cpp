// The first login of a fresh installation, followed through real processes:
// the start screen logs in with the maintenance master word, the main menu
// opens the data-maintenance menu, the user maintenance adds a maintenance
// user, the menus are left back to the start screen (log out), and that user
// logs in. Also the shop settings reached from the main menu and back.
#include "foundation/Chaining.h"
#include "foundation/SysStartUp.h"
#include "menus/UserSettings.h"
#include "platform/codec/Cp932.h"
#include "platform/db/Database.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tmv::test {
namespace {

class FirstLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.addDriver();
        for (const char* code : {"TMVM000", "TMVM010", "TMVM910", "TMVS100", "TMVE010"})
            copyDriverAs(code);
    }
    void TearDown() override {
        for (const std::string& name : envSet)
            unsetenv(name.c_str());
    }

    void copyDriverAs(const std::string& code) {
        pc.addExecutable(pc.programs() / "driver", code);
    }
    void drive(const std::string& code, int visit, const std::string& steps) {
        const std::string name = "TMV_DRIVE_" + code + "_" + std::to_string(visit);
        setenv(name.c_str(), steps.c_str(), 1);
        envSet.push_back(name);
    }
    std::string loginRecord() {
        const std::string bytes = readFile(pc.local() / "F0SysCmTMV.ID");
        return bytes.substr(0, 9);
    }
    // How often the chain has started the program so far.
    std::string visits(const std::string& code) {
        const fs::path counter = pc.home() / ("drive-" + code + ".count");
        return fs::exists(counter) ? readFile(counter) : "0";
    }

    InstalledHome pc;
    std::vector<std::string> envSet;
};

TEST_F(FirstLoginTest, MasterWordThenANewMaintenanceUserLogsIn) {
    // A fresh installation: an empty user file, the master word a setting.
    ASSERT_EQ(readFile(pc.system() / "DATA" / "S1PASID.DAT"), "");
    ASSERT_TRUE(menus::UserSettings::setValue("TmvKey", "MasterWord", "Hoshu-77"));

    // Start screen (first visit from the command line) -> main menu -> data
    // maintenance -> user maintenance: add KANRI with the maintenance right.
    drive("TMVM010", 1, "click:cmdTMVM910");
    drive("TMVM910", 1, "click:cmdTMVS100");
    drive("TMVS100", 1,
          "click:cmdF11|text:txtID=kanri|text:txtPS=Pass9|click:chkKn|text:txtMM=最初の保守者|click:cmdF12|"
          "click:cmdEsc");
    // Back: data maintenance -> main menu -> start screen (logged out), and
    // the new user logs in; the main menu then ends the road.
    drive("TMVM910", 2, "click:cmdESC");
    drive("TMVM010", 2, "click:cmdESC");
    drive("TMVM000", 1, "login:KANRI/pass9|click:cmdTMVM000");
    drive("TMVM010", 3, "quit");

    EXPECT_EQ(runAndWait(pc.programs() / "driver", {"TMVM000", "login:anyone/Hoshu-77", "click:cmdTMVM000"}),
              0);
    ASSERT_TRUE(waitFor([&] { return visits("TMVM010") == "3"; }, std::chrono::seconds(60)))
        << "messages: " << ::testing::PrintToString(pc.messages());
    EXPECT_EQ(codec::fromCp932(readFile(pc.system() / "DATA" / "S1PASID.DAT")),
              "2,kanri,Pass9,最初の保守者\r\n");
    // Logged in as the new user, with the maintenance level.
    ASSERT_TRUE(waitFor([&] { return loginRecord() == "KANRI   2"; })) << loginRecord();
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    EXPECT_EQ(visits("TMVS100"), "1");
    EXPECT_EQ(visits("TMVM910"), "2");
}

TEST_F(FirstLoginTest, ShopSettingsIsReachedFromTheMainMenuAndReturnsToIt) {
    pc.writeUsers({"1,taro,pass1,"});
    drive("TMVM010", 1, "click:cmdTMVE010");
    drive("TMVE010", 1,
          "text:txtShpCod=7|click:cmdF11|text:txtShpNam=ほんてん|click:optSMTP0|click:cmdF12|click:cmdEsc");
    drive("TMVM010", 2, "quit");
    EXPECT_EQ(runAndWait(pc.programs() / "driver", {"TMVM000", "login:taro/pass1", "click:cmdTMVM000"}), 0);
    ASSERT_TRUE(waitFor([&] { return visits("TMVM010") == "2"; }, std::chrono::seconds(60)))
        << ::testing::PrintToString(pc.messages());
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    EXPECT_EQ(visits("TMVE010"), "1");
    auto master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadOnly);
    const auto name = master.scalar("SELECT M3ShpNam FROM \"M3_店番マスタ\" WHERE M3ShpCod = '0007'");
    ASSERT_TRUE(name);
    EXPECT_EQ(std::get<std::string>(*name), "ほんてん");
    // The screen's values were remembered by the close step.
    const std::string prm = readFile(pc.local() / "TMVE010.PRM");
    EXPECT_EQ(prm.substr(0, 13), "0007        1");
}

TEST_F(FirstLoginTest, TheRealProgramsRefuseAStartOutsideTheMenu) {
    for (const char* code : {"TMVS100", "TMVE010"}) {
        fs::remove(pc.programs() / code);
        pc.addProgram(code);
        fs::remove(pc.local() / "MENU.DAT");
        EXPECT_NE(runAndWait(pc.programs() / code, {}), -1) << code;
        EXPECT_TRUE(contains(pc.messages(), std::string(code) + "\tメニューからしか起動できません")) << code;
    }
}

} // namespace
} // namespace tmv::test
