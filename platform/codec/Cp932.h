// Text conversion between the suite's in-memory UTF-8 and code page 932 on disk.
//
// Every record, text file, CSV and log the suite writes or reads goes through
// this module. Widths, maximum lengths and blank padding count CP932 bytes
// (a full-width character is 2 bytes, half-width kana 1) and never split a
// double-byte character. Text that CP932 cannot hold is refused, never
// silently replaced.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tmv::codec {

// Raised when a text cannot be represented (UTF-8 -> CP932) or is not valid
// input (malformed UTF-8, or CP932 bytes that have no character).
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// UTF-8 -> CP932 bytes. Throws CodecError for characters CP932 cannot hold.
std::string toCp932(std::string_view utf8);
// The same, answering nullopt instead of throwing.
std::optional<std::string> tryToCp932(std::string_view utf8);
// CP932 bytes -> UTF-8. Throws CodecError on bytes that are not CP932.
std::string fromCp932(std::string_view cp932);
// CP932 bytes -> UTF-8, replacing undecodable bytes with U+FFFD (for reading
// damaged files without losing the rest).
std::string fromCp932Lossy(std::string_view cp932);

// True when every character of the UTF-8 text can be written in CP932.
bool representable(std::string_view utf8);
// The first character (as UTF-8) that CP932 cannot hold, or "" when none.
std::string firstUnrepresentable(std::string_view utf8);

// Width of a UTF-8 text in CP932 bytes. Characters CP932 cannot hold count 2.
std::size_t byteWidth(std::string_view utf8);
// The longest prefix of the text that fits in maxBytes CP932 bytes, never
// splitting a character.
std::string cutBytes(std::string_view utf8, std::size_t maxBytes);
// Cut to width bytes, then pad on the right with half-width blanks to exactly
// width bytes (a double-byte character that does not fit leaves a blank).
std::string padBytes(std::string_view utf8, std::size_t width);
// Pad on the left with blanks (right alignment), cutting like cutBytes.
std::string padBytesLeft(std::string_view utf8, std::size_t width);

// Full-width / half-width conversion (the old wide/narrow StrConv):
// toWide turns ASCII, half-width kana (composing ｶﾞ into ガ, ﾊﾟ into パ) and
// the half-width blank into their full-width forms; toNarrow does the reverse
// for every character that has a half-width form (ガ becomes ｶﾞ).
std::string toWide(std::string_view utf8);
std::string toNarrow(std::string_view utf8);

// True when every character of the text takes 2 CP932 bytes / 1 CP932 byte.
bool isAllFullWidth(std::string_view utf8);
bool isAllHalfWidth(std::string_view utf8);

// Decode one UTF-8 character starting at pos; answers its length in bytes
// (0 at the end). Malformed input counts as a single byte.
std::size_t utf8CharLength(std::string_view utf8, std::size_t pos);

// Appends the UTF-8 bytes of one code point.
void appendUtf8(std::string& out, char32_t cp);

} // namespace tmv::codec
