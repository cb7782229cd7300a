/*
 * Cuts, shows, steps and compares dates held as fixed-position texts. The text routines take parts
 * through mid and accept dates that do not exist, while Ymd::parse answers only for real ones.
 * Validity, the month-end clamp and the 29 February rule all rest on daysInMonth. No state is kept
 * between calls.
 */
#include "foundation/Dates.h"

#include "foundation/TextUtil.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tmv::foundation {
namespace {

// Characters of a text by position (1-based, like the stored-text layouts);
// shorter when the text ends first.
std::string_view mid(std::string_view s, std::size_t start, std::size_t length) {
    // substr throws when its start lies past the end, so a text too short for the part gives an
    // empty view instead.
    if (start - 1 >= s.size())
        return {};
    return s.substr(start - 1, length);
}

std::string fourDigits(int v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d", v);
    return buffer;
}

std::string twoDigits(int v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", v);
    return buffer;
}

std::string yearOrBlanks(std::string_view date) {
    std::string_view year = mid(date, 1, 4);
    if (numericValue(year) == 0)
        return "    ";
    return std::string(year);
}

std::string stepMonths(std::string_view date, int months, int direction) {
    int y = SP_ToIntSafe(mid(date, 1, 4));
    int m = SP_ToIntSafe(mid(date, 5, 2));
    int d = SP_ToIntSafe(mid(date, 7, 2));
    // The day stays untouched while the months are walked and is clamped once afterwards, so 31
    // January plus two months is 31 March, not February's last day.
    for (int i = 0; i < months; ++i) {
        m += direction;
        if (m <= 0) {
            y -= 1;
            m = 12;
        } else if (m > 12) {
            y += 1;
            m = 1;
        }
    }
    int last = daysInMonth(y, m);
    // daysInMonth gives 0 for a month part outside 1..12, such as 13 with no steps; the day is
    // then kept.
    if (last != 0 && d > last)
        d = last;
    return fourDigits(y) + twoDigits(m) + twoDigits(d);
}

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

void sortPairs(std::vector<std::string>& keys, std::vector<std::string>& values, int count, bool descending) {
    // The smallest of the count and both sizes keeps the indices inside both arrays; a zero or
    // negative count sorts nothing.
    int n = std::min<long long>({static_cast<long long>(count), static_cast<long long>(keys.size()),
                                 static_cast<long long>(values.size())});
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            int c = keys[i].compare(keys[j]);
            if (descending ? c < 0 : c > 0) {
                std::swap(keys[i], keys[j]);
                std::swap(values[i], values[j]);
            }
        }
    }
}

} // namespace

// ---- Ymd ----------------------------------------------------------------------

Ymd Ymd::today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::optional<Ymd> Ymd::parse(std::string_view s) {
    // The digit check comes first because std::stoi throws on text without a number; valid() then
    // refuses texts such as "20230229".
    if (s.size() != 8 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    Ymd date{std::stoi(std::string(s.substr(0, 4))), std::stoi(std::string(s.substr(4, 2))),
             std::stoi(std::string(s.substr(6, 2)))};
    if (!date.valid())
        return std::nullopt;
    return date;
}

bool Ymd::valid() const {
    // A bad month needs no check of its own: daysInMonth answers 0 for it, and no day is both at
    // least 1 and at most 0.
    return year >= 1 && year <= 9999 && day >= 1 && day <= daysInMonth(year, month);
}

std::string Ymd::text() const {
    return fourDigits(year) + twoDigits(month) + twoDigits(day);
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && leapYear(year))
        return 29;
    return kDays[month - 1];
}

Ymd addDays(Ymd date, int days) {
    using namespace std::chrono;
    // The month must be 1..12, or the conversion to a day count has no specified result.
    sys_days d = year_month_day{year{date.year}, month{static_cast<unsigned>(date.month)},
                                day{static_cast<unsigned>(date.day)}};
    year_month_day r{d + std::chrono::days{days}};
    return {static_cast<int>(r.year()), static_cast<int>(static_cast<unsigned>(r.month())),
            static_cast<int>(static_cast<unsigned>(r.day()))};
}

Ymd addMonths(Ymd date, int months) {
    // Counting months from year 0 turns the year carry into one division: January 2024 minus 1
    // gives 24287, which is year 2023, month 12.
    int index = date.year * 12 + (date.month - 1) + months;
    // Integer division truncates toward zero, so a negative index is rounded down by hand: -1
    // gives year -1, month 12.
    int y = index >= 0 ? index / 12 : -((-index + 11) / 12);
    int m = index - y * 12 + 1;
    int d = std::min(date.day, daysInMonth(y, m));
    return {y, m, d};
}

