#include "platform/records/FileOps.h"

#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void replaceFileAtomically(const std::filesystem::path& file, std::string_view content,
                           Durability durability) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    struct stat present {};
    if (::lstat(file.c_str(), &present) == 0 && !S_ISREG(present.st_mode))
        throw RecordError("ファイルを保存できません: " +
                          fileErrorText(file, S_ISLNK(present.st_mode) ? ELOOP : EISDIR));
    std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw RecordError("ファイルを保存できません: " + file.string() + " (" + systemMessage(errno) + ")");

    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw RecordError("ファイルを保存できません: " + file.string() + " (" + systemMessage(error) + ")");
    };

    // The permissions of a new file of that folder (shared or private); the
    // writer holds the temporary file locked, so that a sweep for stale
    // temporaries never takes it while it is being written.
    if (::fchmod(fd, newFileMode(folder)) != 0)
        fail(errno);
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (!writeAll(fd, content))
        fail(errno);
    if (durability == Durability::Synced && ::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw RecordError("ファイルを保存できません: " + file.string() + " (" + systemMessage(error) + ")");
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw RecordError("ファイルを保存できません: " + file.string() + " (" + systemMessage(error) + ")");
    }
    if (durability == Durability::Derived)
        return;
    // Make the rename itself durable; a failure here does not undo it.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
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
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return 0;
    const auto now = std::chrono::system_clock::now();
    auto oldEnough = [&](const struct stat& st) {
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
        return now - changed >= minAge;
    };
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!isTemporary(name))
            continue;
        const std::filesystem::path path = entry.path();
        struct stat lst {};
        if (::lstat(path.c_str(), &lst) != 0)
            continue;
        if (S_ISLNK(lst.st_mode)) {
            if (oldEnough(lst) && ::unlink(path.c_str()) == 0)
                ++removed;
            continue;
        }
        if (!S_ISREG(lst.st_mode) || !oldEnough(lst))
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // Held by a writer: still in use. The same file still under that name:
        // not renamed into place meanwhile.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_ino == lst.st_ino &&
            st.st_dev == lst.st_dev && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

std::size_t removeStaleTemporaries(const std::filesystem::path& folder, std::chrono::seconds minAge) {
    return removeStaleFiles(folder, isAtomicWriteTemporary, minAge);
}

namespace {

FileRead readRegular(const std::filesystem::path& file, std::size_t maxBytes, bool headOnly) {
    FileRead result;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        result.status = errno == ENOENT || errno == ENOTDIR ? FileRead::Status::Missing
                        : errno == ELOOP                    ? FileRead::Status::Link
                        : errno == ENXIO                    ? FileRead::Status::NotAFile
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

FileLock::FileLock(const std::filesystem::path& file, Mode mode, bool wait) {
    fd_ = openOrCreate(file, O_RDWR);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS))
        fd_ = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); // a lock needs no write access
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
