// TMPDIR pointed at a folder of the test (made 0700) while the object lives,
// so the temporaries of the code under test, and of the programs it starts,
// can be watched and counted.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tmv::test {

class PrivateTmp {
public:
    explicit PrivateTmp(std::filesystem::path dir) : dir_(std::move(dir)) {
        std::filesystem::create_directories(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        if (const char* old = std::getenv("TMPDIR")) {
            had_ = true;
            before_ = old;
        }
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    ~PrivateTmp() {
        if (had_) setenv("TMPDIR", before_.c_str(), 1);
        else unsetenv("TMPDIR");
    }
    PrivateTmp(const PrivateTmp&) = delete;
    PrivateTmp& operator=(const PrivateTmp&) = delete;
    const std::filesystem::path& path() const { return dir_; }
    bool empty() const { return std::filesystem::is_empty(dir_); }

private:
    std::filesystem::path dir_;
    std::string before_;
    bool had_ = false;
};

} // namespace tmv::test
