/*
 * Trims, measures, reads and formats text for the screens and prints, and looks up environment
 * values and the private temp folder. Strict number reading goes through parseScaled, which works
 * on decimal digits and never on a double, so amounts keep their exact value; the SP_To...
 * functions turn its failure into 0. Formatting parses the pattern into a Pattern, lets render put
 * the digits into it, and alignRight pads the result to the pattern's width. numericValue is the
 * lenient reader, which takes whatever number a text starts with.
 */
#include "foundation/TextUtil.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include "platform/codec/Cp932.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace tmv::foundation {
namespace {

constexpr std::string_view kFullWidthBlank = "\xE3\x80\x80"; // U+3000

// Length of the blank character at the start / end of the text, 0 when none.
std::size_t blankAtStart(std::string_view s, bool withNul) {
    if (s.empty())
        return 0;
    if (s[0] == ' ' || (withNul && s[0] == '\0'))
        return 1;
    return s.starts_with(kFullWidthBlank) ? kFullWidthBlank.size() : 0;
}

std::size_t blankAtEnd(std::string_view s, bool withNul) {
    if (s.empty())
        return 0;
    if (s.back() == ' ' || (withNul && s.back() == '\0'))
        return 1;
    return s.ends_with(kFullWidthBlank) ? kFullWidthBlank.size() : 0;
}

// Takes off one blank character per pass, so half-width and full-width blanks may be mixed. The
// result is a view into the caller's text and lives no longer than that text.
std::string_view trimStart(std::string_view s, bool withNul) {
    while (std::size_t n = blankAtStart(s, withNul))
        s.remove_prefix(n);
    return s;
}

std::string_view trimEnd(std::string_view s, bool withNul) {
    while (std::size_t n = blankAtEnd(s, withNul))
        s.remove_suffix(n);
    return s;
}

// Counts characters and not bytes, so that padding is right for text with multi-byte characters.
std::size_t charCount(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n)
        pos += codec::utf8CharLength(s, pos);
    return n;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// ---------------------------------------------------------------------------
// Reading numbers.

enum class Rounding { HalfEven, HalfAway };

// The value of the text × 10^scale, rounded to a whole number, into `out`;
// false when the text is no number or the result does not fit in 64 bits.
bool parseScaled(std::string_view text, int scale, std::int64_t& out,
                 Rounding rounding = Rounding::HalfEven) {
    const std::string trimmed = plainTrim(text);
    std::string_view s = trimmed;
    while (!s.empty() && s.front() == '\t')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '\t')
        s.remove_suffix(1);

    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';

    std::string digits; // every mantissa digit, leading zeros dropped
    long exponent = 0;  // value = digits × 10^exponent
    bool anyDigit = false;
    for (; i < s.size(); ++i) {
        if (isDigit(s[i])) {
            anyDigit = true;
            if (!digits.empty() || s[i] != '0')
                digits += s[i];
        } else if (s[i] == ',' && anyDigit) {
            // Commas after the first digit are dropped wherever they stand: "1,234" and "12,34"
            // both read as 1234. A comma before any digit ends the number and makes the text fail.
            continue; // digit grouping
        } else {
            break;
        }
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && isDigit(s[i]); ++i) {
            anyDigit = true;
            if (!digits.empty() || s[i] != '0')
                digits += s[i];
            // Counts zeros that were not stored as well: "0.05" gives the digits "5" and the
            // exponent -2.
            --exponent;
        }
    }
    // A lone sign or point, or an empty text, is no number.
    if (!anyDigit)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            expNegative = s[i++] == '-';
        if (i >= s.size() || !isDigit(s[i]))
            return false;
        long e = 0;
        // The cap keeps a long run of exponent digits from overflowing.
        for (; i < s.size() && isDigit(s[i]); ++i)
            e = std::min(e * 10 + (s[i] - '0'), 100000L);
        exponent += expNegative ? -e : e;
    }
    // Anything left over makes the whole text fail, so "12abc" is no number here.
    if (i != s.size())
        return false;

    // Zero is settled before the length test below, which would refuse a text such as "0e50".
    if (digits.empty()) {
        out = 0;
        return true;
    }
    // Example: "2.345" with scale 2 has the digits 2345, exponent -3 and shift -1. One digit is
    // dropped, leaving 234 and an exact half, so HalfEven gives 234 and HalfAway 235.
    const long shift = exponent + scale;
    std::string whole;
    bool roundUp = false;
    if (shift >= 0) {
        // The largest 64-bit values have 19 digits. Testing first also keeps a huge exponent from
        // building a huge string of zeros.
        if (static_cast<long>(digits.size()) + shift > 19)
            return false;
        whole = digits + std::string(static_cast<std::size_t>(shift), '0');
    } else {
        const auto drop = static_cast<std::size_t>(-shift);
        if (drop > digits.size()) {
            whole.clear(); // below 0.1 after scaling: rounds to 0
        } else {
            whole = digits.substr(0, digits.size() - drop);
            std::string_view rest = std::string_view(digits).substr(digits.size() - drop);
            const bool moreThanHalf =
                rest[0] > '5' ||
                (rest[0] == '5' && rest.substr(1).find_first_not_of('0') != std::string_view::npos);
            const bool exactHalf = rest[0] == '5' && !moreThanHalf;
            // An empty whole part counts as 0 and so as even: under HalfEven "0.5" becomes 0 and
            // "1.5" becomes 2.
            const bool odd = !whole.empty() && (whole.back() - '0') % 2 == 1;
            roundUp = moreThanHalf || (exactHalf && (odd || rounding == Rounding::HalfAway));
        }
    }
    // The negative side reaches one further than the positive, so the smallest 64-bit value can be
    // read too.
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    std::uint64_t value = 0;
    for (char c : whole) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, so the value can never pass the limit or wrap around.
        if (value > (limit - d) / 10)
            return false;
        value = value * 10 + d;
    }
    if (roundUp) {
        if (value == limit)
            return false;
        ++value;
    }
    // Negated while still unsigned, because a magnitude of 2^63 has no positive signed form.
    out = negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
    return true;
}

