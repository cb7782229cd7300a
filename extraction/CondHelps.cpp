/*
 * Turns box texts and the current day into the values the input helps write, with the time taken
 * from one replaceable clock and the day handed to the period and birthday functions as an
 * argument.
 */
#include "extraction/CondHelps.h"

#include "extraction/ExtractUtil.h"
#include "foundation/TextUtil.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tmv::extraction {
namespace {

std::function<std::string()>& clock() {
    static std::function<std::string()> now;
    return now;
}

} // namespace

void setCondFormClock(std::function<std::string()> now) {
    clock() = std::move(now);
}

std::string condFormNow() {
    return clock() ? clock()() : util::localTimestamp();
}

foundation::Ymd condFormToday() {
    const std::string now = condFormNow();
    // The first eight characters are the date, so "20240315093000" gives 20240315. If they do not
    // parse, the system's own day is used.
    if (auto day = foundation::Ymd::parse(std::string_view(now).substr(0, 8)))
        return *day;
    return foundation::Ymd::today();
}

std::string padMemberNumber(std::string_view text) {
    const std::int32_t n = foundation::SP_ToLongSafe(text);
    if (n == 0)
        return std::string(text);
    return foundation::SP_FormatRight(n, "0000000");
}

std::string padShopNumber(std::string_view text) {
    return foundation::SP_FormatRight(foundation::SP_ToIntSafe(text), "0000");
}

int sliderValueOfText(std::string_view text) {
    const std::int64_t n = foundation::SP_ToCurSafe(text).rounded();
    // The number is limited before it is narrowed: 3000000000 does not fit 32 bits and becomes
    // 2147483647, still beyond the end of every slider.
    return static_cast<int>(std::clamp<std::int64_t>(n, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
}

int sliderValueOfMonths(std::string_view text) {
    return foundation::SP_ToIntSafe(text);
}

CondPeriod firstVisitPeriod(int offsetMonths, foundation::Ymd today) {
    CondPeriod period;
    foundation::SP_RangeMonthToToday(offsetMonths, period.from, period.to, today);
    return period;
}

std::string birthdayButtonDate(bool tomorrow, foundation::Ymd today) {
    return (tomorrow ? foundation::addDays(today, 1) : today).text();
}

} // namespace tmv::extraction
