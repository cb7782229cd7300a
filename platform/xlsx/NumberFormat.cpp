/*
 * Turns a number and its format code into the text a cell shows. displayNumber cuts the code into
 * sections, picks one by the value's sign, and sends it one of three ways: to dateTimeText when
 * its letters mean a date or time, to the General form when it holds something not rendered here,
 * or through tokens and renderNumber. The date check has to come before tokenizing, because tokens
 * treats an unquoted "/" as a fraction and "yyyy/m/d" would be refused. The sign is settled in
 * displayNumber, so renderNumber works on absolute values. Nothing is kept between calls.
 */
#include "platform/xlsx/NumberFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tmv::xlsx {

namespace {

// Bytes outside A to Z, those of UTF-8 text included, pass through unchanged, and the locale plays
// no part.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `at` must not be beyond the end of `s`: the sizes are unsigned, so the subtraction would wrap
// and the length check would pass.
bool startsWithCi(std::string_view s, std::size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lowerAscii(s[at + i]) != lowerAscii(word[i])) return false;
    return true;
}

// The sections of a code (split at ";" outside quotes, escapes and brackets).
std::vector<std::string_view> sections(std::string_view code) {
    // The views point into `code`, so they are valid as long as its characters are.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    bool quoted = false, bracket = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            if (c == '"') quoted = false;
        } else if (bracket) {
            if (c == ']') bracket = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            bracket = true;
        } else if (c == '\\' || c == '_' || c == '*') {
            // The character after "\", "_" or "*" belongs to it, so a ";" or a quote there neither
            // splits nor opens anything.
            ++i;
        } else if (c == ';') {
            out.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest is pushed even when it is empty, so the result has at least one section and callers
    // may take the first one unchecked.
    out.push_back(code.substr(start));
    return out;
}

// The letters of a section that carry meaning (quoted texts, escaped
// characters and brackets other than elapsed times removed, lower case).
std::string bareLetters(std::string_view sec) {
    std::string out;
    for (std::size_t i = 0; i < sec.size(); ++i) {
        const char c = sec[i];
        if (c == '"') {
            const auto close = sec.find('"', i + 1);
            // An unclosed quote swallows the rest of the section: `i` goes to the end and the loop
            // stops.
            i = close == std::string_view::npos ? sec.size() : close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const auto close = sec.find(']', i + 1);
            const std::string_view inside = sec.substr(i + 1, close == std::string_view::npos ? 0 : close - i - 1);
            if (!inside.empty() && (lowerAscii(inside[0]) == 'h' || lowerAscii(inside[0]) == 'm' ||
                                    lowerAscii(inside[0]) == 's'))
                out += lowerAscii(inside[0]);
            i = close == std::string_view::npos ? sec.size() : close;
        } else if (startsWithCi(sec, i, "general")) {
            // Six here and one from the loop pass the seven letters of "general", whose "g" and
            // "e" would otherwise count as date letters.
            i += 6;
        } else {
            out += lowerAscii(c);
        }
    }
    return out;
}

struct DateKind {
    bool date = false;
    bool time = false;
    bool seconds = false;
};

// Decides from the bare letters alone. "m" is ambiguous between months and minutes, so it is
// ignored while another date or time letter is present: "h:mm" is a time, "mmm" a date.
DateKind dateKind(std::string_view sec) {
    DateKind k;
    const std::string bare = bareLetters(sec);
    for (std::size_t i = 0; i < bare.size(); ++i) {
        const char c = bare[i];
        // An "e" followed by a sign is an exponent, so "0.00E+00" stays a number.
        if (c == 'y' || c == 'd' || c == 'g') k.date = true;
        else if (c == 'e' && !(i + 1 < bare.size() && (bare[i + 1] == '+' || bare[i + 1] == '-'))) k.date = true;
        else if (c == 'h') k.time = true;
        else if (c == 's') k.time = k.seconds = true;
    }
    if (!k.date && !k.time && bare.find('m') != std::string::npos) k.date = true; // months alone
    return k;
}

