#include "platform/records/Permissions.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tmv::records {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& folder, int error) {
    throw fs::filesystem_error("cannot create folder", folder, std::error_code(error, std::generic_category()));
}

// Closes a descriptor at the end of a scope unless it was released.
class WalkFd {
public:
    explicit WalkFd(int fd = -1) : fd_(fd) {}
    ~WalkFd() { reset(); }
    WalkFd(const WalkFd&) = delete;
    WalkFd& operator=(const WalkFd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0 && fd_ != AT_FDCWD) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }

private:
    int fd_;
};

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home).lexically_normal();
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return fs::path(pw->pw_dir).lexically_normal();
    return {};
}

fs::path configFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return fs::path(config).lexically_normal();
    const fs::path home = homeFolder();
    return home.empty() ? fs::path() : home / ".config";
}

// Number of leading parts `base` and `path` share when `path` lies below
// `base` (both lexically normal, absolute); 0 otherwise.
std::size_t partsBelow(const fs::path& path, const fs::path& base) {
    const fs::path b = base.has_filename() ? base : base.parent_path(); // no trailing "/"
    if (b.empty())
        return 0;
    auto p = path.begin();
    std::size_t n = 0;
    for (auto part = b.begin(); part != b.end(); ++part, ++p, ++n)
        if (p == path.end() || *p != *part)
            return 0;
    return n;
}

// From which part on no link at all is followed: below the home folder in the
// suite's own tree (~/TMV) and below the configuration home in the suite's
// settings folder. Elsewhere a link is followed only when trustedLink allows.
std::size_t strictFrom(const fs::path& path) {
    if (!path.is_absolute())
        return 0;
    const fs::path home = homeFolder();
    if (!home.empty() && partsBelow(path, home / "TMV"))
        return partsBelow(path, home);
    const fs::path config = configFolder();
    if (!config.empty() && partsBelow(path, config / "Qxpoin"))
        return partsBelow(path, config);
    return std::size_t(-1);
}

// A link met on the way is followed only when nobody but its owner could have
// planted it: the link belongs to root or to us, and so does the folder that
// holds it, which nobody else may write (a group-shared folder never
// qualifies). System links such as /home -> /usr/home pass; a link that
// another user of the shop put into the shared tree never does.
bool trustedLink(int dir, const struct stat& link) {
    struct stat folder {};
    if (::fstat(dir, &folder) != 0)
        return false;
    const uid_t me = ::geteuid();
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (folder.st_uid == 0 || folder.st_uid == me) &&
           (link.st_uid == 0 || link.st_uid == me);
}

bool sharedHandle(int dir) {
    struct stat st {};
    return ::fstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID) != 0;
}

// One level below `dir`, never through a link: ELOOP for a link, ENOTDIR for
// anything but a folder.
int openLevel(int dir, const char* name) {
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
        struct stat st {};
        errno = ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    }
    return fd;
}

// Makes one missing level below `dir` with mkdirat and gives it its mode on
// the handle (02770 below a shared folder, else 0700; `mode` overrides when
// not 0). A racer who swaps the new folder for a link between the two steps
// makes the open fail (ELOOP); nothing is ever moded by name.
int makeLevel(int dir, const char* name, mode_t mode, bool* created) {
    if (created)
        *created = false;
    const mode_t wanted = mode ? mode : (sharedHandle(dir) ? 02770 : 0700);
    bool made = false;
    if (::mkdirat(dir, name, 0700) == 0)
        made = true;
    else if (errno != EEXIST)
        return -1;
    const int fd = openLevel(dir, name);
    if (fd < 0)
        return -1;
    if (made) {
        struct stat st {};
        // Only a folder of our own, as mkdirat made it, is moded.
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::fchmod(fd, wanted) != 0) {
            const int error = errno ? errno : EPERM;
            ::close(fd);
            errno = error;
            return -1;
        }
        if (created)
            *created = true;
    }
    return fd;
}