// ---------------------------------------------------------------------------
// Number patterns.

struct Pattern {
    std::string prefix, suffix;
    bool hasPlaces = false;
    std::size_t minWhole = 0; // digits always shown before the point
    bool grouping = false;
    bool hasPoint = false;
    std::size_t decimals = 0;    // decimal places
    std::size_t minDecimals = 0; // decimal places always shown
};

bool isPlace(char c) {
    return c == '0' || c == '#';
}

// Splits a pattern at its first and last digit place; the text outside them is copied to the
// output as it stands. "#,##0.0#" gives one whole digit always shown, grouping, two decimals and
// one decimal always shown. Without a "0" or "#" hasPlaces stays false and the callers print the
// plain number.
Pattern parsePattern(std::string_view format) {
    Pattern p;
    const std::size_t first = format.find_first_of("0#");
    if (first == std::string_view::npos)
        return p;
    const std::size_t last = format.find_last_of("0#");
    p.hasPlaces = true;
    p.prefix = std::string(format.substr(0, first));
    p.suffix = std::string(format.substr(last + 1));
    std::string_view core = format.substr(first, last + 1 - first);
    // A point just after the last digit place ("0.") belongs to the number.
    if (!p.suffix.empty() && p.suffix[0] == '.' && core.find('.') == std::string_view::npos) {
        p.suffix.erase(0, 1);
        p.hasPoint = true;
    }
    const std::size_t point = core.find('.');
    std::string_view whole = core.substr(0, point);
    if (point != std::string_view::npos) {
        p.hasPoint = true;
        std::string_view frac = core.substr(point + 1);
        for (std::size_t i = 0; i < frac.size(); ++i) {
            if (isPlace(frac[i])) {
                ++p.decimals;
                if (frac[i] == '0')
                    p.minDecimals = p.decimals;
            }
        }
    }
    // Each place from the first "0" on is always shown, "#" included, so "0##" shows at least
    // three digits.
    const std::size_t firstZero = whole.find('0');
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (isPlace(whole[i]) && firstZero != std::string_view::npos && i >= firstZero)
            ++p.minWhole;
        if (whole[i] == ',' && i + 1 < whole.size())
            p.grouping = true;
    }
    return p;
}

// Digits of the whole part ("" for zero) and exactly p.decimals decimal digits.
std::string render(bool negative, std::string whole, std::string decimals, const Pattern& p) {
    // Zero has no digits of its own: a pattern with "#" alone shows nothing for it, and a "0"
    // place brings it back through the padding.
    if (whole == "0")
        whole.clear();
    if (whole.size() < p.minWhole)
        whole.insert(0, p.minWhole - whole.size(), '0');
    if (p.grouping) {
        // The step is 4 because the comma just put in counts as well: 1234567 becomes 1234,567 at
        // n = 3 and 1,234,567 at n = 7, and n = 11 ends the loop.
        for (std::size_t n = 3; n < whole.size(); n += 4)
            whole.insert(whole.size() - n, 1, ',');
    }
    // Optional places lose their trailing zeros: 2.50 under "0.0#" shows 2.5.
    while (decimals.size() > p.minDecimals && decimals.back() == '0')
        decimals.pop_back();
    // Decided by the digits shown, so -0.004 under "0.00" prints 0.00 without a sign.
    const bool zero = whole.find_first_not_of("0,") == std::string::npos &&
                      decimals.find_first_not_of('0') == std::string::npos;
    std::string number = whole;
    // The point stays even when no decimals are left: 5 under "0.#" prints "5.".
    if (p.hasPoint)
        number += "." + decimals;
    // The sign stands before the prefix and not next to the digits.
    return (negative && !zero ? "-" : "") + p.prefix + number + p.suffix;
}

