// The launcher, the start screen and the menus as real processes: each test
// copies the programs it needs (the deliverables, a script-driven copy of the
// program under test, stand-ins for the programs it starts) into a program
// folder of its own and follows the chain through the files they leave.
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/SettingsFile.h"
#include "launcher/WorkDbBuild.h"
#include "menus/MenuState.h"
#include "menus/UserSettings.h"
#include "tests/launcher/Fixture.h"

#include <QDate>
#include <gtest/gtest.h>

#include <algorithm>

namespace tmv::test {
namespace {

using Entries = ReturnEntries;

// Gives each test an installed home of its own and ends what the test leaves running. A program
// started detached outlives the call that started it and keeps its once-only lock, so
// waitForRunning notes each process it finds in leftRunning and TearDown ends those.
class ChainTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (int pid : leftRunning)
            endProgram(pid);
    }

    // The process that holds a program's once-only lock, once it does.
    int waitForRunning(const std::string& code) {
        const fs::path lock = pc.local() / (code + ".lck");
        int pid = 0;
        // pid is captured by reference, so the holder seen in the last poll is still known after
        // the wait, even when the wait gave up.
        waitFor([&] {
            pid = lockHolder(lock);
            return running(pid);
        });
        if (pid > 0)
            leftRunning.push_back(pid);
        // The holder may have ended since the poll. The caller then gets 0, which is why the tests
        // check for a value above 0.
        return running(pid) ? pid : 0;
    }

    // Polls, because a program started by the driven one runs on its own and may write its line
    // only after drive() has returned.
    bool standInStarted(const std::string& line) {
        return waitFor([&] { return contains(pc.standInLines(), line); });
    }

    // The first argument is the code of the program to play, the rest are its inputs in order. A
    // test whose screen stays open ends the list with "quit"; the others rely on the program
    // ending by itself.
    int drive(const std::vector<std::string>& args) { return runAndWait(pc.programs() / "driver", args); }

    InstalledHome pc;
    std::vector<int> leftRunning;
};

// ---- the launcher ------------------------------------------------------------------------

class LauncherChainTest : public ChainTest {
protected:
    // Takes the TMV folder away again, so that the launcher has to ask for a folder instead of
    // going straight on to the start screen.
    void SetUp() override { fs::remove_all(pc.home() / "TMV"); }
};

TEST_F(LauncherChainTest, TheFirstRunInstallsOnTheChosenFolderAndStartsTheStartScreen) {
    fs::remove_all(pc.base());
    // The blank and the Japanese characters must survive the text field, the settings record and
    // the folder names created below it.
    const fs::path base = pc.home() / "共有 データ";
    fs::create_directories(base);
    pc.addDriver();
    pc.addStandIn("TMVM000");
    EXPECT_EQ(drive({"LN1START", "text:Drive1=" + base.string(), "click:cmdNext"}), 0);
    // "marker=-" with an empty "back=" is a start outside any menu: no program is named to return
    // to.
    ASSERT_TRUE(standInStarted("TMVM000 marker=- back="));
    EXPECT_TRUE(pc.messages().empty());
    const auto settings =
        foundation::readSettingsRecord(base / "TMV_SVR" / "TMV_SYS" / "INI" / "F0SysCmTMV.QXS");
    ASSERT_TRUE(settings.has_value());
    // The record keeps the folder with a closing slash, so the expected text is the chosen base
    // plus "/TMV_SVR/TMV_SYS/".
    EXPECT_EQ(settings->systemDir(), (base / "TMV_SVR" / "TMV_SYS").string() + "/");
    EXPECT_NE(readFile(pc.home() / "Desktop" / "タムヴ.desktop").find((pc.programs() / "LN1START").string()),
              std::string::npos);
}

TEST_F(LauncherChainTest, GivingUpLeavesNoEmptyFoldersBehind) {
    pc.addDriver();
    EXPECT_EQ(drive({"LN1START", "click:cmdESC"}), 0);
    EXPECT_FALSE(fs::exists(pc.home() / "TMV"));
}

