/*
 * Turns stored time and date digits into short display texts, answering unusable input with blanks
 * as wide as the normal result.
 */
#include "excel/lists/ListFormat.h"

#include "foundation/Dates.h"
#include "foundation/TextUtil.h"

#include <array>

namespace tmv::excel {

std::string SP_FmtTimeHM(std::string_view time) {
    const std::string t = foundation::SP_TrimBlanks(time);
    // Midnight "0000" has the value 0 and therefore gives blanks too.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || foundation::numericValue(t) == 0)
        return std::string(5, ' ');
    // "5" becomes "0005" and shows as "00:05".
    std::string digits = t.size() < 4 ? std::string(4 - t.size(), '0') + t : t;
    return digits.substr(0, 2) + ":" + digits.substr(2, 2);
}

std::string SP_WeekdayName(std::string_view date) {
    static constexpr std::array<const char*, 7> kNames = {"日", "月", "火", "水", "木", "金", "土"};
    const std::string d = foundation::SP_TrimBlanks(date);
    const auto ymd = foundation::Ymd::parse(d);
    if (d.size() != 8 || !ymd)
        return "　";
    // Zeller-free: days since a known Sunday (1970-01-04) through the civil
    // day count.
    int y = ymd->year, m = ymd->month;
    const int day = ymd->day;
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = static_cast<long>(era) * 146097 + doe - 719468; // 0 = 1970-01-01 (Thursday)
    // Day 0 gives 4, Thursday. The second remainder keeps dates before 1970 in 0 to 6: day -5
    // gives 6, Saturday.
    const long w = ((days + 4) % 7 + 7) % 7;                            // 0 = Sunday
    return kNames[static_cast<std::size_t>(w)];
}

} // namespace tmv::excel
