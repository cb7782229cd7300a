/*
 * Reads, replaces, copies, removes and locks files through folder handles, so a path is resolved
 * once and later steps work on a name under that handle. Content is saved by filling a locked
 * temporary beside the target and renaming it into place, either in one call or piece by piece
 * through StagedFile; a sweep later removes temporaries whose writers died. The temporary's name
 * format, its lock and the sweep's checks depend on each other and have to change together.
 * Failures travel as errno values, often through errno itself, so it is saved before any cleanup
 * call, and two tables turn the numbers into Japanese text.
 */
#include "platform/records/FileOps.h"

#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::records {

// Gives the bare reason without a file name; fileErrorText words the same cases as whole sentences
// about a file, so a new case usually belongs in both. EWOULDBLOCK reads as "not a file" here,
// while takeHeldFile also sets it for a lock someone else holds, so that case needs its own
// wording at the caller.
std::string systemMessage(int error) {
    // Never the C library's text, which follows the locale the program runs
    // in: the suite speaks Japanese under LANG=C too.
    switch (error) {
    case ELOOP:
        return "シンボリックリンクです";
    case EISDIR:
    case ENXIO:
    case EWOULDBLOCK:
        return "ファイルではありません";
    case EACCES:
    case EPERM:
        return "権限がありません";
    case ENOENT:
        return "見つかりません";
    case ENOTDIR:
        return "フォルダであるべき所にフォルダ以外のものがあります";
    case EFBIG:
        return "大きすぎます";
    case EMLINK:
        return "別の名前 (ハードリンク) を持つファイルです";
    case ENOSPC:
    case EDQUOT:
        return "ディスクの空きが足りません";
    case EROFS:
        return "読み取り専用のドライブです";
    case EIO:
        return "ディスクまたはネットワークの入出力エラーです";
    case EEXIST:
        return "既にあります";
    case ENAMETOOLONG:
        return "名前が長すぎます";
    case EMFILE:
    case ENFILE:
        return "開いているファイルが多すぎます";
    case EBUSY:
    case ETXTBSY:
        return "使用中です";
    case EXDEV:
        return "別のドライブへは移せません";
    case ENOTEMPTY:
        return "フォルダが空ではありません";
    default:
        return "エラー番号 " + std::to_string(error);
    }
}

// Repeats write until everything is out, since one call may take only part: of 100 bytes, 60 may
// go first and the loop then offers the remaining 40. Empty content succeeds without a write. On
// false, errno is set and part of the content may already be in the file.
bool writeAll(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so a stale value would otherwise be reported as
            // the cause.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string fileErrorText(const std::filesystem::path& file, int error) {
    const std::string name = file.string();
    switch (error) {
    case ELOOP:
        // A link in the file's place or on the way to it (the walk by
        // handle refuses both the same way).
        return name + " はシンボリックリンクか、シンボリックリンクになったフォルダの中にあります。"
                      "リンクを通しては読み書きしません。";
    case EISDIR:
    case ENXIO:
    case EWOULDBLOCK:
        return name + " はファイルではありません (フォルダなど)。";
    case EACCES:
    case EPERM:
        return name + " を使う権限がありません。";
    case ENOENT:
        return name + " が見つかりません。";
    case ENOTDIR:
        return name + " を開けません (フォルダであるべき所にフォルダ以外のものがあります)。";
    case EFBIG:
        return name + " が大きすぎます。";
    case EMLINK:
        return name + " は別の名前 (ハードリンク) を持つファイルです。このファイルには書き込みません。";
    case ENOSPC:
    case EDQUOT:
        return name + " を書き込めません (ディスクの空きが足りません)。";
    case EROFS:
        return name + " を書き込めません (読み取り専用のドライブです)。";
    case EIO:
        return name + " を読み書きできません (ディスクまたはネットワークの入出力エラーです)。";
    case EEXIST:
        return name + " は既にあります。";
    case ENAMETOOLONG:
        return name + " は名前が長すぎます。";
    case EMFILE:
    case ENFILE:
        return name + " を開けません (開いているファイルが多すぎます)。";
    case EBUSY:
    case ETXTBSY:
        return name + " は使用中です。";
    default:
        // Not the system's text, which follows the locale the program
        // runs in: the number is enough for a support call.
        return name + " を読み書きできません (エラー番号 " + std::to_string(error) + ")。";
    }
}