// A date wins over a time: with both in the format, the date alone is written. Order and padding
// are fixed; the code decides just between date and time and whether seconds show.
std::string dateTimeText(double serial, const DateKind& k) {
    char buf[64];
    if (k.date) {
        if (serial < 1) return generalNumber(serial);
        // Shifts the serial to a day count that starts on a 1 March, so that the leap day falls at
        // the end of a counted year. The steps below split it into 400-year eras of 146097 days,
        // then year, day of year and month. Serial 25569 gives 719468, era 4, year of era 369, day
        // of year 306, month index 10, and so 1970/01/01.
        long days = static_cast<long>(std::floor(serial)) - 25569 + 719468;
        const long era = days / 146097;
        const long doe = days - era * 146097;
        const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        long y = yoe + era * 400;
        const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long mp = (5 * doy + 2) / 153;
        const long dd = doy - (153 * mp + 2) / 5 + 1;
        const long m = mp < 10 ? mp + 3 : mp - 9;
        // The counted year begins in March, so January and February belong to the next calendar
        // year.
        if (m <= 2) ++y;
        std::snprintf(buf, sizeof buf, "%04ld/%02ld/%02ld", y, m, dd);
        return buf;
    }
    if (serial < 0) return generalNumber(serial);
    // Rounds to whole seconds. A value just below midnight can round up to 86400, which the
    // remainder turns into 0:00 instead of 24:00. 0.5 gives 43200, shown as 12:00.
    const long total = std::lround((serial - std::floor(serial)) * 86400.0) % 86400; // the time of day
    const long h = total / 3600, mi = total / 60 % 60, s = total % 60;
    if (k.seconds) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", h, mi, s);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", h, mi);
    return buf;
}

struct Token {
    enum Kind { Digit, Point, Comma, Percent, Exp, Literal, Text, General } kind;
    std::string text; // Digit: the placeholder; Exp: the sign; Literal: the text
    int digits = 0;   // Exp: exponent digits
};

// Splits a section into tokens in written order. `unsupported` is only ever set to true here, so
// the caller must start it as false.
std::vector<Token> tokens(std::string_view sec, bool& unsupported) {
    std::vector<Token> out;
    bool point = false;
    for (std::size_t i = 0; i < sec.size(); ++i) {
        const char c = sec[i];
        if (c == '"') {
            const auto close = sec.find('"', i + 1);
            const std::size_t end = close == std::string_view::npos ? sec.size() : close;
            out.push_back({Token::Literal, std::string(sec.substr(i + 1, end - i - 1))});
            i = end;
        } else if (c == '\\') {
            if (i + 1 < sec.size()) {
                // one character, which may take several bytes
                std::size_t n = 1;
                while (i + 1 + n < sec.size() && (static_cast<unsigned char>(sec[i + 1 + n]) & 0xC0) == 0x80) ++n;
                out.push_back({Token::Literal, std::string(sec.substr(i + 1, n))});
                i += n;
            }
        } else if (c == '_') {
            // "_" asks for a gap as wide as the next character; in plain text it becomes one space
            // and that character is dropped.
            out.push_back({Token::Literal, " "});
            ++i;
        } else if (c == '*') {
            // The fill character after "*" has no meaning without a column width, so both are left
            // out.
            ++i;
        } else if (c == '[') {
            const auto close = sec.find(']', i + 1);
            const std::string_view inside =
                sec.substr(i + 1, close == std::string_view::npos ? 0 : close - i - 1);
            if (!inside.empty() && (inside[0] == '<' || inside[0] == '>' || inside[0] == '='))
                unsupported = true; // a condition
            i = close == std::string_view::npos ? sec.size() : close;
        } else if (c == '0' || c == '#' || c == '?') {
            out.push_back({Token::Digit, std::string(1, c)});
        } else if (c == '.' && !point) {
            // Only the first point is the decimal point; a later one falls through to the last
            // branch and is a literal.
            point = true;
            out.push_back({Token::Point, {}});
        } else if (c == ',') {
            out.push_back({Token::Comma, {}});
        } else if (c == '%') {
            out.push_back({Token::Percent, {}});
        } else if ((c == 'E' || c == 'e') && i + 1 < sec.size() && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
            Token t{Token::Exp, std::string(1, sec[i + 1])};
            i += 2;
            while (i < sec.size() && (sec[i] == '0' || sec[i] == '#')) {
                ++t.digits;
                ++i;
            }
            // The inner loop stopped on the first character after the exponent's digits; stepping
            // back lets the outer loop's increment land on it.
            --i;
            out.push_back(t);
        } else if (c == '@') {
            out.push_back({Token::Text, {}});
        } else if (startsWithCi(sec, i, "general")) {
            out.push_back({Token::General, {}});
            i += 6;
        } else if (c == '/') {
            unsupported = true; // a fraction
            out.push_back({Token::Literal, "/"});
        } else {
            out.push_back({Token::Literal, std::string(1, c)});
        }
    }
    return out;
}

