/*
 * Lays out fixed-length records in memory and moves them to and from their slots in a file.
 * Setters turn values into CP932 or little-endian bytes inside one blank-padded buffer, and
 * getters turn them back; each field access passes a bounds check before it touches that buffer.
 * The readers and writers below find a slot from its 1-based number and the record's length, so a
 * record must be built with the length the file uses. They work at explicit file positions and
 * repeat short transfers until the slot is done or the file ends.
 */
#include "platform/records/FixedRecord.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include "platform/codec/Cp932.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <limits>
#include <unistd.h>

namespace tmv::records {
namespace {

// Bytes 0xA1 to 0xDF fall between the two ranges because they are half-width katakana, one byte
// each.
bool leadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The longest prefix of CP932 bytes within maxBytes that does not end inside a
// double-byte character.
std::size_t cp932Cut(std::string_view bytes, std::size_t maxBytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t len = leadByte(static_cast<unsigned char>(bytes[pos])) ? 2 : 1;
        if (pos + len > maxBytes)
            break;
        pos += len;
    }
    // A lead byte at the very end counts as two and carries pos one past the text, hence the cap.
    return std::min(pos, bytes.size());
}

bool isBlankByte(unsigned char b) {
    return b == ' ' || b == 0;
}

// Owns one descriptor, so that the early returns and throws below leak none. Copying is barred
// because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Record offset in the file, or nullopt when it would not fit in off_t.
bool recordOffset(std::size_t number, std::size_t length, off_t& offset) {
    // Numbers start at 1; a 0 would wrap around in the subtraction below.
    if (number == 0 || length == 0)
        return false;
    const auto max = static_cast<unsigned long long>(std::numeric_limits<off_t>::max());
    // Dividing the limit keeps the test itself from overflowing, as the product could. Record 3 of
    // 128 bytes starts at 256.
    if (number - 1 > max / length)
        return false;
    offset = static_cast<off_t>((number - 1) * length);
    return true;
}

} // namespace

// A new record is all blanks, so a number field that was never set reads as 0x2020 (8224), not 0.
FixedRecord::FixedRecord(std::size_t length) : bytes_(length, ' ') {}

// The width is compared with what is left after the offset, since offset + width could wrap and
// pass. An empty field right at the end is allowed.
void FixedRecord::check(std::size_t offset, std::size_t width) const {
    if (offset > bytes_.size() || width > bytes_.size() - offset)
        throw RecordError("レコードの範囲外です (位置 " + std::to_string(offset) + "、長さ " +
                          std::to_string(width) + "、レコード長 " + std::to_string(bytes_.size()) + ")");
}

std::string FixedRecord::text(std::size_t offset, std::size_t width) const {
    check(offset, width);
    return codec::fromCp932Lossy(std::string_view(bytes_).substr(offset, width));
}

std::string FixedRecord::trimmedText(std::size_t offset, std::size_t width) const {
    check(offset, width);
    std::string_view field = std::string_view(bytes_).substr(offset, width);
    // Half-width blanks and NULs on the bytes, the full-width blank (0x81 0x40)
    // as a whole character, so that the trail byte of another character is
    // never taken for a blank.
    std::size_t begin = 0;
    while (begin < field.size()) {
        if (isBlankByte(static_cast<unsigned char>(field[begin])))
            ++begin;
        else if (field.substr(begin, 2) == "\x81\x40")
            begin += 2;
        else
            break;
    }
    std::size_t end = begin; // end of the last character that is not blank
    for (std::size_t pos = begin; pos < field.size();) {
        const auto b = static_cast<unsigned char>(field[pos]);
        // A lead byte with no byte after it counts as a single one, which keeps pos inside the
        // field.
        std::size_t len = leadByte(b) && pos + 1 < field.size() ? 2 : 1;
        bool blank = len == 1 ? isBlankByte(b) : field.substr(pos, 2) == "\x81\x40";
        pos += len;
        if (!blank)
            end = pos;
    }
    return codec::fromCp932Lossy(field.substr(begin, end - begin));
}

void FixedRecord::setText(std::size_t offset, std::size_t width, std::string_view utf8) {
    check(offset, width);
    std::string bytes = codec::toCp932(utf8);
    // Cutting comes before padding: three double-byte characters in a width of 5 are cut to 4
    // bytes, and a blank fills the fifth. The result is exactly `width` bytes, so the replacement
    // never changes the record's length.
    bytes.resize(cp932Cut(bytes, width));
    bytes.resize(width, ' ');
    bytes_.replace(offset, width, bytes);
}

