#include "platform/records/Permissions.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tmv::records {
namespace fs = std::filesystem;

namespace {

fs::path folderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

[[noreturn]] void fail(const fs::path& folder, int error) {
    throw fs::filesystem_error("cannot create folder", folder, std::error_code(error, std::generic_category()));
}

// Creates one level with `mode` exactly (the umask cannot narrow or widen it).
// False when it exists already.
bool createWithMode(const fs::path& folder, mode_t mode) {
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        struct stat st {};
        if (error == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return false;
        fail(folder, error);
    }
    if (::chmod(folder.c_str(), mode) != 0)
        fail(folder, errno);
    return true;
}

void setIfOurs(const fs::path& folder, mode_t mode) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode)
        ::chmod(folder.c_str(), mode);
}

} // namespace

bool isSharedFolder(const fs::path& folder) {
    struct stat st {};
    return ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & S_ISGID) != 0;
}

mode_t newFileMode(const fs::path& folder) {
    return isSharedFolder(folder) ? 0660 : 0600;
}

mode_t newFolderMode(const fs::path& parent) {
    return isSharedFolder(parent) ? 02770 : 0700;
}

namespace {

// createNew under a folder handle (AT_FDCWD: the process's folder).
int createNewAt(int dir, const char* name, mode_t mode, int flags) {
    const int fd = ::openat(dir, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    // The umask may have taken bits away that the shared folder needs.
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlinkat(dir, name, 0);
        errno = error;
        return -1;
    }
    return fd;
}

int openOrCreateIn(int dir, const char* name, mode_t mode, int flags) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::openat(dir, name, (flags & ~(O_CREAT | O_EXCL)) | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        const int created = createNewAt(dir, name, mode, flags & ~O_TRUNC);
        if (created >= 0 || errno != EEXIST)
            return created;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

int openOrCreate(const fs::path& file, int flags) {
    return openOrCreateIn(AT_FDCWD, file.c_str(), newFileMode(folderOf(file)), flags);
}

int createNew(const fs::path& file, int flags) {
    return createNewAt(AT_FDCWD, file.c_str(), newFileMode(folderOf(file)), flags);
}

int openFolder(const fs::path& folder) {
    const char* path = folder.empty() ? "." : folder.c_str();
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOTDIR) {
        // A link to a folder is refused as ENOTDIR: tell it as the link it is.
        struct stat st {};
        if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
            errno = ELOOP;
        else
            errno = ENOTDIR;
    }
    return fd;
}

int openOrCreateAt(int dir, const std::string& name, int flags) {
    struct stat st {};
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    if (::fstat(dir, &st) != 0)
        return -1;
    const mode_t mode = S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID) != 0 ? 0660 : 0600;
    return openOrCreateIn(dir, name.c_str(), mode, flags);
}

void makeFolder(const fs::path& folder) {
    createWithMode(folder, newFolderMode(folderOf(folder)));
}

void makeFolders(const fs::path& folder) {
    const fs::path target = folder.lexically_normal();
    fs::path current;
    for (const fs::path& part : target) {
        current /= part;
        if (part.empty() || part == "/" || part == "." )
            continue;
        struct stat st {};
        if (::stat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                fail(current, ENOTDIR);
            continue;
        }
        makeFolder(current);
    }
}

void makeSharedFolder(const fs::path& folder) {
    if (!createWithMode(folder, 02770))
        setIfOurs(folder, 02770);
}

void makePrivateFolder(const fs::path& folder) {
    if (!createWithMode(folder, 0700))
        setIfOurs(folder, 0700);
}

} // namespace tmv::records
