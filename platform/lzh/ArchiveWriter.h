// Writes LZH archives: level-2 headers, -lh5-/-lh7- compressed or -lh0-
// stored data, CRC-16 of every file and header, an end mark.
//
// Names are given as they are stored: code page 932 bytes, the folder part
// apart from the file name (written with 0xFF separators). The caller decides
// what the names are; the structured calls of Lzh.h build them from paths.
#pragma once

#include "platform/lzh/Compressor.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tmv::lzh {

struct EntryHeader {
    std::string directory;      // CP932 folder names separated by '/', or empty
    std::string name;           // CP932 file name; empty for a folder entry
    std::uint32_t mtime = 0;    // modification time, seconds since 1970 (UTC)
    std::uint32_t unixMode = 0; // st_mode with its type bits; 0 writes no permission header
};

class ArchiveWriter {
public:
    // Writes to an open, empty file; the writer owns and closes the descriptor.
    explicit ArchiveWriter(int fd, std::string displayName = {});
    // Creates (or empties) the file. Throws LzhError.
    static ArchiveWriter create(const std::filesystem::path& file);

    ArchiveWriter(ArchiveWriter&&) noexcept;
    ArchiveWriter& operator=(ArchiveWriter&&) noexcept;
    ~ArchiveWriter();

    // Adds the bytes of a file read from `source`. A file that the method does
    // not make smaller (an empty one among them) is stored as -lh0-.
    // Throws LzhError; the archive is then unusable.
    void addFile(const EntryHeader& header, const std::filesystem::path& source, Method method);
    // The same for bytes in memory.
    void addBytes(const EntryHeader& header, std::string_view data, Method method);
    // Adds a folder entry (-lhd-).
    void addDirectory(const EntryHeader& header);
    // Writes the end mark and makes the archive durable; closes the file.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tmv::lzh
