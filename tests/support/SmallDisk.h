// A small file system for the tests of what a full disk does: a tmpfs
// mounted on a temporary folder (the tests run as root in CI), filled until
// only `freeBytes` are left, and unmounted again at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tmv::test {

class SmallDisk {
public:
    explicit SmallDisk(std::uintmax_t freeBytes = 4096);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False when the file system could not be made (problem() says why).
    bool ready() const { return mounted_; }
    const std::string& problem() const { return problem_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string problem_;
};

} // namespace tmv::test