// A comma goes in wherever the digits still to come are a multiple of three: "1234567" gets them
// before index 1 and index 4, giving "1,234,567".
std::string grouped(const std::string& digits) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// A section with digit placeholders, for a value that is not negative.
std::string renderNumber(double v, std::vector<Token> toks) {
    // percent signs multiply; commas after the last integer placeholder divide
    for (const Token& t : toks)
        if (t.kind == Token::Percent) v *= 100;
    // An index equal to toks.size() means that the section has no such token.
    std::size_t pointAt = toks.size(), expAt = toks.size();
    for (std::size_t i = 0; i < toks.size(); ++i) {
        if (toks[i].kind == Token::Point && pointAt == toks.size()) pointAt = i;
        if (toks[i].kind == Token::Exp && expAt == toks.size()) expAt = i;
    }
    const std::size_t intEnd = std::min(pointAt, expAt);
    bool grouping = false;
    int lastIntDigit = -1, firstIntDigit = -1;
    for (std::size_t i = 0; i < intEnd; ++i)
        if (toks[i].kind == Token::Digit) {
            if (firstIntDigit < 0) firstIntDigit = static_cast<int>(i);
            lastIntDigit = static_cast<int>(i);
        }
    for (std::size_t i = 0; i < toks.size(); ++i) {
        if (toks[i].kind != Token::Comma) continue;
        // A comma between two integer placeholders asks for thousands separators; one directly
        // after the last divides by 1000. "#,##0," has both, so 1234567 shows as "1,235".
        if (static_cast<int>(i) > firstIntDigit && static_cast<int>(i) < lastIntDigit && i < intEnd) {
            grouping = true;
        } else if (static_cast<int>(i) > lastIntDigit && lastIntDigit >= 0 && i <= intEnd) {
            // a scaling comma: directly after the integer digits (or other scaling commas)
            bool scaling = true;
            for (std::size_t j = static_cast<std::size_t>(lastIntDigit) + 1; j < i; ++j)
                if (toks[j].kind != Token::Comma) scaling = false;
            if (scaling) v /= 1000;
        }
    }
    int decimals = 0;
    for (std::size_t i = pointAt + (pointAt < toks.size() ? 1 : 0); i < expAt && pointAt < toks.size(); ++i)
        if (toks[i].kind == Token::Digit) ++decimals;
    int exponent = 0;
    if (expAt < toks.size()) {
        int intDigits = 0;
        for (std::size_t i = 0; i < intEnd; ++i)
            if (toks[i].kind == Token::Digit) ++intDigits;
        intDigits = std::max(intDigits, 1);
        if (v != 0) {
            // `v` is not negative and zero is excluded above, so the logarithm is defined. For
            // 12345 under "0.00E+00" the exponent is 4 and the mantissa 1.2345, shown as
            // "1.23E+04".
            exponent = static_cast<int>(std::floor(std::log10(v)));
            // With several integer placeholders starting with "#", the exponent is a multiple of
            // their count. Under "##0.0E+0", 12345 has exponent 4, lowered to 3, and shows
            // "12.3E+3". The floor works on a double so that negative exponents also go down: -4
            // becomes -6.
            if (intDigits > 1 && toks[static_cast<std::size_t>(std::max(firstIntDigit, 0))].text == "#")
                exponent = static_cast<int>(std::floor(static_cast<double>(exponent) / intDigits)) * intDigits;
            double mant = v / std::pow(10.0, exponent);
            const double rounded = std::round(mant * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
            // Rounding can lift the mantissa to 10: 9.999 with two decimals would read
            // "10.00E+00", so the exponent goes up by one and it shows "1.00E+01".
            if (intDigits == 1 && rounded >= 10) {
                ++exponent;
                mant = v / std::pow(10.0, exponent);
            }
            v = mant;
        }
    }
    // rounded half away from zero at the shown decimals, from the value's
    // 15 significant digits (as the spreadsheet programs round)
    char buf[400];
    // Going through 15 digits removes binary noise before the rounding: 2.4999999999999996 becomes
    // 2.5 and shows as 3 without decimals.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    v = std::strtod(buf, nullptr);
    std::string num;
    const double scale = std::pow(10.0, decimals);
    if (v * scale < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", std::round(v * scale));
        std::string digits = buf;
        const auto d = static_cast<std::size_t>(decimals);
        while (digits.size() <= d) digits.insert(digits.begin(), '0');
        // The point is put into the digits of the scaled whole number. 0.05 with two decimals is
        // "5", padded above to "005" so that a digit stays before the point, then split into
        // "0.05".
        num = d > 0 ? digits.substr(0, digits.size() - d) + "." + digits.substr(digits.size() - d) : digits;
    } else {
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        num = buf;
    }
    std::string intPart = num.substr(0, num.find('.'));
    std::string fracPart = decimals > 0 ? num.substr(num.find('.') + 1) : std::string();
    // A zero integer part counts as having no digits, so the placeholders decide whether it shows:
    // "0" writes a zero, "#" nothing.
    if (intPart == "0") intPart.clear();

    // A minus is written for a negative exponent whatever the code says; a plus shows only when
    // the code has "E+".
    auto exponentText = [exponent](const Token& t) {
        std::string e = std::to_string(std::abs(exponent));
        while (static_cast<int>(e.size()) < t.digits) e.insert(e.begin(), '0');
        return std::string("E") + (exponent < 0 ? "-" : t.text == "+" ? "+" : "") + e;
    };
    std::string out;
    // integer part: placeholders filled from the right, the leftmost one takes the rest
    std::vector<std::string> pieces(intEnd);
    if (grouping) {
        int zeros = 0;
        for (std::size_t i = 0; i < intEnd; ++i)
            if (toks[i].kind == Token::Digit && toks[i].text == "0") ++zeros;
        std::string digits = intPart;
        while (static_cast<int>(digits.size()) < zeros) digits.insert(digits.begin(), '0');
        // The whole grouped number goes into the last integer placeholder and the other pieces
        // stay empty, as commas would not fit one digit per placeholder. "0,000" has four zeros,
        // so 5 is padded to "0005" and shows "0,005".
        if (lastIntDigit >= 0) pieces[static_cast<std::size_t>(lastIntDigit)] = grouped(digits);
    } else {
        // `left` counts the digits not yet placed, taken from the right. Literals between
        // placeholders keep their place: "000-0000" shows 1234567 as "123-4567", and 12345678 as
        // "1234-5678" because the leftmost placeholder takes "12".
        std::size_t left = intPart.size();
        for (int i = lastIntDigit; i >= 0; --i) {
            const Token& t = toks[static_cast<std::size_t>(i)];
            if (t.kind != Token::Digit) continue;
            if (i == firstIntDigit) {
                pieces[static_cast<std::size_t>(i)] = intPart.substr(0, left);
                if (left == 0) pieces[static_cast<std::size_t>(i)] = t.text == "0" ? "0" : t.text == "?" ? " " : "";
                left = 0;
            } else if (left > 0) {
                pieces[static_cast<std::size_t>(i)] = intPart.substr(left - 1, 1);
                --left;
            } else {
                pieces[static_cast<std::size_t>(i)] = t.text == "0" ? "0" : t.text == "?" ? " " : "";
            }
        }
        // ".00" with 12.5 gets its "12" here and shows "12.50".
        if (firstIntDigit < 0 && !intPart.empty()) out += intPart; // no integer placeholder: digits still show
    }
    for (std::size_t i = 0; i < intEnd; ++i) {
        const Token& t = toks[i];
        if (t.kind == Token::Digit) out += pieces[i];
        else if (t.kind == Token::Literal) out += t.text;
        else if (t.kind == Token::Percent) out += '%';
        else if (t.kind == Token::Text || t.kind == Token::General) out += generalNumber(v);
    }
    // fraction: trailing "#" drop their zeros, "?" become blanks
    if (pointAt < toks.size()) {
        std::vector<std::size_t> digitIdx;
        for (std::size_t i = pointAt + 1; i < expAt; ++i)
            if (toks[i].kind == Token::Digit) digitIdx.push_back(i);
        std::vector<std::string> shown(toks.size());
        // `digitIdx` covers the same tokens that were counted into `decimals`, so `fracPart` has
        // one digit for each entry. The two loops must keep the same bounds.
        for (std::size_t n = 0; n < digitIdx.size(); ++n) shown[digitIdx[n]] = std::string(1, fracPart[n]);
        // Runs from the right and stops at the first nonzero digit or "0" placeholder, so inner
        // zeros stay: 1.5 under "0.0##" has "500" and shows "1.5".
        for (std::size_t n = digitIdx.size(); n-- > 0;) {
            const Token& t = toks[digitIdx[n]];
            if (fracPart[n] != '0' || t.text == "0") break;
            shown[digitIdx[n]] = t.text == "?" ? " " : "";
        }
        // The point stays even if all decimals were dropped: 3 under "0.##" shows "3.".
        out += '.';
        for (std::size_t i = pointAt + 1; i < toks.size(); ++i) {
            const Token& t = toks[i];
            if (i == expAt) {
                out += exponentText(t);
            } else if (t.kind == Token::Digit && i < expAt) {
                out += shown[i];
            } else if (t.kind == Token::Literal) {
                out += t.text;
            } else if (t.kind == Token::Percent) {
                out += '%';
            }
        }
    } else {
        // Without a point `intEnd` is the exponent's index or the end, so this loop writes the
        // exponent and what follows it, or does nothing.
        for (std::size_t i = intEnd; i < toks.size(); ++i) {
            const Token& t = toks[i];
            if (i == expAt) {
                out += exponentText(t);
            } else if (t.kind == Token::Literal) {
                out += t.text;
            } else if (t.kind == Token::Percent) {
                out += '%';
            }
        }
    }
    return out;
}

} // namespace

