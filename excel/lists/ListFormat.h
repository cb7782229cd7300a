// Small formatting helpers of the list outputs, shared by the spreadsheet
// lists and the printed reports: a time of day as "HH:MM" and the weekday of
// a date as one kanji.
#pragma once

#include <string>
#include <string_view>

namespace tmv::excel {

// "HH:MM" of a time "HHMMSS" or "HHMM" (the first four digits); five blanks
// when the text is empty or its numeric value is 0. A text shorter than four
// characters is padded with zeros on the left first ("930" gives "09:30").
std::string SP_FmtTimeHM(std::string_view time);

// The weekday of a date "YYYYMMDD" as one character, Sunday first:
// "日", "月", "火", "水", "木", "金", "土"; a text that is no valid date gives the
// full-width blank "　".
std::string SP_WeekdayName(std::string_view date);

} // namespace tmv::excel