std::int16_t FixedRecord::int16(std::size_t offset) const {
    check(offset, 2);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + offset);
    // The bytes FE FF make 0xFFFE, which becomes -2.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void FixedRecord::setInt16(std::size_t offset, std::int16_t value) {
    check(offset, 2);
    const auto v = static_cast<std::uint16_t>(value);
    bytes_[offset] = static_cast<char>(v & 0xFF);
    bytes_[offset + 1] = static_cast<char>(v >> 8);
}

std::int32_t FixedRecord::int32(std::size_t offset) const {
    check(offset, 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + offset);
    std::uint32_t v = 0;
    // Goes from the highest byte down, so 10 27 00 00 gives 0x2710, or 10000.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return static_cast<std::int32_t>(v);
}

void FixedRecord::setInt32(std::size_t offset, std::int32_t value) {
    check(offset, 4);
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes_[offset + i] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
}

std::string FixedRecord::lengthPrefixedText(std::size_t& offset) const {
    check(offset, 2);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + offset);
    const std::size_t count = p[0] | (p[1] << 8);
    // The count comes from the record itself and is checked before use. The caller's offset moves
    // only after the text is converted, so a throw leaves it on this field.
    check(offset + 2, count);
    std::string text = codec::fromCp932Lossy(std::string_view(bytes_).substr(offset + 2, count));
    offset += 2 + count;
    return text;
}

void FixedRecord::setLengthPrefixedText(std::size_t& offset, std::string_view utf8) {
    const std::string bytes = codec::toCp932(utf8);
    if (bytes.size() > 0xFFFF)
        throw RecordError("文字列が長すぎます (" + std::to_string(bytes.size()) + " バイト)");
    // Covers count and text together before the first byte is stored, so a text that does not fit
    // leaves the record and the offset unchanged.
    check(offset, 2 + bytes.size());
    bytes_[offset] = static_cast<char>(bytes.size() & 0xFF);
    bytes_[offset + 1] = static_cast<char>(bytes.size() >> 8);
    bytes_.replace(offset + 2, bytes.size(), bytes);
    offset += 2 + bytes.size();
}

std::string FixedRecord::raw(std::size_t offset, std::size_t width) const {
    check(offset, width);
    return bytes_.substr(offset, width);
}

// Replaces just as many bytes as it is given, with no conversion or padding; the rest of a longer
// field keeps its old content.
void FixedRecord::setRaw(std::size_t offset, std::string_view bytes) {
    check(offset, bytes.size());
    bytes_.replace(offset, bytes.size(), bytes);
}

bool readRecord(const std::filesystem::path& file, std::size_t number, FixedRecord& record) {
    off_t offset = 0;
    if (!recordOffset(number, record.length(), offset))
        return false;
    Fd fd(openRegular(file, O_RDONLY)); // walked without links; no FIFO waited on
    if (fd.get() < 0)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Reading into a separate blank buffer leaves the caller's record alone on failure and
    // supplies the padding: record 2 of 128 bytes in a 200-byte file gets 72 bytes and 56 blanks.
    std::string buffer(record.length(), ' ');
    std::size_t got = 0;
    while (got < buffer.size()) {
        ssize_t n =
            ::pread(fd.get(), buffer.data() + got, buffer.size() - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got == 0)
        return false;
    record.bytes() = std::move(buffer);
    return true;
}

void writeRecord(const std::filesystem::path& file, std::size_t number, const FixedRecord& record) {
    off_t offset = 0;
    if (!recordOffset(number, record.length(), offset))
        throw RecordError("レコード番号が正しくありません: " + std::to_string(number) + " (" + file.string() +
                          ")");
    // Opened without O_TRUNC, so the other records survive. Only the file is created; its folder
    // must exist.
    Fd fd(openOrCreate(file, O_WRONLY | O_NONBLOCK));
    if (fd.get() < 0)
        throw RecordError("ファイルを開けません: " + fileErrorText(file, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw RecordError("ファイルを開けません: " + fileErrorText(file, EISDIR));
    const std::string& bytes = record.bytes();
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would loop forever if retried, so it is reported as
        // EIO.
        if (n <= 0)
            throw RecordError("ファイルに書き込めません: " + file.string() + " (" +
                              systemMessage(n < 0 ? errno : EIO) + ")");
        done += static_cast<std::size_t>(n);
    }
    // Closed by hand because some file systems report a failed write only here; release() keeps
    // the destructor from closing it again.
    if (::close(fd.release()) != 0)
        throw RecordError("ファイルに書き込めません: " + file.string() + " (" + systemMessage(errno) + ")");
}

} // namespace tmv::records
