// Safe replacement and shared updates of files that several programs use.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tmv::records {

// Replace `file` with `content` by writing a temporary file beside it and
// renaming it over the old one, so that a reader never sees half a file.
// Throws RecordError on failure (the old file is then left as it was).
void replaceFileAtomically(const std::filesystem::path& file, std::string_view content);

// The temporary files an interrupted writer left behind. A writer holds its
// temporary file locked (flock) until it is renamed into place, so a file that
// can be locked, and has not changed for `minAge` (a second guard where the
// folder lies on another machine), belongs to nobody any more.
inline constexpr std::chrono::seconds kStaleTemporaryAge{600};
// Removes, in `folder` (not below it), the files whose names `isTemporary`
// accepts and that are stale in the sense above; links are removed on age
// alone. Answers how many were removed; what cannot be removed stays.
std::size_t removeStaleFiles(const std::filesystem::path& folder,
                             const std::function<bool(const std::string& name)>& isTemporary,
                             std::chrono::seconds minAge = kStaleTemporaryAge);
// True for the temporary names of replaceFileAtomically: ".<name>.XXXXXX".
bool isAtomicWriteTemporary(const std::string& name);
// removeStaleFiles for the temporaries of replaceFileAtomically.
std::size_t removeStaleTemporaries(const std::filesystem::path& folder,
                                   std::chrono::seconds minAge = kStaleTemporaryAge);

// Writes all of `content` to the open file (retrying short writes and
// interruptions). False with errno set when a write failed.
bool writeAll(int fd, std::string_view content);

// The whole content of a file, or nullopt when it cannot be read.
// Never creates the file.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// An advisory lock (flock) on a file that several programs update.
// The lock file is opened (created when missing) and locked for the life of
// the object. Exclusive or shared; blocking or not.
class FileLock {
public:
    enum class Mode { Shared, Exclusive };
    FileLock(const std::filesystem::path& file, Mode mode = Mode::Exclusive, bool wait = true);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock could not be taken (non-blocking and held elsewhere,
    // or the file could not be opened).
    bool locked() const { return fd_ >= 0 && locked_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

} // namespace tmv::records
