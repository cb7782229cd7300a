// Era dates and display widths of the customer screens and lists.
//
// SP_HIDUKE converts a date between the Japanese era form and the western form
// and renders either as a full-width display text; SP_FitDispWidth fits a text
// to a column width counted in code page 932 bytes, for the fixed-pitch lines
// of the customer lists and of the list print programs.
//
// Date texts:
//   era form     7 characters: era letter, era year, month, day, two digits
//                each ("S500125"); the letters are M 明治, T 大正, S 昭和,
//                H 平成 and R 令和;
//   western form 8 digits "YYYYMMDD".
// A month or day of 0 means "not given".
//
// Era of a western date: 明治 up to 1911, 大正 from 1912, 昭和 from 1926 (whole
// years), 平成 from 8 January 1989 and 令和 from 1 May 2019. Converting an era
// date to western form adds the offset of its letter only; nothing checks
// that the date lies inside its era.
#pragma once

#include <string>
#include <string_view>

namespace tmv::customers {

// Mode codes: the first letter names the form of the input, the last the
// form of the output (S western, W era).
inline constexpr std::string_view kEraToWestern = "W2S";
inline constexpr std::string_view kWesternToEra = "S2W";
inline constexpr std::string_view kEraToEra = "W2W";
inline constexpr std::string_view kWesternToWestern = "S2S";

struct HidukeResult {
    std::string display;         // the full-width display text
    int year = 0;                // western year (W2S, W2W, S2S) or era year (S2W); 0 when refused
    std::string eraLetter = "G"; // "G" when the date is empty or refused; " " for S2S
    // Set when the caller passed a mode or format code that does not exist:
    // the message that SP_HIDUKE shows before it ends the program.
    std::string callerError;
};

// The conversion without any message or end of the program.
//
// strInFmt: "YMD", "YM" or "MD"; a leading "." selects the dotted style
// (２００７．４．１), a lower-case last letter the aligned style (numbers
// right-aligned in two places, the first era year as "　元年").
// endOfMonth "1" renders the day as "末日" (or "末" in the dotted style).
HidukeResult hiduke(std::string_view strInFcd, std::string_view date, std::string_view endOfMonth,
                    std::string_view strInFmt);

// The routine as the screens call it. An unknown mode or format code is a
// programming error of the caller: its message is shown and the program ends.
void SP_HIDUKE(std::string_view strInFcd, std::string_view date, std::string_view endOfMonth,
               std::string_view strInFmt, std::string& display, int& year, std::string& eraLetter);

// `text` fitted to exactly `width` (2 or more) CP932 bytes: padded with
// blanks on the right, or cut without splitting a double-byte character; a cut
// that ends one byte short is completed with a blank.
void SP_FitDispWidth(std::string_view text, int width, std::string& result);
std::string fitDispWidth(std::string_view text, int width);

// A stored birth date "YYYYMMDD" as the customer search list shows it, 16
// columns wide: era name, then year, month and day in half-width digits,
// each right-aligned in two columns ("昭和40年 4月12日", "平成元年 1月 8日");
// blanks for an empty date.
std::string birthDateColumn(std::string_view yyyymmdd);

} // namespace tmv::customers