// The tag is "<host>~<pid>", for example "my_pc~4321" for a host called "my~pc".
// ownedByDeadProcess parses this form, so both must change together.
std::string ownerTag() {
    // Zero-filled and read with one byte to spare, so the name stays terminated even when
    // gethostname cuts it off.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0])
        std::strcpy(host, "pc");
    std::string tag;
    // A slash would break the file name, and a tilde has to stay unique as the separator before
    // the process id. Blanks and control characters become underscores too.
    for (const char* c = host; *c; ++c)
        tag += (*c == '/' || *c == '~' || static_cast<unsigned char>(*c) < 0x21) ? '_' : *c;
    return tag + "~" + std::to_string(::getpid());
}

// True only when the name carries this host's tag and kill reports that no such process exists.
// With host "pc", ".a.csv.pc~4321.AbC123" yields 4321. Names from another host answer false,
// because their process ids mean nothing here; so does a process that exists but may not be
// signalled (EPERM).
bool ownedByDeadProcess(const std::string& name) {
    // Computed once per process; cutting after the last tilde drops our own process id and keeps
    // the host part.
    static const std::string mine = [] {
        std::string tag = ownerTag();
        return tag.substr(0, tag.rfind('~') + 1); // "<host>~"
    }();
    const auto at = name.find("." + mine);
    if (at == std::string::npos)
        return false;
    // Skips the dot and the "<host>~" behind it, which leaves the index on the first digit.
    std::size_t i = at + 1 + mine.size();
    long long pid = 0;
    const std::size_t first = i;
    // At most ten digits are taken, so the sum cannot overflow. An eleventh digit then fails the
    // check for a dot below.
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - first < 10)
        pid = pid * 10 + (name[i++] - '0');
    if (i == first || pid <= 0 || (i < name.size() && name[i] != '.'))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

