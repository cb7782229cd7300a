// Safe replacement and shared updates of files that several programs use.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tmv::records {

// A short Japanese reason for an errno value ("ディスクの空きが足りません"),
// never the C library's text, which follows the locale.
std::string systemMessage(int error);

// A folder handle walked from its base one part at a time (see
// Permissions.h), closed at the end of its scope. Every file of the suite is
// reached under such a handle (openat, renameat, unlinkat), never by a path
// that a racer could turn between two steps.
class Folder {
public:
    Folder() = default;
    explicit Folder(int fd) : fd_(fd) {}
    ~Folder();
    Folder(Folder&& other) noexcept : fd_(other.release()) {}
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // openFolder / openFolderOf / openOrMakeFolders; !ok() with errno set.
    static Folder open(const std::filesystem::path& folder);
    static Folder of(const std::filesystem::path& file, std::string& name);
    static Folder made(const std::filesystem::path& folder);

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Removes the file `file` names: its folder is walked and the last part
// unlinked under that handle, so a link there is removed itself and never
// its target, and no link on the way moves the removal elsewhere. 0 when it
// is gone (or was missing), else the errno (EISDIR for a folder).
int removeFile(const std::filesystem::path& file);
// Removes the folder `folder` names with all it holds, walked by handle: a
// link inside is removed, never followed. 0 when gone or missing, else errno.
int removeTree(const std::filesystem::path& folder);
// Removes the folder `folder` names when it is empty (rmdir under the handle
// of its parent). 0 when gone or missing, else errno (ENOTEMPTY when not empty).
int removeEmptyFolder(const std::filesystem::path& folder);
// Creates a new file from `pattern`, a path whose name ends in "XXXXXX"
// (the six letters made random), O_EXCL under the handle of its folder,
// private (0600), open for reading and writing; its path in `made`. -1 with
// errno set.
int createUniqueFile(const std::filesystem::path& pattern, std::string& made);
// The same for a new folder (mkdirat, 0700); 0 or the errno.
int createUniqueFolder(const std::filesystem::path& pattern, std::string& made);
// Copies the regular file `from` (walked by handle) to `to`, a new file made
// O_EXCL under the handle of its folder; a partial copy is removed. 0 or the
// errno.
int copyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to);

// The mode bits of the regular file `file` (walked by handle), or -1 with
// errno set; and the mode set on the handle of that file. 0 or errno.
int fileMode(const std::filesystem::path& file);
int setFileMode(const std::filesystem::path& file, unsigned mode);
// Renames `from` to `to`, each folder walked by handle. 0 or the errno.
int renameFile(const std::filesystem::path& from, const std::filesystem::path& to);

// A Japanese sentence naming `file` and the reason of a failed open, read or
// write (`error` an errno value): a symbolic link (ELOOP), a folder or other
// non-file, no permission, no such file, a full disk, a read-only drive, an
// I/O error and the like, else the error number. Japanese whatever the
// locale the program runs in.
std::string fileErrorText(const std::filesystem::path& file, int error);

// How far replaceFileAtomically makes the new file last.
enum class Durability {
    Synced,  // the content and the rename are on the disk when the call returns
    Derived, // no sync (saves 2-15 ms): for files that the next run makes
             // again; after a power cut the file may be the old one or empty
};

// Replace `file` with `content` by writing a temporary file beside it and
// renaming it over the old one, so that a reader never sees half a file.
// A symbolic link or a folder in the file's place is refused, not replaced.
// Throws RecordError on failure (the old file is then left as it was).
void replaceFileAtomically(const std::filesystem::path& file, std::string_view content,
                           Durability durability = Durability::Synced);