// Pads to as many characters as the pattern has: 5 under "##0" becomes two blanks and 5. A longer
// text is never cut.
std::string alignRight(std::string s, std::string_view format) {
    const std::size_t want = charCount(format);
    const std::size_t have = charCount(s);
    if (have < want)
        s.insert(0, want - have, ' ');
    return s;
}

std::string formatWhole(std::int64_t value, std::string_view format) {
    const Pattern p = parsePattern(format);
    const bool negative = value < 0;
    // Negated as unsigned, since the smallest 64-bit value has no positive counterpart.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : value;
    if (!p.hasPlaces)
        return (negative ? "-" : "") + std::to_string(magnitude);
    return render(negative, std::to_string(magnitude), std::string(p.decimals, '0'), p);
}

std::string formatReal(double value, std::string_view format) {
    // Infinity and NaN have no digits to place, so they give an empty text.
    if (!std::isfinite(value))
        return "";
    const Pattern p = parsePattern(format);
    if (!p.hasPlaces) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
        return buffer;
    }
    // The value as its 15 significant decimal digits (2.345 is 2.345, not the
    // binary 2.34499...), then rounded to the decimal places, halves away from
    // zero as a printed amount is.
    char buffer[64];
    // Very small or large values come out with an exponent, such as 1e-05, which parseScaled reads
    // as well.
    std::snprintf(buffer, sizeof buffer, "%.15g", std::fabs(value));
    std::int64_t scaled = 0;
    if (!parseScaled(buffer, static_cast<int>(p.decimals), scaled, Rounding::HalfAway))
        return ""; // beyond 19 digits: no amount of the suite comes near
    std::string digits = std::to_string(scaled);
    // Makes sure one digit is left before the point: 0.05 with two decimals is 5 when scaled,
    // becomes "005", and splits into "0" and "05".
    if (digits.size() <= p.decimals)
        digits.insert(0, p.decimals + 1 - digits.size(), '0');
    const std::size_t split = digits.size() - p.decimals;
    return render(value < 0, digits.substr(0, split), digits.substr(split), p);
}

// Name part of an environment entry "NAME=value".
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
        if (up(a[i]) != up(b[i]))
            return false;
    }
    return true;
}

std::string tempHomeFolder() {
    // An empty HOME counts as not set, and the account entry of the effective user is asked
    // instead.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "";
}

} // namespace

// ---------------------------------------------------------------------------

std::string SP_TrimLeft(std::string_view value) {
    // The SP_Trim functions take NUL characters off like blanks; plainTrim leaves them in place.
    return std::string(trimStart(value, true));
}

std::string SP_TrimLeft(const std::optional<std::string>& value) {
    // A missing value becomes an empty text, so callers need no test of their own.
    return value ? SP_TrimLeft(std::string_view(*value)) : std::string();
}

std::string SP_TrimRight(std::string_view value) {
    return std::string(trimEnd(value, true));
}

std::string SP_TrimBlanks(std::string_view value) {
    return std::string(trimEnd(trimStart(value, true), true));
}

std::string SP_TrimBlanks(const std::optional<std::string>& value) {
    return value ? SP_TrimBlanks(std::string_view(*value)) : std::string();
}

std::string plainTrim(std::string_view value) {
    return std::string(trimEnd(trimStart(value, false), false));
}

// Replaces control characters by blanks without changing the byte length. Bytes of other
// multi-byte characters are 0x80 or above and are left alone.
std::string SP_LineSafe(std::string_view value) {
    std::string out(value);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 || c == 0x7f) {
            out[i] = ' ';
        } else if (c == 0xc2 && i + 1 < out.size()) {
            // C1 controls U+0080..U+009F: two bytes, become two blanks.
            const auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9f) {
                out[i] = ' ';
                out[i + 1] = ' ';
                // Steps over the second byte, which has just been replaced.
                ++i;
            }
        }
    }
    return out;
}

long SP_AnsiByteLen(std::string_view value) {
    return static_cast<long>(codec::byteWidth(value));
}

std::optional<long> SP_AnsiByteLen(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    return SP_AnsiByteLen(std::string_view(*value));
}

// A text already as wide as asked is handed over uncut. The result is built apart and moved at the
// end, so out may be the very string that text points into.
void SP_PadRightBytes(std::string_view text, int width, std::string& out) {
    const long n = SP_AnsiByteLen(text);
    std::string result(text);
    if (n < width)
        result.append(static_cast<std::size_t>(width - n), ' ');
    out = std::move(result);
}

