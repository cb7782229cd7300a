// The restore as real processes on one system folder: a second user (a HOME
// of its own) whose program has the master open keeps the restore out; a
// restore program killed (kill -9) at any moment leaves a system folder, old
// or new, on which the next program starts.
#include "exchange/Backup.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "foundation/SystemFolderSwap.h"
#include "launcher/WorkDbBuild.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace tmv::test {
namespace {

class RestoreRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeLogin("boss", "2");
        ASSERT_TRUE(launcher::createWorkDb(pc.local() / "TMV_TRN.MDB", master()).ok);
        writeFile(pc.system() / "DATA" / "A.DAT", "old");
        ASSERT_TRUE(exchange::makeBackup(pc.system(), pc.home(), "", "20240102030405").ok);
        writeFile(pc.system() / "DATA" / "A.DAT", "new");
        for (const char* code : {"TMVR100", "TMVM910"})
            pc.addExecutable(fs::path(TMV_EXCHANGE_TOOLS_DIR) / "tmv_exchange_driver", code);
        setenv("TMV_TEST_ANSWERS", "OK,OK", 1);
    }
    void TearDown() override {
        for (int pid : started)
            endProgram(pid);
        unsetenv("TMV_TEST_ANSWERS");
        unsetenv("TMV_TEST_RESTORE_SWAP");
    }

    fs::path master() const { return pc.system() / "DATA" / "TMV_MST.MDB"; }

    // The restore program choosing the one archive; "quit" ends it when it
    // stays on its screen after a refusal.
    static std::vector<std::string> restoreActions(const fs::path& base) {
        return {"text:Drive1=" + base.string(), "click:cmdF12", "row:lstHAK=0", "click:cmdF12", "quit"};
    }
    int startRestore() {
        fs::remove(pc.messagesFile());
        return startDetached(pc.programs() / "TMVR100", restoreActions(pc.home()));
    }

    // A second user of this PC (or another PC) on the same system folder:
    // a HOME of its own with the location file, local folder, login and work
    // database.
    fs::path secondUser() {
        const fs::path home2 = pc.home() / "hanako";
        const fs::path local2 = home2 / "TMV" / "LOCAL";
        fs::create_directories(foundation::fallbackLocationFile(home2).parent_path());
        fs::copy_file(foundation::fallbackLocationFile(pc.home()), foundation::fallbackLocationFile(home2));
        fs::create_directories(local2);
        fs::permissions(local2, fs::perms::owner_all);
        foundation::writeLoginIdFile(local2 / "F0SysCmTMV.ID", "hanako", "2");
        EXPECT_TRUE(launcher::createWorkDb(local2 / "TMV_TRN.MDB", master()).ok);
        return home2;
    }
    // Starts a program of the shared program folder as that user.
    int startAs(const fs::path& home2, const std::string& code) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("TMV_TEST_MESSAGES=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("HOME=" + home2.string());
        env.push_back("TMV_TEST_MESSAGES=" + (home2 / "messages.txt").string());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string name = code;
        char* argv[] = {name.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, (pc.programs() / code).c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            return -1;
        started.push_back(pid);
        return pid;
    }
    static int waitEnd(int pid) {
        int status = 0;
        for (int i = 0; i < 3000; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    bool messageShown(const std::string& text) const {
        for (const auto& line : pc.messages())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The system folder in place and whole: the settings file, the master
    // that opens and passes its check, the data of before or of the archive.
    void expectSystemFolderWhole() const {
        ASSERT_TRUE(fs::exists(pc.system() / "INI" / "F0SysCmTMV.QXS"));
        const std::string data = readFile(pc.system() / "DATA" / "A.DAT");
        EXPECT_TRUE(data == "old" || data == "new") << data;
        auto db = db::Database::open(master(), db::Database::Mode::ReadOnly);
        EXPECT_EQ(std::get<std::string>(*db.scalar("PRAGMA integrity_check")), "ok");
    }

    InstalledHome pc;
    std::vector<int> started;
};

TEST_F(RestoreRoadTest, ASecondUserWithTheMasterOpenKeepsTheRestoreOut) {
    const fs::path home2 = secondUser();
    // The second user sits in the data-maintenance menu, the master open.
    const int other = startAs(home2, "TMVM910");
    ASSERT_GT(other, 0);
    ASSERT_TRUE(waitFor([&] { return !foundation::MasterDbLock::tryExclusive(master()).has_value(); }));

    EXPECT_EQ(waitEnd(startRestore()), 0);
    EXPECT_TRUE(messageShown("他のユーザーまたは他のＰＣがデータを使用しているため復元できません。"))
        << ::testing::PrintToString(pc.messages());
    EXPECT_FALSE(messageShown(std::string(exchange::kRestoreDoneMessage)));
    EXPECT_EQ(readFile(pc.system() / "DATA" / "A.DAT"), "new");
    EXPECT_TRUE(running(other));

    // Once the second user has left, the restore goes through.
    endProgram(other);
    EXPECT_EQ(waitEnd(startRestore()), 0);
    EXPECT_TRUE(messageShown(std::string(exchange::kRestoreDoneMessage)))
        << ::testing::PrintToString(pc.messages());
    EXPECT_EQ(readFile(pc.system() / "DATA" / "A.DAT"), "old");
}

// Killed between the two renames of a file system that cannot exchange
// folders: no system folder is left until the next program starts, which
// puts the old one back; a later restore goes through.
TEST_F(RestoreRoadTest, AKillBetweenTheTwoRenamesIsRepairedByTheNextStart) {
    setenv("TMV_TEST_RESTORE_SWAP", "renames-pause", 1);
    const int restore = startRestore();
    ASSERT_GT(restore, 0);
    ASSERT_TRUE(waitFor([&] { return !fs::exists(pc.system()); }, std::chrono::seconds(20)));
    ::kill(restore, SIGKILL);
    ::waitpid(restore, nullptr, 0);
    EXPECT_FALSE(fs::exists(pc.system()));
    unsetenv("TMV_TEST_RESTORE_SWAP");

    // Any program: here the restore program itself, left at once.
    fs::remove(pc.messagesFile());
    EXPECT_EQ(runAndWait(pc.programs() / "TMVR100", {"quit"}), 0);
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    expectSystemFolderWhole();
    EXPECT_EQ(readFile(pc.system() / "DATA" / "A.DAT"), "new");

    setenv("TMV_TEST_RESTORE_SWAP", "renames", 1);
    EXPECT_EQ(waitEnd(startRestore()), 0);
    EXPECT_TRUE(messageShown(std::string(exchange::kRestoreDoneMessage)))
        << ::testing::PrintToString(pc.messages());
    EXPECT_EQ(readFile(pc.system() / "DATA" / "A.DAT"), "old");
}

// kill -9 at random moments of a restore, on both roads of the swap; after
// each kill a program starts on a whole system folder.
TEST_F(RestoreRoadTest, KilledAtRandomMomentsTheSystemFolderIsNeverLost) {
    // How long one restore takes here, to spread the kills over it.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(waitEnd(startRestore()), 0);
    const auto full =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    ASSERT_TRUE(messageShown(std::string(exchange::kRestoreDoneMessage)));

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> moment(0, static_cast<int>(full.count()));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round % 2)
            setenv("TMV_TEST_RESTORE_SWAP", "renames", 1);
        else
            unsetenv("TMV_TEST_RESTORE_SWAP");
        writeFile(pc.system() / "DATA" / "A.DAT", "new");
        const int restore = startRestore();
        ASSERT_GT(restore, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        ::kill(restore, SIGKILL);
        ::waitpid(restore, nullptr, 0);

        fs::remove(pc.messagesFile());
        EXPECT_EQ(runAndWait(pc.programs() / "TMVR100", {"quit"}), 0);
        EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
        expectSystemFolderWhole();
    }
}

} // namespace
} // namespace tmv::test