namespace {

// Closes a folder handle of the atomic replacement at the end of a scope.
struct ReplaceDir {
    // Owned by this object; -1 means the folder could not be opened and there is nothing to close.
    int fd;
    ~ReplaceDir() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The last six characters of `name` made random letters and digits (a new
// choice for every `attempt`).
void randomTail(std::string& name, int attempt) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Process id, clock and attempt number are mixed so that two processes, or two tries within
    // one clock tick, start from different seeds.
    unsigned long long seed = (static_cast<unsigned long long>(::getpid()) << 32) ^
                              static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                              (static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ULL);
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The upper bits are used because the low bits of such a generator repeat quickly. The
        // size less one gives 62 choices and leaves out the terminating zero.
        name[i] = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
}

// A temporary ".<name>.<host>~<pid>.XXXXXX" made under the folder handle
// (O_EXCL, never through a link); -1 with errno set. The owner in the name
// lets the next start on this PC remove it at once when its writer was killed.
int makeTemporaryAt(int dir, const std::string& name, mode_t mode, std::string& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name is rebuilt on each try. Its leading dot and the dot before the last six
        // characters are what isAtomicWriteTemporary looks for, and the owner tag is what
        // ownedByDeadProcess looks for.
        temp = "." + name + "." + ownerTag() + ".XXXXXX";
        randomTail(temp, attempt);
        const int fd = ::openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name that is already taken is worth another try; success and every other error
        // leave the loop here.
        if (fd >= 0 || errno != EEXIST) {
            // The mode is set after creation because the one given to openat is narrowed by the
            // umask, which could take the group's rights away from 0660.
            if (fd >= 0 && ::fchmod(fd, mode) != 0) {
                const int error = errno;
                ::close(fd);
                ::unlinkat(dir, temp.c_str(), 0);
                errno = error;
                return -1;
            }
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

// Readers see either the old file or the complete new one, never a half-written mix. A failure up
// to and including the rename throws RecordError after removing the temporary, and the old file
// stays as it was.
void replaceFileAtomically(const std::filesystem::path& file, std::string_view content,
                           Durability durability) {
    // The folder is walked part by part, so a link anywhere on the way (not
    // only in the file's own place) cannot move the file elsewhere.
    std::string name;
    ReplaceDir dir{openFolderOf(file, name)};
    if (dir.fd < 0)
        throw RecordError("ファイルを保存できません: " +
                          fileErrorText(file.has_parent_path() ? file.parent_path() : file, errno));
    // Only a regular file or a free name may be replaced. When nothing is there fstatat fails and
    // the save goes on.
    struct stat present {};
    if (::fstatat(dir.fd, name.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(present.st_mode))
        throw RecordError("ファイルを保存できません: " +
                          fileErrorText(file, S_ISLNK(present.st_mode) ? ELOOP : EISDIR));
    // A folder with the set-group-ID bit is treated as shared by its group, so the file gets 0660,
    // elsewhere 0600. The mode of a file being replaced is not carried over.
    struct stat folderStat {};
    const mode_t mode =
        ::fstat(dir.fd, &folderStat) == 0 && (folderStat.st_mode & S_ISGID) != 0 ? 0660 : 0600;
    std::string temp;
    const int fd = makeTemporaryAt(dir.fd, name, mode, temp);
    if (fd < 0)
        throw RecordError("ファイルを保存できません: " + fileErrorText(file, errno));

    // Usable only while fd is open, since it closes it; the later steps clean up by themselves.
    // The error is passed by value, so close and unlinkat cannot change it.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlinkat(dir.fd, temp.c_str(), 0);
        throw RecordError("ファイルを保存できません: " + fileErrorText(file, error));
    };

    // The writer holds the temporary file locked, so that a sweep for stale
    // temporaries never takes it while it is being written.
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (!writeAll(fd, content))
        fail(errno);
    // The content has to reach the disk before the rename does, or a power cut could leave the
    // final name on an empty or partial file.
    if (durability == Durability::Synced && ::fsync(fd) != 0)
        fail(errno);
    // Checked because some file systems, network ones above all, report a failed write only at
    // close. The descriptor counts as gone even then and must not be closed again.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(dir.fd, temp.c_str(), 0);
        throw RecordError("ファイルを保存できません: " + fileErrorText(file, error));
    }
    if (::renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dir.fd, temp.c_str(), 0);
        throw RecordError("ファイルを保存できません: " + fileErrorText(file, error));
    }
    if (durability == Durability::Derived)
        return;
    // Make the rename itself durable; a failure here does not undo it.
    ::fsync(dir.fd);
}

Folder::~Folder() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The old handle is closed before the other one is taken over. Without the check for
// self-assignment the object would close its handle and then keep the closed number.
Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Folder Folder::open(const std::filesystem::path& folder) {
    return Folder(openFolder(folder));
}

// Opens the folder that holds the file and puts the last part of the path into name, for use with
// the *at calls. When it fails, errno tells why and has to be read before another call changes it.
Folder Folder::of(const std::filesystem::path& file, std::string& name) {
    return Folder(openFolderOf(file, name));
}

Folder Folder::made(const std::filesystem::path& folder) {
    return Folder(openOrMakeFolders(folder));
}

// Returns 0 or an errno. A file or folder that is already missing counts as success, so the call
// can be repeated. A link is removed itself, not what it leads to.
int removeFile(const std::filesystem::path& file) {
    std::string name;
    Folder dir = Folder::of(file, name);
    if (!dir.ok())
        return errno == ENOENT ? 0 : errno;
    if (::unlinkat(dir.fd(), name.c_str(), 0) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

namespace {

// Everything below the folder handle `dir`, entry by entry; links and other
// non-folders are unlinked, folders opened without following and emptied.
int emptyFolder(int dir, int depth) {
    // Each level holds open descriptors and a stack frame, so the depth is bounded. The top folder
    // is depth 0; a folder at depth 65 is refused.
    if (depth > 64)
        return ELOOP;
    // closedir closes the descriptor it was given, so the listing gets a copy and dir stays usable
    // for the caller.
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return errno;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    int result = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // An entry that cannot be looked at is passed over, as it may just have vanished. If it is
        // still there, removing the parent folder fails and reports it.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                // Keeps the first error; later ones are often only its consequences.
                result = result ? result : errno;
                continue;
            }
            const int inner = emptyFolder(sub, depth + 1);
            ::close(sub);
            if (inner != 0) {
                result = result ? result : inner;
                continue;
            }
            if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                result = result ? result : errno;
        } else if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
            result = result ? result : errno;
        }
    }
    ::closedir(listing);
    return result;
}

} // namespace

