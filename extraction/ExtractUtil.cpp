/*
 * Trims and strictly reads stored condition text and makes time stamps, keeping state only in a
 * per-thread cache.
 */
#include "extraction/ExtractUtil.h"

#include <ctime>

namespace tmv::extraction::util {

std::string trimHalfBlanks(std::string_view text) {
    std::size_t begin = text.find_first_not_of(' ');
    // Empty or all-blank text ends here; substr would throw on a begin of npos.
    if (begin == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(' ');
    return std::string(text.substr(begin, end - begin + 1));
}

std::optional<std::int64_t> parseDigits(std::string_view text) {
    const std::string s = trimHalfBlanks(text);
    if (s.empty())
        return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Leading zeros do not count towards the length limit; "000" has no other digit and gives 0.
    const std::size_t first = s.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    // Eighteen digits stay below 10^18, which fits int64, so the loop cannot overflow.
    if (s.size() - first > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = first; i < s.size(); ++i)
        value = value * 10 + (s[i] - '0');
    return value;
}

std::string localTimestamp() {
    // Key files ask for the time once a record: the text is made again only
    // when the second changes.
    thread_local std::time_t last = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    // Unequal rather than later, so a clock set back also renews the text.
    if (now != last) {
        std::tm local{};
        localtime_r(&now, &local);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &local);
        text = buffer;
        last = now;
    }
    return text;
}

} // namespace tmv::extraction::util
