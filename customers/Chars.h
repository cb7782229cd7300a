// Counting and cutting UTF-8 texts by characters (not bytes), as the screens
// and lists of the customer registration count them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tmv::customers {

// The number of characters of a UTF-8 text.
std::size_t charCount(std::string_view text);

// Characters [from, from + count) of a UTF-8 text (0-based, counted in
// characters); fewer when the text is shorter.
std::string charsOf(std::string_view text, std::size_t from, std::size_t count = std::string_view::npos);

} // namespace tmv::customers
