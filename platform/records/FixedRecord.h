// Random-access records of a fixed length, as the suite's settings and
// hand-over files are laid out: 16-bit little-endian integers, blank-padded
// CP932 texts and 16-bit-length-prefixed texts at fixed offsets.
//
// A record is read and written whole. Writing a record keeps every byte of the
// file that the record does not cover; reading a missing file never creates it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::records {

class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FixedRecord {
public:
    explicit FixedRecord(std::size_t length);

    std::size_t length() const { return bytes_.size(); }
    const std::string& bytes() const { return bytes_; }
    std::string& bytes() { return bytes_; }

    // Fixed-width CP932 text, returned as UTF-8 with its blank padding kept.
    std::string text(std::size_t offset, std::size_t width) const;
    // The same with half-width blanks, full-width blanks and NULs trimmed at
    // both ends.
    std::string trimmedText(std::size_t offset, std::size_t width) const;
    // Store UTF-8 text as CP932, cut or blank-padded to width bytes without
    // splitting a character. Throws codec::CodecError when CP932 cannot hold it.
    void setText(std::size_t offset, std::size_t width, std::string_view utf8);

    std::int16_t int16(std::size_t offset) const;
    void setInt16(std::size_t offset, std::int16_t value);
    std::int32_t int32(std::size_t offset) const;
    void setInt32(std::size_t offset, std::int32_t value);

    // Variable-length text: a 16-bit little-endian byte count, then the CP932
    // bytes. `offset` is advanced past the field. Reading a length that runs
    // past the record end throws RecordError.
    std::string lengthPrefixedText(std::size_t& offset) const;
    void setLengthPrefixedText(std::size_t& offset, std::string_view utf8);

    // Raw bytes.
    std::string raw(std::size_t offset, std::size_t width) const;
    void setRaw(std::size_t offset, std::string_view bytes);

private:
    void check(std::size_t offset, std::size_t width) const;
    std::string bytes_;
};

// Read record `number` (1-based) of `recordLength` bytes. A file that ends
// inside the record yields the bytes present, the rest blanks (0x20).
// Answers false (record untouched) when the file cannot be opened or the
// record lies wholly past its end, and for a symbolic link or anything but a
// regular file (never followed or read). Never creates the file.
bool readRecord(const std::filesystem::path& file, std::size_t number, FixedRecord& record);

// Write record `number` (1-based) whole, creating the file when missing,
// keeping every other byte. A symbolic link or a folder in the file's place
// is refused. Throws RecordError (naming the file) on failure.
void writeRecord(const std::filesystem::path& file, std::size_t number, const FixedRecord& record);

} // namespace tmv::records
