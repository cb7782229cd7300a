// The text and number routines that every program shares: the system's own
// trim (which also removes full-width blanks and NULs), byte widths in code
// page 932 and padding to them, right-aligned number formatting, conversions
// that answer 0 instead of failing, the environment look-up and the test for
// memos written by the analysis set.
//
// Texts are UTF-8; widths count CP932 bytes (see platform/codec).
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tmv::foundation {

// ---------------------------------------------------------------------------
// Trimming. The blank characters of the system's trim are the half-width
// blank, the full-width blank U+3000 and NUL; tabs and line breaks are kept.

// Leading blank characters removed. Null gives an empty text.
std::string SP_TrimLeft(std::string_view value);
std::string SP_TrimLeft(const std::optional<std::string>& value);
inline std::string SP_TrimLeft(const std::string& value) {
    return SP_TrimLeft(std::string_view(value));
}
inline std::string SP_TrimLeft(const char* value) {
    return SP_TrimLeft(std::string_view(value));
}

// Trailing blank characters removed.
std::string SP_TrimRight(std::string_view value);

// Both ends: the general trim of field values. Null gives an empty text.
std::string SP_TrimBlanks(std::string_view value);
std::string SP_TrimBlanks(const std::optional<std::string>& value);
inline std::string SP_TrimBlanks(const std::string& value) {
    return SP_TrimBlanks(std::string_view(value));
}
inline std::string SP_TrimBlanks(const char* value) {
    return SP_TrimBlanks(std::string_view(value));
}

// The plain trim of the input checks: half-width and full-width blanks at both
// ends removed, NULs kept.
std::string plainTrim(std::string_view value);

// A value for a line of a line-based file (logs, lists, queues): every control
// character (C0 including tab, CR and LF, DEL, and the C1 controls) becomes a
// half-width blank, one blank per byte, so that no value can end a line, start
// another one or shift a column. Every writer of such a file passes what users
// type or files and databases hold through it.
std::string SP_LineSafe(std::string_view value);

// ---------------------------------------------------------------------------
// Byte widths.

// Width of the text in CP932 bytes (a full-width character counts 2, ASCII and
// half-width kana 1). Null gives Null.
long SP_AnsiByteLen(std::string_view value);
std::optional<long> SP_AnsiByteLen(const std::optional<std::string>& value);
inline long SP_AnsiByteLen(const std::string& value) {
    return SP_AnsiByteLen(std::string_view(value));
}
inline long SP_AnsiByteLen(const char* value) {
    return SP_AnsiByteLen(std::string_view(value));
}

// out = text followed by half-width blanks up to `width` CP932 bytes; a text
// that is already as wide or wider comes back unchanged (never cut).
void SP_PadRightBytes(std::string_view text, int width, std::string& out);

// ---------------------------------------------------------------------------
// Right-aligned formatting.

// The value formatted with a number pattern ("0000", "###0", "#,##0",
// "###,##0", "0.00": 0 a digit always shown, # a digit shown when there is
// one, a comma between digit places groups thousands, a point starts the
// decimals; other characters before and after the digit places are copied),
// preceded by half-width blanks up to as many characters as the pattern has.
// A longer result is not cut.
std::string SP_FormatRight(std::int64_t value, std::string_view format);
std::string SP_FormatRight(double value, std::string_view format);
template <std::integral T> std::string SP_FormatRight(T value, std::string_view format) {
    return SP_FormatRight(static_cast<std::int64_t>(value), format);
}
// A text is formatted as the number it holds (as SP_ToCurSafe reads it); a
// text that is no number is aligned as it is.
std::string SP_FormatRight(std::string_view value, std::string_view format);
inline std::string SP_FormatRight(const std::string& value, std::string_view format) {
    return SP_FormatRight(std::string_view(value), format);
}
inline std::string SP_FormatRight(const char* value, std::string_view format) {
    return SP_FormatRight(std::string_view(value), format);
}

// ---------------------------------------------------------------------------
// Conversions that answer 0 on any failure.
//
// The text is read as a number written the Japanese way: blanks around it, a
// leading sign, digit grouping with commas, a decimal point and an exponent
// ("1.5E3") are accepted. Whole numbers are rounded to the nearest, a half
// going to the even neighbour (2.5 gives 2, 3.5 gives 4). Empty text, no
// number, or a value outside the range gives 0.

// A fixed-point number with four decimals, held as the value times 10,000.
struct Currency {
    static constexpr std::int64_t kScale = 10000;
    std::int64_t units = 0;

    static constexpr Currency fromWhole(std::int64_t whole) { return Currency{whole * kScale}; }
    double toDouble() const { return static_cast<double>(units) / kScale; }
    // Rounded to a whole number, a half going to the even neighbour.
    std::int64_t rounded() const;
    friend constexpr auto operator<=>(const Currency&, const Currency&) = default;
};

std::int16_t SP_ToIntSafe(std::string_view text);
std::int32_t SP_ToLongSafe(std::string_view text);
Currency SP_ToCurSafe(std::string_view text);

// The numeric value of a text: the number formed by its leading sign, digits
// and decimal point, blanks between them skipped; 0 when the text does not
// begin with a number ("12ab" gives 12, "1 2" gives 12, "ab" gives 0).
double numericValue(std::string_view text);

// ---------------------------------------------------------------------------
// Environment and memos.

// The value of an environment variable, an empty text when it is not set. The
// whole name must match (ignoring case, an exact match first): "TEMP" never
// finds "TEMPLATE".
//
// TEMP and TMP answer the suite's private temporary folder (see
// privateTempFolder), never a shared folder: the callers write files of fixed
// names there. An empty answer means that folder could not be made, and the
// caller must not write anything.
std::string SP_GetEnvValue(std::string_view name);

// The user's private folder for temporary and take-out files,
// $HOME/TMV/TEMP, created when missing with access for the user only (0700).
// Answers an empty path when it cannot be made safely (not a folder of the
// user, or not creatable).
std::filesystem::path privateTempFolder();

// "BUN" when the memo begins with the six characters "分析セット：" that the
// analysis set writes, else an empty text.
std::string SP_IsAnalysisMemo(std::string_view memo);

} // namespace tmv::foundation
