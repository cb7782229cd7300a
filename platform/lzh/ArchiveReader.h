// Reads LZH archives through liblhasa, and checks that an archive's headers
// follow each other up to its end (liblhasa by itself takes an archive cut
// off inside a header for one that ends there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tmv::lzh {

// One header (names in the archive's code page 932 bytes).
struct RawEntry {
    int level = 0; // header level
    // The name exactly as the header stores it: folder part (0xFF separators
    // turned into '/') and file name; for a symbolic link without "|target".
    // liblhasa hands out cleaned names (".." parts dropped, '/' in a file name
    // replaced); checks for entries that would leave the destination look here.
    std::string storedName;
    std::string storedLinkTarget;
    std::string path;          // liblhasa's folder part with '/' separators ("" when none)
    std::string filename;      // liblhasa's file name; "" for a folder entry
    std::string symlinkTarget; // liblhasa's link target
    bool isSymlink = false;
    bool isDirectory = false; // -lhd- that is not a link
    std::string method;       // "-lh5-", "-lh0-", "-lhd-" ...
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::uint32_t mtime = 0;
    std::uint16_t crc = 0;
    bool hasUnixMode = false;
    std::uint32_t unixMode = 0;
};

class ArchiveReader {
public:
    // Opens the archive. Throws LzhError (Io) when it cannot be read.
    explicit ArchiveReader(const std::filesystem::path& file);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The next entry; false at the end of the archive (or at a header that
    // cannot be read: compare the count with scanStructure).
    bool next(RawEntry& entry);
    // Decompresses the current entry and compares length and CRC.
    bool check();
    // Decompressed bytes of the current entry; 0 at its end.
    std::size_t read(void* buffer, std::size_t size);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Walks the headers of the archive by their sizes. Answers the number of
// entries. Throws LzhError (Damaged) when a header or an entry's data runs
// past the end of the file, a header is not one of an LZH archive, or the
// file is empty (no archive at all).
std::size_t scanStructure(const std::filesystem::path& file);

} // namespace tmv::lzh
