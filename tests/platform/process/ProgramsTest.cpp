#include "platform/process/Programs.h"
#include "platform/process/Spawn.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tmv::process {
namespace {

namespace fs = std::filesystem;

TEST(ProgramsTable, KnownCodesAreAcceptedExactly) {
    for (const char* code : {"LN1START", "ln1iconCre", "TMVM000", "TMVM010", "TMVM910", "WBXLM10", "TMVA010",
                             "TMVL200", "TMVP410P", "TMVE010P", "TMVV012", "TMVR100", "TMVS900", "WBXL210",
                             "TMVYM10", "TMVYS04", "TMVYP27X", "TMVYP52X"})
        EXPECT_TRUE(isDeliverable(code)) << code;
    // Items the menus offer without a delivered program, near misses, and
    // anything that looks like a path or carries padding.
    for (const char* code : {"", "WBXL200", "TMVM920", "tmvm010", "LN1ICONCRE", "TMVM010 ", " TMVM010",
                             "TMVM01", "TMVM0100", "../TMVM010", "/bin/sh", "TMVM010/..", "sh"})
        EXPECT_FALSE(isDeliverable(code)) << '"' << code << '"';
}

TEST(ProgramsTable, EveryEntryHasAUniqueCodeAndATitle) {
    std::set<std::string_view> seen;
    for (const auto& d : deliverables()) {
        EXPECT_TRUE(seen.insert(d.code).second) << "twice: " << d.code;
        EXPECT_FALSE(d.title.empty()) << d.code;
        EXPECT_EQ(d.code.find('/'), std::string_view::npos) << d.code;
    }
}

TEST(ProgramsFolder, IsTheFolderOfTheRunningExecutable) {
    EXPECT_EQ(programFolder(), fs::canonical(fs::path(program_invocation_name)).parent_path());
    EXPECT_EQ(programFolder().filename(), "tests");
}

TEST(ProgramsStart, RefusesUnknownCodesAndReportsMissingExecutables) {
    EXPECT_EQ(startProgram("WBXL200"), StartResult::UnknownCode);
    EXPECT_EQ(startProgram("sh"), StartResult::UnknownCode);
    EXPECT_EQ(checkProgram("../tests/TMVM010"), StartResult::UnknownCode);
    // The test folder holds no program of the suite.
    ASSERT_FALSE(fs::exists(programFolder() / "TMVS900"));
    EXPECT_EQ(checkProgram("TMVS900"), StartResult::NotBuilt);
    EXPECT_EQ(startProgram("TMVS900"), StartResult::NotBuilt);
}

// Field `index` (1-based) of /proc/<pid>/stat, or "" when the process is gone.
std::string statField(pid_t pid, int index) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    if (!std::getline(in, content))
        return {};
    // The command name (field 2) is in parentheses and may hold blanks.
    std::istringstream rest(content.substr(content.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= index && rest >> field; ++i) {
    }
    return index == 1 ? std::to_string(pid) : field;
}

bool waitUntilGone(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        if (statField(pid, 3).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ProgramsSpawn, EndedChildIsReapedAndLeavesNoZombie) {
    auto r = detail::spawnDetached("/bin/true", {"true"});
    ASSERT_EQ(r.error, 0);
    ASSERT_GT(r.pid, 0);
    // A zombie keeps its /proc entry (state Z) until it is reaped.
    EXPECT_TRUE(waitUntilGone(r.pid)) << "state " << statField(r.pid, 3);
}

TEST(ProgramsSpawn, ChildRunsInASessionOfItsOwn) {
    auto r = detail::spawnDetached("/bin/sleep", {"sleep", "30"});
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(statField(r.pid, 6), std::to_string(r.pid)); // session id
    ::kill(r.pid, SIGKILL);
    EXPECT_TRUE(waitUntilGone(r.pid));
}

TEST(ProgramsSpawn, ChildDoesNotInheritOurFilesOrTheirLocks) {
    test::TempHome home;
    const fs::path lockFile = home / "work.lock";
    // Opened carelessly, without close-on-exec, as a library might.
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    auto r = detail::spawnDetached("/bin/sleep", {"sleep", "30"});
    ASSERT_EQ(r.error, 0);
    ::close(fd); // our lock ends here unless the child holds the file too

    int other = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "the started program holds our lock";
    ::close(other);
    ::kill(r.pid, SIGKILL);
    EXPECT_TRUE(waitUntilGone(r.pid));
}

// A killed program ends thread by thread: its first thread may be a zombie
// while another still holds its files and locks. Such a process has not
// ended (the main menu took a killed sender for alive, or a test for dead,
// by the first thread alone).
TEST(ProcessEnded, OnlyOnceEveryThreadHasGoneAndItsLocksAreFree) {
    test::TempHome home;
    const fs::path lockFile = home / "sender.lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        pthread_t worker;
        if (::pthread_create(&worker, nullptr, [](void*) -> void* { for (;;) ::pause(); }, nullptr) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::syscall(SYS_exit, 0); // the first thread ends (without unwinding), the worker holds the lock
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    auto lockFree = [&] {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        return free;
    };
    // Wait until the first thread is a zombie (it ends just after the pipe).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10) * test::timeFactor();
    for (std::string state; state != "Z" && std::chrono::steady_clock::now() < until;) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        state = close != std::string::npos && close + 2 < line.size() ? line.substr(close + 2, 1) : "";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(lockFree());
    EXPECT_FALSE(processEnded(child)) << "a thread still runs and holds the lock";

    ::kill(child, SIGKILL);
    while (!processEnded(child) && std::chrono::steady_clock::now() < until + std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(processEnded(child));
    EXPECT_TRUE(lockFree()) << "taken for ended while its lock was held";
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(processEnded(child));
    EXPECT_FALSE(processEnded(::getpid()));
    EXPECT_FALSE(processEnded(0));
}

TEST(ProgramsSpawn, ReportsWhyAStartFails) {
    test::TempHome home;
    EXPECT_EQ(detail::spawnDetached(home / "none", {"none"}).error, ENOENT);
    test::writeFile(home / "plain", "not a program");
    fs::permissions(home / "plain", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(detail::spawnDetached(home / "plain", {"plain"}).error, EACCES);
}

} // namespace
} // namespace tmv::process

namespace tmv::process {
namespace {

// Run only by the test below, in a process of its own: a program's road out
// inside a test.
TEST(EndInsideATest, DISABLED_TheProgramEndsTheProcess) {
    endProcess(0);
}

TEST(EndInsideATest, AProgramsRoadOutInsideATestFailsIt) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                {"--gtest_filter=EndInsideATest.DISABLED_TheProgramEndsTheProcess", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(test::scaledMs(60000)));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("EndInsideATest.DISABLED_TheProgramEndsTheProcess: the process was ended (status 0)"),
              std::string::npos)
        << output;
}

} // namespace
} // namespace tmv::process