TEST_F(LauncherChainTest, AFolderThatDoesNotExistIsRefusedAndTheScreenStays) {
    pc.addDriver();
    EXPECT_EQ(drive({"LN1START", "text:Drive1=/no/such/folder", "click:cmdNext", "quit"}), 0);
    ASSERT_EQ(pc.messages().size(), 1u);
    EXPECT_NE(pc.messages()[0].find("指定されたフォルダがありません"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(pc.local()));
}

// Uses the plain fixture, whose installation is intact. The real launcher runs without the driver,
// so nobody could answer a screen: it has to go on by itself.
TEST_F(ChainTest, OnAnInstalledPcTheLauncherStartsTheStartScreenAtOnce) {
    pc.addProgram("LN1START");
    pc.addStandIn("TMVM000");
    EXPECT_EQ(runAndWait(pc.programs() / "LN1START", {}), 0);
    ASSERT_TRUE(standInStarted("TMVM000 marker=- back="));
    EXPECT_TRUE(pc.messages().empty());
}

// ---- the start screen --------------------------------------------------------------------

class StartScreenChainTest : public ChainTest {
protected:
    // The leading number of a user line is the permission level that ends up in the login file: 1
    // is an ordinary user, 2 may do maintenance. The stale return pair lets the tests see whether
    // the start screen clears the table.
    void SetUp() override {
        pc.writeUsers({"1,taro,Pass1,", "2,boss,Kanri,"});
        pc.addDriver();
        pc.addStandIn("TMVM010");
        // What a previous visit left in the return table.
        ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM010", "TMVA010"),
                  foundation::ModoriWrite::Written);
    }
};

TEST_F(StartScreenChainTest, ARightPasswordRebuildsTheWorkDatabaseAndStartsTheMainMenu) {
    // The stored user is taro/Pass1; typing TARO/pass1 shows that upper and lower case make no
    // difference to the login.
    EXPECT_EQ(drive({"TMVM000", "login:TARO/pass1", "click:cmdTMVM000"}), 0);
    ASSERT_TRUE(standInStarted("TMVM010 marker=- back=TMVM000"));
    // Only the new pair may be in the table. The pair TMVM010/TMVA010 from SetUp would show up
    // here if the start screen had merely added a row.
    EXPECT_EQ(usedReturnEntries(pc.local()), (Entries{{"TMVM000", "TMVM010"}}));
    const std::string id = readFile(pc.local() / "F0SysCmTMV.ID");
    // The name is stored in capitals and padded to eight characters, followed by the level:
    // "TARO", four blanks, "1".
    EXPECT_EQ(id.substr(0, 9), "TARO    1");
    ASSERT_TRUE(
        foundation::openDataBases(pc.system() / "DATA" / "TMV_MST.MDB", pc.local() / "TMV_TRN.MDB").ok);
    EXPECT_EQ(foundation::linkedTables(foundation::WorkDb()).size(), 8u);
    foundation::SP_CloseDataBases();
    EXPECT_EQ(menus::UserSettings::value("TmvKey", "RunPath"), pc.programs().string());
}

TEST_F(StartScreenChainTest, AWrongPasswordIsToldAndTheStartScreenStays) {
    EXPECT_EQ(drive({"TMVM000", "login:taro/wrong", "click:cmdTMVM000", "quit"}), 0);
    EXPECT_TRUE(contains(pc.messages(), "パスワードが違います"));
    EXPECT_TRUE(pc.standInLines().empty());
    // The table is blanked although the login failed: 4864 spaces, without the pair written in
    // SetUp.
    EXPECT_EQ(readFile(pc.local() / "MODORI.DAT"), std::string(4864, ' '));
    EXPECT_FALSE(fs::exists(pc.local() / "F0SysCmTMV.ID"));
}

TEST_F(StartScreenChainTest, AWorkDatabaseInUseStopsTheLogin) {
    // held must live until the test ends, as it stands for another program using the work
    // database. A shared lock is already enough to keep the start screen from rebuilding it.
    auto held = foundation::WorkDbLock::shared(pc.local() / "TMV_TRN.MDB");
    ASSERT_TRUE(held.has_value());
    EXPECT_NE(drive({"TMVM000", "login:taro/Pass1", "click:cmdTMVM000"}), 0);
    EXPECT_TRUE(contains(pc.messages(), "このＰＣで他のポイントシステムが稼働しています"));
    EXPECT_TRUE(usedReturnEntries(pc.local()).empty());
    EXPECT_TRUE(pc.standInLines().empty());
}

