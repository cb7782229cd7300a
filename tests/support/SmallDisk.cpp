/*
 * Mounts a 256 KiB tmpfs on a fresh temporary folder and writes filler blocks until about the
 * requested room is left; the destructor detaches the mount and removes the folder.
 */
#include "tests/support/SmallDisk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace tmv::test {

SmallDisk::SmallDisk(std::uintmax_t freeBytes) {
    std::string dir = (std::filesystem::temp_directory_path() / "tmv-smalldisk-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        problem_ = std::strerror(errno);
        return;
    }
    path_ = dir;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0777") != 0) {
        problem_ = std::string("mount tmpfs: ") + std::strerror(errno);
        std::filesystem::remove(path_);
        return;
    }
    // Set before the filling, so that the destructor unmounts even when a later step returns
    // early.
    mounted_ = true;
    // Fill it up to the last `freeBytes` (whole blocks).
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) {
        problem_ = std::strerror(errno);
        return;
    }
    const std::uintmax_t free = static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize;
    if (free > freeBytes) {
        const int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<char> block(st.f_frsize, 'x');
        // Whole blocks only, and `left` cannot wrap below zero: with 4096-byte blocks, 262144
        // bytes free and 4096 wanted, 63 blocks are written.
        for (std::uintmax_t left = free - freeBytes; fd >= 0 && left >= block.size(); left -= block.size())
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                break;
        if (fd >= 0)
            ::close(fd);
    }
}

SmallDisk::~SmallDisk() {
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    // Once the tmpfs is detached only the mount point is left to remove; the error code keeps the
    // destructor from throwing.
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

} // namespace tmv::test
