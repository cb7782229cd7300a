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

// A file read and compressed ahead of its turn (on any thread), for
// ArchiveWriter::addPacked(): the entry's data as it will be stored.
struct PackedFile {
    Method method = Method::Stored; // Stored when compressing did not make it smaller
    std::string data;               // the compressed bytes, or the file's own
    std::uint64_t original = 0;     // the file's size
    std::uint16_t crc = 0;          // of the file's bytes
};

// Reads whole files into memory and compresses them on the calling thread,
// one after the other; meant for files of a few hundred KiB, many of them
// packed side by side on several threads. Keeps its buffers and tables
// between files. Throws LzhError.
class FilePacker {
public:
    explicit FilePacker(Method method);
    ~FilePacker();
    FilePacker(const FilePacker&) = delete;
    FilePacker& operator=(const FilePacker&) = delete;

    PackedFile pack(const std::filesystem::path& source);

private:
    Method method_;
    std::string out_;
    std::unique_ptr<Compressor> compressor_;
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
    // Adds a file packed ahead by a FilePacker: the same entry addFile()
    // would have written for those bytes.
    void addPacked(const EntryHeader& header, const PackedFile& file);
    // Adds a folder entry (-lhd-).
    void addDirectory(const EntryHeader& header);
    // Writes the end mark and makes the archive durable; closes the file.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tmv::lzh
