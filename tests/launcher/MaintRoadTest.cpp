// The classification, label-sheet and bulk-deletion programs reached from
// the data-maintenance menu as real processes in a HOME of their own, each
// returning to the menu; the bulk deletion's link to the backup and back.
#include "platform/codec/Cp932.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tmv::test {
namespace {

// Plays a whole session across processes. Each program code is set up from the driver, which takes
// its steps for each visit from the environment and counts its visits in a file in the home
// folder.
class MaintRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first, because the loop below uses programs/driver as the source for every
        // code.
        pc.addDriver();
        for (const char* code : {"TMVM000", "TMVM010", "TMVM910", "TMVS200", "TMVS900", "TMVS700"})
            pc.addExecutable(pc.programs() / "driver", code);
        pc.addStandIn("TMVR010");
        pc.writeUsers({"2,kanri,pass9,"});
    }
    void TearDown() override {
        // The variables belong to the whole test process. Left set, they would steer the programs
        // of the next test.
        for (const std::string& name : envSet)
            unsetenv(name.c_str());
    }
    void drive(const std::string& code, int visit, const std::string& steps) {
        // The visit number is part of the name: drive("TMVM910", 2, ...) sets TMV_DRIVE_TMVM910_2.
        // Started programs inherit the environment, so all steps must be set before the first
        // program runs.
        const std::string name = "TMV_DRIVE_" + code + "_" + std::to_string(visit);
        setenv(name.c_str(), steps.c_str(), 1);
        envSet.push_back(name);
    }
    std::string visits(const std::string& code) {
        const fs::path counter = pc.home() / ("drive-" + code + ".count");
        // The count is returned as text, "0" when the program never ran, so it is compared with
        // strings.
        return fs::exists(counter) ? readFile(counter) : "0";
    }

    InstalledHome pc;
    std::vector<std::string> envSet;
};

TEST_F(MaintRoadTest, EachProgramIsReachedFromTheMaintenanceMenuAndReturns) {
    drive("TMVM010", 1, "click:cmdTMVM910");
    drive("TMVM910", 1, "click:cmdTMVS200");
    drive("TMVS200", 1, "click:cmdEsc");
    drive("TMVM910", 2, "click:cmdTMVS900");
    drive("TMVS900", 1, "click:cmdEsc");
    drive("TMVM910", 3, "click:cmdTMVS700");
    drive("TMVS700", 1, "click:Label7");
    drive("TMVS700", 2, "click:cmdEsc");
    drive("TMVM910", 4, "click:cmdESC");
    drive("TMVM010", 2, "quit");

    EXPECT_EQ(runAndWait(pc.programs() / "driver", {"TMVM000", "login:kanri/pass9", "click:cmdTMVM000"}), 0);
    // The driver has ended by now while the chain goes on in other processes, so the end is
    // recognised by the second visit to the main menu.
    ASSERT_TRUE(waitFor([&] { return visits("TMVM010") == "2"; }, std::chrono::seconds(90)))
        << "messages: " << ::testing::PrintToString(pc.messages()) << " visits 910=" << visits("TMVM910")
        << " 700=" << visits("TMVS700");
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    EXPECT_EQ(visits("TMVS200"), "1");
    EXPECT_EQ(visits("TMVS900"), "1");
    EXPECT_EQ(visits("TMVS700"), "2");
    EXPECT_EQ(visits("TMVM910"), "4");
    // The backup started without the marker, with its way back to the bulk deletion.
    EXPECT_EQ(pc.standInLines(), std::vector<std::string>{"TMVR010 marker=- back=TMVS700"});
    // The bulk deletion saved its state on both ways out.
    EXPECT_TRUE(fs::exists(pc.local() / "TMVS700.KQX"));
    EXPECT_EQ(fs::file_size(pc.local() / "TMVS700.PRM"), 4096u);
}

TEST_F(MaintRoadTest, AMissingBackupProgramIsReportedAndTheScreenStays) {
    fs::remove(pc.programs() / "TMVR010");
    drive("TMVM010", 1, "click:cmdTMVM910");
    drive("TMVM910", 1, "click:cmdTMVS700");
    // Both steps belong to one visit: the failed start of the backup leaves the screen open, and
    // the same process then takes the Esc click. That is why the count stays at 1.
    drive("TMVS700", 1, "click:Label7|click:cmdEsc");
    drive("TMVM910", 2, "click:cmdESC");
    drive("TMVM010", 2, "quit");
    EXPECT_EQ(runAndWait(pc.programs() / "driver", {"TMVM000", "login:kanri/pass9", "click:cmdTMVM000"}), 0);
    ASSERT_TRUE(waitFor([&] { return visits("TMVM010") == "2"; }, std::chrono::seconds(60)))
        << ::testing::PrintToString(pc.messages());
    EXPECT_EQ(pc.messages(), std::vector<std::string>{"TMVS700\tこの機能はまだ使えません"});
    EXPECT_EQ(visits("TMVS700"), "1");
}

TEST_F(MaintRoadTest, TheListProgramsRefuseAStartOutsideTheMenu) {
    for (const char* code : {"TMVS200", "TMVS900"}) {
        // SetUp put the driver under this code; the refusal has to come from the real program, so
        // that replaces it.
        fs::remove(pc.programs() / code);
        pc.addProgram(code);
        // Without MENU.DAT the program has no sign that a menu started it.
        fs::remove(pc.local() / "MENU.DAT");
        EXPECT_NE(runAndWait(pc.programs() / code, {}), -1) << code;
        const std::vector<std::string> shown = pc.messages();
        EXPECT_TRUE(std::find(shown.begin(), shown.end(),
                              std::string(code) + "\tメニューからしか起動できません") != shown.end())
            << code;
    }
}

} // namespace
} // namespace tmv::test
