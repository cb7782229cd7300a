// LZH archives for the backup and the restore of the system folder.
//
// archive() packs files and folders into an archive whose entries are named
// by their paths from a base folder (the backup passes the system folder and
// the base folder the user chose, so the archive holds
// "TMV_SVR/TMV_SYS/DATA/..."); extract() unpacks such an archive below a base
// folder, replacing files that are there. Names are stored in code page 932.
//
// Every call answers a Result: OK, or a Japanese message for the user.
#pragma once

#include "platform/lzh/Compressor.h"
#include "platform/lzh/LzhError.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tmv::lzh {

class Result {
public:
    static Result success() { return Result(); }
    static Result failure(ErrorKind kind, std::string message) { return Result(kind, std::move(message)); }

    bool ok() const { return kind_ == ErrorKind::None; }
    explicit operator bool() const { return ok(); }
    ErrorKind error() const { return kind_; }
    // Empty when ok.
    const std::string& message() const { return message_; }

private:
    Result() = default;
    Result(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    ErrorKind kind_ = ErrorKind::None;
    std::string message_;
};

struct Entry {
    enum class Type { File, Directory, Symlink };
    std::string path; // UTF-8, '/'-separated, as stored (a folder without a trailing '/')
    Type type = Type::File;
    std::string linkTarget; // for a symbolic link
    std::string method;     // "-lh5-", "-lh0-", "-lhd-" ...
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::int64_t mtime = 0; // seconds since 1970 (UTC)
    std::uint16_t crc = 0;
};

struct Listing {
    Result result = Result::success();
    std::vector<Entry> entries; // those read, also when the result is a failure
};

// Packs `sources` (files, and folders with everything below them) into a new
// archive at `archivePath`, replacing an older file of that name only when the
// whole archive has been written. Each entry is named by its path from `base`;
// every source must lie below `base` (or be `base` itself). Symbolic links to
// files are stored as the files they point to; other special files, and names
// that code page 932 cannot hold, fail the whole archive.
Result archive(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& base,
               const std::filesystem::path& archivePath, Method method = Method::Lh7);

// What archive() may do differently for some files.
struct ArchiveOptions {
    Method method = Method::Lh7;
    // Files (absolute, normalised paths) whose bytes are read from another
    // file; the entry keeps the name, time and permissions of the file itself.
    // The backup stores consistent copies of live databases this way.
    std::map<std::filesystem::path, std::filesystem::path> contentFrom;
    // Files and folders met below a source that are left out when it answers
    // true (a source named by the caller is always taken).
    std::function<bool(const std::filesystem::path&)> skip;
};
Result archive(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& base,
               const std::filesystem::path& archivePath, const ArchiveOptions& options);
// Unpacks the archive below `destination` (created when missing), creating
// folders as needed and replacing existing files. The whole archive is checked
// first (structure, CRC of every file, names): an empty file (no archive at
// all), a damaged archive, or one with
// an entry that would land outside `destination` (an absolute path, a ".."
// part, a link pointing out), is refused before anything is written. Each file
// is written to a temporary file beside it and renamed into place.
Result extract(const std::filesystem::path& archivePath, const std::filesystem::path& destination);

// How extract() may work when the destination is a fresh folder that the
// caller throws away on failure (a staging folder).
struct ExtractOptions {
    // true: every file is decoded and checked (CRC) before anything is
    // written, then decoded again to be written. false: the headers are
    // checked first and the data while it is written (one decoding); a
    // damaged file still leaves nothing behind, since no file is put in place
    // before all of them are written and checked.
    bool checkFirst = true;
    // false: files are not synced one by one; the caller syncs once (syncfs)
    // before it relies on them.
    bool durable = true;
};
Result extract(const std::filesystem::path& archivePath, const std::filesystem::path& destination,
               const ExtractOptions& options);
// The entries of the archive (names that are not code page 932 shown with
// replacement characters). A cut-short archive answers a failure with the
// entries read before the damage.
Listing list(const std::filesystem::path& archivePath);

// Checks the archive as extract() does before it writes: OK exactly when
// extract() would find nothing wrong with the archive itself.
Result test(const std::filesystem::path& archivePath);

// Removes the temporary files an interrupted archive() or extract() left in
// `folder` (".<name>.<16 hex digits>.tmp": a half-written archive beside its
// target, or the files of an extraction not yet put in place) once nobody
// holds them and they have not changed for `minAge`. The backup program calls
// it for its archive folder and the restore program for the folders it
// extracts into, each at its start. Answers how many were removed.
std::size_t removeStaleTemporaries(const std::filesystem::path& folder,
                                   std::chrono::seconds minAge = std::chrono::seconds(600));

} // namespace tmv::lzh