// ---- formatting -----------------------------------------------------------------

std::string SP_FmtDateKanji(std::string_view date) {
    if (numericValue(date) == 0)
        return std::string(14, ' ');
    // The parts are copied unchecked. "00000503" has the value 503, so it passes the test above
    // and shows four blanks before "年05月03日".
    return yearOrBlanks(date) + "年" + std::string(mid(date, 5, 2)) + "月" + std::string(mid(date, 7, 2)) +
           "日";
}

std::string SP_FmtDateSlash(std::string_view date) {
    if (numericValue(date) == 0)
        return std::string(10, ' ');
    return yearOrBlanks(date) + "/" + std::string(mid(date, 5, 2)) + "/" + std::string(mid(date, 7, 2));
}

std::string SP_FmtDateTime(std::string_view t) {
    if (numericValue(t) == 0)
        return std::string(19, ' ');
    return yearOrBlanks(t) + "/" + std::string(mid(t, 5, 2)) + "/" + std::string(mid(t, 7, 2)) + " " +
           std::string(mid(t, 9, 2)) + ":" + std::string(mid(t, 11, 2)) + ":" + std::string(mid(t, 13, 2));
}

// ---- month arithmetic -------------------------------------------------------------

std::string SP_MonthsBefore(std::string_view date, int months) {
    return stepMonths(date, months, -1);
}

std::string SP_MonthsAfter(std::string_view date, int months) {
    return stepMonths(date, months, +1);
}

// ---- periods -------------------------------------------------------------------------

void SP_RangeMonthToToday(int offset, std::string& from, std::string& to, Ymd today) {
    // Starting from the 1st keeps the day clamp of addMonths out of play. Offset -1 on 15 March
    // 2024 gives "20240201" to "20240315".
    from = addMonths(Ymd{today.year, today.month, 1}, offset).text();
    to = today.text();
}

void SP_MonthOffsetDates(int offset, std::string& from, std::string& to, Ymd today) {
    from = addMonths(Ymd{today.year, today.month, 1}, offset).text();
    to = addDays(today, offset).text();
}

// ---- age -------------------------------------------------------------------------------

int SP_AgeInYears(std::optional<Ymd> date, Ymd today) {
    if (!date)
        return 0;
    int years = today.year - date->year;
    Ymd anniversary{today.year, date->month, date->day};
    if (anniversary.day > daysInMonth(today.year, anniversary.month)) // 29 February in a common year
        anniversary = addDays(Ymd{today.year, anniversary.month, daysInMonth(today.year, anniversary.month)},
                              anniversary.day - daysInMonth(today.year, anniversary.month));
    if (today < anniversary)
        years -= 1;
    return years;
}

int SP_CalcAge(std::string& birthday, std::string_view registrationDate, std::string_view registeredAge,
               Ymd today) {
    // Both rewrites must precede Ymd::parse, which refuses a month or day of 00: "19800000"
    // becomes "19800201". They are made even when the year is missing and the birthday is not
    // used.
    if (mid(birthday, 5, 2) == "00")
        birthday.replace(4, 2, "02");
    if (mid(birthday, 7, 2) == "00")
        birthday.replace(6, 2, "01");

    if (numericValue(birthday) != 0 && numericValue(mid(birthday, 1, 4)) != 0) {
        std::optional<Ymd> date = Ymd::parse(birthday);
        if (!date)
            return 0;
        return std::min(SP_AgeInYears(date, today), 99);
    }
    double age = numericValue(registeredAge);
    if (numericValue(registrationDate) == 0 || age == 0)
        return 0;
    // Only the years count: age 40 registered in 2020 gives 44 on any day of 2024. The cap is
    // applied to the double, so an oversized age never reaches the conversion to int.
    double total = std::nearbyint(age + (today.year - SP_ToIntSafe(mid(registrationDate, 1, 4))));
    return static_cast<int>(std::min(total, 99.0));
}

// ---- sorting --------------------------------------------------------------------------------

void SP_SortPairDesc(std::vector<std::string>& keys, std::vector<std::string>& values, int count) {
    sortPairs(keys, values, count, true);
}

void SP_SortPairAsc(std::vector<std::string>& keys, std::vector<std::string>& values, int count) {
    sortPairs(keys, values, count, false);
}

} // namespace tmv::foundation
