// Safe replacement and shared updates of files that several programs use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tmv::records {

// Replace `file` with `content` by writing a temporary file beside it and
// renaming it over the old one, so that a reader never sees half a file.
// Throws RecordError on failure (the old file is then left as it was).
void replaceFileAtomically(const std::filesystem::path& file, std::string_view content);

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