int walk(int start, const fs::path& path, std::size_t strictPart, bool create, int depth);

// Follows the trusted link `name` below `dir` by walking its target with the
// same rules (a bounded number of links deep).
int followLink(int dir, const char* name, int depth) {
    if (depth >= 16) {
        errno = ELOOP;
        return -1;
    }
    std::vector<char> target(4096);
    const ssize_t n = ::readlinkat(dir, name, target.data(), target.size() - 1);
    if (n < 0)
        return -1;
    const fs::path to(std::string(target.data(), static_cast<std::size_t>(n)));
    return walk(to.is_absolute() ? AT_FDCWD : dir, to, std::size_t(-1), false, depth + 1);
}

// Walks `path` from `start` (AT_FDCWD or a folder handle; an absolute path
// from "/"), one part at a time, and answers a handle on the folder it names.
// Parts from `strictPart` on are never links; before it a link is followed only
// when trustedLink allows. With `create`, missing levels are made.
int walk(int start, const fs::path& path, std::size_t strictPart, bool create, int depth) {
    WalkFd current(path.is_absolute()
                       ? ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : (start == AT_FDCWD ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                            : ::fcntl(start, F_DUPFD_CLOEXEC, 0)));
    if (current.get() < 0)
        return -1;
    std::size_t index = 0;
    for (const fs::path& part : path) {
        const std::string name = part.string();
        ++index;
        if (name.empty() || name == "/" || name == ".")
            continue;
        int next = openLevel(current.get(), name.c_str());
        if (next < 0 && errno == ELOOP && index - 1 < strictPart) {
            struct stat st {};
            if (::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
                trustedLink(current.get(), st))
                next = followLink(current.get(), name.c_str(), depth);
            else
                errno = ELOOP;
        } else if (next < 0 && errno == ENOENT && create && name != "..") {
            next = makeLevel(current.get(), name.c_str(), 0, nullptr);
        }
        if (next < 0)
            return -1;
        current.reset(next);
    }
    return current.release();
}

// With `lastStrict` the folder's own last part is never a link either (a
// folder that is opened to work in, as against one on the way to a file).
int walkPath(const fs::path& folder, bool create, bool lastStrict = false) {
    fs::path normal = folder.empty() ? fs::path(".") : folder.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path(); // "ELOG/": the trailing "/" never makes a link followed
    std::size_t strict = strictFrom(normal);
    if (lastStrict) {
        const auto parts = static_cast<std::size_t>(std::distance(normal.begin(), normal.end()));
        strict = std::min(strict, parts ? parts - 1 : 0);
    }
    return walk(AT_FDCWD, normal, strict, create, 0);
}

// The handle of the folder of `file` and its last part.
int parentOf(const fs::path& file, std::string& name, bool create) {
    fs::path normal = file.lexically_normal();
    if (!normal.has_filename()) {
        // "ELOG/": the last part is the folder itself, never a way round O_NOFOLLOW.
        normal = normal.parent_path();
    }
    name = normal.filename().string();
    if (name.empty() || name == "." || name == ".." || name == "/") {
        errno = EISDIR;
        return -1;
    }
    return walkPath(normal.has_parent_path() ? normal.parent_path() : fs::path("."), create);
}

// createNew under a folder handle.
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

// Opens an existing `name` under `dir` as a regular file only, never through a
// link and never waiting on a FIFO (ELOOP a link, EISDIR a folder, ENXIO any
// other kind). O_NONBLOCK is taken off again unless the caller asked for it.
int openRegularAt(int dir, const char* name, int flags) {
    const int fd = ::openat(dir, name, (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO || errno == EWOULDBLOCK)
            errno = ENXIO; // a FIFO without a reader, a socket
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        ::close(fd);
        errno = error;
        return -1;
    }
    if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int openOrCreateIn(int dir, const char* name, mode_t mode, int flags) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = openRegularAt(dir, name, flags);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        const int created = createNewAt(dir, name, mode, flags & ~O_TRUNC);
        if (created >= 0 || errno != EEXIST)
            return created;
    }
    errno = EEXIST;
    return -1;
}

