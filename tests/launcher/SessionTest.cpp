// Who may start when: several users on one shared system folder, a second
// launcher or start screen while the suite runs, and the once-only locks'
// messages. Real processes in test program folders, as in ChainTest.
#include "foundation/Chaining.h"
#include "foundation/SettingsFile.h"
#include "launcher/StartScreen.h"
#include "launcher/WorkDbBuild.h"
#include "platform/records/FixedRecord.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tmv::test {
namespace {

// The environment of a user, for the programs the test starts next.
void actAs(const InstalledHome& pc) {
    setenv("HOME", pc.home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pc.home() / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (pc.home() / ".local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (pc.home() / ".runtime").c_str(), 1);
    setenv("TMV_TEST_MESSAGES", pc.messagesFile().c_str(), 1);
}

// The running holder of a program's once-only lock in a local folder, 0 when
// none shows up.
int holderOf(const fs::path& local, const std::string& code) {
    int pid = 0;
    waitFor([&] {
        pid = lockHolder(local / (code + ".lck"));
        return running(pid);
    });
    return running(pid) ? pid : 0;
}

class SessionTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (int pid : started)
            endProgram(pid);
    }
    std::vector<int> started;
};

// Two users install onto one base folder and log in at the same time: each
// works in their own local folder ($HOME/TMV/LOCAL), the system folder is
// the one both share.
TEST_F(SessionTest, TwoUsersOnOneSystemFolderWorkAtOnceEachInTheirOwnLocalFolder) {
    InstalledHome alice;
    alice.writeUsers({"1,alice,pw1,", "2,bob,pw2,"});
    InstalledHome bob(false);
    const launcher::InstallResult second = bob.installer().install(alice.base());
    ASSERT_EQ(second.step, launcher::InstallStep::Done) << second.message;

    struct User {
        const InstalledHome* pc;
        std::string login, storedId;
    };
    const User users[] = {{&alice, "alice/pw1", "alice   1"}, {&bob, "bob/pw2", "bob     2"}};
    std::vector<int> menus;
    for (const User& u : users) {
        actAs(*u.pc);
        u.pc->addDriver();
        u.pc->addProgram("TMVM010");
        EXPECT_EQ(runAndWait(u.pc->programs() / "driver", {"TMVM000", "login:" + u.login, "click:cmdTMVM000"}), 0);
        const int menu = holderOf(u.pc->local(), "TMVM010");
        ASSERT_GT(menu, 0) << u.login;
        started.push_back(menu);
        menus.push_back(menu);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const User& u = users[i];
        EXPECT_TRUE(running(menus[i])) << u.login; // both main menus at once
        EXPECT_TRUE(u.pc->messages().empty()) << u.login << ": " << (u.pc->messages().empty() ? "" : u.pc->messages()[0]);
        EXPECT_EQ(readFile(u.pc->local() / "F0SysCmTMV.ID").substr(0, 9), u.storedId);
        EXPECT_TRUE(fs::exists(u.pc->local() / "TMV_TRN.MDB")) << u.login;
        const auto back = foundation::readModori(u.pc->local() / "MODORI.DAT", "TMVM010");
        EXPECT_EQ(back.returnTo, "TMVM000") << u.login;
    }
    // One settings record, in the shared system folder, naming no one's home.
    const auto settings = foundation::readSettingsRecord(alice.system() / "INI" / "F0SysCmTMV.QXS");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->localDir(), "~/TMV/LOCAL/");
    EXPECT_FALSE(fs::exists(bob.system()));
    actAs(alice);
}

// A shared system folder set up by an older installation holds the first
// user's absolute local folder; the next user's installation turns it into
// the home-relative form instead of working in the first user's folder.
TEST_F(SessionTest, AnInstallationOntoAnOlderSharedFolderMakesTheLocalFolderEachUsersOwn) {
    InstalledHome alice;
    const fs::path settingsFile = alice.system() / "INI" / "F0SysCmTMV.QXS";
    ASSERT_TRUE(foundation::updateSettingsRecord(
        settingsFile, [&](foundation::SysSettingsRec& r) { r.setLocalDir(alice.local().string() + "/"); }));
    InstalledHome bob(false);
    ASSERT_EQ(bob.installer().install(alice.base()).step, launcher::InstallStep::Done);
    EXPECT_EQ(foundation::readSettingsRecord(settingsFile)->localDir(), "~/TMV/LOCAL/");
    bob.startUp();
    EXPECT_EQ(foundation::Sys().paths.LocalDir, bob.local().string() + "/");
    actAs(alice);
}

