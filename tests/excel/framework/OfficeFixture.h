// Office lock files and office processes for the tests of the run check: a
// lock line as the office program writes it, and a real process that the
// suite takes for an office program (named "soffice.bin", its profile on the
// command line, in a process group of its own as the converter runs).
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace tmv::test {

std::string hostName();
// The name of the user running the test.
std::string myName();
// ",<user>,<host>,<time>,<profile>;"
std::string lockLine(const std::string& host, const std::string& profile, const std::string& user = "taro");

class FakeOffice {
public:
    // Runs until the object goes (at most a minute); `dir` receives its link.
    FakeOffice(const std::filesystem::path& dir, const std::string& profileUrl);
    ~FakeOffice();
    FakeOffice(const FakeOffice&) = delete;
    FakeOffice& operator=(const FakeOffice&) = delete;

    pid_t pid() const { return pid_; }
    // Found among the office processes of this host.
    bool listed() const;
    // True while it runs (a process that ended, even unreaped, does not).
    bool alive() const;
    // Kills it and leaves it unreaped: a zombie until the object goes.
    void endUnreaped();

private:
    pid_t pid_ = -1;
};

} // namespace tmv::test