// Runs the same exit three times with a different exit program in the settings: the fixture's own
// value, a command line with a path, and a program code. Only the code leads to a start.
TEST_F(StartScreenChainTest, LeavingStartsOnlyAProgramOfTheSuiteNamedInTheSettings) {
    const fs::path settingsFile = pc.system() / "INI" / "F0SysCmTMV.QXS";
    EXPECT_EQ(drive({"TMVM000", "click:cmdESC"}), 0);
    EXPECT_TRUE(pc.messages().empty());

    const fs::path marker = pc.home() / "ran";
    ASSERT_TRUE(foundation::updateSettingsRecord(settingsFile, [&](foundation::SysSettingsRec& r) {
        r.setExitProgram("/usr/bin/touch " + marker.string());
    }));
    EXPECT_NE(drive({"TMVM000", "click:cmdESC"}), 0);
    ASSERT_EQ(pc.messages().size(), 1u);
    // The message names the command without its argument; the missing marker file below proves
    // that touch did not run.
    EXPECT_NE(pc.messages()[0].find("ｴﾗｰ53:/usr/bin/touch"), std::string::npos);
    EXPECT_FALSE(fs::exists(marker));

    pc.addStandIn("TMVM910");
    ASSERT_TRUE(foundation::updateSettingsRecord(
        settingsFile, [](foundation::SysSettingsRec& r) { r.setExitProgram("TMVM910"); }));
    EXPECT_EQ(drive({"TMVM000", "click:cmdESC"}), 0);
    EXPECT_TRUE(standInStarted("TMVM910 marker=- back="));
}

TEST_F(ChainTest, ASecondStartScreenOrMainMenuIsRefused) {
    pc.writeLogin("taro", "1");
    pc.addProgram("TMVM000");
    pc.addProgram("TMVM010");
    struct Case {
        const char* code;
        const char* message;
    };
    for (const Case c :
         {Case{"TMVM000", "すでに起動されています"}, Case{"TMVM010", "システムは、すでに起動されています"}}) {
        // The first copy runs detached and holds the lock while the second is started and waited
        // for. The second must end with status 0 and leave the lock with the first.
        startDetached(pc.programs() / c.code, {});
        const int first = waitForRunning(c.code);
        ASSERT_GT(first, 0) << c.code;
        EXPECT_EQ(runAndWait(pc.programs() / c.code, {}), 0);
        // The tab ties the match to the start of the message text. Without it the shorter text of
        // TMVM000 would also be found inside the longer one of TMVM010.
        EXPECT_TRUE(contains(pc.messages(), std::string("\t") + c.message)) << c.code;
        EXPECT_TRUE(running(first));
        EXPECT_EQ(lockHolder(pc.local() / (std::string(c.code) + ".lck")), first);
        endProgram(first);
    }
}

// ---- the menus ---------------------------------------------------------------------------

class MenuChainTest : public ChainTest {
protected:
    // Builds the state in which the main menu normally starts: a logged-in ordinary user, a work
    // database and a return pair saying that TMVM000 started TMVM010.
    void SetUp() override {
        pc.writeLogin("taro", "1");
        pc.addDriver();
        // The start screen made the work database and started the main menu.
        const fs::path work = pc.local() / "TMV_TRN.MDB", master = pc.system() / "DATA" / "TMV_MST.MDB";
        ASSERT_TRUE(launcher::createWorkDb(work, master).ok);
        ASSERT_TRUE(launcher::ensureMailErrorTable(work, master).ok);
        ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM000", "TMVM010"),
                  foundation::ModoriWrite::Written);
    }
    // Reads the file anew on each call, so a test sees what the ended process saved.
    menus::MenuStateRec state(const char* menu) {
        return menus::MenuStateFile::forMenu(pc.local(), menu).read();
    }
};

TEST_F(MenuChainTest, AProgramStartedFromTheMainMenuStartsItAgainWhenItEnds) {
    pc.addProgram("TMVM010");
    pc.addStandIn("TMVA010");
    EXPECT_EQ(drive({"TMVM010", "click:imgN1(5)", "click:cmdTMVA010"}), 0);
    ASSERT_TRUE(standInStarted("TMVA010 marker=TMVM010 back=TMVM010"));
    const int again = waitForRunning("TMVM010");
    ASSERT_GT(again, 0);
    // The lock only tells that some process holds it; the link in /proc shows that this process is
    // the real menu and not the driver.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(again) + "/exe"), pc.programs() / "TMVM010");
    EXPECT_FALSE(fs::exists(pc.local() / "MENU.DAT")); // the program's end routine deleted it
    EXPECT_EQ(state("TMVM010").item, 15);
    EXPECT_EQ(state("TMVM010").picture, 5);
    EXPECT_EQ(usedReturnEntries(pc.local()), (Entries{{"TMVM000", "TMVM010"}, {"TMVM010", "TMVA010"}}));
    EXPECT_TRUE(pc.messages().empty());
}

TEST_F(MenuChainTest, EscLeavesTheMainMenuForTheStartScreen) {
    pc.addStandIn("TMVM000");
    // Item 27 and picture 2 are set beforehand. Leaving with Esc saves the newly clicked picture 4
    // but keeps item 27, since no item was chosen.
    menus::MenuStateFile::forMenu(pc.local(), "TMVM010").write(27, 2, nullptr);
    EXPECT_EQ(drive({"TMVM010", "click:imgN1(4)", "key:Escape"}), 0);
    ASSERT_TRUE(standInStarted("TMVM000 marker=- back="));
    EXPECT_EQ(state("TMVM010").item, 27);
    EXPECT_EQ(state("TMVM010").picture, 4);
}