std::string SP_FormatRight(std::int64_t value, std::string_view format) {
    return alignRight(formatWhole(value, format), format);
}

std::string SP_FormatRight(double value, std::string_view format) {
    return alignRight(formatReal(value, format), format);
}

std::string SP_FormatRight(std::string_view value, std::string_view format) {
    std::int64_t units = 0;
    // A text that is no number is shown as it is, just right-aligned. Numbers are read to four
    // decimal places.
    if (!parseScaled(value, 4, units))
        return alignRight(std::string(value), format);
    // Whole values take the integer path, which keeps every digit where a double may not.
    if (units % Currency::kScale == 0)
        return SP_FormatRight(units / Currency::kScale, format);
    return SP_FormatRight(static_cast<double>(units) / Currency::kScale, format);
}

// Rounds halves to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The remainder
// has the sign of the amount, so its size is compared and the step then goes away from zero.
std::int64_t Currency::rounded() const {
    std::int64_t whole = units / kScale;
    const std::int64_t rest = units % kScale; // same sign as units
    const std::int64_t twice = 2 * (rest < 0 ? -rest : rest);
    if (twice > kScale || (twice == kScale && whole % 2 != 0))
        whole += units < 0 ? -1 : 1;
    return whole;
}

std::int16_t SP_ToIntSafe(std::string_view text) {
    std::int64_t v = 0;
    // The range is tested after rounding: "32767.5" rounds to 32768 and so gives 0.
    if (!parseScaled(text, 0, v) || v < std::numeric_limits<std::int16_t>::min() ||
        v > std::numeric_limits<std::int16_t>::max())
        return 0;
    return static_cast<std::int16_t>(v);
}

std::int32_t SP_ToLongSafe(std::string_view text) {
    std::int64_t v = 0;
    if (!parseScaled(text, 0, v) || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(v);
}

Currency SP_ToCurSafe(std::string_view text) {
    std::int64_t units = 0;
    // The caller cannot tell a text that is no number from a real 0; SP_CheckRange counts both as
    // not given.
    if (!parseScaled(text, 4, units))
        return Currency{};
    return Currency{units};
}

// Reads the number a text starts with, skipping blanks even between digits, and stops at the first
// other character: "1 2ab" gives 12. Commas and exponents end it too, so "1,234" and "1e3" both
// give 1.
double numericValue(std::string_view text) {
    std::string clean;
    bool point = false;
    bool started = false; // a sign or a digit has been taken
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if ((c == '+' || c == '-') && !started) {
            clean += c;
            started = true;
        } else if (isDigit(c)) {
            clean += c;
            started = true;
        } else if (c == '.' && !point) {
            clean += c;
            point = true;
            started = true;
        } else {
            break;
        }
    }
    if (clean.find_first_of("0123456789") == std::string::npos)
        return 0;
    return std::strtod(clean.c_str(), nullptr);
}

std::string SP_GetEnvValue(std::string_view name) {
    if (name.empty() || name.find('=') != std::string_view::npos)
        return "";
    // These two names never reach the environment: the answer is the private folder, or an empty
    // text when it cannot be made.
    if (sameNameIgnoringCase(name, "TEMP") || sameNameIgnoringCase(name, "TMP"))
        return privateTempFolder().string();
    // An exact match wins at once; the first entry that differs in case alone is kept as the
    // fallback until all have been seen.
    const char* found = nullptr;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view e(*entry);
        const std::size_t eq = e.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view entryName = e.substr(0, eq);
        if (entryName == name)
            return std::string(e.substr(eq + 1));
        if (!found && sameNameIgnoringCase(entryName, name))
            found = *entry + eq + 1;
    }
    return found ? found : "";
}

// Makes the folder when needed and returns its path, or an empty path when any step fails, so
// callers have to test for that.
std::filesystem::path privateTempFolder() {
    const std::string home = tempHomeFolder();
    if (home.empty())
        return {};
    const std::filesystem::path folder = std::filesystem::path(home) / "TMV" / "TEMP";
    // Walked and made by handle, never through a link, so the checks and the
    // mode change apply to the folder itself.
    records::Folder parent = records::Folder::made(folder.parent_path());
    if (!parent.ok())
        return {};
    const int fd = records::makeFolderUnder(parent.fd(), folder.filename().string());
    if (fd < 0)
        return {};
    struct stat st {};
    // The folder must belong to the effective user and have mode 0700. Any other mode is corrected
    // through the same handle, and if that fails the folder is not used.
    const bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                      ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    if (!ours)
        return {};
    return folder;
}

std::string SP_IsAnalysisMemo(std::string_view memo) {
    // Just the start of the memo counts, so a blank before the words gives an empty answer.
    return memo.starts_with("分析セット：") ? "BUN" : "";
}

} // namespace tmv::foundation