// The views refer to string literals and stay valid for the whole run. An empty answer can go
// straight to displayNumber, which takes it as General.
std::string_view builtinNumberFormat(int id) {
    switch (id) {
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 5: return "\"¥\"#,##0;\"¥\"\\-#,##0";
    case 6: return "\"¥\"#,##0;[Red]\"¥\"\\-#,##0";
    case 7: return "\"¥\"#,##0.00;\"¥\"\\-#,##0.00";
    case 8: return "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 14: return "yyyy/m/d";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "yyyy/m/d h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: break;
    }
    // the era and other Japanese date formats
    if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return "yyyy/m/d";
    return {};
}

// Looks at the first section only, while displayNumber judges the section that the value selects.
bool isDateTimeFormat(std::string_view code) {
    const DateKind k = dateKind(sections(code).front());
    return k.date || k.time;
}

// NaN and infinities have no cell text and become "0".
std::string generalNumber(double value) {
    if (std::isnan(value) || std::isinf(value)) return "0";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

std::string displayNumber(double value, std::string_view code) {
    if (std::isnan(value) || std::isinf(value)) return generalNumber(value);
    // A bare General code keeps the value's own sign and skips the section handling.
    if (code.empty() || (code.size() == 7 && startsWithCi(code, 0, "general"))) return generalNumber(value);
    const std::vector<std::string_view> secs = sections(code);
    std::string_view sec = secs[0];
    bool minus = value < 0;
    if (value < 0 && secs.size() >= 2) {
        sec = secs[1];
        // A section written for negative numbers brings its own sign or brackets: -1234 under
        // "#,##0 ;(#,##0)" shows "(1,234)", with no minus added.
        minus = false;
    } else if (value == 0 && secs.size() >= 3) {
        // An empty third section hides zeros: 0 under "0;-0;" gives an empty text.
        sec = secs[2];
    }
    const double v = std::fabs(value);
    // Dates and times get the signed value, not `v`, so that dateTimeText can see a negative
    // serial and fall back to the General form.
    if (const DateKind k = dateKind(sec); k.date || k.time) return dateTimeText(value, k);
    bool unsupported = false;
    std::vector<Token> toks = tokens(sec, unsupported);
    if (unsupported) return generalNumber(value);
    bool digits = false;
    for (const Token& t : toks)
        if (t.kind == Token::Digit) digits = true;
    std::string out;
    // A section without digit placeholders may still show the number through "@" or General, or
    // only its literal texts.
    if (!digits) {
        // literal texts and the General form or the text placeholder
        for (const Token& t : toks)
            if (t.kind == Token::Literal) out += t.text;
            else if (t.kind == Token::General || t.kind == Token::Text) out += generalNumber(v);
            else if (t.kind == Token::Percent) out += '%';
    } else {
        out = renderNumber(v, std::move(toks));
    }
    // The minus goes before everything, literals included: -5 under "\"¥\"0" shows "-¥5".
    return minus ? "-" + out : out;
}

} // namespace tmv::xlsx