// A file written piece by piece and put in place as replaceFileAtomically
// does: the pieces go to a temporary file beside `file` (held locked, so a
// sweep for stale temporaries never takes it), `commit` renames it over the
// file; a writer destroyed without a commit removes its temporary file and
// leaves the old file as it was. Memory stays at what one `append` is given.
// Failures are kept, not thrown: `error()` is the errno of the first failed
// step (0 while all went well) and every later call does nothing.
class StagedFile {
public:
    StagedFile(const std::filesystem::path& file, Durability durability = Durability::Synced);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool append(std::string_view bytes);
    // Drops everything appended so far, to write the file again from the start.
    bool restart();
    // Puts the file in place; false (with error()) when any step failed.
    bool commit();
    int error() const { return error_; }
    std::uint64_t written() const { return written_; }

private:
    void fail(int error);
    std::filesystem::path file_;
    Folder dir_;
    std::string name_, temp_; // under dir_
    Durability durability_;
    int fd_ = -1;
    int error_ = 0;
    std::uint64_t written_ = 0;
    bool done_ = false;
};

// "<host>~<pid>" of this process, the owner part of its temporaries' names.
std::string ownerTag();
// True when `name` holds the owner part ".<host>~<pid>" of this PC and that
// process is gone.
bool ownedByDeadProcess(const std::string& name);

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
// True for the temporary names of replaceFileAtomically: ".<name>.XXXXXX",
// ".<name>.<host>~<pid>.XXXXXX".
bool isAtomicWriteTemporary(const std::string& name);
// removeStaleFiles for the temporaries of replaceFileAtomically (and of
// StagedFile); those of a killed writer of this PC go whatever their age.
std::size_t removeStaleTemporaries(const std::filesystem::path& folder,
                                   std::chrono::seconds minAge = kStaleTemporaryAge);

// Writes all of `content` to the open file (retrying short writes and
// interruptions). False with errno set when a write failed.
bool writeAll(int fd, std::string_view content);

// Reading a file of the suite: only a regular file that is not a symbolic
// link, and at most `maxBytes` of it, so that a link planted in a shared
// folder is never followed and a huge or endless file cannot exhaust memory.
// Never creates the file.
inline constexpr std::size_t kMaxReadBytes = std::size_t(256) << 20;
struct FileRead {
    enum class Status { Read, Missing, Link, NotAFile, TooLarge, Unreadable };
    Status status = Status::Missing;
    int error = 0;     // errno of an Unreadable file
    std::string bytes; // the content when Read
    bool ok() const { return status == Status::Read; }
};
FileRead readRegularFile(const std::filesystem::path& file, std::size_t maxBytes = kMaxReadBytes);
// The same, but a longer file is no failure: its first `maxBytes` are read
// (for the readers that only ever use the head of a long log).
FileRead readRegularFileHead(const std::filesystem::path& file, std::size_t maxBytes);
// The Japanese sentence of a read that failed (names the file); "" when Read.
std::string readProblemText(const std::filesystem::path& file, const FileRead& read);

// The whole content of a file read by readRegularFile, or nullopt when it cannot be
// read for any reason.
std::optional<std::string> readWholeFile(const std::filesystem::path& file,
                                         std::size_t maxBytes = kMaxReadBytes);

// "" when `lockFile` is missing or a regular file; else the Japanese sentence
// that names it as a damaged lock (a link, a folder, a FIFO or another
// non-file in its place, or a part of its folder that is one).
std::string lockFileDamage(const std::filesystem::path& lockFile);

// Takes a file that its holder keeps locked (flock, exclusive, without
// waiting) and writes in place: a lock's holder record, a send mark. A file
// found at the name that nobody holds is stale: it is removed and made anew
// (O_EXCL) under the folder's handle, so that a hard link or a file of
// another owner planted at the name is never written; the handle is answered
// only while the name still leads to it. -1 with errno set: EWOULDBLOCK when
// another holds it, EMLINK or EPERM for a stale file that cannot be removed
// and has more than one name or another owner, ELOOP, EISDIR, ENXIO for a
// link, a folder or another non-file at the name.
int takeHeldFile(const std::filesystem::path& file);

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
