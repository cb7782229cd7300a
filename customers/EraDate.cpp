/*
 * Converts dates between the Japanese era form and the western form, renders them as full-width
 * text, and fits text into fixed columns. hiduke does the conversion and only reports a wrong mode
 * or format code; SP_HIDUKE wraps it for callers that want the message and the end of the program.
 * birthDateColumn chains the parts: it takes the aligned text from hiduke, narrows the digits and
 * fits the result to its column. Text is handled by character, but column widths are counted in
 * CP932 bytes.
 */
#include "customers/EraDate.h"

#include "customers/Chars.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/process/Programs.h"
#include "platform/ui/Era.h"
#include "platform/ui/MessageBox.h"

#include <cctype>

namespace tmv::customers {
namespace {

// A number as the old IsNumeric takes it: blanks around it, a sign, digits
// with at most one decimal point, at least one digit.
bool isEraNumeric(std::string_view text) {
    // The scan goes once from left to right, and the text passes only if nothing is left at the
    // end. "19 50412" fails: the digits stop at the blank, and the rest is never consumed.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    while (i < text.size() && text[i] == ' ')
        ++i;
    return digits && i == text.size();
}

// The blank template of an empty date for the exact format code, or "" when
// the code has none.
std::string blankTemplate(std::string_view format) {
    // A code not listed here falls through to the empty result, and hiduke then keeps its refusal
    // text.
    if (format == "YMD" || format == "ymd")
        return "　　　　年　　月　　日";
    if (format == "YM" || format == "ym")
        return "　　　　年　　月";
    if (format == "MD" || format == "md")
        return "　　月　　日";
    if (format == ".YMD" || format == ".ymd")
        return "　　　　．　　．　　";
    if (format == ".YM" || format == ".ym" || format == ".MD" || format == ".md")
        return "　　．　　";
    return {};
}

// A number formatted "##": no leading zeros, nothing for 0; in the aligned
// style right-aligned in two places.
std::string twoPlaces(int value, bool aligned) {
    // The format pads 4 to a blank and a 4; the plain style trims that blank off again before the
    // digits are widened.
    std::string text = foundation::SP_FormatRight(value, "##");
    if (!aligned)
        text = foundation::plainTrim(text);
    return codec::toWide(text);
}

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is required: toupper is undefined for negative char values, which
    // the bytes of Japanese text can be.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

HidukeResult hiduke(std::string_view strInFcd, std::string_view date, std::string_view endOfMonth,
                    std::string_view strInFmt) {
    HidukeResult r;
    const std::string refused = "■■年月日不正■■(" + codec::toWide(date) + ")";
    // Set before any check, so an early return carries the refusal text together with year 0 and
    // letter "G" unless it puts another text in its place.
    r.display = refused;

    const bool westernInput = !strInFcd.empty() && strInFcd.front() == 'S';
    // The year sits at a different place in each form: "1950" in "19500125", but "50" after the
    // letter in "S500125".
    const std::string yearPart = westernInput ? charsOf(date, 0, 4) : charsOf(date, 1, 2);
    // A year of 0 counts as an empty date and returns before the mode and format codes are checked
    // in full.
    if (foundation::numericValue(yearPart) == 0) {
        if (!strInFcd.empty() && (strInFcd.back() == 'S' || strInFcd.back() == 'W')) {
            const std::string blank = blankTemplate(strInFmt);
            if (!blank.empty())
                r.display = blank;
        }
        return r;
    }

    const bool dotted = !strInFmt.empty() && strInFmt.front() == '.';
    // The style hangs on the last letter alone. The dot and the case are then taken out of base,
    // so ".ymd" is compared as "YMD" further down.
    const bool aligned = !strInFmt.empty() && (strInFmt.back() == 'd' || strInFmt.back() == 'm');
    std::string base = upper(strInFmt);
    if (dotted)
        base.erase(0, 1);

    if (strInFcd != kEraToWestern && strInFcd != kWesternToEra && strInFcd != kEraToEra &&
        strInFcd != kWesternToWestern) {
        r.callerError = " SP_HIDUKE strInFcd 不正 (" + std::string(strInFcd) + ")";
        return r;
    }

    const bool eraInput = !westernInput;
    // The era letter is left out of the test, since it would make every era date fail.
    if (!isEraNumeric(eraInput ? charsOf(date, 1) : std::string(date))) {
        r.display = "和暦／西暦で" + refused;
        return r;
    }

    int year = 0, eraYear = 0, month = 0, day = 0;
    const ui::EraInfo* era = nullptr;
    const std::string letter = charsOf(date, 0, 1);
    if (eraInput) {
        // A full-width letter takes several bytes in UTF-8, so the size test turns it away before
        // its first byte could be taken for a letter.
        era = letter.size() == 1 ? ui::eraByLetter(letter[0]) : nullptr;
        if (!era)
            return r;
        eraYear = foundation::SP_ToIntSafe(charsOf(date, 1, 2));
        month = foundation::SP_ToIntSafe(charsOf(date, 3, 2));
        day = foundation::SP_ToIntSafe(charsOf(date, 5, 2));
        // The offset is the western year before the era's first year: S50 gives 50 + 1925 = 1975.
        year = eraYear + era->offset;
    } else {
        year = foundation::SP_ToIntSafe(charsOf(date, 0, 4));
        month = foundation::SP_ToIntSafe(charsOf(date, 4, 2));
        day = foundation::SP_ToIntSafe(charsOf(date, 6, 2));
    }

    const std::string yearSep = dotted ? "．" : "年";
    const std::string monthSep = dotted ? "．" : "月";
    const std::string daySep = dotted ? "" : "日";

    std::string text;
    if (strInFcd == kEraToWestern || strInFcd == kWesternToWestern) {
        text = codec::toWide(foundation::SP_FormatRight(year, "0000")) + yearSep;
        r.year = year;
        r.eraLetter = strInFcd == kEraToWestern ? letter : " ";
    } else {
        if (strInFcd == kWesternToEra) {
            // The date goes in as one number, 1965, 4 and 12 becoming 19650412. A date for which
            // no era is found keeps the refusal text.
            era = ui::eraOf(year * 10000 + month * 100 + day, ui::EraRule::WholeYear);
            if (!era)
                return r;
            eraYear = year - era->offset;
        }
        text = std::string(era->name);
        // The word for the first year already ends in 年, so no separator follows it, not even in
        // the dotted style.
        if (eraYear == 1)
            text += aligned ? "　元年" : "元年";
        else
            text += twoPlaces(eraYear, aligned) + yearSep;
        // Only the western-to-era mode returns the era year; era-to-era returns the western year
        // although the text shows the era.
        r.year = strInFcd == kWesternToEra ? eraYear : year;
        r.eraLetter = strInFcd == kWesternToEra ? std::string(1, era->letter) : letter;
    }

    // A month of 0 loses its digits but keeps its separator; the aligned style fills the gap with
    // two wide blanks so that the columns still line up.
    const std::string monthPart =
        (month == 0 ? (aligned ? "　　" : "") : twoPlaces(month, aligned)) + monthSep;
    std::string dayPart;
    // This takes precedence over the day in the date, which is then not shown.
    if (endOfMonth == "1")
        dayPart = "末" + daySep;
    else
        dayPart = (day == 0 ? (aligned ? "　　" : "") : twoPlaces(day, aligned)) + daySep;

    // "MD" replaces the text built so far and so drops the year, while the other two formats
    // append to it.
    if (base == "YMD")
        text += monthPart + dayPart;
    else if (base == "YM")
        text += monthPart;
    else if (base == "MD")
        text = monthPart + dayPart;
    else {
        // The display still holds the refusal text here, because the built text is assigned only
        // after this check.
        r.callerError = " SP_HIDUKE strInFmt 不正 (" + std::string(strInFmt) + ")";
        return r;
    }
    r.display = text;
    return r;
}

void SP_HIDUKE(std::string_view strInFcd, std::string_view date, std::string_view endOfMonth,
               std::string_view strInFmt, std::string& display, int& year, std::string& eraLetter) {
    HidukeResult r = hiduke(strInFcd, date, endOfMonth, strInFmt);
    // The results are handed over before the error check, so they are set in either case.
    display = r.display;
    year = r.year;
    eraLetter = r.eraLetter;
    if (!r.callerError.empty()) {
        ui::showMessage(r.callerError, ui::Buttons::Ok);
        process::endProcess(1);
    }
}

void SP_FitDispWidth(std::string_view text, int width, std::string& result) {
    const long w = foundation::SP_AnsiByteLen(text);
    if (w <= width) {
        result = std::string(text) + std::string(static_cast<std::size_t>(width - w), ' ');
        return;
    }
    // From here on the text is too wide. It must not be a view into result, which is emptied
    // before the text is read.
    result.clear();
    long total = 0;
    std::size_t pos = 0;
    for (int n = 0; n < 1000 && pos < text.size(); ++n) {
        const std::size_t len = codec::utf8CharLength(text, pos);
        const std::string_view c = text.substr(pos, len);
        pos += len;
        // A character adds one or two bytes, so with a width of at least 2 the total cannot jump
        // over both width - 1 and width. For width 5 and three double-byte characters it runs 2,
        // 4, and a blank fills the fifth byte. At width - 1 the next character is not looked at.
        total += static_cast<long>(codec::byteWidth(c));
        result += c;
        if (total == width)
            return;
        if (total == width - 1) {
            result += ' ';
            return;
        }
    }
}

std::string fitDispWidth(std::string_view text, int width) {
    std::string result;
    SP_FitDispWidth(text, width, result);
    return result;
}

std::string birthDateColumn(std::string_view yyyymmdd) {
    std::string text = hiduke(kWesternToEra, yyyymmdd, "0", "ymd").display;
    // The aligned first year comes with a wide blank before 元年. Dropping the character at index 2
    // closes that gap, which relies on era names of two characters.
    if (text.find("元年") != std::string::npos)
        text = charsOf(text, 0, 2) + charsOf(text, 3);
    // The era name stays as it is and the rest is narrowed. 昭和40年 4月12日 then takes 4 + 2 + 2 + 2 +
    // 2 + 2 + 2 = 16 bytes, exactly the column.
    text = charsOf(text, 0, 2) + codec::toNarrow(charsOf(text, 2));
    return fitDispWidth(text, 16);
}

} // namespace tmv::customers