// Removes a folder with all its content and returns 0 or an errno. A missing folder is success. On
// an error, part of the tree may already be gone.
int removeTree(const std::filesystem::path& folder) {
    std::string name;
    Folder parent = Folder::of(folder, name);
    if (!parent.ok())
        return errno == ENOENT ? 0 : errno;
    struct stat st {};
    if (::fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    // Something other than a folder, a link included, is simply unlinked, so a link's target keeps
    // its content.
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent.fd(), name.c_str(), 0) == 0 ? 0 : errno;
    // Opened without following links, so a link put in the folder's place after the check above
    // makes this fail instead of emptying another folder.
    const int sub = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0)
        return errno;
    const int inner = emptyFolder(sub, 0);
    ::close(sub);
    if (inner != 0)
        return inner;
    return ::unlinkat(parent.fd(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

namespace {

// Makes a new entry from `pattern` ("...XXXXXX") under the handle of its
// folder with `make` (answering 0 or an errno); EEXIST tries other letters.
int makeUnique(const std::filesystem::path& pattern, std::string& made,
               const std::function<int(int dir, const char* name)>& make) {
    std::string name;
    Folder dir = Folder::of(pattern, name);
    if (!dir.ok())
        return errno ? errno : EIO;
    // Checked before randomTail, which overwrites the last six characters whatever they are.
    if (name.size() < 6 || name.compare(name.size() - 6, 6, "XXXXXX") != 0)
        return EINVAL;
    for (int attempt = 0; attempt < 100; ++attempt) {
        randomTail(name, attempt);
        const int error = make(dir.fd(), name.c_str());
        if (error == 0) {
            // A pattern without a folder gives a path under ".", so "abXXXXXX" becomes "./ab" and
            // six letters. The result is set only on success.
            const std::filesystem::path folder = pattern.has_parent_path() ? pattern.parent_path() : ".";
            made = (folder / name).string();
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

} // namespace

// Returns an open read-write descriptor that the caller must close, or -1 with errno set. Unlike
// the temporaries of the atomic save, this file is neither locked nor tagged with its owner.
int createUniqueFile(const std::filesystem::path& pattern, std::string& made) {
    int fd = -1;
    const int error = makeUnique(pattern, made, [&](int dir, const char* name) {
        // Creation and the test for a taken name are one step through O_EXCL, so two processes
        // cannot get the same file.
        fd = ::openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd >= 0 ? 0 : errno;
    });
    if (error != 0) {
        errno = error;
        return -1;
    }
    return fd;
}

// Returns 0 or an errno directly, unlike createUniqueFile, which answers through errno. The folder
// is open to its owner only.
int createUniqueFolder(const std::filesystem::path& pattern, std::string& made) {
    return makeUnique(pattern, made,
                      [](int dir, const char* name) { return ::mkdirat(dir, name, 0700) == 0 ? 0 : errno; });
}

// Returns 0 or an errno. The content alone is copied, without the source's mode or times, and it
// is not synced to disk.
int copyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int source = openRegular(from, O_RDONLY);
    if (source < 0)
        return errno;
    const int target = createNew(to, O_WRONLY);
    // A failure here returns before the cleanup at the end, so a file that already stood at the
    // target is not deleted.
    if (target < 0) {
        const int error = errno;
        ::close(source);
        return error;
    }
    int error = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(target, std::string_view(buffer, static_cast<std::size_t>(n)))) {
            error = errno ? errno : EIO;
            break;
        }
    }
    ::close(source);
    // A late write error can show up only at close; an earlier error is kept because it is nearer
    // the cause.
    if (::close(target) != 0 && error == 0)
        error = errno;
    // Reached only when this call created the target, so the half-written copy removed here is our
    // own.
    if (error != 0)
        removeFile(to);
    return error;
}

// Returns the permission bits with set-user-ID, set-group-ID and sticky, for example 0644 out of
// 0100644, or -1 with errno set. The file is opened for reading, so one we may not read gives -1.
int fileMode(const std::filesystem::path& file) {
    const int fd = openRegular(file, O_RDONLY);
    if (fd < 0)
        return -1;
    struct stat st {};
    const int r = ::fstat(fd, &st);
    // Saved because close may overwrite it before the caller reads it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return r == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Changes the file that was opened, not whatever the name leads to a moment later. A read-only
// descriptor is enough for fchmod, but the file must be readable.
int setFileMode(const std::filesystem::path& file, unsigned mode) {
    const int fd = openRegular(file, O_RDONLY);
    if (fd < 0)
        return errno;
    const int r = ::fchmod(fd, static_cast<mode_t>(mode));
    const int error = errno;
    ::close(fd);
    return r == 0 ? 0 : error;
}

// Relies on the system refusing a folder with content, so nothing inside can be lost. A folder
// already missing counts as success.
int removeEmptyFolder(const std::filesystem::path& folder) {
    std::string name;
    Folder parent = Folder::of(folder, name);
    if (!parent.ok())
        return errno == ENOENT ? 0 : errno;
    return ::unlinkat(parent.fd(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

// An existing file at the target is replaced in one step. A missing source is an error here,
// unlike in the remove functions, and a move to another file system fails with EXDEV.
int renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::string fromName, toName;
    Folder fromDir = Folder::of(from, fromName);
    if (!fromDir.ok())
        return errno;
    Folder toDir = Folder::of(to, toName);
    if (!toDir.ok())
        return errno;
    return ::renameat(fromDir.fd(), fromName.c_str(), toDir.fd(), toName.c_str()) == 0 ? 0 : errno;
}

// Does not throw for a file error: it is kept in error_, and append, restart and commit then
// return false. The target is untouched until commit.
StagedFile::StagedFile(const std::filesystem::path& file, Durability durability)
    : file_(file), durability_(durability) {
    // The folder is walked by handle and the temporary made and renamed under
    // it, so a folder swapped for a link meanwhile cannot move the file.
    dir_ = Folder::of(file, name_);
    if (!dir_.ok()) {
        error_ = errno ? errno : EIO;
        return;
    }
    struct stat present {};
    if (::fstatat(dir_.fd(), name_.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(present.st_mode)) {
        error_ = S_ISLNK(present.st_mode) ? ELOOP : EISDIR;
        return;
    }
    struct stat folderStat {};
    const mode_t mode = ::fstat(dir_.fd(), &folderStat) == 0 && (folderStat.st_mode & S_ISGID) != 0 ? 0660 : 0600;
    fd_ = makeTemporaryAt(dir_.fd(), name_, mode, temp_);
    if (fd_ < 0) {
        error_ = errno ? errno : EIO;
        // The name tried last may belong to another writer after EEXIST, so it is forgotten to
        // keep the destructor from deleting that file.
        temp_.clear();
        return;
    }
    ::flock(fd_, LOCK_EX | LOCK_NB);
}

// Without a successful commit the temporary is dropped, so leaving early by return or exception
// keeps the old file.
StagedFile::~StagedFile() {
    if (!done_ && !temp_.empty() && dir_.ok())
        ::unlinkat(dir_.fd(), temp_.c_str(), 0); // while still locked
    if (fd_ >= 0)
        ::close(fd_);
}

// Ends the staging for good: the first error is kept, a zero becomes EIO, and the temporary is
// deleted and closed. Clearing temp_ and fd_ keeps the destructor from doing either again.
void StagedFile::fail(int error) {
    if (error_ == 0)
        error_ = error ? error : EIO;
    if (!temp_.empty() && dir_.ok()) {
        ::unlinkat(dir_.fd(), temp_.c_str(), 0);
        temp_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// A failed write cannot be continued, since part of the bytes may be in the file; the whole
// staging is given up.
bool StagedFile::append(std::string_view bytes) {
    if (error_ != 0 || done_ || fd_ < 0)
        return false;
    if (!writeAll(fd_, bytes)) {
        fail(errno);
        return false;
    }
    written_ += bytes.size();
    return true;
}

// Empties the temporary so that the content can be written again from the start under the same
// name and lock.
bool StagedFile::restart() {
    if (error_ != 0 || done_ || fd_ < 0)
        return false;
    // Truncating does not move the write position. After 100 bytes, the next 5 would land at
    // offset 100 behind a gap of zeros if the seek were left out.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        fail(errno);
        return false;
    }
    written_ = 0;
    return true;
}

// Puts the staged content in the target's place and can succeed only once. The order matters: sync
// the content, check the target, close, rename, then sync the folder.
bool StagedFile::commit() {
    if (error_ != 0 || done_ || fd_ < 0)
        return false;
    if (durability_ == Durability::Synced && ::fsync(fd_) != 0) {
        fail(errno);
        return false;
    }
    // Never over a link or a folder that took the file's place meanwhile.
    struct stat present {};
    if (::fstatat(dir_.fd(), name_.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(present.st_mode)) {
        fail(S_ISLNK(present.st_mode) ? ELOOP : EISDIR);
        return false;
    }
    const int fd = fd_;
    // Cleared before close so that fail does not close the same number twice, which could hit a
    // descriptor opened since.
    fd_ = -1;
    if (::close(fd) != 0 || ::renameat(dir_.fd(), temp_.c_str(), dir_.fd(), name_.c_str()) != 0) {
        fail(errno);
        return false;
    }
    // From here the temporary name no longer exists and the destructor must not unlink it. The
    // folder sync below does not change the result, because the new file is already in place.
    done_ = true;
    if (durability_ == Durability::Synced)
        ::fsync(dir_.fd());
    return true;
}

// Judges by form alone: ".a.AbC123" with nine characters is the shortest match. Other hidden files
// can have this form too, so the sweep adds age, owner and lock checks.
bool isAtomicWriteTemporary(const std::string& name) {
    // "." + at least one character + "." + six characters of mkostemp
    if (name.size() < 9 || name.front() != '.' || name[name.size() - 7] != '.')
        return false;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Returns how many entries were removed; failures are passed over, and a folder that cannot be
// opened gives 0. A regular file goes when it is old enough or its writer on this PC is dead, and
// only if nobody holds its lock.
std::size_t removeStaleFiles(const std::filesystem::path& folder,
                             const std::function<bool(const std::string&)>& isTemporary,
                             std::chrono::seconds minAge) {
    std::size_t removed = 0;
    // The folder is walked without links and read through its handle; every
    // entry is looked at and removed under that handle.
    const int dir = openFolder(folder);
    if (dir < 0)
        return 0;
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return 0;
    }
    // The wall clock is used because file times are wall-clock times. A file dated in the future
    // has a negative age and does not count as old.
    const auto now = std::chrono::system_clock::now();
    auto oldEnough = [&](const struct stat& st) {
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
        return now - changed >= minAge;
    };
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !isTemporary(name))
            continue;
        struct stat lst {};
        if (::fstatat(dir, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A link is never opened, so it has no lock to test; its own age decides and the link
        // itself is removed.
        if (S_ISLNK(lst.st_mode)) {
            if (oldEnough(lst) && ::unlinkat(dir, name.c_str(), 0) == 0)
                ++removed;
            continue;
        }
        // A writer of this PC that is gone needs no second guard.
        if (!S_ISREG(lst.st_mode) || !(oldEnough(lst) || ownedByDeadProcess(name)))
            continue;
        // O_NONBLOCK keeps the open from waiting if a FIFO has taken the name since the check
        // above.
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // Held by a writer: still in use. The same file still under that name:
        // not renamed into place meanwhile.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_ino == lst.st_ino &&
            st.st_dev == lst.st_dev && ::unlinkat(dir, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(listing); // closes `dir` too
    return removed;
}

std::size_t removeStaleTemporaries(const std::filesystem::path& folder, std::chrono::seconds minAge) {
    return removeStaleFiles(folder, isAtomicWriteTemporary, minAge);
}

namespace {

// Both limits and head reads go through here. Without headOnly a file above maxBytes gives
// TooLarge and no bytes; with it the first maxBytes are returned as a normal read. Exactly
// maxBytes is still allowed.
FileRead readRegular(const std::filesystem::path& file, std::size_t maxBytes, bool headOnly) {
    FileRead result;
    // Every part of the path is walked without following a link; a FIFO or
    // a device is refused without waiting on it.
    const int fd = openRegular(file, O_RDONLY);
    if (fd < 0) {
        result.error = errno;
        // A missing folder on the way, or a file where a folder should be, counts as Missing just
        // like the file itself. Errors not listed end as Unreadable with the number kept in
        // result.error.
        result.status = errno == ENOENT || errno == ENOTDIR   ? FileRead::Status::Missing
                        : errno == ELOOP                      ? FileRead::Status::Link
                        : errno == ENXIO || errno == EISDIR   ? FileRead::Status::NotAFile
                                                              : FileRead::Status::Unreadable;
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.error = errno;
        result.status = FileRead::Status::Unreadable;
        ::close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = FileRead::Status::NotAFile;
        ::close(fd);
        return result;
    }
    // Refuses an oversized file before reading any of it. The reported size is only a first test;
    // the loop below counts the bytes that really arrive.
    if (static_cast<unsigned long long>(st.st_size) > maxBytes && !headOnly) {
        result.status = FileRead::Status::TooLarge;
        ::close(fd);
        return result;
    }
    std::string content;
    content.reserve(std::min(static_cast<std::size_t>(st.st_size), maxBytes));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = errno;
            result.status = FileRead::Status::Unreadable;
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        // A file that grows while it is read is still held to the limit.
        if (content.size() + static_cast<std::size_t>(n) > maxBytes) {
            if (headOnly) {
                // Tops up to the exact limit: with maxBytes 100000 and 65536 bytes already read,
                // 34464 of the next block are kept.
                content.append(buffer, maxBytes - content.size());
                break;
            }
            result.status = FileRead::Status::TooLarge;
            ::close(fd);
            return result;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    result.status = FileRead::Status::Read;
    result.bytes = std::move(content);
    return result;
}

} // namespace

FileRead readRegularFile(const std::filesystem::path& file, std::size_t maxBytes) {
    return readRegular(file, maxBytes, false);
}

FileRead readRegularFileHead(const std::filesystem::path& file, std::size_t maxBytes) {
    return readRegular(file, maxBytes, true);
}

// Works from the status, because TooLarge is set without an error number. A successful read gives
// an empty text, and Unreadable uses the stored number, or EIO when there is none.
std::string readProblemText(const std::filesystem::path& file, const FileRead& read) {
    switch (read.status) {
    case FileRead::Status::Read:
        return "";
    case FileRead::Status::Missing:
        return fileErrorText(file, ENOENT);
    case FileRead::Status::Link:
        return fileErrorText(file, ELOOP);
    case FileRead::Status::NotAFile:
        return fileErrorText(file, EISDIR);
    case FileRead::Status::TooLarge:
        return fileErrorText(file, EFBIG);
    case FileRead::Status::Unreadable:
        break;
    }
    return fileErrorText(file, read.error ? read.error : EIO);
}

// Drops the reason for a failure; callers that must tell a missing file from an unreadable one
// need readRegularFile.
std::optional<std::string> readWholeFile(const std::filesystem::path& file, std::size_t maxBytes) {
    FileRead read = readRegularFile(file, maxBytes);
    if (!read.ok())
        return std::nullopt;
    return std::move(read.bytes);
}

// Returns an empty text unless something other than a plain file stands at the path or on the way
// to it. A missing lock file or one without read permission is not damage.
std::string lockFileDamage(const std::filesystem::path& lockFile) {
    const int fd = openRegular(lockFile, O_RDONLY);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    const int error = errno;
    if (error != ELOOP && error != EISDIR && error != ENXIO && error != ENOTDIR)
        return "";
    return "ロックファイルが壊れています。" + fileErrorText(lockFile, error);
}

// Returns a descriptor of an empty, exclusively locked file, and the lock lasts as long as that
// descriptor is open. On -1, errno EWOULDBLOCK means that another holder is alive or that the
// tries ran out.
int takeHeldFile(const std::filesystem::path& file) {
    std::string name;
    Folder dir = Folder::of(file, name);
    if (!dir.ok())
        return -1;
    // Compares device and inode of the open file with what the name leads to now. A lock on a file
    // that has lost its name protects nothing, since others would lock the new file under that
    // name.
    auto named = [&](int fd) {
        struct stat held {}, now {};
        return ::fstat(fd, &held) == 0 && ::fstatat(dir.fd(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
               held.st_dev == now.st_dev && held.st_ino == now.st_ino;
    };
    // Each round starts afresh when another process wins a race for the name; the bound keeps two
    // programs from chasing each other forever.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int fd = openRegularUnder(dir.fd(), name, O_RDWR);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
                ::close(fd);
                errno = error;
                return -1;
            }
            // Nobody holds it: left by a program that ended. Removed while
            // held and while the name still leads to it, then made anew.
            if (!named(fd)) {
                ::close(fd);
                continue;
            }
            if (::unlinkat(dir.fd(), name.c_str(), 0) != 0) {
                // Cannot be removed (a folder that is not ours): used in
                // place only when it has one name and is of ours or the group's.
                struct stat st {}, folder {};
                // The file is refused when it has a second name, because emptying it would change
                // that other file too, and when it is neither our user's nor of the folder's
                // group.
                const int refusal = ::fstat(fd, &st) != 0 || ::fstat(dir.fd(), &folder) != 0 ? EIO
                                    : st.st_nlink > 1                                          ? EMLINK
                                    : st.st_uid != ::geteuid() && st.st_gid != folder.st_gid ? EPERM
                                                                                               : 0;
                // Emptied so that nothing written by the earlier holder is taken for ours.
                if (refusal == 0 && ::ftruncate(fd, 0) == 0)
                    return fd;
                ::close(fd);
                errno = refusal ? refusal : EPERM;
                return -1;
            }
            ::close(fd);
            continue;
        }
        // Only a missing file leads on to creation; a link, a folder or lacking rights end the
        // call with that errno.
        if (errno != ENOENT)
            return -1;
        fd = createNewUnder(dir.fd(), name, O_RDWR);
        if (fd < 0) {
            // Someone else created the file between our open and this call, so the next round
            // tries to lock theirs.
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // Another process can lock or remove the new file before our flock, so it counts only when
        // the lock is ours and the name still leads to it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && named(fd))
            return fd;
        ::close(fd);
    }
    errno = EWOULDBLOCK;
    return -1;
}

// Takes a shared or exclusive flock, waiting only when wait is set. If opening or locking fails,
// locked_ is not set and nothing is thrown, so the caller has to check. flock belongs to the open
// file, so a second exclusive FileLock on the same file conflicts even within one process.
FileLock::FileLock(const std::filesystem::path& file, Mode mode, bool wait) {
    fd_ = openOrCreate(file, O_RDWR);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS))
        fd_ = openRegular(file, O_RDONLY); // a lock needs no write access
    if (fd_ < 0)
        return;
    const int operation = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    int r;
    // A signal can interrupt a waiting flock; that is no refusal, so the call is repeated.
    do {
        r = ::flock(fd_, operation);
    } while (r != 0 && errno == EINTR);
    locked_ = r == 0;
    if (!locked_) {
        ::close(fd_);
        fd_ = -1;
    }
}

// The lock file itself stays on disk. Deleting it could let one process hold the old file and
// another a new one under the same name.
FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

} // namespace tmv::records
