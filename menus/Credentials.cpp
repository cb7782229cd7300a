/*
 * Compares typed passwords. The entry loses its outer blanks, is tried against the master word
 * with both sides in upper case, and only then goes to the caller's own check, which gets it with
 * its case intact.
 */
#include "menus/Credentials.h"

namespace tmv::menus {

std::string trimHalfBlanks(std::string_view text) {
    const auto b = text.find_first_not_of(' ');
    if (b == std::string_view::npos)
        return {};
    const auto e = text.find_last_not_of(' ');
    return std::string(text.substr(b, e - b + 1));
}

std::string upperCase(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        } else if (c == 0xEF && i + 2 < out.size()) {
            // Full-width a-z: U+FF41..U+FF5A = EF BD 81..EF BD 9A; A-Z: U+FF21..U+FF3A = EF BC A1..EF BC BA.
            const unsigned char c1 = static_cast<unsigned char>(out[i + 1]);
            const unsigned char c2 = static_cast<unsigned char>(out[i + 2]);
            if (c1 == 0xBD && c2 >= 0x81 && c2 <= 0x9A) {
                out[i + 1] = static_cast<char>(0xBC);
                out[i + 2] = static_cast<char>(c2 - 0x81 + 0xA1);
            }
            // Steps over the two trail bytes whether or not they were changed, so with the loop's
            // own increment the next turn starts at the following character.
            i += 2;
        }
    }
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return upperCase(a) == upperCase(b);
}

bool isMasterWord(std::string_view password, std::string_view masterWord) {
    // Without the first test an empty master word would equal an empty password.
    return !masterWord.empty() && equalsIgnoringCase(password, masterWord);
}

bool maintPasswordAccepted(std::string_view entry, const std::function<bool(std::string_view)>& storedMatches,
                           std::string_view masterWord) {
    const std::string typed = trimHalfBlanks(entry);
    if (typed.empty())
        return false;
    if (isMasterWord(typed, masterWord))
        return true;
    // An empty function object counts as no match; calling it would throw.
    return storedMatches && storedMatches(typed);
}

} // namespace tmv::menus
