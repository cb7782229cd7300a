#include "platform/db/CheckedOpen.h"

#include "platform/records/FileOps.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::db {
namespace checked_open {

sqlite3_syscall_ptr systemOpen = nullptr;
thread_local std::string refusal;

void refuse(const char* path, int error) {
    refusal = records::fileErrorText(path, error);
}

// The replacement of open(2) that the unix VFS calls for every file it opens.
int open(const char* path, int flags, int mode) {
    // The kernel's source of random bytes, which SQLite reads for its seed.
    if (std::strcmp(path, "/dev/urandom") == 0)
        return reinterpret_cast<int (*)(const char*, int, int)>(systemOpen)(path, flags, mode);
    std::string name;
    records::Folder dir = records::Folder::of(path, name);
    if (!dir.ok()) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            refuse(path, error);
        errno = error;
        return -1;
    }
    const int fd = ::openat(dir.fd(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            static_cast<mode_t>(mode));
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENXIO || error == EISDIR)
            refuse(path, error);
        errno = error;
        return -1;
    }
    struct stat st {};
    // SQLite opens a folder only to sync it: read-only and without
    // O_NOFOLLOW, which every file of a connection of ours carries.
    const bool folderToSync = (flags & O_ACCMODE) == O_RDONLY && !(flags & (O_CREAT | O_NOFOLLOW));
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && folderToSync))) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        ::close(fd);
        refuse(path, error);
        errno = error;
        return -1;
    }
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace checked_open

bool installCheckedOpen(sqlite3_vfs* unixVfs) {
    static std::mutex mutex;
    static bool installed = false;
    std::lock_guard lock(mutex);
    if (installed)
        return true;
    if (!unixVfs || unixVfs->iVersion < 3 || !unixVfs->xGetSystemCall || !unixVfs->xSetSystemCall)
        return false;
    checked_open::systemOpen = unixVfs->xGetSystemCall(unixVfs, "open");
    if (!checked_open::systemOpen)
        return false;
    installed = unixVfs->xSetSystemCall(unixVfs, "open",
                                        reinterpret_cast<sqlite3_syscall_ptr>(&checked_open::open)) == SQLITE_OK;
    return installed;
}

std::string takeOpenRefusal() {
    std::string text;
    text.swap(checked_open::refusal);
    return text;
}

} // namespace tmv::db