TEST_F(MenuChainTest, AnItemWithoutItsProgramIsToldAndTheMenuStays) {
    // A refused start must leave no trace, so the return table is compared byte for byte, and
    // neither a menu state nor a MENU.DAT may appear.
    const std::string before = readFile(pc.local() / "MODORI.DAT");
    EXPECT_EQ(drive({"TMVM010", "click:cmdTMVC100", "quit"}), 0);
    ASSERT_EQ(pc.messages().size(), 1u);
    EXPECT_NE(pc.messages()[0].find("この機能はまだ使えません"), std::string::npos);
    EXPECT_FALSE(fs::exists(pc.local() / "TMVM010.PRM"));
    EXPECT_FALSE(fs::exists(pc.local() / "MENU.DAT"));
    EXPECT_EQ(readFile(pc.local() / "MODORI.DAT"), before);
}

TEST_F(MenuChainTest, TheMaintenanceMenuSendsAnOrdinaryUserBack) {
    pc.addStandIn("TMVM010");
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM010", "TMVM910"),
              foundation::ModoriWrite::Written);
    // No click is needed: the level 1 login from SetUp is turned away at the start. TMVM010 comes
    // back with "back=TMVM000", so its own return pair has survived.
    EXPECT_EQ(drive({"TMVM910"}), 0);
    EXPECT_TRUE(contains(pc.messages(), "この処理には保守可能権限が必要です"));
    ASSERT_TRUE(standInStarted("TMVM010 marker=- back=TMVM000"));
    EXPECT_FALSE(fs::exists(pc.local() / "TMVM910.PRM"));
}

TEST_F(MenuChainTest, TheMaintenanceMenuStartsItsProgramsForMaintenanceUsers) {
    // Replaces the ordinary login from SetUp with one of level 2, which the maintenance menu lets
    // in.
    pc.writeLogin("boss", "2");
    pc.addProgram("TMVM910");
    pc.addStandIn("TMVR100");
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM010", "TMVM910"),
              foundation::ModoriWrite::Written);
    EXPECT_EQ(drive({"TMVM910", "click:cmdTMVR100"}), 0);
    ASSERT_TRUE(standInStarted("TMVR100 marker=TMVM910 back=TMVM910"));
    EXPECT_GT(waitForRunning("TMVM910"), 0);
    EXPECT_EQ(state("TMVM910").item, 17);
}

TEST_F(MenuChainTest, TheWebMenuStartsTheCountOfANewMonthAndStaysForAMissingProgram) {
    const fs::path settingsFile = pc.system() / "INI" / "F0SysCmTMV.QXS";
    ASSERT_TRUE(foundation::updateSettingsRecord(settingsFile, [](foundation::SysSettingsRec& r) {
        // A month long past makes the menu start a new count: the month becomes the current one
        // and "000123" becomes blank, even though the chosen program is missing.
        r.setWebSendMonth("201001");
        r.setWebSendCount("000123");
    }));
    menus::MenuStateFile::forMenu(pc.local(), "WBXLM10").write(14, 7, nullptr);
    EXPECT_EQ(drive({"WBXLM10", "click:cmdWBXL200", "quit"}), 0);
    ASSERT_EQ(pc.messages().size(), 1u);
    EXPECT_NE(pc.messages()[0].find("ｴﾗｰ53:WBXL200がありません"), std::string::npos);
    const auto settings = foundation::readSettingsRecord(settingsFile);
    EXPECT_EQ(settings->webSendMonth(), QDate::currentDate().toString("yyyyMM").toStdString());
    EXPECT_EQ(settings->webSendCount(), "");
    // The failed start leaves the remembered item at 14 instead of moving it to the item clicked.
    EXPECT_EQ(state("WBXLM10").item, 14);

    // In the same month the count stays.
    ASSERT_TRUE(foundation::updateSettingsRecord(
        settingsFile, [](foundation::SysSettingsRec& r) { r.setWebSendCount("000007"); }));
    // The first run has already stored the current month, so this start finds no change and leaves
    // "000007" alone.
    EXPECT_EQ(drive({"WBXLM10", "quit"}), 0);
    EXPECT_EQ(foundation::readSettingsRecord(settingsFile)->webSendCount(), "000007");
}

} // namespace
} // namespace tmv::test