mode_t fileModeIn(int dir) {
    return sharedHandle(dir) ? 0660 : 0600;
}

} // namespace

bool isSharedFolder(const fs::path& folder) {
    WalkFd dir(walkPath(folder, false));
    return dir.get() >= 0 && sharedHandle(dir.get());
}

mode_t newFileMode(const fs::path& folder) {
    return isSharedFolder(folder) ? 0660 : 0600;
}

mode_t newFolderMode(const fs::path& parent) {
    return isSharedFolder(parent) ? 02770 : 0700;
}

int openFolderOf(const fs::path& file, std::string& name) {
    return parentOf(file, name, false);
}

int openRegular(const fs::path& file, int flags) {
    std::string name;
    WalkFd dir(parentOf(file, name, false));
    if (dir.get() < 0)
        return -1;
    return openRegularAt(dir.get(), name.c_str(), flags);
}

int openOrCreate(const fs::path& file, int flags) {
    std::string name;
    WalkFd dir(parentOf(file, name, false));
    if (dir.get() < 0)
        return -1;
    return openOrCreateIn(dir.get(), name.c_str(), fileModeIn(dir.get()), flags);
}

int createNew(const fs::path& file, int flags) {
    std::string name;
    WalkFd dir(parentOf(file, name, false));
    if (dir.get() < 0)
        return -1;
    return createNewAt(dir.get(), name.c_str(), fileModeIn(dir.get()), flags);
}

int openFolder(const fs::path& folder) {
    return walkPath(folder, false, true);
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

int createNewUnder(int dir, const std::string& name, int flags) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    return createNewAt(dir, name.c_str(), fileModeIn(dir), flags);
}

int openRegularUnder(int dir, const std::string& name, int flags) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    return openRegularAt(dir, name.c_str(), flags);
}

int makeFolderUnder(int dir, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    return makeLevel(dir, name.c_str(), 0, nullptr);
}

int openOrMakeFolders(const fs::path& folder) {
    return walkPath(folder, true, true);
}

int appendOnlyRefusal(int dir, int fd) {
    struct stat file {}, folder {};
    if (::fstat(fd, &file) != 0 || ::fstat(dir, &folder) != 0)
        return errno ? errno : EIO;
    if (!S_ISREG(file.st_mode))
        return EISDIR;
    if (file.st_nlink > 1)
        return EMLINK;
    if (file.st_uid != ::geteuid() && file.st_gid != folder.st_gid)
        return EPERM;
    return 0;
}

void makeFolder(const fs::path& folder) {
    std::string name;
    WalkFd dir(parentOf(folder, name, false));
    if (dir.get() < 0)
        fail(folder, errno);
    WalkFd made(makeLevel(dir.get(), name.c_str(), 0, nullptr));
    if (made.get() < 0)
        fail(folder, errno);
}

void makeFolders(const fs::path& folder) {
    WalkFd made(walkPath(folder, true, true));
    if (made.get() < 0)
        fail(folder, errno);
}

namespace {

void makeWithMode(const fs::path& folder, mode_t mode) {
    std::string name;
    WalkFd dir(parentOf(folder, name, false));
    if (dir.get() < 0)
        fail(folder, errno);
    bool created = false;
    WalkFd made(makeLevel(dir.get(), name.c_str(), mode, &created));
    if (made.get() < 0)
        fail(folder, errno);
    struct stat st {};
    // An existing folder of ours gets the mode on its handle; one of another
    // owner is left as it is.
    if (!created && ::fstat(made.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode)
        ::fchmod(made.get(), mode);
}

} // namespace

void makeSharedFolder(const fs::path& folder) {
    makeWithMode(folder, 02770);
}

void makePrivateFolder(const fs::path& folder) {
    makeWithMode(folder, 0700);
}

} // namespace tmv::records