// While any program of the suite runs (here the main menu), neither the
// launcher nor the start screen may start: the start screen would clear the
// return table under the running menu.
TEST_F(SessionTest, ASecondLauncherOrStartScreenWhileTheSuiteRunsChangesNothing) {
    InstalledHome pc;
    pc.writeLogin("taro", "1");
    pc.addProgram("LN1START");
    pc.addProgram("TMVM000");
    pc.addProgram("TMVM010");
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM000", "TMVM010"),
              foundation::ModoriWrite::Written);
    started.push_back(startDetached(pc.programs() / "TMVM010", {}));
    const int menu = holderOf(pc.local(), "TMVM010");
    ASSERT_GT(menu, 0);
    const std::string table = readFile(pc.local() / "MODORI.DAT");

    for (const char* code : {"LN1START", "TMVM000"}) {
        fs::remove(pc.messagesFile());
        EXPECT_EQ(runAndWait(pc.programs() / code, {}), 0) << code;
        EXPECT_TRUE(contains(pc.messages(), "\tすでに起動されています")) << code;
        EXPECT_EQ(readFile(pc.local() / "MODORI.DAT"), table) << code;
        EXPECT_EQ(lockHolder(pc.local() / "TMVM000.lck"), 0) << code; // no start screen runs
        EXPECT_TRUE(running(menu)) << code;
    }
}

// The once-only locks say "すでに起動されています" only when a running
// program holds them; a local folder that is not there is named with the reason.
TEST_F(SessionTest, ALockThatCannotBeMadeNamesTheFolderAndTheReason) {
    InstalledHome pc;
    pc.addProgram("TMVM000");
    pc.addProgram("TMVM010");
    fs::remove_all(pc.local());
    for (const char* code : {"TMVM000", "TMVM010"}) {
        fs::remove(pc.messagesFile());
        runAndWait(pc.programs() / code, {});
        const std::vector<std::string> shown = pc.messages();
        ASSERT_FALSE(shown.empty()) << code;
        EXPECT_FALSE(contains(shown, "すでに起動されています")) << code << ": " << shown[0];
        EXPECT_TRUE(contains(shown, pc.local().string())) << code << ": " << shown[0];
        EXPECT_TRUE(contains(shown, "フォルダがありません")) << code << ": " << shown[0];
        EXPECT_FALSE(fs::exists(pc.local())) << code;
    }
}

// What an interrupted program left behind goes at the next start of the
// start screen: the temporaries of its atomic writes and the super-journal of
// a commit over both databases; what is being written or fresh stays.
TEST_F(SessionTest, TheStartScreenRemovesTheStaleTemporariesOfInterruptedPrograms) {
    InstalledHome pc;
    pc.startUp();
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const fs::path stale[] = {pc.local() / ".MODORI.DAT.x1Y2z3", pc.system() / "DMDT" / ".DM00001.DAT.Ab12Cd",
                              pc.system() / "INI" / ".F0SysCmTMV.QXS.q9w8e7"};
    for (const fs::path& f : stale) {
        writeFile(f, "half written");
        fs::last_write_time(f, old);
    }
    const fs::path fresh = pc.system() / "DATA" / ".S1PASID.DAT.n0w0n0";
    writeFile(fresh, "being written right now");
    const fs::path superJournal = pc.local() / "TMV_TRN.MDB-mj0A1B2C3D";
    writeFile(superJournal, "super-journal of an interrupted commit");

    launcher::removeStaleTemporaries(foundation::Sys().paths);
    for (const fs::path& f : stale)
        EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_TRUE(fs::exists(fresh));

    ASSERT_TRUE(launcher::createWorkDb(pc.local() / "TMV_TRN.MDB", pc.system() / "DATA" / "TMV_MST.MDB").ok);
    EXPECT_FALSE(fs::exists(superJournal));
}

} // namespace
} // namespace tmv::test
