/*
 * Walks UTF-8 text one character at a time so that positions and lengths can be given in
 * characters.
 */
#include "customers/Chars.h"

#include "platform/codec/Cp932.h"

#include <algorithm>

namespace tmv::customers {
namespace {

// The byte position after `count` characters from `pos` (at most the end).
std::size_t advance(std::string_view text, std::size_t pos, std::size_t count) {
    // A length of 0 still moves one byte, so the loop ends; the min below holds a cut-off last
    // character within the text.
    for (std::size_t i = 0; i < count && pos < text.size(); ++i)
        pos += std::max<std::size_t>(1, codec::utf8CharLength(text, pos));
    return std::min(pos, text.size());
}

} // namespace

std::size_t charCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count)
        pos = advance(text, pos, 1);
    return count;
}

std::string charsOf(std::string_view text, std::size_t from, std::size_t count) {
    const std::size_t pos = advance(text, 0, from);
    const std::size_t end = advance(text, pos, count);
    return std::string(text.substr(pos, end - pos));
}

} // namespace tmv::customers
