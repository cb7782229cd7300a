// Starting another program without ending this one, the time "HH:MM" and the
// weekday of a date as one kanji: used by the spreadsheet programs, the print
// programs and the send chain.
#pragma once
#include <string>
#include <string_view>

namespace tmv::foundation {

// Starts the program by its code and returns (the caller goes on, e.g. to
// open the book it wrote, and ends itself). A code that is not a startable
// program: "ｴﾗｰ53:<code>がありません" and the end of this process. Any other
// failure returns without a message.
void SP_RunProgramAndReturn(std::string_view code);

// "HH:MM" of "HHMMSS" or "HHMM"; 5 blanks when the value is 0 (empty, zeros,
// not a number).
std::string SP_FmtTimeHM(std::string_view time);

// "日" … "土" for a date "YYYYMMDD"; the full-width blank "　" for a date of
// zeros, blanks or an impossible date.
std::string SP_WeekdayName(std::string_view date);

} // namespace tmv::foundation
