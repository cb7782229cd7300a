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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::records {

std::string systemMessage(int error) {
    return std::strerror(error);
}

bool writeAll(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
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
        return name + " はシンボリックリンクです。リンクを通しては読み書きしません。";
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

namespace {

// Closes a folder handle of the atomic replacement at the end of a scope.
struct ReplaceDir {
    int fd;
    ~ReplaceDir() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A temporary ".<name>.XXXXXX" made under the folder handle (O_EXCL, never
// through a link); -1 with errno set.
int makeTemporaryAt(int dir, const std::string& name, mode_t mode, std::string& temp) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(6, 'A');
        unsigned long long seed = (static_cast<unsigned long long>(::getpid()) << 32) ^
                                  static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                  (static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ULL);
        for (char& c : suffix) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            c = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        temp = "." + name + "." + suffix;
        const int fd = ::openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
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

void replaceFileAtomically(const std::filesystem::path& file, std::string_view content,
                           Durability durability) {
    // The folder is walked part by part, so a link anywhere on the way (not
    // only in the file's own place) cannot move the file elsewhere.
    std::string name;
    ReplaceDir dir{openFolderOf(file, name)};
    if (dir.fd < 0)
        throw RecordError("ファイルを保存できません: " +
                          fileErrorText(file.has_parent_path() ? file.parent_path() : file, errno));
    struct stat present {};
    if (::fstatat(dir.fd, name.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(present.st_mode))
        throw RecordError("ファイルを保存できません: " +
                          fileErrorText(file, S_ISLNK(present.st_mode) ? ELOOP : EISDIR));
    struct stat folderStat {};
    const mode_t mode =
        ::fstat(dir.fd, &folderStat) == 0 && (folderStat.st_mode & S_ISGID) != 0 ? 0660 : 0600;
    std::string temp;
    const int fd = makeTemporaryAt(dir.fd, name, mode, temp);
    if (fd < 0)
        throw RecordError("ファイルを保存できません: " + file.string() + " (" + systemMessage(errno) + ")");

    auto fail = [&](int error) {
        ::close(fd);
        ::unlinkat(dir.fd, temp.c_str(), 0);
        throw RecordError("ファイルを保存できません: " + file.string() + " (" + systemMessage(error) + ")");
    };

    // The writer holds the temporary file locked, so that a sweep for stale
    // temporaries never takes it while it is being written.
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (!writeAll(fd, content))
        fail(errno);
    if (durability == Durability::Synced && ::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(dir.fd, temp.c_str(), 0);
        throw RecordError("ファイルを保存できません: " + file.string() + " (" + systemMessage(error) + ")");
    }
    if (::renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dir.fd, temp.c_str(), 0);
        throw RecordError("ファイルを保存できません: " +
                          (error == EISDIR ? fileErrorText(file, EISDIR)
                                           : file.string() + " (" + systemMessage(error) + ")"));
    }
    if (durability == Durability::Derived)
        return;
    // Make the rename itself durable; a failure here does not undo it.
    ::fsync(dir.fd);
}

StagedFile::StagedFile(const std::filesystem::path& file, Durability durability)
    : file_(file), durability_(durability) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    struct stat present {};
    if (::lstat(file.c_str(), &present) == 0 && !S_ISREG(present.st_mode)) {
        error_ = S_ISLNK(present.st_mode) ? ELOOP : EISDIR;
        return;
    }
    temp_ = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        temp_.clear();
        return;
    }
    if (::fchmod(fd_, newFileMode(folder)) != 0) {
        fail(errno);
        return;
    }
    ::flock(fd_, LOCK_EX | LOCK_NB);
}

StagedFile::~StagedFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!done_ && !temp_.empty())
        ::unlink(temp_.c_str());
}

void StagedFile::fail(int error) {
    if (error_ == 0)
        error_ = error ? error : EIO;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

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

bool StagedFile::commit() {
    if (error_ != 0 || done_ || fd_ < 0)
        return false;
    if (durability_ == Durability::Synced && ::fsync(fd_) != 0) {
        fail(errno);
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temp_.c_str(), file_.c_str()) != 0) {
        fail(errno);
        return false;
    }
    done_ = true;
    if (durability_ == Durability::Synced) {
        const std::filesystem::path folder = file_.has_parent_path() ? file_.parent_path() : ".";
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return true;
}

bool isAtomicWriteTemporary(const std::string& name) {
    // "." + at least one character + "." + six characters of mkostemp
    if (name.size() < 9 || name.front() != '.' || name[name.size() - 7] != '.')
        return false;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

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
        if (S_ISLNK(lst.st_mode)) {
            if (oldEnough(lst) && ::unlinkat(dir, name.c_str(), 0) == 0)
                ++removed;
            continue;
        }
        if (!S_ISREG(lst.st_mode) || !oldEnough(lst))
            continue;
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

FileRead readRegular(const std::filesystem::path& file, std::size_t maxBytes, bool headOnly) {
    FileRead result;
    // Every part of the path is walked without following a link; a FIFO or
    // a device is refused without waiting on it.
    const int fd = openRegular(file, O_RDONLY);
    if (fd < 0) {
        result.error = errno;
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

std::optional<std::string> readWholeFile(const std::filesystem::path& file, std::size_t maxBytes) {
    FileRead read = readRegularFile(file, maxBytes);
    if (!read.ok())
        return std::nullopt;
    return std::move(read.bytes);
}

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

FileLock::FileLock(const std::filesystem::path& file, Mode mode, bool wait) {
    fd_ = openOrCreate(file, O_RDWR);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS))
        fd_ = openRegular(file, O_RDONLY); // a lock needs no write access
    if (fd_ < 0)
        return;
    const int operation = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    int r;
    do {
        r = ::flock(fd_, operation);
    } while (r != 0 && errno == EINTR);
    locked_ = r == 0;
    if (!locked_) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

} // namespace tmv::records
