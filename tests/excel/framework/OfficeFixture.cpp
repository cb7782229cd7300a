/*
 * Builds lock-file lines and runs a sleeping Python process that passes for an office program. The
 * constructor links the interpreter under the office name, spawns it and polls listed() until the
 * process list shows it or the tries run out. The destructor kills and reaps it, while
 * endUnreaped() kills it earlier and leaves the reaping for later.
 */
#include "tests/excel/framework/OfficeFixture.h"

#include "excel/framework/BookLock.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tmv::test {

namespace fs = std::filesystem;

std::string hostName() {
    // Zero-filled, with the last byte kept back, so the name stays terminated even when it is cut
    // short.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

std::string myName() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "";
}

std::string lockLine(const std::string& host, const std::string& profile, const std::string& user) {
    return "," + user + "," + host + ",17.12.2026 12:28," + profile + ";";
}

FakeOffice::FakeOffice(const fs::path& dir, const std::string& profileUrl) {
    fs::create_directories(dir);
    const fs::path link = dir / "soffice.bin";
    fs::create_symlink("/usr/bin/python3", link);
    std::vector<std::string> args = {"soffice.bin", "-c", "import time; time.sleep(60)"};
    if (!profileUrl.empty()) args.push_back("-env:UserInstallation=" + profileUrl);
    // These pointers lead into args, which must not change before the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group.
    posix_spawnattr_setpgroup(&attr, 0);
    EXPECT_EQ(posix_spawn(&pid_, link.c_str(), nullptr, &attr, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
    // until the process shows under its name
    for (int i = 0; i < tmv::test::scaledMs(100) && !listed(); ++i) ::usleep(20000);
}

FakeOffice::~FakeOffice() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool FakeOffice::listed() const {
    for (const excel::OfficeProcess& p : excel::officeProcesses())
        if (p.pid == pid_) return true;
    return false;
}

void FakeOffice::endUnreaped() {
    ::kill(pid_, SIGKILL);
    siginfo_t info{};
    // WNOWAIT: wait for the end but leave the process listed as a zombie
    ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
}

bool FakeOffice::alive() const {
    int status = 0;
    // Zero means the child is still running; an ended one gives its pid or an error.
    return ::waitpid(pid_, &status, WNOHANG) == 0;
}

} // namespace tmv::test
